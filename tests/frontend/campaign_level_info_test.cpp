// The campaign fingerprint against zlib's CRC-32 over bytes laid out here by
// hand, the grouping of fingerprints, the file lookup (package entry before
// loose file, refusals), and the level facts of a campaign's rows with their
// lines and cache.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "data/package.h"
#include "frontend/campaign_graph.h"
#include "frontend/campaign_level_info.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/temp_data_root.h"

namespace {

// Rows picked for the edges of the fingerprint: the first and last successor slot, masks with bit
// 7 set, a name that fills its field and a name with a capital letter. A nonzero capture radius
// gives the test a value to change that must not count.
CampaignFileSpec ThreeLevels() {
    CampaignLevelSpec a, b, c;
    a.levelId = 5;
    a.levelFile = u"first";
    a.successors = {6, 7, -1, -1, -1, -1, -1, 5};
    a.carryMask = 0x81;
    a.keepMask = 0x80;
    a.captureRadius[2] = 900;
    b.levelId = 6;
    b.levelFile = std::u16string(58, u'n');  // fills the field: no terminator of its own
    c.levelId = 7;
    c.levelFile = u"Third";
    CampaignFileSpec spec;
    spec.firstLevel = 5;
    spec.levels = {a, b, c};
    return spec;
}

// The bytes the fingerprint covers, laid out by hand.
uint32_t CrcByHand(const CampaignFileSpec& spec) {
    Bytes bytes;
    for (const CampaignLevelSpec& row : spec.levels) {
        Bytes_AppendU32(bytes, static_cast<uint32_t>(row.levelId));
        for (int32_t successor : row.successors) Bytes_AppendU32(bytes, static_cast<uint32_t>(successor));
        Bytes_AppendU32(bytes, row.carryMask);
        Bytes_AppendU32(bytes, row.keepMask);
        for (char16_t unit : row.levelFile) {
            // The low byte of each unit goes first.
            bytes.push_back(static_cast<uint8_t>(unit));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
        // The terminator is added for every name, also for the one of 58 units that has none in
        // its field, so the name's end is always marked before the next row.
        bytes.push_back(0);
        bytes.push_back(0);
    }
    // The inner call with Z_NULL returns zlib's starting value for a checksum.
    return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The record is a view into the local bytes, which live until the call has returned its number.
uint64_t Fingerprint(const CampaignFileSpec& spec) {
    Bytes file = CampaignFile_Build(spec);
    return CampaignRecord_Crc32(reinterpret_cast<const CampaignRecord*>(file.data()));
}

TEST(CampaignFingerprint, CrcOverTheRowsAndTheirCount) {
    const CampaignFileSpec spec = ThreeLevels();
    // The upper 32 bits hold the row count and the lower 32 the CRC; the shift binds tighter than
    // the bitwise or.
    EXPECT_EQ(Fingerprint(spec), uint64_t{3} << 32 | CrcByHand(spec));

    // The header and the capture and arrival areas take no part.
    CampaignFileSpec same = spec;
    // Changes fields outside the covered ones, in the header as well as in the first and last row,
    // so the fingerprint must stay equal.
    same.firstLevel = 6;
    same.currentLevel = 7;
    same.tailBytes = 40;
    same.levels[0].captureRadius[2] = 1;
    same.levels[2].arrivalX[0] = 77;
    EXPECT_EQ(Fingerprint(same), Fingerprint(spec));

    // Every field it covers changes it.
    const std::vector<void (*)(CampaignFileSpec&)> changes = {
        [](CampaignFileSpec& s) { s.levels[1].levelId = 60; },
        [](CampaignFileSpec& s) { s.levels[0].successors[7] = -1; },
        [](CampaignFileSpec& s) { s.levels[2].carryMask = 1; },
        [](CampaignFileSpec& s) { s.levels[0].keepMask = 0; },
        [](CampaignFileSpec& s) { s.levels[2].levelFile = u"third"; },
        [](CampaignFileSpec& s) { s.levels[1].levelFile.back() = u'm'; },
        [](CampaignFileSpec& s) { std::swap(s.levels[0], s.levels[2]); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Starts from a fresh copy each time, so that one change cannot hide behind another.
        CampaignFileSpec changed = spec;
        changes[i](changed);
        // The first check shows that the change counts at all, the second that it counts in the
        // expected place. Swapping two rows changes the result because the CRC depends on their
        // order, and "third" differs from "Third" because names are taken without folding case.
        EXPECT_NE(Fingerprint(changed), Fingerprint(spec)) << i;
        EXPECT_EQ(Fingerprint(changed), uint64_t{3} << 32 | CrcByHand(changed)) << i;
    }

    // Without rows: 0. Rows past the size field are not there.
    CampaignFileSpec none = spec;
    // The row count alone decides here; the spec still carries its three levels.
    none.rowCount = 0;
    EXPECT_EQ(Fingerprint(none), 0u);
    // The count is signed: a negative one means no rows, not a very large number of them.
    none.rowCount = -5;
    EXPECT_EQ(Fingerprint(none), 0u);
    CampaignFileSpec cut = spec;
    // 512 bytes of header and two rows of 384 make 1280, so the third row lies past the stated
    // size. Equality with a real campaign of two rows also means that the upper half counts 2, not
    // the 3 rows written.
    cut.sizeField = 512 + 2 * 384;
    CampaignFileSpec two = spec;
    two.levels.pop_back();
    EXPECT_EQ(Fingerprint(cut), Fingerprint(two));
    EXPECT_EQ(Fingerprint(two), uint64_t{2} << 32 | CrcByHand(two));
}

TEST(CampaignGrouping, GroupsByFingerprintWithTheSmallestRepresentative) {
    struct Case {
        const char* what;
        std::vector<CampaignFingerprintRecord> records;
        std::vector<CampaignRecordGroup> groups;
    };
    // The first two values of a record are its key and both must match. Groups come in order of
    // first appearance, and the representative and the members are record indexes. Records 0 and 2
    // with {9, 4, 10, 5} and {9, 4, 10, 2} tie on first level 10, so number 2 makes record 2 the
    // representative. On a full tie the earlier record stays. First level -2 beats 1, which an
    // unsigned comparison would turn round.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"distinct",
         {{1, 2, 10, 0}, {1, 3, 10, 1}, {2, 2, 10, 2}},
         {{0, {0}}, {1, {1}}, {2, {2}}}},
        {"smaller number in falling order",
         {{9, 4, 10, 5}, {7, 1, 1, 0}, {9, 4, 10, 2}},
         {{2, {0, 2}}, {1, {1}}}},
        {"smaller first level wins over a smaller number",
         {{9, 4, 10, 0}, {9, 4, 3, 8}, {9, 4, 3, 8}},
         {{1, {0, 1, 2}}}},
        {"signed comparison",
         {{9, 4, 1, 0}, {9, 4, -2, 0}},
         {{1, {0, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the empty case data() may be null, with a count of 0.
        const auto groups = CampaignGraph_ListMissionPaths(c.records.data(), static_cast<uint32_t>(c.records.size()));
        ASSERT_EQ(groups.size(), c.groups.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].representative, c.groups[g].representative) << g;
            EXPECT_EQ(groups[g].members, c.groups[g].members) << g;
        }
    }
}

class CampaignLevelInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Other fixtures of this binary keep blocks in the arena across
        // tests: an arena found here is borrowed, not destroyed.
        ownsArena_ = !MemoryArena_Exists();
        if (ownsArena_) MemoryArena_Create();
        FileSystem_InstallSlots();
        // The allocation below writes straight into FileIoBuffer, so the old pointer has to be
        // kept first.
        savedIoBuffer_ = FileIoBuffer;
        ASSERT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u);
        ASSERT_TRUE(root_.Enter("levelinfo"));
        std::filesystem::create_directories(root_.path() + "/level");
        // The cache outlives a test, so facts read by an earlier one are dropped before this one
        // starts, and again in TearDown.
        CampaignLevelInfo_ForgetCache();
    }
    // Undoes SetUp from the inside out: the package goes before the folder that holds it, and the
    // buffer goes back to the arena before the arena may be destroyed.
    void TearDown() override {
        if (package_ != 0) Package_Unmount(package_);
        CampaignLevelInfo_ForgetCache();
        ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = savedIoBuffer_;
        if (ownsArena_) MemoryArena_Destroy();
        root_.Leave();
    }
    bool ownsArena_ = false;
    void* savedIoBuffer_ = nullptr;
    void Write(const std::string& path, const Bytes& bytes) {
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/" + path, bytes));
    }
    // Writes the package beside the level folder, not in it, and mounts it. A test calls this at
    // most once, because package_ keeps a single handle for TearDown.
    void Mount(const std::vector<PackageEntrySpec>& entries) {
        PackageSpec spec;
        spec.entries = entries;
        Write("level.pck", PackageFile_Build(spec));
        // Widens the path byte by byte, which is right for ASCII, and turns its slashes into the
        // backslashes that the game's paths use.
        std::u16string path(root_.path().begin(), root_.path().end());
        for (char16_t& unit : path) unit = unit == u'/' ? u'\\' : unit;
        path += u"\\level.pck";
        uint64_t handle = 0;
        ASSERT_TRUE(Package_MountFirstFree(path.c_str(), &handle));
        // Set only after the mount has succeeded, so TearDown unmounts nothing that was never
        // mounted.
        package_ = static_cast<FileHandle>(handle);
    }
    // Keeps a refused or missing file, "(absent)", apart from an empty one, which gives an empty
    // string.
    static std::string Text(const std::optional<std::vector<uint8_t>>& bytes) {
        return bytes ? std::string(bytes->begin(), bytes->end()) : "(absent)";
    }

    TempDataRoot root_;
    FileHandle package_ = 0;
};

// A package entry answers the lookup, whatever its reading gives; without
// one the loose file under the game folder is read; paths that leave the
// game folder are never read loose.
TEST_F(CampaignLevelInfoTest, LookupPrefersThePackages) {
    const Bytes loose = {'l', 'o', 'o', 's', 'e'};
    // All five names also get a readable loose file. A lookup that fell back to it after a failed
    // package entry would return "loose" where "(absent)" is expected.
    for (const char* name : {"both", "method2", "large", "broken", "onlyloose"}) Write("level/" + std::string(name), loose);
    PackageEntrySpec large = PackageEntrySpec_Make(u"level\\large", Bytes(16, 1), 1);
    // Only the size field claims 0x800001 = 8388609 bytes, one more than 8 MiB; the entry itself
    // packs 16 bytes, as the expected line says.
    large.unpackedSizeField = 0x800001;
    PackageEntrySpec broken = PackageEntrySpec_Make(u"level\\broken", Bytes(300, 7), 0);
    // Replaces the packed data by 40 bytes that do not decode to the 300 bytes the entry was made
    // from.
    broken.packedOverride = Bytes(40, 0xFF);
    Mount({PackageEntrySpec_Make(u"level\\both", {'p', 'a', 'c', 'k'}, 0),
           PackageEntrySpec_Make(u"level\\method2", FieldGridImage_Build(2, 2, 1), 2), large, broken});
    struct Case {
        const char16_t* path;
        std::string bytes;
        std::string line;  // the start of the one line expected; empty: none
    } cases[] = {
        {u"level\\both", "pack", ""},
        {u"LEVEL\\Both", "pack", ""},
        {u"level\\onlyloose", "loose", ""},
        {u"level\\nothing", "(absent)", ""},
        {u"level\\method2", "(absent)", "campaign level info: \"level\\method2\" has compression method 2, not read"},
        {u"level\\large", "(absent)",
         "campaign level info: \"level\\large\" is too large (packed 16, unpacked 8388609 bytes), not read"},
        {u"level\\broken", "(absent)", "campaign level info: decoding \"level\\broken\" failed (error 0x"},
        {u"..\\level\\both", "(absent)", "campaign level info: \"..\\level\\both\" leaves the game folder, not read"},
        {u"\\tmp\\x", "(absent)", "campaign level info: \"\\tmp\\x\" leaves the game folder, not read"},
        {u"c:level\\onlyloose", "(absent)", "campaign level info: \"c:level\\onlyloose\" leaves the game folder, not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        LogCapture log;
        EXPECT_EQ(Text(CampaignLevelInfo_Lookup(c.path)), c.bytes);
        // Counts every line of the lookup first, so a second, unexpected one fails too. The text
        // is then matched by its start, since a decoding error ends in a code that the case leaves
        // open.
        EXPECT_EQ(log.CountStartingWith("campaign level info: "), c.line.empty() ? 0u : 1u);
        if (!c.line.empty()) {
            EXPECT_EQ(log.CountStartingWith(c.line), 1u);
        }
    }
}

// Wraps the file system's open slot to count the files a read opens.
uint32_t filesOpened = 0;
uint32_t (*realOpen)(uint32_t, const char16_t*, FileHandle*) = nullptr;
uint32_t CountingOpen(uint32_t mode, const char16_t* path, FileHandle* file) {
    ++filesOpened;
    return realOpen(mode, path, file);
}

// The facts of each row's level file, with the line of each fault (the
// level checks one by one), a package entry answering before a loose file,
// names that are no plain file names refused once each; a second read is
// served from the cache without opening a file.
TEST_F(CampaignLevelInfoTest, ReadTheLevelFactsOfEachRow) {
    LevelFileSpec good;
    good.levelNumber = 42;
    // The selections that count set one bit each: 3 gives 0x08 and 7 gives 0x80, together the win
    // mask 0x88 expected below. Selections 9, 5 and 6 must leave no bit.
    good.triggers[0] = {1, 1, 0, 1, 3, 0};
    good.triggers[1] = {1, 1, 0, 1, 9, 0};  // selection above 7
    good.triggers[2] = {0, 1, 0, 1, 5, 0};  // not active
    good.triggers[3] = {1, 0, 0, 1, 6, 0};  // a loss
    good.triggers[4] = {1, 1, 0, 1, 7, 0};  // selection 7, the last that counts
    Write("level/good.lev", LevelFile_Write(good));
    LevelFileSpec rejected;
    // This condition makes the script be rejected while the level stays valid, so the title is
    // still read and the win mask is 0.
    rejected.conditions[0] = {2, 9};
    Write("level/rejected.lev", LevelFile_Write(rejected));
    Write("level/short.lev", Bytes(2047, 0));
    // Each header check fails alone.
    auto changed = [&](uint32_t offset, uint32_t value) {
        Bytes file = LevelFile_Write(good);
        Bytes_PutU32(file, offset, value);
        return file;
    };
    const Bytes magic = changed(0, 0x76656D);
    const Bytes converter = changed(12, 0x70002);
    const Bytes prefix = changed(220, 2047);
    // Sets the image field at offset 4 to one less than the prefix field at offset 220, so the
    // image is too small to hold the prefix.
    const Bytes image = changed(4, Bytes_GetU32(LevelFile_Write(good), 220) - 1);
    Bytes cut = LevelFile_Write(good);
    // The header stays as it was and the last byte goes, so here the file's length is at fault and
    // not a field.
    cut.resize(cut.size() - 1);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"magic", magic}, {"converter", converter}, {"prefix", prefix}, {"image", image}, {"cut", cut}}) {
        Write("level/" + name + ".lev", bytes);
    }
    // The package holds "packed" (title 7) beside its loose copy (title 8),
    // and "broken", which does not decode, beside a good loose copy.
    LevelFileSpec packed = good;
    // The title tells which copy was read: 7 for the package, 8 for the loose file, 42 for the
    // good level.
    packed.levelNumber = 7;
    LevelFileSpec loose = good;
    loose.levelNumber = 8;
    Write("level/packed.lev", LevelFile_Write(loose));
    Write("level/broken.lev", LevelFile_Write(loose));
    // Its loose copy would read well, yet the row is expected as not found: a package entry that
    // fails does not fall back to the loose file.
    PackageEntrySpec broken = PackageEntrySpec_Make(u"level\\broken.lev", Bytes(3000, 7), 0);
    broken.packedOverride = Bytes(40, 0xFF);
    Mount({PackageEntrySpec_Make(u"level\\packed.lev", LevelFile_Write(packed), 1), broken});

    CampaignFileSpec spec;
    spec.firstLevel = 1;
    // The position gives the level id, so "good" is level 1. "GOOD.lev" checks that the extension
    // is not added twice and that case does not matter. "..\\good" stands twice to show that a
    // refused name is logged once.
    const std::vector<std::u16string> names = {u"good",     u"rejected", u"short",  u"magic",   u"converter",
                                               u"prefix",   u"image",    u"cut",    u"missing", u"..\\good",
                                               u"GOOD.lev", u"packed",   u"broken", u"a/good",  u"c:good",
                                               u"..\\good"};
    for (size_t i = 0; i < names.size(); ++i) {
        CampaignLevelSpec row;
        row.levelId = static_cast<int32_t>(i + 1);
        row.levelFile = names[i];
        spec.levels.push_back(row);
    }
    const Bytes record = CampaignFile_Build(spec);
    const auto* campaign = reinterpret_cast<const CampaignRecord*>(record.data());
    // The header line of a file that fails the level checks, from its own bytes.
    auto headerLine = [](const char* name, const Bytes& file) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "campaign level info: \"level\\%s.lev\": magic 0x%08X, converter 0x%08X, prefix 0x%X, image "
                      "0x%X of 0x%X bytes; not a valid level",
                      name, Bytes_GetU32(file, 0), Bytes_GetU32(file, 12), Bytes_GetU32(file, 220),
                      Bytes_GetU32(file, 4), static_cast<uint32_t>(file.size()));
        return std::string(line);
    };
    // In step with the names above. Files that fail a level check are found but not valid, with
    // title and mask 0; missing, undecodable and refused ones are not even found.
    struct Expected {
        uint8_t found, valid, scriptOk;
        uint32_t titleNumber, winMask;
    } expected[] = {
        {1, 1, 1, 42, 0x88}, {1, 1, 0, 1, 0},    {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0},
        {1, 0, 0, 0, 0},     {1, 0, 0, 0, 0},    {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
        {1, 1, 1, 42, 0x88}, {1, 1, 1, 7, 0x88}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    // Keeps the table as long as the list of names, since the loop below indexes it by row.
    static_assert(std::size(expected) == 16);
    LogCapture log;
    std::vector<CampaignLevelInfo> infos = CampaignLevelInfo_Read(campaign);
    ASSERT_EQ(infos.size(), names.size());
    for (size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(infos[i].levelId, static_cast<int32_t>(i + 1));
        EXPECT_EQ(infos[i].found, expected[i].found);
        EXPECT_EQ(infos[i].valid, expected[i].valid);
        EXPECT_EQ(infos[i].scriptOk, expected[i].scriptOk);
        EXPECT_EQ(infos[i].titleNumber, expected[i].titleNumber);
        EXPECT_EQ(infos[i].winMask, expected[i].winMask);
    }
    std::vector<std::string> lines;
    // Other parts of the program may log during the read, so lines without this prefix are left
    // out.
    for (const std::string& line : log.Lines()) {
        if (line.rfind("campaign level info: ", 0) == 0) lines.push_back(line);
    }
    // Sixteen rows give eleven lines: "good", "missing", "GOOD.lev", "packed" and the second
    // "..\\good" are silent. The lines come in row order, eight compared as a block and three one
    // by one.
    ASSERT_EQ(lines.size(), 11u);
    const std::vector<std::string> head = {
        "campaign level info: \"level\\rejected.lev\": level script rejected, win selections unknown",
        "campaign level info: \"level\\short.lev\" has 2047 bytes, too short for a level",
        headerLine("magic", magic),
        headerLine("converter", converter),
        headerLine("prefix", prefix),
        headerLine("image", image),
        headerLine("cut", cut),
        "campaign level info: level file \"..\\good\" is not a plain file name, not read",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), head);
    // Compared up to the start of the error code only.
    EXPECT_EQ(lines[8].rfind("campaign level info: decoding \"level\\broken.lev\" failed (error 0x", 0), 0u);
    EXPECT_EQ(lines[9], "campaign level info: level file \"a/good\" is not a plain file name, not read");
    EXPECT_EQ(lines[10], "campaign level info: level file \"c:good\" is not a plain file name, not read");

    // The cache answers for the run: no file is opened again, nothing logged.
    realOpen = FileHook_Open;
    FileHook_Open = CountingOpen;
    filesOpened = 0;
    LogCapture again;
    const std::vector<CampaignLevelInfo> cached = CampaignLevelInfo_Read(campaign);
    // Put back before the checks, so that nothing after this read is counted.
    FileHook_Open = realOpen;
    EXPECT_EQ(filesOpened, 0u);
    // Compares the records byte by byte, which also covers fields the loop above does not look at.
    EXPECT_EQ(std::memcmp(cached.data(), infos.data(), infos.size() * sizeof(CampaignLevelInfo)), 0);
    EXPECT_EQ(again.CountStartingWith("campaign level info: "), 0u);
    EXPECT_TRUE(CampaignLevelInfo_Read(nullptr).empty());

    // A new run reads the files again.
    CampaignLevelInfo_ForgetCache();
    FileHook_Open = CountingOpen;
    CampaignLevelInfo_Read(campaign);
    FileHook_Open = realOpen;
    // The count was still 0 before this read. That it rises now also shows that the hook does see
    // the opens, so the 0 of the cached read means something.
    EXPECT_GT(filesOpened, 0u);
}

}  // namespace
