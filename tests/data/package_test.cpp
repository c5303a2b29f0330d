// Package archives on a private temporary game folder, built with the
// fixture writers: the mount table, the lookup order (custom map, packages
// in slot order, loose files), load errors with the rejected path, loading
// into caller buffers, listing and wildcards, paths that would leave the game
// folder, and the writer (round trip, failures that must keep the old file).
// Every lookup here also checks the path index against a scan of the rows
// (IndexCheckEnabled); a seeded table compares the index alone with this
// file's own scan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/index_check.h"
#include "core/log.h"
#include "data/package.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/package_file.h"

namespace {

namespace fs = std::filesystem;

// Lines captured from the log. The hook is a plain function pointer, so the store has to be
// global; SetUp empties it for each test, and tests clear it again before a step whose lines they
// check.
std::vector<std::string> logLines;
void CaptureLog(const char* line) { logLines.push_back(line); }

// Widens char by char, which is right for ASCII text and nothing beyond it.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// The reverse of Wide for ASCII: keeps the low byte of each unit and stops at the NUL.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
    return out;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The custom-map stand-in of these tests: serves one file while active.
bool customMapActive = false;
// The hook hands out a pointer into this string, so it has to outlive every load; as a global
// constant it does.
const std::string customMapFile = "from the custom map";
bool ServeCustomMapFile(const char16_t* path, const void** data, uint32_t* length) {
    // Compares the path exactly, with no case folding, so the served name has to arrive in lower
    // case with backslashes.
    if (!customMapActive || Narrow(path) != "data\\shared.bin") return false;
    *data = customMapFile.data();
    *length = static_cast<uint32_t>(customMapFile.size());
    return true;
}

// Gives each test its own folder with a "game" folder inside as the data root, so a test can place
// files both inside and outside the game folder. The mount table, hooks, data root and log lines
// are globals, which SetUp and TearDown put into a known state around each test.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FileServices_Ready());
        char pattern[] = "/tmp/qorvane-package-XXXXXX";
        // mkdtemp replaces the X characters in `pattern` itself, so the array holds the real
        // folder name afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ + "/game");
        std::u16string root = Engine("game");
        memcpy(DataRoot, root.c_str(), (root.size() + 1) * sizeof(char16_t));
        CustomMapHook_ServeFile = ServeCustomMapFile;
        customMapActive = false;
        logLines.clear();
        LogHook_Capture = CaptureLog;
        // With the check on, each lookup is also compared with a scan of the rows; one test below
        // turns it off for a while.
        IndexCheckEnabled = true;
        Packages_ResetLogRations();  // the lines other tests' packages drew are no one's here
    }
    void TearDown() override {
        IndexCheckEnabled = true;  // the test programs' setting
        // Packages are unmounted before the folder is deleted, so their files are closed while
        // they still exist.
        Packages_UnmountAll();
        LogHook_Capture = nullptr;
        CustomMapHook_ServeFile = nullptr;
        // Puts the standard file slots back in case a failed ASSERT left a test before it restored
        // the hook it had replaced.
        FileSystem_InstallSlots();
        DataRoot[0] = 0;
        // The error_code overload does not throw, so a failed cleanup cannot end the test program.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // An engine path (backslashes) under the test folder.
    std::u16string Engine(const std::string& name) const { return EnginePath(dir_ + "/" + name); }
    // The ASSERT leaves this helper and not the calling test, which records the failure and runs
    // on.
    void Write(const std::string& name, const Bytes& bytes) const {
        ASSERT_TRUE(Bytes_WriteFile(dir_ + "/" + name, bytes));
    }
    // Returns the error code in place of a handle when the mount fails, because both arrive in the
    // same variable; the EXPECT has then already marked the test as failed.
    FileHandle Mount(const std::string& name) {
        uint64_t handle = 0;
        EXPECT_TRUE(Package_MountFirstFree(Engine(name).c_str(), &handle)) << name << " error " << handle;
        return handle;
    }
    // Finds the row by its file handle and gives -1 when no slot holds it. Do not pass 0, which is
    // the mark of a free slot.
    static int SlotOf(FileHandle handle) {
        for (uint32_t i = 0; i < kPackageMountSlots; ++i) {
            if (PackageMountTable[i].file == handle) return static_cast<int>(i);
        }
        return -1;
    }
    // A slot counts as used while its file handle is not 0.
    static int UsedSlots() {
        int n = 0;
        for (const PackageMount& mount : PackageMountTable) n += mount.file != 0;
        return n;
    }
    // The file's bytes through the loader, or the error as text.
    static std::string Load(const std::u16string& path) {
        // Success and failure end up in one string, so that a table of cases can compare either
        // with a single expected text such as "error 1".
        uint32_t size = 0, error = 0;
        void* buffer = Package_LoadEntry(path.c_str(), &size, &error);
        if (buffer == nullptr) return "error " + std::to_string(error);
        std::string text(static_cast<char*>(buffer), size);
        Package_FreeEntry(buffer);
        return text;
    }

    std::string dir_;
};

// Mounts one file name with a row of good and damaged contents and checks the result, the error
// and the exact log lines. Then it checks which slots the two searching mounts take, what a full
// table gives, and that unmounting an unknown handle changes nothing.
TEST_F(PackageTest, MountTable) {
    PackageSpec valid;
    valid.entries = {PackageEntrySpec_Make(u"a.bin", Text("alpha"), 1), PackageEntrySpec_Make(u"b.bin", Text("beta beta beta"), 0)};
    PackageSpec wrongMagic = valid;
    wrongMagic.magic = "pcx";
    PackageSpec tooMany = valid;
    // One more than the 1,024 entries a directory can hold. The count alone must cause the
    // refusal, as the file still has two entries.
    tooMany.entryCount = 1025;
    PackageSpec truncatedHeader = valid;
    // Cuts the file inside its 512-byte header.
    truncatedHeader.truncateTo = 100;
    PackageSpec missingEntry = valid;
    // The header claims three entries while two follow, so reading the header with index 2 runs
    // into the end of the file.
    missingEntry.entryCount = 3;
    PackageSpec atTheLimit;
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 1024; ++i) atTheLimit.entries.push_back(PackageEntrySpec_Make(Wide("e" + std::to_string(i)), {}, 1));
#pragma GCC diagnostic pop
    // On success `count` is compared with the mounted directory; on failure `error` is what the
    // mount writes in place of the handle, and `line` holds the expected log lines joined by "|".
    struct Case {
        const char* name;
        PackageSpec spec;
        bool ok;
        uint64_t error;
        uint32_t count;
        std::string line;
    };
    const std::string path = Narrow(Engine("p.pck").c_str());
    const Case cases[] = {
        {"valid", valid, true, 0, 2, ""},
        {"1,024 entries", atTheLimit, true, 0, 1024, ""},
        {"wrong magic", wrongMagic, false, 1, 0,
         "Package_Mount: \"" + path + "\" is no package archive (wrong magic); not mounted"},
        {"too many entries", tooMany, false, 20, 0,
         "Package_ReadDirectory: 1025 entries, at most 1024 fit; package rejected|"
         "Package_Mount: \"" + path + "\" has no readable directory (error 0x00000014)"},
        {"truncated header", truncatedHeader, false, 6, 0,
         "Package_Mount: \"" + path + "\" has no readable directory (error 0x00000006)"},
        {"an entry header missing", missingEntry, false, 6, 0,
         "Package_ReadDirectory: entry header 2 of 3 not read (error 0x00000006); package rejected|"
         "Package_Mount: \"" + path + "\" has no readable directory (error 0x00000006)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file. That works because a good mount is undone below and
        // a refused one leaves nothing open.
        Write("p.pck", PackageFile_Build(c.spec));
        logLines.clear();
        uint64_t handleOrError = 0;
        EXPECT_EQ(Package_MountFirstFree(Engine("p.pck").c_str(), &handleOrError), c.ok);
        if (c.ok) {
            int slot = SlotOf(handleOrError);
            // The table is empty at the start of each case, so the first free slot is 0.
            ASSERT_EQ(slot, 0);
            EXPECT_EQ(PackageMountTable[slot].count, c.count);
            // Positions point at entry headers. For two entries the last is behind the file
            // header, the first entry's header and "alpha" padded from 5 to 8 bytes: 1,032. For
            // 1,024 empty entries it is behind 1,023 bare headers: 512 + 523,776 = 524,288.
            EXPECT_EQ(PackageMountTable[slot].directory[c.count - 1].position,
                      c.count == 2 ? 512u + 512u + 8u : 512u + 1023u * 512u);
            Package_Unmount(handleOrError);
        } else {
            EXPECT_EQ(handleOrError, c.error);
            EXPECT_EQ(UsedSlots(), 0) << "the slot stays free";
            std::string lines;
            // Joins the lines so that the number of lines and their order are checked in one
            // comparison.
            for (const std::string& line : logLines) lines += (lines.empty() ? "" : "|") + line;
            EXPECT_EQ(lines, c.line);
        }
    }

    // Missing file: the open's error.
    uint64_t handleOrError = 0;
    EXPECT_FALSE(Package_MountFirstFree(u"missing.pck", &handleOrError));
    EXPECT_EQ(handleOrError, 1u);

    // First free counts up from 0, last free down from 1023; a full table gives 20.
    Write("p.pck", PackageFile_Build(valid));
    // The same file is mounted twice here, which is allowed and gives two separate handles.
    FileHandle first = Mount("p.pck");
    uint64_t last = 0;
    ASSERT_TRUE(Package_MountLastFree(Engine("p.pck").c_str(), &last));
    EXPECT_EQ(SlotOf(first), 0);
    EXPECT_EQ(SlotOf(last), 1023);
    // Remembers which slots get a made-up handle, so that exactly these can be emptied again.
    std::vector<uint32_t> filled;
    for (uint32_t i = 0; i < kPackageMountSlots; ++i) {
        if (PackageMountTable[i].file == 0) {
            // A non-zero file handle is enough to make a slot count as taken. The values from
            // 0xF0000000 up belong to no open file.
            PackageMountTable[i].file = 0xF0000000u + i;
            filled.push_back(i);
        }
    }
    EXPECT_FALSE(Package_MountFirstFree(Engine("p.pck").c_str(), &handleOrError));
    EXPECT_EQ(handleOrError, 20u);
    EXPECT_FALSE(Package_MountLastFree(Engine("p.pck").c_str(), &handleOrError));
    EXPECT_EQ(handleOrError, 20u);
    // The made-up handles must go before anything unmounts the whole table, or TearDown would try
    // to close files that were never opened.
    for (uint32_t i : filled) PackageMountTable[i].file = 0;
    Package_Unmount(0);  // does nothing
    // A handle that no slot holds is ignored as well; the two real mounts must still be there
    // afterwards.
    Package_Unmount(12345);
    EXPECT_EQ(UsedSlots(), 2);
}

// The second attempt must fail with the same error but add no line, so a bad package that is tried
// repeatedly does not fill the log.
TEST_F(PackageTest, WrongMagicIsLoggedOncePerRun) {
    PackageSpec bad;
    bad.magic = "zip";
    Write("bad.pck", PackageFile_Build(bad));
    uint64_t error = 0;
    Package_MountFirstFree(Engine("bad.pck").c_str(), &error);
    size_t lines = logLines.size();
    Package_MountFirstFree(Engine("bad.pck").c_str(), &error);
    EXPECT_EQ(logLines.size(), lines);
    EXPECT_EQ(error, 1u);
}

// Puts the same path into several sources at once, each with different text, so the text that
// comes back names the source that answered.
TEST_F(PackageTest, LookupOrderCustomMapPackagesLooseFiles) {
    PackageSpec patch, daten;
    patch.entries = {PackageEntrySpec_Make(u"data\\shared.bin", Text("from patch"), 0),
                     PackageEntrySpec_Make(u"data\\patch.bin", Text("only in patch"), 1)};
    daten.entries = {PackageEntrySpec_Make(u"data\\shared.bin", Text("from daten"), 1),
                     PackageEntrySpec_Make(u"data\\daten.bin", Text("only in daten"), 0),
                     PackageEntrySpec_Make(u"data\\over.bin", Text("package over loose"), 1)};
    Write("game/patch00.pck", PackageFile_Build(patch));
    Write("game/daten.pck", PackageFile_Build(daten));
    Write("game/data/loose.bin", Text("loose"));
    Write("game/data/over.bin", Text("loose file"));
    // Mounted by name under the data root, as start-up does.
    uint64_t handle = 0;
    // The order of these two mounts decides the result: the patch package takes slot 0 and the
    // other slot 1, and for data\shared.bin the lower slot must win.
    ASSERT_TRUE(Package_MountFirstFree(u"patch00.pck", &handle));
    ASSERT_TRUE(Package_MountFirstFree(u"daten.pck", &handle));
    struct Case {
        const char* name;
        bool customMap;
        std::u16string path;
        std::string expected;
    };
    const Case cases[] = {
        {"custom map first", true, u"data\\shared.bin", customMapFile},
        {"lower slot wins", false, u"data\\shared.bin", "from patch"},
        {"only in the second package", false, u"data\\daten.bin", "only in daten"},
        {"upper case finds lower-case entries", false, u"DATA\\Patch.BIN", "only in patch"},
        {"package before the loose file", false, u"data\\over.bin", "package over loose"},
        {"loose file last", false, u"data\\loose.bin", "loose"},
        {"nowhere", false, u"data\\none.bin", "error 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        customMapActive = c.customMap;
        // Loads through a copy, so that the comparison below would notice if the lookup changed
        // the caller's string, for example while lowering its case.
        std::u16string path = c.path;
        EXPECT_EQ(Load(path), c.expected);
        EXPECT_EQ(path, c.path) << "the caller's path is left as it was";
    }
}

// The first row holding a path, by a scan of every slot in order and every
// row in order, the key lowered (A-Z) and compared up to its NUL.
const PackageEntryHeader* ScanForEntry(const std::u16string& path, FileHandle* package) {
    // Lookups across all packages refuse paths above this length, so the scan has to refuse them
    // too, even if a row holds such a path.
    if (path.size() > kPackageFindPathUnits) return nullptr;
    std::u16string key = path;
    for (char16_t& c : key) {
        // 'A' is 65 and 'a' is 97, hence the 32. Just the key is lowered, not the rows, so a row
        // written with capitals cannot match.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    for (const PackageMount& mount : PackageMountTable) {
        // Slots without a directory are skipped by the null check in the loop condition, before
        // any row is touched.
        for (uint32_t i = 0; mount.directory != nullptr && i < mount.count; ++i) {
            // The comparison includes the key's NUL, so "h" does not match a row that merely
            // begins with h.
            if (std::memcmp(mount.directory[i].path, key.c_str(), (key.size() + 1) * sizeof(char16_t)) == 0) {
                *package = mount.file;
                // `package` is written on a hit alone; after a miss the caller's variable keeps
                // its old value.
                return &mount.directory[i];
            }
        }
    }
    return nullptr;
}

// Seeded runs of mounting (first free, last free, a chosen slot), unmounting
// and rewriting packages whose paths repeat across slots and within one
// package, some rows written with upper-case letters (never found by the
// lowered key); after each step every path of the vocabulary, upper-cased and
// as written, and a missing one is looked up through the path index alone
// and compared with the scan: the same row of the same package.
TEST_F(PackageTest, PathIndexAnswersAsTheScan) {
    // Nine paths; the draws below use the indexes 0 to 8, so a change to this list has to change
    // those bounds too. The last path has 244 units, the longest that a lookup across packages
    // still finds.
    const std::vector<std::u16string> vocabulary = {u"data\\a.bin",  u"data\\b.bin", u"gfx\\c.gfx", u"gfx\\d.gfx",
                                                    u"sfx\\e.sam",   u"sfx\\f.sam",  u"g.txt",      u"h",
                                                    std::u16string(244, u'x')};
    struct Run {
        uint32_t seed;
        int steps;
    };
    const Run runs[] = {{1, 120}, {2, 120}, {3, 80}};
    for (const Run& r : runs) {
        SCOPED_TRACE(::testing::Message() << "seed " << r.seed);
        std::mt19937 rng(r.seed);
        // Draws a number from lo to hi, both included. The C++ standard does not fix how the
        // distribution maps the generator's output, so one seed may give other runs with another
        // standard library.
        auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
        // Six package files of 2 to 8 rows drawn from the vocabulary (repeats
        // allowed); in every other file the first row starts with an upper-case "D".
        for (int file = 0; file < 6; ++file) {
            PackageSpec spec;
            const uint32_t rows = pick(2, 8);
            for (uint32_t i = 0; i < rows; ++i) {
                spec.entries.push_back(PackageEntrySpec_Make(vocabulary[pick(0, 8)], Text(std::to_string(i)), 1));
            }
            Bytes bytes = PackageFile_Build(spec);
            // Byte 512 is the start of the first entry header and so the low byte of the first
            // path unit; "data\a.bin" becomes "Data\a.bin", "gfx\c.gfx" becomes "Dfx\c.gfx".
            if (file % 2 == 1) bytes[512] = 'D';
            Write("p" + std::to_string(file) + ".pck", bytes);
        }
        Write("w.pck", PackageFile_Build({}));
        uint64_t writable = 0;
        // The writable package is mounted first and kept out of `mounted`, so the random unmounts
        // cannot hit it and the two writing steps have a package to work on.
        ASSERT_TRUE(Package_MountWritableFirstFree(Engine("w.pck").c_str(), &writable));
        // With the built-in check off, the answers come from the index alone, and the scan in this
        // file is the independent judge.
        IndexCheckEnabled = false;
        std::vector<FileHandle> mounted;
        for (int step = 0; step < r.steps; ++step) {
            SCOPED_TRACE(step);
            // Ten values pick the step: 0 and 1 mount in the first free slot, 2 in the last, 3 and
            // 4 in a chosen one, 5 and 6 unmount, 7 and 8 write an entry, 9 removes one. With
            // nothing mounted, 5 and 6 fall through to writing, as they are below 9.
            const uint32_t op = pick(0, 9);
            const std::u16string file = Engine("p" + std::to_string(pick(0, 5)) + ".pck");
            uint64_t handle = 0;
            if (op < 2) {
                if (Package_MountFirstFree(file.c_str(), &handle)) mounted.push_back(handle);
            } else if (op < 3) {
                if (Package_MountLastFree(file.c_str(), &handle)) mounted.push_back(handle);
            } else if (op < 5) {
                // A chosen slot, often below the packages mounted so far.
                if (Package_Mount(pick(0, 15), file.c_str(), &handle)) mounted.push_back(handle);
            } else if (op < 7 && !mounted.empty()) {
                // The upper bound is size - 1, which is why the branch above requires a list that
                // is not empty.
                const uint32_t at = pick(0, static_cast<uint32_t>(mounted.size() - 1));
                Package_Unmount(mounted[at]);
                mounted.erase(mounted.begin() + at);
            } else if (op < 9) {
                // Writes one stored byte under a drawn path; a path that the package holds already
                // is replaced, so its number of rows need not grow.
                ASSERT_TRUE(Package_UpsertEntry(1, 1, "w", vocabulary[pick(0, 8)].c_str(), writable));
            } else {
                // Removing a path that the package does not hold must succeed as well, so the draw
                // need not know what is there.
                ASSERT_TRUE(Package_RemoveEntry(vocabulary[pick(0, 8)].c_str(), writable, nullptr));
            }
            std::vector<std::u16string> queries = {u"data\\missing.bin", u"DATA\\A.BIN", u"Data\\b.bin"};
            queries.insert(queries.end(), vocabulary.begin(), vocabulary.end());
            for (const std::u16string& query : queries) {
                FileHandle want = 0, got = 0;
                const PackageEntryHeader* scanned = ScanForEntry(query, &want);
                // Compares row pointers and not contents, because several packages may hold equal
                // rows and the index has to name the first.
                ASSERT_EQ(Package_FindEntry(query.c_str(), &got), scanned) << Narrow(query.c_str());
                // `want` and `got` both start at 0, so this also shows that a miss leaves the
                // handle alone.
                ASSERT_EQ(got, want) << Narrow(query.c_str());
            }
        }
        IndexCheckEnabled = true;
        // Empties the table before the next run rewrites the package files, so no mount keeps a
        // directory that no longer fits its file.
        Packages_UnmountAll();
    }
}

// The limits differ by one: the search through all packages takes up to 244 units, while the
// search in one given package still finds 245 and refuses 246. With its NUL, a path of 245 units
// fills the 246 units of the path field.
TEST_F(PackageTest, PathLengthsOfTheLookups) {
    std::u16string path244(244, u'a'), path245(245, u'b');
    PackageSpec spec;
    spec.entries = {PackageEntrySpec_Make(path244, Text("244"), 1), PackageEntrySpec_Make(path245, Text("245"), 1)};
    Write("p.pck", PackageFile_Build(spec));
    FileHandle package = Mount("p.pck");
    FileHandle found = 0;
    EXPECT_NE(Package_FindEntry(path244.c_str(), &found), nullptr);
    EXPECT_EQ(found, package);
    EXPECT_EQ(Package_FindEntry(path245.c_str(), &found), nullptr);
    EXPECT_NE(Package_FindEntryIn(path245.c_str(), package), nullptr);
    EXPECT_EQ(Package_FindEntryIn(std::u16string(246, u'b').c_str(), package), nullptr);
    EXPECT_EQ(Package_FindEntryIn(u"A.BIN", package), nullptr);
}

// Builds one package whose entries each break a different rule, and a second one cut short. Both
// mount without complaint, because the damage lies in the entries and shows when they are loaded.
TEST_F(PackageTest, LoadErrorsNameTheRejectedPath) {
    PackageSpec spec;
    PackageEntrySpec badMethod = PackageEntrySpec_Make(u"bad\\method.bin", Text("data"), 1);
    badMethod.methodField = 3;
    PackageEntrySpec storedTooLong = PackageEntrySpec_Make(u"bad\\stored.bin", Text("data"), 1);
    // The four packed bytes are more than the unpacked size of 0 allows, even after rounding up.
    storedTooLong.unpackedSizeField = 0;  // packed 4 > 0 rounded up
    PackageEntrySpec storedShort = PackageEntrySpec_Make(u"bad\\short.bin", Text("data"), 1);
    // A stored entry needs 9 rounded up to 12 packed bytes, and this one has 4.
    storedShort.unpackedSizeField = 9;  // packed 4 cannot hold 9 bytes
    PackageEntrySpec damaged = PackageEntrySpec_Make(u"bad\\stream.bin", Text("abcabcabcabcabc"), 0);
    Bytes stream = PackageFile_PackEntry(damaged.data, 0);
    // Clears the 256-byte frequency table at the start of the stream; with a single count left, no
    // code with two branches can be built from it.
    for (int i = 0; i < 256; ++i) stream[i] = 0;
    stream[7] = 1;  // one symbol left in the table
    damaged.packedOverride = stream;
    PackageEntrySpec tooLarge = PackageEntrySpec_Make(u"bad\\large.bin", Text("data"), 1);
    // Both sizes are 8 MiB + 4 and agree with each other, so the size bound has to refuse the
    // entry. The file does not hold that much data: error 5 and not the short read's 6 shows that
    // the size is checked before reading.
    tooLarge.packedSizeField = 0x800004;
    tooLarge.unpackedSizeField = 0x800004;
    spec.entries = {badMethod, storedTooLong, storedShort, damaged, tooLarge};
    Write("p.pck", PackageFile_Build(spec));
    Mount("p.pck");
    PackageSpec shortSpec;
    shortSpec.entries = {PackageEntrySpec_Make(u"bad\\cut.bin", Bytes(1000, 7), 1)};
    // The file header, the entry header and 500 of the 1,000 data bytes remain. The directory is
    // complete, so the mount succeeds and the load is what runs short.
    shortSpec.truncateTo = 512 + 512 + 500;
    Write("cut.pck", PackageFile_Build(shortSpec));
    Mount("cut.pck");

    struct Case {
        const char* name;
        std::u16string path;
        uint32_t error;
        std::string line;  // empty: no line
    };
    const Case cases[] = {
        {"method 3", u"bad\\method.bin", 20,
         "Package_DecodeEntryInto: \"bad\\method.bin\" has method 3, packed 4, unpacked 4; entry rejected"},
        {"stored, packed beyond its rounded size", u"bad\\stored.bin", 20,
         "Package_DecodeEntryInto: \"bad\\stored.bin\" has method 1, packed 4, unpacked 0; entry rejected"},
        {"stored, packed short of its size", u"bad\\short.bin", 20,
         "Package_DecodeEntryInto: \"bad\\short.bin\" has method 1, packed 4, unpacked 9; entry rejected"},
        {"damaged stream", u"bad\\stream.bin", 20,
         "PckCodec_DecodeHuffmanRle: rejected frequency table with fewer than two symbols"},
        {"packed above 8 MiB", u"bad\\large.bin", 5, ""},
        {"short read", u"bad\\cut.bin", 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        // Clears the error detail, so that a path left by the previous case cannot pass for this
        // one's.
        ErrorDetail_SetAscii(0, "");
        EXPECT_EQ(Load(c.path), "error " + std::to_string(c.error));
        EXPECT_EQ(Narrow(ErrorDetailText[0]), Narrow(c.path.c_str()));
        // Cases without an expected line do not look at the log at all; for the others the first
        // line counts and later ones are ignored.
        if (!c.line.empty()) {
            ASSERT_FALSE(logLines.empty());
            EXPECT_EQ(logLines[0], c.line);
        }
    }
    // Decoding the entry directly is refused by the same bound, before a byte
    // is read into the 8 MiB staging buffer.
    FileHandle largePackage = 0;
    const PackageEntryHeader* large = Package_FindEntry(u"bad\\large.bin", &largePackage);
    ASSERT_NE(large, nullptr);
    ErrorDetail_SetAscii(0, "");
    // The odd start value of `length` shows that a refused decode does not write it.
    uint32_t decodeError = 0, length = 0xABCD;
    // Four bytes are enough because the refusal must come before anything is written here.
    uint8_t destination[4] = {};
    EXPECT_FALSE(Package_DecodeEntryInto(destination, large, largePackage, &length, &decodeError));
    EXPECT_EQ(decodeError, 5u);
    EXPECT_EQ(length, 0xABCDu);
    EXPECT_EQ(Narrow(ErrorDetailText[0]), "bad\\large.bin");
    // The checked loader logs its failures with a stack dump.
    logLines.clear();
    uint32_t error = 0;
    EXPECT_EQ(Package_LoadEntryChecked(u"bad\\cut.bin", &error), nullptr);
    EXPECT_EQ(error, 6u);
    ASSERT_FALSE(logLines.empty());
    // The first line alone is compared, because the dump behind it differs from build to build.
    EXPECT_EQ(logLines[0], "Package_LoadEntry failed: \"bad\\cut.bin\" (error 0x00000006)");
}

// Loads into memory that the caller provides. One word carries the capacity and the flags, and one
// output carries the length or the error, so each case names both words as numbers.
TEST_F(PackageTest, LoadIntoCallerBuffers) {
    PackageSpec spec;
    spec.entries = {PackageEntrySpec_Make(u"five.bin", Text("12345"), 1), PackageEntrySpec_Make(u"packed.bin", Bytes(300, 9), 0)};
    Write("p.pck", PackageFile_Build(spec));
    Mount("p.pck");
    // Larger than the capacity of its case, which must deliver the first 4,096 bytes and report
    // success.
    Write("game/ten.bin", Bytes(10240, 1));
    // 9 MiB, more than the 8 MiB capacity of its case; at that capacity the load must fail instead
    // of filling the buffer with the first part.
    Write("game/nine.bin", Bytes(9 << 20, 2));
    customMapActive = true;
    struct Case {
        const char* name;
        // The low 30 bits are the capacity in bytes, the bits above them are flags.
        uint32_t capacityWord;
        std::u16string path;
        bool useIoBuffer;
        bool ok;
        // The length when `ok` is true and the error code otherwise, as the function writes both
        // to the same place.
        uint32_t lengthOrError;
    };
    const Case cases[] = {
        {"stored entry into exactly its size", 5, u"five.bin", false, true, 5},
        {"packed entry", 300, u"packed.bin", false, true, 300},
        {"entry larger than the capacity", 299, u"packed.bin", false, false, 5},
        {"entry into the I/O buffer", 4096, u"packed.bin", true, false, 5},
        {"custom-map file", 100, u"data\\shared.bin", false, true, static_cast<uint32_t>(customMapFile.size())},
        {"custom-map file too large", 5, u"data\\shared.bin", false, false, 5},
        {"loose file, first bytes only", 4096 | kLoadIntoDataRootFirst, u"ten.bin", false, true, 4096},
        {"loose file under the data root needs bit 30", 4096, u"ten.bin", false, false, 1},
        {"loose only skips the packages", kLoadIntoLooseOnly | 64, u"five.bin", false, false, 1},
        {"8 MiB capacity: no partial read", 0x800000 | kLoadIntoDataRootFirst, u"nine.bin", false, false, 5},
    };
    // The largest capacity used is 8 MiB; the 16 extra bytes are the guard area behind it.
    std::vector<uint8_t> buffer(0x800000 + 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Strips the flag bits: 4096 | kLoadIntoDataRootFirst leaves 4,096.
        uint32_t capacity = c.capacityWord & 0x3FFFFFFF;
        // The engine's own I/O buffer is refused as a target even though its case has room enough:
        // 4,096 bytes for an entry of 300.
        uint8_t* target = c.useIoBuffer ? static_cast<uint8_t*>(FileIoBuffer) : buffer.data();
        if (!c.useIoBuffer) memset(buffer.data(), 0xEE, capacity + 16);
        uint32_t out = 0;
        EXPECT_EQ(Package_LoadEntryInto(c.capacityWord, target, c.path.c_str(), &out), c.ok);
        EXPECT_EQ(out, c.lengthOrError);
        if (c.path == u"five.bin" && c.ok) {
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "12345");
        }
        if (!c.useIoBuffer) {
            // The 16 bytes behind the capacity must still be 0xEE. This matters for the stored
            // entry of 5 bytes: it takes 8 bytes in the package, and its 3 padding bytes must not
            // reach the caller's buffer.
            for (uint32_t i = capacity; i < capacity + 16; ++i) ASSERT_EQ(buffer[i], 0xEE) << "written past the buffer";
        }
    }
}

// Paths from data files that would leave the game folder are never looked up
// as loose files, even where such a file exists.
TEST_F(PackageTest, PathsLeavingTheGameFolderAreRefused) {
    // This file really exists beside the game folder, so an error for it comes from the refusal
    // and not from a missing file.
    Write("secret.txt", Text("outside"));
    Write("game/inside/ok.txt", Text("inside"));
    struct Case {
        const char* name;
        std::u16string path;
        std::string result;
    };
    const Case cases[] = {
        {"climbs out", u"..\\secret.txt", "error 1"},
        {"climbs out in the middle", u"inside\\..\\..\\secret.txt", "error 1"},
        {"slashes", u"inside/../../secret.txt", "error 1"},
        {"absolute", Engine("secret.txt"), "error 1"},
        {"drive letter", u"c:secret.txt", "error 1"},
        {"inside", u"inside\\ok.txt", "inside"},
        {"dots in names are fine", u"inside\\..ok.txt", "error 1"},
    };
    // The second load below does not ask for the data root, so its loose files are looked up from
    // the current directory; "inside\ok.txt" needs this folder to be found.
    ASSERT_EQ(chdir((dir_ + "/game").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        EXPECT_EQ(Load(c.path), c.result);
        // The name with leading dots also ends in error 1, but because no such file exists. It
        // stays inside the folder, so it must not be logged as refused.
        bool refused = c.result == "error 1" && std::string(c.name) != "dots in names are fine";
        EXPECT_EQ(logLines.size(), refused ? 1u : 0u);
        if (refused) {
            EXPECT_EQ(logLines[0], "Package_LoadEntry: \"" + Narrow(c.path.c_str()) + "\" leaves the game folder; refused");
            EXPECT_EQ(Narrow(ErrorDetailText[0]), Narrow(c.path.c_str()));
        }
        uint32_t out = 0;
        uint8_t buffer[64];
        // The loader into caller buffers must draw the same line: of these paths it may deliver
        // the one that really lies inside.
        EXPECT_EQ(Package_LoadEntryInto(64, buffer, c.path.c_str(), &out), c.result == "inside");
    }
    // Leaves the folder before TearDown deletes it; otherwise later tests would run in a directory
    // that is gone.
    ASSERT_EQ(chdir("/"), 0);
}

// The result is 0 for a match and 1 for none. A star takes everything up to the next dot or the
// end and gives nothing back: in "*e" against "name" it takes the whole name, and the "e" finds
// nothing left.
TEST_F(PackageTest, WildcardTable) {
    struct Case {
        const char16_t* pattern;
        const char16_t* path;
        uint32_t result;
    };
    const Case cases[] = {
        {u"level\\*.lev", u"level\\one.lev", 0},
        {u"level\\*.lev", u"level\\one.two.lev", 1},  // "*" stops at the first dot
        {u"level\\*.lev", u"level\\one.LEV", 1},      // case counts
        {u"level\\*.lev", u"level\\.lev", 0},
        {u"*", u"name", 0},
        {u"*", u"name.ext", 1},
        {u"*.*", u"name.ext", 0},
        {u"**.ext", u"name.ext", 0},                  // several stars act as one
        {u"*e", u"name", 1},                          // no backtracking
        {u"?ame", u"name", 0},
        {u"????", u"abc", 1},
        {u"abc", u"abcd", 1},
        {u"abcd", u"abc", 1},
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Package_MatchWildcard(c.pattern, c.path), c.result)
            << Narrow(c.pattern) << " against " << Narrow(c.path);
    }
    // The path field has 246 units, so this text fills it without a terminating NUL inside, and
    // even "*" must not match it.
    std::u16string longPath(246, u'a');  // no NUL within the field
    EXPECT_EQ(Package_MatchWildcard(u"*", longPath.c_str()), 1u);
}

TEST_F(PackageTest, ListingIsSortedWhenEverythingFits) {
    PackageSpec spec;
    // The entries are written out of order, so that a sorted result differs from the directory
    // order.
    for (const char16_t* path : {u"level\\c.lev", u"level\\a.lev", u"level\\b.str", u"level\\b.lev", u"other.lev"}) {
        spec.entries.push_back(PackageEntrySpec_Make(path, Text("x"), 1));
    }
    Write("p.pck", PackageFile_Build(spec));
    FileHandle package = Mount("p.pck");
    // Room for four rows of 512 bytes while three entries match, so the listing is complete and
    // gets sorted. The 0xEE fill shows which bytes the listing leaves alone.
    std::vector<uint8_t> rows(4 * 512, 0xEE);
    uint32_t count = 0;
    ASSERT_TRUE(Package_ListEntries(4 * 512, rows.data(), u"level\\*.lev", package, &count));
    ASSERT_EQ(count, 3u);
    std::vector<std::string> names;
    // Each row begins with the entry's path, so the row's start can be read as text.
    for (uint32_t i = 0; i < count; ++i) names.push_back(Narrow(reinterpret_cast<char16_t*>(rows.data() + i * 512)));
    EXPECT_EQ(names, (std::vector<std::string>{"level\\a.lev", "level\\b.lev", "level\\c.lev"}));
    EXPECT_EQ(rows[511], 0xEE) << "the row's last 20 bytes stay as they were";
    // 1,000 bytes hold one row: the first match, listing stops there.
    ASSERT_TRUE(Package_ListEntries(1000, rows.data(), u"level\\*.lev", package, &count));
    // 1,000 / 512 gives one whole row. A listing cut off like this stays in directory order, which
    // is why c.lev and not a.lev comes back.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Narrow(reinterpret_cast<char16_t*>(rows.data())), "level\\c.lev");
    // Handle 0 stands for no package, and the listing refuses it.
    EXPECT_FALSE(Package_ListEntries(4096, rows.data(), u"*", 0, &count));
}

// Every entry of the package, read through a fresh mount.
std::map<std::string, Bytes> ReadBack(const std::u16string& path) {
    // A failed mount gives an empty map, which then fails the caller's comparison.
    std::map<std::string, Bytes> entries;
    uint64_t handle = 0;
    if (!Package_MountFirstFree(path.c_str(), &handle)) return entries;
    // The handle does not tell the slot, so the table is searched for it.
    int slot = -1;
    for (uint32_t i = 0; i < kPackageMountSlots; ++i) {
        if (PackageMountTable[i].file == handle) slot = static_cast<int>(i);
    }
    for (uint32_t i = 0; i < PackageMountTable[slot].count; ++i) {
        const PackageEntryHeader& entry = PackageMountTable[slot].directory[i];
        // Sized from the directory row, as the decoder writes that many bytes.
        Bytes data(entry.unpackedSize);
        uint32_t length = 0, error = 0;
        EXPECT_TRUE(Package_DecodeEntryInto(data.data(), &entry, handle, &length, &error));
        entries[Narrow(entry.path)] = data;
    }
    // Gives the slot back, so repeated calls do not fill the table and the callers' slot counts
    // stay true.
    Package_Unmount(handle);
    return entries;
}

// Applies each step to the mounted package and to a plain map, then compares the two through a
// fresh mount. A step that damages some other entry is caught at once and not at the end.
TEST_F(PackageTest, WriterRoundTrip) {
    Write("save.pck", PackageFile_Build({}));
    uint64_t package = 0;
    ASSERT_TRUE(Package_MountWritableFirstFree(Engine("save.pck").c_str(), &package));
    // 7 x 7 = 49 cells, the number that the comparison loop below counts with.
    Bytes grid = FieldGridImage_Build(7, 7, 5);
    std::map<std::string, Bytes> expected;
    struct Step {
        const char* name;
        bool remove;
        uint32_t method;
        std::string path;
        Bytes data;
    };
    const Step steps[] = {
        {"add a packed entry", false, 0, "a.hex", Bytes(5000, 'a')},
        {"add a stored entry of 5 bytes", false, 1, "b.hex", Text("bbbbb")},
        {"add a field grid", false, 2, "field.hex", grid},
        {"add an empty stored entry", false, 1, "empty.hex", {}},
        {"add another packed entry", false, 0, "d.hex", Text("the fourth entry, packed")},
        {"replace an entry", false, 0, "b.hex", Text("b replaced by a longer text")},
        {"remove one in the middle", true, 0, "field.hex", {}},
        {"remove the last", true, 0, "b.hex", {}},
        {"remove one that is not there", true, 0, "none.hex", {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Starts at a value no step expects, so the check for 0 shows that success really writes
        // the error word.
        uint32_t error = 99;
        std::u16string path = Wide(s.path);
        if (s.remove) {
            ASSERT_TRUE(Package_RemoveEntry(path.c_str(), package, &error));
            // Erasing a path that the map does not hold does nothing, just as the package's
            // removal must do for "none.hex".
            expected.erase(s.path);
        } else {
            ASSERT_TRUE(Package_UpsertEntry(s.method, static_cast<uint32_t>(s.data.size()), s.data.data(), path.c_str(),
                                            package, &error));
            expected[s.path] = s.data;
        }
        EXPECT_EQ(error, 0u);
        // The temporary file next to the package must be gone after each step, whether the step
        // wrote or removed an entry.
        EXPECT_FALSE(fs::exists(dir_ + "/save.pck.tmp"));
        // The mounted package goes on with the new file under the same handle.
        int slot = SlotOf(package);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(PackageMountTable[slot].count, expected.size());
        // A fresh mount reads every entry back.
        std::map<std::string, Bytes> back = ReadBack(Engine("save.pck"));
        std::map<std::string, Bytes> compare = expected;
        if (compare.count("field.hex")) {  // the cell points are filled in on decoding: compare the packed words
            Bytes& decoded = back["field.hex"];
            for (uint32_t c = 0; c < 49; ++c) {
                // Four words at offsets 72 to 84 of each 128-byte cell; the first one compared
                // lies at byte 512 + 72 = 584.
                for (size_t word : {72, 76, 80, 84}) {
                    EXPECT_EQ(Bytes_GetU32(decoded, 512 + c * 128 + word), Bytes_GetU32(grid, 512 + c * 128 + word));
                }
            }
            // Taken out of both maps after its own check, so that the comparison below covers the
            // remaining entries in full.
            compare.erase("field.hex");
            back.erase("field.hex");
        }
        EXPECT_EQ(back, compare);
        Bytes file = Bytes_ReadFile(dir_ + "/save.pck");
        EXPECT_EQ(Bytes_GetU32(file, 4), file.size()) << "the header's size is the file's";
        EXPECT_EQ(Bytes_GetU32(file, 176), expected.size());
    }
    // A stored entry of 5 bytes is 8 data bytes with 3 zero bytes.
    ASSERT_TRUE(Package_UpsertEntry(1, 5, "12345", u"five.hex", package));
    Bytes file = Bytes_ReadFile(dir_ + "/save.pck");
    const PackageEntryHeader* entry = Package_FindEntryIn(u"five.hex", package);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->packedSize, 8u);
    EXPECT_EQ(entry->unpackedSize, 5u);
    // The row keeps the first four data bytes as a little-endian word: '1' is 0x31 and lands in
    // the lowest byte, '4' is 0x34 and lands in the highest.
    EXPECT_EQ(entry->firstWord, 0x34333231u);
    // The new entry is the last in the file: its position, its header of 512 bytes and its 8 data
    // bytes end exactly at the file's end.
    EXPECT_EQ(entry->position + 512 + 8, file.size());
    EXPECT_EQ(Bytes(file.end() - 8, file.end()), (Bytes{'1', '2', '3', '4', '5', 0, 0, 0}));
    EXPECT_EQ(Bytes_GetU32(file, entry->position + 492), 0u) << "positions are written as 0";
}

// The number of writes that still go through before FailingWrite starts to fail.
int writesLeft = 0;
// The write function that was in the hook before, which FailingWrite passes the successful calls
// to.
uint32_t (*realWrite)(uint32_t, const void*, FileHandle) = nullptr;
uint32_t FailingWrite(uint32_t count, const void* buffer, FileHandle file) {
    // With writesLeft = 2 the calls see 2, 1 and 0: two go through and the third fails with error
    // 7 without writing. The counter then drops below 0, so later calls fail as well.
    if (writesLeft-- <= 0) return 7;
    return realWrite(count, buffer, file);
}

// Lets a change fail at each of its writes in turn and demands that the file on disk stays byte
// for byte the same, that no temporary file remains and that the mount goes on serving the old
// entries.
TEST_F(PackageTest, WriterFailuresKeepTheOldPackage) {
    PackageSpec spec;
    spec.entries = {PackageEntrySpec_Make(u"a.hex", Bytes(3000, 'a'), 0), PackageEntrySpec_Make(u"b.hex", Text("bbbb"), 1),
                    PackageEntrySpec_Make(u"c.hex", Bytes(2000, 'c'), 0)};
    Write("save.pck", PackageFile_Build(spec));
    Bytes before = Bytes_ReadFile(dir_ + "/save.pck");
    uint64_t package = 0;
    ASSERT_TRUE(Package_MountWritableFirstFree(Engine("save.pck").c_str(), &package));
    realWrite = FileHook_Write;
    // Each round must fail, so replacing an entry of this package has to take at least six writes;
    // if the writer came to need fewer, the last rounds would succeed and the test would fail.
    for (int failAt = 0; failAt < 6; ++failAt) {
        SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
        writesLeft = failAt;
        FileHook_Write = FailingWrite;
        uint32_t error = 0;
        // The temporary vector lives until the call returns, so its data pointer is valid
        // throughout the call.
        bool upserted = Package_UpsertEntry(0, 4000, Bytes(4000, 'z').data(), u"b.hex", package, &error);
        // The upsert used up the counter, so it is set again for the removal.
        writesLeft = failAt;
        // A removal writes four times: the blank header, two entries, the header.
        bool removed = failAt < 4 && Package_RemoveEntry(u"a.hex", package, nullptr);
        // Put back before the checks, so a failed check cannot leave the failing hook in place for
        // the loads that follow.
        FileHook_Write = realWrite;
        EXPECT_FALSE(upserted);
        EXPECT_EQ(error, 7u);
        EXPECT_FALSE(removed);
        EXPECT_EQ(Bytes_ReadFile(dir_ + "/save.pck"), before);
        EXPECT_FALSE(fs::exists(dir_ + "/save.pck.tmp"));
        // "b.hex" is the entry that the failed upsert tried to replace, so its old text shows that
        // the directory in memory was not changed either.
        EXPECT_EQ(Load(u"b.hex"), "bbbb") << "the mount still reads the old package";
    }
    // Refusals: nothing is written.
    struct Refusal {
        const char* name;
        uint32_t method;
        uint32_t size;
        std::u16string path;
        std::string line;
    };
    const Refusal refusals[] = {
        {"method 3", 3, 4, u"x.hex", "Package_UpsertEntry: rejected compression method 3"},
        {"stored above what readers load", 1, 0x800001, u"x.hex",
         "Package_UpsertEntry: rejected stored entry of 8388609 bytes"},
        {"path too long to be found", 1, 4, std::u16string(245, u'p'),
         "Package_UpsertEntry: path of 245 units is too long to be found again; entry rejected"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        logLines.clear();
        uint32_t error = 0;
        // Static, because 8 MiB would be too much for an ordinary stack. The size is 0x800001
        // rounded up to a multiple of four, so the largest case stays inside the array even with
        // its padding.
        static uint8_t data[0x800004];
        EXPECT_FALSE(Package_UpsertEntry(r.method, r.size, data, r.path.c_str(), package, &error));
        EXPECT_EQ(error, 20u);
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0], r.line);
        EXPECT_EQ(Bytes_ReadFile(dir_ + "/save.pck"), before);
    }
    // An encoder failure (empty input for method 0) removes nothing.
    EXPECT_FALSE(Package_UpsertEntry(0, 0, nullptr, u"a.hex", package));
    EXPECT_EQ(Bytes_ReadFile(dir_ + "/save.pck"), before);
}

// Temporary packages: commit replaces the final file, discard deletes the
// temporary one; a failed commit keeps the old file.
TEST_F(PackageTest, TemporaryPackages) {
    char16_t temporary[kFilePathUnits];
    ASSERT_TRUE(Package_MakeTemporaryPath(temporary, Engine("save.sve").c_str()));
    EXPECT_EQ(std::u16string(temporary), Engine("save.sve.tmp"));
    // 1,020 units and the 4 of ".tmp" make 1,024, and the NUL would be one more.
    std::u16string tooLong(1020, u'a');
    logLines.clear();
    EXPECT_FALSE(Package_MakeTemporaryPath(temporary, tooLong.c_str()));
    EXPECT_EQ(logLines.back(), "Package_MakeTemporaryPath: path too long for the temporary package");
    // Built again, because the refused call was given the same buffer.
    ASSERT_TRUE(Package_MakeTemporaryPath(temporary, Engine("save.sve").c_str()));

    Write("save.sve", Text("old save"));
    Write("save.sve.tmp", PackageFile_Build({}));
    uint64_t package = 0;
    ASSERT_TRUE(Package_MountWritableFirstFree(temporary, &package));
    ASSERT_TRUE(Package_UpsertEntry(1, 4, "data", u"x.hex", package));
    // Discarding returns an error code, so 0 is success. It also unmounts the package, as the slot
    // count below shows.
    EXPECT_EQ(Package_DiscardTemporary(package, temporary), 0u);
    EXPECT_FALSE(fs::exists(dir_ + "/save.sve.tmp"));
    EXPECT_EQ(UsedSlots(), 0);

    Write("save.sve.tmp", PackageFile_Build({}));
    ASSERT_TRUE(Package_MountWritableFirstFree(temporary, &package));
    ASSERT_TRUE(Package_UpsertEntry(1, 4, "data", u"x.hex", package));
    EXPECT_TRUE(Package_CommitTemporary(package, temporary, Engine("save.sve").c_str()));
    // The final path held plain text before, so reading the entry back proves that the file was
    // replaced and is a whole package.
    EXPECT_EQ(ReadBack(Engine("save.sve"))["x.hex"], Text("data"));
    EXPECT_EQ(UsedSlots(), 0);

    // A folder that is not empty stands where the final file should go, and a file cannot replace
    // it, so the commit has to fail at its last step.
    fs::create_directories(dir_ + "/folder.sve/inside");
    Write("folder.sve.tmp", PackageFile_Build({}));
    ASSERT_TRUE(Package_MountWritableFirstFree(Engine("folder.sve.tmp").c_str(), &package));
    logLines.clear();
    EXPECT_FALSE(Package_CommitTemporary(package, Engine("folder.sve.tmp").c_str(), Engine("folder.sve").c_str()));
    EXPECT_EQ(logLines.back(), "Package_CommitTemporary: replacing \"" + Narrow(Engine("folder.sve").c_str()) +
                                   "\" failed (error 0x00000001), the old file is kept");
    EXPECT_TRUE(fs::is_directory(dir_ + "/folder.sve/inside"));
    // A failed commit cleans up too: the temporary file is deleted even though it never took its
    // final place.
    EXPECT_FALSE(fs::exists(dir_ + "/folder.sve.tmp"));
}

// Entries appended to a temporary package land in place, in order, each
// packed by its method and found by the directory at once; a path it holds
// already is replaced whole; a package opened for reading takes none; the
// committed file reads back the same.
TEST_F(PackageTest, AppendedEntriesOfATemporaryPackage) {
    const std::u16string temporary = Engine("append.sve.tmp");
    Write("append.sve.tmp", PackageFile_Build({}));
    uint64_t package = 0;
    ASSERT_TRUE(Package_MountTemporaryFirstFree(temporary.c_str(), &package));
    const Bytes big(70000, 'q');
    // Starts at 1, so that the 0 expected after the call must have been written by it.
    uint32_t error = 1;
    ASSERT_TRUE(Package_AppendEntry(0, static_cast<uint32_t>(big.size()), big.data(), u"big.hex", package, &error));
    EXPECT_EQ(error, 0u);
    ASSERT_TRUE(Package_AppendEntry(1, 5, "12345", u"odd.hex", package));
    ASSERT_TRUE(Package_AppendEntry(1, 4, "abcd", u"last.hex", package));
    // Looked up before the commit, so the directory in memory has to follow each append without a
    // new mount.
    const PackageEntryHeader* odd = Package_FindEntryIn(u"odd.hex", package);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->packedSize, 8u);
    EXPECT_EQ(Package_FindEntryIn(u"big.hex", package)->method, 0u);
    // The path is there already with 5 bytes. The new entry has 3, so any old bytes left behind
    // would show up when it is read back.
    ASSERT_TRUE(Package_AppendEntry(1, 3, "new", u"odd.hex", package));
    // Refusals of the writer stay refusals.
    logLines.clear();
    EXPECT_FALSE(Package_AppendEntry(3, 4, "data", u"bad.hex", package, &error));
    EXPECT_EQ(error, 20u);
    // The line carries the name of the upsert function, because appending goes through the same
    // check of the method.
    EXPECT_EQ(logLines.back(), "Package_UpsertEntry: rejected compression method 3");
    EXPECT_TRUE(Package_CommitTemporary(package, temporary.c_str(), Engine("append.sve").c_str()));
    std::map<std::string, Bytes> back = ReadBack(Engine("append.sve"));
    // Three entries and not four: the second "odd.hex" replaced the first instead of being added
    // beside it.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back["big.hex"], big);
    EXPECT_EQ(back["odd.hex"], Text("new"));
    EXPECT_EQ(back["last.hex"], Text("abcd"));
    // The size word in the header must match the real file even after an entry was replaced by one
    // of another length.
    EXPECT_EQ(Bytes_GetU32(Bytes_ReadFile(dir_ + "/append.sve"), 4), fs::file_size(dir_ + "/append.sve"));
    EXPECT_FALSE(fs::exists(dir_ + "/append.sve.tmp"));

    // The variable is used again for a mount opened for reading, which must refuse an append with
    // error 20.
    ASSERT_TRUE(Package_MountFirstFree(Engine("append.sve").c_str(), &package));
    EXPECT_FALSE(Package_AppendEntry(1, 4, "more", u"more.hex", package, &error));
    EXPECT_EQ(error, 20u);
    Package_Unmount(package);
    EXPECT_EQ(UsedSlots(), 0);
}

// A game folder that cannot be written: packages are opened for reading, so
// they mount and load; a change fails and leaves the package as it was.
uint32_t (*realOpen)(uint32_t, const char16_t*, FileHandle*) = nullptr;
uint32_t ReadOnlyOpen(uint32_t flags, const char16_t* path, FileHandle* file) {
    // Any flags other than exactly kFileOpenRead are refused, with a handle of 0 and error 1;
    // plain reading goes to the real function.
    if (flags != kFileOpenRead) {
        *file = 0;
        return 1;
    }
    return realOpen(flags, path, file);
}

TEST_F(PackageTest, ReadOnlyGameFolderMounts) {
    PackageSpec spec;
    spec.entries = {PackageEntrySpec_Make(u"texte\\error.str", Text("texts"), 0)};
    Write("game/engine.pck", PackageFile_Build(spec));
    Bytes before = Bytes_ReadFile(dir_ + "/game/engine.pck");
    fs::permissions(dir_ + "/game/engine.pck", fs::perms::owner_read | fs::perms::group_read);
    // Read and execute let the folder be entered and its files opened, but nothing can be created,
    // renamed or deleted in it.
    fs::permissions(dir_ + "/game", fs::perms::owner_read | fs::perms::owner_exec);
    // The permissions hold for ordinary users; the open slot refuses writing
    // as well, so the test holds when it runs with every right.
    realOpen = FileHook_Open;
    FileHook_Open = ReadOnlyOpen;
    uint64_t package = 0;
    ASSERT_TRUE(Package_MountLastFree(u"engine.pck", &package));
    EXPECT_EQ(Load(u"texte\\error.str"), "texts");
    uint32_t error = 0;
    EXPECT_FALSE(Package_UpsertEntry(1, 4, "more", u"x.hex", package, &error));
    // Error 1 is what the open hook returns, so the change failed when it tried to open a file for
    // writing.
    EXPECT_EQ(error, 1u);
    FileHook_Open = realOpen;
    // The write permission must be back before TearDown, which could not empty the folder
    // otherwise and would ignore the error.
    fs::permissions(dir_ + "/game", fs::perms::owner_all);
    EXPECT_EQ(Bytes_ReadFile(dir_ + "/game/engine.pck"), before);
    // Loads once more after the failed change: the mount still has to serve the entry from the
    // unchanged file.
    EXPECT_EQ(Load(u"texte\\error.str"), "texts");
}

}  // namespace
