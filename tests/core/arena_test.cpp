// The game-state arena: block layout, first fit, splits and merges, the two
// error results and the detail text, checked after every step by a walker
// that verifies the whole block list. The arena's free-block index checks
// every answer against its own walk here (IndexCheckEnabled); the seeded
// runs also run without that check, against this file's walker.
#include "core/arena.h"

#include "core/errors.h"
#include "core/index_check.h"
#include "core/log.h"
#include "os/poison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHeader = sizeof(ArenaBlockHeader);
// The AddressSanitizer build guards everything of the arena but the bytes a
// caller may use (os/poison.h).
constexpr bool kGuarded = kOsPoisonGuardBytes != 0;

struct BlockInfo {
    ArenaBlockHeader* header;
    uint32_t size;
    bool free;
};

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// Headers are guarded in the sanitized build: the tests open each one they read or damage.
ArenaBlockHeader* HeaderAt(uint64_t link) { return MemoryArena_OpenHeader(reinterpret_cast<ArenaBlockHeader*>(link)); }
ArenaBlockHeader* HeaderOf(void* payload) { return HeaderAt(Address(payload) - kHeader); }
void* PayloadOf(ArenaBlockHeader* header) { return reinterpret_cast<char*>(header) + kHeader; }

// Walks the whole arena and checks every invariant of the block list: magic
// values, sizes in multiples of 32, links in both directions, each next header
// at its block's payload end, no two free neighbours, and the blocks covering
// the arena exactly.
::testing::AssertionResult WalkArena(std::vector<BlockInfo>* blocks = nullptr) {
    ArenaBlockHeader* first = MemoryArena_OpenHeader(MemoryArena_FirstHeader());
    if (first == nullptr) return ::testing::AssertionFailure() << "no arena";
    if (Address(first) % 32 != 0) return ::testing::AssertionFailure() << "first header not aligned to 32";
    if (first->previous != kArenaNoLink) return ::testing::AssertionFailure() << "first header has a previous link";
    const uintptr_t end = Address(first) + kHeader + kArenaPayloadBytes;
    std::vector<BlockInfo> seen;
    uint64_t covered = 0;
    bool previousFree = false;
    ArenaBlockHeader* header = first;
    for (size_t index = 0;; ++index) {
        if (index > (kArenaPayloadBytes + kHeader) / kHeader) return ::testing::AssertionFailure() << "list does not end";
        if (header->magic != kArenaMagicFree && header->magic != kArenaMagicInUse) {
            return ::testing::AssertionFailure() << "block " << index << " has magic 0x" << std::hex << header->magic;
        }
        if (header->size % 32 != 0) return ::testing::AssertionFailure() << "block " << index << " size " << header->size;
        const bool isFree = header->magic == kArenaMagicFree;
        if (isFree && previousFree) return ::testing::AssertionFailure() << "blocks " << index - 1 << " and " << index << " are both free";
        previousFree = isFree;
        seen.push_back({header, header->size, isFree});
        covered += header->size + kHeader;
        const uintptr_t payloadEnd = Address(header) + kHeader + header->size;
        if (header->next == kArenaNoLink) {
            if (payloadEnd != end) return ::testing::AssertionFailure() << "last block ends before the arena end";
            break;
        }
        if (header->next != payloadEnd) return ::testing::AssertionFailure() << "block " << index << " next link is not its payload end";
        if (payloadEnd >= end) return ::testing::AssertionFailure() << "block " << index << " runs past the arena";
        ArenaBlockHeader* next = HeaderAt(header->next);
        if (next->previous != Address(header)) return ::testing::AssertionFailure() << "block " << index + 1 << " previous link is wrong";
        header = next;
    }
    if (covered != uint64_t{kArenaPayloadBytes} + kHeader) return ::testing::AssertionFailure() << "blocks cover " << covered << " bytes";
    if (blocks != nullptr) *blocks = std::move(seen);
    return ::testing::AssertionSuccess();
}

std::vector<BlockInfo> Blocks() {
    std::vector<BlockInfo> blocks;
    EXPECT_TRUE(WalkArena(&blocks));
    return blocks;
}

uint32_t FreeBytes(const std::vector<BlockInfo>& blocks) {
    uint32_t total = 0;
    for (const BlockInfo& b : blocks) total += b.free ? b.size : 0;
    return total;
}

// Copies of every header, in list order, to show that a refused call changed nothing.
std::vector<std::pair<ArenaBlockHeader*, ArenaBlockHeader>> SnapshotHeaders() {
    std::vector<std::pair<ArenaBlockHeader*, ArenaBlockHeader>> copies;
    for (const BlockInfo& b : Blocks()) copies.emplace_back(b.header, *b.header);
    return copies;
}

bool SameHeaders(const std::vector<std::pair<ArenaBlockHeader*, ArenaBlockHeader>>& copies) {
    for (const auto& [where, copy] : copies) {
        if (std::memcmp(MemoryArena_OpenHeader(where), &copy, sizeof copy) != 0) return false;
    }
    return true;
}

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        IndexCheckEnabled = true;
        MemoryArena_Create();
        ASSERT_TRUE(MemoryArena_Exists());
    }
    void TearDown() override {
        MemoryArena_Destroy();
        IndexCheckEnabled = true;  // the test programs' setting
    }

    // Destroys and creates the arena for the next round of a table.
    void Fresh() {
        MemoryArena_Destroy();
        MemoryArena_Create();
        ASSERT_TRUE(MemoryArena_Exists());
    }

    static void* Take(uint32_t size) {
        void* p = nullptr;
        EXPECT_EQ(MemoryArena_Alloc(size, &p), 0u) << "size " << size;
        EXPECT_NE(p, nullptr);
        EXPECT_TRUE(WalkArena());
        return p;
    }

    // Takes everything that is still free at the end of the arena.
    // One seeded run of RandomOperationsMatchTheModel. Sizes: mixed up to the
    // whole arena, small blocks, or blocks of 0 to 96 bytes.
    enum class Sizes { Mixed, Small, Tiny };
    void RandomOperations(uint32_t seed, int steps, Sizes sizes, bool reachesFull);

    static void* TakeRest() {
        void* p = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(MemoryArena_LargestFree(&p, &size), 0u);
        EXPECT_EQ(HeaderOf(p)->next, kArenaNoLink);
        return p;
    }
};

TEST_F(ArenaTest, CreateFillsHooksAndLeavesOneFreeBlock) {
    EXPECT_EQ(ArenaHooks.Alloc, &MemoryArena_Alloc);
    EXPECT_EQ(ArenaHooks.Free, &MemoryArena_Free);
    EXPECT_EQ(ArenaHooks.TakeLargest, &MemoryArena_LargestFree);
    EXPECT_EQ(ArenaHooks.Resize, &MemoryArena_Resize);
    EXPECT_EQ(ArenaHooks.TotalFree, &MemoryArena_TotalFree);

    std::vector<BlockInfo> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].free);
    EXPECT_EQ(blocks[0].size, kArenaPayloadBytes);
    EXPECT_EQ(MemoryArena_TotalFree(), kArenaPayloadBytes);
    // Every address the arena hands out must fit a 32-bit field.
    EXPECT_LE(Address(blocks[0].header) + kHeader + kArenaPayloadBytes, uintptr_t{0x80000000});

    // A second creation keeps the arena it has.
    ArenaBlockHeader* first = MemoryArena_FirstHeader();
    void* p = Take(64);
    MemoryArena_Create();
    EXPECT_EQ(MemoryArena_FirstHeader(), first);
    EXPECT_EQ(HeaderOf(p)->magic, kArenaMagicInUse);
}

TEST_F(ArenaTest, CreateLogsTheArenaRange) {
    Fresh();
    std::ifstream log(Log_Path());
    ASSERT_TRUE(log.is_open()) << Log_Path();
    std::string line, last;
    while (std::getline(log, line)) {
        if (line.rfind("memory arena at ", 0) == 0) last = line;
    }
    unsigned long long start = 0, end = 0;
    unsigned mib = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "memory arena at 0x%llX-0x%llX (%u MiB)", &start, &end, &mib), 3) << last;
    EXPECT_EQ(end, start + kArenaReserveBytes);
    EXPECT_EQ(mib, 96u);
    const uintptr_t first = Address(MemoryArena_FirstHeader());
    EXPECT_LE(start, first);
    EXPECT_LT(first, start + 32);
    char expected[96];
    std::snprintf(expected, sizeof expected, "memory arena at 0x%08llX-0x%08llX (96 MiB)", start, end);
    EXPECT_EQ(last, expected);
}

TEST_F(ArenaTest, DestroyEndsTheArenaAndLaterCallsAreRefused) {
    void* p = Take(128);
    MemoryArena_Destroy();
    EXPECT_FALSE(MemoryArena_Exists());
    EXPECT_EQ(MemoryArena_FirstHeader(), nullptr);

    void* q = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(MemoryArena_Alloc(32, &q), uint32_t{kErrorArenaFull});
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(MemoryArena_LargestFree(&q, &size), uint32_t{kErrorArenaFull});
    EXPECT_EQ(MemoryArena_Free(p), uint32_t{kErrorArenaHeaderDamaged});
    EXPECT_EQ(MemoryArena_Resize(32, p), uint32_t{kErrorArenaHeaderDamaged});
    EXPECT_EQ(MemoryArena_TotalFree(), 0u);
    MemoryArena_Destroy();  // a second destroy does nothing
    MemoryArena_Create();
    EXPECT_TRUE(WalkArena());
}

// A free block of 1024 bytes sits at the front, an in-use guard behind it and
// the free rest behind that; each request shows whether the front block is
// split, taken whole or passed over.
TEST_F(ArenaTest, AllocSplitsOnlyWhenMoreThan64BytesRemain) {
    struct Case {
        uint32_t request;
        bool front;         // served by the 1024-byte front block
        uint32_t size;      // size of the block handed out
        uint32_t tail;      // free block left behind it in the front slot, 0 for none
    };
    const Case cases[] = {
        {0, true, 0, 992},       // a zero-size block with a header of its own
        {1, true, 32, 960},
        {32, true, 32, 960},
        {33, true, 64, 928},
        {928, true, 928, 64},    // 928 + 64 < 1024: split, tail of 64
        {929, true, 1024, 0},    // aligned 960, 960 + 64 = 1024: taken whole
        {960, true, 1024, 0},
        {1024, true, 1024, 0},
        {1025, false, 1056, 0},  // does not fit: first fit moves on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Fresh();
        void* front = Take(1024);
        void* guard = Take(64);
        ASSERT_EQ(MemoryArena_Free(front), 0u);
        ASSERT_TRUE(WalkArena());
        const uint32_t freeBefore = MemoryArena_TotalFree();

        void* p = Take(c.request);
        ArenaBlockHeader* h = HeaderOf(p);
        EXPECT_EQ(h->magic, kArenaMagicInUse);
        EXPECT_EQ(h->size, c.size);
        if (kGuarded) {
            EXPECT_EQ(OsPoison_RequestedBytes(p, c.size), c.request) << "the rounding is guarded";
        }
        if (!c.front) {
            EXPECT_GT(Address(p), Address(guard));
            continue;
        }
        EXPECT_EQ(p, front);
        if (c.tail == 0) {
            EXPECT_EQ(h->next, Address(HeaderOf(guard)));
            EXPECT_EQ(MemoryArena_TotalFree(), freeBefore - 1024);
        } else {
            ArenaBlockHeader* tail = HeaderAt(h->next);
            EXPECT_EQ(tail->magic, kArenaMagicFree);
            EXPECT_EQ(tail->size, c.tail);
            EXPECT_EQ(tail->next, Address(HeaderOf(guard)));
            EXPECT_EQ(MemoryArena_TotalFree(), freeBefore - c.size - kHeader);
        }
    }
}

TEST_F(ArenaTest, AllocTakesTheFirstFreeBlockThatFits) {
    // Free blocks of 256, 1024 and 512 bytes between in-use guards.
    void* a = Take(256);
    Take(32);
    void* b = Take(1024);
    Take(32);
    void* c = Take(512);
    Take(32);
    ASSERT_EQ(MemoryArena_Free(a), 0u);
    ASSERT_EQ(MemoryArena_Free(b), 0u);
    ASSERT_EQ(MemoryArena_Free(c), 0u);
    ASSERT_TRUE(WalkArena());

    EXPECT_EQ(Take(400), b);  // the first that fits, not the closest fit
    EXPECT_EQ(Take(200), a);
    // b's free tail (576 bytes) comes before c and serves the next request.
    EXPECT_EQ(Take(480), static_cast<char*>(b) + 416 + kHeader);
    EXPECT_EQ(Take(500), c);
}

TEST_F(ArenaTest, AllocTooBigGives18WithTheLargestFreeSize) {
    // Free blocks of 256 and 1024 bytes, then the free rest of the arena.
    void* a = Take(256);
    Take(32);
    void* b = Take(1024);
    Take(32);
    ASSERT_EQ(MemoryArena_Free(a), 0u);
    ASSERT_EQ(MemoryArena_Free(b), 0u);
    const uint32_t rest = kArenaPayloadBytes - (256 + 32 + 1024 + 32) - 4 * kHeader;
    std::vector<BlockInfo> blocks = Blocks();
    ASSERT_EQ(blocks.back().size, rest);

    const std::string expected = std::to_string(rest);
    for (uint32_t request : {rest + 1, kArenaPayloadBytes, kArenaPayloadBytes + 1, 0xFFFFFFE1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(request);
        ErrorDetail_SetAscii(0, "stale");
        void* p = reinterpret_cast<void*>(1);
        const auto before = SnapshotHeaders();
        EXPECT_EQ(MemoryArena_Alloc(request, &p), uint32_t{kErrorArenaFull});
        EXPECT_EQ(p, reinterpret_cast<void*>(1));
        EXPECT_EQ(ErrorDetail_Narrow(0), expected);
        EXPECT_TRUE(SameHeaders(before));
    }
}

TEST_F(ArenaTest, FullArenaReportsZeroFromAllocAndTakeLargest) {
    void* whole = TakeRest();
    EXPECT_EQ(HeaderOf(whole)->size, kArenaPayloadBytes);  // taken whole, never split
    EXPECT_EQ(MemoryArena_TotalFree(), 0u);

    void* p = nullptr;
    uint32_t size = 7;
    ErrorDetail_SetAscii(0, "stale");
    EXPECT_EQ(MemoryArena_LargestFree(&p, &size), uint32_t{kErrorArenaFull});
    EXPECT_STREQ(ErrorDetail_Narrow(0), "0");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(size, 7u);

    ErrorDetail_SetAscii(0, "stale");
    EXPECT_EQ(MemoryArena_Alloc(0, &p), uint32_t{kErrorArenaFull});
    EXPECT_STREQ(ErrorDetail_Narrow(0), "0");
    EXPECT_TRUE(WalkArena());
}

TEST_F(ArenaTest, TakeLargestPicksTheFirstLargestAndSkipsEmptyBlocks) {
    // Free blocks: 0 bytes, 512, 1024, 1024 (equal; the first wins); the rest is taken.
    void* zero = Take(0);
    Take(32);
    void* a = Take(512);
    Take(32);
    void* b = Take(1024);
    Take(32);
    void* c = Take(1024);
    Take(32);
    TakeRest();
    for (void* p : {zero, a, b, c}) ASSERT_EQ(MemoryArena_Free(p), 0u);
    ASSERT_TRUE(WalkArena());
    EXPECT_EQ(HeaderOf(zero)->magic, kArenaMagicFree);
    EXPECT_EQ(HeaderOf(zero)->size, 0u);

    void* p = nullptr;
    uint32_t size = 0;
    const std::array<std::pair<void*, uint32_t>, 3> order = {{{b, 1024}, {c, 1024}, {a, 512}}};
    for (const auto& [where, bytes] : order) {
        ASSERT_EQ(MemoryArena_LargestFree(&p, &size), 0u);
        EXPECT_EQ(p, where);
        EXPECT_EQ(size, bytes);
        EXPECT_EQ(HeaderOf(p)->magic, kArenaMagicInUse);
        EXPECT_TRUE(WalkArena());
    }
    // Only the zero-size free block is left: that is no block.
    ErrorDetail_SetAscii(0, "stale");
    EXPECT_EQ(MemoryArena_LargestFree(&p, &size), uint32_t{kErrorArenaFull});
    EXPECT_STREQ(ErrorDetail_Narrow(0), "0");
    // Alloc(0) still finds the zero-size block.
    EXPECT_EQ(Take(0), zero);
}

TEST_F(ArenaTest, TakeLargestThenGiveTheRestBack) {
    void* head = Take(4096);
    void* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MemoryArena_LargestFree(&p, &size), 0u);
    EXPECT_EQ(size, kArenaPayloadBytes - 4096 - kHeader);
    if (kGuarded) {
        EXPECT_EQ(OsPoison_RequestedBytes(p, size), size) << "the whole block is the caller's";
    }
    EXPECT_EQ(MemoryArena_TotalFree(), 0u);
    ASSERT_EQ(MemoryArena_Resize(1000, p), 0u);
    if (kGuarded) {
        EXPECT_EQ(OsPoison_RequestedBytes(p, 1024 + kHeader + 4096), 1000u) << "the rest is free space again";
    }
    EXPECT_TRUE(WalkArena());
    EXPECT_EQ(HeaderOf(p)->size, 1024u);
    EXPECT_EQ(MemoryArena_TotalFree(), kArenaPayloadBytes - 4096 - 1024 - 2 * kHeader);
    EXPECT_EQ(MemoryArena_Free(p), 0u);
    if (kGuarded) {
        EXPECT_EQ(OsPoison_RequestedBytes(p, 1024), 0u) << "a freed payload is guarded";
    }
    EXPECT_EQ(MemoryArena_Free(head), 0u);
    EXPECT_EQ(Blocks().size(), 1u);
}

// Three neighbours X, Y, Z freed in every order, with and without an in-use
// block before them, and with an in-use block behind them or as the last
// blocks of the arena (where the merged block becomes the last one).
TEST_F(ArenaTest, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
    for (bool guardBefore : {false, true}) {
        for (bool atEnd : {false, true}) {
            std::array<int, 3> order = {0, 1, 2};
            do {
                SCOPED_TRACE(::testing::Message() << "guardBefore " << guardBefore << " atEnd " << atEnd << " order "
                                                  << order[0] << order[1] << order[2]);
                Fresh();
                if (guardBefore) Take(96);
                std::array<void*, 3> blocks;
                blocks[0] = Take(160);
                blocks[1] = Take(320);
                if (atEnd) {
                    blocks[2] = TakeRest();
                } else {
                    blocks[2] = Take(640);
                    Take(32);
                }
                uint32_t sum = 0;
                for (void* b : blocks) sum += HeaderOf(b)->size;
                for (int i : order) {
                    ASSERT_EQ(MemoryArena_Free(blocks[i]), 0u);
                    ASSERT_TRUE(WalkArena());
                }
                ArenaBlockHeader* merged = HeaderOf(blocks[0]);
                EXPECT_EQ(merged->magic, kArenaMagicFree);
                EXPECT_EQ(merged->size, sum + 2 * kHeader);
                if (atEnd) {
                    EXPECT_EQ(merged->next, kArenaNoLink);
                }
                if (!guardBefore) {
                    EXPECT_EQ(merged, MemoryArena_FirstHeader());
                }
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

// Freeing the last block, and merging into a last block, writes nothing
// through the next link of -1.
TEST_F(ArenaTest, FreeOfTheLastBlockKeepsItLast) {
    void* a = Take(64);
    void* last = TakeRest();
    ASSERT_EQ(MemoryArena_Free(last), 0u);  // previous in use: stays on its own
    ASSERT_TRUE(WalkArena());
    EXPECT_EQ(HeaderOf(last)->next, kArenaNoLink);
    EXPECT_EQ(HeaderOf(last)->magic, kArenaMagicFree);
    ASSERT_EQ(MemoryArena_Free(a), 0u);  // merges the free last block into a
    ASSERT_TRUE(WalkArena());
    EXPECT_EQ(HeaderOf(a)->next, kArenaNoLink);
    EXPECT_EQ(HeaderOf(a)->size, kArenaPayloadBytes);

    // The same with the last block merging into its free previous block.
    a = Take(64);
    last = TakeRest();
    ASSERT_EQ(MemoryArena_Free(a), 0u);
    ASSERT_EQ(MemoryArena_Free(last), 0u);
    ASSERT_TRUE(WalkArena());
    EXPECT_EQ(HeaderOf(a)->next, kArenaNoLink);
    EXPECT_EQ(HeaderOf(a)->size, kArenaPayloadBytes);
}

TEST_F(ArenaTest, ResizeShrinksInPlaceOnly) {
    enum class Behind { InUse, Free, None };
    struct Case {
        uint32_t newSize;
        Behind behind;
        uint32_t result;
        uint32_t size;  // block size afterwards (1024 before)
        uint32_t tail;  // size of the free block behind it afterwards, 0 when none was made
    };
    constexpr uint32_t kBehindFree = 256;
    const Case cases[] = {
        {1025, Behind::InUse, kErrorArenaHeaderDamaged, 1024, 0},  // growing is refused
        {kArenaPayloadBytes + 1, Behind::InUse, kErrorArenaHeaderDamaged, 1024, 0},
        {1024, Behind::InUse, 0, 1024, 0},                         // same size
        {993, Behind::InUse, 0, 1024, 0},                          // aligns to the same size
        {960, Behind::InUse, 0, 1024, 0},                          // 64 smaller: nothing to split off
        {929, Behind::InUse, 0, 1024, 0},
        {928, Behind::InUse, 0, 928, 64},                          // 96 smaller: a 64-byte tail
        {0, Behind::InUse, 0, 0, 992},
        {1025, Behind::Free, kErrorArenaHeaderDamaged, 1024, 0},
        {960, Behind::Free, 0, 1024, 0},                           // unchanged, no merge either
        {928, Behind::Free, 0, 928, 64 + kHeader + kBehindFree},   // tail merged with the free block
        {100, Behind::Free, 0, 128, 864 + kHeader + kBehindFree},
        {960, Behind::None, 0, 1024, 0},
        {928, Behind::None, 0, 928, 64},                           // the tail becomes the last block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.newSize << " behind " << static_cast<int>(c.behind));
        Fresh();
        void* p = nullptr;
        void* guard = nullptr;
        if (c.behind == Behind::None) {
            // The block is the last one: take all but 1024 bytes and a header first.
            Take(kArenaPayloadBytes - 1024 - kHeader);
            p = TakeRest();
        } else {
            p = Take(1024);
            void* behind = Take(kBehindFree);
            guard = Take(32);
            if (c.behind == Behind::Free) ASSERT_EQ(MemoryArena_Free(behind), 0u);
            else guard = behind;
        }
        ASSERT_EQ(HeaderOf(p)->size, 1024u);
        const auto before = SnapshotHeaders();

        EXPECT_EQ(MemoryArena_Resize(c.newSize, p), c.result);
        // The caller may use exactly the new size, or still the old one after a refusal.
        if (kGuarded) {
            EXPECT_EQ(OsPoison_RequestedBytes(p, 1024), c.result == 0 ? c.newSize : 1024u);
        }
        ASSERT_TRUE(WalkArena());
        ArenaBlockHeader* h = HeaderOf(p);
        EXPECT_EQ(h->magic, kArenaMagicInUse);
        EXPECT_EQ(h->size, c.size);
        if (c.tail == 0) {
            EXPECT_TRUE(SameHeaders(before));
            continue;
        }
        ArenaBlockHeader* tail = HeaderAt(h->next);
        EXPECT_EQ(tail->magic, kArenaMagicFree);
        EXPECT_EQ(tail->size, c.tail);
        if (c.behind == Behind::None) {
            EXPECT_EQ(tail->next, kArenaNoLink);
        } else {
            EXPECT_EQ(tail->next, Address(HeaderOf(guard)));
        }
    }
}

// A damaged header, a bad link or a bad block makes each operation return 19
// and leaves every header as it was. Each case runs with the index checked
// against the walk and without: Alloc and TakeLargest then read only the
// headers of the block the index names and of its neighbour, so damage
// elsewhere is the walk's alone (walkOnly) and shows when a later operation
// reaches that header.
TEST_F(ArenaTest, DamageGives19AndChangesNothing) {
    enum class Op { Alloc, AllocSmall, Free, Resize, TotalFree, TakeLargest };
    enum class Damage { Magic, NextOutside, NextWraps, NextBackwards, SizePastEnd, Shrunk };
    struct Case {
        const char* name;
        Op op;
        int target;    // which block the operation is given (index into the layout)
        int damaged;   // which block's header is damaged
        Damage damage;
        bool walkOnly = false;  // damage before the block the index names
    };
    // Layout: 0 in use, 1 in use, 2 free, 3 in use, 4 free (the rest).
    const Case cases[] = {
        {"alloc meets a bad magic", Op::Alloc, 0, 1, Damage::Magic, true},
        {"alloc meets a link out of the arena", Op::Alloc, 0, 0, Damage::NextOutside, true},
        {"alloc meets a backward link", Op::Alloc, 0, 1, Damage::NextBackwards, true},
        {"alloc meets a size past the end", Op::Alloc, 0, 0, Damage::SizePastEnd, true},
        {"alloc would split a block before a damaged one", Op::AllocSmall, 0, 3, Damage::Magic},
        {"free of a damaged block", Op::Free, 1, 1, Damage::Magic},
        {"free beside a damaged block", Op::Free, 1, 0, Damage::Magic},
        {"free beside a damaged next block", Op::Free, 1, 2, Damage::Magic},
        {"free of a block with a bad link", Op::Free, 1, 1, Damage::NextOutside},
        {"free of a block whose link wraps past 2^64", Op::Free, 1, 1, Damage::NextWraps},
        {"alloc meets a link that wraps past 2^64", Op::Alloc, 0, 0, Damage::NextWraps, true},
        {"total free meets a link that wraps past 2^64", Op::TotalFree, 0, 3, Damage::NextWraps},
        {"resize of a damaged block", Op::Resize, 3, 3, Damage::Magic},
        {"resize beside a damaged block", Op::Resize, 3, 4, Damage::Magic},
        {"total free", Op::TotalFree, 0, 4, Damage::Magic},
        {"total free with a bad link", Op::TotalFree, 0, 3, Damage::NextOutside},
        {"take largest, damage at the end", Op::TakeLargest, 0, 4, Damage::Magic},
        {"take largest, backward link", Op::TakeLargest, 0, 2, Damage::NextBackwards, true},
        {"alloc's fit has a bad magic", Op::Alloc, 0, 4, Damage::Magic},
        {"alloc's fit has a size past the end", Op::Alloc, 0, 4, Damage::SizePastEnd},
        // Sound to the walk, but not the size the index holds for the block.
        {"alloc's fit is smaller than the index holds", Op::Alloc, 0, 4, Damage::Shrunk},
        {"take largest, the block is smaller than the index holds", Op::TakeLargest, 0, 4, Damage::Shrunk},
    };
    for (const Case& c : cases) {
        for (bool checked : {true, false}) {
            if (!checked && c.walkOnly) continue;
            SCOPED_TRACE(::testing::Message() << c.name << (checked ? ", checked against the walk" : ", index alone"));
            IndexCheckEnabled = checked;
            Fresh();
            std::array<void*, 5> layout;
            layout[0] = Take(64);
            layout[1] = Take(128);
            layout[2] = Take(256);
            layout[3] = Take(4096);
            ASSERT_EQ(MemoryArena_Free(layout[2]), 0u);
            layout[4] = PayloadOf(reinterpret_cast<ArenaBlockHeader*>(HeaderOf(layout[3])->next));
            const auto before = SnapshotHeaders();

            ArenaBlockHeader* victim = HeaderOf(layout[c.damaged]);
            const ArenaBlockHeader saved = *victim;
            switch (c.damage) {
                case Damage::Magic: victim->magic = 0x12345678u; break;
                case Damage::NextOutside: victim->next = 0xDEADBEEF00ull; break;
                // link + header size wraps to a small value inside the arena's range
                case Damage::NextWraps: victim->next = 0ull - sizeof(ArenaBlockHeader) + Address(MemoryArena_FirstHeader()); break;
                case Damage::NextBackwards: victim->next = Address(MemoryArena_FirstHeader()); break;
                case Damage::SizePastEnd: victim->size = 0xFFFFFFE0u; break;
                case Damage::Shrunk: victim->size -= 32; break;
            }
            const ArenaBlockHeader damaged = *victim;

            void* out = nullptr;
            uint32_t size = 0;
            uint32_t result = 0;
            switch (c.op) {
                case Op::Alloc: result = MemoryArena_Alloc(8192, &out); break;
                case Op::AllocSmall: result = MemoryArena_Alloc(64, &out); break;
                case Op::Free: result = MemoryArena_Free(layout[c.target]); break;
                case Op::Resize: result = MemoryArena_Resize(32, layout[c.target]); break;
                case Op::TotalFree: result = MemoryArena_TotalFree(); break;
                case Op::TakeLargest: result = MemoryArena_LargestFree(&out, &size); break;
            }
            EXPECT_EQ(result, uint32_t{kErrorArenaHeaderDamaged});
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(std::memcmp(victim, &damaged, sizeof damaged), 0);
            *victim = saved;
            EXPECT_TRUE(SameHeaders(before));
            EXPECT_TRUE(WalkArena());
        }
    }
    IndexCheckEnabled = true;
}

TEST_F(ArenaTest, BadBlocksHandedToFreeAndResizeAreRefused) {
    void* a = Take(64);
    std::memset(a, 0xEE, 64);
    void* b = Take(256);
    ASSERT_EQ(MemoryArena_Free(b), 0u);
    const auto before = SnapshotHeaders();
    int local = 0;
    void* const bad[] = {
        b,                                        // freed already
        static_cast<char*>(a) + 32,               // inside a payload, not at a block
        static_cast<char*>(a) + 8,                // not on a 32-byte boundary
        &local,                                   // outside the arena
        reinterpret_cast<void*>(16),              // below any header
        MemoryArena_FirstHeader(),                // the header, not the payload
    };
    for (void* p : bad) {
        SCOPED_TRACE(p);
        EXPECT_EQ(MemoryArena_Free(p), uint32_t{kErrorArenaHeaderDamaged});
        EXPECT_EQ(MemoryArena_Resize(0, p), uint32_t{kErrorArenaHeaderDamaged});
        EXPECT_TRUE(SameHeaders(before));
    }
    EXPECT_EQ(MemoryArena_Free(nullptr), 0u);
    EXPECT_EQ(MemoryArena_Resize(0, nullptr), uint32_t{kErrorArenaHeaderDamaged});
    EXPECT_EQ(MemoryArena_Alloc(32, nullptr), uint32_t{kErrorArenaHeaderDamaged});
    uint32_t size = 0;
    void* out = nullptr;
    EXPECT_EQ(MemoryArena_LargestFree(nullptr, &size), uint32_t{kErrorArenaHeaderDamaged});
    EXPECT_EQ(MemoryArena_LargestFree(&out, nullptr), uint32_t{kErrorArenaHeaderDamaged});
    EXPECT_TRUE(SameHeaders(before));
    EXPECT_TRUE(WalkArena());
}

// Seeded runs of mixed operations against a model of the live blocks. Each
// step checks the result against first fit and the split rule (found by this
// file's own walk over the headers), the whole block list, the live blocks
// and their sizes, TotalFree, and that no payload was overwritten. Runs of
// small sizes leave hundreds of free gaps for the free-block index to pick
// from; each kind runs with the arena checking its index against its walk and
// with the index alone.
TEST_F(ArenaTest, RandomOperationsMatchTheModel) {
    struct Run {
        uint32_t seed;
        int steps;
        Sizes sizes;
        bool checked;      // IndexCheckEnabled
        bool reachesFull;  // the run meets a refusal for want of space
    };
    const Run runs[] = {
        {0x51A7u, 4000, Sizes::Mixed, true, true},
        {0x51A7u, 4000, Sizes::Mixed, false, true},
        {0xB10Cu, 2000, Sizes::Small, false, false},
        {0x5EEDu, 1200, Sizes::Small, true, false},
        {0x7u, 1500, Sizes::Tiny, false, false},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(::testing::Message() << "seed " << r.seed << (r.checked ? " checked" : " index alone"));
        IndexCheckEnabled = r.checked;
        Fresh();
        RandomOperations(r.seed, r.steps, r.sizes, r.reachesFull);
        if (HasFatalFailure()) break;
    }
    IndexCheckEnabled = true;
}

void ArenaTest::RandomOperations(uint32_t seed, int steps, Sizes sizes, bool reachesFull) {
    struct Live {
        uint32_t size;  // the block's payload size
        uint32_t used;  // the bytes the caller may use (the rest is guarded in the sanitized build)
        uint8_t fill;
    };
    std::map<void*, Live> live;
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    auto randomSize = [&]() -> uint32_t {
        const uint32_t kind = pick(0, 99);
        if (sizes == Sizes::Small) return kind < 80 ? pick(0, 512) : pick(513, 4096);
        if (sizes == Sizes::Tiny) return pick(0, 96);
        if (kind < 60) return pick(0, 512);
        if (kind < 90) return pick(513, 65536);
        if (kind < 99) return pick(65537, 8u << 20);
        return pick(kArenaPayloadBytes - 4096, kArenaPayloadBytes + 4096);
    };
    auto edge = [](uint32_t size) { return std::min<uint32_t>(size, 64); };
    auto fillBlock = [&](void* p, uint32_t size, uint8_t fill) {
        std::memset(p, fill, edge(size));
        std::memset(static_cast<char*>(p) + size - edge(size), fill, edge(size));
    };
    auto checkFill = [&](void* p, const Live& l) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        for (uint32_t i = 0; i < edge(l.used); ++i) {
            if (bytes[i] != l.fill || bytes[l.used - 1 - i] != l.fill) return false;
        }
        return true;
    };
    auto largestFree = [](const std::vector<BlockInfo>& blocks) {
        const BlockInfo* best = nullptr;
        for (const BlockInfo& b : blocks) {
            if (b.free && b.size > 0 && (best == nullptr || b.size > best->size)) best = &b;
        }
        return best;
    };

    uint32_t full = 0;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const std::vector<BlockInfo> blocks = Blocks();
        const uint32_t op = pick(0, 99);
        const uint8_t fill = static_cast<uint8_t>(step * 7 + 1);
        if (op < 50 || live.empty()) {
            const uint32_t request = randomSize();
            const uint32_t aligned = request > kArenaPayloadBytes ? 0xFFFFFFFFu : (request + 31) & ~31u;
            const BlockInfo* fit = nullptr;
            uint32_t largest = 0;
            for (const BlockInfo& b : blocks) {
                if (!b.free) continue;
                if (b.size >= aligned) {
                    fit = &b;
                    break;
                }
                largest = std::max(largest, b.size);
            }
            void* p = nullptr;
            const uint32_t result = MemoryArena_Alloc(request, &p);
            if (fit == nullptr) {
                ASSERT_EQ(result, uint32_t{kErrorArenaFull});
                ASSERT_EQ(std::string(ErrorDetail_Narrow(0)), std::to_string(largest));
                ++full;
            } else {
                ASSERT_EQ(result, 0u);
                ASSERT_EQ(p, PayloadOf(fit->header));
                const uint32_t expected = uint64_t{aligned} + 64 < fit->size ? aligned : fit->size;
                ASSERT_EQ(HeaderOf(p)->size, expected);
                live[p] = {expected, request, fill};
                fillBlock(p, request, fill);
            }
        } else if (op < 85) {
            auto it = std::next(live.begin(), pick(0, static_cast<uint32_t>(live.size() - 1)));
            ASSERT_TRUE(checkFill(it->first, it->second));
            ASSERT_EQ(MemoryArena_Free(it->first), 0u);
            live.erase(it);
        } else if (op < 95) {
            auto it = std::next(live.begin(), pick(0, static_cast<uint32_t>(live.size() - 1)));
            ASSERT_TRUE(checkFill(it->first, it->second));
            const uint32_t size = it->second.size;
            const uint32_t newSize = pick(0, size + 64);
            const uint32_t aligned = (newSize + 31) & ~31u;
            const uint32_t result = MemoryArena_Resize(newSize, it->first);
            if (aligned > size) {
                ASSERT_EQ(result, uint32_t{kErrorArenaHeaderDamaged});
            } else {
                ASSERT_EQ(result, 0u);
                if (aligned + 64 < size) it->second.size = aligned;
                it->second.used = newSize;
            }
            ASSERT_EQ(HeaderOf(it->first)->size, it->second.size);
            fillBlock(it->first, it->second.used, it->second.fill);
        } else {
            const BlockInfo* best = largestFree(blocks);
            void* p = nullptr;
            uint32_t size = 0;
            const uint32_t result = MemoryArena_LargestFree(&p, &size);
            if (best == nullptr) {
                ASSERT_EQ(result, uint32_t{kErrorArenaFull});
                ASSERT_STREQ(ErrorDetail_Narrow(0), "0");
            } else {
                ASSERT_EQ(result, 0u);
                ASSERT_EQ(p, PayloadOf(best->header));
                ASSERT_EQ(size, best->size);
                // Keep a part and give the rest back, as callers of unknown size do.
                const uint32_t keep = pick(0, size);
                ASSERT_EQ(MemoryArena_Resize(keep, p), 0u);
                live[p] = {HeaderOf(p)->size, keep, fill};
                fillBlock(p, keep, fill);
            }
        }

        std::vector<BlockInfo> after;
        ASSERT_TRUE(WalkArena(&after));
        std::map<void*, uint32_t> inUse;
        uint32_t freeBlocks = 0;
        for (const BlockInfo& b : after) {
            if (b.free) ++freeBlocks;
            else inUse[PayloadOf(b.header)] = b.size;
        }
        ASSERT_EQ(inUse.size(), live.size());
        uint64_t liveBytes = 0;
        for (const auto& [p, l] : live) {
            ASSERT_EQ(inUse.count(p), 1u);
            ASSERT_EQ(inUse[p], l.size);
            liveBytes += l.size + kHeader;
        }
        const uint32_t total = MemoryArena_TotalFree();
        ASSERT_EQ(total, FreeBytes(after));
        ASSERT_EQ(uint64_t{total}, uint64_t{kArenaPayloadBytes} + kHeader - liveBytes - uint64_t{freeBlocks} * kHeader);
    }
    if (reachesFull) {
        EXPECT_GT(full, 0u);  // the run reached a full arena at least once
    }

    std::vector<void*> order;
    for (const auto& [p, l] : live) {
        EXPECT_TRUE(checkFill(p, l));
        order.push_back(p);
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (void* p : order) {
        ASSERT_EQ(MemoryArena_Free(p), 0u);
        ASSERT_TRUE(WalkArena());
    }
    std::vector<BlockInfo> end = Blocks();
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].size, kArenaPayloadBytes);
}

}  // namespace
