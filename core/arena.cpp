// The game-state arena: a first-fit list of 32-byte-headed blocks in one
// 96 MiB block of low memory.
//
// Invariants kept by every operation: the headers form one doubly linked list
// in address order that covers the whole arena (each next header lies at its
// block's payload end), payload sizes are multiples of 32, and no two free
// blocks are neighbours. An operation that meets a damaged header returns 19
// before it changes anything.
//
// Under AddressSanitizer (os/poison.h) only the bytes a caller may use are
// addressable: a block's requested size from Alloc, the whole block from
// TakeLargest, the new size after Resize. Headers, the rounding up to 32, free
// payloads and the arena's spare bytes at both ends are poisoned, so an
// overrun of a block meets its rounding or the next header. The functions
// that read and write headers are OS_POISON_UNCHECKED; each header they write
// is poisoned again (Seal), since walkers outside may have opened it.
//
// First fit and the largest block come from FreeBlockIndex, which holds every
// free block by its address and is changed in step with every header change
// here (allocate, split, free, merge, resize, create, destroy). A block the
// index names is checked before use: a sound, free header of the size the
// index holds, else 19. With IndexCheckEnabled every such query also runs
// the plain walk over all headers and stops the program on a different
// answer; the walk also sees damage in headers the index never reads, and
// its 19 is then the answer.
#include "core/arena.h"

#include "core/errors.h"
#include "core/fatal.h"
#include "core/free_block_index.h"
#include "core/index_check.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "os/heap.h"
#include "os/poison.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

ArenaHookTable ArenaHooks = {nullptr, nullptr, nullptr, nullptr, nullptr};

struct MemoryArena {
    OsHeap* privateHeap;            // only proves that the memory exists; nothing comes from it
    void* memory;                   // the kArenaReserveBytes block from LowMemory_Alloc
    ArenaBlockHeader* firstHeader;  // memory aligned up to 32
    uintptr_t end;                  // first header + 32 + kArenaPayloadBytes
};

static MemoryArena Arena = {nullptr, nullptr, nullptr, 0};
// The free blocks by address; kept outside the arena, never saved.
static FreeBlockIndex FreeBlocks;

static const char kHeapFailureMessage[] =
    "error: HEAP: cannot allocate heap memory! Please check your swap-file.";

static void* PayloadOf(ArenaBlockHeader* header) {
    return reinterpret_cast<char*>(header) + sizeof(ArenaBlockHeader);
}

static ArenaBlockHeader* HeaderAt(uint64_t link) {
    return reinterpret_cast<ArenaBlockHeader*>(static_cast<uintptr_t>(link));
}

static uint64_t LinkTo(const ArenaBlockHeader* header) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(header));
}

// A header's key in FreeBlocks: its offset from the first header.
static uint32_t KeyOf(const ArenaBlockHeader* header) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header) - reinterpret_cast<uintptr_t>(Arena.firstHeader));
}

static ArenaBlockHeader* HeaderOfKey(uint32_t key) {
    return reinterpret_cast<ArenaBlockHeader*>(reinterpret_cast<uintptr_t>(Arena.firstHeader) + key);
}

OS_POISON_UNCHECKED static bool IsFree(const ArenaBlockHeader* header) { return header->magic == kArenaMagicFree; }

// A header position the arena could hold: inside it, on a 32-byte boundary,
// with room for the header. Links are checked before they are followed, so a
// damaged link is reported instead of being written through.
static bool IsHeaderPosition(uint64_t link) {
    uintptr_t first = reinterpret_cast<uintptr_t>(Arena.firstHeader);
    // Compared without forming link + header size: a damaged link near 2^64
    // would wrap that sum past the end check.
    return link >= first && link <= Arena.end - sizeof(ArenaBlockHeader) && (link - first) % 32 == 0;
}

// A header whose magic is one of the two values, whose payload stays inside
// the arena and whose next link is -1 or a header position behind its payload
// (so that a walk always moves forward and ends).
OS_POISON_UNCHECKED static bool IsSoundHeader(const ArenaBlockHeader* header) {
    if (header->magic != kArenaMagicFree && header->magic != kArenaMagicInUse) return false;
    uintptr_t payloadEnd = reinterpret_cast<uintptr_t>(header) + sizeof(ArenaBlockHeader) + header->size;
    if (payloadEnd > Arena.end) return false;
    return header->next == kArenaNoLink || (IsHeaderPosition(header->next) && header->next >= payloadEnd);
}

// The neighbour behind a link: null for -1, and `damaged` set when the link or
// the header there is not sound.
OS_POISON_UNCHECKED static ArenaBlockHeader* Neighbour(uint64_t link, bool* damaged) {
    if (link == kArenaNoLink) return nullptr;
    if (!IsHeaderPosition(link) || !IsSoundHeader(HeaderAt(link))) {
        *damaged = true;
        return nullptr;
    }
    return HeaderAt(link);
}

// The block handed to Free or Resize: its header must be a sound, in-use
// header inside the arena, and its neighbours sound; else null (error 19).
OS_POISON_UNCHECKED static ArenaBlockHeader* InUseBlock(void* address, ArenaBlockHeader** next, ArenaBlockHeader** previous) {
    uint64_t link = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) - sizeof(ArenaBlockHeader);
    if (!IsHeaderPosition(link)) {
        Log_Write("memory arena: block 0x%llX does not lie in the arena, refused",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
        return nullptr;
    }
    ArenaBlockHeader* header = HeaderAt(link);
    if (header->magic != kArenaMagicInUse || !IsSoundHeader(header)) return nullptr;
    bool damaged = false;
    *next = Neighbour(header->next, &damaged);
    *previous = Neighbour(header->previous, &damaged);
    return damaged ? nullptr : header;
}

// Points the previous link of the block behind `header` back at it. The last
// block has no such block: nothing is written for a next link of -1.
OS_POISON_UNCHECKED static void RelinkNextBack(ArenaBlockHeader* header) {
    if (header->next != kArenaNoLink) HeaderAt(header->next)->previous = LinkTo(header);
}

// The largest free payload size as decimal text into detail text 0, for the
// message that reports error 18.
static void SetLargestFreeDetail(uint32_t bytes) {
    char digits[16];
    snprintf(digits, sizeof digits, "%" PRIu32, bytes);
    ErrorDetail_SetAscii(0, digits);
}

static void Seal(const ArenaBlockHeader* header) { OsPoison_Poison(header, sizeof(ArenaBlockHeader)); }

// Folds the free block behind `header` (when there is one) into it; true when
// it did. The caller brings FreeBlocks up to date.
OS_POISON_UNCHECKED static bool MergeFreeNext(ArenaBlockHeader* header, ArenaBlockHeader* next) {
    if (next == nullptr || !IsFree(next)) return false;
    Seal(next);
    header->size += next->size + sizeof(ArenaBlockHeader);
    header->next = next->next;
    RelinkNextBack(header);
    return true;
}

// Cuts the block to `keep` bytes; its tail becomes a free block linked in
// behind it, which the caller enters into FreeBlocks (after any merge). The
// caller has checked keep + 64 < size.
OS_POISON_UNCHECKED static ArenaBlockHeader* SplitTail(ArenaBlockHeader* header, uint32_t keep) {
    auto* tail = reinterpret_cast<ArenaBlockHeader*>(static_cast<char*>(PayloadOf(header)) + keep);
    tail->size = header->size - keep - static_cast<uint32_t>(sizeof(ArenaBlockHeader));
    tail->magic = kArenaMagicFree;
    tail->next = header->next;
    tail->previous = LinkTo(header);
    tail->unused = 0;
    RelinkNextBack(tail);
    Seal(tail);
    header->size = keep;
    header->next = LinkTo(tail);
    return tail;
}

static uint32_t AlignedSize(uint32_t size) { return (size + 31u) & ~31u; }

[[noreturn]] static void IndexDiffers(const char* query, uint32_t bytes, const ArenaBlockHeader* walked,
                                      const ArenaBlockHeader* indexed) {
    Log_Write("memory arena: %s of %u bytes: the walk gives block 0x%llX, the free-block index 0x%llX; stopped", query,
              bytes, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(walked)),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(indexed)));
    fprintf(stderr, "memory arena: %s of %u bytes: the walk and the free-block index differ\n", query, bytes);
    std::abort();
}

// The plain walk from the front: the first free block of at least `aligned`
// bytes, or null with *largest the largest free size passed over; 19 at the
// first damaged header.
OS_POISON_UNCHECKED static uint32_t WalkFirstFit(uint32_t aligned, ArenaBlockHeader** fit, uint32_t* largest) {
    *fit = nullptr;
    *largest = 0;
    for (ArenaBlockHeader* header = Arena.firstHeader;; header = HeaderAt(header->next)) {
        if (!IsSoundHeader(header)) return kErrorArenaHeaderDamaged;
        if (IsFree(header)) {
            if (header->size >= aligned) {
                *fit = header;
                return kErrorNone;
            }
            if (header->size > *largest) *largest = header->size;
        }
        if (header->next == kArenaNoLink) return kErrorNone;
    }
}

// The plain walk for the largest free block (the first of equal ones; empty
// blocks are no block): null when there is none; 19 at a damaged header.
OS_POISON_UNCHECKED static uint32_t WalkLargest(ArenaBlockHeader** best) {
    *best = nullptr;
    for (ArenaBlockHeader* header = Arena.firstHeader;; header = HeaderAt(header->next)) {
        if (!IsSoundHeader(header)) return kErrorArenaHeaderDamaged;
        if (IsFree(header) && header->size > 0 && (*best == nullptr || header->size > (*best)->size)) *best = header;
        if (header->next == kArenaNoLink) return kErrorNone;
    }
}

// The same first fit from FreeBlocks. The named block's header must agree
// with the index (sound, free, the same size), else 19.
OS_POISON_UNCHECKED static uint32_t IndexFirstFit(uint32_t aligned, ArenaBlockHeader** fit, uint32_t* largest) {
    *fit = nullptr;
    *largest = 0;
    uint32_t key = 0;
    uint32_t size = 0;
    if (!FreeBlockIndex_FirstFit(&FreeBlocks, aligned, &key, &size)) {
        // Nothing fits: every free block was passed over.
        *largest = FreeBlockIndex_Largest(&FreeBlocks);
        return kErrorNone;
    }
    ArenaBlockHeader* header = HeaderOfKey(key);
    if (!IsSoundHeader(header) || !IsFree(header) || header->size != size) return kErrorArenaHeaderDamaged;
    *fit = header;
    return kErrorNone;
}

// First fit for Alloc: the index's answer, checked against the walk when
// IndexCheckEnabled is on.
OS_POISON_UNCHECKED static uint32_t FirstFit(uint32_t aligned, ArenaBlockHeader** fit, uint32_t* largest) {
    uint32_t result = IndexFirstFit(aligned, fit, largest);
    if (!IndexCheckEnabled) return result;
    ArenaBlockHeader* walked = nullptr;
    uint32_t walkedLargest = 0;
    // Damage seen by either is the answer: the walk reads every header up to
    // the fit, the index the fit's own.
    if (WalkFirstFit(aligned, &walked, &walkedLargest) != kErrorNone || result != kErrorNone) {
        return kErrorArenaHeaderDamaged;
    }
    // The largest size passed over counts only when nothing fits.
    if (walked != *fit || (walked == nullptr && walkedLargest != *largest)) {
        IndexDiffers("first fit", aligned, walked, *fit);
    }
    return kErrorNone;
}

// The largest free block for TakeLargest, from the index (the first block of
// the largest size), checked against the walk when IndexCheckEnabled is on.
OS_POISON_UNCHECKED static uint32_t Largest(ArenaBlockHeader** best) {
    *best = nullptr;
    uint32_t result = kErrorNone;
    if (uint32_t largest = FreeBlockIndex_Largest(&FreeBlocks); largest > 0) {
        uint32_t unused = 0;
        result = IndexFirstFit(largest, best, &unused);
    }
    if (!IndexCheckEnabled) return result;
    ArenaBlockHeader* walked = nullptr;
    if (WalkLargest(&walked) != kErrorNone || result != kErrorNone) return kErrorArenaHeaderDamaged;
    if (walked != *best) IndexDiffers("largest block", 0, walked, *best);
    return kErrorNone;
}

static bool ArenaMissing(const char* operation) {
    if (Arena.firstHeader != nullptr) return false;
    Log_Write("memory arena: %s without an arena, refused", operation);
    return true;
}

OS_POISON_UNCHECKED void MemoryArena_Create() {
    if (Arena.firstHeader != nullptr) {
        Log_Write("memory arena: already created, kept");
        return;
    }
    Arena.privateHeap = OsHeap_Create(kArenaReserveBytes, kArenaReserveBytes);
    if (Arena.privateHeap == nullptr) FatalError_RaiseMessage(kHeapFailureMessage);

    ArenaHooks.Alloc = MemoryArena_Alloc;
    ArenaHooks.Free = MemoryArena_Free;
    ArenaHooks.TakeLargest = MemoryArena_LargestFree;
    ArenaHooks.Resize = MemoryArena_Resize;
    ArenaHooks.TotalFree = MemoryArena_TotalFree;

    Arena.memory = LowMemory_Alloc(kArenaReserveBytes, false);
    if (Arena.memory == nullptr) FatalError_RaiseMessage(kHeapFailureMessage);

    uintptr_t start = reinterpret_cast<uintptr_t>(Arena.memory);
    Log_Write("memory arena at 0x%08llX-0x%08llX (%u MiB)", static_cast<unsigned long long>(start),
              static_cast<unsigned long long>(start + kArenaReserveBytes), 96u);

    uintptr_t first = (start + 31) & ~uintptr_t{31};
    Arena.firstHeader = reinterpret_cast<ArenaBlockHeader*>(first);
    Arena.end = first + sizeof(ArenaBlockHeader) + kArenaPayloadBytes;
    Arena.firstHeader->size = kArenaPayloadBytes;
    Arena.firstHeader->magic = kArenaMagicFree;
    Arena.firstHeader->next = kArenaNoLink;
    Arena.firstHeader->previous = kArenaNoLink;
    Arena.firstHeader->unused = 0;
    FreeBlockIndex_Clear(&FreeBlocks);
    FreeBlockIndex_Insert(&FreeBlocks, 0, kArenaPayloadBytes);
    // The whole block is free space: the header, the payload and the spare bytes at both ends.
    OsPoison_Poison(Arena.memory, kArenaReserveBytes);
}

OS_POISON_UNCHECKED uint32_t MemoryArena_Alloc(uint32_t size, void** out) {
    if (out == nullptr) {
        Log_Write("memory arena: allocation without an output address, refused");
        return kErrorArenaHeaderDamaged;
    }
    if (ArenaMissing("allocation")) {
        SetLargestFreeDetail(0);
        return kErrorArenaFull;
    }
    // Above the arena's size no block can serve; 0xFFFFFFFF is never reached.
    uint32_t aligned = size > kArenaPayloadBytes ? 0xFFFFFFFFu : AlignedSize(size);

    // A full arena reports "0", the true largest free payload.
    uint32_t largest = 0;
    ArenaBlockHeader* header = nullptr;
    if (uint32_t result = FirstFit(aligned, &header, &largest); result != kErrorNone) return result;
    if (header == nullptr) {
        SetLargestFreeDetail(largest);
        return kErrorArenaFull;
    }
    if (header->next != kArenaNoLink && !IsSoundHeader(HeaderAt(header->next))) return kErrorArenaHeaderDamaged;

    header->magic = kArenaMagicInUse;
    Seal(header);
    if (uint64_t{aligned} + 64 < header->size) {
        // The fit's neighbours are in use: the tail merges with nothing and
        // takes the fit's place among the free blocks.
        ArenaBlockHeader* tail = SplitTail(header, aligned);
        FreeBlockIndex_Replace(&FreeBlocks, KeyOf(header), KeyOf(tail), tail->size);
    } else {
        FreeBlockIndex_Erase(&FreeBlocks, KeyOf(header));
    }
    OsPoison_Unpoison(PayloadOf(header), size);
    *out = PayloadOf(header);
    return kErrorNone;
}

OS_POISON_UNCHECKED uint32_t MemoryArena_Free(void* address) {
    if (address == nullptr) return kErrorNone;
    if (ArenaMissing("free")) return kErrorArenaHeaderDamaged;
    ArenaBlockHeader* next = nullptr;
    ArenaBlockHeader* previous = nullptr;
    ArenaBlockHeader* header = InUseBlock(address, &next, &previous);
    if (header == nullptr) return kErrorArenaHeaderDamaged;

    header->magic = kArenaMagicFree;
    Seal(header);
    // Only this payload: the free neighbours it merges with are poisoned already.
    OsPoison_Poison(address, header->size);
    const bool merged = MergeFreeNext(header, next);
    if (previous != nullptr && IsFree(previous)) {
        previous->size += header->size + sizeof(ArenaBlockHeader);
        previous->next = header->next;
        RelinkNextBack(previous);
        if (merged) FreeBlockIndex_Erase(&FreeBlocks, KeyOf(next));
        FreeBlockIndex_SetSize(&FreeBlocks, KeyOf(previous), previous->size);
    } else if (merged) {
        // The block takes the place of the free block it swallowed.
        FreeBlockIndex_Replace(&FreeBlocks, KeyOf(next), KeyOf(header), header->size);
    } else {
        FreeBlockIndex_Insert(&FreeBlocks, KeyOf(header), header->size);
    }
    return kErrorNone;
}

OS_POISON_UNCHECKED uint32_t MemoryArena_LargestFree(void** out, uint32_t* size) {
    if (out == nullptr || size == nullptr) {
        Log_Write("memory arena: taking the largest block without an output address, refused");
        return kErrorArenaHeaderDamaged;
    }
    if (ArenaMissing("taking the largest block")) {
        SetLargestFreeDetail(0);
        return kErrorArenaFull;
    }
    ArenaBlockHeader* best = nullptr;
    if (uint32_t result = Largest(&best); result != kErrorNone) return result;
    if (best == nullptr) {
        SetLargestFreeDetail(0);
        return kErrorArenaFull;
    }
    best->magic = kArenaMagicInUse;
    FreeBlockIndex_Erase(&FreeBlocks, KeyOf(best));
    Seal(best);
    OsPoison_Unpoison(PayloadOf(best), best->size);
    *out = PayloadOf(best);
    *size = best->size;
    return kErrorNone;
}

OS_POISON_UNCHECKED uint32_t MemoryArena_Resize(uint32_t newSize, void* address) {
    if (newSize > kArenaPayloadBytes) return kErrorArenaHeaderDamaged;
    if (address == nullptr) {
        Log_Write("memory arena: resize of a null block, refused");
        return kErrorArenaHeaderDamaged;
    }
    if (ArenaMissing("resize")) return kErrorArenaHeaderDamaged;
    ArenaBlockHeader* next = nullptr;
    ArenaBlockHeader* previous = nullptr;
    ArenaBlockHeader* header = InUseBlock(address, &next, &previous);
    if (header == nullptr) return kErrorArenaHeaderDamaged;

    uint32_t aligned = AlignedSize(newSize);
    if (header->size < aligned) return kErrorArenaHeaderDamaged;
    // The caller may use exactly the new size, whether or not the block splits;
    // a split-off tail is free space.
    OsPoison_Guard(address, newSize, header->size);
    if (aligned + 64 >= header->size) return kErrorNone;

    ArenaBlockHeader* tail = SplitTail(header, aligned);
    if (MergeFreeNext(tail, next)) {
        FreeBlockIndex_Replace(&FreeBlocks, KeyOf(next), KeyOf(tail), tail->size);
    } else {
        FreeBlockIndex_Insert(&FreeBlocks, KeyOf(tail), tail->size);
    }
    return kErrorNone;
}

OS_POISON_UNCHECKED uint32_t MemoryArena_TotalFree() {
    if (Arena.firstHeader == nullptr) return 0;
    uint32_t total = 0;
    for (ArenaBlockHeader* header = Arena.firstHeader;; header = HeaderAt(header->next)) {
        if (!IsSoundHeader(header)) return kErrorArenaHeaderDamaged;
        if (IsFree(header)) total += header->size;
        if (header->next == kArenaNoLink) break;
    }
    return total;
}

void MemoryArena_Destroy() {
    if (Arena.privateHeap == nullptr) return;
    LowMemory_Free(Arena.memory);
    OsHeap_Destroy(Arena.privateHeap);
    Arena.privateHeap = nullptr;
    Arena.memory = nullptr;
    Arena.firstHeader = nullptr;
    Arena.end = 0;
    FreeBlocks = FreeBlockIndex{};
}

bool MemoryArena_Exists() { return Arena.firstHeader != nullptr; }

ArenaBlockHeader* MemoryArena_FirstHeader() { return Arena.firstHeader; }

ArenaBlockHeader* MemoryArena_OpenHeader(ArenaBlockHeader* header) {
    if (header != nullptr) OsPoison_Unpoison(header, sizeof(ArenaBlockHeader));
    return header;
}
