// World objects: the pool, the object list and its walks, and the list
// callbacks that clear references to a dying army or runtime.
#include "world/world_object.h"

#include <cstring>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/field_visibility.h"
#include "terrain/target_acquisition.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/locomotion.h"
#include "world/model_runtime.h"

WorldObject* WorldObjectPoolBase;
uint8_t* WorldObjectPoolOrigin;

static WorldContext* WorldOf(const WorldObject* object) { return Ptr32_ToPointer<WorldContext>(object->world); }
static WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }

void World_SetObjectPool(uint32_t count, WorldObject* pool, WorldContext* world) {
    world->objectPool = Ptr32_FromPointer(pool);
    world->objectCount = count;
}

void World_SetLinkTable(uint32_t count, void* table, WorldContext* world) {
    world->soundTable = Ptr32_FromPointer(table);
    world->soundCount = count;
    if (table != nullptr) memset(table, 0, static_cast<size_t>(count) * 8);
}

WorldObject* WorldObject_Allocate(WorldContext* world) {
    WorldObject* pool = Ptr32_ToPointer<WorldObject>(world->objectPool);
    if (pool == nullptr) return nullptr;
    for (uint32_t i = 0; i < world->objectCount; ++i) {
        WorldObject* object = &pool[i];
        if ((object->flags & kObjectInUse) == 0) {
            object->flags = kObjectInUse;
            object->world = Ptr32_FromPointer(world);
            return object;
        }
    }
    return nullptr;
}

void WorldObject_LinkIntoList(WorldObject* object) {
    WorldContext* world = WorldOf(object);
    object->flags |= kObjectLinked;
    object->prev = 0;
    object->next = world->objects;
    if (WorldObject* head = ObjectAt(world->objects); head != nullptr) head->prev = Ptr32_FromPointer(object);
    world->objects = Ptr32_FromPointer(object);
}

// The walks in progress, innermost last. Each keeps the object it visits
// next; unlinking that object moves the cursor on to the object after it, so
// a hook that unlinks (and perhaps reuses) any record never leads a walk into
// a free record or back to the head.
struct WalkCursor {
    WorldObject* next;
    WalkCursor* outer;
};
static WalkCursor* innermostWalk;

void WorldObject_Unlink(WorldObject* object) {
    if ((object->flags & kObjectLinked) != 0) {
        WorldObject* prev = ObjectAt(object->prev);
        WorldObject* next = ObjectAt(object->next);
        if (prev != nullptr) {
            prev->next = object->next;
        } else {
            WorldOf(object)->objects = object->next;
        }
        if (next != nullptr) next->prev = object->prev;
        for (WalkCursor* walk = innermostWalk; walk != nullptr; walk = walk->outer) {
            if (walk->next == object) walk->next = next;
        }
    }
    object->flags = 0;
}

void WorldObjectList_ForEach(void* argument, void (*function)(void*, WorldObject*), WorldContext* world) {
    WalkCursor walk{ObjectAt(world->objects), innermostWalk};
    innermostWalk = &walk;
    while (WorldObject* object = walk.next) {
        walk.next = ObjectAt(object->next);
        function(argument, object);
    }
    innermostWalk = walk.outer;
}

void WorldObject_Remove(WorldContext* world, WorldObject* object) {
    switch (object->kind) {
        case kObjectModelNode:
            if (ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner); runtime != nullptr) {
                Army_Destroy(world, Ptr32_ToPointer<Army>(runtime->army));
            }
            break;
        case kObjectShot:
        case kObjectEffect:
            // The whole list is discarded: the record is freed without unlinking.
            object->flags &= ~(kObjectInUse | kObjectLinked);
            if (uint8_t* slot = Ptr32_ToPointer<uint8_t>(object->owner); slot != nullptr) {
                AssetBytes_Put32(slot, object->kind == kObjectShot ? 16 : 4, 0);
            }
            break;
        default:
            break;
    }
}

void WorldObject_ForgetArmy(Army* army, WorldObject* object) {
    const uint32_t link = Ptr32_FromPointer(army);
    if (object->kind == kObjectEffect) {
        if (uint8_t* slot = Ptr32_ToPointer<uint8_t>(object->owner);
            slot != nullptr && AssetBytes_Get32(slot, 28) == link) {
            AssetBytes_Put32(slot, 28, 0);
        }
        return;
    }
    if (object->kind == kObjectShot) {
        // Kills of a shot still in flight are nobody's once its army is gone
        // (the slot may be reused by another army).
        if (uint8_t* slot = Ptr32_ToPointer<uint8_t>(object->owner);
            slot != nullptr && AssetBytes_Get32(slot, 40) == link) {
            AssetBytes_Put32(slot, 40, 0);
        }
        return;
    }
    if (object->kind != kObjectModelNode) return;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
    if (runtime == nullptr) return;
    ModelRuntime_ForgetArmy(army, runtime);
    Army* other = Ptr32_ToPointer<Army>(runtime->army);
    if (other == nullptr) return;
    if (other->assigned == link) other->assigned = 0;
    if ((other->mode & 0x1) != 0 && other->target == link) {
        other->target = 0;
        other->mode &= ~(0x1u | 0x4u | 0x8u);
    }
}

void WorldObject_ForgetRuntime(ModelRuntime* runtime, WorldObject* object) {
    const uint32_t link = Ptr32_FromPointer(runtime);
    uint8_t* owner = Ptr32_ToPointer<uint8_t>(object->owner);
    if (owner == nullptr) return;
    switch (object->kind) {
        case kObjectEffect:
            if (AssetBytes_Get32(owner, 28) == link) AssetBytes_Put32(owner, 28, 0);
            break;
        case kObjectShot:
            if (AssetBytes_Get32(owner, 20) == link) AssetBytes_Put32(owner, 20, 0);
            break;
        case kObjectModelNode: {
            ModelRuntime* other = reinterpret_cast<ModelRuntime*>(owner);
            if (other->partner == link) other->partner = 0;
            const ModelDefinition* definition = ModelRuntime_Definition(other);
            if (definition != nullptr && AssetBytes_Get32(definition, 76) == 21 &&
                ModelRuntime_Word(other, 96) == static_cast<int32_t>(link)) {
                ModelRuntime_Word(other, 96) = 0;
            }
            break;
        }
        default:
            break;
    }
}

// --- hooks of kind 0 ---

static ModelRuntime* RuntimeOf(const WorldObject* object) { return Ptr32_ToPointer<ModelRuntime>(object->owner); }
static Army* ArmyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }

void ArmyObject_Tick(WorldContext* world, WorldObject* object) {
    ModelRuntime* runtime = RuntimeOf(object);
    Army* army = ArmyOf(runtime);
    const uint32_t faction = army->faction;
    ModelRuntime_TickTree(world, runtime);
    // A class tick that destroyed the model has freed the army's slot too.
    if (runtime->root == 0 || army->node == 0) return;
    if (faction != 0) TargetAcquisition_Retarget(world, army);
    army->gen -= TickStep;
    if (army->gen < 0) army->mode &= ~(0x4u | 0x8u);
    if ((army->flags & 0x2) != 0 && runtime->partner == 0) army->flags &= ~0x2u;
    if (army->pathCountdown != 0) --army->pathCountdown;
}

void ArmyObject_UpdateLight(WorldContext* world, WorldObject* object) {
    Army_UpdateVisibility(world, ArmyOf(RuntimeOf(object)));
    ModelNode_FadeTint(object);
}

void ArmyObject_RevealVision(WorldContext* world, WorldObject* object) {
    if (object->kind != kObjectModelNode) return;
    const Army* army = ArmyOf(RuntimeOf(object));
    const uint32_t faction = army->faction;
    if (faction == 0 || faction > 7) return;
    const uint32_t relations = Factions.records[faction].relations;
    const uint64_t level = army->classValue & 0xFF;
    uint64_t mask = 0;
    for (uint32_t k = 1; k < 8; ++k) {
        if (((relations >> (4 * k)) & 0x8) != 0) mask |= level << (8 * k);
    }
    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const int32_t x = object->matrix.m[9], y = object->matrix.m[10], z = object->matrix.m[11];
    FieldVisibility_Reveal(mask, static_cast<int32_t>(army->partMaxima[0]),
                           static_cast<int32_t>(army->partMaxima[1]) + z, y, x, grid);
    if (((relations >> (4 * (world->viewFaction % 8))) & 0x8) != 0) {
        FieldVisibility_MarkPlayerRadius(static_cast<int32_t>(army->partMaximum4), y, x, faction, grid);
    }
}

void ArmyObject_FrameSounds(WorldContext* world, WorldObject* object) {
    ModelRuntime_FrameSoundsTree(world, RuntimeOf(object));
}

void ArmyObject_RefreshLight(WorldContext* world, WorldObject* object) {
    if (object->kind != kObjectModelNode) return;
    object->flags &= ~(kObjectTintBright | kObjectTintMarked);
    Army_UpdateVisibility(world, ArmyOf(RuntimeOf(object)));
    ModelTint_ApplyForState(object);
}

// --- walks ---

void WorldObject_CallHook(uint32_t set, WorldContext* world, WorldObject* object) {
    if (object->kind > kObjectEffect) return;
    CodeWord_Call<WorldObjectHook>(WorldObjectHookTable[set * 3 + object->kind], world, object);
}

void WorldObjectList_CallHooks(uint32_t set, WorldContext* world) {
    struct Walk {
        uint32_t set;
        WorldContext* world;
    } walk{set, world};
    WorldObjectList_ForEach(
        &walk,
        [](void* argument, WorldObject* object) {
            const Walk* w = static_cast<const Walk*>(argument);
            WorldObject_CallHook(w->set, w->world, object);
        },
        world);
}

void WorldObjectList_PutModelsOnGround(WorldContext* world) {
    WorldObjectList_ForEach(
        world,
        [](void* argument, WorldObject* object) {
            if (object->kind != kObjectModelNode) return;
            const ModelRuntime* runtime = RuntimeOf(object);
            const ModelDefinition* definition = ModelRuntime_Definition(runtime);
            if (definition == nullptr) return;
            Locomotion_PlaceModel(definition, object->matrix.m[10], object->matrix.m[9], object,
                                  static_cast<WorldContext*>(argument));
            ModelNode_UpdateTransforms(object);
        },
        world);
}
