// The game view's pointer hooks: cursor kinds, clicks into selection, order,
// placement and airport commands, the rubber band and the two drag angles;
// the placement mode and the displayed marked count. See game_view_input.h.
#include "ingame/game_view_input.h"

#include <algorithm>
#include <cstring>

#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_commands.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "platform/input.h"
#include "render/camera.h"
#include "render/packets.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "ui/node.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

// Turns pointer events on the game view into in-game commands and cursor numbers. A press notes
// which gesture begins, drags turn an angle or grow the rubber band, and a release issues the
// order that the mode and the modifiers choose. Placement is tested before airport mode, and
// airport mode before normal selection, so one event serves one mode. The steps share
// GameViewInput, the game flag word and the view's kind flags, so a release depends on what the
// press and the last cursor query left there.
GameViewInputState GameViewInput;

// Clears every field, then marks both depths as having no ground, because a depth of 0 would pass
// hasGround and count as a real hit.
void GameViewInput_Reset() {
    GameViewInput = GameViewInputState{};
    GameViewInput.placementDepth = GameViewInput.airportDepth = kNoGround;
}

namespace {

// View words the hooks use (bytes from the node).
constexpr uint32_t kViewHighlighted = 252;
constexpr uint32_t kViewPressX = 352, kViewPressY = 356, kViewDragX = 360, kViewDragY = 364;

int32_t& viewWord(UiNode* view, uint32_t offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(view) + offset);
}
// The same address serves as UI node and as world context, so the view passed to these hooks must
// be the game view itself.
WorldContext* worldOf(UiNode* view) { return reinterpret_cast<WorldContext*>(view); }
uint32_t localFaction(UiNode* view) { return worldOf(view)->viewFaction & 7; }
bool disabled(UiNode* view) { return (view->state & kUiDisabled) != 0; }
bool inputBlocked() { return (GameFlagWord & kGameFlagInputBlocked) != 0; }
bool placementPending() { return (GameFlagWord & kGameFlagPlacementPending) != 0; }
bool hasGround(int32_t depth) { return depth != kNoGround; }
uint32_t modifiers() { return KeyModifierState & (kModShift | kModCtrl | kModAlt); }
bool ctrlAlone(uint32_t m) { return (m & kModCtrl) != 0 && (m & (kModShift | kModAlt)) == 0; }
bool armedSelection() { return !Selection_NoAttacker(); }
bool hostile(const Army* army, uint32_t faction) { return Diplomacy_IsHostile(army->faction, faction); }
// Normal mode, else airport mode: only own pads with an aircraft at home.
bool airportMode(uint32_t faction) { return !Selection_CheckOwnPads(faction); }

PlayerSelectionBlock* localBlock(UiNode* view) { return SelectionBlock_Of(worldOf(view)->localPlayer); }

// The id of the army asset the local player holds for placement (0 none).
uint32_t pendingAssetId(UiNode* view) {
    const PlayerSelectionBlock* block = localBlock(view);
    const void* asset = block != nullptr ? Ptr32_ToPointer<const void>(block->pendingPlacement) : nullptr;
    return asset != nullptr ? AssetBytes_Get32(asset, 8) : 0;
}

template <CommandHandlerFn Handler>
void send(uint32_t a, uint32_t b, uint32_t c) {
    NetCommand_IssueInGame<Handler>(a, b, c);
}

// A drag of the placement or airport angle: with the secondary button held
// only the reference point moves; else the angle turns by 64 units a pixel
// and the pointer goes back to the reference point.
void dragAngle(uint32_t* angle, UiNode* view) {
    const int32_t x = viewWord(view, kViewDragX), y = viewWord(view, kViewDragY);
    if ((MouseState.buttons & kMouseRight) != 0) {
        GameViewInput.dragX = x;
        GameViewInput.dragY = y;
        return;
    }
    // Widened to 64 bits so that the difference of two extreme coordinates can't overflow. The
    // mask below wraps the angle both ways: from 0, one pixel to the left gives -64 & 0xFFFF =
    // 65472, and 1024 pixels make a full turn.
    const int64_t turn = (int64_t{x} - GameViewInput.dragX) * 64;
    *angle = static_cast<uint32_t>(static_cast<int64_t>(*angle) + turn) & 0xFFFF;
    // With the pointer back at the reference point, the next drag event measures just the new
    // movement. The hook takes y before x.
    if (InputHook_WarpMouse != nullptr) InputHook_WarpMouse(GameViewInput.dragY, GameViewInput.dragX);
}

// Sends a list three armies a command (a, b, c = entries 3k+2, 3k+1, 3k).
template <CommandHandlerFn Handler>
void sendList(const uint32_t* list, uint32_t count) {
    // Places without an entry are sent as 0. Four references give one command with c = list[0], b
    // = list[1], a = list[2] and a second with c = list[3] and a and b 0.
    for (uint32_t k = 0; k < count; k += 3) {
        const uint32_t c = list[k];
        const uint32_t b = k + 1 < count ? list[k + 1] : 0;
        const uint32_t a = k + 2 < count ? list[k + 2] : 0;
        send<Handler>(a, b, c);
    }
}

// Keeps a reference on a list (once: an army's nodes share it).
void keep(uint32_t* list, uint32_t* count, uint32_t reference) {
    for (uint32_t i = 0; i < *count; ++i) {
        if (list[i] == reference) return;
    }
    // Once all 12 places are taken, a further reference replaces the last one instead of writing
    // past the array. The next step builds its lists afresh, so a displaced army can be taken up
    // then.
    if (*count < kRectangleListSize) {
        list[(*count)++] = reference;
    } else {
        list[kRectangleListSize - 1] = reference;
    }
}

}  // namespace

// Walks the whole object list, compares what the rectangle holds with what is selected now and
// sends just the differences. It runs again on later drag events, so an army the rectangle no
// longer covers is dropped again.
void GameViewInput_RubberBandStep(UiNode* view) {
    GameViewInput.addCount = GameViewInput.removeCount = 0;
    const uint32_t faction = localFaction(view);
    const uint32_t addBase = kNetInGameTableBase + NetCommand_SenderCode<SelectionCommand_AddUnits>();
    const uint32_t removeBase = kNetInGameTableBase + NetCommand_SenderCode<SelectionCommand_RemoveUnits>();
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(worldOf(view)->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kObjectModelNode || (object->flags & 0x22) != 0x22) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
        Army* army = runtime != nullptr ? SelectionLink_Army(runtime->army) : nullptr;
        if (army == nullptr || army->faction != faction) continue;
        const uint32_t reference = SelectionRef_OfArmy(army);
        const bool inside = GameViewInput_InRectangle(object, view);
        const bool selected = !Selection_Lacks(army);
        // In a network game the selection changes only when the queued command runs. Without the
        // pending test, each drag event until then would queue the same army again.
        if (inside && !selected && !NetCommandQueue_IsInGamePending(reference, addBase)) {
            keep(GameViewInput.addList, &GameViewInput.addCount, reference);
        } else if (!inside && selected && !NetCommandQueue_IsInGamePending(reference, removeBase)) {
            keep(GameViewInput.removeList, &GameViewInput.removeCount, reference);
        }
    }
    sendList<SelectionCommand_RemoveUnits>(GameViewInput.removeList, GameViewInput.removeCount);
    sendList<SelectionCommand_AddUnits>(GameViewInput.addList, GameViewInput.addCount);
}

namespace {

// The airport orders of masks 1..7.
constexpr CommandHandlerFn kAirportMaskCommands[8] = {
    nullptr,
    AirportCommand_SetTargetsMask1,
    AirportCommand_SetTargetsMask2,
    AirportCommand_SetTargetsMask3,
    AirportCommand_SetTargetsMask4,
    AirportCommand_SetTargetsMask5,
    AirportCommand_SetTargetsMask6,
    AirportCommand_SetTargetsMask7,
};
// The airport target's preview asset by mask.
constexpr uint32_t kAirportPreviewAssets[8] = {0, 240, 242, 240, 244, 240, 242, 240};

// Keeps the aircraft kinds that the modifiers ask for and the selected pads hold. With kinds 5 and
// no modifier, 7 & 5 = 5 takes both; with Alt, 2 & 5 = 0, and the release then sends no order.
uint32_t airportMask() { return GameViewInput_ModifierClass(modifiers()) & Selection_PadAircraftKinds(); }

// The order of the tests matters: once the first one has passed, the later branches can rely on a
// selection that exists and holds no army of another faction.
void clickOnArmy(Army* army, uint32_t faction, UiNode* view) {
    const uint32_t m = modifiers();
    const uint32_t reference = SelectionRef_OfArmy(army);
    if (!Selection_HasAny() || Selection_HasOtherFaction(faction)) {
        send<SelectionCommand_SelectUnit>(0, 0, reference);
        return;
    }
    const bool armed = armedSelection();
    // Ctrl lets an armed selection target friendly armies too, but not an army that is itself
    // selected.
    if (ctrlAlone(m)) {
        if (!armed) {
            GameViewInput_UnarmedClick(faction, army);
        } else if (hostile(army, faction) || Selection_Lacks(army)) {
            GameViewInput_TargetUnit(army);
        }
        return;
    }
    // Shift and Alt act alike and toggle whether an own army is selected; an army of another
    // faction is selected by itself instead. Ctrl together with Shift or Alt also ends up here.
    if ((m & (kModShift | kModAlt)) != 0) {
        if (army->faction != faction) {
            send<SelectionCommand_SelectUnit>(0, 0, reference);
        } else if (!Selection_Lacks(army)) {
            send<SelectionCommand_RemoveUnits>(0, 0, reference);
        } else {
            send<SelectionCommand_AddUnits>(0, 0, reference);
        }
        return;
    }
    if (!armed) {
        GameViewInput_UnarmedClick(faction, army);
    } else if (army->faction == faction) {
        // The kind flags of the press decide between the unit and its type.
        GameViewInput_SelectUnitOrType(view->kindFlags, army);
    } else if (hostile(army, faction)) {
        GameViewInput_TargetUnit(army);
    }
}

void clickOnGround(int32_t groundDepth, int32_t y, int32_t x, uint32_t faction, UiNode* view) {
    if (!Selection_HasAny() || Selection_HasOtherFaction(faction)) return;
    const uint32_t m = modifiers();
    if ((m & kModCtrl) != 0) {
        if (!ctrlAlone(m) || !hasGround(groundDepth)) return;
        const int32_t height = World_SurfaceHeightAt(y, x, worldOf(view));
        send<SelectionCommand_TargetPosition>(static_cast<uint32_t>(height), static_cast<uint32_t>(y),
                                              static_cast<uint32_t>(x));
        return;
    }
    // A selection that is immobile as a whole can still target a point with Ctrl, but gets no move
    // or waypoint.
    if (!hasGround(groundDepth) || Selection_IsImmobileOnly()) return;
    if ((m & (kModShift | kModAlt)) != 0) {
        send<SelectionCommand_AddWaypoint>(0, static_cast<uint32_t>(y), static_cast<uint32_t>(x));
    } else {
        send<SelectionCommand_MoveTo>(0, static_cast<uint32_t>(y), static_cast<uint32_t>(x));
    }
}

}  // namespace

// --- helpers ---

uint32_t GameViewInput_ModifierClass(uint32_t m) {
    if ((m & (kModShift | kModCtrl | kModAlt)) == 0) return 7;
    return ((m & kModShift) != 0 ? 1u : 0u) | ((m & kModAlt) != 0 ? 2u : 0u) | ((m & kModCtrl) != 0 ? 4u : 0u);
}

Army* GameViewInput_PickedArmy(int32_t groundDepth, int32_t objectDepth, uint32_t object) {
    const WorldObject* picked = Ptr32_ToPointer<const WorldObject>(object);
    if (picked == nullptr || picked->kind != kObjectModelNode) return nullptr;
    // Ground more than 4096 in front of the object hides it, and the click counts as one on the
    // ground. For an object at 10000, ground at 5000 is below 5904 and hides it, while ground at
    // 6000 does not. With no ground the depth is the largest value, so the object counts.
    if (int64_t{groundDepth} < int64_t{objectDepth} - 4096) return nullptr;
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(picked->owner);
    Army* army = runtime != nullptr ? SelectionLink_Army(runtime->army) : nullptr;
    return army != nullptr && army->faction != 0 ? army : nullptr;
}

void GameViewInput_TargetUnit(Army* army) { send<SelectionCommand_TargetUnit>(0, 0, SelectionRef_OfArmy(army)); }

// The type bit is renewed by each accepted primary press, so the flags passed in must be those of
// the click being handled.
void GameViewInput_SelectUnitOrType(uint32_t kindFlags, Army* army) {
    if ((kindFlags & kGameViewTypePress) != 0) {
        send<SelectionCommand_SelectSameType>(0, 0, SelectionRef_OfArmy(army));
    } else {
        send<SelectionCommand_SelectUnit>(0, 0, SelectionRef_OfArmy(army));
    }
}

// A hostile army gets no command from a selection without weapons. A damaged friendly one, below
// the full 4096, becomes the target; an undamaged one is selected if it is the player's own and
// ignored otherwise.
void GameViewInput_UnarmedClick(uint32_t faction, Army* army) {
    if (hostile(army, faction)) return;
    if (Army_HealthFraction(army) != 4096) {
        GameViewInput_TargetUnit(army);
    } else if (army->faction == faction) {
        // No view is passed in, so the kind flags come from the running page; without a page the
        // click selects the single unit.
        UiNode* view = InGamePageRoot != nullptr ? reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView) : nullptr;
        GameViewInput_SelectUnitOrType(view != nullptr ? view->kindFlags : 0, army);
    }
}

bool GameViewInput_InRectangle(const void* object, UiNode* view) {
    const WorldObject* o = static_cast<const WorldObject*>(object);
    const FixedVector position{o->matrix.m[9], o->matrix.m[10], o->matrix.m[11]};
    FixedVector inView{};
    FixedMath_TransformPoint(&inView, &position, &ViewState.viewMatrix);
    const uint64_t projected = View_ProjectPoint(&inView);
    if (projected == 0) return false;
    // The low half holds x and the high half y, each with 12 fraction bits. The cast to a signed
    // type comes before the shift, so points left of or above the screen stay negative.
    const int32_t sx = static_cast<int32_t>(static_cast<uint32_t>(projected)) >> 12;
    const int32_t sy = static_cast<int32_t>(static_cast<uint32_t>(projected >> 32)) >> 12;
    const int32_t x0 = viewWord(view, kViewPressX), y0 = viewWord(view, kViewPressY);
    const int32_t x1 = viewWord(view, kViewDragX), y1 = viewWord(view, kViewDragY);
    return sx >= std::min(x0, x1) && sx <= std::max(x0, x1) && sy >= std::min(y0, y1) && sy <= std::max(y0, y1);
}

// Follows the cases of GameViewInput_UnarmedClick: 26 where a click does nothing to a hostile
// army, 21 where it selects, 25 where it targets a damaged one. Health is tested before
// membership, so an undamaged selected army still shows 21.
uint32_t GameViewInput_UnarmedCursor(Army* army, uint32_t faction) {
    if (army == nullptr) return 0;
    if (hostile(army, faction)) return 26;
    if (Army_HealthFraction(army) == 4096) return army->faction == faction ? 21 : 22;
    if (Selection_Lacks(army)) return 25;
    return 0;
}

// The numbers change sides against the unarmed cursor: 25 marks a hostile army or a bare point, 26
// a friendly army outside the selection.
uint32_t GameViewInput_ArmedCursor(Army* army, uint32_t faction) {
    if (!Selection_HasNonRepairer()) return 0;
    if (army == nullptr || hostile(army, faction)) return 25;
    if (Selection_Lacks(army)) return 26;
    return 0;
}

// --- hooks ---

uint32_t GameViewInput_CursorForPointer(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth, uint32_t object,
                                        UiNode* view) {
    // The airport depth and the highlighted army are both cleared before the first early return,
    // so neither outlives the query that set it.
    GameViewInput.airportDepth = kNoGround;
    viewWord(view, kViewHighlighted) = 0;
    // Tests one of the two blocking bits. With just 0x1 set, the cursor is still worked out while
    // presses, drags and releases are refused.
    if (disabled(view) || (GameFlagWord & 0x100) != 0) return 0;
    if ((view->kindFlags & kGameViewCameraLocked) != 0) return 6;
    const uint32_t faction = localFaction(view);
    if (placementPending()) {
        GameViewInput.placementDepth = groundDepth;
        GameViewInput.placementY = y;
        GameViewInput.placementX = x;
        if (!hasGround(groundDepth)) return 24;
        const bool none = ArmyPlacement_CheckWithNeighbours(0, GameViewInput.placementAngle, y, x,
                                                            pendingAssetId(view), faction, worldOf(view));
        Hud_Refresh();
        return none ? 46 : 45;
    }
    if (!airportMode(faction)) {
        if ((view->kindFlags & kGameViewNoCursor) != 0) return 0;
        const uint32_t m = modifiers();
        Army* army = GameViewInput_PickedArmy(groundDepth, objectDepth, object);
        const bool armed = armedSelection();
        if (army != nullptr) {
            viewWord(view, kViewHighlighted) = static_cast<int32_t>(Ptr32_FromPointer(army));
            // Previews clickOnArmy: Ctrl alone shows the targeting cursor, and no modifier shows
            // what a plain click would do. The cases left over, such as Shift or a foreign
            // selection, show 21 for own armies and 22 for others.
            if (Selection_HasAny() && !Selection_HasOtherFaction(faction)) {
                if (ctrlAlone(m)) return armed ? GameViewInput_ArmedCursor(army, faction)
                                               : GameViewInput_UnarmedCursor(army, faction);
                if (m == 0 && !armed) return GameViewInput_UnarmedCursor(army, faction);
                if (m == 0 && hostile(army, faction)) return GameViewInput_ArmedCursor(army, faction);
            }
            return army->faction == faction ? 21 : 22;
        }
        if (!Selection_HasAny() || Selection_HasOtherFaction(faction)) return 0;
        if ((m & kModCtrl) == 0) {
            if (Selection_IsImmobileOnly()) return 0;
            if (!hasGround(groundDepth) || Selection_CheckPlacementAt(y, x, worldOf(view))) return 24;
            return 23;
        }
        if (!ctrlAlone(m)) return 0;
        return armed ? GameViewInput_ArmedCursor(nullptr, faction) : GameViewInput_UnarmedCursor(nullptr, faction);
    }
    // Airport mode.
    GameViewInput.inputFlags &= ~1u;
    Army* army = GameViewInput_PickedArmy(groundDepth, objectDepth, object);
    // Bit 0 makes the drag and the release leave the airport target alone, since both demand that
    // inputFlags is 0.
    if (army != nullptr && !hostile(army, faction)) {
        GameViewInput.inputFlags |= 1u;
        return 21;
    }
    // A mask of 0 gives preview asset 0 and cursor 26; the point is stored all the same.
    const uint32_t mask = airportMask();
    GameViewInput.airportY = y;
    GameViewInput.airportX = x;
    GameViewInput.airportDepth = groundDepth;
    GameViewInput.airportAsset = kAirportPreviewAssets[mask];
    static constexpr uint32_t kCursors[8] = {26, 38, 39, 40, 41, 42, 43, 44};
    return kCursors[mask];
}

uint32_t GameViewInput_PrimaryPress(int32_t groundDepth, int32_t, int32_t, int32_t objectDepth, uint32_t object,
                                    UiNode* view) {
    if (inputBlocked()) return 0;
    // Dropped before the disabled test, so that a type press from an earlier click can't carry
    // over.
    view->kindFlags &= ~kGameViewTypePress;
    if (disabled(view)) return 0;
    // State bit 0x80 turns this press into one for all units of the type; the kind flag holds that
    // until the release picks the command.
    if ((view->state & 0x80) != 0) view->kindFlags |= kGameViewTypePress;
    if ((view->kindFlags & kGameViewCameraLocked) != 0) {
        view->kindFlags &= ~kGameViewCameraLocked;
        Camera_RestoreState(view);
        return 0;
    }
    const uint32_t faction = localFaction(view);
    if (placementPending()) {
        GameViewInput.dragX = viewWord(view, kViewPressX);
        GameViewInput.dragY = viewWord(view, kViewPressY);
        return 0;
    }
    if (!airportMode(faction)) {
        // Marks a press in progress. The command waits for the release, since a drag may still
        // turn the press into a rubber band.
        GameViewInput.inputFlags |= 2u;
        return 0;
    }
    Army* army = GameViewInput_PickedArmy(groundDepth, objectDepth, object);
    if (army != nullptr && !hostile(army, faction)) {
        send<SelectionCommand_SelectUnit>(0, 0, SelectionRef_OfArmy(army));
        return 0;
    }
    GameViewInput.dragX = viewWord(view, kViewPressX);
    GameViewInput.dragY = viewWord(view, kViewPressY);
    GameFlagWord |= kGameFlagAirportPress;
    return 0;
}

uint32_t GameViewInput_PrimaryDrag(int32_t groundDepth, int32_t, int32_t, int32_t, uint32_t, UiNode* view) {
    if (inputBlocked() || disabled(view) || (view->kindFlags & kGameViewCameraLocked) != 0) return 0;
    if (placementPending()) {
        if (hasGround(groundDepth)) dragAngle(&GameViewInput.placementAngle, view);
        return 0;
    }
    if (!airportMode(localFaction(view))) {
        if ((view->kindFlags & kGameViewRubberBand) == 0) {
            // The band starts once the pointer is more than 23 away from the press point on either
            // axis: (23, -23) is still a click, (24, 0) begins a band and clears the old selection
            // once.
            const int64_t dx = int64_t{viewWord(view, kViewDragX)} - viewWord(view, kViewPressX);
            const int64_t dy = int64_t{viewWord(view, kViewDragY)} - viewWord(view, kViewPressY);
            if (dx <= 23 && dx >= -23 && dy <= 23 && dy >= -23) return 0;
            view->kindFlags |= kGameViewRubberBand;
            send<SelectionCommand_ClearSelection>(0, 0, 0);
        }
        GameViewInput_RubberBandStep(view);
        return 0;
    }
    // The angle turns only while both flag bits are clear: not over a friendly army, and not
    // during a press begun in normal mode.
    if (hasGround(groundDepth) && GameViewInput.inputFlags == 0) dragAngle(&GameViewInput.airportAngle, view);
    return 0;
}

uint32_t GameViewInput_PrimaryRelease(int32_t groundDepth, int32_t y, int32_t x, int32_t objectDepth, uint32_t object,
                                      UiNode* view) {
    if (!PathGrid_Exists() || inputBlocked() || disabled(view) || (view->kindFlags & kGameViewCameraLocked) != 0) {
        return 0;
    }
    const uint32_t faction = localFaction(view);
    if (placementPending()) {
        if (hasGround(groundDepth)) {
            send<ProductionCommand_PlaceBuilding>(GameViewInput.placementAngle, static_cast<uint32_t>(y),
                                                  static_cast<uint32_t>(x));
        }
    } else if (airportMode(faction)) {
        // The airport flag ties the release to a press that was accepted in this mode; without it,
        // the end of some other gesture could send an airport order.
        if (hasGround(groundDepth) && (GameFlagWord & kGameFlagAirportPress) != 0 && GameViewInput.inputFlags == 0) {
            GameFlagWord &= ~kGameFlagAirportPress;
            const uint32_t mask = airportMask();
            if (mask != 0) {
                NetCommand_IssueByHandler(kAirportMaskCommands[mask], GameViewInput.airportAngle,
                                          static_cast<uint32_t>(y), static_cast<uint32_t>(x));
                send<SelectionCommand_ClearSelection>(0, 0, 0);
            }
        }
    } else if ((view->kindFlags & kGameViewRubberBand) != 0) {
        // The drag steps have already sent the selection changes, so ending the band sends nothing
        // and skips the click branches.
        view->kindFlags &= ~kGameViewRubberBand;
    } else if (Army* army = GameViewInput_PickedArmy(groundDepth, objectDepth, object); army != nullptr) {
        clickOnArmy(army, faction, view);
    } else {
        clickOnGround(groundDepth, y, x, faction, view);
    }
    GameViewInput.inputFlags &= ~2u;
    return 0;
}

// One click undoes one thing: first a camera lock, then a pending placement, and otherwise the
// selection.
void GameViewInput_SecondaryClick(UiNode* view) {
    if (inputBlocked() || disabled(view)) return;
    if ((view->kindFlags & kGameViewCameraLocked) != 0) {
        view->kindFlags &= ~kGameViewCameraLocked;
        Camera_RestoreState(view);
    } else if (placementPending()) {
        send<ProductionCommand_ReturnPlacement>(0, 0, localFaction(view));
    } else {
        send<SelectionCommand_ClearSelection>(0, 0, 0);
    }
}

void GameViewInput_CameraDragged(UiNode*) {
    if (AlertJump_Mode() == kAlertJumpAtAlert) AlertJump_SetMode(kAlertJumpNone);
}

void GameViewInput_FillSessionHooks() {
    // The hooks differ in their parameters but are stored under one function type, so a caller
    // must pass the arguments of the function's real signature. The MoveCamera word takes
    // GameViewInput_CameraDragged.
    SessionHooks.GameViewInput_DrawPreviewMarkers = reinterpret_cast<GameViewHookFn>(&GameViewInput_DrawPreviewMarkers);
    SessionHooks.GameViewInput_CursorForPointer = reinterpret_cast<GameViewHookFn>(&GameViewInput_CursorForPointer);
    SessionHooks.GameViewInput_PrimaryPress = reinterpret_cast<GameViewHookFn>(&GameViewInput_PrimaryPress);
    SessionHooks.GameViewInput_PrimaryDrag = reinterpret_cast<GameViewHookFn>(&GameViewInput_PrimaryDrag);
    SessionHooks.GameViewInput_PrimaryRelease = reinterpret_cast<GameViewHookFn>(&GameViewInput_PrimaryRelease);
    SessionHooks.GameViewInput_MoveCamera = reinterpret_cast<GameViewHookFn>(&GameViewInput_CameraDragged);
    SessionHooks.GameViewInput_SecondaryClick = reinterpret_cast<GameViewHookFn>(&GameViewInput_SecondaryClick);
}

// --- placement mode and marked count ---

void PlacementMode_Begin(uint32_t assetId) {
    // This flag is what switches the hooks above into placement mode. The asset they check with
    // comes from the local player's block, not from placementAsset.
    GameFlagWord |= kGameFlagPlacementPending;
    GameViewInput.placementAsset = assetId;
    GameViewInput.placementCursor = 0x7FFFFFFF;
}

void PlacementMode_End() {
    GameFlagWord &= ~kGameFlagPlacementPending;
    GameViewInput.placementAsset = 0;
}

void MarkedCount_Add(int32_t delta) {
    // Added as unsigned, so a sum past the int32 range wraps instead of being undefined.
    GameViewInput.markedCount = static_cast<int32_t>(static_cast<uint32_t>(GameViewInput.markedCount) +
                                                     static_cast<uint32_t>(delta));
}
