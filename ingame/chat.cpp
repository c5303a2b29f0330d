// Chat of a network game and the in-game message lines (see chat.h): the
// sender and its recipient bits, the chat window's actions and recipient
// lists, the one-line input with the stored phrase, the message posts and
// the message window's click.
#include "ingame/chat.h"

#include <algorithm>
#include <cstring>

#include "data/richtext.h"
#include "data/text_resource.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "net/session_players.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "world/faction.h"
#include "world/selection.h"

const char16_t kChatPhrase[32] = u"Ach kleiner Wicht, hilf mir ja!";
const char16_t kChatReply[20] = u"Hmmm, na gut... ;-)";

char ChatTextBuffer[kChatTextBytes];

namespace {

constexpr uint32_t kTextRecipientButton = 8557;  // + i: the label of recipient button i
constexpr uint32_t kTextFactionName = 8563;      // + the faction's colour offset
constexpr int32_t kRecipientRowHeight = 24;
constexpr uint32_t kNameUnits = 20;
constexpr uint32_t kLineTextUnits = 48;  // 47 characters and the terminator

// What the recipient buttons list now: factions or player numbers, by
// position. A checked button stands for what it showed when it was filled,
// so a player who leaves later does not shift the others' bits.
enum class Listed { kNone, kFactions, kPlayers };
struct RecipientList {
    Listed kind = Listed::kNone;
    uint32_t count = 0;
    uint32_t values[kChatRecipientButtons] = {};
};
RecipientList recipients;
// Cleaned copies of the listed players' names, bound into the button texts.
char16_t recipientNames[kChatRecipientButtons][kNameUnits + 1];
// Cleaned copies bound into a posted message.
char16_t postedName[kNameUnits + 1];
char16_t postedText[kLineTextUnits];

UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
UiEditField* fieldOf(UiNode* node) { return reinterpret_cast<UiEditField*>(node); }

void options(uint8_t* root, UiNode* nodes[3]) {
    nodes[0] = nodeAt(root, kChatOptionFactions);
    nodes[1] = nodeAt(root, kChatOptionPlayers);
    nodes[2] = nodeAt(root, kChatOptionEverybody);
}

UiNode* recipientButton(uint8_t* root, uint32_t i) {
    return nodeAt(root, kChatRecipientFirst + kChatRecipientStride * i);
}

// Copies at most `units` units of a text from outside (a null text is
// empty) and cleans it within its buffer of units + 1, which is zeroed
// first: a command's data that reaches past the copied end reads zeros.
void cleanCopy(char16_t* out, uint32_t units, const char16_t* text) {
    std::fill_n(out, units + 1, char16_t{0});
    uint32_t n = 0;
    while (text != nullptr && n < units && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
    RichText_CleanUntrusted(out, units + 1);
}

// Flattens the field's text (at most 47 characters) into the zeroed buffer.
// The field's units are cleaned in a copy first: whatever was typed or
// pasted, the flattening follows no address.
void flattenField(UiEditField* field) {
    char16_t text[kChatTextBytes];
    const uint32_t units = std::min<uint32_t>(field->capacity, kChatTextBytes);
    cleanCopy(text, units > 0 ? units - 1 : 0, UiEditField_Text(field));
    std::memset(ChatTextBuffer, 0, sizeof ChatTextBuffer);
    RichText_FlattenToBytes(kChatTextBytes, ChatTextBuffer, text);
}

void emptyField(UiEditField* field) {
    field->caret = field->selectionStart = field->selectionEnd = 0;
    std::fill_n(UiEditField_Text(field), std::min<uint32_t>(field->capacity, kChatTextBytes), char16_t{0});
    UiEditField_UpdateHasText(field);
    UiNode_Invalidate(&field->node);
}

// Sends a field's text to the chosen recipients and empties the field; a
// blank line is not sent (every peer would show its sender's name alone).
void sendField(uint8_t* root, UiEditField* field) {
    flattenField(field);
    if (!Chat_IsBlankLine(ChatTextBuffer, kChatTextBytes)) Chat_SendToRecipients(Chat_RecipientBits(root));
    emptyField(field);
}

// Checks the clicked option among the three and shows page `page` of the
// recipient stack.
void chooseOption(uint8_t* root, UiNode* button, uint32_t page) {
    UiNode* nodes[3];
    options(root, nodes);
    UiOptionGroup_Check(3, button, nodes);
    UiPageStack_ShowPage(page, nodeAt(root, kChatRecipientStack));
}

// Fills the buttons with the listed recipients (`stream(i)` the text bound
// into button i's label), disables the rest and fits the scroll box.
template <class Stream>
void fillButtons(uint8_t* root, Stream&& stream) {
    for (uint32_t i = 0; i < kChatRecipientButtons; ++i) {
        UiNode* button = recipientButton(root, i);
        if (i < recipients.count) {
            button->state &= ~kUiDisabled;
            UiButton_Of(button)->text = kTextRecipientButton + i;
            RichText_BindPlaceholderOfId(kTextRecipientButton + i, 0, stream(i));
        } else {
            button->state |= kUiDisabled;
        }
    }
    UiNode* box = nodeAt(root, kChatRecipientBox);
    UiNode* content = UiNode_At(box->firstChild);
    if (content != nullptr) {
        content->rightOffset = box->right - box->left;
        content->bottomOffset = kRecipientRowHeight * static_cast<int32_t>(recipients.count);
    }
    UiNode_CallLayout(box);
    UiScrollList* list = UiScrollList_Of(box);
    list->scrollY = 0;
    UiScrollList_ApplyScroll(box);
    UiNode_Invalidate(box);
}

}  // namespace

bool Chat_IsBlankLine(const char* line, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes && line[i] != 0; ++i) {
        if (line[i] != ' ' && line[i] != '\t') return false;
    }
    return true;
}

void Chat_SendToRecipients(uint32_t recipientBits) {
    NetCommand_IssueInGame<ChatCommand_BeginMessage>(0, 0, recipientBits);
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t words[3];
        std::memcpy(words, ChatTextBuffer + 12 * k, sizeof words);
        NetCommand_IssueInGame<ChatCommand_AppendText>(words[2], words[1], words[0]);
    }
    NetCommand_IssueInGame<ChatCommand_PostMessage>(0, 0, 0);
}

uint32_t Chat_RecipientBits(uint8_t* root) {
    if (root == nullptr) return kChatEverybody;
    UiNode* nodes[3];
    options(root, nodes);
    uint32_t index = 2;
    if (UiOptionGroup_FindChecked(nullptr, &index, 3, nodes) == 0) index = 2;
    const Listed wanted = index == 0 ? Listed::kFactions : index == 1 ? Listed::kPlayers : Listed::kNone;
    if (wanted == Listed::kNone) return kChatEverybody;
    if (recipients.kind != wanted) return 0;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < recipients.count; ++i) {
        if (UiButton_IsChecked(recipientButton(root, i)) == 0) continue;
        const uint32_t value = recipients.values[i];
        if (value > 7) continue;  // a number outside 0..7 has no bit
        bits |= 1u << ((wanted == Listed::kFactions ? 8 : 16) + value);
    }
    return bits;
}

void ChatPanel_Close(UiNode* node) {
    uint8_t* root = InGamePanels_RootOf(node);
    if (root == nullptr) return;
    nodeAt(root, kInGameGameView)->state &= ~kUiDisabled;
    UiPageStack_ShowPage(0, nodeAt(root, kInGameWindowStack));
    UiFocus_Offer(nodeAt(root, kInGameGameView));
}

void ChatPanel_Send(UiNode* node) {
    uint8_t* root = InGamePanels_RootOf(node);
    if (root == nullptr) return;
    sendField(root, fieldOf(nodeAt(root, kChatPanelField)));
}

void ChatPanel_SendAndClose(UiNode* node) {
    ChatPanel_Send(node);
    ChatPanel_Close(node);
}

void ChatPanel_ShowFactionRecipients(UiNode* button) {
    uint8_t* root = InGamePanels_RootOf(button);
    if (root == nullptr) return;
    chooseOption(root, button, 0);
    recipients = {Listed::kFactions, 0, {}};
    for (uint32_t f = 1; f <= 7 && recipients.count < kChatRecipientButtons; ++f) {
        if (Factions.playState[f] != 0) recipients.values[recipients.count++] = f;
    }
    fillButtons(root, [](uint32_t i) {
        return TextResource_Get(kTextFactionName + Factions.records[recipients.values[i]].colour);
    });
}

void ChatPanel_ShowPlayerRecipients(UiNode* button) {
    uint8_t* root = InGamePanels_RootOf(button);
    if (root == nullptr) return;
    chooseOption(root, button, 0);
    recipients = {Listed::kPlayers, 0, {}};
    const uint32_t players = LobbyPlayers_Used();
    for (uint32_t i = 0; i < players && recipients.count < kChatRecipientButtons; ++i) {
        const LobbyPlayerRecord& record = LobbyPlayers[i];
        cleanCopy(recipientNames[recipients.count], kNameUnits, record.name);
        recipients.values[recipients.count++] = static_cast<uint32_t>(record.playerId);
    }
    fillButtons(root, [](uint32_t i) { return recipientNames[i]; });
}

void ChatPanel_ShowAllRecipients(UiNode* button) {
    uint8_t* root = InGamePanels_RootOf(button);
    if (root != nullptr) chooseOption(root, button, 1);
}

void ChatInput_Enter(UiNode* node) {
    UiEditField* field = fieldOf(node);
    UiEditField_UpdateHasText(field);
    uint8_t* root = InGamePanels_RootOf(node);
    if ((node->kindFlags & kUiEditHasText) != 0) {
        if (NetMode_Networked()) {
            sendField(root, field);
        } else if (field->capacity >= 32 && std::memcmp(UiEditField_Text(field), kChatPhrase, sizeof kChatPhrase) == 0) {
            GameFlagWord = (GameFlagWord ^ kGameFlagCheatMode) | kGameFlagCheatUsed;
            InGameMessages_PostText(kChatReply);
        }
    }
    if (root != nullptr) UiPageStack_ShowPage(0, nodeAt(root, kInGameChatLineStack));
}

void InGameMessages_PostText(const char16_t* richText) {
    UiMessageLines_Add(richText);
    uint8_t* root = InGamePanels_RootOf(InGamePageRoot);
    if (root != nullptr) UiMessageLines_Collect(8, reinterpret_cast<uint32_t*>(root + kInGameMessageLineList));
}

void InGameMessages_Post(uint32_t textId, const char16_t* name, const char16_t* text) {
    cleanCopy(postedName, kNameUnits, name);
    cleanCopy(postedText, kLineTextUnits - 1, text);
    char16_t* message = TextResource_Get(textId);
    RichText_BindPlaceholder(0, postedName, message);
    RichText_BindPlaceholder(1, postedText, message);
    InGameMessages_PostText(message);
}

void MessageWindow_DropOldLines(UiNode* window) {
    auto* panel = reinterpret_cast<UiMessageLinesPanel*>(window);
    const uint32_t listed = std::min<uint32_t>(panel->lineCount, 8);
    const uint32_t drops = listed > 4 ? listed - 3 : 1;
    for (uint32_t i = 0; i < drops; ++i) UiMessageLines_DropOldest();
    UiMessageLines_Collect(8, &panel->lineCount);
}
