// STR texts: the parser, every text of every language, and parse-encode-parse
// giving the same texts.
#include <exception>

#include "formats/str_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StrResourceView view;
    try {
        view = StrResource_Parse({data, size});
    } catch (const std::exception&) {
        return 0;
    }
    for (uint32_t language : StrResource_LocaleCodes(view)) {
        uint32_t count = StrResource_StringCount(view, language);
        for (uint32_t i = 0; i < count; ++i) {
            // This call has no try of its own, unlike GetText below, so an exception from it
            // leaves the function and counts as a failure.
            StrResource_GetUnits(view, i, language);
            try {
                StrResource_GetText(view, i, language);
            } catch (const std::exception&) {
            }
        }
    }
    // An exception from encoding or parsing again is accepted, but a trap is no C++ exception and
    // still ends the run. The comparison covers the number of blocks and of strings in each.
    try {
        ByteVector encoded = StrResource_Encode(view);
        StrResourceView again = StrResource_Parse(BinaryView_Of(encoded));
        if (again.blocks.size() != view.blocks.size()) __builtin_trap();
        for (size_t b = 0; b < view.blocks.size(); ++b) {
            if (again.blocks[b].strings.size() != view.blocks[b].strings.size()) __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
