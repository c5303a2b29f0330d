// The shared texture, palette and slot block of the shot and effect pools.
#include "world/pool_graphics.h"

#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/image_assets.h"

namespace {

// Extensions are packed with the first letter in the lowest byte, so "gfx" becomes 0x786667.
constexpr uint32_t kExtensionGfx = 'g' | ('f' << 8) | ('x' << 16);
constexpr uint32_t kExtensionPal = 'p' | ('a' << 8) | ('l' << 16);

}  // namespace

// Also undoes a half-finished load: PoolGraphics_Load calls it with the palette word still 0. The
// arena block is not covered.
void PoolGraphics_Release(uint32_t* texture, uint32_t* palette) {
    if (void* set = Ptr32_ToPointer<void>(*texture); set != nullptr) {
        if (GraphicsAssetSlots.ReleaseTextureSet != nullptr) {
            GraphicsAssetSlots.ReleaseTextureSet(set);
        } else {
            GraphicsTextureSet_Release(set);
        }
    }
    GraphicsPaletteAsset_Release(Ptr32_ToPointer<void>(*palette));
    *texture = 0;
    *palette = 0;
}

bool PoolGraphics_Load(const char16_t* path, uint32_t length, uint32_t units, uint32_t bytes, uint32_t* texture,
                       uint32_t* palette, void** block, uint32_t* error) {
    *texture = *palette = 0;
    *block = nullptr;
    char16_t name[kPoolGraphicsMaxUnits] = {};
    // Runs before the copy, since it bounds it. With length below units, the zeroed buffer keeps a
    // terminator: 511 units in a buffer of 512 leave name[511] at 0. A units of 0 is rejected too.
    if (units > kPoolGraphicsMaxUnits || length >= units) {
        *error = kErrorRejected;
        return false;
    }
    std::memcpy(name, path, length * sizeof(char16_t));
    if (Path_ReplaceExtension(kExtensionGfx, name, units) != 0) {
        *error = kErrorRejected;
        return false;
    }
    void* set = GraphicsAssetSlots.LoadTextureSet != nullptr ? GraphicsAssetSlots.LoadTextureSet(name, error)
                                                             : GraphicsTextureSet_Load(name, error);
    if (set == nullptr) {
        // The loader's own code wins. The fallback is stored only over 0, so *error should be 0 on
        // entry.
        if (*error == 0) *error = kErrorBadGfx;
        return false;
    }
    *texture = Ptr32_FromPointer(set);
    // Reuses the same buffer, turning the .gfx name into the .pal name. From here on each failure
    // must give back the texture set.
    if (Path_ReplaceExtension(kExtensionPal, name, units) != 0) {
        PoolGraphics_Release(texture, palette);
        *error = kErrorRejected;
        return false;
    }
    void* entries = GraphicsAssetSlots.LoadPalette != nullptr ? GraphicsAssetSlots.LoadPalette(name, error)
                                                              : GraphicsPaletteAsset_Load(name, error);
    if (entries == nullptr) {
        PoolGraphics_Release(texture, palette);
        if (*error == 0) *error = kErrorBadPalette;
        return false;
    }
    *palette = Ptr32_FromPointer(entries);
    // Taken last, so no failure path has a block to return; a nonzero result is itself the error
    // code.
    if (uint32_t result = ArenaHooks.Alloc(bytes, block); result != 0) {
        PoolGraphics_Release(texture, palette);
        *block = nullptr;
        *error = result;
        return false;
    }
    std::memset(*block, 0, bytes);
    return true;
}
