// Fuzz target of the lobby and the frontend lockstep: every input is a run
// of steps, each one datagram from a peer of a three-player session or from a
// stranger, validated as the mailbox timer validates it and handed to a host
// lobby (which a step may start, moving it into the frontend lockstep) or to
// a client in the frontend lockstep, followed by the per-step and per-frame
// work. Join floods, names full of command units, forged emblem offsets,
// record indexes and start words all come this way. Nothing may crash or end
// the program, the player list stays within its eight records, no emblem
// offset passes the emblem, and the host keeps its own record.
//
// A step: byte 0 bit 0 the role (0 the host, 1 the client; a change starts
// a new session), bit 2 a well-formed packet (the body is the plaintext, its
// header completed and enciphered as NetPacket_Send does; else the bytes go
// in as received), bit 3 from a stranger at an address of byte 1 (else from
// the record byte 1 bits 0-1 names), bit 4 the host's lobby or lockstep step
// after it, bit 5 the time-outs with a clock 20 ms on, bit 6 the host's start
// pending; byte 1 bits 2-7 the stranger's session id low bits; byte 2 the
// datagram's length (0: 256); then that many bytes (fewer at the input's end).
//
// With QORVANE_FUZZ_SEEDS=DIR, the start writes seed inputs into DIR (as
// tools/fuzz.sh runs it): a join flood of strangers with names of command
// units, the clients' status time-outs, a start followed by record requests
// and emblem chunks at the host, and records, chunk requests and ticks at a
// client.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/lobby_players.h"
#include "core/service_slots.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "net/session_lobby.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "ui/mailbox.h"
#include "tests/net/fuzz/seal_packet.h"

namespace {

constexpr uint32_t kPlayers = 3;
uint64_t clockMicros = 1;
alignas(8) uint8_t ringUnits[256 * 32];
NetPeerAddress ringAddresses[256];

uint64_t FakeClock() { return clockMicros; }
uint32_t DropSend(const NetPeerAddress*, uint32_t length, const void*) {
    if (length < 32 || length > 256 || length % 32 != 0) __builtin_trap();
    return 1;
}
uintptr_t TrapFatal(uintptr_t, uint32_t) { __builtin_trap(); }

NetPeerAddress AddressOf(uint32_t index) {
    NetPeerAddress address{};
    address.family = 2;
    address.port = 929;
    address.address = 0x0100000Au + (index << 24);  // 10.0.0.(index + 1)
    return address;
}

// Role 0: the host's lobby with its two clients; role 1: client 1 in the
// frontend lockstep of a three-player session, its records still to come.
void StartSession(uint32_t role) {
    UiTransferMailbox_Reset();
    if (NetFrontendLockstep.offeredTable != nullptr) ArenaHooks.Free(NetFrontendLockstep.offeredTable);
    NetFrontendLockstep = NetFrontendLockstepRecord{};
    NetLockstep_Reset();
    NetLobby_Reset();
    std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
    NetCommandQueue_ResetFrontend();
    NetSessionPlayerCount = kPlayers;
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i] = LobbyPlayerRecord{};
    for (uint32_t i = 0; i < kPlayers; ++i) {
        LobbyPlayerRecord& record = LobbyPlayers[i];
        record.sessionId = 0x12340000u + 17 * (i + 1);
        record.playerId = i;
        record.address = AddressOf(i);
        record.timeout = i == 0 ? -1 : kLobbyTimeout;
        record.dataFlags = i == 0 ? 3 : 1;
        record.name[0] = static_cast<char16_t>(u'A' + i);
    }
    NetGamePage = NetGamePageState{};
    NetGamePage.chosenPlayers = 5;
    NetGamePage.hostSessionId = LobbyPlayers[0].sessionId;
    NetGamePage.hostAddress = AddressOf(0);
    NetLocalPlayerId = role == 0 ? 0 : 1;
    NetSessionId = LobbyPlayers[NetLocalPlayerId].sessionId;
    NetModeFlags = role == 0 ? 2 : 1;
    LobbyState = role == 0 ? 2 : 5;
    FrontendWaitFlags = 0x10;
    if (role == 1) NetFrontendLockstep_StartClient(kPlayers, 0);
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!MemoryArena_Exists()) MemoryArena_Create();
    NetTransportSlots = NetTransportStubs;
    NetTransportSlots.Send = DropSend;
    NetLockstepSlots.ClockMicros = FakeClock;
    ErrorHook_Fatal = TrapFatal;
    UiSendRing.units = ringUnits;
    UiSendRing.addressSlots = ringAddresses;
}

void CheckInvariants() {
    if (NetSessionPlayerCount.load() > kLobbyPlayerRecords) __builtin_trap();
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
        if (LobbyPlayers[i].emblemOffset > kPlayerEmblemBytes) __builtin_trap();
    }
    if (NetMode_IsHost() && LobbyPlayers[0].sessionId != 0x12340000u + 17) __builtin_trap();
}

void RunStep(const uint8_t* step, size_t available, size_t* used) {
    const uint8_t control = step[0];
    const uint32_t peer = step[1] & 3;
    uint32_t length = step[2] == 0 ? 256 : step[2];
    const size_t body = available - 3 < length ? available - 3 : length;
    *used = 3 + body;
    alignas(8) uint8_t message[256] = {};
    std::memcpy(message, step + 3, body);

    const uint32_t role = control & 1;
    if ((role == 0) != (NetMode_IsHost()) || LobbyState == 0) StartSession(role);

    const bool stranger = (control & 8) != 0 || peer >= kPlayers;
    // A stranger's address: 10.1.0.x, one of 256 (the join floods come from many).
    NetPeerAddress sender = AddressOf(peer);
    if (stranger) sender.address = 0x0001000Au + (static_cast<uint32_t>(step[1]) << 24);
    const uint32_t sessionId = stranger ? 0x12340000u + (step[1] >> 2) : LobbyPlayers[peer].sessionId;
    // Well-formed: sealed as the sender would.
    if ((control & 4) != 0) length = FuzzPacket_Seal(message, sessionId, length);
    alignas(8) uint8_t record[kUiMailboxAddressBytes] = {};
    std::memcpy(record, &sender, sizeof sender);
    if (NetPacket_Validate(message, length)) {
        switch (LobbyState) {
        case 2: NetSession_HandleHostLobbyPacket(record, message, nullptr); break;
        case 4: NetSession_HandleHostLockstepPacket(record, message, nullptr); break;
        case 5:
            NetSession_HandleClientLockstepPacket(record, message, nullptr);
            NetSession_ConsumeLockstepArrival();
            break;
        default: break;
        }
    }
    CheckInvariants();
    if ((control & 0x40) != 0 && LobbyState == 2) NetGamePage.startPending = NetSessionPlayerCount.load();
    if ((control & 0x10) != 0) {
        if (LobbyState == 2) NetSession_HostLobbyStep(nullptr);
        if (LobbyState == 4) NetSession_HostLockstepStep(nullptr);
    }
    if ((control & 0x20) != 0) {
        clockMicros += 20000;
        if (LobbyState == 2) Lobby_HostDropSilentPlayers(nullptr);
        if (LobbyState == 4) Lobby_ScanPlayerTimeouts();
        if (LobbyState == 5) NetSession_ClientLoseHost();
    }
    CheckInvariants();
}

// One step of a seed: control byte, sender byte, and a plaintext packet of
// `typeWord` with 32-bit words from offset 16 (sealed by the run: bit 2).
void AddStep(std::vector<uint8_t>* seed, uint8_t control, uint8_t sender, uint32_t typeWord,
             std::initializer_list<uint32_t> words, bool commandName = false) {
    const uint32_t units = typeWord >> 16;
    std::vector<uint8_t> body(units * 32, 0);
    std::memcpy(body.data(), &typeWord, 4);
    uint32_t at = 16;
    for (uint32_t word : words) {
        if (at + 4 > body.size()) break;
        std::memcpy(body.data() + at, &word, 4);
        at += 4;
    }
    if (commandName) {
        // A join request's name (offset 24, 19 units): rich-text command units, no terminator.
        for (uint32_t i = 0; i < 19; ++i) {
            const uint16_t unit = static_cast<uint16_t>(0x8000 | (24 + i % 3));
            std::memcpy(body.data() + 24 + 2 * i, &unit, 2);
        }
    }
    seed->push_back(static_cast<uint8_t>(control | 4));
    seed->push_back(sender);
    seed->push_back(static_cast<uint8_t>(body.size() == 256 ? 0 : body.size()));
    seed->insert(seed->end(), body.begin(), body.end());
}

void WriteSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void WriteSeeds(const std::string& folder) {
    constexpr uint8_t kStranger = 8, kStep = 0x10, kTime = 0x20, kStart = 0x40, kClient = 1;
    // The host's lobby: strangers join again and again, one with names of command units.
    std::vector<uint8_t> joins;
    for (uint8_t sender = 0x10; sender < 0x16; ++sender) {
        for (int copy = 0; copy < 2; ++copy) {
            AddStep(&joins, kStranger | kStep, sender, kPacketJoinRequest, {64}, sender % 2 == 0);
        }
    }
    AddStep(&joins, kStranger | kStep, 0x40, kPacketSessionQuery, {kSessionQueryMagic});
    WriteSeed(folder, "seed-joins", joins);
    // Status time-outs inside and outside 1..256, then counted frames.
    std::vector<uint8_t> status;
    for (uint32_t timeout : {64u, 0u, 0xFFFFFFFFu, 0x80000000u, 1u}) {
        AddStep(&status, kStep, 1, kPacketClientStatus, {0x10000u, timeout});
        AddStep(&status, kTime, 2, kPacketClientStatus, {0, timeout});
    }
    WriteSeed(folder, "seed-status", status);
    // The start, then record requests and emblem chunks at the host's lockstep.
    std::vector<uint8_t> start;
    AddStep(&start, kStart | kStep, 1, kPacketClientStatus, {0x10000u, 64});
    for (uint32_t index : {0u, 1u, 2u, 0xFFFFFFFFu, 3u}) AddStep(&start, kStep, 1, kPacketPlayerRecordRequest, {index});
    for (uint32_t offset : {0u, 232u, 4640u, 4864u, 0xFFFFFF18u}) {
        AddStep(&start, kStep, 2, kPacketEmblemChunk, {0, offset});
    }
    AddStep(&start, kStep | kTime, 1, kPacketClientFrontendCommand, {256, 0, 0, 0});
    WriteSeed(folder, "seed-start", start);
    // A client in the frontend lockstep: records (one with an id past 255),
    // chunk requests, ticks and a player's leaving.
    std::vector<uint8_t> client;
    for (uint32_t index = 0; index < kPlayers; ++index) {
        AddStep(&client, kClient, 0, kPacketPlayerRecord, {index, index == 1 ? 300u : index});
        AddStep(&client, kClient, 0, kPacketPlayerRecord, {index, index});
    }
    for (uint32_t offset : {0u, 4640u, 4864u, 100u}) AddStep(&client, kClient, 0, kPacketEmblemChunkRequest, {0, offset});
    AddStep(&client, kClient, 0, 0x00010000u | kPacketFrontendTick, {0});
    AddStep(&client, kClient | kTime, 0, kPacketPlayerLeft, {2});
    WriteSeed(folder, "seed-client", client);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("QORVANE_FUZZ_SEEDS")) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    clockMicros = 1;
    StartSession(0);
    size_t at = 0;
    while (size - at >= 3) {
        size_t used = 0;
        RunStep(data + at, size - at, &used);
        at += used;
    }
    return 0;
}
