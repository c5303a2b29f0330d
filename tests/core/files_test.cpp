// The file slots and file services on a private temporary folder: open
// flags and sharing, reads, writes and seeks, listing with wildcards, the
// atomic writers, whole-file loading, paths written for a case-insensitive
// file system and paths without an 8-bit form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "os/files.h"
#include "os/process.h"
#include "tests/fixtures/data_file.h"

namespace {

namespace fs = std::filesystem;

// An engine path for a native (UTF-8) path: decoded, slashes to backslashes.
std::u16string EnginePath(const std::string& native) {
    // Decodes one code point per pass and emits one 16-bit unit for it, which is enough for the
    // ASCII and Latin-1 names in these tests. The input has to be complete UTF-8, since
    // continuation bytes are taken without a check.
    std::u16string out;
    for (size_t i = 0; i < native.size();) {
        unsigned char c = static_cast<unsigned char>(native[i]);
        char32_t value = c;
        // The lead byte gives the number of continuation bytes, and the mask 0x3F >> extra keeps
        // its payload bits. For "ö" (C3 B6) extra is 1, the mask 0x1F leaves 3, and (3 << 6) |
        // 0x36 gives 0xF6.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra > 0) value = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) value = (value << 6) | (static_cast<unsigned char>(native[i + k]) & 0x3F);
        i += 1 + extra;
        out.push_back(value == U'/' ? u'\\' : static_cast<char16_t>(value));
    }
    return out;
}

// Keeps the low byte of each unit up to the NUL. The result is Latin-1, not UTF-8, so a text with
// letters beyond ASCII compares equal only with another narrowed text, and units 256 apart become
// the same byte.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
    return out;
}

// Gives each test its own folder and puts back the process-wide state that tests replace: the
// write and open slots, the arena hooks and DataRoot. A test that changes something else, such as
// the current directory or OsFile_SyncFolder, has to restore it itself.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qorvane-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Installed before the slots are saved, so that TearDown puts back the slots as they stand
        // after this call and not what an earlier user left in them.
        FileSystem_InstallSlots();
        savedWrite_ = FileHook_Write;
        savedOpen_ = FileHook_Open;
        savedArena_ = ArenaHooks;
        memcpy(savedRoot_, DataRoot, sizeof DataRoot);
    }
    void TearDown() override {
        FileHook_Write = savedWrite_;
        FileHook_Open = savedOpen_;
        ArenaHooks = savedArena_;
        memcpy(DataRoot, savedRoot_, sizeof DataRoot);
        // With an error code, remove_all reports a failure there and does not throw out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Native(const std::string& name) const { return dir_ + "/" + name; }
    std::u16string Path(const std::string& name) const { return EnginePath(Native(name)); }
    // Creates missing parent folders and replaces an existing file. The stream is a temporary, so
    // it is flushed and closed at the end of its statement and the file is complete when the code
    // under test opens it.
    void Make(const std::string& name, const std::string& content) const {
        fs::create_directories(fs::path(Native(name)).parent_path());
        std::ofstream(Native(name), std::ios::binary) << content;
    }
    // A missing file also reads as an empty string, so tests that care about the difference check
    // Exists as well.
    std::string Content(const std::string& name) const {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return fs::exists(Native(name)); }

    std::string dir_;
    uint32_t (*savedWrite_)(uint32_t, const void*, FileHandle) = nullptr;
    uint32_t (*savedOpen_)(uint32_t, const char16_t*, FileHandle*) = nullptr;
    ArenaHookTable savedArena_{};
    char16_t savedRoot_[kDataRootUnits]{};
};

// Pins down the open flags by their effect: 0x1 creates or truncates and allows writing, 0x4
// creates a missing file but leaves the handle read only, and 0x8 allows writing without creating.
// 0x2 changes nothing here; its effect shows with a second opener.
TEST_F(FilesTest, OpenFlags) {
    struct Case {
        const char* name;
        bool exists;
        uint32_t flags;
        uint32_t result;
        bool existsAfter;
        bool writable;   // a write of one byte succeeds
        size_t sizeAfterOpen;
    };
    const Case cases[] = {
        {"missing, no flags", false, 0x0, 1, false, false, 0},
        {"missing, open always", false, 0x4, 0, true, false, 0},
        {"missing, writable", false, 0x8, 1, false, false, 0},
        {"missing, writable open always", false, 0xC, 0, true, true, 0},
        {"missing, create", false, 0x1, 0, true, true, 0},
        {"existing, no flags: read only", true, 0x0, 0, true, false, 5},
        {"existing, writable", true, 0x8, 0, true, true, 5},
        {"existing, create truncates", true, 0x1, 0, true, true, 0},
        {"existing, create exclusive", true, 0x3, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one name, so the file left by the previous case has to go before a "missing"
        // case can mean anything.
        fs::remove(Native("f.bin"));
        if (c.exists) Make("f.bin", "hello");
        FileHandle file = 0;
        EXPECT_EQ(FileHook_Open(c.flags, Path("f.bin").c_str(), &file), c.result);
        EXPECT_EQ(Exists("f.bin"), c.existsAfter);
        if (c.result != 0) {
            EXPECT_EQ(file, 0u);
            EXPECT_EQ(Narrow(ErrorDetailText[0]), Narrow(Path("f.bin").c_str()));  // the path is noted
            continue;
        }
        // Starts at 99, a size no case expects, so the comparison shows that the call stored a
        // value. Size and Close answer nonzero on success, while Open and Write answer 0.
        uint32_t size = 99;
        EXPECT_EQ(FileHook_Size(file, &size), 1u);
        EXPECT_EQ(size, c.sizeAfterOpen);
        // Comes after the size check because a successful write at position 0 would turn a size of
        // 0 into 1.
        EXPECT_EQ(FileHook_Write(1, "x", file) == 0, c.writable);
        EXPECT_NE(FileHook_Close(file), 0u);
    }
}

TEST_F(FilesTest, ExclusiveOpenersShareWithNobody) {
    Make("f.bin", "data");
    struct Case {
        const char* name;
        uint32_t first, second, result;
    };
    // Exclusiveness works in both directions: an exclusive open fails while a plain reader holds
    // the file, and a plain reader fails while an exclusive opener does. The refusal is result 1,
    // the same code as for a missing file.
    const Case cases[] = {
        {"reader then reader", 0x0, 0x0, 0},
        {"reader then writer", 0x0, 0x8, 0},
        {"reader then exclusive", 0x0, 0xA, 1},
        {"exclusive then reader", 0xA, 0x0, 1},
        {"exclusive create then reader", 0x3, 0x0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle a = 0, b = 0;
        ASSERT_EQ(FileHook_Open(c.first, Path("f.bin").c_str(), &a), 0u);
        EXPECT_EQ(FileHook_Open(c.second, Path("f.bin").c_str(), &b), c.result);
        if (b != 0) FileHook_Close(b);
        FileHook_Close(a);
    }
    // An exclusive open succeeds only if nobody holds the file, so this also shows that the
    // refused opens in the loop left no claim behind.
    FileHandle again = 0;  // closed: free again
    EXPECT_EQ(FileHook_Open(0xA, Path("f.bin").c_str(), &again), 0u);
    FileHook_Close(again);
}

TEST_F(FilesTest, ZeroLengthWriteSetsTheEndAtThePosition) {
    Make("f.bin", std::string(300, 'a'));
    FileHandle file = 0;
    // Flag 0x8 keeps the 300 bytes on opening, so the cut to 100 can come only from the empty
    // write at position 100. A write of no bytes is therefore not a no-op, and callers must not
    // issue one by accident.
    ASSERT_EQ(FileHook_Open(0x8, Path("f.bin").c_str(), &file), 0u);
    EXPECT_EQ(FileHook_Seek(0, 100, file), 0u);
    EXPECT_EQ(FileHook_Write(0, nullptr, file), 0u);
    FileHook_Close(file);
    EXPECT_EQ(fs::file_size(Native("f.bin")), 100u);
}

TEST_F(FilesTest, ReadsSeeksAndTells) {
    Make("f.bin", "0123456789");
    FileHandle file = 0;
    ASSERT_EQ(FileHook_Open(0, Path("f.bin").c_str(), &file), 0u);
    // Steps run on one open file and inherit the position the previous step left, so their order
    // matters. Step one seeks to 2 and reads 3 bytes, ending at 5; step two moves 1 on to 6 and
    // reads 2, ending at 8.
    struct Step {
        const char* name;
        uint32_t method;
        int32_t distance;
        uint32_t seekResult;
        uint32_t count;
        uint32_t readResult;
        const char* bytes;  // the bytes read, when the read succeeds
        int32_t tellAfter;
    };
    // A short read returns 6 but still moves the position: from 7, with 4 bytes asked and 3 there,
    // it ends at 10. A refused seek returns 9 and leaves the position alone, whereas a seek to 50
    // in this 10-byte file succeeds and only the read fails.
    const Step steps[] = {
        {"from the start", 0, 2, 0, 3, 0, "234", 5},
        {"from the current position", 1, 1, 0, 2, 0, "67", 8},
        {"from the end", 2, -4, 0, 4, 0, "6789", 10},
        {"exact end: nothing left", 1, 0, 0, 1, 6, nullptr, 10},
        {"short: 4 asked, 3 there", 0, 7, 0, 4, 6, nullptr, 10},
        {"before the start: seek fails", 0, -1, 9, 0, 0, "", 10},
        {"beyond the end reads nothing", 0, 50, 0, 1, 6, nullptr, 50},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(FileHook_Seek(s.method, s.distance, file), s.seekResult);
        char buffer[16] = {};
        EXPECT_EQ(FileHook_Read(s.count, buffer, file), s.readResult);
        if (s.bytes != nullptr) { EXPECT_EQ(std::string(buffer, s.count), s.bytes); }
        int32_t position = -1;
        EXPECT_EQ(FileHook_Tell(file, &position), 1u);
        EXPECT_EQ(position, s.tellAfter);
    }
    FileHook_Close(file);

    // A handle that is not open: reads are short, writes fail, the others answer 0.
    int32_t position = 7;
    // Both outputs start at 7 so that the checks for 0 prove that the failing calls cleared them.
    uint32_t size = 7;
    char byte = 0;
    EXPECT_EQ(FileHook_Read(1, &byte, file), 6u);
    EXPECT_EQ(FileHook_Write(1, &byte, file), 8u);
    EXPECT_EQ(FileHook_Seek(0, 0, file), 9u);
    EXPECT_EQ(FileHook_Tell(file, &position), 0u);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(FileHook_Size(file, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(FileHook_Close(0), 0u);
}

TEST_F(FilesTest, ListingWithWildcardsComesSorted) {
    for (const char* name : {"b.txt", "A.txt", "c.dat", "D.TXT", "e.txt.bak", "ab.txt"}) Make(name, "x");
    fs::create_directories(Native("sub"));
    fs::create_directories(Native(".hidden"));
    // A folder whose name fits "*.txt", so the file listings fail if they let folders in.
    // ".hidden" does the same for a filter that would drop every name with a leading dot instead
    // of just "." and "..".
    fs::create_directories(Native("Zeta.txt"));
    struct Case {
        const char* name;
        uint32_t type;
        const char* pattern;
        uint32_t capacityRows;
        std::vector<std::string> expected;  // empty with a count of 0
    };
    // The expected order ignores case: "D.TXT" follows "b.txt", and "sub" comes before "Zeta.txt".
    // A byte-wise sort would put the capitals first.
    const Case cases[] = {
        {"files by extension, no case", 0, "*.txt", 10, {"A.txt", "ab.txt", "b.txt", "D.TXT"}},
        {"every file", 0, "*.*", 10, {"A.txt", "ab.txt", "b.txt", "c.dat", "D.TXT", "e.txt.bak"}},
        {"star matches dots", 0, "*txt*", 10, {"A.txt", "ab.txt", "b.txt", "D.TXT", "e.txt.bak"}},
        {"question mark is one character", 0, "?.txt", 10, {"A.txt", "b.txt", "D.TXT"}},
        {"folders without . and ..", 2, "*", 10, {".hidden", "sub", "Zeta.txt"}},
        {"nothing matches", 0, "*.lev", 10, {}},
        {"unknown type", 3, "*", 10, {}},
        {"volume label: none on Linux", 1, "c", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 0xFFFF so that a row whose name was stored without its NUL does not end by
        // luck at a zero. The capacity passed below is in bytes, 512 for a row of 256 units.
        std::vector<char16_t> rows(c.capacityRows * kFileListEntryUnits, 0xFFFF);
        uint32_t count = FileHook_List(c.type, 0, c.capacityRows * 512, rows.data(), Path(c.pattern).c_str());
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) names.push_back(Narrow(rows.data() + i * kFileListEntryUnits));
        EXPECT_EQ(names, c.expected);
    }

    // Room for three of five: three names of the search, sorted among themselves.
    std::vector<char16_t> rows(3 * kFileListEntryUnits + 100, 0);
    // The 200 spare bytes are less than a row, so the capacity must round down to three rows.
    // Which three of the five matches come back is left open; only their order is checked.
    uint32_t count = FileHook_List(0, 0, 3 * 512 + 200, rows.data(), Path("*.txt*").c_str());
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        EXPECT_LE(strcasecmp(Narrow(rows.data() + i * 256).c_str(), Narrow(rows.data() + (i + 1) * 256).c_str()), 0);
    }
    EXPECT_EQ(rows[3 * kFileListEntryUnits], 0);  // nothing written past the capacity
}

TEST_F(FilesTest, MakeDirectoryDeleteAndMove) {
    fs::create_directories(Native("one"));
    // The same path fails first and succeeds with flag 1, which creates "two" on the way to
    // "three". Flag 1 does not make an existing folder acceptable.
    EXPECT_EQ(FileHook_MakeDirectory(0, Path("one/two/three").c_str()), 8u) << "no parents without flag 1";
    EXPECT_EQ(FileHook_MakeDirectory(1, Path("one/two/three").c_str()), 0u);
    EXPECT_TRUE(fs::is_directory(Native("one/two/three")));
    EXPECT_EQ(FileHook_MakeDirectory(1, Path("one/two/three").c_str()), 8u) << "an existing folder fails";
    EXPECT_EQ(FileHook_MakeDirectory(1, u"nofolderpart-\u0100"), 8u);

    Make("old.bin", "old");
    Make("new.bin", "new");
    // The target comes first and the source second, so "new.bin" replaces "old.bin". Swapping the
    // arguments would destroy the file meant to be kept.
    EXPECT_EQ(FileSystem_MoveFile(Path("old.bin").c_str(), Path("new.bin").c_str()), 0u);
    EXPECT_EQ(Content("old.bin"), "new");
    EXPECT_FALSE(Exists("new.bin"));
    // Detail text 0 holds the target's path even though the move succeeded, so a filled detail
    // text is no sign of an error.
    EXPECT_EQ(Narrow(ErrorDetailText[0]), Narrow(Path("old.bin").c_str()));
    EXPECT_EQ(FileSystem_MoveFile(Path("old.bin").c_str(), Path("missing.bin").c_str()), 1u);
    EXPECT_EQ(Content("old.bin"), "new");

    EXPECT_EQ(FileHook_Delete(1, Path("old.bin").c_str()), 0u);
    EXPECT_FALSE(Exists("old.bin"));
    EXPECT_EQ(FileHook_Delete(1, Path("old.bin").c_str()), 1u);
    EXPECT_EQ(FileHook_Delete(1, Path("one").c_str()), 1u) << "folders are not deleted";
}

// Paths from a case-insensitive file system, and paths with characters beyond
// the 8-bit range, which would name another file when the character is dropped.
TEST_F(FilesTest, PathsResolveWithoutCaseAndRefuseUnitsAbove255) {
    Make("TEXTE/Error.STR", "page");
    Make("Größe/Data.bin", "latin");
    // The decoy for the refused paths: if the unit 0x0100 or a command were dropped from between
    // "a" and "b.bin", the open would find this file and return 0.
    Make("ab.bin", "dropped");
    struct Case {
        const char* name;
        std::u16string path;
        uint32_t result;
        const char* content;
    };
    const Case cases[] = {
        {"mixed case folder and file", Path("texte/error.str"), 0, "page"},
        {"upper case", Path("TEXTE/ERROR.STR"), 0, "page"},
        {"Latin-1 letters fold too", Path("GRÖßE/data.BIN"), 0, "latin"},
        {"missing file", Path("texte/missing.str"), 1, nullptr},
        {"unit above 255 is refused", Path("a") + u"\u0100" + u"b.bin", 1, nullptr},
        // A path read from a file never follows an address: an insert command
        // naming another text is refused like any unit with bit 15 set.
        {"a rich-text insert is refused, not followed",
         Path("a") + std::u16string{char16_t(0x8018), 0x1000, 0, 0, 0} + u"b.bin", 1, nullptr},
        {"a space command is no blank", Path("a") + std::u16string{char16_t(0x8010)} + u"b.bin", 1, nullptr},
        {"slashes work as well", EnginePath(dir_) + u"/TEXTE/error.str", 0, "page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle file = 0;
        EXPECT_EQ(FileHook_Open(0, c.path.c_str(), &file), c.result);
        if (c.result != 0) continue;
        char buffer[16] = {};
        uint32_t size = 0;
        FileHook_Size(file, &size);
        // Asking for exactly the file's size returns 0; one byte more would be a short read with
        // result 6.
        EXPECT_EQ(FileHook_Read(size, buffer, file), 0u);
        EXPECT_EQ(std::string(buffer, size), c.content);
        FileHook_Close(file);
    }

    // A loose file written on a case-insensitive system, loaded as the engine names it.
    char16_t root[kDataRootUnits] = {};
    std::u16string engineDir = EnginePath(dir_);
    memcpy(root, engineDir.c_str(), (engineDir.size() + 1) * sizeof(char16_t));
    memcpy(DataRoot, root, sizeof root);
    // Static because the hook is a plain function pointer, so the lambda cannot capture a local.
    // Free can then do nothing, as the block was never allocated.
    static uint8_t arenaBlock[64];
    ArenaHooks.Alloc = [](uint32_t size, void** out) -> uint32_t {
        if (size > sizeof arenaBlock) return 18;
        *out = arenaBlock;
        return 0;
    };
    ArenaHooks.Free = [](void*) -> uint32_t { return 0; };
    void* buffer = nullptr;
    uint32_t size = 0, error = 99;
    // The relative name is joined to DataRoot and matched without case, so "texte\error.str"
    // reaches TEXTE/Error.STR.
    ASSERT_TRUE(FileSystem_LoadFile(u"texte\\error.str", &buffer, &size, &error));
    EXPECT_EQ(std::string(static_cast<char*>(buffer), size), "page");
    EXPECT_EQ(error, 0u);
}

TEST_F(FilesTest, LoadFileTriesTheDataRootThenThePathAsGiven) {
    Make("root/a.bin", "under the root");
    Make("b.bin", "as given");
    std::u16string root = Path("root");
    memcpy(DataRoot, root.c_str(), (root.size() + 1) * sizeof(char16_t));
    static std::vector<uint8_t> block;
    ArenaHooks.Alloc = [](uint32_t size, void** out) -> uint32_t {
        if (size > 64) return 18;
        // One byte more than asked keeps data() non-null for the empty file. A later call may move
        // the storage, so a loaded buffer is good only until the next allocation, and the loop
        // compares it before going on.
        block.assign(size + 1, 0);
        *out = block.data();
        return 0;
    };
    ArenaHooks.Free = [](void*) -> uint32_t { return 0; };
    struct Case {
        const char* name;
        std::u16string path;
        bool ok;
        uint32_t error;
        const char* content;
    };
    // One byte above the 64 the fake arena grants. The arena's own error 18 does not reach the
    // caller, who gets 5. This case has to stay last, because the check after the loop reads the
    // size it left in detail text 1.
    Make("big.bin", std::string(65, 'x'));
    Make("empty.bin", "");
    const Case cases[] = {
        {"under the data root", u"a.bin", true, 0, "under the root"},
        {"as given", Path("b.bin"), true, 0, "as given"},
        {"nowhere", u"c.bin", false, 1, nullptr},
        {"empty file", Path("empty.bin"), true, 0, ""},
        {"larger than the arena can give", Path("big.bin"), false, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* buffer = nullptr;
        uint32_t size = 0, error = 99;
        EXPECT_EQ(FileSystem_LoadFile(c.path.c_str(), &buffer, &size, &error), c.ok);
        EXPECT_EQ(error, c.error);
        if (c.ok) { EXPECT_EQ(std::string(static_cast<char*>(buffer), size), c.content); }
    }
    EXPECT_EQ(Narrow(ErrorDetailText[1]), "65") << "the size the arena could not give";
}

TEST_F(FilesTest, ReadWholeFileTakesAtMostOneMebibyte) {
    struct Case {
        const char* name;
        const char* file;
        long size;  // -1: no file
        bool present;
    };
    // An empty file counts as present with no bytes, unlike a missing one. The limit is inclusive:
    // 0x100000 bytes load and 0x100001 are refused outright, not cut to the limit.
    const Case cases[] = {
        {"exactly 1 MiB", "exact.bin", 0x100000, true},
        {"one byte more", "over.bin", 0x100001, false},
        {"empty", "empty.bin", 0, true},
        {"missing", "missing.bin", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size >= 0) Make(c.file, std::string(static_cast<size_t>(c.size), 'q'));
        std::optional<std::vector<uint8_t>> data = FileSystem_ReadWholeFile(Path(c.file).c_str());
        ASSERT_EQ(data.has_value(), c.present);
        // Starts with three bytes so that a failed read has to empty the vector; one that left it
        // untouched would show a size of 3 instead of 0.
        std::vector<uint8_t> flagged{1, 2, 3};
        EXPECT_EQ(FileSystem_ReadWholeFile(&flagged, Path(c.file).c_str()), c.present);
        EXPECT_EQ(flagged.size(), c.present ? static_cast<size_t>(c.size) : 0u);
        if (c.present) {
            EXPECT_EQ(data->size(), static_cast<size_t>(c.size));
            if (c.size > 0) { EXPECT_EQ(data->back(), 'q'); }
        }
    }
}

// Stands in for the write slot and reports error 7 without writing, so a writer under test sees a
// failure after its temporary file has been opened.
uint32_t ShortWrite(uint32_t, const void*, FileHandle) { return 7; }

std::u16string lastOpenedPath;
// Keeps the path and fails like an open of a missing file, so the writer stops there and the disk
// is not touched.
uint32_t RecordOpen(uint32_t, const char16_t* path, FileHandle* file) {
    lastOpenedPath = path;
    *file = 0;
    return 1;
}

TEST_F(FilesTest, AtomicWritersReplaceOrKeepTheOldFile) {
    const std::string payload = "new content";
    using Writer = uint32_t (*)(const std::u16string&, const std::string&);
    // Wraps both writers in one signature so that the same scenarios run against each, although
    // one takes size, data, path and the other path, then a span.
    const struct {
        const char* name;
        Writer write;
    } writers[] = {
        {"WriteFileAtomic",
         [](const std::u16string& path, const std::string& data) {
             return FileSystem_WriteFileAtomic(static_cast<uint32_t>(data.size()), data.data(), path.c_str());
         }},
        {"WriteBufferAtomic",
         [](const std::u16string& path, const std::string& data) {
             return FileSystem_WriteBufferAtomic(
                 path.c_str(), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
         }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // Success: the new content replaces the old, no temporary file stays.
        Make("target.bin", "old content");
        EXPECT_EQ(writer.write(Path("target.bin"), payload), 0u);
        EXPECT_EQ(Content("target.bin"), payload);
        EXPECT_FALSE(Exists("target.bin.tmp"));
        // An empty write gives an empty file.
        EXPECT_EQ(writer.write(Path("target.bin"), ""), 0u);
        EXPECT_EQ(Content("target.bin"), "");

        // A short write: the old file stays, the temporary file is removed.
        Make("target.bin", "old content");
        FileHook_Write = ShortWrite;
        // The slot's own code 7 must come through unchanged. The real slot goes back in right
        // after, since the later steps need writes that work.
        EXPECT_EQ(writer.write(Path("target.bin"), payload), 7u);
        FileHook_Write = savedWrite_;
        EXPECT_EQ(Content("target.bin"), "old content");
        EXPECT_FALSE(Exists("target.bin.tmp"));
        // The detail names the file the caller asked for, not the ".tmp" file on which the write
        // failed.
        EXPECT_EQ(Narrow(ErrorDetailText[0]), Narrow(Path("target.bin").c_str()));

        // The move fails (the target is a folder): nothing changes, no temporary file.
        fs::create_directories(Native("folder.bin/inside"));
        // The folder is not empty, so a rename onto it fails. By then the temporary file is fully
        // written, which makes this a check of the cleanup after the move.
        EXPECT_EQ(writer.write(Path("folder.bin"), payload), 1u);
        EXPECT_TRUE(fs::is_directory(Native("folder.bin/inside")));
        EXPECT_FALSE(Exists("folder.bin.tmp"));

        // The temporary file cannot be created (its folder is missing).
        EXPECT_EQ(writer.write(Path("nofolder/target.bin"), payload), 1u);
        EXPECT_FALSE(Exists("nofolder"));

        // The folder's change cannot be written to the disk after the
        // rename: reported as a failed flush of the file is, the path noted.
        Make("target.bin", "old content");
        // Emptied so that the path check at the end can be met only by a path noted during this
        // write.
        ErrorDetailText[0][0] = 0;
        static std::vector<std::string> synced;
        // The vector is static for the captureless lambda and so outlives the loop pass; without
        // this the second writer would count the first one's folder too.
        synced.clear();
        auto savedSync = OsFile_SyncFolder;
        OsFile_SyncFolder = [](const char* folder) {
            synced.push_back(folder);
            return false;
        };
        // An error here does not mean that the old content survived: the rename has already
        // happened, so the target holds the new content while the caller is told that the write
        // failed.
        EXPECT_EQ(writer.write(Path("target.bin"), payload), static_cast<uint32_t>(kErrorWriteFailed));
        OsFile_SyncFolder = savedSync;
        EXPECT_EQ(synced.size(), 1u) << "one folder: the rename stays in it";
        EXPECT_EQ(Content("target.bin"), payload) << "the rename itself stands";
        EXPECT_FALSE(Exists("target.bin.tmp"));
        EXPECT_EQ(Narrow(ErrorDetailText[0]), Narrow(Path("target.bin").c_str()));
    }
}

TEST_F(FilesTest, AtomicWriterPathLimits) {
    // 1,019 units pass the length check: the temporary path has 1,023.
    FileHook_Open = RecordOpen;
    // 1,019 units plus the four of ".tmp" make 1,023, or 1,024 with the NUL. Both lengths return 1
    // in this test, so the recorded path is what tells a refused length from a failed open.
    std::u16string limit(1019, u'a');
    lastOpenedPath.clear();
    EXPECT_EQ(FileSystem_WriteFileAtomic(1, "x", limit.c_str()), 1u);
    EXPECT_EQ(lastOpenedPath.size(), 1023u);
    EXPECT_EQ(lastOpenedPath.substr(1019), u".tmp");
    // 1,020 units fail before anything is opened.
    lastOpenedPath.clear();
    std::u16string over(1020, u'a');
    EXPECT_EQ(FileSystem_WriteFileAtomic(1, "x", over.c_str()), 1u);
    EXPECT_TRUE(lastOpenedPath.empty());
    EXPECT_EQ(FileSystem_WriteBufferAtomic(over.c_str(), {}), 1u);
    EXPECT_TRUE(lastOpenedPath.empty());
}

TEST_F(FilesTest, CurrentDirectory) {
    char16_t before[kDataRootUnits];
    ASSERT_TRUE(FileSystem_GetCurrentDirectory(before));
    fs::create_directories(Native("Here"));
    // The folder on disk is "Here", so this also shows that changing directory ignores case.
    EXPECT_EQ(FileSystem_SetCurrentDirectory(Path("here").c_str()), 0u);
    char16_t now[kDataRootUnits];
    ASSERT_TRUE(FileSystem_GetCurrentDirectory(now));
    // canonical resolves symbolic links, as the system does when it reports the current directory;
    // without it the test would fail where the temporary folder lies behind a link.
    EXPECT_EQ(Narrow(now), fs::canonical(Native("Here")).string());
    EXPECT_EQ(FileSystem_SetCurrentDirectory(Path("nowhere").c_str()), 10u);
    // The current directory belongs to the whole process, and TearDown deletes this one, so later
    // tests would otherwise start in a folder that no longer exists.
    EXPECT_EQ(FileSystem_SetCurrentDirectory(before), 0u);
}

// A game folder with non-ASCII letters: the program path is decoded as UTF-8,
// so DataRoot names the folder and files under it are found.
TEST_F(FilesTest, InitDecodesTheProgramPathAsUtf8) {
    Make("Größe/game/qorvane", "");
    Make("Größe/game/texte/error.str", "page");
    // Must be set before FileSystem_Init, which derives DataRoot from it, and is reset afterwards
    // because it is process-wide.
    OsProcess_SetArgv0(Native("Größe/game/qorvane").c_str());
    static uint8_t ioBuffer[64];
    // Ignores the size and hands out the same block, which lets the test recognise FileIoBuffer by
    // its address.
    ArenaHooks.Alloc = [](uint32_t, void** out) -> uint32_t {
        *out = ioBuffer;
        return 0;
    };
    ArenaHooks.Free = [](void*) -> uint32_t { return 0; };
    FileSystem_Init();
    OsProcess_SetArgv0(nullptr);
    // The root is the program's folder without a trailing backslash, which is why the path below
    // adds its own. Decoding byte by byte would give two units each for "ö" and "ß", and this
    // comparison would fail.
    EXPECT_EQ(std::u16string(DataRoot), Path("Größe/game"));
    EXPECT_EQ(FileIoBuffer, ioBuffer);
    // The name depends on the machine, so the test asks only that it is not empty.
    EXPECT_NE(ComputerNameText[0], 0);
    FileHandle file = 0;
    char16_t path[kFilePathUnits];
    std::u16string joined = std::u16string(DataRoot) + u"\\texte\\error.str";
    memcpy(path, joined.c_str(), (joined.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(FileHook_Open(0, path, &file), 0u);
    FileHook_Close(file);
}

}  // namespace
