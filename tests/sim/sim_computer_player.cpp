// The computer player's scenario (see sim_computer_player.h).
#include "tests/sim/sim_computer_player.h"

#include <utility>
#include <vector>

#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/sim/sim_harness.h"

namespace {

ModelNodeSpec PlainNode() {
    ModelNodeSpec node;
    node.sprite = u"sprites\\node.spr";
    return node;
}

}  // namespace

// Each row yields a model and a design of the same id, every model with the same single node. The
// writer's fields cover only part of a model record, so the rest is patched into the written bytes
// by offset, and the fighter's order weights into the army file at the end.
LevelAssetSet SimAssets_ComputerPlayer() {
    struct Row {
        uint32_t id, runtimeClass, radius, flags;
    };
    // The fighter has to stay the last row: its army record is found below by the index
    // std::size(rows) - 1.
    const Row rows[] = {{300, 11, 700, 0x11}, {330, 14, 500, 0x11}, {332, 14, 500, 0x11}, {331, 15, 500, 0x11},
                        {333, 4, 400, 0x11},  {301, 4, 500, 0x11},  {345, 4, 500, 0x1},   {1, 1, 300, 0x3},
                        {kSimFighterDesign, 1, 300, 0x3}};
    ModelFileSpec models;
    ArmyFileSpec armies;
    for (const Row& row : rows) {
        ModelSpec spec;
        spec.id = row.id;
        spec.runtimeClass = row.runtimeClass;
        spec.health = 1000;
        spec.value384 = 6;    // production time
        spec.value388 = 100;  // cost
        spec.nodes = {PlainNode()};
        models.models.push_back(spec);
        ArmyNodeSpec node;
        node.modelId = row.id;
        ArmySpec design;
        design.id = row.id;
        design.flags = row.flags;
        design.nodes = {node};
        armies.armies.push_back(design);
    }
    Bytes bytes = ModelFile_Write(models);
    // Models were added in row order, so m names both the row and its model record; a model added
    // elsewhere would shift the patches onto the wrong records.
    for (size_t m = 0; m < std::size(rows); ++m) {
        const size_t record = ModelFile_RecordOffset(models, m);
        // Pairs of byte offset within the record and the 32-bit value to put there; these three go
        // into every record.
        std::vector<std::pair<uint32_t, uint32_t>> words = {{116, 0xFFFFFFFFu}, {220, rows[m].radius}, {632, 0}};
        // The headquarters' building radius goes to +412 and its reveal radius to +72.
        if (rows[m].id == 300) {
            words.push_back({412, 30000});
            words.push_back({72, 20000});
        }
        if (rows[m].runtimeClass == 14) {
            // This word tells the two extractors apart: 330 gets 0 and 332 gets 1.
            words.push_back({192, rows[m].id == 332 ? 1u : 0u});
            words.push_back({200, 3});
        }
        if (rows[m].runtimeClass == 15) words.push_back({196, 5000});
        // Designs 1 and 2 both match, so the fighter's model gets the same words as the ground
        // unit's.
        if (rows[m].runtimeClass == 1) {
            for (auto word : std::vector<std::pair<uint32_t, uint32_t>>{
                     {12, 240}, {16, 0x300}, {24, 40}, {28, 0x80}, {36, 0x3000}, {72, 8000}, {612, 4}, {616, 0x3D00}}) {
                words.push_back(word);
            }
        }
        for (auto [offset, value] : words) Bytes_PutU32(bytes, record + offset, value);
    }
    LevelAssetSet assets = LevelFixture_AssetsWithOneShot(std::move(bytes), armies);
    // The fighter's order weights: gathering (+112), alert (+116), attack (+120).
    const uint32_t fighter = ArmyFile_RecordOffset(armies, std::size(rows) - 1);
    // Writes 1 at +112, 2 at +116 and 3 at +120.
    for (uint32_t i = 0; i < 3; ++i) Bytes_PutU32(assets.armies, fighter + 112 + 4 * i, 1 + i);
    return assets;
}

bool SimComputer_WriteDirectory(const std::string& root, bool rival, uint32_t fighters) {
    LevelFileSpec level;
    level.activeFactionCount = rival ? 3 : 2;
    level.levelNumber = 1;
    // The array counts from 0, so entry 0 is faction 1 and entry 2 the rival, faction 3.
    level.factions[0].stockA = 100000;
    level.factions[1].stockA = 100000;
    if (rival) level.factions[2].stockA = 100000;
    level.placements.push_back(SimPlacement_AtCell(300, kSimComputerFaction, kSimHeadquartersRow, kSimHeadquartersColumn));
    if (rival) level.placements.push_back(SimPlacement_AtCell(300, 3, 14, 22));
    for (uint32_t i = 0; i < 4; ++i) level.placements.push_back(SimPlacement_AtCell(1, 1, 10 + 2 * i, 30));
    // Every second row from 12 at column 20: four fighters stand at rows 12, 14, 16 and 18. The
    // field has rows 0 to 39, so more than 14 fighters would run off it.
    for (uint32_t i = 0; i < fighters; ++i) {
        level.placements.push_back(SimPlacement_AtCell(kSimFighterDesign, kSimComputerFaction, 12 + 2 * i, 20));
    }
    FieldFileSpec field = SimField_Flat(40);
    field.flags = [](const FieldCellPlace& p) -> uint32_t {
        if (p.row >= 19 && p.row <= 21 && p.column >= 17 && p.column <= 18) return kFieldCellResource0;
        if (p.row >= 25 && p.row <= 26 && p.column >= 11 && p.column <= 12) return kFieldCellResource1;
        return 0;
    };
    // The tuning file is written only once the level's own files are, and either failure makes the
    // result false.
    return SimDirectory_WriteCustom(root, level, SimAssets_ComputerPlayer(), field, TechFile_Write()) &&
           Bytes_WriteFile(root + "/engine/ki.dat", KiFile_Write(KiFile_Playing()));
}


bool SimComputer_WriteSkirmish(const std::string& root, const SkirmishOptions& options) {
    // The copy lets the level name the effect file that is written below as units/sim.eff; the two
    // paths must agree. The caller's options stay unchanged.
    SkirmishOptions named = options;
    named.effectPath = u"units\\sim.eff";
    if (!SimDirectory_WriteNamed(root, "sim", Skirmish_Level(named), Skirmish_Assets(), FieldFile_Build(Skirmish_Field(options.side)),
                                 Skirmish_Technologies()) ||
        !Bytes_WriteFile(root + "/units/sim.eff", Skirmish_Effects())) {
        return false;
    }
    if (!SimDirectory_WriteFiles(root, Skirmish_Meshes())) return false;
    return Bytes_WriteFile(root + "/engine/ki.dat", KiFile_Write(KiFile_Playing()));
}

bool SimComputer_WriteSampleSkirmish(const std::string& root) {
    std::vector<std::pair<std::string, Bytes>> files = LevelFixture_SampleFiles();
    for (auto& file : Skirmish_SampleFiles()) files.push_back(std::move(file));
    for (auto& file : Skirmish_AssetFiles()) files.push_back(std::move(file));
    files.push_back({"engine\\ki.dat", KiFile_Write(KiFile_Playing())});
    return SimDirectory_WriteFiles(root, files) && SimDirectory_WriteArmyGraphics(root);
}
