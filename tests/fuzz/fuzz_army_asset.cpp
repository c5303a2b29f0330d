// Fuzz target: a design file prepared against well-formed models, then the
// tree walks of the queries run over every registered design.
#include "data/army_asset.h"
#include "tests/fuzz/fuzz_support.h"

// One seed feeds the mutations. Army 1 holds a tree three levels deep: node 0 has children 1 and
// 2, and node 1 has child 3. Army 2 has no nodes, so the empty tree is covered too.
std::vector<Bytes> Fuzz_Seeds() {
    ArmyFileSpec spec{.armies = {ArmySpec{.id = 1, .successors = {2, 3},
                                          .nodes = {ArmyNodeSpec{.modelId = 100, .children = {1, 2}},
                                                    ArmyNodeSpec{.modelId = 101, .children = {3}},
                                                    ArmyNodeSpec{.modelId = 100}, ArmyNodeSpec{.modelId = 101}}},
                                 ArmySpec{.id = 2, .flags = 0x301, .menuPreview = 1, .nodes = {}}}};
    return {ArmyFile_Write(spec)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Init();
    // The models must be in place before the designs that name them by modelId are prepared.
    Fuzz_LoadLinkedTables(true);
    ArmyAsset_PrepareRecords(Fuzz_ToArena(data, size), static_cast<uint32_t>(size));
    // The result of the preparation is not looked at, so the walks cover whatever designs the
    // table holds; empty slots are skipped.
    for (ArmyAssetRecord* design : ArmyAssetTable) {
        if (design == nullptr) continue;
        ArmyAsset_SumModelTreeStatA(0, design);
        ArmyAsset_SumModelTreeStatB(0, design);
        ArmyAsset_AnyAvailableInList(0, 0xFFFFFFFF, design);
    }
    Fuzz_ReleaseAndCheck();
    return 0;
}
