// Shared pieces of the frontend tests: the menu data written as loose files
// into a temporary game folder, the UI started without its graphics, fakes
// of the timers, the sound driver, the error slots and the web opener, and a
// scene view node of its own for the scene-view tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_driver.h"
#include "core/errors.h"
#include "core/service_slots.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/menu_files.h"
#include "tests/fixtures/saved_state.h"
#include "tests/fixtures/temp_data_root.h"

struct FakeTimer {
    uint32_t rate;
    EngineTimerFn callback;
};
std::vector<FakeTimer>& FakeTimers();
std::vector<uintptr_t>& FatalErrors();
std::vector<uintptr_t>& ReportedErrors();
std::vector<std::string>& OpenedAddresses();
// Sounds started through the fake driver: the sample handles.
std::vector<uint64_t>& PlayedSamples();
// Keys the fake key ring hands out: {KeyCode, modifiers}.
std::vector<std::pair<uint32_t, uint32_t>>& FakeKeys();

class FrontendTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Writes the files loose into the game folder (backslashes become folders).
    void WriteFiles(const std::vector<GameFile>& files);
    void WriteRom(const RomFileSpec& spec);
    void Remove(const std::string& path);
    // Enters the frontend on record `record`; asserts success.
    void Enter(uint32_t record = 1);
    // The scene instance (root object) of a ROM record, or null.
    WorldObject* Instance(uint32_t id);
    UiNode* View() { return Frontend_SceneView(); }

    TempDataRoot root_;
    SoundDriverSlotTable savedSound_{};
    ErrorHookFn savedFatal_{}, savedReport_{};
    // The other hooks and globals the set-up sets, as the test found them.
    SavedState kept_;
    int32_t savedCursorShows_ = 0;
    uint32_t savedPlayerCount_ = 0;
};

// A free-standing scene view node (416 bytes, arena block) covering
// 0..640 x 0..480, relocated and laid out, with `objects` pool records.
struct LooseView {
    UiNode* node = nullptr;
    WorldObject* pool = nullptr;
    void Make(uint32_t objects = 8);
    void Free();
    SceneViewNode* operator->() { return SceneView_Of(node); }
};
