// The lobby and the frontend lockstep over real UDP: a host and two clients,
// one process each (the engine is one set of globals) inside a loopback
// network of their own (skipped, with the reason, where the system refuses
// the namespaces). Each peer runs frames: the mailbox timer's drain, the
// frontend's network step and the page tick's network part; its clock runs
// four times as fast, so that the time-outs (64 and 256 counted frames) pass
// in a second or so.
//
// The clients find the host by queries to its address, join, and wait in the
// lobby until the host starts, which it does once each client's lobby lists
// the three players with their latencies (each says so by a marker file:
// the event, not a count of frames that a loaded machine may outrun); then
// the records travel, the host fetches the clients' emblems and offers the
// table, which every client takes and confirms. Client 2 reaches the host
// through the fault proxy (10% loss, duplication, reordering and delay each
// way). Each peer writes one line.
//
// Strangers flood the same run: join floods from a few addresses, names full
// of command units, query floods, packets posing as client 1 toward the host
// (the host checks the sender's address, not its port) and as the host
// toward client 1 (from another port, which a client refuses) with forged
// status time-outs, record indexes, emblem offsets and start words, and
// bytes that are no packet at all. The session still
// starts, every sender holds at most one record, and no line comes twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/random.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/session_lobby.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "net/udp_transport.h"
#include "session/tick.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/fuzz/seal_packet.h"
#include "tests/net/loopback_net.h"
#include "tests/net/udp_processes.h"
#include "tests/fixtures/wait_limit.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Kill { None, InLobby, InLockstep };

struct LobbyPlan {
    Kill kill = Kill::None;
    bool strangers = false;  // the stranger flood runs beside the peers
    uint32_t faultPercent = 10;  // the proxy's faults on client 2's way
    std::chrono::seconds limit = kTestWaitLimit;
    const UdpMarkers* markers = nullptr;  // set by RunPeers
};

constexpr uint32_t kPeers = 3;
constexpr uint32_t kGeneratorState = 0x5EED1234u;
// Peer i's session id.
constexpr uint32_t SessionIdOf(uint32_t peer) { return 0x12340000u | (0x111u * (peer + 1)); }
constexpr uint32_t kHostSessionId = SessionIdOf(0);
constexpr uint32_t kClient1SessionId = SessionIdOf(1);
// The strangers who join sit at 127.0.0.50 to 127.0.0.52, each with a
// session id of its own.
constexpr uint32_t kJoiningStrangers = 3;
constexpr uint32_t kStrangerOctet = 50;

// The lines the flood brings out, once each, as bits of a peer's answer. The
// packets posing as the host come from another source port than the host's
// (its address and port 929 are the host's own): client 1 drops them before
// any handler, so their lines must not show.
struct FloodLine {
    const char* text;  // a part of the line
    uint32_t peer;     // who logs it: the host (0) or client 1
    bool logged;
};
constexpr FloodLine kFloodLines[] = {
    {"network: join request name with commands or control characters, cleaned", 0, true},
    {" status time-out ", 0, true},
    {"network: session packet with ", 1, false},
    {"network: snapshot chunk request at offset ", 1, false},
};

// Peer i's fixture emblem: bytes of its own pattern.
void FillEmblem(uint8_t* emblem, uint32_t peer) {
    for (uint32_t b = 0; b < kPlayerEmblemBytes; ++b) emblem[b] = static_cast<uint8_t>(b * (peer + 3) + 17 * peer);
}

// Client 2 reaches the host (and the host client 2) through the proxy.
NetPeerAddress HostAddressFor(uint32_t client) { return client == 2 ? PeerAt(102) : PeerAt(1); }

uint64_t FastClock() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count() * 4);
}

// The page tick's network part, as the frontend page runs it by state.
void PageTick() {
    switch (LobbyState) {
    case 1: Lobby_AgeSessionList(nullptr); break;
    case 2: Lobby_HostDropSilentPlayers(nullptr); break;
    case 3: NetSession_ClientLobbyTimeout(nullptr); break;
    case 4: Lobby_ScanPlayerTimeouts(); break;
    case 5: NetSession_ClientLoseHost(); break;
    default: break;
    }
}

void Frame() {
    UiTransferMailbox_ReceiveChunk();
    FrontendStepWait.store(0);
    Frontend_NetworkStep();
    PageTick();
}

// Every record holds its player's fixture emblem (the player named by the
// digit of its name: joining order decides the records).
bool EmblemsAsFixtures() {
    for (uint32_t i = 0; i < kPeers; ++i) {
        uint8_t expected[kPlayerEmblemBytes];
        FillEmblem(expected, static_cast<uint32_t>(LobbyPlayers[i].name[1] - u'0'));
        if (std::memcmp(LobbyPlayers[i].emblem, expected, kPlayerEmblemBytes) != 0) return false;
    }
    return true;
}

bool AllConfirmed() {
    if (NetSessionPlayerCount.load() != kPeers) return false;
    for (uint32_t i = 0; i < kPeers; ++i) {
        if ((LobbyPlayers[i].dataFlags & 4) == 0) return false;
    }
    return true;
}

// A socket of the stranger's, bound to 127.0.0.(octet):port.
int StrangerSocket(uint32_t octet, uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000000u | octet);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A packet of `typeWord` with 32-bit words from offset 16, sealed as a peer
// of session `sessionId` would send it.
std::vector<uint8_t> Sealed(uint32_t typeWord, uint32_t sessionId, std::initializer_list<uint32_t> words,
                            const void* tail = nullptr, uint32_t tailOffset = 0, uint32_t tailBytes = 0) {
    const uint32_t length = (typeWord >> 16) * 32;
    std::vector<uint8_t> packet(length, 0);
    std::memcpy(packet.data(), &typeWord, 4);
    uint32_t at = 16;
    for (uint32_t word : words) {
        std::memcpy(packet.data() + at, &word, 4);
        at += 4;
    }
    if (tail != nullptr) std::memcpy(packet.data() + tailOffset, tail, tailBytes);
    FuzzPacket_Seal(packet.data(), sessionId, length);
    return packet;
}

// The strangers, for the whole run: joins from three addresses (until the
// host has held all three at once, so that it can drop them and start), a query
// flood from one address, and packets that pose as client 1 toward the host
// and as the host toward client 1, every 10 ms.
[[noreturn]] void RunStrangers(const UdpMarkers* markers) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<int> joiners;
    for (uint32_t k = 0; k < kJoiningStrangers; ++k) joiners.push_back(StrangerSocket(kStrangerOctet + k, 929));
    const int querier = StrangerSocket(60, 929);
    const int asClient1 = StrangerSocket(2, 930);
    const int asHost = StrangerSocket(1, 930);
    // A name of rich-text command units (codes 24 to 26, whose data units are
    // addresses) without a terminator.
    char16_t name[19];
    for (uint32_t i = 0; i < 19; ++i) name[i] = static_cast<char16_t>(0x8000 | (24 + i % 3));
    const PathingCapability own = PathingCapability_Own(0);
    std::mt19937 random(65);
    for (uint32_t round = 0;; ++round) {
        const bool joining = !UdpMarkers::Has(markers->folder + "/strangers-in");
        for (uint32_t k = 0; k < kJoiningStrangers && joining; ++k) {
            // A join flood: the same sender (address and session id) again and again.
            const std::vector<uint8_t> join =
                Sealed(kPacketJoinRequest, 0x12340A00u + k, {static_cast<uint32_t>(-1)}, name, 24, sizeof name);
            for (int copy = 0; copy < 3; ++copy) SendTo(joiners[k], 1, join);
        }
        for (int q = 0; q < 10; ++q) SendTo(querier, 1, Sealed(kPacketSessionQuery, 0x12340B00u, {kSessionQueryMagic}));
        // Toward the host as client 1: status time-outs outside 1..256 (with the
        // client's own pathing capability), record indexes and emblem offsets
        // outside the lists.
        for (uint32_t timeout : {0u, 0xFFFFFFFFu, 0x80000000u}) {
            SendTo(asClient1, 1, Sealed(kPacketClientStatus, kClient1SessionId, {0x10000u, timeout}, &own, 24, 8));
        }
        SendTo(asClient1, 1, Sealed(kPacketPlayerRecordRequest, kClient1SessionId, {0xFFFFFFFFu}));
        SendTo(asClient1, 1, Sealed(kPacketPlayerRecordRequest, kClient1SessionId, {0x80000000u}));
        for (uint32_t offset : {4864u, 0xFFFFFF18u, 4640u + 232u * 3}) {
            SendTo(asClient1, 1, Sealed(kPacketEmblemChunk, kClient1SessionId, {0, offset}));
        }
        // Toward client 1 as the host: start words 1 and 9, a start with a
        // player id past 255, records with ids past 255, chunk requests at
        // offsets past the emblem.
        SendTo(asHost, 2, Sealed(kPacketSession, kHostSessionId, {1}));
        SendTo(asHost, 2, Sealed(kPacketSession, kHostSessionId, {9}));
        SendTo(asHost, 2, Sealed(kPacketSession, kHostSessionId, {2, 0, 0, 0, 0, 0, 300}));
        for (uint32_t index = 0; index < kPeers; ++index) {
            SendTo(asHost, 2, Sealed(kPacketPlayerRecord, kHostSessionId, {index, 300}));
        }
        for (uint32_t offset : {4864u, 0xFFFFFF18u, 100u}) {
            SendTo(asHost, 2, Sealed(kPacketEmblemChunkRequest, kHostSessionId, {0, offset}));
        }
        // Bytes that are no packet, of any length, to both.
        std::vector<uint8_t> noise(32 + random() % 225);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        SendTo(querier, 1 + round % 2, noise);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The host's view of the join flood: the most records that strangers held at
// once, and the most records one sender (address and session id) held.
struct JoinWatch {
    uint32_t strangers = 0, perSender = 0;
    void Look() {
        const uint32_t used = LobbyPlayers_Used();
        uint32_t fromStrangers = 0;
        for (uint32_t i = 1; i < used; ++i) {
            const uint32_t octet = ntohl(LobbyPlayers[i].address.address) & 0xFF;
            fromStrangers += octet >= kStrangerOctet && octet < kStrangerOctet + kJoiningStrangers ? 1 : 0;
            uint32_t same = 0;
            for (uint32_t j = 1; j < used; ++j) {
                same += LobbyPlayers[j].address.address == LobbyPlayers[i].address.address &&
                                LobbyPlayers[j].sessionId == LobbyPlayers[i].sessionId
                            ? 1
                            : 0;
            }
            perSender = std::max(perSender, same);
        }
        strangers = std::max(strangers, fromStrangers);
    }
};

// The marker of client `index` whose lobby lists the three peers, each with
// its latency text.
std::string LobbyListedPath(const UdpMarkers& markers, uint32_t index) {
    return markers.folder + "/listed-" + std::to_string(index);
}

// Only the peers in the lobby: every record after the host's is a client's.
bool OnlyPeersJoined() {
    for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
        if (LobbyPlayers[i].name[0] != u'C') return false;
    }
    return true;
}

// The line: "state players generator emblems confirmed withdrawn mode
// localId queue arenaRestored repeatedLines strangers perSender floodLines
// names=... latencies=...".
[[noreturn]] void RunPeer(const LobbyPlan& plan, uint32_t index, int out) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const uint32_t started = UdpProcesses_Bind(index); started != 0) {
        WriteText(out, "fail NetTransport_Start " + std::to_string(started) + "\n");
        _exit(0);
    }
    if (!MemoryArena_Exists()) MemoryArena_Create();
    NetLockstepSlots.ClockMicros = FastClock;
    LogCapture log;
    // The packet counter as the program starts it, whatever the tests
    // before left in the process this peer was forked from.
    NetPacketCounter = 0;
    NetSessionId = SessionIdOf(index);
    // With strangers about, the lobby has room for them beside the peers;
    // without, it is full with them (a client whose acknowledgement the fault
    // proxy lost or held back still reads its own lobby as one to join).
    NetGamePage.chosenPlayers = plan.strangers ? 8 : kPeers;
    std::memcpy(NetGamePage.sessionName, u"Island", 14);
    FrontendWaitFlags = 0x10;
    NetTickInterval = 2;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].name[0] = index == 0 ? u'H' : u'C';
    LobbyPlayers[0].name[1] = static_cast<char16_t>(u'0' + index);
    NetSessionPlayerCount = 1;
    if (index == 0) {
        // Hosting, as the network page leaves it.
        LobbyPlayers[0].sessionId = NetSessionId;
        LobbyPlayers[0].timeout = -1;
        LobbyPlayers[0].reported = 1;
        LobbyPlayers[0].address = PeerAt(1);
        LobbyPlayers[0].dataFlags = 3;
        FillEmblem(LobbyPlayers[0].emblem, 0);
        Random_Seed(kGeneratorState);
        NetModeFlags = 2;
        LobbyState = 2;
    } else {
        FillEmblem(reinterpret_cast<uint8_t*>(&NetFrontendLockstep.localEmblem), index);
        NetFrontendLockstep.localEmblemLoaded = 1;
        Random_Seed(index);
        NetGamePage.queryTarget = HostAddressFor(index);
        LobbyState = 1;
    }
    const uint32_t arenaFree = MemoryArena_TotalFree();
    const Clock::time_point end = Clock::now() + plan.limit;
    std::string names, latencies;
    uint32_t frame = 0, lockstepFrames = 0, withdrawn = 0, offered = 0;
    bool wasInLobby = false, startSeen = false;
    JoinWatch joins;
    // A peer at its end goes on serving the others until every peer that
    // lives is at its own (a killed host is not waited for).
    const uint32_t absent = plan.kill == Kill::None ? ~0u : 0u;
    bool atEnd = false;
    while (Clock::now() < end && !(atEnd && plan.markers->AllReached(kPeers, absent))) {
        Frame();
        ++frame;
        if (index == 0) {
            joins.Look();
            if (plan.strangers && joins.strangers == kJoiningStrangers) plan.markers->Set(plan.markers->folder + "/strangers-in");
            // The start waits for only the peers in the lobby, and for each
            // client's lobby to list the three of them with their latencies.
            const bool onlyPeers = LobbyPlayers_Used() == kPeers && OnlyPeersJoined();
            const bool listed = UdpMarkers::Has(LobbyListedPath(*plan.markers, 1)) &&
                                UdpMarkers::Has(LobbyListedPath(*plan.markers, 2));
            if (LobbyState == 2 && onlyPeers && listed) {
                if (plan.kill == Kill::InLobby) _exit(0);
                NetGamePage.startPending = kPeers;
            }
            // Killed in the lockstep once every client is in it (each asked
            // for a record), after 30 frames of it at least.
            if (LobbyState == 4 && ++lockstepFrames >= 30 && NetFrontendLockstep.startUnanswered == 0 &&
                plan.kill == Kill::InLockstep) {
                _exit(0);
            }
            offered = offered || NetFrontendLockstep.offeredTable != nullptr;
            if (offered && NetFrontendLockstep.offeredTable == nullptr && UiTransfer.offer == nullptr && withdrawn == 0) {
                withdrawn = 1;
                atEnd = true;
                plan.markers->Reached(index);
            }
        } else {
            if (LobbyState == 1 && NetSessionAdvertCount > 0 && frame % 8 == 0) {
                // The player picks the listed session and joins (again, while no answer came).
                const SessionAdvert& advert = NetSessionAdverts()[0];
                std::memcpy(&NetGamePage.hostSessionId, advert.packet + 4, 4);
                NetGamePage.hostAddress = advert.host;
                if (!wasInLobby) NetSession_SendJoinRequest();
            }
            // The lobby's rows as the client lists them, read in the lobby
            // and once more in the lockstep (a client that was held up takes
            // the host's last session packets and its start in one drain;
            // the start keeps the rows).
            if (LobbyState == 3 || (LobbyState == 5 && !startSeen)) {
                startSeen = LobbyState == 5;
                wasInLobby = true;
                names.clear();
                latencies.clear();
                for (uint32_t k = 0; k < kPeers; ++k) {
                    for (const char16_t* c = reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 56); *c != 0; ++c) {
                        names.push_back(static_cast<char>(*c));
                    }
                    names.push_back(',');
                    const auto* text = reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 96);
                    latencies += text[0] != 0 && text[std::char_traits<char16_t>::length(text) - 1] == u's' ? "y" : "n";
                }
                if ((names == "H0,C1,C2," || names == "H0,C2,C1,") && latencies == "yyy") {
                    plan.markers->Set(LobbyListedPath(*plan.markers, index));
                }
            }
            // The scenario selection's wait: the table taken while anybody is unconfirmed.
            if (LobbyState == 5 && NetSessionPlayerCount.load() == kPeers && !AllConfirmed()) {
                FrontendMainLoop_TakeReceivedSnapshots();
            }
            const bool done = (plan.kill == Kill::None && AllConfirmed()) ||
                              (plan.kill == Kill::InLobby && wasInLobby && LobbyState == 1) ||
                              (plan.kill == Kill::InLockstep && LobbyState == 0 && NetModeFlags == 0 && wasInLobby);
            if (done && !atEnd) {
                atEnd = true;
                plan.markers->Reached(index);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    std::vector<std::string> lines = log.Lines();
    std::sort(lines.begin(), lines.end());
    const uint32_t repeated = static_cast<uint32_t>(lines.end() - std::unique(lines.begin(), lines.end()));
    uint32_t floodLines = 0;
    for (uint32_t k = 0; k < std::size(kFloodLines); ++k) {
        for (const std::string& logged : lines) {
            if (logged.find(kFloodLines[k].text) != std::string::npos) floodLines |= 1u << k;
        }
    }
    char line[256];
    std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %u %u %u %u %u %u %u", LobbyState,
                  NetSessionPlayerCount.load(), Random_SecondaryState(), EmblemsAsFixtures() ? 1u : 0u,
                  AllConfirmed() ? 1u : 0u, withdrawn, NetModeFlags, NetLocalPlayerId,
                  static_cast<uint32_t>(NetCommandQueue_FrontendCount()), MemoryArena_TotalFree() == arenaFree ? 1u : 0u,
                  repeated, joins.strangers, joins.perSender, floodLines);
    WriteText(out, std::string(line) + " names=" + names + " latencies=" + latencies + "\n");
    NetTransportSlots.Close();
    _exit(0);
}

struct LobbyResult : UdpPeerAnswer {
    uint32_t state = 0, generator = 0, emblems = 0, confirmed = 0, withdrawn = 0, localId = 0, queue = 0,
             arenaRestored = 0, repeated = 0, strangers = 0, perSender = 0, floodLines = 0;
    std::string names, latencies;
};

std::vector<LobbyResult> RunPeers(LobbyPlan plan) {
    const UdpMarkers markers;
    plan.markers = &markers;
    std::vector<std::function<void()>> helpers = {[&] { RunFaultProxy({kPeers, plan.faultPercent, 0, -1, 0, 0, {}}); }};
    if (plan.strangers) helpers.push_back([&] { RunStrangers(&markers); });
    const std::vector<UdpPeerLine> lines = UdpProcesses_Run(
        kPeers, helpers, [&](uint32_t index, int out) { RunPeer(plan, index, out); },
        Clock::now() + plan.limit + std::chrono::seconds(10));
    std::vector<LobbyResult> results(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        LobbyResult& r = results[i];
        static_cast<UdpPeerAnswer&>(r) = UdpProcesses_ParseAnswer(lines[i], 14);
        r.state = r.numbers[0];
        r.players = r.numbers[1];
        r.generator = r.numbers[2];
        r.emblems = r.numbers[3];
        r.confirmed = r.numbers[4];
        r.withdrawn = r.numbers[5];
        r.mode = r.numbers[6];
        r.localId = r.numbers[7];
        r.queue = r.numbers[8];
        r.arenaRestored = r.numbers[9];
        r.repeated = r.numbers[10];
        r.strangers = r.numbers[11];
        r.perSender = r.numbers[12];
        r.floodLines = r.numbers[13];
        const std::string& line = lines[i].line;
        const size_t n = line.find("names="), l = line.find(" latencies=");
        if (n != std::string::npos && l != std::string::npos) {
            r.names = line.substr(n + 6, l - n - 6);
            r.latencies = line.substr(l + 11);
        }
    }
    return results;
}

using UdpLobby = UdpProcessesTest;

// The whole session's checks: every peer in its state with the three
// players, the host's generator state, every emblem, the table confirmed
// and no log line twice. Without strangers the clients hold ids 1 and 2 in
// their joining order (strangers who joined first took ids before them).
void ExpectSessionStarted(const std::vector<LobbyResult>& results, bool idsInJoiningOrder) {
    ASSERT_EQ(results.size(), kPeers);
    for (uint32_t i = 0; i < kPeers; ++i) {
        const LobbyResult& r = results[i];
        SCOPED_TRACE(std::to_string(i) + ": " + r.names + " " + r.latencies + " " + std::to_string(r.state) + " " +
                     std::to_string(r.players) + " " + std::to_string(r.confirmed));
        ASSERT_TRUE(r.answered);
        ASSERT_EQ(r.fail, "");
        EXPECT_EQ(r.state, i == 0 ? 4u : 5u);
        EXPECT_EQ(r.players, kPeers);
        EXPECT_EQ(r.generator, kGeneratorState) << "the host's secondary state on every peer";
        EXPECT_EQ(r.emblems, 1u) << "every record holds its player's fixture emblem";
        EXPECT_EQ(r.confirmed, 1u);
        EXPECT_EQ(r.repeated, 0u) << "no log line twice";
        if (i > 0) {
            EXPECT_TRUE(r.names == "H0,C1,C2," || r.names == "H0,C2,C1,") << "the lobby lists the three names";
            EXPECT_EQ(r.latencies, "yyy") << "with their latency texts";
            const std::string own = "C" + std::to_string(i) + ",";
            if (idsInJoiningOrder) {
                EXPECT_EQ(r.localId, r.names.find(own) == 3 ? 1u : 2u) << "the id of its own row";
            }
        }
    }
    EXPECT_EQ(results[0].withdrawn, 1u) << "the table confirmed by all, then withdrawn";
}

TEST_F(UdpLobby, TwoClientsFindJoinStartAndTakeEveryEmblem) {
    const std::vector<LobbyResult> results = RunPeers({});
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectSessionStarted(results, true);
}

TEST_F(UdpLobby, StrangersFloodingTheHostAndAClientDoNotStopTheSession) {
    LobbyPlan plan;
    plan.strangers = true;
    plan.faultPercent = 0;
    const std::vector<LobbyResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectSessionStarted(results, false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(results[0].strangers, kJoiningStrangers) << "every joining stranger got into the lobby";
    EXPECT_EQ(results[0].perSender, 1u) << "one record per sender, however often it asks";
    for (uint32_t k = 0; k < std::size(kFloodLines); ++k) {
        const LobbyResult& r = results[kFloodLines[k].peer];
        EXPECT_EQ((r.floodLines & 1u << k) != 0, kFloodLines[k].logged) << kFloodLines[k].text;
    }
}

// A host killed in the lobby sends its clients back to the browser; one
// killed in the frontend lockstep leaves them in a local frontend.
TEST_F(UdpLobby, AKilledHostSendsClientsBackOrLeavesThemAlone) {
    LobbyPlan plan;
    plan.kill = Kill::InLobby;
    std::vector<LobbyResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(results.size(), kPeers);
    EXPECT_FALSE(results[0].answered);
    for (uint32_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].answered);
        EXPECT_EQ(results[i].state, 1u) << "back in the browser";
        EXPECT_EQ(results[i].mode, 0u);
    }
    plan.kill = Kill::InLockstep;
    results = RunPeers(plan);
    ASSERT_EQ(results.size(), kPeers);
    EXPECT_FALSE(results[0].answered);
    for (uint32_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].answered);
        EXPECT_EQ(results[i].state, 0u) << "a local frontend";
        EXPECT_EQ(results[i].mode, 0u);
        EXPECT_EQ(results[i].localId, 0u);
        EXPECT_EQ(results[i].players, 1u);
        EXPECT_EQ(results[i].queue, 0u) << "the frontend queue empty";
        EXPECT_EQ(results[i].arenaRestored, 1u) << "the arena's free size restored";
    }
}

}  // namespace
