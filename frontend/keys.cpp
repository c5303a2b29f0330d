// Frontend key dispatch: keys no focused control took, mapped through the
// frontend key command table to leave (the network session, the prepared
// campaign, or the program) and the faction setup's ready toggle. The table
// is rebuilt from the key bindings whenever they are registered.
#include <cstring>

#include "core/lobby_players.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "data/package.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/session.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"

KeyCommandRow FrontendKeyTable[7] = {
    {0x30071, 0x30, 1}, {0x20004, 0x30, 1}, {0x20001, 0x0C, 2},
    {0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0, 0}, {0, 0, 0},
};
static const KeyCommandRow kDefaultRows[3] = {{0x30071, 0x30, 1}, {0x20004, 0x30, 1}, {0x20001, 0x0C, 2}};

// Esc alone that no focused control took goes to the shown pages' controls
// in tree order, as if the focus walk began at the root: the shown page's
// Back (its cancel button) answers it. Without a focus, or with the focus
// left on a page no longer shown (which the UI's dispatch passes over), Esc
// would reach only this fallback. The scene view hands its keys back here:
// the walk does not enter itself.
static bool escapeToShownPage(uint32_t modifiers, uint32_t key) {
    static bool walking;
    UiNode* root = FrontendRoot;
    if (!UiKey_IsEscapeAlone(modifiers, key) || walking || root == nullptr) return false;
    walking = true;
    const bool taken = UiInput_OfferKeyToSubtree(root, modifiers, key);
    walking = false;
    return taken;
}

// Tab and Shift+Tab that no control took (no button takes Tab) move the
// focus to the next or the previous control of the shown pages: the key rule
// "Move to the next control" of the frontend's keys. The scenario
// selection's tab group is one stop, its checked tab. A focus outside the
// shown pages (left on a page its stack no longer shows) starts again at the
// first control.
static bool moveFocusByTab(uint32_t modifiers, uint32_t key) {
    if (key != kUiKeyTab || (modifiers & 0x3C) != 0) return false;
    UiNode* root = FrontendRoot;
    if (root == nullptr) return false;
    const bool back = (modifiers & 0x3) != 0;
    UiNode* focus = UiNode_At(UiFocusNode);
    if (focus == nullptr || UiNode_Root(focus) != root || !UiNode_IsShown(focus)) {
        UiFocus_MoveToFirst(root);
        focus = UiNode_At(UiFocusNode);
        if (focus == nullptr || UiNode_Root(focus) != root || !ScenarioSelection_SkipsFocus(focus)) return true;
    }
    // Every control is met within as many steps as the tree has nodes; the
    // bound only guards a tree whose every control is skipped.
    for (uint32_t step = 0; step < 1024; ++step) {
        if (back) {
            UiFocus_MovePrevious();
        } else {
            UiFocus_MoveNext();
        }
        if (!ScenarioSelection_SkipsFocus(UiNode_At(UiFocusNode))) break;
    }
    return true;
}

uint8_t Frontend_DispatchKey(uint32_t modifiers, uint32_t key) {
    if (escapeToShownPage(modifiers, key)) return 0;
    const KeyCommandRow* match = KeyCommandTable_Find(FrontendKeyTable, modifiers, key, false);
    if (match == nullptr) return moveFocusByTab(modifiers, key) ? 0 : 1;
    UiNode* root = FrontendRoot;
    switch (match->action) {
    case 1:
        if (NetMode_Networked()) {
            NetGamePage_LeaveByPlayer("the leave key");
        } else if (FrontendCampaignRecord != nullptr || FrontendLevelPrepared != 0) {
            if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
            FrontendCampaignRecord = nullptr;
            // The way out of a session leads here too; the local player's
            // name stays in its record for the next local game (it is read
            // only as the frontend is entered).
            char16_t name[sizeof LobbyPlayers[0].name / sizeof(char16_t)];
            std::memcpy(name, LobbyPlayers[0].name, sizeof name);
            NetGamePage_LeaveSession(kNetLeaveToMainMenu);
            std::memcpy(LobbyPlayers[0].name, name, sizeof name);
        } else if (root != nullptr) {
            UiAction_Enqueue(0, root);
        }
        break;
    case 2: {
        UiNode* stack = Frontend_MainStack();
        if (stack == nullptr || UiPageStack_CurrentPage(stack) != 11) break;
        if (NetMode_Networked()) {
            Frontend_SendCommand(LobbyCommand_TogglePlayerFlags, 0, 0, 1);
        } else {
            LobbyCommand_TogglePlayerFlags(NetLocalPlayerId, 0, 0, 1);
        }
        break;
    }
    default:
        Log_Write("Frontend dispatch: unhandled action %u", match->action);
        break;
    }
    return 0;
}

// The frontend table: its three default rows in the keys in effect, then the
// further keys of the bindings of table group 3.
uint32_t FrontendKeys_RegisterBindings() { return KeyCommandTable_Fill(3, kDefaultRows, 3, FrontendKeyTable, 6); }

UiPageHandlers FrontendPageHandlers;
static const bool frontendHandlersReady = [] {
    FrontendPageHandlers = UiPageHandlers_Make(nullptr, Frontend_PageTick, nullptr,
                                               [](uint32_t modifiers, uint32_t key, UiNode*) {
                                                   Frontend_DispatchKey(modifiers, key);
                                               },
                                               nullptr);
    return true;
}();
