// Linked into the test programs at the recorder's layer and above that run
// commands: the command tables, the leave sender and the recorder's wraps are
// registered before main, as the program's wiring registers them first thing
// at start-up. Both calls write constant-initialised data only, so the order
// among static initializers does not matter.
#include "frontend/command_rows.h"
#include "recorder/recorder.h"

static const bool commandTablesOn = (CommandRows_Register(), Recorder_InstallEventSlots(), true);
