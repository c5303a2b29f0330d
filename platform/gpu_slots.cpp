// Storage of the GPU renderer's slots; empty until the GPU renderer installs them.
#include "platform/gpu_slots.h"

GpuRendererSlotTable GpuRendererSlots;
