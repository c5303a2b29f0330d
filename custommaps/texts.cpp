// Custom-map texts: the page's status, hint, link and heading texts in
// English or German, the titles and lines of the listed maps through the slot
// table with their fallbacks, and the display titles.
#include "custommaps/texts.h"

#include <string>
#include <string_view>

#include "custommaps/catalog.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"

CustomMapStatusTextSet CustomMapStatusTexts;

namespace {

// The title of a level id whose slot has no entry.
char16_t fallbackTitle[16];

// Writes `first` (when not 0) and the 8-bit text widened, cut to capacity - 1
// units, and a 0 unit.
void put(char16_t* buffer, uint32_t capacity, std::string_view text, char16_t first = 0) {
    uint32_t n = 0;
    if (first != 0) buffer[n++] = first;
    // GCC 12, inlining the fallback title, loses the text's length and reads
    // this loop as going on to the capacity, past the end of the literal; it
    // reads the text's own characters only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    for (char c : text) {
        if (n + 1 >= capacity) break;
        buffer[n++] = static_cast<unsigned char>(c);
    }
#pragma GCC diagnostic pop
    buffer[n] = 0;
}

// A command that carries no data (codes 0..5, 16..18) may lead the list
// heading; an insert or continue would read the heading's letters as an
// address.
bool dataFreeCommand(char16_t unit) {
    if (!RichText_IsCommand(unit)) return false;
    const uint32_t code = RichText_Code(unit);
    return code <= 5 || (code >= 16 && code <= 18);
}

void buildHeadings() {
    const bool german = TextLanguage_IsGerman();
    put(CustomMapStatusTexts.heading, 32, german ? "Eigene Karten" : "Custom maps");
    const char16_t levelHeading = TextResource_Get(0x215B)[0];
    put(CustomMapStatusTexts.listHeading, 32, german ? "Eigene Karten:" : "Custom maps:",
        dataFreeCommand(levelHeading) ? levelHeading : 0);
}

const CustomMapLanguageSlot& slotOf(const CustomMapEntry& entry) {
    return entry.texts.slots[CustomMap_LanguageSlot(TextLanguage_CurrentCode())];
}

bool hasText(const std::vector<char16_t>& text) { return !text.empty() && text[0] != 0; }

char16_t* fallback() {
    put(fallbackTitle, 16, TextLanguage_IsGerman() ? "Eigene Karte" : "Custom map", kRichTextCommandBit | 1);
    return fallbackTitle;
}

// The title in the language in force, else the default slot's (which a
// check always fills; the fallback title guards an entry without one).
char16_t* title(CustomMapEntry& entry) {
    const CustomMapLanguageSlot& slot = slotOf(entry);
    const std::vector<char16_t>& chosen = hasText(slot.title) ? slot.title : entry.texts.slots[0].title;
    return hasText(chosen) ? const_cast<char16_t*>(chosen.data()) : fallback();
}

char16_t* line(CustomMapEntry& entry, uint32_t index) {
    const CustomMapLanguageSlot& current = slotOf(entry);
    const CustomMapLanguageSlot& fallback = entry.texts.slots[0];
    for (const std::vector<char16_t>* text :
         {&current.lines[index], &fallback.lines[index], &current.lines[0], &fallback.lines[0]}) {
        if (hasText(*text)) return const_cast<char16_t*>(text->data());
    }
    return CustomMapStatusTexts.empty;
}

}  // namespace

uint32_t CustomMap_LanguageSlot(uint32_t code) {
    for (uint32_t slot = 1; slot < kCustomMapLanguageSlotCount; ++slot) {
        if (kCustomMapLanguageCodes[slot] == code) return slot;
    }
    return 0;
}

void CustomMap_StatusText() {
    const bool german = TextLanguage_IsGerman();
    const uint32_t n = CustomMapRejectedCount;
    std::string note;
    if (n == 1) {
        note = german ? " (1 abgelehnt, siehe qorvane.log)" : " (1 file rejected, see qorvane.log)";
    } else if (n >= 2) {
        note = " (" + std::to_string(n) + (german ? " abgelehnt, siehe qorvane.log)" : " files rejected, see qorvane.log)");
    }
    put(CustomMapStatusTexts.status, 64, german ? "Eigene Karten: keine gefunden" : "Custom maps: none found",
        kRichTextCommandBit | 2);
    std::string hint;
    if (german) {
        hint = "Keine eigenen Karten gefunden" + note +
               (note.empty() ? ". Lege .qvmap-Dateien des Qorvane Map Editors" : ". Lege .qvmap-Dateien") +
               " in den Ordner maps im Spielordner.";
    } else {
        hint = "No custom maps found" + note + (note.empty() ? ". Put Qorvane Map Editor .qvmap files" : ". Put .qvmap files") +
               " into the game folder's maps folder.";
    }
    put(CustomMapStatusTexts.hint, 320, hint);
    put(CustomMapStatusTexts.link, 32, std::string(german ? "Map Editor auf " : "Map Editor on ") + kProjectSiteName);
    CustomMapStatusTexts.empty[0] = 0;
}

void CustomMap_ApplyLanguage() {
    CustomMap_StatusText();
    for (CustomMapEntry* entry : CustomMap_CurrentList()) {
        const char16_t* source = title(*entry);
        char16_t* out = entry->displayTitle;
        uint32_t n = 0;
        out[n++] = kRichTextCommandBit;
        // The title's first unit is its command 0x8001.
        for (uint32_t i = 1; source[i] != 0 && n < 1 + 87; ++i) out[n++] = source[i];
        out[n] = 0;
    }
}

bool CustomMap_LookupText(uint32_t id, char16_t** text) {
    if (id >= kCustomMapStatusTextId && id <= kCustomMapLastPageTextId) {
        if (id == kCustomMapHeadingTextId || id == kCustomMapListHeadingTextId) {
            buildHeadings();
            *text = id == kCustomMapHeadingTextId ? CustomMapStatusTexts.heading : CustomMapStatusTexts.listHeading;
            return true;
        }
        if (CustomMapStatusTexts.status[0] == 0) CustomMap_StatusText();
        switch (id) {
        case kCustomMapStatusTextId: *text = CustomMapStatusTexts.status; break;
        case kCustomMapHintTextId: *text = CustomMapStatusTexts.hint; break;
        case kCustomMapLinkTextId: *text = CustomMapStatusTexts.link; break;
        default: *text = CustomMapStatusTexts.empty; break;
        }
        return true;
    }
    if (id >= kCustomMapFirstTitleId && id <= kCustomMapLastTitleId) {
        CustomMapEntry* entry = CustomMapSlotTable[id - kCustomMapFirstTitleId];
        *text = entry != nullptr ? title(*entry) : fallback();
        return true;
    }
    if (id >= kCustomMapFirstLineId && id <= kCustomMapLastLineId) {
        CustomMapEntry* entry = CustomMapSlotTable[(id - kCustomMapFirstLineId) / 16];
        *text = entry != nullptr ? line(*entry, id & 15) : CustomMapStatusTexts.empty;
        return true;
    }
    return false;
}
