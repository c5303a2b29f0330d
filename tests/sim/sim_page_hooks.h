// The in-game page as the program wires it for a headless session: the
// root copied from the template (the page tick's loops reset), opened as the
// top page and closed at the end.
#pragma once

#include "ingame/ingame_page.h"
#include "session/session_hooks.h"
#include "ui/page.h"

inline void SimPage_InstallHooks() {
    SessionHooks.InGamePageTemplate = []() -> const uint8_t* {
        InGameTick_Reset();
        return InGamePageTemplate();
    };
    SessionHooks.UiPage_Open = [](void* handlers, void* root) {
        UiPage_Open(static_cast<const UiPageHandlers*>(handlers), static_cast<UiNode*>(root));
        return UiPage_IsOpen(static_cast<UiNode*>(root));
    };
    SessionHooks.UiPage_Close = [](void* root) {
        if (UiPage_IsOpen(static_cast<UiNode*>(root))) UiPage_Close(static_cast<UiNode*>(root));
    };
}
