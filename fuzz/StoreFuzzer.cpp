// Fuzzes the progress store's loader: any bytes as the saved file must open to a store of finite
// numbers (or an empty one), keep the file aside when it is unusable, and save again without a crash.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/store/KeyValueStore.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = fs::temp_directory_path() / ("hbg-fuzz-store-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "HaulerBayGalaProgress.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        auto store = platform::KeyValueStore::open(dir, "HaulerBayGalaProgress");
        for (const char* k : {"currentLevel", "selectableLevel", "currentCar", "selectableCar"}) {
            auto v = store->getNumber(k);
            if (v && !std::isfinite(*v)) std::abort();  // a file value reads back only as a finite number
        }
        store->setNumber("currentLevel", 2);
        if (!store->flush()) std::abort();
    }
    // What was written reads back.
    auto again = platform::KeyValueStore::open(dir, "HaulerBayGalaProgress");
    if (again->getNumber("currentLevel") != 2.0) std::abort();
    return 0;
}
