// The headless runtime: runs a script of commands against the game on a virtual clock.
#pragma once

#include <iosfwd>
#include <string>

#include "runtime/Options.h"

// Runs the script named in the options. Returns the process exit code: 0 at the end of the
// script, 2 on a bad script line (with its line number on stderr), 1 when the game cannot start.
int runHeadless(const Options& options, std::ostream& out);
