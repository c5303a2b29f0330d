// The level script: its check, the kinds, the postfix expressions, the
// countdown and the end triggers.
#include "tests/session/session_support.h"

using namespace session_test;

namespace {

// Gives each test an empty script in a zeroed level record, and a world in which factions 1 to 3
// play, none of them allied, and faction 1 is the local one. Tests fill in conditions and
// triggers, run LevelScript_Evaluate and read the result bits and the global game state.
class LevelScriptTest : public SessionTest {
protected:
    // The base set-up runs first because the allocations below already go through the arena. The
    // world is reached through InGamePageRoot, so that pointer must be set before viewFaction is
    // written.
    void SetUp() override {
        SessionTest::SetUp();
        void* block = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(sizeof(LevelImage), &block), 0u);
        std::memset(block, 0, sizeof(LevelImage));
        LevelRecord = static_cast<LevelImage*>(block);
        // An in-game root holds the world: local faction 1.
        ASSERT_EQ(ArenaHooks.Alloc(kInGameTemplateBytes, &block), 0u);
        std::memset(block, 0, kInGameTemplateBytes);
        InGamePageRoot = static_cast<uint8_t*>(block);
        Session_World()->viewFaction = 1;
        for (int f = 0; f < 8; ++f) Factions.records[f].relations = 0x1111111F;
        Factions.playState[1] = Factions.playState[2] = Factions.playState[3] = kFactionPlaying;
    }
    void TearDown() override {
        ArenaHooks.Free(InGamePageRoot);
        InGamePageRoot = nullptr;
        SessionTest::TearDown();
    }
    LevelScript& Script() { return LevelRecord->script; }
    void SetCondition(uint32_t i, const LevelScriptConditionSpec& spec) {
        Script().conditions[i] = {spec.word, spec.operand1, spec.operand2, spec.operand3};
    }
    // Bit 0 of the word is the result and the rest is the kind, which is why kinds are even: word
    // 3 is kind 2 with its result set.
    bool Result(uint32_t i) { return (Script().conditions[i].word & 1) != 0; }
    // Writes state 1, which means armed; a trigger that has fired is in state 3. The arguments are
    // not in the order of the stored fields, where outcome and endsGame come before the faction.
    void Arm(uint32_t t, uint8_t faction, uint8_t outcome, uint8_t condition, uint8_t endsGame = 0,
             uint8_t selection = 0) {
        Script().triggers[t] = {1, outcome, endsGame, 0, faction, selection, condition, 0};
    }
    // Puts 8 into the four bits each faction keeps for the other, in both directions. Ally(1, 2)
    // turns record 1 from 0x1111111F into 0x1111181F and record 2 into 0x1111118F.
    static void Ally(uint32_t a, uint32_t b) {
        Factions.records[a].relations = (Factions.records[a].relations & ~(15u << (4 * b))) | (8u << (4 * b));
        Factions.records[b].relations = (Factions.records[b].relations & ~(15u << (4 * a))) | (8u << (4 * a));
    }
};

TEST_F(LevelScriptTest, ValidatorLogsEveryFaultWithItsLine) {
    struct Case {
        const char* name;
        LevelScriptConditionSpec condition;
        LevelEndTriggerSpec trigger;
        std::string line;  // empty: accepted
    };
    // Which operands count as factions depends on the kind: kind 8 has two, kind 24 has none. In
    // an expression 0 to 63 name conditions and 252 to 255 are the end and the operators, so 64
    // and 251 mark the two ends of the refused range. A trigger is checked in states 1 and 3, but
    // not in state 0.
    const Case cases[] = {
        {"faction 7 passes", {2, 7}, {}, ""},
        {"faction 8", {2, 8}, {}, "level script: condition 0 (kind 2): faction operand 8 out of range, rejected"},
        {"kind 22 faction 9", {22, 9}, {}, "level script: condition 0 (kind 22): faction operand 9 out of range, rejected"},
        {"kind 8 second operand", {8, 1, 12}, {}, "level script: condition 0 (kind 8): faction operand 12 out of range, rejected"},
        {"kind 24 class is not checked", {24, 200}, {}, ""},
        {"result bit kept", {3, 8}, {}, "level script: condition 0 (kind 2): faction operand 8 out of range, rejected"},
        {"postfix 64", LevelScript_Expression({1, 64, 252}), {}, "level script: condition 0: postfix operand 64 out of range, rejected"},
        {"postfix 251", LevelScript_Expression({251, 252}), {}, "level script: condition 0: postfix operand 251 out of range, rejected"},
        {"postfix without end", LevelScript_Expression({1, 2, 254, 1, 254, 1, 254, 1, 254, 1, 254, 1, 254, 1, 254}), {},
         "level script: condition 0: postfix expression without end token, rejected"},
        {"postfix operators pass", LevelScript_Expression({1, 253, 2, 255, 3, 254, 252}), {}, ""},
        {"trigger faction 8", {}, {1, 0, 0, 8, 0, 5}, "level script: end trigger 0: faction 8 / condition 5 out of range, rejected"},
        {"trigger condition 64", {}, {3, 0, 0, 2, 0, 64}, "level script: end trigger 0: faction 2 / condition 64 out of range, rejected"},
        {"unused trigger not checked", {}, {0, 0, 0, 9, 0, 99}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All other conditions and triggers stay zero, which the check accepts, so the one line
        // expected can come only from entry 0.
        LevelScript script{};
        script.conditions[0] = {c.condition.word, c.condition.operand1, c.condition.operand2, c.condition.operand3};
        script.triggers[0] = {c.trigger.state, c.trigger.outcome, c.trigger.endsGame, 0, c.trigger.faction,
                              c.trigger.selection, c.trigger.condition, 0};
        LogCapture log;
        EXPECT_EQ(LevelScript_Validate(&script), c.line.empty());
        if (c.line.empty()) {
            EXPECT_TRUE(log.Lines().empty());
        } else {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], c.line);
        }
    }
}

TEST_F(LevelScriptTest, PostfixExpressions) {
    struct Case {
        std::vector<uint8_t> tokens;
        bool three, four;
        bool expected;
    };
    // Token 253 is not, 254 is and, 255 is or, and 252 ends the expression. In the last case both
    // conditions are false: or gives false, not turns it into true. An empty expression or an
    // operator short of values gives false, even for not, which would otherwise yield true.
    const Case cases[] = {
        {{3, 4, 254, 252}, true, true, true},   {{3, 4, 254, 252}, true, false, false},
        {{3, 4, 254, 252}, false, true, false}, {{3, 4, 255, 252}, false, true, true},
        {{3, 253, 252}, false, false, true},    {{3, 253, 252}, true, false, false},
        {{252}, true, true, false},             {{254, 252}, true, true, false},  // an operator short of values
        {{3, 254, 252}, true, true, false},     {{253, 252}, true, true, false},
        {{3, 4, 255, 253, 252}, false, false, true},
    };
    for (const Case& c : cases) {
        LevelScript script{};
        // The expression reads nothing but the result bit of the conditions it names, so setting
        // the word to 1 or 0 is enough.
        script.conditions[3].word = c.three ? 1 : 0;
        script.conditions[4].word = c.four ? 1 : 0;
        LevelScriptConditionSpec spec = LevelScript_Expression(c.tokens);
        LevelScriptCondition condition{spec.word, spec.operand1, spec.operand2, spec.operand3};
        EXPECT_EQ(LevelScript_EvaluateExpression(&script, &condition), c.expected)
            << "tokens " << c.tokens.size() << " first " << int(c.tokens[0]) << " c3 " << c.three << " c4 " << c.four;
    }
}

TEST_F(LevelScriptTest, LaterConditionsReadThePreviousEvaluation) {
    // Condition 0 reads condition 1 (still last evaluation's result), 2 reads 1 (this evaluation's).
    SetCondition(0, LevelScript_Expression({1, 252}));
    SetCondition(1, {10, 1, 100});  // stock A of faction 1 at least 100
    SetCondition(2, LevelScript_Expression({1, 252}));
    Factions.records[1].stockA = 100;
    // Conditions are evaluated in index order and store their result at once. Condition 0
    // therefore still sees the zero bit of condition 1, while condition 2 sees the bit just set.
    LevelScript_Evaluate();
    EXPECT_FALSE(Result(0));
    EXPECT_TRUE(Result(1));
    EXPECT_TRUE(Result(2));
    LevelScript_Evaluate();
    EXPECT_TRUE(Result(0));
}

TEST_F(LevelScriptTest, KindsOverTheFactionTable) {
    Factions.records[2].stockA = 160;
    Factions.records[2].stockB = 32;
    Factions.records[2].incomeB = 5;
    Factions.records[2].capacityA = 4000;
    Factions.records[3].capacityA = 4001;
    // Stock and income kinds ask for at least the given amount: 160 of 160 holds, 161 does not,
    // and an income of 5 misses 6. For kind 22 a capacity of 4000 still holds and 4001 does not.
    SetCondition(0, {10, 2, 160});
    SetCondition(1, {10, 2, 161});
    SetCondition(2, {12, 2, 32});
    SetCondition(3, {14, 2, 6});
    SetCondition(4, {22, 2});
    SetCondition(5, {22, 3});
    SetCondition(6, {8, 1, 2});  // not allied, both playing
    SetCondition(7, {8, 1, 4});  // faction 4 does not play
    SetCondition(8, {2, 2});     // no units: the world list is empty
    SetCondition(9, {0});
    SetCondition(10, {30, 1, 1});  // no such kind
    SetCondition(11, {24, 40});    // a class above 23 is never found
    SetCondition(12, {16, 1, 0, 5});  // 0 armies are never reached
    LevelScript_Evaluate();
    const bool expected[] = {true, false, true, false, true, false, false, true, true, false, false, true, false};
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(Result(i), expected[i]) << "condition " << i;
    // Condition 6 was false only because two playing factions were not allied; nothing else
    // changes before the second evaluation.
    Ally(1, 2);
    LevelScript_Evaluate();
    EXPECT_TRUE(Result(6));
}

TEST_F(LevelScriptTest, CountdownOfFiveAtSpeedTwoFiresOnTheThirdEvaluation) {
    TickStep = 2;
    SetCondition(0, {20, 1, 5});
    // Each evaluation takes TickStep off the condition's own second operand, 5 to 3 to 1. The last
    // step would go below zero and stops at 0 instead, and only then is the result true.
    const uint32_t left[] = {3, 1, 0};
    for (int evaluation = 0; evaluation < 3; ++evaluation) {
        LevelScript_Evaluate();
        EXPECT_EQ(Script().conditions[0].operand2, left[evaluation]);
        EXPECT_EQ(Result(0), evaluation == 2) << "evaluation " << evaluation + 1;
    }
    // The goal's status text reads the same operand through statusCondition, so after the
    // countdown it shows no time left.
    MissionGoal goal{};
    goal.statusKind = kStatusTimer;
    goal.statusCondition = 0;
    char16_t text[96];
    ASSERT_TRUE(MissionGoals_FormatStatus(&goal, text, 96));
    EXPECT_EQ(Narrow(text), "0:00 left");
}

TEST_F(LevelScriptTest, EnemyLosingTriggerWinsTheLevelWithItsMovie) {
    // Index 11 is the last digit in flm\ende0000.flm, so the level's movie becomes ende0003. The
    // path is global, so the digit is put back further down.
    LevelEndMoviePath[11] = u'3';
    Factions.playState[3] = 0;  // two factions play
    SetCondition(5, {10, 2, 0});  // always true
    // Faction 2 loses by outcome 0, with endsGame left at 0. The level ends all the same, because
    // only the local faction is still playing after that. The 4 is the selection that must reach
    // LevelEndSelection.
    Arm(0, 2, 0, 5, 0, 4);
    LevelScript_Evaluate();
    EXPECT_EQ(Script().triggers[0].state, 3);
    EXPECT_EQ(Factions.playState[2], kFactionEliminatedNow);
    EXPECT_NE(GameFlagWord & kGameFlagLevelEnded, 0u);
    EXPECT_EQ(LevelWonFlag, 1u);
    EXPECT_EQ(LevelEndSelection, 4);
    EXPECT_EQ(EndMoviePath, LevelEndMoviePath);
    LevelEndMoviePath[11] = u'0';
    // Next evaluation: the state becomes 3 and the fired trigger stays fired.
    GameFlagWord = 0;
    LevelScript_Evaluate();
    EXPECT_EQ(Factions.playState[2], kFactionEliminated);
    // The flags were cleared by hand before this evaluation, so a trigger firing a second time
    // would show here, although its condition is still true.
    EXPECT_EQ(GameFlagWord, 0u);
}

// With endsGame set, one trigger settles the result for all the factions. A win is shared with
// allies, so 2 winning gives 0x04 alone and 0x06 when allied with 1. When 1 loses, the others win:
// bits 2 and 3 make 0x0C.
TEST_F(LevelScriptTest, TriggerOutcomes) {
    struct Case {
        const char* name;
        uint8_t faction, outcome, endsGame;
        bool alliedWithLocal;
        uint32_t won;
        bool movieWon;
        uint32_t winners;  // the factions that won (bits), of 1 (local), 2 and 3
    };
    const Case cases[] = {
        {"own win ends at once", 1, 1, 1, false, 1, true, 0x02},
        {"own loss ends at once", 1, 0, 1, false, 0, false, 0x0C},
        {"enemy wins at once", 2, 1, 1, false, 0, false, 0x04},
        {"ally wins at once", 2, 1, 1, true, 1, true, 0x06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case changes relations, play states and the trigger's state, so all of them are
        // put back first; a trigger left at 3 would not fire again.
        for (int f = 0; f < 8; ++f) Factions.records[f].relations = 0x1111111F;
        Factions.playState[1] = Factions.playState[2] = Factions.playState[3] = kFactionPlaying;
        if (c.alliedWithLocal) Ally(1, 2);
        std::memset(&Script(), 0, sizeof(LevelScript));
        GameFlagWord = 0;
        // 7 is neither a win nor a loss, so the check below fails if the evaluation leaves the
        // flag untouched.
        LevelWonFlag = 7;
        SetCondition(0, {10, 1, 0});
        Arm(0, c.faction, c.outcome, 0, c.endsGame);
        LevelScript_Evaluate();
        EXPECT_NE(GameFlagWord & kGameFlagLevelEnded, 0u);
        EXPECT_EQ(LevelWonFlag, c.won);
        EXPECT_EQ(EndMoviePath == LevelEndMoviePath, c.movieWon);
        EXPECT_EQ(LevelWinnerMask, c.winners);
    }
}

TEST_F(LevelScriptTest, LocalLossWithTwoUnalliedFactionsLeftGoesOn) {
    SetCondition(0, {10, 1, 0});
    Arm(0, 1, 0, 0);
    // Both triggers use the same true condition, so only the order keeps this one from firing in
    // the first evaluation.
    Arm(1, 2, 0, 0);  // would also fire: the evaluation stops first
    LevelScript_Evaluate();
    EXPECT_EQ(Factions.playState[1], kFactionEliminatedNow);
    EXPECT_EQ(GameFlagWord & 0x108u, 0x108u);
    EXPECT_EQ(GameFlagWord & kGameFlagLevelEnded, 0u);
    // The local loss also sets bit 3 in these four words of the in-game root, besides the flags
    // 0x100 and 8 in the game's flag word.
    for (uint32_t offset : {19796u, 24060u, 30408u, 35988u}) {
        EXPECT_EQ(*reinterpret_cast<uint32_t*>(InGamePageRoot + offset) & 8, 8u) << offset;
    }
    EXPECT_EQ(Script().triggers[1].state, 1);
    // Once factions 2 and 3 are allied, the next trigger ends the game.
    Ally(2, 3);
    // Trigger 0 has already fired, so this evaluation gets as far as trigger 1. With 2 and 3 on
    // one side no opponents are left, and the game ends although endsGame is 0.
    LevelScript_Evaluate();
    EXPECT_EQ(Script().triggers[1].state, 3);
    EXPECT_NE(GameFlagWord & kGameFlagLevelEnded, 0u);
    // The local faction was out before: the loss of another faction is no win.
    EXPECT_EQ(LevelWonFlag, 0u);
    // Faction 2 lost, and its ally 3 with it; 1 was out: nobody won.
    EXPECT_EQ(LevelWinnerMask, 0u);
    EXPECT_EQ(EndMoviePath, kLostEndMoviePath);
}

TEST_F(LevelScriptTest, TriggerOfAFactionNotPlayingOnlyFires) {
    SetCondition(0, {10, 1, 0});
    // Faction 5 was never set to playing. The trigger asks for a win that ends the game at once,
    // yet only its own state moves to 3, and the flags and play state stay as they were.
    Arm(0, 5, 1, 0, 1);
    LevelScript_Evaluate();
    EXPECT_EQ(Script().triggers[0].state, 3);
    EXPECT_EQ(GameFlagWord, 0u);
    EXPECT_EQ(Factions.playState[5], 0);
}

}  // namespace
