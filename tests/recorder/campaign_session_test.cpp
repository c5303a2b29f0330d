// A campaign of two levels played through the harness's sessions: level 1
// is won with a carrying selection after units walked into the capture
// area, the progress file keeps the win and the snapshot, and a new process
// of this test binary starts level 2 through the campaign start (level
// choice, snapshot restore) and finds the units at the arrival area with
// the technology researched on level 1.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/campaign_graph.h"
#include "frontend/campaign_level_info.h"
#include "session/campaign_catalog.h"
#include "session/campaign_rules.h"
#include "session/campaign_services.h"
#include "session/campaign_start.h"
#include "session/carry_over.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/session/session_support.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"

using namespace session_test;

namespace {

// The environment variable that carries the path of the result file to the second process. That
// process finds the game folder in a file beside it, at the same path with ".in" added.
constexpr char kSecondLevelVariable[] = "QORVANE_CAMPAIGN_SECOND_LEVEL";
// Both points serve as origins: a unit taken at offset (1200, -900) from the capture point is
// expected at the same offset from the arrival point.
const int32_t kCaptureX = FieldLattice_X(20, 20), kCaptureY = FieldLattice_Y(20);
const int32_t kArrivalX = FieldLattice_X(45, 45), kArrivalY = FieldLattice_Y(45);
// A snapshot keeps eight technology words per faction, so this bit is looked up at index 8 * 1 + 6
// = 14 there.
constexpr uint32_t kResearchedBit = 0x20000u;  // faction 1's technology word 6

// "twolevel": CampaignFile_TwoLevels on the harness's level "sim".
CampaignFileSpec TwoLevelCampaign() { return CampaignFile_TwoLevels(u"sim", {kCaptureX, kCaptureY, 3000}, {kArrivalX, kArrivalY}); }

// The rules' lines of a log.
std::vector<std::string> RuleLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The log's order is kept, which the exact comparisons rely on.
        if (line.rfind("campaign ", 0) == 0 || line.rfind("carry-over: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// One line per live army standing near the arrival area, sorted.
std::string ArrivedUnits() {
    std::vector<std::string> lines;
    // Without an army pool the loop does not run and the text stays empty, so the comparison in
    // the first process shows the lack of units.
    for (uint32_t s = 0; ArmyPool != nullptr && s < kArmyPoolCount; ++s) {
        const Army& army = ArmyPool[s];
        const WorldObject* node = Ptr32_ToPointer<const WorldObject>(army.node);
        if (node == nullptr) continue;
        // Elements 9 and 10 of the matrix hold the position; the first process moves its units by
        // writing the same two.
        const int32_t dx = node->matrix.m[9] - kArrivalX, dy = node->matrix.m[10] - kArrivalY;
        // The window is far wider than the carried offsets of at most 1200. It does not filter by
        // faction, so a unit of faction 2 that arrived would add a line and fail the comparison.
        if (std::abs(dx) > 5000 || std::abs(dy) > 5000) continue;
        // The wording must match, character for character, the lines the first process builds from
        // its taken units.
        lines.push_back("unit faction " + std::to_string(army.faction) + " asset " + std::to_string(army.asset) +
                        " at " + std::to_string(dx) + ", " + std::to_string(dy) + " heading " +
                        std::to_string(node->heading) + "\n");
    }
    // Pool order says nothing about the order in which units were taken, so both processes sort
    // their lines as text before joining them.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// Runs a campaign on the harness's level in a game folder of its own. SetUp connects the campaign
// services and drops cached files, the tests load the record and the level into the members, and
// TearDown ends the session before it frees what the session ran on. Both tests use it, each in
// its own process when the first starts the second.
class CampaignSessionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(SessionTest_EnterHarnessGame(dir_));
        std::memset(&CarryOverUnits, 0, sizeof CarryOverUnits);
        CampaignServiceSlots = {CampaignRecord_Crc32, CampaignGraph_ListMissionPaths, CampaignLevelInfo_Lookup,
                                CampaignLevelInfo_Read};
        // The caches are dropped here and again in TearDown, so that a catalog or level info read
        // from one test's folder does not answer for another's.
        CampaignCatalog_ForgetCaches();
        CampaignLevelInfo_ForgetCache();
    }
    void TearDown() override {
        // The session ends first, because it runs on the record, image and grid released below.
        GameSession_End();
        // The global points at the block freed next, so it is cleared before that pointer goes
        // stale.
        RunningCampaignRecord = nullptr;
        // The record is still null when a test stopped before LoadRecord had stored its block.
        if (record_ != nullptr) ArenaHooks.Free(record_);
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        Package_FreeEntry(image_);
        Package_FreeEntry(grid_);
        CampaignCatalog_ForgetCaches();
        CampaignLevelInfo_ForgetCache();
        CampaignServiceSlots = {};
        ASSERT_EQ(chdir("/"), 0);
        SessionTest::TearDown();
    }
    // The campaign as the frontend would run it: its file read into the arena.
    void LoadRecord() {
        // The path uses the game's backslash; the first test writes the same file with a forward
        // slash.
        std::optional<std::vector<uint8_t>> file = CampaignCatalog_ReadFile("level\\twolevel.cgn");
        // A fatal assertion leaves only this helper, not the test, which is why both callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(file.has_value());
        void* block = nullptr;
        ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(file->size()), &block), 0u);
        std::memcpy(block, file->data(), file->size());
        // From here the fixture owns the block, and TearDown returns it through the same arena
        // hooks.
        record_ = static_cast<CampaignRecord*>(block);
    }

    CampaignRecord* record_ = nullptr;
    LevelImage* image_ = nullptr;
    uint32_t imageBytes_ = 0;
    FieldGridHeader* grid_ = nullptr;
};

TEST_F(CampaignSessionTest, CarriedUnitsArriveOnTheNextLevelInANewProcess) {
    CatalogRecordSpec row;
    row.name = u"twolevel";
    WriteFile("level/campagne.dat", CatalogFile_Build({row}));
    WriteFile("level/twolevel.cgn", CampaignFile_Build(TwoLevelCampaign()));
    ASSERT_NO_FATAL_FAILURE(LoadRecord());
    ASSERT_TRUE(SessionTest_LoadHarnessLevel(&image_, &imageBytes_, &grid_));
    // Set before play starts, so that the win is booked to this campaign.
    RunningCampaignRecord = record_;

    // During the game faction 1's first unit walks to the area's centre and
    // its second next to it; faction 2's first stands there too (faction 2
    // carries nothing). Faction 1 researches a technology; level 1 is won
    // with selection 0.
    struct Taken {
        int32_t dx, dy, heading;
        uint32_t asset;
    };
    // The frame hook below captures nothing and can reach only statics. They outlive the test
    // body, so the list is cleared before use.
    static std::vector<Taken> taken;
    static bool grantedByLevel;
    taken.clear();
    SessionHooks.UiFrame_Run = [] {
        std::vector<Army*> own, other;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            // A slot whose node is 0 holds no army.
            if (ArmyPool[s].node == 0) continue;
            (ArmyPool[s].faction == 1 ? own : other).push_back(&ArmyPool[s]);
        }
        // The level must supply at least two armies of faction 1 and one of another faction, since
        // these are indexed unchecked. The second unit stands 1500 from the centre, by 1200 and
        // 900.
        const std::pair<Army*, std::pair<int32_t, int32_t>> moves[] = {
            {own[0], {0, 0}}, {own[1], {1200, -900}}, {other[0], {-100, 0}}};
        for (const auto& [army, offset] : moves) {
            WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
            node->matrix.m[9] = kCaptureX + offset.first;
            node->matrix.m[10] = kCaptureY + offset.second;
            if (army->faction == 1) taken.push_back({offset.first, offset.second, node->heading, army->asset});
        }
        // Read before the bit is set; otherwise a level that grants the technology itself would
        // make the later checks prove nothing.
        grantedByLevel = (Factions.records[1].technologies[6] & kResearchedBit) != 0;
        Factions.records[1].technologies[6] |= kResearchedBit;
        // Selection 0 comes back in the progress file as bit 0 of the mask, 0x1.
        LevelEndSelection = 0;
        LevelWonFlag = 1;
        GameFlagWord |= kGameFlagLevelEnded;
    };
    LogCapture log;
    uint32_t error = 0;
    ASSERT_TRUE(GameSession_Play(image_, imageBytes_, 0, u"level\\sim.lev", &error)) << error;
    // One run of the hook adds two entries, so this also shows that the level ended after a single
    // frame.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_FALSE(grantedByLevel) << "the level must not grant the researched technology itself";
    EXPECT_EQ(RuleLines(log), (std::vector<std::string>{
                                  "campaign progress: twolevel level 1 won with selection 0, carry-over snapshot taken",
                                  "campaign progress: snapshot for level 2 holds 2 units"}));

    // The progress file holds the win and the snapshot.
    const ProgressModel model = CampaignProgress_Load();
    ASSERT_EQ(model.sections.size(), 1u);
    const ProgressSection& section = model.sections[0];
    EXPECT_EQ(section.key, "twolevel");
    // The count is asserted first because at() throws for a level that has no entry.
    ASSERT_EQ(section.wins.count(1), 1u);
    EXPECT_EQ(section.wins.at(1).selectionMask, 0x1);
    EXPECT_TRUE(section.unlocked.empty());
    // A snapshot is filed under the level it is meant for, 2, and names the level it came from, 1,
    // inside.
    ASSERT_EQ(section.snapshots.count(2), 1u);
    const ProgressSnapshot& snapshot = section.snapshots.at(2);
    EXPECT_EQ(snapshot.sourceLevel, 1);
    EXPECT_EQ(snapshot.selection, 0);
    ASSERT_EQ(snapshot.units.size(), 2u);
    EXPECT_EQ(snapshot.technology[8 * 1 + 6] & kResearchedBit, kResearchedBit);

    // A new process starts level 2 from this game folder.
    std::string expected = "start level 2 with a snapshot\n"
                           "campaign start: restored the carry-over snapshot from level 1 (selection 0): 2 units\n";
    // The expected text follows the order in which the second process writes: start line, log
    // lines, sorted units, technology.
    std::vector<std::string> units;
    for (const Taken& t : taken) {
        units.push_back("unit faction 1 asset " + std::to_string(t.asset) + " at " + std::to_string(t.dx) + ", " +
                        std::to_string(t.dy) + " heading " + std::to_string(t.heading) + "\n");
    }
    std::sort(units.begin(), units.end());
    for (const std::string& unit : units) expected += unit;
    expected += "technology researched\n";
    const std::string out = dir_ + "/second.txt";
    // The temporary stream closes at the end of the statement, so the folder name is on disk
    // before the other process starts.
    std::ofstream(out + ".in") << dir_ << "\n";
    std::string written;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("CampaignSessionTest.DISABLED_StartTheSecondLevel",
                                                        kSecondLevelVariable, out, &written));
    Sim_ExpectSameLines(expected, written);
}

// The second process of the test above (run only by it): the campaign start
// on the first process's game folder.
TEST_F(CampaignSessionTest, DISABLED_StartTheSecondLevel) {
    const char* out = getenv(kSecondLevelVariable);
    ASSERT_NE(out, nullptr);
    std::string folder;
    // If the file cannot be read, the folder stays empty and the chdir below fails the test.
    std::getline(std::ifstream(std::string(out) + ".in"), folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // The root is zeroed and the loop stops one unit short of its end, so the text stays
    // terminated even when the folder name is too long.
    std::memset(DataRoot, 0, sizeof DataRoot);
    for (size_t i = 0; i < folder.size() && i + 1 < kDataRootUnits; ++i) {
        DataRoot[i] = folder[i] == '/' ? u'\\' : static_cast<char16_t>(folder[i]);
    }
    ASSERT_NO_FATAL_FAILURE(LoadRecord());
    ASSERT_TRUE(SessionTest_LoadHarnessLevel(&image_, &imageBytes_, &grid_));

    LogCapture log;
    const CampaignRunning running = CampaignCatalog_FindRunning(record_);
    ASSERT_TRUE(running.present);
    const CampaignStartChoice choice = CampaignStart_ChooseLevel(record_, 2, false, running.key);
    std::string lines = "start level " + std::to_string(choice.startLevel) +
                        (choice.hasSnapshot ? " with a snapshot\n" : " without a snapshot\n");
    // Cleared before the restore, so that the carried units come from the snapshot alone; the
    // restore in turn must precede the session start that brings them onto the level.
    CarryOver_Clear();
    CampaignStart_RestoreSnapshot(choice, grid_);
    record_->header.currentLevel = choice.startLevel;
    RunningCampaignRecord = record_;
    uint32_t error = 0;
    ASSERT_TRUE(Session_StartNew(image_, imageBytes_, u"level\\sim.lev", &error)) << error;
    for (const std::string& line : RuleLines(log)) lines += line + "\n";
    lines += ArrivedUnits();
    // A lost technology is written out rather than asserted, so it shows up in the first process's
    // comparison of lines.
    lines += (Factions.records[1].technologies[6] & kResearchedBit) != 0 ? "technology researched\n"
                                                                        : "technology missing\n";
    std::ofstream(out) << lines;
}

}  // namespace
