// The game-data services the start-up chain needs.
#pragma once
#include <cstdint>
// Loads a text page file whole (0, the load's error, or 51 for a file that
// is no text page); failures are logged.
uint32_t TextPage_Load(uint32_t page, const char16_t* path);
// The error-text lookup of the fatal path (see ErrorTextHook_Lookup).
const char16_t* TextPage_LookupErrorText(uint32_t error);
void TextLanguage_Select(uint32_t code);
bool TextLanguage_IsGerman();
void RichText_BindPlaceholder(uint32_t textId, uint32_t placeholder, const char16_t* text);
void RichText_BindCode26Pointers(uint32_t textId, void* imageSet);
