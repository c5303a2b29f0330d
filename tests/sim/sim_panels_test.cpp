// The build lists and the upgrade page in a running headless session with
// the real in-game page: pointer events go through the toolkit's routing
// into the buttons, their releases queue the actions, the action pages run
// the handlers and, in a network game, the records arrive in the in-game
// command queue; a hover chooses the HUD's design and the page tick shows
// the build cursor. End to end in a local game: a unit ordered with a click
// on the construction list is made by the factory and sent out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/image_assets.h"
#include "data/model_asset.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_buttons.h"
#include "ingame/ingame_page.h"
#include "ingame/upgrade_page.h"
#include "net/commands.h"
#include "platform/input.h"
#include "render/terrain_resources.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_scenario.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1;
constexpr uint32_t kEnqueue = 0xFE0, kCancel = 0x1030, kTake = 0x12D0, kReturn = 0x14F0, kSell = 0x1570,
                   kStartUpgrade = 0x1700;
constexpr uint32_t kCtrl = 0x04;
constexpr uint32_t kUpgradeLine[2] = {100, 101};  // the research building's upgrades, entries 3 and 4

// Pointer events handed to the toolkit's dispatcher.
std::deque<PointerEvent> pointerEvents;
bool NextPointerEvent(PointerEvent* event) {
    if (pointerEvents.empty()) return false;
    *event = pointerEvents.front();
    pointerEvents.pop_front();
    return true;
}
std::vector<uint32_t> cursorShapes;

UiNode* NodeAt(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }

// A click: the pointer moves there, presses and releases one button with
// the modifier keys held; then the frame dispatches the queued actions.
enum class Button { kLeft, kRight };
void ClickAt(int32_t y, int32_t x, Button button, uint32_t modifiers) {
    KeyModifierState = modifiers;
    pointerEvents.push_back({0, 0, x, y, 0});
    pointerEvents.push_back({button == Button::kLeft ? 1u : 3u, 0, x, y, 0});
    pointerEvents.push_back({button == Button::kLeft ? 4u : 8u, 0, x, y, 0});
    UiInput_DispatchPointer();
    UiActionQueue_DispatchPending();
    KeyModifierState = 0;
}
void Click(UiNode* node, Button button = Button::kLeft, uint32_t modifiers = 0) {
    ClickAt((node->top + node->bottom) / 2, (node->left + node->right) / 2, button, modifiers);
}

std::vector<std::vector<uint32_t>> TakeQueue() {
    std::vector<std::vector<uint32_t>> records;
    Sim_SendInGameQueue([&](const CommandRecord& r) { records.push_back({r.word0 >> 8, r.a, r.b, r.c}); });
    return records;
}

// A picture for a design in an arena block (the level's end frees it with
// the design's other previews).
void GivePicture(uint32_t id, uint32_t colour) {
    ArmyAssetRecord* design = ArmyAsset_Find(id);
    ASSERT_NE(design, nullptr);
    const Bytes file = GfxFile_Build({}, {GfxImage_Argb(40, 30, std::vector<uint32_t>(40 * 30, colour))});
    if (void* old = Ptr32_ToPointer<void>(AssetBytes_Get32(design, 28)); old != nullptr) ArenaHooks.Free(old);
    void* block = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
    std::memcpy(block, file.data(), file.size());
    AssetBytes_Put32(design, 28, Ptr32_FromPointer(block));
}

// Only what a test clicks can take the pointer: the side panel's other
// parts and the window stack are set aside (the panel graphics give the
// side panel its layout, and the window stack showing no window passes the
// pointer on only once the root's hit test does).
void ExposeOnly(std::vector<uint32_t> shown) {
    for (UiNode* child = UiNode_At(NodeAt(kInGameSidePanel)->firstChild); child != nullptr;
         child = UiNode_At(child->nextSibling)) {
        const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(child) - InGamePageRoot);
        const bool keep = std::find(shown.begin(), shown.end(), offset) != shown.end();
        child->state = keep ? child->state & ~kUiDisabled : child->state | kUiDisabled;
    }
    // A window over the game view takes the points it covers.
    UiNode* windows = NodeAt(kInGameWindowStack);
    const bool window = std::find(shown.begin(), shown.end(), kInGameWindowStack) != shown.end();
    windows->state = window ? windows->state & ~kUiDisabled : windows->state | kUiDisabled;
    UiNode* view = NodeAt(kInGameGameViewStack);
    view->state = window ? view->state | kUiDisabled : view->state & ~kUiDisabled;
}

// The panel pictures' sizes as the panel graphics give them: a 40 x 30 cell,
// borders 5 + 7 wide and 4 + 6 high.
bool PanelPictureSize(uint32_t picture, uint32_t* width, uint32_t* height) {
    const uint32_t sizes[][3] = {{34, 40, 30}, {27, 5, 1}, {28, 7, 1}, {26, 1, 4}, {31, 1, 6}};
    for (const auto& s : sizes) {
        if (s[0] != picture) continue;
        *width = s[1];
        *height = s[2];
        return true;
    }
    return false;
}

// The real in-game page: copied from the template, opened and ticked.
void InstallPage() {
    SimPage_InstallHooks();
    SessionHooks.InGamePage_Tick = reinterpret_cast<GameViewHookFn>(&InGamePage_Tick);
}

class SimPanelsTest : public SimSessionTest {
protected:
    SimPanelsTest() : SimSessionTest("simpanels") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), {{kSimFactoryDesign, kLocal, 20, 10},
                                                               {kSimProducerDesign, kLocal, 20, 24},
                                                               {kSimResearchDesign, kLocal, 26, 18}}));
        savedScreen_ = ScreenSurface;
        savedWidth_ = ScreenWidth;
        savedPointer_ = PointerHook_NextEvent;
        savedCursor_ = CursorHook_SelectShape;
        savedPage_ = UiAction_InstalledPage(0x10);
        savedHover_ = UiNeighbourSlots.HoverInfoDefinition;
        UiNeighbourSlots.HoverInfoDefinition = &HoveredDesign;
        void* pixels = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(800 * 600 * 4, &pixels), 0u);
        ScreenSurface = {800, 600, 4, Ptr32_FromPointer(pixels)};
        ScreenWidth = 800;
        PointerHook_NextEvent = NextPointerEvent;
        CursorHook_SelectShape = [](uint32_t shape) {
            cursorShapes.push_back(shape);
            return true;
        };
        UiAction_InstallHandlerPage(0x10, InGameActionPage(0x10));
        savedPictures_ = BuildMenu_PictureSize;
        BuildMenu_PictureSize = PanelPictureSize;
        // The ready buttons are hit on their pictures' pixels.
        savedAssetSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        pointerEvents.clear();
        cursorShapes.clear();
    }
    void TearDown() override {
        NetModeFlags = 0;
        NetCommandQueue_ResetInGame();
        KeyModifierState = 0;
        UiAction_InstallHandlerPage(0x10, savedPage_);
        UiNeighbourSlots.HoverInfoDefinition = savedHover_;
        BuildMenu_PictureSize = savedPictures_;
        GraphicsAssetSlots = savedAssetSlots_;
        PointerHook_NextEvent = savedPointer_;
        CursorHook_SelectShape = savedCursor_;
        ScreenSurface = savedScreen_;
        ScreenWidth = savedWidth_;
        SimSessionTest::TearDown();
    }

    // Runs `body` once the session has started, with the page open and laid
    // out on the screen and the three lists refreshed; then `ticks` steps.
    static SimResult InSession(const std::function<void()>& body, uint32_t ticks = 1,
                               const std::function<void(uint32_t)>& after = nullptr) {
        SimOptions options;
        options.ticks = ticks;
        options.every = ticks;
        options.installHooks = InstallPage;
        options.beforeTick = [&](uint32_t tick) {
            if (tick != 1) return;
            UiFrame_AllocateBuffers();
            // The fixture's models need technology 0.
            Factions.records[kLocal].technologies[0] |= 1;
            GivePicture(kSimUnitDesign, 0xFF3060A0);
            GivePicture(kSimReadyDesign, 0xFF60A030);
            // The game's panels: the side panel with the construction and ready lists.
            UiPageStack_ShowPage(2, NodeAt(kInGameTopStack));
            UiPageStack_ShowPage(0, NodeAt(kInGamePanelStack));
            UiPageStack_ShowPage(0, NodeAt(17712));
            UiPageStack_ShowPage(0, NodeAt(17988));
            WorldContext* world = Session_World();
            ConstructionMenu_Refresh(world);
            ProductionMenu_Refresh(world);
            ReadyListPanel_Refresh(world);
            body();
            UiFrame_FreeBuffers();
        };
        options.afterTick = after;
        return Sim_Run(options);
    }

    RasterSurface savedScreen_{};
    uint32_t savedWidth_ = 0;
    decltype(PointerHook_NextEvent) savedPointer_ = nullptr;
    decltype(CursorHook_SelectShape) savedCursor_ = nullptr;
    const uint32_t* savedPage_ = nullptr;
    uint64_t* savedHover_ = nullptr;
    bool (*savedPictures_)(uint32_t, uint32_t*, uint32_t*) = nullptr;
    GraphicsAssetSlotTable savedAssetSlots_{};
};

UiNode* ConstructionButton(uint32_t i) { return NodeAt(ConstructionMenuLayouts[ConstructionMenuColumns][i]); }
UiNode* ProductionButton(uint32_t i) { return NodeAt(ProductionMenuLayouts[ProductionMenuColumns][i]); }
UiNode* ReadyButton(uint32_t i) { return NodeAt(ReadyListLayouts[ReadyListColumns][i]); }

TEST_F(SimPanelsTest, ClicksOnTheListsQueueTheirRecordsInANetworkGame) {
    const SimResult result = InSession([] {
        NetModeFlags = 2;
        NetLocalPlayerId = 0;
        ASSERT_EQ(ConstructionMenuCount, 1u) << "the factory makes the unit";
        ASSERT_EQ(AssetBytes_Get32(Ptr32_ToPointer<void>(ConstructionMenuItems[0]), 8), kSimUnitDesign);
        ExposeOnly({17712});
        UiNode* build = ConstructionButton(0);
        ASSERT_EQ(build->state & kUiDisabled, 0u);
        ASSERT_GT(build->right, build->left);
        Click(build);
        Click(build, Button::kLeft, kCtrl);
        Click(build, Button::kRight);
        Click(build, Button::kRight, kCtrl);
        EXPECT_EQ(TakeQueue(), (std::vector<std::vector<uint32_t>>{{kEnqueue, 1, kSimUnitDesign, kLocal},
                                                                   {kCancel, 1, kSimUnitDesign, kLocal},
                                                                   {kEnqueue, 1, kSimUnitDesign, kLocal},
                                                                   {kCancel, 1, kSimUnitDesign, kLocal}}));
        // A press that leaves the button before its release sends nothing.
        KeyModifierState = 0;
        pointerEvents.push_back({1, 0, (build->left + build->right) / 2, (build->top + build->bottom) / 2, 0});
        pointerEvents.push_back({0, 0, 5, 5, 0});
        pointerEvents.push_back({4, 0, 5, 5, 0});
        UiInput_DispatchPointer();
        UiActionQueue_DispatchPending();
        EXPECT_TRUE(TakeQueue().empty());

        // The production list: the class-11 producer makes the ready design
        // (offered once it is available).
        EXPECT_EQ(ProductionMenuCount, 0u);
        ArmyAssetRecord* ready = ArmyAsset_Find(kSimReadyDesign);
        AssetBytes_Put32(ready, 20, AssetBytes_Get32(ready, 20) | 1);
        ProductionMenu_Refresh(Session_World());
        ASSERT_EQ(ProductionMenuCount, 1u);
        UiPageStack_ShowPage(1, NodeAt(17712));
        ExposeOnly({17712});
        Click(ProductionButton(0));
        EXPECT_EQ(TakeQueue(), (std::vector<std::vector<uint32_t>>{{kEnqueue, 1, kSimReadyDesign, kLocal}}));

        // The ready list: a pending placement goes back first; Ctrl sells.
        FactionRecord& record = Factions.records[kLocal];
        record.readyList[0] = record.readyList[1] = Ptr32_FromPointer(ArmyAsset_Find(kSimReadyDesign));
        record.readyCount = 2;
        ReadyListPanel_Refresh(Session_World());
        ExposeOnly({17988});
        Click(ReadyButton(1));
        Click(ReadyButton(0), Button::kLeft, kCtrl);
        EXPECT_EQ(TakeQueue(), (std::vector<std::vector<uint32_t>>{{kReturn, 0, 0, kLocal},
                                                                   {kTake, 0, kSimReadyDesign, kLocal},
                                                                   {kReturn, 0, 0, kLocal},
                                                                   {kSell, 0, kSimReadyDesign, kLocal}}));
        // While input is blocked nothing is sent.
        GameFlagWord |= 0x100;
        Click(ReadyButton(0));
        GameFlagWord &= ~0x100u;
        ReadyListPanel_Refresh(Session_World());
        EXPECT_TRUE(TakeQueue().empty());
    });
    ASSERT_TRUE(result.started) << result.error;
}

TEST_F(SimPanelsTest, AHoverChoosesTheDesignAndThePageTickShowsTheBuildCursor) {
    const SimResult result = InSession([] {
        ExposeOnly({17712});
        UiNode* build = ConstructionButton(0);
        const int32_t y = (build->top + build->bottom) / 2, x = (build->left + build->right) / 2;
        for (uint32_t modifiers : {0u, kCtrl}) {
            SCOPED_TRACE(modifiers);
            HoveredDesign = 0;
            KeyModifierState = modifiers;
            pointerEvents.push_back({0, 0, x, y, 0});
            UiInput_DispatchPointer();
            EXPECT_EQ(HoveredDesign, ConstructionMenuItems[0]);
            MouseState.x = x;
            MouseState.y = y;
            cursorShapes.clear();
            InGamePage_Tick(NodeAt(0));
            ASSERT_FALSE(cursorShapes.empty());
            EXPECT_EQ(cursorShapes.back(), modifiers == 0 ? 10u : 12u);
        }
        // A move elsewhere forgets the design.
        KeyModifierState = 0;
        pointerEvents.push_back({0, 0, 5, 5, 0});
        UiInput_DispatchPointer();
        EXPECT_EQ(HoveredDesign, 0u);
    });
    ASSERT_TRUE(result.started) << result.error;
}

TEST_F(SimPanelsTest, UpgradeRowsAndStartGiveTheirRecords) {
    const SimResult result = InSession([] {
        NetModeFlags = 2;
        // The research building offers an upgrade line in row 3.
        Army* building = Sim_ArmiesOfDesign(kSimResearchDesign).at(0);
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(building->runtime);
        auto* model = Ptr32_ToPointer<uint8_t>(runtime->definition);
        AssetBytes_Put32(model, kModelUpgradeList + 4 * 3, kUpgradeLine[0]);
        AssetBytes_Put32(model, kModelUpgradeList + 4 * 10, kUpgradeLine[1]);
        PlayerSelectionBlock* block = SelectionBlock_Of(0);
        ASSERT_NE(block, nullptr);
        std::memset(block->selection, 0, sizeof block->selection);
        block->selection[0] = Ptr32_FromPointer(building);
        const uint32_t reference = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(runtime) - ModelRuntimePoolOrigin);
        // The page as the upgrade key opens it, with its parts placed apart.
        UiPageStack_ShowPage(2, NodeAt(kInGameWindowStack));
        ExposeOnly({kInGameWindowStack});
        int32_t top = 0;
        for (UiNode* child = UiNode_At(NodeAt(5152)->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
            child->leftFraction = child->topFraction = child->rightFraction = child->bottomFraction = 0;
            child->leftOffset = 0;
            child->rightOffset = 200;
            child->topOffset = top;
            child->bottomOffset = top + 10;
            top += 10;
        }
        UiNode_CallLayout(NodeAt(5152));
        UpgradePage_Refresh(Session_World());
        UiNode* row = NodeAt(5444 + 104 * 3);
        ASSERT_EQ(row->state & kUiDisabled, 0u) << "the line's first level";
        // Start with no row: b = 0; the page closes.
        UiNode* start = NodeAt(kUpgradeStartButton);
        block->heldResearchBit = 0x80;
        UpgradePage_RefreshRows(InGamePageRoot);
        Click(start);
        EXPECT_EQ(TakeQueue(), (std::vector<std::vector<uint32_t>>{{kStartUpgrade, 0, 0, reference}}));
        EXPECT_EQ(UiPageStack_CurrentPage(NodeAt(kInGameWindowStack)), 0u);
        // A row clicked into its checked state, then start: its technology.
        UiPageStack_ShowPage(2, NodeAt(kInGameWindowStack));
        UpgradePage_Refresh(Session_World());
        Click(row);
        EXPECT_NE(row->kindFlags & kUiButtonOn, 0u);
        EXPECT_EQ(UpgradePageChosen, kUpgradeLine[0]);
        EXPECT_TRUE(TakeQueue().empty()) << "a row sends nothing";
        Click(start);
        EXPECT_EQ(TakeQueue(), (std::vector<std::vector<uint32_t>>{{kStartUpgrade, 0, kUpgradeLine[0], reference}}));
        std::memset(block->selection, 0, sizeof block->selection);
    });
    ASSERT_TRUE(result.started) << result.error;
}

TEST_F(SimPanelsTest, AUnitOrderedWithAClickIsMadeByTheFactoryAndSentOut) {
    constexpr uint32_t kTicks = 400;
    int32_t stockBefore = 0;
    uint32_t madeAt = 0;
    int64_t distanceAtEnd = 0;
    FactionRecord atEnd{};
    const int32_t factoryX = FieldLattice_X(20, 10), factoryY = FieldLattice_Y(20);
    const SimResult result = InSession(
        [&] {
            FactionRecord& record = Factions.records[kLocal];
            record.capacityA = 1000000;
            record.stockA = 10000;
            stockBefore = record.stockA;
            ExposeOnly({17712});
            Click(ConstructionButton(0));
            EXPECT_EQ(record.queueCount, 1u) << "a local game runs the order at once";
        },
        kTicks,
        [&](uint32_t tick) {
            const std::vector<Army*> units = Sim_ArmiesOfDesign(kSimUnitDesign);
            if (!units.empty() && madeAt == 0) madeAt = tick;
            if (tick != kTicks) return;
            atEnd = Factions.records[kLocal];
            if (units.size() != 1) return;
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(units[0]->node);
            distanceAtEnd = std::abs(int64_t{node->matrix.m[9]} - factoryX) + std::abs(int64_t{node->matrix.m[10]} - factoryY);
        });
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_GE(madeAt, kSimUnitTime);
    EXPECT_EQ(atEnd.unitsBuilt, 1u);
    EXPECT_EQ(atEnd.queueCount, 0u);
    EXPECT_EQ(stockBefore - atEnd.stockA, kSimUnitCost);
    // Out through the door: well past the spot where it was made.
    EXPECT_GT(distanceAtEnd, -kSimFactoryExitY - 500);
}

}  // namespace

namespace {

// The sample game directory's level: faction 1's factory offers the unit
// on the construction list and makes it from a click, paid from the level's funds.
class SimSampleLevelTest : public SimPanelsTest {};

TEST_F(SimSampleLevelTest, TheFactoryOffersTheUnitAndMakesIt) {
    ASSERT_TRUE(SimDirectory_WriteFiles(root_.path(), LevelFixture_SampleFiles()));
    ASSERT_TRUE(SimDirectory_WriteArmyGraphics(root_.path()));
    SimOptions options;
    options.levelPath = u"level\\sample.lev";
    options.fieldPath = u"level\\sample.fld";
    options.playMask = 0b110;
    options.ticks = 300;
    options.every = 300;
    options.installHooks = InstallPage;
    int32_t funds = 0;
    uint32_t offered = 0, units = 0, built = 0;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 1) return;
        UiFrame_AllocateBuffers();
        Factions.records[kLocal].technologies[0] |= 1;
        GivePicture(1, 0xFF3060A0);
        funds = Factions.records[kLocal].stockA;
        ConstructionMenu_Refresh(Session_World());
        offered = ConstructionMenuCount;
        ASSERT_EQ(offered, 1u);
        ConstructionMenu_ButtonClick(ConstructionButton(0));
        UiFrame_FreeBuffers();
        for (Army* unit : Sim_ArmiesOfDesign(1)) units += unit->faction == kLocal ? 1 : 0;
    };
    options.afterTick = [&](uint32_t tick) {
        if (tick == 300) built = Factions.records[kLocal].unitsBuilt;
    };
    // The sample's shot names soil sets of the level's terrain.
    const AssetServiceSlotTable savedAssets = AssetServiceSlots;
    AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets;
    const SimResult result = Sim_Run(options);
    AssetServiceSlots = savedAssets;
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(funds, 16 * 5000);
    EXPECT_EQ(offered, 1u);
    EXPECT_EQ(built, 1u);
    EXPECT_EQ(units, 5u) << "faction 1's own five units of design 1";
}

}  // namespace
