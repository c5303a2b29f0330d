// The state of the running game session that the level script, the tick
// and the session runner share.
#pragma once

#include <cstdint>

// Bits of GameFlagWord used by the session.
enum GameFlagBits : uint32_t {
    kGameFlagNoInput = 0x1,
    kGameFlagTerrainEditor = 0x4,
    kGameFlagMapRevealed = 0x8,
    kGameFlagWaitingAtStart = 0x10,
    kGameFlagLevelEnded = 0x800,
    kGameFlagLeaveRequested = 0x10000,
    kGameFlagLeft = 0x20000,
    kGameFlagFastProduction = 0x100000,
};

// The game flag word (bits above; other subsystems own further bits).
extern uint32_t GameFlagWord;
// The path of the running game's level file; emptied when a game ends.
extern char16_t CurrentLevelPath[256];
// Title of the running game (at most 31 units).
extern char16_t SessionTitle[32];
// The in-game root record of the running session (null outside one).
extern uint8_t* InGamePageRoot;
// Its size (that of the in-game page template it is copied from) and the
// offsets the session reaches in it; the in-game page's other offsets are in
// ingame/ingame_page.h.
inline constexpr uint32_t kInGameTemplateBytes = 50148;
inline constexpr uint32_t kInGameGameView = 2608;  // the game view node, which holds the world
inline constexpr uint32_t kInGameLocalGameWord = 9440;  // bit 3: a local game (the keys' cheat toggles it)

// The in-game page's handler record as the page toolkit reads it: five 32-bit
// code addresses (0: none). The session fills the tick and the key fallback
// when it builds the root; the page keeps the record's address.
struct InGamePageHandlerRecord {
    uint32_t closeQuery;
    uint32_t pageTick;
    uint32_t pressOutside;
    uint32_t keyFallback;
    uint32_t moveOutside;
};
static_assert(sizeof(InGamePageHandlerRecord) == 20);
extern InGamePageHandlerRecord InGamePageHandlers;

// The texture quality of the running session: the `texture_quality` setting
// (0 high, 1 medium, 2 low) as the session start stored it; the renderer's
// shadow margins read it.
extern uint32_t TextureQualityWord;
// The in-game root's side-panel page stack and the two stacks beside it, and
// the game view's right margin word.
inline constexpr uint32_t kInGamePanelStack = 16556;
// The root's top page stack: page 0 the notice box the loading screen shows,
// page 2 the game's panels once the start wait is over.
inline constexpr uint32_t kInGameTopStack = 380;
inline constexpr uint32_t kRootPanelToolStacks[2] = {17712, 17988};
inline constexpr uint32_t kRootViewRightMargin = 2564;
// The page stack of the windows over the game view (pages 3 to 8 are the
// options, quit, save and objectives windows), and the two words of the
// movie the in-game page shows (its current frame and a frame word; both 0
// while none plays).
inline constexpr uint32_t kInGameWindowStack = 3024;
inline constexpr uint32_t kRootMovieFrameWords[2] = {556, 560};
// The root's notice box (page 0 of the top stack, a picture: the loading
// node) and its picture word, which holds the loading picture while the level loads.
inline constexpr uint32_t kInGameNoticeBox = 2176;
inline constexpr uint32_t kRootLoadingPicture = 2260;

// Successor selection (0..7) of a won level, -1 when none.
extern int32_t LevelEndSelection;
// Nonzero when the level was won.
extern uint32_t LevelWonFlag;
// The factions (bits 1..7) that won the level, set by the level script when
// it ends the level; 0 before the end and when no faction won.
extern uint32_t LevelWinnerMask;
// The end movie chosen when the level ends; null: none.
extern const char16_t* EndMoviePath;
// The lost-level end movie.
extern const char16_t kLostEndMoviePath[17];
