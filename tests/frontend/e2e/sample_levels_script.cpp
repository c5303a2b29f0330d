// Linked into a copy of the program for the sample levels' end-to-end test:
// a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the whole sample game directory. Every action is
// pointer or key input pushed into SDL's queue; the script reads the game's
// state only to find where to point and to know when a step has happened.
//
// The walk (QORVANE_LEVELS_MODE=walk): from the main menu, for every level
// of the scenario selection's list in turn (the island, the canyon, the
// outpost, the workshop and the skirmish): the play model opens the
// selection, a double click on the level's row starts it; the title drawn
// in its row is drawn in the faction setup's title and in the briefing's;
// the briefing's ready button starts the game, which is held after a step
// so that the frame shows one known step; every army of every faction
// whose frame lies in the open game view has its model drawn there (the
// frame differs inside it from the same view drawn with the models left
// out); every shown button of the build lists shows its design's picture
// (pixels of the local faction's army colour, blue); Alt+Q leaves the game
// (or the level ends itself and Continue leaves its results page), and the
// prepared level's discard button leads back to the main menu. Alt+Q at the
// end.
//
// The skirmish (QORVANE_LEVELS_MODE=skirmish, started with
// -KARTE=skirmish): Continue and the ready button start the game; the
// player's headquarters and tanks are drawn in their frames and the build
// lists show their pictures; the speed key (G) makes the game fastest; the
// production list's store button has the headquarters make a store, which
// the ready list shows with its picture (the pointer waiting off the lists);
// its button takes it for
// placement, the ghost is drawn at the pointer (and goes with it), and a
// click places it. A computer tank comes into view and is drawn at its
// place; a rubber band selects the player's tanks and a click on that tank
// orders the attack: they fire and it is destroyed; Ctrl and a click on the
// player's own store turn them on it, and they destroy it too; the
// computer's tanks hit the player's base. The quit window's leave button
// gives the game up, the results page shows with the level's title; its
// economy tab shows every faction's units and buildings built, its military
// tab their units and buildings lost and destroyed, each the count the
// faction's record holds (the player's placed store and destroyed tank
// among them), and under them the note of the losses to no enemy (the
// store among them) with its numbers. Its
// Continue leads to the prepared level's briefing, whose discard leads to
// the main menu; Alt+Q.
//
// Giving up (QORVANE_LEVELS_MODE=giveup): for the island, the canyon and
// the skirmish from the scenario selection's level list, the sample
// campaign's first mission from its campaigns tab, and the sample map from
// the custom-maps tab: the level is started as
// a player starts it (the faction setup's Continue, or a double click on the
// mission, and the briefing's ready button); once the game runs, its
// objective box reads the level's objective (the prefix, the objective in
// the program's language whole, on further lines where the box is too
// narrow for one, and its status line) from the glyphs drawn in it; the island's game is
// played with "Show objective" off (a click on its box in the game options
// before it, and another after it) and shows no box. Then the
// options button, the options window's quit button and the quit window's
// give-up button end it: the results page shows the game lost (its winners'
// line names the rival, not the player's faction; for the skirmish its
// economy and military tabs show the counts as above); its Continue leads to the
// briefing of the level prepared again (for the mission: the campaign still
// at its first mission), whose discard leads back to the main menu. Alt+Q at
// the end.
//
// The long skirmish (QORVANE_LEVELS_MODE=long, started with
// -KARTE=skirmish): the game starts as above and runs at the speed it starts
// with, untouched by the player, for two minutes of game time (2,400 steps);
// the player's tanks hold the base meanwhile. Then the held frame is as
// bright as at the start and the build lists offer as many buttons, each
// with its picture. Alt+Q leaves the game, the prepared level's discard
// leads to the main menu; Alt+Q.
//
// Environment (set by the test):
//   QORVANE_LEVELS_MODE   walk, skirmish, giveup or long
//   QORVANE_LEVELS_SHOTS  a folder: the frames checked are written there as <name>.pcx to be looked at
#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "frontend/briefing.h"
#include "frontend/campaign_tab.h"
#include "frontend/end_sequence.h"
#include "frontend/faction_setup.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "frontend/frontend.h"
#include "frontend/results_graph.h"
#include "frontend/scenario_selection.h"
#include "ingame/build_lists.h"
#include "ingame/game_speed.h"
#include "ingame/ingame_page.h"
#include "ingame/objectives_overlay.h"
#include "ingame/window_layouts.h"
#include "platform/display.h"
#include "platform/input.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "session/campaign_record.h"
#include "session/level_world.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/faction.h"
#include "render/model_pick.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1, kComputer = 2;
constexpr uint32_t kLitStep = 31;
// The skirmish's fight is over by this step (about a minute at the fastest speed).
constexpr uint32_t kLastStep = 1500;
// Two minutes of game time at the speed the game starts with (20 steps a
// second).
constexpr uint32_t kLongStep = 2 * 60 * 20;
// The walk's levels, by their catalog names.
constexpr const char* kLevels[] = {"sample.", "canyon.", "outpost.", "workshop.", "skirmish."};
// The levels given up: by their rows in the level list, or (no row) the
// sample campaign's first mission.
// A case with `customMap` set starts the custom-maps tab's first row, the
// sample map.
// The objective box of each level (shown with "Show objective" on: the
// island is played with it off) in English and German as the drawn glyphs
// read (letters above 0x7F as '?'), and the beginning of its status line
// (none: no status line).
struct Objective {
    const char* english;
    const char* german;
    const char* englishStatus;
    const char* germanStatus;
};
constexpr Objective kDestroyGreen = {"Destroy enemy Green", "Gegner Gr?n vernichten", "Enemy units: ",
                                     "Gegnerische Einheiten: "};
constexpr Objective kDestroyBuildings = {"Destroy all enemy buildings", "Alle feindlichen Geb?ude zerst?ren", nullptr,
                                         nullptr};
struct GiveUpCase {
    const char* row;
    const char* name;
    Objective objective;
    bool customMap = false;
};
constexpr GiveUpCase kGiveUps[] = {{"sample.", "island", kDestroyGreen},
                                   {"canyon.", "canyon", kDestroyBuildings},
                                   {"skirmish.", "skirmish", kDestroyBuildings},
                                   {nullptr, "mission", kDestroyGreen},
                                   {"samplemap", "custom map", kDestroyGreen, true}};
// The first level is played with "Show objective" off, the others with it on.
bool objectiveWanted(uint32_t giveUpIndex) { return giveUpIndex != 0; }
// The options block (ROM record 3) on a square of the screen beside the
// play block's.
constexpr uint32_t kOptionsRecord = 3;
constexpr int32_t kOptionsLeft = 160, kOptionsTop = 40, kOptionsRight = 240, kOptionsBottom = 120;

enum Step {
    // The walk.
    AwaitMenu,
    AwaitScenario,
    AwaitLevelsTab,
    AwaitLevelRow,
    AwaitFactionSetup,
    CheckFactionSetup,
    AwaitBriefing,
    CheckBriefing,
    AwaitGame,
    CheckGame,
    CheckModels,
    AwaitLeft,
    AwaitDiscarded,
    // The skirmish.
    SkirmishFactionSetup,
    SkirmishCheckFactionSetup,
    SkirmishBriefing,
    SkirmishCheckBriefing,
    SkirmishGame,
    SkirmishCheckGame,
    SkirmishCheckModels,
    AwaitFastest,
    AwaitStoreReady,
    AwaitPlacement,
    CheckGhost,
    CheckGhostMoved,
    AwaitPlaced,
    AwaitComputerTank,
    CheckComputerTank,
    CheckComputerModel,
    DragBand,
    AwaitSelection,
    AwaitOrder,
    AwaitTankDestroyed,
    HoldCtrlOverOwnStore,
    ClickOwnStore,
    ReleaseCtrl,
    AwaitOwnStoreDestroyed,
    AwaitBaseHit,
    AwaitOptions,
    AwaitQuitWindow,
    AwaitResults,
    CheckResults,
    AwaitBriefingAgain,
    AwaitMenuAgain,
    // The results page's economy and military tabs (the skirmish and its
    // give-up), then the step in `afterTabs`.
    CheckEconomyTab,
    CheckMilitaryTab,
    // Giving up.
    GiveUpMenu,
    GiveUpScenario,
    GiveUpLevelsTab,
    GiveUpCustomMapsTab,
    GiveUpLevelRow,
    GiveUpFactionSetup,
    GiveUpCampaignTab,
    GiveUpCampaign,
    GiveUpBriefing,
    GiveUpGame,
    GiveUpObjective,
    GiveUpOptions,
    GiveUpQuitWindow,
    GiveUpResults,
    GiveUpCheckResults,
    GiveUpBriefingAgain,
    GiveUpDiscarded,
    // "Show objective" set on the game options page between two levels.
    ObjectiveOptions,
    ObjectiveAdvanced,
    ObjectiveClicked,
    ObjectiveBack,
    // The long skirmish.
    LongAwaitLater,
    LongCheckLater,
    LongLeft,
    AwaitEnd,
};

uint32_t steady;
uint32_t level;
std::string title;
int afterTabs;
std::string tabsShotPrefix;
decltype(ModelHitTestHook) gameModelHitTest;

// --- pages and nodes ------------------------------------------------------------

UiNode* frontendNode(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool shown(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
void parkPointer() { E2eScript_MovePointer(40, 240); }
uint32_t storeClickFrame;

void describe(char* out, size_t size) {
    std::snprintf(out, size,
                  "level %u, pointer %d,%d, view %u, page %u, step %u, game flags %#x, held %d, speed %d, the computer's "
                  "faction: %u units and %u buildings built, %u units lost, balance %d; play states %u %u %u %u",
                  level, MouseState.x, MouseState.y, E2eScript_CurrentView(), E2eScript_CurrentPage(),
                  Factions.tickNumber, GameFlagWord, GameViewHold_Held() ? 1 : 0, TickStep, Factions.records[kComputer].unitsBuilt,
                  Factions.records[kComputer].buildingsBuilt, Factions.records[kComputer].unitsLost,
                  Factions.records[kComputer].stockA, Factions.playState[0], Factions.playState[1], Factions.playState[2],
                  Factions.playState[3]);
}

// Writes the frame to QORVANE_LEVELS_SHOTS/<name>.pcx when that is set.
// A note with the bytes of audio output written so far, between which the
// test reads the mix.
void noteWithAudio(const char* text) {
    E2eScript_Note((std::string(text) + "; audio bytes " + std::to_string(E2eScript_AudioBytes())).c_str());
}

void shot(const std::string& name) { E2eScript_WriteFrameInto("QORVANE_LEVELS_SHOTS", name); }

// --- drawn texts ----------------------------------------------------------------

// The text drawn on the row of the level list at `row`, right of its name
// column: the level's title as the list shows it.
std::string rowTitle(const std::vector<DrawnRun>& runs, uint32_t row) {
    const UiListBox* list = UiListBox_Of(frontendNode(kScenarioLevelList));
    const int32_t top = list->node.top + list->rowHeight * static_cast<int32_t>(row);
    std::string best;
    for (const DrawnRun& run : runs) {
        if (run.top < top - 2 || run.top >= top + list->rowHeight || run.x < list->node.left ||
            run.x >= list->node.right) {
            continue;
        }
        if (run.text.rfind("The ", 0) == 0) best = run.text;
    }
    return best;
}
// Fails unless some run drawn since the last take holds the level's title.
void expectTitleDrawn(const char* where) {
    const std::vector<DrawnRun> runs = DrawnText_Take();
    for (const DrawnRun& run : runs) {
        if (run.text.find(title) != std::string::npos) {
            const std::string line = std::string(where) + " shows \"" + run.text + "\"";
            E2eScript_Note(line.c_str());
            return;
        }
    }
    std::string seen;
    for (const DrawnRun& run : runs) seen += " \"" + run.text + "\"";
    E2eScript_Fail("%s does not show the title \"%s\"; drawn:%s", where, title.c_str(), seen.c_str());
}

// --- armies and their frames ----------------------------------------------------

using Rect = ScreenRect;
WorldObject* rootOf(const Army* army) { return GameView_RootOf(army); }
Rect boundsOf(const Army* army) { return GameView_BoundsOf(army); }
std::vector<Army*> armies(uint32_t faction, bool buildings, bool units) {
    std::vector<Army*> found;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node == 0 || a.faction != faction || a.runtime == 0) continue;
        const ModelDefinition* definition = ModelRuntime_Definition(Ptr32_ToPointer<ModelRuntime>(a.runtime));
        const bool building = definition != nullptr && LevelWorld_ClassSettlesAsBuilding(AssetBytes_Get32(definition, 76));
        if (building ? buildings : units) found.push_back(&a);
    }
    return found;
}
bool overlaps(const Rect& a, const UiNode* n) {
    return a.left < n->right && n->left < a.right && a.top < n->bottom && n->top < a.bottom;
}
// The frame lies in the game view, clear of the side panels and lists
// drawn over it.
bool inOpenView(const Rect& r) {
    const UiNode* view = node(kInGameGameView);
    if (r.left >= r.right || r.top >= r.bottom || r.left < view->left || r.top < view->top || r.right > view->right ||
        r.bottom > view->bottom) {
        return false;
    }
    for (uint32_t panel : {kConstructionPanel, kProductionPanel, kReadyPanel, uint32_t{kInGameSidePanel}}) {
        if (shown(node(panel)) && overlaps(r, node(panel))) return false;
    }
    return true;
}
// The armies the local player sees whole in the open view: their frames
// there, their models not hidden (the tint's alpha fades a model in and out
// as the fog of war uncovers and hides it).
std::vector<Army*> inView(const std::vector<Army*>& all) {
    std::vector<Army*> out;
    for (Army* a : all) {
        if ((rootOf(a)->tint >> 24) != 0 && inOpenView(boundsOf(a))) out.push_back(a);
    }
    return out;
}

// The models are drawn: inside each frame at least a third of the pixels
// differ from the same view drawn with the models left out (their tint's
// alpha cleared for a frame).
std::vector<uint32_t> drawnFrame;
std::vector<Rect> frames;
void leaveModelsOut(const std::vector<Army*>& checked) {
    drawnFrame = E2eScript_CaptureScreen();
    frames.clear();
    for (Army* a : checked) frames.push_back(boundsOf(a));
    GameView_LeaveModelsOut();
}
void expectModelsDrawn(const char* note) {
    const std::vector<uint32_t> bare = E2eScript_CaptureScreen();
    GameView_RestoreModels();
    const int32_t w = static_cast<int32_t>(ScreenSurface.width);
    for (const Rect& r : frames) {
        uint32_t inside = 0, covered = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                const size_t i = size_t(y) * w + x;
                ++inside;
                covered += drawnFrame[i] != bare[i] ? 1 : 0;
            }
        }
        if (inside < 16 || covered * 3 < inside) {
            E2eScript_Fail("a model covers %u of the %u pixels of its frame at %d,%d - %d,%d", covered, inside, r.left,
                           r.top, r.right, r.bottom);
        }
    }
    const std::string line = std::string(note) + " (" + std::to_string(frames.size()) + " frames)";
    E2eScript_Note(line.c_str());
}

// Every shown button of the build lists shows its design's picture: a
// tenth of its pixels at least in the local faction's army colour, blue.
uint32_t expectBuildPictures(const std::vector<uint32_t>& screen) {
    const int32_t w = static_cast<int32_t>(ScreenSurface.width);
    uint32_t buttons = 0;
    const struct {
        uint32_t panel, count;
        const uint32_t* layout;
    } lists[] = {{kConstructionPanel, ConstructionMenuCount, ConstructionMenuLayouts[ConstructionMenuColumns]},
                 {kProductionPanel, ProductionMenuCount, ProductionMenuLayouts[ProductionMenuColumns]},
                 {kReadyPanel, ReadyListCount, ReadyListLayouts[ReadyListColumns]}};
    for (const auto& list : lists) {
        if (!shown(node(list.panel))) continue;
        for (uint32_t i = 0; i < list.count; ++i) {
            const UiNode* b = node(list.layout[i]);
            if (!shown(b)) continue;
            uint32_t inside = 0, blue = 0;
            for (int32_t y = std::max(b->top, 0); y < b->bottom; ++y) {
                for (int32_t x = std::max(b->left, 0); x < b->right && x < w; ++x) {
                    const uint32_t p = screen[size_t(y) * w + x];
                    const int32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
                    ++inside;
                    blue += bl > r + 24 && bl > g + 24 ? 1 : 0;
                }
            }
            if (inside == 0 || blue * 10 < inside) {
                E2eScript_Fail("build button %u at %d,%d shows no picture (%u of %u pixels blue)", i, b->left, b->top, blue,
                               inside);
            }
            ++buttons;
        }
    }
    return buttons;
}

// The mean brightness (the sum of the three channels, 0..765) of the frame.
uint32_t meanBrightness(const std::vector<uint32_t>& screen) {
    uint64_t sum = 0;
    for (const uint32_t p : screen) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return screen.empty() ? 0 : static_cast<uint32_t>(sum / screen.size());
}
bool longMode;
// The brightness and the build buttons of the last held frame checked.
uint32_t heldBrightness, heldButtons;

// Checks the frame of the held game: the armies in view drawn, the build
// lists' pictures; the models are then left out for the next frame.
void checkHeldGame(const std::string& name) {
    shot(name);
    std::vector<Army*> checked;
    for (uint32_t f = 1; f < 8; ++f) {
        for (Army* a : inView(armies(f, true, true))) checked.push_back(a);
    }
    if (checked.empty()) E2eScript_Fail("no army lies in the open view");
    const std::vector<uint32_t> screen = E2eScript_CaptureScreen();
    const uint32_t buttons = expectBuildPictures(screen);
    if (buttons == 0) E2eScript_Fail("no build list offers anything");
    heldBrightness = meanBrightness(screen);
    heldButtons = buttons;
    const std::string line = "the build lists' " + std::to_string(buttons) + " buttons show their pictures";
    E2eScript_Note(line.c_str());
    leaveModelsOut(checked);
}

// --- the skirmish's fight -------------------------------------------------------

std::vector<Army*> tanks;
Army* target;
Rect band;
int32_t bandStep;
uint32_t progressTick;
std::vector<std::pair<ModelRuntime*, int32_t>> baseHealth;
uint32_t targetNode;
bool hitByLocal;
Army* ownStore;
uint32_t ownStoreNode;
int32_t speedSeen;
uint32_t storesBefore;
struct {
    int32_t y, x;
} place;
std::vector<uint32_t> ghostFrame;

std::vector<Army*> armiesOfDesign(uint32_t design) {
    std::vector<Army*> found;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node != 0 && a.asset == design && a.faction == kLocal) found.push_back(&a);
    }
    return found;
}
// The position of the design in the production list, or -1.
int32_t productionItem(uint32_t design) {
    for (uint32_t i = 0; i < ProductionMenuCount; ++i) {
        const void* record = Ptr32_ToPointer<const void>(ProductionMenuItems[i]);
        if (record != nullptr && AssetBytes_Get32(record, 8) == design) return static_cast<int32_t>(i);
    }
    return -1;
}

// A step that waits for the game starts its frame count again while the
// game steps on, so that only a game that stands still fails it.
void keepWaitingWhileStepping() {
    if (Factions.tickNumber > kLastStep) E2eScript_Fail("the game reached step %u, still waiting", kLastStep);
    GameRoad_StepsAreProgress(&progressTick);
}
Army* computerTankInView() {
    for (Army* a : inView(armies(kComputer, false, true))) {
        if (a->asset == kSkirmishTank) return a;
    }
    return nullptr;
}

// --- giving up ------------------------------------------------------------------

uint32_t giveUp;
const GiveUpCase& giveUpCase() { return kGiveUps[giveUp]; }
const CampaignRecordHeader* heldCampaign() { return static_cast<const CampaignRecordHeader*>(FrontendCampaignRecord); }
void giveUpShot(const char* what) { shot(std::string("giveup_") + giveUpCase().name + "_" + what); }
void giveUpNote(const char* what) {
    const std::string line = std::string(giveUpCase().name) + ": " + what;
    E2eScript_Note(line.c_str());
}
// A double click at a screen point, as a player opens a row or a mission.
void doubleClick(int32_t y, int32_t x) {
    E2eScript_MovePointer(y, x);
    for (uint8_t click = 1; click <= 2; ++click) {
        E2eScript_PressButton(y, x, true, click);
        E2eScript_PressButton(y, x, false, click);
    }
}
// A faction's name as the results page writes it (its colour command first).
// --- the results page's tabs ------------------------------------------------------

constexpr uint32_t kResultsTabButtons[3] = {1412, 1508, 1604};
constexpr uint32_t kResultsGraphStack = 940;

// A text as the drawn runs hold it (characters above 0x7F as '?').
std::string drawnForm(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// Clicks the results page's tab `tab` (1 economy, 2 military) and goes on
// to `next` once the tab's table is drawn.
void clickResultsTab(uint32_t tab, int next) {
    E2eScript_ClickBox(node(kResultsTabButtons[tab]));
    DrawnText_Take();
    E2eScript_Next(next);
}

// A caption with the numbers in place of {0} and {1}, as the note draws it.
std::string withNumbers(uint32_t caption, uint32_t first, uint32_t second) {
    std::u16string text = TextResource_Get(caption);
    for (const auto& [mark, value] : {std::pair{u"{0}", first}, std::pair{u"{1}", second}}) {
        const std::string digits = std::to_string(value);
        text.replace(text.find(mark), 3, std::u16string(digits.begin(), digits.end()));
    }
    return drawnForm(text.c_str());
}
// A faction's name as it is drawn: its colour command left out.
std::string drawnName(uint32_t faction) {
    const char16_t* name = TextResource_Get(kResultsFactionNameText + Factions.records[faction].colour);
    if (name != nullptr && RichText_IsCommand(name[0]) && RichText_Code(name[0]) == kRichTextFormat6) name += 9;
    return drawnForm(name);
}
// The military tab's note under its counts, in the program's language: a
// line for each faction that lost anything to no enemy, naming it, with its
// units and buildings; what was so lost before a load; and its last line
// on how such losses come about below them; nothing when there are none.
// A line may be drawn as one run or as the name's run and the rest's.
void expectLostToNoEnemy(const std::vector<DrawnRun>& runs) {
    std::vector<std::string> lines;
    int64_t restUnits = 0, restBuildings = 0;
    for (uint32_t f = 0; f < 8; ++f) {
        const FactionRecord& r = Factions.records[f];
        if (f != 0) {
            restUnits += int64_t{r.unitsLost} - FactionLostToNoEnemy.units[f];
            restBuildings += int64_t{r.buildingsLost} - FactionLostToNoEnemy.buildings[f];
            const uint32_t units = FactionLostToNoEnemy.units[f], buildings = FactionLostToNoEnemy.buildings[f];
            if (units != 0 || buildings != 0) {
                lines.push_back(drawnName(f) + withNumbers(kCaptionResultsLostToNoEnemy, units, buildings));
            }
        }
        restUnits -= r.unitsDestroyed;
        restBuildings -= r.buildingsDestroyed;
    }
    if (restUnits > 0 || restBuildings > 0) {
        lines.push_back(withNumbers(kCaptionResultsLostBeforeLoad, static_cast<uint32_t>(std::max<int64_t>(restUnits, 0)),
                                    static_cast<uint32_t>(std::max<int64_t>(restBuildings, 0))));
    }
    const std::string why = drawnForm(TextResource_Get(kCaptionResultsLostToNoEnemyWhy));
    // The drawn lines: runs on one line joined.
    std::vector<std::pair<int32_t, std::string>> drawn;
    for (const DrawnRun& run : runs) {
        if (!drawn.empty() && drawn.back().first == run.top) {
            drawn.back().second += run.text;
        } else {
            drawn.push_back({run.top, run.text});
        }
    }
    int32_t lastTop = INT32_MIN;
    bool whyDrawn = false;
    for (const auto& [top, text] : drawn) whyDrawn = whyDrawn || text == why;
    if (lines.empty()) {
        if (whyDrawn) E2eScript_Fail("the military tab notes losses to no enemy where there are none");
        return;
    }
    std::string noted = "the military tab notes:";
    for (const std::string& line : lines) {
        int32_t at = INT32_MIN;
        for (const auto& [top, text] : drawn) {
            if (text == line) at = top;
        }
        if (at == INT32_MIN) E2eScript_Fail("the military tab's note lacks the line \"%s\"", line.c_str());
        if (at <= lastTop) E2eScript_Fail("the military tab's note line \"%s\" is not below the one before", line.c_str());
        lastTop = at;
        noted += " \"" + line + "\"";
    }
    bool below = false;
    for (const auto& [top, text] : drawn) below = below || (text == why && top > lastTop);
    if (!below) E2eScript_Fail("the military tab's note lacks its last line \"%s\"", why.c_str());
    E2eScript_Note((noted + " " + why).c_str());
}

// Fails unless the shown tab is `tab` and its table draws, for every row
// kind of `kinds`, its label and beside it, one cell per faction in the
// game in faction order, the count the faction's record holds; notes what
// was drawn.
void expectTabCounts(uint32_t tab, std::initializer_list<uint32_t> kinds, const char* what) {
    if (UiPageStack_CurrentPage(node(kResultsGraphStack)) != tab) E2eScript_Fail("the %s tab is not shown", what);
    const std::vector<DrawnRun> runs = DrawnText_Take();
    std::string line = std::string("the ") + what + " tab shows";
    for (uint32_t kind : kinds) {
        const std::string label = drawnForm(TextResource_Get(FrontendResultsGraph_LabelText(kind)));
        // The table is drawn at every frame: the row of the last draw. The
        // label and the cell beside it may read as one run (their glyphs
        // lie on one line); the other cells follow it in drawing order.
        // (A longer text that begins with the label, the note under the
        // counts, is no row.)
        size_t at = runs.size();
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::string& text = runs[i].text;
            if (text.rfind(label, 0) == 0 &&
                (text.size() == label.size() || std::isdigit(static_cast<unsigned char>(text[label.size()])) ||
                 text[label.size()] == '-')) {
                at = i;
            }
        }
        if (at == runs.size()) E2eScript_Fail("the %s tab draws no row \"%s\"", what, label.c_str());
        std::vector<std::string> cells;
        if (runs[at].text.size() > label.size()) cells.push_back(runs[at].text.substr(label.size()));
        for (size_t i = at + 1; i < runs.size() && runs[i].top == runs[at].top; ++i) cells.push_back(runs[i].text);
        line += " " + label + ":";
        size_t j = 0;
        for (uint32_t f = 1; f <= 7; ++f) {
            if (Factions.playState[f] == 0) continue;
            uint32_t value = 0;
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(&Factions.records[f]) + 152 + 4 * (kind - 8), 4);
            if (j >= cells.size() || cells[j] != std::to_string(value)) {
                E2eScript_Fail("the %s tab's row \"%s\" does not show %u for faction %u", what, label.c_str(), value, f);
            }
            line += " " + cells[j++];
        }
        if (j != cells.size()) E2eScript_Fail("the %s tab's row \"%s\" shows more cells than factions", what, label.c_str());
    }
    E2eScript_Note(line.c_str());
    if (tab == 2) expectLostToNoEnemy(runs);
}

// --- the objective box -------------------------------------------------------------

bool hitOptionsModel(int32_t y, int32_t x, const WorldObject* object, const void*, int32_t* depth) {
    if (object != E2eScript_InstanceOf(kOptionsRecord) || x < kOptionsLeft || x >= kOptionsRight || y < kOptionsTop ||
        y >= kOptionsBottom) {
        return false;
    }
    *depth = 1000;
    return true;
}
UiNode* optionsNode(uint32_t offset) { return OptionsNode(FrontendRoot, offset); }

// The objective box over the game view, read back from the glyphs drawn in
// it: with "Show objective" on, the prefix and the level's objective in the
// program's language on its first lines and the status on its last; with
// it off no box and no prefix anywhere.
void expectObjectiveBox(const std::vector<DrawnRun>& runs, bool wanted) {
    const bool german = TextLanguage_IsGerman();
    const std::string prefix = german ? "Ziel: " : "Objective: ";
    int32_t box[4] = {};
    const bool laid = ObjectivesOverlay_Layout(box, nullptr);
    bool prefixSeen = false;
    for (const DrawnRun& run : runs) prefixSeen = prefixSeen || run.text.rfind(prefix, 0) == 0;
    if (!wanted) {
        if (laid || prefixSeen) E2eScript_Fail("the objective box shows with \"Show objective\" off");
        giveUpNote("with \"Show objective\" off no objective box is drawn");
        return;
    }
    if (!laid) E2eScript_Fail("no objective box is laid out with \"Show objective\" on");
    // The box's lines: the runs drawn inside it, joined by line in drawing order.
    std::vector<std::pair<int32_t, std::string>> lines;
    for (const DrawnRun& run : runs) {
        if (run.x < box[0] || run.x >= box[2] || run.top < box[1] || run.top >= box[3]) continue;
        if (lines.empty() || std::abs(lines.back().first - run.top) > 8) {
            lines.push_back({run.top, run.text});
        } else {
            lines.back().second += run.text;
        }
    }
    const Objective& o = giveUpCase().objective;
    // The objective's lines (it wraps at words where the box is narrow), then
    // the status line, the last, where the level has one.
    const char* status = german ? o.germanStatus : o.englishStatus;
    const size_t objectiveLines = lines.size() - (status != nullptr && !lines.empty() ? 1 : 0);
    std::string first;
    for (size_t i = 0; i < objectiveLines; ++i) first += (i == 0 ? "" : " ") + lines[i].second;
    if (objectiveLines == 0 || first.rfind(prefix, 0) != 0 || first.substr(prefix.size()) != (german ? o.german : o.english)) {
        E2eScript_Fail("the objective box reads \"%s\", not \"%s%s\"", first.c_str(), prefix.c_str(),
                       german ? o.german : o.english);
    }
    const std::string second = status != nullptr && lines.size() > 1 ? lines.back().second : "";
    if (status != nullptr && (lines.size() < 2 || second.rfind(status, 0) != 0 || second.size() == std::strlen(status))) {
        E2eScript_Fail("the objective box's status line reads \"%s\"", second.c_str());
    }
    giveUpNote(("the objective box reads \"" + first + (second.empty() ? "" : " / " + second) + "\"").c_str());
}

void runStep() {
    DrawnText_Chain();
    if (E2eScript_Frame() == 1) {
        gameModelHitTest = ModelHitTestHook;
        GameViewHold_Install();
        const char* mode = std::getenv("QORVANE_LEVELS_MODE");
        longMode = mode != nullptr && std::string(mode) == "long";
        if (mode != nullptr && (std::string(mode) == "skirmish" || longMode)) E2eScript_Next(SkirmishFactionSetup);
        if (mode != nullptr && std::string(mode) == "giveup") E2eScript_Next(GiveUpMenu);
    }
    switch (E2eScript_Step()) {
    // --- the walk ---
    case AwaitMenu:
        if (!GameRoad_MenuSettled()) return;
        if (level == std::size(kLevels)) {
            E2eScript_PushQuit();
            E2eScript_Next(AwaitEnd);
            return;
        }
        // The sample's menu models have no bounding boxes: the play model
        // is placed on a square of the screen for the click.
        ModelHitTestHook = E2eScript_HitPlayModel;
        E2eScript_ClickPlayModel();
        steady = 0;
        E2eScript_Next(AwaitScenario);
        return;
    case AwaitScenario:
        if (!E2eScript_Settled(12, 10, &steady)) return;
        ModelHitTestHook = gameModelHitTest;
        if (UiButton_IsChecked(frontendNode(kScenarioLevelsTab)) == 0) E2eScript_ClickBox(frontendNode(kScenarioLevelsTab));
        E2eScript_Next(AwaitLevelsTab);
        return;
    case AwaitLevelsTab:
        if (UiButton_IsChecked(frontendNode(kScenarioLevelsTab)) == 0 || E2eScript_StepFrames() < 2) return;
        DrawnText_Take();
        E2eScript_Next(AwaitLevelRow);
        return;
    case AwaitLevelRow: {
        // A frame drawn with the list as it is.
        if (E2eScript_StepFrames() < 2) return;
        const int32_t row = E2eScript_LevelRow(kLevels[level]);
        if (row < 0) E2eScript_Fail("the level list has no row %s", kLevels[level]);
        title = rowTitle(DrawnText_Take(), static_cast<uint32_t>(row));
        if (title.size() <= 4) E2eScript_Fail("the row of %s shows no title", kLevels[level]);
        const std::string line = std::string("the list shows ") + kLevels[level] + " as \"" + title + "\"";
        E2eScript_Note(line.c_str());
        const UiListBox* list = UiListBox_Of(frontendNode(kScenarioLevelList));
        const int32_t y = list->node.top + list->rowHeight * row + list->rowHeight / 2, x = list->node.left + 12;
        E2eScript_MovePointer(y, x);
        for (uint8_t click = 1; click <= 2; ++click) {
            E2eScript_PressButton(y, x, true, click);
            E2eScript_PressButton(y, x, false, click);
        }
        E2eScript_Next(AwaitFactionSetup);
        return;
    }
    case AwaitFactionSetup:
        if (!GameRoad_FactionSetupSettled()) return;
        DrawnText_Take();
        E2eScript_Next(CheckFactionSetup);
        return;
    case CheckFactionSetup:
        if (E2eScript_StepFrames() < 2) return;
        expectTitleDrawn("the faction setup");
        GameRoad_PressContinue();
        E2eScript_Next(AwaitBriefing);
        return;
    case AwaitBriefing:
        if (!GameRoad_BriefingSettled()) return;
        DrawnText_Take();
        E2eScript_Next(CheckBriefing);
        return;
    case CheckBriefing:
        if (E2eScript_StepFrames() < 2) return;
        expectTitleDrawn("the briefing");
        GameViewHold_After(kLitStep);
        GameRoad_PressReady();
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (!E2eScript_InGamePageOnTop()) return;
        parkPointer();
        E2eScript_Next(CheckGame);
        return;
    case CheckGame:
        if (!GameViewHold_Drawn()) return;
        checkHeldGame(std::string("walk_") + std::string(kLevels[level], std::strlen(kLevels[level]) - 1));
        E2eScript_Next(CheckModels);
        return;
    case CheckModels:
        if (E2eScript_StepFrames() < 2) return;
        expectModelsDrawn("every army in view is drawn inside its frame");
        GameViewHold_Release();
        // Alt+Q leaves the game (the outpost may end itself first).
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitLeft);
        return;
    case AwaitLeft:
        if (InGamePageRoot != nullptr && UiPageStack_CurrentPage(node(kEndResultsStack)) == 1 &&
            shown(node(kEndContinueButton)) && E2eScript_StepFrames() % 30 == 29) {
            GameRoad_PressResultsContinue();
        }
        if (!GameRoad_BriefingAgainSettled()) return;
        GameRoad_PressDiscard();
        E2eScript_Next(AwaitDiscarded);
        return;
    case AwaitDiscarded:
        if (!GameRoad_MenuSettled()) return;
        E2eScript_Note("the game left, its discard led to the main menu");
        ++level;
        E2eScript_Next(AwaitMenu);
        return;

    // --- the skirmish ---
    case SkirmishFactionSetup:
        if (!GameRoad_FactionSetupSettled()) return;
        title = TextLanguage_IsGerman() ? "Das Gefecht" : "The skirmish";
        DrawnText_Take();
        E2eScript_Next(SkirmishCheckFactionSetup);
        return;
    case SkirmishCheckFactionSetup:
        if (E2eScript_StepFrames() < 2) return;
        expectTitleDrawn("the faction setup");
        GameRoad_PressContinue();
        E2eScript_Next(SkirmishBriefing);
        return;
    case SkirmishBriefing:
        if (!GameRoad_BriefingSettled()) return;
        DrawnText_Take();
        E2eScript_Next(SkirmishCheckBriefing);
        return;
    case SkirmishCheckBriefing:
        if (E2eScript_StepFrames() < 2) return;
        expectTitleDrawn("the briefing");
        GameViewHold_After(kLitStep);
        GameRoad_PressReady();
        E2eScript_Next(SkirmishGame);
        return;
    case SkirmishGame:
        if (!E2eScript_InGamePageOnTop()) return;
        parkPointer();
        E2eScript_Next(SkirmishCheckGame);
        return;
    case SkirmishCheckGame: {
        if (!GameViewHold_Drawn()) return;
        tanks = inView(armies(kLocal, false, true));
        if (tanks.size() != kSkirmishSampleTanks) {
            E2eScript_Fail("%zu of the player's tanks lie in view, not %u", tanks.size(), kSkirmishSampleTanks);
        }
        if (inView(armies(kLocal, true, false)).empty()) E2eScript_Fail("the headquarters is not in view");
        for (Army* a : armies(kLocal, true, false)) {
            ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(a->runtime);
            baseHealth.emplace_back(runtime, runtime->health);
        }
        checkHeldGame("skirmish_start");
        E2eScript_Next(SkirmishCheckModels);
        return;
    }
    case SkirmishCheckModels:
        if (E2eScript_StepFrames() < 2) return;
        expectModelsDrawn("the player's headquarters and tanks are drawn inside their frames");
        GameViewHold_Release();
        if (longMode) {
            // The long run keeps the speed the game starts with.
            progressTick = Factions.tickNumber;
            E2eScript_Next(LongAwaitLater);
            return;
        }
        speedSeen = TickStep;
        E2eScript_TapKey(SDL_SCANCODE_G, SDLK_G);
        E2eScript_Next(AwaitFastest);
        return;
    case AwaitFastest:
        // One press at a time, each once the last has acted.
        if (TickStep == kGameSpeedFastest) {
            E2eScript_Note("G made the game fastest");
            // The production list: the headquarters makes a store.
            const int32_t item = productionItem(kSkirmishStore);
            if (item < 0) E2eScript_Fail("the production list offers no store");
            storesBefore = static_cast<uint32_t>(armiesOfDesign(kSkirmishStore).size());
            E2eScript_ClickCentre(node(ProductionMenuLayouts[ProductionMenuColumns][item]));
            storeClickFrame = E2eScript_Frame();
            progressTick = Factions.tickNumber;
            E2eScript_Next(AwaitStoreReady);
            return;
        }
        if (TickStep != speedSeen) {
            speedSeen = TickStep;
            E2eScript_TapKey(SDL_SCANCODE_G, SDLK_G);
        }
        return;
    case AwaitStoreReady: {
        // The pointer leaves the lists (a frame after the click) while the
        // store is made: the lists hold still under a resting pointer, and
        // the ready grid's coming shortens the build cells on a small screen.
        if (E2eScript_Frame() == storeClickFrame + 1) parkPointer();
        keepWaitingWhileStepping();
        if (ReadyListCount == 0 || !shown(node(ReadyListLayouts[ReadyListColumns][0]))) return;
        // Its button drawn with its picture.
        if (E2eScript_StepFrames() < 2) return;
        const uint32_t buttons = expectBuildPictures(E2eScript_CaptureScreen());
        E2eScript_Note("the headquarters made the store; the ready list shows it with its picture");
        if (buttons == 0) E2eScript_Fail("no build list offers anything");
        E2eScript_ClickCentre(node(ReadyListLayouts[ReadyListColumns][0]));
        E2eScript_Next(AwaitPlacement);
        return;
    }
    case AwaitPlacement: {
        const PlayerSelectionBlock* block = SelectionBlock_Of(Session_World()->localPlayer);
        if (block->pendingPlacement == 0) return;
        E2eScript_Note("the ready list's button took the store for placement");
        // Beyond the headquarters on the right, on free ground within its
        // build radius (between the base and the tanks); the game is held
        // while the ghost is looked at.
        const Rect hq = boundsOf(armiesOfDesign(kSkirmishHeadquarters)[0]);
        place = {hq.top - 30, hq.right + 50};
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_MovePointer(place.y, place.x);
        E2eScript_Next(CheckGhost);
        return;
    }
    case CheckGhost:
        if (!GameViewHold_Drawn() || E2eScript_StepFrames() < 3) return;
        shot("skirmish_ghost");
        ghostFrame = E2eScript_CaptureScreen();
        // The pointer moved away: the ghost goes with it.
        E2eScript_MovePointer(place.y - 60, place.x + 160);
        E2eScript_Next(CheckGhostMoved);
        return;
    case CheckGhostMoved: {
        if (E2eScript_StepFrames() < 3) return;
        // Just above the pointer's place (where the building rises from its
        // foot, clear of the pointer's image) the ghost was drawn and is no
        // more.
        const std::vector<uint32_t> moved = E2eScript_CaptureScreen();
        const int32_t w = static_cast<int32_t>(ScreenSurface.width);
        uint32_t inside = 0, differing = 0;
        for (int32_t y = place.y - 20; y < place.y - 4; ++y) {
            for (int32_t x = place.x - 8; x < place.x + 8; ++x) {
                ++inside;
                differing += ghostFrame[size_t(y) * w + x] != moved[size_t(y) * w + x] ? 1 : 0;
            }
        }
        if (differing * 2 < inside) {
            E2eScript_Fail("no placement ghost at the pointer: %u of %u pixels beside it changed", differing, inside);
        }
        E2eScript_Note("the placement ghost is drawn at the pointer");
        E2eScript_Click(place.y, place.x);
        GameViewHold_Release();
        E2eScript_Next(AwaitPlaced);
        return;
    }
    case AwaitPlaced:
        if (armiesOfDesign(kSkirmishStore).size() <= storesBefore) return;
        E2eScript_Note("a click on the ground placed the store");
        parkPointer();
        progressTick = Factions.tickNumber;
        E2eScript_Next(AwaitComputerTank);
        return;
    case AwaitComputerTank:
        keepWaitingWhileStepping();
        if (computerTankInView() == nullptr) return;
        E2eScript_Note("a computer tank came into view");
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_Next(CheckComputerTank);
        return;
    case CheckComputerTank: {
        if (!GameViewHold_Drawn()) return;
        Army* tank = computerTankInView();
        if (tank == nullptr) E2eScript_Fail("the computer's tank left the view");
        shot("skirmish_computer");
        leaveModelsOut({tank});
        E2eScript_Next(CheckComputerModel);
        return;
    }
    case CheckComputerModel: {
        if (E2eScript_StepFrames() < 2) return;
        expectModelsDrawn("the computer's tank is drawn at its place");
        // The game stays held while a rubber band is dragged around the
        // player's tanks still standing.
        tanks = inView(armies(kLocal, false, true));
        if (tanks.empty()) E2eScript_Fail("the player's tanks are gone before the order");
        band = GameView_Around(tanks, 4);
        E2eScript_PressBand(band.top, band.left, &bandStep);
        E2eScript_Next(DragBand);
        return;
    }
    case DragBand:
        if (!E2eScript_DragBandStep(band.top, band.left, band.bottom, band.right, &bandStep)) return;
        E2eScript_Next(AwaitSelection);
        return;
    case AwaitSelection: {
        if (GameView_Selected().size() < tanks.size()) return;
        E2eScript_Note("a rubber band selected the player's tanks");
        // A click on the computer's tank orders the attack.
        target = computerTankInView();
        if (target == nullptr) E2eScript_Fail("no computer tank in view to attack");
        const Rect r = boundsOf(target);
        targetNode = target->node;
        hitByLocal = false;
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        noteWithAudio("the attack is ordered");
        E2eScript_Next(AwaitOrder);
        return;
    }
    case AwaitOrder: {
        // The order reaches the tanks with the next steps.
        if (E2eScript_StepFrames() < 2) return;
        GameViewHold_Release();
        progressTick = Factions.tickNumber;
        E2eScript_Next(AwaitTankDestroyed);
        return;
    }
    case AwaitTankDestroyed:
        keepWaitingWhileStepping();
        // Hits of the player's faction on the computer's count up from the
        // order on (and fade by an eighth at every energy step).
        hitByLocal |= FactionHitCounters[kLocal + 8 * kComputer] != 0;
        if (target->node == targetNode && target->asset == kSkirmishTank && target->faction == kComputer) return;
        if (!hitByLocal) E2eScript_Fail("the computer's tank is gone without a hit of the player's");
        noteWithAudio("the player's tanks fired at the computer's tank and destroyed it");
        E2eScript_Next(HoldCtrlOverOwnStore);
        return;
    case HoldCtrlOverOwnStore: {
        // Ctrl and a click on the player's own store turn the selected
        // tanks on it: a loss to no enemy. Ctrl is held over three frames,
        // so that the click is handled while it is down.
        ownStore = nullptr;
        for (Army* a : armiesOfDesign(kSkirmishStore)) {
            if (inOpenView(boundsOf(a))) ownStore = a;
        }
        if (ownStore == nullptr) E2eScript_Fail("none of the player's stores lies in the open view");
        ownStoreNode = ownStore->node;
        E2eScript_PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_KMOD_LCTRL, true);
        E2eScript_Next(ClickOwnStore);
        return;
    }
    case ClickOwnStore: {
        const Rect r = boundsOf(ownStore);
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        E2eScript_Next(ReleaseCtrl);
        return;
    }
    case ReleaseCtrl:
        E2eScript_PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_KMOD_NONE, false);
        progressTick = Factions.tickNumber;
        E2eScript_Next(AwaitOwnStoreDestroyed);
        return;
    case AwaitOwnStoreDestroyed: {
        keepWaitingWhileStepping();
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(ownStore->runtime);
        if (ownStore->node == ownStoreNode && runtime != nullptr && runtime->health > 0) return;
        E2eScript_Note("a Ctrl+click on the player's own store had the player's tanks destroy it");
        progressTick = Factions.tickNumber;
        E2eScript_Next(AwaitBaseHit);
        return;
    }
    case AwaitBaseHit: {
        keepWaitingWhileStepping();
        bool hit = false;
        for (auto [runtime, health] : baseHealth) hit |= runtime->health < health;
        if (!hit) return;
        E2eScript_Note("the computer's tanks hit the player's base");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptions);
        return;
    }
    case AwaitOptions:
        GameRoad_QuitFromOptions(AwaitQuitWindow);
        return;
    case AwaitQuitWindow:
        GameRoad_GiveUpFromQuitWindow(AwaitResults);
        return;
    case AwaitResults:
        if (!GameRoad_ResultsShown()) return;
        E2eScript_Note("the quit window's leave button gave the game up; the results page shows");
        DrawnText_Take();
        E2eScript_Next(CheckResults);
        return;
    case CheckResults:
        if (E2eScript_StepFrames() < 3) return;
        shot("skirmish_results");
        expectTitleDrawn("the results page");
        // By now the player placed a store and destroyed a tank of the
        // computer's: the tabs count them.
        if (Factions.records[kLocal].buildingsBuilt == 0 || Factions.records[kLocal].unitsDestroyed == 0 ||
            Factions.records[kComputer].unitsLost == 0) {
            E2eScript_Fail("the player's placed store or the destroyed tank is not counted");
        }
        // The store the player's own tanks destroyed is a building lost to no enemy.
        if (FactionLostToNoEnemy.buildings[kLocal] == 0) E2eScript_Fail("the player's own store destroyed is not lost to no enemy");
        tabsShotPrefix = "skirmish_results";
        afterTabs = AwaitBriefingAgain;
        clickResultsTab(1, CheckEconomyTab);
        return;
    case CheckEconomyTab:
        if (E2eScript_StepFrames() < 3) return;
        shot(tabsShotPrefix + "_economy");
        expectTabCounts(1, {12, 13}, "economy");
        clickResultsTab(2, CheckMilitaryTab);
        return;
    case CheckMilitaryTab:
        if (E2eScript_StepFrames() < 3) return;
        shot(tabsShotPrefix + "_military");
        expectTabCounts(2, {14, 15, 16, 17}, "military");
        GameRoad_PressResultsContinue();
        E2eScript_Next(afterTabs);
        return;
    case AwaitBriefingAgain:
        if (!GameRoad_BriefingAgainSettled()) return;
        E2eScript_Note("Continue led to the briefing of the prepared level");
        GameRoad_PressDiscard();
        E2eScript_Next(AwaitMenuAgain);
        return;
    case AwaitMenuAgain:
        GameRoad_QuitAtMenu("discard led to the main menu", AwaitEnd);
        return;

    // --- giving up ---
    case GiveUpMenu:
        if (!GameRoad_MenuSettled()) return;
        if (giveUp == std::size(kGiveUps)) {
            E2eScript_PushQuit();
            E2eScript_Next(AwaitEnd);
            return;
        }
        if (ObjectivesOverlay_IsEnabled() != objectiveWanted(giveUp)) {
            // The options block, its game options and the box there.
            ModelHitTestHook = hitOptionsModel;
            E2eScript_Click((kOptionsTop + kOptionsBottom) / 2, (kOptionsLeft + kOptionsRight) / 2);
            E2eScript_Next(ObjectiveOptions);
            return;
        }
        ModelHitTestHook = E2eScript_HitPlayModel;
        E2eScript_ClickPlayModel();
        steady = 0;
        E2eScript_Next(GiveUpScenario);
        return;
    case GiveUpScenario:
        if (!E2eScript_Settled(12, 10, &steady)) return;
        ModelHitTestHook = gameModelHitTest;
        if (giveUpCase().row == nullptr) {
            E2eScript_ClickBox(frontendNode(kScenarioCampaignsTab));
            E2eScript_Next(GiveUpCampaignTab);
            return;
        }
        if (giveUpCase().customMap) {
            E2eScript_ClickBox(frontendNode(kScenarioCustomMapsTab));
            E2eScript_Next(GiveUpCustomMapsTab);
            return;
        }
        if (UiButton_IsChecked(frontendNode(kScenarioLevelsTab)) == 0) E2eScript_ClickBox(frontendNode(kScenarioLevelsTab));
        E2eScript_Next(GiveUpLevelsTab);
        return;
    case GiveUpLevelsTab:
        if (UiButton_IsChecked(frontendNode(kScenarioLevelsTab)) == 0 || E2eScript_StepFrames() < 2) return;
        E2eScript_Next(GiveUpLevelRow);
        return;
    case GiveUpCustomMapsTab:
        if (UiButton_IsChecked(frontendNode(kScenarioCustomMapsTab)) == 0 || E2eScript_StepFrames() < 2) return;
        E2eScript_Next(GiveUpLevelRow);
        return;
    case GiveUpLevelRow: {
        if (E2eScript_StepFrames() < 2) return;
        // The custom-maps tab lists the sample map alone (and the placeholder after it).
        const int32_t row = giveUpCase().customMap ? 0 : E2eScript_LevelRow(giveUpCase().row);
        if (row < 0) E2eScript_Fail("the level list has no row %s", giveUpCase().row);
        const UiListBox* list = UiListBox_Of(frontendNode(kScenarioLevelList));
        doubleClick(list->node.top + list->rowHeight * row + list->rowHeight / 2, list->node.left + 12);
        E2eScript_Next(GiveUpFactionSetup);
        return;
    }
    case GiveUpFactionSetup:
        GameRoad_ContinueFactionSetup(GiveUpBriefing);
        return;
    case GiveUpCampaignTab:
        if (!CampaignTab_IsTabForm() || E2eScript_StepFrames() < 3) return;
        E2eScript_ClickCentre(frontendNode(kCampaignTabButtons));
        E2eScript_Next(GiveUpCampaign);
        return;
    case GiveUpCampaign: {
        if (CampaignTab_SelectedCampaign() != 0 || E2eScript_StepFrames() < 3) return;
        // The first mission's box on the campaign map.
        const UiNode* map = frontendNode(kCampaignTabMap);
        const CampaignMissionPosition& p = CampaignTab_Entries()[0].layout.positions[0];
        doubleClick(map->top + p.y, map->left + p.x);
        E2eScript_Next(GiveUpBriefing);
        return;
    }
    case GiveUpBriefing:
        if (!GameRoad_BriefingSettled()) return;
        if ((giveUpCase().row == nullptr) != (heldCampaign() != nullptr)) {
            E2eScript_Fail("the briefing %s a campaign", heldCampaign() != nullptr ? "holds" : "holds no");
        }
        GameRoad_PressReady();
        E2eScript_Next(GiveUpGame);
        return;
    case GiveUpGame:
        // The game runs a few steps before the player gives up.
        if (!E2eScript_InGamePageOnTop() || Factions.tickNumber < 10) return;
        parkPointer();
        DrawnText_Take();
        E2eScript_Next(GiveUpObjective);
        return;
    case GiveUpObjective:
        // The glyphs of one frame, the third.
        if (E2eScript_StepFrames() < 3) {
            DrawnText_Take();
            return;
        }
        giveUpShot("game");
        expectObjectiveBox(DrawnText_Take(), objectiveWanted(giveUp));
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(GiveUpOptions);
        return;
    case GiveUpOptions:
        GameRoad_QuitFromOptions(GiveUpQuitWindow);
        return;
    case GiveUpQuitWindow:
        if (!GameRoad_QuitWindowShown()) return;
        giveUpShot("quit");
        GameRoad_PressGiveUp();
        E2eScript_Next(GiveUpResults);
        return;
    case GiveUpResults:
        if (!GameRoad_ResultsShown()) return;
        if (LevelWonFlag != 0) E2eScript_Fail("the game given up ended won");
        DrawnText_Take();
        E2eScript_Next(GiveUpCheckResults);
        return;
    case GiveUpCheckResults: {
        if (E2eScript_StepFrames() < 3) return;
        giveUpShot("results");
        // The winners' line names the rival, not the player's faction, and
        // is drawn.
        GameRoad_ExpectWinners(kComputer, kLocal, "the rival");
        GameRoad_ExpectWinnersDrawn(DrawnText_Take());
        giveUpNote("the quit window's give-up ended the game lost; the results page names the rival the winner");
        if (std::string(giveUpCase().name) == "skirmish") {
            tabsShotPrefix = "giveup_skirmish_results";
            afterTabs = GiveUpBriefingAgain;
            clickResultsTab(1, CheckEconomyTab);
            return;
        }
        GameRoad_PressResultsContinue();
        E2eScript_Next(GiveUpBriefingAgain);
        return;
    }
    case GiveUpBriefingAgain:
        if (!GameRoad_BriefingAgainSettled()) return;
        if (giveUpCase().row == nullptr) {
            if (heldCampaign() == nullptr || heldCampaign()->currentLevel != 1) {
                E2eScript_Fail("Continue left the campaign or moved it on after the mission was lost");
            }
            giveUpNote("Continue led to the lost mission's briefing again");
        } else {
            giveUpNote("Continue led to the briefing of the level prepared again");
        }
        GameRoad_PressDiscard();
        E2eScript_Next(GiveUpDiscarded);
        return;
    case GiveUpDiscarded:
        if (!GameRoad_MenuSettled() || FrontendCampaignRecord != nullptr) return;
        giveUpNote("discard led to the main menu");
        ++giveUp;
        E2eScript_Next(GiveUpMenu);
        return;
    case ObjectiveOptions:
        if (E2eScript_CurrentPage() != 5 || E2eScript_StepFrames() < 3) return;
        ModelHitTestHook = gameModelHitTest;
        E2eScript_ClickCentre(optionsNode(kOptionsHubAdvanced));
        E2eScript_Next(ObjectiveAdvanced);
        return;
    case ObjectiveAdvanced: {
        if (E2eScript_CurrentPage() != 6 || E2eScript_StepFrames() < 3) return;
        UiNode* box = optionsNode(kOptionsOverlayBox);
        if ((UiButton_IsChecked(box) != 0) != ObjectivesOverlay_IsEnabled()) {
            E2eScript_Fail("the \"Show objective\" box does not show the setting");
        }
        E2eScript_ClickBox(box);
        E2eScript_Next(ObjectiveClicked);
        return;
    }
    case ObjectiveClicked:
        if (ObjectivesOverlay_IsEnabled() != objectiveWanted(giveUp) ||
            (UiButton_IsChecked(optionsNode(kOptionsOverlayBox)) != 0) != objectiveWanted(giveUp)) {
            return;
        }
        E2eScript_Note(objectiveWanted(giveUp) ? "a click on \"Show objective\" in the game options turned it on"
                                               : "a click on \"Show objective\" in the game options turned it off");
        E2eScript_ClickCentre(optionsNode(kOptionsAdvancedBack));
        E2eScript_Next(ObjectiveBack);
        return;
    case ObjectiveBack:
        if (E2eScript_CurrentPage() != 5 || E2eScript_StepFrames() < 3) return;
        E2eScript_ClickCentre(optionsNode(kOptionsHubBack));
        E2eScript_Next(GiveUpMenu);
        return;

    // --- the long skirmish ---
    case LongAwaitLater:
        if (Factions.playState[kLocal] != 1) E2eScript_Fail("the player's faction is out before step %u", kLongStep);
        if (Factions.tickNumber < kLongStep) {
            // The wait's frame count starts again while the game steps on.
            if (Factions.tickNumber != progressTick) {
                progressTick = Factions.tickNumber;
                E2eScript_Next(LongAwaitLater);
            }
            return;
        }
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_Next(LongCheckLater);
        return;
    case LongCheckLater: {
        if (!GameViewHold_Drawn() || E2eScript_StepFrames() < 3) return;
        const uint32_t brightness = heldBrightness, buttons = heldButtons;
        checkHeldGame("skirmish_later");
        const std::string line = "at step " + std::to_string(Factions.tickNumber) + " the frame's brightness is " +
                                 std::to_string(heldBrightness) + " (" + std::to_string(brightness) +
                                 " at the start), the build lists offer " + std::to_string(heldButtons) +
                                 " buttons (" + std::to_string(buttons) + " at the start)";
        E2eScript_Note(line.c_str());
        if (heldBrightness * 10 < brightness * 9) E2eScript_Fail("the frame darkened");
        if (heldButtons < buttons) E2eScript_Fail("the build lists lost buttons");
        GameViewHold_Release();
        // Alt+Q leaves the game for the prepared level's briefing.
        E2eScript_PushAltQ();
        E2eScript_Next(LongLeft);
        return;
    }
    case LongLeft:
        if (!GameRoad_BriefingAgainSettled()) return;
        E2eScript_Note("Alt+Q left the game for the briefing of the prepared level");
        GameRoad_PressDiscard();
        E2eScript_Next(AwaitMenuAgain);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("sample levels script", runStep, describe);

}  // namespace
