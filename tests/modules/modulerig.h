#pragma once
// The module rig moved to tests/support/; this name stays for the suites
// that still include it from here.
#include "support/modulerig.h"
