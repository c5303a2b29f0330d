// The animated mouse cursor: its images ("engine\mouse.gfx") and rows
// ("engine\mouse.dat"), the 20 Hz animation tick on SDL's timer thread, the
// cursor's save-under images kept in step with display modes through the
// input layer's link of the set-mode chain, and the start and end of input.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/startup.h"
#include "platform/input.h"
#include "platform/window.h"

std::atomic<CursorFrame*> CursorFrames{nullptr};
std::atomic<uint32_t> CursorFrameCount{0};
std::atomic<uint32_t> CurrentCursorShape{0};
std::atomic<int32_t> CursorShowCount{-1};
std::atomic<uint32_t> CursorTickCount{0};
void* CursorGfxAsset;
uint32_t CursorWidth;
uint32_t CursorHeight;

namespace {

constexpr uint32_t kCursorRate = 20;
// Offsets in a gfx asset's header: its size, image count and image table.
constexpr uint32_t kGfxSizeOffset = 4;
constexpr uint32_t kGfxImageCountOffset = 176;
constexpr uint32_t kGfxImageTableOffset = 184;
constexpr uint32_t kGfxImageEntryBytes = 32;

decltype(GraphicsDriverSlotTable::SetMode) setModeNextLink;
// The animation advances on every second tick (every 100 ms at 20 Hz).
std::atomic<uint32_t> animationDivider{2};

uint32_t readU32(const void* base, uint32_t offset) {
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

// The next image of a range, back to its first past its last.
uint32_t nextImage(uint32_t current, uint32_t first, uint32_t last) {
    return current >= last || current < first ? first : current + 1;
}

}  // namespace

uint32_t Cursor_Current() { return CurrentCursorShape.load(); }
void* Cursor_ImageSet() { return CursorGfxAsset; }

bool GraphicsCursor_LoadAssets(uint32_t* error) {
    uint32_t status = kErrorFileOpen;
    void* asset = GraphicsAssetSlots.LoadTextureSource != nullptr
                      ? GraphicsAssetSlots.LoadTextureSource(u"engine\\mouse.gfx", &status)
                      : nullptr;
    if (asset == nullptr) {
        *error = status != 0 ? status : kErrorFileOpen;
        return false;
    }
    CursorGfxAsset = asset;
    // The loader has checked the header and the image table against the size.
    uint32_t images = readU32(asset, kGfxImageCountOffset);
    uint32_t table = readU32(asset, kGfxImageTableOffset);
    uint32_t size = readU32(asset, kGfxSizeOffset);
    if (images == 0) Log_Write("GraphicsCursor_LoadAssets: engine\\mouse.gfx holds no cursor image");
    CursorWidth = 0;
    CursorHeight = 0;
    for (uint32_t i = 0; i < images && table + (i + 1) * kGfxImageEntryBytes <= size; ++i) {
        auto width = static_cast<int32_t>(readU32(asset, table + i * kGfxImageEntryBytes));
        auto height = static_cast<int32_t>(readU32(asset, table + i * kGfxImageEntryBytes + 4));
        if (width > static_cast<int32_t>(CursorWidth)) CursorWidth = static_cast<uint32_t>(width);
        if (height > static_cast<int32_t>(CursorHeight)) CursorHeight = static_cast<uint32_t>(height);
    }

    void* rows = nullptr;
    uint32_t bytes = 0;
    // The rows lie in engine.pck as the images do (loose files answer too).
    auto* load = StartupHooks.Package_TryLoadEntry != nullptr ? StartupHooks.Package_TryLoadEntry : FileSystem_LoadFile;
    if (!load(u"engine\\mouse.dat", &rows, &bytes, error)) return false;
    if (bytes < sizeof(CursorFrame)) {
        Log_Write("GraphicsCursor_LoadAssets: engine\\mouse.dat holds no cursor frame (%u bytes)", bytes);
        CursorFrameCount.store(0);
        CursorFrames.store(static_cast<CursorFrame*>(rows));
        return true;
    }
    auto* frames = static_cast<CursorFrame*>(rows);
    uint32_t count = bytes / sizeof(CursorFrame);
    for (uint32_t f = 0; f < count; ++f) {
        const CursorFrame& row = frames[f];
        if (row.firstIdleImage >= images || row.lastIdleImage >= images || row.firstHeldImage >= images ||
            row.lastHeldImage >= images) {
            Log_Write("GraphicsCursor_LoadAssets: engine\\mouse.dat frame %u uses a subresource index past the %u "
                      "images of engine\\mouse.gfx; cursor frames disabled",
                      f, images);
            CursorFrameCount.store(0);
            CursorFrames.store(frames);
            return true;
        }
    }
    for (uint32_t f = 0; f < count; ++f) {
        frames[f].currentIdleImage = frames[f].firstIdleImage;
        frames[f].currentHeldImage = frames[f].firstHeldImage;
    }
    // The rows are complete before the timer thread can see the count.
    CursorFrames.store(frames);
    CursorFrameCount.store(count);
    return true;
}

void Cursor_AnimateTick() {
    if (CursorShowCount.load() < 0) return;
    CursorTickCount.fetch_add(1);
    if (animationDivider.fetch_sub(1) != 1) return;
    animationDivider.store(2);
    uint32_t current = CurrentCursorShape.load();
    CursorFrame* frames = CursorFrames.load();
    if (frames == nullptr || current >= CursorFrameCount.load()) return;
    CursorFrame& row = frames[current];
    // The two ranges advance independently; the present hook reads the two
    // fields on the main thread.
    std::atomic_ref<uint32_t> idle(row.currentIdleImage), held(row.currentHeldImage);
    idle.store(nextImage(idle.load(), row.firstIdleImage, row.lastIdleImage));
    held.store(nextImage(held.load(), row.firstHeldImage, row.lastHeldImage));
}

// Where the pointer stands on a new screen of width x height: at the same
// place of the picture as on the old screen (the position scaled to the new
// size), so that a mode or renderer change leaves it where the player's
// pointer is; in the centre when there was no screen before.
void SdlInput_PlacePointerOnNewScreen(uint32_t oldWidth, uint32_t oldHeight, uint32_t width, uint32_t height) {
    auto place = [](int32_t position, uint32_t oldSize, uint32_t size) {
        if (oldSize == 0 || size == 0) return static_cast<int32_t>(size / 2);
        const int64_t scaled = int64_t{std::clamp<int32_t>(position, 0, static_cast<int32_t>(oldSize) - 1)} * size / oldSize;
        return static_cast<int32_t>(std::min<int64_t>(scaled, int64_t{size} - 1));
    };
    MouseState.x = place(MouseState.x, oldWidth, width);
    MouseState.y = place(MouseState.y, oldHeight, height);
    MouseLatch.x = MouseState.x;
    MouseLatch.y = MouseState.y;
}

uint32_t SdlInput_SetModeHook(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                              uint32_t* error) {
    // No frame may use the save-under images while they are rebuilt.
    Cursor_ReleaseImagesAtShutdown();
    const uint32_t oldWidth = ScreenWidth, oldHeight = ScreenHeight;
    if (setModeNextLink != nullptr && setModeNextLink(modeIndex, bitsPerPixel, height, width, error) == 0) return 0;
    if (GraphicsDriverSlots.CreateImage == nullptr) {
        *error = kErrorRejected;
        return 0;
    }
    uint32_t bytesPerPixel = ScreenSurface.bytesPerPixel != 0 ? ScreenSurface.bytesPerPixel : 4;
    for (RasterSurface*& image : CursorSaveUnderImages) {
        image = GraphicsDriverSlots.CreateImage(bytesPerPixel, CursorHeight, CursorWidth, error);
        if (image == nullptr) return 0;
    }
    if (CursorGfxAsset != nullptr && GraphicsAssetSlots.RemapPalettes != nullptr) {
        GraphicsAssetSlots.RemapPalettes(CursorGfxAsset);
    }
    SdlInput_PlacePointerOnNewScreen(oldWidth, oldHeight, ScreenWidth, ScreenHeight);
    PresentGuard = 0;
    return 1;
}

bool SdlInput_Start(uint32_t* error) {
    SDL_HideCursor();
    setModeNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = SdlInput_SetModeHook;
    if (TimerHook_Add != nullptr) TimerHook_Add(kCursorRate, Cursor_AnimateTick);
    InputHook_MouseState = SdlInput_LatchMouseState;
    InputHook_WarpMouse = SdlInput_WarpMouse;
    InputHook_ReadKey = KeyQueue_Pop;
    InputHook_FlushKeys = KeyQueue_Flush;
    if (!GraphicsCursor_LoadAssets(error)) return false;
    SDL_Keymod locks = SDL_GetModState();
    KeyModifierState |= ((locks & SDL_KMOD_NUM) != 0 ? kModNumLock : 0) |
                        ((locks & SDL_KMOD_SCROLL) != 0 ? kModScrollLock : 0) |
                        ((locks & SDL_KMOD_CAPS) != 0 ? kModCapsLock : 0);
    SdlInput_ApplyRelativeMode();
    return true;
}

void SdlInput_Shutdown() {
    if (TimerHook_Remove != nullptr) TimerHook_Remove(Cursor_AnimateTick);
    if (SDL_Window* window = SdlWindow_Get(); window != nullptr) SDL_SetWindowRelativeMouseMode(window, false);
    SDL_ShowCursor();
}
