// Stand-ins of the renderer's services not built yet: a movie player that
// finds no movie.
#include "render/standins.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/pointer_queue.h"

bool Movie_Open(uint32_t, const char16_t*, MovieInfo*, uint32_t* error) {
    *error = 1;
    return false;
}
bool Movie_NextFrame(void**, void*) { return false; }
uint64_t Movie_GetFrameSize() { return 0; }
void Movie_Close() {}

void Render_InstallDefaultSlots() {
    GraphicsDriverSlots.DrawPackets = SoftwareRenderer_DrawPacketList;
    GraphicsDriverSlots.BeginScene = SoftwareRenderer_Clear;
    GraphicsDriverSlots.EndScene = SoftwareRenderer_EndScene;
    GraphicsDriverSlots.SetColourRamp = SoftwareRenderer_SetColourRamp;
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.CreateImage = SoftwareRenderer_CreateImage;
    CursorHook_SelectShape = Cursor_SelectShape;
    PointerHook_NextEvent = PointerQueue_Read;
}
