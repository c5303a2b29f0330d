// The in-game action page: action page 0x10 of the UI's action dispatch,
// one handler for each of the 40 ids 0x1000..0x1027 of the in-game page's
// buttons, fields and panels. Each handler receives the node that queued
// the action. The ids of the windows, the upgrade page's toggle, the results
// page and the end movie go to InGameWindows_Handle (ingame_windows_dispatch.h).
#pragma once

#include <cstdint>

inline constexpr uint32_t kInGameActionFirst = 0x1000;
inline constexpr uint32_t kInGameActionLast = 0x1027;

// Fills the 40 entries of the page (256 words, addresses through Ptr32);
// the start-up tables call it once before main.
void InGameWidgets_StaticInit(uint32_t* page);
