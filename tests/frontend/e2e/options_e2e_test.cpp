// The options pages end to end: the program with the options script linked
// in (options_script.cpp) started headless on a fresh sample game directory.
// The script plays its table of inputs and compares the pages' frames from
// inside; this side checks that it ran to its end, that the program exited
// with 0 in order, and that qorvane.ini, read back by the settings parser,
// holds every value the script changed.
//
// To make the expected images again (after a deliberate change of what the
// pages draw), run this test with QORVANE_OPTIONS_WRITE_EXPECTED=1: the
// frames are written over the checked-in images, and the test then fails so
// that the new images are looked at before they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_OPTIONS_PROGRAM_PATH;
constexpr const char* kImages = QORVANE_OPTIONS_IMAGE_FOLDER;

struct Frame {
    const char* name;
    const char* what;
};
constexpr Frame kFrames[] = {{"HUB", "options"},           {"GRAPHICS", "graphics"},
                             {"SOUND", "sound"},           {"DISPLAY", "display settings"},
                             {"ADVANCED", "game options"}, {"GERMAN", "German game options"},
                             {"DISPLAY_LARGE", "large display settings"}, {"REFUSED", "refused mode"},
                             {"LANGUAGE_LIST", "language list"}, {"KEYS", "key bindings"}};

class OptionsEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
    }
};

TEST_F(OptionsEndToEndTest, EveryPageItsControlsAndTheSettingsFile) {
    const char* write = getenv("QORVANE_OPTIONS_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables;
    std::vector<std::string> frameLines;
    for (const Frame& f : kFrames) {
        const std::string image = std::string(kImages) + "/options_" + f.name + "_expected.pcx";
        variables.push_back(std::string("QORVANE_OPTIONS_EXPECTED_") + f.name + "=" + image);
        if (writing) variables.push_back(std::string("QORVANE_OPTIONS_WRITE_") + f.name + "=" + image);
        frameLines.push_back(std::string(f.what) + (writing ? " frame written" : " frame equals the expected image"));
    }
    const int status = Run(variables);
    ASSERT_NO_FATAL_FAILURE(ExpectRanToItsEnd(
        status, {"request 3 opened page 5", "auto zoom off by a click", "auto rotation off by Space",
                 "rotation linked with zoom disables the tilt link", "and unlinked enables it again",
                 "the tilt link disables the zoom link", "the scroll step dragged past its right end is 128",
                 "past its left end 8", "and one wheel step up 9", "the fourth shading size stored 64, 128 and 16",
                 "shading off disabled the sizes", "low textures stored 2", "the model detail dragged to its maximum",
                 "music off stopped the menu music", "music on started it again", "the effects volume dragged to 0",
                 "and one wheel step up 0x800", "reverse stereo swapped the channels",
                 "effects off disabled the effect sliders and silenced the four levels",
                 "the mode in use is listed and checked", "Apply is disabled on the mode in use",
                 "1024 x 768 chosen enabled Apply",
                 "Apply set 1024 x 768 through the set-mode chain", "640 x 480 applied again",
                 "a refused mode showed the message box",
                 "its button closed it with the previous mode and cursor count back",
                 "the display button opened the display settings again", "Esc went back to the options",
                 "the graphics button opened page 7 again", "Esc went back to the options again",
                 "the language button opened the list of three", "its entries lie inside the list's frame",
                 "Esc closed it", "Deutsch picked", "the keys button attached the key bindings panel",
                 "an action's row captures a key", "F9 changed qorvane.ini before the next frame",
                 "the panel's Back returned to page 5", "Alt+Q pressed"}));
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const std::string& line : frameLines) EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();

    // The settings file the shutdown wrote, through the settings parser.
    const std::string ini = ProgramRun_ReadFile(game_ + "/qorvane.ini");
    SettingsBlock block{};
    SettingsKeptKeys kept;
    const uint64_t mask = Settings_ParseIni(ini.data(), static_cast<uint32_t>(ini.size()), &block, &kept);
    struct Expected {
        uint32_t offset, value;
    };
    const Expected expected[] = {
        {kSettingsMapMouseOptions, 3},  {kSettingsLinkPanelOptions, 2},       {kSettingsScrollStep, 9},
        {kSettingsShadingGridHalfSize, 64}, {kSettingsShadingTextureSize, 128}, {kSettingsShadingDepth, 16},
        {kSettingsShading, 0},          {kSettingsTextureQuality, 2},         {kSettingsModelDetail, 0x40000},
        {kSettingsSoundFlags, 6},       {kSettingsEffectsVolume, 0x800},      {kSettingsLanguage, 49},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.offset);
        EXPECT_NE(mask & (uint64_t{1} << (e.offset / 4)), 0u) << "the key is in the file\n" << ini;
        EXPECT_EQ(block.words[e.offset / 4], e.value) << ini;
    }
    EXPECT_NE(ini.find("F9"), std::string::npos) << ini;
    std::string images;
    for (const Frame& f : kFrames) images += std::string(" options_") + f.name + "_expected.pcx";
    EXPECT_FALSE(writing) << "the expected images were written:" << images << ": look at them, then run again";
}

}  // namespace
