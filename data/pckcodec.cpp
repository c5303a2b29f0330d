// The package entry codec.
//
// Method 0: a 256-byte weight table, then a bit stream read least significant
// bit first. Each token is a literal (bit 0, the byte's code) or a run (bit 1,
// four bits n, the byte's code: the byte n + 3 times). Both directions build
// the same tree from the weights with the same tie-breaks, so the codes
// agree bit for bit with every other implementation of the format.
#include "data/pckcodec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"

PckCodecSlotTable PckCodecTable = {
    {PckCodec_DecodeHuffmanRle, PckCodec_DecodeStored, PckCodec_DecodeFieldGrid, nullptr},
    {PckCodec_EncodeHuffmanRle, PckCodec_EncodeStored, PckCodec_EncodeFieldGrid, nullptr},
};

namespace {

constexpr int kNoNode = -1;
constexpr int kNodeCount = 512;
constexpr uint32_t kNoWeight = 0xFFFFFFFFu;

struct TreeNode {
    uint32_t weight;
    int16_t first;   // kNoNode: a leaf
    int16_t second;
    int16_t parent;
};

// The shared work areas: the weights (reused as the code table) and the tree.
uint32_t frequencies[256];
TreeNode nodes[kNodeCount];

bool fail(uint32_t* error, uint32_t value) {
    if (error != nullptr) *error = value;
    return false;
}

bool succeed(uint32_t* out, uint32_t value, uint32_t* error) {
    if (out != nullptr) *out = value;
    if (error != nullptr) *error = 0;
    return true;
}

// Removes the entries at `low` < `high` from the first `count` of `list`.
template <typename T>
void removeTwo(T* list, int low, int high, int count) {
    memmove(list + low, list + low + 1, sizeof(T) * static_cast<size_t>(high - low - 1));
    memmove(list + high - 1, list + high + 1, sizeof(T) * static_cast<size_t>(count - high - 1));
}

// Builds the tree from `frequencies`. Each round scans all 512 nodes in
// order, skipping weight 0, for the smallest weight (M) and the second
// smallest (S): ties keep the earlier node as M, and a smaller node arriving
// while M and S weigh the same replaces M and leaves S. M and S become the
// first and second child of the next internal node, and their weights 0.
// The root is the last node created: -1 when none was (fewer than two
// weights), -2 when the internal slots ran out.
//
// The scan visits only the nodes of non-zero weight, kept in array order
// (a new internal node has the highest index so far and goes last): the
// same nodes in the same order as a scan of all 512, so the same tree.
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
        int smallest = -1, second = -1;  // positions in the live list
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
        // Both leave the list, the order of the rest kept; the new node goes last.
        int low = std::min(smallest, second), high = std::max(smallest, second);
        removeTwo(live, low, high, liveCount);
        removeTwo(liveWeight, low, high, liveCount);
        liveCount -= 2;
        live[liveCount] = static_cast<int16_t>(next);
        liveWeight[liveCount++] = m + s;
        last = next++;
    }
}

// A decoding shortcut: for every value of the next kLookupBits bits, the
// node reached from the root and the bits it took (a leaf, or the internal
// node at that depth from which the walk goes on bit by bit).
constexpr int kLookupBits = 10;
constexpr uint32_t kLookupMinOutput = 4096;
struct LookupEntry {
    int16_t node;
    uint8_t bits;
};
LookupEntry lookup[1 << kLookupBits];

void buildLookup(int root) {
    for (uint32_t value = 0; value < (1u << kLookupBits); ++value) {
        int node = root;
        uint8_t bits = 0;
        while (nodes[node].first != kNoNode && bits < kLookupBits) {
            node = ((value >> bits) & 1) != 0 ? nodes[node].second : nodes[node].first;
            ++bits;
        }
        lookup[value] = {static_cast<int16_t>(node), bits};
    }
}

uint64_t readWindow(const uint8_t* source, uint32_t packedSize, uint32_t position) {
    uint64_t window = 0;
    if (static_cast<uint64_t>(position) + 8 <= packedSize) {
        memcpy(&window, source + position, 8);
        return window;  // little-endian host
    }
    for (uint32_t i = 0; position + i < packedSize && i < 8; ++i) window |= uint64_t{source[position + i]} << (8 * i);
    return window;
}

}  // namespace

bool PckCodec_DecodeHuffmanRle(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                               uint32_t* length, uint32_t* error) {
    if (capacity == 0 || packedSize <= 259) {
        Log_Write("PckCodec_DecodeHuffmanRle: rejected stream (source %u bytes, output %u)", packedSize, capacity);
        return fail(error, kErrorRejected);
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (int i = 0; i < 256; ++i) frequencies[i] = in[i];
    int root = buildTree();
    if (root < 0) {
        Log_Write("PckCodec_DecodeHuffmanRle: rejected frequency table with fewer than two symbols");
        return fail(error, kErrorRejected);
    }
    // The shortcut costs about as much as decoding a few thousand bytes bit
    // by bit: small outputs walk the tree from the root.
    const bool shortcut = capacity >= kLookupMinOutput;
    if (shortcut) buildLookup(root);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t written = 0;
    uint32_t position = 256;
    uint32_t bitOffset = 0;
    while (written < capacity) {
        if (position > packedSize - 4) {
            Log_Write("PckCodec_DecodeHuffmanRle: stream ends early (source %u bytes, %u output bytes left)",
                      packedSize, capacity - written);
            return fail(error, kErrorRejected);
        }
        // The token is read from one window at the byte position. The window
        // is 64 bits wide, so a code longer than a 32-bit window holds is
        // still read from its own bits (bytes past the stream read as zero).
        uint64_t window = readWindow(in, packedSize, position) >> bitOffset;
        uint32_t bits = (window & 1) != 0 ? 5 : 1;
        uint32_t repeat = (window & 1) != 0 ? static_cast<uint32_t>((window >> 1) & 15) + 3 : 1;
        int node = root;
        if (shortcut) {
            LookupEntry step = lookup[(window >> bits) & ((1u << kLookupBits) - 1)];
            node = step.node;
            bits += step.bits;
        }
        while (nodes[node].first != kNoNode) {
            if (bits >= 56) {  // deeper than any tree of 256 byte weights
                Log_Write("PckCodec_DecodeHuffmanRle: stream ends early (source %u bytes, %u output bytes left)",
                          packedSize, capacity - written);
                return fail(error, kErrorRejected);
            }
            node = ((window >> bits) & 1) != 0 ? nodes[node].second : nodes[node].first;
            ++bits;
        }
        uint8_t byte = static_cast<uint8_t>(node);
        if (repeat > capacity - written) repeat = capacity - written;
        if (repeat == 1) {
            out[written++] = byte;
        } else {
            memset(out + written, byte, repeat);
            written += repeat;
        }
        bitOffset += bits;
        position += bitOffset >> 3;
        bitOffset &= 7;
    }
    return succeed(length, capacity, error);
}

namespace {

// A token's bits, first bit at bit 0: for a literal the 0 flag and the
// byte's code, for a run the byte's code alone (the run's five bits go in
// front of it).
struct Code {
    uint64_t bits;
    uint32_t length;
};
Code literals[256];
Code runCodes[256];

// The counts of the byte values. Eight equal bytes (the zero stretches of
// pool images) are counted at once; other words go to four tables in turn
// so that an increment seldom waits on the one before it.
void countBytes(const uint8_t* in, uint32_t size, uint32_t counts[256]) {
    uint32_t lanes[4][256] = {};
    uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        memcpy(&word, in + i, 8);
        if (word == (word & 0xFF) * 0x0101010101010101ull) {
            lanes[0][word & 0xFF] += 8;
            continue;
        }
        ++lanes[0][word & 0xFF];
        ++lanes[1][(word >> 8) & 0xFF];
        ++lanes[2][(word >> 16) & 0xFF];
        ++lanes[3][(word >> 24) & 0xFF];
        ++lanes[0][(word >> 32) & 0xFF];
        ++lanes[1][(word >> 40) & 0xFF];
        ++lanes[2][(word >> 48) & 0xFF];
        ++lanes[3][word >> 56];
    }
    for (; i < size; ++i) ++lanes[0][in[i]];
    for (int v = 0; v < 256; ++v) counts[v] = lanes[0][v] + lanes[1][v] + lanes[2][v] + lanes[3][v];
}

constexpr uint32_t kLongestRun = 18;

// How many bytes from `in[i]` on equal it, at most kLongestRun.
uint32_t equalBytesAt(const uint8_t* in, uint32_t i, uint32_t size) {
    if (size - i >= 24) {
        const uint64_t pattern = in[i] * 0x0101010101010101ull;
        for (uint32_t k = 0; k < 24; k += 8) {
            uint64_t word;
            memcpy(&word, in + i + k, 8);
            if (uint64_t differ = word ^ pattern; differ != 0) {
                return std::min(k + static_cast<uint32_t>(std::countr_zero(differ)) / 8, kLongestRun);
            }
        }
        return kLongestRun;
    }
    uint32_t end = std::min(size - i, kLongestRun);
    uint32_t run = 1;
    while (run < end && in[i + run] == in[i]) ++run;
    return run;
}

// Writes the stream from its bit 0 on. Complete bytes go out as soon as a
// token is added; fewer than 8 bits wait in `pending`. Where 8 bytes fit
// before the end of the stream area they are stored at once (the bytes past
// the complete ones are rewritten later), otherwise byte by byte.
struct BitWriter {
    uint8_t* stream;
    uint32_t size;  // bytes of the stream area
    uint32_t at;    // the next byte to write
    uint64_t pending;
    uint32_t count;  // bits in `pending`, < 8 between tokens

    // Adds `length` <= 56 bits of `value` (nothing above them set). The
    // caller keeps the stream within `size` bytes.
    void put(uint64_t value, uint32_t length) {
        pending |= value << count;
        count += length;
        if (at + 8 <= size) {
            memcpy(stream + at, &pending, 8);  // little-endian host
        } else {
            for (uint32_t k = 0; k < count / 8; ++k) stream[at + k] = static_cast<uint8_t>(pending >> (8 * k));
        }
        at += count / 8;
        pending >>= count & ~7u;
        count &= 7;
    }

    uint64_t bitsUsed() const { return uint64_t{at} * 8 + count; }

    // Writes the last partial byte; returns the bytes used.
    uint32_t finish() {
        if (count > 0) stream[at++] = static_cast<uint8_t>(pending);
        count = 0;
        return at;
    }
};

}  // namespace

bool PckCodec_EncodeHuffmanRle(uint32_t capacity, void* destination, uint32_t size, const void* input,
                               uint32_t* packedSize, uint32_t* error) {
    if (size == 0) return fail(error, kErrorRejected);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint32_t counts[256];
    countBytes(in, size, counts);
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
    if (root < 0) return fail(error, kErrorRejected);
    for (int v = 0; v < 256; ++v) {
        literals[v] = runCodes[v] = {0, 0};
        if (frequencies[v] == 0) continue;
        // Walking from the leaf up, each edge found is shifted in at bit 0,
        // so the root's edge (found last) ends at bit 0: root first.
        uint64_t bits = 0;
        uint32_t depth = 0;
        for (int node = v; nodes[node].parent != kNoNode; node = nodes[node].parent) {
            bits = (bits << 1) | (nodes[nodes[node].parent].second == node ? 1u : 0u);
            ++depth;
        }
        if (depth > 48) return fail(error, kErrorRejected);
        literals[v] = {bits << 1, depth + 1};
        runCodes[v] = {bits, depth};
    }

    if (capacity <= 255) return fail(error, kErrorRejected);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t area = (capacity - 256) & ~3u;
    if (area <= 4) return fail(error, kErrorRejected);
    for (int v = 0; v < 256; ++v) out[v] = static_cast<uint8_t>(frequencies[v]);
    BitWriter writer{out + 256, capacity - 256, 0, 0, 0};
    const uint64_t limit = uint64_t{area - 4} * 8;
    for (uint32_t i = 0; i < size;) {
        uint8_t byte = in[i];
        uint32_t run = equalBytesAt(in, i, size);
        if (run >= 3) {
            const Code& code = runCodes[byte];
            if (writer.bitsUsed() + 5 + code.length > limit) return fail(error, kErrorRejected);
            writer.put((1u | ((run - 3) << 1)) | (code.bits << 5), 5 + code.length);
            i += run;
        } else {
            const Code& code = literals[byte];
            if (writer.bitsUsed() + code.length > limit) return fail(error, kErrorRejected);
            writer.put(code.bits, code.length);
            ++i;
        }
    }
    uint32_t used = writer.finish();
    uint64_t packed = (256 + 16 + uint64_t{used} + 15) & ~uint64_t{15};
    // The packed form keeps at least 16 zero bytes behind the last used bit;
    // it must fit the capacity it was given.
    if (packed > capacity) return fail(error, kErrorRejected);
    memset(out + 256 + used, 0, packed - 256 - used);
    return succeed(packedSize, static_cast<uint32_t>(packed), error);
}

bool PckCodec_DecodeStored(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                           uint32_t* length, uint32_t* error) {
    if (packedSize % 4 >= 2) return fail(error, kErrorRejected);
    uint32_t count = packedSize < capacity ? packedSize : capacity;
    if (count > 0) memcpy(destination, source, count);
    return succeed(length, count, error);
}

bool PckCodec_EncodeStored(uint32_t capacity, void* destination, uint32_t size, const void* input,
                           uint32_t* packedSize, uint32_t* error) {
    uint64_t packed = (uint64_t{size} + 3) & ~uint64_t{3};
    if (packed > capacity) return fail(error, kErrorRejected);
    if (size > 0) memcpy(destination, input, size);
    memset(static_cast<uint8_t*>(destination) + size, 0, packed - size);
    return succeed(packedSize, static_cast<uint32_t>(packed), error);
}

namespace {

constexpr uint32_t kFieldHeaderBytes = 512;
constexpr uint32_t kFieldCellBytes = 128;
constexpr uint32_t kPackedCellBytes = 16;
// The cell words that the intermediate image keeps, in its order: pattern
// word, ground height, water delta, flag word.
constexpr uint32_t kPackedCellOffsets[4] = {84, 72, 76, 80};

uint32_t loadWord(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

void storeWord(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

}  // namespace

bool PckCodec_EncodeFieldGrid(uint32_t capacity, void* destination, uint32_t size, const void* input,
                              uint32_t* packedSize, uint32_t* error) {
    const uint8_t* grid = static_cast<const uint8_t*>(input);
    uint32_t width = size >= kFieldHeaderBytes ? loadWord(grid + 184) : 0;
    uint32_t height = size >= kFieldHeaderBytes ? loadWord(grid + 188) : 0;
    // The sides are checked before any size arithmetic, as the decoder does
    // (negative sides are huge here): sides of 2^29 would make
    // (cells + 4) * 128 wrap to 512.
    const uint32_t maxSide = static_cast<uint32_t>(kFieldGridMaxSide);
    bool sidesValid = width >= 1 && height >= 1 && width <= maxSide && height <= maxSide;
    uint64_t cells = sidesValid ? uint64_t{width} * height : 0;
    if (cells == 0 || size < (cells + 4) * kFieldCellBytes || capacity <= 15) {
        Log_Write("PckCodec_EncodeFieldGrid: rejected grid %ux%u (image %u bytes, capacity %u)", width, height, size,
                  capacity);
        return fail(error, kErrorRejected);
    }
    uint32_t imageSize = static_cast<uint32_t>(kPackedCellBytes * (cells + 32));
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(imageSize, &block); result != 0) return fail(error, result);
    uint8_t* image = static_cast<uint8_t*>(block);
    memcpy(image, grid, kFieldHeaderBytes);
    for (uint64_t c = 0; c < cells; ++c) {
        const uint8_t* cell = grid + kFieldHeaderBytes + c * kFieldCellBytes;
        uint8_t* packed = image + kFieldHeaderBytes + c * kPackedCellBytes;
        for (int w = 0; w < 4; ++w) memcpy(packed + 4 * w, cell + kPackedCellOffsets[w], 4);
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    storeWord(out, imageSize);
    memset(out + 4, 0, 12);
    uint32_t streamSize = 0, streamError = 0;
    bool ok = PckCodec_EncodeHuffmanRle(capacity - 16, out + 16, imageSize, image, &streamSize, &streamError);
    ArenaHooks.Free(block);
    if (!ok) return fail(error, streamError);
    return succeed(packedSize, streamSize + 16, error);
}

bool PckCodec_DecodeFieldGrid(uint32_t capacity, void* destination, uint32_t packedSize, const void* source,
                              uint32_t* length, uint32_t* error) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t imageSize = packedSize > 15 ? loadWord(in) : 0;
    if (packedSize <= 15 || imageSize < kFieldHeaderBytes) {
        Log_Write("PckCodec_DecodeFieldGrid: rejected malformed field grid (source %u bytes, capacity %u)", packedSize,
                  capacity);
        return fail(error, kErrorRejected);
    }
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(imageSize, &block); result != 0) return fail(error, result);
    uint8_t* image = static_cast<uint8_t*>(block);
    if (!PckCodec_DecodeHuffmanRle(imageSize, image, packedSize - 16, in + 16, nullptr, nullptr)) {
        ArenaHooks.Free(block);
        return fail(error, kErrorRejected);
    }
    // Sizes in 64 bits; sides must lie within the field grid's limits before
    // anything is written.
    int32_t width = static_cast<int32_t>(loadWord(image + 184));
    int32_t height = static_cast<int32_t>(loadWord(image + 188));
    bool sidesValid = width > 0 && height > 0 && width <= kFieldGridMaxSide && height <= kFieldGridMaxSide;
    uint64_t cells = sidesValid ? uint64_t(width) * uint64_t(height) : 0;
    if (!sidesValid || imageSize < kPackedCellBytes * (cells + 32) || capacity < kFieldCellBytes * (cells + 4)) {
        Log_Write("PckCodec_DecodeFieldGrid: rejected grid %ux%u (image %u bytes, capacity %u)",
                  static_cast<uint32_t>(width), static_cast<uint32_t>(height), imageSize, capacity);
        ArenaHooks.Free(block);
        return fail(error, kErrorRejected);
    }
    uint8_t* grid = static_cast<uint8_t*>(destination);
    memcpy(grid, image, kFieldHeaderBytes);
    memset(grid + kFieldHeaderBytes, 0, cells * kFieldCellBytes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint64_t c = uint64_t(y) * uint64_t(width) + uint64_t(x);
            uint8_t* cell = grid + kFieldHeaderBytes + c * kFieldCellBytes;
            const uint8_t* packed = image + kFieldHeaderBytes + c * kPackedCellBytes;
            for (int w = 0; w < 4; ++w) memcpy(cell + kPackedCellOffsets[w], packed + 4 * w, 4);
            storeWord(cell + 64, static_cast<uint32_t>(2305 * x + 1152 * y));
            storeWord(cell + 68, static_cast<uint32_t>(-1999 * y));
        }
    }
    ArenaHooks.Free(block);
    return succeed(length, static_cast<uint32_t>(kFieldHeaderBytes + kFieldCellBytes * cells), error);
}
