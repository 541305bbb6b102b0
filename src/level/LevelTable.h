// How many levels the game has and how many parking spots each one holds; every count is read here.
#pragma once

#include <array>

namespace LevelTable {

// `totalLevels`: levels are numbered 1 to LEVEL_COUNT.
constexpr int LEVEL_COUNT = 15;

// `nrParcari`, indexed by level (entry 0 belongs to no level).
constexpr std::array<int, LEVEL_COUNT + 1> SPOTS = {0, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2};

}  // namespace LevelTable
