// The .sam sample format and its block codec.
//
// A .sam file is the 512-byte data-file header (magic "sam" and a NUL at 0,
// converter version 0x10000 at 12, block count at 176) followed by coded
// blocks. A block holds 256 transform coefficients as a bit stream read from
// each byte's least significant bit; it decodes to 256 mono frames at 22,050
// Hz through the inverse of a 256-point DCT-II in fixed point. Blocks are
// independent and each ends on a 32-bit boundary. Every bit pattern decodes;
// only the header and the sizes are checked.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kSampleHeaderBytes = 512;
inline constexpr uint32_t kSampleMagic = 0x006D6173;  // "sam\0" little-endian
inline constexpr uint32_t kSampleConverterVersion = 0x10000;
inline constexpr uint32_t kSampleVersionOffset = 12;
inline constexpr uint32_t kSampleBlockCountOffset = 176;
inline constexpr uint32_t kSampleBlockValues = 256;     // coefficients, and frames, per block
inline constexpr uint32_t kSampleMinBlockBytes = 32;    // 256 one-bit codes
inline constexpr uint32_t kSampleMaxBlockBytes = 480;   // 256 fifteen-bit codes

// Engine error numbers of a rejected sample.
inline constexpr uint32_t kErrorSampleMalformed = 74;
inline constexpr uint32_t kErrorSampleEmpty = 41;

// The transform's tables, one 256 KiB arena block built once at audio start.
struct SampleCodecTableSet {
    // Q12, row m, column k: the DCT-II basis, kept for encoding (decoding does not read it).
    int16_t forwardBasis[256][256];
    // Q14, row j (output sample), column k (coefficient): cos(pi k (2j + 1) / 512), 11585 for k = 0.
    int16_t inverseBasis[256][256];
};
static_assert(sizeof(SampleCodecTableSet) == 0x40000);
static_assert(offsetof(SampleCodecTableSet, inverseBasis) == 0x20000);

// Null until SampleCodec_BuildTables succeeds; never freed.
extern SampleCodecTableSet* SampleCodecTables;

// Takes 256 KiB from the arena and fills both tables from the sine table;
// 0, or the arena's error number with nothing built. A second call keeps the
// tables it built first.
uint32_t SampleCodec_BuildTables();

// Reads the 256 codes of the block at `block` into `coefficients` and returns
// the block's size in bytes (its code bits rounded up to whole 32-bit words).
// Never reads at or past `end`; bytes there count as zero bits, so a block cut
// short still decodes and reports its full size.
uint32_t SampleCodec_UnpackBlock(int16_t coefficients[256], const uint8_t* block, const uint8_t* end);

// Writes 256 stereo frames (512 values, both channels equal) from 256
// coefficients through the inverse basis. Needs the tables.
void SampleCodec_InverseTransformBlock(int16_t output[512], const int16_t coefficients[256]);

// The LoadSample slot of the SDL driver: checks the file, decodes every block
// and registers the sound with the mixer. 0 and a handle, or an engine error
// number (74 a malformed file, 41 no blocks, the arena's error or 18 when
// memory runs out) with ErrorDetailText[0] holding "100" (file) or "102"
// (memory) and the handle untouched.
uint32_t SdlAudio_DecodeSample(const void* data, uint32_t size, uint64_t* handle);

struct Sample;
// The checks and decoding of SdlAudio_DecodeSample without the registration:
// 0 with *out a new Sample (free it with Sample_Destroy), or the error as above.
uint32_t SampleCodec_DecodeFile(const void* data, uint32_t size, Sample** out);
