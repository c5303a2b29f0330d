/*
 * Checks how rich text, that is UTF-16 text with commands embedded in it, is measured, broken into
 * lines, cut to a width and drawn. Expected sizes are summed from the fixture font's advances.
 * Expected drawing is either a list of recorded draw calls or an image painted with the same 2D
 * primitives and compared pixel by pixel. The layout works on shared global state: a text is
 * flattened into one runtime buffer, TextDrawState holds font, colour and shadow, and the line
 * measuring moves a single read position. A text must therefore be flattened and its flags set
 * before its lines are measured one after another.
 */
#include <gtest/gtest.h>

#include "tests/fixtures/log_capture.h"
#include "tests/ui/text_support.h"

namespace {

// The image sizes are chosen for the cases below: 8 is lower than a text line of 12, 20 is taller
// and raises it, and the odd width 51 shows how centring rounds.
class RichTextTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // Image 0: 50 x 8, image 1: 51 x 20, image 2: 6 x 20 (opaque colours).
        images = Asset(GfxFile_Build({}, {GfxImage_Argb(50, 8, std::vector<uint32_t>(400, 0xFF00FF00)),
                                          GfxImage_Argb(51, 20, std::vector<uint32_t>(1020, 0xFF0000FF)),
                                          GfxImage_Argb(6, 20, std::vector<uint32_t>(120, 0xFFFF0000))}));
    }
    // Appends command 26 with the image asset and index. It takes five units of the text, the
    // command and four units of data, which the read positions in the line layout table count:
    // "A", an image and " B" end at 1 + 5 + 2 + 1 = 9 with the closing 0.
    std::u16string Image(std::u16string text, uint32_t index) const {
        return WithPointer(std::move(text), 26, images, index);
    }
    // Flattens and lays out `text`: the position after each line and its height.
    static std::vector<std::pair<uint32_t, uint32_t>> Lines(uint32_t flags, const std::u16string& text,
                                                            int32_t maxWidth) {
        // Flattening fills the runtime buffer that the measuring below reads, so it has to come
        // first. The flags then set the font that gives the first line its height.
        RichTextCommandStream_FlattenNestedToRuntimeBuffer(text.c_str());
        TextDrawState_SetFromFlags(flags);
        std::vector<std::pair<uint32_t, uint32_t>> lines;
        bool more = true;
        // The bound stops the loop if the read position ever fails to reach the end. The longest
        // text here needs about 2000 lines.
        while (more && lines.size() < 20000) {
            uint32_t height = 0;
            // The result says whether another line follows. The line just measured is recorded in
            // either case, so even an empty text yields one line.
            more = RichTextStream_MeasureLine(maxWidth, &height);
            lines.push_back({RichTextRuntimeReadPosition, height});
        }
        return lines;
    }
    // Adds up advances only and interprets no commands, so it suits plain text alone.
    int32_t Width(const std::u16string& plain) const {
        int32_t w = 0;
        for (char16_t c : plain) w += Advance(c);
        return w;
    }

    void* images = nullptr;
};

// These commands take one unit each and carry no data, so they can be joined to a text like
// ordinary characters.
const char16_t kNbsp = Cmd(16), kSoft = Cmd(17), kBreak = Cmd(18);

TEST_F(RichTextTest, MeasureSumsAdvancesUpToTheFirstLineBreak) {
    LogCapture log;
    struct Case {
        const char* what;
        uint32_t flags;
        std::u16string text;
        uint32_t width, height;
    };
    const uint32_t ab = Advance(u'A') + Advance(u'B');
    // The height is the tallest item met, not at least one text line: an empty text gives 0 and a
    // lone 8-pixel image gives 8, unlike the line layout, where an empty line is 12 high. With A 3
    // and B 4 wide, the image of 51 x 20 makes 3 + 51 + 4 = 58 by 20. An image index past the
    // count or a null asset adds nothing, and a 0 inside a command's data counts as the end of the
    // text, so the "B" behind it is not measured.
    const Case cases[] = {
        {"empty", 0, u"", 0, 0},
        {"plain", 0, u"AB", ab, 12},
        {"font 1 by flags", TextFlags_Make(3, 1), u"AB", ab, 15},
        {"line break ends", 0, std::u16string(u"AB") + kBreak + u"CDE", ab, 12},
        {"non-breaking space counts", 0, std::u16string(u"A") + kNbsp + u"B", ab + Advance(u' '), 12},
        {"soft hyphen and colours add nothing", 0, WithColour(std::u16string(u"A") + kSoft + Cmd(4) + Cmd(2), 0xFF112233) + u"B", ab, 12},
        {"image raises the height", 0, Image(u"A", 1) + u"B", ab + 51, 20},
        {"image past the count", 0, Image(u"A", 3) + u"B", ab, 12},
        {"image without asset", 0, WithPointer(u"A", 26, nullptr, 0) + u"B", ab, 12},
        {"only an image", 0, Image(u"", 0), 50, 8},
        {"font command 9 is font 0", TextFlags_Make(0, 1), std::u16string(u"A") + Cmd(9) + u"B", ab, 15},
        {"glyph past the count", 0, std::u16string(u"A") + char16_t(0x4E00), uint32_t(Advance(u'A')), 12},
        {"a 0 in command data ends the text", 0, std::u16string(u"A") + Cmd(6) + u"12" + char16_t(0) + u"45678B", uint32_t(Advance(u'A')), 12},
    };
    for (const Case& c : cases) {
        // Both dimensions come back in one 64-bit value, the width in the low half and the height
        // in the high half.
        uint64_t size = RichText_Measure(c.flags, c.text.c_str());
        EXPECT_EQ(static_cast<uint32_t>(size), c.width) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(size >> 32), c.height) << c.what;
    }
    // A marker value: measuring runs the font commands through the shared draw state, but must
    // leave the colour there as it was.
    TextDrawState.colour = 0x12345678;
    RichText_Measure(TextFlags_Make(0, 1), (std::u16string(u"A") + Cmd(9) + u"B").c_str());
    EXPECT_EQ(TextDrawState.font, 9u);  // the last font command stays
    EXPECT_EQ(TextDrawState.colour, 0x12345678u);
    // The invalid font was met in the table and again just above, yet the message appears once.
    EXPECT_EQ(log.CountStartingWith("font: invalid font index"), 1u);
}

TEST_F(RichTextTest, AlignmentPlacesTheTextByItsWidth) {
    Record();
    struct Case {
        uint32_t align;
        uint32_t image;  // 0: 50 wide, 1: 51 wide
        int32_t pen;
    };
    // x is the left edge, the right edge or the middle of the text, depending on the flags. For x
    // 300 and width 50 that gives pens 300, 250 and 275. Right wins when both flags are set. Half
    // of 51 rounds down to 25, so the wider image is centred at 275 too.
    for (Case c : {Case{0, 0, 300}, Case{kTextFlagRight, 0, 250}, Case{kTextFlagCentre, 0, 275},
                   Case{kTextFlagRight | kTextFlagCentre, 0, 250}, Case{kTextFlagCentre, 1, 275},
                   Case{kTextFlagRight, 1, 249}}) {
        draws().clear();
        RichText_DrawClipped(480, 640, 0, 0, TextFlags_Make(1, 0, c.align), Image(u"", c.image).c_str(), 10, 300);
        ASSERT_EQ(draws().size(), 1u);
        EXPECT_EQ(draws()[0].x, c.pen) << c.align << " " << c.image;
        // Images are drawn in their own colours, without the text colour that glyphs are modulated
        // with.
        EXPECT_FALSE(draws()[0].modulated);
    }
}

TEST_F(RichTextTest, OneLineDrawingFollowsColourSaveRestoreAndColourCommands) {
    Record();
    // Command 1 selects a colour set, 4 saves the current colour and shadow, 2 selects another set
    // and 5 restores what was saved, so "D" looks like "B" again. The colour command for "E"
    // replaces the colour but keeps the shadow of 2. Command 18 ends the single line, so "F" is
    // not drawn.
    std::u16string text = std::u16string(u"A") + Cmd(1) + u"B" + Cmd(4) + Cmd(2) + u"C" + Cmd(5) + u"D";
    text = WithColour(text, 0x80123456) + u"E" + Cmd(18) + u"F";
    const int32_t top = 7, x = 3;
    RichText_DrawClipped(100, 200, 5, 1, TextFlags_Make(4, 0), text.c_str(), top, x);
    // Glyphs stand on a common base line, 12 below the top for a line of font 0, so a lower glyph
    // starts further down.
    const int32_t base = top + 12;
    struct Expect {
        char16_t c;
        uint32_t colour;
        int32_t shadow;
    };
    const Expect expect[] = {{u'A', 0xFF209020, 0}, {u'B', 0xFFE0E0E0, 2}, {u'C', 0xFF707070, 1},
                             {u'D', 0xFFE0E0E0, 2}, {u'E', 0x80123456, 2}};
    std::vector<RecordedDraw> expected;
    int32_t pen = x;
    for (const Expect& e : expect) {
        int32_t y = base - Height(e.c);
        // The shadow comes before its glyph, which then covers it, and is offset by the same
        // amount right and down. The lists are compared in order, so drawing all shadows first
        // would fail.
        if (e.shadow) expected.push_back({true, y + e.shadow, pen + e.shadow, 0x7F000000, e.c, FontSlot[0], {100, 200, 5, 1}});
        expected.push_back({true, y, pen, e.colour, e.c, FontSlot[0], {100, 200, 5, 1}});
        pen += Advance(e.c);
    }
    EXPECT_EQ(draws(), expected);
    // Restoring does not clear the saved colour, and the later colour command does not change it.
    EXPECT_EQ(TextDrawState.savedColour, 0xFFE0E0E0u);
    // Set 6 takes its shadow from the font bits; 7 is invisible with shadow 2.
    TextDrawState_SetFromFlags(TextFlags_Make(6, 1));
    EXPECT_EQ(TextDrawState.shadow, 1);
    EXPECT_EQ(TextDrawState.colour, 0x00000002u);
    TextDrawState_SetFromFlags(TextFlags_Make(7, 0));
    EXPECT_EQ(TextDrawState.shadow, 2);
    EXPECT_EQ(TextDrawState.savedShadow, 2);
}

TEST_F(RichTextTest, ClippedLineMatchesTheGlyphsDrawnWithTheSameClip) {
    struct Clip {
        int32_t bottom, right, top, left;
    };
    const std::u16string text = Image(u"AB", 2) + u"C";
    // One clip that cuts nothing away on purpose, then one each for the left, right, top and
    // bottom edge. "A" covers columns 4 to 6, so a left edge of 6 leaves its last column. The
    // image starts at column 11, so a right edge of 12 leaves one column of it and none of "C".
    for (Clip clip : {Clip{24, 40, 0, 0}, Clip{24, 40, 0, 6}, Clip{24, 12, 0, 0}, Clip{24, 40, 9, 0}, Clip{14, 40, 0, 0}}) {
        RasterSurface* expected = Surface(40, 24, 0xFF000000);
        const int32_t base = 2 + 20;  // the image is 20 tall
        int32_t pen = 4;
        for (char16_t c : {u'A', u'B'}) {
            // The primitives take the clip as bottom, right, top, left, and then y before x.
            // Swapping a pair would still compile.
            Draw2dSlots.DrawImageModulated(clip.bottom, clip.right, clip.top, clip.left, base - Height(c) + 2,
                                           pen + 2, 0x7F000000, c, FontSlot[0], expected);
            Draw2dSlots.DrawImageModulated(clip.bottom, clip.right, clip.top, clip.left, base - Height(c), pen,
                                           0xFFE0E0E0, c, FontSlot[0], expected);
            pen += Advance(c);
        }
        // The image stands on the same base line as the glyphs: 22 - 20 puts its top at 2, the top
        // of the line.
        Draw2dSlots.DrawImage(clip.bottom, clip.right, clip.top, clip.left, base - 20, pen, 2, images, expected);
        pen += 6;
        Draw2dSlots.DrawImageModulated(clip.bottom, clip.right, clip.top, clip.left, base - Height(u'C') + 2, pen + 2,
                                       0x7F000000, u'C', FontSlot[0], expected);
        Draw2dSlots.DrawImageModulated(clip.bottom, clip.right, clip.top, clip.left, base - Height(u'C'), pen,
                                       0xFFE0E0E0, u'C', FontSlot[0], expected);
        // The text call takes no target surface and draws to the screen, while the reference above
        // is drawn to a surface passed in. Both start from the same size and colour.
        RasterSurface* screen = Screen(40, 24, 0xFF000000);
        RichText_DrawClipped(clip.bottom, clip.right, clip.top, clip.left, TextFlags_Make(1, 0), text.c_str(), 2, 4);
        ExpectImage(screen, Pixels(expected));
    }
}

TEST_F(RichTextTest, NestedStreamsAreFollowedBoundedAndNullTargetsLoggedOnce) {
    LogCapture log;
    const uint32_t a = Advance(u'A'), b = Advance(u'B');
    // Inserts n deep: each stream "A", an insert of the next, "B".
    auto chain = [&](size_t streams) {
        // Built from the innermost stream outwards, because each stream holds a pointer to the
        // next one and that must exist first. The loop runs streams - 1 times, once per insert.
        const char16_t* next = Low(u"A");
        for (size_t i = streams - 1; i-- > 0;) next = Low(WithPointer(u"A", 24, next, 0) + u"B");
        return next;
    };
    EXPECT_EQ(static_cast<uint32_t>(RichText_Measure(0, chain(65))), 65 * a + 64 * b);  // 64 inserts: all read
    // Going over the depth ends the whole text rather than just skipping the insert: the 65
    // streams already entered have given their "A", but none gets to its "B".
    EXPECT_EQ(static_cast<uint32_t>(RichText_Measure(0, chain(66))), 65 * a);  // the 65th insert ends the text
    // An insert of itself and a continue into itself end.
    char16_t* self = Low(WithWord(u"A", 24, 0, 7) + u"B");
    RichText_BindPlaceholder(7, self, self);
    // The same result as for the chain of 66 streams: 65 levels each give an "A" and no "B" is
    // reached.
    EXPECT_EQ(static_cast<uint32_t>(RichText_Measure(0, self)), 65 * a);
    char16_t* loop = Low(WithWord(u"A", 25, 0, 7));
    RichText_BindPlaceholder(7, loop, loop);
    // A continue does not come back to the stream it leaves, and is bounded by a count of follows:
    // the first "A" plus one more for each follow.
    EXPECT_EQ(static_cast<uint32_t>(RichText_Measure(0, loop)), (kRichTextMaxFollows + 1) * a);
    Record();
    RichText_DrawClipped(100, 100, 0, 0, 0, loop, 0, 0);
    // Drawing has to stop at the same bound as measuring.
    EXPECT_EQ(GlyphPositions().size(), kRichTextMaxFollows + 1);
    // A null insert is skipped; a null continue ends its stream.
    char16_t* inner = Low(WithPointer(u"C", 25, nullptr, 0) + u"D");
    std::u16string outer = WithPointer(WithPointer(u"A", 24, nullptr, 0), 24, inner, 0) + u"B";
    EXPECT_EQ(static_cast<uint32_t>(RichText_Measure(0, outer.c_str())), a + Advance(u'C') + b);
    draws().clear();
    RichText_DrawClipped(100, 100, 0, 0, TextFlags_Make(4, 0), outer.c_str(), 0, 0);
    EXPECT_EQ(GlyphPositions().size(), 3u);
    // The null insert and the null continue were each met by the measuring and again by the
    // drawing, and leave one message between them.
    EXPECT_EQ(log.CountStartingWith("rich text: nested-stream command without a target, skipped"), 1u);
}

TEST_F(RichTextTest, LineLayoutTable) {
    LogCapture log;
    using L = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* what;
        uint32_t flags;
        std::u16string text;
        int32_t maxWidth;
        L lines;  // position after the line, its height
    };
    const std::u16string abcd = u"AB CD";  // widths A3 B4 space5 C5 D6
    const Case cases[] = {
        {"empty", 0, u"", 100, {{1, 12}}},
        {"empty, font 1", TextFlags_Make(0, 1), u"", 100, {{1, 15}}},
        {"fits", 0, abcd, 23, {{6, 12}}},
        {"breaks at the space", 0, abcd, 10, {{3, 12}, {6, 12}}},
        {"non-breaking space never breaks", 0, std::u16string(u"AB") + kNbsp + u"CD", 10, {{6, 12}}},
        {"soft hyphen breaks", 0, std::u16string(u"AB") + kSoft + u"CD", 10, {{3, 12}, {6, 12}}},
        {"soft hyphen kept when the hyphen does not fit", 0, std::u16string(u"AB") + kSoft + u"CD", 9, {{3, 12}, {6, 12}}},
        {"soft hyphen in a line that fits", 0, std::u16string(u"AB") + kSoft + u"CD", 100, {{6, 12}}},
        {"line break", 0, std::u16string(u"AB") + kBreak + u"CD", 100, {{3, 12}, {6, 12}}},
        {"overlong word stays", 0, u"ABCDE ABC", 5, {{6, 12}, {10, 12}}},
        {"max width 0", 0, u"A B", 0, {{2, 12}, {4, 12}}},
        {"max width negative", 0, u"AB CD E", -5, {{3, 12}, {6, 12}, {8, 12}}},
        {"image raises its line", 0, Image(u"A", 2) + u" B", 100, {{9, 20}}},
        {"image raises only its line", 0, Image(u"A", 2) + u" B", 12, {{7, 20}, {9, 12}}},
        {"font commands stay in effect", TextFlags_Make(0, 1),
         std::u16string(u"A") + kBreak + Cmd(8) + u"B" + kBreak + u"C", 100, {{2, 15}, {5, 15}, {7, 12}}},
        {"a 0 in command data ends the text", 0, std::u16string(u"A") + Cmd(6) + u"1" + char16_t(0) + u"345678 B", 100, {{4, 12}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lines(c.flags, c.text, c.maxWidth), c.lines) << c.what;
        // Flattens and lays out the text again by itself. The low half returns the width limit as
        // passed in, a negative one included, and not the widest line; the high half is the sum of
        // the line heights, 24 for "AB CD" at width 10.
        uint64_t size = RichText_BeginStream(c.flags, c.text.c_str(), c.maxWidth);
        uint32_t total = 0;
        for (const auto& line : c.lines) total += line.second;
        EXPECT_EQ(static_cast<uint32_t>(size), static_cast<uint32_t>(c.maxWidth)) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(size >> 32), total) << c.what;
    }
}

// A line fitted to a width: whole, cut after its last word that fits with
// an ellipsis (the fixture font has none of its own: three full stops),
// never inside a word; the wrap point of a first line at words.
TEST_F(RichTextTest, FittingAndWrappingCutOnlyAtWordEnds) {
    const std::u16string text = u"AB CD EF";
    const std::u16string coloured = WithColour(u"AB ", 0xFF112233) + u"CD EF";
    struct Fit {
        const char* what;
        std::u16string text;
        int32_t width;
        uint32_t capacity;
        std::u16string fitted;
    };
    // The ellipsis is part of the width and of the capacity, so a word is kept only if the three
    // stops still fit behind it. With capacity 7, "AB CD..." would need 9 units with its closing
    // 0, while "AB..." needs 6. Without room for anything the ellipsis is still written, even at
    // width 0, so the result can be wider than asked.
    const Fit fits[] = {
        {"fits", text, Width(text), 64, text},
        {"one pixel short", text, Width(text) - 1, 64, u"AB CD..."},
        {"never inside a word", text, Width(u"AB C..."), 64, u"AB..."},
        {"not even the first word", text, Width(u"AB...") - 1, 64, u"..."},
        {"no room at all", text, 0, 64, u"..."},
        {"a blank at the cut is dropped", u"AB  CD", Width(u"AB  C"), 64, u"AB..."},
        {"a line break: the first line and the ellipsis", std::u16string(u"AB") + kBreak + u"CD", 100, 64, u"AB..."},
        {"the capacity cuts at a word too", text, 1000, 7, u"AB..."},
        {"command data is copied whole", coloured, Width(u"AB CD..."), 64,
         WithColour(u"AB ", 0xFF112233) + u"CD..."},
    };
    for (const Fit& f : fits) {
        // Filled with a visible character, so that the closing 0 read below has to come from the
        // call itself.
        std::vector<char16_t> out(f.capacity, u'#');
        const int32_t w = RichText_FitLine(0, f.text.c_str(), f.width, out.data(), f.capacity);
        EXPECT_EQ(std::u16string(out.data()), f.fitted) << f.what;
        // The returned width is that of the text written, ellipsis included, and not the width
        // asked for.
        EXPECT_EQ(w, static_cast<int32_t>(RichText_Measure(0, f.fitted.c_str()) & 0xFFFFFFFFu)) << f.what;
    }
    struct Wrap {
        const char* what;
        std::u16string text;
        int32_t width;
        uint32_t units;
    };
    // The result counts the units that stay on the first line, without the blank or break after
    // them: 5 for "AB CD", 2 for "AB". It is 0 when the first word does not fit, so a caller that
    // advances by it must handle that case.
    const Wrap wraps[] = {
        {"the whole text fits", text, Width(text), 8},
        {"after the second word", text, Width(text) - 1, 5},
        {"after the first word", text, Width(u"AB CD") - 1, 2},
        {"not even the first word", text, Width(u"AB") - 1, 0},
        {"up to a line break", std::u16string(u"AB") + kBreak + u"CD", 100, 2},
    };
    for (const Wrap& c : wraps) EXPECT_EQ(RichText_WrapPoint(0, c.text.c_str(), c.width), c.units) << c.what;
    // Wrapped into rows of a width: whole words on each, the blanks and
    // breaks between rows dropped; only the last allowed row is cut, and only
    // where more would follow, as is a row whose first word does not fit.
    struct Rows {
        const char* what;
        std::u16string text;
        int32_t width;
        uint32_t maxRows;
        std::vector<std::u16string> rows;
        bool whole;
    };
    const int32_t word = std::max({Width(u"AB"), Width(u"CD"), Width(u"EF")});  // each word fits, no two do
    ASSERT_LT(word, Width(u"AB CD"));
    // In "the last row cut", row 2 is the last one allowed and "EF" would still follow; the width
    // has no room for "CD..." so only the ellipsis remains. A first word that is too wide ends the
    // wrapping with a single row, although three were allowed. An empty text gives no rows and
    // still counts as whole.
    const Rows rows[] = {
        {"one row", text, Width(text), 3, {text}, true},
        {"a word a row", text, word, 3, {u"AB", u"CD", u"EF"}, true},
        {"two words, then one", text, Width(u"AB CD"), 3, {u"AB CD", u"EF"}, true},
        {"the last row cut", text, std::max(word, Width(u"...")), 2, {u"AB", u"..."}, false},
        {"the last row cut after a word", u"AB CD EF GH", Width(u"AB CD..."), 1, {u"AB CD..."}, false},
        {"blanks between rows dropped", u"AB   CD", word, 3, {u"AB", u"CD"}, true},
        {"a line break starts a row", std::u16string(u"AB") + kBreak + u"CD", 100, 3, {u"AB", u"CD"}, true},
        {"a first word too wide", text, Width(u"A"), 3, {u"..."}, false},
        {"empty", u"", 100, 3, {}, true},
    };
    for (const Rows& c : rows) {
        std::vector<std::vector<char16_t>> out;
        EXPECT_EQ(RichText_WrapRows(0, c.text.c_str(), c.width, c.maxRows, &out), c.whole) << c.what;
        std::vector<std::u16string> got;
        // Each row is a unit buffer of its own that ends with a 0, so it can be read as a string.
        for (const std::vector<char16_t>& row : out) got.emplace_back(row.data());
        EXPECT_EQ(got, c.rows) << c.what;
        // A text that cannot be shown whole reports maxRows + 1, whatever number of rows was
        // written: the word that is too wide gives 4 here, though only one row came out.
        EXPECT_EQ(RichText_RowsNeeded(0, c.text.c_str(), c.width, c.maxRows),
                  c.whole ? static_cast<uint32_t>(c.rows.size()) : c.maxRows + 1)
            << c.what;
    }
}

TEST_F(RichTextTest, AStreamLongerThanTheBufferIsCutAndLaidOut) {
    std::u16string text;
    for (int i = 0; i < 10000; ++i) text += u"AB ";

    auto lines = Lines(0, text, 60);  // "AB AB AB AB AB " fits five words (60 = 5 * 12)
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.back().first, kRichTextRuntimeUnits);
    uint32_t units = 0;
    while (RichTextRuntimeBuffer[units] != 0) ++units;
    // The closing 0 must lie within the buffer. Together with the next check, the text may fall at
    // most three units short of the space available.
    EXPECT_LT(units, kRichTextRuntimeUnits);
    EXPECT_GT(units, kRichTextRuntimeUnits - 4);
    // Lines of five words, 15 units each, except the last.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].first, 15 * (i + 1)) << i;
    // Rounds up, so that a last line of fewer than 15 units counts: 31 units would make 3 lines.
    EXPECT_EQ(lines.size(), (units + 14) / 15);
    uint64_t size = RichText_BeginStream(0, text.c_str(), 60);
    EXPECT_EQ(size >> 32, 12 * lines.size());
}

TEST_F(RichTextTest, WrappedDrawingCentresGlyphsAndStandsImagesOnTheLineBottom) {
    Record();
    // Line 1: "A", image 2 (20 tall), "B" and a space; line 2 "CD" after a soft hyphen break.
    std::u16string text = Image(u"A", 2) + u"B " + u"CD" + kSoft + u"EE";
    const int32_t top = 5, left = 2;
    const int32_t lineOne = Width(u"AB") + 6;  // the space does not fit with "CD"
    const int32_t maxWidth = lineOne + Width(u" CD") + Advance(u'-');
    RichText_DrawStream(200, 300, 0, 0, TextFlags_Make(4, 0), text.c_str(), lineOne + 1, top, left);
    auto centred = [&](char16_t c, int32_t lineHeight, int32_t lineTop) {
        // Wrapped text centres each glyph in its line's height, unlike the one-line drawing, which
        // stands glyphs on a base line.
        return lineTop + ((lineHeight - Height(c)) >> 1);
    };
    std::vector<RecordedDraw> expected = {
        {true, centred(u'A', 20, top), left, 0xFF209020, u'A', FontSlot[0], {200, 300, 0, 0}},
        {false, top, left + 3, 0, 2, images, {200, 300, 0, 0}},
        {true, centred(u'B', 20, top), left + 9, 0xFF209020, u'B', FontSlot[0], {200, 300, 0, 0}},
    };
    // Line 2 at top + 20: "CD" then "-" where the soft hyphen broke it; line 3 "EE".
    int32_t pen = left;
    for (char16_t c : {u'C', u'D', u'-'}) {
        expected.push_back({true, centred(c, 12, top + 20), pen, 0xFF209020, c, FontSlot[0], {200, 300, 0, 0}});
        pen += Advance(c);
    }
    pen = left;
    for (char16_t c : {u'E', u'E'}) {
        expected.push_back({true, centred(c, 12, top + 32), pen, 0xFF209020, c, FontSlot[0], {200, 300, 0, 0}});
        pen += Advance(c);
    }
    EXPECT_EQ(draws(), expected);
    (void)maxWidth;
    // A space inside a line is drawn; a soft hyphen inside a line is not.
    draws().clear();
    std::u16string one = std::u16string(u"A B") + kSoft + u"C";
    RichText_DrawStream(200, 300, 0, 0, TextFlags_Make(4, 0), one.c_str(), 1000, 0, 0);
    // The pairs hold x first and then y, the opposite of the draw calls' order.
    std::vector<std::pair<int32_t, int32_t>> positions;
    pen = 0;
    for (char16_t c : {u'A', u' ', u'B', u'C'}) {
        positions.push_back({pen, centred(c, 12, 0)});
        pen += Advance(c);
    }
    EXPECT_EQ(GlyphPositions(), positions);
}

TEST_F(RichTextTest, WrappedImageLinePixels) {
    // The image stands on the line bottom, the glyph is centred in the taller line.
    std::u16string text = Image(u"A", 2) + u" B";
    RasterSurface* expected = Surface(24, 40, 0xFF000000);
    const int32_t top = 3, left = 1;
    Draw2dSlots.DrawImageModulated(40, 24, 0, 0, top + ((20 - Height(u'A')) >> 1), left, 0xFF209020, u'A', FontSlot[0], expected);
    Draw2dSlots.DrawImage(40, 24, 0, 0, top, left + Advance(u'A'), 2, images, expected);
    Draw2dSlots.DrawImageModulated(40, 24, 0, 0, top + 20 + ((12 - Height(u'B')) >> 1), left, 0xFF209020, u'B', FontSlot[0], expected);
    RasterSurface* screen = Screen(24, 40, 0xFF000000);
    RichText_DrawStream(40, 24, 0, 0, TextFlags_Make(4, 0), text.c_str(), 10, top, left);
    ExpectImage(screen, Pixels(expected));
}

}  // namespace
