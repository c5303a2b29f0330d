// Look-ups and removal over the session player list (core/lobby_players.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/lobby_players.h"

// The index of the record whose session id and IPv4 word match, from index
// 0; -1 when none does.
int NetSessionPlayers_FindSender(const NetPeerAddress* sender, uint32_t sessionId);
// The index of the record whose IPv4 word matches, whatever its session id,
// from index 0; -1 when none does.
int NetSessionPlayers_FindAddress(const NetPeerAddress* sender);
// True when a frontend command of `player` may make the peers load, offer or
// await a scenario payload: outside a network game always, in one only when
// the host (record 0) issued it. Otherwise false, with a line logged once per
// run; every peer runs the same bundle, so all drop it alike.
bool NetSessionPlayers_IsHostCommand(uint32_t player, const char* what);
// Lets the next dropped command log its line again.
void NetSessionPlayers_ResetMessages();
// The index of the record with that player id; -1 when none.
int NetSessionPlayers_FindId(uint32_t playerId);
// Removes record `index` (moving the rest down); nothing for an index out of range.
void NetSessionPlayers_Remove(uint32_t index);
// The local player (id `localId`) goes on alone in a game it left or whose
// host it lost: record 0 becomes its record, a local game's one record,
// with the faction it plays (the computer player takes every faction no
// record holds, and the results page names the player under its faction),
// no id, no name of the session (the frontend names it again as it is
// entered) and no progress. One record left, none when there was none.
void NetSessionPlayers_KeepLocalAlone(uint32_t localId);

// A player's name as every screen shows it, in place within `units` units: a
// peer's command units are dropped with their data units (one screen would
// draw them as nothing, another as '?'), as are control characters; when
// nothing but blanks is left, "Player" in the program's language ("Spieler"
// in German) and the number (player id + 1, or no number for an id above
// 254) takes its place. Says what it found, for the caller's log line:
// Blank, a name of blanks or an empty one ended inside the field, which the
// generated name replaced; Cleaned, a name that had commands or control
// characters or no terminator in the field; Kept, one left as it came.
enum class NetNameCleaning : uint8_t { Kept, Cleaned, Blank };
NetNameCleaning NetPlayerName_Clean(char16_t* name, uint32_t units, uint32_t playerId);
// The same cleaning without the generated name: a name of blanks stays so
// (the player's number, which the generated name carries, comes with its
// place in a session). True when anything printable other than blanks is
// left.
bool NetPlayerName_Sanitize(char16_t* name, uint32_t units);
// The local player's name when no name is set: the system user's name
// (cleaned, cut to the field, the log saying so when it was longer), else
// one blank, which becomes the generated name of the player's number as the
// player hosts or joins.
void NetPlayerName_Default(char16_t* out, uint32_t units);
// A name given in UTF-8 (the system user's) as a sanitized name of at most
// `units` - 1 units the fonts draw (Text_Utf8ToFontText): a malformed
// sequence, a character past U+FFFF and a control character each become
// one '?'. Returns the characters the text has (more than units - 1: it was
// cut to fit).
uint32_t NetPlayerName_FromUtf8(const std::string& text, char16_t* out, uint32_t units);

// The IPv4 address of `address` as dotted text, for the log.
std::string NetAddress_Text(const NetPeerAddress& address);
