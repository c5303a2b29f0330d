// The harness of the UI tests driven end to end: SDL events pushed into
// SDL's queue reach pages opened from templates through the window's pump,
// the input layer's queues and UiFrame_Run. UI ticks come only when a test
// sets the counter; handler page 0x31 records the actions by node name, the
// pages' key fallback the keys no node took (Tab moves the focus on), and a
// recording sound slot the clicks. Nothing is drawn (the surface lock fails).
#pragma once

#include <SDL3/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_driver.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/ui_support.h"
#include "ui/button.h"
#include "ui/window_graphics.h"

struct PlayedClick {
    uint32_t first, second;
    uint64_t sample;
    bool noVoice;
    bool operator==(const PlayedClick&) const = default;
};

class LiveInputTest : public LivePointerTest {
public:
    static constexpr uint32_t kSampleField = 0x80001234u;  // a handle that keeps its value sign-extended
    static constexpr uint64_t kSample = 0xFFFFFFFF80001234ull;
    static constexpr uint32_t kVolume = 0x6000;

protected:

    // The window set the test loads (the fixture's by default).
    virtual Bytes WindowSet() { return WindowSetFile_Build(); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LivePointerTest::SetUp());
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        savedSound_ = SoundDriverTable;
        savedVolume_ = EffectsVolume;
        GraphicsAssets_InstallDefaultSlots();
        // Nothing is drawn: the screen of these tests has no pixels.
        GraphicsAssetSlots.LockSurface = [] { return 1u; };
        Bytes file = WindowSet();
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
        std::memcpy(block, file.data(), file.size());
        blocks_.push_back(block);
        UiWindowGraphics = block;
        SoundDriverTable.Play = [](uint32_t first, uint32_t second, uint64_t sample, uint64_t* voice) {
            clicks.push_back({first, second, sample, voice == nullptr});
            return true;
        };
        EffectsVolume = kVolume;

        actions.clear();
        fallbackKeys.clear();
        clicks.clear();
        for (uint32_t& entry : page_) entry = Ptr32_FromPointer(reinterpret_cast<const void*>(&recordAction));
        UiAction_InstallHandlerPage(0x31, page_);
    }
    void TearDown() override {
        UiAction_InstallHandlerPage(0x31, nullptr);
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        SoundDriverTable = savedSound_;
        EffectsVolume = savedVolume_;
        LivePointerTest::TearDown();
    }

    UiNode* OpenPage(std::vector<UiTemplateNode> nodes) { return OpenTemplate(UiTemplate_Build(Page(std::move(nodes)))); }
    static UiTemplateNode Page(std::vector<UiTemplateNode> nodes) {
        return TestPage("page", {0, 0, 640, 480}, std::move(nodes));
    }
    UiNode* OpenTemplate(const UiTemplate& t) {
        static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, nullptr, nullptr, keyFallback, nullptr);
        return Open(t, &handlers);
    }

    static void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }
    static void Button(bool down, int button = SDL_BUTTON_LEFT) { LiveInput_Button(down, button); }
    void Click(int32_t y, int32_t x, int button = SDL_BUTTON_LEFT) {
        MoveTo(y, x);
        Button(true, button);
        Button(false, button);
        Frames(2);
    }
    static void KeyEvent(SDL_Scancode scancode, bool down) { LiveInput_Key(scancode, down); }
    static void Key(SDL_Scancode scancode, bool ctrl = false) {
        if (ctrl) KeyEvent(SDL_SCANCODE_LCTRL, true);
        KeyEvent(scancode, true);
        KeyEvent(scancode, false);
        if (ctrl) KeyEvent(SDL_SCANCODE_LCTRL, false);
        Frames(2);
    }
    static void Text(const char* text) {
        LiveInput_Text(text);
        Frames(2);
    }
    void Wheel(int32_t y, int32_t x, float amount) {
        MoveTo(y, x);
        LiveInput_Wheel(amount);
        Frames(2);
    }
    static void Frames(int n) { LiveInput_Frames(n); }
    static PlayedClick Sound() { return {kVolume, kVolume, kSample, true}; }
    static std::vector<PlayedClick> Sounds(size_t n) { return std::vector<PlayedClick>(n, Sound()); }

    static void recordAction(UiNode* node) { actions.push_back(NodeName(node)); }
    static void keyFallback(uint32_t, uint32_t key, UiNode*) {
        fallbackKeys.push_back(key);
        if (key == kUiKeyTab) UiFocus_MoveNext();
    }

    static inline std::vector<std::string> actions;
    static inline std::vector<uint32_t> fallbackKeys;
    static inline std::vector<PlayedClick> clicks;
    static inline uint32_t page_[256];
    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
    SoundDriverSlotTable savedSound_{};
    uint32_t savedVolume_ = 0;
};
