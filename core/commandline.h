// The command line: the program path, up to three plain arguments and the
// option list that the engine's parts look options up in.
//
// Options are the parts that begin with '-' or '/'; their text after the sign
// is stored upper-cased outside double quotes, NUL-terminated, one after the
// other in CommandLineOptionList (at most 255 bytes, the last byte stays 0).
// An empty option (a lone sign) makes no entry, since an empty entry ends the
// list. Plain arguments are stored without their quotes; unquoted ones
// upper-cased. A part that does not fit keeps what fits and sets
// CommandLineTruncated.
#pragma once

#include <cstdint>

inline constexpr int kCommandLinePartBytes = 256;

extern char CommandLineOptionList[256];
extern char CommandLineProgramPath[kCommandLinePartBytes];
extern char CommandLineArguments[3][kCommandLinePartBytes];
extern uint8_t CommandLineTruncated;

// Looks an option up: the first entry whose first `length` bytes equal those
// of `name`. Whole-word switches pass the length with the NUL, prefixes
// without it; the value of a prefix option follows the prefix in the entry.
using CommandLineFindOptionFn = const char* (*)(uint32_t length, const char* name);
extern CommandLineFindOptionFn CommandLineHook_FindOption;

// Parses the raw command-line text (OsCommandLine_Get) and installs
// CommandLine_FindOption; logs once when a part was truncated. Every parse
// starts from empty buffers and a clear flag.
void CommandLine_Parse();
// The same on a given text, for tests.
void CommandLine_ParseText(const char* text);
const char* CommandLine_FindOption(uint32_t length, const char* name);
