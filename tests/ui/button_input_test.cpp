// Buttons, option buttons, labels and sliders driven end to end: SDL events
// pushed into SDL's queue reach pages opened from templates through the
// window's pump, the input layer's queues and UiFrame_Run; a handler page
// records the actions, a recording sound slot the clicks. And the option
// group operations and the relocation of the kinds' template fields.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

#include "audio/sound_driver.h"
#include "core/startup.h"
#include "data/text_resource.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/pointer_queue.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/live_input.h"
#include "tests/ui/ui_support.h"
#include "ui/font.h"
#include "data/richtext.h"
#include "ui/richtext_layout.h"
#include "tests/fixtures/font_files.h"
#include "ui/button.h"
#include "ui/icon_button.h"
#include "ui/slider.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kSampleField = LiveInputTest::kSampleField;

// A focus child that notes every slot call with whether it held the lent
// focus (focus node and Focused) at the time.
std::vector<std::string> probeCalls;
void probeNote(const char* slot, UiNode* node) {
    bool lent = UiFocusNode == UiNode_Link(node) && (node->state & kUiFocused) != 0;
    probeCalls.push_back(std::string(slot) + (lent ? " lent" : ""));
}
UiNodeClass makeProbeClass() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    r.primaryPress = [](int32_t, int32_t, int32_t, UiNode* n) { probeNote("PrimaryPress", n); };
    r.primaryRelease = [](int32_t, int32_t, int32_t, UiNode* n) { probeNote("PrimaryRelease", n); };
    r.secondaryPress = [](int32_t, int32_t, int32_t, UiNode* n) { probeNote("SecondaryPress", n); };
    r.secondaryRelease = [](int32_t, int32_t, int32_t, UiNode* n) { probeNote("SecondaryRelease", n); };
    r.primaryDrag = [](int32_t, int32_t, int32_t, UiNode* n) { probeNote("PrimaryDrag", n); };
    r.secondaryDrag = [](int32_t, int32_t, int32_t, UiNode* n) { probeNote("SecondaryDrag", n); };
    r.pointerOver = [](int32_t, int32_t, UiNode* n) -> uint32_t {
        probeNote("PointerOver", n);
        return 7;
    };
    r.key = [](uint32_t, uint32_t key, UiNode* n) -> uint8_t {
        probeNote(("Key " + std::to_string(key)).c_str(), n);
        return key == kUiKeyTab || key == '@' ? 0 : 1;
    };
    r.tick = [](UiNode* n) { probeNote("Tick", n); };
    r.wheel = [](int32_t w, int32_t y, int32_t x, UiNode* n) {
        probeNote("Wheel", n);
        UiNode_ForwardWheel(w, y, x, n);
    };
    UiNodeClass table{};
    UiNodeClass_Fill(&table, r);
    return table;
}
UiNodeClass ProbeClass = makeProbeClass();

// The ticked box and the chosen option are drawn this much wider than the
// other states' images in the set below.
constexpr int32_t kWiderOn = 3;
int32_t holeTileWidth(uint32_t i) { return WindowTile_Width(i) + (i == 66 || i == 72 ? kWiderOn : 0); }

// The window set with a transparent top-left pixel in the box images 64 and
// 70, and the "on" images 66 and 72 wider than the others.
Bytes windowSetWithHoles() {
    std::vector<GfxImageSpec> images;
    for (uint32_t i = 0; i < 191; ++i) {
        int32_t w = holeTileWidth(i), h = WindowTile_Height(i);
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, WindowTile_Colour(i));
        if (i == 64 || i == 70) pixels[0] = 0;
        images.push_back(GfxImage_Argb(w, h, pixels));
    }
    return GfxFile_Build({}, images);
}

// Template nodes of the kinds.
UiTemplateNode ButtonNode(const std::string& name, UiNodeClass* cls, std::vector<int32_t> rect, uint32_t kind,
                      uint32_t action, uint32_t state = kUiTabStop) {
    UiTemplateNode node = TestNode(name, cls, std::move(rect), {}, state);
    node.kindFlags = kind;
    node.kindWords = {action, kTextIdNone, 0, kSampleField, 0, 0};
    return node;
}
UiTemplateNode SliderNode(const std::string& name, std::vector<int32_t> rect, uint32_t kind, int32_t minimum,
                      int32_t maximum, int32_t value, int32_t step, uint32_t action) {
    UiTemplateNode node = TestNode(name, &UiSliderClass, std::move(rect), {}, kUiTabStop);
    node.kindFlags = kind;
    node.kindWords = {static_cast<uint32_t>(minimum), static_cast<uint32_t>(maximum), static_cast<uint32_t>(value),
                      static_cast<uint32_t>(step), action, kSampleField};
    return node;
}
// A label whose focus child is set after building (SetWord).
UiTemplateNode LabelNode(const std::string& name, std::vector<int32_t> rect, uint32_t kind,
                     std::vector<UiTemplateNode> children) {
    UiTemplateNode node = TestNode(name, &UiLabelClass, std::move(rect), std::move(children));
    node.kindFlags = kind;
    node.kindWords = {0, kTextIdNone, 0};
    return node;
}
void SetWord(UiTemplate& t, const std::string& node, uint32_t offset, uint32_t value) {
    std::memcpy(t.bytes.data() + t.offsets.at(node) + offset, &value, 4);
}

class ButtonInputTest : public LiveInputTest {
protected:
    Bytes WindowSet() override { return windowSetWithHoles(); }
    void SetUp() override {
        LiveInputTest::SetUp();
        probeCalls.clear();
    }
    static UiButton* B(UiNode* node) { return UiButton_Of(node); }
    static UiSlider* S(UiNode* node) { return reinterpret_cast<UiSlider*>(node); }
};

}  // namespace

TEST_F(ButtonInputTest, PushButtonsActByPointerSpaceEnterAndEscape) {
    enum Input { kPointer, kSpace, kEnter, kEscape };
    const char* inputNames[] = {"pointer", "Space", "Enter", "Escape"};
    // Enter needs the Default flag and Escape the Cancel flag, each on its own.
    const uint32_t keyFlagSets[] = {kUiButtonDefault | kUiButtonCancel, kUiButtonDefault, kUiButtonCancel};
    for (uint32_t keyFlags : keyFlagSets) {
        for (bool toggles : {false, true}) {
            for (bool toggleMode : {false, true}) {
                for (Input input : {kPointer, kSpace, kEnter, kEscape}) {
                    for (bool on : {false, true}) {
                        if (keyFlags != keyFlagSets[0] && (input == kPointer || input == kSpace)) continue;
                        SCOPED_TRACE(std::string(toggles ? "Toggles" : "plain") + (toggleMode ? " ToggleMode " : " ") +
                                     inputNames[input] + (on ? " On" : " off") +
                                     ((keyFlags & kUiButtonDefault) != 0 ? " Default" : "") +
                                     ((keyFlags & kUiButtonCancel) != 0 ? " Cancel" : ""));
                        uint32_t kind = keyFlags | kUiButtonSound | (on ? kUiButtonOn : 0) |
                                        (toggles ? kUiButtonToggles : 0) | (toggleMode ? kUiButtonToggleMode : 0);
                        OpenPage({ButtonNode("button", &UiPushButtonClass, {100, 100, 200, 140}, kind, 0x3110)});
                        UiNode* button = N("button");
                        ASSERT_EQ(UiFocusNode, UiNode_Link(button));
                        actions.clear();
                        clicks.clear();
                        fallbackKeys.clear();
                        switch (input) {
                            case kPointer: Click(120, 150); break;
                            case kSpace: Key(SDL_SCANCODE_SPACE); break;
                            case kEnter: Key(SDL_SCANCODE_RETURN); break;
                            case kEscape: Key(SDL_SCANCODE_ESCAPE); break;
                        }
                        // What should happen.
                        bool acts = true, finalOn = on;
                        if (!toggles) {
                            if (input == kPointer) finalOn = false;  // pressed look, cleared at the release
                        } else if (toggleMode) {
                            finalOn = !on;
                        } else if (on) {
                            acts = false;
                        } else {
                            finalOn = true;
                        }
                        if ((input == kEnter && (keyFlags & kUiButtonDefault) == 0) ||
                            (input == kEscape && (keyFlags & kUiButtonCancel) == 0)) {
                            acts = false;
                            finalOn = on;
                        }
                        EXPECT_EQ(actions, acts ? std::vector<std::string>{"button"} : std::vector<std::string>{});
                        EXPECT_EQ(clicks, Sounds(acts ? 1 : 0));
                        EXPECT_EQ((button->kindFlags & kUiButtonOn) != 0, finalOn);
                        // A key the button does not take goes on to the page.
                        bool keyTaken = input == kPointer || acts;
                        EXPECT_EQ(fallbackKeys.size(), keyTaken ? 0u : 1u);
                        UiPage_CloseAll();
                    }
                }
            }
        }
    }
}

TEST_F(ButtonInputTest, KeysActOnlyWithTheirFlagAndSpaceOnlyOnTheFocus) {
    OpenPage({ButtonNode("plain", &UiPushButtonClass, {100, 100, 200, 140}, 0, 0x3111),
              ButtonNode("nospace", &UiPushButtonClass, {100, 200, 200, 240}, kUiButtonNoSpaceKey | kUiButtonSound, 0x3112),
              ButtonNode("off", &UiPushButtonClass, {100, 300, 200, 340}, kUiButtonDefault | kUiButtonCancel, 0x3113,
                     kUiTabStop | kUiDisabled)});
    ASSERT_EQ(UiFocusNode, UiNode_Link(N("plain")));
    // Enter and Escape find no Default or Cancel button (the disabled one takes nothing).
    Key(SDL_SCANCODE_RETURN);
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(fallbackKeys, (std::vector<uint32_t>{kUiKeyEnter, kUiKeyEscape}));
    // Space acts on the focus only: "nospace" is not the focus and would not take it anyway.
    Key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(actions, std::vector<std::string>{"plain"});
    EXPECT_TRUE(clicks.empty());  // no Sound flag
    UiFocus_Set(N("nospace"));
    Key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(actions, std::vector<std::string>{"plain"});
    // No button takes Tab: the page moves the focus on, past the disabled button.
    Key(SDL_SCANCODE_TAB);
    EXPECT_EQ(fallbackKeys, (std::vector<uint32_t>{kUiKeyEnter, kUiKeyEscape, kUiKeySpace, kUiKeyTab}));
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("plain")));
    // The Sound flag with no sample plays nothing.
    N("plain")->kindFlags |= kUiButtonSound;
    B(N("plain"))->clickSample = 0;
    Key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(actions, (std::vector<std::string>{"plain", "plain"}));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(ButtonInputTest, APlainButtonDraggedOutDoesNotActAndDraggedBackInDoes) {
    OpenPage({ButtonNode("button", &UiPushButtonClass, {100, 100, 200, 140}, kUiButtonSound, 0x3110)});
    UiNode* button = N("button");
    MoveTo(120, 150);
    Button(true);
    Frames(1);
    EXPECT_NE(button->kindFlags & kUiButtonOn, 0u);
    MoveTo(120, 250);
    Frames(1);
    EXPECT_EQ(button->kindFlags & kUiButtonOn, 0u);
    Button(false);
    Frames(2);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(clicks.empty());

    MoveTo(120, 150);
    Button(true);
    MoveTo(130, 300);
    MoveTo(125, 199);  // the last column inside
    Button(false);
    Frames(2);
    EXPECT_EQ(actions, std::vector<std::string>{"button"});
    EXPECT_EQ(clicks, Sounds(1));
    EXPECT_EQ(button->kindFlags & kUiButtonOn, 0u);
}

TEST_F(ButtonInputTest, ADefaultButtonIsTwoPixelsLargerOnEverySideAndItsRimIsNotHit) {
    OpenPage({ButtonNode("default", &UiPushButtonClass, {100, 100, 200, 140}, kUiButtonDefault, 0x3110),
              ButtonNode("icon", &UiIconButtonClass, {300, 100, 400, 140}, kUiButtonDefault, 0x3111)});
    for (const char* name : {"default", "icon"}) {
        SCOPED_TRACE(name);
        UiNode* button = N(name);
        EXPECT_EQ(button->width, 104);
        EXPECT_EQ(button->height, 44);
        int32_t left = button->left, top = button->top;
        EXPECT_EQ(top, 98);
        actions.clear();
        // The rim: the two outer rows and columns on every side.
        const std::pair<int32_t, int32_t> rim[] = {
            {top, left + 50}, {top + 1, left + 50}, {top + 43, left + 50}, {top + 42, left + 50},
            {top + 20, left}, {top + 20, left + 1}, {top + 20, left + 103}, {top + 20, left + 102}};
        for (auto [y, x] : rim) Click(y, x);
        EXPECT_TRUE(actions.empty());
        const std::pair<int32_t, int32_t> inside[] = {{top + 2, left + 2}, {top + 41, left + 101}};
        for (auto [y, x] : inside) Click(y, x);
        EXPECT_EQ(actions, (std::vector<std::string>{name, name}));
    }
}

// A press counts anywhere on the box's mark (its transparent corner too) and
// on the caption beside it, from the mark's right edge to the caption's end;
// not past the caption within the node. The caption stands beside the widest
// of the box's images, in the same place whatever the box's state.
TEST_F(ButtonInputTest, TheWholeMarkAndItsCaptionTakePressesInEveryState) {
    constexpr uint32_t kCaptionText = 0x7E5311;
    static char16_t caption[] = u"Caption";
    char16_t* registered = nullptr;
    if (!TextResource_Lookup(kCaptionText, &registered)) { ASSERT_TRUE(TextResource_Register(kCaptionText, caption)); }
    // The caption is measured in font 0 through the run-time buffer.
    void* const savedFont = FontSlot[0];
    char16_t* const savedBuffer = RichTextRuntimeBuffer;
    const Bytes font = FontFile_Build(FontGlyphs_Legible(12), false);
    void* fontBlock = nullptr;
    void* bufferBlock = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(font.size()), &fontBlock), 0u);
    ASSERT_EQ(MemoryArena_Alloc(kRichTextRuntimeUnits * 2, &bufferBlock), 0u);
    std::memcpy(fontBlock, font.data(), font.size());
    FontSlot[0] = fontBlock;
    RichTextRuntimeBuffer = static_cast<char16_t*>(bufferBlock);
    RichTextRuntimeBuffer[0] = 0;
    struct Restore {
        void* font;
        char16_t* buffer;
        ~Restore() {
            FontSlot[0] = font;
            RichTextRuntimeBuffer = buffer;
        }
    } restore{savedFont, savedBuffer};

    const uint32_t box = kUiButtonToggles | kUiButtonToggleMode | kUiButtonSound | kUiButtonMixed;
    UiTemplateNode boxNode = ButtonNode("box", &UiOptionButtonClass, {100, 100, 300, 120}, box, 0x3110);
    UiTemplateNode optionNode =
        ButtonNode("option", &UiOptionButtonClass, {100, 200, 300, 220}, kUiButtonToggles | kUiButtonSound, 0x3111);
    boxNode.kindWords[1] = optionNode.kindWords[1] = kCaptionText;
    OpenPage({boxNode, optionNode});
    UiNode* check = N("box");
    UiNode* option = N("option");
    const uint64_t size = RichText_Measure(0, caption);
    const int32_t width = static_cast<int32_t>(size & 0xFFFFFFFFu), height = static_cast<int32_t>(size >> 32);
    ASSERT_GT(width, 20);
    // The caption's middle row, its first and last columns, and the mark's
    // right edge, for the images first..first+count-1 of a node's states.
    struct Row {
        int32_t y, boxEnd, first, last;
    };
    auto row = [&](UiNode* node, uint32_t first, uint32_t count) {
        int32_t markWidth = 0, markHeight = 0;
        for (uint32_t image = first; image < first + count; ++image) {
            markWidth = std::max(markWidth, holeTileWidth(image));
            markHeight = std::max(markHeight, WindowTile_Height(image));
        }
        const int32_t x = node->left + markWidth + 6;
        return Row{node->top + (markHeight - height) / 2 + height / 2, node->left + markWidth, x, x + width - 1};
    };
    const Row boxRow = row(check, 64, 6), optionRow = row(option, 70, 4);
    ASSERT_EQ(boxRow.boxEnd, check->left + WindowTile_Width(66) + kWiderOn) << "the widest image sets the caption";
    ASSERT_LT(boxRow.last + 2, 300);

    // The column past the caption does nothing, in either state.
    Click(boxRow.y, boxRow.last + 1);
    Click(optionRow.y, optionRow.last + 1);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(check->kindFlags, box);
    // The mark's transparent corner takes the press as the rest of the mark.
    Click(100, 100);
    EXPECT_EQ(check->kindFlags, (box | kUiButtonOn) & ~kUiButtonMixed);
    Click(100, 100);
    EXPECT_EQ(check->kindFlags, box & ~kUiButtonMixed);
    Click(boxRow.y, boxRow.last + 1);
    EXPECT_EQ(check->kindFlags, box & ~kUiButtonMixed) << "ticked, the caption ends where it did";
    // The box: flips On and clears Mixed on each press, on the box, on the
    // caption's last column and in the gap before the caption.
    Click(101, 101);
    EXPECT_EQ(check->kindFlags, (box | kUiButtonOn) & ~kUiButtonMixed);
    Click(boxRow.y, boxRow.last);
    EXPECT_EQ(check->kindFlags, box & ~kUiButtonMixed);
    Click(boxRow.y, boxRow.boxEnd);
    EXPECT_EQ(check->kindFlags, (box | kUiButtonOn) & ~kUiButtonMixed);
    Click(101, 101);
    EXPECT_EQ(check->kindFlags, box & ~kUiButtonMixed);
    // The option: its caption's first column sets On once; a second press
    // (on the box) changes nothing and queues nothing.
    Click(optionRow.y, optionRow.first);
    Click(200, 100);
    EXPECT_NE(option->kindFlags & kUiButtonOn, 0u);
    EXPECT_EQ(actions, (std::vector<std::string>{"box", "box", "box", "box", "box", "box", "option"}));
    EXPECT_EQ(clicks, Sounds(7));

    // Space on the focus: the box flips, an option that is on does not take it.
    UiFocus_Set(check);
    Key(SDL_SCANCODE_SPACE);
    EXPECT_NE(check->kindFlags & kUiButtonOn, 0u);
    UiFocus_Set(option);
    Key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(actions, (std::vector<std::string>{"box", "box", "box", "box", "box", "box", "option", "box"}));
    EXPECT_EQ(fallbackKeys, std::vector<uint32_t>{kUiKeySpace});
    // Option buttons take no other key, and none while disabled.
    Key(SDL_SCANCODE_RETURN);
    UiButton_SetChecked(0, option);
    option->state |= kUiDisabled;
    Key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(fallbackKeys, (std::vector<uint32_t>{kUiKeySpace, kUiKeyEnter, kUiKeySpace}));
    EXPECT_EQ(actions.size(), 8u);
}

TEST_F(ButtonInputTest, DisableAndEnableByIdMoveTheFocus) {
    OpenPage({ButtonNode("first", &UiPushButtonClass, {100, 100, 200, 140}, kUiButtonToggles, 0x3110),
              SliderNode("slider", {100, 200, 200, 210}, 0, 0, 10, 5, 1, 0x3111),
              ButtonNode("last", &UiPushButtonClass, {100, 300, 200, 340}, 0, 0x3112)});
    UiNode* page = UiNode_At(UiTopPage);
    UiNode* first = N("first");
    UiButton_SetChecked(1, first);
    EXPECT_EQ(UiButton_IsChecked(first), 1u);
    UiNode_CallById(kUiSlotDisableById, 0x3110, page);
    EXPECT_NE(first->state & kUiDisabled, 0u);
    EXPECT_EQ(UiButton_IsChecked(first), 0u);  // disabled: not checked
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("slider")));
    UiNode_CallById(kUiSlotDisableById, 0x3111, page);
    EXPECT_NE(N("slider")->state & kUiDisabled, 0u);
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("last")));
    UiNode_CallById(kUiSlotDisableById, 0x3112, page);
    EXPECT_EQ(UiFocusNode, kUiNone);
    // Enabling offers the focus to the first node enabled.
    UiNode_CallById(kUiSlotEnableById, 0x3111, page);
    UiNode_CallById(kUiSlotEnableById, 0x3110, page);
    EXPECT_EQ(N("slider")->state & kUiDisabled, 0u);
    EXPECT_EQ(first->state & kUiDisabled, 0u);
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("slider")));
    EXPECT_EQ(UiButton_IsChecked(first), 1u);
    CheckChain();
}

TEST_F(ButtonInputTest, ALabelLendsItsFocusToItsChildForEverySlotAndNeverTakesTab) {
    UiTemplateNode child = TestNode("child", &ProbeClass, {100, 0, 140, 20}, {}, kUiTabStop | kUiFocusable);
    UiTemplateNode label = LabelNode("label", {100, 100, 300, 120}, 0, {child});
    UiTemplate t = UiTemplate_Build(Page({ButtonNode("before", &UiPushButtonClass, {100, 40, 200, 60}, 0, 0x3110), label,
                                          ButtonNode("after", &UiPushButtonClass, {100, 300, 200, 340}, 0, 0x3111)}));
    SetWord(t, "label", 80, t.offsets.at("child"));
    OpenTemplate(t);
    UiNode* labelNode = N("label");
    UiNode* childNode = N("child");
    // The label is focusable in its child's place.
    EXPECT_NE(labelNode->state & kUiFocusable, 0u);
    EXPECT_EQ(childNode->state & (kUiTabStop | kUiFocusable), 0u);
    EXPECT_EQ(reinterpret_cast<UiLabel*>(labelNode)->focusChild, UiNode_Link(childNode));

    // Tab moves from "before" to the label, then past the child to "after";
    // the child, which would take Tab, never sees it.
    ASSERT_EQ(UiFocusNode, UiNode_Link(N("before")));
    Key(SDL_SCANCODE_TAB);
    EXPECT_EQ(UiFocusNode, UiNode_Link(labelNode));
    Key(SDL_SCANCODE_TAB);
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("after")));
    EXPECT_TRUE(probeCalls.empty());
    CheckChain();

    // A press on the label's text: the label takes the focus and the child
    // gets the press, the drag and the release with the focus lent.
    Click(110, 250);
    EXPECT_EQ(probeCalls, (std::vector<std::string>{"PointerOver", "PrimaryPress lent", "PrimaryDrag lent",
                                                    "PrimaryRelease lent", "PointerOver lent"}));
    EXPECT_EQ(UiFocusNode, UiNode_Link(labelNode));
    CheckChain();
    // The secondary press of a direct child only lends the focus.
    probeCalls.clear();
    Click(110, 250, SDL_BUTTON_RIGHT);
    EXPECT_EQ(probeCalls, (std::vector<std::string>{"SecondaryDrag lent", "SecondaryRelease lent", "PointerOver lent"}));
    // Keys go to the child without the focus; Tab never.
    probeCalls.clear();
    Text("@");
    Key(SDL_SCANCODE_TAB);
    EXPECT_EQ(probeCalls, std::vector<std::string>{"Key 64"});
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("after")));
    // The wheel reaches the child with the focus lent; what the child passes
    // back up goes on to the label's parent.
    UiFocus_Set(labelNode);
    probeCalls.clear();
    CallLog().clear();
    Wheel(110, 250, 1);
    EXPECT_EQ(probeCalls, (std::vector<std::string>{"PointerOver lent", "Wheel lent"}));
    std::vector<std::string> wheels;
    for (const std::string& line : CallLog()) {
        if (line.rfind("Wheel", 0) == 0) wheels.push_back(line);
    }
    EXPECT_EQ(wheels, (std::vector<std::string>{"Wheel page 1,110,250"}));
    EXPECT_EQ(labelNode->kindFlags & kUiLabelForwardingWheel, 0u);
    // UI ticks reach the focused label's child.
    probeCalls.clear();
    UiTickCounter = 1;
    Frames(1);
    EXPECT_EQ(probeCalls, std::vector<std::string>{"Tick lent"});
    EXPECT_EQ(UiFocusNode, UiNode_Link(labelNode));
    EXPECT_EQ(childNode->state & kUiFocused, 0u);
    CheckChain();

    // A disabled child: the label is not hit.
    childNode->state |= kUiDisabled;
    probeCalls.clear();
    CallLog().clear();
    Click(110, 250);
    EXPECT_TRUE(probeCalls.empty());
    EXPECT_NE(std::find(CallLog().begin(), CallLog().end(), "PrimaryPress page 0,110,250"), CallLog().end());
}

TEST_F(ButtonInputTest, ALabelForwardsKeysAndTheWheelToASliderAndSwallowsPunctuation) {
    UiTemplateNode slider = SliderNode("slider", {100, 0, 200, 10}, kUiSliderSound, 0, 100, 50, 10, 0x3110);
    UiTemplate t = UiTemplate_Build(Page({LabelNode("label", {50, 100, 400, 120}, kUiLabelSwallowPunctuation, {slider})}));
    SetWord(t, "label", 80, t.offsets.at("slider"));
    OpenTemplate(t);
    // The label is the page's only focusable node.
    ASSERT_EQ(UiFocusNode, UiNode_Link(N("label")));
    UiSlider* s = S(N("slider"));
    Key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(s->value, 60);
    Key(SDL_SCANCODE_LEFT, true);
    EXPECT_EQ(s->value, 0);
    Wheel(105, 200, 2);  // over the slider itself
    EXPECT_EQ(s->value, 20);
    Wheel(115, 60, 1);  // over the label's text
    EXPECT_EQ(s->value, 30);
    EXPECT_EQ(actions.size(), 4u);
    EXPECT_EQ(clicks, Sounds(2));
    // Characters with 0x10 or 0x20 in their code are taken without effect.
    Text("a1@");
    EXPECT_EQ(fallbackKeys, std::vector<uint32_t>{'@'});
    EXPECT_EQ(s->value, 30);
}

TEST_F(ButtonInputTest, SlidersFollowDragsPastBothEnds) {
    // Horizontal: thumb 175 is 4 wide and 6 high; vertical: thumb 183 is 7 wide and 6 high.
    OpenPage({SliderNode("h", {100, 100, 204, 120}, kUiSliderSound, 0, 0x8000, 0, 0x800, 0x3110),
              SliderNode("r", {100, 200, 204, 220}, kUiSliderReversed, -50, 50, 0, 1, 0x3111),
              SliderNode("v", {300, 100, 320, 206}, kUiSliderVertical, 10, 20, 10, 1, 0x3112),
              SliderNode("e", {100, 300, 204, 320}, 0, 5, 5, 5, 1, 0x3113),
              SliderNode("w", {100, 400, 101, 420}, 0, 0, 1000, 500, 1, 0x3114)});
    UiSlider* h = S(N("h"));
    // A press below the thumb's band does not drag.
    MoveTo(100 + 6, 150);
    Button(true);
    MoveTo(106, 250);
    Button(false);
    Frames(2);
    EXPECT_EQ(h->value, 0);
    EXPECT_TRUE(actions.empty());
    // On the band the value jumps to the point at once and follows past both ends.
    MoveTo(105, 152);  // p = 152 - 2 - 100 = 50 of 100
    Button(true);
    Frames(1);
    EXPECT_EQ(h->value, 0x4000);
    EXPECT_NE(h->node.kindFlags & kUiSliderDragging, 0u);
    MoveTo(300, 600);
    Frames(1);
    EXPECT_EQ(h->value, 0x8000);
    MoveTo(0, 0);
    Frames(1);
    EXPECT_EQ(h->value, 0);
    MoveTo(105, 177);  // p = 75
    Button(false);
    Frames(2);
    EXPECT_EQ(h->value, 0x6000);
    EXPECT_EQ(h->node.kindFlags & kUiSliderDragging, 0u);
    EXPECT_EQ(clicks, Sounds(2));  // press and release
    EXPECT_EQ(actions.size(), 4u);  // the press's drag and every move

    // Reversed: the maximum at the left.
    UiSlider* r = S(N("r"));
    for (auto [x, value] : {std::pair{0, 50}, std::pair{600, -50}, std::pair{127, 25}}) {
        MoveTo(205, 100);
        Button(true);
        MoveTo(205, x);
        Button(false);
        Frames(2);
        EXPECT_EQ(r->value, value) << x;
    }
    // Vertical: the maximum at the top; p counts from the bottom.
    UiSlider* v = S(N("v"));
    for (auto [y, value] : {std::pair{0, 20}, std::pair{479, 10}, std::pair{206 - 3 - 50, 15}}) {
        MoveTo(150, 302);
        Button(true);
        MoveTo(y, 302);
        Button(false);
        Frames(2);
        EXPECT_EQ(v->value, value) << y;
    }
    // An empty range maps every drag to the minimum; a track shorter than
    // the thumb counts as one pixel.
    UiSlider* e = S(N("e"));
    MoveTo(305, 150);
    Button(true);
    MoveTo(305, 600);
    Button(false);
    Frames(2);
    EXPECT_EQ(e->value, 5);
    UiSlider* w = S(N("w"));
    MoveTo(405, 100);
    Button(true);
    MoveTo(405, 90);
    Frames(1);
    EXPECT_EQ(w->value, 0);
    MoveTo(405, 400);
    Button(false);
    Frames(2);
    EXPECT_EQ(w->value, 1000);
}

TEST_F(ButtonInputTest, SliderKeysCtrlKeysAndTheWheel) {
    OpenPage({SliderNode("h", {100, 100, 204, 120}, kUiSliderSound, 0, 0x8000, 0x7000, 0x800, 0x3110),
              SliderNode("v", {300, 100, 320, 206}, kUiSliderVertical | kUiSliderReversed, -10, 10, 0, 3, 0x3111)});
    UiSlider* h = S(N("h"));
    UiSlider* v = S(N("v"));
    v->node.state &= ~kUiTabStop;  // keys h does not take stay with the page
    ASSERT_EQ(UiFocusNode, UiNode_Link(&h->node));
    Key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(h->value, 0x7800);
    Key(SDL_SCANCODE_RIGHT);
    Key(SDL_SCANCODE_RIGHT);  // at the maximum: still a click and an action
    EXPECT_EQ(h->value, 0x8000);
    EXPECT_EQ(actions.size(), 3u);
    EXPECT_EQ(clicks, Sounds(3));
    Key(SDL_SCANCODE_LEFT, true);  // Ctrl: straight to the minimum
    EXPECT_EQ(h->value, 0);
    Key(SDL_SCANCODE_RIGHT, true);
    EXPECT_EQ(h->value, 0x8000);
    // Up and Down are not a horizontal slider's keys.
    Key(SDL_SCANCODE_UP);
    EXPECT_EQ(fallbackKeys, std::vector<uint32_t>{kUiKeyUp});
    // One wheel step towards the user lowers by one step; no click.
    clicks.clear();
    Wheel(105, 150, -1);
    EXPECT_EQ(h->value, 0x7800);
    Wheel(105, 150, 5);
    EXPECT_EQ(h->value, 0x8000);
    EXPECT_TRUE(clicks.empty());
    // A value outside the range is clamped at the next change.
    h->value = 0x10000;
    Key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(h->value, 0x8000);
    // Not while disabled.
    h->node.state |= kUiDisabled;
    Wheel(105, 150, -1);
    Key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(h->value, 0x8000);
    h->node.state &= ~kUiDisabled;

    // Vertical: Up raises and Down lowers, reversed or not; Left is not its key.
    h->node.state &= ~kUiTabStop;
    UiFocus_Set(&v->node);
    fallbackKeys.clear();
    Key(SDL_SCANCODE_UP);
    EXPECT_EQ(v->value, 3);
    Key(SDL_SCANCODE_DOWN, true);
    EXPECT_EQ(v->value, -10);
    Key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(fallbackKeys, std::vector<uint32_t>{kUiKeyLeft});
    Wheel(150, 310, 100);  // saturates
    EXPECT_EQ(v->value, 10);
}

TEST_F(UiTest, OptionGroupOperations) {
    UiTemplateNode a = TestNode("a", &UiOptionButtonClass, {0, 0, 10, 10});
    UiTemplateNode b = TestNode("b", &UiOptionButtonClass, {0, 10, 10, 20});
    UiTemplateNode c = TestNode("c", &UiOptionButtonClass, {0, 20, 10, 30});
    for (UiTemplateNode* n : {&a, &b, &c}) n->kindWords = {0x3100, kTextIdNone, 0, 0, 0, 0};
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {a, b, c})));
    UiNode* nodes[3] = {N("a"), N("b"), N("c")};
    struct Case {
        const char* what;
        uint32_t on;        // bit i: node i is On
        uint32_t disabled;  // bit i: node i is disabled
        uint32_t checkedIndex;
        uint32_t found;
        int32_t foundIndex;  // index written
    };
    const Case cases[] = {
        {"none", 0, 0, 3, 0, 3},
        {"the second", 2, 0, 1, 1, 1},
        {"the first of two", 6, 0, 1, 1, 1},
        {"a disabled one counts for the index only", 1, 1, 0, 0, 3},
        {"a disabled one is skipped", 5, 1, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 3; ++i) {
            nodes[i]->kindFlags = (c.on >> i & 1) != 0 ? kUiButtonOn : 0;
            nodes[i]->state = (nodes[i]->state & ~kUiDisabled) | ((c.disabled >> i & 1) != 0 ? kUiDisabled : 0);
        }
        EXPECT_EQ(UiOptionGroup_CheckedIndex(3, nodes), c.checkedIndex);
        UiNode* found = nullptr;
        uint32_t index = 99;
        EXPECT_EQ(UiOptionGroup_FindChecked(&found, &index, 3, nodes), c.found);
        EXPECT_EQ(index, static_cast<uint32_t>(c.foundIndex));
        EXPECT_EQ(found, c.found != 0 ? nodes[c.foundIndex] : nodes[2]);  // the last node when none
        EXPECT_EQ(UiOptionGroup_FindChecked(nullptr, nullptr, 3, nodes), c.found);
    }
    EXPECT_EQ(UiOptionGroup_CheckedIndex(0, nodes), 0u);
    UiNode* found = nodes[0];
    EXPECT_EQ(UiOptionGroup_FindChecked(&found, nullptr, 0, nodes), 0u);
    EXPECT_EQ(found, nullptr);
    // Check: On in the chosen node only, each invalidated; no action, no sound.
    uint32_t before = 0;
    UiDirtyRects(&before);
    UiOptionGroup_Check(3, nodes[2], nodes);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ((nodes[i]->kindFlags & kUiButtonOn) != 0, i == 2);
    uint32_t after = 0;
    UiDirtyRects(&after);
    EXPECT_EQ(after, std::min<uint32_t>(before + 3, 64));
    EXPECT_EQ(UiActionQueue_Count(), 0u);
    UiOptionGroup_Check(3, nullptr, nodes);
    EXPECT_EQ(UiOptionGroup_CheckedIndex(3, nodes), 3u);
}

TEST_F(UiTest, LabelsAndTextBlocksRelocateTheirTemplateFields) {
    UiTemplateNode child = TestNode("child", &LoggedClass, {0, 0, 10, 10}, {}, kUiTabStop);
    UiTemplateNode label = TestNode("label", &UiLabelClass, {0, 0, 100, 20}, {child}, 0);
    label.kindFlags = kUiTextIsStream | kUiTextStreamRelative;
    label.kindWords = {0, 0, 0};
    UiTemplateNode plain = TestNode("plain", &UiLabelClass, {0, 20, 100, 40}, {}, kUiTabStop);
    plain.kindWords = {0, kTextIdNone, 0};
    UiTemplateNode block = TestNode("block", &UiTextBlockClass, {0, 40, 100, 80});
    block.kindFlags = kUiTextIsStream | kUiTextStreamRelative;
    block.kindWords = {0, 0, 0};
    UiTemplate t = UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {label, plain, block}));
    // A stream inside the template, after the nodes.
    auto streamOffset = static_cast<uint32_t>(t.bytes.size());
    const char16_t stream[] = u"Hi";
    t.bytes.resize(t.bytes.size() + sizeof stream);
    std::memcpy(t.bytes.data() + streamOffset, stream, sizeof stream);
    SetWord(t, "label", 80, t.offsets.at("child"));
    SetWord(t, "label", 84, streamOffset);
    SetWord(t, "block", 84, streamOffset);
    UiNode* root = Open(t);
    auto* labelRecord = reinterpret_cast<UiLabel*>(N("label"));
    auto* plainRecord = reinterpret_cast<UiLabel*>(N("plain"));
    auto* blockRecord = reinterpret_cast<UiTextBlock*>(N("block"));
    const char16_t* copied = reinterpret_cast<const char16_t*>(reinterpret_cast<uint8_t*>(root) + streamOffset);
    EXPECT_EQ(labelRecord->text, Ptr32_FromPointer(copied));
    EXPECT_EQ(blockRecord->text, Ptr32_FromPointer(copied));
    EXPECT_EQ(N("label")->kindFlags, kUiTextIsStream);
    EXPECT_EQ(N("block")->kindFlags, kUiTextIsStream);
    EXPECT_EQ(labelRecord->focusChild, UiNode_Link(N("child")));
    EXPECT_EQ(N("label")->state & kUiFocusable, kUiFocusable);
    EXPECT_EQ(N("child")->state & (kUiTabStop | kUiFocusable), 0u);
    // Without a focus child (0) nothing changes.
    EXPECT_EQ(plainRecord->focusChild, 0u);
    EXPECT_EQ(N("plain")->state & kUiFocusable, 0u);
    EXPECT_EQ(plainRecord->text, kTextIdNone);
    // The page's first tab stop is the plain label; the child is never focused.
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("plain")));
}

namespace {
uint32_t focusTarget = kUiNone;
UiNodeClass makeFocusMoverClass() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiNode_DrawChildren;
    r.primaryPress = [](int32_t, int32_t, int32_t, UiNode*) { UiFocus_Set(UiNode_At(focusTarget)); };
    UiNodeClass table{};
    UiNodeClass_Fill(&table, r);
    return table;
}
UiNodeClass FocusMoverClass = makeFocusMoverClass();
}  // namespace

TEST_F(UiTest, AChildThatMovesTheLentFocusOnLeavesTheLabelUnfocused) {
    UiTemplateNode child = TestNode("child", &FocusMoverClass, {0, 0, 10, 10});
    UiTemplateNode label = TestNode("label", &UiLabelClass, {0, 0, 100, 20}, {child});
    label.kindWords = {0, kTextIdNone, 0};
    UiTemplateNode other = TestNode("other", &LoggedClass, {0, 40, 100, 60}, {}, kUiTabStop);
    UiTemplate t = UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {label, other}));
    SetWord(t, "label", 80, t.offsets.at("child"));
    Open(t);
    UiFocus_Set(N("label"));
    focusTarget = UiNode_Link(N("other"));
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, 5, 50, N("label"));
    EXPECT_EQ(UiFocusNode, UiNode_Link(N("other")));
    EXPECT_EQ(N("label")->state & kUiFocused, 0u);
    EXPECT_EQ(N("child")->state & kUiFocused, 0u);
    CheckChain();
}
