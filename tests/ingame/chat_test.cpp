// Chat through the in-game page's own nodes: the six records a text leaves
// as (and the zeros after a shorter one), the recipient bits of the three
// options (factions by what the buttons show, players by their numbers even
// after one left), the one-line input's stored phrase and its Enter, the
// message window's click, and hostile names and texts from a peer posted
// as clean, bounded lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ingame/chat.h"
#include "tests/ingame/action_support.h"
#include "tests/ingame/expected_frame.h"
#include "ui/button.h"
#include "ui/scroll_list.h"
#include "world/faction.h"
#include "world/selection.h"

namespace {

constexpr uint32_t kBegin = 0x1770, kAppend = 0x17A0, kPost = 0x1810;
constexpr uint32_t kSendButton = 7620, kSendAndCloseButton = 7716;

uint32_t Le(const std::string& bytes, size_t at) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// The six records of a text to the recipients: the text as the 48 bytes
// that leave (zero padded).
std::vector<SentRecord> ChatRecords(uint32_t bits, std::string text) {
    text.resize(kChatTextBytes, '\0');
    std::vector<SentRecord> records = {{kBegin, 0, 0, bits}};
    for (size_t k = 0; k < 4; ++k) records.push_back({kAppend, Le(text, 12 * k + 8), Le(text, 12 * k + 4), Le(text, 12 * k)});
    records.push_back({kPost, 0, 0, 0});
    return records;
}

class ChatTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        NetModeFlags = 2;
    }
    UiNode* Recipient(uint32_t i) const { return Node(kChatRecipientFirst + kChatRecipientStride * i); }
    // The recipients' labels as the buttons show them.
    std::vector<std::u16string> Shown() const {
        std::vector<std::u16string> shown;
        for (uint32_t i = 0; i < kChatRecipientButtons; ++i) {
            if ((Recipient(i)->state & kUiDisabled) != 0) continue;
            const char16_t* text = TextResource_Get(UiButton_Of(Recipient(i))->text);
            const char16_t* bound = ActionTest_Bound(text, 0);
            shown.push_back(bound != nullptr ? bound : u"?");
        }
        return shown;
    }
};

TEST_F(ChatTest, ASendLeavesSixRecordsAndALaterShortTextSendsZeros) {
    const std::string longText = "The quick brown fox jumps over the lazy dog 123";
    ASSERT_EQ(longText.size(), 47u);
    Type(kChatPanelField, std::u16string(longText.begin(), longText.end()) + u"XYZ");
    Click(kSendButton);
    EXPECT_EQ(TakeSent(), ChatRecords(kChatEverybody, longText)) << "47 characters and the zero";
    EXPECT_EQ(UiEditField_Text(Field(kChatPanelField))[0], 0) << "the field is emptied";
    EXPECT_EQ(Field(kChatPanelField)->caret, 0u);
    EXPECT_EQ(Node(kChatPanelField)->kindFlags & kUiEditHasText, 0u);
    // A short text after it: every byte behind its zero is zero again.
    Type(kChatPanelField, u"hi");
    Click(kSendButton);
    EXPECT_EQ(TakeSent(), ChatRecords(kChatEverybody, "hi"));
    // Send and close: the window closes and the game view takes input again.
    UiPageStack_ShowPage(1, Node(kInGameWindowStack));
    Node(kInGameGameView)->state |= kUiDisabled;
    Type(kChatPanelField, u"bye");
    Click(kSendAndCloseButton);
    EXPECT_EQ(TakeSent(), ChatRecords(kChatEverybody, "bye"));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 0u);
    EXPECT_EQ(Node(kInGameGameView)->state & kUiDisabled, 0u);
}

TEST_F(ChatTest, FactionRecipientsAreTheFactionsTheButtonsShow) {
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    for (uint32_t f : {1u, 2u, 5u}) Factions.playState[f] = 1;
    Factions.records[5].colour = 6;
    Choose(kChatOptionFactions);
    EXPECT_EQ(UiButton_IsChecked(Node(kChatOptionFactions)), 1u);
    EXPECT_EQ(UiButton_IsChecked(Node(kChatOptionEverybody)), 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kChatRecipientStack)), 0u);
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"F0", u"F0", u"F6"}));
    EXPECT_EQ(UiScrollList_Of(Node(kChatRecipientBox))->contentHeight, 72);
    EXPECT_EQ(UiScrollList_Of(Node(kChatRecipientBox))->scrollY, 0);
    UiButton_SetChecked(1, Recipient(2));
    Type(kChatPanelField, u"x");
    Click(kSendButton);
    EXPECT_EQ(TakeSent().front(), (SentRecord{kBegin, 0, 0, 1u << 13})) << "faction 5";
    // Everybody: page 1 of the stack, every bit above the first byte.
    Choose(kChatOptionEverybody);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kChatRecipientStack)), 1u);
    Type(kChatPanelField, u"x");
    Click(kSendButton);
    EXPECT_EQ(TakeSent().front(), (SentRecord{kBegin, 0, 0, 0xFFFFFF00u}));
}

TEST_F(ChatTest, PlayerRecipientsAreNumbersThatStayAfterOneLeft) {
    AddPlayer(0, u"Host");
    AddPlayer(2, u"Ann\x8018\xBEEF\xDEAD\x0000\x0000\x0000Z");  // an insert with a wild address
    AddPlayer(5, u"Cy");
    AddPlayer(9, u"Out");  // a number outside 0..7
    Choose(kChatOptionPlayers);
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"Host", u"Ann", u"Cy", u"Out"})) << "names cleaned";
    UiButton_SetChecked(1, Recipient(2));
    UiButton_SetChecked(1, Recipient(3));
    Type(kChatPanelField, u"x");
    Click(kSendButton);
    EXPECT_EQ(TakeSent().front(), (SentRecord{kBegin, 0, 0, 1u << 21})) << "player 5; player 9 has no bit";
    // Player 2 leaves: the list moves up, the checked button still means player 5.
    NetSessionPlayers_Remove(1);
    Type(kChatPanelField, u"x");
    Click(kSendButton);
    EXPECT_EQ(TakeSent().front(), (SentRecord{kBegin, 0, 0, 1u << 21}));
}

TEST_F(ChatTest, TheOneLineInputSendsOrTogglesThePhraseAndHides) {
    ASSERT_EQ(std::u16string(kChatPhrase).size(), 31u);
    const uint32_t lineStack = kInGameChatLineStack;
    // Network: sent to the option group's recipients and emptied.
    UiPageStack_ShowPage(1, Node(lineStack));
    Type(kInGameChatInput, u"gg");
    UiAction_Enqueue(0x1024, Node(kInGameChatInput));
    RunActions();
    EXPECT_EQ(TakeSent(), ChatRecords(kChatEverybody, "gg"));
    EXPECT_EQ(UiEditField_Text(Field(kInGameChatInput))[0], 0);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(lineStack)), 0u);
    // Local: the phrase toggles the cheat mode each time and leaves its
    // "used" mark; the reply shows; the field keeps the text.
    NetModeFlags = 0;
    for (uint32_t expected : {0xC0000u, 0x80000u}) {
        UiPageStack_ShowPage(1, Node(lineStack));
        Type(kInGameChatInput, kChatPhrase);
        UiAction_Enqueue(0x1024, Node(kInGameChatInput));
        RunActions();
        EXPECT_EQ(GameFlagWord, expected);
        EXPECT_EQ(UiEditField_Text(Field(kInGameChatInput)), std::u16string(kChatPhrase));
        EXPECT_EQ(UiPageStack_CurrentPage(Node(lineStack)), 0u);
    }
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{kChatReply, kChatReply}));
    // One character more does nothing; an empty line only hides.
    for (const std::u16string& text : {std::u16string(kChatPhrase) + u"!", std::u16string()}) {
        UiPageStack_ShowPage(1, Node(lineStack));
        Type(kInGameChatInput, text);
        UiAction_Enqueue(0x1024, Node(kInGameChatInput));
        RunActions();
        EXPECT_EQ(GameFlagWord, 0x80000u);
        EXPECT_EQ(UiPageStack_CurrentPage(Node(lineStack)), 0u);
        EXPECT_EQ(Lines().size(), 2u);
    }
    NetModeFlags = 2;
    UiAction_Enqueue(0x1024, Node(kInGameChatInput));
    RunActions();
    EXPECT_TRUE(TakeSent().empty()) << "an empty line sends nothing";
}

// A line of blanks says nothing: neither the one-line input's Enter nor the
// chat window's Send sends it (every peer would show the sender's name and
// a colon alone), and both empty the field; blanks around a word still go.
TEST_F(ChatTest, ABlankLineIsKeptBackByBothSenders) {
    struct Case {
        const char* sender;
        std::u16string text;
        bool sent;
    };
    const Case cases[] = {
        {"input line", u"   ", false},   {"input line", u" \t  \t", false}, {"input line", u" x ", true},
        {"chat window", u"    ", false}, {"chat window", u"\t", false},      {"chat window", u"  y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + ", " + std::to_string(c.text.size()) + " units");
        const bool line = std::string(c.sender) == "input line";
        const uint32_t field = line ? uint32_t{kInGameChatInput} : uint32_t{kChatPanelField};
        if (line) UiPageStack_ShowPage(1, Node(kInGameChatLineStack));
        Type(field, c.text);
        if (line) {
            UiAction_Enqueue(0x1024, Node(field));
            RunActions();
            EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameChatLineStack)), 0u) << "the input line hides";
        } else {
            Click(kSendButton);
        }
        const std::string flat(c.text.begin(), c.text.end());
        EXPECT_EQ(TakeSent(), c.sent ? ChatRecords(kChatEverybody, flat) : std::vector<SentRecord>{});
        EXPECT_EQ(UiEditField_Text(Field(field))[0], 0) << "the field is emptied";
        EXPECT_EQ(Node(field)->kindFlags & kUiEditHasText, 0u);
    }
}

TEST_F(ChatTest, ClickingTheMessageWindowDropsOldLines) {
    for (const auto& [posted, left] : {std::pair{8u, 3u}, std::pair{2u, 1u}, std::pair{4u, 3u}}) {
        SCOPED_TRACE(posted);
        for (uint32_t& stamp : UiMessageLineStamps) stamp = 0;
        for (uint32_t i = 0; i < posted; ++i) {
            const char16_t line[] = {u'L', static_cast<char16_t>(u'0' + i), 0};
            InGameMessages_PostText(line);
            ++UiMessageClock;
        }
        ASSERT_EQ(Lines().size(), posted);
        Click(kInGameMessageWindow);
        const std::vector<std::u16string> lines = Lines();
        ASSERT_EQ(lines.size(), left);
        EXPECT_EQ(lines.front(), (std::u16string{u'L', static_cast<char16_t>(u'0' + posted - 1)})) << "the newest stay";
    }
}

// A hostile peer: player 1's name carries live commands with wild
// addresses and its 48 text bytes have no zero; the line that shows is the
// cleaned name and the first 47 characters.
TEST_F(ChatTest, AHostilePeersMessageShowsCleanAndBounded) {
    PlayerSelectionBlock* peer = static_cast<PlayerSelectionBlock*>(Block(sizeof(PlayerSelectionBlock)));
    std::memset(peer, 0, sizeof(PlayerSelectionBlock));
    PlayerSelectionBlockTable[1] = peer;
    const char16_t name[20] = {u'E', 0x8018, 0xFFFF, 0x7FFF, 1, 1, u'v', 0x8019, 0x1234, 0x5678, 1, 1,
                               u'e', 0x801A, 0xDEAD, 0xBEEF, 7, 1, u'!', 0x8018};
    std::memcpy(peer->name, name, sizeof name);
    ChatCommand_BeginMessage(1, 0, 0, kChatEverybody);
    for (uint32_t k = 0; k < 4; ++k) ChatCommand_AppendText(1, 0xFFFFFFFFu, 0x41FF41FFu, 0xFF424242u);
    NetModeFlags = 1;
    ChatCommand_PostMessage(1, 0, 0, 0);
    PlayerSelectionBlockTable[1] = nullptr;
    const auto* panel = reinterpret_cast<const UiMessageLinesPanel*>(Node(kInGameMessageWindow));
    ASSERT_EQ(panel->lineCount, 1u);
    // The line's units up to its end (a command's data may hold zeros).
    std::u16string line;
    for (const char16_t* unit = Ptr32_ToPointer<const char16_t>(panel->lines[0]); *unit != 0;) {
        const uint32_t item = RichText_IsCommand(*unit) ? 1 + RichText_DataUnits(*unit) : 1;
        line.append(unit, item);
        unit += item;
    }
    // The insert and the continue go with their data; command 26 stays
    // with its address cleared; the last unit's command lacks its data.
    std::u16string expected = {u'E', u'v', u'e', 0x801A, 0, 0, 7, 1, u'!', u':', u' '};
    const size_t prefix = expected.size();
    for (uint32_t k = 0; k < 4; ++k) {
        expected += std::u16string{u'B', u'B', u'B', 0xFF, 0xFF, u'A', 0xFF, u'A', 0xFF, 0xFF, 0xFF, 0xFF};
    }
    expected.resize(prefix + 47);
    EXPECT_EQ(line, expected);
}

// The chat window's frame (page 1 of the window stack, 456 x 200 in the
// middle of the game view) against an expected image beside this file, with
// the fixture window set and a legible 12-pixel font: the faction option
// chosen with three factions listed (the second checked) and a typed text.
// QORVANE_CHAT_WRITE_EXPECTED=1 writes the image anew instead.
TEST_F(ChatTest, TheChatWindowFrame) {
    static char16_t captions[3][16] = {u"Everybody", u"Factions", u"Players"};
    for (uint32_t k = 0; k < 3; ++k) TextResource_Register(8554 + k, captions[k]);
    constexpr uint32_t kW = 640, kH = 480;
    UseFrameGraphics(kW, kH);
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    for (uint32_t f : {1u, 2u, 5u}) Factions.playState[f] = 1;
    UiPageStack_ShowPage(1, Node(kInGameWindowStack));
    Choose(kChatOptionFactions);
    UiButton_SetChecked(1, Recipient(1));
    Type(kChatPanelField, u"Meet at the bridge");
    const UiNode* window = Node(7136);
    ASSERT_EQ(window->right - window->left, 456);
    ASSERT_EQ(window->bottom - window->top, 200);
    Screen(kW, kH, 0xFF203040);
    UiNode_CallDraw(window->bottom, window->right, window->top, window->left, Node(7136));
    const std::vector<uint32_t> frame = ExpectedFrame_Crop(Pixels(&ScreenSurface), kW, window->left, window->top, 456, 200);
    ExpectedFrame_Check(frame, 456, 200, QORVANE_INGAME_TEST_DATA, "chat_window", "QORVANE_CHAT_WRITE_EXPECTED");
}

}  // namespace
