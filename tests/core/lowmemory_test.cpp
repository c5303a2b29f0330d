/*
 * Exercises an allocator that serves small and large blocks from two address ranges below 2 GB,
 * together with the pointer narrowing that depends on those addresses. Most cases take a snapshot
 * of the pool counters, allocate and free through one of the entry points (direct calls, operator
 * new, SDL), then compare a second snapshot. Because operator new is served by the same pools,
 * containers and strings that live between two snapshots change the counters too, so the order of
 * statements matters. Log output is observed through one process-wide hook and one shared buffer.
 * Checks that fill the pools or end the program run in a child process, which leaves the pools of
 * the parent usable.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "core/ptr32.h"
#include "os/memory.h"
#include "os/poison.h"

namespace {

constexpr size_t kMiB = 0x100000;
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kLimit = 0x7FFF8000;  // AddressSanitizer's shadow starts here
#else
// Pool ends are exclusive, so an end equal to this value is allowed: the last byte is then
// 0x7FFFFFFF, the largest positive value that Ptr32 accepts.
constexpr uint64_t kLimit = 0x80000000;
#endif

// A request this much below a class or granule size fills it, guard included.
constexpr size_t kGuard = kOsPoisonGuardBytes;

// What a caller may touch: the whole usable block, or only the requested
// bytes where the rest is guarded.
size_t Writable(size_t requested, size_t usable) { return kGuard != 0 ? requested : usable; }

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// The range is half open: an address equal to smallEnd is already outside. The bounds are read
// anew on each call, so nothing is cached between tests.
bool InSmall(const void* p) {
    LowMemoryStats s = LowMemory_Stats();
    return Address(p) >= s.smallStart && Address(p) < s.smallEnd;
}
bool InLarge(const void* p) {
    LowMemoryStats s = LowMemory_Stats();
    return Address(p) >= s.largeStart && Address(p) < s.largeEnd;
}

// Log lines caught through LogHook_Capture, kept in fixed storage: the hook may
// run while the pools are full, where an allocation would log again.
struct CapturedLines {
    // Lines past this number are still counted but their text is dropped, which keeps the buffer
    // fixed however much is logged.
    static constexpr int kMax = 64;
    char text[kMax][600];
    std::atomic<int> count;
};
CapturedLines captured;

// The atomic increment reserves a slot before anything is written, so threads logging at once get
// different slots. snprintf cuts a line to 599 characters and its terminator, and this path asks
// for no memory itself.
void CaptureLine(const char* line) {
    int i = captured.count.fetch_add(1);
    if (i < CapturedLines::kMax) snprintf(captured.text[i], sizeof captured.text[i], "%s", line);
}

// Installs the hook for the lifetime of the object. All instances share one buffer and the
// destructor sets the hook to null rather than to its former value, so only one may be alive at a
// time.
class LogCapture {
public:
    LogCapture() {
        // The count is reset before the hook is installed, so a line logged right after
        // installation lands in slot 0 and is not wiped.
        captured.count = 0;
        LogHook_Capture = CaptureLine;
    }
    ~LogCapture() { LogHook_Capture = nullptr; }
    // Clamped because the counter goes on rising past the buffer: after 70 lines it holds 70, but
    // only indexes 0 to 63 have text.
    int Count() const { return captured.count.load() < CapturedLines::kMax ? captured.count.load() : CapturedLines::kMax; }
    std::string Line(int i) const { return captured.text[i]; }
    // Only the start of each line is compared, so lines that differ in a later address or size
    // count together.
    int CountStartingWith(const char* prefix) const {
        int n = 0;
        for (int i = 0; i < Count(); ++i) n += strncmp(captured.text[i], prefix, strlen(prefix)) == 0;
        return n;
    }
};

TEST(LowMemory, PoolsLieBelowTwoGigabytes) {
    LowMemoryStats s = LowMemory_Stats();
    const uint64_t largeSizes[] = {1024 * kMiB, 768 * kMiB, 512 * kMiB, 384 * kMiB, 256 * kMiB, 128 * kMiB};
    // The size of the large pool must be one of the listed steps exactly; any other size between
    // 128 MiB and 1 GiB fails.
    EXPECT_NE(std::find(std::begin(largeSizes), std::end(largeSizes), s.largeEnd - s.largeStart), std::end(largeSizes));
    EXPECT_LE(s.largeEnd, kLimit);
    EXPECT_GE(s.smallEnd - s.smallStart, 64 * kMiB);
    EXPECT_LE(s.smallEnd, kLimit);
    // The two ranges may lie in either order but must not overlap, otherwise InSmall and InLarge
    // could both hold for one block.
    EXPECT_TRUE(s.smallEnd <= s.largeStart || s.smallStart >= s.largeEnd);
}

TEST(LowMemory, SizesGoToTheirPool) {
    struct Case {
        size_t size;
        bool large;
        size_t blockSize;  // 0: at least the size
    };
    // The sizes sit on both sides of each rounding step. 0x40001 is one byte too big for the small
    // heap and takes five granules of 0x10000, so 0x50000; 3 MiB + 1 takes one granule more than 3
    // MiB. Requests written as a size less kGuard fill their block exactly once the guard is
    // added.
    const Case cases[] = {
        {0, false, 16},          {1, false, 16 + kGuard},
        {1000, false, 1024},     {0x40000 - kGuard, false, 0x40000},
        {0x40001, true, 0x50000}, {3 * kMiB - kGuard, true, 3 * kMiB},
        {3 * kMiB + 1, true, 3 * kMiB + 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Taken after SCOPED_TRACE, so that memory the trace keeps is already part of the starting
        // figure and does not look like a leak of this case.
        LowMemoryStats before = LowMemory_Stats();
        auto* p = static_cast<char*>(LowMemory_Alloc(c.size, false));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(InLarge(p), c.large);
        EXPECT_EQ(InSmall(p), !c.large);
        EXPECT_EQ(Address(p) % 16, 0u);
        size_t block = LowMemory_BlockSize(p);
        EXPECT_EQ(block, c.blockSize);
        EXPECT_LE(Address(p) + block, kLimit);
        // Touches the block up to the last byte a caller may use, so a block that reached into
        // uncommitted memory would fault here.
        memset(p, 0x77, Writable(c.size, block));
        LowMemoryStats during = LowMemory_Stats();
        if (c.large) {
            // The counters move by the rounded block size and not by the requested size: a request
            // of 0x40001 bytes adds 0x50000.
            EXPECT_EQ(during.largeCommitted, before.largeCommitted + block);
            EXPECT_GE(during.largePeak, during.largeCommitted);
        } else {
            EXPECT_EQ(during.smallInUse, before.smallInUse + block);
            EXPECT_GE(during.smallPeak, during.smallInUse);
        }
        LowMemory_Free(p);
        LowMemoryStats after = LowMemory_Stats();
        EXPECT_EQ(after.largeCommitted, before.largeCommitted);
        EXPECT_EQ(after.smallInUse, before.smallInUse);
        // An unchanged fallback count shows that the pool itself served the request and the
        // process heap was not involved.
        EXPECT_EQ(after.fallbacks, before.fallbacks);
    }
    // Null is accepted by both calls: freeing it does nothing that the test could notice, and its
    // block size is 0.
    LowMemory_Free(nullptr);
    EXPECT_EQ(LowMemory_BlockSize(nullptr), 0u);
}

TEST(LowMemory, FreedMemoryComesBackZeroFilled) {
    // The first two sizes, 200 bytes and 192 KiB, lie below the small limit; the third, 1.5 MiB,
    // goes to the large pool.
    for (size_t size : {size_t{200}, size_t{0x30000}, size_t{0x180000}}) {
        SCOPED_TRACE(size);
        auto* dirty = static_cast<unsigned char*>(LowMemory_Alloc(size, false));
        ASSERT_NE(dirty, nullptr);
        // Leaves a nonzero pattern behind, so that old contents would show in the zero check after
        // the place is handed out again.
        memset(dirty, 0xCD, size);
        LowMemory_Free(dirty);
        if (size > kLowMemorySmallLimit) {
            EXPECT_FALSE(OsMemory_IsCommitted(dirty, 1)) << "decommitted on free";
        }
        // A large block is committed afresh (zero pages); a small one is cleared on request.
        auto* clean = static_cast<unsigned char*>(LowMemory_Alloc(size, size <= kLowMemorySmallLimit));
        ASSERT_NE(clean, nullptr);
        // Without the same address the zero check would prove nothing, since the new block might
        // be memory that was never dirtied.
        EXPECT_EQ(clean, dirty) << "first fit gives the same place back";
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(clean[i], 0) << i;
        LowMemory_Free(clean);
    }
}

// Byte i holds i * 7 + seed modulo 256, so seed 1 gives 1, 8, 15 and so on. As 7 is odd, the
// pattern repeats only after 256 bytes, and contents moved by a smaller offset are noticed by
// Holds.
void Fill(void* p, size_t n, unsigned seed) {
    auto* bytes = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
}
bool Holds(const void* p, size_t n, unsigned seed) {
    auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != static_cast<unsigned char>(i * 7 + seed)) return false;
    return true;
}

// One block is carried through the whole chain: each successful call takes over the pointer from
// the step before, so only the newest pointer may be used or freed.
TEST(LowMemory, Realloc) {
    void* fresh = LowMemory_Realloc(nullptr, 100);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(InSmall(fresh));
    void* one = LowMemory_Realloc(nullptr, 0);
    ASSERT_NE(one, nullptr);
    LowMemory_Free(one);

    // Size 0 keeps a 1-byte block.
    Fill(fresh, 100, 1);
    void* tiny = LowMemory_Realloc(fresh, 0);
    ASSERT_NE(tiny, nullptr);
    // Of the 100 bytes filled above only the first is still promised, so only that one is compared
    // here and after the next growth.
    EXPECT_TRUE(Holds(tiny, 1, 1));

    // Small to small keeps the contents.
    void* grown = LowMemory_Realloc(tiny, 3000);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(InSmall(grown));
    EXPECT_TRUE(Holds(grown, 1, 1));
    // A new seed for each stage makes sure that later checks see the bytes written here and not
    // leftovers of an earlier fill.
    Fill(grown, 3000, 2);

    // Small to large copies.
    void* large = LowMemory_Realloc(grown, 0x50000 - kGuard);
    // The request plus its guard is exactly five granules, which gives the 0x50000 byte block that
    // the next steps rely on.
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(InLarge(large));
    EXPECT_TRUE(Holds(large, 3000, 2));
    Fill(large, 0x50000 - kGuard, 3);

    // A large block keeps its address while at most 0xFFFF bytes would go.
    EXPECT_EQ(LowMemory_Realloc(large, 0x50000 - kGuard), large);
    // The block of 0x50000 bytes would lose 0xFFFF bytes, one less than a granule, so the address
    // and the block size both stay.
    EXPECT_EQ(LowMemory_Realloc(large, 0x40001), large);
    EXPECT_EQ(LowMemory_BlockSize(large), 0x50000u);
    EXPECT_TRUE(Holds(large, 0x40001, 3));

    // Growing a large block copies it.
    LowMemoryStats before = LowMemory_Stats();
    // The old block has to stay alive until its contents are copied, so the new address must
    // differ. Afterwards the counter shows only the exchange of 0x50000 for 0x200000.
    void* larger = LowMemory_Realloc(large, 0x200000 - kGuard);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, large);
    EXPECT_TRUE(Holds(larger, 0x40001, 3));
    EXPECT_EQ(LowMemory_Stats().largeCommitted, before.largeCommitted - 0x50000 + 0x200000) << "the old block is freed";

    // 0x10000 bytes less moves the block, here into the small heap.
    void* shrunk = LowMemory_Realloc(larger, 0x40000);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(InSmall(shrunk));
    EXPECT_TRUE(Holds(shrunk, 0x40000, 3));
    // The earlier snapshot still contained the 0x50000 block. Both it and its 0x200000 successor
    // are gone now, so the figure lies 0x50000 below that snapshot.
    EXPECT_EQ(LowMemory_Stats().largeCommitted, before.largeCommitted - 0x50000);
    LowMemory_Free(shrunk);
}

TEST(LowMemory, ReallocAndFreeRefuseAddressesThatAreNoBlock) {
    LogCapture log;
    auto* small = static_cast<char*>(LowMemory_Alloc(64, false));
    // The size comes to 0x70001, which rounds up to eight granules. The block therefore covers
    // large + kLowMemoryGranule, and the closing check expects 0x80000 to be given back.
    auto* large = static_cast<char*>(LowMemory_Alloc(0x30001 + kLowMemorySmallLimit, false));
    ASSERT_TRUE(InSmall(small));
    ASSERT_TRUE(InLarge(large));
    LowMemory_Free(small + 16);  // first, so that the log's own first-use set-up is done
    LowMemoryStats before = LowMemory_Stats();

    LowMemory_Free(large + 16);
    LowMemory_Free(large + kLowMemoryGranule);
    // A refused reallocation returns null and must leave the real block as it was; the unchanged
    // counters below confirm that nothing was taken or freed.
    EXPECT_EQ(LowMemory_Realloc(small + 16, 10), nullptr);
    EXPECT_EQ(LowMemory_Realloc(large + kLowMemoryGranule, 10), nullptr);
    // Inside the block's first granule: no block starts there either.
    EXPECT_EQ(LowMemory_Realloc(large + 16, 10), nullptr);
    EXPECT_EQ(LowMemory_Realloc(large + 16, 0x50000), nullptr);
    EXPECT_EQ(LowMemory_BlockSize(large + 16), 0u);
    // Three frees and four reallocations were refused so far. Reallocation logs the same text as a
    // free, while BlockSize returns 0 without a line that matches.
    EXPECT_EQ(log.CountStartingWith("low memory: free of 0x"), 7);
    char expected[100];
    snprintf(expected, sizeof expected, "low memory: free of 0x%llX refused: no block in use starts there",
             static_cast<unsigned long long>(Address(small + 16)));
    EXPECT_EQ(log.Line(0), expected);

    LowMemoryStats after = LowMemory_Stats();
    EXPECT_EQ(after.smallInUse, before.smallInUse);
    EXPECT_EQ(after.largeCommitted, before.largeCommitted);
    LowMemory_Free(small);
    // Follows the first free directly, with no allocation between them that could hand out the
    // same address again and turn this into a valid free.
    LowMemory_Free(small);  // freed twice: refused
    LowMemory_Free(large);
    EXPECT_EQ(log.CountStartingWith("low memory: free of 0x"), 8);
    EXPECT_EQ(LowMemory_Stats().largeCommitted, before.largeCommitted - 0x80000);
}

TEST(LowMemory, CallocAndMalloc) {
    // The product is 2^64 and wraps to 0; the one in the next call wraps to 1. An unchecked
    // multiplication would return a tiny block in place of null.
    EXPECT_EQ(LowMemory_Calloc(SIZE_MAX / 2 + 1, 2), nullptr);
    EXPECT_EQ(LowMemory_Calloc(SIZE_MAX, SIZE_MAX), nullptr);
    // A product of zero still has to give a real block with at least one readable byte, which must
    // be zero.
    for (auto [count, size] : {std::pair<size_t, size_t>{0, 0}, {0, 5}, {5, 0}}) {
        auto* p = static_cast<unsigned char*>(LowMemory_Calloc(count, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        LowMemory_Free(p);
    }
    void* dirty = LowMemory_Malloc(1000);
    memset(dirty, 0xAA, 1000);
    LowMemory_Free(dirty);
    // 100 * 10 asks for the same 1000 bytes that were just filled with 0xAA and freed, so a reused
    // block that was not cleared shows up here.
    auto* zeroed = static_cast<unsigned char*>(LowMemory_Calloc(100, 10));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(zeroed[i], 0);
    LowMemory_Free(zeroed);
    void* empty = LowMemory_Malloc(0);
    EXPECT_NE(empty, nullptr);
    EXPECT_TRUE(InSmall(empty));
    LowMemory_Free(empty);
}

TEST(LowMemory, OperatorNewServesThePools) {
    int* number = new int(5);
    EXPECT_TRUE(InSmall(number));
    delete number;
    // 512 KiB is above the small limit, so the array form must reach the large pool in the same
    // way as a direct call.
    char* big = new char[0x80000];
    EXPECT_TRUE(InLarge(big));
    delete[] big;
    std::vector<int> numbers(1000);
    EXPECT_TRUE(InSmall(numbers.data()));
    // 500 characters do not fit into the string object itself, so data() points to memory from
    // operator new.
    std::string text(500, 'x');
    EXPECT_TRUE(InSmall(text.data()));
    auto shared = std::make_shared<std::vector<char>>(0x100000);
    EXPECT_TRUE(InLarge(shared->data()));
}

// Uses each block only until its matching delete and keeps nothing, so that the caller can compare
// the counters before and after a run.
static void RunEveryNewAndDeleteForm() {

    void* p = ::operator new(10);
    ::operator delete(p);
    p = ::operator new[](10);
    ::operator delete[](p);
    p = ::operator new(0);
    EXPECT_NE(p, nullptr);
    ::operator delete(p, size_t{0});
    p = ::operator new[](200);
    ::operator delete[](p, size_t{200});
    p = ::operator new(30, std::nothrow);
    ::operator delete(p, std::nothrow);
    p = ::operator new[](30, std::nothrow);
    ::operator delete[](p, std::nothrow);
    // The functions behind the operators are called directly as well, including the sized delete.
    p = LowMemory_OperatorNew(40);
    LowMemory_OperatorDeleteSized(p, 40);
    p = LowMemory_OperatorNewArray(40);
    LowMemory_OperatorDeleteSized(p, 12345);  // the size is ignored

    // Over-aligned forms; each delete form in turn.
    int form = 0;
    // Form runs through 35 combinations, picking the new form modulo 4 and the delete form modulo
    // 6. In both switches even values are scalar forms and odd values array forms, so a block from
    // new[] always goes to a delete[]. The pairs repeat after 12 rounds, so each possible pair
    // occurs.
    for (size_t alignment : {size_t{16}, size_t{32}, size_t{64}, size_t{128}, size_t{256}, size_t{1024}, size_t{4096}}) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{5000}, size_t{0x50000}}) {
            // Puts both values into one number: alignment 64 and size 5000 read as 64005000. The
            // largest size is 327680, so the size never runs into the alignment digits.
            SCOPED_TRACE(alignment * 1000000 + size);
            std::align_val_t align{alignment};
            void* q;
            switch (form % 4) {
                case 0: q = ::operator new(size, align); break;
                case 1: q = ::operator new[](size, align); break;
                case 2: q = ::operator new(size, align, std::nothrow); break;
                default: q = ::operator new[](size, align, std::nothrow); break;
            }
            ASSERT_NE(q, nullptr);
            // Checked for size 0 too: even an empty request must return an aligned address that is
            // not null.
            EXPECT_EQ(Address(q) % alignment, 0u);
            EXPECT_TRUE(InSmall(q) || InLarge(q));
            memset(q, 0x3C, size);
            switch (form % 6) {
                case 0: ::operator delete(q, align); break;
                case 1: ::operator delete[](q, align); break;
                case 2: ::operator delete(q, size, align); break;
                case 3: ::operator delete[](q, size, align); break;
                case 4: ::operator delete(q, align, std::nothrow); break;
                default: ::operator delete[](q, align, std::nothrow); break;
            }
            ++form;
        }
    }
    ::operator delete(nullptr, std::align_val_t{64});

    // An aligned request whose total size overflows fails cleanly.
    volatile size_t huge = SIZE_MAX - 8;
    EXPECT_EQ(::operator new(huge, std::align_val_t{64}, std::nothrow), nullptr);
    // The throwing form must report the same failure as an exception, where the nothrow form above
    // returned null.
    EXPECT_THROW((void)::operator new[](huge, std::align_val_t{64}), std::bad_alloc);
}

TEST(LowMemory, EveryNewAndDeleteForm) {
    // A first pass lets the test framework and the runtime make what they
    // keep once made (trace lists, exception state); the second pass must
    // then give back exactly what it took.
    RunEveryNewAndDeleteForm();
    LowMemoryStats start = LowMemory_Stats();
    RunEveryNewAndDeleteForm();
    LowMemoryStats end = LowMemory_Stats();
    EXPECT_EQ(end.smallInUse, start.smallInUse) << "every form freed what it took";
    EXPECT_EQ(end.largeCommitted, start.largeCommitted);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers' malloc aborts on such sizes
TEST(LowMemory, ImpossibleSizesFail) {
    // The size is not wrapped here but simply far beyond any pool or heap; the process heap must
    // refuse it too, and the failure reaches the caller as null or as bad_alloc.
    EXPECT_EQ(::operator new(SIZE_MAX / 2, std::nothrow), nullptr);
    EXPECT_THROW((void)::operator new(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_EQ(LowMemory_Alloc(SIZE_MAX, false), nullptr);
}
#endif

// Eight threads allocate and free mixed sizes across both pools, checking
// every block's contents before freeing it; a share of the blocks is freed by
// the main thread. Afterwards the counters are where they started.
TEST(LowMemory, ThreadsReturnTheCountersToWhereTheyStarted) {
    constexpr int kThreads = 8;
    constexpr int kOps = 12000;
    constexpr int kRing = 48;
    // Taken before leftovers exists, since the storage of that vector comes from the same pools.
    LowMemoryStats start = LowMemory_Stats();
    // Each thread appends only to the element of its own id, and the outer vector is not resized
    // while they run, so no lock is needed.
    std::vector<std::vector<std::pair<void*, size_t>>> leftovers(kThreads);
    std::atomic<int> failures{0};
    {
        // The block scope destroys the vector of threads after the join, so its storage is
        // returned before the final snapshot.
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int id = 0; id < kThreads; ++id) {
            threads.emplace_back([&, id] {
                uint32_t seed = 777u * static_cast<uint32_t>(id + 1);
                // The sequence is fixed by the thread id, so each run asks for the same sizes. The
                // shift drops the low bits, which repeat quickly in a generator of this kind.
                auto random = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
                std::pair<void*, size_t> ring[kRing] = {};
                for (int op = 0; op < kOps; ++op) {
                    // Picking a random slot gives blocks very different lifetimes, so frees do not
                    // follow the order of the allocations.
                    auto& slot = ring[random() % kRing];
                    if (slot.first != nullptr) {
                        // The seed is the thread id. If two threads were given overlapping memory,
                        // one would find the pattern of the other; only the first 256 bytes are
                        // written and compared, to keep large blocks cheap.
                        if (!Holds(slot.first, slot.second < 256 ? slot.second : 256, static_cast<unsigned>(id))) ++failures;
                        LowMemory_Free(slot.first);
                    }
                    uint32_t kind = random() % 100;
                    // About 80 in 100 requests are 16 to 1024 bytes, 17 are 1024 to 201023 bytes
                    // and still small, and 3 go to the large pool with up to 2 MiB above the
                    // limit.
                    size_t size = kind < 80   ? 16 + random() % 1009
                                  : kind < 97 ? 1024 + random() % 200000
                                              : kLowMemorySmallLimit + 1 + random() % (2 * kMiB);
                    // Direct calls and new[] alternate, yet all blocks are freed with
                    // LowMemory_Free, which holds because both take them from the same pools.
                    void* p = (op & 1) ? LowMemory_Alloc(size, false) : new char[size];
                    if (p == nullptr || !(InSmall(p) || InLarge(p))) ++failures;
                    Fill(p, size < 256 ? size : 256, static_cast<unsigned>(id));
                    slot = {p, size};
                }
                // What is still in the ring when the thread ends goes to the main thread, so these
                // blocks are freed by a thread that did not allocate them.
                for (auto& slot : ring)
                    if (slot.first != nullptr) leftovers[id].push_back(slot);
            });
        }
        for (auto& t : threads) t.join();
    }
    for (int id = 0; id < kThreads; ++id) {
        for (auto [p, size] : leftovers[id]) {
            if (!Holds(p, size < 256 ? size : 256, static_cast<unsigned>(id))) ++failures;
            LowMemory_Free(p);
        }
    }
    leftovers.clear();
    // clear() only empties the vector and keeps its buffer, which was allocated after the first
    // snapshot and would show up as memory in use.
    leftovers.shrink_to_fit();
    EXPECT_EQ(failures.load(), 0);
    LowMemoryStats end = LowMemory_Stats();
    EXPECT_EQ(end.smallInUse, start.smallInUse);
    EXPECT_EQ(end.largeCommitted, start.largeCommitted);
    EXPECT_EQ(end.fallbacks, start.fallbacks);
    // The peak is never lowered by a free, so it must still show the large blocks that were live
    // during the run.
    EXPECT_GT(end.largePeak, start.largeCommitted);
}

TEST(LowMemory, ReportLine) {
    LogCapture log;
    // Read before the report, so that the expected text is built from the same state the report
    // prints.
    LowMemoryStats s = LowMemory_Stats();
    LowMemory_Report("after the first frame");
    ASSERT_EQ(log.Count(), 1);
    char expected[600];
    // The shifts round down: with 0x50000 bytes committed the line shows 0 MiB in use. The small
    // heap is given in KiB, where that loss matters less.
    snprintf(expected, sizeof expected,
             "low memory after the first frame: large pool 0x%08llX-0x%08llX (%llu MiB, %llu MiB in use, peak %llu MiB), "
             "small heap 0x%08llX-0x%08llX (%llu MiB, %llu KiB in use, peak %llu KiB), "
             "%lld process heap fallbacks (%lld above 2 GB)",
             static_cast<unsigned long long>(s.largeStart), static_cast<unsigned long long>(s.largeEnd),
             static_cast<unsigned long long>((s.largeEnd - s.largeStart) >> 20),
             static_cast<unsigned long long>(s.largeCommitted >> 20), static_cast<unsigned long long>(s.largePeak >> 20),
             static_cast<unsigned long long>(s.smallStart), static_cast<unsigned long long>(s.smallEnd),
             static_cast<unsigned long long>((s.smallEnd - s.smallStart) >> 20),
             static_cast<unsigned long long>(s.smallInUse >> 10), static_cast<unsigned long long>(s.smallPeak >> 10),
             static_cast<long long>(s.fallbacks), static_cast<long long>(s.fallbacksAbove2G));
    EXPECT_EQ(log.Line(0), expected);
}

TEST(LowMemory, SdlUsesTheAllocator) {
    // The installation is process-wide and is not undone at the end, so SDL keeps using the pools
    // in later tests.
    LowMemory_InstallSdlAllocator();
    SDL_malloc_func m = nullptr;
    SDL_calloc_func c = nullptr;
    SDL_realloc_func r = nullptr;
    SDL_free_func f = nullptr;
    SDL_GetMemoryFunctions(&m, &c, &r, &f);
    EXPECT_EQ(m, &LowMemory_Malloc);
    EXPECT_EQ(c, &LowMemory_Calloc);
    EXPECT_EQ(r, &LowMemory_Realloc);
    EXPECT_EQ(f, &LowMemory_Free);
    void* p = SDL_malloc(100);
    EXPECT_TRUE(InSmall(p));
    // The new size is above the small limit, so the block must move from one pool to the other
    // through the SDL call alone.
    p = SDL_realloc(p, 0x60000);
    EXPECT_TRUE(InLarge(p));
    SDL_free(p);
    // SDL allocates this copy internally, which shows that its own code uses the installed
    // functions and not only calls made from outside.
    char* text = SDL_strdup("low");
    EXPECT_TRUE(InSmall(text));
    SDL_free(text);
}

// Under AddressSanitizer every way of taking memory from the pools leaves
// exactly the requested bytes addressable, with at least the guard poisoned
// behind them: plain, zeroed and SDL allocations, reallocations in place and
// by a move (the contents kept), and the over-aligned new forms.
TEST(LowMemory, OnlyTheRequestedBytesAreAddressable) {
    if (kGuard == 0) GTEST_SKIP() << "only the AddressSanitizer build guards blocks";
    LowMemory_InstallSdlAllocator();
    enum class Way { Alloc, Calloc, Realloc, SdlRealloc, AlignedNew };
    struct Case {
        const char* name;
        Way way;
        size_t size;
        size_t resize;  // Realloc: the new size; AlignedNew: the alignment
        bool stays;     // Realloc: the address is kept
    };
    // The reallocation rows hang on whether the new size and its guard fit the present block. A
    // block for 0x40001 bytes has 0x50000, so 0x48000 leaves room for the guard and stays, while
    // 0x50000 would use up the guard and has to move.
    const Case cases[] = {
        {"small block", Way::Alloc, 5, 0, false},
        {"a small block filling its class", Way::Alloc, 1024 - kGuard, 0, false},
        {"the largest small request", Way::Alloc, kLowMemorySmallLimit, 0, false},
        {"a large block of whole granules", Way::Alloc, 0x50000, 0, false},
        {"a large block less the guard", Way::Alloc, 0x50000 - kGuard, 0, false},
        {"calloc", Way::Calloc, 300, 0, false},
        {"small grows within its class", Way::Realloc, 90, 96, true},
        {"small grows past its guard", Way::Realloc, 90, 100, false},
        {"small shrinks within its class", Way::Realloc, 100, 90, true},
        {"small grows to large", Way::Realloc, 3000, 0x50000, false},
        {"large shrinks in place", Way::Realloc, 0x50000 - kGuard, 0x40001, true},
        {"large grows within its granules", Way::Realloc, 0x40001, 0x48000, true},
        {"large grows into its guard: moves", Way::Realloc, 0x40001, 0x50000, false},
        {"large shrinks to small", Way::Realloc, 0x50000, 0x100, false},
        {"SDL_realloc keeps the new size", Way::SdlRealloc, 100, 0x60000, false},
        {"over-aligned new", Way::AlignedNew, 100, 64, false},
        {"over-aligned new of a large block", Way::AlignedNew, 0x50000, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size the caller asked for last; a reallocation replaces it below, and the checks
        // after the switch compare against it.
        size_t final = c.size;
        unsigned char* p = nullptr;
        switch (c.way) {
            case Way::Alloc: p = static_cast<unsigned char*>(LowMemory_Alloc(c.size, false)); break;
            case Way::Calloc: p = static_cast<unsigned char*>(LowMemory_Calloc(c.size, 1)); break;
            case Way::Realloc:
            case Way::SdlRealloc: {
                auto* old = static_cast<unsigned char*>(LowMemory_Alloc(c.size, false));
                ASSERT_NE(old, nullptr);
                Fill(old, c.size, 9);
                p = static_cast<unsigned char*>(c.way == Way::Realloc ? LowMemory_Realloc(old, c.resize)
                                                                      : SDL_realloc(old, c.resize));
                ASSERT_NE(p, nullptr);
                if (c.way == Way::Realloc) {
                    // Only the value of the old pointer is compared. Its memory may already be
                    // freed when the block has moved and must not be read.
                    EXPECT_EQ(p == old, c.stays);
                }
                // Only the shorter of the two lengths is sure to carry over: growing from 3000 to
                // 0x50000 bytes promises just the first 3000.
                EXPECT_TRUE(Holds(p, std::min(c.size, c.resize), 9));
                final = c.resize;
                break;
            }
            case Way::AlignedNew: {
                std::align_val_t align{c.resize};
                p = static_cast<unsigned char*>(::operator new(c.size, align));
                EXPECT_EQ(Address(p) % c.resize, 0u);
                EXPECT_EQ(OsPoison_RequestedBytes(p - 1, 1), 0u) << "the bytes before it are guarded";
                // The span reaches kGuard bytes past the request, so a result of exactly c.size
                // means that the whole object can be used and none of the guard behind it.
                EXPECT_EQ(OsPoison_RequestedBytes(p, c.size + kGuard), c.size);
                ::operator delete(p, align);
                // The block is already deleted, so the shared checks and the free after the switch
                // must be skipped.
                continue;
            }
        }
        ASSERT_NE(p, nullptr);
        size_t usable = LowMemory_BlockSize(p);
        EXPECT_EQ(OsPoison_RequestedBytes(p, usable), final);
        // The equality above could also hold with too short a guard, so the distance to the end of
        // the block is checked separately.
        EXPECT_GE(usable - final, kGuard);
        if (c.way == Way::SdlRealloc) SDL_free(p);
        else LowMemory_Free(p);
    }
}

// One byte past a block of each of the program's allocators is reported where
// it is read: the allocators' own blocks are guarded in the sanitized build.
[[gnu::noinline]] void ReadOneByte(const void* block, size_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    asm volatile("" : "+r"(bytes));  // the compiler's own bounds check must not see the block's size
    (void)*static_cast<volatile const unsigned char*>(bytes + offset);
}

TEST(LowMemoryDeathTest, OneBytePastABlockIsReported) {
    if (kGuard == 0) GTEST_SKIP() << "only the AddressSanitizer build guards blocks";
    struct Case {
        const char* name;
        void (*overrun)();
    };
    // Each offset equals the requested size in bytes, so the read hits the first byte behind the
    // block: new char16_t[2] is 4 bytes long and is read at offset 4. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const Case cases[] = {
        {"new[]", [] { ReadOneByte(new char16_t[2], 2 * sizeof(char16_t)); }},
        {"LowMemory_Alloc", [] { ReadOneByte(LowMemory_Alloc(5, false), 5); }},
        {"LowMemory_Alloc, large pool", [] { ReadOneByte(LowMemory_Alloc(0x50000, false), 0x50000); }},
        {"arena block", [] {
             // The arena is created inside the overrun, so this happens in the child process and
             // not in the parent.
             MemoryArena_Create();
             void* block = nullptr;
             // A result of 0 means success. If the allocation failed, nothing would be read, the
             // child would survive and the death check would fail, so the error is not hidden.
             if (ArenaHooks.Alloc(20, &block) == 0) ReadOneByte(block, 20);
         }},
        {"arena block of whole rounding units", [] {
             MemoryArena_Create();
             void* block = nullptr;
             if (MemoryArena_Alloc(64, &block) == 0) ReadOneByte(block, 64);
         }},
        {"std::vector data", [] {
             std::vector<int> numbers(3);
             ReadOneByte(numbers.data(), 3 * sizeof(int));
         }},
    };
#if defined(QORVANE_ASAN)
    // The reports' stacks are symbolised in each child; reading the symbols
    // once here first lets every child start with them read.
    char frame[256];
    __sanitizer_symbolize_pc(__builtin_return_address(0), "%F", frame, sizeof frame);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child must die with this kind of report. A crash for some other reason does not
        // match the text and counts as a failure.
        EXPECT_DEATH(c.overrun(), "AddressSanitizer: use-after-poison");
    }
}

// Fills both pools, then checks the process-heap fallback: counted, logged at
// most ten times. Runs in a child process so that this process keeps its pools.
[[noreturn]] void ExhaustPools() {
    // Leaves through _exit, which skips destructors and exit handlers; these could need memory or
    // free it while the pools are full.
    auto fail = [](const char* what) {
        fprintf(stderr, "exhaustion check failed: %s\n", what);
        _exit(1);
    };
    LogCapture log;
    LowMemoryStats start = LowMemory_Stats();
    // Static storage, because a growing container would take its memory from the pools that are
    // being filled and disturb the count.
    static void* blocks[1 << 16];
    size_t count = 0;
    int fallbacksMade = 0;
    // Large pool first, in big blocks, then whatever is left of both pools in
    // 256 KiB blocks; the first block from neither pool ends each phase.
    for (size_t size : {size_t{16} * kMiB, kLowMemorySmallLimit}) {
        for (;;) {
            void* p = LowMemory_Alloc(size, false);
            if (p == nullptr) fail("null before the process heap was used");
            blocks[count++] = p;
            if (count == std::size(blocks)) fail("the pools never filled");
            if (!InSmall(p) && !InLarge(p)) {
                ++fallbacksMade;
                break;
            }
        }
    }
    // Then small blocks of one size class: once the first of them comes from
    // the process heap, so do the next ones.
    for (;;) {
        void* p = LowMemory_Alloc(100, false);
        blocks[count++] = p;
        if (p == nullptr || count == std::size(blocks)) fail("small blocks never from the process heap");
        if (!InSmall(p) && !InLarge(p)) break;
    }
    ++fallbacksMade;
    // With the three fallbacks before, this makes at least 16, well past the ten that may be
    // logged. Even rounds ask for zeroed memory and odd ones do not, so both paths are taken.
    for (int i = 0; i < 13; ++i) {
        void* p = LowMemory_Alloc(100, i % 2 == 0);
        if (p == nullptr || InSmall(p) || InLarge(p)) fail("small block not from the process heap");
        if (i % 2 == 0 && static_cast<unsigned char*>(p)[99] != 0) fail("zeroed fallback block");
        if (LowMemory_BlockSize(p) < 100) fail("fallback block size");
        blocks[count++] = p;
        ++fallbacksMade;
    }
    LowMemoryStats full = LowMemory_Stats();
    // Compared with less-than because library code may also have fallen back in the meantime; the
    // blocks counted here are only the minimum.
    if (full.fallbacks - start.fallbacks < static_cast<uint64_t>(fallbacksMade)) fail("fallback count");
    if (full.fallbacksAbove2G > full.fallbacks) fail("above-2-GB count");
    if (full.fallbackLogLines != 10) fail("fallback log line count");
    int lines = log.CountStartingWith("low memory: pools full, ");
    // The limit of ten counts from the start of the process, so lines spent before this snapshot
    // are subtracted from what the capture can have seen.
    if (lines != 10 - static_cast<int>(start.fallbackLogLines)) fail("fallback log lines written");
    for (int i = 0; i < log.Count(); ++i) {
        unsigned long long size = 0, address = 0;
        // The size and address are parsed from the line and the line is rebuilt from them, so the
        // whole text is compared although the address is not known beforehand.
        if (sscanf(log.Line(i).c_str(), "low memory: pools full, %llu bytes from the process heap at 0x%llX", &size,
                   &address) != 2) {
            fail(log.Line(i).c_str());
        }
        char expected[200];
        // The end of the block decides, not its start: 100 bytes at 0x7FFFFF9C end at exactly
        // 0x80000000 and get no suffix, one byte higher they do.
        snprintf(expected, sizeof expected, "low memory: pools full, %llu bytes from the process heap at 0x%llX%s", size,
                 address, size + address > 0x80000000 ? " (above 2 GB)" : "");
        if (log.Line(i) != expected) fail(log.Line(i).c_str());
    }
    // The list holds pool blocks and process heap blocks mixed together, so the same free function
    // must recognise both kinds.
    for (size_t i = 0; i < count; ++i) LowMemory_Free(blocks[i]);
    // The pools serve again once freed.
    void* again = LowMemory_Alloc(16 * kMiB, false);
    // A 16 MiB block needs a long run of neighbouring free granules, so this also shows that the
    // freed blocks join up again.
    if (!InLarge(again)) fail("large pool after freeing");
    _exit(0);
}

TEST(LowMemoryDeathTest, ExhaustionFallsBackToTheProcessHeapWithTenLogLines) {
    EXPECT_EXIT(ExhaustPools(), ::testing::ExitedWithCode(0), "");
}

// Used in the child process, whose memory the parent cannot see; stderr is what the death check
// can match against.
void EchoToStderr(const char* line) { fprintf(stderr, "%s\n", line); }

// Returns what was appended after the given offset. The file is opened in binary mode so that the
// offset is a plain byte position, matching what LogSize reports.
std::string LogTail(std::streamoff from) {
    std::ifstream in(Log_Path(), std::ios::binary);
    in.seekg(from);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::streamoff LogSize() {
    // Opening at the end makes the read position the file size. A log that cannot be opened counts
    // as empty, so LogTail then starts from the beginning.
    std::ifstream in(Log_Path(), std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

TEST(Ptr32DeathTest, AddressAboveTwoGigabytesEndsTheProgram) {
    // The largest positive value must pass unchanged; the child below uses the very next one,
    // 0x80000000, and ends.
    EXPECT_EQ(Ptr32_FromValue(0x7FFFFFFF), 0x7FFFFFFFu);
    EXPECT_EQ(Ptr32_FromPointer(reinterpret_cast<void*>(uintptr_t{0x7FFFFFFF})), 0x7FFFFFFFu);
    EXPECT_EQ(Ptr32_ToPointer<char>(0x1234), reinterpret_cast<char*>(uintptr_t{0x1234}));

    // Measured before the child starts, so that the search below sees only lines written from here
    // on and not an older message with the same text.
    std::streamoff before = LogSize();
    EXPECT_EXIT(
        {
            LogHook_Capture = EchoToStderr;
            Ptr32_FromValue(0x80000000);
        },
        ::testing::ExitedWithCode(245),
        "Ptr32: pointer 0x80000000 does not fit a 32-bit field\nlow memory at the Ptr32 overflow: large pool 0x");
    std::string written = LogTail(before);
    EXPECT_NE(written.find("Ptr32: pointer 0x80000000 does not fit a 32-bit field\n"), std::string::npos);
    EXPECT_NE(written.find("Ptr32 overflow stack 0x80000000\n"), std::string::npos);

    // The low half of this address is 0, so plain truncation would turn it into a null pointer
    // without notice.
    EXPECT_EXIT(Ptr32_FromPointer(reinterpret_cast<void*>(uintptr_t{0x100000000})), ::testing::ExitedWithCode(245), "");
}


// The large pool's search, on bitmaps of its own: the first fit from the hint,
// a run that ends exactly at the pool's end, and the hint rule (it moves on
// only when the block starts at it, so a hole below a block placed further on
// is still found later).
TEST(LowMemory, LargePoolRunSearchAndHint) {
    struct Case {
        const char* name;
        std::vector<uint32_t> used;  // granules in use
        // All three are counted in granules, and limit is exclusive: with limit 10 the last usable
        // granule is 9.
        uint32_t limit, hint, count;
        uint32_t start;              // kLowMemoryNoRun: none
        uint32_t hintAfter;          // the hint once the block is placed
    };
    // In the second row granule 0 is free but 1 is used, so a run of 3 starts at 2; that is not
    // the hint, so the hint stays 0 and the hole at 0 can still be found. With hint 7, count 3 and
    // limit 10 the run starts at the hint and moves it to 10.
    const Case cases[] = {
        {"empty pool: at the hint", {}, 64, 0, 3, 0, 3},
        {"a used granule inside the run moves the start behind it", {1}, 64, 0, 3, 2, 0},
        {"a hole too short at the hint: placed further on, hint kept", {1, 2, 3}, 64, 0, 3, 4, 0},
        {"a run ending exactly at the end is taken", {}, 10, 7, 3, 7, 10},
        {"... across a word boundary", {}, 130, 127, 3, 127, 130},
        {"one granule too few at the end", {}, 10, 8, 3, kLowMemoryNoRun, 8},
        {"the whole pool", {}, 128, 0, 128, 0, 128},
        {"more than the pool", {}, 128, 0, 129, kLowMemoryNoRun, 0},
        {"full pool", {0, 1, 2, 3}, 4, 0, 1, kLowMemoryNoRun, 0},
        {"the hint skips what lies below it", {}, 64, 5, 2, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rounds up to whole 64-bit words and adds a spare one: a limit of 130 needs 3 words and
        // gets 4.
        std::vector<uint64_t> bitmap((c.limit + 63) / 64 + 1, 0);
        // The upper bits of the number select the word and the low six the bit, so granule 70 is
        // bit 6 of word 1.
        for (uint32_t g : c.used) bitmap[g >> 6] |= uint64_t{1} << (g & 63);
        uint32_t start = LowMemory_FindRun(bitmap.data(), c.limit, c.hint, c.count);
        EXPECT_EQ(start, c.start);
        // The hint rule applies only to a block that was placed, so rows without a run do not
        // compare hintAfter.
        if (start != kLowMemoryNoRun) {
            EXPECT_EQ(LowMemory_HintAfterAlloc(c.hint, start, c.count), c.hintAfter);
        }
    }
}

// A value fits a 32-bit field when it is the sign extension of its low half.
TEST(Ptr32, FitsOnlySignExtendedValues) {
    // 0xFFFFFFFF does not fit although it has only 32 bits: its low half is negative as a signed
    // number and extends to all ones. 0xFFFFFFFF80000000 is such an extension and fits, while
    // 0xFFFFFFFF7FFFFFFF has a positive low half under a filled upper one.
    const std::pair<uint64_t, bool> cases[] = {
        {0, true},
        {0x7FFFFFFF, true},
        {0x80000000, false},
        {0xFFFFFFFF, false},
        {0x100000000, false},
        {0xFFFFFFFF80000000, true},
        {~uint64_t{0}, true},
        {0xFFFFFFFF7FFFFFFF, false},
        {0x8000000000000000, false},
    };
    for (auto [value, fits] : cases) EXPECT_EQ(Ptr32_Fits(value), fits) << std::hex << value;
}

}  // namespace
