// The in-game frame with its HUD at 1920 x 1080 in software: a session on
// the packed level (a 139 x 139 field, 1,024 box-meshed units), its root
// made from the in-game page template with the panel graphics of the
// largest screen variant, twelve own units selected (the selection info's
// page 2). Each frame rebuilds and recomposes the minimap, copies the
// resources, refreshes the selection info and draws the page (the game view
// and the side panel with the minimap, gauges and diplomacy rows), then
// presents. Arg 0: the side panel hidden (the view takes the whole width),
// arg 1: the full HUD, arg 2: the minimap's rebuild and compose alone. The
// build lists are stand-ins that show nothing yet. Median and 99th
// percentile in ms and as a share of one 60 Hz frame (16.7 ms). Offscreen
// video driver unless SDL_VIDEO_DRIVER names another. Run on one core
// (taskset -c 7).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "data/image_assets.h"
#include "frontend/scene_view.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "platform/display.h"
#include "platform/present.h"
#include "render/camera.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/raster.h"
#include "render/standins.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/panel_files.h"
#include "tests/sim/sim_harness.h"
#include "ui/node.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kSelected = 12;

struct HudSession : BenchSession {
    HudSession()
        : BenchSession("bench-hud", [](const std::string& dir) {
              if (!SimDirectory_WriteCustom(dir, BenchPack_Level(), SimAssets_GroundUnits(), BenchPack_Field(),
                                            TechFile_Write()) ||
                  !SimDirectory_WriteBoxNodes(dir, 250, 300, 0xFFA08060u)) {
                  return false;
              }
              std::filesystem::create_directories(dir + "/gfx/panel");
              for (const GameFile& file : PanelFixture_SampleFiles()) {
                  if (!Bytes_WriteFile(dir + "/gfx/panel/" + file.path.substr(10), file.bytes)) return false;
              }
              return true;
          }) {}
};

UiNode* At(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }

// The running session's root becomes a copy of the page template with the
// session's game view words kept, its panel graphics loaded; it is
// relocated and laid out as opening the page does.
bool MakePage(uint8_t* root) {
    constexpr uint32_t kViewHead = 76;  // the view's head (links, class, anchors, state) comes from the template
    std::vector<uint8_t> view(root + kInGameGameView + kViewHead, root + kInGameGameView + 416);
    InGamePageTemplate_SetGameViewClass(&SceneViewClass);
    std::memcpy(root, InGamePageTemplate(), kInGameTemplateBytes);
    std::memcpy(root + kInGameGameView + kViewHead, view.data(), view.size());
    At(root, kInGameGameView)->width = -1;
    uint32_t error = 0;
    if (!InGamePanels_LoadGraphics(root, &error)) return false;
    UiNode* page = At(root, 0);
    const uint32_t base = Ptr32_FromPointer(root);
    page->width = 0;
    page->firstChild += base;
    UiNode_CallRelocate(base, page);
    UiNode* top = At(root, kInGameTopStack);
    top->firstChild = UiPageStack_Heads(top)[2];
    page->left = page->top = 0;
    page->right = page->width = kWidth;
    page->bottom = page->height = kHeight;
    UiNode_CallLayout(page);
    return MinimapImage_Create(root) == 0;
}

// The side panel shown or hidden as the side-panel key does it.
void ShowSidePanel(uint8_t* root, bool shown) {
    const int32_t width = PanelFixture_ImageSize(2, 0).w;
    UiNode* stack = At(root, kInGamePanelStack);
    stack->firstChild = UiPageStack_Heads(stack)[shown ? 0 : 1];
    At(root, kInGameGameViewStack)->rightOffset = shown ? -width : 0;
    UiNode_CallLayout(At(root, 0));
}

bool SelectOwn(uint8_t* root) {
    const WorldContext* world = reinterpret_cast<const WorldContext*>(root + kInGameGameView);
    PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    if (block == nullptr) return false;
    uint32_t taken = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount && taken < kSelected; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node != 0 && army.faction == world->viewFaction) block->selection[taken++] = Ptr32_FromPointer(&army);
    }
    return taken == kSelected;
}

void BM_InGameHudFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchWindow window(kWidth, kHeight);
    if (!window.ok) {
        run.Fail("no window or display mode");
        return;
    }
    BenchBlocks blocks;
    if (!BenchScreen_Init3d(blocks, kWidth, kHeight)) {
        run.Fail("no render packet pool");
        return;
    }
    struct Free3d {
        ~Free3d() { BenchScreen_Free3d(); }
    } free3d;
    const GraphicsAssetSlotTable savedAssets = GraphicsAssetSlots;
    GraphicsAssets_InstallDefaultSlots();
    GraphicsAssetSlots.LockSurface = GraphicsSurface_LockDefault;
    GraphicsAssetSlots.UnlockSurface = GraphicsSurface_UnlockDefault;
    {
        HudSession session;
        uint8_t* root = InGamePageRoot;
        if (!session.ok || root == nullptr) {
            run.Fail("the session did not start");
        } else if (!MakePage(root)) {
            run.Fail("the page's graphics or minimap did not load");
        } else if (!SelectOwn(root)) {
            run.Fail("fewer than 12 own units");
        } else {
            WorldContext* world = reinterpret_cast<WorldContext*>(root + kInGameGameView);
            auto* v = reinterpret_cast<SceneViewNode*>(world);
            v->node.kindFlags |= kViewTerrainPass | kViewSelectionOverlay;
            BenchPack_AimView(world, v);
            const int64_t mode = state.range(0);
            ShowSidePanel(root, mode != 0);
            DiplomacyPanel_Refresh(world);
            auto frame = [&] {
                Minimap_BuildHeightImage(root);
                Minimap_Compose(root);
                if (mode == 2) return;
                HudResources_Update();
                Hud_Refresh();
                UiNode_CallDraw(kHeight, kWidth, 0, 0, At(root, 0));
                Display_Present(&ScreenSurface);
            };
            frame();
            std::vector<double> ms = BenchTimes_PerIteration(state, frame);
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
            state.counters["packets"] = v->packetsDrawn;
            state.counters["view_width"] = v->node.right - v->node.left;
            if (mode == 1 && UiPageStack_CurrentPage(At(root, kInGameInfoStack)) != 2) {
                run.Fail("the selection info does not show page 2");
            }
        }
        MinimapImage_Free();
    }
    InGamePanels_Release();
    GraphicsAssetSlots = savedAssets;
}
BENCHMARK(BM_InGameHudFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
