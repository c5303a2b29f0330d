// Text helpers on UTF-16 engine texts, and the locale.
#pragma once

#include <cstdint>

// Number formatter: (flags, fraction digits, width, divisor, value, out) to bytes written.
using TextFormatNumberFn = uint32_t (*)(uint32_t flags, uint32_t fractionDigits, uint32_t width, uint32_t divisor,
                                        int64_t value, char16_t* out);
extern TextFormatNumberFn TextHook_FormatNumber;
uint32_t Text_FormatNumber(uint32_t flags, uint32_t fractionDigits, uint32_t width, uint32_t divisor, int64_t value,
                           char16_t* out);

// out := folder, a backslash when needed, then name; NUL-terminated within capacity.
void Path_Combine(char16_t* out, uint32_t capacity, const char16_t* name, const char16_t* folder);
// Widens an 8-bit text into `out` (capacity in bytes); bytes written.
uint32_t Text_WidenAscii(uint32_t capacityBytes, char16_t* out, const char* text);
uint32_t Text_Length(const char16_t* text);

// Reads the user's locale into the locale record and installs the locale slots.
void Locale_Init();
