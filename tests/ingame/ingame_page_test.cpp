// The in-game page: the template's named nodes and its relocated copy, the
// start-up tables, the info line kept across games, the countdown, the
// camera clamp, the music score, the sound switches of the page tick, the
// edge-scroll cursors, and the movie window with its alert list (also with
// inserts from one thread while the timer shifts on another).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/startup.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_movie.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "render/camera.h"
#include "session/level_image.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/slider.h"
#include "ui/key_bindings.h"
#include "world/army.h"
#include "world/selection.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// The arena and the settings block, made once per process.
void EnsureSettings() {
    // Both steps test for existence first, so each fixture's SetUp can call this again without
    // making a second arena or loading the settings over values a test has changed.
    if (!MemoryArena_Exists()) MemoryArena_Create();
    if (Settings_Block() == nullptr) Settings_Load();
}

// Records in static data: their addresses fit 32-bit fields.
alignas(8) uint8_t pageCopy[kInGameTemplateBytes];

// Copies the four bytes out rather than casting the pointer, so the offset needs no alignment and
// no aliasing rule is broken. Nothing checks the range: offset + 4 must lie within the bytes
// given.
uint32_t word(const uint8_t* bytes, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

// A plain cast without a check: the offset must be the start of a node, and the result points into
// the given bytes, so writes through it change them.
UiNode* node(uint8_t* bytes, uint32_t offset) { return reinterpret_cast<UiNode*>(bytes + offset); }

// The page copy as opening relocates it.
uint8_t* RelocatedCopy() {
    // There is one static buffer, so a new call overwrites the page of the call before; pointers
    // kept from it then see the fresh page. What earlier tests wrote into the copy is gone, but a
    // change made to the template itself comes along.
    std::memcpy(pageCopy, InGamePageTemplate(), kInGameTemplateBytes);
    UiNode* root = node(pageCopy, 0);
    const uint32_t base = Ptr32_FromPointer(pageCopy);
    // The root is prepared by hand before the relocation is called on it. In the template a link
    // is an offset from the page start, so adding the base makes it an address: with a base of
    // 0x500000, an offset of 88 becomes 0x500058.
    root->width = 0;
    root->firstChild += base;
    UiNode_CallRelocate(base, root);
    return pageCopy;
}

// One expected node. An action of 0 means that the action word is not compared, not that it must
// be 0. Some ids in the table are written in decimal: 4115, 4116 and 4122 are 0x1013, 0x1014 and
// 0x101A. For runs of equal nodes the table names the first and the last, as 24188 and 24188 + 128
// * 47.
struct Named {
    uint32_t offset;
    InGameNodeKind kind;
    uint32_t action;
};

// What the interface reaches by offset (kind, action id).
const Named kNamed[] = {
    {0, kInGameKindRoot, 0},
    {176, kInGameKindEditField, 0x1024},
    {2400, kInGameKindMessageWindow, 0x100F},
    {2608, kInGameKindGameView, 0},
    {3876, kInGameKindButton, 0x1020},
    {3972, kInGameKindOptionButton, 0x1021},
    {4068, kInGameKindOptionButton, 0x1022},
    {4164, kInGameKindOptionButton, 0x1023},
    {1412, kInGameKindOptionButton, 0x101C},
    {1892, kInGameKindOptionButton, 0x1026},
    {5340, kInGameKindImageButton, 4115},
    {5444, kInGameKindImageButton, 4116},
    {6068, kInGameKindImageButton, 4122},
    {6900, kInGameKindScrollList, 0},
    {7320, kInGameKindEditField, 0},
    {7812, kInGameKindOptionButton, 0x1006},
    {7908, kInGameKindOptionButton, 0x1007},
    {8004, kInGameKindOptionButton, 0x1008},
    {8188, kInGameKindScrollList, 0},
    {8420, kInGameKindCheckButton, 0},
    {8996, kInGameKindCheckButton, 0},
    {9092, kInGameKindInGameLabel, 0},
    {9184, kInGameKindInGameLabel, 0},
    {9276, kInGameKindInGameLabel, 0},
    {9368, kInGameKindTextBlock, 0},
    {9552, kInGameKindButton, 0x120E},
    {9648, kInGameKindButton, 0x1200},
    {9744, kInGameKindButton, 0x1202},
    {9840, kInGameKindButton, 0x1203},
    {9936, kInGameKindCheckButton, 0x1216},
    {10308, kInGameKindSlider, 0x1217},
    {10496, kInGameKindCheckButton, 0x1212},
    {10592, kInGameKindCheckButton, 0x1213},
    {10772, kInGameKindCheckButton, 0x1214},
    {10868, kInGameKindCheckButton, 0x1215},
    {10964, kInGameKindCheckButton, 0x121B},
    {11060, kInGameKindButton, 0x1201},
    {11156, kInGameKindButton, 0x1218},
    {11680, kInGameKindScrollList, 0},
    {kSavePageListBox, kInGameKindScrollList, 0},
    {11896, kInGameKindLabel, 0},
    {12076, kInGameKindEditField, 0},
    {12340, kInGameKindButton, 0x1218},
    {12816, kInGameKindButton, 0x1218},
    {13004, kInGameKindCheckButton, 0x1204},
    {13184, kInGameKindValueOption, 0x1205},
    {13704, kInGameKindValueOption, 0x1205},
    {14084, kInGameKindSlider, 0x1206},
    {14272, kInGameKindOptionButton, 0x1207},
    {14464, kInGameKindOptionButton, 0x1207},
    {14560, kInGameKindButton, 0x1218},
    {14748, kInGameKindCheckButton, 0x1209},
    {14844, kInGameKindCheckButton, 0x1208},
    {14940, kInGameKindCheckButton, 0x120A},
    {15312, kInGameKindSlider, 0x120B},
    {15692, kInGameKindSlider, 0x120C},
    {16072, kInGameKindSlider, 0x120D},
    {16452, kInGameKindSlider, 0x121A},
    {17288, kInGameKindButton, 0x1003},
    {17408, kInGameKindButton, 0x101F},
    {19364, kInGameKindSpriteButton, 0x1100},
    {19484, kInGameKindSpriteButton, 0x1101},
    {19604, kInGameKindSpriteButton, 0x1102},
    {24188, kInGameKindBuildButton, 0x100B},
    {24188 + 128 * 47, kInGameKindBuildButton, 0x100B},
    {30536, kInGameKindBuildButton, 0x100C},
    {30536 + 128 * 41, kInGameKindBuildButton, 0x100C},
    {36116, kInGameKindSpriteButton, 0x1001},
    {36116 + 124 * 23, kInGameKindSpriteButton, 0x1001},
    {39096, kInGameKindSpriteButton, 0x1104},
    {39216, kInGameKindSpriteButton, 0x1105},
    {39336, kInGameKindSpriteButton, 0x1106},
    {39452, kInGameKindMinimap, 0x1000},
    {39676, kInGameKindPicture, 0},
    {42892, kInGameKindSpriteButton, 0x1110},
    {42892 + 184 * 11, kInGameKindSpriteButton, 0x1110},
    {46608, kInGameKindSpriteButton, 0x1108},
    {46968, kInGameKindSpriteButton, 0x110B},
    {47088, kInGameKindSpriteButton, 0x110C},
    {47568, kInGameKindSpriteButton, 0x1117},
    {47808, kInGameKindSpriteButton, 0x1119},
    {47928, kInGameKindSpriteButton, 0x111A},
    {48048, kInGameKindSpriteButton, 0x111B},
    {48168, kInGameKindSpriteButton, 0x1111},
    {48408, kInGameKindSpriteButton, 0x1112},
    {48288, kInGameKindSpriteButton, 0x1113},
    {48528, kInGameKindSpriteButton, 0x1114},
    {48768, kInGameKindSpriteButton, 0x1115},
    {48648, kInGameKindSpriteButton, 0x1116},
    {48888, kInGameKindSpriteButton, 0x111C},
    {49008, kInGameKindSpriteButton, 0x111D},
};

// The 24 page stacks and their page counts.
const std::pair<uint32_t, uint32_t> kStacks[] = {
    {88, 2},    {380, 3},   {760, 2},   {940, 3},   {2524, 1},  {3024, 9},  {4260, 3},  {8100, 2},
    {11988, 2}, {16556, 2}, {17196, 2}, {17712, 3}, {17988, 3}, {19924, 2}, {20012, 2}, {20100, 2},
    {20188, 2}, {20276, 2}, {20364, 2}, {20452, 2}, {39564, 8}, {40672, 8}, {40876, 4}, {45468, 8},
};

// A linear search for a node that starts exactly at the offset; an offset in the middle of a node
// gives null. The callers assert on null before they read the entry.
const InGameTemplateNode* Find(uint32_t offset) {
    uint32_t count = 0;
    const InGameTemplateNode* nodes = InGameTemplate_Nodes(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (nodes[i].offset == offset) return &nodes[i];
    }
    return nullptr;
}

// Compares two sources with the expected table: the node list, which gives the kind, and the
// template's raw bytes, which give the class and action words.
TEST(InGameTemplateTest, NamedNodesSitAtTheirOffsetsWithKindAndAction) {
    const uint8_t* t = InGamePageTemplate();
    for (const Named& n : kNamed) {
        SCOPED_TRACE(n.offset);
        const InGameTemplateNode* entry = Find(n.offset);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, n.kind);
        // Only a class that is set at all is asked for here; the page stacks below are compared
        // with their exact class address.
        EXPECT_NE(word(t, n.offset + 12), 0u) << "class table";
        // The place of the action word depends on the kind, so it is asked for by kind. Rows with
        // action 0 are skipped, as they make no claim about that word.
        if (n.action != 0) { EXPECT_EQ(word(t, n.offset + InGameTemplate_ActionOffset(n.kind)), n.action); }
    }
    // Counts the page stacks in the node list on its own, apart from the lookup below. The lookup
    // would not notice a stack that is missing from the expected table; the count of 24, equal to
    // the table's rows, does.
    uint32_t stacks = 0, count = 0;
    const InGameTemplateNode* nodes = InGameTemplate_Nodes(&count);
    for (uint32_t i = 0; i < count; ++i) stacks += nodes[i].kind == kInGameKindPageStack ? 1 : 0;
    EXPECT_EQ(stacks, 24u);
    for (const auto& [offset, pages] : kStacks) {
        SCOPED_TRACE(offset);
        ASSERT_NE(Find(offset), nullptr);
        EXPECT_EQ(Find(offset)->kind, kInGameKindPageStack);
        EXPECT_EQ(word(t, offset + 76), pages);
        // The class word holds a real address already in the template, unlike the links, which
        // stay offsets until the relocation. That is why it can be compared here without a copy.
        EXPECT_EQ(word(t, offset + 12), Ptr32_FromPointer(&UiPageStackClass));
    }
    // The values a game starts with.
    EXPECT_EQ(word(t, kInGameInfoLineValue), 274u);
    EXPECT_EQ(word(t, kInGameMovieWindowImage), kMovieWindowPanelImage);
    // The words are read unsigned, so the negative start value is cast for the comparison: -15360
    // reads as 0xFFFFC400. The offset counts 4-byte words, so word 36 is byte 144 of the view.
    EXPECT_EQ(word(t, kInGameGameView + 36 * 4), static_cast<uint32_t>(-15360));
    EXPECT_EQ(word(t, kInGameGameView + 39 * 4), 0x20000u);
    // The game view draws the terrain (and with it finds the ground under
    // the pointer, where clicks send their orders) and the selection; its
    // camera is the map camera, which the secondary button and the wheel move.
    EXPECT_EQ(word(t, kInGameGameView + 76), kViewTerrainPass | kViewSelectionOverlay | kViewMapMode);
    // Masked, as only this one bit matters: of the three recipient buttons this one starts
    // switched on, and its other flag bits are free to change.
    EXPECT_EQ(word(t, 8004 + 76) & kUiButtonOn, kUiButtonOn);
    // 13184 + 104 * 5 is 13704, the second value option in the table above, so this reads the word
    // at 96 of that node. A changed node stride would move it.
    EXPECT_EQ(word(t, 13184 + 104 * 5 + 96), 128u);
    // A picture only shows its image: a press on one (the notice box, the
    // end-of-game page) queues no action, since action 0 would close the
    // page and end the game.
    uint32_t pictures = 0;
    // Walks the whole node list rather than named offsets, so a picture added to the page later is
    // checked too.
    for (uint32_t i = 0; i < count; ++i) {
        if (nodes[i].kind != kInGameKindPicture) continue;
        ++pictures;
        EXPECT_EQ(word(t, nodes[i].offset + offsetof(UiPicture, primaryAction)), kUiNone) << nodes[i].offset;
        EXPECT_EQ(word(t, nodes[i].offset + offsetof(UiPicture, secondaryAction)), kUiNone) << nodes[i].offset;
    }
    // Keeps the loop above from passing with nothing checked, as it would if no node had the
    // picture kind.
    EXPECT_GE(pictures, 3u);
}

// Paints each node's bytes into a map with one entry per byte of the page. An entry holds the
// offset of the node that owns the byte, or kUiNone while it is free, so a second claim on a byte
// is an overlap and the message can name both nodes.
TEST(InGameTemplateTest, NodesDoNotOverlapAndFitTheRecord) {
    uint32_t count = 0;
    const InGameTemplateNode* nodes = InGameTemplate_Nodes(&count);
    std::vector<uint32_t> owner(kInGameTemplateBytes, kUiNone);
    for (uint32_t i = 0; i < count; ++i) {
        // A page stack's size depends on its number of pages, so the page count goes in with the
        // kind.
        uint32_t bytes = InGameTemplate_KindBytes(nodes[i].kind, nodes[i].pages);
        // An edit field takes more than its kind's bytes: the word at 88 counts further units of
        // two bytes each, so a value of 40 adds 80 bytes. Without them a node placed too close
        // behind the field would not be seen.
        if (nodes[i].kind == kInGameKindEditField) bytes += 2 * word(InGamePageTemplate(), nodes[i].offset + 88);
        // Must be an assert and must come before the loop: a node that reaches past the page would
        // otherwise index beyond the end of the map.
        ASSERT_LE(nodes[i].offset + bytes, kInGameTemplateBytes) << nodes[i].offset;
        for (uint32_t b = nodes[i].offset; b < nodes[i].offset + bytes; ++b) {
            ASSERT_EQ(owner[b], kUiNone) << "node " << nodes[i].offset << " overlaps node " << owner[b];
            owner[b] = nodes[i].offset;
        }
    }
    // The data words outside nodes: the last alert, the remembered position
    // and the alert list.
    for (uint32_t b = kInGameLastAlert; b < kInGameAlertList + sizeof(AlertList); ++b) EXPECT_EQ(owner[b], kUiNone);
}

TEST(InGameTemplateTest, TheRelocatedCopyLinksInsideItself) {
    uint8_t* copy = RelocatedCopy();
    const uint32_t base = Ptr32_FromPointer(copy), end = base + kInGameTemplateBytes;
    // A link is good when it is kUiNone (no node) or an address in the half-open range from the
    // base to the end. A link left as a bare offset falls below the base and fails, as does one
    // that had the base added twice, provided the base is larger than the page.
    const auto inside = [&](uint32_t link) { return link == kUiNone || (link >= base && link < end); };
    uint32_t count = 0;
    const InGameTemplateNode* nodes = InGameTemplate_Nodes(&count);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(nodes[i].offset);
        UiNode* n = node(copy, nodes[i].offset);
        // A width of 0 is the sign that the relocation has visited the node. The root's was
        // cleared by hand in the helper; any other node that keeps a width hangs on no link the
        // relocation follows.
        EXPECT_EQ(n->width, 0) << "not reached by the relocation";
        EXPECT_TRUE(inside(n->nextSibling));
        EXPECT_TRUE(inside(n->firstChild));
        EXPECT_TRUE(inside(n->parent));
        // Checks the exact parent from the node list, since a link that merely stays inside the
        // page could still name the wrong node. Nodes without a parent in the list are left to the
        // range check.
        if (nodes[i].parent != kUiNone) { EXPECT_EQ(n->parent, base + nodes[i].parent); }
        if (nodes[i].kind == kInGameKindPageStack) {
            // Only page stacks have the list of page heads, one link per page, so reading it from
            // another kind would take unrelated bytes for links.
            for (uint32_t p = 0; p < nodes[i].pages; ++p) EXPECT_TRUE(inside(UiPageStack_Heads(n)[p]));
        }
    }
    // Paths the interface walks: window stack page 1 is the chat window.
    EXPECT_EQ(UiPageStack_Heads(node(copy, kInGameWindowStack))[1], base + 7136);
    // The heads hold addresses after the relocation, so the expected node offset is added to the
    // base of this copy.
    EXPECT_EQ(UiPageStack_Heads(node(copy, kInGameGameViewStack))[0], base + kInGameGameView);
    EXPECT_EQ(UiPageStack_Heads(node(copy, kInGameAlertPageStack))[0], base + kInGameAlertJumpPage);
}

TEST(InGameTemplateTest, StartUpTablesHoldThePageHandlersAndActionPages) {
    // The handler table keeps 32-bit words, so the function's address goes through the same
    // conversion before it is compared. A word of 0 in the table means that there is no handler.
    EXPECT_EQ(InGamePageHandlers.pageTick, Ptr32_FromPointer(reinterpret_cast<const void*>(&InGamePage_Tick)));
    EXPECT_NE(InGamePageHandlers.keyFallback, 0u);
    EXPECT_EQ(InGamePageHandlers.closeQuery, 0u);
    EXPECT_EQ(InGamePageHandlers.pressOutside, 0u);
    const uint32_t* pages[4] = {InGameActionPage(0x10), InGameActionPage(0x11), InGameActionPage(0x12),
                                InGameActionPage(0x20)};
    // Compares each pair of the four action pages once, six comparisons in all, so two page
    // numbers that share a table by mistake are found.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(pages[i], nullptr);
        for (int j = 0; j < i; ++j) EXPECT_NE(pages[i], pages[j]);
    }
    // A page number without a table gives null, so a caller has to test the result before it
    // indexes it.
    EXPECT_EQ(InGameActionPage(0x13), nullptr);
    const auto address = [](UiActionHandlerFn f) { return Ptr32_FromPointer(reinterpret_cast<const void*>(f)); };
    // The objectives window's first and third tabs go through the windows'
    // handlers (which close the key bindings overlay), not the menu's own.
    EXPECT_NE(pages[0][0x21], address(InGameMenu_SelectFirstTab));
    // The index is the low byte of the action id and the page is the high byte: 0x1023 is entry
    // 0x23 of page 0x10, which is pages[0] here.
    EXPECT_NE(pages[0][0x23], address(InGameMenu_SelectThirdTab));
    EXPECT_EQ(pages[0][0x1E], address(InGameMenu_LeaveRemovingUnits));
    EXPECT_EQ(pages[0][0x1D], address(InGameMenu_LeaveNetworkGame));
    EXPECT_EQ(pages[0][0x27], address(InGameMenu_EndGame));
    EXPECT_EQ(pages[2][0x18], address(InGameMenu_OpenOptions));
    EXPECT_EQ(pages[2][0x01], address(InGameMenu_CloseOptions));
    EXPECT_EQ(InGameOptionsPage_CallbackTable(), pages[2]);
    // The overlay swallows presses and drags; keys are not taken.
    const UiNodeClass& overlay = KeyBindingsOverlayClass;
    // This check gives the two equalities below their meaning: three empty slots would be equal as
    // well, and the press would then not be swallowed.
    EXPECT_NE(overlay.slots[kUiSlotPrimaryPress], 0u);
    EXPECT_EQ(overlay.slots[kUiSlotPrimaryPress], overlay.slots[kUiSlotSecondaryPress]);
    EXPECT_EQ(overlay.slots[kUiSlotPrimaryPress], overlay.slots[kUiSlotPrimaryDrag]);
    EXPECT_NE(overlay.slots[kUiSlotDraw], 0u);
}

TEST(InGameTemplateTest, TheInfoLineGoesBackIntoBothTemplates) {
    uint8_t* copy = RelocatedCopy();
    uint32_t frontendWord = 274;
    // The global is pointed at a local variable for this test and must be put back before the test
    // returns, or it would point into a dead stack frame.
    uint32_t* savedFrontend = InGameFrontendInfoLineWord;
    InGameFrontendInfoLineWord = &frontendWord;
    const uint32_t stepped = 277;
    // Writes the stepped value into the running copy only; the save then has to carry it to the
    // template and, through the pointer set above, to the frontend's word.
    std::memcpy(copy + kInGameInfoLineValue, &stepped, 4);
    InGame_SaveStateToTemplates(copy);
    EXPECT_EQ(word(InGamePageTemplate(), kInGameInfoLineValue), 277u);
    EXPECT_EQ(frontendWord, 277u);
    // The next game starts with it.
    EXPECT_EQ(word(RelocatedCopy(), kInGameInfoLineValue), 277u);
    // The template is shared by the whole process, and the test of its start values expects 274,
    // so the value is written back. EXPECT does not return on failure, so this runs even when a
    // check above has failed.
    const uint32_t first = 274;
    std::memcpy(InGamePageTemplate() + kInGameInfoLineValue, &first, 4);
    InGameFrontendInfoLineWord = savedFrontend;
}

// --- countdown ----------------------------------------------------------------

std::u16string Formatted(uint32_t seconds) {
    // The longest text is \"9999:59\", seven characters and the terminator, so 16 are enough as
    // long as the clamp to 599999 seconds holds.
    char16_t text[16];
    Countdown_Format(seconds, text);
    return text;
}

// Minutes are padded with a space to two places and grow beyond that, seconds have two digits: 605
// = 10 * 60 + 5 gives 10:05, and 6000 gives 100:00. The largest value shown is 9999 * 60 + 59 =
// 599999. Two rows exceed it, yet one log line is expected, and it names the first of them,
// 600000.
TEST(CountdownTest, FormatsMinutesAndSeconds) {
    InGameTick_Reset();
    LogCapture log;
    const struct {
        uint32_t seconds;
        std::u16string text;
    } rows[] = {
        {59, u" 0:59"}, {60, u" 1:00"}, {605, u"10:05"}, {5999, u"99:59"}, {6000, u"100:00"},
        {599999, u"9999:59"}, {600000, u"9999:59"}, {4000000000u, u"9999:59"},
    };
    for (const auto& row : rows) EXPECT_EQ(Formatted(row.seconds), row.text) << row.seconds;
    // The clamp is logged once per run.
    EXPECT_EQ(log.CountStartingWith("countdown: "), 1u);
    EXPECT_TRUE(log.Has("countdown: 600000 seconds clamped to 599999 for display"));
}

// Kinds 0x14 and 0x15 both count as countdowns, and the lowest entry with seconds wins. Entry 2
// has 0 seconds and entry 5 is of another kind, so entry 7 gives 59 and entry 9 is not reached.
TEST(CountdownTest, TakesTheFirstCountdownConditionWithSeconds) {
    static LevelImage level;
    std::memset(&level, 0, sizeof level);
    LevelImage* saved = LevelRecord;
    LevelRecord = &level;
    EXPECT_EQ(Countdown_Seconds(), 0u);
    level.script.conditions[2] = {0x14, 1, 0, 0};   // no seconds: passed over
    level.script.conditions[5] = {0x0A, 1, 77, 0};  // another kind
    level.script.conditions[7] = {0x15, 1, 59, 0};
    level.script.conditions[9] = {0x14, 1, 120, 0};
    EXPECT_EQ(Countdown_Seconds(), 59u);
    level.script.conditions[7] = {};
    level.script.conditions[9] = {};
    // Index 30 is the 31st entry, one past the last that is looked at, so its 30 seconds must not
    // be returned.
    level.script.conditions[30] = {0x14, 1, 30, 0};  // past the 30 entries looked at
    EXPECT_EQ(Countdown_Seconds(), 0u);
    LevelRecord = saved;
}

// --- camera clamp -------------------------------------------------------------

struct ClampFixture : ::testing::Test {
    // The view and the grid are static so that their addresses fit the 32-bit fields that link
    // them; SetUp therefore has to clear them, since they outlive each test.
    alignas(8) static inline uint8_t view[512];
    alignas(8) static inline FieldGridHeader grid;
    // The camera record lies inside the view's bytes, so clearing the view in SetUp clears the
    // camera too, and the grid link has to be set after that.
    CameraRecord* camera = Camera_Of(view);
    void SetUp() override {
        std::memset(view, 0, sizeof view);
        grid = {};
        grid.width = 40;
        grid.height = 30;
        camera->fieldGrid = Ptr32_FromPointer(&grid);
    }
    // Places the target on a cell given in units of 1/4096 cell, with the eye at a fixed distance
    // from it (+1000, -500). A clamp that moves only the target would change that distance, which
    // is what the eye checks look for.
    void Aim(int32_t column, int32_t row) {
        int32_t x = 0, y = 0;
        InGamePage_CellToWorld(column, row, &x, &y);
        camera->targetX = x;
        camera->targetY = y;
        camera->eyeX = x + 1000;
        camera->eyeY = y - 500;
    }
};

TEST_F(ClampFixture, TheTargetStaysWithinEightCellsOfTheField) {
    int32_t x = 0, y = 0;
    // Takes the corner 8 cells outside the field as the reference: a target at -20 cells on both
    // axes must come back to just this world position.
    InGamePage_CellToWorld(-8 * 4096, -8 * 4096, &x, &y);
    EXPECT_EQ(x, -27660);
    EXPECT_EQ(y, 15992);
    Aim(-20 * 4096, -20 * 4096);
    EXPECT_TRUE(InGamePage_ClampCamera(view));
    EXPECT_EQ(camera->targetX, -27660);
    EXPECT_EQ(camera->targetY, 15992);
    EXPECT_EQ(camera->eyeX, -27660 + 1000);  // the eye moved with the target
    EXPECT_EQ(camera->eyeY, 15992 - 500);
    // 20 cells beyond the right and bottom edges: back to 8.
    Aim((40 + 20) * 4096, (30 + 20) * 4096);
    EXPECT_TRUE(InGamePage_ClampCamera(view));
    // The world position goes in with y before x, and the cell comes back as one 64-bit value that
    // holds both the column and the row.
    const uint64_t cell = FieldGrid_WorldToCell(camera->targetY, camera->targetX);
    // The field is 40 by 30 cells, so the limits are 40 + 8 = 48 and 30 + 8 = 38. The tolerance of
    // 2 units of 1/4096 cell allows for rounding on the way to world coordinates and back.
    EXPECT_NEAR(FieldGrid_ColumnOf(cell), 48 * 4096, 2);
    EXPECT_NEAR(FieldGrid_RowOf(cell), 38 * 4096, 2);
    // Inside the margin nothing moves.
    Aim(5 * 4096, -7 * 4096);
    // Row -7 is off the field but still within the 8 cells of margin, so the clamp must report
    // false and leave the target exactly as it was, without a rounding step.
    const int32_t before[2] = {camera->targetX, camera->targetY};
    EXPECT_FALSE(InGamePage_ClampCamera(view));
    EXPECT_EQ(camera->targetX, before[0]);
    EXPECT_EQ(camera->targetY, before[1]);
}

// --- music score --------------------------------------------------------------

struct MusicFixture : ::testing::Test {
    alignas(8) static inline WorldContext world;
    alignas(8) static inline WorldObject objects[3];
    alignas(8) static inline ModelRuntime runtimes[3];
    alignas(8) static inline Army armies[3];
    alignas(8) static inline uint8_t designs[3][256];
    void SetUp() override {
        world = {};
        std::memset(objects, 0, sizeof objects);
        std::memset(runtimes, 0, sizeof runtimes);
        std::memset(armies, 0, sizeof armies);
        std::memset(designs, 0, sizeof designs);
        world.viewFaction = 2;
        // Builds the chain the score walks: the world leads to the first object, each object to
        // the next, and each to its runtime, which leads to the army and the design. The last
        // object's link of 0 ends the list.
        for (int i = 0; i < 3; ++i) {
            objects[i].owner = Ptr32_FromPointer(&runtimes[i]);
            objects[i].next = i < 2 ? Ptr32_FromPointer(&objects[i + 1]) : 0;
            runtimes[i].army = Ptr32_FromPointer(&armies[i]);
            runtimes[i].definition = Ptr32_FromPointer(designs[i]);
        }
        world.objects = Ptr32_FromPointer(&objects[0]);
        // Object 0: own, flag 0x10, b 1, d 2, c 3 tripled (army flag bit 0).
        armies[0].faction = 2;
        armies[0].flags = 1;
        Design(0, 0x10, 1, 2, 3);
        // Object 1: another faction's; object 2: own, a shot node (kind 1).
        armies[1].faction = 3;
        // The 100s are there to be noticed: this object is left out for its faction alone and the
        // next one for its kind alone, so if either test is lost the expected scores no longer
        // fit.
        Design(1, 0x10, 100, 100, 100);
        armies[2].faction = 2;
        objects[2].kind = 1;
        Design(2, 0x10, 100, 100, 100);
    }
    // Writes the four design words at their byte offsets. The parameters run b, d, c, in the order
    // of the offsets 112, 116 and 120, not in alphabetical order.
    static void Design(int i, uint32_t classFlags, uint32_t b, uint32_t d, uint32_t c) {
        std::memcpy(designs[i] + 196, &classFlags, 4);
        std::memcpy(designs[i] + 112, &b, 4);
        std::memcpy(designs[i] + 116, &d, 4);
        std::memcpy(designs[i] + 120, &c, 4);
    }
};

TEST_F(MusicFixture, ScoresEachBand) {
    // s50 = 50, b = 1, d = 2, c = 9, e = 6.
    const struct {
        // The rows stand on both sides of the band edges 10/19, 20/49, 50/69 and 70. For 50 the
        // sum is c 9, 24 * b = 24, 8 * d = 16 and 4 * 50 = 200, together 249, times 32 = 7968. A
        // value of 0 scores 0 whatever objects there are.
        uint32_t value;
        int64_t score;
    } rows[] = {
        {0, 0}, {10, (6 + 50 + 45) << 7}, {19, (6 + 50 + 45) << 7}, {20, (9 + 8 + 8 - 800 + 12800) << 4},
        {49, (9 + 8 + 8 - 800 + 12800) << 4}, {50, (9 + 24 + 16 + 200) << 5}, {69, (9 + 24 + 16 + 200) << 5},
        {70, (50 + 4) * 256 + 16 + 384 * 9},
    };
    for (const auto& row : rows) EXPECT_EQ(Music_Score(row.value, &world), row.score) << row.value;
}

TEST_F(MusicFixture, SumsInSixtyFourBits) {
    // With class flags 0 the term of 50 drops out, and c is still tripled by the army flag. Each
    // value is the largest 32-bit number m, so the first score is 35 * m * 32, about 4.8e12; a sum
    // or product cut to 32 bits would give something else.
    Design(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const int64_t m = 0xFFFFFFFFll;
    EXPECT_EQ(Music_Score(60, &world), (3 * m + 24 * m + 8 * m) * 32);
    EXPECT_EQ(Music_Score(80, &world), 2 * m * 256 + 16 * m + 384 * 3 * m);
}

TEST(EdgeScrollTest, CursorsFollowTheDirection) {
    // The cursors 47 to 54 go round the eight directions in order, starting at negative dx alone
    // and turning first towards positive dy. No movement gives 0.
    const struct {
        int32_t dx, dy;
        uint32_t cursor;
    } rows[] = {
        {0, 0, 0},    {-5, 0, 47}, {-5, 5, 48}, {0, 5, 49},  {5, 5, 50},
        {5, 0, 51},   {5, -5, 52}, {0, -5, 53}, {-5, -5, 54},
    };
    for (const auto& row : rows) EXPECT_EQ(EdgeScroll_Cursor(row.dx, row.dy), row.cursor) << row.dx << "," << row.dy;
}

// --- the page tick's sound switches --------------------------------------------

struct SoundFixture : ::testing::Test {
    // Static because the stubs are stored as plain function pointers: such a lambda can capture
    // nothing and so can reach only static data. SetUp has to reset the counter for each test.
    static inline int plays = 0;
    static inline uint64_t lastSample = 0;
    SoundDriverSlotTable saved{};
    uint8_t* savedRoot = nullptr;
    LevelImage* savedLevel = nullptr;
    alignas(8) static inline LevelImage level;
    void SetUp() override {
        EnsureSettings();
        saved = SoundDriverTable;
        SoundDriverTable.Play = [](uint32_t, uint32_t, uint64_t sample, uint64_t* voice) {
            ++plays;
            lastSample = sample;
            if (voice != nullptr) *voice = 0;
            return true;
        };
        // Reports every voice as finished, so a sound started once never holds back the next one
        // and the tests need no real time to pass.
        SoundDriverTable.IsVoiceDone = [](uint64_t) { return true; };
        plays = 0;
        std::memset(&level, 0, sizeof level);
        level.music[0] = 30;  // a band with a positive score without objects
        savedLevel = LevelRecord;
        LevelRecord = &level;
        // The handle values tell the two groups apart: a last sample from 0x100 to 0x103 was an
        // effect, one from 0x200 to 0x203 was music.
        for (int i = 0; i < 4; ++i) {
            LevelSoundHandles[i] = 0x100 + i;
            LevelMusicHandles[i] = 0x200 + i;
        }
        savedRoot = InGamePageRoot;
        InGamePageRoot = RelocatedCopy();
        // Sets the tick counters back, so each test counts its page ticks from 0; several tests
        // rely on that when they compare the count or reckon with its remainder by 8.
        InGameTick_Reset();
    }
    void TearDown() override {
        SoundDriverTable = saved;
        LevelRecord = savedLevel;
        InGamePageRoot = savedRoot;
        for (int i = 0; i < 4; ++i) LevelSoundHandles[i] = LevelMusicHandles[i] = 0;
        // Leaves both switches on for the tests that follow: bit 1 is the effects and bit 2 the
        // music, as the first test below uses them.
        Settings_SetU32(3, kSettingsSoundFlags);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) InGamePage_Tick(reinterpret_cast<UiNode*>(InGamePageRoot));
    }
};

TEST_F(SoundFixture, EffectsAndMusicPlayOnlyWhenSwitchedOn) {
    Settings_SetU32(0, kSettingsSoundFlags);
    Ticks(200);
    EXPECT_EQ(plays, 0);
    // With both switches off the ticks are still counted: only the sounds are held back, not the
    // page's step.
    EXPECT_EQ(InGameTick.pageTicks, 200u);
    Settings_SetU32(2, kSettingsSoundFlags);  // music only
    Ticks(200);
    EXPECT_GT(plays, 0);
    EXPECT_EQ(lastSample, 0x200u);
    EXPECT_EQ(InGameTick.musicValue, 30u);
    // The count starts again, so the plays seen below belong to the effects alone and not to the
    // music ticks before.
    plays = 0;
    Settings_SetU32(1, kSettingsSoundFlags);  // effects only
    Ticks(200);
    EXPECT_GT(plays, 0);
    EXPECT_GE(lastSample, 0x100u);
    EXPECT_LT(lastSample, 0x104u);
}

// The selection info is refreshed every 8th page tick whether the sound
// effects are on or off: with nothing selected its values are emptied.
TEST_F(SoundFixture, TheSelectionInfoIsRefreshedWithTheSoundEffectsOnOrOff) {
    for (const uint32_t flags : {3u, 2u, 0u}) {
        SCOPED_TRACE(flags);
        Settings_SetU32(flags, kSettingsSoundFlags);
        // A mark that no refresh would leave: with nothing selected a refresh writes 0 here, so
        // the mark's survival shows that none has happened yet.
        SelectionInfoValues[0][0] = u'7';
        // Brings the counter to one tick before a multiple of 8. From 0 it takes 7 ticks, from 5
        // it would take 2; the single tick below then lands on the multiple. It works in each
        // round because the round before ended on a multiple of 8.
        Ticks(7 - InGameTick.pageTicks % 8);
        EXPECT_EQ(SelectionInfoValues[0][0], u'7') << "refreshed before the 8th page tick";
        Ticks(1);
        EXPECT_EQ(SelectionInfoValues[0][0], 0) << "not refreshed at the 8th page tick";
    }
}

TEST_F(SoundFixture, TheLoopsDrawFromTheirOwnGenerator) {
    // Both shared generator states are compared after 100 ticks, since a single draw by the sound
    // loops would shift the numbers that other users of these generators get.
    const uint32_t primary = RandomPrimaryState, secondary = RandomSecondaryState;
    Ticks(100);
    EXPECT_EQ(RandomPrimaryState, primary);
    EXPECT_EQ(RandomSecondaryState, secondary);
}

TEST_F(SoundFixture, TheCountdownLabelShowsTheLevelCountdown) {
    level.script.conditions[0] = {0x14, 1, 59, 0};
    Ticks(1);
    UiNode* label = node(InGamePageRoot, kInGameCountdownLabel);
    EXPECT_EQ(label->state & kUiDisabled, 0u);
    // The label's word at 84 holds the address of its text; without a countdown the label is
    // disabled and this word goes back to 0, as checked below, so it must not be followed then.
    const char16_t* text = Ptr32_ToPointer<const char16_t>(word(InGamePageRoot, kInGameCountdownLabel + 84));
    EXPECT_EQ(std::u16string(text), u" 0:59");
    level.script.conditions[0] = {};
    Ticks(1);
    EXPECT_EQ(label->state & kUiDisabled, kUiDisabled);
    EXPECT_EQ(word(InGamePageRoot, kInGameCountdownLabel + 84), 0u);
}

// A pending placement lights the field (every 8th step again, through the
// build-area marker); when it ends the tints go back to none.
TEST_F(SoundFixture, TheBuildAreaFollowsThePendingPlacement) {
    // The header and its cells form one block, here 4 * 4 = 16 cells right behind the header;
    // width and height must match that number, or the marker would reach past the array.
    alignas(8) static uint8_t gridBytes[sizeof(FieldGridHeader) + 16 * sizeof(FieldCell)];
    alignas(8) static PlayerSelectionBlock block;
    alignas(8) static uint8_t design[1024];  // no model tree: nothing further is marked
    std::memset(gridBytes, 0, sizeof gridBytes);
    std::memset(&block, 0, sizeof block);
    auto* grid = reinterpret_cast<FieldGridHeader*>(gridBytes);
    grid->width = grid->height = 4;
    Camera_Of(InGamePageRoot + kInGameGameView)->fieldGrid = Ptr32_FromPointer(grid);
    // The game view keeps an address 128 bytes into the selection block, not the block's start.
    // The plain start address would make the tick look for the pending placement in the wrong
    // place.
    const uint32_t blockWord = Ptr32_FromPointer(reinterpret_cast<uint8_t*>(&block) + 128);
    std::memcpy(InGamePageRoot + kInGameGameView + 92 * 4, &blockWord, 4);
    const uint32_t savedFlags = GameFlagWord;
    GameFlagWord = 0;
    Ticks(1);
    EXPECT_EQ(GameFlagWord & 0x2000, 0u);
    EXPECT_EQ(FieldGrid_Cell(grid, 3, 3)->tint, 0u);  // untouched without a placement
    // The placement is seen on the very next tick, without waiting for the 8th step. Both the
    // first and the last cell are checked below, to show that the tint covers the whole field.
    block.pendingPlacement = Ptr32_FromPointer(design);
    Ticks(1);
    EXPECT_EQ(GameFlagWord & 0x2000, 0x2000u);
    EXPECT_EQ(FieldGrid_Cell(grid, 0, 0)->tint, 0xFF808080u);
    EXPECT_EQ(FieldGrid_Cell(grid, 3, 3)->tint, 0xFF808080u);
    block.pendingPlacement = 0;
    Ticks(1);
    EXPECT_EQ(GameFlagWord & 0x2000, 0u);
    // After a placement the cells hold 0xFFFFFFFF, the value for no tint, and not the 0 they had
    // before; the 0 came only from clearing the test's grid.
    EXPECT_EQ(FieldGrid_Cell(grid, 2, 1)->tint, 0xFFFFFFFFu);
    GameFlagWord = savedFlags;
}

// At a sync point only the map view follows the camera; paused, the world's
// steps stop while the sounds go on.
TEST_F(SoundFixture, SyncPointAndPauseStopTheirSteps) {
    const uint32_t savedFlags = GameFlagWord;
    CameraRecord* camera = Camera_Of(InGamePageRoot + kInGameGameView);
    camera->targetX = 12345;
    camera->targetY = -2345;
    camera->yaw = 0x1234;
    camera->orbitDistance = 0x8000;
    GameFlagWord = kGameFlagWaitingAtStart;
    Ticks(3);
    // Three ticks ran, yet the counter stays at 0: at the sync point the tick returns to its
    // caller before the counted steps, having only updated the map view.
    EXPECT_EQ(InGameTick.pageTicks, 0u);
    const uint64_t cell = FieldGrid_WorldToCell(camera->targetY, camera->targetX);
    const uint8_t* minimap = InGamePageRoot + kInGameMinimap;
    // The map keeps the 64-bit cell as two words, the low half first, so both halves are compared.
    EXPECT_EQ(word(minimap, kMinimapCentre), static_cast<uint32_t>(cell));
    EXPECT_EQ(word(minimap, kMinimapCentre + 4), static_cast<uint32_t>(cell >> 32));
    EXPECT_EQ(word(minimap, kMinimapRotation), 0x1234u);
    // The zoom is the orbit distance times 3 / 128: 0x8000 is 32768, which gives 768.
    EXPECT_EQ(word(minimap, kMinimapZoom), 0x8000u * 3 / 128);
    // Paused: the countdown label is left as it was.
    GameFlagWord = 0x1;
    // The condition is set while the game is paused, so the label's text word must stay 0 although
    // two ticks are counted; the first tick after the pause fills it.
    level.script.conditions[0] = {0x14, 1, 59, 0};
    Ticks(2);
    EXPECT_EQ(InGameTick.pageTicks, 2u);
    EXPECT_EQ(word(InGamePageRoot, kInGameCountdownLabel + 84), 0u);
    GameFlagWord = 0;
    Ticks(1);
    EXPECT_NE(word(InGamePageRoot, kInGameCountdownLabel + 84), 0u);
    GameFlagWord = savedFlags;
}

// --- the movie window -----------------------------------------------------------

struct MovieFixture : ::testing::Test {
    static inline std::vector<std::u16string> opened;
    // Atomic because in the thread test the opening stub runs on the timer thread, while the
    // fixture belongs to the main thread.
    static inline std::atomic<int> opens{0};
    static inline int frames = 0;      // frames the open movie still delivers
    static inline bool openFails = false;
    static inline int closes = 0;
    static inline std::vector<uint32_t> volumes;
    alignas(8) static inline uint8_t frameAsset[64];
    InGameMovieSlotTable saved{};
    uint8_t* savedRoot = nullptr;
    SettingsSnapshot savedSettings{};  // the sound settings a test changes
    void SetUp() override {
        EnsureSettings();
        // Taken before a test changes any sound setting, and given back in TearDown, so the volume
        // and the switches do not carry over into other tests.
        savedSettings = Settings_TakeSnapshot();
        saved = InGameMovieSlots;
        InGameMovieSlots.Open = [](uint32_t, const char16_t* path, MovieInfo*, uint32_t* error) {
            opened.push_back(path);
            opens.fetch_add(1);
            if (openFails) *error = 1;
            return !openFails;
        };
        // Delivers as many frames as the test has set and then reports the end. With 0 a movie
        // opens but gives no first frame, which some tests use on purpose.
        InGameMovieSlots.NextFrame = [](void** frame, uint32_t*) {
            if (frames <= 0) return false;
            --frames;
            *frame = frameAsset;
            return true;
        };
        InGameMovieSlots.Close = [] { ++closes; };
        InGameMovieSlots.SetSoundVolume = [](uint32_t volume) {
            volumes.push_back(volume);
            return true;
        };
        opened.clear();
        opens.store(0);
        volumes.clear();
        frames = 0;
        openFails = false;
        closes = 0;
        savedRoot = InGamePageRoot;
        InGamePageRoot = RelocatedCopy();
        // Empties the list in the fresh copy, so a test's first insert lands in slot 0; a slot
        // whose movie number is 0 counts as free.
        std::memset(InGamePageRoot + kInGameAlertList, 0, sizeof(AlertList));
        MovieWindowCountdown.store(0);
    }
    void TearDown() override {
        InGameMovieSlots = saved;
        InGamePageRoot = savedRoot;
        MovieWindowCountdown.store(0);
        Settings_RestoreSnapshot(savedSettings);
    }
    static uint32_t Mode() { return AlertJump_Mode(); }
};

// Followed through: 401 (priority 1), then 402 (5) goes in front, 403 (3) between them and 404 (3)
// behind 403. 405 (2) goes in before 401, which becomes the fifth and is lost. The last insert
// also shows the argument order: kind first, then later the view word, the angle, y before x, the
// priority and the movie number.
TEST_F(MovieFixture, InsertsKeepThePriorityOrderAndDropTheFifth) {
    AlertList_Insert(0, 0, 0, 0, 0, 0, 0, 0);  // number 0: nothing
    AlertList_Insert(0, 0, 0, 0, 0, 0, 1, 401);
    AlertList_Insert(0, 0, 0, 0, 0, 0, 5, 402);
    AlertList_Insert(0, 0, 0, 0, 0, 0, 3, 403);
    AlertList_Insert(0, 0, 0, 0, 0, 0, 3, 404);  // equal priority: behind the earlier one
    AlertList_Insert(2, 0, 9, 7, 20, 10, 2, 405);
    const AlertList list = AlertList_Snapshot();
    const uint32_t expected[4] = {402, 403, 404, 405};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.slots[i].movie, expected[i]) << i;
    EXPECT_EQ(list.slots[3].kind, 2u);
    EXPECT_EQ(list.slots[3].x, 10);
    EXPECT_EQ(list.slots[3].y, 20);
    EXPECT_EQ(list.slots[3].angle, 7u);
    EXPECT_EQ(list.slots[3].viewWord, 9u);
}

TEST_F(MovieFixture, PlaysTheFirstAlertAndShiftsTheList) {
    AlertList_Insert(0, 0, 0, 0, 0, 0, 2, 7);    // kind 0
    AlertList_Insert(1, 0, 4, 5, 60, 50, 1, 42);  // kind 1
    // The first tick opens the movie and uses one frame, the next two use the others, and the
    // fourth finds none and closes it. So the close count is still 0 after three ticks.
    frames = 3;
    InGameMoviePage_Tick();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], u"flm\\movie007.flm");
    EXPECT_EQ(word(InGamePageRoot, kInGameMovieWindowAsset), Ptr32_FromPointer(frameAsset));
    EXPECT_EQ(word(InGamePageRoot, kInGameMovieWindowImage), 0u);
    EXPECT_EQ(Mode(), kAlertJumpNone);  // kind 0 keeps mode 0
    // The list shifts when the movie starts, not when it ends, so the second alert is already in
    // slot 0 while the first one plays.
    EXPECT_EQ(AlertList_Snapshot().slots[0].movie, 42u);
    EXPECT_EQ(AlertList_Snapshot().slots[1].movie, 0u);
    // The movie runs out: back to the panel image, closed, jump offered 64 s.
    InGameMoviePage_Tick();
    InGameMoviePage_Tick();
    EXPECT_EQ(closes, 0);
    InGameMoviePage_Tick();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(word(InGamePageRoot, kInGameMovieWindowAsset), MovieWindowPanelAsset.load());
    EXPECT_EQ(word(InGamePageRoot, kInGameMovieWindowImage), kMovieWindowPanelImage);
    EXPECT_EQ(MovieWindowCountdown.load(), kMovieWindowCloseTicks);
    // The second alert (kind 1) offers the jump and stops the countdown.
    frames = 1;
    // A waiting alert is opened although the countdown of the last movie is still running; the new
    // movie stops that countdown, or the offer could be withdrawn while it plays.
    InGameMoviePage_Tick();
    EXPECT_EQ(opened.back(), u"flm\\movie042.flm");
    EXPECT_EQ(Mode(), kAlertJumpOffered);
    EXPECT_EQ(MovieWindowCountdown.load(), 0);
    uint32_t last[6];
    AlertList_LastAlert(last);
    // The last alert keeps its place after it has left the list: x comes first here, then y,
    // although the insert takes y first.
    EXPECT_EQ(last[0], 50u);
    EXPECT_EQ(last[1], 60u);
    EXPECT_EQ(last[5], 1u);
    // It ends; 640 timer ticks later the offer is withdrawn.
    InGameMoviePage_Tick();
    // The countdown starts at its full value on the closing tick itself. One tick less than that
    // leaves it at 1 with the jump still offered, and the next one takes it to 0 and withdraws the
    // offer.
    EXPECT_EQ(MovieWindowCountdown.load(), kMovieWindowCloseTicks);
    for (int i = 0; i < kMovieWindowCloseTicks - 1; ++i) InGameMoviePage_Tick();
    EXPECT_EQ(Mode(), kAlertJumpOffered);
    InGameMoviePage_Tick();
    EXPECT_EQ(Mode(), kAlertJumpNone);
    EXPECT_EQ(opened.size(), 2u);
    // A mode of 27 (at the alert, the camera can go back) outlives the countdown.
    AlertJump_SetMode(kAlertJumpAtAlert);
    // A countdown of 1 runs out on the next tick, so the case is reached without waiting the whole
    // time.
    MovieWindowCountdown.store(1);
    InGameMoviePage_Tick();
    EXPECT_EQ(word(InGamePageRoot, kInGameAlertJumpMode), kAlertJumpAtAlert);
}

TEST_F(MovieFixture, AFailingMovieIsDropped) {
    AlertList_Insert(1, 0, 0, 0, 0, 0, 3, 5);
    AlertList_Insert(1, 0, 0, 0, 0, 0, 2, 6);
    openFails = true;
    InGameMoviePage_Tick();
    // One tick tries one alert: after the failure the list has shifted, but the second movie waits
    // for the next tick.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(AlertList_Snapshot().slots[0].movie, 6u);
    EXPECT_EQ(word(InGamePageRoot, kInGameMovieWindowAsset), MovieWindowPanelAsset.load());
    EXPECT_EQ(Mode(), kAlertJumpNone);
    // Opened but no frame decoded: closed and dropped as well.
    openFails = false;
    frames = 0;
    InGameMoviePage_Tick();
    // The count of 1 belongs to the second movie. The first one never opened, so nothing was
    // closed for it.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(AlertList_Snapshot().slots[0].movie, 0u);
    EXPECT_EQ(Mode(), kAlertJumpNone);
}

TEST_F(MovieFixture, RadioMessagesPlayAtTheSecondMovieVolume) {
    Settings_SetU32(3, kSettingsSoundFlags);
    Settings_SetU32(0x3000, kSettingsMovieAlternateVolume);
    // The numbers lie at the edges of the ranges 100 to 299 and 700 to 899. Four of the seven are
    // expected to set the volume; 99, 300 and 900 stand just outside. Without a frame each movie
    // is closed in its own tick, so the next number can open at once.
    for (uint32_t number : {99u, 100u, 299u, 300u, 700u, 899u, 900u}) {
        AlertList_Insert(0, 0, 0, 0, 0, 0, 1, number);
        frames = 0;
        InGameMoviePage_Tick();
    }
    EXPECT_EQ(volumes, (std::vector<uint32_t>{0x3000, 0x3000, 0x3000, 0x3000}));
    volumes.clear();
    // With the effects bit off the volume is still set, but to 0; leaving out the call would let
    // the movie play at whatever volume was set before.
    Settings_SetU32(2, kSettingsSoundFlags);  // effects off: silent
    AlertList_Insert(0, 0, 0, 0, 0, 0, 1, 150);
    InGameMoviePage_Tick();
    EXPECT_EQ(volumes, (std::vector<uint32_t>{0}));
    Settings_SetU32(3, kSettingsSoundFlags);
}

// Inserts at full speed while the timer thread shifts: every slot seen is
// whole (its words belong to one insert) and the list stays ordered.
TEST_F(MovieFixture, InsertsWhileTheTimerShiftsUnderThreads) {
    // Makes each timer tick with an alert shift the list at once, so that shifts and inserts meet
    // as often as possible.
    openFails = true;  // each timer tick drops the first alert
    std::atomic<bool> done{false};
    std::thread timer([&] {
        while (!done.load()) InGameMoviePage_Tick();
    });
    for (uint32_t i = 1; i <= 20000; ++i) {
        // Every stored value follows from i, so a slot mixed from two inserts gives itself away.
        // For i = 6 the priority and the kind are 3, x is 6 and y is -6.
        const uint32_t priority = 1 + i % 4;
        AlertList_Insert(priority, 0, i, i, -static_cast<int32_t>(i), static_cast<int32_t>(i), priority, i);
        if (i % 64 == 0) {
            // The checks work on a snapshot, since the live list can change between two reads
            // while the timer thread shifts it.
            const AlertList list = AlertList_Snapshot();
            for (int s = 0; s < 4; ++s) {
                const AlertSlot& slot = list.slots[s];
                if (slot.movie == 0) continue;
                EXPECT_EQ(static_cast<uint32_t>(slot.x), slot.movie);
                EXPECT_EQ(slot.y, -static_cast<int32_t>(slot.movie));
                EXPECT_EQ(slot.priority, slot.kind);
                EXPECT_EQ(slot.priority, 1 + slot.movie % 4);
                // Neighbours are compared only when both slots are filled; equal priorities are
                // allowed, as they stay in order of arrival.
                if (s > 0 && list.slots[s - 1].movie != 0) { EXPECT_GE(list.slots[s - 1].priority, slot.priority); }
            }
        }
    }
    // The timer drains what is left.
    for (int spins = 0; spins < 200000 && AlertList_Snapshot().slots[0].movie != 0; ++spins) std::this_thread::yield();
    // The thread must be joined before the test returns, or the destructor of std::thread ends the
    // process. This is why the checks above are EXPECT and not ASSERT, which would return early.
    // The wait before it has a fixed number of turns, so a list that never empties fails the test
    // instead of hanging it.
    done.store(true);
    timer.join();
    // Shows that the timer thread really took alerts; otherwise the checks would have passed
    // without any contest between the threads.
    EXPECT_GT(opens.load(), 0);
    EXPECT_EQ(AlertList_Snapshot().slots[0].movie, 0u);
}

}  // namespace

// The page tick asks the key bindings for its camera keys by action name:
// every name it asks must name one of the camera rows (table group 2), or
// the key would never move the camera.
TEST(CameraKeysTest, EveryCameraActionNamesACameraRow) {
    for (const char* action : {"camera_left", "camera_right", "camera_up", "camera_down", "camera_tilt_minus",
                               "camera_tilt_plus", "camera_rotate_minus", "camera_rotate_plus", "camera_zoom_in",
                               "camera_zoom_out"}) {
        uint8_t row = 0;
        // An assert, because the row is meaningful only when the name was found; going on after a
        // miss would check the group of row 0 instead.
        ASSERT_TRUE(KeyBindings_FindRow(action, &row)) << action;
        EXPECT_EQ(KeyBindings_Row(row).tableGroup, 2u) << action;
    }
    // An unknown name must give false, or the loop above would prove nothing about the names.
    EXPECT_FALSE(KeyBindings_FindRow("camera_sideways", nullptr));
}
