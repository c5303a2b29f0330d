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
// grey with its caption for no choice, and the window's close button closes
// it. Opened again by the same button, a click on the row chooses it (its
// description shows the price and the research time in seconds with the
// unit, the start button turns usable and says so) and the start button
// buys it: the window closes, the price leaves the stock shown on the side
// panel, and once the research has run the tank is the upgraded model,
// whose name and health the selection info shows. Meanwhile the upgrade key
// (F) opens the window again while the research runs (the game paused at
// once, so that it is read while it runs): its row names the upgrade with
// the share done, checked, and start is grey, its caption saying that the
// research runs. Left open (the game
// going on) across the research's end, the window offers the line's next
// level in that row, chosen by nobody (no row checked, start grey, the
// hint), until a click on the row chooses it; it is bought the same way. With
// nothing left to offer the upgrade button is gone from the icon; the
// upgrade key (F) still opens the window, which says that no upgrade is
// left, and its close button closes it.
//
// Then the headquarters: a click selects it, and its info reads whole
// beside its picture, clear of the upgrade button that frames it. The
// pointer rests on the production list's storehouse entry and clicks it
// twice (the entry's queued count and progress read apart), then once each
// time a storehouse made comes to the ready list, at once, five clicks in
// all: each orders one storehouse, none takes a ready one, and the entry
// keeps its place while the ready list grows. The first ready storehouse
// taken for placement shows its placing info with its time in seconds; a
// secondary click on the ground gives it back, and the headquarters' info
// is read again. Esc, the options window's quit button and the quit
// window's button that gives the game up end the level; the results page
// counts the two upgrades as the player's technologies; its continue, the
// briefing's discard and Alt+Q end the program.
//
// Each time the window shows, the texts drawn in it are checked: inside the
// window, none cut by its clip, none over another, each row's text inside
// its row, the hint's and the description's lines as the list's width wraps
// them (no line wider than the wrap width, and no line whose next line's
// first word would still have fitted on it). The info area's texts are
// read whole, inside its margins, and together spell the page's text.
//
// Environment (set by the test):
//   QORVANE_UPGRADE_FRAMES  a folder: each checked frame is written there
//                           (tip, open, chosen, running, bought, ended,
//                           bought_again, empty, headquarters, queued,
//                           placing, headquarters_again, results)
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
#include "frontend/frontend.h"
#include "frontend/results_graph.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/panel_graphics.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "platform/input.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_road.h"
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
constexpr uint32_t kTextStartChosen = 8574, kTextStartNone = 8576;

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
    AwaitRunningWindow,
    AwaitPausedRunning,
    CheckRunningWindow,
    AwaitUpgraded,
    CheckUpgraded,
    CheckUpgradedInfo,
    CheckEndedWindow,
    AwaitEmptyWindow,
    CheckEmptyWindow,
    AwaitEmptyClosed,
    AwaitHeadquartersSelected,
    CheckHeadquartersInfo,
    AwaitOrdered,
    CheckQueuedAndProgress,
    AwaitCopyReady,
    AwaitPlacing,
    CheckPlacingInfo,
    CancelPlacement,
    AwaitPlacementCancelled,
    AwaitOptions,
    AwaitQuitWindow,
    AwaitResults,
    AwaitBriefingAgain,
    AwaitMenu,
    AwaitEnd,
};

Army* tank;
uint32_t level;  // the upgrade level being bought: 0, then 1
std::vector<DrawnRun> runs;  // the texts of the last frame drawn whole
Army* headquarters;
uint32_t headquartersChecks;  // the headquarters' info read so far
// The storehouse's production entry: its button's rectangle when first
// clicked and the point clicked (the pointer rests there), the clicks made,
// the storehouses ready at the last click.
struct Rect {
    int32_t left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};
Rect entry;
int32_t entryY, entryX;
uint32_t clicks, readyAtClick;
constexpr uint32_t kEntryClicks = 5;

// --- the game's state, read to aim and to wait --------------------------------

UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool enabled(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
uint32_t windowPage() { return UiPageStack_CurrentPage(node(kInGameWindowStack)); }
UiNode* row(uint32_t r) { return node(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r); }
int32_t stock() { return Factions.records[kLocal].stockA; }
uint32_t tankModel() {
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(tank->runtime);
    const void* model = runtime != nullptr ? Ptr32_ToPointer<const void>(runtime->definition) : nullptr;
    return model != nullptr ? AssetBytes_Get32(model, 8) : 0;
}

// A local army of the design drawn well inside the game view, or null.
Army* inView(uint32_t design) {
    const UiNode* view = node(kInGameGameView);
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node == 0 || a.faction != kLocal || a.asset != design) continue;
        const ScreenRect r = GameView_BoundsOf(&a);
        if (r.right > r.left && r.left > view->left + 8 && r.right < view->right - 8 && r.top > view->top + 8 &&
            r.bottom < view->bottom - 8) {
            return &a;
        }
    }
    return nullptr;
}

uint32_t designId(uint32_t design) { return design != 0 ? AssetBytes_Get32(Ptr32_ToPointer<const void>(design), 8) : 0; }
// The local player's selection block (an empty one outside a game).
PlayerSelectionBlock* localBlock() {
    static PlayerSelectionBlock none{};
    PlayerSelectionBlock* block = Session_World() != nullptr ? SelectionBlock_Of(Session_World()->localPlayer) : nullptr;
    return block != nullptr ? block : &none;
}
uint32_t storehousesReady() {
    const FactionRecord& r = Factions.records[kLocal];
    uint32_t n = 0;
    for (uint32_t i = 0; i < std::min(r.readyCount, 64u); ++i) n += designId(r.readyList[i]) == kWorkshopBuildingDesign ? 1 : 0;
    return n;
}
// The storehouses ordered so far: queued, being made, ready, taken for
// placement and placed.
uint32_t storehousesOrdered() {
    const FactionRecord& r = Factions.records[kLocal];
    uint32_t n = storehousesReady();
    for (uint32_t i = 0; i < std::min(r.queueCount, 64u); ++i) {
        n += designId(r.productionQueue[i]) == kWorkshopBuildingDesign ? 1 : 0;
    }
    if (headquarters != nullptr) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(headquarters->runtime);
        if (runtime != nullptr && ModelRuntime_Word(runtime, 96) == static_cast<int32_t>(kWorkshopBuildingDesign) &&
            ModelRuntime_Word(runtime, 184) == 1) {
            ++n;
        }
    }
    if (designId(localBlock()->pendingPlacement) == kWorkshopBuildingDesign) ++n;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        n += ArmyPool[slot].node != 0 && ArmyPool[slot].asset == kWorkshopBuildingDesign ? 1 : 0;
    }
    return n;
}
// The production list's button of the storehouse, or null.
UiNode* storehouseEntry() {
    for (uint32_t i = 0; i < ProductionMenuCount; ++i) {
        if (designId(ProductionMenuItems[i]) == kWorkshopBuildingDesign) {
            return node(ProductionMenuLayouts[ProductionMenuColumns][i]);
        }
    }
    return nullptr;
}
Rect rectOf(const UiNode* n) { return {n->left, n->top, n->right, n->bottom}; }

void describe(char* out, size_t size) {
    std::snprintf(out, size,
                  "pointer %d,%d, top page %u, request %u, game flags %#x, window page %d, stock %d, model %u, "
                  "clicks %u, storehouses ordered %u, ready %u",
                  MouseState.x, MouseState.y, UiTopPage, FrontendRequest, GameFlagWord,
                  InGamePageRoot != nullptr ? static_cast<int>(windowPage()) : -1, stock(),
                  tank != nullptr ? tankModel() : 0u, clicks, InGamePageRoot != nullptr ? storehousesOrdered() : 0u,
                  InGamePageRoot != nullptr ? storehousesReady() : 0u);
}

// --- what was drawn -----------------------------------------------------------

// A text as the drawn runs spell it: characters above 0x7F as '?', commands
// left out but the blank no line breaks at (drawn as a blank; kept as
// kUnbreakable where `keep` asks), inserts followed.
constexpr char kUnbreakable = '\x01';
std::string spelled(const char16_t* text, bool keep = false) {
    char16_t flat[512] = {};
    RichText_FlattenToUtf16(sizeof flat, flat, const_cast<char16_t*>(text), nullptr);
    std::string out;
    for (const char16_t* c = flat; *c != 0; ++c) {
        if (*c == (kRichTextCommandBit | kRichTextSpace)) {
            out.push_back(keep ? kUnbreakable : ' ');
            continue;
        }
        if (RichText_IsCommand(*c)) {
            c += RichText_DataUnits(*c);
            continue;
        }
        out.push_back(*c > 0x7F ? '?' : static_cast<char>(*c));
    }
    return out;
}
std::string textOf(uint32_t id, bool keep = false) { return spelled(TextResource_Get(id), keep); }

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
void checkWrapped(const char* what, uint32_t textId) {
    UiNode* list = node(kInGameUpgradeList);
    auto* block = reinterpret_cast<UiTextBlock*>(node(kUpgradeDescription));
    std::vector<DrawnRun> lines = runsIn(list);
    std::sort(lines.begin(), lines.end(), [](const DrawnRun& a, const DrawnRun& b) { return a.top < b.top; });
    std::string joined;
    for (const DrawnRun& line : lines) joined += (joined.empty() ? "" : " ") + line.text;
    // The text with its unbreakable blanks marked: a word runs on over them.
    const std::string kept = textOf(textId, true);
    std::string expected = kept;
    std::replace(expected.begin(), expected.end(), kUnbreakable, ' ');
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
    size_t start = 0;  // where line i + 1 begins in the text
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].right > block->node.left + block->wrapWidth) {
            E2eScript_Fail("%s: line \"%s\" ends at %d, beyond the wrap width %d from %d", what, lines[i].text.c_str(),
                           lines[i].right, block->wrapWidth, block->node.left);
        }
        start += lines[i].text.size() + 1;
        if (i + 1 == lines.size()) continue;
        std::string next = kept.substr(start, kept.find(' ', start) - start);
        std::replace(next.begin(), next.end(), kUnbreakable, ' ');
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

// Whether the tank's research runs.
bool researching() {
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(tank->runtime);
    return runtime != nullptr && (runtime->state & 0x40) != 0;
}

// The row of the running research: row 0 alone, checked, drawing the
// upgrade's name and the share done in percent, as the caption for a
// running research words it (its literal parts around the name and the
// share).
void checkRunningRow(const char* what) {
    for (uint32_t r = 1; r < kUpgradeRows; ++r) {
        if (enabled(row(r))) E2eScript_Fail("%s: row %u shows, the tank has one line of upgrades", what, r);
    }
    if (!enabled(row(0))) E2eScript_Fail("%s: the running research's row is not shown", what);
    if ((row(0)->kindFlags & kUiButtonOn) == 0) E2eScript_Fail("%s: the running research's row is not checked", what);
    std::vector<std::string> parts(1);
    for (const char16_t* c = TextResource_Get(kCaptionUpgradeResearching); *c != 0; ++c) {
        if (RichText_IsCommand(*c)) {
            c += RichText_DataUnits(*c);
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(*c > 0x7F ? '?' : static_cast<char>(*c));
    }
    if (parts.size() != 3) E2eScript_Fail("the running research's caption has %zu parts, not 3", parts.size());
    const std::string head = parts[0] + textOf(kTechnologyNames + 2 * kSampleTankUpgrades[0]) + parts[1];
    for (const DrawnRun& run : runsIn(row(0))) {
        if (run.text.compare(0, head.size(), head) != 0) continue;
        const std::string share = run.text.substr(head.size());
        const int percent = std::atoi(share.c_str());
        if (share != std::to_string(percent) + parts[2] || percent < 0 || percent > 99) {
            E2eScript_Fail("%s: the running row reads \"%s\", not the share done", what, run.text.c_str());
        }
        E2eScript_Note((std::string(what) + ": its row reads \"" + run.text + "\"").c_str());
        return;
    }
    E2eScript_Fail("%s: row 0 does not read \"%s...\"", what, head.c_str());
}

void checkHeader(const char* what, uint32_t model) {
    const std::string name = textOf(kModelNames + model);
    if (!drawnIn(node(kInGameUpgradeHeader), name)) E2eScript_Fail("%s: the header does not name the %s", what, name.c_str());
}

// The checked frame, written where QORVANE_UPGRADE_FRAMES says.
void writeFrame(const char* name) { E2eScript_WriteFrameInto("QORVANE_UPGRADE_FRAMES", name); }

// The start button's caption drawn in it, whole.
void checkStartCaption(const char* what, uint32_t caption) {
    const std::string expected = textOf(caption);
    for (const DrawnRun& run : runsIn(node(kUpgradeStartButton))) {
        if (run.text == expected && !run.cut) return;
    }
    E2eScript_Fail("%s: the start button does not read \"%s\"", what, expected.c_str());
}

// The selection info's and the gauge area's texts hold `text`.
bool sidePanelShows(const std::string& text) { return drawnIn(node(kInGameSidePanel), text); }

// The texts the info area shows, top to bottom, joined by blanks: each read
// whole (cut by nothing, inside the area and its margins) and, where the
// upgrade button frames the army's picture, clear of the button's square;
// together they spell the page's text as it is bound now.
std::string checkInfoTexts(const char* what, uint32_t textId) {
    const UiNode* area = node(kInGameInfoStack);
    const UiNode* button = node(kInGameUpgradeButton);
    const bool page1 = UiPageStack_CurrentPage(node(kInGameInfoStack)) == 1;
    std::vector<DrawnRun> lines;
    for (const DrawnRun& run : runs) {
        if (run.text.empty()) continue;
        const bool touches = run.right > area->left && run.left < area->right && run.bottom > area->top && run.top < area->bottom;
        if (!touches) continue;
        if (run.cut || run.left < area->left + 4 || run.right > area->right - 4 || run.top < area->top + 4 ||
            run.bottom > area->bottom - 4) {
            E2eScript_Fail("%s: \"%s\" (%d,%d to %d,%d) is cut or leaves the area's margins (%d,%d to %d,%d)", what,
                           run.text.c_str(), run.left, run.top, run.right, run.bottom, area->left, area->top, area->right,
                           area->bottom);
        }
        if (page1 && run.left < button->right && button->left < run.right && run.top < button->bottom &&
            button->top < run.bottom) {
            E2eScript_Fail("%s: \"%s\" (%d,%d to %d,%d) lies under the upgrade button and the picture (%d,%d to %d,%d)",
                           what, run.text.c_str(), run.left, run.top, run.right, run.bottom, button->left, button->top,
                           button->right, button->bottom);
        }
        lines.push_back(run);
    }
    std::sort(lines.begin(), lines.end(), [](const DrawnRun& a, const DrawnRun& b) { return a.top < b.top; });
    std::string joined;
    for (const DrawnRun& line : lines) joined += (joined.empty() ? "" : " ") + line.text;
    const std::string expected = textOf(textId);
    if (joined != expected) E2eScript_Fail("%s: the info shows \"%s\", not \"%s\"", what, joined.c_str(), expected.c_str());
    return joined;
}

// The production entry's two figures while a copy is made and another
// queued: the count at its top left and the progress read apart from it,
// on the top line at least a blank's width away (the glyphs of texts drawn
// on one line join into one run: the gap lies between the count's last
// glyph and the progress's first), or on the bottom line alone. False
// while the entry shows no progress of two digits yet.
bool checkQueuedAndProgress(const char* what) {
    const UiNode* button = storehouseEntry();
    if (button == nullptr) E2eScript_Fail("%s: the production list lost the storehouse", what);
    uint32_t queued = 0;
    const FactionRecord& record = Factions.records[kLocal];
    for (uint32_t i = 0; i < std::min(record.queueCount, 64u); ++i) {
        queued += designId(record.productionQueue[i]) == kWorkshopBuildingDesign ? 1 : 0;
    }
    if (queued == 0) E2eScript_Fail("%s: no copy queued", what);
    const std::string count = std::to_string(queued);
    const int32_t middle = (button->top + button->bottom) / 2;
    const std::vector<DrawnRun> texts = runsIn(button);
    const DrawnRun *top = nullptr, *bottom = nullptr;
    for (const DrawnRun& run : texts) {
        if (run.cut) E2eScript_Fail("%s: \"%s\" is cut", what, run.text.c_str());
        if (run.top < middle && run.text.compare(0, count.size(), count) == 0) top = &run;
        if (run.top >= middle && !run.text.empty() && run.text.back() == '%') bottom = &run;
    }
    if (top == nullptr) return false;
    const bool beside = top->text.size() > count.size() && top->text.back() == '%';
    if (!beside && bottom == nullptr) return false;
    // Read from a progress of two digits on, the width that leaves a
    // narrow cell the least room.
    const size_t progressLength = beside ? top->text.size() - count.size() : bottom->text.size();
    if (progressLength < 3) return false;
    const std::u16string blank = u" ";
    const int32_t blankWidth = static_cast<int32_t>(RichText_Measure(TextFlags_Make(4, 1), blank.c_str()) & 0xFFFFFFFFu);
    if (beside) {
        const int32_t gap = top->glyphs[count.size()].first - top->glyphs[count.size() - 1].second;
        if (gap < blankWidth) {
            E2eScript_Fail("%s: the count %s and the progress %s stand %d pixels apart, less than a blank (%d)", what,
                           count.c_str(), top->text.substr(count.size()).c_str(), gap, blankWidth);
        }
    }
    char line[200];
    std::snprintf(line, sizeof line, "%s: the queued copy and the progress read apart (%s)", what,
                  beside ? "a blank or more between them on the top line" : "the progress on the bottom line");
    E2eScript_Note(line);
    return true;
}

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
        GameRoad_ContinueFactionSetup(AwaitBriefing);
        return;
    case AwaitBriefing:
        GameRoad_ReadyFromBriefing(AwaitGame);
        return;
    case AwaitGame: {
        if (!E2eScript_InGamePageOnTop() || E2eScript_StepFrames() < 20) return;
        tank = inView(kTankDesign);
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
        checkWrapped("the hint", kTextNoChoice);
        if (enabled(node(kUpgradeStartButton))) E2eScript_Fail("the start button is usable with no row chosen");
        checkStartCaption("the upgrade window", kTextStartNone);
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
        checkWrapped("the description", kTechnologyNames + 2 * kSampleTankUpgrades[level] + 1);
        const std::string price = std::to_string(kSampleTankUpgradeCosts[level] / 16);
        if (!drawnIn(node(kInGameUpgradeList), price)) E2eScript_Fail("the description does not show the price %s", price.c_str());
        if (!enabled(node(kUpgradeStartButton))) E2eScript_Fail("the start button stays grey with a row chosen");
        checkStartCaption("the chosen row", kTextStartChosen);
        // The research time in seconds of the game's clock, with the unit.
        const std::string time = std::to_string((kSampleTankUpgradeTicks[level] + 10) / 20) + " s";
        if (!drawnIn(node(kInGameUpgradeList), time)) E2eScript_Fail("the description does not give the time as \"%s\"", time.c_str());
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
        if (level == 1) {
            E2eScript_Next(AwaitUpgraded);
            return;
        }
        // The window opened again while the research runs (by the key: the
        // upgrade button frames only what can be started), and left open
        // across its end.
        if (!researching()) E2eScript_Fail("the tank's research does not run after it was paid");
        E2eScript_TapKey(SDL_SCANCODE_F, SDLK_F);
        E2eScript_Next(AwaitRunningWindow);
        return;
    }
    case AwaitRunningWindow:
        // Paused at once (the research takes some three seconds), so that
        // the running row is read while it runs on a slow machine too.
        if (windowPage() != kWindowUpgrade) return;
        if (!researching()) E2eScript_Fail("the research ended before the window opened");
        E2eScript_TapKey(SDL_SCANCODE_P, SDLK_P);
        E2eScript_Next(AwaitPausedRunning);
        return;
    case AwaitPausedRunning:
        if ((GameFlagWord & 1) == 0 || E2eScript_StepFrames() < 3) return;
        if (!researching()) E2eScript_Fail("the research ended before the pause");
        E2eScript_MovePointer(node(kInGameUpgradeWindow)->bottom + 8, node(kInGameUpgradeWindow)->left);
        redrawWhole();
        E2eScript_Next(CheckRunningWindow);
        return;
    case CheckRunningWindow: {
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        writeFrame("running");
        checkWindowTexts("the window during the research");
        checkHeader("the window during the research", kTankDesign);
        checkRunningRow("the window during the research");
        if (enabled(node(kUpgradeStartButton))) E2eScript_Fail("the start button is usable while the research runs");
        checkStartCaption("the window during the research", kCaptionUpgradeStartResearching);
        E2eScript_Note("the window opened during the research shows its row with the share done; start is grey and says why");
        // Unpaused, the research ends with the window open.
        E2eScript_TapKey(SDL_SCANCODE_P, SDLK_P);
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
        // The frames read held the info before and after its refresh: it is
        // read again from a frame drawn whole after it.
        redrawWhole();
        E2eScript_Next(CheckUpgradedInfo);
        return;
    }
    case CheckUpgradedInfo: {
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        // The selection info names the model the tank is now, as the
        // window's header does.
        const std::string info = checkInfoTexts("the upgraded tank's info", kUnitInfoFirstText);
        const std::string named = textOf(kModelNames + kSampleUpgradedTanks[level]) + ":";
        if (info.compare(0, named.size(), named) != 0) {
            E2eScript_Fail("the upgraded tank's info \"%s\" does not begin with \"%s\"", info.c_str(), named.c_str());
        }
        E2eScript_Note(("the selection info names the " + named.substr(0, named.size() - 1)).c_str());
        if (level == 0) {
            // The window stayed open across the research's end.
            level = 1;
            if (windowPage() != kWindowUpgrade) E2eScript_Fail("the upgrade window closed as the research ended");
            redrawWhole();
            E2eScript_Next(CheckEndedWindow);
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
    case CheckEndedWindow: {
        // The next level in the research's row, chosen by nobody: no row
        // checked, start grey, the hint; a click on the row chooses it.
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        const char* what = "the window left open across the research's end";
        writeFrame("ended");
        checkWindowTexts(what);
        checkHeader(what, kSampleUpgradedTanks[0]);
        checkRow(what, 1);
        if ((row(0)->kindFlags & kUiButtonOn) != 0 || UpgradePageChosen != 0) {
            E2eScript_Fail("%s: the next level came up chosen", what);
        }
        if (enabled(node(kUpgradeStartButton))) E2eScript_Fail("%s: the start button is usable with nothing chosen", what);
        checkStartCaption(what, kTextStartNone);
        checkWrapped("the hint after the research", kTextNoChoice);
        E2eScript_Note("the research ended with the window open: the next level offered, nothing chosen, start grey");
        E2eScript_ClickCentre(row(0));
        E2eScript_Next(AwaitChosen);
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
        checkWrapped("the hint of the empty window", kCaptionUpgradesNoneLeft);
        if (enabled(node(kUpgradeStartButton))) E2eScript_Fail("the empty window's start button is usable");
        checkStartCaption("the empty upgrade window", kTextStartNone);
        E2eScript_Note("the upgrade key opened the window of the fully upgraded tank: no rows, the hint that none is left");
        E2eScript_ClickCentre(node(kUpgradeCloseButton));
        E2eScript_Next(AwaitEmptyClosed);
        return;
    case AwaitEmptyClosed: {
        if (windowPage() != kWindowNone) return;
        E2eScript_Note("its close button closed it");
        // The headquarters selected by a click.
        headquarters = inView(kWorkshopHeadquartersDesign);
        if (headquarters == nullptr) E2eScript_Fail("no headquarters inside the game view");
        const ScreenRect r = GameView_BoundsOf(headquarters);
        headquartersChecks = 0;
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        E2eScript_Next(AwaitHeadquartersSelected);
        return;
    }
    case AwaitHeadquartersSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || now[0] != headquarters || UiPageStack_CurrentPage(node(kInGameInfoStack)) != 1) return;
        if (E2eScript_StepFrames() < 3) return;
        redrawWhole();
        E2eScript_Next(CheckHeadquartersInfo);
        return;
    }
    case CheckHeadquartersInfo: {
        // Read twice: before the storehouses are made, and with their
        // store and energy changed after.
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        writeFrame(headquartersChecks == 0 ? "headquarters" : "headquarters_again");
        if (!enabled(node(kInGameUpgradeButton))) E2eScript_Fail("the headquarters' upgrade button is disabled");
        const std::string info = checkInfoTexts("the headquarters' info", kUnitInfoFirstText + 1);
        const std::string named = textOf(kModelNames + kWorkshopHeadquartersDesign) + ":";
        if (info.compare(0, named.size(), named) != 0) E2eScript_Fail("the headquarters' info does not name it");
        E2eScript_Note(headquartersChecks == 0
                           ? "the headquarters' info reads whole, clear of its upgrade button and picture"
                           : "the headquarters' info reads whole again, clear of its upgrade button and picture");
        if (++headquartersChecks == 2) {
            E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            E2eScript_Next(AwaitOptions);
            return;
        }
        // The storehouse's production entry: the pointer rests on it and
        // clicks it twice at once, then once each time a storehouse made
        // comes to the ready list.
        const UiNode* button = storehouseEntry();
        if (button == nullptr || !enabled(button)) E2eScript_Fail("the production list shows no storehouse");
        if (storehousesOrdered() != 0) E2eScript_Fail("%u storehouses ordered before the first click", storehousesOrdered());
        entry = rectOf(button);
        entryY = (button->top + button->bottom) / 2;
        entryX = (button->left + button->right) / 2;
        clicks = 1;
        readyAtClick = storehousesReady();
        E2eScript_Click(entryY, entryX);
        E2eScript_Next(AwaitOrdered);
        return;
    }
    case AwaitOrdered: {
        if (storehousesOrdered() < clicks) return;
        if (storehousesOrdered() > clicks) E2eScript_Fail("click %u ordered %u storehouses", clicks, storehousesOrdered());
        if (localBlock()->pendingPlacement != 0) E2eScript_Fail("click %u took a storehouse for placement", clicks);
        char line[160];
        std::snprintf(line, sizeof line, "click %u on the storehouse entry ordered storehouse %u", clicks, clicks);
        E2eScript_Note(line);
        if (clicks == 1) {
            clicks = 2;
            E2eScript_PressButton(entryY, entryX, true);
            E2eScript_PressButton(entryY, entryX, false);
            return;
        }
        if (clicks == 2) {
            E2eScript_Next(CheckQueuedAndProgress);
            return;
        }
        if (clicks == kEntryClicks) {
            E2eScript_Note("five clicks on the storehouse entry ordered five storehouses while the made ones came ready");
            // The first ready storehouse taken for placement: its info.
            E2eScript_ClickCentre(node(ReadyListLayouts[ReadyListColumns][0]));
            E2eScript_Next(AwaitPlacing);
            return;
        }
        E2eScript_Next(AwaitCopyReady);
        return;
    }
    case CheckQueuedAndProgress:
        if (!readWhole([] { return checkQueuedAndProgress("the storehouse entry"); })) return;
        writeFrame("queued");
        E2eScript_Next(AwaitCopyReady);
        return;
    case AwaitCopyReady: {
        // A storehouse made: the ready list gained it, and the click that
        // follows at once lands on the production entry still.
        if (storehousesReady() <= readyAtClick) return;
        const UiNode* button = storehouseEntry();
        if (button == nullptr || !(rectOf(button) == entry)) {
            E2eScript_Fail("storehouse %u came ready and the entry moved from %d,%d to %d,%d", storehousesReady(), entry.left,
                           entry.top, button != nullptr ? button->left : -1, button != nullptr ? button->top : -1);
        }
        char line[160];
        std::snprintf(line, sizeof line, "storehouse %u came ready; the entry stayed under the pointer", storehousesReady());
        E2eScript_Note(line);
        readyAtClick = storehousesReady();
        ++clicks;
        E2eScript_PressButton(entryY, entryX, true);
        E2eScript_PressButton(entryY, entryX, false);
        E2eScript_Next(AwaitOrdered);
        return;
    }
    case AwaitPlacing:
        if (designId(localBlock()->pendingPlacement) != kWorkshopBuildingDesign ||
            UiPageStack_CurrentPage(node(kInGameInfoStack)) != 3 || E2eScript_StepFrames() < 3) {
            return;
        }
        redrawWhole();
        E2eScript_Next(CheckPlacingInfo);
        return;
    case CheckPlacingInfo: {
        if (E2eScript_StepFrames() < 2) return;
        readRuns();
        writeFrame("placing");
        const std::string info = checkInfoTexts("the placing info", kUnitInfoFirstText + 2);
        const std::string time = std::to_string((kWorkshopBuildingTicks + 10) / 20) + " s";
        if (info.find(time) == std::string::npos) E2eScript_Fail("the placing info gives no time \"%s\"", time.c_str());
        E2eScript_Note("the placing info gives the storehouse's time in seconds with the unit");
        // A secondary click on the ground in front of the headquarters
        // gives it back to the ready list.
        const ScreenRect r = GameView_BoundsOf(headquarters);
        E2eScript_MovePointer(r.bottom + 20, r.left - 10);
        E2eScript_Next(CancelPlacement);
        return;
    }
    case CancelPlacement:
        // The press goes where the pointer is once it has moved.
        if (E2eScript_StepFrames() < 2) return;
        E2eScript_PressSecondary(true);
        E2eScript_PressSecondary(false);
        E2eScript_Next(AwaitPlacementCancelled);
        return;
    case AwaitPlacementCancelled:
        if (localBlock()->pendingPlacement != 0 || UiPageStack_CurrentPage(node(kInGameInfoStack)) != 1 ||
            E2eScript_StepFrames() < 3) {
            return;
        }
        redrawWhole();
        E2eScript_Next(CheckHeadquartersInfo);
        return;
    case AwaitOptions:
        GameRoad_QuitFromOptions(AwaitQuitWindow);
        return;
    case AwaitQuitWindow:
        GameRoad_GiveUpFromQuitWindow(AwaitResults);
        return;
    case AwaitResults:
        if (!GameRoad_ResultsShown()) return;
        E2eScript_Note("the quit window gave the game up; the results page shows");
        expectTechnologiesCounted();
        GameRoad_PressResultsContinue();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        GameRoad_DiscardBriefing(AwaitMenu);
        return;
    case AwaitMenu:
        GameRoad_QuitAtMenu("back at the main menu", AwaitEnd);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("upgrade script", runStep, describe);

}  // namespace
