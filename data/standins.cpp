// Stand-ins of the game-data services: an image asset is loaded through the
// package lookup with a header check (an empty placeholder block in the arena
// when there is no such file). Image assets come with the game-data subsystem.
#include "data/standins.h"

#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "data/package.h"

static uint32_t readWord(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

static void unlockSurface() {}
static uint32_t lockSurface() { return 0; }

// A gfx file whose header and image table lie inside the file.
static bool gfxHeaderFits(const uint8_t* asset, uint32_t bytes) {
    if (bytes < 512 || memcmp(asset, "gfx", 4) != 0) return false;
    uint64_t declared = readWord(asset + 4), images = readWord(asset + 176), table = readWord(asset + 184);
    return declared <= bytes && table + 32 * images <= declared;
}

// The loose file, checked only so far that its image table can be read; an
// empty placeholder block when there is no such file.
static void* loadTextureSource(const char16_t* path, uint32_t* error) {
    void* asset = nullptr;
    uint32_t size = 0, status = 0;
    asset = Package_LoadEntry(path, &size, &status);
    if (asset != nullptr) {
        if (gfxHeaderFits(static_cast<const uint8_t*>(asset), size)) return asset;
        Log_Write("GraphicsTextureSource_ValidateAsset: rejected gfx header (%u bytes)", size);
        Package_FreeEntry(asset);
        File_NoteCurrentPath(path);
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
