// Peers in processes of their own on a loopback network of their own: the
// namespace set-up (one unprivileged user namespace with a network namespace,
// in which 127.0.0.0/8 is all ours and port 929 binds), UDP helpers, and the
// fault proxy that stands between a host and its clients.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <functional>

#include "core/commandline.h"
#include "core/dllimports.h"
#include "core/service_slots.h"
#include "net/udp_transport.h"
#include "tests/net/pipes.h"

// Brings the namespace's loopback up (127.0.0.0/8 is then all ours).
inline std::string LoopbackUp() {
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

// Enters a new user and network namespace (root inside, mapped to the caller)
// and brings its loopback up: "" on success, else why the system refused,
// worded for a skipped test.
inline std::string LoopbackNamespace_Enter() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string("unshare: ") + strerror(errno);
    WriteMap("/proc/self/setgroups", "deny");
    if (!WriteMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return std::string("the user namespace takes no id map: ") + strerror(errno);
    }
    const std::string failure = LoopbackUp();
    return failure.empty() ? "" : "loopback: " + failure;
}

// The host is 127.0.0.1; client k reaches it (and it reaches client k)
// through the proxy's 127.0.0.(100 + k).
struct FaultProxyPlan {
    uint32_t peers = 3;            // the host and peers - 1 clients
    uint32_t faultPercent = 0;     // loss, duplication, reordering and extra delay, each, per direction
    uint32_t delayMs = 0;          // every datagram's delay, each direction
    int32_t blackoutClient = -1;   // the proxy drops everything of this client ...
    uint32_t blackoutFromMs = 0;   // ... from this long after its start ...
    uint32_t blackoutMs = 0;       // ... for this long at least, and on until every file
    std::vector<std::string> blackoutUntil;  // named here exists (the peers' marks of what the blackout did)
};
// What the proxy holds back: the host's datagrams to client `client` wait
// (in order) while the file `whilePresent` exists, and go on once it is gone.
struct FaultProxyHold {
    int32_t client = -1;
    std::string whilePresent;
};

inline int BoundSocket(uint32_t lastOctet) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(929);
    address.sin_addr.s_addr = htonl(0x7F000000u | lastOctet);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
}

inline void SendTo(int s, uint32_t lastOctet, const std::vector<uint8_t>& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(929);
    address.sin_addr.s_addr = htonl(0x7F000000u | lastOctet);
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// The fault proxy: socket k - 1 is client k's address at the host and the
// host's address at client k; a datagram from the host goes on to the
// client, one from the client to the host, each direction with its own
// seeded faults and queue of datagrams due at a time (every datagram
// delayed by delayMs, some by up to 20 ms more). With `hold`, a peer that
// makes the file holds what the host tells that client (a start, say) until
// the client has acted without it.
[[noreturn]] inline void RunFaultProxy(const FaultProxyPlan& plan, const FaultProxyHold& hold = {}) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct Pending {
        std::chrono::steady_clock::time_point due;
        uint32_t to;
        std::vector<uint8_t> bytes;
    };
    std::vector<int> sockets;
    for (uint32_t k = 1; k < plan.peers; ++k) sockets.push_back(BoundSocket(100 + k));
    std::vector<std::vector<Pending>> queues(2 * plan.peers);  // direction 2k: to the host, 2k + 1: to client k
    std::mt19937 random(929);
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<pollfd> polls;
        for (int s : sockets) polls.push_back({s, POLLIN, 0});
        poll(polls.data(), polls.size(), 1);
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        const uint32_t sinceStart =
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        for (uint32_t k = 1; k < plan.peers; ++k) {
            const int s = sockets[k - 1];
            for (;;) {
                uint8_t buffer[512];
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (n < 0) break;
                const bool fromHost = ntohl(from.sin_addr.s_addr) == 0x7F000001u;
                const uint32_t direction = 2 * k + (fromHost ? 1 : 0);
                bool marked = true;
                for (const std::string& path : plan.blackoutUntil) marked = marked && access(path.c_str(), F_OK) == 0;
                const bool blackout = static_cast<int32_t>(k) == plan.blackoutClient &&
                                      sinceStart >= plan.blackoutFromMs &&
                                      (sinceStart < plan.blackoutFromMs + plan.blackoutMs || !marked);
                if (blackout || random() % 100 < plan.faultPercent) continue;
                const uint32_t copies = random() % 100 < plan.faultPercent ? 2 : 1;
                for (uint32_t c = 0; c < copies; ++c) {
                    Pending p{now, fromHost ? k + 1 : 1u, std::vector<uint8_t>(buffer, buffer + n)};
                    p.due += std::chrono::milliseconds(plan.delayMs);
                    if (random() % 100 < plan.faultPercent) p.due += std::chrono::milliseconds(1 + random() % 20);
                    std::vector<Pending>& queue = queues[direction];
                    queue.push_back(p);
                    if (queue.size() >= 2 && random() % 100 < plan.faultPercent) {
                        std::swap(queue[queue.size() - 1].bytes, queue[queue.size() - 2].bytes);
                    }
                }
            }
        }
        for (uint32_t direction = 2; direction < queues.size(); ++direction) {
            std::vector<Pending>& queue = queues[direction];
            if (static_cast<int32_t>(direction) == 2 * hold.client + 1 && !hold.whilePresent.empty() &&
                access(hold.whilePresent.c_str(), F_OK) == 0) {
                continue;
            }
            for (size_t i = 0; i < queue.size();) {
                if (queue[i].due > now) {
                    ++i;
                    continue;
                }
                SendTo(sockets[direction / 2 - 1], queue[i].to, queue[i].bytes);
                queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

// WSOCK32 resolved and the UDP transport's slots installed, as the program
// does it: 0, or the failing step's error.
inline uint32_t LoopbackNet_LoadTransport() {
    DllImports_InitTable();
    if (const uint32_t error = DllImports_Resolve(); error != 0) return error;
    NetTransportSlots = NetTransportStubs;
    CommandLine_ParseText("qorvane");
    return UdpTransport_Load();
}

// One peer process's answer: its line, or none when it wrote none in time.
struct UdpPeerLine {
    bool answered = false;
    std::string line;
};

// Runs `peers` peer processes in one fresh loopback namespace
// (LoopbackNamespace_Enter). `helpers` run first, each in a process of its
// own, and are killed once every peer ended. Peer i runs `peer(i, fd)`,
// which writes its one line to fd and ends the process. Hands back the
// lines of the `listened` peers in that order (all peers when empty); where
// the system refuses the namespaces, each line is "skip <reason>". Lines not
// written before `end` are missing. Returning kills the coordinator, and
// every process it started dies with it.
inline std::vector<UdpPeerLine> UdpProcesses_Run(uint32_t peers, const std::vector<std::function<void()>>& helpers,
                                                 const std::function<void(uint32_t, int)>& peer,
                                                 std::chrono::steady_clock::time_point end,
                                                 const std::vector<uint32_t>& listened = {}) {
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
        const std::string failure = LoopbackNamespace_Enter();
        if (!failure.empty()) {
            for (int out : writes) WriteText(out, "skip " + failure + "\n");
            _exit(0);
        }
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
    std::vector<uint32_t> order = listened;
    if (order.empty()) {
        for (uint32_t i = 0; i < peers; ++i) order.push_back(i);
    }
    std::vector<UdpPeerLine> lines(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k] < peers) lines[k].answered = ReadLine(reads[order[k]], &lines[k].line, end);
    }
    for (int fd : reads) close(fd);
    if (coordinator > 0) {
        kill(coordinator, SIGKILL);
        waitpid(coordinator, nullptr, 0);
    }
    return lines;
}

// The runner with the fault proxy as its one helper (when given), handing
// back each listened peer's line ("" when none came within `limit`).
inline std::vector<std::string> LoopbackPeers_Run(uint32_t peers, const FaultProxyPlan* proxy,
                                                  const std::function<void(uint32_t, int)>& peer,
                                                  const std::vector<uint32_t>& listened, std::chrono::seconds limit) {
    std::vector<std::function<void()>> helpers;
    if (proxy != nullptr) helpers.push_back([proxy] { RunFaultProxy(*proxy); });
    std::vector<std::string> lines;
    for (const UdpPeerLine& line :
         UdpProcesses_Run(peers, helpers, peer, std::chrono::steady_clock::now() + limit, listened)) {
        lines.push_back(line.line);
    }
    return lines;
}
