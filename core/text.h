// Path and text helpers on UTF-16 engine texts (backslash as the folder
// separator), the number formatter behind TextHook_FormatNumber and the three
// character slots. All lengths are in UTF-16 units unless a name says bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Paths.

// out := folder, a backslash when the folder is not empty and does not end in
// one, then name; NUL-terminated within capacity. A longer result is cut and
// logged once per process. A folder or name without a NUL within 256 units is
// refused: out becomes empty.
void Path_Combine(char16_t* out, uint32_t capacity, const char16_t* name, const char16_t* folder);
// Replaces what follows the last dot of the file part with the three 8-bit
// characters packed in `extension` (first in the low byte), or appends a dot
// and them. 0, or 1 with the path unchanged (logged once per process) when
// the path has no NUL within capacity or the result would not fit.
uint32_t Path_ReplaceExtension(uint32_t extension, char16_t* path, uint32_t capacity);
// Splits at the last backslash within the first 256 units: file := the units
// after it, folder := the units before it. Both outputs hold 256 units.
void Path_SplitFolderAndFile(char16_t* fileOut, char16_t* folderOut, const char16_t* path);
// The number that ends just before a four-unit extension ("lev12.lev" gives
// 12); 0 when there is none or the name is shorter than 5 units.
uint32_t Text_ParseTrailingNumber(const char16_t* name);

// Number formatting.
enum : uint32_t {
    kFormatSigned = 0x01,          // a negative value is negated and preceded by "-"
    kFormatHex = 0x02,             // "0x" and 2, 4, 6 or 8 digits; other flags but 0x40 ignored
    kFormatKeepZeros = 0x04,       // fill the fraction to its digits with zeros
    kFormatPadZeros = 0x08,        // pad the integer part to the width with zeros
    kFormatPadBlanks = 0x10,       // pad the integer part to the width with blanks
    kFormatPlus = 0x20,            // signed values that are not negative get "+"
    kFormatTerminate = 0x40,       // a NUL after the text (not counted)
    kFormatThousands = 0x80,       // one "," before the last three digits
};
// Writes value / divisor as text into out: the integer part (at most `width`
// digits), then with a divisor other than 1 or kFormatKeepZeros a "." and up
// to `fractionDigits` digits of the remainder. Returns the bytes written (two
// per unit, the NUL not counted). Reentrant. A divisor of 0 counts as 1.
uint32_t Text_FormatNumber(uint32_t flags, uint32_t fractionDigits, uint32_t width, uint32_t divisor, uint32_t value,
                           char16_t* out);
using TextFormatNumberFn = uint32_t (*)(uint32_t flags, uint32_t fractionDigits, uint32_t width, uint32_t divisor,
                                        uint32_t value, char16_t* out);
// The number formatter every subsystem uses; Text_FormatNumber is its only occupant.
extern TextFormatNumberFn TextHook_FormatNumber;

// Comparisons and copies.

// -1, 0 or 1; letters compare without regard to case. Not a strict ordering
// (a prefix compares as 1 both ways): never hand it to std::sort or another
// algorithm that needs one. Inline: the list sorts call it n (n - 1) / 2 times.
inline int32_t Text_CompareNoCase(const char16_t* first, const char16_t* second) {
    auto upper = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
    auto lower = [](char16_t c) { return c >= u'a' && c <= u'z'; };
    for (uint32_t i = 0;; ++i) {
        char16_t a = first[i];
        char16_t b = second[i];
        if (b == 0) return a == 0 ? 0 : 1;
        if (a == 0) return 1;
        if (upper(b) && lower(a)) {
            b = static_cast<char16_t>(b + 0x20);
        } else if (upper(a) && b > 0x60) {
            a = static_cast<char16_t>(a + 0x20);
        }
        if (a != b) return b < a ? -1 : 1;
    }
}
// Widens an 8-bit text into out (capacity in bytes). Returns the bytes used,
// NUL included, or 0 when the text had to be cut (out is still terminated
// when the capacity holds at least one unit).
uint32_t Text_WidenAscii(uint32_t capacityBytes, char16_t* out, const char* text);
// Copies a UTF-16 text with its NUL; returns the bytes copied, NUL not counted.
uint32_t Text_CopyWide(char16_t* out, const char16_t* text);
// Units before the NUL (0 for a null text).
uint32_t Text_Length(const char16_t* text);

// The program's own captions mark where a value goes with "{0}", "{1}" and
// so on: puts `value` in place of the first "{index}" (index 0 to 9) of
// `text`. True when the mark was there; else the text stays as it is.
bool Text_FillIn(std::u16string* text, uint32_t index, std::u16string_view value);

// Appends one code point (at most U+10FFFF) to `out` in UTF-8.
void Text_AppendUtf8(std::string& out, uint32_t code);

// One UTF-8 character read from outside text: its code point and the bytes it
// took. A malformed sequence (a stray continuation byte, a lead byte without
// all its continuation bytes, an overlong form, a surrogate, a code past
// U+10FFFF) is not valid and takes the bytes that began it, at least one.
struct Utf8Character {
    uint32_t code;
    uint32_t bytes;
    bool valid;
};
// Decodes the character at `text`, reading at most `length` bytes (a length
// of 0 gives an invalid character of 0 bytes). Never reads past the bound,
// whatever the lead byte announces.
Utf8Character Text_DecodeUtf8(const char* text, size_t length);
// UTF-8 into UTF-16: `length` bytes of `text` into `out` (capacity `units`,
// NUL-terminated when it holds at least one unit). Each malformed sequence
// and each character past U+FFFF (four bytes) becomes one `replacement`.
// Returns the units written, NUL not counted; text that does not fit is cut
// at a character.
uint32_t Text_Utf8ToWide(const char* text, size_t length, char16_t* out, uint32_t units, char16_t replacement);
// The unit the engine's fonts draw a character with: its Windows-1252 byte
// where the code page has it (the fonts' glyphs 0x80..0x9F are that code
// page's: the euro sign is 0x80), else the character itself when it is one
// UTF-16 unit, so that a font with more glyphs shows it; 0 for the
// replacement character, the C1 controls and characters beyond the first
// plane. Typed text and names from outside go through it alike.
uint32_t Text_FontUnit(uint32_t character);
// UTF-8 into font units, as Text_Utf8ToWide reads it: each character as
// Text_FontUnit gives it, and each malformed sequence and each character it
// gives 0 for as one `replacement`. Returns the units written, NUL not counted.
uint32_t Text_Utf8ToFontText(const char* text, size_t length, char16_t* out, uint32_t units, char16_t replacement);
// UTF-8 that may hold bytes of an 8-bit code page (a path as the file system
// gives it, a locale's texts, an ini value) into UTF-16: a byte that starts
// no valid sequence stands for itself (its Latin-1 character), a character
// past U+FFFF becomes its surrogate pair, and an encoded surrogate becomes
// its own unit, so that a text written from unpaired units reads back the
// same. Reads at most `length` bytes and stops at a NUL byte; writes at most
// units - 1 units and the NUL, ending before a character that does not fit.
// Returns the units written, NUL not counted.
uint32_t Text_Utf8OrBytesToWide(const char* text, size_t length, char16_t* out, uint32_t units);

// Character slots (ASCII letters only).
// True when `text` sorts before `typed` with both upper-cased.
bool Text_CompareCharNoCase(char16_t typed, char16_t text);
char16_t Text_ToUpper(char16_t c);
char16_t Text_ToLower(char16_t c);
extern bool (*CharHook_CompareNoCase)(char16_t typed, char16_t text);
extern char16_t (*CharHook_ToUpper)(char16_t c);
extern char16_t (*CharHook_ToLower)(char16_t c);

// Test support: lets the once-per-process path log lines be written again.
void Path_ResetLogOnce();
