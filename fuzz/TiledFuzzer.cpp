// Fuzzes the Tiled map reader: any text must give a level design whose terrain records are finite boxes
// of a sane size, or a LevelDesignError, and nothing else.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "level/TiledLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        LevelDesign d = TiledLevel::parse(text, "fuzz.tmj");
        for (const auto& r : TiledLevel::terrainRecords(d)) {
            for (double v : {r.x, r.y, r.width, r.height, r.rotation})
                if (!std::isfinite(v)) std::abort();
            // A wall lies within the reach of a map (metres; the map is at most 8000 px).
            if (std::fabs(r.x) > 1000 || std::fabs(r.y) > 1000 || r.width > 1000) std::abort();
        }
    } catch (const LevelDesignError&) {
    }
    return 0;
}
