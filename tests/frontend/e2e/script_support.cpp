/*
 * Drives the program from inside its own process: a step function supplied by the script runs at
 * main-loop presents of the screen surface, where it can push SDL events, read UI state and
 * compare captured frames. Installing hooks only the frame wait; the waits then chain into the two
 * present slots and chain again if another hook has taken either one. The frame counter and the
 * frame at which the current step began are shared by the time limit, the step queries and the
 * failure message. Failed checks go through E2eScript_Fail, which ends the process, so the code
 * after such a call relies on it not returning.
 */
#include "tests/frontend/e2e/script_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/asset_common.h"
#include "data/pcx.h"
#include "data/rom_asset.h"
#include "data/screenshot.h"
#include "frontend/end_sequence.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "gpu/draw2d_gpu.h"
#include "gpu/ui_texture_pages.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/draw2d.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "ui/frame.h"
#include "tests/fixtures/image_files.h"
#include "ui/list_box.h"
#include "ui/page.h"

namespace {

// The limit is strict: a step begun at frame 100 may still act at frame 1300 and fails at frame
// 1301.
constexpr uint32_t kStepFrames = 1200;

const char* scriptName = "script";
void (*scriptStep)();
void (*scriptDescribe)(char*, size_t);
// What stood in each slot before the script took it. The replacements pass the call on to these,
// and each may be null.
PresentHookFn chainedPresent;
void (*chainedFrameWait)();
void (*chainedSessionPresent)();
void (*sessionFrameStep)();
bool inSessionFrame;
// Both are unsigned, so their difference stays right even if the counter wraps.
uint32_t frame, stepStart;
int step;

// The script acts before the chained hook presents the surface. Frames the session presents do not
// advance the counter, so they use up none of the step's time. Surfaces other than the screen are
// just passed on.
void present(RasterSurface* surface) {
    if (surface == &ScreenSurface && inSessionFrame) {
        if (sessionFrameStep != nullptr) sessionFrameStep();
    } else if (surface == &ScreenSurface) {
        ++frame;
        if (frame - stepStart > kStepFrames) E2eScript_Fail("nothing happened in %u frames", kStepFrames);
        scriptStep();
    }
    if (chainedPresent != nullptr) chainedPresent(surface);
}

// The first frame wait of the main loop comes after the display is set up:
// the script chains itself into the present slot there, and again at every
// later wait after a mode change installed a present hook of its own.
void chainIntoPresent() {
    E2eScript_ChainPresent();
    if (chainedFrameWait != nullptr) chainedFrameWait();
}

SDL_WindowID windowId() { return SDL_GetWindowID(SdlWindow_Get()); }

// SDL copies the event structure into its queue, so callers may pass a local. SDL_PushEvent also
// returns false when an event filter drops the event, which therefore ends the script too.
void push(SDL_Event& event) {
    if (!SDL_PushEvent(&event)) E2eScript_Fail("SDL_PushEvent: %s", SDL_GetError());
}

// The session presents its own frames through its slot, which the script
// marks so that its present tells them from the main loop's.
void presentSessionFrame() {
    inSessionFrame = true;
    if (chainedSessionPresent != nullptr) chainedSessionPresent();
    inSessionFrame = false;
}

}  // namespace

// May be called repeatedly. Each slot is compared with the script's own function before it is
// saved; without that the script would store itself as the chained hook and call itself without
// end.
void E2eScript_ChainPresent() {
    if (SessionHooks.Display_Present != presentSessionFrame) {
        chainedSessionPresent = SessionHooks.Display_Present;
        SessionHooks.Display_Present = presentSessionFrame;
    }
    if (PresentHook == present) return;
    chainedPresent = PresentHook;
    PresentHook = present;
}

// The step runs in place of the main one while the session presents the screen. Null turns it off
// again.
void E2eScript_OnSessionFrame(void (*step)()) { sessionFrameStep = step; }

// Call this once, since a second call would save chainIntoPresent as its own successor. stepFn is
// called without a null test, while describe may be null. The result is always true and carries no
// status.
bool E2eScript_Install(const char* name, void (*stepFn)(), void (*describe)(char*, size_t)) {
    scriptName = name;
    scriptStep = stepFn;
    scriptDescribe = describe;
    chainedFrameWait = FrontendHook_FrameWait;
    FrontendHook_FrameWait = chainIntoPresent;
    return true;
}

uint32_t E2eScript_Frame() { return frame; }

// Gives the same answer as E2eScript_OnFrontendPage(1, 0): the frontend is the top page, no
// animation record is set, the wait bit is clear, and view 1 shows page 0.
bool E2eScript_MainMenuShown() {
    if (FrontendRoot == nullptr || FrontendCurrentRomRecord == nullptr) return false;
    UiNode* stack = Frontend_MainStack();
    return (FrontendWaitFlags & 0x10) == 0 && UiTopPage == UiNode_Link(FrontendRoot) &&
           AssetBytes_Get32(FrontendCurrentRomRecord, 8) == 1 && FrontendAnimationRecord.load() == 0 &&
           stack != nullptr && UiPageStack_CurrentPage(stack) == 0;
}
// A missing record or page stack reads as 0xFFFFFFFF from the two query functions, so it matches
// no ordinary view or page number.
bool E2eScript_OnFrontendPage(uint32_t view, uint32_t page) {
    return FrontendRoot != nullptr && UiTopPage == UiNode_Link(FrontendRoot) && E2eScript_CurrentView() == view &&
           E2eScript_CurrentPage() == page && FrontendAnimationRecord.load() == 0 && (FrontendWaitFlags & 0x10) == 0;
}
// Counts calls, not frames, so call it once per frame with a counter the caller keeps. One miss
// starts the count again: hit, hit, miss, hit, hit, hit gives 1, 2, 0, 1, 2, 3 and is true only at
// the last.
bool E2eScript_Settled(uint32_t view, uint32_t page, uint32_t* steady) {
    *steady = E2eScript_OnFrontendPage(view, page) ? *steady + 1 : 0;
    return *steady >= 3;
}

// Page 1 of the results stack is not enough: the continue button must also have lost its disabled
// bit, so that a click on it can take effect.
bool E2eScript_ResultsPageShown() {
    if ((GameFlagWord & kGameFlagLevelEnded) != 0 || InGamePageRoot == nullptr) return false;
    auto* stack = reinterpret_cast<UiNode*>(InGamePageRoot + kEndResultsStack);
    const auto* next = reinterpret_cast<const UiNode*>(InGamePageRoot + kEndContinueButton);
    return UiPageStack_CurrentPage(stack) == 1 && (next->state & kUiDisabled) == 0;
}

bool E2eScript_InGamePageOnTop() {
    return InGamePageRoot != nullptr && UiTopPage == Ptr32_FromPointer(InGamePageRoot) && Session_World() != nullptr;
}
// Restarts the step's time allowance, even when the step number stays the same.
void E2eScript_Next(int to) {
    step = to;
    stepStart = frame;
}
int E2eScript_Step() { return step; }
uint32_t E2eScript_StepFrames() { return frame - stepStart; }

// Prints the step, the frame, the message and the script's own description of its state, then
// exits with status 3. _Exit runs no destructors or exit handlers and need not flush streams,
// hence the flush before it.
void E2eScript_Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: step %d failed at frame %u: ", scriptName, step, frame);
    std::vfprintf(stderr, format, args);
    va_end(args);
    // Zero-filled so that it prints as an empty string when the script gave no describe function.
    char state[1024] = {};
    if (scriptDescribe != nullptr) scriptDescribe(state, sizeof state);
    std::fprintf(stderr, " (%s)\n", state);
    std::fflush(stderr);
    std::_Exit(3);
}

void E2eScript_Note(const char* text) {
    std::fprintf(stderr, "%s: frame %u: %s\n", scriptName, frame, text);
    std::fflush(stderr);
}

// The current size of the file SDL's disk audio driver writes to. It is -1 when the variable is
// unset or the file does not exist, which differs from 0 for an empty file.
long E2eScript_AudioBytes() {
    const char* path = std::getenv("SDL_AUDIO_DISK_OUTPUT_FILE");
    struct stat s{};
    return path != nullptr && stat(path, &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

// A move to a game-screen point: window coordinates for the absolute
// pointer, and the motion in game pixels times the scale the picture is
// shown at (window pixels, as a hand moves it) for the relative pointer of
// the fullscreen modes.
void E2eScript_MovePointer(int32_t y, int32_t x) {
    float wx = 0, wy = 0;
    Display_GameToWindow(static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    const float scale = Display_WindowPixelsPerGamePixel();
    SDL_Event event{};
    event.motion.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = windowId();
    event.motion.x = wx;
    event.motion.y = wy;
    // The motion is measured from MouseState as it is now, not from earlier moves still in the
    // queue. With the pointer at x 100, a target of 160 and a scale of 2, xrel is 120. Two moves
    // pushed before MouseState changes both start from the same point.
    event.motion.xrel = static_cast<float>(x - MouseState.x) * scale;
    event.motion.yrel = static_cast<float>(y - MouseState.y) * scale;
    push(event);
}

// Takes y before x, like the other pointer functions here. It sends no motion, so move the pointer
// there first, as E2eScript_Click does. A clicks value of 2 marks the second press of a double
// click.
void E2eScript_PressButton(int32_t y, int32_t x, bool down, uint8_t clicks) {
    float wx = 0, wy = 0;
    Display_GameToWindow(static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    SDL_Event event{};
    event.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = windowId();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.down = down;
    event.button.clicks = clicks;
    event.button.x = wx;
    event.button.y = wy;
    push(event);
}

// Presses at the place MouseState holds now, so a move pushed just before has to be processed
// first to count.
void E2eScript_PressSecondary(bool down) {
    float wx = 0, wy = 0;
    Display_GameToWindow(static_cast<float>(MouseState.x), static_cast<float>(MouseState.y), &wx, &wy);
    SDL_Event event{};
    event.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = windowId();
    event.button.button = SDL_BUTTON_RIGHT;
    event.button.down = down;
    event.button.clicks = 1;
    event.button.x = wx;
    event.button.y = wy;
    push(event);
}

// With the normal direction, SDL takes positive steps as scrolling away from the user and negative
// ones as towards the user.
void E2eScript_TurnWheel(int32_t steps) {
    SDL_Event event{};
    event.wheel.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.windowID = windowId();
    event.wheel.y = static_cast<float>(steps);
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(event);
}

// All three events go out in one call, and the queue keeps them in this order.
void E2eScript_Click(int32_t y, int32_t x) {
    E2eScript_MovePointer(y, x);
    E2eScript_PressButton(y, x, true);
    E2eScript_PressButton(y, x, false);
}

void E2eScript_ClickCentre(const UiNode* node) {
    E2eScript_Click((node->top + node->bottom) / 2, (node->left + node->right) / 2);
}

// Two pixels in from the top left corner, so the point does not depend on how far the node
// stretches to the right or down.
void E2eScript_ClickBox(const UiNode* node) { E2eScript_Click(node->top + 2, node->left + 2); }

// Begins a drag and zeroes the caller's counter, which E2eScript_DragBandStep then advances. The
// parameter step hides the script's own step number here.
void E2eScript_PressBand(int32_t top, int32_t left, int* step) {
    E2eScript_MovePointer(top, left);
    E2eScript_PressButton(top, left, true);
    *step = 0;
}

// Call once per frame after E2eScript_PressBand until it returns true; moves must be above zero.
// From top 100 to bottom 200 in 4 moves, y goes 125, 150, 175, 200. Multiplying before dividing
// makes the last move land exactly on the far corner, where the button is released. A further call
// would overshoot and release again.
bool E2eScript_DragBandStep(int32_t top, int32_t left, int32_t bottom, int32_t right, int* step, int moves) {
    ++*step;
    const int32_t y = top + (bottom - top) * *step / moves, x = left + (right - left) * *step / moves;
    E2eScript_MovePointer(y, x);
    if (*step < moves) return false;
    E2eScript_PressButton(y, x, false);
    return true;
}

void E2eScript_PushKey(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod, bool down) {
    SDL_Event event{};
    event.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = windowId();
    event.key.scancode = scancode;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = down;
    push(event);
}

void E2eScript_TapKey(SDL_Scancode scancode, SDL_Keycode key) {
    E2eScript_PushKey(scancode, key, SDL_KMOD_NONE, true);
    E2eScript_PushKey(scancode, key, SDL_KMOD_NONE, false);
}

// Accepts lowercase letters, digits and the space. SDL orders the digit scancodes 1 to 9 and then
// 0, so '0' needs its own case, while '7' becomes SDL_SCANCODE_1 + 6. The text event sits between
// key down and key up, as in real typing.
void E2eScript_TypeCharacter(char c) {
    const SDL_Scancode code = c >= 'a' && c <= 'z' ? static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'))
                              : c == ' '           ? SDL_SCANCODE_SPACE
                              : c == '0'           ? SDL_SCANCODE_0
                                                   : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
    E2eScript_PushKey(code, static_cast<SDL_Keycode>(c), SDL_KMOD_NONE, true);
    SDL_Event text{};
    text.text.type = SDL_EVENT_TEXT_INPUT;
    // The queued event holds only a pointer to the text, so the buffer must outlive this call.
    // Being shared between calls, it should be read by the program before the next character is
    // typed.
    static char buffer[2];
    buffer[0] = c;
    buffer[1] = 0;
    text.text.text = buffer;
    SDL_PushEvent(&text);
    E2eScript_PushKey(code, static_cast<SDL_Keycode>(c), SDL_KMOD_NONE, false);
}

// Shift is wrapped around the key: Shift down, key down, text, key up, Shift up. The last event
// carries no modifier because Shift is no longer held by then.
void E2eScript_TypeKeyText(SDL_Scancode scancode, SDL_Keycode key, bool shift, const char* utf8) {
    const SDL_Keymod mod = shift ? SDL_KMOD_LSHIFT : SDL_KMOD_NONE;
    if (shift) E2eScript_PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, mod, true);
    E2eScript_PushKey(scancode, key, mod, true);
    SDL_Event text{};
    text.text.type = SDL_EVENT_TEXT_INPUT;
    text.text.windowID = windowId();
    // The text stays readable until SDL's queue has handed the event on.
    static char buffer[16];
    // Text longer than 15 bytes is cut to fit the terminator.
    SDL_strlcpy(buffer, utf8, sizeof buffer);
    text.text.text = buffer;
    SDL_PushEvent(&text);
    E2eScript_PushKey(scancode, key, mod, false);
    if (shift) E2eScript_PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, SDL_KMOD_NONE, false);
}

void E2eScript_PushAltQ() {
    E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, true);
    E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, true);
    E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, false);
    E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_NONE, false);
}

int32_t E2eScript_LevelRow(const char* name) { return E2eScript_ListRow(kScenarioLevelList, name); }

// Returns the first row whose text equals name, or -1 when the list has no rows or none matches.
// The rows are an array of 32-bit links, each leading to a UTF-16 string.
int32_t E2eScript_ListRow(uint32_t list, const char* name) {
    UiListBox* l = UiListBox_Of(ScenarioSelection_Node(list));
    if (l->rows == 0) return -1;
    for (uint32_t i = 0; i < l->rowCount; ++i) {
        const char16_t* text = Ptr32_ToPointer<char16_t>(Ptr32_ToPointer<uint32_t>(l->rows)[i]);
        std::string row;
        // Reads at most 32 units and narrows each to one byte. A name over 32 characters therefore
        // never matches, and names should be plain ASCII.
        for (uint32_t k = 0; k < 32 && text[k] != 0; ++k) row.push_back(static_cast<char>(text[k]));
        if (row == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// Null when no instance of the record is found.
WorldObject* E2eScript_InstanceOf(uint32_t record) {
    uint32_t instance = 0;
    return RomAsset_FindInstanceOfRecord(record, &instance) ? Ptr32_ToPointer<WorldObject>(instance) : nullptr;
}

namespace {
constexpr uint32_t kPlayRecord = 10;
constexpr int32_t kPlayLeft = 40, kPlayTop = 40, kPlayRight = 120, kPlayBottom = 120;
}  // namespace

// Answers the hit test from a fixed screen rectangle instead of the model's shape, and only for
// the instance of kPlayRecord. The right and bottom edges are exclusive: 40 to 119 hits, 120
// misses. depth is written only on a hit.
bool E2eScript_HitPlayModel(int32_t y, int32_t x, const WorldObject* object, const void*, int32_t* depth) {
    if (object != E2eScript_InstanceOf(kPlayRecord) || x < kPlayLeft || x >= kPlayRight || y < kPlayTop ||
        y >= kPlayBottom) {
        return false;
    }
    *depth = 1000;
    return true;
}

// The centre works out at (80, 80), well inside the rectangle that E2eScript_HitPlayModel accepts.
void E2eScript_ClickPlayModel() { E2eScript_Click((kPlayTop + kPlayBottom) / 2, (kPlayLeft + kPlayRight) / 2); }

namespace {

// Reads the PCX file at `path` (three planes, the screen's size) and counts the
// pixels of the captured frame `image` that differ from it in RGB; fails the
// step when the file cannot be read or has another size.
uint32_t differingFromPcx(const void* image, const char* path, uint32_t width, uint32_t height, uint32_t* firstX,
                          uint32_t* firstY, uint32_t* got, uint32_t* wanted, uint32_t channelTolerance = 0) {
    // A file that cannot be opened gives empty bytes here and no error; rejecting them is left to
    // PcxFile_Read.
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PcxContent expected;
    std::string error;
    if (!PcxFile_Read(file, &expected, &error)) E2eScript_Fail("%s: %s", path, error.c_str());
    if (expected.planes != 3 || expected.width != width || expected.height != height) {
        E2eScript_Fail("%s is %ux%u with %u planes, the frame %ux%u", path, expected.width, expected.height,
                       expected.planes, width, height);
    }
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image) + kCaptureHeaderBytes);
    uint32_t differing = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The top byte is not part of the colour and is masked off on both sides.
            uint32_t a = pixels[y * width + x] & 0xFFFFFFu, b = expected.pixels[y * width + x] & 0xFFFFFFu;
            if (a == b) continue;
            // The tolerance applies to the worst single channel, not to the sum. 102030 against
            // 122031 differs by 2 in one channel and 1 in another, so the largest is 2: a
            // tolerance of 2 accepts the pixel and 1 counts it.
            uint32_t largest = 0;
            for (uint32_t shift : {0u, 8u, 16u}) {
                const int32_t d = static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF);
                largest = std::max<uint32_t>(largest, static_cast<uint32_t>(d < 0 ? -d : d));
            }
            if (largest <= channelTolerance) continue;
            // The outputs describe the first counted pixel in row order and stay untouched when
            // nothing differs, so callers set them beforehand.
            if (differing++ == 0) *firstX = x, *firstY = y, *got = a, *wanted = b;
        }
    }
    return differing;
}

// Never returns null, because both failures end the process. The caller owns the image and
// releases it with ArenaHooks.Free.
void* captureFrame(uint32_t height, uint32_t width, int32_t top, int32_t left) {
    if (CaptureHook == nullptr) E2eScript_Fail("no capture hook");
    void* image = CaptureHook(height, width, top, left);
    if (image == nullptr) E2eScript_Fail("the frame could not be read back");
    return image;
}

void writePcx(const void* image, const char* path) {
    void* data = nullptr;
    uint32_t size = 0, error = 0;
    if (!Pcx_EncodeImage(image, &data, &size, &error)) E2eScript_Fail("encoding the frame failed (%u)", error);
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), size);
    ArenaHooks.Free(data);
    // A stream that failed to open also fails this test, so a wrong path is reported here.
    if (!out) E2eScript_Fail("cannot write %s", path);
}

}  // namespace

void E2eScript_CheckFrame(const char* what, const char* expectedVariable, const char* writeVariable) {
    E2eScript_CheckFrameArea(what, expectedVariable, writeVariable, 0, 0, ScreenSurface.height, ScreenSurface.width);
}

void E2eScript_CheckFrameArea(const char* what, const char* expectedVariable, const char* writeVariable, int32_t top,
                              int32_t left, uint32_t height, uint32_t width) {
    E2eScript_CheckFrameAreaWithin(what, expectedVariable, writeVariable, top, left, height, width, 0, 0);
}

// Works in one of two ways. If writeVariable names a path, the area is written there and nothing
// is compared, even when expectedVariable is set too. Otherwise the area is compared with the PCX
// file that expectedVariable names, which must have exactly this width and height. With a
// tolerance of 3 and 10 pixels allowed, the check fails once 11 pixels are each off by 4 or more
// in some channel.
void E2eScript_CheckFrameAreaWithin(const char* what, const char* expectedVariable, const char* writeVariable,
                                    int32_t top, int32_t left, uint32_t height, uint32_t width,
                                    uint32_t channelTolerance, uint32_t pixelsAllowed) {
    void* image = captureFrame(height, width, top, left);
    const char* writeTo = std::getenv(writeVariable);
    if (writeTo != nullptr && writeTo[0] != 0) {
        writePcx(image, writeTo);
        ArenaHooks.Free(image);
        std::string line = std::string(what) + " frame written";
        E2eScript_Note(line.c_str());
        return;
    }
    const char* expectedPath = std::getenv(expectedVariable);
    if (expectedPath == nullptr) E2eScript_Fail("%s is not set", expectedVariable);
    uint32_t firstX = 0, firstY = 0, got = 0, wanted = 0;
    uint32_t differing =
        differingFromPcx(image, expectedPath, width, height, &firstX, &firstY, &got, &wanted, channelTolerance);
    ArenaHooks.Free(image);
    if (differing > pixelsAllowed) {
        E2eScript_Fail("the %s frame differs from the expected image in %u pixels, first at (%u,%u): %06X, expected %06X",
                       what, differing, firstX, firstY, got, wanted);
    }
    std::string line = std::string(what) + " frame equals the expected image";
    E2eScript_Note(line.c_str());
}

namespace {

// Made-up handles that point at nothing and must not be dereferenced. Each creation yields a new
// non-null value, starting at 0x1010, so textures can still be told apart. Releasing one has
// nothing to free.
uintptr_t standInTexture = 0x1000;
SDL_GPUTexture* createStandIn(SDL_GPUDevice*, uint32_t, uint32_t) {
    standInTexture += 0x10;
    return reinterpret_cast<SDL_GPUTexture*>(standInTexture);
}
void releaseStandIn(SDL_GPUDevice*, SDL_GPUTexture*) {}

}  // namespace

void E2eScript_CheckGpuBatches(const char* what, uint32_t most, uint32_t mostQuads) {
    const UiTexturePagesCallTable savedCalls = UiTexturePagesCalls;
    auto* const savedHook = DrawCommandTextureHook;
    const uint8_t savedMode = DrawDispatch_GetMode();
    // An invented address; the two texture calls installed next ignore their device argument.
    auto* const device = reinterpret_cast<SDL_GPUDevice*>(uintptr_t{0x800});
    UiTexturePagesCalls = {createStandIn, releaseStandIn};
    UiTexturePages_Start(device);
    DrawCommandTextureHook = UiTexturePages_DrawCommandHook;
    DrawDispatch_SelectMode(1);
    GpuFrame.references.clear();
    // Without this only pages already marked for redraw would be drawn, and the count would depend
    // on what happened to change last.
    UiRedraw_InvalidateAllPages();
    UiRedraw_DrawPages();
    DrawCommandList_EndRunMerge();
    uint32_t count = 0;
    const DrawCommand* commands = DrawCommandList_Get(&count);
    GpuFrame.vertices.clear();
    GpuFrame.batches.clear();
    Gpu2d_BuildBatches(commands, count, GpuFrame.references.data(), static_cast<uint32_t>(GpuFrame.references.size()));
    uint32_t batches = 0, scenes = 0;
    for (const UiDrawItem& item : GpuFrame.batches) {
        // Scene markers are counted apart from the batches, and items without vertices are not
        // counted at all.
        if (item.sceneMarker != 0) {
            ++scenes;
        } else if (item.vertexCount > 0) {
            ++batches;
        }
    }
    // Each quad is two triangles of three vertices, so 600 vertices make 100 quads. This has to be
    // read before the vertices are cleared below.
    const size_t quads = GpuFrame.vertices.size() / 6;
    DrawDispatch_SelectMode(savedMode);
    DrawCommandTextureHook = savedHook;
    UiTexturePages_Stop(device);
    UiTexturePagesCalls = savedCalls;
    GpuFrame.vertices.clear();
    GpuFrame.batches.clear();
    GpuFrame.references.clear();
    // Marks every page again, so that the next ordinary redraw is a full one in the restored mode.
    UiRedraw_InvalidateAllPages();
    char line[200];
    std::snprintf(line, sizeof line, "%s: %u draws in %u GPU batches (%zu quads) and %u scenes", what, count, batches,
                  quads, scenes);
    E2eScript_Note(line);
    if (batches > most) E2eScript_Fail("%s takes %u GPU batches, more than %u", what, batches, most);
    if (quads > mostQuads) E2eScript_Fail("%s takes %zu GPU quads, more than %u", what, quads, mostQuads);
}

// Does nothing when the variable is unset or empty. The folder must already exist, as a file that
// cannot be opened for writing fails the step. The name is given without its extension.
void E2eScript_WriteFrameInto(const char* folderVariable, const std::string& name) {
    const char* folder = std::getenv(folderVariable);
    if (folder == nullptr || folder[0] == 0) return;
    void* image = captureFrame(ScreenSurface.height, ScreenSurface.width, 0, 0);
    writePcx(image, (std::string(folder) + "/" + name + ".pcx").c_str());
    ArenaHooks.Free(image);
    E2eScript_Note((name + " frame written").c_str());
}

void E2eScript_CheckScreenshot(const char* what, const char* writeTo) {
    // Captured before the screenshot is saved, to serve as the reference the saved file is
    // compared with. In the failure message the first colour is from this capture and the second
    // from the file.
    void* image = captureFrame(ScreenSurface.height, ScreenSurface.width, 0, 0);
    // The name the program's screenshot is about to take, in the game directory.
    std::string name;
    for (const char16_t* c = ScreenshotName; *c != 0; ++c) name.push_back(static_cast<char>(*c));
    Screenshot_Save();
    uint32_t firstX = 0, firstY = 0, got = 0, wanted = 0;
    uint32_t differing =
        differingFromPcx(image, name.c_str(), ScreenSurface.width, ScreenSurface.height, &firstX, &firstY, &got, &wanted);
    if (differing != 0) {
        E2eScript_Fail("the screenshot %s differs from the captured %s frame in %u pixels, first at (%u,%u): "
                       "%06X captured, %06X in the screenshot",
                       name.c_str(), what, differing, firstX, firstY, got, wanted);
    }
    // Reached only after the two matched, so this copy holds the same colours as the screenshot.
    if (writeTo != nullptr && writeTo[0] != 0) writePcx(image, writeTo);
    ArenaHooks.Free(image);
    std::string line = "the screenshot " + name + " holds the captured " + what + " frame";
    E2eScript_Note(line.c_str());
}

// The 32-bit value at byte 8 of the current record, or all ones when there is no record.
uint32_t E2eScript_CurrentView() {
    return FrontendCurrentRomRecord != nullptr ? AssetBytes_Get32(FrontendCurrentRomRecord, 8) : 0xFFFFFFFFu;
}

uint32_t E2eScript_CurrentPage() {
    UiNode* stack = Frontend_MainStack();
    return stack != nullptr ? UiPageStack_CurrentPage(stack) : 0xFFFFFFFFu;
}

void E2eScript_PushQuit() {
    E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, true);
    E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, true);
    E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, false);
    E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_NONE, false);
    E2eScript_Note("Alt+Q pressed");
}

// Returns the rows one after another, with pixel (x, y) at y * w + x. The top byte is cleared, so
// two captures can be compared directly as vectors.
std::vector<uint32_t> E2eScript_CaptureScreen() {
    const uint32_t w = ScreenSurface.width, h = ScreenSurface.height;
    void* image = CaptureHook != nullptr ? CaptureHook(h, w, 0, 0) : nullptr;
    if (image == nullptr) E2eScript_Fail("the frame could not be read back");
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image) + kCaptureHeaderBytes);
    std::vector<uint32_t> out(pixels, pixels + size_t{w} * h);
    ArenaHooks.Free(image);
    for (uint32_t& p : out) p &= 0xFFFFFFu;
    return out;
}

// Checks that the pointer lies within the cursor's size to the right of and below the place where
// the cursor was last presented. With the cursor at x 100 and a width of 32, pointer x from 100 to
// 132 passes, while 99 and 133 fail. A negative state counts as not drawn.
void E2eScript_ExpectPointerDrawn(const char* where) {
    const int32_t dx = MouseState.x - PresentCursorX, dy = MouseState.y - PresentCursorY;
    if (PresentCursorState < 0 || dx < 0 || dy < 0 || dx > static_cast<int32_t>(CursorWidth) ||
        dy > static_cast<int32_t>(CursorHeight)) {
        E2eScript_Fail("no pointer drawn %s (state %d at %d,%d, pointer %d,%d)", where, PresentCursorState,
                       PresentCursorX, PresentCursorY, MouseState.x, MouseState.y);
    }
    const std::string line = std::string("the pointer is drawn ") + where;
    E2eScript_Note(line.c_str());
}
