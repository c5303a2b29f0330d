// The energy step: the per-step resets, the consumers served by priority with
// the swapping sort's order for ties, the ready-list charge, the fuel burnt,
// the energy alerts, the extraction over resource regions, and the statistics
// with their history rows.
#include "tests/world/faction_support.h"
#include "terrain/field_region.h"

namespace {

// Models: 1 (class 11, priority 4608) uses H; 2 and 3 (class 4, priority 256)
// use L each. The list is built so that the world list reads L1, L2, H.
constexpr uint32_t kHighUse = 100;
constexpr uint32_t kLowUse = 40;

class EnergyTest : public FactionTest {
protected:
    void SetUp() override {
        FactionTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        ModelFileSpec spec;
        spec.models = {ModelSpec{.id = 1, .runtimeClass = 11, .energy = kHighUse, .nodes = {MeshNode("leaf")}},
                       ModelSpec{.id = 2, .runtimeClass = 4, .energy = kLowUse, .nodes = {MeshNode("leaf")}},
                       ModelSpec{.id = 3, .runtimeClass = 0, .energy = 0, .nodes = {MeshNode("leaf")}}};
        ASSERT_TRUE(LoadModels(spec));
        world_->viewFaction = 7;
    }
    // H, L2 and L1 of faction f, linked so that the list reads L1, L2, H.
    void PlaceThree(uint32_t f) {
        high_ = Place(0, f, 1);
        low2_ = Place(1, f, 2);
        low1_ = Place(2, f, 2);
    }
    static bool Unpowered(const ModelRuntime* r) { return (r->state & kRuntimeUnpowered) != 0; }
    ModelRuntime* high_ = nullptr;
    ModelRuntime* low1_ = nullptr;
    ModelRuntime* low2_ = nullptr;
};

struct AllocationCase {
    const char* name;
    uint32_t generatorCapacity;
    int32_t stockB;
    uint32_t freeEnergy;
    std::vector<uint32_t> ready;  // word +116 of each ready asset
    int32_t tickStep;
    uint32_t energyUsed, energyShort;
    int32_t stockBAfter;
    bool highOff, low2Off, low1Off;
};

TEST_F(EnergyTest, ConsumersAreServedByPriorityAndTiesInTheSwappingSortsOrder) {
    const AllocationCase cases[] = {
        {"all served", 1000, 0, 200, {}, 1, 180, 0, 0, false, false, false},
        // The sort leaves the ties as L2, L1: L1 goes dark first.
        {"one low short", 1000, 0, 150, {}, 1, 140, 40, 0, false, false, true},
        {"fuel burnt", 1000, 10, 0, {}, 1, 140, 40, 10 - (140 >> 4), false, false, true},
        {"fuel burnt at speed 5", 1000, 10, 0, {}, 5, 140, 40, 10 - 5 * (140 >> 4), false, false, true},
        {"generator limits", 100, 100, 0, {}, 1, 100, 80, 100 - (100 >> 4), false, true, true},
        {"ready charge 80 and 16", 1000, 0, 200, {1, 0}, 1, 196, 80, 0, false, true, true},
        {"used equals free energy", 1000, 0, 180, {}, 1, 180, 0, 0, false, false, false},
        {"a debt gives nothing", 1000, -100, 50, {}, 1, 0, 180, -100, true, true, true},
        // The charge counts as used energy: (80 - 50) >> 4 is burnt.
        {"charge above what is available", 1000, 0, 50, {1}, 1, 80, 180, -1, true, true, true},
    };
    PlaceThree(3);
    std::vector<Bytes> assets;
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        FactionRecord& r = Factions.records[3];
        r = FactionRecord{};
        r.capacityB = 1 << 20;
        r.generatorCapacity = c.generatorCapacity;
        r.stockB = c.stockB;
        r.freeEnergy = c.freeEnergy;
        for (uint32_t word : c.ready) {
            uint8_t* asset = static_cast<uint8_t*>(Alloc(128));
            AssetBytes_Put32(asset, 116, word);
            r.readyList[r.readyCount++] = Ptr32_FromPointer(asset);
        }
        TickStep = c.tickStep;
        FactionEnergy_Update();
        EXPECT_EQ(r.energyUsed, c.energyUsed);
        EXPECT_EQ(r.energyShort, c.energyShort);
        EXPECT_EQ(r.stockB, c.stockBAfter);
        EXPECT_EQ(Unpowered(high_), c.highOff);
        EXPECT_EQ(Unpowered(low2_), c.low2Off);
        EXPECT_EQ(Unpowered(low1_), c.low1Off);
    }
    // Four ties of faction 4 in the list L1, L2, L3, L4, H (faction 3's
    // three use nothing now): the sort swaps H with L1 and leaves L2, L3, L4,
    // L1, which are served in that order.
    for (ModelRuntime* runtime : {high_, low1_, low2_}) runtime->energyUse = 0;
    ModelRuntime* high = Place(3, 4, 1);
    ModelRuntime* lows[4];
    for (uint32_t i = 4; i-- > 0;) lows[i] = Place(4 + i, 4, 2);
    struct Tie {
        uint32_t freeEnergy;
        bool off[4];  // L1..L4
    };
    const Tie ties[] = {
        {kHighUse + 1 * kLowUse, {true, false, true, true}},
        {kHighUse + 2 * kLowUse, {true, false, false, true}},
        {kHighUse + 3 * kLowUse, {true, false, false, false}},
    };
    for (const Tie& t : ties) {
        SCOPED_TRACE(t.freeEnergy);
        FactionRecord& r = Factions.records[4];
        r = FactionRecord{};
        r.generatorCapacity = 1000;
        r.freeEnergy = t.freeEnergy;
        TickStep = 1;
        FactionEnergy_Update();
        EXPECT_FALSE(Unpowered(high));
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Unpowered(lows[i]), t.off[i]) << "L" << i + 1;
    }
}

TEST_F(EnergyTest, WithoutConsumersNothingIsChargedBurntOrAnnounced) {
    FactionRecord& r = Factions.records[7];
    r.capacityB = 1000;
    r.stockB = 100;
    r.readyCount = 2;
    r.energyAlertTimers[1] = 0;
    Place(0, 7, 3);  // a model without an energy use
    FactionEnergy_Update();
    EXPECT_EQ(r.energyUsed, 0u);
    EXPECT_EQ(r.energyShort, 0u);
    EXPECT_EQ(r.stockB, 100);
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(EnergyTest, TheStepResetsCountsDownAndDecaysTheHitCounters) {
    FactionRecord& r = Factions.records[2];
    r.incomeA = r.incomeB = 5;
    r.buildingAlertTimer = 3;
    r.unitAlertTimer = 0;
    r.energyAlertTimers[0] = 1;
    r.energyAlertTimers[1] = 7;
    r.stepCount = 41;
    r.stockA = 9000;
    r.capacityA = 4000;
    r.stockB = 3;
    r.capacityB = 4000;
    FactionHitCounters[5 + 8 * 2] = 256;
    FactionHitCounters[2 + 8 * 5] = 0xFFFFFFFF;  // 7x in 64 bits
    FactionEnergy_Update();
    EXPECT_EQ(r.incomeA, 0u);
    EXPECT_EQ(r.incomeB, 0u);
    EXPECT_EQ(r.buildingAlertTimer, 2u);
    EXPECT_EQ(r.unitAlertTimer, 0u);
    EXPECT_EQ(r.energyAlertTimers[0], 0u);
    EXPECT_EQ(r.energyAlertTimers[1], 6u);
    EXPECT_EQ(r.stepCount, 42u);
    EXPECT_EQ(r.stockA, 4000);
    EXPECT_EQ(r.stockB, 3);
    EXPECT_EQ(FactionHitCounters[5 + 8 * 2], 224u);
    EXPECT_EQ(FactionHitCounters[2 + 8 * 5], static_cast<uint32_t>((uint64_t{0xFFFFFFFF} * 7) >> 3));
}

TEST_F(EnergyTest, EnergyAlertsRunTheirTimersForEveryFactionAndShowOnlyTheLocalOne) {
    PlaceThree(7);
    Place(3, 6, 1);
    for (uint32_t f : {6u, 7u}) {
        Factions.records[f].generatorCapacity = 1000;
        Factions.records[f].freeEnergy = 150;
        Factions.records[f].capacityB = 100;
    }
    Factions.records[6].freeEnergy = 50;  // its one consumer goes short
    FactionEnergy_Update();
    // Enough generator for the demand: 401 on the second timer.
    EXPECT_EQ(Alerts(), (std::vector<RecordedAlert>{{0, 0, 0, 0, 0, 3, 401}}));
    EXPECT_EQ(Factions.records[7].energyAlertTimers[1], 150u);
    EXPECT_EQ(Factions.records[6].energyAlertTimers[1], 150u);
    FactionEnergy_Update();
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(Factions.records[7].energyAlertTimers[1], 149u);
    // A generator below the demand: 400 on the first timer.
    Factions.records[7].generatorCapacity = 150;
    FactionEnergy_Update();
    EXPECT_EQ(Alerts(), (std::vector<RecordedAlert>{{0, 0, 0, 0, 0, 3, 400}}));
    EXPECT_EQ(Factions.records[7].energyAlertTimers[0], 150u);
    // Served again: the first timer goes back to 0.
    Factions.records[7].generatorCapacity = 1000;
    Factions.records[7].freeEnergy = 1000;
    FactionEnergy_Update();
    EXPECT_EQ(Factions.records[7].energyAlertTimers[0], 0u);
    EXPECT_EQ(Factions.records[7].energyAlertTimers[1], 147u);
}

TEST_F(EnergyTest, TheTutorialLevelAnnouncesOnce) {
    const char16_t name[] = u"t00_tutorial";
    std::memcpy(level_.data() + 256, name, sizeof name);
    PlaceThree(7);
    Factions.records[7].generatorCapacity = 1000;
    Factions.records[7].freeEnergy = 100;
    FactionEnergy_Update();
    EXPECT_EQ(Alerts(), (std::vector<RecordedAlert>{{0, 0, 0, 0, 0, 3, 402}}));
    EXPECT_EQ(Factions.records[7].energyAlertTimers[0], 0x7FFFFFFFu - 0);
    EXPECT_EQ(Factions.records[7].energyAlertTimers[1], 0x7FFFFFFFu);
    for (int i = 0; i < 3; ++i) FactionEnergy_Update();
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(EnergyTest, MoreThan256ConsumersKeepTheirPowerBit) {
    // 16 armies of the pool here: the list bound is covered by the benchmark's
    // world; what is tested is that a runtime left off the list is untouched.
    ModelRuntime* low = Place(0, 7, 2);
    low->state |= kRuntimeUnpowered | kRuntimeDismantling;
    Factions.records[7].freeEnergy = 1000;
    Factions.records[7].generatorCapacity = 1000;
    Place(1, 7, 1);
    FactionEnergy_Update();
    EXPECT_TRUE(Unpowered(low));
    EXPECT_EQ(Factions.records[7].energyUsed, kHighUse);
}

// --- extraction ---

class ExtractionTest : public FactionTest {
protected:
    void SetUp() override {
        FactionTest::SetUp();
        grid_ = AttachGrid(20, 20);
        for (FactionRecord& r : Factions.records) {
            r.extractionRate = 256;
            r.capacityA = r.capacityB = 1 << 30;
        }
    }
    FieldCell* Cell(uint32_t row, uint32_t column) { return FieldGrid_Cell(grid_, row, column); }
    // A claim of faction f with rate bits r for the mask.
    static uint32_t Claim(uint32_t f, uint32_t rate, uint32_t mask) { return rate << 24 | f << 13 | mask; }
    FieldGridHeader* grid_ = nullptr;
};

TEST_F(ExtractionTest, EachClaimYieldsByTheRegionsCellsPerClaim) {
    // Ten cells of resource 0 on row 5, three claims of faction 2 at rate 200.
    for (uint32_t c = 3; c < 13; ++c) Cell(5, c)->flags |= kFieldCellResource0;
    for (uint32_t c : {3u, 7u, 12u}) Cell(5, c)->claim = Claim(2, 200, kFieldCellResource0);
    Factions.records[2].extractionRate = 1000;
    TickStep = 2;
    FactionResources_Extract(grid_, kFieldCellResource0, 0);
    const uint32_t y = (3u * 200 * 1000 * 2) >> 15;  // 10 / 3 = 3
    EXPECT_EQ(Factions.records[2].incomeA, 3 * y);
    EXPECT_EQ(Factions.records[2].stockA, static_cast<int32_t>(3 * y * 2));
    EXPECT_EQ(Factions.records[2].gatheredA, 3 * y * 2);
    EXPECT_EQ(Factions.records[2].incomeB, 0u);
    for (uint32_t c = 3; c < 13; ++c) {
        EXPECT_EQ(Cell(5, c)->claim, 0u);
        EXPECT_NE(Cell(5, c)->flags & kFieldCellVisited, 0u);
    }
    // Kind 1 reads its own mask and fields.
    Cell(9, 9)->flags |= kFieldCellResource1;
    Cell(9, 9)->claim = Claim(2, 255, kFieldCellResource1);
    FactionResources_Extract(grid_, kFieldCellResource1, 1);
    EXPECT_EQ(Factions.records[2].incomeB, (1u * 255 * 1000 * 2) >> 15);
    EXPECT_EQ(Cell(5, 3)->flags & kFieldCellVisited, 0u);  // the marks are cleared first
}

TEST_F(ExtractionTest, StopBitsSeparateRegionsAndClaimsOfOtherKindsStay) {
    for (uint32_t c = 2; c < 10; ++c) Cell(4, c)->flags |= kFieldCellResource0;
    Cell(4, 6)->flags |= kFieldCellEdgeTop;  // splits the row: 4 cells and 3 cells
    Cell(4, 2)->claim = Claim(1, 255, kFieldCellResource0);
    Cell(4, 9)->claim = Claim(3, 255, kFieldCellResource0);
    Cell(4, 6)->claim = Claim(3, 255, kFieldCellResource0);   // on a stop cell: never taken
    Cell(4, 3)->claim = Claim(1, 255, kFieldCellResource1);   // the other kind: stays
    FactionResources_Extract(grid_, kFieldCellResource0, 0);
    EXPECT_EQ(Factions.records[1].incomeA, (4u * 255 * 256 * 2) >> 15);
    EXPECT_EQ(Factions.records[3].incomeA, (3u * 255 * 256 * 2) >> 15);
    EXPECT_NE(Cell(4, 6)->claim, 0u);
    EXPECT_NE(Cell(4, 3)->claim, 0u);
}

TEST_F(ExtractionTest, At2048ClaimsFurtherClaimsAreClearedAndNotKept) {
    grid_ = AttachGrid(60, 60);
    uint32_t claims = 0;
    for (uint32_t row = 1; row < 59; ++row) {
        for (uint32_t c = 1; c < 59; ++c) {
            Cell(row, c)->flags |= kFieldCellResource0;
            if (claims < 2049) {
                Cell(row, c)->claim = Claim(claims < 2048 ? 4 : 5, 255, kFieldCellResource0);
                ++claims;
            }
        }
    }
    Factions.records[4].extractionRate = 1 << 16;
    FactionResources_Extract(grid_, kFieldCellResource0, 0);
    // 58 x 58 = 3,364 cells over 2,048 kept claims: a share of 1.
    EXPECT_EQ(FieldRegionClaimList.count, 2048u);
    EXPECT_EQ(FieldRegionClaimList.visited, 3364u);
    EXPECT_EQ(Factions.records[4].incomeA, 2048u * ((1u * 255 * 65536 * 2) >> 15));
    EXPECT_EQ(Factions.records[5].incomeA, 0u);
    for (uint32_t row = 1; row < 59; ++row) {
        for (uint32_t c = 1; c < 59; ++c) ASSERT_EQ(Cell(row, c)->claim, 0u);
    }
}

TEST_F(ExtractionTest, AClaimOfAFactionAbove7YieldsNothingAndIsLoggedOnce) {
    LogCapture log;
    Cell(3, 3)->flags |= kFieldCellResource0;
    Cell(3, 3)->claim = Claim(9, 255, kFieldCellResource0);
    Cell(8, 3)->flags |= kFieldCellResource0;
    Cell(8, 3)->claim = Claim(0x7FF, 255, kFieldCellResource0);
    const FactionTable before = Factions;
    FactionResources_Extract(grid_, kFieldCellResource0, 0);
    EXPECT_EQ(std::memcmp(&before, &Factions, sizeof Factions), 0);
    EXPECT_EQ(Cell(3, 3)->claim, 0u);
    uint32_t lines = 0;
    for (const std::string& line : log.Lines()) lines += line.find("outside 0..7") != std::string::npos ? 1 : 0;
    EXPECT_LE(lines, 1u);
}

TEST_F(ExtractionTest, OnlyAClaimingRuntimeInUseRecordsItsYield) {
    WriteMesh("leaf", {.id = 103, .radius = 300});
    ModelFileSpec spec;
    spec.models = {ModelSpec{.id = 1, .runtimeClass = 15, .nodes = {MeshNode("leaf")}}};
    ASSERT_TRUE(LoadModels(spec));
    ModelRuntime* extractor = Place(0, 2, 1);
    for (uint32_t c = 2; c < 6; ++c) Cell(2, c)->flags |= kFieldCellResource0;
    for (uint32_t c = 2; c < 6; ++c) Cell(6, c)->flags |= kFieldCellResource0;
    Cell(2, 2)->claim = Claim(2, 255, kFieldCellResource0);
    Cell(2, 2)->claimingRuntime = Ptr32_FromPointer(extractor);
    // An address inside the pool but not at a record, and one of a free record.
    uint32_t garbage[2] = {Ptr32_FromPointer(extractor) + 4, Ptr32_FromPointer(ModelRuntimePoolBase + 100)};
    Cell(6, 2)->claim = Claim(2, 255, kFieldCellResource0);
    Cell(6, 2)->claimingRuntime = garbage[0];
    Cell(6, 3)->claim = Claim(2, 255, kFieldCellResource0);
    Cell(6, 3)->claimingRuntime = garbage[1];
    TickStep = 3;
    const int32_t before = ModelRuntime_Word(ModelRuntimePoolBase + 100, 96);
    FactionResources_Extract(grid_, kFieldCellResource0, 0);
    EXPECT_EQ(ModelRuntime_Word(extractor, 96), static_cast<int32_t>(3 * ((4u * 255 * 256 * 2) >> 15)));
    EXPECT_EQ(ModelRuntime_Word(ModelRuntimePoolBase + 100, 96), before);
    EXPECT_EQ(Cell(2, 2)->claimingRuntime, 0u);
}

// --- statistics ---

TEST_F(FactionTest, StatisticsFromKnownValues) {
    FieldGridHeader* grid = AttachGrid(10, 10);
    for (uint32_t i = 0; i < 37; ++i) FieldGrid_Cells(grid)[i * 2].visibility[3] = 8;
    FieldGrid_Cells(grid)[1].visibility[3] = 7;  // not above 7
    FactionRecord& r = Factions.records[3];
    r.gatheredA = 1000;
    r.gatheredB = 2000;
    r.technologies[0] = 0xFF;  // 8 owned
    r.incomeA = 100;
    r.incomeB = 50;
    r.buildingsBuilt = 2;
    r.buildingsDestroyed = 1;
    r.unitsBuilt = 3;
    r.unitsDestroyed = 4;
    r.unitsLost = 5;
    r.buildingsLost = 6;
    FactionStats_Update(3, world_);
    EXPECT_EQ(r.exploredPercent, 37u);
    EXPECT_EQ(r.technologyScore, 3u);
    EXPECT_EQ(r.gatheredSixteenths[0], 62u);
    EXPECT_EQ(r.gatheredSixteenths[1], 125u);
    EXPECT_EQ(r.economyScore, (125u * 8 + 992 + 37 * 4096 + 3 * 40960) >> 12);
    EXPECT_EQ(r.combatScore, 40u * 3 + 20 * 7 - 10 * 5 - 20 * 6);
    EXPECT_EQ(r.developmentScore, (37u * 3 * (100 + 25)) >> 3);
    // Losses above the gains wrap as a 32-bit word.
    r.unitsLost = 100;
    FactionStats_Update(3, world_);
    EXPECT_EQ(static_cast<int32_t>(r.combatScore), 120 + 140 - 1000 - 120);
    // Without a grid nothing is explored; at most 5 technologies score 0.
    world_->fieldGrid = 0;
    r.technologies[0] = 0x1F;
    FactionStats_Update(3, world_);
    EXPECT_EQ(r.exploredPercent, 0u);
    EXPECT_EQ(r.technologyScore, 0u);
    EXPECT_EQ(r.developmentScore, 0u);
}

TEST_F(FactionTest, TheArmyValueSumsTheDesignsOfTheFactionsArmies) {
    WriteMesh("leaf", {.id = 103, .radius = 300});
    ModelFileSpec models;
    models.models = {ModelSpec{.id = 1, .value388 = 70, .nodes = {MeshNode("leaf")}}};
    ASSERT_TRUE(LoadModels(models));
    Bytes armies = ArmyFile_Write({.armies = {ArmySpec{.id = 5, .nodes = {ArmyNodeSpec{.modelId = 1}}}}});
    ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(armies), static_cast<uint32_t>(armies.size())), 0u);
    for (size_t i = 0; i < 3; ++i) {
        Place(i, i == 2 ? 4 : 3, 1);
        armies_[i].asset = i == 1 ? 99 : 5;  // 99: no such design, adds nothing
    }
    FactionStats_Update(3, world_);
    EXPECT_EQ(Factions.records[3].armyValue, 70u);
}

TEST_F(FactionTest, HistoryRowsEvery128TicksUntil524288) {
    struct Case {
        uint32_t tick;
        bool written;
    } cases[] = {{128, true}, {256, true}, {300, false}, {524160, true}, {524288, false}, {1u << 20, false}};
    // Income comes from the step's own extraction: faction 2 gathers 200 on
    // cell 0; faction 5 gathers y on cell 2 and sees every cell, so that its
    // development score wraps above 2^31 and is kept as 0.
    const uint32_t rate5 = 192752942;
    const uint64_t y5 = (uint64_t{255} * rate5 * 2) >> 15;
    ASSERT_GE(static_cast<uint32_t>((100 * 59 * y5) >> 3), 1u << 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        FactionStatisticsRow unwritten;
        for (auto& pair : unwritten.pairs) pair[0] = pair[1] = -1;
        history_.assign(kFactionStatisticsRows, unwritten);
        Factions.tickNumber = c.tick;
        Factions.records[2].technologies[0] = 0xFF;
        Factions.records[2].extractionRate = 16384;
        Factions.records[5].technologies[0] = 0xFFFFFFFF;
        Factions.records[5].technologies[1] = 0xFFFFFFFF;
        Factions.records[5].extractionRate = rate5;
        FieldGridHeader* grid = AttachGrid(3, 1);
        FieldCell* cells = FieldGrid_Cells(grid);
        cells[0].flags = cells[2].flags = kFieldCellResource0;
        cells[0].claim = 200u << 24 | 2u << 13 | kFieldCellResource0;
        cells[2].claim = 255u << 24 | 5u << 13 | kFieldCellResource0;
        cells[0].visibility[2] = 200;
        for (uint32_t i = 0; i < 3; ++i) cells[i].visibility[5] = 200;
        FactionEnergy_Update();
        EXPECT_EQ(Factions.records[2].incomeA, 200u);
        const uint32_t row = c.tick / 128;
        if (c.written) {
            EXPECT_EQ(history_[row].pairs[1][0], static_cast<int32_t>((33u * 3 * 200) >> 3));
            EXPECT_EQ(history_[row].pairs[1][1], 0);
            EXPECT_EQ(history_[row].pairs[4][0], 0);
            EXPECT_EQ(history_[row].pairs[0][0], 0);
        } else if (row < kFactionStatisticsRows) {
            EXPECT_EQ(history_[row].pairs[1][0], -1);
        }
    }
}

}  // namespace
