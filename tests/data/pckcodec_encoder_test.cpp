// The method-0 encoder against the byte-at-a-time encoder it replaced, kept
// here as the reference: the same answer, error, packed size and packed bytes
// for a seeded table of inputs and capacities, and nothing written past the
// capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/pckcodec.h"
#include "tests/fixtures/package_file.h"

namespace {

// The reference: the encoder as it was before it was made faster, with its
// own copy of the tree build, unchanged but for the names.
namespace slow_encoder {

constexpr int kNoNode = -1;
constexpr int kNodeCount = 512;
constexpr uint32_t kNoWeight = 0xFFFFFFFFu;

struct TreeNode {
    uint32_t weight;
    int16_t first;
    int16_t second;
    int16_t parent;
};

uint32_t frequencies[256];
TreeNode nodes[kNodeCount];

int buildTree() {
    int16_t live[kNodeCount];
    uint32_t liveWeight[kNodeCount];
    int liveCount = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        nodes[i] = {i < 256 ? frequencies[i] : 0, kNoNode, kNoNode, kNoNode};
        if (nodes[i].weight != 0) {
            live[liveCount] = static_cast<int16_t>(i);
            liveWeight[liveCount++] = nodes[i].weight;
        }
    }
    int next = 256;
    int last = kNoNode;
    for (;;) {
        uint32_t m = kNoWeight, s = kNoWeight;
        int smallest = -1, second = -1;
        for (int k = 0; k < liveCount; ++k) {
            uint32_t w = liveWeight[k];
            if (w < m) {
                if (m < s) {
                    second = smallest;
                    s = m;
                }
                smallest = k;
                m = w;
            } else if (w < s) {
                second = k;
                s = w;
            }
        }
        if (second < 0) return last;
        if (next == kNodeCount) return -2;
        int16_t first = live[smallest], other = live[second];
        nodes[next] = {m + s, first, other, kNoNode};
        nodes[first].parent = nodes[other].parent = static_cast<int16_t>(next);
        nodes[first].weight = nodes[other].weight = 0;
        int kept = 0;
        for (int k = 0; k < liveCount; ++k) {
            if (k == smallest || k == second) continue;
            live[kept] = live[k];
            liveWeight[kept++] = liveWeight[k];
        }
        live[kept] = static_cast<int16_t>(next);
        liveWeight[kept++] = m + s;
        liveCount = kept;
        last = next++;
    }
}

struct Code {
    uint64_t bits;
    uint32_t length;
};
Code codes[256];

void putBits(uint8_t* stream, uint64_t at, uint64_t value, uint32_t count) {
    uint8_t* byte = stream + (at >> 3);
    uint32_t shift = static_cast<uint32_t>(at & 7);
    uint64_t spread = value << shift;
    for (uint32_t done = 0; done < count + shift; done += 8, spread >>= 8) *byte++ |= static_cast<uint8_t>(spread);
}

bool fail(uint32_t* error) {
    *error = 20;
    return false;
}

bool Encode(uint32_t capacity, void* destination, uint32_t size, const void* input, uint32_t* packedSize,
            uint32_t* error) {
    if (size == 0) return fail(error);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < size; ++i) ++counts[in[i]];
    uint32_t largest = 0;
    int symbols = 0, onlyValue = 0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] > largest) largest = counts[v];
        if (counts[v] != 0) {
            ++symbols;
            onlyValue = v;
        }
    }
    if (largest > 255) {
        uint32_t shift = 1;
        while (((uint64_t{largest} + (uint64_t{1} << shift) - 1) >> shift) > 255) ++shift;
        for (uint32_t& c : counts) c = static_cast<uint32_t>((uint64_t{c} + (uint64_t{1} << shift) - 1) >> shift);
    }
    for (int v = 0; v < 256; ++v) frequencies[v] = counts[v];
    if (symbols == 1) frequencies[(onlyValue + 1) & 0xFF] = 1;

    int root = buildTree();
    if (root < 0) return fail(error);
    for (int v = 0; v < 256; ++v) {
        codes[v] = {0, 0};
        if (frequencies[v] == 0) continue;
        uint64_t bits = 0;
        uint32_t depth = 0;
        for (int node = v; nodes[node].parent != kNoNode; node = nodes[node].parent) {
            bits = (bits << 1) | (nodes[nodes[node].parent].second == node ? 1u : 0u);
            ++depth;
        }
        if (depth > 48) return fail(error);
        codes[v] = {bits, depth};
    }

    if (capacity <= 255) return fail(error);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t area = (capacity - 256) & ~3u;
    if (area <= 4) return fail(error);
    for (int v = 0; v < 256; ++v) out[v] = static_cast<uint8_t>(frequencies[v]);
    memset(out + 256, 0, capacity - 256);
    uint8_t* stream = out + 256;
    const uint64_t limit = uint64_t{area - 4} * 8;
    uint64_t at = 0;
    for (uint32_t i = 0; i < size;) {
        uint8_t byte = in[i];
        const Code& code = codes[byte];
        if (i + 2 < size && in[i + 1] == byte && in[i + 2] == byte) {
            uint32_t run = 3;
            while (run < 18 && i + run < size && in[i + run] == byte) ++run;
            if (at + 5 + code.length > limit) return fail(error);
            putBits(stream, at, 1u | ((run - 3) << 1), 5);
            putBits(stream, at + 5, code.bits, code.length);
            at += 5 + code.length;
            i += run;
        } else {
            if (at + 1 + code.length > limit) return fail(error);
            putBits(stream, at + 1, code.bits, code.length);
            at += 1 + code.length;
            ++i;
        }
    }
    uint64_t used = (at + 7) / 8;
    uint64_t packed = (256 + 16 + used + 15) & ~uint64_t{15};
    if (packed > capacity) return fail(error);
    *packedSize = static_cast<uint32_t>(packed);
    *error = 0;
    return true;
}

}  // namespace slow_encoder

// What one encoder answered for one capacity.
struct Answer {
    bool ok;
    uint32_t error;
    uint32_t packedSize;
    Bytes packed;  // the first packedSize bytes, on success
};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// `slow` picks the reference. The destination starts as guard bytes (the
// new encoder must zero what it leaves unwritten in the packed range) and
// the bytes past the capacity must stay guard bytes.
Answer EncodeWith(bool slow, const Bytes& input, uint32_t capacity) {
    Bytes out(capacity + kGuardBytes, kGuard);
    Answer a{false, 0, 0, {}};
    a.ok = slow ? slow_encoder::Encode(capacity, out.data(), static_cast<uint32_t>(input.size()), input.data(),
                                       &a.packedSize, &a.error)
                : PckCodec_EncodeHuffmanRle(capacity, out.data(), static_cast<uint32_t>(input.size()), input.data(),
                                            &a.packedSize, &a.error);
    for (size_t i = capacity; i < out.size(); ++i) {
        if (out[i] != kGuard) {
            ADD_FAILURE() << (slow ? "the reference" : "the encoder") << " wrote past the capacity at " << i;
            break;
        }
    }
    if (a.ok) a.packed.assign(out.begin(), out.begin() + a.packedSize);
    return a;
}

// Compares both encoders at a generous capacity and at every capacity from
// well below the packed size to just above it (the tight ones fail in the
// stream limit or the final size check, and make the writer's last bytes go
// out one by one).
void ExpectSameOutput(const Bytes& input) {
    const uint32_t roomy = static_cast<uint32_t>(2 * input.size() + 1024);
    Answer reference = EncodeWith(true, input, roomy);
    Answer fast = EncodeWith(false, input, roomy);
    ASSERT_EQ(fast.ok, reference.ok);
    EXPECT_EQ(fast.error, reference.error);
    if (!reference.ok) return;
    EXPECT_EQ(fast.packedSize, reference.packedSize);
    ASSERT_EQ(fast.packed, reference.packed);
    const uint32_t packed = reference.packedSize;
    for (uint32_t capacity = packed > 300 ? packed - 40 : 250; capacity <= packed + 12; ++capacity) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        Answer r = EncodeWith(true, input, capacity);
        Answer f = EncodeWith(false, input, capacity);
        ASSERT_EQ(f.ok, r.ok);
        EXPECT_EQ(f.error, r.error);
        EXPECT_EQ(f.packedSize, r.packedSize);
        ASSERT_EQ(f.packed, r.packed);
    }
}

Bytes Random(std::mt19937& random, size_t size, uint32_t alphabet) {
    Bytes data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random() % alphabet);
    return data;
}

// A pool image: zero with records of a few set fields, as a savegame packs.
Bytes PoolImage(std::mt19937& random, size_t size) {
    Bytes data(size, 0);
    for (size_t at = 0; at + 48 < size; at += 40 + random() % 200) {
        for (size_t i = 0; i < 48; i += 4) {
            if (random() % 3 == 0) data[at + i] = static_cast<uint8_t>(random());
            if (random() % 5 == 0) data[at + i + 1] = static_cast<uint8_t>(random() % 4);
        }
    }
    return data;
}

TEST(PckEncoderTest, EmptyInputIsRejectedAsBefore) {
    Answer reference = EncodeWith(true, {}, 4096);
    Answer fast = EncodeWith(false, {}, 4096);
    EXPECT_FALSE(fast.ok);
    EXPECT_EQ(fast.ok, reference.ok);
    EXPECT_EQ(fast.error, reference.error);
}

TEST(PckEncoderTest, SameBytesAsTheByteAtATimeEncoder) {
    struct Case {
        std::string name;
        Bytes input;
    };
    std::mt19937 random(2026);
    std::vector<Case> cases = {
        {"one byte", {0x41}},
        {"one byte 0xFF (its partner wraps to 0x00)", {0xFF}},
        {"two equal bytes", {7, 7}},
        {"all zeros, 64 KiB", Bytes(65536, 0)},
        {"all 0xFF, 10,000 bytes", Bytes(10000, 0xFF)},
        {"random bytes, 20,000", Random(random, 20000, 256)},
        {"a small alphabet, 5,000", Random(random, 5000, 3)},
        {"a pool image, 256 KiB", PoolImage(random, 256 << 10)},
        {"a pool image, 70,001 bytes", PoolImage(random, 70001)},
    };
    // Every run length around the format's boundaries (2 is no run, 3 the
    // shortest, 18 the longest, 19 and 21 a longest run and a rest), alone,
    // between other bytes, and at the end of the input.
    for (uint32_t length = 1; length <= 40; ++length) {
        cases.push_back({"run of " + std::to_string(length), Bytes(length, 0x33)});
        Bytes between = {1, 2};
        between.insert(between.end(), length, 0x33);
        between.insert(between.end(), {4, 0x33, 5});
        cases.push_back({"run of " + std::to_string(length) + " between others", between});
        Bytes tail = Random(random, 29, 256);
        tail.insert(tail.end(), length, 0x00);
        cases.push_back({"run of " + std::to_string(length) + " at the end", tail});
    }
    // Sizes around the 8-byte counting steps and the 24-byte run look-ahead.
    for (uint32_t size = 1; size <= 80; ++size) {
        cases.push_back({"random, " + std::to_string(size) + " bytes", Random(random, size, size % 2 == 0 ? 256 : 4)});
    }
    for (uint32_t size : {4095u, 4096u, 4097u, 65535u, 65536u, 65537u}) {
        cases.push_back({"pool image, " + std::to_string(size) + " bytes", PoolImage(random, size)});
    }
    // Weights scaled down (counts over 255) with many ties.
    Bytes skewed = Random(random, 30000, 8);
    for (size_t i = 0; i < skewed.size(); i += 3) skewed[i] = 0;
    cases.push_back({"skewed counts, scaled", skewed});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameOutput(c.input);
    }
}

}  // namespace
