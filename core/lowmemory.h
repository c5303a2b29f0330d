// The low-memory allocator: every ordinary heap block of the program (the
// global operator new and delete forms, SDL's memory functions) comes from
// here and lies below 2 GB, so that its address fits a 32-bit field.
//
// Blocks up to 256 KiB come from the small heap; larger ones are whole 64 KiB
// granules of the large pool, committed on demand and decommitted on free.
// When both are full the process heap serves, counted and logged at most ten
// times. Callable from every thread. Under AddressSanitizer only a block's
// requested bytes are addressable; the rest of it is a guard (os/poison.h).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLowMemorySmallLimit = 0x40000;   // 256 KiB
inline constexpr size_t kLowMemoryGranule = 0x10000;      // 64 KiB
inline constexpr uint32_t kLowMemoryGranuleSlots = 16384;

// Null when even the process heap fails; `zero` asks for zero-filled memory.
void* LowMemory_Alloc(size_t size, bool zero);
// Null does nothing; an address that is no block of the pools is refused and
// logged.
void LowMemory_Free(void* address);
// Null address: a new block; size 0 counts as 1. On failure null, and the old
// block stays.
void* LowMemory_Realloc(void* address, size_t size);
// The block's usable size; 0 when unknown. Under AddressSanitizer the bytes
// past the requested size are guarded: write only what was asked for.
size_t LowMemory_BlockSize(void* address);

// The four functions handed to SDL_SetMemoryFunctions (with Realloc, Free).
void* LowMemory_Malloc(size_t size);
// Null when count x size overflows.
void* LowMemory_Calloc(size_t count, size_t size);

// The global operator new and delete forms (core/lowmemory_new.cpp) rest on
// these: size 0 counts as 1, failure throws std::bad_alloc, the size given to
// a sized delete is ignored.
void* LowMemory_OperatorNew(size_t size);
void* LowMemory_OperatorNewArray(size_t size);
void LowMemory_OperatorDeleteSized(void* address, size_t size);

// Runs the one-time set-up and makes the allocator SDL's memory functions;
// must be the first SDL call of the program.
void LowMemory_InstallSdlAllocator();

// One log line with the pools' ranges, use, peaks and fallback counts.
void LowMemory_Report(const char* tag);

// Figures for tests and reports.
struct LowMemoryStats {
    uint64_t largeStart, largeEnd;       // 0, 0 without a large pool
    uint64_t smallStart, smallEnd;       // 0, 0 without a small heap
    uint64_t largeCommitted, largePeak;  // bytes
    uint64_t smallInUse, smallPeak;      // bytes
    uint64_t fallbacks, fallbacksAbove2G;
    uint32_t fallbackLogLines;
};
LowMemoryStats LowMemory_Stats();

// The large pool's search rules, on any bitmap (a set bit is a granule in
// use). FindRun: the first run of `count` clear bits that starts at or after
// `hint` and ends at or before `limit`; kLowMemoryNoRun when there is none.
// HintAfterAlloc: no free granule lies below the hint, so it moves on only
// when the block was placed right at it.
inline constexpr uint32_t kLowMemoryNoRun = 0xFFFFFFFFu;
uint32_t LowMemory_FindRun(const uint64_t* bitmap, uint32_t limit, uint32_t hint, uint32_t count);
uint32_t LowMemory_HintAfterAlloc(uint32_t hint, uint32_t start, uint32_t count);
