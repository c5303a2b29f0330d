// Linked into every test program: each indexed search also runs the walk it
// stands for and stops the program at the first difference.
#include "core/index_check.h"

static const bool indexCheckOn = (IndexCheckEnabled = true);
