// Private heaps below 2 GB, and the process heap.
//
// A heap is one reservation below 2 GB: a metadata area (the OsHeap record,
// one span record per unit, the unit map and the unit bitmap) followed by data
// units of 64 KiB, handed out first-fit from the bitmap and committed as the
// heap grows. Blocks up to 256 KiB come in 52 size classes; a span (one or more
// neighbouring units) holds blocks of one class. Each thread keeps a short free
// list per class (its thread cache) and moves blocks in batches to and from the
// class's central list, which keeps free blocks on their spans; a span whose
// blocks have all come back returns to the units (a few empty spans per class
// are kept for reuse). Larger blocks are whole runs of units.
//
// The unit map gives the class of any address in one load, which is what
// Size and Free need; it also lets Free refuse an address that is no block
// start. A freed block carries the heap's key in its second word, so a block
// freed twice is refused instead of entering a free list twice. Under
// AddressSanitizer (os/poison.h) a block in use is addressable for exactly its
// requested bytes and keeps a guard of at least kOsPoisonGuardBytes behind
// them (its class or run is chosen for the size plus the guard), free blocks
// and spans are poisoned whole, so overruns and uses after free are reported;
// the heap is a root region for the leak checker.
//
// The bytes in use are counted where blocks move in batches between thread
// caches and central lists, less what the caches hold: the fast paths touch no
// shared counter.
//
// Everything works before static constructors run and during thread exit:
// state is constant-initialised, the global set-up runs under pthread_once,
// thread-local state is trivially destructible, and a thread's caches are given
// back by a pthread key destructor, after which the thread uses the central
// lists directly. Nothing here allocates from the C++ heap, which is built on
// top of it. Fork handlers keep the locks consistent in a forked child.
#include "os/heap.h"
#include "os/bits.h"

#include "os/memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/poison.h"
#if defined(QORVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t kUnitBytes = 0x10000;
constexpr unsigned kUnitShift = 16;
constexpr uint32_t kClassCount = 52;
constexpr size_t kLargestClass = 0x40000;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kCacheSlots = 4;           // heaps with thread caches at one time
constexpr uint32_t kCommitStepUnits = 16; // commit at least 1 MiB at a time
constexpr uint32_t kResetUnits = 4;       // freed runs from 256 KiB up go back to the system
constexpr int kLargeBlock = 0x100;        // ClassifyBlock: a block of whole units
constexpr size_t kThreadCacheBytes = 0x200000;  // a thread cache keeps about 2 MiB at most
constexpr size_t kSpareBytes = 0x80000;         // empty spans a class keeps for reuse

// Unit map entries: the low byte is the kind (1..52: size class + 1), the high
// byte the unit's offset inside its span (class spans only).
constexpr uint16_t kUnitFree = 0;
constexpr uint16_t kUnitLarge = 0xFE;      // first unit of a large block
constexpr uint16_t kUnitLargeTail = 0xFD;  // further units of a large block
constexpr uint16_t kUnitMeta = 0xFC;       // thread-cache records

struct ClassInfo {
    uint32_t size;
    uint32_t shift;       // size = odd part << shift
    uint32_t lowMask;     // (1 << shift) - 1
    uint32_t oddInverse;  // the odd part's inverse modulo 2^32
    uint32_t spanUnits;
    uint32_t spanBlocks;
    uint32_t batch;       // blocks moved between a thread cache and the central list at once
    uint32_t cacheMax;    // blocks a thread cache keeps before giving a batch back (about 256 KiB)
};

// 16 to 128 in steps of 16, then four classes per doubling up to 256 KiB.
constexpr uint32_t ClassSizeOf(uint32_t c) {
    return c < 8 ? (c + 1) * 16 : (5 + (c - 8) % 4) << ((c - 8) / 4 + 5);
}

constexpr ClassInfo MakeClass(uint32_t c) {
    ClassInfo info{};
    info.size = ClassSizeOf(c);
    uint32_t odd = info.size;
    while ((odd & 1) == 0) {
        odd >>= 1;
        ++info.shift;
    }
    uint32_t inverse = odd;  // Newton steps; each doubles the correct low bits
    for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
    info.oddInverse = inverse;
    info.lowMask = (1u << info.shift) - 1;
    // The fewest units that waste at most an eighth of the span.
    uint32_t units = static_cast<uint32_t>((info.size + kUnitBytes - 1) / kUnitBytes);
    while ((units * kUnitBytes % info.size) * 8 > units * kUnitBytes) ++units;
    info.spanUnits = units;
    info.spanBlocks = static_cast<uint32_t>(units * kUnitBytes / info.size);
    uint32_t batch = 65536 / info.size;
    info.batch = batch < 1 ? 1 : batch > 32 ? 32 : batch;
    uint32_t keep = 262144 / info.size;
    keep = keep > 256 ? 256 : keep;
    info.cacheMax = keep > info.batch ? keep : info.batch;
    return info;
}

static_assert(sizeof(ClassInfo) == 32);

struct ClassTable {
    ClassInfo entry[kClassCount];
};
constexpr ClassTable MakeClassTable() {
    ClassTable table{};
    for (uint32_t c = 0; c < kClassCount; ++c) table.entry[c] = MakeClass(c);
    return table;
}
constexpr ClassTable kClasses = MakeClassTable();

constexpr uint32_t SizeToClass(size_t size) {
    if (size <= 128) return size == 0 ? 0 : static_cast<uint32_t>((size - 1) >> 4);
    size_t s = size - 1;
    uint32_t k = 63 - static_cast<uint32_t>(__builtin_clzll(s));
    return 8 + (k - 7) * 4 + static_cast<uint32_t>((s >> (k - 2)) - 4);
}

// Sizes up to 1 KiB: the class by (size + 15) / 16.
struct SmallClassTable {
    uint8_t entry[65];
};
constexpr SmallClassTable MakeSmallClassTable() {
    SmallClassTable table{};
    for (uint32_t i = 0; i < 65; ++i) table.entry[i] = static_cast<uint8_t>(SizeToClass(i * 16));
    return table;
}
constexpr SmallClassTable kSmallClasses = MakeSmallClassTable();

inline uint32_t ClassOf(size_t size) { return size <= 1024 ? kSmallClasses.entry[(size + 15) >> 4] : SizeToClass(size); }

constexpr bool ClassTableHolds() {
    for (uint32_t c = 0; c < kClassCount; ++c) {
        uint32_t size = kClasses.entry[c].size;
        if (SizeToClass(size) != c) return false;
        if (c + 1 < kClassCount && SizeToClass(size + 1) != c + 1) return false;
        if (size % 16 != 0 || kClasses.entry[c].spanBlocks == 0 || kClasses.entry[c].spanUnits > 255) return false;
        if (static_cast<uint32_t>((size >> kClasses.entry[c].shift) * kClasses.entry[c].oddInverse) != 1) return false;
    }
    for (size_t size = 0; size <= 1024; ++size) {
        if (kSmallClasses.entry[(size + 15) >> 4] != SizeToClass(size)) return false;
    }
    return kClasses.entry[kClassCount - 1].size == kLargestClass;
}
static_assert(ClassTableHolds());

struct Span {
    void* freeList;   // blocks given back, linked through their first word
    char* carve;      // next block never handed out
    char* carveEnd;
    uint32_t inUse;   // blocks out of the span (with users or in thread caches)
    uint32_t units;
    uint32_t prev, next;  // the central list of spans with free blocks
    uint32_t listed;
    uint32_t reserved;
};

struct alignas(64) Central {
    pthread_mutex_t lock;
    uint32_t nonempty;  // first span with free blocks
    uint32_t spare;       // empty spans kept for reuse, linked through `next`
    uint32_t spareCount;
};

struct CacheList {
    void* head;
    // Written by the owning thread only, read by usage reports.
    std::atomic<uint32_t> count;
    uint32_t reserved;
};

inline uint32_t CountOf(const CacheList& list) { return list.count.load(std::memory_order_relaxed); }
inline void SetCount(CacheList& list, uint32_t count) { list.count.store(count, std::memory_order_relaxed); }

struct ThreadCache {
    CacheList lists[kClassCount];
    // Bytes taken from the central lists less bytes given back, not yet added
    // to the heap's figure; written by the owning thread only.
    std::atomic<int64_t> pending;
    OsHeap* heap;
    ThreadCache* nextFree;    // records of ended threads, for reuse
    ThreadCache* nextRecord;  // every record of the heap
};

size_t CachedBytes(const ThreadCache* cache) {
    size_t bytes = 0;
    for (uint32_t c = 0; c < kClassCount; ++c) bytes += static_cast<size_t>(CountOf(cache->lists[c])) * kClasses.entry[c].size;
    return bytes;
}

}  // namespace

struct OsHeap {
    uintptr_t start, end;  // the reservation
    uintptr_t dataStart;   // the first unit
    size_t dataBytes;
    uint32_t unitCount;
    int32_t slot;          // thread-cache slot, -1 without
    uint64_t generation;
    uint64_t freeKey;      // second word of every free block
    OsHeap* nextHeap;
    Span* spans;           // indexed by a span's first unit
    uint16_t* unitKind;
    uint64_t* usedBits;

    // Bytes of the blocks outside the central lists (in use or in thread
    // caches) as far as the threads have passed their counts on (CountMove),
    // and the peak.
    std::atomic<int64_t> outstanding;
    std::atomic<int64_t> outstandingPeak;

    pthread_mutex_t pageLock;  // guards the fields below, the unit map and the bitmap
    uint32_t searchHint;       // no free unit lies below it
    uint32_t committedUnits;   // units below it are committed
    ThreadCache* freeCaches;
    ThreadCache* records;  // every thread-cache record, for usage reports
    char* cacheCarve;
    char* cacheCarveEnd;

    Central central[kClassCount];
};

namespace {

pthread_once_t gOnce = PTHREAD_ONCE_INIT;
pthread_key_t gThreadKey;
bool gKeyReady;
pthread_mutex_t gHeapsLock = PTHREAD_MUTEX_INITIALIZER;
OsHeap* gHeaps;
std::atomic<uint64_t> gSlotGeneration[kCacheSlots];
std::atomic<uint64_t> gNextGeneration{1};

enum : uint8_t { kThreadNew = 0, kThreadRegistered = 1, kThreadExiting = 2 };
thread_local ThreadCache* tCache[kCacheSlots];
thread_local uint64_t tCacheGeneration[kCacheSlots];
thread_local uint8_t tThreadState;

uintptr_t AlignUp(uintptr_t value, uintptr_t granule) { return (value + granule - 1) & ~(granule - 1); }

char* UnitAddress(const OsHeap* heap, uint32_t unit) {
    return reinterpret_cast<char*>(heap->dataStart + (static_cast<uintptr_t>(unit) << kUnitShift));
}

uint16_t LoadKind(const OsHeap* heap, uint32_t unit) { return __atomic_load_n(&heap->unitKind[unit], __ATOMIC_RELAXED); }
void StoreKind(OsHeap* heap, uint32_t unit, uint16_t kind) { __atomic_store_n(&heap->unitKind[unit], kind, __ATOMIC_RELAXED); }

// A free block's first word links it into its list, its second word holds the
// heap's key; both lie in guarded memory in the sanitized build, as does the
// second word of a block in use with fewer than 16 requested bytes.
OS_POISON_UNCHECKED void* NextOf(void* block) { return *static_cast<void**>(block); }
OS_POISON_UNCHECKED void SetNext(void* block, void* next) { *static_cast<void**>(block) = next; }
OS_POISON_UNCHECKED uint64_t KeyOf(const void* block) { return static_cast<const uint64_t*>(block)[1]; }
OS_POISON_UNCHECKED void SetKey(void* block, uint64_t key) { static_cast<uint64_t*>(block)[1] = key; }

void AddOutstanding(OsHeap* heap, int64_t delta) {
    int64_t total = heap->outstanding.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (delta <= 0) return;
    int64_t peak = heap->outstandingPeak.load(std::memory_order_relaxed);
    while (total > peak && !heap->outstandingPeak.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
}

// ---- Unit bitmap ------------------------------------------------------------

uint32_t NextBit(const uint64_t* bits, uint32_t from, uint32_t limit, bool wantSet) {
    return Bits_FindNext(bits, from, limit, wantSet);
}

void SetBits(uint64_t* bits, uint32_t first, uint32_t count, bool value) {
    for (uint32_t i = first; i < first + count; ++i) {
        uint64_t mask = uint64_t{1} << (i & 63);
        if (value) bits[i >> 6] |= mask;
        else bits[i >> 6] &= ~mask;
    }
}

// First fit: the lowest run of `count` free units at or above the hint.
uint32_t PageAlloc(OsHeap* heap, uint32_t count) {
    uint32_t limit = heap->unitCount;
    uint32_t start = heap->searchHint;
    for (;;) {
        start = NextBit(heap->usedBits, start, limit, false);
        if (start >= limit || limit - start < count) return kNone;
        uint32_t used = NextBit(heap->usedBits, start, start + count, true);
        if (used == start + count) break;
        start = used + 1;
    }
    if (start + count > heap->committedUnits) {
        uint32_t from = heap->committedUnits;
        uint32_t target = start + count;
        if (target < from + kCommitStepUnits) target = from + kCommitStepUnits;
        if (target > limit) target = limit;
        if (!OsMemory_Commit(UnitAddress(heap, from), static_cast<size_t>(target - from) << kUnitShift)) {
            target = start + count;
            if (!OsMemory_Commit(UnitAddress(heap, from), static_cast<size_t>(target - from) << kUnitShift)) return kNone;
        }
        heap->committedUnits = target;
    }
    SetBits(heap->usedBits, start, count, true);
    if (start == heap->searchHint) heap->searchHint = start + count;
    return start;
}

void PageFree(OsHeap* heap, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) StoreKind(heap, first + i, kUnitFree);
    SetBits(heap->usedBits, first, count, false);
    if (first < heap->searchHint) heap->searchHint = first;
    if (count >= kResetUnits) madvise(UnitAddress(heap, first), static_cast<size_t>(count) << kUnitShift, MADV_DONTNEED);
}

// ---- Central lists ----------------------------------------------------------

void ListPush(OsHeap* heap, Central& central, uint32_t first) {
    Span& span = heap->spans[first];
    span.prev = kNone;
    span.next = central.nonempty;
    if (central.nonempty != kNone) heap->spans[central.nonempty].prev = first;
    central.nonempty = first;
    span.listed = 1;
}

void ListRemove(OsHeap* heap, Central& central, uint32_t first) {
    Span& span = heap->spans[first];
    if (span.prev != kNone) heap->spans[span.prev].next = span.next;
    else central.nonempty = span.next;
    if (span.next != kNone) heap->spans[span.next].prev = span.prev;
    span.listed = 0;
}

void ResetSpan(OsHeap* heap, uint32_t first, uint32_t c) {
    Span& span = heap->spans[first];
    span.freeList = nullptr;
    span.carve = UnitAddress(heap, first);
    span.carveEnd = span.carve + static_cast<size_t>(kClasses.entry[c].spanBlocks) * kClasses.entry[c].size;
    span.inUse = 0;
}

// A new span for class c; the class's central lock is held.
uint32_t NewSpan(OsHeap* heap, uint32_t c) {
    uint32_t units = kClasses.entry[c].spanUnits;
    pthread_mutex_lock(&heap->pageLock);
    uint32_t first = PageAlloc(heap, units);
    if (first != kNone) {
        for (uint32_t i = 0; i < units; ++i) StoreKind(heap, first + i, static_cast<uint16_t>((c + 1) | (i << 8)));
    }
    pthread_mutex_unlock(&heap->pageLock);
    if (first == kNone) return kNone;
    // Free space: each block becomes addressable when it is handed out.
    OsPoison_Poison(UnitAddress(heap, first), static_cast<size_t>(units) << kUnitShift);
    heap->spans[first].units = units;
    heap->spans[first].listed = 0;
    ResetSpan(heap, first, c);
    return first;
}

// Takes up to `want` blocks of class c, linked and null-terminated in *chain.
uint32_t CentralFetch(OsHeap* heap, uint32_t c, uint32_t want, void** chain) {
    Central& central = heap->central[c];
    uint32_t size = kClasses.entry[c].size;
    void* head = nullptr;
    uint32_t got = 0;
    pthread_mutex_lock(&central.lock);
    while (got < want) {
        uint32_t first = central.nonempty;
        if (first == kNone) {
            if (central.spare != kNone) {
                first = central.spare;
                central.spare = heap->spans[first].next;
                --central.spareCount;
            } else {
                first = NewSpan(heap, c);
                if (first == kNone) break;
            }
            ListPush(heap, central, first);
        }
        Span& span = heap->spans[first];
        while (got < want && span.freeList != nullptr) {
            void* block = span.freeList;
            span.freeList = NextOf(block);
            SetNext(block, head);
            head = block;
            ++got;
            ++span.inUse;
        }
        while (got < want && span.carve < span.carveEnd) {
            void* block = span.carve;
            span.carve += size;
            SetNext(block, head);
            head = block;
            ++got;
            ++span.inUse;
        }
        if (span.freeList == nullptr && span.carve >= span.carveEnd) ListRemove(heap, central, first);
    }
    pthread_mutex_unlock(&central.lock);
    *chain = head;
    return got;
}

// Gives a null-terminated chain of class-c blocks back to their spans.
void CentralReturn(OsHeap* heap, uint32_t c, void* chain) {
    Central& central = heap->central[c];
    pthread_mutex_lock(&central.lock);
    while (chain != nullptr) {
        void* block = chain;
        chain = NextOf(block);
        uint32_t unit = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(block) - heap->dataStart) >> kUnitShift);
        uint32_t first = unit - (LoadKind(heap, unit) >> 8);
        Span& span = heap->spans[first];
        SetNext(block, span.freeList);
        span.freeList = block;
        if (--span.inUse == 0) {
            if (span.listed) ListRemove(heap, central, first);
            if (static_cast<size_t>(central.spareCount) * span.units * kUnitBytes < kSpareBytes) {
                ResetSpan(heap, first, c);
                span.next = central.spare;
                central.spare = first;
                ++central.spareCount;
            } else {
                pthread_mutex_lock(&heap->pageLock);
                PageFree(heap, first, span.units);
                pthread_mutex_unlock(&heap->pageLock);
            }
        } else if (!span.listed) {
            ListPush(heap, central, first);
        }
    }
    pthread_mutex_unlock(&central.lock);
}

// ---- Thread caches ----------------------------------------------------------

constexpr int64_t kPendingBytes = 0x40000;

// Counts bytes moving to (positive) or from the central lists. A thread
// collects its moves and adds them to the heap's shared figure in steps of
// 256 KiB, so that threads do not contend for it.
void CountMove(OsHeap* heap, ThreadCache* cache, int64_t bytes) {
    if (cache == nullptr) {
        AddOutstanding(heap, bytes);
        return;
    }
    int64_t pending = cache->pending.load(std::memory_order_relaxed) + bytes;
    if (pending > kPendingBytes || pending < -kPendingBytes) {
        cache->pending.store(0, std::memory_order_relaxed);
        AddOutstanding(heap, pending);
    } else {
        cache->pending.store(pending, std::memory_order_relaxed);
    }
}

void FlushCache(OsHeap* heap, ThreadCache* cache) {
    int64_t returned = 0;
    for (uint32_t c = 0; c < kClassCount; ++c) {
        CacheList& list = cache->lists[c];
        if (list.head != nullptr) CentralReturn(heap, c, list.head);
        returned += static_cast<int64_t>(CountOf(list)) * kClasses.entry[c].size;
        list.head = nullptr;
        SetCount(list, 0);
    }
    int64_t pending = cache->pending.load(std::memory_order_relaxed) - returned;
    cache->pending.store(0, std::memory_order_relaxed);
    AddOutstanding(heap, pending);
    pthread_mutex_lock(&heap->pageLock);
    cache->nextFree = heap->freeCaches;
    heap->freeCaches = cache;
    pthread_mutex_unlock(&heap->pageLock);
}

// The pthread key destructor: the exiting thread's blocks go back to the
// central lists; allocations after this point bypass the caches.
void ThreadExit(void*) {
    tThreadState = kThreadExiting;
    for (int s = 0; s < kCacheSlots; ++s) {
        ThreadCache* cache = tCache[s];
        uint64_t generation = tCacheGeneration[s];
        tCache[s] = nullptr;
        tCacheGeneration[s] = 0;
        if (cache != nullptr && generation != 0 && gSlotGeneration[s].load(std::memory_order_acquire) == generation) {
            FlushCache(cache->heap, cache);
        }
    }
}

ThreadCache* NewCacheRecord(OsHeap* heap) {
    pthread_mutex_lock(&heap->pageLock);
    ThreadCache* cache = heap->freeCaches;
    if (cache != nullptr) {
        heap->freeCaches = cache->nextFree;
    } else {
        if (heap->cacheCarve == nullptr || heap->cacheCarveEnd - heap->cacheCarve < static_cast<ptrdiff_t>(sizeof(ThreadCache))) {
            uint32_t unit = PageAlloc(heap, 1);
            if (unit != kNone) {
                StoreKind(heap, unit, kUnitMeta);
                heap->cacheCarve = UnitAddress(heap, unit);
                heap->cacheCarveEnd = heap->cacheCarve + kUnitBytes;
            }
        }
        if (heap->cacheCarve != nullptr && heap->cacheCarveEnd - heap->cacheCarve >= static_cast<ptrdiff_t>(sizeof(ThreadCache))) {
            OsPoison_Unpoison(heap->cacheCarve, sizeof(ThreadCache));
            cache = new (heap->cacheCarve) ThreadCache();
            heap->cacheCarve += AlignUp(sizeof(ThreadCache), 64);
            cache->heap = heap;
            cache->nextRecord = heap->records;
            heap->records = cache;
        }
    }
    pthread_mutex_unlock(&heap->pageLock);
    return cache;
}

ThreadCache* AttachCache(OsHeap* heap) {
    if (tThreadState == kThreadExiting || !gKeyReady) return nullptr;
    if (tThreadState == kThreadNew) {
        if (pthread_setspecific(gThreadKey, reinterpret_cast<void*>(1)) != 0) return nullptr;
        tThreadState = kThreadRegistered;
    }
    ThreadCache* cache = NewCacheRecord(heap);
    if (cache == nullptr) return nullptr;
    tCache[heap->slot] = cache;
    tCacheGeneration[heap->slot] = heap->generation;
    return cache;
}

inline ThreadCache* CacheFor(OsHeap* heap) {
    int32_t slot = heap->slot;
    if (slot < 0) return nullptr;
    if (tCacheGeneration[slot] == heap->generation) return tCache[slot];
    return AttachCache(heap);
}

// Gives `count` blocks from the front of a thread cache list back.
void ReleaseBlocks(OsHeap* heap, ThreadCache* cache, uint32_t c, uint32_t count) {
    CacheList& list = cache->lists[c];
    if (count == 0 || count > CountOf(list)) return;
    void* head = list.head;
    void* tail = head;
    for (uint32_t i = 1; i < count; ++i) tail = NextOf(tail);
    list.head = NextOf(tail);
    SetCount(list, CountOf(list) - count);
    SetNext(tail, nullptr);
    CentralReturn(heap, c, head);
    CountMove(heap, cache, -static_cast<int64_t>(count) * kClasses.entry[c].size);
}

// Over its byte limit a thread cache gives back half of every list.
void ShrinkCache(OsHeap* heap, ThreadCache* cache) {
    for (uint32_t c = 0; c < kClassCount; ++c) {
        uint32_t count = CountOf(cache->lists[c]);
        ReleaseBlocks(heap, cache, c, count > 1 ? count / 2 : count);
    }
}

void* AllocClass(OsHeap* heap, uint32_t c) {
    ThreadCache* cache = CacheFor(heap);
    void* block;
    if (cache != nullptr) {
        CacheList& list = cache->lists[c];
        block = list.head;
        if (block != nullptr) {
            list.head = NextOf(block);
            SetCount(list, CountOf(list) - 1);
            return block;
        }
        uint32_t got = CentralFetch(heap, c, kClasses.entry[c].batch, &block);
        if (got == 0) return nullptr;
        CountMove(heap, cache, static_cast<int64_t>(got) * kClasses.entry[c].size);
        list.head = NextOf(block);
        SetCount(list, got - 1);
        return block;
    }
    if (CentralFetch(heap, c, 1, &block) == 0) return nullptr;
    CountMove(heap, nullptr, kClasses.entry[c].size);
    return block;
}

void FreeClass(OsHeap* heap, uint32_t c, void* block) {
    ThreadCache* cache = CacheFor(heap);
    if (cache != nullptr) {
        CacheList& list = cache->lists[c];
        SetNext(block, list.head);
        list.head = block;
        SetCount(list, CountOf(list) + 1);
        if (CountOf(list) > kClasses.entry[c].cacheMax) {
            ReleaseBlocks(heap, cache, c, kClasses.entry[c].batch);
            // The byte limit is looked at whenever a list overflows.
            if (CachedBytes(cache) > kThreadCacheBytes) ShrinkCache(heap, cache);
        }
        return;
    }
    SetNext(block, nullptr);
    CentralReturn(heap, c, block);
    CountMove(heap, nullptr, -static_cast<int64_t>(kClasses.entry[c].size));
}

// ---- Blocks -----------------------------------------------------------------

// The size class of the block that starts at `address`, kLargeBlock for a
// block of whole units, -1 when no block starts there.
inline int ClassifyBlock(const OsHeap* heap, uintptr_t address) {
    uintptr_t offset = address - heap->dataStart;
    if (offset >= heap->dataBytes) return -1;
    uint32_t unit = static_cast<uint32_t>(offset >> kUnitShift);
    uint16_t kind = LoadKind(heap, unit);
    uint32_t c = (kind & 0xFFu) - 1;
    if (c < kClassCount) {
        const ClassInfo& info = kClasses.entry[c];
        uint32_t inSpan = static_cast<uint32_t>(offset & (kUnitBytes - 1)) + (static_cast<uint32_t>(kind >> 8) << kUnitShift);
        if ((inSpan & info.lowMask) != 0) return -1;
        // Exact division by the odd part: a multiple gives its quotient, anything
        // else a value far above the span's block count.
        uint32_t index = (inSpan >> info.shift) * info.oddInverse;
        return index < info.spanBlocks ? static_cast<int>(c) : -1;
    }
    if ((kind & 0xFFu) == kUnitLarge && (offset & (kUnitBytes - 1)) == 0) return kLargeBlock;
    return -1;
}

// True when the class block is on a free list (freed twice, or never handed out).
inline bool BlockIsFree(const OsHeap* heap, const void* block) { return KeyOf(block) == heap->freeKey; }

void* AllocLarge(OsHeap* heap, uint32_t flags, size_t size) {
    if (size > heap->dataBytes) return nullptr;
    uint32_t units = static_cast<uint32_t>((size + kOsPoisonGuardBytes + kUnitBytes - 1) >> kUnitShift);
    pthread_mutex_lock(&heap->pageLock);
    uint32_t first = PageAlloc(heap, units);
    if (first != kNone) {
        StoreKind(heap, first, kUnitLarge);
        for (uint32_t i = 1; i < units; ++i) StoreKind(heap, first + i, kUnitLargeTail);
        heap->spans[first].units = units;
    }
    pthread_mutex_unlock(&heap->pageLock);
    if (first == kNone) return nullptr;
    char* block = UnitAddress(heap, first);
    size_t bytes = static_cast<size_t>(units) << kUnitShift;
    AddOutstanding(heap, static_cast<int64_t>(bytes));
#if defined(QORVANE_ASAN)
    OsPoison_Guard(block, size, bytes);
    if (flags & kOsHeapZeroMemory) memset(block, 0, size);
#else
    if (flags & kOsHeapZeroMemory) memset(block, 0, bytes);
#endif
    return block;
}

size_t FreeLarge(OsHeap* heap, void* block) {
    uint32_t first = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(block) - heap->dataStart) >> kUnitShift);
    pthread_mutex_lock(&heap->pageLock);
    uint32_t units = heap->spans[first].units;
    size_t bytes = 0;
    if ((LoadKind(heap, first) & 0xFFu) == kUnitLarge) {  // checked again under the lock
        bytes = static_cast<size_t>(units) << kUnitShift;
        OsPoison_Poison(block, bytes);
        PageFree(heap, first, units);
    }
    pthread_mutex_unlock(&heap->pageLock);
    if (bytes != 0) AddOutstanding(heap, -static_cast<int64_t>(bytes));
    return bytes;
}

uint64_t MixBits(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Locks held for a few instructions: spinning briefly beats sleeping.
void InitLock(pthread_mutex_t* lock) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// ---- Fork -------------------------------------------------------------------

void ForkPrepare() {
    pthread_mutex_lock(&gHeapsLock);
    for (OsHeap* heap = gHeaps; heap != nullptr; heap = heap->nextHeap) {
        for (uint32_t c = 0; c < kClassCount; ++c) pthread_mutex_lock(&heap->central[c].lock);
        pthread_mutex_lock(&heap->pageLock);
    }
}

void ForkParent() {
    for (OsHeap* heap = gHeaps; heap != nullptr; heap = heap->nextHeap) {
        pthread_mutex_unlock(&heap->pageLock);
        for (uint32_t c = kClassCount; c-- > 0;) pthread_mutex_unlock(&heap->central[c].lock);
    }
    pthread_mutex_unlock(&gHeapsLock);
}

// The child has only the forking thread: the locks start afresh.
void ForkChild() {
    for (OsHeap* heap = gHeaps; heap != nullptr; heap = heap->nextHeap) {
        InitLock(&heap->pageLock);
        for (uint32_t c = 0; c < kClassCount; ++c) InitLock(&heap->central[c].lock);
    }
    pthread_mutex_init(&gHeapsLock, nullptr);
}

void GlobalInit() {
    gKeyReady = pthread_key_create(&gThreadKey, ThreadExit) == 0;
    pthread_atfork(ForkPrepare, ForkParent, ForkChild);
}

}  // namespace

OsHeap* OsHeap_Create(size_t initialBytes, size_t maximumBytes) {
    pthread_once(&gOnce, GlobalInit);
    if (maximumBytes == 0) maximumBytes = initialBytes > 0x100000 ? initialBytes : 0x100000;
    if (maximumBytes < initialBytes) maximumBytes = initialBytes;
    if (maximumBytes > 0x7FFF0000) return nullptr;
    uint32_t units = static_cast<uint32_t>((maximumBytes + kUnitBytes - 1) >> kUnitShift);
    if (units == 0) units = 1;

    size_t spansOffset = AlignUp(sizeof(OsHeap), 64);
    size_t kindsOffset = spansOffset + AlignUp(units * sizeof(Span), 64);
    size_t bitsOffset = kindsOffset + AlignUp(units * sizeof(uint16_t), 64);
    size_t metaBytes = AlignUp(bitsOffset + (units + 63) / 64 * 8, kUnitBytes);
    size_t reserveBytes = metaBytes + (static_cast<size_t>(units) << kUnitShift);

    char* base = static_cast<char*>(OsMemory_ReserveLow(reserveBytes));
    if (base == nullptr) return nullptr;
    uint32_t initialUnits = static_cast<uint32_t>((initialBytes + kUnitBytes - 1) >> kUnitShift);
    if (initialUnits > units) initialUnits = units;
    if (!OsMemory_Commit(base, metaBytes + (static_cast<size_t>(initialUnits) << kUnitShift))) {
        OsMemory_Release(base, reserveBytes);
        return nullptr;
    }

    OsHeap* heap = new (base) OsHeap();
    heap->start = reinterpret_cast<uintptr_t>(base);
    heap->end = heap->start + reserveBytes;
    heap->dataStart = heap->start + metaBytes;
    heap->dataBytes = static_cast<size_t>(units) << kUnitShift;
    heap->unitCount = units;
    heap->spans = reinterpret_cast<Span*>(base + spansOffset);
    heap->unitKind = reinterpret_cast<uint16_t*>(base + kindsOffset);
    heap->usedBits = reinterpret_cast<uint64_t*>(base + bitsOffset);
    heap->committedUnits = initialUnits;
    InitLock(&heap->pageLock);
    for (uint32_t c = 0; c < kClassCount; ++c) {
        InitLock(&heap->central[c].lock);
        heap->central[c].nonempty = kNone;
        heap->central[c].spare = kNone;
    }
    heap->generation = gNextGeneration.fetch_add(1, std::memory_order_relaxed);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    heap->freeKey = MixBits(heap->start ^ (static_cast<uint64_t>(now.tv_nsec) << 20) ^
                            static_cast<uint64_t>(now.tv_sec) ^ (heap->generation << 48)) | 1;
    heap->slot = -1;
    for (int s = 0; s < kCacheSlots; ++s) {
        uint64_t expected = 0;
        if (gSlotGeneration[s].compare_exchange_strong(expected, heap->generation, std::memory_order_acq_rel)) {
            heap->slot = s;
            break;
        }
    }

    pthread_mutex_lock(&gHeapsLock);
    heap->nextHeap = gHeaps;
    gHeaps = heap;
    pthread_mutex_unlock(&gHeapsLock);
#if defined(QORVANE_ASAN)
    // Blocks of this heap may hold the only pointers to blocks of the C
    // library's heap: the leak checker must look through it.
    __lsan_register_root_region(base, reserveBytes);
#endif
    return heap;
}

void OsHeap_Destroy(OsHeap* heap) {
    if (heap == nullptr) return;
    pthread_mutex_lock(&gHeapsLock);
    for (OsHeap** link = &gHeaps; *link != nullptr; link = &(*link)->nextHeap) {
        if (*link == heap) {
            *link = heap->nextHeap;
            break;
        }
    }
    pthread_mutex_unlock(&gHeapsLock);
    if (heap->slot >= 0) gSlotGeneration[heap->slot].store(0, std::memory_order_release);
    void* base = reinterpret_cast<void*>(heap->start);
    size_t bytes = heap->end - heap->start;
#if defined(QORVANE_ASAN)
    __lsan_unregister_root_region(base, bytes);
    __asan_unpoison_memory_region(reinterpret_cast<void*>(heap->dataStart), heap->dataBytes);
#endif
    OsMemory_Release(base, bytes);
}

namespace {

[[gnu::noinline]] void* AllocSlow(OsHeap* heap, uint32_t flags, size_t size) {
    if (heap == nullptr) return nullptr;
    if (size > kLargestClass - kOsPoisonGuardBytes) return AllocLarge(heap, flags, size);
    uint32_t c = ClassOf(size + kOsPoisonGuardBytes);
    void* block = AllocClass(heap, c);
    if (block == nullptr) return nullptr;
#if defined(QORVANE_ASAN)
    SetKey(block, 0);
    OsPoison_Unpoison(block, size);
    if (flags & kOsHeapZeroMemory) memset(block, 0, size);
#else
    size_t bytes = kClasses.entry[c].size;
    if (flags & kOsHeapZeroMemory) memset(block, 0, bytes);
    else SetKey(block, 0);  // no free-block key in a block in use
#endif
    return block;
}

[[gnu::noinline]] bool FreeSlow(OsHeap* heap, void* address) {
    if (heap == nullptr || address == nullptr) return false;
    int c = ClassifyBlock(heap, reinterpret_cast<uintptr_t>(address));
    if (c < 0) return false;
    if (c == kLargeBlock) return FreeLarge(heap, address) != 0;
    if (BlockIsFree(heap, address)) return false;
    SetKey(address, heap->freeKey);
    OsPoison_Poison(address, kClasses.entry[c].size);
    FreeClass(heap, static_cast<uint32_t>(c), address);
    return true;
}

}  // namespace

// The common case stays here: a class block from or to the calling thread's
// cache, with no lock and no call; everything else takes the slow path.
void* OsHeap_Alloc(OsHeap* heap, uint32_t flags, size_t size) {
    if (size <= kLargestClass - kOsPoisonGuardBytes && flags == 0 && heap != nullptr) {
        int32_t slot = heap->slot;
        if (slot >= 0 && tCacheGeneration[slot] == heap->generation) {
            uint32_t c = ClassOf(size + kOsPoisonGuardBytes);
            ThreadCache* cache = tCache[slot];
            CacheList& list = cache->lists[c];
            void* block = list.head;
            if (block != nullptr) {
                list.head = NextOf(block);
                SetCount(list, CountOf(list) - 1);
                SetKey(block, 0);
                OsPoison_Unpoison(block, size);
                return block;
            }
        }
    }
    return AllocSlow(heap, flags, size);
}

bool OsHeap_Free(OsHeap* heap, void* address) {
    if (heap != nullptr) {
        uintptr_t offset = reinterpret_cast<uintptr_t>(address) - heap->dataStart;
        int32_t slot = heap->slot;
        if (offset < heap->dataBytes && slot >= 0 && tCacheGeneration[slot] == heap->generation) {
            int c = ClassifyBlock(heap, reinterpret_cast<uintptr_t>(address));
            if (c >= 0 && c < static_cast<int>(kClassCount) && !BlockIsFree(heap, address)) {
                const ClassInfo& info = kClasses.entry[c];
                ThreadCache* cache = tCache[slot];
                CacheList& list = cache->lists[c];
                uint32_t count = CountOf(list);
                if (count < info.cacheMax) {
                    SetKey(address, heap->freeKey);
                    OsPoison_Poison(address, info.size);
                    SetNext(address, list.head);
                    list.head = address;
                    SetCount(list, count + 1);
                    return true;
                }
            }
        }
    }
    return FreeSlow(heap, address);
}

void OsHeap_Usage(OsHeap* heap, uint64_t* inUse, uint64_t* peak) {
    *inUse = 0;
    *peak = 0;
    if (heap == nullptr) return;
    int64_t cached = 0;
    pthread_mutex_lock(&heap->pageLock);
    for (ThreadCache* cache = heap->records; cache != nullptr; cache = cache->nextRecord) {
        cached += static_cast<int64_t>(CachedBytes(cache)) - cache->pending.load(std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&heap->pageLock);
    int64_t out = heap->outstanding.load(std::memory_order_relaxed) - cached;
    *inUse = out > 0 ? static_cast<uint64_t>(out) : 0;
    // The shared figure lags the threads' own counts a little: the peak is
    // raised to what is in use now.
    int64_t top = heap->outstandingPeak.load(std::memory_order_relaxed);
    while (out > top && !heap->outstandingPeak.compare_exchange_weak(top, out, std::memory_order_relaxed)) {
    }
    *peak = static_cast<uint64_t>(out > top ? out : top > 0 ? top : 0);
}

size_t OsHeap_Size(OsHeap* heap, const void* address) {
    if (heap == nullptr || address == nullptr) return SIZE_MAX;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    int c = ClassifyBlock(heap, a);
    if (c < 0) return SIZE_MAX;
    if (c == kLargeBlock) {
        uint32_t first = static_cast<uint32_t>((a - heap->dataStart) >> kUnitShift);
        return static_cast<size_t>(heap->spans[first].units) << kUnitShift;
    }
    if (BlockIsFree(heap, address)) return SIZE_MAX;
    return kClasses.entry[c].size;
}

void* OsHeap_ReAlloc(OsHeap* heap, uint32_t flags, void* address, size_t size) {
    if (heap == nullptr || address == nullptr) return nullptr;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    int c = ClassifyBlock(heap, a);
    if (c < 0) return nullptr;
    size_t old;
    if (c == kLargeBlock) {
        uint32_t first = static_cast<uint32_t>((a - heap->dataStart) >> kUnitShift);
        old = static_cast<size_t>(heap->spans[first].units) << kUnitShift;
        if (size > kLargestClass - kOsPoisonGuardBytes && size <= old - kOsPoisonGuardBytes) {
            // Shrinks in place; the units past the new end go back.
            uint32_t keep = static_cast<uint32_t>((size + kOsPoisonGuardBytes + kUnitBytes - 1) >> kUnitShift);
            pthread_mutex_lock(&heap->pageLock);
            uint32_t units = heap->spans[first].units;
            if (keep < units) {
                OsPoison_Poison(UnitAddress(heap, first + keep), static_cast<size_t>(units - keep) << kUnitShift);
                PageFree(heap, first + keep, units - keep);
                heap->spans[first].units = keep;
            }
            pthread_mutex_unlock(&heap->pageLock);
            if (keep < units) AddOutstanding(heap, -static_cast<int64_t>(static_cast<size_t>(units - keep) << kUnitShift));
            OsPoison_Guard(address, size, static_cast<size_t>(keep) << kUnitShift);
            return address;
        }
    } else {
        if (BlockIsFree(heap, address)) return nullptr;
        old = kClasses.entry[c].size;
        // Stays where it is unless it would use less than half of its block.
        if (size <= old - kOsPoisonGuardBytes && (size > old / 2 || c == 0)) {
            OsPoison_Guard(address, size, old);
            return address;
        }
    }
    char* moved = static_cast<char*>(OsHeap_Alloc(heap, 0, size));
    if (moved == nullptr) return nullptr;
#if defined(QORVANE_ASAN)
    // The old block's requested bytes move; with the zero flag the rest of the
    // new request is cleared.
    size_t kept = OsPoison_RequestedBytes(address, old);
    if (kept > size) kept = size;
    memcpy(moved, address, kept);
    if (flags & kOsHeapZeroMemory) memset(moved + kept, 0, size - kept);
#else
    size_t usable = OsHeap_Size(heap, moved);
    memcpy(moved, address, old < size ? old : size);
    if ((flags & kOsHeapZeroMemory) && usable > old) memset(moved + old, 0, usable - old);
#endif
    OsHeap_Free(heap, address);
    return moved;
}

void OsHeap_Range(const OsHeap* heap, uintptr_t* start, uintptr_t* end) {
    *start = heap != nullptr ? heap->start : 0;
    *end = heap != nullptr ? heap->end : 0;
}

bool OsHeap_Contains(const OsHeap* heap, const void* address) {
    if (heap == nullptr) return false;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    return a >= heap->start && a < heap->end;
}

void* OsProcessHeap_Alloc(uint32_t flags, size_t size) {
    return (flags & kOsHeapZeroMemory) ? calloc(1, size) : malloc(size);
}

void OsProcessHeap_Free(void* address) { free(address); }

size_t OsProcessHeap_Size(const void* address) {
    return address != nullptr ? malloc_usable_size(const_cast<void*>(address)) : 0;
}

bool OsProcessHeap_KeepFreedPages() {
    // A fixed mapping threshold also ends the allocator's own raising of it.
    constexpr int kTrimAbove = 256 << 20, kOwnMappingFrom = 4 << 20;
    bool trim = mallopt(M_TRIM_THRESHOLD, kTrimAbove) == 1;
    bool mapping = mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom) == 1;
    return trim && mapping;
}
