// The fuzz input of a decoder: a 32-bit output capacity (bounded, so that a
// run stays quick), then the packed bytes. The output buffer is exactly the
// capacity, so the sanitizers see any write past it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct DecoderInput {
    uint32_t capacity;
    const uint8_t* packed;
    uint32_t packedSize;
};

inline bool DecoderInput_Split(const uint8_t* data, size_t size, uint32_t maxCapacity, DecoderInput* out) {
    if (size < 4) return false;
    uint32_t capacity;
    memcpy(&capacity, data, 4);
    out->capacity = capacity % (maxCapacity + 1);
    out->packed = data + 4;
    out->packedSize = static_cast<uint32_t>(size - 4);
    return true;
}
