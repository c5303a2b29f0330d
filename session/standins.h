// The session services the start-up chain needs.
#pragma once
void LevelPackage_MountAndRegisterTexts(const char16_t* name);
