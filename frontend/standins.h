// The frontend services the start-up chain needs.
#pragma once
#include <cstdint>
bool FrontendMainLoop(uint32_t start, uint32_t* error);
void* FrontendPageRoot();
const uint32_t* UiAction_HandlerTable(uint32_t page);
