// The in-game panel graphics: the screen-size digit, the side panel of a
// page copy loaded at four screen sizes and drawn in software against an
// image painted from the panel fixture's pixels, the gauges, the metrics,
// the panel's own nodes in free template space, the windows' frames, the
// upgrade rows, rejected files, the picture sizes and the grid placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "core/errors.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "data/text_resource.h"
#include "ui/icon_button.h"
#include "ingame/ingame_node_kinds.h"
#include "ingame/ingame_buttons.h"
#include "ingame/build_lists.h"
#include "data/text_tables.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "session/session_state.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/panel_files.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/window_files.h"
#include "tests/render/render_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/neighbours.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/window_graphics.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kFill = 0xFF202020;
alignas(8) uint8_t page[kInGameTemplateBytes];

UiNode* At(uint32_t offset) { return reinterpret_cast<UiNode*>(page + offset); }

// A painted image: solid rectangles in drawing order.
struct Painted {
    int32_t w, h;
    std::vector<uint32_t> pixels;
    Painted(int32_t width, int32_t height) : w(width), h(height), pixels(size_t(width) * height, kFill) {}
    void Fill(uint32_t colour, int64_t l, int64_t t, int64_t r, int64_t b) {
        for (int64_t y = std::max<int64_t>(t, 0); y < std::min<int64_t>(b, h); ++y) {
            for (int64_t x = std::max<int64_t>(l, 0); x < std::min<int64_t>(r, w); ++x) pixels[size_t(y) * w + x] = colour;
        }
    }
    void Panel(uint32_t digit, uint32_t image, int64_t x, int64_t y) {
        const PanelFixtureSize s = PanelFixture_ImageSize(digit, image);
        Fill(PanelFixture_ImageColour(image), x, y, x + s.w, y + s.h);
    }
};

std::string Differences(const RasterSurface* surface, const std::vector<uint32_t>& expected) {
    const uint32_t* pixels = Ptr32_ToPointer<uint32_t>(surface->pixels);
    std::ostringstream out;
    uint32_t count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (pixels[i] == expected[i]) continue;
        if (++count <= 8) {
            out << " (" << i % surface->width << "," << i / surface->width << "): 0x" << std::hex << pixels[i]
                << " not 0x" << expected[i] << std::dec;
        }
    }
    if (count > 8) out << " ... " << count << " pixels in all";
    return out.str();
}

class PanelGraphicsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        FileServices_Ready();
        ASSERT_TRUE(data_.Enter("panels"));
        savedAssetSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        savedWindow_ = UiWindowGraphics;
        UiWindowGraphics = nullptr;
        savedRoot_ = InGamePageRoot;
        savedFactions_ = Factions;
        // No fonts: the frames compared here hold the panel's pictures only
        // (a font another test left would draw the buttons' captions).
        savedFonts_[0] = FontSlot[0];
        savedFonts_[1] = FontSlot[1];
        FontSlot[0] = FontSlot[1] = nullptr;
        std::memset(HudResourceTexts, 0, sizeof HudResourceTexts);
        WriteFiles();
    }
    void TearDown() override {
        InGamePanels_Release();
        UiWindowGraphics = savedWindow_;
        GraphicsAssetSlots = savedAssetSlots_;
        InGamePageRoot = savedRoot_;
        Factions = savedFactions_;
        FontSlot[0] = savedFonts_[0];
        FontSlot[1] = savedFonts_[1];
        data_.Leave();
        RenderTest::TearDown();
    }
    void Write(const std::string& name, const Bytes& bytes) {
        std::filesystem::create_directories(data_.path() + "/gfx/panel");
        ASSERT_TRUE(Bytes_WriteFile(data_.path() + "/gfx/panel/" + name, bytes));
    }
    void WriteFiles() {
        for (const GameFile& file : PanelFixture_SampleFiles()) Write(file.path.substr(10), file.bytes);
    }
    // A fresh copy of the template, loaded for a screen of width x height.
    bool Load(int32_t width, int32_t height, uint32_t* error) {
        Screen(static_cast<uint32_t>(width), static_cast<uint32_t>(height), kFill);
        std::memcpy(page, InGamePageTemplate(), kInGameTemplateBytes);
        return InGamePanels_LoadGraphics(page, error);
    }
    // Opening's relocation, the side panel's page shown, laid out on the screen.
    void OpenAndLayOut() {
        UiNode* root = At(0);
        const uint32_t base = Ptr32_FromPointer(page);
        root->width = 0;
        root->firstChild += base;
        UiNode_CallRelocate(base, root);
        UiNode* top = At(kInGameTopStack);
        top->firstChild = UiPageStack_Heads(top)[2];
        root->left = root->top = 0;
        root->right = static_cast<int32_t>(ScreenSurface.width);
        root->bottom = static_cast<int32_t>(ScreenSurface.height);
        root->width = root->right;
        root->height = root->bottom;
        UiNode_CallLayout(root);
    }

    TempDataRoot data_;
    GraphicsAssetSlotTable savedAssetSlots_{};
    void* savedWindow_ = nullptr;
    uint8_t* savedRoot_ = nullptr;
    FactionTable savedFactions_{};
    void* savedFonts_[2] = {};
};

TEST(PanelDigitTest, ScreenSizesChooseTheirVariants) {
    const struct {
        int32_t w, h;
        uint32_t digit;
    } cases[] = {{640, 480, 0}, {800, 600, 1}, {1024, 600, 1}, {1024, 768, 2}, {1920, 1080, 2},
                 {799, 600, 0}, {800, 599, 0}, {1023, 768, 1}, {1024, 767, 1}};
    for (const auto& c : cases) EXPECT_EQ(InGamePanels_ScreenDigit(c.w, c.h), c.digit) << c.w << " x " << c.h;
}

TEST_F(PanelGraphicsTest, TheSidePanelAtFourScreenSizes) {
    const struct {
        int32_t w, h;
        uint32_t digit;
    } cases[] = {{640, 480, 0}, {800, 600, 1}, {1024, 600, 1}, {1024, 768, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        uint32_t error = 0;
        ASSERT_TRUE(Load(c.w, c.h, &error)) << error;
        OpenAndLayOut();
        const int32_t width = PanelFixture_ImageSize(c.digit, 0).w;
        EXPECT_EQ(At(kInGameSidePanel)->left, c.w - width);
        EXPECT_EQ(At(kInGameGameViewStack)->right, c.w - width) << "the game view keeps the rest";
        EXPECT_EQ(Ptr32_ToPointer<void>(reinterpret_cast<UiMapView*>(At(kInGameMinimap))->asset), nullptr);
        UiNode_CallDraw(c.h, c.w, 0, 0, At(kInGameSidePanel));
        // Painted: tile 1 behind, images 0, 3, 2 from the top, the movie
        // window (image 37) centred under them, the seven diplomacy rows
        // (image 4) on the base.
        Painted e(c.w, c.h);
        const int32_t left = c.w - width;
        e.Fill(PanelFixture_ImageColour(1), left, 0, c.w, c.h);
        int32_t y = 0;
        for (uint32_t image : {0u, 3u, 2u}) {
            e.Panel(c.digit, image, left, y);
            y += PanelFixture_ImageSize(c.digit, image).h;
        }
        e.Panel(c.digit, 37, left + (width - PanelFixture_ImageSize(c.digit, 37).w) / 2, y);
        const int32_t base = c.h < 800 ? 100 : 126;
        for (int32_t k = 0; k < 7; ++k) e.Panel(c.digit, 4, left, c.h - base - (7 - k) * 16);
        EXPECT_EQ(Differences(&ScreenSurface, e.pixels), "");
    }
}

// At every screen size the game offers, the side panel shows the same
// colours at the same places of its parts, and its parts lie apart: each
// gauge's number beside its bar, the gauges in their area, the selection
// icons in the info area, the movie window under it and the diplomacy
// rows under the movie window.
TEST_F(PanelGraphicsTest, TheSidePanelKeepsItsColoursAndItsPartsApartAtEveryScreenSize) {
    const struct {
        int32_t w, h;
    } sizes[] = {{640, 480}, {800, 600}, {1024, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
    std::vector<uint32_t> first;
    auto apart = [](const UiNode* a, const UiNode* b) {
        return a->right <= b->left || b->right <= a->left || a->bottom <= b->top || b->bottom <= a->top;
    };
    auto inside = [](const UiNode* n, int32_t l, int32_t t, int32_t r, int32_t b) {
        return n->left >= l && n->top >= t && n->right <= r && n->bottom <= b;
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        uint32_t error = 0;
        ASSERT_TRUE(Load(c.w, c.h, &error)) << error;
        OpenAndLayOut();
        UiNode_CallDraw(c.h, c.w, 0, 0, At(kInGameSidePanel));
        const uint32_t digit = InGamePanels_ScreenDigit(c.w, c.h);
        const int32_t left = c.w - PanelFixture_ImageSize(digit, 0).w;
        const int32_t i0 = PanelFixture_ImageSize(digit, 0).h, i3 = PanelFixture_ImageSize(digit, 3).h,
                      i2 = PanelFixture_ImageSize(digit, 2).h;
        // The first pixel of the minimap's frame, of the gauge area and of
        // the info area, and the background at the panel's lower left.
        const uint32_t* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
        std::vector<uint32_t> colours;
        for (int32_t y : {1, i0 + 1, i0 + i3 + 1, c.h - 2}) colours.push_back(pixels[size_t(y) * c.w + left + 1]);
        if (first.empty()) first = colours;
        EXPECT_EQ(colours, first) << "colours differ from 640 x 480's";

        for (uint32_t k = 0; k < 3; ++k) {
            const UiNode* g = At(kInGameGauges[k]);
            const UiNode* l = At(kInGameGaugeLabels[k]);
            EXPECT_TRUE(apart(g, l)) << "gauge " << k << " under its number";
            EXPECT_TRUE(inside(g, left, i0, c.w, i0 + i3)) << "gauge " << k;
            EXPECT_TRUE(inside(l, left, i0, c.w, i0 + i3)) << "number " << k;
            for (uint32_t j = 0; j < k; ++j) EXPECT_TRUE(apart(l, At(kInGameGaugeLabels[j]))) << k << " " << j;
        }
        UiNode* info = At(kInGameInfoStack);
        for (uint32_t p : {1u, 2u, 3u}) {
            info->firstChild = UiPageStack_Heads(info)[p];
            UiNode_CallLayout(info);
            // The text pages keep 4 pixels from the info area's edges.
            const int32_t m = p == 2 ? 0 : 4;
            EXPECT_TRUE(inside(At(kInGameInfoPages[p]), left + m, i0 + i3 + m, c.w - m, i0 + i3 + i2 - m))
                << "info page " << p;
        }
        for (uint32_t k = 0; k < InGamePanels_InfoIconsShown(); ++k) {
            EXPECT_TRUE(inside(At(kInGameInfoIconFirst + kInGameInfoIconBytes * k), left, i0 + i3, c.w, i0 + i3 + i2))
                << "icon " << k;
        }
        const UiNode* movie = At(kInGameAlertPageStack);
        EXPECT_GE(movie->top, i0 + i3 + i2);
        for (uint32_t k = 0; k < 7; ++k) {
            const UiNode* row = At(kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
            EXPECT_GE(row->top, movie->bottom) << "diplomacy row " << k;
            EXPECT_LE(row->bottom, c.h) << "diplomacy row " << k;
        }
    }
}

TEST_F(PanelGraphicsTest, GaugesShowTheLocalFactionsResources) {
    uint32_t error = 0;
    ASSERT_TRUE(Load(800, 600, &error));
    OpenAndLayOut();
    // Metrics of 800 x 600 and the three gauges and labels in the gauge area.
    int32_t words[4];
    std::memcpy(words, page + kInGameGaugeMetrics, sizeof words);
    EXPECT_EQ(std::vector<int32_t>(words, words + 4), (std::vector<int32_t>{4, 7, 112, 15}));
    const int32_t left = 800 - PanelFixture_ImageSize(1, 0).w, areaTop = PanelFixture_ImageSize(1, 0).h;
    const int32_t labels[3][4] = {{44, 9, 110, 16}, {44, 23, 110, 30}, {44, 37, 110, 44}};
    for (uint32_t k = 0; k < 3; ++k) {
        const UiNode* g = At(kInGameGauges[k]);
        EXPECT_EQ(g->left, left + 112);
        EXPECT_EQ(g->top, areaTop + 7 + 15 * static_cast<int32_t>(k));
        EXPECT_EQ(g->right, 800 - 4);
        EXPECT_EQ(g->bottom - g->top, DiagramFixture_ImageSize(1, 0).h);
        const UiNode* l = At(kInGameGaugeLabels[k]);
        EXPECT_EQ(std::vector<int32_t>({l->left - left, l->top - areaTop, l->right - left, l->bottom - areaTop}),
                  std::vector<int32_t>(labels[k], labels[k] + 4));
    }
    // The local faction's words in sixteenths.
    InGamePageRoot = page;
    reinterpret_cast<WorldContext*>(page + kInGameGameView)->viewFaction = 3;
    FactionRecord& r = Factions.records[3];
    r.stockA = 512 * 16;
    r.capacityA = 1024 * 16;
    r.stockB = -40;
    r.capacityB = 100 * 16;
    r.energyUsed = 0xFFFFFFF0u;  // the sum passes 32 bits
    r.energyShort = 0x20;
    r.generatorCapacity = 300 * 16;
    r.freeEnergy = 50 * 16;
    r.incomeB = 7;
    HudResources_Update();
    const UiGauge* a = reinterpret_cast<const UiGauge*>(At(kInGameGauges[0]));
    const UiGauge* b = reinterpret_cast<const UiGauge*>(At(kInGameGauges[1]));
    const UiGauge* energy = reinterpret_cast<const UiGauge*>(At(kInGameGauges[2]));
    EXPECT_EQ(a->value, 512);
    EXPECT_EQ(a->maximum, 1024);
    EXPECT_EQ(b->value, -3);
    EXPECT_EQ(b->maximum, 100);
    EXPECT_EQ(energy->value, 0x10000001);
    EXPECT_EQ(energy->maximum, 300);
    EXPECT_EQ(energy->marker, 57);
    EXPECT_EQ(std::u16string(HudResourceTexts[0]), u"512");
    // The first gauge drawn: track (0, 1 tiled, 2), the half fill (3, 4
    // tiled, 5) and the maximum's tick (21) at the track's end.
    Screen(800, 600, kFill);
    UiNode_CallDraw(600, 800, 0, 0, At(kInGameGauges[0]));
    auto size = [](uint32_t i) { return DiagramFixture_ImageSize(1, i); };
    auto colour = [](uint32_t i) { return DiagramFixture_ImageColour(i); };
    const UiNode* g = At(kInGameGauges[0]);
    Painted e(800, 600);
    const int32_t h = size(0).h, gl = g->left, gt = g->top;
    const int32_t ee = gl + size(0).w, gg = g->right - size(2).w, f = ee + (gg - ee) / 2;
    e.Fill(colour(0), gl, gt, ee, gt + h);
    e.Fill(colour(2), gg, gt, g->right, gt + h);
    e.Fill(colour(1), ee, gt, gg, gt + h);
    e.Fill(colour(3), ee - size(3).w, gt, ee, gt + h);
    e.Fill(colour(4), ee, gt, f, gt + h);
    e.Fill(colour(5), f, gt, f + size(5).w, gt + h);
    e.Fill(colour(21), gg, gt, gg + 1, gt + h);
    EXPECT_EQ(Differences(&ScreenSurface, e.pixels), "");
}

TEST_F(PanelGraphicsTest, DiplomacyRowsAndTheirIcons) {
    uint32_t error = 0;
    ASSERT_TRUE(Load(1024, 768, &error));
    OpenAndLayOut();
    InGamePageRoot = page;
    UiWindowGraphics = Asset(WindowSetFile_Build());
    reinterpret_cast<WorldContext*>(page + kInGameGameView)->viewFaction = 4;
    // Factions 2, 4 (local), 5 and 6 in play; the local faction's levels:
    // 2 hostile (169), 5 offered (170), 6 allied (171, disabled by the rule).
    for (uint32_t f : {2u, 4u, 5u, 6u}) Factions.playState[f] = 1;
    Factions.records[4].relations = 3u << 8 | 5u << 20 | 9u << 24;
    Factions.levelDiplomacyFlags = 1;
    DiplomacyPanel_Refresh(nullptr);
    Screen(1024, 768, kFill);
    for (uint32_t k = 0; k < 7; ++k) {
        UiNode* stack = At(kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        UiNode_CallDraw(768, 1024, 0, 0, stack);
    }
    // Three rows on the base (100 above the bottom of a 768-pixel screen),
    // the allied one without its picture; each icon at the row's left,
    // centred on the height of icon 169.
    Painted e(1024, 768);
    const int32_t width = PanelFixture_ImageSize(2, 0).w, left = 1024 - width;
    const uint32_t icons[3] = {169, 170, 171};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t top = 768 - 100 - (3 - k) * 16;
        if (k != 2) e.Panel(2, 4, left, top);
        const int32_t y = top + (16 - WindowTile_Height(169)) / 2;
        e.Fill(WindowTile_Colour(icons[k]), left + 2, y, left + 2 + WindowTile_Width(icons[k]),
               y + WindowTile_Height(icons[k]));
    }
    EXPECT_EQ(Differences(&ScreenSurface, e.pixels), "");
}

TEST_F(PanelGraphicsTest, OwnNodesLieInFreeTemplateSpaceAndTheLayoutIsComplete) {
    uint32_t count = 0, named = 0;
    const InGamePanelNodeSpan* own = InGamePanels_OwnNodes(&count);
    const InGameTemplateNode* nodes = InGameTemplate_Nodes(&named);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_LE(own[i].offset + own[i].bytes, kInGameTemplateBytes);
        for (uint32_t j = 0; j < named; ++j) {
            const uint32_t end = nodes[j].offset + InGameTemplate_KindBytes(nodes[j].kind, nodes[j].pages);
            EXPECT_TRUE(own[i].offset + own[i].bytes <= nodes[j].offset || end <= own[i].offset)
                << own[i].offset << " overlaps the template's node at " << nodes[j].offset;
        }
        for (uint32_t j = i + 1; j < count; ++j) {
            EXPECT_TRUE(own[i].offset + own[i].bytes <= own[j].offset || own[j].offset + own[j].bytes <= own[i].offset)
                << own[i].offset << " and " << own[j].offset;
        }
    }
    uint32_t error = 0;
    ASSERT_TRUE(Load(1024, 768, &error));
    OpenAndLayOut();
    // Every link of the panel's own nodes lies inside the relocated copy.
    std::vector<uint32_t> ownNodes;
    for (uint32_t k = 0; k < 3; ++k) ownNodes.insert(ownNodes.end(), {kInGameGauges[k], kInGameGaugeLabels[k]});
    for (uint32_t k = 0; k < 7; ++k) ownNodes.push_back(kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k);
    for (uint32_t p : {1u, 2u, 3u}) ownNodes.push_back(kInGameInfoPages[p]);
    for (uint32_t k = 0; k < kInGameInfoIcons; ++k) ownNodes.push_back(kInGameInfoIconFirst + kInGameInfoIconBytes * k);
    const uint32_t first = Ptr32_FromPointer(page), last = first + kInGameTemplateBytes;
    for (uint32_t offset : ownNodes) {
        const UiNode* n = At(offset);
        EXPECT_NE(n->width, -1) << offset << " relocated";
        for (uint32_t link : {n->parent, n->nextSibling, n->firstChild}) {
            EXPECT_TRUE(link == kUiNone || (link >= first && link < last)) << offset;
        }
    }
    // The windows draw the window asset's frame (the end-of-game page with
    // the end movie over it while that runs); the upgrade rows show tech
    // rows one under another, the list beside them.
    for (uint32_t w : kInGamePanelWindows) {
        const UiNodeClass* expected = w == kInGameMoviePage ? &InGameMoviePageClass : &PanelWindowClass;
        EXPECT_EQ(At(w)->classTable, Ptr32_FromPointer(expected)) << w;
    }
    for (uint32_t r = 0; r < 7; ++r) {
        const auto* row = reinterpret_cast<const UiImageButton*>(At(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r));
        EXPECT_EQ(row->asset, Ptr32_FromPointer(InGamePanels.tech));
        EXPECT_EQ(row->image, 0u);
        EXPECT_EQ(row->node.topOffset, 32 + 18 * static_cast<int32_t>(r));
        EXPECT_EQ(row->node.bottomOffset - row->node.topOffset, 18);
    }
    EXPECT_EQ(At(kInGameUpgradeList)->leftOffset, 16 + 120);
    EXPECT_EQ(At(kInGameUpgradeList)->bottomOffset, 32 + 7 * 18);
    // A window of the page drawn: its frame pieces and the centre.
    auto placeAlone = [this](uint32_t offset) {
        UiNode* n = At(offset);
        n->left = 10;
        n->top = 5;
        n->right = 70;
        n->bottom = 45;
        n->width = 60;
        n->height = 40;
        n->firstChild = kUiNone;
        return n;
    };
    Screen(100, 60, kFill);
    UiNode_CallDraw(60, 100, 0, 0, placeAlone(kInGamePanelWindows[0]));
    const uint32_t* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    EXPECT_EQ(pixels[5 * 100 + 10], WindowPanelFixture_ImageColour(0));
    EXPECT_EQ(pixels[5 * 100 + 69], WindowPanelFixture_ImageColour(1));
    EXPECT_EQ(pixels[5 * 100 + 40], WindowPanelFixture_ImageColour(2));
    EXPECT_EQ(pixels[25 * 100 + 10], WindowPanelFixture_ImageColour(3));
    EXPECT_EQ(pixels[25 * 100 + 69], WindowPanelFixture_ImageColour(4));
    EXPECT_EQ(pixels[44 * 100 + 10], WindowPanelFixture_ImageColour(5));
    EXPECT_EQ(pixels[44 * 100 + 69], WindowPanelFixture_ImageColour(6));
    EXPECT_EQ(pixels[44 * 100 + 40], WindowPanelFixture_ImageColour(7));
    EXPECT_EQ(pixels[25 * 100 + 40], WindowPanelFixture_ImageColour(8));
    EXPECT_EQ(pixels[2 * 100 + 40], kFill);

    // The end-of-game page: the same window while no movie frame is set;
    // with a frame (its picture's asset word), the frame stretched over the
    // whole page, corner to corner, and no window piece.
    Screen(100, 60, kFill);
    UiNode* moviePage = placeAlone(kInGameMoviePage);
    UiNode_CallDraw(60, 100, 0, 0, moviePage);
    pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    EXPECT_EQ(pixels[5 * 100 + 10], WindowPanelFixture_ImageColour(0));
    EXPECT_EQ(pixels[25 * 100 + 40], WindowPanelFixture_ImageColour(8));
    // A frame of one colour: every pixel of the page shows it.
    constexpr uint32_t kFrameColour = 0xFF405060u;
    GfxImageSpec frame{2, 2, -1, 0, 0, 2, 2, {}};
    for (int p = 0; p < 4; ++p) {
        for (int b = 0; b < 4; ++b) frame.pixels.push_back(static_cast<uint8_t>(kFrameColour >> (8 * b)));
    }
    void* movie = Asset(GfxFile_Build({}, {frame}));
    auto* picture = reinterpret_cast<UiPicture*>(moviePage);
    picture->asset = Ptr32_FromPointer(movie);
    picture->image = 0;
    UiNode_CallDraw(60, 100, 0, 0, moviePage);
    // The stretch's weights may round each channel by one.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 2) return false;
        }
        return true;
    };
    for (int32_t y : {5, 25, 44}) {
        for (int32_t x : {10, 40, 68}) EXPECT_PRED2(near, pixels[y * 100 + x], kFrameColour) << x << "," << y;
    }
    EXPECT_EQ(pixels[2 * 100 + 40], kFill);
    picture->asset = 0;
}

// Every button of the side panel (on every page of its stacks: the build
// lists, the ready list, the diplomacy rows, the control groups, the options
// and objectives buttons and the terrain editor's) shows a tooltip. The
// build lists' buttons take theirs from the entry they show
// (BuildLists_Tooltip claims them; their texts are the build lists' tests'),
// and the word before each, the button before it's last field, keeps what
// that button holds. Every other one has a text in English and German, kept
// in the word before its record; that word lies in free template space (a
// diplomacy row's in the row before it, in the field kept for it).
TEST_F(PanelGraphicsTest, EverySidePanelButtonHasATooltip) {
    uint32_t runs = 0, named = 0, own = 0;
    const InGameTooltipRun* run = InGamePanels_TooltipRuns(&runs);
    const InGameTemplateNode* nodes = InGameTemplate_Nodes(&named);
    const InGamePanelNodeSpan* spans = InGamePanels_OwnNodes(&own);
    for (uint32_t r = 0; r < runs; ++r) {
        if (run[r].text == kInGameTooltipOfEntry) continue;
        for (uint32_t k = 0; k < run[r].count; ++k) {
            const uint32_t word = run[r].first + run[r].stride * k - 4;
            for (uint32_t j = 0; j < named; ++j) {
                const uint32_t end = nodes[j].offset + InGameTemplate_KindBytes(nodes[j].kind, nodes[j].pages);
                EXPECT_TRUE(word + 4 <= nodes[j].offset || end <= word)
                    << "the tooltip word of " << word + 4 << " lies in the node at " << nodes[j].offset;
            }
            for (uint32_t j = 0; j < own; ++j) {
                const bool rowField = spans[j].offset == kInGameDiplomacyRowFirst && word >= spans[j].offset &&
                                      (word - spans[j].offset) % sizeof(DiplomacyRow) == offsetof(DiplomacyRow, nextTooltip);
                EXPECT_TRUE(rowField || word + 4 <= spans[j].offset || spans[j].offset + spans[j].bytes <= word)
                    << "the tooltip word of " << word + 4 << " lies in the panel's node at " << spans[j].offset;
            }
        }
    }
    const UiNodeClass* buttonClasses[] = {&UiPushButtonClass,  &UiOptionButtonClass,   &UiSpriteButtonClass,
                                          &InGameButtonClass,  &BuildMenuButtonClass,  &ReadyListButtonClass,
                                          &DiplomacyRowClass,  &UiImageButtonClass,    &UiIconButtonClass,
                                          &TerrainEditorMaterialButtonClass};
    for (const auto& screen : {std::pair{640, 480}, std::pair{1024, 768}}) {
        SCOPED_TRACE(std::to_string(screen.first) + " x " + std::to_string(screen.second));
        uint32_t error = 0;
        ASSERT_TRUE(Load(screen.first, screen.second, &error));
        OpenAndLayOut();
        InGamePageRoot = page;
        uint32_t buttons = 0;
        std::set<uint32_t> entries;
        // The side panel's subtree, every page of its stacks included.
        std::vector<const UiNode*> todo = {At(kInGameSidePanel)};
        while (!todo.empty()) {
            const UiNode* n = todo.back();
            todo.pop_back();
            if (n->classTable == Ptr32_FromPointer(&UiPageStackClass)) {
                const UiNode* stack = n;
                for (uint32_t p = 0; p < UiPageStack_Count(stack); ++p) {
                    if (const UiNode* head = UiNode_At(UiPageStack_Heads(const_cast<UiNode*>(stack))[p])) {
                        for (const UiNode* c = head; c != nullptr; c = UiNode_At(c->nextSibling)) todo.push_back(c);
                    }
                }
            } else {
                for (const UiNode* c = UiNode_At(n->firstChild); c != nullptr; c = UiNode_At(c->nextSibling)) {
                    todo.push_back(c);
                }
            }
            const uint32_t action = *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(n) + 80);
            const bool button = std::any_of(std::begin(buttonClasses), std::end(buttonClasses), [n](const UiNodeClass* c) {
                return n->classTable == Ptr32_FromPointer(c);
            });
            if (!button || action == kUiNone) continue;
            ++buttons;
            const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(n) - page);
            EXPECT_NE(n->state & kUiHasTooltip, 0u) << "the button at " << offset << " (action 0x" << std::hex << action
                                                     << ") has no tooltip";
            const uint32_t text = *(reinterpret_cast<const uint32_t*>(n) - 1);
            UiTooltipGiven given{};
            if (BuildLists_Tooltip(n, &given) != 0) {
                entries.insert(offset);
                EXPECT_FALSE(text >= kInGameCaptionFirstId && text < kInGameCaptionFirstId + kInGameCaptionRows)
                    << "a caption written over the field before the build-list button at " << offset;
                continue;
            }
            ASSERT_GE(text, kInGameCaptionFirstId) << offset;
            ASSERT_LT(text, kInGameCaptionFirstId + kInGameCaptionRows) << offset;
            for (bool german : {false, true}) {
                const char16_t* tip = InGameCaption_Get(text - kInGameCaptionFirstId, german);
                EXPECT_TRUE(tip != nullptr && tip[0] != 0) << offset;
            }
        }
        EXPECT_GE(buttons, 48u + 42u + 24u + 7u + 2u) << "the walk reached the lists' buttons";
        EXPECT_EQ(entries.size(), 48u + 42u + 24u) << "every build-list button takes its entry's tooltip";
    }
}

TEST_F(PanelGraphicsTest, FilesThatDoNotLoadOrHoldTooFewImagesAreRefused) {
    uint32_t error = 0;
    ASSERT_TRUE(Load(640, 480, &error));
    void* loaded = InGamePanels.panel;
    const struct {
        std::string file;
        Bytes bytes;
        std::string line;
        uint32_t error;
    } cases[] = {
        {"panel0.gfx", PanelFile_Build(0, kPanelFixtureImages - 1),
         "InGamePanels_LoadGraphics: \"gfx\\panel\\panel0.gfx\" holds 37 images, the panel needs 38; rejected",
         kErrorBadGfx},
        {"diagram0.gfx", DiagramFile_Build(0, kDiagramFixtureImages - 1),
         "InGamePanels_LoadGraphics: \"gfx\\panel\\diagram0.gfx\" holds 21 images, the panel needs 22; rejected",
         kErrorBadGfx},
        {"window.gfx", WindowPanelFile_Build(8),
         "InGamePanels_LoadGraphics: \"gfx\\panel\\window.gfx\" holds 8 images, the panel needs 9; rejected",
         kErrorBadGfx},
        {"tech.gfx", TechFile_Build(1),
         "InGamePanels_LoadGraphics: \"gfx\\panel\\tech.gfx\" holds 1 images, the panel needs 2; rejected",
         kErrorBadGfx},
        {"tech.gfx", Bytes{},
         "InGamePanels_LoadGraphics: \"gfx\\panel\\tech.gfx\" did not load (error 44); the game does not start",
         kErrorBadGfx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFiles();
        if (c.bytes.empty()) {
            Write(c.file, Bytes(100, 0));
        } else {
            Write(c.file, c.bytes);
        }
        std::memcpy(page, InGamePageTemplate(), kInGameTemplateBytes);
        LogCapture log;
        error = 0;
        EXPECT_FALSE(InGamePanels_LoadGraphics(page, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(log.Has(c.line)) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_EQ(std::memcmp(page, InGamePageTemplate(), kInGameTemplateBytes), 0) << "the copy stays as it was";
        EXPECT_EQ(InGamePanels.panel, loaded) << "the assets loaded before stay";
    }
    // A missing file: the loader's own error.
    WriteFiles();
    std::filesystem::remove(data_.path() + "/gfx/panel/window.gfx");
    LogCapture log;
    EXPECT_FALSE(InGamePanels_LoadGraphics(page, &error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(log.CountStartingWith("InGamePanels_LoadGraphics: \"gfx\\panel\\window.gfx\" did not load"), 1u);
}

// The terrain editor's buttons on every screen size: the tool bar and the
// option rows in the list area between the movie window and the diplomacy
// rows, the material buttons between the menu buttons and the screen's
// foot, none overlapping another of its page, each with the panel's images;
// the pictures fill the movie window's place.
TEST_F(PanelGraphicsTest, TheEditorsButtonsFitTheSidePanelOnEveryScreen) {
    struct Rect {
        int32_t l, t, r, b;
    };
    const auto rect = [](uint32_t offset) {
        const UiNode* n = At(offset);
        return Rect{n->left, n->top, n->right, n->bottom};
    };
    const auto inside = [](Rect a, Rect outer) {
        return a.l < a.r && a.t < a.b && a.l >= outer.l && a.r <= outer.r && a.t >= outer.t && a.b <= outer.b;
    };
    const auto apart = [](Rect a, Rect b) { return a.r <= b.l || b.r <= a.l || a.b <= b.t || b.b <= a.t; };
    const std::pair<int32_t, int32_t> screens[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (const auto& [w, h] : screens) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        uint32_t error = 0;
        ASSERT_TRUE(Load(w, h, &error));
        OpenAndLayOut();
        const uint32_t panel = Ptr32_FromPointer(InGamePanels.panel);
        const Rect side = rect(kInGameSidePanel), lists = rect(kEditorToolBarStack), movie = rect(kInGameAlertPageStack);
        const Rect menu = rect(kInGameObjectivesButton), diplomacy = rect(kInGameDiplomacyStackFirst);
        EXPECT_LE(movie.b, lists.t);
        EXPECT_LE(lists.b, diplomacy.t);
        std::vector<Rect> row;
        for (uint32_t t = 0; t < kTerrainEditorTools; ++t) {
            const auto* button = reinterpret_cast<const UiSpriteButton*>(At(kEditorToolButtons[t]));
            EXPECT_EQ(button->asset, panel);
            EXPECT_EQ(button->onImage, kEditorImageToolPressed[t]);
            const Rect r = rect(kEditorToolButtons[t]);
            EXPECT_TRUE(inside(r, lists)) << "tool " << t;
            for (const Rect& other : row) EXPECT_TRUE(apart(r, other)) << "tool " << t;
            row.push_back(r);
        }
        for (uint32_t t = 0; t < kTerrainEditorTools; ++t) {
            std::vector<Rect> options;
            for (uint32_t offset : kEditorOptionPageNodes[t]) {
                if (offset == 0) continue;
                EXPECT_EQ(reinterpret_cast<const UiSpriteButton*>(At(offset))->onImage, kEditorImageOptionPressed);
                const Rect r = rect(offset);
                EXPECT_TRUE(inside(r, lists)) << offset;
                for (const Rect& other : options) EXPECT_TRUE(apart(r, other)) << offset;
                for (const Rect& tool : row) EXPECT_TRUE(apart(r, tool)) << offset;
                options.push_back(r);
            }
        }
        const Rect foot = {side.l, menu.b, side.r, side.b};
        std::vector<Rect> grid;
        for (uint32_t k = 0; k < kTerrainEditorMaterialButtons; ++k) {
            const Rect r = rect(kEditorMaterialButton0 + kEditorMaterialButtonStride * k);
            EXPECT_TRUE(inside(r, foot)) << "material " << k;
            for (const Rect& other : grid) EXPECT_TRUE(apart(r, other)) << "material " << k;
            grid.push_back(r);
        }
        for (uint32_t p : kEditorPictureNodes) {
            const Rect r = rect(p);
            EXPECT_TRUE(r.l == movie.l && r.t == movie.t && r.r == movie.r && r.b == movie.b) << p;
        }
    }
}

// The selection's icons on the smallest and the largest screens, with the
// sample's info areas and taller ones: rows of three squares of a third of
// the area's width, as many rows as the area holds (one at least, four at
// most), each inside the area and apart from the others, the rest without
// room; pictures larger than their squares are drawn inside the area only.
TEST_F(PanelGraphicsTest, TheSelectionIconsStayInsideTheInfoArea) {
    const struct {
        int32_t w, h, infoHeight;
        uint32_t shown;
    } cases[] = {{640, 480, 0, 3},     {640, 480, 106, 6},    {640, 480, 400, 12},
                 {1920, 1080, 0, 3},   {1920, 1080, 207, 9},  {1920, 1080, 68, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " info " + std::to_string(c.infoHeight));
        const uint32_t digit = InGamePanels_ScreenDigit(c.w, c.h);
        Write("panel" + std::to_string(digit) + ".gfx", PanelFile_Build(digit, kPanelFixtureEditorImages, c.infoHeight));
        uint32_t error = 0;
        ASSERT_TRUE(Load(c.w, c.h, &error)) << error;
        EXPECT_EQ(InGamePanels_InfoIconsShown(), c.shown);
        OpenAndLayOut();
        UiNode* info = At(kInGameInfoStack);
        info->firstChild = UiPageStack_Heads(info)[2];
        UiNode_CallLayout(info);
        const UiNode* area = At(kInGameInfoPages[2]);
        EXPECT_TRUE(area->left == info->left && area->top == info->top && area->right == info->right &&
                    area->bottom == info->bottom);
        const int32_t square = PanelFixture_ImageSize(digit, 2).w / 3;
        for (uint32_t k = 0; k < kInGameInfoIcons; ++k) {
            const UiNode* icon = At(kInGameInfoIconFirst + kInGameInfoIconBytes * k);
            if (k >= c.shown) {
                EXPECT_TRUE(icon->left == icon->right || icon->top == icon->bottom) << "icon " << k << " has room";
                continue;
            }
            EXPECT_EQ(icon->left, info->left + static_cast<int32_t>(k % 3) * square) << k;
            EXPECT_EQ(icon->top, info->top + static_cast<int32_t>(k / 3) * square) << k;
            EXPECT_EQ(icon->right - icon->left, square) << k;
            EXPECT_TRUE(icon->top < icon->bottom && icon->bottom <= info->bottom && icon->right <= info->right) << k;
        }
        // The side panel drawn without icons, then with every icon showing
        // panel image 0 (wider and higher than a square): only pixels of
        // the area change, and some do.
        UiNode_CallDraw(c.h, c.w, 0, 0, At(kInGameSidePanel));
        const uint32_t* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
        const std::vector<uint32_t> bare(pixels, pixels + size_t(c.w) * c.h);
        for (uint32_t k = 0; k < kInGameInfoIcons; ++k) {
            auto* icon = reinterpret_cast<UiSpriteButton*>(At(kInGameInfoIconFirst + kInGameInfoIconBytes * k));
            icon->asset = Ptr32_FromPointer(InGamePanels.panel);
            icon->image = 0;
            icon->node.state &= ~kUiDisabled;
        }
        UiNode_CallDraw(c.h, c.w, 0, 0, At(kInGameSidePanel));
        uint32_t outside = 0, inside = 0;
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.w; ++x) {
                if (pixels[size_t(y) * c.w + x] == bare[size_t(y) * c.w + x]) continue;
                const bool within = x >= info->left && x < info->right && y >= info->top && y < info->bottom;
                ++(within ? inside : outside);
            }
        }
        EXPECT_EQ(outside, 0u) << "pixels drawn outside the info area";
        EXPECT_GT(inside, 0u) << "no icon drawn";
        InGamePanels_Release();
    }
}

// Every window over the game view lies inside the view on every screen
// size, and its controls lie inside it, clear of its frame (the widest
// frame piece and six pixels), each at least 16 pixels high, none over
// another; the pointer at the middle of each of its buttons and lists (made
// usable) reaches that control, past every node that comes before it in the
// window (the upgrade window's row panels fill it without a place of their
// own, before its description's list).
TEST_F(PanelGraphicsTest, TheWindowsAndTheirControlsFitTheViewOnEveryScreen) {
    struct Rect {
        int32_t l, t, r, b;
    };
    const auto rect = [](uint32_t offset) {
        const UiNode* n = At(offset);
        return Rect{n->left, n->top, n->right, n->bottom};
    };
    const auto apart = [](Rect a, Rect b) { return a.r <= b.l || b.r <= a.l || a.b <= b.t || b.b <= a.t; };
    const struct {
        const char* name;
        uint32_t window;
        std::vector<uint32_t> controls;
        std::vector<uint32_t> pointed;  // the controls the pointer reaches
    } windows[] = {
        {"save", kSavePage,
         {kSavePageListBox, kSavePageNameStack, kSavePageLabel, kSavePageSaveButton, kSavePageOverButton,
          kSavePageDeleteButton, kSavePageBackButton},
         {kSavePageSaveButton, kSavePageOverButton, kSavePageDeleteButton, kSavePageBackButton}},
        {"quit", kQuitWindow, {kQuitEndGameButton, kQuitLeaveRemovingButton, kQuitLeaveNetworkButton, kQuitBackButton},
         {kQuitEndGameButton, kQuitLeaveRemovingButton, kQuitLeaveNetworkButton, kQuitBackButton}},
        {"objectives", kObjectivesWindow,
         {InGame_ObjectivesTab(0), InGame_ObjectivesTab(1), InGame_ObjectivesTab(2), kObjectivesPages,
          kObjectivesCloseButton},
         {kObjectivesCloseButton}},
        {"upgrade", kInGameUpgradeWindow,
         {kInGameUpgradeHeader, kInGameUpgradeRowFirst, kInGameUpgradeRowFirst + 6 * kInGameUpgradeRowBytes,
          kInGameUpgradeList, kUpgradeStartButton, kUpgradeCloseButton},
         {kInGameUpgradeRowFirst, kInGameUpgradeRowFirst + 6 * kInGameUpgradeRowBytes, kUpgradeStartButton,
          kUpgradeCloseButton, kInGameUpgradeList}},
        {"options", 9460, {9552, 9648, 9744, 9840, 11060}, {}},
        {"chat", 7136, {7224, 7320, 7524, 7620, 7716}, {}},
    };
    const std::pair<int32_t, int32_t> screens[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
    for (const auto& [w, h] : screens) {
        uint32_t error = 0;
        ASSERT_TRUE(Load(w, h, &error));
        OpenAndLayOut();
        const int32_t inset = InGameWindows_Inset(InGamePanels.window);
        EXPECT_EQ(inset, 12) << "the fixture's frame pieces are 6 pixels";
        const Rect view = rect(kInGameGameViewStack);
        for (const auto& wnd : windows) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + wnd.name);
            const Rect r = rect(wnd.window);
            EXPECT_TRUE(r.l >= view.l && r.t >= view.t && r.r <= view.r && r.b <= view.b)
                << r.l << "," << r.t << " - " << r.r << "," << r.b;
            // Centred on the view.
            EXPECT_LE(std::abs((r.l + r.r) - (view.l + view.r)), 1);
            EXPECT_LE(std::abs((r.t + r.b) - (view.t + view.b)), 1);
            std::vector<Rect> placed;
            for (uint32_t offset : wnd.controls) {
                const Rect c = rect(offset);
                const int32_t margin = wnd.window == 7136 || wnd.window == 9460 || wnd.window == kInGameUpgradeWindow ? 8 : inset;
                EXPECT_TRUE(c.l >= r.l + margin && c.r <= r.r - margin && c.t >= r.t + margin && c.b <= r.b - margin)
                    << offset << ": " << c.l << "," << c.t << " - " << c.r << "," << c.b;
                EXPECT_GE(c.b - c.t, 16) << offset;
                EXPECT_GT(c.r - c.l, 40) << offset;
                for (const Rect& other : placed) EXPECT_TRUE(apart(c, other)) << offset;
                placed.push_back(c);
            }
            for (uint32_t offset : wnd.pointed) {
                UiNode* control = At(offset);
                const uint32_t state = control->state;
                control->state &= ~kUiDisabled;
                UiNode* hit = UiNode_CallHitTest((control->top + control->bottom) / 2,
                                                 (control->left + control->right) / 2, At(wnd.window));
                while (hit != nullptr && hit != control && hit != At(wnd.window)) hit = UiNode_At(hit->parent);
                EXPECT_EQ(hit, control) << offset;
                control->state = state;
            }
        }
    }
}

// The objectives window is 360 pixels high on the smallest screen and grows
// with a taller one, 60 pixels clear of the view's top and bottom, up to 560
// pixels, so that its Keys tab shows more rows: its text pages take all the
// height it gains.
TEST_F(PanelGraphicsTest, TheObjectivesWindowGrowsOnTallerScreensUpTo560Pixels) {
    const struct {
        int32_t w, h, height;
    } cases[] = {{640, 480, 360}, {800, 600, 480}, {1024, 768, 560}, {1920, 1080, 560}};
    int32_t besidePages = -1;  // the window's height less its pages', the same on every screen
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        uint32_t error = 0;
        ASSERT_TRUE(Load(c.w, c.h, &error)) << error;
        OpenAndLayOut();
        const UiNode* window = At(kObjectivesWindow);
        const UiNode* pages = At(kObjectivesPages);
        EXPECT_EQ(window->bottom - window->top, c.height);
        if (besidePages < 0) besidePages = (window->bottom - window->top) - (pages->bottom - pages->top);
        EXPECT_EQ((window->bottom - window->top) - (pages->bottom - pages->top), besidePages);
        InGamePanels_Release();
    }
}

// Pictures fitted into a 40 x 30 cell at (10, 20): their own size when they
// fit, else the largest size of their aspect that fits, rounded; centred.
TEST(InGameFitPictureTest, PicturesKeepTheirAspectInsideTheCell) {
    const InGamePictureRect cell = {10, 20, 50, 50};
    const struct {
        const char* name;
        int32_t w, h;
        InGamePictureRect cell, expected;
    } cases[] = {
        {"smaller: own size, centred", 20, 10, cell, {20, 30, 40, 40}},
        {"odd margins round down to the left and top", 21, 11, cell, {19, 29, 40, 40}},
        {"the cell's size", 40, 30, cell, {10, 20, 50, 50}},
        {"too wide: the cell's width", 80, 30, cell, {10, 27, 50, 42}},
        {"too high: the cell's height", 40, 60, cell, {20, 20, 40, 50}},
        {"larger and square", 100, 100, cell, {15, 20, 45, 50}},
        {"a little larger both ways", 45, 31, cell, {10, 21, 50, 49}},
        {"a little too high", 40, 31, cell, {10, 20, 49, 50}},
        {"a half row rounds up", 80, 45, cell, {10, 23, 50, 46}},
        {"a line keeps one row", 1000, 1, cell, {10, 34, 50, 35}},
        {"a column keeps one column", 1, 1000, cell, {29, 20, 30, 50}},
        {"a cell left of and above the screen", 20, 10, {-100, -50, -60, -20}, {-90, -40, -70, -30}},
        {"an empty cell", 20, 10, {10, 20, 10, 50}, {10, 20, 10, 20}},
        {"a reversed cell", 20, 10, {50, 20, 10, 50}, {50, 20, 50, 20}},
        {"an empty picture", 0, 10, cell, {10, 20, 10, 20}},
        {"a negative size", 20, -3, cell, {10, 20, 10, 20}},
        {"the largest picture in the largest cell", INT32_MAX, INT32_MAX, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {-(1 << 30), -(1 << 30), (1 << 30) - 1, (1 << 30) - 1}},
        {"the largest picture in a wide flat cell", INT32_MAX, INT32_MAX, {INT32_MIN, 0, INT32_MAX, 1000},
         {-501, 0, 499, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InGamePictureRect r = InGamePanels_FitPicture(c.w, c.h, c.cell);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// The fitted draw through the software slots: a picture that fits keeps its
// pixels (its origin plays no part), a larger one is stretched down over its
// fitted rectangle, and both stay inside the cell and the clip.
TEST_F(PanelGraphicsTest, PicturesAreDrawnFittedIntoTheirCell) {
    const uint32_t a = 0xFF406080u, b = 0xFF80A0C0u, o = kFill;
    GfxImageSpec small = GfxImage_Argb(2, 1, {a, b});
    small.originX = 5;
    small.originY = -3;
    void* asset = Asset(GfxFile_Build({}, {small, GfxImage_Argb(4, 2, {a, a, b, b, a, a, b, b})}));
    struct Case {
        const char* name;
        uint32_t image;
        InGamePictureRect cell;
        int32_t clipRight;
        std::vector<uint32_t> expected;  // 6 x 3
    };
    const Case cases[] = {
        {"fits: own pixels, centred", 0, {1, 0, 5, 3}, 6, {o, o, o, o, o, o, o, o, a, b, o, o, o, o, o, o, o, o}},
        {"larger: halved into a 2 x 1 cell", 1, {3, 1, 5, 2}, 6, {o, o, o, o, o, o, o, o, o, a, b, o, o, o, o, o, o, o}},
        {"larger: its aspect in a tall cell", 1, {0, 0, 2, 3}, 6, {o, o, o, o, o, o, a, b, o, o, o, o, o, o, o, o, o, o}},
        {"fits, clipped", 1, {0, 0, 6, 3}, 2, {o, a, o, o, o, o, o, a, o, o, o, o, o, o, o, o, o, o}},
        {"larger, clipped: 3 x 2", 1, {0, 0, 3, 3}, 2, {a, b, o, o, o, o, a, b, o, o, o, o, o, o, o, o, o, o}},
        {"no such image", 2, {0, 0, 6, 3}, 6, std::vector<uint32_t>(18, o)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen(6, 3, kFill);
        InGamePanels_DrawPictureFitted(3, c.clipRight, 0, 0, c.cell, c.image, asset);
        ExpectImage(&ScreenSurface, c.expected);
    }
    Screen(6, 3, kFill);
    InGamePanels_DrawPictureFitted(3, 6, 0, 0, {0, 0, 6, 3}, 0, nullptr);
    ExpectImage(&ScreenSurface, std::vector<uint32_t>(18, o));
}

TEST_F(PanelGraphicsTest, PictureSizesAndGridPlacement) {
    uint32_t w = 1, h = 1;
    EXPECT_FALSE(InGamePanels_PictureSize(34, &w, &h)) << "no panel asset yet";
    EXPECT_EQ(w, 0u);
    uint32_t error = 0;
    ASSERT_TRUE(Load(800, 600, &error));
    EXPECT_TRUE(InGamePanels_PictureSize(34, &w, &h));
    EXPECT_EQ(w, 30u);
    EXPECT_EQ(h, 26u);
    EXPECT_TRUE(InGamePanels_PictureSize(2, &w, &h));
    EXPECT_EQ(w, 184u);
    EXPECT_FALSE(InGamePanels_PictureSize(kPanelFixtureEditorImages, &w, &h));
    // Cells of 30 x 26, borders 4 + 4 wide (27, 28) and 5 + 5 high (26, 31).
    const struct {
        uint32_t items, maxRows, maxColumns;
        int32_t right, bottom;
        uint32_t columns, rows;
    } cases[] = {
        {4, 6, 8, -39, -89, 4, 1},   {5, 6, 8, -39, -89, 4, 2},   {24, 6, 8, -39, -89, 4, 6},
        {25, 6, 8, -39, -89, 5, 5},  {30, 6, 8, -39, -89, 5, 6},  {48, 6, 8, -31, -71, 8, 6},
        {0, 6, 8, -39, -89, 0, 1},   {42, 7, 6, -39, -55, 6, 7},  {24, 6, 4, -39, -18, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        const InGameGridPlacement p =
            InGamePanels_GridPlacement(c.items, c.maxRows, c.maxColumns, c.right, c.bottom, InGamePanels_PictureSize);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.right, c.right);
        EXPECT_EQ(p.bottom, c.bottom);
        EXPECT_EQ(p.left, c.right - static_cast<int32_t>(c.columns * 30 + 8));
        EXPECT_EQ(p.top, c.bottom - static_cast<int32_t>(c.rows * 26 + 10));
        EXPECT_EQ(p.cellWidth, 30);
        EXPECT_EQ(p.cellHeight, 26);
        EXPECT_EQ(p.borderLeft, 4);
        EXPECT_EQ(p.borderTop, 5);
    }
    // Without a picture-size service every picture counts 0 x 0.
    const InGameGridPlacement none = InGamePanels_GridPlacement(5, 6, 8, -39, -89, nullptr);
    EXPECT_EQ(none.columns, 4u);
    EXPECT_EQ(none.left, -39);
    EXPECT_EQ(none.top, -89);
}

}  // namespace
