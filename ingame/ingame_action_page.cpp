// The in-game action page (see ingame_action_page.h): which handler serves
// each of the 40 ids. The in-game menu's handlers of the UI core serve the
// leave buttons.
#include "ingame/ingame_action_page.h"

#include <atomic>

#include "core/log.h"
#include "core/ptr32.h"
#include "ingame/build_lists.h"
#include "ingame/chat.h"
#include "ingame/hud.h"
#include "ingame/ingame_commands.h"
#include "ingame/ingame_windows_dispatch.h"
#include "ingame/keys.h"
#include "ingame/upgrade_page.h"
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/node.h"

namespace {

std::atomic<bool> unhandledLogged[kInGameActionLast - kInGameActionFirst + 1];

// A window's id: its handler is the windows'; an id none serves is logged
// once and skipped.
template <uint32_t Id>
void windowAction(UiNode* node) {
    if (!InGameWindows_Handle(static_cast<int>(Id), node) && !unhandledLogged[Id - kInGameActionFirst].exchange(true)) {
        Log_Write("InGameActionPage: no window handles action id 0x%X, skipped", Id);
    }
}

void put(uint32_t* page, uint32_t id, UiActionHandlerFn handler) {
    page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
}

}  // namespace

void InGameWidgets_StaticInit(uint32_t* page) {
    put(page, 0x1000, Minimap_Press);
    put(page, 0x1001, ReadyListPanel_ButtonClick);
    put(page, 0x1002, ChatPanel_Close);
    put(page, 0x1003, windowAction<0x1003>);  // the options page's refresh
    put(page, 0x1004, ChatPanel_Send);
    put(page, 0x1005, ChatPanel_SendAndClose);
    put(page, 0x1006, ChatPanel_ShowFactionRecipients);
    put(page, 0x1007, ChatPanel_ShowPlayerRecipients);
    put(page, 0x1008, ChatPanel_ShowAllRecipients);
    put(page, 0x1009, windowAction<0x1009>);  // the end movie's skip
    put(page, 0x100A, ControlGroupButton_Click);
    put(page, 0x100B, ConstructionMenu_ButtonClick);
    put(page, 0x100C, ProductionMenu_ButtonClick);
    put(page, 0x100D, AlertJump_Go);
    put(page, 0x100E, AlertJump_Back);
    put(page, 0x100F, MessageWindow_DropOldLines);
    put(page, 0x1010, windowAction<0x1010>);  // the upgrade page's toggle
    put(page, 0x1011, UpgradePage_StartClick);
    put(page, kDiplomacyAction, DiplomacyPanel_Press);
    put(page, 0x1013, UpgradePage_StartChosen);
    for (uint32_t id = 0x1014; id <= 0x101A; ++id) put(page, id, UpgradePage_RowPressed);
    put(page, 0x101B, windowAction<0x101B>);  // the results page's continue
    put(page, 0x101C, windowAction<0x101C>);  // the results page's graph tabs
    put(page, 0x101D, InGameMenu_LeaveNetworkGame);
    put(page, 0x101E, InGameMenu_LeaveRemovingUnits);
    put(page, 0x101F, windowAction<0x101F>);  // the objectives window's toggle
    put(page, 0x1020, windowAction<0x1020>);  // the objectives window's close
    put(page, 0x1021, windowAction<0x1021>);  // the objectives window's first tab
    put(page, 0x1022, windowAction<0x1022>);  // the objectives window's second tab
    put(page, 0x1023, windowAction<0x1023>);  // the objectives window's third tab
    put(page, 0x1024, ChatInput_Enter);
    put(page, 0x1025, EndScreen_Continue);
    put(page, 0x1026, windowAction<0x1026>);  // the results page's graph modes
    put(page, 0x1027, InGameMenu_EndGame);
}
