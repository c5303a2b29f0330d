// Linked into a copy of the program for the key bindings' end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/script_support.h)
// on a sample game directory whose qorvane.ini binds the leave action
// (`menu_leave`) to other keys.
//
// The script: the main menu is reached; with QORVANE_KEYS_LEAVE=ctrl+x,
// Alt+Q (the leave key by default, no longer bound) is pressed and the main
// menu still shows 30 frames later, then Ctrl+X ends the program; with
// QORVANE_KEYS_LEAVE=alt+f4, Alt+F4 (the reserved leave key no settings line
// takes away) ends it. The program then exits with 0 as after any orderly end.
//
// A failed step prints "keys script: ..." on standard error and ends the
// program with exit code 3.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/frontend/e2e/script_support.h"

namespace {

enum Step { ReachMenu, AltQ, AwaitNothing, Leave, AwaitEnd };

constexpr uint32_t kQuietFrames = 30;

Step step = ReachMenu;
uint32_t steadyFrames;

void next(Step to) {
    step = to;
    E2eScript_Next(to);
}

void describe(char* out, size_t size) {
    std::snprintf(out, size, "view %u, page %u, main menu %s", E2eScript_CurrentView(), E2eScript_CurrentPage(),
                  E2eScript_MainMenuShown() ? "shown" : "not shown");
}

bool leaveByAltF4() {
    const char* leave = std::getenv("QORVANE_KEYS_LEAVE");
    if (leave == nullptr) E2eScript_Fail("QORVANE_KEYS_LEAVE is not set");
    if (std::strcmp(leave, "alt+f4") == 0) return true;
    if (std::strcmp(leave, "ctrl+x") == 0) return false;
    E2eScript_Fail("QORVANE_KEYS_LEAVE is \"%s\", not ctrl+x or alt+f4", leave);
}

void pushChord(SDL_Scancode modifierScancode, SDL_Keycode modifierKey, SDL_Keymod mod, SDL_Scancode scancode,
               SDL_Keycode key) {
    E2eScript_PushKey(modifierScancode, modifierKey, mod, true);
    E2eScript_PushKey(scancode, key, mod, true);
    E2eScript_PushKey(scancode, key, mod, false);
    E2eScript_PushKey(modifierScancode, modifierKey, SDL_KMOD_NONE, false);
}

void runStep() {
    switch (step) {
    case ReachMenu:
        // Three frames in a row on the main menu: the scene has settled.
        steadyFrames = E2eScript_MainMenuShown() ? steadyFrames + 1 : 0;
        if (steadyFrames < 3) return;
        E2eScript_Note("the main menu is shown");
        next(leaveByAltF4() ? Leave : AltQ);
        return;
    case AltQ:
        E2eScript_PushAltQ();
        E2eScript_Note("Alt+Q pressed");
        next(AwaitNothing);
        return;
    case AwaitNothing:
        if (!E2eScript_MainMenuShown()) E2eScript_Fail("Alt+Q left the main menu");
        if (E2eScript_StepFrames() < kQuietFrames) return;
        E2eScript_Note("Alt+Q did nothing");
        next(Leave);
        return;
    case Leave:
        if (leaveByAltF4()) {
            pushChord(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, SDL_SCANCODE_F4, SDLK_F4);
            E2eScript_Note("Alt+F4 pressed");
        } else {
            pushChord(SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_KMOD_LCTRL, SDL_SCANCODE_X, SDLK_X);
            E2eScript_Note("Ctrl+X pressed");
        }
        next(AwaitEnd);
        return;
    case AwaitEnd:
        return;
    }
}

const bool installed = E2eScript_Install("keys script", runStep, describe);

}  // namespace
