// The terrain editor's panels as a running headless session draws them on a
// 640 x 480 screen with the fixture's panel graphics: the side panel after
// each tool's key against expected images beside this file (the tool bar
// with the current tool pressed, the tool's option row, the picture in the
// movie window's place, the material buttons), the material buttons after a
// click, scrolled by the arrow keys and wrapped past the last material; and
// clicks routed through the toolkit onto the tool bar, the option rows and
// the material buttons choosing what they show. Leaving the mode gives the
// play-mode panel back pixel for pixel.
// QORVANE_EDITOR_PANELS_WRITE_EXPECTED=1 writes the images anew instead
// (look at them before committing them).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/screenshot.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "ingame/panel_graphics.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/primitives.h"
#include "render/terrain_resources.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "tests/fixtures/terrain_files.h"
#include "tests/ingame/expected_frame.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_scenario.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "world/army_preview.h"

namespace {

constexpr int32_t kScreenW = 640, kScreenH = 480;
constexpr uint32_t kAlt = 0x30;
constexpr uint32_t kBackground = 0xFF102030;
constexpr uint32_t letter(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t kLeft = 0x10014, kDown = 0x10019;
// Soil sets the game directory holds: every letter but d, g, m and u, so
// that the material buttons show empty entries and the last entry (z) is
// not empty.
constexpr uint32_t kMissingLetters = 1u << 3 | 1u << 6 | 1u << 12 | 1u << 20;

UiNode* Node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }

void Key(uint32_t modifiers, uint32_t key) {
    const uint32_t word = InGamePageHandlers.keyFallback;
    ASSERT_NE(word, 0u);
    reinterpret_cast<void (*)(uint32_t, uint32_t, UiNode*)>(static_cast<uintptr_t>(word))(
        modifiers, key, reinterpret_cast<UiNode*>(InGamePageRoot));
}

// A left click at the node's centre, routed as the UI frame routes pointer
// events, and the queued actions run.
void Click(const UiNode* node) {
    const int32_t x = (node->left + node->right) / 2, y = (node->top + node->bottom) / 2;
    UiInput_RoutePointerEvent(1, 1, 0, y, x);
    UiInput_RoutePointerEvent(4, 0, 0, y, x);
    UiActionQueue_DispatchPending();
}

// The side panel drawn alone on a cleared screen, its pixels.
std::vector<uint32_t> SidePanel() {
    uint32_t* screen = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    std::fill(screen, screen + kScreenW * kScreenH, kBackground);
    UiNode* panel = Node(kInGameSidePanel);
    UiNode_CallDraw(panel->bottom, panel->right, panel->top, panel->left, panel);
    std::vector<uint32_t> frame(screen, screen + kScreenW * kScreenH);
    return ExpectedFrame_Crop(frame, kScreenW, static_cast<uint32_t>(panel->left), 0,
                              static_cast<uint32_t>(panel->right - panel->left), kScreenH);
}

void ExpectSidePanel(const std::string& name) {
    SCOPED_TRACE(name);
    const UiNode* panel = Node(kInGameSidePanel);
    ExpectedFrame_Check(SidePanel(), static_cast<uint32_t>(panel->right - panel->left), kScreenH, QORVANE_SIM_TEST_DATA,
                        name, "QORVANE_EDITOR_PANELS_WRITE_EXPECTED");
}

uint32_t Word32(const UiNode* node, uint32_t at) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(node) + at, 4);
    return value;
}

// The design previews' renderer: the n-th image rendered is a square of
// colour n with a frame of four pixels in another (two after the preview
// halves it), so that a frame shows how it was placed and cut.
uint32_t previewsRendered = 0;
void* FramedPreview(uint32_t, uint32_t, const FixedVector*, const void*, int32_t width, int32_t height, uint32_t,
                    const void*) {
    static constexpr uint32_t kColours[3] = {0xFF40C080u, 0xFFC08040u, 0xFF8040C0u};
    const uint32_t colour = kColours[previewsRendered++ % 3];
    const uint32_t size = kPreviewImageHeaderBytes + static_cast<uint32_t>(width * height * 4);
    void* image = nullptr;
    if (ArenaHooks.Alloc(size, &image) != 0) return nullptr;
    GfxImage_InitSingleImageHeader(image, size, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    auto* pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image) + kPreviewImageHeaderBytes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool frame = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            pixels[y * width + x] = frame ? 0xFFF0F0F0u : colour;
        }
    }
    return image;
}

// Designs 1 and 2 of the level made a unit variant (kind 1) and a scenery
// variant (kind 3), so that entering the editor chooses them.
void MakeVariants() {
    const std::pair<uint32_t, uint32_t> kinds[] = {{1, 1}, {2, 3}};
    for (auto [id, kind] : kinds) {
        ArmyAssetRecord* design = ArmyAsset_Find(id);
        ASSERT_NE(design, nullptr) << id;
        AssetBytes_Put32(design, 20, (AssetBytes_Get32(design, 20) & ~0x300u) | kind << 8);
    }
}

UiNode* MaterialButton(uint32_t k) { return Node(kEditorMaterialButton0 + kEditorMaterialButtonStride * k); }

class SimEditorPanelsTest : public SimSessionTest {
protected:
    SimEditorPanelsTest() : SimSessionTest("simeditorpanels") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 6));
        ASSERT_TRUE(SimDirectory_WritePanelGraphics(root_.path()));
        for (uint32_t i = 0; i < kTerrainEditorMaterials; ++i) {
            if ((kMissingLetters >> i & 1) != 0) continue;
            const std::string path = root_.path() + "/gfx/ground" + static_cast<char>('a' + i) + ".gfx";
            ASSERT_TRUE(Bytes_WriteFile(path, TerrainSoilSet_Build(i)));
        }
        TerrainEditor_ResetState();
        savedMaterials_ = TerrainEditorHook_MaterialTable;
        TerrainEditorHook_MaterialTable = TerrainVisualResources_SoilTextureSets;
        savedAssetSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        savedFormat_ = ScreenPixelFormat;
        savedRamp_ = ColourRamp;
        savedScreen_ = ScreenSurface;
        savedActions_ = UiAction_InstalledPage(0x11);
        savedRender_ = ModelRenderSlots;
        ModelRenderSlots.RenderToImage = FramedPreview;
        // The previews ask the editor for their size and faction, as the program wires them.
        savedPreview_ = ArmyPreviewSlots;
        ArmyPreviewSlots.TerrainEditor_PreviewSize = TerrainEditor_PreviewSize;
        ArmyPreviewSlots.TerrainEditor_Faction = TerrainEditor_CurrentFaction;
        ArmyPreviewSlots.TerrainEditor_UnitChoices = TerrainEditor_UnitChoices;
        previewsRendered = 0;
        ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
        ColourRamp = ramp_;
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        DrawDispatch_SelectMode(0);
        ASSERT_EQ(ArenaHooks.Alloc(kScreenW * kScreenH * 4, &pixels_), 0u);
        ScreenSurface = {kScreenW, kScreenH, 4, Ptr32_FromPointer(pixels_)};
        UiAction_InstallHandlerPage(0x11, InGameActionPage(0x11));
        UiFrame_AllocateBuffers();  // the action queue and the dirty list
    }
    void TearDown() override {
        UiFrame_FreeBuffers();
        UiAction_InstallHandlerPage(0x11, savedActions_);
        ModelRenderSlots = savedRender_;
        ArmyPreviewSlots = savedPreview_;
        InGamePanels_Release();
        ScreenSurface = savedScreen_;
        ArenaHooks.Free(pixels_);
        ScreenPixelFormat = savedFormat_;
        ColourRamp = savedRamp_;
        GraphicsAssetSlots = savedAssetSlots_;
        TerrainEditorHook_MaterialTable = savedMaterials_;
        TerrainEditor_ResetState();
        GameFlagWord = 0;
        SimSessionTest::TearDown();
    }
    // `body` before the session's first step, the page open on the side
    // panel with the panel graphics loaded into it.
    static void InSession(const std::function<void()>& body) {
        Sim_RunFirstStep(
            [] {
                SimPage_InstallHooks();
                SessionHooks.InGamePanels_LoadGraphics = InGamePanels_LoadGraphics;
            },
            [&] {
                ASSERT_NE(InGamePageRoot, nullptr);
                ASSERT_NE(InGamePanels.panel, nullptr);
                UiPageStack_ShowPage(2, Node(kInGameTopStack));
                UiPageStack_ShowPage(0, Node(kInGamePanelStack));
                // The lists as the game keeps them (empty here: their panels hidden).
                ConstructionMenu_Refresh(Session_World());
                ProductionMenu_Refresh(Session_World());
                ReadyListPanel_Refresh(Session_World());
                body();
            });
    }

    void* const* (*savedMaterials_)() = nullptr;
    GraphicsAssetSlotTable savedAssetSlots_{};
    ScreenPixelFormatRecord savedFormat_{};
    uint32_t* savedRamp_ = nullptr;
    RasterSurface savedScreen_{};
    const uint32_t* savedActions_ = nullptr;
    ModelRenderSlotTable savedRender_{};
    ArmyPreviewSlotTable savedPreview_{};
    void* pixels_ = nullptr;
    uint32_t ramp_[768] = {};
};

// Each tool's key shows its page of the three tool stacks on the side panel;
// Alt+E gives the play-mode panel back.
TEST_F(SimEditorPanelsTest, TheSidePanelShowsEachToolsPage) {
    InSession([] {
        const std::vector<uint32_t> play = SidePanel();
        MakeVariants();
        NetCommand_IssueToggleTerrainEditor(0, 0, 0);
        EXPECT_EQ(TerrainEditorState.unitDesign, 1u);
        EXPECT_EQ(TerrainEditorState.sceneryDesign, 2u);
        EXPECT_NE(Word32(Node(kEditorPictureNodes[1]), kEditorPictureWord), 0u) << "the unit's preview";
        EXPECT_NE(Word32(Node(kEditorPictureNodes[2]), kEditorPictureWord), 0u) << "the scenery's preview";
        ASSERT_EQ(GameFlagWord & 0x5u, 0x5u) << "entered the editor";
        EXPECT_EQ(Node(kEditorToolBarStack)->firstChild, UiNode_Link(Node(kEditorToolBar)));
        EXPECT_NE(SidePanel(), play) << "the editor shows its tool bar";
        const struct {
            char key;
            uint32_t tool;
            const char* name;
        } keys[] = {
            {'h', 0, "editor_heights"}, {'p', 1, "editor_materials"}, {'w', 2, "editor_cells"},
            {'e', 3, "editor_units"},   {'b', 4, "editor_scenery"},   {'r', 5, "editor_resources"},
        };
        for (const auto& k : keys) {
            Key(0, letter(k.key));
            ASSERT_EQ(TerrainEditorState.tool, k.tool) << k.key;
            // The page's head (pages that show nothing share the head -1).
            for (uint32_t stack : kEditorToolStacks) {
                EXPECT_EQ(Node(stack)->firstChild, UiPageStack_Heads(Node(stack))[kEditorToolPages[k.tool]])
                    << k.key << " " << stack;
            }
            ExpectSidePanel(k.name);
        }
        Key(kAlt, letter('e'));
        ASSERT_EQ(GameFlagWord & 0x4u, 0u) << "left the editor";
        EXPECT_EQ(SidePanel(), play) << "the play-mode panel again";
    });
}

// The material buttons show the pictures of the visible window of twelve
// entries, the chosen one checked: after a click, after the arrows moved
// the choice below the window (it scrolls by a row of three), and after
// Left from the first entry wrapped to the last.
TEST_F(SimEditorPanelsTest, TheMaterialButtonsFollowTheChoice) {
    InSession([] {
        NetCommand_IssueToggleTerrainEditor(0, 0, 0);
        Key(0, letter('p'));
        ASSERT_EQ(TerrainEditorState.tool, 1u);
        // Entry 3 (d) is empty: its button shows no picture.
        EXPECT_EQ(Word32(MaterialButton(3), kEditorMaterialButtonPicture), 0u);
        EXPECT_NE(Word32(MaterialButton(4), kEditorMaterialButtonPicture), 0u);
        Click(MaterialButton(4));
        EXPECT_EQ(TerrainEditorState.materialIndex, 4u);
        EXPECT_EQ(TerrainEditorState.materialWindow, 0u);
        ExpectSidePanel("editor_material_clicked");
        // Down steps three non-empty entries forward: 4 -> 8 -> 11 -> 15.
        for (int i = 0; i < 3; ++i) Key(0, kDown);
        EXPECT_EQ(TerrainEditorState.materialIndex, 15u);
        EXPECT_EQ(TerrainEditorState.materialWindow, 6u);
        ExpectSidePanel("editor_material_scrolled");
        // The window's first button (the empty entry 6), Left to the first
        // entry, and Left again: the last non-empty entry (z).
        Click(MaterialButton(0));
        EXPECT_EQ(TerrainEditorState.materialIndex, 6u);
        for (int i = 0; i < 5; ++i) Key(0, kLeft);
        ASSERT_EQ(TerrainEditorState.materialIndex, 0u);
        EXPECT_EQ(TerrainEditorState.materialWindow, 0u);
        Key(0, kLeft);
        EXPECT_EQ(TerrainEditorState.materialIndex, 25u);
        EXPECT_EQ(TerrainEditorState.materialWindow, 15u);
        ExpectSidePanel("editor_material_wrapped");
    });
}

// Presses routed through the toolkit: each tool button chooses its tool and
// is the one checked; each option of the tool's row chooses its sub-tool or
// mode; the smoothing buttons send their command. A fresh page shows the
// sub-tools and modes the state kept (from an earlier game) checked.
TEST_F(SimEditorPanelsTest, ClicksOnTheToolBarAndTheOptionRowsChoose) {
    InSession([] {
        uint32_t TerrainEditorStateRecord::*const fields[kTerrainEditorTools] = {
            &TerrainEditorStateRecord::heightSubTool, &TerrainEditorStateRecord::materialSubTool,
            &TerrainEditorStateRecord::cellSubTool,   &TerrainEditorStateRecord::unitMode,
            &TerrainEditorStateRecord::sceneryMode,   &TerrainEditorStateRecord::resourceIndex,
        };
        const uint32_t options[kTerrainEditorTools] = {4, 4, 3, 3, 3, 2};
        const uint32_t kept[kTerrainEditorTools] = {2, 3, 1, 2, 1, 1};
        for (uint32_t tool = 0; tool < kTerrainEditorTools; ++tool) TerrainEditorState.*fields[tool] = kept[tool];
        NetCommand_IssueToggleTerrainEditor(0, 0, 0);
        for (uint32_t tool = 0; tool < kTerrainEditorTools; ++tool) {
            for (uint32_t k = 0; k < options[tool]; ++k) {
                EXPECT_EQ((Node(kEditorOptionPageNodes[tool][k])->kindFlags & kUiButtonOn) != 0, k == kept[tool])
                    << tool << " " << k;
            }
        }
        for (uint32_t t = 0; t < kTerrainEditorTools; ++t) {
            SCOPED_TRACE(t);
            // From the last tool back to the first, so that every click changes the tool.
            const uint32_t tool = kTerrainEditorTools - 1 - t;
            Click(Node(kEditorToolButtons[tool]));
            ASSERT_EQ(TerrainEditorState.tool, tool);
            for (uint32_t other = 0; other < kTerrainEditorTools; ++other) {
                EXPECT_EQ((Node(kEditorToolButtons[other])->kindFlags & kUiButtonOn) != 0, other == tool) << other;
            }
            for (uint32_t k = options[tool]; k-- > 0;) {
                UiNode* option = Node(kEditorOptionPageNodes[tool][k]);
                ASSERT_GT(option->right, option->left);
                Click(option);
                EXPECT_EQ(TerrainEditorState.*fields[tool], k);
                EXPECT_NE(option->kindFlags & kUiButtonOn, 0u);
            }
        }
        // The cells page's smoothing buttons: variant 0 and 1, and neither stays down.
        Click(Node(kEditorToolButtons[2]));
        NetModeFlags = 2;
        NetLocalPlayerId = 0;
        NetCommandQueue_ResetInGame();
        for (uint32_t k : {3u, 4u}) Click(Node(kEditorOptionPageNodes[2][k]));
        std::vector<uint32_t> variants;
        Sim_SendInGameQueue([&](const CommandRecord& r) { variants.push_back(r.c); });
        NetModeFlags = 0;
        EXPECT_EQ(variants, (std::vector<uint32_t>{0, 1}));
        for (uint32_t k : {3u, 4u}) EXPECT_EQ(Node(kEditorOptionPageNodes[2][k])->kindFlags & kUiButtonOn, 0u);
    });
}

}  // namespace
