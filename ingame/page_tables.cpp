// The in-game page's start-up tables, each filled once before main with
// every address through Ptr32: the page's handler record, the key-bindings
// overlay's node class, the 28 callbacks of action page 0x12 (options and
// save page), and the handler pages 0x10, 0x11 and 0x20 of the in-game
// actions. Entries whose handlers are not built yet stay 0 (the action
// dispatch logs and skips them).
#include <cstring>

#include "core/ptr32.h"
#include "ingame/ingame_action_page.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "ingame/save_page.h"
#include "ingame/upgrade_page.h"
#include "ingame/terrain_editor.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/panels.h"

UiNodeClass KeyBindingsOverlayClass;

namespace {

uint32_t page10[256];
uint32_t page11[256];
uint32_t page12[256];
uint32_t page20[256];

// The handler record: tick and key fallback; no close query, no handler of
// presses or moves outside the page.
void InGamePageHandlers_StaticInit() {
    InGamePageHandlers.closeQuery = 0;
    InGamePageHandlers.pageTick = Ptr32_FromPointer(reinterpret_cast<const void*>(&InGamePage_Tick));
    InGamePageHandlers.pressOutside = 0;
    InGamePageHandlers.keyFallback = Ptr32_FromPointer(reinterpret_cast<const void*>(&InGame_DispatchKey));
    InGamePageHandlers.moveOutside = 0;
}

// The overlay over the game view: draws as a panel, lays out its children,
// and swallows presses and drags so they never reach the view below; keys
// it does not take.
void KeyBindingsOverlay_StaticInit() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = [](uint32_t, UiNode*) {};
    r.draw = UiPanel_Draw;
    r.layout = UiNode_LayoutChildren;
    r.primaryPress = UiNode_Nop;
    r.secondaryPress = UiNode_Nop;
    r.primaryDrag = UiNode_Nop;
    r.key = UiNode_IgnoreKey;
    UiNodeClass_Fill(&KeyBindingsOverlayClass, r);
}

// The 28 callbacks of the options and save pages.
void InGameOptionsPage_StaticInit() { InGameOptionsPage_FillCallbacks(page12); }

const bool tablesReady = [] {
    InGamePageHandlers_StaticInit();
    InGameWidgets_StaticInit(page10);
    TerrainEditorPanel_StaticInit(page11);
    KeyBindingsOverlay_StaticInit();
    InGameOptionsPage_StaticInit();
    return true;
}();

}  // namespace

const uint32_t* InGameOptionsPage_CallbackTable() {
    (void)tablesReady;
    return page12;
}

const uint32_t* InGameActionPage(uint32_t page) {
    (void)tablesReady;
    switch (page) {
    case 0x10: return page10;
    case 0x11: return page11;
    case 0x12: return page12;
    case 0x20: return page20;
    default: return nullptr;
    }
}
