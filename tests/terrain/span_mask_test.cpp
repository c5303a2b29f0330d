// The span masks of world nodes: the bands a span covers, wrapped modulo
// 32, and the overlap test of two nodes' masks.
#include <gtest/gtest.h>

#include "terrain/span_mask.h"

TEST(WorldSpanMask, BandsOfASpanAndTheirOverlap) {
    EXPECT_EQ(WorldSpanMask_Build(0, 16384), 0x2u);
    EXPECT_EQ(WorldSpanMask_Build(20 * 16384, 0), 0xFFFFFFFFu);  // 41 columns
    EXPECT_EQ(WorldSpanMask_Build(1, 0), 0x80000001u);             // columns -1 and 0
    EXPECT_EQ(WorldSpanMask_Build(16383, 16383 + 16384 * 31), 0x80000001u);  // columns 31 and 32
    EXPECT_EQ(WorldSpanMask_Build(0x7FFFFFFF, 0x7FFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(WorldSpanMask_Build(0x7FFFFFFF, -0x7FFFFFFF - 1), 0xFFFFFFFFu);
    EXPECT_TRUE(WorldSpanMask_Overlap(0x3, 0x10, 0x2, 0x30));
    EXPECT_FALSE(WorldSpanMask_Overlap(0x3, 0x10, 0x4, 0x30));
    EXPECT_FALSE(WorldSpanMask_Overlap(0x3, 0x10, 0x2, 0x20));
}
