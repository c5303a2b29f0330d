// Keyboard, mouse and cursor input.
//
// SDL's keyboard, text and mouse events become the engine's input model: key
// numbers are Windows virtual-key codes, keys reach the game as KeyCode values
// in a 64-entry key ring, typed text arrives as Windows-1252 characters in the
// same ring, and mouse events go into a 256-entry ring in game-screen pixels.
// The animated cursor comes from "engine\mouse.gfx" and "engine\mouse.dat"
// and is animated on a 20 Hz engine timer. Everything runs on the main thread
// except Cursor_AnimateTick (SDL's timer thread); the values it shares with
// the main thread are atomics.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_scancode.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

// Keyboard -------------------------------------------------------------------

// KeyModifiers bits; both bits of a pair are set and cleared together.
inline constexpr uint32_t kModShift = 0x03;
inline constexpr uint32_t kModCtrl = 0x0C;
inline constexpr uint32_t kModAlt = 0x30;
inline constexpr uint32_t kModNumLock = 0x10000;
inline constexpr uint32_t kModScrollLock = 0x20000;
inline constexpr uint32_t kModCapsLock = 0x40000;

// The modifier keys held and the lock states now (KeyModifiers).
extern uint32_t KeyModifierState;
// The lock bits of the lock keys held down (so key repeat toggles only once).
extern uint32_t KeyLockLatch;

struct KeyQueueEntry {
    uint32_t code;       // KeyCode
    uint32_t modifiers;  // KeyModifiers at the push
};
// 64 entries; read == write means empty, so at most 63 are unread.
struct KeyQueue {
    KeyQueueEntry entries[64];
    uint32_t read;
    uint32_t write;
};
static_assert(sizeof(KeyQueue) == 520);
extern KeyQueue KeyRing;
// Keys dropped because the ring was full.
extern uint32_t KeyQueueDropped;
// One byte per KeyCode of kinds 0..3 with a code below 128 (kind x 128 + code).
extern uint8_t KeyStates[512];
// The engine key number noted at key-down, by SDL scancode, so that key-up
// releases the same key when the layout or Num Lock changed meanwhile.
extern uint32_t HeldKeys[512];
// 1 when the last key-down may be followed by its text.
extern uint8_t TextGate;

// The keyboard layout: the key value of a scancode under the given modifiers.
// SDL's live keymap by default; tests install a layout of their own.
extern SDL_Keycode (*KeyboardLayoutHook_KeyFor)(SDL_Scancode scancode, SDL_Keymod modifiers);

// The engine key number of an SDL key event; 0 for keys without one.
uint32_t SdlKey_ToEngineKey(const SDL_KeyboardEvent& event);
// True when the event is the right Alt key of a layout that has AltGr.
bool SdlKey_IsAltGr(const SDL_KeyboardEvent& event);
void SdlInput_KeyDown(const SDL_KeyboardEvent& event);
void SdlInput_KeyUp(const SDL_KeyboardEvent& event);
// Typed text (UTF-8), pushed as Windows-1252 characters while the text gate is open.
void SdlInput_TextInput(const SDL_TextInputEvent& event);
void Keyboard_KeyDown(uint32_t number);
void Keyboard_KeyUp(uint32_t number);
// The KeyCode of an engine key number; false for keys without one.
bool Keyboard_MapKeyCode(uint32_t number, uint32_t* code);
bool Keyboard_IsKeyDown(uint32_t code);
void Keyboard_ClearKeyStates();
// Queues a character with the current modifiers (Ctrl+A..Z arrive as 'a'..'z').
void KeyQueue_Push(uint32_t character);
// The oldest key; false when the ring is empty (InputHook_ReadKey's default).
bool KeyQueue_Pop(uint32_t* code, uint32_t* modifiers);
// Drops every unread key (InputHook_FlushKeys's default).
void KeyQueue_Flush();

// Mouse ----------------------------------------------------------------------

inline constexpr uint32_t kMouseLeft = 1;
inline constexpr uint32_t kMouseMiddle = 2;
inline constexpr uint32_t kMouseRight = 4;

// Ring entry codes: 0 motion or wheel, 1..3 left, middle, right down; +4 up.
struct MouseRingEntry {
    int32_t code;
    uint32_t buttons;  // MouseButtons after the event
    int32_t x, y;      // clamped to the game screen
    int32_t wheel;
    uint32_t tick;  // CursorTickCount at the push
};
static_assert(sizeof(MouseRingEntry) == 24);
static_assert(offsetof(MouseRingEntry, tick) == 20);
// 256 entries; holds at most 255 events.
struct MouseRing {
    MouseRingEntry entries[256];
    uint32_t read;
    uint32_t write;
};
extern MouseRing PointerEventRing;

// The live mouse: position in game-screen pixels, held buttons, the wheel
// step of the current event, and how far the last clamped position lay beyond
// each edge (left, top, right, bottom; 1 on the edge pixel itself).
struct MouseStateRecord {
    int32_t x, y;
    uint32_t buttons;
    int32_t wheel;
    int32_t overshoot[4];
    float remainder[2];  // sub-pixel part of scaled relative motion
};
extern MouseStateRecord MouseState;
extern MouseLatchRecord MouseLatch;

// Counts of the events a full ring lost, reported by SdlInput_AfterPump.
struct MouseRingLosses {
    uint32_t mergedMotions;
    uint32_t droppedMotions;
    uint32_t droppedButtons;
    uint64_t lastReport;  // ms
};
extern MouseRingLosses MouseRingOverflow;

// The input layer's clock in ms (SDL_GetTicks by default; tests set their own).
extern uint64_t (*InputHook_NowMs)();
// The UI's pointer-capture byte (the button that holds the capture, 0xFF
// none), read only by the diagnostics line; null until the UI sets it.
extern const uint8_t* UiPointerCaptureByte;

// Appends an event with the current state; a full ring first frees one entry
// (merging two motions, else dropping a motion, else a repeated button event).
void MouseRing_Push(int32_t code);
void SdlInput_MouseEvent(const SDL_Event& event);
void SdlInput_FocusGained();
void SdlInput_FocusLost();
void SdlInput_WindowHidden();
// After every pump: held-button diagnostics and the ring's loss report.
void SdlInput_AfterPump();
void SdlInput_LogMouseState(const char* text);
// InputHook_MouseState: latches the live buttons and position and drops unread events.
MouseLatchRecord* SdlInput_LatchMouseState();
// InputHook_WarpMouse.
void SdlInput_WarpMouse(int32_t y, int32_t x);
// Relative mouse mode is on exactly when the display does not map the mouse
// absolutely.
void SdlInput_ApplyRelativeMode();
// Resets the keyboard and mouse state (tests, and the start of input).
void SdlInput_Reset();

// Cursor ---------------------------------------------------------------------

// One 32-byte row of "engine\mouse.dat". The rows stay in the loaded buffer
// and are animated in place; the two current-image fields are written by the
// timer thread and must be read with std::atomic_ref.
struct CursorFrame {
    int32_t hotSpotX;
    int32_t hotSpotY;
    uint32_t firstIdleImage;  // no mouse button held
    uint32_t lastIdleImage;
    uint32_t firstHeldImage;  // a button held
    uint32_t lastHeldImage;
    uint32_t currentIdleImage;
    uint32_t currentHeldImage;
};
static_assert(sizeof(CursorFrame) == 32);
static_assert(offsetof(CursorFrame, firstIdleImage) == 8);
static_assert(offsetof(CursorFrame, lastHeldImage) == 20);
static_assert(offsetof(CursorFrame, currentIdleImage) == 24);
static_assert(offsetof(CursorFrame, currentHeldImage) == 28);

extern std::atomic<CursorFrame*> CursorFrames;
extern std::atomic<uint32_t> CursorFrameCount;
// The current cursor row (set through CursorHook_SelectShape).
extern std::atomic<uint32_t> CurrentCursorShape;
// The cursor is drawn and animated while it is 0 or more; -1 at start.
extern std::atomic<int32_t> CursorShowCount;
// Raised by every cursor tick while the cursor is shown.
extern std::atomic<uint32_t> CursorTickCount;
// "engine\mouse.gfx" and the largest width and height of its images.
extern void* CursorGfxAsset;
extern uint32_t CursorWidth;
extern uint32_t CursorHeight;

uint32_t Cursor_Current();
// The cursor image set (the "engine\mouse.gfx" asset), null before loading.
void* Cursor_ImageSet();
// Loads the cursor images and rows; false with the error when a file cannot
// be loaded. Rows that are too short or name missing images disable the
// rows (frame count 0) but load.
bool GraphicsCursor_LoadAssets(uint32_t* error);
// The 20 Hz cursor timer.
void Cursor_AnimateTick();
// Puts the pointer (and the latch) at the same place of the picture on a new
// screen of width x height as on the old one; the centre without an old one.
void SdlInput_PlacePointerOnNewScreen(uint32_t oldWidth, uint32_t oldHeight, uint32_t width, uint32_t height);
// The input layer's link of the set-mode chain: rebuilds the cursor's
// save-under images around the mode change and places the pointer on the
// new screen.
uint32_t SdlInput_SetModeHook(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                              uint32_t* error);
// Hides the system cursor, installs the set-mode link, the cursor timer and
// the input slots, and loads the cursor; false with the error (fatal).
bool SdlInput_Start(uint32_t* error);
void SdlInput_Shutdown();
