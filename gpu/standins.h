// Stand-ins of the GPU renderer's services that the platform layer calls: no
// GPU device is ever created, so a window change has no swapchain to claim
// again and every GPU choice of the display falls back to the software
// renderer. The GPU renderer replaces them.
#pragma once

// A window event that may have changed the window's surface.
void GpuRenderer_NoteWindowChanged();
// Installs the window-event function above into GpuRendererSlots.
void GpuRenderer_InstallSlots();
// Fills the display's GPU slots: nothing is supported and nothing starts.
void GpuRendererStandIn_InstallDisplaySlots();
