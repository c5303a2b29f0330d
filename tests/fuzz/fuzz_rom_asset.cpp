// Fuzz target: the ROM scene file prepared, looked up and released.
#include "data/asset_common.h"
#include "data/rom_asset.h"
#include "tests/fuzz/fuzz_support.h"

// Children are positions in the record's node list; the sprite has a default so that a seed names
// only the one that differs.
static RomNodeSpec node(std::vector<int> children, std::u16string sprite = u"sprites\\rom.spr") {
    return RomNodeSpec{.children = std::move(children), .sprite = std::move(sprite)};
}

std::vector<Bytes> Fuzz_Seeds() {
    RomFileSpec spec{.records = {RomRecordSpec{.id = 1, .lights = 3, .actions = {{.key = 4}, {.key = 5, .keyframes = 9}},
                                               .nodes = {node({1, 2}), node({}, u"sprites\\other.spr"), node({3}),
                                                         node({})}},
                                 RomRecordSpec{.id = 2, .nodes = {}}}};
    return {RomFile_Write(spec)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Init();
    uint8_t* asset = Fuzz_ToArena(data, size);
    RomAsset_PrepareRecords(asset, static_cast<uint32_t>(size));
    // With the seed, ids 1 and 2 exist while 0 and 3 miss. Key 5 is the second action of record 1,
    // and record 2 has no actions.
    for (uint32_t id = 0; id < 4; ++id) {
        if (RomAssetRecord* record = RomAsset_FindRecord(id)) RomAssetRecord_FindAction(5, record);
    }
    RomAsset_FindRecordOfInstance(0);
    // The lookups come before this release, and the block the records were prepared from is freed
    // only after it.
    RomAsset_ReleaseAll();
    AssetFile_Free(asset);
    Fuzz_ReleaseAndCheck();
    return 0;
}
