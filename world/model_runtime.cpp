// Model runtimes: the pool, creating and destroying runtimes with their node
// trees and mounted child models, the walks over a runtime tree and damage.
#include "world/model_runtime.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/log.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/sprite_asset.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/lobby.h"
#include "world/runtime_common.h"
#include "world/shots.h"
#include "world/tech_tree.h"

// Keeps the live instances of model definitions in one fixed pool, where a record whose root link
// is 0 is free. Creation claims a free record, fills it from the definition, builds its world
// objects and runs the class hook last; child models are runtimes of their own, grafted onto
// attachment points found during that build. Health, energy, upgrade and stat walks go down
// through the attachment entries, while damage climbs the other way, from a root node's parent to
// the runtime owning that parent. Destruction releases children first, then the nodes, and for a
// runtime nothing carries, the army as well. Army maxima and damage sums are derived values,
// rebuilt from the tree when a mounted part is lost or upgraded.
ModelRuntime* ModelRuntimePoolBase;
uint8_t* ModelRuntimePoolOrigin;

static constexpr uint32_t kModelRuntimePoolBytes = kModelRuntimePoolCount * sizeof(ModelRuntime);
// 8192 records of 512 bytes make 4,194,304 bytes, or 0x400000. A changed record size stops the
// build here instead of shifting every offset in saved pool dumps.
static_assert(kModelRuntimePoolBytes == 0x400000);

static WorldObject* ObjectAt(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
static ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }
static int32_t GetSigned(const void* record, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(record, offset));
}
// Bounds each walk over the attachments by the six entries a record holds, even when a loaded
// count is larger.
static uint32_t AttachmentSlots(const ModelRuntime* runtime) { return std::min<uint32_t>(runtime->attachmentCount, 6); }

uint32_t ModelRuntimePool_Allocate() {
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(kModelRuntimePoolBytes, &block); result != 0) return result;
    // Zeroing makes every root link 0, which is what marks all records as free.
    memset(block, 0, kModelRuntimePoolBytes);
    ModelRuntimePoolBase = static_cast<ModelRuntime*>(block);
    // One byte before the pool, so a distance measured from here is 1 for the first record and
    // never 0 for a record.
    ModelRuntimePoolOrigin = static_cast<uint8_t*>(block) - 1;
    return 0;
}

// Gives back the mesh buffers that model nodes loaded for themselves; each
// buffer is freed once, whoever releases it first.
static void ModelData_FreeNodeBuffers(uint8_t* node, uint32_t depth) {
    // The depth limit ends the recursion even if the node links of the model data form a loop.
    if (node == nullptr || depth > 64) return;
    // Nodes with any of the low four bits of word 4 set are attachment points and own no buffer;
    // word 52 tells whether this node has one to give back.
    if ((Get(node, 4) & 0xF) == 0 && Get(node, 52) != 0) {
        SpriteAsset_Release(Ptr32_ToPointer<SpriteAsset>(Get(node, 48)));
        // Clearing the word makes a second visit to a node shared by several definitions skip the
        // release.
        AssetBytes_Put32(node, 52, 0);
    }
    const uint32_t count = std::min<uint32_t>(Get(node, 20), 6);
    for (uint32_t i = 0; i < count; ++i)
        ModelData_FreeNodeBuffers(Ptr32_ToPointer<uint8_t>(Get(node, 24 + 4 * i)), depth + 1);
}

// Drops the whole pool at once: no destroy hooks run and no world objects are returned here.
// Afterwards the null base makes ModelRuntime_Create answer 20.
void ModelRuntimePool_Free() {
    if (ModelRuntimePoolBase != nullptr) ArenaHooks.Free(ModelRuntimePoolBase);
    ModelRuntimePoolBase = nullptr;
    ModelRuntimePoolOrigin = nullptr;
    // Taken by reference so that the assignments below empty the table entry itself. The node
    // buffers must go first, since the entry is the path to them.
    for (ModelDefinition*& definition : ModelDefinitionTable) {
        if (definition == nullptr) continue;
        ModelData_FreeNodeBuffers(Ptr32_ToPointer<uint8_t>(Get(definition, 100)), 0);
        definition = nullptr;
    }
}

// --- node trees ---

// The first entry of the mesh's attachment table that is a child-node slot
// (bits 1..3 clear) for child `index`; null when there is none.
const uint8_t* ModelMesh_ChildSlotEntry(const void* mesh, uint32_t index) {
    if (mesh == nullptr) return nullptr;
    // Word 228 is the table's offset from the start of the mesh, word 232 its number of 16-byte
    // entries.
    const uint8_t* table = static_cast<const uint8_t*>(mesh) + Get(mesh, 228);
    const uint32_t count = Get(mesh, 232);
    for (uint32_t i = 0; i < count; ++i) {
        // Bit 0 is ignored and the bits from 4 up hold the child index: 0x20 and 0x21 both match
        // index 2, while 0x22 has bit 1 set and is passed over.
        const uint32_t word = Get(table, 16 * i);
        if ((word & 0xE) == 0 && (word >> 4) == index) return table + 16 * i;
    }
    return nullptr;
}

// Builds one world object per model node, depth first. True with a null `out` means the node is an
// attachment point, which the caller records; false means no world object was left, and then this
// subtree has already been given back. Attachment points are appended to the runtime, so
// attachmentCount must be 0 before the root call.
bool ModelRuntime_BuildNodeTree(uint32_t palette, uint32_t texture, ModelRuntime* runtime,
                                const ModelDefinitionNode* mdlNode, WorldContext* world, WorldObject** out) {
    *out = nullptr;
    if ((Get(mdlNode, 4) & 0xF) != 0) return true;  // an attachment point
    WorldObject* node = WorldObject_Allocate(world);
    if (node == nullptr) return false;
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const Army* army = Ptr32_ToPointer<Army>(runtime->army);
    node->kind = kObjectModelNode;
    // Stays zero for a root; for a child the calling level overwrites it with the offset from the
    // parent's mesh, which alone knows where the child sits.
    node->localOffset[0] = node->localOffset[1] = node->localOffset[2] = 0;
    node->localRoll = GetSigned(mdlNode, 8);
    node->localPitch = GetSigned(mdlNode, 12);
    node->localHeading = GetSigned(mdlNode, 16);
    node->word68 = -1;
    // This back link is how damage and destruction get from a carrying node to its runtime.
    node->owner = Ptr32_FromPointer(runtime);
    node->flags |= kObjectMatrixChanged;
    if (army != nullptr && army->faction != 0) node->flags |= kObjectFactionOwned;
    node->textureFrame = 0;
    node->tint = 0xFFFFFFFFu;
    const uint32_t definitionFlags = Get(definition, 104);
    if ((definitionFlags & 0x10) != 0) node->flags |= kObjectTintLight;
    if ((definitionFlags & 0x20) != 0) node->flags |= kObjectDefinitionFlag20;
    // Inverted compared with the two tests above: the object flag is set when the definition bit
    // is clear.
    if ((definitionFlags & 0x40) == 0) node->flags |= kObjectDefinitionFlag40Clear;
    node->palette = palette;
    node->texture = texture;
    node->mesh = Get(mdlNode, 48);
    node->word92 = node->word96 = node->word188 = 0;
    const void* mesh = Ptr32_ToPointer<const void>(node->mesh);
    node->radius = mesh != nullptr ? GetSigned(mesh, 216) : 0;
    node->parent = 0;
    // Cleared before any child is built, because slots may stay empty and ModelNode_FreeTree reads
    // them all if the build fails halfway.
    std::fill(std::begin(node->children), std::end(node->children), 0u);

    uint32_t count = Get(mdlNode, 20);
    if (count > 6) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("model: MDL node with %u children, only the first 6 are created", count);
        }
        count = 6;
    }
    // Set before the loop so that a failure inside it frees the children linked so far. It counts
    // slots, not live children, so walkers must test each link for null.
    node->childCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = ModelMesh_ChildSlotEntry(mesh, i);
        const ModelDefinitionNode* childMdl = Ptr32_ToPointer<const ModelDefinitionNode>(Get(mdlNode, 24 + 4 * i));
        // A child without a matching mesh entry has no position, so its slot stays 0 and its whole
        // subtree is left out.
        if (entry == nullptr || childMdl == nullptr) continue;
        WorldObject* child = nullptr;
        if (!ModelRuntime_BuildNodeTree(palette, texture, runtime, childMdl, world, &child)) {
            // Give back the nodes this tree took so far.
            ModelNode_FreeTree(node);
            return false;
        }
        if (child != nullptr) {
            node->children[i] = Ptr32_FromPointer(child);
            child->parent = Ptr32_FromPointer(node);
            child->localOffset[0] = GetSigned(entry, 4);
            child->localOffset[1] = GetSigned(entry, 8);
            child->localOffset[2] = GetSigned(entry, 12);
        } else if (runtime->attachmentCount < 6) {
            // The order in which the depth-first build meets attachment points gives them their
            // numbers, and those are the slots that child models are mounted by. A point beyond
            // the sixth is not recorded.
            AttachmentEntry& point = runtime->attachments[runtime->attachmentCount++];
            point.child = 0;
            point.point = Ptr32_FromPointer(entry);
            point.node = Ptr32_FromPointer(node);
            point.slot = i;
            point.localRoll = GetSigned(childMdl, 8);
            point.localPitch = GetSigned(childMdl, 12);
            point.localHeading = GetSigned(childMdl, 16);
        }
    }
    *out = node;
    return true;
}

// Frees children before their parent and clears the node's link in whatever carries it. Since
// mounted models hang in the same child slots, their nodes would go too; ModelRuntime_Destroy
// therefore destroys attached runtimes first.
void ModelNode_FreeTree(WorldObject* node) {
    const uint32_t count = std::min<uint32_t>(node->childCount, 6);
    for (uint32_t i = 0; i < count; ++i) {
        if (WorldObject* child = ObjectAt(node->children[i]); child != nullptr) ModelNode_FreeTree(child);
    }
    if (WorldObject* parent = ObjectAt(node->parent); parent != nullptr) {
        const uint32_t link = Ptr32_FromPointer(node);
        for (uint32_t& slot : parent->children) {
            if (slot == link) slot = 0;
        }
    }
    // Comes last because the child and parent links above are read from this node.
    WorldObject_Unlink(node);
}

// Reaches mounted child models as well, because their roots are linked as ordinary children of the
// carrying node.
void ModelNode_SetSkinTree(uint32_t palette, uint32_t texture, WorldObject* node) {
    node->palette = palette;
    node->texture = texture;
    const uint32_t count = std::min<uint32_t>(node->childCount, 6);
    for (uint32_t i = 0; i < count; ++i) {
        if (WorldObject* child = ObjectAt(node->children[i]); child != nullptr)
            ModelNode_SetSkinTree(palette, texture, child);
    }
}

// --- create and destroy ---

uint32_t ModelRuntime_Create(uint32_t palette, uint32_t texture, Army* army, uint32_t definitionId, WorldContext* world,
                             ModelRuntime** out) {
    *out = nullptr;
    if (ModelRuntimePoolBase == nullptr) return 20;
    ModelRuntime* runtime = nullptr;
    // Linear search for the first free record. It runs before the definition is looked up, so a
    // full pool answers 20 even for an unknown definition.
    for (uint32_t i = 0; i < kModelRuntimePoolCount && runtime == nullptr; ++i) {
        if (ModelRuntimePoolBase[i].root == 0) runtime = &ModelRuntimePoolBase[i];
    }
    if (runtime == nullptr) return 20;

    ModelDefinition* definition = ModelAsset_Find(definitionId);
    // The class picks the hooks that are called for the runtime, so a value outside the 24 classes
    // must not get into a record.
    if (definition != nullptr && Get(definition, 76) > 23) {
        Log_Write("model: definition %d has runtime class %d outside 0..23, not created", definitionId,
                  Get(definition, 76));
        definition = nullptr;
    }
    const ModelDefinitionNode* rootMdl =
        definition != nullptr ? Ptr32_ToPointer<const ModelDefinitionNode>(Get(definition, 100)) : nullptr;
    if (definition != nullptr && (rootMdl == nullptr || (Get(rootMdl, 4) & 0xF) != 0)) {
        // Without a root node the record would stay free while an army holds it.
        Log_Write("model: definition %u has no root node, not created", definitionId);
        definition = nullptr;
    }
    if (definition == nullptr) {
        AssetTables_NoteNumber(definitionId);
        return 62;
    }

    runtime->definition = Ptr32_FromPointer(definition);
    // The record counts as free until the finished tree is linked below. All fields are set again
    // from here on because a reused record still holds its last owner's values.
    runtime->root = 0;
    runtime->army = army != nullptr ? Ptr32_FromPointer(army) : 0;
    runtime->attachmentCount = 0;
    runtime->health = GetSigned(definition, 96);
    if (army != nullptr) {
        // Only raises two of the army's maxima; the range, height and damage sums need
        // Army_RecomputeStats.
        army->partMaxima[0] = std::max(army->partMaxima[0], Get(definition, 72));
        army->partMaximum4 = std::max(army->partMaximum4, Get(definition, 636));
    }
    std::fill(std::begin(runtime->classState16), std::end(runtime->classState16), 0);
    runtime->destroyed = 0;
    // The start values lie 8 bytes apart, at words 132, 140 and so on up to 188.
    for (uint32_t i = 0; i < 8; ++i) runtime->effectCountdowns[i] = GetSigned(definition, 132 + 8 * i);
    runtime->partner = 0;
    runtime->word228 = 1;
    runtime->word232 = 1;
    runtime->state = 0;
    runtime->energyUse = Get(definition, 396);
    runtime->regenTimer = 0;
    runtime->slowTimer = 0;
    runtime->smokePoint = 0;

    WorldObject* root = nullptr;
    // On failure the nodes are already released and root is still 0, so the record remains free
    // without further cleanup.
    if (!ModelRuntime_BuildNodeTree(palette, texture, runtime, rootMdl, world, &root)) return 20;
    runtime->root = Ptr32_FromPointer(root);
    ModelNode_UpdateRadius(root);
    ModelNode_UpdateTransforms(root);
    if ((Get(definition, 104) & 0x100) != 0) root->flags |= kObjectNoRayHits;

    // Runs after everything else so that the class hook sees a complete runtime with its root and
    // transforms.
    CodeWord_Call<RuntimeRecordHook>(ModelClass_SlotWord(kSlotCreate, runtime), definition, runtime);
    *out = runtime;
    return 0;
}

// ModelRuntime_AttachChild with the creation's error number (0: attached or skipped).
static uint32_t AttachChild(uint32_t palette, uint32_t texture, uint32_t slot, uint32_t definitionId,
                            ModelRuntime* parent, WorldContext* world, ModelRuntime** out);

// Child i of the army tree goes to attachment slot i. Where the slot does not exist the child and
// everything below it is skipped without error. A real error stops the walk at once and leaves the
// models mounted so far in place for the caller to deal with.
uint32_t ModelRuntime_AttachChildModels(uint32_t faction, uint32_t palette, uint32_t texture, ModelRuntime* parent,
                                        const ArmyTreeNode* armyTreeNode, WorldContext* world) {
    // The five child links fill words 12 to 28; word 32 is the node's model id, so a sixth link
    // must not be read.
    const uint32_t count = std::min<uint32_t>(Get(armyTreeNode, 8), 5);
    for (uint32_t i = 0; i < count; ++i) {
        const ArmyTreeNode* childNode = Ptr32_ToPointer<const ArmyTreeNode>(Get(armyTreeNode, 12 + 4 * i));
        if (childNode == nullptr) continue;
        const uint32_t id = FactionModel_Choose(faction, childNode);
        ModelRuntime* child = nullptr;
        if (uint32_t error = AttachChild(palette, texture, i, id, parent, world, &child); error != 0) return error;
        if (child != nullptr) {
            if (uint32_t error = ModelRuntime_AttachChildModels(faction, palette, texture, child, childNode, world);
                error != 0) {
                return error;
            }
        }
    }
    return 0;
}

bool ModelRuntime_AttachChild(uint32_t palette, uint32_t texture, uint32_t slot, uint32_t definitionId,
                              ModelRuntime* parent, WorldContext* world, ModelRuntime** out) {
    // True also when the slot was skipped, so callers must test `out` to learn whether a child
    // exists.
    return AttachChild(palette, texture, slot, definitionId, parent, world, out) == 0;
}

static uint32_t AttachChild(uint32_t palette, uint32_t texture, uint32_t slot, uint32_t definitionId,
                            ModelRuntime* parent, WorldContext* world, ModelRuntime** out) {
    *out = nullptr;
    if (slot >= AttachmentSlots(parent) || parent->attachments[slot].node == 0) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("model: definition %u has %u attachment points, child model %u for slot %u not created",
                      Get(ModelRuntime_Definition(parent), 8), parent->attachmentCount, definitionId, slot);
        }
        return 0;
    }
    ModelRuntime* child = nullptr;
    if (uint32_t error =
            ModelRuntime_Create(palette, texture, Ptr32_ToPointer<Army>(parent->army), definitionId, world, &child);
        error != 0) {
        return error;
    }
    // Two links are made: the attachment entry for walks over runtimes, and the node links below
    // for transforms, skins and the climb to the carrier. Both are needed, and
    // ModelRuntime_Destroy undoes both.
    AttachmentEntry& entry = parent->attachments[slot];
    entry.child = Ptr32_FromPointer(child);
    WorldObject* carrier = ObjectAt(entry.node);
    WorldObject* root = ObjectAt(child->root);
    carrier->children[entry.slot % 6] = child->root;
    root->parent = entry.node;
    // The attachment point's angles and mesh offset replace the pose the root got from its own
    // definition.
    root->localHeading = entry.localHeading;
    root->localRoll = entry.localRoll;
    root->localPitch = entry.localPitch;
    const void* point = Ptr32_ToPointer<const void>(entry.point);
    root->localOffset[0] = GetSigned(point, 4);
    root->localOffset[1] = GetSigned(point, 8);
    root->localOffset[2] = GetSigned(point, 12);
    *out = child;
    return 0;
}

// Handles both a mounted part and an army's top runtime. A mounted part only leaves its carrier
// and the army's stats; a runtime without a carrier takes the army with it and may leave remains.
void ModelRuntime_Destroy(WorldContext* world, ModelRuntime* runtime) {
    if (runtime->root == 0) {
        static bool logged;
        if (!logged) {
            logged = true;
            Log_Write("model: destroy of a model runtime without a root node ignored");
        }
        return;
    }
    // Target links and the class hook are dealt with while the runtime, its nodes and its children
    // are still whole.
    Lobby_ClearTargetsOfObject(runtime);
    CodeWord_Call<RuntimeRecordHook>(ModelClass_SlotWord(kSlotDestroy, runtime), ModelRuntime_Definition(runtime),
                                     runtime);
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr) {
            // The child finds this runtime as its carrier and clears its own attachment entry, so
            // the entries need no cleanup here.
            ModelRuntime_Destroy(world, child);
        }
    }

    Army* army = Ptr32_ToPointer<Army>(runtime->army);
    WorldObject* root = ObjectAt(runtime->root);
    // Carrier, position and heading are read now because the root node is given back below, and
    // the remains need them afterwards.
    WorldObject* carrier = ObjectAt(root->parent);
    const int32_t x = root->matrix.m[9], y = root->matrix.m[10];
    const uint32_t heading = static_cast<uint32_t>(root->heading);
    // Lets every object of the world drop its references before the record can be handed out
    // again.
    WorldObjectList_ForEach(
        runtime,
        [](void* dying, WorldObject* object) { WorldObject_ForgetRuntime(static_cast<ModelRuntime*>(dying), object); },
        world);
    ModelNode_FreeTree(root);
    // From here the record is free for the next ModelRuntime_Create.
    runtime->root = 0;

    if (carrier != nullptr) {
        if (ModelRuntime* owner = RuntimeAt(carrier->owner); owner != nullptr) {
            const uint32_t link = Ptr32_FromPointer(runtime);
            for (AttachmentEntry& entry : owner->attachments) {
                if (entry.child == link) entry.child = 0;
            }
        }
        if (army != nullptr) Army_RecomputeStats(army);
        return;
    }
    if (army == nullptr || army->runtime == 0) return;
    ModelRuntime* armyRuntime = RuntimeAt(army->runtime);
    // Unlinked first, so that nothing called below reaches the released runtime through the army.
    army->runtime = 0;
    // Releasing the record cleared only its root, so definition and state can still be read. That
    // must happen before Army_Create, as a new runtime may take the record.
    const ModelDefinition* definition = ModelRuntime_Definition(armyRuntime);
    const int32_t remains = GetSigned(definition, 116);
    // A remains id of -1 means the model leaves nothing behind.
    if ((armyRuntime->state & kRuntimeNoRemains) == 0 && remains != -1) {
        uint32_t error = 0;
        // The error is not looked at: the old army goes whether or not the remains could be made.
        Army_Create(0, heading, y, x, 0, static_cast<uint32_t>(remains), world, &error);
    }
    Army_Destroy(world, army);
}

// --- walks over a runtime tree ---

static int64_t TreeHealthOf(const ModelRuntime* runtime) {
    int64_t sum = runtime->health;
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (const ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr)
            sum += TreeHealthOf(child);
    }
    return sum;
}

int32_t ModelRuntime_TreeHealth(const Army* army) {
    const ModelRuntime* runtime = RuntimeAt(army->runtime);
    return runtime != nullptr ? static_cast<int32_t>(TreeHealthOf(runtime)) : 0;
}

// 4096 stands for whole. The runtime and its children are averaged, each child with its own tree's
// fraction, and the result is scaled by the runtime's own health. With health 100 of 200 and one
// child at 1024, s is 5120 and n is 2, giving 5120 * 100 / 400 = 1280. A carrier at 0 health makes
// the whole tree 0.
int64_t ModelRuntime_HealthFraction(const ModelRuntime* runtime) {
    int64_t n = 1;
    int64_t s = 4096;
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (const ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr) {
            ++n;
            s += ModelRuntime_HealthFraction(child);
        }
    }
    const int64_t maximum = GetSigned(ModelRuntime_Definition(runtime), 96);
    // A model without a maximum counts as whole.
    if (maximum == 0) return s / n;
    return s * runtime->health / (n * maximum);
}

int64_t Army_HealthFraction(const Army* army) {
    const ModelRuntime* runtime = RuntimeAt(army->runtime);
    return runtime != nullptr ? ModelRuntime_HealthFraction(runtime) : 0;
}

// Packs two sums: the total use in the high 32 bits, the powered part in the low 32. A runtime
// using 10 with an unpowered child using 5 gives 15 high and 10 low. Children count only if
// definition bit 0x80 is set, and only those directly attached.
uint64_t ModelRuntime_EnergyUse(const ModelRuntime* runtime) {
    uint32_t total = runtime->energyUse;
    uint32_t powered = (runtime->state & kRuntimeUnpowered) != 0 ? 0 : runtime->energyUse;
    if ((Get(ModelRuntime_Definition(runtime), 104) & 0x80) != 0) {
        for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
            const ModelRuntime* child = RuntimeAt(runtime->attachments[i].child);
            if (child == nullptr) continue;
            total += child->energyUse;
            if ((child->state & kRuntimeUnpowered) == 0) powered += child->energyUse;
        }
    }
    return static_cast<uint64_t>(total) << 32 | powered;
}

uint64_t Army_EnergyUse(const Army* army) {
    const ModelRuntime* runtime = RuntimeAt(army->runtime);
    return runtime != nullptr ? ModelRuntime_EnergyUse(runtime) : 0;
}

uint64_t Army_EnergyUseTotals(const Army* army) { return Army_EnergyUse(army); }

static void RecomputeStatsOf(Army* army, const ModelRuntime* runtime, int32_t armyZ) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    army->partMaximum4 = std::max(army->partMaximum4, Get(definition, 636));
    // An unpowered runtime contributes word 420 in place of word 72, so the stats depend on the
    // power state at the time of the call.
    army->partMaxima[0] =
        std::max(army->partMaxima[0], Get(definition, (runtime->state & kRuntimeUnpowered) != 0 ? 420 : 72));
    const WorldObject* root = ObjectAt(runtime->root);
    // Without a root the army's own height is used, which makes the height difference 0.
    const int32_t z = root != nullptr ? root->matrix.m[11] : armyZ;
    army->partMaxima[1] = std::max(army->partMaxima[1], Get(definition, 112) + static_cast<uint32_t>(z - armyZ));
    // The shot adds its range and damage only while word 48 is non-zero. Range is a maximum over
    // the tree, while the eight damage values are summed.
    if (Get(definition, 48) != 0) {
        const ShotDefinition* shot = Ptr32_ToPointer<const ShotDefinition>(Get(definition, 44));
        if (shot != nullptr) {
            army->partMaxima[2] =
                static_cast<uint32_t>(std::max(static_cast<int32_t>(army->partMaxima[2]), ShotBallistics_Range(shot)));
            for (uint32_t k = 0; k < 8; ++k) {
                // Added as unsigned words so that an overflow wraps instead of being undefined.
                army->classDamage[k] =
                    static_cast<int32_t>(static_cast<uint32_t>(army->classDamage[k]) + Get(shot, 176 + 4 * k));
            }
        }
    }
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (const ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr) {
            RecomputeStatsOf(army, child, armyZ);
        }
    }
}

void Army_RecomputeStats(Army* army) {
    // The walk only raises maxima and adds damage, so old values must be cleared first or lost
    // parts would still count. An army without a runtime keeps the zeros.
    army->partMaximum4 = 0;
    army->partMaxima[0] = army->partMaxima[1] = army->partMaxima[2] = 0;
    std::fill(std::begin(army->classDamage), std::end(army->classDamage), 0);
    const ModelRuntime* runtime = RuntimeAt(army->runtime);
    if (runtime == nullptr) return;
    const WorldObject* node = ObjectAt(army->node);
    RecomputeStatsOf(army, runtime, node != nullptr ? node->matrix.m[11] : 0);
}

// Moves each runtime of the tree at most one step per call: the first of six candidate models that
// exists and whose technology the faction has. Only the definition and the health change; the
// world objects and energyUse stay as they were created.
void ModelRuntime_ApplyUpgrades(uint32_t faction, ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const uint32_t* technologies = Factions.records[std::min<uint32_t>(faction, 7)].technologies;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t id = Get(definition, 568 + 4 * i);
        if (id == 0 || TechTree_LacksModelTech(technologies, id)) continue;
        ModelDefinition* upgrade = ModelAsset_Find(id);
        if (upgrade == nullptr || Get(upgrade, 76) > 23) continue;
        const int64_t oldMaximum = GetSigned(definition, 96);
        const int64_t newMaximum = GetSigned(upgrade, 96);
        // Must precede Army_RecomputeStats, which reads the stats through this link.
        runtime->definition = Ptr32_FromPointer(upgrade);
        // From a maximum of 0 the upgraded model starts whole.
        runtime->health =
            static_cast<int32_t>(oldMaximum == 0 ? newMaximum : runtime->health * newMaximum / oldMaximum);
        if (Army* army = Ptr32_ToPointer<Army>(runtime->army); army != nullptr) Army_RecomputeStats(army);
        break;
    }
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr) {
            ModelRuntime_ApplyUpgrades(faction, child);
        }
    }
}

void Army_ApplyUpgrades(uint32_t faction, Army* army) {
    if (ModelRuntime* runtime = RuntimeAt(army->runtime); runtime != nullptr)
        ModelRuntime_ApplyUpgrades(faction, runtime);
}

static void DeactivateTree(ModelRuntime* runtime) {
    // 0x418 includes the halted bit 0x8, so a repeated call changes nothing. Children are visited
    // even when their carrier was already halted.
    if ((runtime->state & kRuntimeHalted) == 0) runtime->state |= 0x418;
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr) DeactivateTree(child);
    }
}

void ModelRuntime_Deactivate(void*, Army* army) {
    if (ModelRuntime* runtime = RuntimeAt(army->runtime); runtime != nullptr) DeactivateTree(runtime);
}

// The runtime whose node carries this runtime's root as a child, or null.
static ModelRuntime* CarrierOf(const ModelRuntime* runtime) {
    const WorldObject* root = ObjectAt(runtime->root);
    const WorldObject* carrier = root != nullptr ? ObjectAt(root->parent) : nullptr;
    return carrier != nullptr ? RuntimeAt(carrier->owner) : nullptr;
}

// With a child at 30 on a root at 100, damage of 50 destroys the child and leaves the root at 80,
// returning null; damage of 130 takes both to 0 and returns the root. `runtime` must not be null.
ModelRuntime* ModelRuntime_DamageChain(int32_t amount, ModelRuntime* runtime) {
    runtime->regenTimer = 512;
    int64_t rest = amount;
    // A runtime already at 0 ends the chain and the rest of the damage is dropped, so a destroyed
    // root is not reported a second time.
    while (runtime != nullptr && runtime->health > 0) {
        // Damage equal to the health is not less than it, so it destroys the runtime and passes on
        // 0.
        if (rest < runtime->health) {
            const int64_t maximum = GetSigned(ModelRuntime_Definition(runtime), 96);
            // The cap matters for a negative amount, which heals: -50 on 180 of 200 stops at 200.
            runtime->health = static_cast<int32_t>(std::min<int64_t>(runtime->health - rest, maximum));
            return nullptr;
        }
        const int32_t old = runtime->health;
        runtime->state |= kRuntimeHalted;
        runtime->destroyed = Ptr32_FromPointer(runtime);
        runtime->health = 0;
        ModelRuntime* carrier = CarrierOf(runtime);
        if (carrier == nullptr) return runtime;
        runtime = carrier;
        runtime->regenTimer = 512;
        // Only what exceeded the destroyed part's health reaches the carrier.
        rest -= old;
    }
    return nullptr;
}

void ModelRuntime_ApplyDamage(int32_t amount, ModelRuntime* runtime) {
    // A model it destroys (deep water, a hard touch-down) is lost to no one.
    if (ModelRuntime* lost = ModelRuntime_DamageChain(amount, runtime); lost != nullptr) {
        ModelRuntime_CountLoss(lost, kNoAttacker);
    }
}

void ModelRuntime_ForgetArmy(Army* army, ModelRuntime* runtime) {
    const uint32_t link = Ptr32_FromPointer(army);
    // Word 108 is treated as an army link only in class 13, so the class is tested before the word
    // is compared or cleared.
    if (Get(ModelRuntime_Definition(runtime), 76) == 13 &&
        ModelRuntime_Word(runtime, 108) == static_cast<int32_t>(link)) {
        ModelRuntime_Word(runtime, 108) = 0;
    }
    for (uint32_t i = 0; i < AttachmentSlots(runtime); ++i) {
        if (ModelRuntime* child = RuntimeAt(runtime->attachments[i].child); child != nullptr)
            ModelRuntime_ForgetArmy(army, child);
    }
}
