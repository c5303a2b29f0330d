// Stand-ins of the game-data services: no package is mounted, text pages
// load empty, the language is English, placeholders are not bound yet, and
// an image asset loads as an empty placeholder block in the arena. Packages,
// texts, rich text and image assets come with the game-data subsystem.
#include "data/standins.h"

#include <cstring>

#include "core/arena.h"
#include "core/service_slots.h"

static uint32_t textLanguage = 44;

void* Package_MountFirstFree(const char16_t*) { return nullptr; }
uint32_t TextPage_Load(uint32_t, const char16_t*) { return 0; }
void TextLanguage_Select(uint32_t code) { textLanguage = code; }
bool TextLanguage_IsGerman() { return textLanguage == 49; }
void RichText_BindPlaceholder(uint32_t, uint32_t, const char16_t*) {}
void RichText_BindCode26Pointers(uint32_t, void*) {}

static void unlockSurface() {}
static uint32_t lockSurface() { return 0; }

static void* loadPlaceholderAsset(const char16_t*, uint32_t* error) {
    void* asset = nullptr;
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
    GraphicsAssetSlots.LoadTextureSource = loadPlaceholderAsset;
}
