// Node operations: grid sizes, enabling and disabling by id over sibling
// chains, the popup layout in the parent's rectangle, sprite-button
// relocation (its random start and its animation description), and the
// in-game menu's handlers on a fixture root with nodes at their offsets.
#include <cstring>

#include "core/random.h"
#include "tests/ui/ui_support.h"
#include "ui/ingame_menu.h"
#include "ui/neighbours.h"
#include "ui/page.h"

namespace {

TEST(UiGridTest, ColumnsAndRows) {
    struct Case {
        uint32_t maxRows, count, columns, rows;
    };
    const Case cases[] = {
        {6, 0, 0, 1},   {6, 3, 3, 1},    {6, 4, 4, 1},     {2, 4, 4, 1},   {2, 7, 4, 2},   {1, 7, 7, 1},
        {2, 10, 5, 2},  {6, 24, 4, 6},   {6, 25, 5, 5},    {6, 31, 6, 6},  {3, 13, 5, 3},  {3, 16, 6, 3},
        // A masked maxRows of 0 counts as 1 instead of dividing by zero.
        {0, 9, 9, 1},   {0x40000000, 9, 9, 1},
        // The four-column test wraps in 32 bits, the mask keeps the rest.
        {0x40000002, 20, 10, 2},
    };
    for (const Case& c : cases) {
        uint64_t result = UiGrid_ColumnsAndRows(c.maxRows, c.count);
        EXPECT_EQ(static_cast<uint32_t>(result), c.columns) << c.maxRows << ", " << c.count;
        EXPECT_EQ(static_cast<uint32_t>(result >> 32), c.rows) << c.maxRows << ", " << c.count;
    }
    EXPECT_EQ(UiGrid_SingleColumn(7), (uint64_t{7} << 32) | 1);
}

class NodeOpsTest : public UiTest {};

TEST_F(NodeOpsTest, EnableAndDisableByIdReachWholeChainsAndOnlyMatchingIds) {
    auto sprite = [](const std::string& name, uint32_t id) {
        UiTemplateNode node = TestNode(name, &UiSpriteButtonClass, {0, 0, 10, 10}, {}, kUiTabStop);
        node.kindWords = std::vector<uint32_t>(10, 0);
        node.kindWords[0] = id;
        return node;
    };
    UiTemplateNode group = TestNode("group", &LoggedClass, {0, 0, 100, 100}, {sprite("deep", 0x1234), sprite("other", 7)});
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {sprite("first", 0x1234), group, sprite("last", 0x1234)})));
    UiNodes_DisableById(0x1234, N("first"));
    for (const char* name : {"first", "deep", "last"}) EXPECT_NE(N(name)->state & kUiDisabled, 0u) << name;
    EXPECT_EQ(N("other")->state & kUiDisabled, 0u);
    UiNodes_EnableById(0x1234, N("first"));
    for (const char* name : {"first", "deep", "last"}) EXPECT_EQ(N(name)->state & kUiDisabled, 0u) << name;
    // A chain that starts later leaves the earlier siblings alone.
    UiNodes_DisableById(0x1234, N("group"));
    EXPECT_EQ(N("first")->state & kUiDisabled, 0u);
    EXPECT_NE(N("deep")->state & kUiDisabled, 0u);
    EXPECT_NE(N("last")->state & kUiDisabled, 0u);
}

TEST_F(NodeOpsTest, ThePopupsChildrenAreLaidOutInTheParentsRectangle) {
    UiTemplateNode child = TestNode("child", &LoggedClass, {10, 20, 30, 40});
    UiTemplateNode popup = TestNode("popup", &UiImageButtonClass, {100, 50, 140, 80}, {child});
    popup.kindWords = std::vector<uint32_t>(7, 0);
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {TestNode("panel", &LoggedClass, {200, 100, 400, 300}, {popup})})));
    UiNode* button = N("popup");
    EXPECT_EQ(button->left, 300);
    EXPECT_EQ(button->top, 150);
    EXPECT_EQ(button->width, 40);
    EXPECT_EQ(button->height, 30);
    // The child is placed from the panel's corner (200, 100), not the button's.
    EXPECT_EQ(N("child")->left, 210);
    EXPECT_EQ(N("child")->top, 120);
    EXPECT_EQ(N("child")->right, 230);
}

// Animated sprite buttons start at a random frame within their own range,
// and each draws exactly one number from the generator (peers relocate the
// same pages and must stay in step), even when its range is empty.
TEST_F(NodeOpsTest, AnimatedSpriteButtonsDrawOneRandomNumberEachAtRelocation) {
    static const UiSpriteAnimation description = {1, 2, 21, 22, 40, 45, 50, 52};
    auto sprite = [](const std::string& name, uint32_t flags, uint32_t image, uint32_t imageEnd) {
        UiTemplateNode node = TestNode(name, &UiSpriteButtonClass, {0, 0, 10, 10});
        node.kindFlags = flags;
        node.kindWords = std::vector<uint32_t>(10, 0);
        node.kindWords[2] = image;
        node.kindWords[5] = imageEnd;
        node.kindWords[7] = 99;  // frame in the template
        return node;
    };
    UiTemplate t = UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {sprite("a", kUiSpriteAnimated, 10, 17), sprite("b", kUiSpriteAnimated, 30, 33),
         sprite("empty", kUiSpriteAnimated, 5, 5), sprite("reversed", kUiSpriteAnimated, 9, 3),
         sprite("still", 0, 10, 17),
         sprite("table", kUiSpriteAnimated | kUiSpriteAnimationTable, Ptr32_FromPointer(&description), 0)}));
    uint32_t saved = RandomPrimaryState;
    Random_Seed(4711);
    uint32_t draws[5];
    for (uint32_t& d : draws) d = Random_Next();
    uint32_t after = Random_Next();
    Random_Seed(4711);
    Open(t);
    EXPECT_EQ(Random_Next(), after) << "exactly five numbers drawn";
    auto* a = reinterpret_cast<UiSpriteButton*>(N("a"));
    auto* b = reinterpret_cast<UiSpriteButton*>(N("b"));
    EXPECT_EQ(a->frame, draws[0] % 7);
    EXPECT_EQ(b->frame, draws[1] % 3);
    EXPECT_EQ(reinterpret_cast<UiSpriteButton*>(N("empty"))->frame, 0u);
    EXPECT_EQ(reinterpret_cast<UiSpriteButton*>(N("reversed"))->frame, 0u);
    EXPECT_EQ(reinterpret_cast<UiSpriteButton*>(N("still"))->frame, 99u);
    auto* table = reinterpret_cast<UiSpriteButton*>(N("table"));
    EXPECT_EQ(table->node.kindFlags & kUiSpriteAnimationTable, 0u);
    EXPECT_EQ(table->image, 40u);
    EXPECT_EQ(table->imageEnd, 45u);
    EXPECT_EQ(table->onImage, 50u);
    EXPECT_EQ(table->onImageEnd, 52u);
    EXPECT_EQ(table->frame, draws[4] % 5);
    EXPECT_EQ(table->node.left, 1);
    EXPECT_EQ(table->node.bottom, 22);
    RandomPrimaryState = saved;
}

// The in-game menu's handlers on a root record with the options node at
// byte 17,288 and a row of three tabs (96 bytes apart) before a page stack.
std::vector<std::string> menuCalls;
void recordLeave(uint32_t a, uint32_t b, uint32_t c) {
    menuCalls.push_back("leave " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
}
void recordRefresh(UiNode* options) {
    menuCalls.push_back(std::string("refresh ") + ((options->kindFlags & 0x02) != 0 ? "on" : "off"));
}

TEST_F(NodeOpsTest, InGameMenuHandlersOnAFixtureRoot) {
    constexpr uint32_t kRootBytes = kInGameOptionsButton + 128;
    void* block = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(kRootBytes, &block), 0u);
    blocks_.push_back(block);
    std::memset(block, 0, kRootBytes);
    auto* bytes = static_cast<uint8_t*>(block);
    auto nodeAt = [&](uint32_t offset) { return reinterpret_cast<UiNode*>(bytes + offset); };
    UiNode* root = nodeAt(0);
    root->parent = kUiNone;
    // Tabs at 1000, 1096, 1192, their page stack at 1288, the options node at 17,288.
    UiNode* tabs[3] = {nodeAt(1000), nodeAt(1096), nodeAt(1192)};
    UiNode* stack = nodeAt(1288);
    UiNode* options = nodeAt(kInGameOptionsButton);
    for (UiNode* node : {tabs[0], tabs[1], tabs[2], stack, options}) {
        node->parent = Ptr32_FromPointer(root);
        node->nextSibling = node->firstChild = kUiNone;
        node->classTable = Ptr32_FromPointer(&LoggedClass);
    }
    UiNode* pages[3] = {nodeAt(2000), nodeAt(2100), nodeAt(2200)};
    stack->classTable = Ptr32_FromPointer(&UiPageStackClass);
    stack->kindFlags = 3;
    for (int i = 0; i < 3; ++i) {
        pages[i]->nextSibling = pages[i]->firstChild = kUiNone;
        pages[i]->parent = Ptr32_FromPointer(stack);
        pages[i]->classTable = Ptr32_FromPointer(&LoggedClass);
        UiPageStack_Heads(stack)[i] = Ptr32_FromPointer(pages[i]);
    }
    stack->firstChild = Ptr32_FromPointer(pages[1]);
    tabs[1]->kindFlags = 0x02;

    auto savedLeave = UiNeighbourSlots.NetCommand_IssueLeaveGame;
    auto savedRefresh = UiNeighbourSlots.InGameOptionsPage_Refresh;
    UiNeighbourSlots.NetCommand_IssueLeaveGame = recordLeave;
    UiNeighbourSlots.InGameOptionsPage_Refresh = recordRefresh;
    menuCalls.clear();

    InGameMenu_SelectFirstTab(tabs[0]);
    EXPECT_EQ(tabs[0]->kindFlags & 0x02, 0x02u);
    EXPECT_EQ(tabs[1]->kindFlags & 0x02, 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(stack), 0u);
    InGameMenu_SelectThirdTab(tabs[2]);
    EXPECT_EQ(tabs[2]->kindFlags & 0x02, 0x02u);
    EXPECT_EQ(tabs[0]->kindFlags & 0x02, 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(stack), 2u);

    struct Case {
        void (*handler)(UiNode*);
        std::vector<std::string> calls;
        uint32_t optionsOn;
    };
    const Case cases[] = {
        {InGameMenu_OpenOptions, {"refresh on"}, 0x02},
        {InGameMenu_CloseOptions, {"refresh off"}, 0},
        {InGameMenu_LeaveRemovingUnits, {"refresh off", "leave 0,0,1"}, 0},
        {InGameMenu_LeaveNetworkGame, {"refresh off", "leave 0,0,0"}, 0},
        {InGameMenu_EndGame, {"refresh off", "leave 0,0,2"}, 0},
    };
    for (const Case& c : cases) {
        options->kindFlags = c.optionsOn == 0 ? 0x02 : 0;
        menuCalls.clear();
        // The handlers find the root from any node of the tree.
        c.handler(pages[0]);
        EXPECT_EQ(menuCalls, c.calls);
        EXPECT_EQ(options->kindFlags & 0x02, c.optionsOn);
    }
    UiNeighbourSlots.NetCommand_IssueLeaveGame = savedLeave;
    UiNeighbourSlots.InGameOptionsPage_Refresh = savedRefresh;
}

}  // namespace
