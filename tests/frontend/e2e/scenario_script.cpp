// Linked into a copy of the program for the scenario selection's end-to-end
// test: a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory, which the test gives a
// third save whose listed name holds a control character.
//
// The script: from the main menu a click on the play model posts request 5
// and the page opens on the second frame after it (the first rebuilds the
// catalog); the levels sorted by title equal the expected image; the saves
// tab lists the saves newest first with their descriptions, the campaigns
// tab its campaign, the custom-maps tab the placeholder with the hint and
// the map-editor link (a second expected image); a press 3 pixels outside
// the link opens nothing, one 2 pixels outside opens the map editor's page;
// Start on the save without a file title starts nothing, Start on a save
// runs ROM action 2 with save\<file title>.sve (its load fails: only the
// head is there; the saves are deleted and the message box closed); the
// catalog rebuilt after that game gives the saves tab an empty list with
// Start disabled; Back leads to the menu, and the play model back to the
// page on the tab of the last visit; a double click on a level starts it
// (the level loaded, the view and page of the faction setup reached); Alt+Q
// ends the program with 0.
//
// Models have no drawn faces yet: the script's hit test places the play
// model (ROM record 10) on a square of the screen.
//
// With QORVANE_SCENARIO_KARTE set (and the program started with
// -KARTE=canyon), nothing is clicked: the option opens the scenario
// selection, the level "canyon." starts on that first visit (the faction
// setup's view and page reached) and the option is consumed; Alt+Q.
//
// Environment (set by the test):
//   QORVANE_SCENARIO_EXPECTED_PAGE, QORVANE_SCENARIO_EXPECTED_CUSTOM  the expected images
//   QORVANE_SCENARIO_WRITE_PAGE, QORVANE_SCENARIO_WRITE_CUSTOM        write the frames there instead
//   QORVANE_MENU_OPENED  the file the fake web opener writes its argument to
#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/rom_asset.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/window_frame.h"
#include "world/world_object.h"

namespace {

enum Step {
    ReachMenu,
    AwaitRequest,
    AwaitPage,
    AwaitMarks,
    CheckPage,
    AwaitSaves,
    AwaitSaveDescription,
    AwaitCampaigns,
    AwaitCustomMaps,
    CheckCustomMaps,
    AwaitNoOpener,
    AwaitOpener,
    AwaitSavesAgain,
    AwaitCraftedSelected,
    AwaitNothingStarted,
    AwaitIslandSelected,
    AwaitSaveStart,
    AwaitFrontendBack,
    AwaitMessageBox,
    AwaitPageAgain,
    AwaitEmptySaves,
    AwaitMenu,
    AwaitSavesTab,
    AwaitLevels,
    AwaitLevelStart,
    AwaitFactionSetup,
    AwaitEnd,
    // With the KARTE=" option (QORVANE_SCENARIO_KARTE set): the level the
    // option names starts on the first visit, and the option is consumed.
    KarteAwaitPage,
    KarteAwaitStart,
};

uint32_t requestFrame, steady, waited;

uint32_t currentView() { return E2eScript_CurrentView(); }
uint32_t currentPage() { return E2eScript_CurrentPage(); }
UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiListBox* list(uint32_t offset) { return UiListBox_Of(node(offset)); }
bool checked(uint32_t offset) { return (node(offset)->kindFlags & kUiButtonOn) != 0; }
bool enabled(uint32_t offset) { return (node(offset)->state & kUiDisabled) == 0; }
uint32_t word(uint32_t offset) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset); }

void describe(char* out, size_t size) {
    std::snprintf(out, size, "pointer %d,%d, view %u, page %u, flight %d, top page %u, request %u",
                  MouseState.x, MouseState.y, currentView(), currentPage(), FrontendAnimationRecord.load(), UiTopPage,
                  FrontendRequest);
}

bool mainMenuShown() {
    return FrontendRoot != nullptr && (FrontendWaitFlags & 0x10) == 0 && UiTopPage == UiNode_Link(FrontendRoot) &&
           currentView() == 1 && FrontendAnimationRecord.load() == 0 && currentPage() == 0;
}
bool pageShown() { return FrontendRoot != nullptr && UiTopPage == UiNode_Link(FrontendRoot) && currentPage() == 10; }

void clickPlay() { E2eScript_ClickPlayModel(); }
// An option button takes presses on its box image (window image 70) at its
// top-left corner.
void clickTab(uint32_t offset) {
    E2eScript_Click(node(offset)->top + UiWindowImage_Height(70) / 2, node(offset)->left + UiWindowImage_Width(70) / 2);
}
int32_t rowY(UiListBox* l, uint32_t row) { return l->node.top + l->rowHeight * static_cast<int32_t>(row) + l->rowHeight / 2; }
void clickRow(uint32_t offset, uint32_t row) { E2eScript_Click(rowY(list(offset), row), list(offset)->node.left + 12); }
// Away from every control, so that no hover changes the frame.
void parkPointer() { E2eScript_MovePointer(4, 4); }

std::vector<std::string> names(uint32_t offset) {
    std::vector<std::string> out;
    UiListBox* l = list(offset);
    if (l->rows == 0) return out;
    for (uint32_t i = 0; i < l->rowCount; ++i) {
        const char16_t* text = Ptr32_ToPointer<char16_t>(Ptr32_ToPointer<uint32_t>(l->rows)[i]);
        std::string name;
        for (uint32_t k = 0; k < 32 && text[k] != 0; ++k) name.push_back(static_cast<char>(text[k]));
        out.push_back(name);
    }
    return out;
}
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}
void expectNames(uint32_t offset, const std::string& wanted, const char* what) {
    const std::string got = joined(names(offset));
    if (got != wanted) E2eScript_Fail("%s: rows %s, expected %s", what, got.c_str(), wanted.c_str());
}
std::string openedAddress() {
    const char* opened = std::getenv("QORVANE_MENU_OPENED");
    if (opened == nullptr) E2eScript_Fail("QORVANE_MENU_OPENED is not set");
    std::ifstream in(opened);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    return line;
}

void quit() {
    E2eScript_PushQuit();
    E2eScript_Next(AwaitEnd);
}

void runStep() {
    ModelHitTestHook = E2eScript_HitPlayModel;
    if (E2eScript_Frame() == 1 && std::getenv("QORVANE_SCENARIO_KARTE") != nullptr) E2eScript_Next(KarteAwaitPage);
    switch (E2eScript_Step()) {
    case KarteAwaitPage:
        // Nothing is clicked: the option flies to the scenario view itself.
        if (currentPage() != 10 && FrontendLevelImage == nullptr) return;
        E2eScript_Note("the option opened the scenario selection");
        E2eScript_Next(KarteAwaitStart);
        return;
    case KarteAwaitStart:
        if (FrontendLevelImage == nullptr || currentView() != 11 || currentPage() != 11) return;
        if (std::u16string(FrontendScenarioPath) != u"level\\canyon.lev") E2eScript_Fail("the level path");
        if (CommandLineHook_FindOption(7, "KARTE=\"") != nullptr) E2eScript_Fail("the option was not consumed");
        E2eScript_Note("KARTE=canyon started level\\canyon.lev on the first visit");
        quit();
        return;
    case ReachMenu:
        steady = mainMenuShown() ? steady + 1 : 0;
        if (steady < 3) return;
        clickPlay();
        E2eScript_Next(AwaitRequest);
        return;
    case AwaitRequest:
        if (FrontendRequest != 5) return;
        requestFrame = E2eScript_Frame();
        E2eScript_Note("the play model posted request 5");
        E2eScript_Next(AwaitPage);
        return;
    case AwaitPage: {
        const uint32_t after = E2eScript_Frame() - requestFrame;
        if (after == 1 && currentPage() == 10) E2eScript_Fail("the page opened on the first frame");
        if (after < 2) return;
        if (!pageShown()) E2eScript_Fail("the page is not open on the second frame after request 5");
        E2eScript_Note("the page opened on the second frame");
        parkPointer();
        E2eScript_Next(AwaitMarks);
        return;
    }
    case AwaitMarks:
        // The page tick colours the titles of the levels every player has.
        if (TextResource_Get(kLevelTitleTextBase + 1)[0] != 0x8000) return;
        expectNames(kScenarioLevelList, "canyon.,sample.", "levels by title");
        if (!checked(kScenarioLevelsTab) || !enabled(kScenarioStart)) E2eScript_Fail("levels tab or Start");
        if (word(kScenarioLevelDescriptionText) != (2u + 0x23001) * 16) E2eScript_Fail("the canyon's description");
        E2eScript_Note("levels sorted by title");
        E2eScript_Next(CheckPage);
        return;
    case CheckPage:
        if (E2eScript_StepFrames() < 3) return;
        E2eScript_CheckFrame("scenario selection", "QORVANE_SCENARIO_EXPECTED_PAGE", "QORVANE_SCENARIO_WRITE_PAGE");
        clickTab(kScenarioSavesTab);
        E2eScript_Next(AwaitSaves);
        return;
    case AwaitSaves:
        if (!checked(kScenarioSavesTab)) return;
        expectNames(kScenarioSaveList, "island.sve,campaign.sve,", "saves newest first");
        if (word(kScenarioSaveDescriptionText) != kLevelTitleTextBase + 1) E2eScript_Fail("island.sve's description");
        if (!enabled(kScenarioStart)) E2eScript_Fail("Start disabled with saves");
        E2eScript_Note("saves newest first");
        clickRow(kScenarioSaveList, 1);
        E2eScript_Next(AwaitSaveDescription);
        return;
    case AwaitSaveDescription:
        if (word(kScenarioSaveDescriptionText) != 8542) return;
        E2eScript_Note("a campaign's save shows its campaign");
        clickTab(kScenarioCampaignsTab);
        E2eScript_Next(AwaitCampaigns);
        return;
    case AwaitCampaigns:
        if (!checked(kScenarioCampaignsTab)) return;
        expectNames(kScenarioCampaignList, "sample,branch", "campaigns");
        if (word(kScenarioCampaignDescriptionText) != 0x230000) E2eScript_Fail("the campaign's description");
        E2eScript_Note("the campaigns tab shows its campaign");
        clickTab(kScenarioCustomMapsTab);
        E2eScript_Next(AwaitCustomMaps);
        return;
    case AwaitCustomMaps:
        if (!checked(kScenarioCustomMapsTab)) return;
        if (list(kScenarioLevelList)->rowCount != 1 ||
            !ScenarioSelection_IsPlaceholderRow(Ptr32_ToPointer<uint32_t>(list(kScenarioLevelList)->rows)[0])) {
            E2eScript_Fail("the custom-map list is not the placeholder alone");
        }
        if (word(kScenarioLevelDescriptionText) != kCustomMapsHintId || enabled(kScenarioStart)) {
            E2eScript_Fail("no hint, or Start usable on the placeholder");
        }
        parkPointer();
        E2eScript_Next(CheckCustomMaps);
        return;
    case CheckCustomMaps: {
        if (E2eScript_StepFrames() < 3) return;
        E2eScript_CheckFrame("custom maps", "QORVANE_SCENARIO_EXPECTED_CUSTOM", "QORVANE_SCENARIO_WRITE_CUSTOM");
        CustomMapsLinkLayout link{};
        if (!CustomMapsPage_LinkLayout(&link)) E2eScript_Fail("no map-editor link");
        E2eScript_Click(link.top + link.height / 2, link.left - 3);
        waited = 0;
        E2eScript_Next(AwaitNoOpener);
        return;
    }
    case AwaitNoOpener: {
        // The opener is a process of its own: give it time to show up.
        if (!openedAddress().empty()) E2eScript_Fail("a press 3 pixels outside the link opened %s", openedAddress().c_str());
        if (++waited < 30) return;
        E2eScript_Note("a press 3 pixels outside the link opens nothing");
        CustomMapsLinkLayout link{};
        if (!CustomMapsPage_LinkLayout(&link)) E2eScript_Fail("no map-editor link");
        E2eScript_Click(link.top - 2, link.left - 2);
        E2eScript_Next(AwaitOpener);
        return;
    }
    case AwaitOpener: {
        const std::string address = openedAddress();
        if (address.empty()) return;
        if (address != kMapEditorAddress) E2eScript_Fail("the opener was given \"%s\"", address.c_str());
        E2eScript_Note("a press 2 pixels outside the link opened the map editor's page");
        clickTab(kScenarioSavesTab);
        E2eScript_Next(AwaitSavesAgain);
        return;
    }
    case AwaitSavesAgain:
        if (!checked(kScenarioSavesTab)) return;
        clickRow(kScenarioSaveList, 2);
        E2eScript_Next(AwaitCraftedSelected);
        return;
    case AwaitCraftedSelected:
        if (UiListBox_SelectedRow(node(kScenarioSaveList), nullptr) != 2) return;
        E2eScript_ClickCentre(node(kScenarioStart));
        E2eScript_Next(AwaitNothingStarted);
        return;
    case AwaitNothingStarted:
        if (E2eScript_StepFrames() < 10) return;
        if (!pageShown() || FrontendRequest != 0) E2eScript_Fail("Start on a save without a file title started something");
        E2eScript_Note("a save without a file title starts nothing");
        clickRow(kScenarioSaveList, 0);
        E2eScript_Next(AwaitIslandSelected);
        return;
    case AwaitIslandSelected:
        if (UiListBox_SelectedRow(node(kScenarioSaveList), nullptr) != 0) return;
        E2eScript_ClickCentre(node(kScenarioStart));
        E2eScript_Next(AwaitSaveStart);
        return;
    case AwaitSaveStart:
        if (FrontendRequest != 6) return;
        if (std::u16string(FrontendScenarioPath) != u"save\\island.sve") E2eScript_Fail("the savegame path");
        if (currentPage() != 0 || currentView() != 12) E2eScript_Fail("ROM action 2 left the page on another view");
        E2eScript_Note("Start on a save ran ROM action 2 with save\\island.sve");
        E2eScript_Next(AwaitFrontendBack);
        return;
    case AwaitFrontendBack: {
        // The frontend is back after the failed load and about to rebuild
        // its catalog (request 5): the saves are deleted now, so that the
        // rebuilt catalog finds none.
        if (FrontendRoot == nullptr || FrontendRequest != 5) return;
        std::string folder;
        for (uint32_t i = 0; i < kDataRootUnits && DataRoot[i] != 0; ++i) {
            folder.push_back(DataRoot[i] == u'\\' ? '/' : static_cast<char>(DataRoot[i]));
        }
        std::error_code ignored;
        std::vector<std::filesystem::path> saves;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/save", ignored)) saves.push_back(entry.path());
        for (const auto& path : saves) std::filesystem::remove(path, ignored);
        if (saves.size() != 3) E2eScript_Fail("%zu saves in %s/save, 3 expected", saves.size(), folder.c_str());
        E2eScript_Next(AwaitMessageBox);
        return;
    }
    case AwaitMessageBox: {
        // Only the save's head is there: its load fails and is reported.
        void* box = MessageBox_Block();
        if (box == nullptr || UiTopPage != Ptr32_FromPointer(box)) return;
        if (E2eScript_StepFrames() < 2) return;
        // The box stands over the page the frontend came back to, not over
        // the black screen the failed game left.
        if (UiPage_Below(static_cast<UiNode*>(box)) != FrontendRoot || currentPage() != 10) {
            E2eScript_Fail("the message box opened without the scenario selection beneath it");
        }
        E2eScript_Note("the message box stands over the scenario selection");
        {
            // The box names the save by its title, in a line a player
            // understands, not by a file inside it.
            const char16_t* text = Ptr32_ToPointer<const char16_t>(
                *reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(box) + 88 + 84));
            char16_t flat[256] = {};
            uint32_t bytes = 0;
            if (text != nullptr) RichText_FlattenToUtf16(sizeof flat, flat, text, &bytes);
            if (std::u16string(flat) != u"The savegame \"island\" cannot be loaded: it is damaged or incomplete.") {
                E2eScript_Fail("the message box shows another text");
            }
            E2eScript_Note("the message box names the save by its title");
        }
        E2eScript_ClickCentre(reinterpret_cast<UiNode*>(static_cast<uint8_t*>(box) + 180));
        E2eScript_Next(AwaitPageAgain);
        return;
    }
    case AwaitPageAgain:
        if (!pageShown()) return;
        E2eScript_Note("the failed load led back to the scenario selection");
        clickTab(kScenarioSavesTab);
        E2eScript_Next(AwaitEmptySaves);
        return;
    case AwaitEmptySaves:
        if (!checked(kScenarioSavesTab)) return;
        if (list(kScenarioSaveList)->rowCount != 0 || enabled(kScenarioStart)) {
            E2eScript_Fail("an empty save folder gives rows or a usable Start");
        }
        E2eScript_Note("an empty save folder: no rows, Start disabled");
        E2eScript_ClickCentre(node(kScenarioBack));
        E2eScript_Next(AwaitMenu);
        return;
    case AwaitMenu:
        steady = mainMenuShown() ? steady + 1 : 0;
        if (steady < 3) return;
        E2eScript_Note("Back led to the main menu");
        clickPlay();
        E2eScript_Next(AwaitSavesTab);
        return;
    case AwaitSavesTab:
        if (!pageShown()) return;
        if (!checked(kScenarioSavesTab)) E2eScript_Fail("the tab of the last visit is not shown again");
        clickTab(kScenarioLevelsTab);
        E2eScript_Next(AwaitLevels);
        return;
    case AwaitLevels: {
        if (!checked(kScenarioLevelsTab)) return;
        UiListBox* levels = list(kScenarioLevelList);
        const int32_t y = rowY(levels, 0), x = levels->node.left + 12;
        E2eScript_MovePointer(y, x);
        for (int i = 0; i < 2; ++i) {
            E2eScript_PressButton(y, x, true, static_cast<uint8_t>(i + 1));
            E2eScript_PressButton(y, x, false, static_cast<uint8_t>(i + 1));
        }
        E2eScript_Next(AwaitLevelStart);
        return;
    }
    case AwaitLevelStart:
        if (FrontendLevelImage == nullptr) return;
        if (std::u16string(FrontendScenarioPath) != u"level\\canyon.lev") E2eScript_Fail("the level path");
        E2eScript_Note("a double click started level\\canyon.lev");
        E2eScript_Next(AwaitFactionSetup);
        return;
    case AwaitFactionSetup:
        if (currentView() != 11 || currentPage() != 11) return;
        E2eScript_Note("the faction setup's view and page are reached");
        quit();
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("scenario script", runStep, describe);

}  // namespace
