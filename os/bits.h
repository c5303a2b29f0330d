// Bitmaps of 64-bit words: used by the heap's and the large pool's
// bookkeeping of 64 KiB units.
#pragma once

#include <cstdint>

// The first clear (wantSet false) or set bit in [from, limit); limit when none.
inline uint32_t Bits_FindNext(const uint64_t* bits, uint32_t from, uint32_t limit, bool wantSet) {
    while (from < limit) {
        uint64_t word = bits[from >> 6];
        if (!wantSet) word = ~word;
        word &= ~uint64_t{0} << (from & 63);
        if (word != 0) {
            uint32_t found = (from & ~63u) + static_cast<uint32_t>(__builtin_ctzll(word));
            return found < limit ? found : limit;
        }
        from = (from & ~63u) + 64;
    }
    return limit;
}
