// The low-memory allocator: the small heap, the large pool and the process
// heap fallback.
//
// The pools are set up once, on the first use of any function here (the C++
// runtime allocates before main), under pthread_once; all state is constant-
// initialised, so it is valid before any constructor runs. The large pool's
// bitmap, block sizes, hint and committed bytes are guarded by one reader-
// writer lock; the small heap is thread-safe itself.
//
// The small heap counts its bytes in use itself, where blocks move between
// its threads' caches and its shared lists: a shared counter touched by every
// allocation would cost more than the allocation itself when several threads
// allocate. Its peak counts the blocks the threads keep at hand as in use.
//
// Nothing here logs while holding the lock: Log_Write allocates.
#include "core/lowmemory.h"
#include "os/bits.h"

#include <SDL3/SDL.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

#include "core/log.h"
#include "os/heap.h"
#include "os/memory.h"
#include "os/poison.h"

#if defined(QORVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

// Defined beside the operator new and delete forms; referring to it here makes
// the linker take those forms from the library into every program.
extern const char LowMemory_OperatorFormsAnchor;
[[gnu::used]] static const char* const operatorFormsAnchor = &LowMemory_OperatorFormsAnchor;

namespace {

constexpr size_t kMiB = 0x100000;
constexpr size_t kLargePoolSizes[] = {1024 * kMiB, 768 * kMiB, 512 * kMiB, 384 * kMiB, 256 * kMiB, 128 * kMiB};
constexpr size_t kSmallHeapMaximums[] = {384 * kMiB, 256 * kMiB, 192 * kMiB, 128 * kMiB, 64 * kMiB};
constexpr size_t kSmallHeapInitial = 0x100000;
constexpr uintptr_t kLowEnd = 0x80000000;
constexpr uint32_t kFallbackLogLimit = 10;
constexpr size_t kSameBlockSlack = 0xFFFF;

struct LowMemoryPools {
    pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;  // the large pool's bitmap, sizes, hint and committed bytes
    std::atomic<bool> ready{false};

    OsHeap* smallHeap{};
    std::atomic<OsHeap*> smallHeapReady{nullptr};  // the small heap, once the set-up is complete
    uintptr_t smallStart{}, smallEnd{};

    uintptr_t largeStart{}, largeEnd{};
    uint32_t granuleCount{};
    uint32_t hint{};  // no free granule lies below it
    uint64_t bitmap[kLowMemoryGranuleSlots / 64]{};
    uint32_t blockGranules[kLowMemoryGranuleSlots]{};
    uint64_t largeCommitted{}, largePeak{};

    std::atomic<uint64_t> fallbacks{0}, fallbacksAbove2G{0};
    std::atomic<uint32_t> fallbackLogLines{0};
};

constinit LowMemoryPools Pools;

// ---- Set-up -----------------------------------------------------------------

void ForkPrepare() { pthread_rwlock_wrlock(&Pools.lock); }
void ForkParent() { pthread_rwlock_unlock(&Pools.lock); }
void ForkChild() { pthread_rwlock_init(&Pools.lock, nullptr); }

void Init() {
    for (size_t size : kLargePoolSizes) {
        void* pool = OsMemory_ReserveLow(size);
        if (pool == nullptr) continue;
        uintptr_t start = reinterpret_cast<uintptr_t>(pool);
        if (start + size > kLowEnd) {
            OsMemory_Release(pool, size);
            continue;
        }
        Pools.largeStart = start;
        Pools.largeEnd = start + size;
        Pools.granuleCount = static_cast<uint32_t>(size / kLowMemoryGranule);
#if defined(QORVANE_ASAN)
        __lsan_register_root_region(pool, size);
#endif
        break;
    }
    for (size_t maximum : kSmallHeapMaximums) {
        OsHeap* heap = OsHeap_Create(kSmallHeapInitial, maximum);
        if (heap == nullptr) continue;
        uintptr_t start, end;
        OsHeap_Range(heap, &start, &end);
        if (end > kLowEnd) {
            OsHeap_Destroy(heap);
            continue;
        }
        Pools.smallHeap = heap;
        Pools.smallStart = start;
        Pools.smallEnd = end;
        break;
    }
    pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    Pools.ready.store(true, std::memory_order_release);
    Pools.smallHeapReady.store(Pools.smallHeap, std::memory_order_release);
}

inline void EnsureInit() {
    if (!Pools.ready.load(std::memory_order_acquire)) pthread_once(&Pools.once, Init);
}

inline bool InSmallHeap(uintptr_t address) { return address - Pools.smallStart < Pools.smallEnd - Pools.smallStart; }
inline bool InLargePool(uintptr_t address) { return address - Pools.largeStart < Pools.largeEnd - Pools.largeStart; }

// ---- Large pool -------------------------------------------------------------

void SetGranules(uint32_t first, uint32_t count, bool value) {
    for (uint32_t i = first; i < first + count; ++i) {
        uint64_t mask = uint64_t{1} << (i & 63);
        if (value) Pools.bitmap[i >> 6] |= mask;
        else Pools.bitmap[i >> 6] &= ~mask;
    }
}

// First fit from the hint. The lock is held.
uint32_t FindGranules(uint32_t count) {
    return LowMemory_FindRun(Pools.bitmap, Pools.granuleCount, Pools.hint, count);
}

void* AllocLarge(size_t size) {
    if (Pools.granuleCount == 0) return nullptr;
    // Room for the guard behind the requested bytes (none without AddressSanitizer).
    size_t granules = size / kLowMemoryGranule +
                      (size % kLowMemoryGranule + kOsPoisonGuardBytes + kLowMemoryGranule - 1) / kLowMemoryGranule;
    if (granules == 0) granules = 1;
    if (granules > Pools.granuleCount) return nullptr;
    uint32_t count = static_cast<uint32_t>(granules);
    void* block = nullptr;
    pthread_rwlock_wrlock(&Pools.lock);
    uint32_t start = FindGranules(count);
    if (start != kLowMemoryNoRun) {
        void* address = reinterpret_cast<void*>(Pools.largeStart + static_cast<uintptr_t>(start) * kLowMemoryGranule);
        size_t bytes = static_cast<size_t>(count) * kLowMemoryGranule;
        if (OsMemory_Commit(address, bytes)) {
            SetGranules(start, count, true);
            Pools.blockGranules[start] = count;
            Pools.hint = LowMemory_HintAfterAlloc(Pools.hint, start, count);
            Pools.largeCommitted += bytes;
            if (Pools.largeCommitted > Pools.largePeak) Pools.largePeak = Pools.largeCommitted;
            block = address;  // freshly committed pages read as zero
        }
    }
    pthread_rwlock_unlock(&Pools.lock);
    if (block != nullptr) OsPoison_Guard(block, size, static_cast<size_t>(count) * kLowMemoryGranule);
    return block;
}

// False when no block of the pool starts at the address. A freed block's
// granules are decommitted, so any access to them faults.
bool FreeLarge(uintptr_t address) {
    uint32_t granule = static_cast<uint32_t>((address - Pools.largeStart) / kLowMemoryGranule);
    bool freed = false;
    pthread_rwlock_wrlock(&Pools.lock);
    uint32_t count = Pools.blockGranules[granule];
    // Only the block's own address frees it: an address inside its first
    // granule would otherwise give back a block still in use elsewhere.
    if (count != 0 && (address - Pools.largeStart) % kLowMemoryGranule == 0) {
        size_t bytes = static_cast<size_t>(count) * kLowMemoryGranule;
        OsMemory_Decommit(reinterpret_cast<void*>(address), bytes);
        SetGranules(granule, count, false);
        Pools.blockGranules[granule] = 0;
        Pools.largeCommitted -= bytes;
        if (granule < Pools.hint) Pools.hint = granule;
        freed = true;
    }
    pthread_rwlock_unlock(&Pools.lock);
    return freed;
}

// 0 when no block of the pool starts at the address: an address inside a
// block's first granule is no block, as for FreeLarge.
size_t LargeBlockSize(uintptr_t address) {
    if ((address - Pools.largeStart) % kLowMemoryGranule != 0) return 0;
    uint32_t granule = static_cast<uint32_t>((address - Pools.largeStart) / kLowMemoryGranule);
    pthread_rwlock_rdlock(&Pools.lock);
    size_t bytes = static_cast<size_t>(Pools.blockGranules[granule]) * kLowMemoryGranule;
    pthread_rwlock_unlock(&Pools.lock);
    return bytes;
}

// ---- Process heap -----------------------------------------------------------

void* AllocFallback(size_t size, bool zero) {
    void* block = OsProcessHeap_Alloc(zero ? kOsHeapZeroMemory : 0, size);
    if (block == nullptr) return nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    bool above = address + size > kLowEnd;
    Pools.fallbacks.fetch_add(1, std::memory_order_relaxed);
    if (above) Pools.fallbacksAbove2G.fetch_add(1, std::memory_order_relaxed);
    // The count is taken before the line is written, so a fallback inside
    // Log_Write's own allocation cannot log without end.
    uint32_t lines = Pools.fallbackLogLines.load(std::memory_order_relaxed);
    while (lines < kFallbackLogLimit) {
        if (Pools.fallbackLogLines.compare_exchange_weak(lines, lines + 1, std::memory_order_relaxed)) {
            Log_Write("low memory: pools full, %llu bytes from the process heap at 0x%llX%s",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(address),
                      above ? " (above 2 GB)" : "");
            break;
        }
    }
    return block;
}

void LogRefusedFree(void* address) {
    Log_Write("low memory: free of 0x%llX refused: no block in use starts there",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
}

}  // namespace

namespace {

[[gnu::noinline]] void* AllocSlow(size_t size, bool zero, bool smallTried) {
    EnsureInit();
    if (!smallTried && size <= kLowMemorySmallLimit && Pools.smallHeap != nullptr) {
        if (void* block = OsHeap_Alloc(Pools.smallHeap, zero ? kOsHeapZeroMemory : 0, size)) return block;
    }
    if (void* block = AllocLarge(size)) return block;
    return AllocFallback(size, zero);
}

[[gnu::noinline]] void FreeSlow(void* address) {
    if (address == nullptr) return;
    if (Pools.ready.load(std::memory_order_acquire) && InLargePool(reinterpret_cast<uintptr_t>(address))) {
        if (!FreeLarge(reinterpret_cast<uintptr_t>(address))) LogRefusedFree(address);
        return;
    }
    OsProcessHeap_Free(address);
}

}  // namespace

// Small blocks take the shortest way: straight to the small heap once it is set up.
void* LowMemory_Alloc(size_t size, bool zero) {
    OsHeap* heap = Pools.smallHeapReady.load(std::memory_order_acquire);
    if (heap != nullptr && size <= kLowMemorySmallLimit) {
        if (void* block = OsHeap_Alloc(heap, zero ? kOsHeapZeroMemory : 0, size)) return block;
        return AllocSlow(size, zero, true);
    }
    return AllocSlow(size, zero, false);
}

void LowMemory_Free(void* address) {
    OsHeap* heap = Pools.smallHeapReady.load(std::memory_order_acquire);
    if (heap != nullptr) {
        // The heap refuses addresses outside it at once, so it is asked first.
        if (OsHeap_Free(heap, address)) return;
        if (InSmallHeap(reinterpret_cast<uintptr_t>(address))) {
            LogRefusedFree(address);
            return;
        }
    }
    FreeSlow(address);
}

size_t LowMemory_BlockSize(void* address) {
    if (address == nullptr) return 0;
    EnsureInit();
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (InLargePool(a)) return LargeBlockSize(a);
    if (InSmallHeap(a)) {
        size_t size = OsHeap_Size(Pools.smallHeap, address);
        return size == SIZE_MAX ? 0 : size;
    }
    return OsProcessHeap_Size(address);
}

void* LowMemory_Realloc(void* address, size_t size) {
    if (address == nullptr) return LowMemory_Alloc(size != 0 ? size : 1, false);
    if (size == 0) size = 1;
    EnsureInit();
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (InSmallHeap(a) && size <= kLowMemorySmallLimit) {
        if (OsHeap_Size(Pools.smallHeap, address) == SIZE_MAX) {
            LogRefusedFree(address);
            return nullptr;
        }
        if (void* moved = OsHeap_ReAlloc(Pools.smallHeap, 0, address, size)) return moved;
        // The small heap is full: the block moves to the large pool or the process heap.
    }
    size_t old = LowMemory_BlockSize(address);
    if (old == 0 && (InSmallHeap(a) || InLargePool(a))) {
        LogRefusedFree(address);
        return nullptr;
    }
    // A large block keeps its address while it would give no granule back
    // (and keeps room for its guard).
    if (InLargePool(a) && size <= old - kOsPoisonGuardBytes && old - size <= kSameBlockSlack) {
        OsPoison_Guard(address, size, old);
        return address;
    }
    void* moved = LowMemory_Alloc(size, false);
    if (moved == nullptr) return nullptr;
    size_t kept = OsPoison_RequestedBytes(address, old);
    memcpy(moved, address, kept < size ? kept : size);
    LowMemory_Free(address);
    return moved;
}

void* LowMemory_Calloc(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    return LowMemory_Alloc(total != 0 ? total : 1, true);
}

void* LowMemory_Malloc(size_t size) { return LowMemory_Alloc(size != 0 ? size : 1, false); }

void LowMemory_InstallSdlAllocator() {
    EnsureInit();
    if (!SDL_SetMemoryFunctions(LowMemory_Malloc, LowMemory_Calloc, LowMemory_Realloc, LowMemory_Free)) {
        Log_Write("low memory: SDL_SetMemoryFunctions failed");
    }
}

LowMemoryStats LowMemory_Stats() {
    EnsureInit();
    LowMemoryStats stats{};
    stats.largeStart = Pools.largeStart;
    stats.largeEnd = Pools.largeEnd;
    stats.smallStart = Pools.smallStart;
    stats.smallEnd = Pools.smallEnd;
    pthread_rwlock_rdlock(&Pools.lock);
    stats.largeCommitted = Pools.largeCommitted;
    stats.largePeak = Pools.largePeak;
    pthread_rwlock_unlock(&Pools.lock);
    OsHeap_Usage(Pools.smallHeap, &stats.smallInUse, &stats.smallPeak);
    stats.fallbacks = Pools.fallbacks.load(std::memory_order_relaxed);
    stats.fallbacksAbove2G = Pools.fallbacksAbove2G.load(std::memory_order_relaxed);
    stats.fallbackLogLines = Pools.fallbackLogLines.load(std::memory_order_relaxed);
    return stats;
}

void LowMemory_Report(const char* tag) {
    LowMemoryStats stats = LowMemory_Stats();
    Log_Write("low memory %s: large pool 0x%08llX-0x%08llX (%llu MiB, %llu MiB in use, peak %llu MiB), "
              "small heap 0x%08llX-0x%08llX (%llu MiB, %llu KiB in use, peak %llu KiB), "
              "%lld process heap fallbacks (%lld above 2 GB)",
              tag != nullptr ? tag : "", static_cast<unsigned long long>(stats.largeStart),
              static_cast<unsigned long long>(stats.largeEnd),
              static_cast<unsigned long long>((stats.largeEnd - stats.largeStart) / kMiB),
              static_cast<unsigned long long>(stats.largeCommitted / kMiB),
              static_cast<unsigned long long>(stats.largePeak / kMiB),
              static_cast<unsigned long long>(stats.smallStart), static_cast<unsigned long long>(stats.smallEnd),
              static_cast<unsigned long long>((stats.smallEnd - stats.smallStart) / kMiB),
              static_cast<unsigned long long>(stats.smallInUse / 1024),
              static_cast<unsigned long long>(stats.smallPeak / 1024), static_cast<long long>(stats.fallbacks),
              static_cast<long long>(stats.fallbacksAbove2G));
}

// A used granule inside a candidate run moves the start just behind it.
uint32_t LowMemory_FindRun(const uint64_t* bitmap, uint32_t limit, uint32_t hint, uint32_t count) {
    uint32_t start = hint;
    for (;;) {
        start = Bits_FindNext(bitmap, start, limit, false);
        if (start >= limit || limit - start < count) return kLowMemoryNoRun;
        uint32_t used = Bits_FindNext(bitmap, start, start + count, true);
        if (used == start + count) return start;
        start = used + 1;
    }
}

uint32_t LowMemory_HintAfterAlloc(uint32_t hint, uint32_t start, uint32_t count) {
    return start == hint ? start + count : hint;
}
