// Mouse input: SDL's mouse events to the engine's mouse ring in game-screen
// pixels, the latch the game reads, warping, relative mode, focus and
// hidden-window handling, and the diagnostics of held buttons and ring losses.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "os/process.h"
#include "platform/input.h"
#include "platform/display.h"
#include "platform/window.h"

MouseRing PointerEventRing;
MouseStateRecord MouseState;
MouseLatchRecord MouseLatch;
MouseRingLosses MouseRingOverflow;
const uint8_t* UiPointerCaptureByte;

static uint64_t sdlNowMs() { return SDL_GetTicks(); }
uint64_t (*InputHook_NowMs)() = sdlNowMs;

namespace {

constexpr uint32_t kRingSize = 256;
constexpr uint32_t kButtonBits[3] = {kMouseLeft, kMouseMiddle, kMouseRight};
constexpr int32_t kButtonCodes[3] = {1, 2, 3};
constexpr const char* kButtonNames[3] = {"left", "middle", "right"};

uint32_t focusChanges;
// Fractional wheel amount carried to the next event (SDL 3.2 reports no
// whole-number steps of its own).
float wheelCarry;

struct HeldButton {
    bool held;
    bool reported;
    uint64_t since;
};
HeldButton heldButtons[3];

uint32_t ringIndex(uint32_t position) { return (PointerEventRing.read + position) % kRingSize; }

// Removes the entry at `position` (counted from the oldest): the entries in
// front of it move up by one slot and the read index advances.
void removeAt(uint32_t position) {
    MouseRing& ring = PointerEventRing;
    for (uint32_t k = position; k > 0; --k) ring.entries[ringIndex(k)] = ring.entries[ringIndex(k - 1)];
    ring.read = (ring.read + 1) % kRingSize;
}

void freeOneEntry() {
    MouseRing& ring = PointerEventRing;
    for (uint32_t i = 0; i < 254; ++i) {
        MouseRingEntry& older = ring.entries[ringIndex(i)];
        MouseRingEntry& newer = ring.entries[ringIndex(i + 1)];
        if (older.code == 0 && newer.code == 0 && older.buttons == newer.buttons) {
            newer.wheel += older.wheel;
            removeAt(i);
            ++MouseRingOverflow.mergedMotions;
            return;
        }
    }
    for (uint32_t i = 0; i < 255; ++i) {
        if (ring.entries[ringIndex(i)].code == 0) {
            removeAt(i);
            ++MouseRingOverflow.droppedMotions;
            return;
        }
    }
    // Only six button codes exist, so among 255 button events some code repeats.
    for (uint32_t i = 0; i < 255; ++i) {
        for (uint32_t j = i + 1; j < 255; ++j) {
            if (ring.entries[ringIndex(j)].code == ring.entries[ringIndex(i)].code) {
                removeAt(i);
                ++MouseRingOverflow.droppedButtons;
                return;
            }
        }
    }
    removeAt(0);
    ++MouseRingOverflow.droppedButtons;
}

// A value kept within the 32-bit range.
int32_t saturated(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// In 64 bits, so that a position anywhere in the 32-bit range (there is no
// right or bottom edge before the first display mode) cannot overflow.
void clampToScreen() {
    MouseStateRecord& m = MouseState;
    for (int32_t& o : m.overshoot) o = 0;
    int64_t width = static_cast<int32_t>(ScreenWidth), height = static_cast<int32_t>(ScreenHeight);
    int64_t x = m.x, y = m.y;
    if (width > 0 && x + 1 >= width) {
        m.overshoot[2] = saturated(x - width + 2);
        x = width - 1;
    }
    if (height > 0 && y + 1 >= height) {
        m.overshoot[3] = saturated(y - height + 2);
        y = height - 1;
    }
    if (x <= 0) {
        m.overshoot[0] = saturated(1 - x);
        x = 0;
    }
    if (y <= 0) {
        m.overshoot[1] = saturated(1 - y);
        y = 0;
    }
    m.x = static_cast<int32_t>(x);
    m.y = static_cast<int32_t>(y);
}

// A pixel count from a float, kept far inside the 32-bit range so that the
// clamp's arithmetic cannot overflow.
int32_t wholePixels(float value) {
    if (!(value > -1e6f)) return -1000000;
    if (value > 1e6f) return 1000000;
    return static_cast<int32_t>(value);
}

void takeWindowPosition(float windowX, float windowY) {
    float x = windowX, y = windowY;
    Display_WindowToGame(windowX, windowY, &x, &y);
    MouseState.x = wholePixels(std::floor(x));
    MouseState.y = wholePixels(std::floor(y));
}

void releaseHeldButtons() {
    MouseState.wheel = 0;
    for (int b = 0; b < 3; ++b) {
        if ((MouseState.buttons & kButtonBits[b]) == 0) continue;
        MouseState.buttons &= ~kButtonBits[b];
        MouseRing_Push(kButtonCodes[b] + 4);
    }
}

// A pointer that left a window across an edge stays on that edge and
// scrolls the game view; once the window has lost the focus (or is hidden)
// the player works elsewhere, and the view stops until the pointer moves
// over the window again.
void stopEdgeScroll() {
    for (int32_t& o : MouseState.overshoot) o = 0;
}

void clearKeys() {
    for (uint32_t& key : HeldKeys) key = 0;
    Keyboard_ClearKeyStates();
}

// Focus changes are logged while there are few of them, then every 256th,
// and always while a button is held.
void noteFocusChange(const char* text) {
    ++focusChanges;
    if (focusChanges <= 200 || focusChanges % 256 == 0 || MouseState.buttons != 0) SdlInput_LogMouseState(text);
}

}  // namespace

void MouseRing_Push(int32_t code) {
    MouseRing& ring = PointerEventRing;
    if ((ring.write + 1) % kRingSize == ring.read) freeOneEntry();
    MouseRingEntry& entry = ring.entries[ring.write];
    ring.write = (ring.write + 1) % kRingSize;
    clampToScreen();
    entry = {code, MouseState.buttons, MouseState.x, MouseState.y, MouseState.wheel, CursorTickCount.load()};
}

void SdlInput_MouseEvent(const SDL_Event& event) {
    MouseState.wheel = 0;
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION:
        if (Display_UsesAbsoluteMouse()) {
            takeWindowPosition(event.motion.x, event.motion.y);
        } else {
            // The cursor moves as far on the screen as the hand moves the
            // pointer: through the scale the picture is shown at.
            const float scale = Display_WindowPixelsPerGamePixel();
            const float divisor = scale > 0 ? scale : 1.0f;
            float dx = event.motion.xrel / divisor + MouseState.remainder[0];
            float dy = event.motion.yrel / divisor + MouseState.remainder[1];
            int32_t wholeX = wholePixels(dx), wholeY = wholePixels(dy);
            MouseState.remainder[0] = dx - static_cast<float>(wholeX);
            MouseState.remainder[1] = dy - static_cast<float>(wholeY);
            // Before the first display mode nothing bounds the sum from
            // above: it stays within the 32-bit range.
            MouseState.x = saturated(int64_t{MouseState.x} + wholeX);
            MouseState.y = saturated(int64_t{MouseState.y} + wholeY);
        }
        MouseRing_Push(0);
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        uint32_t bit;
        int32_t code;
        switch (event.button.button) {
        case 1: bit = kMouseLeft, code = 1; break;
        case 2: case 4: bit = kMouseMiddle, code = 2; break;
        case 3: bit = kMouseRight, code = 3; break;
        default: return;
        }
        if (Display_UsesAbsoluteMouse()) takeWindowPosition(event.button.x, event.button.y);
        if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
            MouseState.buttons |= bit;
            MouseRing_Push(code);
        } else {
            MouseState.buttons &= ~bit;
            MouseRing_Push(code + 4);
        }
        break;
    }
    case SDL_EVENT_MOUSE_WHEEL: {
        float amount = event.wheel.y;
        if ((amount > 0 && wheelCarry < 0) || (amount < 0 && wheelCarry > 0)) wheelCarry = 0;
        wheelCarry += amount;
        int32_t step = wholePixels(wheelCarry);
        wheelCarry -= static_cast<float>(step);
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) step = -step;
        if (step == 0) break;
        MouseState.wheel = step;
        MouseRing_Push(0);
        break;
    }
    default:
        break;
    }
}

void SdlInput_FocusGained() {
    noteFocusChange("focus gained");
    OsProcess_RaisePriority();
    SDL_Keymod locks = SDL_GetModState();
    KeyModifierState = ((locks & SDL_KMOD_NUM) != 0 ? kModNumLock : 0) |
                       ((locks & SDL_KMOD_SCROLL) != 0 ? kModScrollLock : 0) |
                       ((locks & SDL_KMOD_CAPS) != 0 ? kModCapsLock : 0);
    if (InputHook_FlushKeys != nullptr) InputHook_FlushKeys();
    clearKeys();
}

void SdlInput_FocusLost() {
    noteFocusChange("focus lost");
    OsProcess_RestorePriority();
    clearKeys();
    releaseHeldButtons();
    stopEdgeScroll();
}

void SdlInput_WindowHidden() {
    clearKeys();
    if (MouseState.buttons != 0) Log_Write("window minimized or hidden");
    releaseHeldButtons();
    stopEdgeScroll();
}

void SdlInput_LogMouseState(const char* text) {
    SDL_Window* window = SdlWindow_Get();
    uint32_t sdlButtons = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetMouseState(nullptr, nullptr) : 0;
    uint32_t globalButtons = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetGlobalMouseState(nullptr, nullptr) : 0;
    int relative = window != nullptr && SDL_GetWindowRelativeMouseMode(window) ? 1 : 0;
    int capture = UiPointerCaptureByte != nullptr ? *UiPointerCaptureByte : 0xFF;
    Log_Write("mouse %s: game %x cursor %x capture %d sdl %x global %x relative %d", text, MouseState.buttons,
              MouseLatch.buttons, capture, sdlButtons, globalButtons, relative);
}

void SdlInput_AfterPump() {
    uint64_t now = InputHook_NowMs();
    for (int b = 0; b < 3; ++b) {
        HeldButton& held = heldButtons[b];
        if ((MouseState.buttons & kButtonBits[b]) != 0) {
            if (!held.held) held = {true, false, now};
            if (!held.reported && now - held.since > 30000) {
                Log_Write("%s held over 30 s", kButtonNames[b]);
                held.reported = true;
            }
        } else {
            if (held.reported) {
                Log_Write("%s released after %u s", kButtonNames[b], static_cast<uint32_t>((now - held.since) / 1000));
            }
            held = {};
        }
    }
    MouseRingLosses& losses = MouseRingOverflow;
    if ((losses.mergedMotions | losses.droppedMotions | losses.droppedButtons) != 0 &&
        now - losses.lastReport > 1999) {
        Log_Write("mouse ring full: merged %u motions, dropped %u motions and %u button events", losses.mergedMotions,
                  losses.droppedMotions, losses.droppedButtons);
        losses = {0, 0, 0, now};
    }
}

// The held buttons are latched too: a capture whose release was dropped here
// must see the buttons as they are now, not those of the last event taken.
MouseLatchRecord* SdlInput_LatchMouseState() {
    MouseLatch.buttons = MouseState.buttons;
    MouseLatch.x = MouseState.x;
    MouseLatch.y = MouseState.y;
    MouseLatch.wheel = MouseState.wheel;
    PointerEventRing.write = PointerEventRing.read;
    return &MouseLatch;
}

void SdlInput_WarpMouse(int32_t y, int32_t x) {
    MouseState.x = x;
    MouseState.y = y;
    MouseState.wheel = 0;
    // The pointer stands exactly on the point: no part of a pixel of the
    // relative motion before the warp is carried past it.
    MouseState.remainder[0] = MouseState.remainder[1] = 0;
    MouseLatch.x = x;
    MouseLatch.y = y;
    MouseLatch.wheel = 0;
    SDL_Window* window = SdlWindow_Get();
    if (window == nullptr || !Display_UsesAbsoluteMouse() || SDL_GetMouseFocus() != window) return;
    float windowX = 0, windowY = 0;
    Display_GameToWindow(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, &windowX, &windowY);
    SDL_WarpMouseInWindow(window, windowX, windowY);
}

void SdlInput_ApplyRelativeMode() {
    if (SDL_Window* window = SdlWindow_Get(); window != nullptr) {
        SDL_SetWindowRelativeMouseMode(window, !Display_UsesAbsoluteMouse());
    }
}

void SdlInput_Reset() {
    KeyModifierState = 0;
    KeyLockLatch = 0;
    KeyRing = {};
    KeyQueueDropped = 0;
    TextGate = 0;
    clearKeys();
    PointerEventRing = {};
    MouseState = {};
    MouseLatch = {};
    MouseRingOverflow = {};
    focusChanges = 0;
    wheelCarry = 0;
    for (HeldButton& held : heldButtons) held = {};
}
