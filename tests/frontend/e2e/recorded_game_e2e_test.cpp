// A game of the program recorded and replayed by the program: the copy with
// the recorded game's script (recorded_game_script.cpp) starts the timed
// level with -KARTE=outpost on a fresh sample game directory, once recording
// (OPEN_QORVANE_RECORD, the player giving orders through the real senders)
// and once replaying that recording (-REPLAY=", with OPEN_QORVANE_REPLAY_QUIT
// and OPEN_QORVANE_REPLAY_FAST), where the script gives no orders. The replay
// ends the program with exit code 0 and COMPLETE over the events the
// recording run counted; a copy with one byte flipped in its middle event
// stops with exit code 3 at that event's checksum.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_RECORDED_GAME_PROGRAM_PATH;

class RecordedGameEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        directory_.timedLevel = true;
        ProgramRunTest::SetUp();
    }
    // The log of the last run (each run starts the game directory's log afresh
    // or appends: only what follows `from` is the run's).
    std::string Log(size_t from) const {
        const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
        return from < log.size() ? log.substr(from) : std::string();
    }
    size_t LogSize() const { return ProgramRun_ReadFile(game_ + "/qorvane.log").size(); }
    // Where each block's payload begins: the file is a run of blocks
    // (payload length, CRC-32, payload): header, checkpoint, the events, End.
    static std::vector<size_t> Payloads(const std::string& bytes) {
        std::vector<size_t> payloads;
        for (size_t at = 0; at + 8 <= bytes.size();) {
            uint32_t length = 0;
            std::memcpy(&length, bytes.data() + at, 4);
            if (length > bytes.size() - at - 8) break;
            payloads.push_back(at + 8);
            at += 8 + length;
        }
        return payloads;
    }
    // The recordings the game directory's recordings folder holds.
    std::vector<std::filesystem::path> Recordings() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(game_ + "/recordings")) files.push_back(entry.path());
        return files;
    }
    // The text between `before` and `after` in the first line holding `before`.
    static std::string Between(const std::string& text, const std::string& before, const std::string& after) {
        const size_t at = text.find(before);
        if (at == std::string::npos) return "";
        const size_t from = at + before.size();
        const size_t end = text.find(after, from);
        const size_t line = text.find('\n', from);
        if (end == std::string::npos || (line != std::string::npos && end > line)) return "";
        return text.substr(from, end - from);
    }
};

TEST_F(RecordedGameEndToEndTest, TheProgramReplaysItsRecordedGameToCompleteAndStopsAtADamagedOne) {
    const std::string recording = root_ + "/outpost-game.oqr";
    ExpectRanToItsEnd(Run({"QORVANE_RECORDED_GAME_ORDERS=1", "OPEN_QORVANE_RECORD=" + recording},
                          {"-KARTE=outpost"}),
                      {"KARTE=outpost started the level", "the ready button started the game",
                       "the level's script ended the game won after the player's orders", "back at the main menu"});
    if (HasFatalFailure()) return;
    const std::string recorded = Log(0);
    ASSERT_TRUE(std::filesystem::exists(recording)) << Diagnostics();
    // "recorder: <why>: <path>, N events (S steps, C commands, V saves), ..."
    const std::string events = Between(recorded, recording + ", ", " events (");
    const std::string counts = Between(recorded, recording + ", " + events + " events (", ")");
    ASSERT_FALSE(events.empty()) << recorded;
    ASSERT_FALSE(counts.empty()) << recorded;
    EXPECT_EQ(counts.find(" 0 commands"), std::string::npos) << "the player's orders were recorded: " << counts;

    // The replay: the same level, the recorded commands, COMPLETE and exit code 0.
    size_t from = LogSize();
    int status = Run({"OPEN_QORVANE_REPLAY_QUIT=1", "OPEN_QORVANE_REPLAY_FAST=1"},
                     {"-KARTE=outpost", "-REPLAY=" + recording});
    ASSERT_NE(status, -1) << "the replay did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    std::string replayed = Log(from);
    EXPECT_NE(replayed.find("replay: playing " + recording + " (outpost)"), std::string::npos) << replayed;
    const std::string complete = "replay: COMPLETE: all " + events + " events matched (" + counts + "), final state hash ";
    EXPECT_NE(replayed.find(complete), std::string::npos) << complete << "\n" << replayed;
    EXPECT_NE(replayed.find("replay: OPEN_QORVANE_REPLAY_QUIT, exit code 0"), std::string::npos) << replayed;
    EXPECT_EQ(replayed.find("STOP"), std::string::npos) << replayed;

    // A copy with one byte flipped in the middle event: its checksum stops the
    // replay there, exit code 3.
    const std::string damaged = root_ + "/damaged.oqr";
    std::string bytes = ProgramRun_ReadFile(recording);
    const std::vector<size_t> payloads = Payloads(bytes);
    ASSERT_GE(payloads.size(), 4u) << "header, checkpoint, at least one event and End";
    const size_t middleEvent = payloads[2 + (payloads.size() - 3) / 2];
    bytes[middleEvent + 2] = static_cast<char>(bytes[middleEvent + 2] ^ 0x5A);
    std::ofstream(damaged, std::ios::binary) << bytes;
    from = LogSize();
    status = Run({"OPEN_QORVANE_REPLAY_QUIT=1", "OPEN_QORVANE_REPLAY_FAST=1"},
                 {"-KARTE=outpost", "-REPLAY=" + damaged});
    ASSERT_NE(status, -1) << "the damaged replay did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 3) << Diagnostics();
    replayed = Log(from);
    EXPECT_NE(replayed.find("(checksum)"), std::string::npos) << replayed;
    EXPECT_EQ(replayed.find("COMPLETE"), std::string::npos) << replayed;
    EXPECT_NE(replayed.find("replay: OPEN_QORVANE_REPLAY_QUIT, exit code 3"), std::string::npos) << replayed;
}

// The same by hand: the copy with the hand-played script (hand_played_script.cpp)
// plays the outpost by the pointer and keys alone, recorded because
// qorvane.ini says record_games = on (orders, a save from the options window,
// the window opened and closed again). The replay runs without the quit
// variable: the log holds COMPLETE once, the results page's Continue leads
// back to the frontend and Alt+Q ends the program in order; replayed again
// and the window closed in the game, it reports once and ends in order. A
// copy with one byte of an early step changed stops there; the game handed
// over paused runs on after the pause key and the player leaves the same way.
class HandPlayedGameEndToEndTest : public RecordedGameEndToEndTest {
protected:
    void SetUp() override {
        program_ = QORVANE_HAND_PLAYED_PROGRAM_PATH;
        directory_.timedLevel = true;
        ProgramRunTest::SetUp();
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(HandPlayedGameEndToEndTest, AGamePlayedByHandReplaysCompleteAndADamagedOneStopsAndEitherIsLeftAsALiveGame) {
    std::ofstream(game_ + "/qorvane.ini") << "[game]\nrecord_games = on\n";
    ExpectRanToItsEnd(Run({"QORVANE_HAND_PLAYED_ROLE=record"}, {"-KARTE=outpost"}),
                      {"a rubber band around a unit selected it", "a click on the ground sent it there",
                       "the save page's Save wrote the save", "the options window's close button closed it",
                       "the level's script ended the game won", "the results page's Continue led to the briefing",
                       "back at the main menu"});
    if (HasFatalFailure()) return;
    const std::string recorded = Log(0);
    EXPECT_EQ(recorded.find("recorder: the state changed outside the recorded events"), std::string::npos) << recorded;
    const std::vector<std::filesystem::path> files = Recordings();
    ASSERT_EQ(files.size(), 1u) << recorded;
    const std::string recording = files[0].string();
    const std::string relative = "recordings/" + files[0].filename().string();
    // "recorder: recording finished: <path>, N events (S steps, C commands, V saves), ..."
    const std::string events = Between(recorded, recording + ", ", " events (");
    const std::string counts = Between(recorded, recording + ", " + events + " events (", ")");
    ASSERT_FALSE(events.empty()) << recorded;
    EXPECT_EQ(counts.find(" 0 commands"), std::string::npos) << "the orders were recorded: " << counts;
    EXPECT_NE(counts.find(" 1 saves"), std::string::npos) << "the save was recorded: " << counts;

    size_t from = LogSize();
    ExpectRanToItsEnd(Run({"QORVANE_HAND_PLAYED_ROLE=replay", "OPEN_QORVANE_REPLAY_FAST=1"},
                          {"-KARTE=outpost", "-REPLAY=" + relative}),
                      {"the level's script ended the game won", "the results page's Continue led to the briefing",
                       "back at the main menu"});
    std::string replayed = Log(from);
    EXPECT_EQ(Count(replayed, "replay: COMPLETE: all "), 1u) << replayed;
    EXPECT_EQ(replayed.find("STOP"), std::string::npos) << replayed;

    // The window closed while the replay plays: the program ends in order,
    // the replay with its one report.
    from = LogSize();
    ExpectRanToItsEnd(Run({"QORVANE_HAND_PLAYED_ROLE=closed"}, {"-KARTE=outpost", "-REPLAY=" + relative}),
                      {"the window closed"});
    replayed = Log(from);
    EXPECT_EQ(Count(replayed, "replay: the program ended before the end of the recording"), 1u) << replayed;
    EXPECT_EQ(replayed.find("COMPLETE"), std::string::npos) << replayed;

    // One byte of the third event (a step of the game's first ticks) changed.
    std::string bytes = ProgramRun_ReadFile(recording);
    const std::vector<size_t> payloads = Payloads(bytes);
    ASSERT_GE(payloads.size(), 8u);
    bytes[payloads[4] + 1] = static_cast<char>(bytes[payloads[4] + 1] ^ 0x21);
    std::ofstream(game_ + "/recordings/damaged.oqr", std::ios::binary) << bytes;
    from = LogSize();
    ExpectRanToItsEnd(Run({"QORVANE_HAND_PLAYED_ROLE=stopped"}, {"-KARTE=outpost", "-REPLAY=recordings/damaged.oqr"}),
                      {"the stopped replay handed over the game paused", "the level's script ended the game won",
                       "the results page's Continue led to the briefing", "back at the main menu"});
    replayed = Log(from);
    EXPECT_EQ(Count(replayed, "replay: STOP at event 2: "), 1u) << replayed;
    EXPECT_NE(replayed.find("replay: the game is paused and yours from here"), std::string::npos) << replayed;
    EXPECT_EQ(replayed.find("COMPLETE"), std::string::npos) << replayed;
}

// The same road on the workshop, whose headquarters makes a building for
// the ready list: the recording places one from there by the pointer (its
// ghost drawn while the game is recorded, where the click then puts it), saves
// and gives the game up from the quit window (the level ends lost); its
// replay without the quit variable is COMPLETE and the results page's
// Continue leads back to the main menu, where Alt+Q ends the program.
class HandPlayedWorkshopEndToEndTest : public HandPlayedGameEndToEndTest {
protected:
    void SetUp() override {
        program_ = QORVANE_HAND_PLAYED_PROGRAM_PATH;
        directory_.workshopLevel = true;
        ProgramRunTest::SetUp();
    }
};

TEST_F(HandPlayedWorkshopEndToEndTest, AGameWithAPlacementGivenUpByHandReplaysComplete) {
    std::ofstream(game_ + "/qorvane.ini") << "[game]\nrecord_games = on\n";
    ExpectRanToItsEnd(Run({"QORVANE_HAND_PLAYED_ROLE=record", "QORVANE_HAND_PLAYED_LEVEL=workshop"}, {"-KARTE=workshop"}),
                      {"a click on the ground sent it there", "the ready list's button took it for placement",
                       "a click on the ground placed it",
                       "the placement ghost was drawn see-through where the building stands",
                       "the save page's Save wrote the save",
                       "the quit window's button gave the game up", "the level's script ended the game lost",
                       "the results page's Continue led to the briefing", "back at the main menu"});
    if (HasFatalFailure()) return;
    const std::string recorded = Log(0);
    EXPECT_EQ(recorded.find("recorder: the state changed outside the recorded events"), std::string::npos) << recorded;
    const std::vector<std::filesystem::path> files = Recordings();
    ASSERT_EQ(files.size(), 1u) << recorded;
    const std::string counts = Between(recorded, " events (", ")");
    EXPECT_NE(counts.find(" 1 saves"), std::string::npos) << counts;

    const size_t from = LogSize();
    ExpectRanToItsEnd(Run({"QORVANE_HAND_PLAYED_ROLE=replay", "QORVANE_HAND_PLAYED_LEVEL=workshop",
                           "OPEN_QORVANE_REPLAY_FAST=1"},
                          {"-KARTE=workshop", "-REPLAY=recordings/" + files[0].filename().string()}),
                      {"the level's script ended the game lost", "the results page's Continue led to the briefing",
                       "back at the main menu"});
    const std::string replayed = Log(from);
    EXPECT_EQ(Count(replayed, "replay: COMPLETE: all "), 1u) << replayed;
    EXPECT_EQ(replayed.find("STOP"), std::string::npos) << replayed;
}

}  // namespace
