// Tiled map reader: a level design from a .tmj map, and the terrain records of its walls.
#include "level/TiledLevel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

using nlohmann::json;
namespace fs = std::filesystem;

// Turns Tiled JSON into a LevelDesign and its wall segments into terrain records. load passes the
// file's text to parse, which checks the map header and then lets readLayer walk the layers; each
// object goes through readObject and checkReach before an add function stores it. The map size
// must be set before the layers are read, because checkReach measures against it. A refused map
// throws LevelDesignError, so the caller gets no partial design. The marker lookup returns the
// first match as a pointer into the vector, which adding markers may invalidate.
const LevelMarker* LevelDesign::marker(const std::string& name) const {
    for (const auto& m : markers)
        if (m.name == name) return &m;
    return nullptr;
}

namespace TiledLevel {

// A small negative such as -0.0004 becomes -0.4 after scaling and rounds to negative zero. The
// comparison treats both zeros as equal, so the positive one is returned.
double round3(double v) {
    double r = std::round(v * 1000.0) / 1000.0;
    return r == 0 ? 0.0 : r;  // no "-0"
}

namespace {

constexpr double PI = 3.14159265358979323846;


// Degrees into (-180, 180].
double normDegrees(double deg) {
    // fmod keeps the sign and gives a value strictly between -360 and 360, so one added or
    // subtracted turn is enough: 270 becomes -90, and -540 becomes -180 and then 180.
    double r = std::fmod(deg, 360.0);
    if (r <= -180) r += 360;
    if (r > 180) r -= 360;
    return r;
}


// The default covers an absent key alone; a key that is present with null or another type fails
// even when a default was given. fail does not return, so the iterator is not read past the end.
double number(const json& j, const char* key, const Where& w, std::optional<double> def = std::nullopt) {
    auto it = j.find(key);
    if (it == j.end()) {
        if (def) return *def;
        w.fail(std::string("missing '") + key + "'");
    }
    if (!it->is_number()) w.fail(std::string("'") + key + "' must be a number");
    double v = it->get<double>();
    if (!std::isfinite(v)) w.fail(std::string("'") + key + "' is not a finite number");
    return v;
}

// An absent key and a null both give an empty string, so callers cannot tell them from text that
// is really empty.
std::string text(const json& j, const char* key, const Where& w) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return "";
    if (!it->is_string()) w.fail(std::string("'") + key + "' must be a string");
    return it->get<std::string>();
}

bool flag(const json& j, const char* key, const Where& w) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    if (!it->is_boolean()) w.fail(std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// Flattens each value to text: a string is kept as it is, anything else is stored as its JSON
// form, so true becomes "true" and a missing value "null". When a name is repeated, the last entry
// wins.
std::map<std::string, std::string> properties(const json& j, const Where& w) {
    std::map<std::string, std::string> out;
    auto it = j.find("properties");
    if (it == j.end()) return out;
    if (!it->is_array()) w.fail("'properties' must be a list");
    for (const auto& p : *it) {
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
            w.fail("a property needs a name");
        const json& v = p.contains("value") ? p["value"] : json();
        out[p["name"].get<std::string>()] = v.is_string() ? v.get<std::string>() : v.dump();
    }
    return out;
}

// Map position of a point given in the object's own coordinates (Tiled turns objects about their origin).
LevelPoint place(double ox, double oy, double rotDeg, double lx, double ly) {
    // With y pointing down, a positive angle turns clockwise on screen. For an object at (100, 50)
    // turned by 90 degrees, the local point (20, 0) lands at (100, 70).
    double a = rotDeg * PI / 180.0, c = std::cos(a), s = std::sin(a);
    return {ox + lx * c - ly * s, oy + lx * s + ly * c};
}

// Carries the shape together with its place in the file, so that later checks can still name the
// object in their messages.
struct RawObject {
    LevelShape shape;
    Where where;
};

RawObject readObject(const json& o, double offX, double offY, const Where& layerWhere) {
    RawObject r;
    r.where = layerWhere;
    if (!o.is_object()) r.where.fail("an object must be a JSON object");
    // Set before the fields are read, so their error messages name the object. A missing or
    // non-integer id counts as 0.
    r.where.object = o.contains("id") && o["id"].is_number_integer() ? o["id"].get<int>() : 0;
    const Where& w = r.where;
    LevelShape& s = r.shape;
    s.objectId = w.object;
    s.name = text(o, "name", w);
    s.type = text(o, "type", w);
    // The type may stand under either key; "class" is consulted when "type" is absent or empty.
    if (s.type.empty()) s.type = text(o, "class", w);
    if (o.contains("gid")) w.fail("tile objects are not used; draw a point, rectangle, polyline or polygon");
    s.x = number(o, "x", w) + offX;
    s.y = number(o, "y", w) + offY;
    s.width = number(o, "width", w, 0.0);
    s.height = number(o, "height", w, 0.0);
    s.rotation = number(o, "rotation", w, 0.0);
    s.properties = properties(o, w);
    // Uses the shape's position and rotation, so it must run after they are set. Layer offsets are
    // already part of s.x and s.y and must not be added again.
    auto readPoints = [&](const char* key, size_t minCount) {
        const json& pts = o[key];
        if (!pts.is_array()) w.fail(std::string("'") + key + "' must be a list of points");
        if (pts.size() < minCount)
            w.fail(std::string("a ") + key + " needs at least " + std::to_string(minCount) + " points");
        for (const auto& p : pts) {
            if (!p.is_object()) w.fail("a point must be an object with x and y");
            s.points.push_back(place(s.x, s.y, s.rotation, number(p, "x", w), number(p, "y", w)));
        }
    };
    if (flag(o, "point", w)) {
        s.kind = ShapeKind::Point;
    } else if (flag(o, "ellipse", w)) {
        s.kind = ShapeKind::Ellipse;
    } else if (o.contains("polygon")) {
        s.kind = ShapeKind::Polygon;
        readPoints("polygon", 3);
    } else if (o.contains("polyline")) {
        s.kind = ShapeKind::Polyline;
        readPoints("polyline", 2);
    } else {
        // An object with no shape key is a rectangle. This has to be the last case, since nothing
        // in the object states it.
        s.kind = ShapeKind::Rectangle;
    }
    // Points, polylines and polygons are exempt: their extent does not come from width and height,
    // which default to 0.
    if ((s.kind == ShapeKind::Rectangle || s.kind == ShapeKind::Ellipse) && (s.width <= 0 || s.height <= 0))
        w.fail("a rectangle or ellipse needs a positive width and height");
    return r;
}

// Everything a map draws or builds stays within one map size of its edges. Far beyond that a number is
// damage: a wall 1e30 px long passes every other check and then breaks the physics engine's step.
void checkReach(const LevelDesign& d, const RawObject& r) {
    const LevelShape& s = r.shape;
    const double w = d.width, h = d.height;
    // On a map 900 px wide, x may run from -900 to 1800.
    auto inside = [&](double x, double y) { return x >= -w && x <= 2 * w && y >= -h && y <= 2 * h; };
    auto fmt = [](double v) {
        std::ostringstream o;
        o << v;
        return o.str();
    };
    auto refuse = [&](double x, double y) {
        r.where.fail("the point (" + fmt(x) + ", " + fmt(y) + ") lies far outside the map of " + std::to_string(d.width) +
                     " x " + std::to_string(d.height) + " px");
    };
    if (!inside(s.x, s.y)) refuse(s.x, s.y);
    for (const auto& p : s.points)
        if (!inside(p.x, p.y)) refuse(p.x, p.y);
    // Rectangles and ellipses have no points to test, so their size gets its own limit: three map
    // sizes, the full span that inside allows.
    if (s.width > 3 * w || s.height > 3 * h)
        r.where.fail("a size of " + fmt(s.width) + " x " + fmt(s.height) + " px is larger than the map allows");
}

std::vector<LevelPoint> rectCorners(const LevelShape& s) {
    return {place(s.x, s.y, s.rotation, 0, 0), place(s.x, s.y, s.rotation, s.width, 0),
            place(s.x, s.y, s.rotation, s.width, s.height), place(s.x, s.y, s.rotation, 0, s.height)};
}

void addWalls(LevelDesign& d, const RawObject& r) {
    const LevelShape& s = r.shape;
    std::vector<LevelPoint> pts;
    bool closed = false;
    switch (s.kind) {
        case ShapeKind::Polyline: pts = s.points; break;
        case ShapeKind::Polygon: pts = s.points; closed = true; break;
        case ShapeKind::Rectangle: pts = rectCorners(s); closed = true; break;
        default: r.where.fail("walls are polylines, polygons or rectangles");
    }
    // A closed outline has one more piece, from the last point back to the first: four points give
    // 4 pieces when closed and 3 when open. The subtraction cannot wrap, because readObject
    // demands at least two points for a polyline.
    size_t n = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < n; ++i) {
        const LevelPoint& a = pts[i];
        const LevelPoint& b = pts[(i + 1) % pts.size()];
        // Also catches repeated points, such as a polygon that ends on its starting point. At 1 px
        // the half length is still about 0.017 m, so the record's width does not round to zero.
        if (std::hypot(b.x - a.x, b.y - a.y) < 1.0)
            r.where.fail("wall piece " + std::to_string(i + 1) + " is shorter than 1 px");
        d.walls.push_back({a, b, s.objectId});
    }
}

void addMarker(LevelDesign& d, const RawObject& r) {
    // The whole name must match: parcare1 to parcare999 pass, while parcare0 and parcare01 are
    // refused.
    static const std::regex known(
        "pozitieMasina|pozitieBot|pozitieBotD|pozitieBotS|biciclist|bariera[0-3]|parcare[1-9][0-9]{0,2}|"
        "sageti[1-9][0-9]{0,2}");
    const LevelShape& s = r.shape;
    if (s.name.empty()) r.where.fail("a marker needs a name");
    if (!std::regex_match(s.name, known)) r.where.fail("unknown marker name '" + s.name + "'");
    // A point marker keeps the default 10 x 10 size, as only the rectangle case below overwrites
    // it.
    LevelMarker m;
    m.name = s.name;
    m.symbol = s.type;
    m.objectId = s.objectId;
    m.rotation = normDegrees(s.rotation);
    if (s.kind == ShapeKind::Point) {
        m.x = s.x;
        m.y = s.y;
    } else if (s.kind == ShapeKind::Rectangle) {
        // A rectangle marker stands at its centre and carries its size (barriers read it).
        LevelPoint c = place(s.x, s.y, s.rotation, s.width / 2, s.height / 2);
        m.x = c.x;
        m.y = c.y;
        m.w = s.width;
        m.h = s.height;
    } else {
        r.where.fail("marker '" + s.name + "' must be a point or a rectangle");
    }
    // rfind with position 0 tests for a prefix. Of the known names, this leaves pozitieMasina and
    // each numbered parcare as unique; arrows, bots, cyclists and barriers may repeat.
    bool single = m.name.rfind("sageti", 0) != 0 && m.name.rfind("pozitieBot", 0) != 0 &&
                  m.name != "biciclist" && m.name.rfind("bariera", 0) != 0;
    if (single && d.marker(m.name)) r.where.fail("marker '" + m.name + "' appears twice");
    d.markers.push_back(m);
}

const std::set<std::string> GROUND_TYPES = {"asphalt", "concrete", "grass", "dirt", "snow"};
const std::set<std::string> PAINT_LINES = {"dash", "line", "yellow", "stop"};
const std::set<std::string> PAINT_AREAS = {"zebra", "hatch", "arrow"};

}  // namespace

// A "drawing" property wins even when it is empty; for decor, addShape then refuses the empty name
// instead of falling back to the type.
std::string drawingOf(const LevelShape& s) {
    auto it = s.properties.find("drawing");
    return it != s.properties.end() ? it->second : s.type;
}

namespace {

std::string listOf(const std::set<std::string>& s) {
    std::string out;
    for (const auto& x : s) out += (out.empty() ? "" : ", ") + x;
    return out;
}

// Expects a layer name that readLayer has already checked: whatever is neither ground nor paint is
// handled as decor.
void addShape(LevelDesign& d, const std::string& layer, const RawObject& r) {
    const LevelShape& s = r.shape;
    if (layer == "ground") {
        if (!GROUND_TYPES.count(s.type))
            r.where.fail("ground type '" + s.type + "' is not one of " + listOf(GROUND_TYPES));
        if (s.kind != ShapeKind::Polygon && s.kind != ShapeKind::Rectangle && s.kind != ShapeKind::Ellipse)
            r.where.fail("ground areas are polygons, rectangles or ellipses");
        d.ground.push_back(s);
    } else if (layer == "paint") {
        if (PAINT_LINES.count(s.type)) {
            if (s.kind != ShapeKind::Polyline && s.kind != ShapeKind::Polygon)
                r.where.fail("paint '" + s.type + "' is a polyline or polygon");
        } else if (PAINT_AREAS.count(s.type)) {
            if (s.kind != ShapeKind::Rectangle) r.where.fail("paint '" + s.type + "' is a rectangle");
        } else {
            r.where.fail("paint type '" + s.type + "' is not one of " + listOf(PAINT_LINES) + ", " +
                         listOf(PAINT_AREAS));
        }
        d.paint.push_back(s);
    } else {  // decor
        static const std::regex drawingName("[A-Za-z0-9_-]+");
        std::string drawing = drawingOf(s);
        if (!std::regex_match(drawing, drawingName))
            r.where.fail("decor needs the name of its drawing as its type (letters, digits, _ and -)");
        if (s.kind != ShapeKind::Rectangle && s.kind != ShapeKind::Point)
            r.where.fail("decor is a rectangle (drawing fitted to it) or a point (drawing at its own size)");
        d.decor.push_back(s);
    }
}

// Recurses through groups and adds up their offsets. These are passed by value, so sibling layers
// do not affect each other: a group offset of 30 and a layer offset of 10 put an object with x 5
// at 45.
void readLayer(LevelDesign& d, const json& layer, double offX, double offY, const std::string& source, int depth = 0) {
    Where w{source, "", -1};
    if (!layer.is_object()) w.fail("a layer must be a JSON object");
    w.layer = text(layer, "name", w);
    std::string type = text(layer, "type", w);
    offX += number(layer, "offsetx", w, 0.0);
    offY += number(layer, "offsety", w, 0.0);
    if (type == "group") {
        if (!layer.contains("layers") || !layer["layers"].is_array()) w.fail("a group needs a 'layers' list");
        // Bounds the recursion. Top-level groups have depth 0, so sixteen may be nested and a
        // seventeenth is refused.
        if (depth >= 16) w.fail("groups are nested more than 16 deep");
        for (const auto& l : layer["layers"]) readLayer(d, l, offX, offY, source, depth + 1);
        return;
    }
    if (type == "imagelayer") return;  // a tracing reference for the designer
    if (type == "tilelayer") {
        const json* data = layer.contains("data") ? &layer["data"] : nullptr;
        // A tile layer passes when its data is a plain list of zeros or an empty list. Missing
        // data, or data stored as an encoded string, counts as not empty and is refused.
        bool empty = data && data->is_array() &&
                     std::all_of(data->begin(), data->end(), [](const json& t) { return t == 0; });
        if (!empty) w.fail("tile layers are not used; draw with object layers");
        return;
    }
    if (type != "objectgroup") w.fail("unknown layer type '" + type + "'");
    static const std::set<std::string> layers = {"walls", "markers", "ground", "paint", "decor"};
    if (!layers.count(w.layer)) w.fail("unknown object layer; the layers are " + listOf(layers));
    if (!layer.contains("objects") || !layer["objects"].is_array()) w.fail("an object layer needs 'objects'");
    for (const auto& o : layer["objects"]) {
        // Skipped before readObject, which would otherwise take a text object for a rectangle and
        // add it to the layer.
        if (o.is_object() && o.contains("text")) continue;  // text objects are the designer's notes
        RawObject r = readObject(o, offX, offY, w);
        checkReach(d, r);
        if (w.layer == "walls") addWalls(d, r);
        else if (w.layer == "markers") addMarker(d, r);
        else addShape(d, w.layer, r);
    }
}

}  // namespace

LevelDesign parse(const std::string& jsonText, const std::string& source) {
    Where w{source, "", -1};
    json j;
    try {
        j = json::parse(jsonText);
    } catch (const json::exception& e) {  // a syntax error, or a number no double holds
        w.fail(std::string("not valid JSON (") + e.what() + ")");
    }
    if (!j.is_object()) w.fail("not a Tiled map (expected a JSON object)");
    if (j.contains("type") && j["type"] != "map") w.fail("not a Tiled map (type is not \"map\")");
    if (text(j, "orientation", w) != "orthogonal") w.fail("the map must be orthogonal");
    if (flag(j, "infinite", w)) w.fail("the map must not be infinite");
    double tw = number(j, "tilewidth", w), th = number(j, "tileheight", w);
    double cols = number(j, "width", w), rows = number(j, "height", w);
    if (tw <= 0 || th <= 0 || cols <= 0 || rows <= 0) w.fail("the map size must be positive");
    LevelDesign d;
    d.source = source;
    double pw = tw * cols, ph = th * rows;
    // Checked while the sizes are still doubles, so the conversion to int below cannot overflow.
    if (pw > 8000 || ph > 8000) w.fail("the map is larger than 8000 px");
    d.width = static_cast<int>(std::lround(pw));
    d.height = static_cast<int>(std::lround(ph));
    d.properties = properties(j, w);
    // The count test comes first because both properties are optional and indexing a map would
    // insert the missing key with an empty value.
    if (d.properties.count("bgClip") && !std::regex_match(d.properties["bgClip"], std::regex("[A-Za-z][A-Za-z0-9_]*")))
        w.fail("'bgClip' must be a symbol name (letters, digits and _)");
    if (d.properties.count("apron") && !std::regex_match(d.properties["apron"], std::regex("#[0-9a-fA-F]{6}")))
        w.fail("'apron' must be a colour #rrggbb");
    if (!j.contains("layers") || !j["layers"].is_array()) w.fail("the map has no 'layers' list");
    for (const auto& l : j["layers"]) readLayer(d, l, 0, 0, source);
    // Looked up after all layers are read: the marker may stand in any of them, and the pointer
    // would not survive further growth of the vector.
    const LevelMarker* start = d.marker("pozitieMasina");
    if (!start) w.fail("no 'pozitieMasina' marker (the truck's start)");
    // The truck's parts are placed at whole pixels, truncated, from the chassis as the physics stores
    // it in floats. A start off the 30 px grid (one metre) comes back a hair below its pixel, every
    // part lands a pixel to one side, and the rig pulls to that side when driven straight.
    if (std::fmod(start->x, 30.0) != 0 || std::fmod(start->y, 30.0) != 0)
        w.fail("'pozitieMasina' must stand on the 30 px grid (x and y multiples of 30), not at (" +
               std::to_string(start->x) + ", " + std::to_string(start->y) + ")");
    return d;
}

// Opened as binary so the text reaches parse without newline translation. An empty file opens
// normally and is then refused by parse as invalid JSON.
LevelDesign load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LevelDesignError(file.string() + ": cannot read the file");
    std::ostringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), file.string());
}

// A wall from (0, 0) to (300, 0) px gives centre (5, 0), half length 5, half thickness 0.1 and
// rotation 1.571. Width and height are half sizes because SetAsBox in LevelStore takes them that
// way.
TerrainRecord wallRecord(const WallSegment& s) {
    double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    double dir = std::atan2(dy, dx);  // radians, clockwise on screen
    // Makes the record independent of the drawing direction: from (0, 0) to (300, 0) the angle is
    // 0 and becomes pi, and drawn the other way it is pi already.
    if (dir <= 0) dir += PI;          // a wall has no direction: keep (0, pi]
    TerrainRecord r;
    r.x = round3((s.a.x + s.b.x) / 2 / WORLD_SCALE);
    r.y = round3((s.a.y + s.b.y) / 2 / WORLD_SCALE);
    r.rotation = round3(dir - PI / 2);
    r.width = round3(std::hypot(dx, dy) / 2 / WORLD_SCALE);
    r.height = WALL_HALF_THICKNESS;
    r.type = "rectangle";
    r.name = "terrain";
    r.bodyType = 0;
    r.showLast = true;
    return r;
}

// Keeps the order of the segments. A design without walls gives an empty list, which LevelStore
// reports as a problem.
std::vector<TerrainRecord> terrainRecords(const LevelDesign& d) {
    std::vector<TerrainRecord> out;
    out.reserve(d.walls.size());
    for (const auto& s : d.walls) out.push_back(wallRecord(s));
    return out;
}

}  // namespace TiledLevel
