// STR pages written by the format library, handed to the engine's text tests
// as plain bytes, so that the engine's text tests need not include the
// library's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LibraryStrBlock {
    uint32_t language = 44;
    std::vector<std::string> texts;  // UTF-8
};

// A page of `blocks` through StrText_EncodeUtf16 and StrResource_Encode.
std::vector<uint8_t> LibraryStrPage_Build(const std::vector<LibraryStrBlock>& blocks);
// StrResource_BuildCustomMapTexts(title), encoded.
std::vector<uint8_t> LibraryStrPage_CustomMapTexts(const std::string& title);
