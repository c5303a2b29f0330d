// Writes the sample game directory that tools/run.sh starts the program on:
//   qorvane-sample-data GAME_DIR [PROGRAM]
// With PROGRAM, a link to it named "qorvane" is placed in GAME_DIR.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/sample_models.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s GAME_DIR [PROGRAM]\n", argv[0]);
        return 2;
    }
    std::string error;
    GameDirectoryOptions options;
    options.timedLevel = true;     // a level that runs the whole road to its results
    options.skirmishLevel = true;  // a level against the computer
    if (!GameDirectory_Create(argv[1], &error, options) ||
        (argc == 3 && !GameDirectory_LinkProgram(argv[1], argv[2], &error))) {
        fprintf(stderr, "qorvane-sample-data: %s\n", error.c_str());
        return 1;
    }
    // The sample level's field: 59 x 59 cells with hills, a lake and a river,
    // as a loose file under level\.
    {
        const std::string path = std::string(argv[1]) + "/level/sample.fld";
        if (!Bytes_WriteFile(path, FieldFile_Sample())) {
            fprintf(stderr, "qorvane-sample-data: cannot write %s\n", path.c_str());
            return 1;
        }
    }

    // The model assets of the sample level: a unit with two mounted parts, a
    // building and their remains, as loose files under sample\.
    for (const GameFile& file : SampleModels_Files()) {
        std::string path = std::string(argv[1]) + "/" + file.path;
        for (char& c : path) c = c == '\\' ? '/' : c;
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        if (!Bytes_WriteFile(path, file.bytes)) {
            fprintf(stderr, "qorvane-sample-data: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // The sample custom map, maps\samplemap.qvmap.
    if (!GameDirectory_WriteSampleMap(argv[1], &error)) {
        fprintf(stderr, "qorvane-sample-data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
