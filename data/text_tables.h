// The texts built into the program, in English and German, behind the ids
// from 0x7F0000: settings labels (with the slot texts among them), the key
// binding editor's texts, language names, the texts of the additions the
// original mode switches off, objective phrases and one objective line for
// each campaign level. Which column is in force is decided by the text
// resources; these functions only pick the row.
//
// The texts are writable arrays, as every text the lookups hand out is:
// callers bind and write texts in place.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSettingsLabelFirstId = 0x7F0000;
inline constexpr uint32_t kSettingsLabelRows = 50;
inline constexpr uint32_t kSettingsLabelEnglishRows = 48;
inline constexpr uint32_t kKeyBindingLabelFirstId = 0x7F0032;
inline constexpr uint32_t kKeyBindingLabelRows = 65;
inline constexpr uint32_t kLanguageNameFirstId = 0x7F0073;
inline constexpr uint32_t kLanguageNameRows = 5;
inline constexpr uint32_t kOptionTextFirstId = 0x7F0078;
inline constexpr uint32_t kOptionTextLastId = 0x7F0088;
inline constexpr uint32_t kOptionTextShowObjectiveId = 0x7F013F;
inline constexpr uint32_t kObjectivePhraseFirstId = 0x7F0100;
inline constexpr uint32_t kObjectivePhraseRows = 30;
inline constexpr uint32_t kLevelObjectiveFirstId = 0x7F0200;
inline constexpr uint32_t kLevelObjectiveRows = 36;

// The captions of the settings' controls, the same on the frontend's options
// pages and in the in-game options window, so that a setting is named alike
// on both sides: texts of the menu page (0x2100 + string).
enum SettingsCaptionId : uint32_t {
    kSettingsCaptionHideSidePanel = 0x2115,
    kSettingsCaptionRotateWithZoom = 0x2116,
    kSettingsCaptionRotateWithTilt = 0x2117,
    kSettingsCaptionRightDragTurnsView = 0x2118,
    kSettingsCaptionScrollStep = 0x2119,
    kSettingsCaptionMusic = 0x2120,
    kSettingsCaptionSoundEffects = 0x2121,
    kSettingsCaptionReverseStereo = 0x2122,
    kSettingsCaptionEffectsVolume = 0x2123,
    kSettingsCaptionMovieVolume = 0x2124,
    kSettingsCaptionMusicVolume = 0x2125,
    kSettingsCaptionMovieAlternateVolume = 0x2126,
    kSettingsCaptionShadingSizeOption = 0x2133,  // {0} half size, {1} depth value
    kSettingsCaptionTextureLow = 0x2136,
    kSettingsCaptionTextureMedium = 0x2137,
    kSettingsCaptionTextureHigh = 0x2138,
    kSettingsCaptionGraphics = 0x2139,
    kSettingsCaptionSound = 0x213A,
    kSettingsCaptionNoAutoZoom = 0x213C,
    kSettingsCaptionNoAutoRotation = 0x213D,
    kSettingsCaptionShading = 0x213E,
    kSettingsCaptionModelDetail = 0x213F,
    kSettingsCaptionTextureQuality = 0x2140,
};

// The captions of the in-game windows' other controls: the options window
// and its graphics page, the save, quit, chat and objectives windows, the
// save page's question before a save is replaced, and the side panel's
// options and objectives buttons with their tooltips; then the network
// game page's own lines, which the game's texts lack.
enum InGameCaptionId : uint32_t {
    kCaptionSaveGame = 0x7F0500,
    kCaptionQuitGame,
    kCaptionClose,
    kCaptionBack,
    kCaptionShadingSize,
    kCaptionSave,
    kCaptionSaveOver,
    kCaptionDelete,
    kCaptionEndLevel,
    kCaptionGiveUp,
    kCaptionLeaveNetwork,
    kCaptionMessage,
    kCaptionSend,
    kCaptionSendAndClose,
    kCaptionObjectives,
    kCaptionKeys,
    kCaptionNotes,
    kCaptionReplace,
    kCaptionCancel,
    kCaptionReplaceQuestion,  // {0} the save's name
    kCaptionSidePanelOptions,
    kCaptionSidePanelObjectives,
    // The side panel's tooltips: its two buttons, the build lists' and the
    // ready list's buttons, the diplomacy rows, the control groups, and the
    // terrain editor's tools (in tool order), sub-tools and modes.
    kCaptionTipOptions,
    kCaptionTipObjectives,
    kCaptionTipConstruction,  // {0} the entry's design name
    kCaptionTipProduction,    // {0} the entry's design name
    kCaptionTipReady,         // {0} the entry's design name
    kCaptionTipDiplomacy,
    kCaptionTipControlGroup,
    kCaptionTipHeights,
    kCaptionTipMaterials,
    kCaptionTipCells,
    kCaptionTipResources,
    kCaptionTipUnits,
    kCaptionTipScenery,
    kCaptionTipFlatten,
    kCaptionTipShift,
    kCaptionTipSmoothCell,
    kCaptionTipMarkCells,
    kCaptionTipPaint,
    kCaptionTipFloodFill,
    kCaptionTipBoundaryFill,
    kCaptionTipCellHeight,
    kCaptionTipMarker1,
    kCaptionTipMarker2,
    kCaptionTipSmoothGrid,
    kCaptionTipSmoothGridOther,
    kCaptionTipPlace,
    kCaptionTipRemove,
    kCaptionTipMoveTurn,
    kCaptionTipResource1,
    kCaptionTipResource2,
    kCaptionTipMaterial,
    // The network game page: the line of a session that has no room for
    // the player who tried to join ({0} the session as its list row names
    // it), and the word of a generated player name (the player's number
    // follows it).
    kCaptionSessionFull,
    kCaptionPlayerWord,
    // The selection info's upgrade button (the frame around the army's icon).
    kCaptionTipUpgrades,
    // The results page's note under the lost and destroyed counts: one line
    // per faction that lost anything to no enemy, its name followed by this
    // text ({0} the units, {1} the buildings); then what was lost so before
    // the game was loaded, when that is anything (whose is not known); the
    // last line says how such losses come about.
    kCaptionResultsLostToNoEnemy,
    kCaptionResultsLostToNoEnemyWhy,
    kCaptionResultsLostBeforeLoad,
    // The network's lines the game's texts lack, rich texts whose
    // placeholder 0 takes the host's name: the connection to the host lost
    // where nothing goes on (the lobby, the session's pages, a game that
    // ends), and the host ended the session.
    kCaptionHostConnectionLost,
    kCaptionHostEndedSession,
    // The upgrade window's description when its unit has no upgrade left
    // to start; a time in seconds of the game's clock with its unit,
    // placeholder 0 the number.
    kCaptionUpgradesNoneLeft,
    kCaptionSeconds,
    // More of the network's lines the game's texts lack, their placeholder 0
    // a player's name: a player the host dropped because it no longer
    // answered, and one the host removed from its lobby (the kick); then
    // the line of an address where no network game answers (placeholder 0
    // the address).
    kCaptionPlayerDropped,
    kCaptionPlayerRemoved,
    kCaptionNoGameAnswers,
    // The network game's setup: the line that says what its Create needs,
    // shown while Create cannot be used.
    kCaptionCreateNeedsName,
    // The upgrade window while its unit researches: the research's row
    // (placeholder 0 the upgrade's name, 1 the share done in percent) and
    // the caption of the start button, which waits for it.
    kCaptionUpgradeResearching,
    kCaptionUpgradeStartResearching,
    kCaptionEnd
};
inline constexpr uint32_t kInGameCaptionFirstId = kCaptionSaveGame;
inline constexpr uint32_t kInGameCaptionRows = kCaptionEnd - kCaptionSaveGame;

// The slot texts, filled at run time (the same buffer in both languages).
inline constexpr uint32_t kSlotWidenedId = 0x7F0017;       // 96 units
inline constexpr uint32_t kSlotFormattedId = 0x7F0026;     // 128 units
inline constexpr uint32_t kSlotFormattedLongId = 0x7F0027; // 160 units
inline constexpr uint32_t kSlotIndexedFirstId = 0x7F0028;  // six of 64 units
inline constexpr uint32_t kSlotSingleId = 0x7F0030;        // 64 units
extern char16_t TextSlotWidened[96];
extern char16_t TextSlotFormatted[128];
extern char16_t TextSlotFormattedLong[160];
extern char16_t TextSlotIndexed[6][64];
extern char16_t TextSlotSingle[64];

// Settings label `row` (0 to 49): the German row, or the English row and,
// where the English column has none, the German one. Null above row 49.
char16_t* SettingsLabel_Get(uint32_t row, bool german);
// Key-binding label `row` (0 to 64); null above.
char16_t* KeyBindingLabel_Get(uint32_t row, bool english);
// Language name `row` (0 to 4), the same in both languages; null above.
char16_t* LanguageName_Get(uint32_t row);
// The option text of `id` (0x7F0078 to 0x7F0088 and 0x7F013F); null for
// an id without one (0x7F0081 to 0x7F0084 and every other id).
char16_t* OptionText_Get(uint32_t id, bool german);
// Objective phrase `row` (0 to 29); null above.
char16_t* ObjectivePhrase_Get(uint32_t row, bool german);
// The objective line of level row `row` (0 to 35); null above.
char16_t* LevelObjectiveText_Get(uint32_t row, bool german);
// In-game caption `row` (0 to kInGameCaptionRows - 1); null above.
char16_t* InGameCaption_Get(uint32_t row, bool german);
// The level file name (without extension) and campaign mask of a row.
const char16_t* LevelObjectiveText_LevelName(uint32_t row);
uint32_t LevelObjectiveText_Mask(uint32_t row);
// 0x7F0200 + the first row whose mask has `bit` and whose level name equals
// the file name of `path` up to its first "." (the path's units lowered in
// A to Z and the Latin-1 capitals); -1 for none, a null path or a bit above 31.
int32_t LevelObjectiveText_IdForFile(const char16_t* path, uint32_t bit);
// The title id of one of the four special campaign names, compared without
// case; -1 for any other name.
int32_t SpecialLevelTitle_Find(const char16_t* name);
