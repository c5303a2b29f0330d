// Comparing a drawn frame with an expected image kept beside the tests as a
// three-plane PCX file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/arena.h"
#include "data/pcx.h"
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

// Writes the frame to the path as a three-plane PCX image through the
// program's own encoder (to make an expected image again).
inline void ExpectedFrame_Write(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                const std::string& path) {
    const Bytes file = GfxFile_Build({}, {GfxImage_Argb(static_cast<int32_t>(width), static_cast<int32_t>(height), pixels)});
    void* asset = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &asset), 0u);
    std::memcpy(asset, file.data(), file.size());
    void* data = nullptr;
    uint32_t size = 0, error = 0;
    const bool encoded = Pcx_EncodeImage(asset, &data, &size, &error);
    MemoryArena_Free(asset);
    ASSERT_TRUE(encoded) << error;
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
    ArenaHooks.Free(data);
}

// Compares the frame with `<folder>/<name>_expected.pcx`; with the
// environment variable `writeVariable` set to anything but empty it writes
// the image there instead and fails (look at it before committing it).
inline void ExpectedFrame_Check(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                const std::string& folder, const std::string& name, const char* writeVariable) {
    const std::string path = folder + "/" + name + "_expected.pcx";
    const char* write = std::getenv(writeVariable);
    if (write != nullptr && write[0] != 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectedFrame_Write(pixels, width, height, path));
        FAIL() << "expected image written to " << path;
    }
    ExpectedFrame_Compare(pixels, width, height, path);
}

// The pixels of the rectangle [left, left + width) x [top, top + height) of
// a frame `frameWidth` pixels wide.
inline std::vector<uint32_t> ExpectedFrame_Crop(const std::vector<uint32_t>& frame, uint32_t frameWidth, uint32_t left,
                                                uint32_t top, uint32_t width, uint32_t height) {
    std::vector<uint32_t> out;
    out.reserve(size_t{width} * height);
    for (uint32_t y = top; y < top + height; ++y) {
        const auto row = frame.begin() + static_cast<std::ptrdiff_t>(size_t{y} * frameWidth + left);
        out.insert(out.end(), row, row + width);
    }
    return out;
}
