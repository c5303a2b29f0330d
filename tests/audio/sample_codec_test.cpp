// The .sam codec: the bit code read by hand, the fixed-point transform with
// its wrap and clamp, the file checks with their log lines, and round trips
// through the fixture writer.
#include <cmath>
#include <cstring>
#include <random>

#include "audio_support.h"
#include "core/errors.h"
#include "core/lowmemory.h"

namespace {

// Checks the sample decoder by stage and as a whole: unpacking 256 coefficients from a bit stream,
// transforming them into 512 interleaved values, and decoding complete files. Expected results
// come from bytes packed by hand, from the cosine formula, or from the fixture writer, whose
// blocks must decode to what went in. This fixture builds the shared tables before each test
// because the transform reads them. The rejection tests use the mixer fixture and enter through
// the driver's load call, where a bad file must yield its error, detail text and log line and
// leave the caller's handle unchanged.
class SampleCodecTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_EQ(SampleCodec_BuildTables(), 0u);
    }
};

struct BitCase {
    const char* name;
    std::vector<uint8_t> bytes;        // the block's leading bytes; the rest of `space` is zero
    uint32_t space;                    // bytes available before the data end
    std::vector<int16_t> expectLeading;  // first coefficients; the others are 0
    uint32_t expectSize;
};

TEST_F(SampleCodecTest, UnpacksCodesReadByHand) {
    // Bits are read from the least significant end of each byte. A zero costs 1 bit, and 3-, 6-
    // and 12-bit values cost 5, 9 and 15 with their prefix. The size is rounded up to 32-bit
    // words: the first case has 15 + 255 = 270 bits, which takes nine words, or 36 bytes.
    const BitCase cases[] = {
        // 1,1,1 then twelve value bits 0x800 (least significant first): -2048.
        {"12-bit 0x800", {0x07, 0x40}, 64, {-2048}, 36},
        // 1,1,1 then 0x7FF: 2047.
        {"12-bit 0x7FF", {0xFF, 0x3F}, 64, {2047}, 36},
        // 1,0 then 0,0,1: -4; then 1,0 then 1,1,0: 3.
        {"3-bit 4 and 3", {0xB1, 0x01}, 64, {-4, 3}, 36},
        // 1,1,0 then six bits 000001: -32; then 0, then 1,1,0 then 111110: 31.
        {"6-bit -32 and 31", {0x03, 0xED, 0x03}, 64, {-32, 0, 31}, 36},
        {"256 zero codes", {}, 64, {}, 32},
        // Eight 5-bit codes of 1 and 248 zero codes: 288 bits, nine words, no padding.
        {"codes end on a word", {0xA5, 0x94, 0x52, 0x4A, 0x29}, 64, {1, 1, 1, 1, 1, 1, 1, 1}, 36},
    };
    for (const BitCase& c : cases) {
        std::vector<uint8_t> data(c.space, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), data.begin());
        int16_t coefficients[256];
        // Filling with 0x5555 exposes a coefficient that the unpacker skips; a zeroed array would
        // hide it, since most expected values are 0.
        memset(coefficients, 0x55, sizeof coefficients);
        EXPECT_EQ(SampleCodec_UnpackBlock(coefficients, data.data(), data.data() + data.size()), c.expectSize) << c.name;
        for (int k = 0; k < 256; ++k) {
            int16_t expected = k < static_cast<int>(c.expectLeading.size()) ? c.expectLeading[k] : 0;
            ASSERT_EQ(coefficients[k], expected) << c.name << " coefficient " << k;
        }
    }
}

TEST_F(SampleCodecTest, FifteenBitCodesFill480Bytes) {
    SamBlock block;
    // These values all lie outside -32..31, so each needs the 15-bit code: 256 x 15 = 3840 bits,
    // exactly 120 words. With no padding, codeBytes and the packed size agree.
    for (int k = 0; k < 256; ++k) block[k] = static_cast<int16_t>(k % 2 == 0 ? -2048 + k : 2047 - k);
    uint32_t codeBytes = 0;
    std::vector<uint8_t> packed = SamWriter_PackBlock(block, &codeBytes);
    ASSERT_EQ(packed.size(), 480u);
    EXPECT_EQ(codeBytes, 480u);
    int16_t coefficients[256];
    EXPECT_EQ(SampleCodec_UnpackBlock(coefficients, packed.data(), packed.data() + packed.size()), 480u);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(coefficients[k], block[k]) << k;
}

TEST_F(SampleCodecTest, ABlockCutShortDecodesWithZeroBitsAndReportsItsFullSize) {
    SamBlock block;
    block.fill(-2048);  // 256 x 15 bits = 480 bytes
    std::vector<uint8_t> packed = SamWriter_PackBlock(block);
    // Only the first two bytes are there: the first code, the first bit of
    // the second (a 5-bit code of value 0 with the zero bits after it), then
    // 254 one-bit codes: 274 bits, nine words.
    int16_t coefficients[256];
    // The returned size counts the bits the codes used, not the bytes that were there. A result
    // larger than the input, 36 against 2 here, is how a cut block can be recognised.
    EXPECT_EQ(SampleCodec_UnpackBlock(coefficients, packed.data(), packed.data() + 2), 36u);
    EXPECT_EQ(coefficients[0], -2048);
    for (int k = 1; k < 256; ++k) ASSERT_EQ(coefficients[k], 0) << k;
    // 40 bytes: the first two codes whole, the third cut after 5 bits.
    SampleCodec_UnpackBlock(coefficients, packed.data(), packed.data() + 4);
    EXPECT_EQ(coefficients[1], -2048);
    EXPECT_EQ(coefficients[2], 0);
    // No byte at all.
    EXPECT_EQ(SampleCodec_UnpackBlock(coefficients, packed.data(), packed.data()), 32u);
}

TEST_F(SampleCodecTest, RandomCoefficientsRoundTripExactly) {
    std::mt19937 random(24);
    for (int round = 0; round < 50; ++round) {
        SamBlock block;
        // The four ranges aim at the code widths: -4..3 fits 3 bits, -32..31 fits 6, -2048..2047
        // needs up to 12, and -1..0 is mostly zeros.
        const int range = std::array<int, 4>{4, 32, 2048, 1}[round % 4];
        for (int16_t& value : block) {
            value = static_cast<int16_t>(static_cast<int>(random() % (2 * range)) - range);
            // Extra one-bit codes shift the longer ones to varying bit offsets, so codes cross
            // byte and word borders in many ways. The seed is constant, so a failing round can be
            // repeated.
            if (random() % 3 == 0) value = 0;
        }
        std::vector<uint8_t> packed = SamWriter_PackBlock(block);
        int16_t coefficients[256];
        ASSERT_EQ(SampleCodec_UnpackBlock(coefficients, packed.data(), packed.data() + packed.size()), packed.size());
        for (int k = 0; k < 256; ++k) ASSERT_EQ(coefficients[k], block[k]) << "round " << round << " k " << k;
    }
}

TEST_F(SampleCodecTest, InverseBasisHoldsTheScaledCosines) {
    const SampleCodecTableSet* t = SampleCodecTables;
    for (int j = 0; j < 256; j += 17) {
        // The constant term carries an extra factor of 1 / sqrt(2): 16384 becomes 11585 and 4096
        // becomes 2896. The two tables are also indexed the opposite way round, inverse by sample
        // then coefficient, forward by coefficient then sample.
        EXPECT_EQ(t->inverseBasis[j][0], 11585);
        EXPECT_EQ(t->forwardBasis[0][j], 2896);
        for (int k = 1; k < 256; k += 13) {
            EXPECT_NEAR(t->inverseBasis[j][k], 16384.0 * std::cos(M_PI * k * (2 * j + 1) / 512.0), 1.0) << j << "," << k;
            EXPECT_NEAR(t->forwardBasis[k][j], 4096.0 * std::cos(M_PI * k * (2 * j + 1) / 512.0), 1.0) << k << "," << j;
        }
    }
    EXPECT_EQ(t->inverseBasis[0][128], 11585);  // cos(pi / 4) in Q14, truncated
}

TEST_F(SampleCodecTest, LoneDcCoefficientGivesOneValue) {
    int16_t coefficients[256] = {1000};
    int16_t output[512];
    SampleCodec_InverseTransformBlock(output, coefficients);
    // 1000 x 11585 = 11585000, shifted right by 11 gives 5656, and doubling gives 11312. The shift
    // drops the fraction before the doubling, so the result is even. The 512 values are 256 frames
    // with the same value on both channels.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(output[i], 11312) << i;
}

TEST_F(SampleCodecTest, SumWrapsIn32BitsBeforeTheShiftAndOnlyTheDoublingClamps) {
    int16_t coefficients[256];
    for (int16_t& value : coefficients) value = 2047;
    int16_t output[512];
    SampleCodec_InverseTransformBlock(output, coefficients);
    const SampleCodecTableSet* t = SampleCodecTables;
    int wrapped = 0, clamped = 0;
    for (int j = 0; j < 256; ++j) {
        // The reference repeats the arithmetic in 64 bits, so it can tell when the 32-bit sum
        // overflows. The order matters: wrap, shift, narrow to 16 bits, double, clamp.
        int64_t exact = 0;
        for (int k = 0; k < 256; ++k) exact += int64_t{2047} * t->inverseBasis[j][k];
        uint32_t sum = static_cast<uint32_t>(exact);  // two's-complement wrap
        // Narrowing keeps bits 11 to 26 of the sum, so the unsigned shift gives the same result as
        // a signed one would.
        int32_t v = static_cast<int16_t>(static_cast<uint16_t>(sum >> 11));
        int32_t y = std::clamp(v + v, -32768, 32767);
        if (exact > INT32_MAX || exact < INT32_MIN) ++wrapped;
        if (v + v != y) ++clamped;
        ASSERT_EQ(output[2 * j], y) << j;
        ASSERT_EQ(output[2 * j + 1], y) << j;
    }
    EXPECT_GT(wrapped, 0);  // the case does test the wrap
    EXPECT_GT(clamped, 0);  // and the clamp of the doubling
    // Sample 0's sum is about 5.46e9: it wraps to a value that is not the clamped maximum.
    EXPECT_NE(output[0], 32767);
}

struct Rejection {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t error;
    const char* line;  // nullptr: no log line
};

// The vector is taken by value, so the caller's good file stays intact and can serve several
// cases.
std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<Rejection> Rejections() {
    SamBlock five;
    five.fill(0);
    five[0] = 1;  // 260 code bits: 33 code bytes in a 36-byte block
    SamFileOptions cut;
    cut.cutLastPadding = true;
    SamFileOptions badMagic;
    badMagic.magic = "sa";
    SamFileOptions badVersion;
    badVersion.converterVersion = 0x10001;
    SamFileOptions noBlocks;
    noBlocks.blockCount = 0;
    SamFileOptions allBlocks;
    allBlocks.blockCount = 0xFFFFFFFF;
    SamBlock wide;
    wide.fill(-2048);  // 480 bytes
    const std::vector<uint8_t> good = SamWriter_Build({five});
    // A block takes at least 32 bytes, the size of 256 zero codes, and the count is checked
    // against that before decoding. Three blocks need 96, so 72 encoded bytes fail at once. With
    // 103 the count passes and decoding fails at the third block, which has 31 bytes left and
    // needs 32.
    return {
        {"511 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 511), 74,
         "SDL audio: sample rejected: 511 bytes, shorter than the header"},
        {"no bytes", {}, 74, "SDL audio: sample rejected: 0 bytes, shorter than the header"},
        {"wrong magic", SamWriter_Build({five}, badMagic), 74, nullptr},
        {"magic without its NUL", WithU32(good, 0, 0x786D6173), 74, nullptr},
        {"wrong converter version", SamWriter_Build({five}, badVersion), 74, nullptr},
        {"block count 0", SamWriter_Build({five}, noBlocks), 41, nullptr},
        {"512 bytes and one block", SamWriter_Build({}, SamFileOptions{"sam", 0x10000, 1, false, {}}), 74,
         "SDL audio: sample rejected: 1 blocks do not fit its 0 encoded bytes"},
        {"block count 0xFFFFFFFF", SamWriter_Build({five}, allBlocks), 74,
         "SDL audio: sample rejected: 4294967295 blocks do not fit its 36 encoded bytes"},
        {"missing last padding word", SamWriter_Build({five}, cut), 74,
         "SDL audio: sample rejected: block 0 of 1 runs past its 33 encoded bytes"},
        // Two blocks counted, 36 + 480 bytes would be needed: the second runs past.
        {"second block runs past", Truncated(SamWriter_Build({five, wide}), 512 + 136), 74,
         "SDL audio: sample rejected: block 1 of 2 runs past its 136 encoded bytes"},
        {"one block more than written",
         SamWriter_Build({five, five}, SamFileOptions{"sam", 0x10000, 3, false, std::vector<uint8_t>(31, 0)}), 74,
         "SDL audio: sample rejected: block 2 of 3 runs past its 103 encoded bytes"},
        {"more blocks than minimal blocks fit",
         SamWriter_Build({five, five}, SamFileOptions{"sam", 0x10000, 3, false, {}}), 74,
         "SDL audio: sample rejected: 3 blocks do not fit its 72 encoded bytes"},
    };
}

uint32_t valueAllocations;
// Counts the request and still serves it, so decoding continues to the point where the block runs
// out.
void* CountingAllocate(uint64_t bytes) {
    ++valueAllocations;
    return LowMemory_Alloc(static_cast<size_t>(bytes), false);
}

using SampleRejectionTest = MixerTest;

TEST_F(SampleRejectionTest, MalformedFilesAreRejectedWithTheirLineAndDetail100) {
    void* (*savedAllocate)(uint64_t) = SampleHook_AllocateValues;
    SampleHook_AllocateValues = CountingAllocate;
    for (const Rejection& c : Rejections()) {
        CapturedLines.clear();
        // Seeding the detail text and the handle with known values shows what this load wrote: the
        // detail must become "100" and the handle must stay 0xABCD.
        ErrorDetail_SetAscii(0, "untouched");
        valueAllocations = 0;
        const uint32_t voicesBefore = SdlAudio_VoiceCount();
        uint64_t handle = 0xABCD;
        // The checks in this loop are EXPECT, not ASSERT, because an ASSERT would return before
        // the allocation hook is restored and leave the counter installed for later tests.
        EXPECT_EQ(SoundDriver_LoadSample(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &handle), c.error)
            << c.name;
        EXPECT_EQ(handle, 0xABCDu) << c.name;
        EXPECT_STREQ(ErrorDetail_Narrow(0), "100") << c.name;
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << c.name << ": expected \"" << c.line << "\", got "
                                        << (CapturedLines.empty() ? "nothing" : CapturedLines.back());
        } else {
            // gtest evaluates the message only when the check fails, so front() is reached only if
            // there is a line.
            EXPECT_TRUE(CapturedLines.empty()) << c.name << ": " << CapturedLines.front();
        }
        EXPECT_EQ(SdlAudio_VoiceCount(), voicesBefore) << c.name;
        // Only a block running past the end is found after the decoded sound
        // was made (and freed again); the header checks allocate nothing.
        const bool decoding = c.line != nullptr && std::string(c.line).find("runs past") != std::string::npos;
        EXPECT_EQ(valueAllocations, decoding ? 1u : 0u) << c.name;
    }
    SampleHook_AllocateValues = savedAllocate;
    // Checked once after the whole list: a rejected load that kept a slot would still show up
    // here.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(SoundSampleTable[i], 0u);
}

TEST_F(SampleRejectionTest, TrailingBytesAfterTheLastBlockAreIgnored) {
    SamFileOptions options;
    options.trailing = std::vector<uint8_t>(100, 0xFF);
    // One block is counted, so decoding ends after it and the 100 bytes of 0xFF are never taken
    // for codes.
    const std::vector<uint8_t> bytes = SamWriter_Build({SamBlock{500}}, options);
    uint64_t handle = 0;
    ASSERT_EQ(SoundDriver_LoadSample(bytes.data(), static_cast<uint32_t>(bytes.size()), &handle), 0u);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(SoundSampleTable[0], handle);
}

void* RefuseAllocation(uint64_t) { return nullptr; }
uint32_t (*realArenaAlloc)(uint32_t, void**);
// Refuses only requests of exactly 64 bytes, the handle block's size, and passes the others on.
// The decoded sound can thus be made first, and the failure comes after it.
uint32_t RefuseSmallArenaBlocks(uint32_t size, void** out) { return size == 64 ? 19 : realArenaAlloc(size, out); }

TEST_F(SampleRejectionTest, MemoryFailuresAreRejectionsWithDetail102) {
    const std::vector<uint8_t> bytes = ConstantSam({100, 200});
    struct Case {
        const char* name;
        void (*arrange)();
        uint32_t error;
    } cases[] = {
        {"decoded sound cannot be allocated", [] { SampleHook_AllocateValues = RefuseAllocation; }, 18},
        {"arena refuses the handle block",
         [] {
             // The real function must be saved before the hook is replaced. The other way round,
             // the fake would call itself for any other size.
             realArenaAlloc = ArenaHooks.Alloc;
             ArenaHooks.Alloc = RefuseSmallArenaBlocks;
         },
         19},
    };
    for (const Case& c : cases) {
        void* (*savedAllocate)(uint64_t) = SampleHook_AllocateValues;
        // The hooks are put back right after the load and before the checks, so one case's failure
        // cannot disturb the next.
        ArenaHookTable savedArena = ArenaHooks;
        c.arrange();
        uint64_t handle = 0x77;
        EXPECT_EQ(SoundDriver_LoadSample(bytes.data(), static_cast<uint32_t>(bytes.size()), &handle), c.error) << c.name;
        SampleHook_AllocateValues = savedAllocate;
        ArenaHooks = savedArena;
        EXPECT_EQ(handle, 0x77u) << c.name;
        EXPECT_STREQ(ErrorDetail_Narrow(0), "102") << c.name;
        EXPECT_EQ(SdlAudio_VoiceCount(), 0u) << c.name;
    }
}

TEST_F(SampleCodecTest, ToneRoundTripsWithinTheCodersQuantisation) {
    // The length is eight whole blocks of 256, so the decoded frame count equals the input length
    // and no padding has to be allowed for.
    const std::vector<int16_t> tone = SamWriter_Tone(1000.0, 12000, 256 * 8);
    const std::vector<uint8_t> bytes = SamWriter_Build(SamWriter_EncodePcm(tone));
    Sample* sample = nullptr;
    ASSERT_EQ(SampleCodec_DecodeFile(bytes.data(), static_cast<uint32_t>(bytes.size()), &sample), 0u);
    ASSERT_EQ(Sample_Frames(sample), tone.size());
    double squares = 0;
    int worst = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        // The tone has one channel and the decoder writes it to both, so comparing the left value
        // with the input is enough.
        ASSERT_EQ(sample->values[2 * i], sample->values[2 * i + 1]);
        int difference = std::abs(sample->values[2 * i] - tone[i]);
        worst = std::max(worst, difference);
        squares += double(difference) * difference;
    }
    Sample_Destroy(sample);
    // One coefficient step is 16 output units spread over the block; the
    // rounding of 256 coefficients and the basis truncation stay well below 1%.
    EXPECT_LT(std::sqrt(squares / tone.size()), 80.0);
    EXPECT_LT(worst, 300);
}

TEST_F(SampleCodecTest, ConstantBlocksDecodeToTheirValues) {
    // The negative value shows the rounding: -7 x 11585 = -81095, which shifts down to -40 and
    // doubles to -80, not the -78 that rounding toward zero would give. 2047 gives 11579 and then
    // 23158, still below the clamp.
    const std::vector<uint8_t> bytes = ConstantSam({1000, -7, 0, 2047});
    Sample* sample = nullptr;
    ASSERT_EQ(SampleCodec_DecodeFile(bytes.data(), static_cast<uint32_t>(bytes.size()), &sample), 0u);
    ASSERT_EQ(Sample_Frames(sample), 1024u);
    const int16_t expected[] = {11312, ConstantValue(-7), 0, ConstantValue(2047)};
    // Dividing the frame number by 256 picks the block it came from, so a value that spilled over
    // a block border would fail at that frame.
    for (uint64_t f = 0; f < 1024; ++f) ASSERT_EQ(sample->values[2 * f], expected[f / 256]) << f;
    Sample_Destroy(sample);
}

}  // namespace
