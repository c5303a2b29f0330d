// Shared helpers of the path grid and search tests: a field whose cells'
// normals and water are set per cell, a path grid built from it, and a small
// world of armies in static storage (their addresses go into 32-bit fields).
#pragma once

#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "core/arena.h"
#include "core/ptr32.h"
#include "terrain/path_grid.h"
#include "tests/terrain/field_support.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

inline constexpr uint32_t kLevelNormal = 0x40000000u;  // elevation 0x4000: level

// A field of level dry ground (water delta -100) unless changed per cell.
struct PathField {
    FieldImage image;
    explicit PathField(uint32_t width, uint32_t height, FieldEdges edges = FieldEdges::Border)
        : image(spec(width, height, edges)) {
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) Set(r, c, -100, 0x4000, 0x4000);
        }
    }
    static FieldFileSpec spec(uint32_t width, uint32_t height, FieldEdges edges) {
        FieldFileSpec s = PlaneSpec(width, height);
        s.edges = edges;
        return s;
    }
    void Set(uint32_t r, uint32_t c, int32_t water, uint16_t groundElevation, uint16_t surfaceElevation) {
        FieldCell* cell = image.cell(r, c);
        cell->water = water;
        cell->groundNormal = uint32_t{groundElevation} << 16;
        cell->surfaceNormal = uint32_t{surfaceElevation} << 16;
    }
    void Explore(uint32_t r, uint32_t c, uint32_t player) { image.cell(r, c)->visibility[player] |= 0x80; }
    void ExploreAll(uint32_t player) {
        for (uint32_t r = 0; r < image.grid()->height; ++r) {
            for (uint32_t c = 0; c < image.grid()->width; ++c) Explore(r, c, player);
        }
    }
    FieldGridHeader* grid() { return image.grid(); }
};

inline void EnsureArena() {
    if (!MemoryArena_Exists()) MemoryArena_Create();
}

// A world of up to kCount single-node armies (1024 for the tests; the
// target benchmark grows it beyond the army pool's size).
template <uint32_t kArmies>
struct PathTestWorldOf {
    static constexpr uint32_t kCount = kArmies;
    WorldContext world;
    WorldObject objects[kCount];
    ModelRuntime runtimes[kCount];
    Army armies[kCount];
    alignas(4) uint8_t definitions[kCount][1024];
    uint32_t count;

    void Reset(FieldGridHeader* grid) {
        memset(this, 0, sizeof *this);
        world.fieldGrid = grid == nullptr ? 0 : Ptr32_FromPointer(grid);
    }
    static void Put(uint8_t* definition, uint32_t offset, uint32_t value) { memcpy(definition + offset, &value, 4); }
    static uint32_t Band(int64_t radius, int64_t centre) {
        const int64_t first = (centre - radius) >> 14, last = (centre + radius) >> 14;
        if (last - first >= 31) return 0xFFFFFFFFu;
        uint32_t mask = 0;
        for (int64_t c = first; c <= last; ++c) mask |= 1u << (static_cast<uint64_t>(c) & 31);
        return mask;
    }
    struct ArmySpec {
        uint32_t faction = 1;
        uint32_t runtimeClass = 1;  // a ground unit: army rings
        uint32_t radius = 500;
        uint32_t clearance = 0;
        uint32_t terrain = 0;
        uint32_t movement = 0;
        uint32_t mobile = 1;
        uint32_t rank = 0;
        uint32_t flags = 0;
    };
    Army* Add(int32_t y, int32_t x, const ArmySpec& spec) {
        const uint32_t i = count++;
        WorldObject* object = &objects[i];
        ModelRuntime* runtime = &runtimes[i];
        Army* army = &armies[i];
        uint8_t* definition = definitions[i];
        Put(definition, kModelRuntimeClass, spec.runtimeClass);
        Put(definition, kModelFootprintRadius, spec.radius);
        Put(definition, kModelClearanceClass, spec.clearance);
        Put(definition, kModelTerrainClass, spec.terrain);
        Put(definition, kModelMovementKind, spec.movement);
        Put(definition, kModelMobileWord, spec.mobile);
        Put(definition, kModelCrowdRank, spec.rank);
        object->kind = kObjectModelNode;
        object->owner = Ptr32_FromPointer(runtime);
        object->world = Ptr32_FromPointer(&world);
        object->matrix.m[9] = x;
        object->matrix.m[10] = y;
        object->bandX = Band(spec.radius, x);
        object->bandY = Band(spec.radius, y);
        object->next = world.objects;
        world.objects = Ptr32_FromPointer(object);
        runtime->definition = Ptr32_FromPointer(definition);
        runtime->root = Ptr32_FromPointer(object);
        runtime->army = Ptr32_FromPointer(army);
        army->runtime = Ptr32_FromPointer(runtime);
        army->node = Ptr32_FromPointer(object);
        army->faction = spec.faction;
        army->flags = spec.flags;
        army->stepPoint[0] = x;
        army->stepPoint[1] = y;
        return army;
    }
    static ModelRuntime* RuntimeOf(Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }
};
using PathTestWorld = PathTestWorldOf<1024>;

// The centre of a path cell as a world point (y, x).
struct PathPoint {
    int32_t y, x;
};
inline PathPoint CentreOf(int32_t row, int32_t column) { return {PathGrid_CentreY(row), PathGrid_CentreX(row, column)}; }

// A wall of steep ground around a pocket in the middle of a 16 x 16 field.
inline void BuildPocket(PathField& field) {
    for (uint32_t r = 5; r <= 10; ++r) {
        for (uint32_t c = 5; c <= 10; ++c) {
            if (r == 5 || r == 10 || c == 5 || c == 10) field.Set(r, c, -100, 9000, 9000);
        }
    }
}

// The path cells whose word has `bit`, as (row, column).
inline std::set<std::pair<int32_t, int32_t>> CellsWith(uint32_t bit) {
    std::set<std::pair<int32_t, int32_t>> cells;
    for (int32_t r = 0; r < ActivePathGrid.height; ++r) {
        for (int32_t c = 0; c < ActivePathGrid.width; ++c) {
            if ((PathGrid_Cell(r, c)->word & bit) != 0) cells.insert({r, c});
        }
    }
    return cells;
}
