// Stand-ins of the lobby's player words and the lobby commands the faction
// setup page uses (see standins_lobby.h).
#include "net/standins_lobby.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/movie_slots.h"
#include "data/package.h"
#include "net/standins_scenario.h"
#include "net/commands.h"
#include "net/standins.h"
#include "session/level_image.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "ui/button.h"

namespace {

// The sender's record index: in a network game the record with its player
// id, locally record 0; -1 when there is none.
int senderRecord(uint32_t player) {
    // Bit 1 marks a client and bit 2 the host, as Lobby_PressStart tells them apart. With neither
    // set, record 0 is used whatever player says.
    if ((NetModeFlags & 3) == 0) return 0;
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].playerId == player) return static_cast<int>(i);
    }
    return -1;
}

void refreshFactionSetup() {
    // Commands can run without a frontend; the records still change, only the redraw is skipped.
    if (FrontendRoot != nullptr) FactionSetupPage_Refresh(FrontendRoot);
}

}  // namespace

void LobbyCommand_SetReady(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("LobbyCommand_SetReady", player, a, b, c);
    const int i = senderRecord(player);
    if (i < 0) return;
    // Stored as sent: any nonzero value counts as ready, and the check box sends its flag bit
    // rather than 1.
    LobbyPlayers[i].ready = c;
    // Everybody ready: the host's Continue becomes usable; anybody not ready
    // makes it unusable on every machine.
    if (FrontendRoot != nullptr) {
        bool all = true;
        const uint32_t count = LobbyPlayers_Used();
        for (uint32_t k = 0; k < count; ++k) all = all && LobbyPlayers[k].ready != 0;
        // The Continue control lies at a fixed byte offset inside the frontend root's block.
        UiNode* next = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFactionSetupContinue);
        if (!all) {
            // Disabling needs no mode check, whereas enabling requires the host bit, so a client's
            // Continue is never enabled here.
            UiNode_CallById(kUiSlotDisableById, kFactionSetupActionContinue, next);
        } else if ((NetModeFlags & 2) != 0) {
            UiNode_CallById(kUiSlotEnableById, kFactionSetupActionContinue, next);
        }
    }
    refreshFactionSetup();
}

void LobbyCommand_TogglePlayerFlags(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("LobbyCommand_TogglePlayerFlags", player, a, b, c);
    const int i = senderRecord(player);
    if (i < 0) return;
    // Being a toggle, the same command run twice restores the old flags: 0x1 XOR 0x1 is 0.
    LobbyPlayers[i].playerFlags ^= c;
    refreshFactionSetup();
}

void FrontendScenarioSession_LoadFieldGridOfLevel(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("FrontendScenarioSession_LoadFieldGridOfLevel", player, a, b, c);
    if (FrontendRoot == nullptr) return;
    auto* level = static_cast<LevelImage*>(FrontendLevelImage);
    if (level == nullptr) {
        Log_Write("FrontendScenarioSession_LoadFieldGridOfLevel: no level loaded");
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(kLevelRejected, 1);
        // The hook may be unset, so the return is what stops a missing level from being used
        // below.
        return;
    }
    // The word holds either a small offset of the path text or, once attached, a 32-bit pointer to
    // the grid. A value such as 0xB0 is taken as an offset and loads the grid; one above 0xFFFF is
    // taken as the pointer.
    if (level->fieldPath > 0xFFFF) {
        Log_Write("FrontendScenarioSession_LoadFieldGridOfLevel: field grid already attached, kept");
    } else {
        uint32_t error = 0;
        FieldGridHeader* grid = FieldGrid_LoadValidated(FrontendFieldGridPath, &error);
        if (grid == nullptr) {
            if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
            return;
        }
        // Overwrites the path offset, so running the command again takes the branch that keeps the
        // grid.
        level->fieldPath = Ptr32_FromPointer(grid);
    }
    // At least record 0 is marked, even when the player list is empty, as it may be in a local
    // game.
    const uint32_t count = std::max(1u, LobbyPlayers_Used());
    // OR keeps the progress bits set earlier.
    for (uint32_t i = 0; i < count; ++i) LobbyPlayers[i].progress |= 0x8;
    // Runs last, so the action finds the grid attached and the progress marked; the failure paths
    // above never reach it.
    FrontendCommand_RunRomAction(player, 0, 0, 1);
}

void NetGamePage_ToggleReady(UiNode* node) {
    if (node == nullptr) return;
    // The mask yields the flag bit or 0, which arrives as c and becomes the ready word.
    FrontendCommand_Send<LobbyCommand_SetReady>(0, 0, node->kindFlags & kUiButtonOn);
}

// --- the briefing's start controls ---

static void closeBriefingMovie() {
    FrontendMovieSlots.Close();
    if (FrontendRoot != nullptr) {
        *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMovieWord) = 0;
    }
}

void LobbyCommand_StartSession(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("LobbyCommand_StartSession", player, a, b, c);
    if (FrontendRoot == nullptr) return;
    closeBriefingMovie();
    // c is the ROM action number: the briefing's Start sends 0, Ready sends 1.
    FrontendCommand_RunRomAction(player, 0, 0, c);
}

void LobbyCommand_DiscardBundle(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("LobbyCommand_DiscardBundle", player, a, b, c);
    if (FrontendRoot == nullptr) return;
    // Freed before the pointer is cleared; a repeated discard then finds null and frees nothing,
    // but still closes the movie and runs action 2.
    if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
    FrontendCampaignRecord = nullptr;
    FrontendCampaignRecordSize = 0;
    FrontendLevelPrepared = 0;
    closeBriefingMovie();
    FrontendCommand_RunRomAction(player, 0, 0, 2);
}

void Lobby_SendStartSession(UiNode*) { FrontendCommand_Send<LobbyCommand_StartSession>(0, 0, 0); }

void Lobby_SendDiscardBundle(UiNode*) { FrontendCommand_Send<LobbyCommand_DiscardBundle>(0, 0, 0); }

void Lobby_PressStart(UiNode*) {
    // The client bit is tested first: a client only reports itself, and the start comes from the
    // host.
    if ((NetModeFlags & 1) != 0) {
        FrontendCommand_Send<LobbyCommand_ReportReadyToStart>(0, 0, 0);
    } else if ((NetModeFlags & 2) != 0) {
        FrontendCommand_Send<LobbyCommand_StartSession>(0, 0, 1);
    } else {
        // A local game calls the handler directly instead of sending it, so the start has run by
        // the time this returns.
        LobbyCommand_StartSession(NetLocalPlayerId & 0xFF, 0, 0, 1);
    }
}
