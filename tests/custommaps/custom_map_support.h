// Shared pieces of the custom-map tests: a level and field grid pair that
// passes the strict checks, a project holding it, and a printf-style
// formatter for expected lines.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "custommaps/check.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/zip_writer.h"

inline std::string CustomMapFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string CustomMapFmt(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A level that passes the strict checks on a grid of at least 59 x 59 cells:
// paths without extensions and with room behind them, one file in each
// list, two active factions, a scripted end and two units on the lattice.
// `scratchBytes` of zeroes follow the texts inside the prefix.
inline LevelFileSpec CustomMapLevel_ValidSpec(uint32_t scratchBytes = 0) {
    LevelFileSpec spec;
    spec.fieldPath = u"level\\map01";
    spec.groundPath = u"gfx\\ground";
    spec.visualPath = u"gfx\\visual";
    spec.sparePath = u"gfx\\sky";
    spec.armyTexturePath = u"gfx\\army";
    spec.shotGraphicsPath = u"gfx\\shots";
    spec.effectPoolPath = u"gfx\\effects";
    spec.moviePath = u"flm\\lade01";
    spec.loopingSoundPath = u"sound\\loop\\map01";
    spec.techPath = u"level\\map01";
    spec.armyList = {u"arm\\map01"};
    spec.modelList = {u"level\\map01"};
    spec.effectList = {u"eff\\map01"};
    spec.shotList = {u"sht\\map01"};
    spec.pathRoomUnits = 6;
    spec.prefixPadding = scratchBytes;
    spec.levelPath = u"level\\map01.lev";
    spec.levelNumber = 3;
    spec.conditions[0] = {2, 2};
    spec.triggers[0] = {1, 0, 0, 2, 1, 0};
    spec.placements.push_back({1, 1, FieldLattice_X(8, 10), FieldLattice_Y(8), 0});
    spec.placements.push_back({2, 2, FieldLattice_X(48, 30), FieldLattice_Y(48), 0x4000});
    return spec;
}

// A field grid of `width` x `height` cells that passes the strict checks:
// on the lattice, rolling ground, two materials, edge bits on the border.
inline FieldFileSpec CustomMapField_ValidSpec(uint32_t width = 59, uint32_t height = 59) {
    FieldFileSpec spec;
    spec.width = width;
    spec.height = height;
    spec.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 11) % 4096); };
    spec.flags = [](const FieldCellPlace& p) -> uint32_t { return p.row % 2; };
    return spec;
}

// A map project in memory (ZIP form): map.ini naming level/map01.lev and
// level/map01.fld of the valid pair plus `iniExtra` lines, and `files`
// (which replace the pair's entries of the same name).
inline Bytes CustomMapProject_Zip(std::map<std::string, Bytes> files = {}, const std::string& iniExtra = "",
                                  const std::string& ini = "[map]\nformat=1\nlevel_entry=level/map01.lev\n"
                                                           "field_entry=level/map01.fld\n") {
    files.emplace("level/map01.lev", LevelFile_Write(CustomMapLevel_ValidSpec()));
    files.emplace("level/map01.fld", FieldFile_Build(CustomMapField_ValidSpec()));
    const std::string text = ini + iniExtra;
    files.emplace("map.ini", Bytes(text.begin(), text.end()));
    std::vector<ZipFixtureEntry> entries;
    for (auto& [name, bytes] : files) {
        ZipFixtureEntry entry;
        entry.name = name;
        entry.data = bytes;
        entry.method = 8;
        entries.push_back(std::move(entry));
    }
    return ZipFixture_Build(entries);
}

// A scenario catalog without rows, as the scan is given it.
inline Bytes CustomMapCatalog_Empty() {
    Bytes catalog(kScenarioCatalogBytes, 0);
    const ScenarioCatalogHeader header{24, 24, 24, 0, 0, 0};
    std::memcpy(catalog.data(), &header, sizeof header);
    return catalog;
}

// The set-up of a test on a game folder of its own: file services, custom
// maps on (original mode off), English, a fresh data root, an empty check
// cache that trusts projects written just now (the tests change cached
// checks and expect them kept, or set a time step of their own).
inline void CustomMapTest_Ready(TempDataRoot& root, const char* tag) {
    ASSERT_NO_FATAL_FAILURE(FileServices_Ready());
    if (Settings_Block() == nullptr) Settings_Load();
    Settings_SetOriginalMode(false);
    TextLanguage_Select(44);
    ASSERT_TRUE(root.Enter(tag));
    CustomMapCheckTimeStepNs = 0;
    CustomMap_ClearCheckCache();
}
