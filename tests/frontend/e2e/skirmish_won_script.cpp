// Linked into a copy of the program for the skirmish's won end-to-end test:
// a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the whole sample game directory, started with
// -KARTE=skirmish. Every action is pointer or key input pushed into SDL's
// queue through the real hit tests; the script reads the game's state only
// to find where to point and to know when a step has happened.
//
// The skirmish is played to its end as a player plays it: the faction
// setup's Continue and the briefing's ready button start it. A click
// selects the lab, its upgrade button opens its window, a click on the
// Engineering row and one on start research it; the pointer then rests on
// the construction list's tank entry and clicks it every 30 steps until
// three clicks after Engineering is done: each click orders one tank and
// no builder (the factory's queue, what it makes and what it made counted
// at each), the entry keeps its place, and no builder's entry shows under
// the pointer; once the pointer has left, the builder's entry shows after
// the tank's. A click selects a tank at home, whose upgrade button opens
// its window offering hull armour at the skirmish's price; its close button
// closes it. Then the speed key (G) makes the game fastest; the
// construction list's tank button is clicked
// whenever the factory's queue is empty. In rounds, once enough tanks wait
// at home: a click on the minimap brings the view over the player's base, a
// rubber band selects the tanks there, a click on the minimap brings the
// view over the computer's building nearest to the player's tanks out (to
// its base while none is out), and a
// click sends them: on the building itself when it is drawn (the attack),
// else on the ground before it (the move). Tanks already at the computer's
// base are selected there with a rubber band and sent at the building in
// the same round; between the rounds the pointer rests on the tank's
// button. The game ends won: the results page names the player's faction,
// not the computer's, as the winner, and the tank button's tooltip is not
// drawn over it. Its Continue leaves the
// results; the prepared level's discard (when its briefing comes) leads to
// the main menu; Alt+Q.
//
// With QORVANE_SKIRMISH_OPENING=only the script plays the opening alone
// (Engineering under the resting pointer, the tank's upgrade window) and
// then gives the game up from the quit window (the options button, the
// quit window's leave button), the results' Continue and the discard lead
// to the main menu; Alt+Q.
//
// Environment (set by the test):
//   QORVANE_SKIRMISH_SHOTS  a folder: frames along the way are written there as <name>.pcx to be looked at
//                           (skirmish_start, skirmish_tank_held, skirmish_builder_shown,
//                           skirmish_tank_upgrades,
//                           skirmish_won_home, ...)
//   QORVANE_SKIRMISH_OPENING  "only": the opening alone, then the game given up
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/text_resource.h"
#include "ingame/build_lists.h"
#include "ingame/game_speed.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/panel_graphics.h"
#include "ingame/upgrade_page.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/camera.h"
#include "session/level_world.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/frame.h"
#include "ui/ingame_menu.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1, kComputer = 2;
// A round sends the tanks at home once this many wait there.
constexpr size_t kWave = 4;
// Game steps between two rounds.
constexpr uint32_t kRoundEvery = 120;
// A tank this near to its base's headquarters (on both axes) is at home.
constexpr int64_t kHome = 40000;
// Twenty minutes of game time: a game not won by then fails.
constexpr uint64_t kLongestGameTime = 20 * 60 * 20;

enum Step {
    AwaitSetup,
    AwaitBriefing,
    AwaitGame,
    AwaitLabInView,
    AwaitLabSelected,
    AwaitLabWindow,
    AwaitEngineeringChosen,
    AwaitResearchStarted,
    ClickTank,
    AwaitBuilderShown,
    AwaitTankSelected,
    AwaitTankWindow,
    CheckTankWindow,
    AwaitTankWindowClosed,
    AwaitGiveUpOptions,
    AwaitGiveUpQuitWindow,
    AwaitGivenUpResults,
    AwaitFastest,
    Play,
    AwaitResults,
    CheckResults,
    AwaitLeft,
    AwaitEnd
};
// The phases of a round inside Play.
enum Phase { Idle, HomeView, HomeBand, HomeSelected, EnemyView, Order, FieldBand, FieldSelected, FieldOrder };

int32_t speedSeen;
Phase phase = Idle;
uint32_t phaseFrame;
uint32_t nextRound;
uint32_t lastProgress;
uint32_t lastProductionClick;
uint32_t productionClicks, rounds, attackClicks, moveClicks;
int32_t homeX, homeY;
Army* target;
uint32_t targetNode;
std::vector<Army*> wave;
ScreenRect band;
int bandStep;
bool shotAttack, shotField;
bool discarded;
// Game time in steps of normal speed: every world step adds the speed (the
// results page's playing time counts the steps).
uint64_t gameTime;
void (*chainedWorldStep)();
void countGameTime() {
    chainedWorldStep();
    gameTime += static_cast<uint64_t>(std::max(TickStep, 1));
}

UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool shown(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
void parkPointer() { E2eScript_MovePointer(40, 240); }

void describe(char* out, size_t size) {
    std::snprintf(out, size,
                  "pointer %d,%d, view %u, page %u, step %u, game time %llu, speed %d, phase %d, rounds %u, tank "
                  "orders %u, attack clicks %u, move clicks %u; the player: %u units, %u buildings lost, %u destroyed; "
                  "the computer: %u units and %u buildings built, %u buildings lost",
                  MouseState.x, MouseState.y, E2eScript_CurrentView(), E2eScript_CurrentPage(), Factions.tickNumber,
                  static_cast<unsigned long long>(gameTime), TickStep, static_cast<int>(phase), rounds, productionClicks,
                  attackClicks, moveClicks, Factions.records[kLocal].unitsBuilt, Factions.records[kLocal].buildingsLost,
                  Factions.records[kLocal].buildingsDestroyed, Factions.records[kComputer].unitsBuilt,
                  Factions.records[kComputer].buildingsBuilt, Factions.records[kComputer].buildingsLost);
}

void shot(const std::string& name) { E2eScript_WriteFrameInto("QORVANE_SKIRMISH_SHOTS", name); }

std::string gameClock() {
    const uint64_t seconds = gameTime / 20;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// --- armies ---------------------------------------------------------------------

const WorldObject* rootOf(const Army* army) { return GameView_RootOf(army); }
bool isBuilding(const Army& a) {
    const ModelDefinition* definition = ModelRuntime_Definition(Ptr32_ToPointer<ModelRuntime>(a.runtime));
    return definition != nullptr && LevelWorld_ClassSettlesAsBuilding(AssetBytes_Get32(definition, 76));
}
std::vector<Army*> armies(uint32_t faction, bool buildings) {
    std::vector<Army*> found;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node == 0 || a.faction != faction || a.runtime == 0) continue;
        if (isBuilding(a) == buildings) found.push_back(&a);
    }
    return found;
}
std::vector<Army*> tanks(bool home) {
    std::vector<Army*> found;
    for (Army* a : armies(kLocal, false)) {
        if (a->asset != kSkirmishTank) continue;
        const WorldObject* n = rootOf(a);
        const bool atHome = std::llabs(int64_t{n->matrix.m[9]} - homeX) <= kHome &&
                            std::llabs(int64_t{n->matrix.m[10]} - homeY) <= kHome;
        if (atHome == home) found.push_back(a);
    }
    return found;
}
// The computer's building nearest to the player's tanks out in the field
// (their mean place; the player's base while none is out), or null: a tank
// held up on its way fights what stands in it.
Army* nearestEnemyBuilding() {
    int64_t fromX = homeX, fromY = homeY;
    const std::vector<Army*> field = tanks(false);
    if (!field.empty()) {
        int64_t x = 0, y = 0;
        for (Army* a : field) {
            x += rootOf(a)->matrix.m[9];
            y += rootOf(a)->matrix.m[10];
        }
        fromX = x / static_cast<int64_t>(field.size());
        fromY = y / static_cast<int64_t>(field.size());
    }
    Army* best = nullptr;
    int64_t bestDistance = 0;
    for (Army* a : armies(kComputer, true)) {
        const WorldObject* n = rootOf(a);
        const int64_t d = std::llabs(int64_t{n->matrix.m[9]} - fromX) + std::llabs(int64_t{n->matrix.m[10]} - fromY);
        if (best == nullptr || d < bestDistance) {
            best = a;
            bestDistance = d;
        }
    }
    return best;
}

bool overlaps(const ScreenRect& a, const UiNode* n) {
    return a.left < n->right && n->left < a.right && a.top < n->bottom && n->top < a.bottom;
}
// The rectangle lies in the game view, clear of the panels and lists drawn
// over it.
bool inOpenView(const ScreenRect& r) {
    const UiNode* view = node(kInGameGameView);
    if (r.left >= r.right || r.top >= r.bottom || r.left < view->left + 8 || r.top < view->top + 8 ||
        r.right > view->right - 8 || r.bottom > view->bottom - 8) {
        return false;
    }
    for (uint32_t panel : {kConstructionPanel, kProductionPanel, kReadyPanel, uint32_t{kInGameSidePanel},
                           uint32_t{kInGameMinimap}}) {
        if (shown(node(panel)) && overlaps(r, node(panel))) return false;
    }
    return true;
}
// Drawn whole in the open view (the fog of war fades a model out: its tint's
// alpha).
bool drawnInView(const Army* a) {
    const WorldObject* root = a->node != 0 ? rootOf(a) : nullptr;
    return root != nullptr && (root->tint >> 24) != 0 && inOpenView(GameView_BoundsOf(a));
}
// The round's target still stands (its slot not emptied or taken again).
bool targetStands() { return target != nullptr && target->node == targetNode && target->faction == kComputer; }
std::vector<Army*> drawnOnly(const std::vector<Army*>& all) {
    std::vector<Army*> out;
    for (Army* a : all) {
        if (drawnInView(a)) out.push_back(a);
    }
    return out;
}

// --- the minimap ----------------------------------------------------------------

// Clicks the minimap where it shows the world point (x, y) (clamped into
// the map's box: the view then moves that way); true when the point lay
// inside it.
bool clickMinimapAt(int32_t x, int32_t y) {
    UiNode* map = node(kInGameMinimap);
    const UiMapView* view = reinterpret_cast<const UiMapView*>(map);
    const UiMapWalk walk = UiMapView_Walk(view);
    const uint64_t cell = FieldGrid_WorldToCell(y, x);
    // A press at the screen point p stores the map point
    // centre position - walk x (centre - p); solved for p.
    const double du = static_cast<double>(view->mapX) - static_cast<int32_t>(static_cast<uint32_t>(cell));
    const double dv = static_cast<double>(view->mapY) - static_cast<int32_t>(static_cast<uint32_t>(cell >> 32));
    const double det = double(walk.duPerColumn) * walk.dvPerRow - double(walk.duPerRow) * walk.dvPerColumn;
    if (det == 0) E2eScript_Fail("the minimap's walk is singular");
    const double dx = (du * walk.dvPerRow - dv * walk.duPerRow) / det;
    const double dy = (dv * walk.duPerColumn - du * walk.dvPerColumn) / det;
    const int32_t cx = (map->left + map->right) / 2, cy = (map->top + map->bottom) / 2;
    const int32_t px = cx - static_cast<int32_t>(dx), py = cy - static_cast<int32_t>(dy);
    const int32_t qx = std::clamp(px, map->left + 3, map->right - 4), qy = std::clamp(py, map->top + 3, map->bottom - 4);
    E2eScript_Click(qy, qx);
    return qx == px && qy == py;
}
// The view's camera looks at (x, y) within a cell or two.
bool viewOver(int32_t x, int32_t y) {
    const CameraRecord* camera = Camera_Of(node(kInGameGameView));
    return std::llabs(int64_t{camera->targetX} - x) < 12000 && std::llabs(int64_t{camera->targetY} - y) < 12000;
}

// --- the construction list -----------------------------------------------------

// The position of the design in the construction list (what the factories
// make), or -1.
int32_t constructionItem(uint32_t design) {
    for (uint32_t i = 0; i < ConstructionMenuCount; ++i) {
        const void* record = Ptr32_ToPointer<const void>(ConstructionMenuItems[i]);
        if (record != nullptr && AssetBytes_Get32(record, 8) == design) return static_cast<int32_t>(i);
    }
    return -1;
}
// The tank button's tooltip as the drawn runs hold it (characters above
// 0x7F as '?'), taken at its first click.
std::string tankTooltip;
const UiNode* tankButton() {
    const int32_t item = constructionItem(kSkirmishTank);
    if (item < 0) return nullptr;
    const UiNode* button = node(ConstructionMenuLayouts[ConstructionMenuColumns][item]);
    return shown(button) ? button : nullptr;
}
void keepTooltipText(const UiNode* button) {
    if ((button->state & kUiHasTooltip) == 0 || (button->state & kUiTooltipIsStream) != 0) return;
    const char16_t* text = TextResource_Get(*(reinterpret_cast<const uint32_t*>(button) - 1));
    tankTooltip.clear();
    for (; text != nullptr && *text != 0; ++text) tankTooltip += *text < 0x80 ? static_cast<char>(*text) : '?';
}
// Keeps the factory making tanks: a click on the tank's button whenever
// the faction's queue is empty.
void keepProducing() {
    // One click at a time: the next once the last has reached the queue.
    if (!shown(node(kConstructionPanel)) || Factions.records[kLocal].queueCount != 0 ||
        Factions.tickNumber < lastProductionClick + 4) {
        return;
    }
    const UiNode* button = tankButton();
    if (button == nullptr) return;
    if (tankTooltip.empty()) keepTooltipText(button);
    E2eScript_ClickCentre(button);
    lastProductionClick = Factions.tickNumber;
    ++productionClicks;
    if (productionClicks == 1) E2eScript_Note("the construction list's tank button put a tank in the factory's queue");
}

// --- Engineering researched under a resting pointer ---------------------------

// The lab researches Engineering, which opens the builder: the construction
// list gains an entry beside the tank's while the pointer rests on the
// tank's entry and clicks it every kClickEvery steps, before the research
// ends and kClicksAfter times after. Each click orders one tank, none a
// builder; the entry holds still. With the pointer gone the builder shows.
constexpr uint32_t kClickEvery = 30;
constexpr uint32_t kClicksBefore = 3, kClicksAfter = 3;
Army* lab;
ScreenRect tankEntry;
int32_t restY, restX;
uint32_t tankClicks, notedClicks, clicksAfter, lastClickStep;
Army* upgradeTank;

bool engineeringOwned() { return !TechTree_Lacks(kSkirmishTechBuilder, kLocal); }
uint32_t designId(uint32_t design) { return design != 0 ? AssetBytes_Get32(Ptr32_ToPointer<const void>(design), 8) : 0; }
// The copies of a design the player ordered: queued, being made by a
// factory, and (tanks) made since the game began.
uint32_t ordered(uint32_t design) {
    const FactionRecord& r = Factions.records[kLocal];
    uint32_t n = 0;
    for (uint32_t i = 0; i < std::min(r.queueCount, 64u); ++i) n += designId(r.productionQueue[i]) == design ? 1 : 0;
    for (Army* a : armies(kLocal, true)) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(a->runtime);
        if (a->asset == kSkirmishFactory && ModelRuntime_Word(runtime, 96) == static_cast<int32_t>(design) &&
            ModelRuntime_Word(runtime, 184) == 1) {
            ++n;
        }
    }
    // No builder is ever ordered: every unit made is a tank.
    return n + (design == kSkirmishTank ? r.unitsBuilt : 0);
}
bool sameRect(const UiNode* n, const ScreenRect& r) {
    return n->left == r.left && n->top == r.top && n->right == r.right && n->bottom == r.bottom;
}
UiNode* upgradeRow(uint32_t r) { return node(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r); }

// --- a round --------------------------------------------------------------------

void nextPhase(Phase p) {
    phase = p;
    phaseFrame = E2eScript_Frame();
    // Between the rounds the pointer rests on the tank's button.
    if (p != Idle) return;
    if (const UiNode* button = tankButton(); button != nullptr) {
        E2eScript_MovePointer((button->top + button->bottom) / 2, (button->left + button->right) / 2);
    }
}
uint32_t phaseFrames() { return E2eScript_Frame() - phaseFrame; }

// Clicks the target: on the building when it is drawn in the open view (an
// attack), else on the ground before it as the view shows it (a move).
void orderAtTarget(const char* what) {
    if (targetStands() && drawnInView(target)) {
        const ScreenRect r = GameView_BoundsOf(target);
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        ++attackClicks;
        if (attackClicks == 1) {
            const std::string line = std::string("a click on the computer's building ordered ") + what + " to attack it";
            E2eScript_Note(line.c_str());
        }
        return;
    }
    const UiNode* view = node(kInGameGameView);
    E2eScript_Click((view->top + view->bottom) / 2 + 40, (view->left + view->right) / 2);
    ++moveClicks;
    if (moveClicks == 1) {
        const std::string line = std::string("a click on the ground sent ") + what + " towards the computer's base";
        E2eScript_Note(line.c_str());
    }
}

void playRound() {
    switch (phase) {
    case Idle:
        keepProducing();
        if (Factions.tickNumber < nextRound) return;
        nextRound = Factions.tickNumber + kRoundEvery;
        target = nearestEnemyBuilding();
        if (target == nullptr) return;
        targetNode = target->node;
        ++rounds;
        if (tanks(true).size() >= kWave) {
            clickMinimapAt(homeX, homeY);
            nextPhase(HomeView);
        } else if (!tanks(false).empty()) {
            clickMinimapAt(rootOf(target)->matrix.m[9], rootOf(target)->matrix.m[10]);
            nextPhase(EnemyView);
            wave.clear();
        }
        return;
    case HomeView:
        if (phaseFrames() < 3) return;
        if (!viewOver(homeX, homeY)) {
            if (phaseFrames() > 30) E2eScript_Fail("the minimap's click did not bring the view over the base");
            if (phaseFrames() % 6 == 0) clickMinimapAt(homeX, homeY);
            return;
        }
        wave = drawnOnly(tanks(true));
        if (wave.size() < kWave) {
            nextPhase(Idle);
            return;
        }
        if (rounds == 1) shot("skirmish_won_home");
        band = GameView_Around(wave, 4);
        E2eScript_PressBand(band.top, band.left, &bandStep);
        nextPhase(HomeBand);
        return;
    case HomeBand:
        if (!E2eScript_DragBandStep(band.top, band.left, band.bottom, band.right, &bandStep)) return;
        nextPhase(HomeSelected);
        return;
    case HomeSelected: {
        const std::vector<Army*> selected = GameView_Selected();
        const size_t picked = std::count_if(wave.begin(), wave.end(), [&](Army* a) {
            return std::find(selected.begin(), selected.end(), a) != selected.end();
        });
        if (picked < wave.size() && phaseFrames() < 10) return;
        if (picked == 0) {
            nextPhase(Idle);
            return;
        }
        if (rounds == 1 || picked < wave.size()) {
            const std::string line = "a rubber band selected " + std::to_string(picked) + " of the " +
                                     std::to_string(wave.size()) + " tanks at home";
            E2eScript_Note(line.c_str());
        }
        // The building may have fallen meanwhile: the next one.
        if (!targetStands()) {
            target = nearestEnemyBuilding();
            if (target == nullptr) {
                nextPhase(Idle);
                return;
            }
            targetNode = target->node;
        }
        clickMinimapAt(rootOf(target)->matrix.m[9], rootOf(target)->matrix.m[10]);
        nextPhase(EnemyView);
        return;
    }
    case EnemyView: {
        if (phaseFrames() < 3) return;
        if (!targetStands()) {
            nextPhase(Idle);
            return;
        }
        const int32_t x = rootOf(target)->matrix.m[9], y = rootOf(target)->matrix.m[10];
        if (!viewOver(x, y)) {
            if (phaseFrames() > 30) E2eScript_Fail("the minimap's click did not bring the view over the computer's base");
            if (phaseFrames() % 6 == 0) clickMinimapAt(x, y);
            return;
        }
        if (!wave.empty()) {
            orderAtTarget("the tanks from home");
            if (!shotAttack) {
                shotAttack = true;
                shot("skirmish_won_order");
            }
        }
        nextPhase(Order);
        return;
    }
    case Order: {
        if (phaseFrames() < 3) return;
        // The tanks already there that have not been sent at this building.
        std::vector<Army*> field;
        for (Army* a : drawnOnly(tanks(false))) {
            if (a->assigned != Ptr32_FromPointer(target)) field.push_back(a);
        }
        if (field.empty() || !targetStands() || !drawnInView(target)) {
            nextPhase(Idle);
            return;
        }
        wave = field;
        band = GameView_Around(field, 4);
        if (!inOpenView(band)) {
            nextPhase(Idle);
            return;
        }
        E2eScript_PressBand(band.top, band.left, &bandStep);
        nextPhase(FieldBand);
        return;
    }
    case FieldBand:
        if (!E2eScript_DragBandStep(band.top, band.left, band.bottom, band.right, &bandStep)) return;
        nextPhase(FieldSelected);
        return;
    case FieldSelected: {
        if (GameView_Selected().empty() && phaseFrames() < 10) return;
        if (!GameView_Selected().empty() && targetStands() && drawnInView(target)) {
            orderAtTarget("the tanks at the computer's base");
            if (!shotField) {
                shotField = true;
                shot("skirmish_won_field");
            }
        }
        nextPhase(FieldOrder);
        return;
    }
    case FieldOrder:
        if (phaseFrames() < 3) return;
        nextPhase(Idle);
        return;
    }
}

void startPlaying() {
    lastProgress = Factions.tickNumber;
    nextRound = Factions.tickNumber + kRoundEvery;
    nextPhase(Idle);
    E2eScript_Next(Play);
}

void runStep() {
    DrawnText_Chain();
    if (E2eScript_Frame() == 1) {
        GameViewHold_Install();
        chainedWorldStep = TickSteps.WorldObjectsTick;
        TickSteps.WorldObjectsTick = countGameTime;
        E2eScript_Next(AwaitSetup);
    }
    switch (E2eScript_Step()) {
    case AwaitSetup:
        GameRoad_ContinueFactionSetup(AwaitBriefing);
        return;
    case AwaitBriefing:
        GameRoad_ReadyFromBriefing(AwaitGame);
        return;
    case AwaitGame: {
        if (!E2eScript_InGamePageOnTop() || Factions.tickNumber < 2) return;
        const std::vector<Army*> base = armies(kLocal, true);
        for (Army* a : base) {
            if (a->asset != kSkirmishHeadquarters) continue;
            homeX = rootOf(a)->matrix.m[9];
            homeY = rootOf(a)->matrix.m[10];
        }
        if (base.empty()) E2eScript_Fail("the player has no headquarters");
        for (Army* a : base) {
            if (a->asset == kSkirmishLab) lab = a;
        }
        if (lab == nullptr) E2eScript_Fail("the player has no lab");
        E2eScript_Next(AwaitLabInView);
        return;
    }
    case AwaitLabInView: {
        // The lab selected by a click, once drawn (the fog of war lifts
        // over the base in the first frames).
        if (!drawnInView(lab)) return;
        shot("skirmish_start");
        const ScreenRect r = GameView_BoundsOf(lab);
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        E2eScript_Next(AwaitLabSelected);
        return;
    }
    case AwaitLabSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || now[0] != lab || !shown(node(kInGameUpgradeButton)) || E2eScript_StepFrames() < 3) return;
        E2eScript_ClickCentre(node(kInGameUpgradeButton));
        E2eScript_Next(AwaitLabWindow);
        return;
    }
    case AwaitLabWindow: {
        if (UiPageStack_CurrentPage(node(kInGameWindowStack)) != kWindowUpgrade || E2eScript_StepFrames() < 3) return;
        const uint8_t* root = InGamePageRoot;
        for (uint32_t r = 0; r < kUpgradeRows; ++r) {
            const uint32_t technology = AssetBytes_Get32(root, kUpgradeRowPanels + kUpgradeRowPanelStride * r + 88);
            if (shown(upgradeRow(r)) && technology == kSkirmishTechBuilder) {
                E2eScript_ClickCentre(upgradeRow(r));
                E2eScript_Next(AwaitEngineeringChosen);
                return;
            }
        }
        E2eScript_Fail("the lab's upgrade window offers no Engineering");
        return;
    }
    case AwaitEngineeringChosen:
        if (UpgradePageChosen != kSkirmishTechBuilder || !shown(node(kUpgradeStartButton)) || E2eScript_StepFrames() < 2) {
            return;
        }
        E2eScript_ClickCentre(node(kUpgradeStartButton));
        E2eScript_Next(AwaitResearchStarted);
        return;
    case AwaitResearchStarted: {
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(lab->runtime);
        if (UiPageStack_CurrentPage(node(kInGameWindowStack)) != 0 || (runtime->state & 0x40) == 0) return;
        if (runtime->researchTech != kSkirmishTechBuilder) E2eScript_Fail("the lab researches %u", runtime->researchTech);
        E2eScript_Note("the lab's upgrade window started Engineering");
        // The pointer comes to rest on the tank's entry.
        const UiNode* button = tankButton();
        if (button == nullptr) E2eScript_Fail("the construction list shows no tank");
        if (constructionItem(kSkirmishBuilder) >= 0) E2eScript_Fail("the builder is offered before Engineering");
        tankEntry = {button->left, button->top, button->right, button->bottom};
        restY = (button->top + button->bottom) / 2;
        restX = (button->left + button->right) / 2;
        E2eScript_MovePointer(restY, restX);
        lastClickStep = Factions.tickNumber;
        E2eScript_Next(ClickTank);
        return;
    }
    case ClickTank: {
        // What the factory holds for the clicks so far: as many tanks, no
        // builder; the entry where the pointer rests.
        const uint32_t tanks = ordered(kSkirmishTank), builders = ordered(kSkirmishBuilder);
        const UiNode* button = tankButton();
        if (button == nullptr || !sameRect(button, tankEntry)) {
            E2eScript_Fail("the tank's entry moved under the resting pointer after %u clicks", tankClicks);
        }
        if (constructionItem(kSkirmishBuilder) >= 0) E2eScript_Fail("the builder's entry showed under the resting pointer");
        if (builders != 0 || tanks > tankClicks) {
            E2eScript_Fail("%u clicks on the tank's entry ordered %u tanks and %u builders", tankClicks, tanks, builders);
        }
        if (tanks < tankClicks) return;
        if (notedClicks < tankClicks) {
            notedClicks = tankClicks;
            char line[160];
            std::snprintf(line, sizeof line, "click %u on the tank's entry ordered tank %u%s", tankClicks, tanks,
                          clicksAfter > 0 ? ", Engineering done" : "");
            E2eScript_Note(line);
            // The list as drawn under the resting pointer once Engineering is done.
            if (clicksAfter == 1) shot("skirmish_tank_held");
        }
        if (clicksAfter == kClicksAfter) {
            if (tankClicks - clicksAfter < kClicksBefore) {
                E2eScript_Fail("only %u clicks came before Engineering was done", tankClicks - clicksAfter);
            }
            E2eScript_Note("every click on the tank's entry ordered a tank while Engineering added the builder");
            parkPointer();
            E2eScript_Next(AwaitBuilderShown);
            return;
        }
        if (Factions.tickNumber < lastClickStep + kClickEvery) return;
        if (engineeringOwned()) ++clicksAfter;
        ++tankClicks;
        lastClickStep = Factions.tickNumber;
        E2eScript_PressButton(restY, restX, true);
        E2eScript_PressButton(restY, restX, false);
        E2eScript_Next(ClickTank);
        return;
    }
    case AwaitBuilderShown:
        // The pointer gone, the page tick shows the builder after the tank.
        if (constructionItem(kSkirmishBuilder) != 1 || E2eScript_StepFrames() < 3) return;
        if (constructionItem(kSkirmishTank) != 0) E2eScript_Fail("the tank is no longer the first entry");
        shot("skirmish_builder_shown");
        E2eScript_Note("with the pointer off the list the builder's entry showed after the tank's");
        // A tank at home selected by a click, for its upgrade window.
        for (Army* a : tanks(true)) {
            if (drawnInView(a)) upgradeTank = a;
        }
        if (upgradeTank == nullptr) E2eScript_Fail("no tank of the player is drawn in the open view");
        {
            const ScreenRect r = GameView_BoundsOf(upgradeTank);
            E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        }
        E2eScript_Next(AwaitTankSelected);
        return;
    case AwaitTankSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || now[0] != upgradeTank || !shown(node(kInGameUpgradeButton)) || E2eScript_StepFrames() < 3) {
            return;
        }
        E2eScript_ClickCentre(node(kInGameUpgradeButton));
        E2eScript_Next(AwaitTankWindow);
        return;
    }
    case AwaitTankWindow:
        if (UiPageStack_CurrentPage(node(kInGameWindowStack)) != kWindowUpgrade || E2eScript_StepFrames() < 3) return;
        UiRedraw_InvalidateAllPages();
        DrawnText_Take();
        E2eScript_Next(CheckTankWindow);
        return;
    case CheckTankWindow: {
        // Row 0 offers hull armour at the skirmish's price.
        if (E2eScript_StepFrames() < 2) return;
        std::string expected;
        for (const char16_t* c = TextResource_Get(0x300000 + 2 * kSampleTankUpgrades[0]); c != nullptr && *c != 0; ++c) {
            expected += *c < 0x80 ? static_cast<char>(*c) : '?';
        }
        expected += ": " + std::to_string(kSkirmishTankUpgradeCosts[0] / 16);
        const UiNode* row = upgradeRow(0);
        bool drawn = false;
        for (const DrawnRun& run : DrawnText_Take()) {
            drawn = drawn || (run.text == expected && run.left >= row->left && run.right <= row->right &&
                              run.top >= row->top && run.bottom <= row->bottom);
        }
        if (!shown(row) || !drawn) E2eScript_Fail("the tank's upgrade window does not offer \"%s\" in row 0", expected.c_str());
        shot("skirmish_tank_upgrades");
        E2eScript_Note(("the tank's upgrade window offers \"" + expected + "\"").c_str());
        E2eScript_ClickCentre(node(kUpgradeCloseButton));
        E2eScript_Next(AwaitTankWindowClosed);
        return;
    }
    case AwaitTankWindowClosed:
        if (UiPageStack_CurrentPage(node(kInGameWindowStack)) != 0) return;
        if (const char* opening = std::getenv("QORVANE_SKIRMISH_OPENING"); opening != nullptr && std::string(opening) == "only") {
            E2eScript_ClickBox(node(kInGameOptionsButton));
            E2eScript_Next(AwaitGiveUpOptions);
            return;
        }
        parkPointer();
        speedSeen = TickStep;
        if (const char* speed = std::getenv("QORVANE_SKIRMISH_SPEED"); speed != nullptr && std::string(speed) == "normal") {
            E2eScript_Note("the game runs at the speed it starts with");
            startPlaying();
            return;
        }
        E2eScript_TapKey(SDL_SCANCODE_G, SDLK_G);
        E2eScript_Next(AwaitFastest);
        return;
    case AwaitGiveUpOptions:
        GameRoad_QuitFromOptions(AwaitGiveUpQuitWindow);
        return;
    case AwaitGiveUpQuitWindow:
        GameRoad_GiveUpFromQuitWindow(AwaitGivenUpResults);
        return;
    case AwaitGivenUpResults:
        if (!GameRoad_ResultsShown()) return;
        E2eScript_Note("the opening played, the quit window gave the game up");
        GameRoad_PressResultsContinue();
        E2eScript_Next(AwaitLeft);
        return;
    case AwaitFastest:
        if (TickStep == kGameSpeedFastest) {
            E2eScript_Note("G made the game fastest");
            startPlaying();
            return;
        }
        if (TickStep != speedSeen) {
            speedSeen = TickStep;
            E2eScript_TapKey(SDL_SCANCODE_G, SDLK_G);
        }
        return;
    case Play:
        if (E2eScript_ResultsPageShown()) {
            E2eScript_Next(AwaitResults);
            return;
        }
        if (gameTime > kLongestGameTime) {
            E2eScript_Fail("the game went on for %s of game time at normal speed without an end", gameClock().c_str());
        }
        // A step waits on: its frames count again while the game steps on.
        GameRoad_StepsAreProgress(&lastProgress);
        if (!E2eScript_InGamePageOnTop()) return;
        playRound();
        return;
    case AwaitResults: {
        if (LevelWonFlag == 0) {
            E2eScript_Fail("the skirmish ended lost after %u steps (%s of game time at normal speed)", Factions.tickNumber,
                           gameClock().c_str());
        }
        const std::string line = "the skirmish was won after " + std::to_string(Factions.tickNumber) + " steps at speed " +
                                 std::to_string(TickStep) + ", " + gameClock() + " of game time at normal speed (" +
                                 std::to_string(rounds) +
                                 " rounds, " + std::to_string(productionClicks) + " clicks on the tank's button, " +
                                 std::to_string(Factions.records[kLocal].unitsBuilt) + " tanks made, " +
                                 std::to_string(attackClicks) + " attack and " + std::to_string(moveClicks) +
                                 " move clicks)";
        E2eScript_Note(line.c_str());
        DrawnText_Take();
        E2eScript_Next(CheckResults);
        return;
    }
    case CheckResults: {
        if (E2eScript_StepFrames() < 3) return;
        shot("skirmish_won_results");
        // The winners' line names the player's faction, not the computer's,
        // and is drawn.
        GameRoad_ExpectWinners(kLocal, kComputer, "the player");
        const std::vector<DrawnRun> runs = DrawnText_Take();
        GameRoad_ExpectWinnersDrawn(runs);
        // The tooltip of the game's tank button, under the pointer resting
        // on it as the game ended, is not drawn over the results page.
        for (const DrawnRun& run : runs) {
            if (!tankTooltip.empty() && run.text.size() >= 8 && tankTooltip.find(run.text) != std::string::npos) {
                E2eScript_Fail("the tank button's tooltip \"%s\" is drawn over the results page", run.text.c_str());
            }
        }
        E2eScript_Note("the results page names the player the winner");
        GameRoad_PressResultsContinue();
        E2eScript_Next(AwaitLeft);
        return;
    }
    case AwaitLeft:
        if (E2eScript_MainMenuShown()) {
            E2eScript_Note("Continue led to the main menu");
            E2eScript_PushQuit();
            E2eScript_Next(AwaitEnd);
            return;
        }
        if (discarded || !GameRoad_BriefingAgainSettled()) return;
        E2eScript_Note("Continue led to the briefing of the prepared level");
        GameRoad_PressDiscard();
        discarded = true;
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("skirmish won script", runStep, describe);

}  // namespace
