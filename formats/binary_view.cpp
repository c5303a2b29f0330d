// Bounded little-endian fields, tags and fixed UTF-16 text fields.
#include "formats/binary_view.h"

#include <cstring>
#include <vector>

namespace qorvane {
// Moves integers, four-byte tags and text between raw bytes and C++ values, and throws FormatError
// when a range or a text does not fit. The integer and text field functions call
// BinaryView_CheckRange before they touch bytes through a pointer. The two text functions mirror
// each other: one decodes UTF-8 into a list of units and stores them as a fixed field, the other
// walks such a field and rebuilds UTF-8 through AppendUtf8. No state is kept between calls.
FormatError::~FormatError() = default;
}  // namespace qorvane

using qorvane::FormatError;

void BinaryView_CheckRange(uint64_t size, uint64_t offset, uint64_t length) {
    // The order of the two tests matters: the subtraction is reached only once offset <= size, so
    // it cannot wrap. With size 10 and offset 8, a length of 2 passes and 4 throws; offset 10
    // passes with length 0.
    if (offset > size || size - offset < length) throw FormatError("binary field exceeds input bounds");
}

uint16_t BinaryView_ReadU16(BinaryView view, uint64_t offset) {
    BinaryView_CheckRange(view.size, offset, 2);
    const uint8_t* p = view.data + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t BinaryView_ReadU32(BinaryView view, uint64_t offset) {
    BinaryView_CheckRange(view.size, offset, 4);
    const uint8_t* p = view.data + offset;
    // The bytes are widened to unsigned before the shift. As a plain int, a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void BinaryView_WriteU16(BinaryWriteView view, uint64_t offset, uint16_t value) {
    BinaryView_CheckRange(view.size, offset, 2);
    view.data[offset] = static_cast<uint8_t>(value);
    view.data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void BinaryView_WriteU32(BinaryWriteView view, uint64_t offset, uint32_t value) {
    BinaryView_CheckRange(view.size, offset, 4);
    for (int i = 0; i < 4; ++i) view.data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t FourCc_FromText(std::string_view text) {
    uint32_t tag = 0;
    // The cast through uint8_t keeps a byte above 0x7F from being sign-extended, which would set
    // the bits of the later characters. Text past the fourth byte is ignored, and a shorter text
    // leaves the high bytes zero.
    for (size_t i = 0; i < text.size() && i < 4; ++i) tag |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    return tag;
}

std::string FourCc_ToText(uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

void Utf8_ToUtf16Field(BinaryWriteView view, uint64_t offset, uint64_t capacity, std::string_view text) {
    // The smallest field is one unit, which holds just the terminator. This test comes before the
    // clearing, so a refused capacity leaves the output untouched.
    if (capacity < 2 || capacity % 2 != 0) throw FormatError("invalid UTF-16 field capacity");
    BinaryView_CheckRange(view.size, offset, capacity);
    std::memset(view.data + offset, 0, capacity);

    std::vector<uint16_t> units;
    // A UTF-8 sequence yields no more units than it has bytes (four bytes give two units), so the
    // text's length is enough room.
    units.reserve(text.size() + 1);
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            units.push_back(lead);
            ++i;
            continue;
        }
        uint32_t cp;
        size_t more;
        uint32_t smallest;  // the least code point this length may carry
        // The lead byte's high bits give the sequence length and its low bits start the code
        // point. A stray continuation byte (0x80 to 0xBF) or 0xF8 and above matches no case and is
        // refused.
        if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F, more = 1, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F, more = 2, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07, more = 3, smallest = 0x10000;
        } else {
            throw FormatError("invalid UTF-8 lead byte");
        }
        // Since i < n, the subtraction cannot wrap. The test has to precede the loop below, which
        // reads `more` bytes after the lead without looking at the end again.
        if (more > n - i - 1) throw FormatError("truncated UTF-8 sequence");
        for (size_t k = 1; k <= more; ++k) {
            uint8_t c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) throw FormatError("invalid UTF-8 continuation byte");
            // Six bits are appended per continuation byte. For E2 82 AC, cp goes from 0x2 to 0x82
            // and then to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms are refused: C0 80 would smuggle a NUL that cuts the
        // text, C0 AF a "/" past byte-wise path checks.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp < smallest) {
            throw FormatError("invalid UTF-8 code point");
        }
        if (cp <= 0xFFFF) {
            units.push_back(static_cast<uint16_t>(cp));
        } else {
            // Code points above 0xFFFF become a surrogate pair, high half first. For U+1F600 the
            // remainder is 0xF600, which gives 0xD83D and 0xDE00.
            units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        i += 1 + more;
    }
    // The extra 2 bytes keep room for the zero unit, so an 8-byte field takes at most three units.
    // The terminator itself is not written; it is left over from the clearing above.
    if (static_cast<uint64_t>(units.size()) * 2 + 2 > capacity) throw FormatError("UTF-16 value exceeds fixed field");
    for (size_t k = 0; k < units.size(); ++k) BinaryView_WriteU16(view, offset + 2 * k, units[k]);
}

// Picks the shortest encoding for the code point: one byte below 0x80, two below 0x800, three
// below 0x10000, else four. U+1F600 becomes F0 9F 98 80. It does no checking of its own;
// Utf16Field_ToUtf8 refuses unpaired surrogates before calling it.
static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16Field_ToUtf8(BinaryView view, uint64_t offset, uint64_t length) {
    BinaryView_CheckRange(view.size, offset, length);
    const uint8_t* p = view.data + offset;
    std::string out;
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        uint32_t unit = p[i] | (p[i + 1] << 8);
        if (unit == 0) break;
        // A low surrogate that follows its high half is consumed in the branch below, so one met
        // here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) throw FormatError("unexpected UTF-16 low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The second unit occupies bytes i + 2 and i + 3, and both must lie inside the field
            // before they are read.
            if (i + 3 >= length) throw FormatError("truncated UTF-16 surrogate pair");
            uint32_t low = p[i + 2] | (p[i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF) throw FormatError("invalid UTF-16 surrogate pair");
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low half; the loop's own step then skips the high half.
            i += 2;
            continue;
        }
        AppendUtf8(out, unit);
    }
    return out;
}
