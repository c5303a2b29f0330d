// Stand-in: the option buttons' two kept number buffers. Nothing formats
// numbers into them yet, so they stay zeroed; the software rasteriser's blend
// fallback reads them (wired in app/).
#include "ui/standins_option_numbers.h"

char16_t UiOptionButtonNumberBuffers[2][16];
