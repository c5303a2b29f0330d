// The build lists on a relocated in-game page: the layout tables, grid
// sizes and anchors, the lists' filters over fixture designs, the ready
// list, the build button's frames (price, queued copies, progress), the
// hovers and the click handlers with the records they queue in a network
// game; and the in-game buttons' press and release slots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <list>
#include <set>
#include <sstream>
#include <string>

#include "ingame/ingame_buttons.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "tests/fixtures/panel_files.h"
#include "tests/ingame/panels_support.h"
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/tooltip.h"
#include "data/text_resource.h"
#include "ui/richtext_layout.h"

namespace {

constexpr uint32_t kFactoryFlags = 0x06;  // what the fixture factories make
constexpr uint32_t kEnqueue = 0xFE0, kCancel = 0x1030, kTake = 0x12D0, kReturn = 0x14F0, kSell = 0x1570;

uint32_t Link(const void* record) { return Ptr32_FromPointer(record); }

class BuildListTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        unitModel_ = AddModel(1, 1);
        factoryModel_ = AddModel(30, 13, kFactoryFlags);
        padModel_ = AddModel(31, 22);
        producerModel_ = AddModel(32, 11);
        lockedModel_ = AddModel(9, 1, 0, 9);  // needs technology 9
        picture_ = Picture(0xFF3060A0);
    }
    std::vector<uint32_t> Ids(const uint32_t* items, uint32_t n) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < n; ++i) ids.push_back(AssetBytes_Get32(Ptr32_ToPointer<void>(items[i]), 8));
        return ids;
    }
    std::vector<uint32_t> Construction() {
        ConstructionMenu_Refresh(View());
        return Ids(ConstructionMenuItems, ConstructionMenuCount);
    }
    std::vector<uint32_t> Production() {
        ProductionMenu_Refresh(View());
        return Ids(ProductionMenuItems, ProductionMenuCount);
    }
    // Button `i` of the current layout of a list.
    UiNode* ConstructionButton(uint32_t i) { return Node(ConstructionMenuLayouts[ConstructionMenuColumns][i]); }
    UiNode* ProductionButton(uint32_t i) { return Node(ProductionMenuLayouts[ProductionMenuColumns][i]); }
    UiNode* ReadyButton(uint32_t i) { return Node(ReadyListLayouts[ReadyListColumns][i]); }
    // A build button's cell: image 34's, with a text line of font 1 and a
    // pixel on each side of it above and below the picture.
    int32_t BuildCellH() const { return kCellH + 2 * (Height(0, 1) + 2); }

    ModelDefinition *unitModel_ = nullptr, *factoryModel_ = nullptr, *padModel_ = nullptr, *producerModel_ = nullptr,
                    *lockedModel_ = nullptr;
    void* picture_ = nullptr;
};

// --- layout tables ---------------------------------------------------------

TEST(BuildListLayoutTest, EveryCountPlacesItemsByRowAndColumnOverTheTemplatesOrder) {
    struct Grid {
        const uint32_t* layouts;
        uint32_t counts, capacity, rows, first, stride;
    } grids[] = {
        {&ConstructionMenuLayouts[0][0], 9, 48, 6, 24188, 128},
        {&ProductionMenuLayouts[0][0], 7, 42, 7, 30536, 128},
        {&ReadyListLayouts[0][0], 5, 24, 6, 36116, 124},
    };
    for (const Grid& g : grids) {
        for (uint32_t c = 0; c < g.counts; ++c) {
            SCOPED_TRACE(std::to_string(g.first) + " columns " + std::to_string(c));
            const uint32_t* layout = g.layouts + c * g.capacity;
            std::set<uint32_t> seen(layout, layout + g.capacity);
            ASSERT_EQ(seen.size(), g.capacity) << "a permutation of the grid's buttons";
            for (uint32_t i = 0; i < g.capacity; ++i) {
                ASSERT_EQ((layout[i] - g.first) % g.stride, 0u);
                const uint32_t index = (layout[i] - g.first) / g.stride;
                ASSERT_LT(index, g.capacity);
                if (c <= 4) {
                    EXPECT_EQ(index, i) << "natural order";
                } else if (i < c * g.rows) {
                    // Row i / c, column i mod c: columns 0..3 row by row, then
                    // each further column top to bottom.
                    const uint32_t row = i / c, column = i % c;
                    const uint32_t expected = column < 4 ? row * 4 + column : 4 * g.rows + (column - 4) * g.rows + row;
                    EXPECT_EQ(index, expected) << i;
                }
            }
        }
    }
    // Spot checks: five columns put item 4 into the fifth column's first button.
    EXPECT_EQ(ConstructionMenuLayouts[5][4], 24188u + 128 * 24);
    EXPECT_EQ(ConstructionMenuLayouts[5][5], 24188u + 128 * 4);
    EXPECT_EQ(ConstructionMenuLayouts[8][7], 24188u + 128 * 42);
    EXPECT_EQ(ProductionMenuLayouts[6][5], 30536u + 128 * 35);
}

// --- sizes and anchors -----------------------------------------------------

// The build grids stand on each other at the bottom of the list area (the
// list panels' stack), production lowest, construction on it, two pixels
// apart; the ready grid hangs from the area's top; each list panel takes
// its grid's rectangle.
TEST_F(BuildListTest, GridsTakeColumnsAndRowsAndSitAtTheirAnchors) {
    const struct {
        uint32_t n, columns, rows;
    } shapes[] = {{0, 0, 1}, {3, 3, 1}, {4, 4, 1}, {5, 4, 2}, {24, 4, 6}, {25, 5, 5}, {30, 5, 6}, {48, 8, 6}};
    Army* factory = AddArmy(kLocal, factoryModel_);
    (void)factory;
    std::vector<ArmyAssetRecord*> designs;
    for (uint32_t i = 0; i < 48; ++i) designs.push_back(AddDesign(100 + i, 1 | kFactoryFlags, 1, picture_, 160 + i));
    for (int32_t screen : {800, 640}) {
        Layout(screen, 600);
        const int32_t right = screen >= 800 ? -39 : -31, bottom = -2;
        for (const auto& s : shapes) {
            SCOPED_TRACE(std::to_string(screen) + " wide, " + std::to_string(s.n) + " items");
            for (uint32_t i = 0; i < 48; ++i) AssetBytes_Put32(designs[i], 20, i < s.n ? 1 | kFactoryFlags : 0);
            EXPECT_EQ(Construction().size(), s.n);
            EXPECT_EQ(ConstructionMenuColumns, s.columns);
            const int32_t w = static_cast<int32_t>(s.columns) * kCellW + kBorderW;
            const int32_t h = static_cast<int32_t>(s.rows) * BuildCellH() + kBorderH;
            UiNode* panel = Node(23988);
            EXPECT_EQ(panel->leftOffset, right - w);
            EXPECT_EQ(panel->topOffset, bottom - h);
            EXPECT_EQ(panel->rightOffset, right);
            EXPECT_EQ(panel->bottomOffset, bottom);
            // Laid out: the panel's right edge lies 31 or 39 pixels in from
            // the list area's, its bottom 2 above the area's; the grid fills it.
            UiNode* area = Node(17712);
            UiNode* grid = Node(24096);
            EXPECT_EQ(panel->right, area->right + right);
            EXPECT_EQ(panel->bottom, area->bottom + bottom);
            EXPECT_EQ(panel->right - panel->left, w);
            EXPECT_EQ(grid->left, panel->left);
            EXPECT_EQ(grid->top, panel->top);
            EXPECT_EQ(grid->right, panel->right);
            EXPECT_EQ(grid->bottom, panel->bottom);
            EXPECT_EQ((panel->state & kUiDisabled) != 0, s.n == 0);
            // Items in their layout positions and cells, the rest disabled without picture and price.
            for (uint32_t i = 0; i < 48; ++i) {
                const BuildMenuButton* button = reinterpret_cast<const BuildMenuButton*>(ConstructionButton(i));
                ASSERT_EQ((button->button.sprite.node.state & kUiDisabled) != 0, i >= s.n) << i;
                if (i < s.n) {
                    const UiNode& cell = button->button.sprite.node;
                    EXPECT_EQ(cell.left, grid->left + 5 + static_cast<int32_t>(i % s.columns) * kCellW) << i;
                    EXPECT_EQ(cell.top, grid->top + 4 + static_cast<int32_t>(i / s.columns) * BuildCellH()) << i;
                    EXPECT_EQ(cell.right - cell.left, kCellW);
                    EXPECT_EQ(cell.bottom - cell.top, BuildCellH());
                }
                EXPECT_EQ(button->button.sprite.asset, i < s.n ? Link(picture_) : 0u) << i;
                EXPECT_EQ(button->price, i < s.n ? 160 + i : 0u) << i;
            }
        }
    }
    // One ready item, one production item and three construction items:
    // the two build grids on each other, the ready grid two pixels under
    // the area's top; a point in each grid goes to that grid's button.
    AddArmy(kLocal, producerModel_);
    AddDesign(200, 1 | 0x10, 1, picture_, 50);
    for (uint32_t i = 0; i < 48; ++i) AssetBytes_Put32(designs[i], 20, i < 3 ? 1 | kFactoryFlags : 0);
    Factions.records[kLocal].readyCount = 1;
    Factions.records[kLocal].readyList[0] = Link(designs[0]);
    for (int32_t screen : {800, 640}) {
        SCOPED_TRACE(screen);
        Layout(screen, 600);
        Construction();
        Production();
        ReadyListPanel_Refresh(View());
        // The ready list's cells hold only a picture, the build lists' also their texts.
        const int32_t row = kCellH + kBorderH, buildRow = BuildCellH() + kBorderH;
        EXPECT_EQ(Node(35916)->topFraction, 0u);
        EXPECT_EQ(Node(35916)->topOffset, 2);
        EXPECT_EQ(Node(35916)->bottomOffset, 2 + row);
        EXPECT_EQ(Node(35916)->rightOffset, screen >= 800 ? -39 : -31);
        EXPECT_EQ(Node(30336)->bottomOffset, -2);
        EXPECT_EQ(Node(23988)->bottomOffset, -2 - buildRow - 2);
        Layout(screen, 600);
        EXPECT_EQ(Node(35916)->top, Node(17988)->top + 2);
        const std::pair<UiNode*, uint32_t> hits[] = {
            {ReadyButton(0), 17988}, {ProductionButton(0), 17712}, {ConstructionButton(2), 17712}};
        for (const auto& [button, stack] : hits) {
            const int32_t y = (button->top + button->bottom) / 2, x = (button->left + button->right) / 2;
            EXPECT_EQ(UiNode_CallHitTest(y, x, Node(stack)), button);
        }
        Factions.records[kLocal].readyCount = 0;
        ReadyListPanel_Refresh(View());
        EXPECT_EQ(Node(30336)->bottomOffset, -2);
        EXPECT_EQ(Node(23988)->bottomOffset, -2 - buildRow - 2);
        Factions.records[kLocal].readyCount = 1;
    }
}

// Grids taller together than the list area take the room of the movie
// window above it (which then draws no idle picture) and, where that is not
// enough, get shorter cells: every entry of the three lists stays enabled,
// inside the area and the movie window's room, on no other entry, and a
// point at its centre reaches it; grids that fit keep their cells and leave
// the movie window its picture.
TEST_F(BuildListTest, GridsTallerThanTheAreaGetShorterCellsAndKeepEveryEntryInIt) {
    AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, producerModel_);
    std::vector<ArmyAssetRecord*> designs;
    for (uint32_t i = 0; i < 6; ++i) designs.push_back(AddDesign(100 + i, 1 | kFactoryFlags, 1, picture_, 16));
    for (uint32_t i = 0; i < 7; ++i) AddDesign(200 + i, 1 | 0x10, 1, picture_, 16);
    Factions.records[kLocal].readyCount = 2;
    Factions.records[kLocal].readyList[0] = Link(designs[0]);
    Factions.records[kLocal].readyList[1] = Link(designs[1]);
    UiNode* movie = Node(kInGameAlertPageStack);
    // The movie window 40 pixels high right above the area, as wide as the lists.
    const UiNode* lists = Node(17712);
    const InGameAnchor movieAnchor = {lists->leftFraction, lists->leftOffset, 0, 60,
                                      lists->rightFraction, lists->rightOffset, 0, 100};
    InGameNode_SetAnchor(movie, movieAnchor);
    // It shows its idle picture.
    UiPicture* moviePicture = reinterpret_cast<UiPicture*>(Node(kInGameAlertJumpPage));
    const UiPicture moviePictureBefore = *moviePicture;
    moviePicture->asset = MovieWindowPanelAsset.load();
    moviePicture->image = kMovieWindowPanelImage;
    // The side panel's other children span this fixture's whole panel: out
    // of the way of its walk, which then meets the lists and the movie window.
    std::vector<std::pair<UiNode*, uint32_t>> others;
    for (UiNode* child = UiNode_At(Node(kInGameSidePanel)->firstChild); child != nullptr;
         child = UiNode_At(child->nextSibling)) {
        if (child == Node(17712) || child == Node(17988) || child == movie) continue;
        others.push_back({child, child->state});
        child->state |= kUiDisabled;
    }
    int inMovieRoom = 0;
    // Areas a few pixels apart: the pixels the grids lack are shared out
    // over their rows with every remainder.
    for (const int32_t area : {400, 284, 283, 282, 281, 280, 279, 278, 277, 220}) {
        SCOPED_TRACE("an area " + std::to_string(area) + " high");
        for (uint32_t stack : {17712u, 17988u}) {
            UiNode* n = Node(stack);
            n->topFraction = 0;
            n->topOffset = 100;
            n->bottomFraction = 0x80000000u;
            n->bottomOffset = -(600 - 100 - area);
        }
        Layout(640, 600);
        EXPECT_EQ(Construction().size(), 6u);
        EXPECT_EQ(Production().size(), 7u);
        ReadyListPanel_Refresh(View());
        Layout(640, 600);
        std::vector<std::pair<UiNode*, uint32_t>> shown;
        for (uint32_t i = 0; i < 6; ++i) shown.push_back({ConstructionButton(i), 17712});
        for (uint32_t i = 0; i < 7; ++i) shown.push_back({ProductionButton(i), 17712});
        for (uint32_t i = 0; i < 2; ++i) shown.push_back({ReadyButton(i), 17988});
        const UiNode* stack = Node(17712);
        ASSERT_EQ(stack->bottom - stack->top, area);
        EXPECT_EQ(InGameMovieRoomLent, area != 400) << "the movie window lends its room only when the grids need it";
        const int32_t top = InGameMovieRoomLent ? stack->top - 40 : stack->top;
        // Each list's grid (it fills its panel) inside the room, whatever
        // the pixels the cells were cut by.
        for (const auto& [panel, entries] : {std::pair{kConstructionPanel, ConstructionMenuCount},
                                              std::pair{kProductionPanel, ProductionMenuCount},
                                              std::pair{kReadyPanel, ReadyListCount}}) {
            if (entries == 0) continue;
            SCOPED_TRACE("the list panel at " + std::to_string(panel));
            EXPECT_GE(Node(panel)->top, top);
            EXPECT_LE(Node(panel)->bottom, stack->bottom);
        }
        for (size_t k = 0; k < shown.size(); ++k) {
            const UiNode* b = shown[k].first;
            SCOPED_TRACE("entry " + std::to_string(k));
            EXPECT_EQ(b->state & kUiDisabled, 0u);
            EXPECT_GE(b->top, top);
            EXPECT_LE(b->bottom, stack->bottom);
            if (area == 400 && k < 13) {
                EXPECT_EQ(b->bottom - b->top, BuildCellH()) << "the grids fit: cells as they are";
            }
            for (size_t j = 0; j < k; ++j) {
                const UiNode* o = shown[j].first;
                EXPECT_TRUE(b->right <= o->left || o->right <= b->left || b->bottom <= o->top || o->bottom <= b->top)
                    << "on entry " << j;
            }
            const int32_t y = (b->top + b->bottom) / 2, x = (b->left + b->right) / 2;
            EXPECT_EQ(UiNode_CallHitTest(y, x, Node(shown[k].second)), b);
            if (InGameMovieRoomLent && y < stack->top && x >= movie->left && x < movie->right) {
                EXPECT_EQ(SidePanel_HitTest(y, x, Node(kInGameSidePanel)), b) << "in the movie window's idle room";
                ++inMovieRoom;
            }
        }
    }
    EXPECT_GT(inMovieRoom, 0) << "entries stand in the movie window's room";
    // A movie that plays is drawn over the grids' top and takes the points it covers.
    ASSERT_TRUE(InGameMovieRoomLent);
    moviePicture->image = kMovieWindowPanelImage + 1;
    const int32_t movieY = (movie->top + movie->bottom) / 2, movieX = (movie->left + movie->right) / 2;
    const UiNode* hit = SidePanel_HitTest(movieY, movieX, Node(kInGameSidePanel));
    EXPECT_TRUE(hit == Node(kInGameAlertJumpPage) || UiNode_At(hit->parent) == Node(kInGameAlertJumpPage))
        << "the movie window or its countdown";
    // In the terrain editor the movie window's place shows the editor's
    // pictures: the grids never take its room there.
    moviePicture->image = kMovieWindowPanelImage;
    UiNode* toolBar = Node(kEditorToolBarStack);
    const uint32_t toolBarPage = UiPageStack_CurrentPage(toolBar);
    UiPageStack_ShowPage(kEditorToolBarPage, toolBar);
    Layout(640, 600);
    EXPECT_EQ(Construction().size(), 6u);
    Layout(640, 600);
    EXPECT_FALSE(InGameMovieRoomLent) << "the movie window's room lent in the terrain editor";
    for (uint32_t i = 0; i < 6; ++i) EXPECT_GE(ConstructionButton(i)->top, movie->bottom) << "on the editor's pictures";
    for (uint32_t i = 0; i < 7; ++i) EXPECT_GE(ProductionButton(i)->top, movie->bottom) << "on the editor's pictures";
    UiPageStack_ShowPage(toolBarPage, toolBar);
    *moviePicture = moviePictureBefore;
    for (const auto& [child, state] : others) child->state = state;
    Factions.records[kLocal].readyCount = 0;
    InGameMovieRoomLent = false;
}

// A list that gains or loses entries moves no entry of the other kind: the
// ready grid grows from the list area's top down, the build grids from its
// bottom up, into the room between them. A pointer resting on a build
// entry keeps it while buildings are made (the ready list gains one) or
// placed, and one resting on a ready entry keeps it while research opens a
// design (a build list gains one). Where the room between them runs out,
// the ready grid is pushed up into the movie window's room, and where that
// is not enough its cells get shorter first: the build entries stay.
TEST_F(BuildListTest, AListThatGrowsOrShrinksMovesNoEntryOfTheOtherKind) {
    AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, producerModel_);
    std::vector<ArmyAssetRecord*> units, buildings;
    for (uint32_t i = 0; i < 8; ++i) units.push_back(AddDesign(100 + i, 0, 1, picture_, 16));
    for (uint32_t i = 0; i < 7; ++i) buildings.push_back(AddDesign(200 + i, 0, 1, picture_, 16));
    // Movie window right above the area, 40 pixels high, showing its idle picture.
    const UiNode* lists = Node(17712);
    const InGameAnchor movieAnchorBefore = {Node(kInGameAlertPageStack)->leftFraction, Node(kInGameAlertPageStack)->leftOffset,
                                            Node(kInGameAlertPageStack)->topFraction, Node(kInGameAlertPageStack)->topOffset,
                                            Node(kInGameAlertPageStack)->rightFraction, Node(kInGameAlertPageStack)->rightOffset,
                                            Node(kInGameAlertPageStack)->bottomFraction, Node(kInGameAlertPageStack)->bottomOffset};
    InGameNode_SetAnchor(Node(kInGameAlertPageStack),
                         {lists->leftFraction, lists->leftOffset, 0, 60, lists->rightFraction, lists->rightOffset, 0, 100});
    struct Counts {
        uint32_t construction, production, ready;
    };
    auto set = [&](const Counts& n) {
        for (uint32_t i = 0; i < units.size(); ++i) AssetBytes_Put32(units[i], 20, i < n.construction ? 1 | kFactoryFlags : 0);
        for (uint32_t i = 0; i < buildings.size(); ++i) AssetBytes_Put32(buildings[i], 20, i < n.production ? 1 | 0x10 : 0);
        Factions.records[kLocal].readyCount = n.ready;
        for (uint32_t i = 0; i < n.ready; ++i) Factions.records[kLocal].readyList[i] = Link(buildings[0]);
    };
    auto area = [&](int32_t height) {
        for (uint32_t stack : {17712u, 17988u}) {
            UiNode* n = Node(stack);
            n->topFraction = 0;
            n->topOffset = 100;
            n->bottomFraction = 0x80000000u;
            n->bottomOffset = -(600 - 100 - height);
        }
    };
    using Rects = std::vector<std::array<int32_t, 4>>;
    auto rects = [&](bool build) {
        Rects out;
        auto add = [&](UiNode* n) { out.push_back({n->left, n->top, n->right, n->bottom}); };
        if (build) {
            for (uint32_t i = 0; i < ConstructionMenuCount; ++i) add(ConstructionButton(i));
            for (uint32_t i = 0; i < ProductionMenuCount; ++i) add(ProductionButton(i));
        } else {
            for (uint32_t i = 0; i < ReadyListCount; ++i) add(ReadyButton(i));
        }
        return out;
    };
    const struct {
        const char* name;
        Counts before, after;
        bool tight;  // the area leaves no room for the ready grid beside the build grids
    } cases[] = {
        {"the first building made", {3, 1, 0}, {3, 1, 1}, false},
        {"the fifth building made: a second ready row", {3, 1, 4}, {3, 1, 5}, false},
        {"every building placed", {3, 1, 5}, {3, 1, 0}, false},
        {"research opens a unit: a second construction row", {3, 1, 2}, {5, 1, 2}, false},
        {"research opens a building", {3, 1, 2}, {3, 2, 2}, false},
        {"a unit outdated", {5, 1, 2}, {4, 1, 2}, false},
        {"the first building made where the room runs out", {3, 1, 0}, {3, 1, 1}, true},
        {"the fifth building made where even the movie window's room runs out", {3, 1, 0}, {3, 1, 5}, true},
    };
    for (int32_t screen : {800, 640}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(screen) + " wide, " + c.name);
            area(400);
            set(c.before);
            Layout(screen, 600);
            Construction();
            Production();
            ReadyListPanel_Refresh(View());
            if (c.tight) {
                // Room for the build grids and a gap, 20 pixels short of a ready row.
                area(lists->bottom - Node(kConstructionPanel)->top + 2 + 2 + (kCellH + kBorderH) - 20);
                Layout(screen, 600);
                ReadyListPanel_Refresh(View());
            }
            const bool readyGrows = c.after.ready != c.before.ready;
            const Rects kept = rects(readyGrows);
            const int32_t lentBefore = InGameMovieRoomLent;
            set(c.after);
            if (readyGrows) {
                ReadyListPanel_Refresh(View());
            } else {
                Construction();
                Production();
            }
            EXPECT_EQ(ConstructionMenuCount, c.after.construction);
            EXPECT_EQ(ProductionMenuCount, c.after.production);
            EXPECT_EQ(ReadyListCount, c.after.ready);
            EXPECT_EQ(rects(readyGrows), kept) << "entries of the other kind moved";
            if (c.tight) {
                EXPECT_FALSE(lentBefore);
                EXPECT_TRUE(InGameMovieRoomLent) << "the ready grid takes the movie window's room";
                EXPECT_LT(Node(kReadyPanel)->top, lists->top);
                EXPECT_GE(Node(kReadyPanel)->top, lists->top - 40) << "inside the movie window's room";
                EXPECT_LE(Node(kReadyPanel)->bottom + 2, Node(kConstructionPanel)->top) << "on the build grids";
                EXPECT_EQ(ReadyButton(0)->bottom - ReadyButton(0)->top < kCellH, c.after.ready > 4)
                    << "the ready cells shortened where two rows do not fit";
            } else if (c.after.ready != 0) {
                EXPECT_EQ(Node(kReadyPanel)->top, lists->top + 2) << "under the area's top";
            }
        }
    }
    set({0, 0, 0});
    area(400);
    InGameNode_SetAnchor(Node(kInGameAlertPageStack), movieAnchorBefore);
    InGameMovieRoomLent = false;
}

// A list that grows, shrinks or changes its order by itself (research opens
// or outdates a design, a producer is lost, a building is made or sold) keeps every
// entry in place while the pointer rests on its grid, or where the grid
// would spread to: a click there names the entry drawn under the pointer, a
// hover shows it, and the page tick shows the new list once the pointer has
// left the grid. A change that moves nothing drawn (another grid's, a grid
// that appears where none was drawn, or with the pointer off the lists) is
// shown at once.
TEST_F(BuildListTest, AListThatChangesUnderARestingPointerWaitsUntilThePointerLeaves) {
    AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, producerModel_);
    std::vector<ArmyAssetRecord*> units;
    for (uint32_t i = 0; i < 6; ++i) units.push_back(AddDesign(100 + i, 0, 1, picture_, 16));
    ArmyAssetRecord* building = AddDesign(200, 1 | 0x10, 1, picture_, 16);
    const auto slotOf = [](ArmyAssetRecord* design) { return std::find(std::begin(ArmyAssetTable), std::end(ArmyAssetTable), design); };
    struct Lists {
        std::vector<uint32_t> units;  // the units available, in table order (ids 100 + i)
        uint32_t ready;               // ready buildings
        bool swapped;                 // units 0 and 1 change their table slots
    };
    auto set = [&](const Lists& l) {
        ArmyAssetRecord** first = slotOf(units[0]);
        ArmyAssetRecord** second = slotOf(units[1]);
        if ((first > second) != l.swapped) std::swap(*first, *second);
        for (ArmyAssetRecord* u : units) AssetBytes_Put32(u, 20, 0);
        for (uint32_t i : l.units) AssetBytes_Put32(units[i], 20, 1 | kFactoryFlags);
        Factions.records[kLocal].readyCount = l.ready;
        for (uint32_t i = 0; i < l.ready; ++i) Factions.records[kLocal].readyList[i] = Link(building);
    };
    auto refreshAll = [&] {
        Construction();
        Production();
        ReadyListPanel_Refresh(View());
    };
    auto centre = [](const UiNode* n) { return std::pair<int32_t, int32_t>{(n->top + n->bottom) / 2, (n->left + n->right) / 2}; };
    auto pointAt = [](std::pair<int32_t, int32_t> p) {
        MouseState.y = p.first;
        MouseState.x = p.second;
    };
    using Shown = std::vector<std::pair<uint32_t, std::array<int32_t, 4>>>;  // design id and cell
    auto shown = [&] {
        Shown out;
        for (uint32_t i = 0; i < ConstructionMenuCount; ++i) {
            const UiNode* n = ConstructionButton(i);
            out.push_back({AssetBytes_Get32(Ptr32_ToPointer<void>(ConstructionMenuItems[i]), 8), {n->left, n->top, n->right, n->bottom}});
        }
        return out;
    };
    enum Aim { kFirstUnit, kSecondUnit, kWhereTheFirstUnitWillBe, kReadyEntry, kOffTheLists };
    const struct {
        const char* name;
        Lists before, after;
        Aim aim;
        bool held;
    } cases[] = {
        {"research opens a unit after the one under the pointer", {{0}, 1, false}, {{0, 1}, 1, false}, kFirstUnit, true},
        {"research opens a unit: a second construction row", {{0, 1, 2, 3}, 1, false}, {{0, 1, 2, 3, 4}, 1, false},
         kSecondUnit, true},
        {"a unit outdated before the one under the pointer", {{0, 1}, 1, false}, {{1}, 1, false}, kSecondUnit, true},
        {"the last producer lost", {{0, 1}, 1, false}, {{}, 1, false}, kFirstUnit, true},
        {"two units change their order", {{0, 1}, 1, false}, {{0, 1}, 1, true}, kFirstUnit, true},
        {"a unit opened: the grid spreads to the pointer, where the first unit would move", {{0}, 1, false},
         {{0, 1}, 1, false}, kWhereTheFirstUnitWillBe, true},
        {"the first unit appears under the pointer", {{}, 1, false}, {{0}, 1, false}, kWhereTheFirstUnitWillBe, false},
        {"a unit opened while the pointer rests on a ready entry", {{0}, 1, false}, {{0, 1}, 1, false}, kReadyEntry,
         false},
        {"a second building made while the pointer rests on the ready entry", {{0}, 1, false}, {{0}, 2, false},
         kReadyEntry, true},
        {"the ready building sold while the pointer rests on it", {{0}, 1, false}, {{0}, 0, false}, kReadyEntry, true},
        {"a building made while the pointer rests on a unit", {{0, 1}, 1, false}, {{0, 1}, 2, false}, kFirstUnit, false},
        {"research opens a unit while the pointer is off the lists", {{0}, 1, false}, {{0, 1}, 1, false}, kOffTheLists,
         false},
    };
    NetModeFlags = 2;
    for (int32_t screen : {800, 640}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(screen) + " wide, " + c.name);
            pointAt({0, 0});
            Layout(screen, 600);
            std::pair<int32_t, int32_t> aim{0, 0};
            if (c.aim == kWhereTheFirstUnitWillBe) {
                set(c.after);
                refreshAll();
                aim = centre(ConstructionButton(0));
            }
            set(c.before);
            refreshAll();
            const Shown before = shown();
            const uint32_t readyBefore = ReadyListCount;
            if (c.aim == kFirstUnit || c.aim == kSecondUnit) aim = centre(ConstructionButton(c.aim == kFirstUnit ? 0 : 1));
            if (c.aim == kReadyEntry) aim = centre(ReadyButton(0));
            pointAt(aim);
            set(c.after);
            refreshAll();
            if (!c.held) {
                EXPECT_EQ(ConstructionMenuCount, c.after.units.size());
                EXPECT_EQ(ReadyListCount, c.after.ready);
                continue;
            }
            EXPECT_EQ(shown(), before) << "the construction list changed under the pointer";
            EXPECT_EQ(ReadyListCount, readyBefore);
            // The entry under the pointer is the one drawn there: hovered,
            // and clicked, it names its design.
            UiNode* under = UiNode_CallHitTest(aim.first, aim.second, Node(17712));
            if (c.aim == kFirstUnit || c.aim == kSecondUnit) {
                ASSERT_NE(under, nullptr);
                HoveredDesign = 0;
                BuildMenu_PointerOver(aim.first, aim.second, under);
                const uint32_t drawn = AssetBytes_Get32(Ptr32_ToPointer<void>(static_cast<uint32_t>(HoveredDesign)), 8);
                EXPECT_EQ(drawn, before[c.aim == kSecondUnit ? 1 : 0].first);
                InGameButton_Of(under)->clickFlags = 0;
                ConstructionMenu_ButtonClick(under);
                EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kEnqueue, 1, drawn, kLocal}}));
            } else if (c.aim == kReadyEntry) {
                // The ready entry drawn under the pointer takes the building drawn.
                UiNode* ready = UiNode_CallHitTest(aim.first, aim.second, Node(17988));
                ASSERT_EQ(ready, ReadyButton(0));
                InGameButton_Of(ready)->clickFlags = 0;
                ReadyListPanel_ButtonClick(ready);
                EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kReturn, 0, 0, kLocal}, {kTake, 0, 200, kLocal}}));
            } else {
                EXPECT_TRUE(under == nullptr || (under->state & kUiDisabled) != 0) << "no entry under the pointer yet";
            }
            // The page tick keeps it while the pointer rests there, and
            // shows the new list once it has left.
            BuildLists_ApplyPending(root_);
            EXPECT_EQ(shown(), before);
            pointAt({0, 0});
            BuildLists_ApplyPending(root_);
            EXPECT_EQ(ConstructionMenuCount, c.after.units.size());
            EXPECT_EQ(ReadyListCount, c.after.ready);
            Construction();
            EXPECT_EQ(shown().size(), c.after.units.size()) << "a later refresh agrees";
        }
    }
    set({{}, 0, false});
    refreshAll();
}

// --- filters ---------------------------------------------------------------

TEST_F(BuildListTest, TheConstructionListFollowsProducersTechnologyPicturesAndSuccessors) {
    Army* factory = AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, padModel_);
    AddArmy(2, AddModel(33, 13, 0x20));  // another faction's factory adds nothing
    AddDesign(10, 1 | 0x02, 1, picture_, 16);          // the factory makes it
    AddDesign(11, 1 | 0x08, 1, picture_, 16);          // pads make it
    AddDesign(12, 1 | 0x20, 1, picture_, 16);          // only the other faction's factory
    AddDesign(13, 0x02, 1, picture_, 16);              // not available
    AddDesign(14, 1 | 0x02, 9, picture_, 16);          // its model's technology is missing
    AddDesign(15, 1 | 0x02, 1, nullptr, 16);           // no picture
    AddDesign(16, 1 | 0x10, 1, picture_, 16);          // a building: no producer bit
    AddDesign(17, 1 | 0x04, 1, picture_, 16, {10});    // outdated: successor 10 is buildable
    AddDesign(18, 1 | 0x04, 1, picture_, 16, {14});    // successor 14 lacks its technology: stays
    AddDesign(19, 1 | 0x04, 1, picture_, 16, {0, 77});  // an unknown successor is no successor
    EXPECT_EQ(Construction(), (std::vector<uint32_t>{10, 11, 18, 19})) << "all own factories and pads";
    // A queued copy keeps an outdated design listed.
    FactionRecord& record = Factions.records[kLocal];
    record.productionQueue[0] = Link(ArmyAsset_Find(17));
    record.queueCount = 1;
    EXPECT_EQ(Construction(), (std::vector<uint32_t>{10, 11, 17, 18, 19}));
    // So does one being made by an own factory.
    record.queueCount = 0;
    ModelRuntime_Word(RuntimeOf(factory), 96) = 17;
    ModelRuntime_Word(RuntimeOf(factory), 184) = 1;
    EXPECT_EQ(Construction(), (std::vector<uint32_t>{10, 11, 17, 18, 19}));
    ModelRuntime_Word(RuntimeOf(factory), 184) = 0;
    // A selected factory offers only what its class flags make.
    Select({factory});
    EXPECT_EQ(Construction(), (std::vector<uint32_t>{10, 18, 19}));
    // Without any producer nothing is offered.
    Select({});
    View()->objects = 0;
    EXPECT_TRUE(Construction().empty());
    EXPECT_NE(Node(23988)->state & kUiDisabled, 0u) << "the empty panel is hidden";
}

TEST_F(BuildListTest, TheProductionListNeedsAClass11ModelAndSwitchesTheReadyPanel) {
    AddDesign(40, 1 | 0x10, 1, picture_, 16);
    AddDesign(41, 1 | 0x10, 1, picture_, 16, {40});  // outdated (mask 16)
    AddDesign(42, 1 | 0x02, 1, picture_, 16);        // not a building
    AddArmy(kLocal, factoryModel_);
    EXPECT_TRUE(Production().empty()) << "no class-11 model";
    EXPECT_NE(Node(35916)->state & kUiDisabled, 0u) << "no items, no ready buildings";
    Factions.records[kLocal].readyCount = 1;
    Production();
    EXPECT_EQ(Node(35916)->state & kUiDisabled, 0u) << "the ready list is not empty";
    Factions.records[kLocal].readyCount = 0;
    AddArmy(2, producerModel_);
    EXPECT_TRUE(Production().empty()) << "another faction's producer";
    AddArmy(kLocal, producerModel_);
    EXPECT_EQ(Production(), (std::vector<uint32_t>{40}));
    EXPECT_EQ(Node(35916)->state & kUiDisabled, 0u);
    EXPECT_EQ(Node(30336)->state & kUiDisabled, 0u);
}

TEST_F(BuildListTest, TheReadyListTakesPicturedEntriesAndIsEmptyWhileInputIsBlocked) {
    ArmyAssetRecord* a = AddDesign(50, 1 | 0x10, 1, picture_, 16);
    ArmyAssetRecord* b = AddDesign(51, 1 | 0x10, 1, nullptr, 16);
    FactionRecord& record = Factions.records[kLocal];
    for (uint32_t i = 0; i < 64; ++i) record.readyList[i] = Link(i % 3 == 1 ? b : a);
    record.readyCount = 5;
    ReadyListPanel_Refresh(View());
    EXPECT_EQ(ReadyListCount, 3u);  // entries 0, 2 and 3
    EXPECT_EQ(Node(36024)->state & kUiDisabled, 0u);
    EXPECT_EQ(ReadyButton(2)->state & kUiDisabled, 0u);
    EXPECT_EQ(InGameButton_Of(ReadyButton(2))->sprite.asset, Link(picture_));
    EXPECT_NE(ReadyButton(3)->state & kUiDisabled, 0u);
    EXPECT_EQ(InGameButton_Of(ReadyButton(3))->sprite.asset, 0u);
    // A count above 64 reads as 64; at most 24 are shown.
    record.readyCount = 0xFFFFFFFFu;
    ReadyListPanel_Refresh(View());
    EXPECT_EQ(ReadyListCount, 24u);
    EXPECT_EQ(ReadyListColumns, 4u);
    // Input blocked: empty, the grid hidden.
    GameFlagWord = 0x100;
    ReadyListPanel_Refresh(View());
    EXPECT_EQ(ReadyListCount, 0u);
    EXPECT_NE(Node(36024)->state & kUiDisabled, 0u);
}

TEST_F(BuildListTest, RefreshesOutsideTheRunningPageDoNothing) {
    AddArmy(kLocal, factoryModel_);
    AddDesign(10, 1 | 0x02, 1, picture_, 16);
    WorldContext elsewhere{};
    ConstructionMenu_Refresh(&elsewhere);
    ProductionMenu_Refresh(nullptr);
    EXPECT_EQ(ConstructionMenuCount, 0u);
    // A local faction above 7 lists nothing.
    View()->viewFaction = 9;
    EXPECT_TRUE(Construction().empty());
}

// --- frames ----------------------------------------------------------------

class BuildButtonFrameTest : public BuildListTest {
protected:
    static constexpr uint32_t kBackground = 0xFF101010, kPressedColour = 0xFFC0A000;
    static constexpr int32_t kW = 64, kH = 80;

    // The first construction button at (8, 6) on its own.
    UiNode* Button() {
        UiNode* node = ConstructionButton(0);
        node->left = 8, node->top = 6, node->right = 8 + kCellW, node->bottom = 6 + BuildCellH();
        return node;
    }
    std::vector<uint32_t> Draw(UiNode* node) {
        Screen(kW, kH, kBackground);
        BuildMenuButton_Draw(kH, kW, 0, 0, node);
        return Pixels(&ScreenSurface);
    }
    // The expected image: the picture's solid cell, then the texts through
    // the text routine at the places and in the colours the rules give.
    struct Text {
        std::u16string text;
        uint32_t set, align;
        int32_t top, x;
    };
    std::vector<uint32_t> Expected(const std::vector<Text>& texts, void* pressed = nullptr) {
        Screen(kW, kH, kBackground);
        // The room between the text lines (a line 1 pixel in from the top
        // and bottom edges, the room 1 more pixel apart) is image 34's
        // height and a pixel in at the sides: 38 x 30. The 40x30 picture
        // is shrunk to its width at its proportions, 38 x 28.5, rounded to
        // 29 rows, and centred: at (9, roomTop), the half row left under it.
        const int32_t roomTop = 6 + 1 + Height(0, 1) + 1;
        Draw2dSlots.FillRect(roomTop + 29, 9 + 38, roomTop, 9, kH, kW, 0, 0, 0xFF3060A0u, &ScreenSurface);
        if (pressed != nullptr) Draw2dSlots.DrawImage(kH, kW, 0, 0, 6, 8, 35, pressed, &ScreenSurface);
        for (const Text& t : texts) {
            char16_t* low = Low(t.text);
            RichText_DrawClipped(kH, kW, 0, 0, TextFlags_Make(t.set, 1, t.align), low, t.top, t.x);
        }
        return Pixels(&ScreenSurface);
    }
    // The button's frame against the expected one, naming the first differences.
    void ExpectFrame(UiNode* node, const std::vector<Text>& texts, void* pressed = nullptr) {
        const std::vector<uint32_t> actual = Draw(node), expected = Expected(texts, pressed);
        std::ostringstream differences;
        int count = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            if (actual[i] != expected[i] && ++count <= 12) {
                differences << "\n  (" << i % kW << ", " << i / kW << "): got 0x" << std::hex << actual[i]
                            << ", expected 0x" << expected[i] << std::dec;
            }
        }
        EXPECT_EQ(count, 0) << count << " pixels differ:" << differences.str();
    }
    // The text's top for its bottom (the font's line, glyph 0's height) 1 pixel above the button's.
    int32_t BottomText() const { return 6 + BuildCellH() - 1 - Height(0, 1); }
};

TEST_F(BuildButtonFrameTest, PriceQueuedCopiesAndProgressInTheirColours) {
    Army* factory = AddArmy(kLocal, factoryModel_);
    ArmyAssetRecord* design = AddDesign(10, 1 | 0x02, 1, picture_, 1000);
    Construction();
    UiNode* node = Button();
    FactionRecord& record = Factions.records[kLocal];
    const int32_t priceTop = BottomText();
    // The price: 1,000 sixteenths show 62, red at a balance of 999, green at 1,000.
    for (int32_t balance : {999, 1000}) {
        SCOPED_TRACE(balance);
        record.stockA = balance;
        const uint32_t set = balance < 1000 ? 5 : 4;
        ExpectFrame(node, {{u" 62 ", set, kTextFlagCentre, priceTop, 8 + kCellW / 2}});
    }
    // Two queued copies (of three entries) at the top left, 1 pixel in, in the price's colour.
    record.stockA = 999;
    record.productionQueue[0] = record.productionQueue[2] = Link(design);
    record.productionQueue[1] = Link(AddDesign(11, 1 | 0x02, 1, picture_, 16));
    record.queueCount = 3;
    ExpectFrame(node, {{u" 62 ", 5, kTextFlagCentre, priceTop, 28},
                                                    {u"2", 5, 0, 7, 9}});
    // A queue count above 64 reads as 64: the word after the queue (the
    // ready list's first) is not counted.
    for (uint32_t& entry : record.productionQueue) entry = Link(design);
    record.readyList[0] = Link(design);
    for (uint32_t count : {64u, 65u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        record.queueCount = count;
        ExpectFrame(node, {{u" 62 ", 5, kTextFlagCentre, priceTop, 28}, {u"64", 5, 0, 7, 9}});
    }
    record.readyList[0] = 0;
    // Progress of the best producer at the top right: green, red when unpowered.
    record.queueCount = 0;
    ModelRuntime* runtime = RuntimeOf(factory);
    ModelRuntime_Word(runtime, 96) = 10;
    ModelRuntime_Word(runtime, 184) = 1;
    ModelRuntime_Word(runtime, 100) = 37;
    ModelRuntime_Word(runtime, 104) = 100;
    Army* second = AddArmy(kLocal, padModel_);  // a pad making it, less far
    ModelRuntime_Word(RuntimeOf(second), 96) = 10;
    ModelRuntime_Word(RuntimeOf(second), 172) = 1;
    ModelRuntime_Word(RuntimeOf(second), 100) = 10;
    ModelRuntime_Word(RuntimeOf(second), 104) = 100;
    for (bool unpowered : {false, true}) {
        SCOPED_TRACE(unpowered);
        runtime->state = unpowered ? uint32_t{kRuntimeUnpowered} : 0u;
        ExpectFrame(node, {{u" 62 ", 5, kTextFlagCentre, priceTop, 28},
                                                        {u"37%", unpowered ? 5u : 4u, kTextFlagRight, 7, 7 + kCellW}});
    }
    // A tie: the producer counted last (the factory: the count visits the
    // pad first) gives the colour.
    ModelRuntime_Word(RuntimeOf(second), 100) = 37;
    for (bool padUnpowered : {true, false}) {
        SCOPED_TRACE(padUnpowered);
        runtime->state = padUnpowered ? 0u : uint32_t{kRuntimeUnpowered};
        RuntimeOf(second)->state = padUnpowered ? uint32_t{kRuntimeUnpowered} : 0u;
        ExpectFrame(node, {{u" 62 ", 5, kTextFlagCentre, priceTop, 28},
                           {u"37%", padUnpowered ? 4u : 5u, kTextFlagRight, 7, 7 + kCellW}});
    }
    RuntimeOf(second)->state = 0;
    ModelRuntime_Word(RuntimeOf(second), 100) = 10;
    // Progress in 64 bits: 50,000,000 of 100,000,000 is 50 %, not a wrapped product.
    ModelRuntime_Word(runtime, 100) = 50000000;
    ModelRuntime_Word(runtime, 104) = 100000000;
    runtime->state = 0;
    ExpectFrame(node, {{u" 62 ", 5, kTextFlagCentre, priceTop, 28},
                                                    {u"50%", 4, kTextFlagRight, 7, 7 + kCellW}});
    // A producer of another class, of another faction, or idle draws no progress.
    ModelRuntime_Word(runtime, 184) = 0;
    ModelRuntime_Word(RuntimeOf(second), 172) = 0;
    ModelRuntime_Word(RuntimeOf(AddArmy(2, factoryModel_)), 96) = 10;
    ExpectFrame(node, {{u" 62 ", 5, kTextFlagCentre, priceTop, 28}});
}

TEST_F(BuildButtonFrameTest, PressedDisabledAndOnlyPressedButtons) {
    AddArmy(kLocal, factoryModel_);
    AddDesign(10, 1 | 0x02, 1, picture_, 1000);
    Construction();
    Factions.records[kLocal].stockA = 5000;
    UiNode* node = Button();
    auto* button = InGameButton_Of(node);
    // The pressed image 35 of the second asset over the normal one.
    std::vector<GfxImageSpec> images(36, GfxImage_Argb(1, 1, {0}));
    images[35] = GfxImage_Argb(20, 10, std::vector<uint32_t>(200, kPressedColour));
    button->sprite.onAsset = Link(Asset(GfxFile_Build({}, images)));
    const int32_t priceTop = BottomText();
    node->kindFlags |= kInGameButtonPressed;
    const std::vector<uint32_t> expected =
        Expected({{u" 62 ", 4, kTextFlagCentre, priceTop, 28}}, Ptr32_ToPointer<void>(button->sprite.onAsset));
    EXPECT_NE(expected, Expected({{u" 62 ", 4, kTextFlagCentre, priceTop, 28}})) << "the pressed image shows";
    EXPECT_EQ(Draw(node), expected);
    // Drawn only while pressed (0x400): nothing when not pressed; disabled: nothing.
    node->kindFlags = (node->kindFlags & ~kInGameButtonPressed) | kInGameButtonOnlyPressed;
    EXPECT_EQ(Draw(node), std::vector<uint32_t>(kW * kH, kBackground));
    node->kindFlags &= ~kInGameButtonOnlyPressed;
    node->state |= kUiDisabled;
    EXPECT_EQ(Draw(node), std::vector<uint32_t>(kW * kH, kBackground));
}

// Each button at several cell and picture sizes, with a price, queued copies
// and progress: the picture shows whole, centred in the room between the
// text lines (shrunk at its proportions when larger), no text pixel falls
// on the picture's rectangle, and nothing is drawn on the button's top or
// bottom row, so that the rows of a grid keep their texts apart.
TEST_F(BuildButtonFrameTest, PictureAndTextsKeepApartInsideTheButtonAtEveryCellSize) {
    constexpr uint32_t kPictureColour = 0xFF3060A0;
    Army* factory = AddArmy(kLocal, factoryModel_);
    // The cell's width and the room's height (image 34's), the picture's size.
    struct Case {
        int32_t cellW, roomH, pictureW, pictureH;
    } cases[] = {
        {40, 30, 38, 30},  // the picture as large as the room
        {40, 30, 12, 12},  // a small picture
        {32, 28, 20, 20},  // a large screen's cell, a 20-pixel picture
        {36, 20, 60, 40},  // a picture larger than the room: 30 x 20
        {28, 24, 28, 24},  // the small screen's cell and a picture of its size: 26 x 22
        {32, 28, 33, 90},  // a tall picture: 10 x 28
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellW << "x" << c.roomH << " picture " << c.pictureW << "x" << c.pictureH);
        void* picture = Asset(GfxFile_Build(
            {}, {GfxImage_Argb(c.pictureW, c.pictureH, std::vector<uint32_t>(c.pictureW * c.pictureH, kPictureColour))}));
        AddDesign(10, 1 | 0x02, 1, picture, 16 * 125);
        Construction();
        UiNode* node = ConstructionButton(0);
        node->left = 2, node->top = 3, node->right = 2 + c.cellW, node->bottom = 3 + c.roomH + BuildMenu_TextBand();
        FactionRecord& record = Factions.records[kLocal];
        record.stockA = 50;
        record.productionQueue[0] = ConstructionMenuItems[0];
        record.queueCount = 1;
        ModelRuntime* runtime = RuntimeOf(factory);
        ModelRuntime_Word(runtime, 96) = 10, ModelRuntime_Word(runtime, 184) = 1;
        ModelRuntime_Word(runtime, 100) = 31, ModelRuntime_Word(runtime, 104) = 100;
        constexpr int32_t kFrameW = 64, kFrameH = 100;
        Screen(kFrameW, kFrameH, kBackground);
        BuildMenuButton_Draw(kFrameH, kFrameW, 0, 0, node);
        const std::vector<uint32_t> pixels = Pixels(&ScreenSurface);
        int32_t left = kFrameW, top = kFrameH, right = -1, bottom = -1;
        for (int32_t y = 0; y < kFrameH; ++y) {
            for (int32_t x = 0; x < kFrameW; ++x) {
                if (pixels[y * kFrameW + x] != kPictureColour) continue;
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(right, 0) << "the picture shows";
        // Whole, shrunk at its proportions when larger than the room (the
        // scale of the side that meets the room first, sizes rounded), centred.
        const int32_t roomTop = node->top + 1 + Height(0, 1) + 1;
        const double scale = std::min({1.0, (c.cellW - 2.0) / c.pictureW, double(c.roomH) / c.pictureH});
        const auto shownW = static_cast<int32_t>(std::lround(c.pictureW * scale));
        const auto shownH = static_cast<int32_t>(std::lround(c.pictureH * scale));
        EXPECT_EQ(right - left + 1, shownW);
        EXPECT_EQ(bottom - top + 1, shownH);
        EXPECT_EQ(left, node->left + 1 + (c.cellW - 2 - shownW) / 2);
        EXPECT_EQ(top, roomTop + (c.roomH - shownH) / 2);
        int textPixels = 0;
        for (int32_t y = 0; y < kFrameH; ++y) {
            for (int32_t x = 0; x < kFrameW; ++x) {
                const uint32_t p = pixels[y * kFrameW + x];
                if (p == kBackground) continue;
                EXPECT_TRUE(x >= node->left && x < node->right && y > node->top && y < node->bottom - 1)
                    << "(" << x << ", " << y << ") lies outside the button's inner rows";
                if (p == kPictureColour) continue;
                ++textPixels;
                EXPECT_FALSE(x >= left && x <= right && y >= top && y <= bottom)
                    << "text pixel (" << x << ", " << y << ") on the picture";
            }
        }
        EXPECT_GT(textPixels, 0) << "the texts show";
        record.queueCount = 0;
        ModelRuntime_Word(runtime, 184) = 0;
        std::memset(ArmyAssetTable, 0, sizeof ArmyAssetTable);
    }
}

// The queued copies and the progress of a button being made, on the
// sample's small font (6 pixels a glyph), at the cells the screens give
// (28, 30 and 32 pixels wide; at full height and at the shortest a tall
// grid leaves), for counts and figures of one to three digits: no glyph is
// drawn over another, each lies in the button's inner rows, the count
// stands at the top left and the progress always shows: at the top right
// where both fit there a blank (6 pixels) apart, so that they read as two
// figures, else on the bottom line in place of the price.
TEST_F(BuildButtonFrameTest, QueuedCopiesAndProgressNeverCoverEachOtherAtTheCellSizesThatOccur) {
    const std::vector<FontGlyph> small = FontGlyphs_Legible(9);
    FontSlot[1] = Asset(FontFile_Build(small, true));
    Army* factory = AddArmy(kLocal, factoryModel_);
    ArmyAssetRecord* design = AddDesign(10, 1 | 0x02, 1, picture_, 16 * 125);
    Construction();
    FactionRecord& record = Factions.records[kLocal];
    record.stockA = 16 * 1000;
    ModelRuntime* runtime = RuntimeOf(factory);
    ModelRuntime_Word(runtime, 96) = 10;
    ModelRuntime_Word(runtime, 184) = 1;
    ModelRuntime_Word(runtime, 104) = 100;
    // The cell width from which the progress stands beside the count, the
    // price kept (0: at none of them); the inner row is 2 pixels narrower.
    const struct {
        uint32_t queued;
        int32_t percent;
        int32_t besideFrom;
    } cases[] = {{1, 7, 28}, {2, 28, 32}, {12, 5, 32}, {12, 28, 0}, {64, 99, 0}, {1, 100, 0}};
    Record();
    for (const int32_t cellW : {28, 30, 32}) {
        for (const int32_t roomH : {8, cellW - 4}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << cellW << " wide, room " << roomH << ", " << c.queued << " queued, "
                                                << c.percent << "%");
                UiNode* node = ConstructionButton(0);
                node->left = 20, node->top = 10, node->right = 20 + cellW, node->bottom = 10 + roomH + BuildMenu_TextBand();
                record.queueCount = c.queued;
                for (uint32_t i = 0; i < c.queued; ++i) record.productionQueue[i] = Link(design);
                ModelRuntime_Word(runtime, 100) = c.percent;
                draws().clear();
                BuildMenuButton_Draw(200, 200, 0, 0, node);
                // The glyphs drawn (shadows left out) and the texts they make:
                // a text goes on while a glyph starts where the last ended.
                struct Box {
                    int32_t left, top, right, bottom;
                };
                std::vector<Box> boxes;
                std::vector<std::pair<std::u16string, Box>> texts;
                for (const RecordedDraw& d : draws()) {
                    if (!d.modulated || d.colour == 0x7F000000 || d.image == u' ') continue;
                    const FontGlyph& g = small[d.image];
                    const Box box{d.x, d.y, d.x + g.advance, d.y + g.height};
                    if (texts.empty() || texts.back().second.right != box.left || texts.back().second.top != box.top) {
                        texts.push_back({u"", box});
                    }
                    texts.back().first += static_cast<char16_t>(d.image);
                    texts.back().second.right = box.right;
                    boxes.push_back(box);
                }
                for (size_t i = 0; i < boxes.size(); ++i) {
                    const Box& a = boxes[i];
                    EXPECT_TRUE(a.left >= node->left && a.right <= node->right && a.top > node->top && a.bottom < node->bottom)
                        << "a glyph at " << a.left << "," << a.top << " outside the button's inner rows";
                    for (size_t j = i + 1; j < boxes.size(); ++j) {
                        const Box& b = boxes[j];
                        EXPECT_TRUE(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top)
                            << "glyphs drawn over each other at " << a.left << "," << a.top << " and " << b.left << "," << b.top;
                    }
                }
                auto wide = [](const std::string& digits) { return std::u16string(digits.begin(), digits.end()); };
                const std::u16string count = wide(std::to_string(c.queued)), progress = wide(std::to_string(c.percent) + "%");
                const int32_t middle = (node->top + node->bottom) / 2;
                auto find = [&](const std::u16string& text) -> const Box* {
                    for (const auto& [t, box] : texts) {
                        if (t == text) return &box;
                    }
                    return nullptr;
                };
                const Box* countBox = find(count);
                const Box* progressBox = find(progress);
                ASSERT_NE(countBox, nullptr) << "the count shows";
                ASSERT_NE(progressBox, nullptr) << "the progress shows";
                EXPECT_EQ(countBox->left, node->left + 1);
                EXPECT_LT(countBox->top, middle);
                const bool onTopLine = c.besideFrom != 0 && cellW >= c.besideFrom;
                EXPECT_EQ(progressBox->top < middle, onTopLine);
                if (onTopLine) {
                    EXPECT_EQ(progressBox->right, node->right - 1);
                    EXPECT_GE(progressBox->left - countBox->right, 6) << "a blank between the two figures";
                }
                EXPECT_EQ(find(u"125") != nullptr, onTopLine) << "the price shows where the progress stays on top";
            }
        }
    }
    record.queueCount = 0;
}

// The panel fixture's picture sizes of the screen being tested.
uint32_t fixtureDigit = 0;
bool fixturePictureSize(uint32_t picture, uint32_t* width, uint32_t* height) {
    const PanelFixtureSize size = PanelFixture_ImageSize(fixtureDigit, picture);
    *width = static_cast<uint32_t>(size.w);
    *height = static_cast<uint32_t>(size.h);
    return true;
}

// The three grids of the list area on the small and the large screen (the
// panel fixture's cells: 28 x 24 and 32 x 28), every button with a picture
// larger than its cell, wide, tall or both, each in a colour of its own:
// drawn through the list area's stacks, every picture shows, at its
// proportions, and lies inside its button, a build button's inside the
// room between its two text lines, so that no picture covers a neighbour,
// the grid's frame or a text.
TEST_F(BuildButtonFrameTest, PicturesStayInsideTheirCellsOnTheSmallAndTheLargeScreen) {
    AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, producerModel_);
    const struct {
        int32_t w, h;
    } pictureSizes[] = {{60, 20}, {20, 60}, {90, 90}, {29, 25}, {45, 24}};
    enum List { kBuild, kMade, kReady };
    struct Item {
        List list;
        uint32_t position, colour;
        int32_t pictureW, pictureH;
    };
    std::vector<Item> items;
    uint32_t next = 0;
    auto picture = [&](List list, uint32_t position) {
        const auto& size = pictureSizes[next % 5];
        const uint32_t colour = 0xFF000000u | (0x40u + 9u * next) << 16 | 0x80u << 8 | (0xF0u - 7u * next);
        ++next;
        items.push_back({list, position, colour, size.w, size.h});
        return Asset(GfxFile_Build({}, {GfxImage_Argb(size.w, size.h, std::vector<uint32_t>(size_t(size.w) * size.h, colour))}));
    };
    for (uint32_t i = 0; i < 9; ++i) AddDesign(100 + i, 1 | 0x02, 1, picture(kBuild, i), 16);
    for (uint32_t i = 0; i < 5; ++i) AddDesign(200 + i, 1 | 0x10, 1, picture(kMade, i), 16);
    FactionRecord& record = Factions.records[kLocal];
    for (uint32_t i = 0; i < 6; ++i) {
        record.readyList[i] = Link(AddDesign(300 + i, 1, 1, picture(kReady, i), 16));
    }
    record.readyCount = 6;
    record.stockA = 1 << 20;
    const auto savedPictures = BuildMenu_PictureSize;
    BuildMenu_PictureSize = fixturePictureSize;
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1024, 768}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        fixtureDigit = w >= 1024 ? 2 : 0;
        const PanelFixtureSize cell = PanelFixture_ImageSize(fixtureDigit, 34);
        Layout(w, h);
        EXPECT_EQ(Construction().size(), 9u);
        EXPECT_EQ(Production().size(), 5u);
        ReadyListPanel_Refresh(View());
        EXPECT_EQ(ReadyListCount, 6u);
        Layout(w, h);
        Screen(static_cast<uint32_t>(w), static_cast<uint32_t>(h), kBackground);
        for (uint32_t stack : {17712u, 17988u}) UiNode_CallDraw(h, w, 0, 0, Node(stack));
        const std::vector<uint32_t> pixels = Pixels(&ScreenSurface);
        for (const Item& item : items) {
            const UiNode* button = item.list == kBuild  ? ConstructionButton(item.position)
                                   : item.list == kMade ? ProductionButton(item.position)
                                                        : ReadyButton(item.position);
            const bool built = item.list != kReady;
            SCOPED_TRACE(testing::Message() << (built ? "build" : "ready") << " button " << item.position << ", picture "
                                            << item.pictureW << "x" << item.pictureH);
            EXPECT_EQ(button->right - button->left, cell.w);
            // The room: the whole cell of a ready button; a build button's
            // between its text lines, a pixel in at the sides.
            int32_t room[4] = {button->left, button->top, button->right, button->bottom};
            if (built) room[0] += 1, room[1] += 1 + Height(0, 1) + 1, room[2] -= 1, room[3] = room[1] + cell.h;
            int32_t left = w, top = h, right = -1, bottom = -1;
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    if (pixels[size_t(y) * w + x] != item.colour) continue;
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
            }
            ASSERT_GE(right, 0) << "the picture does not show";
            EXPECT_TRUE(left >= room[0] && top >= room[1] && right <= room[2] && bottom <= room[3])
                << "picture at " << left << "," << top << " - " << right << "," << bottom << ", room " << room[0]
                << "," << room[1] << " - " << room[2] << "," << room[3];
            // At its own size when it fits; else shrunk at its proportions:
            // one side fills the room, the other keeps the picture's aspect
            // to within a pixel.
            const int32_t shownW = right - left, shownH = bottom - top;
            if (item.pictureW <= room[2] - room[0] && item.pictureH <= room[3] - room[1]) {
                EXPECT_EQ(shownW, item.pictureW);
                EXPECT_EQ(shownH, item.pictureH);
            }
            EXPECT_TRUE(shownW == room[2] - room[0] || shownH == room[3] - room[1] ||
                        (shownW == item.pictureW && shownH == item.pictureH))
                << shownW << "x" << shownH;
            EXPECT_LE(std::abs(int64_t{shownW} * item.pictureH - int64_t{shownH} * item.pictureW),
                      std::max(item.pictureW, item.pictureH))
                << shownW << "x" << shownH;
        }
    }
    BuildMenu_PictureSize = savedPictures;
}

// --- hovers and clicks -----------------------------------------------------

TEST_F(BuildListTest, HoversChooseTheDesignAndTheCursorFollowsCtrl) {
    AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, producerModel_);
    ArmyAssetRecord* unit = AddDesign(10, 1 | 0x02, 1, picture_, 16);
    ArmyAssetRecord* building = AddDesign(40, 1 | 0x10, 1, picture_, 16);
    Factions.records[kLocal].readyCount = 1;
    Factions.records[kLocal].readyList[0] = Link(building);
    Construction();
    Production();
    ReadyListPanel_Refresh(View());
    EXPECT_EQ(BuildMenu_PointerOver(0, 0, ConstructionButton(0)), 10u);
    EXPECT_EQ(HoveredDesign, Link(unit));
    EXPECT_EQ(BuildMenu_PointerOver(0, 0, ProductionButton(0)), 10u);
    EXPECT_EQ(HoveredDesign, Link(building));
    HoveredDesign = 0;
    KeyModifierState = 0x04;  // one Ctrl key
    EXPECT_EQ(ReadyListPanel_PointerOver(0, 0, ReadyButton(0)), 12u);
    EXPECT_EQ(HoveredDesign, Link(building));
    // A disabled button chooses nothing.
    HoveredDesign = 0;
    KeyModifierState = 0;
    EXPECT_EQ(BuildMenu_PointerOver(0, 0, ConstructionButton(1)), 10u);
    EXPECT_EQ(HoveredDesign, 0u);
}

// --- tooltips ----------------------------------------------------------------

// The build lists' tooltips over texts registered for the test (the model
// names of the language tested; the register is emptied around the test).
class BuildListTooltipTest : public BuildListTest {
protected:
    void SetUp() override {
        BuildListTest::SetUp();
        TextResource_ResetForTests();
        savedPictures_ = BuildMenu_PictureSize;
    }
    void TearDown() override {
        BuildMenu_PictureSize = savedPictures_;
        TextResource_ResetForTests();
        BuildListTest::TearDown();
    }
    void Name(uint32_t model, const std::u16string& name) {
        names_.push_back(name + u'\0');
        ASSERT_TRUE(TextResource_Register(0x18004F + model, names_.back().data()));
    }
    std::list<std::u16string> names_;
    bool (*savedPictures_)(uint32_t, uint32_t*, uint32_t*) = nullptr;
};

// Every entry of the three lists, not only each list's first, shows its own
// text (the list's caption with its design's name) in English and German,
// whatever the buttons before it hold in the word before its record (the
// price or the click flags of the one before); a button that shows no entry
// has none; and on the small and the large screen the bubble stands beside
// the lists, level with its entry, covering no entry of any list.
TEST_F(BuildListTooltipTest, EveryEntryNamesItsDesignInBothLanguagesBesideTheLists) {
    AddArmy(kLocal, factoryModel_);
    AddArmy(kLocal, producerModel_);
    for (uint32_t model : {60u, 61u, 62u, 63u, 64u, 70u, 71u}) AddModel(model, 1);
    for (uint32_t i = 0; i < 5; ++i) AddDesign(100 + i, 1 | kFactoryFlags, 60 + i, picture_, 16 * (50 + i));
    ArmyAssetRecord* depot = AddDesign(200, 1 | 0x10, 70, picture_, 16 * 100);
    ArmyAssetRecord* store = AddDesign(201, 1 | 0x10, 71, picture_, 16 * 120);
    FactionRecord& record = Factions.records[kLocal];
    record.readyCount = 3;
    record.readyList[0] = Link(store);
    record.readyList[1] = Link(depot);
    record.readyList[2] = Link(store);
    record.stockA = 1 << 20;
    const struct {
        uint32_t language;
        std::u16string names[7];
        std::u16string construction, production, ready;
    } languages[] = {
        {44, {u"Scout", u"Tank", u"Heavy tank", u"Builder", u"Aircraft", u"Depot", u"Store"},
         u": build one (Ctrl+click: cancel one)", u": make one (Ctrl+click: cancel one)",
         u": place it (Ctrl+click: sell it)"},
        {49, {u"Sp\u00e4her", u"Panzer", u"Schwerer Panzer", u"Baufahrzeug", u"Flugzeug", u"Depot", u"Lager"},
         u": bauen (Strg+Klick: Auftrag streichen)", u": herstellen (Strg+Klick: Auftrag streichen)",
         u": aufstellen (Strg+Klick: verkaufen)"},
    };
    BuildMenu_PictureSize = fixturePictureSize;
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        TextResource_ResetForTests();
        TextLanguage_Select(language.language);
        for (uint32_t i = 0; i < 5; ++i) Name(60 + i, language.names[i]);
        Name(70, language.names[5]);
        Name(71, language.names[6]);
        auto entry = [this](int list, uint32_t i) {
            return list == 0 ? ConstructionButton(i) : list == 1 ? ProductionButton(i) : ReadyButton(i);
        };
        const std::vector<std::pair<int, std::vector<std::u16string>>> lists = {
            {0,
             {language.names[0] + language.construction, language.names[1] + language.construction,
              language.names[2] + language.construction, language.names[3] + language.construction,
              language.names[4] + language.construction}},
            {1,
             {language.names[5] + language.production, language.names[6] + language.production}},
            {2,
             {language.names[6] + language.ready, language.names[5] + language.ready, language.names[6] + language.ready}},
        };
        for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1024, 768}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            fixtureDigit = w >= 1024 ? 2 : 0;
            UseFrameGraphics(w, h);
            ASSERT_EQ(Construction().size(), 5u);
            ASSERT_EQ(Production().size(), 2u);
            ReadyListPanel_Refresh(View());
            ASSERT_EQ(ReadyListCount, 3u);
            Layout(w, h);
            std::vector<const UiNode*> entries;
            for (const auto& [button, texts] : lists) {
                for (uint32_t i = 0; i < texts.size(); ++i) entries.push_back(entry(button, i));
            }
            for (const auto& [button, texts] : lists) {
                for (uint32_t i = 0; i < texts.size(); ++i) {
                    SCOPED_TRACE(i);
                    const UiNode* node = entry(button, i);
                    UiTooltipGiven given{};
                    ASSERT_EQ(BuildLists_Tooltip(node, &given), 1u);
                    ASSERT_NE(given.text, nullptr);
                    EXPECT_EQ(std::u16string(given.text), texts[i]);
                    ASSERT_EQ(given.beside, 1u);
                    const int32_t width = static_cast<int32_t>(RichText_Measure(0, given.text) & 0xFFFFFFFFu);
                    const UiTooltipBox bubble = UiTooltip_Place(node, width, &given);
                    EXPECT_GE(bubble.left, 0);
                    EXPECT_LE(bubble.right, w);
                    const int32_t middle = (node->top + node->bottom) / 2;
                    EXPECT_TRUE(bubble.top <= middle && middle <= bubble.bottom) << "level with its entry";
                    for (const UiNode* e : entries) {
                        EXPECT_TRUE(bubble.right <= e->left || e->right <= bubble.left || bubble.bottom <= e->top ||
                                    e->bottom <= bubble.top)
                            << "the bubble (" << bubble.left << "," << bubble.top << "-" << bubble.right << ","
                            << bubble.bottom << ") covers the entry at " << e->left << "," << e->top;
                    }
                }
                // The next button shows no entry: no tooltip.
                UiTooltipGiven given{};
                EXPECT_EQ(BuildLists_Tooltip(entry(button, static_cast<uint32_t>(texts.size())), &given), 1u);
                EXPECT_EQ(given.text, nullptr);
            }
            // Any other node is the toolkit's.
            UiTooltipGiven given{};
            EXPECT_EQ(BuildLists_Tooltip(Node(kInGameSidePanel), &given), 0u);
        }
    }
}

TEST_F(BuildListTest, ClicksQueueTheirRecordsInANetworkGame) {
    AddArmy(kLocal, factoryModel_);
    ArmyAssetRecord* building = AddDesign(40, 1 | 0x10, 1, picture_, 16);
    AddDesign(10, 1 | 0x02, 1, picture_, 16);
    AddDesign(11, 1 | 0x04, 1, picture_, 16);
    Factions.records[kLocal].readyCount = 2;
    Factions.records[kLocal].readyList[0] = Link(building);
    Factions.records[kLocal].readyList[1] = Link(building);
    Construction();
    ReadyListPanel_Refresh(View());
    NetModeFlags = 2;
    auto click = [](UiNode* node, uint32_t flags, void (*handler)(UiNode*)) {
        InGameButton_Of(node)->clickFlags = flags;
        handler(node);
        return TakeSent();
    };
    const uint32_t f = kLocal;
    EXPECT_EQ(click(ConstructionButton(1), 0, ConstructionMenu_ButtonClick),
              (std::vector<SentRecord>{{kEnqueue, 1, 11, f}}));
    EXPECT_EQ(click(ConstructionButton(0), 0x04, ConstructionMenu_ButtonClick),
              (std::vector<SentRecord>{{kCancel, 1, 10, f}}));
    EXPECT_EQ(click(ConstructionButton(0), 0x80000000u | 0x40000, ConstructionMenu_ButtonClick),
              (std::vector<SentRecord>{{kEnqueue, 1, 10, f}}))
        << "a right click enqueues like a left click";
    EXPECT_EQ(click(ReadyButton(1), 0, ReadyListPanel_ButtonClick),
              (std::vector<SentRecord>{{kReturn, 0, 0, f}, {kTake, 0, 40, f}}));
    EXPECT_EQ(click(ReadyButton(0), 0x08, ReadyListPanel_ButtonClick),
              (std::vector<SentRecord>{{kReturn, 0, 0, f}, {kSell, 0, 40, f}}));
    // Disabled positions, blocked input and a pause send nothing.
    EXPECT_TRUE(click(ConstructionButton(2), 0, ConstructionMenu_ButtonClick).empty());
    for (uint32_t flags : {0x100u, 0x1u}) {
        GameFlagWord = flags;
        EXPECT_TRUE(click(ConstructionButton(0), 0, ConstructionMenu_ButtonClick).empty());
        EXPECT_TRUE(click(ReadyButton(0), 0, ReadyListPanel_ButtonClick).empty());
    }
    GameFlagWord = 0;
    // A ready click clears the ready panel's pop-up bits first; with the
    // camera input locked it stops there.
    Node(35916)->kindFlags = 0x603 | 0x10000;
    Node(kInGameGameView)->kindFlags |= 0x10;
    EXPECT_TRUE(click(ReadyButton(0), 0, ReadyListPanel_ButtonClick).empty());
    EXPECT_EQ(Node(35916)->kindFlags, 0x10000u);
}

// --- press and release -----------------------------------------------------

TEST_F(BuildListTest, PressAndReleaseLeaveTheirClickFlagsAndQueueTheAction) {
    UiFrame_AllocateBuffers();
    AddArmy(kLocal, factoryModel_);
    AddDesign(10, 1 | 0x02, 1, picture_, 16);
    Construction();
    UiNode* node = ConstructionButton(0);
    InGameButton* button = InGameButton_Of(node);
    const struct {
        bool secondary, doublePress;
        uint32_t modifiers, flags;
    } cases[] = {
        {false, false, 0, 0},
        {false, false, 0x04, 0x04},
        {false, true, 0x01, 0x40001},
        {false, false, 0x80040000u | 0x30, 0x30},
        {true, false, 0, 0x80000000u},
        {true, true, 0x08, 0x80000008u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.modifiers) + (c.secondary ? " secondary" : " primary"));
        while (UiActionQueue_Count() != 0) UiActionQueue_DispatchPending();
        button->clickFlags = 0xDEAD;
        node->state = c.doublePress ? node->state | kUiDoublePress : node->state & ~kUiDoublePress;
        InGameButton_Press(0, 0, 0, node);
        EXPECT_NE(node->kindFlags & kInGameButtonPressed, 0u);
        EXPECT_EQ(button->clickFlags, c.doublePress ? 0x40000u : 0u);
        KeyModifierState = c.modifiers;
        (c.secondary ? InGameButton_Release : InGameButton_ReleasePrimary)(0, 0, 0, node);
        EXPECT_EQ(node->kindFlags & kInGameButtonPressed, 0u);
        EXPECT_EQ(button->clickFlags, c.flags);
        EXPECT_EQ(UiActionQueue_Count(), 1u);
        // A second release without a press does nothing.
        InGameButton_ReleasePrimary(0, 0, 0, node);
        EXPECT_EQ(UiActionQueue_Count(), 1u);
    }
    // Disabled: no press.
    node->state |= kUiDisabled;
    InGameButton_Press(0, 0, 0, node);
    EXPECT_EQ(node->kindFlags & kInGameButtonPressed, 0u);
    KeyModifierState = 0;
    UiFrame_FreeBuffers();
}

}  // namespace

namespace {

// The template's buttons have their kinds, and the action pages their handlers.
TEST(InGamePanelTablesTest, TemplateKindsAndActionPagesOfTheLists) {
    const uint8_t* t = InGamePageTemplate();
    auto at = [t](uint32_t offset) { return reinterpret_cast<const UiNode*>(t + offset); };
    for (uint32_t i = 0; i < 48; ++i) {
        const UiNode* button = at(24188 + 128 * i);
        ASSERT_EQ(button->classTable, Ptr32_FromPointer(&BuildMenuButtonClass)) << i;
        EXPECT_EQ(button->kindFlags, 0xA60u);
        EXPECT_EQ(reinterpret_cast<const UiSpriteButton*>(button)->image, 0u);
        EXPECT_EQ(reinterpret_cast<const UiSpriteButton*>(button)->onImage, 35u);
    }
    EXPECT_EQ(at(30536 + 128 * 41)->classTable, Ptr32_FromPointer(&BuildMenuButtonClass));
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(at(36116 + 124 * i)->classTable, Ptr32_FromPointer(&ReadyListButtonClass));
    const auto address = [](auto f) { return Ptr32_FromPointer(reinterpret_cast<const void*>(f)); };
    const uint32_t* page10 = InGameActionPage(0x10);
    EXPECT_EQ(page10[0x01], address(ReadyListPanel_ButtonClick));
    EXPECT_EQ(page10[0x0B], address(ConstructionMenu_ButtonClick));
    EXPECT_EQ(page10[0x0C], address(ProductionMenu_ButtonClick));
    EXPECT_EQ(page10[0x13], address(UpgradePage_StartChosen));
    for (uint32_t id = 0x14; id <= 0x1A; ++id) EXPECT_EQ(page10[id], address(UpgradePage_RowPressed)) << id;
    const uint32_t* page12 = InGameActionPage(0x12);
    EXPECT_EQ(page12[0x0E], address(SavePage_Fill));
    EXPECT_EQ(page12[0x0F], address(SavePage_CheckName));
    EXPECT_EQ(page12[0x10], address(SavePage_Save));
    EXPECT_EQ(page12[0x11], address(SavePage_SelectRow));
    EXPECT_EQ(page12[0x19], address(SavePage_Delete));
    // The slots of the two kinds.
    EXPECT_EQ(BuildMenuButtonClass.slots[kUiSlotDraw], address(&BuildMenuButton_Draw));
    for (const UiNodeClass* cls : {&BuildMenuButtonClass, &ReadyListButtonClass}) {
        EXPECT_EQ(cls->slots[kUiSlotPrimaryPress],
                  address(static_cast<void (*)(int32_t, int32_t, int32_t, UiNode*)>(&InGameButton_Press)));
        EXPECT_EQ(cls->slots[kUiSlotSecondaryPress], cls->slots[kUiSlotPrimaryPress]);
        EXPECT_EQ(cls->slots[kUiSlotSecondaryRelease],
                  address(static_cast<void (*)(int32_t, int32_t, int32_t, UiNode*)>(&InGameButton_Release)));
    }
    EXPECT_EQ(ReadyListButtonClass.slots[kUiSlotPointerOver], address(&ReadyListPanel_PointerOver));
}

}  // namespace
