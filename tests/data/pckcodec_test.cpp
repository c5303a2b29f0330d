// The package entry codec: golden vectors worked out by hand from the
// format's rules (tree tie-breaks, bit order, runs, packed size), round trips
// over sizes and byte distributions, the rejections with their log lines,
// and the field-grid method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/log.h"
#include "data/pckcodec.h"
#include "tests/fixtures/package_file.h"

namespace {

// Filled by CaptureLog while a CodecTest runs. SetUp empties it once per test, so a test that
// loops over a table and looks at the lines must clear it again before each case, or a line from
// the previous row would be taken for this one's.
std::vector<std::string> logLines;
// The text is copied into a std::string, so the lines can still be compared after the logging call
// has returned.
void CaptureLog(const char* line) { logLines.push_back(line); }

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first test to run creates the arena and TearDown leaves it in place, so later tests
        // find it and must not create it again.
        if (!MemoryArena_Exists()) MemoryArena_Create();
        logLines.clear();
        LogHook_Capture = CaptureLog;
    }
    // Unhooking keeps lines logged after the test from being appended to `logLines`.
    void TearDown() override { LogHook_Capture = nullptr; }
};

// Runs the engine's encoder with 64 guard bytes behind the capacity and returns the packed bytes,
// or an empty vector when the encoder refuses. `ok` and `error` may be null when the caller wants
// only the bytes.
Bytes Encode(const Bytes& data, uint32_t capacity, bool* ok = nullptr, uint32_t* error = nullptr) {
    Bytes out(capacity + 64, 0xEE);
    uint32_t packed = 0, e = 0;
    bool result = PckCodec_EncodeHuffmanRle(capacity, out.data(), static_cast<uint32_t>(data.size()), data.data(),
                                            &packed, &e);
    if (ok != nullptr) *ok = result;
    if (error != nullptr) *error = e;
    // A refused encode leaves here, before the size and guard checks, so those cover successful
    // encodes only.
    if (!result) return {};
    EXPECT_LE(packed, capacity);
    for (uint32_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the capacity at " << i;
    out.resize(packed);
    return out;
}

// The expected packed form: the weights, then the stream bytes, zero-filled
// to `packedSize`.
Bytes Packed(const std::vector<std::pair<int, int>>& weights, const Bytes& stream, size_t packedSize) {
    Bytes out(256, 0);
    // A value that is not listed keeps weight 0, which means it does not occur in the tree.
    for (auto [value, weight] : weights) out[value] = static_cast<uint8_t>(weight);
    out.insert(out.end(), stream.begin(), stream.end());
    // With a 3-byte stream and a size of 288 this adds 288 - 259 = 29 zero bytes. A size smaller
    // than table plus stream would cut the stream instead, so it must be the full rounded size.
    out.resize(packedSize, 0);
    return out;
}

TEST_F(CodecTest, GoldenVectors) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes packed;
    };
    // Stream bits fill each byte from bit 0 upwards. In the tie-break case the first eight bits
    // are 0 0 0 1 1 0 0 0, which set bits 3 and 4 and give 0x18; the next eight, 1 1 0 0 0 1 1 0,
    // give 0x63; the last two, 1 0, give 0x01.
    const Case cases[] = {
        // One byte: its weight 1 and the next value's weight 1. Tree: 0x41 first
        // child ("0"), 0x42 second ("1"). One literal: bits 0, 0. 256 + 16 + 1
        // stream byte rounds up to 288.
        {"a single byte", {0x41}, Packed({{0x41, 1}, {0x42, 1}}, {0x00}, 288)},
        // Weights 00:3, 01:3, 02:1. First scan: 00 is M, 01 is S; 02 is smaller
        // while m < s does not hold (3 = 3), so it replaces M and S stays 01:
        // node 256 = {02, 01}. Then node 257 = {00, 256}. Codes: 00 "0",
        // 02 "10", 01 "11" (a textbook pick would pair 02 with 00). Seven
        // literals, 18 bits: 0 0 | 0 1 1 | 0 0 | 0 1 1 | 0 0 | 0 1 1 | 0 1 0.
        {"tie-break against the textbook pick",
         {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02},
         Packed({{0x00, 3}, {0x01, 3}, {0x02, 1}}, {0x18, 0x63, 0x01}, 288)},
        // 40 equal bytes: weight 40 and the next value's 1; node 256 = {08, 07}
        // so 07 is "1". Runs of 18, 18 and 4: 1 1111 1 | 1 1111 1 | 1 1000 1.
        {"forty equal bytes give three runs",
         Bytes(40, 0x07),
         Packed({{0x07, 40}, {0x08, 1}}, {0xFF, 0x3F, 0x02}, 288)},
        // Two equal bytes are two literals: 0 1 | 0 1 (0x10 first, "1").
        {"two equal bytes are literals", {0x10, 0x10}, Packed({{0x10, 2}, {0x11, 1}}, {0x0A}, 288)},
        // Weight 255 wrap: value 255's next value is 0.
        {"the next value wraps from 255 to 0", {0xFF}, Packed({{0xFF, 1}, {0x00, 1}}, {0x02}, 288)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = Encode(c.input, 4096);
        EXPECT_EQ(packed, c.packed);
        Bytes decoded(c.input.size());
        // Starting at 99 shows that the decoder itself stores 0 on success.
        uint32_t length = 0, error = 99;
        // Decodes the hand-made bytes, not the encoder's result, so a mistake shared by encoder
        // and decoder cannot cancel out.
        ASSERT_TRUE(PckCodec_DecodeHuffmanRle(static_cast<uint32_t>(decoded.size()), decoded.data(),
                                              static_cast<uint32_t>(c.packed.size()), c.packed.data(), &length,
                                              &error));
        EXPECT_EQ(decoded, c.input);
        EXPECT_EQ(length, c.input.size());
        EXPECT_EQ(error, 0u);
    }
}

TEST_F(CodecTest, RoundTripsOverSizesAndDistributions) {
    // A fixed seed makes the inputs the same on each run. The lambdas below share this generator
    // by reference, so adding or reordering distributions or sizes changes the data of the random
    // ones that come later.
    std::mt19937 random(7);
    struct Distribution {
        const char* name;
        std::function<uint8_t(size_t)> byte;
    };
    // "long runs" repeats each byte 37 times, which packs as 18 + 18 + 1, so a literal of the same
    // value follows two longest runs. The text in "text" is exactly 20 characters long, matching
    // the `% 20`.
    const Distribution distributions[] = {
        {"uniform", [&](size_t) { return static_cast<uint8_t>(random()); }},
        {"skewed", [&](size_t) { return static_cast<uint8_t>(random() % 7 == 0 ? random() : random() % 4); }},
        {"long runs", [&](size_t i) { return static_cast<uint8_t>((i / 37) % 3); }},
        {"text", [&](size_t i) { return static_cast<uint8_t>("the quick brown fox "[i % 20]); }},
        {"one value", [&](size_t) { return static_cast<uint8_t>(0); }},
        {"counts above 255 get scaled", [&](size_t i) { return static_cast<uint8_t>(i % 1000 == 0 ? 1 : 2); }},
    };
    for (const Distribution& d : distributions) {
        for (size_t size : {1u, 2u, 3u, 17u, 18u, 19u, 255u, 4096u, 100000u}) {
            SCOPED_TRACE(std::string(d.name) + ", " + std::to_string(size) + " bytes");
            Bytes input(size);
            for (size_t i = 0; i < size; ++i) input[i] = d.byte(i);
            Bytes packed = PckStream_EncodeHuffmanRle(input);
            // Has to stop the test on an empty result, because 0 % 16 is also 0 and the next check
            // would pass.
            ASSERT_FALSE(packed.empty());
            EXPECT_EQ(packed.size() % 16, 0u);
            Bytes decoded(size);
            // Also covers null for both the length and the error, which the decoder has to accept.
            ASSERT_TRUE(PckCodec_DecodeHuffmanRle(static_cast<uint32_t>(size), decoded.data(),
                                                  static_cast<uint32_t>(packed.size()), packed.data(), nullptr,
                                                  nullptr));
            EXPECT_EQ(decoded, input);
        }
    }
}

// The encoder written a second time, as plainly as the format's rules read:
// every round scans all 512 nodes; codes are walked from each leaf to the
// root; bits are set one at a time. The engine's encoder (which scans only
// the live nodes and writes whole codes) must give the same bytes.
Bytes ReferenceEncode(const Bytes& input) {
    uint32_t counts[256] = {};
    for (uint8_t b : input) ++counts[b];
    uint32_t largest = *std::max_element(counts, counts + 256);
    // Finds the smallest shift that brings the largest count, rounded up, to 255 or less, so that
    // every weight fits its one byte in the table. For a count of 99,900, shift 8 gives 391 and
    // shift 9 gives 196, so 9 is used. The sums are 64-bit so that the rounding term cannot
    // overflow.
    uint32_t shift = 0;
    while (((uint64_t{largest} + (uint64_t{1} << shift) - 1) >> shift) > 255) ++shift;
    int symbols = 0, only = 0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] != 0) {
            ++symbols;
            only = v;
        }
        // Rounding up keeps a rare value in the tree: a count of 100 at shift 9 becomes 1, where
        // plain shifting would give 0 and leave the value without a code.
        if (shift > 0) counts[v] = static_cast<uint32_t>((uint64_t{counts[v]} + (uint64_t{1} << shift) - 1) >> shift);
    }
    // With one distinct value the tree would be a single leaf and its code would have no bits. The
    // neighbour's weight of 1 gives the root two children and the real value a one-bit code.
    if (symbols == 1) counts[(only + 1) & 255] = 1;
    struct Node {
        uint32_t weight;
        int first = -1, second = -1, parent = -1;
    } nodes[512];
    // Weight 0 means "not available": a value that does not occur, an inner node not built yet, or
    // a node already joined. The scan below skips all three.
    for (int i = 0; i < 512; ++i) nodes[i].weight = i < 256 ? counts[i] : 0;
    int next = 256;
    for (;;) {
        uint32_t m = 0xFFFFFFFF, s = 0xFFFFFFFF;
        int M = -1, S = -1;
        // The scan must go in index order, because equal weights are told apart only by which
        // comes first. Another order would build a different tree and so different bytes.
        for (int i = 0; i < 512; ++i) {
            uint32_t w = nodes[i].weight;
            if (w == 0) continue;
            if (w < m) {
                // The old smallest moves to second place only if it is strictly below `s`. Weights
                // 3, 4, 1 end with M on the 1 and S on the 3. On the first node found, m and s are
                // both still the maximum, so S stays -1.
                if (m < s) {
                    S = M;
                    s = m;
                }
                M = i;
                m = w;
            } else if (w < s) {
                S = i;
                s = w;
            }
        }
        // One available node is left and it is the root. At most 256 leaves need 255 joins, which
        // use nodes 256 to 510, so `next` stays inside the array.
        if (S < 0) break;
        nodes[next].weight = m + s;
        nodes[next].first = M;
        nodes[next].second = S;
        nodes[M].parent = nodes[S].parent = next;
        // Takes both children out of later rounds. The leaf weights are lost here, which is why
        // the table in the output is written from `counts` and not from the nodes.
        nodes[M].weight = nodes[S].weight = 0;
        ++next;
    }
    std::vector<std::vector<int>> codes(256);
    for (int v = 0; v < 256; ++v) {
        for (int n = v; nodes[n].parent >= 0; n = nodes[n].parent) {
            // The walk goes from leaf to root but the stream needs the bits from root to leaf,
            // hence the insertion at the front. The second child is a 1, the first a 0. A value
            // with weight 0 has no parent and keeps an empty code.
            codes[v].insert(codes[v].begin(), nodes[nodes[n].parent].second == n ? 1 : 0);
        }
    }
    Bytes out(256);
    // These are the scaled weights, including the added neighbour, since the decoder has to
    // rebuild the same tree from them.
    for (int v = 0; v < 256; ++v) out[v] = static_cast<uint8_t>(counts[v]);
    std::vector<int> bits;
    for (size_t i = 0; i < input.size();) {
        // A run stops at 18 because `run - 3` is stored in four bits, whose largest value is 15.
        size_t run = 1;
        while (run < 18 && i + run < input.size() && input[i + run] == input[i]) ++run;
        if (run >= 3) {
            bits.push_back(1);
            // The length goes out lowest bit first: a run of 7 stores 4 as 0 0 1 0.
            for (int k = 0; k < 4; ++k) bits.push_back(static_cast<int>((run - 3) >> k) & 1);
            i += run;
        } else {
            bits.push_back(0);
            // A pair of equal bytes also lands here and is written one literal at a time. `run` is
            // set back to the one byte consumed because the code lookup below steps back by it.
            run = 1;
            i += 1;
        }
        // `i` has already moved on, so `i - run` is the first byte of the run or the literal
        // itself.
        const std::vector<int>& code = codes[input[i - run]];
        bits.insert(bits.end(), code.begin(), code.end());
    }
    size_t used = (bits.size() + 7) / 8;
    // 18 bits take 3 bytes: 256 + 16 + 3 = 275, rounded up to a multiple of 16 is 288. The resize
    // must come before the bits are set, because the loop below ORs them into bytes that have to
    // exist and be zero.
    out.resize(((256 + 16 + used) + 15) / 16 * 16, 0);
    for (size_t b = 0; b < bits.size(); ++b) out[256 + b / 8] |= static_cast<uint8_t>(bits[b] << (b % 8));
    return out;
}

TEST_F(CodecTest, EncoderAgreesWithAPlainReadingOfTheRules) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Few or many symbols, many equal weights (ties), runs now and then.
        size_t size = 1 + random() % 3000;
        // Every third round draws from 1 to 4 symbols, which gives long runs and few codes; the
        // others draw from up to 256.
        uint32_t alphabet = 1 + random() % (round % 3 == 0 ? 4 : 256);
        Bytes input(size);
        for (size_t i = 0; i < size; ++i) {
            // One byte in five repeats its predecessor. The other branch reads as `(random() %
            // alphabet) * 7`: it spreads the symbols over the byte range, and because 7 is odd,
            // two different symbols still give different bytes after the cut to 8 bits.
            input[i] = random() % 5 == 0 && i > 0 ? input[i - 1] : static_cast<uint8_t>(random() % alphabet * 7);
        }
        EXPECT_EQ(PckStream_EncodeHuffmanRle(input), ReferenceEncode(input));
    }
}

TEST_F(CodecTest, DecodingToFewerBytesCutsRuns) {
    Bytes packed = Encode(Bytes(40, 0x07), 4096);
    // One byte more than the 19 asked for, as a guard. The first run fills 18 bytes, so just one
    // byte of the second run may be written.
    Bytes decoded(20, 0xAA);
    ASSERT_TRUE(PckCodec_DecodeHuffmanRle(19, decoded.data(), static_cast<uint32_t>(packed.size()), packed.data(),
                                          nullptr, nullptr));
    EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + 19), Bytes(19, 0x07));
    EXPECT_EQ(decoded[19], 0xAA) << "the second run is cut at the end of the output";
}

TEST_F(CodecTest, DecoderRejections) {
    Bytes good = Encode(Bytes{0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02}, 4096);  // 288 bytes
    // 300 bytes and a non-zero output length get past the size rule, so the rejection has to come
    // from the weight table with its single entry.
    Bytes oneWeight(300, 0);
    oneWeight[5] = 9;
    // The first token needs the window at 256..259: a stream of 259 bytes is
    // too short by the size rule. With 260 bytes, four tokens (10 bits) start
    // in byte 256; the fifth would start in byte 257, whose window passes the
    // end, although the bits it needs are there. The three runs of 40 equal
    // bytes take 18 bits; asked for 400 bytes, the zero bits behind them read
    // as 2-bit literals of the other symbol until token 108 starts at byte
    // 285 > 288 - 4, with 400 - 40 - 107 bytes left.
    Bytes truncated = Encode(Bytes(40, 0x07), 4096);
    struct Case {
        const char* name;
        Bytes packed;
        // Kept apart from `packed.size()` so that the same 288 good bytes can be presented to the
        // decoder as a shorter stream.
        uint32_t packedSize;
        uint32_t output;
        std::string line;
    };
    const Case cases[] = {
        {"no output", good, 288, 0, "PckCodec_DecodeHuffmanRle: rejected stream (source 288 bytes, output 0)"},
        {"259 bytes", good, 259, 7, "PckCodec_DecodeHuffmanRle: rejected stream (source 259 bytes, output 7)"},
        {"one non-zero weight", oneWeight, 300, 4,
         "PckCodec_DecodeHuffmanRle: rejected frequency table with fewer than two symbols"},
        {"window beyond packed size - 4", good, 260, 7,
         "PckCodec_DecodeHuffmanRle: stream ends early (source 260 bytes, 3 output bytes left)"},
        {"more output than the stream holds", truncated, 288, 400,
         "PckCodec_DecodeHuffmanRle: stream ends early (source 288 bytes, 253 output bytes left)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        // The 8 extra bytes keep the buffer non-empty in the row that asks for 0 bytes of output.
        Bytes out(c.output + 8);
        uint32_t error = 0, length = 77;
        EXPECT_FALSE(PckCodec_DecodeHuffmanRle(c.output, out.data(), c.packedSize, c.packed.data(), &length, &error));
        EXPECT_EQ(error, 20u);
        // A rejected decode leaves the caller's length alone, so it still holds its starting value
        // of 77.
        EXPECT_EQ(length, 77u);
        // Must stop the test when no line was logged, since the next check reads `logLines[0]`.
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0], c.line);
    }
}

TEST_F(CodecTest, EncoderRejectionsAndCapacity) {
    struct Case {
        const char* name;
        Bytes input;
        uint32_t capacity;
        bool ok;
    };
    // A capacity of 260 leaves 4 bytes behind the 256-byte table, which is still refused. One
    // input byte packs to 256 + 16 + 1 = 273, rounded up to 288, so 287 fails and 288 passes.
    const Case cases[] = {
        {"empty input", {}, 4096, false},
        {"capacity 255", {1}, 255, false},
        {"stream area of 4 bytes", {1}, 260, false},
        {"1 byte needs 288", {1}, 287, false},
        {"1 byte fits 288 exactly", {1}, 288, true},
        {"incompressible data does not fit", Bytes(1000, 0), 0, false},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input = c.input;
        uint32_t capacity = c.capacity;
        // Capacity 0 is a marker in the table and is not passed on to the encoder. Of the 700
        // bytes used instead, the table takes 256, which leaves 444 for 1,000 random bytes.
        if (capacity == 0) {  // random bytes: about 8 bits each, so 700 bytes of room are too few
            for (uint8_t& b : input) b = static_cast<uint8_t>(random());
            capacity = 700;
        }
        bool ok = false;
        uint32_t error = 0;
        Encode(input, capacity, &ok, &error);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(error, c.ok ? 0u : 20u);
    }
}

TEST_F(CodecTest, StoredMethod) {
    uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char* name;
        uint32_t capacity, packedSize;
        bool ok;
        uint32_t length;
    };
    // The sizes are packed sizes: one byte over a multiple of 4 is accepted, two or three are not.
    // In the last row 8 packed bytes meet a capacity of 5, and the length reported is the 5 bytes
    // that fit.
    const Case cases[] = {
        {"whole words", 12, 12, true, 12},
        {"remainder 1 is accepted", 12, 9, true, 9},
        {"remainder 2 is rejected", 12, 10, false, 0},
        {"remainder 3 is rejected", 12, 11, false, 0},
        {"padding does not pass the capacity", 5, 8, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the longest result of 12 bytes, so that reading the guard at `out[c.length]`
        // stays inside the array.
        uint8_t out[16];
        memset(out, 0xEE, sizeof out);
        uint32_t length = 0, error = 0;
        EXPECT_EQ(PckCodec_DecodeStored(c.capacity, out, c.packedSize, source, &length, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, 20u);
            continue;
        }
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(memcmp(out, source, c.length), 0);
        EXPECT_EQ(out[c.length], 0xEE);
    }
    uint8_t packed[12];
    memset(packed, 0xEE, sizeof packed);
    uint32_t size = 0, error = 0;
    // 5 bytes are padded with zeros to the next multiple of 4, so the packed size is 8 and fills
    // the given capacity exactly.
    EXPECT_TRUE(PckCodec_EncodeStored(8, packed, 5, source, &size, &error));
    EXPECT_EQ(size, 8u);
    // Compares nine bytes, one past the capacity, so the last 0xEE shows that the padding stopped
    // at 8.
    EXPECT_EQ(Bytes(packed, packed + 9), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0xEE}));
    EXPECT_FALSE(PckCodec_EncodeStored(7, packed, 5, source, &size, &error)) << "the padding must fit";
    EXPECT_EQ(error, 20u);
}

TEST_F(CodecTest, FieldGridRoundTripAndCellPoints) {
    Bytes grid = FieldGridImage_Build(5, 4, 11);
    uint32_t capacity = 0x10000;
    Bytes packed(capacity);
    uint32_t size = 0, error = 0;
    ASSERT_TRUE(PckCodec_EncodeFieldGrid(capacity, packed.data(), static_cast<uint32_t>(grid.size()), grid.data(),
                                         &size, &error));
    packed.resize(size);
    EXPECT_EQ(packed, PckStream_EncodeFieldGrid(grid)) << "the engine and the fixture agree";
    // The first word is the size of the intermediate image: the 512-byte header and 16 bytes for
    // each of the 5 * 4 cells, 832 in all. In the full grid a cell takes 128 bytes.
    EXPECT_EQ(Bytes_GetU32(packed, 0), 512u + 16 * 20);
    // With 64 bytes more than needed, the length checked below has to come from the grid's sides
    // and not from the capacity.
    Bytes decoded(grid.size() + 64, 0xEE);
    uint32_t length = 0;
    ASSERT_TRUE(PckCodec_DecodeFieldGrid(static_cast<uint32_t>(decoded.size()), decoded.data(), size, packed.data(),
                                         &length, &error));
    EXPECT_EQ(length, grid.size());
    EXPECT_EQ(decoded[grid.size()], 0xEE);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            // Cells lie row by row behind the header: cell (1, 1) is number 6 and starts at 512 +
            // 6 * 128 = 1280.
            size_t cell = 512 + (y * 5 + x) * 128;
            // These four words are the 16 bytes per cell that go through the packed form
            // unchanged. The words at 64 and 68 are checked against formulas in x and y instead.
            for (size_t word : {72, 76, 80, 84}) EXPECT_EQ(Bytes_GetU32(decoded, cell + word), Bytes_GetU32(grid, cell + word));
            EXPECT_EQ(static_cast<int32_t>(Bytes_GetU32(decoded, cell + 64)), static_cast<int32_t>(2305 * x + 1152 * y));
            // `y` is made signed before the product, so that row 1 expects -1999 and not a large
            // unsigned number.
            EXPECT_EQ(static_cast<int32_t>(Bytes_GetU32(decoded, cell + 68)), -1999 * static_cast<int32_t>(y));
            EXPECT_EQ(Bytes_GetU32(decoded, cell + 0), 0u);
        }
    }
    // The same point as a plain number, 2305 + 1152 = 3457, independent of the formula used in the
    // loop.
    EXPECT_EQ(Bytes_GetU32(decoded, 512 + (1 * 5 + 1) * 128 + 64), 3457u);
}

// Crafted sizes: an intermediate image whose header claims other sides.
Bytes CraftedFieldGrid(int32_t width, int32_t height, uint32_t imageSize, uint32_t cellsPresent) {
    Bytes image = DataFileHeader_Write({"fld", 0, 1, 0, 0});
    Bytes_PutU32(image, 184, static_cast<uint32_t>(width));
    Bytes_PutU32(image, 188, static_cast<uint32_t>(height));
    // The number of cells really present is chosen separately from the sides, so a header can
    // claim more cells than the image holds. The cells are filled with the byte 3.
    image.resize(512 + 16 * cellsPresent, 3);
    Bytes out(16, 0);
    Bytes stream = PckStream_EncodeHuffmanRle(image);
    out.insert(out.end(), stream.begin(), stream.end());
    // The claimed image size sits in the first word of the 16-byte prefix, outside the compressed
    // stream, so it can also disagree with what the stream holds: one row claims 511 for an image
    // of 768 bytes.
    Bytes_PutU32(out, 0, imageSize);
    return out;
}

TEST_F(CodecTest, FieldGridRejectsCraftedSizesBeforeWriting) {
    struct Case {
        const char* name;
        Bytes input;  // the packed grid (decoder) or the grid image (encoder)
        uint32_t capacity;
        std::string line;
        bool encode = false;
    };
    // Encoder inputs: a grid image with these sides and no cells, and one
    // image a byte shorter than its cells.
    auto sides = [](uint32_t width, uint32_t height) {
        Bytes grid = FieldGridImage_Build(0, 4, 1);
        Bytes_PutU32(grid, 184, width);
        Bytes_PutU32(grid, 188, height);
        return grid;
    };
    Bytes shortGrid = FieldGridImage_Build(4, 4, 1);
    // 4 x 4 cells need 512 + 16 * 128 = 2560 bytes; the image is left with 2559.
    shortGrid.resize(shortGrid.size() - 1);
    // Rows are sized so that the named check is what fails. The 140 x 1 decoder row has all its
    // cells, and its output of 512 + 140 * 128 = 18,432 bytes fits the capacity, which leaves the
    // side limit. 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits, so a 512-byte image would seem
    // complete. The capacity 128 * 20 - 1 is one byte short of the 2560 needed.
    const Case cases[] = {
        {"width 0", CraftedFieldGrid(0, 4, 512, 0), 0x10000,
         "PckCodec_DecodeFieldGrid: rejected grid 0x4 (image 512 bytes, capacity 65536)"},
        {"negative height", CraftedFieldGrid(4, -4, 512 + 16 * 16, 16), 0x10000,
         "PckCodec_DecodeFieldGrid: rejected grid 4x4294967292 (image 768 bytes, capacity 65536)"},
        {"product that wraps 32 bits", CraftedFieldGrid(0x10000, 0x10000, 512, 0), 0x10000,
         "PckCodec_DecodeFieldGrid: rejected grid 65536x65536 (image 512 bytes, capacity 65536)"},
        {"side beyond the field grid's limit", CraftedFieldGrid(140, 1, 512 + 16 * 140, 140), 0x100000,
         "PckCodec_DecodeFieldGrid: rejected grid 140x1 (image 2752 bytes, capacity 1048576)"},
        {"image smaller than its cells", CraftedFieldGrid(4, 4, 512 + 16 * 15, 15), 0x10000,
         "PckCodec_DecodeFieldGrid: rejected grid 4x4 (image 752 bytes, capacity 65536)"},
        {"capacity too small", CraftedFieldGrid(4, 4, 512 + 16 * 16, 16), 128 * 20 - 1,
         "PckCodec_DecodeFieldGrid: rejected grid 4x4 (image 768 bytes, capacity 2559)"},
        {"15 bytes", Bytes(15, 0), 0x10000,
         "PckCodec_DecodeFieldGrid: rejected malformed field grid (source 15 bytes, capacity 65536)"},
        {"image below 512 bytes", CraftedFieldGrid(4, 4, 511, 16), 0x10000,
         "PckCodec_DecodeFieldGrid: rejected malformed field grid (source 352 bytes, capacity 65536)"},
        // The encoder checks the sides before any size arithmetic, as the decoder does.
        {"encoder: width 0", FieldGridImage_Build(0, 4, 1), 4096,
         "PckCodec_EncodeFieldGrid: rejected grid 0x4 (image 512 bytes, capacity 4096)", true},
        {"encoder: image shorter than its cells", shortGrid, 4096,
         "PckCodec_EncodeFieldGrid: rejected grid 4x4 (image 2559 bytes, capacity 4096)", true},
        // (2^58 + 4) * 128 wraps to 512: the 512-byte image would pass.
        {"encoder: sides whose size wraps 64 bits", sides(0x20000000, 0x20000000), 4096,
         "PckCodec_EncodeFieldGrid: rejected grid 536870912x536870912 (image 512 bytes, capacity 4096)", true},
        {"encoder: negative width", sides(0xFFFFFFFC, 4), 4096,
         "PckCodec_EncodeFieldGrid: rejected grid 4294967292x4 (image 512 bytes, capacity 4096)", true},
        {"encoder: side beyond the field grid's limit", sides(140, 1), 4096,
         "PckCodec_EncodeFieldGrid: rejected grid 140x1 (image 512 bytes, capacity 4096)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        Bytes out(c.capacity, 0xEE);
        uint32_t error = 0;
        // Encoder and decoder take the same parameters, so one call below serves both kinds of
        // row.
        auto codec = c.encode ? PckCodec_EncodeFieldGrid : PckCodec_DecodeFieldGrid;
        EXPECT_FALSE(codec(c.capacity, out.data(), static_cast<uint32_t>(c.input.size()), c.input.data(), nullptr,
                           &error));
        EXPECT_EQ(error, 20u);
        // Compares the whole output buffer, so a rejection that comes after even one byte other
        // than 0xEE was written fails here.
        EXPECT_EQ(out, Bytes(c.capacity, 0xEE)) << "nothing written";
        ASSERT_FALSE(logLines.empty());
        // Only the last line is compared, so a row may log others before it. The check above
        // guards `back()`, which needs at least one line.
        EXPECT_EQ(logLines.back(), c.line);
    }
}

}  // namespace
