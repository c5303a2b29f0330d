// The campaign progress rules on a private game folder with the catalog and
// campaign writers: levels started and won (unlocks, wins, snapshots) as
// one table over one progress file, a section of another campaign version
// reset, one campaign listed under two catalog names, the catalog's failure
// lines and caches, the campaign start's refusals, the snapshot restore,
// and the open and snapshot queries as tables.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "frontend/campaign_graph.h"
#include "frontend/campaign_level_info.h"
#include "session/campaign_catalog.h"
#include "session/campaign_rules.h"
#include "session/campaign_services.h"
#include "session/campaign_start.h"
#include "session/carry_over.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/level_file.h"
#include "tests/session/session_support.h"

using namespace session_test;

namespace {

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The campaign most rows use: first level 10.
//   10: selection 0 -> 20 carrying, 1 -> 30, 2 -> 10 (itself), 3 -> 20 carrying with its keep bit
//   20: 0 -> 40;  30: 0 -> 40;  40: nothing
// Every level file is "lev<id>"; faction 1 captures and arrives at (1000, -2000).
CampaignFileSpec ChainCampaign() {
    auto level = [](int32_t id) {
        CampaignLevelSpec row;
        row.levelId = id;
        const std::string digits = std::to_string(id);
        row.levelFile = u"lev" + std::u16string(digits.begin(), digits.end());
        return row;
    };
    CampaignLevelSpec ten = level(10);
    ten.successors = {20, 30, 10, 20, -1, -1, -1, -1};
    ten.carryMask = 0x9;
    ten.keepMask = 0x8;
    ten.captureRadius[1] = 5000;
    ten.arrivalX[1] = 1000;
    ten.arrivalY[1] = -2000;
    CampaignLevelSpec twenty = level(20);
    twenty.successors[0] = 40;
    CampaignLevelSpec thirty = level(30);
    thirty.successors[0] = 40;
    CampaignFileSpec spec;
    spec.firstLevel = 10;
    spec.currentLevel = 10;
    spec.levels = {ten, twenty, thirty, level(40)};
    return spec;
}

CatalogRecordSpec CatalogRow(const std::u16string& name, uint32_t number) {
    CatalogRecordSpec row;
    row.name = name;
    row.value80 = number;
    return row;
}

// A record in memory, as the running campaign is.
struct Record {
    Bytes bytes;
    explicit Record(const CampaignFileSpec& spec) : bytes(CampaignFile_Build(spec)) {}
    CampaignRecord* get() { return reinterpret_cast<CampaignRecord*>(bytes.data()); }
    Record& At(int32_t level) {
        get()->header.currentLevel = level;
        return *this;
    }
};

// The lines of the campaign rules ("campaign progress: ", "campaign start: ").
std::vector<std::string> RuleLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("campaign progress: ", 0) == 0 || line.rfind("campaign start: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

class CampaignRulesTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        CampaignServiceSlots = {CampaignRecord_Crc32, CampaignGraph_ListMissionPaths, CampaignLevelInfo_Lookup,
                                CampaignLevelInfo_Read};
        CampaignCatalog_ForgetCaches();
        CampaignLevelInfo_ForgetCache();
        std::memset(&CarryOverUnits, 0, sizeof CarryOverUnits);
        std::filesystem::create_directories(dir_ + "/level");
    }
    void TearDown() override {
        CampaignCatalog_ForgetCaches();
        CampaignLevelInfo_ForgetCache();
        CampaignServiceSlots = {};
        SessionTest::TearDown();
    }
    // The chain campaign as level\<name>.cgn, listed alone in the catalog,
    // with a valid level file for each of its levels.
    void WriteChain(const std::u16string& name = u"chain") {
        WriteCampaign(name, ChainCampaign());
        WriteFile("level/campagne.dat", CatalogFile_Build({CatalogRow(name, 0)}));
        for (int32_t id : {10, 20, 30, 40}) WriteLevel("lev" + std::to_string(id), true);
    }
    void WriteCampaign(const std::u16string& name, const CampaignFileSpec& spec) {
        WriteFile("level/" + std::string(name.begin(), name.end()) + ".cgn", CampaignFile_Build(spec));
    }
    void WriteLevel(const std::string& name, bool scriptAccepted) {
        LevelFileSpec level;
        if (!scriptAccepted) level.conditions[0] = {2, 9};  // a faction operand of 9
        WriteFile("level/" + name + ".lev", LevelFile_Write(level));
    }
    // The carry-over set holding `count` units of faction 1 and one technology word.
    static void FillCarrySet(uint32_t count, uint32_t firstAsset) {
        std::memset(&CarryOverUnits, 0, sizeof CarryOverUnits);
        CarryOverUnits.count = count;
        for (uint32_t i = 0; i < count; ++i) {
            CarryOverUnits.units[i] = {firstAsset + i, 1, static_cast<int32_t>(1000 + 10 * i), -2000, 0x100, {}};
        }
        CarryOverUnits.technology[9] = firstAsset;
    }
    static std::string FingerprintText(CampaignRecord* record) {
        const uint64_t fingerprint = CampaignRecord_Crc32(record);
        return Hex8(CampaignFingerprint_Crc(fingerprint)) + " " + std::to_string(CampaignFingerprint_Rows(fingerprint));
    }
};

// One progress file through a campaign's life: what each start and win
// records (with its lines), row after row.
TEST_F(CampaignRulesTest, StartsAndWinsRecordByTheRules) {
    WriteChain();
    Record record(ChainCampaign());
    struct Row {
        const char* what;
        bool start;        // else a level end
        int32_t level;
        int32_t selection;
        uint32_t won;
        uint32_t carried;  // units in the carry-over set at the level end
        std::vector<std::string> lines;
        std::map<int32_t, uint8_t> wins;            // level -> selection mask, after the row
        std::set<int32_t> unlocked;
        std::map<int32_t, uint32_t> snapshotUnits;  // target -> unit count
    };
    const std::vector<Row> rows = {
        {"the first level is open: nothing unlocked, the new section saved", true, 10, 0, 0, 0, {}, {}, {}, {}},
        {"another level is unlocked by its start", true, 30, 0, 0, 0,
         {"campaign progress: chain level 30 unlocked by its start"}, {}, {30}, {}},
        {"a start of an unlocked level records nothing", true, 30, 0, 0, 0, {}, {}, {30}, {}},
        {"a won flag of 0 records nothing", false, 10, 1, 0, 0, {}, {}, {30}, {}},
        {"a selection above 7 records nothing", false, 10, 8, 1, 0, {}, {}, {30}, {}},
        {"no selection (-1) records nothing", false, 10, -1, 1, 0, {}, {}, {30}, {}},
        {"a self-successor records nothing", false, 10, 2, 1, 0, {}, {}, {30}, {}},
        {"a level without a row records nothing", false, 99, 0, 1, 0, {}, {}, {30}, {}},
        {"a win without carrying", false, 10, 1, 1, 0,
         {"campaign progress: chain level 10 won with selection 1"}, {{10, 0x2}}, {30}, {}},
        {"a carrying win takes the snapshot", false, 10, 0, 1, 2,
         {"campaign progress: chain level 10 won with selection 0, carry-over snapshot taken",
          "campaign progress: snapshot for level 20 holds 2 units"},
         {{10, 0x3}}, {30}, {{20, 2}}},
        {"the successor along a won selection records nothing", true, 20, 0, 0, 0, {}, {{10, 0x3}}, {30}, {{20, 2}}},
        {"the keep bit records the win without a snapshot", false, 10, 3, 1, 5,
         {"campaign progress: chain level 10 won with selection 3"}, {{10, 0xB}}, {30}, {{20, 2}}},
        {"a second carrying win replaces the snapshot", false, 10, 0, 1, 3,
         {"campaign progress: chain level 10 won with selection 0, carry-over snapshot taken",
          "campaign progress: snapshot for level 20 holds 3 units"},
         {{10, 0xB}}, {30}, {{20, 3}}},
        {"a level after levels not won is unlocked", true, 40, 0, 0, 0,
         {"campaign progress: chain level 40 unlocked by its start"}, {{10, 0xB}}, {30, 40}, {{20, 3}}},
        {"a win of a level that carries nothing", false, 30, 0, 1, 4,
         {"campaign progress: chain level 30 won with selection 0"}, {{10, 0xB}, {30, 0x1}}, {30, 40}, {{20, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FillCarrySet(row.carried, 100 * row.carried);
        LogCapture log;
        record.At(row.level);
        if (row.start) {
            CampaignProgress_LevelStarted(record.get());
        } else {
            CampaignProgress_LevelWon(record.get(), row.selection, row.won);
        }
        EXPECT_EQ(RuleLines(log), row.lines);
        const ProgressModel model = CampaignProgress_Load();
        ASSERT_EQ(model.sections.size(), 1u);
        const ProgressSection& section = model.sections[0];
        EXPECT_EQ(section.key, "chain");
        EXPECT_TRUE(section.fingerprintValid);
        EXPECT_EQ(uint64_t{uint32_t(section.fingerprintCount)} << 32 | section.fingerprintCrc,
                  CampaignRecord_Crc32(record.get()));
        std::map<int32_t, uint8_t> wins;
        for (const auto& [level, win] : section.wins) wins[level] = win.selectionMask;
        EXPECT_EQ(wins, row.wins);
        EXPECT_EQ(section.unlocked, row.unlocked);
        std::map<int32_t, uint32_t> snapshots;
        for (const auto& [target, snapshot] : section.snapshots) {
            snapshots[target] = static_cast<uint32_t>(snapshot.units.size());
            // The snapshot is the carry-over set of its win, field by field.
            EXPECT_EQ(snapshot.sourceLevel, 10);
            EXPECT_EQ(snapshot.selection, 0);
            const uint32_t first = 100 * static_cast<uint32_t>(snapshot.units.size());
            for (size_t i = 0; i < snapshot.units.size(); ++i) {
                EXPECT_EQ(snapshot.units[i], (SnapshotUnit{first + uint32_t(i), 1, int32_t(1000 + 10 * i), -2000, 0x100}));
            }
            EXPECT_EQ(snapshot.technology[9], first);
        }
        EXPECT_EQ(snapshots, row.snapshotUnits);
    }
}

// A section recorded with other campaign records is emptied and takes the
// running record's fingerprint, with its line; a section without a
// fingerprint takes it; an equal one is left as it is.
TEST_F(CampaignRulesTest, ChangedFingerprintResetsTheSection) {
    WriteChain();
    Record record(ChainCampaign());
    const uint64_t fingerprint = CampaignRecord_Crc32(record.get());
    ProgressModel stored;
    ProgressSection& old = ProgressModel_FindOrAddSection(stored, "chain");
    old.fingerprintValid = true;
    old.fingerprintCrc = 0x1234ABCD;
    old.fingerprintCount = 4;
    old.wins[10] = {1, 0};
    old.unlocked = {30};
    old.snapshots[20] = ProgressSnapshot{10, 0, {{1, 1, 2, 3, 4}}, {}};
    CampaignProgress_Save(stored);

    LogCapture log;
    CampaignProgress_LevelStarted(record.At(10).get());
    EXPECT_EQ(RuleLines(log),
              std::vector<std::string>{"campaign progress: section \"chain\" was recorded with other campaign records "
                                       "(fingerprint 1234abcd 4, now " +
                                       FingerprintText(record.get()) + "); reset"});
    const ProgressModel model = CampaignProgress_Load();
    ASSERT_EQ(model.sections.size(), 1u);
    ProgressSection expected;
    expected.key = "chain";
    expected.fingerprintValid = true;
    expected.fingerprintCrc = CampaignFingerprint_Crc(fingerprint);
    expected.fingerprintCount = CampaignFingerprint_Rows(fingerprint);
    EXPECT_EQ(model.sections[0], expected);

    // The changed flag, section by section.
    ProgressModel direct;
    bool changed = false;
    ProgressSection& fresh = ProgressModel_SectionForCampaign(direct, "fresh", record.get(), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(fresh.fingerprintCrc, CampaignFingerprint_Crc(fingerprint));
    changed = false;
    ProgressModel_SectionForCampaign(direct, "fresh", record.get(), &changed);
    EXPECT_FALSE(changed);
    fresh.wins[40] = {1, 0};
    fresh.fingerprintCount = 9;
    ProgressSection& reset = ProgressModel_SectionForCampaign(direct, "fresh", record.get(), &changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(reset.wins.empty());
    EXPECT_EQ(reset.fingerprintCount, 4);
}

// One campaign under two catalog names keeps its progress under its group's
// representative (smallest first level, then smallest number), read by
// either name; an add-on that changes a number changes the representative.
TEST_F(CampaignRulesTest, OneCampaignUnderTwoCatalogNames) {
    WriteChain(u"zeta");
    WriteCampaign(u"alpha", ChainCampaign());
    // A campaign of its own between them (another fingerprint).
    CampaignFileSpec other = ChainCampaign();
    other.levels.pop_back();
    WriteCampaign(u"other", other);
    WriteFile("level/campagne.dat",
              CatalogFile_Build({CatalogRow(u"zeta.cgn", 5), CatalogRow(u"other", 1), CatalogRow(u"alpha", 2)}));
    Record record(ChainCampaign());

    CampaignRunning running = CampaignCatalog_FindRunning(record.get());
    ASSERT_TRUE(running.present);
    EXPECT_EQ(running.key, "alpha");
    EXPECT_EQ(running.firstLevel, 10);
    CampaignProgress_LevelStarted(record.At(30).get());
    ProgressModel model = CampaignProgress_Load();
    ASSERT_EQ(model.sections.size(), 1u);
    EXPECT_EQ(model.sections[0].key, "alpha");
    // The tab asks by another name of the same campaign and finds it.
    const ProgressSection* found = CampaignProgress_FindSection(model, record.get(), "zeta");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, "alpha");
    // A section of the asked name and the same fingerprint is preferred;
    // one of another campaign is never found.
    bool changed = false;
    ProgressModel_SectionForCampaign(model, "zeta", record.get(), &changed);
    EXPECT_EQ(CampaignProgress_FindSection(model, record.get(), "zeta")->key, "zeta");
    EXPECT_EQ(CampaignProgress_FindSection(model, record.get(), "none")->key, "alpha");
    Record otherRecord(other);
    EXPECT_EQ(CampaignProgress_FindSection(model, otherRecord.get(), "alpha"), nullptr);

    // An add-on gives "alpha" the number 9: "zeta" (5) represents the campaign now.
    WriteFile("level/campagne00.dat", CatalogFile_Build({CatalogRow(u"alpha", 9)}));
    CampaignCatalog_ForgetCaches();
    running = CampaignCatalog_FindRunning(record.get());
    EXPECT_EQ(running.key, "zeta");
}

// Why a running campaign finds no progress key, each with its line; the
// catalog and the fingerprints are read once per program run.
TEST_F(CampaignRulesTest, CatalogFailuresAndCaches) {
    Record record(ChainCampaign());
    const std::string fingerprint = FingerprintText(record.get());
    {
        SCOPED_TRACE("no catalog");
        LogCapture log;
        EXPECT_FALSE(CampaignCatalog_FindRunning(record.get()).present);
        EXPECT_EQ(RuleLines(log), (std::vector<std::string>{
                                      "campaign progress: level\\campagne.dat cannot be read or holds no campaign",
                                      "campaign progress: no catalog campaign has fingerprint " + fingerprint +
                                          ", progress not recorded"}));
    }
    WriteCampaign(u"chain", ChainCampaign());
    WriteCampaign(u"my-camp", ChainCampaign());
    CampaignFileSpec noFirst = ChainCampaign();
    noFirst.firstLevel = 77;
    WriteCampaign(u"nofirst", noFirst);
    struct Case {
        const char* what;
        std::vector<CatalogRecordSpec> rows;
        std::vector<std::string> lines;
        const char* key;  // null: absent
    } cases[] = {
        {"names that are no plain file names, a missing and a broken file",
         {CatalogRow(u"..\\chain", 0), CatalogRow(u"c:chain", 0), CatalogRow(u"missing", 0), CatalogRow(u"nofirst", 0),
          CatalogRow(u"chain", 3)},
         {"campaign progress: a campaign row without a plain file name skipped",
          "campaign progress: a campaign row without a plain file name skipped",
          "campaign progress: catalog campaign \"level\\missing.cgn\" cannot be read, not grouped",
          "campaign progress: catalog campaign \"level\\nofirst.cgn\" cannot be read, not grouped"},
         "chain"},
        {"a name that is no progress key",
         {CatalogRow(u"my-camp", 0)},
         {"campaign progress: campaign name \"my-camp\" is not a valid key, progress not recorded"},
         nullptr},
        {"units above 127 become \"?\"",
         {CatalogRow(u"caf\u00e9", 0)},
         {"campaign progress: catalog campaign \"level\\caf\u00e9.cgn\" cannot be read, not grouped",
          "campaign progress: no catalog campaign has fingerprint " + fingerprint + ", progress not recorded"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CampaignCatalog_ForgetCaches();
        WriteFile("level/campagne.dat", CatalogFile_Build(c.rows));
        LogCapture log;
        const CampaignRunning running = CampaignCatalog_FindRunning(record.get());
        EXPECT_EQ(RuleLines(log), c.lines);
        EXPECT_EQ(running.present, c.key != nullptr);
        if (c.key != nullptr) {
            EXPECT_EQ(running.key, c.key);
        }
    }
    WriteFile("level/caf\u00e9.cgn", CampaignFile_Build(ChainCampaign()));
    CampaignCatalog_ForgetCaches();
    {
        LogCapture log;
        EXPECT_FALSE(CampaignCatalog_FindRunning(record.get()).present);
        EXPECT_EQ(RuleLines(log), std::vector<std::string>{
                                      "campaign progress: campaign name \"caf?\" is not a valid key, progress not recorded"});
    }

    // Within a run, neither the catalog nor a campaign file is read again.
    CampaignCatalog_ForgetCaches();
    WriteFile("level/campagne.dat", CatalogFile_Build({CatalogRow(u"chain", 0)}));
    ASSERT_TRUE(CampaignCatalog_FindRunning(record.get()).present);
    std::filesystem::remove(dir_ + "/level/campagne.dat");
    std::filesystem::remove(dir_ + "/level/chain.cgn");
    LogCapture log;
    EXPECT_EQ(CampaignCatalog_FindRunning(record.get()).key, "chain");
    EXPECT_TRUE(RuleLines(log).empty());
}

// The catalog cache: 256-byte rows up to 756, a cut row left out, add-ons
// 00..99 replacing the number of an entry of their name or appended.
TEST_F(CampaignRulesTest, CatalogEntriesAndAddOns) {
    WriteFile("level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 755), 100));
    std::vector<CatalogRecordSpec> addOn = {CatalogRow(u"c3", 33), CatalogRow(u"new1", 1), CatalogRow(u"new2", 2)};
    WriteFile("level/campagne07.dat", CatalogFile_Build(addOn));
    WriteFile("level/campagne99.dat", CatalogFile_Build({CatalogRow(u"new1", 11)}));
    const std::vector<CampaignCatalogEntry> entries = CampaignCatalog_Entries();
    ASSERT_EQ(entries.size(), 756u);
    EXPECT_EQ(entries[3].word, 33);
    EXPECT_EQ(std::u16string(entries[755].name), u"new1");
    EXPECT_EQ(entries[755].word, 11);
}

// The campaign start's choice: each refusal with its line falls back to the
// first level (0); accepted levels start as requested, a level that takes
// units over with a copy of its snapshot.
TEST_F(CampaignRulesTest, ChooseLevelRefusals) {
    CampaignFileSpec spec = ChainCampaign();
    CampaignLevelSpec missing, rejected, outside;
    missing.levelId = 50;
    missing.levelFile = u"nothere";
    rejected.levelId = 60;
    rejected.levelFile = u"badscript";
    outside.levelId = 70;
    outside.levelFile = u"..\\lev10";
    spec.levels.push_back(missing);
    spec.levels.push_back(rejected);
    spec.levels.push_back(outside);
    WriteCampaign(u"chain", spec);
    WriteFile("level/campagne.dat", CatalogFile_Build({CatalogRow(u"chain", 0)}));
    for (int32_t id : {10, 20, 30, 40}) WriteLevel("lev" + std::to_string(id), true);
    WriteLevel("badscript", false);
    Record record(spec);
    const ProgressSnapshot snapshot{10, 0, {{7, 1, 1000, -2000, 0x40}, {8, 1, 1010, -2000, 0x80}}, {5, 6}};

    struct Progress {
        std::map<int32_t, uint8_t> wins;
        std::set<int32_t> unlocked;
        bool snapshot = false;
    };
    struct Case {
        const char* what;
        int32_t level;
        bool network;
        Progress progress;
        int32_t start;
        bool attached;
        const char* line;  // null: none
    } cases[] = {
        {"0 is the first level", 0, false, {}, 0, false, nullptr},
        {"not a level of the campaign", 99, false, {}, 0, false,
         "campaign start: level 99 is not a record of the campaign, starting at its first level 10"},
        {"level file missing", 50, false, {{}, {50}}, 0, false,
         "campaign start: level 50 has no valid level file, starting at the first level 10"},
        {"level script rejected", 60, false, {{}, {60}}, 0, false,
         "campaign start: level 60 has no valid level file, starting at the first level 10"},
        {"level file outside the level folder", 70, false, {{}, {70}}, 0, false,
         "campaign start: level 70 has no valid level file, starting at the first level 10"},
        {"units over in a network game, even with a snapshot", 20, true, {{{10, 1}}, {}, true}, 0, false,
         "campaign start: level 20 takes units over and cannot be started in a network game, starting at the first "
         "level 10"},
        {"neither won nor open", 30, false, {}, 0, false,
         "campaign start: level 30 is neither done nor unlocked in the progress, starting at the first level 10"},
        {"open without a snapshot", 20, false, {{{10, 1}}, {}}, 0, false,
         "campaign start: level 20 takes units over and the progress has no valid snapshot for it, starting at the "
         "first level 10"},
        {"won, its snapshot lost", 20, false, {{{10, 1}, {20, 1}}, {}}, 0, false,
         "campaign start: level 20 takes units over and the progress has no valid snapshot for it, starting at the "
         "first level 10"},
        {"the first level", 10, false, {}, 10, false, nullptr},
        {"the first level in a network game", 10, true, {}, 10, false, nullptr},
        {"unlocked", 30, false, {{}, {30}}, 30, false, nullptr},
        {"won without units over, not open otherwise", 40, false, {{{40, 1}}, {}}, 40, false, nullptr},
        {"open after a win", 40, false, {{{30, 1}}, {}}, 40, false, nullptr},
        {"open with its snapshot", 20, false, {{{10, 1}}, {}, true}, 20, true, nullptr},
        {"won with its snapshot", 20, false, {{{10, 1}, {20, 1}}, {}, true}, 20, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressModel model;
        bool changed = false;
        ProgressSection& section = ProgressModel_SectionForCampaign(model, "chain", record.get(), &changed);
        for (const auto& [level, mask] : c.progress.wins) section.wins[level] = {mask, 0};
        section.unlocked = c.progress.unlocked;
        if (c.progress.snapshot) section.snapshots[20] = snapshot;
        CampaignProgress_Save(model);
        LogCapture log;
        const CampaignStartChoice choice = CampaignStart_ChooseLevel(record.get(), c.level, c.network, "chain");
        EXPECT_EQ(choice.startLevel, c.start);
        EXPECT_EQ(choice.hasSnapshot, c.attached);
        if (c.attached) {
            EXPECT_EQ(choice.snapshot, snapshot);
        }
        std::vector<std::string> lines;
        for (const std::string& line : RuleLines(log)) {
            if (line.rfind("campaign start: ", 0) == 0) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// The snapshot restore: the set holds the units in order (reserved bytes
// zero), the count and the technology words; a snapshot that does not fit
// the level leaves the cleared set as it was, with its line.
TEST_F(CampaignRulesTest, RestoreSnapshotIntoTheCarryOverSet) {
    WriteFile("level/grid.fld", FieldFile_Build(FieldFileSpec{}));
    uint32_t error = 0;
    FieldGridHeader* grid = FieldGrid_LoadValidated(u"level\\grid.fld", &error);
    ASSERT_NE(grid, nullptr) << error;
    const SnapshotUnit inside{4, 2, FieldLattice_X(3, 4), FieldLattice_Y(3), 0x1000};
    const SnapshotUnit second{5, 7, FieldLattice_X(10, 10), FieldLattice_Y(10), 0x2000};
    CampaignStartChoice good;
    good.startLevel = 20;
    good.hasSnapshot = true;
    good.snapshot = {10, 3, {inside, second}, {}};
    good.snapshot.technology[63] = 0x8000;

    auto outsideLine = [](uint32_t index, int32_t faction, int32_t x, int32_t y) {
        return "campaign start: snapshot unit " + std::to_string(index) + " (faction " + std::to_string(faction) +
               " at " + std::to_string(x) + ", " + std::to_string(y) +
               ") lies outside the level, the snapshot is not restored";
    };
    const SnapshotUnit left{4, 2, -50000, FieldLattice_Y(3), 0};
    const SnapshotUnit below{4, 2, FieldLattice_X(3, 4), FieldLattice_Y(15), 0};
    const SnapshotUnit stranger{4, 8, FieldLattice_X(3, 4), FieldLattice_Y(3), 0};
    struct Case {
        const char* what;
        std::vector<SnapshotUnit> units;
        bool withGrid;
        std::string line;
    } cases[] = {
        {"no field grid", {inside}, false, "campaign start: no field grid, the carry-over snapshot is not restored"},
        {"513 units", std::vector<SnapshotUnit>(513, inside), true, "campaign start: snapshot with 513 units, not restored"},
        {"a unit left of the grid", {inside, left}, true, outsideLine(1, 2, left.x, left.y)},
        {"a unit below the grid", {below, inside}, true, outsideLine(0, 2, below.x, below.y)},
        {"a unit of faction 8", {inside, second, stranger}, true, outsideLine(2, 8, stranger.x, stranger.y)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CampaignStartChoice choice = good;
        choice.snapshot.units = c.units;
        std::memset(&CarryOverUnits, 0xA5, sizeof CarryOverUnits);
        CarryOver_Clear();
        const CarryOverSet before = CarryOverUnits;
        LogCapture log;
        EXPECT_FALSE(CampaignStart_RestoreSnapshot(choice, c.withGrid ? grid : nullptr));
        EXPECT_EQ(RuleLines(log), std::vector<std::string>{c.line});
        EXPECT_EQ(std::memcmp(&CarryOverUnits, &before, sizeof before), 0);
        EXPECT_TRUE(CarryOver_IsEmpty());
    }

    std::memset(&CarryOverUnits, 0xA5, sizeof CarryOverUnits);
    CarryOver_Clear();
    LogCapture log;
    EXPECT_TRUE(CampaignStart_RestoreSnapshot(good, grid));
    EXPECT_EQ(RuleLines(log), std::vector<std::string>{
                                  "campaign start: restored the carry-over snapshot from level 10 (selection 3): 2 units"});
    EXPECT_EQ(CarryOverUnits.count, 2u);
    const CarryOverUnit expected[2] = {{4, 2, inside.x, inside.y, 0x1000, {}}, {5, 7, second.x, second.y, 0x2000, {}}};
    EXPECT_EQ(std::memcmp(CarryOverUnits.units, expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(CarryOverUnits.technology, good.snapshot.technology, sizeof good.snapshot.technology), 0);
    // Without a snapshot there is nothing to restore.
    EXPECT_FALSE(CampaignStart_RestoreSnapshot(CampaignStartChoice{}, grid));
    Package_FreeEntry(grid);
}

// The sample game directory's campaign, read from its package: found under
// its catalog name, its levels valid, and its second level started only
// with the units its first level's carrying win left.
TEST_F(CampaignRulesTest, SampleGameDirectoryCampaign) {
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(dir_, &error)) << error;
    std::u16string package(dir_.begin(), dir_.end());
    for (char16_t& unit : package) unit = unit == u'/' ? u'\\' : unit;
    package += u"\\level.pck";
    uint64_t handle = 0;
    ASSERT_TRUE(Package_MountFirstFree(package.c_str(), &handle));
    std::filesystem::remove_all(dir_ + "/level");  // only the package holds the level folder
    std::optional<std::vector<uint8_t>> file = CampaignCatalog_ReadFile("level\\sample.cgn");
    ASSERT_TRUE(file.has_value());
    auto* record = reinterpret_cast<CampaignRecord*>(file->data());
    EXPECT_EQ(CampaignCatalog_FindRunning(record).key, "sample");
    for (const CampaignLevelInfo& info : CampaignLevelInfo_Read(record)) {
        EXPECT_TRUE(info.found && info.valid && info.scriptOk) << info.levelId;
    }
    EXPECT_TRUE(CampaignRecord_LevelTakesUnitsOver(record, 2));
    EXPECT_EQ(CampaignStart_ChooseLevel(record, 2, false, "sample").startLevel, 0);

    FillCarrySet(3, 500);
    record->header.currentLevel = 1;
    CampaignProgress_LevelWon(record, 0, 1);
    const CampaignStartChoice choice = CampaignStart_ChooseLevel(record, 2, false, "sample");
    EXPECT_EQ(choice.startLevel, 2);
    ASSERT_TRUE(choice.hasSnapshot);
    EXPECT_EQ(choice.snapshot.units.size(), 3u);
    EXPECT_EQ(choice.snapshot.technology[9], 500u);
    Package_Unmount(static_cast<FileHandle>(handle));
}

// A snapshot of the carry-over set keeps at most 512 units.
TEST(CampaignSnapshot, FromCarryOverCutsTo512) {
    static CarryOverSet set;
    for (uint32_t i = 0; i < kCarryOverUnits; ++i) {
        set.units[i] = {i, i % 8, int32_t(i), -int32_t(i), int32_t(i * 3), {1, 2, 3}};
    }
    for (uint32_t w = 0; w < kCarryOverTechnologyWords; ++w) set.technology[w] = w * 7;
    const ProgressSnapshot snapshot = ProgressSnapshot_FromCarryOver(4, 6, set.units, 600, set.technology);
    EXPECT_EQ(snapshot.sourceLevel, 4);
    EXPECT_EQ(snapshot.selection, 6);
    ASSERT_EQ(snapshot.units.size(), 512u);
    EXPECT_EQ(snapshot.units[511], (SnapshotUnit{511, 7, 511, -511, 1533}));
    EXPECT_EQ(std::memcmp(snapshot.technology, set.technology, sizeof set.technology), 0);
    EXPECT_TRUE(ProgressSnapshot_FromCarryOver(4, 6, set.units, 0, set.technology).units.empty());
}

// Which levels are open, which take units over, and which snapshots count,
// on the chain campaign.
TEST(CampaignQueries, IsLevelOpenAndTakesUnitsOver) {
    Record record(ChainCampaign());
    ProgressSection section;
    section.wins[10] = {0x2, 1};  // won with selection 1: 30 follows
    section.wins[99] = {0x1, 0};  // a win of a level without a row
    section.unlocked = {40};
    struct Case {
        int32_t level;
        bool withSection;
        bool open;
    } cases[] = {
        {10, false, true},  // the first level, even without progress
        {30, false, false}, {10, true, true}, {30, true, true},  // along the won selection
        {20, true, false},  // selection 0 was not won
        {40, true, true},   // unlocked
        {99, true, false},  // won, but being won does not open it
        {0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.withSection ? " with" : " without") + " a section");
        EXPECT_EQ(CampaignProgress_IsLevelOpen(c.withSection ? &section : nullptr, record.get(), c.level), c.open);
    }
    EXPECT_TRUE(CampaignProgressSection_HasWin(section, 99));
    EXPECT_FALSE(CampaignProgressSection_HasWin(section, 30));

    // 20 is reached from 10 carrying (selection 0); selection 3 carries too
    // but keeps. A row naming itself does not count.
    CampaignFileSpec spec = ChainCampaign();
    spec.levels[1].successors[1] = 20;
    spec.levels[1].carryMask = 0x2;
    spec.levels[2].successors[4] = 40;
    spec.levels[2].carryMask = 0x10;
    spec.levels[2].keepMask = 0x10;
    Record changed(spec);
    for (auto [level, takes] : {std::pair{20, true}, {10, false}, {30, false}, {40, false}, {99, false}}) {
        EXPECT_EQ(CampaignRecord_LevelTakesUnitsOver(changed.get(), level), takes) << level;
    }
    spec.levels[0].keepMask = 0x9;
    EXPECT_FALSE(CampaignRecord_LevelTakesUnitsOver(Record(spec).get(), 20));
}

TEST(CampaignQueries, FindSnapshotForLevel) {
    Record record(ChainCampaign());
    const ProgressSnapshot sound{10, 0, {{1, 1, 0, 0, 0}}, {}};
    struct Case {
        const char* what;
        int32_t target;
        ProgressSnapshot snapshot;
        int32_t asked;
        bool found;
    } cases[] = {
        {"sound", 20, sound, 20, true},
        {"none for the asked level", 20, sound, 30, false},
        {"source without a row", 20, {99, 0, {}, {}}, 20, false},
        {"source is the level itself", 10, {10, 2, {}, {}}, 10, false},
        {"selection leads elsewhere", 30, {10, 0, {}, {}}, 30, false},
        {"selection does not carry", 30, {10, 1, {}, {}}, 30, false},
        {"successor without carry bits", 40, {20, 0, {}, {}}, 40, false},
        {"selection keeps", 20, {10, 3, {}, {}}, 20, false},
        {"selection above 7", 20, {10, 8, {}, {}}, 20, false},
        {"selection below 0", 20, {10, -1, {}, {}}, 20, false},
        {"512 units", 20, {10, 0, std::vector<SnapshotUnit>(512), {}}, 20, true},
        {"513 units", 20, {10, 0, std::vector<SnapshotUnit>(513), {}}, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressSection section;
        section.snapshots[c.target] = c.snapshot;
        const ProgressSnapshot* found = CampaignProgress_FindSnapshotForLevel(section, record.get(), c.asked);
        EXPECT_EQ(found != nullptr, c.found);
        if (found != nullptr) {
            EXPECT_EQ(found, &section.snapshots[c.target]);
        }
    }
}

// Rows are read only inside the record's size field: a row count that
// claims more than the record holds reaches no byte behind it.
TEST(CampaignQueries, RowsInsideTheRecordOnly) {
    CampaignFileSpec spec = ChainCampaign();
    spec.rowCount = 0x0AAAAAAB;  // 384 x this wraps to 128 in 32 bits
    spec.sizeField = 512 + 2 * 384;
    Record record(spec);
    EXPECT_EQ(CampaignRecord_RowCount(record.get()), 2u);
    EXPECT_NE(CampaignRecord_RowOfLevel(record.get(), 20), nullptr);
    EXPECT_EQ(CampaignRecord_RowOfLevel(record.get(), 30), nullptr);
    record.get()->header.rowCount = -1;
    EXPECT_EQ(CampaignRecord_RowCount(record.get()), 0u);
    record.get()->header.rowCount = 4;
    record.get()->header.size = 100;
    EXPECT_EQ(CampaignRecord_RowCount(record.get()), 0u);
    EXPECT_EQ(CampaignRecord_RowOfLevel(nullptr, 10), nullptr);
}

}  // namespace
