// STR text resources: parser checks, language fallback, string encoding,
// the builder and the custom-map texts.
#include <gtest/gtest.h>

#include "formats/str_resource.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/str_page.h"
#include "tests/formats/format_test_support.h"

namespace {

// A hand-built STR file: blocks of (language, offsets, string bytes).
struct RawBlock {
    uint32_t language = 44;
    // Each string is given as finished bytes with its own end and padding, so a test can also put
    // in broken UTF-16.
    std::vector<std::vector<uint8_t>> strings;
    // Replaces the computed table as a whole. It should not have more items than there are
    // strings, or the extra ones are written over the string bytes.
    std::optional<std::vector<uint32_t>> offsets = std::nullopt;  // lie about the offsets
    std::optional<uint32_t> count = std::nullopt;                 // lie about the string count
    std::optional<uint32_t> size = std::nullopt;                  // lie about the block size
};

// Encodes text as the file stores it: low byte first, a zero unit at the end, then zeros up to a
// multiple of four. " Karte" takes 12 + 2 = 14 bytes and is padded to 16.
std::vector<uint8_t> Units(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t u : text) bytes.push_back(u & 0xFF), bytes.push_back(u >> 8);
    bytes.push_back(0), bytes.push_back(0);
    while (bytes.size() % 4) bytes.push_back(0);
    return bytes;
}

// Lays out a 512-byte header and then the blocks, each with four words (size, string count,
// language, second word), the offset table and the strings. A false value replaces only its own
// field; the bytes around it stay as they would be in a correct file.
std::vector<uint8_t> RawStr(const std::vector<RawBlock>& blocks, std::optional<uint32_t> blockCount = {},
                            uint32_t trailing = 0) {
    std::vector<uint8_t> out(512, 0);
    PutLe32(out, 0, 0x727473);
    PutLe32(out, 8, 1);
    PutLe32(out, 176, blockCount.value_or(static_cast<uint32_t>(blocks.size())));
    for (const RawBlock& b : blocks) {
        size_t start = out.size();
        uint32_t n = static_cast<uint32_t>(b.strings.size());
        out.resize(start + 16 + 4 * n, 0);
        std::vector<uint32_t> offsets;
        for (const auto& s : b.strings) {
            // Offsets count from the start of the block, prefix and table included, and are taken
            // before the string is appended. The first of two strings is therefore at 16 + 2 * 4 =
            // 24.
            offsets.push_back(static_cast<uint32_t>(out.size() - start));
            out.insert(out.end(), s.begin(), s.end());
        }
        if (b.offsets) offsets = *b.offsets;
        for (uint32_t i = 0; i < offsets.size(); ++i) PutLe32(out, start + 16 + 4 * i, offsets[i]);
        PutLe32(out, start, b.size.value_or(static_cast<uint32_t>(out.size() - start)));
        PutLe32(out, start + 4, b.count.value_or(n));
        PutLe32(out, start + 8, b.language);
        PutLe32(out, start + 12, 7);
    }
    out.resize(out.size() + trailing, 0);
    // Written after the trailing bytes, so that the total size agrees with the buffer and the walk
    // over the blocks is what finds them.
    PutLe32(out, 4, static_cast<uint32_t>(out.size()));
    return out;
}

TEST(StrResourceParseTest, RefusesMalformedFiles) {
    std::vector<uint8_t> sizeMismatch = RawStr({});
    PutLe32(sizeMismatch, 4, 600);
    // With these two strings a block is 32 bytes: prefix 16, table 8 and 4 for each string, at
    // offsets 24 and 28. The false offsets are chosen around that: 20 is still in the table, and
    // 32 is the first byte after the block.
    std::vector<std::vector<uint8_t>> two = {Units(u"a"), Units(u"b")};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"short", std::vector<uint8_t>(511, 0), "invalid STR text-resource magic"},
        {"size", sizeMismatch, "STR allocation size mismatch"},
        {"count 0x40000000", RawStr({{44, two}}, 0x40000000), "STR locale count exceeds asset capacity"},
        {"count above the capacity", RawStr({}, 1), "STR locale count exceeds asset capacity"},
        {"second block missing", RawStr({{44, two}}, 2), "STR locale block prefix exceeds asset bounds"},
        {"string count 0x40000000", RawStr({{44, two, std::nullopt, 0x40000000}}), "STR locale block has invalid size"},
        {"block past the end", RawStr({{44, two, std::nullopt, std::nullopt, 0xFFFFFFFC}}), "STR locale block has invalid size"},
        {"block size not aligned", RawStr({{44, two, std::nullopt, std::nullopt, 26}}), "STR locale block has invalid size"},
        {"offset 17", RawStr({{44, two, std::vector<uint32_t>{17, 28}}}), "STR string offset is outside its locale block"},
        {"offset in the table", RawStr({{44, two, std::vector<uint32_t>{20, 28}}}), "STR string offset is outside its locale block"},
        {"offset at the block end", RawStr({{44, two, std::vector<uint32_t>{24, 32}}}), "STR string offset is outside its locale block"},
        {"descending offsets", RawStr({{44, two, std::vector<uint32_t>{28, 24}}}), "STR string offsets are not ordered"},
        {"walk mismatch", RawStr({{44, two}}, {}, 4), "STR locale-block walk did not end at allocation boundary"},
        {"walk mismatch without blocks", RawStr({}, {}, 16), "STR locale-block walk did not end at allocation boundary"},
    };
    // The large counts are ones that would vanish in 32-bit arithmetic: 0x40000000 table words of
    // 4 bytes make 2^32, which wraps to 0. The size 0xFFFFFFFC is a multiple of four, so only the
    // bounds can refuse it. With "second block missing", the one block's 32 bytes have room for
    // two prefixes, so the count passes and the walk fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatErrorOf([&] { StrResource_Parse(BinaryView_Of(c.bytes)); }), c.error);
    }
}

TEST(StrResourceParseTest, SelectsBlocksAndReadsStrings) {
    std::vector<uint8_t> noBlocks = RawStr({});
    StrResourceView empty = StrResource_Parse(BinaryView_Of(noBlocks));
    EXPECT_TRUE(empty.blocks.empty());
    // A file without blocks parses, but no language can be chosen from it, so the selection throws
    // instead of returning a block.
    EXPECT_EQ(FormatErrorOf([&] { StrResource_SelectBlock(empty, 44); }), "STR asset has no locale blocks");

    // Has no block for 44, so the fallback has to end at the first block in the file.
    std::vector<uint8_t> germanFirst = RawStr({{49, {Units(u" Karte"), Units(u"\u00C4")}}, {33, {Units(u"x")}}});
    StrResourceView a = StrResource_Parse(BinaryView_Of(germanFirst));
    EXPECT_EQ(StrResource_LocaleCodes(a), (std::vector<uint32_t>{49, 33}));
    EXPECT_EQ(StrResource_SelectBlock(a, 44).language, 49u);  // no English: the first
    EXPECT_EQ(StrResource_SelectBlock(a, 33).language, 33u);
    EXPECT_EQ(StrResource_GetText(a, 1, 49), "\xC3\x84");
    EXPECT_EQ(StrResource_TitleWithoutLead(a, 49), "Karte");
    EXPECT_TRUE(StrResource_HasLeadingSpace(a, 49));
    EXPECT_FALSE(StrResource_HasLeadingSpace(a, 33));
    // The units come back as stored, with the end mark and the padding, while StrResource_GetText
    // stops at the first zero.
    EXPECT_EQ(StrResource_GetUnits(a, 0, 49), (std::u16string{u' ', u'K', u'a', u'r', u't', u'e', 0, 0}));
    EXPECT_EQ(a.blocks[0].secondWord, 7u);

    std::vector<uint8_t> english = RawStr({{49, {Units(u"de")}}, {44, {Units(u"en")}}});
    StrResourceView b = StrResource_Parse(BinaryView_Of(english));
    // A missing language falls back to 44 before the first block is considered: 33 gives "en"
    // although the block for 49 comes first.
    EXPECT_EQ(StrResource_GetText(b, 0, 33), "en");
    EXPECT_EQ(StrResource_GetText(b, 0, 49), "de");

    // Count 0 in a 16-byte block; equal offsets give an empty string.
    std::vector<uint8_t> odd = RawStr({{44, {}}, {49, {{}, Units(u"z")}, std::vector<uint32_t>{24, 24}}});
    StrResourceView c = StrResource_Parse(BinaryView_Of(odd));
    EXPECT_EQ(StrResource_StringCount(c, 44), 0u);
    EXPECT_EQ(FormatErrorOf([&] { StrResource_GetText(c, 0, 44); }), "STR string index exceeds selected locale block");
    EXPECT_EQ(StrResource_StringCount(c, 49), 2u);
    EXPECT_EQ(StrResource_GetText(c, 0, 49), "");
    EXPECT_TRUE(StrResource_GetUnits(c, 0, 49).empty());
    EXPECT_EQ(StrResource_GetText(c, 1, 49), "z");

    // Parsing checks only the structure, so the lone low surrogate is accepted there and refused
    // when the text is read.
    std::vector<uint8_t> bad = RawStr({{44, {{0x00, 0xDC, 0, 0}}}});
    StrResourceView d = StrResource_Parse(BinaryView_Of(bad));
    EXPECT_EQ(FormatErrorOf([&] { StrResource_GetText(d, 0, 44); }), "unexpected UTF-16 low surrogate");
}

// The result is ended by a zero unit and padded to a multiple of four, so even an empty text takes
// 4 bytes. An embedded zero ends the text, and what follows it is dropped. A character beyond 16
// bits becomes a surrogate pair.
TEST(StrTextTest, EncodesStrings) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {0, 0, 0, 0}},
        {"ab", {0x61, 0, 0x62, 0, 0, 0, 0, 0}},
        {"abc", {0x61, 0, 0x62, 0, 0x63, 0, 0, 0}},
        {std::string("a\0bc", 4), {0x61, 0, 0, 0}},
        {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(StrText_EncodeUtf16(c.text), c.bytes);
    }
    // C0 80 is an overlong form of the zero character and is refused instead of becoming an end
    // mark.
    EXPECT_EQ(FormatErrorOf([] { StrText_EncodeUtf16("\xC0\x80"); }), "invalid UTF-8 code point");
}

TEST(StrBuilderTest, BuildsCustomMapTextsAndEncodesThem) {
    StrResourceView built = StrResource_BuildCustomMapTexts("Test");
    std::vector<uint8_t> bytes = StrResource_Encode(built);
    StrResourceView parsed = StrResource_Parse(BinaryView_Of(bytes));
    ASSERT_EQ(parsed.blocks.size(), 1u);
    EXPECT_EQ(parsed.blocks[0].language, 44u);
    // The only block is for 44, so asking for 49 falls back to it and counts its 16 strings.
    EXPECT_EQ(StrResource_StringCount(parsed, 49), 16u);
    // String 0 carries the map's title with a space in front, and string 1 has the same title
    // without it.
    EXPECT_EQ(StrResource_GetText(parsed, 0, 44), " Test");
    EXPECT_EQ(StrResource_GetText(parsed, 1, 44), "Test");
    EXPECT_EQ(StrResource_GetText(parsed, 8, 44), "Scenario");
    EXPECT_EQ(StrResource_GetText(parsed, 9, 44), "Custom map objective");
    EXPECT_EQ(StrResource_GetText(parsed, 15, 44), "Custom map objective");
    EXPECT_EQ(StrResource_TitleWithoutLead(parsed, 44), "Test");
    EXPECT_EQ(GetLe32(bytes, 8), 1u);
    EXPECT_EQ(GetLe32(bytes, 12), 0u);
    EXPECT_EQ(StrResource_Encode(parsed), bytes);  // parse and encode agree byte for byte

    // Two languages: grow, set, copy by language, and the compatibility string.
    StrResourceView builder = built;
    // The new block starts with one string against 16 in the first, so the calls below have to
    // bring blocks of different lengths into line.
    builder.blocks.push_back(StrResourceBlock{49, 3, {StrText_EncodeUtf16(" Karte")}});
    // Writing past the end grows each block to index + 1, here 18 strings, and sets the text in
    // both languages.
    StrResource_SetText(builder, 17, "late");
    EXPECT_EQ(builder.blocks[0].strings.size(), 18u);
    EXPECT_EQ(builder.blocks[1].strings.size(), 18u);
    std::vector<uint8_t> sourceBytes = RawStr({{49, {Units(u"Ziel")}}, {44, {Units(u"Goal")}}});
    StrResourceView source = StrResource_Parse(BinaryView_Of(sourceBytes));
    // Strings are matched by language, not by position: the source has 49 first and the builder
    // has 44 first, and yet each block gets the text in its own language.
    StrResource_CopyString(builder, 20, source, 0);
    StrResource_SetCompatibilityString(builder, "Neu");
    std::vector<uint8_t> two = StrResource_Encode(builder);
    StrResourceView back = StrResource_Parse(BinaryView_Of(two));
    EXPECT_EQ(StrResource_GetText(back, 20, 44), "Goal");
    EXPECT_EQ(StrResource_GetText(back, 20, 49), "Ziel");
    EXPECT_EQ(StrResource_GetText(back, 0, 49), " Neu");
    EXPECT_EQ(StrResource_GetText(back, 17, 49), "late");
    // Index 19 was never set. It came about when the copy to index 20 grew the block, and such
    // gaps read as empty texts.
    EXPECT_EQ(StrResource_GetText(back, 19, 49), "");
    EXPECT_EQ(back.blocks[1].secondWord, 3u);
    // The source blocks have one string each, so index 1 is missing and the copy throws.
    EXPECT_EQ(FormatErrorOf([&] { StrResource_CopyString(builder, 1, source, 1); }), "source STR compatibility string is missing");

    StrResourceView incomplete;
    EXPECT_EQ(FormatErrorOf([&] { StrResource_Encode(incomplete); }), "STR asset is incomplete");
    StrResourceView noStrings = built;
    // This is a copy, so built keeps its strings. An empty block is refused both by the encoder
    // and by the call that sets string 0, which does not grow a block.
    noStrings.blocks[0].strings.clear();
    EXPECT_EQ(FormatErrorOf([&] { StrResource_Encode(noStrings); }), "STR locale block has no strings");
    EXPECT_EQ(FormatErrorOf([&] { StrResource_SetCompatibilityString(noStrings, "x"); }),
              "STR locale block lacks compatibility string 0");
}

// The fixtures' own STR page writer is the second implementation: its pages
// parse here with every text as written.
TEST(StrCrossTest, ReadsPagesOfTheFixtureWriter) {
    // The texts cover a leading space, letters outside ASCII, an empty string and a character that
    // needs a surrogate pair.
    std::vector<StrBlock> blocks = {
        {49, {u" Karte", u"\u00C4rger \u00FC\u00DF", u"", u"\U0001F600 x"}},
        {44, {u" Map", u"Trouble", u"", u"smile"}},
    };
    Bytes page = StrPage_Write(blocks);
    StrResourceView view = StrResource_Parse(BinaryView_Of(page));
    ASSERT_EQ(StrResource_LocaleCodes(view), (std::vector<uint32_t>{49, 44}));
    EXPECT_EQ(StrResource_GetText(view, 1, 49), "\xC3\x84rger \xC3\xBC\xC3\x9F");
    EXPECT_EQ(StrResource_GetText(view, 3, 49), "\xF0\x9F\x98\x80 x");
    EXPECT_EQ(StrResource_GetText(view, 2, 44), "");
    // 33 is not in the page, so the title comes from the block for 44, although the one for 49
    // stands first.
    EXPECT_EQ(StrResource_TitleWithoutLead(view, 33), "Map");
    EXPECT_EQ(StrResource_StringCount(view, 44), 4u);
    // Encoded again by the library, every text stays.
    ByteVector encoded = StrResource_Encode(view);
    StrResourceView again = StrResource_Parse(BinaryView_Of(encoded));
    for (uint32_t language : {44u, 49u}) {
        // Compares the texts and not the page bytes, so the check does not depend on both writers
        // laying out a page in the same way.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(StrResource_GetText(again, i, language), StrResource_GetText(view, i, language));
    }
}

}  // namespace
