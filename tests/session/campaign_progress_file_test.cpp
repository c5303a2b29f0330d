// The campaign progress file on disk: load and save through the file
// services, the ".bad" names, the save folder made on demand, the 1 MiB
// limit and a read-only folder keeping the old file, and a writer killed at
// random moments leaving the old or the new file, never a broken one.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "session/campaign_progress.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/progress_model.h"
#include "tests/fixtures/read_only_folder.h"
#include "tests/fixtures/temp_data_root.h"

namespace {

// A model that grows with n: its fingerprint CRC carries n, and it holds
// (n % 40) + 1 wins, n % 3 snapshots of (n % 64) units and n % 7 unlocked levels.
ProgressModel GrowingModel(uint32_t n) {
    ProgressModel model;
    ProgressSection& section = ProgressModel_FindOrAddSection(model, "Kill_Test");
    section.fingerprintValid = true;
    section.fingerprintCrc = n;
    section.fingerprintCount = static_cast<int32_t>(n % 1000);
    for (uint32_t w = 0; w <= n % 40; ++w) ProgressSection_RecordWin(section, static_cast<int32_t>(w + 1), w % 8);
    for (uint32_t u = 0; u < n % 7; ++u) section.unlocked.insert(static_cast<int32_t>(100 + u));
    for (uint32_t s = 0; s < n % 3; ++s) {
        ProgressSnapshot& snapshot = section.snapshots[static_cast<int32_t>(200 + s)];
        snapshot.sourceLevel = 1;
        snapshot.selection = static_cast<int32_t>(s);
        for (uint32_t u = 0; u < n % 64; ++u) {
            snapshot.units.push_back({n + u, u % 8, static_cast<int32_t>(u * 7919), static_cast<int32_t>(n), 0});
        }
        snapshot.technology[s] = n;
    }
    return model;
}

bool ReadModel(const Bytes& bytes, ProgressModel* model) {
    std::vector<ProgressEntry> entries;
    std::string reason;
    return CampaignProgress_ReadPackage(bytes, &entries, &reason) &&
           CampaignProgress_ParseProgressBin(entries, model, &reason);
}

std::u16string Engine(const std::string& path) { return EnginePath(path); }

class CampaignProgressFileTest : public ::testing::Test {
protected:
    // The progress file needs the file slots but not the arena; without it
    // the process stays small and the kill test's forks stay quick.
    void SetUp() override {
        FileSystem_InstallSlots();
        ASSERT_TRUE(root_.Enter("progress-file"));
        std::filesystem::create_directories(Save());
    }
    void TearDown() override { ReadOnlyFolder_Undo(Save(), immutable_); }
    std::string Save() const { return root_.path() + "/save"; }
    std::string FilePath() const { return Save() + "/kampagne.dat"; }
    std::string LoggedPath(const char* name = "kampagne.dat") const {
        std::string path = Save() + "/" + name;
        for (char& c : path) c = c == '/' ? '\\' : c;
        return path;
    }

    TempDataRoot root_;
    bool immutable_ = false;
};

TEST_F(CampaignProgressFileTest, SaveAndLoadRoundTrip) {
    LogCapture log;
    EXPECT_TRUE(CampaignProgress_Load().sections.empty());  // no file: empty, silent

    // The save folder is made when it is missing (the retry after the first write fails).
    std::filesystem::remove_all(Save());
    ProgressModel model = GrowingModel(122);
    CampaignProgress_Save(model);
    EXPECT_EQ(CampaignProgress_Load(), model);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(std::filesystem::exists(FilePath() + ".tmp"));

    // An empty model writes a file that loads as empty.
    CampaignProgress_Save({});
    EXPECT_TRUE(CampaignProgress_Load().sections.empty());
    EXPECT_TRUE(std::filesystem::exists(FilePath()));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CampaignProgressFileTest, UnreadableFilesAndBadNames) {
    // Too large to be read: set aside.
    ASSERT_TRUE(Bytes_WriteFile(FilePath(), Bytes(kProgressFileMaxBytes + 1, 0)));
    {
        LogCapture log;
        EXPECT_TRUE(CampaignProgress_Load().sections.empty());
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"campaign progress: \"" + LoggedPath() +
                                                         "\" cannot be read or is too large; kept as \"" +
                                                         LoggedPath("kampagne.bad") + "\", progress starts empty"}));
        EXPECT_EQ(std::filesystem::file_size(Save() + "/kampagne.bad"), kProgressFileMaxBytes + 1);
    }
    // The extension is replaced from the last dot of the file name, or ".bad" appended.
    struct NameCase {
        std::string file, bad;
    };
    for (const NameCase& c : std::vector<NameCase>{{"a.b/plain", "a.b/plain.bad"}, {"x.tar.gz", "x.tar.bad"}}) {
        std::filesystem::create_directories(std::filesystem::path(Save() + "/" + c.file).parent_path());
        ASSERT_TRUE(Bytes_WriteFile(Save() + "/" + c.file, Bytes{1}));
        LogCapture log;
        CampaignProgress_KeepAsBad(Engine(Save() + "/" + c.file).c_str(), "why");
        EXPECT_TRUE(std::filesystem::exists(Save() + "/" + c.bad)) << c.file;
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"campaign progress: \"" + LoggedPath(c.file.c_str()) +
                                                         "\" why; kept as \"" + LoggedPath(c.bad.c_str()) +
                                                         "\", progress starts empty"}));
    }
    LogCapture log;
    CampaignProgress_KeepAsBad(Engine(Save() + "/gone.dat").c_str(), "why");
    std::u16string longPath = u"\\" + std::u16string(1021, u'p') + u".dat";
    CampaignProgress_KeepAsBad(longPath.c_str(), "why");
    std::string longText = "\\" + std::string(1021, 'p') + ".dat";
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "campaign progress: \"" + LoggedPath("gone.dat") + "\" why; renaming it to .bad failed, ignored",
                  "campaign progress: \"" + longText + "\" why; path too long to keep it as .bad, ignored"}));
}

// A package the reader would refuse is not written: the old file stays.
TEST_F(CampaignProgressFileTest, PackageAboveOneMebibyteKeepsTheOldFile) {
    CampaignProgress_Save(GrowingModel(5));
    Bytes old = Bytes_ReadFile(FilePath());
    ProgressModel big = ProgressModel_PoorlyPacking("big", 100, 7);
    std::optional<std::vector<uint8_t>> package = CampaignProgress_WritePackage(CampaignProgress_BuildProgressBin(big));
    ASSERT_TRUE(package);
    ASSERT_GT(package->size(), kProgressFileMaxBytes);
    LogCapture log;
    CampaignProgress_Save(big);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"campaign progress: \"" + LoggedPath() + "\" would be " +
                                                     std::to_string(package->size()) +
                                                     " bytes, above the reader's 1 MiB; the old file is kept"}));
    EXPECT_EQ(Bytes_ReadFile(FilePath()), old);
    EXPECT_FALSE(std::filesystem::exists(FilePath() + ".tmp"));

    // A smaller one of the same kind is written and read back.
    ProgressModel fits = ProgressModel_PoorlyPacking("big", 80, 7);
    CampaignProgress_Save(fits);
    EXPECT_EQ(CampaignProgress_Load(), fits);
}

TEST_F(CampaignProgressFileTest, ReadOnlyFolderKeepsTheOldFile) {
    CampaignProgress_Save(GrowingModel(8));
    Bytes old = Bytes_ReadFile(FilePath());
    if (!ReadOnlyFolder_Make(Save(), &immutable_)) GTEST_SKIP() << "no way to make a folder read-only here";
    LogCapture log;
    CampaignProgress_Save(GrowingModel(9));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"campaign progress: writing \"" + LoggedPath() +
                                                     "\" failed, the old file is kept"}));
    EXPECT_EQ(Bytes_ReadFile(FilePath()), old);
    EXPECT_EQ(CampaignProgress_Load(), GrowingModel(8));
}

// Child processes save a growing model over and over; the test kills them
// at random moments. After every kill the file reads whole, as the model of
// the last save that finished or one after it.
TEST_F(CampaignProgressFileTest, WriterKilledAtRandomMomentsLeavesAWholeFile) {
    // A killed process leaves its written pages to the system, so a memory
    // file system shows the same as a disk, without the disk's flush times.
    if (std::filesystem::is_directory("/dev/shm")) {
        ASSERT_TRUE(root_.Enter("progress-kill", "/dev/shm"));
    }
    // Four writers at a time, each in a data folder of its own: a fork and
    // the child's first page copies cost far more than a save (about 20 and
    // 40 ms against 2 ms here), so the children's first saves overlap.
    constexpr int kLanes = 4, kRounds = 50;
    struct Lane {
        char16_t root[kDataRootUnits];
        std::string file;
        uint32_t last = 1;
        pid_t pid = 0;
        int ready = -1;
    };
    Lane lanes[kLanes];
    char16_t parentRoot[kDataRootUnits];
    memcpy(parentRoot, DataRoot, sizeof DataRoot);
    for (int l = 0; l < kLanes; ++l) {
        std::string folder = root_.path() + "/lane" + std::to_string(l);
        std::filesystem::create_directories(folder + "/save");
        std::u16string engine = EnginePath(folder);
        memset(lanes[l].root, 0, sizeof lanes[l].root);
        memcpy(lanes[l].root, engine.data(), engine.size() * sizeof(char16_t));
        lanes[l].file = folder + "/save/kampagne.dat";
    }
    auto enter = [&](const Lane& lane) { memcpy(DataRoot, lane.root, sizeof DataRoot); };

    // The kills fall anywhere within about four saves (a save is timed here first).
    enter(lanes[0]);
    auto start = std::chrono::steady_clock::now();
    for (uint32_t n = 1; n <= 5; ++n) CampaignProgress_Save(GrowingModel(n));
    const auto save = (std::chrono::steady_clock::now() - start) / 5;
    const uint32_t window =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(save).count() * 4 + 500);
    for (const Lane& lane : lanes) {
        enter(lane);
        CampaignProgress_Save(GrowingModel(1));
    }

    // The child says when its first save is done, so that the kill falls
    // among the saves that follow.
    auto startWriter = [&](Lane& lane) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        enter(lane);
        lane.pid = fork();
        ASSERT_GE(lane.pid, 0);
        if (lane.pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            CampaignProgress_Save(GrowingModel(lane.last + 1));
            (void)!write(ready[1], "r", 1);
            for (uint32_t n = lane.last + 2; n < lane.last + 100000; ++n) CampaignProgress_Save(GrowingModel(n));
            _exit(0);
        }
        close(ready[1]);
        lane.ready = ready[0];
    };
    for (Lane& lane : lanes) {
        startWriter(lane);
        if (HasFatalFailure()) return;
    }
    // The lanes take turns: while one writer is killed and its file read,
    // the others run; a lane gets its next writer at once.
    std::mt19937 random(20261215);
    uint32_t kills = 0, advanced = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (Lane& lane : lanes) {
            char byte;
            ASSERT_EQ(read(lane.ready, &byte, 1), 1);
            close(lane.ready);
            usleep(random() % window);
            kill(lane.pid, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(lane.pid, &status, 0), lane.pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            ++kills;
            ProgressModel model;
            ASSERT_TRUE(ReadModel(Bytes_ReadFile(lane.file), &model)) << "after kill " << kills;
            ASSERT_EQ(model.sections.size(), 1u);
            uint32_t n = model.sections[0].fingerprintCrc;
            ASSERT_GT(n, lane.last) << "after kill " << kills;
            ASSERT_EQ(model, GrowingModel(n)) << "after kill " << kills;
            advanced += n > lane.last + 1 ? 1 : 0;
            lane.last = n;
            if (round + 1 < kRounds) startWriter(lane);
            if (HasFatalFailure()) return;
        }
    }
    memcpy(DataRoot, parentRoot, sizeof DataRoot);
    EXPECT_EQ(kills, 200u);
    // Many children finished more saves than the first before they were killed.
    EXPECT_GT(advanced, kills / 4);
    std::printf("kill test: %u kills, %u after a further save, %.1f ms a save\n", kills, advanced,
                std::chrono::duration<double, std::milli>(save).count());
}

}  // namespace
