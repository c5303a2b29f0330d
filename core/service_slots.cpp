// Storage of the service slots; the owning subsystems install their functions.
#include "core/service_slots.h"

RasterSurface ScreenSurface;
uint32_t ScreenWidth;
uint32_t ScreenHeight;
uint32_t ScreenPitch;
int32_t DisplayModeIndex = -1;
RasterSurface* CursorSaveUnderImages[2];
GraphicsDriverSlotTable GraphicsDriverSlots = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x10000, nullptr};
Draw2dSlotTable Draw2dSlots;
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
NetTransportSlotTable NetTransportSlots;
SoundVolumeGlobals SoundVolumes;
uint32_t ModelDetailDistance = 65536;
