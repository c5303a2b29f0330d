// The in-game page's start-up tables, each filled once before main with
// every address through Ptr32: the page's handler record, the key-bindings
// overlay's node class, the 28 callbacks of action page 0x12 (options and
// save page), and the handler pages 0x10, 0x11 and 0x20 of the in-game
// actions. Entries whose handlers are not built yet stay 0 (the action
// dispatch logs and skips them).
#include <cstring>

#include "core/ptr32.h"
#include "ingame/build_lists.h"
#include "ingame/hud.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "ingame/save_page.h"
#include "ingame/upgrade_page.h"
#include "ingame/standins.h"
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

void put(uint32_t* page, uint32_t id, UiActionHandlerFn handler) {
    page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
}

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

// The in-game menu's handlers, and the 28 callbacks of the options and save
// pages.
void InGameOptionsPage_StaticInit() {
    put(page10, 0x1021, InGameMenu_SelectFirstTab);
    put(page10, 0x1023, InGameMenu_SelectThirdTab);
    put(page10, 0x101E, InGameMenu_LeaveRemovingUnits);
    put(page10, 0x101D, InGameMenu_LeaveNetworkGame);
    put(page10, 0x1027, InGameMenu_EndGame);
    InGameOptionsPage_FillCallbacks(page12);
}

// The alert jump and its way back, the actions of the page's alert buttons.
void InGameAlertJump_StaticInit() {
    put(page10, 0x100D, AlertJump_Go);
    put(page10, 0x100E, AlertJump_Back);
}

// The build lists' buttons.
void InGameBuildLists_StaticInit() {
    put(page10, 0x1001, ReadyListPanel_ButtonClick);
    put(page10, 0x100B, ConstructionMenu_ButtonClick);
    put(page10, 0x100C, ProductionMenu_ButtonClick);
}

// The upgrade page's start button and its seven rows.
void InGameUpgradePage_StaticInit() {
    put(page10, 0x1013, UpgradePage_StartChosen);
    for (uint32_t id = 0x1014; id <= 0x101A; ++id) put(page10, id, UpgradePage_RowPressed);
}

// The minimap's press and the diplomacy rows.
void InGameHud_StaticInit() {
    put(page10, 0x1000, Minimap_Press);
    put(page10, kDiplomacyAction, DiplomacyPanel_Press);
}

const bool tablesReady = [] {
    InGamePageHandlers_StaticInit();
    InGameAlertJump_StaticInit();
    InGameBuildLists_StaticInit();
    InGameUpgradePage_StaticInit();
    InGameHud_StaticInit();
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
