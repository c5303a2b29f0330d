// Guards of the program's own allocators in the AddressSanitizer build.
//
// The private heaps, the low-memory pools and the game-state arena hand out
// parts of memory that AddressSanitizer knows nothing of. In that build every
// live block is addressable for exactly its requested bytes: the rest of the
// block (at least kOsPoisonGuardBytes behind the requested end, plus the slack
// up to the size class, granule or rounding) is poisoned, and so is free
// space, so that a read or write past a block is reported where it happens.
// The allocators read and write their own records inside guarded memory only
// in functions marked OS_POISON_UNCHECKED.
//
// QORVANE_ASAN is defined when AddressSanitizer instruments the build (GCC
// says so with __SANITIZE_ADDRESS__, clang with __has_feature). Without it the
// guard is 0 bytes and every function here does nothing, so the allocators
// compile to what they are without guards.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORVANE_ASAN 1
#endif
#endif

#if defined(QORVANE_ASAN)
#include <sanitizer/asan_interface.h>
#define OS_POISON_UNCHECKED __attribute__((no_sanitize_address))
#else
#define OS_POISON_UNCHECKED
#endif

#if defined(QORVANE_ASAN)
// Poisoned bytes every block keeps past its requested size.
inline constexpr size_t kOsPoisonGuardBytes = 16;
#else
inline constexpr size_t kOsPoisonGuardBytes = 0;
#endif

// Makes [address, address + bytes) unaddressable.
inline void OsPoison_Poison(const void* address, size_t bytes) {
#if defined(QORVANE_ASAN)
    __asan_poison_memory_region(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

// Makes [address, address + bytes) addressable.
inline void OsPoison_Unpoison(const void* address, size_t bytes) {
#if defined(QORVANE_ASAN)
    __asan_unpoison_memory_region(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

// A live block of `usable` bytes: the first `requested` are addressable, the
// rest is the guard. Blocks start on 16-byte boundaries, so no two blocks
// share a shadow granule.
inline void OsPoison_Guard(void* block, size_t requested, size_t usable) {
#if defined(QORVANE_ASAN)
    __asan_unpoison_memory_region(block, requested);
    if (usable > requested) __asan_poison_memory_region(static_cast<char*>(block) + requested, usable - requested);
#else
    (void)block;
    (void)requested;
    (void)usable;
#endif
}

// The bytes of a live block of `usable` bytes that its owner may use: its
// requested size in the guarded build (the addressable run at its start), the
// usable size otherwise.
inline size_t OsPoison_RequestedBytes(const void* block, size_t usable) {
#if defined(QORVANE_ASAN)
    const void* poisoned = __asan_region_is_poisoned(const_cast<void*>(block), usable);
    return poisoned == nullptr ? usable : static_cast<size_t>(static_cast<const char*>(poisoned) - static_cast<const char*>(block));
#else
    (void)block;
    return usable;
#endif
}
