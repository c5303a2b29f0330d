/*
 * Pins the upper limit of Ptr32_Fits at 0x7FFFFFFF, with 0x80000000 rejected.
 */
#include <gtest/gtest.h>
#include "core/ptr32.h"
TEST(Ptr32Fits, Boundary) { EXPECT_TRUE(Ptr32_Fits(0x7FFFFFFF)); EXPECT_FALSE(Ptr32_Fits(0x80000000)); }
