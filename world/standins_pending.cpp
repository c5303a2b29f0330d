// Stand-ins of the model runtimes, the object hooks and the node transforms
// that the session and the tick call, until the world's own land: delete this
// file then. Runtimes are not created; damage lowers the health word.
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

ModelRuntime* ModelRuntimePoolBase = nullptr;
uint8_t* ModelRuntimePoolOrigin = nullptr;
uint32_t ModelRuntimePool_Allocate() {
    void* pool = nullptr;
    uint32_t error = ArenaHooks.Alloc(sizeof(ModelRuntime) * kModelRuntimePoolCount, &pool);
    if (error != 0) return error;
    std::memset(pool, 0, sizeof(ModelRuntime) * kModelRuntimePoolCount);
    ModelRuntimePoolBase = static_cast<ModelRuntime*>(pool);
    ModelRuntimePoolOrigin = static_cast<uint8_t*>(pool) - 1;
    return 0;
}
void ModelRuntimePool_Free() {
    if (ModelRuntimePoolBase != nullptr) ArenaHooks.Free(ModelRuntimePoolBase);
    ModelRuntimePoolBase = nullptr;
    ModelRuntimePoolOrigin = nullptr;
}
void ModelRuntime_Deactivate(void*, Army*) {}
void ModelRuntime_ApplyDamage(int32_t amount, ModelRuntime* runtime) { runtime->health -= amount; }
void WorldObjectList_CallHooks(uint32_t, WorldContext*) {}
void WorldObject_Remove(WorldContext*, WorldObject* object) {
    WorldObject_Unlink(object);
    std::memset(object, 0, sizeof(WorldObject));
}
void ArmyObject_RefreshLight(WorldContext*, WorldObject*) {}
void ArmyObject_RevealVision(WorldContext*, WorldObject*) {}
void ModelNode_UpdateTransforms(WorldObject*) {}

// A runtime record from the pool with its root node linked into the world's
// list; its health the definition's maximum.
uint32_t ModelRuntime_Create(uint32_t, uint32_t, Army* army, uint32_t definitionId, WorldContext* world,
                             ModelRuntime** out) {
    *out = nullptr;
    if (ModelRuntimePoolBase == nullptr) return 20;
    ModelDefinition* definition = ModelAsset_Find(definitionId);
    if (definition == nullptr) return 62;
    ModelRuntime* runtime = nullptr;
    for (uint32_t i = 0; i < kModelRuntimePoolCount && runtime == nullptr; ++i) {
        if (ModelRuntimePoolBase[i].root == 0) runtime = &ModelRuntimePoolBase[i];
    }
    if (runtime == nullptr) return 20;
    WorldObject* node = WorldObject_Allocate(world);
    if (node == nullptr) return 20;
    std::memset(runtime, 0, sizeof(ModelRuntime));
    runtime->definition = Ptr32_FromPointer(definition);
    runtime->root = Ptr32_FromPointer(node);
    runtime->army = Ptr32_FromPointer(army);
    runtime->health = static_cast<int32_t>(AssetBytes_Get32(definition, 96));
    node->kind = 0;
    node->owner = Ptr32_FromPointer(runtime);
    WorldObject_LinkIntoList(node);
    *out = runtime;
    return 0;
}

void ModelRuntime_Destroy(WorldContext*, ModelRuntime* runtime) {
    WorldObject* node = Ptr32_ToPointer<WorldObject>(runtime->root);
    if (node != nullptr) {
        WorldObject_Unlink(node);
        std::memset(node, 0, sizeof(WorldObject));
    }
    std::memset(runtime, 0, sizeof(ModelRuntime));
}

void ModelNode_ComposeSubtree(WorldObject*) {}
