// Comparing a drawn frame with an expected image kept beside the tests as a
// three-plane PCX file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/image_files.h"

// Expects the frame's pixels (0xAARRGGBB, alpha ignored) to equal the
// image's, naming the first eight that differ.
inline void ExpectedFrame_Compare(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                  const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PcxContent expected;
    std::string error;
    ASSERT_TRUE(PcxFile_Read(file, &expected, &error)) << path << ": " << error;
    ASSERT_EQ(expected.planes, 3u);
    ASSERT_EQ(expected.width, width);
    ASSERT_EQ(expected.height, height);
    ASSERT_GE(pixels.size(), size_t{width} * height);
    uint32_t differing = 0;
    std::string first;
    for (uint32_t i = 0; i < width * height; ++i) {
        if ((pixels[i] & 0xFFFFFFu) == (expected.pixels[i] & 0xFFFFFFu)) continue;
        if (differing++ < 8) {
            char line[96];
            snprintf(line, sizeof line, "\n  (%u, %u): got %06X, expected %06X", i % width, i / width,
                     pixels[i] & 0xFFFFFFu, expected.pixels[i] & 0xFFFFFFu);
            first += line;
        }
    }
    EXPECT_EQ(differing, 0u) << path << ": " << differing << " pixels differ:" << first;
}
