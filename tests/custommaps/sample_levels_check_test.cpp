// Every level of the sample game directory passes the strict level and
// field-grid checks, and the files its paths and lists name (each with the
// extension its loader adds) lie in the directory. Every level with units,
// those a game directory adds on request too, names sounds it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "custommaps/level_check.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/fixtures/workshop_level.h"

namespace {

// The path text at byte `offset` of a level image, with `extension` put on.
std::string PathAt(const Bytes& level, uint32_t offset, const char* extension) {
    std::string path;
    for (uint32_t at = offset; at + 1 < level.size() && (level[at] | level[at + 1]) != 0; at += 2) {
        path.push_back(static_cast<char>(level[at]));
    }
    return path + "." + extension;
}

TEST(SampleLevels, EveryLevelPassesTheStrictChecksAndNamesFilesItsDirectoryHolds) {
    std::map<std::string, Bytes> files;
    for (GameFile& file : GameDirectory_StartFiles()) files[file.path] = std::move(file.bytes);
    for (auto& [path, bytes] : CatalogFixture_TimedLevelFiles()) files[path] = std::move(bytes);
    int levels = 0;
    for (const auto& [path, level] : files) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".lev") != 0) continue;
        ++levels;
        SCOPED_TRACE(path);
        const std::string fieldPath = PathAt(level, Bytes_GetU32(level, 176), "fld");
        ASSERT_EQ(files.count(fieldPath), 1u) << fieldPath;
        const Bytes& field = files[fieldPath];
        char message[256] = "not run";
        EXPECT_TRUE(LevelCheck_ValidateFieldGrid(level.data(), level.size(), field.data(), field.size(), message,
                                                 sizeof message))
            << message;
        EXPECT_EQ(files.count(PathAt(level, Bytes_GetU32(level, 212), "tec")), 1u);
        // The loading movie: a level whose movie is missing logs a fault at
        // every start and loads without it.
        const std::string movie = PathAt(level, Bytes_GetU32(level, 204), "flm");
        EXPECT_EQ(files.count(movie), 1u) << movie;
        // The army, model, effect and shot lists: count at 224 + 8 n, slots
        // of 64 bytes from the offset at 228 + 8 n.
        const char* extensions[4] = {"arm", "mdl", "eff", "sht"};
        for (uint32_t list = 0; list < 4; ++list) {
            const uint32_t count = Bytes_GetU32(level, 224 + 8 * list), at = Bytes_GetU32(level, 228 + 8 * list);
            for (uint32_t slot = 0; slot < count; ++slot) {
                const std::string listed = PathAt(level, at + 64 * slot, extensions[list]);
                EXPECT_EQ(files.count(listed), 1u) << listed;
            }
        }
    }
    // sample, canyon, branch, the sample campaign's two missions, and the
    // timed outpost.
    EXPECT_EQ(levels, 6);
}

// The sound path (at 208) of every level, a pattern of the loose or packed
// files ('?' any one letter), matches sounds of the directory, so that the
// level's orders, shots, hits and production are heard.
TEST(SampleLevels, EveryLevelNamesSoundsItsDirectoryHolds) {
    std::map<std::string, Bytes> files;
    for (GameFile& file : GameDirectory_StartFiles()) files[file.path] = std::move(file.bytes);
    for (auto add : {CatalogFixture_TimedLevelFiles, WorkshopFixture_Files, Skirmish_SampleFiles}) {
        for (auto& [path, bytes] : add()) files[path] = std::move(bytes);
    }
    int levels = 0;
    for (const auto& [path, level] : files) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".lev") != 0) continue;
        ++levels;
        const std::string sounds = PathAt(level, Bytes_GetU32(level, 208), "sam");
        const auto matches = [&](const auto& file) {
            const std::string& name = file.first;
            if (name.size() != sounds.size()) return false;
            for (size_t i = 0; i < name.size(); ++i) {
                if (sounds[i] != '?' && sounds[i] != name[i]) return false;
            }
            return true;
        };
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), matches)) << path << " names " << sounds;
    }
    // The six of the strict checks, the workshop and the skirmish.
    EXPECT_EQ(levels, 8);
}

}  // namespace
