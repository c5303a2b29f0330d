// The level script's check and evaluation.
#include "session/level_script.h"

#include <cstring>

#include "core/log.h"
#include "session/level_world.h"
#include "session/session_state.h"

// Checks a level's script and evaluates it: the 64 conditions are worked out first, each leaving
// its result in bit 0 of its word, and the armed end triggers then read those bits. The state
// lives in LevelRecord itself, so countdowns and fired triggers carry over from one evaluation to
// the next. A trigger that acts puts its faction out of play, then either lets the others play on
// or ends the level with a won flag, winner mask and end movie. Evaluation keeps its own range
// guards, since a restored record may not have passed the check.
const char16_t kLostEndMoviePath[17] = u"flm\\ende0001.flm";

// The outcome (nonzero: won) of faction w when the trigger of faction f ends
// the level with `outcome` for f: f's own, the same for a faction that f
// counts as an ally (relation level bit 2 or 3), the opposite for any other.
static uint32_t outcomeOf(uint32_t w, uint32_t f, uint32_t outcome) {
    if (w == f) return outcome;
    // If f lost (outcome 0), its allies get 0 as well and the others 0 ^ 1 = 1, so one faction's
    // defeat is a win for its opponents.
    return (LevelWorld_RelationLevel(f, w) & 0xC) != 0 ? outcome : outcome ^ 1u;
}

// The mask drops the result bit and the upper bytes, which hold tokens in an expression: word
// 0x051B has result 1, kind 0x1A = 26 and first token 5.
static uint32_t kindOf(const LevelScriptCondition& condition) { return condition.word & 0xFE; }

// Byte 0 is the kind, so tokens start at byte 1 and at most 15 fit. In an expression the three
// operand fields are token bytes, not numbers.
static const uint8_t* tokensOf(const LevelScriptCondition* condition) {
    return reinterpret_cast<const uint8_t*>(condition);
}

// Goes on after a bad entry so that later ones are logged too; a single one makes the result
// false. Kinds without a case pass: kScriptClassTogether has its operand limited during
// evaluation, and unknown kinds count as false there.
bool LevelScript_Validate(const LevelScript* script) {
    bool valid = true;
    for (uint32_t i = 0; i < kLevelScriptConditions; ++i) {
        const LevelScriptCondition& condition = script->conditions[i];
        uint32_t kind = kindOf(condition);
        switch (kind) {
            case kScriptNoUnits: case kScriptNoBuildings: case kScriptNoArmyOfAsset: case kScriptStockA:
            case kScriptStockB: case kScriptIncomeB: case kScriptArmiesBuilt: case kScriptTerritory:
            case kScriptCountdown: case kScriptSmallStorage:
                if (condition.operand1 > 7) {
                    Log_Write("level script: condition %d (kind %u): faction operand %u out of range, rejected",
                              static_cast<int>(i), kind, condition.operand1);
                    valid = false;
                }
                break;
            case kScriptAlliedOrOut:
                if (condition.operand1 > 7 || condition.operand2 > 7) {
                    Log_Write("level script: condition %d (kind %u): faction operand %u out of range, rejected",
                              static_cast<int>(i), kind,
                              condition.operand1 > 7 ? condition.operand1 : condition.operand2);
                    valid = false;
                }
                break;
            case kScriptExpression: {
                const uint8_t* tokens = tokensOf(&condition);
                bool ended = false;
                // Tokens 0..63 name conditions and 64..251 are refused. Whether operators have
                // enough values is not tested here but during evaluation. Bytes after the end
                // token are ignored.
                for (uint32_t b = 1; b < 16 && !ended; ++b) {
                    uint8_t token = tokens[b];
                    if (token == kScriptTokenEnd) {
                        ended = true;
                    } else if (token >= 64 && token <= 251) {
                        Log_Write("level script: condition %d: postfix operand %u out of range, rejected",
                                  static_cast<int>(i), static_cast<uint32_t>(token));
                        valid = false;
                    }
                }
                if (!ended) {
                    Log_Write("level script: condition %d: postfix expression without end token, rejected",
                              static_cast<int>(i));
                    valid = false;
                }
                break;
            }
            default:
                break;
        }
    }
    for (uint32_t t = 0; t < kLevelScriptTriggers; ++t) {
        const LevelEndTrigger& trigger = script->triggers[t];
        // An unused row may hold any bytes; a fired one is still checked.
        if (trigger.state == 0) continue;
        if (trigger.faction > 7 || trigger.condition > 63) {
            Log_Write("level script: end trigger %d: faction %u / condition %u out of range, rejected",
                      static_cast<int>(t), static_cast<uint32_t>(trigger.faction),
                      static_cast<uint32_t>(trigger.condition));
            valid = false;
        }
    }
    return valid;
}

// Postfix evaluation on a small stack. Tokens 3, 5, And, Not, End with condition 3 true and 5
// false: push 1, push 0, And leaves 0, Not makes it 1, so the result is true.
bool LevelScript_EvaluateExpression(const LevelScript* script, const LevelScriptCondition* condition) {
    const uint8_t* tokens = tokensOf(condition);
    bool stack[16];
    // Fifteen tokens push at most 15 values, so the 16 places cannot overflow.
    uint32_t depth = 0;
    for (uint32_t b = 1; b < 16; ++b) {
        uint8_t token = tokens[b];
        if (token == kScriptTokenEnd) break;
        if (token < 64) {
            // Conditions are evaluated in index order, so a lower index gives this evaluation's
            // result and a higher one still the previous evaluation's. The expression's own bit
            // has just been cleared and reads false.
            stack[depth++] = (script->conditions[token].word & 1) != 0;
        } else if (token == kScriptTokenNot) {
            if (depth < 1) return false;  // an operator short of values makes the expression false
            stack[depth - 1] = !stack[depth - 1];
        } else if (token == kScriptTokenAnd || token == kScriptTokenOr) {
            if (depth < 2) return false;
            bool right = stack[--depth];
            bool left = stack[depth - 1];
            stack[depth - 1] = token == kScriptTokenAnd ? (left && right) : (left || right);
        } else {
            return false;  // the validator refuses these; a restored record may not have passed it
        }
    }
    // Surplus values are no error: the top one decides. An expression without values is false.
    return depth > 0 && stack[depth - 1];
}

// One faction out of play is enough. Otherwise only the relation from a to b is asked, and only
// bit 3 counts, whereas outcomeOf also accepts bit 2.
static bool alliedOrOut(uint32_t a, uint32_t b) {
    const uint8_t* states = LevelWorld_PlayStates();
    if (states[a] != kFactionPlaying || states[b] != kFactionPlaying) return true;
    return (LevelWorld_RelationLevel(a, b) & 8) != 0;
}

// Not a pure test: a countdown changes the record, so a second call for the same condition in one
// evaluation would make its time run twice as fast.
static bool evaluateKind(LevelScript* script, LevelScriptCondition& condition) {
    uint32_t f = condition.operand1 & 7;  // the validator keeps faction operands within 0..7
    switch (kindOf(condition)) {
        case kScriptNoUnits:
            return LevelWorld_CountObjects(1u << f, 0, true) == 0;
        case kScriptNoBuildings:
            return !LevelWorld_FactionHasBuilding(f);
        case kScriptNoArmyOfAsset:
            return LevelWorld_CountObjects(1u << f, condition.operand3, false) == 0;
        case kScriptAlliedOrOut:
            return alliedOrOut(f, condition.operand2 & 7);
        case kScriptStockA:
            return static_cast<int32_t>(condition.operand2) <= LevelWorld_FactionWord(f, 0);
        case kScriptStockB:
            return static_cast<int32_t>(condition.operand2) <= LevelWorld_FactionWord(f, 16);
        case kScriptIncomeB:
            return static_cast<int32_t>(condition.operand2) <= LevelWorld_FactionWord(f, 24);
        case kScriptArmiesBuilt:
            // An amount of 0 never holds; without this test any count would reach it.
            return condition.operand2 != 0 && LevelWorld_CountObjects(1u << f, condition.operand3, false) >=
                                                  condition.operand2;
        case kScriptTerritory: {
            uint64_t cells = 0;
            uint64_t seen = LevelWorld_SeenCells(f, &cells);
            // Multiplied before dividing and rounded down: 199 of 400 cells give 49, which misses
            // a demand of 50. The test for 0 cells prevents a division by zero.
            return cells != 0 && seen * 100 / cells >= condition.operand2;
        }
        case kScriptCountdown: {
            // The time left is stored back in operand2. With a step of 10, 30 becomes 20, then 10,
            // and the third evaluation gives 0 and true. Signed 64-bit arithmetic lets 5 - 10 be
            // -5 instead of wrapping to a huge rest.
            int64_t left = static_cast<int64_t>(condition.operand2) - static_cast<int64_t>(LevelWorld_TickStep());
            if (left < 1) {
                condition.operand2 = 0;
                return true;
            }
            condition.operand2 = static_cast<uint32_t>(left);
            return false;
        }
        case kScriptSmallStorage:
            return LevelWorld_FactionWord(f, 4) <= 4000;
        case kScriptClassTogether:
            // No object has a class above 23, so such a class is never found.
            if (condition.operand1 > 23) return true;
            // Uses the whole operand1, not f, because it is a class here and not a faction.
            return LevelWorld_ClassSettlesAsBuilding(condition.operand1) ||
                   !LevelWorld_AnyObjectOfClass(condition.operand1);
        case kScriptExpression:
            return LevelScript_EvaluateExpression(script, &condition);
        default:
            return false;
    }
}

// Two playing factions i < j exist of which j is not allied towards i.
static bool unalliedPairPlays() {
    const uint8_t* states = LevelWorld_PlayStates();
    // Faction 0 takes part here if it is playing, while the faction loops of LevelScript_Evaluate
    // begin at 1.
    for (uint32_t i = 0; i < 8; ++i) {
        if (states[i] != kFactionPlaying) continue;
        for (uint32_t j = i + 1; j < 8; ++j) {
            if (states[j] == kFactionPlaying && (LevelWorld_RelationLevel(i, j) & 8) == 0) return true;
        }
    }
    return false;
}

// The order is fixed: earlier eliminations settle, all conditions are evaluated, then the triggers
// run in row order until one acts and ends the call. Without a level record nothing happens.
void LevelScript_Evaluate() {
    LevelImage* level = LevelRecord;
    if (level == nullptr) return;
    LevelScript* script = &level->script;
    uint8_t* states = LevelWorld_PlayStates();
    // kFactionEliminatedNow thus lasts until the next evaluation, which lets the end of the level
    // tell a faction just put out from one gone earlier.
    for (uint32_t f = 1; f < 8; ++f) {
        if (states[f] == kFactionEliminatedNow) states[f] = kFactionEliminated;
    }
    for (uint32_t i = 0; i < kLevelScriptConditions; ++i) {
        LevelScriptCondition& condition = script->conditions[i];
        condition.word &= ~1u;
        if (evaluateKind(script, condition)) condition.word |= 1;
    }
    uint32_t local = LevelWorld_LocalFaction() & 7;
    for (uint32_t t = 0; t < kLevelScriptTriggers; ++t) {
        LevelEndTrigger& trigger = script->triggers[t];
        if (trigger.state != 1 || trigger.condition > 63 || trigger.faction > 7) continue;
        if ((script->conditions[trigger.condition].word & 1) == 0) continue;
        // Marked as fired before the faction's state is looked at, so a trigger for a faction
        // already out is spent without effect and the next row gets its turn.
        trigger.state = 3;
        uint32_t f = trigger.faction;
        if (states[f] != kFactionPlaying) continue;
        states[f] = kFactionEliminatedNow;
        // Without endsGame the level goes on while two playing factions are not allied; the return
        // then leaves the remaining triggers armed for the next evaluation. If no such pair is
        // left, control falls through and the level ends after all.
        if (trigger.endsGame != 1) {
            LevelWorld_RetireFaction(f);
            if (f == local) GameFlagWord |= 0x108;
            if (unalliedPairPlays()) {
                if (f == local) LevelWorld_MarkLocalEliminated();
                return;
            }
        }
        if (f == local) {
            LevelWonFlag = trigger.outcome;
        } else {
            // A local faction that went out in an earlier evaluation has lost, whatever the
            // trigger's outcome.
            LevelWonFlag = 0;
            if (states[local] == kFactionPlaying || states[local] == kFactionEliminatedNow) {
                LevelWonFlag = outcomeOf(local, f, trigger.outcome);
            }
        }
        // Every faction still in the game (or out in this evaluation) wins
        // or loses by the same rule; the results page names the winners.
        LevelWinnerMask = 0;
        // Example: 1, 2 and 3 are in the game, 3 loses and counts only 2 as an ally. Then 2 and 3
        // get 0, 1 gets 1, and the mask is 1 << 1 = 2.
        for (uint32_t w = 1; w < 8; ++w) {
            const bool inGame = states[w] == kFactionPlaying || states[w] == kFactionEliminatedNow;
            if (inGame && outcomeOf(w, f, trigger.outcome) != 0) LevelWinnerMask |= 1u << w;
        }
        LevelEndSelection = trigger.selection;
        // A win plays the movie whose number Level_CheckHeader chose for this level; a loss has
        // the same movie for every level.
        EndMoviePath = LevelWonFlag != 0 ? LevelEndMoviePath : kLostEndMoviePath;
        GameFlagWord |= kGameFlagLevelEnded;
        return;
    }
}
