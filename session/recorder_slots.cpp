// The recorder's mode and event slots as the layers below it see them.
#include "session/recorder_slots.h"

uint32_t RecorderMode = kRecorderOff;
constinit RecorderEventSlotTable RecorderEventSlots = {};
