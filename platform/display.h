// Display: renderer choice, the display layer's link of the set-mode chain,
// the frame buffer and presentation.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// The SDL renderer that shows the software frame.
extern SDL_Renderer* MainWindowRenderer;

uint32_t Renderers_Select();
uint32_t Display_SetMode(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width, uint32_t* error);
void Display_Present(struct RasterSurface* surface);
void Display_Shutdown();
void Display_EnterMoviePlayback();
void Display_LeaveMoviePlayback(uint32_t flags);
uint32_t DisplayOptions_RendererIndex();
void DisplayOptions_SetRenderer(uint32_t modeIndex);
