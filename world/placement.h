// Placement checks: may a model stand, or be built, at a point?
//
// Each runtime class answers through two slots of ModelClassHookTable:
// CheckPlacement (an existing model, usually the placement preview moved to
// the point: true when it is blocked where its node stands) and
// CheckBuildPlacement (a model of a definition built at (y, x) for a
// faction: true when allowed). The hooks are declared with the table
// (world/hook_tables.h):
//   classes 0, 5-9, 12, 21: PlacementCheck_NeverBlocked / PlacementCheck_Always
//   classes 1-3, 17-19:     PlacementCheck_Ground       / BuildCheck_Ground
//   classes 4, 10, 11, 15, 16, 20, 22, 23:
//                           PlacementCheck_Building     / BuildCheck_Building
//   class 13 (factory):     PlacementCheck_Factory      / BuildCheck_Factory
//   class 14 (extractor):   PlacementCheck_Extractor    / BuildCheck_Extractor
//
// A build check's out word gets a distance to the builder that allows the
// build (see BuildCheck_Building) or 0. Points are (y, x), y first. Integer
// arithmetic only, so every peer answers alike; main thread only.
#pragma once

#include <cstdint>

struct ModelRuntime;
struct WorldContext;

// Flags of the build checks.
enum PlacementFlags : uint32_t {
    kPlacementNoBuilderUnits = 0x1,    // class-18 models do not count as builders
    kPlacementNearestBuilder = 0x2,    // out word: the nearest builder's clearance
    kPlacementOnlyClassValue144 = 0x4, // only classes of class value 144 are obstacles
};

// A factory keeps this clearance around its exit point (its root mesh's
// attachment point of index 1, kind 5).
inline constexpr int32_t kFactoryExitClearance = 3072;
// Side of the square whose corners the neighbour search tries.
inline constexpr int32_t kPlacementNeighbourStep = 576;

// The position ArmyPlacement_CheckWithNeighbours found; the in-game
// interface puts the building there.
struct PlacementPoint {
    int32_t y, x;
};
extern PlacementPoint PlacementFoundPosition;

// Raised by one (wrapping) whenever a factory or extractor check or a factory
// exit clearance fails. Display state for the placement markers only: no
// simulation code reads it and it is in no hash or savegame.
extern uint32_t PlacementFailureCount;

// May the design `assetId` (its tree root's model) be built at (y, x) for the
// faction? The site height comes from the height function of the model's
// movement kind; then the class's CheckBuildPlacement decides, and its out
// word is passed on (outDistance may be null). False for an unknown design or
// model (the lookup notes the id), a design without a tree, a runtime class
// outside 0..23, a movement kind outside 0..4 or a faction outside 0..7.
bool ArmyPlacement_Check(uint32_t flags, int32_t extraRadius, uint32_t buildAngle, int32_t y, int32_t x,
                         uint32_t assetId, uint32_t faction, WorldContext* world, int32_t* outDistance);

// Tries the point itself, then the corners (0, 0), (0, 576), (576, 576),
// (576, 0) added to the point with the low 8 bits of y and x cleared. False
// when one passes (PlacementFoundPosition holds it); true when none does
// (PlacementFoundPosition is the given point).
bool ArmyPlacement_CheckWithNeighbours(uint32_t flags, uint32_t buildAngle, int32_t y, int32_t x, uint32_t assetId,
                                       uint32_t faction, WorldContext* world);

// True, with PlacementFailureCount raised, when (y, x) lies within
// radius + 3072 of the factory's exit point; false without an exit point.
bool Factory_ExitBlocks(int32_t radius, int32_t y, int32_t x, ModelRuntime* factory);
