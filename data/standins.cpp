// Stand-ins of the game-data services: no package is mounted, text pages
// load empty, the language is English, placeholders are not bound yet, and
// an image asset is read as a loose file with a header check, or loads as an
// empty placeholder block in the arena when there is no such file. Packages,
// texts, rich text and image assets come with the game-data subsystem.
#include "data/standins.h"

#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "platform/standins.h"

static uint32_t textLanguage = 44;

void* Package_MountFirstFree(const char16_t*) { return nullptr; }
uint32_t TextPage_Load(uint32_t, const char16_t*) { return 0; }
void TextLanguage_Select(uint32_t code) { textLanguage = code; }
bool TextLanguage_IsGerman() { return textLanguage == 49; }
void RichText_BindPlaceholder(uint32_t, uint32_t, const char16_t*) {}
void RichText_BindCode26Pointers(uint32_t, void*) {}

static void unlockSurface() {}
static uint32_t lockSurface() { return 0; }

static uint32_t readU32(const void* base, uint32_t offset) {
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

// A gfx file whose header and image table lie inside the file.
static bool gfxHeaderFits(const void* asset, uint32_t bytes) {
    if (bytes < 512 || memcmp(asset, "gfx", 4) != 0) return false;
    uint64_t images = readU32(asset, 176), table = readU32(asset, 184);
    return readU32(asset, 4) <= bytes && table + 32 * images <= readU32(asset, 4);
}

static void* loadTextureSource(const char16_t* path, uint32_t* error) {
    void* asset = nullptr;
    uint32_t bytes = 0, status = 0;
    if (FileSystem_LoadFileStandIn(path, &asset, &bytes, &status)) {
        if (gfxHeaderFits(asset, bytes)) return asset;
        Log_Write("GraphicsTextureSource_ValidateAsset: rejected gfx header (%u bytes)", bytes);
        ArenaHooks.Free(asset);
        *error = 44;
        return nullptr;
    }
    if (status != kErrorFileOpen) {
        *error = status;
        return nullptr;
    }
    if (uint32_t result = ArenaHooks.Alloc(512, &asset); result != 0) {
        *error = result;
        return nullptr;
    }
    memset(asset, 0, 512);
    return asset;
}

void GraphicsAssets_InstallDefaultSlots() {
    GraphicsAssetSlots.UnlockSurface = unlockSurface;
    GraphicsAssetSlots.LockSurface = lockSurface;
    GraphicsAssetSlots.LoadTextureSource = loadTextureSource;
}
