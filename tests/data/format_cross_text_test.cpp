// STR pages written by the format library read by the engine's text
// resources: every text of the bound block comes back unit for unit, from
// memory and from a loose file, and the custom-map page the library builds
// parses as the engine's page. (Pages of the fixture writer read by the
// library are covered in the format library's own tests.)
#include <random>

#include "tests/data/str_library_side.h"
#include "tests/data/text_support.h"

using namespace text_test;

namespace {

// A text as UTF-8 and as the UTF-16 the engine hands out.
struct TextPair {
    std::string utf8;
    std::u16string utf16;
};

// Seeded texts of letters, spaces and non-ASCII units below the command
// range (0x8000 and up are rich-text commands in the engine).
std::vector<TextPair> SeededTexts(uint32_t seed, size_t count) {
    static const TextPair pieces[] = {
        {"a", u"a"}, {"Q", u"Q"}, {" ", u" "}, {"7", u"7"}, {"\xC3\x84", u"\u00C4"},
        {"\xC3\x9F", u"\u00DF"}, {"\xC3\xA9", u"\u00E9"}, {"\xE4\xB8\xAD", u"\u4E2D"}, {"\xE2\x82\xAC", u"\u20AC"},
    };
    std::mt19937 random(seed);
    std::vector<TextPair> texts(count);
    for (TextPair& text : texts) {
        size_t length = random() % 5 == 0 ? 0 : 1 + random() % 40;
        for (size_t i = 0; i < length; ++i) {
            const TextPair& piece = pieces[random() % std::size(pieces)];
            text.utf8 += piece.utf8;
            text.utf16 += piece.utf16;
        }
    }
    return texts;
}

class FormatCrossTextTest : public TextTest {
protected:
    static std::u16string Units(TextId id) {
        char16_t* text = nullptr;
        if (!TextResource_Lookup(id, &text) || text == nullptr) return u"<missing>";
        return text;
    }
};

TEST_F(FormatCrossTextTest, LibraryPagesParseAndLoadInTheEngine) {
    struct Case {
        uint32_t seed, page, englishCount, germanCount;
    } cases[] = {{1, 3, 1, 1}, {2, 17, 5, 9}, {3, 200, 40, 40}, {4, 255, 120, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::vector<TextPair> english = SeededTexts(c.seed, c.englishCount);
        std::vector<TextPair> german = SeededTexts(c.seed + 100, c.germanCount);
        LibraryStrBlock englishBlock{44, {}}, germanBlock{49, {}};
        for (const TextPair& t : english) englishBlock.texts.push_back(t.utf8);
        for (const TextPair& t : german) germanBlock.texts.push_back(t.utf8);
        Bytes page = LibraryStrPage_Build({germanBlock, englishBlock});
        WriteFile("page.str", page);

        struct Run {
            uint32_t language;
            const std::vector<TextPair>* texts;
            bool fromFile;
        } runs[] = {{44, &english, false}, {49, &german, false}, {44, &english, true}, {49, &german, true}};
        for (const Run& run : runs) {
            SCOPED_TRACE("language " + std::to_string(run.language) + (run.fromFile ? ", file" : ", memory"));
            TextResource_ResetForTests();
            Settings_SetLanguage(run.language);
            uintptr_t out = 0;
            if (run.fromFile) {
                ASSERT_TRUE(TextPage_Load(c.page, u"page.str", &out));
            } else {
                ASSERT_TRUE(Parse(c.page, page, &out));
            }
            EXPECT_NE(out, 0u);
            ASSERT_EQ(TextPageLocales[c.page].count, 2u);
            EXPECT_EQ(TextPageLocales[c.page].codes[0], 49u);
            EXPECT_EQ(TextPageLocales[c.page].codes[1], 44u);
            for (size_t i = 0; i < run.texts->size(); ++i) {
                TextId id = c.page << 8 | static_cast<TextId>(i);
                EXPECT_EQ(Units(id), (*run.texts)[i].utf16) << "text " << i;
                EXPECT_EQ(std::u16string(TextResource_Get(id)), (*run.texts)[i].utf16) << "text " << i;
            }
        }
    }
}

TEST_F(FormatCrossTextTest, CustomMapPageParsesInTheEngine) {
    Bytes page = LibraryStrPage_CustomMapTexts("Test");
    uintptr_t out = 0;
    ASSERT_TRUE(Parse(9, page, &out));
    ASSERT_EQ(TextPageLocales[9].count, 1u);
    EXPECT_EQ(TextPageLocales[9].codes[0], 44u);
    EXPECT_EQ(Text(9 << 8 | 0), " Test");
    EXPECT_EQ(Text(9 << 8 | 1), "Test");
    for (TextId i = 2; i <= 8; ++i) EXPECT_EQ(Text(9 << 8 | i), "Scenario") << i;
    for (TextId i = 9; i <= 15; ++i) EXPECT_EQ(Text(9 << 8 | i), "Custom map objective") << i;
    EXPECT_EQ(Text(9 << 8 | 16), "<missing>");
}

}  // namespace
