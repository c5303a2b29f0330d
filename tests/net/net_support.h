// Shared helpers of the network tests: a log capture.
#pragma once

#include "tests/fixtures/log_capture.h"
