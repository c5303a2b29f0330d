// Stand-ins: there is no custom-map list yet to retitle, and no custom-map
// project is ever active, so no file is served from one.
#include "custommaps/standins.h"

void CustomMap_ApplyLanguage() {}

bool CustomMap_ServeFile(const char16_t*, const void**, uint32_t*) { return false; }

uint8_t CustomMapsPage_EditorLinkClick(int32_t, int32_t) { return 0; }
void CustomMapsPage_DrawText() {}
