// Private heaps in low memory (the Linux form of HeapCreate and its family),
// and the process heap (the C library's).
//
// A private heap reserves its whole maximum below 2 GB at creation, so its
// blocks' addresses fit 32-bit fields. It is thread-safe and usable before any
// static constructor has run. Blocks are 16-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

struct OsHeap;

inline constexpr uint32_t kOsHeapZeroMemory = 0x8;

// Reserves `maximumBytes` (0: `initialBytes`, at least 1 MiB) below 2 GB and
// commits `initialBytes` of it. Null when the reservation cannot be made.
OsHeap* OsHeap_Create(size_t initialBytes, size_t maximumBytes);
// Releases the heap and every block in it.
void OsHeap_Destroy(OsHeap* heap);
// Null when the heap is full. kOsHeapZeroMemory zero-fills the block.
void* OsHeap_Alloc(OsHeap* heap, uint32_t flags, size_t size);
// False (and nothing changes) for an address that is no block in use of this
// heap, a block freed twice included.
bool OsHeap_Free(OsHeap* heap, void* address);
// Resizes a block, moving it when needed; null on failure (the block stays),
// and for a null address. kOsHeapZeroMemory zero-fills the added bytes.
void* OsHeap_ReAlloc(OsHeap* heap, uint32_t flags, void* address, size_t size);
// The usable size of a block; SIZE_MAX on failure. Under AddressSanitizer
// only the requested bytes of it are addressable (os/poison.h).
size_t OsHeap_Size(OsHeap* heap, const void* address);
// Bytes of the blocks in use (their usable sizes), and the peak of the bytes
// taken out of the heap's free lists (blocks in use plus those the threads keep
// at hand), which is never below the bytes in use. Exact while no other thread
// allocates.
void OsHeap_Usage(OsHeap* heap, uint64_t* inUse, uint64_t* peak);
// The heap's reserved region [start, end).
void OsHeap_Range(const OsHeap* heap, uintptr_t* start, uintptr_t* end);
bool OsHeap_Contains(const OsHeap* heap, const void* address);

// The process heap: the C library's allocator.
void* OsProcessHeap_Alloc(uint32_t flags, size_t size);
void OsProcessHeap_Free(void* address);
size_t OsProcessHeap_Size(const void* address);
// Makes the C library's allocator keep the pages of freed blocks for its next
// blocks, process-wide: its heaps are trimmed only when hundreds of megabytes
// lie free at their top, and blocks up to a few megabytes come from the heaps
// rather than from mappings of their own. A driver that takes and frees
// megabytes on a thread of its own every frame (a software GPU bins each
// frame's triangles so) otherwise gets its pages back zeroed, faulted in one by
// one, every frame. False when the allocator refused a setting (the
// AddressSanitizer build's allocator takes none).
bool OsProcessHeap_KeepFreedPages();
