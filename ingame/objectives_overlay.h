// The objectives overlay: the small box over the game view with the local
// faction's objective and its status line (a click opens the objectives
// window), and the autosave notice at the view's lower left, which fades out
// after 3.7 s. One node in the program's data, linked into the running
// in-game page beside the game view for the length of a game. It is one of
// the additions: with the original mode on or the `objective_overlay`
// setting off no box shows. Main thread only.
#pragma once

#include <cstdint>

#include "session/level_script.h"
#include "core/settings.h"
#include "ui/node.h"

inline constexpr uint32_t kObjectivesOverlayUnits = 128;
// The frame images of the box: plain and pressed.
inline constexpr uint32_t kObjectivesOverlayFrame = 74;
inline constexpr uint32_t kObjectivesOverlayFramePressed = 82;
// The box's background.
inline constexpr uint32_t kObjectivesOverlayFill = 0xA0101010u;
// The objectives window's action (the objectives button's id).
inline constexpr uint32_t kObjectivesWindowAction = 0x101F;

// The lines each of the two texts wraps into at most.
inline constexpr uint32_t kObjectivesOverlayTextRows = 3;

// What the box was laid out for, and the texts wrapped to its room.
struct ObjectivesOverlayLayoutCache {
    uint32_t valid;
    int32_t budget;   // the width budget less the frame, before the prefix is taken off
    uint32_t german;  // the language it was built for
    char16_t prefix[kObjectivesOverlayUnits];
    int32_t prefixWidth, prefixHeight;
    // Each text's lines (ObjectivesOverlay_WrapText), their widths and count.
    char16_t rows[2][kObjectivesOverlayTextRows][kObjectivesOverlayUnits];
    int32_t rowWidth[2][kObjectivesOverlayTextRows];
    uint32_t rowCount[2];
};

struct ObjectivesOverlayRecord {
    UiNode node;           // class ObjectivesOverlayClass; its rectangle is the game view area
    uint8_t* page;         // the in-game page it is linked into, null while detached
    char16_t text[2][kObjectivesOverlayUnits];  // the objective and the status line, zero-filled
    uint32_t shown;        // 0 in terrain editor mode
    uint32_t pressed;
    ObjectivesOverlayLayoutCache layout;
    // The goal cache and its keys.
    MissionGoal goal;
    uint32_t goalValid;
    uint32_t goalAttach;
    const void* goalLevel;
    uint32_t goalFaction;
    uint32_t goalLanguage;
    uint64_t nextRefresh;  // nanoseconds
    uint32_t attachCount;
    // The autosave notice.
    uint32_t noticeOn;
    uint32_t noticeText;
    uint64_t noticeStart;  // nanoseconds
    // Whether the box could show at the last tick, and since when.
    uint32_t lastShown;
    uint64_t lastShownTime;
};
extern ObjectivesOverlayRecord ObjectivesOverlay;
extern UiNodeClass ObjectivesOverlayClass;

// The monotonic clock the overlay reads, in nanoseconds (a steady clock by
// default; tests install their own).
extern uint64_t (*ObjectivesOverlay_Clock)();

// Links the node into the page beside its game view (when a game starts) and
// unlinks it again (only from the page it is attached to).
void ObjectivesOverlay_Attach(void* page);
void ObjectivesOverlay_Detach(void* page);
// Every UI tick of the in-game page: the editor state, the notice's fade,
// the goal texts (rebuilt when level, faction or language change, else
// refreshed every 0.5 s).
void ObjectivesOverlay_Tick();
// Copies both texts (at most 127 units each; units below 32 become blanks,
// command units "?"); a change drops the layout and redraws.
void ObjectivesOverlay_SetTexts(const char16_t* text1, const char16_t* text2);
// True unless `objective_overlay` is off.
bool ObjectivesOverlay_IsEnabled();
// The objective key: flips the setting while the original mode is off;
// true when the box is now allowed.
bool ObjectivesOverlay_Toggle();
// Shows the autosave notice with a text id from now on.
void ObjectivesOverlay_ShowAutosaveNotice(uint32_t textId);

// Whether the box shows and where: rect {left, top, right, bottom}. The
// cache (the record's own when null) holds the fitted texts.
bool ObjectivesOverlay_Layout(int32_t* rect, ObjectivesOverlayLayoutCache* cache);
// Fits a text to a width: the text, or its longest start that fits and ends
// at a word's end followed by an ellipsis, or the ellipsis alone
// (RichText_FitLine). Measured with the text flags; returns the width of
// the result.
int32_t ObjectivesOverlay_FitText(const char16_t* text, int32_t width, uint32_t flags,
                                  char16_t out[kObjectivesOverlayUnits]);
// Wraps a text at words into lines of a width, at most
// kObjectivesOverlayTextRows; only a text that needs more ends its last line
// in an ellipsis (ObjectivesOverlay_FitText's rule). Returns the lines
// written, 0 for an empty text; `widths` gets their widths.
uint32_t ObjectivesOverlay_WrapText(const char16_t* text, int32_t width, uint32_t flags,
                                    char16_t rows[kObjectivesOverlayTextRows][kObjectivesOverlayUnits],
                                    int32_t widths[kObjectivesOverlayTextRows]);
// The notice's alpha `elapsed` nanoseconds after it started: 255 for 3 s,
// then fading to 0 at 3.7 s.
uint32_t ObjectivesOverlay_NoticeAlpha(uint64_t elapsed);

// The class slots.
void ObjectivesOverlay_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
UiNode* ObjectivesOverlay_HitTest(int32_t y, int32_t x, UiNode* node);
void ObjectivesOverlay_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void ObjectivesOverlay_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
