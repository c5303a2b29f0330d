// The custom-map services not built yet, as stand-ins: no project is ever
// active, so no file is served from one and no row maps back to a path.
#pragma once
#include <cstdint>
// True with the active project's bytes when it holds the path (never yet).
bool CustomMap_ServeFile(const char16_t* path, const void** data, uint32_t* length);
// The path of a custom map's row: not yet, so always false.
bool CustomMap_PathOfRow(uint32_t row, char16_t* path, uint32_t capacity);
