// The computer player's planning: the loader, the wish table with its merge,
// saturation and execution, the cache, the weights and evaluators on fixture
// definitions, the planners' conditions and amounts, the two choices for
// fixed random numbers, the threat counters and the round schedule.
#include <numeric>

#include "tests/fixtures/ki_file.h"
#include "tests/world/faction_support.h"
#include "world/computer_player.h"

namespace {

class AiTest : public FactionTest {
protected:
    void SetUp() override {
        FactionTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        // Buildings: 11 a class-11 producer (research slots 40 and 41), 13 a
        // factory making flag 0x20, 22 a class-22 producer; 1 a mobile unit.
        models_.models = {
            ModelSpec{.id = 11, .runtimeClass = 11, .health = 1000, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 13, .runtimeClass = 13, .capacity = 0x20, .health = 1000, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 22, .runtimeClass = 22, .health = 1000, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 1, .runtimeClass = 1, .targetClass = 2, .health = 400, .value388 = 100,
                      .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 2, .runtimeClass = 2, .targetClass = 3, .health = 800, .value388 = 300,
                      .nodes = {MeshNode("leaf")}},
        };
        ASSERT_TRUE(LoadModels(models_, {ModelWord(models_, 0, 564, 40), ModelWord(models_, 0, 560, 41),
                                         ModelWord(models_, 3, 24, 1), ModelWord(models_, 3, 12, 100)}));
        // Designs: 301 made by flag 0x10 (class 11), 50 by flag 8 (class 22),
        // 60 and 61 by flag 0x20 (factory), 62 by flag 0x40 (no producer).
        ArmyFileSpec armies;
        const std::pair<uint32_t, uint32_t> designs[] = {{301, 0x11}, {50, 0x09}, {60, 0x21}, {61, 0x21}, {62, 0x41}};
        for (const auto& [id, flags] : designs) {
            armies.armies.push_back(ArmySpec{.id = id, .flags = flags, .nodes = {ArmyNodeSpec{.modelId = id == 61 ? 2u : 1u}}});
        }
        Bytes bytes = ArmyFile_Write(armies);
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
        WriteKi(ki_);
        uint32_t error = 0;
        ASSERT_TRUE(Ai_Load(&error)) << error;
        traced_.clear();
        AiTraceHook = [](const char* what, uint32_t, int64_t a, int64_t b, int64_t) {
            traced_.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
        };
    }
    void TearDown() override {
        AiTraceHook = nullptr;
        Ai_Release();
        FactionTest::TearDown();
    }
    void WriteKi(const KiFileSpec& spec) { Write("engine\\ki.dat", KiFile_Write(spec)); }
    // A building or unit of the faction with its asset id.
    ModelRuntime* Own(size_t slot, uint32_t faction, uint32_t model, uint32_t asset) {
        ModelRuntime* runtime = Place(slot, faction, model);
        ArmyAt(slot, faction)->asset = asset;
        return runtime;
    }
    static std::vector<std::pair<uint32_t, uint32_t>> Wishes() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < AiWork.wishCount; ++i) out.push_back({AiWork.wishes->entries[i].word0, AiWork.wishes->entries[i].word1});
        return out;
    }
    static uint32_t Word0(uint32_t score, uint32_t kind) { return score << 4 | kind; }
    static uint32_t Word1(uint32_t id, uint32_t merges) { return merges << 16 | id; }

    ModelFileSpec models_;
    KiFileSpec ki_ = KiFile_Playing();
    static inline std::vector<std::string> traced_;
};

TEST_F(AiTest, WishesDrawAlwaysMergeAndSaturate) {
    ScriptRandom({7, 10, 11, 3, 5});
    Ai_AddWish(60, 1, 0);  // amount 1: drawn, nothing added
    EXPECT_EQ(drawn_, 1u);
    EXPECT_TRUE(Wishes().empty());
    Ai_AddWish(60, 4, 0);    // 4 x 5 + 10 % 4
    Ai_AddWish(60, 7, 0);    // merges: + 7 x 5 + 11 % 7
    Ai_AddWish(60, 9, 2);    // another kind: its own entry
    Ai_AddWish(61, -5, 0);   // negative: nothing
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{Word0(22 + 39, 0), Word1(60, 2)},
                                                                 {Word0(45 + 3, 2), Word1(60, 1)}};
    EXPECT_EQ(Wishes(), expected);
    EXPECT_EQ(drawn_, 5u);

    // A full table drops a new id but still merges.
    AiWork.wishCount = 0;
    for (uint32_t id = 0; id < kAiWishCapacity; ++id) Ai_AddWish(1000 + id, 2, 0);
    Ai_AddWish(5000, 2, 0);
    EXPECT_EQ(AiWork.wishCount, kAiWishCapacity);
    Ai_AddWish(1127, 2, 0);
    EXPECT_EQ(AiWish_Merges(AiWork.wishes->entries[127]), 2u);

    // Huge amounts saturate in the 28 score bits and never reach the kind.
    AiWork.wishCount = 0;
    Ai_AddWish(70, int64_t{1} << 40, 1);
    Ai_AddWish(70, 0x7FFFFFFF, 1);
    ASSERT_EQ(AiWork.wishCount, 1u);
    EXPECT_EQ(AiWork.wishes->entries[0].word0, 0xFFFFFFF1u);
    EXPECT_EQ(AiWish_Merges(AiWork.wishes->entries[0]), 2u);
}

TEST_F(AiTest, ExecutionSpendsTheStockInScoreOrderOnIdleProducers) {
    Factions.tickNumber = 0;
    Own(0, 3, 11, 310);  // class-11 producer, research slots 40 and 41
    Own(1, 3, 13, 311);  // factory, flag 0x20
    Own(2, 3, 22, 312);  // class-22 producer
    Ai_CollectCandidates(1, 3, world_);
    Row(40).researchValue32 = 50;
    Row(41).researchValue32 = 20;
    // The first wish costs 100 (design 60), then 100 again (60: its flag was
    // used), 300 (61), research 40 and 41, then the unknown id 999.
    AiWork.wishCount = 0;
    auto put = [](uint32_t score, uint32_t kind, uint32_t id) {
        AiWork.wishes->entries[AiWork.wishCount++] = {Word0(score, kind), Word1(id, 1)};
    };
    put(10, 0, 999);
    put(90, 0, 60);
    put(80, 0, 60);
    put(70, 0, 61);
    put(60, 2, 40);
    put(50, 2, 41);
    put(40, 0, 50);
    Factions.records[3].stockA = 100 + 100 + 300 + 50 + 20 + 100;
    EXPECT_FALSE(Ai_ExecuteWishes(3, world_));
    // Sorted by word 0, highest first.
    EXPECT_EQ(AiWish_Id(AiWork.wishes->entries[0]), 60u);
    EXPECT_EQ(AiWish_Id(AiWork.wishes->entries[6]), 999u);
    // 60 once (the factory's flag is used), 61 skipped for the same flag,
    // research 40 on the idle class-11 building, 41 not (the building is
    // used), 50 on the class-22 producer; 999 costs 0x7FFFFFFF and stops.
    const std::vector<std::string> expected = {"execute 60 0", "execute 40 2", "execute 50 0"};
    EXPECT_EQ(traced_, expected);
    EXPECT_EQ(Factions.records[3].queueCount, 2u);
    EXPECT_EQ(Runtime(ArmyAt(0, 3)->runtime)->researchTech, 40u);

    // The budget stops at the first wish it cannot pay.
    traced_.clear();
    Factions.records[3].queueCount = 0;
    Runtime(ArmyAt(0, 3)->runtime)->state = 0;
    Factions.records[3].stockA = 99;
    AiWork.wishCount = 0;
    put(90, 0, 60);
    put(80, 2, 41);
    EXPECT_TRUE(Ai_ExecuteWishes(3, world_));
    EXPECT_TRUE(traced_.empty());
    // A busy building (state 0x80) does not research.
    Factions.records[3].stockA = 1000;
    Runtime(ArmyAt(0, 3)->runtime)->state = 0x80;
    AiWork.wishCount = 0;
    put(80, 2, 41);
    EXPECT_TRUE(Ai_ExecuteWishes(3, world_));
    // An empty table answers "executed": a review round with no cached wish
    // ends the review instead of repeating it for the rest of the game.
    AiWork.wishCount = 0;
    EXPECT_FALSE(Ai_ExecuteWishes(3, world_));
}

// The order of equal wishes decides which of them the stock pays for, on
// every machine alike: the selection sort takes the first highest word 0
// for each place and swaps it there, so ties keep their order only while no
// higher entry is swapped past them; at equal scores research (kind 2) goes
// before an army type (kind 0).
TEST_F(AiTest, EqualWishesSortAsTheSelectionSortLeavesThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> wishes;  // (score, kind), ids 60, 61, 62 in table order
        std::vector<uint32_t> ids;                          // after the sort
    };
    const Case cases[] = {
        {"two equal", {{5, 0}, {5, 0}}, {60, 61}},
        {"equal after the highest", {{7, 0}, {5, 0}, {5, 0}}, {60, 61, 62}},
        {"the highest swapped past two equal", {{5, 0}, {5, 0}, {7, 0}}, {62, 61, 60}},
        {"the highest between two equal", {{5, 0}, {7, 0}, {5, 0}}, {61, 60, 62}},
        {"research before an army type of equal score", {{5, 0}, {5, 2}}, {61, 60}},
        {"a score one higher beats the kind", {{5, 2}, {6, 0}}, {61, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiWork.wishCount = 0;
        uint32_t id = 60;
        for (const auto& [score, kind] : c.wishes) {
            AiWork.wishes->entries[AiWork.wishCount++] = {Word0(score, kind), Word1(id++, 1)};
        }
        Ai_SortWishes();
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < AiWork.wishCount; ++i) ids.push_back(AiWish_Id(AiWork.wishes->entries[i]));
        EXPECT_EQ(ids, c.ids);
    }
    // Of two equal wishes for the one factory the first in sorted order is
    // made: 61 after the swap (60 and 61 cost 100 each, 62 is higher).
    Own(0, 3, 13, 311);
    Ai_CollectCandidates(1, 3, world_);
    AiWork.wishCount = 0;
    AiWork.wishes->entries[AiWork.wishCount++] = {Word0(5, 0), Word1(60, 1)};
    AiWork.wishes->entries[AiWork.wishCount++] = {Word0(5, 0), Word1(61, 1)};
    AiWork.wishes->entries[AiWork.wishCount++] = {Word0(9, 0), Word1(62, 1)};
    Factions.records[3].stockA = 10000;
    traced_.clear();
    EXPECT_FALSE(Ai_ExecuteWishes(3, world_));
    const std::vector<std::string> expected = {"execute 61 0"};
    EXPECT_EQ(traced_, expected);
}

TEST_F(AiTest, TheCacheKeepsThreeWishes) {
    AiWork.wishCount = 0;
    for (uint32_t i = 0; i < 5; ++i) AiWork.wishes->entries[AiWork.wishCount++] = {Word0(100 - i, 0), Word1(60 + i, 1)};
    AiCandidateCache_Store(2);
    EXPECT_EQ(AiFaction_CacheCount(Factions.records[2]), 3u);
    AiWork.wishCount = 0;
    AiCandidateCache_Restore(2);
    EXPECT_EQ(AiWork.wishCount, 3u);
    EXPECT_EQ(AiWish_Id(AiWork.wishes->entries[2]), 62u);
    // A damaged count of 5 restores 3, with its line each time.
    LogCapture log;
    AiFaction_CacheCount(Factions.records[2]) = 5;
    AiCandidateCache_Restore(2);
    EXPECT_EQ(AiWork.wishCount, 3u);
    EXPECT_EQ(AiFaction_CacheCount(Factions.records[2]), 3u);
    EXPECT_TRUE(log.Has("AI: faction candidate cache with 5 saved entries, bounded to 3"));
}

TEST_F(AiTest, WeightsOnFixtureRows) {
    FactionRecord& r = Factions.records[2];
    Row(90).unused[0] = 300;   // value
    Row(210).unused[0] = 77;
    Ai_CollectCandidates(1, 2, world_);
    EXPECT_EQ(AiWeight_Zero(2, 90, world_), 0);
    EXPECT_EQ(AiWeight_Fixed(2, 90, world_), 300);
    struct Case {
        int32_t stockA;
        uint32_t shortage, used, incomeB, freeEnergy, technology;
        int64_t weight;
    };
    const Case cases[] = {
        {100, 0, 0, 0, 0, 90, 0},            // below ki 96 (200)
        {200, 0, 0, 0, 0, 210, 77},          // 210: the value
        {200, 10, 20, 0, 0, 90, 0},          // zero divisor: q = 0
        {200, 100, 140, 1, 0, 90, 4500},     // q = 240 x 256 / 16 = 3840: 3840 x 300 / 256
        {200, 10, 4, 1, 0, 90, 0},           // q = 14 x 256 / 16 = 224 < 240
    };
    for (const Case& c : cases) {
        r.stockA = c.stockA;
        r.energyShort = c.shortage;
        r.energyUsed = c.used;
        r.incomeB = c.incomeB;
        r.freeEnergy = c.freeEnergy;
        EXPECT_EQ(AiWeight_Economy(2, c.technology, world_), c.weight) << c.stockA << " " << c.technology;
    }
}

TEST_F(AiTest, TheEvaluatorScoresOnFixtureDefinitions) {
    TechTree_ComputeLevels();
    // Maxima: class 2 health 400 (model 1), class 3 800; word +12 of mobile models 100.
    const ArmyAssetRecord* design = ArmyAsset_Find(60);  // model 1: mobile, health 400, +12 100
    AssetBytes_Put32(const_cast<ArmyAssetRecord*>(design), 116, 3);
    AssetBytes_Put32(const_cast<ArmyAssetRecord*>(design), 112, 5);
    AssetBytes_Put32(const_cast<ArmyAssetRecord*>(design), 120, 7);
    // attack: base -256 (mobile), l = (400 x 512 / 400 + -64 x 100 / 100 - 256) x 8 = 1536
    EXPECT_EQ(Ai_EvaluateUnit(AiAttackEvaluator, design, 2), 512 * 3 + 0 * 5 + 256 * 7 + 12 * 1536);
    // defence: base 0, l = (0 + 512 + 0) x 8
    EXPECT_EQ(Ai_EvaluateUnit(AiDefenceEvaluator, design, 2), 128 * 3 + 512 * 5 + 0 + 12 * 4096);
    // Model 2 is not mobile: word +12 counts 0 x w9, base -4096 for support.
    const ArmyAssetRecord* heavy = ArmyAsset_Find(61);
    EXPECT_EQ(Ai_EvaluateUnit(AiSupportEvaluator, heavy, 2), 12 * ((800 * 384 / 800 + 0 - 4096) * 8));
    // Zero maxima count as 0 and say so once.
    LogCapture log;
    TechTreeLevels.speedMaximum = 0;
    EXPECT_EQ(Ai_EvaluateUnit(AiDefenceEvaluator, design, 2), 128 * 3 + 512 * 5 + 12 * (0 * 8));
    EXPECT_TRUE(log.Has("AI: divisor largest word +12 of mobile definitions is 0; the term counts as 0"));
}

TEST_F(AiTest, TheCombatChoiceForFixedNumbers) {
    FactionRecord& r = Factions.records[2];
    r.threatCounters[2] = 3;
    r.threatCounters[3] = 0;
    r.threatCounters[4] = 0;
    ArmyFileSpec armies;
    for (uint32_t id : {321u, 322u, 323u, 302u, 303u, 304u, 305u}) armies.armies.push_back(ArmySpec{.id = id, .nodes = {ArmyNodeSpec{}}});
    Bytes bytes = ArmyFile_Write(armies);
    ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size()));
    Ai_CollectCandidates(1, 2, world_);
    // 321: (4 x 300 + 100 + 100) / 4 = 350 + (r & 0x7F); 322: (400 + 300 + 100) / 4 = 200 + bits 19..25;
    // 323: 200 + bits 7..13.
    struct Case {
        uint32_t r, choice;
    };
    // 322 and 323 reach at most 327 and never pass 321's 350.
    const Case cases[] = {{0, 321}, {0x7Fu << 19, 321}, {0x7Fu << 7, 321}};
    for (const Case& c : cases) {
        ScriptRandom({c.r});
        uint32_t listed = 9;
        EXPECT_EQ(Ai_ChooseCombatUnit(2, &listed), c.choice) << c.r;
        EXPECT_EQ(listed, 0u);
        EXPECT_EQ(drawn_, 1u);
    }
    // With 321 listed, 322 and 323 both score 200: the first stays unless
    // 323 is strictly higher.
    ScriptRandom({0, 1u << 7});
    uint32_t listed = 0;
    Own(0, 2, 1, 321);
    Ai_CollectCandidates(1, 2, world_);
    EXPECT_EQ(Ai_ChooseCombatUnit(2, &listed), 322u);
    EXPECT_EQ(listed, 1u);
    EXPECT_EQ(Ai_ChooseCombatUnit(2, &listed), 323u);

    // The economy choice without a path grid: every share 0; 302 wins on its slice.
    ScriptRandom({0x3FFF});
    EXPECT_EQ(Ai_ChooseEconomyBuilding(2, &listed), 302u);
    EXPECT_EQ(listed, 0u);
    // With 302 listed the first slice goes to 303 (16383), then 304 (511) and 305 (15).
    Own(1, 2, 11, 302);
    Ai_CollectCandidates(1, 2, world_);
    ScriptRandom({0x3FFF});
    EXPECT_EQ(Ai_ChooseEconomyBuilding(2, &listed), 303u);
    EXPECT_EQ(listed, 1u);
}

TEST_F(AiTest, PlannersAddTheirWishes) {
    FactionRecord& r = Factions.records[2];
    ScriptRandom({});
    Own(0, 2, 11, 330);  // has 330
    Ai_CollectCandidates(1, 2, world_);
    // 310: T = 10 + (160 >> 4) = 20 > U = 160 >> 4 = 10; amount 64 x max(1, 48 >> 4) x 10 / 10 / 16 = 12.
    r.incomeB = 10;
    r.freeEnergy = 160;
    r.generatorCapacity = 160;
    r.energyUsed = 40;
    r.energyShort = 8;
    AiWork.wishCount = 0;
    Ai_PlanAsset310(2, world_);
    ASSERT_EQ(AiWork.wishCount, 1u);
    EXPECT_EQ(AiWork.wishes->entries[0].word0, Word0(12 * 5, 0));
    // ki 76 = 0: the amount drops to 0 and nothing is added.
    ki_.asset310Divisor = 0;
    WriteKi(ki_);
    uint32_t error = 0;
    ASSERT_TRUE(Ai_Load(&error));
    Ai_CollectCandidates(1, 2, world_);
    Ai_PlanAsset310(2, world_);
    EXPECT_EQ(AiWork.wishCount, 0u);

    // Storage 331: full storage asks four times.
    r.capacityA = 1000;
    r.stockA = 1000;
    AiWork.wishCount = 0;
    Ai_PlanStorage(120, 331, 2, world_);
    ASSERT_EQ(AiWork.wishCount, 1u);
    EXPECT_EQ(AiWish_Score(AiWork.wishes->entries[0]), 480u * 5);
    r.stockA = 0;  // free space 1000 >= ki 88 (500): nothing
    AiWork.wishCount = 0;
    Ai_PlanStorage(120, 331, 2, world_);
    EXPECT_EQ(AiWork.wishCount, 0u);

    // The economy building without technology 1: 301 with ki 28 when S >= D + ki 64.
    r.incomeB = 20;
    r.freeEnergy = 0;
    r.generatorCapacity = 1000;
    r.energyUsed = 0;
    r.energyShort = 0;
    Factions.records[2].technologies[0] = 1;  // technology 0 only
    AiWork.wishCount = 0;
    Ai_PlanEconomyBuilding(2, world_);
    ASSERT_EQ(AiWork.wishCount, 1u);
    EXPECT_EQ(AiWish_Id(AiWork.wishes->entries[0]), 301u);
    EXPECT_EQ(AiWish_Score(AiWork.wishes->entries[0]), 300u * 5);
    // Short of energy: D + 2 > S.
    r.energyUsed = 20 * 16;
    AiWork.wishCount = 0;
    Ai_PlanEconomyBuilding(2, world_);
    EXPECT_EQ(AiWork.wishCount, 0u);
    EXPECT_TRUE(Ai_IsShort(2, 2));
    EXPECT_FALSE(Ai_IsShort(0, 2));
}

TEST_F(AiTest, ThreatCountersDecayAndCountHostileArmies) {
    Factions.tickNumber = 2;  // faction 0's block: nobody plans
    Factions.records[3].threatCounters[2] = 100;
    Factions.records[3].threatCounters[5] = 0xFFFFFFF0u;
    Own(0, 4, 1, 60);                      // category 2, faction 4
    ArmyAt(0, 4)->visibleMask = 1u << 7;   // faction 3 targets it
    Ai_Step(world_);
    // (3 x 100 + 1) >> 2 + 1 = 76, plus 256.
    EXPECT_EQ(Factions.records[3].threatCounters[2], 76u + 256);
    EXPECT_EQ(Factions.records[3].threatCounters[0], 1u);  // 0 -> 1
    // Unsigned as kept: 3x wraps in 32 bits; the highest is taken signed, at least 0.
    EXPECT_EQ(Factions.records[3].threatCounters[5], ((3u * 0xFFFFFFF0u + 1) >> 2) + 1);
    EXPECT_EQ(AiFaction_HighestThreat(Factions.records[3]), ((3u * 0xFFFFFFF0u + 1) >> 2) + 1);
    EXPECT_EQ(Factions.records[4].threatCounters[2], 1u);  // its own faction adds nothing
    // Every computer faction's extraction rate is the trailer's word afterwards.
    Factions.word3A18 = 200;
    Ai_Step(world_);
    EXPECT_EQ(Factions.records[3].extractionRate, 200u);
    players_.push_back({0, 3});  // a session player holds faction 3
    Ai_Step(world_);
    EXPECT_EQ(Factions.records[3].extractionRate, 256u);
}

TEST_F(AiTest, EachFactionPlansTwiceIn64TicksAlternatingRounds) {
    players_.push_back({0, 1});
    std::vector<std::pair<uint32_t, uint32_t>> rounds;  // tick, faction
    // A round is seen by its collection: the lists' faction and a fresh headquarters mark.
    for (uint32_t tick = 0; tick < 128; ++tick) {
        if ((tick & 7) != 2 && (tick & 7) != 6) continue;
        Factions.tickNumber = tick;
        AiWork.faction = 99;
        Ai_Step(world_);
        if (AiWork.faction != 99) rounds.push_back({tick, AiWork.faction});
    }
    // Faction 1 is the player's; factions 2..7 plan at ticks 8k + 2 and 8k + 6 of block k.
    ASSERT_EQ(rounds.size(), 2u * 6 * 2);
    for (const auto& [tick, faction] : rounds) EXPECT_EQ((tick >> 3) & 7, faction);
    // The game flag 0x2 rests the computer in a local game.
    gameFlags_ = 2;
    Factions.tickNumber = 8 * 3 + 2;
    AiWork.faction = 99;
    Ai_Step(world_);
    EXPECT_EQ(AiWork.faction, 99u);
}

TEST_F(AiTest, AShortTuningFileIsRefused) {
    LogCapture log;
    ki_.size = 507;
    WriteKi(ki_);
    uint32_t error = 0;
    EXPECT_FALSE(Ai_Load(&error));
    EXPECT_EQ(error, 20u);
    EXPECT_TRUE(log.Has("Ai_Load: engine\\ki.dat has 507 bytes, 508 needed; start-up ends"));
    EXPECT_STREQ(ErrorDetail_Narrow(0), "engine\\ki.dat");
    // Without data the sub-step does nothing.
    const FactionTable before = Factions;
    Ai_Step(world_);
    EXPECT_EQ(std::memcmp(&before, &Factions, sizeof Factions), 0);
}

}  // namespace
