// Damaged art and level files with numbers far out of range: refused with a message naming the file,
// never an abort inside the physics engine, a NaN run or a memory-filling allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../support/RunGame.h"

using namespace rungame;
using nlohmann::json;

namespace {

const fs::path BUILT_ASSETS = HAULERBAY_ASSET_DIR;

// A copy of the built art library under `dir`, with the file `patched` (relative to the library)
// changed by `change`. The symbol files and maps are copied; the big folders (pictures, sounds) are
// linked, whole, so that the library finds its pictures under their own names.
fs::path damagedLibrary(const TempDir& dir, const std::string& patched, const std::function<void(json&)>& change) {
    fs::path out = dir / "assets";
    fs::create_directories(out);
    for (auto& e : fs::directory_iterator(BUILT_ASSETS)) {
        std::string top = e.path().filename().string();
        if (top == "art" || top == "levels") fs::copy(e.path(), out / top, fs::copy_options::recursive);
        else fs::create_directory_symlink(e.path(), out / top);
    }
    json j = json::parse(slurp(BUILT_ASSETS / patched));
    change(j);
    std::ofstream(out / patched) << j.dump();
    return out;
}

// Applies `f` to every outline vertex p1..p8 of the first vehicle.
void eachOutlineVertex(json& vehicles, const std::function<void(json&)>& f) {
    for (auto& c : vehicles["symbols"]["MasinaActor"]["children"]) {
        std::string n = c.value("name", "");
        if (n.size() == 2 && n[0] == 'p' && n[1] >= '1' && n[1] <= '8' && c.value("from", 1) == 1) f(c);
    }
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

struct DamageCase {
    std::string what;
    std::string file;  // relative to the library
    std::function<void(json&)> change;
    std::string mentions;  // a part of the message besides the file's name
};

// Each case used to abort in Box2D (exit 134), run the truck at NaN, fill memory or cast an
// out-of-range double to int. Now the run ends (or the level is refused) with a line that names the file.
TEST(HeadlessAssets, OutOfRangeNumbersAreRefusedNamingTheFile) {
    const std::vector<DamageCase> cases = {
        {"outline moved 1e5 px", "art/symbols/vehicles.json",
         [](json& j) { eachOutlineVertex(j, [](json& c) { c["x"] = c["x"].get<double>() + 1e5; }); }, "'x'"},
        {"outline moved 5000 px, within the file's bounds", "art/symbols/vehicles.json",
         [](json& j) { eachOutlineVertex(j, [](json& c) { c["x"] = c["x"].get<double>() + 5000; }); },
         "from the vehicle's origin"},
        {"outline scaled to 1e30", "art/symbols/vehicles.json",
         [](json& j) {
             eachOutlineVertex(j, [](json& c) {
                 c["x"] = c["x"].get<double>() * 1e30;
                 c["y"] = c["y"].get<double>() * 1e30;
             });
         },
         "outside"},
        {"outline scaled by 1e19", "art/symbols/vehicles.json",
         [](json& j) {
             eachOutlineVertex(j, [](json& c) {
                 c["x"] = c["x"].get<double>() * 1e19;
                 c["y"] = c["y"].get<double>() * 1e19;
             });
         },
         "outside"},
        {"actor scaled by 1e19", "art/symbols/vehicles.json",
         [](json& j) { j["symbols"]["Masina"]["children"][0]["scaleX"] = 1e19; }, "'scaleX'"},
        {"frames 2147483647 with stopAll", "art/symbols/vehicles.json",
         [](json& j) {
             j["symbols"]["MasinaActor"]["frames"] = 2147483647;
             j["symbols"]["MasinaActor"]["stopAll"] = true;
         },
         "'frames'"},
        {"frames 1e300", "art/symbols/vehicles.json", [](json& j) { j["symbols"]["MasinaActor"]["frames"] = 1e300; },
         "'frames'"},
        {"child span to 1e300", "art/symbols/vehicles.json",
         [](json& j) { j["symbols"]["MasinaActor"]["children"][0]["to"] = 1e300; }, "'to'"},
        {"nesting that multiplies to ten billion objects", "art/symbols/vehicles.json",
         [](json& j) {
             for (int n = 0; n < 10; ++n) {
                 json children = json::array();
                 for (int k = 0; k < 10; ++k)
                     children.push_back(n < 9 ? json{{"type", "symbol"}, {"symbol", "Nest" + std::to_string(n + 1)}}
                                              : json{{"type", "marker"}, {"w", 1}, {"h", 1}});
                 j["symbols"]["Nest" + std::to_string(n)] = {{"children", children}};
             }
             j["symbols"]["Masina"]["children"].push_back({{"type", "symbol"}, {"symbol", "Nest0"}});
         },
         "display objects"},
        {"a symbol inside itself, two steps down", "art/symbols/vehicles.json",
         [](json& j) {
             j["symbols"]["LoopA"] = {{"children", {{{"type", "symbol"}, {"symbol", "LoopB"}}}}};
             j["symbols"]["LoopB"] = {{"children", {{{"type", "symbol"}, {"symbol", "LoopA"}}}}};
         },
         "contains itself"},
        {"wall 1e30 px long", "levels/level1.tmj",
         [](json& j) {
             for (auto& l : j["layers"])
                 if (l["name"] == "walls") l["objects"][0]["polygon"][1]["x"] = 1e30;
         },
         "outside the map"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::path assets = damagedLibrary(dir, c.file, c.change);
        Result r = runScript("level 1\nframes 60\ndump\n", dir, {"--assets", assets.string()});
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_NE(r.exitCode, -1);
        EXPECT_TRUE(contains(r.err, fs::path(c.file).filename().string())) << r.err;
        EXPECT_TRUE(contains(r.err, c.mentions)) << r.err;
        // Whatever ran, it ran on finite numbers.
        for (const json& d : r.dumps) {
            if (d["level"].is_null()) continue;
            for (const json& v : {d["level"]["life"], d["level"]["truck"]["x"], d["level"]["truck"]["y"]})
                EXPECT_TRUE(v.is_number() && std::isfinite(v.get<double>())) << d;
        }
    }
}
