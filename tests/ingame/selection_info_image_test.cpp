// The selection info panel's pages 1 to 3 as they are drawn: a page copy
// with the sample panel graphics loaded (the unit-info texts bound to the
// value buffers at load), laid out on an 800 x 600 screen; Hud_Refresh for
// one own army (page 1: health, energy use, name and weapons), for three own
// armies and another faction's (page 2: the own ones' design icons) and for a design taken for placement
// (page 3: its sums, price, time and names); each time the side panel drawn
// in software with the fixture fonts, and the info stack's rectangle cut
// out. The three cuts side by side equal the checked-in expected image.
//
// To make the expected image again (after a deliberate change of what the
// pages draw), run this test with QORVANE_SELECTION_INFO_WRITE_EXPECTED=1:
// the image is written over the checked-in one and the test fails, so that
// the new image is looked at before it is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "data/pcx.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/hud.h"
#include "ingame/panel_graphics.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/panel_files.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/ingame/panels_support.h"
#include "ui/button.h"
#include "ui/page.h"

namespace {

const std::string kExpectedImage = std::string(QORVANE_INGAME_TEST_DATA) + "/selection_info_expected.pcx";
constexpr uint32_t kBackground = 0xFF102030;
constexpr uint32_t kUnitModel = 80, kWeaponModel = 81, kBuildingModel = 82, kLongNameModel = 83, kUpgradedModel = 84;

// A text as the text loader leaves it: {n} becomes an insert command of
// placeholder n (its stream address 0 until bound).
std::u16string WithPlaceholders(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'{') {
            out += {static_cast<char16_t>(kRichTextCommandBit | kRichTextInsert), 0, 0,
                    static_cast<char16_t>(text[i + 1] - u'0'), 0};
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The unit-info texts of pages 1 and 3 and three model names, registered
// once for the test program (the registry keeps the buffers).
void RegisterTexts() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    static std::u16string texts[] = {
        WithPlaceholders(u"HP {0} E {1} {2}"), WithPlaceholders(u"HP {0} E {1} V {6}"),
        WithPlaceholders(u"{4} A{0} $ {1} T {2} B{3}"), u"Tank", u"Gun", u"Depot",
        u"Counterattacker Superstructures Reconnaissances Quartermasters", u"Heavy tank"};
    const TextId ids[] = {kUnitInfoFirstText, kUnitInfoFirstText + 1, kUnitInfoFirstText + 2,
                          kUnitInfoFirstText + 35 + kUnitModel, kUnitInfoFirstText + 35 + kWeaponModel,
                          kUnitInfoFirstText + 35 + kBuildingModel, kUnitInfoFirstText + 35 + kLongNameModel,
                          kUnitInfoFirstText + 35 + kUpgradedModel};
    for (size_t i = 0; i < std::size(ids); ++i) ASSERT_TRUE(TextResource_Register(ids[i], texts[i].data()));
}

class SelectionInfoImageTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(RegisterTexts());
        FileServices_Ready();
        ASSERT_TRUE(data_.Enter("selection-info"));
        std::filesystem::create_directories(data_.path() + "/gfx/panel");
        for (const GameFile& file : PanelFixture_SampleFiles()) {
            ASSERT_TRUE(Bytes_WriteFile(data_.path() + "/gfx/panel/" + file.path.substr(10), file.bytes));
        }
        // The page again, now with its graphics loaded before it is opened.
        Screen(kScreenW, kScreenH, kBackground);
        OpenPage(kScreenW, kScreenH, [](uint8_t* copy) {
            uint32_t error = 0;
            ASSERT_TRUE(InGamePanels_LoadGraphics(copy, &error)) << error;
        });
        ASSERT_FALSE(HasFatalFailure());
        BuildMenu_PictureSize = InGamePanels_PictureSize;
        // The game view's link to the local player's selection block (+128).
        reinterpret_cast<uint32_t*>(root_ + kInGameGameView)[92] = Ptr32_FromPointer(block_) + 128;
    }
    void TearDown() override {
        InGamePanels_Release();
        data_.Leave();
        PanelTest::TearDown();
    }

    // The info stack's rectangle after the side panel is drawn afresh.
    std::vector<uint32_t> DrawInfo(uint32_t expectedPage, int32_t* width, int32_t* height) {
        Hud_Refresh();
        EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameInfoStack)), expectedPage);
        uint32_t* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
        std::fill(pixels, pixels + kScreenW * kScreenH, kBackground);
        UiNode_CallDraw(kScreenH, kScreenW, 0, 0, Node(kInGameSidePanel));
        const UiNode* info = Node(kInGameInfoStack);
        *width = info->right - info->left;
        *height = info->bottom - info->top;
        std::vector<uint32_t> cut;
        for (int32_t y = info->top; y < info->bottom; ++y) {
            for (int32_t x = info->left; x < info->right; ++x) cut.push_back(pixels[y * kScreenW + x] & 0xFFFFFFu);
        }
        return cut;
    }

    TempDataRoot data_;
};

TEST_F(SelectionInfoImageTest, PagesOneToThreeEqualTheExpectedImage) {
    // A unit with one weapon, another faction's unit, a building design.
    const ModelDefinition* unit = AddModel(kUnitModel, 1, 0, 0, {{96, 400}});
    AddModel(kWeaponModel, 3);
    AddModel(kBuildingModel, 4);
    ArmyAssetRecord* tank = AddDesign(5, 1, kUnitModel, nullptr, 250 << 4);
    auto* tankRoot = Ptr32_ToPointer<uint8_t>(AssetBytes_Get32(tank, 12));
    auto* gun = static_cast<uint8_t*>(Block(64));
    std::memset(gun, 0, 64);
    AssetBytes_Put32(gun, 32, kWeaponModel);
    AssetBytes_Put32(tankRoot, 8, 1);
    AssetBytes_Put32(tankRoot, 12, Ptr32_FromPointer(gun));
    // The icon picture of page 2 (design word 24): one image in two colours.
    std::vector<uint32_t> icon(24 * 18, 0xFF40C060);
    for (uint32_t y = 0; y < 18; ++y) {
        for (uint32_t x = 0; x < 12; ++x) icon[y * 24 + x] = 0xFFC04060;
    }
    AssetBytes_Put32(tank, 24, Ptr32_FromPointer(Asset(GfxFile_Build({}, {GfxImage_Argb(24, 18, icon)}))));
    ArmyAssetRecord* depot = AddDesign(6, 1, kBuildingModel, nullptr, 900 << 4);
    AssetBytes_Put32(depot, 36, 60 << 5);
    std::vector<Army*> own;
    for (int k = 0; k < 4; ++k) {
        own.push_back(AddArmy(kLocal, unit, 5));
        RuntimeOf(own.back())->energyUse = (3 + k) << 4;
    }
    Army* other = AddArmy(2, unit, 5);

    std::vector<std::vector<uint32_t>> cuts;
    int32_t width = 0, height = 0;
    Select({own[0]});
    cuts.push_back(DrawInfo(1, &width, &height));
    Select({own[0], own[1], other, own[2]});
    cuts.push_back(DrawInfo(2, &width, &height));
    uint32_t firstCount = 0;
    std::memcpy(&firstCount, reinterpret_cast<const uint8_t*>(Node(kInGameInfoIconFirst)) + kInGameInfoIconCount, 4);
    Select({});
    block_->pendingPlacement = Ptr32_FromPointer(depot);
    cuts.push_back(DrawInfo(3, &width, &height));
    block_->pendingPlacement = 0;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // The pixels of the icon picture's two colours in a cut left of x = split
    // and right of it.
    auto iconPixels = [&](const std::vector<uint32_t>& cut, int32_t split) {
        std::pair<uint32_t, uint32_t> counts{0, 0};
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = cut[size_t(y) * width + x];
                if (p != 0xC04060u && p != 0x40C060u) continue;
                ++(x < split ? counts.first : counts.second);
            }
        }
        return counts;
    };
    // One army's page shows its icon: the picture's two colours in the
    // square left of its text, and nowhere right of it.
    const int32_t square = Node(kInGameInfoPages[1])->left - Node(kInGameInfoStack)->left;
    ASSERT_GT(square, 0);
    const auto [inSquare, outside] = iconPixels(cuts[0], square);
    EXPECT_EQ(inSquare, 24u * 18u);
    EXPECT_EQ(outside, 0u);
    // Three armies of one kind: one icon (the first square) with its count,
    // no second or third icon.
    const auto [inFirst, elsewhere] = iconPixels(cuts[1], Node(kInGameInfoIconFirst)->right - Node(kInGameInfoStack)->left);
    EXPECT_GT(inFirst, 0u);
    EXPECT_EQ(elsewhere, 0u);
    EXPECT_EQ(firstCount, 3u);
    // The count stands on its own line under the picture, inside the icon's
    // square: every pixel of the square that is neither the info area's
    // colour nor the picture's lies below the picture's last row.
    const UiNode* firstIcon = Node(kInGameInfoIconFirst);
    const int32_t iconLeft = firstIcon->left - Node(kInGameInfoStack)->left;
    const int32_t iconTop = firstIcon->top - Node(kInGameInfoStack)->top;
    const uint32_t area = PanelFixture_ImageColour(2) & 0xFFFFFFu;
    int32_t pictureBottom = -1, textTop = height, textPixels = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = cuts[1][size_t(y) * width + x];
            const bool inIcon = x >= iconLeft && x < iconLeft + (firstIcon->right - firstIcon->left) && y >= iconTop &&
                                y < iconTop + (firstIcon->bottom - firstIcon->top);
            if (p == 0xC04060u || p == 0x40C060u) {
                pictureBottom = std::max(pictureBottom, y);
            } else if (p != area) {
                EXPECT_TRUE(inIcon) << "(" << x << ", " << y << ") drawn outside the icon";
                textTop = std::min(textTop, y);
                ++textPixels;
            }
        }
    }
    EXPECT_GT(textPixels, 0) << "no count drawn";
    EXPECT_GT(textTop, pictureBottom) << "the count is drawn over the picture";
    // No page is the bare panel: each differs from the others.
    EXPECT_NE(cuts[0], cuts[1]);
    EXPECT_NE(cuts[1], cuts[2]);
    EXPECT_NE(cuts[0], cuts[2]);

    // The three cuts side by side.
    const uint32_t w = 3 * static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    std::vector<uint32_t> image(size_t{w} * h);
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < static_cast<uint32_t>(width); ++x) {
                image[y * w + k * width + x] = cuts[k][y * width + x];
            }
        }
    }
    const char* write = std::getenv("QORVANE_SELECTION_INFO_WRITE_EXPECTED");
    if (write != nullptr && write[0] != 0) {
        std::vector<uint32_t> argb(image);
        for (uint32_t& p : argb) p |= 0xFF000000u;
        void* asset = Asset(GfxFile_Build({}, {GfxImage_Argb(w, h, argb)}));
        void* data = nullptr;
        uint32_t size = 0, error = 0;
        ASSERT_TRUE(Pcx_EncodeImage(asset, &data, &size, &error)) << error;
        std::ofstream(kExpectedImage, std::ios::binary).write(static_cast<const char*>(data), size);
        ArenaHooks.Free(data);
        FAIL() << "expected image written to " << kExpectedImage << ": look at it before committing it";
    }
    std::ifstream in(kExpectedImage, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PcxContent expected;
    std::string error;
    ASSERT_TRUE(PcxFile_Read(file, &expected, &error)) << kExpectedImage << ": " << error;
    ASSERT_EQ(expected.planes, 3u);
    ASSERT_EQ(expected.width, w);
    ASSERT_EQ(expected.height, h);
    uint32_t differing = 0;
    std::string first;
    for (uint32_t i = 0; i < w * h; ++i) {
        if (image[i] == (expected.pixels[i] & 0xFFFFFFu)) continue;
        if (differing++ < 8) {
            char line[96];
            std::snprintf(line, sizeof line, "\n  page %u (%u, %u): got %06X, expected %06X", 1 + i % w / width,
                          i % w % width, i / w, image[i], expected.pixels[i] & 0xFFFFFFu);
            first += line;
        }
    }
    EXPECT_EQ(differing, 0u) << differing << " pixels differ:" << first;
}

// The one army's page names the model the army is now (an upgrade makes a
// design's armies another model of it, which the upgrade window's header
// names), not the design's first one; the placement page gives the
// design's build time in seconds with their unit.
TEST_F(SelectionInfoImageTest, TheArmyPageNamesItsModelNowAndThePlacementPageItsTimeInSeconds) {
    const ModelDefinition* unit = AddModel(kUnitModel, 1);
    const ModelDefinition* heavy = AddModel(kUpgradedModel, 1);
    ArmyAssetRecord* tank = AddDesign(5, 1, kUnitModel, nullptr, 250 << 4);
    const struct {
        const char* name;
        const ModelDefinition* model;
        std::u16string shown;
    } cases[] = {{"a tank as made", unit, u"Tank"},
                 {"a tank upgraded", heavy, u"Heavy tank"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select({AddArmy(kLocal, c.model, 5)});
        Hud_Refresh();
        ASSERT_EQ(UiPageStack_CurrentPage(Node(kInGameInfoStack)), 1u);
        EXPECT_EQ(std::u16string(SelectionInfoValues[2]), c.shown);
    }
    // 1,920 ticks: 96 seconds of the game's clock.
    Select({});
    AssetBytes_Put32(tank, 36, 60 << 5);
    block_->pendingPlacement = Ptr32_FromPointer(tank);
    Hud_Refresh();
    block_->pendingPlacement = 0;
    ASSERT_EQ(UiPageStack_CurrentPage(Node(kInGameInfoStack)), 3u);
    EXPECT_EQ(std::u16string(SelectionInfoValues[2]), u"96\x8010s");
}

// Page 1's upgrade button lies over the square of the army's icon: the HUD
// enables it while the army has an upgrade its faction can research, and
// then it is hit and framed (the picture still showing inside the frame);
// disabled, it is neither hit nor drawn. Its tooltip names it.
TEST_F(SelectionInfoImageTest, TheUpgradeButtonFramesTheIconWhileTheArmyHasUpgradesToOffer) {
    UseFrameGraphics(kScreenW, kScreenH);
    constexpr uint32_t kUpgrade = 30;
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> list;
        bool owned;
        bool enabled;
    } cases[] = {
        {"an upgrade to offer", {{456 + 4 * 9, kUpgrade}}, false, true},
        {"no upgrades", {}, false, false},
        {"every upgrade owned", {{456 + 4 * 9, kUpgrade}}, true, false},
    };
    UiNode* button = Node(kInGameUpgradeButton);
    const UiNode* info = Node(kInGameInfoStack);
    EXPECT_EQ(UiButton_Of(button)->actionId, 0x1010u);
    uint32_t tip = 0;
    std::memcpy(&tip, root_ + kInGameUpgradeButton - 4, 4);
    EXPECT_EQ(tip, kCaptionTipUpgrades);
    EXPECT_NE(button->state & kUiHasTooltip, 0u);
    uint32_t id = 90;
    std::vector<uint32_t> framed, bare;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Factions.records[kLocal].technologies[0] = 1u | (c.owned ? 1u << kUpgrade : 0u);
        const uint32_t model = id++;
        AddDesign(model, 1, model, nullptr, 16);
        Army* army = AddArmy(kLocal, AddModel(model, 1, 0, 0, c.list), model);
        Select({army});
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> cut = DrawInfo(1, &width, &height);
        EXPECT_EQ((button->state & kUiDisabled) == 0, c.enabled);
        // Over the icon's square: at the area's left, as high as it is wide
        // (a third of the area) or as the area, centred.
        const int32_t square = std::min(Node(kInGameInfoPages[1])->left - 4 - info->left, height);
        EXPECT_EQ(button->left, info->left);
        EXPECT_EQ(button->right - button->left, square);
        EXPECT_EQ(button->bottom - button->top, square);
        EXPECT_EQ(button->top - info->top, (height - square) / 2);
        UiNode* hit = UiNode_CallHitTest((button->top + button->bottom) / 2, (button->left + button->right) / 2,
                                         Node(kInGameSidePanel));
        EXPECT_EQ(hit == button, c.enabled);
        (c.enabled ? framed : bare) = cut;
    }
    // The frame is drawn on the square's edges only.
    const int32_t width = info->right - info->left;
    uint32_t edges = 0;
    for (size_t i = 0; i < framed.size(); ++i) {
        if (framed[i] == bare[i]) continue;
        const int32_t x = static_cast<int32_t>(i) % width + info->left, y = static_cast<int32_t>(i) / width + info->top;
        EXPECT_TRUE(x >= button->left && x < button->right && y >= button->top && y < button->bottom)
            << "(" << x << ", " << y << ") drawn outside the square";
        const bool edge = x < button->left + 8 || x >= button->right - 8 || y < button->top + 8 || y >= button->bottom - 8;
        edges += edge ? 1 : 0;
        EXPECT_TRUE(edge) << "(" << x << ", " << y << ") drawn inside the frame";
    }
    EXPECT_GT(edges, 0u) << "no frame drawn";
}

// One army whose page text wraps to more lines than the area holds beside
// the room the layout leaves its picture: the room narrows (the picture
// with it, still shown) until the text fits, so that its last line keeps
// the area's bottom margin free, and nothing is drawn outside the area (a
// line over the movie window below it). The upgrade button that frames the
// picture narrows with it: no text lies under its frame.
TEST_F(SelectionInfoImageTest, ALongTextNarrowsThePictureAndStaysInsideTheArea) {
    constexpr uint32_t kUpgrade = 30;
    Factions.records[kLocal].technologies[0] = 1;
    const ModelDefinition* unit = AddModel(kLongNameModel, 1, 0, 0, {{96, 400}, {456, kUpgrade}});
    ArmyAssetRecord* design = AddDesign(7, 1, kLongNameModel, nullptr, 250 << 4);
    std::vector<uint32_t> picture(40 * 40, 0xFFC04060);
    AssetBytes_Put32(design, 24, Ptr32_FromPointer(Asset(GfxFile_Build({}, {GfxImage_Argb(40, 40, picture)}))));
    Army* army = AddArmy(kLocal, unit, 7);
    uint32_t* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    auto drawPanel = [&] {
        Hud_Refresh();
        std::fill(pixels, pixels + kScreenW * kScreenH, kBackground);
        UiNode_CallDraw(kScreenH, kScreenW, 0, 0, Node(kInGameSidePanel));
        return std::vector<uint32_t>(pixels, pixels + kScreenW * kScreenH);
    };
    Select({});
    const std::vector<uint32_t> empty = drawPanel();
    Select({army});
    const std::vector<uint32_t> shown = drawPanel();
    ASSERT_EQ(UiPageStack_CurrentPage(Node(kInGameInfoStack)), 1u);
    const UiNode* area = Node(kInGameInfoStack);
    const UiNode* text = Node(kInGameInfoPages[1]);
    const UiNode* button = Node(kInGameUpgradeButton);
    ASSERT_EQ(button->state & kUiDisabled, 0u) << "the army has an upgrade to offer";
    EXPECT_LE(button->right + 4, text->left) << "the text starts right of the button's square";
    uint32_t outside = 0, pictureLeft = kScreenW, pictureRight = 0, textPixels = 0, inBottomMargin = 0, underButton = 0;
    for (int32_t y = 0; y < static_cast<int32_t>(kScreenH); ++y) {
        for (int32_t x = 0; x < static_cast<int32_t>(kScreenW); ++x) {
            const size_t i = size_t(y) * kScreenW + x;
            const bool inArea = x >= area->left && x < area->right && y >= area->top && y < area->bottom;
            if (!inArea) {
                outside += shown[i] != empty[i] ? 1 : 0;
                continue;
            }
            if ((shown[i] & 0xFFFFFFu) == 0xC04060u) {
                pictureLeft = std::min<uint32_t>(pictureLeft, x);
                pictureRight = std::max<uint32_t>(pictureRight, x + 1);
            } else if (shown[i] != empty[i]) {
                const bool inButton = x >= button->left && x < button->right && y >= button->top && y < button->bottom;
                if (inButton) continue;  // the button's frame, where a window set draws one
                ++textPixels;
                inBottomMargin += y >= area->bottom - 4 ? 1 : 0;
                underButton += x < button->right + 4 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(outside, 0u) << "pixels drawn outside the info area";
    EXPECT_GT(textPixels, 0u);
    EXPECT_EQ(inBottomMargin, 0u) << "the text's last line runs into the area's bottom margin";
    ASSERT_LT(pictureLeft, pictureRight) << "the picture is shown";
    EXPECT_EQ(underButton, 0u) << "text drawn under or against the upgrade button's frame";
    EXPECT_LT(button->right - button->left, area->right - area->left) << "the button's square narrowed";
    EXPECT_GE(pictureLeft, static_cast<uint32_t>(button->left));
    EXPECT_LE(pictureRight, static_cast<uint32_t>(button->right)) << "the picture inside the button's square";
    EXPECT_LT(button->right - button->left, (area->right - area->left) / 3) << "the picture's room narrowed for the text";
    Select({});
}

// One army whose page text wraps to more lines than the area holds beside
// its picture in the page's font, but fits in the panel's small font: the
// picture keeps its room (a third of the area, its square as high as the
// area allows), the text takes the small font, and its lines keep inside
// the area's margins.
TEST_F(SelectionInfoImageTest, AnArmyWhoseTextNeedsMoreRoomKeepsItsPictureAndTakesTheSmallFont) {
    // Both fonts' letters 6 pixels wide, the small one 9 rows high, the page's 12.
    UseFrameGraphics(kScreenW, kScreenH);
    FontSlot[1] = Asset(FontFile_Build(FontGlyphs_Legible(9), false));
    static char16_t name[] = u"Headquarters of the northern bank of the broad river Velt";
    ASSERT_TRUE(TextResource_Register(kUnitInfoFirstText + 35 + 86, name));
    const ModelDefinition* unit = AddModel(86, 1, 0, 0, {{96, 400}});
    AddDesign(8, 1, 86, nullptr, 16);
    Army* army = AddArmy(kLocal, unit, 8);
    Select({army});
    int32_t width = 0, height = 0;
    DrawInfo(1, &width, &height);
    const UiNode* area = Node(kInGameInfoStack);
    const UiNode* page = Node(kInGameInfoPages[1]);
    const UiNode* button = Node(kInGameUpgradeButton);
    // The text's room beside the picture at its size, and the lines it takes there in each font.
    const int32_t room = width / 3, textWidth = width - room - 8, inside = height - 8;
    const char16_t* text = TextResource_Get(kUnitInfoFirstText);
    const int64_t large = static_cast<int64_t>(RichText_BeginStream(0, text, textWidth) >> 32);
    const int64_t smallHeight = static_cast<int64_t>(RichText_BeginStream(0x1000000, text, textWidth) >> 32);
    ASSERT_GT(large, inside) << "the case needs a text too tall for the page's font";
    ASSERT_LE(smallHeight, inside) << "the case needs a text that fits in the small font";
    EXPECT_EQ(button->right - button->left, std::min(room, height)) << "the picture's square at its size";
    EXPECT_EQ(page->left - area->left, room + 4) << "the text beside the picture's room";
    EXPECT_NE(page->kindFlags & kUiButtonKeepFont, 0u) << "the small font";
    // A short text goes back to the page's font.
    Select({});
    DrawInfo(0, &width, &height);
    AddDesign(9, 1, kUnitModel, nullptr, 16);
    Select({AddArmy(kLocal, AddModel(kUnitModel, 1, 0, 0, {{96, 400}}), 9)});
    Hud_Refresh();
    EXPECT_EQ(page->kindFlags & kUiButtonKeepFont, 0u) << "the page's own font";
    Select({});
}

}  // namespace

namespace {

// A diplomacy row's two lines of text lie a blank pixel row apart or more:
// the rows of the row's pixels that its texts change form two runs.
TEST_F(SelectionInfoImageTest, TheDiplomacyRowsTwoLinesLieApart) {
    static char16_t name[] = u"Violet", fixed[] = u"Base 2", relation[] = u"At war", player[] = u"Computer";
    const TextId ids[] = {8563 + 4, 8592 + 2, 8611 + 1, 8602};
    char16_t* texts[] = {name, fixed, relation, player};
    std::vector<char16_t*> kept(4, nullptr);
    for (size_t i = 0; i < 4; ++i) {
        TextResource_Lookup(ids[i], &kept[i]);
        ASSERT_TRUE(TextResource_Register(ids[i], texts[i]));
    }
    Factions.playState[3] = 0;
    Factions.records[2].colour = 4;
    Factions.records[kLocal].relations = 1u << (4 * 2);  // at war with faction 2
    View()->viewFaction = kLocal;
    InGamePageRoot = root_;
    DiplomacyPanel_Refresh(nullptr);
    auto draw = [&](bool withTexts) {
        if (!withTexts) {
            DiplomacyRow* row = reinterpret_cast<DiplomacyRow*>(root_ + kInGameDiplomacyRowFirst);
            row->nameText = row->factionText = row->relationText = row->playerText = kTextIdNone;
        }
        uint32_t* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
        std::fill(pixels, pixels + kScreenW * kScreenH, kBackground);
        UiNode_CallDraw(kScreenH, kScreenW, 0, 0, Node(kInGameSidePanel));
        return std::vector<uint32_t>(pixels, pixels + kScreenW * kScreenH);
    };
    const std::vector<uint32_t> with = draw(true), without = draw(false);
    for (size_t i = 0; i < 4; ++i) {
        if (kept[i] != nullptr) TextResource_Register(ids[i], kept[i]);
    }
    const UiNode* row = Node(kInGameDiplomacyRowFirst);
    std::vector<bool> inked;
    for (int32_t y = row->top; y < row->bottom; ++y) {
        bool any = false;
        for (int32_t x = row->left; x < row->right; ++x) any = any || with[size_t(y) * kScreenW + x] != without[size_t(y) * kScreenW + x];
        inked.push_back(any);
    }
    uint32_t runs = 0;
    for (size_t y = 0; y < inked.size(); ++y) runs += inked[y] && (y == 0 || !inked[y - 1]) ? 1 : 0;
    EXPECT_EQ(runs, 2u) << "the lines touch or are missing";
}

}  // namespace
