// PCK archives: strict parser, entry decoders and the stored-entry writer.
//
// Every size read from the archive is checked in 64 bits before it sizes an
// allocation: method 0 refuses an unpacked size its stream cannot produce and
// method 2 checks its declared sizes against each other before decoding.
#include "formats/pck_archive.h"

#include <array>
#include <cstring>

#include "formats/file_io.h"

using qorvane::FormatError;

namespace {

// Reads and writes PCK archives held in memory. Parsing walks the chain of entry headers and
// payloads into a view that owns the bytes and indexes the entries by normalised path; payloads
// are decoded later, one entry at a time. Method 1 is a plain copy, method 0 a Huffman stream with
// runs, and method 2 a method 0 stream whose result is expanded into a grid of cells. The writer
// produces method 1 entries in the same layout that the parser walks.
constexpr uint32_t kHuffmanNodes = 512;
constexpr uint32_t kHuffmanLeaves = 256;
constexpr uint32_t kWeightBytes = 256;
// The shortest token (run flag, 4 length bits, a 1-bit code) is 6 bits and
// writes 18 bytes: no stream byte yields more than 24 output bytes.
constexpr uint64_t kMaxOutputPerStreamByte = 24;
constexpr uint32_t kTableBits = 12;
constexpr uint32_t kTableLeaf = 0x80;     // entry flag: a byte value was reached
constexpr uint32_t kTableInvalid = 0x40;  // entry flag: a missing branch was taken

// Nodes 0 to 255 are the byte values themselves and merged nodes start at 256, so comparing an
// index with kHuffmanLeaves tells a leaf from an inner node. A child of -1 is a missing branch.
struct HuffmanTree {
    int32_t child[kHuffmanNodes][2];
    int32_t root;
};

// Builds the tree from the 256 weights. Among equal weights the lowest index
// takes the smallest place; a smaller weight arriving while the two smallest
// are equal replaces the smallest and leaves the second. The engine's codec
// builds the same tree, so these tie-breaks decide the bytes on disk.
void BuildTree(const uint8_t* weightBytes, HuffmanTree& tree) {
    // Weight 0 takes a node out of the search: the byte value does not occur, or the node has
    // already been merged. Sums reach at most 256 x 255 = 65,280.
    uint32_t weight[kHuffmanNodes] = {};
    for (uint32_t i = 0; i < kHuffmanLeaves; ++i) weight[i] = weightBytes[i];
    for (auto& c : tree.child) c[0] = c[1] = -1;
    uint32_t next = kHuffmanLeaves;
    for (;;) {
        uint32_t s1 = 0xFFFFFFFFu, s2 = 0xFFFFFFFFu;
        int32_t i1 = -1, i2 = -1;
        for (uint32_t i = 0; i < kHuffmanNodes; ++i) {
            uint32_t w = weight[i];
            if (w == 0) continue;
            if (w < s1) {
                // Weights 5, 5 and 3 for bytes 0, 1 and 2 show the tie rule: the 3 displaces byte
                // 0 while byte 1 stays second, so node 256 gets children 2 and 1. Node 257 then
                // joins byte 0 and node 256. The codes, first bit first, are 0 for byte 0, 10 for
                // byte 2 and 11 for byte 1.
                if (s1 < s2) {
                    s2 = s1;
                    i2 = i1;
                }
                s1 = w;
                i1 = static_cast<int32_t>(i);
            } else if (w < s2) {
                s2 = w;
                i2 = static_cast<int32_t>(i);
            }
        }
        if (i1 < 0) throw FormatError("PCK method 0 has no symbols");
        // A single node left is the finished root. It must be a merged one: a lone byte value
        // would have a code of no bits, and BuildTable reads the root's children without testing
        // it.
        if (i2 < 0) {
            if (i1 < static_cast<int32_t>(kHuffmanLeaves)) throw FormatError("PCK method 0 requires at least two symbols");
            tree.root = i1;
            return;
        }
        if (next >= kHuffmanNodes) throw FormatError("PCK Huffman tree exceeds 512 nodes");
        // Bit 0 leads to the smallest weight and bit 1 to the second; swapping them would invert
        // the codes.
        tree.child[next][0] = i1;
        tree.child[next][1] = i2;
        weight[next] = s1 + s2;
        weight[i1] = 0;
        weight[i2] = 0;
        ++next;
    }
}

// Reads bits lowest first from a byte stream; running out throws.
struct BitStream {
    const uint8_t* data;
    uint64_t size;
    uint64_t bitPos = 0;

    uint32_t Bit() {
        // Bit position 10, for example, is bit 2 of byte 1.
        uint64_t byte = bitPos >> 3;
        if (byte >= size) throw FormatError("PCK bitstream ended early");
        uint32_t bit = (data[byte] >> (bitPos & 7)) & 1;
        ++bitPos;
        return bit;
    }
};

// Follows one code from the root and leaves the stream just behind it. The root is an inner node,
// so at least one bit is read.
int32_t WalkCode(const HuffmanTree& tree, BitStream& bits) {
    int32_t node = tree.root;
    while (node >= static_cast<int32_t>(kHuffmanLeaves)) {
        node = tree.child[node][bits.Bit()];
        if (node < 0) throw FormatError("invalid PCK Huffman branch");
    }
    return node;
}

// A table over the next kTableBits bits: the node reached (a leaf with the
// bits it took, or the internal node after all of them).
void BuildTable(const HuffmanTree& tree, std::vector<uint32_t>& table) {
    // Patterns are walked from their lowest bit, the order in which the stream delivers bits. A
    // short code fills each pattern that starts with it: code 10 owns the 1,024 patterns whose two
    // low bits are 01.
    table.resize(1u << kTableBits);
    for (uint32_t pattern = 0; pattern < table.size(); ++pattern) {
        int32_t node = tree.root;
        uint32_t used = 0;
        uint32_t flags = 0;
        while (used < kTableBits) {
            node = tree.child[node][(pattern >> used) & 1];
            ++used;
            if (node < 0) {
                flags = kTableInvalid;
                break;
            }
            if (node < static_cast<int32_t>(kHuffmanLeaves)) {
                flags = kTableLeaf;
                break;
            }
        }
        // The node sits from bit 8 up, the flags in bits 6 and 7, and the bit count below them.
        // Byte 2 with a two-bit code gives 0x282. A missing branch stores node 0, so its flag must
        // be tested before the node is used.
        table[pattern] = (static_cast<uint32_t>(node < 0 ? 0 : node) << 8) | flags | used;
    }
}

uint64_t LoadU64(const uint8_t* p) {
    uint64_t v;
    // A token can start at any byte address; memcpy reads it without needing alignment.
    std::memcpy(&v, p, 8);
    return v;  // the build targets are little-endian
}

}  // namespace

// The payload holds 256 weight bytes and then tokens: a flag bit, four bits n if the flag is set,
// and the code of the byte to write, once or n + 3 times. Decoding stops at the declared size, not
// at a mark in the stream.
ByteVector PckArchive_DecodeHuffman(BinaryView payload, uint32_t unpackedSize) {
    if (unpackedSize == 0 || payload.size < kWeightBytes + 4) {
        throw FormatError("PCK method 0 payload or output is too small");
    }
    const uint64_t streamBytes = payload.size - kWeightBytes;
    // Ties the allocation to the input: a stream of 100 bytes may declare at most 2,400.
    if (unpackedSize > streamBytes * kMaxOutputPerStreamByte) {
        throw FormatError("PCK method 0 unpacked size exceeds what its stream can hold");
    }
    HuffmanTree tree;
    BuildTree(payload.data, tree);

    ByteVector out(unpackedSize);
    uint8_t* dst = out.data();
    uint64_t written = 0;
    BitStream bits{payload.data + kWeightBytes, streamBytes};

    // Large outputs decode most tokens from one 64-bit window through a table;
    // tokens near the stream's end, and any code too long for the window,
    // take the bit-by-bit walk, which raises the same errors.
    std::vector<uint32_t> table;
    const bool useTable = unpackedSize >= 4096;
    if (useTable) BuildTable(tree, table);

    while (written < unpackedSize) {
        uint64_t byte = bits.bitPos >> 3;
        // A token must start at least four bytes before the end, even if it needs fewer: in a
        // 10-byte stream the last possible start is in byte 6.
        if (byte + 4 > streamBytes) throw FormatError("PCK token lacks native dword lookahead");
        uint32_t run = 0;
        int32_t symbol = -1;
        if (useTable && byte + 8 <= streamBytes) {
            uint32_t shift = static_cast<uint32_t>(bits.bitPos & 7);
            uint64_t window = LoadU64(bits.data + byte) >> shift;
            // Between 57 and 64 bits remain after the shift. Flag, length and table lookup take at
            // most 5 + 12 = 17 of them, so the lookup never runs short.
            uint32_t available = 64 - shift;
            uint32_t used = 1;
            run = 1;
            if (window & 1) {
                run = static_cast<uint32_t>((window >> 1) & 15) + 3;
                used = 5;
            }
            uint32_t entry = table[(window >> used) & ((1u << kTableBits) - 1)];
            if (entry & kTableInvalid) throw FormatError("invalid PCK Huffman branch");
            int32_t node = static_cast<int32_t>(entry >> 8);
            used += entry & 0x3F;
            // Codes longer than 12 bits go on from the node the table reached. If the window runs
            // out first, bitPos has not moved, so the bit-by-bit path reads the same token again
            // from its flag.
            while (node >= static_cast<int32_t>(kHuffmanLeaves) && used < available) {
                node = tree.child[node][(window >> used) & 1];
                ++used;
                if (node < 0) throw FormatError("invalid PCK Huffman branch");
            }
            if (node < static_cast<int32_t>(kHuffmanLeaves)) {
                symbol = node;
                bits.bitPos += used;
            }
        }
        if (symbol < 0) {
            // Discards a run length that the window path may have set before giving up.
            run = 1;
            if (bits.Bit()) {
                uint32_t n = 0;
                for (int k = 0; k < 4; ++k) n |= bits.Bit() << k;
                run = n + 3;
            }
            symbol = WalkCode(tree, bits);
        }
        if (run == 1) {
            dst[written++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint64_t count = run;
        // The last run may reach past the declared size and is cut: with 5 bytes left, a run of 18
        // writes 5.
        if (count > unpackedSize - written) count = unpackedSize - written;
        std::memset(dst + written, symbol, count);
        written += count;
    }
    return out;
}

// Behind a 16-byte wrapper lies a method 0 stream; its result has a 512-byte header, which is
// copied, and 16 bytes per cell, which grow to 128. Ten cells give 672 bytes decoded and 1,792
// unpacked.
static ByteVector DecodeFieldGrid(BinaryView payload, uint32_t unpackedSize) {
    if (payload.size < 16) throw FormatError("PCK method 2 wrapper is too small");
    uint32_t intermediateSize = BinaryView_ReadU32(payload, 0);
    if (intermediateSize < 512) throw FormatError("PCK method 2 intermediate is too small");
    // The two declared sizes must describe the same number of cells before
    // anything is decoded: 16 bytes per cell packed, 128 unpacked.
    if (unpackedSize < 512 || (unpackedSize - 512) % 128 != 0 ||
        intermediateSize != 512 + (unpackedSize - 512) / 8) {
        throw FormatError("PCK method 2 dimensions disagree with declared sizes");
    }
    ByteVector intermediate =
        PckArchive_DecodeHuffman({payload.data + 16, payload.size - 16}, intermediateSize);
    BinaryView inter = BinaryView_Of(intermediate);
    uint64_t width = BinaryView_ReadU32(inter, 184);
    uint64_t height = BinaryView_ReadU32(inter, 188);
    // The product of two 32-bit values fits in 64 bits. It must match both sizes, which bounds the
    // loops and each cell offset below. Sizes of exactly 512 agree with each other, so an empty
    // grid needs its own check.
    uint64_t cells = width * height;
    if (cells == 0) throw FormatError("PCK method 2 field has no cells");
    if (cells != (intermediateSize - 512ull) / 16 || (intermediateSize - 512ull) % 16 != 0 ||
        cells != (unpackedSize - 512ull) / 128) {
        throw FormatError("PCK method 2 dimensions disagree with declared sizes");
    }
    ByteVector out(unpackedSize);
    BinaryWriteView dst = BinaryWriteView_Of(out);
    std::memcpy(out.data(), intermediate.data(), 512);
    static constexpr uint32_t kCellOffsets[4] = {84, 72, 76, 80};
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) {
            uint64_t index = y * width + x;
            uint64_t src = 512 + 16 * index;
            uint64_t cell = 512 + 128 * index;
            // The four packed dwords go to offsets 84, 72, 76 and 80 in that order, so the first
            // lands behind the other three.
            for (int k = 0; k < 4; ++k) BinaryView_WriteU32(dst, cell + kCellOffsets[k], BinaryView_ReadU32(inter, src + 4 * k));
            // The cell point; 32-bit wrap-around as the engine's grid stores it.
            BinaryView_WriteU32(dst, cell + 64, static_cast<uint32_t>(2305 * x + 1152 * y));
            // Depends on the row alone: y = 1 gives -1999, stored as 0xFFFFF831. For x = 2 in that
            // row the value at 64 is 4,610 + 1,152 = 5,762.
            BinaryView_WriteU32(dst, cell + 68, static_cast<uint32_t>(-1999 * static_cast<int64_t>(y)));
        }
    }
    return out;
}

ByteVector PckArchive_DecodeEntry(const PckArchiveView& view, const PckEntry& entry) {
    const uint64_t size = view.bytes.size();
    // The entry is passed apart from the view, so its range is checked again. Comparing the offset
    // first keeps the subtraction from wrapping.
    if (entry.payloadOffset > size || size - entry.payloadOffset < entry.packedSize) {
        throw FormatError("PCK entry no longer matches archive bounds");
    }
    BinaryView payload{view.bytes.data() + entry.payloadOffset, entry.packedSize};
    switch (entry.method) {
    case 1:
        // Packed bytes beyond the unpacked size are ignored; too few would make the copy read past
        // the payload.
        if (entry.packedSize < entry.unpackedSize) throw FormatError("stored PCK entry is truncated");
        return ByteVector(payload.data, payload.data + entry.unpackedSize);
    case 0:
        return PckArchive_DecodeHuffman(payload, entry.unpackedSize);
    case 2:
        return DecodeFieldGrid(payload, entry.unpackedSize);
    default:
        throw FormatError("unsupported PCK compression method " + std::to_string(entry.method));
    }
}

// Makes the lookup key: "\Data//Maps\A.GFX\" gives "data/maps/a.gfx". Nothing is refused here, and
// "." and ".." are kept.
std::string PckPath_Normalize(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    bool pendingSeparator = false;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            // A separator is held back until another character follows and is forgotten while the
            // key is empty, which drops trailing, repeated and leading ones.
            pendingSeparator = !key.empty();
            continue;
        }
        if (pendingSeparator) key.push_back('/');
        pendingSeparator = false;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

PckArchiveView PckArchive_Parse(ByteVector bytes, std::string_view sourceName) {
    BinaryView all = BinaryView_Of(bytes);
    if (all.size < kPckHeaderBytes || BinaryView_ReadU32(all, 0) != kPckMagic) {
        throw FormatError("invalid PCK header: " + std::string(sourceName));
    }
    if (BinaryView_ReadU32(all, 4) != all.size) throw FormatError("PCK declared size mismatch: " + std::string(sourceName));

    PckArchiveView view;
    view.sourceName = std::string(sourceName);
    uint32_t count = BinaryView_ReadU32(all, 176);
    // Dividing the space by the header size limits the count before it sizes the reserve below.
    if ((all.size - kPckHeaderBytes) / kPckEntryHeaderBytes < count) {
        throw FormatError("PCK directory count exceeds available entry headers");
    }
    view.entries.reserve(count);
    uint64_t e = kPckHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (e > all.size || all.size - e < kPckEntryHeaderBytes) throw FormatError("PCK entry header exceeds archive bounds");
        PckEntry entry;
        entry.index = i;
        entry.path = Utf16Field_ToUtf8(all, e, kPckPathFieldBytes);
        entry.key = PckPath_Normalize(entry.path);
        entry.position = BinaryView_ReadU32(all, e + 492);
        entry.unpackedSize = BinaryView_ReadU32(all, e + 496);
        entry.typeTag = BinaryView_ReadU32(all, e + 500);
        entry.packedSize = BinaryView_ReadU32(all, e + 504);
        entry.method = BinaryView_ReadU32(all, e + 508);
        entry.headerOffset = e;
        // The payload is located by the walk, directly behind its header; the position field is
        // recorded but plays no part in it.
        entry.payloadOffset = e + kPckEntryHeaderBytes;
        if (all.size - entry.payloadOffset < entry.packedSize) {
            throw FormatError("PCK entry payload exceeds archive bounds: " + entry.path);
        }
        // The first of equal keys is the one found, as in the engine's lookup.
        view.indexByKey.emplace(entry.key, i);
        e = entry.payloadOffset + entry.packedSize;
        view.entries.push_back(std::move(entry));
    }
    // Bytes left over mean that a count or size is wrong. An archive with no entries must be the
    // header alone.
    if (e != all.size) throw FormatError("PCK entry walk did not end at archive boundary");
    // Moved last, because `all` points into these bytes throughout the walk.
    view.bytes = std::move(bytes);
    return view;
}

PckArchiveView PckArchive_ReadFile(const std::filesystem::path& path) {
    std::u8string name = path.u8string();
    return PckArchive_Parse(File_ReadAll(path), std::string(name.begin(), name.end()));
}

// The pointer leads into the view's entry vector, so it is valid only while that is unchanged;
// null means not found.
const PckEntry* PckArchive_FindByPath(const PckArchiveView& view, std::string_view path) {
    auto it = view.indexByKey.find(PckPath_Normalize(path));
    return it == view.indexByKey.end() ? nullptr : &view.entries[it->second];
}

ByteVector PckArchive_FindEntry(const PckArchiveView& view, std::string_view path) {
    const PckEntry* entry = PckArchive_FindByPath(view, path);
    if (entry == nullptr) throw FormatError("PCK entry not found: " + std::string(path));
    return PckArchive_DecodeEntry(view, *entry);
}

BinaryView PckArchive_HeaderView(const PckArchiveView& view) {
    if (view.bytes.size() < kPckHeaderBytes) return {};
    return {view.bytes.data(), kPckHeaderBytes};
}

// Returns the form written to the directory: "Data/Maps/A.gfx" becomes "data\maps\a.gfx". The
// checks split at forward slashes, so the change to backslashes comes last.
std::string PckArchive_ValidateEntryPath(std::string_view path) {
    std::string key = PckPath_Normalize(path);
    if (key.empty()) throw FormatError("PCK entry path is empty");
    if (key.size() > kPckMaxPathBytes) throw FormatError("PCK entry path exceeds the game directory field: " + key);
    if (key.find(':') != std::string::npos) {
        throw FormatError("PCK entry path may not contain a drive or URI prefix: " + key);
    }
    size_t start = 0;
    for (;;) {
        size_t end = key.find('/', start);
        std::string_view part = std::string_view(key).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            throw FormatError("PCK entry path contains an unsafe component: " + key);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (char& c : key) {
        if (c == '/') c = '\\';
    }
    return key;
}

// A nonzero tag wins, then the first four bytes, then the extension. PckArchive_Build accepts only
// multiples of four bytes, so for it the extension decides only when an entry is empty.
static uint32_t DeriveTypeTag(const PckBuildEntry& entry) {
    if (entry.typeTag != 0) return entry.typeTag;
    if (entry.bytes.size() >= 4) return BinaryView_ReadU32(BinaryView_Of(entry.bytes), 0);
    size_t dot = entry.path.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = entry.path.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return FourCc_FromText(ext);
}

// Works in two passes over the same order: the first validates the entries and adds up the size,
// the second fills the buffer. Equal keys are refused, as a lookup would find only the first.
ByteVector PckArchive_Build(const std::vector<PckBuildEntry>& entries, BinaryView headerTemplate) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    std::unordered_map<std::string, uint32_t> keys;
    uint64_t total = kPckHeaderBytes;
    for (const PckBuildEntry& entry : entries) {
        if (entry.bytes.size() % 4 != 0) throw FormatError("stored PCK entry must be four-byte aligned: " + entry.path);
        std::string written = PckArchive_ValidateEntryPath(entry.path);
        std::string key = PckPath_Normalize(written);
        if (!keys.emplace(key, 0).second) throw FormatError("duplicate PCK entry path after normalization: " + key);
        paths.push_back(std::move(written));
        total += kPckEntryHeaderBytes + static_cast<uint64_t>(entry.bytes.size());
        // Tested after each entry, so the total, the entry sizes and the count fit the 32-bit
        // fields they are cast to below.
        if (total > 0xFFFFFFFFull) throw FormatError("PCK archive exceeds 32-bit size field");
    }

    ByteVector out(total);
    BinaryWriteView dst = BinaryWriteView_Of(out);
    if (headerTemplate.size >= kPckHeaderBytes) {
        std::memcpy(out.data(), headerTemplate.data, kPckHeaderBytes);
    } else {
        Utf8_ToUtf16Field(dst, 48, 64, "QORVANE MAP EDITOR");
        Utf8_ToUtf16Field(dst, 112, 64, "QORVANE MAP EDITOR");
    }
    // Written after the template is copied, so these fields replace its values while the rest of
    // its header is kept.
    BinaryView_WriteU32(dst, 0, kPckMagic);
    BinaryView_WriteU32(dst, 4, static_cast<uint32_t>(total));
    BinaryView_WriteU32(dst, 8, 1);
    BinaryView_WriteU32(dst, 12, 0x10000);
    BinaryView_WriteU32(dst, 176, static_cast<uint32_t>(entries.size()));

    uint64_t e = kPckHeaderBytes;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PckBuildEntry& entry = entries[i];
        uint32_t size = static_cast<uint32_t>(entry.bytes.size());
        Utf8_ToUtf16Field(dst, e, kPckPathFieldBytes, paths[i]);
        BinaryView_WriteU32(dst, e + 492, 0);
        BinaryView_WriteU32(dst, e + 496, size);
        BinaryView_WriteU32(dst, e + 500, DeriveTypeTag(entry));
        BinaryView_WriteU32(dst, e + 504, size);
        BinaryView_WriteU32(dst, e + 508, 1);
        // An empty vector may return a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (size > 0) std::memcpy(out.data() + e + kPckEntryHeaderBytes, entry.bytes.data(), size);
        e += kPckEntryHeaderBytes + size;
    }
    return out;
}

void PckArchive_WriteFile(const std::filesystem::path& path, const std::vector<PckBuildEntry>& entries,
                          BinaryView headerTemplate) {
    // Built completely first, so a refused entry throws before the file is touched.
    ByteVector bytes = PckArchive_Build(entries, headerTemplate);
    File_WriteReplace(path, bytes.data(), bytes.size());
}
