// The game-state arena: one 96 MiB block below 2 GB, managed as a first-fit
// list of blocks with 32-byte headers and reached only through ArenaHooks.
//
// The arena is a run of header, payload, header, payload, ...; a block's
// header lies 32 bytes before the address handed out, blocks lie in address
// order, and a block's next header is at its payload end whenever the two are
// neighbours. Freed blocks merge with free neighbours at once; there is no
// compaction, so a block never moves while it is in use. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kArenaPayloadBytes = 0x6000000;   // 96 MiB
inline constexpr uint32_t kArenaReserveBytes = 0x6000040;   // payload + first header + alignment
inline constexpr uint32_t kArenaMagicFree = 0xA5A5A5A5u;
inline constexpr uint32_t kArenaMagicInUse = 0x5A5A5A5Au;
inline constexpr uint64_t kArenaNoLink = ~uint64_t{0};

struct ArenaBlockHeader {
    uint32_t size;      // payload bytes, a multiple of 32, header not included
    uint32_t magic;     // kArenaMagicFree or kArenaMagicInUse; anything else is damage
    uint64_t next;      // address of the next header, or kArenaNoLink
    uint64_t previous;  // address of the previous header, or kArenaNoLink
    uint64_t unused;
};
static_assert(sizeof(ArenaBlockHeader) == 32);
static_assert(offsetof(ArenaBlockHeader, size) == 0);
static_assert(offsetof(ArenaBlockHeader, magic) == 4);
static_assert(offsetof(ArenaBlockHeader, next) == 8);
static_assert(offsetof(ArenaBlockHeader, previous) == 16);

// The arena's slot table. Every result is 0 or an engine error number:
// 18 no block large enough, 19 a damaged block header or a refused resize.
struct ArenaHookTable {
    // Takes a block of at least `size` bytes (rounded up to 32); *out := its payload.
    uint32_t (*Alloc)(uint32_t size, void** out);
    // Gives a block back and merges it with free neighbours; null gives 0.
    uint32_t (*Free)(void* address);
    // Takes the largest free block whole; *out and *size describe it.
    uint32_t (*TakeLargest)(void** out, uint32_t* size);
    // Shrinks a block in place; growing is refused with 19.
    uint32_t (*Resize)(uint32_t newSize, void* address);
    // The sum of the free payload sizes, or 19 when a header is damaged.
    uint32_t (*TotalFree)();
};
extern ArenaHookTable ArenaHooks;

// Creates the arena and fills ArenaHooks; ends the program on failure.
void MemoryArena_Create();
uint32_t MemoryArena_Alloc(uint32_t size, void** out);
uint32_t MemoryArena_Free(void* address);
uint32_t MemoryArena_LargestFree(void** out, uint32_t* size);
uint32_t MemoryArena_Resize(uint32_t newSize, void* address);
uint32_t MemoryArena_TotalFree();
void MemoryArena_Destroy();
bool MemoryArena_Exists();
// The first block header (null without an arena); for walkers and reports.
ArenaBlockHeader* MemoryArena_FirstHeader();
// Makes a header readable and writable by code outside the arena (walkers,
// reports, tests) and returns it: under AddressSanitizer the arena keeps its
// headers poisoned, and poisons one again when it next writes it.
ArenaBlockHeader* MemoryArena_OpenHeader(ArenaBlockHeader* header);
