// The players' data table a client receives before the scenario selection:
// malformed tables are rejected whole, short ones are read as far as they
// go, and every decoded table is confirmed to the host and released.
#include <cstring>

#include "data/pckcodec.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/session.h"
#include "tests/frontend/frontend_support.h"

namespace {

// The table handed out by the fake mailbox, and how often it was released.
std::vector<uint8_t> received;
bool waiting;
int cleared;

void* takeReceived(uint32_t* size) {
    *size = static_cast<uint32_t>(received.size());
    if (!waiting) return nullptr;
    waiting = false;
    // An empty table is still a received block.
    static uint8_t none;
    return received.empty() ? &none : received.data();
}

// A table as the host sends it: the decoded size, then the packed bytes.
std::vector<uint8_t> packTable(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> packed(plain.size() * 2 + 1024);
    uint32_t packedSize = 0, error = 0;
    EXPECT_TRUE(PckCodec_EncodeHuffmanRle(static_cast<uint32_t>(packed.size()), packed.data(),
                                          static_cast<uint32_t>(plain.size()), plain.data(), &packedSize, &error));
    packed.resize(packedSize);
    // GCC 12 reads the standard library's move of the bytes already held into the
    // grown vector as a copy past their end; it copies exactly those.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    std::vector<uint8_t> table(4);
    uint32_t decoded = static_cast<uint32_t>(plain.size());
    std::memcpy(table.data(), &decoded, 4);
    table.insert(table.end(), packed.begin(), packed.end());
#pragma GCC diagnostic pop
    return table;
}

void putFlags(std::vector<uint8_t>& plain, uint32_t flags) {
    uint8_t bytes[4];
    std::memcpy(bytes, &flags, 4);
    // GCC 12 reads the standard library's move of the bytes already held into the
    // grown vector as a copy past their end; it copies exactly those.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    plain.insert(plain.end(), bytes, bytes + 4);
#pragma GCC diagnostic pop
}
void putEmblem(std::vector<uint8_t>& plain, uint8_t fill, size_t bytes = 4864) { plain.insert(plain.end(), bytes, fill); }

class SnapshotTableTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        saved_ = FrontendTransferSlots;
        FrontendTransferSlots = {takeReceived, [] { ++cleared; }};
        cleared = 0;
        waiting = false;
        NetModeFlags = 1;
        NetSessionPlayerCount = 2;
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
            LobbyPlayers[i].dataFlags = 0x1;
            std::memset(LobbyPlayers[i].emblem, 0xEE, sizeof LobbyPlayers[i].emblem);
        }
    }
    void TearDown() override {
        FrontendTransferSlots = saved_;
        NetSessionPlayerCount = 1;
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i].dataFlags = 0;
        FrontendTest::TearDown();
    }
    // Hands `table` to the loop's reader; true when it was confirmed to the host.
    bool Take(const std::vector<uint8_t>& table) {
        received = table;
        waiting = true;
        int queued = NetCommandQueue_FrontendCount();
        FrontendMainLoop_TakeReceivedSnapshots();
        return NetCommandQueue_FrontendCount() == queued + 1;
    }
    bool EmblemIs(uint32_t player, uint8_t fill) {
        for (uint8_t b : LobbyPlayers[player].emblem) {
            if (b != fill) return false;
        }
        return true;
    }
    FrontendTransferSlotTable saved_{};
};

TEST_F(SnapshotTableTest, NothingReceivedDoesNothing) {
    int queued = NetCommandQueue_FrontendCount();
    FrontendMainLoop_TakeReceivedSnapshots();
    EXPECT_EQ(NetCommandQueue_FrontendCount(), queued);
    EXPECT_EQ(cleared, 0);
}

TEST_F(SnapshotTableTest, ACompleteTableSetsFlagsAndEmblemsAndIsConfirmed) {
    std::vector<uint8_t> plain;
    putFlags(plain, 0x4);
    putFlags(plain, 0x6);
    putEmblem(plain, 0x5A);
    LogCapture log;
    EXPECT_TRUE(Take(packTable(plain)));
    EXPECT_EQ(LobbyPlayers[0].dataFlags, 0x5u) << "OR-ed into the lobby flags";
    EXPECT_EQ(LobbyPlayers[1].dataFlags, 0x7u);
    EXPECT_TRUE(EmblemIs(0, 0xEE)) << "no 0x2: the emblem stays";
    EXPECT_TRUE(EmblemIs(1, 0x5A));
    EXPECT_EQ(LobbyPlayers[2].dataFlags, 0x1u) << "only the session's players";
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(log.CountStartingWith("FrontendMainLoop_TakeReceivedSnapshots:"), 0u);
}

// Malformed: nothing is read, nothing confirmed, the table is released.
TEST_F(SnapshotTableTest, MalformedTablesAreRejectedWhole) {
    std::vector<uint8_t> good;
    putFlags(good, 0x4);
    putFlags(good, 0x4);
    std::vector<uint8_t> valid = packTable(good);
    std::vector<uint8_t> tooLarge = valid;
    const uint32_t above = 0x800001;
    std::memcpy(tooLarge.data(), &above, 4);
    std::vector<uint8_t> truncatedStream(valid.begin(), valid.begin() + 40);
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
    };
    const Case cases[] = {
        {"empty", {}},
        {"three bytes", {8, 0, 0}},
        {"decoded size above 8 MiB", tooLarge},
        {"stream cut short", truncatedStream},
        {"the size word alone", std::vector<uint8_t>(valid.begin(), valid.begin() + 4)},
    };
    for (const Case& c : cases) {
        LobbyPlayers[0].dataFlags = LobbyPlayers[1].dataFlags = 0x1;
        cleared = 0;
        LogCapture log;
        EXPECT_FALSE(Take(c.table)) << c.name;
        EXPECT_EQ(LobbyPlayers[0].dataFlags, 0x1u) << c.name;
        EXPECT_EQ(LobbyPlayers[1].dataFlags, 0x1u) << c.name;
        EXPECT_EQ(cleared, 1) << c.name;
        EXPECT_TRUE(log.Has("FrontendMainLoop_TakeReceivedSnapshots: rejected malformed snapshot table (" +
                            std::to_string(c.table.size()) + " bytes received)"))
            << c.name;
    }
}

// Short: read up to where the table ends, logged once, then confirmed.
TEST_F(SnapshotTableTest, ShortTablesAreReadAsFarAsTheyGo) {
    struct Case {
        const char* name;
        std::vector<uint8_t> plain;
        uint32_t flags0, flags1;
        uint8_t emblem0;
    };
    std::vector<uint8_t> secondMissing, emblemCut, flagsCut;
    putFlags(secondMissing, 0x6);
    putEmblem(secondMissing, 0x11);
    putFlags(emblemCut, 0x6);
    putEmblem(emblemCut, 0x22, 4863);
    putFlags(flagsCut, 0x4);
    flagsCut.insert(flagsCut.end(), {0x4, 0, 0});
    const Case cases[] = {
        {"the second player is missing", secondMissing, 0x7, 0x1, 0x11},
        {"the emblem is one byte short", emblemCut, 0x7, 0x1, 0xEE},
        {"the second flag word is cut", flagsCut, 0x5, 0x1, 0xEE},
    };
    for (const Case& c : cases) {
        LobbyPlayers[0].dataFlags = LobbyPlayers[1].dataFlags = 0x1;
        std::memset(LobbyPlayers[0].emblem, 0xEE, sizeof LobbyPlayers[0].emblem);
        cleared = 0;
        std::vector<uint8_t> table = packTable(c.plain);
        LogCapture log;
        EXPECT_TRUE(Take(table)) << c.name;
        EXPECT_EQ(LobbyPlayers[0].dataFlags, c.flags0) << c.name;
        EXPECT_EQ(LobbyPlayers[1].dataFlags, c.flags1) << c.name;
        EXPECT_TRUE(EmblemIs(0, c.emblem0)) << c.name;
        EXPECT_EQ(cleared, 1) << c.name;
        EXPECT_EQ(log.CountStartingWith("FrontendMainLoop_TakeReceivedSnapshots:"), 1u) << c.name;
        EXPECT_TRUE(log.Has("FrontendMainLoop_TakeReceivedSnapshots: snapshot table ends early (" +
                            std::to_string(c.plain.size()) + " bytes decoded)"))
            << c.name;
    }
}

}  // namespace
