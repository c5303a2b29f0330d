// Model runtimes: the live instance of one model definition, with its health,
// energy, research and class state, the tree of world objects that draws it
// and up to six attached child models. Runtimes live in one pool of 8192
// 512-byte records (saved as a raw pool dump, so offsets are the format).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ptr32.h"
#include "data/asset_types.h"
#include "world/world_object.h"
#include "world/world_records.h"

extern ModelRuntime* ModelRuntimePoolBase;
extern uint8_t* ModelRuntimePoolOrigin;

// The first entry of the mesh's attachment table that is a child-node slot
// (bits 1..3 clear) for child `index`; null when there is none.
const uint8_t* ModelMesh_ChildSlotEntry(const void* mesh, uint32_t index);

uint32_t ModelRuntimePool_Allocate();
void ModelRuntimePool_Free();
// 0, 20 (no pool, pool full, no nodes) or 62 (no such definition, a class
// outside 0..23, or a definition whose root MDL node is an attachment point).
uint32_t ModelRuntime_Create(uint32_t palette, uint32_t texture, Army* army, uint32_t definitionId,
                             WorldContext* world, ModelRuntime** out);
void ModelRuntime_Destroy(WorldContext* world, ModelRuntime* runtime);
bool ModelRuntime_BuildNodeTree(uint32_t palette, uint32_t texture, ModelRuntime* runtime,
                                const ModelDefinitionNode* mdlNode, WorldContext* world, WorldObject** out);
void ModelNode_FreeTree(WorldObject* node);
// Mounts the child models of an army tree on the runtime, recursively: 0, or
// the error of the first child runtime that could not be made (20, 62).
uint32_t ModelRuntime_AttachChildModels(uint32_t faction, uint32_t palette, uint32_t texture, ModelRuntime* parent,
                                        const ArmyTreeNode* armyTreeNode, WorldContext* world);
bool ModelRuntime_AttachChild(uint32_t palette, uint32_t texture, uint32_t slot, uint32_t definitionId,
                              ModelRuntime* parent, WorldContext* world, ModelRuntime** out);
void ModelNode_SetSkinTree(uint32_t palette, uint32_t texture, WorldObject* node);

int32_t ModelRuntime_TreeHealth(const Army* army);
int64_t ModelRuntime_HealthFraction(const ModelRuntime* runtime);
int64_t Army_HealthFraction(const Army* army);
uint64_t ModelRuntime_EnergyUse(const ModelRuntime* runtime);
uint64_t Army_EnergyUse(const Army* army);
uint64_t Army_EnergyUseTotals(const Army* army);
void Army_RecomputeStats(Army* army);
void ModelRuntime_ApplyUpgrades(uint32_t faction, ModelRuntime* runtime);
void Army_ApplyUpgrades(uint32_t faction, Army* army);
void ModelRuntime_Deactivate(void* caller, Army* army);
// Plain damage: what passes the runtime's health goes on to the runtime
// that carries it, and so on up. A root model it destroys counts as lost to
// no one (ModelRuntime_CountLoss).
void ModelRuntime_ApplyDamage(int32_t amount, ModelRuntime* runtime);
// The same without the counters: the root model it destroyed (the last of
// the chain, one that no runtime carries), or null.
ModelRuntime* ModelRuntime_DamageChain(int32_t amount, ModelRuntime* runtime);
// Clears the factory links to `army` in the runtime's tree.
void ModelRuntime_ForgetArmy(Army* army, ModelRuntime* runtime);

// The runtime's definition, root node and army.
inline ModelDefinition* ModelRuntime_Definition(const ModelRuntime* runtime) {
    return Ptr32_ToPointer<ModelDefinition>(runtime->definition);
}

// The common tick of a runtime tree: the runtime's class tick, then health
// regeneration and decay, dismantling with refunds, the destruction sequence
// and research; then the same for every attached runtime, which inherits the
// halted bit 0x8.
void ModelRuntime_TickTree(WorldContext* world, ModelRuntime* runtime);
