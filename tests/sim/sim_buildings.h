// Building fixtures for the headless sessions: a flat field with the
// harness's ground units and the building models the scenarios place
// (factories with and without exit points, a ready-list producer and a
// gate), written with the fixture writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/level_file.h"

// Designs (each with a model of the same id).
inline constexpr uint32_t kSimUnitDesign = 1;          // a class-1 ground unit (kind mask 0x3)
inline constexpr uint32_t kSimFactoryDesign = 30;      // class 13, exit points 0 and 1, product mask 0x2
inline constexpr uint32_t kSimBrokenFactoryDesign = 31;  // class 13 without exit points
inline constexpr uint32_t kSimProducerDesign = 32;     // class 11
inline constexpr uint32_t kSimGateDesign = 33;         // class 23 with a sliding part
inline constexpr uint32_t kSimLauncherDesign = 34;     // class 9: root, pitch node, carrier with tubes 0..3
inline constexpr uint32_t kSimAnimatedDesign = 35;     // class 10 with three moving parts
inline constexpr uint32_t kSimResearchDesign = 36;     // class 4 with one turning part
inline constexpr uint32_t kSimExtractorDesign = 37;    // class 14 (first resource) with one turning part
inline constexpr uint32_t kSimStoreDesign = 38;        // class 15 (first resource) with its indicator
inline constexpr uint32_t kSimReadyDesign = 40;        // made by class 11 (kind mask 0x10)

// The announcement clips of the unit and the ready design: base + design id.
inline constexpr uint32_t kSimFirstClip = 900;
inline constexpr uint32_t kSimLaterClip = 950;

// Production time, cost and energy use of the unit and the ready design.
inline constexpr uint32_t kSimUnitTime = 20;
inline constexpr int32_t kSimUnitCost = 100;
inline constexpr uint32_t kSimReadyTime = 12;

// How far from its root the factory's exit point 1 (its door) and point 0
// (where units are made, outside its footprint) lie along world y.
inline constexpr int32_t kSimFactoryExitY = -3500;
inline constexpr int32_t kSimFactoryMadeY = -1200;

struct SimBuildingPlacement {
    uint32_t design, faction, row, column;
};

// The building and unit assets, with the pads and aircraft of the pad
// fixture (tests/sim/sim_aircraft.h).
LevelAssetSet SimAssets_Buildings();
// Writes the game directory under `root`: a flat field of side x side cells
// with the placements, two factions with `stock` of the first resource each;
// `flags` gives cells their flag words (resources); `adjust` changes the
// level before it is written.
bool SimBuildings_WriteDirectory(const std::string& root, const std::vector<SimBuildingPlacement>& placements,
                                 uint32_t side = 40, int32_t stock = 100000,
                                 const std::function<uint32_t(uint32_t row, uint32_t column)>& flags = nullptr,
                                 const std::function<void(LevelFileSpec&)>& adjust = nullptr);
