// The lobby's controls and the frontend commands behind them: chat, the ready
// box, pressing start, the computer strength, page changes, discarding a
// campaign and the confirmations of received data.
//
// Every sender runs its handler at once with NetLocalPlayerId in a local
// game and queues the command in a network game, where the handler runs on
// every peer with the frontend tick that carries it. A handler acts for the
// session record whose player id is the command's player (record 0 in a
// local game); a command from a player without a record changes nothing.
#pragma once

#include <cstdint>

struct UiNode;

// --- chat ---
// Eight records of 100 bytes, one per player in record order: a 32-bit write
// offset, then 96 bytes of 8-bit text (the core's 800-byte block once
// start-up took it, a static block before).
inline constexpr uint32_t kLobbyChatRecordBytes = 100;
inline constexpr uint32_t kLobbyChatLineBytes = 48;
uint8_t* LobbyChat_Records();
// Record `index`'s text widened: up to its first zero byte, at most 48
// characters, always terminated (`out` holds 49 units).
void LobbyChat_RecordText(uint32_t index, char16_t* out);
// Empties the eight records and the lines held for senders without a row
// (a client enters a lobby).
void LobbyChat_Clear();
// A client's lobby row or session record came: a line whose commands came
// before its sender's row (held by the chat commands, at most one a player
// and eight in all) goes into that sender's record, and is shown when its
// post came too.
void LobbyChat_TakeHeld();
// Text 0xFF07: "<name>: <text>", the name as placeholder 0, the text as 1.
inline constexpr uint32_t kLobbyChatText = 0xFF07;

// --- computer strength ---
// The lobby slider's percent (setting speed_percent, 80..120) and the
// fraction the session gives computer-controlled factions: percent x 167772
// >> 16 (100 % gives 255). The session's start stores the fraction into the
// faction table's trailer word at 0x3A18, which the computer step hands to
// every computer-held faction as its extraction rate.
//
// The strength slider (widget 0x204A, in the briefing and in the host
// lobby) runs over the setting's range. The percent changes only through
// 0x300, which the host sends (every peer applies it in the same tick), so
// every peer starts the game with the same word: the host sends its stored
// percent when the briefing opens, and each move of the slider.
inline constexpr uint32_t kComputerPercentMinimum = 80;
inline constexpr uint32_t kComputerPercentMaximum = 120;
inline constexpr uint32_t kComputerPercentDefault = 100;
extern uint32_t LobbyComputerPercent;
extern uint32_t LobbyComputerStrength;
uint32_t Lobby_StrengthOfPercent(uint32_t percent);
// The stored percent (speed_percent, default 100) inside the slider's range;
// `stored` (when given) receives the value as stored.
uint32_t Lobby_StoredComputerPercent(uint32_t* stored = nullptr);

// --- the frontend command handlers (player, a, b, c) ---
void LobbyCommand_ReportReadyToStart(uint32_t player, uint32_t a, uint32_t b, uint32_t c);   // 0x1E0
void LobbyCommand_StartSession(uint32_t player, uint32_t a, uint32_t b, uint32_t c);         // 0x2C0
void LobbyCommand_SetComputerLevel(uint32_t player, uint32_t a, uint32_t b, uint32_t c);     // 0x300
void LobbyCommand_DiscardBundle(uint32_t player, uint32_t a, uint32_t b, uint32_t c);        // 0x320
void LobbyCommand_ConfirmFieldGridReceived(uint32_t player, uint32_t a, uint32_t b, uint32_t c);  // 0x360
void LobbyCommand_TogglePlayerFlags(uint32_t player, uint32_t a, uint32_t b, uint32_t c);    // 0x3B0
void LobbyCommand_ConfirmBundleReceived(uint32_t player, uint32_t a, uint32_t b, uint32_t c);  // 0x410
void LobbyCommand_SetReady(uint32_t player, uint32_t a, uint32_t b, uint32_t c);             // 0x820
void LobbyCommand_ConfirmLevelReceived(uint32_t player, uint32_t a, uint32_t b, uint32_t c);  // 0x8D0
void FrontendCommand_RunRomAction(uint32_t player, uint32_t a, uint32_t b, uint32_t c);      // 0xDC0
void LobbyCommand_ReportPlayerInfo(uint32_t player, uint32_t a, uint32_t b, uint32_t c);     // 0xE00
void LobbyChatCommand_BeginMessage(uint32_t player, uint32_t a, uint32_t b, uint32_t c);     // 0x1540
void LobbyChatCommand_AppendText(uint32_t player, uint32_t a, uint32_t b, uint32_t c);       // 0x15B0
void LobbyChatCommand_PostMessage(uint32_t player, uint32_t a, uint32_t b, uint32_t c);      // 0x1640

// --- the senders (widget callbacks) ---
// The chat input line: its text (at most 48 8-bit characters) goes out as a
// begin, four appends of 12 bytes and a post; the line is emptied.
void LobbyChat_SendText(UiNode* node);
// Sends the chat line `text` (the sender behind LobbyChat_SendText).
void LobbyChat_SendLine(const char16_t* text);
// The ready check box: 0x820 with c = its state AND 2.
void NetGamePage_ToggleReady(UiNode* node);
// The start control: a client reports itself ready, the host starts the
// session (0x2C0 with c = 1), a local game starts at once.
void Lobby_PressStart(UiNode* node);
// Host, after clients were dropped: when every client left has reported
// ready on the briefing shown, its start becomes usable (the report of a
// client that then left no longer holds it back).
void Lobby_ReviewReadyReports();
// A player left the session's list: the faction setup shown lists the
// players left (and the host's Continue follows their ready boxes), the
// host's briefing start follows their reports, the lobby's list its rows.
void Lobby_PlayersChanged();
// The host's start in the lobby (and a local game's).
void Lobby_HostStartGame(UiNode* node);
void Lobby_SendStartSession(UiNode* node);   // 0x2C0 with c = 0
void Lobby_SendDiscardBundle(UiNode* node);  // 0x320
// The computer strength slider: 0x300 with its value (in the slider's
// range), stored in the settings.
void Lobby_SendComputerLevel(UiNode* node);
// Leaves the briefing: the movie closed, page 0, then 0xDC0 with c = 0.
void Lobby_BackFromBriefing(UiNode* node);
// Page buttons: 0xDC0 with c = 0, 4 and 0; the third shows sub-page 5 when
// pressed on any node but its own button.
void Lobby_SendBackToMenu(UiNode* node);
void Lobby_SendOpenOptions(UiNode* node);
void Lobby_SendLeaveOrMore(UiNode* node);
// The kick button (0x200B) is usable only while the list's selection is not
// the host's row.
void Lobby_UpdateKickButton(UiNode* root);

// Page 0 of the frontend page stack, the pending flag 0x2000 cleared, then
// frontend ROM action `entry`.
void Lobby_ShowSetupAndRunRomAction(uint32_t entry);

// Test hook: the once-per-run lines may be written again.
void LobbyControls_ResetMessages();
