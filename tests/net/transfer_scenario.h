// What a client's scenario payloads install, for the payload tests and fuzz
// targets: a payload handed over as a completed transfer, a held level, and
// the release of everything a payload can install.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/scenario_catalog.h"
#include "frontend/frontend.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
#include "tests/fixtures/data_file.h"

// The bytes in an arena block as the complete incoming transfer, awaited as
// `kind`; false when the arena has no room.
inline bool TransferScenario_Receive(uint32_t kind, const Bytes& payload) {
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(payload.size()), &block) != 0) return false;
    std::memcpy(block, payload.data(), payload.size());
    UiTransfer.buffer = Ptr32_FromPointer(block);
    UiTransfer.total = static_cast<uint32_t>(payload.size());
    UiTransfer.remaining = 0;
    FrontendScenarioTransferState = kind;
    return true;
}

// `level` copied into an arena block as the held level.
inline bool TransferScenario_HoldLevel(const Bytes& level) {
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(level.size()), &block) != 0) return false;
    std::memcpy(block, level.data(), level.size());
    FrontendLevelImage = block;
    FrontendLevelImageSize = static_cast<uint32_t>(level.size());
    return true;
}

// The held level with its grid, the held campaign and the catalog, freed.
inline void TransferScenario_ReleaseAll() {
    FrontendScenario_ReleaseHeldLevel();
    if (FrontendCampaignRecord != nullptr) ArenaHooks.Free(FrontendCampaignRecord);
    FrontendCampaignRecord = nullptr;
    if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
    ScenarioCatalog = nullptr;
}
