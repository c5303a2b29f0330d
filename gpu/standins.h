// The GPU renderer's services that the platform layer calls.
#pragma once

// A window event that may have changed the window's surface.
void GpuRenderer_NoteWindowChanged();
// Installs the functions above into GpuRendererSlots.
void GpuRenderer_InstallSlots();
