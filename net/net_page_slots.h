// What the network layer tells the pages above it: the network game page,
// the lobby's controls, the frontend's message lines and the scenario
// commands. Those sit later in the build order, so the lobby protocol, the
// frontend lockstep and the payload transfer reach them only through this
// slot table, which the program's wiring fills (the frontend's
// NetGamePage_InstallSlots). Each slot is named for the function it stands
// for; an empty table does nothing (a name query gives an empty name).
#pragma once

#include <cstdint>

#include "core/service_slots.h"

struct UiNode;

// Where a player who leaves a network session lands.
enum NetLeaveLanding : uint32_t {
    kNetLeaveToMainMenu,  // the socket closed; the main menu shown at once, no request pending
    kNetLeaveToBrowser,   // the socket kept; the session list shown, no row selected, asked again
    kNetLeaveStayOnPage,  // the socket closed; the page the caller showed stays
};

struct NetPageSlotTable {
    // --- the network game page ---
    // The one way out of a network session: every step of the leave, then
    // the landing and, when `textId` is not 0, its line with `name`.
    void (*NetGamePage_LeaveSession)(NetLeaveLanding landing, uint32_t textId, const char16_t* name);
    // The host's name as this peer knows it (20 units, terminated).
    void (*NetGamePage_HostName)(char16_t* out);
    // Shows sub-page `index` of the main page stack.
    void (*NetGamePage_ShowSubPage)(uint32_t index);
    // The page's list widgets filled again from the adverts or the lobby rows.
    void (*NetGamePage_RefreshSessionList)(UiNode* root);
    void (*NetGamePage_RefreshPlayerList)(UiNode* root);
    // The host of session list row `row`, asked to join, has no room: the
    // page says so (the join is over).
    void (*NetGamePage_SessionFull)(uint32_t row);
    // No network game answered at `address`, which the player aimed at
    // (CLIENT= or a typed host): the page says so.
    void (*NetGamePage_NoAnswer)(const NetPeerAddress* address);

    // --- the lobby's controls ---
    // Host, after clients were dropped: the start becomes usable when every
    // client left has reported ready.
    void (*Lobby_ReviewReadyReports)();
    // Empties the eight lobby chat records and the lines held for senders
    // without a row (a client enters a lobby).
    void (*LobbyChat_Clear)();
    // A client took a player's lobby row or session record: lobby chat that
    // came before it goes on.
    void (*LobbyChat_TakeHeld)();
    // Page 0 of the main page stack and the menu scene drawn again (a client
    // whose lobby starts the session).
    void (*Frontend_ShowMenuScene)();

    // --- the frontend's message lines ---
    // Text `id` with placeholder 0 bound to `name`; the ForPage form goes
    // when the main page stack shows another page.
    void (*FrontendMessages_PostWithName)(uint32_t id, const char16_t* name);
    void (*FrontendMessages_PostForPage)(uint32_t id, const char16_t* name);

    // --- the scenario commands a received payload answers with ---
    // Each sends its frontend command (queued in a network game, run at once
    // in a local one) with the arguments given.
    void (*LobbyCommand_ReportPlayerInfo)(uint32_t a, uint32_t b, uint32_t c);
    void (*LobbyCommand_ConfirmLevelReceived)(uint32_t a, uint32_t b, uint32_t c);
    void (*LobbyCommand_ConfirmFieldGridReceived)(uint32_t a, uint32_t b, uint32_t c);
    void (*LobbyCommand_ConfirmBundleReceived)(uint32_t a, uint32_t b, uint32_t c);
    // Gives every session player a faction from the held level.
    void (*Lobby_AssignFactions)();
    // The level prepared again after a game: every player keeps its faction
    // while the held level offers it.
    void (*Lobby_KeepFactions)();
    // A player left the session's list (dropped by the host, or reported
    // gone to a client): the pages that show the players show them again.
    void (*Lobby_PlayersChanged)();
};
// Starts with every slot set to a default that does nothing.
extern NetPageSlotTable NetPageSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_NET_PAGE_SLOTS(SLOT, KEPT)                                                                            \
    SLOT(NetGamePage_LeaveSession) SLOT(NetGamePage_HostName) SLOT(NetGamePage_ShowSubPage)                           \
    SLOT(NetGamePage_RefreshSessionList) SLOT(NetGamePage_RefreshPlayerList) SLOT(NetGamePage_SessionFull)            \
    SLOT(NetGamePage_NoAnswer) SLOT(Lobby_ReviewReadyReports) SLOT(LobbyChat_Clear) SLOT(LobbyChat_TakeHeld)          \
    SLOT(Frontend_ShowMenuScene) SLOT(FrontendMessages_PostWithName) SLOT(FrontendMessages_PostForPage)               \
    SLOT(LobbyCommand_ReportPlayerInfo) SLOT(LobbyCommand_ConfirmLevelReceived)                                       \
    SLOT(LobbyCommand_ConfirmFieldGridReceived) SLOT(LobbyCommand_ConfirmBundleReceived)                              \
    SLOT(Lobby_AssignFactions) SLOT(Lobby_KeepFactions) SLOT(Lobby_PlayersChanged)

// Sets every slot back to its do-nothing default.
void NetPageSlots_Reset();
