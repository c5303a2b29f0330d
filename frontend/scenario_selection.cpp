// The scenario selection page: the six frontend commands that fill and
// select the lists, the page's widget handlers, Start, Open and the marking
// of level rows by the other players' level sets.
//
// The lists show row arrays written behind each section of the scenario
// catalog (the catalog accounts four bytes a row for them); the custom-map
// rows come from the custom-map list. Invariants: no row at or beyond a
// list's row count is read; a title text gets a colour command only over a
// colour command it already starts with (so no character is lost and the
// empty text is never written); every row index from a peer is checked by
// the command table's argument kinds before a handler runs, and again here.
#include "frontend/scenario_selection.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/commandline.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/campaign_tab.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/lobby_controls.h"
#include "frontend/scenario_session.h"
#include "frontend/scene_view.h"
#include "net/net.h"
#include "session/autosave.h"
#include "session/session.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/list_box.h"
#include "ui/page.h"

ScenarioCustomMapSlotTable ScenarioCustomMapSlots;

const CommandHandlerFn ScenarioSelectionSelectHandlers[3] = {
    ScenarioSelectionCommand_SelectSave, ScenarioSelectionCommand_SelectLevel, ScenarioSelectionCommand_SelectCampaign};

namespace {

// One flag for every "row index out of range" line of the page.
bool rangeLogged;
bool emptyFileTitleLogged;

UiNode* at(UiNode* root, uint32_t offset) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + offset);
}
uint32_t* wordAt(UiNode* root, uint32_t offset) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(root) + offset);
}

// The four tabs in their group order: saves, levels, campaigns, custom maps.
struct Tabs {
    UiNode* node[4];
};
Tabs tabsOf(UiNode* root) {
    return {{at(root, kScenarioSavesTab), at(root, kScenarioLevelsTab), at(root, kScenarioCampaignsTab),
             at(root, kScenarioCustomMapsTab)}};
}

void checkTab(UiNode* root, uint32_t index) {
    Tabs tabs = tabsOf(root);
    UiOptionGroup_Check(4, tabs.node[index], tabs.node);
}

void showSubPage(UiNode* root, uint32_t page) { UiPageStack_ShowPage(page, at(root, kScenarioSubPages)); }

// Enables or disables every node of the page with this widget id.
void setEnabledById(UiNode* root, uint32_t id, bool enabled) {
    UiNode_CallById(enabled ? kUiSlotEnableById : kUiSlotDisableById, id, at(root, kScenarioPage));
}

// A tab, Back or another single control: its own EnableById or DisableById
// slot with its own id.
void setControlEnabled(UiNode* node, bool enabled) {
    UiNode_CallById(enabled ? kUiSlotEnableById : kUiSlotDisableById, UiButton_Of(node)->actionId, node);
    UiNode_Invalidate(node);
}

void setText(UiNode* root, uint32_t textOffset, uint32_t id) {
    *wordAt(root, textOffset) = id;
    UiNode_Invalidate(root);
}

// The description label's text is a TextId unless its kind flag 0x10 says
// it is a stream pointer; the page always shows ids.
void setDescription(UiNode* root, uint32_t nodeOffset, uint32_t textOffset, uint32_t id) {
    at(root, nodeOffset)->kindFlags &= ~kUiTextIsStream;
    setText(root, textOffset, id);
}

struct ListSpot {
    uint32_t node;
    ScenarioListRows* mirror;
};
constexpr ListSpot kLists[3] = {{kScenarioSaveList, &ScenarioSaveList},
                                {kScenarioLevelList, &ScenarioLevelList},
                                {kScenarioCampaignList, &ScenarioCampaignList}};

// Sets a list's rows (none: null) and what the command checks read.
void setRows(UiNode* root, uint32_t tab, uint32_t count, uint32_t* rows) {
    UiNode* list = at(root, kLists[tab].node);
    UiListBox_SetRows(count, rows, list);
    *kLists[tab].mirror = {rows, rows == nullptr ? 0u : count};
    UiNode_Invalidate(list);
}

const ScenarioCatalogHeader* catalogHeader() {
    return ScenarioCatalog == nullptr ? nullptr : reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
}
uint8_t* catalogRow(uint32_t sectionOffset, uint32_t index) {
    return ScenarioCatalog + sectionOffset + kScenarioCatalogRowBytes * index;
}
// The row-pointer array behind a section's last row.
uint32_t* pointerArray(uint32_t sectionOffset, uint32_t count) {
    return reinterpret_cast<uint32_t*>(catalogRow(sectionOffset, count));
}
uint32_t get32(const uint8_t* row, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, row + offset, 4);
    return v;
}

// A cell: the continue command and the text's 32-bit address, low half first.
void writeCell(uint8_t* row, uint32_t offset, const char16_t* text) {
    const uint32_t address = Ptr32_FromPointer(text);
    const char16_t cell[3] = {static_cast<char16_t>(kRichTextCommandBit | kRichTextContinue),
                              static_cast<char16_t>(address & 0xFFFF), static_cast<char16_t>(address >> 16)};
    std::memcpy(row + offset, cell, sizeof cell);
}

// Colours a title: the command goes over the first unit only when that unit
// is a colour command already (codes 0 to 3). A title without one keeps its
// first character, and the empty text (shared by every missing id) is never
// written.
void markTitle(char16_t* text, char16_t command) {
    if (text == nullptr || text == EmptyText) return;
    if (RichText_IsCommand(text[0]) && RichText_Code(text[0]) <= 3) text[0] = command;
}

void logRange(uint32_t row) {
    if (rangeLogged) return;
    rangeLogged = true;
    Log_Write("scenario selection: row index %u out of range, ignored", row);
}

UiNode* liveRoot() { return FrontendRoot; }

uint32_t campaignRowToStart() { return CampaignTab_CurrentCampaignRow(); }

}  // namespace

bool ScenarioSelection_IsPlaceholderRow(uint32_t row) {
    return ScenarioCustomMapSlots.IsPlaceholderRow != nullptr && ScenarioCustomMapSlots.IsPlaceholderRow(row);
}

UiNode* ScenarioSelection_Node(uint32_t offset) {
    UiNode* root = liveRoot();
    return root == nullptr ? nullptr : at(root, offset);
}

void ScenarioSelection_ForgetLists() { ScenarioLevelList = ScenarioCampaignList = ScenarioSaveList = {}; }

void ScenarioSelection_ResetMessages() {
    rangeLogged = false;
    emptyFileTitleLogged = false;
}

// --- the commands ----------------------------------------------------------------------

void ScenarioSelectionCommand_ShowSaveList(uint32_t, uint32_t, uint32_t, uint32_t) {
    UiNode* root = liveRoot();
    if (root == nullptr) return;
    checkTab(root, 0);
    showSubPage(root, 0);
    const ScenarioCatalogHeader* h = catalogHeader();
    if (h == nullptr || h->saveCount == 0) {
        setRows(root, 0, 0, nullptr);
        setEnabledById(root, kScenarioActionStart, false);
        return;
    }
    uint32_t* rows = pointerArray(h->saveOffset, h->saveCount);
    for (uint32_t i = 0; i < h->saveCount; ++i) rows[i] = Ptr32_FromPointer(catalogRow(h->saveOffset, i));
    UiNode* list = at(root, kScenarioSaveList);
    setRows(root, 0, h->saveCount, rows);
    UiListBox_SortByKey(kScenarioSaveRowSortKey, list);  // newest first
    UiListBox_SelectRow(0, list);
    setEnabledById(root, kScenarioActionStart, true);
}

void ScenarioSelectionCommand_ShowLevelList(uint32_t, uint32_t, uint32_t, uint32_t) {
    ScenarioSelectionPage_BuildLevelList(0);
}

void ScenarioSelectionPage_BuildLevelList(uint32_t withCustomMaps) {
    UiNode* root = liveRoot();
    if (root == nullptr) return;
    const bool custom = withCustomMaps != 0;
    checkTab(root, custom ? 3 : 1);
    showSubPage(root, 1);
    setText(root, kScenarioLevelHeadingText, custom ? kScenarioCustomMapsHeadingId : kScenarioLevelHeadingId);
    UiNode* list = at(root, kScenarioLevelList);
    const ScenarioCatalogHeader* h = catalogHeader();
    uint32_t* rows = nullptr;
    uint32_t count = 0;
    bool placeholder = false;
    if (!custom) {
        if (h != nullptr && h->levelCount != 0) {
            count = h->levelCount;
            rows = pointerArray(h->levelOffset, count);
            // Rows share their column texts and often their titles: each id
            // is looked up once per build (a lookup walks the registered ids).
            std::unordered_map<uint32_t, char16_t*> texts;
            auto text = [&texts](uint32_t id) {
                auto [at, added] = texts.try_emplace(id, nullptr);
                if (added) at->second = TextResource_Get(id);
                return at->second;
            };
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t* row = catalogRow(h->levelOffset, i);
                rows[i] = Ptr32_FromPointer(row);
                writeCell(row, kScenarioRowCellU, text(8714 + get32(row, kScenarioRowValueU)));
                writeCell(row, kScenarioRowCellV, text(8704 + get32(row, kScenarioRowValueV)));
                char16_t* title = text(kLevelTitleTextBase + get32(row, kScenarioRowLevelId));
                markTitle(title, 0x8001);
                writeCell(row, kScenarioRowTitleCell, title);
                writeCell(row, kScenarioRowCellW, text(8709 + get32(row, kScenarioRowValueW)));
            }
        }
    } else if (!NetMode_Networked() && h != nullptr && ScenarioCustomMapSlots.RefreshList != nullptr) {
        uint8_t appended = 0;
        rows = ScenarioCustomMapSlots.RefreshList(pointerArray(h->levelOffset, h->levelCount), 0, &count, &appended);
        placeholder = appended != 0;
    }
    if (rows == nullptr || count + (placeholder ? 1 : 0) == 0) {
        setRows(root, 1, 0, nullptr);
        setEnabledById(root, kScenarioActionStart, false);
        setEnabledById(root, kScenarioActionLevelList, false);
        return;
    }
    setRows(root, 1, count, rows);
    UiListBox_SortByText(kScenarioRowTitleCell, list);
    // The placeholder joins only after sorting, so it stays last.
    if (placeholder) setRows(root, 1, count + 1, rows);
    UiListBox_SelectRow(0, list);
    if (count != 0) {
        if (NetMode_IsClient()) {
            setEnabledById(root, kScenarioActionStart, false);
            setEnabledById(root, kScenarioActionLevelList, false);
            return;
        }
        setEnabledById(root, kScenarioActionStart, true);
    } else {
        setEnabledById(root, kScenarioActionStart, false);
    }
    setEnabledById(root, kScenarioActionLevelList, true);
}

void ScenarioSelectionCommand_ShowCampaignTab(uint32_t, uint32_t, uint32_t, uint32_t) {
    UiNode* root = liveRoot();
    if (root == nullptr) return;
    CampaignTab_Reset();
    checkTab(root, 2);
    showSubPage(root, 2);
    const ScenarioCatalogHeader* h = catalogHeader();
    if (h == nullptr || h->campaignCount == 0) {
        setRows(root, 2, 0, nullptr);
        setEnabledById(root, kScenarioActionStart, false);
        setEnabledById(root, kScenarioActionCampaignList, false);
    } else {
        uint32_t* rows = pointerArray(h->campaignOffset, h->campaignCount);
        for (uint32_t i = 0; i < h->campaignCount; ++i) {
            uint8_t* row = catalogRow(h->campaignOffset, i);
            rows[i] = Ptr32_FromPointer(row);
            writeCell(row, kScenarioRowCellU, TextResource_Get(kCampaignNameTextBase + get32(row, kScenarioRowValueU)));
        }
        UiNode* list = at(root, kScenarioCampaignList);
        setRows(root, 2, h->campaignCount, rows);
        UiListBox_SortByInt(kScenarioRowValueU, list);
        UiListBox_SelectRow(0, list);
        setEnabledById(root, kScenarioActionStart, !NetMode_IsClient());
        setEnabledById(root, kScenarioActionCampaignList, !NetMode_IsClient());
    }
    CampaignTab_Build();
}

namespace {

// Steps 1 to 3 of every select handler: the empty description, the row
// selected in the list; the row's record, or null when there is none.
uint8_t* selectRow(UiNode* root, uint32_t tab, uint32_t row, uint32_t descriptionNode, uint32_t descriptionText) {
    setDescription(root, descriptionNode, descriptionText, kScenarioEmptyDescriptionId);
    UiListBox* list = UiListBox_Of(at(root, kLists[tab].node));
    if (list->rows == 0) return nullptr;
    UiListBox_SelectRow(row, &list->node);
    if (row >= list->rowCount) {
        logRange(row);
        return nullptr;
    }
    return Ptr32_ToPointer<uint8_t>(Ptr32_ToPointer<uint32_t>(list->rows)[row]);
}

// The level key (catalog index plus 1, the same level on every peer) of the
// level list's row `row`; 0 when the row is none of the catalog's levels.
uint32_t levelKeyOfRow(UiNode* root, uint32_t row) {
    const UiListBox* list = UiListBox_Of(at(root, kScenarioLevelList));
    if (list->rows == 0 || row >= list->rowCount) return 0;
    return FrontendScenarioSession_LevelKey(Ptr32_ToPointer<uint32_t>(list->rows)[row]);
}

}  // namespace

void ScenarioSelectionCommand_SelectSave(uint32_t, uint32_t, uint32_t, uint32_t c) {
    UiNode* root = liveRoot();
    if (root == nullptr) return;
    uint8_t* row = selectRow(root, 0, c, kScenarioSaveDescription, kScenarioSaveDescriptionText);
    if (row == nullptr) return;
    const uint32_t titleId = get32(row, kSaveRowLevelTextOffset);
    char16_t* title = TextResource_Get(titleId);
    markTitle(title, 0x8000);
    const int32_t campaign = static_cast<int32_t>(get32(row, kScenarioSaveRowCampaignText));
    if (campaign >= 0) {
        char16_t* text = TextResource_Get(kScenarioSaveDescriptionId);
        RichText_BindPlaceholder(1, title, text);
        RichText_BindPlaceholder(0, TextResource_Get(static_cast<uint32_t>(campaign)), text);
        setDescription(root, kScenarioSaveDescription, kScenarioSaveDescriptionText, kScenarioSaveDescriptionId);
    } else {
        setDescription(root, kScenarioSaveDescription, kScenarioSaveDescriptionText, titleId);
    }
}

void ScenarioSelectionCommand_SelectLevel(uint32_t, uint32_t a, uint32_t, uint32_t c) {
    UiNode* root = liveRoot();
    if (root == nullptr) return;
    // Each peer sorts its level list in its own language: a (the level key)
    // names the row alike everywhere; 0 (a custom map, an older host) takes
    // row c.
    if (a != 0) {
        const UiListBox* levels = UiListBox_Of(at(root, kScenarioLevelList));
        uint32_t found = levels->rowCount;
        for (uint32_t i = 0; levels->rows != 0 && i < levels->rowCount && found == levels->rowCount; ++i) {
            if (levelKeyOfRow(root, i) == a) found = i;
        }
        if (found < levels->rowCount) {
            c = found;
        } else {
            Log_Write("ScenarioSelectionCommand_SelectLevel: no level of key %u in the list, row %u taken", a, c);
        }
    }
    uint8_t* row = selectRow(root, 1, c, kScenarioLevelDescription, kScenarioLevelDescriptionText);
    if (row == nullptr) return;
    if (ScenarioSelection_IsPlaceholderRow(Ptr32_FromPointer(row))) {
        setDescription(root, kScenarioLevelDescription, kScenarioLevelDescriptionText, kCustomMapsHintId);
        setEnabledById(root, kScenarioActionStart, false);
        return;
    }
    UiListBox* list = UiListBox_Of(at(root, kScenarioLevelList));
    const uint32_t last = Ptr32_ToPointer<uint32_t>(list->rows)[list->rowCount - 1];
    if (ScenarioSelection_IsPlaceholderRow(last) && !NetMode_IsClient()) setEnabledById(root, kScenarioActionStart, true);
    const uint32_t id = get32(row, kScenarioRowLevelId);
    setDescription(root, kScenarioLevelDescription, kScenarioLevelDescriptionText, (id + 0x23001u) * 16u);
}

void ScenarioSelectionCommand_SelectCampaign(uint32_t, uint32_t a, uint32_t, uint32_t c) {
    UiNode* root = liveRoot();
    if (root == nullptr) return;
    UiListBox* list = UiListBox_Of(at(root, kScenarioCampaignList));
    const bool hasRows = list->rows != 0;
    uint8_t* row = selectRow(root, 2, c, kScenarioCampaignDescription, kScenarioCampaignDescriptionText);
    if (row != nullptr) {
        setDescription(root, kScenarioCampaignDescription, kScenarioCampaignDescriptionText,
                       0x230000u + get32(row, kScenarioRowValueU));
    }
    // The campaign tab gets the row whatever it is; it finds no campaign of
    // a row out of range.
    if (hasRows) CampaignTab_SelectCampaignByRow(c, a);
}

// --- widget handlers ------------------------------------------------------------------

namespace {

UiNode* rootOf(UiNode* node) { return node == nullptr ? nullptr : UiNode_Root(node); }

constexpr uint32_t kDescription[3][2] = {{kScenarioSaveDescription, kScenarioSaveDescriptionText},
                                         {kScenarioLevelDescription, kScenarioLevelDescriptionText},
                                         {kScenarioCampaignDescription, kScenarioCampaignDescriptionText}};

template <CommandHandlerFn ShowList, CommandHandlerFn Select>
void showTab(UiNode* node, uint32_t tab, uint32_t row) {
    UiNode* root = rootOf(node);
    if (root == nullptr) return;
    setDescription(root, kDescription[tab][0], kDescription[tab][1], kScenarioEmptyDescriptionId);
    FrontendCommand_Send<ShowList>(0, 0, 0);
    FrontendCommand_Send<Select>(tab == 1 ? levelKeyOfRow(root, row) : 0, 0, row);
}

template <CommandHandlerFn Select>
void rowClick(UiNode* list, bool levelList = false) {
    uint32_t confirmed = 0;
    const uint32_t row = UiListBox_SelectedRow(list, &confirmed);
    UiNode* root = rootOf(list);
    if (confirmed != 0) {
        if (root != nullptr) ScenarioSelectionPage_StartSelected(at(root, kScenarioStart));
        return;
    }
    FrontendCommand_Send<Select>(levelList && root != nullptr ? levelKeyOfRow(root, row) : 0, 0, row);
}

void freeCampaignRecord() {
    if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
    FrontendCampaignRecord = nullptr;
    FrontendCampaignRecordSize = 0;
}

}  // namespace

void ScenarioSelectionPage_ShowSavesTab(UiNode* node) {
    showTab<ScenarioSelectionCommand_ShowSaveList, ScenarioSelectionCommand_SelectSave>(node, 0, 0);
}
void ScenarioSelectionPage_ShowLevelsTab(UiNode* node) {
    showTab<ScenarioSelectionCommand_ShowLevelList, ScenarioSelectionCommand_SelectLevel>(node, 1, 0);
}
void ScenarioSelectionPage_ShowCampaignsTab(UiNode* node) {
    showTab<ScenarioSelectionCommand_ShowCampaignTab, ScenarioSelectionCommand_SelectCampaign>(node, 2,
                                                                                               campaignRowToStart());
}

void ScenarioSelectionPage_ShowCustomMapsTab(UiNode* node) {
    UiNode* root = rootOf(node);
    if (root == nullptr) return;
    // Never enabled in a network game: nothing is sent.
    setDescription(root, kScenarioLevelDescription, kScenarioLevelDescriptionText, kScenarioEmptyDescriptionId);
    ScenarioSelectionPage_BuildLevelList(1);
    ScenarioSelectionCommand_SelectLevel(NetLocalPlayerId & 0xFF, 0, 0, 0);
}

void ScenarioSelectionPage_SaveRowClick(UiNode* list) { rowClick<ScenarioSelectionCommand_SelectSave>(list); }
void ScenarioSelectionPage_LevelRowClick(UiNode* list) { rowClick<ScenarioSelectionCommand_SelectLevel>(list, true); }
void ScenarioSelectionPage_CampaignRowClick(UiNode* list) {
    rowClick<ScenarioSelectionCommand_SelectCampaign>(list);
}

void ScenarioSelectionPage_Back(UiNode*) { FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0); }

void ScenarioSelectionPage_StartSelected(UiNode* startButton) {
    UiNode* root = rootOf(startButton);
    if (root == nullptr) return;
    Tabs tabs = tabsOf(root);
    uint32_t tab = 0;
    if (UiOptionGroup_FindChecked(nullptr, &tab, 4, tabs.node) == 0) return;
    if (tab == 0) {
        freeCampaignRecord();
        UiListBox* list = UiListBox_Of(at(root, kScenarioSaveList));
        const uint32_t row = UiListBox_SelectedRow(&list->node, nullptr);
        if (list->rows == 0 || row >= list->rowCount) {
            logRange(row);
            return;
        }
        const uint8_t* record = Ptr32_ToPointer<uint8_t>(Ptr32_ToPointer<uint32_t>(list->rows)[row]);
        const char16_t* title = SaveHeader_FileTitle(record);
        if (title[0] == 0) {
            // A title that is no plain file name would name another file
            // (or "save\.sve"): nothing is loaded.
            if (!emptyFileTitleLogged) {
                emptyFileTitleLogged = true;
                Log_Write("scenario selection: savegame row %u has no file name to load, nothing started", row);
            }
            return;
        }
        Path_Combine(FrontendScenarioPath, 256, title, u"save");
        Path_ReplaceExtension('s' | 'v' << 8 | 'e' << 16, FrontendScenarioPath, 256);
        FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 2);
        return;
    }
    if (tab == 2) {
        uint32_t level = 0;
        if (!CampaignTab_StartMission(&level)) return;
        freeCampaignRecord();
        const uint32_t row = UiListBox_SelectedRow(at(root, kScenarioCampaignList), nullptr);
        FrontendCommand_Send<FrontendScenarioSession_LoadOrRequestCampaignBundle>(level, 0, row);
        return;
    }
    UiListBox* list = UiListBox_Of(at(root, kScenarioLevelList));
    const uint32_t row = UiListBox_SelectedRow(&list->node, nullptr);
    if (list->rows == 0 || row >= list->rowCount) return;
    if (ScenarioSelection_IsPlaceholderRow(Ptr32_ToPointer<uint32_t>(list->rows)[row])) return;
    freeCampaignRecord();
    const uint32_t key = FrontendScenarioSession_LevelKey(Ptr32_ToPointer<uint32_t>(list->rows)[row]);
    FrontendCommand_Send<FrontendScenarioSession_LoadOrRequestLevelAsset>(key, 0, row);
}

// --- Open ----------------------------------------------------------------------------

namespace {

// Step 7 of Open: Back and the levels and campaigns tabs usable, the saves
// tab not for a network host.
void enableControls(UiNode* root) {
    setControlEnabled(at(root, kScenarioBack), true);
    setControlEnabled(at(root, kScenarioLevelsTab), true);
    setControlEnabled(at(root, kScenarioCampaignsTab), true);
    setControlEnabled(at(root, kScenarioSavesTab), !NetMode_IsHost());
}

// The keyboard focus goes to the tab whose list shows, so that its bracket
// marks that list: the page shown leaves it on its first control, the saves
// tab, whatever the list.
void focusShownTab(UiNode* root) {
    UiNode* shown = nullptr;
    if (UiOptionGroup_FindChecked(&shown, nullptr, 4, tabsOf(root).node) != 0 && UiFocusNode != UiNode_Link(shown)) {
        UiFocus_Set(shown);
    }
}

}  // namespace

void ScenarioSelectionPage_Open(UiNode* root) {
    if (root == nullptr) return;
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(10, stack);
    if (ScreenSurface.width <= 640) {
        if (UiNode* view = Frontend_SceneView()) view->kindFlags |= kViewNotDrawn;
    }
    Tabs tabs = tabsOf(root);
    setControlEnabled(tabs.node[3], !NetMode_Networked() && OriginalMode_IsOff());
    uint32_t tab = 1;
    if (UiOptionGroup_FindChecked(nullptr, &tab, 4, tabs.node) == 0) tab = 1;
    const bool mapOption =
        CommandLineHook_FindOption != nullptr && CommandLineHook_FindOption(7, "KARTE=\"") != nullptr;
    if (NetMode_Networked() || mapOption) {
        tab = 1;
        checkTab(root, 1);
    }
    const uint32_t player = NetLocalPlayerId & 0xFF;
    if (tab == 3) {
        ScenarioSelectionPage_BuildLevelList(1);
        ScenarioSelectionCommand_SelectLevel(player, 0, 0, 0);
    } else {
        // The show-list commands stand in the action page in tab order.
        const uint32_t showList = FrontendActionPage()[0x55 + tab];
        if (showList != 0) reinterpret_cast<CommandHandlerFn>(static_cast<uintptr_t>(showList))(player, 0, 0, 0);
        ScenarioSelectionSelectHandlers[tab](player, 0, 0, tab == 2 ? campaignRowToStart() : 0);
    }
    if (NetMode_IsClient()) {
        for (uint32_t offset : {kScenarioBack, kScenarioStart}) setControlEnabled(at(root, offset), false);
        for (uint32_t i = 0; i < 3; ++i) setControlEnabled(tabs.node[i], false);
        return;
    }
    if (mapOption && ScenarioSelection_RunMapOption(root)) return;
    enableControls(root);
    focusShownTab(root);
}

// --- keys ------------------------------------------------------------------------------
//
// The page is a tab strip over its lists. Tab and Shift+Tab (the frontend's
// key dispatch) go from control to control and take the tab group as one
// stop, its checked tab. On that tab Left and Right check the neighbouring
// tab that is enabled and show its list, as a press on it does; Down takes
// the focus into the shown list (in the campaign tab form, to its checked
// campaign button) and leaves the list's selection where it is; Up does
// nothing there. The tabs are of a class of their own that tries these keys
// before the option button's: the toolkit offers a key the focus does not
// take to every control of the page, so that Down on a tab would reach the
// list and move its selection at once.

namespace {

uint8_t tabKey(uint32_t modifiers, uint32_t key, UiNode* node);

UiNodeRoutines tabRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiOptionButton_Draw;
    r.primaryPress = UiOptionButton_PressIfEnabled;
    r.key = tabKey;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    return r;
}

// The control the focus goes to from the tabs, or null when the shown
// sub-page has none that takes it.
UiNode* sublistControl(UiNode* root) {
    const uint32_t page = UiPageStack_CurrentPage(at(root, kScenarioSubPages));
    if (page == 2 && CampaignTab_IsTabForm()) return CampaignTab_FocusTarget(root);
    if (page > 2) return nullptr;
    UiNode* list = at(root, kLists[page].node);
    if ((list->state & kUiDisabled) != 0 || UiListBox_Of(list)->rowCount == 0) return nullptr;
    return list;
}

// A press on the tab: it is checked and its handler runs (through the
// action queue, as for the pointer), the focus on it.
void pressTab(UiNode* root, UiNode* tab) {
    UiButton_Click(tab);
    UiOptionGroup_Check(4, tab, tabsOf(root).node);
    UiFocus_Set(tab);
    UiAction_Enqueue(UiButton_Of(tab)->actionId, tab);
    UiNode_Invalidate(root);
}

uint8_t tabKey(uint32_t modifiers, uint32_t key, UiNode* node) {
    const bool focused = UiFocusNode == UiNode_Link(node) && (node->state & kUiDisabled) == 0;
    if (!focused || (modifiers & 0x3F) != 0) return UiOptionButton_Key(modifiers, key, node);
    UiNode* root = UiNode_Root(node);
    if (key == kUiKeyLeft || key == kUiKeyRight) {
        Tabs tabs = tabsOf(root);
        int32_t index = 0;
        while (index < 4 && tabs.node[index] != node) ++index;
        const int32_t step = key == kUiKeyRight ? 1 : -1;
        for (int32_t j = index + step; index < 4 && j >= 0 && j < 4; j += step) {
            if ((tabs.node[j]->state & kUiDisabled) != 0) continue;
            pressTab(root, tabs.node[j]);
            break;
        }
        return 0;
    }
    if (key == kUiKeyDown) {
        if (UiNode* control = sublistControl(root)) UiFocus_Set(control);
        return 0;
    }
    if (key == kUiKeyUp) return 0;
    return UiOptionButton_Key(modifiers, key, node);
}

}  // namespace

UiNodeClass ScenarioTabClass = UiKind_Class(tabRoutines());

bool ScenarioSelection_SkipsFocus(const UiNode* node) {
    UiNode* root = liveRoot();
    if (node == nullptr || root == nullptr) return false;
    for (UiNode* tab : tabsOf(root).node) {
        if (tab == node) return (tab->kindFlags & kUiButtonOn) == 0;
    }
    return false;
}

// Starts the level row `row` of the level list: what the option does on a match.
void ScenarioSelection_StartLevelRow(UiNode* root, uint32_t row) {
    enableControls(root);
    freeCampaignRecord();
    const uint32_t key = levelKeyOfRow(root, row);
    FrontendCommand_Send<ScenarioSelectionCommand_SelectLevel>(key, 0, row);
    FrontendCommand_Send<FrontendScenarioSession_LoadOrRequestLevelAsset>(key, 0, row);
}

// --- the level rows marked by the other players' level sets --------------------------

void ScenarioSelection_MarkLevelRows(UiNode* root) {
    UiNode* stack = Frontend_MainStack();
    if (root == nullptr || stack == nullptr || UiPageStack_CurrentPage(stack) != 10) return;
    Tabs tabs = tabsOf(root);
    if (UiOptionGroup_CheckedIndex(3, tabs.node) != 1) return;
    const ScenarioCatalogHeader* h = catalogHeader();
    if (h == nullptr || h->levelCount == 0) return;
    const uint32_t players = NetSessionPlayerCount == 0 ? 1 : LobbyPlayers_Used();
    const uint32_t rows = std::min<uint32_t>(h->levelCount, 96);
    for (uint32_t n = 0; n < rows; ++n) {
        bool everyone = true;
        for (uint32_t p = 1; p < players && everyone; ++p) {
            everyone = (LobbyPlayers[p].levelSet[n / 32] & (1u << (n % 32))) != 0;
        }
        const uint8_t* row = catalogRow(h->levelOffset, n);
        markTitle(TextResource_Get(kLevelTitleTextBase + get32(row, kScenarioRowLevelId)), everyone ? 0x8000 : 0x8001);
    }
}
