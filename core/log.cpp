// PROVISIONAL: replaced by the full formatter (%ls as UTF-16, %I forms).
#include "core/log.h"

#include <cstdio>

std::string Log_FormatV(const char* format, va_list args) {
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

std::string Log_Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = Log_FormatV(format, args);
    va_end(args);
    return s;
}

std::string Log_Path() { return "qorvane.log"; }

void Log_WriteV(const char* format, va_list args) {
    FILE* f = fopen(Log_Path().c_str(), "a");
    if (f == nullptr) return;
    std::string line = Log_FormatV(format, args);
    fputs(line.c_str(), f);
    fputc('\n', f);
    fclose(f);
}

void Log_Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log_WriteV(format, args);
    va_end(args);
}
