// PROVISIONAL: replaced with the report and stack dump.
#include "core/ptr32.h"
#include "core/log.h"
#include <cstdlib>
void Ptr32(uint64_t value) { Log_Write("Ptr32: pointer 0x%llX does not fit a 32-bit field", (unsigned long long)value); _Exit(245); }
