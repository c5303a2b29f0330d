// The command-line text that Windows hands a program, rebuilt from argv.
//
// The engine reads options from this one text with its own simple parser:
// parts split at blanks, option values in double quotes. The shell has
// already removed the quotes a user typed, so they are put back here where
// the engine expects them.
#include "os/commandline.h"

#include <cstring>

// Built once at start, before other threads run; read-only afterwards. Never
// destroyed, so that it stays readable during the shutdown of the process.
static std::string& commandLineText() {
    static std::string* text = new std::string;
    return *text;
}

static bool holdsBlankOrQuote(const char* text) { return strpbrk(text, " \t\n\v\"") != nullptr; }

// Windows quoting: the inverse of how CommandLineToArgv splits a part.
static std::string quoteWindows(const char* text) {
    std::string out = "\"";
    for (const char* p = text;; ++p) {
        size_t backslashes = 0;
        while (*p == '\\') ++backslashes, ++p;
        if (*p == '\0') {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (*p == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out.push_back(*p);
    }
    out.push_back('"');
    return out;
}

// The position of '=' in a -KEY=value or /KEY=value part, or 0.
static size_t optionValueSign(const char* text) {
    if (text[0] != '-' && text[0] != '/') return 0;
    const char* sign = strchr(text + 1, '=');
    if (sign == nullptr || sign == text + 1) return 0;
    for (const char* p = text + 1; p < sign; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '"') return 0;
    }
    return static_cast<size_t>(sign - text);
}

std::string OsCommandLine_QuotePart(const char* argument, int index) {
    if (argument == nullptr) argument = "";
    if (index == 0) {
        std::string path;
        for (const char* p = argument; *p != '\0'; ++p) {
            if (*p != '"') path.push_back(*p);
        }
        if (path.empty() || strpbrk(path.c_str(), " \t") != nullptr) return "\"" + path + "\"";
        return path;
    }
    if (size_t sign = optionValueSign(argument); sign != 0) {
        const char* value = argument + sign + 1;
        size_t length = strlen(value);
        bool quoted = length >= 2 && value[0] == '"' && value[length - 1] == '"' &&
                      memchr(value + 1, '"', length - 2) == nullptr;
        if (quoted) return argument;
        std::string out(argument, sign + 1);
        out.push_back('"');
        for (const char* p = value; *p != '\0'; ++p) {
            if (*p != '"') out.push_back(*p);
        }
        out.push_back('"');
        return out;
    }
    if (argument[0] == '\0' || holdsBlankOrQuote(argument)) return quoteWindows(argument);
    return argument;
}

void OsCommandLine_Build(int argc, char** argv) {
    std::string text;
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        if (i > 0) text.push_back(' ');
        text += OsCommandLine_QuotePart(argv[i], i);
    }
    commandLineText() = std::move(text);
}

const char* OsCommandLine_Get() {
    return commandLineText().c_str();
}
