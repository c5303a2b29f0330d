// Calls into the GPU renderer's slots; every empty slot gives the answer of a
// machine without a GPU renderer (not supported, does not start, no device).
#include "platform/gpu_slots.h"

// Forwards the platform layer's GPU requests through one shared table of function pointers. The
// table has static storage, so all its slots are null before any initializer runs and the wrappers
// can be called before anything is installed. Each wrapper tests just its own slot, so a partly
// filled table works too. NoteWindowChanged has no wrapper here, so a direct call through the
// table needs its own null test.
GpuRendererSlotTable GpuRendererSlots;

bool GpuSlot_IsSupported(int32_t renderer) {
    return GpuRendererSlots.IsSupported != nullptr && GpuRendererSlots.IsSupported(renderer);
}
// The slot's compare argument is fixed to false here. A false result does not tell an empty slot
// from a failed start.
bool GpuSlot_Start(int32_t renderer, SDL_Window* window) {
    return GpuRendererSlots.Start != nullptr && GpuRendererSlots.Start(renderer, window, false);
}
void GpuSlot_Stop() {
    if (GpuRendererSlots.Stop != nullptr) GpuRendererSlots.Stop();
}
bool GpuSlot_IsActive() { return GpuRendererSlots.IsActive != nullptr && GpuRendererSlots.IsActive(); }
// False also when no device exists, so it does not prove that one is working.
bool GpuSlot_IsFailing() { return GpuRendererSlots.IsFailing != nullptr && GpuRendererSlots.IsFailing(); }
bool GpuSlot_DrawsScenes() { return GpuRendererSlots.DrawsScenes != nullptr && GpuRendererSlots.DrawsScenes(); }
// A scale sent while the slot is empty is dropped, not kept for later; the setters below behave
// alike.
void GpuSlot_SetUiScale(int32_t scale) {
    if (GpuRendererSlots.SetUiScale != nullptr) GpuRendererSlots.SetUiScale(scale);
}
void GpuSlot_SetExactRaster(bool exact) {
    if (GpuRendererSlots.SetExactRaster != nullptr) GpuRendererSlots.SetExactRaster(exact);
}
void GpuSlot_SetVsync(bool on) {
    if (GpuRendererSlots.SetVsync != nullptr) GpuRendererSlots.SetVsync(on);
}
void GpuSlot_SetWaitForSwapchain(bool on) {
    if (GpuRendererSlots.SetWaitForSwapchain != nullptr) GpuRendererSlots.SetWaitForSwapchain(on);
}
void GpuSlot_Frame(const GpuCursorDraw* cursor) {
    if (GpuRendererSlots.Frame != nullptr) GpuRendererSlots.Frame(cursor);
}
// With an empty slot the pixels stay unwritten, so read them only after true.
bool GpuSlot_CaptureFrame(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t* pixels) {
    return GpuRendererSlots.CaptureFrame != nullptr && GpuRendererSlots.CaptureFrame(x, y, width, height, pixels);
}
void GpuSlot_UploadSoftwareFrame(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height) {
    if (GpuRendererSlots.UploadSoftwareFrame != nullptr) GpuRendererSlots.UploadSoftwareFrame(pixels, pitch, width, height);
}
// An empty slot leaves *renderer untouched.
bool GpuSlot_StartMarkerReadAndDelete(const char16_t* besidePath, int32_t* renderer) {
    return GpuRendererSlots.StartMarkerReadAndDelete != nullptr &&
           GpuRendererSlots.StartMarkerReadAndDelete(besidePath, renderer);
}
void GpuSlot_StartMarkerWrite(const char16_t* besidePath, int32_t renderer, const char* name) {
    if (GpuRendererSlots.StartMarkerWrite != nullptr) GpuRendererSlots.StartMarkerWrite(besidePath, renderer, name);
}
void GpuSlot_StartMarkerDelete() {
    if (GpuRendererSlots.StartMarkerDelete != nullptr) GpuRendererSlots.StartMarkerDelete();
}
