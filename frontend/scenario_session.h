// The scenario session: the frontend commands that make every peer hold the
// same scenario (a level, its field grid, a campaign) and the faction
// assignment that follows.
//
// The host (or a local player) loads from its own game data and, in a
// network game, offers the encoded scenario through the transfer mailbox; a
// client loads a level itself when its reported level set says it has the
// very same level row, and otherwise awaits the host's payload
// (net/transfer_payloads.h installs it). The held level is
// FrontendLevelImage, its field grid FrontendFieldGrid (the image's word at
// byte 176 keeps the offset of the grid's path text).
//
// Failures of the host's own files are fatal (its clients await its offer);
// a local game reports them and stays on its page; a client whose own load
// fails falls back to the host's offer.
#pragma once

#include <cstdint>

struct FieldGridHeader;
struct UiNode;

// Loads the level named by FrontendScenarioPath and checks it: the decoded
// image, or null with *error set (the load's error, or 57 for a failed
// check; the image is freed then). `name` heads the log lines.
void* FrontendScenarioSession_LoadLevelFile(const char* name, uint32_t* error);

// Frontend command 0x920: level list row c is chosen; a not 0 names the
// level by its catalog index plus 1 (FrontendScenarioSession_LevelKey),
// which wins over c: each peer sorts its list by the titles of its own
// language, so the same row number may be another level there.
void FrontendScenarioSession_LoadOrRequestLevelAsset(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// Command 0x920's argument a for the level list row at `row` (a row
// address): its index in the catalog's level section plus 1, or 0 for a row
// outside that section (a custom map).
uint32_t FrontendScenarioSession_LevelKey(uint32_t row);
// Frontend command 0xB70: campaign list row c is chosen; a not 0 lets the
// campaign start rules pick the level from the player's progress.
void FrontendScenarioSession_LoadOrRequestCampaignBundle(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// Frontend command 0x460: the held level's field grid.
void FrontendScenarioSession_LoadFieldGridOfLevel(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// The widget callback that issues 0x460.
void FrontendScenarioSession_IssueLoadFieldGridOfLevel(UiNode* node);

// Host: offers the held level and `grid` as one level bundle, which every
// client awaits after a game (the level just played prepared again, or a
// campaign's next level). Nothing on a client or a local game. A level or
// grid that does not encode is fatal, as every failure of the host's own
// scenario in a network game.
void FrontendScenarioSession_OfferLevelBundle(const FieldGridHeader* grid);

// Host: withdraws the scenario this session offered and frees it (leaving
// the network page, or a game that ends the frontend's network phase).
void FrontendScenarioSession_ReleaseOffer();

// Gives every session player a faction from the held level's assignable
// count A and active count N: the faction setup's seven active bytes are
// rows 0..N-1 on, the rest off; player k gets faction 1 + k mod A, its sync
// arrivals and ready cleared. Counts with A 0, N 8 or more, or N below A are
// logged (once per run) and change nothing.
void Lobby_AssignFactions();
// The level prepared again after a game (the level just played, or a
// campaign's next one): the rows in play as Lobby_AssignFactions sets them,
// and in a network game every player keeps the faction it played while the
// level offers it (1..A); one outside takes 1 + k mod A. Assigned afresh by
// position, a player who left moved every later one to another base, and
// each peer assigned at its own time (the host as the game ended, a client
// as the level arrived), so a leave in between gave the peers different
// factions. A local game is assigned afresh, as Lobby_AssignFactions does.
void Lobby_KeepFactions();

// True when every session player's progress word says it holds the level.
bool FrontendScenarioSession_EveryPlayerHoldsTheLevel();
// A network game's faction setup starts where every peer runs it at the same
// point of the lockstep: the command after which every player holds the
// chosen level assigns the factions (Lobby_AssignFactions). The page, opened
// on each peer at its own time, keeps what commands run before it changed.
// `heldBefore`: EveryPlayerHoldsTheLevel before the command; nothing happens
// unless the command completed it.
void FrontendScenarioSession_AssignIfEveryPlayerNowHoldsTheLevel(bool heldBefore);

// Test hook: the once-per-run lines may be written again.
void FrontendScenarioSession_ResetMessages();
