// The custom-map catalog on real folders: what a scan lists, skips and logs,
// the slots and level ids, original mode, the rows and the placeholder row,
// how long rows live, and the scenario record of a played map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/arena.h"
#include "core/lowmemory.h"
#include "core/ptr32.h"
#include "core/startup.h"
#include "core/settings.h"
#include "custommaps/catalog.h"
#include "custommaps/texts.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "formats/map_project.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/str_page.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/custommaps/custom_map_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace fs = std::filesystem;

namespace {

// 32-bit FNV-1a, xor before multiply, with uint32_t wraparound as part of the hash. The tests use
// it to work out by themselves which slot a map takes: the hash of the lower-case name, masked
// with 0x7FF.
uint32_t Fnv1a(const std::string& bytes) {
    uint32_t hash = 0x811C9DC5u;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x01000193u;
    }
    return hash;
}

// Copies through memcpy because the offsets point into plain byte buffers, where a cast to
// uint32_t* could break alignment and aliasing rules. The value is read in the machine's own byte
// order.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Builds each unit from its low byte and then its high byte, so bytes 19 80 give 0x8019. Zero
// units are kept, which lets a comparison cover the padding behind a text as well as the text.
std::u16string Units(const uint8_t* p, size_t count) {
    std::u16string s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8));
    return s;
}

// Copies up to the first zero unit, so the text must be terminated and not null. It turns a
// pointer comparison in EXPECT_EQ into a comparison of contents.
std::u16string TextAt(const char16_t* text) { return text; }

// The address a row cell's command 0x8019 carries, or 0 when the cell holds
// no such command.
uint32_t CellAddress(const uint8_t* row, uint32_t offset) {
    // A cell is three units: the command, then the low and the high half of the address. The units
    // 8019 0300 007F therefore give 0x007F0300.
    const std::u16string cell = Units(row + offset, 3);
    return cell[0] == 0x8019 ? uint32_t{cell[1]} | uint32_t{cell[2]} << 16 : 0;
}

// A map project that passes the full check: map.ini naming the level and the
// field grid of the valid pair. Written once, copied for every project.
const Bytes& ProjectBytes() {
    static Bytes bytes;
    // Emptiness doubles as the "not built yet" mark. If the temporary folder can't be made, the
    // empty bytes are returned and the next call tries again.
    if (bytes.empty()) {
        char folder[] = "/tmp/qorvane-project-XXXXXX";
        if (mkdtemp(folder) == nullptr) return bytes;
        const std::string path = std::string(folder) + "/p.qvmap";
        // The two entry values must match the archive names written below letter for letter, since
        // they are how the map.ini refers to the level and the field grid.
        const std::string ini = "[map]\nformat=1\nlevel_entry=level/map01.lev\nfield_entry=level/map01.fld\n";
        MapProject_WriteArchive(path, {{"map.ini", Bytes(ini.begin(), ini.end())},
                                       {"level/map01.lev", LevelFile_Write(CustomMapLevel_ValidSpec())},
                                       {"level/map01.fld", FieldFile_Build(CustomMapField_ValidSpec())}});
        bytes = Bytes_ReadFile(path);
        fs::remove_all(folder);
    }
    return bytes;
}

}  // namespace

class CustomMapCatalogTest : public ::testing::Test {
protected:
    // A fatal failure inside the helper does not end its caller by itself, so the wrapper is what
    // stops the setup before a catalog is built on a root that isn't ready.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CustomMapTest_Ready(root_, "custommaps"));
        catalog_ = CustomMapCatalog_Empty();
    }
    // Puts back the process-wide state that tests touch: cached checks, the check time step,
    // mounted packages, text pages and original mode. Without this, a later test in the same
    // process could see a planted check or a foreign text page.
    void TearDown() override {
        CustomMap_ClearCheckCache();
        CustomMapCheckTimeStepNs = -1;
        Packages_UnmountAll();
        TextResource_ResetForTests();
        Settings_SetOriginalMode(false);
        root_.Leave();
        // Two scans of no folder leave no entry of this test behind.
        CustomMap_ScanFolder(nullptr);
        // The second call is needed because a scan keeps the entries of the one before it. The
        // first empties the current list, the second lets go of what the first had kept.
        CustomMap_ScanFolder(nullptr);
    }
    std::string Maps() const { return root_.path() + "/maps"; }
    // Each project gets the same valid bytes, so whether a map is listed depends on its file name
    // and surroundings. An existing file of that name is overwritten.
    void Project(const std::string& fileName) {
        fs::create_directories(Maps());
        ASSERT_TRUE(Bytes_WriteFile(Maps() + "/" + fileName, ProjectBytes()));
    }
    // Passes the catalog held by the fixture, which must outlive the scan: a later refresh may
    // scan again with the remembered catalog.
    void Scan() { CustomMap_ScanFolder(catalog_.data()); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < CustomMap_Count(); ++i) names.push_back(CustomMap_NameAt(i));
        return names;
    }
    // A level row of the fixture catalog named `name` + ".".
    void CatalogLevel(const std::u16string& name) {
        ScenarioCatalogHeader header;
        std::memcpy(&header, catalog_.data(), sizeof header);
        uint8_t* row = catalog_.data() + header.levelOffset + 256 * header.levelCount;
        const std::u16string text = name + u".";
        std::memcpy(row, text.data(), 2 * text.size());
        ++header.levelCount;
        // Both offsets are set behind the levels, at 24 + 260 bytes for each one. With two levels
        // that is 24 + 520 = 544.
        header.campaignOffset = header.saveOffset = 24 + 260 * header.levelCount;
        std::memcpy(catalog_.data(), &header, sizeof header);
    }
    // Compares the exact spelling, not the lower-case key, and gives null for a map that isn't
    // listed. Entries are replaced at each scan, so fetch the pointer again after one.
    const CustomMapEntry* EntryNamed(const std::string& name) const {
        for (const CustomMapEntry* e : CustomMap_CurrentList()) {
            if (e->name == name) return e;
        }
        return nullptr;
    }

    TempDataRoot root_;
    Bytes catalog_;
};

TEST_F(CustomMapCatalogTest, NoMapsFolderGivesThePlaceholderOnly) {
    LogCapture log;
    Scan();
    EXPECT_TRUE(log.Lines().empty()) << "a missing folder is no error";
    EXPECT_EQ(CustomMap_Count(), 0u);
    EXPECT_EQ(CustomMap_NameAt(0), nullptr);

    alignas(4) static uint8_t given[2][256];
    uint32_t rows[2] = {Ptr32_FromPointer(given[0]), Ptr32_FromPointer(given[1])};
    // 99 and 7 are values the refresh can't produce here, so the checks below prove that both
    // outputs were really written.
    uint32_t count = 99;
    uint8_t placeholder = 7;
    const uint32_t* out = CustomMap_RefreshList(rows, 2, &count, &placeholder);
    EXPECT_EQ(count, 2u) << "the placeholder is not counted";
    EXPECT_EQ(placeholder, 1u);
    // The given array has room for two rows, so the placeholder can only stand third in another
    // array. This is an ASSERT because the lines below read out[2].
    ASSERT_NE(out, rows);
    EXPECT_EQ(out[0], rows[0]);
    EXPECT_EQ(out[1], rows[1]);
    EXPECT_TRUE(CustomMap_IsPlaceholderRow(out[2]));
    EXPECT_FALSE(CustomMap_IsPlaceholderRow(out[0]));
    EXPECT_FALSE(CustomMap_IsPlaceholderRow(0));
    // Recognition goes by the exact address of the placeholder row. An address inside it does not
    // count, nor does 0.
    EXPECT_FALSE(CustomMap_IsPlaceholderRow(out[2] + 4));

    const uint8_t* row = Ptr32_ToPointer<uint8_t>(out[2]);
    EXPECT_EQ(Units(row, 1), u"\x0001");
    // Offset 112 holds the level id in the row of a listed map. The placeholder carries the id of
    // the status text there instead.
    EXPECT_EQ(U32(row + 112), 0x7F0300u);
    char16_t* empty = nullptr;
    char16_t* status = nullptr;
    ASSERT_TRUE(CustomMap_LookupText(0x7F0305, &empty));
    ASSERT_TRUE(CustomMap_LookupText(0x7F0300, &status));
    // Compares addresses, not contents: the three column cells must share the one empty text that
    // the lookup of 0x7F0305 returns.
    for (uint32_t cell : {84u, 100u, 132u}) EXPECT_EQ(CellAddress(row, cell), Ptr32_FromPointer(empty)) << cell;
    EXPECT_EQ(CellAddress(row, 116), Ptr32_FromPointer(status));
    EXPECT_EQ(TextAt(status), u"\x8002" u"Custom maps: none found");
    // Every other byte of the first 256 is zero.
    for (uint32_t i = 2; i < 256; ++i) {
        // The exempt ranges are the four 6-byte command cells and the 4-byte id at 112. The loop
        // starts at 2 because the first unit holds the one-character name.
        const bool command = (i >= 84 && i < 90) || (i >= 100 && i < 106) || (i >= 116 && i < 122) ||
                             (i >= 132 && i < 138) || (i >= 112 && i < 116);
        if (!command) { EXPECT_EQ(row[i], 0u) << i; }
    }
}

TEST_F(CustomMapCatalogTest, NamesLinksFoldersAndOrder) {
    // Foo.QVMAP and foo.qvmap can exist side by side only on a case-sensitive file system, which
    // this test needs for the case twin.
    for (const char* name : {"Foo.QVMAP", "foo.qvmap", "my map.qvmap", "abc.qvmap", "ABD.qvmap", "ab.qvmap",
                             "notes.txt", "old.qvmap.bak", "target.bin"}) {
        Project(name);
    }
    fs::create_directories(Maps() + "/sub.qvmap");
    // A link to a regular file is listed under the link's name, although target.bin itself lacks
    // the ending. The second link leads nowhere and must vanish without a log line or a rejection.
    fs::create_symlink(Maps() + "/target.bin", Maps() + "/Linked.qvmap");
    fs::create_symlink(Maps() + "/gone.bin", Maps() + "/Dangling.qvmap");
    LogCapture log;
    Scan();
    // The order ignores letter case: "abc" comes before "ABD" because c is before d, while plain
    // byte order would put the capitals first. A name that begins another, such as "ab", comes
    // before it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"ab", "abc", "ABD", "Foo", "Linked"}));
    EXPECT_EQ(CustomMapRejectedCount, 2u) << "the name with a space and the case twin";
    // The whole log is compared, so this also proves silence about notes.txt, old.qvmap.bak,
    // target.bin and the dangling link. The ignored folder is logged but not counted as rejected.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "custom map folder \"sub.qvmap\" ignored: custom maps are map editor projects maps\\<name>.qvmap",
                  "custom map \"foo\" skipped: another project has this name in another letter case",
                  "custom map \"my map.qvmap\" skipped: the name must be 1..30 characters A-Z a-z 0-9 _ -",
                  "custom maps: 5 listed"}));
}

TEST_F(CustomMapCatalogTest, TheMapsFolderIsFoundInAnyLetterCase) {
    fs::create_directories(root_.path() + "/MAPS");
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/MAPS/One.qvmap", ProjectBytes()));
    Scan();
    EXPECT_EQ(Names(), (std::vector<std::string>{"One"}));
    // A file named maps is no folder: nothing listed, nothing logged.
    fs::remove_all(root_.path() + "/MAPS");
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/maps", ProjectBytes()));
    LogCapture log;
    Scan();
    EXPECT_EQ(CustomMap_Count(), 0u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CustomMapCatalogTest, NameRule) {
    struct Case {
        std::u16string name;
        bool valid;
    };
    // The length limit is tested on both sides, 30 and 31 characters. A dot, a space, a slash and
    // a letter outside ASCII are each enough to make a name invalid.
    const Case cases[] = {{u"a", true},          {u"A-z_09", true},       {std::u16string(30, u'x'), true},
                          {std::u16string(31, u'x'), false}, {u"", false}, {u"a.b", false},
                          {u"a b", false},       {u"caf\u00E9", false},   {u"a/b", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CustomMap_IsValidName(c.name.data(), static_cast<uint32_t>(c.name.size())), c.valid)
            << std::string(c.name.begin(), c.name.end());
    }
    // A null pointer is refused even with a length of 1, so the length must not lead to a read.
    EXPECT_FALSE(CustomMap_IsValidName(nullptr, 1));
    EXPECT_EQ(CustomMap_LowerName("AbC-_9z"), "abc-_9z");
}

TEST_F(CustomMapCatalogTest, ClashesWithGameLevels) {
    // Each of the three clashes comes from a different source: a catalog row, an entry of a
    // mounted package and a loose file in the level folder. Each differs from its project in
    // letter case, so the comparison has to ignore case.
    CatalogLevel(u"CLASH1");
    // A row whose name only begins with a key is no clash.
    CatalogLevel(u"Keepx");
    const Bytes level = LevelFile_Write(CustomMapLevel_ValidSpec());
    const std::string package = root_.path() + "/levels.pck";
    ASSERT_TRUE(Bytes_WriteFile(package, PackageFile_Build({{PackageEntrySpec_Make(u"level\\clash2.lev", level, 1)}})));
    uint64_t handle = 0;
    // The package must be mounted before the scan, because the scan looks for clashing levels in
    // what is mounted at that moment.
    ASSERT_TRUE(Package_MountFirstFree(EnginePath(package).c_str(), &handle));
    fs::create_directories(root_.path() + "/LEVEL");
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/LEVEL/Clash3.LEV", level));
    for (const char* name : {"clash1.qvmap", "Clash2.qvmap", "CLASH3.qvmap", "keep.qvmap"}) Project(name);
    LogCapture log;
    Scan();
    EXPECT_EQ(Names(), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(CustomMapRejectedCount, 3u);
    for (const char* name : {"clash1", "Clash2", "CLASH3"}) {
        EXPECT_TRUE(log.Has(std::string("custom map \"") + name + "\" skipped: a game level has this name")) << name;
    }
}

TEST_F(CustomMapCatalogTest, TwoHundredListedTheRestOverTheLimit) {
    fs::create_directories(Maps());
    for (int i = 0; i < 205; ++i) {
        char name[16];
        // Three padded digits make name order equal to number order, so the first 200 are exactly
        // m000 to m199.
        std::snprintf(name, sizeof name, "m%03d.qvmap", i);
        ASSERT_TRUE(Bytes_WriteFile(Maps() + "/" + name, ProjectBytes()));
    }
    LogCapture log;
    Scan();
    ASSERT_EQ(CustomMap_Count(), 200u);
    EXPECT_STREQ(CustomMap_NameAt(0), "m000");
    EXPECT_STREQ(CustomMap_NameAt(199), "m199");
    // Maps over the limit are logged one by one, here m200 to m204, but do not count as rejected.
    // The rejected count feeds the status text about failed files.
    EXPECT_EQ(CustomMapRejectedCount, 0u);
    EXPECT_EQ(log.CountStartingWith("custom map \"m2"), 5u);
    EXPECT_TRUE(log.Has("custom map \"m204\" skipped: more than 200 custom maps"));
    EXPECT_EQ(log.Lines().back(), "custom maps: 200 listed (limit reached, see above)");
}

TEST_F(CustomMapCatalogTest, FailedChecksAreRejected) {
    Project("good.qvmap");
    fs::create_directories(Maps());
    // A file of zero bytes has a valid name and fails only when its content is checked. The good
    // project beside it shows that one failure doesn't stop the scan.
    ASSERT_TRUE(Bytes_WriteFile(Maps() + "/empty.qvmap", {}));
    LogCapture log;
    Scan();
    EXPECT_EQ(Names(), (std::vector<std::string>{"good"}));
    EXPECT_EQ(CustomMapRejectedCount, 1u);
    EXPECT_TRUE(log.Has("custom map \"empty\" skipped: invalid PCK header: map project"));
}

TEST_F(CustomMapCatalogTest, KeysOfOneSlotTakeTheNextAndMoveWhenTheFirstGoes) {
    // Two keys whose hashes share a slot, found by search.
    std::string first, second;
    // Remembers the first key seen in each slot. The mask leaves 2048 slots, so the search ends
    // after 2049 different keys at the latest.
    std::vector<std::string> bySlot(kCustomMapSlotCount);
    for (int i = 0; second.empty(); ++i) {
        const std::string key = "k" + std::to_string(i);
        std::string& holder = bySlot[Fnv1a(key) & 0x7FF];
        if (holder.empty()) {
            holder = key;
        } else {
            // The scan goes through the maps in name order, so the smaller key gets the shared
            // slot and the larger has to move on. Sorting the pair here makes the expectations
            // independent of which key the search met first.
            first = std::min(holder, key);
            second = std::max(holder, key);
        }
    }
    const uint32_t slot = Fnv1a(first) & 0x7FF;
    Project(first + ".qvmap");
    Project(second + ".qvmap");
    Scan();
    ASSERT_EQ(Names(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(EntryNamed(first)->levelId, 720 + slot);
    // The step to the next slot wraps around: after slot 2047 comes (2047 + 1) & 0x7FF = 0, which
    // is level id 720.
    EXPECT_EQ(EntryNamed(second)->levelId, 720 + ((slot + 1) & 0x7FF));
    EXPECT_EQ(CustomMapSlotTable[slot], EntryNamed(first));
    EXPECT_EQ(U32(EntryNamed(second)->row + 112), 720 + ((slot + 1) & 0x7FF));
    fs::remove(Maps() + "/" + first + ".qvmap");
    Scan();
    // Slots are given out afresh at each scan. With the first map gone the second falls back to
    // its own slot, so a level id can change between scans although the map itself did not.
    EXPECT_EQ(EntryNamed(second)->levelId, 720 + slot);
    EXPECT_EQ(CustomMapSlotTable[(slot + 1) & 0x7FF], nullptr);
}

TEST_F(CustomMapCatalogTest, OriginalModeListsNothingAndScansOnceItIsOff) {
    Project("Solo.qvmap");
    Settings_SetOriginalMode(true);
    LogCapture log;
    Scan();
    EXPECT_EQ(CustomMap_Count(), 0u);
    EXPECT_TRUE(log.Lines().empty());
    // These row addresses point to nothing, so the refresh may pass them on but must not read
    // through them.
    uint32_t rows[3] = {1, 2, 3};
    uint32_t count = 0;
    uint8_t placeholder = 9;
    // With nothing to add, the caller's own array comes back instead of a copy, with its own count
    // and no placeholder.
    EXPECT_EQ(CustomMap_RefreshList(rows, 3, &count, &placeholder), rows);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(rows[2], 3u);

    Settings_SetOriginalMode(false);
    // The scan in original mode was skipped but its catalog was remembered, so this refresh first
    // makes up for it. The count is then the 3 given rows plus the one map.
    const uint32_t* out = CustomMap_RefreshList(rows, 3, &count, &placeholder);
    EXPECT_TRUE(log.Has("custom maps: 1 listed")) << "the refresh scans first";
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(out[3], Ptr32_FromPointer(EntryNamed("Solo")->row));

    // Without a remembered catalog a skipped scan is not repeated.
    Settings_SetOriginalMode(true);
    // A scan with null replaces the remembered catalog even while original mode skips the scan
    // itself. The refresh below then has nothing to scan with.
    CustomMap_ScanFolder(nullptr);
    Settings_SetOriginalMode(false);
    EXPECT_EQ(CustomMap_RefreshList(rows, 3, &count, &placeholder), rows);
    EXPECT_EQ(count, 3u);
}

TEST_F(CustomMapCatalogTest, RowFromTheLevelRecordWithClampsAndCleanTexts) {
    Project("Foo.qvmap");
    Project("Bar.qvmap");
    {
        // The returned reference is the cached check itself. Changing its record plants data that
        // the following scan uses for the row, without having to build a project file with such
        // content.
        CustomMapCheck& check = CustomMap_CheckCached("Foo");
        ASSERT_TRUE(check.ok);
        // Gives each byte from 64 on its own offset as value, so the row shows afterwards which
        // bytes were copied and which were cleared or replaced.
        for (uint32_t i = 64; i < 256; ++i) check.levelRecord[i] = static_cast<uint8_t>(i);
        // Short text A with an insert of a planted address, short text B plain.
        const char16_t shortA[4] = {u'A', 0x8018, 0x1234, 0x0040};
        // 0x8018 is followed by two data units, here the address 0x00401234, and there is no
        // terminator. Cleaning must drop the command together with its data and leave "A" and
        // three zeros.
        const char16_t shortB[4] = {u'x', u'y', u'z', 0};
        std::memcpy(check.levelRecord + 64, shortA, 8);
        std::memcpy(check.levelRecord + 72, shortB, 8);
        // Pairs of offset and value. 8 and 5 are one above the limits of the columns at 80 and 128
        // and must become 0, while Bar gets the limits 7 and 4 themselves, which must stay.
        const uint32_t columns[3][2] = {{80, 8}, {96, 4}, {128, 5}};
        for (const auto& [offset, value] : columns) std::memcpy(check.levelRecord + offset, &value, 4);
        CustomMapCheck& bar = CustomMap_CheckCached("Bar");
        const uint32_t kept[3][2] = {{80, 7}, {96, 0}, {128, 4}};
        for (const auto& [offset, value] : kept) std::memcpy(bar.levelRecord + offset, &value, 4);
    }
    // Texts 0x2200..0x2211 of the column values.
    std::vector<std::u16string> columnTexts;
    // 18 texts, "ta" to "tr", one for each id from 0x2200 to 0x2211. Distinct letters show which
    // id a cell was really given: "tk" is index 10, so 0x220A.
    for (int i = 0; i < 0x12; ++i) columnTexts.push_back(u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    const Bytes page = StrPage_Write({{44, columnTexts}});
    void* asset = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(page.size()), &asset), 0u);
    std::memcpy(asset, page.data(), page.size());
    uintptr_t block = 0;
    ASSERT_TRUE(TextPage_Parse(0x22, u"texte\\columns.str", asset, static_cast<uint32_t>(page.size()), &block));
    // Has to come after the planting above, since rows are built during the scan.
    Scan();
    const CustomMapEntry* foo = EntryNamed("Foo");
    ASSERT_NE(foo, nullptr);
    const uint8_t* row = foo->row;
    EXPECT_EQ(Units(row, 32), std::u16string(u"Foo.") + std::u16string(28, 0));
    EXPECT_EQ(Units(row + 64, 4), std::u16string(u"A\0\0\0", 4)) << "the insert and its data are gone";
    EXPECT_EQ(Units(row + 72, 4), std::u16string(u"xyz\0", 4));
    EXPECT_EQ(U32(row + 80), 0u) << "8 is above 7";
    EXPECT_EQ(U32(row + 96), 4u);
    EXPECT_EQ(U32(row + 128), 0u) << "5 is above 4";
    EXPECT_EQ(U32(row + 112), foo->levelId);
    for (uint32_t cell : {84u, 100u, 116u, 132u}) {
        // The record had filler in these cells, and the row must not carry it over: a stray 0x8019
        // there would be followed as an address. The refresh fills them in.
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(row[cell + i], 0u) << "written only by the catalog: " << cell;
    }
    for (uint32_t i = 140; i < 256; ++i) EXPECT_EQ(row[i], i) << i;
    for (uint32_t i = 256; i < 260; ++i) EXPECT_EQ(row[i], 0u);
    const CustomMapEntry* bar = EntryNamed("Bar");
    EXPECT_EQ(U32(bar->row + 80), 7u);
    EXPECT_EQ(U32(bar->row + 128), 4u);

    uint32_t count = 0;
    uint8_t placeholder = 1;
    // A null array with a count of 0 is allowed and gives the custom maps alone, Bar before Foo.
    const uint32_t* out = CustomMap_RefreshList(nullptr, 0, &count, &placeholder);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(out[0], Ptr32_FromPointer(bar->row));
    EXPECT_EQ(out[1], Ptr32_FromPointer(row));
    // The text id is a base plus the column value after clamping. Foo's 8 at offset 80 became 0
    // and gives 0x220A, Bar's 7 gives 0x2211, and Foo's 5 at offset 128 became 0 and gives 0x2205.
    EXPECT_EQ(CellAddress(row, 84), Ptr32_FromPointer(TextResource_Get(0x220A)));
    EXPECT_EQ(CellAddress(row, 100), Ptr32_FromPointer(TextResource_Get(0x2204)));
    EXPECT_EQ(CellAddress(row, 116), Ptr32_FromPointer(foo->displayTitle));
    EXPECT_EQ(CellAddress(row, 132), Ptr32_FromPointer(TextResource_Get(0x2205)));
    EXPECT_EQ(CellAddress(bar->row, 84), Ptr32_FromPointer(TextResource_Get(0x220A + 7)));
    EXPECT_EQ(TextAt(Ptr32_ToPointer<char16_t>(CellAddress(row, 84))), u"tk");
    EXPECT_EQ(TextAt(Ptr32_ToPointer<char16_t>(CellAddress(row, 100))), u"te");
    EXPECT_EQ(TextAt(Ptr32_ToPointer<char16_t>(CellAddress(row, 132))), u"tf");
    EXPECT_EQ(TextAt(Ptr32_ToPointer<char16_t>(CellAddress(bar->row, 84))), u"tr");
    EXPECT_EQ(TextAt(foo->displayTitle), u"\x8000" u"Foo");
}

TEST_F(CustomMapCatalogTest, ARowOfThePreviousScanLivesOneScanLonger) {
    Project("Keep.qvmap");
    Scan();
    uint32_t count = 0;
    uint8_t placeholder = 0;
    const uint32_t address = CustomMap_RefreshList(nullptr, 0, &count, &placeholder)[0];
    const uint8_t* row = Ptr32_ToPointer<uint8_t>(address);
    Scan();
    // The old row must still exist at this point, so the new entry can't have been given the same
    // address.
    EXPECT_NE(Ptr32_FromPointer(EntryNamed("Keep")->row), address) << "a new entry";
    EXPECT_EQ(Units(row, 5), std::u16string(u"Keep.")) << "the old row is still readable";
#if defined(__SANITIZE_ADDRESS__)
    // Whether a block is freed can be asked only in a build with AddressSanitizer. Reading the row
    // to find out would itself be an error once it is gone.
    EXPECT_FALSE(__asan_address_is_poisoned(row));
    // With the project gone no new entry can take the freed block's place.
    fs::remove(Maps() + "/Keep.qvmap");
    Scan();
    EXPECT_TRUE(__asan_address_is_poisoned(row)) << "freed at the scan after the next";
#endif
}

TEST_F(CustomMapCatalogTest, ScenarioRecordOfListedAndUnlistedMaps) {
    Project("Foo.qvmap");
    Scan();
    const uint32_t fooId = EntryNamed("Foo")->levelId;
    struct Case {
        const char16_t* path;
        uint32_t size;
        std::u16string written;  // empty: the image is left alone
        uint32_t levelId;
    };
    // Path matching ignores letter case and takes both slashes, and a listed map is written in its
    // listed spelling. Unlisted Bar keeps the spelling of the path and gets the id of its own hash
    // slot. The other rows fail on ending, folder, name or size.
    const Case cases[] = {
        {u"maps\\Foo.lev", 400, u"maps\\Foo.", fooId},
        {u"MAPS/foo.LEV", 400, u"maps\\Foo.", fooId},
        {u"maps\\Bar.lev", 372, u"maps\\Bar.", 720 + (Fnv1a("bar") & 0x7FF)},
        {u"maps\\Foo.lev.bak", 400, u"", 0},
        {u"maps\\Foo.fld", 400, u"", 0},
        {u"level\\Foo.lev", 400, u"", 0},
        {u"maps\\a b.lev", 400, u"", 0},
        {u"maps\\Foo.lev", 371, u"", 0},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        // The fill value 0xEE makes any write visible, including a write of zeros.
        std::vector<uint8_t> image(c.size, 0xEE);
        CustomMap_FillScenarioRecord(image.data(), c.size, c.path);
        if (c.written.empty()) {
            EXPECT_EQ(image, std::vector<uint8_t>(c.size, 0xEE));
            continue;
        }
        // The name field is 56 units, 112 bytes from 256 to 367, and its unused rest must be zero.
        // The id follows at 368 to 371, which is why 372 bytes are enough and 371 are not.
        std::u16string expected = c.written + std::u16string(56 - c.written.size(), 0);
        EXPECT_EQ(Units(image.data() + 256, 56), expected);
        EXPECT_EQ(U32(image.data() + 368), c.levelId);
        // The bytes directly before and after the written range must be untouched. At size 372
        // there is no byte behind it to check.
        EXPECT_EQ(image[255], 0xEE);
        if (c.size > 372) { EXPECT_EQ(image[372], 0xEE); }
    }
    CustomMap_FillScenarioRecord(nullptr, 400, u"maps\\Foo.lev");
    std::vector<uint8_t> small(100, 0xEE);
    CustomMap_FillScenarioRecord(small.data(), 100, u"maps\\Foo.lev");
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xEE));
    // At most one, not exactly one: the message may already have been used up earlier in the same
    // process.
    EXPECT_LE(log.CountStartingWith("CustomMap_FillScenarioRecord:"), 1u) << "logged once per run";
}

TEST_F(CustomMapCatalogTest, HeapInUseIsBackAfterAHundredScans) {
    for (const char* name : {"One.qvmap", "Two.qvmap", "Three.qvmap"}) Project(name);
    fs::create_directories(Maps() + "/folder");
    uint32_t count = 0;
    uint8_t placeholder = 0;
    auto round = [&] {
        Scan();
        CustomMap_RefreshList(nullptr, 0, &count, &placeholder);
    };
    // Two rounds come before the measurement because rows live one scan longer. From then on a
    // current and a previous generation exist, and further rounds should replace memory without
    // adding any.
    round();
    round();
    const uint64_t before = LowMemory_Stats().smallInUse;
    for (int i = 0; i < 100; ++i) round();
    EXPECT_EQ(LowMemory_Stats().smallInUse, before);
    EXPECT_EQ(count, 3u);
}

// --- texts, titles and language -------------------------------------------

namespace {

std::u16string Lookup(uint32_t id) {
    char16_t* text = nullptr;
    return CustomMap_LookupText(id, &text) ? std::u16string(text) : u"<none>";
}

std::vector<char16_t> Text(const std::u16string& units) {
    std::vector<char16_t> text(units.begin(), units.end());
    // The terminator is part of a stored text. An empty vector, by contrast, stands for a text the
    // map doesn't have, and that is what triggers the fallbacks.
    text.push_back(0);
    return text;
}

// Level ids 720 to 2767 give title ids 0x2500 to 0x2CFF.
uint32_t TitleId(uint32_t levelId) { return 0x2230 + levelId; }
uint32_t LineId(uint32_t levelId, uint32_t line) { return (levelId + 0x23001) * 16 + line; }

// Copies the page into arena memory first, as the parser is handed the asset and not the test's
// own buffer. An allocation result of 0 means success.
bool ParsePage(uint32_t page, const Bytes& bytes) {
    void* asset = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &asset) != 0) return false;
    std::memcpy(asset, bytes.data(), bytes.size());
    uintptr_t block = 0;
    return TextPage_Parse(page, u"texte\\test.str", asset, static_cast<uint32_t>(bytes.size()), &block);
}

}  // namespace

class CustomMapTextsTest : public CustomMapCatalogTest {
protected:
    // A listed map "Multi" with texts in several slots, and "Bare" with its
    // default title only.
    void ListMultiAndBare() {
        Project("Multi.qvmap");
        Project("Bare.qvmap");
        CustomMapTextBlock& t = CustomMap_CheckCached("Multi").texts;
        t.slots[0].title = Text(u"\x8001" u"Default");
        t.slots[0].lines[0] = Text(u"d0");
        t.slots[0].lines[5] = Text(u"d5");
        t.slots[1].title = Text(u"\x8001" u"Deutsch");
        t.slots[1].lines[5] = Text(u"g5");
        t.slots[3].lines[0] = Text(u"f0");
        t.slots[4].title = Text(u"\x8001" u"Italiano");
        Scan();
        ASSERT_EQ(CustomMap_Count(), 2u);
    }
    // For listed maps only: the entry is used without a check for null.
    uint32_t IdOf(const std::string& name) const { return EntryNamed(name)->levelId; }
};

TEST_F(CustomMapTextsTest, StatusTextsWordForWord) {
    struct Case {
        uint32_t language, rejected;
        std::u16string status, hint, link;
    };
    const std::u16string english = u"\x8002" u"Custom maps: none found";
    const std::u16string german = u"\x8002" u"Eigene Karten: keine gefunden";
    const Case cases[] = {
        {44, 0, english,
         u"No custom maps found. Put Qorvane Map Editor .qvmap files into the game folder's maps folder.",
         u"Map Editor on zovu-qorvane.org"},
        {44, 1, english,
         u"No custom maps found (1 file rejected, see qorvane.log). Put .qvmap files into the game folder's "
         u"maps folder.",
         u"Map Editor on zovu-qorvane.org"},
        {44, 3, english,
         u"No custom maps found (3 files rejected, see qorvane.log). Put .qvmap files into the game folder's "
         u"maps folder.",
         u"Map Editor on zovu-qorvane.org"},
        {49, 0, german,
         u"Keine eigenen Karten gefunden. Lege .qvmap-Dateien des Qorvane Map Editors in den Ordner maps im "
         u"Spielordner.",
         u"Map Editor auf zovu-qorvane.org"},
        {49, 1, german,
         u"Keine eigenen Karten gefunden (1 abgelehnt, siehe qorvane.log). Lege .qvmap-Dateien in den Ordner maps "
         u"im Spielordner.",
         u"Map Editor auf zovu-qorvane.org"},
        {49, 3, german,
         u"Keine eigenen Karten gefunden (3 abgelehnt, siehe qorvane.log). Lege .qvmap-Dateien in den Ordner maps "
         u"im Spielordner.",
         u"Map Editor auf zovu-qorvane.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language * 10 + c.rejected);
        fs::remove_all(Maps());
        fs::create_directories(Maps());
        // The space makes the name invalid, so each of these files adds exactly one to the
        // rejected count.
        for (uint32_t i = 0; i < c.rejected; ++i) Project("bad name" + std::to_string(i) + ".qvmap");
        TextLanguage_Select(c.language);
        Scan();
        EXPECT_EQ(CustomMapRejectedCount, c.rejected);
        TextLanguage_Select(c.language == 44 ? 49 : 44);  // built at the scan, kept until rebuilt
        EXPECT_EQ(Lookup(0x7F0300), c.status);
        EXPECT_EQ(Lookup(0x7F0301), c.hint);
        EXPECT_EQ(Lookup(0x7F0302), c.link);
        for (uint32_t id = 0x7F0305; id <= 0x7F030F; ++id) EXPECT_EQ(Lookup(id), u"");
    }
    // Not built yet: the first lookup builds them in the language of that
    // moment.
    fs::remove_all(Maps());
    Scan();
    // An empty status text marks the whole set as not built, so clearing its first unit is enough
    // to make the next lookup build all of them.
    CustomMapStatusTexts.status[0] = 0;
    TextLanguage_Select(49);
    EXPECT_EQ(Lookup(0x7F0301), cases[3].hint);
    EXPECT_EQ(Lookup(0x7F0300), german);
    // Checks the ids directly outside the range 0x7F0300 to 0x7F030F, which must be left to
    // others.
    EXPECT_EQ(Lookup(0x7F0310), u"<none>");
    EXPECT_EQ(Lookup(0x7F02FF), u"<none>");
}

TEST_F(CustomMapTextsTest, HeadingsFollowTheLanguageAndTakeOnlyADataFreeCommand) {
    struct Case {
        std::u16string levelHeading;  // text 0x215B
        uint32_t language;
        std::u16string heading, list;
    };
    // The list heading takes over the leading command of the level heading if that command stands
    // alone, as 0x8001 and 0x8012 do. A command with data behind it, such as 0x8006 and its eight
    // units, is dropped, since copying it alone would make it swallow the heading's letters as
    // data.
    const Case cases[] = {
        {u"Levels", 44, u"Custom maps", u"Custom maps:"},
        {u"\x8001" u"Levels", 44, u"Custom maps", u"\x8001" u"Custom maps:"},
        {u"\x8012" u"Levels", 49, u"Eigene Karten", u"\x8012" u"Eigene Karten:"},
        {u"\x8006" u"12345678Levels", 44, u"Custom maps", u"Custom maps:"},
        {StrText_Placeholder(3, 24) + u"Levels", 49, u"Eigene Karten", u"Eigene Karten:"},
        {StrText_Placeholder(3, 25) + u"Levels", 44, u"Custom maps", u"Custom maps:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list.begin(), c.list.end()));
        TextResource_ResetForTests();
        // 0x5C strings are the fewest that reach index 0x5B, which on page 0x21 is the id 0x215B.
        std::vector<std::u16string> strings(0x5C, u"x");
        strings[0x5B] = c.levelHeading;
        // Page 0x21 is also the page whose bound block gives the language.
        ASSERT_TRUE(ParsePage(0x21, StrPage_Write({{44, strings}, {49, strings}})));
        TextLanguage_Select(c.language);
        ASSERT_EQ(TextLanguage_CurrentCode(), c.language);
        EXPECT_EQ(Lookup(0x7F0303), c.heading);
        EXPECT_EQ(Lookup(0x7F0304), c.list);
    }
}

TEST_F(CustomMapTextsTest, TitleAndLineFallbacks) {
    ASSERT_NO_FATAL_FAILURE(ListMultiAndBare());
    const uint32_t multi = IdOf("Multi"), bare = IdOf("Bare");
    // Looks for a free slot rather than assuming one, because which slots are taken depends on the
    // hashes of the two names.
    uint32_t unlisted = 720;
    while (CustomMapSlotTable[unlisted - 720] != nullptr) ++unlisted;
    struct Case {
        uint32_t language;
        uint32_t id;
        std::u16string expected;
    };
    const Case cases[] = {
        {49, TitleId(multi), u"\x8001" u"Deutsch"},
        {44, TitleId(multi), u"\x8001" u"Default"},
        {33, TitleId(multi), u"\x8001" u"Default"},
        {39, TitleId(multi), u"\x8001" u"Italiano"},
        {34, TitleId(multi), u"\x8001" u"Default"},
        {1, TitleId(multi), u"\x8001" u"Default"},
        {7, TitleId(multi), u"\x8001" u"Default"},
        {49, LineId(multi, 5), u"g5"},
        {33, LineId(multi, 5), u"d5"},   // the French slot lacks line 5
        {33, LineId(multi, 6), u"f0"},   // both lack line 6: the French line 0
        {39, LineId(multi, 6), u"d0"},   // no Italian line 0 either
        {1, LineId(multi, 5), u"d5"},
        {7, LineId(multi, 0), u"d0"},
        {49, LineId(multi, 0), u"d0"},
        {44, LineId(bare, 3), u""},      // all four empty
        {44, TitleId(bare), u"\x8001" u"Bare"},
        {49, TitleId(bare), u"\x8001" u"Bare"},
        {44, TitleId(unlisted), u"\x8001" u"Custom map"},
        {49, TitleId(unlisted), u"\x8001" u"Eigene Karte"},
        {49, LineId(unlisted, 0), u""},
        {44, 0x2500 - 1, u"<none>"},
        {44, 0x2CFF + 1, u"<none>"},
        {44, 0x232D10 - 1, u"<none>"},
        {44, 0x23AD0F + 1, u"<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SCOPED_TRACE(c.id);
        TextLanguage_Select(c.language);
        ASSERT_EQ(TextLanguage_CurrentCode(), c.language);
        EXPECT_EQ(Lookup(c.id), c.expected);
    }
    // A language without a slot of its own maps to slot 0, the default texts.
    EXPECT_EQ(CustomMap_LanguageSlot(0), 0u);
    EXPECT_EQ(CustomMap_LanguageSlot(34), 5u);
}

TEST_F(CustomMapTextsTest, LanguageSwitchRebuildsDisplayTitlesAndStatusTexts) {
    ASSERT_NO_FATAL_FAILURE(ListMultiAndBare());
    const StartupHookTable saved = StartupHooks;
    // Clears all hooks and sets just the two needed, so the language switch runs nothing else. The
    // saved table is put back below.
    StartupHooks = {};
    StartupHooks.TextLanguage_Select = TextLanguage_Select;
    StartupHooks.CustomMap_ApplyLanguage = CustomMap_ApplyLanguage;
    uint32_t count = 0;
    uint8_t placeholder = 0;
    // Read before the refresh on purpose, to show that the scan alone leaves the title cell empty.
    const uint32_t titleAddress = CellAddress(EntryNamed("Multi")->row, 116);
    CustomMap_RefreshList(nullptr, 0, &count, &placeholder);
    // The pointer is kept across both switches: titles are rewritten in place, so the address
    // already in the row's cell stays valid without another refresh.
    const char16_t* display = EntryNamed("Multi")->displayTitle;
    // The title's own leading 0x8001 is replaced by 0x8000, not kept behind it.
    EXPECT_EQ(TextAt(display), u"\x8000" u"Default");
    Language_Switch(49);
    EXPECT_EQ(TextAt(display), u"\x8000" u"Deutsch");
    EXPECT_EQ(Lookup(0x7F0300), u"\x8002" u"Eigene Karten: keine gefunden");
    Language_Switch(44);
    EXPECT_EQ(TextAt(display), u"\x8000" u"Default");
    EXPECT_EQ(Lookup(0x7F0300), u"\x8002" u"Custom maps: none found");
    StartupHooks = saved;
    EXPECT_EQ(titleAddress, 0u) << "the row's title cell is written at the refresh";
    EXPECT_EQ(CellAddress(EntryNamed("Multi")->row, 116), Ptr32_FromPointer(display));

    // A long title is cut to 87 units behind the display title's command.
    CustomMap_CheckCached("Bare").texts.slots[0].title = Text(u"\x8001" + std::u16string(100, u'w'));
    CustomMap_ApplyLanguage();
    EXPECT_EQ(TextAt(EntryNamed("Bare")->displayTitle), u"\x8000" u"Bare") << "the entry keeps its copy";
    // The scan is what carries the changed title from the cached check into a new entry. Of its
    // 100 letters 87 remain, which makes 88 units with the command.
    Scan();
    CustomMap_ApplyLanguage();
    EXPECT_EQ(TextAt(EntryNamed("Bare")->displayTitle), u"\x8000" + std::u16string(87, u'w'));
}

TEST_F(CustomMapTextsTest, TextResourceLookupAsksTheCustomMapsAfterTheBuiltInIds) {
    ASSERT_NO_FATAL_FAILURE(ListMultiAndBare());
    const CustomMapLookupTextFn saved = CustomMapHook_LookupText;
    CustomMapHook_LookupText = CustomMap_LookupText;
    const uint32_t title = TitleId(IdOf("Multi"));
    // Long enough to hold both the title id and the one after it, so that the page really could
    // answer either of them.
    std::vector<std::u16string> strings((title & 0xFF) + 2, u"page");
    ASSERT_TRUE(ParsePage(title >> 8, StrPage_Write({{44, strings}})));
    static char16_t registered[] = u"registered";
    ASSERT_TRUE(TextResource_Register(title, registered));
    // Registers a neighbour of the title id, and steps to the other side if the next id happens to
    // be Bare's title.
    ASSERT_TRUE(TextResource_Register(title + 1 == TitleId(IdOf("Bare")) ? title - 1 : title + 1, registered));
    TextLanguage_Select(44);
    char16_t* text = nullptr;
    ASSERT_TRUE(TextResource_Lookup(title, &text));
    EXPECT_EQ(TextAt(text), u"\x8001" u"Default") << "ahead of the registered id and the page";
    ASSERT_TRUE(TextResource_Lookup(title + 1, &text));
    EXPECT_NE(TextAt(text), u"page") << "a title id without an entry is the custom fallback, not the page";
    ASSERT_TRUE(TextResource_Lookup(0x7F0301, &text));
    EXPECT_EQ(TextAt(text).substr(0, 20), u"No custom maps found");
    // A built-in id is answered before the custom maps are asked.
    const int32_t builtin = TextLanguage_NameId(49);
    ASSERT_GE(builtin, 0);
    // This hook claims whatever id it is asked for, so a different answer proves that built-in ids
    // are settled before the hook is reached. The text is static because the caller receives a
    // pointer to it.
    CustomMapHook_LookupText = [](TextId, char16_t** out) {
        static char16_t claimed[] = u"claimed";
        *out = claimed;
        return true;
    };
    ASSERT_TRUE(TextResource_Lookup(static_cast<TextId>(builtin), &text));
    EXPECT_NE(TextAt(text), u"claimed");
    CustomMapHook_LookupText = saved;
}
