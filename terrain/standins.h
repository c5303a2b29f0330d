// The terrain and computer-player services the start-up chain needs.
#pragma once
#include <cstdint>
uint32_t FieldShadeTable_Build();
bool Ai_Load(uint32_t* error);
