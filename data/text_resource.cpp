// Text resources: lookup, STR pages, language state, registered ids and
// slot texts.
//
// STR pages come from outside: every size, count and offset is checked
// against the asset before it is used, in 64-bit arithmetic. Parsing
// rewrites the digit units of inserts in place; a page whose strings
// overlap so that one string's rewrite would change units another string
// was checked with is refused, so every text handed out stays as checked:
// terminated inside its asset, with real addresses in its inserts.
#include "data/text_resource.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/files.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/text_tables.h"

char16_t EmptyText[2];
const char16_t PlaceholderDefaultText[2] = u"-";

TextPageBinding TextPageBindings[kTextPageCount];
TextPageLocaleList TextPageLocales[kTextPageCount];
CustomMapLookupTextFn CustomMapHook_LookupText = nullptr;

// Registered ids: 0 marks a free entry.
static uint32_t registeredIds[kRegisteredTextCapacity];
static uint32_t registeredTexts[kRegisteredTextCapacity];
// Slots are filled from the front and never emptied (but by the test reset),
// so a lookup scans only the slots in use.
static uint32_t registeredUsed = 0;

static bool requestedLanguageSet = false;
static uint32_t requestedLanguage = 0;
static bool keyBindingEnglish = false;

static bool missingLogged = false;
static uint32_t outOfRangeLogged = 0;
// Ids out of the page range are logged this many times in a run, not once
// per frame forever.
static constexpr uint32_t kOutOfRangeLogLimit = 16;

static constexpr uint32_t kMenuPage = 33;
static constexpr uint32_t kLevelPage = 34;
static constexpr uint32_t kLevelTextPage = 48;

static const char* const kReasonStringTable = "string table";
static const char* const kReasonUnterminated = "unterminated string";
static const char* const kReasonTruncated = "truncated record";
static const char* const kReasonLocaleBlocks = "locale blocks";

static uint32_t readU32(const void* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

// ---------------------------------------------------------------------------
// Language state

uint32_t TextLanguage_SystemCode() {
    return LocaleHook_CountryCode != nullptr ? LocaleHook_CountryCode() : Locale_CountryCode();
}

static uint32_t settingsLanguage() { return Settings_RequestedLanguage(); }

// The code a page binds by: the requested or settings' code, else the system's.
static uint32_t wantedLanguage() {
    uint32_t code = requestedLanguageSet ? requestedLanguage : settingsLanguage();
    return code != 0 ? code : TextLanguage_SystemCode();
}

static uint32_t blockLanguage(uint32_t block) {
    return block != 0 ? readU32(Ptr32_ToPointer<uint8_t>(block) + 8) : 0;
}

uint32_t TextLanguage_CurrentCode() {
    if (TextPageBindings[kMenuPage].block != 0) return blockLanguage(TextPageBindings[kMenuPage].block);
    return wantedLanguage();
}

bool TextLanguage_IsGerman() { return TextLanguage_CurrentCode() == kLanguageGerman; }

uint32_t TextLanguage_RequestedCode() { return requestedLanguageSet ? requestedLanguage : settingsLanguage(); }

// The listed block with `code`, else the one with code 44, else the first.
static uint32_t chooseListed(const TextPageLocaleList& list, uint32_t code) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.codes[i] == code) return list.blocks[i];
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.codes[i] == kLanguageEnglish) return list.blocks[i];
    }
    return list.blocks[0];
}

// Binds every loaded page to its block of language `wanted`.
static void bindLoadedPages(uint32_t wanted) {
    for (uint32_t page = 0; page < kTextPageCount; ++page) {
        const TextPageLocaleList& list = TextPageLocales[page];
        if (TextPageBindings[page].asset == 0 || list.count == 0) continue;
        TextPageBindings[page].block = chooseListed(list, wanted);
    }
}

void TextLanguage_Select(uint32_t code) {
    requestedLanguageSet = true;
    requestedLanguage = code;
    bindLoadedPages(code != 0 ? code : TextLanguage_SystemCode());
}

void TextLanguage_BindLoadedPages() { bindLoadedPages(wantedLanguage()); }

uint32_t TextLanguage_ListAvailable(uint32_t* out, uint32_t max) {
    static const uint32_t known[] = {kLanguageGerman, kLanguageEnglish, kLanguageFrench, kLanguageItalian,
                                     kLanguageSpanish};
    const TextPageLocaleList& list = TextPageLocales[kMenuPage];
    uint32_t n = 0;
    for (uint32_t code : known) {
        if (n >= max) break;
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.codes[i] == code) {
                if (out != nullptr) out[n] = code;
                ++n;
                break;
            }
        }
    }
    return n;
}

int32_t TextLanguage_NameId(uint32_t code) {
    switch (code) {
    case kLanguageGerman:
        return 0x7F0073;
    case kLanguageEnglish:
        return 0x7F0074;
    case kLanguageFrench:
        return 0x7F0075;
    case kLanguageItalian:
        return 0x7F0076;
    case kLanguageSpanish:
        return 0x7F0077;
    default:
        return -1;
    }
}

void TextResource_SetKeyBindingEnglish(bool english) { keyBindingEnglish = english; }

// ---------------------------------------------------------------------------
// Lookup

static char16_t* emptyText() {
    EmptyText[0] = EmptyText[1] = 0;
    return EmptyText;
}

// The built-in ranges; null for an id none of them holds a text for.
static char16_t* builtinText(TextId id) {
    if (id >= kInGameCaptionFirstId && id < kInGameCaptionFirstId + kInGameCaptionRows) {
        return InGameCaption_Get(id - kInGameCaptionFirstId, TextLanguage_IsGerman());
    }
    if (id < kSettingsLabelFirstId || id > 0x7F02FF) return nullptr;
    bool german = TextLanguage_CurrentCode() == kLanguageGerman;
    if (id < kSettingsLabelFirstId + kSettingsLabelRows) return SettingsLabel_Get(id - kSettingsLabelFirstId, german);
    if (id < kKeyBindingLabelFirstId + kKeyBindingLabelRows) {
        return KeyBindingLabel_Get(id - kKeyBindingLabelFirstId, keyBindingEnglish);
    }
    if (id < kLanguageNameFirstId + kLanguageNameRows) return LanguageName_Get(id - kLanguageNameFirstId);
    if (id <= kOptionTextLastId || id == kOptionTextShowObjectiveId) return OptionText_Get(id, german);
    if (id >= kObjectivePhraseFirstId && id < kObjectivePhraseFirstId + kObjectivePhraseRows) {
        return ObjectivePhrase_Get(id - kObjectivePhraseFirstId, german);
    }
    if (id >= kLevelObjectiveFirstId && id < kLevelObjectiveFirstId + kLevelObjectiveRows) {
        return LevelObjectiveText_Get(id - kLevelObjectiveFirstId, TextLanguage_IsGerman());
    }
    return nullptr;
}

// String `string` of the page's bound block, or null.
static char16_t* pageText(uint32_t page, uint32_t string) {
    uint32_t block = TextPageBindings[page].block;
    if (block == 0) return nullptr;
    uint8_t* base = Ptr32_ToPointer<uint8_t>(block);
    if (string >= readU32(base + 4)) return nullptr;
    return reinterpret_cast<char16_t*>(base + readU32(base + 16 + 4 * static_cast<size_t>(string)));
}

uint32_t TextPage_StringCount(uint32_t page) {
    if (page >= kTextPageCount || TextPageBindings[page].block == 0) return 0;
    return readU32(Ptr32_ToPointer<uint8_t>(TextPageBindings[page].block) + 4);
}

bool TextResource_Lookup(TextId id, char16_t** text) {
    if (id == kTextIdNone) {
        *text = emptyText();
        return true;
    }
    if (char16_t* builtin = builtinText(id); builtin != nullptr) {
        *text = builtin;
        return true;
    }
    if (CustomMapHook_LookupText != nullptr && CustomMapHook_LookupText(id, text)) {
        // A custom map's texts come from its project and never passed the
        // STR parser: no insert of theirs may send a walk to an address.
        uint32_t units = 0;
        while ((*text)[units] != 0) ++units;
        RichText_CleanUntrusted(*text, units + 1);
        return true;
    }
    if (id != 0) {
        for (uint32_t i = 0; i < registeredUsed; ++i) {
            if (registeredIds[i] == id) {
                *text = Ptr32_ToPointer<char16_t>(registeredTexts[i]);
                return true;
            }
        }
    }
    uint32_t page, string;
    if ((id & 0xFF0000) != 0) {
        page = id >> 16;
        string = id & 0xFFFF;
    } else {
        page = id >> 8;
        string = id & 0xFF;
    }
    if (page >= kTextPageCount) {
        if (outOfRangeLogged < kOutOfRangeLogLimit) {
            ++outOfRangeLogged;
            Log_Write("text resource 0x%08X missing (page out of range)", id);
        }
        return false;
    }
    if (char16_t* found = pageText(page, string); found != nullptr) {
        *text = found;
        return true;
    }
    if (!missingLogged) {
        missingLogged = true;
        Log_Write("text resource 0x%08X missing (page binding %p; further missing ids not logged)", id,
                  Ptr32_ToPointer<void>(TextPageBindings[page].block), page);
    }
    return false;
}

char16_t* TextResource_Get(TextId id) {
    char16_t* text = nullptr;
    return TextResource_Lookup(id, &text) ? text : emptyText();
}

// Copies `text` into `out` (capacity in units) up to its NUL, commands whole
// with their data; a character or command that does not fit ends the copy.
static uint32_t copyWhole(char16_t* out, uint32_t capacity, const char16_t* text) {
    if (capacity == 0) return 0;
    uint32_t n = 0;
    for (const char16_t* p = text; p != nullptr && *p != 0;) {
        uint32_t units = 1 + (RichText_IsCommand(*p) ? RichText_DataUnits(*p) : 0);
        if (n + units >= capacity) break;
        for (uint32_t i = 0; i < units; ++i) out[n++] = *p++;
    }
    out[n] = 0;
    return n;
}

uint32_t TextResource_Copy(TextId id, uint32_t capacityUnits, char16_t* out) {
    return copyWhole(out, capacityUnits, TextResource_Get(id));
}

const char16_t* TextResource_ErrorText(uint32_t error) {
    char16_t* text = nullptr;
    return TextResource_Lookup(error, &text) ? text : nullptr;
}

// ---------------------------------------------------------------------------
// STR pages

namespace {

// Marks over the units of the asset being parsed: which units a checked
// string has read (never rewritten afterwards), where a rewritten command
// starts and which units are its data (never rewritten twice).
struct ParseMarks {
    const uint8_t* base;
    std::vector<uint8_t> marks;
    static constexpr uint8_t kRead = 1, kRewrittenStart = 2, kRewrittenData = 4;

    ParseMarks(const void* start, const void* end)
        : base(static_cast<const uint8_t*>(start)),
          marks((static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(start)) / 2 + 1, 0) {}
    uint8_t& at(const char16_t* unit) { return marks[(reinterpret_cast<const uint8_t*>(unit) - base) / 2]; }
};

// One pass over a string from `start`: false with the reason when it does
// not end before `end` or a command's data runs past it. With `marks`, every
// unit read is marked, and an insert, continue or command 26 must be one
// that was rewritten. With `commands`, the starts of those commands are
// collected.
const char* scanString(const char16_t* start, const char16_t* end, ParseMarks* marks, bool verify,
                       std::vector<const char16_t*>* commands, const char16_t** stringEnd) {
    const char16_t* p = start;
    for (;;) {
        if (p >= end) return kReasonUnterminated;
        char16_t unit = *p;
        if (verify) marks->at(p) |= ParseMarks::kRead;
        if (unit == 0) {
            *stringEnd = p + 1;
            return nullptr;
        }
        if (!RichText_IsCommand(unit)) {
            ++p;
            continue;
        }
        uint32_t dataUnits = RichText_DataUnits(unit);
        if (end - (p + 1) < static_cast<ptrdiff_t>(dataUnits)) return kReasonTruncated;
        uint32_t code = RichText_Code(unit);
        if (code == kRichTextInsert || code == kRichTextContinue || code == kRichTextCode26) {
            if (verify && (marks->at(p) & ParseMarks::kRewrittenStart) == 0) return kReasonStringTable;
            if (commands != nullptr) commands->push_back(p);
        }
        if (verify) {
            for (uint32_t i = 1; i <= dataUnits; ++i) marks->at(p + i) |= ParseMarks::kRead;
        }
        p += 1 + dataUnits;
    }
}

// The digits of a command's four data units as a number.
uint32_t digitValue(const char16_t* data) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value * 10 + (data[i] & 0xF);
    return value;
}

// The checks of a block's head and offset table; the string count, or the reason.
const char* checkTable(const uint8_t* block, const uint8_t* end, uint32_t* count) {
    uint64_t available = static_cast<uint64_t>(end - block);
    if (available < 16) return kReasonStringTable;
    *count = readU32(block + 4);
    uint64_t tableEnd = 16 + 4ull * *count;
    if (tableEnd > available) return kReasonStringTable;
    for (uint32_t i = 0; i < *count; ++i) {
        uint64_t offset = readU32(block + 16 + 4ull * i);
        // A string lies behind the offset table, on a unit boundary, with
        // room for at least its NUL.
        if (offset < tableEnd || offset + 2 > available || (reinterpret_cast<uintptr_t>(block) + offset) % 2 != 0) {
            return kReasonStringTable;
        }
    }
    return nullptr;
}

const char* parseTable(uint8_t* block, const uint8_t* end, ParseMarks& marks, const void** outEnd) {
    uint32_t count = 0;
    if (const char* reason = checkTable(block, end, &count); reason != nullptr) return reason;
    const uint8_t* last = block + 16 + 4ull * count;
    if (count == 0) {
        *outEnd = last;
        return nullptr;
    }
    const char16_t* unitEnd = reinterpret_cast<const char16_t*>(block + ((end - block) & ~ptrdiff_t{1}));
    auto stringAt = [&](uint32_t i) {
        return reinterpret_cast<char16_t*>(block + readU32(block + 16 + 4ull * i));
    };
    // Check every string as the file has it and collect its commands.
    std::vector<const char16_t*> commands;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* stringEnd = nullptr;
        if (const char* reason = scanString(stringAt(i), unitEnd, &marks, false, &commands, &stringEnd)) return reason;
    }
    // Rewrite each command once; never over a unit that a checked string
    // read, nor over another rewritten command.
    for (const char16_t* command : commands) {
        char16_t* p = const_cast<char16_t*>(command);
        if ((marks.at(p) & ParseMarks::kRewrittenStart) != 0) continue;
        bool free = true;
        for (uint32_t i = 0; i <= 4; ++i) free = free && marks.at(p + i) == 0;
        if (!free) continue;
        uint32_t value = digitValue(p + 1);
        uint32_t address = RichText_Code(*p) == kRichTextCode26 ? 0 : Ptr32_FromPointer(PlaceholderDefaultText);
        p[1] = static_cast<char16_t>(address & 0xFFFF);
        p[2] = static_cast<char16_t>(address >> 16);
        p[3] = static_cast<char16_t>(value & 0xFFFF);
        p[4] = static_cast<char16_t>(value >> 16);
        marks.at(p) = ParseMarks::kRewrittenStart;
        for (uint32_t i = 1; i <= 4; ++i) marks.at(p + i) = ParseMarks::kRewrittenData;
    }
    // Check again as rewritten, and mark what the strings read.
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* stringEnd = nullptr;
        if (const char* reason = scanString(stringAt(i), unitEnd, &marks, true, nullptr, &stringEnd)) return reason;
        if (reinterpret_cast<const uint8_t*>(stringEnd) > last) last = reinterpret_cast<const uint8_t*>(stringEnd);
    }
    *outEnd = last;
    return nullptr;
}

}  // namespace

const char* StrTable_Parse(void* block, const void* end, const void** outEnd) {
    if (block == nullptr || end == nullptr || end < block) return kReasonStringTable;
    ParseMarks marks(block, end);
    return parseTable(static_cast<uint8_t*>(block), static_cast<const uint8_t*>(end), marks, outEnd);
}

// A page's file from the game data (custom map, packages, loose files) in
// an arena block.
static void* loadPageAsset(const char16_t* path, uint32_t* size, uint32_t* error) {
    return Package_LoadEntry(path, size, error);
}

static void freePageAsset(void* asset) { Package_FreeEntry(asset); }

bool TextPage_Load(uint32_t page, const char16_t* path, uintptr_t* out) {
    uint32_t size = 0, error = 0;
    void* asset = loadPageAsset(path, &size, &error);
    if (asset == nullptr) {
        Log_Write("text page 0x%02X \"%ls\": load failed 0x%08X", page, path, error);
        *out = error;
        return false;
    }
    return TextPage_Parse(page, path, asset, size, out);
}

static bool rejectPage(uint32_t page, const char16_t* path, void* asset, const char* reason, uintptr_t* out) {
    if (reason != nullptr) Log_Write("text page 0x%02X \"%ls\": malformed asset rejected (%s)", page, path, reason);
    freePageAsset(asset);
    File_NoteCurrentPath(path);
    *out = kTextPageRejected;
    return false;
}

bool TextPage_Parse(uint32_t page, const char16_t* path, void* asset, uint32_t size, uintptr_t* out) {
    uint8_t* bytes = static_cast<uint8_t*>(asset);
    if (page >= kTextPageCount || asset == nullptr || size < 512 || memcmp(bytes, "str", 4) != 0) {
        return rejectPage(page, path, asset, nullptr, out);
    }
    // Walk the blocks by their sizes: each must hold its head, keep units on
    // their boundaries and end inside the asset.
    uint32_t blockCount = readU32(bytes + 176);
    if (blockCount == 0) return rejectPage(page, path, asset, kReasonLocaleBlocks, out);
    std::vector<uint32_t> starts;
    uint64_t at = 512;
    for (uint32_t i = 0; i < blockCount; ++i) {
        if (at + 16 > size) return rejectPage(page, path, asset, kReasonLocaleBlocks, out);
        uint32_t blockSize = readU32(bytes + at);
        if (blockSize < 16 || blockSize % 2 != 0 || at + blockSize > size) {
            return rejectPage(page, path, asset, kReasonLocaleBlocks, out);
        }
        starts.push_back(static_cast<uint32_t>(at));
        at += blockSize;
    }
    uint32_t wanted = wantedLanguage();
    size_t chosen = starts.size();
    for (size_t i = 0; i < starts.size() && chosen == starts.size(); ++i) {
        if (readU32(bytes + starts[i] + 8) == wanted) chosen = i;
    }
    for (size_t i = 0; i < starts.size() && chosen == starts.size(); ++i) {
        if (readU32(bytes + starts[i] + 8) == kLanguageEnglish) chosen = i;
    }
    if (chosen == starts.size()) chosen = 0;

    const uint8_t* assetEnd = bytes + (size & ~1u);
    ParseMarks marks(bytes, assetEnd);
    uint8_t* chosenBlock = bytes + starts[chosen];
    const void* stringsEnd = nullptr;
    if (const char* reason = parseTable(chosenBlock, assetEnd, marks, &stringsEnd); reason != nullptr) {
        return rejectPage(page, path, asset, reason, out);
    }
    TextPageLocaleList list{};
    bool withinOwnBlock = static_cast<const uint8_t*>(stringsEnd) <= chosenBlock + readU32(chosenBlock);
    for (size_t i = 0; i < starts.size(); ++i) {
        uint8_t* block = bytes + starts[i];
        uint32_t code = readU32(block + 8);
        if (i != chosen) {
            if (!withinOwnBlock) continue;
            // Leave room for the chosen block when it comes later.
            uint32_t room = kTextPageMaxLocales - (i < chosen ? 1 : 0);
            if (list.count >= room) continue;
            const void* ignored = nullptr;
            if (const char* reason = parseTable(block, block + readU32(block), marks, &ignored); reason != nullptr) {
                Log_Write("text page 0x%02X \"%ls\": locale block %d skipped (%s)", page, path, code, reason);
                continue;
            }
        }
        if (list.count < kTextPageMaxLocales) {
            list.blocks[list.count] = Ptr32_FromPointer(block);
            list.codes[list.count] = code;
            ++list.count;
        }
    }
    TextPageBindings[page] = {Ptr32_FromPointer(chosenBlock), Ptr32_FromPointer(asset)};
    TextPageLocales[page] = list;
    *out = reinterpret_cast<uintptr_t>(chosenBlock);
    return true;
}

uint32_t TextPage_LoadForStartup(uint32_t page, const char16_t* path) {
    uintptr_t out = 0;
    return TextPage_Load(page, path, &out) ? 0 : static_cast<uint32_t>(out);
}

// ---------------------------------------------------------------------------
// Registered ids

bool TextResource_Register(TextId id, char16_t* text) {
    if (id == 0) return false;
    for (uint32_t i = 0; i < kRegisteredTextCapacity; ++i) {
        if (registeredIds[i] == 0) {
            registeredTexts[i] = Ptr32_FromPointer(text);
            registeredIds[i] = id;
            if (i >= registeredUsed) registeredUsed = i + 1;
            return true;
        }
    }
    Log_Write("TextResource_Register: table full, text 0x%08X not registered", id);
    return false;
}

uint32_t TextResource_RegisterLevelTexts(uint32_t levelNumber, const char16_t* path) {
    uintptr_t out = 0;
    if (!TextPage_Load(kLevelTextPage, path, &out)) return 1;
    uint32_t base = 0x230010 + 16 * levelNumber;
    auto registerString = [&](uint32_t string, TextId id) {
        char16_t* text = pageText(kLevelTextPage, string);
        return text != nullptr && TextResource_Register(id, text);
    };
    if (!registerString(0x00, 0x2230 + levelNumber)) return 1;
    if (!registerString(0x01, base)) return 1;
    for (uint32_t string = 0x0F; string >= 0x02; --string) {
        if (!registerString(string, base + (string - 0x01))) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Slot texts

TextId TextResource_SetSlotText(const char16_t* text) {
    copyWhole(TextSlotSingle, 64, text);
    return kSlotSingleId;
}

TextId TextResource_SetIndexedSlotText(uint32_t index, const char16_t* text) {
    if (index > 5) return kTextIdNone;
    copyWhole(TextSlotIndexed[index], 64, text);
    return kSlotIndexedFirstId + index;
}

char16_t* TextResource_WidenToSlot(const char* text) {
    uint32_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n < 95; ++n) TextSlotWidened[n] = static_cast<unsigned char>(text[n]);
    TextSlotWidened[n] = 0;
    return TextSlotWidened;
}

TextId TextResource_FormatSlotText(TextId slot, TextId templateId, uint32_t number, const char16_t* richText) {
    char16_t* out;
    uint32_t capacity;
    if (slot == kSlotFormattedId) {
        out = TextSlotFormatted;
        capacity = 128;
    } else if (slot == kSlotFormattedLongId) {
        out = TextSlotFormattedLong;
        capacity = 160;
    } else {
        return slot;
    }
    char flat[97];
    RichText_FlattenToBytes(sizeof flat, flat, richText);
    const char* shown = flat;
    while (*shown == ' ') ++shown;
    char digits[16];
    snprintf(digits, sizeof digits, "%u", number);
    // The template is copied first: it may be this very slot.
    char16_t pattern[160];
    char16_t* found = nullptr;
    copyWhole(pattern, 160, TextResource_Lookup(templateId, &found) ? found : emptyText());

    uint32_t n = 0;
    auto put = [&](char16_t unit) {
        if (n + 1 >= capacity) return false;
        out[n++] = unit;
        return true;
    };
    for (const char16_t* p = pattern; *p != 0 && n + 1 < capacity;) {
        if (p[0] == u'%' && (p[1] == u'u' || p[1] == u's')) {
            const char* insert = p[1] == u'u' ? digits : shown;
            for (; *insert != '\0' && put(static_cast<unsigned char>(*insert)); ++insert) {
            }
            p += 2;
            continue;
        }
        uint32_t units = 1 + (RichText_IsCommand(*p) ? RichText_DataUnits(*p) : 0);
        if (n + units >= capacity) break;  // a command goes whole or not at all
        for (uint32_t i = 0; i < units; ++i) out[n++] = *p++;
    }
    out[n] = 0;
    return slot;
}

int32_t TextResource_SpecialLevelTitleId(const char16_t* name) {
    if (blockLanguage(TextPageBindings[kLevelPage].block) != kLanguageGerman) return -1;
    return SpecialLevelTitle_Find(name);
}

// ---------------------------------------------------------------------------
// Start-up hook forms

void RichText_BindPlaceholderOfId(TextId id, uint32_t placeholder, const char16_t* stream) {
    char16_t* text = nullptr;
    if (TextResource_Lookup(id, &text)) RichText_BindPlaceholder(placeholder, stream, text);
}

void RichText_BindCode26PointersOfId(TextId id, void* address) {
    char16_t* text = nullptr;
    if (TextResource_Lookup(id, &text)) RichText_BindCode26Pointers(address, text);
}

void TextResource_ResetForTests() {
    for (TextPageBinding& binding : TextPageBindings) binding = {};
    for (TextPageLocaleList& list : TextPageLocales) list = {};
    memset(registeredIds, 0, sizeof registeredIds);
    memset(registeredTexts, 0, sizeof registeredTexts);
    registeredUsed = 0;
    requestedLanguageSet = false;
    requestedLanguage = 0;
    keyBindingEnglish = false;
    missingLogged = false;
    outOfRangeLogged = 0;
    TextSlotWidened[0] = TextSlotFormatted[0] = TextSlotFormattedLong[0] = TextSlotSingle[0] = 0;
    for (auto& slot : TextSlotIndexed) slot[0] = 0;
    CustomMapHook_LookupText = nullptr;
}
