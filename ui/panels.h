// Node kinds that show what a page holds besides text and controls: the
// panel (background and frames of the window graphics), the plain image
// (aligned, shadowed or scaled), the image tile (repeated, or a colour fill),
// the object portrait (an image with the game-view overlay of one army), the
// image box (an image framed by eight pieces), the cross-fade image, the
// gauge (a value against a maximum and a marker) and the map view (the
// rotated map image of the minimap). Pages set the fields directly and
// invalidate the node. Main thread only.
//
// Every Draw slot asks the surface lock slot first and draws nothing of its
// own while it answers non-zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Panel: kind flags only.
inline constexpr uint32_t kUiPanelBackground = 0x01;   // window image 0 (44 with the second frame) tiled
inline constexpr uint32_t kUiPanelFrame = 0x02;        // window images 16-23
inline constexpr uint32_t kUiPanelSecondFrame = 0x200;  // window images 36-43, with 0x01 or 0x02
extern UiNodeClass UiPanelClass;
void UiPanel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Image, image tile and portrait alignment and options.
inline constexpr uint32_t kUiImageCentreX = 0x01;  // tile: repeat to the right
inline constexpr uint32_t kUiImageRight = 0x02;    // tile: repeat downward
inline constexpr uint32_t kUiImageCentreY = 0x04;
inline constexpr uint32_t kUiImageBottom = 0x08;
inline constexpr uint32_t kUiImageShadow = 0x10;
inline constexpr uint32_t kUiImageNeverHit = 0x20;
inline constexpr uint32_t kUiImageHitWhole = 0x40;  // hit without the pixel test
inline constexpr uint32_t kUiImageScaled = 0x80;
inline constexpr uint32_t kUiTileRight = 0x01;
inline constexpr uint32_t kUiTileDown = 0x02;

struct UiImage {
    UiNode node;
    int8_t shadowX, shadowY;
    uint8_t reserved82[2];
    uint32_t asset;  // GfxAsset address, 0 draws nothing
    uint32_t image;  // tile without an asset: the ARGB fill colour
};
static_assert(sizeof(UiImage) == 92);
static_assert(offsetof(UiImage, shadowX) == 80);
static_assert(offsetof(UiImage, shadowY) == 81);
static_assert(offsetof(UiImage, asset) == 84);
static_assert(offsetof(UiImage, image) == 88);
using UiImageTile = UiImage;

struct UiObjectPortrait {
    UiNode node;
    uint32_t reserved80;
    uint32_t asset;
    uint32_t image;
    uint32_t army;  // Army address of the object to mark, 0 none
};
static_assert(sizeof(UiObjectPortrait) == 96);
static_assert(offsetof(UiObjectPortrait, asset) == 84);
static_assert(offsetof(UiObjectPortrait, army) == 92);

extern UiNodeClass UiImageClass;
extern UiNodeClass UiImageTileClass;
extern UiNodeClass UiObjectPortraitClass;
void UiImage_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
UiNode* UiImage_HitTest(int32_t y, int32_t x, UiNode* node);
void UiImageTile_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
// The default hit test, except that the node itself is never the answer.
UiNode* UiNode_HitTestChildrenOnly(int32_t y, int32_t x, UiNode* node);
void UiObjectPortrait_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Image box: base image p of eight frame pieces (p top-left, p + 1 top-right,
// p + 2 top edge, p + 3 left edge, p + 4 right edge, p + 5 bottom-left,
// p + 6 bottom-right, p + 7 bottom edge) around a tiled centre image.
struct UiImageBox {
    UiNode node;
    uint32_t asset;
    uint32_t baseImage;
    uint32_t centreImage;
};
static_assert(sizeof(UiImageBox) == 92);
static_assert(offsetof(UiImageBox, asset) == 80);
static_assert(offsetof(UiImageBox, centreImage) == 88);
extern UiNodeClass UiImageBoxClass;
void UiImageBox_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Cross-fade image: the mask and work buffer belong to the page.
struct UiCrossFadeImage {
    UiNode node;
    uint32_t asset;  // 0 draws nothing
    uint32_t imageB;
    uint32_t imageA;
    uint32_t action;
    uint32_t mask;        // address of the 8-bit mask
    uint32_t workBuffer;  // address of the 8-bit work buffer
};
static_assert(sizeof(UiCrossFadeImage) == 104);
static_assert(offsetof(UiCrossFadeImage, imageA) == 88);
static_assert(offsetof(UiCrossFadeImage, workBuffer) == 100);
extern UiNodeClass UiCrossFadeImageClass;
void UiCrossFadeImage_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
uint8_t UiCrossFadeImage_Key(uint32_t modifiers, uint32_t key, UiNode* node);

// Gauge: a value against a maximum on a track of the asset's images from the
// base image b (b, b + 1 tiled, b + 2 the track; b + k .. b + k + 2 the fill
// of colour step k; b + 21 the tick of the maximum and the marker).
inline constexpr uint32_t kUiGaugeTwoSided = 0x01;
inline constexpr uint32_t kUiGaugeMarker = 0x02;
struct UiGauge {
    UiNode node;
    int32_t value;
    int32_t maximum;  // 0 draws nothing
    uint32_t asset;
    uint32_t baseImage;
    char16_t valueText[12];
    char16_t maximumText[12];
    int32_t initialScale;
    int32_t marker;
    char16_t markerText[12];
};
static_assert(sizeof(UiGauge) == 176);
static_assert(offsetof(UiGauge, value) == 80);
static_assert(offsetof(UiGauge, baseImage) == 92);
static_assert(offsetof(UiGauge, valueText) == 96);
static_assert(offsetof(UiGauge, maximumText) == 120);
static_assert(offsetof(UiGauge, initialScale) == 144);
static_assert(offsetof(UiGauge, marker) == 148);
static_assert(offsetof(UiGauge, markerText) == 152);
extern UiNodeClass UiGaugeClass;
void UiGauge_Relocate(uint32_t base, UiNode* node);
void UiGauge_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
// The fill's colour step for a percentage (3, 6, ..., 18).
uint32_t UiGauge_ColourStep(uint32_t kindFlags, uint64_t percentage);
// Test hook: the two once-per-run lines may be written again.
void UiGauge_ResetMessages();

// Map view: the true-colour image 0 of an asset turned by an angle and
// scaled by a zoom, with a map position at the node centre.
struct UiMapView {
    UiNode node;
    int32_t mapX, mapY;  // 20.12 texels shown at the node centre
    int32_t zoom;        // 4096 is a scale of 1
    uint32_t angle;      // 16-bit turn units
    uint32_t asset;
    uint32_t action;
    int32_t pressX, pressY;  // the map position of the last press
};
static_assert(sizeof(UiMapView) == 112);
static_assert(offsetof(UiMapView, zoom) == 88);
static_assert(offsetof(UiMapView, asset) == 96);
static_assert(offsetof(UiMapView, pressX) == 104);
extern UiNodeClass UiMapViewClass;
// The texture walk of a map view: u and v per screen column and per row.
struct UiMapWalk {
    int32_t duPerColumn, dvPerColumn, duPerRow, dvPerRow;
};
UiMapWalk UiMapView_Walk(const UiMapView* view);
void UiMapView_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiMapView_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
