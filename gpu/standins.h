// Stand-in of the GPU renderer's display services: no GPU device can be
// made, so every GPU choice of the display falls back to the software
// renderer. The GPU renderer replaces it.
#pragma once

// Fills the display's GPU slots with the stand-in.
void GpuRendererStandIn_InstallDisplaySlots();
