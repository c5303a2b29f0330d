// The recorder's services of the operating system: environment values and
// the replay option, pruning of old recordings on sparse files, the asset
// fingerprint (letter case, content, size, write time, split reads) with its
// cache, and the private temporary folder with its removal beside planted
// links.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "recorder/recorder_support.h"
#include "tests/fixtures/log_capture.h"
#include "tests/recorder/recorder_support.h"

namespace {

// Sets an environment variable for the scope (null: unset), putting the old value back.
class ScopedEnv {
public:
    // The old value is copied into old_ before anything changes, since the text getenv points to
    // may not outlast the setenv or unsetenv below. had_ keeps a variable that was set to an empty
    // value apart from one that was not set.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Scopes that nest on one name unwind in reverse order, so each puts back what it found; the
    // temporary folder test below does this with XDG_RUNTIME_DIR.
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

TEST(RecorderSupportTest, EnvironmentValues) {
    // Two lengths around the limit: 2047 characters are read and count as on, 2048 read as empty
    // and so count as off.
    const std::string longValue(2048, 'x');
    const std::string longestRead(2047, 'x');
    // Three-byte characters count one unit each.
    std::string wide;
    for (int i = 0; i < 2048; ++i) wide += "\xE2\x82\xAC";
    struct Case {
        const char* value;
        bool on;
        bool readsEmpty;
    };
    // Off are the empty and unread values, "0", and "off" in whatever letter case. The match is on
    // the whole text, so "00" and "offf" are on, and so are "no" and "false". A value that
    // switches off is still read back: "0" is off but not empty.
    const Case cases[] = {
        {nullptr, false, true},   {"", false, true},          {"0", false, false},  {"off", false, false},
        {"OFF", false, false},    {"oFf", false, false},      {"no", true, false},  {"false", true, false},
        {"1", true, false},       {"00", true, false},        {"offf", true, false}, {longValue.c_str(), false, true},
        {wide.c_str(), false, true}, {longestRead.c_str(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : std::string(c.value).substr(0, 8));
        ScopedEnv env("QORVANE_TEST_RECORDER_VALUE", c.value);
        EXPECT_EQ(RecorderEnv_IsOn("QORVANE_TEST_RECORDER_VALUE"), c.on);
        EXPECT_EQ(RecorderEnv_Read("QORVANE_TEST_RECORDER_VALUE").empty(), c.readsEmpty);
    }
}

TEST(RecorderSupportTest, ReplayOptionOfTheCommandLine) {
    struct Case {
        const char* line;
        const char* path;
    };
    // The path runs from the opening quote to the next one, blanks included, or to the end of the
    // line when no quote closes it. The first of two options wins, and empty quotes give the same
    // empty path as a line without the option.
    const Case cases[] = {
        {"qorvane -REPLAY=\"/tmp/a b.oqr\" SOUND", "/tmp/a b.oqr"},
        {"qorvane -REPLAY=\"/tmp/open ended", "/tmp/open ended"},
        {"qorvane -replay=\"/tmp/x.oqr\"", ""},  // letter case as written
        {"qorvane SOUND", ""},
        {"qorvane -REPLAY=\"first.oqr\" -REPLAY=\"second.oqr\"", "first.oqr"},
        {"qorvane -REPLAY=\"\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RecorderCmdLine_GetReplayPathIn(c.line), c.path);
    }
}

class RecorderFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Make("recorder-support"));
        folder_ = dir_.path() + "/";
    }
    // A sparse file of `bytes`.
    void Sparse(const std::string& name, uint64_t bytes) {
        Recorder_WriteFileBytes(folder_ + name, {});
        ASSERT_EQ(truncate((folder_ + name).c_str(), static_cast<off_t>(bytes)), 0);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    RecorderTempDir dir_;
    std::string folder_;
};

// The day has two digits, so that name order is also date order: day 4 gives
// 2026-03-04_10-00-00_level.oqr, which sorts before day 12.
std::string Stamp(int day) {
    char name[64];
    snprintf(name, sizeof name, "2026-03-%02d_10-00-00_level.oqr", day);
    return name;
}

TEST_F(RecorderFolderTest, PruningKeepsTheNewestWithinTheLimits) {
    constexpr uint64_t MiB = 1 << 20;
    {
        SCOPED_TRACE("12 x 20 MiB, 10 files with one slot reserved");
        // Ten files less the reserved slot leave nine, so days 4 to 12 stay and days 1 to 3 go.
        // The nine hold 180 MiB, and the second case below keeps 181 MiB under the same byte
        // limit, so here the count decides and not the size.
        for (int day = 1; day <= 12; ++day) Sparse(Stamp(day), 20 * MiB);
        Sparse("notes.txt", 1);
        // A folder with the recordings' ending and a file with another ending are neither removed
        // nor counted; if they took slots, fewer than nine recordings would stay.
        std::filesystem::create_directory(folder_ + "folder.oqr");
        LogCapture log;
        Recorder_PruneRecordings(folder_, 10, 1, kRecorderPruneBytes);
        std::vector<std::string> expected = {"folder.oqr", "notes.txt"};
        for (int day = 4; day <= 12; ++day) expected.push_back(Stamp(day));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(), expected);
        EXPECT_EQ(log.CountStartingWith("recorder: removed the old recording recordings/"), 3u);
        EXPECT_TRUE(log.Has("recorder: removed the old recording recordings/" + Stamp(1) + " (20971520 bytes)"));
        for (int day = 4; day <= 12; ++day) std::filesystem::remove(folder_ + Stamp(day));
        std::filesystem::remove(folder_ + "notes.txt");
        std::filesystem::remove(folder_ + "folder.oqr");
    }
    {
        SCOPED_TRACE("9 x 30 MiB and a smaller older one, no slot reserved");
        for (int day = 11; day <= 19; ++day) Sparse(Stamp(day), 30 * MiB);
        // Upper-case names sort by their lower-case form.
        Sparse("2026-03-01_10-00-00_SMALL.OQR", 1 * MiB);
        // With no slot reserved the ten files fit the count, so the size decides. Days 19 down to
        // 14 make 180 MiB and day 13 would make 210, so days 13, 12 and 11 go. The older 1 MiB
        // file still fits at 181 MiB and stays: a file that does not fit does not end the keeping
        // of older ones.
        Recorder_PruneRecordings(folder_, 10, 0, kRecorderPruneBytes);
        std::vector<std::string> expected = {"2026-03-01_10-00-00_SMALL.OQR"};
        for (int day = 14; day <= 19; ++day) expected.push_back(Stamp(day));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(), expected);
    }
}

TEST_F(RecorderFolderTest, FingerprintOfThePackages) {
    // The 13 bytes over 3 MiB make the last of the 1 MiB reads a short one. The shifted term in
    // the fill keeps it from repeating every 256 bytes, so that pieces folded twice or in the
    // wrong order would change the hash.
    std::vector<uint8_t> data(3 * (1 << 20) + 13);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    Recorder_WriteFileBytes(folder_ + "DATA.PCK", data);
    Recorder_WriteFileBytes(folder_ + "sound.pck", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Recorder_WriteFileBytes(folder_ + "readme.txt", {1});
    std::filesystem::create_directory(folder_ + "folder.pck");
    AssetFingerprint_ClearCache();

    const AssetFingerprint first = AssetFingerprint_ComputeIn(folder_);
    EXPECT_EQ(first.fileCount, 2u);
    EXPECT_NE(first.hash, 0xcbf29ce484222325ull);
    const uint64_t reads = AssetFingerprint_ContentReads();

    // Whole 1 MiB pieces give the plain fold of the whole file; any split of
    // the reads gives the same value.
    uint64_t whole = 0;
    ASSERT_TRUE(AssetFingerprint_HashFile(folder_ + "DATA.PCK", 1 << 20, &whole));
    EXPECT_EQ(whole, AssetFingerprint_Fold(0xcbf29ce484222325ull, data.data(), data.size()));
    // None of these sizes divides the file evenly or lines up with the 1 MiB borders. With 1 MiB +
    // 5, two full pieces are followed by 1048579 bytes, two short of a third.
    for (uint32_t piece : {4099u, 65537u, (1u << 20) + 5}) {
        SCOPED_TRACE(piece);
        uint64_t split = 0;
        ASSERT_TRUE(AssetFingerprint_HashFile(folder_ + "DATA.PCK", piece, &split));
        EXPECT_EQ(split, whole);
    }
    const std::vector<uint8_t> small(data.begin(), data.begin() + 10007);
    Recorder_WriteFileBytes(folder_ + "small.bin", small);
    for (uint32_t piece : {1u, 3u, 7u, 13u}) {
        SCOPED_TRACE(piece);
        uint64_t split = 0;
        ASSERT_TRUE(AssetFingerprint_HashFile(folder_ + "small.bin", piece, &split));
        EXPECT_EQ(split, AssetFingerprint_Fold(0xcbf29ce484222325ull, small.data(), small.size()));
    }

    // Unchanged files come from the cache.
    EXPECT_EQ(AssetFingerprint_ComputeIn(folder_).hash, first.hash);
    EXPECT_EQ(AssetFingerprint_ContentReads(), reads);

    // A letter-case rename keeps the value (read again under its new path).
    std::filesystem::rename(folder_ + "DATA.PCK", folder_ + "data.pck");
    EXPECT_EQ(AssetFingerprint_ComputeIn(folder_).hash, first.hash);

    // A touch re-reads the file to the same value.
    const uint64_t beforeTouch = AssetFingerprint_ContentReads();
    const timespec times[2] = {{0, UTIME_NOW}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ + "data.pck").c_str(), times, 0), 0);
    EXPECT_EQ(AssetFingerprint_ComputeIn(folder_).hash, first.hash);
    EXPECT_EQ(AssetFingerprint_ContentReads(), beforeTouch + 1);

    // One byte, or the size, changes it.
    std::vector<uint8_t> changed = data;
    // The changed byte is the first of the second 1 MiB piece and the size stays the same, so a
    // hash of the front or of the size alone would miss it.
    changed[1 << 20] ^= 1;
    Recorder_WriteFileBytes(folder_ + "data.pck", changed);
    EXPECT_NE(AssetFingerprint_ComputeIn(folder_).hash, first.hash);
    // With the old bytes back the value is the old one too, although the write time is new: the
    // time decides about reading again but does not enter the value.
    Recorder_WriteFileBytes(folder_ + "data.pck", data);
    EXPECT_EQ(AssetFingerprint_ComputeIn(folder_).hash, first.hash);
    data.push_back(0);
    Recorder_WriteFileBytes(folder_ + "data.pck", data);
    EXPECT_NE(AssetFingerprint_ComputeIn(folder_).hash, first.hash);

    // An unreadable package is skipped with a line; none at all gives the basis.
    if (geteuid() != 0) {
        // Root could read the file despite mode 0, hence the condition. The file's size and write
        // time are unchanged, so a count of 1 also shows that its cached hash does not hide a
        // failed open.
        chmod((folder_ + "sound.pck").c_str(), 0);
        LogCapture log;
        EXPECT_EQ(AssetFingerprint_ComputeIn(folder_).fileCount, 1u);
        EXPECT_TRUE(log.Has("recorder: cannot read " + folder_ + "sound.pck for the asset fingerprint"));
    }
    RecorderTempDir empty;
    ASSERT_TRUE(empty.Make("recorder-empty"));
    const AssetFingerprint none = AssetFingerprint_ComputeIn(empty.path() + "/");
    EXPECT_EQ(none.hash, 0xcbf29ce484222325ull);
    EXPECT_EQ(none.fileCount, 0u);
}

TEST_F(RecorderFolderTest, TemporaryFolderIsPrivateAndItsRemovalFollowsNoLink) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.path().c_str());
    const std::string temp = Recorder_CreateTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.rfind(folder_ + "open-qorvane-recorder-" + std::to_string(getpid()) + "-", 0), 0u) << temp;
    EXPECT_EQ(temp.back(), '/');
    struct stat info {};
    ASSERT_EQ(stat(temp.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Beside it: a file and a folder that links inside point at.
    RecorderTempDir outside;
    ASSERT_TRUE(outside.Make("recorder-outside"));
    Recorder_WriteFileBytes(outside.path() + "/victim", {1});
    Recorder_WriteFileBytes(temp + "checkpoint.sve", {1, 2});
    ASSERT_EQ(symlink((outside.path() + "/victim").c_str(), (temp + "file-link").c_str()), 0);
    // Removal has to unlink the two links themselves. Following this one would reach the victim
    // file by a second way, through its folder.
    ASSERT_EQ(symlink(outside.path().c_str(), (temp + "folder-link").c_str()), 0);
    Recorder_RemoveTempDir(temp);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(std::filesystem::exists(outside.path() + "/victim"));

    // A folder inside is not descended into: it stays, and so does the folder.
    const std::string second = Recorder_CreateTempDir();
    ASSERT_FALSE(second.empty());
    std::filesystem::create_directory(second + "inner");
    Recorder_WriteFileBytes(second + "inner/kept", {1});
    Recorder_WriteFileBytes(second + "gone", {1});
    Recorder_RemoveTempDir(second);
    EXPECT_TRUE(std::filesystem::exists(second + "inner/kept"));
    EXPECT_FALSE(std::filesystem::exists(second + "gone"));

    // Without the runtime folder, $TMPDIR; an existing folder of the name fails.
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmp("TMPDIR", dir_.path().c_str());
    // The names of the next 400 ms are taken first; a call that still falls
    // in them must fail. A machine so busy that the call came after them
    // proves nothing: its folder goes and the test tries again.
    const auto bootMs = [] {
        // The names end in milliseconds since boot, so the test has to read the same clock as the
        // code that makes them.
        timespec boot{};
        clock_gettime(CLOCK_BOOTTIME, &boot);
        return static_cast<unsigned long long>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    };
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
        const unsigned long long now = bootMs();
        for (unsigned long long ms = now; ms < now + 400; ++ms) {
            mkdir((folder_ + "open-qorvane-recorder-" + std::to_string(getpid()) + "-" + std::to_string(ms)).c_str(),
                  0700);
        }
        const std::string taken = Recorder_CreateTempDir();
        // The clock is read after the call: if it is still below now + 400, the name was chosen
        // between now and now + 399, and a folder of that name exists. An empty string is then the
        // required result.
        if (bootMs() < now + 400) {
            EXPECT_EQ(taken, "");
            judged = true;
        }
        if (!taken.empty()) Recorder_RemoveTempDir(taken);
    }
    // Ten attempts without a verdict fail the test rather than let it pass unproven.
    EXPECT_TRUE(judged) << "the machine never made the call within 400 ms";
}

TEST(RecorderSupportTest, FilesAndTexts) {
    RecorderTempDir dir;
    ASSERT_TRUE(dir.Make("recorder-files"));
    const std::string file = dir.path() + "/bytes.bin";
    EXPECT_TRUE(RecorderFile_WriteAll(file, {1, 2, 3}));
    std::vector<uint8_t> back;
    EXPECT_TRUE(RecorderFile_ReadAll(file, &back));
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3}));
    // Writing nothing succeeds and leaves an empty file, but reading refuses an empty file in the
    // same way as a missing one.
    EXPECT_TRUE(RecorderFile_WriteAll(file, {}));
    EXPECT_FALSE(RecorderFile_ReadAll(file, &back));  // empty
    EXPECT_FALSE(RecorderFile_ReadAll(dir.path() + "/missing", &back));
    EXPECT_TRUE(RecorderFile_Exists(file));
    EXPECT_FALSE(RecorderFile_Exists(dir.path()));
    EXPECT_TRUE(RecorderFile_CreateDirectory(dir.path() + "/sub"));
    EXPECT_TRUE(RecorderFile_CreateDirectory(dir.path() + "/sub"));
    EXPECT_FALSE(RecorderFile_CreateDirectory(file));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(RecorderFile_FullPath("a/../b.oqr"), std::string(cwd) + "/b.oqr");
    EXPECT_EQ(RecorderFile_FullPath("/x/./y"), "/x/y");
    const std::string exe = RecorderFile_ExeDirectory();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_EQ(exe.find('\\'), std::string::npos);

    const std::string fileForm = RecorderText_LocalTime(true);
    const std::string display = RecorderText_LocalTime(false);
    ASSERT_EQ(fileForm.size(), 19u);
    EXPECT_EQ(fileForm[10], '_');
    EXPECT_EQ(fileForm[13], '-');
    EXPECT_EQ(display[10], ' ');
    EXPECT_EQ(display[13], ':');
    // One character of each UTF-8 length, one to four bytes. The last is a surrogate pair in
    // UTF-16, so ten bytes stand against five units.
    EXPECT_EQ(RecorderText_ToUtf8(u"a\u00e9\u20ac\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(RecorderText_ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00e9\u20ac\U0001F600");
    // One bad sequence empties the whole result, the good text before it included. The three
    // inputs are a lead byte without its follower, the two-byte form of zero, which UTF-8 forbids,
    // and a lone surrogate.
    EXPECT_EQ(RecorderText_ToUtf16("bad \xC3"), u"");
    EXPECT_EQ(RecorderText_ToUtf16("\xC0\x80"), u"");
    EXPECT_EQ(RecorderText_ToUtf8(std::u16string(1, u'\xD800')), "");
}

}  // namespace
