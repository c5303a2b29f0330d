// The in-game command handlers and the buttons that send commands (see
// ingame_commands.h): leaving the game, the flag word, the pause, building
// placement; the control-group buttons and the end screen's continue.
//
// The session players are the session player list (LobbyPlayers,
// record 0 the host); a local game lists one or none.
#include "ingame/ingame_commands.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "ingame/build_lists.h"
#include "ingame/chat.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_buttons.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/session_players.h"
#include "net/net.h"
#include "session/session.h"
#include "session/session_state.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kTextLeftGame = 65288;
constexpr uint32_t kDesignId = 8;
constexpr uint32_t kDefinitionPlacementEffect = 400;
// Placement tint of the new building's root object: half alpha for the
// local faction's own, none for the others'.
constexpr uint32_t kOwnPlacementTint = 0x7FFFFFFF;

WorldContext* world() { return SelectionServiceSlots.World != nullptr ? SelectionServiceSlots.World() : nullptr; }

bool isLocalPlayer(uint32_t player) {
    const WorldContext* w = world();
    return w != nullptr && w->localPlayer == player;
}

uint32_t sessionPlayers() { return LobbyPlayers_Used(); }

// The index of a player's record among the game's records, or -1. A local
// game counts no records but keeps its one player in the first.
int recordOf(uint32_t player) {
    if (NetSessionPlayerCount.load() == 0) return LobbyPlayers[0].playerId == player ? 0 : -1;
    const int index = NetSessionPlayers_FindId(player);
    return index >= 0 && static_cast<uint32_t>(index) < sessionPlayers() ? index : -1;
}

// The armies of the faction that own a model node of the world's list, in
// list order, each once.
std::vector<Army*> armiesOf(WorldContext* w, uint32_t faction) {
    std::vector<Army*> armies;
    std::bitset<kArmyPoolCount> seen;
    const WorldObject* object = Ptr32_ToPointer<const WorldObject>(w->objects);
    for (uint32_t walked = 0; object != nullptr && walked < kWorldObjectPoolCount;
         object = Ptr32_ToPointer<const WorldObject>(object->next), ++walked) {
        if (object->kind != kObjectModelNode) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
        Army* army = runtime != nullptr ? Ptr32_ToPointer<Army>(runtime->army) : nullptr;
        if (army == nullptr || army->faction != faction) continue;
        const uint32_t index = ArmyPool_IndexOf(army);
        if (index >= kArmyPoolCount || seen[index]) continue;
        seen[index] = true;
        armies.push_back(army);
    }
    return armies;
}

// The local player left: what the game held for the network goes, and the
// game goes on as a local game with this machine as player 0 (its selection
// block moves to number 0 with it). The host's clients take its leave from
// the tick that carried it, which the host sends twice more as it goes: no
// later tick will.
void turnLocal() {
    GameFlagWord |= kGameFlagLeft;
    UiTransferMailbox_ClearReceived();
    if (!NetMode_Networked()) return;
    Log_Write("network: left the game and the session");
    NetLockstep_HostResendLastTick(2);
    NetLockstep_NoteOwnLeave();
    NetModeFlags &= ~kNetModeNetworked;
    NetHostTimeout.store(0);
    if (NetTransportSlots.Close != nullptr) NetTransportSlots.Close();
    if (NetTransportSlots.Shutdown != nullptr) NetTransportSlots.Shutdown();
    const uint32_t oldId = NetLocalPlayerId & 0xFF;
    NetSessionPlayers_KeepLocalAlone(oldId);
    NetLocalPlayerId = 0;
    LocalPlayerNumber = 0;
    PlayerSelectionBlockTable[0] = PlayerSelectionBlockTable[oldId];
    if (WorldContext* w = world(); w != nullptr) w->localPlayer = 0;
}

}  // namespace

void SessionCommand_LeaveGame(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if ((c & 2) != 0) {
        GameFlagWord |= kGameFlagLeaveRequested;
        return;
    }
    if ((c & 1) != 0) {
        const PlayerSelectionBlock* block = SelectionBlock_Of(player);
        WorldContext* w = world();
        if (block == nullptr || w == nullptr) return;
        for (Army* army : armiesOf(w, block->faction)) {
            if (army->node != 0) Army_Destroy(w, army);
        }
        return;
    }
    const int index = recordOf(player);
    if (index < 0) return;
    LobbyPlayerRecord& record = LobbyPlayers[index];
    const bool local = isLocalPlayer(player);
    // A leave that ran already (a copy the leaver sent as it went) adds
    // nothing: one leave, one line.
    if (!local && record.timeout == 0) return;
    record.timeout = 0;
    if (!local && index == 0) {
        // The host left: this client goes on alone, with the line that says so.
        NetLockstep_HostLeft();
        return;
    }
    if (!local) {
        char16_t name[20];
        std::memcpy(name, record.name, sizeof name);
        name[19] = 0;
        Log_Write("network: player %u \"%ls\" left the game", player, name);
        InGameMessages_Post(kTextLeftGame, name, nullptr);
        return;
    }
    turnLocal();
}

void SessionCommand_ChangeGameFlags(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    GameFlagWord = ((GameFlagWord & ~c) | b) ^ a;
}

void SessionCommand_TogglePause(uint32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerSelectionBlock* sender = SelectionBlock_Of(player);
    if (sender == nullptr) return;
    sender->playerFlags ^= 1;
    const uint32_t players = NetMode_Networked() ? sessionPlayers() : 0;
    if (players == 0) {
        GameFlagWord ^= kGameFlagPaused;
        return;
    }
    bool any = false, all = true;
    for (uint32_t i = 0; i < players; ++i) {
        const PlayerSelectionBlock* block = SelectionBlock_Of(static_cast<uint32_t>(LobbyPlayers[i].playerId));
        const bool wishes = block != nullptr && (block->playerFlags & 1) != 0;
        any = any || wishes;
        all = all && wishes;
    }
    const bool paused = (GameFlagWord & kGameFlagPaused) != 0;
    if (paused ? !any : all) GameFlagWord ^= kGameFlagPaused;
}

void SessionCommand_ReportReady(uint32_t player, uint32_t, uint32_t, uint32_t) {
    constexpr uint32_t kContinueWidget = 4123;
    if (NetMode_IsClient()) {
        if (player == (NetLocalPlayerId & 0xFF)) GameViewWidget_SetEnabled(kContinueWidget, false);
        return;
    }
    if (!NetMode_IsHost()) return;
    const uint32_t rows = LobbyPlayers_Used();
    for (uint32_t i = 0; i < rows; ++i) {
        if (LobbyPlayers[i].playerId == player) {
            LobbyPlayers[i].syncArrivals = 1;
            break;
        }
    }
    bool allReady = true;
    for (uint32_t i = 1; i < rows; ++i) allReady = allReady && LobbyPlayers[i].syncArrivals == 1;
    if (rows == 1 || allReady) GameViewWidget_SetEnabled(kContinueWidget, true);
}

void ProductionCommand_PlaceBuilding(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    WorldContext* w = world();
    if (block == nullptr || w == nullptr || block->pendingPlacement == 0) return;
    const uint32_t pending = block->pendingPlacement;
    block->pendingPlacement = 0;
    const uint32_t design = AssetBytes_Get32(Ptr32_ToPointer<const void>(pending), kDesignId);
    const auto y = static_cast<int32_t>(b), x = static_cast<int32_t>(c);
    if (ArmyPlacement_CheckWithNeighbours(0, a, y, x, design, block->faction, w)) {
        block->pendingPlacement = pending;
        return;
    }
    uint32_t error = 0;
    Army* army = Army_Create(4, a, PlacementFoundPosition.y, PlacementFoundPosition.x, block->faction, design, w,
                             &error);
    if (army == nullptr) {
        block->pendingPlacement = pending;
        return;
    }
    WorldObject* root = Ptr32_ToPointer<WorldObject>(army->node);
    if (root != nullptr) root->tint = army->faction == w->viewFaction ? kOwnPlacementTint : 0;
    if (Faction_IsValid(army->faction)) Factions.records[army->faction].buildingsBuilt += 1;
    if (root != nullptr) {
        ModelNode_UpdateTransforms(root);
        ModelClass_Settle(army, w);
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(army->runtime);
        const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
        EffectDefinition* effect =
            definition != nullptr
                ? Ptr32_ToPointer<EffectDefinition>(AssetBytes_Get32(definition, kDefinitionPlacementEffect))
                : nullptr;
        if (effect != nullptr) {
            Effect_Create(kEffectOwnerNone, 0, static_cast<uint32_t>(root->heading), static_cast<uint32_t>(root->pitch),
                          static_cast<uint32_t>(root->roll), root->matrix.m[11], root->matrix.m[10], root->matrix.m[9],
                          effect, w);
        }
    }
    ConstructionMenu_Refresh(w);
    ProductionMenu_Refresh(w);
    if (isLocalPlayer(player)) PlacementMode_End();
}

void ControlGroupButton_Click(UiNode* button) {
    if ((GameFlagWord & kGameFlagInputBlocked) != 0) return;
    uint8_t* root = InGamePanels_RootOf(button);
    if (root == nullptr) return;
    const auto offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(button) - root);
    if (offset < kControlGroupButtons || (offset - kControlGroupButtons) % kControlGroupButtonStride != 0) return;
    const uint32_t group = (offset - kControlGroupButtons) / kControlGroupButtonStride;
    if (group >= 8) return;
    const uint32_t flags = InGameButton_Of(button)->clickFlags;
    uint32_t b = 0;
    if ((flags & kInGameClickSecondary) != 0) b |= 1;
    if ((flags & 0x0F) != 0) b |= 2;
    if ((flags & kInGameClickDoublePress) != 0) b |= 4;
    const uint32_t faction = reinterpret_cast<const WorldContext*>(root + kInGameGameView)->viewFaction;
    if (b != 0 && Selection_HasOtherFaction(faction)) return;
    NetCommand_IssueInGame<SelectionCommand_ApplyControlGroup>(faction, b, group);
}

void EndScreen_Continue(UiNode*) { GameFlagWord |= kGameFlagEndScreenLeft; }
