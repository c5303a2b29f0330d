// What the tests that run peers in processes of their own share beyond the
// loopback network (loopback_net.h): the UDP transport loaded as the program
// loads it, a peer's session as the lobby leaves it, and the step words of
// a peer's answer line.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commandline.h"
#include "core/lobby_players.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "net/udp_transport.h"
#include "tests/net/loopback_net.h"
#include "tests/net/spy_transport.h"

// WSOCK32 resolved and the UDP transport's slots installed (a test's SetUp);
// false when either fails.
inline bool UdpProcesses_LoadTransport() { return LoopbackNet_LoadTransport() == 0; }

// The fixture of the tests whose peers run over the real transport: loaded
// before each test; unloaded, the stub slots and the plain command line back
// after it.
class UdpProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedKindCount_ = NetTransportKindCount;
        ASSERT_TRUE(UdpProcesses_LoadTransport());
    }
    void TearDown() override {
        UdpTransport_Unload();
        NetTransportSlots = NetTransportStubs;
        // The transport kinds the load counted go with it: the pages of the
        // same program (the frontend's) offer network games only with one.
        NetTransportKindCount = savedKindCount_;
        CommandLine_ParseText("qorvane");
    }
    uint32_t savedKindCount_ = 0;
    // The first peer's reason to skip (its namespaces refused), if any.
    template <typename Result>
    static bool Skipped(const std::vector<Result>& results, std::string* reason) {
        for (const Result& r : results) {
            if (!r.skip.empty()) {
                *reason = r.skip;
                return true;
            }
        }
        return false;
    }
};

// Peer `index` of `peers` joins its session as the lobby would leave it:
// bound to 127.0.0.(index + 1):929, mailbox and send ring in static
// buffers, the session player list (player j reached at `addressOf(j)`,
// session id 0x12340000 | 0x111 x (j + 1)), peer 0 the host. The lockstep
// itself starts with the session. NetTransport_Start's error, or 0.
// Peer `index` bound to 127.0.0.(index + 1):929 with its mailbox and send
// ring in static buffers: NetTransport_Start's error, or 0.
inline uint32_t UdpProcesses_Bind(uint32_t index) {
    char address[32];
    std::snprintf(address, sizeof address, "127.0.0.%u", index + 1);
    CommandLine_ParseText((std::string("qorvane -IP=\"") + address + "\"").c_str());
    const uint32_t started = NetTransport_Start(0);
    if (started != 0) return started;
    UseStaticMailboxBuffers();
    return 0;
}

inline uint32_t UdpProcesses_JoinSession(uint32_t peers, uint32_t index,
                                         const std::function<NetPeerAddress(uint32_t)>& addressOf) {
    if (const uint32_t started = UdpProcesses_Bind(index); started != 0) return started;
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

// A lockstep peer's answer line taken apart: "skip <reason>", "fail
// <reason>", or `count` numbers followed by " step:value" words. The first
// five numbers are the steps it reached, its session's player count, the
// "left" and "host lost" texts it posted and its network mode.
struct UdpPeerAnswer {
    bool answered = false;
    std::string skip, fail;
    std::vector<uint32_t> numbers;
    std::map<uint32_t, std::string> hashAt;
    uint32_t steps = 0, players = 0, left = 0, hostLost = 0, mode = 0;
};
inline UdpPeerAnswer UdpProcesses_ParseAnswer(const UdpPeerLine& peer, size_t count) {
    UdpPeerAnswer answer;
    answer.answered = peer.answered;
    answer.numbers.assign(count, 0);
    const std::string& line = peer.line;
    if (!answer.answered) return answer;
    if (line.rfind("skip ", 0) == 0) {
        answer.skip = line.substr(5);
    } else if (line.rfind("fail ", 0) == 0) {
        answer.fail = line.substr(5);
    } else {
        size_t at = 0;
        for (size_t k = 0; k < count && at < line.size(); ++k) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos) end = line.size();
            answer.numbers[k] = static_cast<uint32_t>(std::strtoul(line.substr(at, end - at).c_str(), nullptr, 10));
            at = end < line.size() ? end + 1 : end;
        }
        answer.hashAt = UdpProcesses_StepWords(line, at == 0 ? 0 : at - 1);
    }
    uint32_t* const named[5] = {&answer.steps, &answer.players, &answer.left, &answer.hostLost, &answer.mode};
    for (size_t k = 0; k < 5 && k < count; ++k) *named[k] = answer.numbers[k];
    return answer;
}

// The steps both answers reached, and those of them whose values differ.
inline size_t UdpProcesses_CommonSteps(const UdpPeerAnswer& a, const UdpPeerAnswer& b,
                                       std::vector<uint32_t>* differing) {
    size_t common = 0;
    for (const auto& [step, value] : a.hashAt) {
        auto other = b.hashAt.find(step);
        if (other == b.hashAt.end()) continue;
        if (other->second != value) differing->push_back(step);
        ++common;
    }
    return common;
}

// Marker files the peer processes of one run share: a peer that reached its
// end says so, and waits for the others' markers (the event) instead of a
// grace time that a loaded machine may overrun. The test makes the folder
// before the run and removes it after.
struct UdpMarkers {
    std::string folder;
    UdpMarkers() {
        char name[] = "/tmp/qorvane-udp-markers-XXXXXX";
        if (mkdtemp(name) != nullptr) folder = name;
    }
    ~UdpMarkers() {
        if (folder.empty()) return;
        for (uint32_t i = 0; i < 32; ++i) {
            for (const char* kind : {"/peer-", "/left-", "/lost-", "/listed-"}) {
                std::remove((folder + kind + std::to_string(i)).c_str());
            }
        }
        std::remove((folder + "/strangers-in").c_str());
        ::rmdir(folder.c_str());
    }
    UdpMarkers(const UdpMarkers&) = delete;
    UdpMarkers& operator=(const UdpMarkers&) = delete;
    std::string Path(uint32_t peer) const { return folder + "/peer-" + std::to_string(peer); }
    void Set(const std::string& path) const {
        if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
    }
    static bool Has(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
    void Reached(uint32_t peer) const { Set(Path(peer)); }
    // Every peer of `peers` but `absent` (none when it is out of range) reached its end.
    bool AllReached(uint32_t peers, uint32_t absent = ~0u) const {
        for (uint32_t i = 0; i < peers; ++i) {
            if (i != absent && !Has(Path(i))) return false;
        }
        return true;
    }
};
