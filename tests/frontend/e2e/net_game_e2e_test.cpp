// A network game of the real program over real UDP, end to end: three
// copies of the program with the network game's script linked in
// (net_game_script.cpp), each in a process of its own on a loopback network
// of its own (tests/net/loopback_net.h), each bound to its own address with
// IP=". The host starts with HOST NAME="h" SPIELER="3" SPIEL="t"
// NETZWERK="1"; client c1 joins it directly with CLIENT=", client c2 through
// the fault proxy in front of it (loss, duplication, reordering), and c2's
// game folder lacks the sample level, which it receives from the host. The
// scripts chat, start, choose the sample level, get ready on the faction
// setup and the briefing and play (c1 reads back the side panel's row of
// the base h and c2 share: it names both); the test compares the world
// hashes every peer wrote at each step. c2 leaves and the others show its line, once; the host
// is killed and c1 goes on alone. c1 runs in a real window under Xvfb, the
// others offscreen; c2 joins after c1, and c1's lobby page with the three
// names is compared with net_client_lobby_e2e_expected.pcx outside its
// latency column (QORVANE_NET_WRITE_EXPECTED=1 writes it again), and its
// screenshot must hold the same frame. No log holds a fatal line.
//
// The 3,000 steps run as fast as the lockstep lets them (the scripts empty
// the pulse countdown, vsync is off): one tick of two steps per round trip
// through both mailbox timers, some 60 to 75 s under the sanitizers on an
// idle machine here. The scenario runs below take some 7 to 15 s each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/x_server.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/frontend/e2e/program_run.h"
#include "tests/net/loopback_net.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = QORVANE_NET_GAME_PROGRAM_PATH;
constexpr const char* kImageFolder = QORVANE_NET_IMAGE_FOLDER;
constexpr uint32_t kPeers = 3;
constexpr uint32_t kSteps = 3000;
constexpr uint32_t kAloneSteps = 100;

// One peer: its role, game folder and command line.
struct Peer {
    const char* role;
    const char* name;
    std::vector<std::string> arguments;
    bool lacksSampleLevel;
};
// The lobby's roads: a host without NAME=, a client and a member that falls
// silent, all three reaching the host directly.
const Peer kRoadsPeers[kPeers] = {
    {"host", "h", {"-NOINTRO", "-IP=127.0.0.1", "-HOST", "-SPIELER=3", "-SPIEL=t", "-NETZWERK=1"}, false},
    {"client", "c1", {"-NOINTRO", "-IP=127.0.0.2", "-NAME=c1", "-CLIENT=127.0.0.1"}, false},
    {"silent", "c2", {"-NOINTRO", "-IP=127.0.0.3", "-NAME=c2", "-CLIENT=127.0.0.1"}, false},
};
// A level played to its end by three (all reaching the host directly): after
// it the second client leaves on its briefing.
const Peer kAfterGamePeers[kPeers] = {
    {"host", "h", {"-NOINTRO", "-IP=127.0.0.1", "-NAME=h", "-HOST", "-SPIELER=3", "-SPIEL=t", "-NETZWERK=1"}, false},
    {"client", "c1", {"-NOINTRO", "-IP=127.0.0.2", "-NAME=c1", "-CLIENT=127.0.0.1"}, false},
    {"leaver", "c2", {"-NOINTRO", "-IP=127.0.0.3", "-NAME=c2", "-CLIENT=127.0.0.1"}, false},
};
// The lobby's leave: the host, which names its game on the game setup, and
// two clients whose names are empty (NAME="") and blanks (three), each
// reaching the host directly.
const Peer kLobbyLeavePeers[kPeers] = {
    {"host", "h", {"-NOINTRO", "-IP=127.0.0.1", "-NAME=h", "-HOST", "-SPIELER=3", "-NETZWERK=1"}, false},
    {"client", "c1", {"-NOINTRO", "-IP=127.0.0.2", "-NAME=", "-CLIENT=127.0.0.1"}, false},
    {"leaver", "c2", {"-NOINTRO", "-IP=127.0.0.3", "-NAME=   ", "-CLIENT=127.0.0.1"}, false},
};
// The main menu's way into network play: one program, no network option.
const Peer kMenuPeers[1] = {{"menu", "m", {"-NOINTRO"}, false}};
const Peer kPeerTable[kPeers] = {
    {"host", "h", {"-NOINTRO", "-IP=127.0.0.1", "-NAME=h", "-HOST", "-SPIELER=3", "-SPIEL=t", "-NETZWERK=1"}, false},
    {"client", "c1", {"-NOINTRO", "-SOFTWARE", "-IP=127.0.0.2", "-NAME=c1", "-CLIENT=127.0.0.1"}, false},
    {"leaver", "c2", {"-NOINTRO", "-IP=127.0.0.3", "-NAME=c2", "-CLIENT=127.0.0.102"}, true},
};

// The text of the note that begins with `head` in `output`, up to " (" (or
// the line's end); "" when there is none.
std::string NoteAfter(const std::string& output, const std::string& head) {
    const size_t at = output.find(head);
    if (at == std::string::npos) return "";
    const size_t from = at + head.size();
    const size_t end = std::min(output.find(" (", from), output.find('\n', from));
    return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

class NetGameEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GameDirectory_MakeTempRoot("net-e2e", &root_, &error)) << error;
        base_ = root_;
    }
    // Fresh game folders under `run` for the first `count` peers of the
    // table; `whole`: the whole sample game directory, with the timed, the
    // workshop and the skirmish levels.
    void MakePeers(const std::string& run, uint32_t count, bool whole = false) {
        std::string error;
        root_ = base_ + "/" + run;
        shared_ = root_ + "/shared";
        fs::create_directories(shared_);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string folder = Folder(i);
            fs::create_directories(folder + "/tmp");
            GameDirectoryOptions options;
            options.timedLevel = whole;
            options.workshopLevel = whole;
            options.skirmishLevel = whole;
            if (peers_[i].lacksSampleLevel) options.leaveOut = {"level\\sample.lev", "level\\sample.fld", "level\\level.dat"};
            ASSERT_TRUE(GameDirectory_Create(folder + "/game", &error, options)) << error;
            if (peers_[i].lacksSampleLevel) WriteLevelsWithoutTheSample(folder + "/game");
            ASSERT_TRUE(GameDirectory_LinkProgram(folder + "/game", kProgram, &error)) << error;
        }
        // The client in the X window plays in a window: without a window
        // manager a fullscreen switch only waits for its time-out.
        if (count > 1) std::ofstream(Folder(1) + "/game/qorvane.ini") << "[display]\ndisplay_mode=window\n";
    }
    void TearDown() override {
        // QORVANE_NET_KEEP=1 keeps the peers' folders (logs, screenshots) to look at.
        const char* keep = getenv("QORVANE_NET_KEEP");
        if (keep != nullptr && keep[0] == '1') {
            std::printf("kept %s\n", base_.c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    // The level catalog without the sample level's row (its first): the
    // level set this client reports lacks it, so the host sends it.
    static void WriteLevelsWithoutTheSample(const std::string& game) {
        for (const auto& [path, bytes] : CatalogFixture_SampleFiles()) {
            if (path != "level\\level.dat") continue;
            ASSERT_GE(bytes.size(), 512u);
            fs::create_directories(game + "/level");
            std::ofstream(game + "/level/level.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()) + 256, static_cast<std::streamsize>(bytes.size() - 256));
        }
    }
    std::string Folder(uint32_t i) const { return root_ + "/" + peers_[i].name; }
    // Lines that read as faults and that a normal network game must not log:
    // a faction setup refreshed before the factions were assigned, the
    // repeats of lobby packets that a busy peer leaves waiting, and a join
    // refused as full where the lobby had room for it.
    void ExpectNoFaultLines(uint32_t peers) const {
        for (uint32_t i = 0; i < peers; ++i) {
            for (const char* line : {"faction setup: player faction index", "UiTransferMailbox_ReceiveChunk: a sender's",
                                     "of a sender outside the session", "is full, not joined"}) {
                EXPECT_EQ(Log(i).find(line), std::string::npos) << line << "\n" << Diagnostics(i);
            }
        }
    }
    // The peer's notes (a member started again: both programs' in turn).
    std::string Output(uint32_t i) const {
        return ProgramRun_ReadFile(Folder(i) + "/output.txt") + ProgramRun_ReadFile(Folder(i) + "/output-again.txt");
    }
    std::string Log(uint32_t i) const { return ProgramRun_ReadFile(Folder(i) + "/game/qorvane.log"); }
    std::string Diagnostics(uint32_t i) const {
        return std::string(peers_[i].name) + " output:\n" + Output(i) + "\n" + peers_[i].name + " log:\n" + Log(i);
    }

    // The environment of peer i: the test's own without the display and
    // folder variables, then the peer's.
    std::vector<std::string> Environment(uint32_t i) const {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            for (const char* name : {"SDL_VIDEO_DRIVER=", "SDL_AUDIO_DRIVER=", "TMPDIR=", "XDG_RUNTIME_DIR=",
                                     "DISPLAY=", "WAYLAND_DISPLAY=", "QORVANE_NET_", "OPEN_QORVANE_", "VK_ICD_FILENAMES="}) {
                if (entry.rfind(name, 0) == 0) entry.clear();
            }
            if (!entry.empty()) environment.push_back(entry);
        }
        const bool window = i == 1 && !display_.empty();
        environment.push_back(std::string("SDL_VIDEO_DRIVER=") + (window ? "x11" : "offscreen"));
        if (window) environment.push_back("DISPLAY=" + display_);
        environment.push_back("SDL_AUDIO_DRIVER=dummy");
        // Frames as fast as they come, so the steps are; the window's client
        // presents through SDL's own renderer (no Vulkan driver to find),
        // which Xvfb serves faster than the software Vulkan driver.
        environment.push_back("OPEN_QORVANE_VSYNC=0");
        if (window) environment.push_back("VK_ICD_FILENAMES=/nonexistent");
        environment.push_back("TMPDIR=" + Folder(i) + "/tmp");
        environment.push_back("XDG_RUNTIME_DIR=" + Folder(i) + "/tmp");
        environment.push_back(std::string("QORVANE_NET_ROLE=") + peers_[i].role);
        if (peers_ == kRoadsPeers) environment.push_back("QORVANE_NET_ROADS=1");
        if (peers_ == kLobbyLeavePeers) environment.push_back("QORVANE_NET_LOBBYLEAVE=1");
        environment.push_back("QORVANE_NET_STEPS=" + std::to_string(steps_));
        environment.push_back("QORVANE_NET_PLAYERS=" + std::to_string(players_));
        environment.push_back("QORVANE_NET_LEVEL=" + level_);
        environment.push_back("QORVANE_NET_ALONE=" + std::to_string(kAloneSteps));
        environment.push_back("QORVANE_NET_SHARED=" + shared_);
        environment.push_back("QORVANE_NET_HASHES=" + Folder(i) + "/hashes.txt");
        if (!wayOut_.empty()) environment.push_back("QORVANE_NET_WAYOUT=" + wayOut_);
        if (peers_ == kAfterGamePeers) environment.push_back(hostBack_ ? "QORVANE_NET_HOSTBACK=1" : "QORVANE_NET_AFTERGAME=1");
        if (holdStart_) environment.push_back("QORVANE_NET_HOLDSTART=1");
        if (window) {
            // The client lobby's frame, compared with the checked-in image;
            // QORVANE_NET_WRITE_EXPECTED=1 writes the frame over it instead.
            const std::string image = std::string(kImageFolder) + "/net_client_lobby_e2e_expected.pcx";
            const char* write = getenv("QORVANE_NET_WRITE_EXPECTED");
            environment.push_back((write != nullptr && write[0] != 0 ? "QORVANE_NET_LOBBY_WRITE=" : "QORVANE_NET_LOBBY_EXPECTED=") + image);
        }
        return environment;
    }

    // The lobby roads' member: its first program is killed in the lobby (by
    // its script) and started again at once from the same address; the
    // second stalls itself (SIGSTOP) and goes on (SIGCONT) once the host
    // dropped it at its start. Its line: the second program's wait status,
    // then "first" and the first's.
    void RunRestartedMember(int out) {
        const std::string folder = Folder(2);
        std::vector<std::string> environment = Environment(2);
        pid_t pid = ChildProcess_Start(folder + "/game/qorvane", environment, folder + "/game", folder + "/output.txt",
                                       peers_[2].arguments);
        int first = -1;
        if (pid > 0) waitpid(pid, &first, 0);
        environment.push_back("QORVANE_NET_AGAIN=1");
        pid = ChildProcess_Start(folder + "/game/qorvane", environment, folder + "/game", folder + "/output-again.txt",
                                 peers_[2].arguments);
        const int status = WaitContinuing(pid, "silent", "member-dropped");
        WriteText(out, std::to_string(status) + " first " + std::to_string(first) + "\n");
    }
    // Waits for `pid` to end; once the markers `stalled` (the program
    // stopped itself) and `goOn` are there it is continued (SIGCONT), or
    // `orAfter` after `stalled` came when that is not zero. Killed when it
    // has not ended in time. Its wait status.
    int WaitContinuing(pid_t pid, const char* stalled, const char* goOn,
                       std::chrono::seconds orAfter = std::chrono::seconds(0)) {
        int status = -1;
        bool continued = false;
        std::chrono::steady_clock::time_point stalledAt{};
        TestWait_Until([&] {
            if (pid <= 0) return true;
            const bool stopped = fs::exists(shared_ + "/" + stalled);
            if (stopped && stalledAt == std::chrono::steady_clock::time_point{}) {
                stalledAt = std::chrono::steady_clock::now();
            }
            const bool late = orAfter.count() != 0 && stopped && std::chrono::steady_clock::now() - stalledAt >= orAfter;
            if (!continued && stopped && (fs::exists(shared_ + "/" + goOn) || late)) {
                kill(pid, SIGCONT);
                continued = true;
            }
            return waitpid(pid, &status, WNOHANG) == pid;
        });
        if (pid > 0 && !WIFEXITED(status) && !WIFSIGNALED(status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        return status;
    }

    // Peer i's program, run to its end inside the namespace: its wait status.
    void RunPeer(uint32_t i, int out) {
        // The clients start once the host's lobby runs (its script's marker).
        if (i != 0) TestWait_Until([&] { return fs::exists(shared_ + "/host-lobby"); });
        // The leaver joins once the client is in the lobby (the lists' order
        // is then the same in every run); in the session of three games the
        // client joins after the leaver, whose player number is then the
        // lower one.
        const bool games = peers_ == kAfterGamePeers && !hostBack_;
        if (i == 2 && !games) TestWait_Until([&] { return fs::exists(shared_ + "/client-lobby"); });
        if (i == 1 && games) TestWait_Until([&] { return fs::exists(shared_ + "/leaver-lobby"); });
        if (i == 2 && peers_ == kRoadsPeers) {
            RunRestartedMember(out);
            return;
        }
        const pid_t pid = ChildProcess_Start(Folder(i) + "/game/qorvane", Environment(i), Folder(i) + "/game",
                                             Folder(i) + "/output.txt", peers_[i].arguments);
        int status = -1;
        if (i == 1 && peers_ == kRoadsPeers) {
            // The roads' client stalls on the scenario selection and goes
            // on once its host has left.
            status = WaitContinuing(pid, "client-stalled", "host-left");
        } else if (i == 1 && holdStart_) {
            // The held client goes on once its host waited for it at the
            // start for 5 s (or, where the host shows no frame there and
            // cannot say so, 15 s after it stopped).
            status = WaitContinuing(pid, "client-held", "host-waited", std::chrono::seconds(15));
        } else if (pid > 0) {
            waitpid(pid, &status, 0);
        }
        WriteText(out, std::to_string(status) + "\n");
    }

    // Step -> hash, as peer i wrote them.
    std::map<uint32_t, std::string> Hashes(uint32_t i) const {
        std::map<uint32_t, std::string> hashes;
        std::istringstream in(ProgramRun_ReadFile(Folder(i) + "/hashes.txt"));
        uint32_t tick = 0;
        std::string hash;
        while (in >> tick >> hash) hashes[tick] = hash;
        return hashes;
    }

    // The first `steps` steps from the host's first: equal on peer i, or
    // the first difference or gap reported. The count compared.
    uint32_t CompareHashes(uint32_t i, uint32_t steps) const {
        const std::map<uint32_t, std::string> host = Hashes(0);
        const std::map<uint32_t, std::string> client = Hashes(i);
        const uint32_t first = host.empty() ? 0 : host.begin()->first;
        uint32_t compared = 0;
        for (uint32_t step = first; step < first + steps; ++step) {
            auto h = host.find(step), c = client.find(step);
            if (h == host.end() || c == client.end()) {
                ADD_FAILURE() << "step " << step << " missing on " << (h == host.end() ? "h" : kPeerTable[i].name);
                break;
            }
            if (h->second != c->second) {
                ADD_FAILURE() << "step " << step << ": h " << h->second << ", " << kPeerTable[i].name << " " << c->second;
                break;
            }
            ++compared;
        }
        return compared;
    }

    // The outpost's three games in one session: for each game, every peer
    // that played it read back the same players row, which names each of
    // the game's players once, under the base its own game gave it (as its
    // briefing named it); a staying player's base is the same in all three;
    // every peer's world hashes of the game are the host's.
    void ExpectTheSessionsGames() const {
        uint32_t bases[kPeers][4] = {};
        for (uint32_t g = 1; g <= 3; ++g) {
            SCOPED_TRACE("game " + std::to_string(g));
            const std::string game = "game " + std::to_string(g);
            const uint32_t players = g == 1 ? kPeers : 2;
            std::string rows[kPeers];
            for (uint32_t i = 0; i < players; ++i) {
                const std::string role = std::string(peers_[i].role) + ": ";
                const std::string base = NoteAfter(Output(i), role + game + ": the game gives it base ");
                bases[i][g] = base.empty() ? 0 : static_cast<uint32_t>(base[0] - '0');
                rows[i] = NoteAfter(Output(i), role + game + " results: ");
                EXPECT_NE(bases[i][g], 0u) << Diagnostics(i);
                EXPECT_FALSE(rows[i].empty()) << Diagnostics(i);
                if (i > 0) { EXPECT_EQ(rows[i], rows[0]) << peers_[i].name << " reads the players row otherwise"; }
            }
            // "f=name,name f=-": each player of the game once, under its base.
            std::map<std::string, uint32_t> named;
            std::istringstream columns(rows[0]);
            for (std::string column; columns >> column;) {
                const uint32_t f = static_cast<uint32_t>(column[0] - '0');
                std::istringstream names(column.substr(2));
                for (std::string name; std::getline(names, name, ',');) {
                    if (name == "-") continue;
                    EXPECT_EQ(named.count(name), 0u) << name << " named twice: " << rows[0];
                    named[name] = f;
                }
            }
            EXPECT_EQ(named.size(), players) << rows[0];
            for (uint32_t i = 0; i < players; ++i) {
                EXPECT_EQ(named[peers_[i].name], bases[i][g]) << peers_[i].name << " in " << rows[0];
            }
            // The world hashes of the game (its number keys them in hundred thousands).
            const std::map<uint32_t, std::string> host = Hashes(0);
            for (uint32_t i = 1; i < players; ++i) {
                const std::map<uint32_t, std::string> peer = Hashes(i);
                uint32_t compared = 0;
                for (auto h = host.lower_bound(g * 100000); h != host.end() && h->first < (g + 1) * 100000; ++h) {
                    auto p = peer.find(h->first);
                    if (p == peer.end()) continue;
                    EXPECT_EQ(p->second, h->second) << "step " << h->first % 100000 << " on " << peers_[i].name;
                    ++compared;
                }
                EXPECT_GE(compared, 2 * 20u - 1) << peers_[i].name;
            }
        }
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(bases[i][2], bases[i][1]) << peers_[i].name << "'s base after c2 left";
            EXPECT_EQ(bases[i][3], bases[i][1]) << peers_[i].name << "'s base in the third game";
        }
    }

    std::string base_, root_, shared_, display_, wayOut_;
    bool hostBack_ = false;
    bool holdStart_ = false;
    const Peer* peers_ = kPeerTable;
    uint32_t steps_ = kSteps, players_ = kPeers;
    std::string level_ = "levels:sample.";
};

TEST_F(NetGameEndToEndTest, ThreeProgramsPlayInLockstepThenOneLeavesAndTheHostDies) {
    MakePeers("three", kPeers);
    XServer server;
    display_ = server.Display();
    const std::vector<std::function<void()>> helpers = {[] { RunFaultProxy({kPeers, 5, 0, -1, 0, 0, {}}); }};
    const auto start = std::chrono::steady_clock::now();
    // Twice the common limit: the 3,000 steps alone took some 300 s with
    // the test pinned to two cores beside eight busy loops (load four times
    // those cores); both limits stay below the test's CTest limit.
    const std::vector<UdpPeerLine> lines =
        UdpProcesses_Run(kPeers, helpers, [this](uint32_t i, int out) { RunPeer(i, out); },
                         start + 2 * kTestWaitLimit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(lines.size(), kPeers);
    if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("the game took %.1f s\n", seconds);
    for (uint32_t i = 0; i < kPeers; ++i) {
        SCOPED_TRACE(kPeerTable[i].name);
        EXPECT_TRUE(lines[i].answered) << "no end\n" << Diagnostics(i);
        const int status = lines[i].answered ? std::stoi(lines[i].line) : -1;
        if (i == 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << Diagnostics(i);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(i);
        }
        EXPECT_EQ(Log(i).find("fatal"), std::string::npos) << Diagnostics(i);
    }
    // What each script saw on its way (its notes), by peer.
    const std::vector<std::vector<std::string>> seen = {
        {"host: three players in the lobby", "host: the chat lines of the host and the staying client arrived",
         "host: the scenario selection opened; the sample level double-clicked",
         "host: every player is ready; Continue pressed", "host: the clients reported ready; start pressed",
         "host: the game started", "host: the leaving client's line shows",
         "host: the leaving client's line shows once", "host: killed at step"},
        {"holds the captured client lobby frame", "client lobby frame equals the expected image",
         "client: three players in the lobby", "client: the host's chat line arrived",
         "client: holds the level of its own folder", "client: every player is ready",
         "client: holds the field grid of its own folder", "client: the game started",
         "client: game 1: the side panel's row of base 1 names h, c2 at 640x480",
         "client: the leaving client's line shows", "client: the leaving client's line shows once", "its line shows",
         "client: the lost host's line drawn whole",
         "client: went on alone to step", "client: the network game left led to the main menu, its session over",
         "client: back at the main menu"},
        {"leaver: three players in the lobby", "leaver: holds the level the host sent", "leaver: every player is ready",
         "leaver: holds the field grid the host sent", "leaver: the game started",
         "leaver: reached the last step; leaving the game",
         "leaver: the network game left led to the main menu, its session over", "leaver: back at the main menu"},
    };
    for (uint32_t i = 0; i < kPeers; ++i) {
        for (const std::string& line : seen[i]) {
            if (display_.empty() && line.find("client lobby frame") != std::string::npos) continue;  // no X window
            EXPECT_NE(Output(i).find(line), std::string::npos) << line << "\n" << Diagnostics(i);
        }
    }
    // A game left ends its session on both who left it.
    for (uint32_t i = 1; i < kPeers; ++i) {
        EXPECT_NE(Log(i).find("network: the network game was left, back to the main menu"), std::string::npos)
            << Diagnostics(i);
    }
    ExpectNoFaultLines(kPeers);
    // Every peer assigned the same factions.
    std::string factions[kPeers];
    for (uint32_t i = 0; i < kPeers; ++i) {
        const std::string output = Output(i);
        const size_t at = output.find("factions by player");
        factions[i] = at == std::string::npos ? "" : output.substr(at, output.find(" (", at) - at);
    }
    EXPECT_FALSE(factions[0].empty());
    EXPECT_EQ(factions[1], factions[0]);
    EXPECT_EQ(factions[2], factions[0]);
    for (uint32_t i = 0; i < kPeers; ++i) {
        std::printf("%s wrote %zu step hashes\n", kPeerTable[i].name, Hashes(i).size());
    }
    // The first kSteps steps of the game, from the host's first.
    for (uint32_t i = 1; i < kPeers; ++i) EXPECT_EQ(CompareHashes(i, kSteps), kSteps);
    for (uint32_t i = 0; i < kPeers; ++i) std::printf("%s\n", Output(i).c_str());
}

// The lobby's roads, three programs on loopback, all offscreen: the host
// started without NAME= lists itself by the system user's name on every
// screen; the client's chat line, typed on its chat line, shows on the
// host's screen while the host does nothing; the member killed in the lobby
// and started again from the same address joins and stays; stalled
// (stopped) when Start is clicked it is dropped at once, not holding the
// others for more than a second, and the host and the client each draw the
// line that it was dropped (in English and German), once; once it goes on it lands on the
// session list with the line that names its host; the client (playing in
// German) stalls past the start, on the scenario selection, and the host
// leaves by its leave key: continued, the client hears that the host ended
// the session and lands on the main menu, where that line naming the host
// shows whole. Every join, drop, leave and lost host has its log line.
std::string SystemUserName() {
    const passwd* entry = getpwuid(getuid());
    std::string name = entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
    if (name.empty()) name = "Player 1";
    return name.substr(0, 19);
}

TEST_F(NetGameEndToEndTest, LobbyRoadsChatAtOnceDropTheSilentAndLogEveryoneComingAndGoing) {
    peers_ = kRoadsPeers;
    MakePeers("roads", kPeers);
    // The client plays in German: the host's line is read back in German on
    // its pages, as the game's client reads the lost host's in English.
    std::ofstream(Folder(1) + "/game/qorvane.ini") << "[game]\nlanguage=de\n[display]\ndisplay_mode=window\n";
    const auto start = std::chrono::steady_clock::now();
    const std::vector<UdpPeerLine> lines =
        UdpProcesses_Run(kPeers, {}, [this](uint32_t i, int out) { RunPeer(i, out); }, start + kTestWaitLimit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(lines.size(), kPeers);
    if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
    std::printf("the roads took %.1f s\n", seconds);
    for (uint32_t i = 0; i < kPeers; ++i) {
        SCOPED_TRACE(kRoadsPeers[i].name);
        EXPECT_TRUE(lines[i].answered) << "no end\n" << Diagnostics(i);
        const int status = lines[i].answered ? std::stoi(lines[i].line) : -1;
        if (i == 2) {
            // The first program killed itself; the one started again ended in order.
            const size_t first = lines[i].line.find(" first ");
            const int killed = first == std::string::npos ? -1 : std::stoi(lines[i].line.substr(first + 7));
            EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << lines[i].line << "\n" << Diagnostics(i);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(i);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(i);
        }
        EXPECT_EQ(Log(i).find("fatal"), std::string::npos) << Diagnostics(i);
    }
    const std::string host = SystemUserName();
    const std::string named = "three players in the lobby; the host's row reads \"" + host + "\"";
    const std::vector<std::vector<std::string>> seen = {
        {"host: " + named, "host: the client's chat line shows", "host: no empty chat line shows", "host: Start clicked",
         "host: the silent member was dropped ",
         "host: the silent member's drop reads \"c2 no longer answered and was dropped from the game.\"",
         "host: the scenario selection shows ", "host: the leave key pressed",
         "host: back at the main menu"},
        {"client: " + named, "client: typed Enter, three blanks and Enter, then hello and Enter on the chat line",
         "client: the client's chat line shows", "client: no empty chat line shows",
         "client: the silent member's drop reads \"c2 antwortete nicht mehr und wurde aus dem Spiel genommen.\"",
         "client: the scenario selection shows", "client: stalls", "client: goes on",
         "client: the host ended the session; its line shows",
         "client: the host's line drawn whole",
         "client: back at the main menu"},
        {"silent: " + named, "silent: killed, to be started again from the same address",
         "silent: joined again from the same address and stayed in the lobby for 3 s", "silent: falls silent",
         "silent: resumed: back on the session list, the lost host's line names \"" + host + "\""},
    };
    for (uint32_t i = 0; i < kPeers; ++i) {
        for (const std::string& line : seen[i]) {
            EXPECT_NE(Output(i).find(line), std::string::npos) << line << "\n" << Diagnostics(i);
        }
    }
    // The host's end brought the client to the main menu.
    EXPECT_NE(Output(1).find("client: the main menu shows"), std::string::npos) << Diagnostics(1);
    // The silent member went at most a second after the click.
    const std::string output = Output(0);
    const size_t at = output.find("host: the silent member was dropped ");
    if (at != std::string::npos) {
        const int ms = std::stoi(output.substr(at + std::strlen("host: the silent member was dropped ")));
        EXPECT_LE(ms, 1000) << "the silent member held the others";
        RecordProperty("dropMilliseconds", std::to_string(ms));
    }
    // Every join, drop, leave and lost host in the log.
    const std::vector<std::vector<std::string>> logged = {
        {"network: player 1 \"c1\" joined from 127.0.0.2, admitted to the lobby",
         "network: player 2 \"c2\" joined from 127.0.0.3, admitted to the lobby",
         "network: player 2 \"c2\" has not answered the lobby by the start, dropped from the lobby",
         "network: left the session by the leave key"},
        {"network: joined the session of the host at 127.0.0.1 as player 1",
         "network: player 0 \"" + host + "\" is in the lobby", "network: player 2 \"c2\" is in the lobby",
         "network: the host \"" + host + "\" ended the session"},
        {"network: joined the session of the host at 127.0.0.1 as player 2"},
    };
    for (uint32_t i = 0; i < kPeers; ++i) {
        for (const std::string& line : logged[i]) {
            EXPECT_NE(Log(i).find(line), std::string::npos) << line << "\n" << Diagnostics(i);
        }
    }
    ExpectNoFaultLines(2);
    for (uint32_t i = 0; i < kPeers; ++i) std::printf("%s\n", Output(i).c_str());
}

// The lobby's leave, the names and their limit, three programs on loopback,
// all offscreen: the host h (English, 1024x768), started without a game's
// name, finds its game setup's Create unusable with the line that says what
// it needs, types a name longer than a name holds (the field keeps its
// first 19 characters, Create can be used, the line goes) and creates the
// game; two clients join, c1 with NAME="" (in German at 800x600) and c2
// with a name of blanks (at 640x480), in that order: every screen reads the
// lobby's list as h, Player 2 and Player 3, drawn, and the host's log says
// of each that its name was blank. c2 leaves the lobby by its Back, and h
// and c1 each draw the line that Player 3 left the game, once (a second
// later still once); on the session list c2 finds the game's row naming
// the game whole, types a name of 22 characters (the field keeps 19),
// joins again by a click on the game's row and Join (every screen draws its
// name whole) and leaves by Back again: one more line on each, with that
// name. Then c1 leaves by the leave key (its line on h), and all quit in
// order. Some 13 s under the sanitizers.
TEST_F(NetGameEndToEndTest, ALeaveFromTheLobbyReadsOnEveryScreenAndNamesAreNumberedAndWhole) {
    peers_ = kLobbyLeavePeers;
    MakePeers("lobbyleave", kPeers);
    const char* settings[kPeers] = {"[display]\nwidth=1024\nheight=768\ndisplay_mode=window\n",
                                    "[game]\nlanguage=de\n[display]\nwidth=800\nheight=600\ndisplay_mode=window\n",
                                    "[display]\nwidth=640\nheight=480\ndisplay_mode=window\n"};
    for (uint32_t i = 0; i < kPeers; ++i) std::ofstream(Folder(i) + "/game/qorvane.ini") << settings[i];
    const auto start = std::chrono::steady_clock::now();
    const std::vector<UdpPeerLine> lines =
        UdpProcesses_Run(kPeers, {}, [this](uint32_t i, int out) { RunPeer(i, out); }, start + kTestWaitLimit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(lines.size(), kPeers);
    if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
    std::printf("the lobby's leave took %.1f s\n", seconds);
    RecordProperty("seconds", std::to_string(seconds));
    for (uint32_t i = 0; i < kPeers; ++i) {
        SCOPED_TRACE(kLobbyLeavePeers[i].name);
        EXPECT_TRUE(lines[i].answered) << "no end\n" << Diagnostics(i);
        const int status = lines[i].answered ? std::stoi(lines[i].line) : -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(i);
        EXPECT_EQ(Log(i).find("fatal"), std::string::npos) << Diagnostics(i);
    }
    const std::string typed = "bartholomew brownsm";
    const std::vector<std::vector<std::string>> seen = {
        {"host: the game setup without a game's name: Create waits, its line reads \"Type a game name to create the "
         "game.\" at 1024x768",
         "host: typed \"nineteen characters and more\": the field holds \"nineteen characters\", Create can be used "
         "and its line is gone; Create clicked",
         "host: the lobby's list draws h, Player 2 and Player 3 at 1024x768",
         "host: the lobby's list draws h, Player 2 and " + typed + " at 1024x768",
         "host: the leaver's Back (1) shows its line: \"Player 3 left the game.\"", "host: the leaver's line (1) shows once",
         "host: the leaver's Back (2) shows its line: \"" + typed + " left the game.\"",
         "host: the leaver's line (2) shows once",
         "host: the client's leave key shows its line: \"Player 2 left the game.\"", "host: back at the main menu"},
        {"client: the lobby's list draws h, Player 2 and Player 3 at 800x600",
         "client: the lobby's list draws h, Player 2 and " + typed + " at 800x600",
         "client: the leaver's Back (1) shows its line: \"Player 3 ist gegangen.\"", "client: the leaver's line (1) shows once",
         "client: the leaver's Back (2) shows its line: \"" + typed + " ist gegangen.\"",
         "client: the leaver's line (2) shows once", "client: the leave key pressed in the lobby",
         "client: back at the main menu"},
        {"leaver: the lobby's list draws h, Player 2 and Player 3 at 640x480", "leaver: Back clicked in the lobby (1)",
         "leaver: on the session list the game's row reads \"nineteen characters (h)\"",
         "leaver: typed \"bartholomew brownsmith\" as its name: the field holds \"" + typed + "\"",
         "leaver: on the session list; the game's row and Join clicked",
         "leaver: the lobby's list draws h, Player 2 and " + typed + " at 640x480",
         "leaver: Back clicked in the lobby (2)",
         "leaver: Back led to the session list twice; each Back read once on the others' screens"},
    };
    for (uint32_t i = 0; i < kPeers; ++i) {
        for (const std::string& line : seen[i]) {
            EXPECT_NE(Output(i).find(line), std::string::npos) << line << "\n" << Diagnostics(i);
        }
    }
    // The host numbered the blank names as it admitted them, and its log
    // says that they were blank (not that they were cleaned of anything);
    // c1's NAME="" was no name, not the system user's. It logged each leave
    // once.
    const std::string log = Log(0);
    for (const std::string& line :
         {std::string("network: join request of player 1 with a blank name, named \"Player 2\""),
          std::string("network: player 1 \"Player 2\" joined from 127.0.0.2, admitted to the lobby"),
          std::string("network: join request of player 2 with a blank name, named \"Player 3\""),
          "network: player 2 \"" + typed + "\" joined from 127.0.0.3, admitted to the lobby"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << Diagnostics(0);
    }
    EXPECT_EQ(log.find("cleaned"), std::string::npos) << Diagnostics(0);
    EXPECT_NE(Log(1).find("network: NAME= gives an empty name, taken as a blank one"), std::string::npos)
        << Diagnostics(1);
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    EXPECT_EQ(count("network: player 2 \"Player 3\" joined from 127.0.0.3"), 1u) << Diagnostics(0);
    EXPECT_EQ(count("network: player 2 \"Player 3\" left the lobby"), 1u) << Diagnostics(0);
    EXPECT_EQ(count("network: player 2 \"" + typed + "\" left the lobby"), 1u) << Diagnostics(0);
    ExpectNoFaultLines(kPeers);
    if (HasFailure()) {
        for (uint32_t i = 0; i < kPeers; ++i) std::printf("%s\n", Output(i).c_str());
    }
}

// The sample's main menu offers network play: one program started without
// a network option (in a network namespace of its own, so that the session
// port binds), in English and German at 640x480 and 1024x768, points at the
// network block (its tooltip names network play, drawn whole), clicks it,
// lands on the network page (its title and Leave drawn whole), clicks Host
// (its name the system user's) and finds the game setup: the first time
// without a game's name, its Create unusable and the line that says what
// it needs drawn whole; it types a name longer than a name holds (the
// field keeps 19 characters, Create can be used, the line goes); the
// second time the name is kept, and emptied by keys the line is back
// until the name is typed again. Back to the session list, Leave, and it
// is back on the main menu; twice; then quits in order. The main menu, the
// tooltip, the network page and the game setup without and with a name
// are kept as screens (QORVANE_NET_KEEP=1). Some 5 s a run.
struct MenuRun {
    const char* language;
    uint32_t width, height;
    const char* tooltip;
    const char* title;
    const char* leave;
    const char* createNeeds;
};
const MenuRun kMenuRuns[] = {
    {"en", 640, 480, "Network game", "Network game", "Leave", "Type a game name to create the game."},
    {"de", 640, 480, "Netzwerkspiel", "Netzwerkspiel", "Verlassen", "Gib einen Spielnamen ein, um das Spiel zu erstellen."},
    {"en", 1024, 768, "Network game", "Network game", "Leave", "Type a game name to create the game."},
    {"de", 1024, 768, "Netzwerkspiel", "Netzwerkspiel", "Verlassen",
     "Gib einen Spielnamen ein, um das Spiel zu erstellen."},
};

TEST_F(NetGameEndToEndTest, TheMainMenuLeadsIntoNetworkPlayAndBack) {
    peers_ = kMenuPeers;
    for (const MenuRun& run : kMenuRuns) {
        const std::string size = std::to_string(run.width) + "x" + std::to_string(run.height);
        const std::string name = std::string("menu-") + run.language + "-" + size;
        SCOPED_TRACE(name);
        MakePeers(name, 1);
        std::ofstream(Folder(0) + "/game/qorvane.ini")
            << "[game]\nlanguage=" << run.language << "\n[display]\nwidth=" << run.width << "\nheight=" << run.height
            << "\ndisplay_mode=window\n";
        players_ = 1;
        steps_ = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<UdpPeerLine> lines =
            UdpProcesses_Run(1, {}, [this](uint32_t i, int out) { RunPeer(i, out); }, start + kTestWaitLimit);
        ASSERT_EQ(lines.size(), 1u);
        if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
        std::printf("%s took %.1f s\n", name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_TRUE(lines[0].answered) << "no end\n" << Diagnostics(0);
        const int status = lines[0].answered ? std::stoi(lines[0].line) : -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(0);
        EXPECT_EQ(Log(0).find("fatal"), std::string::npos) << Diagnostics(0);
        const std::string needs = "\"" + std::string(run.createNeeds) + "\"";
        const std::string typed = "menu: typed \"nineteen characters and more\"";
        const std::string named = ": the field holds \"nineteen characters\", Create can be used and its line is gone";
        for (const std::string& line : std::vector<std::string>{
                 "menu: the network block's tooltip reads \"" + std::string(run.tooltip) + "\"",
              "menu: the network page shows (1): \"" + std::string(run.title) + "\" with \"" + run.leave + "\" at " + size,
              "menu: the game setup (1): Create waits for a game's name, its line reads " + needs + " at " + size,
              typed + " (1)" + named, std::string("menu: Leave led back to the main menu (1)"),
              "menu: the network page shows (2): \"" + std::string(run.title) + "\" with \"" + run.leave + "\" at " + size,
              std::string("menu: the game setup (2): the game's name kept, Create can be used, no line"),
              "menu: the game's name emptied (2): Create waits again, its line reads " + needs, typed + " (2)" + named,
              std::string("menu: Leave led back to the main menu (2)"), std::string("Alt+Q pressed")}) {
            EXPECT_NE(Output(0).find(line), std::string::npos) << line << "\n" << Diagnostics(0);
        }
        if (HasFailure()) return;
    }
}

// Every other scenario of the sample game directory that a network game can
// start, each played by a host and a client (the first two peers of the
// table, both offscreen, each with the whole sample directory) from the
// lobby: the host starts once its client is in, chooses the scenario on its
// page, and both get ready and play. The canyon is the level whose start the host once
// failed on (its field grid freed while the level still named it). After
// the run's steps both peers end themselves (the client first); a level that
// ends itself (steps 0) is played to its end: each peer presses Continue on
// its results page, the host offers the level again and the client takes it,
// both see its briefing again, the host discards it, and both reach the main
// menu and quit in order. Leaving a game while it runs is the three
// programs' test. The world hashes of host and client are equal at every
// step compared, no log holds a fatal line. (The three-program test above
// plays the island; the saves tab is off for a network game's host, so no
// savegame starts one.)
//
// Two rows are three programs (kAfterGamePeers; the host h in English at
// 1024x768, c1 in German at 800x600, c2 at 640x480). The outpost is played
// three times in one session, c2 (which joins first: the lower player
// number) leaving after the first game by its briefing's Leave: it lands on
// the main menu with its line; the host and c1 stay on their briefing, each
// shows c2's "left" line once, and the two play the level twice more; then
// the host's discard ends the session and c1's screen says the host ended
// it. Before each game every peer reads back the base its briefing names and
// finds it the base its game gives it; after each game it reads back the
// results page's players row: every player of that game once, each under
// the base it played, the same on every peer, and a player's base stays
// the same through the three games; in the first game c2 reads back the
// side panel's row of the base h and c1 share, naming both. In the other row the three meet on the
// faction setup, each types a chat line there, and the host's Back ends the
// session: both clients land on the main menu with the host's line as the
// message window's only line and no chat line drawn, the host on its main
// menu with no line of the session at all. Each peer's hashes
// of every game are equal to the host's.
enum class Three { kNo, kGames, kHostBack };
struct ScenarioRun {
    const char* name;
    const char* level;  // QORVANE_NET_LEVEL
    uint32_t steps;     // 0: until the level ends itself
    std::vector<std::string> seen;
    Three three = Three::kNo;
};
const ScenarioRun kScenarioRuns[] = {
    {"canyon", "levels:canyon.", 500, {"host: the scenario selection opened; the \"canyon.\" level double-clicked"}},
    {"campaign", "campaigns:sample", 500, {"host: the campaign \"sample\"'s first mission double-clicked"}},
    {"outpost", "levels:outpost.", 0, {"host: the level ended at step", "client: the level ended at step"}},
    {"outpost, three, three games, one leaves after the first",
     "levels:outpost.",
     0,
     {"leaver: game 1: the side panel's row of base 1 names h, c1 at 640x480",
      "leaver: Leave shows on the briefing after the game; clicked",
      "leaver: Leave led to the main menu, the session left; its line shows",
      "host: the leaving client's line shows on the briefing; two players stay",
      "client: the leaving client's line shows on the briefing; two players stay",
      "host: the leaving client's line shows once", "client: the leaving client's line shows once",
      "host: discard pressed", "client: the host's discard ended the session; its line shows"},
     Three::kGames},
    {"outpost, three, the host goes back from the faction setup",
     "levels:outpost.",
     0,
     {"host: the three players' chat lines typed on the faction setup arrived",
      "client: the three players' chat lines typed on the faction setup arrived",
      "leaver: the three players' chat lines typed on the faction setup arrived",
      "host: every player is on the faction setup; Back pressed",
      "host: the host's Back ended its session: its main menu shows no line of it", "host: back at the main menu",
      "client: the host's Back ended the session: the main menu shows",
      "leaver: the host's Back ended the session: the main menu shows"},
     Three::kHostBack},
    {"workshop", "levels:workshop.", 500, {"host: the scenario selection opened; the \"workshop.\" level double-clicked"}},
    {"skirmish", "levels:skirmish.", 500, {"host: the scenario selection opened; the \"skirmish.\" level double-clicked"}},
};

TEST_F(NetGameEndToEndTest, EveryOtherSampleScenarioRunsInLockstepOnAHostAndAClient) {
    for (const ScenarioRun& run : kScenarioRuns) {
        SCOPED_TRACE(run.name);
        const bool three = run.three != Three::kNo;
        const uint32_t peers = three ? kPeers : 2;
        peers_ = three ? kAfterGamePeers : kPeerTable;
        hostBack_ = run.three == Three::kHostBack;
        MakePeers(std::string(run.name).substr(0, std::string(run.name).find(',')) + std::to_string(peers) +
                      (hostBack_ ? "back" : ""),
                  peers, true);
        // The staying client of the three plays in German: the language
        // changes no step of the game, so its level ends with the others'.
        // The host's and c1's settings hold names of earlier sessions, which
        // no screen of this one may show (NAME= names them here).
        if (three) {
            std::ofstream(Folder(0) + "/game/qorvane.ini")
                << "[game]\nplayer_name=old host\n[display]\nwidth=1024\nheight=768\ndisplay_mode=window\n";
            std::ofstream(Folder(1) + "/game/qorvane.ini")
                << "[game]\nlanguage=de\nplayer_name=Gast\n[display]\nwidth=800\nheight=600\ndisplay_mode=window\n";
            std::ofstream(Folder(2) + "/game/qorvane.ini") << "[display]\nwidth=640\nheight=480\ndisplay_mode=window\n";
        }
        steps_ = run.steps;
        players_ = peers;
        level_ = run.level;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<UdpPeerLine> lines = UdpProcesses_Run(
            peers, {}, [this](uint32_t i, int out) { RunPeer(i, out); }, start + kTestWaitLimit);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(lines.size(), peers);
        if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
        std::printf("%s took %.1f s\n", run.name, seconds);
        for (uint32_t i = 0; i < peers; ++i) {
            SCOPED_TRACE(peers_[i].name);
            EXPECT_TRUE(lines[i].answered) << "no end\n" << Diagnostics(i);
            const int status = lines[i].answered ? std::stoi(lines[i].line) : -1;
            if (run.steps == 0) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(i);
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << Diagnostics(i);
            }
            EXPECT_EQ(Log(i).find("fatal"), std::string::npos) << Diagnostics(i);
            if (hostBack_) continue;
            const std::string role = std::string(peers_[i].role) + ": ";
            std::vector<std::string> lines = {"the game started"};
            if (run.steps == 0) {
                lines.insert(lines.end(), {"the results page shows at step", "; Continue pressed",
                                           "the briefing of the level played opened again"});
                if (i < 2) lines.push_back("back at the main menu");
                if (i == 1) lines.push_back("holds the level and its grid the host sent again");
            } else {
                lines.push_back("killed at step");
            }
            for (const std::string& line : lines) {
                EXPECT_NE(Output(i).find(line[0] == ';' ? line : role + line), std::string::npos)
                    << role + line << "\n" << Diagnostics(i);
            }
        }
        std::string all;
        for (uint32_t i = 0; i < peers; ++i) all += Output(i);
        for (const std::string& line : run.seen) EXPECT_NE(all.find(line), std::string::npos) << line;
        if (hostBack_) {
            for (uint32_t i = 1; i < peers; ++i) {
                EXPECT_NE(Log(i).find("network: the host \"h\" ended the session"), std::string::npos) << Diagnostics(i);
            }
            EXPECT_NE(Log(0).find("network: ended the session, back to the main menu"), std::string::npos)
                << Diagnostics(0);
        } else if (run.three == Three::kGames) {
            ExpectTheSessionsGames();
        } else {
            uint32_t steps = run.steps;
            if (steps == 0) {
                // As many as both ran before the end; the level's script ends it
                // at its second evaluation, 20 steps apart, in step 40 (whose
                // world tick no longer runs).
                steps = static_cast<uint32_t>(std::min(Hashes(0).size(), Hashes(1).size()));
                EXPECT_GE(steps, 2 * 20u - 1);
            }
            EXPECT_EQ(CompareHashes(1, steps), steps);
        }
        if (HasFailure()) {
            for (uint32_t i = 0; i < peers; ++i) std::printf("%s\n", Output(i).c_str());
            return;
        }
    }
    hostBack_ = false;
}

// A network game's start waits until every player has reached it, and the
// wait is shown as every frame of the program is: a host and a client
// (offscreen, vsync off) play the island, the client stopped (SIGSTOP) as
// its frontend turns to the game, so that the host waits at the start until
// the test lets the client go on (once the host says it waited 5 s). The
// host presents frames all through its wait: at least one a second, never
// two more than 2 s apart, and no more than the main loop's 60 a second,
// each with the waiting cursor drawn; no hang report is written; then both
// play 40 steps in lockstep. Some 15 s.
double NumberAfter(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + head.size(), nullptr);
}

TEST_F(NetGameEndToEndTest, TheStartsWaitPresentsItsFramesWhileAClientIsHeldBack) {
    MakePeers("holdstart", 2);
    players_ = 2;
    steps_ = 40;
    holdStart_ = true;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<UdpPeerLine> lines =
        UdpProcesses_Run(2, {}, [this](uint32_t i, int out) { RunPeer(i, out); }, start + kTestWaitLimit);
    holdStart_ = false;
    ASSERT_EQ(lines.size(), 2u);
    if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
    std::printf("the held start took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(kPeerTable[i].name);
        EXPECT_TRUE(lines[i].answered) << "no end\n" << Diagnostics(i);
        const int status = lines[i].answered ? std::stoi(lines[i].line) : -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << Diagnostics(i);
        EXPECT_EQ(Log(i).find("fatal"), std::string::npos) << Diagnostics(i);
        EXPECT_NE(Output(i).find(std::string(kPeerTable[i].role) + ": the game started"), std::string::npos)
            << Diagnostics(i);
    }
    EXPECT_NE(Output(1).find("client: held back at the start (stopped)"), std::string::npos) << Diagnostics(1);
    EXPECT_NE(Output(1).find("client: goes on to the start"), std::string::npos) << Diagnostics(1);
    // The host's wait, as its script counted the frames it presented.
    const std::string host = Output(0);
    const double waited = NumberAfter(host, "host: waited ");
    const double frames = NumberAfter(host, " s at the start, ");
    const double gap = NumberAfter(host, "presented, the longest gap ");
    std::printf("the host waited %.1f s at the start, %.0f frames, the longest gap %.2f s\n", waited, frames, gap);
    EXPECT_GE(waited, 5.0) << Diagnostics(0);
    EXPECT_GE(frames, waited) << "fewer than a frame a second\n" << Diagnostics(0);
    EXPECT_LE(frames, 60.0 * waited + 2.0) << "faster than the main loop's 60 frames a second\n" << Diagnostics(0);
    EXPECT_GE(gap, 0.0) << Diagnostics(0);
    EXPECT_LT(gap, 2.0) << Diagnostics(0);
    // Every frame of the wait shows the waiting cursor.
    const double cursors = NumberAfter(host, "the waiting cursor drawn in ");
    EXPECT_EQ(cursors, frames - 1) << Diagnostics(0);
    EXPECT_FALSE(fs::exists(Folder(0) + "/game/hang.log")) << ProgramRun_ReadFile(Folder(0) + "/game/hang.log");
    EXPECT_EQ(CompareHashes(1, steps_), steps_);
}

// Every page of a session has its way out, at every screen size: a host
// and a client (both offscreen, at the row's size and language) meet in the
// lobby, where each finds its chat line inside the lobby's window and over
// none of its controls; the client then leaves the session by the Leave
// button of the faction setup or the briefing (shown, usable, whole on the
// screen) and lands on the main menu with its session over; the host, once
// it dropped the silent client (whose name its faction setup then no longer
// draws), goes back by its own Back, which ends its session, and quits. No
// log holds a fault line.
struct WayOutRun {
    const char* page;  // QORVANE_NET_WAYOUT
    const char* language;
    uint32_t width, height;
};
const WayOutRun kWayOutRuns[] = {
    {"setup", "en", 640, 480},
    {"briefing", "de", 640, 480},
    {"briefing", "en", 1024, 768},
    {"setup", "de", 1280, 1024},
};

TEST_F(NetGameEndToEndTest, EveryPageOfTheSessionHasItsWayOutAndTheChatLineLiesInTheLobby) {
    for (const WayOutRun& run : kWayOutRuns) {
        const std::string name = std::string(run.page) + "-" + run.language + "-" + std::to_string(run.width);
        SCOPED_TRACE(name);
        MakePeers(name, 2);
        for (uint32_t i = 0; i < 2; ++i) {
            std::ofstream(Folder(i) + "/game/qorvane.ini")
                << "[game]\nlanguage=" << run.language << "\n[display]\nwidth=" << run.width
                << "\nheight=" << run.height << "\ndisplay_mode=window\n";
        }
        players_ = 2;
        steps_ = 0;
        wayOut_ = run.page;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<UdpPeerLine> lines =
            UdpProcesses_Run(2, {}, [this](uint32_t i, int out) { RunPeer(i, out); }, start + kTestWaitLimit);
        ASSERT_EQ(lines.size(), 2u);
        if (lines[0].line.rfind("skip ", 0) == 0) GTEST_SKIP() << lines[0].line.substr(5);
        std::printf("%s took %.1f s\n", name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const std::string size = std::to_string(run.width) + "x" + std::to_string(run.height);
        const std::vector<std::vector<std::string>> seen = {
            {"host: the chat line lies inside the lobby's window at " + size,
             std::string("host: the client was dropped; Back shows on the ") + run.page + " at " + size,
             "host: back at the main menu"},
            {"client: the chat line lies inside the lobby's window at " + size,
             std::string("client: Leave shows on the ") + run.page + " at " + size,
             "client: Leave led to the main menu, the session left"},
        };
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(kPeerTable[i].name);
            EXPECT_TRUE(lines[i].answered) << "no end\n" << Diagnostics(i);
            const int status = lines[i].answered ? std::stoi(lines[i].line) : -1;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Diagnostics(i);
            EXPECT_EQ(Log(i).find("fatal"), std::string::npos) << Diagnostics(i);
            for (const std::string& line : seen[i]) {
                EXPECT_NE(Output(i).find(line), std::string::npos) << line << "\n" << Diagnostics(i);
            }
        }
        EXPECT_NE(Log(1).find(std::string("network: left the session by the ") +
                              (std::string(run.page) == "setup" ? "faction setup's Leave" : "briefing's Leave")),
                  std::string::npos)
            << Diagnostics(1);
        EXPECT_NE(Log(0).find("network: ended the session, back to the main menu"), std::string::npos) << Diagnostics(0);
        if (std::string(run.page) == "setup") {
            EXPECT_NE(Output(0).find("host: the faction setup no longer lists the dropped client"), std::string::npos)
                << Diagnostics(0);
        }
        ExpectNoFaultLines(2);
        if (HasFailure()) {
            for (uint32_t i = 0; i < 2; ++i) std::printf("%s\n", Output(i).c_str());
            return;
        }
    }
}

}  // namespace

namespace {

// Where this user may not bind the session port (as root: the user nobody,
// with net.ipv4.ip_unprivileged_port_start above 929), the network page
// entered from the command line shows error 42 with the socket error and its
// remedy, and leaves for the main menu; the program runs on and quits in
// order. Skipped where the port can be bound.
bool CanBindSessionPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(929);
    const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return bound;
}

class NetPageRefusedEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
    }
    // The program as the user nobody when this test runs as root (the game
    // folder handed to it), else as this user: its wait status, -1 when it
    // did not end in time.
    int RunUnprivileged(const std::vector<std::string>& arguments) {
        const bool root = geteuid() == 0;
        if (root) {
            for (const auto& entry : fs::recursive_directory_iterator(root_)) {
                if (lchown(entry.path().c_str(), 65534, 65534) != 0) return -1;
            }
            if (chown(root_.c_str(), 65534, 65534) != 0) return -1;
        }
        std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "SDL_VIDEO_DRIVER=offscreen",
                                                "SDL_AUDIO_DRIVER=dummy", "TMPDIR=" + tmp_, "XDG_RUNTIME_DIR=" + tmp_,
                                                "HOME=" + tmp_, "QORVANE_NET_ROLE=refused"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
        }
        std::vector<std::string> all = {"-NOINTRO"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        pid_ = ChildProcess_Start(game_ + "/qorvane", environment, game_, root_ + "/output.txt", all, true);
        if (pid_ < 0) return -1;
        int status = 0;
        if (!TestWait_Until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        pid_ = -1;
        return status;
    }
};

TEST_F(NetPageRefusedEndToEndTest, ARefusedPortShowsErrorFortyTwoWithItsRemedyAndTheMenuComesBack) {
    const int canBind = ChildProcess_RunWithoutRoot([] { return CanBindSessionPort() ? 0 : 1; });
    if (canBind == 0) GTEST_SKIP() << "port 929 can be bound here without root's rights";
    if (canBind != 1) GTEST_SKIP() << "no process without root's rights could be made";
    ExpectRanToItsEnd(RunUnprivileged({"-NAME=h", "-HOST"}),
                      {"refused: the error box shows error 42 with the socket error 13 and the remedy \"UDP port 929 is "
                       "reserved for privileged programs: give the program the capability CAP_NET_BIND_SERVICE (sudo "
                       "setcap cap_net_bind_service=+ep on the program file) or lower "
                       "net.ipv4.ip_unprivileged_port_start to 929.\"",
                       "refused: the page was left for the main menu", "Alt+Q pressed"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_NE(log.find("network: the network could not be opened (socket error 13). UDP port 929 is reserved for "
                       "privileged programs"),
              std::string::npos)
        << Diagnostics();
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
}

}  // namespace
