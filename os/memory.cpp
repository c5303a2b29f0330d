// Address space below 2 GB on Linux.
//
// A reservation is an inaccessible private mapping (PROT_NONE, MAP_NORESERVE)
// placed with MAP_FIXED_NOREPLACE into the lowest gap at or above 0x10000000
// that ends at or below the low limit. MAP_32BIT alone only reaches the window
// 0x40000000-0x80000000 and cannot place 1 GiB there, so it is the last resort
// for smaller sizes. Under AddressSanitizer the limit is its shadow's start,
// 0x7FFF8000. Committing makes pages readable and writable; decommitting drops
// their contents (MADV_DONTNEED) and makes them inaccessible again, so pages
// read as zero when committed anew.
//
// Nothing here allocates from the C++ heap: the low-memory allocator calls it
// while it sets itself up, during static initialisation.
#include "os/memory.h"
#include "os/poison.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

constexpr uintptr_t kLowBase = 0x10000000;
#if defined(QORVANE_ASAN)
constexpr uintptr_t kLowLimit = 0x7FFF0000;  // AddressSanitizer's shadow starts at 0x7FFF8000
#else
constexpr uintptr_t kLowLimit = 0x80000000;
#endif
constexpr uintptr_t kReserveGranule = 0x10000;
constexpr size_t kPage = 4096;

uintptr_t AlignUp(uintptr_t value, uintptr_t granule) { return (value + granule - 1) & ~(granule - 1); }

// Calls visit(start, end, readable) for each mapping of the process in address
// order; visit returns false to stop. Reads /proc/self/maps with a stack buffer
// and no allocation. False when the list cannot be read.
template <class Visit>
bool ForEachMapping(Visit&& visit) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    size_t filled = 0;
    bool stop = false;
    for (;;) {
        ssize_t got = read(fd, buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
        size_t lineStart = 0;
        for (;;) {
            char* newline = static_cast<char*>(memchr(buffer + lineStart, '\n', filled - lineStart));
            if (newline == nullptr) break;
            // "start-end perms ..." with hexadecimal addresses.
            const char* p = buffer + lineStart;
            uintptr_t start = 0, end = 0;
            auto hex = [&](uintptr_t& out) {
                for (;; ++p) {
                    char c = *p;
                    if (c >= '0' && c <= '9') out = out * 16 + static_cast<uintptr_t>(c - '0');
                    else if (c >= 'a' && c <= 'f') out = out * 16 + static_cast<uintptr_t>(c - 'a' + 10);
                    else break;
                }
            };
            hex(start);
            if (*p == '-') ++p;
            hex(end);
            bool readable = (*p == ' ' && p[1] == 'r');
            lineStart = static_cast<size_t>(newline - buffer) + 1;
            if (!visit(start, end, readable)) {
                stop = true;
                break;
            }
        }
        if (stop) break;
        // Keep the unfinished line; a line longer than the buffer is dropped.
        if (lineStart == 0 && filled == sizeof buffer) filled = 0;
        memmove(buffer, buffer + lineStart, filled - lineStart);
        filled -= lineStart;
    }
    close(fd);
    return true;
}

void* MapAt(uintptr_t address, size_t size) {
    void* p = mmap(reinterpret_cast<void*>(address), size, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != address) {
        // A kernel without MAP_FIXED_NOREPLACE took the address as a hint only.
        munmap(p, size);
        return nullptr;
    }
    return p;
}

// The lowest gap of `size` bytes in [kLowBase, kLowLimit), or 0.
uintptr_t FindLowGap(size_t size) {
    uintptr_t cursor = kLowBase;
    uintptr_t found = 0;
    bool listed = ForEachMapping([&](uintptr_t start, uintptr_t end, bool) {
        if (end <= cursor) return true;
        uintptr_t gapEnd = start < kLowLimit ? start : kLowLimit;
        if (gapEnd >= cursor && gapEnd - cursor >= size) {
            found = cursor;
            return false;
        }
        cursor = AlignUp(end, kReserveGranule);
        return cursor + size <= kLowLimit;
    });
    if (!listed) return 0;
    if (found == 0 && cursor + size <= kLowLimit) found = cursor;
    return found;
}

}  // namespace

void* OsMemory_ReserveLow(size_t size) {
    if (size == 0 || size > kLowLimit - kLowBase) return nullptr;
    size = AlignUp(size, kReserveGranule);

    // The lowest free gap from the map list; another thread may map into it
    // between the look and the mapping, so look again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uintptr_t gap = FindLowGap(size);
        if (gap == 0) break;
        if (void* p = MapAt(gap, size)) return p;
    }
    // Without the map list: step through the low range.
    for (uintptr_t hint = kLowBase; hint + size <= kLowLimit; hint += 0x1000000) {
        if (void* p = MapAt(hint, size)) return p;
    }
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) + size > kLowLimit) {
        munmap(p, size);
        return nullptr;
    }
    return p;
}

bool OsMemory_Commit(void* address, size_t size) {
    if (size == 0) return true;
    return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool OsMemory_Decommit(void* address, size_t size) {
    if (size == 0) return true;
    if (madvise(address, size, MADV_DONTNEED) != 0) return false;
    return mprotect(address, size, PROT_NONE) == 0;
}

void OsMemory_Release(void* address, size_t size) {
    if (address != nullptr && size != 0) munmap(address, AlignUp(size, kPage));
}

bool OsMemory_IsCommitted(const void* address, size_t size) {
    uintptr_t first = reinterpret_cast<uintptr_t>(address);
    if (size == 0) size = 1;
    if (first + size < first) return false;
    uintptr_t last = first + size - 1;

    // Read one byte of each page through the kernel: an inaccessible or
    // unmapped page makes the read stop short without a fault in this process.
    static int readvWorks = 1;
    if (__atomic_load_n(&readvWorks, __ATOMIC_RELAXED)) {
        constexpr size_t kBatch = 512;
        iovec remote[kBatch];
        char sink[kBatch];
        uintptr_t page = first & ~(kPage - 1);
        bool usable = true;
        while (usable) {
            size_t count = 0;
            for (; count < kBatch && page <= last; ++count, page += kPage) {
                remote[count].iov_base = reinterpret_cast<void*>(count == 0 && page < first ? first : page);
                remote[count].iov_len = 1;
            }
            if (count == 0) return true;
            iovec local = {sink, count};
            ssize_t got = process_vm_readv(getpid(), &local, 1, remote, count, 0);
            if (got == static_cast<ssize_t>(count)) {
                if (page == 0 || page > last) return true;  // page wrapped or range done
                continue;
            }
            if (got >= 0 || errno == EFAULT || errno == ENOMEM) return false;
            usable = false;  // ENOSYS, EPERM: the list of mappings answers instead
        }
        __atomic_store_n(&readvWorks, 0, __ATOMIC_RELAXED);
    }

    uintptr_t covered = first;
    bool ok = false;
    ForEachMapping([&](uintptr_t start, uintptr_t end, bool readable) {
        if (end <= covered) return true;
        if (start > covered || !readable) return false;
        covered = end;
        if (covered > last) {
            ok = true;
            return false;
        }
        return true;
    });
    return ok;
}
