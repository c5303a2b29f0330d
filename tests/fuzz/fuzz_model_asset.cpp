// Fuzz target: a model file prepared against well-formed shots and effects.
#include "data/model_asset.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<Bytes> Fuzz_Seeds() {
    // Model 1 has a tree in which node 0 leads to 1 and 2, and node 2 to 3; node 1 carries no
    // sprite. Model 2 sets no nodes and differs in runtimeClass and capacity.
    ModelFileSpec spec{.models = {ModelSpec{.id = 1, .secondShotId = 2, .sizeClass = 3, .kindIndex = 2, .kind = 4,
                                            .destructionEffects = {1, 2},
                                            .nodes = {ModelNodeSpec{.children = {1, 2}},
                                                      ModelNodeSpec{.sprite = std::nullopt},
                                                      ModelNodeSpec{.children = {3}}, ModelNodeSpec{}}},
                                  ModelSpec{.id = 2, .runtimeClass = 22, .capacity = 13}}};
    return {ModelFile_Write(spec)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Init();
    // Loaded before the models, whose shot and effect ids refer to these tables.
    Fuzz_LoadLinkedTables(false);
    uint32_t error = 0;
    // Neither result nor error is examined: a rejected file is a valid outcome, and the release
    // below follows either way.
    ModelAsset_PrepareRecords(Fuzz_ToArena(data, size), static_cast<uint32_t>(size), &error);
    Fuzz_ReleaseAndCheck();
    return 0;
}
