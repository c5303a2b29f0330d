// Rich-text streams: the 8-bit, UTF-16 and nested flatteners at every
// capacity boundary, inserts and continues with their limits, binding, and
// the cleaning of texts from outside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/richtext.h"
#include "tests/data/text_support.h"

namespace {

using namespace text_test;

const char16_t kFormat6[] = {0x8006, 'A', 0, 'B', 0, 0, 'C', 0, 'D'};  // its data holds NULs and letters

// The length 9 is given because the constructor that takes just a pointer would stop at the first
// NUL, leaving 0x8006 and 'A' of the command and its 8 data units.
std::u16string Format6() { return std::u16string(kFormat6, 9); }
// Code 20 (0x8014 is 0x8000 + 20) takes 2 data units. The 'Q' is data, so if it turns up in an
// output, the walk has taken data for text.
std::u16string Format20() { return std::u16string{0x8014, 0, 'Q'}; }

// A chain of `inserts` streams each inserting the next: "x" ... "y" ... "z".
const char16_t* InsertChain(int inserts) {
    // Built from the inside out, because an insert holds the address of a stream that must already
    // exist. InsertChain(2) flattens to "xxyzz", so the output's length tells how deep the walk
    // went.
    const char16_t* inner = Keep(u"y");
    for (int i = 0; i < inserts; ++i) inner = Keep(u"x" + Insert(inner) + u"z");
    return inner;
}

// `capacity` counts bytes with the NUL included, while `bytes` is the expected text without it.
// When `fits` is false, `bytes` is what remains of the cut text, which must still be terminated.
struct ByteCase {
    const char* name;
    std::u16string text;
    uint32_t capacity;
    bool fits;
    std::string bytes;
};

// A cut costs one byte more than the NUL needs: "abc" in 3 bytes leaves "a", not "ab", and "ab"
// with a line break in 4 bytes also leaves "a". Callers can rely on a terminated prefix, but not
// on the longest one that would fit.
TEST(RichTextBytes, FlattensCharactersCommandsAndInsertsWithinTheCapacity) {
    const char16_t* b = Keep(u"b");
    const char16_t* inner = Keep(u"[" + Insert(Keep(u"c")) + u"]");
    const std::vector<ByteCase> cases = {
        {"plain", u"abc", 10, true, "abc"},
        {"exactly fits with its NUL", u"abc", 4, true, "abc"},
        {"one short: the last byte gives way to the NUL", u"abc", 3, false, "a"},
        {"capacity one holds the NUL only", u"", 1, true, ""},
        {"capacity one and a character", u"a", 1, false, ""},
        {"characters of 256 and more are dropped", u"a\u0101b\u00E9", 10, true, "ab\xE9"},
        {"space command", u"a" + Unit(0x8010) + u"b", 10, true, "a b"},
        {"line break", u"a" + Unit(0x8012) + u"b", 10, true, "a\r\nb"},
        {"line break with one byte left before the NUL", u"ab" + Unit(0x8012), 4, false, "a"},
        {"line break with two bytes left", u"ab" + Unit(0x8012), 5, true, "ab\r\n"},
        {"formatting data is skipped, NULs in it too", u"a" + Format6() + Format20() + u"b", 10, true, "ab"},
        {"command 26 is skipped with its data", u"a" + Command(26, b, 7) + u"b", 10, true, "ab"},
        {"other commands are dropped, bits 5 to 14 whatever", u"a" + Unit(0x8003) + Unit(0xFFE1) + u"b", 10, true,
         "ab"},
        {"an insert is followed and the text goes on after its data", u"a" + Insert(b, 3) + u"c", 10, true, "abc"},
        {"inserts nest: outer, middle, inner in order", u"<" + Insert(inner) + u">", 10, true, "<[c]>"},
        {"a continue never comes back", u"a" + Continue(b) + u"zzz", 10, true, "ab"},
        {"a null insert is an empty stream", u"a" + Insert(nullptr) + u"c", 10, true, "ac"},
        {"a null continue is an empty stream", u"a" + Continue(nullptr) + u"c", 10, true, "ac"},
        {"an insert cut by the capacity", u"a" + Insert(Keep(u"bcdef")) + u"g", 4, false, "ab"},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        // The '#' filling makes a write past the capacity visible. It also means that a missing
        // NUL would show up as trailing '#' characters in the string comparison.
        memset(out, '#', sizeof out);
        const char16_t* text = Keep(c.text);
        EXPECT_EQ(RichText_FlattenToBytes(c.capacity, out, text), c.fits);
        EXPECT_EQ(std::string(out), c.bytes);
        EXPECT_EQ(out[c.capacity], '#') << "nothing beyond the capacity";
        uint32_t counted = RichText_FlattenToBytesCounted(c.capacity, out, text);
        // The counted form returns the length with its NUL, so "abc" gives 4, and 20 on failure.
        // No fitting case here has 19 characters, so 20 can't be mistaken for a length.
        EXPECT_EQ(counted, c.fits ? c.bytes.size() + 1 : 20u);
    }
    // A single char is enough here: with capacity 0 there is no room even for the NUL, so the call
    // has to fail without touching the buffer.
    char untouched = '#';
    EXPECT_FALSE(RichText_FlattenToBytes(0, &untouched, u"a"));
    EXPECT_EQ(untouched, '#') << "capacity 0 writes nothing";
    EXPECT_EQ(RichText_FlattenToBytesCounted(0, &untouched, u"a"), 20u);
}

TEST(RichTextBytes, StopsAtTheDepthLimitAndOnStreamsThatLoop) {
    char out[512];
    // 64 nested inserts give 64 + 1 + 64 = 129 characters and a NUL, far below 512 bytes. The
    // failure with 65 inserts therefore comes from the depth and not from the capacity.
    EXPECT_TRUE(RichText_FlattenToBytes(sizeof out, out, InsertChain(64)));
    // GCC 12 reads the standard library's appending to a temporary string as a
    // copy past its end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(std::string(out), std::string(64, 'x') + "y" + std::string(64, 'z'));
#pragma GCC diagnostic pop
    EXPECT_FALSE(RichText_FlattenToBytes(sizeof out, out, InsertChain(65))) << "65 deep";
    // The chain has an "x" in front of each of its 65 inserts, yet 64 are expected: the last one
    // gives way to the NUL, just as in a cut by the capacity.
    EXPECT_EQ(std::string(out), std::string(64, 'x')) << "cut where the 65th insert was";

    // Two texts that continue into each other, writing nothing: the walk ends.
    char16_t* a = Keep(u"" + Continue(nullptr));
    // Neither text can hold the other's address before both exist. So `a` starts with a null
    // continue, `b` is built pointing to `a`, and binding placeholder 0 then closes the loop by
    // writing the address of `b` into `a`.
    char16_t* b = Keep(u"" + Continue(a));
    RichText_BindPlaceholder(0, b, a);
    EXPECT_FALSE(RichText_FlattenToBytes(sizeof out, out, a));
    EXPECT_EQ(std::string(out), "");
    // A text inserting itself ends at the depth limit.
    char16_t* self = Keep(u"" + Insert(nullptr, 5));
    RichText_BindPlaceholder(5, self, self);
    EXPECT_FALSE(RichText_FlattenToBytes(sizeof out, out, self));
    // Wide fan-out of empty inserts ends at the bound on followed streams.
    const char16_t* empty = Keep(u"");
    // Each round puts 40 inserts of the previous level into a new text, which makes 40 * 40 * 40 *
    // 40 = 2,560,000 visits to the empty stream. The nesting is just a few levels deep and nothing
    // is written, so neither the depth limit nor the capacity can end this walk.
    std::u16string wide;
    for (int i = 0; i < 40; ++i) wide += Insert(empty);
    const char16_t* level = Keep(wide);
    for (int i = 0; i < 3; ++i) {
        std::u16string next;
        for (int j = 0; j < 40; ++j) next += Insert(level);
        level = Keep(next);
    }
    EXPECT_FALSE(RichText_FlattenToBytes(sizeof out, out, level)) << "40^4 streams are not all followed";
}

// The capacity is in bytes, not units, and may be odd. `units` is the expected text without its
// NUL.
struct Utf16Case {
    const char* name;
    std::u16string text;
    uint32_t capacity;  // bytes
    bool fits;
    std::u16string units;
};

// An item is a character or a command with its data, and a cut removes it whole. "ab" in 5 bytes:
// both characters go in, 1 byte is left for a NUL of 2, so "b" is taken back. In 4 bytes "b" finds
// 2 of the 3 bytes it needs and "a" is taken back. Command 6 takes 18 bytes and its NUL 2, so 20
// is the smallest capacity that holds it.
TEST(RichTextUtf16, KeepsFormattingCommandsWholeAndCutsAtItems) {
    const char16_t* b = Keep(u"b");
    std::u16string code26 = Command(26, b, 9);
    const std::vector<Utf16Case> cases = {
        {"plain", u"ab", 6, true, u"ab"},
        {"odd capacity: the NUL does not fit after the last character", u"ab", 5, false, u"a"},
        {"a character needs 3 bytes: the last one gives way", u"ab", 4, false, u""},
        {"capacity 2 holds the NUL", u"", 2, true, u""},
        {"capacity 1 holds nothing", u"", 1, false, u""},
        {"command 0x8123 becomes 0x8003", Unit(0x8123) + u"x", 10, true, Unit(0x8003) + u"x"},
        {"space and line break stay commands", Unit(0x8010) + Unit(0x8012), 10, true, Unit(0x8010) + Unit(0x8012)},
        {"command 6 with its 8 data units", Format6(), 20, true, Format6()},
        {"command 6 fits but leaves no room for the NUL", Format6(), 19, false, u""},
        {"command 6 does not fit", Format6(), 18, false, u""},
        {"command 6 that does not fit drops the character before", u"ab" + Format6(), 22, false, u"a"},
        {"a character after command 6 that does not fit: the command goes whole", u"x" + Format6() + u"y", 22, false,
         u"x"},
        {"commands 20 to 22 with 2 data units", Format20(), 8, true, Format20()},
        {"command 26 with its 4 data units", code26, 12, true, code26},
        {"an insert is followed, not copied", u"a" + Insert(b) + u"c", 10, true, u"abc"},
        {"a continue is followed and never comes back", u"a" + Continue(b) + u"c", 10, true, u"ab"},
        {"a null insert is an empty stream", u"a" + Insert(nullptr) + u"c", 10, true, u"ac"},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t out[64];
        for (char16_t& unit : out) unit = u'#';
        // An arbitrary value, so that a call which leaves the count unset is noticed. The count
        // must be written even at capacity 1, where 0 is expected.
        uint32_t bytes = 12345;
        EXPECT_EQ(RichText_FlattenToUtf16(c.capacity, out, Keep(c.text), &bytes), c.fits);
        // Below 2 bytes there is no room for a NUL, so the buffer has to stay as it was and can't
        // be read as a string.
        if (c.capacity >= 2) {
            EXPECT_EQ(std::u16string(out, bytes / 2), c.units);
            EXPECT_EQ(out[bytes / 2], 0);
        } else {
            EXPECT_EQ(out[0], u'#');
        }
        EXPECT_EQ(bytes, 2 * c.units.size());
        // Rounded up for odd capacities: with 5 bytes the check starts at unit 3, since unit 2
        // lies partly inside the capacity.
        for (uint32_t i = (c.capacity + 1) / 2; i < 64; ++i) ASSERT_EQ(out[i], u'#') << "beyond the capacity at " << i;
    }
    char16_t out[300];
    // The count pointer may be null. The 130 units needed take 260 of the 600 bytes, so here too
    // the next call fails because of the depth alone.
    EXPECT_TRUE(RichText_FlattenToUtf16(sizeof out, out, InsertChain(64), nullptr));
    EXPECT_FALSE(RichText_FlattenToUtf16(sizeof out, out, InsertChain(65), nullptr));
}

// The flattener under test writes through the global RichTextRuntimeBuffer and returns no result,
// so the tests look at the buffer, the read position and the captured log lines.
class RuntimeBufferTest : public ::testing::Test {
protected:
    // The 4 extra units lie behind the size the flattener works with and show whether it writes
    // past its end.
    static inline char16_t buffer[kRichTextRuntimeUnits + 4];
    void SetUp() override {
        for (char16_t& unit : buffer) unit = u'#';
        RichTextRuntimeBuffer = buffer;
        // Any value other than 0 would do: it proves that flattening sets the read position back
        // to the start.
        RichTextRuntimeReadPosition = 77;
        logLines.clear();
        LogHook_Capture = CaptureLog;
    }
    void TearDown() override {
        LogHook_Capture = nullptr;
        // The pointer is global, so it is cleared to keep later tests from writing into this
        // buffer by accident.
        RichTextRuntimeBuffer = nullptr;
    }
    // Stops at the first NUL, so it suits texts without command data. Use Holds() where data units
    // may be 0.
    static std::u16string Out() { return std::u16string(buffer); }
    // The buffer holds `expected` and its NUL (data units may hold NULs too).
    static bool Holds(const std::u16string& expected) {
        return std::u16string(buffer, expected.size()) == expected && buffer[expected.size()] == 0;
    }
};

TEST_F(RuntimeBufferTest, KeepsTheDrawingCommandsAndResolvesInserts) {
    const char16_t* b = Keep(u"b");
    std::u16string kept;
    // Codes 6 and 7 are left out of the run: 6 needs its 8 data units and is added separately, 7
    // belongs to the dropped commands.
    for (char16_t code = 0; code <= 18; ++code) {
        if (code != 6 && code != 7) kept.push_back(static_cast<char16_t>(0x8000 + code));
    }
    // 7, 19 to 23 and 27 to 31 are not copied; the data of 20 to 22 goes with them.
    std::u16string dropped = Unit(0x8007) + Unit(0x8013) + Format20() + std::u16string{0x8016, 'p', 'q'} +
                             Unit(0x8017) + Unit(0x801B) + Unit(0x801F);
    std::u16string code26 = Command(26, b, 4);
    // The 'Q', 'p' and 'q' in the dropped part are data and must vanish with their commands. The
    // "e" stands after a continue to a real stream, from which the walk doesn't return, so the
    // result ends in "bcd".
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(
        Keep(u"a" + kept + dropped + Format6() + code26 + Insert(b) + u"c" + Continue(Keep(u"d")) + u"e"));
    EXPECT_TRUE(Holds(u"a" + kept + Format6() + code26 + u"bcd"));
    EXPECT_EQ(RichTextRuntimeReadPosition, 0u);
}

TEST_F(RuntimeBufferTest, FillsTheBufferAndEndsWithANulInsideIt) {
    std::u16string longText(kRichTextRuntimeUnits + 100, u'x');
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(longText));
    // The text is 100 units too long, but just the last unit of the buffer goes to the NUL. Unlike
    // the two flatteners with a capacity, this one gives up no further character.
    EXPECT_TRUE(Holds(std::u16string(kRichTextRuntimeUnits - 1, u'x')));
    EXPECT_EQ(buffer[kRichTextRuntimeUnits], u'#');

    // Command 6 needs more than 9 units left, command 26 more than 5; else
    // they are dropped with their data and the walk goes on.
    std::u16string almost(kRichTextRuntimeUnits - 9, u'x');
    // Exactly 9 units are left, enough for the command but not for its NUL. It is dropped whole,
    // and "y" still gets in because the walk doesn't stop there. With 10 units left, as in the
    // next step, it is kept.
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(almost + Format6() + u"y"));
    EXPECT_TRUE(Holds(almost + u"y"));
    std::u16string room(kRichTextRuntimeUnits - 10, u'x');
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(room + Format6()));
    EXPECT_TRUE(Holds(room + Format6()));
    std::u16string code26 = Command(26, nullptr, 1);
    std::u16string five(kRichTextRuntimeUnits - 5, u'x');
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(five + code26 + u"y"));
    EXPECT_TRUE(Holds(five + u"y"));
    // A full buffer gives its last unit to the NUL.
    std::u16string before(kRichTextRuntimeUnits - 10, u'x');
    // After the command one unit is left, which the NUL needs, so "z" is lost while the command
    // stays whole.
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(before + Format6() + u"z"));
    EXPECT_TRUE(Holds(before + Format6()));
}

TEST_F(RuntimeBufferTest, SkipsNullStreamsOnceLoggedAndDropsInsertsTooDeep) {
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(u"a" + Insert(nullptr) + u"b" + Continue(nullptr) + u"c"));
    EXPECT_TRUE(Holds(u"abc"));
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(Keep(u"d" + Insert(nullptr)));
    EXPECT_TRUE(Holds(u"d"));
    int logged = 0;
    for (const std::string& line : logLines) {
        logged += line == "RichTextCommandStream_FlattenNestedToRuntimeBuffer: NULL nested stream skipped";
    }
    EXPECT_LE(logged, 1) << "once for the run (an earlier test may have used it up)";

    // The streams at depths 0 to 64 are walked, which gives 65 "x" and 65 "z". The insert in the
    // last of them is dropped, so neither the "y" nor the 5 levels around it appear. The byte and
    // UTF-16 flatteners would report failure here instead.
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(InsertChain(70));
    std::u16string expected = std::u16string(65, u'x') + std::u16string(65, u'z');
    EXPECT_TRUE(Holds(expected)) << "the insert at depth 64 is dropped, the walk goes on";

    char16_t* a = Keep(u"a" + Continue(nullptr));
    char16_t* b = Keep(u"b" + Continue(a));
    RichText_BindPlaceholder(0, b, a);
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(a);
    // Each visit writes one character, so the length counts the visited streams: the first one
    // plus kRichTextMaxFollows followed ones.
    EXPECT_EQ(Out().size(), kRichTextMaxFollows + 1) << "continues into each other end";

    RichTextRuntimeBuffer = nullptr;
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(u"x");  // nothing to write into: nothing happens
}

TEST(RichTextBinding, BindsOnlyMatchingPlaceholdersOfTheTextItself) {
    const char16_t* stream = Keep(u"S");
    const char16_t* other = Keep(u"O");
    char16_t* inner = Keep(u"" + Insert(nullptr, 12));
    // Placeholder 0 with a null address: its data units are zeros, which must
    // not end the walk.
    char16_t* text = Keep(Insert(nullptr, 0) + u"a" + Insert(inner, 12) + Continue(nullptr, 12) + Insert(other, 13) +
                          Command(26, nullptr, 12) + Format6() + Insert(nullptr, 12));
    EXPECT_EQ(RichText_BindPlaceholder(12, stream, text), 0u);
    auto address = [&](size_t at) { return RichText_DataWord(text + at + 1); };
    // A stream holds an address as one 32-bit word in two units, so the pointer is narrowed in the
    // same way before it is compared.
    uint32_t expected = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stream));
    EXPECT_EQ(address(0), 0u) << "placeholder 0 untouched";
    EXPECT_EQ(address(6), expected);
    EXPECT_EQ(address(11), expected) << "a continue is bound too";
    EXPECT_EQ(address(16), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(other))) << "placeholder 13 untouched";
    EXPECT_EQ(address(21), 0u) << "command 26 untouched";
    EXPECT_EQ(address(35), expected) << "after formatting data";
    // `inner` has a placeholder 12 of its own. It stays null because binding doesn't descend into
    // inserted streams; a caller has to bind those separately.
    EXPECT_EQ(RichText_DataWord(inner + 1), 0u) << "the inserted stream is not walked";

    // Command 26 has its own binding call, which takes no placeholder number and leaves inserts
    // and continues alone.
    EXPECT_EQ(RichText_BindCode26Pointers(stream, text), 0u);
    EXPECT_EQ(address(21), expected);
    EXPECT_EQ(RichText_DataWord(text + 21 + 3), 12u) << "its value stays";
    EXPECT_EQ(address(16), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(other)));

    char out[16];
    // The unbound insert adds nothing, then come "a", the insert's "S" and the continue's "S".
    // Placeholder 13 and the rest lie behind the continue and aren't reached.
    ASSERT_TRUE(RichText_FlattenToBytes(sizeof out, out, text));
    EXPECT_EQ(std::string(out), "aSS") << "the bound continue never comes back";
}

// `capacity` counts units here, not bytes. Since a continue is removed instead of followed, the
// text behind it survives: "c" stays in the second case. "ab" and command 6 fill exactly 11 units,
// which leaves no unit for the NUL, so the text ends before the command.
TEST(RichTextClean, TextsFromOutsideLoseInsertsAndAddresses) {
    const char16_t* stream = Keep(u"S");
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t capacity;
        std::u16string cleaned;
    } cases[] = {
        {"plain text stays", u"abc", 8, u"abc"},
        {"inserts and continues go with their data", u"a" + Insert(stream) + u"b" + Continue(stream) + u"c", 16,
         u"abc"},
        {"command 26 keeps its value, not its address", u"a" + Command(26, stream, 5), 16,
         u"a" + Command(26, nullptr, 5)},
        {"formatting data stays", u"a" + Format6() + u"b", 16, u"a" + Format6() + u"b"},
        {"a command whose data reaches the last unit ends the text", u"ab" + Format6(), 11, u"ab"},
        {"terminated inside the capacity", u"abcdef", 4, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t* text = Keep(c.text);
        // The text is cleaned in place and its new length without the NUL is returned. The
        // comparison goes by that length because command data may contain NULs.
        EXPECT_EQ(RichText_CleanUntrusted(text, c.capacity), c.cleaned.size());
        EXPECT_EQ(std::u16string(text, c.cleaned.size()), c.cleaned);
        EXPECT_EQ(text[c.cleaned.size()], 0);
    }
}

}  // namespace
