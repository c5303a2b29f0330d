// The audio services the start-up chain needs.
#pragma once
#include <cstdint>
uint32_t SdlAudio_Init();
void SdlAudio_Shutdown();
bool LoopingSounds_AllocateTable(uint32_t* error);
bool SoundSample_LoadFile(const char16_t* path, uint64_t* handle, uint32_t* error);
extern void* LoopingSoundTable;  // 256 rows of 24 bytes
