#pragma once

// The shell's fakes live in tests/support, shared with other subsystems' tests.
#include "../support/shellfakes.h"
