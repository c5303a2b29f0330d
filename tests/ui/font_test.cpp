/*
 * Checks glyph metrics and glyph drawing for the two plain fonts, the loading of those fonts, and
 * the high-resolution assets built from packed glyph data. The plain tests set TextDrawState, call
 * a font function and compare either the recorded draws or the pixels of a real surface. The
 * high-resolution tests feed a compressed blob through HdFontGlyphSource, build from an asset in
 * FontSlot and compare the result byte for byte with one assembled here. Font slots, hooks,
 * settings and the build cache are global, so tests reset or restore them, and a changed blob
 * needs HdFont_Reset before the next build.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/settings.h"
#include "tests/fixtures/log_capture.h"
#include "tests/ui/text_support.h"

namespace {

using FontTest = TextTest;

TEST_F(FontTest, MetricsGiveAdvanceAndFontHeightInBothForms) {
    struct Case {
        uint32_t font;
        char16_t character;
        uint32_t advance;
        uint32_t height;
    };
    // The expected advance is 3 plus the character code modulo 5: 'A' is 65 and gives 3, 'B' gives
    // 4, a space (32) gives 5. The height belongs to the font, 12 or 15, and not to the single
    // glyph.
    const Case cases[] = {
        {0, u'A', 3 + 65 % 5, 12}, {0, u'B', 3 + 66 % 5, 12}, {0, u' ', 3 + 32 % 5, 12},
        {1, u'A', 3 + 65 % 5, 15}, {1, u'~', 3 + 126 % 5, 15},
        {0, 128, 0, 12},  // at the image count: no advance, the font's height
        {1, 0xFFFF, 0, 15},
    };
    for (const Case& c : cases) {
        TextDrawState.font = c.font;
        uint32_t height = 0;
        EXPECT_EQ(Font_GlyphMetrics(c.character, &height), c.advance) << c.font << " " << int(c.character);
        EXPECT_EQ(height, c.height);
        // The height pointer may be null when only the advance is wanted.
        EXPECT_EQ(Font_GlyphMetrics(c.character, nullptr), c.advance);
        // The other font is made current, so the flags form passes only if it takes the font from
        // the flags.
        TextDrawState.font = 1 - c.font;
        EXPECT_EQ(Font_GlyphMetricsForFlags(TextFlags_Make(0, c.font), c.character, &height), c.advance);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(TextDrawState.font, 1 - c.font);  // the flags form keeps the current font
    }
}

TEST_F(FontTest, InvalidFontIndexUsesFontZeroAndIsLoggedOnceAcrossTheFunctions) {
    LogCapture log;
    Record();
    uint32_t height = 0;
    TextDrawState.font = 9;
    EXPECT_EQ(Font_GlyphMetrics(u'A', &height), uint32_t(Advance(u'A')));
    EXPECT_EQ(height, 12u);
    EXPECT_EQ(Font_DrawGlyph(100, 100, 0, 0, u'A', 20, 5), uint32_t(Advance(u'A')));
    EXPECT_EQ(Font_DrawGlyphCentred(100, 100, 0, 0, u'B', 20, 40, 5), uint32_t(Advance(u'B')));
    // The font index sits from bit 24 up in the flags. These six bad indices add no log line,
    // since index 9 above has already used the one message that the functions share.
    for (uint32_t font = 2; font < 8; ++font) {
        EXPECT_EQ(Font_GlyphMetricsForFlags(font << 24, u'C', &height), uint32_t(Advance(u'C')));
        EXPECT_EQ(height, 12u);
    }
    EXPECT_EQ(log.CountStartingWith("font: invalid font index"), 1u);
    EXPECT_TRUE(log.Has("font: invalid font index 9, using font 0"));
    for (const RecordedDraw& d : draws()) EXPECT_EQ(d.asset, FontSlot[0]);
}

TEST_F(FontTest, GlyphDrawsShadowFirstThenGlyphInTheCurrentColour) {
    Record();
    for (int32_t shadow : {0, 1, 2}) {
        draws().clear();
        TextDrawState = {0, 0xFF20A040, shadow, 0, 0};
        EXPECT_EQ(Font_DrawGlyph(90, 80, 10, 5, u'A', 30, 7), uint32_t(Advance(u'A')));
        // The line position passed in is the glyph's bottom edge, so the image starts its own
        // height above it.
        const int32_t top = 30 - Height(u'A');
        std::vector<RecordedDraw> expected;
        // The shadow is the same image in half-transparent black, moved down and right by the
        // shadow value: with 2 it lies at top + 2 and x 9. It has to come first, or it would
        // darken the glyph it belongs to.
        if (shadow != 0) expected.push_back({true, top + shadow, 7 + shadow, 0x7F000000, u'A', FontSlot[0], {90, 80, 10, 5}});
        expected.push_back({true, top, 7, 0xFF20A040, u'A', FontSlot[0], {90, 80, 10, 5}});
        EXPECT_EQ(draws(), expected) << "shadow " << shadow;
    }
    // A glyph past the image count and an empty slot draw nothing, shadow included.
    draws().clear();
    TextDrawState.shadow = 2;
    EXPECT_EQ(Font_DrawGlyph(90, 80, 10, 5, 200, 30, 7), 0u);
    // With the slot empty there is no asset to measure either, so both draw functions answer an
    // advance of 0.
    FontSlot[0] = nullptr;
    EXPECT_EQ(Font_DrawGlyph(90, 80, 10, 5, u'A', 30, 7), 0u);
    EXPECT_EQ(Font_DrawGlyphCentred(90, 80, 10, 5, u'A', 20, 30, 7), 0u);
    EXPECT_TRUE(draws().empty());
}

TEST_F(FontTest, GlyphPixelsWithShadowMatchTheFixtureGlyph) {
    // The expected frame: the fixture glyph drawn by the primitive where the
    // shadow and the glyph belong, on a second surface.
    for (uint32_t font : {0u, 1u}) {
        for (int32_t shadow : {0, 1, 2}) {
            RasterSurface* expected = Surface(16, 20, 0xFF102030);
            void* asset = FontSlot[font];
            const int32_t h = Height(u'E', font);
            if (shadow != 0) {
                // The same offsets as in the recorded test, with 15 as the bottom line and 3 as
                // the left edge. Here the blending is checked too, because the glyph partly covers
                // its shadow.
                Draw2dSlots.DrawImageModulated(20, 16, 0, 0, 15 - h + shadow, 3 + shadow, 0x7F000000, u'E', asset,
                                               expected);
            }
            Draw2dSlots.DrawImageModulated(20, 16, 0, 0, 15 - h, 3, 0xFFE0E0E0, u'E', asset, expected);
            RasterSurface* screen = Screen(16, 20, 0xFF102030);
            TextDrawState = {font, 0xFFE0E0E0, shadow, 0, 0};
            Font_DrawGlyph(20, 16, 0, 0, u'E', 15, 3);
            ExpectImage(screen, Pixels(expected));
            // Some pixels changed, so the compare is not vacuous.
            EXPECT_NE(Pixels(screen), std::vector<uint32_t>(16 * 20, 0xFF102030));
        }
    }
}

TEST_F(FontTest, CentredGlyphSitsInTheMiddleOfATallerBox) {
    Record();
    struct Case {
        int32_t lineHeight, lineBottom;
    };
    // An even height, an odd one and a very low one, so that the rounding of the spare space is
    // exercised.
    for (Case c : {Case{20, 50}, Case{21, 50}, Case{4, 10}}) {
        draws().clear();
        TextDrawState = {0, 0xFFFFFFFF, 0, 0, 0};
        Font_DrawGlyphCentred(100, 100, 0, 0, u'A', c.lineHeight, c.lineBottom, 9);
        ASSERT_EQ(draws().size(), 1u);
        // The shift rounds the spare space down even when it is negative: 5 gives 2 and -5 gives
        // -3, where a division by 2 would give -2 and move the glyph by one row.
        EXPECT_EQ(draws()[0].y, c.lineBottom - c.lineHeight + ((c.lineHeight - Height(u'A')) >> 1));
        EXPECT_EQ(draws()[0].x, 9);
    }
}

// ---- Font_LoadAll ----

struct LoadAllFakes {
    static inline std::vector<std::u16string> paths;
    // Zero-based number of the load call that fails; 99 is never reached, so it means that no load
    // fails.
    static inline uint32_t failAt = 99;
    static inline uint32_t fatalError = 0;
    static inline void* assets[2] = {};
    static void* Load(const char16_t* path, uint32_t* error) {
        paths.push_back(path);
        // The path is stored first, so size() - 1 is the number of this call. The list must be
        // cleared before each run, or the index would pass the end of assets.
        if (paths.size() - 1 == failAt) {
            *error = 2;
            return nullptr;
        }
        return assets[paths.size() - 1];
    }
    // Notes the error only when the fatal flag is set, and returns, so that the test can look at
    // what Font_LoadAll left behind.
    static uintptr_t Fatal(uintptr_t error, uint32_t fatal) {
        if (fatal) fatalError = static_cast<uint32_t>(error);
        return error;
    }
};

TEST_F(FontTest, LoadAllFillsBothSlotsAndTheRunTimeBufferOrEndsThroughTheFatalPath) {
    ErrorHookFn savedFatal = ErrorHook_Fatal;
    ErrorHook_Fatal = LoadAllFakes::Fatal;
    GraphicsAssetSlots.LoadTextureSource = LoadAllFakes::Load;
    LoadAllFakes::assets[0] = FontSlot[0];
    LoadAllFakes::assets[1] = FontSlot[1];
    void* a0 = FontSlot[0];
    void* a1 = FontSlot[1];
    // One run without a failure, then one with the first file failing and one with the second.
    for (uint32_t failAt : {99u, 0u, 1u}) {
        LoadAllFakes::paths.clear();
        LoadAllFakes::failAt = failAt;
        LoadAllFakes::fatalError = 0;
        // Emptied before each run, so that a pointer found afterwards can only come from this
        // call.
        FontSlot[0] = FontSlot[1] = nullptr;
        RichTextRuntimeBuffer = nullptr;
        Font_LoadAll();
        if (failAt == 99) {
            EXPECT_EQ(LoadAllFakes::paths, (std::vector<std::u16string>{u"engine\\font.gfx", u"engine\\fontk.gfx"}));
            EXPECT_EQ(FontSlot[0], a0);
            EXPECT_EQ(FontSlot[1], a1);
            ASSERT_NE(RichTextRuntimeBuffer, nullptr);
            EXPECT_EQ(LoadAllFakes::fatalError, 0u);
            MemoryArena_Free(RichTextRuntimeBuffer);
        } else {
            // Loading stops at the first failure: one path is asked for when call 0 fails, two
            // when call 1 fails. The run-time buffer is then not allocated.
            EXPECT_EQ(LoadAllFakes::paths.size(), failAt + 1);
            EXPECT_EQ(LoadAllFakes::fatalError, 2u);
            EXPECT_EQ(RichTextRuntimeBuffer, nullptr);
        }
    }
    // No arena block for the buffer.
    LoadAllFakes::failAt = 99;
    LoadAllFakes::paths.clear();
    ArenaHookTable savedArena = ArenaHooks;
    ArenaHooks.Alloc = [](uint32_t, void** out) -> uint32_t {
        *out = nullptr;
        return 18;
    };
    Font_LoadAll();
    ArenaHooks = savedArena;
    // fatalError still held 2 from the last run, so 18 shows that the allocator's own code reached
    // the fatal hook unchanged.
    EXPECT_EQ(LoadAllFakes::fatalError, 18u);
    ErrorHook_Fatal = savedFatal;
}

// ---- High-resolution fonts ----

class HdFontTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // The settings block must exist before the two values are read and saved for TearDown.
        if (Settings_Block() == nullptr) Settings_Load();
        savedHd_ = Settings_GetU32(0, kSettingsHdFont);
        savedOriginal_ = OriginalMode_IsOn();
        Settings_SetHdFont(true);
        Settings_SetOriginalMode(false);
        // Drops assets and failures remembered from earlier builds, which would otherwise be
        // answered without looking at the new data.
        HdFont_Reset();
        HdFontGlyphSource = {nullptr, 0, 0};
    }
    void TearDown() override {
        HdFont_Reset();
        HdFontGlyphSource = {nullptr, 0, 0};
        Settings_SetHdFont(savedHd_ == 1);
        Settings_SetOriginalMode(savedOriginal_);
        TextTest::TearDown();
    }
    // HdFontGlyphSource only points at the packed bytes, so they live in a member that lasts as
    // long as the test. The unpacked size is recorded next to them, and a test may falsify it
    // afterwards.
    void Feed(const Bytes& raw) {
        packed_ = Zlib_Compress(raw);
        HdFontGlyphSource = {packed_.data(), static_cast<uint32_t>(packed_.size()), static_cast<uint32_t>(raw.size())};
    }
    std::vector<FontGlyph> Plain(int font, size_t count) const {
        const auto& g = font ? glyphs1 : glyphs0;
        return {g.begin(), g.begin() + static_cast<ptrdiff_t>(count)};
    }
    // The asset the build must give: header, rows, pixels of the taken glyphs.
    static Bytes ExpectedAsset(const std::vector<FontGlyph>& glyphs, uint32_t scale, const std::vector<bool>& taken) {
        const uint32_t n = static_cast<uint32_t>(glyphs.size());
        // A 512-byte header and then one 32-byte row for each glyph; pixels are appended behind
        // them. With 70 glyphs the rows end at 512 + 2240 = 2752.
        Bytes out(512 + 32 * n, 0);
        out[0] = 'g', out[1] = 'f', out[2] = 'x';
        Bytes_PutU32(out, 176, n);
        Bytes_PutU32(out, 184, 512);
        for (uint32_t j = 0; j < n; ++j) {
            const size_t row = 512 + 32 * j;
            Bytes_PutU32(out, row + 8, 0xFFFFFFFF);
            // For a taken glyph the current end of the buffer is where its pixels are about to go.
            // A glyph left out points at the end of the rows and keeps a size of 0, so with glyph
            // 0 left out, glyphs 0 and 1 both hold 2752.
            Bytes_PutU32(out, row + 12, taken[j] ? static_cast<uint32_t>(out.size()) : 512 + 32 * n);
            if (!taken[j]) continue;
            uint32_t w = scale * glyphs[j].advance, h = scale * glyphs[j].height;
            // The size stands twice in a row, at offsets 0 and 24, each time width and then
            // height.
            for (size_t f : {0, 24}) {
                Bytes_PutU32(out, row + f, w);
                Bytes_PutU32(out, row + f + 4, h);
            }
            // Each coverage byte becomes the alpha of a white pixel: 0x80 is stored as 0x80FFFFFF.
            for (uint8_t c : HdFontGlyph_Scale(glyphs[j], scale)) Bytes_AppendU32(out, uint32_t{c} << 24 | 0xFFFFFF);
        }
        while (out.size() % 8 != 0) out.push_back(0);
        return out;
    }
    // Copies without knowing the length of the asset, so the caller must not ask for more than was
    // built.
    static Bytes AssetBytes(const void* asset, size_t size) {
        const auto* p = static_cast<const uint8_t*>(asset);
        return {p, p + size};
    }

    Bytes packed_;
    uint32_t savedHd_ = 0;
    bool savedOriginal_ = false;
};

TEST_F(HdFontTest, WithoutGlyphDataTheAnswerIsNullAndSilent) {
    LogCapture log;
    EXPECT_EQ(HdFont_Build(FontSlot[0], 2), nullptr);
    EXPECT_EQ(HdFont_Build(FontSlot[1], 3), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(HdFontTest, BuildsTheAssetByteForByteInBothFontFormsAndServesItFromTheCache) {
    // Glyph 0 is 0 wide: it has no high-resolution form.
    for (uint8_t font : {0, 1}) {
        for (uint8_t scale : {2, 3}) {
            HdFont_Reset();
            std::vector<FontGlyph> plain = Plain(font, 70);
            // The second set belongs to the other font and has only 3 glyphs; taking it by mistake
            // would change the row count.
            Feed(HdFontData_Build({{font, scale, plain}, {static_cast<uint8_t>(1 - font), 2, Plain(1 - font, 3)}}));
            LogCapture log;
            const void* built = HdFont_Build(FontSlot[font], scale);
            ASSERT_NE(built, nullptr) << int(font) << "x" << int(scale);
            std::vector<bool> taken(70, true);
            taken[0] = false;
            Bytes expected = ExpectedAsset(plain, scale, taken);
            EXPECT_EQ(AssetBytes(built, expected.size()), expected);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(built) % 8, 0u);
            char line[96];
            // 70 glyphs are supplied and glyph 0 has no width, which leaves 69, while the font
            // itself has 128.
            snprintf(line, sizeof line, "hd font: font %u at %dx: 69 of 128 glyphs in high resolution", font, scale);
            EXPECT_TRUE(log.Has(line)) << line;
            EXPECT_EQ(HdFont_Build(FontSlot[font], scale), built);  // the cache, no second build
            EXPECT_EQ(log.Lines().size(), 1u);
        }
    }
}

TEST_F(HdFontTest, RefusalsLeaveTheCacheUntouched) {
    std::vector<FontGlyph> plain = Plain(0, 40);
    Feed(HdFontData_Build({{0, 2, plain}}));
    const void* built = HdFont_Build(FontSlot[0], 2);
    ASSERT_NE(built, nullptr);
    // The header and the 40 rows, 1792 bytes, are kept to show that the refusals below write
    // nothing into the cached asset.
    Bytes before = AssetBytes(built, 512 + 32 * 40);
    // The same glyphs in a valid font asset: it is refused because no FontSlot holds it, not for
    // its content.
    void* other = Asset(FontFile_Build(plain, false));
    EXPECT_EQ(HdFont_Build(FontSlot[0], 1), nullptr);
    EXPECT_EQ(HdFont_Build(FontSlot[0], 4), nullptr);
    EXPECT_EQ(HdFont_Build(nullptr, 2), nullptr);
    EXPECT_EQ(HdFont_Build(other, 2), nullptr);  // not a font slot
    Settings_SetHdFont(false);
    EXPECT_EQ(HdFont_Build(FontSlot[0], 2), nullptr);
    Settings_SetHdFont(true);
    Settings_SetOriginalMode(true);
    EXPECT_EQ(HdFont_Build(FontSlot[0], 2), nullptr);
    Settings_SetOriginalMode(false);
    // Switching either setting off and on again does not drop the cache: the same pointer comes
    // back.
    EXPECT_EQ(HdFont_Build(FontSlot[0], 2), built);
    EXPECT_EQ(AssetBytes(built, before.size()), before);
    // No set for font 1: null, and null again for the same asset.
    EXPECT_EQ(HdFont_Build(FontSlot[1], 2), nullptr);
    EXPECT_EQ(HdFont_Build(FontSlot[1], 2), nullptr);
}

TEST_F(HdFontTest, AnEditedGlyphGetsAnEmptyImageAlone) {
    struct Edit {
        const char* what;
        void (*apply)(Bytes& asset);
    };
    // Image 66's row lies at 512 + 32 * 66; its pixels at the row's offset.
    const Edit edits[] = {
        {"alpha", [](Bytes& a) { a[Bytes_GetU32(a, 512 + 32 * 66 + 12) + 3 + 4] ^= 0x01; }},
        {"origin", [](Bytes& a) { Bytes_PutU32(a, 512 + 32 * 66 + 16, 1); }},
        {"height", [](Bytes& a) { Bytes_PutU32(a, 512 + 32 * 66 + 28, Bytes_GetU32(a, 512 + 32 * 66 + 28) - 1); }},
    };
    for (const Edit& edit : edits) {
        HdFont_Reset();
        std::vector<FontGlyph> plain = Plain(0, 70);
        Feed(HdFontData_Build({{0, 2, plain}}));
        // Only the font in the slot is edited; the glyph data still describes the unedited one.
        // The build has to compare the two and leave out the glyph that no longer matches.
        Bytes font = FontFile_Build(glyphs0, false);
        edit.apply(font);
        FontSlot[0] = Asset(font);
        LogCapture log;
        const void* built = HdFont_Build(FontSlot[0], 2);
        ASSERT_NE(built, nullptr) << edit.what;
        std::vector<bool> taken(70, true);
        // Glyph 0 has no width and glyph 66 no longer matches, so 68 of the 70 supplied glyphs
        // remain.
        taken[0] = taken[66] = false;
        Bytes expected = ExpectedAsset(plain, 2, taken);
        EXPECT_EQ(AssetBytes(built, expected.size()), expected) << edit.what;
        EXPECT_TRUE(log.Has("hd font: font 0 at 2x: 68 of 128 glyphs in high resolution")) << edit.what;
    }
}

TEST_F(HdFontTest, DamagedDataIsLoggedOnceAndNullEverAfter) {
    const std::string unpack = "hd font: the glyph data cannot be unpacked; the plain font is used";
    const std::string truncated = "hd font: the glyph data is truncated; the plain font is used";
    const std::string wrongSize = "hd font: the glyph data has the wrong size; the plain font is used";
    const Bytes good = HdFontData_Build({{0, 2, Plain(0, 20)}});
    struct Case {
        const char* what;
        Bytes raw;
        int32_t sizeDelta;  // on the recorded unpacked size
        std::string message;
    };
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Bytes badVersion = good;
    Bytes_PutU32(badVersion, 4, 2);
    // The file header takes 12 bytes, so 14 leaves only 2 of the 4 bytes of the first set header.
    Bytes headerCut(good.begin(), good.begin() + 14);  // a set header cut short
    // Behind the 16 header bytes there is room for 5 records of 8 bytes, although the set
    // announces 20.
    Bytes recordsCut(good.begin(), good.begin() + 16 + 8 * 5);  // records past the end
    Bytes moreSets = good;
    Bytes_PutU32(moreSets, 8, 0x7FFF);  // the second header lies in the pixels, then runs out
    Bytes blockShort(good.begin(), good.end() - 1);
    Bytes extra = good;
    extra.push_back(0);
    // A count of 0 sets ends the data after 12 bytes; the thirteenth byte is one too many.
    Bytes noSets = {'O', 'Q', 'H', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"bad magic", badMagic, 0, unpack},
        {"bad version", badVersion, 0, unpack},
        {"recorded size differs", good, 1, unpack},
        {"too short", Bytes{'O', 'Q', 'H', 'F'}, 0, unpack},
        {"header cut", headerCut, 0, truncated},
        {"records past the end", recordsCut, 0, truncated},
        {"set count too high", moreSets, 0, truncated},
        {"block runs past the end", blockShort, 0, wrongSize},
        {"bytes after the blocks", extra, 0, wrongSize},
        {"no sets but more than the header", noSets, 0, wrongSize},
    };
    for (const Case& c : cases) {
        // A failure is remembered until the reset, so without it the second case would log
        // nothing.
        HdFont_Reset();
        Feed(c.raw);
        // Changed after Feed, so the packed bytes stay intact and only the recorded size is wrong.
        HdFontGlyphSource.unpackedSize += static_cast<uint32_t>(c.sizeDelta);
        LogCapture log;
        EXPECT_EQ(HdFont_Build(FontSlot[0], 2), nullptr) << c.what;
        EXPECT_EQ(HdFont_Build(FontSlot[0], 2), nullptr) << c.what;
        // Another font and scale must not try the data again: the three calls together leave a
        // single log line.
        EXPECT_EQ(HdFont_Build(FontSlot[1], 3), nullptr) << c.what;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message}) << c.what;
        // In some cases the first set is read correctly before the damage is met. It must not stay
        // in the table, where a later build could use its records.
        for (const auto& row : HdFontSetTable) {
            for (const HdFontSet& set : row) EXPECT_EQ(set.records, nullptr) << c.what;
        }
    }
}

TEST_F(HdFontTest, ALaterSetReplacesAnEarlierOneAndOtherFontsOrScalesAreSkipped) {
    std::vector<FontGlyph> first = Plain(0, 10), second = Plain(0, 30);
    // The sets for font 5 and scale 4 must be stepped over to reach the last one. That set has 30
    // glyphs against 10 in the first, so the row count alone shows which one was used.
    Feed(HdFontData_Build({{0, 2, first}, {5, 2, Plain(0, 4)}, {0, 4, Plain(0, 4)}, {0, 2, second}}));
    const void* built = HdFont_Build(FontSlot[0], 2);
    ASSERT_NE(built, nullptr);
    std::vector<bool> taken(30, true);
    taken[0] = false;
    Bytes expected = ExpectedAsset(second, 2, taken);
    EXPECT_EQ(AssetBytes(built, expected.size()), expected);
}

}  // namespace
