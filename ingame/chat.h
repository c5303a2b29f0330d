// Chat of a network game and the in-game message lines.
//
// Two places send text: the one-line input at the bottom of the screen
// (node 176 in page stack 88) and the chat window (page 1 of the window
// stack 3024) with its edit field, its three recipient options (factions,
// players, everybody) and seven recipient check buttons. A text leaves
// flattened to 8-bit text in a 48-byte buffer, as the chat commands of the
// in-game command table (begin with the recipient bits, four pieces of 12
// bytes, post). In a local game the one-line input compares the text with
// a stored phrase that toggles the cheat bit of the game flag word.
//
// Recipient bits: 8 + f for faction f, 16 + p for player number p;
// everybody is 0xFFFFFF00.
//
// Everything here runs on the main thread (UI actions and the chat command's
// post); texts and names from peers are cleaned of live commands before a
// line is made of them.
#pragma once

#include <cstdint>

struct UiNode;

inline constexpr uint32_t kChatTextBytes = 48;
inline constexpr uint32_t kChatEverybody = 0xFFFFFF00u;
inline constexpr uint32_t kChatRecipientButtons = 7;
// Game flag bits of the stored phrase: the cheat mode (toggled) and its
// "used" mark (kept).
inline constexpr uint32_t kGameFlagCheatMode = 0x40000;
inline constexpr uint32_t kGameFlagCheatUsed = 0x80000;

// Nodes of the in-game page the chat uses (offsets from the root).
enum ChatNodeOffset : uint32_t {
    kChatPanelField = 7320,
    kChatOptionFactions = 7812,
    kChatOptionPlayers = 7908,
    kChatOptionEverybody = 8004,
    kChatRecipientStack = 8100,
    kChatRecipientBox = 8188,
    kChatRecipientFirst = 8420,
    kChatRecipientStride = 96,
};

// The stored phrase (31 units and a zero unit, 64 bytes) and the reply.
extern const char16_t kChatPhrase[32];
extern const char16_t kChatReply[20];

// The 48-byte text buffer the senders flatten into (zeroed before every
// flatten, so nothing of an earlier text is sent along).
extern char ChatTextBuffer[kChatTextBytes];
// True when the first `bytes` bytes of a flattened chat line (up to its
// NUL) hold nothing but blanks and tabs: such a line says nothing, and no
// chat (in the game, the lobby or the briefing) sends it.
bool Chat_IsBlankLine(const char* line, uint32_t bytes);
// Sends the buffer to the recipients: ChatCommand_BeginMessage (c = bits),
// four ChatCommand_AppendText (piece k = bytes 12k..12k+11 as c, b, a),
// ChatCommand_PostMessage, each through the in-game command path.
void Chat_SendToRecipients(uint32_t recipientBits);
// The bits the option group and the recipient buttons of the page choose.
uint32_t Chat_RecipientBits(uint8_t* root);

// UI actions (each receives the node that queued it).
void ChatPanel_Close(UiNode* node);                   // 0x1002
// The senders flatten the field's text into the buffer, send it unless it
// is blank, and empty the field.
void ChatPanel_Send(UiNode* node);                    // 0x1004
void ChatPanel_SendAndClose(UiNode* node);            // 0x1005
void ChatPanel_ShowFactionRecipients(UiNode* button);  // 0x1006
void ChatPanel_ShowPlayerRecipients(UiNode* button);   // 0x1007
void ChatPanel_ShowAllRecipients(UiNode* button);      // 0x1008
void MessageWindow_DropOldLines(UiNode* window);      // 0x100F
void ChatInput_Enter(UiNode* field);                  // 0x1024

// Puts a rich text into the message lines and collects the running page's
// message window again.
void InGameMessages_PostText(const char16_t* richText);
// Posts text `textId` with placeholder 0 bound to `name` and 1 to `text`
// (either may be null: an empty text). The name is cleaned within 20 units,
// the text within 47 characters and its terminator.
void InGameMessages_Post(uint32_t textId, const char16_t* name, const char16_t* text);
