// The headless state dump: one JSON object on one line.
#pragma once

#include <string>

class Main;

std::string dumpJson(Main& main, int frame);
