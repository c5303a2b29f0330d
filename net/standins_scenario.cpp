// Stand-ins of the scenario session's frontend commands: their local forms
// (see standins_scenario.h). They act only while the frontend is up, whose
// lists name the rows; otherwise they only record their call.
#include "net/standins_scenario.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "core/text.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "frontend/scene_view.h"
#include "net/standins.h"
#include "session/carry_over.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kCampaignHeaderBytes = 512;
constexpr uint32_t kCampaignRowBytes = 384;

// The row address of list row `index`, or 0 when the list has none there.
uint32_t listRow(const ScenarioListRows& list, uint32_t index) {
    if (list.rows == nullptr || index >= list.rowCount) return 0;
    return static_cast<const uint32_t*>(list.rows)[index];
}

// "<folder>\<row name>.<extension>" into the scenario path; false (logged)
// when the row's name is no plain file name.
bool pathFromRow(const uint8_t* row, const char16_t* folder, uint32_t extension, const char* what) {
    if (!ScenarioCatalogRow_HasPlainName(row)) {
        Log_Write("scenario session: %s row has no plain file name, nothing started", what);
        return false;
    }
    char16_t name[kScenarioRowNameBytes / 2 + 1] = {};
    std::memcpy(name, row, kScenarioRowNameBytes);
    Path_Combine(FrontendScenarioPath, 256, name, folder);
    Path_ReplaceExtension(extension, FrontendScenarioPath, 256);
    return true;
}

constexpr uint32_t kLev = 'l' | 'e' << 8 | 'v' << 16;

// Page 0 of the frontend page stack without the narrow-screen flag, then
// ROM action `entry` of the current view.
void leavePage(uint32_t entry) {
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(0, stack);
    if (UiNode* view = Frontend_SceneView()) view->kindFlags &= ~kViewNotDrawn;
    FrontendRomActionTable_RunRecord(entry);
}

// The row of a campaign record with this level id, read inside the record.
const uint8_t* campaignRow(const uint8_t* record, uint32_t size, uint32_t id) {
    int32_t count = 0;
    std::memcpy(&count, record + 184, 4);
    const uint32_t fit = (size - kCampaignHeaderBytes) / kCampaignRowBytes;
    const uint32_t rows = count < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), fit);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* row = record + kCampaignHeaderBytes + kCampaignRowBytes * i;
        uint32_t rowId = 0;
        std::memcpy(&rowId, row + 256, 4);
        if (rowId == id) return row;
    }
    return nullptr;
}

}  // namespace

void FrontendScenarioSession_LoadOrRequestLevelAsset(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("FrontendScenarioSession_LoadOrRequestLevelAsset", player, a, b, c);
    if (FrontendRoot == nullptr) return;
    const uint32_t row = listRow(ScenarioLevelList, c);
    if (row == 0) return;
    if (ScenarioSelection_IsPlaceholderRow(row)) {
        Log_Write("custom maps: the hint row is no map, nothing started");
        return;
    }
    if (ScenarioCustomMapSlots.PathOfRow != nullptr && ScenarioCustomMapSlots.PathOfRow(row, FrontendScenarioPath, 256)) {
        Path_ReplaceExtension(kLev, FrontendScenarioPath, 256);
    } else if (!pathFromRow(Ptr32_ToPointer<uint8_t>(row), u"level", kLev, "level")) {
        return;
    }
    // A level that cannot be loaded was reported; the page stays.
    if (!FrontendMainLoop_LoadSelectedLevel()) return;
    LobbyPlayers[0].progress |= 0x2;
    leavePage(1);
}

void FrontendScenarioSession_LoadOrRequestCampaignBundle(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("FrontendScenarioSession_LoadOrRequestCampaignBundle", player, a, b, c);
    if (FrontendRoot == nullptr) return;
    const uint32_t address = listRow(ScenarioCampaignList, c);
    if (address == 0) return;
    if (!pathFromRow(Ptr32_ToPointer<uint8_t>(address), u"level", 'c' | 'g' << 8 | 'n' << 16, "campaign")) return;
    uint32_t size = 0, error = 0;
    void* record = Package_LoadEntry(FrontendScenarioPath, &size, &error);
    if (record == nullptr || !CampaignFile_HasLevel(record, size)) {
        Log_Write("campaign \"%ls\": %u bytes, no record of its first level, load rejected", FrontendScenarioPath, size);
        if (record != nullptr) Package_FreeEntry(record);
        FrontendScenarioPath[0] = 0;
        if (ErrorHook_Report != nullptr) ErrorHook_Report(kErrorRejected, 1);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(record);
    // The campaign start rules are not built: a chosen level that the
    // campaign has becomes its current level, else the current one stays.
    if (a != 0 && campaignRow(bytes, size, a) != nullptr) std::memcpy(bytes + 196, &a, 4);
    uint32_t current = 0;
    std::memcpy(&current, bytes + 196, 4);
    const uint8_t* row = campaignRow(bytes, size, current);
    if (row == nullptr) {
        Log_Write("campaign \"%ls\": no record of its current level %u, load rejected", FrontendScenarioPath, current);
        Package_FreeEntry(record);
        FrontendScenarioPath[0] = 0;
        if (ErrorHook_Report != nullptr) ErrorHook_Report(kErrorRejected, 1);
        return;
    }
    char16_t name[59] = {};
    std::memcpy(name, row + 268, 58 * sizeof(char16_t));
    Path_Combine(FrontendScenarioPath, 256, name, u"level");
    Path_ReplaceExtension(kLev, FrontendScenarioPath, 256);
    if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
    FrontendCampaignRecord = record;
    FrontendCampaignRecordSize = size;
    if (!FrontendMainLoop_LoadSelectedLevel()) return;
    LobbyPlayers[0].progress |= 0x4;
    CarryOver_Clear();
    leavePage(3);
}

void FrontendCommand_RunRomAction(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("FrontendCommand_RunRomAction", player, a, b, c);
    if (FrontendRoot == nullptr) return;
    leavePage(c);
}
