// The class ticks of the producers: factories (class 13), which build an
// army from the faction's production queue and send it out through their
// door, and ready-list producers (class 11), which put the finished design
// on the faction's ready list for the player to place.
#include <algorithm>
#include <set>

#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/army.h"
#include "world/buildings.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/tech_tree.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// Definition words.
constexpr uint32_t kDefId = 8;
constexpr uint32_t kDefDoorSpeed = 12;
constexpr uint32_t kDefProductMask = 196;
constexpr uint32_t kDefFirstClip = 352;
constexpr uint32_t kDefLaterClip = 356;
constexpr uint32_t kDefBuiltCount = 432;

// Production queue entries (army asset records).
constexpr uint32_t kEntryId = 8;
constexpr uint32_t kEntryKindMask = 20;
constexpr uint32_t kEntryTime = 36;
constexpr uint32_t kEntryCost = 40;
constexpr uint32_t kEntryEnergy = 44;
constexpr uint32_t kEntryTree = 12;

// The kind bit of designs a ready-list producer builds.
constexpr uint32_t kReadyListKind = 0x10;
// Exit points of the factory's root mesh: kind 5, index 0 where the army is
// made, index 1 the door it leaves by.
constexpr uint32_t kPointExit = 5;
// State bits that keep an idle producer from taking an order.
constexpr uint32_t kNoOrderBits = kRuntimeUnpowered | kRuntimeHalted | kRuntimeResearching | kRuntimeResearchRequested;
// Army flags of a new factory army.
constexpr uint32_t kNewArmyFlags = 0x402;

uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
Army* ArmyAt(uint32_t link) { return Ptr32_ToPointer<Army>(link); }
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }
uint32_t WrapUnsigned(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

bool Stopped(const ModelRuntime* runtime) { return (runtime->state & (kRuntimeUnpowered | kRuntimeHalted)) != 0; }

FactionRecord* FactionOf(const ModelRuntime* runtime) {
    const Army* army = ArmyAt(runtime->army);
    return army != nullptr && Faction_IsValid(army->faction) ? &Factions.records[army->faction] : nullptr;
}

// The exit point `index` of the root node's mesh in world coordinates.
bool ExitPoint(const WorldObject* root, uint32_t index, FixedVector* out) {
    const void* mesh = root != nullptr ? Ptr32_ToPointer<const void>(root->mesh) : nullptr;
    const uint8_t* entry = nullptr;
    if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(index, kPointExit, mesh, &entry)) return false;
    ModelNode_LocalToWorld(out, entry, root);
    return true;
}

// Takes the first queue entry that `qualifies` and the faction's first
// stock pays for; false when none. A count above the queue's 64 entries
// reads as 64.
template <class Qualifies>
bool TakeOrder(ModelRuntime* runtime, Qualifies qualifies) {
    FactionRecord* faction = FactionOf(runtime);
    if (faction == nullptr) return false;
    const uint32_t count = std::min(faction->queueCount, kFactionListEntries);
    for (uint32_t i = 0; i < count; ++i) {
        const ArmyAssetRecord* entry = Ptr32_ToPointer<const ArmyAssetRecord>(faction->productionQueue[i]);
        if (entry == nullptr || !qualifies(Get(entry, kEntryKindMask))) continue;
        const int32_t cost = static_cast<int32_t>(Get(entry, kEntryCost));
        if (faction->stockA < cost) continue;
        faction->stockA = Wrap(int64_t{faction->stockA} - cost);
        const uint32_t energy = Get(entry, kEntryEnergy);
        Word(runtime, kProductionProgress) = 0;
        Word(runtime, kProductionEnergy) = static_cast<int32_t>(energy);
        Word(runtime, kProductionAsset) = static_cast<int32_t>(Get(entry, kEntryId));
        runtime->energyUse = WrapUnsigned(int64_t{runtime->energyUse} + energy);
        Word(runtime, kProductionTime) =
            static_cast<int32_t>(Production_TimeFor(Get(entry, kEntryTime), FactionServices_GameFlags()));
        std::copy(faction->productionQueue + i + 1, faction->productionQueue + count, faction->productionQueue + i);
        faction->productionQueue[count - 1] = 0;
        faction->queueCount = count - 1;
        runtime->state |= kRuntimeBusy;
        return true;
    }
    return false;
}

// Progress by the tick step; true once it reaches the production time.
bool Advance(ModelRuntime* runtime) {
    int32_t& progress = Word(runtime, kProductionProgress);
    progress = Wrap(int64_t{progress} + TickStep);
    return progress >= Word(runtime, kProductionTime);
}

// Ends the energy use of a finished production.
void EndProduction(ModelRuntime* runtime) {
    runtime->energyUse = WrapUnsigned(int64_t{runtime->energyUse} - static_cast<uint32_t>(Word(runtime, kProductionEnergy)));
    Word(runtime, kProductionEnergy) = 0;
}

// The announcement of a produced model: its first clip for the first such
// alert of the definition, the later clip afterwards. The count is display
// state only.
uint32_t AnnouncementClip(ModelDefinition* produced) {
    if (produced == nullptr) return 0;
    const uint32_t built = Get(produced, kDefBuiltCount);
    AssetBytes_Put32(produced, kDefBuiltCount, built + 1);
    return Get(produced, built == 0 ? kDefFirstClip : kDefLaterClip);
}

uint32_t ViewWord(const WorldContext* world) { return world->words92[6]; }

// An alert of the view faction, inserted also without a clip.
void Alert(const WorldContext* world, uint32_t angle, const WorldObject* node, uint32_t priority, uint32_t clip) {
    if (FactionServiceSlots.AlertList_Insert == nullptr) return;
    FactionServiceSlots.AlertList_Insert(1, 0, ViewWord(world), angle, node->matrix.m[10], node->matrix.m[9], priority,
                                         clip);
}

void NoteNoExits(const ModelDefinition* definition) {
    static std::set<const void*> noted;
    if (!noted.insert(definition).second) return;
    Log_Write("factory: definition %u lacks exit point 0 or 1; it takes no production order", Get(definition, kDefId));
}

// The door: the root's scroll offset of the scrolled door texture.
int32_t& DoorOf(WorldObject* root) { return root->scrollOffsets[1]; }

// State 1: the production runs on; once its time is reached the army is made
// at exit point 0 facing exit point 1 and the door starts to open.
void FactoryProduce(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition, WorldObject* root) {
    if (Stopped(runtime)) return;
    const bool done = Advance(runtime);
    ModelClass_TickEmitters(world, runtime);
    BuildingClass_PartsStep(world, runtime);
    FixedVector made{}, exit{};
    if (!done || !ExitPoint(root, 0, &made) || !ExitPoint(root, 1, &exit)) return;
    FactionRecord* faction = FactionOf(runtime);
    const Army* own = ArmyAt(runtime->army);
    if (faction == nullptr || own == nullptr) return;
    const uint32_t facing = static_cast<uint32_t>(FixedMath_Atan2(Wrap(int64_t{exit.y} - made.y),
                                                                  Wrap(int64_t{exit.x} - made.x))) & 0xFFFF;
    uint32_t error = 0;
    Army* army = Army_Create(4, facing, made.y, made.x, own->faction,
                             static_cast<uint32_t>(Word(runtime, kProductionAsset)), world, &error);
    if (army == nullptr) return;
    faction->unitsBuilt += 1;
    army->flags |= kNewArmyFlags;
    FactoryClass_PlayDoorSound(world, runtime, definition);
    Word(runtime, kFactoryArmy) = static_cast<int32_t>(Ptr32_FromPointer(army));
    EndProduction(runtime);
    Word(runtime, kFactoryDoorState) = kDoorOpening;
    army->flags |= kArmyOrderLock;
    ModelRuntime* armyRuntime = RuntimeAt(army->runtime);
    if (armyRuntime != nullptr) armyRuntime->partner = Ptr32_FromPointer(runtime);
    const WorldObject* node = ObjectAt(army->node);
    if (army->faction == world->viewFaction && node != nullptr) {
        const uint32_t angle = WrapUnsigned(int64_t{node->heading} + 0x8800) & 0xFFFF;
        ModelDefinition* produced = armyRuntime != nullptr ? ModelRuntime_Definition(armyRuntime) : nullptr;
        Alert(world, angle, node, 2, AnnouncementClip(produced));
    }
}

}  // namespace

uint32_t Production_TimeFor(uint32_t time, uint32_t gameFlags) {
    return (gameFlags & kGameFlagFastProduction) != 0 ? time / 16 + 1 : time;
}

void FactoryClass_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    FixedVector exit{};
    if ((Word(runtime, kFactoryRallyUnset) & 1) != 0 && ExitPoint(root, 1, &exit)) {
        Word(runtime, kFactoryRallyX) = exit.x;
        Word(runtime, kFactoryRallyY) = exit.y;
        Word(runtime, kFactoryRallyUnset) &= ~1;
    }
    if (root->childCount > 3 && root->children[3] != 0) {
        ModelNode_FreeTree(ObjectAt(root->children[3]));
        root->children[3] = 0;
    }

    int32_t& state = Word(runtime, kFactoryDoorState);
    int32_t& door = DoorOf(root);
    const int64_t doorStep = int64_t{static_cast<int32_t>(Get(definition, kDefDoorSpeed))} * TickStep;
    switch (state) {
        case kDoorIdle:
            if ((runtime->state & kRuntimeResearching) != 0) {
                if (!Stopped(runtime)) {
                    ModelClass_TickEmitters(world, runtime);
                    BuildingClass_PartsStep(world, runtime);
                }
            } else if ((runtime->state & kNoOrderBits) == 0) {
                // Without both exit points the army could never leave: the
                // order stays in the queue for another factory.
                FixedVector point{};
                if (!ExitPoint(root, 0, &point) || !ExitPoint(root, 1, &point)) {
                    NoteNoExits(definition);
                } else {
                    const uint32_t products = Get(definition, kDefProductMask);
                    if (TakeOrder(runtime, [products](uint32_t kinds) { return (kinds & products) != 0; })) {
                        state = kDoorProducing;
                    }
                }
            }
            break;
        case kDoorProducing:
            FactoryProduce(world, runtime, definition, root);
            break;
        case kDoorOpening:
            door = Wrap(std::min<int64_t>(int64_t{door} + doorStep, kFactoryDoorOpen));
            if (door >= kFactoryDoorOpen) {
                state = kDoorWaiting;
                Army* army = ArmyAt(static_cast<uint32_t>(Word(runtime, kFactoryArmy)));
                if (army != nullptr && ExitPoint(root, 1, &exit)) {
                    Army_OrderMoveVia(Word(runtime, kFactoryRallyY), Word(runtime, kFactoryRallyX), exit.y, exit.x,
                                      army);
                    if (ModelRuntime* armyRuntime = RuntimeAt(army->runtime); armyRuntime != nullptr) {
                        armyRuntime->partner = Ptr32_FromPointer(runtime);
                    }
                }
            }
            break;
        case kDoorWaiting: {
            // An army that died at the door (its link cleared) counts as gone.
            const Army* army = ArmyAt(static_cast<uint32_t>(Word(runtime, kFactoryArmy)));
            const ModelRuntime* armyRuntime = army != nullptr ? RuntimeAt(army->runtime) : nullptr;
            if (armyRuntime != nullptr && armyRuntime->partner == Ptr32_FromPointer(runtime)) break;
            Word(runtime, kFactoryArmy) = 0;
            state = kDoorClosing;
            FactoryClass_PlayDoorSound(world, runtime, definition);
            break;
        }
        case kDoorClosing:
            door = Wrap(std::max<int64_t>(int64_t{door} - doorStep, 0));
            if (door <= 0) {
                state = kDoorIdle;
                runtime->state &= ~kRuntimeBusy;
            }
            break;
        default:
            break;
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}

void RuntimeClass11_Tick(WorldContext* world, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    WorldObject* root = ObjectAt(runtime->root);
    if (definition == nullptr || root == nullptr) return;
    int32_t& state = Word(runtime, kProducerState);
    if (state == 0) {
        if ((runtime->state & kRuntimeResearching) != 0) {
            if (!Stopped(runtime)) {
                ModelClass_TickEmitters(world, runtime);
                BuildingClass_PartsStep(world, runtime);
            }
        } else if ((runtime->state & kNoOrderBits) == 0 &&
                   TakeOrder(runtime, [](uint32_t kinds) { return (kinds & kReadyListKind) != 0; })) {
            state = 1;
        }
    } else if (state == 1 && !Stopped(runtime)) {
        const bool done = Advance(runtime);
        ModelClass_TickEmitters(world, runtime);
        BuildingClass_PartsStep(world, runtime);
        FactionRecord* faction = FactionOf(runtime);
        const uint32_t id = static_cast<uint32_t>(Word(runtime, kProductionAsset));
        ArmyAssetRecord* asset = nullptr;
        const bool found = done && ArmyAsset_FindOrReport(id, &asset) == 0 && asset != nullptr;
        // A full ready list keeps the paid army here until room frees.
        const bool full = faction != nullptr && faction->readyCount >= kFactionListEntries;
        if (done && !(found && full)) {
            // Waiting does not run the progress on.
            state = 0;
            runtime->state &= ~kRuntimeBusy;
            EndProduction(runtime);
            Word(runtime, kProductionAsset) = 0;
            if (found && faction != nullptr) {
                faction->readyList[faction->readyCount] = Ptr32_FromPointer(asset);
                faction->readyCount += 1;
                const Army* army = ArmyAt(runtime->army);
                if (army != nullptr && army->faction == world->viewFaction) {
                    if (FactionServiceSlots.ReadyListPanel_Refresh != nullptr) FactionServiceSlots.ReadyListPanel_Refresh(world);
                    ArmyTreeNode* tree = Ptr32_ToPointer<ArmyTreeNode>(Get(asset, kEntryTree));
                    ModelDefinition* produced = tree != nullptr ? FactionModel_Find(army->faction, tree) : nullptr;
                    const uint32_t angle = WrapUnsigned(int64_t{root->heading} + 6144) & 0xFFFF;
                    Alert(world, angle, root, 3, AnnouncementClip(produced));
                }
            }
        } else if (done) {
            Word(runtime, kProductionProgress) = Word(runtime, kProductionTime);
        }
    }
    ModelRuntime_EmitDamageSmoke(world, runtime);
}
