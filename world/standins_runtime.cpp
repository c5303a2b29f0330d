// Stand-ins of pad refunds (see the header).
#include "world/standins_runtime.h"

int32_t AircraftPad_RefundValue(ModelRuntime*) { return 0; }
