// Fuzz targets of the scenario payloads, one per kind (QORVANE_PAYLOAD_KIND:
// 1 catalog, 2 level, 3 field grid with a level held, 4 campaign bundle, 5
// level bundle): every input is a payload as the host would offer it,
// handed over as a completed transfer and unpacked by
// FrontendScenarioTransfer. Nothing may crash or reach the fatal slot, and
// once what was installed is released the arena's free size is back where
// it was: a rejected payload leaks nothing, an accepted one only what it
// installed.
//
// With QORVANE_FUZZ_SEEDS=DIR, the start writes the fixtures' valid payload
// of the kind into DIR.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/errors.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/scenario_catalog.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/transfer_payload.h"
#include "tests/net/transfer_scenario.h"

namespace {

Bytes SampleLevel() { return TransferPayload_SampleLevel(); }

Bytes Seed() {
    switch (QORVANE_PAYLOAD_KIND) {
    case 1: {
        CatalogRecordSpec row;
        row.name = u"sample";
        return TransferPayload_Single(TransferPayload_Catalog({CatalogRecord_Build(row)}, {}, {}));
    }
    case 2: return TransferPayload_Single(SampleLevel());
    case 3: return TransferPayload_Single(FieldFile_Sample(), true);
    case 4: {
        CampaignFileSpec spec = CampaignFile_TwoLevels(u"sample", {0, 0, 0}, {0, 0, 0});
        const Bytes campaign = CampaignFile_Build(spec);
        return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
    }
    default: return TransferPayload_SampleLevelBundle();
    }
}

Bytes heldLevel;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryArena_Create();
    ErrorHook_Fatal = [](uintptr_t, uint32_t) -> uintptr_t { std::abort(); };
    NetModeFlags = 0;
    heldLevel = SampleLevel();
    if (const char* folder = std::getenv("QORVANE_FUZZ_SEEDS")) {
        const Bytes seed = Seed();
        const std::string path = std::string(folder) + "/seed-0";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), file);
            std::fclose(file);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kTransferMaxBytes) return 0;
    TransferScenario_ReleaseAll();
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    if (QORVANE_PAYLOAD_KIND == 3 && !TransferScenario_HoldLevel(heldLevel)) std::abort();
    if (!TransferScenario_Receive(QORVANE_PAYLOAD_KIND, Bytes(data, data + size))) std::abort();
    FrontendScenarioTransfer();
    if (UiTransfer.buffer != 0 || FrontendScenarioTransferState != 0) std::abort();
    TransferScenario_ReleaseAll();
    if (ArenaHooks.TotalFree() != freeBefore) std::abort();
    return 0;
}
