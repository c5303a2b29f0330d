// Intro_Play and Language_Switch with a scripted movie player, timer, key
// ring and pointer queue: which movies are tried, when a movie ends, how many
// frames are decoded per pass and where they are drawn; and the order of the
// language switch's refresh.
#include <map>
#include <set>

#include "tests/core/startup_support.h"

namespace {

// The movie player and the input the fakes play back; reset by the fixture.
struct IntroScript {
    std::set<int> existing;                      // movie numbers that open
    int frames = 3;                              // frames per movie, the first included
    bool firstFrameFails = false;
    // Passes count from 1 within each movie, because FakePump raises the number before the input
    // is read: {0, 1} is the first pass of movie 0.
    std::map<std::pair<int, int>, uint32_t> keys;      // (movie, pass) -> key code
    std::map<std::pair<int, int>, uint32_t> pointers;  // (movie, pass) -> pointer event code
    std::map<std::pair<int, int>, int> ticks;          // (movie, pass) -> timer ticks; 1 when absent
    bool surfaceBusy = false;
};
IntroScript script;

struct PlayerState {
    // No movie has opened yet, and -1 matches no key in the script's maps.
    int movie = -1;
    int frame = 0;
    // Starts again with each opened movie, while totalPasses runs on across all movies and feeds
    // the runaway guard in FakeReadKey.
    int pass = 0;
    int totalPasses = 0;
    // Null while no timer is installed; FakePump then delivers no ticks.
    EngineTimerFn tick = nullptr;
};
PlayerState player;
int frameImage;  // the decoded frame's image asset

// Takes the movie number from index 9 of the path, the digit in "flm\intro0.flm". A shorter path
// gives -1, which no script lists, so it fails to open. The player state is reset only when the
// movie opens.
bool FakeOpen(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error) {
    std::string p = Narrow(path);
    TraceCall("open " + p + (flags == 1 ? "" : " with wrong flags"));
    int number = p.size() > 9 ? p[9] - '0' : -1;
    if (script.existing.count(number) == 0) {
        *error = 1;
        return false;
    }
    // The rate must come back in FakeTimerAdd, which is why the traces hold "timer add 15".
    info->frameRate = 15;
    player.movie = number;
    player.frame = 0;
    player.pass = 0;
    return true;
}

// Delivers script.frames frames and then reports the end. With 3 frames the fourth call returns
// false, and the frame fetched before the timer starts counts as one of the three.
bool FakeNextFrame(void** asset, uint32_t*) {
    if (script.firstFrameFails || player.frame >= script.frames) {
        TraceCall("end");
        return false;
    }
    TraceCall("frame");
    ++player.frame;
    *asset = &frameImage;
    return true;
}

void FakeTimerAdd(uint32_t rate, EngineTimerFn tick) {
    TraceCall("timer add " + std::to_string(rate));
    player.tick = tick;
    // The movie loop therefore begins with one tick pending, before the first pump adds its own.
    tick();  // the first tick comes at once
}

void FakeTimerRemove(EngineTimerFn tick) {
    // Removing a different callback than the one added would leave the timer running, so it gets
    // an entry that no expected trace contains.
    TraceCall(tick == player.tick ? "timer remove" : "timer remove of another callback");
    player.tick = nullptr;
}

// One pass of the movie loop: the timer thread's ticks arrive here.
void FakePump() {
    ++player.pass;
    ++player.totalPasses;
    TraceCall("pump");
    auto it = script.ticks.find({player.movie, player.pass});
    // A scripted 0 differs from an absent entry: 0 delivers nothing, absent delivers one tick.
    int n = it != script.ticks.end() ? it->second : 1;
    // The callback is checked on each round, so no tick arrives after the timer was removed.
    for (int i = 0; i < n && player.tick != nullptr; ++i) player.tick();
}

bool FakeReadKey(uint32_t* key, uint32_t* modifiers) {
    *modifiers = 0;
    // A loop that never ends its movie is stopped here instead of hanging the
    // test: the movie is skipped and no further movie opens.
    if (player.totalPasses > 2000) {
        // The entry makes the exact comparisons fail, and other tests count it to prove that the
        // loop ended by itself. The longest scripted movie has 50 frames, far below the limit of
        // 2000 passes.
        TraceCall("runaway movie loop");
        script.existing.clear();
        *key = 'R';
        return true;
    }
    // The entry stays in the script: asking twice in the same pass gives the same key twice.
    auto it = script.keys.find({player.movie, player.pass});
    if (it == script.keys.end()) return false;
    TraceCall("key");
    *key = it->second;
    return true;
}

// Like the keys, an event is not used up by reading it. A loop that drained the queue within one
// pass would never see it empty; the expected traces have one read per pass.
bool FakeNextPointerEvent(PointerEvent* event) {
    auto it = script.pointers.find({player.movie, player.pass});
    if (it == script.pointers.end()) return false;
    TraceCall("pointer " + std::to_string(it->second));
    *event = {};
    event->code = it->second;
    return true;
}

// Only the position goes into the trace. The other arguments are the same for every frame, so they
// are checked here and show up only when one is wrong.
uint8_t FakeDrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y, int32_t x,
                      uint32_t image, void* asset, RasterSurface* target) {
    bool rest = clipBottom == 480 && clipRight == 640 && clipTop == 0 && clipLeft == 0 && image == 0 &&
                asset == &frameImage && target == &ScreenSurface;
    TraceCall("draw " + std::to_string(x) + "," + std::to_string(y) + (rest ? "" : " with wrong arguments"));
    return 1;
}

void FakeFillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom, int32_t clipRight,
                  int32_t clipTop, int32_t clipLeft, uint32_t colour, RasterSurface* target) {
    // The parameters come bottom and right first, so the full 640 by 480 screen reads 480, 640, 0,
    // 0. Both the rectangle and its clip have to cover it.
    bool whole = bottom == 480 && right == 640 && top == 0 && left == 0 && clipBottom == 480 && clipRight == 640 &&
                 clipTop == 0 && clipLeft == 0 && target == &ScreenSurface;
    TraceCall(colour == 0xFF000000u && whole ? "fill black" : "fill with wrong arguments");
}

// Routes each outside call of Intro_Play to a fake that traces it, so a test can compare the whole
// run as one list. Script and player are global and start afresh in SetUp, after the base fixture.
class IntroTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        script = {};
        player = {};
        ScreenSurface = {640, 480, 4, 0};
        StartupHooks.Movie_Open = FakeOpen;
        StartupHooks.Movie_NextFrame = FakeNextFrame;
        // Packs the height into the upper 32 bits and the width into the lower: 320 wide and 200
        // high.
        StartupHooks.Movie_GetFrameSize = [] { return (uint64_t{200} << 32) | 320; };
        StartupHooks.Movie_Close = [] { TraceCall("close"); };
        StartupHooks.Display_LeaveMoviePlayback = [](uint32_t flags) { TraceCall("leave " + std::to_string(flags)); };
        StartupHooks.UiPointer_FlushCapture = [] { TraceCall("flush"); };
        TimerHook_Add = FakeTimerAdd;
        TimerHook_Remove = FakeTimerRemove;
        WindowHook_PumpEvents = FakePump;
        InputHook_ReadKey = FakeReadKey;
        PointerHook_NextEvent = FakeNextPointerEvent;
        Draw2dSlots.DrawImage = FakeDrawImage;
        Draw2dSlots.FillRect = FakeFillRect;
        // 0 means that the lock was taken, any other value that the surface is busy. The lock
        // itself is not traced; a successful one shows through the unlock that follows.
        GraphicsAssetSlots.LockSurface = [] { return script.surfaceBusy ? 1u : 0u; };
        GraphicsAssetSlots.UnlockSurface = [] { TraceCall("unlock"); };
        PresentHook = [](RasterSurface* surface) { TraceCall(surface == &ScreenSurface ? "present" : "present other"); };
    }

    // Reduces the trace to the paths passed to Movie_Open, failed attempts included, and cuts off
    // the five characters of "open ".
    static std::vector<std::string> Opened() {
        std::vector<std::string> out;
        for (const std::string& entry : Trace) {
            if (entry.rfind("open ", 0) == 0) out.push_back(entry.substr(5));
        }
        return out;
    }
};

using Lines = std::vector<std::string>;
// What Intro_Play does before it tries a movie: clear the screen and present it, twice. Each
// present comes after the unlock.
const Lines kBlackScreenTwice = {"fill black", "unlock", "present", "fill black", "unlock", "present"};
// The first list is taken by value, so the shared constant stays unchanged.
Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(IntroTest, WithoutMoviesTheIntroEndsAtOnce) {
    // A first movie that does not open is no error. The intro still leaves movie playback before
    // it returns false.
    EXPECT_FALSE(Intro_Play());
    EXPECT_EQ(Trace, Concat(kBlackScreenTwice, {"open flm\\intro0.flm", "leave 0"}));
}

TEST_F(IntroTest, MovieWithoutAFirstFrameIsReported) {
    script.existing = {0};
    script.firstFrameFails = true;
    // True reports a movie that opened but gave no frame. It is still closed, yet there is no
    // flush and no timer removal, because both belong to the part after the first frame.
    EXPECT_TRUE(Intro_Play());
    EXPECT_EQ(Trace, Concat(kBlackScreenTwice, {"open flm\\intro0.flm", "end", "close", "leave 0"}));
}

// The frame centred horizontally and in the upper three quarters:
// x = (640 - 320) / 2, y = (480 - 120 - 200) / 2 + 60.
const char kDrawCentred[] = "draw 160,140";

TEST_F(IntroTest, MoviePlaysToItsEndThenTheNextNumberIsTried) {
    script.existing = {0};
    script.frames = 3;
    EXPECT_FALSE(Intro_Play());
    // One tick at once and one per pass: the first pass decodes two frames
    // (stopping when the counter reaches 0), the second meets the end.
    EXPECT_EQ(Trace, Concat(kBlackScreenTwice,
                            {"open flm\\intro0.flm", "frame", "flush", "timer add 15", "pump", "frame", "frame",
                             kDrawCentred, "unlock", "present", "pump", "end", "timer remove", "close",
                             "open flm\\intro1.flm", "leave 0"}));
}

TEST_F(IntroTest, PendingTicksDecodeAtMostThreeFramesPerPass) {
    script.existing = {0};
    script.frames = 20;
    // Five ticks plus the one at the start give 6. The first pass takes 3, and the second gets no
    // new tick and works off the other 3.
    script.ticks = {{{0, 1}, 5}, {{0, 2}, 0}, {{0, 3}, 0}};
    // Ends the movie after 7 of its 20 frames, and before the third pass decodes anything.
    script.keys = {{{0, 3}, 'A'}};
    EXPECT_FALSE(Intro_Play());
    EXPECT_EQ(Trace, Concat(kBlackScreenTwice,
                            {"open flm\\intro0.flm", "frame", "flush", "timer add 15",
                             "pump", "frame", "frame", "frame", kDrawCentred, "unlock", "present",   // 6 ticks -> 3
                             "pump", "frame", "frame", "frame", kDrawCentred, "unlock", "present",   // 3 -> 0
                             "pump", "key", "timer remove", "close", "open flm\\intro1.flm", "leave 0"}));
}

// The frame timer the intro adds is what lets the frames advance.
TEST_F(IntroTest, FramesAdvanceWithTheFrameTimer) {
    script.existing = {0};
    script.frames = 3;
    EXPECT_FALSE(Intro_Play());
    // One frame comes before the timer starts and two come through its ticks. Without the timer
    // the loop would pump without decoding until the guard stops it.
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "frame"), 3);
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "runaway movie loop"), 0);
}

TEST_F(IntroTest, SkippingAndEndingMovies) {
    struct Case {
        const char* name;
        std::set<int> existing;
        std::map<std::pair<int, int>, uint32_t> keys;
        std::map<std::pair<int, int>, uint32_t> pointers;
        Lines opened;
    };
    // The last path opened is either a number that does not exist, which ends the intro, or movie
    // 9, after which no further number is tried. Escape in movie 0 goes straight to 9, although
    // movie 1 exists in the second case.
    const Case cases[] = {
        {"a key skips to the next movie", {0, 1}, {{{0, 1}, 'A'}}, {},
         {"flm\\intro0.flm", "flm\\intro1.flm", "flm\\intro2.flm"}},
        {"Escape makes movie 9 the next one tried", {0, 1, 9}, {{{0, 1}, kKeyEscape}}, {},
         {"flm\\intro0.flm", "flm\\intro9.flm"}},
        {"Escape in movie 9 ends the intro", {0, 9}, {{{0, 1}, kKeyEscape}, {{9, 1}, kKeyEscape}}, {},
         {"flm\\intro0.flm", "flm\\intro9.flm"}},
        {"a button release skips", {0, 1}, {}, {{{0, 1}, 4}}, {"flm\\intro0.flm", "flm\\intro1.flm", "flm\\intro2.flm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = {};
        player = {};
        Trace.clear();
        // Intro_Play works on this buffer and leaves another number in it, so each case starts
        // again at 0. The 15 units are the 14 characters and the terminator.
        CopyWide(IntroMovieName, 15, u"flm\\intro0.flm");
        script.existing = c.existing;
        // Long enough that the key or button in the first pass ends the movie, and not its last
        // frame.
        script.frames = 50;
        script.keys = c.keys;
        script.pointers = c.pointers;
        EXPECT_FALSE(Intro_Play());
        EXPECT_EQ(Opened(), c.opened);
        // Each opened movie is closed once and its timer removed.
        long played = static_cast<long>(c.opened.size()) - (c.opened.back() == "flm\\intro9.flm" ? 0 : 1);
        // The last path failed to open unless it was movie 9: three paths ending in intro2 mean
        // two movies played, and two paths ending in intro9 mean two as well.
        EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "close"), played);
        EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "timer remove"), played);
        EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "runaway movie loop"), 0);
        EXPECT_EQ(Trace.back(), "leave 0");
    }
}

TEST_F(IntroTest, PointerEventsBelowButtonReleasesDoNotEndTheMovie) {
    script.existing = {0};
    script.frames = 50;
    // Code 3 in the first pass leaves it to decode and draw as usual. Code 4 in the second ends
    // the movie before any frame is decoded.
    script.pointers = {{{0, 1}, 3}, {{0, 2}, 4}};
    EXPECT_FALSE(Intro_Play());
    // Starts at the timer, so the screen clearing and the opening are left out of the comparison.
    Lines tail(std::find(Trace.begin(), Trace.end(), "timer add 15"), Trace.end());
    EXPECT_EQ(tail, (Lines{"timer add 15", "pump", "pointer 3", "frame", "frame", kDrawCentred, "unlock", "present",
                           "pump", "pointer 4", "timer remove", "close", "open flm\\intro1.flm", "leave 0"}));
}

TEST_F(IntroTest, BusySurfaceIsNeitherClearedNorDrawn) {
    script.existing = {0};
    script.frames = 3;
    script.surfaceBusy = true;
    EXPECT_FALSE(Intro_Play());
    // Without the lock there is no fill, draw, unlock or present. Decoding goes on at the same
    // pace, so the movie still ends in its second pass.
    EXPECT_EQ(Trace, (Lines{"open flm\\intro0.flm", "frame", "flush", "timer add 15", "pump", "frame", "frame", "pump",
                            "end", "timer remove", "close", "open flm\\intro1.flm", "leave 0"}));
}

TEST_F(IntroTest, NoIntroOptionPlaysNothing) {
    // The switch may begin with a dash or a slash, in upper or lower case, and may follow a quoted
    // path or another option.
    for (const char* line : {"qorvane -nointro", "qorvane /NOINTRO", "\"/games/q/qorvane\" -sound -NoIntro"}) {
        SCOPED_TRACE(line);
        Trace.clear();
        // Both movies could be opened, so only the switch explains that none is tried.
        script.existing = {0, 1};
        CommandLine_ParseText(line);
        EXPECT_FALSE(Intro_Play());
        EXPECT_EQ(Trace, Concat(kBlackScreenTwice, {"leave 0"}));
    }
    // A longer word is not the switch.
    Trace.clear();
    // Also shows that parsing a new line drops the switch found in the line before.
    CommandLine_ParseText("qorvane -NOINTROX");
    // The movies end on their second decode, which keeps the run short; only the first path
    // matters here.
    script.frames = 1;
    EXPECT_FALSE(Intro_Play());
    EXPECT_EQ(Opened().front(), "flm\\intro0.flm");
}

// Language_Switch: the counter, the hooks in order, the frontend root only
// when it exists.
struct LanguageState {
    uint32_t selected = 0;
    // Decides whether FrontendPageRoot returns a node or null.
    bool hasRoot = false;
    std::map<uint32_t, std::vector<const char16_t*>> placeholders;  // text id -> buffers of placeholders 0..13
};
LanguageState language;
// Only the addresses of this and frontendRoot are used, to recognise the pointers that come back.
int cursorImageSet;
int frontendRoot;
char16_t netPageText[16] = u"net";

// Fakes the hooks of Language_Switch. The bindings of texts 274 to 279 are collected by buffer
// address instead of being traced, which keeps the expected lists short.
class LanguageTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        language = {};
        StartupHooks.TextLanguage_Select = [](uint32_t code) {
            language.selected = code;
            TraceCall("select " + std::to_string(code));
        };
        // Answers from the code selected last. The switch must therefore select the language
        // before it sets the key names, or German would come out as "keys english".
        StartupHooks.TextLanguage_IsGerman = [] { return language.selected == 49; };
        StartupHooks.RichText_BindPlaceholder = [](uint32_t id, uint32_t placeholder, const char16_t* text) {
            if (id >= 274 && id <= 279) {
                auto& list = language.placeholders[id];
                // The size of the list is the placeholder number due next. A skipped or repeated
                // number adds an entry that the expected trace does not have.
                if (list.size() != placeholder) TraceCall("placeholder out of order");
                list.push_back(text);
                return;
            }
            // The text is traced by whether it is the net page's buffer, so binding another buffer
            // fails the comparison.
            TraceCall("placeholder " + std::to_string(id) + "/" + std::to_string(placeholder) +
                      (text == netPageText ? " net page text" : " other text"));
        };
        StartupHooks.Cursor_ImageSet = [] { return static_cast<void*>(&cursorImageSet); };
        StartupHooks.RichText_BindCode26Pointers = [](uint32_t id, void* set) {
            TraceCall("code26 " + std::to_string(id) + (set == &cursorImageSet ? " cursor images" : " other"));
        };
        StartupHooks.KeyBindings_SetLanguage = [](bool english) { TraceCall(english ? "keys english" : "keys german"); };
        StartupHooks.NetGamePage_Text = [] { return netPageText; };
        StartupHooks.KeyBindingsPanel_RefreshIfAttached = [] { TraceCall("key panel"); };
        StartupHooks.CustomMap_ApplyLanguage = [] { TraceCall("custom maps"); };
        StartupHooks.FrontendPageRoot = [] { return language.hasRoot ? static_cast<void*>(&frontendRoot) : nullptr; };
        StartupHooks.UiNode_Invalidate = [](void* node) {
            TraceCall(node == &frontendRoot ? "invalidate root" : "invalidate other");
        };
    }
};

TEST_F(LanguageTest, SwitchRefreshesInOrder) {
    struct Case {
        const char* name;
        uint32_t code;
        bool hasRoot;
        Lines expected;
    };
    const Case cases[] = {
        {"German without a frontend page", 49, false,
         {"select 49", "code26 9218 cursor images", "keys german", "placeholder 8452/0 net page text", "key panel",
          "custom maps"}},
        {"English with a frontend page", 44, true,
         {"select 44", "code26 9218 cursor images", "keys english", "placeholder 8452/0 net page text", "key panel",
          "custom maps", "invalidate root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace.clear();
        // Also empties the collected placeholders; otherwise the second case would append to the
        // lists of the first.
        language = {};
        language.hasRoot = c.hasRoot;
        // The count goes on from earlier switches in the same process, so only the difference can
        // be checked.
        uint32_t before = Language_ChangeCount();
        Language_Switch(c.code);
        EXPECT_EQ(Language_ChangeCount(), before + 1);
        EXPECT_EQ(Trace, c.expected);

        // Texts 274..279 bind placeholders 0..13 to the same fourteen buffers.
        ASSERT_EQ(language.placeholders.size(), 6u);
        // Text 274 serves as the pattern that the five other texts are compared with.
        const auto& first = language.placeholders[274];
        ASSERT_EQ(first.size(), 14u);
        // A set drops duplicates, so 14 entries mean that no two placeholders share a buffer.
        EXPECT_EQ(std::set<const char16_t*>(first.begin(), first.end()).size(), 14u);
        // Compares the pointers and not the characters: the texts must share the buffers, so that
        // one rewrite reaches all six.
        for (uint32_t id = 275; id <= 279; ++id) EXPECT_EQ(language.placeholders[id], first) << id;
    }
}

TEST_F(LanguageTest, CounterCountsEverySwitch) {
    uint32_t before = Language_ChangeCount();
    // Selects the same language each time, which shows that the counter counts calls and not
    // actual changes.
    for (int i = 0; i < 3; ++i) Language_Switch(44);
    EXPECT_EQ(Language_ChangeCount(), before + 3);
}

}  // namespace
