// Fuzz target of the custom-map project reader with the level checks: the
// input is a project file (a ZIP with map.ini, or the older PCK form) read
// from memory; a project the reader takes goes through the level and
// field-grid checks and has its texts built. Every call must end with a
// result and leave no content behind on failure.
#include <cstdlib>
#include <string>

#include "custommaps/check.h"
#include "custommaps/project.h"
#include "tests/custommaps/custom_map_support.h"
#include "tests/fixtures/str_page.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        Bytes tga(18 + 256 * 256 * 3, 0x40);
        std::fill(tga.begin(), tga.begin() + 18, 0);
        tga[2] = 2, tga[13] = 1, tga[15] = 1, tga[16] = 24;
        const std::vector<Bytes> seeds = {
            CustomMapProject_Zip(),
            CustomMapProject_Zip({{"level/t.str", StrPage_Write({{44, {u"Title", u"Line"}}, {49, {u"Titel"}}})},
                                  {"gfx/boden/a.dat", {1, 2, 3}}},
                                 "string_entry=level/t.str\ndisplay_name=Map\nauthor=Ann\n"),
            CustomMapProject_Zip({{"textures/terrain/b.tga", tga}}),
        };
        for (size_t i = 0; i < seeds.size(); ++i) {
            Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i), seeds[i]);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CustomMapContent content;
    std::string error;
    if (!CustomMap_ReadProjectBytes(ByteVector(data, data + size), content, error)) {
        if (error.empty() || !content.level.empty() || !content.files.empty()) abort();
        return 0;
    }
    std::string reason;
    const bool ok = CustomMap_CheckContent(content, &reason);
    if (ok != reason.empty()) abort();
    CustomMapTextBlock texts;
    CustomMapText_BuildBlock(content, "fuzz", texts);
    if (texts.slots[0].title.size() < 3) abort();  // 0x8001, at least one unit, 0
    return 0;
}
