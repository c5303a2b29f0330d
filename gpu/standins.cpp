// Stand-in of the GPU renderer: no GPU device is ever created, so a window
// change has no swapchain to claim again. The GPU renderer replaces this.
#include "gpu/standins.h"

#include "platform/gpu_slots.h"

void GpuRenderer_NoteWindowChanged() {}

void GpuRenderer_InstallSlots() { GpuRendererSlots.NoteWindowChanged = GpuRenderer_NoteWindowChanged; }
