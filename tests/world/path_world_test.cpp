// The path grid and search with the world above them: the model classes'
// path hooks (the world's hook table) marking and unmarking rings where the
// armies stand, the session's forms that build the regions with the world,
// and a crowd of armies moving on the search's answers, whose grid and army
// records hash the same every run and in every build.
#include <gtest/gtest.h>

#include <algorithm>

#include "terrain/path_grid.h"
#include "terrain/path_search.h"
#include "terrain/standins_session.h"
#include "tests/terrain/path_support.h"

namespace {

PathTestWorld testWorld;

// Ground units of faction 1 whose terrain class 4 steep ground blocks.
constexpr PathTestWorld::ArmySpec kUnit = {.faction = 1, .runtimeClass = 1, .radius = 300, .terrain = 4};

class PathGridTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureArena(); }
    void TearDown() override { PathGrid_Release(); }
    void Build(PathField& field, bool withWorld = false) {
        uint32_t error = 0;
        ASSERT_TRUE(PathGrid_Create(field.grid(), &error));
        if (!withWorld) testWorld.Reset(field.grid());
        PathGrid_RefreshRegions(&testWorld.world);
    }
    static uint32_t Word(int32_t r, int32_t c) { return PathGrid_Cell(r, c)->word; }
};

TEST_F(PathGridTest, HooksMarkWhereTheyStandAndUnmarkWhereTheyMarked) {
    PathField field(16, 16);
    testWorld.Reset(field.grid());
    const PathPoint a = CentreOf(30, 30), b = CentreOf(34, 30);
    Army* unit = testWorld.Add(a.y, a.x, {.runtimeClass = 2, .radius = 600});
    Army* building = testWorld.Add(b.y, b.x, {.runtimeClass = 13, .radius = 800});
    testWorld.Add(a.y, a.x, {.runtimeClass = 5, .radius = 900});        // a part: no rings
    testWorld.Add(CentreOf(20, 20).y, CentreOf(20, 20).x, {.runtimeClass = 2, .radius = 0});  // radius 0
    Build(field, true);
    PathGrid_RemarkAllRings(&testWorld.world);
    EXPECT_EQ(unit->words104[0], static_cast<uint32_t>(a.x));
    EXPECT_EQ(unit->words104[1], static_cast<uint32_t>(a.y));
    EXPECT_EQ(Word(30, 30) & kPathArmyRings, kPathArmyRings);
    EXPECT_EQ(Word(34, 30) & kPathStaticRings, kPathStaticRings);
    EXPECT_EQ(Word(20, 20) & (kPathArmyRings | kPathStaticRings), 0u);
    // The army moved: its unmark hook clears where it marked.
    testWorld.objects[0].matrix.m[10] = CentreOf(40, 30).y;
    PathRings_CallUnmarkHook(&testWorld.world, PathTestWorld::RuntimeOf(unit));
    EXPECT_TRUE(CellsWith(kPathArmyRings).empty());
    // Clearing one of two overlapping objects takes the shared bits too.
    PathRings_CallUnmarkHook(&testWorld.world, PathTestWorld::RuntimeOf(building));
    EXPECT_TRUE(CellsWith(kPathStaticRings).empty());
    PathGrid_RemarkAllRings(&testWorld.world);
    EXPECT_NE(Word(40, 30) & kPathArmyRings, 0u);
    EXPECT_EQ(Word(34, 30) & kPathStaticRings, kPathStaticRings);
}

TEST_F(PathGridTest, SessionFormsBuildTheRegionsWithTheWorld) {
    PathField field(16, 16);
    BuildPocket(field);
    testWorld.Reset(field.grid());
    const PathPoint outsidePocket = CentreOf(12, 12);
    testWorld.Add(outsidePocket.y, outsidePocket.x, {.faction = 2});
    EXPECT_EQ(PathGrid_Create(static_cast<FieldGridHeader*>(nullptr)), 0u);
    EXPECT_FALSE(PathGrid_Exists());
    ASSERT_EQ(PathGrid_Create(field.grid()), 0u);
    PathGrid_RefreshRegions();
    EXPECT_EQ(Word(30, 30) & 0x7E000000u, 0u);  // not yet: no world
    PathGrid_RemarkAllRings(&testWorld.world);
    EXPECT_EQ(Word(30, 30) & 0x7E000000u, 0x7E000000u);
    EXPECT_NE(Word(12, 12) & kPathArmyRings, 0u);
    // Later refreshes use the grid's world.
    testWorld.Add(CentreOf(30, 30).y, CentreOf(30, 30).x, {.faction = 2});
    PathGrid_RefreshRegions();
    EXPECT_EQ(Word(30, 30) & 0x7E000000u, 0u);
    field.Explore(8, 8, 6);
    PathGrid_BuildFromField(&testWorld.world);
    EXPECT_NE(Word(32, 32) & 0x40u, 0u);
}

uint64_t Fnv(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// 40 armies of two factions among walls and water: new goals every 50 ticks,
// a path request for each mover every 16 ticks, a plain mover stepping 64
// units a tick toward the waypoint, rings re-marked every 8 ticks. Returns
// the hash over every tick's grid words, costs and army records.
uint64_t RunCrowd(int* moved) {
    PathField field(24, 24);
    field.ExploreAll(1);
    field.ExploreAll(2);
    for (uint32_t r = 3; r <= 16; ++r) field.Set(r, 11, -100, 9000, 9000);  // a wall
    for (uint32_t r = 14; r <= 18; ++r) {
        for (uint32_t c = 3; c <= 7; ++c) field.Set(r, c, 700, 0x4000, 0x4000);  // a lake
    }
    testWorld.Reset(field.grid());
    for (uint32_t i = 0; i < 40; ++i) {
        PathTestWorld::ArmySpec spec = kUnit;
        spec.faction = 1 + i % 2;
        spec.radius = 200 + (i % 3) * 150;
        const PathPoint p = CentreOf(static_cast<int32_t>(10 + (i / 8) * 6), static_cast<int32_t>(10 + (i % 8) * 8));
        testWorld.Add(p.y, p.x, spec);
    }
    uint32_t error = 0;
    if (!PathGrid_Create(field.grid(), &error)) return 0;
    PathGrid_RefreshRegions(&testWorld.world);
    PathGrid_RemarkAllRings(&testWorld.world);
    uint32_t seed = 12345;
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t tick = 0; tick < 200; ++tick) {
        for (uint32_t i = 0; i < 40; ++i) {
            Army* army = &testWorld.armies[i];
            WorldObject* node = &testWorld.objects[i];
            if (tick % 50 == 0) {
                seed = seed * 1103515245u + 12345u;
                const PathPoint goal = CentreOf(static_cast<int32_t>(8 + (seed >> 8) % 80),
                                                static_cast<int32_t>(8 + (seed >> 20) % 80));
                army->goal[0] = goal.x;
                army->goal[1] = goal.y;
                army->flags |= 0x1;
            }
            if ((army->flags & 0x1) != 0 && (tick + i) % 16 == 0) {
                PathSearchResult result;
                PathSearch_Request(&result, army->goal[1], army->goal[0], PathTestWorld::RuntimeOf(army),
                                   &testWorld.world);
                army->stepPoint[0] = result.waypointX;
                army->stepPoint[1] = result.waypointY;
                army->destination[0] = result.destinationX;
                army->destination[1] = result.destinationY;
            }
            const int64_t dx = int64_t{army->stepPoint[0]} - node->matrix.m[9];
            const int64_t dy = int64_t{army->stepPoint[1]} - node->matrix.m[10];
            node->matrix.m[9] += static_cast<int32_t>(std::clamp<int64_t>(dx, -64, 64));
            node->matrix.m[10] += static_cast<int32_t>(std::clamp<int64_t>(dy, -64, 64));
            node->bandX = PathTestWorld::Band(500, node->matrix.m[9]);
            node->bandY = PathTestWorld::Band(500, node->matrix.m[10]);
        }
        if (tick % 8 == 4) PathGrid_RemarkAllRings(&testWorld.world);
        PathSearch_FinishWavefront();  // the costs as a whole: a paused search run out
        hash = Fnv(hash, ActivePathGrid.cells, sizeof(PathCell) * 96 * 96);
        // The records without their two links (addresses differ between builds).
        for (uint32_t i = 0; i < 40; ++i) hash = Fnv(hash, &testWorld.armies[i].assetWord, sizeof(Army) - 8);
        for (uint32_t i = 0; i < 40; ++i) hash = Fnv(hash, testWorld.objects[i].matrix.m + 9, 8);
    }
    *moved = 0;
    for (uint32_t i = 0; i < 40; ++i) {
        const PathPoint p = CentreOf(static_cast<int32_t>(10 + (i / 8) * 6), static_cast<int32_t>(10 + (i % 8) * 8));
        const int64_t dx = int64_t{testWorld.objects[i].matrix.m[9]} - p.x;
        const int64_t dy = int64_t{testWorld.objects[i].matrix.m[10]} - p.y;
        if (dx * dx + dy * dy > int64_t{3000} * 3000) ++*moved;
    }
    PathGrid_Release();
    return hash;
}

TEST(PathDeterminismTest, ACrowdOfArmiesHashesTheSameEveryRun) {
    EnsureArena();
    int moved = 0;
    const uint64_t first = RunCrowd(&moved);
    const uint64_t second = RunCrowd(&moved);
    EXPECT_EQ(first, second);
    // The same in every process and build: integers only.
    EXPECT_EQ(first, 0x083628E3874F1E10ull);
    EXPECT_EQ(moved, 35);  // most armies went somewhere
    // The rings marked by the column walks alone give the same searches.
    PathRings_SetFastMarking(false);
    const uint64_t walked = RunCrowd(&moved);
    PathRings_SetFastMarking(true);
    EXPECT_EQ(walked, first);
}

}  // namespace
