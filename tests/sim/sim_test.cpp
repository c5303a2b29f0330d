// The headless harness: a whole session on a written game directory, and
// the determinism of its simulation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "core/arena.h"
#include "core/files.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/faction.h"
#include "core/settings.h"
#include "terrain/path_reservation.h"

namespace {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryArena_Create();
        FileSystem_InstallSlots();
        ASSERT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u);
        ASSERT_TRUE(root_.Enter("sim"));
        dir_ = root_.path();
        ASSERT_TRUE(SimDirectory_Write(dir_, 24));
    }
    void TearDown() override {
        ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = nullptr;
        MemoryArena_Destroy();
        root_.Leave();
    }
    std::string dir_;
    TempDataRoot root_;
};

std::vector<SimInput> ScriptedInputs() {
    return {
        {SimInput::Damage, 150, 3, 400},  {SimInput::Speed, 300, 0, 2},   {SimInput::Destroy, 450, 5, 0},
        {SimInput::Damage, 700, 30, 999}, {SimInput::Speed, 900, 0, 5},   {SimInput::Destroy, 1200, 26, 0},
        {SimInput::Damage, 1500, 7, 50},  {SimInput::Speed, 1700, 0, 1},
    };
}

TEST_F(SimTest, SessionStartsStepsAndEndsWithoutLeaking) {
    LogCapture log;
    SimOptions options;
    options.ticks = 200;
    options.inputs = ScriptedInputs();
    SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(result.startWaitFrames, 1u);
    EXPECT_EQ(result.checkpoints.size(), 2u);
    EXPECT_EQ(result.liveArmies, 48u);
    EXPECT_EQ(result.freeAfter, result.freeBefore);
    EXPECT_EQ(InGamePageRoot, nullptr);
    EXPECT_EQ(LevelRecord, nullptr);
    EXPECT_TRUE(log.Has("session: pathing mode original (local)") || log.Has("session: pathing mode improved (local)"));
}

TEST_F(SimTest, EqualSeedsAndInputsAgreeOverTwoThousandTicks) {
    SimOptions options;
    options.inputs = ScriptedInputs();
    SimResult first = Sim_Run(options);
    options.paddingBytes = 4096 + 96;
    SimResult second = Sim_Run(options);
    ASSERT_TRUE(first.started && second.started);
    ASSERT_EQ(first.checkpoints.size(), 20u);
    ASSERT_EQ(second.checkpoints.size(), 20u);
    for (size_t i = 0; i < first.checkpoints.size(); ++i) {
        EXPECT_EQ(first.checkpoints[i].stateHash, second.checkpoints[i].stateHash) << "tick " << first.checkpoints[i].tick;
        EXPECT_EQ(first.checkpoints[i].wideHash, second.checkpoints[i].wideHash) << "tick " << first.checkpoints[i].tick;
    }
    EXPECT_EQ(first.liveArmies, 46u);
    EXPECT_EQ(first.freeAfter, first.freeBefore);
    EXPECT_EQ(second.freeAfter, second.freeBefore);

    // Another seed changes the cells from the start; another input the armies from its tick.
    SimOptions otherSeed = options;
    otherSeed.paddingBytes = 0;
    otherSeed.seed = 2;
    SimResult seeded = Sim_Run(otherSeed);
    ASSERT_TRUE(seeded.started);
    EXPECT_NE(seeded.checkpoints[0].wideHash, first.checkpoints[0].wideHash);
    EXPECT_NE(seeded.checkpoints[19].stateHash, first.checkpoints[19].stateHash);
    SimOptions otherInput = options;
    otherInput.paddingBytes = 0;
    otherInput.inputs[2].army = 6;
    SimResult changed = Sim_Run(otherInput);
    ASSERT_TRUE(changed.started);
    EXPECT_EQ(changed.checkpoints[3].stateHash, first.checkpoints[3].stateHash);  // tick 400, before the change
    EXPECT_NE(changed.checkpoints[4].stateHash, first.checkpoints[4].stateHash);  // tick 500
    EXPECT_NE(changed.checkpoints[4].wideHash, first.checkpoints[4].wideHash);
}

}  // namespace

namespace {

// The reservation table joins the world hash in the improved pathing mode
// only: the mode alone changes it, and so does any slot's word.
TEST(StateHashTest, ReservationsCountInTheImprovedModeOnly) {
    const PathingModeState savedMode = PathingMode;
    std::memset(PathReservationTable, 0, sizeof PathReservationTable);
    PathingMode.mode = kPathingOriginal;
    const uint64_t original = StateHash_ComputeWorld();
    PathReservationTable[5].reservedX = 77;
    EXPECT_EQ(StateHash_ComputeWorld(), original);
    PathReservationTable[5].reservedX = 0;
    PathingMode.mode = kPathingImproved;
    const uint64_t improved = StateHash_ComputeWorld();
    EXPECT_NE(improved, original);
    PathReservationTable[1023].flags = 0x01;
    const uint64_t held = StateHash_ComputeWorld();
    EXPECT_NE(held, improved);
    PathReservationTable[1023].flags = 0;
    EXPECT_EQ(StateHash_ComputeWorld(), improved);
    PathingMode = savedMode;
}

}  // namespace
