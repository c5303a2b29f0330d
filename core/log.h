// The program's log: "qorvane.log" beside the program file.
//
// Log_Write appends one printf-style line and closes the file again, so every
// line is on disk at once. The formatter keeps the Windows forms that the
// engine's format texts are written in:
// - "%ls" (and "%S") takes a char16_t text, written as UTF-8; a lone surrogate
//   becomes U+FFFD, a null pointer "(null)"; the precision counts UTF-16 units.
//   "%lc" (and "%C") takes one char16_t unit.
// - "%I" before d/i/u/o/x/X means a pointer-sized value, "%I64" a 64-bit and
//   "%I32" a 32-bit one.
// - 'l' on an integer conversion means 32 bits (long is 32-bit on Windows):
//   "%lu" and "%08lX" take uint32_t. Use "ll", "I64", "I", 'z', 't' or 'j' for
//   64-bit values.
// - "%p" prints 16 upper-case hex digits without "0x".
// - "%n" writes nothing (its pointer is taken and ignored).
// Everything else (flags, width, precision, '*', hh h ll z j t L, the float
// conversions) follows printf. Width and precision are capped at 65,536.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

void Log_Write(const char* format, ...);
void Log_WriteV(const char* format, va_list args);

// Formats like Log_Write into a string (no line feed); used by the log and by
// report writers that need the same Windows-style forms.
std::string Log_Format(const char* format, ...);
std::string Log_FormatV(const char* format, va_list args);

// The full path of the log file (the program's folder + "qorvane.log"), in the
// form fopen takes (slashes). Limited to 259 characters: the file name is
// appended only as far as it fits.
std::string Log_Path();

// Test hook: when set, receives every line that Log_Write writes (without the
// line feed), also when the file cannot be opened. Set it only while no other
// thread logs.
using LogCaptureFn = void (*)(const char* line);
extern LogCaptureFn LogHook_Capture;
