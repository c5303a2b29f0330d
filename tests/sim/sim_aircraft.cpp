/*
 * Builds pad and aircraft test data in three layers: model and army specs, words patched into the
 * written model file, and the mesh files that the model nodes name. The specs are appended first,
 * then the model file is written and patched; SimDirectory_WriteWithPads runs this whole chain and
 * adds the level and meshes. The remaining functions need a running session: one finds runtimes
 * through ArmyPool, the others write a pad's slots, counters and orders straight into its words.
 */
#include "tests/sim/sim_aircraft.h"

#include <utility>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/aircraft.h"
#include "world/army.h"
#include "world/model_runtime.h"

namespace {

// Children are indices into the model's own node list, so {1} hangs the second node below the
// first. The name must match a file that SimDirectory_WriteAircraftMeshes writes.
ModelNodeSpec Mesh(const char16_t* name, std::vector<int> children = {}) {
    return ModelNodeSpec{.children = std::move(children), .sprite = std::u16string(u"meshes\\") + name + u".spr"};
}

}  // namespace

void SimAssets_AppendAircraftAndPads(ModelFileSpec& models, ArmyFileSpec& armies) {
    const auto aircraft = [](uint32_t id) {
        return ModelSpec{.id = id, .runtimeClass = 21, .health = 400, .value384 = 10, .value388 = 3200,
                         .nodes = {Mesh(u"craft", {1}), Mesh(u"body")}};
    };
    models.models.push_back(aircraft(240));
    models.models.push_back(aircraft(242));
    models.models.push_back(ModelSpec{.id = kSimPadDesign, .runtimeClass = 22, .health = 1000,
                                      .nodes = {Mesh(u"padroot", {1}), Mesh(u"lift")}});
    for (uint32_t id : {240u, 242u, 244u}) {
        // Design 244 has no model of its own: its node names model 240, so the words patched for
        // 240 hold for it too, spacing 10 included.
        armies.armies.push_back(
            ArmySpec{.id = id, .flags = 0x9, .nodes = {ArmyNodeSpec{.modelId = id == 244 ? 240 : id}}});
    }
    armies.armies.push_back(ArmySpec{.id = kSimPadDesign, .nodes = {ArmyNodeSpec{.modelId = kSimPadDesign}}});
}

void SimAssets_PatchAircraftAndPads(const ModelFileSpec& models, Bytes& modelBytes) {
    for (size_t m = 0; m < models.models.size(); ++m) {
        const uint32_t id = models.models[m].id;
        const auto put = [&](uint32_t offset, uint32_t value) {
            // The record is located from the specs, so modelBytes must have been written from
            // these same models in the same order.
            Bytes_PutU32(modelBytes, ModelFile_RecordOffset(models, m) + offset, value);
        };
        if (id == 240 || id == 242) {
            const std::pair<uint32_t, uint32_t> words[] = {
                {12, kSimAircraftSpeed}, {20, 8},  {48, id == 240 ? 10u : 0u}, {192, 6}, {196, 20}, {200, 40},
                {204, 4},                {220, 600}, {116, 0xFFFFFFFF},
            };
            for (auto [offset, value] : words) put(offset, value);
        } else if (id == kSimPadDesign) {
            const std::pair<uint32_t, uint32_t> words[] = {
                {12, 0x20000}, {196, 4}, {200, 1000}, {204, kSimPadLiftTop}, {220, 1500}, {116, 0xFFFFFFFF},
            };
            for (auto [offset, value] : words) put(offset, value);
        }
    }
}

LevelAssetSet SimAssets_AircraftAndPads() {
    ModelFileSpec models;
    ArmyFileSpec armies;
    SimAssets_AppendAircraftAndPads(models, armies);
    Bytes bytes = ModelFile_Write(models);
    SimAssets_PatchAircraftAndPads(models, bytes);
    return LevelFixture_AssetsWithOneShot(std::move(bytes), armies);
}

bool SimDirectory_WriteAircraftMeshes(const std::string& root) {
    std::vector<ModelMeshEntrySpec> muzzles;
    // The entries lie at x = 100 to 700. The flight test expects seven shots and allows 700 for
    // the farthest entry.
    for (uint32_t n = 1; n <= 7; ++n) muzzles.push_back({.index = n, .kind = 2, .x = 100 * static_cast<int32_t>(n)});
    const std::pair<const char*, ModelMeshFileSpec> meshes[] = {
        {"padroot", {.id = 301, .radius = 1500,
                     .entries = {{.index = 0, .kind = 0, .z = kSimPadRestHeight},
                                 {.index = 0, .kind = 1, .z = kSimPadRestHeight}}}},
        {"lift", {.id = 302, .radius = 800}},
        {"craft", {.id = 303, .radius = 600, .entries = {{.index = 0, .kind = 0}}}},
        {"body", {.id = 304, .radius = 500, .entries = muzzles}},
    };
    for (const auto& [name, spec] : meshes) {
        if (!Bytes_WriteFile(root + "/meshes/" + name + ".spr", ModelMeshFile_Write(spec))) return false;
    }
    return true;
}

bool SimDirectory_WriteWithPads(const std::string& root, const std::vector<SimPadPlacement>& pads, uint32_t side) {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    for (const SimPadPlacement& p : pads) {
        level.placements.push_back(SimPlacement_AtCell(kSimPadDesign, p.faction, p.row, p.column));
    }
    return SimDirectory_WriteCustom(root, level, SimAssets_AircraftAndPads(), SimField_Flat(side), TechFile_Write()) &&
           SimDirectory_WriteAircraftMeshes(root);
}

std::vector<ModelRuntime*> Sim_RuntimesOfClass(uint32_t runtimeClass) {
    std::vector<ModelRuntime*> found;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        // Node 0 marks a slot without a live army. With a null ArmyPool the loop ends before its
        // first slot and the result is empty.
        if (ArmyPool[slot].node == 0) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(ArmyPool[slot].runtime);
        if (runtime != nullptr && AssetBytes_Get32(ModelRuntime_Definition(runtime), 76) == runtimeClass) {
            found.push_back(runtime);
        }
    }
    return found;
}

// Fills free slots from the lowest up and raises both counters once per slot filled. With slots
// {240, 0, 0, 0} and a count of 2, slots 1 and 2 are taken and both counters rise by 2; aircraft
// that find no free slot are dropped. The asset id must not be 0, which marks a slot as free.
void SimPad_Stock(ModelRuntime* pad, uint32_t assetId, uint32_t count) {
    for (uint32_t i = 0; i < kPadSlotLimit && count > 0; ++i) {
        int32_t& slot = ModelRuntime_Word(pad, kPadSlots + 4 * i);
        if (slot != 0) continue;
        slot = static_cast<int32_t>(assetId);
        ++ModelRuntime_Word(pad, kPadAssigned);
        ++ModelRuntime_Word(pad, kPadAtHome);
        --count;
    }
}

// An order is 12 bytes of x, y and heading, with its count in a separate byte array: k = 1 writes
// the words at kPadOrders + 12, + 16 and + 20 and the byte at kPadOrderBytes + 1. The count
// replaces a pending one rather than adding to it.
void SimPad_OrderLaunch(ModelRuntime* pad, uint32_t k, int32_t x, int32_t y, uint32_t heading, uint8_t count) {
    ModelRuntime_Word(pad, kPadOrders + 12 * k) = x;
    ModelRuntime_Word(pad, kPadOrders + 12 * k + 4) = y;
    ModelRuntime_Word(pad, kPadOrders + 12 * k + 8) = static_cast<int32_t>(heading);
    reinterpret_cast<uint8_t*>(pad)[kPadOrderBytes + k] = count;
}
