// The in-game options window (pages 3, 6 and 7 of the window stack over the
// game view): map and mouse behaviour, the side panel, the camera links, the
// scroll step, graphics and sound. Every change is written to the settings
// at once and, where the running game can follow it, applied at once; the
// shading size allocates the shading textures again and rolls back to the
// stored size when that fails. Opening the window pauses a local game. Main
// thread only; the live volumes it writes are read by the mixer and the
// movie thread, so they are stored atomically.
#pragma once

#include <cstdint>

struct UiNode;

// Opens or closes the options window by the checked state of the button
// it is given (the options button, or a window's close button after it
// set that state).
void InGameOptionsPage_Refresh(UiNode* button);
void InGameOptionsPage_OpenGraphics(UiNode* node);
void InGameOptionsPage_OpenSound(UiNode* node);

// Check boxes (their checked state) and option buttons.
void InGameOptions_SetMapMouseOptions(UiNode* box);
// Shows or hides the side panel (its stack's page, the tool stacks' first
// page, the game view's right margin and the page's layout) and stores the
// choice as bit 0x4 of map_mouse_options: the side-panel box and the Tab key.
void InGameOptions_SetSidePanelHidden(uint8_t* root, bool hidden);
void InGameOptions_SetAutoZoomOff(UiNode* box);
void InGameOptions_SetAutoRotationOff(UiNode* box);
void InGameOptions_SetLinkRotationWithZoom(UiNode* box);
void InGameOptions_SetLinkRotationWithTilt(UiNode* box);
void InGameOptions_SetHidePanel(UiNode* box);
void InGameOptions_SetShading(UiNode* box);
void InGameOptions_SetShadingSize(UiNode* option);
void InGameOptions_SetTextureQuality(UiNode* option);
void InGameOptions_SetMusic(UiNode* box);
void InGameOptions_SetSoundEffects(UiNode* box);
void InGameOptions_SetReverseStereo(UiNode* box);
// Sliders (their value).
void InGameOptions_SetScrollStep(UiNode* slider);
void InGameOptions_SetModelDetail(UiNode* slider);
void InGameOptions_SetEffectsVolume(UiNode* slider);
void InGameOptions_SetMovieVolume(UiNode* slider);
void InGameOptions_SetMusicVolume(UiNode* slider);
void InGameOptions_SetMovieAlternateVolume(UiNode* slider);

// The shading size option for a half size and depth: (32, 16) 1, (32, 32)
// 2, other depths with 32 option 0; (64, 32) 4, other depths with 64
// option 3; any other half size 5.
uint32_t InGameOptions_ShadingOption(uint32_t halfSize, uint32_t depth);
// The sound widgets by the effects and music bits.
void InGameOptions_ApplySoundRule(UiNode* root, bool effects, bool music);

// Fills the 28 callbacks of action page 0x12 (0x1200..0x121B) with their
// handlers' addresses (start-up).
void InGameOptionsPage_FillCallbacks(uint32_t* page);
