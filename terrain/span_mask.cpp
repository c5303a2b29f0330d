// Span masks (see the header).
#include "terrain/span_mask.h"

// Centre +- radius in 64 bits; a span of 32 columns or more sets every bit.
uint32_t WorldSpanMask_Build(int32_t radius, int32_t centre) {
    int64_t first = (int64_t{centre} - radius) >> 14, last = (int64_t{centre} + radius) >> 14;
    if (last < first) return 0;
    if (last - first >= 31) return 0xFFFFFFFFu;
    uint32_t mask = 0;
    for (int64_t c = first; c <= last; ++c) mask |= 1u << (static_cast<uint64_t>(c) & 31);
    return mask;
}
