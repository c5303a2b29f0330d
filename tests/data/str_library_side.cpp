/*
 * Turns language codes and UTF-8 strings into the format library's view of an STR page and has the
 * library encode it, which keeps the library's types inside these two functions.
 */
#include "tests/data/str_library_side.h"

#include "formats/str_resource.h"

std::vector<uint8_t> LibraryStrPage_Build(const std::vector<LibraryStrBlock>& blocks) {
    StrResourceView view;
    view.header.assign(512, 0);
    for (const LibraryStrBlock& spec : blocks) {
        StrResourceBlock block;
        block.language = spec.language;
        for (const std::string& text : spec.texts) block.strings.push_back(StrText_EncodeUtf16(text));
        view.blocks.push_back(std::move(block));
    }
    return StrResource_Encode(view);
}

std::vector<uint8_t> LibraryStrPage_CustomMapTexts(const std::string& title) {
    return StrResource_Encode(StrResource_BuildCustomMapTexts(title));
}
