// The GPU start marker: "qorvane-gpu-start.txt" beside the settings file,
// written before a GPU device is created and removed once the first frame has
// gone out. A marker found at the next start means the previous start with
// that renderer never reached its first frame.
#pragma once

#include <cstdint>

inline constexpr uint32_t kGpuMarkerPathUnits = 260;  // with the terminator

// The marker path in the directory of `settingsPath` (the file name alone for
// a missing or folder-less path); false when it would pass 260 units.
bool GpuStartMarker_Path(const char16_t* settingsPath, char16_t (&out)[kGpuMarkerPathUnits]);
// Writes "renderer=%u\r\nname=%s\r\n", flushed to the disk before it is closed.
void GpuStartMarker_Write(const char16_t* settingsPath, int32_t renderer, const char* name);
// Reads (at most 127 bytes) and deletes a marker; true with its renderer number.
bool GpuStartMarker_ReadAndDelete(const char16_t* settingsPath, int32_t* renderer);
// Deletes the marker when this run wrote it.
void GpuStartMarker_Delete();
// After every submitted frame: removes this run's marker at the first presented
// frame or at the 120th frame submitted without a swapchain.
void GpuStartMarker_RemoveAfterFirstFrame(bool presented);
// The renderer number of a marker's text: "renderer=" and 1 to 10 digits of a
// value that fits 32 bits; false otherwise.
bool GpuStartMarker_Parse(const char* text, uint32_t* renderer);
// True while this run's marker is on the disk.
bool GpuStartMarker_WrittenByThisRun();
