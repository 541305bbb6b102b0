// Reads a level's Tiled map (.tmj) into a level design, and turns the design into terrain records.
// The drawings made from a design at build time are written by tools/LevelDrawing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// One thin wall box of a level, in world units (metres, radians); the body angle is rotation + pi/2.
struct TerrainRecord {
    double x = 0, y = 0, rotation = 0, width = 0, height = 0;
    std::string type, name;
    int bodyType = 0;
    std::optional<bool> showLast, sensor;
    std::optional<double> f, rest, d;
};

// A malformed map, naming the file and, where it helps, the layer and object.
class LevelDesignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LevelPoint {
    double x = 0, y = 0;
};

// A straight piece of wall, in map pixels.
struct WallSegment {
    LevelPoint a, b;
    int objectId = 0;
};

// A named object of the "markers" layer: the truck start, spots, arrows, traffic and barriers.
struct LevelMarker {
    std::string name;
    std::string symbol;  // the map object's type: the symbol to show, empty for the default
    double x = 0, y = 0;
    double rotation = 0;  // degrees clockwise, within (-180, 180]
    double w = 10, h = 10;
    int objectId = 0;
};

enum class ShapeKind { Point, Rectangle, Ellipse, Polyline, Polygon };

// A drawn object of the "ground", "paint" or "decor" layers, in map pixels. `points` holds the
// outline of polylines and polygons already placed in the map (object position and rotation applied).
struct LevelShape {
    int objectId = 0;
    std::string name, type;
    ShapeKind kind = ShapeKind::Rectangle;
    double x = 0, y = 0, width = 0, height = 0, rotation = 0;
    std::vector<LevelPoint> points;
    std::map<std::string, std::string> properties;
};

struct LevelDesign {
    std::string source;  // file name, for messages
    int width = 0, height = 0;  // map size in pixels
    std::vector<WallSegment> walls;
    std::vector<LevelMarker> markers;  // in the map's object order
    std::vector<LevelShape> ground, paint, decor;
    // The map's own properties: `night` (true: the yard lies in the dark, lit by decor marked `light`),
    // `bgClip` (the background becomes a clip symbol of that name), `apron` (#rrggbb of the land beyond).
    std::map<std::string, std::string> properties;

    const LevelMarker* marker(const std::string& name) const;
};

namespace TiledLevel {

constexpr double WORLD_SCALE = 30;  // pixels per metre
constexpr double WALL_HALF_THICKNESS = 0.1;  // metres: walls are 6 px thick

// Rounds to 3 decimals and never gives "-0": the precision of the records and the level graphic.
double round3(double v);

// Context for error messages: "level1.tmj: layer 'walls', object 12: ...".
struct Where {
    std::string source, layer;
    int object = -1;
    std::string str() const {
        std::string s = source;
        if (!layer.empty()) s += ": layer '" + layer + "'";
        if (object >= 0) s += ", object " + std::to_string(object);
        return s;
    }
    [[noreturn]] void fail(const std::string& msg) const { throw LevelDesignError(str() + ": " + msg); }
};

// The decor drawing a shape names: its "drawing" property, else its type.
std::string drawingOf(const LevelShape& s);

// Parsing; both throw LevelDesignError with a message naming `source` and the faulty object.
LevelDesign parse(const std::string& jsonText, const std::string& source);
LevelDesign load(const std::filesystem::path& file);

// One record per wall segment: centre in metres (3 decimals), half length as `width`,
// `height` 0.1, `rotation` with rotation + pi/2 the segment's direction.
TerrainRecord wallRecord(const WallSegment& s);
std::vector<TerrainRecord> terrainRecords(const LevelDesign& d);

}  // namespace TiledLevel
