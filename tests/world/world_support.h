// Shared pieces of the world tests: an arena, a world context with its
// object pool (both in the arena, so their addresses fit 32-bit fields), the
// model-runtime pool, a private data root for the node meshes, and loaders
// of model definitions written with the fixture writers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/standin_calls.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/temp_data_root.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// A word of model `model`'s record in a model file.
inline BytePatch ModelWord(const ModelFileSpec& spec, size_t model, uint32_t offset, uint32_t value) {
    return {ModelFile_RecordOffset(spec, model) + offset, value};
}
// A word of node `node` of model `model`.
inline BytePatch NodeWord(const ModelFileSpec& spec, size_t model, size_t node, uint32_t offset, uint32_t value) {
    return {ModelFile_NodeOffset(spec, model, node) + offset, value};
}
// A node drawn with the mesh file `mesh` ("meshes\\<mesh>.spr").
inline ModelNodeSpec MeshNode(const std::string& mesh, std::vector<int> children = {}) {
    return ModelNodeSpec{.children = std::move(children),
                         .sprite = std::u16string(u"meshes\\") + std::u16string(mesh.begin(), mesh.end()) + u".spr"};
}
// An attachment point: a node without a mesh.
inline ModelNodeSpec PointNode() { return ModelNodeSpec{.sprite = std::nullopt}; }

// The blocks a world test takes from an arena it borrowed (one that other
// fixtures of the test program keep from one test to the next, as the
// renderer's and the frontend's do), given back when it ends.
inline std::set<void*> WorldTestBlocks;
inline ArenaHookTable WorldTestLender;

class WorldTest : public ::testing::Test {
public:
    void SetUp() override { SetUpWorld(kWorldObjectPoolCount); }

    void SetUpWorld(uint32_t objectCount) {
        // An arena found here is borrowed, not destroyed: every block the test
        // takes from it is given back at the end.
        ownsArena_ = !MemoryArena_Exists();
        MemoryArena_Create();
        if (!ownsArena_) {
            WorldTestLender = ArenaHooks;
            WorldTestBlocks.clear();
            ArenaHooks.Alloc = [](uint32_t size, void** out) {
                const uint32_t result = WorldTestLender.Alloc(size, out);
                if (result == 0) WorldTestBlocks.insert(*out);
                return result;
            };
            ArenaHooks.Free = [](void* block) {
                WorldTestBlocks.erase(block);
                return WorldTestLender.Free(block);
            };
        }
        FixedMath_BuildSineTable();
        ASSERT_EQ(StepClampTable_Init(), 0u);
        FileSystem_InstallSlots();
        ASSERT_TRUE(root_.Enter("world"));
        dir_ = root_.path();
        Factions = {};
        TickStep = 1;
        StandInCalls_Clear();
        StandInServiceCalls_Take();
        freeAtStart_ = ArenaHooks.TotalFree();

        world_ = static_cast<WorldContext*>(Alloc(sizeof(WorldContext)));
        pool_ = static_cast<WorldObject*>(Alloc(objectCount * sizeof(WorldObject)));
        World_SetObjectPool(objectCount, pool_, world_);
        armies_ = static_cast<Army*>(Alloc(16 * sizeof(Army)));
        ASSERT_EQ(ModelRuntimePool_Allocate(), 0u);

        Write("sprites\\shot.spr", SpriteFile_Write({.id = 11}));
        Bytes shots = ShotFile_Write({.shots = {{.id = 1}}});
        ASSERT_EQ(ShotAsset_PrepareRecords(ToArena(shots), static_cast<uint32_t>(shots.size())), 0u);
    }

    void TearDown() override {
        ModelRuntimePool_Free();
        ModelAsset_ReleaseAll();
        ArmyAsset_ReleaseAll();
        ShotAsset_ReleaseAll();
        SpriteAsset_ClearList();
        if (ownsArena_) {
            MemoryArena_Destroy();
        } else {
            for (void* block : WorldTestBlocks) WorldTestLender.Free(block);
            WorldTestBlocks.clear();
            ArenaHooks = WorldTestLender;
            StepClampTable = nullptr;  // its block was one of them
        }
        root_.Leave();
    }

    // A zeroed arena block.
    static void* Alloc(size_t size) {
        void* block = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(size), &block), 0u);
        memset(block, 0, size);
        return block;
    }
    static uint8_t* ToArena(const Bytes& bytes) {
        uint8_t* block = static_cast<uint8_t*>(Alloc(bytes.size()));
        memcpy(block, bytes.data(), bytes.size());
        return block;
    }
    void Write(const std::string& enginePath, const Bytes& bytes) const {
        std::string native = enginePath;
        for (char& c : native) c = c == '\\' ? '/' : c;
        ASSERT_TRUE(Bytes_WriteFile(dir_ + "/" + native, bytes));
    }
    void WriteMesh(const std::string& name, const ModelMeshFileSpec& spec) const {
        Write("meshes\\" + name + ".spr", ModelMeshFile_Write(spec));
    }
    // Registers the models of the file; true on success.
    bool LoadModels(const ModelFileSpec& spec, const std::vector<BytePatch>& patches = {}) {
        Bytes bytes = ModelFile_Write(spec);
        Bytes_Apply(bytes, patches);
        uint32_t error = 0;
        const bool ok = ModelAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size()), &error);
        EXPECT_TRUE(ok) << "error " << error;
        return ok;
    }

    Army* ArmyAt(size_t i, uint32_t faction = 1) {
        Army* army = &armies_[i];
        army->faction = faction;
        return army;
    }
    // A runtime of the model for the army, set up as the army's own.
    ModelRuntime* CreateFor(Army* army, uint32_t id) {
        ModelRuntime* runtime = nullptr;
        EXPECT_EQ(ModelRuntime_Create(7, 9, army, id, world_, &runtime), 0u);
        if (runtime != nullptr && army != nullptr && army->runtime == 0) {
            army->runtime = Ptr32_FromPointer(runtime);
            army->node = runtime->root;
        }
        return runtime;
    }
    static WorldObject* Node(uint32_t link) { return Ptr32_ToPointer<WorldObject>(link); }
    static ModelRuntime* Runtime(uint32_t link) { return Ptr32_ToPointer<ModelRuntime>(link); }
    uint32_t ObjectsInUse() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < world_->objectCount; ++i) n += (pool_[i].flags & kObjectInUse) != 0;
        return n;
    }
    static uint32_t RuntimesInUse() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) n += ModelRuntimePoolBase[i].root != 0;
        return n;
    }

    std::string dir_;
    TempDataRoot root_;
    bool ownsArena_ = true;
    uint32_t freeAtStart_ = 0;
    WorldContext* world_ = nullptr;
    WorldObject* pool_ = nullptr;
    Army* armies_ = nullptr;
};
