// Custom-map projects on real folders: strangers' projects through the scan,
// the check cache and what makes it check a project again, activation and
// serving through the package loader, and the names and paths of custom maps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "custommaps/activation.h"
#include "custommaps/catalog.h"
#include "custommaps/check.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "formats/pck_archive.h"
#include "net/commands.h"
#include "tests/custommaps/custom_map_support.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/temp_data_root.h"

namespace fs = std::filesystem;

namespace {

// Copies the characters as bytes without a terminating zero, so `Text("x")` is one byte long.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Method numbers are those of the ZIP format: 8 is deflate, the default, and 0 is stored. Cases
// that need a damaged or unusual entry change the returned value before handing it to the ZIP
// builder.
ZipFixtureEntry Entry(const std::string& name, Bytes data, uint16_t method = 8) {
    ZipFixtureEntry entry;
    entry.name = name;
    entry.data = std::move(data);
    entry.method = method;
    return entry;
}

// The entries of the valid project, to which a case adds or changes some.
std::vector<ZipFixtureEntry> ValidEntries() {
    // The order matters to callers: entry 1 is the level file, which the "lying" and "twins" cases
    // reach by index.
    const std::string ini = "[map]\nformat=1\nlevel_entry=level/map01.lev\nfield_entry=level/map01.fld\n";
    return {Entry("map.ini", Text(ini)), Entry("level/map01.lev", LevelFile_Write(CustomMapLevel_ValidSpec())),
            Entry("level/map01.fld", FieldFile_Build(CustomMapField_ValidSpec()))};
}

// Appends behind the three valid entries, so a refusal of the result comes from `extra` alone.
Bytes WithEntry(ZipFixtureEntry extra) {
    std::vector<ZipFixtureEntry> entries = ValidEntries();
    entries.push_back(std::move(extra));
    return ZipFixture_Build(entries);
}

// A project padded with stored entries to exactly `size` bytes.
Bytes ProjectOfSize(size_t size) {
    // Works in two passes: build with an empty last entry, measure, then fill that entry with the
    // missing bytes. This hits the size exactly because a stored entry grows the archive by one
    // byte for each byte of data, while its headers keep their length. The padding is split in two
    // so that neither entry passes 16 MiB at the sizes used here.
    std::vector<ZipFixtureEntry> entries = ValidEntries();
    entries.push_back(Entry("pad/a.bin", Bytes(16u << 20, 0), 0));
    entries.push_back(Entry("pad/b.bin", {}, 0));
    const size_t base = ZipFixture_Build(entries).size();
    // The subtraction is unsigned, so `size` must be at least `base`, which is a little over 16
    // MiB.
    entries.back().data.assign(size - base, 0);
    return ZipFixture_Build(entries);
}

// Every file under a folder with its size, for "nothing was written".
std::vector<std::string> Listing(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        out.push_back(entry.path().string() + (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : ""));
    }
    // Directory iteration has no specified order; without the sort two listings of the same tree
    // could compare unequal.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets access and write time alike. The system moves the file's change time to now as a side
// effect, and a caller cannot set that one back; the cache test depends on it. A failed assertion
// here returns from this helper, not from the calling test.
void SetModified(const std::string& path, const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Keeps the nanoseconds, so a time read here and put back with SetModified is restored to the full
// precision the file system stores.
timespec Modified(const std::string& path) {
    struct stat s {};
    stat(path.c_str(), &s);
    return s.st_mtim;
}

}  // namespace

// Gives each test a data root of its own with an empty maps folder, and connects custom maps to
// the package loader through the serve hook. The hook, the mounted packages, the check cache and
// the net flags are global state that outlives a test, so TearDown has to put back whatever a test
// may have left, also after a failed assertion.
class CustomMapServingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The macro is needed because a fatal failure inside the helper would otherwise just end
        // the helper, and the set-up would go on without a data root.
        ASSERT_NO_FATAL_FAILURE(CustomMapTest_Ready(root_, "custommaps-serve"));
        fs::create_directories(Maps());
        catalog_ = CustomMapCatalog_Empty();
        CustomMapHook_ServeFile = CustomMap_ServeFile;
    }
    void TearDown() override {
        // The project goes first, while the hook and the data root are still in place.
        CustomMap_ReleaseProject();
        CustomMapHook_ServeFile = nullptr;
        NetModeFlags = 0;
        Packages_UnmountAll();
        TextResource_ResetForTests();
        root_.Leave();
        // Rows of the scan before the current one stay valid, so a single empty scan would still
        // keep the last test's rows. The second one pushes them out.
        CustomMap_ScanFolder(nullptr);
        CustomMap_ScanFolder(nullptr);
        CustomMap_ClearCheckCache();
        CustomMapCheckTimeStepNs = -1;
    }
    std::string Maps() const { return root_.path() + "/maps"; }
    std::string Path(const std::string& name) const { return Maps() + "/" + name + ".qvmap"; }
    void Write(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(Bytes_WriteFile(Path(name), bytes)); }
    void Scan() { CustomMap_ScanFolder(catalog_.data()); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < CustomMap_Count(); ++i) names.push_back(CustomMap_NameAt(i));
        return names;
    }
    // Copies the entry and frees the loader's buffer at once, so callers own plain bytes. A failed
    // load gives an empty result, which is how the tests recognise a path that is not served; an
    // entry of zero length would look the same.
    Bytes Load(const char16_t* path) {
        uint32_t size = 0, error = 0;
        auto* data = static_cast<uint8_t*>(Package_LoadEntry(path, &size, &error));
        if (data == nullptr) return {};
        Bytes bytes(data, data + size);
        Package_FreeEntry(data);
        return bytes;
    }

    TempDataRoot root_;
    Bytes catalog_;
};

// Writes every bad project beside two good ones and runs one scan over them all. This shows that
// each gets its own reason in the log and that none of them stops the scan.
TEST_F(CustomMapServingTest, StrangersProjectsAreSkippedWithTheirReason) {
    // 17 MiB of zeros, deflated; and 15 MiB, taken five times.
    auto zeros = [](size_t size) {
        ZipFixtureEntry entry = Entry("pad/zeros.bin", {});
        entry.payload = ZipFixture_Deflate(Bytes(size, 0));
        entry.uncompressedSize = static_cast<uint32_t>(size);
        entry.crc = ZipFixture_Crc32(Bytes(size, 0));
        return entry;
    };
    ZipFixtureEntry encrypted = Entry("pad/secret.bin", Text("x"), 0);
    // Bit 0 of a ZIP entry's flags marks it as encrypted.
    encrypted.flags = 1;
    // Method 12 is bzip2 in the ZIP format.
    ZipFixtureEntry bzip2 = Entry("pad/b.bin", Text("x"), 12);
    bzip2.payload = Text("BZh91AY&SY");
    std::vector<ZipFixtureEntry> lying = ValidEntries();
    // Declares 100 bytes more than the level file has, so the entry is well formed until its
    // decoded length is compared with the declared one.
    lying[1].uncompressedSize = static_cast<uint32_t>(lying[1].data.size() + 100);
    // Tests the limit on the sum. Each 15 MiB entry is smaller than the 16 MiB one that "exact32"
    // gets accepted, so it is the total of 75 MiB that fails. In "zeros17" it is the other way
    // round: 17 MiB is less than the total accepted there, so the single entry is too large.
    std::vector<ZipFixtureEntry> five = ValidEntries();
    const ZipFixtureEntry fifteen = zeros(15u << 20);
    for (int i = 0; i < 5; ++i) {
        five.push_back(fifteen);
        // Distinct names keep the duplicate path check from refusing the project first.
        five.back().name = "pad/z" + std::to_string(i) + ".bin";
    }
    std::vector<ZipFixtureEntry> twins = ValidEntries();
    // The same data under a path that differs in letter case alone. Project paths are compared
    // without regard to case, so this counts as a duplicate.
    twins.push_back(Entry("LEVEL/Map01.lev", twins[1].data));
    // Entry names in the ZIP use forward slashes, but the field path inside the level file must
    // use a backslash and carry no extension. This level breaks the first rule and the next one
    // the second, each with its own message.
    Bytes levelSlash = CustomMapProject_Zip({{"level/map01.lev", [] {
                                                  LevelFileSpec spec = CustomMapLevel_ValidSpec();
                                                  spec.fieldPath = u"level/map01";
                                                  return LevelFile_Write(spec);
                                              }()}});
    Bytes levelExtension = CustomMapProject_Zip({{"level/map01.lev", [] {
                                                      LevelFileSpec spec = CustomMapLevel_ValidSpec();
                                                      spec.fieldPath = u"level\\map01.fld";
                                                      return LevelFile_Write(spec);
                                                  }()}});
    // `name` serves as both the file name without extension and the map name expected in the log
    // line.
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;
    };
    // In the path cases "/x" starts with an empty component, "a//b" has one in the middle and
    // "../x" climbs, so all three fail as components. "c:x" is a single component and fails the
    // asset path rule instead. The empty file is reported as a bad PCK header, the message for
    // data not recognised as a ZIP.
    const std::vector<Case> cases = {
        {"climb", WithEntry(Entry("../x", Text("x"))), "invalid map project path component"},
        {"rooted", WithEntry(Entry("/x", Text("x"))), "invalid map project path component"},
        {"drive", WithEntry(Entry("c:x", Text("x"))), "invalid map project asset path"},
        {"doubled", WithEntry(Entry("a//b", Text("x"))), "invalid map project path component"},
        {"twins", ZipFixture_Build(twins), "duplicate project ZIP path"},
        {"encrypted", WithEntry(encrypted), "unsupported compression or encryption in project ZIP"},
        {"bzip2", WithEntry(bzip2), "unsupported compression or encryption in project ZIP"},
        {"lying", ZipFixture_Build(lying), "invalid or damaged project ZIP entry: level/map01.lev"},
        {"zeros17", WithEntry(zeros(17u << 20)), "map project exceeds the decoded asset size limit"},
        {"five15", ZipFixture_Build(five), "map project exceeds the decoded asset size limit"},
        {"over32", ProjectOfSize((32u << 20) + 1), "file too large (33554433 bytes, at most 33554432)"},
        {"nofield", CustomMapProject_Zip({}, "", "[map]\nformat=1\nlevel_entry=level/map01.lev\n"),
         "manifest lacks level_entry or field_entry"},
        {"slash", levelSlash, "field grid path is not level\\map01"},
        {"extension", levelExtension, "LEV field grid path does not match the project's field entry"},
        {"empty", {}, "invalid PCK header: map project"},
    };
    for (const Case& c : cases) Write(c.name, c.bytes);
    Write("good", CustomMapProject_Zip());
    Write("exact32", ProjectOfSize(32u << 20));
    // Confirms that the padding met the limit to the byte: 32 << 20 is 33554432, and "over32" is
    // one byte more.
    ASSERT_EQ(fs::file_size(Path("exact32")), 33554432u);
    // Taken after all projects are written and before the scan, so any difference later comes from
    // the scan.
    std::vector<std::string> listing = Listing(root_.path());
    {
        LogCapture log;
        Scan();
        for (const Case& c : cases) {
            EXPECT_TRUE(log.Has("custom map \"" + c.name + "\" skipped: " + c.error))
                << c.name << "\n" << testing::PrintToString(log.Lines());
        }
        EXPECT_EQ(Names(), (std::vector<std::string>{"exact32", "good"})) << "the scan goes on";
        // All 15 cases are counted, and the two good projects are not.
        EXPECT_EQ(CustomMapRejectedCount, cases.size());
    }
    EXPECT_EQ(Listing(root_.path()), listing) << "nothing is written into the game folder";
    listing = {};

    // The heap is back after a round of the smaller projects, read afresh
    // (the first round leaves what the scan keeps for the program's life).
    fs::remove_all(Maps());
    fs::create_directories(Maps());
    for (const Case& c : cases) {
        // Tests the size of the archive, not of what it decodes to. "over32" drops out, while
        // projects of deflated zeros are small on disk and can stay in.
        if (c.bytes.size() < (1u << 20)) Write(c.name, c.bytes);
    }
    uint64_t heap[2] = {};
    // Both rounds do the same work. The first absorbs allocations made once for the life of the
    // program and sets the baseline; the second must end on exactly the same figure, so even a
    // small leak per scan shows.
    for (uint64_t& inUse : heap) {
        {
            LogCapture log;
            Scan();
        }
        LogCapture{};
        // Everything a round may rightly keep is dropped before measuring: the cached checks, then
        // the rows of the current and the previous scan, which takes two empty scans.
        CustomMap_ClearCheckCache();
        CustomMap_ScanFolder(nullptr);
        CustomMap_ScanFolder(nullptr);
        inUse = LowMemory_Stats().smallInUse;
    }
    EXPECT_EQ(heap[1], heap[0]);
}

TEST_F(CustomMapServingTest, TheCacheChecksAgainOnlyWhenTheFileChanged) {
    Write("Foo", CustomMapProject_Zip());
    // The counter runs on across tests, so the expectations are relative to its value here. It
    // reaches +1 for the first check, +2 after the touch, +3 after the rewrite and +4 after the
    // rename.
    const uint64_t opens = CustomMapProjectOpenCount;
    EXPECT_TRUE(CustomMap_CheckCached("Foo").ok);
    EXPECT_TRUE(CustomMap_CheckCached("foo").ok) << "the key folds the letter case";
    // The scan and the direct check share one cache, so two scans after a check open nothing.
    Scan();
    Scan();
    EXPECT_EQ(CustomMapProjectOpenCount, opens + 1) << "an unchanged project is not opened again";

    // Touched: a new write time.
    timespec old = Modified(Path("Foo"));
    // Ten seconds ahead is a clear difference even on a file system with coarse time stamps. Size
    // and content stay as they were.
    timespec later = old;
    later.tv_sec += 10;
    SetModified(Path("Foo"), later);
    EXPECT_TRUE(CustomMap_CheckCached("Foo").ok);
    EXPECT_EQ(CustomMapProjectOpenCount, opens + 2);

    // Rewritten in place with a bad project of the same size, its old write
    // time put back: the change time tells.
    old = Modified(Path("Foo"));
    Bytes bad = CustomMapProject_Zip();
    // Inverts one byte in the middle and one near the end. The length stays the same, so the size
    // cannot give the change away.
    bad[bad.size() / 2] ^= 0xFF;
    bad[bad.size() - 30] ^= 0xFF;
    {
        // Opened without truncation and written over from offset 0, so it remains the same file
        // with the same size. Once the write time is put back, the change time is the one mark
        // left.
        const int fd = open(Path("Foo").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
        close(fd);
    }
    SetModified(Path("Foo"), old);
    EXPECT_FALSE(CustomMap_CheckCached("Foo").ok);
    EXPECT_EQ(CustomMapProjectOpenCount, opens + 3);

    // Replaced by rename with a file of equal size and write time.
    const Bytes good = CustomMapProject_Zip();
    ASSERT_EQ(good.size(), bad.size());
    ASSERT_TRUE(Bytes_WriteFile(Maps() + "/next.tmp", good));
    // `old` is also the write time of the file being replaced, so neither size nor write time
    // differs after the rename. The expected result turns from failure to success, which shows
    // that a cached failure is dropped like a cached success.
    SetModified(Maps() + "/next.tmp", old);
    fs::rename(Maps() + "/next.tmp", Path("Foo"));
    EXPECT_TRUE(CustomMap_CheckCached("Foo").ok);
    EXPECT_EQ(CustomMapProjectOpenCount, opens + 4);
    EXPECT_TRUE(CustomMap_CheckCached("Foo").ok);
    EXPECT_EQ(CustomMapProjectOpenCount, opens + 4);

    // A check within one time step of the last change serves its own call.
    CustomMapCheckTimeStepNs = 3600ll * 1000000000;
    SetModified(Path("Foo"), later);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(CustomMap_CheckCached("Foo").ok);
        EXPECT_EQ(CustomMapProjectOpenCount, opens + 4 + i);
    }
    // Back to the value from the set-up, so the step plays no part in the checks after the
    // deletion.
    CustomMapCheckTimeStepNs = 0;

    // Deleted: the missing text at every call, no project to activate.
    fs::remove(Path("Foo"));
    const CustomMapCheck& missing = CustomMap_CheckCached("Foo");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "Foo.qvmap missing");
    std::string text;
    EXPECT_FALSE(CustomMap_CheckResultText("FOO", text));
    EXPECT_EQ(text, "FOO.qvmap missing") << "the name as the caller spelled it";
    // Capturing starts here, so the exact comparison below sees the lines of the activation and
    // none from earlier checks.
    LogCapture log;
    EXPECT_FALSE(CustomMap_Activate("Foo"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"custom map \"Foo\" cannot be loaded: Foo.qvmap missing"}));
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);
}

TEST_F(CustomMapServingTest, ProjectFilesAreFoundInAnyLetterCase) {
    fs::rename(Maps(), root_.path() + "/MAPS");
    // Written directly because the fixture's Write spells the folder and the extension in lower
    // case. The listed name keeps the spelling on disk without the extension, and activation finds
    // it as "foo".
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/MAPS/Foo.QVMAP", CustomMapProject_Zip()));
    LogCapture log;
    Scan();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Foo"}));
    EXPECT_TRUE(CustomMap_Activate("foo"));
}

TEST_F(CustomMapServingTest, ActivationServesThroughThePackageLoader) {
    Bytes field = FieldFile_Build(CustomMapField_ValidSpec());
    // Marks the word at offset 12 with a value that can be recognised in the served copy, where it
    // comes out converted.
    Bytes_PutU32(field, 12, 0x70001);
    const Bytes gfx = GfxFile_Build({}, {GfxImage_Argb(2, 2, {1, 2, 3, 4})});
    // The altered field grid takes the place of the default one, since the helper adds its own
    // files just for names not yet present.
    Write("Foo", CustomMapProject_Zip({{"level/map01.fld", field},
                                       {"gfx/boden/x.dat", Text("project")},
                                       {"gfx/boden/y.gfx", gfx}}));
    // The game's own copy of the replaced file, in a package.
    PackageSpec package;
    package.entries.push_back(PackageEntrySpec_Make(u"gfx\\boden\\x.dat", Text("package"), 1));
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/daten.pck", PackageFile_Build(package)));
    uint64_t handle = 0;
    ASSERT_TRUE(Package_MountFirstFree(EnginePath(root_.path() + "/daten.pck").c_str(), &handle));

    // Loaded once before activation to prove that the package is mounted and answers for this
    // path; the later result then shows a real replacement.
    EXPECT_EQ(Load(u"gfx\\boden\\x.dat"), Text("package"));
    LogCapture log;
    ASSERT_TRUE(CustomMap_Activate("Foo"));
    ASSERT_TRUE(CustomMap_Activate("Foo"));
    // Two activations give one line. The four files are the level, the field grid and the two
    // graphics files; map.ini is not counted.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "custom map \"Foo\": ZIP project, 4 files served (field grid level/map01.fld)"}))
        << "the unchanged project is kept";
    const Bytes level = LevelFile_Write(CustomMapLevel_ValidSpec());
    // The level is reached under the maps folder and the project's name, not under its entry name
    // level/map01.lev. Letter case and the kind of slash make no difference.
    EXPECT_EQ(Load(u"MAPS\\FOO.LEV"), level);
    EXPECT_EQ(Load(u"maps/foo.lev"), level);
    EXPECT_TRUE(Load(u"maps\\f\x00F6o.lev").empty()) << "a unit above 0x7F is never served";
    const Bytes servedField = Load(u"level\\map01.fld");
    ASSERT_EQ(servedField.size(), field.size());
    // The field grid of a ZIP project is not served byte for byte: the word goes in as 0x70001 and
    // comes out as 0x60006, while the length stays the same.
    EXPECT_EQ(Bytes_GetU32(servedField, 12), 0x60006u);
    EXPECT_EQ(Load(u"gfx\\boden\\x.dat"), Text("project"));
    uint8_t buffer[64] = {};
    uint32_t length = 0;
    ASSERT_TRUE(Package_LoadEntryInto(sizeof buffer, buffer, u"GFX/Boden/X.DAT", &length));
    EXPECT_EQ(Bytes(buffer, buffer + length), Text("project"));
    // "project" has 7 bytes and the stated capacity is 4, so the call fails instead of delivering
    // part of the entry.
    EXPECT_FALSE(Package_LoadEntryInto(4, buffer, u"gfx\\boden\\x.dat", &length)) << "too small a buffer";

    // A path that is no custom map releases.
    EXPECT_TRUE(CustomMap_ActivateForLevel(u"level\\other."));
    EXPECT_TRUE(log.Has("custom map \"foo\": project files released"));
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);
    // The package was mounted all along, so its copy shows again once the project no longer covers
    // it.
    EXPECT_EQ(Load(u"gfx\\boden\\x.dat"), Text("package"));
    EXPECT_TRUE(Load(u"maps\\foo.lev").empty());

    // A level path activates; a network game always releases.
    EXPECT_TRUE(CustomMap_ActivateForLevel(u"Maps/Foo."));
    EXPECT_NE(CustomMap_ActiveProject(), nullptr);
    NetModeFlags = 2;
    // The same map activated just before; with the net flag set the call still succeeds but leaves
    // no project active.
    EXPECT_TRUE(CustomMap_ActivateForLevel(u"maps\\Foo."));
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);
    NetModeFlags = 0;
    EXPECT_TRUE(CustomMap_ActivateByPath(u"maps\\Foo.lev"));
    EXPECT_NE(CustomMap_ActiveProject(), nullptr);
    // A null path is valid input and releases, like a path outside the maps folder.
    EXPECT_TRUE(CustomMap_ActivateByPath(nullptr));
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);

    // A scan releases the project.
    ASSERT_TRUE(CustomMap_Activate("Foo"));
    Scan();
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);
}

TEST_F(CustomMapServingTest, TheOlderPckFormIsServedToo) {
    // The older project form: a PCK archive with editor/project.txt; its
    // texture slots are not converted.
    std::string manifest = "QORVANE_MAP_EDITOR_PROJECT_V2\nlevel_entry=level/map01.lev\nfield_entry=level/map01.fld\n";
    // Rounds the length up to a multiple of four: the 86 characters become (86 + 3) / 4 * 4 = 88,
    // so two line ends are added. Extra line ends do not disturb the manifest.
    manifest.resize((manifest.size() + 3) / 4 * 4, '\n');  // stored entries are four-byte aligned
    PckArchive_WriteFile(Path("Old"), {{"editor/project.txt", Text(manifest)},
                                       {"level/map01.lev", LevelFile_Write(CustomMapLevel_ValidSpec())},
                                       {"level/map01.fld", FieldFile_Build(CustomMapField_ValidSpec())},
                                       {"gfx/boden/old.dat", Text("old\n")}});
    LogCapture log;
    ASSERT_TRUE(CustomMap_Activate("Old"));
    // Four entries are in the archive and three are served, because the manifest is left out of
    // the count.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "custom map \"Old\": legacy PCK project, 3 files served (field grid level/map01.fld)"}));
    EXPECT_EQ(Load(u"gfx\\boden\\old.dat"), Text("old\n"));
}

TEST_F(CustomMapServingTest, FailedActivationAndTouchedProject) {
    Write("Foo", CustomMapProject_Zip());
    // This manifest has no field_entry line, so the project opens as a ZIP and fails at the
    // manifest.
    Write("Bad", CustomMapProject_Zip({}, "", "[map]\nformat=1\nlevel_entry=level/map01.lev\n"));
    LogCapture log;
    ASSERT_TRUE(CustomMap_Activate("Foo"));
    timespec later = Modified(Path("Foo"));
    later.tv_sec += 5;
    // The content is unchanged; the new write time alone must cause the second read.
    SetModified(Path("Foo"), later);
    ASSERT_TRUE(CustomMap_Activate("Foo"));
    EXPECT_EQ(log.CountStartingWith("custom map \"Foo\": ZIP project"), 2u) << "touched: read and checked again";
    EXPECT_FALSE(CustomMap_Activate("Bad"));
    EXPECT_TRUE(log.Has("custom map \"Bad\" cannot be loaded: manifest lacks level_entry or field_entry"));
    // A failed activation does not fall back to the project active before: "Foo" is gone as well.
    EXPECT_EQ(CustomMap_ActiveProject(), nullptr);
    EXPECT_FALSE(CustomMap_CheckCached("Bad").ok) << "the activation's check is in the cache";
}

TEST_F(CustomMapServingTest, AServedImageWithALyingTableIsRefusedByItsLoader) {
    Bytes gfx = GfxFile_Build({}, {GfxImage_Argb(2, 2, {1, 2, 3, 4})});
    // The word at byte 184 holds the offset of the image table, and the word 12 bytes into its
    // first entry is overwritten. The rest of the asset stays valid.
    const uint32_t table = Bytes_GetU32(gfx, 184);
    Bytes_PutU32(gfx, table + 12, 0x7FFFFFF0);  // pixels far beyond the asset
    Write("Foo", CustomMapProject_Zip({{"gfx/boden/bad.gfx", gfx}}));
    // Activation succeeds, so the project check does not look into this table. The refusal is left
    // to the texture loader, which must return null and set an error code.
    ASSERT_TRUE(CustomMap_Activate("Foo"));
    uint32_t error = 0;
    EXPECT_EQ(GraphicsTextureSource_Load(u"gfx\\boden\\bad.gfx", &error), nullptr);
    EXPECT_NE(error, 0u);
}

TEST_F(CustomMapServingTest, NamesAndPaths) {
    struct NameCase {
        const char16_t* path;
        const char* name;  // null: not a level of a custom map
    };
    // The name must be followed by exactly .lev in any letter case, directly inside the maps
    // folder. The last two rows fix the length limit: three runs of ten letters make 30 characters
    // and pass, one more letter is refused.
    for (const NameCase& c : std::vector<NameCase>{{u"maps/Foo.LEV", "Foo"},
                                                   {u"MAPS\\a-b_9.lev", "a-b_9"},
                                                   {u"maps\\Foo.lev.bak", nullptr},
                                                   {u"maps\\Foo.fld", nullptr},
                                                   {u"maps\\Foo.", nullptr},
                                                   {u"maps\\sub\\Foo.lev", nullptr},
                                                   {u"level\\Foo.lev", nullptr},
                                                   {u"maps\\bad name.lev", nullptr},
                                                   {u"maps\\abcdefghijabcdefghijabcdefghij.lev",
                                                    "abcdefghijabcdefghijabcdefghij"},
                                                   {u"maps\\abcdefghijabcdefghijabcdefghijk.lev", nullptr}}) {
        std::string name;
        EXPECT_EQ(CustomMap_NameFromPath(c.path, &name), c.name != nullptr) << (c.name ? c.name : "-");
        if (c.name != nullptr) { EXPECT_EQ(name, c.name); }
    }
    struct CanonicalCase {
        const char16_t* path;
        const char16_t* canonical;  // null: refused
    };
    // More lenient than the name lookup above: a bare dot and .fld are accepted too. The result
    // has a lower-case prefix, a backslash and a final dot in place of the extension, while the
    // name keeps its spelling.
    for (const CanonicalCase& c : std::vector<CanonicalCase>{{u"maps\\Foo.lev", u"maps\\Foo."},
                                                             {u"maps\\Foo.", u"maps\\Foo."},
                                                             {u"Maps/Foo.fld", u"maps\\Foo."},
                                                             {u"maps\\bad name.lev", nullptr},
                                                             {u"level\\Foo.lev", nullptr}}) {
        // The preset text shows that a refused path leaves the caller's buffer as it was.
        char16_t out[64] = u"untouched";
        EXPECT_EQ(CustomMap_CanonicalPath(out, 64, c.path), c.canonical != nullptr);
        EXPECT_EQ(std::u16string(out), c.canonical != nullptr ? c.canonical : u"untouched");
    }
    EXPECT_TRUE(CustomMap_HasMapsPrefix(u"MAPS/x"));
    EXPECT_FALSE(CustomMap_HasMapsPrefix(u"map"));
    EXPECT_FALSE(CustomMap_HasMapsPrefix(u"level\\maps\\x"));
    char16_t small[6];
    EXPECT_FALSE(CustomMap_BuildPath(small, 6, "Foo")) << "maps\\Foo. and its 0 need 10 units";

    // Rows of this scan and of the scan before map back to their paths.
    Write("Foo", CustomMapProject_Zip());
    Scan();
    ASSERT_EQ(CustomMap_Count(), 1u);
    // Taken before the next scan replaces the current list. After that scan the value belongs to
    // the previous one and must still lead to its path.
    const uint32_t row = Ptr32_FromPointer(CustomMap_CurrentList()[0]->row);
    Scan();
    char16_t path[32] = {};
    EXPECT_TRUE(CustomMap_PathOfRow(row, path, 32)) << "a row of the previous scan";
    EXPECT_EQ(std::u16string(path), u"maps\\Foo.");
    // Four bytes past the start of a row is not a row, so the lookup matches exact row addresses
    // and not any address inside one.
    EXPECT_FALSE(CustomMap_PathOfRow(row + 4, path, 32));
}

TEST_F(CustomMapServingTest, LoadingAgainAfterAGame) {
    Write("Foo", CustomMapProject_Zip());
    Write("Bad", {});
    // Lies in the data root itself, so the drive form tried below differs from a path that does
    // load by its prefix alone.
    ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/loose.lev", Text("x")));
    LogCapture log;
    EXPECT_TRUE(CustomMap_CanLoadAgain(u"maps\\Foo.lev"));
    EXPECT_FALSE(CustomMap_CanLoadAgain(u"maps\\Bad.lev"));
    EXPECT_TRUE(CustomMap_CanLoadAgain(u"LOOSE.LEV"));
    for (const char16_t* refused : {u"level\\gone.lev", u"..\\loose.lev", u"\\etc\\passwd", u"c:loose.lev"}) {
        EXPECT_FALSE(CustomMap_CanLoadAgain(refused));
    }
    // The two levels that can be loaded leave no line. Paths that climb, start at the root or name
    // a drive are reported as not found, just like a missing file.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "custom map \"Bad\" cannot be loaded again: invalid PCK header: map project",
                               "level \"level\\gone.lev\" cannot be loaded again: not found",
                               "level \"..\\loose.lev\" cannot be loaded again: not found",
                               "level \"\\etc\\passwd\" cannot be loaded again: not found",
                               "level \"c:loose.lev\" cannot be loaded again: not found"}));
}

TEST_F(CustomMapServingTest, TheSampleMapOfTheSampleGameFolder) {
    std::string error;
    ASSERT_TRUE(GameDirectory_WriteSampleMap(root_.path(), &error)) << error;
    CustomMapContent content;
    // Reads the file without the cache or a scan, which gives access to the decoded content. The
    // folder writer must have placed it at maps/samplemap.qvmap for this path to match.
    ASSERT_TRUE(CustomMap_ReadProjectFile(Path("samplemap"), content, error)) << error;
    EXPECT_TRUE(content.isZip);
    EXPECT_EQ(content.levelKey, "level/samplemap.lev");
    EXPECT_EQ(content.fieldKey, "level/sample.fld");
    EXPECT_EQ(content.author, "Qorvane");
    EXPECT_EQ(content.files.count("gfx/boden/samplemap.dat"), 1u);
    std::string why;
    EXPECT_TRUE(CustomMap_CheckContent(content, &why)) << "the sample map is listed, not skipped: " << why;
    ASSERT_EQ(content.texts.size(), 3u) << "English, German and the default";
    CustomMapTextBlock texts;
    CustomMapText_BuildBlock(content, "samplemap", texts);
    // Slot 1 holds the German title and slot 0 the English one. The literals are split because a
    // hex escape takes in every hex digit that follows: joined, the B of "Beispielkarte" would
    // become part of the character code, and so would the A of "Author" below.
    EXPECT_EQ(std::u16string(texts.slots[1].title.data()), u"\x8001" u"Beispielkarte");
    EXPECT_EQ(std::u16string(texts.slots[0].title.data()), u"\x8001" u"Sample map");
    // The author is not part of the description in the project; building the block appends it
    // after two 0x8012 units.
    EXPECT_EQ(std::u16string(texts.slots[2].lines[0].data()),
              u"The sample level as a custom map.\x8012\x8012" u"Author: Qorvane");
}
