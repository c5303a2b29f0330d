// Packets: the check word, the send ring's placement, the validation of
// received datagrams (damaged and crafted ones dropped) and the cipher.
#include "net/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/random.h"
#include "net/net.h"
#include "tests/net/spy_transport.h"

namespace {

// The index counts 32-bit words, not bytes: index 3 reads bytes 12 to 15, the check word. The copy
// avoids an aligned read from a byte buffer, and the caller must keep index * 4 + 4 within the
// vector, since nothing here checks it.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + index * 4, 4);
    return word;
}

// Deciphers into a fresh buffer, so the sent bytes stay as they were and can still be compared
// with the ring.
std::vector<uint8_t> Decipher(const std::vector<uint8_t>& cipher) {
    std::vector<uint8_t> plain(cipher.size());
    PacketCipher_Decrypt(&PacketCipherKeySchedule, plain.data(), static_cast<uint32_t>(cipher.size()), cipher.data());
    return plain;
}

// A well-formed enciphered packet of `units` units and type word `typeWord`,
// body bytes from `fill`.
std::vector<uint8_t> MakePacket(uint32_t typeWord, uint32_t units, uint8_t fill) {
    std::vector<uint8_t> plain(units * 32, fill);
    std::memcpy(plain.data(), &typeWord, 4);
    // Bytes 12 to 15 hold the check word. They are zeroed before it is computed, so the fill byte
    // there cannot have a part in the result.
    uint32_t zero = 0;
    std::memcpy(plain.data() + 12, &zero, 4);
    uint32_t check = NetPacket_CheckWord(plain.data(), units);
    std::memcpy(plain.data() + 12, &check, 4);
    std::vector<uint8_t> cipher(plain.size());
    PacketCipher_Encrypt(&PacketCipherKeySchedule, cipher.data(), static_cast<uint32_t>(plain.size()), plain.data());
    return cipher;
}

// Gives each test empty spy queues, ring indexes at 0 and cleared drop counters. The state behind
// all of these is global, so a test in this fixture must not rely on what an earlier one left.
class PacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        SpyTransport::Install();
        UseStaticMailboxBuffers();
        // The drop counters add up over the program's life, and the validation test compares their
        // absolute values at its end, so they must start from 0.
        NetPacketDrops.badUnits = 0;
        NetPacketDrops.badLength = 0;
        NetPacketDrops.badCheck = 0;
    }
    // Puts the stub transport back, so that later tests in the same program do not record into the
    // spy by accident.
    void TearDown() override { NetTransportSlots = NetTransportStubs; }
};

TEST_F(PacketTest, SendCompletesHeaderAndCheckWordWhateverIdAndCounter) {
    // The values cover zero, a small number and the largest one. The session id changes with them:
    // with counter 7 it is 0x1234ABCA.
    for (uint32_t counter : {0u, 7u, 0xFFFFFFFFu}) {
        NetSessionId = 0x1234ABCDu ^ counter;
        NetPacketCounter = counter;
        alignas(8) uint8_t packet[32];
        // The junk fill reaches the header words as well, so the checks below pass only if the
        // send itself writes the id, the counter and the check word.
        std::memset(packet, 0x5A, sizeof packet);
        uint32_t type = kPacketSessionQuery;
        std::memcpy(packet, &type, 4);
        NetPeerAddress peer = PeerAt(2);
        ASSERT_EQ(NetPacket_Send(&peer, packet), 0u);
        SpyDatagram sent = SpyTransport::Sent().back();
        ASSERT_EQ(sent.bytes.size(), 32u);
        EXPECT_EQ(sent.peer.address, peer.address);
        std::vector<uint8_t> plain = Decipher(sent.bytes);
        EXPECT_EQ(0, std::memcmp(plain.data(), packet, 32));  // the caller's buffer holds the completed header
        EXPECT_EQ(WordAt(plain, 1), NetSessionId.load());
        // The packet carries the counter as it stood before the send.
        EXPECT_EQ(WordAt(plain, 2), counter);
        // The check word is the exclusive or of the other seven words, so all eight together
        // cancel to 0.
        uint32_t all = 0;
        for (size_t i = 0; i < 8; ++i) all ^= WordAt(plain, i);
        EXPECT_EQ(all, 0u);
        EXPECT_EQ(WordAt(plain, 3), NetPacket_CheckWord(plain.data(), 1));
    }
}

TEST_F(PacketTest, SendRingWrapsWhenThePacketWouldReachTheEnd) {
    NetPeerAddress peer = PeerAt(3);
    alignas(8) uint8_t packet[256] = {};
    // The type word's high half is the length in units of 32 bytes: 0x00050001 means 5 units, or
    // 160 bytes. Starting at unit 250, the packet fills units 250 to 254 and leaves the index at
    // 255.
    UiSendRing.writeIndex = 250;
    uint32_t type = 0x00050001;
    std::memcpy(packet, &type, 4);
    ASSERT_EQ(NetPacket_Send(&peer, packet), 0u);
    EXPECT_EQ(UiSendRing.writeIndex, 255u);
    // The ring holds the bytes as they went out, that is enciphered, and the address slot has the
    // same number as the packet's first unit.
    EXPECT_EQ(0, std::memcmp(UiSendRing.units + 250 * 32, SpyTransport::Sent().back().bytes.data(), 160));
    EXPECT_EQ(UiSendRing.addressSlots[250].address, peer.address);
    type = kPacketClientStatus;
    std::memcpy(packet, &type, 4);
    NetPeerAddress other = PeerAt(4);
    ASSERT_EQ(NetPacket_Send(&other, packet), 0u);
    // A one-unit packet at 255 would reach the end, so it goes to unit 0 and the index becomes 1.
    // Unit 255 is passed over.
    EXPECT_EQ(UiSendRing.writeIndex, 1u);
    EXPECT_EQ(0, std::memcmp(UiSendRing.units, SpyTransport::Sent().back().bytes.data(), 32));
    EXPECT_EQ(UiSendRing.addressSlots[0].address, other.address);
}

TEST_F(PacketTest, SendRefusesTypeWordsWithoutALengthAndReportsTransportFailure) {
    NetPeerAddress peer = PeerAt(2);
    alignas(8) uint8_t packet[256] = {};
    // The high halves are 0, 9 and 0xFFFF (-1 as a signed number), all outside the 1 to 8 units a
    // packet may have. The low halves do not matter to the refusal.
    for (uint32_t type : {0x00000010u, 0x00090020u, 0xFFFF0021u}) {
        std::memcpy(packet, &type, 4);
        EXPECT_EQ(NetPacket_Send(&peer, packet), 1u) << std::hex << type;
    }
    EXPECT_TRUE(SpyTransport::Sent().empty());
    // The two results run opposite ways: the transport answers 0 for a failure, while
    // NetPacket_Send answers 0 for success and 1 for a failure.
    NetTransportSlots.Send = [](const NetPeerAddress*, uint32_t, const void*) -> uint32_t { return 0; };
    uint32_t type = kPacketInGameKeepAlive;
    std::memcpy(packet, &type, 4);
    EXPECT_EQ(NetPacket_Send(&peer, packet), 1u);
}

// One datagram to validate. The length claimed in the type word, the units really built and the
// bytes delivered are separate fields, so that a row can make any two of them disagree.
struct ValidationRow {
    const char* name;
    uint32_t typeWord;
    uint32_t units;          // units the packet really has
    int32_t deliveredBytes;  // -1: units x 32
    int flipBit;             // -1: none; else a bit of the plaintext check word flipped
    bool valid;
    uint32_t NetPacketDropCounts::*counter;
};

TEST_F(PacketTest, ValidationDropsDamagedAndCraftedDatagrams) {
    const ValidationRow rows[] = {
        {"one unit", kPacketSessionQuery, 1, -1, -1, true, nullptr},
        {"eight-block tick", 0x00080020, 8, -1, -1, true, nullptr},
        {"units 0", 0x00000020, 1, 32, -1, false, nullptr},
        {"units 9", 0x00090020, 8, 256, -1, false, nullptr},
        {"negative units", 0xFFFF0020u, 1, 32, -1, false, nullptr},
        {"check bit flipped", kPacketSessionQuery, 1, -1, 0, false, nullptr},
        {"check top bit flipped", 0x00030005, 3, -1, 31, false, nullptr},
        {"two units in a 32-byte datagram", 0x00020002, 2, 32, -1, false, nullptr},
        {"one unit in a 64-byte datagram", kPacketSessionQuery, 2, 64, -1, false, nullptr},
    };
    for (const ValidationRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> plain(row.units * 32, 0x3C);
        std::memcpy(plain.data(), &row.typeWord, 4);
        uint32_t zero = 0;
        std::memcpy(plain.data() + 12, &zero, 4);
        // The shift is done on a signed value: 0xFFFF0020 gives -1, which turns into 0xFFFFFFFF
        // and so fails the upper bound of 8 below.
        uint32_t unitsInWord = static_cast<uint32_t>(static_cast<int32_t>(row.typeWord) >> 16);
        // The check word covers the claimed units where the claim can be used, else the units
        // built. The row claiming one unit in 64 bytes thus has a check word that is right for its
        // one unit, and its length is the only thing wrong with it.
        uint32_t checkUnits = unitsInWord >= 1 && unitsInWord <= 8 && unitsInWord <= row.units ? unitsInWord : row.units;
        uint32_t check = NetPacket_CheckWord(plain.data(), checkUnits);
        if (row.flipBit >= 0) check ^= 1u << row.flipBit;
        std::memcpy(plain.data() + 12, &check, 4);
        uint32_t length = row.deliveredBytes < 0 ? row.units * 32 : static_cast<uint32_t>(row.deliveredBytes);
        alignas(8) uint8_t slot[256] = {};
        // The units really built are enciphered, whatever length is then reported. The rest of the
        // 256-byte slot stays zero.
        PacketCipher_Encrypt(&PacketCipherKeySchedule, slot, row.units * 32, plain.data());
        uint32_t before = NetPacketDrops.badUnits + NetPacketDrops.badLength + NetPacketDrops.badCheck;
        EXPECT_EQ(NetPacket_Validate(slot, length), row.valid);
        uint32_t after = NetPacketDrops.badUnits + NetPacketDrops.badLength + NetPacketDrops.badCheck;
        // A dropped datagram adds one to the three counters together, so it is counted once even
        // if more than one thing is wrong with it; a valid one adds nothing.
        EXPECT_EQ(after - before, row.valid ? 0u : 1u);
        if (row.valid) {
            // Validation deciphers the slot in place, so the plaintext body can be read from the
            // same buffer that held the cipher bytes.
            EXPECT_EQ(0, std::memcmp(slot + 16, plain.data() + 16, row.units * 32 - 16));
            uint32_t stored;
            std::memcpy(&stored, slot + 12, 4);
            EXPECT_EQ(stored, 0u);  // the check word reads 0 once checked
        }
    }
    // The three bad-unit rows claim 0, 9 and -1 units. The row claiming 9 units in 256 bytes
    // counts here and not as a bad length, so the claim must be tested before it is compared with
    // the delivered bytes.
    EXPECT_EQ(NetPacketDrops.badUnits.load(), 3u);
    EXPECT_EQ(NetPacketDrops.badCheck.load(), 2u);
    EXPECT_EQ(NetPacketDrops.badLength.load(), 2u);
}

// The mailbox timer files valid packets (a 32-byte datagram deciphered over
// the whole 256-byte slot), drops damaged ones and the transfer and latency
// types, and stops at an empty socket.
TEST_F(PacketTest, MailboxTimerFilesOnlyValidPackets) {
    NetPeerAddress host = PeerAt(1);
    std::vector<uint8_t> good = MakePacket(kPacketPlayerLeft, 1, 0x11);
    std::vector<uint8_t> damaged = good;
    // One bit of the enciphered bytes is changed, so the deciphered packet no longer matches its
    // check word.
    damaged[20] ^= 0x40;
    SpyTransport::Deliver(host, good);
    SpyTransport::Deliver(host, damaged);
    SpyTransport::Deliver(host, MakePacket(kPacketTransferChunk, 8, 0x22));
    SpyTransport::Deliver(host, MakePacket(kPacketLatencyProbe, 1, 0x22));
    SpyTransport::Deliver(host, std::vector<uint8_t>(64, 0x99));  // junk
    SpyTransport::Deliver(PeerAt(9), MakePacket(0x00030020, 3, 0x33));
    // A single tick reads all six datagrams. Only the first and the last are filed, and the two
    // takes below must return them in the order they arrived.
    UiTransferMailbox_ReceiveChunk();
    const uint8_t* message = nullptr;
    const uint8_t* address = nullptr;
    ASSERT_TRUE(UiMailbox_Take(&message, &address));
    uint32_t type;
    std::memcpy(&type, message, 4);
    EXPECT_EQ(type, kPacketPlayerLeft);
    // Byte 20 lies in the body, behind the 16 header bytes, and so still holds the fill value
    // 0x11.
    EXPECT_EQ(message[20], 0x11);
    NetPeerAddress from;
    std::memcpy(&from, address, 16);
    EXPECT_EQ(from.address, host.address);
    ASSERT_TRUE(UiMailbox_Take(&message, &address));
    std::memcpy(&type, message, 4);
    EXPECT_EQ(type, 0x00030020u);
    std::memcpy(&from, address, 16);
    EXPECT_EQ(from.address, PeerAt(9).address);
    EXPECT_FALSE(UiMailbox_Take(&message, &address));
    // The dropped datagrams were taken from the socket too: none of them ended the tick early.
    EXPECT_TRUE(SpyTransport::Incoming().empty());
}

TEST(PacketCipher, RoundTripsAndChaining) {
    std::mt19937 random(63);
    // Blocks are 8 bytes, so the lengths run from 8 to 256 bytes, the size of the largest packet.
    // The fixed seed gives the same bytes in each run.
    for (uint32_t blocks = 1; blocks <= 32; ++blocks) {
        std::vector<uint8_t> plain(blocks * 8);
        for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> cipher(plain.size()), back(plain.size());
        PacketCipher_Encrypt(&PacketCipherKeySchedule, cipher.data(), blocks * 8, plain.data());
        EXPECT_NE(cipher, plain);
        PacketCipher_Decrypt(&PacketCipherKeySchedule, back.data(), blocks * 8, cipher.data());
        EXPECT_EQ(back, plain) << blocks;
        // Source and destination may be the same buffer; NetPacket_Validate relies on this when it
        // deciphers a slot in place.
        PacketCipher_Decrypt(&PacketCipherKeySchedule, cipher.data(), blocks * 8, cipher.data());  // in place
        EXPECT_EQ(cipher, plain) << blocks;
        // Packets differing only in their last block share their leading blocks.
        std::vector<uint8_t> other = plain;
        other.back() ^= 1;
        std::vector<uint8_t> c1(plain.size()), c2(plain.size());
        PacketCipher_Encrypt(&PacketCipherKeySchedule, c1.data(), blocks * 8, plain.data());
        PacketCipher_Encrypt(&PacketCipherKeySchedule, c2.data(), blocks * 8, other.data());
        // With a single block the compared length is 0 and this check passes without testing
        // anything; the next one still shows that the last block changed.
        EXPECT_EQ(0, std::memcmp(c1.data(), c2.data(), (blocks - 1) * 8));
        EXPECT_NE(0, std::memcmp(c1.data() + (blocks - 1) * 8, c2.data() + (blocks - 1) * 8, 8));
    }
}

// Known answers: they freeze the protocol's key schedule and tables (a peer
// with other constants cannot talk to this one).
TEST(PacketCipher, KnownAnswers) {
    struct Vector {
        uint32_t plain[4];
        uint32_t cipher[4];
    };
    const Vector vectors[] = {
        {{0, 0, 0, 0}, {0xF128E4F1, 0x773B634E, 0x856EF20C, 0x4174276C}},
        {{0x00010000, 0x12340000, 1, 0x00011235}, {0x1BF623A7, 0x93FB412A, 0x89E8AAE2, 0x749D9C9A}},
        {{0xFFFFFFFF, 0x01234567, 0x89ABCDEF, 0xDEADBEEF}, {0x72213E6F, 0xD8830BC5, 0xD5322DD6, 0x1B872DC7}},
    };
    for (const Vector& v : vectors) {
        uint32_t out[4];
        PacketCipher_Encrypt(&PacketCipherKeySchedule, out, 16, v.plain);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], v.cipher[i]) << i;
    }
}

// Two threads (the main thread and the mailbox timer) send at once: every
// packet leaves intact, at its own address.
TEST_F(PacketTest, TwoSendingThreadsNeverMixPackets) {
    constexpr int kPackets = 10000;
    // Each thread fills its packets with its own octet and puts a running number at byte 16, so
    // that a byte from the other thread, a lost packet or a changed order can be seen afterwards.
    // The sizes go round from 1 to 8 units, which makes packets of the two threads lie next to
    // each other in the ring at changing places.
    auto sender = [](uint32_t octet) {
        NetPeerAddress peer = PeerAt(octet);
        alignas(8) uint8_t packet[256];
        for (int i = 0; i < kPackets; ++i) {
            uint32_t units = 1 + static_cast<uint32_t>(i % 8);
            uint32_t type = units << 16 | 0x20;
            std::memset(packet, static_cast<int>(octet), sizeof packet);
            std::memcpy(packet, &type, 4);
            std::memcpy(packet + 16, &i, 4);
            NetPacket_Send(&peer, packet);
        }
    };
    std::thread a(sender, 2), b(sender, 3);
    a.join();
    b.join();
    ASSERT_EQ(SpyTransport::Sent().size(), 2u * kPackets);
    int next[4] = {};
    // Both threads are joined by now, so the list is read without the spy's lock.
    for (const SpyDatagram& d : SpyTransport::Sent()) {
        // The last octet of the address is its top byte, as PeerAt builds it, so it names the
        // thread that sent the packet.
        uint32_t octet = d.peer.address >> 24;
        ASSERT_TRUE(octet == 2 || octet == 3);
        alignas(8) uint8_t slot[256] = {};
        std::memcpy(slot, d.bytes.data(), d.bytes.size());
        ASSERT_TRUE(NetPacket_Validate(slot, static_cast<uint32_t>(d.bytes.size())));
        int index;
        std::memcpy(&index, slot + 16, 4);
        // The spy's list mixes the two threads in any order, but the packets of one thread must
        // keep theirs, counting up from 0 without a gap.
        EXPECT_EQ(index, next[octet]++);
        for (size_t i = 20; i < d.bytes.size(); ++i) ASSERT_EQ(slot[i], octet);
    }
    EXPECT_EQ(next[2], kPackets);
    EXPECT_EQ(next[3], kPackets);
}

}  // namespace

// A new session id keeps the mark in its high half and takes its low half
// from the system's random source: programs whose generators stand alike
// (every program starts at the same state) get different ids, the id never
// repeats the one it replaces, and the primary generator moves by exactly
// the one draw it always made here, so the seed the host hands out later is
// unchanged.
TEST(SessionId, ComesFromTheSystemNotTheGeneratorWhichStillDrawsOnce) {
    const uint32_t savedState = RandomPrimaryState, savedId = NetSessionId.load();
    std::vector<uint32_t> ids;
    for (int program = 0; program < 16; ++program) {
        // Each pass starts from the same generator state and the same old id, as sixteen freshly
        // started programs would. Ids that differ can then not come from the generator.
        RandomPrimaryState = 6543;
        NetSessionId = 0x12340000u;
        NetSession_NewSessionId();
        ids.push_back(NetSessionId.load());
        EXPECT_EQ(NetSessionId.load() & 0xFFFF0000u, 0x12340000u);
        EXPECT_NE(NetSessionId.load(), 0x12340000u) << "never the id it replaces";
        const uint32_t after = RandomPrimaryState;
        // Replays one draw from the same start: if the states match, the call above moved the
        // generator by exactly one step.
        RandomPrimaryState = 6543;
        Random_Next();
        EXPECT_EQ(after, RandomPrimaryState) << "one draw of the primary generator";
    }
    std::sort(ids.begin(), ids.end());
    // Two of the sixteen ids may be equal by chance, as only 16 bits are random, so the test asks
    // for more than 8 different ones. The sort comes first because std::unique drops only
    // neighbouring repeats.
    EXPECT_GT(std::unique(ids.begin(), ids.end()) - ids.begin(), 8) << "sixteen programs alike, their ids apart";
    RandomPrimaryState = savedState;
    NetSessionId = savedId;
}

// The source may give the old low half again: the id drawn still differs
// from the one it replaces, whatever the source answers.
TEST(SessionId, NeverRepeatsTheLastOnesLowHalfWhateverTheSourceGives) {
    static std::vector<int32_t> answers;  // each draw's half, -1: the source fails
    static size_t drawn;
    const auto savedSource = NetSession_RandomBytes;
    const uint32_t savedId = NetSessionId.load();
    NetSession_RandomBytes = [](void* out, size_t size) {
        // Once the list is used up, its last answer is repeated without end. A list of one entry
        // therefore means the same answer to each draw.
        const int32_t answer = drawn < answers.size() ? answers[drawn] : answers.back();
        ++drawn;
        if (answer < 0 || size != 2) return false;
        const uint16_t half = static_cast<uint16_t>(answer);
        std::memcpy(out, &half, 2);
        return true;
    };
    constexpr int32_t kOld = 0x5A5A;
    struct Case {
        const char* what;
        std::vector<int32_t> answers;
        uint32_t expected;  // the id, or 0: any id but the old one
    };
    // In the first row the draw 0x5A5A would rebuild the old id and is passed over, and the next
    // one, 0x0123, gives 0x12340123. The last two rows never get a usable half, so the new id must
    // come about without one and the drawing must end; no exact value is expected there.
    const Case cases[] = {
        {"the old half first, then another", {kOld, 0x0123}, 0x12340123u},
        {"the old half three times", {kOld, kOld, kOld, 0xFFFF}, 0x1234FFFFu},
        {"the old half every time", {kOld}, 0},
        {"no answer from the source", {-1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answers and the draw count outlive a pass of the loop, so both are set again before
        // each case.
        answers = c.answers;
        drawn = 0;
        NetSessionId = kSessionIdMark | kOld;
        NetSession_NewSessionId();
        EXPECT_NE(NetSessionId.load(), kSessionIdMark | kOld) << "the id it replaces";
        EXPECT_EQ(NetSessionId.load() & 0xFFFF0000u, kSessionIdMark);
        if (c.expected != 0) {
            EXPECT_EQ(NetSessionId.load(), c.expected);
        }
    }
    NetSession_RandomBytes = savedSource;
    NetSessionId = savedId;
}
