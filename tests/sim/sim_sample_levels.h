// A headless session test on the sample game directory's levels: SetUp
// writes the files the sample directory is made of (the island, the
// outpost, the workshop, the skirmish and the canyon with their catalogs,
// the computer players' data and the army graphics) into the test's game
// folder and loads the computer players; TearDown gives them back and puts
// the asset services back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/asset_services.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/computer_player.h"

class SimSampleLevelsTest : public SimSessionTest {
protected:
    explicit SimSampleLevelsTest(const char* tag) : SimSessionTest(tag) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        savedAssetServices_ = AssetServiceSlots;
        std::vector<std::pair<std::string, Bytes>> files = LevelFixture_SampleFiles();
        for (auto* more : {CatalogFixture_SampleFiles, CatalogFixture_TimedLevelFiles, WorkshopFixture_Files,
                           Skirmish_SampleFiles, Canyon_SampleFiles}) {
            for (auto& file : more()) files.push_back(std::move(file));
        }
        files.push_back({"engine\\ki.dat", KiFile_Write(KiFile_Playing())});
        ASSERT_TRUE(SimDirectory_WriteFiles(root_.path(), files));
        ASSERT_TRUE(SimDirectory_WriteArmyGraphics(root_.path()));
        uint32_t error = 0;
        ASSERT_TRUE(Ai_Load(&error)) << error;
    }
    void TearDown() override {
        AssetServiceSlots = savedAssetServices_;
        Ai_Release();
        SimSessionTest::TearDown();
    }
    AssetServiceSlotTable savedAssetServices_{};
};
