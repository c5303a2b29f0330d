// Fuzz target of the FLM frame decoder (clang's libFuzzer; built with
// -DQORVANE_FUZZ=ON and run by hand through tools/fuzz.sh). The input's first
// two bytes give the frame's width and height (4..259 pixels each, sides that
// are no multiple of 4 included); the rest is video data, decoded frame
// after frame as the movie player steps through it: each frame starts where
// the last one's bytes end, never reading at or past the data's end.
//
// Checked: the pixel array is exactly width x height (AddressSanitizer sees
// any write past it); a frame uses a multiple of 8 bytes, or all that is left
// when the data ends inside it, and never more than the data rounded up to 8;
// every pixel is either the fill it started with or an entry of the colour
// table.
//
// With QORVANE_FUZZ_SEEDS=DIR set, the start writes movies made by the
// fixture writer (pictures through its encoder, every skip code, the colour
// table's top) into DIR.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "render/movie_decoder.h"
#include "tests/fixtures/flm_writer.h"

namespace {

constexpr uint32_t kFill = 0x00C0FFEEu;  // no table entry: every entry is opaque
std::unordered_set<uint32_t> tableColours;

Bytes Seed(uint32_t width, uint32_t height, const std::vector<Bytes>& frames) {
    Bytes seed{static_cast<uint8_t>(width - 4), static_cast<uint8_t>(height - 4)};
    for (const Bytes& frame : frames) seed.insert(seed.end(), frame.begin(), frame.end());
    return seed;
}

void WriteSeeds(const std::string& dir) {
    std::vector<Bytes> seeds;
    std::vector<Bytes> pictures;
    std::vector<uint32_t> previous;
    for (uint32_t index = 0; index < 3; ++index) {
        std::vector<uint32_t> picture = FlmWriter_TestPicture(64, 48, index);
        pictures.push_back(FlmWriter_EncodePicture(64, 48, picture, index == 0 ? nullptr : &previous));
        previous = std::move(picture);
    }
    seeds.push_back(Seed(64, 48, pictures));
    std::array<uint8_t, 16> ramp{};
    for (uint8_t k = 0; k < 16; ++k) ramp[k] = static_cast<uint8_t>(k % 8);
    seeds.push_back(Seed(16, 16, {FlmWriter_Frame({FlmWriter_Block(32760, 2, ramp), FlmWriter_Skip(3),
                                                   FlmWriter_SkipCode(26, 0), FlmWriter_Block(7, 1, ramp)})}));
    seeds.push_back(Seed(10, 7, {FlmWriter_Frame({FlmWriter_SkipCode(27, 0)}),
                                 FlmWriter_Frame({FlmWriter_Block(1000, 1, ramp), FlmWriter_SkipCode(25, 7)})}));
    for (size_t i = 0; i < seeds.size(); ++i) Bytes_WriteFile(dir + "/seed" + std::to_string(i) + ".bin", seeds[i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Movie_InitColourTable();
    for (uint32_t colour : FlmColourTable) tableColours.insert(colour);
    if (tableColours.count(kFill) != 0) abort();
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) WriteSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t width = 4u + data[0], height = 4u + data[1];
    // The pixels on the heap, exactly the frame's size.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kFill);
    const uint8_t* at = data + 2;
    const uint8_t* end = data + size;
    // Frames as the player steps: the next one starts after the bytes used.
    for (int frame = 0; frame < 64 && at < end; ++frame) {
        const uint64_t left = static_cast<uint64_t>(end - at);
        const uint32_t used = Movie_DecodeFrame4x4Delta(height, width, pixels.data(), at, end);
        if (used > ((left + 7) & ~uint64_t{7})) abort();
        if (used % 8 != 0 && used != left) abort();
        if (used == 0) break;  // a frame without blocks (never here: sides are at least 4)
        at += used < left ? used : left;
    }
    for (uint32_t pixel : pixels) {
        if (pixel != kFill && tableColours.count(pixel) == 0) abort();
    }
    return 0;
}
