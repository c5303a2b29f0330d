// The build lists (see build_lists.h), in the order a frame meets them: the
// layout tables filled before main, the walk over the local faction's
// objects, the three refreshes, the build button's draw, the hovers and the
// click handlers, the tooltips.
//
// Values read from the game state that a savegame or a peer set are bounded
// before use: queue and ready counts above 64 read as 64, a local faction
// above 7 lists nothing, and progress x 100 is taken in 64 bits.
#include "ingame/build_lists.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/service_slots.h"
#include "core/text.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/hud.h"
#include "ingame/ingame_buttons.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "platform/input.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

uint32_t ConstructionMenuItems[kConstructionMenuCapacity];
uint32_t ProductionMenuItems[kProductionMenuCapacity];
uint32_t ReadyListItems[kReadyListCapacity];
uint32_t ConstructionMenuColumns;
uint32_t ProductionMenuColumns;
uint32_t ReadyListColumns;
uint32_t ConstructionMenuCount;
uint32_t ProductionMenuCount;
uint32_t ReadyListCount;
uint32_t ConstructionMenuLayouts[9][kConstructionMenuCapacity];
uint32_t ProductionMenuLayouts[7][kProductionMenuCapacity];
uint32_t ReadyListLayouts[5][kReadyListCapacity];
uint64_t HoveredDesign;
bool (*BuildMenu_PictureSize)(uint32_t picture, uint32_t* width, uint32_t* height) = InGamePanels_PictureSize;

namespace {

// Design record fields.
constexpr uint32_t kDesignId = 8;
constexpr uint32_t kDesignFlags = 20;
constexpr uint32_t kDesignPicture = 28;
constexpr uint32_t kDesignPrice = 40;
constexpr uint32_t kDesignAvailable = 0x1;
constexpr uint32_t kDesignProducerBits = 0xEE;
constexpr uint32_t kDesignBuilding = 0x10;
// Model definition fields.
constexpr uint32_t kDefinitionClass = 76;
constexpr uint32_t kDefinitionClassFlags = 196;
// Producer words of a model runtime.
constexpr uint32_t kProducerProduct = 96;
constexpr uint32_t kProducerProgress = 100;
constexpr uint32_t kProducerTotal = 104;
constexpr uint32_t kProducerStatePad = 172;
constexpr uint32_t kProducerState = 184;
// Game flags: input blocked, paused.
constexpr uint32_t kClickBlockingFlags = 0x101;
constexpr uint32_t kInputBlocked = 0x100;
// The kind flags a ready click clears on the ready panel.
constexpr uint32_t kReadyPanelClickFlags = 0x603;
// The game view's kind flag: camera input locked.
constexpr uint32_t kViewInputLocked = 0x10;
// Cursor shapes of the hovers.
constexpr uint32_t kCursorBuild = 10;
constexpr uint32_t kCursorBuildCtrl = 12;
// Text flags of the button texts: font 1, colour sets 4 and 5.
constexpr uint32_t kTextNormal = 4;
constexpr uint32_t kTextAlert = 5;
constexpr uint32_t kQueueLimit = 64;
// The build button's texts stand this far in from its edges, and the two
// of its top line at least this far apart.
constexpr int32_t kButtonTextInset = 1;
constexpr int32_t kButtonTextGap = 2;
constexpr uint32_t kWhole = 0x80000000u;
// The page stacks of the list area: construction and production, ready.
constexpr uint32_t kListStack = 17712, kReadyStack = 17988;

// What the last refresh of each list found: its items and their count.
// They are shown (moved into the lists' items) at once unless the pointer
// rests on a grid whose entries that would move or change; then they wait
// until it has left (BuildLists_ApplyPending).
uint32_t constructionFound[kConstructionMenuCapacity], productionFound[kProductionMenuCapacity],
    readyFound[kReadyListCapacity];
uint32_t constructionFoundCount, productionFoundCount, readyFoundCount;
// Whether the ready panel is hidden (1) or shown (0): set by the production
// refresh (no production entry and an empty ready list), shown with the
// lists; -1 before the first production refresh of a page leaves the panel
// as the page has it.
int32_t readyPanelOffFound = -1, readyPanelOffShown = -1;
// Whether found lists wait for the pointer to leave.
bool listsPending;

struct ListShape {
    uint32_t panel, grid, firstButton, stride, capacity, maxRows, maxColumns;
    uint32_t* items;
    uint32_t* columns;
    uint32_t* count;
    uint32_t* layouts;  // [column count][capacity]
    bool priced;
    uint32_t* found;
    uint32_t* foundCount;
};

const ListShape kConstruction = {kConstructionPanel,
                                 kConstructionGrid,
                                 kConstructionFirstButton,
                                 kBuildButtonStride,
                                 kConstructionMenuCapacity,
                                 6,
                                 8,
                                 ConstructionMenuItems,
                                 &ConstructionMenuColumns,
                                 &ConstructionMenuCount,
                                 &ConstructionMenuLayouts[0][0],
                                 true,
                                 constructionFound,
                                 &constructionFoundCount};
const ListShape kProduction = {kProductionPanel,
                               kProductionGrid,
                               kProductionFirstButton,
                               kBuildButtonStride,
                               kProductionMenuCapacity,
                               7,
                               6,
                               ProductionMenuItems,
                               &ProductionMenuColumns,
                               &ProductionMenuCount,
                               &ProductionMenuLayouts[0][0],
                               true,
                               productionFound,
                               &productionFoundCount};
const ListShape kReady = {kReadyPanel,
                          kReadyGrid,
                          kReadyFirstButton,
                          kReadyButtonStride,
                          kReadyListCapacity,
                          6,
                          4,
                          ReadyListItems,
                          &ReadyListColumns,
                          &ReadyListCount,
                          &ReadyListLayouts[0][0],
                          false,
                          readyFound,
                          &readyFoundCount};

// The layout of column count c: the grid positions row by row, then the
// buttons no position of the grid takes, in template order.
void fillLayouts(const ListShape& list) {
    for (uint32_t c = 0; c <= list.maxColumns; ++c) {
        uint32_t* layout = list.layouts + c * list.capacity;
        bool used[kConstructionMenuCapacity] = {};
        uint32_t n = 0;
        if (c > 4) {
            for (uint32_t row = 0; row < list.maxRows; ++row) {
                for (uint32_t column = 0; column < c; ++column) {
                    const uint32_t index = column < 4 ? row * 4 + column : 4 * list.maxRows + (column - 4) * list.maxRows + row;
                    layout[n++] = index;
                    used[index] = true;
                }
            }
        }
        for (uint32_t index = 0; index < list.capacity; ++index) {
            if (!used[index]) layout[n++] = index;
        }
        for (uint32_t i = 0; i < list.capacity; ++i) layout[i] = list.firstButton + list.stride * layout[i];
    }
}

const bool layoutsReady = [] {
    fillLayouts(kConstruction);
    fillLayouts(kProduction);
    fillLayouts(kReady);
    return true;
}();

const uint32_t* layoutOf(const ListShape& list) {
    (void)layoutsReady;
    return list.layouts + std::min(*list.columns, list.maxColumns) * list.capacity;
}

UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
WorldContext* viewOf(uint8_t* root) { return reinterpret_cast<WorldContext*>(root + kInGameGameView); }

// The local faction, or 8 (lists nothing) when the view names none of the eight.
uint32_t localFaction(uint8_t* root) {
    const uint32_t faction = viewOf(root)->viewFaction;
    return Faction_IsValid(faction) ? faction : 8;
}

// A counting object of the view: a model node (kind 0) with its runtime,
// definition and army.
struct Counted {
    ModelRuntime* runtime;
    const ModelDefinition* definition;
    uint32_t faction;
    uint32_t cls;
};

template <class F>
void forEachCounted(uint8_t* root, F&& f) {
    const WorldObject* object = Ptr32_ToPointer<const WorldObject>(viewOf(root)->objects);
    for (uint32_t walked = 0; object != nullptr && walked < kWorldObjectPoolCount;
         object = Ptr32_ToPointer<const WorldObject>(object->next), ++walked) {
        if (object->kind != kObjectModelNode) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        if (runtime == nullptr) continue;
        const ModelDefinition* definition = Ptr32_ToPointer<const ModelDefinition>(runtime->definition);
        const Army* army = Ptr32_ToPointer<const Army>(runtime->army);
        if (definition == nullptr || army == nullptr) continue;
        f(Counted{runtime, definition, army->faction, AssetBytes_Get32(definition, kDefinitionClass)});
    }
}

uint32_t designWord(uint32_t design, uint32_t offset) {
    return design == 0 ? 0 : AssetBytes_Get32(Ptr32_ToPointer<const void>(design), offset);
}

void setDisabled(UiNode* node, bool disabled) {
    node->state = disabled ? node->state | kUiDisabled : node->state & ~kUiDisabled;
}

// The grids' place in the list area (the side panel's room between the
// movie window and the diplomacy rows, which fills the list panels; in the
// terrain editor the part under its option rows): the two build grids stand
// on the area's bottom, production lowest and construction on it; the
// ready grid hangs from the area's top; a grid without items takes no room.
// The room left between them is where each grows: a ready grid that gains a
// row (a building made while the player clicks a build entry) moves no
// build entry, and build grids that gain one move no ready entry, so that a
// click lands on what the pointer rested on. Only when that room runs out
// is the ready grid pushed up to stand on the build grids.
// Each keeps its right edge 31 (narrow screens) or 39 pixels in from the
// panel's. Grids that together are taller than the area take the movie
// window's room above it while that shows its idle picture (which is then
// not drawn; a movie that plays is drawn over the grids' top while it
// runs), and where that is not enough their cells get shorter (the pictures
// drawn fitted into them), so that every entry stays in the room: none is
// hidden, none lies under the movie window's picture, the info area or the
// editor's buttons.
constexpr int32_t kGridGap = 2;
// The shortest picture a shortened cell keeps.
constexpr int32_t kShortestPicture = 8;
const ListShape* const kLists[3] = {&kReady, &kProduction, &kConstruction};
// The build grids from the area's bottom up.
const ListShape* const kBuildStack[2] = {&kProduction, &kConstruction};

// The item counts the grids are placed for, in the order of kLists.
struct ListCounts {
    uint32_t of[3];
};
uint32_t listIndex(const ListShape& list) { return &list == &kReady ? 0 : &list == &kProduction ? 1 : 2; }
ListCounts shownCounts() { return {{ReadyListCount, ProductionMenuCount, ConstructionMenuCount}}; }
ListCounts foundCounts() { return {{readyFoundCount, productionFoundCount, constructionFoundCount}}; }

// A grid's placement for `count` items with its cells `cut` pixels shorter
// than the picture.
InGameGridPlacement placementOf(const ListShape& list, uint32_t count, int32_t bottom, int32_t cut = 0) {
    const bool wide = ScreenWidth >= 800;
    InGameGridPlacement m = InGamePanels_GridPlacement(count, list.maxRows, list.maxColumns, wide ? -39 : -31, bottom,
                                                       BuildMenu_PictureSize);
    // A build button's cell holds the picture's square and a text line above
    // it (queued copies, progress) and below it (the price).
    const int32_t band = list.priced ? BuildMenu_TextBand() : 0;
    m.cellHeight += band - cut;
    m.top += static_cast<int32_t>(m.rows) * (cut - band);
    return m;
}

// An edge of a child anchored in a parent of `extent` pixels.
int32_t edgeIn(uint32_t fraction, int32_t offset, int32_t extent) {
    return static_cast<int32_t>(UiNode_Scale(fraction, static_cast<uint32_t>(std::max(extent, 0)))) + offset;
}

// The list area from the anchors (they change before the page is laid out
// again): the side panel spans the page's height; the list stacks span from
// under the movie window (or the editor's option rows) down to the
// diplomacy rows. Its top is given from the stacks' top (greater than 0
// under the editor's option rows), its bottom is theirs.
struct ListArea {
    int32_t top, height;
};
ListArea listArea(uint8_t* root) {
    const UiNode* page = nodeAt(root, 0);
    const int32_t pageH = page->bottom - page->top;
    const UiNode* panel = nodeAt(root, kInGameSidePanel);
    const int32_t panelH = edgeIn(panel->bottomFraction, panel->bottomOffset, pageH) -
                           edgeIn(panel->topFraction, panel->topOffset, pageH);
    const UiNode* stack = nodeAt(root, kListStack);
    const int32_t stackTop = edgeIn(stack->topFraction, stack->topOffset, panelH);
    int32_t top = stackTop;
    const int32_t bottom = edgeIn(stack->bottomFraction, stack->bottomOffset, panelH);
    if (UiPageStack_CurrentPage(nodeAt(root, kEditorToolBarStack)) == kEditorToolBarPage) {
        const UiNode* options = nodeAt(root, kEditorToolStacks[2]);
        top = std::max(top, edgeIn(options->bottomFraction, options->bottomOffset, panelH));
    }
    return {top - stackTop, bottom - top};
}

// A page that is not open has no place on a screen yet (it was never
// opened, or it is not laid out on one): its grids keep their cells, so
// that nothing of the page depends on the screen a test or run drew on
// before, and its stacks are laid out when it opens.
bool pageOpen(uint8_t* root) {
    const UiNode* page = nodeAt(root, 0);
    return page->width != -1 && page->bottom > page->top;
}

// The movie window's height, which the grids may take while it shows its
// idle picture (it then draws none): its place's anchors.
int32_t movieRoom(uint8_t* root) {
    const UiNode* movie = nodeAt(root, kInGameAlertPageStack);
    return movie->topFraction == movie->bottomFraction ? std::max(movie->bottomOffset - movie->topOffset, 0) : 0;
}

// How many pixels the cells are cut so that the grids fit the area (0 when
// they fit as they are); at most down to the shortest picture. Grids that
// do not fit the area as they are first take the movie window's room
// (outside the terrain editor, whose pictures stand there). The ready
// grid's cells give way first, the build grids' only where that is not
// enough: a ready list that grows keeps the build entries where they are
// as long as it can.
struct CellCuts {
    int32_t ready, build;
    bool movieLent;  // the grids take the movie window's room
};
CellCuts cellCuts(uint8_t* root, const ListCounts& counts) {
    if (!pageOpen(root)) return {0, 0, false};
    int32_t height = kGridGap, readyRows = 0, buildRows = 0;
    for (const ListShape* list : kLists) {
        const uint32_t n = counts.of[listIndex(*list)];
        if (n == 0) continue;
        const InGameGridPlacement m = placementOf(*list, n, 0);
        height += m.bottom - m.top + kGridGap;
        (list == &kReady ? readyRows : buildRows) += static_cast<int32_t>(m.rows);
    }
    int32_t room = listArea(root).height;
    const bool editor = UiPageStack_CurrentPage(nodeAt(root, kEditorToolBarStack)) == kEditorToolBarPage;
    CellCuts cuts{0, 0, height > room && !editor};
    if (cuts.movieLent) room += movieRoom(root);
    int32_t excess = height - room;
    if (excess <= 0) return cuts;
    uint32_t w = 0, h = 0;
    const int32_t picture = BuildMenu_PictureSize != nullptr && BuildMenu_PictureSize(34, &w, &h) ? static_cast<int32_t>(h) : 0;
    const int32_t most = std::max(picture - kShortestPicture, 0);
    if (readyRows > 0) {
        cuts.ready = std::min((excess + readyRows - 1) / readyRows, most);
        excess -= cuts.ready * readyRows;
    }
    if (excess > 0 && buildRows > 0) cuts.build = std::min((excess + buildRows - 1) / buildRows, most);
    return cuts;
}

// Where the grids stand for the given counts: each grid's placement (in the
// order of kLists) with its offsets from its stack's corner (the build
// grids' from the list stack's bottom right, the ready grid's left and
// right from the ready stack's right, its top and bottom from its top).
struct ListsPlacement {
    InGameGridPlacement grid[3];
    bool movieLent;
};
ListsPlacement placeLists(uint8_t* root, const ListCounts& counts) {
    const CellCuts cuts = cellCuts(root, counts);
    ListsPlacement p{};
    p.movieLent = cuts.movieLent;
    int32_t bottom = -kGridGap;
    for (const ListShape* list : kBuildStack) {
        const uint32_t n = counts.of[listIndex(*list)];
        const InGameGridPlacement m = placementOf(*list, n, bottom, cuts.build);
        if (n != 0) bottom = m.top - kGridGap;
        p.grid[listIndex(*list)] = m;
    }
    InGameGridPlacement m = placementOf(kReady, counts.of[0], 0, cuts.ready);
    const int32_t height = m.bottom - m.top;
    int32_t top = kGridGap;
    if (pageOpen(root)) {
        // Pushed up only as far as the build grids' top (less the gap) needs.
        const ListArea area = listArea(root);
        top = std::min(area.top + kGridGap, area.top + area.height + bottom - height);
    }
    m.top = top;
    m.bottom = top + height;
    p.grid[0] = m;
    return p;
}

// Position i's cell: row i / columns, column i mod columns, inside the borders.
void placeButtons(uint8_t* root, const ListShape& list, const InGameGridPlacement& m) {
    const uint32_t* layout = layoutOf(list);
    const uint32_t perRow = std::max<uint32_t>(*list.columns, 1);
    for (uint32_t i = 0; i < list.capacity; ++i) {
        UiNode* node = nodeAt(root, layout[i]);
        node->leftFraction = node->topFraction = node->rightFraction = node->bottomFraction = 0;
        node->leftOffset = m.borderLeft + static_cast<int32_t>(i % perRow) * m.cellWidth;
        node->topOffset = m.borderTop + static_cast<int32_t>(i / perRow) * m.cellHeight;
        node->rightOffset = node->leftOffset + m.cellWidth;
        node->bottomOffset = node->topOffset + m.cellHeight;
    }
}

// --- lists that hold still under the pointer ---------------------------------
//
// A refresh finds what a list holds now; a list that grows, shrinks or
// changes its order moves its entries (and the grids standing on it). So
// that a click lands on the entry the player aimed at, what was found is
// shown only while the pointer lies on no drawn grid whose entries would
// move or change (nor where such a grid would spread to); until then the lists
// stay as they are drawn, and their hovers, clicks and tooltips go on naming
// the entries drawn. The page tick shows what waits once the pointer has
// left. This is the local player's interface only: the commands a click
// sends name the design drawn under it, which every peer takes alike.

// A grid's rectangle on the screen for a placement.
struct ScreenBox {
    int32_t left, top, right, bottom;
    bool holds(int32_t y, int32_t x) const { return left <= x && x < right && top <= y && y < bottom; }
};
ScreenBox gridBox(uint8_t* root, const ListShape& list, const InGameGridPlacement& m) {
    const UiNode* stack = nodeAt(root, &list == &kReady ? kReadyStack : kListStack);
    const int32_t from = &list == &kReady ? stack->top : stack->bottom;
    return {stack->right + m.left, from + m.top, stack->right + m.right, from + m.bottom};
}

bool samePlacement(const InGameGridPlacement& a, const InGameGridPlacement& b) {
    return a.columns == b.columns && a.rows == b.rows && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom && a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight &&
           a.borderLeft == b.borderLeft && a.borderTop == b.borderTop;
}

// Whether the page draws the lists as shown: each list's panel (the ready
// list's grid) hidden exactly when it is empty, and its first button
// showing its first entry's picture. A page opened since (a new game's,
// copied from the template) draws none of them, and takes what was found
// at once.
bool pageShowsLists(uint8_t* root) {
    for (const ListShape* list : kLists) {
        const uint32_t n = *list->count;
        const UiNode* panel = nodeAt(root, list->priced ? list->panel : list->grid);
        if (((panel->state & kUiDisabled) != 0) != (n == 0)) return false;
        if (n == 0) continue;
        const UiNode* first = nodeAt(root, layoutOf(*list)[0]);
        if ((first->state & kUiDisabled) != 0 ||
            reinterpret_cast<const InGameButton*>(first)->sprite.asset != designWord(list->items[0], kDesignPicture)) {
            return false;
        }
    }
    return true;
}

// Whether showing what was found would move or change an entry of a drawn
// grid the pointer lies on (as drawn, or where the grid would spread to).
bool pointerHoldsLists(uint8_t* root) {
    if (!pageOpen(root) || !pageShowsLists(root)) return false;
    const ListCounts shown = shownCounts(), found = foundCounts();
    const ListsPlacement before = placeLists(root, shown), after = placeLists(root, found);
    const int32_t y = MouseState.y, x = MouseState.x;
    for (const ListShape* list : kLists) {
        const uint32_t l = listIndex(*list), was = shown.of[l], will = found.of[l];
        bool changed = was != will || !samePlacement(before.grid[l], after.grid[l]) ||
                       std::memcmp(list->items, list->found, will * sizeof(uint32_t)) != 0;
        if (list == &kReady) changed = changed || readyPanelOffShown != readyPanelOffFound;
        // A drawn grid whose entries change keeps them while the pointer
        // lies on it, or where it would spread to (an entry would move to
        // the pointer); a grid that was not drawn moves nothing.
        if (!changed || was == 0) continue;
        if (gridBox(root, *list, before.grid[l]).holds(y, x) ||
            (will != 0 && gridBox(root, *list, after.grid[l]).holds(y, x))) {
            return true;
        }
    }
    return false;
}

// Shows what the refreshes found: the items, counts and column counts, the
// panels' disabled bits (build lists; the ready list's grid node and, as
// the production refresh set it, its panel), the buttons' pictures and
// prices, then the three grids laid out.
void showFound(uint8_t* root) {
    listsPending = false;
    for (const ListShape* list : kLists) {
        const uint32_t n = *list->foundCount;
        std::memcpy(list->items, list->found, list->capacity * sizeof(uint32_t));
        *list->count = n;
        *list->columns = placementOf(*list, n, 0).columns;
        setDisabled(list->priced ? nodeAt(root, list->panel) : nodeAt(root, list->grid), n == 0);
        const uint32_t* layout = layoutOf(*list);
        for (uint32_t i = 0; i < list->capacity; ++i) {
            UiNode* node = nodeAt(root, layout[i]);
            InGameButton* button = InGameButton_Of(node);
            const uint32_t design = i < n ? list->items[i] : 0;
            setDisabled(node, i >= n);
            button->sprite.asset = designWord(design, kDesignPicture);
            if (list->priced) reinterpret_cast<BuildMenuButton*>(node)->price = designWord(design, kDesignPrice);
        }
    }
    readyPanelOffShown = readyPanelOffFound;
    if (readyPanelOffShown >= 0) setDisabled(nodeAt(root, kReadyPanel), readyPanelOffShown != 0);
    BuildLists_LayOut(root);
}

// After a refresh: what was found shown, or kept waiting while the pointer
// rests on a grid it would change.
void showOrHold(uint8_t* root) {
    if (pointerHoldsLists(root)) {
        listsPending = true;
        return;
    }
    showFound(root);
}

}  // namespace

void BuildLists_LayOut(uint8_t* root) {
    const ListsPlacement p = placeLists(root, shownCounts());
    InGameMovieRoomLent = p.movieLent;
    // The list panels take their grids' rectangles (a grid fills its
    // panel), so that a point goes to the grid it lies in. The build
    // panels are anchored at the stacks' bottom, the ready panel at their
    // top.
    for (const ListShape* list : kBuildStack) {
        const InGameGridPlacement& m = p.grid[listIndex(*list)];
        InGameNode_SetAnchor(nodeAt(root, list->panel), {kWhole, m.left, kWhole, m.top, kWhole, m.right, kWhole, m.bottom});
        placeButtons(root, *list, m);
    }
    const InGameGridPlacement& m = p.grid[0];
    InGameNode_SetAnchor(nodeAt(root, kReady.panel), {kWhole, m.left, 0, m.top, kWhole, m.right, 0, m.bottom});
    placeButtons(root, kReady, m);
    if (!pageOpen(root)) return;  // laid out when it opens
    for (uint32_t stack : {kListStack, kReadyStack}) {
        UiNode_CallLayout(nodeAt(root, stack));
        UiNode_Invalidate(nodeAt(root, stack));
    }
}

void BuildLists_ApplyPending(uint8_t* root) {
    if (listsPending && InGamePanels_RootOf(root) == root && !pointerHoldsLists(root)) showFound(root);
}

void BuildLists_Forget() {
    for (const ListShape* list : kLists) {
        std::memset(list->items, 0, list->capacity * sizeof(uint32_t));
        std::memset(list->found, 0, list->capacity * sizeof(uint32_t));
        *list->count = *list->foundCount = *list->columns = 0;
    }
    readyPanelOffFound = readyPanelOffShown = -1;
    listsPending = false;
}

namespace {

// The construction list's producer mask: the selection's, else what all own
// factories (their class flags) and pads (8) together make.
uint32_t producerMask(uint8_t* root, uint32_t faction) {
    uint32_t mask = Selection_ClassFlags();
    if (mask != 0) return mask;
    forEachCounted(root, [&](const Counted& c) {
        if (c.faction != faction) return;
        if (c.cls == 22) mask |= 8;
        if (c.cls == 13) mask |= AssetBytes_Get32(c.definition, kDefinitionClassFlags);
    });
    return mask;
}

// The designs of the table that pass the list's rules, in slot order.
uint32_t collect(const ListShape& list, uint32_t faction, uint32_t mask, bool building) {
    std::memset(list.found, 0, list.capacity * sizeof(uint32_t));
    uint32_t n = 0;
    for (ArmyAssetRecord* design : ArmyAssetTable) {
        if (design == nullptr || n == list.capacity) continue;
        const uint32_t flags = AssetBytes_Get32(design, kDesignFlags);
        if ((flags & kDesignAvailable) == 0 || TechTree_LacksForArmyAsset(faction, design)) continue;
        if (building ? (flags & kDesignBuilding) == 0 : (flags & kDesignProducerBits) == 0) continue;
        if (AssetBytes_Get32(design, kDesignPicture) == 0) continue;
        if (!building && (flags & mask) == 0) continue;
        // Outdated: a successor is buildable and no copy is queued or made.
        if (FactionList_Lacks(faction, AssetBytes_Get32(design, kDesignId)) &&
            ArmyAsset_AnyAvailableInList(faction, building ? kDesignBuilding : mask, design)) {
            continue;
        }
        list.found[n++] = Ptr32_FromPointer(design);
    }
    return n;
}

// The position of `node` in the current layout of a list among its items, or -1.
int32_t positionOf(const ListShape& list, uint8_t* root, const UiNode* node) {
    const uint32_t* layout = layoutOf(list);
    const uint32_t n = std::min(*list.count, list.capacity);
    for (uint32_t i = 0; i < n; ++i) {
        if (root + layout[i] == reinterpret_cast<const uint8_t*>(node)) return static_cast<int32_t>(i);
    }
    return -1;
}

// " <value><suffix> " into out (at most 24 units with the NUL); without the
// blanks when not `padded`.
void formatValue(char16_t* out, int64_t value, char16_t suffix, bool padded = true) {
    char digits[24];
    int length = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    uint32_t at = 0;
    if (padded) out[at++] = u' ';
    if (value < 0) out[at++] = u'-';
    while (length > 0) out[at++] = static_cast<char16_t>(digits[--length]);
    if (suffix != 0) out[at++] = suffix;
    if (padded) out[at++] = u' ';
    out[at] = 0;
}

void drawImage(const int32_t* clip, UiNode* node, uint32_t image, uint32_t asset) {
    void* pointer = Ptr32_ToPointer<void>(asset);
    if (pointer == nullptr || Draw2dSlots.DrawImage == nullptr) return;
    Draw2dSlots.DrawImage(clip[0], clip[1], clip[2], clip[3], node->top, node->left, image, pointer, &ScreenSurface);
}

// A design's picture fitted into the room (left, top, right, bottom), so
// that it never reaches the button's text lines nor its neighbours.
void drawPictureInRoom(const int32_t* clip, const int32_t room[4], uint32_t image, uint32_t asset) {
    InGamePanels_DrawPictureFitted(clip[0], clip[1], clip[2], clip[3], {room[0], room[1], room[2], room[3]}, image,
                                   Ptr32_ToPointer<void>(asset));
}

// A text of font 1 in colour set `set`, its top at `top`; `align` the flag
// of x (left edge, centre or right edge).
void drawText(const int32_t* clip, uint32_t set, uint32_t align, const char16_t* text, int32_t top, int32_t x) {
    RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], TextFlags_Make(set, 1, align), text, top, x);
}

int32_t textHeight(uint32_t set, const char16_t* text) {
    return static_cast<int32_t>(RichText_Measure(TextFlags_Make(set, 1), text) >> 32);
}
int32_t textWidth(uint32_t set, const char16_t* text) {
    return static_cast<int32_t>(RichText_Measure(TextFlags_Make(set, 1), text) & 0xFFFFFFFFu);
}

// The highest progress (percent, 64-bit) among the faction's producers of
// the design and the colour set it is drawn in; false without a producer.
bool bestProgress(uint8_t* root, uint32_t faction, uint32_t designId, bool production, int64_t* percent,
                  uint32_t* set) {
    bool found = false;
    forEachCounted(root, [&](const Counted& c) {
        if (c.faction != faction) return;
        uint32_t stateOffset = kProducerState;
        if (production) {
            if (c.cls != 11) return;
        } else if (c.cls == 22) {
            stateOffset = kProducerStatePad;
        } else if (c.cls != 13) {
            return;
        }
        ModelRuntime* r = c.runtime;
        const int32_t total = ModelRuntime_Word(r, kProducerTotal);
        if (static_cast<uint32_t>(ModelRuntime_Word(r, kProducerProduct)) != designId ||
            ModelRuntime_Word(r, stateOffset) != 1 || total <= 0) {
            return;
        }
        const int64_t p = static_cast<int64_t>(ModelRuntime_Word(r, kProducerProgress)) * 100 / total;
        if (!found || p >= *percent) {
            *percent = p;
            *set = (r->state & kRuntimeUnpowered) != 0 ? kTextAlert : kTextNormal;
        }
        found = true;
    });
    return found;
}

UiNodeRoutines buildButtonRoutines() {
    UiNodeRoutines r = InGameButton_Routines();
    r.draw = BuildMenuButton_Draw;
    r.layout = UiNode_LayoutChildren;
    r.pointerOver = BuildMenu_PointerOver;
    return r;
}

// The hover over one list: HoveredDesign and the HUD when the button is an
// enabled item of the list's current layout.
bool hover(const ListShape& list, uint8_t* root, UiNode* node) {
    const int32_t i = positionOf(list, root, node);
    if (i < 0 || (node->state & kUiDisabled) != 0) return false;
    HoveredDesign = list.items[i];
    Hud_Refresh();
    return true;
}

uint32_t hoverCursor() { return (KeyModifierState & kInGameClickCtrl) != 0 ? kCursorBuildCtrl : kCursorBuild; }

// The design a build click names (0 none).
uint32_t clickedDesign(const ListShape& list, UiNode* button, uint8_t** root) {
    if ((GameFlagWord & kClickBlockingFlags) != 0) return 0;
    *root = InGamePanels_RootOf(button);
    if (*root == nullptr) return 0;
    const int32_t i = positionOf(list, *root, button);
    return i < 0 ? 0 : list.items[i];
}

void buildClick(const ListShape& list, UiNode* button) {
    uint8_t* root = nullptr;
    const uint32_t design = clickedDesign(list, button, &root);
    if (design == 0) return;
    const uint32_t faction = localFaction(root);
    const uint32_t id = designWord(design, kDesignId);
    if ((InGameButton_Of(button)->clickFlags & kInGameClickCtrl) != 0) {
        NetCommand_IssueProductionCancel(1, id, faction);
    } else {
        NetCommand_IssueProductionEnqueue(1, id, faction);
    }
}

}  // namespace

UiNodeClass BuildMenuButtonClass = UiKind_Class(buildButtonRoutines());

uint8_t* InGamePanels_RootOf(const void* node) {
    uint8_t* root = InGamePageRoot;
    const auto* at = static_cast<const uint8_t*>(node);
    if (root == nullptr || at < root || at >= root + kInGameTemplateBytes) return nullptr;
    // A root the session left as zeros (no page template) has no panels.
    return reinterpret_cast<const UiNode*>(root)->classTable != 0 ? root : nullptr;
}

void ConstructionMenu_Refresh(WorldContext* world) {
    uint8_t* root = InGamePanels_RootOf(world);
    if (root == nullptr) return;
    const uint32_t faction = localFaction(root);
    const uint32_t mask = faction < 8 ? producerMask(root, faction) : 0;
    const uint32_t n = faction < 8 ? collect(kConstruction, faction, mask, false) : 0;
    if (faction >= 8) std::memset(constructionFound, 0, sizeof constructionFound);
    constructionFoundCount = n;
    showOrHold(root);
}

void ProductionMenu_Refresh(WorldContext* world) {
    uint8_t* root = InGamePanels_RootOf(world);
    if (root == nullptr) return;
    const uint32_t faction = localFaction(root);
    bool producer = false;
    if (faction < 8) forEachCounted(root, [&](const Counted& c) { producer = producer || (c.faction == faction && c.cls == 11); });
    std::memset(productionFound, 0, sizeof productionFound);
    const uint32_t n = producer ? collect(kProduction, faction, 0, true) : 0;
    productionFoundCount = n;
    const bool ready = faction < 8 && Factions.records[faction].readyCount != 0;
    readyPanelOffFound = n == 0 && !ready ? 1 : 0;
    showOrHold(root);
}

void ReadyListPanel_Refresh(WorldContext* world) {
    uint8_t* root = InGamePanels_RootOf(world);
    if (root == nullptr) return;
    const uint32_t faction = localFaction(root);
    std::memset(readyFound, 0, sizeof readyFound);
    uint32_t n = 0;
    if (faction < 8 && (GameFlagWord & kInputBlocked) == 0) {
        const FactionRecord& record = Factions.records[faction];
        const uint32_t count = std::min(record.readyCount, kQueueLimit);
        for (uint32_t i = 0; i < count && n < kReadyListCapacity; ++i) {
            const uint32_t design = record.readyList[i];
            if (designWord(design, kDesignPicture) != 0) readyFound[n++] = design;
        }
    }
    readyFoundCount = n;
    showOrHold(root);
}

void BuildMenuButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const uint32_t kind = node->kindFlags;
    if ((node->state & kUiDisabled) != 0 || (kind & (kInGameButtonOnlyPressed | kInGameButtonPressed)) == kInGameButtonOnlyPressed) {
        return;
    }
    if (!UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    const BuildMenuButton* button = reinterpret_cast<const BuildMenuButton*>(node);
    const UiSpriteButton& sprite = button->button.sprite;
    const uint32_t onOffset = (kind & kInGameButtonOnOffset) != 0 ? sprite.frame : 0;
    // The button's rows: a text line at the top (queued copies, progress),
    // the picture's room, a text line at the bottom (the price); each line
    // kButtonTextInset in from the button's edge, so that the texts of
    // neighbouring rows keep apart and none is drawn over the picture.
    char16_t text[24] = u"0";
    const int32_t line = textHeight(kTextNormal, text);
    const int32_t topLine = node->top + kButtonTextInset;
    const int32_t bottomLine = node->bottom - kButtonTextInset - line;
    const int32_t room[4] = {node->left + 1, topLine + line + 1, node->right - 1, bottomLine - 1};
    // 1. The picture in its room, the pressed frame over the whole button.
    if ((kind & kInGameButtonPressed) == 0) {
        drawPictureInRoom(clip, room, sprite.image + onOffset, sprite.asset);
    } else {
        if ((kind & kInGameButtonUnder) != 0) drawPictureInRoom(clip, room, sprite.image + onOffset, sprite.asset);
        const bool second = (kind & kInGameButtonSecondAsset) != 0 && (kind & kInGameButtonOnOffset) == 0;
        if (second) {
            drawImage(clip, node, sprite.onImage + onOffset, sprite.onAsset);
        } else {
            drawPictureInRoom(clip, room, sprite.onImage + onOffset, sprite.asset);
        }
    }
    // 2. to 4. The price, red when the balance does not reach it, at the
    // bottom; the queued copies (in the price's colour) at the top left;
    // the progress of the best producer at the top right.
    uint8_t* root = InGamePanels_RootOf(node);
    const uint32_t faction = root != nullptr ? localFaction(root) : 8;
    const int64_t balance = faction < 8 ? Factions.records[faction].stockA : 0;
    const uint32_t set = balance < static_cast<int64_t>(button->price) ? kTextAlert : kTextNormal;
    const bool production = root != nullptr && positionOf(kProduction, root, node) >= 0;
    const int32_t position = root == nullptr ? -1 : positionOf(production ? kProduction : kConstruction, root, node);
    uint32_t k = 0;
    bool producing = false;
    int64_t percent = 0;
    uint32_t progressSet = kTextNormal;
    if (position >= 0 && faction < 8) {
        const uint32_t design = (production ? ProductionMenuItems : ConstructionMenuItems)[position];
        const FactionRecord& record = Factions.records[faction];
        const uint32_t queued = std::min(record.queueCount, kQueueLimit);
        for (uint32_t i = 0; i < queued; ++i) k += record.productionQueue[i] == design ? 1 : 0;
        producing = bestProgress(root, faction, designWord(design, kDesignId), production, &percent, &progressSet);
    }
    char16_t count[24] = {}, progress[24] = {};
    formatValue(count, k, 0, false);
    formatValue(progress, percent, u'%', false);
    // The count and the progress share the top line where both fit at
    // least a blank apart, so that they read as two figures, as two words
    // do, not as one number; where they do not (a narrow cell of a small
    // screen, a count of two digits), the progress takes the bottom line in
    // place of the price while the design is made, so that no text of the
    // button is drawn over or against another.
    const int32_t across = node->right - node->left - 2 * kButtonTextInset;
    const int32_t apart = std::max(kButtonTextGap, textWidth(set, u" "));
    const bool besides =
        k == 0 || !producing || textWidth(set, count) + apart + textWidth(progressSet, progress) <= across;
    const int32_t middle = node->left + (node->right - node->left) / 2;
    if (producing && !besides) {
        drawText(clip, progressSet, kTextFlagCentre, progress, bottomLine, middle);
    } else {
        formatValue(text, button->price >> 4, 0);
        drawText(clip, set, kTextFlagCentre, text, bottomLine, middle);
    }
    if (k > 0) drawText(clip, set, 0, count, topLine, node->left + kButtonTextInset);
    if (producing && besides) {
        drawText(clip, progressSet, kTextFlagRight, progress, topLine, node->right - kButtonTextInset);
    }
    UiKind_UnlockSurface();
}

void ReadyListButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const UiSpriteButton& sprite = InGameButton_Of(node)->sprite;
    void* asset = Ptr32_ToPointer<void>(sprite.asset);
    if ((node->state & kUiDisabled) != 0 || asset == nullptr || !UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    const int32_t cell[4] = {node->left, node->top, node->right, node->bottom};
    // Pressed (the sprite's On bit), the pressed image over the normal one
    // where the button asks for it, as the sprite button draws them.
    const uint32_t kind = node->kindFlags;
    if ((kind & kUiSpriteOn) == 0) {
        drawPictureInRoom(clip, cell, sprite.image, sprite.asset);
    } else {
        if ((kind & kUiSpriteUnderDraw) != 0) drawPictureInRoom(clip, cell, sprite.image, sprite.asset);
        const bool second = (kind & kUiSpriteOnAsset) != 0 && sprite.onAsset != 0;
        drawPictureInRoom(clip, cell, sprite.onImage, second ? sprite.onAsset : sprite.asset);
    }
    UiKind_UnlockSurface();
}

int32_t BuildMenu_TextBand() {
    const char16_t digit[2] = u"0";
    return 2 * (textHeight(kTextNormal, digit) + kButtonTextInset + 1);
}

uint32_t BuildMenu_PointerOver(int32_t, int32_t, UiNode* node) {
    if (uint8_t* root = InGamePanels_RootOf(node); root != nullptr && !hover(kProduction, root, node)) {
        hover(kConstruction, root, node);
    }
    return hoverCursor();
}

uint32_t ReadyListPanel_PointerOver(int32_t, int32_t, UiNode* node) {
    if (uint8_t* root = InGamePanels_RootOf(node); root != nullptr) hover(kReady, root, node);
    return hoverCursor();
}

void ConstructionMenu_ButtonClick(UiNode* button) { buildClick(kConstruction, button); }

void ProductionMenu_ButtonClick(UiNode* button) { buildClick(kProduction, button); }

void ReadyListPanel_ButtonClick(UiNode* button) {
    if ((GameFlagWord & kClickBlockingFlags) != 0) return;
    uint8_t* root = InGamePanels_RootOf(button);
    if (root == nullptr) return;
    nodeAt(root, kReadyPanel)->kindFlags &= ~kReadyPanelClickFlags;
    UiImageButtonPending = nullptr;
    if ((nodeAt(root, kInGameGameView)->kindFlags & kViewInputLocked) != 0) return;
    const int32_t i = positionOf(kReady, root, button);
    if (i < 0) return;
    const uint32_t faction = localFaction(root);
    const uint32_t id = designWord(ReadyListItems[i], kDesignId);
    NetCommand_IssueInGame<ProductionCommand_ReturnPlacement>(0, 0, faction);
    if ((InGameButton_Of(button)->clickFlags & kInGameClickCtrl) != 0) {
        NetCommand_IssueInGame<ProductionCommand_SellReady>(0, id, faction);
    } else {
        NetCommand_IssueInGame<ProductionCommand_TakeForPlacement>(0, id, faction);
    }
}

void BuildLists_PrepareTemplate(uint8_t* bytes) {
    constexpr uint32_t kBuildButtonKind = 0xA60;
    constexpr uint32_t kBuildPressedImage = 35;
    for (const ListShape* list : {&kConstruction, &kProduction, &kReady}) {
        InGameNode_SetAnchor(nodeAt(bytes, list->grid), {0, 0, 0, 0, kWhole, 0, kWhole, 0});
        for (uint32_t i = 0; i < list->capacity; ++i) {
            UiNode* node = nodeAt(bytes, list->firstButton + list->stride * i);
            if (!list->priced) {
                node->classTable = Ptr32_FromPointer(&ReadyListButtonClass);
                // The whole cell takes the pointer, as a build button's does,
                // not only the opaque pixels of the building's picture.
                node->kindFlags |= kUiSpriteRectHit;
                continue;
            }
            node->classTable = Ptr32_FromPointer(&BuildMenuButtonClass);
            node->kindFlags = kBuildButtonKind;
            InGameButton_Of(node)->sprite.image = 0;
            InGameButton_Of(node)->sprite.onImage = kBuildPressedImage;
        }
    }
}

namespace {

// The model name texts: the first id, plus the model's id.
constexpr uint32_t kModelNameText = 0x18004F;

// Whether `node` is one of a list's buttons, whatever it shows.
bool isButtonOf(const ListShape& list, uint8_t* root, const UiNode* node) {
    const auto offset = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(node) - root);
    return offset >= list.firstButton && offset < list.firstButton + uint64_t{list.stride} * list.capacity &&
           (offset - list.firstButton) % list.stride == 0;
}

// A text flattened (inserts followed, commands kept whole) into at most
// 127 units.
std::u16string flattened(const char16_t* text) {
    char16_t units[128] = {};
    uint32_t bytes = 0;
    RichText_FlattenToUtf16(sizeof units, units, text, &bytes);
    return std::u16string(units, bytes / sizeof(char16_t));
}

// The name of a design: its tree's root model's name text; empty without a tree.
std::u16string designName(uint32_t design) {
    const uint32_t tree = designWord(design, 12);
    if (tree == 0) return {};
    return flattened(TextResource_Get(kModelNameText + AssetBytes_Get32(Ptr32_ToPointer<void>(tree), 32)));
}

// A caption and a name, each of at most 127 units, with the NUL.
char16_t tooltipText[2 * 127 + 1];

}  // namespace

uint8_t BuildLists_Tooltip(const UiNode* node, UiTooltipGiven* given) {
    uint8_t* root = node != nullptr ? InGamePanels_RootOf(node) : nullptr;
    if (root == nullptr) return 0;
    const struct {
        const ListShape* list;
        uint32_t caption;
    } lists[] = {{&kConstruction, kCaptionTipConstruction},
                 {&kProduction, kCaptionTipProduction},
                 {&kReady, kCaptionTipReady}};
    for (const auto& [list, caption] : lists) {
        if (!isButtonOf(*list, root, node)) continue;
        *given = {};
        const int32_t i = positionOf(*list, root, node);
        if (i < 0) return 1;
        std::u16string text = flattened(TextResource_Get(caption));
        Text_FillIn(&text, 0, designName(list->items[i]));
        std::copy(text.begin(), text.end(), tooltipText);
        tooltipText[text.size()] = 0;
        given->text = tooltipText;
        // Beside the grids that show: every entry stays uncovered.
        bool any = false;
        for (const ListShape* shown : kLists) {
            const UiNode* panel = nodeAt(root, shown->panel);
            if (*shown->count == 0 || panel->right <= panel->left) continue;
            given->left = any ? std::min(given->left, panel->left) : panel->left;
            given->top = any ? std::min(given->top, panel->top) : panel->top;
            given->right = any ? std::max(given->right, panel->right) : panel->right;
            given->bottom = any ? std::max(given->bottom, panel->bottom) : panel->bottom;
            any = true;
        }
        given->beside = any ? 1 : 0;
        return 1;
    }
    return 0;
}
