// The level end sequence: after a level has ended, the session runs
// EndMoviePage_Open on the in-game page. The end movie plays full screen on
// the in-game page's movie page, then the results page shows every faction's
// statistics until the player (in a network game, every player) continues.
// Meanwhile the in-game page's key fallback and tick are the end sequence's
// own, and they are restored afterwards.
//
// Threads: the movie's frame timer runs on the engine timer thread and only
// counts EndMovieFrameCount up; everything else runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/key_commands.h"
#include "ui/node.h"

// The fixed keys of the sequence (not rebound by the user): Alt+Q continues
// (action 1), Ctrl+P saves a screenshot (action 2). The keys are plain
// letter codes; a key of the key queue's letter kind (3) matches them too.
extern KeyCommandRow EndMovieKeyTable[3];
// Movie frames due: counted up by the frame timer, down by the movie loop.
extern std::atomic<uint32_t> EndMovieFrameCount;

// The in-game page's continue button (widget 4123) and the words of the
// results page the sequence changes (offsets in the in-game root).
inline constexpr uint32_t kEndContinueWidget = 4123;
inline constexpr uint32_t kEndContinueButton = 1700;
inline constexpr uint32_t kEndMoviePage = 472;
inline constexpr uint32_t kEndResultsStack = 760;
inline constexpr uint32_t kEndTableRowCount = 1116;
inline constexpr uint32_t kEndTablePlayersRow = 1140;
// The results title: the level title as placeholder 0, the play time as 1.
inline constexpr uint32_t kEndResultsTitleText = 8640;
// The label beside continue that names the level's winners, and the size
// of its line in UTF-16 units (terminator included).
inline constexpr uint32_t kEndWinnerLabel = 1796;
inline constexpr uint32_t kEndWinnerLineUnits = 192;
// The wait the same label names after the winners while a network game's
// results page waits for the other players (in UTF-16 units, terminator
// included).
inline constexpr uint32_t kEndWaitLineUnits = 128;

// The sequence; returns when it is finished (at once without an in-game
// page or an end movie path, the handlers restored).
void EndMoviePage_Open();
// The key fallback during the sequence (the page calls it through a wrapper
// that takes every key).
void EndMovie_Dispatch(uint32_t modifiers, uint32_t key, UiNode* node);
// The page tick during the sequence: a client counts the host's time-out
// down, the host its clients'; nothing in a local game.
void EndMovie_Tick(UiNode* root);
// When the drawing surface can be locked: the screen filled with opaque
// black and unlocked; then the frame is presented.
void Screen_ClearToBlack();

// The play time of `ticks` game ticks (20 a second, a started second
// counted whole) as a duration, hours:minutes:seconds ("0:01:01", "13:00:00"),
// into `out` (at least 24 units, terminated). The results title shows it.
void EndSequence_FormatPlayTime(uint32_t ticks, char16_t* out);
// The play time the results title of the last sequence showed.
const char16_t* EndSequence_PlayTime();
// The line naming the winners that the results page of the last sequence
// showed: "Winner: " or "Winners: " and the names (text 8563 + colour
// offset, each followed by the plain colour command 0x8000) of the factions
// in LevelWinnerMask that take part, ", " between them, or "No winner"
// (German: "Sieger: ", "Kein Sieger" while the German texts are in force);
// empty before the first results page. Names that no longer fit are left out.
const char16_t* EndSequence_WinnerLine();
// What the results page's line beside Continue says this peer waits for, as
// the line shows it: in a network game the host's wait for its clients'
// Continue ("Waiting for the other players to continue."), a client's, its
// own pressed, for the host's (its name bound); empty while nothing is
// waited for (the line then names the winners alone). A wait that ends
// (everybody in, or the session gone: Continue is then usable again) takes
// its words away.
const char16_t* EndSequence_WaitLine();

// What the sequence runs that a test replaces: the UI frame and the
// screenshot. Defaults: UiFrame_Run, Screenshot_Save.
struct EndSequenceSlotTable {
    void (*UiFrameRun)();
    void (*ScreenshotSave)();
};
extern EndSequenceSlotTable EndSequenceSlots;

// Test hook: the once-per-run log lines may be written again.
void EndSequence_ResetMessages();
