// Writes seed inputs for the image fuzz targets into a folder, with the
// project's own fixture writers: gfx assets for check_gfx, PCX pictures for
// decode_pcx.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/image_files.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string target = argv[1], folder = argv[2];
    std::vector<Bytes> seeds;
    if (target == "check_gfx") {
        GfxImageSpec placed = GfxImage_Indexed(5, 3, 1, Bytes(15, 7));
        placed.frameWidth = 9;
        placed.originX = 2;
        seeds.push_back(GfxFile_Build({GfxBank_Ramp(0xFF), GfxBank_Ramp(0x40)},
                                      {placed, GfxImage_Argb(2, 2, {0xFF000000u, 0, 0x80FFFFFFu, 1})}));
        seeds.push_back(GfxFile_Build({}, {GfxImage_Argb(3, 1, {1, 2, 3})}));
        seeds.push_back(GfxFile_Build({}, {}));
    } else {
        for (uint32_t width : {1u, 3u, 64u, 65u}) {
            PcxImage image;
            image.width = width;
            image.height = 3;
            for (uint32_t i = 0; i < width * 3; ++i) image.indices.push_back(static_cast<uint8_t>(i < width ? 200 : i * 7));
            seeds.push_back(PcxFile_Build(image));
        }
    }
    for (size_t i = 0; i < seeds.size(); ++i) Bytes_WriteFile(folder + "/seed-" + std::to_string(i), seeds[i]);
    return 0;
}
