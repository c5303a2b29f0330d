// Loading a player's emblem from its PCX file.
#include "ui/emblem.h"

#include <cstring>

#include "data/package.h"
#include "data/pcx.h"

static bool leftOut(char16_t c) {
    switch (c) {
        case u'"': case u'*': case u'.': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
            return true;
        default:
            return false;
    }
}

// Only the cleaned name goes into the path: with every separator, dot and
// drive colon gone it cannot leave the data folders, and it is looked up as
// a relative data path rather than joined to the game directory.
void UiEmblem_FileName(char16_t* out, const char16_t* playerName) {
    uint32_t n = 0;
    for (uint32_t i = 0; playerName != nullptr && i < kUiEmblemNameUnits && playerName[i] != 0; ++i) {
        if (!leftOut(playerName[i])) out[n++] = playerName[i];
    }
    if (n != 0) {
        for (const char16_t* extension = u".pcx"; *extension != 0; ++extension) out[n++] = *extension;
    }
    out[n] = 0;
}

uint32_t UiEmblem_LoadPcx(PlayerEmblem* emblem, const char16_t* playerName) {
    char16_t path[kUiEmblemNameUnits + 5];
    UiEmblem_FileName(path, playerName);
    if (path[0] == 0 || emblem == nullptr) return 1;
    void* file = nullptr;
    uint32_t size = 0, error = 0;
    if (!Package_TryLoadEntry(path, &file, &size, &error)) return 1;
    PcxPicture picture{};
    bool decoded = Pcx_DecodeIndexed8(file, size, &picture);
    uint32_t result = 1;
    if (decoded && picture.width == 64 && picture.height == 64 && picture.pixels != nullptr) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t colour = picture.palette[i];
            emblem->palette[3 * i] = static_cast<uint8_t>(colour);
            emblem->palette[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
            emblem->palette[3 * i + 2] = static_cast<uint8_t>(colour >> 16);
        }
        std::memcpy(emblem->pixels, picture.pixels, sizeof emblem->pixels);
        result = 0;
    }
    PcxPicture_ReleasePixels(&picture);
    Package_FreeEntry(file);
    return result;
}
