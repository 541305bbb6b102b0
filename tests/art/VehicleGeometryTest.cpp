// Geometry of the three player vehicles in vehicles.json: outlines Box2D accepts, usable marker sizes, a hitch
// inside the trailer's front, and a cab outline that no trailer wheel can reach while the trailer folds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

struct Vec {
    double x = 0, y = 0;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec rotated(Vec v, double a) { return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)}; }

using Polygon = std::vector<Vec>;

// Smallest gap between two convex polygons along their edge normals; negative when they overlap.
// It never exceeds the true distance, so a positive value is a safe clearance.
double separation(const Polygon& a, const Polygon& b) {
    double best = -INFINITY;
    for (const Polygon* p : {&a, &b}) {
        for (size_t i = 0; i < p->size(); ++i) {
            Vec e = (*p)[(i + 1) % p->size()] - (*p)[i];
            double len = std::hypot(e.x, e.y);
            Vec n{-e.y / len, e.x / len};
            double minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
            for (Vec v : a) minA = std::min(minA, dot(v, n)), maxA = std::max(maxA, dot(v, n));
            for (Vec v : b) minB = std::min(minB, dot(v, n)), maxB = std::max(maxB, dot(v, n));
            best = std::max(best, std::max(minB - maxA, minA - maxB));
        }
    }
    return best;
}

// A marker as the game reads it: centre and size in the actor's (chassis body's) pixels.
struct Box {
    Vec c;
    double w = 0, h = 0;
};

Polygon corners(const Box& b, Vec pivot, double angle) {
    Polygon out;
    for (Vec d : {Vec{-b.w / 2, -b.h / 2}, Vec{b.w / 2, -b.h / 2}, Vec{b.w / 2, b.h / 2}, Vec{-b.w / 2, b.h / 2}})
        out.push_back(pivot + rotated(b.c + d - pivot, angle));
    return out;
}

bool onFrame(const json& child, int frame) {
    int from = child.value("from", 1);
    int to = child.value("to", INT_MAX);
    return from <= frame && frame <= to;
}

class VehicleGeometry : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(HAULERBAY_SOURCE_DIR "/assets/art/symbols/vehicles.json");
        ASSERT_TRUE(in) << "cannot open vehicles.json";
        symbols_ = json::parse(in).at("symbols");
    }

    void SetUp() override {
        type_ = GetParam();
        const json* actorChild = named(symbols_.at("Masina").at("children"), "actor", 1);
        ASSERT_NE(actorChild, nullptr) << "Masina has no child 'actor'";
        actor_ = symbols_.at(actorChild->at("symbol").get<std::string>());
    }

    // The child called name on the given frame, or null.
    static const json* named(const json& children, const std::string& name, int frame) {
        const json* found = nullptr;
        for (const json& c : children)
            if (c.value("name", "") == name && onFrame(c, frame)) found = &c;
        return found;
    }

    const json& actorChildren() const { return actor_.at("children"); }

    // A marker of the actor frame, or of the actor's child clip `remorca` converted to actor coordinates.
    std::optional<Box> marker(const std::string& name, bool inTrailerClip = false) const {
        const json* m = nullptr;
        double ox = 0, oy = 0, rot = 0, sx = 1, sy = 1;
        if (inTrailerClip) {
            const json* clip = named(actorChildren(), "remorca", type_);
            if (!clip || clip->value("type", "") != "symbol") return std::nullopt;
            ox = clip->value("x", 0.0), oy = clip->value("y", 0.0), rot = clip->value("rotation", 0.0) * M_PI / 180;
            sx = clip->value("scaleX", 1.0), sy = clip->value("scaleY", 1.0);
            m = named(symbols_.at(clip->at("symbol").get<std::string>()).at("children"), name, 1);
        } else {
            m = named(actorChildren(), name, type_);
        }
        if (!m || m->value("type", "") != "marker") return std::nullopt;
        Vec local{m->value("x", 0.0) * sx, m->value("y", 0.0) * sy};
        return Box{rotated(local, rot) + Vec{ox, oy}, m->value("w", 0.0) * sx, m->value("h", 0.0) * sy};
    }

    Polygon outline(const std::string& prefix) const {
        Polygon p;
        for (int i = 1; i <= 8; ++i) {
            auto m = marker(prefix + std::to_string(i));
            EXPECT_TRUE(m) << "type " << type_ << ": no marker " << prefix << i;
            if (m) p.push_back(m->c);
        }
        return p;
    }

    static json symbols_;
    json actor_;
    int type_ = 0;
};

json VehicleGeometry::symbols_;

TEST(VehicleArt, ActorHasOneStoppedFramePerVehicleType) {
    std::ifstream in(HAULERBAY_SOURCE_DIR "/assets/art/symbols/vehicles.json");
    json symbols = json::parse(in).at("symbols");
    const json& masina = symbols.at("Masina");
    ASSERT_EQ(masina.at("children").size(), 1u);
    const json& child = masina.at("children")[0];
    EXPECT_EQ(child.value("name", ""), "actor");
    for (const char* k : {"x", "y", "rotation"}) EXPECT_EQ(child.value(k, 0.0), 0.0) << k;
    for (const char* k : {"scaleX", "scaleY"}) EXPECT_EQ(child.value(k, 1.0), 1.0) << k;
    const json& actor = symbols.at(child.at("symbol").get<std::string>());
    EXPECT_EQ(actor.value("frames", 0), 3);
    EXPECT_TRUE(actor.value("stopAll", false));
}

TEST_P(VehicleGeometry, OutlinesAreStrictlyConvexWithDistinctVertices) {
    for (const std::string prefix : {"p", "pc"}) {
        SCOPED_TRACE("type " + std::to_string(type_) + " outline " + prefix);
        Polygon p = outline(prefix);
        ASSERT_EQ(p.size(), 8u);
        double area = 0;
        int turn = 0;
        for (size_t i = 0; i < 8; ++i) {
            Vec a = p[i], b = p[(i + 1) % 8], c = p[(i + 2) % 8];
            for (size_t j = i + 1; j < 8; ++j)
                EXPECT_GT(std::hypot(p[j].x - a.x, p[j].y - a.y), 1.0) << "vertices " << i + 1 << " and " << j + 1;
            area += cross(a, b) / 2;
            // Each vertex stands at least half a pixel off the line through its neighbours, all turning one way.
            double c2 = cross(b - a, c - b);
            double offLine = std::fabs(cross(c - a, b - a)) / std::hypot(c.x - a.x, c.y - a.y);
            EXPECT_GT(offLine, 0.5) << "vertex " << (i + 1) % 8 + 1 << " is (nearly) collinear";
            int s = c2 > 0 ? 1 : -1;
            if (turn == 0) turn = s;
            EXPECT_EQ(s, turn) << "outline is not convex at vertex " << (i + 1) % 8 + 1;
        }
        EXPECT_GT(std::fabs(area), 100.0);
    }
}

TEST_P(VehicleGeometry, BodyMarkersExistWithSizesThatSurviveTruncation) {
    // createObject halves each size and truncates it to whole pixels; a zero half extent is a box Box2D refuses.
    const std::vector<std::pair<std::string, bool>> markers = {
        {"roataFataSt", false}, {"roataFataDr", false}, {"roataSpateSt", false}, {"roataSpateDr", false},
        {"carlig", false},      {"remorca", true},      {"roataRemorcaSt", true}, {"roataRemorcaDr", true}};
    for (const auto& [name, inClip] : markers) {
        auto m = marker(name, inClip);
        ASSERT_TRUE(m) << "type " << type_ << ": no marker " << name;
        EXPECT_GE(std::trunc(m->w / 2), 1.0) << "type " << type_ << " " << name;
        EXPECT_GE(std::trunc(m->h / 2), 1.0) << "type " << type_ << " " << name;
    }
    // Left wheels on the left, right wheels on the right, front ahead of rear.
    EXPECT_LT(marker("roataFataSt")->c.x, 0);
    EXPECT_GT(marker("roataFataDr")->c.x, 0);
    EXPECT_LT(marker("roataSpateSt")->c.x, 0);
    EXPECT_GT(marker("roataSpateDr")->c.x, 0);
    EXPECT_LT(marker("roataFataSt")->c.y, marker("roataSpateSt")->c.y);
    EXPECT_LT(marker("roataRemorcaSt", true)->c.x, 0);
    EXPECT_GT(marker("roataRemorcaDr", true)->c.x, 0);
}

TEST_P(VehicleGeometry, HitchSitsOnTheCentreLineInTheTrailersFrontPart) {
    auto hitch = marker("carlig");
    auto trailer = marker("remorca", true);
    auto rearWheel = marker("roataSpateSt");
    ASSERT_TRUE(hitch && trailer && rearWheel);
    Vec h = hitch->c;
    double front = trailer->c.y - trailer->h / 2;
    EXPECT_NEAR(h.x, trailer->c.x, 0.5);
    EXPECT_NEAR(h.x, 0.0, 0.5);
    EXPECT_GT(h.y, rearWheel->c.y) << "hitch ahead of the rear axle";
    EXPECT_GT(h.y, front + 2) << "the trailer box does not reach past the hitch";
    EXPECT_LT(h.y, front + trailer->h / 4) << "hitch is not in the trailer's front part";
    // The trailer stays behind the cab.
    double cabRear = -INFINITY;
    for (Vec v : outline("pc")) cabRear = std::max(cabRear, v.y);
    EXPECT_GT(front, cabRear);
}

TEST_P(VehicleGeometry, TrailerWheelsClearTheCabAtEveryFoldAngle) {
    // The cab outline collides with the trailer wheels (sensors that cost life), so they must never meet.
    Polygon cab = outline("pc");
    auto hitch = marker("carlig");
    ASSERT_TRUE(hitch);
    for (const std::string name : {"roataRemorcaSt", "roataRemorcaDr"}) {
        auto wheel = marker(name, true);
        ASSERT_TRUE(wheel) << name;
        double worst = INFINITY, worstAngle = 0;
        for (int i = -200; i <= 200; ++i) {
            double fold = i * 0.01;
            double gap = separation(cab, corners(*wheel, hitch->c, fold));
            if (gap < worst) worst = gap, worstAngle = fold;
        }
        EXPECT_GT(worst, 4.0) << "type " << type_ << " " << name << " comes within " << worst
                              << " px of the cab at fold " << worstAngle << " rad";
    }
}

TEST_P(VehicleGeometry, TrailerBoxSwingsClearOfTheCab) {
    // Chassis and trailer are jointed and never collide, but the trailer is drawn on top: folding it
    // must not lay it over the cab.
    Polygon cab = outline("pc");
    auto hitch = marker("carlig");
    auto trailer = marker("remorca", true);
    ASSERT_TRUE(hitch && trailer);
    for (int i = -200; i <= 200; ++i) {
        double fold = i * 0.01;
        double gap = separation(cab, corners(*trailer, hitch->c, fold));
        ASSERT_GT(gap, 1.0) << "type " << type_ << ": trailer box over the cab at fold " << fold << " rad";
    }
}

TEST_P(VehicleGeometry, WheelDrawingsHaveTheirMarkersSize) {
    // The game draws wheels unscaled at their body's place, so the drawing must be the marker's size.
    auto svgSize = [](const std::string& symbol) {
        const json& child = symbols_.at(symbol).at("children").at(0);
        std::ifstream svg(std::string(HAULERBAY_SOURCE_DIR "/assets/art/svg/") + child.at("src").get<std::string>() +
                          ".svg");
        std::stringstream ss;
        ss << svg.rdbuf();
        std::smatch m;
        std::string text = ss.str();
        std::regex root(R"re(<svg[^>]*\swidth="([\d.]+)"[^>]*\sheight="([\d.]+)")re");
        EXPECT_TRUE(std::regex_search(text, m, root)) << symbol << ": drawing has no size";
        return m.empty() ? std::array<double, 2>{0, 0} : std::array<double, 2>{std::stod(m[1]), std::stod(m[2])};
    };
    const std::map<std::string, std::pair<std::string, bool>> pairs = {
        {"roataFataSt", {"Roata", false}},   {"roataFataDr", {"Roata", false}},
        {"roataSpateSt", {"Roata", false}},  {"roataSpateDr", {"Roata", false}},
        {"roataRemorcaSt", {"RoataRemorcaSt", true}}, {"roataRemorcaDr", {"RoataRemorcaDr", true}}};
    for (const auto& [name, drawing] : pairs) {
        auto m = marker(name, drawing.second);
        ASSERT_TRUE(m) << name;
        auto size = svgSize(drawing.first);
        EXPECT_EQ(size[0], m->w) << "type " << type_ << " " << name;
        EXPECT_EQ(size[1], m->h) << "type " << type_ << " " << name;
    }
}

TEST_P(VehicleGeometry, ShadowsLieBelowTheirDrawings) {
    // The game moves `umbra` and `umbraRemorca` every frame; each must sit under an image it shades.
    auto shadowBelowADrawing = [](const json& children, const std::string& shadow, int frame) {
        int shadowAt = -1, lastImage = -1;
        for (size_t i = 0; i < children.size(); ++i) {
            const json& c = children[i];
            if (!onFrame(c, frame) || c.value("type", "") != "image") continue;
            if (c.value("name", "") == shadow) shadowAt = static_cast<int>(i);
            else lastImage = static_cast<int>(i);
        }
        return shadowAt >= 0 && lastImage > shadowAt;
    };
    EXPECT_TRUE(shadowBelowADrawing(actorChildren(), "umbra", type_)) << "type " << type_;
    const std::string trailer = "graficaRemorca" + std::to_string(type_);
    ASSERT_TRUE(symbols_.contains(trailer));
    EXPECT_TRUE(shadowBelowADrawing(symbols_.at(trailer).at("children"), "umbraRemorca", 1)) << trailer;
}

INSTANTIATE_TEST_SUITE_P(Types, VehicleGeometry, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

}  // namespace
