// Tiled map loader: object placement, errors on malformed maps, and the level graphic it produces.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "LevelDrawing.h"
#include "level/TiledLevel.h"

using nlohmann::json;

namespace {

// The one marker every map needs; a map without it is refused. Both coordinates are multiples of
// 30 (120 = 4 x 30, 210 = 7 x 30), because the loader refuses a start off the 30 px grid, so keep
// to that when moving it.
json start() { return {{"id", 1}, {"name", "pozitieMasina"}, {"point", true}, {"x", 120}, {"y", 210}}; }

json layer(const std::string& name, json objects) {
    return {{"type", "objectgroup"}, {"name", name}, {"objects", std::move(objects)}};
}

// A 1000 x 800 px map with the given layers.
std::string mapText(json layers) {
    // The size is given in tiles, 50 x 20 px by 40 x 20 px; the loader has to multiply it out to
    // 1000 and 800.
    json m = {{"type", "map"},       {"orientation", "orthogonal"}, {"infinite", false},
              {"width", 50},         {"height", 40},                {"tilewidth", 20},
              {"tileheight", 20},    {"layers", std::move(layers)}};
    return m.dump();
}

// Adds the start marker behind the caller's markers, so it is the last one in map order and
// indices into the caller's own list stay valid. With the default arguments the result is the
// smallest map these tests load without an error.
std::string withMarkers(json extraLayers, json markers = json::array()) {
    markers.push_back(start());
    extraLayers.push_back(layer("markers", markers));
    return mapText(extraLayers);
}

// A valid map with one map property.
std::string withProperty(const std::string& name, const std::string& value) {
    // mapText takes only layers, so the finished text is parsed again to add the property to the
    // map object itself.
    json m = json::parse(withMarkers(json::array()));
    m["properties"] = json::array({{{"name", name}, {"type", "string"}, {"value", value}}});
    return m.dump();
}

// Turned points pass through sine and cosine, where 90 degrees does not give an exact zero, hence
// the small tolerance.
void expectNear(const LevelPoint& p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

}  // namespace

// Pieces come out object after object in map order: walls 0 and 1 from the polyline, 2 to 4 from
// the polygon, 5 to 8 from the rectangle.
TEST(TiledLevel, WallObjectsBecomeSegmentsInMapCoordinates) {
    json walls = json::array({
        // Polyline turned 90 degrees clockwise about its origin, in a layer moved by (10, 0).
        {{"id", 2}, {"x", 100}, {"y", 100}, {"rotation", 90},
         {"polyline", json::array({{{"x", 0}, {"y", 0}}, {{"x", 50}, {"y", 0}}, {{"x", 50}, {"y", 20}}})}},
        // Closed polygon: three sides.
        {{"id", 3}, {"x", 500}, {"y", 500},
         {"polygon", json::array({{{"x", 0}, {"y", 0}}, {{"x", 40}, {"y", 0}}, {{"x", 0}, {"y", 30}}})}},
        // Rectangle: four sides.
        {{"id", 4}, {"x", 600}, {"y", 100}, {"width", 80}, {"height", 40}},
    });
    json wallsLayer = layer("walls", walls);
    // The offset belongs to the layer, so it moves all three objects; every x expected below is 10
    // more than the object's own numbers give.
    wallsLayer["offsetx"] = 10;
    LevelDesign d = TiledLevel::parse(withMarkers(json::array({wallsLayer})), "fixture");
    EXPECT_EQ(d.width, 1000);
    EXPECT_EQ(d.height, 800);
    ASSERT_EQ(d.walls.size(), 2u + 3u + 4u);
    // Points are turned about the object's origin first and moved afterwards. (50, 0) turns into
    // (0, 50) and lands at (100 + 10 + 0, 100 + 50) = (110, 150); (50, 20) turns into (-20, 50)
    // and lands at (90, 150).
    expectNear(d.walls[0].a, 110, 100);
    expectNear(d.walls[0].b, 110, 150);
    expectNear(d.walls[1].b, 90, 150);
    expectNear(d.walls[4].a, 510, 530);  // the polygon closes back to its first point
    expectNear(d.walls[4].b, 510, 500);
    // Rectangle sides run clockwise on the screen from the top-left corner, so the third one
    // starts at the bottom right: 600 + 10 + 80 = 690 and 100 + 40 = 140.
    expectNear(d.walls[7].a, 690, 140);
    // Each piece remembers the id of the object it came from, here the rectangle's last side.
    EXPECT_EQ(d.walls[8].objectId, 4);
}

TEST(TiledLevel, MarkersKeepOrderAndNormaliseRotation) {
    json markers = json::array({
        {{"id", 5}, {"name", "parcare2"}, {"point", true}, {"x", 300}, {"y", 310}, {"rotation", 270}},
        {{"id", 6}, {"name", "parcare1"}, {"point", true}, {"x", 200}, {"y", 210}, {"rotation", -90}},
        {{"id", 7}, {"name", "bariera1"}, {"x", 400}, {"y", 400}, {"width", 60}, {"height", 20}, {"type", "Gate"}},
        {{"id", 8}, {"name", "pozitieBot"}, {"point", true}, {"x", 10}, {"y", 20}, {"rotation", 540}},
    });
    LevelDesign d = TiledLevel::parse(withMarkers(json::array(), markers), "fixture");
    // Four markers from the list and the start marker that withMarkers puts behind them.
    ASSERT_EQ(d.markers.size(), 5u);
    EXPECT_EQ(d.markers[0].name, "parcare2");
    // Angles are brought within half a turn either way: 270 - 360 = -90, and 540 - 360 = 180,
    // which stays positive.
    EXPECT_DOUBLE_EQ(d.markers[0].rotation, -90);
    EXPECT_DOUBLE_EQ(d.markers[3].rotation, 180);
    // A rectangle marker stands at its centre and keeps its size.
    const LevelMarker* gate = d.marker("bariera1");
    ASSERT_NE(gate, nullptr);
    // Tiled gives a rectangle's top-left corner, so half the size is added: 400 + 60 / 2 = 430 and
    // 400 + 20 / 2 = 410.
    EXPECT_DOUBLE_EQ(gate->x, 430);
    EXPECT_DOUBLE_EQ(gate->y, 410);
    EXPECT_DOUBLE_EQ(gate->w, 60);
    // The object's type ends up as the marker's symbol, which is how a map picks a graphic for it.
    EXPECT_EQ(gate->symbol, "Gate");
}

TEST(TiledLevel, MalformedMapsAreRefusedWithAClearMessage) {
    json pointWall = {{"id", 9}, {"point", true}, {"x", 1}, {"y", 1}};
    // The two points are 0.5 px apart, too little for a wall piece. The message must give both the
    // object id and the number of the piece, which counts from 1.
    json shortWall = {{"id", 10}, {"x", 1}, {"y", 1}, {"polyline", json::array({{{"x", 0}, {"y", 0}}, {{"x", 0.5}, {"y", 0}}})}};
    // This object has a text for x and also an empty polyline; the complaint about x is the one
    // that must be reported.
    json nanWall = {{"id", 11}, {"x", "left"}, {"y", 1}, {"polyline", json::array()}};
    // withMarkers adds its own start marker, so passing one more in makes the duplicate.
    json dupStart = start();
    struct Case {
        std::string text, expected;
    };
    // Cases built with the helpers start from a map that loads and add one fault, so the expected
    // text points at that fault. In the far point case the object's x of 1 vanishes when added to
    // 1e30, which is why the message shows (1e+30, 1). In the grid case only x is off: 230 is no
    // multiple of 30, while 210 is.
    const Case cases[] = {
        {"{\"layers\": [", "not valid JSON"},
        // A number too large for a double is an out-of-range error of the JSON reader, not a parse error.
        {"{\"type\": \"map\", \"width\": 1e999}", "not valid JSON"},
        {withMarkers(json::array({layer("walls", json::array({{{"id", 16}, {"x", 1}, {"y", 1},
                                                               {"polyline", json::array({{{"x", 0}, {"y", 0}}, {{"x", 1e30}, {"y", 0}}})}}}))})),
         "object 16: the point (1e+30, 1) lies far outside the map"},
        {withMarkers(json::array(), json::array({{{"id", 17}, {"name", "bariera0"}, {"x", 10}, {"y", 10}, {"width", 1e9}, {"height", 5}}})),
         "larger than the map allows"},
        {"[1, 2]", "not a Tiled map"},
        {json{{"orientation", "isometric"}, {"layers", json::array()}}.dump(), "orthogonal"},
        {mapText(json::array()), "pozitieMasina"},
        {withMarkers(json::array({layer("wals", json::array())})), "unknown object layer"},
        {withMarkers(json::array({layer("walls", json::array({pointWall}))})), "object 9: walls are polylines"},
        {withMarkers(json::array({layer("walls", json::array({shortWall}))})), "object 10: wall piece 1 is shorter"},
        {withMarkers(json::array({layer("walls", json::array({nanWall}))})), "'x' must be a number"},
        {withMarkers(json::array(), json::array({{{"id", 12}, {"name", "parcare 1"}, {"point", true}, {"x", 0}, {"y", 0}}})),
         "unknown marker name 'parcare 1'"},
        {withMarkers(json::array(), json::array({dupStart})), "'pozitieMasina' appears twice"},
        {mapText(json::array({layer("markers", json::array({{{"id", 15}, {"name", "pozitieMasina"}, {"point", true},
                                                              {"x", 230}, {"y", 210}}}))})),
         "30 px grid"},
        {withMarkers(json::array({layer("paint", json::array({{{"id", 13}, {"type", "glitter"}, {"x", 0}, {"y", 0},
                                                                {"width", 5}, {"height", 5}}}))})),
         "paint type 'glitter'"},
        {withMarkers(json::array({layer("decor", json::array({{{"id", 14}, {"x", 0}, {"y", 0}, {"width", 5},
                                                                {"height", 5}}}))})),
         "decor needs the name of its drawing"},
        {withMarkers(json::array({layer("ground", json::array({{{"id", 15}, {"type", "grass"}, {"x", 0}, {"y", 0}}}))})),
         "positive width"},
        {withMarkers(json::array({{{"type", "tilelayer"}, {"name", "tiles"}, {"data", json::array({0, 3})}}})),
         "tile layers are not used"},
        {withProperty("bgClip", "lvl bg"), "'bgClip' must be a symbol name"},
        {withProperty("apron", "green"), "'apron' must be a colour"},
    };
    // Each text has to end in a LevelDesignError. A normal return is reported by ADD_FAILURE and
    // the loop goes on, while an exception of another type, such as one from the JSON reader, is
    // not caught here and fails the test at once.
    for (const auto& c : cases) {
        try {
            TiledLevel::parse(c.text, "bad.tmj");
            ADD_FAILURE() << "accepted a map expected to fail with: " << c.expected;
        } catch (const LevelDesignError& e) {
            std::string msg = e.what();
            // The message has to start with the name handed to parse, so that an error tells which
            // map it is about; rfind with position 0 matches only at the very start.
            EXPECT_EQ(msg.rfind("bad.tmj", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.expected), std::string::npos) << "message: " << msg;
        }
    }
    // A file that cannot be opened is reported with the same exception type as a malformed one, so
    // callers need a single catch.
    EXPECT_THROW(TiledLevel::load("/nonexistent/level1.tmj"), LevelDesignError);
}

TEST(TiledLevel, SymbolFileHasBackgroundSpotsArrowsAndMarkers) {
    // The two sageti1 markers share a name, which the duplicate check allows for arrows although
    // it refuses a second start marker.
    json markers = json::array({
        {{"id", 5}, {"name", "parcare1"}, {"point", true}, {"x", 300}, {"y", 310}, {"rotation", 90}},
        {{"id", 6}, {"name", "sageti1"}, {"point", true}, {"x", 50}, {"y", 60}, {"type", "ArrowTurnLeft"}},
        {{"id", 7}, {"name", "sageti1"}, {"point", true}, {"x", 70}, {"y", 80}, {"rotation", -45}},
        {{"id", 8}, {"name", "sageti2"}, {"point", true}, {"x", 90}, {"y", 95}},
        {{"id", 9}, {"name", "biciclist"}, {"point", true}, {"x", 15}, {"y", 25}, {"rotation", 270}},
    });
    LevelDesign d = TiledLevel::parse(withMarkers(json::array(), markers), "fixture");
    json file = TiledLevel::symbolFile(d, "Level7", "levels/level7_bg");
    const json& all = file["symbols"]["Level7"]["children"];
    // The six markers give five children, since the two sageti1 arrows merge into one; the apron
    // and the background make seven.
    ASSERT_EQ(all.size(), 7u);
    // Bottom-most, an apron of grass reaching beyond the yard on every side.
    EXPECT_EQ(all[0]["type"], "rect");
    // The apron starts left of the yard and is wider than its 1000 px.
    EXPECT_LT(all[0]["x"].get<double>(), 0);
    EXPECT_GT(all[0]["w"].get<double>(), 1000);
    // A copy without the apron, so index 0 below is the background.
    json kids = json(std::vector<json>(all.begin() + 1, all.end()));
    ASSERT_EQ(kids.size(), 6u);
    // Comparing whole objects also fails on an extra key, not just on a wrong value.
    EXPECT_EQ(kids[0], (json{{"type", "image"}, {"name", "bg"}, {"src", "levels/level7_bg"}, {"w", 1000}, {"h", 800}}));
    EXPECT_EQ(kids[1]["name"], "parcare1");
    EXPECT_EQ(kids[1]["symbol"], "Bay");
    EXPECT_EQ(kids[1]["rotation"], 90);
    // Two arrows of spot 1 share a symbol of their own; a lone arrow is placed directly.
    EXPECT_EQ(kids[2]["name"], "sageti1");
    // The shared symbol's name is built from the level symbol and the marker name with a capital:
    // Level7 and sageti1 give Level7Sageti1. The level prefix keeps the groups of different levels
    // apart.
    ASSERT_EQ(kids[2]["symbol"], "Level7Sageti1");
    const json& group = file["symbols"]["Level7Sageti1"]["children"];
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0]["symbol"], "ArrowTurnLeft");
    // An arrow without a type falls back to ArrowStraight, and arrows keep their map order inside
    // the group.
    EXPECT_EQ(group[1]["symbol"], "ArrowStraight");
    EXPECT_EQ(group[1]["rotation"], -45);
    // An arrow that is not turned carries no rotation key at all, otherwise this comparison would
    // fail.
    EXPECT_EQ(kids[3], (json{{"type", "symbol"}, {"symbol", "ArrowStraight"}, {"name", "sageti2"}, {"x", 90}, {"y", 95}}));
    // Other markers follow in map order as invisible markers.
    EXPECT_EQ(kids[4]["name"], "biciclist");
    EXPECT_EQ(kids[4]["type"], "marker");
    // The normalised angle is written, so 270 in the map appears as -90.
    EXPECT_EQ(kids[4]["rotation"], -90);
    EXPECT_EQ(kids[5]["name"], "pozitieMasina");
    // A point has no size of its own, so the marker gets a width of 10.
    EXPECT_EQ(kids[5]["w"], 10);
}

TEST(TiledLevel, BackgroundNeedsEveryDecorDrawing) {
    json decor = json::array({{{"id", 3}, {"type", "no_such_drawing"}, {"point", true}, {"x", 5}, {"y", 5}}});
    // Loading the map does not check that the drawing exists; this line stands outside the try
    // block, so an error here would fail the test. The drawing is looked for only when the
    // background is made.
    LevelDesign d = TiledLevel::parse(withMarkers(json::array({layer("decor", decor)})), "fixture");
    try {
        TiledLevel::backgroundSvg(d, std::filesystem::path(HAULERBAY_SOURCE_DIR) / "assets/art/svg/levels/decor");
        ADD_FAILURE() << "a missing drawing was accepted";
    } catch (const LevelDesignError& e) {
        // The message must name the file that is needed, made from the object's type and the .svg
        // ending.
        EXPECT_NE(std::string(e.what()).find("no_such_drawing.svg"), std::string::npos) << e.what();
    }
}

// Map properties: a night yard draws its shade with its lights above it, and a background clip and an
// apron colour reach the level graphic.
TEST(TiledLevel, NightYardsShadeTheGroundAndKeepTheirLightsAndWallsAbove) {
    // The light property is what sets the lamp apart from the cone below: it lifts the lamp above
    // the night shade.
    json lamp = {{"id", 20}, {"type", "lamp"}, {"x", 100}, {"y", 100}, {"width", 40}, {"height", 40},
                 {"properties", json::array({{{"name", "light"}, {"type", "bool"}, {"value", true}}})}};
    json cone = {{"id", 21}, {"type", "cone"}, {"x", 300}, {"y", 100}, {"width", 20}, {"height", 20}};
    json wall = {{"id", 22}, {"x", 50}, {"y", 50}, {"polyline", json::array({{{"x", 0}, {"y", 0}}, {{"x", 200}, {"y", 0}}})}};
    json m = json::parse(withMarkers(json::array({layer("walls", json::array({wall})), layer("decor", json::array({lamp, cone}))})));
    m["properties"] = json::array({{{"name", "night"}, {"type", "bool"}, {"value", true}},
                                   {{"name", "bgClip"}, {"type", "string"}, {"value", "lvlbg10"}},
                                   {{"name", "apron"}, {"type", "string"}, {"value", "#102030"}}});
    LevelDesign d = TiledLevel::parse(m.dump(), "night.tmj");
    const std::string svg =
        TiledLevel::backgroundSvg(d, std::filesystem::path(HAULERBAY_SOURCE_DIR) / "assets/art/svg/levels/decor");
    // SVG paints elements in document order, so a later position in the text means nearer to the
    // viewer. The order wanted is cone, shade, lamp, walls.
    const size_t shade = svg.find("id=\"night\""), walls = svg.find("<g id=\"walls\"");
    // Must stop here if the shade is absent: npos is the largest size_t, so the cone's position
    // would compare as smaller and pass.
    ASSERT_NE(shade, std::string::npos);
    EXPECT_LT(svg.find("<use xlink:href=\"#decor-cone"), shade);
    EXPECT_LT(shade, svg.find("<use xlink:href=\"#decor-lamp"));
    // This also catches a lamp that is not drawn, because npos is never less than another
    // position.
    EXPECT_LT(svg.find("<use xlink:href=\"#decor-lamp"), walls);
    json symbols = TiledLevel::symbolFile(d, "Level10", "levels/level10_bg")["symbols"];
    // With bgClip set, the picture moves into a symbol of that name and the bg child refers to it,
    // instead of being an image itself. The child keeps the name bg either way.
    ASSERT_TRUE(symbols.contains("lvlbg10"));
    EXPECT_EQ(symbols["lvlbg10"]["children"][0]["src"], "levels/level10_bg");
    const json& kids = symbols["Level10"]["children"];
    EXPECT_EQ(kids[0]["color"], "#102030");
    EXPECT_EQ(kids[1]["name"], "bg");
    EXPECT_EQ(kids[1]["symbol"], "lvlbg10");
}
