// The frontend's message window: a timed message-lines panel (node 760 of
// the frontend page root, its line list at 848: a count and at most five
// line addresses) fed from the eight shared UiMessageLines. Network and key
// messages are posted into it; a press on it while it shows lines drops the
// older ones (action 0x200E). Main thread.
#pragma once

#include <cstdint>

#include "ui/node.h"

inline constexpr uint32_t kFrontendMessageWindow = 760;
inline constexpr uint32_t kFrontendMessagesAction = 0x200E;
// Lines the window shows at most.
inline constexpr uint32_t kFrontendMessagesShown = 5;

// Adds a rich text (flattened, at most one line's units) as the newest line
// and collects the window's list again; in a network session the line is
// the session's (FrontendMessages_EndSession). Texts from peers must have been
// cleaned (RichText_CleanUntrusted) by the caller.
void FrontendMessages_Post(const char16_t* richText);
// Action 0x200E: with more than four lines shown, the oldest are dropped
// down to four and then one more; with one to four, one is dropped; with
// none, nothing. The window is collected again: at most three lines remain.
void FrontendMessages_DropOld(UiNode* messageWindow);
// Text `id` with placeholder 0 bound to `name`, a session record's name of
// 20 units (a copy cleaned of commands, as names may come from peers), posted.
inline constexpr uint32_t kFrontendMessagesNameUnits = 20;
void FrontendMessages_PostWithName(uint32_t id, const char16_t* name);

// A line of the page shown (a player left, the host lost, the session
// left): as FrontendMessages_PostWithName, and the line goes when the main
// page stack leaves that page (a line posted as the page changed, on the new
// page, stays with it), unless a network session goes on (its pages move
// on by themselves) and it has shown for less than
// kFrontendMessagesReadableMs: then it stays with the page that follows, and
// goes when that page is left.
// Other lines (chat, joins) age out as they do.
void FrontendMessages_PostForPage(uint32_t id, const char16_t* name);
inline constexpr uint64_t kFrontendMessagesReadableMs = 4000;
// The clock of the page's lines, in milliseconds (steady; a test sets its own).
extern uint64_t (*FrontendMessagesClock)();
// Called with the page shown at every page tick.
void FrontendMessages_FollowPage(uint32_t page);
// Called with the page shown at every page tick: the window keeps to the
// rows above the shown page's window or to those below it (above the
// network chat line), whichever holds more of its five lines, so that it
// never lies over the page, its frame included; with no room for a line it
// shows nothing. Where neither holds three of the lines listed (a page that
// fills a small screen), it takes every row above the page's window, drawn
// without its frame, and where those are too few the page's window stands
// lower, into the rows free below it, while that page shows.
void FrontendMessages_FitToPage(UiNode* root, uint32_t page);
// Every line goes: the page they were posted on (the game's) was left.
void FrontendMessages_Clear();
// The network session ended: every line posted while it went on (its chat
// lines, who joined and left) goes, on whatever page; lines from before it
// stay, and the line that says why it ended is posted after this.
void FrontendMessages_EndSession();

// The window in the frontend template: a message-lines panel over the top
// of the screen, after the chat-line stack among the root's children.
void FrontendMessages_BuildTemplate(uint8_t* templateBytes);
// Fills action 0x200E of the frontend's handler page.
void FrontendMessages_FillActionPage(uint32_t* page);
