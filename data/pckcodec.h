// The package entry codec: the three packing methods of package entries.
//
// Method 0 is a static Huffman code over bytes mixed with run-length codes;
// its bit order, tree building and tie-breaks decide the bytes on disk, so a
// file packed by any implementation decodes here and the other way round.
// Method 1 is stored. Method 2 repacks the cells of a field grid into a
// smaller image and codes that with method 0.
//
// Every coder returns a success flag; on failure the engine error number goes
// to the out error (20, or the arena's error for method 2's work image). Out
// pointers may be null. Main thread only: the tree and frequency tables are
// shared work areas.
#pragma once

#include <cstdint>

using PckDecodeFn = bool (*)(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                             uint32_t* length, uint32_t* error);
using PckEncodeFn = bool (*)(uint32_t capacity, void* destination, uint32_t size, const void* input,
                             uint32_t* packedSize, uint32_t* error);

enum PckMethod : uint32_t {
    kPckMethodHuffmanRle = 0,
    kPckMethodStored = 1,
    kPckMethodFieldGrid = 2,
};

// The codec slots: decode methods 0, 1, 2, an empty slot, encode methods 0,
// 1, 2, an empty slot.
struct PckCodecSlotTable {
    PckDecodeFn decode[4];
    PckEncodeFn encode[4];
};
extern PckCodecSlotTable PckCodecTable;

// Method 0. Decoding always fills `capacity` bytes (the length reported);
// the stream must hold at least the 256-byte table and four bytes. Encoding
// reports the packed size: 256 + 16 + the stream bytes used, rounded up to a
// multiple of 16, never more than `capacity`.
bool PckCodec_DecodeHuffmanRle(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                               uint32_t* length, uint32_t* error);
bool PckCodec_EncodeHuffmanRle(uint32_t capacity, void* destination, uint32_t size, const void* input,
                               uint32_t* packedSize, uint32_t* error);
// Method 1. Decoding copies the packed bytes, at most `capacity` of them, and
// reports the bytes copied; a packed size of 4k + 2 or 4k + 3 is rejected.
// Encoding copies the input and reports its size rounded up to 4 (the padding
// is zero and must fit the capacity).
bool PckCodec_DecodeStored(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                           uint32_t* length, uint32_t* error);
bool PckCodec_EncodeStored(uint32_t capacity, void* destination, uint32_t size, const void* input,
                           uint32_t* packedSize, uint32_t* error);
// Method 2. The input is a field grid image: a 512-byte header (width at 184,
// height at 188) and width x height cells of 128 bytes. Decoding reports
// 512 + 128 x width x height; nothing is written to the destination before
// every size check passed. Both refuse sides outside 1..kFieldGridMaxSide.
bool PckCodec_DecodeFieldGrid(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                              uint32_t* length, uint32_t* error);
bool PckCodec_EncodeFieldGrid(uint32_t capacity, void* destination, uint32_t size, const void* input,
                              uint32_t* packedSize, uint32_t* error);

// The largest side of a field grid the decoder and the encoder accept.
inline constexpr int32_t kFieldGridMaxSide = 139;
