// The frame buffer's channel layout: 8-8-8 with red at 16, green at 8 and
// blue at 0, the layout of the ARGB8888 frame the display shows.
#include "platform/display.h"

ScreenPixelFormatRecord ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
