// Linked into a copy of the program for the upgrade window's end-to-end
// test: a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory, started with
// -KARTE=workshop, in the language and screen size of its qorvane.ini. Every
// action is pointer or key input pushed into SDL's queue; the script reads
// the game's state only to find where to point and to know when a step has
// happened, and reads back what the window shows from the drawn glyphs
// (tests/frontend/e2e/drawn_text.h).
//
// The road: the faction setup's Continue and the briefing's ready button
// start the game; a click on one of the local tanks selects it alone, and
// the selection info shows its health. The frame around its icon (the
// side panel's upgrade button) shows its tooltip under the pointer, clear of
// the button, and a click on it opens the upgrade window: its header names
// the tank, its one row the tank's first upgrade with its price, the hint
// stands beside the rows wrapped at the list's width, the start button is
// grey and the window's close button closes it. Opened again by the same
// button, a click on the row chooses it (its description shows the price,
// the start button turns usable) and the start button buys it: the window
// closes, the price leaves the stock shown on the side panel, and once the
// research has run the tank is the upgraded model, whose health the
// selection info shows. The window opened a third time offers the line's
// next level, which is bought the same way. With nothing left to offer the
// upgrade button is gone from the icon; the upgrade key (F) still opens the
// window, which shows the hint alone, and its close button closes it. Esc,
// the options window's quit button and the quit window's button that gives
// the game up end the level; the results page counts the two upgrades as the
// player's technologies; its continue, the briefing's discard and Alt+Q end
// the program.
//
// Each time the window shows, the texts drawn in it are checked: inside the
// window, none cut by its clip, none over another, each row's text inside
// its row, the hint's and the description's lines as the list's width wraps
// them (no line wider than the wrap width, and no line whose next line's
// first word would still have fitted on it).
//
// Environment (set by the test):
//   QORVANE_UPGRADE_FRAMES  a folder: each checked frame is written there
//                           (tip, open, chosen, bought, next, bought_again, empty,
//                           results)
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "frontend/briefing.h"
#include "frontend/end_sequence.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/results_graph.h"
#include "frontend/scenario_selection.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/panel_graphics.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "platform/input.h"
#include "session/session_state.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"

namespace {

constexpr uint32_t kLocal = 1;
constexpr uint32_t kTankDesign = 1;
constexpr uint32_t kTechnologyNames = 0x300000;  // name 2 t, description 2 t + 1
constexpr uint32_t kModelNames = 0x18004F;       // + the model's id
constexpr uint32_t kTextNoChoice = 8575;
constexpr uint32_t kOptionsQuit = kInGameQuitButton;

enum Step {
    AwaitFactionSetup,
    AwaitBriefing,
    AwaitGame,
    AwaitTankSelected,
    CheckTankSelected,
    AwaitUpgradeTip,
    AwaitWindow,
    CheckWindow,
    AwaitClosedByButton,
    AwaitWindowToBuy,
    CheckWindowToBuy,
    AwaitChosen,
    CheckChosen,
    AwaitPaid,
    AwaitUpgraded,
    CheckUpgraded,
    AwaitEmptyWindow,
    CheckEmptyWindow,
    AwaitEmptyClosed,
    AwaitOptions,
    AwaitQuitWindow,
    AwaitResults,
    AwaitBriefingAgain,
    AwaitMenu,
    AwaitEnd,
};

uint32_t steady;
Army* tank;
uint32_t level;  // the upgrade level being bought: 0, then 1
std::vector<DrawnRun> runs;  // the texts of the last frame drawn whole

// --- the game's state, read to aim and to wait --------------------------------

UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
UiNode* frontendNode(uint32_t offset) { return ScenarioSelection_Node(offset); }
bool enabled(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
uint32_t windowPage() { return UiPageStack_CurrentPage(node(kInGameWindowStack)); }
UiNode* row(uint32_t r) { return node(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r); }
int32_t stock() { return Factions.records[kLocal].stockA; }
uint32_t tankModel() {
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(tank->runtime);
    const void* model = runtime != nullptr ? Ptr32_ToPointer<const void>(runtime->definition) : nullptr;
    return model != nullptr ? AssetBytes_Get32(model, 8) : 0;
}

// A local tank drawn well inside the game view, or null.
Army* tankInView() {
    const UiNode* view = node(kInGameGameView);
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node == 0 || a.faction != kLocal || a.asset != kTankDesign) continue;
        const ScreenRect r = GameView_BoundsOf(&a);
        if (r.right > r.left && r.left > view->left + 8 && r.right < view->right - 8 && r.top > view->top + 8 &&
            r.bottom < view->bottom - 8) {
            return &a;
        }
    }
    return nullptr;
}

void describe(char* out, size_t size) {
    std::snprintf(out, size, "pointer %d,%d, top page %u, request %u, game flags %#x, window page %d, stock %d, model %u",
                  MouseState.x, MouseState.y, UiTopPage, FrontendRequest, GameFlagWord,
                  InGamePageRoot != nullptr ? static_cast<int>(windowPage()) : -1, stock(),
                  tank != nullptr ? tankModel() : 0u);
}

// --- what was drawn -----------------------------------------------------------

// A text as the drawn runs spell it: characters above 0x7F as '?', commands
// left out, inserts followed.
std::string spelled(const char16_t* text) {
    char16_t flat[512] = {};
    RichText_FlattenToUtf16(sizeof flat, flat, const_cast<char16_t*>(text), nullptr);
    std::string out;
    for (const char16_t* c = flat; *c != 0; ++c) {
        if (RichText_IsCommand(*c)) {
            c += RichText_DataUnits(*c);
            continue;
        }
        out.push_back(*c > 0x7F ? '?' : static_cast<char>(*c));
    }
    return out;
}
std::string textOf(uint32_t id) { return spelled(TextResource_Get(id)); }

bool inside(const DrawnRun& run, const UiNode* n) {
    return run.left >= n->left && run.right <= n->right && run.top >= n->top && run.bottom <= n->bottom;
}
std::vector<DrawnRun> runsIn(const UiNode* n) {
    std::vector<DrawnRun> found;
    for (const DrawnRun& run : runs) {
        if (!run.text.empty() && inside(run, n)) found.push_back(run);
    }
    return found;
}
bool drawnIn(const UiNode* n, const std::string& text) {
    for (const DrawnRun& run : runsIn(n)) {
        if (run.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// Asks for the whole screen to be drawn again; the runs of the frame after
// it are read by the next step (readRuns).
void redrawWhole() {
    UiRedraw_InvalidateAllPages();
    DrawnText_Take();
}
// A part of the frame drawn twice draws its texts again in place: each is
// kept once.
void readRuns() {
    runs.clear();
    for (DrawnRun& run : DrawnText_Take()) {
        const bool again = std::any_of(runs.begin(), runs.end(), [&](const DrawnRun& other) {
            return other.text == run.text && other.x == run.x && other.top == run.top;
        });
        if (!again) runs.push_back(std::move(run));
    }
}

// Every other frame the screen is drawn whole, and the frame after it is
// read: true once `shows` holds for the texts read.
template <class Shows>
bool readWhole(const Shows& shows) {
    if (E2eScript_StepFrames() % 2 == 0) {
        redrawWhole();
        return false;
    }
    readRuns();
    return shows();
}

// The window's texts: inside it, none cut, none over another; each row's
// text inside its row.
void checkWindowTexts(const char* what) {
    const UiNode* window = node(kInGameUpgradeWindow);
    std::vector<DrawnRun> texts;
    for (const DrawnRun& run : runs) {
        if (run.text.empty()) continue;
        const bool touches = run.right > window->left && run.left < window->right && run.bottom > window->top &&
                             run.top < window->bottom;
        if (!touches) continue;
        if (!inside(run, window)) E2eScript_Fail("%s: \"%s\" runs over the window's edge", what, run.text.c_str());
        if (run.cut) E2eScript_Fail("%s: \"%s\" is cut by its clip", what, run.text.c_str());
        for (const DrawnRun& other : texts) {
            if (run.left < other.right && other.left < run.right && run.top < other.bottom && other.top < run.bottom) {
                E2eScript_Fail("%s: \"%s\" is drawn over \"%s\"", what, run.text.c_str(), other.text.c_str());
            }
        }
        texts.push_back(run);
    }
    for (uint32_t r = 0; r < kUpgradeRows; ++r) {
        const UiNode* n = row(r);
        if (!enabled(n)) continue;
        for (const DrawnRun& run : texts) {
            const bool onRow = run.top < n->bottom && run.bottom > n->top && run.left < n->right && run.right > n->left;
            if (onRow && !inside(run, n)) E2eScript_Fail("%s: \"%s\" runs out of row %u", what, run.text.c_str(), r);
        }
    }
}

// The description's lines (the hint's while no row is chosen) read back in
// the list: together they spell `expected`, and they are wrapped at the
// block's wrap width, which is the list's width less its scroll bar and
// margin: no line is wider, and the next line's first word would not have
// fitted on a line.
void checkWrapped(const char* what, const std::string& expected) {
    UiNode* list = node(kInGameUpgradeList);
    auto* block = reinterpret_cast<UiTextBlock*>(node(kUpgradeDescription));
    std::vector<DrawnRun> lines = runsIn(list);
    std::sort(lines.begin(), lines.end(), [](const DrawnRun& a, const DrawnRun& b) { return a.top < b.top; });
    std::string joined;
    for (const DrawnRun& line : lines) joined += (joined.empty() ? "" : " ") + line.text;
    if (joined != expected) E2eScript_Fail("%s: the list shows \"%s\", not \"%s\"", what, joined.c_str(), expected.c_str());
    // The text wraps at the list's width, less the scroll bar's room (24)
    // and the block's margin (6), not at some smaller width.
    const int32_t room = list->right - list->left - 24 - 6;
    if (block->wrapWidth < room) {
        E2eScript_Fail("%s: wrapped at %d pixels in a list with room for %d", what, block->wrapWidth, room);
    }
    uint32_t stored = block->textFlags;
    const uint32_t flags = UiWidget_CaptionFlags(block->node.kindFlags, &stored, 0);
    const auto width = [&](const std::string& text) {
        const std::u16string wide(text.begin(), text.end());
        return static_cast<int32_t>(RichText_Measure(flags, wide.c_str()) & 0xFFFFFFFFu);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].right > block->node.left + block->wrapWidth) {
            E2eScript_Fail("%s: line \"%s\" ends at %d, beyond the wrap width %d from %d", what, lines[i].text.c_str(),
                           lines[i].right, block->wrapWidth, block->node.left);
        }
        if (i + 1 == lines.size()) continue;
        const std::string next = lines[i + 1].text.substr(0, lines[i + 1].text.find(' '));
        if (width(lines[i].text + " " + next) <= block->wrapWidth) {
            E2eScript_Fail("%s: \"%s\" was wrapped after \"%s\" within the wrap width %d", what, next.c_str(),
                           lines[i].text.c_str(), block->wrapWidth);
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s: %zu line(s) wrapped at the list's width", what, lines.size());
    E2eScript_Note(line);
}

// The rows: exactly the one of the tank's line, with its name and price.
void checkRow(const char* what, uint32_t upgrade) {
    for (uint32_t r = 1; r < kUpgradeRows; ++r) {
        if (enabled(row(r))) E2eScript_Fail("%s: row %u shows, the tank has one line of upgrades", what, r);
    }
    if (!enabled(row(0))) E2eScript_Fail("%s: the tank's row is not shown", what);
    const std::string expected = textOf(kTechnologyNames + 2 * kSampleTankUpgrades[upgrade]) + ": " +
                                 std::to_string(kSampleTankUpgradeCosts[upgrade] / 16);
    if (!drawnIn(row(0), expected)) E2eScript_Fail("%s: row 0 does not show \"%s\"", what, expected.c_str());
    const std::string line = std::string(what) + ": its row shows \"" + expected + "\"";
    E2eScript_Note(line.c_str());
}

void checkHeader(const char* what, uint32_t model) {
    const std::string name = textOf(kModelNames + model);
    if (!drawnIn(node(kInGameUpgradeHeader), name)) E2eScript_Fail("%s: the header does not name the %s", what, name.c_str());
}

// The checked frame, written where QORVANE_UPGRADE_FRAMES says.
void writeFrame(const char* name) {
    const char* folder = std::getenv("QORVANE_UPGRADE_FRAMES");
    if (folder == nullptr || folder[0] == 0) return;
    const std::string path = std::string(folder) + "/" + name + ".pcx";
    setenv("QORVANE_UPGRADE_FRAME", path.c_str(), 1);
    E2eScript_CheckFrame(name, "", "QORVANE_UPGRADE_FRAME");
}

// The selection info's and the gauge area's texts hold `text`.
bool sidePanelShows(const std::string& text) { return drawnIn(node(kInGameSidePanel), text); }

// --- the road -----------------------------------------------------------------

// The results page's first tab counts what each faction researched: the
// two upgrades bought are the player's Technologies (what it owns beyond
// the five technologies every faction starts with), in its column of the
// drawn table.
void expectTechnologiesCounted() {
    if (Factions.records[kLocal].technologyScore != 2) {
        E2eScript_Fail("the two upgrades count as %u technologies", Factions.records[kLocal].technologyScore);
    }
    std::string label;
    for (const char16_t* t = TextResource_Get(FrontendResultsGraph_LabelText(9)); t != nullptr && *t != 0; ++t) {
        label.push_back(*t < 0x80 ? static_cast<char>(*t) : '?');
    }
    const std::vector<DrawnRun> runs = DrawnText_Take();
    size_t at = runs.size();
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].text.rfind(label, 0) == 0) at = i;
    }
    if (at == runs.size()) E2eScript_Fail("the results page draws no row \"%s\"", label.c_str());
    // The label and its first cell may read as one run; the cells follow
    // on its line, one per faction in the game.
    std::vector<std::string> cells;
    if (runs[at].text.size() > label.size()) cells.push_back(runs[at].text.substr(label.size()));
    for (size_t i = at + 1; i < runs.size() && runs[i].top == runs[at].top; ++i) cells.push_back(runs[i].text);
    size_t column = 0;
    for (uint32_t f = 1; f < kLocal; ++f) column += Factions.playState[f] != 0 ? 1 : 0;
    if (column >= cells.size() || cells[column] != "2") {
        E2eScript_Fail("the results' \"%s\" row does not show the player's 2", label.c_str());
    }
    E2eScript_Note(("the results count the player's 2 technologies: " + runs[at].text).c_str());
    writeFrame("results");
}

void runStep() {
    DrawnText_Chain();
    switch (E2eScript_Step()) {
    case AwaitFactionSetup:
        if (!E2eScript_Settled(11, 11, &steady)) return;
        E2eScript_ClickCentre(frontendNode(kFactionSetupContinue));
        steady = 0;
        E2eScript_Next(AwaitBriefing);
        return;
    case AwaitBriefing:
        if (!E2eScript_Settled(10, 12, &steady)) return;
        E2eScript_ClickCentre(frontendNode(kBriefingReady));
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame: {
        if (!E2eScript_InGamePageOnTop() || E2eScript_StepFrames() < 20) return;
        tank = tankInView();
        if (tank == nullptr) return;
        if (stock() != static_cast<int32_t>(kWorkshopStock)) E2eScript_Fail("the workshop starts with %d", stock());
        E2eScript_Note("the ready button started the workshop");
        const ScreenRect r = GameView_BoundsOf(tank);
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        E2eScript_Next(AwaitTankSelected);
        return;
    }
    case AwaitTankSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || UiPageStack_CurrentPage(node(kInGameInfoStack)) != 1) return;
        if (now[0]->asset != kTankDesign) E2eScript_Fail("the click selected design %u, not a tank", now[0]->asset);
        tank = now[0];
        if (E2eScript_StepFrames() < 3) return;
        redrawWhole();
        E2eScript_Next(CheckTankSelected);
        return;
    }
    case CheckTankSelected:
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        if (!sidePanelShows(std::to_string(kSampleTankHealth))) E2eScript_Fail("the selection info shows no health 1000");
        if (!enabled(node(kInGameUpgradeButton))) E2eScript_Fail("the tank's upgrade button is disabled");
        E2eScript_Note("a click on a tank selected it; the selection info shows its health and the upgrade button");
        E2eScript_MovePointer((node(kInGameUpgradeButton)->top + node(kInGameUpgradeButton)->bottom) / 2,
                              (node(kInGameUpgradeButton)->left + node(kInGameUpgradeButton)->right) / 2);
        DrawnText_Take();
        E2eScript_Next(AwaitUpgradeTip);
        return;
    case AwaitUpgradeTip: {
        // Its tooltip names it, inside the screen, cut by nothing and clear
        // of the button.
        readRuns();
        const std::string expected = textOf(kCaptionTipUpgrades);
        const auto tip = std::find_if(runs.begin(), runs.end(), [&](const DrawnRun& run) { return run.text == expected; });
        if (tip == runs.end()) return;
        const UiNode* button = node(kInGameUpgradeButton);
        const bool overButton = tip->left < button->right && button->left < tip->right && tip->top < button->bottom &&
                                button->top < tip->bottom;
        if (overButton || tip->cut || tip->left < 0 || tip->top < 0 || tip->right > static_cast<int32_t>(ScreenSurface.width)) {
            E2eScript_Fail("the upgrade button's tooltip (%d,%d to %d,%d) covers it or leaves the screen", tip->left,
                           tip->top, tip->right, tip->bottom);
        }
        writeFrame("tip");
        E2eScript_Note("the upgrade button shows its tooltip");
        E2eScript_ClickCentre(node(kInGameUpgradeButton));
        E2eScript_Next(AwaitWindow);
        return;
    }
    case AwaitWindow:
        if (windowPage() != kWindowUpgrade || E2eScript_StepFrames() < 3) return;
        E2eScript_MovePointer(node(kInGameUpgradeWindow)->bottom + 8, node(kInGameUpgradeWindow)->left);
        redrawWhole();
        E2eScript_Next(CheckWindow);
        return;
    case CheckWindow:
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        writeFrame("open");
        checkWindowTexts("the upgrade window");
        checkHeader("the upgrade window", kTankDesign);
        checkRow("the upgrade window", 0);
        checkWrapped("the hint", textOf(kTextNoChoice));
        if (enabled(node(kUpgradeStartButton))) E2eScript_Fail("the start button is usable with no row chosen");
        if (!enabled(node(kUpgradeCloseButton))) E2eScript_Fail("the close button is disabled");
        E2eScript_Note("the side panel's upgrade button opened the upgrade window; start is grey, close is usable");
        E2eScript_ClickCentre(node(kUpgradeCloseButton));
        E2eScript_Next(AwaitClosedByButton);
        return;
    case AwaitClosedByButton:
        if (windowPage() != kWindowNone) return;
        if (!enabled(node(kInGameGameView))) E2eScript_Fail("the game view stays disabled under the closed window");
        E2eScript_Note("the window's close button closed it");
        level = 0;
        E2eScript_ClickCentre(node(kInGameUpgradeButton));
        E2eScript_Next(AwaitWindowToBuy);
        return;
    case AwaitWindowToBuy:
        if (windowPage() != kWindowUpgrade || E2eScript_StepFrames() < 3) return;
        E2eScript_MovePointer(node(kInGameUpgradeWindow)->bottom + 8, node(kInGameUpgradeWindow)->left);
        redrawWhole();
        E2eScript_Next(CheckWindowToBuy);
        return;
    case CheckWindowToBuy: {
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        const char* what = level == 0 ? "the upgrade window again" : "the upgrade window of the upgraded tank";
        if (level == 1) writeFrame("next");
        checkWindowTexts(what);
        checkHeader(what, level == 0 ? kTankDesign : kSampleUpgradedTanks[0]);
        checkRow(what, level);
        E2eScript_ClickCentre(row(0));
        E2eScript_Next(AwaitChosen);
        return;
    }
    case AwaitChosen:
        if (UpgradePageChosen != kSampleTankUpgrades[level] || E2eScript_StepFrames() < 2) return;
        E2eScript_MovePointer(node(kInGameUpgradeWindow)->bottom + 8, node(kInGameUpgradeWindow)->left);
        redrawWhole();
        E2eScript_Next(CheckChosen);
        return;
    case CheckChosen: {
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        if (level == 0) writeFrame("chosen");
        checkWindowTexts("the chosen row");
        checkWrapped("the description", textOf(kTechnologyNames + 2 * kSampleTankUpgrades[level] + 1));
        const std::string price = std::to_string(kSampleTankUpgradeCosts[level] / 16);
        if (!drawnIn(node(kInGameUpgradeList), price)) E2eScript_Fail("the description does not show the price %s", price.c_str());
        if (!enabled(node(kUpgradeStartButton))) E2eScript_Fail("the start button stays grey with a row chosen");
        if (!drawnIn(node(kUpgradeStartButton), textOf(8574))) E2eScript_Fail("the start button does not say start");
        E2eScript_Note(level == 0 ? "a click on the row chose it; its description shows the price"
                                  : "a click on the next level's row chose it");
        E2eScript_ClickCentre(node(kUpgradeStartButton));
        E2eScript_Next(AwaitPaid);
        return;
    }
    case AwaitPaid: {
        // The research is paid at the tick after the start, the stock being enough.
        const int32_t paid = static_cast<int32_t>(kWorkshopStock - kSampleTankUpgradeCosts[0] -
                                                  (level == 1 ? kSampleTankUpgradeCosts[1] : 0));
        if (windowPage() != kWindowNone || stock() != paid) return;
        E2eScript_Note(level == 0 ? "the start button bought the upgrade and closed the window"
                                  : "the start button bought the next level");
        E2eScript_Next(AwaitUpgraded);
        return;
    }
    case AwaitUpgraded:
        if (tankModel() != kSampleUpgradedTanks[level]) return;
        E2eScript_Next(CheckUpgraded);
        return;
    case CheckUpgraded: {
        // The selection info shows the new values at its next refresh (every
        // eighth page tick).
        const int32_t left = static_cast<int32_t>(
            (kWorkshopStock - kSampleTankUpgradeCosts[0] - (level == 1 ? kSampleTankUpgradeCosts[1] : 0)) / 16);
        const std::string health = std::to_string(kSampleUpgradedTankHealth[level]);
        if (!readWhole([&] { return sidePanelShows(health); })) return;
        writeFrame(level == 0 ? "bought" : "bought_again");
        if (!sidePanelShows(std::to_string(left))) E2eScript_Fail("the side panel does not show the stock %d", left);
        const std::string line = "the price left " + std::to_string(left) + "; the research made the tank the " +
                                 textOf(kModelNames + kSampleUpgradedTanks[level]) + " with health " + health;
        E2eScript_Note(line.c_str());
        if (level == 0) {
            level = 1;
            E2eScript_ClickCentre(node(kInGameUpgradeButton));
            E2eScript_Next(AwaitWindowToBuy);
            return;
        }
        // Nothing left to offer: the icon's frame is gone, the key opens
        // the window all the same.
        if (enabled(node(kInGameUpgradeButton))) E2eScript_Fail("the upgrade button stays usable with nothing to offer");
        E2eScript_Note("with every upgrade bought the upgrade button is disabled");
        E2eScript_TapKey(SDL_SCANCODE_F, SDLK_F);
        E2eScript_Next(AwaitEmptyWindow);
        return;
    }
    case AwaitEmptyWindow:
        if (windowPage() != kWindowUpgrade || E2eScript_StepFrames() < 3) return;
        redrawWhole();
        E2eScript_Next(CheckEmptyWindow);
        return;
    case CheckEmptyWindow:
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        writeFrame("empty");
        checkWindowTexts("the empty upgrade window");
        checkHeader("the empty upgrade window", kSampleUpgradedTanks[1]);
        for (uint32_t r = 0; r < kUpgradeRows; ++r) {
            if (enabled(row(r))) E2eScript_Fail("the window of a tank with every upgrade offers row %u", r);
        }
        checkWrapped("the hint of the empty window", textOf(kTextNoChoice));
        if (enabled(node(kUpgradeStartButton))) E2eScript_Fail("the empty window's start button is usable");
        E2eScript_Note("the upgrade key opened the window of the fully upgraded tank: no rows, the hint");
        E2eScript_ClickCentre(node(kUpgradeCloseButton));
        E2eScript_Next(AwaitEmptyClosed);
        return;
    case AwaitEmptyClosed:
        if (windowPage() != kWindowNone) return;
        E2eScript_Note("its close button closed it");
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(AwaitOptions);
        return;
    case AwaitOptions:
        if (windowPage() != kWindowOptions || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(node(kOptionsQuit));
        E2eScript_Next(AwaitQuitWindow);
        return;
    case AwaitQuitWindow:
        if (windowPage() != kWindowQuit || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(node(kQuitLeaveRemovingButton));
        E2eScript_Next(AwaitResults);
        return;
    case AwaitResults:
        if (!E2eScript_ResultsPageShown() || E2eScript_StepFrames() < 3) return;
        E2eScript_Note("the quit window gave the game up; the results page shows");
        expectTechnologiesCounted();
        E2eScript_ClickCentre(node(kEndContinueButton));
        steady = 0;
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        if (!E2eScript_Settled(10, 12, &steady) || !enabled(frontendNode(kBriefingDiscard))) return;
        E2eScript_ClickCentre(frontendNode(kBriefingDiscard));
        steady = 0;
        E2eScript_Next(AwaitMenu);
        return;
    case AwaitMenu:
        if (!E2eScript_Settled(1, 0, &steady)) return;
        E2eScript_Note("back at the main menu");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("upgrade script", runStep, describe);

}  // namespace
