// The interface's two bitmap fonts: glyph j of a font is image j of its gfx
// asset, its advance the image's frame width and its height above the
// baseline the frame height. Loads both at UI start-up, answers glyph
// metrics, draws glyphs (with a half-opaque black drop shadow) in the current
// text colour, and builds high-resolution copies of a font for the GPU
// renderer from glyph data handed in as a zlib stream. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Slot 0 "engine\font.gfx", slot 1 "engine\fontk.gfx"; filled by Font_LoadAll.
extern void* FontSlot[2];
extern const char16_t* const FontPaths[2];

// The text drawing state the rich-text functions set and the glyph functions read.
struct TextDrawStateRecord {
    uint32_t font;    // 0 and 1 are valid; others are drawn with font 0
    uint32_t colour;  // ARGB the glyphs are modulated by
    int32_t shadow;   // drop shadow offset in pixels; 0: none
    uint32_t savedColour;
    int32_t savedShadow;
};
extern TextDrawStateRecord TextDrawState;
// Set once an invalid font index has been logged (shared by the glyph functions).
extern bool FontInvalidIndexLogged;

// Loads both fonts and takes the rich-text run-time buffer from the arena;
// any failure ends the program through ErrorHook_Fatal with its error number.
void Font_LoadAll();
// True when font `font` (0 or 1) holds a glyph for `character`.
bool Font_HasGlyph(uint32_t font, char16_t character);
// Advance of `character` in the current font; *heightOut (may be null) := the font height.
uint32_t Font_GlyphMetrics(char16_t character, uint32_t* heightOut);
// The same for the font in bits 24-26 of a text-flags word; the current font is kept.
uint32_t Font_GlyphMetricsForFlags(uint32_t flags, char16_t character, uint32_t* heightOut);
// Draws a glyph with its left edge at x and its top `height` above the
// baseline on the screen surface; answers the advance.
uint32_t Font_DrawGlyph(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, char16_t character,
                        int32_t baseline, int32_t x);
// The rows of a line `lineHeight` pixels high (glyphs standing on its
// bottom) that the letters and digits of font `font` ink: *first the top
// one, *end the one below the lowest. Read once per font asset from the
// glyphs' pixels; a font without any such ink answers the whole line.
void Font_InkRows(uint32_t font, int32_t lineHeight, int32_t* first, int32_t* end);
// Draws a glyph centred vertically in the line box of lineHeight pixels ending at lineBottom.
uint32_t Font_DrawGlyphCentred(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                               char16_t character, int32_t lineHeight, int32_t lineBottom, int32_t x);

// High-resolution glyph data: "OQHF", version 1, set count, set headers
// (font, scale, 16-bit glyph count, then that many 8-byte records: FNV-1a
// hash, width, height) and one coverage block per set.
struct HdFontGlyphRecord {
    uint32_t hash;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(HdFontGlyphRecord) == 8);
static_assert(offsetof(HdFontGlyphRecord, width) == 4);

struct HdFontSet {
    uint32_t glyphCount;
    const uint8_t* records;  // glyphCount HdFontGlyphRecords
    const uint8_t* pixels;   // the set's coverage block
};
// [font][scale]; only scales 2 and 3 are filled.
extern HdFontSet HdFontSetTable[2][4];

// The zlib stream of glyph data and the size it unpacks to. The program
// carries none, so by default HdFont_Build answers null without a word.
struct HdFontGlyphStream {
    const uint8_t* data;
    uint32_t size;
    uint32_t unpackedSize;
};
extern HdFontGlyphStream HdFontGlyphSource;

// FNV-1a over the (height << 16 | width) word and one alpha byte per pixel.
uint32_t HdFont_GlyphHash(const void* asset, uint32_t image);
// The high-resolution asset of FontSlot 0 or 1 at scale 2 or 3, or null.
const void* HdFont_Build(const void* fontAsset, uint32_t scale);
// Frees the cache and the unpacked glyph data (at process exit).
void HdFont_FreeBuffers();
// Forgets the unpacked data, the failed attempt and the cache (tests).
void HdFont_Reset();
