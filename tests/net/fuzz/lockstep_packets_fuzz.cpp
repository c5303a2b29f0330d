// Fuzz target of the packet receive path and the in-game lockstep: every
// input is a run of steps, each one datagram from a peer of a three-player
// session or from a stranger, validated as the mailbox timer validates it and
// handed to the host's or the client's lockstep handler, followed by the
// per-frame and per-tick steps. Nothing may crash, the player list stays
// within its eight records, and no record ever executes outside a bundle of
// 1 to 8 blocks.
//
// A step: byte 0 bits 0-1 the role (1 client, 2 host, else both in turn),
// bit 2 a well-formed packet (the body is taken as the plaintext, its header
// completed and enciphered as NetPacket_Send does; else the bytes go in as
// received), bit 3 from a stranger (else from the record byte 1 bits 0-1
// names), bits 4-5 the step after it (0 nothing, 1 the host's broadcast and
// execution, 2 the time-outs with a clock 20 ms on, 3 both); byte 1 bits 2-7
// the session id's low bits for a stranger; byte 2 the datagram's length
// (0: 256); then that many bytes (fewer at the input's end). A well-formed
// packet's type word is its first four body bytes, unchanged: the fuzzer
// reaches every type and length rule.
//
// With QORVANE_FUZZ_SEEDS=DIR, the start writes seed inputs into DIR: each
// lockstep packet type from each peer, well-formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/lobby_players.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "session/tick.h"
#include "ui/mailbox.h"
#include "tests/net/fuzz/seal_packet.h"

namespace {

constexpr uint32_t kPlayers = 3;
uint64_t clockMicros = 1;
uint32_t executed = 0;
alignas(8) uint8_t ringUnits[256 * 32];
NetPeerAddress ringAddresses[256];

uint64_t FakeClock() { return clockMicros; }
void CountRecord(const void*) { ++executed; }
uint32_t DropSend(const NetPeerAddress*, uint32_t length, const void*) {
    if (length < 32 || length > 256 || length % 32 != 0) __builtin_trap();
    return 1;
}

NetPeerAddress AddressOf(uint32_t index) {
    NetPeerAddress address{};
    address.family = 2;
    address.port = 929;
    address.address = 0x0100000Au + (index << 24);  // 10.0.0.(index + 1)
    return address;
}

// A session of three: the host (record 0), clients 1 and 2; `local` is the
// record this process plays.
void StartSession(uint32_t local, uint32_t mode) {
    NetSessionPlayerCount = kPlayers;
    for (uint32_t i = 0; i < kPlayers; ++i) {
        LobbyPlayerRecord& record = LobbyPlayers[i];
        record = LobbyPlayerRecord{};
        record.sessionId = 0x12340000u + 17 * (i + 1);
        record.playerId = i;
        record.address = AddressOf(i);
        record.name[0] = static_cast<char16_t>(u'A' + i);
    }
    NetModeFlags = mode;
    NetLocalPlayerId = local;
    NetSessionId = LobbyPlayers[local].sessionId;
    NetLockstep_StartSession();
    NetCommandQueue_ResetInGame();
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    NetTransportSlots = NetTransportStubs;
    NetTransportSlots.Send = DropSend;
    NetLockstepSlots.ExecuteRecord = CountRecord;
    NetLockstepSlots.ClockMicros = FakeClock;
    UiSendRing.units = ringUnits;
    UiSendRing.addressSlots = ringAddresses;
    NetTickInterval = 2;
}

void CheckInvariants() {
    if (NetSessionPlayerCount.load() > kPlayers) __builtin_trap();
    const int32_t blocks = static_cast<int32_t>(NetInGameTickPacket[2] | NetInGameTickPacket[3] << 8);
    if (NetMode_IsHost() && NetInGameTickPacket[0] == 0x20 && (blocks < 1 || blocks > 8)) __builtin_trap();
}

void RunStep(const uint8_t* step, size_t available, size_t* used) {
    const uint8_t control = step[0];
    const uint32_t peer = step[1] & 3;
    uint32_t length = step[2] == 0 ? 256 : step[2];
    size_t body = available - 3 < length ? available - 3 : length;
    *used = 3 + body;
    alignas(8) uint8_t message[256] = {};
    std::memcpy(message, step + 3, body);

    const uint32_t role = control & 3;
    const uint32_t mode = role == 1 || role == 2 ? role : (NetModeFlags == 1 ? 2 : 1);
    if (mode != NetModeFlags) StartSession(mode == 2 ? 0 : 1, mode);

    NetPeerAddress sender = peer < kPlayers && (control & 8) == 0 ? AddressOf(peer) : AddressOf(5);
    const uint32_t sessionId = (control & 8) == 0 && peer < kPlayers ? LobbyPlayers[peer].sessionId
                                                                     : 0x12340000u + (step[1] >> 2);
    // Well-formed: sealed as the sender would.
    if ((control & 4) != 0) length = FuzzPacket_Seal(message, sessionId, length);
    if (NetPacket_Validate(message, length)) {
        if (NetMode_IsHost()) {
            NetLockstep_HostHandlePacket(&sender, message);
        } else if (NetMode_IsClient()) {
            NetLockstep_ClientHandlePacket(&sender, message);
            NetLockstep_ConsumeTickArrival();
        }
    }
    CheckInvariants();
    const uint32_t after = control >> 4 & 3;
    if ((after & 1) != 0 && NetMode_IsHost()) {
        if (!NetLockstep_HostTryBroadcastTick(true)) NetLockstep_HostExecuteTick();
    }
    if ((after & 2) != 0) {
        clockMicros += 20000;
        if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
        if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
    }
    CheckInvariants();
}

void WriteSeed(const char* folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = std::string(folder) + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void WriteSeeds(const char* folder) {
    const uint32_t types[] = {0x00010020, 0x00030020, 0x00010021, 0x00010022, 0x00010023, 0x00010007};
    uint32_t n = 0;
    for (uint32_t type : types) {
        for (uint32_t role = 1; role <= 2; ++role) {
            for (uint32_t peer = 0; peer < kPlayers; ++peer) {
                const uint32_t units = type >> 16;
                std::vector<uint8_t> step = {static_cast<uint8_t>(role | 4 | 0x30), static_cast<uint8_t>(peer),
                                             static_cast<uint8_t>(units * 32)};
                std::vector<uint8_t> body(units * 32, 0);
                std::memcpy(body.data(), &type, 4);
                const uint32_t counter = 2 + n % 5;
                std::memcpy(body.data() + 8, &counter, 4);
                const uint32_t word0 = 0x550u << 8 | peer;
                std::memcpy(body.data() + 16, &word0, 4);
                step.insert(step.end(), body.begin(), body.end());
                WriteSeed(folder, "seed-" + std::to_string(n++), step);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("QORVANE_FUZZ_SEEDS")) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    clockMicros = 1;
    executed = 0;
    StartSession(0, 2);
    size_t at = 0;
    while (size - at >= 3) {
        size_t used = 0;
        RunStep(data + at, size - at, &used);
        at += used;
    }
    return 0;
}
