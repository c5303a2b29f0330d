// The terrain pass of a game view at 1920 x 1080 in software: a 139 x 139
// field with a lake and four soil materials seen from a game-view camera,
// 64 dynamic lights over it; per frame the wave step, the queueing of the
// visible cells (through the transform path, or the reshade path of a still
// camera), the sort and the rasterising; beside an empty pass (epoch, an
// empty list sorted and drawn) in the same run. Median and 99th percentile
// in ms and as a share of one 60 Hz frame (16.7 ms). Run on one core
// (taskset -c 0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"
#include "render/raster.h"
#include "render/terrain_draw.h"
#include "render/terrain_resources.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/packet_builder.h"
#include "tests/fixtures/terrain_files.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kSide = 139, kNodeBytes = 416;

struct TerrainScene {
    BenchScreen screen{kWidth, kHeight};
    BenchBlocks blocks;
    FieldGridHeader* grid = nullptr;
    uint8_t* node = nullptr;
    std::vector<PacketTextureSet> sets;
    bool ok = true;

    TerrainScene() {
        if (!BenchScreen_Init3d(blocks, kWidth, kHeight)) {
            ok = false;
            return;
        }
        BuildGrid();
        ok = LoadTables();
        node = static_cast<uint8_t*>(blocks.TakeCleared(kNodeBytes));
        for (uint32_t i = 0; i < 16; ++i) {
            FieldWaves[i] = {};
            FieldWaves[i].amplitude1 = 128 + int32_t(i);
            FieldWaves[i].amplitude2 = 140 + int32_t(i);
            FieldWaves[i].speed = 0x2000200u + i * 0x10001u;
            FieldWaves[i].phase = i * 0x1234567u;
        }
    }
    ~TerrainScene() {
        memset(TerrainSoilTextureSets, 0, sizeof TerrainSoilTextureSets);
        TerrainSurfaceTextureSet = TerrainSoilPalette = TerrainSurfacePalette = nullptr;
        SoilPacketTable = SurfacePacketTable = nullptr;
        SoilPacketTableSize = SurfacePacketTableSize = 0;
        memset(FieldWaves, 0, sizeof FieldWaves);
        for (PacketTextureSet& set : sets) PacketTextureSet_Free(&set);
        BenchScreen_Free3d();
    }
    TerrainScene(const TerrainScene&) = delete;
    TerrainScene& operator=(const TerrainScene&) = delete;

    void BuildGrid() {
        grid = static_cast<FieldGridHeader*>(blocks.TakeCleared((size_t{kSide} * kSide + 4) * 128));
        grid->magic = kFieldGridMagic;
        grid->width = grid->height = kSide;
        std::mt19937 random(11);
        for (uint32_t r = 0; r < kSide; ++r) {
            for (uint32_t c = 0; c < kSide; ++c) {
                FieldCell* cell = FieldGrid_Cell(grid, r, c);
                cell->x = kFieldColumnStepX * int32_t(c) + kFieldRowStepX * int32_t(r);
                cell->y = kFieldRowStepY * int32_t(r);
                const int32_t dr = int32_t(r) - 70, dc = int32_t(c) - 60;
                cell->ground = int32_t(random() % 400) + (dr * dr + dc * dc) * 6 - 2400;
                cell->water = -cell->ground;  // the lake: ground below 0 lies under water
                cell->flags = (r / 9 + c / 13 + (r * c) % 2) % 4 | (random() & 0x700);
                cell->tint = 0xFFFFFFFFu;
                cell->display = (r + c) % 17 == 0 ? 135 : 255;
                cell->lightColour = 0xFF000000u | (random() & 0x3F3F3F) | 0x806040;
                cell->lightTag = 0xA0305080u;
                cell->pattern = random() & 15;
                cell->surfacePacket = random() & 15;
            }
        }
    }
    void* Copy(const Bytes& bytes) {
        void* block = blocks.TakeCleared(bytes.size());
        memcpy(block, bytes.data(), bytes.size());
        return block;
    }
    void* TextureSet(const Bytes& gfx) {
        PacketTextureSet set;
        if (!PacketTextureSet_Build(gfx, &set)) return nullptr;
        sets.push_back(set);
        return set.metadata;
    }
    bool LoadTables() {
        const Bytes soil = TerrainPacketTable_Soil(4), surface = TerrainPacketTable_Surface(4, 16);
        SoilPacketTable = reinterpret_cast<TerrainPacketRecord*>(static_cast<uint8_t*>(Copy(soil)) + 32);
        SoilPacketTableSize = uint32_t(soil.size() - 32);
        SurfacePacketTable = reinterpret_cast<TerrainPacketRecord*>(static_cast<uint8_t*>(Copy(surface)) + 32);
        SurfacePacketTableSize = uint32_t(surface.size() - 32);
        for (uint32_t i = 0; i < 4; ++i) {
            TerrainSoilTextureSets[i] = TextureSet(TerrainSoilSet_Build(i));
            if (TerrainSoilTextureSets[i] == nullptr) return false;
        }
        TerrainSurfaceTextureSet = TextureSet(TerrainSurfaceSet_Build());
        TerrainSoilPalette = Copy(TerrainPalette_Build(256, 0x100));
        TerrainSurfacePalette = Copy(TerrainPalette_Build(256, 0x900));
        return TerrainSurfaceTextureSet != nullptr;
    }
    // The game view zoomed out to its largest distance (0x20000) at pitch
    // -0x1800, over the middle of the field, looking down the rows.
    static void SetView() {
        View_SetClipRect(kHeight, kWidth, 0, 0);
        View_SetCamera(2, 0xE800, 0xC000, 2048, 72800, -31000, 238000);
        View_SetProjection(kHeight, kWidth, 0, 0);
        View_SetLightDirection(0xE000, 0x2800);
        View_SetLightColours(0xFF303030u, 0xFFC0C0C0u, 0xFF404040u, 0xFFC0C0C0u, 0, 0, 0, 0);
        View_BuildFrustumPlanes();
    }
    static void PlaceLights(uint32_t count) {
        DynamicLights_Clear();
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t x = 200000 + int32_t(i % 8) * 9000, y = -110000 - int32_t(i / 8) * 6000;
            DynamicLights_Add(0, 5000, 0x204080u + 0x101010u * (i % 8), 800, y, x);
        }
        DynamicLights_TransformToView();
    }
    // One terrain pass; `still` leaves the view valid (the reshade path).
    uint32_t Draw(bool empty, bool still) {
        SoftwareRenderer_AdvanceDepthEpoch();
        RenderPacketList* list = RenderPacketList_Begin();
        View_SetPacketList(list);
        TerrainViewNodeWords* view = TerrainView_Of(node);
        view->packetList = Ptr32_FromPointer(list);
        view->groundDepth = 0x7FFFFFFF;
        view->pointerX = int32_t(kWidth / 2) << 12;
        view->pointerY = int32_t(kHeight / 2) << 12;
        if (!empty) {
            FieldWaves_Step();
            TerrainProjectedGrid_TransformShadeAndQueue(grid, node);
            view->kindFlags = still ? view->kindFlags | kTerrainViewValid : view->kindFlags & ~kTerrainViewValid;
        }
        RenderPacketList_Sort(0, list);
        SoftwareRenderer_DrawPacketsClipped(kHeight, kWidth, 0, 0, list);
        return list->count;
    }
};

// Arg 0: the empty pass; 1: transform every frame; 2: reshade (still camera).
void BM_TerrainPass(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TerrainScene scene;
    if (!scene.ok) {
        run.Fail("the scene could not be built");
        return;
    }
    const bool empty = state.range(0) == 0, still = state.range(0) == 2;
    TerrainScene::SetView();
    TerrainScene::PlaceLights(64);
    scene.Draw(empty, still);  // the first frame always transforms
    uint32_t packets = 0;
    std::vector<double> ms = BenchTimes_PerIteration(state, [&] { packets = scene.Draw(empty, still); });
    BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
    state.counters["packets"] = packets;
    if (empty ? packets != 0 : packets < 5000) run.Fail(std::to_string(packets) + " packets drawn");
    if (!empty && TerrainView_Of(scene.node)->groundDepth == 0x7FFFFFFF) run.Fail("no ground under the pointer");
}
BENCHMARK(BM_TerrainPass)->Arg(0)->Arg(1)->Arg(2)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
