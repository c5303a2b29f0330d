// The world of the hit tests: box meshes, models made of one box or of a
// box with a second mounted on it, placed upright and linked into the
// world's list, and the world's ray test on them.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/world/world_support.h"
#include "world/hit_test.h"

using Box = std::array<int32_t, 3>;

inline int32_t RadiusOf(const Box& low, const Box& high) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double m = std::max(std::abs(double(low[i])), std::abs(double(high[i])));
        s += m * m;
    }
    return static_cast<int32_t>(std::ceil(std::sqrt(s))) + 2;
}

inline ModelMeshFileSpec BoxMesh(uint32_t id, Box low, Box high, std::vector<ModelMeshEntrySpec> entries = {}) {
    return {.id = id,
            .radius = RadiusOf(low, high),
            .entries = std::move(entries),
            .levels = {ModelMesh_BoxFaces(low, high)}};
}

class ModelHitTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        nextArmy_ = 0;
    }
    void TearDown() override {
        WorldRayHitHook = nullptr;
        WorldTest::TearDown();
    }
    // Registers one model per mesh set: model `id` with a root mesh and,
    // when given, a child mesh mounted at `childOffset` of the root.
    void AddModel(uint32_t id, const ModelMeshFileSpec& root, std::optional<ModelMeshFileSpec> child = std::nullopt,
                  Box childOffset = {0, 0, 0}) {
        const std::string rootName = "m" + std::to_string(id);
        // Mesh ids of their own (sprite files of one id are shared).
        ModelMeshFileSpec rootSpec = root;
        rootSpec.id = 1000 + 2 * id;
        if (child) rootSpec.entries.push_back({.index = 0, .x = childOffset[0], .y = childOffset[1], .z = childOffset[2]});
        WriteMesh(rootName, rootSpec);
        ModelSpec model{.id = id, .health = 10, .nodes = {MeshNode(rootName)}};
        if (child) {
            ModelMeshFileSpec childSpec = *child;
            childSpec.id = 1001 + 2 * id;
            WriteMesh(rootName + "c", childSpec);
            model.nodes = {MeshNode(rootName, {1}), MeshNode(rootName + "c")};
        }
        models_.models.push_back(model);
    }
    void Load() {
        std::vector<BytePatch> patches;
        for (size_t i = 0; i < models_.models.size(); ++i) {
            patches.push_back(ModelWord(models_, i, 116, 0xFFFFFFFF));
            // Mounted nodes stand upright on their parent, as placed roots do.
            if (models_.models[i].nodes.size() > 1) patches.push_back(NodeWord(models_, i, 1, 12, kUpright));
        }
        ASSERT_TRUE(LoadModels(models_, patches));
    }
    // A model standing at (x, y, z) with its angles (upright: its mesh's z
    // up and x ahead), linked into the world's list.
    static constexpr uint32_t kUpright = 0x4000;
    // (`army` null: the next of the fixture's 16.)
    WorldObject* Place(uint32_t id, int32_t x, int32_t y, int32_t z, uint32_t heading = 0, uint32_t pitch = kUpright,
                       uint32_t roll = 0, Army* army = nullptr) {
        ModelRuntime* runtime = CreateFor(army != nullptr ? army : ArmyAt(nextArmy_++), id);
        WorldObject* root = Node(runtime->root);
        root->heading = static_cast<int32_t>(heading);
        root->pitch = static_cast<int32_t>(pitch);
        root->roll = static_cast<int32_t>(roll);
        root->matrix.m[9] = x;
        root->matrix.m[10] = y;
        root->matrix.m[11] = z;
        ModelNode_UpdateTransforms(root);
        ModelNode_UpdateBandMasks(0, root);
        WorldObject_LinkIntoList(root);
        return root;
    }
    struct Hit {
        bool hit;
        int32_t distance;
        WorldObject* node;
    };
    Hit Ray(int32_t x, int32_t y, int32_t z, uint32_t elevation, uint32_t heading, int32_t length,
            const WorldObject* excluded = nullptr, uint32_t kind = kObjectModelNode) {
        Hit h{};
        h.hit = World_RayHit(elevation, heading, length, z, y, x, kind, excluded, world_, &h.distance, &h.node);
        return h;
    }

    ModelFileSpec models_;
    uint32_t nextArmy_ = 0;
};
