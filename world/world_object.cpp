// World objects: the pool, the object list and its walks, and the list
// callbacks that clear references to a dying army or runtime.
#include "world/world_object.h"

#include <cstring>

#include "core/ptr32.h"
#include "world/army.h"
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
