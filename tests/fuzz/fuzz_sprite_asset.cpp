// Fuzz target: a sprite file registered and relocated.
#include "data/asset_common.h"
#include "data/sprite_asset.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<Bytes> Fuzz_Seeds() {
    SpriteFileSpec rich{.id = 3};
    rich.groups = {SpriteGroupSpec{.items = {SpriteItemSpec{.frames = 3, .entries = {{}, {}, {}}}, SpriteItemSpec{}}},
                   SpriteGroupSpec{.items = {}}, SpriteGroupSpec{}};
    return {SpriteFile_Write({}), SpriteFile_Write(rich)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Init();
    uint8_t* file = Fuzz_ToArena(data, size);
    if (SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(file), static_cast<uint32_t>(size)) == 0) {
        // Id 3 is the one the rich seed carries.
        SpriteAsset_Find(3);
    }
    // The block is freed whether or not registering succeeded, because Fuzz_ReleaseAndCheck traps
    // on an arena block still taken; the list is emptied first, while the file's memory is still
    // there.
    SpriteAsset_ClearList();
    AssetFile_Free(file);
    Fuzz_ReleaseAndCheck();
    return 0;
}
