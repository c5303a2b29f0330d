// Text resources: STR pages parsed and rejected, the addressing of ids and
// the order of the sources, the choice of a page's language and the switch,
// registered ids, level texts, and the slot texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data/text_tables.h"
#include "tests/data/text_support.h"

namespace {

using namespace text_test;

using TextPageTest = TextTest;

// A placeholder record keeps the address of its text in one 32-bit data word, so pointers are
// compared by their low 32 bits.
uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

size_t CountLines(const std::string& text) { return std::count(logLines.begin(), logLines.end(), text); }

TEST_F(TextPageTest, ParsingBindsInsertsToTheDefaultTextWithTheirPlaceholderIds) {
    std::u16string insert = StrText_Placeholder(12, 24);
    std::u16string cont = StrText_Placeholder(3, 25);
    std::u16string code26 = StrText_Placeholder(9876, 26);
    // Command 6 carries eight units of data. The 0 among them is data and must not end the string.
    std::u16string format6 = {0x8006, '1', '2', '3', '4', 0, '6', '7', '8'};
    uintptr_t block = 0;
    ASSERT_TRUE(Parse(5, StrPage_Write({{44, {u"a" + insert + u"b", cont, code26 + format6 + u"z", u""}}}), &block));
    EXPECT_EQ(block, uintptr_t{TextPageBindings[5].block});

    char16_t* text = TextResource_Get(0x500);
    // The layout after parsing: "a" is unit 0, the command unit 1, the address word fills units 2
    // and 3 and the id word units 4 and 5, so "b" follows at 6.
    ASSERT_EQ(text[0], u'a');
    EXPECT_EQ(text[1], 0x8018);
    EXPECT_EQ(RichText_DataWord(text + 2), Address(PlaceholderDefaultText));
    EXPECT_EQ(RichText_DataWord(text + 4), 12u);
    EXPECT_EQ(text[6], u'b');
    char flat[16];
    ASSERT_TRUE(RichText_FlattenToBytes(sizeof flat, flat, text));
    EXPECT_EQ(std::string(flat), "a-b") << "an unbound insert shows \"-\"";

    text = TextResource_Get(0x501);
    EXPECT_EQ(RichText_DataWord(text + 1), Address(PlaceholderDefaultText));
    EXPECT_EQ(RichText_DataWord(text + 3), 3u);
    text = TextResource_Get(0x502);
    EXPECT_EQ(RichText_DataWord(text + 1), 0u) << "command 26 starts without an address";
    // The command is unit 0 here, so the address is at 1, the id at 3, and the command 6 follows
    // at 5.
    EXPECT_EQ(RichText_DataWord(text + 3), 9876u);
    EXPECT_EQ(std::u16string(text + 5, 9), format6) << "formatting data is left as it is";
    EXPECT_EQ(Text(0x503), "");

    static char16_t bound[] = u"bound";
    // Binding writes into the loaded page's own record, found by text id and placeholder id, so
    // fetching the string again shows the new text. The array is static because the record points
    // at it beyond this call.
    RichText_BindPlaceholderOfId(0x500, 12, bound);
    ASSERT_TRUE(RichText_FlattenToBytes(sizeof flat, flat, TextResource_Get(0x500)));
    EXPECT_EQ(std::string(flat), "aboundb");
}

TEST_F(TextPageTest, AStringReachedTwiceIsRewrittenOnce) {
    // The second offset field is then forced to 16 + 8 = 24, the block's head and its two 4-byte
    // offsets, which is where string 0 begins; nullopt leaves the first field as the builder
    // computes it.
    StrPageSpec spec{{{44, {u"x" + StrText_Placeholder(12), u"other"}, {}, {}, {}, {}, 0}}, {}, {}, {}};
    // String 1 points at string 0 as well.
    spec.blocks[0].offsetFields = {std::nullopt, 16 + 8};
    ASSERT_TRUE(Parse(6, StrPage_Build(spec)));
    EXPECT_EQ(TextResource_Get(0x600), TextResource_Get(0x601));
    // The id is still 12. Rewriting the record a second time would read words that are already
    // rewritten as if they came from the file.
    EXPECT_EQ(RichText_DataWord(TextResource_Get(0x601) + 4), 12u);
    EXPECT_EQ(RichText_DataWord(TextResource_Get(0x601) + 2), Address(PlaceholderDefaultText));
}

struct Malformed {
    const char* name;
    StrPageSpec spec;
    const char* reason;  // null: rejected without a log line
};

// A well-formed block: the empty optional fields leave its size, count and offsets to the builder,
// and the tests then set single ones to break it.
StrPageBlockSpec Block(uint32_t language, std::vector<std::u16string> strings) {
    return {language, std::move(strings), {}, {}, {}, {}, 0};
}

// Writes the low byte first, so 0x8018 becomes 0x18, 0x80. No NUL is added, which is what the
// unterminated tails need.
Bytes Units(std::initializer_list<char16_t> units) {
    Bytes bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// A block whose string 1 is `tail` (four units) at the very end of the page,
// without a NUL of its own.
StrPageSpec TailString(std::initializer_list<char16_t> tail) {
    // String 1 is pointed at 16 (head) + 8 (two offsets) + 4 ("a" and its NUL) + 4 ("b" and its
    // NUL) = 32, where the tail starts. The "b" stays in the block but no offset leads to it.
    StrPageBlockSpec block = Block(44, {u"a", u"b"});
    block.tail = Units(tail);
    block.offsetFields = {std::nullopt, 16 + 8 + 4 + 4};
    return {{block}, {}, {}, {}};
}

TEST_F(TextPageTest, MalformedPagesAreRejectedWithTheirReason) {
    auto with = [](StrPageBlockSpec block, auto change) {
        change(block);
        return StrPageSpec{{block}, {}, {}, {}};
    };
    // The block for "a" has 16 + 4 + 4 = 24 bytes. A count of 0x40000001 times 4 wraps in 32 bits
    // to 4, exactly the size of the real one-entry table, so a 32-bit product would let it pass.
    // Offset 16 is the offset table itself. An insert needs four units after its command and a
    // command 6 needs eight, which tails of four units cut short. In the last case the zeros count
    // as the command's data, so no NUL is left to end the string.
    std::vector<Malformed> cases = {
        {"shorter than its header", {{Block(44, {u"a"})}, {}, {}, 300}, nullptr},
        {"another magic", {{Block(44, {u"a"})}, std::string("stx"), {}, {}}, nullptr},
        {"no blocks", {{Block(44, {u"a"})}, {}, 0u, {}}, "locale blocks"},
        {"a second block head past the end", {{Block(44, {u"a"})}, {}, 2u, {}}, "locale blocks"},
        {"a block size below 16", with(Block(44, {u"a"}), [](auto& b) { b.sizeField = 8; }), "locale blocks"},
        {"a block size of 0", with(Block(44, {u"a"}), [](auto& b) { b.sizeField = 0; }), "locale blocks"},
        {"a block size past the file", with(Block(44, {u"a"}), [](auto& b) { b.sizeField = 0xFFFFFFF0; }),
         "locale blocks"},
        {"sizes summed past the file", {{Block(44, {u"a"}), Block(49, {u"b"})}, {}, 3u, {}}, "locale blocks"},
        {"an odd block size", with(Block(44, {u"a"}), [](auto& b) { b.sizeField = 23; }), "locale blocks"},
        {"a count whose offset table wraps", with(Block(44, {u"a"}), [](auto& b) { b.countField = 0x40000001; }),
         "string table"},
        {"a count past the end", with(Block(44, {u"a"}), [](auto& b) { b.countField = 100; }), "string table"},
        {"an offset past the end", with(Block(44, {u"a"}), [](auto& b) { b.offsetFields = {0x7FFFFFF0}; }),
         "string table"},
        {"an offset that wraps", with(Block(44, {u"a"}), [](auto& b) { b.offsetFields = {0xFFFFFFFF}; }),
         "string table"},
        {"an offset into the offset table", with(Block(44, {u"a"}), [](auto& b) { b.offsetFields = {16}; }),
         "string table"},
        {"an odd offset", with(Block(44, {u"a"}), [](auto& b) { b.offsetFields = {21}; }), "string table"},
        {"an unterminated string", TailString({'a', 'b', 'c', 'd'}), "unterminated string"},
        {"an insert cut by the end", TailString({'a', 0x8018, '0', '1'}), "truncated record"},
        {"a continue cut by the end", TailString({'a', 'b', 0x8019, '0'}), "truncated record"},
        {"a command 26 cut by the end", TailString({'a', 'b', 'c', 0x801A}), "truncated record"},
        {"command 6 with its data past the end", TailString({0x8006, 1, 2, 3}), "truncated record"},
        {"command 20 with its data past the end", TailString({'a', 'b', 'c', 0x8014}), "truncated record"},
        {"command 22 with its data past the end", TailString({'a', 'b', 0x8016, 'x'}), "truncated record"},
        {"command 6 whose data takes the last NUL", TailString({'a', 0x8006, 0, 0}), "truncated record"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        uintptr_t out = 0;
        EXPECT_FALSE(Parse(7, StrPage_Build(c.spec), &out, u"texte\\broken.str"));
        EXPECT_EQ(out, kTextPageRejected);
        // No case may bind anything, and this check relies on it: a page 7 bound earlier would
        // keep its block through a failed parse. The valid page therefore comes after the loop.
        EXPECT_EQ(TextPageBindings[7].block, 0u) << "nothing bound";
        // A page that is too short or has another magic is turned down without a line, yet the
        // detail for the fatal message is set in these cases too.
        if (c.reason == nullptr) {
            EXPECT_TRUE(logLines.empty());
        } else {
            ASSERT_EQ(logLines.size(), 1u);
            EXPECT_EQ(logLines[0],
                      std::string("text page 0x07 \"texte\\broken.str\": malformed asset rejected (") + c.reason + ")");
        }
        EXPECT_STREQ(ErrorDetail_Narrow(0), "texte\\broken.str") << "the fatal message names the page";
    }
    // The same forms as they are when valid.
    EXPECT_TRUE(Parse(7, StrPage_Build(TailString({'a', 'b', 'c', 0}))));
    EXPECT_EQ(Text(0x701), "abc");
}

TEST_F(TextPageTest, StrTableParseReportsTheEndOfItsStrings) {
    Bytes page = StrPage_Write({{44, {u"ab", u"c"}}});
    // StrTable_Parse works on a block without the 512-byte page header in front. It returns null
    // on success and the reason for the rejection otherwise.
    std::vector<uint8_t> block(page.begin() + 512, page.end());
    const void* end = nullptr;
    EXPECT_EQ(StrTable_Parse(block.data(), block.data() + block.size(), &end), nullptr);
    // 16 for the head, 8 for two offsets, 6 for "ab" and 4 for "c" with their NULs: the end lies
    // 34 bytes in, just past the last NUL.
    EXPECT_EQ(end, block.data() + 16 + 8 + 6 + 4);
    Bytes empty = StrPage_Write({{44, {}}});
    std::vector<uint8_t> emptyBlock(empty.begin() + 512, empty.end());
    EXPECT_EQ(StrTable_Parse(emptyBlock.data(), emptyBlock.data() + emptyBlock.size(), &end), nullptr);
    EXPECT_EQ(end, emptyBlock.data() + 16);
    // Fifteen bytes cannot hold the 16-byte head, so the count must not be read.
    EXPECT_STREQ(StrTable_Parse(block.data(), block.data() + 15, &end), "string table");
}

TEST_F(TextPageTest, AMalformedSecondBlockIsSkippedAndTheOldBindingStaysOnAFailedReload) {
    StrPageBlockSpec broken = Block(49, {u"b"});
    // Offset 2 points into the block's own head. With sound blocks beside it only this block is
    // dropped, and the list closes the gap, so 33 moves up to index 1. The same offset in a page's
    // sole block would reject the page.
    broken.offsetFields = {2};
    StrPageSpec spec{{Block(44, {u"a"}), broken, Block(33, {u"c"})}, {}, {}, {}};
    ASSERT_TRUE(Parse(8, StrPage_Build(spec), nullptr, u"p.str"));
    EXPECT_EQ(CountLines("text page 0x08 \"p.str\": locale block 49 skipped (string table)"), 1u);
    EXPECT_EQ(TextPageLocales[8].count, 2u);
    EXPECT_EQ(TextPageLocales[8].codes[0], 44u);
    EXPECT_EQ(TextPageLocales[8].codes[1], 33u);
    // The reload below has a block count of 0 and fails. The binding has to stay as it was, or
    // page 8 would lose texts that were usable before.
    uint32_t before = TextPageBindings[8].block;
    EXPECT_FALSE(Parse(8, StrPage_Build({{Block(44, {u"a"})}, {}, 0u, {}})));
    EXPECT_EQ(TextPageBindings[8].block, before);
    EXPECT_EQ(Text(0x800), "a");
}

TEST_F(TextPageTest, AChosenBlockWhoseStringsLieBeyondItIsListedAlone) {
    // The English block's string points into the German block's strings.
    StrPageBlockSpec english = Block(44, {u"a"});
    StrPageBlockSpec german = Block(49, {u"bb"});
    StrPageSpec spec{{english, german}, {}, {}, {}};
    // Offsets count from the start of their own block, so this is the distance between the two
    // blocks plus the German block's head (16) and its single offset (4). The target lies outside
    // the English block but inside the page, and that is enough for it to be accepted.
    size_t germanString = StrPage_BlockOffset(spec, 1) + 16 + 4 - StrPage_BlockOffset(spec, 0);
    spec.blocks[0].offsetFields = {static_cast<uint32_t>(germanString)};
    ASSERT_TRUE(Parse(9, StrPage_Build(spec)));
    EXPECT_EQ(Text(0x900), "bb");
    // The German block is well formed and still not offered: only the block that was bound is
    // listed.
    EXPECT_EQ(TextPageLocales[9].count, 1u);
    EXPECT_EQ(TextPageLocales[9].codes[0], 44u);
}

TEST_F(TextPageTest, AtMostEightBlocksAreListedWithTheChosenOneAmongThem) {
    StrPageSpec spec;
    // Codes 1 to 9 come first and 44 is the tenth block. The list has eight places: 1 to 7 keep
    // theirs and the bound 44 takes the last, since otherwise the language in use would be missing
    // from the list.
    for (uint32_t code = 1; code <= 9; ++code) spec.blocks.push_back(Block(code, {u"x"}));
    spec.blocks.push_back(Block(44, {u"english"}));
    ASSERT_TRUE(Parse(10, StrPage_Build(spec)));
    EXPECT_EQ(Text(0xA00), "english");
    ASSERT_EQ(TextPageLocales[10].count, 8u);
    EXPECT_EQ(TextPageLocales[10].codes[6], 7u);
    EXPECT_EQ(TextPageLocales[10].codes[7], 44u);
}

TEST_F(TextPageTest, LoadingFromTheGameDataLogsFailures) {
    uintptr_t out = 0;
    // This call answers false and hands the error code out through its last parameter, while
    // TextPage_LoadForStartup returns the code itself, with 0 for success.
    EXPECT_FALSE(TextPage_Load(0, u"texte\\error.str", &out));
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(CountLines("text page 0x00 \"texte\\error.str\": load failed 0x00000001"), 1u);
    EXPECT_EQ(TextPage_LoadForStartup(0, u"texte\\error.str"), 1u);

    WriteFile("texte/error.str", StrPage_Write({{49, {u"Fehler"}}, {44, {u"error zero", u"file"}}}));
    EXPECT_EQ(TextPage_LoadForStartup(0, u"texte\\error.str"), 0u);
    // The German block has a single string, so string 1 can come only from the English block,
    // which is bound although it stands second.
    EXPECT_EQ(Narrow(TextResource_ErrorText(1)), "file");
    EXPECT_EQ(TextResource_ErrorText(2), nullptr);
    WriteFile("texte/other.str", Bytes(600, 'x'));
    EXPECT_EQ(TextPage_LoadForStartup(1, u"texte\\other.str"), 51u);
}

// --------------------------------------------------------------------------
// Addressing and the order of the sources

using TextLookupTest = TextTest;

TEST_F(TextLookupTest, IdsNameAPageAndAStringInTwoForms) {
    std::vector<std::u16string> strings;
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 0x40; ++i) strings.push_back(u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
#pragma GCC diagnostic pop
    strings[0x30] = u"level title";
    strings[0x05] = u"five";
    ASSERT_TRUE(Parse(0x22, StrPage_Write({{44, strings}})));
    ASSERT_TRUE(Parse(0xFF, StrPage_Write({{44, {u"last page"}}})));
    // Up to 0xFFFF an id has its page in bits 8 to 15 and its string in the low 8 bits. Above that
    // the page is in bits 16 to 23 and the string in the low 16. So 0x2205 and 0x220005 are the
    // same string, and a string number beyond 255 needs the long form.
    const struct {
        TextId id;
        const char* text;
    } cases[] = {
        {0x2230, "level title"},     // 8-bit string number
        {0x220030, "level title"},   // 16-bit string number
        {0x220005, "five"},
        {0x2205, "five"},
        {0xFF00, "last page"},
        {0xFF0000, "last page"},
        {0x2240, "<missing>"},       // beyond the block's count
        {0x220100, "<missing>"},
        {0x2300, "<missing>"},       // a page without a binding
        {0x1000005, "<missing>"},    // bits 16 to 23 clear and above 0xFFFF
        {0x1220030, "<missing>"},    // above 0xFFFFFF
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(Text(c.id), c.text);
    }
    EXPECT_EQ(CountLines("text resource 0x01000005 missing (page out of range)"), 1u);
    EXPECT_EQ(CountLines("text resource 0x01220030 missing (page out of range)"), 1u);
    size_t missing = 0;
    for (const std::string& line : logLines) {
        missing += line.rfind("text resource 0x00002240 missing (page binding ", 0) == 0 &&
                   line.find("; further missing ids not logged)") != std::string::npos;
    }
    EXPECT_EQ(missing, 1u);
    // The three lines are the two ids out of range and the first miss in page 0x22. The second
    // miss there (0x220100), the unbound page 0x23 and 0xFFFFFFFF add none.
    EXPECT_EQ(logLines.size(), 3u) << "only the first miss of a bound page is logged";

    // Out-of-range ids are logged a bounded number of times.
    for (int i = 0; i < 1000; ++i) Text(0x1000005);
    EXPECT_LE(CountLines("text resource 0x01000005 missing (page out of range)"), 16u);
}

TEST_F(TextLookupTest, CustomMapThenRegisteredIdsThenPagesAndTheEmptyTextStaysEmpty) {
    ASSERT_TRUE(Parse(0x22, StrPage_Write({{44, std::vector<std::u16string>(0x40, u"page")}})));
    EXPECT_EQ(Text(0x2230), "page");
    static char16_t registered[] = u"registered";
    ASSERT_TRUE(TextResource_Register(0x2230, registered));
    EXPECT_EQ(Text(0x2230), "registered");
    static char16_t second[] = u"second";
    // A second entry with the same id is accepted, but the search stops at the earlier one, so
    // this text stays hidden behind it.
    ASSERT_TRUE(TextResource_Register(0x2230, second));
    EXPECT_EQ(Text(0x2230), "registered") << "the first entry with the id";
    // A hook that returns false passes the id on to the next source, which is why 0x2231 still
    // comes from the page while 0x2230 is answered here.
    CustomMapHook_LookupText = [](TextId id, char16_t** text) {
        static char16_t custom[] = u"custom";
        if (id != 0x2230) return false;
        *text = custom;
        return true;
    };
    EXPECT_EQ(Text(0x2230), "custom");
    EXPECT_EQ(Text(0x2231), "page");

    // A custom map's text with an insert of its own (an address from outside)
    // comes back without it.
    CustomMapHook_LookupText = [](TextId id, char16_t** text) {
        static std::u16string custom;
        if (id != 0x2232) return false;
        // The string is static because the pointer handed out must outlive the hook's call. Its
        // command 6 has only two of its eight data units, so reading it whole would run past the
        // end.
        custom = u"map" + Insert(reinterpret_cast<const void*>(uintptr_t{0x11000}), 0x10001) + u"!" +
                 std::u16string{0x8006, 1, 2};
        *text = custom.data();
        return true;
    };
    EXPECT_EQ(Text(0x2232), "map!") << "the insert is gone, the command 6 cut short by the end is dropped";

    char16_t* empty = TextResource_Get(0x2240);
    EXPECT_EQ(empty, EmptyText);
    // Missing ids share the one writable EmptyText, so each fetch has to clear it again; otherwise
    // this command would turn up in the next missing text.
    empty[0] = 0x8004;  // a caller writes a colour command over it
    EXPECT_EQ(TextResource_Get(0x2241)[0], 0) << "handed out empty again";
    EXPECT_EQ(TextResource_Get(0xFFFFFFFF)[1], 0);

    char16_t copy[8];
    EXPECT_EQ(TextResource_Copy(0x2231, 8, copy), 4u);
    EXPECT_EQ(Narrow(copy), "page");
    // The capacity includes the NUL and the result does not count it: room for 3 gives "pa" and
    // returns 2.
    EXPECT_EQ(TextResource_Copy(0x2231, 3, copy), 2u);
    EXPECT_EQ(Narrow(copy), "pa");
}

TEST_F(TextLookupTest, RegisteringIntoAFullTableFails) {
    static char16_t text[] = u"t";
    EXPECT_FALSE(TextResource_Register(0, text)) << "0 marks a free entry";
    for (uint32_t i = 0; i < kRegisteredTextCapacity; ++i) ASSERT_TRUE(TextResource_Register(0x10000 + i, text));
    EXPECT_FALSE(TextResource_Register(0x2230, text));
    EXPECT_EQ(Text(0x10000 + kRegisteredTextCapacity - 1), "t") << "the last slot is searched";
    EXPECT_EQ(Text(0x2230), "<missing>");
    EXPECT_EQ(CountLines("TextResource_Register: table full, text 0x00002230 not registered"), 1u);

    // A level package's texts then report the failure.
    WriteFile("level/l03.str", StrPage_Write({{44, std::vector<std::u16string>(16, u"level")}}));
    // The page has all sixteen strings, so the 1 can come only from the full table.
    EXPECT_EQ(TextResource_RegisterLevelTexts(3, u"level\\l03.str"), 1u);
}

// A level package's text page: string i of page 48 is "level text i".
Bytes LevelTextPage(int strings) {
    std::vector<std::u16string> english, german;
    for (int i = 0; i < strings; ++i) {
        std::u16string number = std::u16string(1, static_cast<char16_t>(u'a' + i));
        english.push_back(u"level text " + number);
        german.push_back(u"Leveltext " + number);
    }
    return StrPage_Write({{44, english}, {49, german}});
}

TEST_F(TextLookupTest, LevelTextsAreRegisteredFromPage48) {
    WriteFile("level/l07.str", LevelTextPage(16));
    EXPECT_EQ(TextResource_RegisterLevelTexts(7, u"level\\l07.str"), 0u);
    EXPECT_EQ(Text(0x2230 + 7), "level text a");
    // String 0 is registered at 0x2230 + level, and strings 1 to 15 from 0x230010 + 16 x level on.
    // For level 7 the base is 0x230080: it holds string 1 ("b"), string 15 ("p") lands at base +
    // 14, and base + 15 stays free.
    uint32_t base = 0x230010 + 16 * 7;
    EXPECT_EQ(Text(base), "level text b");
    EXPECT_EQ(Text(base + 1), "level text c");
    EXPECT_EQ(Text(base + 14), "level text p");
    EXPECT_EQ(Text(base + 15), "<missing>");

    // Page 48 is then bound to the technology texts; the level's stay.
    WriteFile("texte/techno.str", StrPage_Write({{44, {u"techno"}}}));
    // Loading a level's texts uses page 48 (ids 0x3000 on) only for the time of the call. The
    // level's texts are found by their registered ids and must survive the page being bound to
    // another file.
    EXPECT_EQ(TextPage_LoadForStartup(48, u"texte\\techno.str"), 0u);
    EXPECT_EQ(Text(0x3000), "techno");
    EXPECT_EQ(Text(0x2230 + 7), "level text a");

    WriteFile("level/short.str", LevelTextPage(10));
    // Ten strings end at 0x3009, but all sixteen up to 0x300F are required, so a page that is too
    // short fails as a whole.
    EXPECT_EQ(TextResource_RegisterLevelTexts(8, u"level\\short.str"), 1u) << "string 0x300F missing";
    EXPECT_EQ(TextResource_RegisterLevelTexts(9, u"level\\none.str"), 1u);
}

// --------------------------------------------------------------------------
// Language

using TextLanguageTest = TextTest;

std::vector<uint32_t> Codes(std::initializer_list<uint32_t> codes) { return codes; }

Bytes PageOfLanguages(const std::vector<uint32_t>& codes) {
    std::vector<StrBlock> blocks;
    // The only string of each block spells the block's code, so the text shown tells which block
    // is bound. Two digits are written, so codes must stay below 100.
    for (uint32_t code : codes) blocks.push_back({code, {u"lang " + std::u16string(1, static_cast<char16_t>(u'0' + code / 10)) +
                                                             std::u16string(1, static_cast<char16_t>(u'0' + code % 10))}});
    return StrPage_Write(blocks);
}

TEST_F(TextLanguageTest, APageBindsTheWantedBlockElseEnglishElseTheFirst) {
    // One code is wanted: the requested one if a request was made, else the settings' one, else
    // the system's. A request of 0 passes over the settings: settings 44 and system 49 give 49. If
    // the page lacks the wanted block no second wish is tried: request 33 with system 49 and
    // blocks 49 and 44 binds 44, the English one.
    const struct {
        const char* name;
        std::vector<uint32_t> blocks;
        bool select;
        uint32_t requested;
        uint32_t settings;
        uint32_t system;
        const char* bound;
    } cases[] = {
        {"nothing asked: English", Codes({49, 44}), false, 0, 0, 0, "lang 44"},
        {"nothing asked, no English: the first", Codes({49, 33}), false, 0, 0, 0, "lang 49"},
        {"the system's language", Codes({44, 49}), false, 0, 0, 49, "lang 49"},
        {"the system's language not offered", Codes({49, 44}), false, 0, 0, 33, "lang 44"},
        {"the settings ask German", Codes({44, 49}), false, 0, 49, 33, "lang 49"},
        {"the settings ask French, offered", Codes({44, 49, 33}), false, 0, 33, 49, "lang 33"},
        {"requested German wins over the settings", Codes({44, 49, 33}), true, 49, 33, 0, "lang 49"},
        {"requested French without a French block", Codes({49, 44}), true, 33, 0, 49, "lang 44"},
        {"requested French, neither French nor English", Codes({49, 39}), true, 33, 0, 0, "lang 49"},
        {"requested 0: the system's", Codes({44, 49}), true, 0, 44, 49, "lang 49"},
        {"requested 0 without a system language: English", Codes({49, 44}), true, 0, 49, 0, "lang 44"},
        {"the first of two German blocks", Codes({44, 49, 49}), true, 49, 0, 0, "lang 49"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's request, so that cases without one fall back to the settings.
        // The language sources are then set before Parse, because a page picks its block while it
        // is parsed.
        TextResource_ResetForTests();
        Settings_SetLanguage(c.settings);
        systemLanguage = c.system;
        if (c.select) TextLanguage_Select(c.requested);
        ASSERT_TRUE(Parse(33, PageOfLanguages(c.blocks)));
        EXPECT_EQ(Text(0x2100), c.bound);
        EXPECT_EQ(TextLanguage_CurrentCode(), static_cast<uint32_t>(std::stoi(c.bound + 5)));
        EXPECT_EQ(TextLanguage_RequestedCode(), c.select ? c.requested : c.settings);
    }
}

TEST_F(TextLanguageTest, SelectingRebindsEveryPage) {
    ASSERT_TRUE(Parse(33, PageOfLanguages({44, 49, 33})));
    ASSERT_TRUE(Parse(34, PageOfLanguages({49, 44})));
    ASSERT_TRUE(Parse(35, PageOfLanguages({39})));
    ASSERT_TRUE(Parse(36, PageOfLanguages({33, 49})));
    EXPECT_FALSE(TextLanguage_IsGerman());
    // Each page falls back on its own. For code 39, pages 33 and 34 have no such block and take
    // English, page 35 has it, and page 36 offers neither 39 nor 44 and takes its first block, 33.
    // The current code is the one bound in page 33, so it reads 44 here although page 35 shows 39.
    const struct {
        uint32_t code;
        const char* page33;
        const char* page34;
        const char* page35;
        const char* page36;
        uint32_t current;
    } cases[] = {
        {49, "lang 49", "lang 49", "lang 39", "lang 49", 49},
        {33, "lang 33", "lang 44", "lang 39", "lang 33", 33},
        {39, "lang 44", "lang 44", "lang 39", "lang 33", 44},
        {0, "lang 44", "lang 44", "lang 39", "lang 33", 44},
        {44, "lang 44", "lang 44", "lang 39", "lang 33", 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TextLanguage_Select(c.code);
        EXPECT_EQ(Text(0x2100), c.page33);
        EXPECT_EQ(Text(0x2200), c.page34);
        EXPECT_EQ(Text(0x2300), c.page35);
        EXPECT_EQ(Text(0x2400), c.page36);
        EXPECT_EQ(TextLanguage_CurrentCode(), c.current);
        EXPECT_EQ(TextLanguage_IsGerman(), c.current == 49);
        // The request is kept as it was made, also where page 33 could not follow it.
        EXPECT_EQ(TextLanguage_RequestedCode(), c.code);
    }
    uint32_t codes[8] = {};
    // 39 is left out although page 35 has it, since page 33 does not offer it. The order is not
    // that of page 33's blocks (44, 49, 33), and a smaller capacity just cuts the list.
    EXPECT_EQ(TextLanguage_ListAvailable(codes, 8), 3u);
    EXPECT_EQ(codes[0], 49u);
    EXPECT_EQ(codes[1], 44u);
    EXPECT_EQ(codes[2], 33u);
    EXPECT_EQ(TextLanguage_ListAvailable(codes, 2), 2u);
    EXPECT_EQ(TextLanguage_ListAvailable(codes, 0), 0u);
}

// A page loaded before the settings are (the error texts at start-up) binds
// the system's language; once the settings name another, binding the loaded
// pages again brings it to theirs without making it a request, and a
// language a player requested stays.
TEST_F(TextLanguageTest, PagesLoadedBeforeTheSettingsFollowThemWhenBoundAgain) {
    Settings_SetLanguage(0);
    systemLanguage = 44;
    ASSERT_TRUE(Parse(0, PageOfLanguages({44, 49})));
    ASSERT_TRUE(Parse(33, PageOfLanguages({44, 49})));
    EXPECT_EQ(Text(0x0000), "lang 44");
    Settings_SetLanguage(49);
    EXPECT_EQ(Text(0x0000), "lang 44") << "a loaded page keeps its block until bound again";
    TextLanguage_BindLoadedPages();
    EXPECT_EQ(Text(0x0000), "lang 49");
    EXPECT_EQ(Text(0x2100), "lang 49");
    EXPECT_TRUE(TextLanguage_IsGerman());
    EXPECT_EQ(TextLanguage_RequestedCode(), 49u) << "the settings' code, no request";
    TextLanguage_Select(44);
    // The settings still say 49 at this point, so binding again must put the request first to keep
    // 44.
    TextLanguage_BindLoadedPages();
    EXPECT_EQ(Text(0x0000), "lang 44");
    EXPECT_EQ(TextLanguage_RequestedCode(), 44u);
}

TEST_F(TextLanguageTest, NameIdsAndTheCodeWithoutTheMenuPage) {
    const std::pair<uint32_t, int32_t> names[] = {{49, 0x7F0073}, {44, 0x7F0074}, {33, 0x7F0075},
                                                  {39, 0x7F0076}, {34, 0x7F0077}, {7, -1}, {0, -1}};
    for (const auto& [code, id] : names) EXPECT_EQ(TextLanguage_NameId(code), id) << code;
    // Without a page 33 the code comes straight from the language sources. Each step below adds a
    // stronger one while the weaker stay set: the system's 34, the settings' 39, the request for
    // 49.
    EXPECT_EQ(TextLanguage_CurrentCode(), 0u) << "no page, no choice, no system language";
    systemLanguage = 34;
    EXPECT_EQ(TextLanguage_CurrentCode(), 34u);
    Settings_SetLanguage(39);
    EXPECT_EQ(TextLanguage_CurrentCode(), 39u);
    TextLanguage_Select(49);
    EXPECT_EQ(TextLanguage_CurrentCode(), 49u);
    EXPECT_TRUE(TextLanguage_IsGerman());
}

// --------------------------------------------------------------------------
// Slot texts

using TextSlotTest = TextTest;

TEST_F(TextSlotTest, SlotCopiesAreBoundedAndKeepCommandsWhole) {
    // The slot holds 64 units, 63 of text and the NUL, so 70 are cut to 63.
    std::u16string long70(70, u'x');
    EXPECT_EQ(TextResource_SetSlotText(long70.c_str()), 0x7F0030u);
    EXPECT_EQ(Text(0x7F0030), std::string(63, 'x'));
    EXPECT_EQ(TextResource_SetSlotText(nullptr), 0x7F0030u);
    EXPECT_EQ(Text(0x7F0030), "");
    // A command 6 (9 units) that would pass unit 63 is dropped whole.
    std::u16string withCommand = std::u16string(58, u'y') + std::u16string{0x8006, 1, 2, 3, 4, 5, 6, 7, 8} + u"z";
    // 58 + 9 = 67 units would pass 63. The copy ends in front of the command: the "z" behind it is
    // not taken over either, although it would fit alone.
    TextResource_SetSlotText(withCommand.c_str());
    EXPECT_EQ(std::u16string(TextResource_Get(0x7F0030)), std::u16string(58, u'y'));
    std::u16string fits = std::u16string(54, u'y') + std::u16string{0x8006, 1, 0, 3, 4, 5, 6, 7, 8};
    TextResource_SetSlotText(fits.c_str());
    // 54 + 9 = 63 fills the slot exactly. The comparison is made by length because the 0 in the
    // command's data would end an ordinary string early.
    EXPECT_EQ(std::u16string(TextSlotSingle, 63), fits) << "its data copied, a 0 in it too";

    EXPECT_EQ(TextResource_SetIndexedSlotText(0, u"zero"), 0x7F0028u);
    EXPECT_EQ(TextResource_SetIndexedSlotText(5, u"five"), 0x7F002Du);
    // The indexed slots are 0 to 5, at 0x7F0028 + index; 6 is refused without an id.
    EXPECT_EQ(TextResource_SetIndexedSlotText(6, u"six"), kTextIdNone);
    EXPECT_EQ(Text(0x7F0028), "zero");
    EXPECT_EQ(Text(0x7F002D), "five");

    std::string long100(100, 'w');
    EXPECT_EQ(TextResource_WidenToSlot(long100.c_str()), TextSlotWidened);
    // This slot is longer than the single one: 95 units and the NUL.
    EXPECT_EQ(Text(0x7F0017), std::string(95, 'w'));
    // Each byte becomes the unit of the same value, so 0xE4 and 0xF6 arrive as the umlauts and are
    // not read as UTF-8.
    TextResource_WidenToSlot("\xE4\xF6");
    EXPECT_EQ(std::u16string(TextSlotWidened), u"äö");
}

TEST_F(TextSlotTest, FormattedSlotsFillNumberAndFlattenedText) {
    TextLanguage_Select(44);
    const char16_t* units = Keep(u"" + std::u16string{0x8010} + u" Units");
    // The template id is the same for both languages and its wording follows the selected one. The
    // number and the flattened text are filled in, and the command in front of " Units" does not
    // reach the slot.
    EXPECT_EQ(TextResource_FormatSlotText(0x7F0026, 0x7F0112, 3, units), 0x7F0026u);
    EXPECT_EQ(Text(0x7F0026), "Units (+3 more)") << "leading blanks dropped";
    TextLanguage_Select(49);
    EXPECT_EQ(TextResource_FormatSlotText(0x7F0027, 0x7F0112, 12, units), 0x7F0027u);
    EXPECT_EQ(Text(0x7F0027), "Units (+12 weitere)");
    EXPECT_EQ(TextResource_FormatSlotText(0x7F0030, 0x7F0112, 1, units), 0x7F0030u) << "not a formatted slot";

    static char16_t pattern[] = u"%d%u%%s%";
    ASSERT_TRUE(TextResource_Register(0x9001, pattern));
    // "%d" is no known mark and stays, "%u" becomes 7, the first "%" of "%%s" stays because
    // another "%" follows it, "%s" becomes T, and the last "%" has nothing behind it and stays.
    TextResource_FormatSlotText(0x7F0026, 0x9001, 7, Keep(u"T"));
    EXPECT_EQ(Text(0x7F0026), "%d7%T%") << "a % before anything else stays";
    TextResource_FormatSlotText(0x7F0026, 0x9999, 7, Keep(u"T"));
    EXPECT_EQ(Text(0x7F0026), "") << "a missing template is empty";

    // Capacity: 127 units and the NUL, the flattened text at most 96 bytes.
    static char16_t many[] = u"%s%s";
    ASSERT_TRUE(TextResource_Register(0x9002, many));
    std::u16string hundred(100, u'q');
    // Each "%s" yields 96 characters of the hundred, so two come to 192, more than either slot
    // holds. This slot keeps 127 of them and the next one 159.
    TextResource_FormatSlotText(0x7F0026, 0x9002, 0, Keep(hundred));
    EXPECT_EQ(Text(0x7F0026).size(), 127u);
    TextResource_FormatSlotText(0x7F0027, 0x9002, 0, Keep(hundred));
    EXPECT_EQ(Text(0x7F0027).size(), 159u);
    // GCC 12 reads the standard library's appending to a temporary string as a
    // copy past its end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(Text(0x7F0027).substr(0, 96), std::string(95, 'q') + "q") << "the text cut to 97 bytes with its NUL";
#pragma GCC diagnostic pop

    // The template may be the slot itself.
    static char16_t self[] = u"<%u>";
    ASSERT_TRUE(TextResource_Register(0x9003, self));
    TextResource_FormatSlotText(0x7F0026, 0x9003, 5, nullptr);
    // The slot holds "<5>" and is template and target at once. If it were cleared or overwritten
    // before the template is read, the result would be empty or garbled. "<5>" has no mark left to
    // fill, so the 6 does not appear.
    TextResource_FormatSlotText(0x7F0026, 0x7F0026, 6, nullptr);
    EXPECT_EQ(Text(0x7F0026), "<5>");
}

}  // namespace

namespace {

// The sample game's pages parse whole in both languages, and the texts that
// start-up binds and the fatal path shows come out filled in; so do the
// network's lines, the program's own among them, which the network page
// (as the game's) does not carry.
TEST_F(TextLanguageTest, TheSampleGamesPagesInBothLanguages) {
    for (const SampleTextPage& page : SampleTextPages()) {
        SCOPED_TRACE(page.path);
        ASSERT_TRUE(Parse(page.page, page.bytes));
        // Both language blocks must be listed; with the empty log below this shows that no block
        // was skipped and no page rejected.
        EXPECT_EQ(TextPageLocales[page.page].count, 2u);
    }
    EXPECT_TRUE(logLines.empty());
    static char16_t path[] = u"texte\\menue.str";
    static char16_t name[] = u"Ann";
    // The expected texts are single bytes, one per unit, so umlauts are written as \xF6 and \xE4.
    // The literal is split after \xF6 because a hex escape takes in all hex digits that follow,
    // and the f of "ffnet" is one.
    const struct {
        uint32_t language;
        const char* error;
        const char* network;
        const char* playerLeft;  // 0xFF00 and 0xFF01, the in-game lockstep's, with the player's name
        const char* hostLost;
        const char* connectionLost;  // the program's own: the host lost where nothing goes on
        const char* hostEnded;       // the program's own: the host ended the session
        const char* canyon;  // the canyon's description in the level list (level 2: 0x230010 + 16 x 2)
    } cases[] = {
        {44, "The file \"texte\\menue.str\" could not be opened.", "Network game: Ann", "Ann has left the game.",
         "The connection to the host Ann is lost; the game goes on without the network.",
         "The connection to the host Ann is lost; the network game is over.", "The host Ann ended the network game.",
         "A valley through high rock, a base at either end and two computer bases in its walls."},
        {49, "Die Datei \"texte\\menue.str\" konnte nicht ge\xF6" "ffnet werden.", "Netzwerkspiel: Ann",
         "Ann hat das Spiel verlassen.",
         "Die Verbindung zum Spielleiter Ann ist abgebrochen; das Spiel geht ohne Netzwerk weiter.",
         "Die Verbindung zum Spielleiter Ann ist abgebrochen; das Netzwerkspiel ist beendet.",
         "Der Spielleiter Ann hat das Netzwerkspiel beendet.",
         "Ein Tal durch hohen Fels, eine Basis an jedem Ende und zwei Computerbasen in seinen Felsw\xE4" "nden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TextLanguage_Select(c.language);
        EXPECT_EQ(TextLanguage_CurrentCode(), c.language);
        // Fetched after the language is selected, since a pointer taken before would still lead
        // into the other language's block.
        char16_t* message = TextResource_Get(1);
        RichText_BindPlaceholder(0, path, message);
        char flat[128];
        EXPECT_NE(RichText_FlattenToBytesCounted(sizeof flat, flat, message), 20u);
        EXPECT_EQ(std::string(flat), c.error);
        // Each language's block has placeholder records of its own, so the name has to be bound
        // again for each language, after the selection.
        RichText_BindPlaceholderOfId(0x2104, 0, name);
        ASSERT_TRUE(RichText_FlattenToBytes(sizeof flat, flat, TextResource_Get(0x2104)));
        EXPECT_EQ(std::string(flat), c.network);
        const std::pair<uint32_t, const char*> network[] = {{0xFF00, c.playerLeft},
                                                            {0xFF01, c.hostLost},
                                                            {kCaptionHostConnectionLost, c.connectionLost},
                                                            {kCaptionHostEndedSession, c.hostEnded}};
        // The network page has no strings at these numbers. The last two texts of the table above
        // must therefore come from the program's own captions and not from this page.
        for (TextId beyond : {0xFF09u, 0xFF0Au}) {
            char16_t* text = nullptr;
            EXPECT_FALSE(TextResource_Lookup(beyond, &text)) << "the network page ends with the game's own lines";
        }
        for (const auto& [id, expected] : network) {
            RichText_BindPlaceholderOfId(id, 0, name);
            ASSERT_TRUE(RichText_FlattenToBytes(sizeof flat, flat, TextResource_Get(id)));
            EXPECT_EQ(std::string(flat), expected) << std::hex << id;
        }
        // Each level of the list has its own description: the canyon is a
        // level of its own, not the island's.
        char description[256];
        // 0x230010 + 16 x 2 = 0x230030 is the first of level 2's ids; level 1's begin at 0x230020
        // and must show another text.
        ASSERT_TRUE(RichText_FlattenToBytes(sizeof description, description, TextResource_Get(0x230010 + 16 * 2)));
        EXPECT_EQ(std::string(description), c.canyon);
        ASSERT_TRUE(RichText_FlattenToBytes(sizeof flat, flat, TextResource_Get(0x230010 + 16 * 1)));
        EXPECT_NE(std::string(flat), c.canyon);
        // Ids 274 to 279 are 0x112 to 0x117, strings 0x12 to 0x17 of page 1 in the short form.
        for (TextId id = 274; id <= 279; ++id) {
            char16_t* text = nullptr;
            EXPECT_TRUE(TextResource_Lookup(id, &text)) << id;
        }
        // The pointer is taken before binding and is still good after it, because binding changes
        // the record in place. "Cursor " fills units 0 to 6, the command is unit 7 and its address
        // word starts at 8.
        char16_t* cursor = TextResource_Get(0x2402);
        RichText_BindCode26PointersOfId(0x2402, name);
        EXPECT_EQ(RichText_DataWord(cursor + 8), Address(name)) << "the command 26 after \"Cursor \"";
    }
}

}  // namespace
