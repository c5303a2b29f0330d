// The common runtime tick in a headless session: a building being dismantled
// refunds a thirty-second of its value every twelve ticks and ends without
// remains, and a building settled within a class-18 builder's reach uses the
// builder up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// Width handed to SimField_Flat; the cells used below, row 10 with columns 10 and 12, must stay
// inside it.
constexpr uint32_t kSide = 30;
// Designs: a building of class 4 (health 160, value 320, build reach 4000)
// and a builder of class 18 (build radius 4000).
constexpr uint32_t kBuildingDesign = 60, kBuilderDesign = 18;

// Builds the model file from the spec first, then overwrites single fields in the written bytes.
// Record 0 is the building and record 1 the builder because models are pushed in the order of
// units, so reordering that table would patch the wrong records.
LevelAssetSet RuntimeAssets() {
    struct Unit {
        uint32_t id, runtimeClass;
    };
    const Unit units[] = {{kBuildingDesign, 4}, {kBuilderDesign, 18}};
    ModelFileSpec models;
    for (const Unit& u : units) models.models.push_back(ModelSpec_Of(u.id, u.runtimeClass, 160));
    Bytes modelBytes = ModelFile_Write(models);
    // Each pair is a byte offset within a model record and the value stored there. The building's
    // 320 makes one refund 320 / 32 = 10.
    const std::pair<uint32_t, uint32_t> building[] = {{220, 600}, {388, 320}, {424, 4000}};
    const std::pair<uint32_t, uint32_t> builder[] = {{220, 300}, {412, 4000}};
    // The patches have to come before the return, which moves modelBytes away.
    for (auto [offset, value] : building) Bytes_PutU32(modelBytes, ModelFile_RecordOffset(models, 0) + offset, value);
    for (auto [offset, value] : builder) Bytes_PutU32(modelBytes, ModelFile_RecordOffset(models, 1) + offset, value);
    return LevelFixture_AssetsWithOneShot(std::move(modelBytes), ArmyFile_OneNodeDesigns(models));
}

bool WriteDirectory(const std::string& root, const std::vector<std::pair<uint32_t, uint32_t>>& placements) {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    for (auto [design, column] : placements) level.placements.push_back(SimPlacement_AtCell(design, 1, 10, column));
    return SimDirectory_WriteCustom(root, level, RuntimeAssets(), SimField_Flat(kSide), TechFile_Write());
}

ModelRuntime* RuntimeOf(const Army& army) { return Ptr32_ToPointer<ModelRuntime>(army.runtime); }
uint32_t ClassOf(const Army& army) { return AssetBytes_Get32(ModelRuntime_Definition(RuntimeOf(army)), 76); }

class SimRuntimeTest : public SimSessionTest {
protected:
    SimRuntimeTest() : SimSessionTest("simruntime") {}
};

TEST_F(SimRuntimeTest, ADismantledBuildingRefundsAndEnds) {
    ASSERT_TRUE(WriteDirectory(root_.path(), {{kBuildingDesign, 10}}));
    struct Seen {
        uint32_t tick;
        int32_t health, stock;
        uint32_t state;
    };
    std::vector<Seen> seen;
    int32_t stockAtStart = 0;
    // One past the last valid index stands for "not found", and afterTick records nothing while it
    // holds.
    uint32_t slot = kArmyPoolCount;
    SimOptions options;
    // Sixteen steps of twelve ticks take 192 ticks, so 260 leaves room for the end to be seen.
    options.ticks = 260;
    options.every = 260;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 1 || ArmyPool == nullptr) return;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            if (ArmyPool[s].node != 0 && ClassOf(ArmyPool[s]) == 4) slot = s;
        }
        // A failed assertion here leaves only the callback, not the test; the run goes on, seen
        // stays empty and the check after Sim_Run fails too.
        ASSERT_LT(slot, kArmyPoolCount);
        RuntimeOf(ArmyPool[slot])->state |= kRuntimeDismantling;  // the sell command's bit
        // Read before the first tick runs, so that every later difference counts from before any
        // refund.
        stockAtStart = Factions.records[1].stockA;
    };
    options.afterTick = [&](uint32_t tick) {
        // An emptied slot has node 0, and its runtime must not be read then; samples are copied by
        // value and outlive the army.
        if (slot >= kArmyPoolCount || ArmyPool[slot].node == 0) return;
        const ModelRuntime* r = RuntimeOf(ArmyPool[slot]);
        seen.push_back({tick, r->health, Factions.records[1].stockA, r->state});
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    ASSERT_FALSE(seen.empty());
    // Sixteen steps of 10 health and a refund of 10 each, then the end.
    const Seen* end = nullptr;
    int32_t lastHealth = 160;
    for (const Seen& s : seen) {
        EXPECT_LE(s.health, lastHealth);
        // Refund and lost health match only because both move by 10 a step: after three steps
        // health is 130 and the stock is up by 30.
        EXPECT_EQ(s.stock - stockAtStart, (160 - s.health));
        lastHealth = s.health;
        // Keeps the first sample at zero health; the pointer stays valid because seen no longer
        // grows once the run is over.
        if (end == nullptr && s.health == 0) end = &s;
    }
    ASSERT_NE(end, nullptr);
    // The mask looks at three bits and ignores the rest: 0x221 would pass, while 0x230 would fail
    // because 0x10 is still set.
    EXPECT_EQ(end->state & 0x230u, 0x220u);  // no longer dismantling, 0x200 toggled, gone without remains
    EXPECT_EQ(end->stock - stockAtStart, 160);
}

TEST_F(SimRuntimeTest, ASettledBuildingUsesUpABuilder) {
    // The builder stands two columns (about 4600) from where the building goes.
    ASSERT_TRUE(WriteDirectory(root_.path(), {{kBuilderDesign, 10}}));
    // Both starting values make the final checks fail if the callback never gets as far as reading
    // the builder.
    uint32_t builderState = 0, builderStateBefore = 0xFFFFFFFF;
    SimOptions options;
    options.ticks = 3;
    options.every = 3;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 2 || ArmyPool == nullptr) return;
        Army* builder = nullptr;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            if (ArmyPool[s].node != 0 && ClassOf(ArmyPool[s]) == 18) builder = &ArmyPool[s];
        }
        ASSERT_NE(builder, nullptr);
        builderStateBefore = RuntimeOf(*builder)->state;
        uint32_t error = 0;
        // Column 12 against the builder's 10: the distance of about 4600 exceeds either design's
        // 4000 alone but not their sum.
        Army* building = Army_Create(0, 0, FieldLattice_Y(10), FieldLattice_X(10, 12), 1, kBuildingDesign,
                                     Session_World(), &error);
        ASSERT_NE(building, nullptr) << "error " << error;
        ModelClass_Settle(building, Session_World());
        // Read straight after settling, before another tick runs, so a newly set halted bit comes
        // from the calls above and not from the tick.
        builderState = RuntimeOf(*builder)->state;
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(builderStateBefore & kRuntimeHalted, 0u);
    EXPECT_NE(builderState & kRuntimeHalted, 0u);
}

}  // namespace
