// Stand-ins of the game-data services: the language is English, placeholders
// are not bound yet. Text pages are loaded whole (through the package lookup)
// and checked for their magic, and page 0 answers the fatal path's error
// texts from its English block (or its first), unparsed. Texts and rich text
// come with the game-data subsystem.
#include "data/standins.h"

#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "data/package.h"

static uint32_t textLanguage = 44;

static constexpr uint32_t kErrorTextPageRejected = 51;

struct LoadedTextPage {
    const uint8_t* asset;
    uint32_t size;
};
static LoadedTextPage textPages[256];

uint32_t TextPage_Load(uint32_t page, const char16_t* path) {
    void* asset = nullptr;
    uint32_t size = 0, error = 0;
    asset = Package_LoadEntry(path, &size, &error);
    if (asset == nullptr) {
        Log_Write("text page 0x%02X \"%ls\": load failed 0x%08X", page, path, error);
        return error;
    }
    if (size < 512 || memcmp(asset, "str", 4) != 0) {
        Package_FreeEntry(asset);
        File_NoteCurrentPath(path);
        return kErrorTextPageRejected;
    }
    textPages[page & 0xFF] = {static_cast<const uint8_t*>(asset), size};
    return 0;
}

static uint32_t readWord(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

// String `error` of page 0's English block, else of its first block; every
// offset is checked against the page's size, and the string must end in it.
const char16_t* TextPage_LookupErrorText(uint32_t error) {
    const LoadedTextPage& page = textPages[0];
    if (page.asset == nullptr || error > 255) return nullptr;
    uint32_t blocks = readWord(page.asset + 176);
    uint64_t chosen = 0, at = 512;
    for (uint32_t i = 0; i < blocks && i < 8 && at + 16 <= page.size; ++i) {
        if (chosen == 0 || readWord(page.asset + at + 8) == 44) chosen = at;
        if (readWord(page.asset + at + 8) == 44) break;
        uint32_t blockSize = readWord(page.asset + at);
        if (blockSize < 16) break;
        at += blockSize;
    }
    if (chosen == 0) return nullptr;
    uint32_t count = readWord(page.asset + chosen + 4);
    if (error >= count || chosen + 16 + 4ull * (error + 1) > page.size) return nullptr;
    uint64_t text = chosen + readWord(page.asset + chosen + 16 + 4ull * error);
    if (text % 2 != 0) return nullptr;
    for (uint64_t unit = text; unit + 2 <= page.size; unit += 2) {
        if (page.asset[unit] == 0 && page.asset[unit + 1] == 0) {
            return reinterpret_cast<const char16_t*>(page.asset + text);
        }
    }
    return nullptr;
}
void TextLanguage_Select(uint32_t code) { textLanguage = code; }
bool TextLanguage_IsGerman() { return textLanguage == 49; }
void RichText_BindPlaceholder(uint32_t, uint32_t, const char16_t*) {}
void RichText_BindCode26Pointers(uint32_t, void*) {}
