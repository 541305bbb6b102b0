// The player's saved progress: the four numbers that survive a restart, and the rules for reading them back.
#pragma once

#include <string>

#include "level/LevelTable.h"
#include "platform/store/KeyValueStore.h"

// Level and vehicle counts (`totalLevels`, `nrmasina`): a stored value outside them is not progress.
constexpr int PROGRESS_LEVELS = LevelTable::LEVEL_COUNT;
constexpr int PROGRESS_CARS = 3;

struct ProgressFields {
    int currentLevel;
    int selectableLevel;
    int currentCar;
    int selectableCar;

    bool operator==(const ProgressFields&) const = default;
};

// `gameName` followed by "Progress".
std::string progressStoreName(const std::string& gameName);

// Writes all four fields and asks for the write to disk at once; nothing is shown to the player
// about the outcome (a failure is named on stderr by the store).
void saveProgress(platform::KeyValueStore& store, const ProgressFields& fields);

// Each key the store holds replaces its field; an absent key leaves the field as it is.
// A value outside its range or not a whole number counts as absent, since the level setup
// would index its tables with it; the store keeps a copy of the file aside and says so.
// Values that merely disagree with each other are taken as they are.
void loadProgress(platform::KeyValueStore& store, ProgressFields& fields);
