// Private heaps in low memory (the Linux form of HeapCreate and its family),
// and the process heap (the C library's).
//
// A private heap reserves its whole maximum below 2 GB at creation, so its
// blocks' addresses fit 32-bit fields. It is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

struct OsHeap;

inline constexpr uint32_t kOsHeapZeroMemory = 0x8;

// Null when the reservation cannot be made below 2 GB.
OsHeap* OsHeap_Create(size_t initialBytes, size_t maximumBytes);
void OsHeap_Destroy(OsHeap* heap);
void* OsHeap_Alloc(OsHeap* heap, uint32_t flags, size_t size);
bool OsHeap_Free(OsHeap* heap, void* address);
// Resizes a block, moving it when needed; null on failure (the block stays).
void* OsHeap_ReAlloc(OsHeap* heap, uint32_t flags, void* address, size_t size);
// The usable size of a block; SIZE_MAX on failure.
size_t OsHeap_Size(OsHeap* heap, const void* address);
// The heap's reserved region [start, end).
void OsHeap_Range(const OsHeap* heap, uintptr_t* start, uintptr_t* end);
bool OsHeap_Contains(const OsHeap* heap, const void* address);

// The process heap: the C library's allocator.
void* OsProcessHeap_Alloc(uint32_t flags, size_t size);
void OsProcessHeap_Free(void* address);
size_t OsProcessHeap_Size(const void* address);
