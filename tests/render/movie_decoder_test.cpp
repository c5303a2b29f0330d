// The FLM frame decoder and its colour table: the code kinds at their edges,
// the chroma rows known exactly, and a slow reference decoder that must
// agree byte for byte on seeded random streams.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/movie_decoder.h"
#include "tests/fixtures/flm_writer.h"
#include "tests/fixtures/log_capture.h"

namespace {

// Feeds frames to Movie_DecodeFrame4x4Delta and checks what comes out: hand-made edge cases,
// random streams against ReferenceDecode, and encoded pictures against their source. The fixture
// fills the global colour table and re-arms the once-only log line before each test, because the
// tests share both. ReferenceDecode paints through the same FlmColourTable as the decoder, so a
// wrong table entry would not show there; the chroma test pins the table separately. Skipped
// blocks keep their old pixels, so the starting content of a buffer is part of the expected
// result.
constexpr uint32_t kUntouched = 0x12345678u;
const std::string kTruncatedLine = "Movie_DecodeFrame4x4Delta: frame data ends inside a frame; frame truncated";

struct DecoderFixture : ::testing::Test {
    void SetUp() override {
        Movie_InitColourTable();
        Movie_ResetDecoderLogOnce();
    }
};

// A shade is a 3-bit field of the block code, so the argument has to stay in 0..7.
std::array<uint8_t, 16> AllShades(uint8_t shade) {
    std::array<uint8_t, 16> s{};
    s.fill(shade);
    return s;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct EdgeCase {
    const char* name;
    uint32_t width, height;
    Bytes data;
    uint32_t bytes;        // expected result
    int paintedBlock;      // -1: every block untouched
    uint32_t colourIndex;  // every pixel of the painted block
    bool logs;
};

TEST_F(DecoderFixture, EdgeCases) {
    // The index packs the chroma row in bits 10 to 14, the hue column in bits 5 to 9 and the luma
    // in the low 5 bits: 5 * 1024 + 3 * 32 + 4 = 5220. The low part may not exceed 24, since 25 to
    // 31 are the skip codes. The largest base is 1023 * 32 + 24 = 32760; step 2 with shade 7 adds
    // 14, which passes the table's end, so that row expects entry 32767.
    const uint32_t base = 5 << 10 | 3 << 5 | 4;
    const Bytes plain = FlmWriter_Block(base, 1, AllShades(0));
    // A frame that finishes returns its bytes rounded up to a multiple of 8, while one cut short
    // returns the exact length of its data: 5, 1, 3 or 0. The skip in front of a painted block
    // gives its index: 0x19 holds 0 in bits 5 to 7 and skips one block, 0xF9 holds 7 there and
    // skips eight.
    const EdgeCase cases[] = {
        {"one code 27 skips all 256 blocks", 64, 64, FlmWriter_SkipCode(27, 0), 8, -1, 0, false},
        {"code 25 with W 0x19 skips one block", 16, 16, Concat({Bytes{0x19}, plain, FlmWriter_Skip(14)}), 16, 1, base, false},
        {"code 25 with W 0xF9 skips eight blocks", 16, 16, Concat({Bytes{0xF9}, plain, FlmWriter_Skip(7)}), 16, 8, base, false},
        {"code 26 skips nine blocks", 16, 16, Concat({FlmWriter_SkipCode(26, 0), plain, FlmWriter_Skip(6)}), 16, 9, base, false},
        {"step 2 and shades 7 paint base + 14", 4, 4, FlmWriter_Block(base, 2, AllShades(7)), 8, 0, base + 14, false},
        {"an index past the table shows its last entry", 4, 4, FlmWriter_Block(1023 << 5 | 24, 2, AllShades(7)), 8, 0,
         32767, false},
        {"data ending 5 bytes into a block", 8, 8, Bytes(plain.begin(), plain.begin() + 5), 5, -1, 0, true},
        {"a code 26 cut after one byte", 8, 8, Bytes{0x1A}, 1, -1, 0, true},
        {"a code 27 cut after three bytes", 8, 8, Bytes{0x1B, 0, 0}, 3, -1, 0, true},
        {"no data at all", 8, 8, Bytes{}, 0, -1, 0, true},
        {"skips past the last block end at it", 8, 8, FlmWriter_SkipCode(26, 100), 8, -1, 0, false},
        {"a code 25 as the frame's last byte", 4, 4, Bytes{0x19}, 8, -1, 0, false},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the log is re-armed for each row; otherwise only
        // the first truncated row would write its line.
        Movie_ResetDecoderLogOnce();
        LogCapture log;
        // Table colours have alpha 0xFF and kUntouched has 0x12, so a painted pixel cannot pass
        // for a skipped one.
        std::vector<uint32_t> pixels(c.width * c.height, kUntouched);
        // The data lies at the end of its own block, so a read past it is seen.
        std::vector<uint8_t> storage(c.data.begin(), c.data.end());
        const uint8_t* begin = storage.data();
        // Height comes before width in this call. All frames in this table are square, so swapping
        // the two would go unnoticed here.
        EXPECT_EQ(Movie_DecodeFrame4x4Delta(c.height, c.width, pixels.data(), begin, begin + storage.size()), c.bytes);
        const uint32_t perRow = c.width / 4;
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                // Blocks are numbered left to right, then down: in a frame 16 pixels wide, pixel
                // 5,9 lies in block 2 * 4 + 1 = 9.
                const int block = static_cast<int>(y / 4 * perRow + x / 4);
                const uint32_t want = block == c.paintedBlock ? FlmColourTable[c.colourIndex] : kUntouched;
                ASSERT_EQ(pixels[y * c.width + x], want) << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(log.CountStartingWith(kTruncatedLine), c.logs ? 1u : 0u);
    }
}

TEST_F(DecoderFixture, TruncationIsLoggedOncePerRun) {
    LogCapture log;
    std::vector<uint32_t> pixels(64, 0);
    // 0x1B is code 27, which takes 4 bytes. With 3 given, both calls below are truncated, and only
    // the first may log.
    const uint8_t data[3] = {0x1B, 0, 0};
    Movie_DecodeFrame4x4Delta(8, 8, pixels.data(), data, data + 3);
    Movie_DecodeFrame4x4Delta(8, 8, pixels.data(), data, data + 3);
    EXPECT_EQ(log.CountStartingWith(kTruncatedLine), 1u);
}

TEST_F(DecoderFixture, ChromaRowsAndColourTable) {
    const std::array<int16_t, 32> row31A = {82, 80, 76, 68, 58, 45, 31, 15, 0, -17, -32, -46, -59, -69, -77, -82,
                                            -83, -82, -77, -69, -59, -46, -32, -17, 0, 15, 31, 45, 58, 68, 76, 80};
    const std::array<int16_t, 32> row31B = {0, 27, 54, 79, 101, 118, 132, 140, 143, 140, 132, 118, 101, 79, 54, 27,
                                            0, -29, -55, -80, -102, -120, -133, -141, -144, -141, -133, -120, -102, -80, -55, -29};
    const std::array<int16_t, 32> row16A = {42, 41, 39, 35, 29, 23, 15, 7, 0, -9, -17, -24, -31, -36, -40, -42,
                                            -43, -42, -40, -36, -31, -24, -17, -9, 0, 7, 15, 23, 29, 35, 39, 41};
    const std::array<int16_t, 32> row16B = {0, 13, 27, 40, 51, 61, 68, 72, 73, 72, 68, 61, 51, 40, 27, 13,
                                            0, -15, -29, -42, -53, -62, -69, -73, -74, -73, -69, -62, -53, -42, -29, -15};
    EXPECT_EQ(FlmChromaA[31], row31A);
    EXPECT_EQ(FlmChromaB[31], row31B);
    EXPECT_EQ(FlmChromaA[16], row16A);
    EXPECT_EQ(FlmChromaB[16], row16B);
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(FlmChromaA[0][j], 0);
        EXPECT_EQ(FlmChromaB[0][j], 0);
    }
    // Column j is an angle of j / 32 of a turn, so the cosine table crosses zero at columns 8 and
    // 24 and the sine table at 0 and 16.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(FlmChromaA[i][8], 0) << i;
        EXPECT_EQ(FlmChromaA[i][24], 0) << i;
        EXPECT_EQ(FlmChromaB[i][0], 0) << i;
        EXPECT_EQ(FlmChromaB[i][16], 0) << i;
        for (int j = 0; j < 32; ++j) {
            // The tables stay within 1 of the floored formula but do not match it everywhere:
            // A[31][15] is -82, while floor(-80.75) is -81. The 1e-9 keeps a tiny negative
            // rounding error, as in the cosine at column 24, from being floored to -1.
            EXPECT_LE(std::fabs(FlmChromaA[i][j] - std::floor(2.656 * i * std::cos(2 * M_PI * j / 32) + 1e-9)), 1.0) << i << "," << j;
            EXPECT_LE(std::fabs(FlmChromaB[i][j] - std::floor(4.615 * i * std::sin(2 * M_PI * j / 32) + 1e-9)), 1.0) << i << "," << j;
        }
    }
    // Grey ramp, a saturated hue clamped at both ends, alpha always full.
    EXPECT_EQ(FlmColourTable[0], 0xFF000000u);
    EXPECT_EQ(FlmColourTable[31], 0xFFF8F8F8u);
    // Luma counts in steps of 8, so 16 means 128. Here 128 + 82 = 210 = 0xD2; in the next entry
    // 128 + 143 = 271 is clamped to 0xFF.
    EXPECT_EQ(FlmColourTable[31 << 10 | 0 << 5 | 16], 0xFF00D2D2u);  // Y 128, a 82, b 0
    EXPECT_EQ(FlmColourTable[31 << 10 | 8 << 5 | 16], 0xFF8000FFu);  // Y 128, a 0, b 143
}

// The slow reference: expands the codes into one action per block first,
// then paints, straight from the format's description.
uint32_t ReferenceDecode(uint32_t height, uint32_t width, std::vector<uint32_t>& pixels, const Bytes& data) {
    const uint32_t blocks = (width / 4) * (height / 4);
    size_t at = 0;
    uint32_t block = 0;
    // Bytes past the end read as 0, so w can be put together before the code's length is known;
    // the length check below then rejects a code that is really cut.
    auto byteAt = [&](size_t n) -> uint32_t { return n < data.size() ? data[n] : 0; };
    while (block < blocks) {
        if (at >= data.size()) return static_cast<uint32_t>(data.size());
        const uint32_t w = byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16 | byteAt(at + 3) << 24;
        const uint32_t c = w % 32;
        uint64_t skipped = 0;
        size_t length = 0;
        if (c <= 24) length = 8;
        else if (c == 25) length = 1, skipped = 1 + (w >> 5) % 8;
        else if (c == 26) length = 2, skipped = 9 + (w >> 5) % 2048;
        else length = 4, skipped = 2057 + (w >> 5);
        // An incomplete code has no effect at all: no pixel of its block is painted and the whole
        // data size is returned.
        if (data.size() - at < length) return static_cast<uint32_t>(data.size());
        if (c <= 24) {
            const uint32_t w2 = byteAt(at + 4) | byteAt(at + 5) << 8 | byteAt(at + 6) << 16 | byteAt(at + 7) << 24;
            // Bits 21 to 30 of the second word hold the upper part of the index and the code
            // itself is the luma: 163 * 32 + 4 gives 5220. Bit 31 selects step 2.
            const uint32_t base = (w2 >> 21) % 1024 * 32 + c;
            const uint32_t step = w2 >= 0x80000000u ? 2 : 1;
            for (uint32_t k = 0; k < 16; ++k) {
                // Nine shades fill bits 5 to 31 of the first word, the other seven bits 0 to 20 of
                // the second.
                const uint32_t shade = k < 9 ? (w >> (5 + 3 * k)) % 8 : (w2 >> (3 * (k - 9))) % 8;
                const uint32_t x = block % (width / 4) * 4 + k % 4, y = block / (width / 4) * 4 + k / 4;
                pixels[y * width + x] = FlmColourTable[std::min<uint32_t>(base + shade * step, 32767)];
            }
            skipped = 1;
        }
        // A skip may reach past the last block; clamping ends the frame there and still counts as
        // a complete one.
        block = static_cast<uint32_t>(std::min<uint64_t>(blocks, block + skipped));
        at += length;
    }
    return static_cast<uint32_t>((at + 7) / 8 * 8);
}

TEST_F(DecoderFixture, AgreesWithTheReferenceOnRandomStreams) {
    std::mt19937 random(55);
    LogCapture log;  // truncated streams log; the lines are not the point here
    for (int round = 0; round < 300; ++round) {
        const uint32_t width = 4 * (1 + random() % 24), height = 4 * (1 + random() % 16);
        const uint32_t blocks = width / 4 * height / 4;
        Bytes data;
        uint32_t covered = 0;
        // Covering at least two blocks more than the frame has means an uncut stream cannot run
        // short.
        while (covered < blocks + 2) {
            const uint32_t pick = random() % 10;
            if (pick < 6) {
                const uint32_t c = random() % 25;
                Bytes code = FlmWriter_Block((random() % 1024) * 32 + c, 1 + random() % 2, {});
                // All eight bytes become random, but the low 5 bits of the first stay c, at most
                // 24, so the code remains a block and never turns into a skip.
                for (int n = 0; n < 8; ++n) code[n] = static_cast<uint8_t>(n == 0 ? (random() & 0xE0) | c : random());
                data.insert(data.end(), code.begin(), code.end());
                covered += 1;
            } else {
                const uint32_t kind = pick < 8 ? 25 : pick < 9 ? 26 : 27 + random() % 5;
                const uint32_t field = kind == 25 ? random() % 8 : kind == 26 ? random() % 40 : random() % 3;
                const Bytes code = FlmWriter_SkipCode(kind, field);
                data.insert(data.end(), code.begin(), code.end());
                // Codes 27 to 31 skip at least 2057 blocks and the largest frame here has 24 * 16
                // = 384, so one of them covers any frame.
                covered += kind == 25 ? 1 + field : kind == 26 ? 9 + field : blocks;
            }
        }
        if (round % 4 == 3) data.resize(random() % (data.size() + 1));  // cut anywhere
        std::vector<uint32_t> start(width * height);
        // Random starting pixels reveal a decoder that writes into skipped blocks.
        for (uint32_t& p : start) p = random();
        std::vector<uint32_t> fast = start, slow = start;
        const uint32_t fastBytes = Movie_DecodeFrame4x4Delta(height, width, fast.data(), data.data(), data.data() + data.size());
        const uint32_t slowBytes = ReferenceDecode(height, width, slow, data);
        ASSERT_EQ(fastBytes, slowBytes) << "round " << round;
        ASSERT_EQ(fast, slow) << "round " << round;
    }
}

TEST_F(DecoderFixture, EncodedPicturesDecodeCloseToThemselves) {
    const uint32_t width = 64, height = 48;
    // The buffer lives across the three frames, because frames 1 and 2 are encoded against the
    // picture before them and rely on its pixels.
    std::vector<uint32_t> pixels(width * height, 0);
    std::vector<uint32_t> previous;
    for (uint32_t index = 0; index < 3; ++index) {
        const std::vector<uint32_t> picture = FlmWriter_TestPicture(width, height, index);
        const Bytes frame = FlmWriter_EncodePicture(width, height, picture, index == 0 ? nullptr : &previous);
        EXPECT_EQ(Movie_DecodeFrame4x4Delta(height, width, pixels.data(), frame.data(), frame.data() + frame.size()),
                  frame.size());
        double error = 0;
        for (size_t n = 0; n < picture.size(); ++n) {
            for (int shift = 0; shift < 24; shift += 8) {
                // Only the three colour bytes are compared, not alpha; the limit is a mean
                // difference of 24 per channel.
                error += std::abs(static_cast<int>(picture[n] >> shift & 0xFF) - static_cast<int>(pixels[n] >> shift & 0xFF));
            }
        }
        EXPECT_LT(error / (picture.size() * 3), 24.0) << "frame " << index;
        // Painting every block would take 64 * 48 / 16 * 8 = 1536 bytes, so a smaller frame must
        // contain skips.
        if (index > 0) { EXPECT_LT(frame.size(), width * height / 16 * 8) << "still blocks are skipped"; }
        previous = picture;
    }
}

}  // namespace
