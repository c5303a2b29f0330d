// The renderer's start-up services: the default slots.
#include "render/standins.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/model_image.h"
#include "render/pointer_queue.h"
#include "world/army_preview.h"

// Stores function addresses in global slots, through which other code can reach the software
// renderer, cursor and pointer queue. The braces fill ModelRenderSlots by position, so their order
// must match its member order.
void Render_InstallModelRenderSlots() { ModelRenderSlots = {Model_RenderToImage, RenderPacketList_Sort}; }

// Assigns member by member, so any driver slot not named here keeps its earlier value.
void Render_InstallDefaultSlots() {
    GraphicsDriverSlots.DrawPackets = SoftwareRenderer_DrawPacketList;
    GraphicsDriverSlots.BeginScene = SoftwareRenderer_Clear;
    GraphicsDriverSlots.EndScene = SoftwareRenderer_EndScene;
    GraphicsDriverSlots.SetColourRamp = SoftwareRenderer_SetColourRamp;
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.CreateImage = SoftwareRenderer_CreateImage;
    // These two hooks are globals of their own, so replacing GraphicsDriverSlots leaves them as
    // set here.
    CursorHook_SelectShape = Cursor_SelectShape;
    PointerHook_NextEvent = PointerQueue_Read;
}
