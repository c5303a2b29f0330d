// The terrain editor's world clicks, cursor, mode switch and level save (see
// terrain_editor.h). In order: cell coordinates; the press, drag and
// release of every tool and the secondary click; the cursor with its trial
// army; the mode switch (hooks, panels, visibility); the level save.
//
// Arithmetic on pointer and map coordinates is done in 64 bits and wraps to
// 32 bits only where a command word is formed, so any point the view hands
// in gives the same commands and every rectangle walk ends.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/package.h"
#include "ingame/build_lists.h"
#include "ingame/game_view_input.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "platform/input.h"
#include "render/terrain_draw.h"
#include "session/level_image.h"
#include "session/recorder_slots.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_waves.h"
#include "terrain/path_grid.h"
#include "terrain/path_reservation.h"
#include "terrain/path_search.h"
#include "ui/node.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/army_preview.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/terrain_editor.h"
#include "world/world_object.h"

namespace {

// Each modifier covers two bits. shiftOrCtrl accepts any of the four, while the unit drag of tools
// 3 and 4 tests bit 0x04 alone.
constexpr uint32_t kShift = 0x03, kCtrl = 0x0C;
// Byte offsets into the view node, read through viewWord; storeHooks in contrast counts the same
// node in dwords, so the two kinds of number must not be mixed.
constexpr uint32_t kViewPressX = 352, kViewPressY = 356, kViewPointerX = 360, kViewPointerY = 364;
constexpr uint32_t kViewRubberBand = 0x80, kViewGroundMarker = 0x100000, kViewEditorMode = 0x400000;
constexpr uint32_t kMarker1 = 0x20000000, kMarker2 = 0x40000000;
constexpr int32_t kNone = kTerrainEditorNoRectangle;

// State shared by all handlers here. A press fills in what the following drags read, and the
// contents survive leaving the mode, so enterMode has to check or normalise them again.
TerrainEditorStateRecord& S = TerrainEditorState;

int32_t& viewWord(UiNode* view, uint32_t offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(view) + offset);
}
// The game view node and the world record start at the same address, so this is a cast and not a
// lookup. SaveLevel relies on the same fact when it starts from the page root.
WorldContext* worldOf(UiNode* view) { return reinterpret_cast<WorldContext*>(view); }
FieldGridHeader* gridOf(UiNode* view) { return Ptr32_ToPointer<FieldGridHeader>(worldOf(view)->fieldGrid); }
bool hasGround(int32_t depth) { return depth != kNoGround; }
bool shiftOrCtrl() { return (KeyModifierState & (kShift | kCtrl)) != 0; }

// The handler is fixed at compile time and its three words travel as a command; the editing steps
// go out this way instead of calling the handlers directly.
template <CommandHandlerFn Handler>
void send(uint32_t a, uint32_t b, uint32_t c) {
    NetCommand_IssueInGame<Handler>(a, b, c);
}
// Signed values are passed on bit for bit, so a negative coordinate arrives as its two's
// complement word. Some drags use the last two slots for other values than a row and a column.
template <CommandHandlerFn Handler>
void sendAt(uint32_t a, int32_t row, int32_t column) {
    send<Handler>(a, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
}

// The army of a picked object; null for none or an object of another kind.
Army* armyOf(uint32_t object) {
    const WorldObject* picked = Ptr32_ToPointer<const WorldObject>(object);
    if (picked == nullptr || picked->kind != kObjectModelNode) return nullptr;
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(picked->owner);
    return runtime != nullptr ? SelectionLink_Army(runtime->army) : nullptr;
}

// Keeps the press twice: as the view's pointer position, from which drag distances are measured,
// and as the cell under it, which the height and water drags go on editing wherever the pointer
// moves.
void recordPress(UiNode* view, int32_t y, int32_t x) {
    S.pressX = viewWord(view, kViewPressX);
    S.pressY = viewWord(view, kViewPressY);
    TerrainEditor_CellAt(y, x, view, &S.pressRow, &S.pressColumn);
}

// c of the drag commands: low 16 bits the sideways step (0 while Shift or
// Ctrl is held), high 16 bits the step up or down.
uint32_t dragWord(int32_t fromX, int32_t fromY, UiNode* view) {
    const int64_t dx = shiftOrCtrl() ? 0 : int64_t{viewWord(view, kViewPointerX)} - fromX;
    const int64_t dy = int64_t{viewWord(view, kViewPointerY)} - fromY;
    // The mask keeps a negative sideways step out of the upper half. With dx = -3 and dy = 5 the
    // word is 0x0005FFFD; without the mask the sign bits of dx would turn the upper half into
    // 0xFFFF.
    return static_cast<uint32_t>(dy) << 16 | (static_cast<uint32_t>(dx) & 0xFFFF);
}

// Null without a grid; both callers then treat the pressed cell as one whose flag is not set.
const FieldCell* cellUnder(int32_t y, int32_t x, UiNode* view) {
    const FieldGridHeader* grid = gridOf(view);
    return grid != nullptr ? FieldGrid_NearestCellAt(y, x, grid) : nullptr;
}

void startRectangle(int32_t groundDepth, int32_t y, int32_t x, UiNode* view) {
    // Cleared before the ground test, so that a press off the ground leaves no old anchor behind
    // and the drags after it do nothing.
    S.anchorColumn = kNone;
    if (!hasGround(groundDepth)) return;
    // Shift or Ctrl keeps the cells marked so far, which lets several rectangles add up to one
    // marked area.
    if (!shiftOrCtrl()) send<SelectionCommand_ClearMarkedCells>(0, 0, 0);
    TerrainEditor_PointAt(y, x, view, &S.anchorRow, &S.anchorColumn);
    // The corner starts on the anchor because the first drag step unmarks the rectangle up to the
    // old corner; a corner left from an earlier stroke would unmark cells that do not belong to
    // this one.
    S.cornerRow = S.anchorRow;
    S.cornerColumn = S.anchorColumn;
}

// Snaps to a multiple of 4096, the step of one cell. The switch lies at three quarters and not at
// half: 3072 gives 0, 3073 gives 4096, and -1024 gives -4096. TerrainEditor_CellAt uses the same
// rule, so single cells and rectangles agree.
int64_t rounded(int64_t v) { return (v + 1023) & ~int64_t{0xFFF}; }

// One run command per row of the rectangle between the anchor and a corner,
// kept to the grid's rows and columns: a corner far off the grid (a point
// outside it stands for itself) would otherwise send a run for each of up
// to a million rows.
template <CommandHandlerFn Handler>
void sendRuns(int32_t cornerRow, int32_t cornerColumn, const FieldGridHeader* grid) {
    if (grid == nullptr || grid->width == 0 || grid->height == 0) return;
    // Coordinates of the last row and column; with a width of 64 the last column is 63 * 4096 =
    // 258048. Widening before the multiplication keeps large sizes from overflowing.
    const int64_t lastRow = (int64_t{grid->height} - 1) * 4096, lastColumn = (int64_t{grid->width} - 1) * 4096;
    const int64_t rowLow = std::max<int64_t>(rounded(std::min(S.anchorRow, cornerRow)), 0);
    const int64_t rowHigh = std::min(rounded(std::max(S.anchorRow, cornerRow)), lastRow);
    const int64_t columnLow = std::max<int64_t>(rounded(std::min(S.anchorColumn, cornerColumn)), 0);
    const int64_t columnHigh = std::min(rounded(std::max(S.anchorColumn, cornerColumn)), lastColumn);
    // A rectangle wholly to one side of the grid ends up with its limits crossed and sends
    // nothing. Crossed row limits need no test, since the loop then does not start.
    if (columnHigh < columnLow) return;
    for (int64_t row = rowLow; row <= rowHigh; row += 4096) {
        // The high column goes first and the low one last. With the anchor at row 5000, column
        // 9000 and the corner at row 13000, column 2000, the rows are 4096, 8192 and 12288, and
        // each run covers columns 0 to 8192.
        send<Handler>(static_cast<uint32_t>(columnHigh), static_cast<uint32_t>(row), static_cast<uint32_t>(columnLow));
    }
}

uint32_t& designOf(uint32_t tool) { return tool == 3 ? S.unitDesign : S.sceneryDesign; }
uint32_t modeOf(uint32_t tool) { return tool == 3 ? S.unitMode : S.sceneryMode; }

PlayerSelectionBlock* localBlock(UiNode* view) { return SelectionBlock_Of(worldOf(view)->localPlayer); }
// Null both when the local player has no selection block and when the block holds no unit in
// placement.
Army* placementUnit(UiNode* view) {
    const PlayerSelectionBlock* block = localBlock(view);
    return block != nullptr ? Ptr32_ToPointer<Army>(block->placementUnit) : nullptr;
}

}  // namespace

// --- cells ---

void TerrainEditor_PointAt(int32_t y, int32_t x, UiNode* view, int32_t* row, int32_t* column) {
    FixedVector p{};
    FieldGrid_CellPointAt(y, x, gridOf(view), &p);
    const uint32_t e = static_cast<uint32_t>((int64_t{p.y} * -2148556) >> 21);
    const uint32_t c = static_cast<uint32_t>((int64_t{p.x} * 1863324) >> 20);
    *column = static_cast<int32_t>(c - e);
    *row = static_cast<int32_t>(2u * e);
}

// Rounds the point to its cell as rounded does, but in unsigned 32-bit arithmetic, so the result
// may wrap and may lie outside the grid. Nothing is clamped here.
void TerrainEditor_CellAt(int32_t y, int32_t x, UiNode* view, int32_t* row, int32_t* column) {
    int32_t r = 0, c = 0;
    TerrainEditor_PointAt(y, x, view, &r, &c);
    *column = static_cast<int32_t>((static_cast<uint32_t>(c) + 1023u) & ~0xFFFu);
    *row = static_cast<int32_t>((static_cast<uint32_t>(r) + 1023u) & ~0xFFFu);
}

// --- press, drag, release ---

void TerrainEditorInput_PrimaryPressTool(int32_t groundDepth, int32_t y, int32_t x, uint32_t object, UiNode* view) {
    const bool ground = hasGround(groundDepth);
    int32_t row = 0, column = 0;
    TerrainEditor_CellAt(y, x, view, &row, &column);
    switch (S.tool) {
    case 0:
        if (S.heightSubTool <= 1) {
            // The marker is switched off before the ground test, so a press that misses the ground
            // hides it too; the release switches it on again in either case.
            view->kindFlags &= ~kViewGroundMarker;
            if (!ground) {
                // Without this the drags would go on from the press point of an earlier stroke.
                S.pressX = kNone;
                return;
            }
            recordPress(view, y, x);
            send<TerrainEditCommand_ClearHeightPlane>(0, 0, 0);
        } else if (S.heightSubTool == 2) {
            // Sent even without ground under the pointer, because the release sends DiffHeight
            // without looking at the ground, and the two belong together as a pair around the
            // stroke.
            send<TerrainEditCommand_CaptureHeight>(0, 0, 0);
        } else {
            startRectangle(groundDepth, y, x, view);
        }
        break;
    case 1:
        if (S.materialSubTool == 0) {
            // The opening half of a pair as for the heights: the paint commands of the drag come
            // between this capture and DiffMaterial on release.
            send<TerrainEditCommand_CaptureMaterial>(0, 0, 0);
        } else if (S.materialSubTool == 3) {
            startRectangle(groundDepth, y, x, view);
        } else if (ground && S.materialSubTool == 1) {
            // Both fills are done with the press; the drag sends nothing for sub-tools 1 and 2, so
            // one click makes one fill.
            sendAt<TerrainEditCommand_FloodFillMaterial>(S.materialIndex, row, column);
        } else if (ground) {
            sendAt<TerrainEditCommand_BoundaryFillMaterial>(S.materialIndex, row, column);
        }
        break;
    case 2:
        if (S.cellSubTool == 0) {
            if (!ground) {
                S.pressX = kNone;
            } else {
                recordPress(view, y, x);
            }
        } else if (ground) {
            const uint32_t bit = S.cellSubTool == 1 ? kMarker1 : kMarker2;
            const FieldCell* cell = cellUnder(y, x, view);
            // The first cell decides for the whole stroke: if its bit is clear the drag writes the
            // bit, if it is set the drag writes 0. Deciding cell by cell would flip a cell back
            // each time the pointer passed it again. The press itself sends nothing.
            S.markerValue = cell == nullptr || (cell->flags & bit) == 0 ? bit : 0;
        }
        break;
    case 3:
    case 4: {
        if (!ground) return;
        Army* army = armyOf(object);
        const uint32_t mode = modeOf(S.tool);
        // This test must come first: the branches for modes 1 and 2 use the army without a null
        // check of their own. In mode 0 a new unit is created whether or not an army lies under
        // the pointer.
        if (mode != 0 && army == nullptr) {
            view->kindFlags |= kViewRubberBand;
            send<SelectionCommand_ClearSelection>(0, 0, 0);
        } else if (mode == 1) {
            send<SelectionCommand_DeleteUnits>(0, 0, SelectionRef_OfArmy(army));
        } else if (mode == 2) {
            recordPress(view, y, x);
            send<PlacementCommand_SelectUnit>(0, 0, SelectionRef_OfArmy(army));
            // The ground point from which the first MoveUnit step is measured.
            S.moveY = y;
            S.moveX = x;
        } else {
            // CreateUnit carries only the point and the design, so the faction has to be sent
            // ahead of it. Tool 4 uses faction 0.
            send<PlacementCommand_SetFaction>(0, 0, S.tool == 3 ? S.previewFaction : 0);
            send<PlacementCommand_CreateUnit>(static_cast<uint32_t>(y), static_cast<uint32_t>(x), designOf(S.tool));
            S.moveY = y;
            S.moveX = x;
            // The new unit is dragged on from here like a picked one, and turning it measures from
            // this press point.
            recordPress(view, y, x);
        }
        break;
    }
    case 5:
        if (ground) {
            const FieldCell* cell = cellUnder(y, x, view);
            // Index 0 tests bit 0x800 and index 1 bit 0x1000. The sign records that the first cell
            // already had the flag, and the drag puts it into the top bit of every command of the
            // stroke: index 1 then goes out as 0x80000001.
            S.resourceSign = cell != nullptr && (cell->flags & (0x800u << (S.resourceIndex & 1))) != 0 ? 0x80000000u : 0;
        }
        break;
    default: break;
    }
}

// Continues what the press began. A rubber band takes precedence over every tool, then come the
// rectangle sub-tools, then the rest; strokes whose press was off the ground are recognised by the
// sentinel where they depend on a stored point.
void TerrainEditorInput_PrimaryDragTool(int32_t groundDepth, int32_t y, int32_t x, uint32_t object, UiNode* view) {
    (void)object;
    if ((view->kindFlags & kViewRubberBand) != 0) {
        GameViewInput_RubberBandStep(view);
        return;
    }
    const bool ground = hasGround(groundDepth);
    int32_t row = 0, column = 0;
    TerrainEditor_CellAt(y, x, view, &row, &column);
    const uint32_t tool = S.tool;
    // For tools 3 to 5 this holds the cell sub-tool, but their branches do not read it.
    const uint32_t sub = tool == 0 ? S.heightSubTool : tool == 1 ? S.materialSubTool : S.cellSubTool;
    if (tool <= 1 && sub == 3) {
        // While the pointer is off the ground the last rectangle stays marked as it is.
        if (!ground || S.anchorColumn == kNone) return;
        // Copied first, because the next call overwrites the corner and the old rectangle is still
        // needed for unmarking.
        const int32_t oldRow = S.cornerRow, oldColumn = S.cornerColumn;
        TerrainEditor_PointAt(y, x, view, &S.cornerRow, &S.cornerColumn);
        sendRuns<SelectionCommand_UnmarkCellRun>(oldRow, oldColumn, gridOf(view));
        // Marking must follow unmarking: the old and new rectangles usually overlap, and in the
        // other order the shared cells would end up unmarked.
        sendRuns<SelectionCommand_MarkCellRun>(S.cornerRow, S.cornerColumn, gridOf(view));
        return;
    }
    switch (tool) {
    case 0:
        if (sub <= 1) {
            if (S.pressX == kNone) return;
            // Measured from the fixed press point, so each command holds the whole distance so
            // far: a pointer that moves by 4 and then by 6 more sends 4 and then 10. No ground is
            // needed, as the edited cell is that of the press.
            const uint32_t c = dragWord(S.pressX, S.pressY, view);
            if (sub == 0) {
                // The slots are used differently here: a is the pressed row, b the pressed column
                // and c the drag word.
                sendAt<TerrainEditCommand_FlattenHeight>(static_cast<uint32_t>(S.pressRow), S.pressColumn,
                                                         static_cast<int32_t>(c));
            } else {
                sendAt<TerrainEditCommand_ShiftHeight>(static_cast<uint32_t>(S.pressRow), S.pressColumn,
                                                       static_cast<int32_t>(c));
            }
        } else if (ground) {
            NetCommand_IssueSmoothCell(0, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
        }
        break;
    case 1:
        // An empty material slot paints nothing; the check is made on each step, since the
        // selected index can change between strokes.
        if (sub == 0 && ground && !TerrainEditorMaterials_IsEmpty(S.materialIndex)) {
            sendAt<TerrainEditCommand_PaintMaterial>(S.materialIndex, row, column);
        }
        break;
    case 2:
        if (sub == 0) {
            if (S.pressX == kNone) return;
            const uint32_t c = dragWord(S.pressX, S.pressY, view);
            // Unlike the height drag, the press point follows the pointer, so each command holds
            // only the new part: moves of 4 and then 6 send 4 and 6. Sideways movement made with
            // Shift or Ctrl held is therefore dropped for good and not caught up later.
            S.pressX = viewWord(view, kViewPointerX);
            S.pressY = viewWord(view, kViewPointerY);
            sendAt<TerrainEditCommand_AdjustCellWater>(static_cast<uint32_t>(S.pressRow), S.pressColumn,
                                                       static_cast<int32_t>(c));
        } else if (ground && sub == 1) {
            sendAt<TerrainEditCommand_SetMarkerFlag1>(S.markerValue, row, column);
        } else if (ground) {
            sendAt<TerrainEditCommand_SetMarkerFlag2>(S.markerValue, row, column);
        }
        break;
    case 3:
    case 4:
        // Mode 1 has finished its work on the press, so there is no unit to move or turn.
        if (!ground || modeOf(tool) == 1) return;
        if ((KeyModifierState & 0x04) != 0) {
            // The step since the last command, not since the press, which is why moveY and moveX
            // are advanced right after it.
            send<PlacementCommand_MoveUnit>(0, static_cast<uint32_t>(int64_t{y} - S.moveY),
                                            static_cast<uint32_t>(int64_t{x} - S.moveX));
            S.moveY = y;
            S.moveX = x;
            // Keeps the turning reference up to date while moving; otherwise letting go of the key
            // would turn the unit by the whole distance it had just been moved.
            S.pressX = viewWord(view, kViewPointerX);
            S.pressY = viewWord(view, kViewPointerY);
        } else {
            // 64 units of turn for each step of the pointer: 5 to the right gives 320, 2 to the
            // left gives -128, sent as 0xFFFFFF80.
            const int64_t turn = (int64_t{viewWord(view, kViewPointerX)} - S.pressX) * 64;
            // The pointer is put back on the press point after its distance has been read, so the
            // next step starts from zero again and a turn is not stopped by the edge of the
            // screen. This is why pressX stays unchanged here.
            if (InputHook_WarpMouse != nullptr) InputHook_WarpMouse(S.pressY, S.pressX);
            send<PlacementCommand_RotateUnit>(0, 0, static_cast<uint32_t>(turn));
        }
        break;
    case 5:
        if (ground) sendAt<TerrainEditCommand_SetResourceFlag>((S.resourceIndex | S.resourceSign), row, column);
        break;
    default: break;
    }
}

// Has the signature of the view's hook word; the fourth argument is not used by the tools, and the
// result is 0 in all cases.
uint32_t TerrainEditorInput_PrimaryPress(int32_t groundDepth, int32_t y, int32_t x, int32_t, uint32_t object,
                                         UiNode* view) {
    TerrainEditorInput_PrimaryPressTool(groundDepth, y, x, object, view);
    return 0;
}

uint32_t TerrainEditorInput_PrimaryDrag(int32_t groundDepth, int32_t y, int32_t x, int32_t, uint32_t object,
                                        UiNode* view) {
    TerrainEditorInput_PrimaryDragTool(groundDepth, y, x, object, view);
    return 0;
}

uint32_t TerrainEditorInput_PrimaryRelease(int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode* view) {
    // Done for every tool, so that no later drag is taken for a rubber band step.
    view->kindFlags &= ~kViewRubberBand;
    switch (S.tool) {
    case 0:
        if (S.heightSubTool <= 1) view->kindFlags |= kViewGroundMarker;
        // Closes the pair opened by CaptureHeight on the press; the smoothing commands of the drag
        // lie between the two.
        if (S.heightSubTool == 2) send<TerrainEditCommand_DiffHeight>(0, 0, 0);
        break;
    case 1:
        if (S.materialSubTool == 0) send<TerrainEditCommand_DiffMaterial>(0, 0, 0);
        break;
    case 3:
    case 4:
        // Also sent when the press only opened a rubber band, since the release does not
        // distinguish the two.
        if (modeOf(S.tool) != 1) send<PlacementCommand_ReleaseUnit>(0, 0, 0);
        break;
    default: break;
    }
    return 0;
}

void TerrainEditorInput_SecondaryClick(UiNode*) {
    if (S.tool <= 1) send<SelectionCommand_ClearMarkedCells>(0, 0, 0);
    if (S.tool == 3) send<SelectionCommand_ClearSelection>(0, 0, 0);
}

// Empty on purpose of its place in the hook table: it stands in for the game's own camera-drag
// handler while the editor is on.
void TerrainEditorInput_CameraDragged(UiNode*) {}

// --- cursor ---

namespace {

// What a trial army can change, copied into buffers kept from query to
// query (the cursor asks on every pointer move, and fresh multi-megabyte
// copies would fault their pages in each time): the blocks the world
// snapshot keeps in its cheap form (the world record, the list's head
// object, the stretches of the object, army and runtime pools from their
// first free record over the next 256 free ones, the shot and effect pools,
// the faction table and its hit counters, the reservations, both
// generators) and the path grid, the dynamic lights, the placement failure
// count and the hovered design.
struct TrialRegion {
    void* at;
    size_t bytes;
};
struct TrialSnapshot {
    std::vector<TrialRegion> regions;
    // Only grows, so it can be longer than the regions of the current trial; its size must not be
    // taken for theirs.
    std::vector<uint8_t> buffer;
    uint32_t failures = 0;
    uint64_t hovered = 0;

    // Blocks that do not exist at the moment are left out here, which spares save a test for each.
    void add(void* at, size_t bytes) {
        if (at != nullptr && bytes != 0) regions.push_back({at, bytes});
    }
    // Saves one unbroken stretch from the first free record to the 256th, or to the last one if
    // there are fewer, including used records in between. If records 3 and 5 of 6 are free, it
    // saves 3, 4 and 5. A full or null pool adds nothing. Changes outside the stretch are not put
    // back by it.
    template <class Record, class IsFree>
    void addFreeStretch(Record* pool, uint32_t count, IsFree isFree) {
        uint32_t first = count, last = count, seen = 0;
        for (uint32_t i = 0; pool != nullptr && i < count && seen < 256; ++i) {
            if (!isFree(pool[i])) continue;
            if (seen++ == 0) first = i;
            last = i;
        }
        if (first < count) add(&pool[first], size_t{last - first + 1} * sizeof(Record));
    }
    void save(WorldContext* world) {
        regions.clear();
        add(world, sizeof(WorldContext));
        add(Ptr32_ToPointer<void>(world->soundTable), size_t{world->soundCount} * 8);
        add(Ptr32_ToPointer<void>(world->objects), sizeof(WorldObject));
        addFreeStretch(Ptr32_ToPointer<WorldObject>(world->objectPool), world->objectCount,
                       [](const WorldObject& o) { return (o.flags & kObjectInUse) == 0; });
        addFreeStretch(ArmyPool, ArmyPool != nullptr ? kArmyPoolCount : 0, [](const Army& a) { return a.node == 0; });
        addFreeStretch(ModelRuntimePoolBase, ModelRuntimePoolBase != nullptr ? kModelRuntimePoolCount : 0,
                       [](const ModelRuntime& r) { return r.root == 0; });
        add(ShotPool, kShotPoolBytes);
        add(EffectPool, kEffectPoolBytes);
        add(&Factions, sizeof Factions);
        add(FactionHitCounters, sizeof FactionHitCounters);
        add(PathReservationTable, sizeof PathReservationTable);
        add(&RandomPrimaryState, sizeof RandomPrimaryState);
        add(&RandomSecondaryState, sizeof RandomSecondaryState);
        if (PathGrid_Exists()) {
            // The costs as a whole: a paused search is run out first, and
            // one the trial pauses is forgotten when they are put back.
            PathSearch_FinishWavefront();
            add(ActivePathGrid.cells, size_t(ActivePathGrid.width) * size_t(ActivePathGrid.height) * sizeof(PathCell));
        }
        add(DynamicLightTable, sizeof DynamicLightTable);
        size_t total = 0;
        for (const TrialRegion& r : regions) total += r.bytes;
        if (buffer.size() < total) buffer.resize(total);
        size_t at = 0;
        for (const TrialRegion& r : regions) {
            std::memcpy(buffer.data() + at, r.at, r.bytes);
            at += r.bytes;
        }
        failures = PlacementFailureCount;
        hovered = HoveredDesign;
    }
    // Back in reverse order, the world record last.
    void restore() {
        // The buffer holds the regions back to back without stored offsets, so the end is found by
        // adding up the sizes and each region's start by counting down from there.
        size_t at = 0;
        for (const TrialRegion& r : regions) at += r.bytes;
        for (auto r = regions.rbegin(); r != regions.rend(); ++r) {
            at -= r->bytes;
            std::memcpy(r->at, buffer.data() + at, r->bytes);
        }
        PathSearch_ForgetPausedWavefront();
        PlacementFailureCount = failures;
        HoveredDesign = hovered;
    }
};
// There is one snapshot, so trials cannot be nested: a second save before the restore would
// overwrite the state to go back to.
TrialSnapshot trial;

// The placement check of a trial army of the design at the ground point:
// 0 fits, 1 does not, 0 when no army can be made. The trial army lives in
// the live pools on this machine only, so everything its creation and
// removal can touch is put back byte for byte.
uint32_t trialPlacement(uint32_t design, uint32_t faction, int32_t y, int32_t x, UiNode* view) {
    WorldContext* world = worldOf(view);
    if (world->objectPool == 0 || ArmyPool == nullptr || ModelRuntimePoolBase == nullptr) return 0;
    trial.save(world);
    uint32_t result = 0;
    uint32_t error = 0;
    // A creation that fails leaves result at 0, and the restore below still runs, because the
    // attempt may already have changed something.
    if (Army* army = Army_Create(1, 0, y, x, faction, design, world, &error); army != nullptr) {
        result = ModelClass_CheckPlacement(army, world) ? 1 : 0;
        if (ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime); runtime != nullptr) {
            runtime->state |= kRuntimeNoRemains;
        }
        Army_Destroy(world, army);
    }
    trial.restore();
    return result;
}

}  // namespace

// Picks the cursor number without sending commands, as it is asked on pointer moves. For tools 3
// and 4 the numbers come in pairs, the lower for a possible action and the higher for an
// impossible one: 21 and 22 for picking or moving, 23 and 24 for creating, 25 and 26 for deleting.
uint32_t TerrainEditorInput_CursorForTool(int32_t groundDepth, int32_t y, int32_t x, uint32_t object, UiNode* view) {
    static constexpr uint32_t kHeights[4] = {28, 30, 32, 0};
    static constexpr uint32_t kMaterials[4] = {34, 36, 35, 0};
    static constexpr uint32_t kCells[3] = {29, 31, 34};
    switch (S.tool) {
    // The mask keeps the index inside the four entries whatever the state holds; the three-entry
    // table for cells needs a comparison instead.
    case 0: return kHeights[S.heightSubTool & 3];
    case 1: return kMaterials[S.materialSubTool & 3];
    case 2: return S.cellSubTool < 3 ? kCells[S.cellSubTool] : 0;
    case 3:
    case 4: {
        const uint32_t mode = modeOf(S.tool);
        const bool onObject = armyOf(object) != nullptr;
        Army* unit = placementUnit(view);
        if (mode == 1) return onObject ? 25 : 26;
        if (mode == 2) {
            if (unit == nullptr) return onObject ? 21 : 22;
            return 21 + (ModelClass_CheckPlacement(unit, worldOf(view)) ? 1 : 0);
        }
        // Tested before the trial, which needs a real ground point; off the ground counts as not
        // fitting.
        if (!hasGround(groundDepth)) return 24;
        // A unit already in placement is checked as it stands, which saves the snapshot and the
        // trial army.
        if (unit != nullptr) return 23 + (ModelClass_CheckPlacement(unit, worldOf(view)) ? 1 : 0);
        return 23 + trialPlacement(designOf(S.tool), S.tool == 3 ? S.previewFaction : 0, y, x, view);
    }
    case 5: return 33;
    default: return 0;
    }
}

uint32_t TerrainEditorInput_CursorForPointer(int32_t groundDepth, int32_t y, int32_t x, int32_t, uint32_t object,
                                             UiNode* view) {
    return TerrainEditorInput_CursorForTool(groundDepth, y, x, object, view);
}

// --- mode switch ---

namespace {

// Hook words are 32 bits wide, so a function's address is converted like a data pointer, and null
// becomes 0.
template <class Fn>
uint32_t codeAddress(Fn fn) {
    return fn == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const void*>(fn));
}

// The view's hook words (dword indices from the game view node) and the
// page's key fallback.
void storeHooks(uint8_t* root, bool editor) {
    uint32_t* view = reinterpret_cast<uint32_t*>(root + kInGameGameView);
    if (editor) {
        view[64] = codeAddress(&TerrainEditorInput_DispatchViewKey);
        // Two words take the same cursor function, in both modes.
        view[65] = view[66] = codeAddress(&TerrainEditorInput_CursorForPointer);
        view[67] = codeAddress(&TerrainEditorInput_PrimaryPress);
        view[68] = codeAddress(&TerrainEditorInput_PrimaryDrag);
        view[69] = codeAddress(&TerrainEditorInput_PrimaryRelease);
        view[70] = codeAddress(&TerrainEditorInput_SecondaryClick);
        view[44] = codeAddress(&TerrainEditorInput_CameraDragged);
        // The editor draws no preview markers, so this word is empty until the game's function is
        // put back.
        view[87] = 0;
        InGamePageHandlers.keyFallback = codeAddress(&TerrainEditorInput_DispatchKeyEntry);
    } else {
        view[64] = codeAddress(&InGameUi_DispatchKey);
        view[65] = view[66] = codeAddress(&GameViewInput_CursorForPointer);
        view[67] = codeAddress(&GameViewInput_PrimaryPress);
        view[68] = codeAddress(&GameViewInput_PrimaryDrag);
        view[69] = codeAddress(&GameViewInput_PrimaryRelease);
        view[70] = codeAddress(&GameViewInput_SecondaryClick);
        view[44] = codeAddress(&GameViewInput_CameraDragged);
        view[87] = codeAddress(&GameViewInput_DrawPreviewMarkers);
        InGamePageHandlers.keyFallback = codeAddress(&InGame_DispatchKey);
    }
}

UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
uint32_t& wordAt(uint8_t* root, uint32_t offset) { return *reinterpret_cast<uint32_t*>(root + offset); }

void showPages(uint8_t* root, uint32_t toolPage, uint32_t panelPage, uint32_t optionsPage) {
    for (uint32_t stack : kEditorToolStacks) UiPageStack_ShowPage(toolPage, nodeAt(root, stack));
    // The panels change only while the side panel shows page 0; if another page is open there, the
    // panels and the build lists stay as they are.
    if (UiPageStack_CurrentPage(nodeAt(root, kEditorSidePanelStack)) == 0) {
        for (uint32_t stack : kEditorPanelStacks) UiPageStack_ShowPage(panelPage, nodeAt(root, stack));
        // The editor's tool bar and option rows take the top of the list
        // area (and give it back): the build lists are laid out into the rest.
        if (InGamePanels_RootOf(root) == root && nodeAt(root, 0)->width != -1) BuildLists_LayOut(root);
    }
    UiPageStack_ShowPage(optionsPage, nodeAt(root, kEditorOptionsStack));
}

void refreshArmyLights(WorldContext* world) {
    // The lambda captures nothing so that it can be passed as a plain function pointer; the world
    // reaches it through the argument, hence the second mention of world.
    WorldObjectList_ForEach(
        world, [](void* argument, WorldObject* object) { ArmyObject_RefreshLight(static_cast<WorldContext*>(argument), object); },
        world);
}

void normalLight(WorldContext* world) {
    const uint32_t* c = world->lightColours;
    FieldShading_BuildLightRamp(c[3], c[1], c[0]);
    FieldShading_RelightAll(world->lightDirection[1], world->lightDirection[0],
                            Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
}

// Undoes enterMode. The flags are cleared even without a page, so the mode also ends when there is
// no view to restore; all the rest needs the root.
void leaveMode(uint8_t* root) {
    GameFlagWord &= ~uint32_t{kGameFlagTerrainEditor | kGameFlagNoInput};
    if (root == nullptr) return;
    UiNode* view = nodeAt(root, kInGameGameView);
    WorldContext* world = worldOf(view);
    FieldGridHeader* grid = gridOf(view);
    showPages(root, 0, 0, 0);
    storeHooks(root, false);
    view->kindFlags |= 0x400;
    // The images are fetched again by enterMode each time, so they need not outlive the mode.
    ArmyAsset_FreePreviewImages();
    // Reverses the RevealAll of enterMode unless bit 0x8 of the game flags is set, in which case
    // the field stays revealed. The lights and the display are refreshed only afterwards, from the
    // new visibility.
    if ((GameFlagWord & 0x8) == 0) FieldVisibility_HideAll(world->viewFaction, grid);
    refreshArmyLights(world);
    FieldVisibility_ResetDisplay(world->viewFaction, grid);
    view->kindFlags = (view->kindFlags & ~(0x100000u | 0x200000u | 0x1000000u | 0x800000u | 0x2000000u)) | 0x400u;
    normalLight(world);
    TerrainSurfaceDryMask = 0xFFFFFF;
    TerrainGroundPacketFlags &= ~0x1000u;
    view->kindFlags &= ~kViewEditorMode;
    FieldWaves_Step();
    HoveredDesign = 0;
    Hud_Refresh();
}

void enterMode(uint8_t* root) {
    // Without a page only the flags are set: the mode counts as entered, but no hooks, panels or
    // visibility are changed.
    if (root == nullptr) {
        GameFlagWord |= kGameFlagTerrainEditor | kGameFlagNoInput;
        return;
    }
    UiNode* view = nodeAt(root, kInGameGameView);
    WorldContext* world = worldOf(view);
    FieldGridHeader* grid = gridOf(view);
    view->kindFlags |= kViewEditorMode;
    GameFlagWord |= kGameFlagTerrainEditor | kGameFlagNoInput;
    // The value indexes three tables below, so a stored tool out of range falls back to 0.
    const uint32_t tool = S.tool < kTerrainEditorTools ? S.tool : 0;
    showPages(root, kEditorToolPages[tool], 1, 1);
    storeHooks(root, true);
    TerrainEditorToolTable[tool](nodeAt(root, kEditorToolButtons[tool]));
    // The option buttons show the state's sub-tools and modes (the state
    // outlives the page, which starts with none checked).
    TerrainEditorOptions_ShowState(root);
    // The movie timer goes first, so that its callback cannot touch the
    // movie while the window is reset; it comes back afterwards.
    const EngineTimerFn timer = SessionHooks.InGameMoviePage_Tick;
    if (timer != nullptr && TimerHook_Remove != nullptr) TimerHook_Remove(timer);
    AlertList_Clear();
    MovieWindow_Reset();
    if (timer != nullptr && TimerHook_Add != nullptr) TimerHook_Add(10, timer);
    wordAt(root, kEditorMaterialPicture) = TerrainEditorMaterials_Picture(S.materialIndex);
    TerrainEditorMaterials_Select(S.materialIndex, root);
    // The stored design is brought to one from the list before its picture is asked for, and the
    // result is written back so that placing uses the design shown.
    S.unitDesign = TerrainEditorIds_Normalize(TerrainEditorUnitIds, S.unitDesign);
    wordAt(root, kEditorUnitPicture) = ArmyAsset_GetPreviewImage(S.unitDesign);
    S.sceneryDesign = TerrainEditorIds_Normalize(TerrainEditorSceneryIds, S.sceneryDesign);
    wordAt(root, kEditorSceneryPicture) = ArmyAsset_GetPreviewImage(S.sceneryDesign);
    FieldVisibility_RevealAll(world->viewFaction, grid);
    refreshArmyLights(world);
    FieldVisibility_ResetDisplay(world->viewFaction, grid);
    // Clears only the first 12 bytes of each wave and leaves the rest of the record alone.
    for (FieldWave& wave : FieldWaves) std::memset(&wave, 0, 12);
    if (grid != nullptr) {
        FieldCell* cells = FieldGrid_Cells(grid);
        // Counted in 64 bits, so that the product of width and height cannot wrap and cut the loop
        // short. Every cell loses its claim.
        for (uint64_t i = 0, n = uint64_t{grid->width} * grid->height; i < n; ++i) {
            cells[i].claimingRuntime = 0;
            cells[i].claim = 0;
        }
    }
}

}  // namespace

// Bit 4 of c asks to leave, anything without it to enter: c = 4 leaves and c = 0 enters. A request
// for the state already in force does nothing, so a repeated command does not run the set-up or
// the clean-up twice.
void TerrainEditor_ToggleMode(uint32_t, uint32_t, uint32_t, uint32_t c) {
    const bool inMode = (GameFlagWord & kGameFlagTerrainEditor) != 0;
    if ((c & 4) != 0) {
        if (inMode) leaveMode(InGamePageRoot);
    } else if (!inMode) {
        enterMode(InGamePageRoot);
    }
}

// --- save ---

bool TerrainEditor_FieldGridPath(char16_t* out, uint32_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    uint32_t size = 0, error = 0;
    void* image = Package_LoadEntry(LevelRememberedPath, &size, &error);
    if (image == nullptr) return false;
    const LevelImage* level = static_cast<const LevelImage*>(image);
    bool ok = false;
    // The offset is compared with the size before the subtraction, which would wrap otherwise, and
    // at least one 16-bit unit must remain.
    if (size >= sizeof(LevelImage) && level->fieldPath < size && size - level->fieldPath >= 2) {
        const char16_t* own = reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(image) + level->fieldPath);
        // Stops at the end of the image even if the path has no terminator, and leaves room for
        // one in out. With a size of 1000, an offset of 900 and a capacity of 256, at most 50
        // units are read.
        const uint32_t limit = std::min<uint32_t>(capacity - 1, (size - level->fieldPath) / 2);
        uint32_t i = 0;
        for (; i < limit && own[i] != 0; ++i) out[i] = own[i];
        out[i] = 0;
        ok = i > 0;
    }
    // The path points into the image, so this may only follow the copy.
    Package_FreeEntry(image);
    // The three letters are packed with the first in the low byte, giving 0x00646C66.
    if (ok) Path_ReplaceExtension('f' | 'l' << 8 | 'd' << 16, out, capacity);
    return ok;
}

namespace {

void reportSaveError(uint32_t error) {
    if (ErrorHook_Report != nullptr) ErrorHook_Report(error, 0);
}

// A save path must stay inside the game folder: relative, no drive, no "..".
bool refusePath(const char16_t* path, const char* what) {
    if (path[0] != 0 && !Package_PathLeavesGameFolder(path)) return false;
    Log_Write("TerrainEditCommand_SaveLevel: the %s path \"%ls\" is empty or leaves the game folder; nothing written",
              what, path);
    reportSaveError(kErrorFileOpen);
    return true;
}

// The folder of a path inside the game folder, with missing parents (an
// existing folder is no error).
void makeFolderOf(const char16_t* path) {
    char16_t target[kFilePathUnits];
    Path_Combine(target, kFilePathUnits, path, DataRoot);
    int32_t cut = -1;
    // Looks for the last separator of either kind. Cutting there turns maps/north/a.lvl into
    // maps/north; a path without a separator, or with its only one at the start, names no folder
    // to make.
    for (int32_t i = 0; target[i] != 0; ++i) {
        if (target[i] == u'\\' || target[i] == u'/') cut = i;
    }
    if (cut <= 0 || FileHook_MakeDirectory == nullptr) return;
    target[cut] = 0;
    FileHook_MakeDirectory(1, target);
}

}  // namespace

// Every check comes before the first folder or file is made, so a refused save leaves the disk
// unchanged. After that the field grid is written first and the placements second.
void TerrainEditCommand_SaveLevel(uint32_t player, uint32_t, uint32_t, uint32_t) {
    // Only the machine that asked writes, and a replay never does.
    if (player != (NetLocalPlayerId & 0xFF) || RecorderMode == kRecorderReplaying) return;
    WorldContext* world = InGamePageRoot != nullptr ? reinterpret_cast<WorldContext*>(InGamePageRoot + kInGameGameView)
                                                    : nullptr;
    const FieldGridHeader* grid = world != nullptr ? Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid) : nullptr;
    if (grid == nullptr) {
        Log_Write("TerrainEditCommand_SaveLevel: no running level; nothing written");
        reportSaveError(kErrorRejected);
        return;
    }
    if (refusePath(LevelRememberedPath, "level")) return;
    char16_t fieldPath[256];
    if (!TerrainEditor_FieldGridPath(fieldPath, 256)) {
        Log_Write("TerrainEditCommand_SaveLevel: the field-grid path of \"%ls\" cannot be read; nothing written",
                  LevelRememberedPath);
        reportSaveError(kErrorFileOpen);
        return;
    }
    if (refusePath(fieldPath, "field-grid")) return;
    FileHandle package = 0;
    // Finding the level in a package is only logged; the save goes on.
    if (Package_FindEntry(LevelRememberedPath, &package) != nullptr) {
        Log_Write("TerrainEditCommand_SaveLevel: \"%ls\" comes from a package; it is written as loose files, which the "
                  "package still shadows at the next load",
                  LevelRememberedPath);
    }
    // A level from a package has no folder of loose files yet.
    for (const char16_t* path : {static_cast<const char16_t*>(LevelRememberedPath), static_cast<const char16_t*>(fieldPath)}) {
        makeFolderOf(path);
    }
    uint32_t error = 0;
    char16_t target[kFilePathUnits];
    Path_Combine(target, kFilePathUnits, fieldPath, DataRoot);
    // A failure here is reported but does not stop the placements from being written; the error is
    // set back to 0 so that the second report cannot repeat the first one's code.
    if (!FieldGrid_MakeCleanCopy(grid, &error, target)) reportSaveError(error);
    error = 0;
    if (!Level_SavePlacements(world, &error)) reportSaveError(error);
}
