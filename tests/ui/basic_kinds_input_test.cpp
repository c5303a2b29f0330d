// Sprite buttons and image-button popups driven end to end: SDL mouse events
// through the window's pump, the pointer queue and UiFrame_Run; a handler
// page records the actions, a recording sound slot the clicks.
#include <SDL3/SDL.h>

#include <cstring>

#include "audio/sound_driver.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/pointer_queue.h"
#include "tests/fixtures/image_files.h"
#include "tests/ui/ui_support.h"

namespace {

std::vector<std::string> actions;
std::vector<uint64_t> clicks;
void recordAction(UiNode* node) { actions.push_back(NodeName(node)); }
bool recordClick(uint32_t, uint32_t, uint64_t sample, uint64_t* voice) {
    clicks.push_back(sample);
    if (voice != nullptr) *voice = 0;
    return true;
}
uintptr_t fakeFatal(uintptr_t value, uint32_t) { return value; }

class KindInputTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (SdlWindow_Get() == nullptr) {
            ASSERT_TRUE(SdlWindow_Start(kMainWindowTitle));
        }
        SdlInput_Reset();
        PointerQueue_DoublePressState() = {};
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        Ui_Shutdown();
        SdlWindow_InstallHooks();
        TimerHook_Add = nullptr;  // ticks are given by hand
        TimerHook_Remove = nullptr;
        PointerHook_NextEvent = PointerQueue_Read;
        InputHook_ReadKey = KeyQueue_Pop;
        ErrorHook_Fatal = fakeFatal;
        Ui_Init();
        ErrorHook_Fatal = savedFatal_;
        savedWindowMode_ = DisplayState.windowMode;
        DisplayState.windowMode = kWindowBorderlessFullscreen;
        savedSound_ = SoundDriverTable;
        SoundDriverTable.Play = recordClick;
        savedSlots_ = GraphicsAssetSlots;
        GraphicsAssets_InstallDefaultSlots();
        // Nothing is drawn: the screen of these tests has no pixels.
        GraphicsAssetSlots.LockSurface = [] { return 1u; };
        actions.clear();
        clicks.clear();
        for (uint32_t id = 0; id < 16; ++id) page_[id] = Ptr32_FromPointer(reinterpret_cast<const void*>(&recordAction));
        UiAction_InstallHandlerPage(0x32, page_);
        // Image 0: 20 x 20, opaque but for its top-left quarter.
        std::vector<uint32_t> pixels(400, 0xFF808080u);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) pixels[y * 20 + x] = 0;
        }
        Bytes file = GfxFile_Build({}, {GfxImage_Argb(20, 20, pixels)});
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
        std::memcpy(block, file.data(), file.size());
        blocks_.push_back(block);
        asset_ = Ptr32_FromPointer(block);
    }
    void TearDown() override {
        UiAction_InstallHandlerPage(0x32, nullptr);
        GraphicsAssetSlots = savedSlots_;
        SoundDriverTable = savedSound_;
        DisplayState.windowMode = savedWindowMode_;
        UiTest::TearDown();
        SdlInput_Reset();
    }
    static void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }
    // Moves the pointer to (y, x) and reports a motion there.
    static void MoveTo(int32_t y, int32_t x) {
        SdlInput_WarpMouse(y, x);
        SDL_Event event{};
        event.type = SDL_EVENT_MOUSE_MOTION;
        Push(event);
        Frames(1);
    }
    static void Button(bool down, int32_t y, int32_t x) {
        SdlInput_WarpMouse(y, x);
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.down = down;
        event.button.x = static_cast<float>(x);
        event.button.y = static_cast<float>(y);
        Push(event);
        Frames(1);
    }
    static void Click(int32_t y, int32_t x) {
        Button(true, y, x);
        Button(false, y, x);
        // Far apart in time, so no two clicks make a double click.
        PointerQueue_DoublePressState() = {};
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            SdlWindow_PumpEvents();
            UiFrame_Run();
        }
    }
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            UiTimer_Tick();
            Frames(1);
        }
    }
    UiTemplateNode Sprite(const std::string& name, std::vector<int32_t> rect, uint32_t flags, uint32_t action,
                          uint32_t imageEnd = 1, uint32_t onImageEnd = 1) const {
        UiTemplateNode node = TestNode(name, &UiSpriteButtonClass, std::move(rect));
        node.kindFlags = flags;
        node.kindWords = std::vector<uint32_t>(10, 0);
        node.kindWords[0] = action;
        node.kindWords[1] = asset_;
        node.kindWords[5] = imageEnd;
        node.kindWords[6] = onImageEnd;
        node.kindWords[8] = 0x55;  // the click sample
        return node;
    }
    UiSpriteButton* SpriteNode(const std::string& name) const {
        return reinterpret_cast<UiSpriteButton*>(N(name));
    }

    uint32_t asset_ = 0;
    int32_t savedWindowMode_ = 0;
    SoundDriverSlotTable savedSound_{};
    GraphicsAssetSlotTable savedSlots_{};
    static inline uint32_t page_[256];
};

TEST_F(KindInputTest, AMomentarySpriteButtonActsOnceWhenReleasedOverIt) {
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                   {Sprite("button", {100, 100, 120, 120}, kUiSpriteSound, 0x3201)})));
    // Pressed and dragged off: the pressed look goes, the release does nothing.
    Button(true, 115, 115);
    EXPECT_NE(N("button")->kindFlags & kUiSpriteOn, 0u);
    MoveTo(200, 200);
    EXPECT_EQ(N("button")->kindFlags & kUiSpriteOn, 0u);
    // Back over a transparent pixel of its image: still not hit.
    MoveTo(102, 102);
    EXPECT_EQ(N("button")->kindFlags & kUiSpriteOn, 0u);
    MoveTo(112, 112);
    EXPECT_NE(N("button")->kindFlags & kUiSpriteOn, 0u);
    MoveTo(300, 300);
    Button(false, 300, 300);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(clicks.empty());
    // Released over it: one click, one action.
    Click(115, 115);
    EXPECT_EQ(actions, (std::vector<std::string>{"button"}));
    EXPECT_EQ(clicks, (std::vector<uint64_t>{0x55}));
    EXPECT_EQ(N("button")->kindFlags & kUiSpriteOn, 0u);
    // A press on a transparent pixel misses the button altogether.
    Click(102, 102);
    EXPECT_EQ(actions.size(), 1u);
}

TEST_F(KindInputTest, ToggleSpriteButtonsFlipOrOnlySetOn) {
    Open(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {Sprite("flip", {100, 100, 120, 120}, kUiSpriteToggles | kUiSpriteToggleMode | kUiSpriteRectHit, 0x3202),
         Sprite("set", {200, 100, 220, 120}, kUiSpriteToggles | kUiSpriteRectHit | kUiSpriteSound, 0x3203)})));
    Click(101, 101);
    EXPECT_NE(N("flip")->kindFlags & kUiSpriteOn, 0u);
    Click(101, 101);
    EXPECT_EQ(N("flip")->kindFlags & kUiSpriteOn, 0u);
    Click(101, 201);
    Click(101, 201);
    EXPECT_NE(N("set")->kindFlags & kUiSpriteOn, 0u);
    // The press acts (no release needed); a second press on an On button does nothing.
    EXPECT_EQ(actions, (std::vector<std::string>{"flip", "flip", "set"}));
    EXPECT_EQ(clicks.size(), 1u);
}

// An animated ActOnEnd button acts once, when its animation reaches the last
// frame after the press; the ticks before and after do nothing.
TEST_F(KindInputTest, AnAnimatedActOnEndButtonActsOnceAtItsLastFrame) {
    UiTemplateNode node = Sprite("anim", {100, 100, 120, 120},
                                 kUiSpriteToggles | kUiSpriteToggleMode | kUiSpriteRectHit | kUiSpriteAnimated |
                                     kUiSpriteActOnEnd,
                                 0x3204, 4, 6);
    node.kindWords[2] = 0;  // images 0..3
    node.kindWords[4] = 2;  // On images 2..5
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {node})));
    Ticks(3);
    EXPECT_TRUE(actions.empty());
    Click(110, 110);
    EXPECT_EQ(SpriteNode("anim")->frame, 0u);
    EXPECT_NE(N("anim")->kindFlags & kUiSpriteRunning, 0u);
    EXPECT_TRUE(actions.empty());
    Ticks(2);  // frames 1, 2: On images 3, 4
    EXPECT_TRUE(actions.empty());
    Ticks(1);  // frame 3: image 5, the last
    EXPECT_EQ(actions, (std::vector<std::string>{"anim"}));
    EXPECT_EQ(N("anim")->kindFlags & kUiSpriteRunning, 0u);
    Ticks(12);
    EXPECT_EQ(actions.size(), 1u);
}

// Image button with a popup of two momentary children placed to its right.
class PopupTest : public KindInputTest {
protected:
    void OpenPopupPage() {
        UiTemplateNode popup = TestNode("popup", &UiImageButtonClass, {100, 100, 120, 120},
                                        {Sprite("one", {130, 100, 150, 120}, kUiSpriteRectHit, 0x3205),
                                         Sprite("two", {160, 100, 180, 120}, kUiSpriteRectHit, 0x3206)});
        popup.kindFlags = kUiImagePressSound;
        popup.kindWords = std::vector<uint32_t>(7, 0);
        popup.kindWords[1] = asset_;
        popup.kindWords[6] = 0x77;
        Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                       {popup, Sprite("outside", {300, 300, 320, 320}, kUiSpriteRectHit, 0x3207)})));
    }
    uint32_t Flags() const { return N("popup")->kindFlags; }
};

TEST_F(PopupTest, ClicksOpenActInsideCloseOnTheImageAndOutside) {
    OpenPopupPage();
    // One click opens the popup and keeps it open, pending.
    Click(110, 110);
    EXPECT_NE(Flags() & kUiImageOpen, 0u);
    EXPECT_NE(Flags() & kUiImagePending, 0u);
    EXPECT_EQ(UiImageButtonPending, N("popup"));
    EXPECT_EQ(clicks, (std::vector<uint64_t>{0x77}));
    // A click on a child makes it act and leaves the popup open and pending.
    Click(110, 140);
    EXPECT_EQ(actions, (std::vector<std::string>{"one"}));
    EXPECT_NE(Flags() & kUiImageOpen, 0u);
    EXPECT_EQ(UiImageButtonPending, N("popup"));
    // A click on the button's own image closes it.
    Click(110, 110);
    EXPECT_EQ(Flags() & (kUiImageOpen | kUiImageOn | kUiImagePending), 0u);
    EXPECT_EQ(UiImageButtonPending, nullptr);
    // Open again; a click outside closes it and then acts where it landed.
    Click(110, 110);
    ASSERT_EQ(UiImageButtonPending, N("popup"));
    Click(310, 310);
    EXPECT_EQ(Flags() & (kUiImageOpen | kUiImageOn | kUiImagePending), 0u);
    EXPECT_EQ(UiImageButtonPending, nullptr);
    EXPECT_EQ(actions, (std::vector<std::string>{"one", "outside"}));
    // Closed, a click where a child was reaches nothing.
    Click(110, 170);
    EXPECT_EQ(actions.size(), 2u);
}

TEST_F(PopupTest, DraggingIntoThePopupActsOnlyWithTheChildUnderTheRelease) {
    OpenPopupPage();
    Button(true, 110, 110);
    EXPECT_NE(Flags() & kUiImageArmed, 0u);
    MoveTo(110, 140);
    EXPECT_EQ(Flags() & kUiImageArmed, 0u);
    EXPECT_NE(N("one")->kindFlags & kUiSpriteOn, 0u);
    MoveTo(110, 170);
    EXPECT_EQ(N("one")->kindFlags & kUiSpriteOn, 0u);
    EXPECT_NE(N("two")->kindFlags & kUiSpriteOn, 0u);
    Button(false, 110, 170);
    EXPECT_EQ(actions, (std::vector<std::string>{"two"}));
    EXPECT_EQ(UiImageButtonPending, N("popup"));
    // Dragged back onto the button: the pressed child is let go far away.
    Click(110, 110);  // closes
    Button(true, 110, 110);
    MoveTo(110, 140);
    MoveTo(110, 110);
    EXPECT_EQ(N("one")->kindFlags & kUiSpriteOn, 0u);
    Button(false, 110, 110);
    EXPECT_EQ(actions, (std::vector<std::string>{"two"}));
}

}  // namespace
