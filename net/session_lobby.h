// Session discovery, joining and the lobby protocol: the browser's list of
// advertised sessions, the query, advertisement, join request and
// acknowledgement, the client's status and the host's session packets, the
// per-state steps the frontend's network step and page tick run (LobbyState
// 1 to 3), and the session's pathing decision.
//
// Everything here runs on the main thread; packets arrive through the UI
// mailbox ring. Every text a peer sends is cleaned on receipt (no command
// that carries an address survives, every text ends inside its field), and
// every number a peer sends that indexes, counts or times something is
// bounded before use.
#pragma once

#include <cstdint>

#include "core/lobby_players.h"
#include "core/service_slots.h"
#include "ui/emblem.h"

struct UiNode;

// --- the session list (browsing side) ---
// Bytes 0..159: the advertisement as received, bytes 16..19 its age
// countdown; then the host's address as the datagram came from.
struct SessionAdvert {
    uint8_t packet[160];
    NetPeerAddress host;
};
static_assert(sizeof(SessionAdvert) == 176);
inline constexpr uint32_t kSessionAdvertMax = 32;
inline constexpr uint32_t kSessionAdvertAge = 32;
// The 32 entries: the core's 5,632-byte block once start-up took it, a
// static list of the same size before.
SessionAdvert* NetSessionAdverts();
extern uint32_t NetSessionAdvertCount;
// The browser's selected row (-1 none), corrected when rows go.
extern int32_t NetSessionAdvertSelection;
// Advertisement fields.
inline constexpr uint32_t kAdvertJoinable = 20;
inline constexpr uint32_t kAdvertVersionLine = 24;   // 20 units
inline constexpr uint32_t kAdvertSessionLine = 64;   // kAdvertSessionUnits units
inline constexpr uint32_t kAdvertSessionUnits = 44;
inline constexpr uint32_t kAdvertPlayerLine = 152;   // 4 units
// True when the advertisement (its 160 bytes as received) says its lobby has
// room for a join: its joinable word is not 0.
bool SessionAdvert_HasRoom(const uint8_t* packet);

// --- pathing capability ---
// "OQPM", protocol, modes (bit 0 original, bit 1 improved), host choice.
struct PathingCapability {
    uint8_t magic[4];
    uint16_t protocol;
    uint8_t modes;
    uint8_t hostChoice;
};
static_assert(sizeof(PathingCapability) == 8);
inline constexpr uint32_t kPathingProtocol = 1;
// This program's descriptor: modes 3 while the original mode is off, else 1.
PathingCapability PathingCapability_Own(uint8_t hostChoice);
// True when the 8 bytes carry the magic and protocol 1.
bool PathingCapability_IsKnown(const uint8_t* bytes);

// --- lobby state beside the page's (net/session_records.h) ---
inline constexpr int32_t kLobbyTimeout = 64;
inline constexpr uint32_t kLobbyCommandResends = 8;
// Counted frames without a status (some half a second: a client sends one at
// almost every lobby step) after which a client is dropped when Start is
// pressed.
inline constexpr int32_t kStartSilenceFrames = 30;
inline constexpr uint32_t kSessionQueryMagic = 10545;
inline constexpr uint32_t kSessionIdMark = 0x12340000u;
struct NetLobbyRecord {
    // Client: the lobby player count the host's session packets give, and
    // their rows (the player list's texts).
    uint32_t lobbyCount;
    uint8_t rows[8][128];
    // Client: bit i set once player id i was logged as in the lobby.
    uint32_t loggedIds[8];
    // Client: the host's join acknowledgement carried the magic.
    uint32_t hostHasMagic;
    // Client: the steps the lobby command packet sent last still goes again
    // while no lobby tick carried it back (0: the next one may go).
    uint32_t commandUnanswered;
    // Host: the session packet's player index counter.
    uint32_t sessionStep;
    // Host: the senders answered an advertisement in this lobby step.
    uint32_t answered[256];
    uint32_t answeredCount;
    // Host: the session's pathing decision (1 improved) and the capable
    // other players it rests on.
    uint8_t pathingDecision;
    uint32_t pathingCapable;
    // The browser's age pacing.
    uint64_t ageLast, ageCredit;
    uint32_t ageStarted;
    // Client browsing: a join request went out and no acknowledgement came
    // yet (the page clears it when it leaves the browser); the host's
    // advertisements in a row since then that said its lobby has no room.
    uint32_t joinPending;
    uint32_t fullAdverts;
    // Client: bit i set once the going of player id i was said on this
    // screen (its leave, or the host's drop): a second report of it adds no
    // line. Cleared as an id joins the lobby.
    uint32_t goneIds[8];
    // Browsing: an address the player aimed at (CLIENT=, or a typed host)
    // and the counted frames left for a game there to answer (0: none
    // awaited); `aimedJoin`: a join went there.
    NetPeerAddress aimedAt;
    uint32_t answerWait;
    uint32_t aimedJoin;
};
// Advertisements in a row without room, after a join went out, that tell
// the client the host's lobby is full: one could have left the host before
// the acknowledgement of a join that took the last place, and arrive first.
inline constexpr uint32_t kFullAdvertsRefusing = 2;
extern NetLobbyRecord NetLobby;
// Forgets the lobby's rows, counters and answered senders (the page's
// state is the page's).
void NetLobby_Reset();
// Client: the lobby row (0, the host's, to the lobby count less one, at
// most kLobbyPlayerRecords rows) whose session packet named player `id`;
// -1 when none does. Whether the host's row may be taken is the caller's.
int NetLobby_FindRow(uint32_t id);
// Client: the name of lobby row `row` into `out` (kLobbyRowNameUnits units,
// terminated in its last); empty for a row beyond the list.
inline constexpr uint32_t kLobbyRowNameUnits = 20;
void NetLobby_RowName(uint32_t row, char16_t* out);

// --- peer texts ---
// Cleans `units` units of a text from a peer in place: a command that
// carries an address (24, 25, 26) becomes '?' (with `allCommands`, every
// command unit does), the data units of formatting commands are stepped over
// (a command whose data would reach the last unit ends the text there), and
// a text without a terminator gets one in its last unit. True when anything
// changed.
bool NetPeerText_Clean(char16_t* text, uint32_t units, bool allCommands);

// --- the steps and handlers (the frontend's network step and page tick) ---
// `sender` is the message's address record (its first 16 bytes are the
// sender's NetPeerAddress), `packet` the validated plaintext.
void NetSession_SendQuery();
void NetSession_SendJoinRequest();
void NetSession_HandleBrowsePacket(void* sender, void* packet, UiNode* root);
void NetSession_HandleHostLobbyPacket(void* sender, void* packet, UiNode* root);
void NetSession_HostLobbyStep(UiNode* root);
void NetSession_SendClientStatus();
void NetSession_HandleClientLobbyPacket(void* sender, void* packet, UiNode* root);
// Client, at every lobby step: the front of the frontend queue goes to the
// host at once (the host runs it and sends it to everybody in a lobby tick);
// a command not yet back in a lobby tick goes again, under its own counter,
// at most kLobbyCommandResends times (a lost lobby tick is not sent again).
void NetSession_ClientLobbyStep();
void NetSession_ClientLobbyTimeout(UiNode* root);
// Host lobby, per counted frame: the clients' time-outs down; a client at 0
// is dropped with the line that it no longer answered (one the host kicked:
// that the host removed it), and the clients left hear of it in a player
// left packet, which they answer with the same line.
void Lobby_HostDropSilentPlayers(UiNode* root);
// Browsing, per counted frame: the session list ages (a session unheard of
// for kSessionAdvertAge counted frames goes), and so does the wait for an
// answer from an address the player aimed at (NetSession_AwaitAnswer).
void Lobby_AgeSessionList(UiNode* root);
void Lobby_KickSelectedPlayer(UiNode* root);

// Browsing: the player aimed at `address` (CLIENT=, `join` true: a join went
// there; or a typed host): when no advertisement or acknowledgement comes
// from it within the session list's time-out (kSessionAdvertAge counted
// frames), the page is told (NetGamePage_NoAnswer) and a pending join is
// over.
void NetSession_AwaitAnswer(const NetPeerAddress& address, bool join);

// A player left the session by its own choice (its leave command ran here):
// one line that it left, on this screen, unless its going was said already;
// the host takes it out of its lobby at once (in the lockstep its time-out
// goes to 0, and the next count removes it without a further line); a
// client takes its lobby row out, or marks its record so that the host's
// later report of it adds no line. Nothing for the local player or the
// host's record, or an id nobody has.
void NetSession_PlayerLeaves(uint32_t playerId);
// Client: true once the going of player `playerId` was said on this screen;
// the mark that it was.
bool NetSession_PlayerGoneSaid(uint32_t playerId);
void NetSession_MarkPlayerGone(uint32_t playerId);

// The session's pathing decision with the lobby as it is: 1 improved, 0
// original; `capable` gets the number of other players that can run it.
uint8_t NetSession_DecidePathing(uint32_t* capable);
// The host's session id the client talks to (the frontend lockstep's
// awaited messages carry it).
uint32_t NetSession_HostSessionId();
// True when `sender` and the packet's session id are the host peer's.
bool NetSession_FromHost(const NetPeerAddress* sender, const uint8_t* packet);
// Host: the frontend slots of the lobby's players; runs the lobby broadcast
// of the frontend lockstep (net/frontend_lockstep.h).
void NetSession_LobbyBroadcast();

// Test hook: every once-per-run line of the lobby may be written again.
void NetSession_ResetMessages();
