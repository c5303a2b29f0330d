// Writes the sample game directory that tools/run.sh starts the program on:
//   qorvane-sample-data [--loose] GAME_DIR [PROGRAM]
// The files lie in their packages as the game's own data does; --loose
// writes every file on its own instead. With PROGRAM, a link to it named
// "qorvane" is placed in GAME_DIR.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/sample_directory.h"

int main(int argc, char** argv) {
    SampleForm form = SampleForm::kPacked;
    if (argc > 1 && strcmp(argv[1], "--loose") == 0) {
        form = SampleForm::kLoose;
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: qorvane-sample-data [--loose] GAME_DIR [PROGRAM]\n");
        return 2;
    }
    std::string error;
    if (!SampleDirectory_Create(argv[1], form, &error) ||
        (argc == 3 && !GameDirectory_LinkProgram(argv[1], argv[2], &error))) {
        fprintf(stderr, "qorvane-sample-data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
