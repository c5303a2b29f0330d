// The end of the program when an address does not fit a 32-bit field.
#include "core/ptr32.h"

#include "core/diagnostics.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "os/process.h"

void Ptr32(uint64_t value) {
    Log_Write("Ptr32: pointer 0x%llX does not fit a 32-bit field", static_cast<unsigned long long>(value));
    LowMemory_Report("at the Ptr32 overflow");
    Diagnostics_LogStackDump("Ptr32 overflow stack", static_cast<uint32_t>(value));
    OsProcess_Exit(245);
}
