// Linked into a copy of the program for the credits' end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/script_support.h)
// on the sample game directory.
//
// The script: from the main menu a click on the credits model posts request
// 9 and the credits show; from then on the script drives both clocks itself:
// the UI clock one tick every third presented frame (SDL's 20 Hz UI timer is
// taken out: 20 ticks a second at 60 frames) and the roll's clock 1/60 s a
// frame, so every run draws the same frames. On every drawn frame, with a
// UI tick or without one, the roll's position must have moved up from the
// frame before, until it stands at its end. At three frames (the roll
// coming in, in the middle, and its end after every wipe of the pictures is
// done) the frame is drawn again from scratch over a screen filled with
// magenta at the same clock: the presented frame must equal that fresh draw
// pixel for pixel (nothing of an earlier frame stays), and the fresh draw's
// glyphs, read back, are the roll's lines in the program's language. The
// three frames equal their expected images (an English run). A click leaves
// the credits: the main menu is back, the arena holds as many free bytes as
// before the credits and the cursor counter is restored. The credits open a
// second time and a key leaves them the same way; Alt+Q ends the program
// with 0.
//
// Models have no drawn faces yet: the script's hit test places the credits
// model (ROM record 12) on a square of the screen.
//
// Environment (set by the test):
//   QORVANE_CREDITS_EXPECTED_START, QORVANE_CREDITS_EXPECTED_MIDDLE,
//   QORVANE_CREDITS_EXPECTED_END                                      the expected images (none: not compared)
//   QORVANE_CREDITS_WRITE_START, QORVANE_CREDITS_WRITE_MIDDLE,
//   QORVANE_CREDITS_WRITE_END                                         write the frames there instead
//   QORVANE_CREDITS_TOLERANCE  "channel,per mille": the largest channel difference of a pixel that
//                              counts as equal, and the share of pixels that may differ more (GPU
//                              runs, which also leave out the fresh draw: their frames are composed
//                              by the GPU and read back a frame late, so the clocks move two frames
//                              on, then stand still, for the two frames up to each one compared)
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "data/text_resource.h"
#include "frontend/credits.h"
#include "frontend/frontend.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kCreditsRecord = 12;
constexpr int32_t kLeft = 280, kTop = 40, kRight = 360, kBottom = 120;
// The frames checked whole: the roll coming in, in its middle (both while
// the pictures' wipes run), and after the last wipe.
constexpr uint32_t kStartFrame = 90, kMiddleFrame = 400, kEndTicks = 1400, kTicksAFrameToTheEnd = 50;
constexpr uint64_t kFrameNs = 16666667;
// Frames of the roll's clock a UI tick: 20 ticks a second at 60 frames.
constexpr uint32_t kFramesATick = 3;

enum Step { ReachMenu, AwaitCredits, Drive, DriveToTheEnd, AwaitLeaveByClick, AwaitMenuAgain, AwaitCreditsAgain, AwaitLeaveByKey, Quit, AwaitEnd };

Step step = ReachMenu;
uint32_t steadyFrames;
uint32_t freeBefore;
int32_t counterBefore;
bool clockDriven;
uint32_t frames;          // frames drawn since the credits opened
int64_t lastPosition = -1;
uint64_t rollNow;         // the roll's clock
uint32_t clockFrames;     // frames of the roll's clock given since the clocks were taken
bool heldFrame;           // this step left both clocks as they were (GPU runs)
bool clockWasHeld;        // the last step did

uint64_t rollClock() { return rollNow; }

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
    std::snprintf(out, size,
                  "outer page %u, main page %u, view %u, credits asset %u ticks %u pictures %u/%u, roll frame %u at "
                  "%lld of %lld, free %u, cursor count %d",
                  outerPage(), mainPage(), currentView(), c != nullptr ? c->view.asset : 0, c != nullptr ? c->ticks : 0,
                  c != nullptr ? c->view.imageB : 0, c != nullptr ? c->view.imageA : 0, frames,
                  static_cast<long long>(CreditsRoll.drawnPosition), static_cast<long long>(CreditsRoll.endPosition),
                  ArenaHooks.TotalFree(), CursorShowCount.load());
}

bool gpuRun() {
    const char* v = std::getenv("QORVANE_CREDITS_TOLERANCE");
    return v != nullptr && v[0] != 0;
}

// The frame against its expected image when the run names one: exactly in
// software; the GPU run within a tolerance for the scale's filtering.
void checkFrame(const char* what, const char* expected, const char* write) {
    if (std::getenv(expected) == nullptr && std::getenv(write) == nullptr) return;
    uint32_t channel = 0, perMille = 0;
    if (const char* v = std::getenv("QORVANE_CREDITS_TOLERANCE"); v != nullptr && v[0] != 0) {
        std::sscanf(v, "%u,%u", &channel, &perMille);
    }
    E2eScript_CheckFrameAreaWithin(what, expected, write, 0, 0, ScreenSurface.height, ScreenSurface.width, channel,
                                   static_cast<uint32_t>(uint64_t{perMille} * ScreenSurface.height * ScreenSurface.width / 1000));
}

std::vector<uint32_t> screenPixels() {
    const auto* p = Ptr32_ToPointer<const uint32_t>(ScreenSurface.pixels);
    return std::vector<uint32_t>(p, p + size_t{ScreenSurface.width} * ScreenSurface.height);
}

// A roll line as the glyph reader gives it: commands left out, characters
// above 0x7F as '?'.
std::string plain(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        if ((*p & 0x8000) != 0) continue;
        out.push_back(*p > 0x7F ? '?' : static_cast<char>(*p));
    }
    return out;
}

// The presented frame drawn again from scratch: the screen filled with
// magenta, every page drawn at the same clock. Any pixel that differs is
// one an earlier frame left. The fresh draw's glyphs must be roll lines,
// each whole, and are noted.
void checkFreshDraw(const char* what) {
    if (gpuRun()) return;
    const std::vector<uint32_t> presented = screenPixels();
    auto* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    std::fill(pixels, pixels + presented.size(), 0x00FF00FFu);
    // The presented frame was drawn before this step moved the roll's clock.
    rollNow -= kFrameNs;
    DrawnText_Chain();
    DrawnText_Take();
    UiRedraw_DrawPages();
    rollNow += kFrameNs;
    const std::vector<DrawnRun> runs = DrawnText_Take();
    const std::vector<uint32_t> fresh = screenPixels();
    std::copy(presented.begin(), presented.end(), pixels);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        if ((fresh[i] & 0xFFFFFF) != (presented[i] & 0xFFFFFF) && differing++ == 0) first = i;
    }
    if (differing != 0) {
        E2eScript_Fail("the %s frame differs from a fresh draw of the same roll position in %zu pixels, first at (%zu,%zu)",
                       what, differing, first % ScreenSurface.width, first / ScreenSurface.width);
    }
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < CreditsRoll.drawnLines; ++i) lines.push_back(plain(TextResource_Get(kCreditsRollText + i)));
    std::string read;
    for (const DrawnRun& run : runs) {
        if (std::find(lines.begin(), lines.end(), run.text) == lines.end()) {
            E2eScript_Fail("the %s frame drew \"%s\", which is no line of the roll", what, run.text.c_str());
        }
        if (!run.blank.empty() || run.cut) E2eScript_Fail("the %s frame drew the roll line \"%s\" with a gap or cut", what, run.text.c_str());
        read += (read.empty() ? "" : " | ") + run.text;
    }
    if (runs.empty()) E2eScript_Fail("the %s frame drew no line of the roll", what);
    const std::string note = std::string(what) + " frame equals a fresh draw and reads: " + read;
    E2eScript_Note(note.c_str());
}

// Every drawn frame moves the roll up until it stands at its end (but for a
// GPU run's frame drawn with the clocks held).
void checkAdvanced() {
    const int64_t position = CreditsRoll.drawnPosition;
    if (position < 0) E2eScript_Fail("the credits frame %u drew no roll", frames);
    if (!clockWasHeld && lastPosition >= 0 && lastPosition < CreditsRoll.endPosition && position <= lastPosition) {
        E2eScript_Fail("the roll stood at %lld in frame %u as in the frame before", static_cast<long long>(position), frames);
    }
    if (position < lastPosition) E2eScript_Fail("the roll went back in frame %u", frames);
    lastPosition = position;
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

// The credits are open: the UI clock from now on ticks every third frame,
// and the roll's clock moves 1/60 s a frame.
void takeTheClock() {
    if (counterBefore - 1 != CursorShowCount.load()) E2eScript_Fail("the cursor counter was not lowered");
    if (!clockDriven && TimerHook_Remove != nullptr) TimerHook_Remove(UiTimer_Tick);
    clockDriven = true;
    Credits_Clock = rollClock;
    CreditsRoll.startNs = rollNow;
    frames = 0;
    clockFrames = 0;
    lastPosition = -1;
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
    if (clockDriven) {
        // A GPU run reads back the frame before the one this step follows
        // (the GPU composes a frame at its present, after the step): the
        // clocks move two frames on for the frame before a compared one and
        // stand still for the compared one, so that both show the clocks
        // the software run's compared frame shows.
        uint32_t advance = 1;
        if (gpuRun() && step == Drive) {
            for (uint32_t compared : {kStartFrame, kMiddleFrame}) {
                if (frames + 3 == compared) advance = 2;
                if (frames + 2 == compared) advance = 0;
            }
        }
        heldFrame = advance == 0;
        uint32_t ticks = 0;
        for (uint32_t k = 0; k < advance; ++k) ticks += clockFrames++ % kFramesATick == kFramesATick - 1 ? 1 : 0;
        UiTickCounter.fetch_add(ticks);
        rollNow += advance * kFrameNs;
    }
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
        // The frame before the clocks were taken is not counted: the next
        // one is the first drawn at the script's clock.
        next(Drive);
        return;
    case Drive: {
        if (frames++ == 0) return;
        checkAdvanced();
        clockWasHeld = heldFrame;
        if (frames == kStartFrame) {
            checkFreshDraw("credits start");
            checkFrame("credits start", "QORVANE_CREDITS_EXPECTED_START", "QORVANE_CREDITS_WRITE_START");
        } else if (frames == kMiddleFrame) {
            checkFreshDraw("credits middle");
            checkFrame("credits middle", "QORVANE_CREDITS_EXPECTED_MIDDLE", "QORVANE_CREDITS_WRITE_MIDDLE");
        }
        if (CreditsRoll.drawnPosition == CreditsRoll.endPosition && CreditsRoll.endPosition > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "the roll moved on every one of %u drawn frames to its end", frames - 1);
            E2eScript_Note(line);
            next(DriveToTheEnd);
        }
        return;
    }
    case DriveToTheEnd: {
        const uint32_t ticks = credits()->ticks;
        if (ticks < kEndTicks) {
            UiTickCounter.fetch_add(std::min(kTicksAFrameToTheEnd, kEndTicks - ticks));
            return;
        }
        if (credits()->view.imageA != 13) E2eScript_Fail("the pictures ended on %u, not 13", credits()->view.imageA);
        checkAdvanced();
        checkFreshDraw("credits end");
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
