// A small world of hand-built building models in static storage (their
// addresses go into 32-bit fields) for the building class ticks: runtimes
// with their own definition, armies, node trees with mesh points, and an
// optional field grid. Its node and runtime builder (HandBuiltModels) serves
// the unit class tests' world too.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

// A mesh point: key index, kind and place in the mesh's own axes.
struct MeshPoint {
    uint32_t index, kind;
    int32_t x, y, z;  // in the mesh's own axes
};
using BuildingPoint = MeshPoint;

// What the hand-built model worlds of the world tests share: records written
// as 32-bit words, links as 32-bit pointers, a runtime tied to its definition
// and army, and node trees whose meshes carry points.
struct HandBuiltModels {
    static void Put(void* record, uint32_t offset, int64_t value) {
        AssetBytes_Put32(record, offset, static_cast<uint32_t>(value));
    }
    static uint32_t Link(const void* p) { return Ptr32_FromPointer(p); }
    static uint8_t* Definition(ModelRuntime* runtime) { return Ptr32_ToPointer<uint8_t>(runtime->definition); }
    static Army* ArmyOf(ModelRuntime* runtime) { return Ptr32_ToPointer<Army>(runtime->army); }
    static WorldObject* Root(ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }

    // Ties `runtime` to its definition record and to `army`, which becomes an
    // army of `faction` seen by every faction; runtime words 228 and 232 are 1.
    static void LinkRuntime(ModelRuntime* runtime, const uint8_t* definition, Army* army, uint32_t faction) {
        runtime->definition = Link(definition);
        runtime->word228 = runtime->word232 = 1;
        army->faction = faction;
        army->runtime = Link(runtime);
        army->visibleMask = 0xFFFFFFFFu;
        runtime->army = Link(army);
    }

    // Makes `node` a model node of `runtime` in `world` at the local offset,
    // under `parent` (null: the runtime's root, placed at the offset), its
    // `mesh` carrying the points from offset 240, and links it into the
    // world's object list.
    static void LinkNode(WorldContext* world, WorldObject* node, uint8_t* mesh, ModelRuntime* runtime,
                         WorldObject* parent, FixedVector offset, const std::vector<MeshPoint>& points) {
        Put(mesh, 228, 240);
        Put(mesh, 232, points.size());
        for (size_t p = 0; p < points.size(); ++p) {
            Put(mesh, 240 + 16 * p, points[p].index << 4 | points[p].kind);
            Put(mesh, 244 + 16 * p, points[p].x);
            Put(mesh, 248 + 16 * p, points[p].y);
            Put(mesh, 252 + 16 * p, points[p].z);
        }
        node->mesh = Link(mesh);
        node->world = Link(world);
        node->kind = kObjectModelNode;
        node->owner = Link(runtime);
        node->word68 = -1;
        node->localOffset[0] = offset.x;
        node->localOffset[1] = offset.y;
        node->localOffset[2] = offset.z;
        if (parent == nullptr) {
            runtime->root = Link(node);
            ArmyOf(runtime)->node = Link(node);
            node->matrix.m[9] = offset.x;
            node->matrix.m[10] = offset.y;
            node->matrix.m[11] = offset.z;
        } else {
            node->parent = Link(parent);
            parent->children[parent->childCount++] = Link(node);
        }
        WorldObject_LinkIntoList(node);
    }
};

// The static storage of a hand-built world with room for `Objects` nodes,
// `Runtimes` runtimes with their definition records and `Armies` armies,
// and the builders of runtimes and nodes that fill it in order.
template <uint32_t Objects, uint32_t Runtimes, uint32_t Armies>
struct HandBuiltWorld : HandBuiltModels {
    static constexpr uint32_t kObjects = Objects, kRuntimes = Runtimes, kArmies = Armies;
    WorldContext world;
    WorldObject objects[kObjects];
    ModelRuntime runtimes[kRuntimes];
    Army armies[kArmies];
    alignas(4) uint8_t definitions[kRuntimes][1024];
    alignas(4) uint8_t meshes[kObjects][512];
    uint32_t objectCount, runtimeCount, armyCount;

    // The next runtime, of `runtimeClass`, for a new army of `faction`: its
    // definition's id is `idBase` plus the runtime's number (from 1), its
    // main weapon `shot` and its word 360 -1.
    ModelRuntime* NewRuntimeRecord(uint32_t runtimeClass, uint32_t faction, uint32_t idBase, const uint8_t* shot,
                                   Army** armyOut = nullptr) {
        ModelRuntime* runtime = &runtimes[runtimeCount];
        uint8_t* definition = definitions[runtimeCount++];
        Put(definition, 8, idBase + runtimeCount);
        Put(definition, 76, runtimeClass);
        Put(definition, 44, Link(shot));
        Put(definition, 360, -1);
        Army* army = &armies[armyCount++];
        LinkRuntime(runtime, definition, army, faction);
        if (armyOut != nullptr) *armyOut = army;
        return runtime;
    }

    // A node of the runtime under `parent` (null: the root) at the offset,
    // its mesh carrying the points.
    WorldObject* NewNode(ModelRuntime* runtime, WorldObject* parent, FixedVector offset,
                         const std::vector<MeshPoint>& points = {}) {
        const uint32_t i = objectCount++;
        LinkNode(&world, &objects[i], meshes[i], runtime, parent, offset, points);
        return &objects[i];
    }
};

struct BuildingWorld : HandBuiltWorld<64, 24, 24> {
    alignas(4) uint8_t shots[1][736];

    void Reset() { memset(this, 0, sizeof *this); }

    // A runtime of `runtimeClass` for a new army of `faction`, with full
    // health out of 100 and no periodic shot.
    ModelRuntime* NewRuntime(uint32_t runtimeClass, uint32_t faction) {
        ModelRuntime* runtime = NewRuntimeRecord(runtimeClass, faction, 500, shots[0]);
        Put(Definition(runtime), 96, 100);
        runtime->health = 100;
        return runtime;
    }
    static WorldObject* Child(WorldObject* node, uint32_t slot) {
        return Ptr32_ToPointer<WorldObject>(node->children[slot]);
    }

    // A model of `runtimeClass` at (x, y) with `children` child nodes under the root.
    ModelRuntime* NewModel(uint32_t runtimeClass, uint32_t faction, int32_t x, int32_t y, uint32_t children = 0,
                           const std::vector<BuildingPoint>& rootPoints = {}) {
        ModelRuntime* runtime = NewRuntime(runtimeClass, faction);
        WorldObject* root = NewNode(runtime, nullptr, {x, y, 0}, rootPoints);
        for (uint32_t c = 0; c < children; ++c) NewNode(runtime, root, {0, 0, 0});
        ModelNode_UpdateTransforms(root);
        return runtime;
    }
};

// The world's point of cell (row, column) of a field grid.
inline int32_t CellPointX(int32_t row, int32_t column) { return column * kFieldColumnStepX + row * kFieldRowStepX; }
inline int32_t CellPointY(int32_t row) { return row * kFieldRowStepY; }
