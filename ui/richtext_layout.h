// Measuring and drawing rich text: one line at a point (left, right or
// centred) read from the streams in place, and streams laid out in lines of a
// width in the run-time buffer. Colour, shadow and font live in
// TextDrawState (ui/font.h). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Bits of the text-flags word handed to every call.
inline constexpr uint32_t kTextFlagRight = 1u << 0;
inline constexpr uint32_t kTextFlagCentre = 1u << 1;
inline constexpr uint32_t kTextFlagColourShift = 16;  // bits 16-18: colour set
inline constexpr uint32_t kTextFlagFontShift = 24;    // bits 24-26: font index
inline constexpr uint32_t TextFlags_Make(uint32_t colourSet, uint32_t font, uint32_t align = 0) {
    return align | (colourSet & 7) << kTextFlagColourShift | (font & 7) << kTextFlagFontShift;
}

extern const uint32_t TextColourSets[8];
extern const int32_t TextShadowOffsets[8];
// Set once a nested-stream command without a target has been logged.
extern bool RichTextNullStreamLogged;

// Sets font, colour, shadow and the saved pair from a text-flags word.
void TextDrawState_SetFromFlags(uint32_t flags);

// Low 32 bits the width up to the end or the first line break, high 32 bits
// the tallest glyph or image met. Sets the font from the flags.
uint64_t RichText_Measure(uint32_t flags, const char16_t* text);
// The top at which a line of text `textHeight` high drawn with `flags` has
// its ink (the font's letters and digits) and drop shadow centred between
// insideTop and insideBottom: captions in boxes sit in the middle of the
// box's inside, whatever empty rows the font keeps above its letters.
int32_t RichText_CentredTop(uint32_t flags, int32_t textHeight, int32_t insideTop, int32_t insideBottom);
// Draws `text` on one line with its top at `top`; returns 0.
uint32_t RichText_DrawClipped(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t flags,
                              const char16_t* text, int32_t top, int32_t x);
// Flattens `stream` into the run-time buffer and lays it out in lines of
// maxWidth: low 32 bits maxWidth, high 32 bits the sum of the line heights.
uint64_t RichText_BeginStream(uint32_t flags, const char16_t* stream, int32_t maxWidth);
// Flattens and draws `stream` line after line from (top, left).
void RichText_DrawStream(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t flags,
                         const char16_t* stream, int32_t maxWidth, int32_t top, int32_t left);
// Where the line starting at `line` (in the run-time buffer) ends, i.e. the
// next line's start; raises *lineHeight to the heights met.
const char16_t* RichText_FindLineEnd(int32_t maxWidth, const char16_t* line, uint32_t* lineHeight);
// Lays out the line at the buffer position and moves the position to the
// next line; true when another line follows.
bool RichTextStream_MeasureLine(int32_t maxWidth, uint32_t* lineHeightOut);
// Draws the line at the buffer position and moves the position; true when another line follows.
bool RichTextStream_DrawLine(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t maxWidth,
                             int32_t top, int32_t left, uint32_t* lineHeightOut);

// Fits `text` to one line of `width` pixels: the text up to its first line
// break when that fits; else its longest start that ends at a word's end
// (before a blank), followed by an ellipsis (the font's U+2026, else its
// character 133, else three full stops); else the ellipsis alone. A word is
// never cut. Commands and their data are copied as
// they stand (an insert counts with its whole stream). `out` holds
// `capacity` units with the terminator; the width of the result.
int32_t RichText_FitLine(uint32_t flags, const char16_t* text, int32_t width, char16_t* out, uint32_t capacity);
// Where a text's first line of `width` pixels ends when it is wrapped at
// words: the number of units of its longest start that fits and ends at a
// word's end (the blanks after it belong to neither line); the whole text's
// units when it fits up to its end or first line break; 0 when not even its
// first word fits.
uint32_t RichText_WrapPoint(uint32_t flags, const char16_t* text, int32_t width);
// True for a unit that separates words: a space, a no-break space or the
// space command.
bool RichText_IsBlank(char16_t unit);
// Wraps `text` at words into rows of `width` pixels, at most `maxRows`: each
// row its longest start that fits (RichText_WrapPoint), a line break
// starting a new row; the blanks and the line break between two rows belong
// to neither. True when the whole text fits so; else the last row is cut
// with an ellipsis (RichText_FitLine), as is a row whose first word alone is
// wider than `width`. Each row ends with its terminator; rows are replaced.
bool RichText_WrapRows(uint32_t flags, const char16_t* text, int32_t width, uint32_t maxRows,
                       std::vector<std::vector<char16_t>>* rows);
// The rows `text` takes wrapped at `width` (RichText_WrapRows), or
// `maxRows` + 1 when it does not fit into `maxRows`.
uint32_t RichText_RowsNeeded(uint32_t flags, const char16_t* text, int32_t width, uint32_t maxRows);
