// Screenshots: the frame read back through the capture hook as a one-image
// gfx asset, encoded as PCX and written atomically as screen00.pcx onward.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSingleImageHeaderBytes = 544;  // the data-file header and one image row

// Fills the 544-byte header of a gfx asset holding one width x height image of
// 32-bit pixels from offset 544; `size` is the whole asset's size.
void GfxImage_InitSingleImageHeader(void* buffer, uint32_t size, uint32_t width, uint32_t height);

// Saves the current frame as the next free screenNN.pcx (ScreenshotName). A
// failed capture, encoding or write saves nothing and keeps the name; when all
// hundred names are taken nothing is saved (logged), no file is overwritten.
void Screenshot_Save();
