// The computer player's acting half: the terrain scan of a small explored
// field against hand-computed site lists, site scoring and merging, the
// survival check, the fighters' choice between gathering, alert and attack
// (with its ties), the order timers, the parked builder and the attack
// launch (a group of one never attacks; target ties go to later entries).
#include "tests/fixtures/ki_file.h"
#include "tests/world/faction_support.h"
#include "terrain/path_grid.h"
#include "world/computer_player.h"

namespace {

class AiOrdersTest : public FactionTest {
protected:
    void SetUp() override {
        FactionTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        // 300: the headquarters (class 11, keep radius 7000); 1: a ground
        // unit of class 1; 18: a builder; 345: a class-4 building; 22 a pad.
        models_.models = {
            ModelSpec{.id = 300, .runtimeClass = 11, .health = 1000, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 1, .runtimeClass = 1, .targetClass = 2, .health = 400, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 18, .runtimeClass = 18, .health = 400, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 345, .runtimeClass = 4, .health = 400, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 2, .runtimeClass = 2, .targetClass = 2, .health = 400, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 22, .runtimeClass = 22, .health = 1000, .nodes = {MeshNode("leaf")}},
        };
        ASSERT_TRUE(LoadModels(models_, {ModelWord(models_, 0, 412, 7000), ModelWord(models_, 1, 24, 1)}));
        Write("engine\\ki.dat", KiFile_Write(KiFile_Playing()));
        uint32_t error = 0;
        ASSERT_TRUE(Ai_Load(&error)) << error;
        traced_.clear();
        AiTraceHook = [](const char* what, uint32_t, int64_t a, int64_t b, int64_t c) {
            traced_.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                              std::to_string(c));
        };
    }
    void TearDown() override {
        AiTraceHook = nullptr;
        Ai_Release();
        PathGrid_Release();
        FactionTest::TearDown();
    }
    // The lattice point of field cell (r, c).
    static int32_t CellX(int32_t r, int32_t c) { return 2305 * c + 1152 * r; }
    static int32_t CellY(int32_t r) { return -1999 * r; }
    ModelRuntime* Own(size_t slot, uint32_t faction, uint32_t model, uint32_t asset, int32_t x = 0, int32_t y = 0) {
        ModelRuntime* runtime = Place(slot, faction, model);
        ArmyAt(slot, faction)->asset = asset;
        WorldObject* node = Node(runtime->root);
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        return runtime;
    }
    template <class Entry>
    static std::vector<Entry> Of(const AiList<Entry>& list) {
        return std::vector<Entry>(list.begin(), list.end());
    }

    ModelFileSpec models_;
    static inline std::vector<std::string> traced_;
};

TEST_F(AiOrdersTest, TheScanFillsTheSiteListsOfAnExploredField) {
    // 8 x 7 cells on the lattice; faction 2 has seen all but column 6; a
    // deposit of the first resource at (3, 3), under the headquarters.
    FieldGridHeader* grid = AttachGrid(8, 7);
    for (int32_t r = 0; r < 7; ++r) {
        for (int32_t c = 0; c < 8; ++c) {
            FieldCell* cell = FieldGrid_Cell(grid, r, c);
            cell->x = CellX(r, c);
            cell->y = CellY(r);
            cell->visibility[2] = c == 6 ? 0 : 0x10;
        }
    }
    FieldGrid_Cell(grid, 3, 3)->flags = kFieldCellResource0;
    uint32_t error = 0;
    ASSERT_TRUE(PathGrid_Create(grid, &error));
    // Steep ground reaches only the wide hexagon of (4, 5).
    PathGrid_Cell(11, 22)->word = 0x20000000;
    Own(0, 2, 300, 300, CellX(3, 3), CellY(3));
    Ai_CollectCandidates(1, 2, world_);

    auto cell = [](uint32_t r, uint32_t c) { return r * 8 + c; };
    // The first resource: one site, scored ki 324 - 0.
    ASSERT_EQ(AiWork.depositSites.count, 1u);
    EXPECT_EQ(AiWork.depositSites.entries[0].cell, cell(3, 3));
    EXPECT_EQ(AiWork.depositSites.entries[0].id, 330u);
    EXPECT_EQ(AiWork.depositSites.entries[0].score, 40000);
    // Building sites: the inner cells (rows 2..4, columns 2..5) away from the
    // deposit and its six neighbours, within 7000 of the headquarters; the
    // full list also without the steep ground of (4, 5).
    EXPECT_EQ(Of(AiWork.shortSites), (std::vector<uint32_t>{cell(2, 2), cell(2, 5), cell(3, 5), cell(4, 4), cell(4, 5)}));
    EXPECT_EQ(Of(AiWork.buildingSites), (std::vector<uint32_t>{cell(2, 2), cell(2, 5), cell(3, 5), cell(4, 4)}));
    // Gathering: seen cells beside the unseen column whose hexagon is clear:
    // (2, 5); (3, 5) and (4, 5) lie within ki 128 of it. Score: (30000 -
    // 5457) x 2 + 1 x min(none, 30000) + min(none, 20000) x 1.
    ASSERT_EQ(AiWork.gatheringPoints.count, 1u);
    EXPECT_EQ(AiWork.gatheringPoints.entries[0].cell, cell(2, 5));
    EXPECT_EQ(AiWork.gatheringPoints.entries[0].score, 24543 * 2 + 30000 + 20000);
    // Staging: (2, 2) and the first cell more than ki 192 from it, (3, 5).
    ASSERT_EQ(AiWork.stagingPoints.count, 2u);
    EXPECT_EQ(AiWork.stagingPoints.entries[0].cell, cell(2, 2));
    EXPECT_EQ(AiWork.stagingPoints.entries[0].score, (30000 - 5456) * 2 + 30000);
    EXPECT_EQ(AiWork.stagingPoints.entries[1].cell, cell(3, 5));
    EXPECT_EQ(AiWork.stagingPoints.entries[1].score, (30000 - 4610) * 2 + 30000);
    EXPECT_EQ(AiWork.headquarters, ArmyAt(0, 2)->runtime);

    // Merging: a second cell of the same resource within 6000 x 85 / 256
    // takes the site when it scores higher; one of the other resource is a
    // site of 332.
    FieldCell* near = FieldGrid_Cell(grid, 5, 1);
    near->x = CellX(3, 3) + 1000;
    near->y = CellY(3);
    near->flags = kFieldCellResource0;
    AiWork.depositSites.entries[0].score = 100;
    Ai_AddDepositSite(cell(5, 1));
    ASSERT_EQ(AiWork.depositSites.count, 1u);
    EXPECT_EQ(AiWork.depositSites.entries[0].cell, cell(5, 1));
    EXPECT_EQ(AiWork.depositSites.entries[0].score, 39000);
    near->flags = kFieldCellResource1;
    Ai_AddDepositSite(cell(5, 1));
    ASSERT_EQ(AiWork.depositSites.count, 2u);
    EXPECT_EQ(AiWork.depositSites.entries[1].id, 332u);
    // An own building of that id within ki 320 keeps the site off.
    Own(1, 2, 345, 332, near->x + 5000, near->y);
    Ai_CollectCandidates(1, 2, world_);
    AiWork.depositSites.count = 0;
    Ai_AddDepositSite(cell(5, 1));
    EXPECT_EQ(AiWork.depositSites.count, 0u);
}

// The spacing of the scored points at its boundary: a second gathering or
// staging point at exactly its spacing (ki 128, ki 192: 8,000, Chebyshev)
// from the first is left out, one unit further is taken; a second deposit
// cell exactly 6000 x 85 / 256 = 1,992 from a site merges into it (and takes
// it only with a higher score), 1,993 away it is a site of its own.
TEST_F(AiOrdersTest, PointsAndSitesKeepTheirSpacingToTheUnit) {
    FieldGridHeader* grid = AttachGrid(4, 3);
    FieldCell* first = FieldGrid_Cell(grid, 1, 1);
    FieldCell* second = FieldGrid_Cell(grid, 1, 2);
    first->x = 100000;
    first->y = -50000;
    const uint32_t firstCell = 5, secondCell = 6;
    Own(0, 2, 300, 300, 100000, -50000);
    struct Case {
        const char* kind;  // "gathering", "staging" or "deposit"
        int32_t dx, dy;    // of the second cell from the first
        uint32_t count;    // points or sites afterwards
    };
    const Case cases[] = {
        {"gathering", 8000, 0, 1},   {"gathering", 8001, 0, 2},    {"gathering", -3000, 8000, 1},
        {"gathering", 0, -8001, 2},  {"staging", 8000, 8000, 1},   {"staging", 8001, 0, 2},
        {"deposit", 1992, 0, 1},     {"deposit", 1993, 0, 2},      {"deposit", -1992, 1992, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));
        Ai_CollectCandidates(1, 2, world_);
        second->x = first->x + c.dx;
        second->y = first->y + c.dy;
        const std::string kind = c.kind;
        if (kind == "deposit") {
            first->flags = second->flags = kFieldCellResource0;
            AiWork.depositSites.count = 0;
            Ai_AddDepositSite(firstCell);
            Ai_AddDepositSite(secondCell);
            EXPECT_EQ(AiWork.depositSites.count, c.count);
            // Merged: the nearer cell to the headquarters scores higher and
            // keeps the site.
            if (c.count == 1) { EXPECT_EQ(AiWork.depositSites.entries[0].cell, firstCell); }
            first->flags = second->flags = 0;
        } else {
            AiList<AiPoint>& list = kind == "gathering" ? AiWork.gatheringPoints : AiWork.stagingPoints;
            list.count = 0;
            (kind == "gathering" ? Ai_AddGatheringPoint : Ai_AddStagingPoint)(firstCell);
            (kind == "gathering" ? Ai_AddGatheringPoint : Ai_AddStagingPoint)(secondCell);
            EXPECT_EQ(list.count, c.count);
        }
    }
}

TEST_F(AiOrdersTest, SurvivalCountsBuildingsAndArmedUnits) {
    struct Case {
        std::vector<uint32_t> buildings;
        uint32_t armedUnits;
        uint32_t aliveBefore;
        bool alive;
    };
    // One faction per case (2..7).
    const Case cases[] = {
        {{339}, 0, 1, true},       // a building below 340
        {{345}, 1, 1, true},       // 2 + 1
        {{345}, 0, 1, false},      // 2: deactivated, as it was alive before
        {{345, 379}, 0, 1, true},  // two such buildings
        {{380}, 2, 1, false},      // 380 counts nothing, two armed units 2
        {{345}, 0, 0, false},      // never alive before: left alone
    };
    size_t slot = 0;
    uint32_t faction = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(faction);
        const size_t first = slot;
        for (uint32_t id : c.buildings) Own(slot++, faction, 345, id);
        for (uint32_t u = 0; u < c.armedUnits; ++u) {
            ModelRuntime* runtime = Own(slot++, faction, 1, 1);
            // Its weapon: a part of its own (a runtime of no faction's army).
            ModelRuntime* weapon = Place(slot++, 0, 1);
            runtime->attachmentCount = 1;
            runtime->attachments[0].child = Ptr32_FromPointer(weapon);
        }
        Factions.records[faction].aiWords112[0] = c.aliveBefore;
        Ai_CollectCandidates(1, faction, world_);
        Ai_CheckSurvival(faction, world_);
        EXPECT_EQ(Factions.records[faction].aiWords112[0], c.alive ? 1u : c.aliveBefore);
        const bool halted = (Runtime(ArmyAt(first, faction)->runtime)->state & kRuntimeHalted) != 0;
        EXPECT_EQ(halted, !c.alive && c.aliveBefore == 1);
        ++faction;
        if (faction == 8) faction = 2;
    }
}

TEST_F(AiOrdersTest, FightersWeighGatheringAlertsAndTargets) {
    // At the origin, destination the origin, the building alert at (777, 0):
    // the values are weight x ((max(0, reach - distance) x factor) >> 12):
    // G = w x 29 ((40000 x 3) >> 12), H = w x 38 ((39223 x 4) >> 12),
    // A = w x 29 ((60000 x 2) >> 12).
    struct Case {
        uint32_t gather, alert, attack;
        bool point, alertOn, target;
        const char* decision;  // "gather", "alert" or "group"
    };
    const Case cases[] = {
        {38, 29, 0, true, true, false, "gather"},    // G = H = 1102: G wins
        {37, 29, 0, true, true, false, "alert"},     // G 1073 < H 1102
        {0, 29, 38, true, true, true, "alert"},      // H = A = 1102: H wins
        {0, 28, 38, true, true, true, "group"},      // H 1064 < A 1102
        {0, 0, 0, false, false, false, "group"},     // G = H = 0: the group whatever A is
        {0, 0, 9, false, false, true, "group"},
        {1, 0, 0, true, false, false, "gather"},     // G > 0 = H = A
    };
    Own(0, 2, 1, 1);
    Army* army = ArmyAt(0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gather * 1000 + c.alert * 10 + c.attack);
        Ai_CollectCandidates(0, 2, world_);
        traced_.clear();
        army->gatherWeight = c.gather;
        army->alertWeight = c.alert;
        army->attackWeight = c.attack;
        army->word148 = 0;
        Factions.records[2].buildingAlertTimer = c.alertOn ? 5 : 0;
        Factions.records[2].buildingAlertPlace[0] = 777;
        if (c.point) AiWork.gatheringPoints.Add({0, 0, 0, 0});
        if (c.target) AiWork.enemyTargets.Add({0, 0, 0, 0});
        Ai_DirectFighter(nullptr, army, 2, world_);
        const std::string decision = AiWork.attackGroup.count == 1 ? "group"
                                     : traced_.empty()               ? "none"
                                     : traced_[0].find(" 777 ") != std::string::npos ? "alert"
                                                                                     : "gather";
        EXPECT_EQ(decision, c.decision);
        if (decision != "group") {
            EXPECT_EQ(army->ai, 8u);
            if (decision == "gather") { EXPECT_EQ(AiWork.gatheringPoints.entries[0].score, 0); }
        }
    }
    // An army already in an attack does not join again.
    Ai_CollectCandidates(0, 2, world_);
    army->word148 = 1;
    army->gatherWeight = army->alertWeight = 0;
    Ai_DirectFighter(nullptr, army, 2, world_);
    EXPECT_EQ(AiWork.attackGroup.count, 0u);
}

// Ties between equal choices, which every peer must break alike: of two
// gathering points of equal value the first in the list takes the fighter;
// of enemy targets of equal class priority the last valid one is attacked,
// and while enemy targets are listed the enemy units do not count, however
// high their priority.
TEST_F(AiOrdersTest, TiesGoToTheFirstGatheringPointAndTheLastTarget) {
    Own(0, 2, 1, 1);
    Army* army = ArmyAt(0, 2);
    struct Point {
        int32_t x, y, score;
    };
    struct Case {
        std::vector<Point> points;
        size_t chosen;  // the point the fighter is sent to
    };
    // From the origin, the destination the origin: points at equal Manhattan
    // distances and scores tie; a score 4,096 higher wins by one.
    const Case cases[] = {
        {{{3000, 0, 0}, {0, 3000, 0}}, 0},
        {{{0, 3000, 0}, {3000, 0, 0}}, 0},
        {{{1500, 1500, 0}, {3000, 0, 0}, {0, -3000, 0}}, 0},
        {{{3000, 0, 0}, {0, 3000, 4096}}, 1},
        {{{3000, 0, 4095}, {0, 3000, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.size() * 100 + c.points[0].score);
        Ai_CollectCandidates(0, 2, world_);
        traced_.clear();
        army->gatherWeight = 1;
        army->alertWeight = army->attackWeight = 0;
        army->word148 = 0;
        army->destination[0] = army->destination[1] = 0;
        for (const Point& p : c.points) AiWork.gatheringPoints.Add({p.x, p.y, p.score, 0});
        Ai_DirectFighter(nullptr, army, 2, world_);
        const Point& p = c.points[c.chosen];
        const std::vector<std::string> expected = {"order " + std::to_string(ArmyPool_IndexOf(army)) + " " +
                                                   std::to_string(p.x) + " " + std::to_string(p.y)};
        EXPECT_EQ(traced_, expected);
        EXPECT_EQ(AiWork.gatheringPoints.entries[c.chosen].score, 0);
    }

    // Targets: faction 4's units of classes 2, 2 and 1 as enemy targets
    // (class 2 twice: the later wins), and a class-18 builder (the highest
    // priority, 6144) only in the enemy units.
    Own(1, 2, 1, 1);
    Own(2, 4, 2, 2);
    Own(3, 4, 2, 2);
    Own(4, 4, 1, 1);
    Own(5, 4, 18, 18);
    for (size_t i = 0; i < 2; ++i) Runtime(ArmyAt(i, 2)->runtime)->health = 400;
    Factions.records[2].allies = 1u << 2;
    Ai_CollectCandidates(0, 2, world_);
    AiWork.enemyTargets.count = 0;
    for (size_t slot : {2u, 3u, 4u}) AiWork.enemyTargets.Add({0, 0, ArmyAt(slot, 4)->runtime, 0});
    for (size_t i = 0; i < 2; ++i) AiWork.attackGroup.Add(Ptr32_FromPointer(ArmyAt(i, 2)));
    Ai_LaunchAttack();
    EXPECT_EQ(ArmyAt(0, 2)->assigned, Ptr32_FromPointer(ArmyAt(3, 4)));
    EXPECT_EQ(ArmyAt(1, 2)->assigned, Ptr32_FromPointer(ArmyAt(3, 4)));
}

TEST_F(AiOrdersTest, OrderTimersAndParkedBuilders) {
    Own(0, 2, 1, 1);
    Army* army = ArmyAt(0, 2);
    army->gatherWeight = 0;
    army->alertWeight = 0;
    struct Case {
        uint32_t flags, timer, timerAfter;
        bool acts;
    };
    const Case cases[] = {
        {0x1, 3, 2, false}, {0x10, 1, 0, true}, {0x1, 0, 0, true}, {0x3, 0, 0, false}, {0x0, 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 100 + c.timer);
        Ai_CollectCandidates(0, 2, world_);
        army->flags = c.flags;
        army->ai = c.timer;
        army->word148 = 0;
        Ai_DirectArmies(2, world_);
        EXPECT_EQ(army->ai, c.timerAfter);
        EXPECT_EQ(AiWork.attackGroup.count, c.acts ? 1u : 0u);  // G = H = 0: it joins
    }
    // A parked builder wakes within 6914 of its destination on both axes.
    Own(1, 2, 18, 18, 1000, 1000);
    Army* builder = ArmyAt(1, 2);
    builder->flags = 0x100 | kArmyMoving;
    builder->destination[0] = 1000 + 6915;
    builder->destination[1] = 1000;
    Ai_DirectBuilder(builder, 2, world_);
    EXPECT_EQ(builder->flags, 0x100u | kArmyMoving);
    builder->destination[0] = 1000 + 6914;
    Ai_DirectBuilder(builder, 2, world_);
    EXPECT_EQ(builder->flags & kArmyMoving, 0u);
    EXPECT_EQ(builder->flags & 0x100, 0x100u);
}

// An army launched at a target keeps to it while the target is an enemy in
// the game; once the target's slot is freed, taken by an army of the
// attacker's own faction, or the link is gone, the army is free again and
// joins the next attack group (with no gathering or alert weight it joins).
TEST_F(AiOrdersTest, AnArmyWhoseTargetLeftTheGameIsFreeForTheNextAttack) {
    Own(0, 2, 1, 1);
    Own(1, 2, 1, 1);  // an army of the attacker's own faction, kept out of the orders
    Own(2, 4, 1, 1);  // an enemy
    Army* army = ArmyAt(0, 2);
    Army* own = ArmyAt(1, 2);
    Army* enemy = ArmyAt(2, 4);
    army->gatherWeight = army->alertWeight = 0;
    own->flags = 0x3;
    struct Case {
        const char* what;
        Army* target;
        bool slotFreed;  // the target's node cleared, as when its slot is freed
        bool released;
    };
    const Case cases[] = {
        {"an enemy in the game", enemy, false, false},
        {"an enemy whose slot was freed", enemy, true, true},
        {"a slot taken by an army of its own faction", own, false, true},
        {"no target", nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ai_CollectCandidates(0, 2, world_);
        army->flags = 0;
        army->ai = 0;
        army->word148 = 1;  // in an attack
        army->assigned = c.target != nullptr ? Ptr32_FromPointer(c.target) : 0;
        const uint32_t node = enemy->node;
        if (c.slotFreed) enemy->node = 0;
        Ai_DirectArmies(2, world_);
        enemy->node = node;
        EXPECT_EQ((army->word148 & 1) == 0, c.released);
        EXPECT_EQ(AiWork.attackGroup.count, c.released ? 1u : 0u) << "a released army joins the next group";
    }
}

TEST_F(AiOrdersTest, AttacksNeedTwoArmiesAndGoToTheLastBestTarget) {
    Own(0, 2, 1, 1);
    Own(1, 2, 1, 1);
    Own(2, 4, 1, 1);   // class 1: priority 2048
    Own(3, 4, 2, 2);   // class 2: 4096
    Own(4, 4, 2, 2);   // class 2 again: the later one wins the tie
    for (size_t i = 0; i < 5; ++i) Runtime(ArmyAt(i, i < 2 ? 2 : 4)->runtime)->health = 400;
    Factions.records[2].allies = 1u << 2;
    Ai_CollectCandidates(0, 2, world_);
    ASSERT_EQ(AiWork.enemyUnits.count, 3u);
    AiWork.attackGroup.Add(Ptr32_FromPointer(ArmyAt(0, 2)));
    Ai_LaunchAttack();  // one army: nothing
    EXPECT_EQ(ArmyAt(0, 2)->assigned, 0u);
    AiWork.attackGroup.Add(Ptr32_FromPointer(ArmyAt(1, 2)));
    Runtime(ArmyAt(1, 2)->runtime)->health = 0;  // 256 + 0 is not above 511
    Ai_LaunchAttack();
    EXPECT_EQ(ArmyAt(0, 2)->assigned, 0u);
    Runtime(ArmyAt(1, 2)->runtime)->health = 400;
    Ai_LaunchAttack();
    // The enemy units are listed head first (the last placed first): the
    // later of the two class-2 entries is slot 3.
    Army* expected = Ptr32_ToPointer<Army>(Runtime(AiWork.enemyUnits.entries[1].runtime)->army);
    for (size_t i = 0; i < 2; ++i) {
        Army* a = ArmyAt(i, 2);
        EXPECT_EQ(a->assigned, Ptr32_FromPointer(expected));
        EXPECT_EQ(a->ai, 8u);
        EXPECT_EQ(a->gen, 32);
        EXPECT_EQ(a->word148 & 1, 1u);
        EXPECT_NE(a->mode & kArmyModeChanged, 0u);
    }
}

// An attack sets off a chase towards the target. An attacker that cannot
// chase (a path request made in its last ticks) drives to the target's
// place instead, x and y in their places, so that it never stands with a
// target out of its sight for good; a goal kept from its last move order
// does not hold the chase back.
TEST_F(AiOrdersTest, AnAttackerThatCannotChaseDrivesToItsTargetsPlace) {
    Own(0, 2, 1, 1, 300, -500);
    Own(1, 2, 1, 1, 300, -500);
    Own(2, 4, 1, 1, 10000, 20000);
    for (size_t i = 0; i < 2; ++i) Runtime(ArmyAt(i, 2)->runtime)->health = 400;
    Factions.records[2].allies = 1u << 2;
    struct Case {
        const char* what;
        uint32_t pathCountdown;
        uint32_t flags;
        bool chases;
    };
    const Case cases[] = {
        {"free: it chases", 0, 0, true},
        {"a goal kept from its last move order: it chases all the same", 0, kArmyKeepGoal, true},
        {"a path request in its last ticks: it drives to the target's place", 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ai_CollectCandidates(0, 2, world_);
        AiWork.attackGroup.count = 0;
        for (size_t i = 0; i < 2; ++i) {
            Army* army = ArmyAt(i, 2);
            army->flags = c.flags;
            army->pathCountdown = c.pathCountdown;
            army->destination[0] = army->destination[1] = 0;
            AiWork.attackGroup.Add(Ptr32_FromPointer(army));
        }
        Ai_LaunchAttack();
        for (size_t i = 0; i < 2; ++i) {
            const Army* army = ArmyAt(i, 2);
            EXPECT_EQ(army->assigned, Ptr32_FromPointer(ArmyAt(2, 4)));
            EXPECT_EQ((army->flags & kArmyChase) != 0, c.chases);
            EXPECT_NE(army->flags & kArmyMoving, 0u) << "on its way";
            EXPECT_EQ(army->destination[0], 10000) << "x";
            EXPECT_EQ(army->destination[1], 20000) << "y";
        }
    }
}

// An attack takes the faction's pads along: each pad with no mission
// pending is given one launch per aircraft in its slots, by design (240, 242,
// 244), at the attacked army's place, approached from the pad; a pad already
// on a mission keeps it.
TEST_F(AiOrdersTest, PadsSendTheirAircraftWithAnAttack) {
    Own(0, 2, 1, 1);
    Own(1, 2, 1, 1);
    ModelRuntime* pad = Own(2, 2, 22, 321, 10000, 0);
    ModelRuntime* busy = Own(3, 2, 22, 321, -10000, 0);
    ModelRuntime* empty = Own(4, 2, 22, 321, 0, 10000);
    Own(5, 4, 1, 1, 10000, 20000);
    for (size_t i = 0; i < 2; ++i) Runtime(ArmyAt(i, 2)->runtime)->health = 400;
    const int32_t slots[] = {240, 0, 244, 240, 242, 240};
    for (size_t i = 0; i < std::size(slots); ++i) {
        ModelRuntime_Word(pad, 120 + 4 * i) = slots[i];
        ModelRuntime_Word(busy, 120 + 4 * i) = slots[i];
    }
    auto pending = [](ModelRuntime* r, uint32_t k) { return reinterpret_cast<uint8_t*>(r)[220 + k]; };
    reinterpret_cast<uint8_t*>(busy)[221] = 1;
    ModelRuntime_Word(busy, 196) = 777;
    Factions.records[2].allies = 1u << 2;
    Ai_CollectCandidates(0, 2, world_);
    for (size_t i = 0; i < 2; ++i) AiWork.attackGroup.Add(Ptr32_FromPointer(ArmyAt(i, 2)));
    traced_.clear();
    Ai_LaunchAttack();
    // Three of 240, one of 242, one of 244; all at (10000, 20000), heading
    // north from the pad (0x4000).
    EXPECT_EQ(pending(pad, 0), 3);
    EXPECT_EQ(pending(pad, 1), 1);
    EXPECT_EQ(pending(pad, 2), 1);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(ModelRuntime_Word(pad, 184 + 12 * k), 10000);
        EXPECT_EQ(ModelRuntime_Word(pad, 188 + 12 * k), 20000);
        EXPECT_EQ(ModelRuntime_Word(pad, 192 + 12 * k), 0x4000);
    }
    // The busy pad keeps its one pending launch; the empty one gets none.
    EXPECT_EQ(pending(busy, 0), 0);
    EXPECT_EQ(pending(busy, 1), 1);
    EXPECT_EQ(ModelRuntime_Word(busy, 196), 777);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(pending(empty, k), 0);
    EXPECT_EQ(std::count_if(traced_.begin(), traced_.end(), [](const std::string& l) { return l.rfind("mission", 0) == 0; }), 1);
}

}  // namespace
