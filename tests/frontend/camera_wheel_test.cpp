// The wheel over the main menu's scene view in the map camera mode, through
// SDL's own event queue: the window's pump, the input layer's key and
// pointer rings, the UI frame's pointer step and the view's wheel slot move
// the real camera (distance or, with Ctrl, pitch) and save it.
#include <SDL3/SDL.h>

#include "core/startup.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/pointer_queue.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"

namespace {

// Pushed events have no effect until Frames pumps them, so a test pushes first and checks after.
// The keyboard layout hook and the window mode outlive a test, so SetUp saves both and TearDown
// puts them back before the base class tears down.
class CameraWheelTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Enter(1));
        if (SdlWindow_Get() == nullptr) {
            ASSERT_TRUE(SdlWindow_Start(kMainWindowTitle));
        }
        SdlInput_Reset();
        savedLayout_ = KeyboardLayoutHook_KeyFor;
        // Answering "unknown" for every key keeps the host's keyboard layout out of the test.
        KeyboardLayoutHook_KeyFor = [](SDL_Scancode, SDL_Keymod) { return SDLK_UNKNOWN; };
        // Pumping first moves what the system has pending into SDL's queue, so that the flush
        // drops it too. A real motion event left there would be handled along with the test's own.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        WindowHook_PumpEvents = SdlWindow_PumpEvents;
        PointerHook_NextEvent = PointerQueue_Read;
        InputHook_ReadKey = KeyQueue_Pop;
        savedWindowMode_ = DisplayState.windowMode;
        DisplayState.windowMode = kWindowBorderlessFullscreen;  // the pointer moves by relative motion
        SdlInput_WarpMouse(0, 0);
    }
    void TearDown() override {
        DisplayState.windowMode = savedWindowMode_;
        KeyboardLayoutHook_KeyFor = savedLayout_;
        SdlInput_Reset();
        FrontendTest::TearDown();
    }
    static void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The pump runs before the UI frame, so the frame sees the events pushed just before
            // it.
            SdlWindow_PumpEvents();
            UiFrame_Run();
        }
    }
    // Queues the key change without running a frame. SDL's queue keeps its order, so the frames
    // inside the next WheelAt handle Ctrl before the motion and the wheel.
    static void Ctrl(bool down) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.scancode = SDL_SCANCODE_LCTRL;
        event.key.key = SDLK_LCTRL;
        event.key.mod = down ? SDL_KMOD_LCTRL : SDL_KMOD_NONE;
        event.key.down = down;
        Push(event);
    }
    // Takes y before x. The motion is the difference from the current MouseState: from (0, 0) a
    // target of y 240 and x 320 gives yrel 240 and xrel 320. It is queued ahead of the wheel, so
    // the pointer has moved by the time the wheel is handled.
    static void WheelAt(int32_t y, int32_t x, float amount) {
        SDL_Event motion{};
        motion.type = SDL_EVENT_MOUSE_MOTION;
        motion.motion.xrel = static_cast<float>(x - MouseState.x);
        motion.motion.yrel = static_cast<float>(y - MouseState.y);
        Push(motion);
        SDL_Event wheel{};
        wheel.type = SDL_EVENT_MOUSE_WHEEL;
        wheel.wheel.y = amount;
        wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        Push(wheel);
        Frames(2);
    }

    SDL_Keycode (*savedLayout_)(SDL_Scancode, SDL_Keymod) = nullptr;
    int32_t savedWindowMode_ = 0;
};

TEST_F(CameraWheelTest, AWheelStepShortensTheDistanceAndWithCtrlLowersThePitch) {
    UiNode* view = View();
    ASSERT_NE(view, nullptr);
    CameraRecord* camera = Camera_Of(view);
    view->kindFlags = (view->kindFlags & ~0xFu) | kViewMapMode;
    Camera_SetOrbit(-0x1000, 0x1000, 0x10000, 0, 0, 0, view);
    const int32_t eye[3] = {camera->eyeX, camera->eyeY, camera->eyeZ};

    WheelAt(240, 320, 1.0f);
    // One step takes 4096 off the distance, 65536 to 61440, in the current and the target value
    // alike.
    EXPECT_EQ(camera->orbitDistance, 0x10000 - 4096);
    EXPECT_EQ(camera->targetDistance, 0x10000 - 4096);
    EXPECT_EQ(view->kindFlags & 0xF, 0x4u);
    EXPECT_EQ(camera->pitch, -0x1000);
    EXPECT_NE(camera->eyeX, eye[0]) << "the eye moved towards the target";
    EXPECT_EQ(camera->savedDistance, 0x10000 - 4096);
    EXPECT_EQ(camera->savedEyeX, camera->eyeX);
    EXPECT_EQ(camera->savedEyeZ, camera->eyeZ);

    Ctrl(true);
    WheelAt(240, 320, 1.0f);
    Ctrl(false);
    // Delivers the key release, so that the last wheel step runs without Ctrl.
    Frames(1);
    // From -4096 the pitch drops by 1024 to -5120, while the distance stays at 61440.
    EXPECT_EQ(camera->pitch, -0x1000 - 1024);
    EXPECT_EQ(camera->orbitDistance, 0x10000 - 4096);
    EXPECT_EQ(view->kindFlags & 0xF, 0x8u);
    EXPECT_EQ(camera->savedPitch, -0x1000 - 1024);
    EXPECT_EQ(camera->savedEyeZ, camera->eyeZ);

    // Without a camera mode the wheel leaves the camera alone.
    view->kindFlags &= ~kViewMapMode;
    WheelAt(240, 320, -1.0f);
    EXPECT_EQ(camera->orbitDistance, 0x10000 - 4096);
    EXPECT_EQ(camera->pitch, -0x1000 - 1024);
}

}  // namespace
