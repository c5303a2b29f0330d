// Path and text helpers on UTF-16 engine texts (see text.h).
//
// Paths handed to these helpers are at most 256 units by contract; input
// without a NUL within that bound is refused rather than read past. The
// number formatter keeps no state besides its constant tables, so any thread
// may call it.
#include "core/text.h"

#include <atomic>

#include "core/log.h"
#include "core/ptr32.h"

// Builds, splits and edits backslash paths, reads and writes numbers as text, and converts between
// 8-bit, UTF-8 and UTF-16 text. The path functions measure their input first and write only
// afterwards, so refused input never leaves a half-made result. The three UTF-8 to UTF-16
// converters share one decoder: it judges one sequence at a time and says how many bytes to skip,
// while each converter decides what a malformed sequence becomes. The shared mutable state is two
// log flags and the function pointers through which other code reaches the formatter and the
// character functions.
static constexpr uint32_t kPathBound = 256;

// Once-per-process flags of the two path log lines.
static std::atomic<bool> combineCutLogged{false};
static std::atomic<bool> extensionLogged{false};

void Path_ResetLogOnce() {
    combineCutLogged = false;
    extensionLogged = false;
}

// Units before the NUL within `bound`, or `bound` when there is none.
static uint32_t boundedLength(const char16_t* text, uint32_t bound) {
    // The bound is tested before the unit is read, so text[bound] is never touched. A result equal
    // to the bound therefore means that no NUL was found.
    uint32_t n = 0;
    while (n < bound && text[n] != 0) ++n;
    return n;
}

// Only one digit fits in the mark, hence the limit of 9. A value that itself contains a mark such
// as "{1}" is inserted as it is, and a later call for that index may then find it there.
bool Text_FillIn(std::u16string* text, uint32_t index, std::u16string_view value) {
    if (text == nullptr || index > 9) return false;
    const char16_t mark[3] = {u'{', static_cast<char16_t>(u'0' + index), u'}'};
    const size_t at = text->find(std::u16string_view(mark, 3));
    if (at == std::u16string::npos) return false;
    text->replace(at, 3, value);
    return true;
}

uint32_t Text_Length(const char16_t* text) {
    uint32_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    return n;
}

void Path_Combine(char16_t* out, uint32_t capacity, const char16_t* name, const char16_t* folder) {
    if (capacity == 0) return;
    const uint32_t folderLength = folder != nullptr ? boundedLength(folder, kPathBound) : 0;
    const uint32_t nameLength = name != nullptr ? boundedLength(name, kPathBound) : 0;
    if (folderLength == kPathBound || nameLength == kPathBound) {
        // Unterminated input: refuse it, but keep the output a valid text.
        out[0] = 0;
        return;
    }
    uint32_t n = 0;
    bool cut = false;
    auto put = [&](char16_t unit) {
        // One unit stays reserved for the NUL. With capacity 8, folder "data" and name "a.txt"
        // give "data\a." and the NUL. Once n reaches capacity - 1 it stays there, so out[n] below
        // is within the buffer.
        if (n + 1 < capacity) {
            out[n++] = unit;
        } else {
            cut = true;
        }
    };
    for (uint32_t i = 0; i < folderLength; ++i) put(folder[i]);
    // The length test comes first because folder may be null or empty, and then there is no last
    // unit to look at.
    if (folderLength > 0 && folder[folderLength - 1] != u'\\') put(u'\\');
    // The name is read after the folder has been written, so out must not overlap name.
    for (uint32_t i = 0; i < nameLength; ++i) put(name[i]);
    out[n] = 0;
    // The exchange hands the old value to exactly one caller, so threads that cut paths at the
    // same time still write one line. The flag is touched only when something was cut.
    if (cut && !combineCutLogged.exchange(true)) {
        Log_Write("path: combined path longer than %u code units cut off", capacity);
    }
}

uint32_t Path_ReplaceExtension(uint32_t extension, char16_t* path, uint32_t capacity) {
    uint32_t end = 0;
    while (end < capacity && path[end] != 0) ++end;
    // Without a NUL inside the capacity the end of the path is unknown, so nothing is written and
    // control falls through to the log line.
    bool fits = end < capacity;
    if (fits) {
        // The last dot after which no backslash follows.
        uint32_t dot = end;
        for (uint32_t i = end; i-- > 0;) {
            // Stopping at the backslash keeps a dot in a folder name from counting: "a.b\file" has
            // no extension, so the new one is appended.
            if (path[i] == u'\\') break;
            if (path[i] == u'.') {
                dot = i;
                break;
            }
        }
        uint32_t at = dot;
        // The dot, three characters and the NUL take positions dot to dot + 4, and the last must
        // lie below capacity. The sum is made in 64 bits so that it cannot wrap. For "lev12.txt"
        // the dot is at 5, so a capacity of 10 is just enough.
        if (dot == end) fits = static_cast<uint64_t>(end) + 4 < capacity;
        else fits = static_cast<uint64_t>(dot) + 4 < capacity;
        if (fits) {
            path[at] = u'.';
            // An extension of 0x76656C gives 0x6C, 0x65, 0x76, which is "lev". The top byte is
            // ignored.
            path[at + 1] = static_cast<char16_t>(extension & 0xFF);
            path[at + 2] = static_cast<char16_t>((extension >> 8) & 0xFF);
            path[at + 3] = static_cast<char16_t>((extension >> 16) & 0xFF);
            path[at + 4] = 0;
            return 0;
        }
    }
    if (!extensionLogged.exchange(true)) {
        Log_Write("path: extension does not fit in a %u-unit path, path left unchanged", capacity);
    }
    return 1;
}

void Path_SplitFolderAndFile(char16_t* fileOut, char16_t* folderOut, const char16_t* path) {
    const uint32_t length = boundedLength(path, kPathBound);
    // The length itself stands for "no backslash", since a found index is always smaller.
    uint32_t slash = length;
    for (uint32_t i = length; i-- > 0;) {
        if (path[i] == u'\\') {
            slash = i;
            break;
        }
    }
    if (slash == length) {
        folderOut[0] = 0;
        // Without a NUL within 256 units the file keeps 255 units and its NUL.
        uint32_t n = length < kPathBound ? length : kPathBound - 1;
        for (uint32_t i = 0; i < n; ++i) fileOut[i] = path[i];
        fileOut[n] = 0;
        return;
    }
    uint32_t f = 0;
    // The backslash goes into neither output: "a\b.txt" gives folder "a" and file "b.txt".
    for (uint32_t i = slash + 1; i < length && f + 1 < kPathBound; ++i) fileOut[f++] = path[i];
    fileOut[f] = 0;
    // slash is at most 255 here, so the folder and its NUL fit in 256 units.
    for (uint32_t i = 0; i < slash; ++i) folderOut[i] = path[i];
    folderOut[slash] = 0;
}

uint32_t Text_ParseTrailingNumber(const char16_t* name) {
    const uint32_t length = boundedLength(name, 32);
    if (length < 5) return 0;
    uint32_t result = 0;
    uint32_t weight = 1;
    // Walks backwards from the unit before the extension, with weight growing tenfold. In
    // "lev12.lev" the length is 9, so it starts at index 4: 2 * 1, then 1 * 10, then "v" ends the
    // run with 12. The last four units are skipped without checking that they begin with a dot.
    for (uint32_t i = length - 4; i-- > 0;) {
        char16_t unit = name[i];
        if (unit < u'0' || unit > u'9') break;
        result += static_cast<uint32_t>(unit - u'0') * weight;
        weight *= 10;
    }
    return result;
}

static const char16_t kDigits[] = u"0123456789ABCDEF";
static constexpr uint32_t kPaddingRun = 16;

// Writes sign, padding, integer digits and fraction in that order, so zero padding follows the
// sign as in "-007". The size of out is not passed in: the caller must allow up to 29 +
// fractionDigits units, plus one for the NUL.
uint32_t Text_FormatNumber(uint32_t flags, uint32_t fractionDigits, uint32_t width, uint32_t divisor, uint32_t value,
                           char16_t* out) {
    uint32_t n = 0;
    if ((flags & kFormatHex) != 0) {
        out[n++] = u'0';
        out[n++] = u'x';
        uint32_t bytes = 1;
        while (bytes < 4 && (value >> (bytes * 8)) != 0) ++bytes;
        for (uint32_t i = bytes * 2; i-- > 0;) out[n++] = kDigits[(value >> (i * 4)) & 0xF];
        if ((flags & kFormatTerminate) != 0) out[n] = 0;
        return n * 2;
    }
    if (divisor == 0) divisor = 1;  // a zero divisor would end the program
    if ((flags & kFormatSigned) != 0) {
        if (static_cast<int32_t>(value) < 0) {
            out[n++] = u'-';
            // Negating as unsigned is defined for every value: 0x80000000 stays 0x80000000 and
            // prints as 2147483648.
            value = 0u - value;
        } else if ((flags & kFormatPlus) != 0) {
            out[n++] = u'+';
        }
    }
    const uint32_t integer = value / divisor;
    uint32_t remainder = value % divisor;

    char16_t digits[10];
    uint32_t count = 0;
    // Digits are stored lowest first and read back in reverse below. The count == 0 test makes
    // zero produce one "0", and ten places hold the largest 32-bit value.
    for (uint32_t rest = integer; count == 0 || rest != 0; rest /= 10) digits[count++] = kDigits[rest % 10];
    const uint32_t shown = count < width ? count : width;  // the first `width` digits
    if ((flags & (kFormatPadZeros | kFormatPadBlanks)) != 0 && width > count) {
        // The padding comes from a 16-unit run: never more than that.
        uint32_t padding = width - count < kPaddingRun ? width - count : kPaddingRun;
        char16_t pad = (flags & kFormatPadZeros) != 0 ? u'0' : u' ';
        for (uint32_t i = 0; i < padding; ++i) out[n++] = pad;
    }
    for (uint32_t i = 0; i < shown; ++i) {
        // The comma is placed by the digits shown, padding not included: 1234567 at width 7 gives
        // "1234,567".
        if ((flags & kFormatThousands) != 0 && shown > 3 && i == shown - 3) out[n++] = u',';
        out[n++] = digits[count - 1 - i];
    }
    if (divisor != 1 || (flags & kFormatKeepZeros) != 0) {
        out[n++] = u'.';
        for (uint32_t i = 0; i < fractionDigits; ++i) {
            // Long division, one digit per round. The product can pass 32 bits with a large
            // divisor, hence the 64-bit type. As remainder is below divisor, the quotient is a
            // single digit. Further digits are dropped, not rounded: 2 / 3 with two digits gives
            // "0.66".
            uint64_t scaled = static_cast<uint64_t>(remainder) * 10;
            out[n++] = kDigits[scaled / divisor];
            remainder = static_cast<uint32_t>(scaled % divisor);
            // Tested after a digit is written, so 8 / 4 still gives "2.0" when at least one
            // fraction digit is asked for.
            if (remainder == 0 && (flags & kFormatKeepZeros) == 0) break;
        }
    }
    if ((flags & kFormatTerminate) != 0) out[n] = 0;
    return n * 2;
}

TextFormatNumberFn TextHook_FormatNumber = Text_FormatNumber;

static inline bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
static inline bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }

uint32_t Text_WidenAscii(uint32_t capacityBytes, char16_t* out, const char* text) {
    uint32_t remaining = capacityBytes;
    uint32_t i = 0;
    while (remaining > 2) {
        // Through unsigned char, bytes from 0x80 up widen to 0x80..0xFF instead of being
        // sign-extended to 0xFF80 and above.
        unsigned char byte = static_cast<unsigned char>(text[i]);
        out[i] = byte;
        remaining -= 2;
        if (byte == 0) return (i + 1) * 2;
        ++i;
    }
    if (i > 0) {
        out[i - 1] = 0;
    } else if (capacityBytes >= 2) {
        out[0] = 0;
    }
    return 0;
}

// The NUL is the only stop, so out must have room for the whole text and its NUL.
uint32_t Text_CopyWide(char16_t* out, const char16_t* text) {
    uint32_t n = 0;
    for (; text[n] != 0; ++n) out[n] = text[n];
    out[n] = 0;
    return n * 2;
}

char16_t Text_ToUpper(char16_t c) { return isLower(c) ? static_cast<char16_t>(c - 0x20) : c; }

char16_t Text_ToLower(char16_t c) { return isUpper(c) ? static_cast<char16_t>(c + 0x20) : c; }

bool Text_CompareCharNoCase(char16_t typed, char16_t text) { return Text_ToUpper(text) < Text_ToUpper(typed); }

bool (*CharHook_CompareNoCase)(char16_t typed, char16_t text) = Text_CompareCharNoCase;
char16_t (*CharHook_ToUpper)(char16_t c) = Text_ToUpper;
char16_t (*CharHook_ToLower)(char16_t c) = Text_ToLower;

// The character slots' code addresses go into 32-bit fields of the UI's
// tables: prove at start that they fit.
[[maybe_unused]] static const bool charHooksChecked = [] {
    Ptr32_FromPointer(reinterpret_cast<const void*>(&Text_CompareCharNoCase));
    Ptr32_FromPointer(reinterpret_cast<const void*>(&Text_ToUpper));
    Ptr32_FromPointer(reinterpret_cast<const void*>(&Text_ToLower));
    return true;
}();

// Each branch spreads the code over a lead byte and continuation bytes of six bits: 0x20AC becomes
// E2 82 AC. Surrogates are not refused but take the three-byte form, which Text_Utf8OrBytesToWide
// turns back into the same unit.
void Text_AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

Utf8Character Text_DecodeUtf8(const char* text, size_t length) {
    if (length == 0) return {0, 0, false};
    const auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    // The continuation bytes a lead announces, its payload bits, and the
    // smallest code of that length (smaller ones are overlong forms).
    uint32_t more = 0, code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, code = lead & 0x07u, least = 0x10000;
    } else {
        return {0xFFFD, 1, false};  // a continuation byte, C0/C1 or F5..FF
    }
    uint32_t taken = 1;
    for (; taken <= more; ++taken) {
        // Only the bytes accepted so far are reported as taken, so the byte that broke the
        // sequence is decoded afresh as a possible start of the next character.
        if (taken >= length || (byte(taken) & 0xC0) != 0x80) return {0xFFFD, taken, false};
        code = code << 6 | (byte(taken) & 0x3Fu);
        // The second byte already tells an overlong form, a surrogate or a code
        // past U+10FFFF: the sequence ends before it.
        if (taken == 1 && more >= 2) {
            const uint32_t shift = 6 * (more - 1);
            // The range of codes still reachable once the missing low bits are filled with zeros
            // or ones. E0 80 reaches at most 0x3F, below 0x800; ED A0 starts at 0xD800; F4 90
            // starts at 0x110000. All three are refused.
            const uint32_t lowest = code << shift, highest = lowest | ((1u << shift) - 1);
            if (highest < least || (lowest >= 0xD800 && highest <= 0xDFFF) || lowest > 0x10FFFF) {
                return {0xFFFD, 1, false};
            }
        }
    }
    return {code, taken, true};
}

uint32_t Text_Utf8ToWide(const char* text, size_t length, char16_t* out, uint32_t units, char16_t replacement) {
    if (units == 0) return 0;
    uint32_t n = 0;
    for (size_t i = 0; i < length && n + 1 < units;) {
        const Utf8Character c = Text_DecodeUtf8(text + i, length - i);
        out[n++] = c.valid && c.code < 0x10000 ? static_cast<char16_t>(c.code) : replacement;
        // The loop only decodes while bytes remain, and the decoder then reports at least one, so
        // i always advances. A zero byte is a valid character here and is copied as a zero unit
        // without ending the loop.
        i += c.bytes;
    }
    out[n] = 0;
    return n;
}

// Windows-1252 0x80..0x9F as Unicode; 0 where the code page has no character.
static constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t Text_FontUnit(uint32_t character) {
    // Characters whose code equals their code page byte need no search. Zero is left out and ends
    // as 0, the "no unit" answer.
    if ((character >= 1 && character <= 127) || (character >= 160 && character <= 255)) return character;
    for (uint32_t i = 0; i < 32; ++i) {
        // Empty entries are skipped so that character 0 does not match one of them. The search
        // must come before the test below, which would return these characters unchanged, as their
        // codes are above 0xFF.
        if (kCp1252High[i] != 0 && kCp1252High[i] == character) return 0x80 + i;
    }
    if (character > 0xFF && character < 0xFFFD) return character;
    return 0;
}

uint32_t Text_Utf8ToFontText(const char* text, size_t length, char16_t* out, uint32_t units, char16_t replacement) {
    if (units == 0) return 0;
    uint32_t n = 0;
    for (size_t i = 0; i < length && n + 1 < units;) {
        const Utf8Character c = Text_DecodeUtf8(text + i, length - i);
        // Unlike in Text_Utf8ToWide, a zero byte becomes the replacement here, because
        // Text_FontUnit gives 0 for it.
        const uint32_t unit = c.valid ? Text_FontUnit(c.code) : 0;
        out[n++] = unit != 0 ? static_cast<char16_t>(unit) : replacement;
        i += c.bytes;
    }
    out[n] = 0;
    return n;
}

uint32_t Text_Utf8OrBytesToWide(const char* text, size_t length, char16_t* out, uint32_t units) {
    if (units == 0) return 0;
    const auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    uint32_t n = 0;
    for (size_t i = 0; i < length && byte(i) != 0;) {
        Utf8Character c = Text_DecodeUtf8(text + i, length - i);
        if (!c.valid) {
            // An encoded surrogate (ED A0..BF 80..BF) is kept as its unit.
            if (byte(i) == 0xED && length - i >= 3 && (byte(i + 1) & 0xE0) == 0xA0 && (byte(i + 2) & 0xC0) == 0x80) {
                c = {0xD000u | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu), 3, true};
            } else {
                // Advances by one byte whatever the decoder reported, so no byte of a broken
                // sequence is lost: each is looked at again on its own.
                c = {byte(i), 1, true};
            }
        }
        const uint32_t needed = c.code >= 0x10000 ? 2 : 1;
        // Checked for the whole character before anything is written, so a surrogate pair is never
        // split and a place remains for the NUL.
        if (n + needed >= units) break;
        if (needed == 2) {
            // The offset above 0x10000 has 20 bits, ten for each half: 0x1F600 leaves 0xF600,
            // which gives 0xD83D and 0xDE00.
            out[n++] = static_cast<char16_t>(0xD800 + ((c.code - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c.code);
        }
        i += c.bytes;
    }
    out[n] = 0;
    return n;
}
