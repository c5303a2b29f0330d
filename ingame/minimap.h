// The minimap image of the running level: one arena block laid out as a gfx
// asset of three true-colour images of the field grid's size, one pixel per
// cell in row order: image 0 the picture the minimap node shows, image 1 the
// terrain by height, image 2 the terrain by cell kind. Image 0 is composed
// from 1 or 2, darkened by the view's fog of war, with a dot for every object
// that shows. Main thread only.
#pragma once

#include <cstdint>

struct FieldGridHeader;
struct FieldCell;
struct WorldContext;

inline constexpr uint32_t kMinimapHeaderBytes = 608;  // 512 + three 32-byte image rows
inline constexpr uint32_t kMinimapImages = 3;
// The in-game record's minimap words: the image address (the minimap
// node's +96) and the mode word (bit 0x2: compose from the kind image).
inline constexpr uint32_t kInGameMinimapImage = 39548;
inline constexpr uint32_t kInGameMinimapMode = 18744;
inline constexpr uint32_t kMinimapModeKinds = 0x2;

// The image block of the running level (null without one).
extern void* MinimapImage;

// Bytes of the image block for a grid of w x h cells: 12 w h + 608, in 64 bits.
uint64_t MinimapImage_Bytes(uint32_t width, uint32_t height);
// Allocates the image for the root's field grid, fills its header, builds
// images 1 and 2 and composes image 0; stores its address into the root.
// 0, or the arena's error (no image then); a root without a field grid
// gets no image and answers 0.
uint32_t MinimapImage_Create(void* root);
// Frees the image and clears the root's word (nothing without one).
void MinimapImage_Free();

// Fill images 1 and 2 from the root's field grid; image 0 from image 1 or 2
// (mode bit 0x2), the fog and the object dots. Nothing without an image.
void Minimap_BuildHeightImage(void* root);
void Minimap_BuildKindImage(void* root);
void Minimap_Compose(void* root);

// The colour rules, one cell at a time (for the tests' reference): the
// height image's and the kind image's pixel of a cell with the panel
// asset's bank `bank` and the water colour.
uint32_t Minimap_HeightPixel(const FieldCell& cell, const void* panelAsset, int32_t bank, uint32_t waterColour);
uint32_t Minimap_KindPixel(const FieldCell& cell, const void* panelAsset, int32_t bank, uint32_t waterColour);
// A colour multiplied channel by channel by row `row` of the light falloff
// table (the renderer's brightness ramp; 16-bit lanes, high half kept).
uint32_t Minimap_Shade(uint32_t colour, uint32_t row);
// Two colours averaged half and half (bytes halved, low bits dropped).
inline uint32_t Minimap_HalfBlend(uint32_t a, uint32_t b) {
    return ((a & 0xFEFEFEFEu) >> 1) + ((b & 0xFEFEFEFEu) >> 1);
}
// Forgets the once-per-run log lines (tests).
void Minimap_ResetMessages();
