// Saving and loading the player's progress through the local key-value store.
#include "app/ProgressStore.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Quote.h"

namespace {

// The shortest text that reads back as `v`: 16, 2.5, -3, 1e+308.
std::string numberText(double v) {
    char buf[32];
#ifdef __EMSCRIPTEN__
    // The browser build's C++ library has no to_chars for doubles: the fewest digits that read back.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
#else
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("a number");
#endif
}

void loadField(platform::KeyValueStore& store, const char* key, int maxValue, int& field) {
    std::optional<double> v = store.getNumber(key);
    if (!v) return;
    // NaN fails both comparisons and so is refused here as well.
    if (!(*v >= 1 && *v <= maxValue) || std::trunc(*v) != *v) {
        // The level setup would index its tables with it; the file is kept before a save replaces it.
        store.keepCopyAside(platform::quoteValue(key) + " holds " + numberText(*v) + ", not a whole number from 1 to " +
                            std::to_string(maxValue) + "; it reads as absent");
        return;
    }
    field = static_cast<int>(*v);
}

}  // namespace

std::string progressStoreName(const std::string& gameName) { return gameName + "Progress"; }

void saveProgress(platform::KeyValueStore& store, const ProgressFields& fields) {
    store.setNumber("currentLevel", fields.currentLevel);
    store.setNumber("selectableLevel", fields.selectableLevel);
    store.setNumber("currentCar", fields.currentCar);
    store.setNumber("selectableCar", fields.selectableCar);
    // A failed write says so on stderr itself; the game goes on and the next win tries again.
    (void)store.flush();
}

void loadProgress(platform::KeyValueStore& store, ProgressFields& fields) {
    loadField(store, "currentLevel", PROGRESS_LEVELS, fields.currentLevel);
    loadField(store, "selectableLevel", PROGRESS_LEVELS, fields.selectableLevel);
    loadField(store, "currentCar", PROGRESS_CARS, fields.currentCar);
    loadField(store, "selectableCar", PROGRESS_CARS, fields.selectableCar);
}
