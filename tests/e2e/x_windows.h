// Looks at the windows of an X server (kept apart from the tests: Xlib's
// macros clash with GoogleTest's names).
#pragma once

enum class XWindowState { NoServer, Missing, Hidden, Shown };

// The state of the first window with this title on the display.
XWindowState XWindow_State(const char* display, const char* title);
