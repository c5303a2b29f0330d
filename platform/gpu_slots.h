// The GPU renderer's services that the platform layer calls. The GPU renderer
// is built above the platform layer, so it installs its functions here at
// start-up; an empty slot means that no GPU renderer exists.
#pragma once

struct GpuRendererSlotTable {
    // A window event that may have changed the window's surface (shown,
    // resized, pixel size changed, maximized, restored): when a GPU device
    // exists without a swapchain, it claims the window again at the next frame.
    void (*NoteWindowChanged)();
};
extern GpuRendererSlotTable GpuRendererSlots;
