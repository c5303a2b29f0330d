// Stand-ins of the game-data services: no package is mounted, an entry loads
// from the loose file of its path only, text pages
// load empty, the language is English, placeholders are not bound yet, and
// an image asset loads as an empty placeholder block in the arena. Packages,
// texts, rich text and image assets come with the game-data subsystem.
#include "data/standins.h"

#include <cstdio>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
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

static bool failLoad(uint32_t* error, uint32_t number, const char16_t* path) {
    ErrorDetail_SetWide(0, path);
    if (error != nullptr) *error = number;
    return false;
}

bool Package_TryLoadEntry(const char16_t* path, void** buffer, uint32_t* size, uint32_t* error) {
    char native[1024];
    FileSystem_NativePath(path, native, sizeof(native));
    FILE* file = fopen(native, "rb");
    if (file == nullptr) return failLoad(error, kErrorFileOpen, path);
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
    if (length < 0 || length > 0x7FFFFFFF || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return failLoad(error, kErrorShortRead, path);
    }
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(length > 0 ? static_cast<uint32_t>(length) : 1, &block); result != 0) {
        fclose(file);
        return failLoad(error, result, path);
    }
    const size_t read = fread(block, 1, static_cast<size_t>(length), file);
    fclose(file);
    if (read != static_cast<size_t>(length)) {
        ArenaHooks.Free(block);
        return failLoad(error, kErrorShortRead, path);
    }
    *buffer = block;
    *size = static_cast<uint32_t>(length);
    return true;
}

void Package_FreeEntry(void* buffer) { ArenaHooks.Free(buffer); }
