// Storage of the service slots; the owning subsystems install their functions.
#include "core/service_slots.h"

// Gives every slot and screen word its storage and its starting value. Objects without an
// initialiser start as zero or null, so a call through such a slot works only once a function has
// been installed in it. The network slots and the blend-weight hook start with functions defined
// here, so they can be called from the outset.
RasterSurface ScreenSurface;
uint32_t ScreenWidth;
uint32_t ScreenHeight;
uint32_t ScreenPitch;
int32_t DisplayModeIndex = -1;
RasterSurface* CursorSaveUnderImages[2];
GraphicsDriverSlotTable GraphicsDriverSlots = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x10000, nullptr};
Draw2dSlotTable Draw2dSlots;
uint32_t* ColourRamp;
GraphicsAssetSlotTable GraphicsAssetSlots;
PresentHookFn PresentHook;
int32_t PresentGuard = -1;
bool (*CursorHook_SelectShape)(uint32_t row);
bool (*PointerHook_NextEvent)(PointerEvent* event);
void (*TimerHook_Add)(uint32_t rate, EngineTimerFn callback);
void (*TimerHook_Remove)(EngineTimerFn callback);
void (*WindowHook_PumpEvents)();
bool (*InputHook_ReadKey)(uint32_t* key, uint32_t* modifiers);
void (*InputHook_FlushKeys)();
MouseLatchRecord* (*InputHook_MouseState)();
void (*InputHook_WarpMouse)(int32_t y, int32_t x);
uint32_t PointerFreeze;

uint32_t NetTransportStub_Send(const NetPeerAddress*, uint32_t, const void*) { return 1; }
bool NetTransportStub_Receive(NetPeerAddress*, uint32_t, void*) { return false; }
void NetTransportStub_AddressToText(char16_t* text, const NetPeerAddress*) {
    if (text != nullptr) text[0] = 0;
}
uint32_t NetTransportStub_ResolveAddress(NetPeerAddress*, const char16_t*) { return 1; }
void NetTransportStub_Close() {}
uint32_t NetTransportStub_Open(uint32_t) { return 43; }
void NetTransportStub_Shutdown() {}
uint32_t NetTransportStub_Initialise(uint32_t) { return 43; }
const NetTransportSlotTable NetTransportStubs = {
    NetTransportStub_Send,  NetTransportStub_Receive, NetTransportStub_AddressToText, NetTransportStub_ResolveAddress,
    NetTransportStub_Close, NetTransportStub_Open,    NetTransportStub_Shutdown,      NetTransportStub_Initialise,
};
// A copy, so replacing a slot leaves NetTransportStubs unchanged. It must stay below that table,
// because initialisation within a file runs from top to bottom.
NetTransportSlotTable NetTransportSlots = NetTransportStubs;
SoundVolumeGlobals SoundVolumes;
uint32_t ModelDetailDistance = 65536;

void BlendWeights_FromFormula(uint32_t k, uint32_t* a, uint32_t* b) {
    // At k = 256 the formula would give 16448, above 16384 (1.0 in Q14), so the end is set by
    // hand. Just before it, k = 255 gives 16383 and 64.
    if (k >= 256) {
        *a = 16384;
        *b = 0;
        return;
    }
    *a = (16448 * k) / 256;
    *b = (16448 * (256 - k)) / 256;
}
void (*BlendWeightHook_Pair)(uint32_t k, uint32_t* a, uint32_t* b) = BlendWeights_FromFormula;
