// Linked into a copy of the program for the text walk's end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/script_support.h)
// on the sample game directory with the timed level "outpost.", that shows
// every page a player reaches and reads back every text drawn on the way
// (tests/frontend/e2e/drawn_text.h). A drawn text page stand-in ("menue 164",
// "winclass 0", "error 0"), a letter drawn with a glyph that covers no
// pixel (a letter the font lacks, which shows as a gap), a text cut at a
// side by its clip or cut short with an ellipsis that is not its own
// (ownEllipsis), in a German run a line of an English string of the text
// pages or of the texts built into the program that has no German twin
// (showsEnglish), on the frontend pages a caption or a label's line beyond
// its control's sides, a text or control under the chat line or the
// message window, the message window over the page's window
// (checkOverlays), and in the in-game windows a control without a caption,
// a caption beyond its control's sides and controls over each other
// (checkWindow), a key bindings row drawn half under its list's border
// (checkKeyRows), the objectives' Keys tab over the window's frame, tabs or
// close button (checkKeysTab), a page or window that Esc held with Shift or
// Ctrl left, the scenario selection's focus bracket on a tab whose list
// does not show (checkShownTabFocused), a selection info line beyond its
// area or an army's picture missing or squeezed beside it
// (checkSelectionInfo), a side panel control's tooltip not shown whole or
// over its control, a money bar, a diplomacy row, the selection info or
// another text (checkTooltip), a diplomacy row's text beyond its row, out
// of its column or over another (checkDiplomacyRows), fewer than three of
// the message window's lines drawn in it beside the network game's
// scenario selection (checkThreeMessageLines), the main menu's tooltip away
// from the pointer (checkMenuTooltip), a campaign mission's number on its
// box's frame or a focused map that shows no focus around its box
// (checkCampaignTab, checkFocusedMission), the objectives button named
// otherwise than the window it opens (checkObjectivesName), and an
// upgrade window text beyond the window or its row, or a description line
// that ends where its next word would fit (checkUpgradeWindow) fail the
// walk at the end, with each fault and the row it was met in.
//
// The walk, row by row from a table: the main menu with the tooltip of each
// of its three blocks as the pointer comes onto it and as it crosses it;
// the scenario selection (a click on the play block) with its tabs (the
// campaigns tab again after the sample campaign's two missions were won,
// and its map focused by a click), a savegame that does not load (the message
// box and its button), each level's description and the campaign's; every
// level's faction setup and briefing (the briefing's Back leads to the main
// menu, its play block to the selection again); the outpost's
// faction setup, the briefing and the game with its side panel, where the
// chat line opens (and stays open: neither Enter nor Esc closes an empty
// line), until the level ends; the end movie and the results; the options
// pages, the key bindings (scrolled a notch at a time to their end, and
// Shift+Esc and Ctrl+Esc on them) and the credits; a second game, in which
// the options window (and its graphics and sound pages by its buttons), the
// save and objectives windows (each of its tabs; the Keys tab scrolled to
// its end, Shift+Esc and Ctrl+Esc on it, then Esc back to the window) and
// the quit window open in turn, and the quit window's first button ends the
// level; the workshop, where the player's headquarters, factory, pad and a
// unit are selected in turn by a click and the selection info is checked
// each time, a click on the diplomacy row offers peace (its texts inside
// the row, apart and in their columns, checkDiplomacyRows), the pointer
// rests on the upgrade button, the options and objectives buttons and the
// diplomacy row in turn until each shows its tooltip, and the upgrade
// button opens the upgrade window, where a click chooses an upgrade and
// Esc closes it; the main menu, and Alt+Q ends the program.
//
// The blocks of the main menu are placed on squares of the screen by the
// script's hit test, as in the other frontend scripts.
//
// Started with QORVANE_TEXT_WALK_BUILD=1, the walk starts every level of the
// selection and hovers every entry of its build lists instead (buildRows):
// each shows its own tooltip beside the lists, and no text drawn in the
// lists or a bubble lies over another.
//
// Started with -HOST and QORVANE_TEXT_WALK_NETWORK=1, the walk shows the
// network pages instead (networkRows), among them the scenario selection
// with three chat lines typed and sent, every level's row of the
// network game's level list, the first level's faction setup with the
// network panel that carries the faction's description (the host's Back
// there would end the session), its briefing, and the options pages right
// after the session was left, where no line of the session may show. With
// QORVANE_TEXT_WALK_NETWORK_LEVEL=R as well, a run of its own hosts a
// session for level row R's faction setup (networkLevelRows): the sample's
// menu has no way back to the network page once a session ended.
//
// Environment: QORVANE_TEXT_WALK_ALL=1 lists every text drawn (for a look at
// what a page shows). A failed row prints "text walk: ..." on standard error
// and ends the program with exit code 3.
#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "frontend/briefing.h"
#include "frontend/campaign_tab.h"
#include "frontend/end_sequence.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/net_game_page.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "frontend/scenario_selection.h"
#include "ingame/build_lists.h"
#include "ingame/game_speed.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/keys.h"
#include "ingame/panel_graphics.h"
#include "ingame/upgrade_page.h"
#include "ingame/window_layouts.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "session/campaign_rules.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/ingame_menu.h"
#include "ui/input.h"
#include "ui/key_bindings_panel.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"
#include "ui/tooltip.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

// The blocks of the main menu (ROM records 10 play, 3 options, 12 credits)
// on three squares of the screen.
struct Square {
    uint32_t record;
    int32_t left, top, right, bottom;
    int32_t y() const { return (top + bottom) / 2; }
    int32_t x() const { return (left + right) / 2; }
};
constexpr Square kBlocks[] = {{10, 40, 40, 120, 120}, {3, 160, 40, 240, 120}, {12, 280, 40, 360, 120}};
constexpr uint32_t kTooltipBase = 8192;

bool hitTest(int32_t y, int32_t x, const WorldObject* object, const void*, int32_t* depth) {
    for (const Square& s : kBlocks) {
        if (object == E2eScript_InstanceOf(s.record) && x >= s.left && x < s.right && y >= s.top && y < s.bottom) {
            *depth = 1000;
            return true;
        }
    }
    return false;
}

UiNode* scenario(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiNode* options(uint32_t offset) { return OptionsNode(FrontendRoot, offset); }
UiNode* inGame(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool enabled(UiNode* n) { return (n->state & kUiDisabled) == 0; }
bool checked(UiNode* n) { return (n->kindFlags & kUiButtonOn) != 0; }
uint32_t page() { return E2eScript_CurrentPage(); }
uint32_t window() { return UiPageStack_CurrentPage(inGame(kInGameWindowStack)); }

void click(UiNode* n) { E2eScript_Click((n->top + n->bottom) / 2, (n->left + n->right) / 2); }
// Inputs pushed on later frames, one a frame.
std::vector<std::function<void()>> later;
// A press held over a few frames, as a hand gives it.
void press(UiNode* n) {
    const int32_t y = (n->top + n->bottom) / 2, x = (n->left + n->right) / 2;
    E2eScript_MovePointer(y, x);
    later.push_back([y, x] { E2eScript_PressButton(y, x, true); });
    later.push_back([] {});
    later.push_back([y, x] { E2eScript_PressButton(y, x, false); });
}
// An option button takes presses on its box image at its top-left corner.
void clickBox(UiNode* n) {
    const uint32_t image = (n->kindFlags & kUiButtonToggleMode) != 0 ? 64 : 70;
    E2eScript_Click(n->top + UiWindowImage_Height(image) / 2, n->left + UiWindowImage_Width(image) / 2);
}
// A key tapped, held with the modifier key of `mod` (left Alt, Shift or
// Ctrl) when one is given.
void key(SDL_Scancode scancode, SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE) {
    const bool shift = (mod & SDL_KMOD_SHIFT) != 0, ctrl = (mod & SDL_KMOD_CTRL) != 0;
    const SDL_Scancode held = shift ? SDL_SCANCODE_LSHIFT : ctrl ? SDL_SCANCODE_LCTRL : SDL_SCANCODE_LALT;
    const SDL_Keycode heldKey = shift ? SDLK_LSHIFT : ctrl ? SDLK_LCTRL : SDLK_LALT;
    if (mod != SDL_KMOD_NONE) E2eScript_PushKey(held, heldKey, mod, true);
    E2eScript_PushKey(scancode, k, mod, true);
    E2eScript_PushKey(scancode, k, mod, false);
    if (mod != SDL_KMOD_NONE) E2eScript_PushKey(held, heldKey, SDL_KMOD_NONE, false);
}
// The wheel turned over a node's centre, a notch a frame.
void wheelOver(UiNode* n, int notches) {
    E2eScript_MovePointer((n->top + n->bottom) / 2, (n->left + n->right) / 2);
    for (int i = 0; i < std::abs(notches); ++i) later.push_back([notches] { E2eScript_TurnWheel(notches < 0 ? -1 : 1); });
}
// The key bindings list scrolled down a notch a frame until it shows its
// end; `check` looks at each view on the way. True at the end.
bool scrolledToTheEnd(const std::function<void()>& check) {
    if (!later.empty()) return false;
    check();
    const UiScrollList* b = UiScrollList_Of(KeyBindingsPanel_Part(1));
    if (int64_t{b->scrollY} <= int64_t{b->viewHeight} - b->contentHeight) return true;
    wheelOver(KeyBindingsPanel_Part(1), -1);
    return false;
}
void clickRow(uint32_t listOffset, uint32_t row) {
    UiListBox* l = UiListBox_Of(scenario(listOffset));
    E2eScript_Click(l->node.top + l->rowHeight * static_cast<int32_t>(row) + l->rowHeight / 2, l->node.left + 12);
}
void doubleClickRow(uint32_t listOffset, uint32_t row) {
    UiListBox* l = UiListBox_Of(scenario(listOffset));
    const int32_t y = l->node.top + l->rowHeight * static_cast<int32_t>(row) + l->rowHeight / 2, x = l->node.left + 12;
    E2eScript_MovePointer(y, x);
    for (uint8_t i = 1; i <= 2; ++i) {
        E2eScript_PressButton(y, x, true, i);
        E2eScript_PressButton(y, x, false, i);
    }
}
uint32_t levelRows() { return UiListBox_Of(scenario(kScenarioLevelList))->rowCount; }
// The sample's levels: every row of the level list up to this many is walked.
constexpr uint32_t kWalkedLevelRows = 8;

// One row: what it shows, when it may run (else it waits a frame), what it
// pushes, and what must hold before the next row (checked until it holds,
// failed after 300 frames); then `settle` frames are drawn and read.
struct Row {
    std::string note;
    std::function<bool()> ready;
    std::function<void()> act;
    std::function<bool()> done;
    uint32_t settle = 3;
    // An in-game window (its node's page offset) whose controls the row's
    // last frame is checked for (checkWindow), 0 none.
    uint32_t window = 0;
    // A frontend page whose controls the row's last frame is checked for
    // (checkPage), none when empty.
    std::function<void()> page = {};
};
bool always() { return true; }
void checkPage(const UiNode* page, const std::string& what);
void checkBriefingSlider();
void checkShownTabFocused();
void checkKeyRows(const std::string& what);
void checkKeysTab();
void checkSelectionInfo(const std::string& what);
extern std::vector<uint32_t> emptyInfo;
bool tooltipDrawn(const UiNode* node);
void checkDiplomacyRows();
void checkTooltip(const std::string& what, const UiNode* node);
void checkMenuTooltip(int32_t y, int32_t x, uint32_t tooltip);
void checkObjectivesName();
void checkCampaignTab();
void writeSampleCampaignWins();
void checkFocusedMission();
extern std::vector<uint32_t> unfocusedMap;
void checkUpgradeWindow();
DiplomacyRow* diplomacyRow() { return reinterpret_cast<DiplomacyRow*>(inGame(kInGameDiplomacyRowFirst)); }
uint32_t relationBefore;
void layoutFault(const std::string& what);

// Nodes of the in-game page's windows: the objectives window's tabs, the
// options window's graphics and sound buttons, and the back buttons of the
// graphics and sound windows.
constexpr uint32_t kObjectivesTabs[3] = {InGame_ObjectivesTab(0), InGame_ObjectivesTab(1), InGame_ObjectivesTab(2)};
constexpr uint32_t kGraphicsButton = 9744, kSoundButton = 9840;
constexpr uint32_t kGraphicsBack = 12816, kSoundBack = 14560;
// The windows: options, graphics, sound, save, quit and objectives.
constexpr uint32_t kOptionsWindow = 9460, kGraphicsWindow = 12912, kSoundWindow = 14656, kSaveWindow = 11252,
                   kQuitWindow = 12436, kObjectivesWindow = 3780;
// The quit window's first button: end the level, back to the briefing.
constexpr uint32_t kQuitEndLevel = 12516;
// The message box's button in its block.
constexpr uint32_t kMessageBoxButton = 180;
// The network game page's sub-pages: the session browser, the game setup,
// the host's lobby.
constexpr uint32_t kNetBrowserPage = 1, kNetSetupPage = 2, kNetHostLobbyPage = 3;

void finish();
void appendRows(std::vector<Row>& table, const std::vector<Row>& rows) { table.insert(table.end(), rows.begin(), rows.end()); }

// From the scenario selection through a level's faction setup and briefing
// into its game (the outpost's unless another level's row name and title
// are given); `again` ends each row's note.
std::vector<Row> toTheGame(const std::string& again, const char* level = "outpost.",
                           const std::string& title = "the outpost's") {
    return {{title + " faction setup" + again, always,
             [level] { doubleClickRow(kScenarioLevelList, static_cast<uint32_t>(E2eScript_LevelRow(level))); },
             [] { return E2eScript_OnFrontendPage(11, 11); }, 3, 0,
             [] { checkPage(scenario(kFactionSetupPage), "the faction setup"); }},
            {"the briefing" + again, always, [] { click(scenario(kFactionSetupContinue)); },
             [] { return E2eScript_OnFrontendPage(10, 12); }, 3, 0,
             [] {
                 checkPage(scenario(kBriefingPage), "the briefing");
                 checkBriefingSlider();
             }},
            {"the game" + again, always, [] { click(scenario(kBriefingReady)); },
             [] {
                 if (!E2eScript_InGamePageOnTop()) return false;
                 E2eScript_MovePointer(60, 240);
                 return true;
             },
             20}};
}
// The texts drawn since the current row acted.
std::set<std::string> drawnInRow;
// A text as the drawn runs read it: flattened, letters above 0x7F as '?'.
std::string asDrawn(TextId id) {
    char text[256] = {};
    RichText_FlattenToBytes(sizeof text, text, TextResource_Get(id));
    std::string read = text;
    for (char& c : read) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return read;
}
bool drawn(TextId id) {
    const std::string text = asDrawn(id);
    return !text.empty() && drawnInRow.count(text) != 0;
}
// The text drawn in the row, maybe wrapped: each of its words in a run.
bool drawnWrapped(TextId id) {
    const std::string text = asDrawn(id);
    size_t at = 0;
    bool any = false;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        bool found = false;
        for (const std::string& run : drawnInRow) found = found || run.find(word) != std::string::npos;
        if (!found) return false;
        any = true;
        at = end;
    }
    return any;
}

// The workshop, where the player's headquarters, factory and pad and one of
// the units are selected in turn (the selection cleared by the secondary
// button, then a click on the army): each time the selection info keeps its
// texts inside its area and shows the army's picture in the square beside
// them. Alt+Q leaves the game, the briefing's discard leads to the main menu.
// The sample's unit and factory designs, which the workshop's player has too.
constexpr uint32_t kSampleUnitDesign = 1, kSampleFactoryDesign = 3;
Army* ownArmy(uint32_t design) {
    constexpr uint32_t kWorkshopPlayer = 1;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node != 0 && a.asset == design && a.faction == kWorkshopPlayer) return &a;
    }
    return nullptr;
}
std::vector<Row> selectionRows() {
    std::vector<Row> rows = {{"the scenario selection for the workshop", always,
                              [] { E2eScript_Click(kBlocks[0].y(), kBlocks[0].x()); },
                              [] { return E2eScript_OnFrontendPage(12, 10); }}};
    appendRows(rows, toTheGame(" of the workshop", "workshop.", "the workshop's"));
    const struct {
        const char* what;
        uint32_t design;
    } picks[] = {{"the headquarters", kWorkshopHeadquartersDesign},
                 {"the factory", kSampleFactoryDesign},
                 {"the pad", kWorkshopPadDesign},
                 {"a unit", kSampleUnitDesign}};
    for (const auto& pick : picks) {
        const std::string what = pick.what;
        const uint32_t design = pick.design;
        rows.push_back({"the selection info of " + what, [design] { return ownArmy(design) != nullptr; },
                        [design] {
                            // The info area with nothing selected yet, for the pictures' check.
                            if (emptyInfo.empty()) emptyInfo = E2eScript_CaptureScreen();
                            E2eScript_PressSecondary(true);
                            E2eScript_PressSecondary(false);
                            const ScreenRect r = GameView_BoundsOf(ownArmy(design));
                            later.push_back([r] { E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2); });
                        },
                        [design] {
                            const std::vector<Army*> selected = GameView_Selected();
                            return selected.size() == 1 && selected[0]->asset == design &&
                                   UiPageStack_CurrentPage(inGame(kInGameInfoStack)) == 1;
                        },
                        3, 0, [what] { checkSelectionInfo(what); }});
    }
    // The side panel's controls under a resting pointer (the unit still
    // selected: its upgrade button shows), and a diplomacy row after a
    // click on it has offered peace (its longer relation): each bubble
    // shows its text whole and covers no status line, money bar or text.
    rows.push_back({"a peace offered by a click on the diplomacy row", always,
                    [] {
                        relationBefore = diplomacyRow()->relationText;
                        click(inGame(kInGameDiplomacyRowFirst));
                    },
                    [] { return diplomacyRow()->relationText != relationBefore && drawnWrapped(diplomacyRow()->relationText); },
                    3, 0, checkDiplomacyRows});
    const struct {
        const char* what;
        uint32_t node;
    } tips[] = {{"the upgrade button", kInGameUpgradeButton},
                {"the options button", kInGameOptionsButton},
                {"the objectives button", kInGameObjectivesButton},
                {"the diplomacy row", kInGameDiplomacyRowFirst}};
    for (const auto& tip : tips) {
        const std::string what = tip.what;
        const uint32_t node = tip.node;
        rows.push_back({"the tooltip of " + what, always,
                        [node] { E2eScript_MovePointer((inGame(node)->top + inGame(node)->bottom) / 2,
                                                       (inGame(node)->left + inGame(node)->right) / 2); },
                        [node] { return tooltipDrawn(inGame(node)); }, 3, 0,
                        [what, node] { checkTooltip("the tooltip of " + what, inGame(node)); }});
    }
    // The upgrade window of the unit still selected, by its button: every
    // text inside the window and each row's inside its row; an upgrade
    // chosen by a click on the first row that offers one, whose description
    // wraps only where its next word does not fit (checkUpgradeWindow). Esc
    // closes it.
    rows.push_back({"the upgrade window", always, [] { click(inGame(kInGameUpgradeButton)); },
                    [] { return window() == kWindowUpgrade; }, 3, kInGameUpgradeWindow,
                    checkUpgradeWindow});
    rows.push_back({"an upgrade chosen in the upgrade window", always,
                    [] {
                        for (uint32_t r = 0; r < kUpgradeRows; ++r) {
                            UiNode* row = inGame(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r);
                            if (!enabled(row)) continue;
                            click(row);
                            return;
                        }
                        layoutFault("the upgrade window offers no upgrade");
                    },
                    [] { return UpgradePageChosen != 0; }, 3, kInGameUpgradeWindow,
                    checkUpgradeWindow});
    rows.push_back({"the upgrade window closed", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); },
                    [] { return window() != kWindowUpgrade; }});
    rows.push_back({"the workshop left", always, [] { E2eScript_PushAltQ(); },
                    [] { return E2eScript_OnFrontendPage(10, 12); }});
    rows.push_back({"the main menu after the workshop", always, [] { click(scenario(kBriefingDiscard)); },
                    [] { return E2eScript_MainMenuShown(); }});
    return rows;
}

std::vector<Row> rows() {
    std::vector<Row> table = {
        {"the main menu", [] { return E2eScript_MainMenuShown(); }, [] {}, always, 3},
    };
    // The pointer comes onto each block near its top-left corner, where the
    // block's tooltip shows; then it goes on to the block's far corner, and
    // the tooltip stands beside it there (checkMenuTooltip).
    for (const Square& s : kBlocks) {
        const uint32_t tooltip = kTooltipBase + (s.record == 10 ? 2 : s.record == 3 ? 3 : 4);
        table.push_back({"the tooltip of block " + std::to_string(s.record), always,
                         [s] { E2eScript_MovePointer(s.top + 4, s.left + 4); },
                         [tooltip] { return FrontendScene_TooltipText() == tooltip && drawn(tooltip); }, 3, 0,
                         [s, tooltip] { checkMenuTooltip(s.top + 4, s.left + 4, tooltip); }});
        table.push_back({"the tooltip of block " + std::to_string(s.record) + " beside the pointer", always,
                         [s] { E2eScript_MovePointer(s.bottom - 5, s.right - 5); },
                         [tooltip] { return FrontendScene_TooltipText() == tooltip; }, 3, 0,
                         [s, tooltip] { checkMenuTooltip(s.bottom - 5, s.right - 5, tooltip); }});
    }
    const std::vector<Row> frontend = {
        {"the scenario selection", always, [] { E2eScript_Click(kBlocks[0].y(), kBlocks[0].x()); },
         [] { return E2eScript_OnFrontendPage(12, 10); }, 3, 0, checkShownTabFocused},
        {"the saves tab", always, [] { clickBox(scenario(kScenarioSavesTab)); },
         [] { return checked(scenario(kScenarioSavesTab)); }},
        {"the first save", always, [] { clickRow(kScenarioSaveList, 0); }, always},
        {"a savegame that does not load", always, [] { doubleClickRow(kScenarioSaveList, 0); },
         [] { return MessageBox_Block() != nullptr && UiPage_IsOpen(static_cast<UiNode*>(MessageBox_Block())); }, 3, 0,
         [] { checkPage(static_cast<UiNode*>(MessageBox_Block()), "the message box"); }},
        {"the message box closed", always,
         [] { click(reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + kMessageBoxButton)); },
         [] { return !UiPage_IsOpen(static_cast<UiNode*>(MessageBox_Block())); }},
        {"the campaigns tab", always, [] { clickBox(scenario(kScenarioCampaignsTab)); },
         [] { return checked(scenario(kScenarioCampaignsTab)); }, 3, 0, checkCampaignTab},
        // The sample campaign's two missions won, as a player's wins leave
        // them in kampagne.dat (written by the program's own progress
        // writer), seen when the campaigns tab shows again: the won second
        // mission selected, with its longest status line.
        {"the sample campaign won", always,
         [] {
             writeSampleCampaignWins();
             clickBox(scenario(kScenarioLevelsTab));
         },
         [] { return checked(scenario(kScenarioLevelsTab)); }},
        {"the campaigns tab with the sample campaign won", always, [] { clickBox(scenario(kScenarioCampaignsTab)); },
         [] { return checked(scenario(kScenarioCampaignsTab)) && CampaignTab_IsTabForm(); }, 3, 0,
         [] {
             checkCampaignTab();
             unfocusedMap = E2eScript_CaptureScreen();
         }},
        // A click on the selected mission gives the map the keys' focus: its
        // box shows it.
        {"the campaign map focused", always,
         [] {
             const CampaignMapBox b = CampaignMapView_MissionBox(scenario(kCampaignTabMap), CampaignMapView_Selection());
             E2eScript_Click((b.top + b.bottom) / 2, (b.left + b.right) / 2);
         },
         [] { return UiFocusNode == UiNode_Link(scenario(kCampaignTabMap)); }, 3, 0, checkFocusedMission},
        {"the custom maps tab", always, [] { clickBox(scenario(kScenarioCustomMapsTab)); },
         [] { return checked(scenario(kScenarioCustomMapsTab)); }},
        {"the levels tab", always, [] { clickBox(scenario(kScenarioLevelsTab)); },
         [] { return checked(scenario(kScenarioLevelsTab)); }},
    };
    appendRows(table, frontend);
    for (uint32_t r = 0; r < 4; ++r) {
        table.push_back({"level row " + std::to_string(r), always,
                         [r] {
                             if (r < levelRows()) clickRow(kScenarioLevelList, r);
                         },
                         always});
    }
    // Every level's faction setup and briefing, and back to the selection.
    for (uint32_t r = 0; r < kWalkedLevelRows; ++r) {
        const std::string level = "level row " + std::to_string(r);
        auto here = [r] { return r < levelRows(); };
        table.push_back({"the faction setup of " + level, always,
                         [r, here] {
                             if (here()) doubleClickRow(kScenarioLevelList, r);
                         },
                         [here] { return !here() || E2eScript_OnFrontendPage(11, 11); }, 3, 0,
                         [here] {
                             if (here()) checkPage(scenario(kFactionSetupPage), "the faction setup");
                         }});
        table.push_back({"the briefing of " + level, always,
                         [here] {
                             if (here()) click(scenario(kFactionSetupContinue));
                         },
                         [here] { return !here() || E2eScript_OnFrontendPage(10, 12); }, 3, 0,
                         [here] {
                             if (here()) checkPage(scenario(kBriefingPage), "the briefing");
                         }});
        // The briefing's Back leads to the main menu, its play block to the
        // selection again.
        table.push_back({"back from the briefing of " + level, always,
                         [here] {
                             if (here()) click(scenario(kBriefingStart));
                         },
                         [here] { return !here() || E2eScript_MainMenuShown(); }});
        table.push_back({"the scenario selection after " + level, always,
                         [here] {
                             if (here()) E2eScript_Click(kBlocks[0].y(), kBlocks[0].x());
                         },
                         [here] { return !here() || E2eScript_OnFrontendPage(12, 10); }, 3, 0,
                         [here] {
                             if (here()) checkShownTabFocused();
                         }});
    }
    appendRows(table, toTheGame(""));
    const std::vector<Row> game = {
        {"the chat line", always, [] { key(SDL_SCANCODE_RETURN, SDLK_RETURN); },
         [] { return UiPageStack_CurrentPage(inGame(kInGameChatLineStack)) == 1; }},
        {"the game goes on", always, [] {},
         [] { return (GameFlagWord & kGameFlagLevelEnded) != 0; }, 1},
        {"the results", always, [] {}, [] { return E2eScript_ResultsPageShown(); }},
        {"the briefing after the game", always, [] { E2eScript_PushAltQ(); },
         [] { return E2eScript_OnFrontendPage(10, 12); }, 3, 0,
         [] {
             checkPage(scenario(kBriefingPage), "the briefing");
             checkBriefingSlider();
         }},
        {"the main menu again", always, [] { click(scenario(kBriefingDiscard)); },
         [] { return E2eScript_MainMenuShown(); }},
        {"the options", always, [] { E2eScript_Click(kBlocks[1].y(), kBlocks[1].x()); }, [] { return page() == 5; }, 3, 0,
         [] { checkPage(options(kOptionsHub), "the options"); }},
        {"the graphics options", always, [] { click(options(kOptionsHubGraphics)); }, [] { return page() == 7; }, 3, 0,
         [] { checkPage(options(kOptionsGraphics), "the graphics options"); }},
        {"back from the graphics options", always, [] { click(options(kOptionsGraphicsBack)); }, [] { return page() == 5; }},
        {"the sound options", always, [] { click(options(kOptionsHubSound)); }, [] { return page() == 8; }, 3, 0,
         [] { checkPage(options(kOptionsSound), "the sound options"); }},
        {"back from the sound options", always, [] { click(options(kOptionsSoundBack)); }, [] { return page() == 5; }},
        {"the display settings", always, [] { click(options(kOptionsHubDisplay)); }, [] { return page() == 6; }, 3, 0,
         [] { checkPage(options(kOptionsDisplayPage), "the display settings"); }},
        {"back from the display settings", always, [] { click(options(kOptionsDisplayBack)); }, [] { return page() == 5; }},
        {"the game options", always, [] { click(options(kOptionsHubAdvanced)); }, [] { return page() == 6; }, 3, 0,
         [] { checkPage(options(kOptionsAdvancedPage), "the game options"); }},
        {"back from the game options", always, [] { click(options(kOptionsAdvancedBack)); }, [] { return page() == 5; }},
        {"the key bindings", always, [] { click(options(kOptionsHubKeys)); },
         [] { return KeyBindingsPanel_IsAttached(); }, 3, 0,
         [] {
             checkPage(options(kOptionsKeysPage), "the key bindings");
             checkKeyRows("the key bindings");
         }},
        // The wheel over the list shows its later rows, the long labels
        // among them, each row whole inside the list's frame.
        {"the key bindings' later rows", always, [] { wheelOver(KeyBindingsPanel_Part(1), -4); },
         [] { return UiScrollList_Of(KeyBindingsPanel_Part(1))->scrollY < 0; }, 3, 0,
         [] { checkKeyRows("the key bindings' later rows"); }},
        // Then a notch at a time down to the list's end: every row is
        // drawn, and read, on the way.
        {"the key bindings' rows further down", always, [] {},
         [] { return scrolledToTheEnd([] { checkKeyRows("the key bindings' rows further down"); }); }, 6, 0,
         [] { checkKeyRows("the key bindings' rows further down"); }},
        // Esc held with Shift or Ctrl leaves the page where it is.
        {"Shift+Esc on the key bindings", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_LSHIFT); }, always,
         3, 0,
         [] {
             if (!KeyBindingsPanel_IsAttached()) layoutFault("Shift+Esc left the key bindings");
         }},
        {"Ctrl+Esc on the key bindings", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_LCTRL); }, always,
         3, 0,
         [] {
             if (!KeyBindingsPanel_IsAttached()) layoutFault("Ctrl+Esc left the key bindings");
         }},
        {"back from the key bindings", always, [] { click(KeyBindingsPanel_Part(4)); },
         [] { return !KeyBindingsPanel_IsAttached() && page() == 5; }},
        {"the main menu from the options", always, [] { click(options(kOptionsHubBack)); },
         [] { return E2eScript_MainMenuShown(); }},
        {"the credits", always, [] { E2eScript_Click(kBlocks[2].y(), kBlocks[2].x()); },
         [] { return UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) +
                                                                        kFrontendOuterStack)) == 1; },
         20},
        {"the main menu after the credits", always, [] { E2eScript_Click(240, 320); },
         [] { return E2eScript_MainMenuShown(); }},
        {"the scenario selection again", always, [] { E2eScript_Click(kBlocks[0].y(), kBlocks[0].x()); },
         [] { return E2eScript_OnFrontendPage(12, 10); }},
    };
    appendRows(table, game);
    appendRows(table, toTheGame(" again"));
    const std::vector<Row> windows = {
        {"the options window", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); },
         [] { return window() == kWindowOptions; }, 3, kOptionsWindow},
        {"the options window's graphics page", always, [] { click(inGame(kGraphicsButton)); },
         [] { return window() == kWindowGraphics; }, 3, kGraphicsWindow},
        {"back from the graphics page", always, [] { click(inGame(kGraphicsBack)); },
         [] { return window() == kWindowOptions; }},
        {"the options window's sound page", always, [] { click(inGame(kSoundButton)); },
         [] { return window() == kWindowSound; }, 3, kSoundWindow},
        {"back from the sound page", always, [] { click(inGame(kSoundBack)); },
         [] { return window() == kWindowOptions; }},
        {"the save window", always, [] { key(SDL_SCANCODE_F2, SDLK_F2); }, [] { return window() == kWindowSave; }, 3,
         kSaveWindow},
        {"the objectives window", always, [] { key(SDL_SCANCODE_F1, SDLK_F1); },
         [] { return window() == kWindowObjectives; }, 3, kObjectivesWindow, checkObjectivesName},
        // The sample's levels give the third tab's page no text: the tab
        // hides rather than open an empty page.
        {"the objectives window without its empty third tab", always, [] {},
         [] { return !enabled(inGame(kObjectivesTabs[2])) && !drawn(kCaptionNotes) && drawn(kCaptionKeys); }, 3,
         kObjectivesWindow},
        {"the objectives window's first tab", always, [] { clickBox(inGame(kObjectivesTabs[0])); },
         [] { return checked(inGame(kObjectivesTabs[0])); }, 3, kObjectivesWindow},
        // The Keys tab: the key bindings inside the window's frame, below
        // its tabs and above its close button, each row whole; Esc held
        // with Shift or Ctrl leaves it, Esc alone goes back to the window.
        {"the objectives window's keys tab", always, [] { clickBox(inGame(kObjectivesTabs[1])); },
         [] { return KeyBindingsOverlay_IsOpen(); }, 3, 0, checkKeysTab},
        {"the keys tab's rows further down", always, [] {}, [] { return scrolledToTheEnd(checkKeysTab); }, 6, 0,
         checkKeysTab},
        {"Shift+Esc on the keys tab", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_LSHIFT); }, always, 3,
         0,
         [] {
             if (!KeyBindingsOverlay_IsOpen()) layoutFault("Shift+Esc closed the objectives window's keys tab");
         }},
        {"Ctrl+Esc on the keys tab", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_LCTRL); }, always, 3, 0,
         [] {
             if (!KeyBindingsOverlay_IsOpen()) layoutFault("Ctrl+Esc closed the objectives window's keys tab");
         }},
        {"Esc back from the keys tab", always, [] { key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); },
         [] { return !KeyBindingsOverlay_IsOpen() && window() == kWindowObjectives; }, 3, kObjectivesWindow},
        // The quit window's buttons say what they do (end the level and go
        // back to the briefing, give up, leave the network game, back), and
        // the first does what it says.
        {"the quit window", always, [] { key(SDL_SCANCODE_F4, SDLK_F4, SDL_KMOD_LALT); },
         [] {
             return window() == kWindowQuit && drawn(kCaptionEndLevel) && drawn(kCaptionGiveUp) &&
                    drawn(kCaptionLeaveNetwork) && drawn(kCaptionBack);
         },
         3, kQuitWindow},
        {"the level ended by the quit window's first button", always, [] { press(inGame(kQuitEndLevel)); },
         [] { return E2eScript_OnFrontendPage(10, 12); }},
        {"the main menu at the end", always, [] { click(scenario(kBriefingDiscard)); },
         [] { return E2eScript_MainMenuShown(); }},
    };
    appendRows(table, windows);
    appendRows(table, selectionRows());
    table.push_back({"Alt+Q pressed", always,
         [] {
             finish();
             E2eScript_PushAltQ();
         },
         always, 0});
    return table;
}

// The network pages, for a run started with -HOST (QORVANE_TEXT_WALK_NETWORK
// set): the game setup, whose Back leads to the session browser, whose host
// button leads to the setup again, where Create hosts the game; the host's
// lobby, where the leave key (Alt+Q) ends the session and goes to the main
// menu with the host's line. Where the session port cannot be bound, the
// start shows the message box of its error instead, and its button leads
// to the main menu.
bool refused;
// A text typed into the network pages' chat line, a key a frame, and Enter.
void say(const std::string& text) {
    click(scenario(kNetChatLineNode));
    for (char c : text) later.push_back([c] { E2eScript_TypeCharacter(c); });
    later.push_back([] { key(SDL_SCANCODE_RETURN, SDLK_RETURN); });
}
void sayHello() { say("hello"); }
// The frontend's message window with a line in it.
const UiMessageLinesPanel* messageWindow() {
    return reinterpret_cast<const UiMessageLinesPanel*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMessageWindow);
}
bool messageWindowShows() { return messageWindow()->lineCount > 0; }
// The message window lists `n` lines or more.
bool messageWindowLists(uint32_t n) { return messageWindow()->lineCount >= n; }
// Each of the message window's newest three lines is drawn whole in it.
void checkThreeMessageLines(const std::string& what);

// No line of the session that ended shows: the message window is empty and
// no chat line is drawn.
void checkNoSessionLine(const std::string& what);

// The options pages (which a network session does not offer) right after
// the session was left: each page opened, checked with no line of the
// session beside it, and left.
struct OptionsStop {
    std::string name;
    std::function<void()> open;
    std::function<bool()> opened;
    std::function<UiNode*()> node;
    std::function<void()> leave;
    std::function<bool()> left;
};
std::vector<Row> optionsAfterSessionRows() {
    auto backToHub = [] { return page() == 5; };
    const std::vector<OptionsStop> stops = {
        // The block's lowest rows: the message window lies over its middle
        // on a small screen.
        {"options", [] { E2eScript_Click(kBlocks[1].bottom - 8, kBlocks[1].x()); }, [] { return page() == 5; },
         [] { return options(kOptionsHub); }, nullptr, nullptr},
        {"graphics options", [] { click(options(kOptionsHubGraphics)); }, [] { return page() == 7; },
         [] { return options(kOptionsGraphics); }, [] { click(options(kOptionsGraphicsBack)); }, backToHub},
        {"sound options", [] { click(options(kOptionsHubSound)); }, [] { return page() == 8; },
         [] { return options(kOptionsSound); }, [] { click(options(kOptionsSoundBack)); }, backToHub},
        {"display settings", [] { click(options(kOptionsHubDisplay)); }, [] { return page() == 6; },
         [] { return options(kOptionsDisplayPage); }, [] { click(options(kOptionsDisplayBack)); }, backToHub},
        {"game options", [] { click(options(kOptionsHubAdvanced)); }, [] { return page() == 6; },
         [] { return options(kOptionsAdvancedPage); }, [] { click(options(kOptionsAdvancedBack)); }, backToHub},
        {"key bindings", [] { click(options(kOptionsHubKeys)); }, [] { return KeyBindingsPanel_IsAttached(); },
         [] { return options(kOptionsKeysPage); }, [] { click(KeyBindingsPanel_Part(4)); },
         [] { return !KeyBindingsPanel_IsAttached() && page() == 5; }},
    };
    std::vector<Row> rows;
    for (const OptionsStop& stop : stops) {
        const std::string name = "the " + stop.name + " after the session";
        rows.push_back({name, always,
                        [stop] {
                            if (!refused) stop.open();
                        },
                        [stop] { return refused || stop.opened(); }, 3, 0,
                        [stop] {
                            if (refused) return;
                            checkPage(stop.node(), "the " + stop.name);
                            checkNoSessionLine("the " + stop.name);
                        }});
        if (stop.leave) {
            rows.push_back({"back from " + name, always,
                            [stop] {
                                if (!refused) stop.leave();
                            },
                            [stop] { return refused || stop.left(); }});
        }
    }
    rows.push_back({"the main menu from the options after the session", always,
                    [] {
                        if (!refused) click(options(kOptionsHubBack));
                    },
                    [] { return refused || E2eScript_MainMenuShown(); }});
    return rows;
}
// QORVANE_TEXT_WALK_REFUSED=1: the test holds the session port, so the
// start must show the refused port's message box.
bool mustRefuse() {
    const char* held = std::getenv("QORVANE_TEXT_WALK_REFUSED");
    return held != nullptr && held[0] != 0;
}
// The host's line when it leaves its session by the leave key.
constexpr TextId kTextHostLeftSession = 0xFF04;
bool boxOpen() { return MessageBox_Block() != nullptr && UiPage_IsOpen(static_cast<UiNode*>(MessageBox_Block())); }
UiNode* boxButton() { return reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + kMessageBoxButton); }
// Level row `r`'s faction setup in the network game, from its level list.
Row networkFactionSetupRow(uint32_t r) {
    auto here = [r] { return !refused && r < levelRows(); };
    return {"the network faction setup of level row " + std::to_string(r), always,
            [r, here] {
                if (here()) doubleClickRow(kScenarioLevelList, r);
            },
            [here] { return !here() || E2eScript_OnFrontendPage(11, 11); }, 3, 0,
            [here] {
                if (here()) checkPage(scenario(kFactionSetupPage), "the faction setup");
            }};
}
// The leave key ends the session, and the host's line says so over the
// main menu.
Row networkLeaveRow() {
    return {"the main menu from the network pages", always,
            [] {
                if (!refused) E2eScript_PushAltQ();
            },
            [] { return E2eScript_MainMenuShown() && (refused || (!NetMode_Networked() && drawn(kTextHostLeftSession))); }};
}
// The game setup that -HOST shows, or the refused port's message box.
Row networkSetupRow() {
    return {"the network game's setup", always, [] {},
            [] {
                refused = boxOpen();
                if (!refused && page() == kNetSetupPage && mustRefuse()) {
                    E2eScript_Fail("the session port was held elsewhere, yet the network game's setup opened");
                }
                return refused || page() == kNetSetupPage;
            },
            3, 0,
            [] {
                // The test side runs a walk again that found the port taken.
                if (!refused) E2eScript_Note("the session port was bound");
            }};
}
std::vector<Row> networkRows() {
    std::vector<Row> rows = {
        networkSetupRow(),
        {"the session browser", always,
         [] {
             if (refused) click(boxButton());
             else click(scenario(kNetSetupBackNode));
         },
         [] { return refused ? !boxOpen() : page() == kNetBrowserPage; }},
        {"the network game's setup again", always,
         [] {
             if (!refused) click(scenario(kNetHostButtonNode));
         },
         [] { return refused || page() == kNetSetupPage; }},
        {"the host's lobby", always,
         [] {
             if (!refused) click(scenario(kNetCreateNode));
         },
         [] { return refused || page() == kNetHostLobbyPage; }},
        // Start (the host alone): the network game's scenario selection,
        // where every level's faction setup shows its network panel with the
        // chosen faction's description; Back leads to the selection again.
        {"the network game's scenario selection", always,
         [] {
             if (!refused) click(scenario(kNetHostStartNode));
         },
         [] { return refused || E2eScript_OnFrontendPage(12, 10); }},
        // A chat line typed on the screen's last rows and sent with Enter:
        // the message window shows it over the pages that follow.
        {"a chat line sent", always,
         [] {
             if (!refused) sayHello();
         },
         [] { return refused || messageWindowShows(); }},
        // Two lines more: the message window shows all three beside the
        // page, which fills the small screen, over none of its texts.
        {"a second chat line sent", always,
         [] {
             if (!refused) say("hello again");
         },
         [] { return refused || messageWindowLists(2); }},
        {"three chat lines on the network game's scenario selection", always,
         [] {
             if (!refused) say("and hello once more");
         },
         [] { return refused || messageWindowLists(3); }, 3, 0,
         [] {
             if (refused) return;
             checkPage(scenario(kScenarioPage), "the scenario selection");
             checkThreeMessageLines("the scenario selection");
         }},
    };
    // Every level's row of the list chosen, its description shown beside it;
    // the count of rows noted for the runs of the other levels' setups.
    for (uint32_t r = 0; r < kWalkedLevelRows; ++r) {
        rows.push_back({"the network level list's row " + std::to_string(r), always,
                        [r] {
                            if (!refused && r < levelRows()) clickRow(kScenarioLevelList, r);
                        },
                        always});
    }
    rows.push_back({"the network level list counted", always,
                    [] {
                        if (!refused) E2eScript_Note(("the network level list has " + std::to_string(levelRows()) + " rows").c_str());
                    },
                    always, 0});
    // The first level's faction setup with its network panel (the host's
    // Back would end the session: the walk goes on to its briefing).
    rows.push_back(networkFactionSetupRow(0));
    const std::vector<Row> end = {
        // Ready, then Continue: the network game's briefing, a chat line
        // sent again so that the message window shows over it.
        {"the network faction setup ready", always,
         [] {
             if (!refused) clickBox(scenario(kFactionSetupReady));
         },
         [] { return refused || enabled(scenario(kFactionSetupContinue)); }},
        {"a chat line sent again", always,
         [] {
             if (!refused) sayHello();
         },
         [] { return refused || messageWindowShows(); }},
        {"the network briefing", always,
         [] {
             if (!refused) click(scenario(kFactionSetupContinue));
         },
         [] { return refused || E2eScript_OnFrontendPage(10, 12); }, 3, 0,
         [] {
             if (!refused) checkPage(scenario(kBriefingPage), "the briefing");
         }},
    };
    appendRows(rows, end);
    rows.push_back(networkLeaveRow());
    appendRows(rows, optionsAfterSessionRows());
    rows.push_back({"Alt+Q pressed", always,
                    [] {
                        finish();
                        E2eScript_PushAltQ();
                    },
                    always, 0});
    return rows;
}
// A run for level row `r`'s faction setup (the Back of a host ends its
// session, and the sample's menu leads to no network page): from the game
// setup that -HOST shows, Create hosts the session, Start shows the level
// list, the row's faction setup is checked, and the leave key ends the
// session.
std::vector<Row> networkLevelRows(uint32_t r) {
    std::vector<Row> rows = {
        networkSetupRow(),
        {"the host's lobby", always,
         [] {
             if (refused) click(boxButton());
             else click(scenario(kNetCreateNode));
         },
         [] { return refused ? !boxOpen() : page() == kNetHostLobbyPage; }},
        {"the network game's scenario selection", always,
         [] {
             if (!refused) click(scenario(kNetHostStartNode));
         },
         [] { return refused || E2eScript_OnFrontendPage(12, 10); }},
        networkFactionSetupRow(r),
        networkLeaveRow(),
        {"Alt+Q pressed", always,
         [] {
             finish();
             E2eScript_PushAltQ();
         },
         always, 0},
    };
    return rows;
}

std::vector<Row> table;
size_t at = 0;
enum Phase { Ready, Acted, Settling } phase = Ready;
uint32_t settled;
bool listAll;
std::set<std::string> seen;
// Stand-ins by text, with the row they were first drawn in.
std::map<std::string, std::string> standIns;
// Characters drawn as a gap (the font has no ink for them), with the text
// and row they were first drawn in.
std::map<uint32_t, std::string> gaps;
// Texts the clip cut at a side, with the row they were first drawn in.
std::map<std::string, std::string> cuts;
// Faults of the windows' controls (no caption, a caption outside its
// control, controls over each other), each with its row.
std::vector<std::string> layoutFaults;
// The runs of the last frame read.
std::vector<DrawnRun> lastRuns;

// English on a German screen: the English strings of the text pages and of
// the texts built into the program (settings labels, key names, option
// texts, objective phrases and lines, the in-game windows' captions) that
// differ from their German ones (or have none), and every German string,
// flattened as the runs read them. A drawn line whose first three words stand in an
// English string and in no German one shows English where the player chose
// German, as does a drawn line that is a whole English string (a one-word
// caption) and no German one. Runs met, so that each is looked up once, and
// the English ones with the row they were first drawn in.
std::vector<std::string> englishOnly, germanTexts;
std::set<std::string> looked;
std::map<std::string, std::string> english;
std::string flattened(const char16_t* text) {
    char read[512] = {};
    if (text != nullptr) RichText_FlattenToBytes(sizeof read, read, text);
    std::string out = read;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return out;
}
// Words German shares with English: a German text equal to its English one
// is German where each of its words (two letters or more) is among them;
// any other such text is English left in the German column (as a built-in
// label whose German row was never written).
bool sharedWords(const std::string& text) {
    static const std::set<std::string> kShared = {
        "Auto",   "Computer", "Cursor",  "Depot", "Dovaziv", "Generator", "Material", "Mission", "Normal", "OK",
        "Orange", "Original", "Qorvane", "Zovu",  "Start",   "Tritium",   "Tutorial", "UDP",     "IP",     "VSync",
        "Version", "fps",     "Esc",     "Alt",   "Tab",     "Pause",     "Num",      "ZOVU",   "QORVANE", "Tests"};
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz?", at);
        if (start == std::string::npos) break;
        size_t end = start;
        while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) || text[end] == '?')) ++end;
        if (end - start >= 2 && kShared.count(text.substr(start, end - start)) == 0) return false;
        at = end;
    }
    return true;
}
// One text in both languages: the German one among the German texts, the
// English one among the English-only ones where the two differ or where
// the German one is the English text itself (stand-ins are left to their
// own check).
void addPair(const std::string& e, const std::string& g) {
    const bool same = !e.empty() && e == g && !DrawnText_IsPlaceholder(e);
    if (!g.empty() && (!same || sharedWords(g))) germanTexts.push_back(g);
    if (!e.empty() && (e != g || (same && !sharedWords(e)))) englishOnly.push_back(e);
}
void readBuiltInTexts() {
    for (uint32_t row = 0; row < kSettingsLabelRows; ++row) {
        addPair(flattened(SettingsLabel_Get(row, false)), flattened(SettingsLabel_Get(row, true)));
    }
    for (uint32_t row = 0; row < kKeyBindingLabelRows; ++row) {
        addPair(flattened(KeyBindingLabel_Get(row, true)), flattened(KeyBindingLabel_Get(row, false)));
    }
    for (uint32_t id = kOptionTextFirstId; id <= kOptionTextLastId; ++id) {
        addPair(flattened(OptionText_Get(id, false)), flattened(OptionText_Get(id, true)));
    }
    addPair(flattened(OptionText_Get(kOptionTextShowObjectiveId, false)),
            flattened(OptionText_Get(kOptionTextShowObjectiveId, true)));
    for (uint32_t row = 0; row < kObjectivePhraseRows; ++row) {
        addPair(flattened(ObjectivePhrase_Get(row, false)), flattened(ObjectivePhrase_Get(row, true)));
    }
    for (uint32_t row = 0; row < kLevelObjectiveRows; ++row) {
        addPair(flattened(LevelObjectiveText_Get(row, false)), flattened(LevelObjectiveText_Get(row, true)));
    }
    for (uint32_t row = 0; row < kInGameCaptionRows; ++row) {
        addPair(flattened(InGameCaption_Get(row, false)), flattened(InGameCaption_Get(row, true)));
    }
}
std::string blockString(uint32_t block, uint32_t string) {
    const uint8_t* base = Ptr32_ToPointer<uint8_t>(block);
    uint32_t count = 0, offset = 0;
    std::memcpy(&count, base + 4, 4);
    if (string >= count) return {};
    std::memcpy(&offset, base + 16 + 4 * static_cast<size_t>(string), 4);
    return flattened(reinterpret_cast<const char16_t*>(base + offset));
}
void readLanguages() {
    for (uint32_t p = 0; p < kTextPageCount; ++p) {
        const TextPageLocaleList& list = TextPageLocales[p];
        uint32_t en = 0, de = 0;
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.codes[i] == kLanguageEnglish) en = list.blocks[i];
            if (list.codes[i] == kLanguageGerman) de = list.blocks[i];
        }
        if (en == 0) continue;
        uint32_t count = 0;
        std::memcpy(&count, Ptr32_ToPointer<uint8_t>(en) + 4, 4);
        for (uint32_t i = 0; i < count; ++i) addPair(blockString(en, i), de != 0 ? blockString(de, i) : std::string());
    }
    readBuiltInTexts();
}
// The texts of both languages, read once.
bool languagesRead() {
    static const bool read = (readLanguages(), true);
    return read;
}
bool showsEnglish(const std::string& run) {
    if (!languagesRead() || !looked.insert(run).second) return false;
    auto equals = [&](const std::vector<std::string>& texts) { return std::find(texts.begin(), texts.end(), run) != texts.end(); };
    if (equals(englishOnly) && !equals(germanTexts)) return true;
    // The first three words, at least 12 characters.
    size_t end = 0;
    for (int words = 0; words < 3; ++words) {
        end = run.find_first_not_of(' ', end);
        if (end == std::string::npos) return false;
        end = run.find(' ', end);
        if (end == std::string::npos) {
            if (words < 2) return false;
            end = run.size();
        }
    }
    const std::string lead = run.substr(0, end);
    if (lead.size() < 12) return false;
    auto holds = [&](const std::vector<std::string>& texts) {
        for (const std::string& t : texts) {
            if (t.find(lead) != std::string::npos) return true;
        }
        return false;
    };
    return holds(englishOnly) && !holds(germanTexts);
}

// A drawn ellipsis that is the text's own: a text of the pages or of the
// built-in tables holds the run whole ("Press a key... (Esc: cancel)").
bool ownEllipsis(const std::string& run) {
    if (!languagesRead()) return false;
    for (const std::vector<std::string>* texts : {&englishOnly, &germanTexts}) {
        for (const std::string& t : *texts) {
            if (t.find(run) != std::string::npos) return true;
        }
    }
    return false;
}

void describe(char* out, size_t size) {
    std::snprintf(out, size, "row %zu (%s), view %u, page %u, top page %u, pointer %d,%d", at,
                  at < table.size() ? table[at].note.c_str() : "end", E2eScript_CurrentView(), page(), UiTopPage,
                  MouseState.x, MouseState.y);
}

void readTexts() {
    const std::string where = at < table.size() ? table[at].note : "the end";
    lastRuns = DrawnText_Take();
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty()) continue;
        if (run.cut && cuts.emplace(run.text, where).second) {
            E2eScript_Note(("a text cut by its clip in " + where + ": \"" + run.text + "\"").c_str());
        }
        if (run.ellipsis && !ownEllipsis(run.text) && cuts.emplace(run.text, where).second) {
            E2eScript_Note(("a text cut short with an ellipsis in " + where + ": \"" + run.text + "\"").c_str());
        }
        drawnInRow.insert(run.text);
        const std::string place = " at " + std::to_string(run.x) + "," + std::to_string(run.top);
        if (listAll && seen.insert(run.text).second) {
            const std::string line = "drawn in " + where + place + ": \"" + run.text + "\"";
            E2eScript_Note(line.c_str());
        }
        for (uint32_t character : run.blank) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", character);
            if (gaps.emplace(character, "\"" + run.text + "\" in " + where + place).second) {
                const std::string line = std::string("a gap for ") + code + " drawn in " + where + place + ": \"" + run.text + "\"";
                E2eScript_Note(line.c_str());
            }
        }
        if (TextLanguage_IsGerman() && showsEnglish(run.text) && english.emplace(run.text, where + place).second) {
            E2eScript_Note(("English drawn in " + where + place + ": \"" + run.text + "\"").c_str());
        }
        if (DrawnText_IsPlaceholder(run.text) && standIns.emplace(run.text, where + place).second) {
            const std::string line = "stand-in drawn in " + where + place + ": \"" + run.text + "\"";
            E2eScript_Note(line.c_str());
        }
    }
}

// The controls of an in-game window, checked on the row's last frame: each
// button and box shows a caption (a text that is not empty) that is drawn,
// each slider has a label with a caption right above it;
// every text drawn in the window belongs to the control it starts in (the
// one whose box holds its start and its middle line), lies within that
// control's left and right edges and touches no other control's box; no two
// controls share a pixel (one would be drawn over the other's caption).
// Hidden controls (disabled ones that hide themselves, shading sizes while
// shading is off) are left out.
bool isButton(const UiNode* n) {
    const uint32_t c = n->classTable;
    return c == Ptr32_FromPointer(&UiPushButtonClass) || c == Ptr32_FromPointer(&UiOptionButtonClass) ||
           c == Ptr32_FromPointer(&UiOptionButtonNumbersClass);
}
bool captioned(const UiNode* n) { return isButton(n) || n->classTable == Ptr32_FromPointer(&UiLabelClass); }
bool hidden(const UiNode* n) {
    if ((n->state & kUiDisabled) == 0) return false;
    // A disabled node that is no control (the upgrade rows' panels, which
    // only keep their technology) is neither drawn nor hit.
    if (!captioned(n) && n->classTable != Ptr32_FromPointer(&UiSliderClass)) return true;
    return (n->kindFlags & kUiButtonHideWhenDisabled) != 0 || n->classTable == Ptr32_FromPointer(&UiOptionButtonNumbersClass);
}
std::string captionOf(const UiNode* n) {
    return captioned(n) ? asDrawn(UiButton_Of(const_cast<UiNode*>(n))->text) : std::string();
}
std::string nodeName(uint32_t offset, const UiNode* n) {
    return "node " + std::to_string(offset) + " (\"" + captionOf(n) + "\" at " + std::to_string(n->left) + "," +
           std::to_string(n->top) + "-" + std::to_string(n->right) + "," + std::to_string(n->bottom) + ")";
}
bool holds(const UiNode* n, int32_t y, int32_t x) { return x >= n->left && x < n->right && y >= n->top && y < n->bottom; }
bool touches(const UiNode* n, const DrawnRun& run) {
    return run.left < n->right && n->left < run.right && run.top < n->bottom && n->top < run.bottom;
}
void checkWindow(uint32_t windowOffset) {
    const std::string where = table[at].note;
    const uint32_t base = Ptr32_FromPointer(InGamePageRoot);
    const UiNode* window = inGame(windowOffset);
    std::vector<const UiNode*> controls;
    for (UiNode* n = UiNode_At(window->firstChild); n != nullptr; n = UiNode_At(n->nextSibling)) {
        if (!hidden(n)) controls.push_back(n);
    }
    auto fault = [&](const std::string& what) {
        layoutFaults.push_back(what + " in " + where);
        E2eScript_Note(("layout fault: " + what + " in " + where).c_str());
    };
    auto name = [&](const UiNode* n) { return nodeName(Ptr32_FromPointer(n) - base, n); };
    for (const UiNode* n : controls) {
        for (const UiNode* other : controls) {
            if (other <= n) continue;
            const bool overlap = n->left < other->right && other->left < n->right && n->top < other->bottom &&
                                 other->top < n->bottom;
            if (overlap) fault(name(n) + " overlaps " + name(other));
        }
        if (n->classTable == Ptr32_FromPointer(&UiSliderClass)) {
            // A slider's caption is the label right above it.
            bool labelled = false;
            for (const UiNode* label : controls) {
                labelled = labelled || (label->classTable == Ptr32_FromPointer(&UiLabelClass) && !captionOf(label).empty() &&
                                        label->bottom <= n->top && label->bottom >= n->top - 8 &&
                                        label->left < n->right && n->left < label->right);
            }
            if (!labelled) fault("a slider without a caption: " + name(n));
            continue;
        }
        if (!isButton(n)) continue;
        const std::string caption = captionOf(n);
        if (caption.empty()) {
            fault("a control without a caption: " + name(n));
            continue;
        }
        // The shading sizes share the buffers of their numbers: their
        // caption reads as the last one bound.
        if (n->classTable == Ptr32_FromPointer(&UiOptionButtonNumbersClass)) continue;
        bool shown = false;
        for (const DrawnRun& run : lastRuns) shown = shown || (run.text == caption && holds(n, (run.top + run.bottom) / 2, run.x));
        if (!shown) fault("the caption of " + name(n) + " is not drawn in its box");
    }
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || !holds(window, run.top, run.x)) continue;
        const int32_t middle = (run.top + run.bottom) / 2;
        const UiNode* owner = nullptr;
        for (const UiNode* n : controls) {
            if (holds(n, middle, run.x)) owner = n;
        }
        if (owner == nullptr) continue;  // the window's own texts
        if (run.left < owner->left || run.right > owner->right) {
            fault("\"" + run.text + "\" drawn beyond the sides of " + name(owner));
        }
        for (const UiNode* n : controls) {
            if (n != owner && touches(n, run)) fault("\"" + run.text + "\" of " + name(owner) + " drawn over " + name(n));
        }
    }
}

// The controls of a frontend page (or the message box), checked on the row's
// last frame, nested ones too (the faction setup's rows and network panel):
// no two controls share a pixel unless one holds the other; every text drawn
// in the page belongs to the innermost control it starts in and touches no
// control but that one and those that hold it (a label's caption line over
// a control inside or beside it is a fault); a caption lies within its
// control's left and right edges. Hidden controls and what they hold are
// left out. `where` names the page in the faults.
bool frontendHidden(const UiNode* n) {
    if ((n->state & kUiDisabled) == 0) return false;
    const uint32_t c = n->classTable;
    if (c == Ptr32_FromPointer(&UiLabelClass)) return (n->kindFlags & kUiLabelHideWhenDisabled) != 0;
    return isButton(n) && (n->kindFlags & kUiButtonHideWhenDisabled) != 0;
}
bool frontendControl(const UiNode* n) {
    const uint32_t c = n->classTable;
    return isButton(n) || c == Ptr32_FromPointer(&UiLabelClass) || c == Ptr32_FromPointer(&UiTextBlockClass) ||
           c == Ptr32_FromPointer(&UiSliderClass);
}
// A control and its box cut to the boxes of the nodes that hold it (a text
// block scrolled in its box shows only the box's part).
struct Control {
    const UiNode* n;
    int32_t left, top, right, bottom;
    bool holds(int32_t y, int32_t x) const { return x >= left && x < right && y >= top && y < bottom; }
    bool touches(const DrawnRun& run) const {
        return run.left < right && left < run.right && run.top < bottom && top < run.bottom;
    }
};
void collectControls(const UiNode* n, const Control& clip, std::vector<Control>& out) {
    for (UiNode* c = UiNode_At(n->firstChild); c != nullptr; c = UiNode_At(c->nextSibling)) {
        if (frontendHidden(c)) continue;
        const Control box{c, std::max(clip.left, c->left), std::max(clip.top, c->top), std::min(clip.right, c->right),
                          std::min(clip.bottom, c->bottom)};
        if (box.right <= box.left || box.bottom <= box.top) continue;
        if (frontendControl(c)) out.push_back(box);
        collectControls(c, box, out);
    }
}
bool holdsNode(const UiNode* outer, const UiNode* inner) {
    for (const UiNode* p = UiNode_At(inner->parent); p != nullptr; p = UiNode_At(p->parent)) {
        if (p == outer) return true;
    }
    return false;
}
std::string boxOf(const UiNode* n) {
    return "(" + std::to_string(n->left) + "," + std::to_string(n->top) + "-" + std::to_string(n->right) + "," +
           std::to_string(n->bottom) + ")";
}
// The frontend's overlays: the chat line while a network session shows it,
// and the message window while it draws lines. Neither lies over a control
// of the page (`controls`), and no text drawn in the page (anywhere with no
// page: the main menu's title line) lies under one, but for the overlay's own.
void checkOverlays(const UiNode* page, const std::string& where, const std::vector<Control>& controls) {
    auto fault = [&](const std::string& text) {
        layoutFaults.push_back(text + " on " + where);
        E2eScript_Note(("layout fault: " + text + " on " + where).c_str());
    };
    const uint32_t base = Ptr32_FromPointer(FrontendRoot);
    std::vector<std::pair<const UiNode*, std::string>> overlays;
    UiNode* chat = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendChatStack);
    if (UiPageStack_CurrentPage(chat) == 1 && chat->bottom > chat->top) overlays.push_back({chat, "the chat line"});
    const UiNode* messages = &messageWindow()->node;
    bool drawsText = false;
    for (const DrawnRun& run : lastRuns) drawsText = drawsText || (!run.text.empty() && holds(messages, run.top, run.x));
    if (page != messages && messageWindowShows() && drawsText) overlays.push_back({messages, "the message window"});
    // An overlay's own texts: the chat line's typed text, the message
    // window's lines (a wrapped line draws as parts of itself).
    std::vector<std::string> chatOwn, messagesOwn;
    chatOwn.push_back(flattened(reinterpret_cast<const char16_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) +
                                                                  kNetChatLineNode + sizeof(UiEditField))));
    for (uint32_t i = 0; i < std::min<uint32_t>(messageWindow()->lineCount, 8); ++i) {
        messagesOwn.push_back(flattened(Ptr32_ToPointer<const char16_t>(messageWindow()->lines[i])));
    }
    auto own = [&](const UiNode* overlay, const DrawnRun& run) {
        for (const std::string& text : overlay == messages ? messagesOwn : chatOwn) {
            if (!text.empty() && text.find(run.text) != std::string::npos) return true;
        }
        return false;
    };
    for (const auto& [overlay, name] : overlays) {
        // The message window keeps off the page's window, its frame too.
        if (overlay == messages && page != nullptr && overlay->left < page->right && page->left < overlay->right &&
            overlay->top < page->bottom && page->top < overlay->bottom) {
            fault(name + " " + boxOf(overlay) + " lies over the page's window " + boxOf(page));
        }
        for (const Control& c : controls) {
            if (c.left < overlay->right && overlay->left < c.right && c.top < overlay->bottom && overlay->top < c.bottom) {
                fault(name + " " + boxOf(overlay) + " lies over " + nodeName(Ptr32_FromPointer(c.n) - base, c.n));
            }
        }
        for (const DrawnRun& run : lastRuns) {
            if (run.text.empty() || (page != nullptr && !holds(page, run.top, run.x))) continue;
            if (holds(overlay, run.top, run.x) && own(overlay, run)) continue;
            // The run's letters, not the blank rows their glyphs keep above
            // and below them.
            const bool inkUnder = run.left < overlay->right && overlay->left < run.right && run.inkTop < overlay->bottom &&
                                  overlay->top < run.inkBottom;
            if (inkUnder) fault("\"" + run.text + "\" drawn under " + name + " " + boxOf(overlay));
        }
    }
}
// Each of the message window's newest three lines (as many as it lists) is
// drawn whole in the window: a run of its text inside the window's box.
void checkThreeMessageLines(const std::string& what) {
    const UiNode* w = &messageWindow()->node;
    const uint32_t listed = std::min<uint32_t>(messageWindow()->lineCount, 3);
    uint32_t shown = 0;
    std::string missing;
    for (uint32_t i = 0; i < listed; ++i) {
        const std::string line = flattened(Ptr32_ToPointer<const char16_t>(messageWindow()->lines[i]));
        bool found = false;
        for (const DrawnRun& run : lastRuns) {
            found = found || (run.text == line && run.left >= w->left && run.right <= w->right && run.top >= w->top &&
                              run.bottom <= w->bottom);
        }
        shown += found ? 1 : 0;
        if (!found) missing += " \"" + line + "\"";
    }
    if (listed < 3 || shown < listed) {
        layoutFault("the message window " + boxOf(w) + " shows " + std::to_string(shown) + " of its " +
                    std::to_string(messageWindow()->lineCount) + " lines on " + what + " (not drawn:" + missing + ")");
    }
}
void checkNoSessionLine(const std::string& what) {
    std::string shown;
    if (messageWindowShows()) shown = std::to_string(messageWindow()->lineCount) + " lines in the message window";
    for (const DrawnRun& run : lastRuns) {
        if (run.text.find("hello") != std::string::npos) shown += (shown.empty() ? "\"" : ", \"") + run.text + "\"";
    }
    if (shown.empty()) return;
    const std::string line = "a line of the ended session shows on " + what + " in " + table[at].note + ": " + shown;
    layoutFaults.push_back(line);
    E2eScript_Note(("layout fault: " + line).c_str());
}
void checkPage(const UiNode* page, const std::string& what) {
    const std::string where = what + " in " + table[at].note;
    auto fault = [&](const std::string& text) {
        layoutFaults.push_back(text + " on " + where);
        E2eScript_Note(("layout fault: " + text + " on " + where).c_str());
    };
    std::vector<Control> controls;
    collectControls(page, {page, page->left, page->top, page->right, page->bottom}, controls);
    const uint32_t base = Ptr32_FromPointer(UiNode_Root(const_cast<UiNode*>(page)));
    auto name = [&](const Control& c) { return nodeName(Ptr32_FromPointer(c.n) - base, c.n); };
    auto related = [](const UiNode* a, const UiNode* b) { return a == b || holdsNode(a, b) || holdsNode(b, a); };
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Control &a = controls[i], &b = controls[j];
            if (related(a.n, b.n)) continue;
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
                fault(name(a) + " overlaps " + name(b));
            }
        }
    }
    checkOverlays(page, where, controls);
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || !holds(page, run.top, run.x)) continue;
        const int32_t middle = (run.top + run.bottom) / 2;
        const Control* owner = nullptr;
        for (const Control& c : controls) {
            if (c.holds(middle, run.x) && (owner == nullptr || holdsNode(owner->n, c.n))) owner = &c;
        }
        if (owner == nullptr) continue;  // the page's own texts
        // A caption, a label's line or a text block's line lies within its
        // control's sides (a label's box cut to the page's: not over its frame).
        const uint32_t c = owner->n->classTable;
        const bool texts = isButton(owner->n) || c == Ptr32_FromPointer(&UiLabelClass) || c == Ptr32_FromPointer(&UiTextBlockClass);
        if (texts && (run.left < owner->left || run.right > owner->right)) {
            fault("\"" + run.text + "\" drawn beyond the sides of " + name(*owner));
        }
        for (const Control& c : controls) {
            if (&c == owner || holdsNode(c.n, owner->n) || !c.touches(run)) continue;
            fault("\"" + run.text + "\" of " + name(*owner) + " drawn over " + name(c));
        }
    }
}

// The briefing's computer slider looks the same on every visit of the
// outpost's briefing (enabled, in the same kind), whatever came before.
void checkBriefingSlider() {
    static bool seen;
    static uint32_t look;
    const UiNode* slider = scenario(kBriefingComputerSlider);
    const uint32_t now = (slider->state & kUiDisabled) | (slider->kindFlags & ~kUiSliderDragging);
    if (!seen) {
        seen = true;
        look = now;
        return;
    }
    if (now != look) {
        char text[128];
        std::snprintf(text, sizeof text, "the briefing's computer slider looks otherwise (0x%X, first 0x%X)", now, look);
        layoutFaults.push_back(std::string(text) + " in " + table[at].note);
        E2eScript_Note(("layout fault: " + std::string(text) + " in " + table[at].note).c_str());
    }
}

void layoutFault(const std::string& what) {
    layoutFaults.push_back(what + " in " + table[at].note);
    E2eScript_Note(("layout fault: " + what + " in " + table[at].note).c_str());
}
bool overlaps(const UiNode* a, const UiNode* b) {
    return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}

// The scenario selection's keyboard focus (whose bracket the tab draws)
// lies on the tab whose list shows.
void checkShownTabFocused() {
    UiNode* tabs[4] = {scenario(kScenarioSavesTab), scenario(kScenarioLevelsTab), scenario(kScenarioCampaignsTab),
                       scenario(kScenarioCustomMapsTab)};
    const uint32_t shown = UiOptionGroup_CheckedIndex(4, tabs);
    if (shown == 4) {
        layoutFault("no tab of the scenario selection is checked");
    } else if (UiFocusNode != UiNode_Link(tabs[shown]) || (tabs[shown]->state & kUiFocused) == 0) {
        layoutFault("the focus bracket is not on the tab whose list shows (\"" + captionOf(tabs[shown]) + "\")");
    }
}

// The key bindings' rows show whole: a row that reaches into the list's
// view lies inside it, and no text drawn in the list crosses the view's top
// or bottom edge (a row half under the list's border).
void checkKeyRows(const std::string& what) {
    UiNode* box = KeyBindingsPanel_Part(1);
    const UiScrollList* b = UiScrollList_Of(box);
    const int32_t viewTop = box->top + b->insetY, viewBottom = viewTop + b->viewHeight;
    const int32_t viewLeft = box->left + b->insetX, viewRight = viewLeft + b->viewWidth;
    const std::string view = "(" + std::to_string(viewTop) + "-" + std::to_string(viewBottom) + ")";
    const int32_t height = KeyBindingsPanel_RowHeight();
    for (uint32_t i = 0; i < KeyBindingsPanel_RowCount(); ++i) {
        const int32_t top = KeyBindingsPanel_Part(2)->top + static_cast<int32_t>(i) * height, bottom = top + height;
        if (top < viewBottom && bottom > viewTop && (top < viewTop || bottom > viewBottom)) {
            layoutFault("row " + std::to_string(i) + " of " + what + " (" + std::to_string(top) + "-" +
                        std::to_string(bottom) + ") lies half under the border of its list " + view);
        }
    }
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || run.x < viewLeft || run.x >= viewRight) continue;
        if ((run.top < viewTop && run.bottom > viewTop) || (run.top < viewBottom && run.bottom > viewBottom)) {
            layoutFault("\"" + run.text + "\" of " + what + " drawn across the border of its list " + view);
        }
    }
}

// The objectives window's keys tab: the key bindings lie inside the window
// as far from its edges as its controls (clear of its frame), over neither
// its tabs nor its close button; every text drawn in them lies inside them,
// and their rows show whole.
void checkKeysTab() {
    const UiNode* panel = KeyBindingsPanel_Node();
    if (panel == nullptr) {
        layoutFault("the keys tab shows no key bindings");
        return;
    }
    const UiNode* w = inGame(kObjectivesWindow);
    const int32_t inset = InGameWindows_Inset(InGamePanels.window);
    if (panel->left < w->left + inset || panel->right > w->right - inset || panel->top < w->top + inset ||
        panel->bottom > w->bottom - inset) {
        layoutFault("the key bindings " + boxOf(panel) + " reach into the frame of the objectives window " + boxOf(w));
    }
    for (uint32_t offset : {kObjectivesTabs[0], kObjectivesTabs[1], kObjectivesTabs[2], uint32_t{kObjectivesCloseButton}}) {
        if (overlaps(panel, inGame(offset))) {
            layoutFault("the key bindings " + boxOf(panel) + " lie over \"" + captionOf(inGame(offset)) + "\"");
        }
    }
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || !holds(panel, run.top, run.x)) continue;
        if (run.left < panel->left || run.right > panel->right || run.bottom > panel->bottom) {
            layoutFault("\"" + run.text + "\" drawn beyond the key bindings " + boxOf(panel));
        }
    }
    checkKeyRows("the keys tab");
}

// The selection info of the one army selected: every line of the info
// page's text (with its values, as the drawn runs read it) lies inside the
// info area, none over the movie window below it nor under the upgrade
// button (over the army's picture) while that shows; and the room left of
// the text shows the army's picture: pixels there differ from the same room
// with nothing selected (`emptyInfo`, the screen as the first pick found
// it).
std::vector<uint32_t> emptyInfo;
void checkSelectionInfo(const std::string& what) {
    const UiNode* area = inGame(kInGameInfoStack);
    const UiNode* page = inGame(kInGameInfoPages[1]);
    const std::string text = flattened(TextResource_Get(reinterpret_cast<const UiTextBlock*>(page)->text));
    uint32_t lines = 0;
    int32_t textLeft = area->right;
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || text.find(run.text) == std::string::npos || run.x < area->left || run.x >= area->right) {
            continue;
        }
        ++lines;
        textLeft = std::min(textLeft, run.left);
        if (run.top < area->top || run.bottom > area->bottom || run.left < area->left || run.right > area->right) {
            layoutFault("\"" + run.text + "\" of the selection info of " + what + " drawn beyond its area " + boxOf(area));
        }
        const UiNode* upgrade = inGame(kInGameUpgradeButton);
        const bool upgradeShows = upgrade->right > upgrade->left && !frontendHidden(upgrade);
        if (upgradeShows && run.left < upgrade->right && upgrade->left < run.right && run.inkTop < upgrade->bottom &&
            upgrade->top < run.inkBottom) {
            layoutFault("\"" + run.text + "\" of the selection info of " + what + " drawn under the upgrade button " +
                        boxOf(upgrade));
        }
    }
    if (lines == 0) layoutFault("the selection info of " + what + " drew no line of \"" + text + "\"");
    const std::vector<uint32_t> screen = E2eScript_CaptureScreen();
    const int32_t width = static_cast<int32_t>(ScreenSurface.width);
    uint32_t differing = 0;
    for (int32_t y = std::max(area->top, 0); y < area->bottom && !emptyInfo.empty(); ++y) {
        for (int32_t x = std::max(area->left, 0); x < textLeft && x < width; ++x) {
            differing += screen[size_t(y) * width + x] != emptyInfo[size_t(y) * width + x] ? 1 : 0;
        }
    }
    // The smallest picture the room shows: a third of the room's height square.
    const uint32_t least = static_cast<uint32_t>((area->bottom - area->top) / 3 * (area->bottom - area->top) / 3) / 4;
    if (differing < least) {
        layoutFault("the selection info of " + what + " shows no picture left of its text (" +
                    std::to_string(differing) + " pixels drawn, " + std::to_string(least) + " at least)");
    }
    // The picture at its size, as every army's: its drawn pixels span two
    // thirds of the area's height or more, across or down (a text that
    // needs more room does not squeeze it).
    int32_t left = area->right, top = area->bottom, right = area->left, bottom = area->top;
    for (int32_t y = std::max(area->top, 0); y < area->bottom && !emptyInfo.empty(); ++y) {
        for (int32_t x = std::max(area->left, 0); x < textLeft && x < width; ++x) {
            if (screen[size_t(y) * width + x] == emptyInfo[size_t(y) * width + x]) continue;
            left = std::min(left, x), right = std::max(right, x + 1), top = std::min(top, y), bottom = std::max(bottom, y + 1);
        }
    }
    const int32_t span = std::max(right - left, bottom - top), wanted = (area->bottom - area->top) * 2 / 3;
    if (differing >= least && span < wanted) {
        layoutFault("the picture of " + what + " is squeezed to " + std::to_string(std::max(right - left, 0)) + "x" +
                    std::to_string(std::max(bottom - top, 0)) + " pixels beside its text (" + std::to_string(wanted) +
                    " at least across or down)");
    }
}

// The bubble of a side panel's control: shown for `node` under the resting
// pointer, its text drawn (read from the last frame) whole inside it.
const DrawnRun* bubbleText(const UiTooltipBox& bubble, const char16_t* text) {
    const std::string expected = flattened(text);
    for (const DrawnRun& run : lastRuns) {
        if (run.text == expected && run.x >= bubble.left && run.x < bubble.right && run.top >= bubble.top &&
            run.top < bubble.bottom) {
            return &run;
        }
    }
    return nullptr;
}
bool tooltipDrawn(const UiNode* node) {
    const char16_t* text = nullptr;
    UiTooltipBox bubble{};
    return UiTooltip_Shown(&text, &bubble) && UiTooltip_HoveredNode() == node && bubbleText(bubble, text) != nullptr;
}
// Its text whole inside it, and the bubble over neither its control, nor
// the money bars and their labels, the diplomacy rows shown or the
// selection info, nor any other text drawn.
void checkTooltip(const std::string& what, const UiNode* node) {
    const char16_t* text = nullptr;
    UiTooltipBox bubble{};
    if (!UiTooltip_Shown(&text, &bubble) || UiTooltip_HoveredNode() != node) {
        layoutFault(what + " does not show");
        return;
    }
    const DrawnRun* own = bubbleText(bubble, text);
    const std::string box = "(" + std::to_string(bubble.left) + "," + std::to_string(bubble.top) + "-" +
                            std::to_string(bubble.right) + "," + std::to_string(bubble.bottom) + ")";
    if (own == nullptr || own->left < bubble.left || own->right > bubble.right || own->bottom > bubble.bottom) {
        layoutFault(what + " " + box + " does not show \"" + flattened(text) + "\" whole inside it");
    }
    auto covers = [&](const UiNode* n) {
        return n->right > n->left && bubble.left < n->right && n->left < bubble.right && bubble.top < n->bottom &&
               n->top < bubble.bottom;
    };
    std::vector<std::pair<const UiNode*, std::string>> clear = {{node, "its control"}};
    for (uint32_t g = 0; g < 3; ++g) {
        clear.push_back({inGame(kInGameGauges[g]), "money bar " + std::to_string(g)});
        clear.push_back({inGame(kInGameGaugeLabels[g]), "the label of money bar " + std::to_string(g)});
    }
    for (uint32_t k = 0; k < 7; ++k) {
        const UiNode* stack = inGame(kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        if (UiPageStack_CurrentPage(const_cast<UiNode*>(stack)) == 0) clear.push_back({stack, "diplomacy row " + std::to_string(k)});
    }
    if (UiPageStack_CurrentPage(inGame(kInGameInfoStack)) != 0) clear.push_back({inGame(kInGameInfoStack), "the selection info"});
    for (const auto& [n, name] : clear) {
        if (covers(n)) layoutFault(what + " " + box + " covers " + name + " " + boxOf(n));
    }
    for (const DrawnRun& run : lastRuns) {
        if (&run == own || run.text.empty() || run.right <= run.left) continue;
        if (bubble.left < run.right && run.left < bubble.right && bubble.top < run.bottom && run.top < bubble.bottom) {
            layoutFault(what + " " + box + " lies over \"" + run.text + "\"");
        }
    }
}

// The texts of a run, parted where a gap lies between two characters'
// boxes, each with the span of its boxes; blanks at their ends left out.
struct Piece {
    std::string text;
    int32_t left, right;
};
std::vector<Piece> piecesOf(const DrawnRun& run) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < run.text.size() && i < run.glyphs.size(); ++i) {
        const bool blank = run.text[i] == ' ';
        const bool gap = i > 0 && run.glyphs[i].first > run.glyphs[i - 1].second;
        if (pieces.empty() || gap) pieces.push_back({"", run.glyphs[i].first, run.glyphs[i].first});
        Piece& p = pieces.back();
        if (blank && p.text.empty()) {
            p.left = run.glyphs[i].second;
            continue;
        }
        p.text.push_back(run.text[i]);
        if (!blank) p.right = run.glyphs[i].second;
    }
    for (Piece& p : pieces) p.text = p.text.substr(0, p.text.find_last_not_of(' ') + 1);
    std::erase_if(pieces, [](const Piece& p) { return p.text.empty(); });
    return pieces;
}

// A diplomacy row's two columns: the faction's name and the relation in the
// first, the faction's fixed text and the player in the second; every piece
// of a first column's text ends before every piece of a second column's
// text starts (a long relation wraps in its column rather than run into the
// next one).
void checkDiplomacyColumns(uint32_t k, const DiplomacyRow* row, const std::vector<const DrawnRun*>& runs) {
    const std::string name = asDrawn(row->nameText), relation = asDrawn(row->relationText);
    const std::string faction = asDrawn(row->factionText);
    const std::string player = row->playerName[0] != 0 ? flattened(row->playerName) : asDrawn(row->playerText);
    auto part = [](const std::string& text, const std::string& piece) { return !text.empty() && text.find(piece) != std::string::npos; };
    const Piece* widestLeft = nullptr;
    const Piece* firstRight = nullptr;
    std::vector<Piece> pieces;
    for (const DrawnRun* run : runs) {
        for (const Piece& p : piecesOf(*run)) pieces.push_back(p);
    }
    for (const Piece& p : pieces) {
        const bool left = part(name, p.text) || part(relation, p.text);
        const bool right = part(faction, p.text) || part(player, p.text);
        if (left == right) continue;  // in neither, or in both: not told apart
        if (left && (widestLeft == nullptr || p.right > widestLeft->right)) widestLeft = &p;
        if (right && (firstRight == nullptr || p.left < firstRight->left)) firstRight = &p;
    }
    if (widestLeft != nullptr && firstRight != nullptr && widestLeft->right > firstRight->left) {
        layoutFault("\"" + widestLeft->text + "\" (to " + std::to_string(widestLeft->right) + ") of diplomacy row " +
                    std::to_string(k) + "'s first column runs into its second column's \"" + firstRight->text +
                    "\" (from " + std::to_string(firstRight->left) + ")");
    }
}

// The diplomacy rows shown: every text drawn in a row lies inside it and in
// its column (checkDiplomacyColumns), and no two texts drawn there meet (a
// relation over the player's name).
void checkDiplomacyRows() {
    std::vector<const DrawnRun*> runs;
    for (uint32_t k = 0; k < 7; ++k) {
        const UiNode* stack = inGame(kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        if (UiPageStack_CurrentPage(const_cast<UiNode*>(stack)) != 0) continue;
        const UiNode* row = inGame(kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k);
        std::vector<const DrawnRun*> inRow;
        for (const DrawnRun& run : lastRuns) {
            if (run.text.empty() || run.right <= run.left || !holds(row, (run.inkTop + run.inkBottom) / 2, run.left)) {
                continue;
            }
            runs.push_back(&run);
            inRow.push_back(&run);
            if (run.left < row->left || run.right > row->right || run.inkTop < row->top || run.inkBottom > row->bottom) {
                layoutFault("\"" + run.text + "\" drawn beyond diplomacy row " + std::to_string(k) + " " + boxOf(row));
            }
        }
        checkDiplomacyColumns(k, reinterpret_cast<const DiplomacyRow*>(row), inRow);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        for (size_t j = i + 1; j < runs.size(); ++j) {
            const DrawnRun &a = *runs[i], &b = *runs[j];
            if (a.left < b.right && b.left < a.right && a.inkTop < b.inkBottom && b.inkTop < a.inkBottom) {
                layoutFault("\"" + a.text + "\" and \"" + b.text + "\" drawn over each other in the diplomacy rows");
            }
        }
    }
}

// The main menu's tooltip, the pointer at (y, x): its text drawn beside the
// pointer wherever the pointer went on its block: across, it spans the
// pointer's column or ends within 16 pixels of it; up and down, its nearest
// edge lies within 32 pixels of the pointer, and it covers not the pointer.
void checkMenuTooltip(int32_t y, int32_t x, uint32_t tooltip) {
    const std::string text = asDrawn(tooltip);
    const DrawnRun* shown = nullptr;
    for (const DrawnRun& run : lastRuns) {
        if (run.text == text) shown = &run;
    }
    if (shown == nullptr) {
        layoutFault("the tooltip \"" + text + "\" is not drawn");
        return;
    }
    const int32_t across = x < shown->left ? shown->left - x : x >= shown->right ? x - shown->right + 1 : 0;
    const int32_t upDown = y < shown->top ? shown->top - y : y >= shown->bottom ? y - shown->bottom + 1 : 0;
    if (across > 16 || upDown > 32 || (across == 0 && upDown == 0)) {
        layoutFault("the tooltip \"" + text + "\" (" + std::to_string(shown->left) + "," + std::to_string(shown->top) + "-" +
                    std::to_string(shown->right) + "," + std::to_string(shown->bottom) + ") is not beside the pointer at " +
                    std::to_string(x) + "," + std::to_string(y));
    }
}

// The side panel's objectives button and the window it opens (its first
// tab) go by one name: their drawn captions are the same (a caption drawn
// close beside another on one line is a piece of its run).
void checkObjectivesName() {
    auto captionIn = [](const UiNode* n) {
        for (const DrawnRun& run : lastRuns) {
            for (const Piece& p : piecesOf(run)) {
                if (holds(n, (run.top + run.bottom) / 2, (p.left + p.right) / 2)) return p.text;
            }
        }
        return std::string();
    };
    const std::string button = captionIn(inGame(kInGameObjectivesButton)), tab = captionIn(inGame(kObjectivesTabs[0]));
    if (button.empty() || button != tab) {
        layoutFault("the objectives button reads \"" + button + "\", the window it opens \"" + tab + "\"");
    }
}

// The campaigns tab: the page's controls and texts (checkPage: the status
// line inside its label and the page's frame), and each mission's number
// drawn inside its box's frame on the map.
void checkCampaignTab() {
    checkPage(scenario(kScenarioPage), "the campaigns tab");
    const auto& entries = CampaignTab_Entries();
    const int32_t shown = CampaignTab_SelectedCampaign();
    if (!CampaignTab_IsTabForm() || shown < 0 || shown >= static_cast<int32_t>(entries.size())) {
        layoutFault("the campaigns tab shows no campaign map");
        return;
    }
    const UiNode* map = scenario(kCampaignTabMap);
    const CampaignGraph& graph = entries[static_cast<size_t>(shown)].graph;
    for (size_t m = 0; m < graph.missions.size(); ++m) {
        const CampaignMapBox b = CampaignMapView_MissionBox(map, static_cast<int32_t>(m));
        const std::string number = std::to_string(graph.missions[m].number);
        const std::string box = "(" + std::to_string(b.innerLeft) + "," + std::to_string(b.innerTop) + "-" +
                                std::to_string(b.innerRight) + "," + std::to_string(b.innerBottom) + ")";
        const DrawnRun* digits = nullptr;
        for (const DrawnRun& run : lastRuns) {
            const int32_t y = (run.inkTop + run.inkBottom) / 2, x = (run.left + run.right) / 2;
            if (run.text == number && x >= b.left && x < b.right && y >= b.top && y < b.bottom) digits = &run;
        }
        if (digits == nullptr) {
            layoutFault("mission " + number + "'s number is not drawn in its box on the campaign map");
        } else if (digits->left < b.innerLeft || digits->right > b.innerRight || digits->inkTop < b.innerTop ||
                   digits->inkBottom > b.innerBottom) {
            layoutFault("mission " + number + "'s number (" + std::to_string(digits->left) + "," +
                        std::to_string(digits->inkTop) + "-" + std::to_string(digits->right) + "," +
                        std::to_string(digits->inkBottom) + ") lies on its box's frame, inside " + box);
        }
    }
}

// Both missions of the sample campaign won, written by the program's own
// progress writer as a player's two wins leave them: each mission's level
// won with the selection that leads on, and the units carried over to the
// second one. Read from the tab's entries (the tab was shown once).
void writeSampleCampaignWins() {
    for (const CampaignTabEntry& entry : CampaignTab_Entries()) {
        if (entry.progressKey != "sample") continue;
        ProgressModel model = CampaignProgress_Load();
        bool changed = false;
        ProgressSection& section = ProgressModel_SectionForCampaign(
            model, entry.progressKey, reinterpret_cast<const CampaignRecord*>(entry.record.data()), &changed);
        const std::vector<CampaignMission>& missions = entry.graph.missions;
        for (size_t m = 0; m < missions.size(); ++m) {
            int32_t selection = 0;
            for (const CampaignBranch& b : entry.graph.branches) {
                if (b.from == static_cast<int32_t>(m)) selection = b.slot;
            }
            ProgressSection_RecordWin(section, missions[m].levelId, static_cast<uint32_t>(selection));
        }
        for (const CampaignBranch& b : entry.graph.branches) {
            if (b.carries == 0) continue;
            ProgressSnapshot& snapshot = section.snapshots[missions[static_cast<size_t>(b.to)].levelId];
            snapshot.sourceLevel = missions[static_cast<size_t>(b.from)].levelId;
            snapshot.selection = b.slot;
        }
        CampaignProgress_Save(model);
        return;
    }
    layoutFault("the campaigns tab has no sample campaign to win");
}

// The map's look before it held the keys' focus, and with it: the pixels
// around the selected mission's box (1 to 3 pixels outside it) change, so
// that the focus shows around the box and not only on its frame or number.
std::vector<uint32_t> unfocusedMap;
void checkFocusedMission() {
    const CampaignMapBox b = CampaignMapView_MissionBox(scenario(kCampaignTabMap), CampaignMapView_Selection());
    const std::vector<uint32_t> screen = E2eScript_CaptureScreen();
    const int32_t width = static_cast<int32_t>(ScreenSurface.width), height = static_cast<int32_t>(ScreenSurface.height);
    if (unfocusedMap.size() != screen.size() || b.right <= b.left) {
        layoutFault("the focused campaign map has no selected mission to look at");
        return;
    }
    uint32_t changed = 0;
    for (int32_t y = std::max(0, b.top - 3); y < std::min(height, b.bottom + 3); ++y) {
        for (int32_t x = std::max(0, b.left - 3); x < std::min(width, b.right + 3); ++x) {
            if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) continue;
            const size_t i = static_cast<size_t>(y) * width + x;
            changed += screen[i] != unfocusedMap[i] ? 1 : 0;
        }
    }
    // At least half of a line around the box.
    const uint32_t least = static_cast<uint32_t>((b.right - b.left + b.bottom - b.top) + 8);
    if (changed < least) {
        layoutFault("the focused mission's box looks as it does without the focus (" + std::to_string(changed) +
                    " pixels around it changed, " + std::to_string(least) + " at least)");
    }
}

// The upgrade window: every text drawn in it lies inside it, and each row's
// text inside its row; the description's lines lie inside the view of its
// scrolling box, and each line ends only where the next line's first word
// (with the space before it) would not fit beside it in that view.
void checkUpgradeWindow() {
    const std::string what = "the upgrade window";
    const UiNode* w = inGame(kInGameUpgradeWindow);
    UiNode* list = inGame(kInGameUpgradeList);
    const UiScrollList* b = UiScrollList_Of(list);
    const int32_t viewLeft = list->left + b->insetX, viewRight = viewLeft + b->viewWidth;
    const int32_t viewTop = list->top + b->insetY, viewBottom = viewTop + b->viewHeight;
    std::vector<const DrawnRun*> lines;
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || run.right <= run.left || !holds(w, (run.inkTop + run.inkBottom) / 2, run.x)) continue;
        if (run.left < w->left || run.right > w->right || run.bottom > w->bottom) {
            layoutFault("\"" + run.text + "\" drawn beyond " + what + " " + boxOf(w));
        }
        for (uint32_t r = 0; r < kUpgradeRows; ++r) {
            const UiNode* row = inGame(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r);
            if (holds(row, (run.inkTop + run.inkBottom) / 2, run.x) && (run.left < row->left || run.right > row->right)) {
                layoutFault("\"" + run.text + "\" drawn beyond its row " + boxOf(row));
            }
        }
        if (run.x < viewLeft || run.x >= viewRight || run.inkTop < viewTop || run.inkTop >= viewBottom) continue;
        lines.push_back(&run);
        if (run.right > viewRight) {
            layoutFault("\"" + run.text + "\" drawn beyond the view of its box (to " + std::to_string(viewRight) + ")");
        }
    }
    std::sort(lines.begin(), lines.end(), [](const DrawnRun* a, const DrawnRun* c) { return a->top < c->top; });
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const DrawnRun& line = *lines[i];
        const DrawnRun& next = *lines[i + 1];
        if (next.glyphs.empty()) continue;
        // The next line's first word, and a space as wide as a space drawn in either line.
        const size_t space = next.text.find(' ');
        const size_t end = space == std::string::npos ? next.glyphs.size() : space;
        const int32_t word = next.glyphs[std::min(end, next.glyphs.size()) - 1].second - next.glyphs[0].first;
        int32_t blank = 0;
        for (const DrawnRun* r : {&line, &next}) {
            const size_t at = r->text.find(' ');
            if (blank == 0 && at != std::string::npos && at < r->glyphs.size()) blank = r->glyphs[at].second - r->glyphs[at].first;
        }
        if (line.right + blank + word <= viewRight) {
            layoutFault("\"" + line.text + "\" ends its line before \"" + next.text.substr(0, end) +
                        "\", which fits beside it (to " + std::to_string(line.right + blank + word) + " of " +
                        std::to_string(viewRight) + ")");
        }
    }
}

// Fails the walk when a stand-in, or a letter the font has no glyph for,
// was drawn anywhere on the way.
void finish() {
    std::string all;
    for (const auto& [text, where] : standIns) all += "\n  \"" + text + "\" in " + where;
    for (const auto& [character, where] : gaps) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", character);
        all += std::string("\n  a gap for ") + code + " in " + where;
    }
    for (const auto& [text, where] : cuts) all += "\n  cut: \"" + text + "\" in " + where;
    for (const std::string& what : layoutFaults) all += "\n  " + what;
    for (const auto& [text, where] : english) all += "\n  English: \"" + text + "\" in " + where;
    if (!standIns.empty() || !gaps.empty() || !cuts.empty() || !layoutFaults.empty() || !english.empty()) {
        E2eScript_Fail("%zu stand-ins, %zu letters without a glyph, %zu cut texts, %zu layout faults and %zu English "
                       "texts in German were drawn:%s",
                       standIns.size(), gaps.size(), cuts.size(), layoutFaults.size(), english.size(), all.c_str());
    }
    E2eScript_Note("no stand-in was drawn");
    E2eScript_Note("no letter was drawn without its glyph");
    E2eScript_Note("no text was cut and every caption sat in its control");
}

// --- the build lists ------------------------------------------------------------
//
// Started with QORVANE_TEXT_WALK_BUILD=1, the walk starts every level of the
// selection's list in turn (its faction setup's Continue and its briefing's
// ready button) and, in its game, rests the pointer on every entry of its
// construction and production lists, one after another: the entry's
// tooltip must be drawn (read back from the glyphs) as its own text, the
// list's caption with the entry's design name, and its bubble must cover
// neither the entry nor any other entry of the lists, nor a text drawn
// there. Then G makes the game fastest and clicks on the production list
// order three buildings (its cheapest entry twice, the next once); while
// they are made, every frame's texts in the lists are checked (a queue
// count and a progress figure on one entry among them), and once they wait
// in the ready list every ready entry is hovered alike. On every frame read, no
// text drawn in the lists or in a bubble lies over another. Alt+Q leaves
// the game (or Continue its results, when the level ended itself), the
// briefing's Back leads to the main menu, whose play block opens the
// selection for the next level. One program run walks every level in one
// language on one screen.

struct BuildList {
    const char* name;
    uint32_t panel, caption;
    const uint32_t* count;
    const uint32_t* items;
    const uint32_t* (*layout)();
};
const BuildList kBuildLists[3] = {
    {"construction", kConstructionPanel, kCaptionTipConstruction, &ConstructionMenuCount, ConstructionMenuItems,
     [] { return static_cast<const uint32_t*>(ConstructionMenuLayouts[ConstructionMenuColumns]); }},
    {"production", kProductionPanel, kCaptionTipProduction, &ProductionMenuCount, ProductionMenuItems,
     [] { return static_cast<const uint32_t*>(ProductionMenuLayouts[ProductionMenuColumns]); }},
    {"ready", kReadyPanel, kCaptionTipReady, &ReadyListCount, ReadyListItems,
     [] { return static_cast<const uint32_t*>(ReadyListLayouts[ReadyListColumns]); }},
};
constexpr uint32_t kModelNameText = 0x18004F;
UiNode* entryNode(const BuildList& list, uint32_t i) { return inGame(list.layout()[i]); }
// The entry's own tooltip text as the drawn runs read it: the list's caption
// with the name of the design's model in place of {0}.
std::string entryText(const BuildList& list, uint32_t i) {
    const uint32_t design = list.items[i];
    const uint32_t tree = design != 0 ? AssetBytes_Get32(Ptr32_ToPointer<void>(design), 12) : 0;
    const std::string name =
        tree != 0 ? flattened(TextResource_Get(kModelNameText + AssetBytes_Get32(Ptr32_ToPointer<void>(tree), 32))) : "";
    std::string text = flattened(TextResource_Get(list.caption));
    if (const size_t at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, name);
    return text;
}
bool inside(const UiTooltipBox& b, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return left < b.right && b.left < right && top < b.bottom && b.top < bottom;
}
// The texts of a run, parted where a gap lies between two characters'
// boxes; blanks at their ends left out.
std::vector<std::string> textsOf(const DrawnRun& run) {
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < run.text.size() && i < run.glyphs.size(); ++i) {
        if (i > 0 && run.glyphs[i].first > run.glyphs[i - 1].second) texts.emplace_back();
        texts.back().push_back(run.text[i]);
    }
    for (std::string& t : texts) {
        const size_t first = t.find_first_not_of(' ');
        t = first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
    }
    return texts;
}
bool runsMeet(const DrawnRun& a, const DrawnRun& b) {
    return a.right > a.left && b.right > b.left && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}
std::string runName(const DrawnRun& r) {
    return "\"" + r.text + "\" (" + std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}
// A fault of the build walk, noted once for its `key` (the fault itself
// when empty) in a row.
std::set<std::string> buildFaultKeys;
void buildFault(const std::string& text, const std::string& key = "") {
    const std::string line = text + " in " + table[at].note;
    if (!buildFaultKeys.insert((key.empty() ? text : key) + " in " + table[at].note).second) return;
    layoutFaults.push_back(line);
    E2eScript_Note(("layout fault: " + line).c_str());
}
// QORVANE_TEXT_WALK_FRAMES=FOLDER: frames of the build walk written there
// as <name>.pcx, for a look.
void buildShot(const std::string& name) {
    const char* folder = std::getenv("QORVANE_TEXT_WALK_FRAMES");
    if (folder == nullptr || folder[0] == 0) return;
    setenv("QORVANE_TEXT_WALK_FRAME", (std::string(folder) + "/" + name + ".pcx").c_str(), 1);
    E2eScript_CheckFrame(name.c_str(), "QORVANE_TEXT_WALK_FRAME_UNUSED", "QORVANE_TEXT_WALK_FRAME");
}
uint32_t levelShown;
// Texts of the frame read last that lie in a shown list's panel or in the
// bubble: none lies over another.
bool countBesideProgress;
void checkListTexts(const UiTooltipBox* bubble) {
    std::vector<const DrawnRun*> runs;
    for (const DrawnRun& run : lastRuns) {
        if (run.text.empty() || run.right <= run.left) continue;
        bool there = bubble != nullptr && inside(*bubble, run.left, run.top, run.right, run.bottom);
        for (const BuildList& list : kBuildLists) {
            const UiNode* panel = inGame(list.panel);
            there = there || (*list.count != 0 && run.left < panel->right && panel->left < run.right &&
                              run.top < panel->bottom && panel->top < run.bottom);
        }
        if (there) runs.push_back(&run);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        for (size_t j = i + 1; j < runs.size(); ++j) {
            if (runsMeet(*runs[i], *runs[j])) {
                // Once per place: a changing figure is the same fault.
                buildFault(runName(*runs[i]) + " drawn over " + runName(*runs[j]),
                           "over at " + std::to_string(runs[i]->x) + "," + std::to_string(runs[i]->top) + " " +
                               std::to_string(runs[j]->top));
            }
        }
    }
    // An entry showing its queued copies and its progress: a figure and a
    // percentage, each a text of its own (a gap parts the texts of a run).
    for (uint32_t l : {0u, 1u}) {
        const BuildList& list = kBuildLists[l];
        for (uint32_t i = 0; i < *list.count && !countBesideProgress; ++i) {
            const UiNode* n = entryNode(list, i);
            bool count = false, progress = false;
            for (const DrawnRun* run : runs) {
                if (run->top < n->top || run->bottom > n->bottom || run->left < n->left || run->right > n->right) {
                    continue;
                }
                for (const std::string& piece : textsOf(*run)) {
                    progress = progress || (piece.size() > 1 && piece.back() == '%');
                    count = count || (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos &&
                                      run->top < (n->top + n->bottom) / 2);
                }
            }
            if (count && progress) {
                countBesideProgress = true;
                buildShot("count_beside_progress");
                E2eScript_Note(("a build entry shows its queued copies and its progress in " + table[at].note).c_str());
            }
        }
    }
}
// Hovers every entry of a list in turn, one per call until it returns true:
// the pointer rests on the entry's centre until its bubble shows, then the
// drawn runs are checked.
struct EntryWalk {
    uint32_t entry = 0;
    bool moved = false;
    uint32_t shownFrames = 0;
    uint32_t hovered = 0;
} entryWalk;
bool hoverEveryEntry(const BuildList& list) {
    checkListTexts(nullptr);
    EntryWalk& w = entryWalk;
    if (w.entry >= *list.count) {
        const std::string line = std::string("the ") + list.name + " list's " + std::to_string(w.hovered) +
                                 " entries show their own tooltips in " + table[at].note;
        E2eScript_Note(line.c_str());
        return true;
    }
    UiNode* n = entryNode(list, w.entry);
    const std::string which = std::string(list.name) + " entry " + std::to_string(w.entry);
    auto next = [&] {
        ++w.entry;
        w.moved = false;
        w.shownFrames = 0;
        E2eScript_Next(E2eScript_Step());
    };
    if (!w.moved) {
        E2eScript_MovePointer((n->top + n->bottom) / 2, (n->left + n->right) / 2);
        w.moved = true;
        return false;
    }
    const char16_t* shownText = nullptr;
    UiTooltipBox bubble{};
    if (!UiTooltip_Shown(&shownText, &bubble) || UiTooltip_HoveredNode() != n) {
        if (E2eScript_StepFrames() > 200) {
            buildFault("the " + which + " shows no tooltip");
            next();
        }
        return false;
    }
    // The frame after the bubble showed drew it with all pages.
    const std::string expected = entryText(list, w.entry);
    const DrawnRun* tip = nullptr;
    for (const DrawnRun& run : lastRuns) {
        if (inside(bubble, run.x, run.top, run.x + 1, run.top + 1) && !run.text.empty()) tip = &run;
    }
    if (tip == nullptr) {
        if (++w.shownFrames > 60) {
            buildFault("the " + which + "'s bubble shows no text");
            next();
        }
        return false;
    }
    if (tip->text != expected) buildFault("the " + which + " shows " + runName(*tip) + ", not \"" + expected + "\"");
    if (tip->left < bubble.left || tip->right > bubble.right || tip->top < bubble.top || tip->bottom > bubble.bottom) {
        buildFault("the " + which + "'s text " + runName(*tip) + " runs out of its bubble");
    }
    for (const BuildList& other : kBuildLists) {
        if (!enabled(inGame(other.panel)) || *other.count == 0) continue;
        for (uint32_t i = 0; i < *other.count; ++i) {
            const UiNode* e = entryNode(other, i);
            if (inside(bubble, e->left, e->top, e->right, e->bottom)) {
                const std::string covered = e == n ? "its entry" : std::string(other.name) + " entry " + std::to_string(i);
                buildFault("the bubble of the " + which + " covers " + covered);
            }
        }
    }
    for (const DrawnRun& run : lastRuns) {
        if (&run == tip || run.text.empty() || run.right <= run.left) continue;
        if (inside(bubble, run.left, run.top, run.right, run.bottom)) {
            buildFault("the bubble of the " + which + " lies over " + runName(run));
        }
    }
    checkListTexts(&bubble);
    if (w.entry < 2) buildShot("level" + std::to_string(levelShown) + "_" + list.name + std::to_string(w.entry));
    ++w.hovered;
    next();
    return false;
}
// Three buildings ordered by clicks on the production list while the money
// lasts: its cheapest entry (the quickest made) twice (one made, one
// queued), the next cheapest once; so the ready list gets three entries of
// two designs, whose making is the walk's longest wait. G makes the game
// fastest first.
uint32_t ordered;
struct OrderWalk {
    uint32_t click = 0;
    bool waiting = false;
    uint32_t queued = 0;
    std::vector<uint32_t> entries;  // by price
} orderWalk;
uint32_t priceOf(uint32_t design) { return AssetBytes_Get32(Ptr32_ToPointer<void>(design), 40); }
uint32_t localFaction() { return reinterpret_cast<WorldContext*>(InGamePageRoot + kInGameGameView)->viewFaction; }
int32_t speedAsked;
void fastest() {
    if (TickStep < kGameSpeedFastest && TickStep != speedAsked) {
        speedAsked = TickStep;
        key(SDL_SCANCODE_G, SDLK_G);
    }
}
bool orderProductionEntries() {
    checkListTexts(nullptr);
    fastest();
    const BuildList& list = kBuildLists[1];
    OrderWalk& w = orderWalk;
    const FactionRecord& record = Factions.records[localFaction()];
    // Each click once it has queued its copy (or a while has passed).
    if (w.waiting && record.queueCount == w.queued && E2eScript_StepFrames() < 40) return false;
    w.waiting = false;
    if (w.entries.empty()) {
        for (uint32_t i = 0; i < *list.count; ++i) w.entries.push_back(i);
        std::stable_sort(w.entries.begin(), w.entries.end(),
                         [&](uint32_t a, uint32_t b) { return priceOf(list.items[a]) < priceOf(list.items[b]); });
        if (w.entries.empty()) return true;
        w.entries.insert(w.entries.begin(), w.entries.front());
        w.entries.resize(std::min<size_t>(w.entries.size(), 3));
    }
    if (w.click >= w.entries.size()) return true;
    const uint32_t entry = w.entries[w.click++];
    // The queue's copies are paid when they are begun.
    int64_t cost = priceOf(list.items[entry]);
    for (uint32_t i = 0; i < std::min(record.queueCount, 64u); ++i) cost += priceOf(record.productionQueue[i]);
    if (cost > record.stockA) return false;
    w.queued = record.queueCount;
    w.waiting = true;
    click(entryNode(list, entry));
    ++ordered;
    E2eScript_Next(E2eScript_Step());
    return false;
}
// The ordered buildings made: the queue empty and the ready list holding
// them. The pointer waits off the lists, as a player's does: the lists hold
// still under a resting pointer, and on a small screen the ready grid's
// coming shortens the build cells.
uint32_t madeFrames;
bool orderedMade() {
    checkListTexts(nullptr);
    fastest();
    if (madeFrames == 0) E2eScript_MovePointer(60, 40);
    const FactionRecord& record = Factions.records[localFaction()];
    if (record.queueCount == 0 && ReadyListCount >= std::min<uint32_t>(ordered, kReadyListCapacity)) return true;
    if (++madeFrames > 4000) {
        buildFault(std::to_string(ordered) + " ordered buildings were not made (" + std::to_string(record.queueCount) +
                   " queued, " + std::to_string(ReadyListCount) + " ready)");
        return true;
    }
    // The row's own limit holds for the whole wait.
    if (E2eScript_StepFrames() > 250) E2eScript_Next(E2eScript_Step());
    return false;
}
// The rows of the selection's level list (read while it shows).
uint32_t buildLevels;
std::vector<Row> buildRows() {
    std::vector<Row> table = {
        {"the main menu", [] { return E2eScript_MainMenuShown(); }, [] {}, always, 3},
        {"the scenario selection", always, [] { E2eScript_Click(kBlocks[0].y(), kBlocks[0].x()); },
         [] {
             if (!E2eScript_OnFrontendPage(12, 10)) return false;
             buildLevels = levelRows();
             return true;
         }},
    };
    for (uint32_t r = 0; r < kWalkedLevelRows; ++r) {
        const std::string level = "level row " + std::to_string(r);
        auto here = [r] { return r < buildLevels; };
        auto lists = [here] { return here() && InGamePageRoot != nullptr && E2eScript_InGamePageOnTop(); };
        table.push_back({"the faction setup of " + level, always,
                         [r, here] {
                             levelShown = r;
                             if (here()) doubleClickRow(kScenarioLevelList, r);
                         },
                         [here] { return !here() || E2eScript_OnFrontendPage(11, 11); }});
        table.push_back({"the briefing of " + level, always,
                         [here] {
                             if (here()) click(scenario(kFactionSetupContinue));
                         },
                         [here] { return !here() || E2eScript_OnFrontendPage(10, 12); }});
        table.push_back({"the game of " + level, always,
                         [here] {
                             if (here()) click(scenario(kBriefingReady));
                         },
                         [here] {
                             if (!here()) return true;
                             if (!E2eScript_InGamePageOnTop()) return false;
                             E2eScript_MovePointer(60, 40);
                             return true;
                         },
                         10});
        for (uint32_t l : {0u, 1u}) {
            table.push_back({std::string("every ") + kBuildLists[l].name + " entry of " + level, always,
                             [] { entryWalk = {}; },
                             [lists, l] { return !lists() || hoverEveryEntry(kBuildLists[l]); }, 1});
        }
        table.push_back({"the production entries ordered in " + level, always,
                         [] {
                             orderWalk = {};
                             ordered = 0;
                             speedAsked = 0;
                         },
                         [lists] { return !lists() || orderProductionEntries(); }, 1});
        table.push_back({"the ordered buildings made in " + level, always,
                         [] { madeFrames = 0; },
                         [lists] { return !lists() || ordered == 0 || orderedMade(); }, 1});
        table.push_back({"every ready entry of " + level, always, [] { entryWalk = {}; },
                         [lists] { return !lists() || hoverEveryEntry(kBuildLists[2]); }, 1});
        // Alt+Q leaves the game; a level that ended itself is left by its
        // results' Continue.
        table.push_back({"the briefing after " + level, always,
                         [here] {
                             if (here()) E2eScript_PushAltQ();
                         },
                         [here] {
                             if (!here()) return true;
                             UiNode* end = InGamePageRoot != nullptr ? inGame(kEndResultsStack) : nullptr;
                             if (end != nullptr && UiPageStack_CurrentPage(end) == 1 &&
                                 enabled(inGame(kEndContinueButton)) && E2eScript_StepFrames() % 30 == 29) {
                                 click(inGame(kEndContinueButton));
                             }
                             return E2eScript_OnFrontendPage(10, 12);
                         }});
        table.push_back({"the main menu after " + level, always,
                         [here] {
                             if (here()) click(scenario(kBriefingDiscard));
                         },
                         [here] { return !here() || E2eScript_MainMenuShown(); }});
        // The next level's row from the selection again (the walk ends on the main menu).
        auto more = [r] { return r + 1 < buildLevels; };
        table.push_back({"the scenario selection after " + level, always,
                         [more] {
                             if (more()) E2eScript_Click(kBlocks[0].y(), kBlocks[0].x());
                         },
                         [more] { return !more() || E2eScript_OnFrontendPage(12, 10); }});
    }
    table.push_back({"Alt+Q pressed", always,
                     [] {
                         if (!countBesideProgress) {
                             layoutFaults.push_back("no build entry showed its queued copies and its progress");
                         }
                         finish();
                         E2eScript_PushAltQ();
                     },
                     always, 0});
    return table;
}

void runStep() {
    // The main menu's blocks by the script's squares; the game's armies by their own test.
    ModelHitTestHook = E2eScript_InGamePageOnTop() ? nullptr : hitTest;
    DrawnText_Chain();
    readTexts();
    if (table.empty()) {
        const char* all = std::getenv("QORVANE_TEXT_WALK_ALL");
        listAll = all != nullptr && all[0] != 0;
        const char* network = std::getenv("QORVANE_TEXT_WALK_NETWORK");
        const char* level = std::getenv("QORVANE_TEXT_WALK_NETWORK_LEVEL");
        const char* build = std::getenv("QORVANE_TEXT_WALK_BUILD");
        if (network != nullptr && network[0] != 0) {
            table = level != nullptr && level[0] != 0 ? networkLevelRows(static_cast<uint32_t>(std::atoi(level)))
                                                      : networkRows();
        } else {
            table = build != nullptr && build[0] != 0 ? buildRows() : rows();
        }
    }
    if (!later.empty()) {
        later.front()();
        later.erase(later.begin());
        return;
    }
    if (at >= table.size()) return;
    Row& row = table[at];
    switch (phase) {
    case Ready:
        if (!row.ready()) return;
        drawnInRow.clear();
        row.act();
        phase = Acted;
        E2eScript_Next(static_cast<int>(at) * 3);
        return;
    case Acted:
        if (!row.done()) {
            if (E2eScript_StepFrames() > 300) E2eScript_Fail("\"%s\" did not come true", row.note.c_str());
            return;
        }
        phase = Settling;
        settled = 0;
        E2eScript_Next(static_cast<int>(at) * 3 + 1);
        return;
    case Settling:
        if (settled++ < row.settle) return;
        if (row.window != 0) checkWindow(row.window);
        if (row.page) row.page();
        E2eScript_Note(row.note.c_str());
        // QORVANE_TEXT_WALK_FRAMES=FOLDER: each row's last frame is written there.
        if (const char* folder = std::getenv("QORVANE_TEXT_WALK_FRAMES"); folder != nullptr && folder[0] != 0) {
            char path[512];
            std::snprintf(path, sizeof path, "%s/row%02zu.pcx", folder, at);
            setenv("QORVANE_TEXT_WALK_FRAME", path, 1);
            E2eScript_CheckFrame(row.note.c_str(), "QORVANE_TEXT_WALK_FRAME", "QORVANE_TEXT_WALK_FRAME");
        }
        ++at;
        phase = Ready;
        E2eScript_Next(static_cast<int>(at) * 3 + 2);
        return;
    }
}

const bool installed = E2eScript_Install("text walk", runStep, describe);

}  // namespace
