// The terrain editor's state, tools, materials, keys, design-id searches and
// senders (see terrain_editor.h). In order: the state and what the previews
// ask of it; the tool selectors with their display bits and light ramp; the
// option handlers and the materials; the editor's and the view's key tables
// and their dispatch; the design-id searches; the senders; action page 0x11.
//
// Every search is bounded: it visits each id of 0..4096 (or each of the 26
// materials) at most once and keeps the current choice when it finds none.
#include "ingame/terrain_editor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "data/screenshot.h"
#include "ingame/build_lists.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "render/camera.h"
#include "render/terrain_draw.h"
#include "render/terrain_resources.h"
#include "session/session_state.h"
#include "terrain/field_area.h"
#include "terrain/field_shading.h"
#include "terrain/field_grid.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "world/army_preview.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

// One record holds every choice the editor makes: the key handlers, option buttons, layout and
// senders all read or write it directly, and the previews ask for it through the small accessors
// below. Nothing here locks it.
TerrainEditorStateRecord TerrainEditorState;
// Slots for the seven camera bookmarks, indexed from 0, so key 1 uses slot 0.
// TerrainEditor_ResetState leaves them alone.
TerrainEditorBookmark TerrainEditorBookmarks[kTerrainEditorBookmarks];

// Value-initialises the whole record first and then writes the defaults that are not zero, so a
// field added to the record starts at its own default unless it is set here too.
void TerrainEditor_ResetState() {
    TerrainEditorState = TerrainEditorStateRecord{};
    TerrainEditorState.unitDesign = 500;
    TerrainEditorState.previewFaction = 1;
    TerrainEditorState.previewSize = 64;
    TerrainEditorState.pressX = kTerrainEditorNoRectangle;
    TerrainEditorState.anchorColumn = kTerrainEditorNoRectangle;
}

namespace {

// The comma expression runs the reset while this file's globals are initialised. It has to stay
// below the definition of TerrainEditorState, because globals of one file are initialised in the
// order they are written.
const bool stateReady = (TerrainEditor_ResetState(), true);

// Each modifier mask spans two bits, and the code tests for any overlap, so either bit of a pair
// is enough to count as that modifier.
constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
// Puts the character code in the low byte of a key word: letter('q') is 0x30071, and digits work
// the same way, with letter('1') giving 0x30031. The cast to uint8_t keeps a negative char from
// disturbing the upper bits.
constexpr uint32_t letter(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t kLeft = 0x10014, kUp = 0x10011, kRight = 0x10016, kDown = 0x10019;
constexpr uint32_t kPageUp = 0x10012, kPageDown = 0x1001A, kF2 = 0x20002;

// Nodes of the option groups (in-game page offsets), by value.
constexpr uint32_t kHeightNodes[4] = {46608, 46728, 46848, 46968};
constexpr uint32_t kMaterialNodes[4] = {47088, 47208, 47328, 47448};
constexpr uint32_t kCellNodes[3] = {47568, 47688, 47808};
// The position in the array is the mode value, and it does not follow the page offsets: mode 1 is
// the node at 48408 and mode 2 the one at 48288. The scenery modes below are laid out the same
// way.
constexpr uint32_t kUnitModeNodes[3] = {48168, 48408, 48288};
constexpr uint32_t kSceneryModeNodes[3] = {48528, 48768, 48648};
constexpr uint32_t kResourceNodes[2] = {48888, 49008};

uint8_t* pageRoot() { return InGamePageRoot; }
UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
uint32_t& wordAt(uint8_t* root, uint32_t offset) { return *reinterpret_cast<uint32_t*>(root + offset); }
WorldContext* worldOf(uint8_t* root) { return reinterpret_cast<WorldContext*>(root + kInGameGameView); }
UiNode* viewOf(uint8_t* root) { return nodeAt(root, kInGameGameView); }

// The handler is a template argument, so each kind of command gets its own instantiation and the
// call sites pass just the three argument words.
template <CommandHandlerFn Handler>
void send(uint32_t a, uint32_t b, uint32_t c) {
    NetCommand_IssueInGame<Handler>(a, b, c);
}

// Checks the `index`-th node of a group of `n` and leaves the others clear.
void checkInGroup(uint8_t* root, const uint32_t* offsets, uint32_t n, uint32_t index) {
    if (root == nullptr) return;
    // The array has room for four nodes, so n must not exceed 4; the largest groups in
    // kOptionGroups have exactly four. An index at or beyond n passes null as the node to check.
    UiNode* nodes[4] = {};
    for (uint32_t i = 0; i < n; ++i) nodes[i] = nodeAt(root, offsets[i]);
    UiOptionGroup_Check(n, index < n ? nodes[index] : nullptr, nodes);
}

// Position of a node in its group (n when it is none of them).
uint32_t indexInGroup(const UiNode* node, const uint32_t* offsets, uint32_t n) {
    uint8_t* root = pageRoot();
    // Without a page the loop never starts and the result is n, which callers treat as "not in
    // this group".
    for (uint32_t i = 0; i < n && root != nullptr; ++i) {
        if (node == nodeAt(root, offsets[i])) return i;
    }
    return n;
}

// The terrain light ramp from the view's light words, and the grid relit:
// the normal ramp, or the cell tool's (opaque colour word, 24-bit lights).
void rebuildLight(uint8_t* root, bool cellRamp) {
    WorldContext* world = worldOf(root);
    const uint32_t* c = world->lightColours;
    // The masks change the colour words for the ramp only; the words in the world context stay as
    // they are. The dry mask and packet flag 0x1000 are globals that remain in force until a later
    // tool selection rebuilds the ramp, which is why both branches write them.
    if (cellRamp) {
        FieldShading_BuildLightRamp(c[3] | 0xFF000000u, c[1] & 0xFFFFFFu, c[0] & 0xFFFFFFu);
        TerrainSurfaceDryMask = 0x7FFFFFFF;
        TerrainGroundPacketFlags |= 0x1000;
    } else {
        FieldShading_BuildLightRamp(c[3], c[1], c[0]);
        TerrainSurfaceDryMask = 0xFFFFFF;
        TerrainGroundPacketFlags &= ~0x1000u;
    }
    // Relighting comes last because the grid has to be shaded again once the new ramp is in place.
    FieldShading_RelightAll(world->lightDirection[1], world->lightDirection[0],
                            Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
}

// Masks for the view's kindFlags. The cleared bits go first and the set bits are added after, so a
// bit named in both would end up set.
struct ToolBits {
    uint32_t cleared, set;
};
// Indexed by tool number. Each row decides bits 0x400, 0x100000, 0x200000, 0x800000, 0x1000000 and
// 0x2000000 one way or the other, so those do not depend on the tool used before. Bit 0x80 is
// cleared by rows 0 to 2 and left as it was by rows 3 to 5.
constexpr ToolBits kToolBits[kTerrainEditorTools] = {
    {0x80 | 0x400 | 0x2000000, 0x1B00000},
    {0x80 | 0x400 | 0x1000000 | 0x2000000, 0xB00000},
    {0x80 | 0x400 | 0x200000 | 0x2000000, 0x1900000},
    {0x100000 | 0x200000 | 0x1000000 | 0x2000000, 0x800400},
    {0x100000 | 0x200000 | 0x1000000 | 0x2000000, 0x800400},
    {0x200000 | 0x1000000, 0x900400 | 0x2000000},
};

// Common path of the six selectors, for clicks and keys alike. The tool number is stored even
// without a page, while the display changes need one. The tool must be below kTerrainEditorTools,
// because kToolBits is indexed here without a check of its own.
void selectTool(uint32_t tool, UiNode* node) {
    TerrainEditor_SelectTool(tool, node);
    uint8_t* root = pageRoot();
    if (root == nullptr) return;
    UiNode* view = viewOf(root);
    view->kindFlags = (view->kindFlags & ~kToolBits[tool].cleared) | kToolBits[tool].set;
    rebuildLight(root, tool == 2);
    if (tool == 3) TerrainEditor_ShowUnitDesign();
    // The resource index may have been chosen while no page existed, so it is copied to the view
    // again when its tool is selected.
    if (tool == 5) worldOf(root)->words176[1] = TerrainEditorState.resourceIndex;
}

// The selector of a tool run from a key: with that tool's button.
void selectToolByKey(uint32_t tool) {
    uint8_t* root = pageRoot();
    // Going through the table gives a key press the same effects as a click. The button is handed
    // over because the selector checks whichever node it receives.
    TerrainEditorToolTable[tool](root != nullptr ? nodeAt(root, kEditorToolButtons[tool]) : nullptr);
}

// The six option groups: the state word each sets and its nodes.
enum OptionGroupId : uint32_t { kHeightGroup, kMaterialGroup, kCellGroup, kUnitGroup, kSceneryGroup, kResourceGroup };
// The pointer to member lets one setter and one click handler serve all six groups, whichever
// state word they change.
struct OptionGroup {
    uint32_t TerrainEditorStateRecord::*field;
    const uint32_t* nodes;
    uint32_t count;
};
// Rows must stay in the order of OptionGroupId, since setOption and optionClicked use that enum as
// the index. Each count must match its node array, as it bounds the loops over it.
constexpr OptionGroup kOptionGroups[6] = {
    {&TerrainEditorStateRecord::heightSubTool, kHeightNodes, 4},
    {&TerrainEditorStateRecord::materialSubTool, kMaterialNodes, 4},
    {&TerrainEditorStateRecord::cellSubTool, kCellNodes, 3},
    {&TerrainEditorStateRecord::unitMode, kUnitModeNodes, 3},
    {&TerrainEditorStateRecord::sceneryMode, kSceneryModeNodes, 3},
    {&TerrainEditorStateRecord::resourceIndex, kResourceNodes, 2},
};

// Stores option k of a group and checks its node; the resource index also
// goes to the view's resource display word.
void setOption(OptionGroupId group, uint32_t k) {
    const OptionGroup& g = kOptionGroups[group];
    // The state is written before the page is looked at, so a choice made without a page is kept
    // and TerrainEditorOptions_ShowState can check the matching node later.
    TerrainEditorState.*g.field = k;
    checkInGroup(pageRoot(), g.nodes, g.count, k);
    if (uint8_t* root = pageRoot(); group == kResourceGroup && root != nullptr) worldOf(root)->words176[1] = k;
}
void setHeightSubTool(uint32_t k) { setOption(kHeightGroup, k); }
void setMaterialSubTool(uint32_t k) { setOption(kMaterialGroup, k); }
void setCellSubTool(uint32_t k) { setOption(kCellGroup, k); }
void setUnitMode(uint32_t k) { setOption(kUnitGroup, k); }
void setSceneryMode(uint32_t k) { setOption(kSceneryGroup, k); }

// An option button's handler: the clicked node's place in its group.
void optionClicked(OptionGroupId group, const UiNode* node) {
    const OptionGroup& g = kOptionGroups[group];
    // A node outside the group yields k equal to count and the click is dropped, so a click can
    // never store an option that has no button.
    if (const uint32_t k = indexInGroup(node, g.nodes, g.count); k < g.count) setOption(group, k);
}

void* const* soilMaterialTable() { return TerrainVisualResources_SoilTextureSets(); }

}  // namespace

// A replaceable source for the material table. Both a null hook and a null table are accepted and
// make every material count as empty.
void* const* (*TerrainEditorHook_MaterialTable)() = soilMaterialTable;

uint32_t TerrainEditor_PreviewSize() { return TerrainEditorState.previewSize; }
uint32_t TerrainEditor_CurrentFaction() { return TerrainEditorState.previewFaction; }
void TerrainEditor_UnitChoices(uint32_t* unit, uint32_t* scenery) {
    *unit = TerrainEditorState.unitDesign;
    *scenery = TerrainEditorState.sceneryDesign;
}

// --- tool selection ---

void TerrainEditor_SelectTool(uint32_t tool, UiNode* clickedNode) {
    // An unknown tool number leaves the page and the state untouched.
    if (tool >= kTerrainEditorTools) return;
    if (uint8_t* root = pageRoot(); root != nullptr) {
        UiNode* buttons[kTerrainEditorTools];
        for (uint32_t i = 0; i < kTerrainEditorTools; ++i) buttons[i] = nodeAt(root, kEditorToolButtons[i]);
        UiOptionGroup_Check(kTerrainEditorTools, clickedNode, buttons);
        // Every stack is switched to the same page number, so the panels that depend on the tool
        // change together.
        for (uint32_t stack : kEditorToolStacks) UiPageStack_ShowPage(kEditorToolPages[tool], nodeAt(root, stack));
    }
    TerrainEditorState.tool = tool;
}

// Button handlers receive just the node, so each tool has a thin function that supplies its
// number.
void TerrainEditor_SelectHeights(UiNode* node) { selectTool(0, node); }
void TerrainEditor_SelectMaterials(UiNode* node) { selectTool(1, node); }
void TerrainEditor_SelectCells(UiNode* node) { selectTool(2, node); }
void TerrainEditor_SelectUnits(UiNode* node) { selectTool(3, node); }
void TerrainEditor_SelectScenery(UiNode* node) { selectTool(4, node); }
void TerrainEditor_SelectResources(UiNode* node) { selectTool(5, node); }

// The position is the tool number and must agree with the number each selector passes on, because
// selectToolByKey picks both the function and the button by it.
const TerrainEditorToolFn TerrainEditorToolTable[kTerrainEditorTools] = {
    TerrainEditor_SelectHeights, TerrainEditor_SelectMaterials, TerrainEditor_SelectCells,
    TerrainEditor_SelectUnits,   TerrainEditor_SelectScenery,   TerrainEditor_SelectResources,
};

// --- option handlers ---

void TerrainEditorOptions_HeightSubTool(UiNode* node) { optionClicked(kHeightGroup, node); }
void TerrainEditorOptions_MaterialSubTool(UiNode* node) { optionClicked(kMaterialGroup, node); }
void TerrainEditorOptions_CellSubTool(UiNode* node) { optionClicked(kCellGroup, node); }
void TerrainEditorOptions_UnitMode(UiNode* node) { optionClicked(kUnitGroup, node); }
void TerrainEditorOptions_SceneryMode(UiNode* node) { optionClicked(kSceneryGroup, node); }
void TerrainEditorOptions_ResourceIndex(UiNode* node) { optionClicked(kResourceGroup, node); }

// --- materials ---

uint32_t TerrainEditorMaterials_Picture(uint32_t index) {
    // The hook is asked on each call, so a table swapped in later takes effect without anything to
    // refresh here.
    void* const* table = TerrainEditorHook_MaterialTable != nullptr ? TerrainEditorHook_MaterialTable() : nullptr;
    if (table == nullptr || index >= kTerrainEditorMaterials || table[index] == nullptr) return 0;
    // The picture is the 32-bit word at byte 20 of the material's record. It ends up in a node's
    // picture word, where the draw code turns it back into a pointer and treats 0 as no picture.
    return AssetBytes_Get32(table[index], 20);
}

bool TerrainEditorMaterials_IsEmpty(uint32_t index) {
    void* const* table = TerrainEditorHook_MaterialTable != nullptr ? TerrainEditorHook_MaterialTable() : nullptr;
    return table == nullptr || index >= kTerrainEditorMaterials || table[index] == nullptr;
}
static bool materialEmpty(uint32_t index) { return TerrainEditorMaterials_IsEmpty(index); }

// Moves by count filled materials, wrapping at both ends; empty ones are passed over without being
// counted. An index out of range starts from 0. If a single material is filled, any nonzero count
// ends on it.
uint32_t TerrainEditorMaterials_Step(uint32_t index, int32_t count) {
    if (index >= kTerrainEditorMaterials) index = 0;
    bool any = false;
    // This check has to come before the stepping loop: with every material empty, remaining would
    // never go down and the loop would not end.
    for (uint32_t i = 0; i < kTerrainEditorMaterials && !any; ++i) any = !materialEmpty(i);
    if (!any || count == 0) return index;
    // Going back is done by adding one less than the table size before the modulo, which keeps the
    // arithmetic unsigned. With 26 materials, a step back from 0 is (0 + 25) % 26 = 25.
    const uint32_t back = count < 0 ? kTerrainEditorMaterials - 1 : 1;
    // Negating in 64 bits keeps the most negative count from overflowing.
    uint32_t remaining = count < 0 ? static_cast<uint32_t>(-int64_t{count}) : static_cast<uint32_t>(count);
    uint32_t at = index;
    while (remaining > 0) {
        at = (at + back) % kTerrainEditorMaterials;
        if (!materialEmpty(at)) --remaining;
    }
    return at;
}

// Stores the choice and brings the page in line with it. Emptiness is not tested, so an empty
// material can be selected; its picture word is then 0.
void TerrainEditorMaterials_Select(uint32_t index, uint8_t* page) {
    if (index >= kTerrainEditorMaterials) return;
    TerrainEditorState.materialIndex = index;
    // The window is the material shown on the first button. It moves by three, one row of the
    // grid, just until the index is visible: from window 6, index 1 brings it to 3 and then 0. The
    // minimum stops it from dropping below zero.
    uint32_t& window = TerrainEditorState.materialWindow;
    while (window > index) window -= std::min<uint32_t>(window, 3);
    while (index >= window + kTerrainEditorMaterialButtons) window += 3;
    if (page == nullptr) return;
    wordAt(page, kEditorMaterialPicture) = TerrainEditorMaterials_Picture(index);
    UiNode* buttons[kTerrainEditorMaterialButtons];
    for (uint32_t k = 0; k < kTerrainEditorMaterialButtons; ++k) {
        const uint32_t offset = kEditorMaterialButton0 + kEditorMaterialButtonStride * k;
        buttons[k] = nodeAt(page, offset);
        // Near the end of the table window + k can pass the last material. The picture lookup
        // returns 0 for those, which leaves the button blank.
        wordAt(page, offset + kEditorMaterialButtonPicture) = TerrainEditorMaterials_Picture(window + k);
        UiNode_Invalidate(buttons[k]);
    }
    // The window loops above guarantee that index - window lies within the button array.
    UiOptionGroup_Check(kTerrainEditorMaterialButtons, buttons[index - window], buttons);
}

void TerrainEditorMaterials_Click(UiNode* button) {
    uint8_t* root = pageRoot();
    if (root == nullptr) return;
    for (uint32_t k = 0; k < kTerrainEditorMaterialButtons; ++k) {
        if (button == nodeAt(root, kEditorMaterialButton0 + kEditorMaterialButtonStride * k)) {
            // The button stands for a place in the window, not for a fixed material. A blank
            // button past the end of the table gives an index that the selection refuses.
            TerrainEditorMaterials_Select(TerrainEditorState.materialWindow + k, root);
            return;
        }
    }
}

// --- keys ---

// Actions of the editor's table.
enum EditorKeyAction : uint32_t {
    // The order of these values matters: editorAction and arrowKey subtract the first value of a
    // run to get an option or step number, as in A, H, G and P, F, T and W, Q, Y and the four
    // arrows. Keep each run together and in order.
    kKeyLeaveGame = 1, kKeyInfoLine, kKeySave, kKeyScreenshot, kKeySidePanel, kKeyLeaveMode, kKeyUndo,
    kKeyFactionUp, kKeyFactionDown, kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kKeyA, kKeyH, kKeyG, kKeyS,
    kKeyP, kKeyF, kKeyT, kKeyL, kKeyN, kKeyV, kKeyE, kKeyB, kKeyC, kKeyD, kKeyW, kKeyQ, kKeyY, kKeyR,
};
// Fails the build when an action is added or removed without care, but does not notice two actions
// changing places.
static_assert(kKeyR == 31);

// Searched from the top, first match wins, and the row with key 0 ends it. The arrows need
// separate Ctrl rows because a row without modifiers refuses Ctrl; Shift with an arrow is accepted
// by the plain rows.
KeyCommandRow TerrainEditorKeyTable[kTerrainEditorKeyRows + 1] = {
    {letter('q'), kAlt, kKeyLeaveGame}, {letter('i'), kCtrl, kKeyInfoLine}, {kF2, 0, kKeySave},
    {letter('p'), kCtrl, kKeyScreenshot}, {letter('i'), kAlt, kKeySidePanel}, {letter('e'), kAlt, kKeyLeaveMode},
    {letter('u'), 0, kKeyUndo}, {letter('u'), kAlt, kKeyUndo}, {kPageUp, 0, kKeyFactionUp},
    {kPageDown, 0, kKeyFactionDown}, {kLeft, 0, kKeyLeft}, {kRight, 0, kKeyRight},
    {kUp, 0, kKeyUp}, {kDown, 0, kKeyDown}, {kLeft, kCtrl, kKeyLeft},
    {kRight, kCtrl, kKeyRight}, {kUp, kCtrl, kKeyUp}, {kDown, kCtrl, kKeyDown},
    {letter('a'), 0, kKeyA}, {letter('h'), 0, kKeyH}, {letter('g'), 0, kKeyG},
    {letter('s'), 0, kKeyS}, {letter('p'), 0, kKeyP}, {letter('f'), 0, kKeyF},
    {letter('t'), 0, kKeyT}, {letter('l'), 0, kKeyL}, {letter('n'), 0, kKeyN},
    {letter('v'), 0, kKeyV}, {letter('e'), 0, kKeyE}, {letter('b'), 0, kKeyB},
    {letter('c'), 0, kKeyC}, {letter('d'), 0, kKeyD}, {letter('w'), 0, kKeyW},
    {letter('q'), 0, kKeyQ}, {letter('y'), 0, kKeyY}, {letter('r'), 0, kKeyR},
    {0, 0, 0},
};

// Digits 1..7 recall bookmark 1..7 (actions 1..7), Alt+1..7 store it (8..14),
// Alt+S toggles the shading display (15), Ctrl+C the free camera bit (16).
KeyCommandRow TerrainEditorViewKeyTable[kTerrainEditorViewKeyRows + 1] = {
    {letter('1'), 0, 1},    {letter('2'), 0, 2},    {letter('3'), 0, 3},    {letter('4'), 0, 4},
    {letter('5'), 0, 5},    {letter('6'), 0, 6},    {letter('7'), 0, 7},    {letter('1'), kAlt, 8},
    {letter('2'), kAlt, 9}, {letter('3'), kAlt, 10}, {letter('4'), kAlt, 11}, {letter('5'), kAlt, 12},
    {letter('6'), kAlt, 13}, {letter('7'), kAlt, 14}, {letter('s'), kAlt, 15}, {letter('c'), kCtrl, 16},
    {0, 0, 0},
};

const KeyCommandRow* TerrainEditorKeys_Find(const KeyCommandRow* table, uint32_t modifiers, uint32_t key) {
    for (const KeyCommandRow* row = table; row->key != 0; ++row) {
        if (row->key != key) continue;
        // A plain row refuses Ctrl and Alt but ignores Shift. A row with modifiers needs any one
        // of its bits and ignores the others, so Ctrl+Alt+I (say 0x14) matches the Ctrl row for i,
        // which stands before the Alt row.
        const bool matches = row->modifiers == 0 ? (modifiers & (kCtrl | kAlt)) == 0 : (modifiers & row->modifiers) != 0;
        if (matches) return row;
    }
    return nullptr;
}

namespace {

// Alt+I: the side panel shown or hidden, with the two list stacks and the
// view's right margin.
void toggleSidePanel(uint8_t* root) {
    UiNode* stack = nodeAt(root, kEditorSidePanelStack);
    // Page 0 of this stack is the visible panel; any other page counts as hidden.
    const bool hidden = UiPageStack_CurrentPage(stack) != 0;
    UiPageStack_ShowPage(hidden ? 0 : 1, stack);
    for (uint32_t s : kEditorPanelStacks) UiPageStack_ShowPage(hidden ? 1 : 2, nodeAt(root, s));
    wordAt(root, kEditorViewMargin) = hidden ? wordAt(root, kEditorPanelWidth) : 0;
    // The build lists are laid out again only when the panel comes back and this root is the one
    // the in-game panels belong to.
    if (hidden && InGamePanels_RootOf(root) == root) BuildLists_LayOut(root);
    // Layout runs last so that it works with the new margin and pages.
    UiNode_LayoutChildren(nodeAt(root, 0));
}

// The preview faction stepped within 1..count, count the level's faction
// count word read as 1..7.
void stepFaction(int32_t direction, uint8_t* root) {
    const uint32_t count = std::clamp<uint32_t>(Factions.word3A00, 1, 7);
    uint32_t& faction = TerrainEditorState.previewFaction;
    // A faction outside the range is reset to 1 before the step, so stepping up from a stale value
    // gives 2 when there are at least two factions. With a count of 3, up from 3 gives 1 and down
    // from 1 gives 3.
    if (faction < 1 || faction > count) faction = 1;
    if (direction > 0) {
        faction = faction >= count ? 1 : faction + 1;
    } else {
        faction = faction <= 1 ? count : faction - 1;
    }
    ArmyAsset_RebuildPreviewImages(root != nullptr ? worldOf(root) : nullptr);
}

// Left and right move to another block of ids, up and down go round the variants inside the
// current one. Any action other than the first three is taken as down, so callers should pass
// arrow actions only.
void stepDesign(uint32_t action, bool scenery, uint8_t* root) {
    const TerrainEditorIdKinds& kinds = scenery ? TerrainEditorSceneryIds : TerrainEditorUnitIds;
    uint32_t& id = scenery ? TerrainEditorState.sceneryDesign : TerrainEditorState.unitDesign;
    switch (action) {
    case kKeyLeft: id = TerrainEditorIds_PreviousBlock(kinds, id); break;
    case kKeyRight: id = TerrainEditorIds_NextBlock(kinds, id); break;
    case kKeyUp: id = TerrainEditorIds_NextVariant(kinds, id); break;
    default: id = TerrainEditorIds_PreviousVariant(kinds, id); break;
    }
    if (root != nullptr) {
        wordAt(root, scenery ? kEditorSceneryPicture : kEditorUnitPicture) = ArmyAsset_GetPreviewImage(id);
    }
    TerrainEditor_ShowUnitDesign();
}

void arrowKey(uint32_t action, uint32_t modifiers, uint8_t* root) {
    // Rows are left, right, up, down, the order of the key actions. Left and right change the
    // second value, up and down the first.
    static constexpr int32_t kLight[4][2] = {{0, -1024}, {0, 1024}, {-1024, 0}, {1024, 0}};
    // With Shift or Ctrl held the arrows control the light whichever tool is active, and the
    // tool's own use of them is skipped.
    if ((modifiers & (kShift | kCtrl)) != 0) {
        const uint32_t i = action - kKeyLeft;
        TerrainEditor_SendLight(modifiers, kLight[i][0], kLight[i][1]);
        return;
    }
    switch (TerrainEditorState.tool) {
    case 1: {
        // Up and down move by three, the width of a button row. As the step counts filled
        // materials, gaps in the table can make the result land in another column.
        static constexpr int32_t kSteps[4] = {-1, 1, -3, 3};
        TerrainEditorMaterials_Select(TerrainEditorMaterials_Step(TerrainEditorState.materialIndex, kSteps[action - kKeyLeft]),
                                      root);
        break;
    }
    case 3: stepDesign(action, false, root); break;
    case 4: stepDesign(action, true, root); break;
    default: break;
    }
}

void editorAction(uint32_t action, uint32_t modifiers, uint8_t* root) {
    // The tool is copied before anything runs, so the cases below decide by the tool that was
    // active when the key was pressed, even after they select another.
    const uint32_t tool = TerrainEditorState.tool;
    switch (action) {
    case kKeyLeaveGame:
        // The command to leave the editor is issued before the game itself is left.
        NetCommand_IssueToggleTerrainEditor(0, 0, 4);
        NetLockstep_LeaveGame();
        break;
    case kKeyInfoLine:
        if (root != nullptr) InfoLine_Step(nodeAt(root, kInGameInfoLabel));
        break;
    case kKeySave: send<TerrainEditCommand_SaveLevel>(0, 0, 0); break;
    case kKeyScreenshot: Screenshot_Save(); break;
    case kKeySidePanel:
        if (root != nullptr) toggleSidePanel(root);
        break;
    case kKeyLeaveMode: NetCommand_IssueToggleTerrainEditor(0, 0, 4); break;
    case kKeyUndo:
        // The key acts for tools 0 and 1 and does nothing for the rest.
        if (tool == 0) NetCommand_IssueApplyHeightPlane(0, 0, 0);
        if (tool == 1) NetCommand_IssueApplyMaterialPlane(0, 0, 0);
        break;
    case kKeyFactionUp:
    case kKeyFactionDown:
        if (tool == 3) stepFaction(action == kKeyFactionUp ? 1 : -1, root);
        break;
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown: arrowKey(action, modifiers, root); break;
    case kKeyA:
    case kKeyH:
    case kKeyG:
        selectToolByKey(0);
        setHeightSubTool(action - kKeyA);
        break;
    case kKeyS:
        // S chooses option 3 of the material tool when that tool is active. From any other tool it
        // switches to the height tool and chooses option 3 there.
        if (tool == 1) {
            selectToolByKey(1);
            setMaterialSubTool(3);
        } else {
            selectToolByKey(0);
            setHeightSubTool(3);
        }
        break;
    case kKeyP:
    case kKeyF:
    case kKeyT:
        selectToolByKey(1);
        setMaterialSubTool(action - kKeyP);
        break;
    case kKeyL:
    case kKeyN:
    case kKeyV: {
        // Translates the key order L, N, V to the mode values 1, 0, 2. The scenery tool keeps its
        // own mode; from any other tool these keys switch to units.
        static constexpr uint32_t kModes[3] = {1, 0, 2};
        if (tool == 4) {
            selectToolByKey(4);
            setSceneryMode(kModes[action - kKeyL]);
        } else {
            selectToolByKey(3);
            setUnitMode(kModes[action - kKeyL]);
        }
        break;
    }
    case kKeyE: selectToolByKey(3); break;
    case kKeyB: selectToolByKey(4); break;
    case kKeyC:
    case kKeyD:
        selectToolByKey(2);
        // C sends variant 0 and D variant 1, after the cell tool has been selected.
        TerrainEditor_SendSmoothAll(action - kKeyC);
        break;
    case kKeyW:
    case kKeyQ:
    case kKeyY:
        selectToolByKey(2);
        setCellSubTool(action - kKeyW);
        break;
    case kKeyR: selectToolByKey(5); break;
    default: break;  // actions above 31: taken and ignored
    }
}

void recallBookmark(uint32_t k, UiNode* view) {
    const TerrainEditorBookmark& mark = TerrainEditorBookmarks[k];
    // The stored eye is passed back to front, because Camera_SetPosition takes its coordinates in
    // the reverse of the array order used here.
    Camera_SetPosition(mark.eye[2], mark.eye[1], mark.eye[0], view);
    // The high half of the packed word is sign-extended and the low half stays unsigned:
    // 0xFFF04000 gives -16 and 0x4000. The camera is updated after both position and angles are
    // set, and its distance is reset after that.
    Camera_SetAngles(2, static_cast<int32_t>(static_cast<int16_t>(mark.angles >> 16)), mark.angles & 0xFFFF,
                     mark.focalLength, view);
    Camera_Update(view);
    Camera_ResetDistance(view);
}

void storeBookmark(uint32_t k, const UiNode* view) {
    TerrainEditorBookmark& mark = TerrainEditorBookmarks[k];
    Camera_GetPosition(mark.eye, view);
    int32_t angles[3] = {};
    Camera_GetAngles(angles, view);
    mark.focalLength = angles[0];
    // Two angles share one word, with angles[2] in the high half and angles[1] in the low half,
    // cut to 16 bits each. Values of -16 and 0x4000 pack to 0xFFF04000, which recallBookmark
    // splits the same way.
    mark.angles = static_cast<uint32_t>(angles[2]) << 16 | (static_cast<uint32_t>(angles[1]) & 0xFFFF);
}

}  // namespace

uint32_t TerrainEditor_DispatchKey(uint32_t modifiers, uint32_t key, UiNode*) {
    const KeyCommandRow* row = TerrainEditorKeys_Find(TerrainEditorKeyTable, modifiers, key);
    // 1 means the key is not one of the editor's, 0 that it was taken. A key whose action does
    // nothing for the current tool still counts as taken.
    if (row == nullptr) return 1;
    editorAction(row->action, modifiers, pageRoot());
    return 0;
}

void TerrainEditorInput_DispatchKeyEntry(uint32_t modifiers, uint32_t key, UiNode* root) {
    TerrainEditor_DispatchKey(modifiers, key, root);
}

// Same result convention as the editor's keys. These actions change the camera, the bookmarks or
// the view's flags directly and send no command. The view must not be null, since the flag toggles
// write to it.
uint8_t TerrainEditorInput_DispatchViewKey(uint32_t modifiers, uint32_t key, UiNode* view, uint32_t) {
    const KeyCommandRow* row = TerrainEditorKeys_Find(TerrainEditorViewKeyTable, modifiers, key);
    if (row == nullptr) return 1;
    const uint32_t action = row->action;
    if (action >= 1 && action <= 7) {
        recallBookmark(action - 1, view);
    } else if (action >= 8 && action <= 14) {
        storeBookmark(action - 8, view);
    } else if (action == 15) {
        view->kindFlags ^= 0x20000;
    } else if (action == 16) {
        view->kindFlags ^= 0x40000;
    }
    return 0;
}

// --- design ids ---

namespace {

// With a limit of 4096, up goes from 4095 to 0 while down goes from 0 to 4096. The top id is
// therefore met when walking down or when a search starts on it, not when walking up.
uint32_t up(uint32_t id) { return id >= kTerrainEditorIdLimit - 1 ? 0 : id + 1; }
uint32_t down(uint32_t id) { return id == 0 ? kTerrainEditorIdLimit : id - 1; }
constexpr uint32_t kIdCount = kTerrainEditorIdLimit + 1;

// Over used ids to the first gap, then to the first variant, in one
// direction; n when none is met within one visit of every id.
uint32_t blockStep(const TerrainEditorIdKinds& kinds, uint32_t n, uint32_t (*step)(uint32_t), bool skipUsed) {
    uint32_t id = n;
    // Both loops share this counter, so the whole search is bounded, not each half.
    uint32_t visits = 0;
    if (skipUsed) {
        // Starting on a used id, this walks out of the current block. Starting in a gap, it does
        // nothing and the search begins at n.
        while (kinds.used(id)) {
            if (++visits >= kIdCount) return n;
            id = step(id);
        }
    }
    // The first variant in walking order wins. If no other block has one, the walk wraps round and
    // can end in the block it started from.
    while (!kinds.variant(id)) {
        if (++visits >= kIdCount) return n;
        id = step(id);
    }
    return id;
}

// The ids of n's block in upward order, and n's place in it (false when n
// is no used id or the block runs around every id).
bool blockOf(const TerrainEditorIdKinds& kinds, uint32_t n, std::vector<uint32_t>* ids, size_t* at) {
    if (!kinds.used(n)) return false;
    uint32_t start = n;
    // Finds the lowest id of the run that holds n, following it through the wrap at 0 if needed.
    for (uint32_t visits = 0; kinds.used(down(start)); ++visits) {
        if (visits >= kIdCount) return false;
        start = down(start);
    }
    ids->clear();
    for (uint32_t id = start; kinds.used(id) && ids->size() < kIdCount; id = up(id)) {
        // Stops the walk if it comes round to its first id, so no id is listed twice.
        if (!ids->empty() && id == start) break;
        ids->push_back(id);
    }
    const auto found = std::find(ids->begin(), ids->end(), n);
    // The upward walk skips the top id, so a block that runs up to it may not contain n in the
    // list. The caller then keeps n.
    if (found == ids->end()) return false;
    *at = static_cast<size_t>(found - ids->begin());
    return true;
}

uint32_t variantRing(const TerrainEditorIdKinds& kinds, uint32_t n, bool forward) {
    std::vector<uint32_t> ids;
    size_t at = 0;
    if (!blockOf(kinds, n, &ids, &at)) return n;
    const size_t count = ids.size();
    for (size_t k = 1; k <= count; ++k) {
        // Adding count before subtracting keeps the unsigned index from going below zero: with
        // five ids and at 0, k = 1 gives 4. The last round, k = count, comes back to n itself, so
        // n is returned when it is the sole variant.
        const uint32_t id = ids[forward ? (at + k) % count : (at + count - k % count) % count];
        if (kinds.variant(id)) return id;
    }
    return n;
}

// Used covers kinds 0 and 1, variant just kind 1. An id taken by kind 0 alone thus extends a block
// but is never chosen by a search. Scenery pairs kinds 2 and 3 in the same way.
bool unitUsed(uint32_t id) { return !ArmyAsset_IdUnusedByKinds01(id); }
bool unitVariant(uint32_t id) { return !ArmyAsset_IdUnusedByKind1(id); }
bool sceneryUsed(uint32_t id) { return !ArmyAsset_IdUnusedByKinds23(id); }
bool sceneryVariant(uint32_t id) { return !ArmyAsset_IdUnusedByKind3(id); }

}  // namespace

const TerrainEditorIdKinds TerrainEditorUnitIds = {unitUsed, unitVariant};
const TerrainEditorIdKinds TerrainEditorSceneryIds = {sceneryUsed, sceneryVariant};

uint32_t TerrainEditorIds_Normalize(const TerrainEditorIdKinds& kinds, uint32_t n) {
    // A valid choice is kept. Otherwise the search moves on to the next block, even when n lies in
    // a block that has a variant further along.
    if (kinds.variant(n)) return n;
    return blockStep(kinds, n, up, true);
}
uint32_t TerrainEditorIds_NextBlock(const TerrainEditorIdKinds& kinds, uint32_t n) {
    return blockStep(kinds, n, up, true);
}
uint32_t TerrainEditorIds_PreviousBlock(const TerrainEditorIdKinds& kinds, uint32_t n) {
    // Walking down meets the highest variant of the lower block first, so this lands at that
    // block's end, whereas NextBlock lands on the lowest variant of the block above.
    return blockStep(kinds, n, down, true);
}
uint32_t TerrainEditorIds_NextVariant(const TerrainEditorIdKinds& kinds, uint32_t n) {
    return variantRing(kinds, n, true);
}
uint32_t TerrainEditorIds_PreviousVariant(const TerrainEditorIdKinds& kinds, uint32_t n) {
    return variantRing(kinds, n, false);
}

// --- senders ---

void TerrainEditor_SendLight(uint32_t modifiers, int32_t b, int32_t c) {
    // The two tests are independent: with Ctrl and Shift both held, the turn command goes out
    // first and the store command after it. Negative steps travel as unsigned words, -1024 as
    // 0xFFFFFC00.
    if ((modifiers & kCtrl) != 0) {
        send<TerrainEditCommand_TurnLight>(0, static_cast<uint32_t>(b), static_cast<uint32_t>(c));
    }
    if ((modifiers & kShift) != 0) {
        send<TerrainEditCommand_StoreLight>(0, static_cast<uint32_t>(b), static_cast<uint32_t>(c));
    }
}

void TerrainEditor_SendSmoothAll(uint32_t variant) { send<TerrainEditCommand_SettleWater>(0, 128, variant); }

void TerrainEditor_ShowUnitDesign() {
    ArmyAssetRecord* design = ArmyAsset_Find(TerrainEditorState.unitDesign);
    // An id without a record clears the word to 0 rather than leaving the previous design there.
    // The HUD is refreshed afterwards so that it sees the new value.
    HoveredDesign = design != nullptr ? Ptr32_FromPointer(design) : 0;
    Hud_Refresh();
}

// --- action page 0x11 ---

namespace {

void put(uint32_t* page, uint32_t id, UiActionHandlerFn handler) {
    // The low byte of the id is the slot, so 0x1105 goes to slot 5. The ids used below reach
    // 0x111D, so the page needs at least 30 words. Handlers are stored as 32-bit pointer words.
    page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
}
void smoothVariant0(UiNode*) { TerrainEditor_SendSmoothAll(0); }
void smoothVariant1(UiNode*) { TerrainEditor_SendSmoothAll(1); }

}  // namespace

// Fills the handler slots of the page. The tool ids do not follow the tool numbers: 0x1104 is tool
// 5 and 0x1105 tool 3. All buttons of an option group share a handler, which finds the option from
// the clicked node.
void TerrainEditorPanel_StaticInit(uint32_t* page) {
    (void)stateReady;
    put(page, 0x1100, TerrainEditor_SelectHeights);
    put(page, 0x1101, TerrainEditor_SelectMaterials);
    put(page, 0x1102, TerrainEditor_SelectCells);
    put(page, 0x1104, TerrainEditor_SelectResources);
    put(page, 0x1105, TerrainEditor_SelectUnits);
    put(page, 0x1106, TerrainEditor_SelectScenery);
    for (uint32_t id = 0x1108; id <= 0x110B; ++id) put(page, id, TerrainEditorOptions_HeightSubTool);
    for (uint32_t id = 0x110C; id <= 0x110F; ++id) put(page, id, TerrainEditorOptions_MaterialSubTool);
    put(page, 0x1110, TerrainEditorMaterials_Click);
    for (uint32_t id = 0x1111; id <= 0x1113; ++id) put(page, id, TerrainEditorOptions_UnitMode);
    for (uint32_t id = 0x1114; id <= 0x1116; ++id) put(page, id, TerrainEditorOptions_SceneryMode);
    for (uint32_t id = 0x1117; id <= 0x1119; ++id) put(page, id, TerrainEditorOptions_CellSubTool);
    put(page, 0x111A, smoothVariant0);
    put(page, 0x111B, smoothVariant1);
    put(page, 0x111C, TerrainEditorOptions_ResourceIndex);
    put(page, 0x111D, TerrainEditorOptions_ResourceIndex);
}

// --- panels ---

namespace {

// Fractions of the parent's size used in the anchors below, each followed by a pixel offset.
constexpr uint32_t kWhole = 0x80000000u, kHalf = 0x40000000u;
constexpr int32_t kPanelGap = 2;

// A gfx asset's image 0 centred on the rectangle and cut to it (and to the
// clip): a texture shows a piece at its own size, a preview its middle.
void drawCentred(void* asset, int32_t top, int32_t left, int32_t bottom, int32_t right, const int32_t clip[4]) {
    if (asset == nullptr || Draw2dSlots.DrawImage == nullptr) return;
    const uint64_t size = UiKind_ImageSize(0, asset);
    const int32_t w = UiKind_Width(size), h = UiKind_Height(size);
    if (w <= 0 || h <= 0) return;
    // The clip is narrowed to the rectangle, while the image origin is free to lie outside it. A
    // 64 pixel high image in a 40 pixel high rectangle starts 12 pixels above it and loses 12 at
    // both ends.
    Draw2dSlots.DrawImage(std::min(bottom, clip[0]), std::min(right, clip[1]), std::max(top, clip[2]),
                          std::max(left, clip[3]), top + (bottom - top - h) / 2, left + (right - left - w) / 2, 0,
                          asset, &ScreenSurface);
}

void drawPicture(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    void* asset = Ptr32_ToPointer<void>(wordAt(reinterpret_cast<uint8_t*>(node), kEditorPictureWord));
    // The lock is tried last, so none of the early returns can leave the surface locked.
    if ((node->state & kUiDisabled) != 0 || asset == nullptr || !UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    drawCentred(asset, node->top, node->left, node->bottom, node->right, clip);
    UiKind_UnlockSurface();
}

// The checked button lies on the cell image; the picture keeps a border of
// two pixels of it.
void drawMaterialButton(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if ((node->state & kUiDisabled) != 0 || !UiKind_LockSurface()) return;
    const auto* button = reinterpret_cast<const UiSpriteButton*>(node);
    void* panel = Ptr32_ToPointer<void>(button->asset);
    // The cell image goes down first because the picture is drawn over its middle.
    if ((node->kindFlags & kUiSpriteOn) != 0 && panel != nullptr && Draw2dSlots.DrawImage != nullptr) {
        Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, node->top, node->left, kEditorImageMaterialCell,
                              panel, &ScreenSurface);
    }
    void* picture = Ptr32_ToPointer<void>(wordAt(reinterpret_cast<uint8_t*>(node), kEditorMaterialButtonPicture));
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    drawCentred(picture, node->top + kPanelGap, node->left + kPanelGap, node->bottom - kPanelGap, node->right - kPanelGap,
                clip);
    UiKind_UnlockSurface();
}

UiNodeRoutines toolBarRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    r.hitTest = UiNode_HitTestChildrenOnly;
    return r;
}
UiNodeRoutines pictureRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = drawPicture;
    r.hitTest = UiNode_HitTestChildrenOnly;
    return r;
}
UiNodeRoutines materialButtonRoutines() {
    // Starts from the sprite button's routines and replaces the drawing alone, so the other
    // behaviour of these buttons stays that of a sprite button.
    UiNodeRoutines r = UiSpriteButton_Routines();
    r.draw = drawMaterialButton;
    return r;
}

struct ImageSize {
    int32_t w, h;
};
ImageSize imageSize(const void* panel, uint32_t image) {
    GfxImageEntry row{};
    // A missing panel or image gives a size of zero, and the layout then carries on with empty
    // rectangles.
    if (panel == nullptr || !GfxAsset_FindImage(panel, image, &row)) return {0, 0};
    return {row.frameWidth, row.frameHeight};
}

void setSprite(uint8_t* root, uint32_t offset, uint32_t asset, uint32_t image, uint32_t onImage, uint32_t flags) {
    auto* button = reinterpret_cast<UiSpriteButton*>(root + offset);
    button->asset = asset;
    button->image = image;
    button->onImage = onImage;
    // Flags are added to those the node already has; nothing is cleared, so laying out again does
    // not lose them.
    button->node.kindFlags |= flags;
}

// Node k of a row of n, each w x h, centred in the parent with gaps between.
void placeInRow(uint8_t* root, uint32_t offset, uint32_t k, uint32_t n, ImageSize size) {
    const int32_t rowWidth = static_cast<int32_t>(n) * size.w + (static_cast<int32_t>(n) - 1) * kPanelGap;
    // Offsets count from the parent's middle. Three nodes 20 wide with gaps of 2 make a row of 64,
    // with left edges at -32, -10 and 12.
    const int32_t left = -rowWidth / 2 + static_cast<int32_t>(k) * (size.w + kPanelGap);
    // The anchor is four pairs of fraction and offset, in the order left, top, right, bottom.
    InGameNode_SetAnchor(nodeAt(root, offset), {kHalf, left, 0, 0, kHalf, left + size.w, 0, size.h});
}

}  // namespace

UiNodeClass TerrainEditorToolBarClass = UiKind_Class(toolBarRoutines());
UiNodeClass TerrainEditorPictureClass = UiKind_Class(pictureRoutines());
UiNodeClass TerrainEditorMaterialButtonClass = UiKind_Class(materialButtonRoutines());

void TerrainEditorPanel_Layout(uint8_t* root, const void* panel, const TerrainEditorPanelRoom& room) {
    const uint32_t asset = panel != nullptr ? Ptr32_FromPointer(panel) : 0;
    // A side of zero or less keeps the preview size already in the state, which is 64 after a
    // reset.
    if (room.pictureSide > 0) TerrainEditorState.previewSize = static_cast<uint32_t>(room.pictureSide);
    const ImageSize tool = imageSize(panel, kEditorImageToolUp), option = imageSize(panel, kEditorImageOptionUp),
                    cell = imageSize(panel, kEditorImageMaterialCell);
    // The tool bar in the list area's top row.
    InGameNode_SetAnchor(nodeAt(root, kEditorToolBar), {0, 0, 0, kPanelGap, kWhole, 0, 0, kPanelGap + tool.h});
    for (uint32_t t = 0; t < kTerrainEditorTools; ++t) {
        setSprite(root, kEditorToolButtons[t], asset, kEditorImageToolUp, kEditorImageToolPressed[t],
                  kUiSpriteToggles | kUiSpriteRectHit);
        placeInRow(root, kEditorToolButtons[t], t, kTerrainEditorTools, tool);
    }
    // The current tool's options under it; the smoothing buttons act at
    // their release like push buttons.
    const int32_t optionsTop = room.listsTop + 2 * kPanelGap + tool.h;
    InGameNode_SetAnchor(nodeAt(root, kEditorToolStacks[2]), {0, 0, 0, optionsTop, kWhole, 0, 0, optionsTop + option.h});
    for (const auto& page : kEditorOptionPageNodes) {
        // A page's node list ends at the first 0 or after five entries. The count is needed before
        // placing, since the row is centred by its full width.
        uint32_t n = 0;
        while (n < 5 && page[n] != 0) ++n;
        for (uint32_t k = 0; k < n; ++k) {
            // Smoothing buttons get no toggle flag, as they trigger an action and have no option
            // state to show.
            const bool smoothing = page[k] == kEditorSmoothButtons[0] || page[k] == kEditorSmoothButtons[1];
            setSprite(root, page[k], asset, kEditorImageOptionUp, kEditorImageOptionPressed,
                      smoothing ? kUiSpriteRectHit : kUiSpriteToggles | kUiSpriteRectHit);
            placeInRow(root, page[k], k, n, option);
        }
    }
    // The material buttons, three a row, under the menu buttons.
    const int32_t gridWidth = 3 * cell.w + 2 * kPanelGap, gridHeight = 4 * cell.h + 3 * kPanelGap;
    const int32_t gridTop = room.buttonsBottom + 2 * kPanelGap;
    // Top and bottom are both offsets from the parent's lower edge. Subtracting half the width
    // from the whole keeps an odd pixel: a width of 95 runs from -47 to 48.
    InGameNode_SetAnchor(nodeAt(root, kEditorToolStacks[1]), {kHalf, -gridWidth / 2, kWhole, gridTop, kHalf,
                                                              gridWidth - gridWidth / 2, kWhole, gridTop + gridHeight});
    for (uint32_t k = 0; k < kTerrainEditorMaterialButtons; ++k) {
        const uint32_t offset = kEditorMaterialButton0 + kEditorMaterialButtonStride * k;
        setSprite(root, offset, asset, 0, 0, kUiSpriteToggles | kUiSpriteRectHit);
        // Fills the grid row by row: button 5 lands in column 2 of row 1.
        const int32_t x = static_cast<int32_t>(k % 3) * (cell.w + kPanelGap),
                      y = static_cast<int32_t>(k / 3) * (cell.h + kPanelGap);
        InGameNode_SetAnchor(nodeAt(root, offset), {0, x, 0, y, 0, x + cell.w, 0, y + cell.h});
    }
}

void TerrainEditorOptions_ShowState(uint8_t* root) {
    // Brings the option buttons in line with the stored state, including choices made while there
    // was no page. It covers the six option groups, not the tool buttons or the material grid.
    for (const OptionGroup& g : kOptionGroups) checkInGroup(root, g.nodes, g.count, TerrainEditorState.*g.field);
}
