// The class ticks of research buildings, launchers, animated buildings,
// sinking remains, extractors, stores and gates, and the parts step that the
// research buildings, producers, factories and extractors share.
#include "world/buildings.h"

#include <algorithm>
#include <set>

#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/army_movement.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/shots.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// Definition words.
constexpr uint32_t kDefId = 8;
constexpr uint32_t kDefPartSpeed = 12;  // sliding and sinking part, factory door
constexpr uint32_t kDefTurnSpeed1 = 16;
constexpr uint32_t kDefSlideSpeed = 20;
constexpr uint32_t kDefTurnSpeed2 = 28;
constexpr uint32_t kDefSlideLowest = 36;  // also the gate's open position
constexpr uint32_t kDefSlideHighest = 40;
constexpr uint32_t kDefShot = 44;
constexpr uint32_t kDefReloadTime = 48;
constexpr uint32_t kDefFireCooldown = 56;
constexpr uint32_t kDefRecoilTicks = 64;
constexpr uint32_t kDefRecoilStep = 68;
constexpr uint32_t kDefResourceKind = 192;
constexpr uint32_t kDefExtractionRate = 200;
constexpr uint32_t kDefRadius = 220;
constexpr uint32_t kDefPartsOnlyResearching = 456;

// Root mesh words: bounding box bottom and top.
constexpr uint32_t kMeshBottom = 208;
constexpr uint32_t kMeshTop = 212;

uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
int32_t GetSigned(const void* record, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(record, offset)); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
Army* ArmyAt(uint32_t link) { return Ptr32_ToPointer<Army>(link); }
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }
// Keeps the low 32 bits of a 64-bit result, so 2147483648 is stored as -2147483648. Sums are built
// in 64 bits and pass through here on their way into a runtime or node word.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// The node in child slot `slot`, or null (also for a null node).
WorldObject* ChildOf(const WorldObject* node, uint32_t slot) {
    if (node == nullptr || slot >= 6 || slot >= node->childCount) return nullptr;
    return ObjectAt(node->children[slot]);
}

bool Stopped(const ModelRuntime* runtime) { return (runtime->state & (kRuntimeUnpowered | kRuntimeHalted)) != 0; }

// A definition word times the tick step.
int64_t PerTick(const ModelDefinition* definition, uint32_t offset) {
    // The word is widened before the multiplication, so a large speed cannot overflow 32 bits.
    return int64_t{GetSigned(definition, offset)} * TickStep;
}

FixedVector PositionOf(const WorldObject* node) { return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]}; }

}  // namespace

// --- the parts step ---

void BuildingClass_PartsStep(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    Army* army = ArmyAt(runtime->army);
    // The applied bit remembers that the loss is already in the army's statistics, so they are
    // recomputed once when power goes and once when it returns, not on each tick. While the power
    // is out the parts stand still and only the smoke step runs.
    if ((runtime->state & kRuntimeUnpowered) != 0) {
        if ((runtime->state & kRuntimePowerLossApplied) == 0) {
            runtime->state |= kRuntimePowerLossApplied;
            if (army != nullptr) Army_RecomputeStats(army);
        }
        ModelRuntime_EmitDamageSmoke(world, runtime);
        return;
    }
    if ((runtime->state & kRuntimePowerLossApplied) != 0) {
        runtime->state &= ~kRuntimePowerLossApplied;
        if (army != nullptr) Army_RecomputeStats(army);
    }
    if (definition != nullptr && root != nullptr) {
        if (WorldObject* first = ChildOf(root, 0); first != nullptr) {
            // Headings are 16-bit angles with 65536 to the full turn, and the mask wraps both
            // ways: 65000 + 1000 becomes 464, and 100 - 300 becomes 65336.
            first->localHeading = Wrap((int64_t{first->localHeading} + PerTick(definition, kDefTurnSpeed1)) & 0xFFFF);
            first->flags |= kObjectMatrixChanged;
        }
        if (WorldObject* second = ChildOf(root, 1); second != nullptr) {
            second->localHeading =
                Wrap((int64_t{second->localHeading} + PerTick(definition, kDefTurnSpeed2)) & 0xFFFF);
            second->flags |= kObjectMatrixChanged;
        }
        if (WorldObject* third = ChildOf(root, 2); third != nullptr) {
            const int64_t lowest = GetSigned(definition, kDefSlideLowest);
            const int64_t highest = GetSigned(definition, kDefSlideHighest);
            const int64_t step = PerTick(definition, kDefSlideSpeed);
            int64_t z = third->localOffset[2];
            // The class-state bit holds the direction of travel: set is up, clear is down. On
            // reaching an end the part is clamped to it and the bit flips, so with a highest
            // position of 1000 and a step of 20, a part at 990 stops at 1000 and moves to 980 on
            // the next tick.
            if ((runtime->state & kRuntimeClassState) != 0) {
                z += step;
                if (z >= highest) {
                    z = highest;
                    runtime->state ^= kRuntimeClassState;
                }
            } else {
                z -= step;
                if (z <= lowest) {
                    z = lowest;
                    runtime->state ^= kRuntimeClassState;
                }
            }
            third->localOffset[2] = Wrap(z);
            third->flags |= kObjectMatrixChanged;
        }
        // One pass after all three parts have moved, so the tree is composed from this tick's
        // headings and offset together.
        ModelNode_UpdateTransforms(root);
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

void AnimatedBuildingClass_Tick(WorldContext* world, ModelRuntime* runtime) { BuildingClass_PartsStep(world, runtime); }

// --- research buildings ---

void ResearchBuildingClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    // A zero in the parts-only-researching word lets the parts run whenever the building is not
    // stopped; any other value ties them to the researching bit.
    if (definition != nullptr && !Stopped(runtime) &&
        (Get(definition, kDefPartsOnlyResearching) == 0 || (runtime->state & kRuntimeResearching) != 0)) {
        ModelClass_TickEmitters(world, runtime);
        BuildingClass_PartsStep(world, runtime);
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

// --- extractors ---

namespace {

// The cell index of a 20.12 value rounded to the nearest cell.
int64_t NearestCell(int32_t value) { return ((int64_t{value} >> 11) + 1) >> 1; }

void NoteResourceKind(const ModelDefinition* definition, uint32_t kind) {
    static std::set<const void*> noted;
    // The set is keyed by the definition's address, so each bad definition is logged once however
    // many extractors use it and however often they tick.
    if (!noted.insert(definition).second) return;
    Log_Write("extractor: definition %u has resource kind %u outside 0..1; it claims no cell", Get(definition, kDefId),
              kind);
}

}  // namespace

void ExtractorClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const WorldObject* root = ObjectAt(runtime->root);
    const Army* army = ArmyAt(runtime->army);
    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (runtime->health > 1 && !Stopped(runtime) && definition != nullptr && root != nullptr && army != nullptr &&
        grid != nullptr) {
        const uint64_t cell = FieldGrid_WorldToCell(root->matrix.m[10], root->matrix.m[9]);
        const int64_t column = NearestCell(FieldGrid_ColumnOf(cell));
        const int64_t row = NearestCell(FieldGrid_RowOf(cell));
        const uint32_t kind = Get(definition, kDefResourceKind);
        // The outermost ring of cells is left out: in a grid 64 wide, columns 1 to 62 pass. The
        // test also guarantees that the casts to unsigned below get no negative value.
        const bool inside =
            row >= 1 && column >= 1 && row < int64_t{grid->height} - 1 && column < int64_t{grid->width} - 1;
        // The kind is checked before it is used as a shift count for the resource flag.
        if (inside && kind > 1) {
            NoteResourceKind(definition, kind);
        } else if (inside) {
            FieldCell* claimed = FieldGrid_Cell(grid, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
            const uint32_t resource = kFieldCellResource0 << kind;
            // Packs the claim into one word: the rate in the top byte, the faction from bit 13 up,
            // and the resource flag. Rate 5 and faction 3 give 0x05006000 plus that flag. A rate
            // above 255 would lose its upper bits.
            claimed->claim = Get(definition, kDefExtractionRate) << 24 | army->faction << 13 | resource;
            // The claim word is written whether or not the cell holds the resource. Only a
            // matching cell also gets the link to this runtime, and only then do the emitters and
            // parts run.
            if ((claimed->flags & resource) != 0) {
                claimed->claimingRuntime = Ptr32_FromPointer(runtime);
                ModelClass_TickEmitters(world, runtime);
                BuildingClass_PartsStep(world, runtime);
            }
        }
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

// --- stores ---

void StoreClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    const Army* army = ArmyAt(runtime->army);
    if (definition != nullptr && root != nullptr && army != nullptr && Faction_IsValid(army->faction)) {
        const FactionRecord& faction = Factions.records[army->faction];
        // Kind 1 shows the second stock; every other value falls to the first.
        const bool second = Get(definition, kDefResourceKind) == 1;
        const int64_t stock = second ? faction.stockB : faction.stockA;
        const int64_t capacity = second ? faction.capacityB : faction.capacityA;
        WorldObject* indicator = ChildOf(root, 0);
        if (indicator == nullptr) UnitClass_NoteMissing(definition, "store indicator node");
        // Without capacity the indicator stays where it is.
        if (indicator != nullptr && capacity > 0) {
            const int64_t lowest = GetSigned(definition, kDefSlideLowest);
            const int64_t highest = GetSigned(definition, kDefSlideHighest);
            // Multiplying before dividing keeps the fraction that integer division would drop.
            // With lowest -400, highest 0, stock 250 and capacity 1000 the offset is -400 + 400 *
            // 250 / 1000 = -300. Nothing clamps it, so a stock above the capacity moves the
            // indicator past the highest position.
            indicator->localOffset[2] = Wrap(lowest + (highest - lowest) * stock / capacity);
            indicator->flags |= kObjectMatrixChanged;
            ModelNode_UpdateTransforms(root);
        }
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

// --- sinking remains ---

void SinkingClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    ModelClass_TickEmitters(world, runtime);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // Sinking needs a negative speed word. With a step of -6 the root's z falls by 6, and the
    // depth counter, which subtracts the step, grows by 6.
    const int64_t step = PerTick(definition, kDefPartSpeed);
    // A root node's position is its matrix's translation.
    root->matrix.m[11] = Wrap(root->matrix.m[11] + step);
    root->flags |= kObjectMatrixChanged;
    const int32_t sunk = Wrap(int64_t{Word(runtime, kSinkingDepth)} - step);
    Word(runtime, kSinkingDepth) = sunk;
    const void* mesh = Ptr32_ToPointer<const void>(root->mesh);
    if (mesh == nullptr) {
        // Without a mesh there is no height to sink below: it never goes.
        UnitClass_NoteMissing(definition, "root mesh");
    } else if (int64_t{sunk} > int64_t{GetSigned(mesh, kMeshTop)} - GetSigned(mesh, kMeshBottom)) {
        ModelRuntime_Destroy(world, runtime);
        return;
    }
    ModelNode_UpdateTransforms(root);
}

// --- launchers ---

void LauncherClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // A stopped launcher is still composed and still smokes, but its reload countdowns and
    // cooldown are frozen until it runs again.
    if (Stopped(runtime)) {
        ModelNode_UpdateTransforms(root);
        ModelRuntime_EmitDamageSmoke(world, runtime);
        return;
    }
    WorldObject* pitchNode = ChildOf(root, 0);
    // ChildOf accepts a null node, so a missing pitch node simply leaves the carrier null too.
    WorldObject* carrier = ChildOf(pitchNode, 0);
    if (carrier == nullptr) UnitClass_NoteMissing(definition, "tube carrier node");

    // Reload: a tube that runs below 0 is loaded and shown loaded.
    for (uint32_t i = 0; i < kLauncherTubeCount; ++i) {
        int32_t& countdown = Word(runtime, kLauncherReloadFirst + 4 * i);
        const int64_t left = int64_t{countdown} - TickStep;
        // Zero itself still counts down to a negative value, so a loaded tube has its bit set
        // again each tick. A countdown that lands exactly on 0 may fire at once but gets its bit
        // on the following tick. A tube left at -1 by a failed firing returns to 0 here and can be
        // tried again.
        if (left < 0) {
            countdown = 0;
            if (carrier != nullptr) carrier->word68 = Wrap(int64_t{carrier->word68} | (int64_t{1} << i));
        } else {
            countdown = Wrap(left);
        }
    }
    int32_t& cooldown = Word(runtime, kLauncherCooldown);
    cooldown = Wrap(std::max<int64_t>(0, int64_t{cooldown} - TickStep));

    Army* army = ArmyAt(runtime->army);
    ShotDefinition* shot = Ptr32_ToPointer<ShotDefinition>(Get(definition, kDefShot));
    FixedVector aim;
    const FixedVector from = PositionOf(root);
    if (army == nullptr || pitchNode == nullptr) {
        if (pitchNode == nullptr) UnitClass_NoteMissing(definition, "pitch node");
    } else if (!Weapon_PredictAimPoint(from.x, from.y, from.z, shot, army, &aim)) {
        int32_t x = 0, y = 0;
        const bool arrived = Army_StepTowardsTarget(world, army, &x, &y);
        if (!arrived || Word(runtime, 20) != 0 || Word(runtime, 24) != 0) {
            ModelNode_TurnHeadingTowards(root, runtime, 0);
            ModelNode_TurnPitchTowards(pitchNode, runtime, 0);
        }
    } else {
        const FixedVector muzzle = PositionOf(pitchNode);
        const uint32_t solved = ShotBallistics_Solve(aim.z, aim.y, aim.x, muzzle.z, muzzle.y, muzzle.x, shot);
        // The solver returns the pitch in the upper 16 bits and the heading in the lower 16. Both
        // are then converted into angles local to the root, since those are what the turn
        // functions below take.
        const uint32_t heading = solved & 0xFFFF;
        const uint32_t local = ModelNode_DirectionToLocalAngles(root, solved >> 16, heading);
        // The cast through int16_t restores the sign of the pitch: 0xFF00 becomes -256.
        const int32_t localPitch = static_cast<int16_t>(local >> 16);
        // While the root is still turning, the pitch follows but nothing fires. The conditions
        // after it run in order: the pitch must have reached its goal, the cooldown must be 0 and
        // the carrier must exist before Army_CheckFireAndApproach is called at all, and only a
        // false result from it lets a tube fire.
        if (ModelNode_TurnHeadingTowards(root, runtime, local & 0xFFFF)) {
            ModelNode_TurnPitchTowards(pitchNode, runtime, localPitch);
        } else if (ModelNode_TurnPitchTowards(pitchNode, runtime, localPitch) == localPitch && cooldown == 0 &&
                   carrier != nullptr && !Army_CheckFireAndApproach(aim.z, aim.y, aim.x, world, runtime)) {
            carrier->flags |= kObjectMatrixChanged;
            const Army* target = ArmyAt(army->target);
            ModelRuntime* targetRuntime = target != nullptr ? RuntimeAt(target->runtime) : nullptr;
            for (uint32_t i = 0; i < kLauncherTubeCount; ++i) {
                int32_t& countdown = Word(runtime, kLauncherReloadFirst + 4 * i);
                if (countdown != 0) continue;
                // The reload time is set before the shot is tried. A failure overwrites it with -1
                // and the loop goes on to the next loaded tube; a success starts the cooldown and
                // breaks, so at most one tube fires per tick.
                countdown = GetSigned(definition, kDefReloadTime);
                if (Weapon_FireFromMuzzle(targetRuntime, aim.z, aim.y, aim.x, i, shot, carrier,
                                          const_cast<ModelDefinition*>(definition), world) != 0) {
                    countdown = -1;
                    continue;
                }
                cooldown = GetSigned(definition, kDefFireCooldown);
                Weapon_SetRecoilTilt(heading, GetSigned(definition, kDefRecoilStep), GetSigned(definition, kDefRecoilTicks),
                                     army);
                // Tubes 0..i show empty.
                carrier->word68 = Wrap(int64_t{carrier->word68} & ~((int64_t{2} << i) - 1));
                break;
            }
        }
    }
    ModelNode_UpdateTransforms(root);
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

// --- gates ---

void GateClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    // Offset 0 is closed and the open position is a negative offset, so opening subtracts the step
    // and closing adds it.
    const int64_t open = GetSigned(definition, kDefSlideLowest);
    const int64_t step = PerTick(definition, kDefPartSpeed);
    WorldObject* part = ChildOf(root, 0);
    int32_t& offset = Word(runtime, kGateDoorOffset);
    int32_t& bits = Word(runtime, kGateBitsWord);
    int32_t& countdown = Word(runtime, kGateOpenCountdown);
    // The door offset moves even without its sliding node, so that the gate
    // still opens for its units; only the drawing is skipped.
    const auto slide = [&](int64_t by) {
        offset = Wrap(int64_t{offset} + by);
        if (part != nullptr) {
            part->localOffset[2] = Wrap(int64_t{part->localOffset[2]} + by);
            part->flags |= kObjectMatrixChanged;
        } else {
            UnitClass_NoteMissing(definition, "sliding node");
        }
        ModelNode_UpdateTransforms(root);
    };

    if ((bits & 0x1) != 0) {
        if (countdown != 0) {
            // This countdown drops by 1 per tick, not by the tick step.
            countdown = Wrap(int64_t{countdown} - 1);
            if (countdown > 0) bits |= 0x2;
        }
        if (countdown <= 0) {
            countdown = 0;
            bits = (bits & ~0x1) | 0x2;
            // An expired request is renewed only by the partner. If it is still in reach, the
            // request bit and the link are put back and the gate holds for another 8 ticks; if
            // not, the link stays 0 and the gate starts to close on the next tick.
            if (ModelRuntime* partner = RuntimeAt(runtime->partner); partner != nullptr) {
                countdown = 8;
                runtime->partner = 0;
                if (Army_InReach(GetSigned(definition, kDefRadius), root->matrix.m[10], root->matrix.m[9], partner)) {
                    bits |= 0x1;
                    runtime->partner = Ptr32_FromPointer(partner);
                }
            }
        }
        // While the door is still travelling the fully-open bit is taken back, even if the lines
        // above have just set it. The sound plays only on the step that leaves offset 0.
        if (offset > open) {
            bits &= ~0x2;
            if (offset == 0) World_PlayModelSound(world, definition, root);
            slide(-step);
        }
    } else if (offset != 0) {
        // Opening is not clamped, so with an open position of -100 and a step of 30 the door goes
        // from -90 to -120. The comparison is therefore <=, and it makes the sound play once, at
        // the start of closing.
        if (offset <= open) World_PlayModelSound(world, definition, root);
        bits &= ~0x2;
        // The last step is cut to the remaining distance: from -30 with a step of 50 the door
        // moves 30 and rests exactly at 0, which ends this branch.
        slide(std::min<int64_t>(step, -int64_t{offset}));
    }
}
