// Set-up of the tests that drive the in-game page's own buttons and fields:
// the panel test base (a relocated page copy as the running page) with the
// UI's action queue, the in-game action page installed as page 0x10, the
// message lines, the texts the chat and the leave message bind, and the
// session's player records; clicks go through the pointer's press and
// release into the nodes' own slots and the queued actions through the
// action dispatch.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/startup.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "ingame/chat.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "net/session_players.h"
#include "tests/ingame/panels_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"

// Texts: the chat line "<name>: <text>", the leave line "<name> left", the
// recipient buttons "[<placeholder 0>]" and two faction names.
inline char16_t ChatLineText[] = {0x8018, 0, 0, 0, 0, u':', u' ', 0x8018, 0, 0, 1, 0, 0};
inline char16_t LeftLineText[] = {0x8018, 0, 0, 0, 0, u' ', u'l', u'e', u'f', u't', 0};
inline char16_t RecipientTexts[kChatRecipientButtons][8];
inline char16_t FactionNames[8][8];

inline void ActionTest_RegisterTexts() {
    // Again after a reset of the table (each fixture's TearDown makes one).
    char16_t* registered = nullptr;
    if (TextResource_Lookup(65288, &registered) && registered == LeftLineText) return;
    TextResource_Register(65287, ChatLineText);
    TextResource_Register(65288, LeftLineText);
    for (uint32_t i = 0; i + 1 < kChatRecipientButtons; ++i) {  // 8563 is a faction's name
        const char16_t text[] = {u'[', 0x8018, 0, 0, 0, 0, u']', 0};
        std::memcpy(RecipientTexts[i], text, sizeof text);
        TextResource_Register(8557 + i, RecipientTexts[i]);
    }
    for (uint32_t c = 0; c < 8; ++c) {
        const char16_t name[] = {u'F', static_cast<char16_t>(u'0' + c), 0};
        std::memcpy(FactionNames[c], name, sizeof name);
        TextResource_Register(8563 + c, FactionNames[c]);
    }
}

// The text a placeholder of a text is bound to (null: none).
inline const char16_t* ActionTest_Bound(const char16_t* text, uint32_t placeholder) {
    for (const char16_t* unit = text; *unit != 0;
         unit += RichText_IsCommand(*unit) ? 1 + RichText_DataUnits(*unit) : 1) {
        if (*unit == 0x8018 && unit[3] == placeholder) {
            return Ptr32_ToPointer<const char16_t>(RichText_DataWord(unit + 1));
        }
    }
    return nullptr;
}

class ActionTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        UiFrame_AllocateBuffers();
        savedPage_ = UiAction_InstalledPage(0x10);
        UiAction_InstallHandlerPage(0x10, InGameActionPage(0x10));
        savedLines_ = CoreBlocks.uiMessageLines;
        CoreBlocks.uiMessageLines = Block(2048);
        std::memset(CoreBlocks.uiMessageLines, 0, 2048);
        for (uint32_t& stamp : UiMessageLineStamps) stamp = 0;
        UiMessageClock = 1;
        ActionTest_RegisterTexts();
        // (The panel base puts the selection's slots back.)
        SelectionServiceSlots.InGameMessages_Post = InGameMessages_Post;
        SelectionServiceSlots.NetModeFlags = [] { return NetModeFlags; };
        std::memset(LobbyPlayers, 0, sizeof(LobbyPlayerRecord) * kLobbyPlayerRecords);
        NetSessionPlayerCount = 0;
        NetLocalPlayerId = 0;
    }
    void TearDown() override {
        UiPointer_ClearCapture();
        UiAction_InstallHandlerPage(0x10, savedPage_);
        UiFrame_FreeBuffers();
        CoreBlocks.uiMessageLines = savedLines_;
        for (uint32_t& stamp : UiMessageLineStamps) stamp = 0;
        std::memset(LobbyPlayers, 0, sizeof(LobbyPlayerRecord) * kLobbyPlayerRecords);
        NetSessionPlayerCount = 0;
        NetLocalPlayerId = 0;
        // The registered texts (faction names among them) would stand
        // before the text pages of later fixtures.
        TextResource_ResetForTests();
        PanelTest::TearDown();
    }

    // A click on a node: press and release of the button (1 primary, 2
    // secondary) with the modifiers held, then the queued actions run.
    void Click(uint32_t offset, uint8_t button = 1, uint32_t modifiers = 0, bool doublePress = false) {
        UiNode* node = Node(offset);
        KeyModifierState = modifiers;
        UiPointer_Press(node, button, doublePress ? 1 : 0, 0, node->top, node->left);
        UiPointer_Release(node, button, 0, node->top, node->left);
        KeyModifierState = 0;
        RunActions();
    }
    // An option button chosen by its Space key while it holds the focus (its
    // press needs the window graphics' pixel test, which these tests lack).
    void Choose(uint32_t offset) {
        UiNode* node = Node(offset);
        UiFocusNode = Ptr32_FromPointer(node);
        UiNode_CallKey(0, kUiKeySpace, node);
        UiFocusNode = kUiNone;
        RunActions();
    }
    static void RunActions() {
        while (UiActionQueue_Count() != 0) UiActionQueue_DispatchPending();
    }
    UiEditField* Field(uint32_t offset) const { return reinterpret_cast<UiEditField*>(Node(offset)); }
    void Type(uint32_t offset, const std::u16string& text) {
        UiEditField* field = Field(offset);
        std::fill_n(UiEditField_Text(field), field->capacity, char16_t{0});
        const size_t units = std::min<size_t>(text.size(), field->capacity - 1);  // typing stops at the capacity
        std::copy_n(text.begin(), units, UiEditField_Text(field));
        field->caret = field->selectionStart = field->selectionEnd = static_cast<uint32_t>(units);
        UiEditField_UpdateHasText(field);
    }
    // The lines the page's message window lists, newest first.
    std::vector<std::u16string> Lines() const {
        const auto* panel = reinterpret_cast<const UiMessageLinesPanel*>(Node(kInGameMessageWindow));
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < panel->lineCount && i < 8; ++i) {
            lines.push_back(Ptr32_ToPointer<const char16_t>(panel->lines[i]));
        }
        return lines;
    }
    void AddPlayer(int32_t id, const std::u16string& name, int32_t timeout = 256) {
        LobbyPlayerRecord& record = LobbyPlayers[NetSessionPlayerCount.load()];
        record.playerId = id;
        record.timeout = timeout;
        std::copy(name.begin(), name.end(), record.name);
        NetSessionPlayerCount = NetSessionPlayerCount.load() + 1;
    }

private:
    const uint32_t* savedPage_ = nullptr;
    void* savedLines_ = nullptr;
};
