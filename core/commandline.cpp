// The command-line parser and the option lookup.
//
// The raw text splits at blanks. The first part is the program path; parts
// that begin with '-' or '/' are options, stored without their sign,
// upper-cased outside double quotes, one NUL-terminated entry after the other
// in CommandLineOptionList; other parts are plain arguments, of which the
// first three are kept. Every buffer keeps what fits and raises the
// truncation flag for the rest.
#include "core/commandline.h"

#include <cstring>

#include "core/log.h"
#include "os/commandline.h"

char CommandLineOptionList[256];
char CommandLineProgramPath[kCommandLinePartBytes];
char CommandLineArguments[3][kCommandLinePartBytes];
uint8_t CommandLineTruncated = 0;
// Set from the start, so that a lookup before the parse finds nothing instead
// of calling through a null slot.
CommandLineFindOptionFn CommandLineHook_FindOption = CommandLine_FindOption;

static char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies the rest of a part into a NUL-terminated buffer of `capacity`
// bytes, from `p` up to `stop` (blank or quote) or the end of the text;
// upper-cased when asked. Returns the position after the copied stretch.
static const char* copyPart(const char* p, char stop, bool upper, char* buffer, size_t capacity) {
    size_t n = 0;
    for (; *p != '\0' && *p != stop; ++p) {
        if (n + 1 < capacity) {
            buffer[n++] = upper ? toUpper(*p) : *p;
        } else {
            CommandLineTruncated = 1;
        }
    }
    buffer[n] = '\0';
    return p;
}

// Skips a part that has no buffer left (a fourth plain argument).
static const char* skipPart(const char* p, char stop) {
    while (*p != '\0' && *p != stop) ++p;
    return p;
}

// Appends one option (the text after its sign) to the option list. The list
// holds at most 255 bytes and its last byte stays 0, so every entry, its NUL
// included, lies in the first 255 bytes.
static const char* appendOption(const char* p, size_t& used) {
    constexpr size_t kUsable = sizeof CommandLineOptionList - 1;
    size_t start = used;
    bool quoted = false;
    for (; *p != '\0' && (quoted || *p != ' '); ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            c = toUpper(c);
        }
        // Room for this byte and the entry's NUL.
        if (used + 1 < kUsable) {
            CommandLineOptionList[used++] = c;
        } else {
            CommandLineTruncated = 1;
        }
    }
    // An empty option (a lone '-' or '/', or one that found no room) would
    // read as the end of the list and hide every later option: leave it out.
    if (used == start) {
        return p;
    }
    CommandLineOptionList[used++] = '\0';
    return p;
}

void CommandLine_ParseText(const char* text) {
    CommandLineHook_FindOption = CommandLine_FindOption;
    memset(CommandLineOptionList, 0, sizeof CommandLineOptionList);
    memset(CommandLineProgramPath, 0, sizeof CommandLineProgramPath);
    memset(CommandLineArguments, 0, sizeof CommandLineArguments);
    CommandLineTruncated = 0;
    const char* p = text != nullptr ? text : "";

    // The program path: quoted up to the next quote, else up to the first blank.
    if (*p == '"') {
        p = copyPart(p + 1, '"', false, CommandLineProgramPath, sizeof CommandLineProgramPath);
        if (*p == '"') ++p;
    } else {
        p = copyPart(p, ' ', false, CommandLineProgramPath, sizeof CommandLineProgramPath);
    }

    size_t optionBytes = 0;
    int arguments = 0;
    while (true) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        if (*p == '-' || *p == '/') {
            p = appendOption(p + 1, optionBytes);
        } else if (*p == '"') {
            // A quoted plain argument, without its quotes, copied unchanged.
            if (arguments < 3) {
                p = copyPart(p + 1, '"', false, CommandLineArguments[arguments], kCommandLinePartBytes);
            } else {
                p = skipPart(p + 1, '"');
            }
            if (*p == '"') ++p;
            if (arguments < 3) ++arguments;
        } else {
            if (arguments < 3) {
                p = copyPart(p, ' ', true, CommandLineArguments[arguments], kCommandLinePartBytes);
            } else {
                p = skipPart(p, ' ');
            }
            if (arguments < 3) ++arguments;
        }
    }
    if (CommandLineTruncated != 0) {
        Log_Write("CommandLine_Parse: a part longer than its 256-byte buffer was truncated");
    }
}

void CommandLine_Parse() { CommandLine_ParseText(OsCommandLine_Get()); }

const char* CommandLine_FindOption(uint32_t length, const char* name) {
    if (name == nullptr) return nullptr;
    const char* entry = CommandLineOptionList;
    const char* end = CommandLineOptionList + sizeof CommandLineOptionList;
    // The last byte is always 0, so every entry ends inside the buffer.
    while (entry < end && *entry != '\0') {
        if (strncmp(entry, name, length) == 0) return entry;
        entry += strlen(entry) + 1;
    }
    return nullptr;
}
