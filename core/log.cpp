// The log file and the formatter with the Windows forms of the engine's
// format texts.
//
// The formatter walks the format itself and hands every single conversion to
// snprintf with the argument read at its real type, so printf's flags, width
// and precision rules apply unchanged; only the forms that differ on Windows
// ("%ls" with UTF-16 texts, "%I", 32-bit 'l', "%p") are handled here.
#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "os/process.h"

LogCaptureFn LogHook_Capture = nullptr;

static constexpr int kMaxFieldWidth = 65536;

// Appends one snprintf conversion to `out`.
__attribute__((format(printf, 2, 3))) static void appendPrintf(std::string& out, const char* format, ...) {
    va_list probe;
    va_start(probe, format);
    va_list write;
    va_copy(write, probe);
    int length = vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (length > 0) {
        size_t old = out.size();
        out.resize(old + static_cast<size_t>(length) + 1);
        vsnprintf(&out[old], static_cast<size_t>(length) + 1, format, write);
        out.resize(old + static_cast<size_t>(length));
    }
    va_end(write);
}

static bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
static bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends `text` padded with blanks to `width` characters (code points).
static void appendPadded(std::string& out, const std::string& text, size_t characters, int width, bool left) {
    size_t pad = width > 0 && static_cast<size_t>(width) > characters ? static_cast<size_t>(width) - characters : 0;
    if (!left) out.append(pad, ' ');
    out += text;
    if (left) out.append(pad, ' ');
}

// A UTF-16 text as UTF-8; `precision` (or -1) limits the units read. A pair
// that the precision would split is left out whole.
static void appendWideText(std::string& out, const char16_t* text, int precision, int width, bool left) {
    if (text == nullptr) {
        appendPadded(out, "(null)", 6, width, left);
        return;
    }
    std::string utf8;
    size_t characters = 0;
    size_t limit = precision < 0 ? SIZE_MAX : static_cast<size_t>(precision);
    for (size_t i = 0; i < limit && text[i] != 0; ++i) {
        uint32_t unit = text[i];
        uint32_t code = unit;
        if (isHighSurrogate(unit)) {
            // The precision ends the field before its next unit, which is
            // never read: a pair is not halved, and a field that ends on a
            // high surrogate may end its buffer there.
            if (i + 1 >= limit) break;
            if (isLowSurrogate(text[i + 1])) {
                code = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
                ++i;
            } else {
                code = 0xFFFD;
            }
        } else if (isLowSurrogate(unit)) {
            code = 0xFFFD;
        }
        Text_AppendUtf8(utf8, code);
        ++characters;
    }
    appendPadded(out, utf8, characters, width, left);
}

enum class ArgSize { Default, Char, Short, Bits32, Bits64, LongDouble };

// Reads a decimal field of the format, saturated at kMaxFieldWidth.
static int readNumber(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = std::min(value * 10 + (*p - '0'), kMaxFieldWidth);
        ++p;
    }
    return value;
}

std::string Log_FormatV(const char* format, va_list args) {
    std::string out;
    if (format == nullptr) return out;
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* next = strchr(p, '%');
            size_t n = next != nullptr ? static_cast<size_t>(next - p) : strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        const char* start = p++;
        std::string flags;
        while (*p != '\0' && strchr("-+ #0'", *p) != nullptr) flags.push_back(*p++);
        int width = -1;
        if (*p == '*') {
            ++p;
            int value = va_arg(ap, int);
            if (value < 0) {
                flags.push_back('-');
                value = value == INT32_MIN ? kMaxFieldWidth : -value;
            }
            width = std::min(value, kMaxFieldWidth);
        } else if (*p >= '0' && *p <= '9') {
            width = readNumber(p);
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int value = va_arg(ap, int);
                precision = value < 0 ? -1 : std::min(value, kMaxFieldWidth);
            } else {
                precision = readNumber(p);
            }
        }
        ArgSize size = ArgSize::Default;
        if (p[0] == 'h' && p[1] == 'h') {
            size = ArgSize::Char, p += 2;
        } else if (p[0] == 'h') {
            size = ArgSize::Short, p += 1;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = ArgSize::Bits64, p += 2;
        } else if (p[0] == 'l' || p[0] == 'w') {
            size = ArgSize::Bits32, p += 1;
        } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            size = ArgSize::Bits64, p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            size = ArgSize::Bits32, p += 3;
        } else if (p[0] == 'I' || p[0] == 'z' || p[0] == 't' || p[0] == 'j' || p[0] == 'q') {
            size = ArgSize::Bits64, p += 1;
        } else if (p[0] == 'L') {
            size = ArgSize::LongDouble, p += 1;
        }
        char conversion = *p;
        if (conversion == '\0') {
            out.append(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;

        // The single conversion for snprintf: flags, width and precision as
        // given ('*' already read), and the length that matches the argument.
        std::string spec(1, '%');
        spec += flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) {
            spec += '.';
            spec += std::to_string(precision);
        }
        bool left = flags.find('-') != std::string::npos;

        switch (conversion) {
        case 'd':
        case 'i':
            switch (size) {
            case ArgSize::Char: appendPrintf(out, (spec + "hh" + conversion).c_str(), va_arg(ap, int)); break;
            case ArgSize::Short: appendPrintf(out, (spec + "h" + conversion).c_str(), va_arg(ap, int)); break;
            case ArgSize::Bits64:
            case ArgSize::LongDouble:
                appendPrintf(out, (spec + "ll" + conversion).c_str(), va_arg(ap, long long));
                break;
            default: appendPrintf(out, (spec + conversion).c_str(), va_arg(ap, int)); break;
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            switch (size) {
            case ArgSize::Char: appendPrintf(out, (spec + "hh" + conversion).c_str(), va_arg(ap, unsigned)); break;
            case ArgSize::Short: appendPrintf(out, (spec + "h" + conversion).c_str(), va_arg(ap, unsigned)); break;
            case ArgSize::Bits64:
            case ArgSize::LongDouble:
                appendPrintf(out, (spec + "ll" + conversion).c_str(), va_arg(ap, unsigned long long));
                break;
            default: appendPrintf(out, (spec + conversion).c_str(), va_arg(ap, unsigned)); break;
            }
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (size == ArgSize::LongDouble) {
                appendPrintf(out, (spec + "L" + conversion).c_str(), va_arg(ap, long double));
            } else {
                appendPrintf(out, (spec + conversion).c_str(), va_arg(ap, double));
            }
            break;
        case 'c':
        case 'C':
            if (size == ArgSize::Bits32 || (conversion == 'C' && size != ArgSize::Short)) {
                char16_t unit[2] = {static_cast<char16_t>(va_arg(ap, int)), 0};
                if (unit[0] == 0) {
                    appendPadded(out, std::string(1, '\0'), 1, width, left);
                } else {
                    appendWideText(out, unit, -1, width, left);
                }
            } else {
                appendPrintf(out, (spec + "c").c_str(), va_arg(ap, int));
            }
            break;
        case 's':
        case 'S':
            if (size == ArgSize::Bits32 || (conversion == 'S' && size != ArgSize::Short)) {
                appendWideText(out, va_arg(ap, const char16_t*), precision, width, left);
            } else {
                const char* text = va_arg(ap, const char*);
                appendPrintf(out, (spec + "s").c_str(), text != nullptr ? text : "(null)");
            }
            break;
        case 'p': {
            char digits[24];
            snprintf(digits, sizeof digits, "%016llX",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
            appendPadded(out, digits, 16, width, left);
            break;
        }
        case 'n':
            (void)va_arg(ap, void*);
            break;
        case '%':
            out.push_back('%');
            break;
        default:
            // Not a conversion: the text stands as written.
            out.append(start, static_cast<size_t>(p - start));
            break;
        }
    }
    va_end(ap);
    return out;
}

std::string Log_Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = Log_FormatV(format, args);
    va_end(args);
    return s;
}

std::string Log_Path() {
    // The program path in the engine's form (backslashes), at most 259
    // characters as GetModuleFileNameA gives it into a 260-byte buffer.
    char module[260];
    OsProcess_ModulePath(module, sizeof module);
    const char* lastSeparator = strrchr(module, '\\');
    size_t folder = lastSeparator != nullptr ? static_cast<size_t>(lastSeparator - module) + 1 : 0;
    std::string path(module, folder);
    static const char kName[] = "qorvane.log";
    size_t room = folder < 259 ? 259 - folder : 0;
    path.append(kName, std::min(room, sizeof kName - 1));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void Log_WriteV(const char* format, va_list args) {
    std::string line = Log_FormatV(format, args);
    if (LogHook_Capture != nullptr) LogHook_Capture(line.c_str());
    // Opened for appending and closed again for every line, so each line is
    // on disk at once. The text and its line feed go out in one write call
    // (a stdio buffer could split a long line into several), and appending
    // writes never land inside another's, so lines of several threads never
    // mix inside a line.
    int file = open(Log_Path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return;
    line.push_back('\n');
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(file, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(file);
}

void Log_Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log_WriteV(format, args);
    va_end(args);
}
