// Terrain store: level bounds, wall-to-record conversion, and the boxes built in a real Box2D world.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "level/LevelStore.h"

namespace {

// Checks the terrain store without a running game: wall segments in pixels become records in
// metres, records become Box2D bodies, and loaded maps are kept per level. A record holds the
// centre, half the length as its width, half the thickness as its height, and a rotation a quarter
// turn below the body's angle. The tests of the two conversions share the same horizontal and
// slanted walls, so the output of one matches the input of the other. Each world is local to its
// test and has no gravity, but the asset folder is static and must be set back after a change.
constexpr double PI = 3.14159265358979323846;

// Fills in what wallRecord also gives for a wall, so hand-made records match loaded ones. The
// width is a half length and the height of 0.1 a half thickness, both in metres.
TerrainRecord rect(double x, double y, double rotation, double width, const std::string& name = "terrain") {
    TerrainRecord r;
    r.x = x;
    r.y = y;
    r.rotation = rotation;
    r.width = width;
    r.height = 0.1;
    r.type = "rectangle";
    r.name = name;
    r.showLast = true;
    return r;
}

// Box2D puts a new body at the head of its list. Inserting each one at the front turns the order
// round again, so entry i belongs to record i.
std::vector<b2Body*> bodies(b2World& w) {
    std::vector<b2Body*> out;
    for (b2Body* b = w.GetBodyList(); b; b = b->GetNext()) out.insert(out.begin(), b);  // creation order
    return out;
}

// World-space bounds of the corners of a body's single box fixture.
b2AABB box(b2Body* b) {
    auto* poly = static_cast<b2PolygonShape*>(b->GetFixtureList()->GetShape());
    b2AABB aabb;
    // Starts from a real corner, since bounds starting at zero would take in the world's origin
    // too.
    aabb.lowerBound = aabb.upperBound = b->GetWorldPoint(poly->m_vertices[0]);
    for (int i = 1; i < poly->m_count; ++i) {
        b2Vec2 p = b->GetWorldPoint(poly->m_vertices[i]);
        aabb.lowerBound = b2Min(aabb.lowerBound, p);
        aabb.upperBound = b2Max(aabb.upperBound, p);
    }
    return aabb;
}

}  // namespace

TEST(LevelStore, LevelsOutsideOneToFifteenAreEmpty) {
    // 0 and 16 lie just outside the range; a level out of range gives an empty list instead of
    // failing.
    EXPECT_TRUE(LevelStore::getLevel(0).empty());
    EXPECT_TRUE(LevelStore::getLevel(16).empty());
    EXPECT_TRUE(LevelStore::getLevel(1000).empty());
    for (unsigned level : {1u, 2u, 3u}) EXPECT_FALSE(LevelStore::getLevel(level).empty()) << "level " << level;
}

TEST(LevelStore, WallSegmentsBecomeOneRecordEach) {
    // Pixels are divided by 30 and rounded to three decimals. The horizontal wall is centred on x
    // 502.5, which gives 16.75, and is 997.02 px or 33.234 m long, which gives a width of 16.617.
    struct Case {
        const char* what;
        LevelPoint a, b;
        double x, y, rotation, width;
    };
    // The slanted wall is built from its centre outwards: half its length is 1.138 m, or 34.14 px,
    // along the angle in both directions.
    const double c = std::cos(0.3128), s = std::sin(0.3128), half = 1.138 * 30;
    const Case cases[] = {
        // The bottom wall of a 1000 px yard: horizontal, 33.234 m long.
        {"horizontal", {3.99, 999}, {1001.01, 999}, 16.75, 33.3, 1.571, 16.617},
        {"horizontal, drawn right to left", {1001.01, 999}, {3.99, 999}, 16.75, 33.3, 1.571, 16.617},
        {"vertical", {120, 100}, {120, 400}, 4, 8.333, 0, 5},
        {"vertical, drawn upwards", {120, 400}, {120, 100}, 4, 8.333, 0, 5},
        // Centre (492.51, 801.51) px at 0.3128 rad, 2.276 m long.
        {"slanted", {492.51 - half * c, 801.51 - half * s}, {492.51 + half * c, 801.51 + half * s}, 16.417, 26.717,
         -1.258, 1.138},
    };
    for (const auto& k : cases) {
        TerrainRecord r = TiledLevel::wallRecord({k.a, k.b, 1});
        EXPECT_DOUBLE_EQ(r.x, k.x) << k.what;
        EXPECT_DOUBLE_EQ(r.y, k.y) << k.what;
        // The drawing direction must not matter: both horizontal cases give +1.571 and both
        // vertical ones 0. The slanted wall gives 0.3128 less a quarter turn, which is -1.258.
        EXPECT_DOUBLE_EQ(r.rotation, k.rotation) << k.what;
        EXPECT_DOUBLE_EQ(r.width, k.width) << k.what;
        EXPECT_EQ(r.height, 0.1) << k.what;
        EXPECT_EQ(r.type, "rectangle") << k.what;
        EXPECT_EQ(r.name, "terrain") << k.what;
        EXPECT_EQ(r.bodyType, 0) << k.what;
        EXPECT_EQ(r.showLast, std::optional<bool>(true)) << k.what;
    }
}

TEST(LevelStore, RecordsBuildBoxesAtRotationPlusHalfPi) {
    b2World world(b2Vec2(0, 0));
    LevelStore::constructRecords(&world, {rect(16.75, 33.3, 1.571, 16.617), rect(4, 8, 0, 5),
                                          rect(16.417, 26.717, -1.258, 1.138)});
    auto list = bodies(world);
    ASSERT_EQ(list.size(), 3u);

    b2AABB horizontal = box(list[0]);
    EXPECT_NEAR(horizontal.upperBound.x - horizontal.lowerBound.x, 33.234, 0.01);
    // The rounded 1.571 is about 0.0002 rad over a quarter turn. Over 33 m that tilt adds nearly
    // 0.007 m to the height, so a tolerance of 1e-4 would fail here.
    EXPECT_NEAR(horizontal.upperBound.y - horizontal.lowerBound.y, 0.2, 0.01);
    EXPECT_NEAR(horizontal.lowerBound.x * 30, 3.99, 0.3);
    EXPECT_NEAR(horizontal.upperBound.x * 30, 1001.01, 0.3);
    EXPECT_NEAR(list[0]->GetPosition().y * 30, 999, 0.01);

    b2AABB vertical = box(list[1]);
    // A rotation of 0 becomes a quarter turn, so the long side stands along y: twice 5 m high and
    // twice 0.1 m wide.
    EXPECT_NEAR(vertical.upperBound.x - vertical.lowerBound.x, 0.2, 1e-4);
    EXPECT_NEAR(vertical.upperBound.y - vertical.lowerBound.y, 10, 1e-4);

    b2Body* slanted = list[2];
    EXPECT_NEAR(slanted->GetPosition().x * 30, 492.51, 1e-3);
    EXPECT_NEAR(slanted->GetPosition().y * 30, 801.51, 1e-3);
    EXPECT_NEAR(slanted->GetAngle(), 0.3128, 1e-4);
    // The long side runs along the body's own x axis: 2.276 m between its ends.
    b2Vec2 end = slanted->GetWorldPoint(b2Vec2(1.138f, 0));
    b2Vec2 start = slanted->GetWorldPoint(b2Vec2(-1.138f, 0));
    EXPECT_NEAR((end - start).Length(), 2.276, 1e-4);
    // Measured between the ends as well, because the body's angle alone doesn't tell which side of
    // the box is the long one.
    EXPECT_NEAR(std::atan2(end.y - start.y, end.x - start.x), 0.3128, 1e-4);
}

TEST(LevelStore, NonRectangleRecordsAreSkippedAndLaterOnesStillBuilt) {
    b2World world(b2Vec2(0, 0));
    TerrainRecord circle = rect(5, 5, 0, 1);
    circle.type = "circle";
    // The circle stands between two rectangles, so a loop that stopped at it would lose the last
    // body.
    LevelStore::constructRecords(&world, {rect(1, 1, 0, 1), circle, rect(9, 9, 0, 1)});
    auto list = bodies(world);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(list[0]->GetPosition().x, 1);
    EXPECT_FLOAT_EQ(list[1]->GetPosition().x, 9);
}

TEST(LevelStore, DrawBoxKinds) {
    b2World world(b2Vec2(0, 0));
    // The name picks the kind: "terrain" a solid static box, "d" a dynamic one, "s" a static
    // sensor. They stand well apart so that no contact disturbs the steps below.
    b2Body* wall = LevelStore::draw_box(&world, 2, 2, 1, 0.1, 0, "terrain");
    b2Body* crate = LevelStore::draw_box(&world, 10, 10, 0.5, 0.5, 0, "d");
    b2Body* sensor = LevelStore::draw_box(&world, 20, 20, 1, 1, 0, "s");
    ASSERT_TRUE(wall && crate && sensor);

    EXPECT_EQ(wall->GetType(), b2_staticBody);
    EXPECT_FALSE(wall->GetFixtureList()->IsSensor());
    EXPECT_FLOAT_EQ(wall->GetFixtureList()->GetRestitution(), 0.3f);
    // Walls carry no record, so code that looks one up from a contact must cope with finding none.
    EXPECT_EQ(wall->GetUserData().pointer, 0u);

    EXPECT_EQ(sensor->GetType(), b2_staticBody);
    EXPECT_TRUE(sensor->GetFixtureList()->IsSensor());

    // A "d" box moves when pushed.
    EXPECT_EQ(crate->GetType(), b2_dynamicBody);
    EXPECT_GT(crate->GetMass(), 0);
    // The force takes effect in the next step, and Box2D clears it afterwards by default, so the
    // wall below gets a push and a step of its own.
    crate->ApplyForceToCenter(b2Vec2(50, 0), true);
    world.Step(1.0f / 30, 8, 3);
    EXPECT_GT(crate->GetPosition().x, 10.0f);
    // The static wall does not.
    wall->ApplyForceToCenter(b2Vec2(50, 0), true);
    world.Step(1.0f / 30, 8, 3);
    EXPECT_FLOAT_EQ(wall->GetPosition().x, 2);
}

TEST(LevelStore, DrawBoxRefusesDegenerateBoxes) {
    b2World world(b2Vec2(0, 0));
    EXPECT_EQ(LevelStore::draw_box(&world, 1, 1, 0, 0.1, 0, "d"), nullptr);
    // NaN fails every ordered comparison, so a plain test for zero or less would let it through.
    EXPECT_EQ(LevelStore::draw_box(&world, 1, 1, 1, NAN, 0, "terrain"), nullptr);
    EXPECT_EQ(LevelStore::draw_box(nullptr, 1, 1, 1, 1, 0, "terrain"), nullptr);
    // A refusal must not leave a body without a shape behind in the world.
    EXPECT_EQ(world.GetBodyCount(), 0);
}

TEST(LevelStore, MissingOrBrokenMapsGiveEmptyListsAndRefillOnNewDir) {
    namespace fs = std::filesystem;
    fs::path original = LevelStore::assetDir();
    // The process id keeps test runs at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("levelstore-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "levels");
    // The text breaks off inside an array, so level 2 has a file that can't be parsed, while level
    // 1 has no file at all.
    std::ofstream(dir / "levels" / "level2.tmj") << "{\"orientation\": \"orthogonal\", \"layers\": [";

    // Held by reference on purpose: the checks below look at the store's own list, not at a copy.
    const auto& level1 = LevelStore::getLevel(1);
    ASSERT_FALSE(level1.empty());
    size_t shipped = level1.size();
    LevelStore::setAssetDir(dir);
    // The old reference is empty without another getLevel call, so changing the folder already
    // affects the lists in place.
    EXPECT_TRUE(level1.empty()) << "no level1.tmj in the new folder";
    EXPECT_TRUE(LevelStore::getLevel(2).empty()) << "broken level2.tmj";
    LevelStore::setAssetDir(original);
    EXPECT_EQ(LevelStore::getLevel(1).size(), shipped);
    // The list keeps its address through both folder changes, so a reference held by a caller
    // stays valid, though its contents change.
    EXPECT_EQ(&LevelStore::getLevel(1), &level1);
    fs::remove_all(dir);
}
