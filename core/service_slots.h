// Service slots through which the start-up chain and the engine core reach
// the renderer, the image assets, the window, input and the network
// transport. Each slot starts empty (or with an engine default) and the
// owning subsystem installs its functions at start-up; callers reach the
// service only through the slot, so a test installs a fake in one line.
#pragma once

#include <cstddef>
#include <cstdint>

// The 16-byte header of a drawing target.
struct RasterSurface {
    uint32_t width;          // pixels per row
    uint32_t height;         // rows
    uint32_t bytesPerPixel;  // 4 for every surface the primitives draw into
    uint32_t pixels;         // address of the first pixel (32-bit field)
};
static_assert(sizeof(RasterSurface) == 16);
static_assert(offsetof(RasterSurface, pixels) == 12);

// The screen's drawing target and the words kept beside it.
extern RasterSurface ScreenSurface;
extern uint32_t ScreenWidth;
extern uint32_t ScreenHeight;
extern uint32_t ScreenPitch;  // bytes from one frame-buffer row to the next
// The index of the display mode last set; -1 until the first SetMode.
extern int32_t DisplayModeIndex;
// The cursor's save-under images (what lies under the cursor, and the image in
// which the cursor is composed); null while they do not exist.
extern RasterSurface* CursorSaveUnderImages[2];

// The graphics driver: eight 64-bit cells; the seventh is a data word.
struct GraphicsDriverSlotTable {
    // Rasterises one render packet list within the clip rectangle.
    void (*DrawPackets)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, void* list);
    // Starts a 3D scene in a rectangle.
    void (*BeginScene)(int32_t bottom, int32_t right, int32_t top, int32_t left);
    // Ends the 3D scene.
    void (*EndScene)();
    void* empty;  // always null (kept empty)
    // Rebuilds the colour ramp (16.16 slope, signed offset).
    void (*SetColourRamp)(int32_t slope, int32_t offset);
    // Sets the display mode; nonzero on success, else the error through `error`.
    uint32_t (*SetMode)(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width, uint32_t* error);
    uint64_t colourRampSlope;  // 16.16, 0x10000 at load; a data word, kept as it starts
    // Creates a drawing surface with zeroed pixels, or null with the error.
    RasterSurface* (*CreateImage)(uint32_t bytesPerPixel, uint32_t height, uint32_t width, uint32_t* error);
};
static_assert(sizeof(GraphicsDriverSlotTable) == 64);
extern GraphicsDriverSlotTable GraphicsDriverSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_GRAPHICS_DRIVER_SLOTS(SLOT, KEPT)                                                                     \
    SLOT(DrawPackets) SLOT(BeginScene) SLOT(EndScene) KEPT(empty) SLOT(SetColourRamp) SLOT(SetMode)                   \
    KEPT(colourRampSlope) SLOT(CreateImage)

// The software renderer's colour ramp: three tables of 256 entries (blue,
// green, red channel, in that order), each entry the channel's value already
// in its frame-buffer position. Null until the first SetMode allocates it.
extern uint32_t* ColourRamp;

// The 2D primitives; the argument orders bind every caller.
struct Draw2dSlotTable {
    uint8_t (*DrawImage)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y, int32_t x,
                         uint32_t image, void* asset, RasterSurface* target);
    uint8_t (*DrawImageHalfRgb)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                int32_t x, uint32_t image, void* asset, RasterSurface* target);
    uint8_t (*DrawImageModulated)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                  int32_t x, uint32_t colour, uint32_t image, void* asset, RasterSurface* target);
    void (*DrawImageScaled)(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                            RasterSurface* target);
    void (*FillRect)(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom, int32_t clipRight,
                     int32_t clipTop, int32_t clipLeft, uint32_t colour, RasterSurface* target);
    void (*DrawAffineImage)(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart, int32_t vStart,
                            int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow, int32_t dvPerRow, void* asset,
                            RasterSurface* target);
    void (*DrawColumnRuns)(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                           const uint32_t* runColours, RasterSurface* target);
    void (*DrawGreyScaleScaled)(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                RasterSurface* target);
    // Draws the image's stored pixels stretched over the rectangle left..right
    // x top..bottom (right and bottom exclusive), each destination pixel
    // taking the source pixel under its centre (nearest), blended as DrawImage
    // blends, clipped to the clip rectangle and the target. An empty
    // rectangle or a missing image draws nothing.
    void (*DrawImageStretched)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                               int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image, void* asset,
                               RasterSurface* target);
};
extern Draw2dSlotTable Draw2dSlots;

// Image-asset services: eighteen slots, in the engine's order. The image
// asset code in data/ installs the defaults; the renderer choice replaces the
// surface pair and the texture-set metadata pair. Assets are gfx or pal files
// as loaded (arena blocks); a texture set is the metadata of a gfx asset.
struct GraphicsAssetSlotTable {
    // 0: ends drawing into the surface; the default does nothing.
    void (*UnlockSurface)();
    // 1: 0 when the surface is ready to draw, nonzero when drawing must be skipped.
    uint32_t (*LockSurface)();
    // 2: loads a pal asset by its UTF-16 data path; null with the error number.
    void* (*LoadPalette)(const char16_t* path, uint32_t* error);
    void* reserved3;  // no service of the engine's order: kept empty
    // 4: frees a texture set's metadata (null allowed); returns the gfx asset it described.
    void* (*FreeTextureSetMetadata)(void* metadata);
    // 5: builds the metadata of a gfx asset; null with 44, 47 or an arena error.
    void* (*AllocateTextureSetMetadata)(void* asset, uint32_t* error);
    // 6: visits a texture of the frame's texture list; the default does nothing.
    void (*VisitTexture)(void* texture);
    void* reserved7;  // no service of the engine's order: kept empty
    // 8: frees a texture set's metadata and then its asset (null allowed).
    void (*ReleaseTextureSet)(void* metadata);
    // 9: loads a gfx file as a texture set; null with the error (the error
    // pointer may be null).
    void* (*LoadTextureSet)(const char16_t* path, uint32_t* error);
    // 10: true when (y, x) lies on an opaque pixel of the image placed with its
    // frame's top-left corner at (top, left).
    bool (*HitTestPixel)(int32_t y, int32_t x, int32_t top, int32_t left, uint32_t image, const void* asset);
    // 11: the image's frame width (low 32 bits) and height (high 32 bits); 0
    // for an asset that is not gfx or an index at or above the image count.
    uint64_t (*ImageEntry)(uint32_t image, const void* asset);
    // 12: the gfx asset of a texture source (the source itself by default).
    void* (*AssetOf)(void* source);
    // 13: recomputes the display colours of a gfx asset's palette banks; 0 or 44.
    uint32_t (*RemapPalettes)(void* asset);
    // 14: loads a gfx asset by its UTF-16 data path, checked and with display
    // colours; null with the error number.
    void* (*LoadTextureSource)(const char16_t* path, uint32_t* error);
    void* reserved15;  // no service of the engine's order: kept empty
    // 16: tiles an image over (originY, originX) .. (areaBottom, areaRight)
    // with Draw2dSlots.DrawImage; 0x80000000 as right or bottom means one tile.
    void (*BlitTiled)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t areaBottom,
                      int32_t areaRight, int32_t originY, int32_t originX, uint32_t image, void* asset,
                      RasterSurface* target);
    // 17: the same with Draw2dSlots.DrawImageHalfRgb.
    void (*BlitTiledScene)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                           int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX, uint32_t image,
                           void* asset, RasterSurface* target);
};
static_assert(sizeof(GraphicsAssetSlotTable) == 18 * 8);
extern GraphicsAssetSlotTable GraphicsAssetSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_GRAPHICS_ASSET_SLOTS(SLOT, KEPT)                                                                      \
    SLOT(UnlockSurface) SLOT(LockSurface) SLOT(LoadPalette) KEPT(reserved3) SLOT(FreeTextureSetMetadata)              \
    SLOT(AllocateTextureSetMetadata) SLOT(VisitTexture) KEPT(reserved7) SLOT(ReleaseTextureSet)                       \
    SLOT(LoadTextureSet) SLOT(HitTestPixel) SLOT(ImageEntry) SLOT(AssetOf) SLOT(RemapPalettes)                        \
    SLOT(LoadTextureSource) KEPT(reserved15) SLOT(BlitTiled) SLOT(BlitTiledScene)

// Shows a finished frame of the surface.
using PresentHookFn = void (*)(RasterSurface* surface);
extern PresentHookFn PresentHook;
// -1 while no frame may be presented (no cursor save-under images).
extern int32_t PresentGuard;

// Makes a cursor row current; false (nothing changed) when no such row is loaded.
extern bool (*CursorHook_SelectShape)(uint32_t row);

struct PointerEvent {
    uint32_t code;     // 4 and above: button releases
    uint32_t buttons;  // bit 31: double click
    int32_t x, y;
    int32_t wheel;
};
// Takes the oldest pointer event; false when none is waiting.
extern bool (*PointerHook_NextEvent)(PointerEvent* event);

using EngineTimerFn = void (*)();
// Registers an engine timer running at `rate` Hz on SDL's timer thread (at
// most 32; a rate of 0 or a full table registers nothing).
extern void (*TimerHook_Add)(uint32_t rate, EngineTimerFn callback);
// Removes the first timer with this callback and waits until it no longer
// runs, unless called from a timer callback.
extern void (*TimerHook_Remove)(EngineTimerFn callback);

// Pumps the window's events (may end the program on a quit event).
extern void (*WindowHook_PumpEvents)();

// The key ring: true with the oldest {KeyCode, KeyModifiers} pair, false
// when it is empty. A KeyCode is kind << 16 | code (0 character, 1 special
// key, 2 function key, 3 lower-case letter or digit).
extern bool (*InputHook_ReadKey)(uint32_t* key, uint32_t* modifiers);
// Drops every unread key.
extern void (*InputHook_FlushKeys)();
// The mouse latch: the buttons, position and wheel of the event the game took last.
struct MouseLatchRecord {
    uint32_t buttons;  // 1 left, 2 middle, 4 right
    int32_t x, y;      // game-screen pixels
    int32_t wheel;
};
// Copies the live mouse position and wheel into the latch and drops every
// unread mouse event; returns the latch (callers may ignore it).
extern MouseLatchRecord* (*InputHook_MouseState)();
// Moves the game's pointer (and the system pointer, where it maps) to a point
// of the game screen.
extern void (*InputHook_WarpMouse)(int32_t y, int32_t x);
// While nonzero the presentation draws the pointer at the position it kept
// when the count became nonzero, not at the live one (a widget that warps the
// pointer back on every move raises it and sets it back to 0). Main thread.
extern uint32_t PointerFreeze;
inline constexpr uint32_t kKeyEscape = 0x10000;

// An IPv4 peer address in the 16-byte socket-address form; it travels inside
// packets and lobby records. Port and address are in network byte order;
// peers are compared by the address word alone.
struct NetPeerAddress {
    uint16_t family;  // 2
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
};
static_assert(sizeof(NetPeerAddress) == 16);
static_assert(offsetof(NetPeerAddress, port) == 2);
static_assert(offsetof(NetPeerAddress, address) == 4);
static_assert(offsetof(NetPeerAddress, zero) == 8);

// The network transport: eight slots. They start with the NetTransportStub_*
// functions, which behave as if there were no network; the UDP transport
// replaces them when it loads.
struct NetTransportSlotTable {
    // 1 when sent (or nothing to send on), 0 on a send error.
    uint32_t (*Send)(const NetPeerAddress* peer, uint32_t length, const void* data);
    // True when a datagram was read into buffer, its sender into *peer.
    bool (*Receive)(NetPeerAddress* peer, uint32_t capacity, void* buffer);
    // The peer's address as text (512 bytes: at most 255 units and the NUL).
    void (*AddressToText)(char16_t* text, const NetPeerAddress* peer);
    // 0 when the text named an address (empty: broadcast), else 1.
    uint32_t (*ResolveAddress)(NetPeerAddress* peer, const char16_t* text);
    void (*Close)();
    // 0 when the socket is open on that port, else an engine error.
    uint32_t (*Open)(uint32_t port);
    void (*Shutdown)();
    // 0 when the connection kind is available, else an engine error.
    uint32_t (*Initialise)(uint32_t kind);
};
uint32_t NetTransportStub_Send(const NetPeerAddress* peer, uint32_t length, const void* data);  // 1
bool NetTransportStub_Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer);          // false
void NetTransportStub_AddressToText(char16_t* text, const NetPeerAddress* peer);               // empty text
uint32_t NetTransportStub_ResolveAddress(NetPeerAddress* peer, const char16_t* text);           // 1
void NetTransportStub_Close();
uint32_t NetTransportStub_Open(uint32_t port);  // 43
void NetTransportStub_Shutdown();
uint32_t NetTransportStub_Initialise(uint32_t kind);  // 43
// The stubs, as the slots hold them at program start.
extern const NetTransportSlotTable NetTransportStubs;
extern NetTransportSlotTable NetTransportSlots;

// Volumes (0..32768) and the reverse-stereo mask that positional sound reads;
// set by the start-up chain from the [sound] settings and by the options pages.
struct SoundVolumeGlobals {
    uint32_t uiClick;
    uint32_t effects;
    uint32_t movie;
    uint32_t movieSecond;
    uint32_t reverseStereoMask;  // 0 or all bits set
};
extern SoundVolumeGlobals SoundVolumes;
// The model renderer's detail distance, 8.8 fixed point.
extern uint32_t ModelDetailDistance;

// The renderer's Q14 blend weights that the day cycle blends its light
// colours with: A[k] and B[k] for k = 0..256 (the four-lane rows of the
// renderer's blend tables; k above 256 counts as 256). The engine default
// computes them from their formulas: A[k] = 16448 k / 256 and A[256] = 16384,
// B[k] = 16448 (256 - k) / 256 and B[256] = 0; the software renderer installs
// the reader of its tables when it builds them.
extern void (*BlendWeightHook_Pair)(uint32_t k, uint32_t* a, uint32_t* b);
void BlendWeights_FromFormula(uint32_t k, uint32_t* a, uint32_t* b);
