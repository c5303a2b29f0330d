// The custom-map services the start-up chain needs.
#pragma once
#include <cstdint>
void CustomMap_ApplyLanguage();
// True with the active project's bytes when it holds the path (never yet).
bool CustomMap_ServeFile(const char16_t* path, const void** data, uint32_t* length);

// Stand-in of the custom-map list's scan of maps\: records the call with the
// catalog's address; no map is listed yet.
void CustomMap_ScanFolder(uint8_t* catalog);

// Stand-ins of the custom-maps page's editor link and hint text: the page
// does not exist yet, so the link takes no press and nothing is drawn.
uint8_t CustomMapsPage_EditorLinkClick(int32_t y, int32_t x);
void CustomMapsPage_DrawText();
