/*
 * Checks that address space can be reserved below a fixed limit and taken through its stages:
 * reserved, committed, decommitted, committed again and released. The query for committed memory
 * serves as the probe between stages, so a test learns whether a range is accessible without
 * touching it and faulting. The tests share no reservations and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "os/memory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kLimit = 0x7FFF8000;  // AddressSanitizer's shadow starts here
#else
constexpr uintptr_t kLimit = 0x80000000;
#endif

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(OsMemory, ReservationsLieBelowTheLimitAndDoNotOverlap) {
    struct Case {
        size_t size;
        size_t reserved;  // rounded up to 64 KiB
    };
    // Only 100000 (0x186A0) is not a multiple of 64 KiB; it rounds up to two units, 0x20000.
    const Case cases[] = {{0x10000, 0x10000}, {100000, 0x20000}, {0x100000, 0x100000}, {0x1000000, 0x1000000},
                          {0x8000000, 0x8000000}};
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    for (const Case& c : cases) {
        void* p = OsMemory_ReserveLow(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        uintptr_t start = Address(p);
        // The end is exclusive, so a block may finish exactly at the limit.
        EXPECT_LE(start + c.reserved, kLimit) << c.size;
        EXPECT_FALSE(OsMemory_IsCommitted(p, 1)) << "a reservation is not accessible";
        for (auto& r : ranges) EXPECT_TRUE(start + c.reserved <= r.first || start >= r.second);
        ranges.emplace_back(start, start + c.reserved);
    }
    // Released only after the loop, since a range given back earlier could be handed out again and
    // the overlap check would prove nothing.
    for (auto& r : ranges) OsMemory_Release(reinterpret_cast<void*>(r.first), r.second - r.first);
}

TEST(OsMemory, RefusesSizesThatCannotFitBelowTwoGigabytes) {
    EXPECT_EQ(OsMemory_ReserveLow(0), nullptr);
    EXPECT_EQ(OsMemory_ReserveLow(size_t{3} << 30), nullptr);
    // Rounding this size up to 64 KiB would wrap around to 0.
    EXPECT_EQ(OsMemory_ReserveLow(SIZE_MAX), nullptr);
}

TEST(OsMemory, CommitDecommitAndRecommitReadsZero) {
    constexpr size_t kSize = 0x40000;
    char* p = static_cast<char*>(OsMemory_ReserveLow(kSize));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(OsMemory_Commit(p, kSize));
    EXPECT_TRUE(OsMemory_IsCommitted(p, kSize));
    memset(p, 0x5A, kSize);

    // Decommit the middle half: the ends stay, the middle becomes inaccessible.
    ASSERT_TRUE(OsMemory_Decommit(p + kSize / 4, kSize / 2));
    EXPECT_TRUE(OsMemory_IsCommitted(p, kSize / 4));
    EXPECT_FALSE(OsMemory_IsCommitted(p + kSize / 4, 1));
    EXPECT_FALSE(OsMemory_IsCommitted(p, kSize)) << "a range with a hole is not committed";
    EXPECT_TRUE(OsMemory_IsCommitted(p + 3 * kSize / 4, kSize / 4));
    EXPECT_EQ(static_cast<unsigned char>(p[kSize - 1]), 0x5A);

    ASSERT_TRUE(OsMemory_Commit(p + kSize / 4, kSize / 2));
    // A step of 997 bytes is shorter than a 4 KiB page, so no recommitted page is skipped.
    for (size_t i = kSize / 4; i < 3 * kSize / 4; i += 997) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 0x5A);

    OsMemory_Release(p, kSize);
    EXPECT_FALSE(OsMemory_IsCommitted(p, 1));
}

TEST(OsMemory, IsCommittedOnOrdinaryMemory) {
    int local = 0;
    std::vector<char> heap(100000);
    EXPECT_TRUE(OsMemory_IsCommitted(&local, sizeof local));
    EXPECT_TRUE(OsMemory_IsCommitted(heap.data(), heap.size()));
    EXPECT_FALSE(OsMemory_IsCommitted(nullptr, 1));
    // The end of this range, computed plainly, would be address 89, below its start.
    EXPECT_FALSE(OsMemory_IsCommitted(reinterpret_cast<void*>(UINTPTR_MAX - 10), 100)) << "wraps around";
}

}  // namespace
