// Aircraft and aircraft pads: the two Tick hooks, the flight arc, the launch,
// the hostile-overhead alert and the pad's refund (see world/aircraft.h).
#include "world/aircraft.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <utility>

#include "audio/positional.h"
#include "audio/sound_driver.h"
#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/locomotion.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/tech_tree.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

// Step count at the last alert heard, shared by all aircraft, so a whole flight overhead does not
// repeat the sound for each one.
uint32_t AircraftAlertLastStep = 0;

namespace {

constexpr uint32_t kAircraftClass = 21;
constexpr uint32_t kPadClass = 22;
constexpr uint32_t kFirstOrderAsset = 240;
constexpr int32_t kDoorOpen = 0x80000;
constexpr int32_t kParkedHeight = 4096;
// Where an aircraft is put between its legs: it still exists and ticks, but away from the map.
constexpr int32_t kOffMapX = -0x100000, kOffMapY = 0x100000;
constexpr uint32_t kFastProduction = 0x100000;
constexpr uint32_t kPointRest = 1;  // the pad mesh's rest point is keyed (0, 1)

// Definition words.
constexpr uint32_t kDefId = 8;
constexpr uint32_t kDefSpeed = 12;        // aircraft speed; pad door speed
constexpr uint32_t kDefArcCurvature = 20;
constexpr uint32_t kDefShot = 44;
constexpr uint32_t kDefWeaponSpacing = 48;
constexpr uint32_t kDefRuntimeClass = 76;
constexpr uint32_t kDefMaximumHealth = 96;
constexpr uint32_t kDefTakeOffDelay = 192;
constexpr uint32_t kDefLegLength = 196;     // aircraft; the pad's slot count
constexpr uint32_t kDefApproachLength = 200;  // aircraft; the pad's lift speed
constexpr uint32_t kDefAttackCurvature = 204;  // aircraft; the pad's lift top
constexpr uint32_t kDefRadius = 220;
constexpr uint32_t kDefClipFirst = 352;
constexpr uint32_t kDefClipLater = 356;
constexpr uint32_t kDefRemovalEffect = 400;
constexpr uint32_t kDefValue = 388;
constexpr uint32_t kDefBuiltCount = 432;
constexpr uint32_t kDefSoundA = 620;  // aircraft alert; pad door and landing
constexpr uint32_t kDefSoundB = 624;
constexpr uint32_t kPadSlotCountWord = 196;
constexpr uint32_t kPadLiftSpeed = 200;
constexpr uint32_t kPadLiftTop = 204;

// Production queue entries (army asset records).
constexpr uint32_t kAssetId = 8;
constexpr uint32_t kAssetTree = 12;
constexpr uint32_t kAssetKindMask = 20;
constexpr uint32_t kAssetTime = 36;
constexpr uint32_t kAssetCost = 40;
constexpr uint32_t kAssetEnergy = 44;
constexpr uint32_t kPadProductKind = 0x8;
// Upper bound for the scan of the production queue, whatever count the record holds.
constexpr uint32_t kQueueCapacity = 64;

uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }
// Returns a reference into the runtime record, so an assignment through it changes the record
// itself. Offsets are in bytes and mean different things for aircraft and pads.
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
WorldObject* RootOf(const ModelRuntime* runtime) { return ObjectAt(runtime->root); }
// Null-tolerant step to the first child, which is the body of an aircraft and the lift of a pad.
WorldObject* FirstChild(const WorldObject* node) {
    return node != nullptr && node->childCount > 0 ? ObjectAt(node->children[0]) : nullptr;
}
Army* ArmyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }

// A 64-bit value stored into a 32-bit word as an unsigned wrap.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }
// A 64-bit product that wraps instead of overflowing.
int64_t Mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
void Add(int32_t& word, int64_t amount) { word = Wrap(int64_t{word} + amount); }

// Stops production, its animation and new launches. A lift or door already moving carries on,
// because LiftStep asks this only before launching.
bool Halted(const ModelRuntime* runtime) { return (runtime->state & (kRuntimeHalted | kRuntimeUnpowered)) != 0; }

// The log lines of this file: once per run and definition.
std::mutex loggedLock;
std::set<std::pair<uint32_t, const void*>> logged;
// The insertion succeeds only for a new pair, so the result is true once for each line and
// definition. The lock covers the lookup and the insertion together.
bool FirstTime(uint32_t line, const void* definition) {
    std::lock_guard<std::mutex> hold(loggedLock);
    return logged.insert({line, definition}).second;
}
enum LogLine : uint32_t { kLogNoLaunch, kLogNoRefund, kLogClamped, kLogNoMaximum, kLogNoSlot, kLogNoRemoval };

// The fallback value equals neither class number, so a runtime without a definition is taken for
// neither an aircraft nor a pad.
uint32_t RuntimeClassOf(const ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    return definition != nullptr ? Get(definition, kDefRuntimeClass) : 0xFFFFFFFFu;
}

// The aircraft's home pad while the link names a pad of the pool in use.
ModelRuntime* HomePadOf(ModelRuntime* aircraft) {
    auto* pad = Ptr32_ToPointer<ModelRuntime>(static_cast<uint32_t>(Word(aircraft, kAircraftHomePad)));
    if (pad == nullptr || ModelRuntimePoolBase == nullptr) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(ModelRuntimePoolBase);
    const uintptr_t at = reinterpret_cast<uintptr_t>(pad);
    // The order of the tests matters. The address must lie in the pool and on a record boundary
    // before anything is read through it; then a root of 0 marks an unused record, and the class
    // test rejects a record now used by another kind.
    if (at < base || at - base >= uintptr_t{kModelRuntimePoolCount} * sizeof(ModelRuntime) ||
        (at - base) % sizeof(ModelRuntime) != 0 || pad->root == 0 || RuntimeClassOf(pad) != kPadClass) {
        return nullptr;
    }
    return pad;
}

// The pad's lift: the root's first child (null, logged once, when missing).
WorldObject* LiftOf(const ModelRuntime* pad) {
    WorldObject* lift = FirstChild(RootOf(pad));
    if (lift == nullptr) UnitClass_NoteMissing(ModelRuntime_Definition(pad), "lift node");
    return lift;
}
// Unlike LiftOf this logs nothing, and it falls back to the parked height when the pad has no lift
// node.
int32_t LiftHeight(const ModelRuntime* pad) {
    const WorldObject* lift = FirstChild(RootOf(pad));
    return lift != nullptr ? lift->localOffset[2] : kParkedHeight;
}

// Moves the root by `step` along its heading.
void MoveAlongHeading(WorldObject* root, int64_t step) {
    // The result carries two coordinates, x in the low half and y in the high half. They go to
    // matrix words 9 and 10, and the flag marks the matrix as changed.
    const uint64_t moved = FixedMath_OffsetByPolar(root->matrix.m[9], root->matrix.m[10], Wrap(step),
                                                   static_cast<uint32_t>(root->heading));
    root->matrix.m[9] = static_cast<int32_t>(static_cast<uint32_t>(moved));
    root->matrix.m[10] = static_cast<int32_t>(static_cast<uint32_t>(moved >> 32));
    root->flags |= kObjectMatrixChanged;
}

// Places the root `distance` from (x, y) in direction `angle`, facing `heading`.
void PlaceFrom(WorldObject* root, int32_t x, int32_t y, int64_t distance, uint32_t angle, uint32_t heading) {
    const uint64_t at = FixedMath_OffsetByPolar(x, y, Wrap(distance), angle);
    root->matrix.m[9] = static_cast<int32_t>(static_cast<uint32_t>(at));
    root->matrix.m[10] = static_cast<int32_t>(static_cast<uint32_t>(at >> 32));
    // Headings are kept to 16 bits, where 0x10000 is a full turn and 0x8000 half of one: 0x12000
    // is stored as 0x2000.
    root->heading = static_cast<int32_t>(heading & 0xFFFF);
    root->flags |= kObjectMatrixChanged;
}

void LeaveMap(WorldObject* root) {
    root->matrix.m[9] = kOffMapX;
    root->matrix.m[10] = kOffMapY;
    root->flags |= kObjectMatrixChanged;
}

int32_t GroundAt(const WorldContext* world, int32_t y, int32_t x) {
    int32_t height = 0;
    FieldGrid_HeightAt(y, x, Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid), &height);
    return height;
}

// Lifts only the body child. The root stays at ground level, so flight height is always an offset
// from the ground below.
void SetBodyHeight(ModelRuntime* runtime, int32_t z) {
    if (WorldObject* body = FirstChild(RootOf(runtime)); body != nullptr) {
        body->localOffset[2] = z;
        body->flags |= kObjectMatrixChanged;
    }
}

// --- pad production ---

// The pad's faction (0 without an army).
uint32_t FactionOf(const ModelRuntime* runtime) {
    const Army* army = ArmyOf(runtime);
    return army != nullptr ? army->faction : 0;
}

// Takes the first queue entry of the faction that a pad builds (kind bit
// 0x8) and that its stockA covers, as a factory takes its entries.
bool TakeQueueEntry(ModelRuntime* pad) {
    const uint32_t faction = FactionOf(pad);
    if (!Faction_IsValid(faction)) return false;
    FactionRecord& record = Factions.records[faction];
    // The stored count is limited to the queue's capacity before it is used as an index bound.
    const uint32_t count = std::min(record.queueCount, kQueueCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const void* entry = Ptr32_ToPointer<const void>(record.productionQueue[i]);
        if (entry == nullptr || (Get(entry, kAssetKindMask) & kPadProductKind) == 0) continue;
        const int32_t cost = GetSigned(entry, kAssetCost);
        // An entry the faction cannot pay for is passed over, not waited for, so a cheaper one
        // further back may start first.
        if (record.stockA < cost) continue;
        // The whole cost is taken at the start. What production needs later is copied into the
        // pad's words, since the entry is about to leave the queue.
        record.stockA = Wrap(int64_t{record.stockA} - cost);
        const uint32_t energy = Get(entry, kAssetEnergy);
        Word(pad, kPadProgress) = 0;
        Word(pad, kPadEnergy) = static_cast<int32_t>(energy);
        Word(pad, kPadProductAsset) = static_cast<int32_t>(Get(entry, kAssetId));
        pad->energyUse += energy;
        const uint32_t time = Get(entry, kAssetTime);
        // Fast production takes a sixteenth of the time plus 1, so 160 becomes 11 and a short time
        // does not drop to 0.
        Word(pad, kPadTime) =
            static_cast<int32_t>((FactionServices_GameFlags() & kFastProduction) != 0 ? time / 16 + 1 : time);
        // Closes the gap and keeps the order. With four entries and the second one taken, the
        // third and fourth move up, the last place is cleared and the count becomes 3.
        for (uint32_t j = i + 1; j < count; ++j) record.productionQueue[j - 1] = record.productionQueue[j];
        record.productionQueue[count - 1] = 0;
        record.queueCount = count - 1;
        Word(pad, kPadProductionState) = 1;
        pad->state |= kRuntimeBusy;
        return true;
    }
    return false;
}

// The model of an army asset for a faction, or null.
ModelDefinition* ModelOfAsset(uint32_t faction, uint32_t assetId) {
    ArmyAssetRecord* design = nullptr;
    // Goes from asset id to design, from there to its tree node and on to the faction's own model.
    // Id 0, the mark of an empty slot, is turned away before the lookup can report it.
    if (assetId == 0 || ArmyAsset_FindOrReport(assetId, &design) != 0 || design == nullptr) return nullptr;
    auto* tree = Ptr32_ToPointer<ArmyTreeNode>(Get(design, kAssetTree));
    return tree != nullptr ? FactionModel_Find(faction, tree) : nullptr;
}

// Tells the view player that an aircraft is ready at the pad.
void AlertFinished(WorldContext* world, ModelRuntime* pad, uint32_t assetId) {
    const uint32_t faction = FactionOf(pad);
    // Only the faction being viewed hears of its aircraft, so the built count below grows for that
    // faction alone.
    if (faction != world->viewFaction) return;
    uint32_t clip = 0;
    if (ModelDefinition* model = ModelOfAsset(faction, assetId); model != nullptr) {
        // The count of built models only picks the clip; nothing simulated reads it.
        clip = Get(model, Get(model, kDefBuiltCount) == 0 ? kDefClipFirst : kDefClipLater);
        AssetBytes_Put32(model, kDefBuiltCount, Get(model, kDefBuiltCount) + 1);
    }
    const WorldObject* root = RootOf(pad);
    if (FactionServiceSlots.AlertList_Insert != nullptr) {
        FactionServiceSlots.AlertList_Insert(0, 0, world->words92[6], world->words92[5], root->matrix.m[10],
                                             root->matrix.m[9], 3, clip);
    }
}

// The finished aircraft goes into the highest empty slot.
void FinishProduction(WorldContext* world, ModelRuntime* pad, const ModelDefinition* definition) {
    const uint32_t assetId = static_cast<uint32_t>(Word(pad, kPadProductAsset));
    const uint32_t energy = static_cast<uint32_t>(Word(pad, kPadEnergy));
    // Compared before the subtraction changes energyUse. The pad returns to idle in either case,
    // but without its energy still booked it delivers no aircraft.
    const bool paid = pad->energyUse >= energy;
    pad->energyUse -= energy;
    Word(pad, kPadEnergy) = 0;
    Word(pad, kPadProductionState) = 0;
    Word(pad, kPadProductAsset) = 0;
    pad->state &= ~kRuntimeBusy;
    if (!paid) return;

    // The raw count is read only for the log line; the scan below uses the clamped one.
    const int32_t named = GetSigned(definition, kPadSlotCountWord);
    if (named > static_cast<int32_t>(kPadSlotLimit) && FirstTime(kLogClamped, definition)) {
        Log_Write("aircraft pad: linked slot capacity %u above %u, scan clamped", static_cast<uint32_t>(named),
                  kPadSlotLimit);
    }
    const uint32_t slots = AircraftPad_SlotCount(definition);
    // The condition tests i before lowering it, so four slots are visited as 3, 2, 1, 0 and the
    // unsigned index does not wrap.
    for (uint32_t i = slots; i-- > 0;) {
        int32_t& slot = Word(pad, kPadSlots + 4 * i);
        if (slot != 0) continue;
        slot = static_cast<int32_t>(assetId);
        if (const uint32_t faction = FactionOf(pad); Faction_IsValid(faction)) ++Factions.records[faction].unitsBuilt;
        // Assigned counts every aircraft that belongs to the pad, and at-home those inside it. A
        // launch lowers only the second, so the slot of an aircraft in flight stays reserved.
        Add(Word(pad, kPadAssigned), 1);
        Add(Word(pad, kPadAtHome), 1);
        AlertFinished(world, pad, assetId);
        return;
    }
    // Production starts only while a slot is free; a pad whose words say
    // otherwise (a savegame) loses the aircraft rather than a slot's content.
    if (FirstTime(kLogNoSlot, definition)) {
        Log_Write("aircraft pad: definition %u finished an aircraft without a free slot, dropped",
                  Get(definition, kDefId));
    }
}

// State 0 looks for work and state 1 builds. A researching pad takes nothing from the queue and
// only runs its emitters and animation.
void ProductionStep(WorldContext* world, ModelRuntime* pad, const ModelDefinition* definition) {
    const int32_t state = Word(pad, kPadProductionState);
    if (state == 0) {
        if ((pad->state & kRuntimeResearching) != 0) {
            if (!Halted(pad)) {
                ModelClass_TickEmitters(world, pad);
                AnimatedBuildingClass_Tick(world, pad);
            }
        } else if ((pad->state & 0xC9) == 0 &&
                   static_cast<uint32_t>(Word(pad, kPadAssigned)) < AircraftPad_SlotCount(definition)) {
            TakeQueueEntry(pad);
        }
    } else if (state == 1 && !Halted(pad)) {
        // A halted pad keeps its progress and goes on later. With a time of 11 and a TickStep of 4
        // progress runs 4, 8, 12 and is finished on the third tick.
        Add(Word(pad, kPadProgress), TickStep);
        ModelClass_TickEmitters(world, pad);
        AnimatedBuildingClass_Tick(world, pad);
        if (Word(pad, kPadProgress) >= Word(pad, kPadTime)) FinishProduction(world, pad, definition);
    }
}

// --- pad lift and door ---

void LaunchOrders(WorldContext* world, ModelRuntime* pad) {
    auto* pending = reinterpret_cast<uint8_t*>(pad) + kPadOrderBytes;
    for (uint32_t k = 0; k < 3; ++k) {
        if (pending[k] == 0) continue;
        --pending[k];
        const uint32_t order = kPadOrders + 12 * k;
        // A failed launch keeps its byte lowered; the next order is tried.
        if (AircraftPad_Launch(static_cast<uint32_t>(Word(pad, order + 8)), Word(pad, order + 4), Word(pad, order),
                               kFirstOrderAsset + 2 * k, world, pad) == 0) {
            // Occupies the lift at once. An aircraft waiting on a lift in state 0 would be taken
            // for a landed one and put back into its slot.
            Word(pad, kPadLiftState) = 1;
            World_PlaySoundAt(pad, Get(ModelRuntime_Definition(pad), kDefSoundA), world);
            return;
        }
    }
}

// One cycle of the lift: 1 opens the door, 2 raises the lift, 3 holds it at the top, 4 lowers it,
// 5 closes the door and 6 marks the end. The aircraft moves it on from 3 to 4, by taking off or
// touching down; the other steps happen here.
void LiftStep(WorldContext* world, ModelRuntime* pad, const ModelDefinition* definition) {
    WorldObject* root = RootOf(pad);
    int32_t& lift = Word(pad, kPadLiftState);
    int32_t& door = root->scrollOffsets[1];
    const int64_t doorStep = int64_t{GetSigned(definition, kDefSpeed)} * TickStep;
    const int64_t liftStep = int64_t{GetSigned(definition, kPadLiftSpeed)} * TickStep;
    switch (lift) {
        case 1: {
            const int64_t d = int64_t{door} + doorStep;
            door = Wrap(d);
            // The test uses the 64-bit sum, before any wrap, and the stored value is then set to
            // exactly the open position, so a large step cannot overshoot.
            if (d > 0x7FFFF) {
                door = kDoorOpen;
                lift = 2;
                World_PlaySoundAt(pad, Get(definition, kDefSoundB), world);
            }
            break;
        }
        case 2: {
            WorldObject* node = LiftOf(pad);
            if (node == nullptr) break;
            const int64_t z = int64_t{node->localOffset[2]} + liftStep;
            const int32_t top = GetSigned(definition, kPadLiftTop);
            node->localOffset[2] = Wrap(z);
            // The comparison is strict: a lift that lands exactly on the top stays in state 2 for
            // one more tick.
            if (z > top) {
                node->localOffset[2] = top;
                lift = 3;
            }
            node->flags |= kObjectMatrixChanged;
            ModelNode_UpdateTransforms(root);
            break;
        }
        case 4: {
            WorldObject* node = LiftOf(pad);
            if (node == nullptr) break;
            const uint8_t* rest = nullptr;
            const void* mesh = Ptr32_ToPointer<const void>(root->mesh);
            if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(0, kPointRest, mesh, &rest)) {
                UnitClass_NoteMissing(definition, "lift rest point (0, 1)");
                break;
            }
            // The lowest position comes from the pad's mesh and not from the definition, so it
            // fits the model.
            const int32_t restHeight = GetSigned(rest, 12);
            const int64_t z = int64_t{node->localOffset[2]} - liftStep;
            node->localOffset[2] = Wrap(z);
            if (z < restHeight) {
                node->localOffset[2] = restHeight;
                lift = 5;
                World_PlaySoundAt(pad, Get(definition, kDefSoundA), world);
            }
            node->flags |= kObjectMatrixChanged;
            ModelNode_UpdateTransforms(root);
            break;
        }
        case 5: {
            const int64_t d = int64_t{door} - doorStep;
            door = Wrap(d);
            if (d <= 0) {
                door = 0;
                lift = 6;
            }
            break;
        }
        // State 6 stands from one pad tick to the next, which gives a lowered aircraft time to see
        // it and go into its slot. The pad then becomes free and may launch in the same call.
        case 6:
            lift = 0;
            [[fallthrough]];
        case 0:
            // A halted pad keeps its pending orders and launches them once it runs again.
            if (!Halted(pad)) LaunchOrders(world, pad);
            break;
        default:  // 3 waits for the aircraft; other values do nothing
            break;
    }
}

// --- aircraft states ---

void TouchDown(WorldContext* world, ModelRuntime* aircraft, const ModelDefinition* definition, ModelRuntime* pad) {
    Word(pad, kPadLiftState) = 4;
    const ModelDefinition* padDefinition = ModelRuntime_Definition(pad);
    World_PlaySoundAt(pad, Get(padDefinition, kDefSoundB), world);
    const int64_t padMaximum = GetSigned(padDefinition, kDefMaximumHealth);
    if (padMaximum <= 0) {
        if (FirstTime(kLogNoMaximum, padDefinition)) {
            Log_Write("aircraft: home pad definition %u has maximum health 0, no touch-down damage",
                      Get(padDefinition, kDefId));
        }
        return;
    }
    // The pad's health at the scale of the aircraft: an aircraft maximum of 400 and a pad at 500
    // of 1000 give 200. A launch hands out the same share, so a lower value means harm taken in
    // flight. With 100 left, half the difference, 50, is dealt to the pad.
    const int64_t share = Mul(GetSigned(definition, kDefMaximumHealth), pad->health) / padMaximum;
    if (share > aircraft->health) ModelRuntime_ApplyDamage(Wrap((share - aircraft->health) >> 1), pad);
}

// The removal into the pad's slot: an effect whose owner action removes the
// aircraft quietly (bit 0x20); its Destroy hook gives the slot back. True
// when the aircraft is gone already.
bool RemoveIntoSlot(WorldContext* world, ModelRuntime* aircraft, const ModelDefinition* definition) {
    // One removal per aircraft: a second effect would act on a freed record.
    if ((aircraft->state & kRuntimeNoRemains) != 0) return false;
    const WorldObject* root = RootOf(aircraft);
    // Set before the effect is created, so later ticks that find the aircraft still on the lift
    // turn back at the test above.
    aircraft->state |= kRuntimeNoRemains;
    auto* effect = Ptr32_ToPointer<EffectDefinition>(Get(definition, kDefRemovalEffect));
    if (effect != nullptr &&
        Effect_Create(kEffectOwnerRuntime, Ptr32_FromPointer(aircraft), static_cast<uint32_t>(root->heading),
                      static_cast<uint32_t>(root->pitch), static_cast<uint32_t>(root->roll), root->matrix.m[11],
                      root->matrix.m[10], root->matrix.m[9], effect, world) != nullptr) {
        // The effect will remove the aircraft later; until then it keeps ticking.
        return false;
    }
    // Without an effect the aircraft would wait on the lift for ever.
    if (effect == nullptr && FirstTime(kLogNoRemoval, definition)) {
        Log_Write("aircraft: definition %u has no removal effect, removed at once", Get(definition, kDefId));
    }
    // Frees the record at once, so on true the caller must not touch the aircraft again.
    ModelRuntime_Destroy(world, aircraft);
    return true;
}

// Starts the arc at 0, its turning point, so the aircraft leaves the lift at base height and
// climbs from there. Two countdowns run side by side: one frees the lift, the other ends the leg.
void TakeOff(ModelRuntime* aircraft, const ModelDefinition* definition) {
    Word(aircraft, kAircraftFlightState) = 3;
    Word(aircraft, kAircraftArc) = 0;
    Word(aircraft, kAircraftTakeOffCountdown) = GetSigned(definition, kDefTakeOffDelay);
    Word(aircraft, kAircraftLegCountdown) = GetSigned(definition, kDefLegLength);
}

void SetUpAttack(WorldContext* world, ModelRuntime* aircraft, const ModelDefinition* definition) {
    WorldObject* root = RootOf(aircraft);
    const uint32_t heading = static_cast<uint32_t>(Word(aircraft, kAircraftHeading));
    const int64_t speed = GetSigned(definition, kDefSpeed);
    const int64_t approach = GetSigned(definition, kDefApproachLength);
    // The run starts this far before the target and lasts twice the approach. Speed 100 and
    // approach 60 place the aircraft 6000 behind the target, facing it, with 120 steps to fly.
    const int64_t distance = Mul(speed, approach);
    PlaceFrom(root, Word(aircraft, kAircraftTargetX), Word(aircraft, kAircraftTargetY), distance, heading + 0x8000,
              heading);
    Word(aircraft, kAircraftLegCountdown) = Wrap(2 * approach);
    // Counts down from the approach length, so it reaches 0 at the target and is negative beyond
    // it.
    Word(aircraft, kAircraftWeaponCounter) = Wrap(approach);
    Word(aircraft, kAircraftFlightState) = 5;
    // The arc position grows with the distance flown, so starting at minus the distance puts its
    // turning point over the target.
    Word(aircraft, kAircraftArc) = Wrap(-distance);
    // The highest ground every 10 steps along the whole approach; the steps
    // are counted, so a speed of 0 samples once.
    const int64_t stride = Mul(10, speed);
    const int64_t length = Mul(2 * approach, speed);
    // With speed 100 and approach 60 the length is 12000 and the stride 1000, which gives 13
    // samples with both ends included.
    const int64_t samples = stride > 0 && length > 0 ? length / stride + 1 : 1;
    const int32_t startX = root->matrix.m[9], startY = root->matrix.m[10];
    int32_t highest = INT32_MIN;
    for (int64_t k = 0; k < samples; ++k) {
        const uint64_t at = FixedMath_OffsetByPolar(startX, startY, Wrap(Mul(k, stride)), heading);
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(at));
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(at >> 32));
        highest = std::max(highest, GroundAt(world, y, x));
    }
    // One height for the whole run, taken over the highest ground on the way, so a hill late in
    // the run is already allowed for at its start.
    Word(aircraft, kAircraftCruiseHeight) =
        Wrap(int64_t{highest} + 2 * int64_t{Word(aircraft, kAircraftBaseHeight)} + 2048);
}

void AttackRun(WorldContext* world, ModelRuntime* aircraft, const ModelDefinition* definition) {
    WorldObject* root = RootOf(aircraft);
    MoveAlongHeading(root, Mul(GetSigned(definition, kDefSpeed), TickStep));
    const int32_t ground = GroundAt(world, root->matrix.m[10], root->matrix.m[9]);
    // The body's height is an offset from the ground under the root, so that ground is taken off
    // the cruise height: 5000 over ground at 1200 gives 3800. The flight path thus does not copy
    // the terrain.
    Aircraft_ArcStep(aircraft, definition, GetSigned(definition, kDefAttackCurvature),
                     Wrap(int64_t{Word(aircraft, kAircraftCruiseHeight)} - ground));
    // Needed before the loop, which fires from the body's world position.
    ModelNode_UpdateTransforms(root);
    WorldObject* body = FirstChild(root);
    const Army* army = ArmyOf(aircraft);
    const int64_t spacing = GetSigned(definition, kDefWeaponSpacing);
    // The counters go down one at a time even when a tick covers several steps, because the weapon
    // test below needs an exact match that a larger jump could miss.
    for (int32_t i = 0; i < TickStep; ++i) {
        Add(Word(aircraft, kAircraftLegCountdown), -1);
        Add(Word(aircraft, kAircraftWeaponCounter), -1);
        if (Word(aircraft, kAircraftLegCountdown) < 0) {
            LeaveMap(root);
            Word(aircraft, kAircraftFlightState) = 6;
            // Leaves the loop at once, so the remaining steps of this tick neither fire nor alert
            // from the off-map position.
            return;
        }
        Aircraft_AlertHostileOverhead(army != nullptr ? army->faction : 0, root->matrix.m[10], root->matrix.m[9],
                                      Get(definition, kDefSoundA), world);
        if (spacing == 0 || body == nullptr) continue;
        const int64_t counter = Word(aircraft, kAircraftWeaponCounter);
        for (uint32_t n = 7; n >= 1; --n) {
            // Seven weapons fire evenly spaced around the target. With a spacing of 5, weapon 1
            // fires at counter 15, weapon 4 at 0 and weapon 7 at -15. A spacing of 0 is excluded
            // above, as all seven would match the same count.
            if (counter != Mul(4 - static_cast<int64_t>(n), spacing)) continue;
            Weapon_FireAtBestTarget(nullptr, Wrap(int64_t{body->matrix.m[11]} - 8192), body->matrix.m[10],
                                    body->matrix.m[9], n, Ptr32_ToPointer<ShotDefinition>(Get(definition, kDefShot)),
                                    body, const_cast<ModelDefinition*>(definition), world);
            break;
        }
    }
}

void Return(ModelRuntime* aircraft, const ModelDefinition* definition, ModelRuntime* pad, WorldContext* world) {
    // With its home gone the aircraft has nowhere to land, so its army is deactivated.
    if (pad == nullptr) {
        if (Army* army = ArmyOf(aircraft); army != nullptr) ModelRuntime_Deactivate(nullptr, army);
        SetBodyHeight(aircraft, kParkedHeight);
        return;
    }
    // The aircraft waits off the map, asking again each tick, until the lift is free. Setting it
    // to 1 right after claims it, so neither a launch nor another returning aircraft can use it.
    if (Word(pad, kPadLiftState) != 0) return;
    Word(pad, kPadLiftState) = 1;
    World_PlaySoundAt(pad, Get(ModelRuntime_Definition(pad), kDefSoundA), world);
    const WorldObject* padRoot = RootOf(pad);
    const int64_t leg = GetSigned(definition, kDefLegLength);
    const int64_t distance = Mul(GetSigned(definition, kDefSpeed), leg);
    const uint32_t heading = static_cast<uint32_t>(padRoot->heading);
    // Lines the aircraft up behind the pad along the pad's own heading. The arc starts at minus
    // the same distance, so its turning point lies over the pad.
    PlaceFrom(RootOf(aircraft), padRoot->matrix.m[9], padRoot->matrix.m[10], distance, heading + 0x8000, heading);
    Word(aircraft, kAircraftLegCountdown) = Wrap(leg);
    Word(aircraft, kAircraftFlightState) = 2;
    Word(aircraft, kAircraftArc) = Wrap(-distance);
}

}  // namespace

uint32_t AircraftPad_SlotCount(const ModelDefinition* definition) {
    const int32_t named = definition != nullptr ? GetSigned(definition, kPadSlotCountWord) : 0;
    // The sign is tested before the cast, since -1 as an unsigned number would pass for a huge
    // count and be clamped to the limit instead of giving 0.
    return named <= 0 ? 0u : std::min(static_cast<uint32_t>(named), kPadSlotLimit);
}

// The remembered pairs hold definition addresses. Once definitions are replaced, a new one at an
// old address would otherwise have its messages suppressed.
void Aircraft_ForgetLoggedDefinitions() {
    std::lock_guard<std::mutex> hold(loggedLock);
    logged.clear();
}

// Sets height and pitch from the arc position, then advances that position by the distance of this
// tick. It returns the distance so that FlyStep can move the root by the same amount; AttackRun
// moves the root itself and ignores the result.
int32_t Aircraft_ArcStep(ModelRuntime* runtime, const ModelDefinition* definition, int32_t curvature, int32_t base) {
    const int64_t c = Word(runtime, kAircraftArc);
    const int64_t bend = Mul(curvature, TickStep);
    if (WorldObject* body = FirstChild(RootOf(runtime)); body != nullptr) {
        body->localRoll = 0x8000;
        // A parabola with its turning point at arc 0. For c = -8192 and bend 1024, c squared
        // shifted down is 16384, and the body lies 4096 above the base.
        body->localOffset[2] = Wrap((Mul(Mul(c, c) >> 12, bend) >> 12) + base);
        // The slope of that parabola, with 4096 standing for 1. The same numbers give 1024 * -8192
        // >> 11 = -4096, a descent of one for one, and the pitch follows from its angle.
        const int32_t rise = Wrap(Mul(bend, c) >> 11);
        body->localPitch = static_cast<int32_t>(static_cast<uint32_t>(0x4000 - FixedMath_Atan2(rise, 4096)) & 0xFFFF);
        body->flags |= kObjectMatrixChanged;
    } else {
        UnitClass_NoteMissing(definition, "body node");
    }
    const int64_t step = Mul(GetSigned(definition, kDefSpeed), TickStep);
    Word(runtime, kAircraftArc) = Wrap(c + step);
    return Wrap(step);
}

void Aircraft_FlyStep(ModelRuntime* runtime, const ModelDefinition* definition) {
    // The base is the lift height stored while the aircraft rode the lift, so the take-off and
    // landing arcs both meet the pad at that height.
    const int32_t step = Aircraft_ArcStep(runtime, definition, GetSigned(definition, kDefArcCurvature),
                                          Word(runtime, kAircraftBaseHeight));
    MoveAlongHeading(RootOf(runtime), step);
}

// Returns 0 when an aircraft was launched and 1 otherwise. The pad's counts and bits change only
// after the army and its runtime exist, so a failed launch leaves them as they were.
uint32_t AircraftPad_Launch(uint32_t heading, int32_t targetY, int32_t targetX, uint32_t assetId, WorldContext* world,
                            ModelRuntime* pad) {
    const ModelDefinition* definition = ModelRuntime_Definition(pad);
    const uint32_t slots = AircraftPad_SlotCount(definition);
    if (slots == 0) {
        if (FirstTime(kLogNoLaunch, definition)) {
            Log_Write("factory: pad definition without linked slots (classParameterC4 %d), no launch",
                      definition != nullptr ? GetSigned(definition, kPadSlotCountWord) : 0);
        }
        return 1;
    }
    const uint32_t out = static_cast<uint32_t>(Word(pad, kPadOutBits));
    uint32_t slot = 0;
    // Looks for a slot with the wanted aircraft whose out bit is clear. With slots 240, 242, 240
    // and out bits 0001, a request for 240 finds slot 2.
    while (slot < slots && (static_cast<uint32_t>(Word(pad, kPadSlots + 4 * slot)) != assetId ||
                            ((out >> slot) & 1) != 0)) {
        ++slot;
    }
    if (slot == slots) return 1;
    const WorldObject* padRoot = RootOf(pad);
    uint32_t error = 0;
    Army* army = Army_Create(0, static_cast<uint32_t>(padRoot->heading), padRoot->matrix.m[10], padRoot->matrix.m[9],
                             FactionOf(pad), assetId, world, &error);
    ModelRuntime* aircraft = army != nullptr ? Ptr32_ToPointer<ModelRuntime>(army->runtime) : nullptr;
    if (aircraft == nullptr) return 1;

    Add(Word(pad, kPadAtHome), -1);
    // The slot keeps its asset id while the aircraft is away; the bit alone marks it as out.
    Word(pad, kPadOutBits) = static_cast<int32_t>(out | (1u << slot));
    Word(aircraft, kAircraftHomePad) = static_cast<int32_t>(Ptr32_FromPointer(pad));
    Word(aircraft, kAircraftFlightState) = 1;
    Word(aircraft, kAircraftTargetX) = targetX;
    Word(aircraft, kAircraftTargetY) = targetY;
    Word(aircraft, kAircraftHeading) = static_cast<int32_t>(heading);
    SetBodyHeight(aircraft, LiftHeight(pad));
    ModelNode_UpdateTransforms(RootOf(aircraft));
    // The aircraft starts with the same fraction of health as its pad: a pad at 500 of 1000 gives
    // an aircraft with maximum 400 a health of 200.
    const int64_t aircraftMaximum = GetSigned(ModelRuntime_Definition(aircraft), kDefMaximumHealth);
    const int64_t padMaximum = GetSigned(definition, kDefMaximumHealth);
    // A pad definition without a maximum gives the aircraft full health.
    aircraft->health = padMaximum > 0 ? Wrap(Mul(pad->health, aircraftMaximum) / padMaximum) : Wrap(aircraftMaximum);
    return 0;
}

// Sends the lift down for an aircraft that still occupies it: one riding it, one on its landing
// leg, or one taking off whose countdown has not run out. After that countdown the lift may
// already serve another aircraft and is left alone.
void AircraftPad_ReleaseLift(ModelRuntime* aircraft, ModelRuntime* pad) {
    const int32_t lift = Word(pad, kPadLiftState);
    if (lift < 1 || lift > 3) return;
    const int32_t state = Word(aircraft, kAircraftFlightState);
    const bool holdsLift = state == 1 || state == 2 || (state == 3 && Word(aircraft, kAircraftTakeOffCountdown) >= 1);
    if (holdsLift) Word(pad, kPadLiftState) = 4;
}

void Aircraft_AlertHostileOverhead(uint32_t faction, int32_t y, int32_t x, uint32_t soundIndex, WorldContext* world) {
    if (world == nullptr || soundIndex == 0 || soundIndex >= world->soundCount || world->soundTable == 0) return;
    const uint8_t* table = Ptr32_ToPointer<const uint8_t>(world->soundTable);
    // Each entry of the sound table takes 8 bytes, and its first word links to the row.
    const auto* row = Ptr32_ToPointer<const LoopingSoundRow>(AssetBytes_Get32(table, 8ull * soundIndex));
    if (row == nullptr) return;
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid));
    const uint32_t view = world->viewFaction;
    // Only the viewed faction is warned, and only of aircraft hostile to it, never of its own.
    if (cell == nullptr || !Faction_IsValid(view) || faction == view || !Diplomacy_IsHostile(faction, view)) return;
    if ((cell->visibility[view] & 0x10) == 0) return;
    const uint32_t steps = Factions.records[view].stepCount;
    // Lets the alert sound again after more than 16 steps: with the last one at 100, step 116 is
    // silent and step 117 plays. The subtraction is unsigned, so a step count lower than the
    // stored one also lets the sound through.
    if (steps - AircraftAlertLastStep <= 16) return;
    AircraftAlertLastStep = steps;
    SoundDriver_Play(SoundEffectsVolume, SoundEffectsVolume, row->sample, nullptr);
}

int32_t AircraftPad_RefundValue(ModelRuntime* pad) {
    const ModelDefinition* definition = ModelRuntime_Definition(pad);
    const uint32_t slots = AircraftPad_SlotCount(definition);
    if (slots == 0) {
        if (FirstTime(kLogNoRefund, definition)) {
            Log_Write("factory: pad definition without linked slots (classParameterC4 %d), no refund",
                      definition != nullptr ? GetSigned(definition, kPadSlotCountWord) : 0);
        }
        return 0;
    }
    const uint32_t out = static_cast<uint32_t>(Word(pad, kPadOutBits));
    int64_t sum = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t assetId = static_cast<uint32_t>(Word(pad, kPadSlots + 4 * i));
        // Empty slots count for nothing, and neither do aircraft in flight, which are not in the
        // pad.
        if (assetId == 0 || ((out >> i) & 1) != 0) continue;
        if (const ModelDefinition* model = ModelOfAsset(FactionOf(pad), assetId); model != nullptr) {
            sum += Get(model, kDefValue);
        }
    }
    // A thirty-second of the summed value, shifted once at the end so that rounding loses little:
    // 3200 and 1600 give 4800 >> 5 = 150.
    return Wrap(sum >> 5);
}

void Aircraft_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = RootOf(runtime);
    if (definition == nullptr || root == nullptr) return;
    // Looked up afresh each tick, because the pad may have been destroyed since the last one.
    // Every use below allows for null.
    ModelRuntime* pad = HomePadOf(runtime);
    const int32_t lift = pad != nullptr ? Word(pad, kPadLiftState) : 0;
    switch (Word(runtime, kAircraftFlightState)) {
        case 0:
            SetBodyHeight(runtime, pad != nullptr ? LiftHeight(pad) : kParkedHeight);
            break;
        case 1:
            // State 1 is riding the lift. At the top, or with the pad gone, the aircraft takes
            // off; on a lift that is down and closed it goes back into its slot; in between it
            // follows the lift.
            if (pad == nullptr || lift == 3) {
                TakeOff(runtime, definition);
            } else if (lift == 0 || lift == 6) {
                // On true the record is already freed, so the common steps after the switch must
                // not run.
                if (RemoveIntoSlot(world, runtime, definition)) return;
            } else {
                const int32_t z = LiftHeight(pad);
                SetBodyHeight(runtime, z);
                // The last height stored before take-off becomes the base of the flight arcs.
                Word(runtime, kAircraftBaseHeight) = z;
            }
            break;
        case 2:
            Aircraft_FlyStep(runtime, definition);
            Add(Word(runtime, kAircraftLegCountdown), -1);
            // The test is for below 0, so a leg of 50 ends on the 51st tick. The aircraft then
            // rides the lift down in state 1.
            if (Word(runtime, kAircraftLegCountdown) < 0) {
                Word(runtime, kAircraftFlightState) = 1;
                if (pad != nullptr) TouchDown(world, runtime, definition, pad);
            }
            break;
        case 3: {
            Aircraft_FlyStep(runtime, definition);
            int32_t& countdown = Word(runtime, kAircraftTakeOffCountdown);
            const int32_t was = countdown;
            Add(countdown, -1);
            // True on a single tick, so the lift is sent down once and not again after another
            // aircraft has claimed it.
            if (was == 1 && pad != nullptr) {
                Word(pad, kPadLiftState) = 4;
                World_PlaySoundAt(pad, Get(ModelRuntime_Definition(pad), kDefSoundB), world);
            }
            Add(Word(runtime, kAircraftLegCountdown), -1);
            if (Word(runtime, kAircraftLegCountdown) < 0) {
                LeaveMap(root);
                Word(runtime, kAircraftFlightState) = 4;
            }
            break;
        }
        case 4:
            SetUpAttack(world, runtime, definition);
            break;
        case 5:
            AttackRun(world, runtime, definition);
            break;
        case 6:
            Return(runtime, definition, pad, world);
            break;
        default:  // a state outside 0..6 does nothing
            break;
    }

    // Roll and pitch are put back after the root is placed on the ground, so the placing cannot
    // tilt an aircraft.
    const int32_t roll = root->roll, pitch = root->pitch;
    Locomotion_PlaceModel(definition, root->matrix.m[10], root->matrix.m[9], root, world);
    root->roll = roll;
    root->pitch = pitch;
    // Read again because the switch may have changed it. Emitters run only in the flying states,
    // not while the aircraft is parked or on the lift.
    const int32_t state = Word(runtime, kAircraftFlightState);
    if (state >= 2 && state <= 6) ModelClass_TickEmitters(world, runtime);
    ModelRuntime_EmitDamageSmoke(world, runtime);
    ModelNode_UpdateTransforms(root);
    ModelNode_UpdateRadius(root);
    ModelNode_UpdateBandMasks(GetSigned(definition, kDefRadius), root);
}

void AircraftPad_Tick(WorldContext* world, ModelRuntime* pad) {
    const ModelDefinition* definition = ModelRuntime_Definition(pad);
    if (definition == nullptr || RootOf(pad) == nullptr) return;
    // A pad being dismantled takes its aircraft with it. The whole pool is searched, since the pad
    // keeps no links to them, and those already being dismantled are skipped on the later ticks.
    if ((pad->state & kRuntimeDismantling) != 0 && ModelRuntimePoolBase != nullptr) {
        const uint32_t link = Ptr32_FromPointer(pad);
        for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
            ModelRuntime* other = &ModelRuntimePoolBase[i];
            // The class is checked before the home-pad word is read, because the same offset may
            // hold something else in another kind of runtime.
            if (other->root == 0 || RuntimeClassOf(other) != kAircraftClass) continue;
            if (static_cast<uint32_t>(Word(other, kAircraftHomePad)) != link) continue;
            if ((other->state & kRuntimeDismantling) != 0) continue;
            if (Army* army = ArmyOf(other); army != nullptr) ModelRuntime_Deactivate(nullptr, army);
        }
    }
    // Production comes before the lift, so an aircraft finished in this tick can already answer a
    // pending order.
    ProductionStep(world, pad, definition);
    LiftStep(world, pad, definition);
    ModelRuntime_EmitDamageSmoke(world, pad);
}
