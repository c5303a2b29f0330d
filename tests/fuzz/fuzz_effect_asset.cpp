// Fuzz target: an effect file prepared, then its links resolved.
#include "data/effect_asset.h"
#include "data/shot_asset.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<Bytes> Fuzz_Seeds() {
    // Effect 5 names effect 6 of the same file as its follow-up and shot 1, which the target
    // supplies, so the unchanged seed has a match for both links.
    return {EffectFile_Write({.effects = {{.id = 5, .followUpFrames = 2, .followUpId = 6, .shotTicks = 1, .shotId = 1},
                                          {.id = 6, .sprite = u"sprites\\shot.spr"}}})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Init();
    uint32_t error = 0;
    // Links are resolved only for a file that was accepted, and after the shot table is filled.
    if (EffectAsset_PrepareRecords(Fuzz_ToArena(data, size), static_cast<uint32_t>(size), &error)) {
        Bytes shots = ShotFile_Write({.shots = {{.id = 1}}});
        ShotAsset_PrepareRecords(Fuzz_ToArena(shots.data(), shots.size()), static_cast<uint32_t>(shots.size()));
        EffectAsset_ResolveLinks();
    }
    // Reached on rejected input too.
    Fuzz_ReleaseAndCheck();
    return 0;
}
