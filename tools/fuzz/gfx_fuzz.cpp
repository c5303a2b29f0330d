// GFX assets: the decoder, then every image converted both ways with both
// alpha rules.
#include <exception>

#include "formats/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        GfxImage gfx = Gfx_Decode({data, size});
        for (uint32_t i = 0; i < gfx.images.size(); ++i) {
            for (bool opaque : {false, true}) {
                Gfx_SubresourceToRgba(gfx, i, opaque);
                try {
                    Gfx_SubresourceToLogicalImage(gfx, i, opaque);
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
