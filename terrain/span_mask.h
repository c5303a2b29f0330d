// Span masks: which of 32 bands of the map (16384 units wide, the band
// number taken modulo 32) a span of the world covers. Every world node keeps
// the masks of its bounding radius on x and y (+180, +184 of the node), so
// that the searches over models, the target and ray searches and the path
// reservations skip, with two ANDs, the nodes that cannot be near.
#pragma once

#include <cstdint>

// The bands centre - radius .. centre + radius cover (64-bit sums: no wrap);
// a span of 32 bands or more sets every bit, an empty one none.
uint32_t WorldSpanMask_Build(int32_t radius, int32_t centre);
// Whether two nodes' masks may overlap: both axes share a band.
inline bool WorldSpanMask_Overlap(uint32_t maskA1, uint32_t maskA2, uint32_t maskB1, uint32_t maskB2) {
    return (maskA2 & maskB2) != 0 && (maskA1 & maskB1) != 0;
}
