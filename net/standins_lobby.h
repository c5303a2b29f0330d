// Stand-ins of the lobby commands that the faction
// setup page sends, until the lobby controls are built. Each
// command does its local form (what a local game or a host does; nothing is
// offered to or awaited from peers) and records its call.
#pragma once
#include <cstdint>

struct UiNode;

// The commands below act on the session records (core/lobby_players.h): the
// ready word (+92; 0 not ready), the player flags (+100; 0x1 allows an eighth
// colour); the faction setup keeps its choice order in the sync arrivals
// word (+84).

// 0x820: the sender's ready word := c; the faction setup's Continue is made
// unusable while anybody is not ready, usable on the host once everybody
// is; the faction setup page is refreshed.
void LobbyCommand_SetReady(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0x3B0: the sender's player flags XOR c; the faction setup page is refreshed.
void LobbyCommand_TogglePlayerFlags(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0x460: the held level keeps its field grid (loaded with it, or loaded now);
// every record gets progress 8; frontend ROM action 1 runs. Without a held
// level it is logged and engine error 57 goes to the fatal error slot.
void FrontendScenarioSession_LoadFieldGridOfLevel(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// The ready check box (action 0x2042): sends 0x820 with c = its checked flag (0x2).
void NetGamePage_ToggleReady(UiNode* node);

// The briefing page's start controls and the two lobby commands they send,
// until the lobby controls are built.
// 0x2C0: the briefing movie closed, page 0 shown and frontend ROM action c
// run (the start flag of the network page and the computer strength belong
// to the lobby).
void LobbyCommand_StartSession(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0x320: the held campaign record freed, no level prepared, the briefing
// movie closed, page 0 shown and frontend ROM action 2 run.
void LobbyCommand_DiscardBundle(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// Start (briefing): sends 0x2C0 with c = 0.
void Lobby_SendStartSession(UiNode* node);
// Discard (briefing): sends 0x320.
void Lobby_SendDiscardBundle(UiNode* node);
// Ready (briefing): a client reports itself ready to start (0x1E0), the host
// sends 0x2C0 with c = 1, a local game starts at once with ROM action 1.
void Lobby_PressStart(UiNode* node);
