// Stand-in of the window layer: one SDL window, created hidden (the first
// display mode shows it) and without Vulkan, an event pump that ends the program on a quit event
// (closing the window, or SIGINT/SIGTERM, which SDL turns into one), and
// engine timers on SDL's timer thread. Window modes, focus handling and the
// exact timer schedule come with the full window layer.
#include "platform/window.h"

#include <SDL3/SDL.h>

#include "core/service_slots.h"
#include "core/startup.h"
#include "platform/present.h"
#include "platform/window_icon.h"

SDL_Window* MainWindow;

struct EngineTimer {
    SDL_TimerID id;
    EngineTimerFn callback;
};
static EngineTimer engineTimers[32];

bool SdlWindow_Start(const char* title) {
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return false;
    MainWindow = SDL_CreateWindow(title, 640, 480, SDL_WINDOW_HIDDEN);
    if (MainWindow == nullptr) return false;
    WindowIcon_Apply(MainWindow);
    return true;
}

SDL_Window* SdlWindow_Get() { return MainWindow; }
uint8_t SdlWindow_HasVulkan() { return 0; }

void SdlWindow_Destroy() {
    if (MainWindow != nullptr) SDL_DestroyWindow(MainWindow);
    MainWindow = nullptr;
}

void SdlWindow_PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_QUIT) FatalError_Exit(nullptr);
        if (event.type == SDL_EVENT_RENDER_DEVICE_RESET) Display_NoteRenderDeviceEvent(false);
        if (event.type == SDL_EVENT_RENDER_DEVICE_LOST) Display_NoteRenderDeviceEvent(true);
    }
}

static Uint32 runTimer(void* userdata, SDL_TimerID, Uint32 interval) {
    static_cast<EngineTimer*>(userdata)->callback();
    return interval;
}

static uint32_t addTimer(uint32_t rate, EngineTimerFn callback) {
    if (rate == 0 || callback == nullptr) return 20;
    for (EngineTimer& timer : engineTimers) {
        if (timer.callback != nullptr) continue;
        timer.callback = callback;
        timer.id = SDL_AddTimer(1000 / rate, runTimer, &timer);
        if (timer.id == 0) {
            timer.callback = nullptr;
            return 20;
        }
        return 0;
    }
    return 20;
}

static void removeTimer(EngineTimerFn callback) {
    for (EngineTimer& timer : engineTimers) {
        if (timer.callback != callback) continue;
        SDL_RemoveTimer(timer.id);
        timer = {};
    }
}

void SdlWindow_InstallHooks() {
    WindowHook_PumpEvents = SdlWindow_PumpEvents;
    TimerHook_Add = addTimer;
    TimerHook_Remove = removeTimer;
}

void SdlTimer_RemoveAll() {
    for (EngineTimer& timer : engineTimers) {
        if (timer.callback != nullptr) SDL_RemoveTimer(timer.id);
        timer = {};
    }
}

void SdlWindow_Quit() {
    SdlWindow_Destroy();
    SDL_Quit();
}
