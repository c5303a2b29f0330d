/*
 * Builds the models, designs and level of a small world with buildings and writes them as a game
 * directory for a headless session. A local table describes the models. SimAssets_Buildings turns
 * each row into a model and a design of the same id, serialises the models, then overwrites words
 * in the finished bytes according to class. SimBuildings_WriteDirectory joins those assets with
 * the caller's placements on a flat field and adds the mesh files that the factory and launcher
 * nodes name, so the sprite names in the one and the file names in the other must agree.
 */
#include "tests/sim/sim_buildings.h"

#include <utility>

#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_harness.h"

namespace {

// One model and its design. The class also picks which words are patched into the written record;
// the radius goes in that way too, not through the model spec.
struct ModelRow {
    uint32_t id, runtimeClass, radius;
    // The design's kind mask, compared with a factory's product mask: the unit's 0x3 shares bit
    // 0x2 with the factory's 0x2, the ready design's 0x10 shares none.
    uint32_t armyFlags;
    uint32_t time, cost;
    std::vector<ModelNodeSpec> nodes;
};

// Children are indices into the same model's node list, where entry 0 is the root.
ModelNodeSpec Node(std::vector<int> children, const char16_t* sprite = u"sprites\\node.spr") {
    ModelNodeSpec node;
    node.children = std::move(children);
    node.sprite = sprite;
    return node;
}

ModelMeshEntrySpec Point(uint32_t index, uint32_t kind, int32_t y, int32_t z) {
    ModelMeshEntrySpec entry;
    entry.index = index;
    entry.kind = kind;
    entry.y = y;
    entry.z = z;
    return entry;
}

}  // namespace

LevelAssetSet SimAssets_Buildings() {
    // The sound and the broken factory differ in this root alone: the broken one takes the plain
    // node, whose sprite brings no exit points.
    const ModelNodeSpec factoryRoot = Node({}, u"meshes\\factory.spr");
    const ModelNodeSpec plain = Node({});
    const ModelNodeSpec gateRoot = Node({1});
    const ModelNodeSpec oneChild = Node({1});
    const ModelNodeSpec threeChildren = Node({1, 2, 3});
    // With the launcher's root this makes a chain: node 0 holds node 1, the pitch node, which
    // holds node 2, the carrier of the tubes.
    const ModelNodeSpec launcherPitch = Node({2});
    const ModelNodeSpec tubes = Node({}, u"meshes\\tubes.spr");
    // The patch loop below finds a model's record by its row number, so these rows must stay the
    // first models in the file, in this order.
    const std::vector<ModelRow> rows = {
        {kSimUnitDesign, 1, 300, 0x3, kSimUnitTime, kSimUnitCost, {plain}},
        {kSimFactoryDesign, 13, 600, 0x1, 0, 0, {factoryRoot}},
        {kSimBrokenFactoryDesign, 13, 600, 0x1, 0, 0, {plain}},
        {kSimProducerDesign, 11, 600, 0x1, 0, 0, {plain}},
        {kSimGateDesign, 23, 500, 0x1, 0, 0, {gateRoot, plain}},
        {kSimLauncherDesign, 9, 500, 0x1, 0, 0, {oneChild, launcherPitch, tubes}},
        {kSimAnimatedDesign, 10, 500, 0x1, 0, 0, {threeChildren, plain, plain, plain}},
        {kSimResearchDesign, 4, 500, 0x1, 0, 0, {oneChild, plain}},
        {kSimExtractorDesign, 14, 500, 0x1, 0, 0, {oneChild, plain}},
        {kSimStoreDesign, 15, 500, 0x1, 0, 0, {oneChild, plain}},
        {kSimReadyDesign, 0, 400, 0x10, kSimReadyTime, 50, {plain}},
    };
    ModelFileSpec models;
    ArmyFileSpec armies;
    for (const ModelRow& row : rows) {
        ModelSpec spec;
        spec.id = row.id;
        spec.runtimeClass = row.runtimeClass;
        spec.health = 1000;
        spec.value384 = row.time;
        spec.value388 = row.cost;
        spec.nodes = row.nodes;
        models.models.push_back(spec);
        ArmyNodeSpec node;
        node.modelId = row.id;
        ArmySpec design;
        design.id = row.id;
        design.flags = row.armyFlags;
        design.nodes = {node};
        armies.armies.push_back(design);
    }
    // The pads and their aircraft come after these models.
    SimAssets_AppendAircraftAndPads(models, armies);
    // Offsets are worked out from the whole model list, so the list must be complete before it is
    // written and patched.
    Bytes modelBytes = ModelFile_Write(models);
    SimAssets_PatchAircraftAndPads(models, modelBytes);
    // Runs over the table's rows only; the appended pads and aircraft got their words from the
    // call above.
    for (size_t m = 0; m < rows.size(); ++m) {
        const size_t record = ModelFile_RecordOffset(models, m);
        // The ready design has class 0, so it gets clips below but no driving words.
        const bool mobile = rows[m].runtimeClass == 1;
        const uint32_t c = rows[m].runtimeClass;
        std::vector<std::pair<uint32_t, uint32_t>> words = {
            {116, 0xFFFFFFFFu},  // no remains
            {220, rows[m].radius},
            {632, 0},
        };
        if (mobile) {
            // As the harness's ground units: drives at up to 240 a tick.
            for (auto word : std::vector<std::pair<uint32_t, uint32_t>>{{12, 240},
                                                                         {16, 0x300},
                                                                         {24, 40},
                                                                         {28, 0x80},
                                                                         {36, 0x3000},
                                                                         {192, 8192},
                                                                         {196, 0x1000},
                                                                         {200, 0x3000},
                                                                         {612, 4},
                                                                         {616, 0x3D00}}) {
                words.push_back(word);
            }
        }
        if (rows[m].id == kSimUnitDesign || rows[m].id == kSimReadyDesign) {
            // Announcement clips: the first of the model, the later ones.
            words.push_back({352, kSimFirstClip + rows[m].id});
            // The unit, id 1, gets clips 901 and 951; the ready design, id 40, gets 940 and 990.
            words.push_back({356, kSimLaterClip + rows[m].id});
        }
        if (c == 13) {
            words.push_back({12, 0x10000});  // the door opens in 8 ticks
            words.push_back({196, 0x2});     // product mask: not the aircraft (0x9) nor the ready design (0x10)
        }
        if (c == 9) {
            // Turning and pitch, reload and cooldown of the tubes.
            for (auto word : std::vector<std::pair<uint32_t, uint32_t>>{{16, 0x400},
                                                                         {28, 0x100},
                                                                         {20, 0x400},
                                                                         {32, 0x100},
                                                                         {36, 0xFFFFF800u},
                                                                         {40, 0x2000},
                                                                         {48, 40},
                                                                         {56, 9}}) {
                words.push_back(word);
            }
        }
        if (c == 10 || c == 4 || c == 14) {
            words.push_back({16, 0x200});
            // 0xFFFFFF00 is -256 as a signed word.
            words.push_back({28, 0xFFFFFF00u});
            words.push_back({20, 37});
            words.push_back({36, 0xFFFFFF00u});
            words.push_back({40, 400});
        }
        if (c == 14) words.push_back({200, 3});  // extraction rate
        if (c == 15) {
            words.push_back({36, 0});
            words.push_back({40, 800});
            words.push_back({196, 5000});  // store capacity
        }
        if (c == 23) {
            words.push_back({12, 100});   // the gate slides 100 a tick
            // Stored as the unsigned word 0xFFFFFED4. At 100 a tick the gate covers the 300 in
            // three whole steps.
            words.push_back({36, -300});  // open at -300
        }
        for (auto [offset, value] : words) Bytes_PutU32(modelBytes, record + offset, value);
    }
    return LevelFixture_AssetsWithOneShot(std::move(modelBytes), armies);
}

bool SimBuildings_WriteDirectory(const std::string& root, const std::vector<SimBuildingPlacement>& placements,
                                 uint32_t side, int32_t stock,
                                 const std::function<uint32_t(uint32_t row, uint32_t column)>& flags,
                                 const std::function<void(LevelFileSpec&)>& adjust) {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    level.factions[0].stockA = stock;
    level.factions[1].stockA = stock;
    for (const SimBuildingPlacement& p : placements) {
        level.placements.push_back(SimPlacement_AtCell(p.design, p.faction, p.row, p.column));
    }
    // Runs after the stock and placements are set, so the caller can override either; the field is
    // made afterwards and is out of its reach.
    if (adjust) adjust(level);
    FieldFileSpec field = SimField_Flat(side);
    // Flags are set only when the caller gave a function, since calling an empty one would throw.
    // The lambda keeps its own copy.
    if (flags) field.flags = [flags](const FieldCellPlace& p) { return flags(p.row, p.column); };
    if (!SimDirectory_WriteCustom(root, level, SimAssets_Buildings(), field, TechFile_Write())) return false;
    // The factory's points lie along the mesh's y, which is world y however
    // the node is turned about its vertical. Sprites are kept by id: the
    // meshes take ids of their own.
    ModelMeshFileSpec mesh;
    mesh.id = 101;
    // Point 0 is where units are made and point 1 is the door, from which the factory takes its
    // first rally point: its own y plus -3500.
    mesh.entries = {Point(0, 5, kSimFactoryMadeY, 0), Point(1, 5, kSimFactoryExitY, 0)};
    // Four tubes side by side, 200 ahead of the carrier.
    ModelMeshFileSpec launcherTubes;
    launcherTubes.id = 102;
    // The tubes lie at y -90, -30, 30 and 90, centred on the carrier. The cast keeps the
    // arithmetic signed for the negative ones.
    for (uint32_t i = 0; i < 4; ++i) launcherTubes.entries.push_back(Point(i, 2, 60 * static_cast<int32_t>(i) - 90, 200));
    // The first write that fails ends the chain and gives false; files already written stay in
    // place.
    return SimDirectory_WriteAircraftMeshes(root) &&
           Bytes_WriteFile(root + "/meshes/factory.spr", ModelMeshFile_Write(mesh)) &&
           Bytes_WriteFile(root + "/meshes/tubes.spr", ModelMeshFile_Write(launcherTubes));
}
