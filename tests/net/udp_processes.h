// What the tests that run peers in processes of their own share: whole
// writes to pipes and proc files, the UDP transport loaded as the program
// loads it, and the run of peer processes inside a user and network
// namespace of their own.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/dllimports.h"
#include "core/service_slots.h"
#include "core/lobby_players.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "net/udp_transport.h"
#include "tests/net/spy_transport.h"

// Writes all of `text` to `fd`; false when it cannot.
inline bool WriteText(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `text` into a proc file such as /proc/self/uid_map.
inline bool WriteMap(const char* file, const std::string& text) {
    int fd = open(file, O_WRONLY);
    if (fd < 0) return false;
    bool ok = WriteText(fd, text);
    close(fd);
    return ok;
}

// One line from `fd` (read a byte at a time, so the next line stays in the
// pipe), waiting at most until `end`; false on time-out or EOF.
inline bool ReadLine(int fd, std::string* line, std::chrono::steady_clock::time_point end) {
    line->clear();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
}

// WSOCK32 resolved and the UDP transport's slots installed (a test's SetUp);
// false when either fails.
inline bool UdpProcesses_LoadTransport() {
    DllImports_InitTable();
    if (DllImports_Resolve() != 0) return false;
    NetTransportSlots = NetTransportStubs;
    CommandLine_ParseText("qorvane");
    return UdpTransport_Load() == 0;
}

// Peer `index` of `peers` joins its session as the lobby would leave it:
// bound to 127.0.0.(index + 1):929, mailbox and send ring in static
// buffers, the session player list (player j reached at `addressOf(j)`,
// session id 0x12340000 | 0x111 x (j + 1)), peer 0 the host. The lockstep
// itself starts with the session. NetTransport_Start's error, or 0.
inline uint32_t UdpProcesses_JoinSession(uint32_t peers, uint32_t index,
                                         const std::function<NetPeerAddress(uint32_t)>& addressOf) {
    char address[32];
    std::snprintf(address, sizeof address, "127.0.0.%u", index + 1);
    CommandLine_ParseText((std::string("qorvane -IP=\"") + address + "\"").c_str());
    const uint32_t started = NetTransport_Start(0);
    if (started != 0) return started;
    UseStaticMailboxBuffers();
    NetSessionPlayerCount = peers;
    for (uint32_t j = 0; j < peers; ++j) {
        LobbyPlayerRecord& record = LobbyPlayers[j];
        record = LobbyPlayerRecord{};
        record.sessionId = 0x12340000u | (0x111u * (j + 1));
        record.playerId = j;
        record.address = addressOf(j);
        record.name[0] = u'P';
        record.name[1] = static_cast<char16_t>(u'0' + j);
    }
    NetSessionId = LobbyPlayers[index].sessionId;
    NetModeFlags = index == 0 ? 2 : 1;
    NetLocalPlayerId = index;
    return 0;
}

// Brings the namespace's loopback up (127.0.0.0/8 is then all ours); the
// failure's text, or empty.
inline std::string UdpProcesses_LoopbackUp() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return std::string("socket: ") + strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (ioctl(s, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("SIOCGIFFLAGS: ") + strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(s, SIOCSIFFLAGS, &request) != 0) failure = std::string("SIOCSIFFLAGS: ") + strerror(errno);
    }
    close(s);
    return failure;
}

// One peer process's answer: its line, or none when it wrote none in time.
struct UdpPeerLine {
    bool answered = false;
    std::string line;
};

// Runs `peers` peer processes in one fresh user namespace (root inside, so
// port 929 binds) with its own network namespace, loopback up. `helpers`
// run first, each in a process of its own, and are killed once every peer
// ended. Peer i runs `peer(i, fd)`, which writes its one line to fd and
// ends the process. Where the system refuses the namespaces, every peer's
// line is "skip <reason>". Lines not written before `end` are missing.
inline std::vector<UdpPeerLine> UdpProcesses_Run(uint32_t peers, const std::vector<std::function<void()>>& helpers,
                                                 const std::function<void(uint32_t, int)>& peer,
                                                 std::chrono::steady_clock::time_point end) {
    std::vector<int> reads, writes;
    for (uint32_t i = 0; i < peers; ++i) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        reads.push_back(fds[0]);
        writes.push_back(fds[1]);
    }
    const pid_t coordinator = fork();
    if (coordinator == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (int fd : reads) close(fd);
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        auto skipAll = [&](const std::string& reason) {
            for (int out : writes) WriteText(out, "skip " + reason + "\n");
            _exit(0);
        };
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) skipAll(std::string("unshare: ") + strerror(errno));
        WriteMap("/proc/self/setgroups", "deny");
        if (!WriteMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            skipAll(std::string("the user namespace takes no id map: ") + strerror(errno));
        }
        const std::string failure = UdpProcesses_LoopbackUp();
        if (!failure.empty()) skipAll("loopback: " + failure);
        std::vector<pid_t> helperIds, peerIds;
        for (const std::function<void()>& helper : helpers) {
            const pid_t id = fork();
            if (id == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                helper();
                _exit(0);
            }
            helperIds.push_back(id);
        }
        for (uint32_t i = 0; i < peers; ++i) {
            const pid_t id = fork();
            if (id == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                peer(i, writes[i]);
                _exit(0);
            }
            peerIds.push_back(id);
        }
        for (pid_t id : peerIds) {
            if (id > 0) waitpid(id, nullptr, 0);
        }
        for (pid_t id : helperIds) {
            if (id > 0) kill(id, SIGKILL);
        }
        _exit(0);
    }
    for (int fd : writes) close(fd);
    std::vector<UdpPeerLine> lines(peers);
    for (uint32_t i = 0; i < peers; ++i) {
        lines[i].answered = ReadLine(reads[i], &lines[i].line, end);
        close(reads[i]);
    }
    if (coordinator > 0) {
        kill(coordinator, SIGKILL);
        waitpid(coordinator, nullptr, 0);
    }
    return lines;
}

// The " step:value" words of a peer's line from `at` on, by step.
inline std::map<uint32_t, std::string> UdpProcesses_StepWords(const std::string& line, size_t at) {
    std::map<uint32_t, std::string> words;
    while (at < line.size()) {
        const size_t next = line.find(' ', at + 1);
        const std::string word = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t colon = word.find(':');
        if (colon != std::string::npos) words[static_cast<uint32_t>(std::stoul(word.substr(0, colon)))] = word.substr(colon + 1);
        at = next == std::string::npos ? line.size() : next;
    }
    return words;
}
