// Custom-map texts: the fixed texts of the custom maps page, the title and
// sixteen description lines of each listed map, chosen by the language in
// force, and the display titles of the scenario list.
//
// Text ids: 0x7F0300..0x7F030F the page's texts, 0x2500..0x2CFF the titles of
// the custom level ids 720..2767 (0x2230 + level id), 0x232D10..0x23AD0F
// their lines ((level id + 0x23001) x 16 + line).
#pragma once

#include <cstdint>

inline constexpr uint32_t kCustomMapStatusTextId = 0x7F0300;
inline constexpr uint32_t kCustomMapHintTextId = 0x7F0301;
inline constexpr uint32_t kCustomMapLinkTextId = 0x7F0302;
inline constexpr uint32_t kCustomMapHeadingTextId = 0x7F0303;
inline constexpr uint32_t kCustomMapListHeadingTextId = 0x7F0304;
inline constexpr uint32_t kCustomMapLastPageTextId = 0x7F030F;
inline constexpr uint32_t kCustomMapFirstTitleId = 0x2500, kCustomMapLastTitleId = 0x2CFF;
inline constexpr uint32_t kCustomMapFirstLineId = 0x232D10, kCustomMapLastLineId = 0x23AD0F;

// The page's texts, each ending with a 0 unit; the status line is empty
// until first built.
struct CustomMapStatusTextSet {
    char16_t status[64];        // 0x7F0300: 0x8002, then the status sentence
    char16_t hint[320];         // 0x7F0301
    char16_t link[32];          // 0x7F0302
    char16_t heading[32];       // 0x7F0303
    char16_t listHeading[32];   // 0x7F0304
    char16_t empty[1];          // 0x7F0305..0x7F030F
};
extern CustomMapStatusTextSet CustomMapStatusTexts;

// The language slot (0..5) of a language code: 49, 44, 33, 39, 34 give 1..5,
// every other code 0.
uint32_t CustomMap_LanguageSlot(uint32_t code);
// True with the text of a custom-map text id (valid until the next scan or
// language change); false for every other id.
bool CustomMap_LookupText(uint32_t id, char16_t** text);
// Builds the status line, hint and link text in the language of the moment,
// from the rejected count of the last scan.
void CustomMap_StatusText();
// Rebuilds the status texts and every listed map's display title for the
// language in force.
void CustomMap_ApplyLanguage();
