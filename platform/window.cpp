// The SDL window, the event pump and the engine timers.
//
// Timers: a table of 32 rows {record, SDL timer id} under one mutex, and a
// list of every record ever created. The trampoline on SDL's timer thread
// never takes the mutex; it meets the main thread only through the record's
// `enabled` and `running` bytes, which both sides change with sequentially
// consistent exchanges: removal clears `enabled` before it looks at
// `running`, the trampoline sets `running` before it looks at `enabled`, so
// either the trampoline skips the callback or removal sees it running and
// waits. Records outlive their removal, so the trampoline never reads freed
// memory.
#include "platform/window.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/startup.h"
#include "os/diagnostics.h"
#include "platform/gpu_slots.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window_icon.h"

static SDL_Window* mainWindow;
static uint8_t hasVulkan;
static uint32_t quitRequested;

namespace {

// The enabled and running bytes of a record, changed with atomic exchanges.
std::atomic_ref<uint8_t> enabledOf(EngineTimer* record) { return std::atomic_ref<uint8_t>(record->enabled); }
std::atomic_ref<uint8_t> runningOf(EngineTimer* record) { return std::atomic_ref<uint8_t>(record->running); }

struct TimerSlot {
    EngineTimer* record;
    SDL_TimerID id;
};

// The timer table, its record list and their lock. The exit-time cleanup
// frees the records only when no timer is registered any more: a timer still
// running on SDL's thread keeps its record.
struct TimerTable {
    std::mutex lock;
    TimerSlot slots[kEngineTimerSlots] = {};
    std::vector<std::unique_ptr<EngineTimer>> records;

    ~TimerTable() {
        std::lock_guard<std::mutex> guard(lock);
        for (const TimerSlot& slot : slots) {
            if (slot.record != nullptr) {
                for (auto& record : records) record.release();
                return;
            }
        }
    }
};
TimerTable timers;

// Destroys the main window at exit when nothing else did.
struct WindowCleanup {
    ~WindowCleanup() {
        if (mainWindow != nullptr) SDL_DestroyWindow(mainWindow);
        mainWindow = nullptr;
    }
};
WindowCleanup windowCleanup;

thread_local bool inTimerCallback = false;

Uint64 SDLCALL fireTrampoline(void* userdata, SDL_TimerID, Uint64) {
    // SDL's timer thread runs the engine's timers: a stack overflow there
    // must still reach the crash report.
    OsThread_EnsureAltStack();
    return SdlTimer_Fire(static_cast<EngineTimer*>(userdata));
}

void waitUntilIdle(EngineTimer* record) {
    while (runningOf(record).load() != 0) SDL_Delay(0);
}

}  // namespace

bool SdlWindow_Start(const char* title) {
    // Alt+F4 reaches the game as a key; the click that focuses the window
    // also reaches the game.
    SDL_SetHint("SDL_WINDOWS_CLOSE_ON_ALT_F4", "0");
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        Log_Write("SDL_Init failed: %s", SDL_GetError());
        return false;
    }
    mainWindow = SDL_CreateWindow(title, 640, 480, SDL_WINDOW_HIDDEN | SDL_WINDOW_VULKAN);
    hasVulkan = mainWindow != nullptr ? 1 : 0;
    if (mainWindow == nullptr) {
        Log_Write("no Vulkan window (%s), Vulkan is not offered", SDL_GetError());
        mainWindow = SDL_CreateWindow(title, 640, 480, SDL_WINDOW_HIDDEN);
        if (mainWindow == nullptr) {
            Log_Write("SDL_CreateWindow failed: %s", SDL_GetError());
            return false;
        }
    }
    Log_Write("%s", kProgramVersionText);
    Log_Write("SDL %d.%d.%d%s", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION, "");
    WindowIcon_Apply(mainWindow);
    SDL_StartTextInput(mainWindow);
    return true;
}

void SdlWindow_InstallHooks() {
    TimerHook_Add = SdlTimer_Add;
    TimerHook_Remove = SdlTimer_Remove;
    WindowHook_PumpEvents = SdlWindow_PumpEvents;
}

void SdlWindow_DispatchEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        quitRequested = 1;
        break;
    case SDL_EVENT_WINDOW_SHOWN:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
        if (GpuRendererSlots.NoteWindowChanged != nullptr) GpuRendererSlots.NoteWindowChanged();
        break;
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
        SdlInput_WindowHidden();
        break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        SdlInput_FocusGained();
        break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        SdlInput_FocusLost();
        break;
    case SDL_EVENT_KEY_DOWN:
        SdlInput_KeyDown(event.key);
        break;
    case SDL_EVENT_KEY_UP:
        SdlInput_KeyUp(event.key);
        break;
    case SDL_EVENT_TEXT_INPUT:
        SdlInput_TextInput(event.text);
        break;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
        SdlInput_MouseEvent(event);
        break;
    case SDL_EVENT_RENDER_DEVICE_RESET:
        Display_NoteRenderDeviceEvent(false);
        break;
    case SDL_EVENT_RENDER_DEVICE_LOST:
        Display_NoteRenderDeviceEvent(true);
        break;
    default:
        break;
    }
}

void SdlWindow_PumpEvents() {
    for (;;) {
        SDL_Event event;
        bool got = SDL_PollEvent(&event);
        // The events queued behind a quit event are not handled.
        if (quitRequested != 0) FatalError_Exit(nullptr);
        if (!got) {
            SdlInput_AfterPump();
            return;
        }
        SdlWindow_DispatchEvent(event);
    }
}

uint32_t SdlWindow_QuitRequested() { return quitRequested; }
SDL_Window* SdlWindow_Get() { return mainWindow; }
uint8_t SdlWindow_HasVulkan() { return hasVulkan; }

void SdlWindow_Destroy() {
    if (mainWindow != nullptr) SDL_DestroyWindow(mainWindow);
    mainWindow = nullptr;
}

void SdlWindow_Quit() {
    SdlWindow_Destroy();
    SDL_Quit();
}

void SdlWindow_OpenUrl(const char* address) {
    if (!SDL_OpenURL(address)) Log_Write("warning: SDL_OpenURL(\"%s\") failed: %s", address, SDL_GetError());
}

// Engine timers ------------------------------------------------------------

void SdlTimer_Add(uint32_t rate, EngineTimerFn callback) {
    if (rate == 0) return;
    std::lock_guard<std::mutex> guard(timers.lock);
    TimerSlot* free = nullptr;
    for (TimerSlot& slot : timers.slots) {
        if (slot.record == nullptr) {
            free = &slot;
            break;
        }
    }
    if (free == nullptr) return;
    // Above 1000 Hz the whole-millisecond period would be 0 and the timer
    // would spin on SDL's thread: such a timer runs every millisecond.
    uint64_t milliseconds = rate > 1000 ? 1 : 1000 / rate;
    auto record = std::make_unique<EngineTimer>();
    record->callback = callback;
    record->period = milliseconds * 1000000;
    record->due = SDL_GetTicksNS() + record->period;
    record->enabled = 1;
    record->running = 0;
    free->record = record.get();
    free->id = SDL_AddTimerNS(record->period, fireTrampoline, record.get());
    if (free->id == 0) Log_Write("SDL_AddTimerNS failed: %s", SDL_GetError());
    timers.records.push_back(std::move(record));
}

uint64_t SdlTimer_Reschedule(EngineTimer* record, uint64_t now) {
    record->due += record->period;
    // More than one period behind: the missed calls are dropped and the
    // schedule starts again from now.
    if (record->due + record->period < now) record->due = now + record->period;
    return record->due > now ? record->due - now : 1;
}

uint64_t SdlTimer_Fire(EngineTimer* record) {
    runningOf(record).exchange(1);
    if (enabledOf(record).load() == 0) {
        runningOf(record).exchange(0);
        return 0;
    }
    inTimerCallback = true;
    record->callback();
    inTimerCallback = false;
    // The record is read for the next period before it counts as idle: a
    // remover waiting for idle may free it at exit right after.
    uint64_t next = SdlTimer_Reschedule(record, SDL_GetTicksNS());
    runningOf(record).exchange(0);
    return next;
}

void SdlTimer_Remove(EngineTimerFn callback) {
    EngineTimer* removed = nullptr;
    {
        std::lock_guard<std::mutex> guard(timers.lock);
        for (TimerSlot& slot : timers.slots) {
            if (slot.record == nullptr || slot.record->callback != callback) continue;
            removed = slot.record;
            enabledOf(removed).exchange(0);
            if (slot.id != 0) SDL_RemoveTimer(slot.id);
            slot = {};
            break;
        }
    }
    // A callback removing a timer (its own or another) must not wait for itself.
    if (removed == nullptr || inTimerCallback) return;
    waitUntilIdle(removed);
}

void SdlTimer_RemoveAll() {
    std::vector<EngineTimer*> removed;
    {
        std::lock_guard<std::mutex> guard(timers.lock);
        for (TimerSlot& slot : timers.slots) {
            if (slot.record == nullptr) continue;
            removed.push_back(slot.record);
            enabledOf(slot.record).exchange(0);
            if (slot.id != 0) SDL_RemoveTimer(slot.id);
            slot = {};
        }
    }
    if (inTimerCallback) return;
    for (EngineTimer* record : removed) waitUntilIdle(record);
}

const EngineTimer* SdlTimer_SlotRecord(uint32_t row) {
    std::lock_guard<std::mutex> guard(timers.lock);
    return row < kEngineTimerSlots ? timers.slots[row].record : nullptr;
}

uint32_t SdlTimer_SlotId(uint32_t row) {
    std::lock_guard<std::mutex> guard(timers.lock);
    return row < kEngineTimerSlots ? timers.slots[row].id : 0;
}
