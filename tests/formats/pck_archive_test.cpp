// PCK archives: parser checks, the three entry methods (against the tests'
// own stream writer and hand-built streams), lookup and the writer.
#include <gtest/gtest.h>

#include <random>

#include "formats/file_io.h"
#include "formats/pck_archive.h"
#include "tests/fixtures/huffman_stream.h"
#include "tests/formats/format_test_support.h"

namespace {

// A raw archive: header with the given count and size, then the entries'
// 512-byte headers and payloads as given.
struct RawEntry {
    // Written one byte per UTF-16 unit, so only ASCII paths come out right. The path starts at
    // offset 0 of the header and must stay within 248 characters, or its units run into the size
    // fields from offset 496 on.
    std::string path;
    uint32_t unpacked = 0;
    uint32_t method = 1;
    std::vector<uint8_t> payload;
    // When set, this replaces the real payload size in the header while the payload bytes stay as
    // given, so a test can claim 5 bytes over a payload of 4.
    std::optional<uint32_t> packed = std::nullopt;  // lie about the payload's size
};

// Lays out a 512-byte archive header and then, per entry, a 512-byte header followed directly by
// its payload, without padding. Without a given count, the true number of entries is written at
// offset 176.
std::vector<uint8_t> RawArchive(const std::vector<RawEntry>& entries, std::optional<uint32_t> count = {},
                                uint32_t trailing = 0) {
    std::vector<uint8_t> out(512, 0);
    PutLe32(out, 0, 0x6B6370);
    PutLe32(out, 176, count.value_or(static_cast<uint32_t>(entries.size())));
    for (const RawEntry& e : entries) {
        size_t at = out.size();
        out.resize(at + 512, 0);
        // Only the low byte of each unit is set; the high byte and the rest of the field keep the
        // zeros from the resize, which also end the path.
        for (size_t i = 0; i < e.path.size(); ++i) out[at + 2 * i] = static_cast<uint8_t>(e.path[i]);
        PutLe32(out, at + 496, e.unpacked);
        PutLe32(out, at + 504, e.packed.value_or(static_cast<uint32_t>(e.payload.size())));
        PutLe32(out, at + 508, e.method);
        out.insert(out.end(), e.payload.begin(), e.payload.end());
    }
    out.resize(out.size() + trailing, 0);
    // The total size goes in last, after the trailing bytes, so it matches the buffer. Otherwise a
    // case with 3 trailing bytes would stop at the size check and not reach the check at the end
    // of the walk.
    PutLe32(out, 4, static_cast<uint32_t>(out.size()));
    return out;
}

// Returns the text of the error that parsing raises, or "no exception" when the bytes parse, so a
// case that is wrongly accepted shows up as a plain string mismatch.
std::string ParseError(std::vector<uint8_t> bytes) {
    return FormatErrorOf([&] { PckArchive_Parse(std::move(bytes), "test.pck"); });
}

TEST(PckArchiveParseTest, RefusesMalformedArchives) {
    std::vector<uint8_t> sizeMismatch = RawArchive({});
    // The archive is 512 bytes long, so a declared 513 is off by one while the magic stays valid.
    PutLe32(sizeMismatch, 4, 513);
    std::vector<uint8_t> badMagic = RawArchive({});
    badMagic[0] = 'x';
    std::vector<uint8_t> badPath = RawArchive({{"a", 0, 1, {}}});
    // Offset 512 is the first path unit of the first entry, right after the archive header. The
    // bytes 00 DC read as the unit 0xDC00.
    badPath[512] = 0x00, badPath[513] = 0xDC;  // a lone low surrogate
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"511 bytes", std::vector<uint8_t>(511, 0), "invalid PCK header: test.pck"},
        {"magic", badMagic, "invalid PCK header: test.pck"},
        {"declared size", sizeMismatch, "PCK declared size mismatch: test.pck"},
        {"count 1 without entries", RawArchive({}, 1), "PCK directory count exceeds available entry headers"},
        {"count too large", RawArchive({{"a", 4, 1, {1, 2, 3, 4}}}, 0xFFFFFFFF),
         "PCK directory count exceeds available entry headers"},
        {"3 bytes after the walk", RawArchive({{"a", 4, 1, {1, 2, 3, 4}}}, {}, 3),
         "PCK entry walk did not end at archive boundary"},
        {"payload past the end", RawArchive({{"gfx\\a.gfx", 4, 1, {1, 2, 3, 4}, 5}}),
         "PCK entry payload exceeds archive bounds: gfx\\a.gfx"},
        {"payload size near 2^32", RawArchive({{"b", 4, 1, {1, 2, 3, 4}, 0xFFFFFFFF}}),
         "PCK entry payload exceeds archive bounds: b"},
        {"second header cut", RawArchive({{"a", 0, 1, std::vector<uint8_t>(600, 0)}}, 2),
         "PCK entry header exceeds archive bounds"},
        {"bad path", badPath, "unexpected UTF-16 low surrogate"},
    };
    // The sizes pick the check that each case reaches. In "second header cut" the 600 payload
    // bytes leave 1112 bytes after the archive header, room for two headers by count alone, but
    // the first entry uses them up and the second header would start at the very end. In "payload
    // size near 2^32", 1024 + 0xFFFFFFFF would wrap to 1023 in 32 bits and look in bounds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseError(c.bytes), c.error);
    }
}

// An archive without entries is valid. Two entries may share a key as well: parsing keeps both in
// file order, and lookup returns the earlier one.
TEST(PckArchiveParseTest, ParsesEntriesAndFindsTheFirstOfEqualKeys) {
    PckArchiveView empty = PckArchive_Parse(RawArchive({}), "empty");
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(PckArchive_HeaderView(empty).size, 512u);

    std::string full(246, 'p');  // a path filling its field without a zero unit
    // The first two paths differ in case and separator but give the same key. Their payloads
    // differ, so the bytes returned below tell which entry was picked.
    PckArchiveView view = PckArchive_Parse(
        RawArchive({{"GFX\\A.GFX", 4, 1, {1, 2, 3, 4}}, {"gfx/a.gfx", 4, 1, {5, 6, 7, 8}}, {full, 0, 1, {}}}), "x");
    ASSERT_EQ(view.entries.size(), 3u);
    EXPECT_EQ(view.entries[0].path, "GFX\\A.GFX");
    EXPECT_EQ(view.entries[0].key, "gfx/a.gfx");
    // Archive header, first entry header, first payload and second entry header: 512 + 512 + 4 +
    // 512 = 1540.
    EXPECT_EQ(view.entries[1].payloadOffset, 512u + 512 + 4 + 512);
    EXPECT_EQ(view.entries[2].path, full);
    // The lookup normalises the asked path the way the keys were made, so case, separator kind,
    // doubled separators and leading or trailing ones make no difference.
    for (const char* spelling : {"gfx/a.gfx", "GFX\\A.GFX", "\\\\gfx//a.gfx\\"}) {
        SCOPED_TRACE(spelling);
        const PckEntry* found = PckArchive_FindByPath(view, spelling);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->index, 0u);
        EXPECT_EQ(PckArchive_FindEntry(view, spelling), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    EXPECT_EQ(PckArchive_FindByPath(view, "gfx/b.gfx"), nullptr);
    // The error quotes the path as the caller spelled it, not the normalised key.
    EXPECT_EQ(FormatErrorOf([&] { PckArchive_FindEntry(view, "Gfx\\B.gfx"); }), "PCK entry not found: Gfx\\B.gfx");

    // A default view holds no archive bytes, so its header view has to be empty instead of
    // covering 512 bytes that do not exist.
    PckArchiveView none;
    EXPECT_EQ(PckArchive_HeaderView(none).size, 0u);
}

// Normalising makes lookup keys: lower case, single forward slashes, none at the ends, and it
// accepts dots and empty results. Validating is the stricter step for paths to be written: it
// returns backslashes and throws on what an entry may not be called.
TEST(PckPathTest, NormalisesAndValidates) {
    EXPECT_EQ(PckPath_Normalize("\\\\Maps//Level.LEV\\"), "maps/level.lev");
    EXPECT_EQ(PckPath_Normalize("./a/../B"), "./a/../b");
    EXPECT_EQ(PckPath_Normalize("//"), "");
    struct Case {
        std::string path;
        // Either the validated path or the expected error text; the loop below decides which of
        // the two it compares.
        std::string result;
    } cases[] = {
        {"Maps/Level.LEV", "maps\\level.lev"},
        {"/gfx\\\\a.gfx/", "gfx\\a.gfx"},
        {"", "PCK entry path is empty"},
        {"\\/", "PCK entry path is empty"},
        {std::string(246, 'a'), "PCK entry path exceeds the game directory field: " + std::string(246, 'a')},
        {"c:\\x", "PCK entry path may not contain a drive or URI prefix: c:/x"},
        {"a/../b", "PCK entry path contains an unsafe component: a/../b"},
        {"./b", "PCK entry path contains an unsafe component: ./b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        std::string result;
        std::string error = FormatErrorOf([&] { result = PckArchive_ValidateEntryPath(c.path); });
        // If nothing was thrown, the returned path is compared, otherwise the error. A path
        // accepted by mistake therefore fails against the error text, and a refused one fails
        // against the path.
        EXPECT_EQ(error == "no exception" ? result : error, c.result);
    }
    // 245 characters is the longest path accepted, one less than the 246 units the parser can read
    // from a full field, which leaves a unit for the closing zero.
    EXPECT_EQ(PckArchive_ValidateEntryPath(std::string(245, 'a')), std::string(245, 'a'));
}

// Returns a copy, so a test can change the entry without touching the view. An index out of range
// throws instead of reading past the list.
PckEntry EntryOf(const PckArchiveView& view, uint32_t index) { return view.entries.at(index); }

// The standard fixes the output of std::mt19937, so a seed gives the same bytes on each run. Most
// values fall in 0 to 11, which skews the weights, and about one draw in five repeats its value up
// to 40 times to give the writer runs to encode.
std::vector<uint8_t> SeededData(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    while (data.size() < size) {
        uint8_t value = static_cast<uint8_t>(random() % 7 == 0 ? random() : random() % 12);
        size_t run = random() % 5 == 0 ? 1 + random() % 40 : 1;
        // The last run is trimmed to the space left, so the result has exactly the asked size.
        data.insert(data.end(), std::min(run, size - data.size()), value);
    }
    return data;
}

TEST(PckMethod0Test, DecodesHandBuiltStreamsWithTheTreeTieBreaks) {
    // A payload is 256 weight bytes, indexed by byte value, and then the bit stream, read from the
    // low bit of each byte. For "ab" the bits 0,0,0,1 make 0x08. A token starts with a flag bit: 0
    // for a literal, 1 for a run.
    auto stream = [](std::initializer_list<std::pair<int, int>> weights, std::vector<uint8_t> bits) {
        std::vector<uint8_t> payload(256, 0);
        for (auto [value, weight] : weights) payload[value] = static_cast<uint8_t>(weight);
        payload.insert(payload.end(), bits.begin(), bits.end());
        return payload;
    };
    // a=1, b=1: a takes bit 0. "ab" as two literals: bits 0,0 and 0,1.
    EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(stream({{'a', 1}, {'b', 1}}, {0x08, 0, 0, 0})), 2), BytesOf("ab"));
    // x=2, y=1, z=1: y and z merge first (y bit 0), then x (bit 0) with them.
    EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(stream({{'x', 2}, {'y', 1}, {'z', 1}}, {0xC8, 0, 0, 0})), 3),
              BytesOf("xyz"));
    // a=3, b=3, c=1: c arrives while the two smallest are equal; it replaces
    // a as the smallest and b stays second, so c and b merge: a=0, c=10, b=11.
    EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(stream({{'a', 3}, {'b', 3}, {'c', 1}}, {0x58, 0, 0, 0})), 3),
              BytesOf("abc"));
    // The test writer has to break ties as the decoder does, or the round trips below would mean
    // little. Here c merges with b, which leaves a alone with a 1-bit code; merging c with a would
    // give it 2 bits.
    EXPECT_EQ(HuffmanStream_CodeLengths([] {
                  std::vector<uint8_t> w(256, 0);
                  w['a'] = 3, w['b'] = 3, w['c'] = 1;
                  return w;
              }())['a'],
              1u);
    // A run: flag 1, length 18 - 3 = 15, then a (code 0): "aaaa..." cut at 5.
    EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(stream({{'a', 1}, {'b', 1}}, {0x1F, 0, 0, 0})), 5), BytesOf("aaaaa"));
}

TEST(PckMethod0Test, RoundTripsSeededDataFromTheTestWriter) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // Seeds 1 to 6 give 37 to 222 bytes, and seeds 7 to 12 give 28679 to 49164.
        size_t size = seed <= 6 ? seed * 37 : 4096 * seed + seed;  // both decoding paths
        std::vector<uint8_t> data = SeededData(seed, size);
        // The same data is encoded with and without run tokens, so a failure in one form only
        // points at the run handling or at the literals.
        for (bool runs : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (runs ? " with runs" : " literals only"));
            HuffmanStreamOptions options;
            options.runs = runs;
            std::vector<uint8_t> payload = HuffmanStream_Encode(data.data(), data.size(), options);
            EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(payload), static_cast<uint32_t>(data.size())), data);
            // A shorter output stops early, cutting a run.
            size_t part = data.size() / 2 + 1;
            // The asked output size ends the decoding, not the end of the stream: for 37 bytes of
            // data only the first 19 are wanted, and the rest of the payload is left unread
            // without an error.
            EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(payload), static_cast<uint32_t>(part)),
                      std::vector<uint8_t>(data.begin(), data.begin() + part));
        }
    }
    // All 256 values with skewed weights: long codes through the table's fallback.
    std::vector<uint8_t> data;
    // The repeat counts range from 1 upwards by value: value 0 appears once, value 10 appears 101
    // times and value 17 appears 290 times.
    for (int v = 0; v < 256; ++v) data.insert(data.end(), 1 + (v * v) % 300, static_cast<uint8_t>(v));
    std::vector<uint8_t> payload = HuffmanStream_Encode(data.data(), data.size());
    EXPECT_EQ(PckArchive_DecodeHuffman(BinaryView_Of(payload), static_cast<uint32_t>(data.size())), data);
}

TEST(PckMethod0Test, RefusesMalformedStreams) {
    std::vector<uint8_t> data = SeededData(5, 64);
    // The cases cut this payload at 259 and at 300 bytes, so it has to stay at least 300 bytes
    // long if the seed or the size is changed.
    std::vector<uint8_t> good = HuffmanStream_Encode(data.data(), data.size());
    std::vector<uint8_t> one(300, 0);
    // A single nonzero weight leaves nothing to merge, so no tree with a 0 and a 1 branch can be
    // built.
    one[65] = 9;
    std::vector<uint8_t> zero(300, 0);
    // a=1, b=1 and four zero stream bytes: four 2-bit literals of a fill
    // byte 0; a fifth token would start at byte 1 with 3 bytes left.
    std::vector<uint8_t> fourBytes(260, 0);
    fourBytes['a'] = 1, fourBytes['b'] = 1;
    // The limits follow from the layout. 259 bytes are the 256 weights plus 3, less than one dword
    // of stream. A run gives at most 18 bytes and takes at least 6 bits (flag, four length bits, a
    // 1-bit code), so a stream byte holds at most 24. With 300 - 256 = 44 stream bytes the largest
    // possible output is 1056, and 1057 is refused.
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        uint32_t unpacked;
        std::string error;
    } cases[] = {
        {"output 0", good, 0, "PCK method 0 payload or output is too small"},
        {"259 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 259), 64, "PCK method 0 payload or output is too small"},
        {"one symbol", one, 4, "PCK method 0 requires at least two symbols"},
        {"no symbols", zero, 4, "PCK method 0 has no symbols"},
        {"4 bytes left", fourBytes, 4, "no exception"},
        {"3 bytes left before a token", fourBytes, 5, "PCK token lacks native dword lookahead"},
        {"longer output than the stream", good, 400, "PCK token lacks native dword lookahead"},
        {"0xFFFFFFFF on 300 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 300), 0xFFFFFFFF,
         "PCK method 0 unpacked size exceeds what its stream can hold"},
        {"24 per stream byte", std::vector<uint8_t>(good.begin(), good.begin() + 300), 24 * 44 + 1,
         "PCK method 0 unpacked size exceeds what its stream can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case with 4 bytes left expects "no exception": it marks the last accepted position,
        // next to the one with 3 bytes left that is refused.
        EXPECT_EQ(FormatErrorOf([&] { PckArchive_DecodeHuffman(BinaryView_Of(c.payload), c.unpacked); }), c.error);
    }
}

// A field grid of w x h cells with seeded words at the four packed offsets.
std::vector<uint8_t> FieldGrid(uint32_t w, uint32_t h, uint32_t seed) {
    // The 64-bit factor keeps the size from wrapping for large grids. The bytes that are not set
    // below stay zero, among them the words at 64 and 68 of each cell, which WithCellPoints fills
    // for the comparison.
    std::vector<uint8_t> grid(512 + 128ull * w * h, 0);
    PutLe32(grid, 0, 0x646C66);
    PutLe32(grid, 184, w);
    PutLe32(grid, 188, h);
    std::mt19937 random(seed);
    for (uint64_t c = 0; c < uint64_t(w) * h; ++c) {
        // One word in five uses all 32 bits and the others are 0 to 3, so the packed data has both
        // common and rare byte values.
        for (uint32_t o : {72u, 76u, 80u, 84u}) PutLe32(grid, 512 + 128 * c + o, random() % 5 == 0 ? random() : random() % 4);
    }
    return grid;
}

// Gives the grid as the decoder should return it. The packed form has no cell points, so the
// decoder works them out from column and row; cells lie row by row, which is why the width is
// needed to find one.
std::vector<uint8_t> WithCellPoints(std::vector<uint8_t> grid, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            size_t cell = 512 + 128 * (size_t(y) * w + x);
            PutLe32(grid, cell + 64, 2305 * x + 1152 * y);
            // The product is taken as signed and then stored as its 32-bit pattern, so row 1 holds
            // -1999 and row 0 holds 0.
            PutLe32(grid, cell + 68, static_cast<uint32_t>(-1999 * int32_t(y)));
        }
    }
    return grid;
}

// Parsing does not compare the unpacked size or the method with the payload, so false values get
// through here and are first met in PckArchive_DecodeEntry.
PckArchiveView SingleEntry(uint32_t unpacked, uint32_t method, std::vector<uint8_t> payload) {
    return PckArchive_Parse(RawArchive({{"maps\\x.fld", unpacked, method, std::move(payload)}}), "x");
}

TEST(PckMethod2Test, DecodesFieldGrids) {
    std::vector<uint8_t> grid = FieldGrid(2, 2, 7);
    std::vector<uint8_t> payload = HuffmanStream_EncodeFieldGrid(grid);
    // The intermediate form is the 512-byte header plus four packed words, 16 bytes, per cell: 512
    // + 4 * 16 = 576. Unpacked, the cells take 128 bytes each: 512 + 4 * 128 = 1024.
    EXPECT_EQ(GetLe32(payload, 0), 576u);
    PckArchiveView view = SingleEntry(1024, 2, payload);
    std::vector<uint8_t> decoded = PckArchive_DecodeEntry(view, EntryOf(view, 0));
    ASSERT_EQ(decoded.size(), 1024u);
    EXPECT_EQ(decoded, WithCellPoints(grid, 2, 2));
    // Column 1, row 1 of a grid two cells wide is cell 3. Its point is checked against written-out
    // numbers, 2305 + 1152 = 3457 and -1999, so an error in WithCellPoints cannot hide one in the
    // decoder.
    size_t cell11 = 512 + 128 * 3;
    EXPECT_EQ(GetLe32(decoded, cell11 + 64), 3457u);
    EXPECT_EQ(static_cast<int32_t>(GetLe32(decoded, cell11 + 68)), -1999);

    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // The grids run from 13 x 8 to 40 x 23. Width and height differ in each, so mixing them up
        // would change the points.
        uint32_t w = 4 + seed * 9, h = 3 + seed * 5;
        std::vector<uint8_t> g = FieldGrid(w, h, seed);
        PckArchiveView v = SingleEntry(static_cast<uint32_t>(g.size()), 2, HuffmanStream_EncodeFieldGrid(g));
        EXPECT_EQ(PckArchive_DecodeEntry(v, EntryOf(v, 0)), WithCellPoints(g, w, h));
    }
}

TEST(PckMethod2Test, RefusesLyingSizes) {
    std::vector<uint8_t> payload = HuffmanStream_EncodeFieldGrid(FieldGrid(2, 2, 7));
    // Changes only the intermediate size in the first wrapper word; the stream behind it stays as
    // encoded.
    auto lying = [&](uint32_t intermediate) {
        std::vector<uint8_t> p = payload;
        PutLe32(p, 0, intermediate);
        return p;
    };
    std::vector<uint8_t> threeCells = FieldGrid(2, 2, 7);
    // 3 x 1 cells would need 560 intermediate and 896 unpacked bytes, while the case declares 576
    // and 1024, the sizes for four cells.
    PutLe32(threeCells, 184, 3);
    PutLe32(threeCells, 188, 1);
    std::vector<uint8_t> noCells = FieldGrid(2, 2, 7);
    // Without cells both sizes come to 512 and agree with each other, so this gets past the size
    // comparison and reaches the check for an empty field.
    PutLe32(noCells, 184, 0);
    std::vector<uint8_t> noCellsPayload = HuffmanStream_EncodeFieldGrid(noCells);  // 512-byte intermediate
    std::vector<uint8_t> huge = FieldGrid(2, 2, 7);
    // 0x10000 * 0x10000 is 2^32, which becomes 0 in 32 bits, so the cell count has to be worked
    // out in a wider type to be refused for the right reason.
    PutLe32(huge, 184, 0x10000);
    PutLe32(huge, 188, 0x10000);
    std::vector<uint8_t> hugePayload = HuffmanStream_EncodeFieldGrid(FieldGrid(2, 2, 7));
    {
        // The packed words of the 2 x 2 grid under a header claiming 2^32 cells.
        std::vector<uint8_t> inter(huge.begin(), huge.begin() + 512);
        // Adds 64 filler bytes, the packed words of four cells, so that the intermediate size
        // itself is right and only the header's dimensions are false.
        inter.resize(576, 1);
        std::vector<uint8_t> stream = HuffmanStream_Encode(inter.data(), inter.size());
        // The wrapper is 16 bytes with the intermediate size in its first word; the Huffman stream
        // follows it.
        hugePayload.assign(16, 0);
        PutLe32(hugePayload, 0, 576);
        hugePayload.insert(hugePayload.end(), stream.begin(), stream.end());
    }
    std::vector<uint8_t> threePayload = HuffmanStream_EncodeFieldGrid(FieldGrid(2, 2, 7));
    {
        std::vector<uint8_t> inter(threeCells.begin(), threeCells.begin() + 512);
        // As above, 64 filler bytes keep the length at 576, so only the claim of three cells is
        // wrong.
        inter.resize(576, 2);
        std::vector<uint8_t> stream = HuffmanStream_Encode(inter.data(), inter.size());
        threePayload.assign(16, 0);
        PutLe32(threePayload, 0, 576);
        threePayload.insert(threePayload.end(), stream.begin(), stream.end());
    }
    struct Case {
        const char* what;
        uint32_t unpacked;
        std::vector<uint8_t> payload;
        std::string error;
    } cases[] = {
        {"wrapper of 15 bytes", 1024, std::vector<uint8_t>(15, 0), "PCK method 2 wrapper is too small"},
        {"intermediate 511", 1024, lying(511), "PCK method 2 intermediate is too small"},
        {"intermediate one too large", 1024, lying(577), "PCK method 2 dimensions disagree with declared sizes"},
        {"intermediate 2^32 - 1", 1024, lying(0xFFFFFFFF), "PCK method 2 dimensions disagree with declared sizes"},
        {"unpacked not whole cells", 1000, payload, "PCK method 2 dimensions disagree with declared sizes"},
        {"unpacked 0xFFFFFFFF", 0xFFFFFFFF, payload, "PCK method 2 dimensions disagree with declared sizes"},
        {"header says 3 cells", 1024, threePayload, "PCK method 2 dimensions disagree with declared sizes"},
        {"header says 2^32 cells", 1024, hugePayload, "PCK method 2 dimensions disagree with declared sizes"},
        {"no cells", 512, noCellsPayload, "PCK method 2 field has no cells"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsing stays outside the checked call: an exception here would fail the test instead of
        // being taken for the expected decoding error.
        PckArchiveView view = SingleEntry(c.unpacked, 2, c.payload);
        EXPECT_EQ(FormatErrorOf([&] { PckArchive_DecodeEntry(view, EntryOf(view, 0)); }), c.error);
    }
}

TEST(PckStoredTest, StoredEntriesAndOtherMethods) {
    // A stored payload may be longer than the unpacked size, and the extra bytes are dropped. A
    // shorter one is refused, since there is nothing to fill the rest with.
    PckArchiveView longer = SingleEntry(3, 1, {1, 2, 3, 4, 5});
    EXPECT_EQ(PckArchive_DecodeEntry(longer, EntryOf(longer, 0)), (std::vector<uint8_t>{1, 2, 3}));
    PckArchiveView shorter = SingleEntry(6, 1, {1, 2, 3, 4, 5});
    EXPECT_EQ(FormatErrorOf([&] { PckArchive_DecodeEntry(shorter, EntryOf(shorter, 0)); }), "stored PCK entry is truncated");
    PckArchiveView other = SingleEntry(4, 3, {1, 2, 3, 4});
    EXPECT_EQ(FormatErrorOf([&] { PckArchive_DecodeEntry(other, EntryOf(other, 0)); }), "unsupported PCK compression method 3");
    PckEntry moved = EntryOf(longer, 0);
    // The entry is checked against the archive again when it is decoded. Two bytes before the end,
    // its 5 payload bytes would run 3 past it.
    moved.payloadOffset = longer.bytes.size() - 2;
    EXPECT_EQ(FormatErrorOf([&] { PckArchive_DecodeEntry(longer, moved); }), "PCK entry no longer matches archive bounds");
    // With this offset, adding the 5 payload bytes wraps to 4 in 64 bits, so a plain check of
    // offset plus size against the end would let it pass.
    moved.payloadOffset = ~0ull;
    EXPECT_EQ(FormatErrorOf([&] { PckArchive_DecodeEntry(longer, moved); }), "PCK entry no longer matches archive bounds");
}

TEST(PckBuildTest, BuildsStoredArchives) {
    // The explicit length keeps the zero byte and what follows it. The 8 bytes also meet the rule
    // that stored data is a multiple of four long.
    std::vector<uint8_t> level = BytesOf(std::string("lev\0more", 8));
    // A zero in the last field asks for a type tag from the lower-cased extension, or 0 when there
    // is none; a nonzero value is written as given.
    std::vector<PckBuildEntry> entries = {
        {"maps/Level.LEV", level, 0},
        {"x.Str", {}, 0},
        {"noext", {}, 0},
        {"tagged.bin", {9, 9, 9, 9}, 0x41424344},
    };
    std::vector<uint8_t> bytes = PckArchive_Build(entries);
    EXPECT_EQ(bytes.size(), 512u + 4 * 512 + 8 + 4);
    EXPECT_EQ(GetLe32(bytes, 4), bytes.size());
    EXPECT_EQ(GetLe32(bytes, 8), 1u);
    EXPECT_EQ(GetLe32(bytes, 12), 0x10000u);
    EXPECT_EQ(Utf16Field_ToUtf8(BinaryView_Of(bytes), 48, 64), "QORVANE MAP EDITOR");
    EXPECT_EQ(Utf16Field_ToUtf8(BinaryView_Of(bytes), 112, 64), "QORVANE MAP EDITOR");
    PckArchiveView view = PckArchive_Parse(bytes, "built");
    ASSERT_EQ(view.entries.size(), 4u);
    EXPECT_EQ(view.entries[0].path, "maps\\level.lev");
    EXPECT_EQ(view.entries[0].typeTag, FourCc_FromText("lev"));
    EXPECT_EQ(view.entries[1].typeTag, FourCc_FromText("str"));
    EXPECT_EQ(view.entries[2].typeTag, 0u);
    EXPECT_EQ(view.entries[3].typeTag, 0x41424344u);
    for (const PckEntry& e : view.entries) {
        EXPECT_EQ(e.method, 1u);
        EXPECT_EQ(e.position, 0u);
    }
    EXPECT_EQ(PckArchive_FindEntry(view, "MAPS\\LEVEL.LEV"), level);

    // A header passed in serves as a template: bytes the writer does not own, such as offset 20,
    // are kept, while the magic and the entry count are written over it.
    std::vector<uint8_t> header(512, 0xAB);
    std::vector<uint8_t> templated = PckArchive_Build({{"a", {}, 0}}, BinaryView_Of(header));
    EXPECT_EQ(templated[20], 0xAB);
    EXPECT_EQ(GetLe32(templated, 176), 1u);
    EXPECT_EQ(GetLe32(templated, 0), 0x6B6370u);
    EXPECT_EQ(PckArchive_Build({}).size(), 512u);

    // Entries are compared by normalised path, because lookup would never reach the second of two
    // equal keys. The bytes C0 AF are an overlong form of "/", which strict UTF-8 decoding
    // refuses.
    struct Case {
        std::vector<PckBuildEntry> entries;
        std::string error;
    } cases[] = {
        {{{"a\\b.dat", {}, 0}, {"A/B.DAT", {}, 0}}, "duplicate PCK entry path after normalization: a/b.dat"},
        {{{"Five.bin", {1, 2, 3, 4, 5}, 0}}, "stored PCK entry must be four-byte aligned: Five.bin"},
        {{{"../up", {}, 0}}, "PCK entry path contains an unsafe component: ../up"},
        {{{"bad\xC0\xAF" "name", {}, 0}}, "invalid UTF-8 code point"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatErrorOf([&] { PckArchive_Build(c.entries); }), c.error);
    }
}

TEST(PckBuildTest, WritesAndReadsFiles) {
    TempFolder temp;
    std::filesystem::path path = temp.path() / "data" / "x.pck";
    PckArchive_WriteFile(path, {{"a.dat", {1, 2, 3, 4}, 0}});
    PckArchiveView view = PckArchive_ReadFile(path);
    EXPECT_EQ(view.sourceName, path.string());
    EXPECT_EQ(PckArchive_FindEntry(view, "A.DAT"), (std::vector<uint8_t>{1, 2, 3, 4}));
    // 600 bytes are enough for a whole header, so it is the content and not the length that is
    // refused.
    std::vector<uint8_t> junk(600, 1);
    File_WriteReplace(temp.path() / "junk.pck", junk.data(), junk.size());
    EXPECT_EQ(FormatErrorOf([&] { PckArchive_ReadFile(temp.path() / "junk.pck"); }),
              "invalid PCK header: " + (temp.path() / "junk.pck").string());
}

}  // namespace
