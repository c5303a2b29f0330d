/*
 * Warps the pointer over one X connection, opened on first call.
 */
#include "tests/frontend/e2e/x_pointer.h"

#include <X11/Xlib.h>

bool XPointer_MoveTo(int x, int y) {
    static Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    // Unflushed, the warp could wait in Xlib's buffer.
    XFlush(display);
    return true;
}
