// Pads and aircraft in the headless harness: a game directory whose level
// places pads on flat ground, the pad and aircraft assets with their meshes,
// and helpers that stock a running pad with aircraft at home and give it a
// launch order, as the production and pad commands would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/level_file.h"

struct ModelRuntime;

// Designs: 240 an aircraft that releases its pattern (weapon spacing 10),
// 242 one with spacing 0, 244 as 240; 222 the pad (4 slots). The aircraft fly
// 200 units a tick, take off over a leg of 20 ticks and attack over an
// approach of 40 steps; the pad's lift rises from 200 to 4,000. Models 240
// and 242, and the pad's model 222.
inline constexpr uint32_t kSimPadDesign = 222;
inline constexpr uint32_t kSimAircraftSpeed = 200;
inline constexpr int32_t kSimPadRestHeight = 200;
inline constexpr int32_t kSimPadLiftTop = 4000;
LevelAssetSet SimAssets_AircraftAndPads();
// The same models and designs appended to a caller's specs, and the model
// words set in the written model file (found by id): for levels that mix
// pads with other assets.
void SimAssets_AppendAircraftAndPads(ModelFileSpec& models, ArmyFileSpec& armies);
void SimAssets_PatchAircraftAndPads(const ModelFileSpec& models, Bytes& modelBytes);

struct SimPadPlacement {
    uint32_t faction, row, column;
};
// Writes the game directory under `root`: a flat field of `side` x `side`
// cells, the pads placed for their factions (2 factions active), the pad and
// aircraft assets and their mesh files.
bool SimDirectory_WriteWithPads(const std::string& root, const std::vector<SimPadPlacement>& pads,
                                uint32_t side = 40);
// Writes the mesh files of the pad and aircraft models into a game directory
// (for callers that write their own level with SimAssets_AircraftAndPads).
bool SimDirectory_WriteAircraftMeshes(const std::string& root);

// The runtimes of the running session's live armies of a runtime class, in
// pool order.
std::vector<ModelRuntime*> Sim_RuntimesOfClass(uint32_t runtimeClass);
// Puts `count` aircraft of `assetId` into the pad's free slots, at home.
void SimPad_Stock(ModelRuntime* pad, uint32_t assetId, uint32_t count);
// Gives the pad `count` pending launches of order k (asset 240 + 2k) at the
// target (x, y) with the approach heading, as the pad commands write them.
void SimPad_OrderLaunch(ModelRuntime* pad, uint32_t k, int32_t x, int32_t y, uint32_t heading, uint8_t count);
