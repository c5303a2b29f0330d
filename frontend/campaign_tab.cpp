// The campaign tab form (see campaign_tab.h), in the order a visit meets
// it: the tab state and its helpers, reading the catalog campaigns, building
// the tab (entries, button labels and places), showing a campaign, the
// mission status and information, the handlers of the buttons and the map,
// Start, the map view kind and the campaign button kind, and the widgets'
// place in the frontend template.
//
// Invariants kept here:
// - every name from a data file becomes a path only when it is a plain file
//   name (no separator, colon, wildcard or control unit);
// - rows are read only inside a record's bytes (its size field, checked
//   against the file by CampaignFile_HasLevel);
// - the tab form is current exactly when page 2 of the scenario sub-page
//   stack is headed by the first campaign button; the handlers that act on
//   the form do nothing otherwise;
// - the formatted title and status lines are cut at their 128- and 160-unit
//   slots.
#include "frontend/campaign_tab.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/text.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/campaign_level_info.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/scenario_selection.h"
#include "frontend/template_builder.h"
#include "net/commands.h"
#include "session/campaign_rules.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"

namespace {

// The text id of a label lies in the word 84 bytes into its node. CampaignTab_ShowCampaign and
// CampaignTab_UpdateMissionInfo write these words directly through wordAt.
constexpr uint32_t kTitleText = kCampaignTabTitle + 84;
constexpr uint32_t kNameText = kCampaignTabName + 84;
constexpr uint32_t kDescriptionText = kCampaignTabDescription + 84;
constexpr uint32_t kStatusText = kCampaignTabStatus + 84;
constexpr uint32_t kLabels[4] = {kCampaignTabTitle, kCampaignTabName, kCampaignTabDescription, kCampaignTabStatus};
constexpr uint32_t kLabelTexts[4] = {kTitleText, kNameText, kDescriptionText, kStatusText};

constexpr uint32_t kMaxButtons = kCampaignTabButtonCount;
// A button counts with one gap after it, the last one too: the span from -240 to 240 is 480 pixels
// and the last gap makes it 486. Six buttons thus get (486 - 36) / 6 = 75 pixels each.
constexpr int32_t kButtonRoom = 486;    // the six buttons' room with their gaps
constexpr int32_t kButtonGap = 6;
constexpr int32_t kFirstButtonLeft = -240;  // from the sub-page's centre
constexpr int32_t kLastButtonRight = 240;
constexpr uint32_t kPathUnits = 1024;
constexpr uint32_t kCatalogNameUnits = 32;
constexpr uint32_t kKeyCharacters = 32;
constexpr uint32_t kTitleCharacters = 96;

// The tab's state, alive for the program run.
struct TabState {
    // Replaced as a whole by CampaignTab_Build and dropped by CampaignTab_Reset. The map model
    // points into these entries, so a change here needs a new model or a cleared map before the
    // map is drawn again.
    std::vector<CampaignTabEntry> entries;
    // An index into `entries`; selectedMission is an index into the missions of that entry's
    // graph. -1 stands for none.
    int32_t selectedCampaign = -1;
    int32_t selectedMission = -1;
    // The campaign shown last is remembered by key, not by index, so
    // CampaignTab_CurrentCampaignRow can still find it after a reset and a new build have changed
    // the entries.
    std::string lastShownKey;
    bool shownOnce = false;
    // Loaded by CampaignTab_Build before the entries, whose mission states are derived from it.
    // CampaignTab_MissionStatus searches it again for the snapshot of the carried units.
    ProgressModel progress;
};
TabState tab;

// The map view model, shared by every node of the map view kind.
struct MapModel {
    // Graph and layout are borrowed from the shown entry and not owned here; the states are a
    // copy.
    const CampaignGraph* graph = nullptr;
    const CampaignMapLayout* layout = nullptr;
    std::vector<uint8_t> states;
    int32_t selected = -1;
    CampaignMapClickFn handler = nullptr;
};
MapModel mapModel;

// A catalog campaign read once per run, by lower-case path.
struct CatalogCampaign {
    bool valid = false;
    std::vector<uint8_t> record;
};
// Elements of a std::map stay in place, so the record pointers that CampaignTab_Build collects
// hold while later rows are added. CampaignTab_ForgetCaches ends them.
std::map<std::u16string, CatalogCampaign> catalogCache;
std::set<std::u16string> refusedCatalogNames;

// Text drawn by the map (static: the drawing may keep its 32-bit address).
char16_t missionNumberText[16];

// Nodes are addressed by their byte offset from the root, the same offsets at which
// CampaignTab_BuildTemplate places them in the template's bytes.
UiNode* at(UiNode* root, uint32_t offset) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + offset);
}
uint32_t* wordAt(UiNode* root, uint32_t offset) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(root) + offset);
}
UiNode* buttonAt(UiNode* root, uint32_t k) { return at(root, kCampaignTabButtons + kCampaignTabButtonStride * k); }
CampaignMapViewNode* mapOf(UiNode* node) { return reinterpret_cast<CampaignMapViewNode*>(node); }
// Copied with memcpy, so the row's bytes need no alignment.
uint32_t get32(const uint8_t* bytes, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}
const CampaignRecord* recordOf(const CampaignTabEntry& entry) {
    return reinterpret_cast<const CampaignRecord*>(entry.record.data());
}

// The tab form's nodes are no page head of the stack in the template, so
// the stack's relocation does not reach them: they are relocated here once
// the copy's stack has been (at the first use after the page opened).
void relocateTabForm(UiNode* root) {
    UiNode* stack = at(root, kScenarioSubPages);
    UiNode* head = buttonAt(root, 0);
    // A width of -1 marks a node that is not relocated yet. The work waits until the stack is done
    // and is skipped once the first button is, so repeated calls do not relocate the links twice.
    if (stack->width == -1 || head->width != -1) return;
    const uint32_t shown = stack->firstChild;
    // The relocation takes its children from the stack's firstChild, so the tab form is hung there
    // for the call and the shown page is put back afterwards.
    stack->firstChild = UiNode_Link(head);
    UiNode_RelocateChildren(Ptr32_FromPointer(root), stack);
    stack->firstChild = shown;
}

// A redraw request; none for a node not relocated yet (its links are
// template offsets until the page opens).
void redraw(UiNode* node) {
    if (node->width != -1) UiNode_Invalidate(node);
}

bool tabFormCurrent(UiNode* root) {
    if (root == nullptr) return false;
    return UiPageStack_Heads(at(root, kScenarioSubPages))[2] == UiNode_Link(buttonAt(root, 0));
}

// Switches the head of page 2 between the list form and the tab form.
void setCampaignsPage(UiNode* root, bool tabForm) {
    relocateTabForm(root);
    UiNode* stack = at(root, kScenarioSubPages);
    uint32_t* heads = UiPageStack_Heads(stack);
    const uint32_t head = UiNode_Link(tabForm ? buttonAt(root, 0) : at(root, kScenarioCampaignBox));
    if (heads[2] == head) return;
    // Has to be known before heads[2] changes: it tells whether page 2 is the one on screen, and
    // only then do the focus and firstChild have to follow the switch.
    const bool shown = stack->firstChild == heads[2];
    if (shown) {
        // The old chain gives up the focus before the switch and the new chain is offered it
        // after; otherwise the focus could stay on a node that is no longer shown.
        for (UiNode* node = UiNode_At(stack->firstChild); node != nullptr; node = UiNode_At(node->nextSibling)) {
            UiFocus_Withdraw(node);
            UiFocus_WithdrawFromSubtree(node);
        }
    }
    heads[2] = head;
    if (shown) {
        stack->firstChild = head;
        for (UiNode* node = UiNode_At(head); node != nullptr; node = UiNode_At(node->nextSibling)) {
            UiFocus_Offer(node);
            UiFocus_OfferToSubtree(node);
        }
    }
    UiPageStack_LayoutAllPages(stack);
    redraw(stack);
}

void setDisabled(UiNode* node, bool disabled) {
    if (disabled) {
        node->state |= kUiDisabled;
    } else {
        node->state &= ~kUiDisabled;
    }
    redraw(node);
}

void setChecked(UiNode* button, bool checked) {
    if (checked) {
        button->kindFlags |= kUiButtonOn;
    } else {
        button->kindFlags &= ~kUiButtonOn;
    }
    redraw(button);
}

// Makes the buttons follow tab.selectedCampaign; with -1 none is on. CampaignTab_ButtonPressed
// also uses it to undo a press that it does not accept.
void checkSelectedButton(UiNode* root) {
    for (uint32_t k = 0; k < kMaxButtons; ++k) {
        setChecked(buttonAt(root, k), static_cast<int32_t>(k) == tab.selectedCampaign);
    }
    redraw(at(root, kScenarioSubPages));
}

// The campaign list box's rows and its selected row.
UiListBox* campaignList(UiNode* root) { return UiListBox_Of(at(root, kScenarioCampaignList)); }
uint32_t selectedListRow(UiNode* root) { return UiListBox_SelectedRow(at(root, kScenarioCampaignList), nullptr); }

// A flattened text: at most 96 characters, leading blanks skipped.
std::string flatTitle(const char16_t* text) {
    char flat[kTitleCharacters + 1];
    RichText_FlattenToBytes(sizeof flat, flat, text);
    const char* shown = flat;
    while (*shown == ' ') ++shown;
    return shown;
}

// The row's name up to its first dot, at most 32 characters, units above
// 127 as "?".
std::string progressKeyOf(const uint8_t* row) {
    std::string key;
    // "north.two" gives the key "north". A name that fills its 32 units has no terminator, hence
    // the bound on `i`.
    for (uint32_t i = 0; i < kCatalogNameUnits && key.size() < kKeyCharacters; ++i) {
        char16_t unit;
        std::memcpy(&unit, row + 2 * i, 2);
        if (unit == 0 || unit == u'.') break;
        key.push_back(unit > 127 ? '?' : static_cast<char>(unit));
    }
    return key;
}

// Indexes the entries without a check, so the caller must have proven both indexes, as
// selectionValid does.
CampaignMissionStatus statusOf(int32_t entry, int32_t mission) {
    return CampaignTab_MissionStatus(tab.entries[entry], mission);
}

bool selectionValid() {
    return tab.selectedCampaign >= 0 && tab.selectedCampaign < static_cast<int32_t>(tab.entries.size()) &&
           tab.selectedMission >= 0 &&
           tab.selectedMission < static_cast<int32_t>(tab.entries[tab.selectedCampaign].graph.missions.size());
}

}  // namespace

// --- reading catalog campaigns ----------------------------------------------------------

const std::vector<uint8_t>* CampaignTab_ReadCatalogCampaign(const uint8_t* row, bool* valid) {
    // The extra zeroed unit terminates a name that fills all 32 units of the row.
    char16_t name[kCatalogNameUnits + 1] = {};
    std::memcpy(name, row, 2 * kCatalogNameUnits);
    char16_t path[kPathUnits];
    Path_Combine(path, kPathUnits, name, u"level");
    Path_ReplaceExtension('c' | 'g' << 8 | 'n' << 16, path, kPathUnits);
    std::u16string key(path);
    for (char16_t& unit : key) unit = unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
    auto cached = catalogCache.find(key);
    // Success, refusal and failure are all kept, so a campaign is not read again until the caches
    // are forgotten. After a failure the returned pointer is not null but leads to an empty
    // record; the caller has to look at *valid.
    if (cached == catalogCache.end()) {
        CatalogCampaign campaign;
        if (!ScenarioCatalogRow_HasPlainName(row)) {
            if (refusedCatalogNames.insert(name).second) {
                Log_Write("campaign tab: catalog campaign name \"%ls\" is not a plain file name, not read", name);
            }
        } else if (std::optional<std::vector<uint8_t>> file = CampaignLevelInfo_Lookup(path);
                   file && CampaignFile_HasLevel(file->data(), static_cast<uint32_t>(file->size()))) {
            campaign.valid = true;
            campaign.record = std::move(*file);
        } else {
            Log_Write("campaign tab: catalog campaign \"%ls\" cannot be read", path);
        }
        cached = catalogCache.emplace(key, std::move(campaign)).first;
    }
    *valid = cached->second.valid;
    return &cached->second.record;
}

// --- init, reset, build -----------------------------------------------------------------

void CampaignTab_Init(UiNode* root) {
    if (root == nullptr) return;
    for (uint32_t k = 0; k < kMaxButtons; ++k) {
        UiButton_Of(buttonAt(root, k))->clickSample = static_cast<uint32_t>(CoreBlocks.buttonSounds[3]);
    }
    UiNode* title = at(root, kCampaignTabTitle);
    title->kindFlags |= kUiButtonKeepColour;
    *wordAt(root, kCampaignTabTitle + 88) = TextFlags_Make(1, 0);
    // Clears the shared model but leaves its click handler, which is why the handler is set by a
    // call of its own below.
    CampaignMapView_Clear(at(root, kCampaignTabMap));
    tab.selectedCampaign = tab.selectedMission = -1;
    CampaignMapView_SetClickHandler(at(root, kCampaignTabMap), CampaignTab_MissionClicked);
}

void CampaignTab_Reset() {
    UiNode* root = FrontendRoot;
    if (root != nullptr) {
        // Comes first because the calls below ask for redraws, and redraw passes over a node whose
        // width is still -1.
        relocateTabForm(root);
        for (uint32_t k = 0; k < kMaxButtons; ++k) {
            setDisabled(buttonAt(root, k), true);
            setChecked(buttonAt(root, k), false);
        }
        setDisabled(at(root, kCampaignTabMap), true);
        for (uint32_t label : kLabels) setDisabled(at(root, label), true);
        // The model points into tab.entries, so the map is cleared before the entries go.
        CampaignMapView_Clear(at(root, kCampaignTabMap));
        setCampaignsPage(root, false);
    }
    // Also done without a frontend root. lastShownKey and shownOnce are kept, so the campaign
    // shown last can be found again after the next build.
    tab.entries.clear();
    tab.selectedCampaign = tab.selectedMission = -1;
}

namespace {

// Step 7 of the build: one entry per group; false (logged) when the tab
// cannot show it.
bool buildEntry(const CampaignRecordGroup& group, const std::vector<const uint8_t*>& rows,
                const std::vector<const std::vector<uint8_t>*>& records, int32_t width, int32_t height,
                CampaignTabEntry* entry) {
    // Rows and records were collected in list order, so the group's representative is an index
    // into both and at the same time the campaign's row in the list.
    const uint8_t* row = rows[group.representative];
    entry->listRow = static_cast<int32_t>(group.representative);
    entry->progressKey = progressKeyOf(row);
    entry->campaignNumber = static_cast<int32_t>(get32(row, kScenarioRowValueU));
    // Copied, so the entry does not depend on catalogCache afterwards; recordOf reads this copy.
    entry->record = *records[group.representative];
    for (uint32_t member : group.members) entry->memberRows.push_back(static_cast<int32_t>(member));
    if (!CampaignProgress_IsValidKey(entry->progressKey)) {
        Log_Write("campaign tab: campaign name \"%s\" is not a progress key; the campaigns list is shown",
                  entry->progressKey.c_str());
        return false;
    }
    const CampaignRecord* record = recordOf(*entry);
    // Null when the progress holds nothing for this campaign. No mission is won then, but
    // CampaignProgress_IsLevelOpen is still asked, with the null section, which missions are open.
    const ProgressSection* section = CampaignProgress_FindSection(tab.progress, record, entry->progressKey);
    CampaignGraph_Build(&entry->graph, record, CampaignRowFacts_FromInfos(CampaignLevelInfo_Read(record)));
    entry->layout = CampaignMap_Layout(entry->graph, width, height);
    // Pushes one state per mission, so `states` and graph.missions share their indexes. Won is
    // tested before open, so a mission that is both counts as won.
    for (const CampaignMission& mission : entry->graph.missions) {
        uint8_t state = kMissionLocked;
        if (section != nullptr && CampaignProgressSection_HasWin(*section, mission.levelId)) {
            state = kMissionWon;
            ++entry->wonCount;
        } else if (CampaignProgress_IsLevelOpen(section, record, mission.levelId)) {
            state = kMissionOpen;
        }
        entry->states.push_back(state);
    }
    if (entry->graph.startMission < 0) {
        Log_Write("campaign tab: campaign \"%s\" has no first mission; the campaigns list is shown",
                  entry->progressKey.c_str());
        return false;
    }
    return true;
}

// The 8-bit label measured as the button draws it.
int32_t labelWidth(const std::string& label) {
    std::u16string wide(label.begin(), label.end());
    // The measured size has the width in its low 32 bits.
    return static_cast<int32_t>(RichText_Measure(0, wide.c_str()) & 0xFFFFFFFFu);
}

// Step 9: the button's label, shortened with a dot before the suffix until
// it fits the room; *need := its width with the room for the tick or not.
std::string buttonLabel(const CampaignTabEntry& entry, int32_t room, int32_t* need) {
    std::u16string keyWide(entry.progressKey.begin(), entry.progressKey.end());
    // A key with a special title takes that title; a negative answer falls back to the text
    // counted from the campaign's number.
    const int32_t special = TextResource_SpecialLevelTitleId(keyWide.c_str());
    const uint32_t titleId = special >= 0 ? static_cast<uint32_t>(special)
                                          : kCampaignNameTextBase + static_cast<uint32_t>(entry.campaignNumber);
    std::string title = flatTitle(TextResource_Get(titleId));
    const int32_t missions = static_cast<int32_t>(entry.graph.missions.size());
    // GCC 12 reports an overlapping copy inside the standard library's
    // insertion of a literal in front of a temporary string; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string suffix = " " + std::to_string(entry.wonCount) + "/" + std::to_string(missions);
#pragma GCC diagnostic pop
    // A campaign with all its missions won shows a tick, which CampaignTabButton_Draw puts 3
    // pixels after the text and makes 7 pixels wide: the ten pixels between 12 and 22.
    const int32_t extra = entry.wonCount == missions ? 22 : 12;
    std::string label = title + suffix;
    *need = labelWidth(label) + extra;
    // Takes characters off the title, with any blank left at its end, while the label is too wide:
    // "Long Road 2/5" becomes "Long Roa. 2/5", "Long Ro. 2/5", "Long R. 2/5", then "Long. 2/5".
    // The count is not cut; once the title is empty the loop ends even if the label is still too
    // wide.
    while (*need > room && !title.empty()) {
        title.pop_back();
        while (!title.empty() && title.back() == ' ') title.pop_back();
        label = title + "." + suffix;
        *need = labelWidth(label) + extra;
    }
    return label;
}

}  // namespace

void CampaignTab_Build() {
    UiNode* root = FrontendRoot;
    // Up to the point where tab.entries is replaced, a return leaves the head of page 2 as it was.
    // The tab form therefore appears only when it can show all the list's campaigns.
    if (root == nullptr || !OriginalMode_IsOff()) return;
    UiListBox* list = campaignList(root);
    if (list->rows == 0 || list->rowCount == 0) return;
    const uint32_t* rowLinks = Ptr32_ToPointer<uint32_t>(list->rows);
    std::vector<const uint8_t*> rows;
    std::vector<const std::vector<uint8_t>*> records;
    std::vector<CampaignFingerprintRecord> prints;
    for (uint32_t i = 0; i < list->rowCount; ++i) {
        const uint8_t* row = Ptr32_ToPointer<uint8_t>(rowLinks[i]);
        bool valid = false;
        const std::vector<uint8_t>* record = CampaignTab_ReadCatalogCampaign(row, &valid);
        // One campaign that cannot be read stops the build, because the tab would otherwise leave
        // it out.
        if (!valid) return;
        const auto* campaign = reinterpret_cast<const CampaignRecord*>(record->data());
        const uint64_t fingerprint = CampaignRecord_Crc32(campaign);
        rows.push_back(row);
        records.push_back(record);
        // One print per list row, in list order, so the indexes that come back in the groups are
        // list rows.
        prints.push_back({CampaignFingerprint_Crc(fingerprint), CampaignFingerprint_Rows(fingerprint),
                          campaign->header.firstLevel, static_cast<int32_t>(get32(row, kScenarioRowValueU))});
    }
    const std::vector<CampaignRecordGroup> groups =
        CampaignGraph_ListMissionPaths(prints.data(), static_cast<uint32_t>(prints.size()));
    if (groups.size() > kMaxButtons) {
        Log_Write("campaign tab: %u campaigns, more than %d buttons; the campaigns list is shown",
                  static_cast<uint32_t>(groups.size()), static_cast<int>(kMaxButtons));
        return;
    }
    // Must precede buildEntry, which takes the won and open missions from it.
    tab.progress = CampaignProgress_Load();
    UiNode* map = at(root, kCampaignTabMap);
    int32_t width = map->right - map->left, height = map->bottom - map->top;
    // A map node without a usable size is laid out with the size it has in the template.
    if (width < 1 || height < 1) {
        width = kCampaignMapWidth;
        height = kCampaignMapHeight;
    }
    // Built aside and moved in after all groups have succeeded, so a failure part way leaves
    // tab.entries untouched.
    std::vector<CampaignTabEntry> entries(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!buildEntry(groups[g], rows, records, width, height, &entries[g])) return;
    }
    tab.entries = std::move(entries);
    setCampaignsPage(root, true);

    // Labels and places of the buttons.
    const int32_t n = static_cast<int32_t>(tab.entries.size());
    // The widest a label may be: an equal share of the room without the gaps, for three campaigns
    // (486 - 18) / 3 = 156.
    const int32_t room = (kButtonRoom - kButtonGap * n) / n;
    std::vector<int32_t> widths(n);
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        const std::string label = buttonLabel(tab.entries[k], room, &widths[k]);
        std::u16string wide(label.begin(), label.end());
        UiNode* button = buttonAt(root, static_cast<uint32_t>(k));
        // Button k has text slot k to itself, so the labels do not overwrite one another.
        UiButton_Of(button)->text = TextResource_SetIndexedSlotText(static_cast<uint32_t>(k), wide.c_str());
        const CampaignTabEntry& entry = tab.entries[k];
        CampaignTabButton_SetKind(button, entry.wonCount == static_cast<int32_t>(entry.graph.missions.size()));
        sum += widths[k];
    }
    const int32_t total = kButtonRoom - kButtonGap * n;
    // Spare room is shared equally on top of the needed widths. Three buttons that need 100, 120
    // and 140 have 468 - 360 = 108 to spare, 36 each, and become 136, 156 and 176. Without spare
    // room they all get the same width.
    for (int32_t k = 0; k < n; ++k) widths[k] = sum < total ? widths[k] + (total - sum) / n : total / n;
    int32_t left = kFirstButtonLeft;
    for (int32_t k = 0; k < n; ++k) {
        UiNode* button = buttonAt(root, static_cast<uint32_t>(k));
        button->leftOffset = left;
        // The last button ends at 240 whatever the divisions dropped: with four campaigns 462 / 4
        // = 115 leaves two pixels over, and they go to it.
        button->rightOffset = k == n - 1 ? kLastButtonRight : left + widths[k];
        left = button->rightOffset + kButtonGap;
        setDisabled(button, false);
    }
    // Buttons without a campaign lose their text, tick and on state, so nothing of an earlier
    // build with more campaigns remains on them.
    for (uint32_t k = static_cast<uint32_t>(n); k < kMaxButtons; ++k) {
        UiNode* button = buttonAt(root, k);
        setDisabled(button, true);
        setChecked(button, false);
        UiButton_Of(button)->text = kTextIdNone;
        CampaignTabButton_SetKind(button, false);
    }

    setDisabled(map, false);
    for (uint32_t label : kLabels) setDisabled(at(root, label), false);
    CampaignMapView_SetClickHandler(map, CampaignTab_MissionClicked);
    // Follows the loop above because the buttons' new offsets take effect when the pages are laid
    // out.
    UiPageStack_LayoutAllPages(at(root, kScenarioSubPages));
    const int32_t selectedRow = static_cast<int32_t>(selectedListRow(root));
    // The tab opens on the campaign whose group holds the list's selected row, whichever member of
    // the group that is, and on the first campaign when no group holds it.
    int32_t shown = 0;
    for (int32_t k = 0; k < n; ++k) {
        const std::vector<int32_t>& members = tab.entries[k].memberRows;
        if (std::find(members.begin(), members.end(), selectedRow) != members.end()) {
            shown = k;
            break;
        }
    }
    // The -1 leaves the choice of the mission to CampaignTab_ShowCampaign.
    CampaignTab_ShowCampaign(root, shown, -1);
}

// --- showing a campaign -----------------------------------------------------------------

void CampaignTab_ShowCampaign(UiNode* root, int32_t entryIndex, int32_t mission) {
    if (root == nullptr || entryIndex < 0 || entryIndex >= static_cast<int32_t>(tab.entries.size())) return;
    tab.selectedCampaign = entryIndex;
    const CampaignTabEntry& entry = tab.entries[entryIndex];
    const int32_t count = static_cast<int32_t>(entry.graph.missions.size());
    // An index outside the graph asks for a choice: the first open mission, else the last won one,
    // else the start mission. States won, won, open, locked give 2; four won missions give 3.
    if (mission < 0 || mission >= count) {
        mission = -1;
        for (int32_t m = 0; m < count && mission < 0; ++m) {
            if (entry.states[m] == kMissionOpen) mission = m;
        }
        for (int32_t m = count - 1; m >= 0 && mission < 0; --m) {
            if (entry.states[m] == kMissionWon) mission = m;
        }
        if (mission < 0) mission = entry.graph.startMission;
    }
    // Set before CampaignTab_UpdateMissionInfo, which takes the selection from the tab and not
    // from the map.
    tab.selectedMission = mission;
    tab.lastShownKey = entry.progressKey;
    tab.shownOnce = true;
    checkSelectedButton(root);
    *wordAt(root, kNameText) = kCampaignNameTextBase + static_cast<uint32_t>(entry.campaignNumber);
    UiNode* map = at(root, kCampaignTabMap);
    // Setting the model drops the map's selection, so the selection has to be set after it.
    CampaignMapView_SetModel(map, &entry.graph, &entry.layout, entry.states);
    CampaignMapView_SetSelection(map, mission);
    CampaignTab_UpdateMissionInfo(root);
}

// Accepts the row of any member of a group. With level id 0, or a level that is no mission of the
// graph, CampaignTab_ShowCampaign chooses the mission. A row that no entry holds changes nothing.
void CampaignTab_SelectCampaignByRow(uint32_t row, uint32_t levelId) {
    UiNode* root = FrontendRoot;
    if (!tabFormCurrent(root)) return;
    for (size_t k = 0; k < tab.entries.size(); ++k) {
        const std::vector<int32_t>& members = tab.entries[k].memberRows;
        if (std::find(members.begin(), members.end(), static_cast<int32_t>(row)) == members.end()) continue;
        const int32_t mission =
            levelId != 0 ? CampaignGraph_NodeOfLevel(tab.entries[k].graph, static_cast<int32_t>(levelId)) : -1;
        CampaignTab_ShowCampaign(root, static_cast<int32_t>(k), mission);
        return;
    }
}

// Also answers 0 in a network game, without the tab form, before a campaign was shown and when the
// remembered key is gone, so 0 does not tell the first row from no answer.
uint32_t CampaignTab_CurrentCampaignRow() {
    if (NetMode_Networked() || !tabFormCurrent(FrontendRoot) || !tab.shownOnce) return 0;
    for (const CampaignTabEntry& entry : tab.entries) {
        if (entry.progressKey == tab.lastShownKey) return static_cast<uint32_t>(entry.listRow);
    }
    return 0;
}

// --- mission status and information -----------------------------------------------------

namespace {

// The mission of the first other campaign row that names the mission's level
// as a successor (only in a slot that carries the units over, with
// `carrying`), or -1.
int32_t namingMission(const CampaignTabEntry& entry, int32_t mission, bool carrying) {
    const CampaignGraph& graph = entry.graph;
    const CampaignRecord* record = recordOf(entry);
    const int32_t level = graph.missions[mission].levelId;
    const uint32_t rows = CampaignRecord_RowCount(record);
    for (uint32_t r = 0; r < rows; ++r) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        // The level's own row is passed over, so a mission that can follow itself is not named as
        // the one before it.
        if (row->levelId == level) continue;
        for (uint32_t j = 0; j < 8; ++j) {
            if (row->successorLevel[j] == level && (!carrying || CampaignLevelRow_Carries(*row, j))) {
                // The first row that matches decides, even if its level is no mission of the
                // graph.
                return CampaignGraph_NodeOfLevel(graph, row->levelId);
            }
        }
    }
    return -1;
}

}  // namespace

int32_t CampaignTab_CarrySourceMission(const CampaignTabEntry& entry, int32_t mission,
                                       const ProgressSnapshot* snapshot) {
    // Asks first where the units came from, the snapshot's source level, then takes the first
    // branch that carries units into the mission. The record's rows come last: they also name ways
    // that are no branch of the graph.
    const CampaignGraph& graph = entry.graph;
    if (snapshot != nullptr) {
        const int32_t source = CampaignGraph_NodeOfLevel(graph, snapshot->sourceLevel);
        if (source >= 0) return source;
    }
    for (const CampaignBranch& branch : graph.branches) {
        if (branch.to == mission && branch.carries != 0) return branch.from;
    }
    return namingMission(entry, mission, true);
}

CampaignMissionStatus CampaignTab_MissionStatus(const CampaignTabEntry& entry, int32_t mission) {
    // The order of the cases matters: locked, then a mission that needs units it cannot get, then
    // won, then open. A won mission can therefore still be refused when its snapshot is missing.
    // In the result a text id of -1 leaves the status line empty, and the last value is the
    // mission that the text speaks of.
    const CampaignGraph& graph = entry.graph;
    const CampaignRecord* record = recordOf(entry);
    const int32_t level = graph.missions[mission].levelId;
    const uint8_t state = entry.states[mission];
    const ProgressSection* section = CampaignProgress_FindSection(tab.progress, record, entry.progressKey);
    const ProgressSnapshot* snapshot =
        section != nullptr ? CampaignProgress_FindSnapshotForLevel(*section, record, level) : nullptr;
    const bool carry = CampaignRecord_LevelTakesUnitsOver(record, level);

    // The reference branch: the first into the mission, or a later one whose
    // source is won where the current one's is not.
    const CampaignBranch* reference = nullptr;
    auto won = [&](int32_t m) { return m >= 0 && m < static_cast<int32_t>(entry.states.size()) && entry.states[m] == kMissionWon; };
    for (const CampaignBranch& branch : graph.branches) {
        if (branch.to != mission || branch.from == mission) continue;
        // A won source, once found, is kept. With branches from missions 1 (open), 2 (won) and 3
        // (won), the reference goes from 1 to 2 and stays there.
        if (reference == nullptr || (won(branch.from) && !won(reference->from))) reference = &branch;
    }
    if (state == kMissionLocked) {
        if (reference != nullptr) return {false, static_cast<int32_t>(kCampaignTextLocked), reference->from};
        // No branch leads here (its way in is no win selection of the level
        // before): the campaign's rows still name the mission it follows, so
        // that a locked mission's line reads alike in every campaign.
        const int32_t before = namingMission(entry, mission, false);
        if (before < 0) return {false, -1, -1};
        return {false, static_cast<int32_t>(kCampaignTextLocked), before};
    }
    // Carried units come from a snapshot and are not available in a network game, so either lack
    // makes the mission impossible to start. The text depends on which it is; without a known
    // source the line stays empty.
    if (carry && (snapshot == nullptr || NetMode_Networked())) {
        const int32_t source = CampaignTab_CarrySourceMission(entry, mission, snapshot);
        if (source < 0) return {false, -1, -1};
        return {false, static_cast<int32_t>(NetMode_Networked() ? kCampaignTextNetworkOnlyVia : kCampaignTextNeedsUnits),
                source};
    }
    if (state == kMissionWon) {
        // With `carry` set, this point is reached only with a snapshot and outside a network game.
        // If the source is no mission of the graph, the plain completed text is used.
        if (carry) {
            const int32_t source = CampaignTab_CarrySourceMission(entry, mission, snapshot);
            if (source >= 0) return {true, static_cast<int32_t>(kCampaignTextCompletedTakesUnits), source};
        }
        return {true, static_cast<int32_t>(kCampaignTextCompleted), -1};
    }
    if (mission != graph.startMission && reference != nullptr) {
        // A branch from the same source in a lower slot makes this mission the alternative. If
        // mission 2 leads to 3 by slot 0 and to 4 by slot 1, mission 4 is the alternative and
        // mission 3 the one that follows. A branch back to the source itself does not count.
        for (const CampaignBranch& other : graph.branches) {
            if (other.from == reference->from && other.to != reference->from && other.slot < reference->slot) {
                return {true, static_cast<int32_t>(kCampaignTextUnlockedAlternative), reference->from};
            }
        }
        return {true, static_cast<int32_t>(kCampaignTextUnlockedFollows), reference->from};
    }
    return {true, static_cast<int32_t>(kCampaignTextUnlocked), -1};
}

namespace {

const char16_t* levelTitle(const CampaignMission& mission) {
    return mission.titleNumber >= 0 ? TextResource_Get(kLevelTitleTextBase + static_cast<uint32_t>(mission.titleNumber))
                                    : EmptyText;
}

void enableStart(UiNode* root, bool enabled) {
    UiNode_CallById(enabled ? kUiSlotEnableById : kUiSlotDisableById, kScenarioActionStart, at(root, kScenarioPage));
}

}  // namespace

void CampaignTab_UpdateMissionInfo(UiNode* root) {
    if (root == nullptr) return;
    // Emptied first, so an invalid selection leaves no text of an earlier mission behind. The name
    // line is not among them: CampaignTab_ShowCampaign sets it.
    for (uint32_t text : {kTitleText, kDescriptionText, kStatusText}) *wordAt(root, text) = kTextIdNone;
    bool startable = false;
    if (selectionValid()) {
        const CampaignTabEntry& entry = tab.entries[tab.selectedCampaign];
        const CampaignMission& mission = entry.graph.missions[tab.selectedMission];
        *wordAt(root, kTitleText) = TextResource_FormatSlotText(kCampaignTextTitleSlot, kCampaignTextMissionTitle,
                                                                static_cast<uint32_t>(mission.number),
                                                                levelTitle(mission));
        // Without a title number the description stays empty. Title number 2 gives the text id (2
        // + 0x23001) * 16 = 0x230030.
        if (mission.titleNumber >= 0) {
            *wordAt(root, kDescriptionText) = (static_cast<uint32_t>(mission.titleNumber) + 0x23001u) * 16u;
        }
        const CampaignMissionStatus status = statusOf(tab.selectedCampaign, tab.selectedMission);
        startable = status.startable;
        if (status.textId >= 0) {
            // The number and title in the status line belong to the mission the status refers to,
            // or to the selected one when it names none. The line has a slot of its own, so it
            // does not overwrite the formatted title.
            const CampaignMission& argument =
                entry.graph.missions[status.argumentMission >= 0 ? status.argumentMission : tab.selectedMission];
            *wordAt(root, kStatusText) = TextResource_FormatSlotText(
                kCampaignTextStatusSlot, static_cast<uint32_t>(status.textId), static_cast<uint32_t>(argument.number),
                levelTitle(argument));
        }
    }
    at(root, kCampaignTabDescription)->kindFlags &= ~kUiTextIsStream;
    // On a client the Start button keeps the state it has.
    if (!NetMode_IsClient()) enableStart(root, startable);
    redraw(at(root, kScenarioSubPages));
}

// --- handlers ---------------------------------------------------------------------------

void CampaignTab_MissionClicked(int32_t mission, bool again) {
    UiNode* root = FrontendRoot;
    if (!tabFormCurrent(root) || tab.selectedCampaign < 0 ||
        tab.selectedCampaign >= static_cast<int32_t>(tab.entries.size())) {
        return;
    }
    UiNode* map = at(root, kCampaignTabMap);
    // The map has already moved its own selection when it calls this, so on a client the selection
    // is moved back to the tab's mission.
    if (NetMode_IsClient()) {
        CampaignMapView_SetSelection(map, tab.selectedMission);
        return;
    }
    const CampaignTabEntry& entry = tab.entries[tab.selectedCampaign];
    if (mission < 0 || mission >= static_cast<int32_t>(entry.graph.missions.size())) return;
    CampaignMapView_SetSelection(map, mission);
    // Pressing the mission that is already selected neither rewrites the texts nor sends anything.
    // In a network game a new choice goes out as its level id and the campaign's list row.
    if (mission != tab.selectedMission) {
        tab.selectedMission = mission;
        CampaignTab_UpdateMissionInfo(root);
        if (NetMode_Networked()) {
            FrontendCommand_Send<ScenarioSelectionCommand_SelectCampaign>(
                static_cast<uint32_t>(entry.graph.missions[mission].levelId), 0, static_cast<uint32_t>(entry.listRow));
        }
    }
    // The map passes on a second press for a mission that is merely not locked. The status is
    // asked here as well, because a mission whose carried units are missing is not startable
    // either.
    if (again && statusOf(tab.selectedCampaign, mission).startable) {
        ScenarioSelectionPage_StartSelected(at(root, kScenarioStart));
    }
}

void CampaignTab_ButtonPressed(UiNode* button) {
    UiNode* root = FrontendRoot;
    if (root == nullptr) return;
    int32_t pressed = -1;
    for (uint32_t k = 0; k < kMaxButtons; ++k) {
        if (buttonAt(root, k) == button) pressed = static_cast<int32_t>(k);
    }
    // A button without a campaign, or a press on a client, changes nothing: the buttons go back to
    // showing tab.selectedCampaign.
    if (pressed < 0 || pressed >= static_cast<int32_t>(tab.entries.size()) || NetMode_IsClient()) {
        checkSelectedButton(root);
        return;
    }
    for (uint32_t k = 0; k < kMaxButtons; ++k) {
        if (static_cast<int32_t>(k) != pressed) setChecked(buttonAt(root, k), false);
    }
    redraw(at(root, kScenarioSubPages));
    // tab.selectedCampaign is not changed here; CampaignTab_ShowCampaign does that. The choice
    // goes out as a command with the list row and level id 0, which
    // CampaignTab_SelectCampaignByRow takes as no particular mission.
    FrontendCommand_Send<ScenarioSelectionCommand_SelectCampaign>(0, 0,
                                                                  static_cast<uint32_t>(tab.entries[pressed].listRow));
}

bool CampaignTab_StartMission(uint32_t* level) {
    *level = 0;
    UiNode* root = FrontendRoot;
    // Without a current tab form or a valid selection the tab has no say: the answer is true with
    // *level left at 0. False is kept for a selected mission whose status forbids the start.
    if (!tabFormCurrent(root) || !selectionValid()) return true;
    const CampaignTabEntry& entry = tab.entries[tab.selectedCampaign];
    const CampaignMission& mission = entry.graph.missions[tab.selectedMission];
    if (!statusOf(tab.selectedCampaign, tab.selectedMission).startable) {
        Log_Write("campaign tab: mission %d cannot be started", mission.number);
        return false;
    }
    // The first level counts as the plain start, given as 0, while the list's selected row is this
    // entry's own row. If another member of the group is selected, the level id is passed on even
    // for the first mission.
    const bool first = mission.levelId == entry.graph.firstLevelId &&
                       static_cast<int32_t>(selectedListRow(root)) == entry.listRow;
    *level = first ? 0 : static_cast<uint32_t>(mission.levelId);
    return true;
}

const std::vector<CampaignTabEntry>& CampaignTab_Entries() { return tab.entries; }
int32_t CampaignTab_SelectedCampaign() { return tab.selectedCampaign; }
int32_t CampaignTab_SelectedMission() { return tab.selectedMission; }
bool CampaignTab_IsTabForm() { return tabFormCurrent(FrontendRoot); }

UiNode* CampaignTab_FocusTarget(UiNode* root) {
    if (!tabFormCurrent(root)) return nullptr;
    // The enabled button that is on is taken wherever it stands in the row, else the first enabled
    // one. The result is null when all of them are disabled.
    UiNode* first = nullptr;
    for (uint32_t k = 0; k < kCampaignTabButtonCount; ++k) {
        UiNode* button = at(root, kCampaignTabButtons + kCampaignTabButtonStride * k);
        if ((button->state & kUiDisabled) != 0) continue;
        if ((button->kindFlags & kUiButtonOn) != 0) return button;
        if (first == nullptr) first = button;
    }
    return first;
}

// The entries stay usable because they own copies of their records. The level facts are a separate
// cache, emptied by CampaignLevelInfo_ForgetCache.
void CampaignTab_ForgetCaches() {
    catalogCache.clear();
    refusedCatalogNames.clear();
    tab.lastShownKey.clear();
    tab.shownOnce = false;
}

// --- the map view kind ------------------------------------------------------------------

namespace {

constexpr uint32_t kMapBorder = 106;
constexpr uint32_t kLineBright = 0x8CAEAEAEu, kLineDim = 0x29AEAEAEu;
constexpr uint32_t kFillSelected = 0xFF484848u, kFillWon = 0xCC466846u;

// Right and bottom are exclusive, so a line one pixel high is passed as y and y + 1. Clip arrays
// here run bottom, right, top, left, like the arguments of the draw routines. Without a FillRect
// slot nothing is filled.
void fill(const int32_t clip[4], int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
    if (Draw2dSlots.FillRect == nullptr) return;
    Draw2dSlots.FillRect(bottom, right, top, left, clip[0], clip[1], clip[2], clip[3], colour, &ScreenSurface);
}

// One branch line: its axis-parallel segments, each but the last stopping
// a pixel before its end point; a carry-over line doubled at -1 and +1.
void drawPolyline(const int32_t clip[4], const CampaignPolyline& line, int32_t ox, int32_t oy, bool doubled,
                  uint32_t colour) {
    // The stored count is cut to the length of the points array before it is used as a bound.
    const int32_t count = std::min<int32_t>(line.count, kCampaignPolylinePoints);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t ax = ox + line.points[i][0], ay = oy + line.points[i][1];
        const int32_t bx = ox + line.points[i + 1][0], by = oy + line.points[i + 1][1];
        const bool last = i + 2 == count;
        constexpr int32_t kDoubled[2] = {-1, 1}, kSingle[1] = {0};
        const int32_t* offsets = doubled ? kDoubled : kSingle;
        for (int32_t o = 0; o < (doubled ? 2 : 1); ++o) {
            const int32_t offset = offsets[o];
            if (ay == by) {
                const int32_t step = bx >= ax ? 1 : -1;
                // The end point is left to the next segment, so a corner of a single line is drawn
                // once: from (10, 20) to (30, 20) the pixels 10 to 29 are filled, and 30 as well
                // if the segment is the last.
                const int32_t end = last ? bx : bx - step;
                fill(clip, std::min(ax, end), ay + offset, std::max(ax, end) + 1, ay + offset + 1, colour);
            } else {
                const int32_t step = by >= ay ? 1 : -1;
                const int32_t end = last ? by : by - step;
                fill(clip, ax + offset, std::min(ay, end), ax + offset + 1, std::max(ay, end) + 1, colour);
            }
        }
    }
}

struct BoxLook {
    uint32_t fill;  // 0: none
    uint32_t border;
    uint32_t textFlags;
};

// A won mission keeps its own fill when it is selected and differs by its border alone; the others
// take the selected fill. A mission without a state looks like a locked one.
BoxLook lookOf(int32_t mission, const MapModel& model) {
    const bool selected = mission == model.selected;
    if (mission >= static_cast<int32_t>(model.states.size())) {
        return selected ? BoxLook{kFillSelected, 82, 0x20000} : BoxLook{0, 140, 0x20000};
    }
    const uint8_t state = model.states[mission];
    if (state == kMissionWon) return {kFillWon, selected ? 82u : 74u, 0x10000};
    if (selected) return {kFillSelected, 82, state == kMissionOpen ? 0x10000u : 0x20000u};
    if (state == kMissionOpen) return {0, 74, 0};
    return {0, 140, 0x20000};
}

// The frame kinds' thickness on each side: the widest of the corner and the
// edge images there.
struct FrameSides {
    int32_t left, top, right, bottom;
};
FrameSides frameSides(uint32_t base) {
    // Counted from `base`, the images are the corners left top, right top, left bottom and right
    // bottom, then the edges top, left, right and bottom.
    auto w = [](uint32_t image) { return UiWindowImage_Width(image); };
    auto h = [](uint32_t image) { return UiWindowImage_Height(image); };
    return {std::max({w(base), w(base + 2), w(base + 5)}), std::max({h(base), h(base + 1), h(base + 4)}),
            std::max({w(base + 1), w(base + 3), w(base + 6)}), std::max({h(base + 2), h(base + 3), h(base + 7)})};
}

// A mission's number as the map writes it, in the buffer the drawing keeps.
const char16_t* numberText(int32_t number) {
    // Twelve bytes hold a sign, ten digits and the terminator, so the 16 units of
    // missionNumberText are enough. The next call overwrites them, so a number has to be drawn
    // before another one is written.
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", number);
    uint32_t n = 0;
    for (; digits[n] != '\0'; ++n) missionNumberText[n] = static_cast<char16_t>(digits[n]);
    missionNumberText[n] = 0;
    return missionNumberText;
}

// The drop shadow a number's text flags give it (pixels right and down).
int32_t shadowOf(uint32_t textFlags) { return std::max(0, TextShadowOffsets[(textFlags >> 16) & 7]); }

// A mission's box around its position (x, y): 28 x 16 pixels, larger where
// its frame and its number need more, so that the number and its shadow lie
// inside the frame with a pixel to spare on either side (the frame's pieces
// may be thicker than a small box leaves room for).
CampaignMapBox boxAt(int32_t x, int32_t y, const BoxLook& look, int32_t number) {
    // Drawing, presses and CampaignMapView_MissionBox all take their boxes from here, so the area
    // that reacts is the one that is drawn. The sizes are measured anew at each call.
    const FrameSides f = frameSides(look.border);
    const uint64_t size = RichText_Measure(look.textFlags, numberText(number));
    const int32_t shadow = shadowOf(look.textFlags);
    // The + 1 rounds the halves up. With frame sides of 3 pixels, a number of 8 x 12 and a shadow
    // of 1, the half width is max(14, 18 / 2) = 14 and the half height max(8, 20 / 2) = 10, which
    // makes a box of 28 x 20.
    const int32_t halfWidth = std::max(14, (f.left + f.right + UiKind_Width(size) + shadow + 2 + 1) / 2);
    const int32_t halfHeight = std::max(8, (f.top + f.bottom + UiKind_Height(size) + shadow + 1) / 2);
    const int32_t left = x - halfWidth, top = y - halfHeight, right = x + halfWidth, bottom = y + halfHeight;
    return {left, top, right, bottom, left + f.left, top + f.top, right - f.right, bottom - f.bottom};
}

// The keys' focus on the map: a line around the selected mission's box, two
// pixels clear of it, in the colour of a chosen text.
void drawFocus(const int32_t clip[4], const CampaignMapBox& b) {
    const uint32_t colour = TextColourSets[1];
    const int32_t left = b.left - 3, top = b.top - 3, right = b.right + 3, bottom = b.bottom + 3;
    fill(clip, left, top, right, top + 1, colour);
    fill(clip, left, bottom - 1, right, bottom, colour);
    // The side lines run between the top and bottom lines, so the corner pixels are not drawn
    // twice.
    fill(clip, left, top + 1, left + 1, bottom - 1, colour);
    fill(clip, right - 1, top + 1, right, bottom - 1, colour);
}

void drawMap(const int32_t outer[4], UiNode* node) {
    const MapModel& model = mapModel;
    const int32_t rect[4] = {node->left, node->top, node->right, node->bottom};
    UiBorder_Draw(rect, kMapBorder, outer);
    // Inside the border.
    const int32_t clip[4] = {std::min(outer[0], node->bottom - UiWindowImage_Height(kMapBorder + 7)),
                             std::min(outer[1], node->right - UiWindowImage_Width(kMapBorder + 6)),
                             std::max(outer[2], node->top + UiWindowImage_Height(kMapBorder + 4)),
                             std::max(outer[3], node->left + UiWindowImage_Width(kMapBorder + 5))};
    // The border is already drawn here, so a map without a model, or one with nothing visible
    // inside the border, still shows its frame.
    if (clip[0] <= clip[2] || clip[1] <= clip[3] || model.graph == nullptr || model.layout == nullptr) return;
    const CampaignGraph& graph = *model.graph;
    const CampaignMapLayout& layout = *model.layout;
    const int32_t ox = node->left, oy = node->top;
    const int32_t states = static_cast<int32_t>(model.states.size());
    // Lines are drawn before the boxes, so that the boxes lie over their ends. Branches and
    // polylines are matched by index, and the shorter list ends the loop.
    for (size_t b = 0; b < graph.branches.size() && b < layout.polylines.size(); ++b) {
        const CampaignBranch& branch = graph.branches[b];
        // A line is bright when its source is won and its target is not locked; a target without a
        // state does not make it dim.
        const bool bright = branch.from < states && model.states[branch.from] == kMissionWon &&
                            (branch.to >= states || model.states[branch.to] != kMissionLocked);
        drawPolyline(clip, layout.polylines[b], ox, oy, branch.carries != 0, bright ? kLineBright : kLineDim);
    }
    for (size_t m = 0; m < graph.missions.size() && m < layout.positions.size(); ++m) {
        const int32_t x = ox + layout.positions[m].x, y = oy + layout.positions[m].y;
        const BoxLook look = lookOf(static_cast<int32_t>(m), model);
        const CampaignMapBox b = boxAt(x, y, look, graph.missions[m].number);
        // Filled before the frame is drawn, so that the frame's images lie over the edge of the
        // fill.
        if (look.fill != 0) fill(clip, b.left + 1, b.top + 1, b.right, b.bottom, look.fill);
        const int32_t box[4] = {b.left, b.top, b.right, b.bottom};
        UiBorder_Draw(box, look.border, clip);
        // The number with its shadow in the middle of the frame's inside.
        const uint64_t size = RichText_Measure(look.textFlags, numberText(graph.missions[m].number));
        const int32_t width = UiKind_Width(size) + shadowOf(look.textFlags);
        const int32_t height = UiKind_Height(size) + shadowOf(look.textFlags);
        RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], look.textFlags, missionNumberText,
                             b.innerTop + (b.innerBottom - b.innerTop - height) / 2,
                             b.innerLeft + (b.innerRight - b.innerLeft - width) / 2);
        // The keys' focus is on the map: a line around the selected mission's box.
        if ((node->state & kUiFocused) != 0 && static_cast<int32_t>(m) == model.selected) drawFocus(clip, b);
    }
    if (graph.hasCarry != 0) {
        // The legend sits 3 pixels inside the border's inner edges (the
        // border's pieces are wider than 3 pixels: measured from the outer
        // edge, its last letters lay under the border).
        const char16_t* legend = TextResource_Get(kCampaignTextCarryLegend);
        const uint64_t size = RichText_Measure(0, legend);
        const int32_t width = UiKind_Width(size), height = UiKind_Height(size);
        const int32_t innerRight = node->right - UiWindowImage_Width(kMapBorder + 6);
        const int32_t innerBottom = node->bottom - UiWindowImage_Height(kMapBorder + 7);
        const int32_t textLeft = innerRight - 3 - width, textTop = innerBottom - 3 - height;
        RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], 0, legend, textTop, textLeft);
        // A sample of a doubled line next to the text: 15 pixels long, ending 4 pixels before the
        // text, one pixel above and one below lineY, the same offsets that drawPolyline uses.
        const int32_t lineRight = textLeft - 4, lineY = textTop + height / 2;
        fill(clip, lineRight - 15, lineY - 1, lineRight, lineY, kLineBright);
        fill(clip, lineRight - 15, lineY + 1, lineRight, lineY + 2, kLineBright);
    }
}

// The model is shared by the map views, so a view marked inactive must neither change it nor act
// on it.
bool viewActive(UiNode* view) { return view != nullptr && mapOf(view)->inactive == 0; }

UiNode* mapHitTest(int32_t y, int32_t x, UiNode* node) {
    // The map answers for its whole area; which mission was meant is worked out by
    // CampaignMapView_PrimaryPress.
    if ((node->state & kUiDisabled) != 0 || !UiKind_Contains(node, y, x)) return nullptr;
    return node;
}

UiNodeRoutines mapRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = CampaignMapView_Draw;
    r.primaryPress = CampaignMapView_PrimaryPress;
    r.hitTest = mapHitTest;
    r.key = CampaignMapView_Key;
    return r;
}

UiNodeRoutines buttonRoutines() {
    UiNodeRoutines r = UiPushButton_Routines();
    r.draw = CampaignTabButton_Draw;
    return r;
}

}  // namespace

UiNodeClass CampaignMapViewClass = UiKind_Class(mapRoutines());
UiNodeClass CampaignTabButtonClass = UiKind_Class(buttonRoutines());

void CampaignMapView_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    // Nothing is drawn when the surface cannot be locked. The early return inside drawMap comes
    // back to this routine, so the unlock below still runs.
    if ((node->state & kUiDisabled) != 0 || !UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    drawMap(clip, node);
    UiKind_UnlockSurface();
}

uint8_t CampaignMapView_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    // The result 1 means that the key was not taken, 0 that it was. A key pressed with one of the
    // low six modifier bits set is not taken.
    if (UiFocusNode != UiNode_Link(node) || (node->state & kUiDisabled) != 0 || !viewActive(node) ||
        mapModel.graph == nullptr || (modifiers & 0x3F) != 0) {
        return 1;
    }
    const int32_t count = static_cast<int32_t>(mapModel.graph->missions.size());
    const int32_t selected = mapModel.selected;
    if (key == kUiKeyLeft || key == kUiKeyUp || key == kUiKeyRight || key == kUiKeyDown) {
        const int32_t step = key == kUiKeyLeft || key == kUiKeyUp ? -1 : 1;
        // The arrows step through the missions by index and not by their place on the map: left
        // and up go back, right and down go on, and without a selection the first mission is
        // chosen. At either end the selection stays, but the key still counts as taken.
        const int32_t mission = selected < 0 ? 0 : selected + step;
        if (mission >= 0 && mission < count && mission != selected) {
            // The selection moves before the handler is called, so the handler can move it back,
            // as CampaignTab_MissionClicked does on a client.
            mapModel.selected = mission;
            redraw(node);
            if (mapModel.handler != nullptr) mapModel.handler(mission, false);
        }
        return 0;
    }
    // Enter starts the selected mission as a double press on it does; a
    // locked one is not taken (Start, which is off, does not take it either).
    if (key == kUiKeyEnter && selected >= 0 && selected < count &&
        selected < static_cast<int32_t>(mapModel.states.size()) && mapModel.states[selected] != kMissionLocked) {
        if (mapModel.handler != nullptr) mapModel.handler(selected, true);
        return 0;
    }
    return 1;
}

void CampaignMapView_PrimaryPress(int32_t, int32_t y, int32_t x, UiNode* node) {
    if ((node->state & kUiDisabled) != 0 || !viewActive(node) || mapModel.graph == nullptr ||
        mapModel.layout == nullptr) {
        return;
    }
    // The layout's positions count from the map's own corner, so the press is converted to the
    // same origin.
    const int32_t ry = y - node->top, rx = x - node->left;
    const std::vector<CampaignMissionPosition>& positions = mapModel.layout->positions;
    for (size_t m = 0; m < positions.size() && m < mapModel.graph->missions.size(); ++m) {
        const CampaignMissionPosition& p = positions[m];
        const CampaignMapBox b = boxAt(p.x, p.y, lookOf(static_cast<int32_t>(m), mapModel), mapModel.graph->missions[m].number);
        // The first box that holds the point decides, its right and bottom edges lying outside it.
        // A press beside the boxes does nothing.
        if (rx < b.left || rx >= b.right || ry < b.top || ry >= b.bottom) continue;
        const int32_t mission = static_cast<int32_t>(m);
        // The first press on a mission selects it; a double press that finds it already selected
        // asks for the start. A locked mission can be selected, but its double press is ignored.
        if (mission != mapModel.selected) {
            mapModel.selected = mission;
            redraw(node);
            if (mapModel.handler != nullptr) mapModel.handler(mission, false);
        } else if ((node->state & kUiDoublePress) != 0 && mission < static_cast<int32_t>(mapModel.states.size()) &&
                   mapModel.states[mission] != kMissionLocked) {
            if (mapModel.handler != nullptr) mapModel.handler(mission, true);
        }
        return;
    }
}

void CampaignMapView_SetModel(UiNode* view, const CampaignGraph* graph, const CampaignMapLayout* layout,
                              const std::vector<uint8_t>& states) {
    if (!viewActive(view)) return;
    // Graph and layout are kept as pointers and must outlive their use here. The states are
    // copied, so later changes to an entry's states show up only when the model is set again.
    mapModel.graph = graph;
    mapModel.layout = layout;
    mapModel.states = states;
    mapModel.selected = -1;
    redraw(view);
}

void CampaignMapView_SetSelection(UiNode* view, int32_t mission) {
    if (!viewActive(view)) return;
    // Does not call the click handler, so the tab can move the selection, even from within that
    // handler, without being called back.
    mapModel.selected = mission;
    redraw(view);
}

void CampaignMapView_Clear(UiNode* view) {
    if (!viewActive(view)) return;
    mapModel.graph = nullptr;
    mapModel.layout = nullptr;
    mapModel.states.clear();
    mapModel.selected = -1;
    redraw(view);
}

void CampaignMapView_SetClickHandler(UiNode* view, CampaignMapClickFn handler) {
    if (!viewActive(view)) return;
    mapModel.handler = handler;
}

int32_t CampaignMapView_Selection() { return mapModel.selected; }

CampaignMapBox CampaignMapView_MissionBox(const UiNode* view, int32_t mission) {
    if (view == nullptr || mapModel.graph == nullptr || mapModel.layout == nullptr || mission < 0 ||
        mission >= static_cast<int32_t>(mapModel.layout->positions.size()) ||
        mission >= static_cast<int32_t>(mapModel.graph->missions.size())) {
        return {};
    }
    const CampaignMissionPosition& p = mapModel.layout->positions[static_cast<size_t>(mission)];
    CampaignMapBox b = boxAt(p.x, p.y, lookOf(mission, mapModel), mapModel.graph->missions[static_cast<size_t>(mission)].number);
    // Adding the view's place turns the box from map coordinates into those of the view's parent
    // surface. Without a model, or with an index outside it, the box is all zeros.
    for (int32_t* x : {&b.left, &b.right, &b.innerLeft, &b.innerRight}) *x += view->left;
    for (int32_t* y : {&b.top, &b.bottom, &b.innerTop, &b.innerBottom}) *y += view->top;
    return b;
}

// --- the campaign button kind -----------------------------------------------------------

void CampaignTabButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    // A disabled button has no look of its own here and is left entirely to the push button's
    // routine, which draws its children or not as it sees fit.
    if ((node->state & kUiDisabled) != 0) {
        UiPushButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
        return;
    }
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    UiButton* button = UiButton_Of(node);
    const uint32_t kind = node->kindFlags;
    if (UiKind_LockSurface()) {
        const bool checked = (kind & kUiButtonOn) != 0;
        const int32_t rect[4] = {node->left, node->top, node->right, node->bottom};
        // The frame starts at image 74, or at 148 for the default button, and 8 further while the
        // button is on: 82 or 156.
        UiBorder_Draw(rect, ((kind & kUiButtonDefault) != 0 ? 148u : 74u) + (checked ? 8u : 0u), clip);
        uint32_t flags = checked ? 0x10000u : 0u;
        // The button's own flags replace the top byte and the colour byte of the flags separately,
        // so a button can keep its font, its colour or both.
        if ((kind & kUiButtonKeepFont) != 0) flags = (flags & 0x00FFFFFFu) | (button->textFlags & 0xFF000000u);
        if ((kind & kUiButtonKeepColour) != 0) flags = (flags & 0xFF00FFFFu) | (button->textFlags & 0x00FF0000u);
        const char16_t* text = UiWidget_Text(button->text);
        const uint64_t size = RichText_Measure(flags, text);
        const int32_t width = UiKind_Width(size), height = UiKind_Height(size);
        const int32_t buttonWidth = node->right - node->left;
        const int32_t y = node->top + (node->bottom - node->top - height) / 2;
        int32_t x = node->left + 4;
        int32_t textClipRight = clipRight;
        // Text and tick are centred together, the tick taking 10 pixels. A text of 60 in a button
        // of 100 starts at 15, and its tick covers 78 to 84, which leaves 15 on the right as well.
        if (width + 10 <= buttonWidth - 8) {
            x = node->left + (buttonWidth - width - 10) / 2;
        } else {
            // A text too wide to be centred starts at the left margin and is cut 14 pixels before
            // the right edge, so that the tick keeps its place.
            textClipRight = std::min(clipRight, std::max(x, node->right - 14));
        }
        RichText_DrawClipped(clipBottom, textClipRight, clipTop, clipLeft, flags, text, y, x);
        if (node->classTable == Ptr32_FromPointer(&CampaignTabButtonClass)) {
            const uint32_t colourIndex = (flags >> kTextFlagColourShift) & 7;
            // Colour index 2 gives a shadow of 1 pixel, the indexes 0, 1, 3 and 7 give 2, and 4, 5
            // and 6 give none.
            const int32_t shadow = colourIndex == 2 ? 1 : (colourIndex <= 1 || (colourIndex & 3) == 3) ? 2 : 0;
            // Measured from the visible end of the text, so after a cut text the tick still lies
            // inside the button.
            const int32_t tickX = std::min(x + width, textClipRight) + 3;
            const int32_t line = y + height - 7;
            // How far down each of the tick's seven columns starts: a short stroke down to 4, then
            // a longer one up to 0. A column is two pixels high.
            constexpr int32_t kDrop[7] = {2, 3, 4, 3, 2, 1, 0};
            // The shadow pass comes first so that the tick lies over it; without a shadow the loop
            // starts at the second pass.
            for (int32_t pass = shadow != 0 ? 0 : 1; pass < 2; ++pass) {
                const int32_t shift = pass == 0 ? shadow : 0;
                const uint32_t colour = pass == 0 ? 0x7F000000u : TextColourSets[colourIndex];
                for (int32_t c = 0; c < 7; ++c) {
                    const int32_t top = line + kDrop[c] + shift;
                    fill(clip, tickX + c + shift, top, tickX + c + shift + 1, top + 2, colour);
                }
            }
        }
        UiKind_UnlockSurface();
    }
    // Outside the lock: the children are drawn even when the surface could not be locked for the
    // button itself.
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

void CampaignTabButton_SetKind(UiNode* button, bool complete) {
    // Changing the class is the whole switch: the drawing routine compares this pointer to decide
    // on the tick, while the other routines are those of the push button in both kinds.
    button->classTable = Ptr32_FromPointer(complete ? &CampaignTabButtonClass : &UiPushButtonClass);
    redraw(button);
}

// --- template ---------------------------------------------------------------------------

void CampaignTab_BuildTemplate(uint8_t* bytes) {
    FrontendTemplateBuilder t{bytes};
    constexpr uint32_t half = 0x40000000u;
    std::vector<uint32_t> chain;
    // The buttons across the top, anchored to the sub-page's centre; Build
    // sets their widths.
    const int32_t width = (kButtonRoom - kButtonGap * 6) / 6;
    for (uint32_t k = 0; k < kMaxButtons; ++k) {
        const uint32_t offset = kCampaignTabButtons + kCampaignTabButtonStride * k;
        const int32_t left = kFirstButtonLeft + (width + kButtonGap) * static_cast<int32_t>(k);
        UiNode* button = t.button(offset, &UiPushButtonClass, kScenarioSubPages, {left, 0, left + width, 22},
                                  kCampaignTabAction, kTextIdNone,
                                  kUiButtonSound | kUiButtonHideWhenDisabled);
        button->leftFraction = button->rightFraction = half;
        // The buttons, the map and the labels all start disabled; CampaignTab_Build enables the
        // ones it fills and CampaignTab_Reset disables them again.
        button->state |= kUiDisabled;
        chain.push_back(offset);
    }
    // The map, centred under them.
    UiNode* map = t.place(kCampaignTabMap, &CampaignMapViewClass, kScenarioSubPages,
                          {-kCampaignMapWidth / 2, 28, kCampaignMapWidth / 2, 28 + kCampaignMapHeight});
    map->leftFraction = map->rightFraction = half;
    // A tab stop: the arrow keys choose its missions.
    map->state |= kUiDisabled | kUiTabStop;
    std::memset(bytes + kCampaignTabMap + 80, 0, 16);
    chain.push_back(kCampaignTabMap);
    // The four lines below it, across the map's width; the description and
    // the status line wrap at words (a status that names a mission's title
    // can be wider than the map), the status line in two lines' room.
    const int32_t tops[4] = {196, 214, 232, 292};
    const int32_t bottoms[4] = {212, 230, 288, 326};
    for (uint32_t i = 0; i < 4; ++i) {
        UiNode* label = t.label(kLabels[i], i >= 2 ? &UiTextBlockClass : &UiLabelClass, kScenarioSubPages,
                                {-kCampaignMapWidth / 2, tops[i], kCampaignMapWidth / 2, bottoms[i]}, kTextIdNone);
        label->leftFraction = label->rightFraction = half;
        label->state |= kUiDisabled;
        chain.push_back(kLabels[i]);
    }
    // Links buttons, map and labels as siblings in this order, by template offset. The first
    // button thereby leads the whole form, which is what setCampaignsPage relies on when it puts
    // that button at the head of page 2.
    uint32_t previous = kUiNone;
    for (uint32_t offset : chain) {
        if (previous != kUiNone) t.at(previous)->nextSibling = offset;
        previous = offset;
    }
}
