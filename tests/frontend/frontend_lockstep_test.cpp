// The frontend lockstep: player records in order, emblem chunks on both
// sides, the player data table, the host's step, the time-outs, the frontend
// barrier and a lost host, over the spy transport and the real mailbox (the
// rig plays the other peers) and the real arena.
#include "net/frontend_lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/random.h"
#include "core/standin_calls.h"
#include "data/pckcodec.h"
#include "frontend/lobby_controls.h"
#include "net/commands.h"
#include "net/transfer_mailbox.h"
#include "tests/net/lobby_rig.h"

namespace {

using Sent = TransferRig::Sent;

class FrontendLockstepTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (NetFrontendLockstep.offeredTable != nullptr) {
            UiTransferMailbox_SetOutgoing(0, nullptr);
            ArenaHooks.Free(NetFrontendLockstep.offeredTable);
        }
        NetFrontendLockstep = NetFrontendLockstepRecord{};
        rig_.StopLobby();
        LobbyChat_Clear();
        Random_UsePrimary();
        NetModeFlags = 0;
        FrontendWaitFlags = 0;
    }
    // A client of a `players` session after the start word: records still to come.
    void StartClient(uint32_t players) {
        rig_.StartLobby(1, 1);
        NetModeFlags = 1;
        LobbyState = 5;
        NetFrontendLockstep_StartClient(players, 0);
        LobbyRig::TakeSent();
    }
    // The host's record `index` of a `players` session as it serves it.
    static std::vector<uint8_t> RecordPacket(uint32_t index, uint32_t id, uint32_t seed) {
        std::vector<uint8_t> packet = LobbyRig::Packet(kPacketPlayerRecord, {index, id});
        LobbyRig::PutText(packet, 24, std::u16string(u"R") + static_cast<char16_t>(u'0' + index));
        LobbyRig::Put(packet, 80, seed);
        return packet;
    }
    // The host with `players` records; record i has an emblem when bit i of `emblems`.
    void StartHost(uint32_t players, uint32_t emblems) {
        rig_.StartLobby(2, players);
        NetModeFlags = 2;
        for (uint32_t i = 0; i < players; ++i) LobbyPlayers[i].dataFlags = (emblems >> i & 1) != 0 ? (i == 0 ? 3 : 1) : 0;
        LobbyState = 4;
        uint8_t start[128] = {};
        NetFrontendLockstep_StartHost(start);
        LobbyRig::TakeSent();
    }
    LobbyRig rig_;
    LogCapture log_;
};

TEST_F(FrontendLockstepTest, RecordsArriveInOrderOnePerTickAndSeedTheGenerators) {
    StartClient(3);
    // Index 2 before index 1 is ignored; index 0 first is taken.
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(2, 2, 0x2222));
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(0, 0, 0x1111));
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(1, 300, 0x3333));
    LobbyRig::PumpClientLockstep();
    ASSERT_EQ(NetSessionPlayerCount.load(), 1u);
    EXPECT_EQ(std::u16string(LobbyPlayers[0].name), u"R0");
    EXPECT_EQ(LobbyPlayers[0].address.address, PeerAt(1).address) << "the host where this client reaches it";
    EXPECT_EQ(Random_SecondaryState(), 0x1111u);
    EXPECT_EQ(RandomHook_Next, Random_NextSecondary);
    EXPECT_TRUE(log_.Has("network: player record 1 with player id 300 (more than 255), asked again"));
    // Each tick asks for the next missing record.
    std::vector<uint8_t> tick = LobbyRig::Packet(1u << 16 | kPacketFrontendTick);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, tick, 5);
    EXPECT_TRUE(LobbyRig::PumpClientLockstep());
    std::vector<Sent> requests = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerRecordRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Word(16), 1u) << "the refused record is asked for again";
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(1, 1, 0x1111));
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(2, 2, 0x1111));
    LobbyRig::PumpClientLockstep();
    EXPECT_EQ(NetSessionPlayerCount.load(), 3u);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(3, 3, 0x1111));
    LobbyRig::PumpClientLockstep();
    EXPECT_EQ(NetSessionPlayerCount.load(), 3u) << "not past the fixed count";
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, tick, 6);
    EXPECT_TRUE(LobbyRig::PumpClientLockstep());
    EXPECT_TRUE(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerRecordRequest).empty()) << "all records in";
}

TEST_F(FrontendLockstepTest, HostServesRecordsWithItsGeneratorStateAndNothingOutsideTheList) {
    StartHost(3, 0);
    Random_Seed(0xABCDEF);
    for (uint32_t index : {0u, 2u, 3u, 0xFFFFFFFFu}) {
        LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketPlayerRecordRequest, {index}));
    }
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    const std::vector<Sent> records = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerRecord);
    ASSERT_EQ(records.size(), 2u) << "indexes 3 and -1 ask for nothing";
    EXPECT_EQ(records[0].Word(16), 0u);
    EXPECT_EQ(records[1].Word(16), 2u);
    EXPECT_EQ(records[1].Word(20), 2u) << "the player id";
    EXPECT_EQ(records[1].Word(80), 0xABCDEFu);
    EXPECT_EQ(records[1].peer.address, PeerAt(2).address);
    EXPECT_EQ(NetFrontendLockstep.startUnanswered, 1u << 2) << "client 1 asked; client 2 still hears the start";
}

TEST_F(FrontendLockstepTest, ClientAnswersEmblemChunkRequestsOnlyAtValidOffsetsOnceAllRecordsAreIn) {
    StartClient(1);
    for (uint32_t i = 0; i < kPlayerEmblemBytes; ++i) {
        reinterpret_cast<uint8_t*>(&NetFrontendLockstep.localEmblem)[i] = static_cast<uint8_t>(i * 7);
    }
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, LobbyRig::Packet(kPacketEmblemChunkRequest, {0, 0}));
    LobbyRig::PumpClientLockstep();
    EXPECT_TRUE(LobbyRig::TakeSent().empty()) << "records still missing";
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(0, 0, 1));
    LobbyRig::PumpClientLockstep();
    struct Case {
        uint32_t offset;
        uint32_t bytes;  // 0: ignored
    };
    // 4,872 is a whole number of chunks, but past the last: only the bound
    // refuses it (a chunk there would be read from behind the emblem).
    const Case cases[] = {{0, 232}, {4640, 224}, {100, 0}, {4864, 0}, {4872, 0}, {static_cast<uint32_t>(-232), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, LobbyRig::Packet(kPacketEmblemChunkRequest, {0, c.offset}));
        LobbyRig::PumpClientLockstep();
        const std::vector<Sent> chunks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketEmblemChunk);
        ASSERT_EQ(chunks.size(), c.bytes != 0 ? 1u : 0u);
        if (c.bytes == 0) continue;
        EXPECT_EQ(chunks[0].Word(20), c.offset);
        const auto* emblem = reinterpret_cast<const uint8_t*>(&NetFrontendLockstep.localEmblem);
        EXPECT_EQ(std::memcmp(chunks[0].plain.data() + 24, emblem + c.offset, c.bytes), 0);
        for (uint32_t b = 24 + c.bytes; b < 256; ++b) EXPECT_EQ(chunks[0].plain[b], 0u) << b;
    }
    EXPECT_EQ(log_.CountStartingWith("network: snapshot chunk request at offset"), 1u);
    EXPECT_TRUE(log_.Has("network: snapshot chunk request at offset 0x64 (valid: 0..0x1220 in 0xE8 steps), ignored"));
}

TEST_F(FrontendLockstepTest, HostFetchesEmblemsChunkByChunkAndOffersTheTable) {
    const uint32_t freeBefore = MemoryArena_Exists() ? MemoryArena_TotalFree() : 0;
    StartHost(3, 0b011);  // the host's own complete, client 1's expected, client 2 without
    for (uint32_t b = 0; b < kPlayerEmblemBytes; ++b) LobbyPlayers[0].emblem[b] = static_cast<uint8_t>(b);
    std::vector<uint8_t> clientEmblem(kPlayerEmblemBytes);
    for (uint32_t b = 0; b < kPlayerEmblemBytes; ++b) clientEmblem[b] = static_cast<uint8_t>(b * 13 + 5);
    auto chunk = [&](uint32_t offset) {
        std::vector<uint8_t> packet = LobbyRig::Packet(kPacketEmblemChunk, {0, offset});
        const uint32_t bytes = offset == 4640 ? 224 : 232;
        if (offset <= 4640) std::memcpy(packet.data() + 24, clientEmblem.data() + offset, bytes);
        return packet;
    };
    // Both clients answer the start.
    for (uint32_t i = 1; i < 3; ++i) {
        LobbyRig::Deliver(PeerAt(i + 1), 0x12340000u | (0x111u * (i + 1)),
                          LobbyRig::Packet(kPacketFrontendKeepAliveAnswer), 99);
    }
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    uint32_t steps = 0, requestsSeen = 0;
    while ((LobbyPlayers[1].dataFlags & 2) == 0 && steps < 200) {
        LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
        for (uint32_t i = 1; i < 3; ++i) {  // both clients answer every tick
            LobbyRig::Deliver(PeerAt(i + 1), 0x12340000u | (0x111u * (i + 1)),
                              LobbyRig::Packet(kPacketClientFrontendCommand), 100 + steps);
        }
        LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
        NetSession_HostLockstepStep(nullptr);
        for (const Sent& s : LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketEmblemChunkRequest)) {
            EXPECT_EQ(s.peer.address, PeerAt(2).address) << "only the player with an emblem is asked";
            ++requestsSeen;
            // Forged offsets around the wanted one change nothing.
            LobbyRig::Deliver(PeerAt(2), 0x12340222u, chunk(4864));
            LobbyRig::Deliver(PeerAt(2), 0x12340222u, chunk(static_cast<uint32_t>(-232)));
            LobbyRig::Deliver(PeerAt(2), 0x12340222u, chunk(s.Word(20)));
        }
        ++steps;
    }
    EXPECT_EQ(requestsSeen, 21u) << "one request per chunk, 21 chunks";
    EXPECT_EQ(LobbyPlayers[1].emblemOffset, kPlayerEmblemBytes);
    EXPECT_EQ(std::memcmp(LobbyPlayers[1].emblem, clientEmblem.data(), kPlayerEmblemBytes), 0);
    EXPECT_EQ(LobbyPlayers[2].emblem[0], 0u) << "the next record untouched";
    // After the countdown the table is offered and the clients are told to await it.
    for (uint32_t i = 0; i < 6 && NetFrontendLockstep.offeredTable == nullptr; ++i) {
        for (uint32_t k = 1; k < 3; ++k) {
            LobbyRig::Deliver(PeerAt(k + 1), 0x12340000u | (0x111u * (k + 1)),
                              LobbyRig::Packet(kPacketClientFrontendCommand), 1000 + i);
        }
        LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
        NetSession_HostLockstepStep(nullptr);
    }
    ASSERT_NE(NetFrontendLockstep.offeredTable, nullptr);
    EXPECT_EQ(LobbyPlayers[0].dataFlags & 4, 4u);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 1) << "LobbyCommand_AwaitPlayerData queued";
    // The table: flags and emblem of the host, flags and emblem of client 1, flags alone of client 2.
    const auto* block = static_cast<const uint8_t*>(NetFrontendLockstep.offeredTable);
    uint32_t decodedSize = 0;
    std::memcpy(&decodedSize, block, 4);
    ASSERT_EQ(decodedSize, 3 * 4 + 2 * kPlayerEmblemBytes);
    std::vector<uint8_t> decoded(decodedSize);
    uint32_t length = 0, error = 0;
    ASSERT_TRUE(PckCodec_DecodeHuffmanRle(decodedSize, decoded.data(), UiTransfer.offerSize - 4, block + 4, &length, &error));
    uint32_t flags = 0;
    std::memcpy(&flags, decoded.data() + 4 + kPlayerEmblemBytes, 4);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(std::memcmp(decoded.data() + 8 + kPlayerEmblemBytes, clientEmblem.data(), kPlayerEmblemBytes), 0);
    std::memcpy(&flags, decoded.data() + 8 + 2 * kPlayerEmblemBytes, 4);
    EXPECT_EQ(flags, 0u);
    // Every player confirms: the table is withdrawn and freed.
    LobbyCommand_ConfirmPlayerData(1, 0, 0, 0);
    EXPECT_NE(NetFrontendLockstep.offeredTable, nullptr);
    LobbyCommand_ConfirmPlayerData(2, 0, 0, 0);
    EXPECT_EQ(NetFrontendLockstep.offeredTable, nullptr);
    EXPECT_EQ(UiTransfer.offer, nullptr);
    if (freeBefore != 0) {
        EXPECT_EQ(MemoryArena_TotalFree(), freeBefore);
    }
}

// The table is built and encoded in the mailbox's buffer, which keeps what
// earlier payloads left in it: the offer is byte for byte the table encoded
// in a cleared buffer of the same size, whatever the buffer held before.
TEST_F(FrontendLockstepTest, TheOfferedTableDoesNotDependOnWhatTheEncodeBufferHeld) {
    StartHost(5, 0b11011);
    auto fillRecords = [](uint32_t players, uint32_t salt) {
        for (uint32_t i = 0; i < players; ++i) {
            for (uint32_t b = 0; b < kPlayerEmblemBytes; ++b) {
                LobbyPlayers[i].emblem[b] = static_cast<uint8_t>((b * (i + 3) + salt) % 251 * ((b / 97) % 3));
            }
        }
    };
    // The old way: the table and its encoding in a freshly cleared buffer.
    auto expected = [] {
        std::vector<uint8_t> buffer(kTransferMaxBytes);
        uint32_t size = 0;
        for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
            std::memcpy(buffer.data() + size, &LobbyPlayers[i].dataFlags, 4);
            size += 4;
            if ((LobbyPlayers[i].dataFlags & 2) != 0) {
                std::memcpy(buffer.data() + size, LobbyPlayers[i].emblem, kPlayerEmblemBytes);
                size += kPlayerEmblemBytes;
            }
        }
        uint32_t packed = 0, error = 0;
        EXPECT_TRUE(PckCodec_EncodeHuffmanRle(kTransferMaxBytes - 4 - size, buffer.data() + size, size, buffer.data(),
                                              &packed, &error));
        std::vector<uint8_t> offer(4 + packed);
        std::memcpy(offer.data(), &size, 4);
        std::memcpy(offer.data() + 4, buffer.data() + size, packed);
        return offer;
    };
    auto offered = [] {
        const auto* block = static_cast<const uint8_t*>(NetFrontendLockstep.offeredTable);
        EXPECT_EQ(UiTransfer.offer, NetFrontendLockstep.offeredTable);
        return std::vector<uint8_t>(block, block + UiTransfer.offerSize);
    };
    struct Case {
        const char* what;
        int fill;            // byte the whole buffer is set to first, -1: as the last offer left it
        uint32_t emblems;    // records with a complete emblem
    };
    const Case cases[] = {
        {"cleared", 0x00, 0b11011},
        {"all ones", 0xFF, 0b11011},
        {"a pattern", 0xA5, 0b11011},
        {"after a larger table", -1, 0b11111},
        {"then a smaller one", -1, 0b00001},
        {"no emblem at all", 0x5A, 0b00000},
    };
    uint32_t salt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 5; ++i) LobbyPlayers[i].dataFlags = (c.emblems >> i & 1) != 0 ? 3 : 0;
        fillRecords(5, salt += 7);
        if (c.fill >= 0) std::memset(UiTransferMailbox_EncodeBuffer(), c.fill, kTransferMaxBytes);
        ASSERT_TRUE(NetFrontendLockstep_OfferPlayerData());
        EXPECT_EQ(offered(), expected());
    }
}

TEST_F(FrontendLockstepTest, WithOnePlayerNoTableIsBuilt) {
    StartHost(1, 0b1);
    for (int step = 0; step < 6; ++step) NetSession_HostLockstepStep(nullptr);
    EXPECT_EQ(NetFrontendLockstep.offeredTable, nullptr);
    EXPECT_EQ(LobbyPlayers[0].dataFlags & 4, 4u);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 0);
}

TEST_F(FrontendLockstepTest, HostStepWaitsForSilentClientsAndResendsTheStart) {
    StartHost(3, 0);
    std::vector<uint8_t> start = LobbyRig::Packet(kPacketSession, {3});
    NetFrontendLockstep_StartHost(start.data());
    EXPECT_TRUE(NetSession_HostLockstepStep(nullptr)) << "no tick before every client answered the start";
    std::vector<Sent> sent = LobbyRig::TakeSent();
    EXPECT_EQ(LobbyRig::SentOfType(sent, kPacketSession).size(), 2u) << "the start again to both";
    EXPECT_EQ(LobbyRig::SentOfType(sent, kPacketFrontendKeepAlive).size(), 2u) << "and a keep-alive";
    EXPECT_TRUE(LobbyRig::SentOfType(sent, kPacketFrontendTick).empty());
    // Client 1 answers the start (its command packet and a record request); client 2 is silent.
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketClientFrontendCommand), 3);
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketPlayerRecordRequest, {0}), 3);
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    LobbyRig::TakeSent();
    EXPECT_TRUE(NetSession_HostLockstepStep(nullptr));
    sent = LobbyRig::TakeSent();
    std::vector<Sent> keepAlives = LobbyRig::SentOfType(sent, kPacketFrontendKeepAlive);
    ASSERT_EQ(keepAlives.size(), 2u);
    EXPECT_EQ(keepAlives[0].peer.address, PeerAt(3).address) << "beside the start";
    EXPECT_EQ(keepAlives[1].peer.address, PeerAt(2).address) << "to the client that answered";
    std::vector<Sent> starts = LobbyRig::SentOfType(sent, kPacketSession);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].peer.address, PeerAt(3).address);
    EXPECT_TRUE(LobbyRig::SentOfType(sent, kPacketFrontendTick).empty());
    // Client 2's keep-alive answer answers its start: the first tick goes to both.
    LobbyRig::Deliver(PeerAt(3), 0x12340333u, LobbyRig::Packet(kPacketFrontendKeepAliveAnswer), 7);
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    EXPECT_FALSE(NetSession_HostLockstepStep(nullptr));
    sent = LobbyRig::TakeSent();
    EXPECT_EQ(LobbyRig::SentOfType(sent, kPacketFrontendTick).size(), 2u);
    EXPECT_TRUE(LobbyRig::SentOfType(sent, kPacketSession).empty());
    // The clients' packets of the start, again or late, answer no tick.
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketClientFrontendCommand), 3);
    LobbyRig::Deliver(PeerAt(3), 0x12340333u, LobbyRig::Packet(kPacketClientFrontendCommand), 7);
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    EXPECT_TRUE(NetSession_HostLockstepStep(nullptr));
    EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketFrontendTick).size(), 2u) << "the tick again to both";
    // Client 1 answers the tick, client 2 stays silent: it alone gets the tick again, client 1 a keep-alive.
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketClientFrontendCommand), 4);
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    EXPECT_TRUE(NetSession_HostLockstepStep(nullptr));
    sent = LobbyRig::TakeSent();
    keepAlives = LobbyRig::SentOfType(sent, kPacketFrontendKeepAlive);
    ASSERT_EQ(keepAlives.size(), 1u);
    EXPECT_EQ(keepAlives[0].peer.address, PeerAt(2).address);
    const std::vector<Sent> ticks = LobbyRig::SentOfType(sent, kPacketFrontendTick);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].peer.address, PeerAt(3).address);
    EXPECT_TRUE(LobbyRig::SentOfType(sent, kPacketSession).empty());
}

// A client of the start below, played by the rig as the protocol has it:
// it answers the start with a command packet and a record request, runs a
// tick newer than the last one it ran and answers it, answers a tick of the
// last counter with its last command packet again (same counter), answers
// keep-alives once it started, and runs a tick before the start as a lobby
// tick (unanswered, as it has nothing queued).
struct PlayedClient {
    NetPeerAddress address;
    uint32_t session = 0;
    bool started = false, hasTick = false;
    uint32_t lastTick = 0, counter = 0;
    std::vector<uint8_t> lastCommand;
    uint32_t lastCommandCounter = 0;
    std::vector<uint32_t> ticksRun;  // the counters of the ticks run since the start
    uint32_t startCommandRuns = 0;
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> outbox;  // plaintext and counter

    void Run(const Sent& tick, uint32_t startCode) {
        for (uint32_t k = 0; k < (tick.typeWord >> 16) && k < 8; ++k) {
            if (tick.Word(32 * k + 16) >> 8 == startCode) ++startCommandRuns;
        }
    }
    void Answer() {
        ++counter;
        lastCommand = LobbyRig::Packet(kPacketClientFrontendCommand);
        lastCommandCounter = counter;
        outbox.push_back({lastCommand, counter});
    }
    void Take(const Sent& s, uint32_t startCode) {
        const uint32_t tick = s.Word(8);
        if (s.typeWord == kPacketSession && s.Word(16) != 0 && !started) {
            started = true;
            Answer();
            outbox.push_back({LobbyRig::Packet(kPacketPlayerRecordRequest, {0}), counter});
        } else if ((s.typeWord & 0xFFFF) == kPacketFrontendTick) {
            if (hasTick && tick == lastTick) {
                if (started) outbox.push_back({lastCommand, lastCommandCounter});
                return;
            }
            if (hasTick && static_cast<int32_t>(tick - lastTick) < 0) return;
            hasTick = true;
            lastTick = tick;
            Run(s, startCode);
            if (!started) return;
            ticksRun.push_back(tick);
            Answer();
        } else if (s.typeWord == kPacketFrontendKeepAlive && started) {
            outbox.push_back({LobbyRig::Packet(kPacketFrontendKeepAliveAnswer), counter});
        }
    }
};

// The host presses Start with two clients in its lobby, over a link that
// loses chosen datagrams of client 2's, or carries client 2's late. Whatever
// the link does, each client runs the host's start command (it moves every
// page on) once and every tick the host built since the start, in order:
// the host built no tick before each client had run the one before. (The
// start command went out once in a lobby tick, and a tick lost after a
// client's start packet arrived late was never sent again: that packet had
// counted as the answer to it.)
TEST_F(FrontendLockstepTest, EveryClientRunsTheStartCommandAndEveryTickWhateverTheLinkLosesAroundTheStart) {
    using Loss = std::pair<uint32_t, uint32_t>;  // the type word (ticks: its low half) and which of them, from 0
    struct Case {
        const char* what;
        std::vector<Loss> toClient;    // lost on their way to client 2
        std::vector<Loss> fromClient;  // lost on their way from client 2
        uint32_t late;                 // client 2's datagrams reach the host this many steps late
    };
    const Case cases[] = {
        {"nothing lost", {}, {}, 0},
        {"the first tick after the start lost", {{kPacketFrontendTick, 0}}, {}, 0},
        {"the first two ticks lost", {{kPacketFrontendTick, 0}, {kPacketFrontendTick, 1}}, {}, 0},
        {"a late client's second tick lost", {{kPacketFrontendTick, 1}}, {}, 2},
        {"a late client's first tick lost", {{kPacketFrontendTick, 0}}, {}, 3},
        {"a late client's seventh tick lost", {{kPacketFrontendTick, 6}}, {}, 2},
        {"a late client's thirteenth tick lost", {{kPacketFrontendTick, 12}}, {}, 1},
        {"a late client's twenty-first tick lost", {{kPacketFrontendTick, 20}}, {}, 1},
        {"the start lost twice", {{kPacketSession, 0}, {kPacketSession, 1}}, {}, 0},
        {"the client's start packet lost", {}, {{kPacketClientFrontendCommand, 0}}, 0},
        {"the client's first record request lost", {}, {{kPacketPlayerRecordRequest, 0}}, 0},
        {"both answers to the start lost",
         {},
         {{kPacketClientFrontendCommand, 0}, {kPacketPlayerRecordRequest, 0}, {kPacketFrontendKeepAliveAnswer, 0}},
         1},
    };
    const int32_t startCode = NetCommandTable_CodeForHandler(kNetFrontendTableBase, FrontendCommand_RunRomAction);
    ASSERT_GE(startCode, 0);
    auto lost = [](const std::vector<Loss>& losses, std::map<uint32_t, uint32_t>& seen, uint32_t typeWord) {
        const uint32_t type = (typeWord & 0xFFFF) == kPacketFrontendTick ? kPacketFrontendTick : typeWord;
        const uint32_t nth = seen[type]++;
        for (const Loss& l : losses) {
            if (l.first == type && l.second == nth) return true;
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig_.StartLobby(2, 3);
        NetModeFlags = 2;
        PlayedClient clients[2];
        for (uint32_t i = 0; i < 2; ++i) {
            clients[i].address = PeerAt(i + 2);
            clients[i].session = 0x12340000u | (0x111u * (i + 2));
            clients[i].counter = 50 * (i + 1);
        }
        Lobby_HostStartGame(nullptr);
        std::map<uint32_t, uint32_t> seenTo, seenFrom;
        // Datagrams of the clients on their way: client << 24 | the step due, the datagram.
        std::vector<std::pair<uint32_t, std::pair<std::vector<uint8_t>, uint32_t>>> inFlight;
        std::vector<uint32_t> hostTicks;
        for (uint32_t step = 0; step < 60; ++step) {
            // What is due reaches the host, each datagram from its client.
            for (size_t k = 0; k < inFlight.size();) {
                const uint32_t due = inFlight[k].first & 0xFFFFFF, client = inFlight[k].first >> 24;
                if (due > step) {
                    ++k;
                    continue;
                }
                LobbyRig::Deliver(clients[client].address, clients[client].session, inFlight[k].second.first,
                                  inFlight[k].second.second);
                inFlight.erase(inFlight.begin() + static_cast<std::ptrdiff_t>(k));
            }
            if (LobbyState == 2) {
                NetSession_HostLobbyStep(nullptr);
                LobbyRig::Pump(NetSession_HandleHostLobbyPacket);
            } else {
                LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
                NetSession_HostLockstepStep(nullptr);
            }
            for (const Sent& s : LobbyRig::TakeSent()) {
                if ((s.typeWord & 0xFFFF) == kPacketFrontendTick &&
                    (hostTicks.empty() || static_cast<int32_t>(s.Word(8) - hostTicks.back()) > 0)) {
                    hostTicks.push_back(s.Word(8));
                }
                for (uint32_t i = 0; i < 2; ++i) {
                    if (s.peer.address != clients[i].address.address) continue;
                    if (i == 1 && lost(c.toClient, seenTo, s.typeWord)) continue;
                    clients[i].Take(s, static_cast<uint32_t>(startCode));
                }
            }
            for (uint32_t i = 0; i < 2; ++i) {
                for (auto& datagram : clients[i].outbox) {
                    const uint32_t typeWord = NetPacket_Word(datagram.first.data(), 0);
                    if (i == 1 && lost(c.fromClient, seenFrom, typeWord)) continue;
                    const uint32_t due = step + 1 + (i == 1 ? c.late : 0);
                    inFlight.push_back({i << 24 | due, std::move(datagram)});
                }
                clients[i].outbox.clear();
            }
        }
        EXPECT_EQ(LobbyState, 4u);
        EXPECT_GE(hostTicks.size(), 10u) << "the lockstep went on";
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            const PlayedClient& client = clients[i];
            EXPECT_EQ(client.startCommandRuns, 1u);
            // Every tick of the host's in order, but for the last, which may still be on its way.
            ASSERT_LE(client.ticksRun.size(), hostTicks.size());
            EXPECT_GE(client.ticksRun.size() + 1, hostTicks.size());
            const std::vector<uint32_t> first(hostTicks.begin(), hostTicks.begin() + client.ticksRun.size());
            EXPECT_EQ(client.ticksRun, first);
        }
        if (NetFrontendLockstep.offeredTable != nullptr) {
            UiTransferMailbox_SetOutgoing(0, nullptr);
            ArenaHooks.Free(NetFrontendLockstep.offeredTable);
        }
        NetFrontendLockstep = NetFrontendLockstepRecord{};
        rig_.StopLobby();
    }
}

TEST_F(FrontendLockstepTest, SilentClientsAreDroppedWithTheirSlotsAndTheOthersTold) {
    StartHost(3, 0);
    LobbyPlayers[1].timeout = 2;
    NetFrontendSlots[2][16] = 0x42;
    Lobby_ScanPlayerTimeouts();
    Lobby_ScanPlayerTimeouts();
    ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
    EXPECT_EQ(LobbyPlayers[1].playerId, 2u);
    EXPECT_EQ(NetFrontendSlots[1][16], 0x42);
    const std::vector<Sent> left = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerLeft);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Word(16), 1u);
    EXPECT_EQ(left[0].peer.address, PeerAt(3).address);
    // The lone client of a session of two goes the same way.
    rig_.StopLobby();
    StartHost(2, 0);
    LobbyPlayers[1].timeout = 2;
    Lobby_ScanPlayerTimeouts();
    Lobby_ScanPlayerTimeouts();
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
}

// The host's parting (its own leave): every client, the lone one of a
// session of two included, gets the tick that carries it in as many copies
// as asked, all under one counter (one tick, run once).
TEST_F(FrontendLockstepTest, TheHostsPartingReachesEveryClient) {
    for (const uint32_t players : {2u, 3u}) {
        SCOPED_TRACE(players);
        StartHost(players, 0);
        NetFrontendLockstep_HostSendParting(0x123, 0, 0, 0, 3);
        const std::vector<Sent> ticks = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketFrontendTick);
        ASSERT_EQ(ticks.size(), 3u * (players - 1));
        for (const Sent& tick : ticks) {
            EXPECT_EQ(tick.Word(16), 0x123u << 8);
            EXPECT_EQ(tick.Word(8), ticks[0].Word(8));
        }
        for (uint32_t client = 1; client < players; ++client) {
            EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(),
                                    [&](const Sent& tick) { return tick.peer.address == PeerAt(client + 1).address; }),
                      3)
                << "client " << client;
        }
        rig_.StopLobby();
    }
}

// A client dropped while the start is on its way: the clients behind it
// move down, each with its own answer to the start (the one that answered
// hears no start again, the one that did not still does).
TEST_F(FrontendLockstepTest, ClientsMovedDownOverADroppedOneKeepTheirAnswerToTheStart) {
    struct Case {
        const char* what;
        uint32_t answering;    // the client (1 or 2) that answered the start
        uint32_t unanswered;   // the start's unanswered marks after client 1 was dropped
    };
    const Case cases[] = {
        {"the client behind answered", 2, 0},
        {"the dropped client answered", 1, 1u << 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartHost(3, 0);
        std::vector<uint8_t> start = LobbyRig::Packet(kPacketSession, {3});
        NetFrontendLockstep_StartHost(start.data());
        LobbyRig::Deliver(PeerAt(c.answering + 1), 0x12340000u | (0x111u * (c.answering + 1)),
                          LobbyRig::Packet(kPacketFrontendKeepAliveAnswer), 5);
        LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
        LobbyPlayers[1].timeout = 1;
        Lobby_ScanPlayerTimeouts();
        ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
        EXPECT_EQ(LobbyPlayers[1].playerId, 2u);
        EXPECT_EQ(NetFrontendLockstep.startUnanswered, c.unanswered);
        LobbyRig::TakeSent();
        NetSession_HostLockstepStep(nullptr);
        EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketSession).size(), c.unanswered != 0 ? 1u : 0u);
        rig_.StopLobby();
    }
}

// A client that has not answered the start within 0.8 s is dropped, its
// line logged and the others told, so that the first tick goes; one that
// answered stays whatever the time.
TEST_F(FrontendLockstepTest, AClientSilentAtTheStartIsDroppedWithinASecond) {
    StartHost(3, 0);
    std::vector<uint8_t> start = LobbyRig::Packet(kPacketSession, {3});
    NetFrontendLockstep_StartHost(start.data());
    const uint64_t started = NetFrontendLockstep.startMicros;
    LobbyRig::Deliver(PeerAt(2), 0x12340222u, LobbyRig::Packet(kPacketFrontendKeepAliveAnswer), 5);
    LobbyRig::Pump(NetSession_HandleHostLockstepPacket);
    LobbyRig::TakeSent();
    uint64_t droppedAt = 0;
    for (int frame = 0; frame < 120 && droppedAt == 0; ++frame) {
        Lobby_ScanPlayerTimeouts();
        if (NetSessionPlayerCount.load() < 3) droppedAt = NetLockstepSlots.ClockMicros();
    }
    ASSERT_NE(droppedAt, 0u) << "the silent client was not dropped";
    EXPECT_GE(droppedAt - started, kStartAnswerMicros);
    EXPECT_LT(droppedAt - started, 1000000u) << "within a second of the start";
    ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
    EXPECT_EQ(LobbyPlayers[1].playerId, 1u) << "the client that answered stays";
    EXPECT_TRUE(log_.Has("network: player 2 \"P2\" has not answered the start in 800 ms"));
    EXPECT_TRUE(log_.Has("network: player 2 \"P2\" fell silent, dropped from the session"));
    const std::vector<Sent> left = LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerLeft);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Word(16), 2u);
    EXPECT_EQ(NetFrontendLockstep.startUnanswered, 0u);
    EXPECT_FALSE(NetSession_HostLockstepStep(nullptr)) << "the first tick goes";
}

// A client told of a player dropped while the records come fetches one
// record fewer: the dropped one's record, come or still to come, goes (its
// line shows the lobby's name for it), and a second copy changes nothing.
// So also once every record came: the count to fetch follows the host's
// list, no record is asked for that the host no longer has, and the host's
// emblem requests, which wait for every record, are answered.
TEST_F(FrontendLockstepTest, APlayerDroppedWhileTheRecordsComeLowersTheCountToFetch) {
    struct Case {
        const char* what;
        uint32_t fetched;  // records in before the player left packet
        uint32_t leaving;  // its player id (ids are the lobby's rows)
        bool recordCame;   // the pages that list the records hear of it
    };
    const Case cases[] = {
        {"a player whose record is still to come", 1, 2, false},
        {"a player whose record came", 2, 1, true},
        {"the first client, every record in", 3, 1, true},
        {"the last client, every record in", 3, 2, true},
    };
    static uint32_t changes = 0;
    struct SlotsBack {
        NetPageSlotTable saved = NetPageSlots;
        ~SlotsBack() { NetPageSlots = saved; }
    } slotsBack;
    NetPageSlots.Lobby_PlayersChanged = [] { ++changes; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartClient(3);
        NetLobby.lobbyCount = 3;
        for (uint32_t r = 0; r < 3; ++r) {
            std::vector<uint8_t> row = LobbyRig::Packet(kPacketSession, {0});
            LobbyRig::Put(row, 40, r);
            LobbyRig::PutText(row, 56, std::u16string(u"L") + static_cast<char16_t>(u'0' + r));
            std::memcpy(NetLobby.rows[r], row.data(), 128);
        }
        for (uint32_t i = 0; i < c.fetched; ++i) LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(i, i, 7));
        LobbyRig::PumpClientLockstep();
        ASSERT_EQ(NetSessionPlayerCount.load(), c.fetched);
        LogCapture log;
        std::vector<uint8_t> left = LobbyRig::Packet(kPacketPlayerLeft, {c.leaving});
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, left, 20);
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, left, 20);
        changes = 0;
        LobbyRig::PumpClientLockstep();
        EXPECT_EQ(NetFrontendLockstep.fixedPlayers, 2u);
        EXPECT_EQ(log.CountStartingWith("network: the host reports player " + std::to_string(c.leaving)), 1u) << log.Text();
        if (c.recordCame) {
            EXPECT_GT(changes, 0u) << "the faction setup and the lobby list drop the player at once";
        }
        // The host's list moved down: its record 1 is the player that stays.
        const uint32_t staying = 3 - c.leaving;
        if (NetSessionPlayerCount.load() < 2) {
            LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(1, staying, 7));
            LobbyRig::PumpClientLockstep();
        }
        ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
        EXPECT_EQ(LobbyPlayers[1].playerId, staying);
        LobbyRig::TakeSent();
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, LobbyRig::Packet(1u << 16 | kPacketFrontendTick), 30);
        EXPECT_TRUE(LobbyRig::PumpClientLockstep());
        EXPECT_TRUE(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketPlayerRecordRequest).empty()) << "all records in";
        LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, LobbyRig::Packet(kPacketEmblemChunkRequest, {0, 0}), 31);
        LobbyRig::PumpClientLockstep();
        EXPECT_EQ(LobbyRig::SentOfType(LobbyRig::TakeSent(), kPacketEmblemChunk).size(), 1u)
            << "the host's emblem request is answered";
        rig_.StopLobby();
    }
}

// A player may speak before its record has come to this client: the line
// waits, and goes into the player's chat record when the record comes.
TEST_F(FrontendLockstepTest, AChatLineThatCameBeforeItsSendersRecordIsTheirsWhenItComes) {
    StartClient(3);
    LobbyChat_Clear();
    for (uint32_t i = 0; i < 2; ++i) LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(i, i, 7));
    LobbyRig::PumpClientLockstep();
    ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
    LobbyChatCommand_BeginMessage(2, 0, 0, 0xFFFFFF00u);
    LobbyChatCommand_AppendText(2, 0, 0, 'h' | 'i' << 8);
    LobbyChatCommand_PostMessage(2, 0, 0, 0);
    char16_t text[kLobbyChatLineBytes + 1];
    LobbyChat_RecordText(2, text);
    EXPECT_EQ(std::u16string(text), u"") << "no record, no line yet";
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(2, 2, 7));
    LobbyRig::PumpClientLockstep();
    ASSERT_EQ(NetSessionPlayerCount.load(), 3u);
    LobbyChat_RecordText(2, text);
    EXPECT_EQ(std::u16string(text), u"hi");
}

TEST_F(FrontendLockstepTest, FrontendBarrierCompletesOnTheHostsSecondArrival) {
    StartHost(2, 0);
    FrontendWaitFlags = 0x10;
    FrontendStepCount = 9;
    LobbyPlayers[0].syncArrivals = LobbyPlayers[1].syncArrivals = 0;
    LobbyCommand_ReachSyncPoint(0, 0, 0, 0);
    EXPECT_EQ(FrontendWaitFlags & 0x10, 0x10u);
    LobbyCommand_ReachSyncPoint(1, 0, 0, 0);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 1) << "the echo queued";
    LobbyCommand_ReachSyncPoint(0, 0, 0, 0);
    EXPECT_EQ(FrontendWaitFlags & 0x10, 0u);
    EXPECT_EQ(FrontendStepCount, 0u);
}

// A host lost in the frontend lockstep: a local frontend (state 0, ids reset)
// with the half-received table freed and the frontend queue empty.
TEST_F(FrontendLockstepTest, LostHostLeavesALocalFrontendWithNothingOfTheSession) {
    StartClient(2);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(0, 0, 1));
    LobbyRig::PumpClientLockstep();
    ASSERT_TRUE(MemoryArena_Exists());
    const uint32_t freeBefore = MemoryArena_TotalFree();
    // A table of 10,000 bytes awaited and half received.
    UiTransferMailbox_AwaitPayload();
    rig_.DeliverChunk(0, 10000, std::vector<uint8_t>(10000, 7));
    UiTransferMailbox_ReceiveChunk();
    uint32_t size = 0;
    UiTransferMailbox_TakeReceived(&size);
    UiTransferMailbox_ReceiveChunk();
    ASSERT_LT(MemoryArena_TotalFree(), freeBefore);
    NetCommandQueue_PushFrontend(0x1540, 0, 0, 0);
    NetLocalPlayerId = 1;
    NetHostTimeout.store(3);
    FrontendWaitFlags = 0x10;
    StandInServiceCalls_Take();
    for (int frame = 0; frame < 3; ++frame) NetSession_ClientLoseHost();
    EXPECT_EQ(LobbyState, 0u);
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(NetLocalPlayerId, 0u);
    EXPECT_EQ(LobbyPlayers[0].playerId, 0u);
    EXPECT_EQ(LobbyPlayers[0].name[0], 0);
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
    EXPECT_EQ(FrontendWaitFlags & 0x10, 0u) << "the open barrier completed locally";
    EXPECT_EQ(MemoryArena_TotalFree(), freeBefore);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 0);
}

// A client waiting at the frontend's barrier when its host is lost: the page
// waits no longer, whether nobody had arrived yet or every peer had arrived
// once and the host's second arrival was awaited.
TEST_F(FrontendLockstepTest, ALostHostCompletesTheBarrierThePageWaitsAt) {
    for (const uint32_t arrivals : {0u, 1u}) {
        SCOPED_TRACE(arrivals == 0 ? "nobody arrived" : "the host's second arrival awaited");
        StartClient(2);
        NetSessionPlayerCount.store(2);
        for (uint32_t i = 0; i < 2; ++i) {
            LobbyPlayers[i].playerId = i;
            LobbyPlayers[i].syncArrivals = arrivals;
        }
        NetLocalPlayerId = 1;
        FrontendWaitFlags = 0x10;
        NetHostTimeout.store(1);
        for (int frame = 0; frame < 8 && NetMode_Networked(); ++frame) NetSession_ClientLoseHost();
        EXPECT_EQ(NetModeFlags, 0u);
        EXPECT_EQ(FrontendWaitFlags & 0x10, 0u) << "the page still waits";
        FrontendWaitFlags = 0;
        rig_.StopLobby();
    }
}

// Outside the start's barrier the lost host leads back to the main menu (the
// session's pages keep controls a client may not use): the prepared level
// goes, and the log names the host.
TEST_F(FrontendLockstepTest, ALostHostOutsideTheBarrierLeavesThePreparedLevelAndIsLogged) {
    StartClient(2);
    LobbyRig::Deliver(PeerAt(1), LobbyRig::kHostSession, RecordPacket(0, 0, 1));
    LobbyRig::PumpClientLockstep();
    FrontendLevelPrepared = 1;
    FrontendWaitFlags = 0;
    NetHostTimeout.store(1);
    NetSession_ClientLoseHost();
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(FrontendLevelPrepared, 0u);
    EXPECT_TRUE(log_.Has("network: lost the connection to the host \"R0\", the session ended"));
}

}  // namespace

namespace {

// The in-game lockstep's lost host frees a half-received transfer and empties
// the frontend queue too: neither may reach the next session.
TEST_F(FrontendLockstepTest, InGameLostHostLeavesNoTransferAndNoFrontendCommand) {
    rig_.StartLobby(1, 2);
    NetModeFlags = 1;
    ASSERT_TRUE(MemoryArena_Exists());
    const uint32_t freeBefore = MemoryArena_TotalFree();
    UiTransferMailbox_AwaitPayload();
    rig_.DeliverChunk(0, 10000, std::vector<uint8_t>(10000, 7));
    UiTransferMailbox_ReceiveChunk();
    uint32_t size = 0;
    UiTransferMailbox_TakeReceived(&size);
    ASSERT_LT(MemoryArena_TotalFree(), freeBefore);
    NetCommandQueue_PushFrontend(0x1540, 0, 0, 0);
    NetHostTimeout.store(1);
    NetLockstep_ClientLoseHost();
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(MemoryArena_TotalFree(), freeBefore);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 0);
}

}  // namespace
