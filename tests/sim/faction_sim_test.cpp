// The factions in whole sessions on a written level: stores, extraction and
// power by priority step by step, with a research that stalls in the dark;
// diplomacy through the command layer up to a union, hit by real shots;
// allies that stop choosing each other as targets; research that ends in
// upgrades and variants; and a long scripted run whose trace must repeat, in
// this process and in another, and for another local faction.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "net/commands.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/target_acquisition.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

namespace {

// Models and their one-node designs (design id = model id):
// 10 generator (class 16, 300 out), 11 extractor (class 14, store A +5000,
// extraction rate 128), 12 store (class 15, store B +8000), 13/14/15
// consumers of priority 256 (a research building, class 4), 2048 and 4608
// using 100, 200 and 300; 16 a unit (class 1) whose upgrade is
// 17 (technology 40); design 18 chooses model 19 or, with technology 41, 20.
// Designs 21 (a ground unit, class 1) and 22 (a turret, class 7 with its
// pitch and barrel nodes) are armed with shot 3.
enum : uint32_t { kGenerator = 10, kExtractor, kStore, kLow, kMiddle, kHigh, kUnit, kUpgraded, kChoice };
enum : uint32_t { kGun = 21, kTurret = 22 };
// Shots: 1 does nothing; 2 is fired by the tests and hits models of target
// class 0 (effect 1, damage 50); 3 is the armed designs' weapon, 4,000 of
// reach, which damages class 0 on paper (so the armies choose targets) but
// has no class effect and flies through every model.
enum : uint32_t { kHitShot = 2, kWeaponShot = 3 };

Bytes TechnologyFile() {
    Bytes tec = TechFile_Write();
    auto put = [&](uint32_t row, uint32_t offset, uint32_t value) { Bytes_PutU32(tec, 512 + 64 * row + offset, value); };
    put(40, 44, 41);  // researching 40 grants 41 with it
    put(40, 40, 160);
    put(41, 44, 41);
    return tec;
}

LevelAssetSet Assets() {
    ShotFileSpec shots;
    shots.shots.resize(3);
    shots.shots[1].id = kHitShot;
    shots.shots[2].id = kWeaponShot;
    shots.shots[2].lifetime = 40;
    Bytes shotBytes = ShotFile_Write(shots);
    const size_t hit = 512 + 736, weapon = 512 + 2 * 736;
    Bytes_Apply(shotBytes, {{hit + 0, 3},   {hit + 12, 200},   {hit + 144, 1},   {hit + 176, 50},
                            {weapon + 0, 3}, {weapon + 12, 100}, {weapon + 176, 100}});
    auto model = [](uint32_t id, uint32_t cls, uint32_t energy, uint32_t tech = 0) {
        ModelSpec spec;
        spec.id = id;
        spec.runtimeClass = cls;
        spec.health = 1000;
        spec.energy = energy;
        spec.techBit = tech;
        return spec;
    };
    ModelFileSpec models;
    models.models = {model(kGenerator, 16, 0), model(kExtractor, 14, 0), model(kStore, 15, 0),
                     model(kLow, 4, 100),      model(kMiddle, 13, 200),  model(kHigh, 11, 300),
                     model(kUnit, 1, 0),       model(kUpgraded, 1, 0, 40), model(19, 1, 0),
                     model(20, 1, 0, 41),      model(kGun, 1, 0),        model(kTurret, 7, 0)};
    // The units' node mesh has a body of radius 400 that shots can hit.
    for (size_t unit = 6; unit <= 9; ++unit) models.models[unit].nodes[0].sprite = u"sprites\\body.spr";
    models.models[10].shotId = kWeaponShot;
    models.models[11].shotId = kWeaponShot;
    models.models[11].nodes.resize(3);
    models.models[11].nodes[0].children = {1};
    models.models[11].nodes[1].children = {2};
    Bytes modelBytes = ModelFile_Write(models);
    for (size_t armed : {10, 11}) {
        // Reload 20 (armed); the turret's pitch limits.
        const size_t record = ModelFile_RecordOffset(models, armed);
        Bytes_Apply(modelBytes, {{record + 48, 20}, {record + 36, 0xFFFFC000u}, {record + 40, 0x4000}});
    }
    Bytes_Apply(modelBytes, {{ModelFile_RecordOffset(models, 0) + 192, 300},
                             {ModelFile_RecordOffset(models, 1) + 196, 5000},
                             {ModelFile_RecordOffset(models, 1) + 200, 128},
                             {ModelFile_RecordOffset(models, 2) + 192, 1},
                             {ModelFile_RecordOffset(models, 2) + 196, 8000},
                             {ModelFile_RecordOffset(models, 6) + 568, kUpgraded}});
    ArmyFileSpec armies;
    auto design = [&](uint32_t id, uint32_t modelId, std::vector<uint32_t> variants = {}) {
        ArmySpec spec;
        spec.id = id;
        spec.nodes[0].modelId = modelId;
        spec.nodes[0].variants = std::move(variants);
        armies.armies.push_back(spec);
    };
    for (uint32_t id = kGenerator; id <= kUnit; ++id) design(id, id);
    design(kChoice, 19, {20});
    design(kGun, kGun);
    design(kTurret, kTurret);
    return {std::move(shotBytes), modelBytes, ArmyFile_Write(armies)};
}

LevelPlacementSpec At(uint32_t asset, uint32_t faction, uint32_t row, uint32_t column) {
    return {asset, faction, FieldLattice_X(row, column), FieldLattice_Y(row), 0};
}

// Faction 1: generator, extractor (on the resource row), store and the three
// consumers; factions 2 and 3: two units each and a consumer.
LevelFileSpec Level() {
    LevelFileSpec level;
    level.activeFactionCount = 3;
    level.assignableFactionCount = 3;
    level.factions[0].stockB = 1600;
    level.placements = {At(kGenerator, 1, 4, 4), At(kExtractor, 1, 12, 6), At(kStore, 1, 4, 16),
                        At(kLow, 1, 8, 4),       At(kMiddle, 1, 8, 10),    At(kHigh, 1, 8, 16)};
    for (uint32_t f = 2; f <= 3; ++f) {
        const uint32_t row = f == 2 ? 20 : 30;
        level.placements.push_back(At(kUnit, f, row, 4));
        level.placements.push_back(At(kUnit, f, row, 10));
        level.placements.push_back(At(kLow, f, row, 16));
    }
    return level;
}

FieldFileSpec Field() {
    FieldFileSpec field;
    field.width = 40;
    field.height = 40;
    // Ten cells of resource 0 on row 12.
    field.flags = [](const FieldCellPlace& p) { return p.row == 12 && p.column >= 5 && p.column < 15 ? 0x800u : 0u; };
    return field;
}

class FactionSimTest : public SimSessionTest {
protected:
    FactionSimTest() : SimSessionTest("factionsim") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(Write(Level()));
    }
    // The game directory with this level; its impacts use effect 1.
    bool Write(LevelFileSpec level) {
        level.effectList = {u"units\\sim.eff"};
        EffectFileSpec effects;
        effects.effects.resize(1);
        ModelMeshFileSpec body;
        body.id = 2;
        body.radius = 400;
        // A cube inside the radius: shots meet its faces.
        body.levels = {ModelMesh_BoxFaces({-230, -230, -230}, {230, 230, 230})};
        return SimDirectory_WriteCustom(root_.path(), level, Assets(), Field(), TechnologyFile()) &&
               Bytes_WriteFile(root_.path() + "/units/sim.eff", EffectFile_Write(effects)) &&
               Bytes_WriteFile(root_.path() + "/sprites/effect.spr", SpriteFile_Write({})) &&
               Bytes_WriteFile(root_.path() + "/sprites/body.spr", ModelMeshFile_Write(body));
    }
};

// The live army of faction f with design `asset`, the n-th one in the pool.
Army* ArmyOf(uint32_t faction, uint32_t asset, uint32_t n = 0) {
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node != 0 && army.faction == faction && army.asset == asset && n-- == 0) return &army;
    }
    return nullptr;
}
ModelRuntime* RuntimeOf(Army* army) { return army == nullptr ? nullptr : Ptr32_ToPointer<ModelRuntime>(army->runtime); }
bool Powered(uint32_t faction, uint32_t asset) {
    ModelRuntime* runtime = RuntimeOf(ArmyOf(faction, asset));
    return runtime != nullptr && (runtime->state & kRuntimeUnpowered) == 0;
}
WorldObject* NodeOf(Army* army) { return army == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(army->node); }
int32_t Health(Army* army) { return army == nullptr ? 0 : RuntimeOf(army)->health; }

// Fires the hit shot of `owner` at `target`'s model from 1,500 units west of
// it, through the shot pool.
ShotSlot* FireAt(Army* owner, Army* target) {
    const WorldObject* node = NodeOf(target);
    if (owner == nullptr || node == nullptr) return nullptr;
    const int32_t x = node->matrix.m[9], y = node->matrix.m[10], z = node->matrix.m[11] + 100;
    return Shot_Create(RuntimeOf(target), owner, z, y, x, z, y, x - 1500, ShotAsset_Find(kHitShot), Session_World());
}

// Issues a command as the player controlling `faction` would (a player acts
// only for its own faction): the local player's block speaks for that
// faction while the command runs, then gets its own back.
void IssueForFaction(uint32_t faction, CommandHandlerFn handler, uint32_t a, uint32_t b, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(NetLocalPlayerId & 0xFF);
    if (block == nullptr) return;
    const uint32_t own = block->faction;
    block->faction = faction;
    NetCommand_IssueByHandler(handler, a, b, c);
    block->faction = own;
}

// The generator goes at tick 48 and a new one comes at tick 80; the lowest
// priority, faction 1's research building, is researching 40 meanwhile.
TEST_F(FactionSimTest, StoresIncomesAndPowerFollowEachEnergyStep) {
    SimOptions options;
    options.ticks = 240;
    options.every = 1000;
    options.playMask = 0b1111;
    uint32_t steps = 0;
    options.beforeTick = [&](uint32_t tick) {
        if (tick == 1) {
            Factions.records[1].freeEnergy = 100;
            Factions.records[1].generatorCapacity -= 640 - 350;  // 350 of its own, 300 from the generator
            ASSERT_TRUE(TechTree_CanResearch(40, 1));
            TechTree_StartResearch(40, RuntimeOf(ArmyOf(1, kLow)));
        }
        if (tick == 48) Army_Destroy(Session_World(), ArmyOf(1, kGenerator));
        if (tick == 80) {
            uint32_t error = 0;
            ASSERT_NE(Army_Create(0, 0, FieldLattice_Y(4), FieldLattice_X(4, 4), 1, kGenerator, Session_World(), &error),
                      nullptr)
                << error;
        }
    };
    options.afterTick = [&](uint32_t tick) {
        if (Factions.tickNumber % 8 != 0) return;
        ++steps;
        SCOPED_TRACE(tick);
        const FactionRecord& r = Factions.records[1];
        // The extractor's tick claims the resource row: ten cells at rate 128
        // and extraction rate 256 give 2 each.
        EXPECT_EQ(r.incomeA, 20u);
        EXPECT_EQ(r.gatheredA, 20 * steps);
        EXPECT_EQ(r.stockA, static_cast<int32_t>(20 * steps));
        EXPECT_EQ(r.capacityA, 4000 + 5000);
        EXPECT_EQ(r.capacityB, 4000 + 8000);
        EXPECT_EQ(ModelRuntime_Word(RuntimeOf(ArmyOf(1, kExtractor)), 96), 20);
        // 650 serves all 600; without the generator 350 serves the highest
        // priority only: the lower ones go dark first.
        const bool generator = tick < 48 || tick >= 80;
        EXPECT_EQ(r.generatorCapacity, generator ? 650u : 350u);
        EXPECT_TRUE(Powered(1, kHigh));
        EXPECT_EQ(Powered(1, kMiddle), generator);
        EXPECT_EQ(Powered(1, kLow), generator);
        EXPECT_EQ(r.energyUsed, generator ? 600u : 300u);
        EXPECT_EQ(r.energyShort, generator ? 0u : 300u);
    };
    // The research runs a tick at a time while its building has power and
    // stands still while it has none; at 160 ticks 40 is granted with 41.
    uint32_t progress = 0, ran = 0, stalled = 0, granted = 0;
    bool poweredBefore = true;
    auto research = [&](uint32_t tick) {
        const ModelRuntime* lab = RuntimeOf(ArmyOf(1, kLow));
        const bool powered = (lab->state & kRuntimeUnpowered) == 0;
        if (granted == 0 && tick > 1 && powered == poweredBefore) {
            EXPECT_EQ(lab->researchProgress, progress + (powered ? 1 : 0)) << tick;
            (powered ? ran : stalled) += 1;
        }
        progress = lab->researchProgress;
        poweredBefore = powered;
        if (granted == 0 && !TechTree_Lacks(40, 1)) {
            granted = tick;
            EXPECT_EQ(progress, 160u);
            EXPECT_EQ(lab->state & kRuntimeResearching, 0u);
            EXPECT_FALSE(TechTree_Lacks(41, 1));
        }
        if (granted == 0) {
            EXPECT_NE(lab->state & kRuntimeResearching, 0u) << tick;
        }
    };
    int32_t stockB = 1600;
    SimOptions run = options;
    run.afterTick = [&](uint32_t tick) {
        options.afterTick(tick);
        research(tick);
        if (Factions.tickNumber % 8 != 0) {
            // Between the steps the extractor's tick keeps its claim on the
            // cell under it; each step's extraction takes the claims up.
            const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
            uint32_t claims = 0;
            for (uint32_t i = 0; i < grid->width * grid->height; ++i) {
                const FieldCell& cell = FieldGrid_Cells(grid)[i];
                if (cell.claim == 0 && cell.claimingRuntime == 0) continue;
                ++claims;
                EXPECT_EQ(i / grid->width, 12u);
                EXPECT_EQ(cell.claim, 128u << 24 | 1u << 13 | 0x800u);
                EXPECT_EQ(cell.claimingRuntime, Ptr32_FromPointer(RuntimeOf(ArmyOf(1, kExtractor))));
            }
            EXPECT_EQ(claims, 1u) << tick;
        }
        if (Factions.tickNumber % 8 != 0) return;
        // The fuel: (used - free energy) >> 4 per step.
        stockB -= static_cast<int32_t>((Factions.records[1].energyUsed - 100) >> 4);
        EXPECT_EQ(Factions.records[1].stockB, stockB) << tick;
    };
    SimResult result = Sim_Run(run);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(steps, 30u);
    // Stalled from the first step without the generator (tick 48) to the
    // first with the new one (tick 80): started in tick 1, it ends after 160
    // ticks with power and 32 without.
    EXPECT_EQ(stalled, 31u);
    EXPECT_EQ(ran, 159u);
    EXPECT_EQ(granted, 1u + 160u + 32u);
}

TEST_F(FactionSimTest, DiplomacyThroughTheCommandLayerUpToAUnion) {
    SimOptions options;
    options.ticks = 700;
    options.every = 1000;
    options.playMask = 0b1111;
    options.seed = 5;
    auto advance = [](uint32_t other, uint32_t acting) {
        IssueForFaction(acting, DiplomacyCommand_AdvanceRelation, 0, other, acting);
    };
    ShotSlot* shot = nullptr;
    options.beforeTick = [&](uint32_t tick) {
        switch (tick) {
            case 10: advance(2, 3); break;  // 3 offers
            case 11: advance(3, 2); break;  // 2 accepts: first stage
            case 12:
                EXPECT_EQ(Diplomacy_Level(2, 3), 4u);
                EXPECT_EQ(Diplomacy_Level(3, 2), 4u);
                EXPECT_FALSE(Diplomacy_IsHostile(2, 3));
                EXPECT_FALSE(Diplomacy_IsHostile(3, 2));
                // A shot of 3 that hits 2 within 100 ticks of the bond keeps it.
                shot = FireAt(ArmyOf(3, kUnit), ArmyOf(2, kUnit));
                ASSERT_NE(shot, nullptr);
                break;
            case 190:
                // A later one breaks the bond (ended by an attack at the first stage).
                EXPECT_EQ(shot->node, 0u);
                shot = FireAt(ArmyOf(3, kUnit), ArmyOf(2, kUnit));
                ASSERT_NE(shot, nullptr);
                break;
            case 210: advance(2, 3); break;  // 3 offers again
            case 211: advance(3, 2); break;  // first stage
            case 212: advance(2, 3); break;  // second offer
            case 213: advance(3, 2); break;  // second stage
            case 214: {
                EXPECT_EQ(Diplomacy_Level(3, 2), 8u);
                Factions.records[2].technologies[1] = 0x3;   // 32, 33
                Factions.records[3].technologies[2] = 0x10;  // 68
                break;
            }
            case 300: {
                // Allies at level 8 traded one pair per energy step.
                EXPECT_EQ(Factions.records[2].technologies[2], 0x10u);
                EXPECT_EQ(Factions.records[3].technologies[1], 0x1u);
                advance(2, 3);  // third offer
                advance(3, 2);  // union
                break;
            }
            default: break;
        }
    };
    uint32_t survivor = 0;
    std::vector<uint32_t> survivors;
    std::vector<uint32_t> hitTicks;
    int32_t health = 1000;
    options.afterTick = [&](uint32_t tick) {
        if (tick == 1) {
            hitTicks.clear();
            health = Health(ArmyOf(2, kUnit));
        }
        if (tick < 300 && Health(ArmyOf(2, kUnit)) < health) {
            health = Health(ArmyOf(2, kUnit));
            hitTicks.push_back(tick);
            EXPECT_GT(FactionHitCounters[3 + 8 * 2], 0u);
            EXPECT_EQ(shot->node, 0u);
            const bool first = hitTicks.size() == 1;
            EXPECT_EQ(Diplomacy_IsHostile(2, 3), !first) << tick;
            EXPECT_EQ(Diplomacy_Level(2, 3), first ? 4u : 0u);
            EXPECT_EQ(Diplomacy_Level(3, 2), first ? 4u : 0u);
        }
        if (tick == 209) {
            ASSERT_EQ(hitTicks.size(), 2u);
            EXPECT_LT(hitTicks[0], 20u);
            EXPECT_GT(hitTicks[1], 190u);
        }
        if (tick == 300) {
            survivor = Factions.playState[2] == 1 ? 2 : 3;
            const uint32_t absorbed = 5 - survivor;
            EXPECT_EQ(Factions.playState[absorbed], 0);
            // The absorbed armies are drawn as the survivor's own: its army
            // texture and palette on every model.
            const ArmyGraphicsPair skin = FactionArmyGraphics[survivor];
            EXPECT_NE(skin.texture, 0u);
            EXPECT_NE(skin.palette, 0u);
            uint32_t armies = 0;
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
                armies += ArmyPool[slot].node != 0 && ArmyPool[slot].faction == survivor ? 1 : 0;
                EXPECT_FALSE(ArmyPool[slot].node != 0 && ArmyPool[slot].faction == absorbed);
                if (ArmyPool[slot].node == 0) continue;
                const WorldObject* root = Ptr32_ToPointer<WorldObject>(ArmyPool[slot].node);
                EXPECT_EQ(root->texture, FactionArmyGraphics[ArmyPool[slot].faction].texture) << slot;
                EXPECT_EQ(root->palette, FactionArmyGraphics[ArmyPool[slot].faction].palette) << slot;
            }
            EXPECT_EQ(armies, 6u);
            EXPECT_EQ(Factions.records[survivor].technologies[1] & 0x3, 0x3u);
            EXPECT_EQ(Factions.records[survivor].capacityA, 8000);
            EXPECT_EQ(Factions.records[survivor].generatorCapacity, 1280u);
            survivors.push_back(survivor);
        }
    };
    SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    // The generator's draw decides the same way with the same seed.
    SimResult again = Sim_Run(options);
    ASSERT_TRUE(again.started);
    ASSERT_EQ(survivors.size(), 2u);
    EXPECT_EQ(survivors[0], survivors[1]);
}

TEST_F(FactionSimTest, AlliesAtLevelFourStopTargetingEachOther) {
    // The level with an armed unit and an armed turret for factions 2 and 3,
    // each in reach of the other faction's.
    LevelFileSpec level = Level();
    for (uint32_t f = 2; f <= 3; ++f) {
        const uint32_t row = f == 2 ? 24 : 26;
        level.placements.push_back(At(kGun, f, row, 6));
        level.placements.push_back(At(kTurret, f, row, 12));
    }
    ASSERT_TRUE(Write(level));
    SimOptions options;
    options.ticks = 600;
    options.every = 1000;
    options.playMask = 0b1111;
    auto armed = [] {
        std::vector<Army*> armies;
        for (uint32_t f = 2; f <= 3; ++f) {
            for (uint32_t design : {kGun, kTurret}) armies.push_back(ArmyOf(f, design));
        }
        return armies;
    };
    // The army's target now, and the one it would choose now, are of the other faction.
    auto targetsOther = [](const Army* army) {
        const Army* target = Ptr32_ToPointer<Army>(army->target);
        return target != nullptr && target->faction == 5 - army->faction;
    };
    auto picksOther = [](const Army* army) {
        int64_t mode = 0;
        const Army* best = TargetAcquisition_FindBest(Session_World(), army, &mode);
        return best != nullptr && best->faction == 5 - army->faction;
    };
    uint32_t lastHeld = 0;
    options.beforeTick = [&](uint32_t tick) {
        if (tick == 10) IssueForFaction(3, DiplomacyCommand_AdvanceRelation, 0, 2, 3);
        if (tick == 11) IssueForFaction(2, DiplomacyCommand_AdvanceRelation, 0, 3, 2);
        if (tick == 560) IssueForFaction(2, DiplomacyCommand_BreakRelation, 0, 3, 2);
    };
    options.afterTick = [&](uint32_t tick) {
        for (Army* army : armed()) {
            ASSERT_NE(army, nullptr);
            SCOPED_TRACE(testing::Message() << "tick " << tick << ", faction " << army->faction << ", design "
                                            << army->asset);
            if (tick == 9 || tick >= 565) {
                // Hostile: each chose an army of the other faction.
                EXPECT_TRUE(targetsOther(army));
                EXPECT_TRUE(picksOther(army));
            } else if (tick >= 12 && tick < 560) {
                // Allies: none is chosen any more; a target held from before
                // is let go when its hold ends.
                EXPECT_FALSE(picksOther(army));
                if (targetsOther(army)) lastHeld = tick;
            }
        }
        if (tick == 12) {
            EXPECT_EQ(Diplomacy_Level(2, 3), 4u);
        }
        if (tick == 561) {
            EXPECT_TRUE(Diplomacy_IsHostile(2, 3));
            EXPECT_EQ(Diplomacy_Level(2, 3), 0u);
        }
    };
    SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    // The longest hold is 512 ticks from the last choice before the bond.
    EXPECT_LT(lastHeld, 11u + 512u);
}

TEST_F(FactionSimTest, AResearchedTechnologyUpgradesArmiesAndChoosesVariants) {
    SimOptions options;
    options.ticks = 200;
    options.every = 1000;
    options.playMask = 0b1111;
    Army* unit = nullptr;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 20) return;
        unit = ArmyOf(2, kUnit);
        EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(unit)), ModelAsset_Find(kUnit));
        uint32_t error = 0;
        Army* before = Army_Create(0, 0, FieldLattice_Y(25), FieldLattice_X(25, 20), 2, kChoice, Session_World(), &error);
        ASSERT_NE(before, nullptr) << error;
        EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(before)), ModelAsset_Find(19));
        // Faction 2's research building takes up 40.
        ModelRuntime* lab = RuntimeOf(ArmyOf(2, kLow));
        ASSERT_TRUE(TechTree_CanResearch(40, 2));
        TechTree_StartResearch(40, lab);
        EXPECT_EQ(lab->researchDuration, 160u);
    };
    uint32_t granted = 0;
    options.afterTick = [&](uint32_t tick) {
        if (granted != 0 || tick < 20) return;
        if (TechTree_Lacks(40, 2)) {
            // Under way: not to be started twice, and nothing upgraded yet.
            EXPECT_FALSE(TechTree_CanResearch(40, 2));
            EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(unit)), ModelAsset_Find(kUnit)) << tick;
            return;
        }
        // The research of 40 ends in the building's tick: granted with its
        // implied 41; the faction's armies take the upgrade, a new army the
        // owned variant.
        granted = tick;
        EXPECT_FALSE(TechTree_Lacks(41, 2));
        EXPECT_FALSE(TechTree_CanResearch(40, 2));
        EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(unit)), ModelAsset_Find(kUpgraded));
        EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(ArmyOf(3, kUnit))), ModelAsset_Find(kUnit));
        uint32_t error = 0;
        Army* after = Army_Create(0, 0, FieldLattice_Y(26), FieldLattice_X(26, 20), 2, kChoice, Session_World(), &error);
        ASSERT_NE(after, nullptr) << error;
        EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(after)), ModelAsset_Find(20));
        Army* other = Army_Create(0, 0, FieldLattice_Y(27), FieldLattice_X(27, 20), 3, kChoice, Session_World(), &error);
        ASSERT_NE(other, nullptr) << error;
        EXPECT_EQ(ModelRuntime_Definition(RuntimeOf(other)), ModelAsset_Find(19));
    };
    SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(granted, 20u + 160u);
}

// --- the long run ---

// 2,000 ticks: the energy step with extraction, shots of 3 hitting 2, the
// computer diplomacy of factions 2 and 3, commands and a research.
SimOptions LongRun(uint32_t localFaction) {
    SimOptions options;
    options.ticks = 2000;
    options.every = 100;
    options.playMask = 0b1111;
    options.seed = 11;
    options.localFaction = localFaction;
    options.inputs = {{SimInput::Speed, 500, 0, 3}, {SimInput::Damage, 700, 8, 300}, {SimInput::Speed, 1500, 0, 1}};
    options.beforeTick = [](uint32_t tick) {
        if (tick == 30) IssueForFaction(1, DiplomacyCommand_AdvanceRelation, 0, 2, 1);
        if (tick % 64 == 2) {
            Diplomacy_ComputerFactionsReact(2);
            Diplomacy_ComputerFactionsReact(3);
        }
        if (tick % 97 == 0) FireAt(ArmyOf(3, kUnit), ArmyOf(2, kUnit));
        if (tick == 900) TechTree_StartResearch(40, RuntimeOf(ArmyOf(2, kLow)));
        if (tick == 1200) Army_Destroy(Session_World(), ArmyOf(1, kGenerator));
    };
    return options;
}

std::string Trace(const SimResult& result) {
    std::ostringstream out;
    for (const SimCheckpoint& c : result.checkpoints) out << c.tick << ' ' << c.stateHash << ' ' << c.wideHash << '\n';
    return out.str();
}

TEST_F(FactionSimTest, TwoThousandTicksRepeatInThisProcessAndAnother) {
    SimResult first = Sim_Run(LongRun(1));
    ASSERT_TRUE(first.started) << first.error;
    ASSERT_EQ(first.checkpoints.size(), 20u);
    SimResult second = Sim_Run(LongRun(1));
    EXPECT_EQ(Trace(second), Trace(first));
    EXPECT_EQ(second.freeAfter, second.freeBefore);
    // Another local faction: the same checkpoints, the wider hash included
    // (the alert timers run for every faction; only posting an alert is local).
    SimResult other = Sim_Run(LongRun(2));
    ASSERT_TRUE(other.started) << other.error;
    EXPECT_EQ(Trace(other), Trace(first));
    if (getenv("QORVANE_FACTION_TRACE_CHILD") != nullptr) {
        printf("TRACE-BEGIN\n%sTRACE-END\n", Trace(first).c_str());
        return;
    }
    // The same run in a fresh process of this test binary.
    const std::string command = "QORVANE_FACTION_TRACE_CHILD=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=FactionSimTest.TwoThousandTicksRepeatInThisProcessAndAnother";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, n);
    EXPECT_EQ(pclose(child), 0);
    const size_t begin = output.find("TRACE-BEGIN\n");
    const size_t end = output.find("TRACE-END");
    ASSERT_NE(begin, std::string::npos) << output;
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(output.substr(begin + 12, end - begin - 12), Trace(first));
}

}  // namespace
