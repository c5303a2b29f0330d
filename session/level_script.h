// The level script: 64 conditions and 16 end triggers in the level record.
// It is checked when a level loads, evaluated every 20 ticks, and turned into
// the objective line and its live status for the objectives display.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/level_image.h"

// Condition kinds (word & 0xFE).
enum LevelScriptKind : uint32_t {
    kScriptNever = 0,
    kScriptNoUnits = 2,
    kScriptNoBuildings = 4,
    kScriptNoArmyOfAsset = 6,
    kScriptAlliedOrOut = 8,
    kScriptStockA = 10,
    kScriptStockB = 12,
    kScriptIncomeB = 14,
    kScriptArmiesBuilt = 16,
    kScriptTerritory = 18,
    kScriptCountdown = 20,
    kScriptSmallStorage = 22,
    kScriptClassTogether = 24,
    kScriptExpression = 26,
};

// Postfix tokens of kind 26.
inline constexpr uint8_t kScriptTokenEnd = 252;
inline constexpr uint8_t kScriptTokenNot = 253;
inline constexpr uint8_t kScriptTokenAnd = 254;
inline constexpr uint8_t kScriptTokenOr = 255;

// Faction play states (faction table trailer bytes 4..11).
inline constexpr uint8_t kFactionPlaying = 1;
inline constexpr uint8_t kFactionEliminatedNow = 2;
inline constexpr uint8_t kFactionEliminated = 3;

// True when every operand the validator checks is in range; logs each fault.
bool LevelScript_Validate(const LevelScript* script);
// One evaluation of the running level's script (every 20 ticks).
void LevelScript_Evaluate();
// The token stack evaluation of one kind-26 condition over `script`'s
// current results (exposed for tests).
bool LevelScript_EvaluateExpression(const LevelScript* script, const LevelScriptCondition* condition);

// Status kinds of a mission goal.
enum MissionStatusKind : uint8_t {
    kStatusNone = 0,
    kStatusEnemyUnits = 1,
    kStatusRemaining = 2,
    kStatusStockA = 3,
    kStatusStockB = 4,
    kStatusIncomeB = 5,
    kStatusBuilt = 6,
    kStatusTerritory = 7,
    kStatusTimer = 8,
};

inline constexpr uint32_t kMissionGoalLineUnits = 96;

// The objective record the objectives display keeps per faction (240 bytes).
struct MissionGoal {
    uint8_t state;            // 0 none, 1 a level-specific text, 2 built from the script
    uint8_t faction;
    uint8_t firstTrigger;     // the first winning trigger
    uint8_t furtherGoals;     // further winning triggers with other conditions
    int32_t textId;           // the level-specific text id, or -1
    uint8_t reserved8[12];
    char16_t line[kMissionGoalLineUnits];  // +20: the objective line
    uint8_t statusKind;       // +212
    uint8_t statusFaction;
    uint8_t statusPlayer;
    uint8_t statusCondition;
    uint32_t statusAsset;     // +216
    uint32_t statusTarget;    // +220
    uint32_t factionMask;     // +224: factions of the kind-2 leaves
    uint8_t reserved228[12];
};
static_assert(sizeof(MissionGoal) == 240);
static_assert(offsetof(MissionGoal, line) == 20);
static_assert(offsetof(MissionGoal, statusKind) == 212);
static_assert(offsetof(MissionGoal, factionMask) == 224);

// Fills `goal` for `faction` from `script` (null: no script).
void MissionGoals_Build(MissionGoal* goal, const LevelScript* script, uint32_t faction);
// Writes the goal's live status; true when a text was written.
bool MissionGoals_FormatStatus(const MissionGoal* goal, char16_t* out, uint32_t capacity);

// One argument of MissionGoals_Format: a rich text for "%s" or a number for
// "%u" and "%02u".
struct MissionGoalArgument {
    const char16_t* text;
    uint32_t number;
};
// Copies the text of `id` into out (capacity in units, NUL included),
// replacing "%s", "%u", "%02u" and "%%"; a missing argument gives an empty
// text or 0. Returns the units written before the NUL.
uint32_t MissionGoals_Format(char16_t* out, uint32_t capacity, uint32_t id, const MissionGoalArgument* arguments,
                             uint32_t count);
// Appends the plain units of a rich text at out[*length] (command units
// skipped by their length, line breaks as one space).
void MissionGoals_AppendRichText(char16_t* out, uint32_t capacity, uint32_t* length, const char16_t* text);
// Appends an unsigned decimal of at least `digits` digits (at most 12).
void MissionGoals_AppendNumber(char16_t* out, uint32_t capacity, uint32_t* length, uint32_t value, uint32_t digits);
// The plain text of `id` with leading and trailing spaces removed; false when empty.
bool MissionGoals_TextOf(uint32_t id, char16_t* out, uint32_t capacity);
// Class-0 objects whose army belongs to a faction of `mask` and, unless
// `anyAsset`, has army asset `asset`.
uint32_t MissionGoals_CountUnits(uint32_t mask, uint32_t asset, bool anyAsset);
