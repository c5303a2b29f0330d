// The offset in the in-game root record that the in-game menu's handlers
// (ui/ingame_menu.cpp) reach: the side panel's options button, which they
// check and uncheck. It is one of the in-game page's own offsets; the
// in-game layer lists it with the others (ingame/ingame_page.h includes this).
#pragma once

#include <cstdint>

inline constexpr uint32_t kInGameOptionsButton = 17288;
