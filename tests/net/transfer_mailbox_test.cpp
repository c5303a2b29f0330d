// The transfer mailbox: a client pulling payloads chunk by chunk from a host
// played by hand (its edge cases as one table, the arena's free size back to
// its start after each), the host serving chunk requests, latency probes and
// answers, and a host withdrawing offers while its timer serves them.
#include "net/transfer_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ptr32.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/net/transfer_rig.h"
#include "ui/mailbox.h"

namespace {

// The same seed gives the same bytes in each run; different seeds let a test tell one payload from
// another.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Compares only as many bytes as the expected payload has, so the caller has to check the received
// size separately.
bool Equal(const void* block, const std::vector<uint8_t>& bytes) {
    return std::memcmp(block, bytes.data(), bytes.size()) == 0;
}

// Ticks until the client asks for something; the offsets of that tick (at
// most `limit` ticks, each counted into *ticks).
std::vector<uint32_t> TicksUntilRequest(uint32_t limit, uint32_t* ticks) {
    // The count starts at 1, so a request sent in the first tick gives 1. Sent packets are taken
    // out at each tick, and without any request the result is empty and the count ends at limit +
    // 1.
    for (*ticks = 1; *ticks <= limit; ++*ticks) {
        UiTransferMailbox_ReceiveChunk();
        std::vector<uint32_t> asked = TransferRig::Requests(TransferRig::TakeSent());
        if (!asked.empty()) return asked;
    }
    return {};
}

// The client's block exists (the first chunk noted, the main thread polled).
void GetBlock(TransferRig& rig, uint32_t total, const std::vector<uint8_t>& payload) {
    // Takes the client through its start by hand: ask for offset 0, note the announced size, then
    // let the main thread's poll get the block. The request is thrown away, so that a test sees
    // only those made later.
    UiTransferMailbox_AwaitPayload();
    UiTransferMailbox_ReceiveChunk();  // asks for offset 0
    rig.TakeSent();
    rig.DeliverChunk(0, total, payload);
    UiTransferMailbox_ReceiveChunk();  // notes the size
    uint32_t size = 0;
    // This poll allocates the block but returns null, since no payload byte is in it yet.
    EXPECT_EQ(UiTransferMailbox_TakeReceived(&size), nullptr);
    EXPECT_NE(UiTransfer.buffer, kTransferAwaited);
    // The first chunk only announced the size and its bytes were not kept, so the whole total is
    // still to come and offset 0 will be asked for again.
    EXPECT_EQ(UiTransfer.remaining, total);
}

// The number of allocations still to be refused; FailingAlloc counts it down and passes later
// calls on to the real function.
uint32_t failAllocations = 0;
// Must be set before FailingAlloc is put into the hook, because that function calls it once the
// refusals are used up.
uint32_t (*realAlloc)(uint32_t, void**) = nullptr;
uint32_t FailingAlloc(uint32_t size, void** out) {
    if (failAllocations > 0) {
        --failAllocations;
        *out = nullptr;
        // Any result other than 0 means failure here; this value comes back in the log line that
        // the test of failed allocations expects.
        return 18;
    }
    return realAlloc(size, out);
}

// One edge case of the client. A failed ASSERT inside the function leaves only that function, so
// the loop still resets the mailbox and goes on to the next row.
struct ClientRow {
    const char* name;
    std::function<void(TransferRig&, LogCapture&)> run;
};

const ClientRow kClientRows[] = {
    {"465 bytes arrive as chunks of 232, 232 and 1",
     [](TransferRig& rig, LogCapture&) {
         const std::vector<uint8_t> payload = Pattern(465, 1);
         UiTransferMailbox_AwaitPayload();
         std::vector<uint32_t> asked;
         std::vector<uint32_t> remaining;
         void* done = nullptr;
         uint32_t size = 0;
         // Each turn ends with a poll of TakeReceived, which both gets the block once the size is
         // known and hands it out when nothing remains. Without the poll the transfer would not
         // move past its first chunk.
         for (int turn = 0; turn < 40 && done == nullptr; ++turn) {
             for (uint32_t offset : rig.Turn(payload, 465)) asked.push_back(offset);
             // While the buffer still has the awaited mark there is no block, so the remaining
             // count is noted only after that, and only when it changes: 465, then 233, 1 and 0.
             if (UiTransfer.buffer != kTransferAwaited &&
                 (remaining.empty() || remaining.back() != UiTransfer.remaining)) {
                 remaining.push_back(UiTransfer.remaining);
             }
             done = UiTransferMailbox_TakeReceived(&size);
         }
         ASSERT_NE(done, nullptr);
         EXPECT_EQ(size, 465u);
         EXPECT_TRUE(Equal(done, payload));
         EXPECT_EQ(remaining, (std::vector<uint32_t>{465, 233, 1, 0}));
         EXPECT_EQ(asked, (std::vector<uint32_t>{0, 0, 232, 464})) << "0 asked, noted, asked again, then each next";
         EXPECT_EQ(UiTransferIncomingRemaining.load(), 0u);
         UiTransferMailbox_ClearReceived();
         EXPECT_EQ(UiTransferMailbox_TakeReceived(&size), nullptr);
     }},
    {"a chunk at 232 while 0 is missing is ignored; 0 is asked again after 4 idle ticks",
     [](TransferRig& rig, LogCapture&) {
         const std::vector<uint8_t> payload = Pattern(465, 2);
         GetBlock(rig, 465, payload);
         uint32_t ticks = 0;
         // Uses up the request that follows the noted chunk, so that the ticks counted below start
         // right after it.
         TicksUntilRequest(8, &ticks);  // the countdown of the noted chunk
         // This chunk has the right sender and the right total, and only its offset is out of
         // turn.
         rig.DeliverChunk(232, 465, payload);
         EXPECT_EQ(TicksUntilRequest(8, &ticks), std::vector<uint32_t>{0});
         EXPECT_EQ(ticks, 4u);
         EXPECT_EQ(UiTransfer.remaining, 465u);
         EXPECT_EQ(TicksUntilRequest(8, &ticks), std::vector<uint32_t>{0}) << "and again, while the host is silent";
         EXPECT_EQ(ticks, 4u);
     }},
    {"a first chunk announcing 0x800001 bytes is refused with its line, once",
     [](TransferRig& rig, LogCapture& log) {
         UiTransferMailbox_AwaitPayload();
         for (int i = 0; i < 3; ++i) {
             // 0x800001 is 8388609, one byte above the limit. The chunk comes three times, but the
             // log line may appear only once.
             rig.DeliverChunk(0, 0x800001);
             UiTransferMailbox_ReceiveChunk();
             uint32_t size = 0;
             EXPECT_EQ(UiTransferMailbox_TakeReceived(&size), nullptr);
         }
         EXPECT_EQ(UiTransfer.buffer, kTransferAwaited);
         EXPECT_EQ(log.CountStartingWith(
                       "UiTransferMailbox_ReceiveChunk: rejected transfer of 8388609 bytes (maximum 8388608)"),
                   1u);
     }},
    {"0x800000 bytes arrive whole",
     [](TransferRig& rig, LogCapture&) {
         // This is exactly the limit, so it must be accepted. It takes 36158 chunks, the last one
         // of 184 bytes, which is why the count passed to PullWhole is so much larger than in the
         // other rows.
         const std::vector<uint8_t> payload = Pattern(0x800000, 3);
         UiTransferMailbox_AwaitPayload();
         uint32_t size = 0;
         void* done = rig.PullWhole(payload, &size, 40000);
         ASSERT_NE(done, nullptr);
         EXPECT_EQ(size, 0x800000u);
         EXPECT_TRUE(Equal(done, payload));
     }},
    {"TakeReceived answers none while awaited without a block and while bytes remain",
     [](TransferRig& rig, LogCapture&) {
         const std::vector<uint8_t> payload = Pattern(700, 4);
         // Starts at a value other than 0, so that the check below shows the call really wrote a
         // 0.
         uint32_t size = 7;
         UiTransferMailbox_AwaitPayload();
         EXPECT_EQ(UiTransferMailbox_TakeReceived(&size), nullptr);
         EXPECT_EQ(size, 0u);
         UiTransferMailbox_ClearReceived();
         GetBlock(rig, 700, payload);
         rig.Turn(payload, 700);
         rig.Turn(payload, 700);
         rig.Turn(payload, 700);
         rig.Turn(payload, 700);  // chunk 0 in, 232 asked
         rig.Turn(payload, 700);  // chunk 232 in
         // The exact count depends on how far the turns got; the row needs only a block that is
         // partly filled.
         EXPECT_GT(UiTransfer.remaining, 0u);
         EXPECT_LT(UiTransfer.remaining, 700u);
         EXPECT_EQ(UiTransferMailbox_TakeReceived(&size), nullptr);
     }},
    {"a first chunk at offset 232 is dropped with its line and nothing is taken",
     [](TransferRig& rig, LogCapture& log) {
         UiTransferMailbox_AwaitPayload();
         // Both chunks are waiting before the one tick that reads them, so the single log line
         // also covers a repeat within a tick.
         rig.DeliverChunk(232, 465);
         rig.DeliverChunk(232, 465);
         UiTransferMailbox_ReceiveChunk();
         uint32_t size = 0;
         // The poll is where a block would be allocated. The checks after it show that the dropped
         // chunk left no size behind for it to act on.
         UiTransferMailbox_TakeReceived(&size);
         EXPECT_EQ(UiTransfer.buffer, kTransferAwaited);
         EXPECT_EQ(UiTransfer.announced, 0u);
         EXPECT_EQ(log.CountStartingWith("UiTransferMailbox_ReceiveChunk: dropped a first chunk at offset 232 of a "
                                         "465-byte transfer"),
                   1u);
     }},
    {"a first chunk announcing 0 bytes is dropped",
     [](TransferRig& rig, LogCapture& log) {
         UiTransferMailbox_AwaitPayload();
         rig.DeliverChunk(0, 0);
         UiTransferMailbox_ReceiveChunk();
         uint32_t size = 0;
         UiTransferMailbox_TakeReceived(&size);
         EXPECT_EQ(UiTransfer.buffer, kTransferAwaited);
         EXPECT_EQ(log.CountStartingWith("UiTransferMailbox_ReceiveChunk: dropped a first chunk at offset 0 of a "
                                         "0-byte transfer"),
                   1u);
     }},
    {"AwaitPayload twice mid-transfer frees the half-filled block and starts over",
     [](TransferRig& rig, LogCapture&) {
         const std::vector<uint8_t> first = Pattern(5000, 5);
         // Measured before the block exists, so that it can show both that the block was taken and
         // that the second AwaitPayload gave it back.
         const uint32_t freeBefore = ArenaHooks.TotalFree();
         GetBlock(rig, 5000, first);
         for (int i = 0; i < 8; ++i) rig.Turn(first, 5000);
         EXPECT_LT(UiTransfer.remaining, 5000u);
         EXPECT_LT(ArenaHooks.TotalFree(), freeBefore);
         UiTransferMailbox_AwaitPayload();
         EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
         EXPECT_EQ(UiTransfer.buffer, kTransferAwaited);
         // Another length and another seed: bytes or counts left over from the first transfer
         // would make the comparison fail.
         const std::vector<uint8_t> second = Pattern(300, 6);
         uint32_t size = 0;
         void* done = rig.PullWhole(second, &size, 100);
         ASSERT_NE(done, nullptr);
         EXPECT_TRUE(Equal(done, second));
     }},
    {"a failed allocation is logged once and tried again",
     [](TransferRig& rig, LogCapture& log) {
         const std::vector<uint8_t> payload = Pattern(465, 7);
         realAlloc = ArenaHooks.Alloc;
         ArenaHooks.Alloc = FailingAlloc;
         failAllocations = 3;
         UiTransferMailbox_AwaitPayload();
         uint32_t size = 0;
         void* done = rig.PullWhole(payload, &size, 100);
         // The real allocator goes back before the ASSERT, which would otherwise leave the
         // function with the failing one still installed.
         ArenaHooks.Alloc = realAlloc;
         ASSERT_NE(done, nullptr);
         EXPECT_TRUE(Equal(done, payload));
         // All three refusals were used up, so the allocation was tried at least four times while
         // only one line was logged.
         EXPECT_EQ(failAllocations, 0u);
         EXPECT_EQ(log.CountStartingWith("UiTransferMailbox_TakeReceived: no arena block of 465 bytes for the "
                                         "transfer (error 18); tried again"),
                   1u);
     }},
    {"chunks from anyone but the host are ignored",
     [](TransferRig& rig, LogCapture&) {
         const std::vector<uint8_t> payload = Pattern(465, 8);
         GetBlock(rig, 465, payload);
         rig.DeliverChunk(0, 465, payload, TransferRig::kClientSession);  // the host's address, another session
         // This is the reverse of the chunk above: the host's session id, but a stranger's
         // address. Neither half is enough alone.
         SpyTransport::Deliver(PeerAt(9), TransferRig::Craft(kPacketTransferChunk, TransferRig::kHostSession,
                                                             {0, 465}));
         UiTransferMailbox_ReceiveChunk();
         EXPECT_EQ(UiTransfer.remaining, 465u);
     }},
    {"chunks from another client of the session are ignored: only the host's record offers",
     [](TransferRig& rig, LogCapture&) {
         LobbyPlayers[2] = LobbyPlayerRecord{};
         LobbyPlayers[2].sessionId = 0x12340333u;
         LobbyPlayers[2].address = PeerAt(3);
         LobbyPlayers[2].playerId = 2;
         NetSessionPlayerCount.store(3);
         const std::vector<uint8_t> payload = Pattern(465, 10);
         GetBlock(rig, 465, payload);
         // Both senders are players of the session, each with the session id of its own record, so
         // the address and the id agree. What is left to refuse them is that they are not the
         // host.
         for (const NetPeerAddress& from : {PeerAt(3), rig.client}) {
             const uint32_t session = from.address == rig.client.address ? TransferRig::kClientSession : 0x12340333u;
             SpyTransport::Deliver(from, TransferRig::Craft(kPacketTransferChunk, session, {0, 465}, payload.data(), 232));
         }
         UiTransferMailbox_ReceiveChunk();
         EXPECT_EQ(UiTransfer.remaining, 465u);
         NetSessionPlayerCount.store(2);
     }},
};

// Owns the rig of each test. It is stopped in TearDown, so this also happens when an ASSERT ends
// the test early.
class TransferMailbox : public ::testing::Test {
protected:
    void TearDown() override { rig.Stop(); }
    TransferRig rig;
};

TEST_F(TransferMailbox, ClientEdgeCases) {
    for (const ClientRow& row : kClientRows) {
        SCOPED_TRACE(row.name);
        // Each row gets a newly started rig, with 1 for the client's side; the tests of the host's
        // side pass 2.
        rig.Start(1);
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        {
            LogCapture log;
            row.run(rig, log);
        }
        // Some rows end with a block still held by the mailbox. The reset gives it back, so it has
        // to come before the free size is compared.
        UiTransferMailbox_Reset();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore) << "the arena's free size back to its start";
    }
}

// The host serves what the client asks, inside its offer: a request at the
// offer's size gets an empty chunk, one beyond is logged once and dropped,
// as is one from a stranger or while nothing is offered.
TEST_F(TransferMailbox, HostServesChunkRequestsInsideItsOffer) {
    rig.Start(2);
    const std::vector<uint8_t> payload = Pattern(465, 9);
    struct Row {
        uint32_t offset;
        bool fromClient;
        bool offered;
        int servedBytes;  // -1: nothing sent
    };
    // The offer has 465 bytes, so offset 464 leaves one byte and 465 leaves none, which still gets
    // an answer. The offset 0xFFFFFFFF is there because adding 232 to it in 32 bits gives 231,
    // which would look like a place inside the offer.
    const Row rows[] = {{0, true, true, 232},   {232, true, true, 232},  {464, true, true, 1},
                        {465, true, true, 0},   {466, true, true, -1},   {0xFFFFFFFFu, true, true, -1},
                        {0, false, true, -1},   {0, true, false, -1}};
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        // The offer is set again for each row. A null pointer means that nothing is offered, even
        // though a size is passed along.
        UiTransferMailbox_SetOutgoing(465, row.offered ? payload.data() : nullptr);
        rig.DeliverRequest(row.offset, row.fromClient ? rig.client : PeerAt(9), TransferRig::kClientSession);
        UiTransferMailbox_ReceiveChunk();
        const std::vector<TransferRig::Sent> sent = rig.TakeSent();
        if (row.servedBytes < 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].peer.address, rig.client.address);
        EXPECT_EQ(sent[0].typeWord, kPacketTransferChunk);
        // A chunk carries its offset at byte 16, the total at byte 20 and up to 232 payload bytes
        // from byte 24, which fills the 256-byte packet exactly.
        EXPECT_EQ(sent[0].Word(16), row.offset);
        EXPECT_EQ(sent[0].Word(20), 465u);
        EXPECT_EQ(std::memcmp(sent[0].plain.data() + 24, payload.data() + row.offset, row.servedBytes), 0);
        for (uint32_t i = 24 + row.servedBytes; i < 256; ++i) ASSERT_EQ(sent[0].plain[i], 0) << i;
        // The recorded progress is the asked offset plus a full chunk, not cut to the offer's
        // size: the request at 464 records 696 although only one byte was served.
        EXPECT_EQ(LobbyPlayers[1].transferOffset, row.offset + 232);
        EXPECT_EQ(NetSessionPlayerReceivedBytes[1].load(), row.offset + 232);
    }
    EXPECT_EQ(log.CountStartingWith("UiTransferMailbox_ServeChunkRequest: rejected chunk request at offset 466 "
                                    "(transfer 465 bytes)"),
              1u);
    EXPECT_EQ(log.Lines().size(), 1u) << "the second rejection is not logged again";
    EXPECT_EQ(UiTransferMailbox_SetOutgoing(0, nullptr), nullptr) << "the last row offered nothing";
}

// A probe is answered at once with its word; an answer from a session player
// gives its record the round trip in ticks and its text; a stranger's answer
// changes nothing. Chunks and requests refresh time-outs by 64 up to 256.
TEST_F(TransferMailbox, LatencyProbesAndTimeouts) {
    rig.Start(2);
    SpyTransport::Deliver(PeerAt(9), TransferRig::Craft(kPacketLatencyProbe, 0x5555, {0xABCD1234u}));
    UiTransferMailbox_ReceiveChunk();
    std::vector<TransferRig::Sent> sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].typeWord, kPacketLatencyAnswer);
    EXPECT_EQ(sent[0].peer.address, PeerAt(9).address);
    EXPECT_EQ(sent[0].Word(16), 0xABCD1234u);
    EXPECT_EQ(sent[0].Word(4), TransferRig::kHostSession);

    UiTransferMailbox_SendLatencyProbe(&rig.client);
    sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The probe carries the host's tick count at the time of sending. The client returns the word
    // unchanged, so the host can work out the round trip without keeping a list of probes.
    const uint32_t sentAt = sent[0].Word(16);
    // Nine ticks pass here, and the tick that reads the answer is the tenth, so the latency is 10.
    // The text shows 40ms, which makes a tick 4 ms.
    for (int i = 0; i < 9; ++i) UiTransferMailbox_ReceiveChunk();
    SpyTransport::Deliver(rig.client, TransferRig::Craft(kPacketLatencyAnswer, TransferRig::kClientSession, {sentAt}));
    // This answer has the client's session id but another address, and its word would give a
    // different round trip. The client's latency must not change because of it.
    SpyTransport::Deliver(PeerAt(9), TransferRig::Craft(kPacketLatencyAnswer, TransferRig::kClientSession, {0}));
    UiTransferMailbox_ReceiveChunk();
    EXPECT_EQ(LobbyPlayers[1].latency, 10u);
    EXPECT_EQ(std::u16string(LobbyPlayers[1].latencyText), u"40ms");
    EXPECT_EQ(LobbyPlayers[0].latency, 0u);

    // A refresh adds 64, which would make 264, so this start value shows the cap at 256.
    LobbyPlayers[1].timeout = 200;
    const std::vector<uint8_t> payload = Pattern(465, 1);
    UiTransferMailbox_SetOutgoing(465, payload.data());
    rig.DeliverRequest(0, rig.client, TransferRig::kClientSession);
    UiTransferMailbox_ReceiveChunk();
    EXPECT_EQ(LobbyPlayers[1].timeout, 256);
    // The mailbox keeps only a pointer to the payload, so the offer is withdrawn before the vector
    // goes away.
    UiTransferMailbox_SetOutgoing(0, nullptr);
}

// The ring keeps one waiting status packet or query per sender: the repeats
// a busy main thread leaves behind (a client sends both many times a second)
// are dropped without a word, as in every lobby. Only a sender outside the
// session that fills its share of the ring is logged, once.
TEST_F(TransferMailbox, RepeatsOfLobbyPacketsGoSilentlyAndAStrangerFloodIsLogged) {
    rig.Start(2);
    UiTransferMailbox_ResetMessages();
    UiMailbox_Clear();
    LogCapture log;
    // Counts by taking the messages out, so a second call sees only what has arrived since the
    // first.
    auto waiting = [] {
        uint32_t count = 0;
        const uint8_t *message = nullptr, *address = nullptr;
        while (UiMailbox_Take(&message, &address) != 0) ++count;
        return count;
    };
    for (uint32_t i = 0; i < 5; ++i) {
        SpyTransport::Deliver(rig.client, TransferRig::Craft(kPacketClientStatus, TransferRig::kClientSession, {0x10000, 64}));
        SpyTransport::Deliver(PeerAt(7), TransferRig::Craft(kPacketSessionQuery, 0x12340777u, {10545}));
    }
    UiTransferMailbox_ReceiveChunk();
    EXPECT_EQ(waiting(), 2u) << "one status packet and one query wait";
    EXPECT_EQ(log.CountStartingWith("UiTransferMailbox_ReceiveChunk:"), 0u) << "repeats are no fault";

    // Each of these carries a different word, so they are not repeats of one another. Sixteen are
    // kept, the other four are dropped, and one line is logged for them.
    for (uint32_t i = 0; i < 20; ++i) {
        SpyTransport::Deliver(PeerAt(9), TransferRig::Craft(kPacketClientFrontendCommand, 0x12340999u, {i}));
    }
    UiTransferMailbox_ReceiveChunk();
    EXPECT_EQ(waiting(), 16u) << "a stranger's share of the ring";
    EXPECT_EQ(log.CountStartingWith("UiTransferMailbox_ReceiveChunk: 16 messages of a sender outside the session"), 1u);
}

// The host replaces and withdraws its offer while a client hammers it with
// chunk requests on the timer thread; every withdrawn block is overwritten
// with a marker before it is freed. No chunk ever carries the marker.
namespace race {
// The offered blocks are filled with values from 0 to 199, so this byte, 238, can come only from a
// block that was already withdrawn.
constexpr uint8_t kMarker = 0xEE;
std::atomic<uint32_t> markedChunks{0};
std::atomic<uint32_t> chunksSent{0};
std::atomic<uint32_t> requestsThisTick{0};
// Used by Receive alone, which runs on the timer thread, so it needs no lock.
std::mt19937 timerRandom(17);

bool Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer) {
    // Gives out 16 requests in a tick and then reports an empty socket. Without this limit the
    // tick would not end, since it reads until nothing is left.
    if (requestsThisTick.fetch_add(1) >= 16) return false;
    // Offsets run from 0 to 4095 and offers from 1 to 4096 bytes, so a good part of the requests
    // lie beyond the current offer and are refused.
    const std::vector<uint8_t> request = TransferRig::Craft(kPacketTransferChunkRequest, TransferRig::kClientSession,
                                                            {static_cast<uint32_t>(timerRandom() % 4096)});
    std::memcpy(buffer, request.data(), request.size());
    std::memset(static_cast<uint8_t*>(buffer) + request.size(), 0, capacity - request.size());
    *peer = PeerAt(2);
    NetTransportReceivedLength.store(static_cast<uint32_t>(request.size()));
    return true;
}
uint32_t Send(const NetPeerAddress*, uint32_t length, const void* data) {
    uint8_t plain[256];
    PacketCipher_Decrypt(&PacketCipherKeySchedule, plain, length, data);
    uint32_t offset, total;
    std::memcpy(&offset, plain + 16, 4);
    std::memcpy(&total, plain + 20, 4);
    // A chunk is served only at an offset up to the total, so the subtraction does not go below 0;
    // at the very end it gives 0 and the loop is skipped.
    const uint32_t bytes = std::min<uint32_t>(232, total - offset);
    for (uint32_t i = 0; i < bytes; ++i) {
        if (plain[24 + i] == kMarker) {
            markedChunks.fetch_add(1);
            break;
        }
    }
    chunksSent.fetch_add(1);
    return 1;
}
}  // namespace race

TEST_F(TransferMailbox, WithdrawnOffersAreNeverServed) {
    rig.Start(2);
    // The slots are changed before the timer thread starts, so no thread reads them while they are
    // being written.
    NetTransportSlots.Receive = race::Receive;
    NetTransportSlots.Send = race::Send;
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        // A timer's thread gives the processor up between its ticks: without
        // the yield, on one core the main thread's spin could wait for
        // minutes for a moment when this loop is outside the lock.
        while (!stop.load()) {
            race::requestsThisTick.store(0);
            UiTransferMailbox_ReceiveChunk();
            std::this_thread::yield();
        }
    });
    std::mt19937 random(5);
    void* offered = nullptr;
    uint32_t offeredSize = 0;
    // At least 3,000 offers, and on until the timer served 2,000 chunks.
    const auto end = std::chrono::steady_clock::now() + kTestWaitLimit;
    for (int i = 0; i < 3000 || (race::chunksSent.load() < 2000 && std::chrono::steady_clock::now() < end); ++i) {
        void* block = nullptr;
        const uint32_t size = 1 + random() % 4096;
        ASSERT_EQ(ArenaHooks.Alloc(size, &block), 0u);
        // The remainder keeps the fill below 200 and so apart from the marker.
        std::memset(block, static_cast<int>(i % 200), size);
        const bool withdraw = random() % 4 == 0;
        // Returns the block offered before and gives it back to the caller. Once the call is back,
        // the timer must no longer read that block, and this is the rule the test checks.
        const void* old = UiTransferMailbox_SetOutgoing(withdraw ? 0 : size, withdraw ? nullptr : block);
        EXPECT_EQ(old, offered);
        if (old != nullptr) {
            // The size still belongs to the old block at this point; it is replaced only further
            // down. Marking comes before freeing, so that a chunk read too late from this block
            // would show the marker.
            std::memset(const_cast<void*>(old), race::kMarker, offeredSize);
            ArenaHooks.Free(const_cast<void*>(old));
        }
        if (withdraw) {
            // In a withdrawal the new block was never offered, so it is freed at once and no
            // marker is needed.
            ArenaHooks.Free(block);
            offered = nullptr;
        } else {
            offered = block;
            offeredSize = size;
        }
        if (i % 64 == 0) std::this_thread::yield();
    }
    stop.store(true);
    // The join comes before the last offer is taken back, so no tick is running while the test
    // cleans up.
    timer.join();
    if (const void* old = UiTransferMailbox_SetOutgoing(0, nullptr)) ArenaHooks.Free(const_cast<void*>(old));
    // Without enough served chunks the next check would pass without having tested anything, so a
    // minimum is asked for as well.
    EXPECT_GE(race::chunksSent.load(), 2000u);
    EXPECT_EQ(race::markedChunks.load(), 0u);
}

}  // namespace
