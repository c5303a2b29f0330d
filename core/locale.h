// The user's locale and the local date and time, reached through seven slots.
//
// Locale_Init reads the user's locale once (on Linux through the C library,
// which follows LC_ALL, LC_* and LANG); without one (unset, "C" or "POSIX")
// the record takes a fixed English form: "." and ",", "-", month/day/year with
// "/", 12-hour time with ":" and "AM"/"PM". Only the date and time formatters
// use the record; numbers are formatted with fixed constants.
#pragma once

#include <cstdint>

inline constexpr uint32_t kLocaleTextUnits = 8;  // each text keeps at most 6 characters

struct LocaleRecord {
    uint32_t languageId;  // Windows language id: primary language in the low 10 bits
    char16_t decimalSeparator[kLocaleTextUnits];
    char16_t thousandsSeparator[kLocaleTextUnits];
    char16_t grouping[kLocaleTextUnits];
    char16_t negativeSign[kLocaleTextUnits];
    char16_t dateSeparator[kLocaleTextUnits];
    char16_t timeSeparator[kLocaleTextUnits];
    char16_t amDesignator[kLocaleTextUnits];
    char16_t pmDesignator[kLocaleTextUnits];
    uint32_t dateOrder;   // 0 month-day-year, 1 day-month-year, 2 year-month-day
    uint32_t timeFormat;  // 0 12-hour, 1 24-hour
};
extern LocaleRecord UserLocale;

// What the C library reports of a locale, in its own terms.
struct LocaleSource {
    const char* name;          // the locale name (LC_ALL, else LC_MESSAGES, else LANG); null or "" when none
    const char* radix;         // nl_langinfo(RADIXCHAR)
    const char* thousands;     // nl_langinfo(THOUSEP)
    const char* grouping;      // nl_langinfo(GROUPING): group sizes as bytes
    const char* negativeSign;  // the locale's negative sign; "" means "-"
    const char* dateFormat;    // nl_langinfo(D_FMT), e.g. "%d.%m.%Y"
    const char* timeFormat;    // nl_langinfo(T_FMT), e.g. "%H:%M:%S"
    const char* am;            // nl_langinfo(AM_STR)
    const char* pm;            // nl_langinfo(PM_STR)
};
// Fills a record from what the C library reports: the fixed English form,
// overridden by every field that is not null; the language id comes from the
// name.
void Locale_RecordFromSource(LocaleRecord* record, const LocaleSource* source);
// Windows language id of a locale name such as "de_DE.UTF-8" (0x0409 for none).
uint32_t Locale_LanguageIdOfName(const char* name);

// Installs the seven locale slots and reads the user's locale into UserLocale.
void Locale_Init();

// The slots' functions; `out` is a UTF-16 buffer, results are bytes written
// (the NUL not counted) unless said otherwise.
uint32_t Locale_ComputerName(char16_t* out);  // copies all 64 bytes of ComputerNameText
uint32_t Locale_CurrentDate();                // year << 16 | month << 8 | day
uint32_t Locale_CurrentTime();                // hour << 16 | minute << 8 | second
uint32_t Locale_FormatDate(char16_t* out);    // today in the locale's order with its separator
uint32_t Locale_FormatHoursMinutes(uint32_t hours, uint32_t minutes, char16_t* out);
uint32_t Locale_FormatCurrentTime(char16_t* out);
uint32_t Locale_CountryCode();  // telephone country code of the user's language, 0 when unknown

extern uint32_t (*LocaleHook_ComputerName)(char16_t* out);
extern uint32_t (*LocaleHook_CurrentDate)();
extern uint32_t (*LocaleHook_CurrentTime)();
extern uint32_t (*LocaleHook_FormatDate)(char16_t* out);
extern uint32_t (*LocaleHook_FormatHoursMinutes)(uint32_t hours, uint32_t minutes, char16_t* out);
extern uint32_t (*LocaleHook_FormatCurrentTime)(char16_t* out);
extern uint32_t (*LocaleHook_CountryCode)();
