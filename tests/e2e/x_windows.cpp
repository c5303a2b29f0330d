/*
 * Finds a window by its title and tells whether it can be seen. XWindow_State opens a connection
 * for this one call, lets mapState walk the window tree depth first from the default root, and
 * closes the connection before it turns the result into an XWindowState. No connection or window
 * id is kept between calls.
 */
#include "tests/e2e/x_windows.h"

#include <X11/Xlib.h>

#include <cstring>

// The map state of the first window named `title` in the tree below `window`;
// -1 when there is none.
static int mapState(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        bool match = strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes attributes{};
        if (match && XGetWindowAttributes(display, window, &attributes) != 0) return attributes.map_state;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int state = -1;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        // -1 also means "keep looking", so the first match ends the search at every level.
        for (unsigned int i = 0; i < count && state == -1; ++i) state = mapState(display, children[i], title);
        if (children != nullptr) XFree(children);
    }
    return state;
}

XWindowState XWindow_State(const char* displayName, const char* title) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return XWindowState::NoServer;
    int state = mapState(display, DefaultRootWindow(display), title);
    XCloseDisplay(display);
    if (state == -1) return XWindowState::Missing;
    // A window that is mapped below an unmapped ancestor is IsUnviewable, so it counts as Hidden
    // too.
    return state == IsViewable ? XWindowState::Shown : XWindowState::Hidden;
}
