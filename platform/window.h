// The SDL window, the event pump and the engine timers.
//
// SDL is started before the arena and before any renderer exists: the one
// main window is created hidden and shown by the first display mode. The
// pump drains SDL's event queue for the engine through WindowHook_PumpEvents;
// the engine's periodic timers run on SDL's timer thread through TimerHook_Add
// and TimerHook_Remove. Everything here runs on the main thread except the
// timer trampoline.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

struct SDL_Window;
union SDL_Event;

inline constexpr const char* kProgramVersionText = "Zovu Qorvane 1.0.8";

// Sets the hints, starts SDL's video and events, creates the hidden 640 x 480
// main window (with Vulkan when it can), logs the versions, applies the icon
// and starts text input. False (logged) when SDL or the window cannot start.
bool SdlWindow_Start(const char* title);
// Installs SdlTimer_Add, SdlTimer_Remove and SdlWindow_PumpEvents into their slots.
void SdlWindow_InstallHooks();
// Handles every queued event and returns when the queue is empty; a quit
// event or the window's close button ends the program through the fatal path
// without a message, and the events queued behind it are not handled.
void SdlWindow_PumpEvents();
// Handles one event of the pump (the table of event types); exposed for tests.
void SdlWindow_DispatchEvent(const SDL_Event& event);
// 1 once SDL reported that the program should quit (the pump's quit request).
uint32_t SdlWindow_QuitRequested();
// The main window, null before creation and after destruction.
SDL_Window* SdlWindow_Get();
// 1 when the main window was created with Vulkan support.
uint8_t SdlWindow_HasVulkan();
// Destroys the main window when there is one.
void SdlWindow_Destroy();
// Destroys the main window and quits SDL: the last call of the program.
void SdlWindow_Quit();
// Opens an address with the system's handler; a failure is only logged.
void SdlWindow_OpenUrl(const char* address);

// Engine timers ------------------------------------------------------------

// One registered timer. Records are never freed while the program runs (only
// by an exit-time cleanup), so a callback already started on the timer thread
// can still read its record after removal.
struct EngineTimer {
    EngineTimerFn callback;
    uint64_t period;  // ns: (1000 / rate) whole milliseconds
    uint64_t due;     // next due time on SDL's nanosecond clock
    uint8_t enabled;  // 1 while registered; cleared atomically on removal
    uint8_t running;  // 1 while the trampoline runs the callback
};

inline constexpr uint32_t kEngineTimerSlots = 32;

// Registers a timer at `rate` Hz: nothing for rate 0 or a full table.
void SdlTimer_Add(uint32_t rate, EngineTimerFn callback);
// SDL's timer callback: runs the engine callback and returns the delay until
// the next call in ns (0 stops the SDL timer).
uint64_t SdlTimer_Fire(EngineTimer* record);
// The scheduling rule after a call: advances `due` by one period, restarts the
// schedule from `now` when the timer fell more than one period behind, and
// returns the delay until the next call (at least 1 ns).
uint64_t SdlTimer_Reschedule(EngineTimer* record, uint64_t now);
// Removes the first timer with this callback and waits until its callback no
// longer runs, unless the caller is itself a timer callback.
void SdlTimer_Remove(EngineTimerFn callback);
// Removes every timer, waiting as above.
void SdlTimer_RemoveAll();
// Test views: the record in slot `row` (null when free) and its SDL timer id.
const EngineTimer* SdlTimer_SlotRecord(uint32_t row);
uint32_t SdlTimer_SlotId(uint32_t row);
