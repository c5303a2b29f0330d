// Linked into a copy of the program for the main-menu end-to-end test: a
// script stepped at each presented frame, chained into the present slot,
// that drives the real start-up, event pump, input rings and UI frames with
// events pushed through SDL_PushEvent.
//
// The script: the main menu is reached and its frame equals the expected
// image; the pointer over the play model shows its tooltip and cursor 7 and
// flies the camera, frame by frame, exactly onto the model's view (a turn
// across yaw 0); a click on the title link reaches the web opener; a click on the options
// model flies to its view and opens its page; Alt+Q ends the program, which
// then exits with 0 as after any orderly end.
//
// Models have no drawn faces yet, so nothing on screen can be hit: the
// script's hit test places the play and options models on two squares of
// the screen. Everything else is the program's own.
//
// Environment (set by the test that starts the program):
//   QORVANE_MENU_EXPECTED  the expected image (PCX, three planes)
//   QORVANE_MENU_WRITE     nonempty: write the frame to that path instead of
//                          comparing (to make the expected image again)
//   QORVANE_MENU_OPENED    the file the fake web opener writes its argument to
// A failed step prints "menu script: ..." on standard error and ends the
// program with exit code 3.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/asset_common.h"
#include "data/pcx.h"
#include "data/rom_asset.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/fixtures/image_files.h"
#include "ui/page.h"
#include "world/hit_test.h"
#include "world/world_object.h"

namespace {

struct Square {
    int32_t left, top, right, bottom;
    int32_t CentreX() const { return (left + right) / 2; }
    int32_t CentreY() const { return (top + bottom) / 2; }
    bool Holds(int32_t y, int32_t x) const { return x >= left && x < right && y >= top && y < bottom; }
};
// Where the script's hit test places the models of the main menu (ROM
// records 10, play, and 3, options): away from the screen's centre, where
// the pointer starts, and from the title line at the bottom.
constexpr uint32_t kPlayRecord = 10, kOptionsRecord = 3;
constexpr Square kPlaySquare{40, 40, 120, 120};
constexpr Square kOptionsSquare{160, 40, 240, 120};
constexpr uint32_t kPlayTooltip = 8194;
constexpr uint32_t kOptionsPage = 5;
// Frames a step may wait for what it expects (the menu caps itself at 60
// frames a second; start-up under the sanitizers is the slowest part).
constexpr uint32_t kStepFrames = 1200;

enum class Step { ReachMenu, Hover, HoverFlight, ClickLink, AwaitOpener, PointAtOptions, PressOptions, ReleaseOptions, AwaitOptionsPage, Quit, AwaitEnd };

PresentHookFn chainedPresent;
void (*chainedFrameWait)();
Step step = Step::ReachMenu;
uint32_t frame, stepStart, steadyFrames;
// Frames of the hover flight whose eye lay strictly between its two ends,
// and its clock at the last frame (a flight started again runs it back).
uint32_t framesBetween, hoverClock;

uint32_t currentView();
uint32_t currentPage();

[[noreturn]] void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "menu script: step %d failed at frame %u: ", static_cast<int>(step), frame);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, " (pointer %d,%d buttons %u, cursor %u, tooltip %u, view %u, page %u, flight %d, top page %u)\n",
                 MouseState.x, MouseState.y, MouseState.buttons, CurrentCursorShape.load(), FrontendScene_TooltipText(),
                 currentView(), currentPage(), FrontendAnimationRecord.load(), UiTopPage);
    std::fflush(stderr);
    std::_Exit(3);
}

void note(const char* text) {
    std::fprintf(stderr, "menu script: frame %u: %s\n", frame, text);
    std::fflush(stderr);
}

void next(Step to) {
    step = to;
    stepStart = frame;
}

WorldObject* instanceOf(uint32_t record) {
    uint32_t instance = 0;
    return RomAsset_FindInstanceOfRecord(record, &instance) ? Ptr32_ToPointer<WorldObject>(instance) : nullptr;
}

bool hitTest(int32_t y, int32_t x, const WorldObject* object, const void*, int32_t* depth) {
    if ((object == instanceOf(kPlayRecord) && kPlaySquare.Holds(y, x)) ||
        (object == instanceOf(kOptionsRecord) && kOptionsSquare.Holds(y, x))) {
        *depth = 1000;
        return true;
    }
    return false;
}

uint32_t currentView() {
    return FrontendCurrentRomRecord != nullptr ? AssetBytes_Get32(FrontendCurrentRomRecord, 8) : 0xFFFFFFFFu;
}
uint32_t currentPage() {
    UiNode* stack = Frontend_MainStack();
    return stack != nullptr ? UiPageStack_CurrentPage(stack) : 0xFFFFFFFFu;
}

bool mainMenuShown() {
    return FrontendRoot != nullptr && (FrontendWaitFlags & 0x10) == 0 && UiTopPage == UiNode_Link(FrontendRoot) &&
           currentView() == 1 && FrontendAnimationRecord.load() == 0 && currentPage() == 0;
}

// --- events through SDL's queue ------------------------------------------------------

SDL_WindowID windowId() { return SDL_GetWindowID(SdlWindow_Get()); }

void push(SDL_Event& event) {
    if (!SDL_PushEvent(&event)) fail("SDL_PushEvent: %s", SDL_GetError());
}

// A move to a game-screen point: window coordinates for the absolute
// pointer, and the motion in game pixels times the UI scale for the relative
// pointer of the fullscreen modes.
void movePointer(int32_t y, int32_t x) {
    float wx = 0, wy = 0;
    Display_GameToWindow(static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    const float scale = static_cast<float>(std::max(Display_UiScaleInUse(), 1));
    SDL_Event event{};
    event.motion.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = windowId();
    event.motion.x = wx;
    event.motion.y = wy;
    event.motion.xrel = static_cast<float>(x - MouseState.x) * scale;
    event.motion.yrel = static_cast<float>(y - MouseState.y) * scale;
    push(event);
}

void pressButton(int32_t y, int32_t x, bool down) {
    float wx = 0, wy = 0;
    Display_GameToWindow(static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    SDL_Event event{};
    event.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = windowId();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.down = down;
    event.button.clicks = 1;
    event.button.x = wx;
    event.button.y = wy;
    push(event);
}

void pushKey(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod, bool down) {
    SDL_Event event{};
    event.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = windowId();
    event.key.scancode = scancode;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = down;
    push(event);
}

// --- the frame against the expected image -----------------------------------------------

void checkFrame() {
    if (CaptureHook == nullptr) fail("no capture hook");
    void* image = CaptureHook(ScreenSurface.height, ScreenSurface.width, 0, 0);
    if (image == nullptr) fail("the frame could not be read back");
    const char* writeTo = std::getenv("QORVANE_MENU_WRITE");
    if (writeTo != nullptr && writeTo[0] != 0) {
        // The program's own screenshot encoder writes the expected image.
        void* data = nullptr;
        uint32_t size = 0, error = 0;
        if (!Pcx_EncodeImage(image, &data, &size, &error)) fail("encoding the frame failed (%u)", error);
        std::ofstream out(writeTo, std::ios::binary);
        out.write(static_cast<const char*>(data), size);
        ArenaHooks.Free(data);
        ArenaHooks.Free(image);
        if (!out) fail("cannot write %s", writeTo);
        note("main menu frame written");
        return;
    }
    const char* expectedPath = std::getenv("QORVANE_MENU_EXPECTED");
    if (expectedPath == nullptr) fail("QORVANE_MENU_EXPECTED is not set");
    std::ifstream in(expectedPath, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PcxContent expected;
    std::string error;
    if (!PcxFile_Read(file, &expected, &error)) fail("%s: %s", expectedPath, error.c_str());
    const uint32_t width = ScreenSurface.width, height = ScreenSurface.height;
    if (expected.planes != 3 || expected.width != width || expected.height != height) {
        fail("the expected image is %ux%u with %u planes, the frame %ux%u", expected.width, expected.height,
             expected.planes, width, height);
    }
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image) + kCaptureHeaderBytes);
    uint32_t differing = 0, firstX = 0, firstY = 0, got = 0, wanted = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t a = pixels[y * width + x] & 0xFFFFFFu, b = expected.pixels[y * width + x] & 0xFFFFFFu;
            if (a == b) continue;
            if (differing++ == 0) firstX = x, firstY = y, got = a, wanted = b;
        }
    }
    ArenaHooks.Free(image);
    if (differing != 0) {
        fail("the main menu frame differs from the expected image in %u pixels, first at (%u,%u): %06X, expected %06X",
             differing, firstX, firstY, got, wanted);
    }
    note("main menu frame equals the expected image");
}

// --- the script -------------------------------------------------------------------------

void runStep() {
    ++frame;
    if (frame - stepStart > kStepFrames) fail("nothing happened in %u frames", kStepFrames);
    switch (step) {
    case Step::ReachMenu:
        // Three frames in a row on the main menu: the scene has settled.
        steadyFrames = mainMenuShown() ? steadyFrames + 1 : 0;
        if (steadyFrames < 3) return;
        checkFrame();
        movePointer(kPlaySquare.CentreY(), kPlaySquare.CentreX());
        next(Step::Hover);
        return;
    case Step::Hover: {
        if (CurrentCursorShape.load() != 7 || FrontendScene_TooltipText() != kPlayTooltip) return;
        UiNode* tip = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendTooltip);
        if (tip->kindFlags != 1) fail("the tooltip's text is set but the tooltip is hidden");
        note("the play model shows its tooltip and cursor 7");
        framesBetween = hoverClock = 0;
        next(Step::HoverFlight);
        return;
    }
    case Step::HoverFlight: {
        // The hover's camera as the ROM holds it: eye, focal length, yaw, pitch.
        const auto* action = reinterpret_cast<const int32_t*>(RomAssetRecord_FindAction(
            kPlayRecord, static_cast<const RomAssetRecord*>(FrontendCurrentRomRecord)));
        if (action == nullptr) fail("the main menu has no action for the play model");
        const SceneViewNode* view = SceneView_Of(Frontend_SceneView());
        if (FrontendAnimationRecord.load() == -1) {
            // The flight starts at the view's own camera (the record's words 32..40).
            const auto* record = static_cast<const uint8_t*>(FrontendCurrentRomRecord);
            bool atStart = true, atEnd = true;
            for (int i = 0; i < 3; ++i) {
                atStart = atStart && view->eye[i] == static_cast<int32_t>(AssetBytes_Get32(record, 32 + 4 * i));
                atEnd = atEnd && view->eye[i] == action[i];
            }
            if (!atStart && !atEnd) ++framesBetween;
            uint32_t clock = FrontendAnimationClock.load();
            if (clock < hoverClock) fail("the hover flight started again (clock %u after %u)", clock, hoverClock);
            hoverClock = clock;
            return;
        }
        if (FrontendAnimationRecord.load() != 0) fail("the hover started no flight");
        if (view->eye[0] != action[0] || view->eye[1] != action[1] || view->eye[2] != action[2] ||
            view->focalLength != action[3] || view->yaw != (static_cast<uint32_t>(action[4]) & 0xFFFF) ||
            view->pitch != action[5]) {
            fail("the hover flight ended at eye (%d,%d,%d) focal %d yaw 0x%X pitch %d, not on the model's view",
                 view->eye[0], view->eye[1], view->eye[2], view->focalLength, view->yaw, view->pitch);
        }
        if (framesBetween == 0) fail("the hover flight showed no frame between its ends");
        note("the hover flight landed on the play model's view");
        MainMenuTitleLayout layout{};
        if (!MainMenu_TitleLayout(&layout)) fail("no title line on the main menu");
        int32_t y = layout.top + layout.height / 2, x = (layout.linkLeft + layout.linkRight) / 2;
        movePointer(y, x);
        pressButton(y, x, true);
        pressButton(y, x, false);
        next(Step::ClickLink);
        return;
    }
    case Step::ClickLink:
    case Step::AwaitOpener: {
        // The opener runs in a process of its own: its file may come late.
        const char* opened = std::getenv("QORVANE_MENU_OPENED");
        if (opened == nullptr) fail("QORVANE_MENU_OPENED is not set");
        std::ifstream in(opened);
        std::string line;
        if (!in || !std::getline(in, line)) return;
        if (line != kProjectAddress) fail("the opener was given \"%s\"", line.c_str());
        note("the title link reached the web opener");
        movePointer(kOptionsSquare.CentreY(), kOptionsSquare.CentreX());
        next(Step::PointAtOptions);
        return;
    }
    case Step::PointAtOptions:
        if (CurrentCursorShape.load() != 7) return;
        pressButton(kOptionsSquare.CentreY(), kOptionsSquare.CentreX(), true);
        next(Step::PressOptions);
        return;
    case Step::PressOptions:
        pressButton(kOptionsSquare.CentreY(), kOptionsSquare.CentreX(), false);
        next(Step::ReleaseOptions);
        return;
    case Step::ReleaseOptions:
        if (FrontendAnimationRecord.load() != static_cast<int32_t>(kOptionsRecord)) return;
        note("the options model's click started its flight");
        next(Step::AwaitOptionsPage);
        return;
    case Step::AwaitOptionsPage:
        if (currentView() != kOptionsRecord || currentPage() != kOptionsPage) return;
        note("the options page is open");
        next(Step::Quit);
        return;
    case Step::Quit:
        pushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, true);
        pushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, true);
        pushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, false);
        pushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_NONE, false);
        note("Alt+Q pressed");
        next(Step::AwaitEnd);
        return;
    case Step::AwaitEnd:
        return;
    }
}

void scriptPresent(RasterSurface* surface) {
    if (surface == &ScreenSurface) runStep();
    if (chainedPresent != nullptr) chainedPresent(surface);
}

// The first frame wait of the main loop comes after the display is set up:
// the script chains itself into the present slot there.
void chainIntoPresent() {
    FrontendHook_FrameWait = chainedFrameWait;
    if (PresentHook != scriptPresent) {
        chainedPresent = PresentHook;
        PresentHook = scriptPresent;
    }
    ModelHitTestHook = hitTest;
    if (chainedFrameWait != nullptr) chainedFrameWait();
}

bool install() {
    chainedFrameWait = FrontendHook_FrameWait;
    FrontendHook_FrameWait = chainIntoPresent;
    return true;
}

const bool installed = install();

}  // namespace
