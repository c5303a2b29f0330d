// The objective line and its live status, built from the level script.
#include <cstring>

#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "session/level_script.h"
#include "session/level_world.h"
#include "session/session_hooks.h"
#include "session/session_state.h"

namespace {

// Ids of the patterns given to MissionGoals_Format. A text's placeholders must match what its user
// passes: kPhraseAnd and kPhraseOr get two texts, kPhraseMore a text and then a number, the status
// ids up to two numbers.
enum PhraseId : uint32_t {
    kPhraseDestroyAllEnemies = 0x7F0101,
    kPhraseDestroyBuildings = 0x7F0102,
    kPhraseDestroyAsset = 0x7F0103,
    kPhraseEliminateEnemy = 0x7F0104,
    kPhraseEliminateAll = 0x7F0105,
    kPhraseCollectA = 0x7F0106,
    kPhraseCollectB = 0x7F0107,
    kPhraseRaiseIncome = 0x7F0108,
    kPhraseBuild = 0x7F0109,
    kPhraseTerritory = 0x7F010A,
    kPhraseHoldOut = 0x7F010B,
    kPhraseSmallStorage = 0x7F010C,
    kPhraseTogether = 0x7F010D,
    kPhraseSeveral = 0x7F010E,
    kPhraseBriefing = 0x7F010F,
    kPhraseAnd = 0x7F0110,
    kPhraseOr = 0x7F0111,
    kPhraseMore = 0x7F0112,
    kPhraseUnits = 0x7F0113,
    kStatusEnemyUnitsId = 0x7F0114,
    kStatusRemainingId = 0x7F0115,
    kStatusStockAId = 0x7F0116,
    kStatusStockBId = 0x7F0117,
    kStatusIncomeId = 0x7F0118,
    kStatusBuiltId = 0x7F0119,
    kStatusTerritoryId = 0x7F011A,
    kStatusTimerId = 0x7F011B,
    kPhraseDestroyEnemy = 0x7F011C,
    kPhraseStopIncome = 0x7F011D,
};

// Base ids to which an index is added: colour 3 gives the name text 0x2176, and model numbers are
// added to the second base in the same way.
constexpr uint32_t kFactionNameFirstId = 0x2173;
constexpr uint32_t kModelNameFirstId = 0x18004F;
// Bounds the leaves and also the entries in MissionGoals_Build, where each leaf adds at most one
// entry.
constexpr uint32_t kMaxLeaves = 32;

// A condition that is not an expression, with the Not tokens applied to it folded into one flag.
struct Leaf {
    uint8_t condition;
    bool negated;
};

// Shared by all levels of one recursive walk. `op` is the first And or Or token met (0 for none),
// `lastLeaf` is the leaf a Not applies to, and `expressible`, once cleared, is not set again: the
// line then falls back to a general phrase.
struct Walk {
    const LevelScript* script;
    Leaf leaves[kMaxLeaves];
    uint32_t count = 0;
    int32_t lastLeaf = -1;
    uint8_t op = 0;
    bool expressible = true;
};

// Flattens the condition tree into a list of leaves instead of evaluating it. Tokens 3, 5, 254,
// 252 give the leaves 3 and 5 with `op` And. `index` must be below 64; the trigger filter in
// MissionGoals_Build and the token test below see to that.
void collect(Walk& walk, uint32_t index, uint32_t depth) {
    const LevelScriptCondition& condition = walk.script->conditions[index];
    if ((condition.word & 0xFE) != kScriptExpression) {
        // A 33rd leaf is dropped and only marks the walk as not expressible.
        if (walk.count < kMaxLeaves) {
            walk.leaves[walk.count] = {static_cast<uint8_t>(index), false};
            walk.lastLeaf = static_cast<int32_t>(walk.count++);
        } else {
            walk.expressible = false;
        }
        return;
    }
    // The root has depth 0, so expressions are opened at depths 0 to 3. The limit also ends loops
    // through several conditions, such as 4 naming 7 and 7 naming 4.
    if (depth >= 4) {
        walk.expressible = false;
        return;
    }
    const uint8_t* tokens = reinterpret_cast<const uint8_t*>(&condition);
    // The tokens fill bytes 1 to 15 of the condition; byte 0 holds the kind. A list that uses all
    // 15 bytes needs no end token.
    for (uint32_t b = 1; b < 16; ++b) {
        uint8_t token = tokens[b];
        if (token == kScriptTokenEnd) break;
        if (token < 64) {
            // A condition that names itself is caught here at once, without using up the depth
            // limit.
            if (token == index) walk.expressible = false;
            else collect(walk, token, depth + 1);
        } else if (token == kScriptTokenNot) {
            // Toggling lets two Nots in a row cancel out. A Not before the first leaf has nothing
            // to apply to.
            if (walk.lastLeaf >= 0) walk.leaves[walk.lastLeaf].negated = !walk.leaves[walk.lastLeaf].negated;
            else walk.expressible = false;
        } else if (token == kScriptTokenAnd || token == kScriptTokenOr) {
            // The line can join its phrases with one word only, so a mix of And and Or, even
            // across nested expressions, cannot be phrased.
            if (walk.op == 0) walk.op = token;
            else if (walk.op != token) walk.expressible = false;
        } else {
            // Token values 64 to 251 name neither a condition nor an operator.
            walk.expressible = false;
        }
    }
}

// One phrase of the objective line.
struct Entry {
    // The text pattern; merging in MissionGoals_Build compares and may replace it.
    uint32_t phrase;
    int32_t faction;   // -1: no faction argument
    int32_t asset;     // -1: no asset argument
    uint32_t mask;     // kind-2 factions merged into this entry
    // kStatusNone leaves the status to a later entry.
    uint8_t statusKind;
    // Index of the leaf's condition, kept so that the timer status can look up its current value
    // in the level record.
    uint8_t statusCondition;
    uint32_t statusAsset;
    uint32_t statusTarget;
    uint8_t statusFaction;
};

}  // namespace

// `*length` is both input and output and must be below `capacity`. Text that does not fit is cut
// silently, and the result is terminated even for a null text.
void MissionGoals_AppendRichText(char16_t* out, uint32_t capacity, uint32_t* length, const char16_t* text) {
    if (capacity == 0) return;
    uint32_t n = *length;
    if (text != nullptr) {
        for (uint32_t i = 0; text[i] != 0;) {
            char16_t unit = text[i];
            if (RichText_IsCommand(unit)) {
                uint32_t code = RichText_Code(unit);
                // Adds a space unless the output already ends in one. Testing n == 0 first avoids
                // reading before the buffer. Plain spaces do not pass through here and are copied
                // as they are.
                if ((code == kRichTextSpace || code == kRichTextLineBreak) && n + 1 < capacity &&
                    (n == 0 || out[n - 1] != u' ')) {
                    out[n++] = u' ';
                }
                // Length of the command including its own unit: code 6 takes 9 units, 20 to 22
                // take 3, 24 to 26 take 5, the others 1. With a length too small, the command's
                // data would be copied as text.
                uint32_t units = code == 6 ? 9 : (code >= 20 && code <= 22) ? 3 : (code >= 24 && code <= 26) ? 5 : 1;
                // Data units may hold zeros; the walk stops only at a zero where a unit starts.
                i += units;
                continue;
            }
            // The last place is kept for the NUL.
            if (n + 1 < capacity) out[n++] = unit;
            ++i;
        }
    }
    out[n] = 0;
    *length = n;
}

void MissionGoals_AppendNumber(char16_t* out, uint32_t capacity, uint32_t* length, uint32_t value, uint32_t digits) {
    if (capacity == 0) return;
    char16_t text[12];
    uint32_t count = 0;
    do {
        // Digits come out lowest first, are padded with zeros and then copied backwards: 7 with
        // two digits is stored as '7', '0' and written as "07". The do loop makes 0 give one
        // digit, and a 32-bit value needs at most ten of the twelve places.
        text[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 12);
    while (count < digits && count < 12) text[count++] = u'0';
    uint32_t n = *length;
    while (count > 0 && n + 1 < capacity) out[n++] = text[--count];
    out[n] = 0;
    *length = n;
}

bool MissionGoals_TextOf(uint32_t id, char16_t* out, uint32_t capacity) {
    if (capacity == 0) return false;
    char16_t* text = nullptr;
    out[0] = 0;
    // A failed lookup leaves an empty string in `out`.
    if (!TextResource_Lookup(id, &text)) return false;
    // The text is flattened here first, because spaces made from commands must be trimmed too. It
    // is cut at 255 units.
    char16_t plain[256];
    uint32_t length = 0;
    MissionGoals_AppendRichText(plain, 256, &length, text);
    uint32_t start = 0;
    while (start < length && plain[start] == u' ') ++start;
    while (length > start && plain[length - 1] == u' ') --length;
    uint32_t n = 0;
    for (uint32_t i = start; i < length && n + 1 < capacity; ++i) out[n++] = plain[i];
    out[n] = 0;
    // A text of nothing but spaces also counts as empty, which lets MissionGoals_Build keep its
    // own line.
    return n != 0;
}

uint32_t MissionGoals_Format(char16_t* out, uint32_t capacity, uint32_t id, const MissionGoalArgument* arguments,
                             uint32_t count) {
    if (capacity == 0) return 0;
    char16_t pattern[256];
    uint32_t patternLength = 0;
    // Flattening the pattern first removes its rich text commands, so the scan below sees plain
    // units only. At most 255 units are kept.
    MissionGoals_AppendRichText(pattern, 256, &patternLength, TextResource_Get(id));
    uint32_t n = 0;
    uint32_t next = 0;
    out[0] = 0;
    for (uint32_t i = 0; i < patternLength;) {
        // A lone '%' at the end, or one before an unknown letter, falls through to the plain copy
        // and appears as written.
        if (pattern[i] == u'%' && i + 1 < patternLength) {
            char16_t c = pattern[i + 1];
            if (c == u'%') {
                if (n + 1 < capacity) out[n++] = u'%';
                out[n] = 0;
                i += 2;
                continue;
            }
            if (c == u's') {
                const char16_t* text = next < count ? arguments[next].text : nullptr;
                // Arguments are used up from left to right whatever their type, so a number after
                // a text must be in the second argument. The position also moves on when the
                // argument is missing.
                ++next;
                // The argument is read while `out` is being written, so it must not lie in the
                // same buffer.
                MissionGoals_AppendRichText(out, capacity, &n, text);
                i += 2;
                continue;
            }
            if (c == u'u') {
                MissionGoals_AppendNumber(out, capacity, &n, next < count ? arguments[next].number : 0, 1);
                ++next;
                i += 2;
                continue;
            }
            // The length test makes sure all four units exist before they are read. The number 5
            // becomes "05", as in the seconds of a timer.
            if (c == u'0' && i + 3 < patternLength && pattern[i + 2] == u'2' && pattern[i + 3] == u'u') {
                MissionGoals_AppendNumber(out, capacity, &n, next < count ? arguments[next].number : 0, 2);
                ++next;
                i += 4;
                continue;
            }
        }
        if (n + 1 < capacity) out[n++] = pattern[i];
        out[n] = 0;
        ++i;
    }
    out[n] = 0;
    return n;
}

uint32_t MissionGoals_CountUnits(uint32_t mask, uint32_t asset, bool anyAsset) {
    // Walks the object list on every call, so the number is always current.
    return LevelWorld_CountObjects(mask, asset, anyAsset);
}

// The name of faction f: its colour's name text, or its number.
static void factionName(uint32_t f, char16_t* out, uint32_t capacity) {
    char16_t* text = nullptr;
    uint32_t length = 0;
    out[0] = 0;
    // The text is chosen by the faction's colour, not its number; the number is written only when
    // the name is missing or empty.
    if (TextResource_Lookup(kFactionNameFirstId + LevelWorld_FactionColour(f), &text) && text[0] != 0) {
        MissionGoals_AppendRichText(out, capacity, &length, text);
    } else {
        MissionGoals_AppendNumber(out, capacity, &length, f, 1);
    }
}

// The name of army asset `id`: the name text of its root node's model, or "Units".
static void assetName(uint32_t id, char16_t* out, uint32_t capacity) {
    ArmyAssetRecord* design = ArmyAsset_Find(id);
    char16_t* text = nullptr;
    uint32_t length = 0;
    out[0] = 0;
    if (design != nullptr) {
        uint32_t node = AssetBytes_Get32(design, 12);
        if (node != 0) {
            // The node word is a 32-bit address, widened to a pointer. The word at byte 32 of the
            // node selects the model name.
            uint32_t model = AssetBytes_Get32(reinterpret_cast<void*>(static_cast<uintptr_t>(node)), 32);
            if (TextResource_Lookup(kModelNameFirstId + model, &text) && text[0] != 0) {
                MissionGoals_AppendRichText(out, capacity, &length, text);
                return;
            }
        }
    }
    // Reached when the asset is unknown, has no root node, or its model has no name text.
    MissionGoals_AppendRichText(out, capacity, &length, TextResource_Get(kPhraseUnits));
}

static uint32_t entryText(const Entry& entry, char16_t* out, uint32_t capacity) {
    char16_t name[64];
    MissionGoalArgument argument{name, 0};
    // A faction takes precedence over an asset. MissionGoals_Build sets the faction to -1 when it
    // merges entries, which leads to the call without arguments below.
    if (entry.faction >= 0) {
        factionName(static_cast<uint32_t>(entry.faction), name, 64);
        return MissionGoals_Format(out, capacity, entry.phrase, &argument, 1);
    }
    if (entry.asset >= 0) {
        assetName(static_cast<uint32_t>(entry.asset), name, 64);
        return MissionGoals_Format(out, capacity, entry.phrase, &argument, 1);
    }
    return MissionGoals_Format(out, capacity, entry.phrase, nullptr, 0);
}

// The phrase entry of one leaf; false when the kind has none or does not fit
// the goal's faction.
static bool leafEntry(const LevelScriptCondition& condition, const Leaf& leaf, uint32_t own, Entry* entry) {
    // Bit 0 is not part of the kind and is masked off.
    uint32_t kind = condition.word & 0xFE;
    uint32_t op1 = condition.operand1;
    *entry = Entry{0, -1, -1, 0, kStatusNone, leaf.condition, 0, 0, static_cast<uint8_t>(op1 & 7)};
    switch (kind) {
        case kScriptNoUnits:
            // Losing one's own units is no goal that can be phrased. Returning false makes the
            // caller fall back to a general phrase; the same holds for the similar tests below.
            if (op1 == own) return false;
            entry->phrase = kPhraseDestroyEnemy;
            entry->faction = static_cast<int32_t>(op1 & 7);
            // One bit per faction, so that several enemies can be merged into one entry: factions
            // 1 and 3 give 0x0A.
            entry->mask = 1u << (op1 & 7);
            entry->statusKind = kStatusEnemyUnits;
            return true;
        case kScriptNoBuildings:
            if (op1 == own) return false;
            entry->phrase = kPhraseDestroyBuildings;
            return true;
        case kScriptNoArmyOfAsset:
            if (op1 == own) return false;
            entry->phrase = kPhraseDestroyAsset;
            entry->asset = static_cast<int32_t>(condition.operand3);
            entry->statusKind = kStatusRemaining;
            entry->statusAsset = condition.operand3;
            return true;
        case kScriptAlliedOrOut: {
            // Picks the side that is not the goal's own faction: for own = 2 with operands 2 and 5
            // the answer is 5. If both are its own, there is no phrase.
            uint32_t other = op1 == own ? condition.operand2 : op1;
            if (other == own) return false;
            entry->phrase = kPhraseEliminateEnemy;
            entry->faction = static_cast<int32_t>(other & 7);
            return true;
        }
        case kScriptStockA:
            entry->phrase = kPhraseCollectA;
            entry->statusKind = kStatusStockA;
            entry->statusTarget = condition.operand2;
            return true;
        case kScriptStockB:
            entry->phrase = kPhraseCollectB;
            entry->statusKind = kStatusStockB;
            entry->statusTarget = condition.operand2;
            return true;
        case kScriptIncomeB:
            // The one kind whose phrase depends on the negated flag: a negated income condition
            // means holding an enemy's income down, so it needs a faction other than the own one.
            if (leaf.negated) {
                if (op1 == own) return false;
                entry->phrase = kPhraseStopIncome;
                entry->faction = static_cast<int32_t>(op1 & 7);
            } else {
                entry->phrase = kPhraseRaiseIncome;
            }
            entry->statusKind = kStatusIncomeB;
            entry->statusTarget = condition.operand2;
            return true;
        case kScriptArmiesBuilt:
            // Only armies built by the goal's own faction can be phrased.
            if (op1 != own) return false;
            entry->phrase = kPhraseBuild;
            entry->asset = static_cast<int32_t>(condition.operand3);
            entry->statusKind = kStatusBuilt;
            entry->statusAsset = condition.operand3;
            entry->statusTarget = condition.operand2;
            return true;
        case kScriptTerritory:
            entry->phrase = kPhraseTerritory;
            entry->statusKind = kStatusTerritory;
            entry->statusTarget = condition.operand2;
            return true;
        case kScriptCountdown:
            entry->phrase = kPhraseHoldOut;
            // There is no target here; MissionGoals_FormatStatus reads the remaining time through
            // `statusCondition`.
            entry->statusKind = kStatusTimer;
            return true;
        case kScriptSmallStorage:
            entry->phrase = kPhraseSmallStorage;
            return true;
        case kScriptClassTogether:
            entry->phrase = kPhraseTogether;
            return true;
        default:
            // kScriptNever and unknown kinds have no phrase.
            return false;
    }
}

// The order matters: the first winning trigger picks the root condition, its leaves become
// entries, merged entries decide status and line, and a level-specific text may replace the line
// at the end.
void MissionGoals_Build(MissionGoal* goal, const LevelScript* script, uint32_t faction) {
    std::memset(goal, 0, sizeof(MissionGoal));
    goal->faction = static_cast<uint8_t>(faction);
    goal->textId = -1;
    // The goal stays cleared with state 0 and text id -1, as it does when no trigger matches.
    if (faction > 7 || script == nullptr) return;
    int32_t root = -1;
    uint32_t further = 0;
    for (uint32_t t = 0; t < kLevelScriptTriggers; ++t) {
        const LevelEndTrigger& trigger = script->triggers[t];
        // Skipping conditions from 64 up also keeps collect within the condition array.
        if ((trigger.state & 1) == 0 || trigger.outcome != 1 || trigger.faction != faction || trigger.condition >= 64)
            continue;
        if (root < 0) {
            root = trigger.condition;
            goal->firstTrigger = static_cast<uint8_t>(t);
        } else if (trigger.condition != root) {
            // Counts triggers, not distinct conditions: triggers on conditions 4, 4, 9 and 9 give
            // 2.
            ++further;
        }
    }
    if (root < 0) return;
    goal->furtherGoals = static_cast<uint8_t>(further > 255 ? 255 : further);

    Walk walk;
    walk.script = script;
    collect(walk, static_cast<uint32_t>(root), 0);

    Entry entries[kMaxLeaves];
    uint32_t entryCount = 0;
    for (uint32_t i = 0; i < walk.count; ++i) {
        Entry entry;
        if (!leafEntry(script->conditions[walk.leaves[i].condition], walk.leaves[i], faction, &entry)) {
            // The leaf is skipped but the others are kept, so a goal with a general line can still
            // have a live status.
            walk.expressible = false;
            continue;
        }
        bool merged = false;
        for (uint32_t e = 0; e < entryCount && !merged; ++e) {
            Entry& other = entries[e];
            if (other.phrase != entry.phrase) continue;
            if (entry.phrase == kPhraseDestroyEnemy) {
                // Enemies to destroy share one entry, whatever their faction; the combined mask
                // later drives the unit count.
                other.mask |= entry.mask;
                merged = true;
            } else if (other.faction == entry.faction && other.asset == entry.asset) {
                // For other phrases only the same faction and asset merge, and the first leaf's
                // status fields are kept.
                merged = true;
            }
        }
        if (!merged) entries[entryCount++] = entry;
    }
    for (uint32_t e = 0; e < entryCount; ++e) {
        // The test is non-zero when more than one bit is set: 0x0A & 0x09 is 0x08, while 0x08 &
        // 0x07 is 0. A single enemy thus keeps its name in the line.
        if (entries[e].phrase == kPhraseDestroyEnemy && (entries[e].mask & (entries[e].mask - 1)) != 0) {
            entries[e].phrase = kPhraseDestroyAllEnemies;
            entries[e].faction = -1;
        }
    }
    // Only And means that all of them must go; with Or, one is enough, so those entries stay
    // separate.
    if (walk.op == kScriptTokenAnd) {
        uint32_t eliminate = 0;
        for (uint32_t e = 0; e < entryCount; ++e) eliminate += entries[e].phrase == kPhraseEliminateEnemy ? 1 : 0;
        if (eliminate >= 2) {
            uint32_t kept = 0;
            bool placed = false;
            for (uint32_t e = 0; e < entryCount; ++e) {
                if (entries[e].phrase != kPhraseEliminateEnemy) {
                    // Compacts in place. `kept` never passes `e`, so no entry is overwritten
                    // before it is read, and the merged phrase stands where the first one stood.
                    entries[kept++] = entries[e];
                } else if (!placed) {
                    entries[e].phrase = kPhraseEliminateAll;
                    entries[e].faction = -1;
                    entries[kept++] = entries[e];
                    placed = true;
                }
            }
            entryCount = kept;
        }
    }
    uint32_t mask = 0;
    for (uint32_t e = 0; e < entryCount; ++e) mask |= entries[e].mask;
    goal->factionMask = mask;
    // The goal has room for one status, so the first entry that has one supplies it.
    for (uint32_t e = 0; e < entryCount; ++e) {
        if (entries[e].statusKind == kStatusNone) continue;
        goal->statusKind = entries[e].statusKind;
        goal->statusFaction = entries[e].statusKind == kStatusBuilt ? static_cast<uint8_t>(faction)
                                                                    : entries[e].statusFaction;
        // Operand 1 is kept as a player number as well; the territory status uses it to choose
        // whose seen cells are counted.
        goal->statusPlayer = entries[e].statusFaction;
        goal->statusAsset = entries[e].statusAsset;
        goal->statusTarget = entries[e].statusTarget;
        goal->statusCondition = entries[e].statusCondition;
        break;
    }

    char16_t* line = goal->line;
    // At most two phrases fit the line. A single leaf that cannot be phrased gets the briefing
    // text, anything larger the text for several goals.
    if (!walk.expressible || entryCount > 2) {
        MissionGoals_Format(line, kMissionGoalLineUnits,
                            walk.count <= 1 && entryCount <= 1 ? kPhraseBriefing : kPhraseSeveral, nullptr, 0);
    } else if (entryCount == 1) {
        entryText(entries[0], line, kMissionGoalLineUnits);
    } else if (entryCount == 2 && walk.op != 0) {
        // The two halves need their own buffers because MissionGoals_Format writes `line` while it
        // reads them.
        char16_t first[kMissionGoalLineUnits];
        char16_t second[kMissionGoalLineUnits];
        entryText(entries[0], first, kMissionGoalLineUnits);
        entryText(entries[1], second, kMissionGoalLineUnits);
        MissionGoalArgument arguments[2] = {{first, 0}, {second, 0}};
        MissionGoals_Format(line, kMissionGoalLineUnits, walk.op == kScriptTokenAnd ? kPhraseAnd : kPhraseOr,
                            arguments, 2);
    } else {
        // Two entries without an operator, or an expression without any leaf, end here.
        MissionGoals_Format(line, kMissionGoalLineUnits, kPhraseSeveral, nullptr, 0);
    }

    // The hook is optional; when it is not set, the level counts as an ordinary one. Custom maps
    // skip the lookup and keep the built line.
    bool customMap = SessionHooks.CustomMap_HasMapsPrefix != nullptr &&
                     SessionHooks.CustomMap_HasMapsPrefix(CurrentLevelPath);
    int32_t textId = customMap ? -1 : LevelObjectiveText_IdForFile(CurrentLevelPath, faction);
    char16_t levelText[kMissionGoalLineUnits];
    if (textId >= 0 && MissionGoals_TextOf(static_cast<uint32_t>(textId), levelText, kMissionGoalLineUnits)) {
        goal->textId = textId;
        std::memcpy(line, levelText, sizeof(levelText));
        // Status and mask were set above and stay valid, so a goal with its own text still shows
        // live progress. The count of further goals is not added to such a text.
        goal->state = 1;
        return;
    }
    goal->state = 2;
    if (further > 0) {
        // The copy is needed because the line is both the input and the output of this step.
        char16_t built[kMissionGoalLineUnits];
        std::memcpy(built, line, sizeof(built));
        MissionGoalArgument arguments[2] = {{built, 0}, {nullptr, further}};
        MissionGoals_Format(line, kMissionGoalLineUnits, kPhraseMore, arguments, 2);
    }
}

// Reads the world afresh on each call, while targets and masks come from the goal as it was built.
// On false `out` is empty, except with capacity 0, where it is not touched.
bool MissionGoals_FormatStatus(const MissionGoal* goal, char16_t* out, uint32_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    uint32_t f = goal->statusFaction & 7;
    MissionGoalArgument arguments[2] = {{nullptr, 0}, {nullptr, 0}};
    uint32_t id = 0;
    switch (goal->statusKind) {
        case kStatusEnemyUnits:
            id = kStatusEnemyUnitsId;
            // With `anyAsset` true the asset argument is ignored; all units of the merged enemies
            // are counted.
            arguments[0].number = MissionGoals_CountUnits(goal->factionMask, 0, true);
            break;
        case kStatusRemaining:
            id = kStatusRemainingId;
            arguments[0].number = MissionGoals_CountUnits(1u << f, goal->statusAsset, false);
            break;
        case kStatusStockA:
            id = kStatusStockAId;
            // Stock and target are both divided by 16 and rounded down: a word of 800 shows as 50,
            // 799 as 49.
            arguments[0].number = static_cast<uint32_t>(LevelWorld_FactionWord(f, 0)) / 16;
            arguments[1].number = goal->statusTarget / 16;
            break;
        case kStatusStockB:
            id = kStatusStockBId;
            arguments[0].number = static_cast<uint32_t>(LevelWorld_FactionWord(f, 16)) / 16;
            arguments[1].number = goal->statusTarget / 16;
            break;
        case kStatusIncomeB:
            id = kStatusIncomeId;
            // The product is formed in 64 bits because a large word times 150 would overflow 32. A
            // word of 32 shows as 32 * 150 / 16 = 300, and the target is scaled alike.
            arguments[0].number =
                static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(LevelWorld_FactionWord(f, 24))) *
                                      150 / 16);
            arguments[1].number = static_cast<uint32_t>(static_cast<uint64_t>(goal->statusTarget) * 150 / 16);
            break;
        case kStatusBuilt:
            id = kStatusBuiltId;
            arguments[0].number = MissionGoals_CountUnits(1u << (goal->faction & 7), goal->statusAsset, false);
            arguments[1].number = goal->statusTarget;
            break;
        case kStatusTerritory: {
            id = kStatusTerritoryId;
            uint64_t cells = 0;
            uint64_t seen = LevelWorld_SeenCells(goal->statusPlayer & 7, &cells);
            // A whole percentage, rounded down: 1 of 3 cells gives 33. Without a field the cell
            // count is 0 and the division is skipped.
            arguments[0].number = cells == 0 ? 0 : static_cast<uint32_t>(seen * 100 / cells);
            arguments[1].number = goal->statusTarget;
            break;
        }
        case kStatusTimer: {
            id = kStatusTimerId;
            uint32_t left = 0;
            if (LevelRecord != nullptr && goal->statusCondition < 64) {
                // Taken from the level record at each call, not from the script given to
                // MissionGoals_Build. A value of 125 gives 2 and 5; without a record both numbers
                // are 0.
                left = LevelRecord->script.conditions[goal->statusCondition].operand2;
            }
            arguments[0].number = left / 60;
            arguments[1].number = left % 60;
            break;
        }
        default:
            return false;
    }
    // Both arguments are passed in every case; a pattern with one placeholder leaves the second
    // unused.
    MissionGoals_Format(out, capacity, id, arguments, 2);
    return true;
}
