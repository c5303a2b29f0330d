// Two peers on one small network of their own: each process sits in a network
// namespace of its own, both inside one user namespace (which an unprivileged
// user may create, and in which each may bind port 929), joined by a veth
// pair with a default route on each side. Both open the session port through
// NetTransport_Start, as the program does. On it: broadcasts and answers of
// the transport itself, and a lobby whose client finds the host by broadcast.
//
// The test process drives the two peers over pipes, one command line and one
// answer line at a time; every wait is bounded, and a peer that stops
// answering is killed. The namespaces, the veth pair and the sockets go away
// with the two processes.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/dllimports.h"
#include "core/lobby_players.h"
#include "frontend/frontend.h"
#include "net/session_lobby.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/udp_transport.h"
#include "session/tick.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/net/net_support.h"
#include "tests/net/udp_processes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostAddress = "10.77.0.1";
constexpr const char* kPeerAddress = "10.77.0.2";
// The longest a peer may take to answer one command (set-up included).
constexpr std::chrono::seconds kAnswerTimeout = kTestWaitLimit;

// iproute2's ip, wherever the system keeps it (sbin is often not on a
// user's path).
std::string FindIp() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

// Runs ip with `args`: "" on success, otherwise its output and status.
std::string RunIp(const std::string& ip, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ip.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ip.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "fork failed";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    std::string command = "ip";
    for (const std::string& a : args) command += " " + a;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return command + ": " + text + " (status " + std::to_string(status) + ")";
}

// The set-up's outcome as the first answer line: "ready", or "skip REASON"
// when the system refuses namespaces to this user, or "fail REASON".
std::string SetUpOutcome(const std::string& failure) {
    if (failure.empty()) return "ready";
    if (failure.find("Operation not permitted") != std::string::npos) {
        return "skip the system refuses network set-up in a user namespace: " + failure;
    }
    return "fail " + failure;
}

std::string AddressText(const NetPeerAddress& peer) {
    in_addr address{peer.address};
    return std::string(inet_ntoa(address)) + ":" + std::to_string(ntohs(peer.port));
}

// One frame of a lobby peer: the mailbox timer's drain, the frontend's
// network step and the page tick's network part by state.
void LobbyFrame() {
    UiTransferMailbox_ReceiveChunk();
    FrontendStepWait.store(0);
    Frontend_NetworkStep();
    switch (LobbyState) {
    case 1: Lobby_AgeSessionList(nullptr); break;
    case 2: Lobby_HostDropSilentPlayers(nullptr); break;
    case 3: NetSession_ClientLobbyTimeout(nullptr); break;
    default: break;
    }
}

// The names of the lobby's rows as a client shows them, "," after each.
std::string LobbyRowNames() {
    std::string names;
    for (uint32_t k = 0; k < NetLobby.lobbyCount && k < 8; ++k) {
        for (const char16_t* c = reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 56); *c != 0; ++c) {
            names.push_back(static_cast<char>(*c));
        }
        names.push_back(',');
    }
    return names;
}

// A lobby peer on the started transport for up to `ms` ms. The host (H0)
// waits for one client and serves it a while longer; the client (C1)
// queries the broadcast address, joins the first session it lists, and
// waits until its lobby shows two names. The answer: "state S players N
// names=..." and, on a client, " advert=ADDRESS".
std::string RunLobby(bool host, int ms) {
    UseStaticMailboxBuffers();
    if (!MemoryArena_Exists()) MemoryArena_Create();
    // The process inherits what earlier tests left: the lobby starts afresh
    // on the steady clock.
    NetLockstepSlots.ClockMicros = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
    };
    UiTransferMailbox_Reset();
    NetLockstep_Reset();
    NetLobby_Reset();
    NetCommandQueue_ResetFrontend();
    NetSessionAdvertCount = 0;
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i] = LobbyPlayerRecord{};
    NetSessionId = 0x12340000u | (host ? 0x111u : 0x222u);
    NetGamePage.chosenPlayers = 2;
    std::memcpy(NetGamePage.sessionName, u"Island", 14);
    FrontendWaitFlags = 0x10;
    NetTickInterval = 2;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].name[0] = host ? u'H' : u'C';
    LobbyPlayers[0].name[1] = host ? u'0' : u'1';
    NetSessionPlayerCount = 1;
    if (host) {
        LobbyPlayers[0].sessionId = NetSessionId;
        LobbyPlayers[0].timeout = -1;
        LobbyPlayers[0].reported = 1;
        LobbyPlayers[0].dataFlags = 3;
        NetModeFlags = 2;
        LobbyState = 2;
    } else {
        NetFrontendLockstep.localEmblemLoaded = 1;  // an emblem in place: nothing read from the game files
        NetGamePage.queryTarget = *UdpTransport_BroadcastAddress();
        LobbyState = 1;
    }
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    Clock::time_point done = end;
    std::string advert;
    for (uint32_t frame = 1; Clock::now() < std::min(end, done); ++frame) {
        LobbyFrame();
        if (host) {
            if (LobbyPlayers_Used() == 2 && done == end) done = Clock::now() + std::chrono::milliseconds(500);
        } else {
            if (LobbyState == 1 && NetSessionAdvertCount > 0 && frame % 8 == 0) {
                const SessionAdvert& listed = NetSessionAdverts()[0];
                std::memcpy(&NetGamePage.hostSessionId, listed.packet + 4, 4);
                NetGamePage.hostAddress = listed.host;
                advert = AddressText(listed.host);
                NetSession_SendJoinRequest();
            }
            if (LobbyState == 3 && NetLobby.lobbyCount == 2 && LobbyRowNames() == "H0,C1," && done == end) {
                done = Clock::now() + std::chrono::milliseconds(100);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    std::string answer = "state " + std::to_string(LobbyState) + " players " +
                         std::to_string(host ? LobbyPlayers_Used() : NetLobby.lobbyCount) + " names=";
    if (host) {
        for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
            for (uint32_t k = 0; k < 2 && LobbyPlayers[i].name[k] != 0; ++k) {
                answer.push_back(static_cast<char>(LobbyPlayers[i].name[k]));
            }
            answer.push_back(',');
        }
    } else {
        answer += LobbyRowNames() + " advert=" + advert;
    }
    return answer;
}

// A peer process: reads commands, answers each with one line.
//   start                  NetTransport_Start(0): "0" or the error number
//   restart-bound ADDRESS  Close, then start again with -IP="ADDRESS"
//   broadcast TAG          send a 32-byte datagram holding TAG to the broadcast address
//   send ADDRESS TAG       send it to ADDRESS (resolved by the transport)
//   answer TAG             send it to the sender of the last datagram awaited
//   await TAG MS           receive for up to MS ms until TAG arrives: every
//                          datagram seen as "TAG@ADDRESS:PORT", then "(timeout)"
//                          when TAG did not come
//   lobby-host MS / lobby-client MS   a lobby peer for up to MS ms (RunLobby)
void RunPeer(int commands, int answers) {
    NetPeerAddress lastSender{};
    auto datagram = [](const std::string& tag) {
        std::vector<uint8_t> bytes(32, 0);
        memcpy(bytes.data(), tag.data(), std::min<size_t>(tag.size(), 31));
        return bytes;
    };
    std::string line;
    while (ReadLine(commands, &line, Clock::now() + std::chrono::minutes(2))) {
        char word[32] = {}, first[64] = {}, second[64] = {};
        sscanf(line.c_str(), "%31s %63s %63s", word, first, second);
        const std::string command = word;
        std::string answer;
        if (command == "start") {
            answer = std::to_string(NetTransport_Start(0));
        } else if (command == "restart-bound") {
            CommandLine_ParseText((std::string("qorvane -IP=\"") + first + "\"").c_str());
            NetTransportSlots.Close();
            answer = std::to_string(NetTransport_Start(0));
        } else if (command == "broadcast") {
            std::vector<uint8_t> bytes = datagram(first);
            answer = std::to_string(NetTransportSlots.Send(UdpTransport_BroadcastAddress(), 32, bytes.data()));
        } else if (command == "send") {
            NetPeerAddress peer{};
            std::u16string text(first, first + strlen(first));
            std::vector<uint8_t> bytes = datagram(second);
            answer = NetTransportSlots.ResolveAddress(&peer, text.c_str()) != 0
                         ? "unresolved"
                         : std::to_string(NetTransportSlots.Send(&peer, 32, bytes.data()));
        } else if (command == "answer") {
            std::vector<uint8_t> bytes = datagram(first);
            answer = std::to_string(NetTransportSlots.Send(&lastSender, 32, bytes.data()));
        } else if (command == "await") {
            const std::string tag = first;
            const Clock::time_point end = Clock::now() + std::chrono::milliseconds(atoi(second));
            bool arrived = false;
            while (!arrived && Clock::now() < end) {
                uint8_t buffer[256];
                NetPeerAddress from{};
                if (!NetTransportSlots.Receive(&from, sizeof buffer, buffer)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                const std::string got(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<char*>(buffer), 32));
                answer += got + "@" + AddressText(from) + " ";
                if (got == tag) {
                    lastSender = from;
                    arrived = true;
                }
            }
            if (!arrived) answer += "(timeout)";
        } else if (command == "lobby-host" || command == "lobby-client") {
            answer = RunLobby(command == "lobby-host", atoi(first));
        } else {
            answer = "unknown command";
        }
        if (!WriteText(answers, answer + "\n")) break;
    }
    NetTransportSlots.Close();
}

struct Pipe {
    int read = -1, write = -1;
    bool Open() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void Close() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
        read = write = -1;
    }
};

// The host peer's process: enters a new user namespace (mapping the user to
// root inside) with a new network namespace, starts the other peer in a
// network namespace of its own within the same user namespace, joins the two
// with a veth pair, and then serves commands. The other peer configures its
// own side once the host has moved the pair's far end to it.
[[noreturn]] void RunHostProcess(const std::string& ip, Pipe hostCommands, Pipe hostAnswers, Pipe peerCommands,
                                 Pipe peerAnswers) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(hostCommands.write);
    close(hostAnswers.read);
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        const std::string reason = std::string("skip this process cannot enter a new user namespace: unshare: ") +
                                   strerror(errno) +
                                   (errno == EINVAL ? " (the process has other threads)" : "");
        WriteText(hostAnswers.write, reason + "\n");
        WriteText(peerAnswers.write, reason + "\n");
        _exit(0);
    }
    WriteMap("/proc/self/setgroups", "deny");
    if (!WriteMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        const std::string reason = std::string("skip the user namespace takes no id map: ") + strerror(errno);
        WriteText(hostAnswers.write, reason + "\n");
        WriteText(peerAnswers.write, reason + "\n");
        _exit(0);
    }
    Pipe joined, moved;  // peer -> host: namespace made; host -> peer: pair moved ('g') or not ('x')
    if (!joined.Open() || !moved.Open()) _exit(3);
    pid_t peer = fork();
    if (peer == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(hostCommands.read);
        close(hostAnswers.write);
        close(peerCommands.write);
        close(peerAnswers.read);
        close(joined.read);
        close(moved.write);
        if (unshare(CLONE_NEWNET) != 0) {
            WriteText(peerAnswers.write,
                      std::string("skip no second network namespace: unshare: ") + strerror(errno) + "\n");
            WriteText(joined.write, "x");
            _exit(0);
        }
        WriteText(joined.write, "j");
        char go = 0;
        if (read(moved.read, &go, 1) != 1 || go != 'g') _exit(0);
        std::string failure;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"link", "set", "lo", "up"}, {"addr", "add", std::string(kPeerAddress) + "/24", "dev", "qvp"},
              {"link", "set", "qvp", "up"}, {"route", "add", "default", "dev", "qvp"}}) {
            if (failure.empty()) failure = RunIp(ip, args);
        }
        WriteText(peerAnswers.write, SetUpOutcome(failure) + "\n");
        if (failure.empty()) RunPeer(peerCommands.read, peerAnswers.write);
        _exit(0);
    }
    close(peerCommands.read);
    close(peerCommands.write);
    close(peerAnswers.write);
    close(joined.write);
    close(moved.read);
    char made = 0;
    std::string failure;
    if (peer < 0) {
        failure = "fork failed";
    } else if (read(joined.read, &made, 1) != 1 || made != 'j') {
        failure = "the other peer has no network namespace";
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"link", "set", "lo", "up"},
          {"link", "add", "qvh", "type", "veth", "peer", "name", "qvp"},
          {"link", "set", "qvp", "netns", std::to_string(peer)},
          {"addr", "add", std::string(kHostAddress) + "/24", "dev", "qvh"},
          {"link", "set", "qvh", "up"},
          {"route", "add", "default", "dev", "qvh"}}) {
        if (failure.empty()) failure = RunIp(ip, args);
    }
    WriteText(moved.write, failure.empty() ? "g" : "x");
    WriteText(hostAnswers.write, SetUpOutcome(failure) + " " + std::to_string(peer) + "\n");
    if (failure.empty()) RunPeer(hostCommands.read, hostAnswers.write);
    close(hostAnswers.write);
    if (peer > 0) waitpid(peer, nullptr, 0);
    _exit(0);
}

class NamespacePeers : public ::testing::Test {
protected:
    void SetUp() override {
        savedKindCount_ = NetTransportKindCount;
        ASSERT_TRUE(UdpProcesses_LoadTransport());
    }
    void TearDown() override {
        for (int fd : {hostCommands_, hostAnswers_, peerCommands_, peerAnswers_}) {
            if (fd >= 0) close(fd);
        }
        // Closed pipes end both peers; peers that do not end in time are
        // killed (the other peer also dies with the host process).
        if (host_ > 0) {
            const Clock::time_point end = Clock::now() + kTestWaitLimit;
            bool ended = false;
            while (!ended && Clock::now() < end) {
                ended = waitpid(host_, nullptr, WNOHANG) == host_;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) {
                if (peer_ > 0) kill(peer_, SIGKILL);
                kill(host_, SIGKILL);
                waitpid(host_, nullptr, 0);
            }
        }
        UdpTransport_Unload();
        NetTransportSlots = NetTransportStubs;
        // The transport kinds the load counted go with it (see UdpProcessesTest).
        NetTransportKindCount = savedKindCount_;
    }

    // Starts both peers; "" when they are ready, else the first line of the one that is not.
    std::string StartPeers(const std::string& ip) {
        Pipe hostCommands, hostAnswers, peerCommands, peerAnswers;
        if (!hostCommands.Open() || !hostAnswers.Open() || !peerCommands.Open() || !peerAnswers.Open()) {
            return "fail pipes";
        }
        host_ = fork();
        if (host_ == 0) RunHostProcess(ip, hostCommands, hostAnswers, peerCommands, peerAnswers);
        hostCommands_ = hostCommands.write;
        hostAnswers_ = hostAnswers.read;
        peerCommands_ = peerCommands.write;
        peerAnswers_ = peerAnswers.read;
        close(hostCommands.read);
        close(hostAnswers.write);
        close(peerCommands.read);
        close(peerAnswers.write);
        if (host_ < 0) return "fail fork";
        std::string hostLine, peerLine;
        if (!ReadLine(hostAnswers_, &hostLine, Clock::now() + kAnswerTimeout)) return "fail the host peer gave no answer";
        if (hostLine.rfind("ready ", 0) != 0) {
            // The other peer's own reason, when it has one, says more.
            if (ReadLine(peerAnswers_, &peerLine, Clock::now() + kAnswerTimeout) && peerLine.rfind("skip ", 0) == 0) {
                return peerLine;
            }
            return hostLine;
        }
        peer_ = atoi(hostLine.c_str() + 6);
        if (!ReadLine(peerAnswers_, &peerLine, Clock::now() + kAnswerTimeout)) return "fail the other peer gave no answer";
        return peerLine == "ready" ? "" : peerLine;
    }

    std::string Ask(int commands, int answers, const std::string& command) {
        if (!WriteText(commands, command + "\n")) return "(peer gone)";
        std::string answer;
        if (!ReadLine(answers, &answer, Clock::now() + kAnswerTimeout)) return "(no answer)";
        return answer;
    }
    std::string Host(const std::string& command) { return Ask(hostCommands_, hostAnswers_, command); }
    std::string Peer(const std::string& command) { return Ask(peerCommands_, peerAnswers_, command); }

    uint32_t savedKindCount_ = 0;
    pid_t host_ = -1, peer_ = -1;
    int hostCommands_ = -1, hostAnswers_ = -1, peerCommands_ = -1, peerAnswers_ = -1;
};

bool Saw(const std::string& answer, const std::string& datagram) {
    return (" " + answer).find(" " + datagram + " ") != std::string::npos;
}

TEST_F(NamespacePeers, BroadcastAnswerAndAnAddressBoundPeerOnPort929) {
    const std::string ip = FindIp();
    if (ip.empty()) GTEST_SKIP() << "iproute2's ip is not installed (tools/setup.sh installs it)";
    const std::string started = StartPeers(ip);
    if (started.rfind("skip ", 0) == 0) GTEST_SKIP() << started.substr(5);
    ASSERT_EQ(started, "");

    const std::string host = std::string(kHostAddress) + ":929";
    const std::string peer = std::string(kPeerAddress) + ":929";
    ASSERT_EQ(Host("start"), "0");
    ASSERT_EQ(Peer("start"), "0");

    // A broadcast from the peer reaches the host, from the peer's address and
    // port; the answer to that sender comes back to the peer from the host.
    ASSERT_EQ(Peer("broadcast hello"), "1");
    std::string seen = Host("await hello 3000");
    EXPECT_TRUE(Saw(seen, "hello@" + peer)) << seen;
    ASSERT_EQ(Host("answer welcome"), "1");
    seen = Peer("await welcome 3000");
    EXPECT_TRUE(Saw(seen, "welcome@" + host)) << seen;

    // The host's broadcast reaches a peer bound to every address.
    ASSERT_EQ(Host("broadcast ping1"), "1");
    seen = Peer("await ping1 3000");
    EXPECT_TRUE(Saw(seen, "ping1@" + host)) << seen;

    // Bound to its own address (IP="..."), the peer gets no broadcast but
    // every datagram sent to that address, and answers from it.
    ASSERT_EQ(Peer(std::string("restart-bound ") + kPeerAddress), "0");
    ASSERT_EQ(Host("broadcast ping2"), "1");
    ASSERT_EQ(Host(std::string("send ") + kPeerAddress + " direct"), "1");
    seen = Peer("await direct 3000");
    EXPECT_TRUE(Saw(seen, "direct@" + host)) << seen;
    EXPECT_EQ(seen.find("ping2@"), std::string::npos) << seen;
    seen = Peer("await ping2 300");
    EXPECT_EQ(seen, "(timeout)");
    ASSERT_EQ(Peer("answer reply"), "1");
    seen = Host("await reply 3000");
    EXPECT_TRUE(Saw(seen, "reply@" + peer)) << seen;
}

}  // namespace

namespace {

// Discovery by broadcast across the two namespaces: the client's queries go
// to the broadcast address, the host in the other namespace answers with its
// advertisement, and the client joins the session it lists from the host's
// address; both lobbies then hold the two players.
TEST_F(NamespacePeers, AClientFindsTheHostByBroadcastAndJoins) {
    const std::string ip = FindIp();
    if (ip.empty()) GTEST_SKIP() << "iproute2's ip is not installed (tools/setup.sh installs it)";
    const std::string started = StartPeers(ip);
    if (started.rfind("skip ", 0) == 0) GTEST_SKIP() << started.substr(5);
    ASSERT_EQ(started, "");
    ASSERT_EQ(Host("start"), "0");
    ASSERT_EQ(Peer("start"), "0");

    ASSERT_TRUE(WriteText(hostCommands_, "lobby-host 8000\n"));
    ASSERT_TRUE(WriteText(peerCommands_, "lobby-client 8000\n"));
    std::string host, client;
    ASSERT_TRUE(ReadLine(hostAnswers_, &host, Clock::now() + kAnswerTimeout));
    ASSERT_TRUE(ReadLine(peerAnswers_, &client, Clock::now() + kAnswerTimeout));
    EXPECT_EQ(host, "state 2 players 2 names=H0,C1,");
    EXPECT_EQ(client, std::string("state 3 players 2 names=H0,C1, advert=") + kHostAddress + ":929");
}

}  // namespace
