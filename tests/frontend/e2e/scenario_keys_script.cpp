// Linked into a copy of the program for the scenario selection's keys
// end-to-end test: a script stepped at each presented frame (tests/frontend/
// e2e/script_support.h) on the sample game directory, in the language and
// screen size of its qorvane.ini.
//
// The pointer only clicks the play model of the main menu; from there on
// every step is a key pushed through SDL, and every step checks what it did
// from what the page draws: where the focus mark is (the frame changes where
// the focus left and where it arrived), which list shows, which row is
// selected (its description drawn) and, in the campaign tab, which campaign
// and mission (the mission's title drawn).
//
// The road: the page opens on the levels tab with the focus on it. Tab goes
// into the level list and Shift+Tab back to the tab, the list's selection
// kept; Down goes into the list and leaves its first row selected; Down
// reaches every row one after the other and Up every row back; Shift+Tab
// back to the tab. Left checks the saves tab and shows its list (walked the
// same way), Right the levels tab again, Right the campaigns tab with its
// campaign tab form: Down goes to the checked campaign button, Tab to the
// next one, whose Space shows its campaign; Tab goes on to the map, whose
// Right and Left choose every mission in turn and back; Shift+Tab goes back
// over the buttons (Space on the first shows its campaign again) to the
// campaigns tab. Right checks the custom-maps tab with its list, Left twice
// leads back to the levels tab; Down into its list, Down to the island's
// row and Enter start the island: the faction setup shows. Alt+Q ends the
// program.
//
// Environment (set by the test):
//   QORVANE_KEYS_FRAMES  a folder: the frames of the page's states are written there
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/campaign_tab.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/input.h"
#include "ui/list_box.h"
#include "ui/page.h"

namespace {

enum Step {
    ReachMenu,
    AwaitPage,
    // A key pushed: wait for its effect, check it, and go on with the road.
    AwaitKey,
    AwaitLevelStart,
    AwaitFactionSetup,
    AwaitEnd,
};

// What a key is to do; the road is a list of them.
enum class Expect {
    FocusOn,       // the focus on `node`, the list's selection (if a list) unchanged
    Row,           // the focused list's selection on `row`, its description drawn
    Tab,           // `node` the checked and focused tab, its list shown with row 0
    Campaign,      // the campaign tab shows campaign `row`
    Mission,       // the map's selected mission is `row`, its title drawn
    Started,       // the level of the selected row is loading
};

struct Key {
    SDL_Scancode scancode;
    SDL_Keycode key;
    bool shift;
};
constexpr Key kTab{SDL_SCANCODE_TAB, SDLK_TAB, false}, kBackTab{SDL_SCANCODE_TAB, SDLK_TAB, true};
constexpr Key kLeft{SDL_SCANCODE_LEFT, SDLK_LEFT, false}, kRight{SDL_SCANCODE_RIGHT, SDLK_RIGHT, false};
constexpr Key kUp{SDL_SCANCODE_UP, SDLK_UP, false}, kDown{SDL_SCANCODE_DOWN, SDLK_DOWN, false};
constexpr Key kSpace{SDL_SCANCODE_SPACE, SDLK_SPACE, false}, kEnter{SDL_SCANCODE_RETURN, SDLK_RETURN, false};

struct Move {
    Key key;
    Expect expect;
    uint32_t node;  // a template offset (FocusOn, Tab)
    int32_t row;    // Row, Campaign, Mission
    const char* note;
    // Run once the move is done: appends the road that depends on what the
    // page shows now (the campaigns, the missions).
    void (*then)() = nullptr;
};

std::vector<Move> road;
size_t next;
uint32_t steady;
int32_t rowBefore = -1;
std::vector<uint32_t> before;
uint32_t focusBefore = kUiNone;

UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiListBox* list(uint32_t offset) { return UiListBox_Of(node(offset)); }
uint32_t word(uint32_t offset) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset); }
bool pageShown() {
    return FrontendRoot != nullptr && UiTopPage == UiNode_Link(FrontendRoot) && E2eScript_CurrentPage() == 10;
}
UiNode* focus() { return UiNode_At(UiFocusNode); }
bool isList(const UiNode* n) {
    return n == node(kScenarioSaveList) || n == node(kScenarioLevelList) || n == node(kScenarioCampaignList);
}
int32_t selectedRow(UiNode* n) { return static_cast<int32_t>(UiListBox_SelectedRow(n, nullptr)); }

void describe(char* out, size_t size) {
    UiNode* f = focus();
    std::snprintf(out, size, "view %u, page %u, road step %zu of %zu, focus %ld, campaign %d mission %d",
                  E2eScript_CurrentView(), E2eScript_CurrentPage(), next, road.size(),
                  f != nullptr && FrontendRoot != nullptr
                      ? static_cast<long>(reinterpret_cast<uint8_t*>(f) - reinterpret_cast<uint8_t*>(FrontendRoot))
                      : -1L,
                  CampaignTab_SelectedCampaign(), CampaignTab_SelectedMission());
}

void push(const Key& k) {
    if (k.shift) E2eScript_PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, SDL_KMOD_LSHIFT, true);
    const SDL_Keymod mod = k.shift ? SDL_KMOD_LSHIFT : SDL_KMOD_NONE;
    E2eScript_PushKey(k.scancode, k.key, mod, true);
    E2eScript_PushKey(k.scancode, k.key, mod, false);
    if (k.shift) E2eScript_PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, SDL_KMOD_NONE, false);
}

// A text as the drawn runs hold it (characters above 0x7F as '?', rich-text
// commands and their data left out).
std::string drawnForm(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        if (RichText_IsCommand(*text)) {
            if (RichText_Code(*text) == kRichTextFormat6) text += std::min<size_t>(8, std::char_traits<char16_t>::length(text + 1));
            continue;
        }
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}
// True when a drawn run begins with the first 24 characters of the text (a
// description wraps at the page's width).
bool drawnStart(const std::vector<DrawnRun>& runs, const char16_t* text) {
    const std::string start = drawnForm(text).substr(0, 24);
    if (start.empty()) return false;
    for (const DrawnRun& run : runs) {
        if (run.text.rfind(start, 0) == 0) return true;
    }
    return false;
}

// The description of the focused list's selected row, by the page's rules.
uint32_t descriptionText(UiNode* l) {
    if (l == node(kScenarioSaveList)) return word(kScenarioSaveDescriptionText);
    if (l == node(kScenarioCampaignList)) return word(kScenarioCampaignDescriptionText);
    return word(kScenarioLevelDescriptionText);
}

// The frame changed inside the node's rectangle: its focus mark came or went.
bool changedIn(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const UiNode* n) {
    const int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
    if (n == nullptr || a.size() != b.size()) return true;
    for (int32_t y = std::max(0, n->top - 4); y < std::min(h, n->bottom + 4); ++y) {
        for (int32_t x = std::max(0, n->left - 4); x < std::min(w, n->right + 4); ++x) {
            if (a[size_t(y) * w + x] != b[size_t(y) * w + x]) return true;
        }
    }
    return false;
}

void writeFrame(const char* name) {
    const char* folder = std::getenv("QORVANE_KEYS_FRAMES");
    if (folder == nullptr || folder[0] == 0) return;
    const std::string path = std::string(folder) + "/" + name + ".pcx";
    setenv("QORVANE_KEYS_FRAME_PATH", path.c_str(), 1);
    E2eScript_CheckFrame(name, "QORVANE_KEYS_NO_EXPECTED", "QORVANE_KEYS_FRAME_PATH");
}

void walkList(uint32_t listNode, uint32_t tab, uint32_t rows, const char* what) {
    road.push_back({kDown, Expect::FocusOn, listNode, 0, nullptr});
    for (uint32_t r = 1; r < rows; ++r) road.push_back({kDown, Expect::Row, listNode, int32_t(r), nullptr});
    for (uint32_t r = rows; r-- > 1;) road.push_back({kUp, Expect::Row, listNode, int32_t(r - 1), nullptr});
    road.push_back({kBackTab, Expect::FocusOn, tab, 0, what});
}

// On the map: Right to every mission after the selected one, Left back to the first.
void walkMissions(const char* what) {
    const int32_t campaign = CampaignTab_SelectedCampaign();
    const std::vector<CampaignTabEntry>& entries = CampaignTab_Entries();
    if (campaign < 0 || campaign >= int32_t(entries.size())) E2eScript_Fail("no campaign shown");
    const int32_t missions = int32_t(entries[campaign].graph.missions.size());
    if (missions < 2) E2eScript_Fail("campaign %d has %d missions", campaign, missions);
    for (int32_t m = CampaignTab_SelectedMission() + 1; m < missions; ++m) {
        road.push_back({kRight, Expect::Mission, 0, m, nullptr});
    }
    for (int32_t m = missions - 1; m-- > 0;) road.push_back({kLeft, Expect::Mission, 0, m, nullptr});
    road.back().note = what;
}

constexpr uint32_t kButton0 = kCampaignTabButtons, kButton1 = kCampaignTabButtons + kCampaignTabButtonStride;

void roadAfterTheCampaigns() {
    road.push_back({kBackTab, Expect::FocusOn, kButton1, 0, nullptr});
    road.push_back({kBackTab, Expect::FocusOn, kButton0, 0, nullptr});
    road.push_back({kBackTab, Expect::FocusOn, kScenarioCampaignsTab, 0, "Shift+Tab led back to the campaigns tab"});
    road.push_back({kRight, Expect::Tab, kScenarioCustomMapsTab, 0, "Right checked the custom-maps tab"});
    road.push_back({kLeft, Expect::Tab, kScenarioCampaignsTab, 0, nullptr});
    road.push_back({kLeft, Expect::Tab, kScenarioLevelsTab, 0, "Left twice led back to the levels tab"});
    // Start the island by Enter in the list.
    const int32_t island = E2eScript_ListRow(kScenarioLevelList, "sample.");
    if (island < 0) E2eScript_Fail("the level list has no island");
    road.push_back({kDown, Expect::FocusOn, kScenarioLevelList, 0, nullptr});
    for (int32_t r = 1; r <= island; ++r) road.push_back({kDown, Expect::Row, kScenarioLevelList, r, nullptr});
    road.push_back({kEnter, Expect::Started, kScenarioLevelList, island, "Enter in the list started the island"});
}

void roadOverTheFirstCampaignsMap() {
    walkMissions("every mission of the first campaign was chosen");
    roadAfterTheCampaigns();
}

void roadBackToTheFirstCampaign() {
    road.push_back({kBackTab, Expect::FocusOn, kButton1, 0, nullptr});
    road.push_back({kBackTab, Expect::FocusOn, kButton0, 0, nullptr});
    road.push_back({kSpace, Expect::Campaign, kButton0, 0, "Shift+Tab and Space showed the first campaign again"});
    road.push_back({kTab, Expect::FocusOn, kButton1, 0, nullptr});
    road.push_back({kTab, Expect::FocusOn, kCampaignTabMap, 0, nullptr, roadOverTheFirstCampaignsMap});
}

void roadOverTheSecondCampaignsMap() {
    walkMissions("Right and Left chose every mission of the second campaign");
    roadBackToTheFirstCampaign();
}

void roadInTheCampaignTab() {
    if (!CampaignTab_IsTabForm() || CampaignTab_Entries().size() < 2) E2eScript_Fail("the campaign tab form lacks its campaigns");
    road.push_back({kDown, Expect::FocusOn, kButton0, 0, "Down went to the first campaign's button"});
    road.push_back({kTab, Expect::FocusOn, kButton1, 0, nullptr});
    road.push_back({kSpace, Expect::Campaign, kButton1, 1, "Tab and Space showed the second campaign"});
    road.push_back({kTab, Expect::FocusOn, kCampaignTabMap, 0, "Tab went on to the map", roadOverTheSecondCampaignsMap});
}

// The road up to the campaigns tab; the rest follows from what it shows.
void buildRoad() {
    const uint32_t levels = list(kScenarioLevelList)->rowCount;
    road.clear();
    road.push_back({kTab, Expect::FocusOn, kScenarioLevelList, 0, "Tab took the focus into the level list"});
    road.push_back({kBackTab, Expect::FocusOn, kScenarioLevelsTab, 0, "Shift+Tab took it back to the levels tab"});
    walkList(kScenarioLevelList, kScenarioLevelsTab, levels,
             "Down went into the level list without a move; every row was reached down and up");
    road.push_back({kLeft, Expect::Tab, kScenarioSavesTab, 0, "Left checked the saves tab and showed its list", [] {
                        walkList(kScenarioSaveList, kScenarioSavesTab, list(kScenarioSaveList)->rowCount,
                                 "every save was reached down and up");
                        road.push_back({kLeft, Expect::Tab, kScenarioSavesTab, 0, "Left on the first tab stays there"});
                        road.push_back({kRight, Expect::Tab, kScenarioLevelsTab, 0, "Right checked the levels tab again"});
                        road.push_back({kRight, Expect::Tab, kScenarioCampaignsTab, 0, "Right checked the campaigns tab",
                                        roadInTheCampaignTab});
                    }});
}

void pushNext() {
    if (next >= road.size()) E2eScript_Fail("the road ran out");
    before = E2eScript_CaptureScreen();
    focusBefore = UiFocusNode;
    UiNode* f = focus();
    rowBefore = f != nullptr && isList(f) ? selectedRow(f) : -1;
    DrawnText_Take();
    push(road[next].key);
    E2eScript_Next(AwaitKey);
}

// True once the key's effect shows; fails on a wrong one.
bool keyDone(const Move& m) {
    if (E2eScript_StepFrames() < 3) return false;
    const std::vector<DrawnRun> runs = DrawnText_Take();
    UiNode* f = focus();
    switch (m.expect) {
    case Expect::FocusOn: {
        UiNode* wanted = node(m.node);
        if (f != wanted) E2eScript_Fail("the focus is not on the control at %u", m.node);
        if (isList(f)) {
            if (rowBefore >= 0 && selectedRow(f) != rowBefore) {
                E2eScript_Fail("the list's selection moved from row %d to %d with the focus", rowBefore, selectedRow(f));
            }
            if (selectedRow(f) != m.row) E2eScript_Fail("the list selects row %d, not %d", selectedRow(f), m.row);
        }
        const std::vector<uint32_t> now = E2eScript_CaptureScreen();
        if (UiFocusNode != focusBefore && (!changedIn(before, now, UiNode_At(focusBefore)) || !changedIn(before, now, f))) {
            E2eScript_Fail("the focus moved, but the frame shows no change where it left or where it arrived");
        }
        return true;
    }
    case Expect::Row: {
        if (f != node(m.node)) E2eScript_Fail("the focus left the list");
        const int32_t row = selectedRow(f);
        if (row != m.row) E2eScript_Fail("the key selected row %d, not %d (a row skipped or stuck)", row, m.row);
        // The select command runs a few frames after the key; its description shows.
        if (!drawnStart(runs, TextResource_Get(descriptionText(f)))) {
            return E2eScript_StepFrames() > 30 ? (E2eScript_Fail("row %d's description is not drawn", row), true) : false;
        }
        return true;
    }
    case Expect::Tab: {
        UiNode* tab = node(m.node);
        if ((tab->kindFlags & kUiButtonOn) == 0 || f != tab) return E2eScript_StepFrames() > 30 ? (E2eScript_Fail("the tab at %u is not checked and focused", m.node), true) : false;
        const uint32_t page = UiPageStack_CurrentPage(node(kScenarioSubPages));
        const uint32_t wantedPage = m.node == kScenarioSavesTab ? 0 : m.node == kScenarioCampaignsTab ? 2 : 1;
        if (page != wantedPage) return false;
        if (m.node == kScenarioCampaignsTab) {
            if (!CampaignTab_IsTabForm()) E2eScript_Fail("the campaigns tab shows no campaign tab form");
            return true;
        }
        UiNode* l = node(m.node == kScenarioSavesTab ? kScenarioSaveList : kScenarioLevelList);
        if (list(m.node == kScenarioSavesTab ? kScenarioSaveList : kScenarioLevelList)->rowCount != 0 && selectedRow(l) != 0) {
            E2eScript_Fail("the tab's list does not select its first row");
        }
        if (m.node == kScenarioCustomMapsTab &&
            word(kScenarioLevelHeadingText) != kScenarioCustomMapsHeadingId) {
            return false;
        }
        return true;
    }
    case Expect::Campaign:
        if (CampaignTab_SelectedCampaign() != m.row) return E2eScript_StepFrames() > 30 ? (E2eScript_Fail("campaign %d is not shown", m.row), true) : false;
        if (f != node(m.node)) E2eScript_Fail("Space moved the focus off the campaign's button");
        return true;
    case Expect::Mission: {
        if (f != node(kCampaignTabMap)) E2eScript_Fail("the focus left the map");
        if (CampaignTab_SelectedMission() != m.row) {
            E2eScript_Fail("the key chose mission %d, not %d", CampaignTab_SelectedMission() + 1, m.row + 1);
        }
        if (!drawnStart(runs, TextResource_Get(kCampaignTextTitleSlot))) {
            return E2eScript_StepFrames() > 30 ? (E2eScript_Fail("mission %d's title is not drawn", m.row + 1), true) : false;
        }
        return true;
    }
    case Expect::Started:
        return FrontendLevelImage != nullptr;
    }
    return true;
}

void runStep() {
    ModelHitTestHook = E2eScript_HitPlayModel;
    DrawnText_Chain();
    switch (E2eScript_Step()) {
    case ReachMenu:
        steady = E2eScript_MainMenuShown() ? steady + 1 : 0;
        if (steady < 3) return;
        E2eScript_ClickPlayModel();
        E2eScript_Next(AwaitPage);
        return;
    case AwaitPage:
        if (!pageShown() || E2eScript_StepFrames() < 5) return;
        E2eScript_MovePointer(4, 4);
        if (focus() != node(kScenarioLevelsTab) || (node(kScenarioLevelsTab)->kindFlags & kUiButtonOn) == 0) {
            E2eScript_Fail("the page opened without the focus on its checked levels tab");
        }
        E2eScript_Note("the page opened with the focus on the levels tab");
        writeFrame("levels_tab");
        buildRoad();
        next = 0;
        pushNext();
        return;
    case AwaitKey: {
        const Move m = road[next];
        if (!keyDone(m)) return;
        if (m.note != nullptr) E2eScript_Note(m.note);
        if (m.then != nullptr) m.then();
        if (m.expect == Expect::Started) {
            E2eScript_Next(AwaitFactionSetup);
            return;
        }
        if (m.expect == Expect::FocusOn && m.node == kScenarioLevelList && next == 0) writeFrame("level_list");
        if (m.expect == Expect::Tab) {
            writeFrame(m.node == kScenarioSavesTab       ? "saves_tab"
                       : m.node == kScenarioCampaignsTab ? "campaigns_tab"
                       : m.node == kScenarioCustomMapsTab ? "custom_maps_tab"
                                                          : "levels_tab_again");
        }
        if (m.expect == Expect::Mission && next + 1 < road.size() && road[next + 1].key.key != SDLK_LEFT &&
            road[next + 1].key.key != SDLK_RIGHT) {
            writeFrame("campaign_map");
        }
        ++next;
        pushNext();
        return;
    }
    case AwaitFactionSetup:
        if (E2eScript_CurrentView() != 11 || E2eScript_CurrentPage() != 11) return;
        if (std::u16string(FrontendScenarioPath) != u"level\\sample.lev") E2eScript_Fail("another level started");
        E2eScript_Note("the faction setup of the island shows");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    default:
        return;
    }
}

const bool installed = E2eScript_Install("scenario keys script", runStep, describe);

}  // namespace
