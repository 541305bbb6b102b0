// The shipped levels: walls drawn exactly where the terrain is, and spots the truck fits into.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include <SDL.h>
#include <SDL_image.h>

#include <array>

#include "LevelDrawing.h"
#include "level/LevelStore.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path SOURCE = HAULERBAY_SOURCE_DIR;
const fs::path ASSETS = HAULERBAY_ASSET_DIR;
constexpr unsigned SHIPPED[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int SPOTS[] = {0, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2};

struct Seg {
    LevelPoint a, b;
};

double cross(LevelPoint o, LevelPoint a, LevelPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool intersects(const Seg& p, const Seg& q) {
    double d1 = cross(q.a, q.b, p.a), d2 = cross(q.a, q.b, p.b), d3 = cross(p.a, p.b, q.a), d4 = cross(p.a, p.b, q.b);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

double pointSegDist(LevelPoint p, const Seg& s) {
    double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    double t = std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - s.a.x - t * dx, p.y - s.a.y - t * dy);
}

double segDist(const Seg& p, const Seg& q) {
    if (intersects(p, q)) return 0;
    return std::min({pointSegDist(p.a, q), pointSegDist(p.b, q), pointSegDist(q.a, p), pointSegDist(q.b, p)});
}

// The wall pieces as the background drawing shows them: its 6 px "wall" lines.
std::vector<Seg> drawnWalls(const std::string& svg) {
    std::vector<Seg> out;
    std::regex line("<line class=\"wall\" x1=\"([-0-9.]+)\" y1=\"([-0-9.]+)\" x2=\"([-0-9.]+)\" y2=\"([-0-9.]+)\"/>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), line), end; it != end; ++it)
        out.push_back({{std::stod((*it)[1]), std::stod((*it)[2])}, {std::stod((*it)[3]), std::stod((*it)[4])}});
    return out;
}

// The two ends of a terrain box's long side, in pixels.
Seg recordEnds(const TerrainRecord& r) {
    double ax = -std::sin(r.rotation), ay = std::cos(r.rotation);  // the box's own x axis
    return {{(r.x - ax * r.width) * 30, (r.y - ay * r.width) * 30}, {(r.x + ax * r.width) * 30, (r.y + ay * r.width) * 30}};
}

// Outline of the largest rig (type 3) standing straight at a chassis point, heading `deg` (0 faces up):
// its cab reaches 50 px ahead of the chassis point, its trailer 152 px behind, 26 px to each side.
std::vector<Seg> rigOutline(double x, double y, double deg) {
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    auto P = [&](double lx, double ly) { return LevelPoint{x + lx * c - ly * s, y + lx * s + ly * c}; };
    LevelPoint k[] = {P(-26, -50), P(26, -50), P(26, 152), P(-26, 152)};
    return {{k[0], k[1]}, {k[1], k[2]}, {k[2], k[3]}, {k[3], k[0]}};
}

json builtSymbols(unsigned n) {
    std::ifstream in(ASSETS / "art" / "symbols" / ("level" + std::to_string(n) + ".json"));
    return json::parse(in);
}

}  // namespace

TEST(ShippedLevels, BackgroundWallsCoincideWithTheTerrain) {
    for (unsigned n : SHIPPED) {
        SCOPED_TRACE("level " + std::to_string(n));
        LevelDesign design = TiledLevel::load(SOURCE / "assets" / "levels" / ("level" + std::to_string(n) + ".tmj"));
        std::string svg = TiledLevel::backgroundSvg(design, SOURCE / "assets" / "art" / "svg" / "levels" / "decor");
        EXPECT_NE(svg.find("<g id=\"walls\" stroke=\"#62676e\" stroke-width=\"6\""), std::string::npos);
        std::vector<Seg> drawn = drawnWalls(svg);
        const auto& records = LevelStore::getLevel(n);
        ASSERT_EQ(drawn.size(), records.size());
        std::vector<bool> used(drawn.size(), false);
        for (size_t i = 0; i < records.size(); ++i) {
            Seg e = recordEnds(records[i]);
            bool found = false;
            for (size_t j = 0; j < drawn.size() && !found; ++j) {
                const Seg& d = drawn[j];
                double same = std::max(std::hypot(d.a.x - e.a.x, d.a.y - e.a.y), std::hypot(d.b.x - e.b.x, d.b.y - e.b.y));
                double swapped = std::max(std::hypot(d.a.x - e.b.x, d.a.y - e.b.y), std::hypot(d.b.x - e.a.x, d.b.y - e.a.y));
                if (!used[j] && std::min(same, swapped) < 0.5) used[j] = found = true;
            }
            EXPECT_TRUE(found) << "record " << i << " at (" << records[i].x << ", " << records[i].y
                               << ") has no wall drawn within 0.5 px of its ends";
        }
    }
}

TEST(ShippedLevels, LevelGraphicsHaveTheirChildrenAndSpotsFitInsideTheWalls) {
    for (unsigned n : SHIPPED) {
        SCOPED_TRACE("level " + std::to_string(n));
        json file = builtSymbols(n);
        const json& kids = file["symbols"]["Level" + std::to_string(n)]["children"];
        ASSERT_TRUE(kids.is_array());
        std::map<std::string, json> byName;
        int spots = 0;
        for (const auto& c : kids) {
            std::string name = c.value("name", "");
            byName[name] = c;
            if (name.rfind("parcare", 0) == 0) ++spots;
        }
        for (const char* required : {"bg", "pozitieMasina", "parcare1", "parcare2"})
            EXPECT_TRUE(byName.count(required)) << "missing child " << required;
        EXPECT_EQ(spots, SPOTS[n]);
        // The apron lies under the background, which comes next.
        EXPECT_EQ(kids[0]["type"], "rect");
        EXPECT_EQ(kids[1]["name"], "bg");
        // The picture, or the clip that holds it (level 10's lvlbg10).
        json picture = kids[1];
        if (picture.value("type", "") == "symbol") picture = file["symbols"][picture["symbol"].get<std::string>()]["children"][0];
        ASSERT_TRUE(picture.contains("src")) << picture.dump();
        EXPECT_TRUE(fs::exists(ASSETS / "png" / (picture["src"].get<std::string>() + ".jpg")));

        std::vector<Seg> walls;
        for (const auto& r : LevelStore::getLevel(n)) walls.push_back(recordEnds(r));
        for (const char* place : {"pozitieMasina", "parcare1", "parcare2", "parcare3"}) {
            if (!byName.count(place)) continue;
            const json& c = byName[place];
            double x = c["x"], y = c["y"], rot = c.value("rotation", 0.0);
            // Enclosed: a wall lies ahead in all four directions.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                Seg ray{{x, y}, {x + dx * 5000.0, y + dy * 5000.0}};
                EXPECT_TRUE(std::any_of(walls.begin(), walls.end(), [&](const Seg& w) { return intersects(ray, w); }))
                    << place << " is open towards (" << dx << ", " << dy << ")";
            }
            // The rig standing there clears every wall (walls are 3 px thick on each side of their line).
            for (const Seg& side : rigOutline(x, y, rot))
                for (const Seg& w : walls)
                    EXPECT_GT(segDist(side, w), 3.0) << "the truck at " << place << " touches the wall from ("
                                                     << w.a.x << ", " << w.a.y << ") to (" << w.b.x << ", " << w.b.y << ")";
        }
    }
}

// What the player sees as a wall is a wall: along every terrain box the rendered background shows the
// concrete barrier (its grey body or its light top), so no decoration hides one or paints floor over it.
TEST(ShippedLevels, WallPixelsLieUnderEveryTerrainBox) {
    for (unsigned n : SHIPPED) {
        SCOPED_TRACE("level " + std::to_string(n));
        fs::path png = ASSETS / "png" / "levels" / ("level" + std::to_string(n) + "_bg.jpg");
        SDL_Surface* raw = IMG_Load(png.string().c_str());
        ASSERT_TRUE(raw) << png << ": " << IMG_GetError();
        SDL_Surface* img = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(raw);
        ASSERT_TRUE(img);
        const double zoom = img->w / 1000.0;  // the background is drawn at twice the map's size
        auto pixel = [&](double x, double y) {
            int px = std::clamp(static_cast<int>(x * zoom), 0, img->w - 1), py = std::clamp(static_cast<int>(y * zoom), 0, img->h - 1);
            const Uint8* p = static_cast<const Uint8*>(img->pixels) + py * img->pitch + px * 4;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        auto near = [](std::array<int, 3> c, std::array<int, 3> ref) {
            return std::abs(c[0] - ref[0]) < 30 && std::abs(c[1] - ref[1]) < 30 && std::abs(c[2] - ref[2]) < 30;
        };
        const std::array<int, 3> body{0x62, 0x67, 0x6e}, top{0xe4, 0xe4, 0xde};
        int bad = 0;
        for (const auto& r : LevelStore::getLevel(n)) {
            Seg e = recordEnds(r);
            for (double t = 0.1; t < 0.95; t += 0.1) {
                double x = e.a.x + (e.b.x - e.a.x) * t, y = e.a.y + (e.b.y - e.a.y) * t;
                auto c = pixel(x, y);
                if (!near(c, body) && !near(c, top) && bad++ < 5)
                    ADD_FAILURE() << "no wall drawn at (" << x << ", " << y << "): colour " << c[0] << "," << c[1] << "," << c[2];
            }
        }
        EXPECT_EQ(bad, 0);
        SDL_FreeSurface(img);
    }
}

// Traffic lanes make sense: a driving car or a cyclist goes straight along its heading and comes back
// at the far border, so nothing solid lies on its line (the walls have openings where lanes pass), no
// spot lies under a lane, cyclists ride inside their 900 x 700 wrap box, and lanes and spots keep away
// from the top-left corner where an open barrier puts its box.
TEST(ShippedLevels, TrafficLanesCrossTheYardThroughOpeningsAndMissTheSpots) {
    for (unsigned n : SHIPPED) {
        SCOPED_TRACE("level " + std::to_string(n));
        LevelDesign design = TiledLevel::load(SOURCE / "assets" / "levels" / ("level" + std::to_string(n) + ".tmj"));
        std::vector<Seg> walls;
        for (const auto& w : design.walls) walls.push_back({w.a, w.b});
        for (const auto& m : design.markers) {
            bool cyclist = m.name == "biciclist";
            if (m.name != "pozitieBot" && m.name != "pozitieBotD" && !cyclist) continue;
            // The lane: the marker's line across the wrap box, as wide as the road user.
            double a = m.rotation * M_PI / 180, dx = std::sin(a), dy = -std::cos(a);
            double lo = cyclist ? -100 : -200, hiX = cyclist ? 900 : 1200, hiY = cyclist ? 700 : 1200;
            double half = cyclist ? 10 : 15;
            auto clip = [&](double t) { return LevelPoint{m.x + dx * t, m.y + dy * t}; };
            // The longest stretch of the line inside the box.
            double t0 = -5000, t1 = 5000;
            auto limit = [&](double p, double d, double minV, double maxV) {
                if (std::fabs(d) < 1e-9) return;
                double ta = (minV - p) / d, tb = (maxV - p) / d;
                t0 = std::max(t0, std::min(ta, tb));
                t1 = std::min(t1, std::max(ta, tb));
            };
            limit(m.x, dx, lo, hiX);
            limit(m.y, dy, lo, hiY);
            Seg lane{clip(t0), clip(t1)};
            if (cyclist) {
                EXPECT_TRUE(m.x > -100 && m.x < 900 && m.y > -100 && m.y < 700)
                    << "cyclist at (" << m.x << ", " << m.y << ") starts outside its wrap box";
            }
            for (const Seg& w : walls)
                EXPECT_GT(segDist(lane, w), half + 3) << m.name << " at (" << m.x << ", " << m.y
                                                      << ") drives into the wall from (" << w.a.x << ", " << w.a.y
                                                      << ") to (" << w.b.x << ", " << w.b.y << ")";
            for (const auto& s : design.markers) {
                if (s.name.rfind("parcare", 0) != 0) continue;
                for (const Seg& side : rigOutline(s.x, s.y, s.rotation))
                    EXPECT_GT(segDist(lane, side), half) << s.name << " lies under the lane of " << m.name << " at ("
                                                         << m.x << ", " << m.y << ")";
            }
            // The corner where open barriers wait.
            EXPECT_GT(pointSegDist({0, 0}, lane), 120) << m.name << " at (" << m.x << ", " << m.y << ")";
        }
        for (const auto& s : design.markers) {
            if (s.name.rfind("parcare", 0) == 0 || s.name.rfind("bariera", 0) == 0) {
                EXPECT_GT(std::hypot(s.x, s.y), 200) << s.name << " lies at the top-left corner";
            }
        }
    }
}
