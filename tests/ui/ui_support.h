// Shared pieces of the UI tests: test kinds whose slots log their calls,
// templates copied into arena blocks and opened, fake key and pointer queues,
// and a checker of the page chain run after every page operation.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/service_slots.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/ui_template.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/basic_kinds.h"
#include "ui/tooltip.h"

// Kind words of the test kinds: [0] fill colour (0: none), [1] the key the
// node takes (0: none), [2] the action its primary press queues (-1: none).
struct TestKindWords {
    uint32_t colour;
    uint32_t takenKey;
    uint32_t pressAction;
};
inline TestKindWords* KindWords(UiNode* node) { return reinterpret_cast<TestKindWords*>(node + 1); }

// Logged: default slots that log each call. Handler: also takes SecondaryPress
// and Wheel itself. Blind: its HitTest answers -1.
extern UiNodeClass LoggedClass;
extern UiNodeClass HandlerClass;
extern UiNodeClass BlindClass;

// The call log: "slot name" lines (with arguments where they matter).
std::vector<std::string>& CallLog();
std::string NodeName(const UiNode* node);
void NameNode(const UiNode* node, const std::string& name);

// A node description of a test kind.
UiTemplateNode TestNode(const std::string& name, UiNodeClass* cls, std::vector<int32_t> offsets,
                        std::vector<UiTemplateNode> children = {}, uint32_t state = 0,
                        std::vector<uint32_t> fractions = {0, 0, 0, 0});
// A page root anchored at fixed screen offsets (left, top, right, bottom).
UiTemplateNode TestPage(const std::string& name, std::vector<int32_t> rect, std::vector<UiTemplateNode> children,
                        UiNodeClass* cls = &LoggedClass);

// Fake queues behind PointerHook_NextEvent and InputHook_ReadKey.
std::deque<PointerEvent>& FakePointerEvents();
std::deque<std::pair<uint32_t, uint32_t>>& FakeKeys();  // {key, modifiers}

// Input through SDL's own queue for the tests on live input (after
// UiTest::StartOnLiveInput): each call pushes one SDL event (a failed push
// fails the test); Frames runs the window's pump and the UI frame n times.
void LiveInput_Motion(int32_t dy, int32_t dx);       // a relative motion
void LiveInput_Button(bool down, int sdlButton);      // SDL_BUTTON_LEFT, ...
void LiveInput_Key(int sdlScancode, bool down);
void LiveInput_Wheel(float amount);                   // positive: away from the user
// Typed characters: a key that maps to no engine key (F13) opens the text
// gate, as the key of a typed character does, around the text event.
void LiveInput_Text(const char* text);
void LiveInput_Frames(int n);

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the template into a fresh arena block and names its nodes.
    UiNode* Copy(const UiTemplate& t);
    // Copy and open; the chain is checked afterwards.
    UiNode* Open(const UiTemplate& t, const UiPageHandlers* handlers = nullptr);
    UiNode* N(const std::string& name) const;
    // A copy of the bytes in an arena block freed at the end of the test.
    void* Low(const std::vector<uint8_t>& bytes);
    // Links agree, Active only on the top page, Focused only on UiFocusNode.
    void CheckChain() const;
    // The open pages from the top down, by name.
    std::vector<std::string> Chain() const;
    // Opens the main window (once per process), empties the pointer and key
    // queues and SDL's event queue, gives no key a name of the keyboard
    // layout, and starts the UI again on the window's pump and timers and
    // the real pointer and key queues (a fatal error while it starts returns).
    void StartOnLiveInput();

    std::map<std::string, UiNode*> nodes_;
    std::vector<void*> blocks_;
    RasterSurface savedScreen_{};
    ErrorHookFn savedFatal_{};
    decltype(PointerHook_NextEvent) savedPointer_{};
    decltype(InputHook_ReadKey) savedKeys_{};
    decltype(PresentHook) savedPresent_{};
    decltype(WindowHook_PumpEvents) savedPump_{};
    decltype(TimerHook_Add) savedTimerAdd_{};
    decltype(TimerHook_Remove) savedTimerRemove_{};
    void* savedLines_{};
};

// A UI test on live input: UI ticks come only when the test adds them (the
// 20 Hz timer is removed), the display maps the pointer by relative motion
// and the pointer starts at (0, 0); MoveTo moves it there by one motion.
class LivePointerTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void MoveTo(int32_t y, int32_t x);

    int32_t pointerY_ = 0, pointerX_ = 0;
    int32_t savedWindowMode_ = 0;
};
