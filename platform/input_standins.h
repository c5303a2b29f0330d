// Stand-in of the input layer's cursor and mouse state that the display
// reads, until the keyboard, mouse and cursor input is built: the cursor rows
// and their gfx asset (none loaded), the show count, the current row, the
// live mouse position and the mouse latch, and the input layer's link of the
// set-mode chain, which rebuilds the cursor's save-under images around a mode
// change and opens PresentGuard afterwards.
#pragma once

#include <atomic>
#include <cstdint>

// One 32-byte row of engine\mouse.dat.
struct CursorFrame {
    int32_t hotSpotX;
    int32_t hotSpotY;
    uint32_t firstIdleImage;    // while no mouse button is held
    uint32_t lastIdleImage;
    uint32_t firstHeldImage;    // while a button is held
    uint32_t lastHeldImage;
    uint32_t currentIdleImage;  // current image, no button held
    uint32_t currentHeldImage;  // current image, button held
};
static_assert(sizeof(CursorFrame) == 32);

// The cursor rows (null when none are loaded) and their number.
extern std::atomic<CursorFrame*> CursorFrames;
extern std::atomic<uint32_t> CursorFrameCount;
// The gfx asset of engine\mouse.gfx, null when it is not loaded.
extern void* CursorGfxAsset;
// The cursor is drawn while this is 0 or more; -1 at start.
extern std::atomic<int32_t> CursorShowCount;
// The largest width and height over the cursor images (the save-under size).
extern uint32_t CursorWidth;
extern uint32_t CursorHeight;
// The current cursor row.
uint32_t Cursor_Current();

// The live mouse in game-screen pixels, and the latch (the buttons and
// position of the event the game took last; buttons 1 left, 2 middle, 4 right).
struct MouseStateRecord {
    int32_t x, y;
    uint32_t buttons;
    int32_t wheel;
};
struct MouseLatchRecord {
    uint32_t buttons;
    int32_t x, y;
    int32_t wheel;
};
extern MouseStateRecord MouseState;
extern MouseLatchRecord MouseLatch;

bool SdlInput_Start(uint32_t* error);
void SdlInput_Shutdown();
uint32_t SdlInput_SetModeHook(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                              uint32_t* error);
// Relative mouse mode is on exactly when the display does not map the mouse absolutely.
void SdlInput_ApplyRelativeMode();
void* Cursor_ImageSet();
