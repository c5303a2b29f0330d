// The terrain editor mode of the in-game interface: its state (tools,
// sub-tools, material and design choices, the stroke words), the tool
// selection with its panel pages and display bits, the editor's two key
// tables, the design-id searches, the material steps, the senders of the
// light and smoothing commands; and (terrain_editor_input.cpp) the world
// clicks of every tool, the cursor, the mode switch and the level save.
//
// Nothing here changes shared game state itself: every edit leaves as an
// in-game command through the senders (queued in a network game, run for
// the local player in a local one). The panels, the hooks and the view's
// display bits belong to the local page. Main thread only.
#pragma once

#include <cstdint>

#include "ui/key_commands.h"

struct UiNode;
struct UiNodeClass;
struct WorldContext;

// --- state ---

inline constexpr uint32_t kTerrainEditorTools = 6;
inline constexpr uint32_t kTerrainEditorMaterials = 26;
inline constexpr uint32_t kTerrainEditorMaterialButtons = 12;
inline constexpr uint32_t kTerrainEditorBookmarks = 7;
// Design ids the searches walk: 0..4096.
inline constexpr uint32_t kTerrainEditorIdLimit = 4096;
// No rectangle (the anchor column word).
inline constexpr int32_t kTerrainEditorNoRectangle = 0x7FFFFFFF;

struct TerrainEditorBookmark {
    int32_t eye[3];  // x, y, z
    int32_t focalLength;
    uint32_t angles;  // pitch high 16 bits, yaw low 16 bits
};

struct TerrainEditorStateRecord {
    uint32_t tool;             // 0 heights, 1 materials, 2 cells, 3 units, 4 scenery, 5 resources
    uint32_t heightSubTool;    // 0 flatten, 1 shift, 2 smooth one cell, 3 mark cells
    uint32_t materialSubTool;  // 0 paint, 1 flood fill, 2 boundary fill, 3 mark cells
    uint32_t cellSubTool;      // 0 raise or lower one cell, 1 marker 1, 2 marker 2
    uint32_t unitMode;         // 0 place, 1 delete, 2 move and rotate
    uint32_t sceneryMode;
    uint32_t resourceIndex;    // 0 or 1
    uint32_t materialIndex;    // 0..25
    uint32_t materialWindow;   // first visible material entry (a multiple of 3)
    uint32_t unitDesign;       // kinds 0 and 1
    uint32_t sceneryDesign;    // kinds 2 and 3
    uint32_t previewFaction;   // 1..faction count
    uint32_t previewSize;      // edge of the design previews in pixels
    // Stroke words.
    int32_t pressX, pressY;          // pointer point of the press (0x7FFFFFFF x: no press)
    int32_t pressRow, pressColumn;   // whole cells, 20.12
    int32_t anchorColumn, anchorRow; // rectangle anchor (unrounded; kTerrainEditorNoRectangle: none)
    int32_t cornerColumn, cornerRow; // rectangle corner (unrounded)
    int32_t moveY, moveX;            // ground point of the last move step
    uint32_t markerValue;            // the marker bit a stroke writes, or 0
    uint32_t resourceSign;           // 0 or bit 31
};
extern TerrainEditorStateRecord TerrainEditorState;
// Camera bookmarks 1..7 (index 0..6); they live for the program's run.
extern TerrainEditorBookmark TerrainEditorBookmarks[kTerrainEditorBookmarks];
// Back to the start values (tests).
void TerrainEditor_ResetState();

// What the design previews ask (ArmyPreviewSlots): the preview edge, the
// preview faction and the two current design choices.
uint32_t TerrainEditor_PreviewSize();
uint32_t TerrainEditor_CurrentFaction();
void TerrainEditor_UnitChoices(uint32_t* unit, uint32_t* scenery);

// In-game page words and nodes of the editor.
inline constexpr uint32_t kEditorToolButtons[kTerrainEditorTools] = {19364, 19484, 19604, 39216, 39336, 39096};
inline constexpr uint32_t kEditorToolStacks[3] = {39564, 40672, 45468};
inline constexpr uint32_t kEditorToolPages[kTerrainEditorTools] = {1, 2, 3, 4, 5, 7};
inline constexpr uint32_t kEditorMaterialPicture = 39952;
inline constexpr uint32_t kEditorUnitPicture = 40228;
inline constexpr uint32_t kEditorSceneryPicture = 40412;
inline constexpr uint32_t kEditorMaterialButton0 = 42892, kEditorMaterialButtonStride = 184;
// The picture word of a material button (bytes from the button; the room
// after its sprite-button record).
inline constexpr uint32_t kEditorMaterialButtonPicture = 120;
inline constexpr uint32_t kEditorSidePanelStack = 16556;
inline constexpr uint32_t kEditorPanelStacks[2] = {17712, 17988};
inline constexpr uint32_t kEditorOptionsStack = 17196;
inline constexpr uint32_t kEditorViewMargin = 2564;
inline constexpr uint32_t kEditorPanelWidth = 16676;

// --- the editor's panels ---
//
// Page 1 of the list stack 17988 (shown only in editor mode) is the tool
// bar: the six tool buttons in a row. The option buttons of the current tool
// lie on stack 45468 under it; the material buttons (stack 40672, page 2)
// under the menu buttons at the panel's foot; the movie window's place
// (stack 39564) shows the chosen material's picture, the unit or the scenery
// preview. Page 0 of the three tool stacks shows nothing of the editor.
inline constexpr uint32_t kEditorToolBar = 19724;
inline constexpr uint32_t kEditorToolBarStack = 17988;
inline constexpr uint32_t kEditorToolBarPage = 1;
// The picture nodes of stack 39564's pages 2, 4 and 5; each shows the
// picture word 80 bytes into it (kEditorMaterialPicture, kEditorUnitPicture,
// kEditorSceneryPicture).
inline constexpr uint32_t kEditorPictureNodes[3] = {39872, 40148, 40332};
inline constexpr uint32_t kEditorPictureWord = 80;
// Images of the panel asset (gfx\panel\panelN.gfx): a tool button and an
// option button up, each tool's pressed look, an option pressed, and the
// material cell behind the checked material's picture (its size is the
// material cell's).
inline constexpr uint32_t kEditorImageToolUp = 38;
inline constexpr uint32_t kEditorImageOptionUp = 39;
inline constexpr uint32_t kEditorImageToolPressed[kTerrainEditorTools] = {40, 41, 42, 44, 45, 43};
inline constexpr uint32_t kEditorImageOptionPressed = 46;
inline constexpr uint32_t kEditorImageMaterialCell = 47;
// The option buttons of each tool's page of stack 45468, left to right (the
// cells page ends with the two smoothing buttons, which are push buttons).
inline constexpr uint32_t kEditorSmoothButtons[2] = {47928, 48048};
inline constexpr uint32_t kEditorOptionPageNodes[kTerrainEditorTools][5] = {
    {46608, 46728, 46848, 46968, 0},
    {47088, 47208, 47328, 47448, 0},
    {47568, 47688, 47808, kEditorSmoothButtons[0], kEditorSmoothButtons[1]},
    {48168, 48408, 48288, 0, 0},     {48528, 48768, 48648, 0, 0},     {48888, 49008, 0, 0, 0},
};

// The tool bar (draws its buttons; takes only the points they take), the
// pictures of stack 39564 (a gfx asset's image 0 centred on the node and
// cut to it) and the material buttons (the sprite button's presses; the
// material's picture at +120 likewise, two pixels in, on the material cell
// image while checked).
extern UiNodeClass TerrainEditorToolBarClass;
extern UiNodeClass TerrainEditorPictureClass;
extern UiNodeClass TerrainEditorMaterialButtonClass;

// Where the side panel's layout leaves room for the editor (pixels from the
// panel's top, and offsets from its bottom): the list area's top, the
// bottom of the menu buttons, and the smaller side of the movie window's
// place, where the design previews show.
struct TerrainEditorPanelRoom {
    int32_t listsTop;
    int32_t buttonsBottom;  // from the panel's bottom (negative)
    int32_t pictureSide;
};
// Gives the editor's buttons the panel asset's images and places the tool
// bar, the option rows and the material grid from the images' sizes (a
// page copy not yet opened). Images the asset lacks make empty buttons.
// The design previews are made as large as the picture's place (when it
// has a size), so that they show whole.
void TerrainEditorPanel_Layout(uint8_t* root, const void* panel, const TerrainEditorPanelRoom& room);
// Checks the option button of every group that the state's values choose
// (entering the mode: a new page starts with none checked).
void TerrainEditorOptions_ShowState(uint8_t* root);

// --- tool selection ---

// Checks the node among the six tool buttons, shows the tool's page of the
// three tool stacks and makes `tool` current.
void TerrainEditor_SelectTool(uint32_t tool, UiNode* clickedNode);
// The six selectors (actions 0x1100, 0x1101, 0x1102, 0x1105, 0x1106, 0x1104):
// the tool, the view's display bits, the light ramp and relight.
void TerrainEditor_SelectHeights(UiNode* node);
void TerrainEditor_SelectMaterials(UiNode* node);
void TerrainEditor_SelectCells(UiNode* node);
void TerrainEditor_SelectUnits(UiNode* node);
void TerrainEditor_SelectScenery(UiNode* node);
void TerrainEditor_SelectResources(UiNode* node);
using TerrainEditorToolFn = void (*)(UiNode* node);
extern const TerrainEditorToolFn TerrainEditorToolTable[kTerrainEditorTools];

// Option handlers: the node checked among its group, the value stored.
void TerrainEditorOptions_HeightSubTool(UiNode* node);
void TerrainEditorOptions_MaterialSubTool(UiNode* node);
void TerrainEditorOptions_CellSubTool(UiNode* node);
void TerrainEditorOptions_UnitMode(UiNode* node);
void TerrainEditorOptions_SceneryMode(UiNode* node);
void TerrainEditorOptions_ResourceIndex(UiNode* node);

// Materials: the chosen entry, its picture, the visible window of 12 and
// the checked button; a click selects window + the button's position.
void TerrainEditorMaterials_Select(uint32_t index, uint8_t* page);
void TerrainEditorMaterials_Click(UiNode* button);
// Whether material entry i is empty (also for i > 25).
bool TerrainEditorMaterials_IsEmpty(uint32_t index);
// The picture word of material entry i (0 for an empty entry or i > 25).
uint32_t TerrainEditorMaterials_Picture(uint32_t index);
// Steps over non-empty entries: `count` of them forwards (> 0) or
// backwards (< 0), wrapping over the 26; the index itself when all are empty.
uint32_t TerrainEditorMaterials_Step(uint32_t index, int32_t count);
// The material table (26 references; 0 empty); the terrain's soil sets by
// default.
extern void* const* (*TerrainEditorHook_MaterialTable)();

// Action page 0x11 (filled before main).
void TerrainEditorPanel_StaticInit(uint32_t* page);

// --- keys ---

inline constexpr uint32_t kTerrainEditorKeyRows = 36;
inline constexpr uint32_t kTerrainEditorViewKeyRows = 16;
// Rows, then an end row (key 0). Mutable so that a test can bend a row.
extern KeyCommandRow TerrainEditorKeyTable[kTerrainEditorKeyRows + 1];
extern KeyCommandRow TerrainEditorViewKeyTable[kTerrainEditorViewKeyRows + 1];
// The editor's match: the key equal and, for mask 0, neither Ctrl nor Alt
// held (Shift allowed); else any bit of the mask held.
const KeyCommandRow* TerrainEditorKeys_Find(const KeyCommandRow* table, uint32_t modifiers, uint32_t key);
// The page's key fallback in editor mode; 0 when a row took the key.
uint32_t TerrainEditor_DispatchKey(uint32_t modifiers, uint32_t key, UiNode* view);
void TerrainEditorInput_DispatchKeyEntry(uint32_t modifiers, uint32_t key, UiNode* root);
// The game view's key hook in editor mode; 1 when no row matches.
uint8_t TerrainEditorInput_DispatchViewKey(uint32_t modifiers, uint32_t key, UiNode* view, uint32_t extra);

// --- design ids ---

// The two questions a search asks of an id.
struct TerrainEditorIdKinds {
    bool (*used)(uint32_t id);
    bool (*variant)(uint32_t id);
};
extern const TerrainEditorIdKinds TerrainEditorUnitIds;     // kinds 0 and 1, variants kind 1
extern const TerrainEditorIdKinds TerrainEditorSceneryIds;  // kinds 2 and 3, variants kind 3
// Each search visits an id at most once and answers n when it finds nothing.
uint32_t TerrainEditorIds_Normalize(const TerrainEditorIdKinds& kinds, uint32_t n);
uint32_t TerrainEditorIds_NextBlock(const TerrainEditorIdKinds& kinds, uint32_t n);
uint32_t TerrainEditorIds_PreviousBlock(const TerrainEditorIdKinds& kinds, uint32_t n);
uint32_t TerrainEditorIds_NextVariant(const TerrainEditorIdKinds& kinds, uint32_t n);
uint32_t TerrainEditorIds_PreviousVariant(const TerrainEditorIdKinds& kinds, uint32_t n);

// --- senders ---

// Arrow light: Ctrl (0x0C) sends TurnLight, Shift (0x03) StoreLight, both
// Ctrl's first.
void TerrainEditor_SendLight(uint32_t modifiers, int32_t b, int32_t c);
// SmoothHeights with 128 passes and the variant.
void TerrainEditor_SendSmoothAll(uint32_t variant);
// HoveredDesign := the unit design, the HUD refreshed.
void TerrainEditor_ShowUnitDesign();

// --- world clicks, cursor, mode switch, save (terrain_editor_input.cpp) ---

// Whole-cell map coordinates (20.12, multiples of 4096) of the cell under a
// ground point; the unrounded pair for rectangles.
void TerrainEditor_CellAt(int32_t y, int32_t x, UiNode* view, int32_t* row, int32_t* column);
void TerrainEditor_PointAt(int32_t y, int32_t x, UiNode* view, int32_t* row, int32_t* column);

uint32_t TerrainEditorInput_CursorForPointer(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth,
                                             uint32_t object, UiNode* view);
uint32_t TerrainEditorInput_CursorForTool(int32_t groundDepth, int32_t y, int32_t x, uint32_t object, UiNode* view);
uint32_t TerrainEditorInput_PrimaryPress(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth,
                                         uint32_t object, UiNode* view);
void TerrainEditorInput_PrimaryPressTool(int32_t groundDepth, int32_t y, int32_t x, uint32_t object, UiNode* view);
uint32_t TerrainEditorInput_PrimaryDrag(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth,
                                        uint32_t object, UiNode* view);
void TerrainEditorInput_PrimaryDragTool(int32_t groundDepth, int32_t y, int32_t x, uint32_t object, UiNode* view);
uint32_t TerrainEditorInput_PrimaryRelease(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth,
                                           uint32_t object, UiNode* view);
void TerrainEditorInput_SecondaryClick(UiNode* view);
void TerrainEditorInput_CameraDragged(UiNode* view);

// Command handlers: row 46 (c bit 2 leaves, else enters) and row 74.
void TerrainEditor_ToggleMode(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void TerrainEditCommand_SaveLevel(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// The level's field-grid path (from the level file at the remembered path,
// extension "fld"); false when the file or its path cannot be read.
bool TerrainEditor_FieldGridPath(char16_t* out, uint32_t capacity);
