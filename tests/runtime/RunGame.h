// Old home of the game-running helper; includers should use tests/support/RunGame.h.
#pragma once

#include "../support/RunGame.h"
