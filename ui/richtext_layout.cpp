/*
 * Measures, wraps and draws rich text, a run of 16-bit units in which command units change colour,
 * shadow or font, pull in other texts or place images. Single lines are read in place by
 * InPlaceWalker, and the wrapping and ellipsis functions build on RichText_Measure. Paragraphs are
 * first flattened into RichTextRuntimeBuffer and then taken line by line from
 * RichTextRuntimeReadPosition. Both ways share the global TextDrawState. Measuring changes its
 * font, so drawing code has to set or restore the state after it has measured.
 */
#include "ui/richtext_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "data/richtext.h"
#include "ui/font.h"

// ARGB colours, indexed by the three colour bits of the text flags; state commands 0 to 3 pick
// from the first four.
const uint32_t TextColourSets[8] = {0xFFB0B0B0, 0xFFE0E0E0, 0xFF707070, 0xFFE0E0E0,
                                    0xFF209020, 0xFFF02020, 0x00000002, 0x00000002};
// Shadow offset for each colour set. The entry of set 6 is not read, since that set takes its font
// number as the offset.
const int32_t TextShadowOffsets[8] = {2, 2, 1, 2, 0, 0, 0, 2};
bool RichTextNullStreamLogged = false;

namespace {

constexpr char16_t kSpace = 32;
constexpr char16_t kHyphen = 45;
constexpr uint32_t kSoftHyphen = 17;
constexpr uint32_t kFontFirst = 8, kFontLast = 15;

// Units a command takes with its own unit.
uint32_t commandUnits(uint32_t code) {
    // The count includes the command unit: the colour command has eight digits after it, 3 units
    // mean one 32-bit word and 5 units mean two.
    if (code == kRichTextFormat6) return 9;
    if (code >= kRichTextFormat20 && code <= kRichTextFormat22) return 3;
    if (code >= kRichTextInsert && code <= kRichTextCode26) return 5;
    return 1;
}

// True when the command at `at` has all its data before any 0. The colour
// command's data are hex digits, never 0: a 0 there is the text's end (a
// command cut short) and is never stepped over. The 32-bit words of the other
// commands have 0 halves as ordinary values (an image index, a placeholder
// id); their texts are written whole by the parser and the flatteners.
bool dataComplete(const char16_t* at, uint32_t units) {
    if (RichText_Code(*at) != kRichTextFormat6) return true;
    for (uint32_t i = 1; i < units; ++i) {
        if (at[i] == 0) return false;
    }
    return true;
}

// The first zero among a command's data units.
const char16_t* dataZero(const char16_t* at, uint32_t units) {
    // Callers come here after dataComplete has failed, so a zero exists; the return of the start
    // itself is just the fallback.
    for (uint32_t i = 1; i < units; ++i) {
        if (at[i] == 0) return at + i;
    }
    return at;
}

void logNullStream() {
    if (RichTextNullStreamLogged) return;
    RichTextNullStreamLogged = true;
    Log_Write("rich text: nested-stream command without a target, skipped");
}

// Reads a text in place, following inserts (at most 64 deep) and continues;
// hands out characters and the commands that are not inserts or continues.
struct InPlaceWalker {
    const char16_t* at;
    // Return positions, one for each insert that is still open.
    const char16_t* stack[kRichTextMaxDepth];
    uint32_t depth = 0;
    // Counts inserts and continues over the whole walk and is not lowered when a nested text ends,
    // unlike depth. This is what stops a continue that leads back to itself, as continues add no
    // depth.
    uint32_t follows = 0;

    explicit InPlaceWalker(const char16_t* text) : at(text) {}

    // False at the end of the text; else *unit and, for commands, *data.
    bool next(char16_t* unit, const char16_t** data) {
        for (;;) {
            if (at == nullptr) return false;
            char16_t u = *at;
            // The end of an inserted text resumes its parent just behind the insert command; a 0
            // at depth 0 ends the walk.
            if (u == 0) {
                if (depth == 0) return false;
                at = stack[--depth];
                continue;
            }
            if (!RichText_IsCommand(u)) {
                ++at;
                *unit = u;
                return true;
            }
            uint32_t code = RichText_Code(u);
            uint32_t units = commandUnits(code);
            // A colour command cut short ends the whole walk, even inside an inserted text.
            if (!dataComplete(at, units)) return false;
            if (code == kRichTextInsert || code == kRichTextContinue) {
                // A cycle of streams would never end: the follows are bounded.
                if (follows >= kRichTextMaxFollows) return false;
                const char16_t* target = Ptr32_ToPointer<const char16_t>(RichText_DataWord(at + 1));
                if (code == kRichTextInsert) {
                    if (depth == kRichTextMaxDepth) return false;
                    if (target == nullptr) {
                        logNullStream();
                        at += units;
                        continue;
                    }
                    // An insert remembers where to go on. A continue, handled below, stores
                    // nothing, so the units behind it are not read.
                    stack[depth++] = at + units;
                    ++follows;
                    at = target;
                    continue;
                }
                // A continue without a target acts like the end of its text: back to the parent,
                // or the end of the walk at depth 0.
                if (target == nullptr) {
                    logNullStream();
                    if (depth == 0) return false;
                    at = stack[--depth];
                    continue;
                }
                ++follows;
                at = target;
                continue;
            }
            *unit = u;
            *data = at + 1;
            at += units;
            return true;
        }
    }
};

// Takes the low four bits: 0x30 gives 0 and 0x3A gives 10. A digit of value 0 is therefore not a 0
// unit, which would end the text.
uint32_t hexDigit(char16_t unit) { return unit & 0xF; }

// The state change of codes 0 to 6 and 8 to 15.
void applyStateCommand(uint32_t code, const char16_t* data) {
    // Only the colour command reads data, so callers may pass null for the other codes.
    TextDrawStateRecord& s = TextDrawState;
    if (code <= 3) {
        s.colour = TextColourSets[code];
        s.shadow = code == 2 ? 1 : 2;
    } else if (code == 4) {
        s.savedColour = s.colour;
        s.savedShadow = s.shadow;
    } else if (code == 5) {
        s.colour = s.savedColour;
        s.shadow = s.savedShadow;
    } else if (code == kRichTextFormat6) {
        // Digits come as blue, green, red, alpha. The values F F 0 0 8 0 F F give blue FF, green
        // 00, red 80 and alpha FF, hence the colour 0xFF8000FF.
        uint32_t b = hexDigit(data[0]) << 4 | hexDigit(data[1]);
        uint32_t g = hexDigit(data[2]) << 4 | hexDigit(data[3]);
        uint32_t r = hexDigit(data[4]) << 4 | hexDigit(data[5]);
        uint32_t a = hexDigit(data[6]) << 4 | hexDigit(data[7]);
        s.colour = a << 24 | r << 16 | g << 8 | b;
    } else if (code >= kFontFirst && code <= kFontLast) {
        s.font = code;
    }
}

struct InlineImage {
    void* asset;
    uint32_t index;
    uint32_t advance;
    uint32_t height;
    bool drawable;
};

// The inline image of a code 26: an image at or above the count (or no asset)
// has advance 0 and is not drawn.
InlineImage inlineImage(const char16_t* data) {
    // The first data word is the asset address, the second the image index.
    InlineImage image{Ptr32_ToPointer<void>(RichText_DataWord(data)), RichText_DataWord(data + 2), 0, 0, false};
    // The order matters: the address is tested for null before the magic is read, and the magic
    // before the image count is trusted.
    if (image.asset == nullptr || !GfxAsset_HasMagic(image.asset) ||
        image.index >= GfxAsset_ImageCount(image.asset) || GraphicsAssetSlots.ImageEntry == nullptr) {
        return image;
    }
    // The entry packs the advance in its low 32 bits and the height in its high 32 bits.
    uint64_t entry = GraphicsAssetSlots.ImageEntry(image.index, image.asset);
    image.advance = static_cast<uint32_t>(entry);
    image.height = static_cast<uint32_t>(entry >> 32);
    image.drawable = true;
    return image;
}

void drawInlineImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                     const InlineImage& image, int32_t bottom, int32_t x) {
    if (!image.drawable || Draw2dSlots.DrawImage == nullptr) return;
    // Images stand on the text's bottom line: with bottom 100 and height 24 the top is 76.
    Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, bottom - static_cast<int32_t>(image.height), x,
                          image.index, image.asset, &ScreenSurface);
}

uint32_t currentFontHeight() {
    uint32_t height = 0;
    // Character 0 is asked for the height alone; the advance it returns is dropped.
    Font_GlyphMetrics(0, &height);
    return height;
}

}  // namespace

void TextDrawState_SetFromFlags(uint32_t flags) {
    uint32_t set = flags >> kTextFlagColourShift & 7;
    uint32_t font = flags >> kTextFlagFontShift & 7;
    TextDrawStateRecord& s = TextDrawState;
    s.font = font;
    s.colour = s.savedColour = TextColourSets[set];
    // Colour set 6 uses the font number as shadow offset, so font 3 gives 3; set 2 gives 1 from
    // the table whatever the font.
    s.shadow = s.savedShadow = set == 6 ? static_cast<int32_t>(font) : TextShadowOffsets[set];
}

uint64_t RichText_Measure(uint32_t flags, const char16_t* text) {
    // Sets the font in the shared state, and font commands in the text change it further. It is
    // not restored on return, so a caller that draws next must set the state itself, as
    // RichText_DrawClipped does.
    TextDrawState.font = flags >> kTextFlagFontShift & 7;
    uint32_t width = 0, height = 0;
    InPlaceWalker walker(text);
    char16_t unit;
    const char16_t* data = nullptr;
    while (walker.next(&unit, &data)) {
        uint32_t h = 0;
        if (!RichText_IsCommand(unit)) {
            width += Font_GlyphMetrics(unit, &h);
            height = std::max(height, h);
            continue;
        }
        uint32_t code = RichText_Code(unit);
        // Measures the first line alone; the drawing loop in RichText_DrawClipped stops at the
        // same command.
        if (code == kRichTextLineBreak) break;
        if (code == kRichTextSpace) {
            width += Font_GlyphMetrics(kSpace, &h);
            height = std::max(height, h);
        } else if (code == kRichTextCode26) {
            InlineImage image = inlineImage(data);
            width += image.advance;
            height = std::max(height, image.height);
        } else if (code >= kFontFirst && code <= kFontLast) {
            TextDrawState.font = code;
        }
    }
    // Width in the low half, greatest height in the high half: 120 wide and 16 high gives
    // 0x0000001000000078.
    return width | uint64_t{height} << 32;
}

// Centres the rows that carry ink, with the shadow below them, rather than the full font height.
// With the inside from 10 to 40, height 16, ink rows 3 to 13 and shadow 2, 12 rows are drawn and
// 18 are spare. The top is 10 + 9 - 3 = 16, which puts the ink at 19 and leaves 9 free rows on
// both sides.
int32_t RichText_CentredTop(uint32_t flags, int32_t textHeight, int32_t insideTop, int32_t insideBottom) {
    const uint32_t set = flags >> kTextFlagColourShift & 7, font = flags >> kTextFlagFontShift & 7;
    const int32_t shadow = set == 6 ? static_cast<int32_t>(font) : TextShadowOffsets[set];
    // The defaults treat the full text height as ink, in case Font_InkRows leaves them unchanged.
    int32_t first = 0, end = textHeight;
    Font_InkRows(font, textHeight, &first, &end);
    const int32_t drawn = end - first + std::max(shadow, 0);
    return insideTop + ((insideBottom - insideTop - drawn) >> 1) - first;
}

uint32_t RichText_DrawClipped(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t flags,
                              const char16_t* text, int32_t top, int32_t x) {
    uint64_t size = RichText_Measure(flags, text);
    uint32_t width = static_cast<uint32_t>(size);
    // The bottom of the tallest item is the common line, so glyphs and images of different heights
    // stand level.
    int32_t baseline = top + static_cast<int32_t>(size >> 32);
    int32_t pen = x;
    // By the flags, x is the right edge, the centre or the left edge of the line. The right flag
    // wins when both are set.
    if (flags & kTextFlagRight) {
        pen = x - static_cast<int32_t>(width);
    } else if (flags & kTextFlagCentre) {
        pen = x - static_cast<int32_t>(width >> 1);
    }
    // Must follow the measuring above, which leaves the font of the last font command in the
    // state.
    TextDrawState_SetFromFlags(flags);
    InPlaceWalker walker(text);
    char16_t unit;
    const char16_t* data = nullptr;
    while (walker.next(&unit, &data)) {
        if (!RichText_IsCommand(unit)) {
            pen += static_cast<int32_t>(Font_DrawGlyph(clipBottom, clipRight, clipTop, clipLeft, unit, baseline, pen));
            continue;
        }
        uint32_t code = RichText_Code(unit);
        if (code == kRichTextLineBreak) break;
        if (code == kRichTextSpace) {
            pen += static_cast<int32_t>(Font_DrawGlyph(clipBottom, clipRight, clipTop, clipLeft, kSpace, baseline, pen));
        } else if (code == kRichTextCode26) {
            InlineImage image = inlineImage(data);
            drawInlineImage(clipBottom, clipRight, clipTop, clipLeft, image, baseline, pen);
            // The pen moves on even for an image that could not be drawn, in step with the
            // measured width.
            pen += static_cast<int32_t>(image.advance);
        } else if (code <= kRichTextFormat6 || (code >= kFontFirst && code <= kFontLast)) {
            applyStateCommand(code, data);
        }
    }
    return 0;
}

// Returns the position behind the line's last unit, so the unit before it is 0 exactly when the
// text is used up. Breaks are possible behind a plain space or a soft hyphen. A word with no break
// before it is not split: the line grows past maxWidth until the next place to end. The height is
// raised, not reset, so the caller supplies the starting value.
const char16_t* RichText_FindLineEnd(int32_t maxWidth, const char16_t* line, uint32_t* lineHeight) {
    int64_t width = 0;
    const int64_t max = maxWidth;
    const char16_t* breakPoint = nullptr;
    const char16_t* p = line;
    auto breakOr = [&](const char16_t* fallback) { return breakPoint != nullptr ? breakPoint : fallback; };
    for (;;) {
        char16_t u = *p;
        // The last word is tested here: if it went over the width, the line falls back to the last
        // break and the word starts the next line.
        if (u == 0) return width > max && breakPoint != nullptr ? breakPoint : p + 1;
        if (u == kSpace) {
            // Tests the word before the space; the space itself may hang over. With a limit of
            // 100, a word of 60, a space of 5 and a word of 50 make 115 at the next space, so the
            // line ends behind the first space.
            if (width > max) return breakOr(p + 1);
            width += Font_GlyphMetrics(kSpace, nullptr);
            breakPoint = ++p;
            continue;
        }
        if (!RichText_IsCommand(u)) {
            uint32_t h = 0;
            width += Font_GlyphMetrics(u, &h);
            *lineHeight = std::max(*lineHeight, h);
            ++p;
            continue;
        }
        uint32_t code = RichText_Code(u);
        // The space command is as wide as a space but sets no break point, so the words on its two
        // sides stay together.
        if (code == kRichTextSpace) {
            uint32_t h = 0;
            width += Font_GlyphMetrics(kSpace, &h);
            *lineHeight = std::max(*lineHeight, h);
            ++p;
        } else if (code == kSoftHyphen) {
            // A soft hyphen is a break only if the visible hyphen would fit as well: at width 96
            // of 100, a hyphen of 6 sends the line back to the earlier break. It adds nothing to
            // the width when the line goes on.
            if (width + Font_GlyphMetrics(kHyphen, nullptr) > max) return breakOr(p + 1);
            breakPoint = ++p;
        } else if (code == kRichTextLineBreak) {
            return width > max ? breakOr(p + 1) : p + 1;
        } else if (code == kRichTextCode26 || code == kRichTextFormat6) {
            uint32_t units = commandUnits(code);
            if (!dataComplete(p, units)) {
                // The text ends at the 0 inside the data.
                const char16_t* zero = dataZero(p, units);
                return width > max && breakPoint != nullptr ? breakPoint : zero + 1;
            }
            if (code == kRichTextCode26) {
                InlineImage image = inlineImage(p + 1);
                width += image.advance;
                *lineHeight = std::max(*lineHeight, image.height);
            }
            p += units;
        } else {
            if (code >= kFontFirst && code <= kFontLast) TextDrawState.font = code;
            ++p;
        }
    }
}

bool RichTextStream_MeasureLine(int32_t maxWidth, uint32_t* lineHeightOut) {
    // Starting from the font's height gives a line without glyphs, such as an empty one, its
    // normal height.
    uint32_t height = currentFontHeight();
    const char16_t* start = RichTextRuntimeBuffer + RichTextRuntimeReadPosition;
    const char16_t* end = RichText_FindLineEnd(maxWidth, start, &height);
    RichTextRuntimeReadPosition = static_cast<uint32_t>(end - RichTextRuntimeBuffer);
    if (lineHeightOut != nullptr) *lineHeightOut = height;
    // The unit before the end is 0 only when the line took in the text's end, so true means
    // another line follows.
    return end[-1] != 0;
}

bool RichTextStream_DrawLine(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t maxWidth,
                             int32_t top, int32_t left, uint32_t* lineHeightOut) {
    uint32_t height = currentFontHeight();
    const char16_t* p = RichTextRuntimeBuffer + RichTextRuntimeReadPosition;
    // Finding the line end runs through the font commands and may change the font. It is put back
    // so that drawing starts with the line's own first font and meets the commands again in order.
    uint32_t font = TextDrawState.font;
    const char16_t* end = RichText_FindLineEnd(maxWidth, p, &height);
    TextDrawState.font = font;
    const int32_t lineHeight = static_cast<int32_t>(height);
    const int32_t bottom = top + lineHeight;
    int32_t pen = left;
    auto glyph = [&](char16_t character) {
        pen += static_cast<int32_t>(
            Font_DrawGlyphCentred(clipBottom, clipRight, clipTop, clipLeft, character, lineHeight, bottom, pen));
    };
    bool more = false;
    for (;;) {
        if (p >= end) {  // never past the end the layout found
            more = end[-1] != 0;
            break;
        }
        char16_t u = *p;
        if (u == 0) {
            ++p;
            break;
        }
        if (!RichText_IsCommand(u)) {
            // A space that ends a wrapped line is consumed without being drawn.
            if (u == kSpace && p + 1 >= end) {
                ++p;
                more = true;
                break;
            }
            glyph(u);
            ++p;
            continue;
        }
        uint32_t code = RichText_Code(u);
        if (code == kRichTextSpace) {
            glyph(kSpace);
            ++p;
        } else if (code == kSoftHyphen) {
            ++p;
            // The hyphen shows only where the line was broken at the soft hyphen. Inside a line
            // nothing is drawn, nor just before the text's end, because the final 0 still belongs
            // to the line.
            if (p >= end) {
                glyph(kHyphen);
                more = true;
                break;
            }
        } else if (code == kRichTextLineBreak) {
            ++p;
            more = true;
            break;
        } else if (code == kRichTextCode26 || code == kRichTextFormat6) {
            uint32_t units = commandUnits(code);
            if (!dataComplete(p, units)) {
                // A colour command cut short ends the text at the 0 in its data; more stays false,
                // as it does for a plain 0.
                p = dataZero(p, units) + 1;
                break;
            }
            if (code == kRichTextCode26) {
                InlineImage image = inlineImage(p + 1);
                drawInlineImage(clipBottom, clipRight, clipTop, clipLeft, image, bottom, pen);
                pen += static_cast<int32_t>(image.advance);
            } else {
                applyStateCommand(code, p + 1);
            }
            p += units;
        } else {
            // Other commands change nothing in a flattened text and are stepped over as one unit.
            if (code <= 5 || (code >= kFontFirst && code <= kFontLast)) applyStateCommand(code, nullptr);
            ++p;
        }
    }
    // The next call goes on from here, so lines must be drawn in order.
    RichTextRuntimeReadPosition = static_cast<uint32_t>(p - RichTextRuntimeBuffer);
    if (lineHeightOut != nullptr) *lineHeightOut = height;
    return more;
}

// Returns the given maxWidth, not the widest line, in the low half and the total height in the
// high half. Three lines of 16 give a height of 48.
uint64_t RichText_BeginStream(uint32_t flags, const char16_t* stream, int32_t maxWidth) {
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(stream);
    TextDrawState_SetFromFlags(flags);
    uint64_t total = 0;
    if (RichTextRuntimeBuffer != nullptr) {
        uint32_t height = 0;
        bool more;
        // The body runs at least once, so an empty text still counts as one line of the font's
        // height.
        do {
            more = RichTextStream_MeasureLine(maxWidth, &height);
            total += height;
        } while (more);
    }
    return static_cast<uint32_t>(maxWidth) | (total & 0xFFFFFFFFu) << 32;
}

void RichText_DrawStream(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t flags,
                         const char16_t* stream, int32_t maxWidth, int32_t top, int32_t left) {
    // The text is flattened again because a measuring pass has moved the read position to the end.
    // With the same flags and maxWidth the lines break where RichText_BeginStream broke them, so
    // its height matches what is drawn.
    RichTextCommandStream_FlattenNestedToRuntimeBuffer(stream);
    TextDrawState_SetFromFlags(flags);
    if (RichTextRuntimeBuffer == nullptr) return;
    uint32_t height = 0;
    bool more;
    do {
        more = RichTextStream_DrawLine(clipBottom, clipRight, clipTop, clipLeft, maxWidth, top, left, &height);
        top += static_cast<int32_t>(height);
    } while (more);
}

namespace {

// The units of `text` up to its end or first line break (commands and their
// data whole), at most `limit`.
uint32_t lineUnits(const char16_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != 0) {
        const char16_t unit = text[n];
        if (!RichText_IsCommand(unit)) {
            ++n;
            continue;
        }
        if (RichText_Code(unit) == kRichTextLineBreak) break;
        // A command is taken with all its data or not at all: with a limit of 10, a command at 8
        // with four data units would end at 13, so the result is 8.
        const uint32_t next = n + 1 + RichText_DataUnits(unit);
        if (next > limit) break;
        n = next;
    }
    return n;
}

// The units of a line of `units` at which a word ends: each a blank with no
// blank before it. Data units of commands never count.
std::vector<uint32_t> wordEnds(const char16_t* text, uint32_t units) {
    std::vector<uint32_t> ends;
    // Starts as true so that leading blanks end no word. For "ab  cd ef" the ends are 2 and 6; the
    // end of the last word is not listed, as no blank follows it.
    bool afterBlank = true;
    for (uint32_t n = 0; n < units;) {
        const char16_t unit = text[n];
        const bool blank = RichText_IsBlank(unit);
        if (blank && !afterBlank) ends.push_back(n);
        afterBlank = blank;
        n += RichText_IsCommand(unit) ? 1 + RichText_DataUnits(unit) : 1;
    }
    return ends;
}

int32_t widthOf(uint32_t flags, const char16_t* text) {
    return static_cast<int32_t>(RichText_Measure(flags, text) & 0xFFFFFFFFu);
}

}  // namespace

bool RichText_IsBlank(char16_t unit) {
    // Both the no-break space and the space command count as blanks, so RichText_WrapPoint may
    // break at them, although RichText_FindLineEnd does not.
    return unit == kSpace || unit == 0xA0 || unit == (kRichTextCommandBit | kRichTextSpace);
}

// Returns how many units of the text go on the first row, without the blank behind them. The
// result is 0 when not even the first word fits.
uint32_t RichText_WrapPoint(uint32_t flags, const char16_t* text, int32_t width) {
    constexpr uint32_t kLimit = 1024;
    const uint32_t units = lineUnits(text, kLimit);
    // A copy, because the search below shortens the line by writing zeros into it.
    std::vector<char16_t> line(text, text + units);
    line.push_back(0);
    if (widthOf(flags, line.data()) <= width) return units;
    const std::vector<uint32_t> ends = wordEnds(text, units);
    // Tries the longest cut first. For "aaa bbb ccc" at 10 per character and a width of 80, the
    // whole line is 110 wide and the cut at 7 is 70, so 7 is returned. Each new 0 lies before the
    // earlier ones, so they need no undoing.
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        line[*it] = 0;
        if (widthOf(flags, line.data()) <= width) return *it;
    }
    return 0;
}

// Writes one line that fits the width, ending in an ellipsis if something was left out, and
// returns its measured width. The capacity counts the closing 0; with capacity 0 nothing is
// written.
int32_t RichText_FitLine(uint32_t flags, const char16_t* text, int32_t width, char16_t* out, uint32_t capacity) {
    if (capacity == 0) return 0;
    out[0] = 0;
    const uint32_t units = lineUnits(text, capacity - 1);
    std::vector<char16_t> line(text, text + units);
    line.push_back(0);
    // The text is taken uncut only if it really ends here; one that stops at a line break or at
    // the capacity needs the ellipsis even when it fits.
    if (text[units] == 0 && widthOf(flags, line.data()) <= width) {
        std::copy(line.begin(), line.end(), out);
        return widthOf(flags, out);
    }
    char16_t ellipsis[4] = {};
    // A width of 0 is taken to mean that the font lacks the character, and the next choice is
    // tried, down to three full stops.
    if (Font_GlyphMetricsForFlags(flags, 0x2026, nullptr) != 0) {
        ellipsis[0] = 0x2026;
    } else if (Font_GlyphMetricsForFlags(flags, 133, nullptr) != 0) {
        ellipsis[0] = 133;  // the ellipsis of the Latin-1 fonts
    } else {
        ellipsis[0] = ellipsis[1] = ellipsis[2] = u'.';
    }
    const uint32_t ellipsisUnits = ellipsis[0] == u'.' ? 3 : 1;
    // The line ends at a word's end before a blank, and at its own end when
    // a line break (or a blank) follows it there; the ellipsis says that
    // more follows.
    std::vector<uint32_t> ends = wordEnds(line.data(), units);
    const bool breakFollows = RichText_IsCommand(text[units]) && RichText_Code(text[units]) == kRichTextLineBreak;
    // When the capacity cut the line inside a word, its end is not added, so no partial word is
    // shown before the ellipsis.
    if (text[units] != 0 && (breakFollows || RichText_IsBlank(text[units])) &&
        (units == 0 || !RichText_IsBlank(text[units - 1]))) {
        ends.push_back(units);
    }
    std::vector<char16_t> candidate;
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        // Room is needed for the words, the ellipsis and the 0: with capacity 256 and three full
        // stops, a cut at 252 just fits.
        if (*it + ellipsisUnits + 1 > capacity) continue;
        candidate.assign(line.begin(), line.begin() + *it);
        candidate.insert(candidate.end(), ellipsis, ellipsis + ellipsisUnits);
        candidate.push_back(0);
        if (widthOf(flags, candidate.data()) <= width) {
            std::copy(candidate.begin(), candidate.end(), out);
            return widthOf(flags, out);
        }
    }
    // Not even one word fits with the ellipsis, so it stands alone, whatever its width. The extra
    // unit copied is the closing 0 from the zeroed array.
    if (ellipsisUnits + 1 > capacity) return 0;
    std::copy(ellipsis, ellipsis + ellipsisUnits + 1, out);
    return widthOf(flags, out);
}

// Splits the text into zero-ended rows and returns true when all of it was placed without an
// ellipsis. A null text counts as empty and gives no rows. With maxRows 0, only an empty text
// gives true.
bool RichText_WrapRows(uint32_t flags, const char16_t* text, int32_t width, uint32_t maxRows,
                       std::vector<std::vector<char16_t>>* rows) {
    constexpr uint32_t kRowUnits = 1024;
    rows->clear();
    const char16_t* rest = text != nullptr ? text : u"";
    while (*rest != 0 && rows->size() < maxRows) {
        const bool last = rows->size() + 1 == maxRows;
        const uint32_t n = RichText_WrapPoint(flags, rest, width);
        // The text's remainder on this row: it fits up to its end.
        const bool ends = n != 0 && rest[n] == 0;
        // The row gets an ellipsis when its first word is too wide, or when it is the last one
        // allowed and text remains. Wrapping stops here even if more rows were allowed.
        if (n == 0 || (last && !ends)) {
            std::vector<char16_t> fitted(kRowUnits, 0);
            RichText_FitLine(flags, rest, width, fitted.data(), kRowUnits);
            fitted.resize(std::char_traits<char16_t>::length(fitted.data()) + 1);
            rows->push_back(std::move(fitted));
            return false;
        }
        std::vector<char16_t> row(rest, rest + n);
        row.push_back(0);
        rows->push_back(std::move(row));
        // Blanks and line breaks between rows are dropped, so several breaks in a row leave no
        // empty rows, and trailing ones do not count as text left over.
        rest += n;
        while (RichText_IsBlank(*rest) || *rest == (kRichTextCommandBit | kRichTextLineBreak)) ++rest;
    }
    return *rest == 0;
}

uint32_t RichText_RowsNeeded(uint32_t flags, const char16_t* text, int32_t width, uint32_t maxRows) {
    std::vector<std::vector<char16_t>> rows;
    // The result maxRows + 1 says that the text does not fit, not how many rows it would take: a
    // text of five rows with a limit of 3 gives 4, and so does a word wider than the row.
    if (!RichText_WrapRows(flags, text, width, maxRows, &rows)) return maxRows + 1;
    return static_cast<uint32_t>(rows.size());
}
