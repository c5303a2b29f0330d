// Rich-text streams: binding placeholders and the four flatteners.
//
// All walks share one reader: it hands out characters and commands with
// their data units, pops back to the inserting stream at the NUL of an
// inserted stream, and follows inserts and continues on request. The
// flatteners differ only in what they write and in what they do at a limit.
#include "data/richtext.h"

#include "core/log.h"
#include "core/ptr32.h"

char16_t* RichTextRuntimeBuffer = nullptr;
uint32_t RichTextRuntimeReadPosition = 0;

uint32_t RichText_DataUnits(char16_t command) {
    switch (RichText_Code(command)) {
    case kRichTextFormat6:
        return 8;
    case 20:
    case 21:
    case 22:
        return 2;
    case kRichTextInsert:
    case kRichTextContinue:
    case kRichTextCode26:
        return 4;
    default:
        return 0;
    }
}

static void putWord(char16_t* units, uint32_t value) {
    units[0] = static_cast<char16_t>(value & 0xFFFF);
    units[1] = static_cast<char16_t>(value >> 16);
}

uint32_t RichText_BindPlaceholder(uint32_t placeholder, const void* stream, char16_t* text) {
    if (text == nullptr) return 0;
    uint32_t address = Ptr32_FromPointer(stream);
    for (char16_t* p = text; *p != 0;) {
        char16_t unit = *p++;
        if (!RichText_IsCommand(unit)) continue;
        uint32_t code = RichText_Code(unit);
        if ((code == kRichTextInsert || code == kRichTextContinue) && RichText_DataWord(p + 2) == placeholder) {
            putWord(p, address);
        }
        p += RichText_DataUnits(unit);
    }
    return 0;
}

uint32_t RichText_BindCode26Pointers(const void* address, char16_t* text) {
    if (text == nullptr) return 0;
    uint32_t field = Ptr32_FromPointer(address);
    for (char16_t* p = text; *p != 0;) {
        char16_t unit = *p++;
        if (!RichText_IsCommand(unit)) continue;
        if (RichText_Code(unit) == kRichTextCode26) putWord(p, field);
        p += RichText_DataUnits(unit);
    }
    return 0;
}

namespace {

// The reader over nested streams.
struct Reader {
    const char16_t* at;
    const char16_t* stack[kRichTextMaxDepth];
    uint32_t depth = 0;
    uint32_t follows = 0;

    explicit Reader(const char16_t* text) : at(text != nullptr ? text : u"") {}

    // The next unit, its data at `data`; false at the end of the outermost
    // stream. The reader stands after the item's data afterwards.
    bool next(char16_t* unit, const char16_t** data) {
        while (*at == 0) {
            if (depth == 0) return false;
            at = stack[--depth];
        }
        *unit = *at++;
        *data = at;
        if (RichText_IsCommand(*unit)) at += RichText_DataUnits(*unit);
        return true;
    }

    enum Follow { kFollowed, kNullStream, kTooDeep, kTooMany };
    // Follows the insert or continue whose data is at `data` (the reader
    // already stands after it).
    Follow follow(uint32_t code, const char16_t* data) {
        const char16_t* stream = Ptr32_ToPointer<const char16_t>(RichText_DataWord(data));
        if (stream == nullptr) return kNullStream;
        if (follows >= kRichTextMaxFollows) return kTooMany;
        if (code == kRichTextInsert) {
            if (depth >= kRichTextMaxDepth) return kTooDeep;
            stack[depth++] = at;
        }
        ++follows;
        at = stream;
        return kFollowed;
    }
};

}  // namespace

// The 8-bit walk of both byte flatteners; the bytes used with the NUL, or 0
// when the text was cut.
static uint32_t flattenBytes(uint32_t capacity, char* buffer, const char16_t* text) {
    if (capacity == 0 || buffer == nullptr) return 0;
    uint32_t used = 0;
    uint32_t room = capacity - 1;  // one byte for the NUL
    auto cut = [&]() -> uint32_t {
        buffer[used > 0 ? used - 1 : 0] = '\0';
        return 0;
    };
    Reader reader(text);
    char16_t unit;
    const char16_t* data;
    while (reader.next(&unit, &data)) {
        if (!RichText_IsCommand(unit)) {
            if (unit >= 256) continue;
            if (used + 1 > room) return cut();
            buffer[used++] = static_cast<char>(unit);
            continue;
        }
        uint32_t code = RichText_Code(unit);
        if (code == kRichTextSpace) {
            if (used + 1 > room) return cut();
            buffer[used++] = ' ';
        } else if (code == kRichTextLineBreak) {
            if (used + 2 > room) return cut();
            buffer[used++] = '\r';
            buffer[used++] = '\n';
        } else if (code == kRichTextInsert || code == kRichTextContinue) {
            Reader::Follow result = reader.follow(code, data);
            if (result == Reader::kTooDeep || result == Reader::kTooMany) return cut();
        }
    }
    buffer[used] = '\0';
    return used + 1;
}

bool RichText_FlattenToBytes(uint32_t capacity, char* buffer, const char16_t* text) {
    return flattenBytes(capacity, buffer, text) != 0;
}

uint32_t RichText_FlattenToBytesCounted(uint32_t capacity, char* buffer, const char16_t* text) {
    uint32_t used = flattenBytes(capacity, buffer, text);
    return used != 0 ? used : 20;
}

bool RichText_FlattenToUtf16(uint32_t capacity, char16_t* buffer, const char16_t* text, uint32_t* outBytes) {
    uint32_t written = 0;       // units
    uint32_t lastItem = 0;      // where the last written character or command begins
    auto remaining = [&] { return capacity - 2 * written; };
    auto finish = [&](bool whole) {
        if (whole && remaining() >= 2) {
            buffer[written] = 0;
        } else {
            // The last item gives way to the NUL, whole: a command is never
            // left with part of its data.
            written = lastItem;
            if (capacity >= 2) buffer[written] = 0;
            whole = false;
        }
        if (outBytes != nullptr) *outBytes = 2 * written;
        return whole;
    };
    if (buffer == nullptr) {
        if (outBytes != nullptr) *outBytes = 0;
        return false;
    }
    Reader reader(text);
    char16_t unit;
    const char16_t* data;
    while (reader.next(&unit, &data)) {
        if (!RichText_IsCommand(unit)) {
            if (remaining() < 3) return finish(false);
            lastItem = written;
            buffer[written++] = unit;
            continue;
        }
        uint32_t code = RichText_Code(unit);
        if (code == kRichTextInsert || code == kRichTextContinue) {
            Reader::Follow result = reader.follow(code, data);
            if (result == Reader::kTooDeep || result == Reader::kTooMany) return finish(false);
            continue;
        }
        uint32_t dataUnits = RichText_DataUnits(unit);
        if (dataUnits > 0) {
            // 6, 20 to 22 and 26: the command and its data, with room left for the NUL.
            if (remaining() <= 2 * (1 + dataUnits)) return finish(false);
            lastItem = written;
            buffer[written++] = unit;
            for (uint32_t i = 0; i < dataUnits; ++i) buffer[written++] = data[i];
            continue;
        }
        if (remaining() < 3) return finish(false);
        lastItem = written;
        buffer[written++] = static_cast<char16_t>(kRichTextCommandBit + code);
    }
    return finish(true);
}

void RichTextCommandStream_FlattenNestedToRuntimeBuffer(const char16_t* text) {
    static bool nullStreamLogged = false;
    char16_t* out = RichTextRuntimeBuffer;
    if (out == nullptr) return;
    uint32_t written = 0;
    uint32_t lastItem = 0;
    Reader reader(text);
    char16_t unit;
    const char16_t* data;
    while (reader.next(&unit, &data)) {
        uint32_t left = kRichTextRuntimeUnits - written;
        if (!RichText_IsCommand(unit)) {
            if (left > 0) {
                lastItem = written;
                out[written++] = unit;
            }
            continue;
        }
        uint32_t code = RichText_Code(unit);
        if (code == kRichTextInsert || code == kRichTextContinue) {
            // Too deep or too many streams: the insert is dropped with its data.
            if (reader.follow(code, data) == Reader::kNullStream && !nullStreamLogged) {
                nullStreamLogged = true;
                Log_Write("RichTextCommandStream_FlattenNestedToRuntimeBuffer: NULL nested stream skipped");
            }
            continue;
        }
        uint32_t dataUnits = RichText_DataUnits(unit);
        if (code == kRichTextFormat6 || code == kRichTextCode26) {
            if (left > 1 + dataUnits) {
                lastItem = written;
                out[written++] = unit;
                for (uint32_t i = 0; i < dataUnits; ++i) out[written++] = data[i];
            }
            continue;
        }
        if (code == 7 || code >= 19) continue;  // 19 to 23 and 27 to 31 are not copied; their data is skipped
        if (left > 0) {
            lastItem = written;
            out[written++] = unit;
        }
    }
    if (written == kRichTextRuntimeUnits) written = lastItem;
    out[written] = 0;
    RichTextRuntimeReadPosition = 0;
}

uint32_t RichText_CleanUntrusted(char16_t* text, uint32_t capacityUnits) {
    if (text == nullptr || capacityUnits == 0) return 0;
    uint32_t read = 0, write = 0;
    while (read < capacityUnits - 1) {
        char16_t unit = text[read];
        if (unit == 0) break;
        if (!RichText_IsCommand(unit)) {
            text[write++] = text[read++];
            continue;
        }
        uint32_t dataUnits = RichText_DataUnits(unit);
        if (read + dataUnits >= capacityUnits - 1) break;  // its data would reach the last unit
        uint32_t code = RichText_Code(unit);
        if (code == kRichTextInsert || code == kRichTextContinue) {
            read += 1 + dataUnits;
            continue;
        }
        for (uint32_t i = 0; i <= dataUnits; ++i) text[write++] = text[read++];
        if (code == kRichTextCode26) putWord(text + write - 4, 0);
    }
    text[write] = 0;
    return write;
}
