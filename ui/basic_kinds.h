// The node kinds of the UI core that are not general widgets: the panel of
// timed message lines, the picture, the animated sprite button of the in-game
// panels, the lobby's transfer gauge and the image button whose children open
// as a popup; the small operations screens use on node trees; and the action
// handlers of the in-game menu. Main thread only.
//
// Every Draw slot asks the surface lock slot first and draws nothing of its
// own while it answers non-zero. Click sounds play at the click volume
// (SoundVolumes.uiClick) on both channels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Message-lines panel ------------------------------------------------------------

struct UiMessageLinesPanel {
    UiNode node;
    uint32_t cursor;     // cursor shape answered by PointerOver
    uint32_t action;     // queued by a press
    uint32_t lineCount;  // written by UiMessageLines_Collect; 0 hides the panel
    uint32_t lines[8];   // line addresses, newest first
};
static_assert(offsetof(UiMessageLinesPanel, cursor) == 80);
static_assert(offsetof(UiMessageLinesPanel, lineCount) == 88);
static_assert(offsetof(UiMessageLinesPanel, lines) == 92);
extern UiNodeClass UiMessageLinesPanelClass;
// Kind flag: the framed panel drawn compact, without its frame (its inside
// tiled to its edges, the lines kUiMessageLinesCompactPad pixels in), so
// that it shows more lines where its room is low.
inline constexpr uint32_t kUiMessageLinesCompact = 0x01;
inline constexpr int32_t kUiMessageLinesCompactPad = 2;
void UiMessageLinesPanel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Picture ---------------------------------------------------------------------------

inline constexpr uint32_t kUiPictureScaled = 0x01;
inline constexpr uint32_t kUiPictureAnyKey = 0x02;
inline constexpr uint32_t kUiPictureLetterbox = 0x04;
struct UiPicture {
    UiNode node;
    uint32_t cursor;
    uint32_t asset;  // GfxAsset address, 0 draws nothing
    uint32_t image;
    uint32_t primaryAction;
    uint32_t secondaryAction;
    int32_t pictureWidth;  // Letterbox width
};
static_assert(offsetof(UiPicture, asset) == 84);
static_assert(offsetof(UiPicture, pictureWidth) == 100);
extern UiNodeClass UiPictureClass;
void UiPicture_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Sprite button ---------------------------------------------------------------------

inline constexpr uint32_t kUiSpriteToggles = 0x01;
inline constexpr uint32_t kUiSpriteOn = 0x02;
inline constexpr uint32_t kUiSpriteToggleMode = 0x10;
inline constexpr uint32_t kUiSpriteRectHit = 0x20;
inline constexpr uint32_t kUiSpriteUnderDraw = 0x40;
inline constexpr uint32_t kUiSpriteAnimated = 0x80;
inline constexpr uint32_t kUiSpriteAnimationTable = 0x100;
inline constexpr uint32_t kUiSpriteSound = 0x200;
inline constexpr uint32_t kUiSpriteHitOnImage = 0x400;
inline constexpr uint32_t kUiSpriteOnAsset = 0x800;  // Animated: ActOnEnd
inline constexpr uint32_t kUiSpriteActOnEnd = 0x800;
inline constexpr uint32_t kUiSpriteRunning = 0x1000;

struct UiSpriteButton {
    UiNode node;
    uint32_t action;
    uint32_t asset;
    uint32_t image;  // with AnimationTable before relocation: address of the description
    int8_t shadowX, shadowY;
    int8_t onShadowX, onShadowY;
    uint32_t onImage;
    uint32_t imageEnd;
    uint32_t onImageEnd;
    uint32_t frame;
    uint32_t sample;  // click sample handle (sign-extended), 0 none
    uint32_t onAsset;
};
static_assert(sizeof(UiSpriteButton) == 120);
static_assert(offsetof(UiSpriteButton, shadowX) == 92);
static_assert(offsetof(UiSpriteButton, onShadowX) == 94);
static_assert(offsetof(UiSpriteButton, onImage) == 96);
static_assert(offsetof(UiSpriteButton, frame) == 108);
static_assert(offsetof(UiSpriteButton, onAsset) == 116);

// The animation description an AnimationTable button points at.
struct UiSpriteAnimation {
    int32_t leftOffset, topOffset, rightOffset, bottomOffset;
    uint32_t image, imageEnd, onImage, onImageEnd;
};
static_assert(sizeof(UiSpriteAnimation) == 32);

// The in-game button kinds extend the sprite button by the modifier keys
// held at their release (+120).
struct UiInGameButton {
    UiSpriteButton sprite;
    uint32_t modifiers;
};
static_assert(offsetof(UiInGameButton, modifiers) == 120);

extern UiNodeClass UiSpriteButtonClass;
// The sprite button's slots (kinds built on it take them and replace some).
UiNodeRoutines UiSpriteButton_Routines();
void UiSpriteButton_Relocate(uint32_t base, UiNode* node);
void UiSpriteButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
UiNode* UiSpriteButton_HitTest(int32_t y, int32_t x, UiNode* node);
void UiSpriteButton_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiSpriteButton_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiSpriteButton_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
// One animation frame of an Animated button.
void UiSpriteButton_AnimationStep(UiNode* node);
// One animation step for every sprite button (every node drawn by the sprite
// button's Draw) in the tree of root.
void UiSpriteButton_AnimateTree(UiNode* root);
// The release routine of the in-game button kinds.
void UiInGameButton_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);

// Transfer gauge --------------------------------------------------------------------

inline constexpr uint32_t kUiGaugeShowPercent = 0x01;
struct UiTransferGauge {
    UiNode node;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t value;
};
static_assert(offsetof(UiTransferGauge, minimum) == 80);
static_assert(offsetof(UiTransferGauge, value) == 88);
extern UiNodeClass UiTransferGaugeClass;
void UiTransferGauge_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
// Test hook: the once-per-run line may be written again.
void UiTransferGauge_ResetMessages();

// Image button ----------------------------------------------------------------------

inline constexpr uint32_t kUiImageOpen = 0x01;
inline constexpr uint32_t kUiImageOn = 0x02;
inline constexpr uint32_t kUiImagePressSound = 0x20;
inline constexpr uint32_t kUiImageUseOnImage = 0x40;
inline constexpr uint32_t kUiImageRightHeld = 0x100;
inline constexpr uint32_t kUiImageArmed = 0x200;
inline constexpr uint32_t kUiImagePending = 0x400;
inline constexpr uint32_t kUiImageFirstRelease = 0x800;

struct UiImageButton {
    UiNode node;
    uint32_t action;
    uint32_t asset;
    uint32_t image;
    uint32_t reserved92;
    uint32_t onImage;
    uint32_t pressedChild;  // address of the child holding a synthetic press, 0 none
    uint32_t sample;
};
static_assert(offsetof(UiImageButton, onImage) == 96);
static_assert(offsetof(UiImageButton, pressedChild) == 100);
static_assert(offsetof(UiImageButton, sample) == 104);

// The image button whose popup waits for the next press (null none).
extern UiNode* UiImageButtonPending;
extern UiNodeClass UiImageButtonClass;
void UiImageButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
UiNode* UiImageButton_HitTest(int32_t y, int32_t x, UiNode* node);
void UiImageButton_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiImageButton_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiImageButton_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint32_t UiImageButton_PointerOver(int32_t y, int32_t x, UiNode* node);
void UiImageButton_Tick(UiNode* node);

// Node operations -------------------------------------------------------------------

// The EnableById or DisableById slot of every node of the sibling chain from first.
void UiNodes_EnableById(uint32_t id, UiNode* first);
void UiNodes_DisableById(uint32_t id, UiNode* first);
// Columns (low 32 bits) and rows (high 32 bits) of a grid of count buttons
// in at most maxRows rows; a maxRows of 0 (after masking) counts as 1.
uint64_t UiGrid_ColumnsAndRows(uint32_t maxRows, uint32_t count);
uint64_t UiGrid_SingleColumn(uint32_t count);
// A box of eight window images from firstImage around rect {left, top,
// right, bottom} (relative to the node); rect becomes the inside.
void UiWindowGraphics_DrawBox(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node,
                              uint32_t firstImage, int32_t* rect);
// Lays the children out in the parent's rectangle, then recomputes the
// node's own size from its rectangle.
void UiNode_LayoutInParent(UiNode* node);

// In-game menu ----------------------------------------------------------------------

void InGameMenu_SelectFirstTab(UiNode* node);      // 0x1021
void InGameMenu_SelectThirdTab(UiNode* node);      // 0x1023
void InGameMenu_OpenOptions(UiNode* node);         // 0x1218
void InGameMenu_CloseOptions(UiNode* node);        // 0x1201
void InGameMenu_LeaveRemovingUnits(UiNode* node);  // 0x101E
void InGameMenu_LeaveNetworkGame(UiNode* node);    // 0x101D
void InGameMenu_EndGame(UiNode* node);             // 0x1027
