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

struct AttachmentEntry {
    uint32_t child;  // attached child ModelRuntime (0 = slot free)
    uint32_t point;  // the mesh attachment entry the point came from
    uint32_t node;   // the parent node that carries the point
    uint32_t slot;   // child slot of that node, 0..5
    int32_t localRoll, localPitch, localHeading;  // given to the child's root node
    uint32_t unused;
};
static_assert(sizeof(AttachmentEntry) == 32);
static_assert(offsetof(AttachmentEntry, node) == 8 && offsetof(AttachmentEntry, localRoll) == 16);
static_assert(offsetof(AttachmentEntry, localHeading) == 24);

struct ModelRuntime {
    uint32_t definition;       // 0: the ModelDefinition
    uint32_t root;             // 4: root WorldObject; 0 = record free
    uint32_t army;             // 8: the owning Army
    uint32_t attachmentCount;  // 12: entries in use, 0..6
    int32_t classState16[8];   // 16..47
    uint32_t words48[2];
    uint32_t destroyed;        // 56: itself once destroyed by damage
    int32_t health;            // 60
    int32_t effectCountdowns[8];  // 64
    int32_t classState96[33];  // 96..227
    uint32_t word228, word232;  // both 1 at creation
    uint32_t state;            // 236: RuntimeStateFlags
    uint32_t partner;          // 240
    uint32_t energyUse;        // 244
    int32_t regenTimer;        // 248
    int32_t slowTimer;         // 252
    uint32_t researchTech;     // 256
    uint32_t researchDuration;  // 260
    uint32_t researchProgress;  // 264
    uint32_t researchEnergy;   // 268
    uint32_t researchCost;     // 272
    int32_t smokeCountdown;    // 276
    int32_t smokePoint;        // 280
    uint32_t words284[9];
    AttachmentEntry attachments[6];  // 320
};
static_assert(sizeof(ModelRuntime) == 512);
static_assert(offsetof(ModelRuntime, attachmentCount) == 12 && offsetof(ModelRuntime, classState16) == 16);
static_assert(offsetof(ModelRuntime, destroyed) == 56 && offsetof(ModelRuntime, health) == 60);
static_assert(offsetof(ModelRuntime, effectCountdowns) == 64 && offsetof(ModelRuntime, classState96) == 96);
static_assert(offsetof(ModelRuntime, word228) == 228 && offsetof(ModelRuntime, state) == 236);
static_assert(offsetof(ModelRuntime, partner) == 240 && offsetof(ModelRuntime, energyUse) == 244);
static_assert(offsetof(ModelRuntime, regenTimer) == 248 && offsetof(ModelRuntime, slowTimer) == 252);
static_assert(offsetof(ModelRuntime, researchTech) == 256 && offsetof(ModelRuntime, researchCost) == 272);
static_assert(offsetof(ModelRuntime, smokeCountdown) == 276 && offsetof(ModelRuntime, smokePoint) == 280);
static_assert(offsetof(ModelRuntime, attachments) == 320);

// A class-state word by its byte offset in the record (16..47 or 96..235).
inline int32_t& ModelRuntime_Word(ModelRuntime* runtime, uint32_t offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(runtime) + offset);
}

enum RuntimeStateFlags : uint32_t {
    kRuntimeUnpowered = 0x1,       // health decays towards 3/4, no research progress
    kRuntimeClassState = 0x2,      // class state (the third moving part's direction)
    kRuntimePowerLossApplied = 0x4,  // the army's statistics know it is unpowered
    kRuntimeHalted = 0x8,          // destroyed or halted; given to every attached runtime
    kRuntimeDismantling = 0x10,
    kRuntimeNoRemains = 0x20,      // gone without remains: no destruction sequence
    kRuntimeResearching = 0x40,
    kRuntimeResearchRequested = 0x80,  // paid when the faction can afford it
    kRuntimeBusy = 0x100,          // producing; keeps a request from starting research
    kRuntimeDismantled = 0x200,    // toggled with 0x10 when dismantling ends
    kRuntimeNoRegeneration = 0x400,
};

inline constexpr uint32_t kModelRuntimePoolCount = 8192;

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
