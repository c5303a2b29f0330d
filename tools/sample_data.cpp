// Writes the sample game directory that tools/run.sh starts the program on,
// or only places the program link in a game directory the user names:
//   qorvane-sample-data GAME_DIR [PROGRAM]      the sample files (and the link)
//   qorvane-sample-data --link GAME_DIR PROGRAM the link alone; nothing else in
//                                               GAME_DIR is created or changed
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fixtures/game_directory.h"

int main(int argc, char** argv) {
    bool linkOnly = argc == 4 && strcmp(argv[1], "--link") == 0;
    if (!linkOnly && (argc < 2 || argc > 3)) {
        fprintf(stderr, "usage: %s GAME_DIR [PROGRAM]\n       %s --link GAME_DIR PROGRAM\n", argv[0], argv[0]);
        return 2;
    }
    std::string error;
    bool ok = linkOnly ? GameDirectory_LinkProgram(argv[2], argv[3], &error)
                       : GameDirectory_Create(argv[1], &error) &&
                             (argc != 3 || GameDirectory_LinkProgram(argv[1], argv[2], &error));
    if (!ok) {
        fprintf(stderr, "qorvane-sample-data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
