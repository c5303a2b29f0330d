// The program's log: "qorvane.log" beside the program file.
//
// Log_Write appends one printf-style line and closes the file again, so every
// line is on disk at once. Engine texts are UTF-16: "%ls" takes a char16_t
// text (written as UTF-8); "%I" before d/u/x/X means a pointer-sized value, as
// on Windows. Everything else follows printf.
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

// The full path of the log file (the program's folder + "qorvane.log").
std::string Log_Path();
