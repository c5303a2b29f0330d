// The custom-map services the start-up chain and the scenario page need,
// as stand-ins until the custom-map catalog is built: no project is ever
// listed or active, so no file is served from one and the scenario page's
// custom-map list holds only the placeholder row.
#pragma once
#include <cstdint>
void CustomMap_ApplyLanguage();
// True with the active project's bytes when it holds the path (never yet).
bool CustomMap_ServeFile(const char16_t* path, const void** data, uint32_t* length);

// Stand-in of the custom-map list's scan of maps\: records the call with the
// catalog's address; no map is listed yet.
void CustomMap_ScanFolder(uint8_t* catalog);

// The rows to show: the `count` given row addresses, then the placeholder
// row (no map is ever listed); in original mode the given rows alone.
// *outCount := count; *outPlaceholder := whether the placeholder came. The
// array stays valid until the next call.
uint32_t* CustomMap_RefreshList(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder);
// True for the placeholder row's address.
bool CustomMap_IsPlaceholderRow(uint32_t row);
// The path of a custom map's row: none is listed, so always false.
bool CustomMap_PathOfRow(uint32_t row, char16_t* path, uint32_t capacity);
// The custom-map page's fixed texts, 0x7F0300..0x7F030F, in the language of
// the moment: the status line, the hint, the map-editor link text, the two
// headings and the empty text (no rejected project is ever counted).
bool CustomMap_LookupText(uint32_t id, char16_t** text);
