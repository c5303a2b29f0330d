// Autosaves in a running headless session: neither the savegame writer nor
// a writer that scribbles over every block it is handed changes how the game
// goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "session/autosave.h"
#include "session/session_hooks.h"
#include "tests/fixtures/log_capture.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/dynamic_light_table.h"

namespace {

// The tests replace entries of the global AutosaveSlots, so the fixture keeps a copy and puts it
// back, then releases the copies and resets the autosave state before the session's own teardown.
class SimAutosaveTest : public SimSessionTest {
protected:
    SimAutosaveTest() : SimSessionTest("sim-autosave") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 24));
        saved_ = AutosaveSlots;
    }
    void TearDown() override {
        AutosaveSlots = saved_;
        AutosaveCopies_Release();
        Autosave_Reset();
        SimSessionTest::TearDown();
    }
    AutosaveSlotTable saved_{};
};

// File-level so that lambdas without captures can reach them. The clock is not set back between
// runs; Autosave_Reset at the start of each run with autosaves begins afresh.
int64_t clockNs = 0;
uint32_t saves = 0;
uint32_t blocksSeen = 0;

TEST_F(SimAutosaveTest, AutosavesLeaveTheGameAsItWas) {
    SimOptions options;
    options.ticks = 600;
    // The reference run: it has no autosave tick, and its checkpoints are what both later runs
    // must reproduce.
    SimResult plain = Sim_Run(options);

    AutosaveSlots.Clock_NowNs = [] { return clockNs; };
    AutosaveSlots.Savegame_Save = [](const char16_t*, uint32_t) -> uint32_t {
        ++saves;
        blocksSeen = AutosaveCopies.count;
        for (uint32_t i = 0; i < AutosaveCopies.count; ++i) {
            // Overwrites the blocks in place. If one of them were still the game's live memory
            // after the save, the hashes below would differ from the plain run.
            std::memset(AutosaveCopies.slots[i].source, 0x5A, AutosaveCopies.slots[i].size);
        }
        return 0;
    };
    options.installHooks = [] {
        SessionHooks.DynamicLights_Table = []() -> void* { return DynamicLightTable; };
        Autosave_Reset();
    };
    // Frames of a quarter second: a save falls due every 241 ticks.
    options.afterTick = [](uint32_t) {
        // Time moves only here, so a save starts and ends at the same clock value and the log
        // reads 0 ms. Saves fall at ticks 241 and 482; the next, at 723, lies beyond the 600
        // ticks, which gives two a run.
        clockNs += 250000000;
        Autosave_Tick();
    };
    LogCapture log;
    SimResult saved = Sim_Run(options);
    ASSERT_TRUE(plain.started && saved.started);
    EXPECT_EQ(saves, 2u);
    EXPECT_EQ(blocksSeen, 8u);
    EXPECT_EQ(log.CountStartingWith("autosave: save\\autosave.sve written in 0 ms (step "), 2u);
    ASSERT_EQ(plain.checkpoints.size(), saved.checkpoints.size());
    for (size_t i = 0; i < plain.checkpoints.size(); ++i) {
        EXPECT_EQ(plain.checkpoints[i].stateHash, saved.checkpoints[i].stateHash) << "tick " << plain.checkpoints[i].tick;
        EXPECT_EQ(plain.checkpoints[i].wideHash, saved.checkpoints[i].wideHash) << "tick " << plain.checkpoints[i].tick;
        EXPECT_EQ(plain.checkpoints[i].armyHash, saved.checkpoints[i].armyHash) << "tick " << plain.checkpoints[i].tick;
    }
    EXPECT_EQ(saved.freeAfter, saved.freeBefore);

    // The savegame writer itself: save\autosave.sve with its marker.
    AutosaveSlots.Savegame_Save = saved_.Savegame_Save;
    LogCapture written;
    SimResult real = Sim_Run(options);
    ASSERT_TRUE(real.started);
    EXPECT_EQ(written.CountStartingWith("autosave: save\\autosave.sve written in "), 2u);
    EXPECT_EQ(written.CountStartingWith("autosave: failed"), 0u);
    for (size_t i = 0; i < plain.checkpoints.size(); ++i) {
        EXPECT_EQ(plain.checkpoints[i].stateHash, real.checkpoints[i].stateHash) << "tick " << plain.checkpoints[i].tick;
        EXPECT_EQ(plain.checkpoints[i].wideHash, real.checkpoints[i].wideHash) << "tick " << plain.checkpoints[i].tick;
    }
    std::ifstream file(std::filesystem::path(root_.path()) / "save" / "autosave.sve", std::ios::binary);
    std::string header(512, '\0');
    ASSERT_TRUE(file.read(header.data(), 512));
    // The length is given because the marker ends in a zero byte, which a plain literal would
    // lose.
    EXPECT_EQ(header.substr(0, 4), std::string("pck\0", 4));
    EXPECT_EQ(header.substr(372, 4), "OQAS");
    // The file name in two-byte characters, low byte first: 12 characters make 24 bytes. Without
    // the length the string would end after the first letter.
    EXPECT_EQ(header.substr(256, 24), std::string("a\0u\0t\0o\0s\0a\0v\0e\0.\0s\0v\0e\0", 24));
}

}  // namespace
