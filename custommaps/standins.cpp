// Stand-ins: there is no custom-map list yet to retitle, and no custom-map
// project is ever active, so no file is served from one.
#include "custommaps/standins.h"

#include "core/standin_calls.h"

void CustomMap_ApplyLanguage() {}

bool CustomMap_ServeFile(const char16_t*, const void**, uint32_t*) { return false; }

uint8_t CustomMapsPage_EditorLinkClick(int32_t, int32_t) { return 0; }
void CustomMapsPage_DrawText() {}

void CustomMap_ScanFolder(uint8_t* catalog) {
    StandInService_Record("CustomMap_ScanFolder", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(catalog))});
}
