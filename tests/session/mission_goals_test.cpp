// The objective line and its status in English and German.
#include "data/richtext.h"
#include "tests/session/session_support.h"

using namespace session_test;

namespace {

// Each test fills a LevelScript by hand, has MissionGoals_Build turn it into an objective line for
// one faction, and compares the text after Narrow. The formatter and status tests call the lower
// functions directly. Language, text resources and faction records are global state, so the
// fixture resets them around the base fixture's own setup and teardown.
class MissionGoalsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        TextResource_ResetForTests();
        TextLanguage_Select(kLanguageEnglish);
        CurrentLevelPath[0] = 0;
        for (int f = 0; f < 8; ++f) Factions.records[f].colour = 0xFFFF;  // no name text: the number shows
    }
    void TearDown() override {
        // The German test ends with German selected, so English is put back here, before the base
        // class destroys the arena.
        TextLanguage_Select(kLanguageEnglish);
        TextResource_ResetForTests();
        SessionTest::TearDown();
    }
    // Overwrites trigger t whole, by member position: the fifth value is the faction and the
    // seventh the index of the condition that decides the win.
    void Win(LevelScript& script, uint32_t t, uint8_t faction, uint8_t condition) {
        script.triggers[t] = {1, 1, 0, 0, faction, 0, condition, 0};
    }
    // The goal starts uninitialised, so MissionGoals_Build itself has to write every field a test
    // reads through `out`.
    std::string Line(const LevelScript& script, uint32_t faction, MissionGoal* out = nullptr) {
        MissionGoal goal;
        MissionGoals_Build(&goal, &script, faction);
        if (out != nullptr) *out = goal;
        return Narrow(goal.line);
    }
};

TEST_F(MissionGoalsTest, FormatterAndHelpers) {
    char16_t out[16];
    uint32_t n = 0;
    MissionGoals_AppendNumber(out, 16, &n, 7, 2);
    // n carries the write position from call to call: "07" leaves it at 2 and "1234" follows
    // there. The last argument is a minimum width, so 1 does not cut the four digits.
    MissionGoals_AppendNumber(out, 16, &n, 1234, 1);
    EXPECT_EQ(Narrow(out), "071234");
    // Commands are skipped by their length; a line break becomes one space.
    const char16_t rich[] = {u'a', 0x8000 + 18, 0x8000 + 16, u'b', 0x8000 + 20, 0, 0, u'c', 0x8000 + 6, 1, 2, 3, 4, 5, 6, 7, 8, u'd', 0};
    char16_t plain[32];
    n = 0;
    // The two zeros after 0x8000 + 20 are operands, not the end of the text. A scan that stopped
    // at them would lose "cd".
    MissionGoals_AppendRichText(plain, 32, &n, rich);
    EXPECT_EQ(Narrow(plain), "a bcd");
    // Capacity: never more than capacity - 1 units and a NUL.
    n = 0;
    // out still holds "071234" from above, so without the NUL at index 3 it would read "abc234".
    MissionGoals_AppendRichText(out, 4, &n, u"abcdef");
    EXPECT_EQ(Narrow(out), "abc");
    MissionGoalArgument args[2] = {{nullptr, 5}, {nullptr, 9}};
    MissionGoals_Format(out, 16, 0x7F011B, args, 2);  // "%u:%02u left"
    EXPECT_EQ(Narrow(out), "5:09 left");
    // The count decides, not the array: args still holds 5 and 9, but neither may be used.
    MissionGoals_Format(out, 16, 0x7F011B, args, 0);  // missing arguments give 0
    EXPECT_EQ(Narrow(out), "0:00 left");
    MissionGoals_Format(out, 16, 0x7F011A, args, 2);  // "%u %% / %u %%"
    EXPECT_EQ(Narrow(out), "5 % / 9 %");
}

TEST_F(MissionGoalsTest, LinesFromTheScript) {
    struct Case {
        const char* name;
        // Conditions go into the script by list position, so the indices in `wins` and in the
        // expressions count from the start of this list.
        std::vector<LevelScriptConditionSpec> conditions;
        std::vector<std::pair<uint8_t, uint8_t>> wins;  // faction, condition
        std::string english;
        uint8_t state;
    };
    // Expressions are postfix: small numbers name conditions, 253 negates, 254 is and, 255 is or,
    // and 252 ends the list. So {0, 1, 254, 2, 255, 252} means (0 and 1) or 2.
    const Case cases[] = {
        {"no winning trigger", {{2, 2}}, {}, "", 0},
        {"one leaf", {{2, 2}}, {{1, 0}}, "Destroy enemy 2", 2},
        {"buildings", {{4, 3}}, {{1, 0}}, "Destroy all enemy buildings", 2},
        {"own faction does not fit", {{2, 1}}, {{1, 0}}, "Objective: see the briefing (F1)", 2},
        {"and of two", {{10, 1, 160}, {20, 1, 60}, LevelScript_Expression({0, 1, 254, 252})}, {{1, 2}},
         "Collect Xenite and Hold out", 2},
        {"or of two", {{12, 1, 16}, {18, 1, 50}, LevelScript_Expression({0, 1, 255, 252})}, {{1, 2}},
         "Collect Tritium or Control the territory", 2},
        {"two kind-2 leaves merge", {{2, 2}, {2, 3}, LevelScript_Expression({0, 1, 254, 252})}, {{1, 2}},
         "Destroy all enemies", 2},
        {"two eliminations with and", {{8, 1, 2}, {8, 1, 3}, LevelScript_Expression({0, 1, 254, 252})}, {{1, 2}},
         "Eliminate all enemies", 2},
        {"three entries", {{10, 1, 1}, {12, 1, 1}, {20, 1, 1}, LevelScript_Expression({0, 1, 254, 2, 254, 252})},
         {{1, 3}}, "Several objectives (F1)", 2},
        {"mixed operators", {{10, 1, 1}, {12, 1, 1}, {20, 1, 1}, LevelScript_Expression({0, 1, 254, 2, 255, 252})},
         {{1, 3}}, "Several objectives (F1)", 2},
        {"negated stop", {{14, 2, 1}, LevelScript_Expression({0, 253, 252})}, {{1, 1}},
         "Stop the Tritium extraction of 2", 2},
        {"further goals", {{22, 1}, {24, 3}}, {{1, 0}, {1, 1}}, "Keep the Xenite storage small (+1 more)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelScript script{};
        for (size_t i = 0; i < c.conditions.size(); ++i) {
            const LevelScriptConditionSpec& s = c.conditions[i];
            script.conditions[i] = {s.word, s.operand1, s.operand2, s.operand3};
        }
        // Triggers keep the order of `wins`: the first supplies the phrase and later ones are only
        // counted. {1, 0}, {1, 1} shows condition 0 with "(+1 more)".
        for (size_t t = 0; t < c.wins.size(); ++t) Win(script, static_cast<uint32_t>(t), c.wins[t].first, c.wins[t].second);
        MissionGoal goal;
        EXPECT_EQ(Line(script, 1, &goal), c.english);
        EXPECT_EQ(goal.state, c.state);
        EXPECT_EQ(goal.textId, -1);
    }
}

TEST_F(MissionGoalsTest, GermanLinesStayWithinTheLine) {
    LevelScript script{};
    // The longest combination: two long phrases joined.
    script.conditions[0] = {14, 2, 1, 0};
    script.conditions[1] = {22, 1, 0, 0};
    // Reads as (not 0) and 1, which joins both phrases in one condition.
    LevelScriptConditionSpec both = LevelScript_Expression({0, 253, 1, 254, 252});
    script.conditions[2] = {both.word, both.operand1, both.operand2, both.operand3};
    // The joined condition must sit in the first trigger to be the one spelled out; the two single
    // ones after it make up the "+2 more".
    Win(script, 0, 1, 2);
    Win(script, 1, 1, 1);
    Win(script, 2, 1, 0);
    EXPECT_EQ(Line(script, 1), "Stop the Tritium extraction of 2 and Keep the Xenite storage small (+2 more)");
    TextLanguage_Select(kLanguageGerman);
    MissionGoal goal;
    // The line's text is fixed when the goal is built, so a change of language needs a new build.
    MissionGoals_Build(&goal, &script, 1);
    std::string german = Narrow(goal.line);
    // Narrow writes '?' for each unit of 128 or more, so the umlaut shows as one '?'.
    EXPECT_EQ(german, "Tritium-F?rderung von 2 stoppen und Xenit-Lager klein halten (+2 weitere)");
    size_t units = 0;
    while (units < kMissionGoalLineUnits && goal.line[units] != 0) ++units;
    // If no NUL is found, the loop stops at kMissionGoalLineUnits and this fails.
    EXPECT_LT(units, kMissionGoalLineUnits);
}

TEST_F(MissionGoalsTest, StatusTexts) {
    Factions.records[1].stockA = 16 * 30;
    Factions.records[1].incomeB = 16;
    MissionGoal goal{};
    goal.faction = 1;
    goal.statusFaction = 1;
    char16_t text[96];
    goal.statusKind = kStatusStockA;
    // Stocks and their targets are held in sixteenths: 480 shows as 30 and 1600 as 100.
    goal.statusTarget = 16 * 100;
    ASSERT_TRUE(MissionGoals_FormatStatus(&goal, text, 96));
    EXPECT_EQ(Narrow(text), "Xenite 30 / 100");
    goal.statusKind = kStatusIncomeB;
    // An income of 16 shows as 150 per minute, so the target of 32 shows as 300.
    goal.statusTarget = 32;
    ASSERT_TRUE(MissionGoals_FormatStatus(&goal, text, 96));
    EXPECT_EQ(Narrow(text), "Tritium 150 / 300 per minute");
    goal.statusKind = kStatusEnemyUnits;
    goal.factionMask = 4;
    // No level is loaded, so there are no units to count. The target of 32 left from the income
    // case does not appear in the text.
    ASSERT_TRUE(MissionGoals_FormatStatus(&goal, text, 96));
    EXPECT_EQ(Narrow(text), "Enemy units: 0");
    goal.statusKind = 9;
    // An unknown kind is refused in the same way as kStatusNone, so a caller has to check the
    // result before it shows the text.
    EXPECT_FALSE(MissionGoals_FormatStatus(&goal, text, 96));
    goal.statusKind = kStatusNone;
    EXPECT_FALSE(MissionGoals_FormatStatus(&goal, text, 96));
}

}  // namespace
