// Pads and aircraft in a headless session: a pad produces an aircraft from
// its faction's queue and launches it on an order; the aircraft rises on the
// lift, takes off, flies its attack run releasing its pattern around the
// target (nothing with a weapon spacing of 0), comes back, lands and is
// taken back into its slot while the lift runs through its states; an
// aircraft whose pad was lost is deactivated on its return.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "session/session.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/aircraft.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// Pad and target share a row, 18 columns apart, so the attack run goes along x.
constexpr uint32_t kPadRow = 20, kPadColumn = 8;
constexpr uint32_t kTargetRow = 20, kTargetColumn = 26;

// Appends a value unless it repeats the last one.
void Note(std::vector<int32_t>& seen, int32_t value) {
    // Samples 0, 0, 1, 1, 0 become 0, 1, 0: a value that comes back later is noted again, which
    // lets the tests compare whole state sequences.
    if (seen.empty() || seen.back() != value) seen.push_back(value);
}

struct Shot {
    int32_t x, y;
};
// These two are file-level because the replacement for ShotCreate is stored as a plain function
// pointer, so its lambda cannot capture the fixture.
std::vector<Shot> shots;
ShotSlot* (*forwardShot)(ModelRuntime*, Army*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, ShotDefinition*,
                         WorldContext*) = nullptr;

// Puts a recorder in front of the ShotCreate output for the length of a test. The directory must
// be written before a test calls Sim_Run, and the table is put back in TearDown so that later
// tests don't meet the recorder.
class SimAircraftTest : public SimSessionTest {
protected:
    SimAircraftTest() : SimSessionTest("simaircraft") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimDirectory_WriteWithPads(root_.path(), {{1, kPadRow, kPadColumn}}));
        Aircraft_ForgetLoggedDefinitions();
        // The table is copied before the recorder goes in; copied afterwards, it would restore the
        // recorder itself.
        saved_ = UnitClassOutputs;
        forwardShot = UnitClassOutputs.ShotCreate;
        shots.clear();
        UnitClassOutputs.ShotCreate = [](ModelRuntime* target, Army* owner, int32_t z, int32_t y, int32_t x,
                                         int32_t fromZ, int32_t fromY, int32_t fromX, ShotDefinition* definition,
                                         WorldContext* world) {
            shots.push_back({fromX, fromY});
            // The shot is still created by the original function, so the session goes on as it
            // would without the recorder.
            return forwardShot(target, owner, z, y, x, fromZ, fromY, fromX, definition, world);
        };
    }
    void TearDown() override {
        UnitClassOutputs = saved_;
        SimSessionTest::TearDown();
    }
    UnitClassOutputTable saved_;
};

// What one run showed, sampled tick by tick. The pad values start at -1 so that a pad that was
// never sampled can't pass for one with an expected 0; in the tick fields 0 means not yet.
struct Flight {
    std::vector<int32_t> padLift, aircraftStates;
    int32_t padSlot3 = -1, padOut = -1, padAtHome = -1, padAssigned = -1;
    uint32_t aircraftAtEnd = 0;
    uint32_t producedAt = 0, launchedAt = 0;
    uint32_t deactivatedOnReturn = 0;
    int32_t bodyHeightOnReturn = 0;
};

TEST_F(SimAircraftTest, PadProducesLaunchesAndTakesBackAnAircraftThatReleasesItsPattern) {
    const int32_t targetX = FieldLattice_X(kTargetRow, kTargetColumn), targetY = FieldLattice_Y(kTargetRow);
    struct Case {
        uint32_t asset;
        size_t shotsReleased;
    };
    for (const Case& c : {Case{240, 7}, Case{242, 0}}) {
        SCOPED_TRACE(c.asset);
        // The list outlives a run, so shots of the first case would count towards the second.
        shots.clear();
        Flight flight;
        SimOptions options;
        options.ticks = 320;
        options.every = 320;
        options.beforeTick = [&](uint32_t tick) {
            const std::vector<ModelRuntime*> pads = Sim_RuntimesOfClass(22);
            if (pads.size() != 1) return;
            ModelRuntime* pad = pads[0];
            if (tick == 1) {
                // The faction pays for one aircraft from its production queue.
                ArmyAssetRecord* design = nullptr;
                // A failed ASSERT in this lambda leaves only the lambda; the run itself goes on.
                ASSERT_EQ(ArmyAsset_FindOrReport(c.asset, &design), 0u);
                FactionRecord& faction = Factions.records[1];
                faction.stockA = 10000;
                faction.queueCount = 1;
                faction.productionQueue[0] = Ptr32_FromPointer(design);
            }
            // The counter reaches 1 when production ends and again after the landing. The check on
            // producedAt keeps the landing from giving a second order.
            if (flight.producedAt == 0 && ModelRuntime_Word(pad, kPadAtHome) == 1) {
                flight.producedAt = tick;
                // Order 0 launches 240 and order 1 242 (heading 0: from the west).
                SimPad_OrderLaunch(pad, (c.asset - 240) / 2, targetX, targetY, 0, 1);
            }
        };
        options.afterTick = [&](uint32_t tick) {
            const std::vector<ModelRuntime*> pads = Sim_RuntimesOfClass(22);
            ASSERT_EQ(pads.size(), 1u);
            ModelRuntime* pad = pads[0];
            Note(flight.padLift, ModelRuntime_Word(pad, kPadLiftState));
            const std::vector<ModelRuntime*> aircraft = Sim_RuntimesOfClass(21);
            if (!aircraft.empty()) {
                Note(flight.aircraftStates, ModelRuntime_Word(aircraft[0], kAircraftFlightState));
                if (flight.launchedAt == 0) flight.launchedAt = tick;
            }
            // These fields are overwritten after each tick, so the checks below see the values of
            // the last one.
            flight.aircraftAtEnd = static_cast<uint32_t>(aircraft.size());
            // The pad's 4 slots: a finished aircraft takes the highest empty one.
            flight.padSlot3 = ModelRuntime_Word(pad, kPadSlots + 12);
            flight.padOut = ModelRuntime_Word(pad, kPadOutBits);
            flight.padAtHome = ModelRuntime_Word(pad, kPadAtHome);
            flight.padAssigned = ModelRuntime_Word(pad, kPadAssigned);
        };
        const SimResult result = Sim_Run(options);
        ASSERT_TRUE(result.started) << "error " << result.error;
        EXPECT_EQ(result.freeAfter, result.freeBefore);
        EXPECT_NE(flight.producedAt, 0u);
        EXPECT_GE(flight.launchedAt, flight.producedAt);
        // The sequence must match exactly: a skipped, extra or repeated flight state fails the
        // test, and the aircraft ends in the state in which it was first seen.
        EXPECT_EQ(flight.aircraftStates, (std::vector<int32_t>{1, 3, 4, 5, 6, 2, 1}));
        // Out on the launch and back on the landing, with a rest between.
        EXPECT_EQ(flight.padLift, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0}));
        EXPECT_EQ(flight.aircraftAtEnd, 0u);
        EXPECT_EQ(flight.padSlot3, static_cast<int32_t>(c.asset));
        EXPECT_EQ(flight.padOut, 0);
        EXPECT_EQ(flight.padAtHome, 1);
        EXPECT_EQ(flight.padAssigned, 1);
        // Has to stop the test on a mismatch, since the checks below index shots 3 and 6.
        ASSERT_EQ(shots.size(), c.shotsReleased);
        // The pattern lies around the target along the approach: the middle
        // release over it, the others 10 steps apart on either side.
        if (!shots.empty()) {
            // Shot 3 is the middle one of 0 to 6. Along the flight it may be off by one tick of
            // travel plus the farthest muzzle, 200 + 700 = 900 units; across it only the 700
            // apply.
            EXPECT_LE(std::abs(int64_t{shots[3].x} - targetX), int64_t{kSimAircraftSpeed} + 700);
            EXPECT_LE(std::abs(int64_t{shots[3].y} - targetY), 700);
            // With the approach from the west, the first release lies west of the last.
            EXPECT_LT(shots[0].x, shots[6].x);
        }
    }
}

// The aircraft is stocked directly, as production plays no part here. It is a 242, which releases
// nothing, so order 1 is the one that launches it.
TEST_F(SimAircraftTest, AircraftWhosePadWasLostIsDeactivatedOnItsReturn) {
    const int32_t targetX = FieldLattice_X(kTargetRow, kTargetColumn), targetY = FieldLattice_Y(kTargetRow);
    Flight flight;
    bool padLost = false;
    SimOptions options;
    options.ticks = 200;
    options.every = 200;
    options.beforeTick = [&](uint32_t tick) {
        const std::vector<ModelRuntime*> pads = Sim_RuntimesOfClass(22);
        if (tick == 1 && pads.size() == 1) {
            SimPad_Stock(pads[0], 242, 1);
            SimPad_OrderLaunch(pads[0], 1, targetX, targetY, 0, 1);
        }
        const std::vector<ModelRuntime*> aircraft = Sim_RuntimesOfClass(21);
        // The pad is destroyed once, when the aircraft is already out in flight state 5, so the
        // aircraft has to come back to a pad that no longer exists.
        if (!padLost && pads.size() == 1 && !aircraft.empty() &&
            ModelRuntime_Word(aircraft[0], kAircraftFlightState) == 5) {
            Army_Destroy(Session_World(), Ptr32_ToPointer<Army>(pads[0]->army));
            padLost = true;
        }
    };
    options.afterTick = [&](uint32_t) {
        const std::vector<ModelRuntime*> aircraft = Sim_RuntimesOfClass(21);
        if (aircraft.empty()) return;
        ModelRuntime* a = aircraft[0];
        Note(flight.aircraftStates, ModelRuntime_Word(a, kAircraftFlightState));
        // Samples in state 6 until one of the masked bits is set, then keeps that sample. The
        // check below wants all three bits, 0x400, 0x10 and 0x8.
        if (ModelRuntime_Word(a, kAircraftFlightState) == 6 && flight.deactivatedOnReturn == 0) {
            flight.deactivatedOnReturn = a->state & 0x418;
            const WorldObject* root = Ptr32_ToPointer<WorldObject>(a->root);
            // The craft model's root has a single child, the body node, and index 2 of its offset
            // is the height.
            flight.bodyHeightOnReturn = Ptr32_ToPointer<WorldObject>(root->children[0])->localOffset[2];
        }
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_TRUE(padLost);
    EXPECT_EQ(result.freeAfter, result.freeBefore);
    // At least five states must have been seen, as in 1, 3, 4, 5, 6; the last one seen must be 6,
    // so the aircraft never goes on to the landing states.
    ASSERT_GE(flight.aircraftStates.size(), 5u);
    EXPECT_EQ(flight.aircraftStates.back(), 6);
    EXPECT_EQ(flight.deactivatedOnReturn, 0x418u);
    EXPECT_EQ(flight.bodyHeightOnReturn, 4096);
}

}  // namespace
