// The web front: the game in a browser page (an emscripten build), driven by the page's animation frames.
#pragma once

#include "runtime/Options.h"

// Reads the saved progress back from the browser's storage, then starts the game and its frame loop
// and returns at once; the page goes on running it.
int runWeb(const Options& options);
