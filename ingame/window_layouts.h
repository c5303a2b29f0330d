// The places of the in-game windows' controls (save, quit, objectives) from
// the window frame graphics. Written into the page copy at session start,
// with the panel graphics.
#pragma once

#include <cstdint>

#include "ingame/ingame_page.h"

// The quit window (window stack page 4) and its buttons.
inline constexpr uint32_t kQuitWindow = 12436;
inline constexpr uint32_t kQuitBackButton = 12340;
inline constexpr uint32_t kQuitEndGameButton = 12516;
inline constexpr uint32_t kQuitLeaveRemovingButton = 12612;
inline constexpr uint32_t kQuitLeaveNetworkButton = 12708;
// The objectives window (page 8): the stack of its text pages and its close
// button (its tabs: kObjectivesTabFirst in ingame/ingame_page.h).
inline constexpr uint32_t kObjectivesWindow = 3780;
inline constexpr uint32_t kObjectivesCloseButton = 3876;
inline constexpr uint32_t kObjectivesPages = 4260;
// The objectives' text blocks wrap at this width (the template keeps it).
inline constexpr int32_t kObjectivesWrapWidth = 640 - 160 - 2 * 12 - 24;

// The distance of the controls from a window's edge: the widest frame piece
// of the window graphics (images 0..7) and six pixels.
int32_t InGameWindows_Inset(const void* windowAsset);
// Places the save, quit and objectives windows and their controls.
void InGameWindows_LayOut(uint8_t* root, const void* windowAsset);
