// Stand-ins of the GPU renderer (see standins.h): nothing is supported and a
// start always fails with one log line; there is never a device, so no start
// marker is left behind and every other service has nothing to act on.
#include "gpu/standins.h"

#include "core/log.h"
#include "platform/gpu_slots.h"

void GpuRenderer_NoteWindowChanged() {}

void GpuRenderer_InstallSlots() { GpuRendererSlots.NoteWindowChanged = GpuRenderer_NoteWindowChanged; }

static bool standInIsSupported(int32_t) { return false; }

static bool standInStart(int32_t renderer, SDL_Window*, bool) {
    Log_Write("SDL_GPU renderer: not built into this program, renderer %d cannot start", renderer);
    return false;
}

static bool standInNoDevice() { return false; }
static void standInStop() {}

void GpuRendererStandIn_InstallDisplaySlots() {
    GpuRendererSlots.IsSupported = standInIsSupported;
    GpuRendererSlots.Start = standInStart;
    GpuRendererSlots.Stop = standInStop;
    GpuRendererSlots.IsActive = standInNoDevice;
    GpuRendererSlots.IsFailing = standInNoDevice;
    GpuRendererSlots.DrawsScenes = standInNoDevice;
}
