// The selection info panel's resources and texts: the sprite sets and
// layouts of the selection and info overlays ("gfx\panel\select.*",
// "gfx\panel\info.*"), loaded at session start, repaired in memory and kept
// until the session ends; the prefix copy of rich texts into the panel's
// 128-byte text buffers; and the unit's name and weapon texts. Main thread
// only.
#pragma once

#include <cstdint>

// Units of a panel text buffer (128 bytes).
inline constexpr uint32_t kSelectionInfoTextUnits = 64;

// The three weapon-name buffers of the unit info page.
extern char16_t SelectionInfoWeaponTexts[3][kSelectionInfoTextUnits];

// Loads the four files (a failure frees what was loaded and answers false
// with the error), empties the 32 selection slots of the eight player
// blocks, repairs the two sprite sets where they have the images and room
// (else logs that they stay as they are) and makes the selection set the
// overlay's current one. True on success.
bool SelectionInfoPanel_InitResources(uint32_t* error);
// Frees them at the session's end, and with them the save page's rows.
void SelectionInfoPanel_FreeResources();

// The repairs on loaded sprite assets (exposed for tests): true when applied.
// select.gfx: images 45 and 46 exchange their pixels, when each one's bytes
// fit at the other's place. info.gfx: images 47 to 49 get the two pixels 0
// and f (f the first pixel of image 44), images 45, 46, 50 and 51 become
// 4 rows high with eight pixel words of a frame, when every touched byte
// lies inside the asset.
bool SelectionInfo_RepairSelectSprites(void* asset);
bool SelectionInfo_RepairInfoSprites(void* asset);

// Copies a rich text's first units into a buffer of 64 units: at most 63
// units, a command always with all of its data units (a command that would
// pass unit 63 is left out), then zeros to the buffer's end. Null copies
// nothing.
void RichText_CopyPrefix(char16_t* buffer, const char16_t* text);

// The unit name into `nameBuffer` (64 units), the empty weapon line into the
// three weapon buffers, then for each weapon slot of the design (a unit
// design record: its model tree root's children, at most 3) the name of the
// model the local faction builds there.
void SelectionInfo_SetWeaponTexts(void* root, char16_t* nameBuffer, const char16_t* nameText, const void* design);
