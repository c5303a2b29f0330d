// Presentation: the present and capture hooks that Display_SetMode installs,
// frame pacing (vsync and the frame limit), render-device recovery, the GPU
// restart rules, the cursor composed over the software frame, and the
// display options the settings pages read and change. Main thread only;
// PresentGuard keeps a present out of another present and out of a mode change.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "platform/input.h"

// The capture hook: a new arena block holding a single-image gfx asset of
// width x height 32-bit pixels read from the frame (the caller frees it), or null.
using CaptureHookFn = void* (*)(uint32_t height, uint32_t width, int32_t y, int32_t x);
extern CaptureHookFn CaptureHook;
inline constexpr uint32_t kCaptureHeaderBytes = 544;

// CursorShowCount at the last present, -1 when no cursor was drawn into the
// frame; with the cursor's top-left corner in the frame.
extern int32_t PresentCursorState;
extern int32_t PresentCursorX, PresentCursorY;
// Nonzero: the cursor is drawn at the mouse latch position, else at the live one.
extern uint32_t CursorAtLatchedPosition;

void Display_Present(RasterSurface* surface);
void* Display_Capture(uint32_t height, uint32_t width, int32_t y, int32_t x);
// SDL's render-device reset (lost false) or loss (lost true), handled by the next present.
void Display_NoteRenderDeviceEvent(bool lost);
// Test view: the event waiting for the next present (0 none, 1 a reset, 2 a
// loss), forgotten afterwards.
uint32_t Display_TakeRenderDeviceEvents();
// The current cursor row, or null (logged once) when it is not loaded.
const CursorFrame* Display_CurrentCursorFrame();
// Copies between a 32-bit image placed at (x, y) and FrameBuffer, clipped to
// both: frame to image when toImage is set, else image to frame.
void Display_CopyImageRect(RasterSurface* image, int32_t y, int32_t x, bool toImage);

// Takes PresentGuard when it is free (0 -> 1); false leaves it unchanged.
bool PresentGuard_Take();
// Gives a taken guard back (1 -> 0).
void PresentGuard_Give();

// Frame pacing.
void FramePacing_Configure();
void FramePacing_ApplyVsync();
bool FramePacing_Vsync();
void FramePacing_SetVsync(bool on);
uint32_t FramePacing_FrameLimit();
void FramePacing_SetFrameLimit(uint32_t framesPerSecond);
// The pacing rule: the next due time (ns) after a frame shown at `now` with
// the previous due time (0 = none) and a limit (0 = none). A frame more than
// one period late starts a new schedule.
uint64_t FramePacing_NextDue(uint64_t now, uint64_t due, uint32_t limit);
// Forgets what was read from the settings (tests, a new settings file).
void FramePacing_Reset();

// Display options of the settings pages.
uint32_t DisplayOptions_RendererIndex();
void DisplayOptions_SetRenderer(uint32_t index);
const char16_t* DisplayOptions_RendererKind(uint32_t index);
uint32_t DisplayOptions_WindowMode();
void DisplayOptions_SetWindowMode(uint32_t mode);
void DisplayOptions_RequestWindowMode(uint32_t mode);
int32_t DisplayOptions_CurrentWindowMode();
bool DisplayOptions_IsGpuActive();
bool DisplayOptions_IsExactRasterization();
void DisplayOptions_SetRasterization(uint32_t value);
uint32_t DisplayOptions_UiScale();
void DisplayOptions_SetUiScale(uint32_t scale);
bool DisplayOptions_UiScaleDiffers();
int32_t DisplayOptions_CurrentUiScale();
uint32_t DisplayOptions_ModeWidth();
uint32_t DisplayOptions_ModeHeight();
