// Fuzz target: a shot file prepared against well-formed effects, then its
// slot ids checked.
#include "data/shot_asset.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<Bytes> Fuzz_Seeds() {
    return {ShotFile_Write({.shots = {{.id = 7, .launchEffect = 1, .waterEffect = 2, .groundEffects = {1, 0, 2},
                                       .textureSlots = {-1, 3}},
                                      {.id = 8, .sprite = u"sprites\\effect.spr"}}})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Init();
    Fuzz_LoadLinkedTables(false);
    if (ShotAsset_PrepareRecords(Fuzz_ToArena(data, size), static_cast<uint32_t>(size)) == 0) {
        ShotAsset_CheckSlotIds();
    }
    Fuzz_ReleaseAndCheck();
    return 0;
}
