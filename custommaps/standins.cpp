// Stand-ins: there is no custom-map list yet to retitle, and no custom-map
// project is ever active, so no file is served from one; the scenario page's
// custom-map list is the placeholder row with the page's fixed texts.
#include "custommaps/standins.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/ptr32.h"
#include "core/settings.h"
#include "core/standin_calls.h"
#include "data/richtext.h"
#include "data/text_resource.h"

void CustomMap_ApplyLanguage() {}

bool CustomMap_ServeFile(const char16_t*, const void**, uint32_t*) { return false; }

void CustomMap_ScanFolder(uint8_t* catalog) {
    StandInService_Record("CustomMap_ScanFolder", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(catalog))});
}

namespace {

// The fixed texts: 0x7F0300 status line, 0x7F0301 hint, 0x7F0302 link,
// 0x7F0303 heading, 0x7F0304 list heading, 0x7F0305.. the empty text.
char16_t statusText[64], hintText[320], linkText[32], headingText[32], listHeadingText[32], emptyText[1];

void put(char16_t* buffer, uint32_t capacity, std::string_view text, char16_t first = 0) {
    uint32_t n = 0;
    if (first != 0) buffer[n++] = first;
    for (char c : text) {
        if (n + 1 >= capacity) break;
        buffer[n++] = static_cast<unsigned char>(c);
    }
    buffer[n] = 0;
}

void buildTexts() {
    const bool german = TextLanguage_IsGerman();
    put(statusText, 64, german ? "Eigene Karten: keine gefunden" : "Custom maps: none found", 0x8002);
    put(hintText, 320,
        german ? "Keine eigenen Karten gefunden. Lege .qvmap-Dateien des Qorvane Map Editors in den Ordner maps neben "
                 "qorvane.exe."
               : "No custom maps found. Put Qorvane Map Editor .qvmap files into the maps folder next to qorvane.exe.");
    put(linkText, 32, german ? "Map Editor auf zovu-qorvane.org" : "Map Editor on zovu-qorvane.org");
    put(headingText, 32, german ? "Eigene Karten" : "Custom maps");
    const char16_t levelHeading = TextResource_Get(0x215B)[0];
    put(listHeadingText, 32, german ? "Eigene Karten:" : "Custom maps:",
        RichText_IsCommand(levelHeading) ? levelHeading : 0);
    emptyText[0] = 0;
}

alignas(4) uint8_t placeholderRow[260];
std::vector<uint32_t> rowList;

void writeCell(uint32_t offset, const char16_t* text) {
    const uint32_t address = Ptr32_FromPointer(text);
    const char16_t cell[3] = {static_cast<char16_t>(kRichTextCommandBit | kRichTextContinue),
                              static_cast<char16_t>(address & 0xFFFF), static_cast<char16_t>(address >> 16)};
    std::memcpy(placeholderRow + offset, cell, sizeof cell);
}

}  // namespace

uint32_t* CustomMap_RefreshList(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder) {
    *outCount = count;
    *outPlaceholder = 0;
    if (!OriginalMode_IsOff()) return rows;
    buildTexts();
    std::memset(placeholderRow, 0, 256);
    placeholderRow[0] = 0x01;
    const uint32_t statusId = 0x7F0300;
    std::memcpy(placeholderRow + 112, &statusId, 4);
    for (uint32_t offset : {84u, 100u, 132u}) writeCell(offset, emptyText);
    writeCell(116, statusText);
    rowList.assign(rows, rows + count);
    rowList.push_back(Ptr32_FromPointer(placeholderRow));
    *outPlaceholder = 1;
    return rowList.data();
}

bool CustomMap_IsPlaceholderRow(uint32_t row) { return row != 0 && row == Ptr32_FromPointer(placeholderRow); }

bool CustomMap_PathOfRow(uint32_t, char16_t*, uint32_t) { return false; }

bool CustomMap_LookupText(uint32_t id, char16_t** text) {
    if (id < 0x7F0300 || id > 0x7F030F) return false;
    buildTexts();
    switch (id) {
    case 0x7F0300: *text = statusText; break;
    case 0x7F0301: *text = hintText; break;
    case 0x7F0302: *text = linkText; break;
    case 0x7F0303: *text = headingText; break;
    case 0x7F0304: *text = listHeadingText; break;
    default: *text = emptyText; break;
    }
    return true;
}
