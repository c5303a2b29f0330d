// The in-game interface's five command handlers of the in-game command
// table (leaving the game, the game flag word, the pause, the ready report
// of a network start, placing a finished building) and the button handlers
// that send commands of their own (the control-group buttons, the end
// screen's continue).
//
// The command handlers (player, a, b, c) run for every player in the same
// order on every machine, so they change only shared state, except what
// they show for the local player. The button handlers run on the main
// thread from the UI action queue and change nothing themselves: they send.
#pragma once

#include <cstdint>

struct UiNode;

// Game flag bits of these handlers.
inline constexpr uint32_t kGameFlagPaused = 0x1;
inline constexpr uint32_t kGameFlagEndScreenLeft = 0x1000;

// 0x150, row 3. c bit 1: the game is to end (game flag 0x10000). Else c bit
// 0: every army of the sender's faction is destroyed. Else (c = 0) the
// sender leaves the network game: its session record's time-out stops (the
// host's stops the lockstep's host time-out); the others see text 65288
// with its name; for the local player the game goes on as a local game
// (game flag 0x20000, transport closed, one record, player number 0).
void SessionCommand_LeaveGame(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0x310, row 4: game flag word := ((word & ~c) | b) ^ a.
void SessionCommand_ChangeGameFlags(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0x370, row 6: flips the sender's pause wish. Without network players the
// pause flips at once; with them a running game pauses only when every
// player wishes it, and a paused game resumes only when none does.
void SessionCommand_TogglePause(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// In-game command 0x470: a player's ready report during a network start. On
// a client the local player's own report disables the game view's continue
// widget (4123); on the host the sender's session row is marked ready and the
// widget is enabled once every other row is (or the host plays alone). A
// sender without a row (the end movie page's -1) marks nothing: only the
// check runs. Nothing in a local game.
void SessionCommand_ReportReady(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0x13A0, row 37: places the sender's pending building at (b y, c x) with
// angle a, or at the first of four neighbouring points that fits. When none
// fits or the army cannot be made, the building stays pending.
void ProductionCommand_PlaceBuilding(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

// Action 0x100A: control-group button k (node 45584 + 128 k of the page).
// The secondary button stores (b bit 0), Shift or Ctrl merges (bit 1), a
// double press centres the camera (bit 2); every b but 0 is refused while
// the selection holds units of another faction. Nothing while the game
// flag word has 0x101.
void ControlGroupButton_Click(UiNode* button);
inline constexpr uint32_t kControlGroupButtons = 45584;
inline constexpr uint32_t kControlGroupButtonStride = 128;
// Action 0x1025: the end-of-level screen may go on (game flag 0x1000).
void EndScreen_Continue(UiNode* button);
