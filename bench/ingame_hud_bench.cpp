// The in-game frame with its HUD at 1920 x 1080 in software: a session on
// the packed level (a 139 x 139 field, 1,024 box-meshed units), its root
// made from the in-game page template with the panel graphics of the
// largest screen variant, twelve own units selected (the selection info's
// page 2). Each frame rebuilds and recomposes the minimap, copies the
// resources, refreshes the selection info and draws the page (the game view
// and the side panel with the minimap, gauges and diplomacy rows), then
// presents. Arg 0: the side panel hidden (the view takes the whole width),
// arg 1: the full HUD, arg 2: the minimap's rebuild and compose alone, arg
// 3: the three build lists' refreshes alone. The three build lists are full
// (48 designs to make, 42 buildings, 24 ready buildings): the run adds copies
// of a unit design to the design table, gives two own units that stay
// unselected a factory's and a producer's model (copies of their
// definitions with classes 13 and 11, their root objects put into the
// view's object list, which the packed level leaves empty) and fills the
// ready list; all of it is put back before the session ends. Median and 99th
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
#include "bench/ingame_page_rig.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "frontend/scene_view.h"
#include "ingame/build_lists.h"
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
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kSelected = 12;

UiNode* At(uint8_t* root, uint32_t offset) { return InGameBench_Node(root, offset); }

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

// Fills the three build lists for the view's faction and puts everything
// back when it goes.
class FullLists {
public:
    explicit FullLists(WorldContext* world) : world_(world) {
        const uint32_t faction = world->viewFaction;
        ok = faction < 8 && make(faction, world);
    }
    ~FullLists() {
        for (auto k = linked_.rbegin(); k != linked_.rend(); ++k) {
            world_->objects = k->first->next;
            k->first->next = k->second;
        }
        for (auto [runtime, definition] : runtimes_) runtime->definition = definition;
        for (void* block : blocks_) ArenaHooks.Free(block);
        for (uint32_t slot : slots_) ArmyAssetTable[slot] = nullptr;
        if (faction_ < 8) {
            Factions.records[faction_].readyCount = readyCount_;
            std::memcpy(Factions.records[faction_].readyList, readyList_, sizeof readyList_);
            Factions.records[faction_].technologies[0] = technologies_;
        }
        // The lists' items and the hovered design are links into the arena.
        std::memset(ConstructionMenuItems, 0, sizeof ConstructionMenuItems);
        std::memset(ProductionMenuItems, 0, sizeof ProductionMenuItems);
        std::memset(ReadyListItems, 0, sizeof ReadyListItems);
        HoveredDesign = 0;
    }
    bool ok = false;

private:
    void* block(uint32_t bytes) {
        void* b = nullptr;
        if (ArenaHooks.Alloc(bytes, &b) != 0) return nullptr;
        blocks_.push_back(b);
        return b;
    }
    // A copy of `design` registered under a new id with the flags given.
    bool addDesign(const ArmyAssetRecord* design, uint32_t id, uint32_t flags, uint32_t picture) {
        uint32_t slot = 0;
        while (slot < kArmyAssetSlots && ArmyAssetTable[slot] != nullptr) ++slot;
        auto* copy = static_cast<uint8_t*>(block(128));
        if (slot == kArmyAssetSlots || copy == nullptr) return false;
        std::memcpy(copy, design, 48);
        std::memset(copy + 48, 0, 80);  // no successors
        AssetBytes_Put32(copy, 0, 128);
        AssetBytes_Put32(copy, 8, id);
        AssetBytes_Put32(copy, 20, flags);
        AssetBytes_Put32(copy, 28, picture);
        ArmyAssetTable[slot] = reinterpret_cast<ArmyAssetRecord*>(copy);
        slots_.push_back(slot);
        return true;
    }
    // The army's runtime runs a copy of its definition with the class and class flags.
    bool giveClass(Army* army, uint32_t cls, uint32_t classFlags) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
        const auto* definition = Ptr32_ToPointer<const uint8_t>(runtime != nullptr ? runtime->definition : 0);
        if (definition == nullptr) return false;
        const uint32_t size = AssetBytes_Get32(definition, 0);
        auto* copy = static_cast<uint8_t*>(block(size));
        if (size < 640 || copy == nullptr) return false;
        std::memcpy(copy, definition, size);
        AssetBytes_Put32(copy, 76, cls);
        AssetBytes_Put32(copy, 196, classFlags);
        runtimes_.push_back({runtime, runtime->definition});
        runtime->definition = Ptr32_FromPointer(copy);
        // The lists count the models in the view's object list, which the
        // packed level leaves empty: the army's root object goes in.
        WorldObject* object = Ptr32_ToPointer<WorldObject>(runtime->root);
        if (object == nullptr || object->kind != kObjectModelNode) return false;
        linked_.push_back({object, object->next});
        object->next = world_->objects;
        world_->objects = Ptr32_FromPointer(object);
        return true;
    }
    bool make(uint32_t faction, WorldContext* world) {
        faction_ = faction;
        FactionRecord& record = Factions.records[faction];
        readyCount_ = record.readyCount;
        std::memcpy(readyList_, record.readyList, sizeof readyList_);
        technologies_ = record.technologies[0];
        record.technologies[0] |= 1;  // the plain models
        // The first own army's design, the picture of the ground units' menu.
        const ArmyAssetRecord* model = nullptr;
        std::vector<Army*> own;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& army = ArmyPool[slot];
            if (army.node == 0 || army.faction != faction) continue;
            own.push_back(&army);
            if (model == nullptr) model = ArmyAsset_Find(army.asset);
        }
        if (model == nullptr || own.size() < kSelected + 2) return false;
        const uint32_t picture = Ptr32_FromPointer(InGamePanels.tech);
        if (picture == 0) return false;
        for (uint32_t k = 0; k < kConstructionMenuCapacity; ++k) {
            if (!addDesign(model, 5000 + k, 0x1 | 0x2, picture)) return false;
        }
        for (uint32_t k = 0; k < kProductionMenuCapacity; ++k) {
            if (!addDesign(model, 6000 + k, 0x1 | 0x10, picture)) return false;
        }
        // The last own armies, which SelectOwn leaves: a factory making kind 0x2, a producer.
        if (!giveClass(own[own.size() - 1], 13, 0x2) || !giveClass(own[own.size() - 2], 11, 0)) return false;
        record.readyCount = kReadyListCapacity;
        for (uint32_t k = 0; k < kReadyListCapacity; ++k) {
            record.readyList[k] = Ptr32_FromPointer(ArmyAssetTable[slots_[kConstructionMenuCapacity + k]]);
        }
        ConstructionMenu_Refresh(world);
        ProductionMenu_Refresh(world);
        ReadyListPanel_Refresh(world);
        return ConstructionMenuCount == kConstructionMenuCapacity && ProductionMenuCount == kProductionMenuCapacity &&
               ReadyListCount == kReadyListCapacity;
    }

    std::vector<void*> blocks_;
    std::vector<uint32_t> slots_;
    std::vector<std::pair<ModelRuntime*, uint32_t>> runtimes_;
    std::vector<std::pair<WorldObject*, uint32_t>> linked_;  // and the next link each had
    WorldContext* world_;
    uint32_t faction_ = 8, readyCount_ = 0, technologies_ = 0;
    uint32_t readyList_[64] = {};
};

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
        InGameBenchSession session;
        uint8_t* root = InGameBench_OpenPage(session, run, kWidth, kHeight);
        if (root == nullptr) {
            // the run failed with the reason
        } else if (!SelectOwn(root)) {
            run.Fail("fewer than 12 own units");
        } else if (FullLists lists(reinterpret_cast<WorldContext*>(root + kInGameGameView)); !lists.ok) {
            run.Fail("the build lists are not full (" + std::to_string(ConstructionMenuCount) + ", " +
                     std::to_string(ProductionMenuCount) + ", " + std::to_string(ReadyListCount) + ")");
        } else {
            WorldContext* world = InGameBench_AimGameView(root);
            auto* v = reinterpret_cast<SceneViewNode*>(world);
            const int64_t mode = state.range(0);
            ShowSidePanel(root, mode != 0);
            DiplomacyPanel_Refresh(world);
            auto frame = [&] {
                if (mode == 3) {
                    ConstructionMenu_Refresh(world);
                    ProductionMenu_Refresh(world);
                    ReadyListPanel_Refresh(world);
                    return;
                }
                Minimap_BuildHeightImage(root);
                Minimap_Compose(root);
                if (mode == 2) return;
                HudResources_Update();
                Hud_Refresh();
                UiNode_CallDraw(kHeight, kWidth, 0, 0, At(root, 0));
                Display_Present(&ScreenSurface);
            };
            // The images one frame draws (the build buttons' pictures among them), counted once.
            static uint32_t images;
            static decltype(Draw2dSlots.DrawImage) drawImage;
            images = 0;
            drawImage = Draw2dSlots.DrawImage;
            Draw2dSlots.DrawImage = [](int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x,
                                       uint32_t image, void* asset, RasterSurface* surface) -> uint8_t {
                ++images;
                return drawImage(cb, cr, ct, cl, y, x, image, asset, surface);
            };
            frame();
            Draw2dSlots.DrawImage = drawImage;
            state.counters["images"] = images;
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
BENCHMARK(BM_InGameHudFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
