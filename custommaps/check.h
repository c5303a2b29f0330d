// What the check of a custom-map project yields: the record kept per map in
// the check cache, with the level's catalog record and the map's texts in
// six language slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The language codes of the slots 0..5, in slot order (0: the default texts).
inline constexpr uint32_t kCustomMapLanguageCodes[6] = {0, 49, 44, 33, 39, 34};
inline constexpr uint32_t kCustomMapLanguageSlotCount = 6;
inline constexpr uint32_t kCustomMapTextLines = 16;

// One language's texts: a title and 16 lines, each UTF-16 units ending with
// a 0 unit, or empty when the slot has no such text. Titles begin with the
// rich-text command 0x8001.
struct CustomMapLanguageSlot {
    std::vector<char16_t> title;
    std::vector<char16_t> lines[kCustomMapTextLines];
};

struct CustomMapTextBlock {
    CustomMapLanguageSlot slots[kCustomMapLanguageSlotCount];
};

struct CustomMapCheck {
    uint64_t fileSize = 0;
    uint64_t writeTime = 0;  // compared only for equality
    bool ok = false;
    std::string error;             // empty when ok
    uint8_t levelRecord[256] = {};  // bytes 256..511 of the level (when ok)
    CustomMapTextBlock texts;       // when ok
};

// The check of the project maps\<name>.qvmap through the check cache (keyed
// by the name with A-Z lowered): reused while the file's size and write time
// stay the same. The record stays valid while the cache holds it.
CustomMapCheck& CustomMap_CheckCached(const std::string& name);
