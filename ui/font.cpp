/*
 * Loads two font image assets, measures and draws single glyphs from them with an optional shadow,
 * and builds enlarged copies of them on request. Font_LoadAll must fill FontSlot first; until then
 * measuring gives 0 and drawing does nothing. The font, colour and shadow of a draw come from the
 * shared TextDrawState, so callers set it before the call. HdFont_Build unpacks the compressed
 * glyph data once, keeps pointers into it in HdFontSetTable, and caches one built asset per font
 * and scale. Those pointers and assets last until HdFont_FreeBuffers or HdFont_Reset, and only the
 * latter allows building again after a successful unpack.
 */
#include "ui/font.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "data/image_assets.h"
#include "data/richtext.h"

// Indexed like FontPaths. HdFont_Build also recognises a font by comparing its address with these
// two pointers.
void* FontSlot[2] = {nullptr, nullptr};
const char16_t* const FontPaths[2] = {u"engine\\font.gfx", u"engine\\fontk.gfx"};
TextDrawStateRecord TextDrawState = {0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
bool FontInvalidIndexLogged = false;
// Indexed by font, then directly by scale, so only columns 2 and 3 are ever filled. The entries
// point into hd.data and must be cleared whenever that buffer is freed.
HdFontSet HdFontSetTable[2][4] = {};
HdFontGlyphStream HdFontGlyphSource = {nullptr, 0, 0};

namespace {

constexpr uint32_t kShadowColour = 0x7F000000;

// The font index to use: an index above 1 is logged once and becomes 0.
uint32_t validFont(uint32_t font) {
    if (font <= 1) return font;
    if (!FontInvalidIndexLogged) {
        FontInvalidIndexLogged = true;
        Log_Write("font: invalid font index %u, using font 0", font);
    }
    return 0;
}

// Packs the frame height into the high 32 bits and the width into the low 32: 0x0000001000000009
// is 16 high and 9 wide. Without an asset or the service it gives 0, which callers read as an
// empty glyph.
uint64_t imageEntry(const void* asset, uint32_t image) {
    if (asset == nullptr || GraphicsAssetSlots.ImageEntry == nullptr) return 0;
    return GraphicsAssetSlots.ImageEntry(image, asset);
}

// Image 0 stands for the whole font: its height is reported for every character, while the width
// comes from the character's own image.
uint32_t fontHeight(const void* asset) { return static_cast<uint32_t>(imageEntry(asset, 0) >> 32); }

// Indexes FontSlot unchecked, so the font must have passed through validFont.
uint32_t metrics(uint32_t font, char16_t character, uint32_t* heightOut) {
    const void* asset = FontSlot[font];
    if (heightOut != nullptr) *heightOut = fontHeight(asset);
    return static_cast<uint32_t>(imageEntry(asset, character));
}

// Draws the glyph whose top is at `top`: the shadow first, then the glyph.
void drawGlyphPasses(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, char16_t character,
                     void* asset, int32_t top, int32_t x) {
    if (Draw2dSlots.DrawImageModulated == nullptr) return;
    // The offset applies to both axes: a shadow of 2 lands two pixels right and two down. 0 turns
    // the extra pass off.
    int32_t s = TextDrawState.shadow;
    if (s != 0) {
        Draw2dSlots.DrawImageModulated(clipBottom, clipRight, clipTop, clipLeft, top + s, x + s, kShadowColour,
                                       character, asset, &ScreenSurface);
    }
    Draw2dSlots.DrawImageModulated(clipBottom, clipRight, clipTop, clipLeft, top, x, TextDrawState.colour, character,
                                   asset, &ScreenSurface);
}

// The magic is tested first because the image count is only meaningful in a real graphics asset.
// Callers rule out a null asset beforehand.
bool glyphExists(const void* asset, char16_t character) {
    return GfxAsset_HasMagic(asset) && character < GfxAsset_ImageCount(asset);
}

}  // namespace

void Font_LoadAll() {
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t error = 0;
        void* asset = GraphicsAssetSlots.LoadTextureSource != nullptr
                          ? GraphicsAssetSlots.LoadTextureSource(FontPaths[i], &error)
                          : nullptr;
        if (asset == nullptr) {
            // Loading stops at the first font that fails, so if the fatal hook returns, the later
            // slot and the rich text buffer stay as they were.
            ErrorHook_Fatal(error != 0 ? error : kErrorBadGfx, 1);
            return;
        }
        FontSlot[i] = asset;
    }
    // The buffer is taken once; a second start of the UI keeps it.
    if (RichTextRuntimeBuffer != nullptr) return;
    void* buffer = nullptr;
    // The size is in bytes, two for each UTF-16 unit.
    uint32_t error = ArenaHooks.Alloc(kRichTextRuntimeUnits * 2, &buffer);
    if (error != 0 || buffer == nullptr) {
        ErrorHook_Fatal(error != 0 ? error : 18, 1);
        return;
    }
    RichTextRuntimeBuffer = static_cast<char16_t*>(buffer);
    RichTextRuntimeBuffer[0] = 0;
    RichTextRuntimeReadPosition = 0;
    static bool freeRegistered = false;
    if (!freeRegistered) {
        freeRegistered = true;
        std::atexit(HdFont_FreeBuffers);
    }
}

bool Font_HasGlyph(uint32_t font, char16_t character) {
    const void* asset = FontSlot[validFont(font)];
    return asset != nullptr && glyphExists(asset, character);
}

uint32_t Font_GlyphMetrics(char16_t character, uint32_t* heightOut) {
    return metrics(validFont(TextDrawState.font), character, heightOut);
}

// The font index sits in bits 24 to 26 of the flags: 0x01000000 selects font 1, and the values 2
// to 7 fall back to font 0. TextDrawState is not consulted.
uint32_t Font_GlyphMetricsForFlags(uint32_t flags, char16_t character, uint32_t* heightOut) {
    return metrics(validFont(flags >> 24 & 7), character, heightOut);
}

namespace {

// Font_InkRows' figures per font slot and the print of the asset they were
// read from (numbers only).
struct FontInkCache {
    bool read[2];
    uint32_t print[2];
    int32_t inkAbove[2], gapBelow[2];
} fontInkCache = {};

}  // namespace

// Gives the rows of a text line that letters and digits can ink, as a half-open range counted from
// the line's top, with glyph bottoms resting on the line's bottom. With 15 rows of ink above the
// bottom and 2 empty rows under the lowest ink, a line of 24 gives first 9 and end 22. The whole
// line is returned when there is no usable font or no ink. Nothing is clamped, so ink taller than
// the line makes first negative.
void Font_InkRows(uint32_t font, int32_t lineHeight, int32_t* first, int32_t* end) {
    // Per font slot, for the asset they were read from: the most rows of ink
    // above the baseline and the fewest empty rows under the lowest ink.
    // The asset is told by a print of its address, its glyph count and two
    // glyphs' hashes (a font put in the slot later may lie at the same
    // address); no pointer is kept, so nothing here points into a freed
    // arena.
    bool* read = fontInkCache.read;
    uint32_t* readPrint = fontInkCache.print;
    int32_t* inkAbove = fontInkCache.inkAbove;
    int32_t* gapBelow = fontInkCache.gapBelow;
    const uint32_t slot = validFont(font);
    const void* asset = FontSlot[slot];
    *first = 0;
    *end = lineHeight;
    if (asset == nullptr || !GfxAsset_HasMagic(asset)) return;
    const uint64_t address = reinterpret_cast<uintptr_t>(asset);
    uint32_t print = static_cast<uint32_t>(address * 0x9E3779B97F4A7C15ull >> 32) ^ GfxAsset_ImageCount(asset);
    for (char16_t c : {u'A', u'g'}) {
        if (glyphExists(asset, c)) print = print * 31 + HdFont_GlyphHash(asset, c);
    }
    // The pixel scan below visits every pixel of 62 characters, so it runs only when the slot is
    // unread or its print has changed.
    if (!read[slot] || readPrint[slot] != print) {
        read[slot] = true;
        readPrint[slot] = print;
        inkAbove[slot] = 0;
        // Starts at the maximum so that the first inked pixel replaces it. It is used only once
        // inkAbove is above 0, which proves that a pixel was found.
        gapBelow[slot] = INT32_MAX;
        static const char16_t kInked[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const auto* bytes = static_cast<const uint8_t*>(asset);
        for (const char16_t* c = kInked; *c != 0; ++c) {
            if (!glyphExists(asset, *c)) continue;
            // The glyph's frame height, and its pixels placed in the frame.
            const int32_t height = static_cast<int32_t>(imageEntry(asset, *c) >> 32);
            const GfxImageEntry row = GfxAsset_Row(asset, *c);
            const uint8_t* pixels = GfxAsset_Pixels(asset, row);
            if (pixels == nullptr || row.pixelWidth <= 0 || row.pixelHeight <= 0) continue;
            for (int32_t py = 0; py < row.pixelHeight; ++py) {
                for (int32_t px = 0; px < row.pixelWidth; ++px) {
                    const uint64_t p = static_cast<uint64_t>(py) * static_cast<uint32_t>(row.pixelWidth) + static_cast<uint32_t>(px);
                    // Bank -1 means four bytes per pixel with alpha in the fourth. Otherwise the
                    // pixel is an index into a bank of 8-byte entries stored from byte 512, and
                    // alpha is the fourth byte of the entry.
                    const uint8_t alpha =
                        row.bank == -1 ? pixels[4 * p + 3]
                                       : bytes[512 + uint64_t{static_cast<uint32_t>(row.bank)} * kGfxBankBytes + 8u * pixels[p] + 3];
                    if (alpha == 0) continue;
                    const int32_t y = row.originY + py;
                    // Distances are taken from the frame's bottom, because Font_DrawGlyph puts
                    // that on the baseline. In a frame 20 high, ink in row 5 reaches 15 rows up
                    // and leaves 14 rows beneath it.
                    inkAbove[slot] = std::max(inkAbove[slot], height - y);
                    gapBelow[slot] = std::min(gapBelow[slot], height - y - 1);
                }
            }
        }
    }
    if (inkAbove[slot] == 0) return;
    *first = lineHeight - inkAbove[slot];
    *end = lineHeight - gapBelow[slot];
}

// Stands the glyph's frame on the baseline: a height of 16 at baseline 100 starts at row 84. The
// result is the glyph's width, or 0 for a missing glyph, so a caller adding it to x does not move.
uint32_t Font_DrawGlyph(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, char16_t character,
                        int32_t baseline, int32_t x) {
    void* asset = FontSlot[validFont(TextDrawState.font)];
    if (asset == nullptr || !glyphExists(asset, character)) return 0;
    uint64_t entry = imageEntry(asset, character);
    int32_t height = static_cast<int32_t>(entry >> 32);
    drawGlyphPasses(clipBottom, clipRight, clipTop, clipLeft, character, asset, baseline - height, x);
    return static_cast<uint32_t>(entry);
}

uint32_t Font_DrawGlyphCentred(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                               char16_t character, int32_t lineHeight, int32_t lineBottom, int32_t x) {
    void* asset = FontSlot[validFont(TextDrawState.font)];
    if (asset == nullptr || !glyphExists(asset, character)) return 0;
    uint64_t entry = imageEntry(asset, character);
    int32_t height = static_cast<int32_t>(entry >> 32);
    // The shift rounds down. With a line of 24 ending at 100, a glyph 17 high starts at 76 + 3 =
    // 79, leaving 3 rows above and 4 below; one 27 high starts at 76 - 2 = 74 and overhangs both
    // ends.
    int32_t top = lineBottom - lineHeight + ((lineHeight - height) >> 1);
    drawGlyphPasses(clipBottom, clipRight, clipTop, clipLeft, character, asset, top, x);
    return static_cast<uint32_t>(entry);
}

// ---- High-resolution fonts ----

namespace {

constexpr uint32_t kHdMagic = 0x4648514F;  // "OQHF"

// One built asset for a font and scale. While source is set, building still true means that the
// build failed, and HdFont_Build then answers null for that asset without trying again. The
// storage is made of 64-bit words so that the asset starts 8-byte aligned.
struct HdCacheEntry {
    const void* source = nullptr;
    std::vector<uint64_t> storage;
    bool building = false;
};

// attempted keeps failed data from being unpacked on every call; unpacked says that HdFontSetTable
// may be used. The cache is indexed by scale itself, so its columns 0 and 1 stay empty.
struct HdFontState {
    bool attempted = false;
    bool unpacked = false;
    std::vector<uint8_t> data;
    HdCacheEntry cache[2][4];
};
HdFontState hd;

// Copies the bytes because the packed data gives no alignment guarantee; word16 and recordAt do
// the same.
uint32_t word32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint16_t word16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

HdFontGlyphRecord recordAt(const uint8_t* records, uint32_t k) {
    HdFontGlyphRecord r;
    memcpy(&r, records + size_t{k} * 8, 8);
    return r;
}

// Coverage takes one byte per enlarged pixel: a glyph of 10 x 12 at scale 2 needs 2 * 2 * 10 * 12
// = 480 bytes.
uint64_t blockBytes(const uint8_t* records, uint32_t count, uint32_t scale) {
    uint64_t sum = 0;
    for (uint32_t k = 0; k < count; ++k) {
        HdFontGlyphRecord r = recordAt(records, k);
        sum += uint64_t{scale} * scale * r.width * r.height;
    }
    return sum;
}

// Unpacks and indexes the glyph data; false (with its message) when it cannot be used.
bool unpack() {
    const HdFontGlyphStream source = HdFontGlyphSource;
    if (source.data == nullptr) return false;  // the program carries none: the plain fonts, silently
    hd.data.assign(source.unpackedSize, 0);
    // In and out for uncompress: the room available before the call, the bytes written after it. A
    // shorter result is refused below.
    uLongf length = source.unpackedSize;
    int result = hd.data.empty() ? Z_BUF_ERROR
                                 : uncompress(hd.data.data(), &length, source.data, source.size);
    if (result != Z_OK || length != source.unpackedSize || length < 12 || word32(hd.data.data()) != kHdMagic ||
        word32(hd.data.data() + 4) != 1) {
        Log_Write("hd font: the glyph data cannot be unpacked; the plain font is used");
        hd.data.clear();
        hd.data.shrink_to_fit();
        return false;
    }
    const uint8_t* base = hd.data.data();
    const uint64_t size = hd.data.size();
    const uint32_t setCount = word32(base + 8);
    // The headers with their glyph records must lie inside the data.
    uint64_t at = 12;
    // The coverage blocks follow the last header, so all headers are walked once just to find
    // where the first block starts. Sets of 3 and 2 glyphs take 4 + 24 and 4 + 16 bytes, which
    // puts it at 12 + 28 + 20 = 60. No set is registered in this pass, so a failure here leaves
    // the table untouched.
    for (uint32_t s = 0; s < setCount; ++s) {
        if (at + 4 > size || at + 4 + uint64_t{word16(base + at + 2)} * 8 > size) {
            Log_Write("hd font: the glyph data is truncated; the plain font is used");
            return false;
        }
        at += 4 + uint64_t{word16(base + at + 2)} * 8;
    }
    uint64_t block = at;
    uint64_t header = 12;
    bool fits = true;
    for (uint32_t s = 0; s < setCount && fits; ++s) {
        uint32_t font = base[header], scale = base[header + 1], count = word16(base + header + 2);
        const uint8_t* records = base + header + 4;
        uint64_t bytes = blockBytes(records, count, scale);
        if (block + bytes > size) {
            fits = false;
            break;
        }
        // Sets for other fonts or scales are passed over, yet their bytes still count below, or
        // each later set would point at the wrong coverage.
        if (font < 2 && (scale == 2 || scale == 3)) HdFontSetTable[font][scale] = {count, records, base + block};
        block += bytes;
        header += 4 + uint64_t{count} * 8;
    }
    // The blocks must end exactly at the end of the data. Sets registered before a mismatch showed
    // are withdrawn, since their offsets cannot be relied on.
    if (!fits || block != size) {
        Log_Write("hd font: the glyph data has the wrong size; the plain font is used");
        memset(HdFontSetTable, 0, sizeof(HdFontSetTable));
        return false;
    }
    hd.unpacked = true;
    return true;
}

uint32_t fnvByte(uint32_t hash, uint8_t byte) { return (hash ^ byte) * 16777619u; }

// Builds cache entry (font, scale) from `asset`; null when it cannot.
const void* build(HdCacheEntry& entry, uint32_t font, uint32_t scale, const void* asset) {
    const HdFontSet set = HdFontSetTable[font][scale];
    if (set.records == nullptr || !GfxAsset_HasMagic(asset)) return nullptr;
    const uint32_t imageCount = GfxAsset_ImageCount(asset);
    const uint32_t bankCount = GfxAsset_BankCount(asset);
    const uint32_t n = set.glyphCount < imageCount ? set.glyphCount : imageCount;
    std::vector<uint64_t> offsets(n);  // of each glyph's coverage inside the set's block
    std::vector<bool> taken(n, false);
    uint64_t running = 0, pixelBytes = 0;
    uint32_t takenCount = 0;
    for (uint32_t j = 0; j < n; ++j) {
        HdFontGlyphRecord r = recordAt(set.records, j);
        offsets[j] = running;
        // Advances before any test, because the block holds coverage for rejected glyphs too.
        running += uint64_t{scale} * scale * r.width * r.height;
        GfxImageEntry row = GfxAsset_Row(asset, j);
        if (r.width == 0 || r.height == 0 || r.width != row.pixelWidth || r.height != row.pixelHeight) continue;
        if (row.originX != 0 || row.originY != 0) continue;
        // Must come before the hash, which reads the alpha values out of this bank.
        if (row.bank != -1 && (row.bank < 0 || static_cast<uint32_t>(row.bank) >= bankCount)) continue;
        // A glyph whose shape differs from the one the coverage was made for is left out, so a
        // replaced font does not get foreign letters.
        if (r.hash != HdFont_GlyphHash(asset, j)) continue;
        taken[j] = true;
        ++takenCount;
        pixelBytes += 4ull * scale * scale * r.width * r.height;
    }
    const uint64_t total = 512 + 32ull * n + pixelBytes;
    // Pixel offsets are stored as signed 32-bit values, so the asset may not grow past their
    // range.
    if (total > 2147483647ull) return nullptr;
    entry.storage.assign((total + 7) / 8, 0);
    auto* out = reinterpret_cast<uint8_t*>(entry.storage.data());
    memcpy(out, "gfx", 4);
    uint32_t words[3] = {n, 0, 512};
    memcpy(out + kGfxImageCountOffset, words, sizeof(words));
    uint64_t pixelAt = 512 + 32ull * n;
    for (uint32_t j = 0; j < n; ++j) {
        GfxImageEntry row{};
        row.bank = -1;
        row.pixelOffset = static_cast<int32_t>(pixelAt);
        if (taken[j]) {
            HdFontGlyphRecord r = recordAt(set.records, j);
            int32_t w = static_cast<int32_t>(scale * r.width), h = static_cast<int32_t>(scale * r.height);
            row.frameWidth = row.pixelWidth = w;
            row.frameHeight = row.pixelHeight = h;
            const uint8_t* coverage = set.pixels + offsets[j];
            for (uint64_t p = 0; p < uint64_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h); ++p) {
                // White with the coverage as alpha, so that modulation gives the text colour:
                // coverage 128 becomes 0x80FFFFFF.
                uint32_t value = uint32_t{coverage[p]} << 24 | 0xFFFFFF;
                memcpy(out + pixelAt + 4 * p, &value, 4);
            }
            pixelAt += 4ull * static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
        } else {
            // A glyph left out keeps a row of zero size, so indices still equal character codes;
            // its offset merely points at the start of the pixel area.
            row.pixelOffset = static_cast<int32_t>(512 + 32ull * n);
        }
        memcpy(out + 512 + 32ull * j, &row, 32);
    }
    entry.building = false;
    Log_Write("hd font: font %u at %dx: %u of %u glyphs in high resolution", font, static_cast<int32_t>(scale),
              takenCount, imageCount);
    return out;
}

}  // namespace

// FNV-1a over the glyph's size and then its alpha values, row by row; colours do not count. A
// glyph 10 wide and 12 high feeds 0x000C000A, lowest byte first. The results are compared with
// hashes stored in the glyph data, so changing the order or the constants would reject every
// glyph.
uint32_t HdFont_GlyphHash(const void* asset, uint32_t image) {
    GfxImageEntry row = GfxAsset_Row(asset, image);
    uint32_t width = static_cast<uint32_t>(row.pixelWidth), height = static_cast<uint32_t>(row.pixelHeight);
    uint32_t size = (height << 16) | (width & 0xFFFF);
    uint32_t hash = 0x811C9DC5u;
    for (int i = 0; i < 4; ++i) hash = fnvByte(hash, static_cast<uint8_t>(size >> (8 * i)));
    const uint8_t* pixels = GfxAsset_Pixels(asset, row);
    const auto* bytes = static_cast<const uint8_t*>(asset);
    const uint64_t count = uint64_t{width} * height;
    for (uint64_t p = 0; p < count; ++p) {
        uint8_t alpha = row.bank == -1
                            ? pixels[4 * p + 3]
                            : bytes[512 + uint64_t{static_cast<uint32_t>(row.bank)} * kGfxBankBytes + 8u * pixels[p] + 3];
        hash = fnvByte(hash, alpha);
    }
    return hash;
}

const void* HdFont_Build(const void* fontAsset, uint32_t scale) {
    if ((scale != 2 && scale != 3) || fontAsset == nullptr) return nullptr;
    uint32_t font;
    if (fontAsset == FontSlot[0]) {
        font = 0;
    } else if (fontAsset == FontSlot[1]) {
        font = 1;
    } else {
        return nullptr;
    }
    // Checked ahead of the cache, so switching the setting off takes effect at the next call, and
    // switching it on again reuses what was built.
    if (Settings_GetU32(0, kSettingsHdFont) != 1 || !OriginalMode_IsOff()) return nullptr;
    if (!hd.unpacked) {
        if (hd.attempted) return nullptr;
        hd.attempted = true;
        if (!unpack()) return nullptr;
    }
    HdCacheEntry& entry = hd.cache[font][scale];
    // A hit is decided by the asset's address alone.
    if (entry.source == fontAsset) return entry.building ? nullptr : entry.storage.data();
    entry.storage.clear();
    entry.storage.shrink_to_fit();
    // Set before building so that a failed build is remembered for this asset as well.
    entry.source = fontAsset;
    entry.building = true;
    return build(entry, font, scale, fontAsset);
}

// Frees the memory but keeps each entry's source, and so ends high-resolution building until
// HdFont_Reset. Pointers HdFont_Build returned earlier are invalid afterwards.
void HdFont_FreeBuffers() {
    for (auto& fontEntries : hd.cache) {
        for (HdCacheEntry& entry : fontEntries) {
            entry.storage.clear();
            entry.storage.shrink_to_fit();
        }
    }
    hd.data.clear();
    hd.data.shrink_to_fit();
    // Nothing is built from the freed data afterwards.
    memset(HdFontSetTable, 0, sizeof(HdFontSetTable));
    // With attempted left true, HdFont_Build returns null before it reaches the emptied cache.
    if (hd.unpacked) hd.unpacked = false, hd.attempted = true;
}

void HdFont_Reset() {
    HdFont_FreeBuffers();
    for (auto& fontEntries : hd.cache) {
        // The sources must go too: otherwise the same font would count as a hit and yield its
        // emptied storage instead of being rebuilt.
        for (HdCacheEntry& entry : fontEntries) entry = HdCacheEntry{};
    }
    hd.attempted = hd.unpacked = false;
    memset(HdFontSetTable, 0, sizeof(HdFontSetTable));
}
