// What the display, presentation and options code share among themselves:
// the settings words they read and write, and the steps of the renderer
// restart that the present hook reuses.
#pragma once

#include <cstdint>

#include "core/settings.h"

// Byte offsets of the display words in the settings block.
inline constexpr uint32_t kDisplaySettingAdapter = kSettingsAdapter;
inline constexpr uint32_t kDisplaySettingRenderer = kSettingsRenderer;
inline constexpr uint32_t kDisplaySettingWindowMode = kSettingsDisplayMode;
inline constexpr uint32_t kDisplaySettingGpuRasterization = kSettingsGpuRasterization;
inline constexpr uint32_t kDisplaySettingUiScale = kSettingsUiScale;
inline constexpr uint32_t kDisplaySettingVsync = kSettingsVsync;
inline constexpr uint32_t kDisplaySettingFrameLimit = kSettingsFrameLimit;
static_assert(kDisplaySettingRenderer == 176 && kDisplaySettingFrameLimit == 196);

inline uint32_t DisplaySetting_Get(uint32_t fallback, uint32_t offset) { return Settings_GetU32(fallback, offset); }
// Stores a word to be written with the settings file.
inline void DisplaySetting_Store(uint32_t value, uint32_t offset) { Settings_SetU32(value, offset); }
// Stores a word and makes it the value read back at once.
inline void DisplaySetting_StorePresent(uint32_t value, uint32_t offset) { Settings_SetU32Present(value, offset); }

// [display] display_mode as a window mode (0..2, else 0).
int32_t DisplaySetting_WindowMode();
// The UTF-16 path beside which the GPU start marker lies (the settings file).
const char16_t* Display_SettingsFilePath();
// Set when a forced renderer could not start and another one runs in its
// place: that one becomes the forced renderer, and the display options store
// it as the configured renderer.
extern uint8_t ForcedRendererReplaced;
// The frame-pacing settings have been read.
bool FramePacing_WasRead();
