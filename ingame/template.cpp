// The in-game page template: 50,148 bytes of node records whose links are
// byte offsets from the record start until a copy is opened (and relocated).
// Every node the in-game code reaches by offset sits at that offset with its
// kind, its action id and, for page stacks, its page count; the nodes
// between them (page heads, group panels) are plain nodes placed in the gaps.
//
// Also here: the four start-up tables of the page (the handler record, the
// key-bindings overlay class, the 28 callbacks of action page 0x12 and the
// other in-game action pages), each address stored through Ptr32, and
// InGame_SaveStateToTemplates.
#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "core/settings.h"
#include "data/text_tables.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_node_kinds.h"
#include "frontend/scene_view_node.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/kind_support.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"

uint32_t* InGameFrontendInfoLineWord = nullptr;

namespace {

constexpr uint32_t N = kUiNone;
// The side panel's width; its left offset (page word 16676) is what the
// options give the game view's right margin (page word 2564) when the panel
// is shown.
constexpr int32_t kSidePanelWidth = 160;
using K = InGameNodeKind;
// The scrolling boxes: the objectives window's three text pages, the upgrade
// page's description, the chat window's recipients and the saves' list.
constexpr uint32_t kInGameScrollBoxes[] = {4352, 4588, 4916, 6900, 8188, kSavePageListBox};

// The captions of the options window's and its pages' sliders and option
// groups: labels in the room before each slider (a slider's label sits
// 184 bytes before it, the graphics page's group labels beside that of its
// slider).
constexpr uint32_t kSliderLabelBefore = 184;
// The options window's scroll step slider has the save list's scrolling box
// in the room before it: its label follows the box.
constexpr uint32_t kScrollStepLabel = kSavePageListBox + sizeof(UiScrollList);
static_assert(kScrollStepLabel + sizeof(UiLabel) <= kInGameScrollStepSlider);
constexpr uint32_t kTextureQualityLabel = 13808;
constexpr uint32_t kModelDetailLabel = 14084 - kSliderLabelBefore;
constexpr uint32_t kShadingSizeLabel = 13992;

// The options' sliders by action id, each on the scale of its setting (the
// frontend's options pages build their sliders from the same table).
constexpr uint32_t kSliderSettings[][2] = {
    {0x1217, kSettingsScrollStep},   {0x1206, kSettingsModelDetail}, {0x120B, kSettingsEffectsVolume},
    {0x120C, kSettingsMovieVolume},  {0x120D, kSettingsMusicVolume}, {0x121A, kSettingsMovieAlternateVolume},
};

void sliderScale(UiSlider* s, uint32_t actionId) {
    const SettingsSliderScale* scale = nullptr;
    for (const auto& [id, setting] : kSliderSettings) {
        if (id == actionId) scale = Settings_SliderScale(setting);
    }
    // A slider of no setting keeps its empty range.
    if (scale == nullptr) return;
    s->minimum = scale->minimum;
    s->maximum = scale->maximum;
    s->value = scale->minimum;
    s->step = scale->step;
}

// Nodes without a kind of their own draw their children.
UiNodeClass plainClass;
// The root: the page's own children, except that the open key-bindings
// overlay (linked last, drawn on top) takes the points it covers.
UiNodeClass rootClass;
// The movie window: the picture kind, drawn under the frame lock so that the
// timer thread never closes the movie while the frame is read. Its idle
// picture is not drawn while the build lists hold its room (nor hit: see
// SidePanel_HitTest).
UiNodeClass movieWindowClass;

bool movieWindowIdle(const UiNode* node) {
    const UiPicture* picture = reinterpret_cast<const UiPicture*>(node);
    return picture->asset == MovieWindowPanelAsset.load() && picture->image == kMovieWindowPanelImage;
}

void drawMovieWindow(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    MovieWindow_LockFrame();
    if (!(InGameMovieRoomLent && movieWindowIdle(node))) UiPicture_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
    MovieWindow_UnlockFrame();
}

const bool classesReady = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    UiNodeClass_Fill(&plainClass, r);
    r.hitTest = InGameRoot_HitTest;
    UiNodeClass_Fill(&rootClass, r);
    UiNodeRoutines m = UiNodeRoutines_Defaults();
    m.draw = drawMovieWindow;
    UiNodeClass_Fill(&movieWindowClass, m);
    return true;
}();

// The named nodes, parents before children; page stacks list their heads in
// kStackHeads. Offsets not named by the interface (page heads, the
// surrounding panels) fill gaps between named nodes.
std::vector<InGameTemplateNode> buildNodeTable() {
    std::vector<InGameTemplateNode> t;
    auto add = [&t](uint32_t offset, uint32_t parent, K kind, uint32_t action = 0, uint32_t pages = 0) {
        t.push_back({offset, parent, kind, action, pages});
    };
    add(0, N, K::kInGameKindRoot);
    // Root children, drawn in this order: game view, windows, top stack, chat line.
    add(2524, 0, K::kInGameKindPageStack, 0, 1);
    add(3024, 0, K::kInGameKindPageStack, 0, 9);
    add(380, 0, K::kInGameKindPageStack, 0, 3);
    add(88, 0, K::kInGameKindPageStack, 0, 2);
    add(176, 88, K::kInGameKindEditField, 0x1024);
    // The game view and what lies over it.
    add(2608, 2524, K::kInGameKindGameView);
    add(2400, 2608, K::kInGameKindMessageWindow, 0x100F);
    add(9092, 2608, K::kInGameKindInGameLabel);
    add(9184, 2608, K::kInGameKindInGameLabel);
    add(9276, 2608, K::kInGameKindInGameLabel);
    add(9368, 2608, K::kInGameKindTextBlock);
    // Top stack: notice box, results overlay, panel stack.
    add(2176, 380, K::kInGameKindPicture);  // shows the loading picture
    add(2280, 2176, K::kInGameKindLabel);
    // The movie page (the end movie full screen) and over it the results
    // page (page 1 of 760): tabs, graphs, display options, continue, title.
    add(472, 380, K::kInGameKindPicture);
    add(760, 472, K::kInGameKindPageStack, 0, 2);
    add(860, 760, K::kInGameKindPlain);
    add(940, 860, K::kInGameKindPageStack, 0, 3);
    for (uint32_t g : {1032u, 1156u, 1280u}) add(g, 940, K::kInGameKindResultsGraph);
    for (uint32_t b : {1412u, 1508u, 1604u}) add(b, 860, K::kInGameKindOptionButton, 0x101C);
    add(1700, 860, K::kInGameKindButton, 0x101B);
    add(1796, 860, K::kInGameKindLabel);  // the winners, beside continue
    for (uint32_t b : {1892u, 1988u}) add(b, 860, K::kInGameKindOptionButton, 0x1026);
    add(2084, 860, K::kInGameKindLabel);
    add(16556, 380, K::kInGameKindPageStack, 0, 2);
    // Window stack pages. Page 8: the objectives window.
    add(3780, 3024, K::kInGameKindPanel);
    add(3876, 3780, K::kInGameKindButton, 0x1020);
    for (uint32_t k = 0; k < kObjectivesTabCount; ++k) {
        add(InGame_ObjectivesTab(k), 3780, K::kInGameKindOptionButton, 0x1021 + k);
    }
    add(4260, 3780, K::kInGameKindPageStack, 0, 3);
    for (uint32_t box : {4352u, 4588u, 4916u}) {
        add(box, 4260, K::kInGameKindScrollList);
        add(box + 144, box, K::kInGameKindTextBlock);
    }
    // Page 2: the upgrade page.
    add(5152, 3024, K::kInGameKindPanel);
    add(5248, 5152, K::kInGameKindLabel);
    add(5340, 5152, K::kInGameKindImageButton, 4115);
    add(kUpgradeCloseButton, 5152, K::kInGameKindButton, kUpgradeCloseId);
    for (uint32_t r = 0; r < 7; ++r) add(5444 + 104 * r, 5152, K::kInGameKindImageButton, 4116 + r);
    for (uint32_t r = 0; r < 7; ++r) add(6164 + 92 * r, 5152, K::kInGameKindPanel);
    add(6900, 5152, K::kInGameKindScrollList);
    add(7044, 6900, K::kInGameKindTextBlock);
    // Page 1: the chat window.
    add(7136, 3024, K::kInGameKindPanel);
    add(7224, 7136, K::kInGameKindLabel);
    add(7320, 7136, K::kInGameKindEditField);
    add(7524, 7136, K::kInGameKindButton, 0x1002);
    add(7620, 7136, K::kInGameKindButton, 0x1004);
    add(7716, 7136, K::kInGameKindButton, 0x1005);
    add(7812, 7136, K::kInGameKindOptionButton, 0x1006);
    add(7908, 7136, K::kInGameKindOptionButton, 0x1007);
    add(8004, 7136, K::kInGameKindOptionButton, 0x1008);
    add(8100, 7136, K::kInGameKindPageStack, 0, 2);
    add(8188, 8100, K::kInGameKindScrollList);
    add(8332, 8188, K::kInGameKindPlain);  // the scroll box's content: the recipient rows
    for (uint32_t i = 0; i < 7; ++i) add(8420 + 96 * i, 8332, K::kInGameKindCheckButton);
    // Page 3: the options window.
    add(9460, 3024, K::kInGameKindPanel);
    add(9552, 9460, K::kInGameKindButton, 0x120E);
    add(9648, 9460, K::kInGameKindButton, 0x1200);
    add(9744, 9460, K::kInGameKindButton, 0x1202);
    add(9840, 9460, K::kInGameKindButton, 0x1203);
    add(9936, 9460, K::kInGameKindCheckButton, 0x1216);
    add(kScrollStepLabel, 9460, K::kInGameKindLabel);
    add(kInGameScrollStepSlider, 9460, K::kInGameKindSlider, 0x1217);
    add(10496, 9460, K::kInGameKindCheckButton, 0x1212);
    add(10592, 9460, K::kInGameKindCheckButton, 0x1213);
    add(10772, 9460, K::kInGameKindCheckButton, 0x1214);
    add(10868, 9460, K::kInGameKindCheckButton, 0x1215);
    add(10964, 9460, K::kInGameKindCheckButton, 0x121B);
    add(11060, 9460, K::kInGameKindButton, 0x1201);
    // Page 5: the save page.
    add(11252, 3024, K::kInGameKindPanel);
    add(11156, 11252, K::kInGameKindButton, 0x1218);
    add(11332, 11252, K::kInGameKindButton, 0x1210);
    add(11428, 11252, K::kInGameKindButton, 0x1211);
    add(11524, 11252, K::kInGameKindButton, 0x1219);
    add(kSavePageListBox, 11252, K::kInGameKindScrollList);
    add(kSavePageList, kSavePageListBox, K::kInGameKindScrollList);  // made the column list by the save page
    add(11896, 11252, K::kInGameKindLabel);
    add(11988, 11252, K::kInGameKindPageStack, 0, 2);
    add(12076, 11988, K::kInGameKindEditField);
    add(12232, 11988, K::kInGameKindTextBlock);
    // Page 4: the quit window.
    add(12436, 3024, K::kInGameKindPanel);
    add(12340, 12436, K::kInGameKindButton, 0x1218);
    add(12516, 12436, K::kInGameKindButton, 0x1027);
    add(12612, 12436, K::kInGameKindButton, 0x101E);
    add(12708, 12436, K::kInGameKindButton, 0x101D);
    // Page 6: the graphics options.
    add(12912, 3024, K::kInGameKindPanel);
    add(12816, 12912, K::kInGameKindButton, 0x1218);
    add(13004, 12912, K::kInGameKindCheckButton, 0x1204);
    add(kShadingSizeLabel, 12912, K::kInGameKindLabel);
    for (uint32_t k = 0; k < 6; ++k) add(13184 + 104 * k, 12912, K::kInGameKindValueOption, 0x1205);
    add(kModelDetailLabel, 12912, K::kInGameKindLabel);
    add(14084, 12912, K::kInGameKindSlider, 0x1206);
    add(kTextureQualityLabel, 12912, K::kInGameKindLabel);
    for (uint32_t o : {14272u, 14368u, 14464u}) add(o, 12912, K::kInGameKindOptionButton, 0x1207);
    // Page 7: the sound options.
    add(14656, 3024, K::kInGameKindPanel);
    add(14560, 14656, K::kInGameKindButton, 0x1218);
    add(14748, 14656, K::kInGameKindCheckButton, 0x1209);
    add(14844, 14656, K::kInGameKindCheckButton, 0x1208);
    add(14940, 14656, K::kInGameKindCheckButton, 0x120A);
    const uint32_t volumeActions[4] = {0x120B, 0x120C, 0x120D, 0x121A};
    for (uint32_t k = 0; k < 4; ++k) {
        add(kInGameVolumeSliders[k] - kSliderLabelBefore, 14656, K::kInGameKindLabel);
        add(kInGameVolumeSliders[k], 14656, K::kInGameKindSlider, volumeActions[k]);
    }
    // The side panel.
    add(16644, 16556, K::kInGameKindPanel);
    add(17196, 16644, K::kInGameKindPageStack, 0, 2);
    add(kInGameOptionsButton, 17196, K::kInGameKindButton, 0x1003);
    add(kInGameObjectivesButton, 16644, K::kInGameKindButton, 0x101F);
    add(17712, 16644, K::kInGameKindPageStack, 0, 3);
    add(17988, 16644, K::kInGameKindPageStack, 0, 3);
    for (uint32_t k = 0; k < 7; ++k) add(19924 + 88 * k, 16644, K::kInGameKindPageStack, 0, 2);
    // Build lists: panel, grid, buttons.
    add(23988, 17712, K::kInGameKindPanel);
    add(24096, 23988, K::kInGameKindPanel);
    for (uint32_t i = 0; i < 48; ++i) add(24188 + 128 * i, 24096, K::kInGameKindBuildButton, 0x100B);
    add(30336, 17712, K::kInGameKindPanel);
    add(30444, 30336, K::kInGameKindPanel);
    for (uint32_t i = 0; i < 42; ++i) add(30536 + 128 * i, 30444, K::kInGameKindBuildButton, 0x100C);
    add(35916, 17988, K::kInGameKindPanel);
    add(36024, 35916, K::kInGameKindPanel);
    for (uint32_t i = 0; i < 24; ++i) add(36116 + 124 * i, 36024, K::kInGameKindSpriteButton, 0x1001);
    add(39452, 16644, K::kInGameKindMinimap, 0x1000);
    add(39564, 16644, K::kInGameKindPageStack, 0, 8);
    add(39676, 39564, K::kInGameKindPicture);  // the movie window (drawn under the frame lock)
    add(39780, 39676, K::kInGameKindLabel);  // the countdown
    add(40672, 16644, K::kInGameKindPageStack, 0, 8);
    add(40876, 16644, K::kInGameKindPageStack, 0, 4);
    for (uint32_t k = 0; k < 12; ++k) add(42892 + 184 * k, 40672, K::kInGameKindSpriteButton, 0x1110);
    add(45468, 16644, K::kInGameKindPageStack, 0, 8);
    // The eight control-group buttons.
    for (uint32_t k = 0; k < 8; ++k) add(45584 + 128 * k, 16644, K::kInGameKindInGameButton, 0x100A);
    for (uint32_t k = 0; k < 4; ++k) add(46608 + 120 * k, 45468, K::kInGameKindSpriteButton, 0x1108 + k);
    for (uint32_t k = 0; k < 4; ++k) add(47088 + 120 * k, 45468, K::kInGameKindSpriteButton, 0x110C + k);
    for (uint32_t k = 0; k < 3; ++k) add(47568 + 120 * k, 45468, K::kInGameKindSpriteButton, 0x1117 + k);
    add(47928, 45468, K::kInGameKindSpriteButton, 0x111A);
    add(48048, 45468, K::kInGameKindSpriteButton, 0x111B);
    add(48168, 45468, K::kInGameKindSpriteButton, 0x1111);
    add(48288, 45468, K::kInGameKindSpriteButton, 0x1113);
    add(48408, 45468, K::kInGameKindSpriteButton, 0x1112);
    add(48528, 45468, K::kInGameKindSpriteButton, 0x1114);
    add(48648, 45468, K::kInGameKindSpriteButton, 0x1116);
    add(48768, 45468, K::kInGameKindSpriteButton, 0x1115);
    add(48888, 45468, K::kInGameKindSpriteButton, 0x111C);
    add(49008, 45468, K::kInGameKindSpriteButton, 0x111D);
    // The editor's tool bar (page 1 of the list stack 17988) with the six
    // tool buttons in tool order, and the pictures of the movie window's
    // place (stack 39564) for the materials, units and scenery tools.
    add(kEditorToolBar, kEditorToolBarStack, K::kInGameKindPanel);
    add(19364, kEditorToolBar, K::kInGameKindSpriteButton, 0x1100);
    add(19484, kEditorToolBar, K::kInGameKindSpriteButton, 0x1101);
    add(19604, kEditorToolBar, K::kInGameKindSpriteButton, 0x1102);
    add(39216, kEditorToolBar, K::kInGameKindSpriteButton, 0x1105);
    add(39336, kEditorToolBar, K::kInGameKindSpriteButton, 0x1106);
    add(39096, kEditorToolBar, K::kInGameKindSpriteButton, 0x1104);
    for (uint32_t p : kEditorPictureNodes) add(p, kInGameAlertPageStack, K::kInGameKindPicture);
    return t;
}

// Page heads of the stacks (kUiNone: the page shows nothing).
struct StackHeads {
    uint32_t stack;
    std::vector<uint32_t> heads;
};
const std::vector<StackHeads>& stackHeads() {
    static const std::vector<StackHeads> heads = {
        {88, {N, 176}},
        {380, {2176, 472, 16556}},
        {760, {N, 860}},
        {940, {1032, 1156, 1280}},
        {2524, {2608}},
        {3024, {N, 7136, 5152, 9460, 12436, 11252, 12912, 14656, 3780}},
        {4260, {4352, 4588, 4916}},
        {8100, {8188, N}},
        {11988, {12232, 12076}},
        {16556, {16644, N}},
        {17196, {kInGameOptionsButton, N}},
        {17712, {23988, 30336, N}},
        {17988, {35916, N, N}},
        {39564, {39676, N, N, N, N, N, N, N}},
    };
    return heads;
}

const std::vector<InGameTemplateNode>& nodeTable() {
    static const std::vector<InGameTemplateNode> table = buildNodeTable();
    return table;
}

const UiNodeClass* classOf(K kind) {
    switch (kind) {
    case K::kInGameKindRoot: return &rootClass;
    case K::kInGameKindPageStack: return &UiPageStackClass;
    case K::kInGameKindLabel: return &UiLabelClass;
    case K::kInGameKindInGameLabel: return &InGameLabelClass;
    case K::kInGameKindTextBlock: return &InGameTextBlockClass;
    case K::kInGameKindButton: return &UiPushButtonClass;
    case K::kInGameKindInGameButton: return &InGameButtonClass;
    case K::kInGameKindCheckButton:
    case K::kInGameKindOptionButton: return &UiOptionButtonClass;
    case K::kInGameKindValueOption: return &UiOptionButtonNumbersClass;
    case K::kInGameKindSpriteButton:
    case K::kInGameKindBuildButton: return &UiSpriteButtonClass;
    case K::kInGameKindEditField: return &UiEditFieldClass;
    case K::kInGameKindSlider: return &UiSliderClass;
    case K::kInGameKindScrollList: return &UiScrollListClass;
    case K::kInGameKindMessageWindow: return &UiMessageLinesPanelClass;
    case K::kInGameKindPicture: return &UiPictureClass;
    default: return &plainClass;
    }
}

UiNode* at(uint8_t* bytes, uint32_t offset) { return reinterpret_cast<UiNode*>(bytes + offset); }

alignas(8) uint8_t templateBytes[kInGameTemplateBytes];

void InGamePageTemplates_StaticInit(uint8_t* bytes) {
    std::memset(bytes, 0, kInGameTemplateBytes);
    const std::vector<InGameTemplateNode>& table = nodeTable();
    for (const InGameTemplateNode& e : table) {
        UiNode* n = at(bytes, e.offset);
        n->nextSibling = n->firstChild = N;
        n->parent = e.parent;
        n->classTable = Ptr32_FromPointer(classOf(e.kind));
        n->left = n->top = n->right = n->bottom = -1;
        n->rightFraction = n->bottomFraction = 0x80000000u;
        n->width = n->height = -1;
        if (e.kind == K::kInGameKindPageStack) n->kindFlags = e.pages;
        // A check box's press turns it on and off again (an option button's
        // only turns it on).
        if (e.kind == K::kInGameKindCheckButton) n->kindFlags = kUiButtonToggleMode;
        if (uint32_t at = InGameTemplate_ActionOffset(e.kind); at != 0 && e.actionId != 0) {
            std::memcpy(bytes + e.offset + at, &e.actionId, 4);
        }
        if (e.kind == K::kInGameKindEditField) {
            UiEditField* f = reinterpret_cast<UiEditField*>(n);
            f->capacity = e.offset == 12076 ? 24 : 48;
            if (e.actionId == 0) f->action = N;
        }
        // Pictures only show their image: a press queues no action (action
        // 0 would close the in-game page and end the game).
        if (e.kind == K::kInGameKindPicture) {
            UiPicture* picture = reinterpret_cast<UiPicture*>(n);
            picture->primaryAction = picture->secondaryAction = N;
        }
        if (e.kind == K::kInGameKindSlider) sliderScale(reinterpret_cast<UiSlider*>(n), e.actionId);
    }
    // Child chains: children of a plain parent in table order; a page
    // stack's heads are its pages, each head's parent the stack.
    std::vector<uint32_t> last(kInGameTemplateBytes / 4, N);
    for (const InGameTemplateNode& e : table) {
        if (e.parent == N) continue;
        const InGameTemplateNode* parent = nullptr;
        for (const InGameTemplateNode& p : table) {
            if (p.offset == e.parent) parent = &p;
        }
        if (parent != nullptr && parent->kind == K::kInGameKindPageStack) continue;
        uint32_t& tail = last[e.parent / 4];
        if (tail == N) {
            at(bytes, e.parent)->firstChild = e.offset;
        } else {
            at(bytes, tail)->nextSibling = e.offset;
        }
        tail = e.offset;
    }
    for (const StackHeads& s : stackHeads()) {
        uint32_t* words = UiPageStack_Heads(at(bytes, s.stack));
        for (size_t i = 0; i < s.heads.size(); ++i) words[i] = s.heads[i];
        at(bytes, s.stack)->firstChild = s.heads.empty() ? N : s.heads[0];
    }
    // The play page of the list stack shows the construction list and the
    // production list under it; the editor's page (1) the production list
    // alone.
    at(bytes, 23988)->nextSibling = 30336;
    // Stacks whose pages are not listed show nothing on every page.
    for (const InGameTemplateNode& e : table) {
        if (e.kind != K::kInGameKindPageStack) continue;
        bool listed = false;
        for (const StackHeads& s : stackHeads()) listed = listed || s.stack == e.offset;
        if (listed) continue;
        uint32_t* words = UiPageStack_Heads(at(bytes, e.offset));
        for (uint32_t i = 0; i < e.pages; ++i) words[i] = N;
    }
    // The terrain editor's pages: each a chain of the tool's buttons (page
    // 1 heights, 2 materials, 3 cells, 4 units, 5 scenery, 7 resources);
    // the tool bar on page 1 of 17988 and the chosen material's picture and
    // the two design previews on pages 2, 4 and 5 of 39564.
    struct PageChain {
        uint32_t stack, page;
        std::vector<uint32_t> nodes;
    };
    std::vector<uint32_t> materialButtons;
    for (uint32_t k = 0; k < 12; ++k) materialButtons.push_back(42892 + 184 * k);
    const PageChain chains[] = {
        {45468, 1, {46608, 46728, 46848, 46968}},
        {45468, 2, {47088, 47208, 47328, 47448}},
        {45468, 3, {47568, 47688, 47808, 47928, 48048}},
        {45468, 4, {48168, 48408, 48288}},
        {45468, 5, {48528, 48768, 48648}},
        {45468, 7, {48888, 49008}},
        {40672, 2, materialButtons},
        {kEditorToolBarStack, kEditorToolBarPage, {kEditorToolBar}},
        {kInGameAlertPageStack, 2, {kEditorPictureNodes[0]}},
        {kInGameAlertPageStack, 4, {kEditorPictureNodes[1]}},
        {kInGameAlertPageStack, 5, {kEditorPictureNodes[2]}},
    };
    for (const PageChain& c : chains) {
        UiPageStack_Heads(at(bytes, c.stack))[c.page] = c.nodes[0];
        for (size_t i = 0; i + 1 < c.nodes.size(); ++i) at(bytes, c.nodes[i])->nextSibling = c.nodes[i + 1];
    }
    at(bytes, kEditorToolBar)->classTable = Ptr32_FromPointer(&TerrainEditorToolBarClass);
    for (uint32_t p : kEditorPictureNodes) at(bytes, p)->classTable = Ptr32_FromPointer(&TerrainEditorPictureClass);
    for (uint32_t b : materialButtons) at(bytes, b)->classTable = Ptr32_FromPointer(&TerrainEditorMaterialButtonClass);
    UiPageRoot* root = reinterpret_cast<UiPageRoot*>(bytes);
    root->handlers = 0;
    root->pageBelow = N;
    at(bytes, 0)->parent = N;
    // The game view draws the terrain (which also finds the ground under the
    // pointer, where clicks send their orders) and the selection overlay. Its
    // camera is the map camera: the secondary button drags it over the ground
    // (or turns it, by the modifiers and the link options), the wheel brings
    // it nearer or takes it back, and its limits are the game view's.
    at(bytes, kInGameGameView)->kindFlags |= kViewTerrainPass | kViewSelectionOverlay | kViewMapMode;
    // The view takes the focus when the page opens (and back when a window
    // over it closes): its key hook gives the unit orders.
    at(bytes, kInGameGameView)->state |= kUiFocusable;
    // The movie window shows panel image 37; the info line starts at 274.
    at(bytes, kInGameAlertJumpPage)->classTable = Ptr32_FromPointer(&movieWindowClass);
    const uint32_t image = kMovieWindowPanelImage, infoLine = 274;
    std::memcpy(bytes + kInGameMovieWindowImage, &image, 4);
    std::memcpy(bytes + kInGameInfoLineValue, &infoLine, 4);
    // The movie page draws its frame over the whole screen; the results
    // page's captions, first tab and first display option. The winners'
    // label (1796) shows a line the end sequence writes.
    at(bytes, 472)->classTable = Ptr32_FromPointer(&InGameMoviePageClass);
    at(bytes, 472)->kindFlags = kUiPictureScaled;
    const uint32_t captions[][2] = {{1412, 8627}, {1508, 8624}, {1604, 8625}, {1700, 8605},
                                    {1892, 8645}, {1988, 8646}, {2084, 8640}};
    for (const auto& [offset, text] : captions) std::memcpy(bytes + offset + 84, &text, 4);
    at(bytes, 1412)->kindFlags |= kUiButtonOn;
    at(bytes, 1892)->kindFlags |= kUiButtonOn;
    at(bytes, 1700)->kindFlags |= kUiButtonDefault;
    at(bytes, 2084)->kindFlags |= kUiLabelCentre;
    at(bytes, 1796)->kindFlags |= kUiTextIsStream;  // no line until a level ends
    // The objectives window's three text blocks keep their wrap width: the
    // window measures each text at it and sizes the block to the result, so
    // a drawing that took the block's width as its wrap width would wrap
    // the text wider at every opening. The width fits the window on the
    // smallest screen (640 pixels less the side panel) beside the scroll bar.
    for (uint32_t box : {4352u, 4588u, 4916u}) {
        at(bytes, box + 144)->kindFlags |= kUiTextBlockKeepWrap;
        reinterpret_cast<UiTextBlock*>(bytes + box + 144)->wrapWidth = kObjectivesWrapWidth;
    }
    // The objectives window's third tab hides while it is disabled (its page
    // has no text to show).
    at(bytes, InGame_ObjectivesTab(2))->kindFlags |= kUiButtonHideWhenDisabled;
    // The page's scrolling boxes show a scroll bar at their right whenever
    // their content is taller than they are; a held arrow moves it 8 pixels
    // a tick.
    for (uint32_t box : kInGameScrollBoxes) {
        at(bytes, box)->kindFlags |= kUiScrollAllowRight;
        UiScrollList_Of(at(bytes, box))->stepY = 8;
    }
    // The chat line acts on Enter only (ChatInput_Enter hides it); its
    // typed characters stay in it until then.
    at(bytes, kInGameChatInput)->kindFlags |= kUiEditActionOnEnter;
    // The chat panel's "everybody" option starts checked.
    at(bytes, 8004)->kindFlags |= kUiButtonOn;
    // Shading size options: (half size, 4 x depth).
    const uint32_t shading[6][2] = {{32, 32}, {32, 64}, {32, 128}, {64, 64}, {64, 128}, {128, 128}};
    for (uint32_t k = 0; k < 6; ++k) std::memcpy(bytes + 13184 + 104 * k + 96, shading[k], 8);
    // Geometry of the named areas (the rest fill their parents): anchor
    // fraction and offset of each edge, 0x80000000 the whole parent size.
    struct Area {
        uint32_t offset;
        InGameAnchor anchor;
    };
    constexpr uint32_t W = 0x80000000u, H = 0x40000000u;
    const Area areas[] = {
        {kInGameChatInput, 0, 0, W, -24, W, 0, W, 0},                        // the bottom 24 pixels
        {kInGameNoticeBox, H, -192, H, -32, H, 192, H, 32},                   // centred 384 x 64
        {kInGameMessageWindow, 0, 0, 0, 0, 0, 416, 0, 58},                   // top left, 416 x 58
        {7136, H, -228, H, -100, H, 228, H, 100},                             // chat window, centred 456 x 200
        {kInGameGameViewStack, 0, 0, 0, 0, W, -kSidePanelWidth, W, 0},       // beside the side panel
        {kInGameWindowStack, 0, 0, 0, 0, W, -kSidePanelWidth, W, 0},         // the windows over the view
        {kInGameSidePanel, W, -kSidePanelWidth, 0, 0, W, 0, W, 0},           // the right edge
        // The results page: title, three tabs and two display options in
        // a row, the graphs, continue at the bottom right.
        {2084, 0, 20, 0, 12, W, -20, 0, 36},
        {1412, 0, 20, 0, 44, 0, 140, 0, 68},
        {1508, 0, 150, 0, 44, 0, 270, 0, 68},
        {1604, 0, 280, 0, 44, 0, 400, 0, 68},
        {1892, W, -270, 0, 44, W, -150, 0, 68},
        {1988, W, -140, 0, 44, W, -20, 0, 68},
        {940, 0, 20, 0, 76, W, -20, W, -52},
        {1700, W, -140, W, -40, W, -20, W, -16},
        {1796, 0, 20, W, -40, W, -160, W, -16},
    };
    for (const Area& a : areas) InGameNode_SetAnchor(at(bytes, a.offset), a.anchor);
    // The chat's recipient rows, 24 pixels each, in a content node whose
    // size the recipient lists set (the scroll box reads its right and
    // bottom offsets as the content's size).
    InGameNode_SetAnchor(at(bytes, 8332), {0, 0, 0, 0, 0, 0, 0, 0});
    for (int32_t i = 0; i < 7; ++i) InGameNode_SetAnchor(at(bytes, 8420 + 96 * i), {0, 0, 0, 24 * i, W, 0, 0, 24 * i + 24});
    // Inside the chat window: the title, the three recipient options in a
    // row, the recipient list (three rows show), the text field and the
    // close, send and send-and-close buttons along the bottom.
    const Area chatWindow[] = {
        {7224, 0, 12, 0, 8, W, -12, 0, 28},
        {7812, 0, 12, 0, 32, 0, 148, 0, 56},
        {7908, 0, 160, 0, 32, 0, 296, 0, 56},
        {8004, 0, 308, 0, 32, W, -12, 0, 56},
        {8100, 0, 12, 0, 60, W, -12, W, -68},
        {7320, 0, 12, W, -64, W, -12, W, -40},
        {7524, 0, 12, W, -32, 0, 148, W, -8},
        {7620, 0, 160, W, -32, 0, 296, W, -8},
        {7716, 0, 308, W, -32, W, -12, W, -8},
    };
    for (const Area& a : chatWindow) InGameNode_SetAnchor(at(bytes, a.offset), a.anchor);
    const uint32_t chatCaptions[][2] = {{7812, 8555}, {7908, 8556}, {8004, 8554}};
    for (const auto& [offset, text] : chatCaptions) std::memcpy(bytes + offset + 84, &text, 4);
    // The options window and its graphics and sound pages: centred 320 x
    // 330 windows, buttons 24 pixels high, check boxes, option rows and
    // captions a row of 24 pixels each, sliders under their captions, the
    // window's way back at the bottom right.
    std::vector<Area> optionPages = {
        {9460, H, -160, H, -165, H, 160, H, 165},
        {9552, 0, 16, 0, 12, 0, 152, 0, 36},                   // save
        {9648, 0, 168, 0, 12, W, -16, 0, 36},                  // quit
        {9744, 0, 16, 0, 44, 0, 152, 0, 68},                   // graphics
        {9840, 0, 168, 0, 44, W, -16, 0, 68},                  // sound
        {kScrollStepLabel, 0, 16, 0, 228, W, -16, 0, 248},     // scroll step
        {kInGameScrollStepSlider, 0, 16, 0, 252, W, -16, 0, 272},
        {11060, W, -152, W, -36, W, -16, W, -12},              // close
        {12912, H, -160, H, -165, H, 160, H, 165},
        {13004, 0, 16, 0, 12, W, -16, 0, 32},                  // shading
        {kShadingSizeLabel, 0, 16, 0, 40, W, -16, 0, 60},      // shading sizes
        {kModelDetailLabel, 0, 16, 0, 112, W, -16, 0, 132},    // model detail
        {14084, 0, 16, 0, 136, W, -16, 0, 156},
        {kTextureQualityLabel, 0, 16, 0, 164, W, -16, 0, 184}, // texture quality
        {12816, W, -152, W, -36, W, -16, W, -12},              // back
        {14656, H, -160, H, -165, H, 160, H, 165},
        {14560, W, -152, W, -36, W, -16, W, -12},              // back
    };
    const uint32_t optionBoxes[] = {9936, 10496, 10592, 10772, 10868, 10964};
    for (int32_t k = 0; k < 6; ++k) optionPages.push_back({optionBoxes[k], 0, 16, 0, 80 + 24 * k, W, -16, 0, 100 + 24 * k});
    for (int32_t k = 0; k < 6; ++k) {  // shading sizes: two rows of three
        const int32_t x = 16 + 96 * (k % 3), y = 64 + 24 * (k / 3);
        optionPages.push_back({static_cast<uint32_t>(13184 + 104 * k), 0, x, 0, y, 0, x + 88, 0, y + 20});
    }
    const uint32_t textures[] = {14272, 14368, 14464};
    for (int32_t k = 0; k < 3; ++k) optionPages.push_back({textures[k], 0, 16 + 96 * k, 0, 188, 0, 104 + 96 * k, 0, 208});
    const uint32_t soundBoxes[] = {14748, 14844, 14940};
    for (int32_t k = 0; k < 3; ++k) optionPages.push_back({soundBoxes[k], 0, 16, 0, 12 + 24 * k, W, -16, 0, 32 + 24 * k});
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t y = 88 + 44 * k;
        optionPages.push_back({kInGameVolumeSliders[k] - kSliderLabelBefore, 0, 16, 0, y, W, -16, 0, y + 20});
        optionPages.push_back({kInGameVolumeSliders[k], 0, 16, 0, y + 22, W, -16, 0, y + 42});
    }
    for (const Area& a : optionPages) InGameNode_SetAnchor(at(bytes, a.offset), a.anchor);
    // The shading sizes show their half size and depth value in text 8499;
    // the texture qualities are texts 8502 to 8504 (the frontend's options
    // pages show the same texts).
    for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t sizeText = kSettingsCaptionShadingSizeOption;
        std::memcpy(bytes + 13184 + 104 * k + 84, &sizeText, 4);
    }
    const uint32_t textureCaptions[][2] = {{14272, kSettingsCaptionTextureLow},
                                           {14368, kSettingsCaptionTextureMedium},
                                           {14464, kSettingsCaptionTextureHigh}};
    for (const auto& [offset, text] : textureCaptions) std::memcpy(bytes + offset + 84, &text, 4);
    // The in-game windows' own captions.
    const uint32_t windowCaptions[][2] = {
        // The options window: the settings' controls named as the frontend's
        // options pages name them.
        {9552, kCaptionSaveGame}, {9648, kCaptionQuitGame}, {9744, kSettingsCaptionGraphics},
        {9840, kSettingsCaptionSound}, {9936, kSettingsCaptionHideSidePanel}, {10496, kSettingsCaptionNoAutoZoom},
        {10592, kSettingsCaptionNoAutoRotation}, {10772, kSettingsCaptionRotateWithZoom},
        {10868, kSettingsCaptionRotateWithTilt}, {10964, kSettingsCaptionRightDragTurnsView},
        {kScrollStepLabel, kSettingsCaptionScrollStep}, {11060, kCaptionClose},
        // The graphics and sound pages.
        {12816, kCaptionBack}, {13004, kSettingsCaptionShading}, {kShadingSizeLabel, kCaptionShadingSize},
        {kModelDetailLabel, kSettingsCaptionModelDetail}, {kTextureQualityLabel, kSettingsCaptionTextureQuality},
        {14560, kCaptionBack}, {14748, kSettingsCaptionMusic}, {14844, kSettingsCaptionSoundEffects},
        {14940, kSettingsCaptionReverseStereo},
        {kInGameVolumeSliders[0] - kSliderLabelBefore, kSettingsCaptionEffectsVolume},
        {kInGameVolumeSliders[1] - kSliderLabelBefore, kSettingsCaptionMovieVolume},
        {kInGameVolumeSliders[2] - kSliderLabelBefore, kSettingsCaptionMusicVolume},
        {kInGameVolumeSliders[3] - kSliderLabelBefore, kSettingsCaptionMovieAlternateVolume},
        // The save and quit windows.
        {11156, kCaptionBack}, {11332, kCaptionSave}, {11428, kCaptionSaveOver}, {11524, kCaptionDelete},
        {12340, kCaptionBack}, {12516, kCaptionEndLevel}, {12612, kCaptionGiveUp}, {12708, kCaptionLeaveNetwork},
        // The chat and objectives windows.
        {7224, kCaptionMessage}, {7524, kCaptionClose}, {7620, kCaptionSend}, {7716, kCaptionSendAndClose},
        {3876, kCaptionClose}, {InGame_ObjectivesTab(0), kCaptionObjectives},
        {InGame_ObjectivesTab(1), kCaptionKeys},
        {InGame_ObjectivesTab(2), kCaptionNotes},
        // The side panel's options and objectives buttons.
        {kInGameOptionsButton, kCaptionSidePanelOptions}, {kInGameObjectivesButton, kCaptionSidePanelObjectives},
    };
    for (const auto& [offset, text] : windowCaptions) std::memcpy(bytes + offset + 84, &text, 4);
    // The side panel's options and objectives buttons are push buttons that
    // stay pressed while their window shows: a press opens the window, the
    // next closes it.
    for (uint32_t offset : {uint32_t{kInGameOptionsButton}, uint32_t{kInGameObjectivesButton}}) {
        at(bytes, offset)->kindFlags = kUiButtonToggles | kUiButtonToggleMode;
    }
    // The game view's camera limits (dwords 36..39).
    const int32_t limits[4] = {-15360, -6144, 0x6000, 0x20000};
    std::memcpy(bytes + kInGameGameView + 36 * 4, limits, sizeof limits);
    // The build lists' buttons and grids.
    BuildLists_PrepareTemplate(bytes);
    // The upgrade page's start button and rows.
    UpgradePage_PrepareTemplate(bytes);
    // The save page's list and name field.
    SavePage_PrepareTemplate(bytes);
}

// The template is written once before main (all links are offsets, every
// address through Ptr32).
const bool templateReady = (InGamePageTemplates_StaticInit(templateBytes), true);

}  // namespace

bool InGameMovieWindow_GivesWay(const UiNode* movieWindow) {
    MovieWindow_LockFrame();
    const bool givesWay = InGameMovieRoomLent && movieWindowIdle(movieWindow);
    MovieWindow_UnlockFrame();
    return givesWay;
}

const InGameTemplateNode* InGameTemplate_Nodes(uint32_t* count) {
    *count = static_cast<uint32_t>(nodeTable().size());
    return nodeTable().data();
}

uint32_t InGameTemplate_KindBytes(InGameNodeKind kind, uint32_t pages) {
    switch (kind) {
    case K::kInGameKindRoot: return 88;
    case K::kInGameKindPageStack: return 80 + 4 * pages;
    case K::kInGameKindLabel:
    case K::kInGameKindInGameLabel:
    case K::kInGameKindTextBlock: return 92;
    case K::kInGameKindButton:
    case K::kInGameKindCheckButton:
    case K::kInGameKindOptionButton:
    case K::kInGameKindImageButton: return 96;
    case K::kInGameKindInGameButton: return 124;
    case K::kInGameKindValueOption: return 104;
    case K::kInGameKindSpriteButton:
    case K::kInGameKindBuildButton: return 116;
    case K::kInGameKindEditField: return 108;  // plus the text buffer
    case K::kInGameKindSlider:
    case K::kInGameKindPicture: return 104;
    case K::kInGameKindScrollList: return 144;
    case K::kInGameKindResultsGraph:
    case K::kInGameKindMessageWindow: return 124;
    case K::kInGameKindMinimap: return 112;
    case K::kInGameKindGameView: return 416;
    default: return 80;
    }
}

uint32_t InGameTemplate_ActionOffset(InGameNodeKind kind) {
    switch (kind) {
    case K::kInGameKindButton:
    case K::kInGameKindCheckButton:
    case K::kInGameKindOptionButton:
    case K::kInGameKindValueOption:
    case K::kInGameKindInGameButton:
    case K::kInGameKindImageButton:
    case K::kInGameKindSpriteButton:
    case K::kInGameKindBuildButton:
    case K::kInGameKindEditField: return 80;
    case K::kInGameKindMessageWindow: return 84;
    case K::kInGameKindSlider: return 96;
    case K::kInGameKindMinimap: return 100;
    default: return 0;
    }
}

void InGameNode_SetAnchor(UiNode* n, const InGameAnchor& a) {
    n->leftFraction = a.lf;
    n->leftOffset = a.lo;
    n->topFraction = a.tf;
    n->topOffset = a.to;
    n->rightFraction = a.rf;
    n->rightOffset = a.ro;
    n->bottomFraction = a.bf;
    n->bottomOffset = a.bo;
}

uint8_t* InGamePageTemplate() {
    (void)templateReady;
    (void)classesReady;
    return templateBytes;
}

void InGamePageTemplate_SetGameViewClass(const UiNodeClass* sceneViewClass) {
    at(InGamePageTemplate(), kInGameGameView)->classTable =
        Ptr32_FromPointer(sceneViewClass != nullptr ? sceneViewClass : &plainClass);
}

void InGame_SaveStateToTemplates(void* root) {
    if (root == nullptr) return;
    // The page is left: the build lists it showed name its game's designs.
    BuildLists_Forget();
    uint32_t value = 0;
    std::memcpy(&value, static_cast<uint8_t*>(root) + kInGameInfoLineValue, 4);
    std::memcpy(InGamePageTemplate() + kInGameInfoLineValue, &value, 4);
    if (InGameFrontendInfoLineWord != nullptr) *InGameFrontendInfoLineWord = value;
}
