#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "os/heap.h"
#include "os/poison.h"

namespace {

constexpr size_t kMiB = 0x100000;
constexpr size_t kUnit = 0x10000;
// A request this much below a class or unit size fills it, guard included.
constexpr size_t kGuard = kOsPoisonGuardBytes;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// What a caller may touch: the whole usable block, or only the requested
// bytes where the rest is guarded.
size_t Writable(size_t requested, size_t usable) { return kGuard != 0 ? requested : usable; }

// A private heap for one test, destroyed at its end.
class HeapFixture : public ::testing::Test {
protected:
    OsHeap* Make(size_t initial, size_t maximum) {
        heap = OsHeap_Create(initial, maximum);
        return heap;
    }
    void TearDown() override { OsHeap_Destroy(heap); }

    // How many blocks of whole 64 KiB units the heap still gives; all are freed again.
    size_t CountFreeUnits() {
        std::vector<void*> blocks;
        while (void* p = OsHeap_Alloc(heap, 0, 0x50000 - kGuard)) blocks.push_back(p);
        size_t units = blocks.size() * 5;
        for (void* p : blocks) EXPECT_TRUE(OsHeap_Free(heap, p));
        return units;
    }

    uint64_t InUse() {
        uint64_t inUse, peak;
        OsHeap_Usage(heap, &inUse, &peak);
        EXPECT_GE(peak, inUse);
        return inUse;
    }

    OsHeap* heap = nullptr;
};

// After everything is freed, a class keeps at most 256 KiB of blocks in a
// thread's cache (each may hold a unit of its own here) and 512 KiB of empty
// spans; the rest of its units serve other sizes again.
constexpr size_t kKeptUnitsPerClass = 8 + 8;

TEST_F(HeapFixture, BlocksLieInTheReservationBelowTwoGigabytes) {
    ASSERT_NE(Make(kMiB, 16 * kMiB), nullptr);
    uintptr_t start, end;
    OsHeap_Range(heap, &start, &end);
    EXPECT_LE(end, uintptr_t{0x80000000});
    EXPECT_GE(end - start, 16 * kMiB);

    const size_t sizes[] = {0, 1, 15, 16, 17, 100, 128, 129, 1000, 1024, 1025, 4096, 50000, 65536, 0x40000, 0x40001, 3 * kMiB};
    std::vector<std::pair<char*, size_t>> blocks;
    for (size_t size : sizes) {
        char* p = static_cast<char*>(OsHeap_Alloc(heap, 0, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(Address(p) % 16, 0u) << size;
        EXPECT_TRUE(OsHeap_Contains(heap, p));
        EXPECT_TRUE(Address(p) >= start && Address(p) + size <= end);
        size_t usable = OsHeap_Size(heap, p);
        size_t needed = size + kGuard;
        EXPECT_GE(usable, needed) << size;
        EXPECT_LE(usable, needed + needed / 4 + 16) << size;
        memset(p, static_cast<int>(size & 0xFF), Writable(size, usable));
        blocks.emplace_back(p, size);
    }
    // No two blocks overlap: every block still holds its own fill.
    for (auto& [p, size] : blocks) {
        const size_t writable = Writable(size, OsHeap_Size(heap, p));
        for (size_t i = 0; i < writable; i += 61) ASSERT_EQ(static_cast<unsigned char>(p[i]), size & 0xFF);
        EXPECT_TRUE(OsHeap_Free(heap, p));
    }
}

TEST_F(HeapFixture, ZeroFlagClearsReusedBlocks) {
    ASSERT_NE(Make(kMiB, 8 * kMiB), nullptr);
    for (size_t size : {size_t{24}, size_t{700}, size_t{9000}, size_t{0x40000}, size_t{0x60000}}) {
        void* dirty = OsHeap_Alloc(heap, 0, size);
        ASSERT_NE(dirty, nullptr);
        memset(dirty, 0xEE, Writable(size, OsHeap_Size(heap, dirty)));
        ASSERT_TRUE(OsHeap_Free(heap, dirty));
        char* clean = static_cast<char*>(OsHeap_Alloc(heap, kOsHeapZeroMemory, size));
        ASSERT_NE(clean, nullptr);
        EXPECT_EQ(clean, dirty) << "the freed block comes back first";
        size_t writable = Writable(size, OsHeap_Size(heap, clean));
        for (size_t i = 0; i < writable; ++i) ASSERT_EQ(clean[i], 0) << size << " at " << i;
        OsHeap_Free(heap, clean);
    }
}

TEST_F(HeapFixture, FreeRefusesWhatIsNoBlockInUse) {
    ASSERT_NE(Make(kMiB, 4 * kMiB), nullptr);
    char* small = static_cast<char*>(OsHeap_Alloc(heap, 0, 64));
    char* large = static_cast<char*>(OsHeap_Alloc(heap, 0, 0x50000));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    int local = 0;

    EXPECT_FALSE(OsHeap_Free(heap, nullptr));
    EXPECT_FALSE(OsHeap_Free(heap, &local));
    EXPECT_FALSE(OsHeap_Free(heap, small + 16)) << "inside a block";
    EXPECT_FALSE(OsHeap_Free(heap, large + 16));
    EXPECT_FALSE(OsHeap_Free(heap, large + kUnit)) << "a later unit of a large block";
    EXPECT_EQ(OsHeap_Size(heap, small + 16), SIZE_MAX);

    EXPECT_TRUE(OsHeap_Free(heap, small));
    EXPECT_FALSE(OsHeap_Free(heap, small)) << "freed twice";
    EXPECT_EQ(OsHeap_Size(heap, small), SIZE_MAX);
    EXPECT_TRUE(OsHeap_Free(heap, large));
    EXPECT_FALSE(OsHeap_Free(heap, large));
    EXPECT_EQ(OsHeap_Size(heap, large), SIZE_MAX);

    // The refused frees left the free lists sound: two blocks, two addresses.
    void* a = OsHeap_Alloc(heap, 0, 64);
    void* b = OsHeap_Alloc(heap, 0, 64);
    EXPECT_NE(a, b);
    OsHeap_Free(heap, a);
    OsHeap_Free(heap, b);
}

TEST_F(HeapFixture, ReAlloc) {
    ASSERT_NE(Make(kMiB, 8 * kMiB), nullptr);
    EXPECT_EQ(OsHeap_ReAlloc(heap, 0, nullptr, 10), nullptr);

    char* p = static_cast<char*>(OsHeap_Alloc(heap, 0, 100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) p[i] = static_cast<char>(i);
    EXPECT_EQ(OsHeap_ReAlloc(heap, 0, p, 90), p) << "a small shrink stays";

    char* grown = static_cast<char*>(OsHeap_ReAlloc(heap, kOsHeapZeroMemory, p, 5000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 90; ++i) ASSERT_EQ(grown[i], static_cast<char>(i));
    for (size_t i = 112; i < Writable(5000, OsHeap_Size(heap, grown)); ++i) ASSERT_EQ(grown[i], 0) << i;
    EXPECT_EQ(OsHeap_Size(heap, p), SIZE_MAX) << "the old block is freed";

    char* shrunk = static_cast<char*>(OsHeap_ReAlloc(heap, 0, grown, 40));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_NE(shrunk, grown) << "a block using less than half of its class moves";
    for (int i = 0; i < 40; ++i) ASSERT_EQ(shrunk[i], static_cast<char>(i));

    char* large = static_cast<char*>(OsHeap_ReAlloc(heap, 0, shrunk, 0x80000));
    ASSERT_NE(large, nullptr);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(large[i], static_cast<char>(i));
    EXPECT_EQ(OsHeap_ReAlloc(heap, 0, large, 0x50000 - kGuard), large) << "a large block shrinks in place";
    EXPECT_EQ(OsHeap_Size(heap, large), 0x50000u);
    EXPECT_EQ(OsHeap_ReAlloc(heap, 0, large + 8, 10), nullptr);
    EXPECT_TRUE(OsHeap_Free(heap, large));
}

// Under AddressSanitizer a block is addressable for exactly its requested
// bytes, after an allocation and after a resize in place or by a move, with
// at least the guard poisoned behind them; a freed block is poisoned whole.
TEST_F(HeapFixture, OnlyTheRequestedBytesAreAddressable) {
    if (kGuard == 0) GTEST_SKIP() << "only the AddressSanitizer build guards blocks";
    ASSERT_NE(Make(kMiB, 16 * kMiB), nullptr);
    struct Case {
        const char* name;
        size_t size;
        size_t resize;  // 0: none
        bool stays;     // the resize keeps the address
    };
    const Case cases[] = {
        {"nothing requested", 0, 0, true},
        {"one byte", 1, 0, true},
        {"a class less the guard", 128 - kGuard, 0, true},
        {"a whole class", 128, 0, true},
        {"the largest class less the guard", 0x40000 - kGuard, 0, true},
        {"the largest class: a run of units", 0x40000, 0, true},
        {"whole units", 0x50000, 0, true},
        {"shrinks within its class", 100, 90, true},
        {"grows within its class", 90, 96, true},
        {"grows past its guard: moves", 90, 100, false},
        {"grows to another class", 100, 5000, false},
        {"shrinks below half its class", 5000, 40, false},
        {"a run shrinks in place", 0x80000, 0x50000, true},
        {"a run shrinks by less than a unit", 0x80000, 0x7FFF8, true},
        {"a run grows", 0x50000, 0x90000, false},
        {"a run shrinks to a class", 0x50000, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = static_cast<unsigned char*>(OsHeap_Alloc(heap, 0, c.size));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < c.size; ++i) p[i] = static_cast<unsigned char>(i * 7);
        size_t final = c.size;
        if (c.resize != 0) {
            auto* q = static_cast<unsigned char*>(OsHeap_ReAlloc(heap, 0, p, c.resize));
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q == p, c.stays);
            p = q;
            final = c.resize;
            for (size_t i = 0; i < std::min(c.size, c.resize); ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7)) << i;
        }
        size_t usable = OsHeap_Size(heap, p);
        EXPECT_EQ(OsPoison_RequestedBytes(p, usable), final);
        EXPECT_GE(usable - final, kGuard);
        ASSERT_TRUE(OsHeap_Free(heap, p));
        EXPECT_EQ(OsPoison_RequestedBytes(p, usable), 0u) << "freed: poisoned whole";
    }
}

TEST_F(HeapFixture, FullHeapFailsAndRecovers) {
    ASSERT_NE(Make(0, 8 * kMiB), nullptr);
    EXPECT_EQ(OsHeap_Alloc(heap, 0, 9 * kMiB), nullptr);
    std::vector<void*> blocks;
    while (void* p = OsHeap_Alloc(heap, 0, 0x8000 - kGuard)) blocks.push_back(p);
    EXPECT_GE(blocks.size(), 8 * kMiB / 0x8000 - 2) << "all but the unit of the thread cache records";
    EXPECT_EQ(OsHeap_Alloc(heap, 0, 0x8000 - kGuard), nullptr);
    EXPECT_EQ(InUse(), blocks.size() * 0x8000);
    for (void* p : blocks) EXPECT_TRUE(OsHeap_Free(heap, p));
    EXPECT_EQ(InUse(), 0u);
    // Freed spans return to the units: the space serves another size class
    // (counted in runs of five units, so up to four more may be left over).
    EXPECT_GE(CountFreeUnits() + kKeptUnitsPerClass + 1 + 4, 8 * kMiB / kUnit);
}

TEST_F(HeapFixture, EmptySpansGoBackForOtherSizes) {
    ASSERT_NE(Make(kMiB, 4 * kMiB), nullptr);
    size_t before = CountFreeUnits();
    std::vector<void*> blocks;
    while (void* p = OsHeap_Alloc(heap, 0, 48)) blocks.push_back(p);
    EXPECT_EQ(OsHeap_Alloc(heap, 0, 0x50000), nullptr);
    for (void* p : blocks) ASSERT_TRUE(OsHeap_Free(heap, p));
    EXPECT_EQ(InUse(), 0u);
    EXPECT_GE(CountFreeUnits() + kKeptUnitsPerClass + 4, before);
}

// Each thread fills blocks with its own tag; the blocks are freed by the next
// thread, so blocks travel between thread caches and the central lists.
TEST_F(HeapFixture, ThreadsAllocateAndFreeEachOthersBlocks) {
    ASSERT_NE(Make(kMiB, 64 * kMiB), nullptr);
    size_t before = CountFreeUnits();
    constexpr int kThreads = 8;
    constexpr int kBlocks = 3000;
    std::vector<std::vector<std::pair<unsigned char*, size_t>>> made(kThreads);
    std::atomic<int> phase{0};
    std::atomic<int> failures{0};
    auto worker = [&](int id) {
        uint32_t seed = 12345u + static_cast<uint32_t>(id);
        auto random = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kBlocks; ++i) {
                size_t size = (random() >> 8) % 16 == 0 ? (random() >> 8) % 20000 : 1 + (random() >> 8) % 1024;
                auto* p = static_cast<unsigned char*>(OsHeap_Alloc(heap, 0, size));
                if (p == nullptr) {
                    ++failures;
                    continue;
                }
                memset(p, id + 1, size);
                made[id].emplace_back(p, size);
                if (i % 3 == 0) {  // some churn within the thread
                    auto [q, n] = made[id].back();
                    made[id].pop_back();
                    if (!OsHeap_Free(heap, q)) ++failures;
                }
            }
            phase.fetch_add(1);
            while (phase.load() < (round * 2 + 1) * kThreads) std::this_thread::yield();
            for (auto [p, n] : made[(id + 1) % kThreads]) {
                for (size_t i = 0; i < n; i += 13) {
                    if (p[i] != (id + 1) % kThreads + 1) {
                        ++failures;
                        break;
                    }
                }
                if (!OsHeap_Free(heap, p)) ++failures;
            }
            phase.fetch_add(1);
            while (phase.load() < (round * 2 + 2) * kThreads) std::this_thread::yield();
            made[id].clear();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // The ended threads' caches went back: nothing counts as in use, and the
    // units are free again but for the spans the classes keep.
    EXPECT_EQ(InUse(), 0u);
    EXPECT_GE(CountFreeUnits() + kKeptUnitsPerClass * 52, before);
}

// A thread fills the heap and frees everything before it ends; the blocks its
// cache kept must come back, so the main thread gets exactly as many.
TEST_F(HeapFixture, EndedThreadGivesItsCacheBack) {
    ASSERT_NE(Make(kMiB, 2 * kMiB), nullptr);
    auto fillAndFree = [&] {
        std::vector<void*> blocks;
        while (void* p = OsHeap_Alloc(heap, 0, 0x4000 - kGuard)) blocks.push_back(p);
        for (void* p : blocks) EXPECT_TRUE(OsHeap_Free(heap, p));
        return blocks.size();
    };
    size_t inThread = 0;
    std::thread([&] { inThread = fillAndFree(); }).join();
    EXPECT_GT(inThread, 100u);
    EXPECT_EQ(fillAndFree(), inThread);
}

TEST(OsHeap, CreateSizes) {
    struct Case {
        size_t initial, maximum;
        size_t reserved;  // at least; 0: refused
    };
    const Case cases[] = {
        {0, 0, kMiB},                      // no maximum: the initial size, at least 1 MiB
        {0x6000040, 0, 0x6000040},         // the arena's check
        {4 * kMiB, kMiB, 4 * kMiB},        // the maximum is raised to the initial size
        {0, size_t{3} << 30, 0},           // cannot lie below 2 GB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial + c.maximum);
        OsHeap* heap = OsHeap_Create(c.initial, c.maximum);
        if (c.reserved == 0) {
            EXPECT_EQ(heap, nullptr);
            continue;
        }
        ASSERT_NE(heap, nullptr);
        uintptr_t start, end;
        OsHeap_Range(heap, &start, &end);
        EXPECT_GE(end - start, c.reserved);
        EXPECT_LE(end - start, c.reserved + kMiB) << "the heap's own records take less than 1 MiB";
        // The whole maximum can be taken in one block.
        void* whole = OsHeap_Alloc(heap, 0, (c.reserved & ~(kUnit - 1)) - kGuard);
        EXPECT_NE(whole, nullptr);
        EXPECT_TRUE(OsHeap_Free(heap, whole));
        OsHeap_Destroy(heap);
    }
}

TEST(OsHeap, DestroyedHeapsSlotServesTheNextHeap) {
    for (int round = 0; round < 6; ++round) {
        OsHeap* heap = OsHeap_Create(kMiB, 2 * kMiB);
        ASSERT_NE(heap, nullptr);
        std::vector<void*> blocks;
        for (int i = 0; i < 100; ++i) blocks.push_back(OsHeap_Alloc(heap, 0, 200));
        for (void* p : blocks) {
            ASSERT_TRUE(OsHeap_Contains(heap, p));
            ASSERT_TRUE(OsHeap_Free(heap, p));
        }
        OsHeap_Destroy(heap);
    }
    OsHeap_Destroy(nullptr);
    EXPECT_EQ(OsHeap_Alloc(nullptr, 0, 10), nullptr);
    EXPECT_FALSE(OsHeap_Contains(nullptr, nullptr));
}

// A child forked while another thread works the heap finds every lock free.
TEST(OsHeap, ForkedChildCanAllocate) {
    OsHeap* heap = OsHeap_Create(kMiB, 32 * kMiB);
    ASSERT_NE(heap, nullptr);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        std::vector<void*> blocks;
        while (!stop.load()) {
            for (int i = 0; i < 500; ++i) blocks.push_back(OsHeap_Alloc(heap, 0, 16 + i * 40));
            for (void* p : blocks) OsHeap_Free(heap, p);
            blocks.clear();
        }
    });
    for (int i = 0; i < 20; ++i) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);  // a lock left held would hang here
            void* blocks[3000];
            for (int k = 0; k < 3000; ++k) blocks[k] = OsHeap_Alloc(heap, 0, 16 + k * 40 % 9000);
            for (int k = 0; k < 3000; ++k) OsHeap_Free(heap, blocks[k]);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    stop = true;
    busy.join();
    OsHeap_Destroy(heap);
}

TEST(OsProcessHeap, AllocZeroSizeFree) {
    auto* p = static_cast<unsigned char*>(OsProcessHeap_Alloc(kOsHeapZeroMemory, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(OsProcessHeap_Size(p), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
    OsProcessHeap_Free(p);
    EXPECT_EQ(OsProcessHeap_Size(nullptr), 0u);
}

// Whether every page wholly inside [p, p + size) is resident.
bool PagesResident(const void* p, size_t size) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) / page * page;
    std::vector<unsigned char> resident((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0) return false;
    return std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
}

// A thread of its own (a driver's thread has its own allocator heap) takes a
// block, writes it and frees it, then takes one of the same size: with freed
// pages kept, the second block gets the first one's pages, still resident,
// instead of pages the system maps in again one by one as they are written.
TEST(OsProcessHeap, FreedPagesServeTheNextBlock) {
    if (!OsProcessHeap_KeepFreedPages()) GTEST_SKIP() << "this build's allocator takes no settings";
    for (size_t size : {size_t{256} << 10, size_t{3} << 20}) {
        bool resident = false;
        std::thread([&] {
            auto* first = static_cast<unsigned char*>(malloc(size));
            ASSERT_NE(first, nullptr);
            memset(first, 0x5A, size);
            free(first);
            void* second = malloc(size);
            ASSERT_NE(second, nullptr);
            resident = PagesResident(second, size);
            free(second);
        }).join();
        EXPECT_TRUE(resident) << size << " bytes";
    }
}

}  // namespace
