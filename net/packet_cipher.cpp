// The packet cipher: a 16-round Feistel network of our own on 64-bit blocks
// (A, B), chained (each block is XORed with the previous enciphered block
// before enciphering). Its round function substitutes each nibble of A
// through a table chosen by the matching nibble of the round key.
//
// The round keys and the eight forward tables are protocol constants: every
// peer must hold the same ones, so they are built in and frozen by the
// known-answer vectors of the tests. Each forward table row (one key nibble)
// is a permutation of 0..15, generated at compile time from a fixed seed; a
// static_assert proves every row invertible, and the inverse tables are
// derived from them.
#include <array>
#include <cstring>

#include "net/packet.h"

const PacketCipherKeys PacketCipherKeySchedule = {{
    0x5A3C96E1u, 0x0F1E2D3Cu, 0xC3A5F00Fu, 0x1B873E4Du, 0x96E15A3Cu, 0x7D2B4F18u, 0xE4D1B2A7u, 0x3C0FF0C3u,
    0x8B6E19D5u, 0x24F7A36Cu, 0xD90C5E82u, 0x61B3C4F9u, 0xA7253E9Bu, 0x4E98D017u, 0xF36A82C5u, 0x19CD6B3Eu,
}};

namespace {

using CipherTables = std::array<std::array<uint8_t, 256>, 8>;

constexpr CipherTables makeForwardTables() {
    CipherTables tables{};
    uint32_t state = 0x9E3779B9u;
    for (int j = 0; j < 8; ++j) {
        for (int key = 0; key < 16; ++key) {
            uint8_t row[16]{};
            for (int i = 0; i < 16; ++i) row[i] = static_cast<uint8_t>(i);
            for (int i = 15; i > 0; --i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                int pick = static_cast<int>(state % static_cast<uint32_t>(i + 1));
                uint8_t swap = row[i];
                row[i] = row[pick];
                row[pick] = swap;
            }
            for (int i = 0; i < 16; ++i) tables[j][key * 16 + i] = row[i];
        }
    }
    return tables;
}

constexpr CipherTables kForward = makeForwardTables();

constexpr bool everyRowInvertible(const CipherTables& tables) {
    for (const auto& table : tables) {
        for (int key = 0; key < 16; ++key) {
            uint32_t seen = 0;
            for (int i = 0; i < 16; ++i) {
                uint8_t cell = table[key * 16 + i];
                if (cell > 15 || (seen & (1u << cell)) != 0) return false;
                seen |= 1u << cell;
            }
        }
    }
    return true;
}
static_assert(everyRowInvertible(kForward), "a forward cipher table row is not a permutation of 0..15");

constexpr CipherTables makeInverseTables(const CipherTables& forward) {
    CipherTables inverse{};
    for (int j = 0; j < 8; ++j) {
        for (int key = 0; key < 16; ++key) {
            for (int i = 0; i < 16; ++i) inverse[j][key * 16 + forward[j][key * 16 + i]] = static_cast<uint8_t>(i);
        }
    }
    return inverse;
}

constexpr CipherTables kInverse = makeInverseTables(kForward);

// Cell j (from nibble j of A) lands in nibble 7 - j of the result.
inline uint32_t roundFunction(uint32_t a, uint32_t key) {
    uint32_t value = 0;
    for (int j = 0; j < 8; ++j) {
        uint32_t index = ((key >> (4 * j)) & 15u) * 16 + ((a >> (4 * j)) & 15u);
        value = (value << 4) | kForward[j][index];
    }
    return value;
}

inline uint32_t inverseRoundFunction(uint32_t f, uint32_t key) {
    uint32_t a = 0;
    for (int j = 0; j < 8; ++j) {
        uint32_t cell = (f >> (4 * (7 - j))) & 15u;
        uint32_t index = ((key >> (4 * j)) & 15u) * 16 + cell;
        a |= static_cast<uint32_t>(kInverse[j][index]) << (4 * j);
    }
    return a;
}

}  // namespace

void PacketCipher_Encrypt(const PacketCipherKeys* keys, void* destination, uint32_t length, const void* source) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    uint32_t previousA = 0, previousB = 0;
    for (uint32_t offset = 0; offset + 8 <= length; offset += 8) {
        uint32_t a, b;
        std::memcpy(&a, in + offset, 4);
        std::memcpy(&b, in + offset + 4, 4);
        a ^= previousA;
        b ^= previousB;
        for (uint32_t round = 0; round < 16; ++round) {
            uint32_t f = roundFunction(a, keys->roundKeys[round]);
            uint32_t nextB = b ^ f;
            a = b;
            b = nextB;
        }
        std::memcpy(out + offset, &a, 4);
        std::memcpy(out + offset + 4, &b, 4);
        previousA = a;
        previousB = b;
    }
}

void PacketCipher_Decrypt(const PacketCipherKeys* keys, void* destination, uint32_t length, const void* source) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    uint32_t previousA = 0, previousB = 0;
    for (uint32_t offset = 0; offset + 8 <= length; offset += 8) {
        uint32_t cipherA, cipherB;
        std::memcpy(&cipherA, in + offset, 4);
        std::memcpy(&cipherB, in + offset + 4, 4);
        uint32_t a = cipherA, b = cipherB;
        for (int round = 15; round >= 0; --round) {
            uint32_t f = b ^ a;  // B' XOR A'
            uint32_t oldB = a;
            a = inverseRoundFunction(f, keys->roundKeys[round]);
            b = oldB;
        }
        a ^= previousA;
        b ^= previousB;
        std::memcpy(out + offset, &a, 4);
        std::memcpy(out + offset + 4, &b, 4);
        previousA = cipherA;
        previousB = cipherB;
    }
}
