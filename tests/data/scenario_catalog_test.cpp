// The scenario catalog on a private game folder, built with the catalog
// writers: section offsets and row accounting with add-ons (replacement by
// name, skipped add-ons, whole records only), both ways the old room checks
// ran past the block (each would write past the arena block, which the
// sanitized build reports), the savegame rows (conversion, short, vanished
// and unreadable saves, the save limit), the hand-over to the custom-map
// scan, the campaign file check and the plain-name check of catalog rows,
// and the sample game directory's catalogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/guarded_bytes.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> formattedRows;
std::vector<uint8_t*> scannedCatalogs;
std::vector<uintptr_t> fatalErrors;

void recordFormat(uint8_t* row) { formattedRows.emplace_back(row, row + 256); }
void recordScan(uint8_t* catalog) { scannedCatalogs.push_back(catalog); }
uintptr_t recordFatal(uintptr_t error, uint32_t) {
    fatalErrors.push_back(error);
    return error;
}

std::string NameOf(const uint8_t* row) {
    std::string name;
    for (size_t i = 0; i < 32 && (row[2 * i] | row[2 * i + 1]) != 0; ++i) name.push_back(static_cast<char>(row[2 * i]));
    return name;
}
uint32_t U32(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

class ScenarioCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FileServices_Ready());
        ASSERT_TRUE(root_.Enter("catalog"));
        fs::create_directories(root_.path() + "/save");
        savedSlots_ = ScenarioCatalogSlots;
        ScenarioCatalogSlots = {recordFormat, recordScan};
        savedFatal_ = ErrorHook_Fatal;
        ErrorHook_Fatal = recordFatal;
        formattedRows.clear();
        scannedCatalogs.clear();
        fatalErrors.clear();
        freeBefore_ = ArenaHooks.TotalFree();
    }
    void TearDown() override {
        if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
        ScenarioCatalog = nullptr;
        ScenarioCatalogBytesUsed = 0;
        Packages_UnmountAll();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore_) << "every block a rebuild took came back";
        FileSystem_InstallSlots();
        ScenarioCatalogSlots = savedSlots_;
        ErrorHook_Fatal = savedFatal_;
        root_.Leave();
    }
    void Write(const std::string& path, const Bytes& bytes) {
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/" + path, bytes)) << path;
    }
    // Saves named "save/<name>.sve" with level numbers 1, 2, ... in order.
    void WriteSaves(const std::vector<std::string>& names) {
        uint32_t level = 1;
        for (const std::string& name : names) {
            SaveHeadSpec spec;
            spec.fileName = std::u16string(name.begin(), name.end()) + u".sve";
            spec.levelNumber = level++;
            Write("save/" + name + ".sve", SaveHead_Build(spec));
        }
    }
    const ScenarioCatalogHeader& Header() const { return *reinterpret_cast<ScenarioCatalogHeader*>(ScenarioCatalog); }
    const uint8_t* Row(uint32_t offset, uint32_t i) const { return ScenarioCatalog + offset + 256 * i; }
    std::vector<std::string> Names(uint32_t offset, uint32_t count) const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) names.push_back(NameOf(Row(offset, i)));
        return names;
    }

    TempDataRoot root_;
    ScenarioCatalogSlotTable savedSlots_{};
    ErrorHookFn savedFatal_{};
    uint32_t freeBefore_ = 0;
};

// The two sections and their add-ons: offsets, counts, bytes used, the rows
// that end up where, and the lines.
TEST_F(ScenarioCatalogTest, SectionsAndAddOns) {
    auto named = [](const std::string& name, uint8_t fill) {
        CatalogRecordSpec spec;
        spec.name = std::u16string(name.begin(), name.end());
        spec.fill = fill;
        return spec;
    };
    struct Case {
        const char* name;
        std::map<std::string, Bytes> files;
        uint32_t levels, campaigns, bytesUsed;
        std::vector<std::string> levelNames;  // checked when not empty
        std::vector<std::string> lines;       // in order; all the lines of the rebuild
    };
    const Case cases[] = {
        {"an add-on replaces a row by name and appends a new one",
         {{"level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 3))},
          {"level/level00.dat", CatalogFile_Build({named("a1", 0x77), named("new", 1)})},
          {"level/level02.dat", CatalogFile_Build({named("new", 0x55)})},
          {"level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 2))}},
         4, 2, 24 + 6 * 260, {"a0", "a1", "a2", "new"}, {}},
        {"a 1,000-byte level.dat gives 3 rows",
         {{"level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 3), 232)}},
         3, 0, 24 + 3 * 260, {"a0", "a1", "a2"}, {}},
        {"a level.dat without a whole record leaves its add-ons unread",
         {{"level/level.dat", Bytes(100, 1)}, {"level/level00.dat", CatalogFile_Build({named("x", 1)})}},
         0, 0, 24, {}, {"ScenarioCatalog_Rebuild: level.dat holds no record (100 bytes), skipped"}},
        {"a missing level.dat leaves the section empty, the campaigns follow at 24",
         {{"level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 1))},
          {"level/campagne00.dat", Bytes(255, 1)}},
         0, 1, 24 + 260, {},
         {"ScenarioCatalog_MergeRecordsByName: add-on skipped (255 bytes, 1 existing records)"}},
        {"750 level rows leave room for 6 campaign rows, a partial 7th is not copied",
         {{"level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 750))},
          {"level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 6), 255)}},
         750, 6, 24 + 756 * 260, {}, {}},
        {"750 level rows and 7 campaign records: the 7th does not fit",
         {{"level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 750))},
          {"level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 7))}},
         750, 6, 24 + 756 * 260, {},
         {"ScenarioCatalog_Rebuild: campagne.dat has 7 records, only 6 fit into the catalog"}},
        {"100 level rows and add-ons of 700 new rows stop at the room left",
         {{"level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 100))},
          {"level/level00.dat", CatalogFile_Build(CatalogRecords_Numbered("b", 400))},
          {"level/level07.dat", CatalogFile_Build(CatalogRecords_Numbered("b", 300, 400))},
          {"level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 2))}},
         756, 0, 24 + 756 * 260, {},
         {"ScenarioCatalog_MergeRecordsByName: catalog full, 44 add-on records dropped",
          "ScenarioCatalog_Rebuild: campagne.dat has 2 records, only 0 fit into the catalog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path() + "/level");
        for (const auto& [path, bytes] : c.files) Write(path, bytes);
        LogCapture log;
        ScenarioCatalog_Rebuild();
        ASSERT_NE(ScenarioCatalog, nullptr);
        const ScenarioCatalogHeader& h = Header();
        EXPECT_EQ(h.levelOffset, 24u);
        EXPECT_EQ(h.levelCount, c.levels);
        EXPECT_EQ(h.campaignCount, c.campaigns);
        EXPECT_EQ(h.campaignOffset, 24 + 260 * c.levels);
        EXPECT_EQ(h.saveOffset, h.campaignOffset + 260 * c.campaigns);
        EXPECT_EQ(h.saveCount, 0u);
        EXPECT_EQ(ScenarioCatalogBytesUsed, c.bytesUsed);
        EXPECT_LE(h.saveOffset, kScenarioCatalogSpaceEnd);
        if (!c.levelNames.empty()) {
            EXPECT_EQ(Names(h.levelOffset, h.levelCount), c.levelNames);
        }
        EXPECT_EQ(log.Lines(), c.lines);
        // Rows are whole records of the files; nothing behind the last row of
        // a section was copied (the partial records' 0xEE bytes nowhere).
        auto nonZero = [](uint32_t from, uint32_t to) {
            return std::count_if(ScenarioCatalog + from, ScenarioCatalog + to, [](uint8_t b) { return b != 0; });
        };
        EXPECT_EQ(nonZero(24 + 256 * h.levelCount, h.campaignOffset), 0) << "bytes behind the level rows";
        EXPECT_EQ(nonZero(h.campaignOffset + 256 * h.campaignCount, kScenarioCatalogBytes), 0)
            << "bytes behind the campaign rows";
        EXPECT_EQ(scannedCatalogs, std::vector<uint8_t*>{ScenarioCatalog}) << "handed to the custom maps at the end";
        scannedCatalogs.clear();
    }
    // The replaced row holds the add-on's record; the appended row the last
    // add-on's (level02 replaced what level00 appended).
    fs::remove_all(root_.path() + "/level");
    for (const auto& [path, bytes] : cases[0].files) Write(path, bytes);
    ScenarioCatalog_Rebuild();
    EXPECT_EQ(ScenarioCatalog[24 + 256 + 100], 0x77);
    EXPECT_EQ(ScenarioCatalog[24 + 3 * 256 + 100], 0x55);
    EXPECT_EQ(ScenarioCatalog[24 + 4 * 256 + 100], 0);
}

// One add-on merged into rows by hand: a section without rows is skipped, and
// records appended by the add-on take part in its later comparisons.
TEST_F(ScenarioCatalogTest, MergeRecordsByName) {
    Bytes rows = CatalogFile_Build(CatalogRecords_Numbered("a", 2));
    rows.resize(8 * 256);
    {
        LogCapture log;
        Bytes addOn = CatalogFile_Build(CatalogRecords_Numbered("a", 1));
        EXPECT_EQ(ScenarioCatalog_MergeRecordsByName(256, addOn.data(), 0, rows.data(), 8), 0u);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{
                                   "ScenarioCatalog_MergeRecordsByName: add-on skipped (256 bytes, 0 existing records)"});
    }
    CatalogRecordSpec again = CatalogRecords_Numbered("z", 1)[0];
    again.fill = 9;
    Bytes addOn = CatalogFile_Build({CatalogRecords_Numbered("z", 1)[0], again, CatalogRecords_Numbered("y", 1)[0]});
    LogCapture log;
    EXPECT_EQ(ScenarioCatalog_MergeRecordsByName(static_cast<uint32_t>(addOn.size()), addOn.data(), 2, rows.data(), 3),
              3u);
    EXPECT_EQ(NameOf(&rows[2 * 256]), "z0");
    EXPECT_EQ(rows[2 * 256 + 100], 9) << "the second z0 replaced the first";
    EXPECT_EQ(NameOf(&rows[3 * 256]), "");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"ScenarioCatalog_MergeRecordsByName: catalog full, 1 add-on records dropped"});
}

// Savegame rows: the head's second half with the level number and the
// campaign word turned into text ids, each row given to the autosave titles.
TEST_F(ScenarioCatalogTest, SaveRowsAreConvertedHeads) {
    Write("level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 2)));
    SaveHeadSpec campaign{u"b.sve", 7, 3, false, 0x07EA0C0F, 0x000A1E00};
    SaveHeadSpec single{u"a.sve", 7, -1, true, 1, 2};
    Write("save/b.sve", SaveHead_Build(campaign, 1000));
    Write("save/a.sve", SaveHead_Build(single));
    Write("save/notes.txt", Bytes(600, 1));
    TextLanguage_Select(44);
    LogCapture log;
    ScenarioCatalog_Rebuild();
    const ScenarioCatalogHeader& h = Header();
    ASSERT_EQ(h.saveCount, 2u);
    EXPECT_EQ(h.saveOffset, 24u + 2 * 260);
    EXPECT_EQ(ScenarioCatalogBytesUsed, 24u + 4 * 260);
    EXPECT_TRUE(log.Lines().empty());
    const uint8_t* a = Row(h.saveOffset, 0);
    const uint8_t* b = Row(h.saveOffset, 1);
    EXPECT_EQ(NameOf(a), "a.sve");
    EXPECT_EQ(U32(a + 112), 0x2237u) << "level 7 gives its title's text id";
    EXPECT_EQ(static_cast<int32_t>(U32(a + 144)), -1) << "-1 is kept";
    EXPECT_EQ(std::memcmp(a + 116, "OQAS", 4), 0);
    EXPECT_EQ(NameOf(b), "b.sve");
    EXPECT_EQ(U32(b + 144), 0x2223u);
    EXPECT_EQ(U32(b + 240), 0x07EA0C0Fu);
    EXPECT_EQ(U32(b + 244), 0x000A1E00u);
    EXPECT_EQ(std::memcmp(b + 192, u"12/15/2026, 10:30AM", 40), 0) << "the date text of the texts' language";
    ASSERT_EQ(formattedRows.size(), 2u);
    EXPECT_EQ(std::memcmp(formattedRows[0].data(), a, 256), 0) << "formatted after the conversion";
    EXPECT_EQ(std::memcmp(formattedRows[1].data(), b, 256), 0);

    // A campaign word that would overflow as a signed sum stays unsigned.
    campaign.campaignWord = 0x7FFFFFFF;
    Write("save/b.sve", SaveHead_Build(campaign));
    ScenarioCatalog_Rebuild();
    EXPECT_EQ(U32(Row(Header().saveOffset, 1) + 144), 0x7FFFFFFFu + 0x2220u);
}

// What the scenario page draws is cleaned, and a save is listed under the
// name it will be loaded by: a stored title naming another file gives way to
// the file's own name, a name that is no plain file name leaves the title
// empty (nothing starts from that row), and the date text loses its insert.
TEST_F(ScenarioCatalogTest, DrawnTextsAreCleanedAndSavesTakeTheirListedNames) {
    CatalogRecordSpec level = CatalogRecords_Numbered("a", 1)[0];
    level.shortA = {u'A', 0x8019, 0x1234, 0x0040};  // a continue whose data would run past the field
    level.shortB = u"abcd";                          // four units, no end
    Write("level/level.dat", CatalogFile_Build({level}));
    Write("level/campagne.dat", CatalogFile_Build({level}));
    Bytes renamed = SaveHead_Build({u"other.sve", 2, -1, false, 5, 6});
    const char16_t date[] = {u'1', 0x8018, 0x1000, 0x0040, u'0', u'0', u'0', u'2', 0};
    std::memcpy(renamed.data() + 256 + 192, date, sizeof date);
    Write("save/renamed.sve", renamed);
    Write("save/bad\x01name.sve", SaveHead_Build({u"bad.sve", 3, -1, false, 1, 1}));
    ScenarioCatalog_Rebuild();
    const ScenarioCatalogHeader& h = Header();
    for (uint32_t section : {h.levelOffset, h.campaignOffset}) {
        const uint8_t* row = Row(section, 0);
        EXPECT_EQ(U32(row + 64), uint32_t{u'A'}) << "the continue went, the text ends inside its field";
        EXPECT_EQ(std::memcmp(row + 72, u"abc", 8), 0) << "ended inside its four units";
    }
    ASSERT_EQ(h.saveCount, 2u);
    std::map<std::string, const uint8_t*> byLevel;
    for (uint32_t i = 0; i < 2; ++i) byLevel[std::to_string(U32(Row(h.saveOffset, i) + 112) - 0x2230)] = Row(h.saveOffset, i);
    EXPECT_EQ(NameOf(byLevel["2"]), "renamed.sve");
    EXPECT_EQ(std::memcmp(byLevel["2"] + 192, u"102", 8), 0) << "the insert and its four data units went";
    EXPECT_EQ(NameOf(byLevel["3"]), "") << "a control character in the listed name";
    EXPECT_EQ(U32(byLevel["2"] + 240), 5u);
}

// Saves that cannot be listed are skipped, each with its line, and the row a
// skipped save would have taken goes to the next one; the program goes on.
TEST_F(ScenarioCatalogTest, UnlistableSavesAreSkipped) {
    WriteSaves({"a", "c", "d", "e"});
    Write("save/b.sve", Bytes(300, 1));  // too short for its head
    static std::string vanish;
    static uint32_t (*realList)(uint32_t, uint32_t, uint32_t, char16_t*, const char16_t*);
    realList = FileHook_List;
    vanish = root_.path() + "/save/d.sve";
    FileHook_List = [](uint32_t type, uint32_t unused, uint32_t capacity, char16_t* out, const char16_t* pattern) {
        uint32_t count = realList(type, unused, capacity, out, pattern);
        fs::remove(vanish);  // deleted between the listing and the open
        return count;
    };
    LogCapture log;
    ScenarioCatalog_Rebuild();
    FileHook_List = realList;
    const ScenarioCatalogHeader& h = Header();
    EXPECT_EQ(Names(h.saveOffset, h.saveCount), (std::vector<std::string>{"a.sve", "c.sve", "e.sve"}));
    EXPECT_EQ(U32(Row(h.saveOffset, 1) + 112), 0x2230u + 2) << "c's own head in the row b left";
    EXPECT_EQ(ScenarioCatalogBytesUsed, 24u + 3 * 260);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "ScenarioCatalog_Rebuild: save file too short, not listed",
                               "ScenarioCatalog_Rebuild: save file \"d.sve\" cannot be opened (error 1), not listed"}));
    EXPECT_TRUE(fatalErrors.empty());
}

// A save without read access: skipped with its line. Root reads every file,
// so a child that gave up root's rights does the rebuild there.
TEST_F(ScenarioCatalogTest, UnreadableSaveIsSkipped) {
    WriteSaves({"a", "b", "c"});
    chmod(root_.path().c_str(), 0755);
    chmod((root_.path() + "/save").c_str(), 0755);
    for (const char* name : {"a", "c"}) chmod((root_.path() + "/save/" + name + ".sve").c_str(), 0644);
    ASSERT_EQ(chmod((root_.path() + "/save/b.sve").c_str(), 0), 0);
    auto rebuild = [this]() -> int {
        LogCapture log;
        ScenarioCatalog_Rebuild();
        if (ScenarioCatalog == nullptr) return 10;
        if (Names(Header().saveOffset, Header().saveCount) != std::vector<std::string>{"a.sve", "c.sve"}) return 11;
        if (log.Lines() != std::vector<std::string>{
                               "ScenarioCatalog_Rebuild: save file \"b.sve\" cannot be opened (error 1), not listed"}) {
            return 12;
        }
        return fatalErrors.empty() ? 0 : 13;
    };
    EXPECT_EQ(ChildProcess_RunWithoutRoot(rebuild), 0) << "9: root's rights not given up; 10..13: the checks in order";
}

// Saves are listed while the bytes used are at most 0x2FEF8; the rest are
// counted in one line, and the custom maps still get the catalog.
TEST_F(ScenarioCatalogTest, SaveLimit) {
    Write("level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("a", 750)));
    Write("level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("c", 4)));
    WriteSaves({"s1", "s2", "s3", "s4", "s5"});
    LogCapture log;
    ScenarioCatalog_Rebuild();
    const ScenarioCatalogHeader& h = Header();
    EXPECT_EQ(h.saveOffset, 24u + 754 * 260);
    EXPECT_EQ(Names(h.saveOffset, h.saveCount), (std::vector<std::string>{"s1.sve", "s2.sve"}));
    EXPECT_EQ(ScenarioCatalogBytesUsed, 24u + 756 * 260);
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"ScenarioCatalog_Rebuild: catalog full, 3 save files not listed"});
    EXPECT_EQ(scannedCatalogs.size(), 1u);
}

// The block: the old one is given back before the new one is taken, and a
// failed allocation goes to the fatal slot with the arena's error.
TEST_F(ScenarioCatalogTest, BlockAndFailedAllocation) {
    ScenarioCatalog_Rebuild();
    ScenarioCatalog_Rebuild();
    EXPECT_EQ(ArenaHooks.TotalFree() + kScenarioCatalogBytes + 32, freeBefore_);
    EXPECT_EQ(Header().levelCount, 0u);
    EXPECT_EQ(ScenarioCatalogBytesUsed, 24u);
    static ArenaHookTable real;
    real = ArenaHooks;
    ArenaHooks.Alloc = [](uint32_t, void** out) {
        *out = nullptr;
        return uint32_t{kErrorArenaFull};
    };
    ScenarioCatalog_Rebuild();
    ArenaHooks = real;
    EXPECT_EQ(fatalErrors, std::vector<uintptr_t>{kErrorArenaFull});
    EXPECT_EQ(ScenarioCatalog, nullptr);
    EXPECT_EQ(ScenarioCatalogBytesUsed, 0u);
}

// The sample game directory lists its level and its campaign, whose file
// holds its first level and a carrying branch to the second.
TEST_F(ScenarioCatalogTest, SampleGameDirectory) {
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(root_.path(), &error)) << error;
    uint64_t handle = 0;
    ASSERT_TRUE(Package_MountFirstFree(EnginePath(root_.path() + "/level.pck").c_str(), &handle));
    ScenarioCatalog_Rebuild();
    const ScenarioCatalogHeader& h = Header();
    EXPECT_EQ(Names(h.levelOffset, h.levelCount), (std::vector<std::string>{"sample.", "canyon."}));
    std::vector<std::string> saves = Names(h.saveOffset, h.saveCount);
    std::sort(saves.begin(), saves.end());
    EXPECT_EQ(saves, (std::vector<std::string>{"campaign.sve", "island.sve"}));
    EXPECT_EQ(Names(h.campaignOffset, h.campaignCount), (std::vector<std::string>{"sample", "branch"}));
    EXPECT_TRUE(ScenarioCatalogRow_HasPlainName(Row(h.campaignOffset, 0)));
    uint32_t size = 0;
    uint32_t loadError = 0;
    void* campaign = Package_LoadEntry(u"level\\sample.cgn", &size, &loadError);
    ASSERT_NE(campaign, nullptr);
    EXPECT_TRUE(CampaignFile_HasLevel(campaign, size));
    const uint8_t* first = static_cast<uint8_t*>(campaign) + 512;
    EXPECT_EQ(U32(first + 256), 1u);
    EXPECT_EQ(U32(first + 0), 2u) << "selection 0 goes on to level 2";
    EXPECT_EQ(U32(first + 260) & 1, 1u) << "and carries units over";
    Package_FreeEntry(campaign);
}

// One date format in the save list, the language's, whatever locale wrote
// each save; values that are no date keep the text the save holds.
TEST(ScenarioCatalogSaveDate, OneFormatTheLanguages) {
    const struct {
        uint32_t date, time;
        bool german;
        const char16_t* text;  // null: no date, nothing written
    } cases[] = {
        {0x07EA0C10, 0x00032900, false, u"12/16/2026, 3:41AM"},
        {0x07EA0C10, 0x00032900, true, u"16.12.2026, 03:41"},
        {0x07EA0C0E, 0x00122800, false, u"12/14/2026, 6:40PM"},
        {0x07EA0C0E, 0x00122800, true, u"14.12.2026, 18:40"},
        {0x07EA0101, 0x00000000, false, u"1/1/2026, 12:00AM"},
        {0x07EA0101, 0x000C0000, false, u"1/1/2026, 12:00PM"},
        {0x270F0C1F, 0x00173B3B, true, u"31.12.9999, 23:59"},
        {0x07EA0D01, 0, false, nullptr},   // month 13
        {0x07EA0C00, 0, true, nullptr},    // day 0
        {0x07EA0C01, 0x00180000, false, nullptr},  // hour 24
        {5, 6, false, nullptr},
    };
    for (const auto& c : cases) {
        char16_t text[kSaveRowDateTextUnits];
        std::fill(std::begin(text), std::end(text), u'#');
        EXPECT_EQ(ScenarioCatalog_FormatSaveDate(c.date, c.time, c.german, text), c.text != nullptr);
        if (c.text == nullptr) {
            EXPECT_EQ(text[0], u'#');
            continue;
        }
        EXPECT_EQ(std::u16string(text), c.text);
        EXPECT_EQ(text[kSaveRowDateTextUnits - 1], 0);
    }
}

TEST(CampaignFileHasLevel, Table) {
    CampaignLevelSpec one, two;
    one.levelId = 4;
    two.levelId = 9;
    CampaignFileSpec base;
    base.firstLevel = 9;
    base.levels = {one, two};
    struct Case {
        const char* name;
        CampaignFileSpec spec;
        int64_t cut;  // bytes taken off the end (negative: added)
        bool expected;
    };
    auto with = [&](auto change) {
        CampaignFileSpec spec = base;
        change(spec);
        return spec;
    };
    const Case cases[] = {
        {"first level in the second row", base, 0, true},
        {"first level in the first row", with([](CampaignFileSpec& s) { s.firstLevel = 4; }), 0, true},
        {"first level without a row", with([](CampaignFileSpec& s) { s.firstLevel = 5; }), 0, false},
        {"first level only in a row past the count", with([](CampaignFileSpec& s) { s.rowCount = 1; }), 0, false},
        {"padding after the rows", with([](CampaignFileSpec& s) { s.tailBytes = 100; }), 0, true},
        {"no rows", with([](CampaignFileSpec& s) { s.levels.clear(); s.firstLevel = 0; }), 0, false},
        {"row count 0", with([](CampaignFileSpec& s) { s.rowCount = 0; }), 0, false},
        {"negative row count", with([](CampaignFileSpec& s) { s.rowCount = -1; }), 0, false},
        {"rows past the bytes", with([](CampaignFileSpec& s) { s.rowCount = 3; }), 0, false},
        // 384 x 0x0AAAAAAB wraps to 128 in 32 bits: 640 bytes would seem enough.
        {"row count that wraps in 32 bits", with([](CampaignFileSpec& s) { s.rowCount = 0x0AAAAAAB; }), 0, false},
        {"row count 2^31 - 1", with([](CampaignFileSpec& s) { s.rowCount = 0x7FFFFFFF; }), 0, false},
        {"size field past the bytes", with([](CampaignFileSpec& s) { s.sizeField = 512 + 2 * 384 + 1; }), 0, false},
        {"size field below the bytes", with([](CampaignFileSpec& s) { s.sizeField = 100; }), 0, true},
        {"last row cut by one byte", base, 1, false},
        {"511 bytes", base, 512 + 2 * 384 - 511, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = CampaignFile_Build(c.spec);
        file.resize(static_cast<size_t>(static_cast<int64_t>(file.size()) - c.cut));
        if (!c.spec.sizeField && c.cut != 0) Bytes_PutU32(file, 4, 0);
        GuardedBytes guarded(file.data(), file.size());
        EXPECT_EQ(CampaignFile_HasLevel(guarded.data(), static_cast<uint32_t>(file.size())), c.expected);
    }
    EXPECT_FALSE(CampaignFile_HasLevel(nullptr, 0));
}

TEST(ScenarioCatalogRowName, PlainFileNames) {
    struct Case {
        std::u16string name;
        bool plain;
    };
    const Case cases[] = {
        {u"sample", true},           {u"Kampagne 1.cgn", true},   {u"\u00e4rger", true},
        {std::u16string(32, u'x'), true},                          {u"", false},
        {u"..\\secret", false},      {u"a/b", false},             {u"c:x", false},
        {u"x*", false},              {u"x?", false},              {u"\"x\"", false},
        {u"<x>", false},             {u"x|y", false},             {u"tab\tx", false},
        {u"x\u007f", false},         {u"x\u0085", false},         {u"x\u0100", false},
    };
    for (const Case& c : cases) {
        CatalogRecordSpec spec;
        spec.name = c.name;
        spec.fill = 'z';
        Bytes row = CatalogRecord_Build(spec);
        GuardedBytes guarded(row.data(), 64);
        EXPECT_EQ(ScenarioCatalogRow_HasPlainName(guarded.data()), c.plain) << std::string(c.name.begin(), c.name.end());
    }
}

}  // namespace
