// The field grid and the world context: attaching a grid (magic check, the
// 32-bit field, normals, camera), the surface height and hidden-point
// queries on the world's grid, the level's light words, and the terrain
// visual resources' checks before a level's cells are set up.
#include <gtest/gtest.h>

#include <cstring>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "render/terrain_resources.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/terrain_files.h"
#include "tests/terrain/field_support.h"
#include "world/world_object.h"

namespace {

// A field image copied into an arena block (below 2 GB, as the world
// context's 32-bit field needs).
class ArenaField {
public:
    // The arena is created on first use and not torn down here, so later fields in the same
    // process share it.
    explicit ArenaField(const Bytes& bytes) {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block_), 0u);
        memcpy(block_, bytes.data(), bytes.size());
    }
    // The block goes back to the arena, but a world that attached this grid still holds its
    // address, so the field has to outlive every query made through that world.
    ~ArenaField() { ArenaHooks.Free(block_); }
    FieldGridHeader* grid() const { return static_cast<FieldGridHeader*>(block_); }

private:
    void* block_ = nullptr;
};

// These sit outside the fixture because CountInvalidation is a free function that receives just
// the world; SetUp resets them for each test.
int cameraInvalidations = 0;
const WorldContext* invalidatedWorld = nullptr;
void CountInvalidation(WorldContext* world) {
    ++cameraInvalidations;
    invalidatedWorld = world;
}

class FieldWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixedMath_BuildSineTable();
        // A zeroed world has no field grid, which is the state the "no grid" checks start from.
        memset(&world_, 0, sizeof world_);
        cameraInvalidations = 0;
        invalidatedWorld = nullptr;
        CameraHook_Invalidate = CountInvalidation;
    }
    void TearDown() override {
        // The hook is left as a function that does nothing, so an attach in a later test cannot
        // change the counters.
        CameraHook_Invalidate = [](WorldContext*) {};
    }
    WorldContext world_;
};

TEST_F(FieldWorldTest, AttachStoresTheGridComputesNormalsAndInvalidatesTheCamera) {
    FieldFileSpec spec = PlaneSpec();
    spec.ground = [](const FieldCellPlace& p) { return SteepHeight(p.x, p.y); };
    ArenaField field(FieldFile_Build(spec));
    World_AttachFieldGrid(field.grid(), &world_);
    // The world holds the grid as a 32-bit value, so the pointer is converted the same way before
    // comparing.
    EXPECT_EQ(world_.fieldGrid, Ptr32_FromPointer(field.grid()));
    EXPECT_EQ(cameraInvalidations, 1);
    EXPECT_EQ(invalidatedWorld, &world_);
    // Masking leaves the other runtime flags out of the comparison.
    EXPECT_EQ(field.grid()->runtimeFlags & kFieldGridChanged, kFieldGridChanged);
    // Inner cells got their normals, edge cells kept theirs (0 in the file).
    FieldCell* inner = FieldGrid_Cell(field.grid(), 4, 5);
    EXPECT_NE(inner->groundNormal, 0u);
    EXPECT_EQ(inner->groundNormal, inner->surfaceNormal);  // no water: the same surface
    EXPECT_EQ(FieldGrid_Cell(field.grid(), 0, 5)->groundNormal, 0u);
    EXPECT_EQ(FieldGrid_Cell(field.grid(), 5, 14)->surfaceNormal, 0u);

    // A block without the magic is ignored.
    ArenaField other(FieldFile_Build(PlaneSpec()));
    // The spoiled grid is offered while a good one is attached. This shows that a refused attach,
    // like a null one, keeps the earlier grid, does not invalidate the camera again and computes
    // no normals.
    other.grid()->magic = 0x00646C67;
    World_AttachFieldGrid(other.grid(), &world_);
    World_AttachFieldGrid(nullptr, &world_);
    EXPECT_EQ(world_.fieldGrid, Ptr32_FromPointer(field.grid()));
    EXPECT_EQ(cameraInvalidations, 1);
    EXPECT_EQ(FieldGrid_Cell(other.grid(), 4, 5)->groundNormal, 0u);
}

TEST_F(FieldWorldTest, SurfaceHeightOnTheWorldsGrid) {
    // With no grid the query gives kWorldNoSurfaceHeight, while a point in an edge cell or far
    // outside an attached grid gives 0, as the end of this test checks.
    EXPECT_EQ(World_SurfaceHeightAt(0, 0, &world_), kWorldNoSurfaceHeight);
    FieldFileSpec spec = PlaneSpec();
    // Columns 0 to 6 get water height 250 and the rest -250, so columns 2 and 10 sample one of
    // each.
    spec.water = [](const FieldCellPlace& p) { return p.column < 7 ? 250 : -250; };
    ArenaField field(FieldFile_Build(spec));
    World_AttachFieldGrid(field.grid(), &world_);
    for (uint32_t column : {2u, 10u}) {
        const WorldPoint p = PointIn(5, column);
        int32_t top = 0;
        // The grid's own query supplies the expected height; the assertion stops the test if it
        // finds none, so the initial 0 is never taken for a result. Both calls take y before x.
        ASSERT_TRUE(FieldGrid_HeightAt(p.y, p.x, field.grid(), &top));
        EXPECT_EQ(World_SurfaceHeightAt(p.y, p.x, &world_), top);
    }
    const WorldPoint edge = PointIn(0, 3);
    EXPECT_EQ(World_SurfaceHeightAt(edge.y, edge.x, &world_), 0);
    EXPECT_EQ(World_SurfaceHeightAt(INT32_MIN, INT32_MAX, &world_), 0);
}

TEST_F(FieldWorldTest, HiddenFromTheViewFaction) {
    const WorldPoint p = LatticePoint(3, 4);
    EXPECT_TRUE(FieldVisibility_IsHidden(p.y, p.x, &world_)) << "no grid";
    ArenaField field(FieldFile_Build(FieldFileSpec{.width = 8, .height = 6}));
    World_AttachFieldGrid(field.grid(), &world_);
    world_.viewFaction = 2;
    FieldCell* cell = FieldGrid_Cell(field.grid(), 3, 4);
    EXPECT_TRUE(FieldVisibility_IsHidden(p.y, p.x, &world_));
    // Each viewing faction reads its own visibility byte. Values 0x02 and 0x01 each reveal the
    // point, while 0x88 has neither bit and leaves it hidden.
    cell->visibility[2] = 0x02;
    EXPECT_FALSE(FieldVisibility_IsHidden(p.y, p.x, &world_));
    cell->visibility[2] = 0x88;
    EXPECT_TRUE(FieldVisibility_IsHidden(p.y, p.x, &world_));
    cell->visibility[2] = 0x01;
    EXPECT_FALSE(FieldVisibility_IsHidden(p.y, p.x, &world_));
    // Faction 3's byte was not written here, so what faction 2 sees does not reveal the point to
    // it.
    world_.viewFaction = 3;
    EXPECT_TRUE(FieldVisibility_IsHidden(p.y, p.x, &world_));
    world_.viewFaction = 202;  // read modulo 8, as everywhere: player 2
    EXPECT_FALSE(FieldVisibility_IsHidden(p.y, p.x, &world_));
    // Faction 2's byte still reveals cell (3, 4), so the next result comes from the position: row
    // 6 is one past the last of the 6 rows.
    world_.viewFaction = 2;
    const WorldPoint outside = LatticePoint(6, 4);
    EXPECT_TRUE(FieldVisibility_IsHidden(outside.y, outside.x, &world_));
}

TEST_F(FieldWorldTest, LightWordsAreStored) {
    // The arguments run from the last array entry to the first: 7 lands in lightColours[7] and
    // 0xFF102030 in lightColours[0].
    FieldShading_SetLevelLight(7, 6, 5, 4, 3, 2, 1, 0xFF102030u, &world_);
    const uint32_t colours[8] = {0xFF102030u, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(memcmp(world_.lightColours, colours, sizeof colours), 0);
    // The order is reversed here too: the fourth argument becomes lightDirection[0] and the first
    // becomes secondLight[1].
    FieldShading_SetLightDirection(0xE000, 0x1234, 0xD000, 0x8000, &world_);
    EXPECT_EQ(world_.lightDirection[0], 0x8000u);
    EXPECT_EQ(world_.lightDirection[1], 0xD000u);
    EXPECT_EQ(world_.secondLight[0], 0x1234u);
    EXPECT_EQ(world_.secondLight[1], 0xE000u);
}

TEST_F(FieldWorldTest, TerrainResourcesCheckTheGridThenSetUpItsCells) {
    struct Case {
        const char* name;
        void (*spoil)(FieldGridHeader*);
        bool accepted;
    };
    // Each refused case changes one header field of an otherwise sound grid, so a refusal points
    // to a single check.
    const Case cases[] = {
        {"sound", [](FieldGridHeader*) {}, true},
        {"magic", [](FieldGridHeader* g) { g->magic = 0x006B6370; }, false},
        {"converter version", [](FieldGridHeader* g) { g->converterVersion = 0x60005; }, false},
        {"asset size below the cells", [](FieldGridHeader* g) { g->assetSize -= 128; }, false},
        {"three rows", [](FieldGridHeader* g) { g->height = 3; }, false},
    };
    FileServices_Ready();
    TempDataRoot root;
    ASSERT_TRUE(root.Enter("field-world"));
    // The pairs are taken by value so that the path can be edited in place: its backslashes become
    // slashes before the file is written under the temporary root.
    for (auto [path, bytes] : TerrainFiles_Level({})) {
        for (char& ch : path) ch = ch == '\\' ? '/' : ch;
        ASSERT_TRUE(Bytes_WriteFile(root.path() + "/" + path, bytes));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid 9 cells wide and 8 high is built for each case, which makes row 7 the
        // bottom row checked below.
        FieldFileSpec spec = PlaneSpec(9, 8);
        spec.edges = FieldEdges::None;
        ArenaField field(FieldFile_Build(spec));
        c.spoil(field.grid());
        // The capture begins after the grid is spoiled and lasts for one case, so the single line
        // expected on refusal belongs to this load.
        LogCapture log;
        uint32_t error = 0;
        // A fixed seed gives each case the same random sequence.
        Random_Seed(99);
        EXPECT_EQ(TerrainVisualResources_LoadForLevel(u"gfx\\visual", u"gfx\\ground", field.grid(), &error),
                  c.accepted);
        if (c.accepted) {
            EXPECT_EQ(FieldGrid_Cell(field.grid(), 7, 3)->flags & FieldCellEdgeBits, kFieldCellEdgeBottom);
            EXPECT_EQ(FieldGrid_Cell(field.grid(), 2, 3)->tint, 0xFFFFFFFFu);
            // The limit comes from the default TerrainFilesSpec, matching the files written above
            // with default settings.
            EXPECT_LT(FieldGrid_Cell(field.grid(), 2, 3)->surfacePacket, 1u << TerrainFilesSpec{}.surfaceBits);
        } else {
            EXPECT_EQ(error, kFieldGridRejected);
            EXPECT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(FieldGrid_Cell(field.grid(), 2, 3)->tint, 0u) << "cells untouched";
        }
        // Freeing after each case, refused ones included, keeps one load's resources from carrying
        // over into the next.
        TerrainVisualResources_Free();
    }
    // A null grid is refused with the same error as a damaged one, although the resource files are
    // still in place.
    uint32_t error = 0;
    EXPECT_FALSE(TerrainVisualResources_LoadForLevel(u"gfx\\visual", u"gfx\\ground", nullptr, &error));
    EXPECT_EQ(error, kFieldGridRejected);
    TerrainVisualResources_Free();
}

}  // namespace
