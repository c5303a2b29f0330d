// One in-game frame in software at 640 x 480 and 1920 x 1080: a session on
// a written level (a 139 x 139 field, 991 units and 32 factories: 1,023
// armies; the ghost takes no pool record), the in-game page's tick, the placement cursor (the
// neighbour checks of a factory held for placement), the game view drawn
// with its model-pass hook building the placement ghost, 128 command-target
// markers and 32 factory markers before each model pass and taking them
// away after it, and the frame presented. Beside it the same frame with empty
// view hooks (no cursor query, no model-pass hook). Median and 99th
// percentile in ms and as a share of one 60 Hz frame (16.7 ms).
// BM_InGameFrameRecorded: the 1920 x 1080 frame with the placement ghost
// and the markers, drawn in turn as in a recorded game (the recorder's mode
// and active words as a recording sets them) and as in a live one, in one
// run: both medians and their ratio (recorded / live).
// Run on one core (taskset -c 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "frontend/scene_view.h"
#include "ingame/game_view_input.h"
#include "ingame/ingame_page.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/present.h"
#include "recorder/recorder.h"
#include "render/camera.h"
#include "render/raster.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/asset_files.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_markers.h"
#include "world/army.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 139;

// 991 units of both factions in rows of 32 from cell (60, 40), the 32
// factories of faction 1 in two rows below them: 1,023 armies (the ghost
// is drawn from records of its own).
std::vector<SimBuildingPlacement> FramePlacements() {
    std::vector<SimBuildingPlacement> placements;
    for (uint32_t i = 0; i < 991; ++i) {
        placements.push_back({kSimUnitDesign, 1 + (i & 1), 60 + i / 32, 40 + (i % 32) * 2});
    }
    for (uint32_t i = 0; i < 32; ++i) placements.push_back({kSimFactoryDesign, 1, 100 + (i / 16) * 8, 30 + (i % 16) * 5});
    return placements;
}

bool WriteFrameLevel(const std::string& dir) {
    if (!SimBuildings_WriteDirectory(dir, FramePlacements(), kSide, 100000, nullptr,
                                     [](LevelFileSpec& level) { level.effectList = {u"units\\view.eff"}; })) {
        return false;
    }
    EffectFileSpec effects;
    for (uint32_t id : {kFactoryMarkerEffect, kPointMarkerEffect, kTargetMarkerEffect}) {
        EffectSpec marker;
        marker.id = id;
        effects.effects.push_back(marker);
    }
    return Bytes_WriteFile(dir + "/units/view.eff", EffectFile_Write(effects)) &&
           Bytes_WriteFile(dir + "/sprites/effect.spr", SpriteFile_Write({}));
}

std::vector<Army*> ArmiesOf(uint32_t design, uint32_t faction) {
    std::vector<Army*> out;
    for (Army* army : Sim_ArmiesOfDesign(design)) {
        if (army->faction == faction) out.push_back(army);
    }
    return out;
}

// Arg 0: 0 = 640 x 480, 1 = 1920 x 1080; arg 1: 0 = empty view hooks, 1 = the game view's hooks with a
// placement under way (a ghost and 160 markers), 2 = the game view's hooks with the 160 markers alone.
// Counter previewMs: the median of 50 builds and removals of the preview markers alone (outside the frame).
// Arg 3 (BM_InGameFrameRecorded): as 1, every other frame with the
// recorder's words as a recording sets them.
void BM_InGameFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const uint32_t width = state.range(0) == 0 ? 640 : 1920, height = state.range(0) == 0 ? 480 : 1080;
    const bool recordedToo = state.range(1) == 3;
    const bool hooks = state.range(1) != 0, placing = state.range(1) == 1 || recordedToo;
    BenchWindow window(width, height);
    if (!window.ok) {
        run.Fail("no window or display mode");
        return;
    }
    BenchBlocks blocks;
    if (!BenchScreen_Init3d(blocks, width, height)) {
        run.Fail("no packet pool");
        return;
    }
    struct ScreenGuard {
        ~ScreenGuard() { BenchScreen_Free3d(); }
    } screenGuard;
    BenchSession session("bench-ingame", WriteFrameLevel);
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    WorldContext* world = Session_World();
    uint8_t* root = InGamePageRoot;
    auto* v = reinterpret_cast<SceneViewNode*>(world);
    if (root == nullptr || reinterpret_cast<uint8_t*>(world) != root + kInGameGameView) {
        run.Fail("the world record is not the page's game view");
        return;
    }
    v->node.nextSibling = v->node.firstChild = v->node.parent = kUiNone;
    v->node.left = v->node.top = 0;
    v->node.right = v->node.width = static_cast<int32_t>(width);
    v->node.bottom = v->node.height = static_cast<int32_t>(height);
    v->node.kindFlags = kViewTerrainPass | kViewSelectionOverlay;
    v->lockWord = v->stepHook = 0;
    v->modelPassHook = hooks ? Ptr32_FromPointer(reinterpret_cast<const void*>(&GameViewInput_DrawPreviewMarkers)) : 0;
    v->focalLength = 2048;
    v->projectionShift = 2;
    auto* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    FieldVisibility_RevealAll(world->viewFaction % 8, grid);
    FieldVisibility_ResetDisplay(world->viewFaction % 8, grid);
    Sim_FadeInUnits(world);
    // The camera over the units; the markers' points in front of it.
    int32_t cx = 0, cy = 0;
    InGamePage_CellToWorld(72 << 12, 80 << 12, &cx, &cy);
    Camera_SetOrbit(-0x1800, 0xC000, 0x20000, 200, cy, cx, v);
    PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    if (!SimMarkers_GiveOrders(ArmiesOf(kSimUnitDesign, 1), ArmiesOf(kSimFactoryDesign, 1), block, cx - 40000, cy)) {
        run.Fail("too few units or factories");
        return;
    }
    GameViewInput_Reset();
    if (placing) {
        block->pendingPlacement = Ptr32_FromPointer(ArmyAsset_Find(kSimFactoryDesign));
        PlacementMode_Begin(kSimFactoryDesign);
    }
    // The pointer where a ghost shows: over ground whose point is a site
    // that fits, or one the factory check refuses (it counts its
    // refusals); found before the timing on a grid of screen points, each
    // drawn once for the ground point under it (the point the ghost stands
    // on and a click takes).
    struct PointerGuard {
        int32_t x = MouseState.x, y = MouseState.y;
        ~PointerGuard() {
            MouseState.x = x;
            MouseState.y = y;
        }
    } pointerGuard;
    int32_t px = 0, py = 0;
    bool site = false;
    for (uint32_t row = 1; row < 16 && !site; ++row) {
        for (uint32_t column = 1; column < 16 && !site; ++column) {
            MouseState.x = static_cast<int32_t>(width * column / 16);
            MouseState.y = static_cast<int32_t>(height * row / 16);
            SceneView_Draw(static_cast<int32_t>(height), static_cast<int32_t>(width), 0, 0, &v->node);
            if (v->groundDepth == kNoGround) continue;
            py = v->groundPoint[1];
            px = v->groundPoint[0];
            PlacementFailureCount = 1;
            const bool none = ArmyPlacement_CheckWithNeighbours(0, 0, py, px, kSimFactoryDesign, world->viewFaction, world);
            site = !none || PlacementFailureCount >= 2;
        }
    }
    if (!site) {
        run.Fail("no site shows a ghost");
        return;
    }
    uint32_t cursor = 0;
    auto frame = [&] {
        InGamePage_Tick(reinterpret_cast<UiNode*>(root));
        if (hooks) cursor = GameViewInput_CursorForPointer(5000, py, px, 0x7FFFFFFF, 0, &v->node);
        SceneView_Draw(static_cast<int32_t>(height), static_cast<int32_t>(width), 0, 0, &v->node);
        Display_Present(&ScreenSurface);
    };
    frame();
    // What one model pass builds, checked outside the timing.
    uint32_t markers = 0, factoryMarkers = 0;
    bool ghost = false;
    if (hooks) {
        GameViewInput_DrawPreviewMarkers(0);
        markers = PreviewMarkers_Count();
        factoryMarkers = PreviewMarkers_FactoryCount();
        ghost = PreviewMarkers_HasGhost();
        GameViewInput_DrawPreviewMarkers(1);
        std::vector<double> preview;
        for (int i = 0; i < 50; ++i) {
            const auto start = std::chrono::steady_clock::now();
            GameViewInput_DrawPreviewMarkers(0);
            GameViewInput_DrawPreviewMarkers(1);
            preview.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(preview.begin(), preview.begin() + 25, preview.end());
        state.counters["previewMs"] = preview[25];
    }
    if (recordedToo) {
        // Live and recorded frames in turn, so that both meet the same load.
        std::vector<double> live, recorded;
        uint32_t turn = 0, recordedGhosts = 0;
        auto both = [&] {
            const bool recording = (turn++ & 1) != 0;
            RecorderActiveFlag = recording ? 1 : 0;
            RecorderMode = recording ? kRecorderRecording : kRecorderOff;
            const auto start = std::chrono::steady_clock::now();
            frame();
            (recording ? recorded : live)
                .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (recording) {
                GameViewInput_DrawPreviewMarkers(0);
                recordedGhosts += PreviewMarkers_HasGhost() ? 1 : 0;
                GameViewInput_DrawPreviewMarkers(1);
            }
            RecorderActiveFlag = 0;
            RecorderMode = kRecorderOff;
        };
        std::vector<double> ms = BenchTimes_PerIteration(state, both);
        BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
        if (live.empty() || recorded.empty()) {
            run.Fail("no frame of either kind");
            return;
        }
        std::nth_element(live.begin(), live.begin() + live.size() / 2, live.end());
        std::nth_element(recorded.begin(), recorded.begin() + recorded.size() / 2, recorded.end());
        state.counters["liveMs"] = live[live.size() / 2];
        state.counters["recordedMs"] = recorded[recorded.size() / 2];
        state.counters["recordedOverLive"] = recorded[recorded.size() / 2] / live[live.size() / 2];
        if (recordedGhosts != recorded.size()) run.Fail("a recorded frame drew no ghost");
    } else {
        std::vector<double> ms = BenchTimes_PerIteration(state, frame);
        BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
    }
    state.counters["packets"] = v->packetsDrawn;
    state.counters["armies"] = Sim_ArmiesOfDesign(kSimUnitDesign).size() + Sim_ArmiesOfDesign(kSimFactoryDesign).size();
    if (hooks) {
        state.counters["markers"] = markers + factoryMarkers;
        if (markers != 128 || factoryMarkers != 32 || ghost != placing) {
            run.Fail(std::to_string(markers) + " + " + std::to_string(factoryMarkers) + " markers, ghost " +
                     std::to_string(ghost));
        }
        if (placing && cursor != 45 && cursor != 46) run.Fail("placement cursor " + std::to_string(cursor));
    }
    PlacementMode_End();
    block->pendingPlacement = 0;
}
BENCHMARK(BM_InGameFrame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InGameFrame)->Name("BM_InGameFrameRecorded")->Args({1, 3})->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
