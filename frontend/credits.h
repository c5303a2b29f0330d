// The credits: a slide show of up to fourteen pictures of
// "gfx\panel\credits.gfx" on page 1 of the frontend's outer page stack, each
// picture revealed over the previous one by a wipe of an 8-bit mask (0 shows
// the picture underneath, 255 the one being revealed), drawn by the
// cross-fade image kind. The credits view node (468 of the frontend page
// root) holds the loaded asset, the two picture indexes, the mask, the work
// buffer of the drawing and the tick count; its asset word (548 of the root)
// is nonzero exactly while the credits run. A press or a key on the view
// leaves through action 0x2048.
//
// Over the pictures the view draws the credit roll: the lines of texts
// kCreditsRollText onwards (in the player's language, up to the end of
// their text page), centred, moving up from the view's bottom edge until the
// last line stands in the middle. Its position follows the clock read at
// each draw, so it moves at the frame rate; every line is drawn anew over
// the picture in every frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"
#include "ui/panels.h"

// The credits view: the cross-fade image's fields (asset, previous = the
// kind's imageB, current = its imageA, action, mask, work buffer) and the
// tick count behind them.
struct CreditsNode {
    UiCrossFadeImage view;
    uint32_t ticks;  // credits ticks since opening
};
static_assert(sizeof(CreditsNode) == 108);
static_assert(offsetof(CreditsNode, view.asset) == 80);
static_assert(offsetof(CreditsNode, view.imageB) == 84);
static_assert(offsetof(CreditsNode, view.imageA) == 88);
static_assert(offsetof(CreditsNode, view.mask) == 96);
static_assert(offsetof(CreditsNode, ticks) == 104);

inline constexpr uint32_t kCreditsAction = 0x2048;
// At most this many pictures are shown (indexes 0..13).
inline constexpr uint32_t kCreditsPictures = 14;
inline constexpr uint32_t kCreditsMaxSide = 16384;
inline constexpr uint32_t kCreditsMinHeight = 360;
// The block sizes of the mask operations; a remainder of the mask smaller
// than a block is left as it is.
inline constexpr uint32_t kCreditsClearBlock = 64;
inline constexpr uint32_t kCreditsFillBlock = 16;
inline constexpr uint32_t kCreditsFadeBlock = 32;

// The roll's lines: texts kCreditsRollText + i for i below kCreditsRollLines,
// up to the end of the text page; an empty text is a blank line.
inline constexpr uint32_t kCreditsRollText = 0x2040;
inline constexpr uint32_t kCreditsRollLines = 48;
// The roll moves up by a tenth of the view's height per second.
inline constexpr uint32_t kCreditsRollSpeedDivisor = 10;

// Nanoseconds of a steady clock; the roll's position is read from it once
// per draw. Tests install their own.
extern uint64_t (*Credits_Clock)();

// The roll's state: when it started, where the last draw put it (in 1/256
// pixels up from the start, so a position that advances by less than a
// pixel still advances) and where it stops.
struct CreditsRollState {
    bool running;
    uint64_t startNs;
    int64_t drawnPosition;  // 1/256 pixels; -1 before the first draw
    int64_t endPosition;    // 1/256 pixels; 0 until a draw laid the roll out
    uint32_t drawnLines;    // lines the last draw found
};
extern CreditsRollState CreditsRoll;

// The roll's position after `elapsedNs` on a view `viewHeight` high, in
// 1/256 pixels, not past `endPosition`.
int64_t Credits_RollPosition(uint64_t elapsedNs, int32_t viewHeight, int64_t endPosition);
// The credits view's draw: the pictures (the cross-fade kind's draw), then
// the roll at the clock's position.
void Credits_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
extern UiNodeClass CreditsViewClass;

inline CreditsNode* Credits_Of(UiNode* node) { return reinterpret_cast<CreditsNode*>(node); }

// Request 9: loads and checks the pictures, takes the mask and work buffer
// from the arena and shows the credits page; on any failure (logged) the
// frontend stays on its page with nothing allocated and cursor 0.
void Credits_Open(UiNode* root);
// One credits tick: fade, then every 100 ticks the next picture, otherwise
// the wipe of the current phase.
void Credits_Tick(UiNode* creditsView);
// Action 0x2048: back to page 0 of the outer stack; the asset and both
// buffers are released and the cursor counter raised again. Nothing when
// the credits are not open.
void Credits_Leave(UiNode* creditsView);
// Releases whatever the credits hold and, when they were open, raises the
// cursor counter again; pages stay as they are (the frontend being taken
// down while the credits run).
void Credits_Release(UiNode* creditsView);

// The wipe of one credits tick on a w x h mask: phase and progress as the
// tick derives them (phase = (t + 20) / 100, progress = (t + 20) mod 100).
// Marks bytes (0 becomes 1, larger values stay).
void Credits_Wipe(uint8_t* mask, uint32_t width, uint32_t height, uint32_t phase, uint32_t progress);

// The credits view in the frontend template: the cross-fade kind, action
// 0x2048, focusable so that keys reach it.
void Credits_BuildTemplate(uint8_t* templateBytes);
// Fills action 0x2048 of the frontend's handler page.
void Credits_FillActionPage(uint32_t* page);
