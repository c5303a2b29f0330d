// The user's locale, the local date and time, and the computer name (see
// locale.h).
//
// The locale is read once at start and never refreshed. Its texts come from
// the C library as UTF-8 and are kept as UTF-16, at most six units each.
#include "core/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/files.h"
#include "core/text.h"

// Turns what the C library reports about the user's locale into one fixed-size record, then
// formats dates and times from it. At start the environment picks a locale, its strings are
// gathered in a LocaleSource, and Locale_RecordFromSource lays them over English defaults in
// UserLocale. The formatters take the clock as packed integers through replaceable function
// pointers and build UTF-16 text piece by piece. The record is filled with English while the
// program loads, so formatting works before Locale_Init, which installs the pointers and reads the
// real locale.
LocaleRecord UserLocale;

// These pointers are null until Locale_Init sets them. Locale_FormatDate and
// Locale_FormatCurrentTime read the clock through their hooks, so replacing one changes the time
// they print.
uint32_t (*LocaleHook_ComputerName)(char16_t* out);
uint32_t (*LocaleHook_CurrentDate)();
uint32_t (*LocaleHook_CurrentTime)();
uint32_t (*LocaleHook_FormatDate)(char16_t* out);
uint32_t (*LocaleHook_FormatHoursMinutes)(uint32_t hours, uint32_t minutes, char16_t* out);
uint32_t (*LocaleHook_FormatCurrentTime)(char16_t* out);
uint32_t (*LocaleHook_CountryCode)();

static constexpr uint32_t kEnglishUnitedStates = 0x0409;

// Decodes UTF-8 into a record text: at most six units and the NUL; a byte
// that starts no valid sequence stands for itself.
static void setText(char16_t* out, const char* text) {
    // The limit passed is 7, which counts the NUL, so longer texts are cut to fit the record's
    // arrays.
    Text_Utf8OrBytesToWide(text, strlen(text), out, kLocaleTextUnits - 1);
}

struct LanguageRow {
    const char* code;
    uint32_t primary;
};
// "nb" and "no" share one id. Codes are matched whole, so the order of the rows doesn't matter.
static const LanguageRow kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
    {"tr", 0x1F}, {"uk", 0x22},
};

// Cuts the name at the first '_', '.' or '@' and looks up what is left: "de_DE.UTF-8" becomes
// "de", row 0x07, result 0x0407. The region is dropped, so "de_AT" gives 0x0407 too.
uint32_t Locale_LanguageIdOfName(const char* name) {
    if (name == nullptr || name[0] == '\0' || strcmp(name, "POSIX") == 0 || strcmp(name, "C") == 0 ||
        strncmp(name, "C.", 2) == 0) {
        return kEnglishUnitedStates;
    }
    size_t length = strcspn(name, "_.@");
    for (const LanguageRow& row : kLanguages) {
        // Comparing lengths first stops a shorter code from matching the start of a longer one.
        if (strlen(row.code) == length && strncmp(row.code, name, length) == 0) return 0x0400 | row.primary;
    }
    return 0;  // a language without a Windows id of ours
}

// glibc's group sizes ("\3\3": threes repeating) in the Windows form ("3;0").
static std::string windowsGrouping(const char* sizes) {
    std::string groups[8];
    uint32_t count = 0;
    bool repeats = true;
    for (const char* p = sizes; *p != 0 && count < 8; ++p) {
        // A byte of CHAR_MAX means no further grouping. That is 127 or 255 depending on whether
        // char is signed, and the test catches both.
        if (static_cast<unsigned char>(*p) >= 127) {
            repeats = false;
            break;
        }
        groups[count++] = std::to_string(static_cast<unsigned char>(*p));
    }
    if (count == 0) return "0";
    while (repeats && count > 1 && groups[count - 1] == groups[count - 2]) --count;
    // Equal trailing groups have been folded by now, since a repeating last group already implies
    // them. "\3\3" gives "3;0" and "\3\2" gives "3;2;0", while "\3" followed by CHAR_MAX gives
    // plain "3", with no repeat mark.
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) out += ';';
        out += groups[i];
    }
    return repeats ? out + ";0" : out;
}

// The conversions of a strftime format in order ('D' and 'F' expanded), and
// the text between the first two of them.
static std::string conversionsOf(const char* format, std::string* separator) {
    std::string letters;
    std::string between;
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            // With one conversion stored, this is the text before the second; anything earlier or
            // later is ignored. "%d.%m.%Y" yields the letters "dmY" and the separator ".".
            if (letters.size() == 1) between.push_back(*p);
            continue;
        }
        ++p;
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') ++p;
        // A format ending inside a conversion must stop here, or the loop's own increment would
        // step past the terminator.
        if (*p == 0) break;
        // Composite conversions stand for their parts and their separator.
        const char* parts = nullptr;
        char joiner = 0;
        switch (*p) {
        case 'D': parts = "mdy", joiner = '/'; break;
        case 'F': parts = "Ymd", joiner = '-'; break;
        case 'T': parts = "HMS", joiner = ':'; break;
        case 'R': parts = "HM", joiner = ':'; break;
        case 'r': parts = "IMSp", joiner = ':'; break;
        default: letters.push_back(*p); break;
        }
        if (parts != nullptr) {
            // The joiner counts as the separator only if the composite comes first, so this has to
            // be tested before its letters are added. "%D" alone yields "mdy" and "/".
            if (letters.empty()) between.assign(1, joiner);
            for (; *parts != 0; ++parts) letters.push_back(*parts);
        }
    }
    if (separator != nullptr) *separator = between;
    return letters;
}

// Writes every field, which lets Locale_RecordFromSource override some and leave the others valid.
static void setEnglish(LocaleRecord* record) {
    record->languageId = kEnglishUnitedStates;
    setText(record->decimalSeparator, ".");
    setText(record->thousandsSeparator, ",");
    setText(record->grouping, "3;0");
    setText(record->negativeSign, "-");
    setText(record->dateSeparator, "/");
    setText(record->timeSeparator, ":");
    setText(record->amDesignator, "AM");
    setText(record->pmDesignator, "PM");
    record->dateOrder = 0;
    record->timeFormat = 0;
}

// Until Locale_Init runs the record holds the English form.
[[maybe_unused]] static const bool englishAtLoad = (setEnglish(&UserLocale), true);

void Locale_RecordFromSource(LocaleRecord* record, const LocaleSource* source) {
    setEnglish(record);
    // Replaces the English id even with 0, the result for a language missing from the table.
    record->languageId = Locale_LanguageIdOfName(source->name);
    if (source->radix != nullptr && source->radix[0] != 0) setText(record->decimalSeparator, source->radix);
    // Empty is a real answer here, meaning no separator, so only null keeps the comma. The radix
    // above and the sign below treat empty as not given.
    if (source->thousands != nullptr) setText(record->thousandsSeparator, source->thousands);
    if (source->grouping != nullptr) setText(record->grouping, windowsGrouping(source->grouping).c_str());
    if (source->negativeSign != nullptr && source->negativeSign[0] != 0) {
        setText(record->negativeSign, source->negativeSign);
    }
    if (source->dateFormat != nullptr && source->dateFormat[0] != 0) {
        std::string separator;
        std::string letters = conversionsOf(source->dateFormat, &separator);
        size_t day = letters.find_first_of("de");
        size_t month = letters.find_first_of("mbB");
        size_t year = letters.find_first_of("yYCG");
        // A missing letter is npos, the largest size_t, so it compares as coming last. "%Y-%m-%d"
        // gives year 0, month 1, day 2 and so order 2; "%d.%m.%Y" gives day 0, month 1 and so
        // order 1.
        if (year != std::string::npos && year < day && year < month) {
            record->dateOrder = 2;
        } else if (day != std::string::npos && (month == std::string::npos || day < month)) {
            record->dateOrder = 1;
        } else {
            record->dateOrder = 0;
        }
        setText(record->dateSeparator, separator.c_str());
    }
    if (source->timeFormat != nullptr && source->timeFormat[0] != 0) {
        std::string separator;
        std::string letters = conversionsOf(source->timeFormat, &separator);
        record->timeFormat = letters.find_first_of("Il") != std::string::npos ? 0 : 1;
        setText(record->timeSeparator, separator.c_str());
    }
    // Empty designators are accepted, as locales with a 24-hour clock often have none.
    if (source->am != nullptr) setText(record->amDesignator, source->am);
    if (source->pm != nullptr) setText(record->pmDesignator, source->pm);
}

// Treats an empty variable like an unset one, so the search moves on to the next name. The pointer
// returned belongs to the environment.
static const char* environmentText(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Null counts as plain, so the result of environmentText can be passed in directly.
static bool isPlainLocale(const char* name) {
    return name == nullptr || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 || strncmp(name, "C.", 2) == 0;
}

// Reads the user's locale as the C library sees it through LC_ALL, LC_* and
// LANG; the fixed English form when none of them names a locale.
static void readUserLocale(LocaleRecord* record) {
    const char* language = environmentText("LC_ALL");
    if (language == nullptr) language = environmentText("LC_MESSAGES");
    if (language == nullptr) language = environmentText("LANG");
    // LC_NUMERIC or LC_TIME alone is enough to load a locale. With just LC_TIME=de_DE.UTF-8 set,
    // dates turn German while the language id stays 0x0409.
    bool anySet = !isPlainLocale(language) || !isPlainLocale(environmentText("LC_NUMERIC")) ||
                  !isPlainLocale(environmentText("LC_TIME"));
    // Zeroed so that each field not filled below is null and leaves the English form in place.
    LocaleSource source = {};
    source.name = language;
    // Builds a separate locale object, so the process-wide locale and the C functions that depend
    // on it are unaffected.
    locale_t user = anySet ? newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr)) : static_cast<locale_t>(nullptr);
    if (user != static_cast<locale_t>(nullptr)) {
        source.radix = nl_langinfo_l(RADIXCHAR, user);
        source.thousands = nl_langinfo_l(THOUSEP, user);
        source.grouping = nl_langinfo_l(GROUPING, user);
        source.negativeSign = nl_langinfo_l(__NEGATIVE_SIGN, user);
        source.dateFormat = nl_langinfo_l(D_FMT, user);
        source.timeFormat = nl_langinfo_l(T_FMT, user);
        source.am = nl_langinfo_l(AM_STR, user);
        source.pm = nl_langinfo_l(PM_STR, user);
        // Must run before freelocale: the source's strings belong to the locale object, and this
        // call copies them into the record.
        Locale_RecordFromSource(record, &source);
        freelocale(user);
        return;
    }
    // No locale of the C library's (none set, or not installed): English
    // forms, the language from the name.
    Locale_RecordFromSource(record, &source);
}

// Also puts the default functions back over any hook replaced earlier, so replacements have to be
// installed after this call.
void Locale_Init() {
    LocaleHook_ComputerName = Locale_ComputerName;
    LocaleHook_CurrentDate = Locale_CurrentDate;
    LocaleHook_CurrentTime = Locale_CurrentTime;
    LocaleHook_FormatDate = Locale_FormatDate;
    LocaleHook_FormatHoursMinutes = Locale_FormatHoursMinutes;
    LocaleHook_FormatCurrentTime = Locale_FormatCurrentTime;
    LocaleHook_CountryCode = Locale_CountryCode;
    readUserLocale(&UserLocale);
}

uint32_t Locale_ComputerName(char16_t* out) {
    memcpy(out, ComputerNameText, sizeof ComputerNameText);
    // This is the size of the whole array, not the length of the name, and out needs room for all
    // of it.
    return sizeof ComputerNameText;
}

// localtime_r fills the caller's struct instead of the C library's shared one.
static struct tm localNow() {
    time_t now = time(nullptr);
    struct tm parts = {};
    localtime_r(&now, &parts);
    return parts;
}

uint32_t Locale_CurrentDate() {
    struct tm now = localNow();
    // tm_year counts from 1900 and tm_mon from 0. 15 March 2024 packs to 0x07E8030F, and a later
    // date is always a larger number.
    return static_cast<uint32_t>(now.tm_year + 1900) << 16 | static_cast<uint32_t>(now.tm_mon + 1) << 8 |
           static_cast<uint32_t>(now.tm_mday);
}

uint32_t Locale_CurrentTime() {
    struct tm now = localNow();
    // 14:05:09 packs to 0x000E0509.
    return static_cast<uint32_t>(now.tm_hour) << 16 | static_cast<uint32_t>(now.tm_min) << 8 |
           static_cast<uint32_t>(now.tm_sec);
}

static uint32_t appendNumber(char16_t* out, uint32_t at, uint32_t value) {
    // The formatter reports bytes, halved here because positions in out are counted in UTF-16
    // units.
    return at + TextHook_FormatNumber(kFormatTerminate, 0, 10, 1, value, out + at) / 2;
}

static uint32_t appendText(char16_t* out, uint32_t at, const char16_t* text) {
    for (; *text != 0; ++text) out[at++] = *text;
    // Terminates after every piece without counting the NUL, so the next piece overwrites it. No
    // capacity is checked; the caller's buffer must be large enough.
    out[at] = 0;
    return at;
}

uint32_t Locale_FormatDate(char16_t* out) {
    uint32_t date = LocaleHook_CurrentDate != nullptr ? LocaleHook_CurrentDate() : Locale_CurrentDate();
    uint32_t year = date >> 16, month = (date >> 8) & 0xFF, day = date & 0xFF;
    uint32_t parts[3];
    // Puts the three numbers in display order so that one loop can write them all.
    switch (UserLocale.dateOrder) {
    case 1: parts[0] = day, parts[1] = month, parts[2] = year; break;
    case 2: parts[0] = year, parts[1] = month, parts[2] = day; break;
    default: parts[0] = month, parts[1] = day, parts[2] = year; break;
    }
    uint32_t n = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) n = appendText(out, n, UserLocale.dateSeparator);
        // Unlike the minutes of a time, day and month get no leading zero here.
        n = appendNumber(out, n, parts[i]);
    }
    return n * 2;
}

uint32_t Locale_FormatHoursMinutes(uint32_t hours, uint32_t minutes, char16_t* out) {
    uint32_t n = 0;
    out[0] = 0;
    if (UserLocale.timeFormat == 1) {
        if (hours < 10) n = appendText(out, n, u"0");
        n = appendNumber(out, n, hours);
    } else {
        // The 12-hour form runs from 0 to 11, without a leading zero: 15 becomes 3.
        n = appendNumber(out, n, hours > 11 ? hours - 12 : hours);
    }
    n = appendText(out, n, UserLocale.timeSeparator);
    if (minutes < 10) n = appendText(out, n, u"0");
    n = appendNumber(out, n, minutes);
    // Chosen from the original hour, not the reduced one, and appended without a space: in the
    // English form 15 and 5 give "3:05PM".
    if (UserLocale.timeFormat != 1) n = appendText(out, n, hours < 12 ? UserLocale.amDesignator : UserLocale.pmDesignator);
    return n * 2;
}

uint32_t Locale_FormatCurrentTime(char16_t* out) {
    uint32_t time = LocaleHook_CurrentTime != nullptr ? LocaleHook_CurrentTime() : Locale_CurrentTime();
    // The seconds in the low byte are dropped.
    return Locale_FormatHoursMinutes(time >> 16, (time >> 8) & 0xFF, out);
}

uint32_t Locale_CountryCode() {
    // The mask keeps the primary language: 0x0407 becomes 0x07 and returns 49. Ids made from a
    // locale name carry no region, so English returns 44 for every country.
    switch (UserLocale.languageId & 0x3FF) {
    case 0x07: return 49;
    case 0x09: return 44;
    case 0x0A: return 34;
    case 0x0C: return 33;
    case 0x10: return 39;
    case 0x19: return 7;
    default: return 0;
    }
}
