// The kept number buffers of the option buttons' number inserts.
#pragma once

// Inserts 0 and 1: 16 UTF-16 units each, kept between draws.
extern char16_t UiOptionButtonNumberBuffers[2][16];
