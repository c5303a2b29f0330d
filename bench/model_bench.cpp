// Both model passes of a scene at 1920 x 1080 in software: 1,024 armies of
// seven box-meshed nodes (a hub and six parts, 84 faces an army) on a
// 32 x 32 grid seen from above the grid's edge, half of them in the first
// pass (flag 0x200), half in the second; queueing, sort and rasterising of
// each pass, with 0, 8 and 64 dynamic lights among the armies in view,
// beside an empty scene (the same passes over an empty list) in the same
// run. Per frame: median and 99th percentile in ms and as a share of one
// 60 Hz frame (16.7 ms). Run on one core (taskset -c 0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/sprite_asset.h"
#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/raster.h"
#include "tests/fixtures/sprite_geometry.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kArmies = 1024;
constexpr int32_t kSpacing = 1500;
constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct ModelScene {
    BenchScreen screen{kWidth, kHeight};
    BenchWorld arena;
    WorldContext* world = arena.world;
    std::vector<WorldObject*> roots;
    bool ok = true;

    ModelScene() {
        if (!BenchScreen_Init3d(arena.blocks, kWidth, kHeight)) {
            ok = false;
            return;
        }
        const Bytes hub = SpriteGeometry_Write(
            {.id = 1, .records = {{.parts = {SpriteGeometry_Box({-300, -300, 0}, {300, 300, 300}, 0xFFA08060u)}}}});
        const Bytes part = SpriteGeometry_Write(
            {.id = 2, .records = {{.parts = {SpriteGeometry_Box({-100, -100, 0}, {100, 100, 250}, 0xFF6080C0u)}}}});
        void* hubMesh = Register(hub);
        void* partMesh = Register(part);
        if (hubMesh == nullptr || partMesh == nullptr) {
            ok = false;
            return;
        }
        std::mt19937 random(7);
        for (uint32_t a = 0; a < kArmies; ++a) {
            WorldObject* root = Node(hubMesh, nullptr, 0, 0);
            for (int i = 0; i < 6; ++i) {
                const uint32_t angle = uint32_t(i) * 0x2AAA;
                const uint64_t xy = FixedMath_PolarToXY(angle, 450);
                Node(partMesh, root, int32_t(uint32_t(xy)), int32_t(uint32_t(xy >> 32)));
            }
            root->heading = int32_t(random() & 0xFFFF);
            root->matrix.m[9] = int32_t(a % 32) * kSpacing;
            root->matrix.m[10] = int32_t(a / 32) * kSpacing;
            root->flags |= (a & 1) != 0 ? 0x200u : 0u;
            ModelNode_UpdateTransforms(root);
            ModelNode_UpdateRadius(root);
            WorldObject_LinkIntoList(root);
            roots.push_back(root);
        }
    }
    ~ModelScene() {
        SpriteAsset_ClearList();
        BenchScreen_Free3d();
    }
    ModelScene(const ModelScene&) = delete;
    ModelScene& operator=(const ModelScene&) = delete;

    void* Register(const Bytes& bytes) {
        void* mesh = arena.blocks.TakeCleared(bytes.size());
        memcpy(mesh, bytes.data(), bytes.size());
        if (SpriteAsset_RegisterAndRelocate(static_cast<SpriteAsset*>(mesh), uint32_t(bytes.size())) != 0) return nullptr;
        return mesh;
    }
    WorldObject* Node(void* mesh, WorldObject* parent, int32_t dx, int32_t dy) {
        WorldObject* n = WorldObject_Allocate(world);
        n->kind = kObjectModelNode;
        n->mesh = Ptr32_FromPointer(mesh);
        n->word68 = -1;
        n->tint = 0xFFFFFFFFu;
        n->localOffset[0] = dx;
        n->localOffset[1] = dy;
        n->localOffset[2] = 300;
        n->localPitch = 0x4000;  // upright on its parent
        n->pitch = 0x4000;
        if (parent != nullptr) {
            parent->children[parent->childCount++] = Ptr32_FromPointer(n);
            n->parent = Ptr32_FromPointer(parent);
        }
        return n;
    }
    // The view from above the grid's near edge, looking over it.
    static void SetView() {
        View_SetClipRect(kHeight, kWidth, 0, 0);
        View_SetCamera(2, 0xF000, 0x4000, 2048, 9000, -6000, 16 * kSpacing);
        View_SetProjection(kHeight, kWidth, 0, 0);
        View_SetLightDirection(0xE000, 0x2800);
        View_SetLightColours(0xFF303030u, 0xFFC0C0C0u, 0xFF404040u, 0xFFC0C0C0u, 0, 0, 0, 0);
        View_BuildFrustumPlanes();
        DynamicLights_TransformToView();
    }
    // Lights over armies in the front rows of the view.
    static void PlaceLights(uint32_t count) {
        DynamicLights_Clear();
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t x = int32_t(8 + i % 16) * kSpacing, y = int32_t(2 + i / 16 * 2) * kSpacing;
            DynamicLights_Add(0, 2500, 0x204080u + 0x101010u * (i % 8), 800, y, x);
        }
    }
    uint32_t DrawBothPasses(bool empty) {
        uint32_t packets = 0;
        SoftwareRenderer_AdvanceDepthEpoch();
        for (uint32_t wanted : {0x200u, 0u}) {
            RenderPacketList* list = RenderPacketList_Begin();
            View_SetPacketList(list);
            if (!empty) {
                for (WorldObject* root : roots) {
                    if ((root->flags & 0x240) == wanted) ModelRender_QueueModel(root);
                }
            }
            RenderPacketList_Sort(0, list);
            SoftwareRenderer_DrawPacketsClipped(kHeight, kWidth, 0, 0, list);
            packets += list->count;
        }
        return packets;
    }
};

void BM_ModelPasses(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ModelScene scene;
    if (!scene.ok) {
        run.Fail("the scene could not be built");
        return;
    }
    const bool empty = state.range(0) < 0;
    ModelScene::PlaceLights(empty ? 0 : uint32_t(state.range(0)));
    ModelScene::SetView();
    uint32_t packets = 0;
    std::vector<double> ms = BenchTimes_PerIteration(state, [&] { packets = scene.DrawBothPasses(empty); });
    BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
    state.counters["packets"] = packets;
    state.counters["lights"] = double(DynamicLightViewCount);
    // The armies in view give packets; the empty scene none; every light
    // placed is in the view list.
    if (empty ? packets != 0 : packets == 0) run.Fail(std::to_string(packets) + " packets drawn");
    if (!empty && DynamicLightViewCount != uint32_t(state.range(0))) run.Fail("lights missing from the view list");
}
// -1: the empty scene; 0, 8, 64: dynamic lights.
BENCHMARK(BM_ModelPasses)->Arg(-1)->Arg(0)->Arg(8)->Arg(64)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
