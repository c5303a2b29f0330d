// Diplomacy: the ladder for every level with both commands, the 600-tick
// wait, the refusals of the handlers, the merge of two united factions, the
// allied technology exchange, the level script evaluated for a set of
// factions, the computer factions' answers and the reaction to hits.
#include "tests/world/faction_support.h"
#include "world/selection.h"

namespace {

// In the handlers, b is the faction the command is aimed at and c the one that issues it.
// Diplomacy_Level takes the other faction first and the holder second, so Diplomacy_Level(kB, kC)
// is c's level towards b. SetLevel takes the holder first: SetLevel(kC, kB, n) sets that same
// level.
constexpr uint32_t kB = 2;  // the other faction
constexpr uint32_t kC = 3;  // the acting faction

// One row of the expected ladder, found by c's level towards b before the command. A row with acts
// false leaves the remaining members zero, and the test then expects no change at all instead of
// reading them.
struct LadderRow {
    uint32_t level;
    bool acts;
    // The announcement numbers are offsets from 500: a 2 here is expected as alert 502. The levels
    // are what each side holds afterwards, and they differ while an offer is open: after an
    // advance from 0, c holds 2 (offer made) and b holds 3 (offer received).
    uint32_t announceB, announceC, levelB, levelC;
};

// advance and break, as (b's announcement, c's, b's new level, c's).
const LadderRow kAdvance[16] = {
    {0, true, 1, 0, 3, 2},   {1, true, 1, 0, 3, 2},   {2, true, 1, 0, 3, 2},  {3, true, 2, 2, 4, 4},
    {4, true, 4, 3, 6, 5},   {5, true, 4, 3, 6, 5},   {6, true, 5, 5, 8, 8},  {7, false},
    {8, true, 7, 6, 10, 9},  {9, true, 7, 6, 10, 9},  {10, true, 8, 8, 11, 11}, {11, false},
    {12, false},             {13, false},             {14, false},            {15, false}};
// Breaking does not always lead to 0. From 8 and 10 the pair falls back to 4, from 9 to 8 and from
// 5 to 4, while 1 to 4 and 6 end at 0. Level 0 has nothing to break.
const LadderRow kBreak[16] = {
    {0, false},                {1, true, 19, 19, 0, 0},  {2, true, 19, 19, 0, 0}, {3, true, 19, 19, 0, 0},
    {4, true, 9, 9, 0, 0},     {5, true, 19, 19, 4, 4},  {6, true, 9, 9, 0, 0},   {7, false},
    {8, true, 10, 10, 4, 4},   {9, true, 19, 19, 8, 8},  {10, true, 10, 10, 4, 4}, {11, false},
    {12, false},               {13, false},              {14, false},             {15, false}};

class DiplomacyTest : public FactionTest {
protected:
    // Puts the eight factions into a known state before a case, so that loops can reuse the
    // fixture without one case leaking into the next. Relations, allies and ticks are cleared
    // first, because the two SetLevel calls below write into that cleared state.
    void Prepare(uint32_t level, uint32_t local) {
        for (uint32_t f = 0; f < 8; ++f) {
            Factions.records[f].relations = 0;
            // The shift binds tighter than the or: faction 3 gets 8 | 1 = 9, its own bit together
            // with bit 0.
            Factions.records[f].allies = 1u << f | 1u;
            std::fill(std::begin(Factions.records[f].relationTicks), std::end(Factions.records[f].relationTicks), 0u);
            Factions.playState[f] = 1;
        }
        SetLevel(kC, kB, level);
        SetLevel(kB, kC, 7);  // b's own level is overwritten, never read
        // With the relation ticks at 0, this leaves 5000 ticks since the last change, well beyond
        // the 600 that a repeated offer has to wait for.
        Factions.tickNumber = 5000;
        world_->viewFaction = local;
        ScriptRandom({0});
        StandInServiceCalls_Take();
    }
};

// Runs both commands from each of the 16 values a level can have, seen by the acting faction, by
// the other one and by an onlooker. The levels must come out the same for the three viewers; only
// the alerts may differ.
TEST_F(DiplomacyTest, TheLadderForEveryLevelAndBothCommands) {
    for (bool advance : {true, false}) {
        for (uint32_t level = 0; level < 16; ++level) {
            for (uint32_t local : {kC, kB, 5u}) {
                SCOPED_TRACE(testing::Message() << (advance ? "advance" : "break") << " at " << level << ", local "
                                                << local);
                const LadderRow& row = (advance ? kAdvance : kBreak)[level];
                Prepare(level, local);
                // A copy of the whole table, so that a refused command is shown to leave ticks and
                // ally masks alone as well as levels.
                const FactionTable before = Factions;
                if (advance) {
                    DiplomacyCommand_AdvanceRelation(0, 0, kB, kC);
                } else {
                    DiplomacyCommand_BreakRelation(0, 0, kB, kC);
                }
                auto alerts = Alerts();
                if (!row.acts) {
                    EXPECT_EQ(std::memcmp(&before, &Factions, sizeof Factions), 0);
                    EXPECT_TRUE(alerts.empty());
                    continue;
                }
                EXPECT_EQ(Diplomacy_Level(kC, kB), row.levelB);
                EXPECT_EQ(Diplomacy_Level(kB, kC), row.levelC);
                // The ally bits follow the level: from 4 upwards both masks carry the other's bit
                // and the pair is not hostile. A pending offer at 2 or 3 is still hostile.
                const bool allied = row.levelC > 3;
                EXPECT_EQ((Factions.records[kB].allies >> kC) & 1, allied ? 1u : 0u);
                EXPECT_EQ((Factions.records[kC].allies >> kB) & 1, allied ? 1u : 0u);
                EXPECT_EQ(Diplomacy_IsHostile(kB, kC), !allied);
                // Both sides are stamped with the current tick, even when only an offer was made.
                // The 600-tick wait and the reaction to hits between allies measure from these
                // stamps.
                EXPECT_EQ(Factions.records[kB].relationTicks[kC], 5000u);
                EXPECT_EQ(Factions.records[kC].relationTicks[kB], 5000u);
                std::vector<RecordedAlert> expected;
                // Only the local faction is told, with the number meant for its own side. With 5
                // as the local faction the expected list stays empty.
                if (local == kC) expected.push_back({0, 0, 0, 0, 0, 2, 500 + row.announceC});
                if (local == kB) expected.push_back({0, 0, 0, 0, 0, 2, 500 + row.announceB});
                EXPECT_EQ(alerts, expected);
            }
        }
    }
}

// Level 2 is c's own offer still pending. The wait must be strictly longer than 600 ticks: 0 and
// 600 are refused, 601 and 5000 go through.
TEST_F(DiplomacyTest, AnOfferIsRepeatedOnlyAfter600Ticks) {
    for (uint32_t passed : {0u, 600u, 601u, 5000u}) {
        SCOPED_TRACE(passed);
        Prepare(2, kC);
        Factions.records[kC].relationTicks[kB] = 0xFFFFFFF0u;  // the tick difference wraps
        // For 601 passed ticks the sum wraps round to 585. Only an unsigned subtraction of the old
        // stamp gives 601 again; comparing the two tick numbers directly would refuse the offer.
        Factions.tickNumber = 0xFFFFFFF0u + passed;
        DiplomacyCommand_AdvanceRelation(0, 0, kB, kC);
        // A repeated offer leaves c at 2 as well, so this level is the same in both outcomes. The
        // next line tells them apart: b moves to 3 when the offer is made and keeps the 7 from
        // Prepare when it is not.
        EXPECT_EQ(Diplomacy_Level(kB, kC), passed > 600 ? 2u : 2u);
        EXPECT_EQ(Diplomacy_Level(kC, kB), passed > 600 ? 3u : 7u);
    }
}

// The cases are: the same faction twice, faction 0, a number just past the table, a wrapped
// number, a play state of 2 and a play state of 0. Faction 0 is refused although Prepare gives it
// play state 1.
TEST_F(DiplomacyTest, HandlersActOnlyForTwoDifferentFactionsInPlay) {
    struct Case {
        uint32_t b, c;
        uint8_t stateB, stateC;
    } cases[] = {{kB, kB, 1, 1}, {0, kC, 1, 1}, {8, kC, 1, 1}, {kB, 0xFFFFFFFF, 1, 1}, {kB, kC, 2, 1}, {kB, kC, 1, 0}};
    LogCapture log;
    for (const Case& c : cases) {
        Prepare(3, kC);
        // The case may hold a number outside the table on purpose, so the play state is only
        // written for indexes that exist.
        if (c.b < 8) Factions.playState[c.b] = c.stateB;
        if (c.c < 8) Factions.playState[c.c] = c.stateC;
        const FactionTable before = Factions;
        DiplomacyCommand_AdvanceRelation(0, 0, c.b, c.c);
        DiplomacyCommand_BreakRelation(0, 0, c.b, c.c);
        EXPECT_EQ(std::memcmp(&before, &Factions, sizeof Factions), 0);
    }
    uint32_t lines = 0;
    for (const std::string& line : log.Lines()) lines += line.find("not two different factions") != std::string::npos;
    // The loop makes twelve refused calls, yet at most one line may name the reason, so that
    // repeated bad commands cannot flood the log. No line at all also passes.
    EXPECT_LE(lines, 1u);
}

// The levels are set on one side only, from 4, 5 and 6 towards c, which shows whose level each
// query reads.
TEST_F(DiplomacyTest, LevelHostilityAndAlliesInPlay) {
    Prepare(0, kC);
    SetLevel(kB, kC, 0);
    SetLevel(4, kC, 4);
    SetLevel(5, kC, 8);
    SetLevel(6, kC, 3);
    Factions.playState[5] = 2;
    // The mask holds c itself and 4. Faction 5 is at level 8 but has play state 2, and 6 stands at
    // 3, one below the first allied level.
    EXPECT_EQ(Diplomacy_AlliesInPlay(kC), (1u << kC) | (1u << 4));
    EXPECT_EQ(Diplomacy_AlliesInPlay(9), 0u);
    EXPECT_EQ(Diplomacy_Level(kC, 4), 4u);
    EXPECT_EQ(Diplomacy_Level(9, 4), 0u);
    EXPECT_EQ(Diplomacy_Level(4, 0xFFFFFFFF), 0u);
    // Faction 4 holds level 4 towards c and the pair still counts as hostile, so that level alone
    // does not decide. A faction is never hostile to itself, and numbers above 7 give false.
    EXPECT_TRUE(Diplomacy_IsHostile(4, kC));
    EXPECT_FALSE(Diplomacy_IsHostile(kC, kC));
    EXPECT_FALSE(Diplomacy_IsHostile(8, kC));
    EXPECT_FALSE(Diplomacy_IsHostile(kC, 12));
}

// --- the merge ---

class MergeTest : public DiplomacyTest {
protected:
    void SetUp() override {
        DiplomacyTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        ModelFileSpec spec;
        spec.models = {ModelSpec{.id = 1, .nodes = {MeshNode("leaf")}}};
        ASSERT_TRUE(LoadModels(spec));
        // Replaces the skin service by one whose answer depends on the faction number, so a
        // repainted army shows which faction it was painted for: b gives palette 102 and texture
        // 202.
        FactionServiceSlots.ArmySkin_ForFaction = [](uint32_t f, uint32_t* palette, uint32_t* texture) {
            *palette = 100 + f;
            *texture = 200 + f;
        };
        // One zeroed selection block for each player. The merge writes a faction number into them,
        // so a block that still reads 0 was not touched.
        for (auto& block : blocks_) block.assign(33048, 0);
        for (uint32_t p = 0; p < 8; ++p) {
            // The table is global and outlives the fixture. Its pointers are kept here and put
            // back in TearDown, since they would otherwise point into the vectors of a destroyed
            // test.
            savedBlocks_[p] = PlayerSelectionBlockTable[p];
            PlayerSelectionBlockTable[p] = blocks_[p].data();
        }
    }
    void TearDown() override {
        for (uint32_t p = 0; p < 8; ++p) PlayerSelectionBlockTable[p] = savedBlocks_[p];
        DiplomacyTest::TearDown();
    }
    // The owning faction is a 32-bit word at byte 32896 of the block. It is copied out with memcpy
    // because the buffer is only bytes.
    static uint32_t BlockFaction(const std::vector<uint8_t>& block) {
        uint32_t f = 0;
        std::memcpy(&f, block.data() + 32896, 4);
        return f;
    }
    // Unites b and c (c offers the union) and returns the survivor.
    uint32_t Unite(std::vector<uint32_t> random = {0}) {
        // Level 10 is c's answer to an offer of the last stage, so a single advance completes the
        // union. The local faction is then moved to 5, so that neither partner is the viewer.
        Prepare(10, kC);
        world_->viewFaction = 5;
        ScriptRandom(std::move(random));
        DiplomacyCommand_AdvanceRelation(0, 0, kB, kC);
        // The absorbed faction is recognised by its play state of 0. A result of 0 means that no
        // merge took place, which matches no expected survivor.
        if (Factions.playState[kB] == 0) return kC;
        if (Factions.playState[kC] == 0) return kB;
        return 0;
    }
    void* savedBlocks_[8] = {};
};

TEST_F(MergeTest, TheSurvivorFollowsThePlayersElseTheGenerator) {
    // The choice rests on the player counts of both sides. If the counts share a bit, or both are
    // 0, bit 13 of one drawn number decides: clear keeps c, set keeps b. Otherwise c survives if
    // it has a player, else b. With 3 and 1, 3 & 1 = 1, so a number is drawn.
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 2>> players;
        uint32_t random;
        uint32_t survivor;
        size_t draws;
    } cases[] = {
        {"no player list, bit 13 clear", {}, 0, kC, 1},
        {"no player list, bit 13 set", {}, 0x2000, kB, 1},
        {"b controlled", {{0, kB}}, 0x2000, kB, 0},
        {"c controlled", {{1, kC}}, 0, kC, 0},
        {"neither controlled", {{0, 1}}, 0x2000, kB, 1},
        {"one player each", {{0, kB}, {1, kC}}, 0, kC, 1},
        // Counts 2 and 1 share no bit: the acting side survives while it has a player.
        {"two for b, one for c", {{0, kB}, {1, kB}, {2, kC}}, 0x2000, kC, 0},
        {"three for b, one for c: a shared bit", {{0, kB}, {1, kB}, {2, kB}, {3, kC}}, 0x2000, kB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is set again for each case, because a merge rewrites the faction of the players
        // it moves.
        players_ = c.players;
        EXPECT_EQ(Unite({c.random}), c.survivor);
        // The number of draws matters as much as the survivor: a draw too many or too few would
        // shift the later results of the generator.
        EXPECT_EQ(drawn_, c.draws);
    }
}

// The two records hold different values, so sums, list order and limits can be read off the
// survivor. Faction 6, with a player and an army of its own, is the bystander that must stay as it
// is.
TEST_F(MergeTest, TheSurvivorTakesEverythingOfTheAbsorbed) {
    players_ = {{0, kB}, {4, 6}};  // b survives
    FieldGridHeader* grid = AttachGrid(3, 2);
    FieldGrid_Cells(grid)[0].visibility[kC] = 0x0F;
    FieldGrid_Cells(grid)[0].visibility[kB] = 0xF0;
    FieldGrid_Cells(grid)[5].visibility[kC] = 9;
    ModelRuntime* cArmy = Place(0, kC, 1);
    ModelRuntime* bArmy = Place(1, kB, 1);
    Place(2, 6, 1);
    FactionRecord cRecord{};
    cRecord.stockA = 10;
    cRecord.capacityA = 20;
    cRecord.stockB = -30;
    cRecord.capacityB = 40;
    cRecord.freeEnergy = 50;
    cRecord.generatorCapacity = 60;
    cRecord.gatheredA = 0xFFFFFFFF;
    cRecord.gatheredB = 80;
    cRecord.unitsBuilt = 1;
    cRecord.buildingsBuilt = 2;
    cRecord.unitsLost = 3;
    cRecord.buildingsLost = 4;
    cRecord.unitsDestroyed = 5;
    cRecord.buildingsDestroyed = 6;
    cRecord.technologies[3] = 0x80;
    cRecord.technologies[7] = 0x80000001;  // technologies 224 and 255
    cRecord.readyCount = 40;
    // The count is larger than the list, which has 64 entries. The merge must limit it before
    // copying, or it would read past the end.
    cRecord.queueCount = 1000;  // reads as 64
    for (uint32_t i = 0; i < 64; ++i) cRecord.readyList[i] = 0x1000 + i;
    for (uint32_t i = 0; i < 64; ++i) cRecord.productionQueue[i] = 0x2000 + i;
    FactionRecord bRecord{};
    bRecord.stockA = 1;
    bRecord.gatheredA = 2;
    bRecord.technologies[0] = 1;
    bRecord.readyCount = 40;
    bRecord.queueCount = 3;
    for (uint32_t i = 0; i < 64; ++i) bRecord.readyList[i] = 0x3000 + i;
    Prepare(10, kC);
    Factions.records[kC] = cRecord;
    Factions.records[kB] = bRecord;
    // Of what they lost, some was lost to no enemy: the survivor takes the
    // absorbed faction's share, so that the results still name it.
    const FactionLossCounts savedLosses = FactionLostToNoEnemy;
    FactionLostToNoEnemy = {};
    FactionLostToNoEnemy.units[kC] = 2;
    FactionLostToNoEnemy.buildings[kC] = 1;
    FactionLostToNoEnemy.units[kB] = 5;
    // Assigning the two records whole has wiped the level that Prepare set, so it is set again.
    // Without it the command would only make a first offer.
    SetLevel(kC, kB, 10);
    world_->viewFaction = kC;
    // b has one player and c none, so the survivor is settled without the generator and no number
    // is supplied.
    ScriptRandom({});
    DiplomacyCommand_AdvanceRelation(0, 0, kB, kC);
    EXPECT_EQ(drawn_, 0u);
    const FactionRecord& b = Factions.records[kB];
    EXPECT_EQ(Factions.playState[kC], 0);
    EXPECT_EQ(Factions.playState[kB], 1);
    // The viewer belonged to the absorbed faction and has to move along to the survivor.
    EXPECT_EQ(world_->viewFaction, kB);
    EXPECT_EQ(b.stockA, 11);
    EXPECT_EQ(b.capacityA, 20);
    EXPECT_EQ(b.stockB, -30);
    EXPECT_EQ(b.capacityB, 40);
    EXPECT_EQ(b.freeEnergy, 50u);
    EXPECT_EQ(b.generatorCapacity, 60u);
    // 2 + 0xFFFFFFFF gives 1 in 32 bits; the merge does not stop at the largest value.
    EXPECT_EQ(b.gatheredA, 1u);  // wraps as a 32-bit word
    EXPECT_EQ(b.gatheredB, 80u);
    EXPECT_EQ(b.unitsBuilt + b.buildingsBuilt + b.unitsLost + b.buildingsLost + b.unitsDestroyed +
                  b.buildingsDestroyed,
              21u);
    EXPECT_EQ(FactionLostToNoEnemy.units[kB], 7u);
    EXPECT_EQ(FactionLostToNoEnemy.buildings[kB], 1u);
    EXPECT_EQ(FactionLostToNoEnemy.units[kC] + FactionLostToNoEnemy.buildings[kC], 0u);
    FactionLostToNoEnemy = savedLosses;
    EXPECT_EQ(b.technologies[0], 1u);
    EXPECT_EQ(b.technologies[3], 0x80u);
    EXPECT_EQ(b.technologies[7], 0x80000001u);
    // 40 own entries and 40 from c make 80, and the list holds 64. b's entries stay in front, then
    // c's first 24 follow, so the last slot holds c's entry 23 and the remaining 16 are dropped.
    EXPECT_EQ(b.readyCount, 64u);
    EXPECT_EQ(b.readyList[39], 0x3000u + 39);
    EXPECT_EQ(b.readyList[40], 0x1000u);
    EXPECT_EQ(b.readyList[63], 0x1000u + 23);
    // The same rule with 3 own entries: c's count is taken as 64, of which 61 fit, so the last
    // slot holds c's entry 60.
    EXPECT_EQ(b.queueCount, 64u);
    EXPECT_EQ(b.productionQueue[3], 0x2000u);
    EXPECT_EQ(b.productionQueue[63], 0x2000u + 60);
    // Armies and their skins, players, blocks, visibility.
    EXPECT_EQ(armies_[0].faction, kB);
    EXPECT_EQ(Node(cArmy->root)->palette, 100u + kB);
    EXPECT_EQ(Node(cArmy->root)->texture, 200u + kB);
    EXPECT_EQ(Node(bArmy->root)->palette, 7u);  // untouched
    EXPECT_EQ(armies_[2].faction, 6u);
    // Visibility is combined bit by bit: 0x0F from c and 0xF0 from b give 0xFF, and where b had
    // nothing c's 9 is taken over.
    EXPECT_EQ(FieldGrid_Cells(grid)[0].visibility[kB], 0xFF);
    EXPECT_EQ(FieldGrid_Cells(grid)[5].visibility[kB], 9);
    EXPECT_EQ(players_[0][1], kB);
    EXPECT_EQ(players_[1][1], 6u);
    // The refreshes of the panels, and the union announced to the local faction.
    auto services = Services();
    for (const char* name : {"ReadyListPanel_Refresh", "ProductionMenu_Refresh", "ConstructionMenu_Refresh",
                             "DiplomacyPanel_Refresh"}) {
        // Only the presence of each refresh is checked, not the order or how often it was called.
        EXPECT_NE(std::find(services.begin(), services.end(), name), services.end()) << name;
    }
}

// A player carries the faction number twice, in the player list and in the selection block. Both
// have to change for the players who move, or their selection would still belong to a faction out
// of play.
TEST_F(MergeTest, PlayersOfTheAbsorbedFollowWithTheirBlocks) {
    players_ = {{2, kC}, {3, kC}, {5, kB}, {6, kB}};  // 2 and 2 share a bit: the generator decides
    Unite({0x2000});  // b survives
    EXPECT_EQ(Factions.playState[kC], 0);
    for (const auto& p : players_) EXPECT_EQ(p[1], kB);
    EXPECT_EQ(BlockFaction(blocks_[2]), kB);
    EXPECT_EQ(BlockFaction(blocks_[3]), kB);
    EXPECT_EQ(BlockFaction(blocks_[5]), 0u);  // b's own players keep their blocks as they were
}

// --- allied technology exchange ---

TEST_F(DiplomacyTest, CloseAlliesTradeOnePairPerStep) {
    Prepare(0, 9);
    auto set = [](uint32_t f, std::initializer_list<uint32_t> techs) {
        std::fill(std::begin(Factions.records[f].technologies), std::end(Factions.records[f].technologies), 0u);
        // Technologies are bits in 32-bit words: number 40 is bit 8 of word 1.
        for (uint32_t t : techs) Factions.records[f].technologies[t >> 5] |= 1u << (t & 31);
    };
    set(2, {0, 5, 9, 40});
    set(4, {0, 7, 8});
    set(5, {0, 5});
    set(6, {0, 3});
    // Only 4's level towards 2 is raised, and that is enough for the trade. Level 8 qualifies,
    // while level 4 further down does not.
    SetLevel(4, 2, 8);   // 4 towards 2: trades
    SetLevel(5, 2, 10);  // 5 towards 2, 5 lacks nothing of 2's? no: it lacks 9
    SetLevel(6, 2, 4);   // first stage: no trade
    Diplomacy_ExchangeAlliedTechs();
    EXPECT_TRUE(TechTree_Lacks(7, 2) == false);  // 2 got 4's lowest (7)
    EXPECT_FALSE(TechTree_Lacks(5, 4));          // 4 got 2's lowest (5)
    EXPECT_TRUE(TechTree_Lacks(8, 2));
    EXPECT_TRUE(TechTree_Lacks(9, 4));
    // 5 owns nothing 2 lacks: no trade.
    EXPECT_TRUE(TechTree_Lacks(9, 5));
    // Faction 6 owns 3, which 2 lacks, and 2 has much to give back, so only the low level prevents
    // this trade.
    EXPECT_TRUE(TechTree_Lacks(3, 2));
    auto services = Services();
    EXPECT_EQ(services.back(), "DiplomacyPanel_Refresh");
    Diplomacy_ExchangeAlliedTechs();
    EXPECT_FALSE(TechTree_Lacks(8, 2));
    EXPECT_FALSE(TechTree_Lacks(9, 4));
}

// --- the level script for a set of factions ---

class TriggersTest : public DiplomacyTest {
protected:
    void SetUp() override {
        DiplomacyTest::SetUp();
        Prepare(0, 1);
        for (uint32_t f : {0u, 6u, 7u}) Factions.playState[f] = 0;
        // In play: 1..5.
    }
    // Trigger 0: active, on condition row `condition`, for `faction`, outcome `outcome`.
    void Arm(uint32_t condition, uint32_t faction, uint8_t outcome = 0, uint8_t state = 1) {
        uint8_t* t = Trigger(0);
        t[0] = state;
        t[1] = outcome;
        t[4] = static_cast<uint8_t>(faction);
        t[6] = static_cast<uint8_t>(condition);
    }
};

// Shows how a condition is answered for a set instead of from the running game. Type 16 holds for
// a faction inside the set and fails outside it; types 2, 6 and 24 hold for one outside. Numbers
// beyond the factions count as outside. Type 20 also looks at the value.
TEST_F(TriggersTest, EachConditionTypeForASet) {
    struct Case {
        uint32_t type, faction, value;
        bool result;
    } cases[] = {
        {8, 0, 0, true},  {18, 0, 0, true},  {22, 0, 0, true},  {9, 0, 0, true},  // bit 0 is not the type
        {16, 2, 0, true}, {16, 4, 0, false}, {16, 200, 0, false},
        {20, 2, 0, true}, {20, 2, 5, false},
        {24, 4, 0, true}, {24, 2, 0, false}, {2, 4, 0, true}, {4, 2, 0, false}, {6, 4, 0, true}, {6, 300, 0, true},
        {10, 4, 0, false}, {12, 4, 0, false}, {0, 0, 0, false}, {254, 0, 0, false},
    };
    const uint32_t set = 1u << 1 | 1u << 2;  // key faction 1
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " faction " << c.faction << " value " << c.value);
        ScriptRows()[7] = {c.type, c.faction, c.value, 0};
        ScriptRows()[7].word |= 1;  // the live result bit says true
        Arm(7, 5);                  // 5 is neither in the set nor the key: a true condition answers false
        const std::vector<uint8_t> before = level_;
        // The armed trigger has outcome 0 for a faction outside the set, which denies. A true
        // condition therefore shows as false here, and a false one as true, because no trigger
        // matches.
        EXPECT_EQ(Diplomacy_TriggersAllow(1, set), !c.result);
        EXPECT_EQ(level_, before);  // the level's own rows are not written
    }
}

TEST_F(TriggersTest, PostfixExpressionsOverOtherRows) {
    ScriptRows()[1] = {8, 0, 0, 0};   // true
    ScriptRows()[2] = {16, 5, 0, 0};  // false for the set
    ScriptRows()[3] = {0, 0, 0, 0};   // a later row: its live bit is read before it is evaluated
    // Tokens below 64 push the result of that row, 253 negates, 254 is and, 255 is or, and 252
    // ends the expression. For {1, 2, 255, 252}, true or false gives true. An operator short of
    // operands, row 64 and an empty expression all give false.
    struct Case {
        std::vector<uint8_t> tokens;
        bool liveBit3;
        bool result;
    } cases[] = {
        {{1, 252}, false, true},           {{2, 252}, false, false},       {{1, 2, 255, 252}, false, true},
        {{1, 2, 254, 252}, false, false},  {{2, 253, 252}, false, true},   {{255, 252}, false, false},
        {{1, 254, 252}, false, false},     {{253, 252}, false, false},     {{64, 252}, false, false},
        {{252}, false, false},             {{3, 252}, true, false},        {{5, 252}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tokens));
        ScriptRows()[4] = {26, 0, 0, 0};
        // The type occupies the first byte of the row and the tokens the 15 after it. The rest is
        // filled with 252, so a short expression ends where it should.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&ScriptRows()[4]);
        std::fill(bytes + 1, bytes + 16, 252);
        std::copy(c.tokens.begin(), c.tokens.end(), bytes + 1);
        ScriptRows()[5] = {0, 0, 0, 0};
        // Row 4 reads a row before it by its fresh result and a row after it by its live bit. With
        // both live bits set, {3, 252} is false because row 3 has just been evaluated, while {5,
        // 252} is true because row 5 has not.
        ScriptRows()[5].word = c.liveBit3 ? 1 : 0;  // row 5 (type 0) is false once evaluated
        ScriptRows()[3].word = c.liveBit3 ? 1 : 0;
        Arm(4, 5);
        EXPECT_EQ(Diplomacy_TriggersAllow(1, 0b110), !c.result);
    }
}

// Outcome 0 allows a set that contains the trigger's faction and denies one that does not; outcome
// 1 does the reverse. A trigger that is not in state 1, names a faction out of play or has no true
// condition is passed over, and with no match left the answer is true.
TEST_F(TriggersTest, TheFirstMatchingTriggerDecides) {
    ScriptRows()[0] = {8, 0, 0, 0};
    struct Case {
        const char* name;
        uint32_t faction;
        uint8_t outcome, state;
        uint32_t condition;
        bool answer;
    } cases[] = {
        {"in the set, outcome 0", 2, 0, 1, 0, true},
        {"in the set, outcome 1", 2, 1, 1, 0, false},
        {"the key faction, outcome 0", 1, 0, 1, 0, true},
        {"outside the set, outcome 0", 4, 0, 1, 0, false},
        {"outside the set, outcome 1", 4, 1, 1, 0, true},
        {"outcome 2", 2, 2, 1, 0, false},
        {"fired, not armed", 4, 0, 3, 0, true},
        {"faction out of play", 6, 0, 1, 0, true},
        {"faction above 7", 9, 0, 1, 0, true},
        {"condition 64", 4, 0, 1, 64, true},
        {"condition false", 4, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arm(c.condition, c.faction, c.outcome, c.state);
        EXPECT_EQ(Diplomacy_TriggersAllow(1, 0b110), c.answer);
    }
    // The set of every faction in play: true at once.
    Arm(0, 4, 0);
    EXPECT_TRUE(Diplomacy_TriggersAllow(1, 0b111110));
    // A second trigger is only read when the first does not match.
    Arm(1, 4, 0);
    uint8_t* second = Trigger(1);
    // With the first trigger's condition false, this one decides: outcome 1 for faction 2, which
    // is in the set, so the answer is false.
    second[0] = 1, second[1] = 1, second[4] = 2, second[6] = 0;
    EXPECT_FALSE(Diplomacy_TriggersAllow(1, 0b110));
}

// --- computer factions ---

class ComputerTest : public DiplomacyTest {
protected:
    void SetUp() override {
        DiplomacyTest::SetUp();
        Prepare(0, 1);
        for (uint32_t f : {1u, 5u, 6u, 7u}) Factions.playState[f] = 0;
        // In play: 2 (the other), 3 (the computer), 4. A trigger makes every
        // set without 4 answer false, so that levels up to 3 are not refused.
        ScriptRows()[0] = {8, 0, 0, 0};
        Trigger(0)[0] = 1;
        Trigger(0)[4] = 4;
        Trigger(0)[6] = 0;
        SetLevel(kC, 4, 0);
        SetLevel(4, kC, 0);
        Factions.playState[4] = 1;
    }
    // Only 2 and 3 react: 4 refuses (its own offer pending).
    void Level(uint32_t level) {
        // The computer's level towards 4 is held at 2, where it neither acts nor draws. The draws
        // and changes a case counts then come from its dealings with b alone.
        SetLevel(kC, kB, level);
        SetLevel(kC, 4, 2);
    }
};

// The levels afterwards are c's column of the ladder tables: accepting at 3 gives 4, an offer at 0
// gives 2, and a refusal that breaks takes 10 to 4. Without hits 0xD5 works like 0x55, so bit 7
// does not count; 0x155 fails, so bit 8 does. Flag 2 refuses at 0 and 3, flag 1 at 6, flag 0 at 10
// but not at 6.
TEST_F(ComputerTest, AnswersByLevelHitsAndNumbers) {
    struct Case {
        const char* name;
        uint32_t level, flags, hits;
        std::vector<uint32_t> random;
        uint32_t levelAfter;
        size_t draws;
    } cases[] = {
        {"offer accepted", 3, 0, 0, {0x55}, 4, 1},
        {"offer left", 3, 0, 0, {0x56}, 3, 1},
        {"offer accepted whatever bit 7", 3, 0, 0, {0xD5}, 4, 1},
        {"offer left for bit 1", 3, 0, 0, {0x57}, 3, 1},
        {"after hits, calm enough", 3, 0, 10, {0xF0000055}, 4, 1},
        {"after hits, too many", 3, 0, 16, {0xF0000055}, 3, 1},
        {"after hits, 9 bits", 3, 0, 10, {0xF0000155}, 3, 1},
        {"too many hits", 3, 0, 32, {0xF0000055}, 3, 1},
        {"own offer at 0", 0, 0, 0, {0x55}, 2, 1},
        {"own offer at 0, bit 7 ignored", 0, 0, 0, {0xD5}, 2, 1},
        {"own offer at 0, bit 8", 0, 0, 0, {0x155}, 0, 1},
        {"second offer at 4", 4, 0, 0, {0x55}, 5, 1},
        {"second stage offer at 8 with hits", 8, 0, 3, {0xF0000055}, 9, 1},
        {"own offer pending", 2, 0, 0, {}, 2, 0},
        {"flag 2 refuses, declines at 3", 3, 4, 0, {0x80}, 0, 1},
        {"flag 2 refuses, keeps at 3", 3, 4, 0, {0x100}, 3, 1},
        {"flag 2 refuses at 0: no draw", 0, 4, 0, {}, 0, 0},
        {"flag 1 refuses above 3", 6, 2, 0, {0x180}, 6, 1},
        {"flag 1 refuses and declines at 6", 6, 2, 0, {0x80}, 0, 1},
        {"flag 0 refuses above 7", 10, 1, 0, {0x80}, 4, 1},
        {"flag 0 lets 6 pass", 6, 1, 0, {0x55}, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Factions.tickNumber = 5000;
        Level(c.level);
        Factions.levelDiplomacyFlags = c.flags;
        std::memset(FactionHitCounters, 0, sizeof FactionHitCounters);
        // The counters are indexed by the faction that hit plus 8 times the faction that was hit:
        // here b's hits on c, 2 + 24 = 26.
        FactionHitCounters[kB + 8 * kC] = c.hits;
        ScriptRandom(c.random);
        Diplomacy_ComputerFactionsReact(kC);
        EXPECT_EQ(Diplomacy_Level(kB, kC), c.levelAfter);
        EXPECT_EQ(drawn_, c.draws);
    }
}

TEST_F(ComputerTest, UpToThreeTheLevelScriptDecides) {
    // Without the trigger every set is allowed, so the computer refuses.
    Trigger(0)[0] = 0;
    Level(0);
    ScriptRandom({0x55});
    Diplomacy_ComputerFactionsReact(kC);
    EXPECT_EQ(Diplomacy_Level(kB, kC), 0u);
    EXPECT_EQ(drawn_, 0u);
    // The sense is turned round: when the level script allows the set, the computer refuses the
    // alliance, and when the script denies it, the computer is free to deal.
    EXPECT_TRUE(Diplomacy_ComputerRefuses(kB, kC));
    Trigger(0)[0] = 1;
    EXPECT_FALSE(Diplomacy_ComputerRefuses(kB, kC));
}

// Runs seven computer factions against each other for 3000 ticks, twice from the same seed. Any
// dependence on something other than the seed and the prepared state would make the two histories
// differ.
TEST_F(ComputerTest, AFixedSeedGivesAFixedHistory) {
    RandomHook_Next = Random_NextSecondary;
    auto run = [&] {
        Random_Seed(20261214);
        Prepare(0, 1);
        for (uint32_t f = 1; f <= 7; ++f) Factions.playState[f] = 1;
        Factions.playState[0] = 0;
        std::vector<uint32_t> levels;
        for (uint32_t step = 0; step < 3000; ++step) {
            Factions.tickNumber = 1000 + step;
            for (uint32_t f = 1; f <= 7; ++f) Diplomacy_ComputerFactionsReact(f);
        }
        for (uint32_t f = 1; f <= 7; ++f) levels.push_back(Factions.records[f].relations);
        // The final generator state is compared too, so two runs with equal levels but a different
        // number of draws still count as different.
        levels.push_back(RandomSecondaryState);
        return levels;
    };
    const auto first = run();
    EXPECT_EQ(run(), first);
    // Something happened: some pair left level 0.
    bool moved = false;
    // A relations word holds four bits for each other faction. The faction's own four bits are
    // masked out, since they say nothing about a pair.
    for (uint32_t f = 1; f <= 7; ++f) moved = moved || (first[f - 1] & ~(15u << (4 * f))) != 0;
    EXPECT_TRUE(moved);
}

// --- hits ---

class HitTest : public DiplomacyTest {
protected:
    void SetUp() override {
        DiplomacyTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        ModelFileSpec spec;
        spec.models = {ModelSpec{.id = 1, .health = 100, .nodes = {MeshNode("leaf")}},
                       ModelSpec{.id = 2, .health = 100, .nodes = {MeshNode("leaf")}}};
        ASSERT_TRUE(LoadModels(spec, {ModelWord(spec, 1, 24, 1)}));  // model 2 is mobile
        // The hit faction is the local one, so its alerts are recorded.
        Prepare(0, kB);
        owner_ = Place(0, kC, 1);
        building_ = Place(1, kB, 1);
        unit_ = Place(2, kB, 2);
        // These two matrix entries are the position the alerts must report, given different values
        // so that a swap would show.
        Node(building_->root)->matrix.m[9] = 0x10000;
        Node(building_->root)->matrix.m[10] = 0x20000;
        definition_ = static_cast<uint8_t*>(Alloc(736));
        shot_ = static_cast<uint8_t*>(Alloc(64));
        // The shot is built as raw bytes: a 32-bit pointer to its definition at 0 and one to the
        // army that fired it at 40.
        AssetBytes_Put32(shot_, 0, Ptr32_FromPointer(definition_));
        AssetBytes_Put32(shot_, 40, Ptr32_FromPointer(&armies_[0]));
        // The array starts at byte 92, so entry 5 lies at 92 + 20 = 112 and entry 6 at 116.
        world_->words92[5] = 0x123;  // angle word (+112)
        world_->words92[6] = 0x456;  // view word (+116)
    }
    // Damage is a signed word in the definition, shared by the shots that point to it; a negative
    // amount repairs.
    void Damage(int32_t amount) { AssetBytes_Put32(definition_, 176, static_cast<uint32_t>(amount)); }
    ModelRuntime* owner_ = nullptr;
    ModelRuntime* building_ = nullptr;
    ModelRuntime* unit_ = nullptr;
    uint8_t* definition_ = nullptr;
    uint8_t* shot_ = nullptr;
};

// At 50 of 100 health the repairing army keeps its target. At full health the target is cleared
// and gen is set to 1, so that the army does not go on with a finished job. Repair shots never
// count as hits, although the two factions are hostile here.
TEST_F(HitTest, ARepairShotDropsAFullyRepairedTarget) {
    Damage(-5);
    armies_[0].mode = 1;
    armies_[0].target = Ptr32_FromPointer(&armies_[1]);
    armies_[0].gen = 40;
    building_->health = 50;
    Diplomacy_ReactToHit(building_, shot_);
    EXPECT_EQ(armies_[0].target, Ptr32_FromPointer(&armies_[1]));
    building_->health = 100;
    Diplomacy_ReactToHit(building_, shot_);
    EXPECT_EQ(armies_[0].target, 0u);
    EXPECT_EQ(armies_[0].gen, 1);
    EXPECT_EQ(FactionHitCounters[kC + 8 * kB], 0u);
}

TEST_F(HitTest, AHostileHitCountsAndAlertsTheHitFaction) {
    Damage(10);
    Factions.tickNumber = 700;
    Diplomacy_ReactToHit(building_, shot_);
    // One hit adds 256, whatever its damage of 10. The index is the shooter plus 8 times the hit
    // faction, 3 + 16 = 19.
    EXPECT_EQ(FactionHitCounters[kC + 8 * kB], 256u);
    EXPECT_EQ(Factions.records[kB].relationTicks[kC], 700u);
    EXPECT_EQ(Factions.records[kC].relationTicks[kB], 700u);
    // The place is passed with matrix entry 10 before entry 9, after the view and angle words.
    // Buildings use priority 8 and number 300.
    EXPECT_EQ(Alerts(), (std::vector<RecordedAlert>{{3, 0x456, 0x123, 0x20000, 0x10000, 8, 300}}));
    EXPECT_EQ(Factions.records[kB].buildingAlertTimer, 150u);
    EXPECT_EQ(Factions.records[kB].buildingAlertPlace[0], 0x10000);
    // While the timer runs above 50 only the place moves.
    Node(building_->root)->matrix.m[9] = 0x90000;
    Factions.records[kB].buildingAlertTimer = 60;
    Diplomacy_ReactToHit(building_, shot_);
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(Factions.records[kB].buildingAlertPlace[0], 0x90000);
    // Below 50 and far enough: announced again; near: not.
    Factions.records[kB].buildingAlertTimer = 49;
    // The place has moved by 0xC001 since the last hit, which is far enough to announce again. The
    // following hit has the timer at 49 too, but lands on the same spot and stays silent.
    Node(building_->root)->matrix.m[9] = 0x90000 + 0xC001;
    Diplomacy_ReactToHit(building_, shot_);
    EXPECT_EQ(Alerts().size(), 1u);
    Factions.records[kB].buildingAlertTimer = 49;
    Diplomacy_ReactToHit(building_, shot_);
    EXPECT_TRUE(Alerts().empty());
    // A mobile unit has its own timer and announcement; another local faction sees nothing.
    Diplomacy_ReactToHit(unit_, shot_);
    auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].number, 301u);
    EXPECT_EQ(alerts[0].priority, 7u);
    EXPECT_EQ(Factions.records[kB].unitAlertTimer, 150u);
    world_->viewFaction = kC;
    Factions.records[kB].unitAlertTimer = 0;
    Diplomacy_ReactToHit(unit_, shot_);
    EXPECT_TRUE(Alerts().empty());
    // Four hits on the building and two on the unit were counted, with or without an alert and
    // whoever was watching.
    EXPECT_EQ(FactionHitCounters[kC + 8 * kB], 256u * 6);
}

// A stray hit between allies is forgiven while the ticks since both sides' last change add up to
// less than 100. After that the bond breaks, unless the shooter is in mode 1 and aims at something
// other than the hit faction.
TEST_F(HitTest, AlliesKeepTheBondUnder100TicksAndBreakItLater) {
    Damage(10);
    struct Case {
        const char* name;
        uint32_t level;
        uint32_t ticksAgo;  // both sides' last change, this many ticks ago... split
        uint32_t mode;
        int aimedAt;  // army slot the owner targets, -1 none
        bool breaks;
        uint32_t announcement;
        int64_t hitAgo = -1;  // the hit faction's share of ticksAgo; -1: half
    } cases[] = {
        {"49 + 50 ticks", 4, 99, 0, -1, false, 0},
        // The two sides' ticks are added, whichever side has them.
        {"99 + 0 ticks", 4, 99, 0, -1, false, 0, 99},
        {"0 + 99 ticks", 4, 99, 0, -1, false, 0, 0},
        {"100 + 0 ticks", 4, 100, 0, -1, true, 11, 100},
        {"0 + 100 ticks", 4, 100, 0, -1, true, 11, 0},
        {"50 + 50 ticks, first stage", 4, 100, 0, -1, true, 11},
        {"second stage", 8, 100, 0, -1, true, 12},
        {"third offer received", 10, 1000, 0, -1, true, 12},
        {"aiming elsewhere", 4, 1000, 1, 0, false, 0},
        {"aiming at nothing", 4, 1000, 1, -1, false, 0},
        {"aiming at the hit faction", 4, 1000, 1, 2, true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.level, kB);
        SetLevel(kC, kB, c.level);
        // Sets both sides to the level, which Prepare did only for c. The alerts this may raise
        // are taken away by the next call, so that only those of the hit are compared.
        Diplomacy_SetRelation(0, 0, c.level, c.level, kB, kC);
        Alerts();
        Factions.tickNumber = 5000;
        // For 99 ticks the half is 49 and the other side gets 50. The split must not matter, only
        // the sum.
        const uint32_t hitAgo = c.hitAgo < 0 ? c.ticksAgo / 2 : static_cast<uint32_t>(c.hitAgo);
        Factions.records[kB].relationTicks[kC] = 5000 - hitAgo;
        Factions.records[kC].relationTicks[kB] = 5000 - (c.ticksAgo - hitAgo);
        armies_[0].mode = c.mode;
        armies_[0].target = c.aimedAt < 0 ? 0 : Ptr32_FromPointer(&armies_[c.aimedAt]);
        Diplomacy_ReactToHit(building_, shot_);
        EXPECT_EQ(Diplomacy_IsHostile(kB, kC), c.breaks);
        auto alerts = Alerts();
        if (c.breaks) {
            // A hit ends the alliance completely: even from 8 or 10 the level drops to 0, where
            // the break command would stop at 4.
            EXPECT_EQ(Diplomacy_Level(kB, kC), 0u);
            EXPECT_EQ(alerts, (std::vector<RecordedAlert>{{0, 0, 0, 0, 0, 2, 500 + c.announcement}}));
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
}

// Such hits are counted but change no relation, stamp no tick and start no alert timer. The single
// comparison at the end covers all four shots, including the one at faction 9 and the one without
// an owner.
TEST_F(HitTest, HitsWithinAFactionOrOfFactionZeroOnlyCount) {
    Damage(10);
    armies_[2].faction = kC;
    const FactionTable before = Factions;
    Diplomacy_ReactToHit(unit_, shot_);
    EXPECT_EQ(FactionHitCounters[kC + 8 * kC], 256u);
    armies_[2].faction = 0;
    Diplomacy_ReactToHit(unit_, shot_);
    EXPECT_EQ(FactionHitCounters[kC], 256u);
    armies_[2].faction = 9;
    Diplomacy_ReactToHit(unit_, shot_);
    // A shot may have no army behind it. The reaction then has no faction to blame and must return
    // without following the null pointer.
    AssetBytes_Put32(shot_, 40, 0);
    Diplomacy_ReactToHit(unit_, shot_);
    EXPECT_EQ(std::memcmp(&before, &Factions, sizeof Factions), 0);
    EXPECT_TRUE(Alerts().empty());
}

}  // namespace
