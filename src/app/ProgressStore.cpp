// Saving and loading the player's progress through the local key-value store.
#include "app/ProgressStore.h"

#include <cmath>

namespace {

void loadField(const platform::KeyValueStore& store, const char* key, int maxValue, int& field) {
    std::optional<double> v = store.getNumber(key);
    if (!v) return;
    // NaN fails both comparisons and so is refused here as well.
    if (!(*v >= 1 && *v <= maxValue) || std::trunc(*v) != *v) return;
    field = static_cast<int>(*v);
}

}  // namespace

std::string progressStoreName(const std::string& gameName) { return gameName + "Progress"; }

void saveProgress(platform::KeyValueStore& store, const ProgressFields& fields) {
    store.setNumber("currentLevel", fields.currentLevel);
    store.setNumber("selectableLevel", fields.selectableLevel);
    store.setNumber("currentCar", fields.currentCar);
    store.setNumber("selectableCar", fields.selectableCar);
    (void)store.flush();
}

void loadProgress(const platform::KeyValueStore& store, ProgressFields& fields) {
    loadField(store, "currentLevel", PROGRESS_LEVELS, fields.currentLevel);
    loadField(store, "selectableLevel", PROGRESS_LEVELS, fields.selectableLevel);
    loadField(store, "currentCar", PROGRESS_CARS, fields.currentCar);
    loadField(store, "selectableCar", PROGRESS_CARS, fields.selectableCar);
}
