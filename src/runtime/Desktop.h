// The desktop runtime: a resizable window at 30 frames per second.
#pragma once

#include "runtime/Options.h"

int runDesktop(const Options& options);
