// Stand-ins of the game-data services: no package is mounted, and an image
// asset loads as an empty placeholder block in the arena. Packages and image
// assets come with the game-data subsystem.
#include "data/standins.h"

#include <cstring>

#include "core/arena.h"
#include "core/service_slots.h"

void* Package_MountFirstFree(const char16_t*) { return nullptr; }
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
