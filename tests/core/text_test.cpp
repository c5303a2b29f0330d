// Path, text and locale helpers: tables of each helper's edge cases, the
// number formats with their flags, and the locale's date and time forms with
// an injected locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/text.h"

namespace {

std::vector<std::string> logLines;

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        logLines.clear();
        LogHook_Capture = [](const char* line) { logLines.emplace_back(line); };
        Path_ResetLogOnce();
    }
    void TearDown() override { LogHook_Capture = nullptr; }
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

TEST_F(TextTest, PathCombine) {
    struct Case {
        const char* folder;
        const char* name;
        uint32_t capacity;
        const char* expected;
        bool cut;
    };
    const Case cases[] = {
        {"save", "a.sve", 256, "save\\a.sve", false},
        {"", "a.sve", 256, "a.sve", false},
        {"save\\", "a.sve", 256, "save\\a.sve", false},
        {"save", "", 256, "save\\", false},
        {"save", "a.sve", 11, "save\\a.sve", false},  // exactly fits with its NUL
        {"save", "a.sve", 8, "save\\a.", true},       // seven units and the NUL
        {"save", "a.sve", 5, "save", true},           // no room for the backslash
        {"save", "a.sve", 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        Path_ResetLogOnce();
        logLines.clear();
        char16_t out[300];
        std::fill(std::begin(out), std::end(out), u'#');
        Path_Combine(out, c.capacity, Wide(c.name).c_str(), Wide(c.folder).c_str());
        EXPECT_EQ(Narrow(out), c.expected);
        EXPECT_EQ(out[c.capacity], u'#');  // nothing written past the capacity
        std::vector<std::string> expectedLog;
        if (c.cut) expectedLog.push_back("path: combined path longer than " + std::to_string(c.capacity) + " code units cut off");
        EXPECT_EQ(logLines, expectedLog);
    }
}

TEST_F(TextTest, PathCombineLogsOnceAndRefusesUnterminatedInput) {
    char16_t out[8];
    Path_Combine(out, 8, u"a.sve", u"save");
    Path_Combine(out, 4, u"b.sve", u"save");
    EXPECT_EQ(logLines, std::vector<std::string>{"path: combined path longer than 8 code units cut off"});

    std::u16string endless(300, u'x');
    char16_t big[512];
    big[0] = u'#';
    Path_Combine(big, 512, u"a.sve", endless.c_str());  // folder without a NUL in 256 units
    EXPECT_EQ(big[0], 0);
    big[0] = u'#';
    Path_Combine(big, 512, endless.c_str(), u"save");
    EXPECT_EQ(big[0], 0);
    char16_t untouched = u'#';
    Path_Combine(&untouched, 0, u"a", u"b");
    EXPECT_EQ(untouched, u'#');
}

constexpr uint32_t Extension(const char (&text)[4]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16;
}

TEST_F(TextTest, PathReplaceExtension) {
    struct Case {
        const char* path;
        uint32_t extension;
        uint32_t capacity;
        const char* expected;
        uint32_t result;
    };
    const Case cases[] = {
        {"level\\map.lev", Extension("fld"), 256, "level\\map.fld", 0},
        {"dir.x\\name", Extension("fld"), 256, "dir.x\\name.fld", 0},  // the dot is in a folder
        {"name", Extension("fld"), 256, "name.fld", 0},
        {"a.b.c", Extension("fld"), 256, "a.b.fld", 0},
        {"map.l", Extension("fld"), 256, "map.fld", 0},
        {"name", 0, 256, "name.", 0},  // extension 0: a bare dot
        {"map.lev", Extension("fld"), 8, "map.fld", 0},
        {"map.lev", Extension("fld"), 7, "map.lev", 1},  // no NUL within the capacity
        {"name", Extension("fld"), 9, "name.fld", 0},
        {"name", Extension("fld"), 8, "name", 1},  // no room for the NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Path_ResetLogOnce();
        logLines.clear();
        char16_t path[300] = {};
        std::u16string text = Wide(c.path);
        std::copy(text.begin(), text.end(), path);
        EXPECT_EQ(Path_ReplaceExtension(c.extension, path, c.capacity), c.result);
        EXPECT_EQ(Narrow(path), c.expected);
        std::vector<std::string> expectedLog;
        if (c.result != 0) {
            expectedLog.push_back("path: extension does not fit in a " + std::to_string(c.capacity) +
                                  "-unit path, path left unchanged");
        }
        EXPECT_EQ(logLines, expectedLog);
    }
    // The refusal is logged once per process.
    Path_ResetLogOnce();
    logLines.clear();
    char16_t path[8] = u"name";
    Path_ReplaceExtension(Extension("fld"), path, 8);
    Path_ReplaceExtension(Extension("fld"), path, 8);
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(TextTest, PathSplitFolderAndFile) {
    struct Case {
        std::u16string path;
        std::string file, folder;
    };
    std::u16string longPath(255, u'x');
    // GCC 12 reads the standard library's appending of a literal to a string as
    // a write past its end; the string grows to fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    longPath += u"\\tail";  // the backslash is unit 256: no NUL within 256 units
#pragma GCC diagnostic pop
    const Case cases[] = {
        {u"save\\a.sve", "a.sve", "save"},
        {u"a.sve", "a.sve", ""},
        {u"x\\y\\z.lev", "z.lev", "x\\y"},
        {u"\\root", "root", ""},
        {u"dir\\", "", "dir"},
        {u"", "", ""},
        {longPath, "", std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        char16_t file[256], folder[256];
        Path_SplitFolderAndFile(file, folder, c.path.c_str());
        EXPECT_EQ(Narrow(file), c.file);
        EXPECT_EQ(Narrow(folder), c.folder);
    }
}

TEST_F(TextTest, ParseTrailingNumber) {
    struct Case {
        const char16_t* name;
        uint32_t number;
    };
    const Case cases[] = {
        {u"lev12.lev", 12},  {u"a.lev", 0},        {u"12.lev", 12}, {u"lev.lev", 0},
        {u"save0007.sve", 7}, {u"x123.sve", 123}, {u"1234", 0},   {u"12345", 1},
        // counted up to 32 units: the digits in front of unit 28 are read
        {u"abcdefghijklmnopqrstuvw45678xyzABCDEFG", 45678},
    };
    for (const Case& c : cases) EXPECT_EQ(Text_ParseTrailingNumber(c.name), c.number) << Narrow(c.name);
}

TEST_F(TextTest, FormatNumber) {
    struct Case {
        uint32_t flags, fraction, width, divisor, value;
        const char* text;
    };
    const Case cases[] = {
        {0x40, 0, 10, 1, 1234567, "1234567"},
        {0xC0, 0, 10, 1, 1234567, "1234,567"},  // one separator only
        {0xC0, 0, 10, 1, 999, "999"},
        {0xC0, 0, 5, 1, 1234567, "12,345"},      // the first five digits
        {0x40, 0, 3, 1, 123456, "123"},
        {0x40, 0, 10, 1, 0, "0"},
        {0x41, 0, 10, 1, static_cast<uint32_t>(-5), "-5"},
        {0x40, 0, 10, 1, static_cast<uint32_t>(-5), "4294967291"},
        {0x61, 0, 10, 1, 5, "+5"},
        {0x60, 0, 10, 1, 5, "5"},  // "+" only for signed values
        {0xC1, 0, 10, 1, static_cast<uint32_t>(-1234567), "-1234,567"},
        {0x48, 0, 6, 1, 42, "000042"},
        {0x50, 0, 6, 1, 42, "    42"},
        {0x48, 0, 30, 1, 7, "00000000000000007"},  // the padding run holds 16 units
        {0x40, 2, 10, 100, 1250, "12.5"},
        {0x44, 2, 10, 100, 1250, "12.50"},
        {0x44, 2, 10, 4, 5, "1.25"},
        {0x40, 3, 10, 1000, 1000, "1.0"},
        {0x40, 1, 10, 3, 10, "3.3"},
        {0x44, 2, 10, 1, 5, "5.00"},
        {0x40, 0, 10, 100, 1250, "12."},
        {0x40, 0, 10, 0, 17, "17"},  // a zero divisor counts as 1
        {0x42, 0, 10, 1, 0x1F, "0x1F"},
        {0x42, 0, 10, 1, 0x123, "0x0123"},
        {0x42, 0, 10, 1, 0, "0x00"},
        {0x42, 0, 10, 1, 0x12345, "0x012345"},
        {0x42, 0, 10, 1, 0xDEADBEEF, "0xDEADBEEF"},
        {0xFB, 2, 3, 7, 0xFFFFFFFF, "0xFFFFFFFF"},  // hexadecimal ignores the other flags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char16_t out[64];
        std::fill(std::begin(out), std::end(out), u'#');
        uint32_t bytes = Text_FormatNumber(c.flags, c.fraction, c.width, c.divisor, c.value, out);
        size_t length = strlen(c.text);
        EXPECT_EQ(bytes, 2 * length);
        EXPECT_EQ(std::u16string(out, length), Wide(c.text));
        EXPECT_EQ(out[length], (c.flags & 0x40) != 0 ? u'\0' : u'#');
    }
    EXPECT_EQ(TextHook_FormatNumber, &Text_FormatNumber);
}

// A caption's mark takes its value: the first "{n}" only, any length of
// value (empty too); a text without the mark, or a mark past 9, stays.
TEST_F(TextTest, FillInPutsTheValueInPlaceOfItsMark) {
    const struct {
        std::u16string text;
        uint32_t index;
        std::u16string value;
        std::u16string expected;
        bool filled;
    } cases[] = {
        {u"The network game {0} is full.", 0, u"Outpost", u"The network game Outpost is full.", true},
        {u"{0}", 0, u"", u"", true},
        {u"units {0}, buildings {1}", 1, u"12", u"units {0}, buildings 12", true},
        {u"{0} and {0}", 0, u"x", u"x and {0}", true},
        {u"no mark here", 0, u"x", u"no mark here", false},
        {u"{1} only", 0, u"x", u"{1} only", false},
        {u"{10}", 10, u"x", u"{10}", false},
        {u"Replace {0}?", 0, u"a ä {1}", u"Replace a ä {1}?", true},
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        EXPECT_EQ(Text_FillIn(&text, c.index, c.value), c.filled) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(text, c.expected) << std::string(c.text.begin(), c.text.end());
    }
    EXPECT_FALSE(Text_FillIn(nullptr, 0, u"x"));
}

TEST_F(TextTest, CompareNoCase) {
    struct Case {
        const char16_t *first, *second;
        int32_t result;
    };
    const Case cases[] = {
        {u"ABC", u"abc", 0}, {u"abc", u"ABC", 0}, {u"abc", u"abd", 1}, {u"abd", u"abc", -1},
        {u"", u"", 0},       {u"a", u"", 1},      {u"", u"a", 1},       {u"abc", u"ab", 1},
        {u"ab", u"abc", 1},  // a prefix is 1 both ways: no strict ordering
        {u"A", u"_", 1},     // 'A' is not lowered against '_' (0x5F)...
        {u"a", u"_", -1},    // ...but 'a' compares above it
        {u"Zeta", u"alpha", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text_CompareNoCase(c.first, c.second), c.result) << Narrow(c.first) << " / " << Narrow(c.second);
    }
}

TEST_F(TextTest, CharacterSlots) {
    EXPECT_TRUE(CharHook_CompareNoCase(u'b', u'A'));
    EXPECT_FALSE(CharHook_CompareNoCase(u'a', u'B'));
    EXPECT_FALSE(CharHook_CompareNoCase(u'a', u'A'));
    EXPECT_EQ(CharHook_ToUpper(u'z'), u'Z');
    EXPECT_EQ(CharHook_ToUpper(u'{'), u'{');
    EXPECT_EQ(CharHook_ToLower(u'Q'), u'q');
    EXPECT_EQ(CharHook_ToLower(u'\u00C4'), u'\u00C4');  // ASCII letters only
    EXPECT_EQ(CharHook_ToUpper, &Text_ToUpper);
}

TEST_F(TextTest, WidenAsciiAndCopyWide) {
    struct Case {
        uint32_t capacity;
        const char* text;
        std::u16string expected;
        uint32_t result;
    };
    const Case cases[] = {
        {16, "abc", u"abc", 8},
        {10, "abc", u"abc", 8},
        {8, "abc", u"ab", 0},  // the last unit gives way to the NUL
        {16, "abcdefgh", u"abcdef", 0},  // a locale text keeps six characters
        {4, "a", u"", 0},
        {2, "abc", u"", 0},
        {16, "", u"", 2},
        {16, "\xE4\xFF", u"\u00E4\u00FF", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char16_t out[32];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(Text_WidenAscii(c.capacity, out, c.text), c.result);
        EXPECT_EQ(std::u16string(out), c.expected);
        EXPECT_EQ(out[c.capacity / 2], u'#');
    }
    char16_t one = u'#';
    EXPECT_EQ(Text_WidenAscii(1, &one, "abc"), 0u);
    EXPECT_EQ(one, u'#');

    char16_t copy[16];
    EXPECT_EQ(Text_CopyWide(copy, u"hello"), 10u);
    EXPECT_EQ(std::u16string(copy), u"hello");
    EXPECT_EQ(Text_CopyWide(copy, u""), 0u);
    EXPECT_EQ(copy[0], 0);
}

// UTF-8 from outside (user names, error texts) in a block of exactly its
// length, so that a read past the end is caught: each malformed sequence and
// each four-byte character is one replacement, and a sequence cut by the end
// of the text is never read past it.
TEST_F(TextTest, Utf8ReadsNoByteOutsideItsTextAndReplacesEachBadSequenceOnce) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string expected;
        std::vector<uint32_t> taken;  // the bytes of each character, in turn
    };
    const Case cases[] = {
        {"ASCII", "Ab1", u"Ab1", {1, 1, 1}},
        {"two and three bytes", "\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC", {2, 3}},
        {"four bytes: one replacement", "a\xF0\x9F\x98\x80" "b", u"a?b", {1, 4, 1}},
        {"the highest code", "\xF4\x8F\xBF\xBF", u"?", {4}},
        {"two bytes cut at the end", "a\xC3", u"a?", {1, 1}},
        {"three bytes cut at the end", "a\xE2\x82", u"a?", {1, 2}},
        {"four bytes cut at the end", "\xF0\x9F\x98", u"?", {3}},
        {"a lead byte alone at the end", "\xF0", u"?", {1}},
        {"a bad continuation byte", "\xC3" "A\xE2\x82" "B", u"?A?B", {1, 1, 2, 1}},
        {"stray continuation bytes", "\x80\xBF", u"??", {1, 1}},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", u"?????", {1, 1, 1, 1, 1}},
        {"a surrogate", "\xED\xA0\x80", u"???", {1, 1, 1}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"????", {1, 1, 1, 1}},
        {"bytes no UTF-8 uses", "\xF8\xFF" "c", u"??c", {1, 1, 1}},
        {"a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3), {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<char[]> block(new char[c.bytes.size()]);
        std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        std::vector<uint32_t> taken;
        for (size_t i = 0; i < c.bytes.size();) {
            const Utf8Character character = Text_DecodeUtf8(block.get() + i, c.bytes.size() - i);
            ASSERT_GT(character.bytes, 0u);
            taken.push_back(character.bytes);
            i += character.bytes;
        }
        EXPECT_EQ(taken, c.taken);
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(Text_Utf8ToWide(block.get(), c.bytes.size(), out, 16, u'?'), c.expected.size());
        EXPECT_EQ(std::u16string(out, c.expected.size()), c.expected);
        EXPECT_EQ(out[c.expected.size()], 0);
    }
    EXPECT_EQ(Text_DecodeUtf8("x", 0).bytes, 0u);
    const Utf8Character euro = Text_DecodeUtf8("\xE2\x82\xAC", 3);
    EXPECT_TRUE(euro.valid);
    EXPECT_EQ(euro.code, 0x20ACu);
    // A full field cuts at a character and keeps its NUL; no room writes nothing.
    char16_t field[4];
    std::fill(std::begin(field), std::end(field), u'#');
    EXPECT_EQ(Text_Utf8ToWide("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 8, field, 3, u'?'), 2u);
    EXPECT_EQ(std::u16string(field), u"\u00E4\u00F6");
    EXPECT_EQ(field[3], u'#');
    EXPECT_EQ(Text_Utf8ToWide("abc", 3, field, 0, u'?'), 0u);
    EXPECT_EQ(field[0], u'\u00E4');
}

// The length bounds a text even where the bytes behind it would complete a
// character: a sequence cut by the length is read as cut, in every build
// (without the sanitizer's guard the byte past the bound is readable here,
// and reading it would change the result).
TEST_F(TextTest, Utf8DecodesACutSequenceAsCutWhenTheNextByteWouldCompleteIt) {
    struct Case {
        const char* what;
        std::string bytes;  // the block; the text is its first `length` bytes
        size_t length;
        std::u16string strict;     // Text_Utf8ToWide with '?'
        std::u16string lenient;    // Text_Utf8OrBytesToWide
    };
    const Case cases[] = {
        {"two bytes", "a\xC3\xA4", 2, u"a?", u"a\u00C3"},
        {"three bytes", "\xE2\x82\xAC", 2, u"?", u"\u00E2\u0082"},
        {"four bytes", "\xF0\x9F\x98\x80", 3, u"?", u"\u00F0\u009F\u0098"},
        {"an encoded surrogate", "a\xED\xA0\x80", 3, u"a??", u"a\u00ED\u00A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<char[]> block(new char[c.bytes.size()]);
        std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        const Utf8Character last = Text_DecodeUtf8(block.get() + c.length - 1, 1);
        EXPECT_FALSE(last.valid && last.bytes > 1) << "a lead byte alone is no character";
        EXPECT_EQ(last.bytes, 1u);
        char16_t out[16];
        EXPECT_EQ(Text_Utf8ToWide(block.get(), c.length, out, 16, u'?'), c.strict.size());
        EXPECT_EQ(std::u16string(out), c.strict);
        EXPECT_EQ(Text_Utf8OrBytesToWide(block.get(), c.length, out, 16), c.lenient.size());
        EXPECT_EQ(std::u16string(out), c.lenient);
    }
}

// UTF-8 that may hold bytes of an 8-bit code page (a path, a locale's texts,
// an ini value), in a block of exactly its length: a byte that starts no valid
// sequence is its Latin-1 character, a four-byte character its surrogate pair,
// an encoded surrogate its unit; a NUL or a character that does not fit ends it.
TEST_F(TextTest, Utf8OrBytesKeepsStrayBytesAndReadsNoByteOutsideItsText) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t units;
        std::u16string expected;
    };
    const Case cases[] = {
        {"ASCII and two and three bytes", "a\xC3\xA4\xE2\x82\xAC", 16, u"a\u00E4\u20AC"},
        {"four bytes: the pair", "\xF0\x9F\x98\x80!", 16, u"\U0001F600!"},
        {"the highest code", "\xF4\x8F\xBF\xBF", 16, u"\U0010FFFF"},
        {"stray bytes stand for themselves", "\xFF\x80" "b", 16, u"\u00FF\u0080b"},
        {"a two-byte lead at the end", "a\xC3", 16, u"a\u00C3"},
        {"a three-byte lead at the end", "a\xE2", 16, u"a\u00E2"},
        {"three bytes cut at the end", "\xE2\x82", 16, u"\u00E2\u0082"},
        {"four bytes cut at the end", "\xF0\x9F\x98", 16, u"\u00F0\u009F\u0098"},
        {"overlong forms are bytes, not a NUL", "\xC0\x80z", 16, u"\u00C0\u0080z"},
        {"past U+10FFFF", "\xF5\x80\x80\x80", 16, u"\u00F5\u0080\u0080\u0080"},
        {"an encoded surrogate is its unit", "a\xED\xA0\x80z", 16, u"a\xD800z"},
        {"a cut surrogate is bytes", "\xED\xA0", 16, u"\u00ED\u00A0"},
        {"a NUL ends the text", std::string("a\0b", 3), 16, u"a"},
        {"cut at a character", "abc", 3, u"ab"},
        {"a pair that does not fit", "a\xF0\x9F\x98\x80", 3, u"a"},
        {"a pair that just fits", "a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<char[]> block(new char[c.bytes.size()]);
        std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), u'#');
        ASSERT_LE(c.units, 16u);
        EXPECT_EQ(Text_Utf8OrBytesToWide(block.get(), c.bytes.size(), out, c.units), c.expected.size());
        EXPECT_EQ(std::u16string(out), c.expected);
        if (c.units < 16) { EXPECT_EQ(out[c.units], u'#'); }
    }
    char16_t none = u'#';
    EXPECT_EQ(Text_Utf8OrBytesToWide("abc", 3, &none, 0), 0u);
    EXPECT_EQ(none, u'#');
}

// Typed text and names from outside reach the fonts as font units: ASCII and
// Latin-1 from the no-break space (U+00A0) on as themselves, the code page's
// characters at 0x80..0x9F by their byte there, other one-unit characters as
// themselves; the C1 controls, the replacement character and characters
// beyond the first plane become the replacement.
TEST_F(TextTest, FontUnitsKeepLatin1AndTheCodePagesHighCharacters) {
    struct Case {
        uint32_t character, unit;
    };
    const Case cases[] = {
        {'A', 'A'},       {0x7F, 0x7F},     {0x80, 0},          {0x9F, 0},         {0xA0, 0xA0},
        {0xA1, 0xA1},     {0xE4, 0xE4},     {0xFF, 0xFF},       {0x20AC, 0x80},    {0x201E, 0x84},
        {0x0178, 0x9F},   {0x0100, 0x0100}, {0x2603, 0x2603},   {0xFFFD, 0},       {0x1F600, 0},
        {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Text_FontUnit(c.character), c.unit) << std::hex << "U+" << c.character;
    // A name typed with a no-break space, an umlaut and a euro sign, a C1
    // control and a bad byte.
    const std::string typed = "a\xC2\xA0\xC3\xA4\xE2\x82\xAC\xC2\x85\xFF" "b";
    char16_t out[16];
    EXPECT_EQ(Text_Utf8ToFontText(typed.data(), typed.size(), out, 16, u'?'), 7u);
    EXPECT_EQ(std::u16string(out), std::u16string({u'a', 0xA0, 0xE4, 0x80, u'?', u'?', u'b'}));
}

// ---------------------------------------------------------------------------
// Locale

LocaleSource Source(const char* name) { return LocaleSource{name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}; }

struct LocaleCase {
    const char* what;
    LocaleSource source;
    uint32_t languageId, countryCode;
    const char16_t *decimal, *thousands, *grouping, *dateSeparator, *timeSeparator, *am, *pm;
    uint32_t dateOrder, timeFormat;
};

class LocaleTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        saved_ = UserLocale;
        Locale_Init();
        LocaleHook_CurrentDate = [] { return uint32_t{2026} << 16 | 12 << 8 | 14; };
        LocaleHook_CurrentTime = [] { return uint32_t{14} << 16 | 5 << 8 | 59; };
    }
    void TearDown() override {
        UserLocale = saved_;
        TextTest::TearDown();
    }
    LocaleRecord saved_;
};

TEST_F(LocaleTest, RecordsFromTheCLibrary) {
    const LocaleCase cases[] = {
        {"none set: the fixed English form", Source(nullptr), 0x0409, 44, u".", u",", u"3;0", u"/", u":", u"AM", u"PM", 0, 0},
        {"C", Source("C"), 0x0409, 44, u".", u",", u"3;0", u"/", u":", u"AM", u"PM", 0, 0},
        {"a locale the C library lacks: English forms, its language", Source("de_DE.UTF-8"), 0x0407, 49, u".", u",",
         u"3;0", u"/", u":", u"AM", u"PM", 0, 0},
        {"German", {"de_DE.UTF-8", ",", ".", "\3\3", "-", "%d.%m.%Y", "%T", "", ""}, 0x0407, 49, u",", u".", u"3;0",
         u".", u":", u"", u"", 1, 1},
        {"US English", {"en_US.UTF-8", ".", ",", "\3\3", "-", "%m/%d/%Y", "%r", "AM", "PM"}, 0x0409, 44, u".", u",",
         u"3;0", u"/", u":", u"AM", u"PM", 0, 0},
        {"French", {"fr_FR.UTF-8", ",", "\xE2\x80\xAF", "\3", "-", "%d/%m/%Y", "%H:%M:%S", "", ""}, 0x040C, 33, u",",
         u"\u202F", u"3;0", u"/", u":", u"", u"", 1, 1},
        {"Italian", {"it_IT", ",", ".", "\3\3", "-", "%d/%m/%Y", "%H:%M:%S", "", ""}, 0x0410, 39, u",", u".", u"3;0",
         u"/", u":", u"", u"", 1, 1},
        {"Spanish", Source("es_ES@euro"), 0x040A, 34, u".", u",", u"3;0", u"/", u":", u"AM", u"PM", 0, 0},
        {"Russian", Source("ru_RU.UTF-8"), 0x0419, 7, u".", u",", u"3;0", u"/", u":", u"AM", u"PM", 0, 0},
        {"Swedish: year first", {"sv_SE.UTF-8", ",", " ", "\3\3", "-", "%Y-%m-%d", "%H.%M.%S", "", ""}, 0x041D, 0,
         u",", u" ", u"3;0", u"-", u".", u"", u"", 2, 1},
        {"Hindi grouping", {"hi_IN", ".", ",", "\3\2", "-", "%-d/%-m/%y", "%I:%M:%S %p", "AM", "PM"}, 0, 0, u".",
         u",", u"3;2;0", u"/", u":", u"AM", u"PM", 1, 0},
        {"no grouping", {"xx_XX", ".", "", "", "", "%D", "%R", "", ""}, 0, 0, u".", u"", u"0", u"/", u":", u"", u"",
         0, 1},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Locale_RecordFromSource(&UserLocale, &c.source);
        EXPECT_EQ(UserLocale.languageId, c.languageId);
        EXPECT_EQ(Locale_CountryCode(), c.countryCode);
        EXPECT_EQ(std::u16string(UserLocale.decimalSeparator), c.decimal);
        EXPECT_EQ(std::u16string(UserLocale.thousandsSeparator), c.thousands);
        EXPECT_EQ(std::u16string(UserLocale.grouping), c.grouping);
        EXPECT_EQ(std::u16string(UserLocale.negativeSign), u"-");
        EXPECT_EQ(std::u16string(UserLocale.dateSeparator), c.dateSeparator);
        EXPECT_EQ(std::u16string(UserLocale.timeSeparator), c.timeSeparator);
        EXPECT_EQ(std::u16string(UserLocale.amDesignator), c.am);
        EXPECT_EQ(std::u16string(UserLocale.pmDesignator), c.pm);
        EXPECT_EQ(UserLocale.dateOrder, c.dateOrder);
        EXPECT_EQ(UserLocale.timeFormat, c.timeFormat);
    }
}

// The C library's texts, each in a block of exactly its bytes and the NUL:
// a lead byte just before the NUL is read as itself and nothing after the
// NUL is read; a four-byte character is one pair; a text keeps six units.
TEST_F(LocaleTest, TextsAreReadWithinTheirBytes) {
    struct Case {
        const char* what;
        const char* radix;
        std::u16string expected;
    };
    const Case cases[] = {
        {"a three-byte lead before the NUL", "\xE2", u"\u00E2"},
        {"three bytes cut before the NUL", "\xE2\x80", u"\u00E2\u0080"},
        {"a narrow no-break space", "\xE2\x80\xAF", u"\u202F"},
        {"a four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"six units kept", "abcdefgh", u"abcdef"},
        {"a pair that would be the seventh unit", "abcde\xF0\x9F\x98\x80", u"abcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t bytes = std::strlen(c.radix) + 1;
        std::unique_ptr<char[]> block(new char[bytes]);
        std::memcpy(block.get(), c.radix, bytes);
        LocaleSource source = Source("xx_XX");
        source.radix = block.get();
        Locale_RecordFromSource(&UserLocale, &source);
        EXPECT_EQ(std::u16string(UserLocale.decimalSeparator), c.expected);
    }
}

TEST_F(LocaleTest, DateAndTimeInTheLocalesForms) {
    struct Case {
        LocaleSource source;
        const char16_t* date;
        const char16_t* at1405;
        const char16_t* at0030;
        const char16_t* at1200;
        const char16_t* at0907;
    };
    const Case cases[] = {
        {Source(nullptr), u"12/14/2026", u"2:05PM", u"0:30AM", u"0:00PM", u"9:07AM"},
        {{"de_DE", ",", ".", "\3\3", "-", "%d.%m.%Y", "%T", "", ""}, u"14.12.2026", u"14:05", u"00:30", u"12:00", u"09:07"},
        {{"sv_SE", ",", " ", "\3\3", "-", "%Y-%m-%d", "%H.%M.%S", "", ""}, u"2026-12-14", u"14.05", u"00.30", u"12.00",
         u"09.07"},
        {{"xx", ".", ",", "\3", "-", "%d/%m/%Y", "%I:%M:%S %p", "vorm.", "nachm."}, u"14/12/2026", u"2:05nachm.",
         u"0:30vorm.", u"0:00nachm.", u"9:07vorm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.date));
        Locale_RecordFromSource(&UserLocale, &c.source);
        char16_t out[64];
        EXPECT_EQ(LocaleHook_FormatDate(out), 2 * std::u16string(c.date).size());
        EXPECT_EQ(std::u16string(out), c.date);
        EXPECT_EQ(LocaleHook_FormatHoursMinutes(14, 5, out), 2 * std::u16string(c.at1405).size());
        EXPECT_EQ(std::u16string(out), c.at1405);
        LocaleHook_FormatHoursMinutes(0, 30, out);
        EXPECT_EQ(std::u16string(out), c.at0030);
        LocaleHook_FormatHoursMinutes(12, 0, out);
        EXPECT_EQ(std::u16string(out), c.at1200);
        LocaleHook_FormatHoursMinutes(9, 7, out);
        EXPECT_EQ(std::u16string(out), c.at0907);
        LocaleHook_FormatCurrentTime(out);  // the injected 14:05:59
        EXPECT_EQ(std::u16string(out), c.at1405);
    }
}

TEST_F(LocaleTest, InitReadsTheEnvironment) {
    struct Case {
        const char* lang;
        uint32_t countryCode;
    };
    const Case cases[] = {{nullptr, 44}, {"C", 44}, {"C.UTF-8", 44}, {"POSIX", 44}, {"de_DE.UTF-8", 49}, {"fr_FR", 33}};
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME"}) unsetenv(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "unset");
        if (c.lang != nullptr) setenv("LANG", c.lang, 1);
        else unsetenv("LANG");
        LocaleHook_CountryCode = nullptr;
        Locale_Init();
        ASSERT_NE(LocaleHook_CountryCode, nullptr);
        EXPECT_EQ(LocaleHook_CountryCode(), c.countryCode);
        if (c.countryCode == 44) {
            EXPECT_EQ(std::u16string(UserLocale.dateSeparator), u"/");
            EXPECT_EQ(UserLocale.timeFormat, 0u);
        }
    }
    // LC_ALL takes precedence over LANG for the language.
    setenv("LC_ALL", "it_IT", 1);
    Locale_Init();
    EXPECT_EQ(Locale_CountryCode(), 39u);
    unsetenv("LC_ALL");
    unsetenv("LANG");
}

TEST_F(LocaleTest, ClockAndComputerName) {
    Locale_Init();  // the real clock
    uint32_t date = LocaleHook_CurrentDate();
    EXPECT_GE(date >> 16, 2020u);
    EXPECT_GE((date >> 8) & 0xFF, 1u);
    EXPECT_LE((date >> 8) & 0xFF, 12u);
    EXPECT_GE(date & 0xFF, 1u);
    EXPECT_LE(date & 0xFF, 31u);
    uint32_t time = LocaleHook_CurrentTime();
    EXPECT_LE(time >> 16, 23u);
    EXPECT_LE((time >> 8) & 0xFF, 59u);
    char16_t saved[kComputerNameUnits];
    memcpy(saved, ComputerNameText, sizeof saved);
    memset(ComputerNameText, 0, sizeof ComputerNameText);
    memcpy(ComputerNameText, u"build-host", 20);
    char16_t name[40];
    std::fill(std::begin(name), std::end(name), u'#');
    EXPECT_EQ(LocaleHook_ComputerName(name), 64u);  // all 32 units
    EXPECT_EQ(std::u16string(name), u"build-host");
    EXPECT_EQ(name[31], 0);
    EXPECT_EQ(name[32], u'#');
    memcpy(ComputerNameText, saved, sizeof saved);
}

}  // namespace
