// Map projects: the container, then the manifest and the texture import, as
// the custom-map reader calls them.
#include <exception>

#include "formats/map_project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        MapProject project = MapProject_ReadArchive(ByteVector(data, data + size));
        MapProjectManifest manifest = MapProject_ParseManifest(project);
        MapProject_ImportTerrainTextures(project, manifest);
    } catch (const std::exception&) {
    }
    return 0;
}
