// The shadow texture: the atlas layout and its refusals, the cell walk and
// its overflow, the softening, the fade by drop, the packet list running
// full, and a cube on flat and sloped ground whose atlas texels are checked
// against a slow, obvious fill and softening written here and whose frame is
// checked against the rasteriser's reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/sprite_asset.h"
#include "render/packets.h"
#include "render/raster.h"
#include "render/shadow_texture.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/sprite_geometry.h"
#include "tests/render/model_support.h"
#include "world/world_object.h"

namespace {

// These tests drive the shadow atlas through its life: AllocateAtlas, then per frame BeginFrame,
// Build for each caster and EndFrame, and at last FreeAtlas. Some tests call Soften and NextCell
// directly to examine one cell at a time. Results are read from the global ShadowAtlasState, the
// packet list that View starts and the scratch record Build leaves behind. Texels are compared
// with ReferenceFill and ReferenceSoften, which work on a separate copy of a cell. Images finds
// the first texel behind the header and one 32-byte record per image, so it needs an allocated
// atlas.
uint8_t* Images() {
    return Ptr32_ToPointer<uint8_t>(ShadowAtlasState.atlas) + kShadowAtlasHeaderBytes + 32 * ShadowAtlasState.imageCount;
}
// A texel is one byte, so the default 16 images of 64 x 64 take 65,536 bytes.
size_t ImageBytes() {
    return size_t{ShadowAtlasState.imageCount} * ShadowAtlasState.size * ShadowAtlasState.size;
}

// --- the reference fill and softening -------------------------------------------

// The cell's texels as a cell x cell grid, (0, 0) its top-left texel.
using CellTexels = std::vector<uint8_t>;

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    // The sign tells on which side of the line a-b the point p lies, and 0 means on the line: a
    // (0, 0), b (4, 0), p (0, 3) gives 4 * 3 - 0 = 12.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Every texel (x, y) of the clip square inside the closed triangle, on rows
// from the top corner's to before the bottom corner's, set to 255.
void ReferenceFill(CellTexels& cell, uint32_t size, const int32_t a[2], const int32_t b[2], const int32_t c[2]) {
    // Corners have 12 fraction bits. The shift rounds down, also below zero: 6144 (1.5) becomes 1
    // and -6144 becomes -2.
    const int64_t ax = a[0] >> 12, ay = a[1] >> 12, bx = b[0] >> 12, by = b[1] >> 12, cx = c[0] >> 12, cy = c[1] >> 12;
    const int64_t top = std::min({ay, by, cy}), bottom = std::max({ay, by, cy});
    // A 32-texel cell gives a reach of 15, so x and y run from -15 to 15 and the cell's first row
    // and column stay empty. This is the same limit as the atlas's clipHigh, 15 << 12.
    const int64_t reach = int64_t(size / 2) - 1;
    for (int64_t y = -reach; y <= reach; ++y) {
        for (int64_t x = -reach; x <= reach; ++x) {
            // The bottom row is left out, so a triangle whose corners share one row fills nothing.
            if (y < top || y >= bottom) continue;
            const int64_t d1 = Cross(ax, ay, bx, by, x, y), d2 = Cross(bx, by, cx, cy, x, y), d3 = Cross(cx, cy, ax, ay, x, y);
            // Either sign is accepted, so the winding of the corners does not matter, and a 0
            // counts as inside, which keeps the edges in.
            const bool inside = (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
            // The origin is the cell's centre: (0, 0) in a 32-texel cell is index 16 * 32 + 16 =
            // 528.
            if (inside) cell[(y + size / 2) * size + x + size / 2] = 255;
        }
    }
}

// For a cell that is a multiple of 32 texels: each texel the weighted sum of
// the 3-bit values around it at steps of cell / 16, outside the cell 0.
CellTexels ReferenceSoften(const CellTexels& in, uint32_t size) {
    // The distance between samples grows with the cell: 2 texels at 32, 4 at 64.
    const int64_t step = size / 16;
    auto at = [&](int64_t y, int64_t x) -> uint32_t {
        if (y < 0 || x < 0 || y >= size || x >= size) return 0;
        // Keeping the top 3 bits turns 255 into 7 and anything below 32 into 0.
        return in[y * size + x] >> 5;
    };
    // The result goes to a second buffer, because softened texels must not feed the sums of later
    // ones.
    CellTexels out(in.size());
    for (int64_t y = 0; y < size; ++y) {
        for (int64_t x = 0; x < size; ++x) {
            // The samples form a 5 x 5 pattern without its corners. The weights are 4 for the
            // centre, 12 for the direct neighbours, 2 for the far ones in the row, 8 for the rows
            // one step away and 6 for those two steps away, 32 together. A fully covered
            // neighbourhood thus gives 32 * 7 = 224.
            uint32_t sum = 4 * at(y, x);
            for (int64_t d : {-1, 1}) sum += 3 * (at(y, x + d * step) + at(y + d * step, x));
            for (int64_t d : {-2, 2}) sum += at(y, x + d * step);
            for (int64_t r : {-1, 1}) {
                for (int64_t d : {-2, -1, 1, 2}) sum += at(y + r * step, x + d * step);
            }
            for (int64_t r : {-2, 2}) {
                for (int64_t d : {-1, 0, 1}) sum += at(y + r * step, x + d * step);
            }
            // With a largest sum of 224 the cap at 255 does not take effect here.
            out[y * size + x] = static_cast<uint8_t>(std::min<uint32_t>(sum, 255));
        }
    }
    return out;
}

constexpr uint32_t kGridSide = 15;
// The middle of the indices 0 to 14, with seven lattice steps to the border on either side.
constexpr uint32_t kMiddle = 7;

// A ground shape is a plain function of the world position, so the same function can build the
// field and give the height under the caster.
struct Ground {
    const char* name;
    int32_t (*height)(int64_t x, int64_t y);
};
int32_t Flat(int64_t, int64_t) { return 0; }
// The ground rises by 1 per 8 units of x and falls by 1 per 16 units of y: Slope(1600, 800) is 200
// - 50 = 150.
int32_t Slope(int64_t x, int64_t y) { return static_cast<int32_t>(x / 8 - y / 16); }

// The returned bytes are the grid itself once cast to FieldGridHeader, so the caller must keep
// them for as long as a world points at them.
Bytes GroundField(int32_t (*height)(int64_t, int64_t)) {
    FieldFileSpec spec;
    spec.width = spec.height = kGridSide;
    spec.ground = [height](const FieldCellPlace& p) { return height(p.x, p.y); };
    return FieldFile_Build(spec);
}

// --- the fixture ----------------------------------------------------------------------

class ShadowTextureTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        FixedMath_BuildSineTable();
        ShadowTexture_InitDepthFade();
        ShadowTexture_ResetMessages();
        SpriteAsset_ResetMessages();
        savedQuality_ = TextureQualityWord;
        TextureQualityWord = 0;
        // The packet pool is made by the first test that needs it and kept, as TearDown does not
        // release it.
        if (RenderPacketPool == nullptr) { ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u); }
        visited_.clear();
        // A lambda without a capture can reach visited_ only because that member is static. Being
        // static it also outlives a test, hence the clear just before.
        GraphicsAssetSlots.VisitTexture = [](void* texture) { visited_.push_back(texture); };
    }
    // The atlas and the sprite list go before the base tear-down, because registered sprites can
    // lie in blocks taken from the fixture.
    void TearDown() override {
        ShadowTexture_FreeAtlas();
        SpriteAsset_ClearList();
        TextureQualityWord = savedQuality_;
        ModelTest::TearDown();
    }
    // A caster: extent 1,200 and the shadow flag.
    WorldObject* Caster(const uint8_t* sprite, int32_t x, int32_t y, int32_t z) {
        WorldObject* node = Node(sprite, x, y, z);
        // The extent is kept in radius; NodesThatCastNothing sets it to 0 and to -5 to suppress
        // the shadow.
        node->radius = 1200;
        node->flags = 0x100;
        return node;
    }
    WorldContext* World(FieldGridHeader* grid) {
        auto* world = static_cast<WorldContext*>(Block(sizeof(WorldContext)));
        // Clearing the block leaves the grid as the one field with a value; a null grid is stored
        // as 0.
        memset(world, 0, sizeof *world);
        world->fieldGrid = grid != nullptr ? Ptr32_FromPointer(grid) : 0;
        return world;
    }
    // The eye 9,000 units behind (x, y) on the -y side and 3,700 above
    // `ground`, looking along +y and down; the light from above at 45 degrees.
    RenderPacketList* View(int32_t x, int32_t y, int32_t ground, int32_t w = 64, int32_t h = 48) {
        // The clip and projection calls take the height before the width, and the camera call
        // below takes its position as z, y, x.
        View_SetClipRect(h, w, 0, 0);
        View_SetCamera(2, 0xF000, 0x4000, 2048, ground + 3700, y - 9000, x);
        View_SetProjection(h, w, 0, 0);
        View_SetLightDirection(0xE000, 0x2800);
        View_BuildFrustumPlanes();
        // Each call starts a new list and makes it current, so the tests can count packets from 0.
        RenderPacketList* list = RenderPacketList_Begin();
        View_SetPacketList(list);
        return list;
    }
    // The flat field's world with the atlas at its defaults; x_, y_ the
    // middle cell's point.
    WorldContext* FlatScene() {
        // The member owns the field's bytes, since the returned world only holds their address. A
        // second call in one test would replace them under the first world.
        field_ = GroundField(Flat);
        // Two 32-texel cells per side in 16 images make 64 cells, the number
        // TheSixtyFourthShadowFillsTheAtlasAndLaterOnesAreRefused counts on.
        EXPECT_EQ(ShadowTexture_AllocateAtlas(16, 32, 64), 0u);
        return World(reinterpret_cast<FieldGridHeader*>(field_.data()));
    }
    const int32_t x_ = FieldLattice_X(kMiddle, kMiddle), y_ = FieldLattice_Y(kMiddle);
    Bytes field_;
    static std::vector<void*> visited_;
    uint32_t savedQuality_ = 0;
};
std::vector<void*> ShadowTextureTest::visited_;

// A cube of 600 with its shadow mesh: a soft plate (flag 1) and the cube itself.
SpriteGeometrySpec CubeWithShadow(uint32_t id) {
    SpriteGeometryPart cube = SpriteGeometry_Box({-300, -300, 0}, {300, 300, 600}, 0xFFFFFFFF);
    // The plate is 840 wide against the cube's 600, so it sets the outline's bounds and leaves a
    // rim around the cube.
    SpriteGeometryPart plate = SpriteGeometry_Box({-420, -420, 0}, {420, 420, 40}, 0xFFFFFFFF);
    // Flagged parts are filled before the softening and the others after it, which keeps the
    // cube's core at 255 inside a soft rim.
    plate.flags = 1;
    return {.id = id, .records = {{.parts = {cube}}}, .shadow = SpriteGeometryRecord{.parts = {plate, cube}}};
}

// --- allocation ---------------------------------------------------------------------

TEST_F(ShadowTextureTest, AtlasLayoutAndCellWalkAtEachCellSize) {
    struct Case {
        uint32_t n, cell, size;
    };
    // The cases range from 16 cells per image ({3, 16, 64}) down to a single one ({32, 64, 64}),
    // where every step of the walk changes the image.
    for (const Case& c : {Case{16, 32, 64}, Case{3, 16, 64}, Case{2, 64, 128}, Case{1, 128, 256}, Case{32, 64, 64}}) {
        SCOPED_TRACE(testing::Message() << c.n << " x " << c.size << " / " << c.cell);
        ASSERT_EQ(ShadowTexture_AllocateAtlas(c.n, c.cell, c.size), 0u);
        const ShadowAtlasStateWords& s = ShadowAtlasState;
        const auto* atlas = Ptr32_ToPointer<const uint8_t>(s.atlas);
        // For 16 images of 64 x 64 this is 16 * (4096 + 32) + 2560 = 68,608 bytes.
        const uint32_t bytes = c.n * (c.size * c.size + 32) + 2560;
        EXPECT_EQ(AssetBytes_Get32(atlas, 0), kGfxMagic);
        EXPECT_EQ(AssetBytes_Get32(atlas, 4), bytes);
        EXPECT_EQ(AssetBytes_Get32(atlas, 176), c.n);
        EXPECT_EQ(AssetBytes_Get32(atlas, 180), 1u);
        EXPECT_EQ(AssetBytes_Get32(atlas, 184), 2560u);
        // Palette entry i is white with alpha i, so a texel's value is directly its opacity: entry
        // 127 is 0x7FFFFFFF.
        for (uint32_t i : {0u, 1u, 127u, 255u}) EXPECT_EQ(AssetBytes_Get32(atlas, 512 + 8 * i), i << 24 | 0xFFFFFF);
        for (uint32_t k = 0; k < c.n; ++k) {
            // The fourth word is where the image's texels start. With 16 images of 64 x 64, image
            // 1 starts at 2560 + 512 + 4096 = 7168.
            const uint32_t expected[8] = {c.size, c.size, 0, 2560 + 32 * c.n + k * c.size * c.size, 0, 0, c.size, c.size};
            for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(AssetBytes_Get32(atlas, 2560 + 32 * k + 4 * w), expected[w]) << k;
        }
        // Texture steps are fractions of the image with 20 bits: a 32-texel cell in a 64-texel
        // image gives 0x80000, one half.
        EXPECT_EQ(s.cellStep, (c.cell << 20) / c.size);
        EXPECT_EQ(s.cellStepV, s.cellStep);
        EXPECT_EQ(s.clipHigh, ((c.cell >> 1) - 1) << 12);
        EXPECT_EQ(s.clipLow, 0u - s.clipHigh);
        // The origin lies cell rows down and half a row in, at byte 1024 + 16 = 1040 for a
        // 32-texel cell.
        EXPECT_EQ(s.scratchOrigin, s.scratch + c.cell * c.cell + c.cell / 2);
        const auto* set = Ptr32_ToPointer<const GraphicsTextureSetMetadata>(s.textureSet);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->imageCount, c.n);
        EXPECT_EQ(1u << set->images[0].log2Width, c.size);

        // The walk: every cell in turn, the last one's advance sets overflow.
        ShadowTexture_BeginFrame();
        const uint32_t perSide = c.size / c.cell, cells = c.n * perSide * perSide;
        for (uint32_t k = 0; k < cells; ++k) {
            // Cells run along a row, then down the rows, then on to the next image. With two per
            // side, k = 6 is image 1, row 1, column 0.
            const uint32_t image = k / (perSide * perSide), row = k / perSide % perSide, column = k % perSide;
            ASSERT_EQ(s.overflow, 0u) << k;
            EXPECT_EQ(s.image, image);
            EXPECT_EQ(s.cellU, column * s.cellStep);
            EXPECT_EQ(s.cellV, row * s.cellStep);
            // The cell's top-left texel; cellCentre must lie half a cell further down and to the
            // right of it.
            const uint8_t* top = Images() + size_t{image} * c.size * c.size + size_t{row} * c.cell * c.size + column * c.cell;
            ASSERT_EQ(Ptr32_ToPointer<uint8_t>(s.cellCentre), top + (c.cell / 2) * c.size + c.cell / 2) << k;
            // The whole cell can be softened where it lies (in the atlas's bounds).
            memset(Ptr32_ToPointer<uint8_t>(s.cellCentre), 255, 1);
            ShadowTexture_Soften();
            ShadowTexture_NextCell();
        }
        // Overflow is raised by the step past the last cell, not by a later request, so the last
        // cell itself was still usable.
        EXPECT_EQ(s.overflow, 1u);
        ShadowTexture_FreeAtlas();
        // Joining the three words with | gives 0 only if each of them is 0.
        EXPECT_EQ(s.atlas | s.scratch | s.textureSet, 0u);
    }
}

TEST_F(ShadowTextureTest, RefusalsAndFailuresLeaveNothingAllocated) {
    struct Case {
        uint32_t n, cell, size;
    };
    // Refused are image counts outside 1 to 32, cells below 16 texels, a cell larger than its
    // image, and the sizes 0 and 512. Size 48 is no multiple of the 32-texel cell.
    const Case refused[] = {{0, 32, 64},  {33, 32, 64},  {16, 15, 64}, {16, 8, 64},
                            {16, 32, 48}, {16, 32, 512}, {16, 32, 0},  {16, 64, 32}};
    // The arena's free total is the leak check: it must return to this value after a refusal, a
    // failure or a free.
    const uint32_t before = ArenaHooks.TotalFree();
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.cell << " " << c.size);
        LogCapture log;
        EXPECT_EQ(ShadowTexture_AllocateAtlas(c.n, c.cell, c.size), uint32_t{kErrorRejected});
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(ShadowAtlasState.atlas | ShadowAtlasState.scratch | ShadowAtlasState.textureSet, 0u);
        EXPECT_EQ(ArenaHooks.TotalFree(), before);
    }
    // Every value the settings let through is taken.
    for (uint32_t n : {1u, 32u}) {
        for (auto [cell, size] : {std::pair{32u, 64u}, {64u, 128u}, {128u, 256u}}) {
            // Nothing is freed between these calls, yet the total below must match, so
            // AllocateAtlas has to release the atlas it replaces.
            EXPECT_EQ(ShadowTexture_AllocateAtlas(n, cell, size), 0u);
        }
    }
    ShadowTexture_FreeAtlas();
    EXPECT_EQ(ArenaHooks.TotalFree(), before);
    // A size that is no power of two: the texture set's 47, nothing kept.
    EXPECT_EQ(ShadowTexture_AllocateAtlas(2, 16, 48), uint32_t{kErrorNotPowerOfTwo});
    EXPECT_EQ(ShadowAtlasState.atlas | ShadowAtlasState.scratch, 0u);
    EXPECT_EQ(ArenaHooks.TotalFree(), before);
    // Each of the three allocations failing in turn.
    static int allowed;
    // The replacement hook is a lambda without a capture, so its counter and the real function
    // have to be static.
    static uint32_t (*realAlloc)(uint32_t, void**);
    realAlloc = ArenaHooks.Alloc;
    for (int fail = 0; fail < 3; ++fail) {
        allowed = fail;
        // The counter is the number of allocations let through before the failure: with 1, the
        // first succeeds and the second returns 18. AllocateAtlas must hand that code on unchanged
        // and release what it had already taken.
        ArenaHooks.Alloc = [](uint32_t size, void** out) { return allowed-- > 0 ? realAlloc(size, out) : 18u; };
        EXPECT_EQ(ShadowTexture_AllocateAtlas(16, 32, 64), 18u) << fail;
        ArenaHooks.Alloc = realAlloc;
        EXPECT_EQ(ShadowAtlasState.atlas | ShadowAtlasState.scratch | ShadowAtlasState.textureSet, 0u);
        EXPECT_EQ(ArenaHooks.TotalFree(), before) << fail;
    }
}

// --- softening and fading -------------------------------------------------------------

TEST_F(ShadowTextureTest, SofteningEqualsTheReference) {
    // ReferenceSoften holds for cells that are multiples of 32 texels, which is why 16 is not
    // tried.
    for (uint32_t cell : {32u, 64u}) {
        SCOPED_TRACE(cell);
        ASSERT_EQ(ShadowTexture_AllocateAtlas(2, cell, 2 * cell), 0u);
        ShadowTexture_BeginFrame();
        ShadowTexture_NextCell();  // the second cell of the first row: neighbours on every side but above
        uint8_t* images = Images();
        // Random texels everywhere, a full block in the cell's middle.
        uint32_t seed = 12345;
        for (size_t i = 0; i < ImageBytes(); ++i) {
            // The generator wraps at 32 bits and starts from a fixed seed, so the texels are the
            // same on each run.
            seed = seed * 1103515245 + 12345;
            images[i] = static_cast<uint8_t>(seed >> 16);
        }
        // Steps back from the centre to the cell's top-left texel. Rows are 2 * cell apart, so for
        // 32 that is 16 * 64 + 16 = 1040 texels.
        uint8_t* first = Ptr32_ToPointer<uint8_t>(ShadowAtlasState.cellCentre) - (cell / 2) * (2 * cell) - cell / 2;
        // The block covers rows and columns 8 to 23 of a 32-texel cell. The centre's samples reach
        // 4 texels, 12 to 20, and so stay inside it.
        for (uint32_t y = cell / 4; y < 3 * cell / 4; ++y) memset(first + y * 2 * cell + cell / 4, 255, cell / 2);
        // An empty corner whose neighbourhood is empty.
        for (uint32_t y = 0; y < cell / 4; ++y) memset(first + y * 2 * cell + 3 * cell / 4, 0, cell / 4);
        // The expected image is the whole atlas with just this cell replaced by the reference, so
        // a write into a neighbouring cell fails the comparison too.
        std::vector<uint8_t> atlas(images, images + ImageBytes());
        CellTexels in(cell * cell);
        for (uint32_t y = 0; y < cell; ++y) memcpy(&in[y * cell], first + y * 2 * cell, cell);
        const CellTexels out = ReferenceSoften(in, cell);
        for (uint32_t y = 0; y < cell; ++y) memcpy(&atlas[first - images + y * 2 * cell], &out[y * cell], cell);
        ShadowTexture_Soften();
        EXPECT_EQ(std::vector<uint8_t>(images, images + ImageBytes()), atlas) << "only the cell changes";
        EXPECT_EQ(first[(cell / 2) * 2 * cell + cell / 2], 224) << "fully covered";
        // In a 32-texel cell this is row 1, column 30. Its samples reach columns 26 to 34 and rows
        // -3 to 5, which are either in the cleared corner or outside the cell, where random
        // neighbours must count as 0.
        EXPECT_EQ(first[2 * cell + cell - 2], 0) << "empty around";
        ShadowTexture_FreeAtlas();
    }
}

TEST_F(ShadowTextureTest, InitDepthFadeRows) {
    // SetUp has built the table. The weight sits in the top 16 bits of a row and the 48 bits below
    // must be 0.
    EXPECT_EQ(ShadowDepthFadeTable[0], 0u);
    EXPECT_EQ(ShadowDepthFadeTable[1], uint64_t{16} << 48);
    EXPECT_EQ(ShadowDepthFadeTable[255], uint64_t{4095} << 48);
}

// --- the cube ------------------------------------------------------------------------

TEST_F(ShadowTextureTest, ACubeOnFlatAndSlopedGroundFillsItsCellAndDrawsItsFrame) {
    constexpr uint32_t kW = 64, kH = 48;
    const uint8_t* sprite = Sprite(CubeWithShadow(40));
    for (const Ground& g : {Ground{"flat", Flat}, Ground{"sloped", Slope}}) {
        SCOPED_TRACE(g.name);
        Bytes field = GroundField(g.height);
        auto* grid = reinterpret_cast<FieldGridHeader*>(field.data());
        const int32_t x = FieldLattice_X(kMiddle, kMiddle), y = FieldLattice_Y(kMiddle);
        const int32_t ground = g.height(x, y);
        ASSERT_EQ(ShadowTexture_AllocateAtlas(16, 32, 64), 0u);
        TextureQualityWord = 1;
        RenderPacketList* list = View(x, y, ground, kW, kH);
        WorldObject* node = Caster(sprite, x, y, ground + 800);
        visited_.clear();
        ShadowTexture_BeginFrame();
        ShadowTexture_Build(node, World(grid));
        ShadowTexture_EndFrame();
        // A shadow is drawn with 14 triangles, the count the later tests use as well.
        ASSERT_EQ(list->count, 14u);
        // cellColumn counts texels: one 32-texel cell was used, so the walk stands at 32.
        EXPECT_EQ(ShadowAtlasState.cellColumn, 32u) << "one cell used";
        ASSERT_EQ(visited_.size(), 1u);
        EXPECT_EQ(visited_[0],
                  static_cast<void*>(&Ptr32_ToPointer<GraphicsTextureSetMetadata>(ShadowAtlasState.textureSet)->images[0]));

        // The ground points lie on the ground (the ray's rounding aside).
        const ShadowScratchRecord& k = ShadowScratchBlock;
        EXPECT_EQ(k.margin, 4);
        for (const ShadowGroundPoint& p : k.points) {
            int32_t height = 0;
            // The height query takes y before x.
            ASSERT_TRUE(FieldGrid_HeightAt(p.y, p.x, grid, &height));
            EXPECT_NEAR(p.z, height, 3);
            EXPECT_GT(p.drop, 0);
        }

        // The silhouette's cell coordinates: the light-space bounds span the
        // cell less the margin, centred on the cell.
        const uint32_t cell = 32;
        CellTexels expected(cell * cell, 0);
        int32_t low = INT32_MAX, high = INT32_MIN;
        // Maps a mesh vertex to one cell coordinate with row axis of the 3 x 3 matrix. The vertex
        // and the node's offset are shifted separately, since rounding once after adding can
        // differ: products of 2048 and 2048 give 0 + 0, not 1. The final mask rounds down to a
        // whole texel, so -5000 becomes -8192.
        auto project = [&](const SpriteVertex& v, int axis) {
            const int32_t* r = k.cellProjection.m + 3 * axis;
            const int64_t centre[3] = {int64_t{x} - k.centre.x, int64_t{y} - k.centre.y, int64_t{ground} + 800 - k.centre.z};
            const int64_t t = (int64_t{r[0]} * centre[0] + int64_t{r[1]} * centre[1] + int64_t{r[2]} * centre[2]) >> 12;
            const int64_t value = ((int64_t{r[0]} * v.x + int64_t{r[1]} * v.y + int64_t{r[2]} * v.z) >> 12) + t;
            return static_cast<int32_t>(value & ~int64_t{0xFFF});
        };
        const uint8_t* mesh = sprite + AssetBytes_Get32(sprite, 236);
        // Two passes over the parts: the flagged ones, which are then softened, and after that the
        // hard ones on top.
        for (bool soft : {true, false}) {
            const uint8_t* part = mesh + 32;
            // Parts follow each other without a table; the first word of a part is its size in
            // bytes and leads to the next.
            for (uint32_t p = 0; p < AssetBytes_Get32(mesh, 4); ++p, part += AssetBytes_Get32(part, 0)) {
                if ((AssetBytes_Get32(part, 16) & 1) != uint32_t(soft)) continue;
                // Faces come after the 32-byte part header and 64 bytes per vertex, at byte 544
                // for a box with 8 vertices.
                const auto* faces = reinterpret_cast<const SpriteFace*>(part + 32 + 64 * AssetBytes_Get32(part, 8));
                for (uint32_t f = 0; f < AssetBytes_Get32(part, 12); ++f) {
                    int32_t corners[3][2];
                    for (int c = 0; c < 3; ++c) {
                        const auto& v = *Ptr32_ToPointer<const SpriteVertex>(faces[f].corner[c].vertex);
                        corners[c][0] = project(v, 0);
                        corners[c][1] = project(v, 1);
                        // Only the soft plate is measured, because it reaches further out than the
                        // cube.
                        if (soft) low = std::min(low, corners[c][0]), high = std::max(high, corners[c][0]);
                    }
                    ReferenceFill(expected, cell, corners[0], corners[1], corners[2]);
                }
            }
            if (soft) expected = ReferenceSoften(expected, cell);
        }
        // The margin of 4 leaves 28 of the cell's 32 texels, give or take one for rounding.
        EXPECT_NEAR((high - low) >> 12, int32_t(cell) - 4, 1) << "the plate spans the cell less the margin";
        EXPECT_NEAR((high + low) / 2, 0, 4096);
        std::vector<uint8_t> atlas(ImageBytes(), 0);
        // The first cell is the top-left quarter of image 0, whose rows are 64 texels apart. The
        // rest of the atlas is expected to be 0.
        for (uint32_t row = 0; row < cell; ++row) memcpy(&atlas[row * 64], &expected[row * cell], cell);
        EXPECT_EQ(std::vector<uint8_t>(Images(), Images() + ImageBytes()), atlas);
        // Softening yields 224 at most, so a texel of 255 can come only from the hard cube; values
        // from 1 to 223 belong to the soft rim.
        const size_t covered = std::count(atlas.begin(), atlas.end(), 255);
        EXPECT_GT(covered, 40u);
        EXPECT_GT(std::count_if(atlas.begin(), atlas.end(), [](uint8_t t) { return t > 0 && t < 224; }), 20);

        // The packets: texture, flags and the corners' texture coordinates.
        const auto* packets = Ptr32_ToPointer<const RenderPacket>(list->packets);
        for (uint32_t t = 0; t < 14; ++t) {
            EXPECT_EQ(packets[t].renderFlags, 0x11000u);
            EXPECT_EQ(packets[t].textureId, 0);
            EXPECT_EQ(packets[t].textureEntry, Ptr32_FromPointer(visited_[0]));
        }
        EXPECT_EQ(packets[6].vertex[1].u, 0) << "k0";
        EXPECT_EQ(packets[6].vertex[1].v, k.points[0].vOffset);
        // The point lies three quarters across the cell: with a step of 0x80000 that is 3 *
        // 0x20000 = 0x60000.
        EXPECT_EQ(packets[0].vertex[1].u, int32_t(3 * (ShadowAtlasState.cellStep >> 2))) << "k10";

        // The frame: the sorted batch drawn, against the rasteriser's reference.
        Frame(kW, kH, 0xFF808080u);
        DepthEpoch = 0xFF000000u;
        const std::vector<uint32_t> drawn = DrawAgainstReference(list, 0xFF808080u);
        // The background's blue is 0x80, so a lower value marks a darkened pixel.
        EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return (p & 0xFF) < 0x80; }), 8)
            << "the shadow darkens the ground";
        ShadowTexture_FreeAtlas();
    }
}

// --- the frame's limits --------------------------------------------------------------

TEST_F(ShadowTextureTest, TheSixtyFourthShadowFillsTheAtlasAndLaterOnesAreRefused) {
    const uint8_t* sprite = Sprite(CubeWithShadow(41));
    WorldContext* world = FlatScene();
    const int32_t x = x_, y = y_;
    RenderPacketList* list = View(x, y, 0);
    WorldObject* node = Caster(sprite, x, y, 800);
    visited_.clear();
    ShadowTexture_BeginFrame();
    for (uint32_t i = 1; i <= 65; ++i) {
        ShadowTexture_Build(node, world);
        // The 64th shadow takes the last cell and raises overflow, yet still adds its packets. The
        // 65th adds none, so the count stays at 14 * 64 = 896.
        EXPECT_EQ(ShadowAtlasState.overflow, i >= 64 ? 1u : 0u) << i;
        EXPECT_EQ(list->count, 14 * std::min(i, 64u)) << i;
    }
    ShadowTexture_EndFrame();
    EXPECT_EQ(visited_.size(), 16u) << "every image reported once";
    // Each image holds four filled cells.
    for (uint32_t image = 0; image < 16; ++image) {
        const uint8_t* texels = Images() + image * 64 * 64;
        // Looks at the centre texel of each quarter: cell 3 is row 48, column 48, index 48 * 64 +
        // 48 = 3120.
        for (uint32_t cell = 0; cell < 4; ++cell) {
            EXPECT_EQ(texels[(cell / 2 * 32 + 16) * 64 + cell % 2 * 32 + 16], 255) << image << " " << cell;
        }
    }
    // The next frame starts over.
    ShadowTexture_BeginFrame();
    EXPECT_EQ(ShadowAtlasState.overflow, 0u);
    // Starting a frame also clears the texels, so nothing of the previous shadows shows through.
    EXPECT_EQ(std::count(Images(), Images() + ImageBytes(), 0), static_cast<long>(ImageBytes()));
}

TEST_F(ShadowTextureTest, NodesThatCastNothing) {
    const uint8_t* sprite = Sprite(CubeWithShadow(42));
    const uint8_t* plain = Sprite({.id = 43, .records = {{.parts = {SpriteGeometry_Box({-9, -9, 0}, {9, 9, 9}, ~0u)}}}});
    const uint8_t* flat = Sprite({.id = 44,
                                  .records = {{.parts = {SpriteGeometry_Box({-9, -9, 0}, {9, 9, 9}, ~0u)}}},
                                  .shadow = SpriteGeometryRecord{.parts = {SpriteGeometryPart{}}}});
    WorldContext* world = FlatScene();
    const int32_t x = x_, y = y_;
    struct Case {
        const char* name;
        const uint8_t* sprite;
        int32_t extent;
        uint32_t tint;
        int32_t z;
        size_t lines;
    };
    // The order matters: the empty mesh is logged at its first use and stays silent at the second.
    // SetUp resets the messages, so that first line does appear.
    const Case cases[] = {
        {"tint alpha 0", sprite, 1200, 0x00FFFFFF, 800, 0},
        {"extent 0", sprite, 0, 0xFFFFFFFF, 800, 0},
        {"extent below 0", sprite, -5, 0xFFFFFFFF, 800, 0},
        {"no shadow mesh in the tree", plain, 1200, 0xFFFFFFFF, 800, 0},
        {"an empty shadow mesh: logged once", flat, 1200, 0xFFFFFFFF, 800, 1},
        {"the same again: not logged", flat, 1200, 0xFFFFFFFF, 800, 0},
        {"far above the ground: the rays miss", sprite, 1200, 0xFFFFFFFF, 90000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderPacketList* list = View(x, y, 0);
        WorldObject* node = Caster(c.sprite, x, y, c.z);
        node->radius = c.extent;
        node->tint = c.tint;
        LogCapture log;
        ShadowTexture_BeginFrame();
        ShadowTexture_Build(node, world);
        EXPECT_EQ(list->count, 0u);
        // A caster that is turned away must not use up a cell either.
        EXPECT_EQ(ShadowAtlasState.cellColumn, 0u);
        EXPECT_EQ(log.Lines().size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(log.Lines()[0], "shadow texture: model with a shadow extent of 0, shadow skipped");
        }
    }
    // A child's shadow mesh makes the tree cast.
    RenderPacketList* list = View(x, y, 0);
    WorldObject* root = Caster(plain, x, y, 800);
    root->childCount = 2;
    // Only slot 1 is given a child, so the search has to go on past slot 0 to find the mesh.
    root->children[1] = Ptr32_FromPointer(Caster(sprite, x, y, 800));
    ShadowTexture_BeginFrame();
    ShadowTexture_Build(root, world);
    EXPECT_EQ(list->count, 14u);
}

TEST_F(ShadowTextureTest, NoRoomForFourteenPacketsLeavesTheCellUnused) {
    const uint8_t* sprite = Sprite(CubeWithShadow(45));
    WorldContext* world = FlatScene();
    const int32_t x = x_, y = y_;
    // Exactly 14 free places are refused and 15 are accepted: the list must keep one place free
    // after the shadow.
    for (uint32_t free : {14u, 15u}) {
        SCOPED_TRACE(free);
        RenderPacketList* list = View(x, y, 0);
        // Only the count is raised to make the list look nearly full; the packets before it were
        // never written.
        list->count = list->capacity - free;
        ShadowTexture_BeginFrame();
        ShadowTexture_Build(Caster(sprite, x, y, 800), world);
        const bool room = free > 14;
        EXPECT_EQ(list->count, list->capacity - free + (room ? 14 : 0));
        EXPECT_EQ(ShadowAtlasState.cellColumn, room ? 32u : 0u);
        // On refusal the texels must still be empty as well, so the room is found lacking before
        // anything is left in the atlas.
        EXPECT_EQ(std::count(Images(), Images() + ImageBytes(), 0) == static_cast<long>(ImageBytes()), !room);
        // The count goes back to 0 so that the unwritten packets are not taken for real ones.
        list->count = 0;
    }
}

TEST_F(ShadowTextureTest, GroundPointAlphaFadesWithTheDrop) {
    // Half the tint's alpha up to a drop of 4,160 (row 255), none from 20,480.
    struct Case {
        int32_t drop;
        uint32_t tint;
        uint32_t alpha;
    };
    // Between the two limits a row covers 64 units of drop: (20,480 - 4,224) / 64 = 254 gives
    // alpha 126, and 12,320 lies halfway with alpha 63.
    const Case cases[] = {{20480, 0xFFFFFFFF, 0},    {20481, 0xFFFFFFFF, 0},   {4160, 0xFFFFFFFF, 127},
                          {0, 0xFFFFFFFF, 127},      {4224, 0xFFFFFFFF, 126},  {4160, 0x80FFFFFF, 64},
                          {12320, 0xFFFFFFFF, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        // The colour bits must be 0 even for a white tint, so the ground points are black with a
        // varying alpha.
        EXPECT_EQ(ShadowTexture_GroundColour(c.tint, c.drop), c.alpha << 24);
    }
}

TEST_F(ShadowTextureTest, LightAnglesAreTakenModuloAFullTurn) {
    const uint8_t* sprite = Sprite(CubeWithShadow(46));
    WorldContext* world = FlatScene();
    std::vector<uint8_t> atlas[2];
    std::vector<RenderPacket> packets[2];
    for (int wide = 0; wide < 2; ++wide) {
        RenderPacketList* list = View(x_, y_, 0);
        // A full turn is 0x10000, so this adds 3 turns to one angle and 0x7FFF to the other, whose
        // sum still fits in 31 bits. It has to follow View, which sets the plain angles.
        if (wide != 0) View_SetLightDirection(0xE000 + 0x30000, 0x2800 + 0x7FFF0000);
        ShadowTexture_BeginFrame();
        ShadowTexture_Build(Caster(sprite, x_, y_, 800), world);
        ASSERT_EQ(list->count, 14u);
        atlas[wide].assign(Images(), Images() + ImageBytes());
        const auto* first = Ptr32_ToPointer<const RenderPacket>(list->packets);
        packets[wide].assign(first, first + 14);
    }
    EXPECT_EQ(atlas[0], atlas[1]);
    EXPECT_EQ(memcmp(packets[0].data(), packets[1].data(), 14 * sizeof(RenderPacket)), 0);
}

// --- the sprite loader's shadow mesh ----------------------------------------------------

TEST_F(ShadowTextureTest, TheLoaderRelocatesTheShadowMeshOrTakesItAsNone) {
    SpriteGeometrySpec spec = CubeWithShadow(50);
    const uint8_t* sprite = Sprite(spec);
    const uint32_t offset = SpriteGeometry_ShadowMeshOffset(spec);
    // The offset in the header stays relative to the file after loading, while the vertex
    // references in the faces become addresses.
    EXPECT_EQ(AssetBytes_Get32(sprite, 236), offset);
    EXPECT_EQ(SpriteAsset_ShadowMesh(sprite), sprite + offset);
    // A face of the shadow's cube names a vertex of its own part.
    auto namesVertexOf = [&](const uint8_t* file, size_t record, size_t part) {
        const uint32_t corner = AssetBytes_Get32(file, SpriteGeometry_FaceOffset(spec, record, part, 0));
        const uint32_t first = Ptr32_FromPointer(file + SpriteGeometry_VertexOffset(spec, record, part, 0));
        return corner >= first && corner < first + 8 * 64 && (corner - first) % 64 == 0;
    };
    EXPECT_TRUE(namesVertexOf(sprite, 1, 1));
    EXPECT_TRUE(namesVertexOf(sprite, 0, 0));
    // The first display record as the shadow mesh: shared, relocated once.
    spec.id = 51;
    spec.shadowMesh = 512;
    const uint8_t* shared = Sprite(spec);
    EXPECT_EQ(SpriteAsset_ShadowMesh(shared), shared + 512);
    // Both uses share the same faces; adding the base address twice would move the corner out of
    // this range.
    EXPECT_TRUE(namesVertexOf(shared, 0, 0));
    // Outside the file, inside the header or inside the display records, or
    // reaching past the end: none, logged once.
    struct Case {
        uint32_t id, offset;
        bool cornerPastTheEnd;
    };
    // 516 lies four bytes into the display record that starts at 512. Case 55 keeps the regular
    // offset, but a corner of the box's last face, number 11, points at the first byte after the
    // file.
    for (const Case& c : {Case{52, 0x7FFFFFF0, false}, Case{53, 100, false}, Case{54, 516, false}, Case{55, 0, true}}) {
        SCOPED_TRACE(c.id);
        SpriteGeometrySpec bad = CubeWithShadow(c.id);
        bad.shadowMesh = c.offset;
        Bytes bytes = SpriteGeometry_Write(bad);
        if (c.cornerPastTheEnd) Bytes_PutU32(bytes, SpriteGeometry_FaceOffset(bad, 1, 1, 11), uint32_t(bytes.size()));
        auto* block = static_cast<uint8_t*>(Block(bytes.size()));
        memcpy(block, bytes.data(), bytes.size());
        LogCapture log;
        // A bad shadow mesh does not make the load fail: the sprite is registered and merely has
        // no shadow.
        EXPECT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(block), uint32_t(bytes.size())), 0u);
        EXPECT_EQ(SpriteAsset_ShadowMesh(block), nullptr);
        // The rejected offset stays in the header as it was. A spec value of 0 stands for the
        // place the builder chooses itself.
        EXPECT_EQ(AssetBytes_Get32(block, 236), bad.shadowMesh != 0 ? bad.shadowMesh : SpriteGeometry_ShadowMeshOffset(bad));
        // The message appears for the first bad file, 52, and not again for the three after it, so
        // the cases depend on their order.
        EXPECT_EQ(log.Lines().size(), c.id == 52 ? 1u : 0u);
    }
}

}  // namespace
