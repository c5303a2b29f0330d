// Terrain drawing against a slow, obvious reference that builds every packet
// of an 8 x 8 grid from the formulas, triangle by triangle, with each cell
// transformed and shaded anew; the frame those packets draw against the
// rasteriser's reference; a square drawn and picked as worked out by hand;
// and tables of the material transitions, refusals, water, spans, the
// reshade path and the pointer pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/worker_pool.h"
#include "render/camera.h"
#include "render/dynamic_lights.h"
#include "render/raster.h"
#include "render/terrain_draw.h"
#include "render/terrain_resources.h"
#include "terrain/field_shading.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/terrain_files.h"
#include "core/worker_pool.h"
#include "tests/render/raster_support.h"

namespace {

constexpr uint32_t kNodeBytes = 416;

// --- the reference -------------------------------------------------------------------

uint32_t Byte(uint32_t colour, int i) { return (colour >> (8 * i)) & 0xFF; }

struct RefPoint {
    FixedVector view;
    int32_t screen[2];
    bool front;
};

RefPoint RefProject(int32_t x, int32_t y, int32_t z) {
    RefPoint p{};
    const FixedVector world = {x, y, z};
    FixedMath_TransformPoint(&p.view, &world, &ViewState.viewMatrix);
    p.front = p.view.z > ViewState.focal;
    if (p.front) {
        // q = scale / z; screen = (q x view >> 12) + centre.
        const auto q = static_cast<int32_t>(ViewState.scale / p.view.z);
        p.screen[0] = static_cast<int32_t>((int64_t{q} * p.view.x >> 12) + ViewState.centreX);
        p.screen[1] = static_cast<int32_t>((int64_t{q} * p.view.y >> 12) + ViewState.centreY);
    }
    return p;
}

// 10-bit lanes, the view lights added when fully visible, times the tint.
uint32_t RefShade(uint32_t tint, uint32_t visibility, uint32_t colour, const FixedVector& at) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        int64_t lane = Byte(colour, i) * 257 / 64;
        if (visibility == 255) {
            for (uint32_t l = 0; l < DynamicLightViewCount; ++l) {
                const DynamicLight& light = DynamicLightViewList[l];
                if (light.radius == 0) continue;
                const int64_t dx = int64_t{at.x} - light.x, dy = int64_t{at.y} - light.y, dz = int64_t{at.z} - light.z;
                const int64_t rest = light.radiusSquared - dx * dx - dy * dy - dz * dz;
                const auto divisor = uint32_t(light.radiusSquared >> 12);
                if (rest < 0 || divisor == 0) continue;
                const uint32_t row = std::min<uint32_t>(uint32_t(rest >> 5) / divisor, 511);
                const int64_t w = i == 3 || row >= 256 ? 0x1000 : (257 * row) >> 4;
                lane = std::min<int64_t>(lane + ((Byte(light.colour, i) * 257 / 4 * w) >> 16), 0xFFFF);
            }
        }
        const int64_t t = Byte(tint, i) * 257 / 4;
        const int64_t signedLane = lane >= 0x8000 ? lane - 0x10000 : lane;
        out |= uint32_t(std::clamp<int64_t>((signedLane * t) >> 16, 0, 255)) << (8 * i);
    }
    return out;
}

// Red, green and blue times (257 row) / 16 / 4096, alpha kept.
uint32_t RefFog(uint32_t colour, int64_t row) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int64_t w = i == 3 ? 0x1000 : (257 * row) >> 4;
        out |= uint32_t(std::clamp<int64_t>((Byte(colour, i) * 257 / 16 * w) >> 16, 0, 255)) << (8 * i);
    }
    return out;
}

struct RefCell {
    const FieldCell* cell;
    RefPoint ground, surface;
    uint32_t groundColour, surfaceColour;
};

RefCell RefCellOf(const FieldCell* c) {
    RefCell r{c, {}, {}, 0, 0};
    r.ground = RefProject(c->x, c->y, c->ground);
    const FieldWave& w = FieldWaves[c->pattern & 0xFF];
    r.surface = RefProject(c->x + w.offsetX, c->y + w.offsetY, c->ground + c->water + w.height);
    r.groundColour = RefFog(RefShade(c->tint, c->display, c->lightColour, r.ground.view),
                            std::max<int64_t>(0, int64_t{c->display} - std::max(c->water, 0) / 2));
    r.surfaceColour = RefFog(RefShade(c->tint, c->display, c->lightTag, r.surface.view), c->display);
    return r;
}

// Every point in front, and each clip edge passed by at least one point.
bool RefVisible(const RefPoint* p[3]) {
    bool left = false, top = false, right = false, bottom = false;
    for (int i = 0; i < 3; ++i) {
        if (!p[i]->front) return false;
        left |= p[i]->screen[0] >= ViewState.clipLeft;
        top |= p[i]->screen[1] >= ViewState.clipTop;
        right |= p[i]->screen[0] < ViewState.clipRight;
        bottom |= p[i]->screen[1] < ViewState.clipBottom;
    }
    return left && top && right && bottom;
}

struct RefTables {
    const uint8_t* soil;
    uint32_t soilSize;
    const uint8_t* surface;
    const GraphicsTextureSetMetadata* soilSets[38];
    const GraphicsTextureSetMetadata* surfaceSet;
    const uint8_t* soilPalette;
    const uint8_t* surfacePalette;
};

uint32_t Word(const uint8_t* p, uint64_t offset) {
    uint32_t w;
    memcpy(&w, p + offset, 4);
    return w;
}

RenderPacket RefPacket(const uint8_t* record, const RefCell* cells[3], bool surface, uint32_t dryMask,
                       const uint8_t* palette) {
    RenderPacket p{};
    for (int v = 0; v < 3; ++v) {
        const RefCell& c = *cells[2 - v];  // vertex 0 is the third cell
        const RefPoint& point = surface ? c.surface : c.ground;
        RenderPacketVertex& out = p.vertex[v];
        out.screenX = point.screen[0];
        out.screenY = point.screen[1];
        out.viewX = point.view.x;
        out.viewY = point.view.y;
        out.depth = uint32_t(point.view.z);
        out.u = int32_t(Word(record, 8 * v));
        out.v = int32_t(Word(record, 8 * v + 4));
        out.colour = surface ? c.surfaceColour : c.groundColour;
        if (surface && c.cell->water < 0) out.colour &= dryMask;
    }
    const uint32_t entry = Word(record, 28);
    p.textureId = palette != nullptr && entry < Word(palette, 176) ? int32_t(Word(palette, 512 + 8 * uint64_t{entry} + 4)) : 0;
    return p;
}

void RefTriangle(const RefTables& t, uint32_t surfaceIndex, const FieldCell* c1, const FieldCell* c2,
                 const FieldCell* c3, bool surfaceEverywhere, std::vector<RenderPacket>* out) {
    const RefCell r1 = RefCellOf(c1), r2 = RefCellOf(c2), r3 = RefCellOf(c3);
    const RefCell* cells[3] = {&r1, &r2, &r3};
    const uint32_t m[3] = {c1->flags & 0xFF, c2->flags & 0xFF, c3->flags & 0xFF};
    if ((m[0] | m[1] | m[2]) == 0xFF) return;
    const RefPoint* ground[3] = {&r1.ground, &r2.ground, &r3.ground};
    if (RefVisible(ground) && (*std::max_element(m, m + 3) + 1) * 2048 <= t.soilSize) {
        auto record = [&](int cell, uint32_t index) {
            return t.soil + m[cell] * 2048 + ((cells[cell]->cell->flags >> 8) & 7) * 256 + index * 32;
        };
        auto add = [&](const uint8_t* rec, uint32_t flags) {
            RenderPacket p = RefPacket(rec, cells, false, 0, t.soilPalette);
            const auto* set = t.soilSets[Word(rec, 24)];
            p.textureEntry = Ptr32_FromPointer(&set->images[0]);
            p.renderFlags = 0x10000 | flags;
            out->push_back(p);
        };
        add(record(2, 0), 0);
        if (m[2] == m[1] && m[1] != m[0]) add(record(0, 1), 0x10020000);
        if (m[2] != m[1] && m[2] == m[0]) add(record(1, 2), 0x10020000);
        if (m[2] != m[1] && m[1] == m[0]) add(record(1, 3), 0x10020000);
        if (m[2] != m[1] && m[2] != m[0] && m[1] != m[0]) {
            add(record(1, 4), 0x10020000);
            add(record(0, 5), 0x20020000);
        }
    }
    const bool wet = c1->water > 0 || c2->water > 0 || c3->water > 0;
    const RefPoint* surface[3] = {&r1.surface, &r2.surface, &r3.surface};
    if ((wet || surfaceEverywhere) && RefVisible(surface)) {
        const uint8_t* rec = t.surface + 32 * uint64_t{surfaceIndex};
        RenderPacket p = RefPacket(rec, cells, true, TerrainSurfaceDryMask, t.surfacePalette);
        const uint32_t image = Word(rec, 24);
        p.textureEntry = image < t.surfaceSet->imageCount ? Ptr32_FromPointer(&t.surfaceSet->images[image]) : 0;
        p.renderFlags = p.textureEntry != 0 ? 0x16000 : 0x6000;
        out->push_back(p);
    }
}

void ExpectSamePacket(const RenderPacket& a, const RenderPacket& b, size_t index) {
    for (int v = 0; v < 3; ++v) {
        const RenderPacketVertex &x = a.vertex[v], &y = b.vertex[v];
        EXPECT_EQ(x.screenX, y.screenX) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.screenY, y.screenY) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.viewX, y.viewX) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.viewY, y.viewY) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.depth, y.depth) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.u, y.u) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.v, y.v) << "packet " << index << " vertex " << v;
        EXPECT_EQ(x.colour, y.colour) << "packet " << index << " vertex " << v;
    }
    EXPECT_EQ(a.textureId, b.textureId) << "packet " << index;
    EXPECT_EQ(a.textureEntry, b.textureEntry) << "packet " << index;
    EXPECT_EQ(a.renderFlags, b.renderFlags) << "packet " << index;
}

// --- the fixture ---------------------------------------------------------------------

struct CellSpec {
    int32_t ground = 0, water = -100;
    uint32_t material = 0, variant = 0, tint = 0xFFFFFFFFu, display = 255;
    uint32_t groundColour = 0xFF808080u, surfaceColour = 0x80306090u, wave = 0, surfacePacket = 0;
};

class TerrainDrawTest : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        FixedMath_BuildSineTable();
        DynamicLights_InitFalloffTable();
        DynamicLights_Clear();
        DynamicLightViewCount = 0;
        TerrainDraw_ResetMessages();
        if (RenderPacketPool == nullptr) { ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u); }
        memcpy(savedWaves_, FieldWaves, sizeof savedWaves_);
        memset(FieldWaves, 0, sizeof FieldWaves);
        savedMask_ = TerrainSurfaceDryMask;
        savedFlags_ = TerrainGroundPacketFlags;
        memcpy(savedSets_, TerrainSoilTextureSets, sizeof savedSets_);
        saved_ = {SoilPacketTable, SoilPacketTableSize, SurfacePacketTable, SurfacePacketTableSize,
                  TerrainSurfaceTextureSet, TerrainSoilPalette, TerrainSurfacePalette};
        memset(TerrainSoilTextureSets, 0, sizeof TerrainSoilTextureSets);
    }
    void TearDown() override {
        for (PacketTextureSet& set : sets_) PacketTextureSet_Free(&set);
        DynamicLights_Clear();
        DynamicLightViewCount = 0;
        memcpy(FieldWaves, savedWaves_, sizeof savedWaves_);
        TerrainSurfaceDryMask = savedMask_;
        TerrainGroundPacketFlags = savedFlags_;
        memcpy(TerrainSoilTextureSets, savedSets_, sizeof savedSets_);
        SoilPacketTable = saved_.soil;
        SoilPacketTableSize = saved_.soilSize;
        SurfacePacketTable = saved_.surface;
        SurfacePacketTableSize = saved_.surfaceSize;
        TerrainSurfaceTextureSet = saved_.surfaceSet;
        TerrainSoilPalette = saved_.soilPalette;
        TerrainSurfacePalette = saved_.surfacePalette;
        TerrainDraw_ResetMessages();
        RasterTest::TearDown();
    }

    FieldGridHeader* Grid(uint32_t width, uint32_t height, CellSpec (*spec)(uint32_t row, uint32_t column)) {
        auto* grid = static_cast<FieldGridHeader*>(Block((size_t{width} * height + 4) * 128));
        memset(grid, 0, (size_t{width} * height + 4) * 128);
        grid->magic = kFieldGridMagic;
        grid->width = width;
        grid->height = height;
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                const CellSpec s = spec(r, c);
                FieldCell* cell = FieldGrid_Cell(grid, r, c);
                cell->x = kFieldColumnStepX * int32_t(c) + kFieldRowStepX * int32_t(r);
                cell->y = kFieldRowStepY * int32_t(r);
                cell->ground = s.ground;
                cell->water = s.water;
                cell->flags = s.material | s.variant << 8;
                cell->tint = s.tint;
                cell->display = uint8_t(s.display);
                cell->lightColour = s.groundColour;
                cell->lightTag = s.surfaceColour;
                cell->pattern = s.wave;
                cell->surfacePacket = s.surfacePacket;
            }
        }
        return grid;
    }
    // A scene view node's words with the packet list begun.
    void* Node(uint32_t kindFlags = 0) {
        auto* node = static_cast<uint8_t*>(Block(kNodeBytes));
        memset(node, 0, kNodeBytes);
        TerrainViewNodeWords* v = TerrainView_Of(node);
        v->kindFlags = kindFlags;
        v->groundDepth = 0x7FFFFFFF;
        v->pointerX = v->pointerY = -0x7FFFFFFF;
        RenderPacketList* list = RenderPacketList_Begin();
        View_SetPacketList(list);
        v->packetList = Ptr32_FromPointer(list);
        return node;
    }
    static RenderPacketList* ListOf(void* node) {
        return Ptr32_ToPointer<RenderPacketList>(TerrainView_Of(node)->packetList);
    }
    static std::vector<RenderPacket> Queued(void* node) {
        const RenderPacketList* list = ListOf(node);
        const auto* packets = Ptr32_ToPointer<const RenderPacket>(list->packets);
        return {packets, packets + list->count};
    }
    // The tables: a soil table of `materials` materials, soil sets in slots
    // 0..7, both palettes, a surface table of 16 records and its texture set.
    void Tables(uint32_t materials = 4) {
        const Bytes soil = TerrainPacketTable_Soil(materials);
        soil_ = static_cast<uint8_t*>(Asset(soil)) + 32;
        SoilPacketTable = reinterpret_cast<TerrainPacketRecord*>(soil_);
        SoilPacketTableSize = uint32_t(soil.size() - 32);
        const Bytes surface = TerrainPacketTable_Surface(4, 16);
        surface_ = static_cast<uint8_t*>(Asset(surface)) + 32;
        SurfacePacketTable = reinterpret_cast<TerrainPacketRecord*>(surface_);
        SurfacePacketTableSize = uint32_t(surface.size() - 32);
        for (uint32_t i = 0; i < 8; ++i) TerrainSoilTextureSets[i] = TextureSet(TerrainSoilSet_Build(i));
        TerrainSurfaceTextureSet = TextureSet(TerrainSurfaceSet_Build());
        TerrainSoilPalette = Asset(TerrainPalette_Build(256, 0x100));
        TerrainSurfacePalette = Asset(TerrainPalette_Build(200, 0x900));
    }
    RefTables Reference() const {
        RefTables t{};
        t.soil = soil_;
        t.soilSize = SoilPacketTableSize;
        t.surface = surface_;
        for (uint32_t i = 0; i < 38; ++i) t.soilSets[i] = static_cast<const GraphicsTextureSetMetadata*>(TerrainSoilTextureSets[i]);
        t.surfaceSet = static_cast<const GraphicsTextureSetMetadata*>(TerrainSurfaceTextureSet);
        t.soilPalette = static_cast<const uint8_t*>(TerrainSoilPalette);
        t.surfacePalette = static_cast<const uint8_t*>(TerrainSurfacePalette);
        return t;
    }
    void* TextureSet(const Bytes& gfx) {
        PacketTextureSet set;
        EXPECT_TRUE(PacketTextureSet_Build(gfx, &set));
        sets_.push_back(set);
        return set.metadata;
    }
    // The scene draw's view set-up for a frame of w x h pixels.
    static void View(int32_t w, int32_t h, int32_t eyeX, int32_t eyeY, int32_t eyeZ, uint32_t yaw, int32_t pitch) {
        View_SetClipRect(h, w, 0, 0);
        View_SetCamera(2, uint32_t(pitch), yaw, 2048, eyeZ, eyeY, eyeX);
        View_SetProjection(h, w, 0, 0);
        View_BuildFrustumPlanes();
        DynamicLights_TransformToView();
    }
    uint8_t* soil_ = nullptr;
    uint8_t* surface_ = nullptr;

private:
    FieldWave savedWaves_[kFieldWaveCount];
    uint32_t savedMask_ = 0, savedFlags_ = 0;
    void* savedSets_[kTerrainSoilSlots];
    struct {
        TerrainPacketRecord* soil;
        uint32_t soilSize;
        TerrainPacketRecord* surface;
        uint32_t surfaceSize;
        void *surfaceSet, *soilPalette, *surfacePalette;
    } saved_{};
    std::vector<PacketTextureSet> sets_;
};

// The 8 x 8 fixture: four materials in a pattern that meets every kind of
// transition, every variant, a lake across the middle, dry and wet shores,
// fog and tints, and waves.
CellSpec FixtureCell(uint32_t r, uint32_t c) {
    CellSpec s;
    s.ground = int32_t((r * 37 + c * 91) % 700) - 200;
    s.water = (r >= 3 && r <= 5 && c >= 2 && c <= 5) ? 300 + int32_t(r * c * 17) : (c == 1 ? 0 : -150);
    s.material = (r * 3 + c * 5 + (r * c) % 3) % 4;
    s.variant = (r + 2 * c) % 8;
    s.tint = (r + c) % 5 == 0 ? 0xFF80C0FFu : 0xFFFFFFFFu;
    s.display = (r == 7) ? 135 : (c == 7 ? 0 : 255);
    s.groundColour = 0xFF000000u | (0x40 + r * 20) << 16 | (0x60 + c * 15) << 8 | 0x50;
    s.surfaceColour = 0xA0000000u | 0x2050A0u | (r * c);
    s.wave = (r * 8 + c) % 5;
    s.surfacePacket = (r * 5 + c * 3) % 16;
    return s;
}

void FixtureWaves() {
    for (uint32_t i = 0; i < 5; ++i) FieldWaves[i] = {int32_t(i * 40) - 80, 60 - int32_t(i * 30), int32_t(i * 25), 0, 0, 0, 0, 0};
}

// --- packets against the reference --------------------------------------------------

// With the cells' transform on one thread and spread over three and eight.
TEST_F(TerrainDrawTest, EveryPacketOfTheGridEqualsTheReferenceFieldByField) {
    Tables();
    FixtureWaves();
    FieldGridHeader* grid = Grid(8, 8, FixtureCell);
    // A steady light over the lake, and one over the dry corner.
    DynamicLights_Add(0, 4000, 0xFFC080, 600, -8000, 9000);
    DynamicLights_Add(0, 3000, 0x4080FF, 200, -1000, 2000);
    View(64, 48, 12100, 26000, 22000, 0xC000, -0x1800);
    const uint32_t savedThreads = RasterDrawThreadsForced;
    for (uint32_t run = 0; run < 6; ++run) {
        const uint32_t surfaceEverywhere = run % 2;
        RasterDrawThreadsForced = run < 2 ? 1 : run < 4 ? 3 : 8;
        SCOPED_TRACE(surfaceEverywhere ? "water surface over every cell" : "water surface where wet");
        SCOPED_TRACE(testing::Message() << RasterDrawThreadsForced << " threads");
        grid->runtimeFlags |= kFieldGridChanged;
        for (uint32_t r = 0; r < 8; ++r) {
            for (uint32_t c = 0; c < 8; ++c) FieldGrid_Cell(grid, r, c)->flags &= ~kFieldCellDrawBits;
        }
        void* node = Node(surfaceEverywhere ? kTerrainViewSurfaceEverywhere : 0);
        TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
        for (uint32_t r = 0; r < 8; ++r) {
            ASSERT_EQ(TerrainRowSpans[r].first, 0) << r;
            ASSERT_EQ(TerrainRowSpans[r].end, 8) << r;
        }
        std::vector<RenderPacket> expected;
        const RefTables t = Reference();
        for (uint32_t r = 0; r + 1 < 8; ++r) {
            for (uint32_t c = 0; c + 1 < 8; ++c) {
                const FieldCell *a = FieldGrid_Cell(grid, r, c), *b = FieldGrid_Cell(grid, r, c + 1),
                                *d = FieldGrid_Cell(grid, r + 1, c), *e = FieldGrid_Cell(grid, r + 1, c + 1);
                RefTriangle(t, a->surfacePacket, b, d, a, surfaceEverywhere != 0, &expected);
                RefTriangle(t, a->surfacePacket, b, e, d, surfaceEverywhere != 0, &expected);
            }
        }
        const std::vector<RenderPacket> queued = Queued(node);
        ASSERT_EQ(queued.size(), expected.size());
        for (size_t i = 0; i < queued.size(); ++i) ExpectSamePacket(queued[i], expected[i], i);
        size_t overlays = 0, surfaces = 0;
        for (const RenderPacket& p : queued) {
            overlays += (p.renderFlags & 0x20000) != 0;
            surfaces += (p.renderFlags & 0x6000) != 0;
        }
        EXPECT_GT(overlays, 20u);
        EXPECT_GT(surfaces, 10u);
        // The transform cleared the dirty bit and left the view to be marked valid.
        EXPECT_EQ(grid->runtimeFlags & kFieldGridChanged, 0u);
    }
    RasterDrawThreadsForced = savedThreads;
    WorkerPool_Stop();
}

// The packets rasterised by the walk equal the rasteriser's reference on them.
TEST_F(TerrainDrawTest, ASmallFrameEqualsTheRasteriserReference) {
    constexpr uint32_t kW = 64, kH = 48;
    Frame(kW, kH, 0xFF000000u);
    DepthEpoch = 0xFF000000u;
    Tables();
    FixtureWaves();
    FieldGridHeader* grid = Grid(8, 8, FixtureCell);
    DynamicLights_Add(0, 4000, 0xFFC080, 600, -8000, 9000);
    // Close enough that the sides of the view cut the near rows.
    View(kW, kH, 12100, 9000, 9000, 0xC000, -0x1800);
    void* node = Node();
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    RenderPacketList* list = ListOf(node);
    ASSERT_GT(list->count, 100u);
    const std::vector<uint32_t> drawn = DrawAgainstReference(list, 0xFF000000u);
    const size_t covered = size_t(std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0xFF000000u; }));
    EXPECT_GT(covered, kW * kH / 3);
}

// --- one triangle: transitions, refusals, water -------------------------------------

// Three cells with every projection bit of a visible triangle, flat on the
// screen; material and variant per cell.
struct Triangle {
    FieldCell cells[3]{};
};
Triangle VisibleTriangle(const uint32_t material[3], const uint32_t variant[3], const int32_t water[3]) {
    Triangle t;
    const int32_t screen[3][2] = {{40960, 0}, {0, 40960}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        FieldCell& c = t.cells[i];
        c.flags = material[i] | variant[i] << 8 | kTerrainGroundInsideBits | kTerrainSurfaceInsideBits;
        c.groundScreenX = c.surfaceScreenX = screen[i][0];
        c.groundScreenY = c.surfaceScreenY = screen[i][1];
        c.groundViewZ = c.surfaceViewZ = 5000 + 100 * i;
        c.water = water[i];
        c.display = 255;
        c.shadedGroundColour = 0xFF808080u;
        c.shadedSurfaceColour = 0xC0406080u;
    }
    return t;
}

TEST_F(TerrainDrawTest, MaterialTransitionsChooseTheirOverlayRecords) {
    Tables();
    struct Expected {
        uint32_t cell;    // 0..2: cell1..cell3, whose material block and variant the record comes from
        uint32_t record;  // 0 base, 1..5 overlays
        uint32_t flags;
    };
    struct Row {
        uint32_t material[3];  // cell1, cell2, cell3
        std::vector<Expected> packets;
    };
    const Row rows[] = {
        {{1, 1, 1}, {{2, 0, 0x10000}}},
        // Materials 2, 2 and 5 from cell3 on (cell1 differs): cell1's record 1.
        {{3, 2, 2}, {{2, 0, 0x10000}, {0, 1, 0x10030000}}},
        {{1, 2, 1}, {{2, 0, 0x10000}, {1, 2, 0x10030000}}},
        {{2, 2, 1}, {{2, 0, 0x10000}, {1, 3, 0x10030000}}},
        {{0, 2, 3}, {{2, 0, 0x10000}, {1, 4, 0x10030000}, {0, 5, 0x20030000}}},
    };
    const uint32_t variant[3] = {5, 2, 7};
    const int32_t dry[3] = {-1, -1, -1};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "materials " << row.material[0] << ", " << row.material[1] << ", "
                                        << row.material[2]);
        Triangle t = VisibleTriangle(row.material, variant, dry);
        void* node = Node();
        TerrainProjectedTriangle_QueueSoilTriangles(0, &t.cells[0], &t.cells[1], &t.cells[2], node);
        const std::vector<RenderPacket> queued = Queued(node);
        ASSERT_EQ(queued.size(), row.packets.size());
        for (size_t i = 0; i < queued.size(); ++i) {
            const Expected& e = row.packets[i];
            const auto* set = static_cast<GraphicsTextureSetMetadata*>(TerrainSoilTextureSets[row.material[e.cell]]);
            EXPECT_EQ(queued[i].textureEntry, Ptr32_FromPointer(&set->images[0])) << i;
            // The fixture's palette gives entry v x 8 + r the id 0x100 + v x 8 + r.
            EXPECT_EQ(queued[i].textureId, int32_t(0x100 + variant[e.cell] * 8 + e.record)) << i;
            EXPECT_EQ(queued[i].renderFlags, e.flags) << i;
            EXPECT_EQ(queued[i].vertex[0].u, int32_t(variant[e.cell] * 8 + e.record) * 0x1000) << i;
        }
    }
}

TEST_F(TerrainDrawTest, RefusedTrianglesAreLoggedOnceEach) {
    Tables();
    const uint32_t variant[3] = {0, 0, 0};
    const int32_t dry[3] = {-1, -1, -1};
    LogCapture log;
    struct Row {
        const char* what;
        uint32_t material[3];
        const char* line;  // logged once; null: nothing logged
    };
    const Row rows[] = {
        {"material 255", {0, 255, 0}, nullptr},
        {"materials ORed to 255", {0x0F, 0xF0, 0x0F}, nullptr},
        {"material past the soil table", {0, 4, 0},
         "TerrainProjectedTriangle_QueueSoilTriangles: skipped triangle, material outside the soil table (8192 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int twice = 0; twice < 2; ++twice) {
            Triangle t = VisibleTriangle(row.material, variant, dry);
            void* node = Node();
            TerrainProjectedTriangle_QueueSoilTriangles(0, &t.cells[0], &t.cells[1], &t.cells[2], node);
            EXPECT_EQ(ListOf(node)->count, 0u);
        }
    }
    EXPECT_EQ(log.CountStartingWith("TerrainProjectedTriangle_QueueSoilTriangles:"), 1u);
    EXPECT_TRUE(log.Has(rows[2].line));
    // A cell of material 255 is never transformed.
    FieldCell cell{};
    cell.flags = 255 | kTerrainGroundBehind;
    cell.groundViewZ = 77;
    TerrainCell_TransformAndShade(&cell);
    EXPECT_EQ(cell.flags, 255u | kTerrainGroundBehind);
    EXPECT_EQ(cell.groundViewZ, 77);

    // Soil records naming texture 38 and the empty slot 30: one line for both.
    std::vector<TerrainPacketSpec> records(64);
    records[0].textureIndex = 38;
    records[8].textureIndex = 30;
    const Bytes table = TerrainPacketTable_Build(0, records);
    SoilPacketTable = reinterpret_cast<TerrainPacketRecord*>(static_cast<uint8_t*>(Asset(table)) + 32);
    SoilPacketTableSize = uint32_t(table.size() - 32);
    for (uint32_t v : {0u, 1u, 0u}) {
        const uint32_t material[3] = {0, 0, 0}, variants[3] = {v, v, v};
        Triangle t = VisibleTriangle(material, variants, dry);
        void* node = Node();
        TerrainProjectedTriangle_QueueSoilTriangles(0, &t.cells[0], &t.cells[1], &t.cells[2], node);
        EXPECT_EQ(ListOf(node)->count, 0u);
    }
    EXPECT_EQ(log.CountStartingWith("GraphicsPrimitiveQueue_AppendTerrainTexturedTriangle:"), 1u);
    EXPECT_TRUE(log.Has("GraphicsPrimitiveQueue_AppendTerrainTexturedTriangle: skipped packets of missing material 38"));
}

TEST_F(TerrainDrawTest, DrySquaresMakeASurfaceOnlyWhenAskedAndFadeItsDryVertices) {
    Tables();
    const uint32_t material[3] = {1, 1, 1}, variant[3] = {0, 0, 0};
    struct Row {
        const char* what;
        int32_t water[3];
        uint32_t kindFlags, dryMask;
        bool surface;
        uint32_t alpha[3];  // of vertices 0..2 (cell3, cell2, cell1)
    };
    const Row rows[] = {
        {"dry", {-5, 0, -5}, 0, 0x00FFFFFF, false, {}},
        {"dry, surface everywhere", {-5, 0, -5}, kTerrainViewSurfaceEverywhere, 0x00FFFFFF, true, {0, 0xC0, 0}},
        {"one wet cell", {-5, 10, 0}, 0, 0x00FFFFFF, true, {0xC0, 0xC0, 0}},
        {"opaque dry water (the editor's cell tool)", {-5, 10, 0}, 0, 0x7FFFFFFF, true, {0xC0, 0xC0, 0x40}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TerrainSurfaceDryMask = row.dryMask;
        Triangle t = VisibleTriangle(material, variant, row.water);
        void* node = Node(row.kindFlags);
        TerrainProjectedTriangle_QueueSoilTriangles(3, &t.cells[0], &t.cells[1], &t.cells[2], node);
        const std::vector<RenderPacket> queued = Queued(node);
        ASSERT_EQ(queued.size(), row.surface ? 2u : 1u);
        EXPECT_EQ(queued[0].renderFlags, 0x10000u);
        for (const FieldCell& c : t.cells) EXPECT_EQ((c.flags & kTerrainSurfaceQueued) != 0, row.surface);
        if (!row.surface) continue;
        const RenderPacket& p = queued[1];
        // Surface record 3 names image 1 of the surface set and palette entry 3.
        const auto* set = static_cast<GraphicsTextureSetMetadata*>(TerrainSurfaceTextureSet);
        EXPECT_EQ(p.textureEntry, Ptr32_FromPointer(&set->images[1]));
        EXPECT_EQ(p.renderFlags, 0x16000u);
        EXPECT_EQ(p.textureId, 0x903);
        for (int v = 0; v < 3; ++v) EXPECT_EQ(p.vertex[v].colour >> 24, row.alpha[v]) << v;
    }
    // A surface record past the texture set's images draws untextured.
    TerrainSurfaceDryMask = 0x00FFFFFF;
    SurfacePacketTable[2].textureIndex = 9;
    const int32_t wet[3] = {10, 10, 10};
    Triangle t = VisibleTriangle(material, variant, wet);
    void* node = Node();
    TerrainProjectedTriangle_QueueSoilTriangles(2, &t.cells[0], &t.cells[1], &t.cells[2], node);
    ASSERT_EQ(ListOf(node)->count, 2u);
    EXPECT_EQ(Queued(node)[1].renderFlags, 0x6000u);
    EXPECT_EQ(Queued(node)[1].textureEntry, 0u);
}

// --- spans --------------------------------------------------------------------------

FieldGridHeader SpanGrid() {
    FieldGridHeader grid{};
    grid.width = 100;
    grid.height = 10;
    return grid;
}

// One plane against rows of (0, 100). Columns in 20.12 lie 2305 world units
// apart (x 1863324 >> 20); a bound at x = 23050 is column 40959 (9.9998), and
// moves half a column (-2048) per row when b is 0.
TEST_F(TerrainDrawTest, EachPlaneSignNarrowsTheSpansItsWay) {
    constexpr int32_t kOne = 0x10000000;
    struct Row {
        const char* what;
        FixedVector plane, eye;
        int32_t first[10], end[10];
    };
    const Row rows[] = {
        // h = 40959 - 4096 = 36863, -2048 a row: first = h >> 12.
        {"a < 0", {-kOne, 0, 0}, {23050, 0, 0}, {8, 8, 7, 7, 6, 6, 5, 5, 4, 4},
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        // h = 40959 + 8191 = 49150.
        {"a > 0", {kOne, 0, 0}, {23050, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {11, 11, 10, 10, 9, 9, 8, 8, 7, 7}},
        // row = (-7996 x -2148556) >> 32 = 3 (just below 4): rows 6 on lie behind.
        {"a = 0, b < 0", {0, -kOne, 0}, {0, -7996, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {100, 100, 100, 100, 100, 100, 0, 0, 0, 0}},
        {"a = 0, b > 0", {0, kOne, 0}, {0, -7996, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 100, 100, 100, 100, 100, 100, 100}},
        // c >= 0 adds c ez / b = 3998 to the eye's y: row 1.
        {"a = 0, b > 0, c > 0", {0, kOne, kOne}, {0, -7996, 3998}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        // c < 0 is left out: row 3 again.
        {"a = 0, b > 0, c < 0", {0, kOne, -kOne}, {0, -7996, 3998}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 100, 100, 100, 100, 100, 100, 100}},
        // row = floor(20000 x -2148556 / 2^32) = -11, below -3: every row.
        {"a = 0, b < 0, eye beyond row 0", {0, -kOne, 0}, {0, 20000, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a = b = 0", {0, 0, kOne}, {5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
    };
    const FieldGridHeader grid = SpanGrid();
    const FixedVector savedEye = ViewEyePosition;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (TerrainRowSpan& s : TerrainRowSpans) s = {0, 100};
        ViewEyePosition = row.eye;
        TerrainRowSpans_ClipToPlane(&grid, &row.plane);
        for (int r = 0; r < 10; ++r) {
            EXPECT_EQ(TerrainRowSpans[r].first, row.first[r]) << "row " << r;
            EXPECT_EQ(TerrainRowSpans[r].end, row.end[r]) << "row " << r;
        }
    }
    // A plane almost along the rows: its bound at row 0 lies far right,
    // (0x7FFFFFFF x 1863324 >> 20) - 4096 = 3816083454, and its step of
    // about -9.5e14 takes every further row far left; no sum wraps.
    for (TerrainRowSpan& s : TerrainRowSpans) s = {0, 100};
    ViewEyePosition = {0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF};
    const FixedVector level = {-1, kOne, kOne};
    TerrainRowSpans_ClipToPlane(&grid, &level);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(TerrainRowSpans[r].first, r == 0 ? 931660 : 0) << r;
    ViewEyePosition = savedEye;
}

// The four planes above as the view's frustum: the clipped spans, merged
// with their neighbours; cells outside every span keep their not-in-front
// marks and are not transformed.
TEST_F(TerrainDrawTest, TheFrustumSpansMergeWithTheirNeighbours) {
    constexpr int32_t kOne = 0x10000000;
    Tables();
    FieldGridHeader* grid = Grid(100, 10, [](uint32_t, uint32_t) { return CellSpec{}; });
    View(64, 48, 23050, -7996, 0, 0xC000, -0x1800);
    ViewState.frustum[0] = {0, -kOne, 0};
    ViewState.frustum[1] = {-kOne, 0, 0};
    ViewState.frustum[2] = {kOne, 0, 0};
    ViewState.frustum[3] = {0, 0, kOne};
    void* node = Node();
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    // Clipped in plane order: (8,11) (8,11) (7,10) (7,10) (6,9) (6,9), then
    // rows 6 on emptied by plane 0 and given firsts 5 5 4 4 by plane 1.
    // Row 1 takes row 2's first, row 2 row 1's end; rows 3 and 4 likewise;
    // row 6 takes row 5's span, then row 7's empty one, as row 7 takes row 8's.
    const TerrainRowSpan expected[10] = {{8, 11}, {7, 11}, {7, 11}, {6, 10}, {6, 10}, {6, 9}, {5, 0}, {4, 0}, {4, 0}, {4, 0}};
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(TerrainRowSpans[r].first, expected[r].first) << "row " << r;
        EXPECT_EQ(TerrainRowSpans[r].end, expected[r].end) << "row " << r;
        for (int c = 0; c < 100; ++c) {
            const FieldCell* cell = FieldGrid_Cell(grid, uint32_t(r), uint32_t(c));
            const bool inside = c >= expected[r].first && c < expected[r].end;
            if (!inside) { ASSERT_EQ(cell->flags & 0x4200000u, 0x4200000u) << r << ", " << c; }
            ASSERT_EQ(cell->groundViewZ != 0, inside) << r << ", " << c;
        }
    }
}

// --- reshade and transform ----------------------------------------------------------

TEST_F(TerrainDrawTest, AStillViewReshadesAndAMoveOrEditTransforms) {
    Tables();
    FixtureWaves();
    FieldGridHeader* grid = Grid(8, 8, FixtureCell);
    View(64, 48, 12100, 26000, 22000, 0xC000, -0x1800);
    void* node = Node();
    TerrainViewNodeWords* view = TerrainView_Of(node);
    grid->runtimeFlags |= kFieldGridChanged;
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    EXPECT_EQ(grid->runtimeFlags & kFieldGridChanged, 0u);
    FieldCell* wet = FieldGrid_Cell(grid, 4, 3);
    FieldCell* dry = FieldGrid_Cell(grid, 1, 6);
    ASSERT_NE(wet->flags & kTerrainSurfaceQueued, 0u);
    ASSERT_EQ(dry->flags & kTerrainSurfaceQueued, 0u);
    const FieldCell wetBefore = *wet, dryBefore = *dry;

    // Still: the scene draw marks the view valid. The cells' heights and
    // colours change without the dirty bit, and the waves move.
    view->kindFlags |= kTerrainViewValid;
    for (FieldCell* c : {wet, dry}) {
        c->ground += 500;
        c->lightColour = 0xFF102030u;
    }
    FieldWaves[wet->pattern & 0xFF].height += 700;
    FieldWaves[dry->pattern & 0xFF].height += 700;
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    EXPECT_EQ(view->kindFlags & kTerrainViewValid, kTerrainViewValid);
    for (FieldCell* c : {wet, dry}) {
        const FieldCell& before = c == wet ? wetBefore : dryBefore;
        EXPECT_EQ(c->groundViewZ, before.groundViewZ);
        EXPECT_EQ(c->groundScreenY, before.groundScreenY);
        EXPECT_NE(c->shadedGroundColour, before.shadedGroundColour);
    }
    EXPECT_NE(wet->surfaceViewZ, wetBefore.surfaceViewZ);  // queued: its surface follows the wave
    EXPECT_EQ(dry->surfaceViewZ, dryBefore.surfaceViewZ);

    // A camera operation clears the view-valid flag: the next frame transforms.
    Camera_Dolly(0, node);
    EXPECT_EQ(view->kindFlags & kTerrainViewValid, 0u);
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    EXPECT_NE(dry->groundViewZ, dryBefore.groundViewZ);
    const FieldCell moved = *dry;

    // A cell edit sets the grid's dirty bit: the next frame transforms too.
    view->kindFlags |= kTerrainViewValid;
    dry->ground += 400;
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    EXPECT_EQ(dry->groundViewZ, moved.groundViewZ);
    FieldShading_ComputeAllNormals(grid);
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    EXPECT_NE(dry->groundViewZ, moved.groundViewZ);
    EXPECT_EQ(view->kindFlags & kTerrainViewValid, 0u);
    EXPECT_EQ(grid->runtimeFlags & kFieldGridChanged, 0u);
}

// --- the pointer pick ---------------------------------------------------------------

// The square A (0, 0), B (10, 0), D (0, 10), E (10, 10) in whole pixels, cut
// by B-D into (B, D, A) and (B, E, D). The pointer at (5, 5) lies on that
// edge: in the first triangle A = 40960^2, s = A >> 16 = 25600, W1 = W2 =
// 20480 x 40960, so t = u = 32768: half of B and half of D. In the second,
// t (of B) = 32768 and u (of E) = 0. Either way the world point is the middle
// of B and D, and the triangle whose third cell (A, then D) is nearer wins.
TEST_F(TerrainDrawTest, APickOnASharedEdgeTakesTheNearerTriangle) {
    struct Row {
        int32_t depthA, depthD;
        bool secondWins;
    };
    for (const Row& row : {Row{900, 1200, false}, Row{1200, 900, true}}) {
        FieldCell a{}, b{}, d{}, e{};
        auto place = [](FieldCell& c, int32_t sx, int32_t sy, int32_t wx, int32_t wy) {
            c.groundScreenX = sx << 12;
            c.groundScreenY = sy << 12;
            c.x = wx;
            c.y = wy;
        };
        place(a, 0, 0, 1000, 5000);
        place(b, 10, 0, 3305, 5000);
        place(d, 0, 10, 2152, 3001);
        place(e, 10, 10, 4457, 3001);
        const FixedVector viewA = {0, 0, row.depthA}, viewD = {0, 0, row.depthD};
        void* node = Node();
        TerrainViewNodeWords* view = TerrainView_Of(node);
        view->pointerX = view->pointerY = 5 << 12;
        TerrainPickWeights w{};
        ASSERT_TRUE(TerrainPick_Barycentric(&b.groundScreenX, &d.groundScreenX, &a.groundScreenX, 5 << 12, 5 << 12, &w));
        EXPECT_EQ(w.t, 32768);
        EXPECT_EQ(w.u, 32768);
        ASSERT_TRUE(TerrainPick_Barycentric(&b.groundScreenX, &e.groundScreenX, &d.groundScreenX, 5 << 12, 5 << 12, &w));
        EXPECT_EQ(w.t, 32768);
        EXPECT_EQ(w.u, 0);
        EXPECT_TRUE(TerrainPick_TestTriangle(&b.groundScreenX, &d.groundScreenX, &a.groundScreenX, &viewA, &b, &d, &a, node));
        EXPECT_EQ(TerrainPick_TestTriangle(&b.groundScreenX, &e.groundScreenX, &d.groundScreenX, &viewD, &b, &e, &d, node),
                  row.secondWins);
        EXPECT_EQ(view->groundDepth, std::min(row.depthA, row.depthD));
        // Middle of B (3305, 5000) and D (2152, 3001): cell3 plus halves
        // (2048 / 4096) of the differences, each rounded down. From A:
        // x 1000 + 576 + 1152, y 5000 - 1000 + 0; from D: x 2152 + 0 + 576,
        // y 3001 + 0 + 999.
        EXPECT_EQ(view->groundX, 2728);
        EXPECT_EQ(view->groundY, 4000);
    }
    // Outside the box, on the far side of an edge, and a degenerate triangle: no pick.
    const int32_t p1[2] = {40960, 0}, p2[2] = {0, 40960}, p3[2] = {0, 0}, flat[2] = {81920, 0};
    TerrainPickWeights w{};
    EXPECT_FALSE(TerrainPick_Barycentric(p1, p2, p3, 6 << 12, 6 << 12, &w));
    EXPECT_FALSE(TerrainPick_Barycentric(p1, flat, p3, 2 << 12, 0, &w));
    void* node = Node();
    TerrainView_Of(node)->pointerX = 11 << 12;
    TerrainView_Of(node)->pointerY = 0;
    FieldCell c{};
    const FixedVector near = {0, 0, 1};
    EXPECT_FALSE(TerrainPick_TestTriangle(p1, p2, p3, &near, &c, &c, &c, node));
    EXPECT_EQ(TerrainView_Of(node)->groundDepth, 0x7FFFFFFF);
}

// One square seen from straight above, drawn and checked by hand.
//
// The eye at (1728, -1000, 8192) looks down (pitch -0x4000, yaw 0x4000): view
// x = x - 1728, view y = -1000 - y, depth 8192. Shift 2, focal 2048, 32 x 24
// pixels: scale = (32 x 2048 << 1) << 12 = 2^29, q = 2^29 / 8192 = 65536, so
// screen = 16 x view + centre (16, 12 pixels). The cells (0, 0), (2305, 0),
// (1152, -1999), (3457, -1999) land on x 9.25, 18.25, 13.75, 22.75 and y
// 8.09, 8.09, 15.90, 15.90; the rasteriser takes the whole pixels (9, 8),
// (18, 8), (13, 15), (22, 15). Both side edges step 4 x 4096 x (2^24 / 7 /
// 4096 = 585) >> 12 = 2340 a row: rows 8..14 start at 9, 9, 10, 10, 11, 11,
// 12 and end 9 pixels on; the diagonal is shared without gap or overlap.
//
// Colour: 0x80 gives lane 514, times the white tint (16383) >> 16 = 128, and
// the full visibility row (4095) 2056 x 4095 >> 16 = 128 again; alpha 255
// stays. A white texel times the flat lane 8224 gives 2055 >> 4 = 0x80.
TEST_F(TerrainDrawTest, ASquareFromAboveDrawsItsPixelsAsWorkedOutByHand) {
    constexpr uint32_t kW = 32, kH = 24, kBlack = 0xFF000000u, kGround = 0xFF808080u;
    Frame(kW, kH, kBlack);
    DepthEpoch = 0xFF000000u;
    Tables();
    TerrainSoilTextureSets[1] = TextureSet(GfxFile_Build({}, {GfxImage_Argb(1, 1, {0xFFFFFFFFu})}));
    FieldGridHeader* grid = Grid(2, 2, [](uint32_t, uint32_t) {
        CellSpec s;
        s.material = 1;
        return s;
    });
    View(kW, kH, 1728, -1000, 8192, 0x4000, -0x4000);
    void* node = Node();
    TerrainView_Of(node)->pointerX = 14 << 12;
    TerrainView_Of(node)->pointerY = 11 << 12;
    TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
    const int32_t screen[4][2] = {{37888, 33152}, {74768, 33152}, {56320, 65136}, {93200, 65136}};
    for (uint32_t i = 0; i < 4; ++i) {
        const FieldCell* c = FieldGrid_Cells(grid) + i;
        EXPECT_EQ(c->groundScreenX, screen[i][0]) << i;
        EXPECT_EQ(c->groundScreenY, screen[i][1]) << i;
        EXPECT_EQ(c->groundViewZ, 8192) << i;
        EXPECT_EQ(c->shadedGroundColour, kGround) << i;
    }
    ASSERT_EQ(ListOf(node)->count, 2u);
    RenderPacketList_Sort(0, ListOf(node));
    SoftwareRenderer_DrawPacketsClipped(kH, kW, 0, 0, ListOf(node));
    std::vector<uint32_t> expected(kW * kH, kBlack);
    const int32_t starts[7] = {9, 9, 10, 10, 11, 11, 12};
    for (int32_t row = 8; row < 15; ++row) {
        for (int32_t x = starts[row - 8]; x < starts[row - 8] + 9; ++x) expected[size_t(row) * kW + size_t(x)] = kGround;
    }
    ExpectSameFrame(ScreenPixels(), expected, kW, "pixels");
    ExpectGuardsUntouched();
    // The pointer at (14, 11) = (57344, 45056) lies in the first triangle,
    // (B, D, A): A = 1179569920, s = 17998; W1 = 402866176 gives t (of B) =
    // 22383, W2 = 439019520 gives u (of D) = 24392. World point: A (0, 0) +
    // (1152, -1999) x 1524 >> 12 + (2305, 0) x 1398 >> 12 = (428 + 786, -744).
    EXPECT_EQ(TerrainView_Of(node)->groundDepth, 8192);
    EXPECT_EQ(TerrainView_Of(node)->groundX, 1214);
    EXPECT_EQ(TerrainView_Of(node)->groundY, -744);
}

}  // namespace
