// Moves the X server's pointer (the real one, as a player's hand does) for
// the scripts that run in a window on an X server of their test's own. Kept
// apart from the scripts: Xlib's macros clash with the program's names.
#pragma once

// Moves the pointer to (x, y) of the screen of the display in DISPLAY;
// false when no display could be opened.
bool XPointer_MoveTo(int x, int y);
