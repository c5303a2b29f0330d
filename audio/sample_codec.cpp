// The .sam checks, the block bit code and the fixed-point inverse transform.
#include "audio/sample_codec.h"

#include <cstring>

#include "audio/mixer.h"
#include "core/arena.h"
#include "core/errors.h"
#include "core/fixedmath.h"
#include "core/log.h"
#include "core/text.h"

// Decodes .sam files into 16-bit stereo samples and registers them with the mixer. After the
// header checks, each block is unpacked from a variable-length bit code into 256 coefficients, and
// an inverse cosine transform turns these into 256 mono values, each written to both channels. The
// transform reads shared tables, which the decoder builds if they do not exist yet. A block's
// length is known only after unpacking, so blocks must be decoded in file order.
SampleCodecTableSet* SampleCodecTables;

// Does nothing once the tables exist. The global pointer is set only after both tables are filled,
// so a non-null pointer means complete tables.
uint32_t SampleCodec_BuildTables() {
    if (SampleCodecTables != nullptr) return 0;
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(sizeof(SampleCodecTableSet), &block); error != 0) return error;
    auto* tables = static_cast<SampleCodecTableSet*>(block);
    // Row m holds the cosine of m(2k + 1) x 64 in 16-bit angle units, with 12 fraction bits; the
    // constant row is 4096 / sqrt(2), about 2896.
    for (uint32_t m = 0; m < 256; ++m) {
        for (uint32_t k = 0; k < 256; ++k) {
            tables->forwardBasis[m][k] =
                m == 0 ? int16_t{2896} : static_cast<int16_t>(FixedMath_Cos((64 * m * (2 * k + 1)) & 0xFFFF) >> 16);
        }
    }
    // The same cosines with 14 fraction bits, indexed by output first so that the inverse
    // transform walks memory in sequence. Column 0 is 16384 / sqrt(2), about 11585.
    for (uint32_t j = 0; j < 256; ++j) {
        for (uint32_t k = 0; k < 256; ++k) {
            tables->inverseBasis[j][k] =
                k == 0 ? int16_t{11585} : static_cast<int16_t>(FixedMath_Cos((64 * k * (2 * j + 1)) & 0xFFFF) >> 14);
        }
    }
    SampleCodecTables = tables;
    return 0;
}

namespace {

// Least-significant-bit-first reader over `left` bytes from `next`: bytes
// beyond them are never read and count as zero bits.
struct BitReader {
    const uint8_t* next;
    size_t left;
    uint64_t window;
    uint32_t held;  // bits in the window
    uint64_t used;  // bits consumed

    // Stops with 57 to 64 bits held; adding a byte only at 56 or fewer means no bits are shifted
    // out of the window.
    void Refill() {
        while (held <= 56) {
            uint64_t byte = 0;
            if (left > 0) {
                byte = *next++;
                --left;
            }
            window |= byte << held;
            held += 8;
        }
    }
    uint32_t Take(uint32_t count) {
        if (held < count) Refill();
        uint32_t bits = static_cast<uint32_t>(window & ((uint64_t{1} << count) - 1));
        window >>= count;
        held -= count;
        // Counts padding bits too, so a block that runs past the data reports a length greater
        // than the bytes that remain.
        used += count;
        return bits;
    }
};

// The `count` low bits as a two's-complement number.
int16_t SignExtend(uint32_t bits, uint32_t count) {
    // Flipping the sign bit and subtracting its weight extends the sign: for three bits, 5 becomes
    // 1 - 4 = -3 and 3 becomes 7 - 4 = 3.
    uint32_t sign = 1u << (count - 1);
    return static_cast<int16_t>(static_cast<int32_t>(bits ^ sign) - static_cast<int32_t>(sign));
}

}  // namespace

// Prefix 0 is a zero coefficient; 10, 110 and 111 precede signed values of 3, 6 and 12 bits. A
// block thus takes 256 to 3,840 bits. The caller must compare the returned length with the bytes
// left, because running out of data is not reported here.
uint32_t SampleCodec_UnpackBlock(int16_t coefficients[256], const uint8_t* block, const uint8_t* end) {
    BitReader reader{block, block < end ? static_cast<size_t>(end - block) : 0, 0, 0, 0};
    for (uint32_t k = 0; k < kSampleBlockValues; ++k) {
        if (reader.Take(1) == 0) {
            coefficients[k] = 0;
        } else if (reader.Take(1) == 0) {
            coefficients[k] = SignExtend(reader.Take(3), 3);
        } else if (reader.Take(1) == 0) {
            coefficients[k] = SignExtend(reader.Take(6), 6);
        } else {
            coefficients[k] = SignExtend(reader.Take(12), 12);
        }
    }
    // Blocks are padded to whole 32-bit words: 260 bits used give 36 bytes.
    return static_cast<uint32_t>((reader.used + 31) / 32 * 4);
}

// The tables must exist already. Unpacked coefficients stay within -2048..2047, so each single
// product fits a signed 32-bit integer; only the sums can wrap.
void SampleCodec_InverseTransformBlock(int16_t output[512], const int16_t coefficients[256]) {
    const SampleCodecTableSet* tables = SampleCodecTables;
    // Four outputs share each pass over the coefficients. The sums wrap in
    // unsigned 32-bit arithmetic, as the format defines them.
    for (uint32_t j = 0; j < 256; j += 4) {
        const int16_t* b0 = tables->inverseBasis[j];
        const int16_t* b1 = tables->inverseBasis[j + 1];
        const int16_t* b2 = tables->inverseBasis[j + 2];
        const int16_t* b3 = tables->inverseBasis[j + 3];
        uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (uint32_t k = 0; k < 256; ++k) {
            int32_t x = coefficients[k];
            s0 += static_cast<uint32_t>(x * b0[k]);
            s1 += static_cast<uint32_t>(x * b1[k]);
            s2 += static_cast<uint32_t>(x * b2[k]);
            s3 += static_cast<uint32_t>(x * b3[k]);
        }
        const uint32_t sums[4] = {s0, s1, s2, s3};
        for (uint32_t i = 0; i < 4; ++i) {
            // Bits 11..26 of the sum as a signed 16-bit value, then doubled and clamped.
            int32_t v = static_cast<int16_t>(static_cast<uint16_t>(sums[i] >> 11));
            // With only coefficient 0 set, to 100, the sum is 1,158,500, the shift leaves 565, and
            // all 512 outputs become 1130.
            int32_t y = v + v;
            if (y > 32767) y = 32767;
            if (y < -32768) y = -32768;
            // The mono value goes to left and right, giving the interleaved pairs the mixer plays.
            output[2 * (j + i)] = static_cast<int16_t>(y);
            output[2 * (j + i) + 1] = static_cast<int16_t>(y);
        }
    }
}

static uint32_t ReadU32(const uint8_t* p) {
    uint32_t value;
    // Copied bytewise because the file data need not be aligned for a 32-bit read.
    memcpy(&value, p, 4);
    return value;
}

static void SetDetailNumber(int64_t number) { TextHook_FormatNumber(0x40, 0, 10, 1, number, ErrorDetailText[0]); }

// Sets detail number 100 for a refused file; running out of memory uses 102 instead.
static uint32_t Reject(uint32_t error) {
    SetDetailNumber(100);
    return error;
}

uint32_t SampleCodec_DecodeFile(const void* data, uint32_t size, Sample** out) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < kSampleHeaderBytes) {
        Log_Write("SDL audio: sample rejected: %u bytes, shorter than the header", size);
        return Reject(kErrorSampleMalformed);
    }
    if (ReadU32(bytes) != kSampleMagic || ReadU32(bytes + kSampleVersionOffset) != kSampleConverterVersion) {
        return Reject(kErrorSampleMalformed);
    }
    const uint32_t blocks = ReadU32(bytes + kSampleBlockCountOffset);
    if (blocks == 0) return Reject(kErrorSampleEmpty);
    const uint32_t encoded = size - kSampleHeaderBytes;
    // Every block needs a minimum number of bytes, so an impossible count is refused before it can
    // size the allocation.
    if (blocks > encoded / kSampleMinBlockBytes) {
        Log_Write("SDL audio: sample rejected: %u blocks do not fit its %u encoded bytes", blocks, encoded);
        return Reject(kErrorSampleMalformed);
    }
    if (SampleCodecTables == nullptr) {
        if (uint32_t error = SampleCodec_BuildTables(); error != 0) {
            SetDetailNumber(102);
            return error;
        }
    }
    // 64-bit: blocks x 512 wraps 32 bits from 2^23 blocks on.
    Sample* sample = Sample_Create(uint64_t{blocks} * 2 * kSampleBlockValues);
    if (sample == nullptr) {
        SetDetailNumber(102);
        return kErrorArenaFull;
    }
    const uint8_t* end = bytes + size;
    const uint8_t* block = bytes + kSampleHeaderBytes;
    int16_t coefficients[kSampleBlockValues];
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t blockBytes = SampleCodec_UnpackBlock(coefficients, block, end);
        // The length includes the padding, so the last block must have its full final word in the
        // file. The check also keeps `block` from moving past `end`.
        if (blockBytes > static_cast<uint64_t>(end - block)) {
            Log_Write("SDL audio: sample rejected: block %u of %u runs past its %u encoded bytes", b, blocks, encoded);
            Sample_Destroy(sample);
            return Reject(kErrorSampleMalformed);
        }
        SampleCodec_InverseTransformBlock(sample->values + uint64_t{b} * 2 * kSampleBlockValues, coefficients);
        block += blockBytes;
    }
    *out = sample;
    // Bytes left after the last block are ignored. `*out` is written only on success, so a failed
    // call leaves the caller nothing to free.
    return 0;
}

// The decoded sound has its own memory, so the caller may free `data` afterwards. When decoding
// fails, `*handle` is left unwritten.
uint32_t SdlAudio_DecodeSample(const void* data, uint32_t size, uint64_t* handle) {
    Sample* sample = nullptr;
    if (uint32_t error = SampleCodec_DecodeFile(data, size, &sample); error != 0) return error;
    return SdlAudio_RegisterSample(sample, handle);
}
