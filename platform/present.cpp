// The present and capture hooks, frame pacing and the display options (see present.h).
#include "platform/present.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/window.h"
#include "platform/gpu_slots.h"

// Puts the finished frame on screen, reads parts of it back as gfx captures, and holds the pacing
// and display options that steer both. A present first waits out the frame limit, then takes
// PresentGuard, deals with a lost or failing device, and either hands the cursor to the GPU
// renderer or composes it into FrameBuffer for the duration of the upload. Vsync and the frame
// limit are read from the settings on first use and kept in statics from then on. The option
// functions mostly translate between stored settings, DisplayState and the values the settings
// pages work with.
CaptureHookFn CaptureHook;
int32_t PresentCursorState = -1;
int32_t PresentCursorX, PresentCursorY;
uint32_t CursorAtLatchedPosition;

// Raised by Display_NoteRenderDeviceEvent and cleared together by whichever function consumes
// them. A loss raises both, so testing the first flag is enough to notice either event.
static uint8_t renderDeviceEventSeen;
static uint8_t renderDeviceLost;

// --- PresentGuard ----------------------------------------------------------------

// A guard of -1 (save-under images being rebuilt, or shutdown begun) is never
// overwritten here: only a free guard is taken, and only a taken one given back.
bool PresentGuard_Take() {
    // One attempt, no waiting: the caller skips its work on false. A failed take must not be
    // followed by PresentGuard_Give, which would see the other holder's 1 and free it.
    int32_t expected = 0;
    return std::atomic_ref<int32_t>(PresentGuard).compare_exchange_strong(expected, 1);
}

void PresentGuard_Give() {
    int32_t expected = 1;
    std::atomic_ref<int32_t>(PresentGuard).compare_exchange_strong(expected, 0);
}

// --- frame pacing ------------------------------------------------------------------

static bool pacingRead;
static bool vsyncOn = true;
// Frames per second, 0 for no limit; kept within 0 to 1000.
static uint32_t frameLimit;
// Time on the SDL_GetTicksNS clock before which the next frame is held back, 0 when no schedule is
// running.
static uint64_t frameDue;

bool FramePacing_WasRead() { return pacingRead; }

// Clearing pacingRead makes the next getter or setter read the settings again. The renderers keep
// the vsync mode they have until FramePacing_ApplyVsync runs.
void FramePacing_Reset() {
    pacingRead = false;
    vsyncOn = true;
    frameLimit = 0;
    frameDue = 0;
}

void FramePacing_Configure() {
    pacingRead = true;
    // The setting is stored inverted: 1 means off and other values mean on, matching the 0 that
    // FramePacing_SetVsync saves for on.
    vsyncOn = DisplaySetting_Get(0, kDisplaySettingVsync) != 1;
    const char* vsyncSource = "settings";
    // The environment variable wins over the setting. strtoll gives 0 for text without a leading
    // number, so such text turns vsync off just as "0" does.
    if (const char* v = getenv("OPEN_QORVANE_VSYNC"); v != nullptr) {
        vsyncOn = strtoll(v, nullptr, 10) != 0;
        vsyncSource = "OPEN_QORVANE_VSYNC";
    }
    uint64_t limit = DisplaySetting_Get(0, kDisplaySettingFrameLimit);
    const char* limitSource = "settings";
    if (const char* v = getenv("OPEN_QORVANE_FRAME_LIMIT"); v != nullptr) {
        long long n = strtoll(v, nullptr, 10);
        // Negative values become 0, and huge ones are capped so that the 32-bit cast in the log
        // line cannot wrap.
        limit = n < 0 ? 0 : std::min<unsigned long long>(static_cast<unsigned long long>(n), UINT32_MAX);
        limitSource = "OPEN_QORVANE_FRAME_LIMIT";
    }
    // A limit above 1000 switches limiting off, while the log still shows what was asked for: 5000
    // is logged as "5000 fps = off".
    frameLimit = limit <= 1000 ? static_cast<uint32_t>(limit) : 0;
    frameDue = 0;
    Log_Write("frame pacing: vsync %s (%s), frame limit %u fps%s (%s)", vsyncOn ? "on" : "off", vsyncSource,
              static_cast<uint32_t>(limit), frameLimit == 0 ? " = off" : "", limitSource);
}

// Run first by the getters and setters, so that a setter compares with the configured value and
// not with the static's initial one.
static void ensurePacingRead() {
    if (!pacingRead) FramePacing_Configure();
}

// Passes the current state on to the GPU slot and, if one exists, to the software SDL_Renderer.
// Waiting for the swapchain is tied to the frame limit, not to vsync.
void FramePacing_ApplyVsync() {
    ensurePacingRead();
    GpuSlot_SetVsync(vsyncOn);
    GpuSlot_SetWaitForSwapchain(frameLimit != 0);
    if (SoftwareSdlRenderer != nullptr && !SDL_SetRenderVSync(SoftwareSdlRenderer, vsyncOn ? 1 : 0)) {
        Log_Write("SDL_SetRenderVSync %d failed: %s", vsyncOn ? 1 : 0, SDL_GetError());
    }
}

bool FramePacing_Vsync() {
    ensurePacingRead();
    return vsyncOn;
}

void FramePacing_SetVsync(bool on) {
    ensurePacingRead();
    // Saved before the early return because an environment override can make the running value
    // differ from the stored one. With off stored and on forced, choosing on changes nothing now
    // but must still be saved.
    DisplaySetting_Store(on ? 0 : 1, kDisplaySettingVsync);
    if (vsyncOn == on) return;
    vsyncOn = on;
    Log_Write("vsync %s", on ? "on" : "off");
    FramePacing_ApplyVsync();
}

uint32_t FramePacing_FrameLimit() {
    ensurePacingRead();
    return frameLimit;
}

void FramePacing_SetFrameLimit(uint32_t framesPerSecond) {
    // Same rule as in FramePacing_Configure: more than 1000 means no limit.
    if (framesPerSecond > 1000) framesPerSecond = 0;
    ensurePacingRead();
    DisplaySetting_Store(framesPerSecond, kDisplaySettingFrameLimit);
    if (framesPerSecond == frameLimit) return;
    frameLimit = framesPerSecond;
    // The old due time belongs to the old period. With 0 the next frame is shown without a wait
    // and starts a new schedule.
    frameDue = 0;
    Log_Write("frame limit %u fps%s", frameLimit, frameLimit == 0 ? " = off" : "");
    GpuSlot_SetWaitForSwapchain(frameLimit != 0);
}

uint64_t FramePacing_NextDue(uint64_t now, uint64_t due, uint32_t limit) {
    if (limit == 0) return 0;
    uint64_t period = 1000000000ull / limit;
    // Counting from the due time rather than from now keeps small delays from adding up. At 60 fps
    // the period is 16666666 ns: with due at 100000000, a frame at 101000000 gives 116666666, but
    // one at 120000000 is past that and gives 136666666.
    return due != 0 && due + period >= now ? due + period : now + period;
}

// Sleeps until the due time, then sets the next one through FramePacing_NextDue.
static void paceFrame() {
    if (frameLimit == 0) {
        frameDue = 0;
        return;
    }
    uint64_t now = SDL_GetTicksNS();
    if (now < frameDue) {
        SDL_DelayPrecise(frameDue - now);
        // The delay may end later than asked, so the clock is read again; the next due time has to
        // follow from when the frame really goes out.
        now = SDL_GetTicksNS();
    }
    frameDue = FramePacing_NextDue(now, frameDue, frameLimit);
}

// --- cursor ------------------------------------------------------------------------

const CursorFrame* Display_CurrentCursorFrame() {
    uint32_t current = Cursor_Current();
    uint32_t count = CursorFrameCount.load();
    CursorFrame* rows = CursorFrames.load();
    if (current < count && rows != nullptr) return &rows[current];
    static bool logged;
    if (!logged) {
        logged = true;
        Log_Write("cursor frame %u not in the %u cursor frames, the cursor is not drawn", current, count);
    }
    return nullptr;
}

void Display_CopyImageRect(RasterSurface* image, int32_t y, int32_t x, bool toImage) {
    if (FrameBuffer.bytes == nullptr || image == nullptr || image->pixels == 0) return;
    // The 64-bit sums keep x + width and y + height from overflowing. A 32-pixel-wide image at x =
    // -5 in an 800-pixel frame gives left 0 and right 27, so 108 bytes are copied per row.
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + image->width, FrameBuffer.width);
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + image->height, FrameBuffer.height);
    if (left >= right || top >= bottom) return;
    auto* imagePixels = Ptr32_ToPointer<uint32_t>(image->pixels);
    size_t bytes = static_cast<size_t>(right - left) * 4;
    for (int64_t row = top; row < bottom; ++row) {
        auto* frameRow = reinterpret_cast<uint32_t*>(FrameBuffer.bytes + static_cast<size_t>(row) * FrameBuffer.pitch);
        // Image rows lie directly behind each other, width pixels apart, whereas frame rows are
        // FrameBuffer.pitch bytes apart. left - x skips the image columns cut off at the frame's
        // left edge, 5 in the example above.
        uint32_t* imageRow = imagePixels + static_cast<size_t>(row - y) * image->width + (left - x);
        if (toImage) {
            memcpy(imageRow, frameRow + left, bytes);
        } else {
            memcpy(frameRow + left, imageRow, bytes);
        }
    }
}

// While PointerFreeze is raised the cursor stays where it was at the first
// present that saw it raised; the position is forgotten when it drops to 0.
static bool frozenKept;
static int32_t frozenX, frozenY;

// Gives the hot spot's position in the frame, not the image corner; callers subtract the row's hot
// spot offsets.
static void cursorPosition(int32_t* x, int32_t* y) {
    *x = CursorAtLatchedPosition != 0 ? MouseLatch.x : MouseState.x;
    *y = CursorAtLatchedPosition != 0 ? MouseLatch.y : MouseState.y;
    if (PointerFreeze == 0) return;
    // The first call during a freeze records the position and later ones repeat it.
    // Display_Present clears frozenKept once PointerFreeze is 0.
    if (!frozenKept) {
        frozenKept = true;
        frozenX = *x;
        frozenY = *y;
    }
    *x = frozenX;
    *y = frozenY;
}

// The cursor timer animates the current images in place on its own thread.
static uint32_t cursorImage(const CursorFrame* row) {
    // Any of the low three latched button bits selects the held image, even when the position
    // comes from the live mouse. The const_cast is there because atomic_ref needs a non-const
    // object; the value is only loaded.
    auto* field = const_cast<uint32_t*>((MouseLatch.buttons & 7) != 0 ? &row->currentHeldImage : &row->currentIdleImage);
    return std::atomic_ref<uint32_t>(*field).load();
}

// --- present -----------------------------------------------------------------------

void Display_NoteRenderDeviceEvent(bool lost) {
    renderDeviceEventSeen = 1;
    // A reset noted after a loss leaves the loss standing, since the loss needs the larger repair.
    if (lost) renderDeviceLost = 1;
}

uint32_t Display_TakeRenderDeviceEvents() {
    uint32_t event = renderDeviceLost != 0 ? 2u : renderDeviceEventSeen != 0 ? 1u : 0u;
    renderDeviceEventSeen = 0;
    renderDeviceLost = 0;
    return event;
}

static void recoverRenderDevice() {
    bool lost = renderDeviceLost != 0;
    // Cleared before the renderer test, so an event that arrives while another renderer runs is
    // dropped and does not trigger a rebuild later.
    renderDeviceEventSeen = 0;
    renderDeviceLost = 0;
    if (RendererInUse != kRendererSoftware || SoftwareSdlRenderer == nullptr) return;
    int32_t w = static_cast<int32_t>(FrameBuffer.width), h = static_cast<int32_t>(FrameBuffer.height);
    if (lost) {
        Log_Write("software renderer: SDL_Renderer device %s, %s made again", "lost", "renderer and frame texture");
        // A texture belongs to its SDL_Renderer, so it goes before the renderer is made again. If
        // that start fails, the null pointer makes Display_Present skip the SDL drawing.
        if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
        FrameTexture = nullptr;
        if (Renderer_Start(kRendererSoftware)) Display_CreateFrameTexture(w, h);
    } else {
        Log_Write("software renderer: SDL_Renderer device %s, %s made again", "reset", "frame texture");
        Display_CreateFrameTexture(w, h);
    }
}

// Replaces a failing GPU renderer. The first three failures try the same renderer again and from
// the fourth on the search begins at the next number; a candidate that does not start passes the
// turn to the one after it, with the software renderer last.
static void restartAfterGpuFailure() {
    uint32_t restarts = ++DisplayState.gpuRestartCount;
    int32_t failing = RendererInUse;
    // A negative renderer number counts as 0. With renderer 0 failing, restarts 1 to 3 begin at 0
    // and restart 4 begins at 1.
    int32_t choice = std::max(failing, 0) + (restarts <= 3 ? 0 : 1);
    Log_Write("renderer %s: the GPU device keeps failing (lost?), starting %s (restart %u)", Renderer_Name(failing),
              restarts <= 3 ? "it again" : "the next renderer", restarts);
    RendererInUse = kRendererNone;
    for (int32_t r = choice; r <= kRendererSoftware; ++r) {
        bool started;
        if (r != kRendererSoftware) {
            started = Renderer_Start(r);
        } else {
            // The software renderer is tried only at UI scale 1 and counts as started only once
            // its frame texture exists too.
            started = DisplayState.uiScale == 1 && Renderer_Start(r) &&
                      Display_CreateFrameTexture(static_cast<int32_t>(FrameBuffer.width),
                                                 static_cast<int32_t>(FrameBuffer.height));
            if (!started) break;
        }
        if (started) {
            Log_Write("renderer %s runs after the GPU device failure", Renderer_Name(r));
            return;
        }
    }
    // Nothing could be started, so both output paths are torn down, the texture before its
    // renderer. The nulled pointers let later presents run through without showing anything.
    GpuSlot_Stop();
    if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
    FrameTexture = nullptr;
    if (SoftwareSdlRenderer != nullptr) SDL_DestroyRenderer(SoftwareSdlRenderer);
    SoftwareSdlRenderer = nullptr;
    RendererInUse = kRendererNone;
    Log_Write("no renderer could start after the GPU device failure: frames are not shown");
}

// True when no bar is left on any side. A 1440x1080 frame at x = 240 in a 1920x1080 output leaves
// bars, so the result is false.
static bool frameCoversOutput(const SDL_FRect& dst, int outputWidth, int outputHeight) {
    return dst.x <= 0.0f && dst.y <= 0.0f && dst.x + dst.w >= static_cast<float>(outputWidth) &&
           dst.y + dst.h >= static_cast<float>(outputHeight);
}

void Display_Present(RasterSurface* surface) {
    PresentedFrameCount.fetch_add(1);  // the hang watchdog watches it
    // Done ahead of the early returns, so that even a present that shows nothing ends the freeze
    // and the next freeze records a new position.
    if (PointerFreeze == 0) frozenKept = false;
    if (surface != &ScreenSurface) {
        if (PresentGuard_Take()) PresentGuard_Give();
        return;
    }
    // The wait comes before the guard is taken, so the guard is not held while sleeping.
    if (FrameBuffer.bytes != nullptr) paceFrame();
    // A guard that is taken or at -1 means this frame is skipped, not delayed. From here on each
    // return has to give the guard back.
    if (!PresentGuard_Take()) return;
    if (FrameBuffer.bytes == nullptr) {
        PresentGuard_Give();
        return;
    }
    if (renderDeviceEventSeen) recoverRenderDevice();
    // The present that finds the device failing spends its turn on the restart; the next one draws
    // with whatever renderer came up.
    if (GpuSlot_IsActive() && GpuSlot_IsFailing()) {
        restartAfterGpuFailure();
        PresentGuard_Give();
        return;
    }
    // When the GPU draws the scenes, the cursor travels as a draw record, FrameBuffer is left
    // untouched and nothing has to be put back. A null record means no cursor.
    if (GpuSlot_DrawsScenes()) {
        PresentCursorState = CursorShowCount.load();
        GpuCursorDraw record{};
        const GpuCursorDraw* cursor = nullptr;
        const CursorFrame* row = PresentCursorState >= 0 && CursorGfxAsset != nullptr ? Display_CurrentCursorFrame()
                                                                                       : nullptr;
        if (row != nullptr) {
            int32_t x, y;
            cursorPosition(&x, &y);
            // The image corner is the mouse position minus the hot spot: position (100, 80) with
            // hot spot (4, 2) places the image at (96, 78).
            record = {CursorGfxAsset, cursorImage(row), x - row->hotSpotX, y - row->hotSpotY};
            cursor = &record;
            PresentCursorX = x - row->hotSpotX;
            PresentCursorY = y - row->hotSpotY;
        }
        GpuSlot_Frame(cursor);
        PresentGuard_Give();
        return;
    }

    // The software frame, with the cursor composed into a cursor-sized image
    // over a copy of what lies beneath it, put back after the frame is shown.
    PresentCursorState = CursorShowCount.load();
    RasterSurface* saveUnder = CursorSaveUnderImages[0];
    RasterSurface* composition = CursorSaveUnderImages[1];
    const CursorFrame* row = PresentCursorState >= 0 ? Display_CurrentCursorFrame() : nullptr;
    if (row != nullptr && saveUnder != nullptr && composition != nullptr) {
        int32_t x, y;
        cursorPosition(&x, &y);
        PresentCursorX = x - row->hotSpotX;
        PresentCursorY = y - row->hotSpotY;
        // Both images are filled from the clean frame before the composition is written back.
        // Saving after that would put the cursor itself into the save-under image.
        Display_CopyImageRect(composition, PresentCursorY, PresentCursorX, true);
        Display_CopyImageRect(saveUnder, PresentCursorY, PresentCursorX, true);
        if (Draw2dSlots.DrawImage != nullptr && CursorGfxAsset != nullptr) {
            Draw2dSlots.DrawImage(static_cast<int32_t>(ScreenSurface.height), static_cast<int32_t>(ScreenSurface.width),
                                  0, 0, 0, 0, cursorImage(row), CursorGfxAsset, composition);
        }
        Display_CopyImageRect(composition, PresentCursorY, PresentCursorX, false);
    } else {
        // Tells the last step that no cursor was composed and there is nothing to put back.
        PresentCursorState = -1;
    }
    // A GPU renderer that does not draw the scenes itself still shows the software frame, cursor
    // included.
    if (GpuSlot_IsActive()) {
        GpuSlot_UploadSoftwareFrame(FrameBuffer.bytes, FrameBuffer.pitch, FrameBuffer.width, FrameBuffer.height);
    } else if (FrameTexture != nullptr && SoftwareSdlRenderer != nullptr) {
        SDL_UpdateTexture(FrameTexture, nullptr, FrameBuffer.bytes, static_cast<int>(FrameBuffer.pitch));
        // The frame fills the game's rectangle in the window, its aspect
        // kept (bars beside or above it), in the renderer's output pixels.
        int outW = 0, outH = 0, winW = 0, winH = 0;
        SDL_GetCurrentRenderOutputSize(SoftwareSdlRenderer, &outW, &outH);
        if (SDL_Window* window = SdlWindow_Get(); window != nullptr) SDL_GetWindowSize(window, &winW, &winH);
        const DisplayRect r = Display_GameRectInWindow();
        // Converts window units to output pixels, which differ on high-density displays: a
        // 1280-wide window with a 2560-wide output gives 2.0. An unknown window size leaves the
        // scale at 1.
        const float sx = winW > 0 ? static_cast<float>(outW) / static_cast<float>(winW) : 1.0f;
        const float sy = winH > 0 ? static_cast<float>(outH) / static_cast<float>(winH) : 1.0f;
        // An empty game rectangle makes the destination null, which SDL takes as the whole output.
        const bool placed = r.width > 0 && r.height > 0;
        const SDL_FRect dst{r.x * sx, r.y * sy, r.width * sx, r.height * sy};
        // Bars are cleared to black only where the frame leaves any: the
        // opaque frame overwrites every output pixel it covers.
        if (placed && !frameCoversOutput(dst, outW, outH)) {
            SDL_SetRenderDrawColor(SoftwareSdlRenderer, 0, 0, 0, 255);
            SDL_RenderClear(SoftwareSdlRenderer);
        }
        SDL_RenderTexture(SoftwareSdlRenderer, FrameTexture, nullptr, placed ? &dst : nullptr);
        SDL_RenderPresent(SoftwareSdlRenderer);
    }
    // Removes the cursor from FrameBuffer again, so that later drawing and Display_Capture find
    // the frame without it.
    if (PresentCursorState >= 0) Display_CopyImageRect(saveUnder, PresentCursorY, PresentCursorX, false);
    PresentGuard_Give();
}

// --- capture -------------------------------------------------------------------------

static void putWord(uint8_t* block, uint32_t offset, uint32_t value) { memcpy(block + offset, &value, 4); }

// The single-image gfx header of a capture: one image of 32-bit pixels at 544.
static void writeCaptureHeader(uint8_t* block, uint32_t size, uint32_t width, uint32_t height) {
    // Zeroing first leaves the header words not set below at 0, including the time and date words
    // when the clock cannot be read.
    memset(block, 0, kCaptureHeaderBytes);
    memcpy(block, "gfx", 4);
    putWord(block, 4, size);
    putWord(block, 8, 1);
    SDL_Time ticks = 0;
    SDL_DateTime now{};
    if (SDL_GetCurrentTime(&ticks) && SDL_TimeToDateTime(ticks, &now, true)) {
        // Packed one field per byte in local time: 14:05:09 becomes 0x000E0509. The date has the
        // year in its upper 16 bits.
        uint32_t time = static_cast<uint32_t>(now.hour << 16 | now.minute << 8 | now.second);
        uint32_t date = static_cast<uint32_t>(now.year << 16 | now.month << 8 | now.day);
        for (uint32_t offset : {16u, 24u, 32u}) putWord(block, offset, time);
        for (uint32_t offset : {20u, 28u, 36u}) putWord(block, offset, date);
    }
    // Copies 64 bytes each time whatever the text's length, so ComputerNameText has to be at least
    // that large.
    memcpy(block + 48, ComputerNameText, 64);
    memcpy(block + 112, ComputerNameText, 64);
    putWord(block, 176, 1);
    putWord(block, 180, 0);
    putWord(block, 184, 512);
    // The eight words fill bytes 512 to 543, ending exactly where the pixels begin. The fourth
    // word is that pixel offset, and the word at 184 holds the row's own offset.
    const uint32_t row[8] = {width, height, 0xFFFFFFFFu, kCaptureHeaderBytes, 0, 0, width, height};
    memcpy(block + 512, row, sizeof row);
}

void* Display_Capture(uint32_t height, uint32_t width, int32_t y, int32_t x) {
    void* block = nullptr;
    // A zero width yields just the header, with the height kept in it. Handling it here also
    // protects the division below.
    if (width == 0) {
        if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(kCaptureHeaderBytes, &block) != 0) return nullptr;
        writeCaptureHeader(static_cast<uint8_t*>(block), kCaptureHeaderBytes, 0, height);
        return block;
    }
    // Keeps the 32-bit size from wrapping: 1073741687 pixels take 4294966748 bytes, and with the
    // 544 header bytes that is 4294967292, just below 2^32. Dividing avoids an overflow in the
    // test itself.
    if (height > 1073741687u / width) {
        Log_Write("capture %ux%u rejected: too large", width, height);
        return nullptr;
    }
    uint32_t size = width * height * 4 + kCaptureHeaderBytes;
    if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(size, &block) != 0) return nullptr;
    auto* bytes = static_cast<uint8_t*>(block);
    writeCaptureHeader(bytes, size, width, height);
    auto* pixels = reinterpret_cast<uint32_t*>(bytes + kCaptureHeaderBytes);
    if (height == 0 || FrameBuffer.bytes == nullptr) return block;
    // If the GPU cannot deliver the pixels, the copy from FrameBuffer below is used instead.
    if (GpuSlot_DrawsScenes() && GpuSlot_CaptureFrame(x, y, width, height, pixels)) return block;

    // Limited by the pitch as well as by the screen width, so a read never runs past the end of a
    // frame row.
    int64_t frameW = std::min<int64_t>(ScreenSurface.width, FrameBuffer.pitch / 4);
    int64_t frameH = std::min<int64_t>(ScreenSurface.height, FrameBuffer.height);
    // This test only logs. The clipping happens per pixel below, so the result keeps the requested
    // size.
    if (x < 0 || y < 0 || x + static_cast<int64_t>(width) > frameW || y + static_cast<int64_t>(height) > frameH) {
        Log_Write("capture %ux%u at (%d,%d) outside the %lldx%lld framebuffer, clipped", width, height, x, y,
                  static_cast<long long>(frameW), static_cast<long long>(frameH));
    }
    for (uint32_t r = 0; r < height; ++r) {
        int64_t sy = static_cast<int64_t>(y) + r;
        uint32_t* out = pixels + static_cast<size_t>(r) * width;
        const auto* in = sy >= 0 && sy < frameH
                             ? reinterpret_cast<const uint32_t*>(FrameBuffer.bytes + static_cast<size_t>(sy) * FrameBuffer.pitch)
                             : nullptr;
        for (uint32_t c = 0; c < width; ++c) {
            int64_t sx = static_cast<int64_t>(x) + c;
            // Alpha is forced to 255, so 0x00123456 is captured as 0xFF123456. Pixels outside the
            // frame become opaque black.
            out[c] = in != nullptr && sx >= 0 && sx < frameW ? (in[sx] | 0xFF000000u) : 0xFF000000u;
        }
    }
    return block;
}

// --- display options ---------------------------------------------------------------

uint32_t DisplayOptions_RendererIndex() {
    // A forced renderer outranks the stored one. The result is a position in rendererList, not a
    // renderer number: with the list {2, 0}, renderer 0 gives index 1. A renderer not in the list
    // gives 0.
    int32_t renderer = DisplayState.forcedRenderer >= 0
                           ? DisplayState.forcedRenderer
                           : static_cast<int32_t>(DisplaySetting_Get(0, kDisplaySettingRenderer));
    for (uint32_t i = 0; i < DisplayState.rendererCount && i < 3; ++i) {
        if (DisplayState.rendererList[i] == renderer) return i;
    }
    return 0;
}

void DisplayOptions_SetRenderer(uint32_t index) {
    // The adapter choice goes back to 0 on each call, even if the renderer itself is not stored.
    DisplaySetting_Store(0, kDisplaySettingAdapter);
    // While a forced renderer is in effect and was not replaced, the choice is not saved. The
    // index is checked against both the count and the three entries looked at here.
    if ((DisplayState.forcedRenderer < 0 || ForcedRendererReplaced) && index < DisplayState.rendererCount && index < 3) {
        DisplaySetting_Store(static_cast<uint32_t>(DisplayState.rendererList[index]), kDisplaySettingRenderer);
    }
}

const char16_t* DisplayOptions_RendererKind(uint32_t index) {
    // An index outside the list falls through to "CPU".
    if (index < DisplayState.rendererCount && index < 3 &&
        (DisplayState.rendererList[index] == kRendererVulkan || DisplayState.rendererList[index] == kRendererDirectX12)) {
        return u"GPU";
    }
    return u"CPU";
}

uint32_t DisplayOptions_WindowMode() { return static_cast<uint32_t>(DisplaySetting_WindowMode()); }

void DisplayOptions_SetWindowMode(uint32_t mode) {
    // An unknown mode is ignored here, whereas DisplayOptions_RequestWindowMode turns it into mode
    // 0.
    if (mode > 2) return;
    DisplaySetting_Store(mode, kDisplaySettingWindowMode);
}

// Leaves a request in DisplayState without saving it to the settings; DisplayOptions_SetWindowMode
// does the saving.
void DisplayOptions_RequestWindowMode(uint32_t mode) {
    DisplayState.pendingWindowMode = mode > 2 ? 0 : static_cast<int32_t>(mode);
    DisplayState.pendingModeSet = 1;
}

int32_t DisplayOptions_CurrentWindowMode() { return DisplayState.windowMode; }

bool DisplayOptions_IsGpuActive() { return RendererInUse != kRendererNone && RendererInUse != kRendererSoftware; }

bool DisplayOptions_IsExactRasterization() { return DisplaySetting_Get(0, kDisplaySettingGpuRasterization) == 1; }

void DisplayOptions_SetRasterization(uint32_t value) {
    if (value > 1) return;
    DisplaySetting_StorePresent(value, kDisplaySettingGpuRasterization);
    // Takes effect at once, unlike the UI scale, which is only saved.
    GpuSlot_SetExactRaster(value == 1);
}

uint32_t DisplayOptions_UiScale() {
    uint32_t scale = DisplaySetting_Get(0, kDisplaySettingUiScale);
    // 0 stands for automatic, and a stored value above 3 is read the same way.
    return scale <= 3 ? scale : 0;
}

void DisplayOptions_SetUiScale(uint32_t scale) {
    // Comparing with the cleaned-up value means that choosing 0 while an out-of-range value is
    // stored writes nothing.
    if (scale > 3 || scale == DisplayOptions_UiScale()) return;
    DisplaySetting_StorePresent(scale, kDisplaySettingUiScale);
    Log_Write("UI scale %u (0 = auto) saved", scale);
}

bool DisplayOptions_UiScaleDiffers() {
    if (DisplayState.displayWidth == 0) return false;
    // Compares the scale that would be chosen now, for the running renderer and display size, with
    // the one in use. Without a known display size the answer is no difference.
    return UiScale_Choose(RendererInUse, DisplayState.displayWidth, DisplayState.displayHeight) != DisplayState.uiScale;
}

int32_t DisplayOptions_CurrentUiScale() { return DisplayState.uiScale; }

uint32_t DisplayOptions_ModeWidth() {
    // Falls back to the screen surface while the display size is still 0.
    return DisplayState.displayWidth != 0 ? static_cast<uint32_t>(DisplayState.displayWidth) : ScreenSurface.width;
}

uint32_t DisplayOptions_ModeHeight() {
    return DisplayState.displayHeight != 0 ? static_cast<uint32_t>(DisplayState.displayHeight) : ScreenSurface.height;
}
