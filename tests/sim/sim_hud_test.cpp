// The HUD in a running headless session with the real page: the panel
// graphics loaded into the page copy, the minimap built at level start and
// freed at the end, the resources each tick; a press on a diplomacy row and
// on the minimap through the toolkit's pointer routing and action queue (a
// network game: the row's command arrives in the in-game queue as its
// record; the minimap moves the camera); the selection info pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/startup.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "net/commands.h"
#include "platform/display.h"
#include "render/camera.h"
#include "render/draw2d.h"
#include "render/primitives.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "tests/fixtures/panel_files.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"

namespace {

constexpr uint32_t kScreenWidth = 800, kScreenHeight = 600;

class SimHudTest : public SimSessionTest {
protected:
    SimHudTest() : SimSessionTest("simhud") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 6));
        ASSERT_TRUE(SimDirectory_WritePanelGraphics(root_.path()));
        savedAssetSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        savedScreen_ = ScreenSurface;
        void* pixels = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(kScreenWidth * kScreenHeight * 4, &pixels), 0u);
        ScreenSurface = {kScreenWidth, kScreenHeight, 4, Ptr32_FromPointer(pixels)};
        UiAction_InstallHandlerPage(0x10, InGameActionPage(0x10));
        UiFrame_AllocateBuffers();  // the action queue and the dirty list
    }
    void TearDown() override {
        NetModeFlags = 0;
        NetCommandQueue_ResetInGame();
        InGamePanels_Release();
        UiFrame_FreeBuffers();
        ScreenSurface = savedScreen_;
        GraphicsAssetSlots = savedAssetSlots_;
        FactionServiceSlots.DiplomacyPanel_Refresh = nullptr;
        SimSessionTest::TearDown();
    }
    // Runs `body` before the session's first step, with the page and the HUD's hooks.
    static void InSession(const std::function<void()>& body) {
        Sim_RunFirstStep(
            [] {
                SessionHooks.InGamePageTemplate = []() -> const uint8_t* { return InGamePageTemplate(); };
                SessionHooks.InGamePanels_LoadGraphics = InGamePanels_LoadGraphics;
                SessionHooks.UiPage_Open = [](void* handlers, void* root) {
                    UiPage_Open(static_cast<const UiPageHandlers*>(handlers), static_cast<UiNode*>(root));
                    return UiPage_IsOpen(static_cast<UiNode*>(root));
                };
                SessionHooks.UiPage_Close = [](void* root) {
                    if (UiPage_IsOpen(static_cast<UiNode*>(root))) UiPage_Close(static_cast<UiNode*>(root));
                };
                SessionHooks.UiPageStack_ShowPage = [](uint32_t index, void* stack) {
                    UiPageStack_ShowPage(index, static_cast<UiNode*>(stack));
                };
                SessionHooks.UiNode_LayoutChildren = [](void* node) {
                    UiNode_LayoutChildren(static_cast<UiNode*>(node));
                };
                SessionHooks.MinimapImage_Create = MinimapImage_Create;
                SessionHooks.MinimapImage_Free = MinimapImage_Free;
                SessionHooks.HudResources_Update = HudResources_Update;
                FactionServiceSlots.DiplomacyPanel_Refresh = DiplomacyPanel_Refresh;
            },
            body);
    }

    GraphicsAssetSlotTable savedAssetSlots_{};
    RasterSurface savedScreen_{};
};

std::vector<CommandRecord> TakeQueue() {
    std::vector<CommandRecord> records;
    Sim_SendInGameQueue([&](const CommandRecord& record) { records.push_back(record); });
    return records;
}

UiNode* Node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }

// A left click at the point, routed as the UI frame routes pointer events,
// and the queued actions run.
void Click(int32_t x, int32_t y) {
    UiInput_RoutePointerEvent(1, 1, 0, y, x);
    UiInput_RoutePointerEvent(4, 0, 0, y, x);
    UiActionQueue_DispatchPending();
}

TEST_F(SimHudTest, ThePageCarriesThePanelsAndTheMinimapForTheLevel) {
    void* image = nullptr;
    InSession([&] {
        ASSERT_NE(InGamePageRoot, nullptr);
        EXPECT_NE(InGamePanels.panel, nullptr);
        EXPECT_EQ(Node(kInGameSidePanel)->right - Node(kInGameSidePanel)->left, PanelFixture_ImageSize(1, 0).w);
        // The minimap image of the 59 x 59 field in the minimap node's word.
        image = MinimapImage;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(reinterpret_cast<UiMapView*>(Node(kInGameMinimap))->asset, Ptr32_FromPointer(image));
        EXPECT_EQ(GfxAsset_Row(image, 0).frameWidth, 59);
        // The energy sub-step copies the local faction's resources.
        Factions.records[1].stockA = 0x7FFF0;
        for (int i = 0; i < 8; ++i) Sim_Step();
        const int32_t stock = Factions.records[1].stockA >> 4;
        EXPECT_NE(stock, 0);
        EXPECT_EQ(reinterpret_cast<UiGauge*>(Node(kInGameGauges[0]))->value, stock);
        const std::string text = std::to_string(stock);
        EXPECT_EQ(std::u16string(HudResourceTexts[0]), std::u16string(text.begin(), text.end()));
    });
    EXPECT_EQ(MinimapImage, nullptr) << "freed with the session";
}

TEST_F(SimHudTest, ASecondGameStartsWithEmptyResourceLabelsAsTheFirstDoes) {
    // The first game's steps write its stock into the first label (the
    // energy sub-step, one step in eight).
    InSession([] {
        Factions.records[1].stockA = 120 << 4;
        for (int i = 0; i < 8; ++i) Sim_Step();
        EXPECT_EQ(std::u16string(HudResourceTexts[0]), u"120");
        // The statistics fill the info line's texts every twentieth page tick.
        for (uint32_t call = 0; call < kHudRefreshCalls; ++call) HudStatistics_Update(InGamePageRoot);
        EXPECT_NE(InfoLinePlaceholderTexts[13][0], 0);
    });
    // The second game, before its first step: the labels, the gauges and
    // the info line (whose text id the new game keeps) hold nothing of the
    // first game; its own energy sub-step fills the labels.
    InSession([] {
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(std::u16string(HudResourceTexts[k]), u"") << "label " << k;
            EXPECT_EQ(reinterpret_cast<UiGauge*>(Node(kInGameGauges[k]))->value, 0) << "gauge " << k;
        }
        for (uint32_t p = 0; p < 14; ++p) {
            EXPECT_EQ(std::u16string(InfoLinePlaceholderTexts[p]), u"") << "info line value " << p;
        }
        Factions.records[1].stockA = 80 << 4;
        for (int i = 0; i < 8; ++i) Sim_Step();
        EXPECT_EQ(std::u16string(HudResourceTexts[0]), u"80");
    });
}

TEST_F(SimHudTest, ADiplomacyRowClickQueuesItsRecord) {
    InSession([] {
        NetModeFlags = 2;
        NetLocalPlayerId = 0;
        // Factions 0, 1 and 2 play; the local faction 1 sees rows for 0 and 2.
        Factions.records[1].relations = (Factions.records[1].relations & ~0xF00u) | (8u << 8);  // allied with 2
        DiplomacyPanel_Refresh(nullptr);
        UiNode* rows[2] = {Node(kInGameDiplomacyRowFirst), Node(kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes)};
        ASSERT_EQ(reinterpret_cast<DiplomacyRow*>(rows[0])->faction, 0u);
        ASSERT_EQ(reinterpret_cast<DiplomacyRow*>(rows[1])->faction, 2u);
        // The last active row sits on the base, 100 pixels above the bottom.
        EXPECT_EQ(rows[1]->bottom, static_cast<int32_t>(kScreenHeight) - 100);
        EXPECT_EQ(rows[0]->bottom, rows[1]->top);
        const uint32_t advance =
            static_cast<uint32_t>(NetCommandTable_CodeForHandler(kNetInGameTableBase, DiplomacyCommand_AdvanceRelation));
        const uint32_t breaks =
            static_cast<uint32_t>(NetCommandTable_CodeForHandler(kNetInGameTableBase, DiplomacyCommand_BreakRelation));
        TakeQueue();
        for (uint32_t k = 0; k < 2; ++k) {
            Click((rows[k]->left + rows[k]->right) / 2, (rows[k]->top + rows[k]->bottom) / 2);
            const std::vector<CommandRecord> queued = TakeQueue();
            ASSERT_EQ(queued.size(), 1u) << k;
            EXPECT_EQ(queued[0].word0, (k == 0 ? advance : breaks) << 8 | NetLocalPlayerId);
            EXPECT_EQ(queued[0].b, k == 0 ? 0u : 2u);
            EXPECT_EQ(queued[0].c, 1u);
        }
        // A click between the rows and the lists reaches no row.
        Click(rows[0]->left + 2, rows[0]->top - 3);
        EXPECT_TRUE(TakeQueue().empty());
        NetModeFlags = 0;
    });
}

TEST_F(SimHudTest, AMinimapClickMovesTheCameraThere) {
    InSession([] {
        UiMapView* map = reinterpret_cast<UiMapView*>(Node(kInGameMinimap));
        const CameraRecord* camera = Camera_Of(Node(kInGameGameView));
        const int32_t eyeToTargetX = camera->eyeX - camera->targetX;
        // A click on the node's centre presses the map point at its centre.
        map->mapX = 20 << 12;
        map->mapY = 30 << 12;
        Click((map->node.left + map->node.right) / 2, (map->node.top + map->node.bottom) / 2);
        EXPECT_EQ(map->pressX, 20 << 12);
        EXPECT_EQ(map->pressY, 30 << 12);
        int32_t x = 0, y = 0;
        InGamePage_CellToWorld(20 << 12, 30 << 12, &x, &y);
        EXPECT_EQ(camera->targetX, x);
        EXPECT_EQ(camera->targetY, y);
        EXPECT_EQ(camera->eyeX - camera->targetX, eyeToTargetX);
    });
}

uint32_t InfoPage() {
    UiNode* stack = Node(kInGameInfoStack);
    return UiPageStack_CurrentPage(stack);
}

TEST_F(SimHudTest, SelectionInfoPages) {
    InSession([] {
        PlayerSelectionBlock* block = SelectionBlock_Of(LocalPlayerNumber);
        ASSERT_NE(block, nullptr);
        std::vector<Army*> own, other;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            if (ArmyPool[slot].node == 0) continue;
            (ArmyPool[slot].faction == 1 ? own : other).push_back(&ArmyPool[slot]);
        }
        ASSERT_GE(own.size(), 3u);
        ASSERT_GE(other.size(), 1u);
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 0u) << "nothing selected";
        // One own army: page 1 with its health and energy use.
        block->selection[0] = Ptr32_FromPointer(own[0]);
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 1u);
        const std::string health = std::to_string(ModelRuntime_TreeHealth(own[0]));
        EXPECT_EQ(std::u16string(SelectionInfoValues[0]), std::u16string(health.begin(), health.end()));
        // Another faction's army alone: page 0.
        block->selection[0] = Ptr32_FromPointer(other[0]);
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 0u);
        // Own armies (and one of another faction): page 2, one icon per
        // kind (design) in the order of each kind's first army, with the
        // kind's army and its number of selected armies; shown for the kind
        // whose design has a small picture.
        ArmyAssetRecord* design = ArmyAsset_Find(own[1]->asset);
        ASSERT_NE(design, nullptr);
        const uint32_t savedPicture = AssetBytes_Get32(design, 24);
        AssetBytes_Put32(design, 24, Ptr32_FromPointer(InGamePanels.panel));
        auto kindsOf = [](const std::vector<Army*>& armies) {
            std::vector<std::pair<Army*, uint32_t>> kinds;
            for (Army* army : armies) {
                auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first->asset == army->asset; });
                if (it == kinds.end()) {
                    kinds.push_back({army, 1});
                } else {
                    ++it->second;
                }
            }
            return kinds;
        };
        auto expectIcons = [&](const std::vector<std::pair<Army*, uint32_t>>& kinds, uint32_t shownIcons) {
            for (uint32_t k = 0; k < kInGameInfoIcons; ++k) {
                const uint8_t* icon = InGamePageRoot + kInGameInfoIconFirst + kInGameInfoIconBytes * k;
                uint32_t army = 0, count = 0;
                std::memcpy(&army, icon + kInGameInfoIconArmy, 4);
                std::memcpy(&count, icon + kInGameInfoIconCount, 4);
                const bool listed = k < std::min<uint32_t>(static_cast<uint32_t>(kinds.size()), shownIcons);
                EXPECT_EQ(army, listed ? Ptr32_FromPointer(kinds[k].first) : 0u) << k;
                EXPECT_EQ(count, listed ? kinds[k].second : 0u) << k;
                const bool shown = (reinterpret_cast<const UiNode*>(icon)->state & kUiDisabled) == 0;
                EXPECT_EQ(shown, listed && kinds[k].first->asset == own[1]->asset) << k;
            }
        };
        for (uint32_t k = 0; k < 3; ++k) block->selection[1 + k] = Ptr32_FromPointer(own[k]);
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 2u);
        const uint32_t shown = InGamePanels_InfoIconsShown();
        ASSERT_GT(shown, 0u);
        expectIcons(kindsOf({own[0], own[1], own[2]}), shown);
        // Every own army of the level selected: each kind once, with its
        // number, as far as the info area has icons.
        const uint32_t many = std::min<uint32_t>(static_cast<uint32_t>(own.size()), std::size(block->selection));
        std::vector<Army*> selectedArmies;
        for (uint32_t k = 0; k < many; ++k) {
            block->selection[k] = Ptr32_FromPointer(own[k]);
            selectedArmies.push_back(own[k]);
        }
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 2u);
        const auto kinds = kindsOf(selectedArmies);
        EXPECT_LT(kinds.size(), selectedArmies.size()) << "the level has several armies of one kind";
        expectIcons(kinds, shown);
        AssetBytes_Put32(design, 24, savedPicture);
        // A design taken for placement wins: page 3 with its price.
        block->pendingPlacement = Ptr32_FromPointer(design);
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 3u);
        const std::string price = std::to_string(AssetBytes_Get32(design, 40) >> 4);
        EXPECT_EQ(std::u16string(SelectionInfoValues[1]), std::u16string(price.begin(), price.end()));
        block->pendingPlacement = 0;
        std::memset(block->selection, 0, sizeof block->selection);
        Hud_Refresh();
        EXPECT_EQ(InfoPage(), 0u);
    });
}

}  // namespace
