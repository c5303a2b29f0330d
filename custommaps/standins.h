// The custom-map services the start-up chain needs.
#pragma once
#include <cstdint>
void CustomMap_ApplyLanguage();
// True with the active project's bytes when it holds the path (never yet).
bool CustomMap_ServeFile(const char16_t* path, const void** data, uint32_t* length);
