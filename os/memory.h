// Address space below 2 GB (the Linux form of VirtualAlloc's reserve, commit
// and decommit). Reservations are made with low address hints, so every byte
// of them can be stored in a 32-bit field; committed pages read as zero.
#pragma once

#include <cstddef>
#include <cstdint>

// Reserves `size` bytes (a multiple of 64 KiB) of inaccessible address space
// ending at or below 0x80000000; null when no such range is free.
void* OsMemory_ReserveLow(size_t size);
// Makes [address, address + size) readable and writable; false on failure.
bool OsMemory_Commit(void* address, size_t size);
// Gives the pages back to the system; they read as zero when committed again.
bool OsMemory_Decommit(void* address, size_t size);
// Releases a whole reservation.
void OsMemory_Release(void* address, size_t size);
// True when the whole range is mapped and readable.
bool OsMemory_IsCommitted(const void* address, size_t size);
