// Placement and build checks: the build-radius rule (reach, exploration, the
// terrain editor, flags bits 0 to 2, the nearer builder), ground units,
// factories (exit clearance at 3072/3073, the build angle, a mesh without
// exit), extractors (resource bits 11 and 12, kinds out of range), the entry
// that resolves a design and the order of the neighbour search.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "core/fixedmath.h"
#include "core/standin_calls.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "tests/fixtures/log_capture.h"
#include "tests/terrain/path_support.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/placement.h"

namespace {

// Static: their addresses go into 32-bit fields.
PathTestWorld testWorld;
// Raw byte images that Put fills at fixed offsets. Each buffer must hold the highest offset
// written to it plus four bytes; in a build definition that is kDefBuildReach, so 424 + 4 bytes of
// the 1024. The 4-byte alignment suits the 32-bit words inside.
alignas(4) uint8_t buildDefinitions[4][1024];
alignas(4) uint8_t rootNodes[4][64];
alignas(4) uint8_t meshes[4][512];
alignas(4) uint8_t designs[2][64];
alignas(4) uint8_t designTrees[2][64];

constexpr uint32_t kFaction = 1;
// Byte offsets into a model definition record, for use with Put. They mirror the layout that the
// checks read, so a change in that layout has to be followed here by hand.
constexpr uint32_t kDefId = 8, kDefResourceKind = 192, kDefBuildRadius = 412, kDefBuildReach = 424;
constexpr uint32_t kDefHeightOffset = 84, kDefRootNode = 100;
// Byte offsets in a mesh record: a base word, the place of the point table counted from the start
// of the mesh, and the number of points.
constexpr uint32_t kMeshBase = 220, kMeshTable = 228, kMeshCount = 232;

// The site: far from the field's border (row 12, column 8 of 24 x 24).
constexpr int32_t kSiteY = -1999 * 12, kSiteX = 2305 * 8 + 1152 * 12;  // a lattice point

// What the GameFlags service slot answers during a test. The lambda set in SetUp captures nothing,
// so the value has to live at namespace scope.
uint32_t gameFlags;

// memcpy writes the word without alignment or aliasing trouble. The offset is not checked against
// the size of the record; that is up to the caller.
void Put(void* record, uint32_t offset, uint32_t value) { memcpy(static_cast<uint8_t*>(record) + offset, &value, 4); }

// A mesh with a base word and keyed points {key, x, y, z}.
uint8_t* Mesh(size_t i, int32_t base, const std::vector<std::vector<int32_t>>& points) {
    // Slot i is cleared and filled anew on each call, so a pointer from an earlier call with the
    // same i then shows the new points. The table starts at byte 256 of 512 and a point takes 16
    // bytes, so at most 16 points fit.
    uint8_t* mesh = meshes[i];
    memset(mesh, 0, sizeof meshes[i]);
    Put(mesh, kMeshBase, static_cast<uint32_t>(base));
    Put(mesh, kMeshTable, 256);
    Put(mesh, kMeshCount, static_cast<uint32_t>(points.size()));
    for (size_t p = 0; p < points.size(); ++p) {
        // Each point must supply four words. The key of point 1 lands at 256 + 16 * 1 + 4 * 0 =
        // 272, and its x at 276.
        for (size_t w = 0; w < 4; ++w) Put(mesh, static_cast<uint32_t>(256 + 16 * p + 4 * w), points[p][w]);
    }
    return mesh;
}
// The shift binds tighter than the or, so this is 16 | 5 = 0x15. The factory build table also puts
// a point with key 0x13 before it, which the exit lookup has to pass over.
constexpr int32_t kExitKey = 1 << 4 | 5;

// Fixture that gives a test a fresh explored field, an empty world, cleared definitions and an
// all-zero path grid. The table tests also call SetUp and TearDown by hand around each case, on
// top of the framework's own calls. Both therefore run twice in a row at the ends of such a test
// and must bear that.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureArena();
        FixedMath_BuildSineTable();
        // The new field comes first, so that the world is reset with the grid of this field and
        // not of the one it replaces.
        field_ = PathField(24, 24);
        testWorld.Reset(field_.grid());
        // Explored for kFaction alone; a test that builds for another faction gets no exploration
        // from here.
        field_.ExploreAll(kFaction);
        memset(buildDefinitions, 0, sizeof buildDefinitions);
        memset(rootNodes, 0, sizeof rootNodes);
        PlacementFailureCount = 0;
        Factions = {};
        gameFlags = 0;
        // The lambda reads the variable at the time of the call, so a test can set gameFlags after
        // SetUp and the next check sees it.
        FactionServiceSlots.GameFlags = [] { return gameFlags; };
        uint32_t error = 0;
        ASSERT_TRUE(PathGrid_Create(field_.grid(), &error));
        // Wipes whatever creating the grid put into the cells. A cell then blocks a ground unit
        // only where BlockPathAt has marked it.
        memset(ActivePathGrid.cells, 0, sizeof(PathCell) * ActivePathGrid.width * ActivePathGrid.height);
    }
    void TearDown() override {
        FactionServiceSlots.GameFlags = nullptr;
        PathGrid_Release();
        // Register stores addresses of this test's static records in both tables. Emptying them
        // keeps a later test from finding design 77 or model 500 by accident.
        for (auto& slot : ArmyAssetTable) slot = nullptr;
        for (auto& slot : ModelDefinitionTable) slot = nullptr;
    }

    // A model of the world at (x, y) of the faction and class with its
    // radius and build radius, standing on the ground; identity rotation.
    Army* AddModel(int32_t y, int32_t x, uint32_t runtimeClass, uint32_t radius, uint32_t buildRadius = 0,
                          uint32_t faction = kFaction, uint32_t movement = 0) {
        Army* army = testWorld.Add(
            y, x, {.faction = faction, .runtimeClass = runtimeClass, .radius = radius, .movement = movement});
        // The build radius is read from the definition and not from the runtime record. With the
        // default of 0 the model adds no reach of its own as a builder.
        Put(DefinitionOf(army), kDefBuildRadius, buildRadius);
        WorldObject* node = NodeOf(army);
        // Words 0 to 8 of the matrix are the rotation, and ones on its diagonal make it the
        // identity. Words 9 to 11 are the position x, y and height.
        node->matrix.m[0] = node->matrix.m[4] = node->matrix.m[8] = kFixedOne;
        int32_t ground = 0;
        // The result is not tested, because a model may stand off the field: the builder 60000
        // away in BuildingTable has x = 32264 - 60000 = -27736. The height starts from 0 for such
        // a point.
        FieldGrid_GroundHeightAt(y, x, field_.grid(), &ground);
        node->matrix.m[11] = ground;
        return army;
    }
    static uint8_t* DefinitionOf(Army* army) {
        return Ptr32_ToPointer<uint8_t>(PathTestWorld::RuntimeOf(army)->definition);
    }
    static WorldObject* NodeOf(Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }

    // The definition of a model to build: class, radius, build reach,
    // movement kind; its root node draws mesh `mesh` (or none).
    static ModelDefinition* BuildDefinition(size_t i, uint32_t runtimeClass, uint32_t radius, uint32_t buildReach,
                                            uint32_t movement = 0, const uint8_t* mesh = nullptr) {
        // The slot is not cleared here, only in SetUp. Words that this function does not set, such
        // as the resource kind, survive a second call with the same i. The id is 500 + i, which is
        // how slot 0 becomes model 500 in the design tests and the log lines.
        uint8_t* d = buildDefinitions[i];
        Put(d, kDefId, 500 + static_cast<uint32_t>(i));
        Put(d, kModelRuntimeClass, runtimeClass);
        Put(d, kModelFootprintRadius, radius);
        Put(d, kDefBuildReach, buildReach);
        Put(d, kModelMovementKind, movement);
        Put(d, kDefRootNode, Ptr32_FromPointer(rootNodes[i]));
        Put(rootNodes[i], 48, mesh == nullptr ? 0 : Ptr32_FromPointer(mesh));
        return reinterpret_cast<ModelDefinition*>(d);
    }

    // Unlike AddModel, this fails the test when the point has no ground, so Build can be used only
    // for sites on the field.
    int32_t GroundAt(int32_t y, int32_t x) {
        int32_t h = 0;
        EXPECT_TRUE(FieldGrid_GroundHeightAt(y, x, field_.grid(), &h));
        return h;
    }
    // The nearest field cell of a point.
    FieldCell* CellAt(int32_t y, int32_t x) { return const_cast<FieldCell*>(FieldGrid_NearestCellAt(y, x, field_.grid())); }
    // Hides the one cell nearest to the point, and for kFaction alone; the cells around it stay
    // explored.
    void Unexplore(int32_t y, int32_t x) { CellAt(y, x)->visibility[kFaction] = 0; }
    void Flood(int32_t y, int32_t x) { CellAt(y, x)->water = 500; }
    // Water over every cell whose point lies within `radius` of (x, y).
    void FloodAround(int32_t y, int32_t x, int64_t radius) {
        // Distances are squared in 64 bits. Lattice neighbours are 2305 to 2308 apart, so the
        // radius 2400 used for the water factory floods the site's cell and its six neighbours.
        // The exit 4000 along x is nearest to the point 4610 along x, which stays dry.
        for (uint32_t r = 0; r < 24; ++r) {
            for (uint32_t c = 0; c < 24; ++c) {
                FieldCell* cell = field_.image.cell(r, c);
                const int64_t dx = cell->x - int64_t{x}, dy = cell->y - int64_t{y};
                if (dx * dx + dy * dy <= radius * radius) cell->water = 500;
            }
        }
    }
    // Sets the class bits straight in the grid, so the grid must exist and the point must lie on
    // it. Refreshing the regions afterwards could change the word again.
    static void BlockPathAt(int32_t y, int32_t x) {
        int32_t row, column;
        PathGrid_CellOfPoint(y, x, &row, &column);
        PathGrid_Cell(row, column)->word |= kPathClass0;
    }

    bool Build(bool (*check)(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, ModelDefinition*, uint32_t,
                             WorldContext*, int32_t*),
               ModelDefinition* definition, int32_t y, int32_t x, uint32_t flags = 0, int32_t extra = 0,
               uint32_t angle = 0, uint32_t faction = kFaction) {
        // A value that no case expects. An expected 0 in out_ thus proves that the check wrote it,
        // also when it refused the site.
        out_ = -12345;
        // The site height is the ground height at the point, so the height test does not decide
        // the result. Note the order y before x, as in the checks themselves.
        return check(flags, extra, angle, GroundAt(y, x), y, x, definition, faction, &testWorld.world, &out_);
    }

    // The world and the path grid are set up on this field's grid. SetUp assigns a new field
    // before it resets the one and creates the other.
    PathField field_{24, 24};
    int32_t out_ = 0;
};

// ---------------------------------------------------------------------------
// The build-radius rule

struct BuildingCase {
    // One row of the build-radius table. The offset runs from the builder to the site, so the test
    // puts the builder at the site minus (dx, dy).
    const char* name;
    int32_t dx, dy;        // the point from the builder
    uint32_t builderClass;
    uint32_t builderFaction;
    uint32_t builderState;
    uint32_t flags;
    int32_t extra;
    bool unexplored, editor, flooded;
    // expected
    bool allowed;
    // Without flags bit 1 this is the squared y distance to the builder, held at INT32_MAX: 50000
    // squared is 2500000000, which does not fit. With bit 1 it is the distance less build radius
    // and reach, not below 0: 6500 - 5000 - 1000 = 500. A refusal gives 0.
    int32_t out;
};

// Builder build radius 5000, the building's reach 1000: reach 6000 (+ extra).
const BuildingCase kBuildingCases[] = {
    {"within reach: the squared y distance", 3000, -2000, 4, kFaction, 0, 0, 0, false, false, false, true, 4000000},
    {"exactly at the reach", 6000, 0, 4, kFaction, 0, 0, 0, false, false, false, true, 0},
    {"one beyond the reach", 6001, 0, 4, kFaction, 0, 0, 0, false, false, false, false, 0},
    {"extra radius widens the reach", 6500, 0, 4, kFaction, 0, 0, 500, false, false, false, true, 0},
    {"a negative extra radius narrows it", 5000, 0, 4, kFaction, 0, 0, -1001, false, false, false, false, 0},
    {"5000 off on y alone", 0, -5000, 4, kFaction, 0, 0, 0, false, false, false, true, 25000000},
    {"the squared y distance saturates", 0, -50000, 4, kFaction, 0, 0, 50000, false, false, false, true, INT32_MAX},
    {"another faction's builder", 3000, 0, 4, 2, 0, 0, 0, false, false, false, false, 0},
    {"unexplored point refused", 3000, 0, 4, kFaction, 0, 0, 0, true, false, false, false, 0},
    {"unexplored point allowed in the editor", 3000, 0, 4, kFaction, 0, 0, 0, true, true, false, true, 0},
    {"the editor needs no builder", 60000, 0, 4, kFaction, 0, 0, 0, false, true, false, true, 0},
    {"a site on water is refused", 3000, 0, 4, kFaction, 0, 0, 0, false, false, true, false, 0},
    {"a site on water is refused in the editor too", 3000, 0, 4, kFaction, 0, 0, 0, false, true, true, false, 0},
    {"a class-18 builder", 3000, 0, 18, kFaction, 0, 0, 0, false, false, false, true, 0},
    {"flags bit 0: no class-18 builder", 3000, 0, 18, kFaction, 0, 0x1, 0, false, false, false, false, 0},
    {"flags bit 0 keeps other builders", 3000, 0, 4, kFaction, 0, 0x1, 0, false, false, false, true, 0},
    {"a halted class-18 builder", 3000, 0, 18, kFaction, 0x8, 0, 0, false, false, false, false, 0},
    {"a dismantling class-18 builder", 3000, 0, 18, kFaction, 0x10, 0, 0, false, false, false, false, 0},
    {"a halted builder of another class counts", 3000, 0, 4, kFaction, 0x18, 0, 0, false, false, false, true, 0},
    {"flags bit 1: beyond the radius less the reach", 3000, -4000, 4, kFaction, 0, 0x2, 0, false, false, false,
     true, 0},
    {"flags bit 1: 5600 off gives 600 - 1000 = 0", 5600, 0, 4, kFaction, 0, 0x2, 0, false, false, false, true, 0},
    {"flags bit 1 with extra radius: 6500 off", 6500, 0, 4, kFaction, 0, 0x2, 600, false, false, false, true, 500},
};

// Runs each row on a world of its own. SetUp has to come before the row's changes, since it
// explores the field, dries it and clears gameFlags.
TEST_F(PlacementTest, BuildingTable) {
    for (const BuildingCase& c : kBuildingCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The builder sits away from the site, so that it is no obstacle.
        Army* builder = AddModel(kSiteY - c.dy, kSiteX - c.dx, c.builderClass, 300, 5000, c.builderFaction);
        PathTestWorld::RuntimeOf(builder)->state = c.builderState;
        // Radius 1000 and the builder's 300 touch at 1300, while the nearest builder in the table
        // stands 3000 off, so no row fails by overlap.
        ModelDefinition* building = BuildDefinition(0, 4, 1000, 1000);
        if (c.unexplored) Unexplore(kSiteY, kSiteX);
        if (c.flooded) Flood(kSiteY, kSiteX);
        gameFlags = c.editor ? 0x4 : 0;
        EXPECT_EQ(Build(BuildCheck_Building, building, kSiteY, kSiteX, c.flags, c.extra), c.allowed);
        EXPECT_EQ(out_, c.out);
        // A refusal by the building check itself is not counted; the factory and extractor tests
        // show which refusals are.
        EXPECT_EQ(PlacementFailureCount, 0u);
        TearDown();
    }
}

// Without flags bit 1 the first builder in list order answers; with it the
// nearest, whatever the order, through the integer square root.
TEST_F(PlacementTest, NearestBuilderWithFlagsBit1) {
    // Two builders whose answers differ in each of the three calls, so that the result tells which
    // of them was used.
    ModelDefinition* building = BuildDefinition(0, 4, 500, 200);
    // With the extra radius 1000 both reach the site.
    AddModel(kSiteY - 4000, kSiteX - 3000, 4, 300, 4000);   // 5000 off: 5000 - 4000 - 200 = 800
    AddModel(kSiteY + 6000, kSiteX + 8000, 4, 300, 12000);  // 10000 off, first in list order
    EXPECT_TRUE(Build(BuildCheck_Building, building, kSiteY, kSiteX, 0x2, 1000));
    // The far builder alone would give 10000 - 12000 - 200, held at 0. The answer 800 therefore
    // shows that the nearest builder is picked by distance, not by the smallest result.
    EXPECT_EQ(out_, 800);
    EXPECT_TRUE(Build(BuildCheck_Building, building, kSiteY, kSiteX, 0x0, 1000));
    // The far builder's y distance squared; the near one would have given 4000 squared, 16000000.
    EXPECT_EQ(out_, 6000 * 6000);
    // Without the extra radius only the far one reaches, from within its radius.
    EXPECT_TRUE(Build(BuildCheck_Building, building, kSiteY, kSiteX, 0x2));
    // The near builder reaches 4000 + 200 = 4200 and stands 5000 off, so it drops out. The far one
    // gives -2200, which becomes 0.
    EXPECT_EQ(out_, 0);
}

// An empty object list allows an explored site without any builder.
TEST_F(PlacementTest, EmptyWorldAllowsAnExploredSite) {
    ModelDefinition* building = BuildDefinition(0, 4, 500, 200);
    EXPECT_TRUE(Build(BuildCheck_Building, building, kSiteY, kSiteX));
    EXPECT_EQ(out_, 0);
    // Exploration is still asked for when the list is empty, so the missing builder is the only
    // rule waived.
    Unexplore(kSiteY, kSiteX);
    EXPECT_FALSE(Build(BuildCheck_Building, building, kSiteY, kSiteX));
}

struct ObstacleCase {
    const char* name;
    uint32_t obstacleClass;
    // Both circles lie on one line along x, so this is the exact distance between the centres.
    int32_t distance;  // from the site along x
    uint32_t flags;
    bool allowed;
};

// The building's radius 1000, the obstacle's 500: they touch at 1500.
const ObstacleCase kObstacleCases[] = {
    {"touching circles overlap", 4, 1500, 0, false},
    {"one apart they do not", 4, 1501, 0, true},
    {"class 0 is no obstacle", 0, 1000, 0, true},
    {"class 12 is no obstacle", 12, 1000, 0, true},
    {"a ground unit blocks", 1, 1000, 0, false},
    {"flags bit 2: a ground unit (value 192) does not", 1, 1000, 0x4, true},
    {"flags bit 2: a building (value 144) does", 4, 1000, 0x4, false},
};

TEST_F(PlacementTest, ObstaclesTable) {
    for (const ObstacleCase& c : kObstacleCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // It stands 4000 off with a reach of 6000 + 1000, so the builder rule passes in every row
        // and the second model alone decides.
        AddModel(kSiteY, kSiteX - 4000, 4, 0, 6000);  // builder without a radius: never an obstacle
        AddModel(kSiteY, kSiteX + c.distance, c.obstacleClass, 500);
        ModelDefinition* building = BuildDefinition(0, 4, 1000, 1000);
        EXPECT_EQ(Build(BuildCheck_Building, building, kSiteY, kSiteX, c.flags), c.allowed);
        TearDown();
    }
}

// The kind picks an entry of a table with indices 0 to 4. The first value past the end and the
// largest unsigned value must both be refused before the table is read.
TEST_F(PlacementTest, MovementKindOutsideTheTableIsNotAllowed) {
    LogCapture log;
    AddModel(kSiteY, kSiteX - 4000, 4, 0, 6000);
    for (uint32_t kind : {5u, 0xFFFFFFFFu}) {
        ModelDefinition* building = BuildDefinition(0, 4, 1000, 1000, kind);
        EXPECT_FALSE(Build(BuildCheck_Building, building, kSiteY, kSiteX));
    }
    // Only an upper bound: the test also passes when the line for kind 5 does not appear in this
    // capture.
    EXPECT_LE(log.CountStartingWith("placement: movement kind 5 outside 0..4"), 1u);
}

// ---------------------------------------------------------------------------
// Ground units

struct GroundCase {
    const char* name;
    bool pathBlocked, unexplored, editor;
    // The unit tested has radius 400, so the circles touch at 400 + 300 = 700, and touching
    // already blocks.
    int32_t otherDistance;  // a unit of radius 300 along x; 0: none
    bool allowed;
};

const GroundCase kGroundCases[] = {
    {"free", false, false, false, 0, true},
    {"blocked path cell", true, false, false, 0, false},
    {"blocked path cell in the editor", true, false, true, 0, false},
    {"unexplored", false, true, false, 0, false},
    {"unexplored in the editor", false, true, true, 0, true},
    {"a unit touching", false, false, false, 700, false},
    {"a unit one apart", false, false, false, 701, true},
};

// Asks the same question twice, first for a unit to be built and then for one that stands there.
// No builder is placed, since ground units need none. The editor flag lifts the exploration rule
// but not a blocked path cell.
TEST_F(PlacementTest, GroundTable) {
    for (const GroundCase& c : kGroundCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.pathBlocked) BlockPathAt(kSiteY, kSiteX);
        if (c.unexplored) Unexplore(kSiteY, kSiteX);
        gameFlags = c.editor ? 0x4 : 0;
        if (c.otherDistance != 0) AddModel(kSiteY, kSiteX + c.otherDistance, 1, 300);

        ModelDefinition* unit = BuildDefinition(0, 1, 400, 0);
        EXPECT_EQ(Build(BuildCheck_Ground, unit, kSiteY, kSiteX), c.allowed);
        EXPECT_EQ(out_, 0);

        // The same unit standing there (its own circle does not count).
        Army* self = AddModel(kSiteY, kSiteX, 1, 400);
        // PlacementCheck_Ground answers true when the place is blocked, the opposite sense of the
        // build checks. The standing unit is added after the build check, because its circle would
        // have blocked that one.
        EXPECT_EQ(PlacementCheck_Ground(&testWorld.world, PathTestWorld::RuntimeOf(self)), !c.allowed);
        TearDown();
    }
}

// The two circles of 400 meet at 800 and the models stand 500 apart, so they block each other
// unless one names the other as partner.
TEST_F(PlacementTest, GroundPartnersDoNotBlock) {
    Army* self = AddModel(kSiteY, kSiteX, 1, 400);
    Army* gate = AddModel(kSiteY, kSiteX + 500, 23, 400);
    ModelRuntime* runtime = PathTestWorld::RuntimeOf(self);
    EXPECT_TRUE(PlacementCheck_Ground(&testWorld.world, runtime));
    runtime->partner = Ptr32_FromPointer(PathTestWorld::RuntimeOf(gate));
    EXPECT_FALSE(PlacementCheck_Ground(&testWorld.world, runtime));
    // Cleared first, so that the next answer rests on the gate's link alone: the partner link
    // works from either side.
    runtime->partner = 0;
    PathTestWorld::RuntimeOf(gate)->partner = Ptr32_FromPointer(runtime);
    EXPECT_FALSE(PlacementCheck_Ground(&testWorld.world, runtime));
}

TEST_F(PlacementTest, GroundUnitOfAnUnknownFactionSeesNothing) {
    // Nothing else is in the way here, so the blocked answer comes from the faction number alone.
    Army* self = AddModel(kSiteY, kSiteX, 1, 400, 0, 9);
    EXPECT_TRUE(PlacementCheck_Ground(&testWorld.world, PathTestWorld::RuntimeOf(self)));
    EXPECT_FALSE(Build(BuildCheck_Ground, BuildDefinition(0, 1, 400, 0), kSiteY, kSiteX, 0, 0, 0, 8));
}

// ---------------------------------------------------------------------------
// Factories: the exit point 4000 along the mesh's x axis, clearance 3072

constexpr int32_t kExitOffset = 4000;

struct FactoryBuildCase {
    const char* name;
    // Both offsets 0 mean that no unit is placed, not that one stands on the exit.
    int32_t obstacleDx, obstacleDy;  // from the unturned exit; radius 500
    // 0x4000 is a quarter turn and takes +x to +y, so the exit moves from (4000, 0) to (0, 4000)
    // from the site. The unit at (0, 5000) is then 1000 from it and blocks; the one at (7000, 0)
    // is about 8062 away and does not.
    uint32_t angle;
    bool floodExit;
    bool withExit;
    bool buildingFails;
    // expected
    bool allowed;
    uint32_t failures;
};

const FactoryBuildCase kFactoryBuildCases[] = {
    {"a clear exit", 0, 0, 0, false, true, false, true, 0},
    {"a unit touching the exit's clearance", 3572, 0, 0, false, true, false, false, 1},
    {"a unit one beyond it", 3573, 0, 0, false, true, false, true, 0},
    {"the exit turned a quarter away from the unit", 3000, 0, 0x4000, false, true, false, true, 0},
    {"the exit turned a quarter towards the unit", -kExitOffset, 5000, 0x4000, false, true, false, false, 1},
    {"an exit on water", 0, 0, 0, true, true, false, false, 1},
    {"a mesh without exit point", 0, 0, 0, false, false, false, false, 1},
    {"the building itself refused: no exit test", 0, 0, 0, false, true, true, false, 0},
};

TEST_F(PlacementTest, FactoryBuildTable) {
    for (const FactoryBuildCase& c : kFactoryBuildCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int32_t exitX = kSiteX + kExitOffset, exitY = kSiteY;
        // It is about 5831 from the site and reaches 9000, so the builder rule holds in every row.
        AddModel(kSiteY - 5000, kSiteX - 3000, 4, 0, 9000);  // a builder without radius
        if (c.obstacleDx != 0 || c.obstacleDy != 0) AddModel(exitY + c.obstacleDy, exitX + c.obstacleDx, 1, 500);
        if (c.floodExit) Flood(exitY, exitX);
        if (c.buildingFails) Unexplore(kSiteY, kSiteX);
        const uint8_t* mesh = c.withExit ? Mesh(0, 0, {{0x13, 0, 0, 0}, {kExitKey, kExitOffset, 0, 0}})
                                         : Mesh(0, 0, {{0x13, 0, 0, 0}});
        ModelDefinition* factory = BuildDefinition(0, 13, 1000, 0, 0, mesh);
        EXPECT_EQ(Build(BuildCheck_Factory, factory, kSiteY, kSiteX, 0, 0, c.angle), c.allowed);
        // A failed exit test adds one to the counter. When the building check refuses first, the
        // exit is not tested and the counter stays at 0.
        EXPECT_EQ(PlacementFailureCount, c.failures);
        TearDown();
    }
}

// A factory standing at the site (its root mesh has the exit 4000 along x,
// identity rotation) with a builder in reach.
struct FactoryPlacementCase {
    const char* name;
    int32_t obstacleDistance;  // from the exit along x; radius 500; 0: none
    bool withExit, floodExit, wet;
    bool blocked;
    uint32_t failures;
};

const FactoryPlacementCase kFactoryPlacementCases[] = {
    {"a clear exit", 0, true, false, false, false, 0},
    // Asked with 3072, raised by one: the circles meet at 3073 + 500.
    {"a unit 3573 from the exit", 3573, true, false, false, true, 1},
    {"a unit 3574 from the exit", 3574, true, false, false, false, 0},
    {"a mesh without exit point", 0, false, false, false, true, 1},
    {"an exit on water (dry site test)", 0, true, true, false, true, 1},
    {"a dry exit for movement kind 1 (wet site test)", 0, true, false, true, true, 1},
};

// Tests the clearance of a factory that already stands, one unit wider than for a new one: a unit
// of radius 500 at 3573 blocks here but passes in FactoryBuildTable.
TEST_F(PlacementTest, FactoryPlacementTable) {
    for (const FactoryPlacementCase& c : kFactoryPlacementCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int32_t exitX = kSiteX + kExitOffset, exitY = kSiteY;
        AddModel(kSiteY, kSiteX - 6000, 4, 300, 9000);  // the builder
        if (c.obstacleDistance != 0) AddModel(exitY, exitX + c.obstacleDistance, 1, 500);
        if (c.floodExit) Flood(exitY, exitX);
        // A water factory stands on water; its exit cell stays dry.
        if (c.wet) FloodAround(kSiteY, kSiteX, 2400);
        Army* factory = AddModel(kSiteY, kSiteX, 13, 1000, 0, kFaction, c.wet ? 1 : 0);
        WorldObject* root = NodeOf(factory);
        // The 200 above the ground is the sum of the mesh's base word 50 and the height offset 150
        // set below.
        root->matrix.m[11] = GroundAt(kSiteY, kSiteX) + 200;
        Put(DefinitionOf(factory), kDefHeightOffset, 150);
        root->mesh = Ptr32_FromPointer(c.withExit ? Mesh(0, 50, {{kExitKey, kExitOffset, 0, 0}}) : Mesh(0, 50, {}));
        EXPECT_EQ(PlacementCheck_Factory(&testWorld.world, PathTestWorld::RuntimeOf(factory)), c.blocked);
        EXPECT_EQ(PlacementFailureCount, c.failures);
        TearDown();
    }
}

// Asks about a circle given by radius and centre, without any unit in the world. The exit lies at
// kSiteX + 4000, since the factory is not turned.
TEST_F(PlacementTest, FactoryExitBlocksWithinRadiusPlus3072) {
    Army* factory = AddModel(kSiteY, kSiteX, 13, 1000);
    NodeOf(factory)->mesh = Ptr32_FromPointer(Mesh(0, 0, {{kExitKey, kExitOffset, 0, 0}}));
    ModelRuntime* runtime = PathTestWorld::RuntimeOf(factory);
    const int32_t exitX = kSiteX + kExitOffset;
    // 100 + 3072 = 3172 still blocks and 3173 does not. Each blocking answer also adds one to
    // PlacementFailureCount.
    EXPECT_TRUE(Factory_ExitBlocks(100, kSiteY, exitX + 3172, runtime));
    EXPECT_EQ(PlacementFailureCount, 1u);
    EXPECT_FALSE(Factory_ExitBlocks(100, kSiteY, exitX + 3173, runtime));
    EXPECT_TRUE(Factory_ExitBlocks(0, kSiteY - 3072, exitX, runtime));
    // The radii add up to -1, which must not block even at distance 0; squaring the sum without
    // looking at its sign would give 1. With -3072 the sum is 0, and the exact exit point blocks.
    EXPECT_FALSE(Factory_ExitBlocks(-3073, kSiteY, exitX, runtime));
    EXPECT_TRUE(Factory_ExitBlocks(-3072, kSiteY, exitX, runtime));
    EXPECT_EQ(PlacementFailureCount, 3u);
    // Far points in 64 bits: no wrap brings them near.
    EXPECT_FALSE(Factory_ExitBlocks(INT32_MAX, INT32_MIN, INT32_MIN, runtime));
    // The counter is display state: it wraps.
    PlacementFailureCount = 0xFFFFFFFFu;
    EXPECT_TRUE(Factory_ExitBlocks(0, kSiteY, exitX, runtime));
    EXPECT_EQ(PlacementFailureCount, 0u);
    // Without an exit point it never blocks.
    NodeOf(factory)->mesh = Ptr32_FromPointer(Mesh(0, 0, {}));
    // Here a missing exit means nothing to keep clear, whereas PlacementCheck_Factory treats it as
    // a failure.
    EXPECT_FALSE(Factory_ExitBlocks(100, kSiteY, exitX, runtime));
    EXPECT_EQ(PlacementFailureCount, 0u);
}

// ---------------------------------------------------------------------------
// Extractors

struct ExtractorCase {
    const char* name;
    uint32_t cellBits;
    // Kind k asks for bit 11 + k of the cell: 0x800 for 0 and 0x1000 for 1. The range has to be
    // tested before the shift, since shifting a 32-bit value by 32 or more is undefined in C++.
    uint32_t kind;
    bool allowed;
};

const ExtractorCase kExtractorCases[] = {
    {"kind 0 on bit 11", 0x800, 0, true},
    {"kind 1 on bit 12", 0x1000, 1, true},
    {"kind 0 on bit 12 only", 0x1000, 0, false},
    {"kind 1 on bit 11 only", 0x800, 1, false},
    {"no bit", 0, 0, false},
    {"kind 5 never shifts the mask", 0xFFFF, 5, false},
    {"kind -1 never shifts the mask", 0xFFFF, 0xFFFFFFFF, false},
};

TEST_F(PlacementTest, ExtractorTable) {
    LogCapture log;
    for (const ExtractorCase& c : kExtractorCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        AddModel(kSiteY, kSiteX - 4000, 4, 0, 6000);
        // The edge bits are left out of the rows with 0xFFFF, so that the cell does not become an
        // edge cell and the kind alone decides.
        CellAt(kSiteY, kSiteX)->flags |= c.cellBits & ~FieldCellEdgeBits;
        ModelDefinition* extractor = BuildDefinition(0, 14, 300, 0);
        Put(extractor, kDefResourceKind, c.kind);
        EXPECT_EQ(Build(BuildCheck_Extractor, extractor, kSiteY, kSiteX), c.allowed);
        EXPECT_EQ(PlacementFailureCount, c.allowed ? 0u : 1u);

        // The same extractor standing there.
        Army* standing = AddModel(kSiteY, kSiteX, 14, 300);
        Put(DefinitionOf(standing), kDefResourceKind, c.kind);
        EXPECT_EQ(PlacementCheck_Extractor(&testWorld.world, PathTestWorld::RuntimeOf(standing)), !c.allowed);
        // The counter runs on from the build check, so the refusal of the standing extractor makes
        // it two.
        EXPECT_EQ(PlacementFailureCount, c.allowed ? 0u : 2u);
        TearDown();
    }
    // Model 500 is the definition in slot 0. The prefix names kind 5, so the row with kind -1 adds
    // nothing to this count.
    EXPECT_EQ(log.CountStartingWith("placement: model 500 has resource kind 5 outside 0..1"), 1u);
}

// A standing extractor needs an inner cell: the border rows and columns
// never count, whatever their bits (in the editor: no builder needed).
TEST_F(PlacementTest, StandingExtractorOffTheBorder) {
    // One cell on each of the four borders, and an inner one that shows the same setup does pass
    // away from the border.
    const std::pair<uint32_t, uint32_t> cells[] = {{0, 10}, {23, 10}, {12, 0}, {12, 23}, {12, 10}};
    for (const auto& [row, column] : cells) {
        SCOPED_TRACE(testing::Message() << row << ", " << column);
        SetUp();
        gameFlags = 0x4;
        const WorldPoint p = LatticePoint(row, column);
        field_.image.cell(row, column)->flags |= 0x800;
        Army* standing = AddModel(p.y, p.x, 14, 0);
        const bool inner = row == 12 && column == 10;
        EXPECT_EQ(PlacementCheck_Extractor(&testWorld.world, PathTestWorld::RuntimeOf(standing)), !inner);
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// The entries

struct DesignSpec {
    // The defaults describe a design that resolves and passes; a test changes just the word it
    // wants to be wrong.
    uint32_t runtimeClass = 4;
    uint32_t movement = 0;
    uint32_t modelId = 500;
};

// Adds a registered design to the placement fixture. The entry looks up the design by its id,
// takes the model id from the root of its tree, finds that model in the definition table and calls
// the hook of its runtime class.
class PlacementEntryTest : public PlacementTest {
protected:
    // Design 77 whose tree root is model 500 (buildDefinitions[0]).
    ModelDefinition* Register(const DesignSpec& spec) {
        ModelDefinition* model = BuildDefinition(0, spec.runtimeClass, 500, 500, spec.movement);
        Put(model, kDefId, spec.modelId);
        ModelDefinitionTable[0] = model;
        memset(designs[0], 0, sizeof designs[0]);
        Put(designs[0], 8, 77);
        Put(designs[0], 12, Ptr32_FromPointer(designTrees[0]));
        // The tree names its model by id, not by address. Giving the model another id with
        // DesignSpec::modelId therefore breaks the lookup while both records stay in their tables.
        Put(designTrees[0], 32, 500);
        ArmyAssetTable[0] = reinterpret_cast<ArmyAssetRecord*>(designs[0]);
        return model;
    }
};

TEST_F(PlacementEntryTest, ResolvesTheDesignAndAsksItsClass) {
    // The reach is 6000 + 500 and the builder is 3000 off on y, hence the 9000000 below. An extra
    // radius of -3501 leaves 2999, one short.
    AddModel(kSiteY + 3000, kSiteX, 4, 0, 6000);
    Register({});
    int32_t out = -1;
    // The site height is taken from the ground: with 0 the dry site test
    // (within 1024 of the ground) would refuse.
    EXPECT_TRUE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 77, kFaction, &testWorld.world, &out));
    EXPECT_EQ(out, 3000 * 3000);
    EXPECT_TRUE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 77, kFaction, &testWorld.world, nullptr));
    // The extra radius reaches the builder's slot.
    EXPECT_FALSE(ArmyPlacement_Check(0, -3501, 0, kSiteY, kSiteX, 77, kFaction, &testWorld.world, &out));
    // Class 0: always allowed.
    Register({.runtimeClass = 0});
    // The point lies far off the field and faction 3 has explored nothing, so no site rule is
    // asked for class 0.
    EXPECT_TRUE(ArmyPlacement_Check(0, 0, 0, kSiteY - 90000, kSiteX, 77, 3, &testWorld.world, &out));
    EXPECT_EQ(out, 0);
}

TEST_F(PlacementEntryTest, UnknownOrBadWordsAreNotAllowed) {
    LogCapture log;
    int32_t out = -1;
    EXPECT_FALSE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 78, kFaction, &testWorld.world, &out));
    EXPECT_EQ(out, 0);
    // The design is found, but its tree asks for model 500 and the table now holds only 501.
    Register({.modelId = 501});
    EXPECT_FALSE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 77, kFaction, &testWorld.world, &out));
    const DesignSpec bad[] = {{.runtimeClass = 24}, {.runtimeClass = 0x80000000u}, {.movement = 5}};
    for (const DesignSpec& spec : bad) {
        // Class 24 is just past the table, and 0x80000000 would be negative in a signed comparison
        // and slip under an upper bound.
        Register(spec);
        EXPECT_FALSE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 77, kFaction, &testWorld.world, &out));
    }
    // Class 0 passes for faction 3 in the test above, so this refusal shows that the faction
    // number is tested even for a class without site rules.
    Register({.runtimeClass = 0});
    EXPECT_FALSE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 77, 8, &testWorld.world, &out));
    EXPECT_EQ(log.CountStartingWith("ArmyPlacement_Check: design 77 with runtime class 24,"), 1u);
    Put(designs[0], 12, 0);  // a design without a tree
    EXPECT_FALSE(ArmyPlacement_Check(0, 0, 0, kSiteY, kSiteX, 77, kFaction, &testWorld.world, &out));
}

// The neighbour search asks the class's build check; a recording check
// stands in the slot of class 5 for this test.
std::vector<std::pair<int32_t, int32_t>> tried;
// The points the recording check accepts. Both lists are global because the hook slot holds a
// plain function address, which can carry no state.
std::vector<std::pair<int32_t, int32_t>> passing;
bool RecordingCheck(uint32_t, int32_t extra, uint32_t, int32_t, int32_t y, int32_t x, ModelDefinition*, uint32_t,
                    WorldContext*, int32_t* out) {
    EXPECT_EQ(extra, 0);
    *out = 0;
    // Noted before the answer is chosen, so refused points count as well and the list gives the
    // full order of the search.
    tried.emplace_back(y, x);
    for (const auto& p : passing) {
        if (p == std::make_pair(y, x)) return true;
    }
    return false;
}

// One search from a point. The flag none is the expected return value: true when neither the point
// nor a corner passes, in which case the found position is the point itself.
struct NeighbourCase {
    const char* name;
    int32_t y, x;
    std::vector<std::pair<int32_t, int32_t>> passing;
    // expected
    bool none;
    std::pair<int32_t, int32_t> found;
    size_t triedCount;
};

TEST_F(PlacementEntryTest, NeighbourSearchOrder) {
    // The corners come from the point with the low 8 bits cleared: -24100 becomes -24320 and 32100
    // becomes 32000. The far sides lie 576 further, at -23744 and 32576. The row for the third
    // corner accepts the fourth too, to show which one comes first.
    const NeighbourCase cases[] = {
        {"the point itself", -24100, 32100, {{-24100, 32100}}, false, {-24100, 32100}, 1},
        {"the first corner", -24100, 32100, {{-24320, 32000}}, false, {-24320, 32000}, 2},
        {"the second corner", -24100, 32100, {{-24320, 32576}}, false, {-24320, 32576}, 3},
        {"the third corner", -24100, 32100, {{-23744, 32576}, {-23744, 32000}}, false, {-23744, 32576}, 4},
        {"the fourth corner", -24100, 32100, {{-23744, 32000}}, false, {-23744, 32000}, 5},
        {"none: the point again", -24100, 32100, {}, true, {-24100, 32100}, 5},
    };
    // The hook table is shared by all tests, so the entry is saved here and put back at the end.
    // No ASSERT stands in between, as its early return would leave the recording check in place.
    const uint32_t saved = ModelClassHookTable[kSlotCheckBuildPlacement * kRuntimeClassCount + 5];
    ModelClassHookTable[kSlotCheckBuildPlacement * kRuntimeClassCount + 5] =
        Ptr32_FromPointer(reinterpret_cast<const void*>(&RecordingCheck));
    // The class must be the 5 used in the table index, or the search would call another hook.
    Register({.runtimeClass = 5});
    for (const NeighbourCase& c : cases) {
        SCOPED_TRACE(c.name);
        tried.clear();
        passing = c.passing;
        // A position that no row expects, so that the comparison also proves the write when
        // nothing passes.
        PlacementFoundPosition = {1, 1};
        EXPECT_EQ(ArmyPlacement_CheckWithNeighbours(0, 0, c.y, c.x, 77, kFaction, &testWorld.world), c.none);
        EXPECT_EQ(PlacementFoundPosition.y, c.found.first);
        EXPECT_EQ(PlacementFoundPosition.x, c.found.second);
        // The search stops at the first point that passes: one call for the point itself, up to
        // five with all corners.
        EXPECT_EQ(tried.size(), c.triedCount);
    }
    // The full order, from a point whose low bits are all set.
    tried.clear();
    passing.clear();
    // With nothing accepted all five points are tried. Clearing the low 8 bits rounds down for
    // negative values too: 0x1FF becomes 0x100, and -1 becomes -256, not 0.
    EXPECT_TRUE(ArmyPlacement_CheckWithNeighbours(0, 0, 0x1FF, -1, 77, kFaction, &testWorld.world));
    const std::vector<std::pair<int32_t, int32_t>> order = {
        {0x1FF, -1}, {0x100, -256}, {0x100, 320}, {0x100 + 576, 320}, {0x100 + 576, -256}};
    EXPECT_EQ(tried, order);
    ModelClassHookTable[kSlotCheckBuildPlacement * kRuntimeClassCount + 5] = saved;
}

}  // namespace
