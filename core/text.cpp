// Text helpers on UTF-16 engine texts.
#include "core/text.h"

#include <cstdio>

static uint32_t formatDecimal(uint32_t, uint32_t, uint32_t, uint32_t divisor, int64_t value, char16_t* out) {
    char digits[32];
    int64_t shown = divisor > 1 ? value / static_cast<int64_t>(divisor) : value;
    int n = snprintf(digits, sizeof digits, "%lld", static_cast<long long>(shown));
    for (int i = 0; i <= n; ++i) out[i] = static_cast<unsigned char>(digits[i]);
    return static_cast<uint32_t>(n) * 2;
}

// Stand-in of the number formatter: plain decimal digits, no grouping,
// padding or fraction digits yet.
uint32_t Text_FormatNumber(uint32_t flags, uint32_t fractionDigits, uint32_t width, uint32_t divisor, int64_t value,
                           char16_t* out) {
    return formatDecimal(flags, fractionDigits, width, divisor, value, out);
}

TextFormatNumberFn TextHook_FormatNumber = Text_FormatNumber;

uint32_t Text_Length(const char16_t* text) {
    uint32_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    return n;
}

void Path_Combine(char16_t* out, uint32_t capacity, const char16_t* name, const char16_t* folder) {
    if (capacity == 0) return;
    uint32_t n = 0;
    auto put = [&](char16_t c) {
        if (n + 1 < capacity) out[n++] = c;
    };
    uint32_t folderLength = Text_Length(folder);
    for (uint32_t i = 0; i < folderLength; ++i) put(folder[i]);
    if (folderLength > 0 && folder[folderLength - 1] != u'\\') put(u'\\');
    for (const char16_t* p = name; p != nullptr && *p != 0; ++p) put(*p);
    out[n] = 0;
}

uint32_t Text_WidenAscii(uint32_t capacityBytes, char16_t* out, const char* text) {
    uint32_t units = capacityBytes / 2;
    if (units == 0) return 0;
    uint32_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n + 1 < units; ++n) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
    return n * 2;
}

// Stand-in: the locale record and the locale slots come with the date and
// time formatters.
void Locale_Init() {}
