/*
 * Freezes the running game after a chosen step and measures what its frames show. A wrapper around
 * the world step raises the frame's step budget once the awaited step has run, and the hold
 * functions share its file-level flags: install once, arm, poll until drawn, release. The other
 * functions turn armies into screen rectangles, blank and restore model tints, and compare
 * captured frames pixel by pixel inside such a rectangle.
 */
#include "tests/frontend/e2e/game_view_support.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/arena.h"
#include "core/ptr32.h"
#include "ingame/ingame_page.h"
#include "platform/display.h"
#include "platform/present.h"
#include "render/model_render.h"
#include "session/session.h"
#include "session/tick.h"
#include "tests/frontend/e2e/script_support.h"
#include "world/army.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr int32_t kHeldBudget = 0x40000000;
bool holdWanted, held;
uint32_t heldFrame, holdFrom, heldStep, heldPageTick;
void (*chainedWorldStep)();
std::vector<std::pair<WorldObject*, uint32_t>> clearedTints;

void worldStepThenHold() {
    chainedWorldStep();
    // The hold is taken after the chained step, so the held state includes that whole step.
    // Testing held keeps the recorded step and page tick from being overwritten.
    if (holdWanted && !held && Tick_Number() >= holdFrom) {
        FrameTickBudget = kHeldBudget;
        held = true;
        heldStep = Tick_Number();
        heldPageTick = InGameTick.pageTicks;
    }
}

}  // namespace

// Call once only: a second call would store the wrapper as its own chained step and recurse
// without end.
void GameViewHold_Install() {
    chainedWorldStep = TickSteps.WorldObjectsTick;
    TickSteps.WorldObjectsTick = worldStepThenHold;
}

// Leaves the step budget alone, so a game that is already held must be released first or no
// further step comes to hold at.
void GameViewHold_After(uint32_t step) {
    holdFrom = step;
    holdWanted = true;
    held = false;
    heldFrame = 0;
}

bool GameViewHold_Held() { return held; }
uint32_t GameViewHold_Step() { return heldStep; }
uint32_t GameViewHold_PageTick() { return heldPageTick; }

bool GameViewHold_Drawn() {
    if (!held) return false;
    // Zero means no frame noted yet. Counting starts at the first poll after the hold: first asked
    // in frame 120, it answers true from frame 122.
    if (heldFrame == 0) heldFrame = E2eScript_Frame();
    return E2eScript_Frame() >= heldFrame + 2;
}

void GameViewHold_Release() {
    holdWanted = held = false;
    FrameTickBudget = 0;
}

WorldObject* GameView_RootOf(const Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }

ScreenRect GameView_BoundsOf(const Army* army) {
    // Starts inside out, left beyond right, so that any real point replaces the starting values.
    int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};
    ModelRender_ScreenBounds(b, GameView_RootOf(army));
    return {b[0], b[1], b[2], b[3]};
}

ScreenRect GameView_Around(const std::vector<Army*>& armies, int32_t margin) {
    ScreenRect r = GameView_BoundsOf(armies[0]);
    for (const Army* a : armies) {
        const ScreenRect b = GameView_BoundsOf(a);
        r = {std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
    }
    return {r.left - margin, r.top - margin, r.right + margin, r.bottom + margin};
}

std::vector<Army*> GameView_Selected() {
    std::vector<Army*> out;
    const WorldContext* world = Session_World();
    const PlayerSelectionBlock* block = world != nullptr ? SelectionBlock_Of(world->localPlayer) : nullptr;
    if (block == nullptr) return out;
    for (uint32_t slot : block->selection) {
        if (Army* a = SelectionLink_Army(slot)) out.push_back(a);
    }
    return out;
}

// Pair each call with a restore: a second call first would save the cleared tints too, and those
// would be written back last.
void GameView_LeaveModelsOut() {
    const WorldContext* world = Session_World();
    for (WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<WorldObject>(o->next)) {
        clearedTints.emplace_back(o, o->tint);
        o->tint &= 0x00FFFFFFu;
    }
}

void GameView_RestoreModels() {
    for (auto [o, tint] : clearedTints) o->tint = tint;
    clearedTints.clear();
}

GhostPixels GameView_GhostDifference(const std::vector<uint32_t>& withGhost, const std::vector<uint32_t>& without,
                                     const std::vector<uint32_t>& withSolid, const ScreenRect& r) {
    GhostPixels out;
    const int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
    const size_t size = size_t(w) * size_t(h);
    // A short capture yields all zero counts, which the see-through check rejects for having too
    // few pixels inside.
    if (withGhost.size() < size || without.size() < size || withSolid.size() < size) return out;
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, h); ++y) {
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, w); ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            ++out.inside;
            if (withGhost[i] == without[i]) continue;
            ++out.drawn;
            // Reached only for pixels the ghost changed, so ground that happens to match the solid
            // model is not counted.
            out.solid += withGhost[i] == withSolid[i] ? 1 : 0;
        }
    }
    return out;
}

bool GameView_GhostSeeThrough(const GhostPixels& pixels) {
    // Multiplying avoids rounding by integer division: with 900 pixels inside, at least 300 must
    // be drawn and at most 224 solid.
    return pixels.inside >= 16 && pixels.drawn * 3 >= pixels.inside && pixels.solid * 4 < pixels.inside;
}

void GameView_ExpectGhostSeeThrough(const std::vector<uint32_t>& withGhost, const std::vector<uint32_t>& without,
                                    const ScreenRect& r, const char* what) {
    // Captures the screen at the call, so the solid model must already be showing, in the same
    // view as both earlier frames.
    const GhostPixels p = GameView_GhostDifference(withGhost, without, E2eScript_CaptureScreen(), r);
    if (!GameView_GhostSeeThrough(p)) {
        E2eScript_Fail("the placement ghost is not drawn see-through at %d,%d - %d,%d: drawn over %u of %u pixels, "
                       "%u of them as the solid %s",
                       r.left, r.top, r.right, r.bottom, p.drawn, p.inside, p.solid, what);
    }
    const std::string line = "the placement ghost was drawn see-through where the " + std::string(what) +
                             " stands (over " + std::to_string(p.drawn) + " of " + std::to_string(p.inside) +
                             " pixels, " + std::to_string(p.solid) + " of them as the solid " + what + ")";
    E2eScript_Note(line.c_str());
}
