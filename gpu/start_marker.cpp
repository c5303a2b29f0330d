// The GPU start marker. Only the run that wrote it removes it, except for the
// read-and-delete at the next start, which removes whatever it finds.
#include "gpu/start_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "gpu/diagnostics.h"

namespace {

// Keeps a small text file beside the settings that tells the next start which renderer was being
// tried. GpuStartMarker_Write fills the shared markerPath and sets writtenByThisRun; both removal
// functions act only while that flag is set and delete that stored path.
// GpuStartMarker_ReadAndDelete works on its own local path, so it has to run before Write, or it
// would take away the marker of this run.
constexpr char16_t kMarkerName[] = u"qorvane-gpu-start.txt";
constexpr uint32_t kMarkerNameUnits = sizeof kMarkerName / sizeof kMarkerName[0];  // 22 with the terminator
constexpr uint32_t kFramesWithoutSwapchain = 120;

char16_t markerPath[kGpuMarkerPathUnits];
bool writtenByThisRun = false;
uint32_t framesWithoutSwapchain = 0;

void deleteMarker() {
    if (FileHook_Delete != nullptr) FileHook_Delete(0, markerPath);
}

}  // namespace

bool GpuStartMarker_Path(const char16_t* settingsPath, char16_t (&out)[kGpuMarkerPathUnits]) {
    uint32_t directory = 0;
    if (settingsPath != nullptr) {
        for (uint32_t i = 0; i < kGpuMarkerPathUnits && settingsPath[i] != 0; ++i) {
            if (settingsPath[i] == u'/' || settingsPath[i] == u'\\') directory = i + 1;
        }
    }
    // The last slash or backslash sets the directory length: "C:\cfg\a.ini" gives 7, and 7 + 22 =
    // 29 units fit. A directory may have at most 238 units.
    if (directory + kMarkerNameUnits > kGpuMarkerPathUnits) return false;
    if (directory > 0) memcpy(out, settingsPath, directory * sizeof(char16_t));
    memcpy(out + directory, kMarkerName, sizeof kMarkerName);
    return true;
}

bool GpuStartMarker_Parse(const char* text, uint32_t* renderer) {
    static const char kKey[] = "renderer=";
    if (strncmp(text, kKey, sizeof kKey - 1) != 0) return false;
    const char* p = text + sizeof kKey - 1;
    uint64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit also keeps the 64-bit value from overflowing.
        if (value > 0xFFFFFFFFull) return false;  // a number past 32 bits is no renderer
    }
    if (digits == 0) return false;
    *renderer = static_cast<uint32_t>(value);
    return true;
}

void GpuStartMarker_Write(const char16_t* settingsPath, int32_t renderer, const char* name) {
    if (!GpuStartMarker_Path(settingsPath, markerPath) || FileHook_Open == nullptr) return;
    FileHandle file = 0;
    errno = 0;
    if (FileHook_Open(kFileOpenCreate | kFileOpenExclusive | kFileOpenBuffered, markerPath, &file) != 0) {
        Log_Write("GPU start marker not written (error %lu)", static_cast<uint32_t>(errno));
        return;
    }
    char text[128];
    // The cast writes -1 as 4294967295; the reader casts it back to -1.
    int length = snprintf(text, sizeof text, "renderer=%u\r\nname=%s\r\n", static_cast<uint32_t>(renderer), name);
    if (length < 0) length = 0;
    // snprintf returns the length it needed, not what it stored, so a long name is cut to 127
    // bytes.
    if (length > static_cast<int>(sizeof text) - 1) length = sizeof text - 1;
    FileHook_Write(static_cast<uint32_t>(length), text, file);
    // Flushed so that a crash during device creation still leaves the text on the disk.
    FileSystem_FlushFile(file);
    FileHook_Close(file);
    writtenByThisRun = true;
    framesWithoutSwapchain = 0;
}

bool GpuStartMarker_ReadAndDelete(const char16_t* settingsPath, int32_t* renderer) {
    char16_t path[kGpuMarkerPathUnits];
    if (!GpuStartMarker_Path(settingsPath, path) || FileHook_Open == nullptr) return false;
    FileHandle file = 0;
    if (FileHook_Open(kFileOpenRead, path, &file) != 0) return false;
    // The text stays terminated in its buffer whatever the file holds.
    char text[128] = {};
    uint32_t size = 0;
    bool read = FileHook_Size(file, &size) != 0;
    // An empty file skips the read and then fails the parse. FileHook_Size reports success as
    // non-zero, FileHook_Read as 0.
    uint32_t count = size < sizeof text - 1 ? size : sizeof text - 1;
    read = read && (count == 0 || FileHook_Read(count, text, file) == 0);
    FileHook_Close(file);
    // Deleted before the parse, so a damaged marker is not met again at each start.
    FileHook_Delete(0, path);
    uint32_t value = 0;
    if (read && GpuStartMarker_Parse(text, &value)) {
        *renderer = static_cast<int32_t>(value);
        return true;
    }
    Log_Write("GPU start marker found but not readable, ignored");
    return false;
}

void GpuStartMarker_Delete() {
    if (!writtenByThisRun) return;
    writtenByThisRun = false;
    deleteMarker();
}

void GpuStartMarker_RemoveAfterFirstFrame(bool presented) {
    if (!writtenByThisRun) return;
    const char* outcome = "presented";
    if (!presented) {
        // The first 119 frames without a swapchain return here; the 120th goes on to remove the
        // marker.
        if (++framesWithoutSwapchain < kFramesWithoutSwapchain) return;
        outcome = "submitted (no swapchain yet)";
    }
    writtenByThisRun = false;
    deleteMarker();
    Log_Write("SDL_GPU: first frame %s, start marker removed", outcome);
    GpuDiag_Report("after the first frame");
    LowMemory_Report("after the first frame");
}

bool GpuStartMarker_WrittenByThisRun() { return writtenByThisRun; }
