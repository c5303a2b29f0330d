// The model-runtime pool between addresses and saved offsets, and the class
// hooks that convert the factory's army link and the aircraft's home pad.
//
// The saved words are 32-bit and the arithmetic on them wraps: a saved offset
// is the address minus (base - 1) modulo 2^32, and the fix-up adds the base of
// the pool it was taken against and then checks that the result names the
// start of a record inside that pool before anything is read through it. A
// record that fails is zeroed whole, so that no later walk takes its words
// (the definition word would still hold an id) for addresses.
#include "world/runtime_save.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "world/army.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

static constexpr uint32_t kRuntimeBytes = sizeof(ModelRuntime);
static constexpr uint32_t kRuntimePoolBytes = kModelRuntimePoolCount * kRuntimeBytes;
static constexpr uint32_t kObjectPoolBytes = kWorldObjectPoolCount * sizeof(WorldObject);

static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }

// base - 1 of a pool as the 32-bit word offsets are taken against (0 without a pool).
static uint32_t OriginWord(const void* base) {
    return base == nullptr ? 0 : Ptr32_FromPointer(base) - 1;
}
static uint32_t RuntimeOrigin() { return OriginWord(ModelRuntimePoolBase); }
static uint32_t ArmyOrigin() { return OriginWord(ArmyPool); }
static uint32_t ObjectOrigin() { return OriginWord(WorldObjectPoolBase); }

// An address names the start of a record of a pool.
static bool OnRecord(uint32_t address, const void* base, uint32_t recordBytes, uint32_t poolBytes) {
    if (base == nullptr) return false;
    const uint32_t offset = address - Ptr32_FromPointer(base);
    return offset < poolBytes && offset % recordBytes == 0;
}
static bool OnRuntime(uint32_t address) {
    return OnRecord(address, ModelRuntimePoolBase, kRuntimeBytes, kRuntimePoolBytes);
}
static bool OnArmy(uint32_t address) { return OnRecord(address, ArmyPool, sizeof(Army), kArmyPoolBytes); }
static bool OnObject(uint32_t address) {
    return OnRecord(address, WorldObjectPoolBase, sizeof(WorldObject), kObjectPoolBytes);
}

static ModelRuntime* RuntimeAt(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
static uint32_t ClassOf(const ModelRuntime* runtime) { return Get(ModelRuntime_Definition(runtime), 76); }

// The lines of the class hooks and the class check, each written once per fix-up.
namespace {
struct LoadLines {
    bool factoryArmy, factoryState, aircraftPad, runtimeClass;
};
LoadLines loadLines;

void LogOncePerLoad(bool& written, const char* line) {
    if (written) return;
    written = true;
    Log_Write("%s", line);
}
}  // namespace

// --- saving ---

void ModelRuntimePool_PrepareSave() {
    if (ModelRuntimePoolBase == nullptr) return;
    const uint32_t objectOrigin = ObjectOrigin(), armyOrigin = ArmyOrigin(), runtimeOrigin = RuntimeOrigin();
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
        ModelRuntime* runtime = &ModelRuntimePoolBase[i];
        if (runtime->root == 0) {
            memset(runtime, 0, sizeof *runtime);
            continue;
        }
        runtime->root -= objectOrigin;
        runtime->army -= armyOrigin;
        runtime->destroyed = runtime->destroyed != 0 ? runtime->destroyed - runtimeOrigin : 0;
        if (runtime->partner != 0) runtime->partner -= armyOrigin;
        // The class hook is looked up while the definition is still an address.
        const ModelDefinition* definition = ModelRuntime_Definition(runtime);
        const uint32_t id = definition != nullptr ? Get(definition, 8) : 0;
        const uint32_t hook = definition != nullptr ? ModelClass_SlotWord(kSlotSaveLinks, runtime) : 0;
        runtime->definition = id;
        if (hook != 0) CodeWord_Call<RuntimeSaveLinksHook>(hook, runtime, id);
        const uint32_t count = std::min<uint32_t>(runtime->attachmentCount, 6);
        for (uint32_t e = 0; e < count; ++e) {
            AttachmentEntry& entry = runtime->attachments[e];
            entry.child = entry.child != 0 ? entry.child - runtimeOrigin : 0;
            entry.node = entry.node != 0 ? entry.node - objectOrigin : 0;
        }
    }
}

void FactoryClass_SaveLinks(ModelRuntime* runtime, uint32_t) {
    int32_t& link = ModelRuntime_Word(runtime, kFactoryArmyLinkOffset);
    if (link != 0) link = static_cast<int32_t>(static_cast<uint32_t>(link) - ArmyOrigin());
}

void AircraftClass_SaveLinks(ModelRuntime* runtime, uint32_t) {
    int32_t& link = ModelRuntime_Word(runtime, kAircraftHomePadOffset);
    if (link != 0) link = static_cast<int32_t>(static_cast<uint32_t>(link) - RuntimeOrigin());
}

// --- loading ---

void FactoryClass_LoadLinks(ModelRuntime* runtime, ModelDefinition*) {
    int32_t& link = ModelRuntime_Word(runtime, kFactoryArmyLinkOffset);
    if (link != 0) {
        const uint32_t address = static_cast<uint32_t>(link) + ArmyOrigin();
        link = static_cast<int32_t>(address);
        if (!OnArmy(address)) {
            LogOncePerLoad(loadLines.factoryArmy, "model: savegame factory army link outside the army pool, cleared");
            link = 0;
        }
    }
    int32_t& state = ModelRuntime_Word(runtime, kFactoryStateOffset);
    if (link == 0 && state == 2) {
        LogOncePerLoad(loadLines.factoryState,
                       "model: savegame opening factory without a linked army, set to closing");
        state = 4;
    }
}

void AircraftClass_LoadLinks(ModelRuntime* runtime, ModelDefinition*) {
    int32_t& link = ModelRuntime_Word(runtime, kAircraftHomePadOffset);
    if (link == 0) return;
    const uint32_t address = static_cast<uint32_t>(link) + RuntimeOrigin();
    link = static_cast<int32_t>(address);
    if (!OnRuntime(address)) {
        LogOncePerLoad(loadLines.aircraftPad, "model: savegame aircraft home pad link outside the model pool, cleared");
        link = 0;
    }
}

// The first entry of the mesh's attachment table that is a child-node slot
// (bits 1..3 clear) for child `index`: the lookup of the node-tree build.
static const uint8_t* ChildSlotEntry(const void* mesh, uint32_t index) {
    if (mesh == nullptr) return nullptr;
    const uint8_t* table = static_cast<const uint8_t*>(mesh) + Get(mesh, 228);
    const uint32_t count = Get(mesh, 232);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = Get(table, 16 * i);
        if ((word & 0xE) == 0 && (word >> 4) == index) return table + 16 * i;
    }
    return nullptr;
}

bool ModelRuntime_RegisterAttachmentPoints(ModelRuntime* runtime, const ModelDefinitionNode* mdlNode) {
    if (mdlNode == nullptr || (Get(mdlNode, 4) & 0xF) != 0) return false;
    const void* mesh = Ptr32_ToPointer<const void>(Get(mdlNode, 48));
    const uint32_t count = std::min<uint32_t>(Get(mdlNode, 20), 6);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = ChildSlotEntry(mesh, i);
        const auto* child = Ptr32_ToPointer<const ModelDefinitionNode>(Get(mdlNode, 24 + 4 * i));
        if (entry == nullptr || child == nullptr) continue;
        if (!ModelRuntime_RegisterAttachmentPoints(runtime, child) && runtime->attachmentCount < 6) {
            runtime->attachments[runtime->attachmentCount++].point = Ptr32_FromPointer(entry);
        }
    }
    return true;
}

static void Drop(ModelRuntime* runtime, uint32_t* count) {
    memset(runtime, 0, sizeof *runtime);
    if (count != nullptr) ++*count;
}

// A node the runtime may hang on: in use, with at most six children.
static bool UsableNode(const WorldObject* node) { return (node->flags & kObjectInUse) != 0 && node->childCount <= 6; }

// Steps 1 to 6 for one saved record: false when it was dropped.
static bool FixRecord(ModelRuntime* runtime, ModelRuntimeFixCounts* counts) {
    const uint32_t objectOrigin = ObjectOrigin(), armyOrigin = ArmyOrigin(), runtimeOrigin = RuntimeOrigin();
    runtime->root += objectOrigin;
    runtime->army += armyOrigin;
    if (runtime->destroyed != 0) runtime->destroyed += runtimeOrigin;
    if (runtime->partner != 0) {
        runtime->partner += armyOrigin;
        if (!OnRuntime(runtime->partner)) {
            runtime->partner = 0;
            ++counts->classLinks;
        }
    }

    bool outside = !OnObject(runtime->root) || !OnArmy(runtime->army) ||
                   (runtime->destroyed != 0 && !OnRuntime(runtime->destroyed)) || runtime->attachmentCount > 6;
    for (uint32_t e = 0; !outside && e < runtime->attachmentCount; ++e) {
        const AttachmentEntry& entry = runtime->attachments[e];
        outside = (entry.child != 0 && !OnRuntime(entry.child + runtimeOrigin)) || !OnObject(entry.node + objectOrigin);
    }
    if (outside) {
        Drop(runtime, &counts->offsetsOutside);
        return false;
    }

    bool invalid = !UsableNode(Ptr32_ToPointer<WorldObject>(runtime->root));
    for (uint32_t e = 0; !invalid && e < runtime->attachmentCount; ++e) {
        const AttachmentEntry& entry = runtime->attachments[e];
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(entry.node + objectOrigin);
        invalid = !UsableNode(node) || entry.slot >= node->childCount;
    }
    if (invalid) {
        Drop(runtime, &counts->invalidNodes);
        return false;
    }

    ModelDefinition* definition = ModelAsset_FindOrReport(runtime->definition);
    if (definition == nullptr) {
        Drop(runtime, nullptr);
        return false;
    }
    const uint32_t runtimeClass = Get(definition, 76);
    if (runtimeClass >= kRuntimeClassCount) {
        if (!loadLines.runtimeClass) {
            loadLines.runtimeClass = true;
            Log_Write("model: saved instance of a definition with runtime class %d outside 0..23, dropped",
                      static_cast<int32_t>(runtimeClass));
        }
        Drop(runtime, nullptr);
        return false;
    }
    runtime->definition = Ptr32_FromPointer(definition);
    CodeWord_Call<RuntimeLoadLinksHook>(ModelClass_SlotWord(kSlotLoadLinks, runtime), runtime, definition);

    const uint32_t saved = runtime->attachmentCount;
    for (uint32_t e = 0; e < saved; ++e) {
        AttachmentEntry& entry = runtime->attachments[e];
        if (entry.child != 0) entry.child += runtimeOrigin;
        entry.node += objectOrigin;
    }
    runtime->attachmentCount = 0;
    ModelRuntime_RegisterAttachmentPoints(runtime, Ptr32_ToPointer<const ModelDefinitionNode>(Get(definition, 100)));
    if (runtime->attachmentCount > saved) {
        Drop(runtime, &counts->extraAttachments);
        return false;
    }
    return true;
}

static uint32_t IndexOf(uint32_t runtimeLink) {
    return (runtimeLink - Ptr32_FromPointer(ModelRuntimePoolBase)) / kRuntimeBytes;
}

// Detaches every attachment child that a runtime of the pool cannot own: a
// free one, one a second entry names as well (the first entry in pool order
// keeps it), and one that leads back to an ancestor, so that the walks that
// recurse over attachments see trees. Returns the number detached.
static uint32_t DetachBadChildren() {
    uint32_t detached = 0;
    std::vector<uint8_t> claimed(kModelRuntimePoolCount, 0);
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
        ModelRuntime& runtime = ModelRuntimePoolBase[i];
        if (runtime.root == 0) continue;
        for (uint32_t e = 0; e < runtime.attachmentCount; ++e) {
            uint32_t& child = runtime.attachments[e].child;
            if (child == 0) continue;
            uint8_t& owner = claimed[IndexOf(child)];
            if (RuntimeAt(child)->root == 0 || owner != 0) {
                child = 0;
                ++detached;
            } else {
                owner = 1;
            }
        }
    }
    // Every runtime has at most one parent now: a depth-first walk from each
    // runtime meets a cycle as a child that is still on the walk's path.
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(kModelRuntimePoolCount, kUnseen);
    std::vector<std::pair<uint32_t, uint32_t>> path;  // runtime index, next entry
    for (uint32_t start = 0; start < kModelRuntimePoolCount; ++start) {
        if (ModelRuntimePoolBase[start].root == 0 || state[start] != kUnseen) continue;
        state[start] = kOnPath;
        path.push_back({start, 0});
        while (!path.empty()) {
            auto& [index, next] = path.back();
            ModelRuntime& runtime = ModelRuntimePoolBase[index];
            if (next >= runtime.attachmentCount) {
                state[index] = kDone;
                path.pop_back();
                continue;
            }
            uint32_t& child = runtime.attachments[next++].child;
            if (child == 0) continue;
            const uint32_t childIndex = IndexOf(child);
            if (state[childIndex] == kOnPath) {
                child = 0;
                ++detached;
            } else if (state[childIndex] == kUnseen) {
                state[childIndex] = kOnPath;
                path.push_back({childIndex, 0});
            }
        }
    }
    return detached;
}

ModelRuntimeFixCounts ModelRuntime_FixSavedInstances() {
    ModelRuntimeFixCounts counts{};
    if (ModelRuntimePoolBase == nullptr) return counts;
    loadLines = {};
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
        ModelRuntime* runtime = &ModelRuntimePoolBase[i];
        if (runtime->root != 0) FixRecord(runtime, &counts);
    }

    counts.attachmentLinks = DetachBadChildren();
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
        ModelRuntime& runtime = ModelRuntimePoolBase[i];
        if (runtime.root == 0) continue;
        for (uint32_t* link : {&runtime.destroyed, &runtime.partner}) {
            if (*link != 0 && RuntimeAt(*link)->root == 0) {
                *link = 0;
                ++counts.freeSlotLinks;
            }
        }
        if (ClassOf(&runtime) != 21) continue;
        int32_t& pad = ModelRuntime_Word(&runtime, kAircraftHomePadOffset);
        if (pad == 0) continue;
        const ModelRuntime* home = RuntimeAt(static_cast<uint32_t>(pad));
        if (home->root == 0) {
            pad = 0;
            ++counts.freeSlotLinks;
        } else if (ClassOf(home) != 22) {
            pad = 0;
            ++counts.classLinks;
        }
    }

    if (counts.offsetsOutside + counts.invalidNodes + counts.extraAttachments + counts.classLinks +
            counts.attachmentLinks + counts.freeSlotLinks !=
        0) {
        Log_Write("model: invalid savegame instances: %d with offsets outside their pools, %d with invalid nodes and "
                  "%d with extra attachments dropped, %d class links, %d attachment links and %d links to free slots "
                  "cleared",
                  counts.offsetsOutside, counts.invalidNodes, counts.extraAttachments, counts.classLinks,
                  counts.attachmentLinks, counts.freeSlotLinks);
    }
    return counts;
}
