// Frontend key dispatch: keys no focused control took, mapped through the
// frontend key command table to leave (the network session, the prepared
// campaign, or the program) and the faction setup's ready toggle. The table
// is rebuilt from the key bindings whenever they are registered.
#include <cstring>

#include "core/log.h"
#include "core/service_slots.h"
#include "data/package.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "frontend/standins.h"
#include "net/commands.h"
#include "net/standins.h"
#include "session/session.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/standins.h"

KeyCommandRow FrontendKeyTable[7] = {
    {0x30071, 0x30, 1}, {0x20004, 0x30, 1}, {0x20001, 0x0C, 2},
    {0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0, 0}, {0, 0, 0},
};
static const KeyCommandRow kDefaultRows[3] = {{0x30071, 0x30, 1}, {0x20004, 0x30, 1}, {0x20001, 0x0C, 2}};

bool KeyCommandRow_Matches(const KeyCommandRow& row, uint32_t modifiers, uint32_t key) {
    if (row.key != key) return false;
    uint32_t m = modifiers & 0x3F;
    if (row.modifiers == 0) return m == 0;
    bool shift = (m & 0x3) != 0, ctrl = (m & 0xC) != 0, alt = (m & 0x30) != 0;
    bool maskShift = (row.modifiers & 0x3) != 0, maskCtrl = (row.modifiers & 0xC) != 0,
         maskAlt = (row.modifiers & 0x30) != 0;
    if (shift != maskShift) return false;
    if (maskAlt) return alt && ctrl == maskCtrl;
    if (maskCtrl) return ctrl && !alt;
    return !ctrl && !alt;
}

static void closeTransport() {
    if (NetTransportSlots.Close != nullptr) NetTransportSlots.Close();
    if (NetTransportSlots.Shutdown != nullptr) NetTransportSlots.Shutdown();
}

static void backToMainMenuView() {
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(0, stack);
    UiNode* view = Frontend_SceneView();
    if (view != nullptr) view->kindFlags &= ~kViewNotDrawn;
    FrontendRequest = 0;
    FrontendPendingRequest = 0;
    FrontendScene_ApplyRomActionRecord(1, view);
}

uint8_t Frontend_DispatchKey(uint32_t modifiers, uint32_t key) {
    const KeyCommandRow* match = nullptr;
    for (const KeyCommandRow& row : FrontendKeyTable) {
        if (row.key == 0) break;
        if (KeyCommandRow_Matches(row, modifiers, key)) {
            match = &row;
            break;
        }
    }
    if (match == nullptr) return 1;
    UiNode* root = FrontendRoot;
    switch (match->action) {
    case 1:
        if ((NetModeFlags & 3) != 0) {
            bool host = (NetModeFlags & 2) != 0;
            NetModeFlags &= ~3u;
            LobbyState = 0;
            FrontendLevelPrepared = 0;
            closeTransport();
            backToMainMenuView();
            FrontendMessages_Post(host ? 65284 : 65282, LobbyPlayers[0].name);
            if (host) {
                LobbyPlayers[0].playerId = 0;
                LobbyPlayers[0].name[0] = 0;
                LobbyPlayerProgress[0] = 0;
                LobbyPlayerFlags[0] = 0;
                LobbyPlayerCount = 1;
                NetLocalPlayerId = 0;
            }
        } else if (FrontendCampaignRecord != nullptr || FrontendLevelPrepared != 0) {
            if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
            FrontendCampaignRecord = nullptr;
            FrontendLevelPrepared = 0;
            LobbyState = 0;
            closeTransport();
            backToMainMenuView();
        } else if (root != nullptr) {
            UiAction_Enqueue(0, root);
        }
        break;
    case 2: {
        UiNode* stack = Frontend_MainStack();
        if (stack == nullptr || UiPageStack_CurrentPage(stack) != 11) break;
        if ((NetModeFlags & 3) != 0) {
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

// The filling rule of the key command tables for table group 3: the three
// default rows translated to the keys in effect, then the further keys of
// the group's rows that are not fixed, then free rows and the end row.
uint32_t FrontendKeys_RegisterBindings() {
    KeyCommandRow rows[6];
    uint32_t written = 0, dropped = 0;
    for (const KeyCommandRow& def : kDefaultRows) {
        KeyCommandRow out = def;
        const KeyBindingRow* binding = nullptr;
        for (const KeyBindingRow& b : KeyBindingRows) {
            if (b.group == 3 && b.action == def.action) {
                binding = &b;
                break;
            }
        }
        if (binding != nullptr && (binding->flags & 0x1) == 0) {
            for (uint32_t k = 0; k < binding->defaultCount && k < 4; ++k) {
                const KeyBindingKey& d = binding->defaults[k];
                if (d.modifiers != def.modifiers || def.key < d.code || def.key - d.code >= d.count) continue;
                if (k < binding->effectiveCount) {
                    out.key = binding->effective[k].code + (def.key - d.code);
                    out.modifiers = binding->effective[k].modifiers;
                } else {
                    out.key = 0xFFFFFFFFu;
                }
                break;
            }
        }
        rows[written++] = out;
    }
    for (const KeyBindingRow& b : KeyBindingRows) {
        if (b.group != 3 || (b.flags & 0x1) != 0) continue;
        bool isDefault = false;
        for (const KeyCommandRow& def : kDefaultRows) isDefault = isDefault || def.action == b.action;
        for (uint32_t k = isDefault ? b.defaultCount : 0; k < b.effectiveCount && k < 8; ++k) {
            for (uint32_t i = 0; i < b.effective[k].count; ++i) {
                if (written < 6) {
                    rows[written++] = {b.effective[k].code + i, b.effective[k].modifiers, b.action};
                } else {
                    ++dropped;
                }
            }
        }
    }
    while (written < 6) rows[written++] = {0xFFFFFFFFu, 0, 0};
    std::memcpy(FrontendKeyTable, rows, sizeof rows);
    FrontendKeyTable[6] = {0, 0, 0};
    return dropped;
}

UiPageHandlers FrontendPageHandlers;
static const bool frontendHandlersReady = [] {
    FrontendPageHandlers = UiPageHandlers_Make(nullptr, Frontend_PageTick, nullptr,
                                               [](uint32_t modifiers, uint32_t key, UiNode*) {
                                                   Frontend_DispatchKey(modifiers, key);
                                               },
                                               nullptr);
    return true;
}();
