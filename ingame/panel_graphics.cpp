// The in-game panel graphics: loading the four panel assets for the screen
// size, the metrics, the side panel's layout from the assets' image sizes,
// the panel's own nodes written into the page copy, the unit-info text
// bindings, and the side panel's and windows' node classes.
//
// All four assets load before anything changes: a failure (or a file with
// fewer images than the layout reads) leaves the page copy and the assets
// loaded before as they were. Links written into the copy are template
// offsets; opening the page relocates them with the template's own.
#include "ingame/panel_graphics.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/text_tables.h"
#include "data/text_resource.h"
#include "ingame/build_lists.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "ui/window_frame.h"

InGamePanelAssets InGamePanels;
char16_t SelectionInfoValues[10][128];
char16_t HudResourceTexts[3][16];

namespace {

constexpr uint32_t N = kUiNone;
constexpr uint32_t W = 0x80000000u;
constexpr uint32_t kTextFlags = 0x1040000;
constexpr int32_t kGaugeInitialScale = 1024;
// The colour set of a selection icon's count (the build buttons' normal one).
constexpr uint32_t kIconCountColourSet = 4;
// The blank pixels between the info area's edges and its texts.
constexpr int32_t kInfoTextMargin = 4;

struct Size {
    int32_t w, h;
    bool found;
};
Size sizeOf(const void* asset, uint32_t image) {
    GfxImageEntry row{};
    if (asset == nullptr || !GfxAsset_FindImage(asset, image, &row)) return {0, 0, false};
    return {row.frameWidth, row.frameHeight, true};
}

UiNode* at(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
template <class T>
T* as(uint8_t* root, uint32_t offset) {
    return reinterpret_cast<T*>(root + offset);
}

using Anchor = InGameAnchor;
void place(uint8_t* root, uint32_t offset, const Anchor& a) { InGameNode_SetAnchor(at(root, offset), a); }
// A rectangle at fixed offsets from the parent's top-left corner.
void placeRect(uint8_t* root, uint32_t offset, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    place(root, offset, {0, left, 0, top, 0, right, 0, bottom});
}

UiNode* makeNode(uint8_t* root, uint32_t offset, uint32_t bytes, uint32_t parent, const UiNodeClass* cls) {
    return InGamePanels_MakeNode(root, offset, bytes, parent, cls);
}

// Appends `child` to the parent's chain (template offsets); a node already
// in the chain stays where it is.
void appendChild(uint8_t* root, uint32_t parent, uint32_t child) {
    uint32_t* link = &at(root, parent)->firstChild;
    while (*link != N) {
        if (*link == child) return;
        link = &at(root, *link)->nextSibling;
    }
    *link = child;
    at(root, child)->nextSibling = N;
    at(root, child)->parent = parent;
}

// The side panel: image 1 tiled behind, images 0, 3 and 2 from the top.
void sidePanelDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    void* panel = InGamePanels.panel;
    if (panel != nullptr && UiKind_LockSurface()) {
        if (GraphicsAssetSlots.BlitTiled != nullptr) {
            GraphicsAssetSlots.BlitTiled(clipBottom, clipRight, clipTop, clipLeft, node->bottom, node->right, node->top,
                                         node->left, 1, panel, &ScreenSurface);
        }
        if (Draw2dSlots.DrawImage != nullptr) {
            int32_t y = node->top;
            for (uint32_t image : {0u, 3u, 2u}) {
                Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, y, node->left, image, panel,
                                      &ScreenSurface);
                y += sizeOf(panel, image).h;
            }
        }
        UiKind_UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

// A window over the game view: the window asset's frame (images 0..7, the
// image box's order) around its centre image 8, then its children.
void panelWindowDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (InGamePanels.window == nullptr) {
        UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
        return;
    }
    UiImageBox box{};
    box.node = *node;  // same rectangle and children; the frame's words are the box's own
    box.asset = Ptr32_FromPointer(InGamePanels.window);
    box.baseImage = 0;
    box.centreImage = 8;
    UiImageBox_Draw(clipBottom, clipRight, clipTop, clipLeft, &box.node);
}

// The end-of-game page (the last of the windows): while the end movie runs,
// its frame (the picture's asset word) stretched over the whole page on
// black; afterwards the window of the results page.
void moviePageDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (reinterpret_cast<const UiPicture*>(node)->asset == 0) {
        panelWindowDraw(clipBottom, clipRight, clipTop, clipLeft, node);
        return;
    }
    if (UiKind_LockSurface()) {
        Draw2dSlots.FillRect(node->bottom, node->right, node->top, node->left, clipBottom, clipRight, clipTop, clipLeft,
                             0xFF000000u, &ScreenSurface);
        UiKind_UnlockSurface();
    }
    UiPicture_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

UiNodeRoutines moviePageRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = moviePageDraw;
    return r;
}

UiNodeRoutines sidePanelRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = sidePanelDraw;
    r.hitTest = SidePanel_HitTest;
    return r;
}
// The page of the selection's icons draws them clipped to its own
// rectangle: a picture larger than its square stays inside the info area.
void infoIconPageDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t bottom = std::min(clipBottom, node->bottom), right = std::min(clipRight, node->right);
    const int32_t top = std::max(clipTop, node->top), left = std::max(clipLeft, node->left);
    if (bottom <= top || right <= left) return;
    UiNode_DrawChildren(bottom, right, top, left, node);
}
UiNodeRoutines infoIconPageRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = infoIconPageDraw;
    return r;
}
UiNodeClass InfoIconPageClass = UiKind_Class(infoIconPageRoutines());

// A selection icon: the picture's pixels centred in the icon's square and
// clipped to it, whatever the picture's size and origin.
void infoIconDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    InfoIcon_DrawIn(clipBottom, clipRight, clipTop, clipLeft, node, node->left, node->top, node->right, node->bottom);
}
UiNodeRoutines infoIconRoutines() {
    UiNodeRoutines r = UiSpriteButton_Routines();
    r.draw = infoIconDraw;
    return r;
}
UiNodeClass InfoIconClass = UiKind_Class(infoIconRoutines());

// The one army's page: its values' text in its node's rectangle, right of
// the room where the army's icon (the first icon node's picture) is drawn
// inside the square of the upgrade button, both as InGamePanels_FitUnitInfo
// placed them for the text. The text is drawn clipped to the area: no line
// lies over the movie window below it.
const char16_t* unitInfoText(const UiNode* node, uint32_t* flags) {
    const UiTextBlock* block = reinterpret_cast<const UiTextBlock*>(node);
    uint32_t stored = block->textFlags & ~0xFFFFu;
    *flags = UiWidget_CaptionFlags(node->kindFlags, &stored, 0);
    return (node->kindFlags & kUiTextIsStream) != 0 ? Ptr32_ToPointer<const char16_t>(block->text)
                                                     : UiWidget_Text(block->text);
}
void unitInfoPageDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const UiNode* stack = UiNode_At(node->parent);
    if (stack == nullptr) return;
    uint8_t* root = reinterpret_cast<uint8_t*>(node) - kInGameInfoPages[1];  // the page copy this node lies in
    uint32_t flags = 0;
    const char16_t* text = unitInfoText(node, &flags);
    if (text != nullptr && node->right > node->left && UiWidget_LockSurface()) {
        RichText_DrawStream(std::min(clipBottom, stack->bottom), std::min(clipRight, stack->right),
                            std::max(clipTop, stack->top), std::max(clipLeft, stack->left), flags, text,
                            node->right - node->left, node->top, node->left);
        UiWidget_UnlockSurface();
    }
    const UiNode* square = at(root, kInGameUpgradeButton);
    InfoIcon_DrawIn(clipBottom, clipRight, clipTop, clipLeft, at(root, kInGameInfoIconFirst), square->left, square->top,
                    square->right, square->bottom);
}
UiNodeRoutines unitInfoPageRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = unitInfoPageDraw;
    return r;
}
UiNodeClass UnitInfoPageClass = UiKind_Class(unitInfoPageRoutines());

UiNodeRoutines panelWindowRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = panelWindowDraw;
    return r;
}

const InGamePanelNodeSpan ownNodes[] = {
    {kInGameGaugeLabels[0], sizeof(UiLabel)},
    {kInGameGaugeLabels[1], sizeof(UiLabel)},
    {kInGameGaugeLabels[2], sizeof(UiLabel)},
    {kInGameGauges[0], kInGameGauges[1] - kInGameGauges[0]},  // a gauge without a marker ends at its marker word
    {kInGameGauges[1], kInGameGauges[2] - kInGameGauges[1]},
    {kInGameGauges[2], sizeof(UiGauge)},
    {kInGameGaugeMetrics, 16},
    {kInGameDiplomacyRowFirst, 7 * kInGameDiplomacyRowBytes},
    {kInGameInfoPages[1], sizeof(UiTextBlock)},
    {kInGameInfoPages[2], sizeof(UiNode)},
    {kInGameInfoPages[3], sizeof(UiTextBlock)},
    {kInGameInfoIconFirst, kInGameInfoIcons * kInGameInfoIconBytes},
    {kInGameUpgradeButton, kInGameUpgradeButtonBytes},
};

// The four assets for a screen: panelN and diagramN with the screen's digit.
struct Loaded {
    void* assets[4] = {};
};
bool loadOne(const char16_t* path, uint32_t needed, void** out, uint32_t* error) {
    uint32_t status = 0;
    void* asset = GraphicsAssetSlots.LoadTextureSource != nullptr ? GraphicsAssetSlots.LoadTextureSource(path, &status)
                                                                  : nullptr;
    if (asset == nullptr) {
        if (status == 0) status = kErrorFileOpen;
        Log_Write("InGamePanels_LoadGraphics: \"%ls\" did not load (error %u); the game does not start", path, status);
        *error = status;
        return false;
    }
    const uint32_t images = GfxAsset_ImageCount(asset);
    if (images < needed) {
        Log_Write("InGamePanels_LoadGraphics: \"%ls\" holds %u images, the panel needs %u; rejected", path, images,
                  needed);
        GraphicsTextureSource_Release(asset);
        *error = kErrorBadGfx;
        return false;
    }
    Ptr32_FromPointer(asset);  // every image the nodes name goes through 32-bit fields
    *out = asset;
    return true;
}

bool loadAll(uint32_t digit, Loaded* loaded, uint32_t* error) {
    char16_t panel[] = u"gfx\\panel\\panel0.gfx";
    char16_t diagram[] = u"gfx\\panel\\diagram0.gfx";
    panel[15] = static_cast<char16_t>(u'0' + digit);
    diagram[17] = static_cast<char16_t>(u'0' + digit);
    const struct {
        const char16_t* path;
        uint32_t needed;
    } files[4] = {{panel, kPanelImagesNeeded},
                  {diagram, kDiagramImagesNeeded},
                  {u"gfx\\panel\\window.gfx", kWindowImagesNeeded},
                  {u"gfx\\panel\\tech.gfx", kTechImagesNeeded}};
    for (uint32_t i = 0; i < 4; ++i) {
        if (loadOne(files[i].path, files[i].needed, &loaded->assets[i], error)) continue;
        for (uint32_t k = 0; k < i; ++k) GraphicsTextureSource_Release(loaded->assets[k]);
        return false;
    }
    return true;
}

void replaceAssets(const Loaded& loaded) {
    void** slots[4] = {&InGamePanels.panel, &InGamePanels.diagram, &InGamePanels.window, &InGamePanels.tech};
    for (uint32_t i = 0; i < 4; ++i) {
        if (*slots[i] != nullptr && *slots[i] != loaded.assets[i]) GraphicsTextureSource_Release(*slots[i]);
        *slots[i] = loaded.assets[i];
    }
}

// Metrics of the gauge area: {right margin, top, left, pitch} and the three
// label rectangles (left, top, right, bottom) inside the area. Each bar
// starts 2 pixels right of its label, so that the number beside it is
// never drawn over the bar.
struct GaugeMetrics {
    int32_t words[4];
    int32_t labels[3][4];
};
GaugeMetrics gaugeMetrics(bool large) {
    if (large) return {{4, 7, 112, 15}, {{44, 9, 110, 16}, {44, 23, 110, 30}, {44, 37, 110, 44}}};
    return {{4, 5, 96, 13}, {{36, 6, 94, 13}, {36, 17, 94, 24}, {36, 28, 94, 35}}};
}

// Where the menu and objectives buttons under the diplomacy rows meet in a
// side panel `width` pixels wide (each 2 pixels off it, 4 in from the
// panel's sides): each button as wide as its caption needs inside its frame
// (plain or checked), the room left shared alike; halfway where the two
// captions need more than the room (they are then cut to their halves).
int32_t menuButtonsSplit(uint8_t* root, int32_t width) {
    int32_t frame = 0;
    for (uint32_t base : {74u, 82u}) frame = std::max(frame, UiWindowImage_Width(base + 5) + UiWindowImage_Width(base + 6));
    auto need = [&](uint32_t button) {
        const char16_t* caption = UiWidget_Text(UiButton_Of(at(root, button))->text);
        return static_cast<int32_t>(RichText_Measure(0, caption) & 0xFFFFFFFFu) + frame + 4;
    };
    const int32_t room = width - 4 - 4 - 4, left = need(kInGameOptionsButton), right = need(kInGameObjectivesButton);
    if (left + right > room) return width / 2;
    return 4 + left + (room - left - right) / 2 + 2;
}

void layOutSidePanel(uint8_t* root, bool large, int32_t screenHeight) {
    const void* panel = InGamePanels.panel;
    const Size i0 = sizeOf(panel, 0), i2 = sizeOf(panel, 2), i3 = sizeOf(panel, 3), i36 = sizeOf(panel, 36),
               i37 = sizeOf(panel, 37);
    const int32_t width = i0.w;
    // The panel's width is image 0's; the game view and the windows over it
    // keep the rest.
    at(root, kInGameSidePanel)->leftOffset = -width;
    at(root, kInGameGameViewStack)->rightOffset = -width;
    at(root, kInGameWindowStack)->rightFraction = W;
    at(root, kInGameWindowStack)->rightOffset = -width;
    const uint32_t sidePanel = kInGameSidePanel;
    at(root, sidePanel)->classTable = Ptr32_FromPointer(&SidePanelClass);

    // Minimap, centred in image 0.
    const int32_t mx = (width - i36.w) / 2, my = (i0.h - i36.h) / 2;
    at(root, kInGameMinimap)->classTable = Ptr32_FromPointer(&UiMapViewClass);
    placeRect(root, kInGameMinimap, mx, my, mx + i36.w, my + i36.h);
    as<UiMapView>(root, kInGameMinimap)->zoom = 4096;

    // Gauges and their labels in the gauge area (image 3).
    const GaugeMetrics m = gaugeMetrics(large);
    std::memcpy(root + kInGameGaugeMetrics, m.words, sizeof m.words);
    const int32_t gaugeTop = i0.h;
    const int32_t gaugeHeight = sizeOf(InGamePanels.diagram, 0).h;
    for (uint32_t k = 0; k < 3; ++k) {
        UiNode* g = makeNode(root, kInGameGauges[k], k == 2 ? sizeof(UiGauge) : kInGameGauges[1] - kInGameGauges[0],
                             sidePanel, &UiGaugeClass);
        g->kindFlags = k == 2 ? kUiGaugeMarker : 0;
        UiGauge* gauge = reinterpret_cast<UiGauge*>(g);
        gauge->asset = Ptr32_FromPointer(InGamePanels.diagram);
        gauge->baseImage = 0;
        gauge->initialScale = kGaugeInitialScale;
        const int32_t top = gaugeTop + m.words[1] + static_cast<int32_t>(k) * m.words[3];
        place(root, kInGameGauges[k], {0, m.words[2], 0, top, W, -m.words[0], 0, top + gaugeHeight});
        appendChild(root, sidePanel, kInGameGauges[k]);
        UiNode* l = makeNode(root, kInGameGaugeLabels[k], sizeof(UiLabel), sidePanel, &UiLabelClass);
        l->kindFlags = kUiTextIsStream;
        UiLabel* label = reinterpret_cast<UiLabel*>(l);
        label->text = Ptr32_FromPointer(HudResourceTexts[k]);
        // A new game's labels start empty, as the first game's do, until its
        // resources are first copied: the texts outlive the page, and the
        // last game's stock would show in the new game's first frames.
        std::memset(HudResourceTexts[k], 0, sizeof HudResourceTexts[k]);
        label->textFlags = kTextFlags;
        const int32_t* r = m.labels[k];
        placeRect(root, kInGameGaugeLabels[k], r[0], gaugeTop + r[1], r[2], gaugeTop + r[3]);
        appendChild(root, sidePanel, kInGameGaugeLabels[k]);
    }
    // The info line keeps its text id from the last game, and its values are
    // first written twenty page ticks in: until then it shows nothing rather
    // than the last game's frame rate, camera and time.
    std::memset(InfoLinePlaceholderTexts, 0, sizeof InfoLinePlaceholderTexts);

    // Selection info (image 2): the page stack with its heads; page 2's
    // icons in rows of three as InGamePanels_InfoIconsShown counts them,
    // drawn inside the area only; the icons past the last row get no room.
    const int32_t infoTop = i0.h + i3.h;
    placeRect(root, kInGameInfoStack, 0, infoTop, i2.w, infoTop + i2.h);
    uint32_t* heads = UiPageStack_Heads(at(root, kInGameInfoStack));
    for (uint32_t p = 0; p < 4; ++p) heads[p] = kInGameInfoPages[p];
    at(root, kInGameInfoStack)->firstChild = heads[0];
    const int32_t icon = i2.w / 3;
    for (uint32_t p : {1u, 3u}) {
        UiNode* block = makeNode(root, kInGameInfoPages[p], sizeof(UiTextBlock), kInGameInfoStack,
                                 p == 1 ? &UnitInfoPageClass : &UiTextBlockClass);
        block->kindFlags = 0;
        reinterpret_cast<UiTextBlock*>(block)->text = kTextIdNone;
        reinterpret_cast<UiTextBlock*>(block)->textFlags = kTextFlags;
        reinterpret_cast<UiTextBlock*>(block)->wrapWidth = i2.w;
    }
    // The texts keep the info area's inner margin on every side; page 1
    // leaves the square of the army's icon at its left free as well.
    for (uint32_t p : {1u, 3u}) {
        UiNode* block = at(root, kInGameInfoPages[p]);
        block->leftOffset = (p == 1 ? icon : 0) + kInfoTextMargin;
        block->topOffset = kInfoTextMargin;
        block->rightOffset = -kInfoTextMargin;
        block->bottomOffset = -kInfoTextMargin;
    }
    // Page 1's upgrade button: its square is the one the army's icon is
    // drawn in (unitInfoPageDraw), as large as the room the text leaves
    // (InGamePanels_FitUnitInfo); disabled until the HUD finds upgrades to
    // offer.
    UiNode* upgrade = makeNode(root, kInGameUpgradeButton, kInGameUpgradeButtonBytes, kInGameInfoStack, &UiPushButtonClass);
    upgrade->kindFlags = kUiButtonNoFrameWhenDisabled;
    upgrade->state = kUiDisabled;
    UiButton_Of(upgrade)->actionId = kInGameUpgradeButtonId;
    UiButton_Of(upgrade)->text = kTextIdNone;
    at(root, kInGameInfoPages[1])->nextSibling = kInGameUpgradeButton;
    InGamePanels_FitUnitInfo(root);
    const uint32_t iconPage = kInGameInfoPages[2];
    makeNode(root, iconPage, sizeof(UiNode), kInGameInfoStack, &InfoIconPageClass);
    const uint32_t shown = InGamePanels_InfoIconsShown();
    for (uint32_t k = 0; k < kInGameInfoIcons; ++k) {
        const uint32_t offset = kInGameInfoIconFirst + kInGameInfoIconBytes * k;
        UiNode* n = makeNode(root, offset, kInGameInfoIconBytes, iconPage, &InfoIconClass);
        n->kindFlags = kUiSpriteRectHit;
        n->state = kUiDisabled;
        as<UiSpriteButton>(root, offset)->action = N;
        appendChild(root, iconPage, offset);
        if (k >= shown) {
            placeRect(root, offset, 0, 0, 0, 0);
            continue;
        }
        const int32_t x = static_cast<int32_t>(k % 3) * icon, y = static_cast<int32_t>(k / 3) * icon;
        placeRect(root, offset, x, y, x + icon, std::min(y + icon, i2.h));
    }

    // The movie window under the info area.
    const int32_t movieTop = infoTop + i2.h;
    const int32_t movieLeft = (width - i37.w) / 2;
    placeRect(root, kInGameAlertPageStack, movieLeft, movieTop, movieLeft + i37.w, movieTop + i37.h);
    const uint32_t panelWord = Ptr32_FromPointer(panel);
    std::memcpy(root + kInGameMovieWindowAsset, &panelWord, 4);
    const uint32_t movieImage = kMovieWindowPanelImage;
    std::memcpy(root + kInGameMovieWindowImage, &movieImage, 4);
    MovieWindowPanelAsset.store(panelWord);

    // The diplomacy block at the bottom, the build lists between it and
    // the movie window, the menu and objectives buttons under the rows.
    const int32_t base = DiplomacyPanel_Base(screenHeight);
    const int32_t rowHeight = sizeOf(panel, 4).h;
    for (uint32_t k = 0; k < 7; ++k) {
        const uint32_t stack = kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k;
        const uint32_t row = kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k;
        DiplomacyRow_Make(root, row, stack);
        uint32_t* rowHeads = UiPageStack_Heads(at(root, stack));
        rowHeads[0] = row;
        rowHeads[1] = N;
        at(root, stack)->firstChild = row;
        const int32_t bottom = -base - static_cast<int32_t>(6 - k) * rowHeight;
        place(root, stack, {0, 0, W, bottom - rowHeight, W, 0, W, bottom});
    }
    const int32_t listsBottom = -base - 7 * rowHeight;
    for (uint32_t stack : {17712u, 17988u}) place(root, stack, {0, 0, 0, movieTop + i37.h, W, 0, W, listsBottom});
    const int32_t split = menuButtonsSplit(root, width);
    place(root, 17196, {0, 4, W, -base + 8, 0, split - 2, W, -base + 30});
    place(root, kInGameObjectivesButton, {0, split + 2, W, -base + 8, W, -4, W, -base + 30});
    // The terrain editor's tool bar and option rows in the lists' place, its
    // material buttons under the menu buttons.
    TerrainEditorPanel_Layout(root, panel, {movieTop + i37.h, -base + 30, std::min(i37.w, i37.h)});
    InGamePanels_SetTooltips(root);
}

// The upgrade page: header on top, the seven rows (tech image 0; the rows'
// kind draws image 1 pressed) under it, the list beside the rows as high as
// the seven. A row is 96 bytes: only its asset and image words are written.
void layOutUpgradePage(uint8_t* root) {
    const Size row = sizeOf(InGamePanels.tech, 0);
    const uint32_t tech = Ptr32_FromPointer(InGamePanels.tech);
    place(root, kInGameUpgradeHeader, {0, 8, 0, 8, W, -8, 0, 28});
    for (uint32_t r = 0; r < 7; ++r) {
        const uint32_t offset = kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r;
        UiImageButton* button = as<UiImageButton>(root, offset);
        button->asset = tech;
        button->image = 0;
        const int32_t top = 32 + static_cast<int32_t>(r) * row.h;
        placeRect(root, offset, 8, top, 8 + row.w, top + row.h);
    }
    place(root, kInGameUpgradeList, {0, 16 + row.w, 0, 32, W, -8, 0, 32 + 7 * row.h});
    // The window: the rows and the list beside them (as wide as the
    // description's wrap width needs), the close button under the rows and
    // the start button under the list, centred on the game view.
    const int32_t width = 16 + row.w + kUpgradeListWidth + 8, height = 32 + 7 * row.h + 8 + 24 + 8;
    constexpr uint32_t Half = W / 2;
    place(root, kInGameUpgradeWindow, {Half, -width / 2, Half, -height / 2, Half, width - width / 2, Half, height - height / 2});
    place(root, kUpgradeStartButton, {W, -8 - 120, W, -8 - 24, W, -8, W, -8});
    place(root, kUpgradeCloseButton, {0, 8, W, -8 - 24, 0, 8 + 120, W, -8});
}

void bindUnitInfoTexts() {
    for (uint32_t id = kUnitInfoFirstText; id < kUnitInfoFirstText + kUnitInfoTexts; ++id) {
        for (uint32_t p = 0; p < 10; ++p) RichText_BindPlaceholderOfId(id, p, SelectionInfoValues[p]);
    }
}

}  // namespace

UiNodeClass SidePanelClass = UiKind_Class(sidePanelRoutines());

const InGameTooltipRun* InGamePanels_TooltipRuns(uint32_t* count) {
    // Each run: the first node, the node count, the stride and the text.
    static const InGameTooltipRun runs[] = {
        {kInGameOptionsButton, 1, 0, kCaptionTipOptions},
        {kInGameObjectivesButton, 1, 0, kCaptionTipObjectives},
        // The build lists' buttons: their entries' own texts (BuildLists_Tooltip).
        {kConstructionFirstButton, kConstructionMenuCapacity, kBuildButtonStride, kInGameTooltipOfEntry},
        {kProductionFirstButton, kProductionMenuCapacity, kBuildButtonStride, kInGameTooltipOfEntry},
        {kReadyFirstButton, kReadyListCapacity, kReadyButtonStride, kInGameTooltipOfEntry},
        {kInGameDiplomacyRowFirst, 7, kInGameDiplomacyRowBytes, kCaptionTipDiplomacy},
        {45584, 8, 128, kCaptionTipControlGroup},
        {kInGameUpgradeButton, 1, 0, kCaptionTipUpgrades},
        // The terrain editor's tools, their sub-tools and modes, the materials.
        {19364, 1, 0, kCaptionTipHeights},
        {19484, 1, 0, kCaptionTipMaterials},
        {19604, 1, 0, kCaptionTipCells},
        {39096, 1, 0, kCaptionTipResources},
        {39216, 1, 0, kCaptionTipUnits},
        {39336, 1, 0, kCaptionTipScenery},
        {46608, 1, 0, kCaptionTipFlatten},
        {46728, 1, 0, kCaptionTipShift},
        {46848, 1, 0, kCaptionTipSmoothCell},
        {46968, 1, 0, kCaptionTipMarkCells},
        {47088, 1, 0, kCaptionTipPaint},
        {47208, 1, 0, kCaptionTipFloodFill},
        {47328, 1, 0, kCaptionTipBoundaryFill},
        {47448, 1, 0, kCaptionTipMarkCells},
        {47568, 1, 0, kCaptionTipCellHeight},
        {47688, 1, 0, kCaptionTipMarker1},
        {47808, 1, 0, kCaptionTipMarker2},
        {47928, 1, 0, kCaptionTipSmoothGrid},
        {48048, 1, 0, kCaptionTipSmoothGridOther},
        {48168, 1, 0, kCaptionTipPlace},
        {48408, 1, 0, kCaptionTipRemove},
        {48288, 1, 0, kCaptionTipMoveTurn},
        {48528, 1, 0, kCaptionTipPlace},
        {48768, 1, 0, kCaptionTipRemove},
        {48648, 1, 0, kCaptionTipMoveTurn},
        {48888, 1, 0, kCaptionTipResource1},
        {49008, 1, 0, kCaptionTipResource2},
        {42892, 12, 184, kCaptionTipMaterial},
    };
    *count = static_cast<uint32_t>(std::size(runs));
    return runs;
}

void InGamePanels_SetTooltips(uint8_t* root) {
    uint32_t count = 0;
    const InGameTooltipRun* runs = InGamePanels_TooltipRuns(&count);
    for (uint32_t r = 0; r < count; ++r) {
        for (uint32_t k = 0; k < runs[r].count; ++k) {
            const uint32_t offset = runs[r].first + runs[r].stride * k;
            if (runs[r].text != kInGameTooltipOfEntry) std::memcpy(root + offset - 4, &runs[r].text, 4);
            at(root, offset)->state = (at(root, offset)->state | kUiHasTooltip) & ~kUiTooltipIsStream;
        }
    }
}

InGamePictureRect InGamePanels_FitPicture(int32_t width, int32_t height, const InGamePictureRect& cell) {
    const int64_t cellWidth = int64_t{cell.right} - cell.left, cellHeight = int64_t{cell.bottom} - cell.top;
    if (width <= 0 || height <= 0 || cellWidth <= 0 || cellHeight <= 0) {
        return {cell.left, cell.top, cell.left, cell.top};
    }
    int64_t w = width, h = height;
    if (w > cellWidth || h > cellHeight) {
        // The side that meets the cell first takes the cell's size, the other
        // its share, rounded: at most the cell's size, as the exact share is.
        if (w * cellHeight >= h * cellWidth) {
            h = std::max<int64_t>((2 * h * cellWidth + w) / (2 * w), 1);
            w = cellWidth;
        } else {
            w = std::max<int64_t>((2 * w * cellHeight + h) / (2 * h), 1);
            h = cellHeight;
        }
    }
    const int64_t left = cell.left + (cellWidth - w) / 2, top = cell.top + (cellHeight - h) / 2;
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
            static_cast<int32_t>(top + h)};
}

void InGamePanels_DrawPictureFitted(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                    const InGamePictureRect& cell, uint32_t image, void* asset) {
    GfxImageEntry entry{};
    if (asset == nullptr || !GfxAsset_FindImage(asset, image, &entry)) return;
    clipBottom = std::min(clipBottom, cell.bottom);
    clipRight = std::min(clipRight, cell.right);
    clipTop = std::max(clipTop, cell.top);
    clipLeft = std::max(clipLeft, cell.left);
    if (clipBottom <= clipTop || clipRight <= clipLeft) return;
    const InGamePictureRect fitted = InGamePanels_FitPicture(entry.pixelWidth, entry.pixelHeight, cell);
    if (fitted.right <= fitted.left) return;
    if (fitted.right - fitted.left == entry.pixelWidth && fitted.bottom - fitted.top == entry.pixelHeight) {
        if (Draw2dSlots.DrawImage != nullptr) {
            Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, fitted.top - entry.originY,
                                  fitted.left - entry.originX, image, asset, &ScreenSurface);
        }
    } else if (Draw2dSlots.DrawImageStretched != nullptr) {
        Draw2dSlots.DrawImageStretched(clipBottom, clipRight, clipTop, clipLeft, fitted.bottom, fitted.right, fitted.top,
                                       fitted.left, image, asset, &ScreenSurface);
    }
}

int32_t InGamePanels_FitInfoRoom(uint32_t flags, const char16_t* text, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, int32_t room) {
    const int32_t largest = std::max(0, room), smallest = largest / 3, inside = bottom - top - 2 * kInfoTextMargin;
    constexpr int32_t kStep = 4;
    for (int32_t r = largest;; r = std::max(smallest, r - kStep)) {
        const int32_t width = right - kInfoTextMargin - (left + r + kInfoTextMargin);
        const int64_t height = text == nullptr || text[0] == 0 || width <= 0
                                   ? 0
                                   : static_cast<int64_t>(RichText_BeginStream(flags, text, width) >> 32);
        if (height <= inside || r == smallest) return r;
    }
}

void InGamePanels_FitUnitInfo(uint8_t* root) {
    // The area's size from its anchors (fixed offsets from the side
    // panel's corner), which hold before the page is first laid out.
    const UiNode* stack = at(root, kInGameInfoStack);
    const int32_t width = stack->rightOffset - stack->leftOffset, height = stack->bottomOffset - stack->topOffset;
    UiNode* page = at(root, kInGameInfoPages[1]);
    // The page's own font where the text fits beside the picture at its
    // size; else the panel's small font (the one its text flags name), and
    // only where even that does not fit does the picture's room narrow.
    page->kindFlags &= ~kUiButtonKeepFont;
    uint32_t flags = 0;
    const char16_t* text = unitInfoText(page, &flags);
    int32_t room = InGamePanels_FitInfoRoom(flags, text, 0, 0, width, height, width / 3);
    if (room < width / 3) {
        page->kindFlags |= kUiButtonKeepFont;
        unitInfoText(page, &flags);
        room = InGamePanels_FitInfoRoom(flags, text, 0, 0, width, height, width / 3);
    }
    const int32_t square = std::max(std::min(room, height), 0);
    placeRect(root, kInGameUpgradeButton, 0, (height - square) / 2, square, (height - square) / 2 + square);
    page->leftOffset = room + kInfoTextMargin;
    if (at(root, 0)->width != -1 && stack->classTable != 0) UiNode_CallLayout(at(root, kInGameInfoStack));
}

void InfoIcon_DrawIn(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* icon,
                     int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const UiSpriteButton* button = reinterpret_cast<const UiSpriteButton*>(icon);
    void* asset = Ptr32_ToPointer<void>(button->asset);
    const bool on = (icon->kindFlags & kUiSpriteOn) != 0;
    const uint32_t image = on ? button->onImage : button->image;
    if ((icon->state & kUiDisabled) != 0 || asset == nullptr) return;
    clipBottom = std::min(clipBottom, bottom);
    clipRight = std::min(clipRight, right);
    clipTop = std::max(clipTop, top);
    clipLeft = std::max(clipLeft, left);
    if (clipBottom <= clipTop || clipRight <= clipLeft || !UiKind_LockSurface()) return;
    // The icon page's icons keep their bottom line for the count, all of
    // them, so that the pictures of one selection have one size.
    uint32_t count = 0;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(icon) + kInGameInfoIconCount, 4);
    char16_t text[12] = u"0";
    const uint32_t flags = TextFlags_Make(kIconCountColourSet, 1, kTextFlagCentre);
    const int32_t line = count > 0 ? static_cast<int32_t>(RichText_Measure(flags, text) >> 32) : 0;
    const int32_t pictureBottom = count > 0 ? bottom - line - 1 : bottom;
    InGamePanels_DrawPictureFitted(clipBottom, clipRight, clipTop, clipLeft, {left, top, right, pictureBottom}, image,
                                   asset);
    if (count > 1) {
        char16_t digits[12];
        uint32_t n = 0;
        for (uint32_t v = count; v != 0 && n < 10; v /= 10) digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        for (uint32_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        text[n] = 0;
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, flags, text, pictureBottom, left + (right - left) / 2);
    }
    UiKind_UnlockSurface();
}

UiNode* InGamePanels_MakeNode(uint8_t* root, uint32_t offset, uint32_t bytes, uint32_t parent,
                              const UiNodeClass* cls) {
    std::memset(root + offset, 0, bytes);
    UiNode* n = at(root, offset);
    n->nextSibling = n->firstChild = N;
    n->parent = parent;
    n->classTable = Ptr32_FromPointer(cls);
    n->left = n->top = n->right = n->bottom = -1;
    n->rightFraction = n->bottomFraction = W;
    n->width = n->height = -1;
    return n;
}
UiNodeClass PanelWindowClass = UiKind_Class(panelWindowRoutines());
UiNodeClass InGameMoviePageClass = UiKind_Class(moviePageRoutines());

bool InGameMovieRoomLent = false;


UiNode* SidePanel_PassMovieRoom(int32_t y, int32_t x, uint8_t* root, UiNode* hit) {
    UiNode* movie = reinterpret_cast<UiNode*>(root + kInGameAlertJumpPage);
    UiNode* alerts = reinterpret_cast<UiNode*>(root + kInGameAlertPageStack);
    if (hit == nullptr || (hit != movie && hit != alerts && UiNode_At(hit->parent) != movie)) return hit;
    if (UiPageStack_CurrentPage(alerts) != 0 || !InGameMovieWindow_GivesWay(movie)) return hit;
    // The entries that stand in the window's room lie above their stacks'
    // own place, where no walk by place finds them.
    for (uint32_t stack : kEditorPanelStacks) {
        if (UiNode* entry = UiNode_CallHitTest(y, x, reinterpret_cast<UiNode*>(root + stack))) return entry;
    }
    return reinterpret_cast<UiNode*>(root + kInGameSidePanel);
}

UiNode* SidePanel_HitTest(int32_t y, int32_t x, UiNode* node) {
    uint8_t* root = reinterpret_cast<uint8_t*>(node) - kInGameSidePanel;
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        const bool candidate = (child->state & kUiHitAll) != 0 || UiKind_Contains(child, y, x);
        if (!candidate || (child->state & kUiDisabled) != 0) continue;
        UiNode* hit = child->classTable == Ptr32_FromPointer(&UiScrollListClass)
                          ? nullptr
                          : UiNode_HitTestChildren(y, x, UiNode_At(child->firstChild));
        if (hit == nullptr) hit = UiNode_CallHitTest(y, x, child);
        if (hit != nullptr) return SidePanel_PassMovieRoom(y, x, root, hit);
    }
    return node;
}

const InGamePanelNodeSpan* InGamePanels_OwnNodes(uint32_t* count) {
    *count = static_cast<uint32_t>(sizeof ownNodes / sizeof ownNodes[0]);
    return ownNodes;
}

uint32_t InGamePanels_ScreenDigit(int32_t width, int32_t height) {
    if (width >= 1024 && height >= 768) return 2;
    if (width >= 800 && height >= 600) return 1;
    return 0;
}

bool InGamePanels_LoadGraphics(void* rootPointer, uint32_t* error) {
    uint32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    const int32_t width = static_cast<int32_t>(ScreenSurface.width), height = static_cast<int32_t>(ScreenSurface.height);
    Loaded loaded;
    if (!loadAll(InGamePanels_ScreenDigit(width, height), &loaded, error)) return false;
    replaceAssets(loaded);
    if (rootPointer != nullptr) {
        uint8_t* root = static_cast<uint8_t*>(rootPointer);
        layOutSidePanel(root, width >= 800 && height >= 600, height);
        for (uint32_t window : kInGamePanelWindows) {
            const UiNodeClass* cls = window == kInGameMoviePage ? &InGameMoviePageClass : &PanelWindowClass;
            at(root, window)->classTable = Ptr32_FromPointer(cls);
        }
        layOutUpgradePage(root);
        InGameWindows_LayOut(root, InGamePanels.window);
    }
    bindUnitInfoTexts();
    return true;
}

void InGamePanels_Release() {
    for (void** slot : {&InGamePanels.panel, &InGamePanels.diagram, &InGamePanels.window, &InGamePanels.tech}) {
        if (*slot != nullptr) GraphicsTextureSource_Release(*slot);
        *slot = nullptr;
    }
    MovieWindowPanelAsset.store(0);
}

uint32_t InGamePanels_InfoIconsShown() {
    const Size area = sizeOf(InGamePanels.panel, 2);
    const int32_t icon = area.w / 3;
    if (!area.found || icon <= 0) return 0;
    const uint32_t rows = static_cast<uint32_t>(std::clamp(area.h / icon, 1, 4));
    return std::min(kInGameInfoIcons, 3 * rows);
}

bool InGamePanels_PictureSize(uint32_t picture, uint32_t* width, uint32_t* height) {
    const Size s = sizeOf(InGamePanels.panel, picture);
    *width = static_cast<uint32_t>(s.w);
    *height = static_cast<uint32_t>(s.h);
    return s.found;
}

InGameGridPlacement InGamePanels_GridPlacement(uint32_t items, uint32_t maxRows, uint32_t maxColumns, int32_t right,
                                               int32_t bottom, InGamePictureSizeFn pictureSize) {
    auto size = [&](uint32_t picture) {
        uint32_t w = 0, h = 0;
        if (pictureSize == nullptr || !pictureSize(picture, &w, &h)) w = h = 0;
        return Size{static_cast<int32_t>(w), static_cast<int32_t>(h), true};
    };
    const uint64_t grid = UiGrid_ColumnsAndRows(maxRows, items);
    InGameGridPlacement p{};
    p.columns = std::min(static_cast<uint32_t>(grid), maxColumns);
    p.rows = static_cast<uint32_t>(grid >> 32);
    const Size cell = size(34), left = size(27), top = size(26);
    const int64_t w = int64_t{p.columns} * cell.w + left.w + size(28).w;
    const int64_t h = int64_t{p.rows} * cell.h + top.h + size(31).h;
    p.right = right;
    p.bottom = bottom;
    p.left = static_cast<int32_t>(right - w);
    p.top = static_cast<int32_t>(bottom - h);
    p.cellWidth = cell.w;
    p.cellHeight = cell.h;
    p.borderLeft = left.w;
    p.borderTop = top.h;
    return p;
}
