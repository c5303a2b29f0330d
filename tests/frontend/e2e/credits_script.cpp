// Linked into a copy of the program for the credits' end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/script_support.h)
// on the sample game directory.
//
// The script: from the main menu a click on the credits model posts request
// 9 and the credits show; from then on the script drives the UI clock itself,
// one tick a presented frame (SDL's 20 Hz UI timer is taken out, and a frame
// is held without a tick before each check), so that the
// frames after 86 and 190 credits ticks are always the same: each equals its
// expected image (picture 1 revealed over picture 0 by the first disc, and
// picture 2 over picture 1 by the diagonal from the bottom-right; the
// sample's credit roll, moved up from one picture to the next). Then the
// clock runs fifty ticks a frame to the roll's end: from 1,190 ticks on (the
// roll stands still from its twelfth picture) every frame is the last one,
// with no faint copy of lines of an earlier picture, and after 1,400 ticks
// every wipe is done and the last picture, with the roll's closing line,
// stays, as its expected image shows. A click leaves the credits: the main menu is back, the arena holds as many free
// bytes as before the credits and the cursor counter is restored. The
// credits open a second time and a key leaves them the same way; Alt+Q ends
// the program with 0.
//
// Models have no drawn faces yet: the script's hit test places the credits
// model (ROM record 12) on a square of the screen.
//
// Environment (set by the test):
//   QORVANE_CREDITS_EXPECTED_DISC, QORVANE_CREDITS_EXPECTED_DIAGONAL,
//   QORVANE_CREDITS_EXPECTED_END                                      the expected images
//   QORVANE_CREDITS_WRITE_DISC, QORVANE_CREDITS_WRITE_DIAGONAL,
//   QORVANE_CREDITS_WRITE_END                                         write the frames there instead
//   QORVANE_CREDITS_TOLERANCE  "channel,per mille": the largest channel difference of a pixel that
//                              counts as equal, and the share of pixels that may differ more (GPU runs)
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "frontend/credits.h"
#include "frontend/frontend.h"
#include "platform/input.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "world/hit_test.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kCreditsRecord = 12;
constexpr int32_t kLeft = 280, kTop = 40, kRight = 360, kBottom = 120;
constexpr uint32_t kDiscTicks = 86, kDiagonalTicks = 190, kEndTicks = 1400, kTicksAFrameToTheEnd = 50;

enum Step { ReachMenu, AwaitCredits, Drive, DriveToTheEnd, AwaitLeaveByClick, AwaitMenuAgain, AwaitCreditsAgain, AwaitLeaveByKey, Quit, AwaitEnd };

Step step = ReachMenu;
uint32_t steadyFrames;
uint32_t freeBefore;
int32_t counterBefore;
bool clockDriven;
bool holding;
uint32_t heldAt;

UiNode* creditsNode() {
    return FrontendRoot == nullptr ? nullptr
                                   : reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendCreditsView);
}
CreditsNode* credits() { return creditsNode() == nullptr ? nullptr : Credits_Of(creditsNode()); }
uint32_t outerPage() {
    if (FrontendRoot == nullptr) return 0xFFFFFFFFu;
    return UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendOuterStack));
}
uint32_t currentView() {
    return FrontendCurrentRomRecord != nullptr ? AssetBytes_Get32(FrontendCurrentRomRecord, 8) : 0xFFFFFFFFu;
}
uint32_t mainPage() {
    UiNode* stack = Frontend_MainStack();
    return stack != nullptr ? UiPageStack_CurrentPage(stack) : 0xFFFFFFFFu;
}
bool creditsShown() { return credits() != nullptr && credits()->view.asset != 0 && outerPage() == 1; }
bool mainMenuShown() {
    return FrontendRoot != nullptr && (FrontendWaitFlags & 0x10) == 0 && UiTopPage == UiNode_Link(FrontendRoot) &&
           currentView() == 1 && FrontendAnimationRecord.load() == 0 && mainPage() == 0 && outerPage() == 0;
}

void describe(char* out, size_t size) {
    CreditsNode* c = credits();
    std::snprintf(out, size, "outer page %u, main page %u, view %u, credits asset %u ticks %u pictures %u/%u, free %u, cursor count %d",
                  outerPage(), mainPage(), currentView(), c != nullptr ? c->view.asset : 0, c != nullptr ? c->ticks : 0,
                  c != nullptr ? c->view.imageB : 0, c != nullptr ? c->view.imageA : 0, ArenaHooks.TotalFree(),
                  CursorShowCount.load());
}

// The frames against their expected images: exactly in software; the GPU
// run (QORVANE_CREDITS_TOLERANCE "channel,per mille") within a tolerance for
// the scale's filtering.
void checkFrame(const char* what, const char* expected, const char* write) {
    uint32_t channel = 0, perMille = 0;
    if (const char* v = std::getenv("QORVANE_CREDITS_TOLERANCE"); v != nullptr && v[0] != 0) {
        std::sscanf(v, "%u,%u", &channel, &perMille);
    }
    E2eScript_CheckFrameAreaWithin(what, expected, write, 0, 0, ScreenSurface.height, ScreenSurface.width, channel,
                                   static_cast<uint32_t>(uint64_t{perMille} * ScreenSurface.height * ScreenSurface.width / 1000));
}

// The roll stands still from its twelfth picture: once the whole-picture
// wipe to it has faded in (tick 1190), every frame is the last one, with no
// faint copy of lines from a picture before.
constexpr uint32_t kStillTicks = 1190;
struct ClosingFrame {
    uint32_t ticks;
    std::vector<uint32_t> pixels;
};
std::vector<ClosingFrame> closingFrames;
std::vector<uint32_t> screenPixels() {
    const auto* p = Ptr32_ToPointer<const uint32_t>(ScreenSurface.pixels);
    return std::vector<uint32_t>(p, p + size_t{ScreenSurface.width} * ScreenSurface.height);
}
void checkStill() {
    const std::vector<uint32_t>& last = closingFrames.back().pixels;
    for (const ClosingFrame& f : closingFrames) {
        uint32_t differing = 0;
        for (size_t i = 0; i < last.size() && i < f.pixels.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>((f.pixels[i] >> shift) & 0xFF) - static_cast<int>((last[i] >> shift) & 0xFF);
                if (std::abs(d) > 24) {
                    ++differing;
                    break;
                }
            }
        }
        if (differing > last.size() / 1000) {
            E2eScript_Fail("the credits' frame after %u ticks differs from the last in %u pixels: lines of two pictures "
                           "show at once",
                           f.ticks, differing);
        }
    }
    E2eScript_Note("the closing frames of the credits show the last picture alone");
}

void next(Step to) {
    step = to;
    E2eScript_Next(static_cast<int>(to));
}

bool hitTest(int32_t y, int32_t x, const WorldObject* object, const void*, int32_t* depth) {
    if (object == E2eScript_InstanceOf(kCreditsRecord) && x >= kLeft && x < kRight && y >= kTop && y < kBottom) {
        *depth = 1000;
        return true;
    }
    return false;
}

void clickCreditsModel() {
    freeBefore = ArenaHooks.TotalFree();
    counterBefore = CursorShowCount.load();
    E2eScript_Click((kTop + kBottom) / 2, (kLeft + kRight) / 2);
}

// The credits are open: the UI clock from now on ticks once a frame.
void takeTheClock() {
    if (counterBefore - 1 != CursorShowCount.load()) E2eScript_Fail("the cursor counter was not lowered");
    if (!clockDriven && TimerHook_Remove != nullptr) TimerHook_Remove(UiTimer_Tick);
    clockDriven = true;
}

void checkLeft(const char* how) {
    if (ArenaHooks.TotalFree() != freeBefore) {
        E2eScript_Fail("the arena has %u free bytes after the credits, %u before", ArenaHooks.TotalFree(), freeBefore);
    }
    if (CursorShowCount.load() != counterBefore) E2eScript_Fail("the cursor counter is not restored");
    CreditsNode* c = credits();
    if (c->view.mask != 0 || c->view.workBuffer != 0 || c->ticks != 0) E2eScript_Fail("the credits' fields are not cleared");
    char line[128];
    std::snprintf(line, sizeof line, "%s left the credits: main menu, arena and cursor counter as before", how);
    E2eScript_Note(line);
}

void runStep() {
    ModelHitTestHook = hitTest;
    // A frame is held (no tick) before each check: the GPU renderer composes
    // a frame after this step, so its capture shows the frame presented last.
    if (clockDriven && !holding) UiTickCounter.fetch_add(1);
    switch (step) {
    case ReachMenu:
        steadyFrames = mainMenuShown() ? steadyFrames + 1 : 0;
        if (steadyFrames < 3) return;
        clickCreditsModel();
        next(AwaitCredits);
        return;
    case AwaitCredits:
        if (!creditsShown()) return;
        E2eScript_Note("request 9 opened the credits");
        takeTheClock();
        if (credits()->ticks >= kDiscTicks) E2eScript_Fail("the credits ran %u ticks before the clock was taken", credits()->ticks);
        next(Drive);
        return;
    case Drive: {
        const uint32_t ticks = credits()->ticks;
        if ((ticks == kDiscTicks || ticks == kDiagonalTicks) && heldAt != ticks) {
            UiTickCounter.fetch_sub(1);  // the tick this step gave the next frame
            holding = true;
            heldAt = ticks;
            return;
        }
        if (!holding) return;
        holding = false;
        if (ticks == kDiscTicks) {
            checkFrame("credits disc", "QORVANE_CREDITS_EXPECTED_DISC", "QORVANE_CREDITS_WRITE_DISC");
        } else if (ticks == kDiagonalTicks) {
            checkFrame("credits diagonal", "QORVANE_CREDITS_EXPECTED_DIAGONAL", "QORVANE_CREDITS_WRITE_DIAGONAL");
            next(DriveToTheEnd);
        }
        return;
    }
    case DriveToTheEnd: {
        const uint32_t ticks = credits()->ticks;
        if (ticks >= kStillTicks) closingFrames.push_back({ticks, screenPixels()});
        if (ticks < kEndTicks) {
            UiTickCounter.fetch_add(std::min(kTicksAFrameToTheEnd, kEndTicks - ticks) - 1);
            return;
        }
        if (credits()->view.imageA != 13) E2eScript_Fail("the roll ended on picture %u, not 13", credits()->view.imageA);
        checkStill();
        checkFrame("credits end", "QORVANE_CREDITS_EXPECTED_END", "QORVANE_CREDITS_WRITE_END");
        E2eScript_Click(240, 320);
        next(AwaitLeaveByClick);
        return;
    }
    case AwaitLeaveByClick:
        if (!mainMenuShown() || credits()->view.asset != 0) return;
        checkLeft("a click");
        next(AwaitMenuAgain);
        return;
    case AwaitMenuAgain:
        clickCreditsModel();
        next(AwaitCreditsAgain);
        return;
    case AwaitCreditsAgain:
        if (!creditsShown()) return;
        takeTheClock();
        E2eScript_PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_KMOD_NONE, true);
        E2eScript_PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_KMOD_NONE, false);
        next(AwaitLeaveByKey);
        return;
    case AwaitLeaveByKey:
        if (!mainMenuShown() || credits()->view.asset != 0) return;
        checkLeft("a key");
        next(Quit);
        return;
    case Quit:
        E2eScript_PushAltQ();
        E2eScript_Note("Alt+Q pressed");
        next(AwaitEnd);
        return;
    case AwaitEnd:
        return;
    }
}

const bool installed = E2eScript_Install("credits script", runStep, describe);

}  // namespace
