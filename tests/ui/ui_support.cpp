/*
 * Backs the UI tests with node classes whose routines write to a call log, with queues that stand
 * in for the pointer and key sources, and with test bases that swap the global hooks and put them
 * back. A template is copied into an arena block, its nodes are named by address, and the page is
 * opened and its links and flags checked. Tests on live input replace the fake queues with the
 * real ones and push SDL events, which are pumped before each UI frame. The log, the names and the
 * fake queues are shared by the whole process, so set-up empties them before it starts the UI.
 */
#include "tests/ui/ui_support.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "core/files.h"
#include "core/startup.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/draw2d.h"
#include "render/pointer_queue.h"

UiNodeClass LoggedClass;
UiNodeClass HandlerClass;
UiNodeClass BlindClass;

// Keyed by address, and arena blocks are freed after each test, so SetUp clears the map: a later
// block at the same address must not show an old name.
static std::map<const UiNode*, std::string> names;

std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}
// A null node reads "-" and a node nobody named reads "?", so a log line has its name field in
// either case.
std::string NodeName(const UiNode* node) {
    if (node == nullptr) return "-";
    auto it = names.find(node);
    return it != names.end() ? it->second : "?";
}
void NameNode(const UiNode* node, const std::string& name) { names[node] = name; }

// A line is the slot, a space, the node's name and the detail: a press on a node named ok at y 12,
// x 34 gives "PrimaryPress ok 0,12,34".
static void note(const std::string& slot, const UiNode* node, const std::string& detail = "") {
    CallLog().push_back(slot + " " + NodeName(node) + detail);
}
// Keeps the argument order of the routines, wheel then y then x, with a leading space: at(0, 12,
// 34) gives " 0,12,34".
static std::string at(int32_t wheel, int32_t y, int32_t x) {
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    return " " + std::to_string(wheel) + "," + std::to_string(y) + "," + std::to_string(x);
#pragma GCC diagnostic pop
}

// Logs and fills before it draws the children, so a parent's line comes before those of its
// children and its fill lies under them. FillRect may be null in a test that draws nothing, and
// the fill is then left out.
static void draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    note("Draw", node);
    uint32_t colour = KindWords(node)->colour;
    if (colour != 0 && Draw2dSlots.FillRect != nullptr) {
        Draw2dSlots.FillRect(node->bottom, node->right, node->top, node->left, clipBottom, clipRight, clipTop, clipLeft,
                             colour, &ScreenSurface);
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}
static void relocate(uint32_t base, UiNode* node) {
    note("Relocate", node);
    UiNode_RelocateChildren(base, node);
}
static void primaryPress(int32_t w, int32_t y, int32_t x, UiNode* node) {
    note("PrimaryPress", node, at(w, y, x));
    // The test is against kUiNone, not 0, so a node whose third kind word is 0 does queue action
    // 0.
    if (KindWords(node)->pressAction != kUiNone) UiAction_Enqueue(KindWords(node)->pressAction, node);
}
static void primaryRelease(int32_t w, int32_t y, int32_t x, UiNode* node) { note("PrimaryRelease", node, at(w, y, x)); }
static void secondaryPressForward(int32_t w, int32_t y, int32_t x, UiNode* node) {
    note("SecondaryPress", node, at(w, y, x));
    // Forwarding comes after the note, so the log lists the nodes in the order the press reaches
    // them.
    UiNode_ForwardSecondaryPress(w, y, x, node);
}
static void secondaryPressTake(int32_t w, int32_t y, int32_t x, UiNode* node) {
    note("SecondaryPress", node, at(w, y, x));
}
static void secondaryRelease(int32_t w, int32_t y, int32_t x, UiNode* node) {
    note("SecondaryRelease", node, at(w, y, x));
}
static void primaryDrag(int32_t w, int32_t y, int32_t x, UiNode* node) { note("PrimaryDrag", node, at(w, y, x)); }
static void secondaryDrag(int32_t w, int32_t y, int32_t x, UiNode* node) { note("SecondaryDrag", node, at(w, y, x)); }
static uint32_t pointerOver(int32_t y, int32_t x, UiNode* node) {
    // This slot has no wheel argument; the 0 keeps the three-number form of the other pointer
    // lines.
    note("PointerOver", node, at(0, y, x));
    return 0;
}
static uint8_t key(uint32_t, uint32_t k, UiNode* node) {
    note("Key", node);
    // The answer is 0 when the node takes the key and 1 when it does not. The first test keeps a
    // node with no key set from taking key 0.
    return KindWords(node)->takenKey != 0 && KindWords(node)->takenKey == k ? 0 : 1;
}
static void tick(UiNode* node) { note("Tick", node); }
static void wheelForward(int32_t w, int32_t y, int32_t x, UiNode* node) {
    note("Wheel", node, at(w, y, x));
    UiNode_ForwardWheel(w, y, x, node);
}
static void wheelTake(int32_t w, int32_t y, int32_t x, UiNode* node) { note("Wheel", node, at(w, y, x)); }
// Finds nothing at any point, not even the node itself or its children.
static UiNode* blindHitTest(int32_t, int32_t, UiNode*) { return nullptr; }

// Fills the three classes from one routine set that is changed between the fills, so the order
// counts: hitTest has to go back to UiNode_HitTest after BlindClass, or HandlerClass would be
// blind as well.
static void fillTestClasses() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = relocate;
    r.draw = draw;
    r.primaryPress = primaryPress;
    r.primaryRelease = primaryRelease;
    r.secondaryPress = secondaryPressForward;
    r.secondaryRelease = secondaryRelease;
    r.primaryDrag = primaryDrag;
    r.secondaryDrag = secondaryDrag;
    r.pointerOver = pointerOver;
    r.key = key;
    r.tick = tick;
    r.wheel = wheelForward;
    UiNodeClass_Fill(&LoggedClass, r);
    r.hitTest = blindHitTest;
    UiNodeClass_Fill(&BlindClass, r);
    r.hitTest = UiNode_HitTest;
    r.secondaryPress = secondaryPressTake;
    r.wheel = wheelTake;
    UiNodeClass_Fill(&HandlerClass, r);
}
// The comma expression runs the fill during static initialisation, ahead of the test bodies. The
// order between source files is not fixed, so static initialisers elsewhere must not count on
// filled classes.
static const bool testClassesReady = (fillTestClasses(), true);

// Both offsets and fractions need at least four entries, as the loop reads indices 0 to 3 without
// looking at the size.
UiTemplateNode TestNode(const std::string& name, UiNodeClass* cls, std::vector<int32_t> offsets,
                        std::vector<UiTemplateNode> children, uint32_t state, std::vector<uint32_t> fractions) {
    UiTemplateNode node;
    node.name = name;
    node.classTable = Ptr32_FromPointer(cls);
    for (int i = 0; i < 4; ++i) {
        node.offsets[i] = offsets[i];
        node.fractions[i] = fractions[i];
    }
    node.state = state;
    // No fill, no key and no press action; the last has to be kUiNone because primaryPress takes
    // any other value as an action.
    node.kindWords = {0, 0, kUiNone};
    node.children = std::move(children);
    return node;
}

UiTemplateNode TestPage(const std::string& name, std::vector<int32_t> rect, std::vector<UiTemplateNode> children,
                        UiNodeClass* cls) {
    UiTemplateNode page = TestNode(name, cls, std::move(rect), std::move(children));
    page.kindWords = {0, 0, kUiNone};
    return page;
}

std::deque<PointerEvent>& FakePointerEvents() {
    static std::deque<PointerEvent> events;
    return events;
}
std::deque<std::pair<uint32_t, uint32_t>>& FakeKeys() {
    static std::deque<std::pair<uint32_t, uint32_t>> keys;
    return keys;
}
// Hands out one event per call, oldest first. On an empty queue it returns false and leaves the
// caller's event untouched.
static bool nextFakePointerEvent(PointerEvent* event) {
    if (FakePointerEvents().empty()) return false;
    *event = FakePointerEvents().front();
    FakePointerEvents().pop_front();
    return true;
}
// Works like the pointer queue; each pair holds the key first and the modifiers second.
static bool nextFakeKey(uint32_t* key, uint32_t* modifiers) {
    if (FakeKeys().empty()) return false;
    *key = FakeKeys().front().first;
    *modifiers = FakeKeys().front().second;
    FakeKeys().pop_front();
    return true;
}
// Returns the value it was given instead of ending the process, so a start of the UI that reports
// a fatal error carries on.
static uintptr_t fakeFatal(uintptr_t value, uint32_t) { return value; }

// Saves each global before replacing it, and installs the hooks before Ui_Init so that the UI
// starts on them.
void UiTest::SetUp() {
    // The arena is made once and kept for later tests; TearDown frees only the blocks a test took.
    if (!MemoryArena_Exists()) MemoryArena_Create();
    FileSystem_InstallSlots();
    savedScreen_ = ScreenSurface;
    savedFatal_ = ErrorHook_Fatal;
    savedPointer_ = PointerHook_NextEvent;
    savedKeys_ = InputHook_ReadKey;
    savedPresent_ = PresentHook;
    savedPump_ = WindowHook_PumpEvents;
    savedTimerAdd_ = TimerHook_Add;
    savedTimerRemove_ = TimerHook_Remove;
    savedLines_ = CoreBlocks.uiMessageLines;
    ScreenSurface = {640, 480, 4, 0};
    ErrorHook_Fatal = fakeFatal;
    PointerHook_NextEvent = nextFakePointerEvent;
    InputHook_ReadKey = nextFakeKey;
    PresentHook = nullptr;
    WindowHook_PumpEvents = nullptr;
    TimerHook_Add = nullptr;
    TimerHook_Remove = nullptr;
    FakePointerEvents().clear();
    FakeKeys().clear();
    CallLog().clear();
    names.clear();
    // The UI's state is global and outlives a test, so whatever the last one left is cleared
    // before the UI starts.
    UiFocusNode = kUiNone;
    UiPointer_ClearCapture();
    UiTickCounter = 0;
    Ui_SetTickHandler(nullptr, nullptr);
    UiPointer_ResetMessages();
    UiPageStack_ResetMessages();
    UiTooltip = {};
    UiImageButtonPending = nullptr;
    Ui_Init();
    // The lenient fatal hook covers Ui_Init only. Putting the old one back here is also why
    // TearDown does not touch it.
    ErrorHook_Fatal = savedFatal_;
    void* lines = nullptr;
    // A failed allocation ends SetUp here; GoogleTest then skips the test body but still runs
    // TearDown, for which the globals are already saved.
    ASSERT_EQ(MemoryArena_Alloc(2048, &lines), 0u);
    std::memset(lines, 0, 2048);
    blocks_.push_back(lines);
    CoreBlocks.uiMessageLines = lines;
    // With the stamps at 0 and the clock at 1, no message line starts out carrying the current
    // time.
    for (uint32_t& stamp : UiMessageLineStamps) stamp = 0;
    UiMessageClock = 1;
}

void UiTest::StartOnLiveInput() {
    // The window stays open between tests, so only the first test that needs it starts it.
    if (SdlWindow_Get() == nullptr) {
        ASSERT_TRUE(SdlWindow_Start(kMainWindowTitle));
    }
    SdlInput_Reset();
    PointerQueue_DoublePressState() = {};
    // Answers SDLK_UNKNOWN for each key, so results do not depend on the keyboard layout of the
    // machine.
    KeyboardLayoutHook_KeyFor = [](SDL_Scancode, SDL_Keymod) { return SDLK_UNKNOWN; };
    // Flushing drops only what is already in SDL's queue, so the system's pending events are
    // pumped into it first.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    // SetUp started the UI on the fake queues and null hooks. It is stopped before the hooks
    // change and started again after, so start and stop each see one set of hooks.
    Ui_Shutdown();
    SdlWindow_InstallHooks();
    PointerHook_NextEvent = PointerQueue_Read;
    InputHook_ReadKey = KeyQueue_Pop;
    ErrorHook_Fatal = fakeFatal;
    Ui_Init();
    ErrorHook_Fatal = savedFatal_;
}

// Drops the links to pages and nodes before their blocks are freed, and stops the UI while the
// hooks it was started on are still in place.
void UiTest::TearDown() {
    UiTopPage = kUiNone;
    UiFocusNode = kUiNone;
    UiPointer_ClearCapture();
    Ui_SetTickHandler(nullptr, nullptr);
    Ui_Shutdown();
    for (void* block : blocks_) MemoryArena_Free(block);
    blocks_.clear();
    CoreBlocks.uiMessageLines = savedLines_;
    ScreenSurface = savedScreen_;
    PointerHook_NextEvent = savedPointer_;
    InputHook_ReadKey = savedKeys_;
    PresentHook = savedPresent_;
    WindowHook_PumpEvents = savedPump_;
    TimerHook_Add = savedTimerAdd_;
    TimerHook_Remove = savedTimerRemove_;
}

// The root lies at the start of the block and the other nodes at their template offsets. When two
// templates share a name, N finds the node copied last.
UiNode* UiTest::Copy(const UiTemplate& t) {
    void* block = nullptr;
    EXPECT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(t.bytes.size()), &block), 0u);
    blocks_.push_back(block);
    std::memcpy(block, t.bytes.data(), t.bytes.size());
    for (const auto& [name, offset] : t.offsets) {
        auto* node = reinterpret_cast<UiNode*>(static_cast<uint8_t*>(block) + offset);
        nodes_[name] = node;
        NameNode(node, name);
    }
    return static_cast<UiNode*>(block);
}

UiNode* UiTest::Open(const UiTemplate& t, const UiPageHandlers* handlers) {
    // Static, so the pointer stays valid for as long as the page is open.
    static const UiPageHandlers none{};
    UiNode* root = Copy(t);
    UiPage_Open(handlers != nullptr ? handlers : &none, root);
    CheckChain();
    return root;
}

// An unknown name fails the test without stopping it and returns null, so a caller that goes on
// must not follow the result.
UiNode* UiTest::N(const std::string& name) const {
    auto it = nodes_.find(name);
    if (it == nodes_.end()) {
        ADD_FAILURE() << "no node " << name;
        return nullptr;
    }
    return it->second;
}

std::vector<std::string> UiTest::Chain() const {
    std::vector<std::string> chain;
    // The limit of 100 names ends the walk even if a broken chain loops.
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr && chain.size() < 100; page = UiPage_Below(page)) {
        chain.push_back(NodeName(page));
    }
    return chain;
}

// Every node of a page's tree in pre-order (the shown page of a stack only).
static void collect(UiNode* node, std::vector<UiNode*>& out) {
    // For a root A with children B and C, and D under B, the order is A, B, D, C. The root's own
    // nextSibling is not followed, since on a page that links to the page above.
    out.push_back(node);
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        collect(child, out);
    }
}

void UiTest::CheckChain() const {
    UiNode* top = UiNode_At(UiTopPage);
    if (top == nullptr) return;
    EXPECT_EQ(top->nextSibling, kUiNone) << "top page " << NodeName(top) << " has a page above it";
    int pages = 0;
    for (UiNode* page = top; page != nullptr; page = UiPage_Below(page)) {
        // Lets 99 pages through and stops at the 100th, since a looped chain would otherwise never
        // end.
        ASSERT_LT(++pages, 100) << "the page chain loops";
        EXPECT_EQ(page->parent, kUiNone) << NodeName(page);
        if (UiNode* below = UiPage_Below(page)) {
            EXPECT_EQ(below->nextSibling, Ptr32_FromPointer(page)) << NodeName(below) << " does not link up to "
                                                                   << NodeName(page);
        }
        std::vector<UiNode*> tree;
        collect(page, tree);
        for (UiNode* node : tree) {
            bool active = (node->state & kUiActive) != 0;
            // Both directions are checked: a node on the top page without the flag fails, and so
            // does a node on a lower page with it.
            EXPECT_EQ(active, page == top) << NodeName(node) << " on page " << NodeName(page);
            bool focused = (node->state & kUiFocused) != 0;
            // With UiFocusNode at kUiNone, no node may carry the flag.
            EXPECT_EQ(focused, Ptr32_FromPointer(node) == UiFocusNode) << NodeName(node) << " Focused flag";
        }
    }
}

// SDL copies the event structure into its queue, so the local one may go out of scope.
static void push(SDL_Event event) {
    if (!SDL_PushEvent(&event)) ADD_FAILURE() << "SDL_PushEvent: " << SDL_GetError();
}

void LiveInput_Motion(int32_t dy, int32_t dx) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.xrel = static_cast<float>(dx);
    event.motion.yrel = static_cast<float>(dy);
    push(event);
}

void LiveInput_Button(bool down, int sdlButton) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.button = static_cast<uint8_t>(sdlButton);
    event.button.down = down;
    push(event);
}

void LiveInput_Key(int sdlScancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = static_cast<SDL_Scancode>(sdlScancode);
    event.key.down = down;
    push(event);
}

void LiveInput_Wheel(float amount) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.y = amount;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(event);
}

// The event holds only the pointer to the text, so the characters must stay valid until the frame
// that reads them; a string literal does.
void LiveInput_Text(const char* text) {
    LiveInput_Key(SDL_SCANCODE_F13, true);
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.text = text;
    push(event);
    LiveInput_Key(SDL_SCANCODE_F13, false);
}

void LiveInput_Frames(int n) {
    for (int i = 0; i < n; ++i) {
        // Pumping comes first, so events pushed before the call are there for the first UI frame.
        SdlWindow_PumpEvents();
        UiFrame_Run();
    }
}

void LivePointerTest::SetUp() {
    UiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnLiveInput());
    // StartOnLiveInput has started the UI on the window's timers, so the tick timer is taken off
    // only now, and the counter is zeroed after that to drop ticks it may already have added.
    if (TimerHook_Remove != nullptr) TimerHook_Remove(UiTimer_Tick);
    UiTickCounter = 0;
    savedWindowMode_ = DisplayState.windowMode;
    DisplayState.windowMode = kWindowBorderlessFullscreen;
    pointerY_ = pointerX_ = 0;
    // The pointer has to stand where pointerY_ and pointerX_ say, because MoveTo sends only
    // differences.
    SdlInput_WarpMouse(0, 0);
}

void LivePointerTest::TearDown() {
    DisplayState.windowMode = savedWindowMode_;
    UiTest::TearDown();
    SdlInput_Reset();
}

// From y 10, x 20 to y 15, x 50 it pushes one motion of 5 down and 30 right. The motion is only
// queued; the UI sees it in the next LiveInput_Frames.
void LivePointerTest::MoveTo(int32_t y, int32_t x) {
    if (y == pointerY_ && x == pointerX_) return;
    LiveInput_Motion(y - pointerY_, x - pointerX_);
    pointerX_ = x;
    pointerY_ = y;
}

void* UiTest::Low(const std::vector<uint8_t>& bytes) {
    void* block = nullptr;
    EXPECT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
    if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
    blocks_.push_back(block);
    return block;
}
