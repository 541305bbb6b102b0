// Level drawing writer (build time, for levelc): the level graphic's symbol file and the background
// drawing of a level design.
#include "LevelDrawing.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

using nlohmann::json;
namespace fs = std::filesystem;

namespace TiledLevel {

// Turns one level design into two build-time outputs: a JSON symbol file for the game and an SVG
// picture of the yard. symbolFile collects the children back to front, so the order of its
// push_back calls is the display order, and the finished list goes in under the level's own symbol
// name. backgroundSvg writes its groups in painter's order, from shared definitions and ground
// through paint, decor and an optional night shade up to the walls. Decor files are read and
// renamed before any drawing starts, because the definitions must hold each one that a later
// element refers to. The small helpers between the two format numbers, place shapes and parse
// decor files; they share no changing state.
json symbolFile(const LevelDesign& d, const std::string& symbolName, const std::string& bgKey) {
    json symbols = json::object();
    json children = json::array();
    // Grass beyond the yard: the camera may carry an edge of the background a little past the
    // screen's edge, and wide screens show more than the stage; there the apron shows, not a void.
    const double apron = 600;
    auto apronColour = d.properties.find("apron");
    // The apron goes in first, so everything else covers it. For an 800 by 600 map it starts at
    // -600,-600 and measures 2000 by 1800, which leaves 600 on every side.
    children.push_back({{"type", "rect"}, {"x", -apron}, {"y", -apron}, {"w", d.width + 2 * apron},
                        {"h", d.height + 2 * apron},
                        {"color", apronColour != d.properties.end() ? apronColour->second : "#5a9f3d"}});
    json bgImage = {{"type", "image"}, {"src", bgKey}, {"w", d.width}, {"h", d.height}};
    // Either way the child of the level graphic is named "bg". With bgClip set, the image moves
    // into a symbol of that name and the child only refers to it.
    auto clip = d.properties.find("bgClip");
    if (clip != d.properties.end()) {
        // The background as a clip of its own (the game caches it as a bitmap).
        symbols[clip->second] = {{"children", json::array({bgImage})}};
        children.push_back({{"type", "symbol"}, {"name", "bg"}, {"symbol", clip->second}});
    } else {
        bgImage["name"] = "bg";
        children.push_back(bgImage);
    }

    // The child comes in by value, so the caller's template is never changed. Rotation is written
    // only when it is not zero.
    auto placeChild = [](json c, const LevelMarker& m) {
        c["name"] = m.name;
        c["x"] = round3(m.x);
        c["y"] = round3(m.y);
        if (m.rotation != 0) c["rotation"] = round3(m.rotation);
        return c;
    };
    // Spots, by number.
    std::vector<const LevelMarker*> spots;
    // The list holds pointers into d.markers, which stay valid because the design is const here
    // and outlives the list.
    for (const auto& m : d.markers)
        if (m.name.rfind("parcare", 0) == 0) spots.push_back(&m);
    // The prefix is the length of the leading word, 7 for "parcare" and 6 for "sageti". Digits
    // must follow it: stoi throws when there are none, and it stops at the first character that is
    // not a digit.
    auto numberOf = [](const std::string& name, size_t prefix) { return std::stoi(name.substr(prefix)); };
    // Sorting by number puts parcare10 after parcare9, where sorting by text would put it before
    // parcare2. The stable sort keeps map order for spots that share a number.
    std::stable_sort(spots.begin(), spots.end(), [&](auto* a, auto* b) {
        return numberOf(a->name, 7) < numberOf(b->name, 7);
    });
    for (const auto* m : spots)
        children.push_back(placeChild(
            {{"type", "symbol"}, {"symbol", m->symbol.empty() ? BAY_SYMBOL : m->symbol}}, *m));

    // Arrows: one child per number; several arrows of one number become a symbol of their own.
    std::map<int, std::vector<const LevelMarker*>> arrows;
    // The map sorts the groups by number, while the arrows within one group keep map order.
    for (const auto& m : d.markers)
        if (m.name.rfind("sageti", 0) == 0) arrows[numberOf(m.name, 6)].push_back(&m);
    for (const auto& [n, list] : arrows) {
        auto arrowChild = [](const LevelMarker& a) {
            return json{{"type", "symbol"}, {"symbol", a.symbol.empty() ? ARROW_SYMBOL : a.symbol}};
        };
        // A lone arrow needs no group and becomes a direct child under its marker's own name.
        if (list.size() == 1) {
            children.push_back(placeChild(arrowChild(*list[0]), *list[0]));
            continue;
        }
        // For symbolName "Level1" and arrows numbered 3, the group symbol is "Level1Sageti3",
        // while the child that shows it is named "sageti3".
        std::string groupName = symbolName + "Sageti" + std::to_string(n);
        json groupChildren = json::array();
        for (const auto* a : list) {
            json c = placeChild(arrowChild(*a), *a);
            // The name belongs to the group child, so the arrows inside carry none. Their
            // positions stay in map coordinates, and the group child is given no x or y of its
            // own.
            c.erase("name");
            groupChildren.push_back(c);
        }
        symbols[groupName] = {{"children", groupChildren}};
        children.push_back({{"type", "symbol"}, {"symbol", groupName}, {"name", "sageti" + std::to_string(n)}});
    }

    // Start, traffic and barrier markers, in map order (the game scans them in display order).
    for (const auto& m : d.markers) {
        // Spots and arrows were added above; without this skip they would appear twice.
        if (m.name.rfind("parcare", 0) == 0 || m.name.rfind("sageti", 0) == 0) continue;
        // A marker without a symbol is written as a bare box with its size. One with a symbol gets
        // no w or h.
        json c = m.symbol.empty() ? json{{"type", "marker"}, {"w", round3(m.w)}, {"h", round3(m.h)}}
                                  : json{{"type", "symbol"}, {"symbol", m.symbol}};
        children.push_back(placeChild(c, m));
    }
    // Symbols are stored by name and a later one replaces an earlier one, so neither bgClip nor an
    // arrow group may share the level's symbol name.
    symbols[symbolName] = {{"children", children}};
    return {{"symbols", symbols}};
}

// ---- background drawing ----

namespace {

// Formats a number with at most three decimals and no trailing zeros: 12.5 becomes "12.500" and
// then "12.5". For 100 the zeros are stripped only back to the point of "100.000", so the whole
// part survives. A tiny negative such as -0.0001 would end as "-0" and is written as "0".
std::string fmt(double v) {
    std::ostringstream ss;
    ss << std::fixed << std::setprecision(3) << round3(v);
    std::string s = ss.str();
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Gives the SVG points form, for example "0,0 40,0 40,25.5"; an empty list gives an empty string.
std::string pointList(const std::vector<LevelPoint>& pts) {
    std::string s;
    for (const auto& p : pts) {
        if (!s.empty()) s += ' ';
        s += fmt(p.x);
        s += ',';
        s += fmt(p.y);
    }
    return s;
}

// The transform that puts an object's own coordinates into the map.
std::string objectTransform(const LevelShape& s) {
    // SVG applies the rightmost transform first, so the shape turns about its own origin and is
    // then moved to x,y. Swapping the two would swing it around the map's corner instead.
    std::string t = "translate(" + fmt(s.x) + " " + fmt(s.y) + ")";
    if (s.rotation != 0) t += " rotate(" + fmt(s.rotation) + ")";
    return t;
}

// The outline of a ground area as an SVG element with the given attributes.
std::string areaElement(const LevelShape& s, const std::string& attrs) {
    // Polygon points are written without a transform, so they must already be in map coordinates.
    // Ellipses and rectangles are drawn from their own 0,0 and moved by objectTransform. An
    // ellipse is given by its bounding box: 40 by 20 puts the centre at 20,10, with radii 20 and
    // 10.
    switch (s.kind) {
        case ShapeKind::Polygon: return "<polygon points=\"" + pointList(s.points) + "\" " + attrs + "/>";
        case ShapeKind::Ellipse:
            return "<ellipse cx=\"" + fmt(s.width / 2) + "\" cy=\"" + fmt(s.height / 2) + "\" rx=\"" +
                   fmt(s.width / 2) + "\" ry=\"" + fmt(s.height / 2) + "\" transform=\"" + objectTransform(s) +
                   "\" " + attrs + "/>";
        default:
            return "<rect width=\"" + fmt(s.width) + "\" height=\"" + fmt(s.height) + "\" transform=\"" +
                   objectTransform(s) + "\" " + attrs + "/>";
    }
}

std::string lineElement(const LevelShape& s, const std::string& attrs) {
    // A polygon element closes its outline back to the first point; any other kind stays an open
    // line. Both use the shape's points, not its width and height.
    const char* tag = s.kind == ShapeKind::Polygon ? "polygon" : "polyline";
    return std::string("<") + tag + " points=\"" + pointList(s.points) + "\" fill=\"none\" " + attrs + "/>";
}

// A decor file ready for embedding: its natural size in px, its viewBox and the markup between its
// svg tags.
struct Drawing {
    double w = 0, h = 0;
    std::string viewBox, body;
};

// The whitespace required before the name keeps "width" from matching inside "stroke-width". An
// absent attribute and an empty one both give an empty string.
std::string attribute(const std::string& tag, const std::string& name) {
    std::smatch m;
    std::regex re("\\s" + name + "\\s*=\\s*[\"']([^\"']*)[\"']");
    return std::regex_search(tag, m, re) ? m[1].str() : "";
}

// Accepts a plain number or one directly followed by px: "48" and "48px" give 48. Other units such
// as "50%", empty text and text that is no number give -1, which callers treat as unusable.
double length(const std::string& v) {
    try {
        size_t used = 0;
        double d = std::stod(v, &used);
        std::string unit = v.substr(used);
        if (!unit.empty() && unit != "px") return -1;
        return d;
    } catch (...) {
        return -1;
    }
}

// Reads a decor drawing and renames its ids so that several drawings can live in one file.
Drawing readDrawing(const fs::path& file, const std::string& prefix, const Where& w) {
    std::ifstream in(file, std::ios::binary);
    if (!in) w.fail("decor drawing " + file.string() + " cannot be read");
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string src = ss.str();
    // The body runs from the end of the first svg tag to the last closing one, so a nested svg
    // element stays whole. The steps below rely on fail not returning, since the positions are
    // used unchecked after it.
    size_t start = src.find("<svg");
    size_t tagEnd = start == std::string::npos ? start : src.find('>', start);
    size_t close = src.rfind("</svg>");
    if (start == std::string::npos || tagEnd == std::string::npos || close == std::string::npos || close < tagEnd)
        w.fail(file.string() + " is not an SVG drawing");
    // Only width, height and viewBox are taken from the opening tag. Other attributes there, such
    // as a fill, do not reach the embedded copy, so drawings must set them on inner elements.
    std::string tag = src.substr(start, tagEnd - start);
    Drawing dr;
    dr.w = length(attribute(tag, "width"));
    dr.h = length(attribute(tag, "height"));
    dr.viewBox = attribute(tag, "viewBox");
    if (dr.w <= 0 || dr.h <= 0) w.fail(file.string() + " needs a width and height in px");
    // Without a viewBox the drawing's own size serves, so a 40 by 20 drawing gets "0 0 40 20" and
    // its coordinates stay as they are.
    if (dr.viewBox.empty()) dr.viewBox = "0 0 " + fmt(dr.w) + " " + fmt(dr.h);
    std::string body = src.substr(tagEnd + 1, close - tagEnd - 1);
    // An id and every reference to it must be renamed alike, or gradients and clips inside the
    // drawing stop resolving. For the drawing "tree", the id "leaf" becomes "d-tree-leaf", and
    // url(#leaf) and href="#leaf" follow. The patterns expect double quotes; the href one also
    // matches xlink:href, and links without # are left alone.
    body = std::regex_replace(body, std::regex("\\sid=\"([^\"]+)\""), " id=\"" + prefix + "$1\"");
    body = std::regex_replace(body, std::regex("url\\(#([^)]+)\\)"), "url(#" + prefix + "$1)");
    body = std::regex_replace(body, std::regex("href=\"#([^\"]+)\""), "href=\"#" + prefix + "$1\"");
    dr.body = body;
    return dr;
}

// Definitions shared by every background. W and H are placeholders that backgroundSvg replaces
// with the map size, so the width and height pair must keep exactly this spelling. Turbulence
// fills the whole filter region, so each texture ends with a composite that cuts the noise back to
// the painted shape. The fixed seeds keep the noise pattern the same from build to build.
const char* SVG_DEFS = R"SVG(<defs>
<filter id="texGrass" filterUnits="userSpaceOnUse" x="0" y="0" width="W" height="H" color-interpolation-filters="sRGB">
<feTurbulence type="fractalNoise" baseFrequency="0.012" numOctaves="3" seed="4" result="big"/>
<feColorMatrix in="big" type="matrix" values="0 0 0 0 0.16  0 0 0 0 0.42  0 0 0 0 0.1  1.6 0 0 0 -0.62" result="patches"/>
<feTurbulence type="fractalNoise" baseFrequency="0.55" numOctaves="2" seed="9" result="fine"/>
<feColorMatrix in="fine" type="matrix" values="0 0 0 0 0.62  0 0 0 0 0.86  0 0 0 0 0.36  0 1.3 0 0 -0.56" result="blades"/>
<feMerge result="all"><feMergeNode in="SourceGraphic"/><feMergeNode in="patches"/><feMergeNode in="blades"/></feMerge>
<feComposite in="all" in2="SourceGraphic" operator="in"/>
</filter>
<filter id="texAsphalt" filterUnits="userSpaceOnUse" x="0" y="0" width="W" height="H" color-interpolation-filters="sRGB">
<feTurbulence type="fractalNoise" baseFrequency="0.006" numOctaves="3" seed="2" result="big"/>
<feColorMatrix in="big" type="matrix" values="0 0 0 0 0.2  0 0 0 0 0.21  0 0 0 0 0.23  0.9 0 0 0 -0.4" result="stains"/>
<feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="2" seed="7" result="fine"/>
<feColorMatrix in="fine" type="matrix" values="0 0 0 0 0.85  0 0 0 0 0.86  0 0 0 0 0.88  1.1 0 0 0 -0.5" result="specks"/>
<feColorMatrix in="fine" type="matrix" values="0 0 0 0 0.1  0 0 0 0 0.1  0 0 0 0 0.12  0 1.1 0 0 -0.52" result="pits"/>
<feMerge result="all"><feMergeNode in="SourceGraphic"/><feMergeNode in="stains"/><feMergeNode in="specks"/><feMergeNode in="pits"/></feMerge>
<feComposite in="all" in2="SourceGraphic" operator="in"/>
</filter>
<filter id="texConcrete" filterUnits="userSpaceOnUse" x="0" y="0" width="W" height="H" color-interpolation-filters="sRGB">
<feTurbulence type="fractalNoise" baseFrequency="0.7" numOctaves="2" seed="5" result="fine"/>
<feColorMatrix in="fine" type="matrix" values="0 0 0 0 0.45  0 0 0 0 0.44  0 0 0 0 0.42  1 0 0 0 -0.48" result="specks"/>
<feMerge result="all"><feMergeNode in="SourceGraphic"/><feMergeNode in="specks"/></feMerge>
<feComposite in="all" in2="SourceGraphic" operator="in"/>
</filter>
<filter id="texDirt" filterUnits="userSpaceOnUse" x="0" y="0" width="W" height="H" color-interpolation-filters="sRGB">
<feTurbulence type="fractalNoise" baseFrequency="0.35" numOctaves="3" seed="11" result="fine"/>
<feColorMatrix in="fine" type="matrix" values="0 0 0 0 0.42  0 0 0 0 0.32  0 0 0 0 0.2  1.3 0 0 0 -0.55" result="clods"/>
<feMerge result="all"><feMergeNode in="SourceGraphic"/><feMergeNode in="clods"/></feMerge>
<feComposite in="all" in2="SourceGraphic" operator="in"/>
</filter>
<filter id="texSnow" filterUnits="userSpaceOnUse" x="0" y="0" width="W" height="H" color-interpolation-filters="sRGB">
<feTurbulence type="fractalNoise" baseFrequency="0.01" numOctaves="3" seed="8" result="big"/>
<feColorMatrix in="big" type="matrix" values="0 0 0 0 0.7  0 0 0 0 0.79  0 0 0 0 0.88  1.2 0 0 0 -0.55" result="drifts"/>
<feTurbulence type="fractalNoise" baseFrequency="0.8" numOctaves="2" seed="3" result="fine"/>
<feColorMatrix in="fine" type="matrix" values="0 0 0 0 1  0 0 0 0 1  0 0 0 0 1  1.2 0 0 0 -0.6" result="sparkle"/>
<feMerge result="all"><feMergeNode in="SourceGraphic"/><feMergeNode in="drifts"/><feMergeNode in="sparkle"/></feMerge>
<feComposite in="all" in2="SourceGraphic" operator="in"/>
</filter>
<filter id="softShadow" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="2.2"/></filter>
<pattern id="slabs" patternUnits="userSpaceOnUse" width="40" height="40"><path d="M0 0.5H40M0.5 0V40" stroke="#9f9b92" stroke-width="1" fill="none" opacity="0.7"/></pattern>
<pattern id="hatchLines" patternUnits="userSpaceOnUse" width="16" height="16" patternTransform="rotate(45)"><rect width="7" height="16" fill="#f3c623"/></pattern>
</defs>
)SVG";

// Both tables are read with at(), which throws for an unknown type. A new ground type therefore
// needs an entry in each, and a filter of the matching id in SVG_DEFS.
const std::map<std::string, std::string> GROUND_FILL = {
    {"asphalt", "#5c6067"}, {"concrete", "#c9c5bb"}, {"grass", "#62ad43"}, {"dirt", "#a98d62"}, {"snow", "#e8eef4"}};
const std::map<std::string, std::string> GROUND_TEXTURE = {
    {"asphalt", "texAsphalt"}, {"concrete", "texConcrete"}, {"grass", "texGrass"}, {"dirt", "texDirt"}, {"snow", "texSnow"}};

// A missing, unreadable, zero or negative value gives the default, so a line never gets a width of
// zero.
double propertyNumber(const LevelShape& s, const std::string& key, double def) {
    auto it = s.properties.find(key);
    if (it == s.properties.end()) return def;
    double v = length(it->second);
    return v > 0 ? v : def;
}

// Draws one road marking by its type. Types not named in the branches end up in the last one and
// are drawn as arrows.
void paintElement(std::ostringstream& o, const LevelShape& s) {
    const std::string white = "#f2f1ea", yellow = "#f3c623";
    if (s.type == "dash" || s.type == "line" || s.type == "yellow" || s.type == "stop") {
        double wd = propertyNumber(s, "width", s.type == "stop" ? 9 : 4);
        std::string attrs = "stroke=\"" + (s.type == "yellow" ? yellow : white) + "\" stroke-width=\"" + fmt(wd) +
                            "\" stroke-linejoin=\"round\"";
        if (s.type == "dash") attrs += " stroke-dasharray=\"26 20\"";
        o << lineElement(s, attrs) << "\n";
    } else if (s.type == "zebra") {
        o << "<g transform=\"" << objectTransform(s) << "\" fill=\"" << white << "\">";
        // Each step of 18 is a 10 px stripe and an 8 px gap. At width 40 there are stripes from 2
        // to 12 and 20 to 30; the next would start at 38, and the loop ends because 46 is more
        // than 40.
        for (double x = 2; x + 8 <= s.width; x += 18)
            o << "<rect x=\"" << fmt(x) << "\" width=\"10\" height=\"" << fmt(s.height) << "\"/>";
        o << "</g>\n";
    } else if (s.type == "hatch") {
        // The border is 3 px wide and centred on its outline, so insetting it by 1.5 keeps it
        // inside the area. At width 60 the inner rectangle is 57 wide and its stroke reaches from
        // 0 to 60.
        o << "<g transform=\"" << objectTransform(s) << "\"><rect width=\"" << fmt(s.width) << "\" height=\""
          << fmt(s.height) << "\" fill=\"url(#hatchLines)\" opacity=\"0.8\"/><rect x=\"1.5\" y=\"1.5\" width=\""
          << fmt(s.width - 3) << "\" height=\"" << fmt(s.height - 3) << "\" fill=\"none\" stroke=\"" << yellow
          << "\" stroke-width=\"3\"/></g>\n";
    } else {  // arrow, pointing along the rectangle's own -y
        double w = s.width, h = s.height;
        // The head takes the top 42% of the height at full width, and the shaft the middle 36% of
        // the width. A 50 by 100 arrow has its tip at 25,0, its head down to y 42 and its shaft
        // from x 16 to 34.
        o << "<g transform=\"" << objectTransform(s) << "\"><path fill=\"" << white << "\" d=\"M" << fmt(w / 2)
          << " 0L" << fmt(w) << " " << fmt(h * 0.42) << "H" << fmt(w * 0.68) << "V" << fmt(h) << "H"
          << fmt(w * 0.32) << "V" << fmt(h * 0.42) << "H0Z\"/></g>\n";
    }
}

}  // namespace

std::string backgroundSvg(const LevelDesign& d, const fs::path& decorDir) {
    std::ostringstream o;
    std::string W = std::to_string(d.width), H = std::to_string(d.height);
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- Generated from " << fs::path(d.source).filename().string() << " by levelc; edit the map, not this file. -->\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" << W
      << "\" height=\"" << H << "\" viewBox=\"0 0 " << W << " " << H << "\">\n";
    std::string defs = SVG_DEFS;
    // This runs before decor is added to the definitions, so it cannot alter a drawing that
    // happens to contain the same text.
    defs = std::regex_replace(defs, std::regex("width=\"W\" height=\"H\""), "width=\"" + W + "\" height=\"" + H + "\"");
    // Decor drawings, each once.
    std::map<std::string, Drawing> drawings;
    for (const auto& s : d.decor) {
        std::string name = drawingOf(s);
        // Several objects may show one drawing; it is read at its first use, and a failure is
        // reported against that first object.
        if (drawings.count(name)) continue;
        Where w{d.source, "decor", s.objectId};
        drawings[name] = readDrawing(decorDir / (name + ".svg"), "d-" + name + "-", w);
    }
    std::string symbols;
    // Turning off the aspect ratio lets a rectangle object stretch its drawing freely, and visible
    // overflow keeps parts that reach beyond the viewBox. The map sorts by name, so the output
    // order does not depend on the order of objects.
    for (const auto& [name, dr] : drawings)
        symbols += "<symbol id=\"decor-" + name + "\" viewBox=\"" + dr.viewBox +
                   "\" preserveAspectRatio=\"none\" overflow=\"visible\">" + dr.body + "</symbol>\n";
    // The symbols go just before the closing tag, so that they land inside the definitions.
    defs.insert(defs.rfind("</defs>"), symbols);
    o << defs;

    // Ground: the whole map is grass, then the areas in map order.
    o << "<g id=\"ground\">\n<rect width=\"" << W << "\" height=\"" << H << "\" fill=\"" << GROUND_FILL.at("grass")
      << "\" filter=\"url(#texGrass)\"/>\n";
    for (const auto& s : d.ground) {
        // The filter hides the flat fill under noise, so later outlines and patterns are separate
        // elements drawn on top without it. Painted in the same element, they would be textured
        // too.
        o << areaElement(s, "fill=\"" + GROUND_FILL.at(s.type) + "\" filter=\"url(#" + GROUND_TEXTURE.at(s.type) +
                                ")\"")
          << "\n";
        if (s.type == "concrete") o << areaElement(s, "fill=\"url(#slabs)\"") << "\n";
        // The wide pale stroke comes first and the thin dark one runs along its middle; reversed,
        // the pale one would cover it. The base grass rectangle above gets no kerb.
        if (s.type == "grass")  // kerb around lawns and islands
            o << areaElement(s, "fill=\"none\" stroke=\"#d8d4ca\" stroke-width=\"5\"") << "\n"
              << areaElement(s, "fill=\"none\" stroke=\"#a7a398\" stroke-width=\"1.2\"") << "\n";
        if (s.type == "asphalt")
            o << areaElement(s, "fill=\"none\" stroke=\"#46494e\" stroke-width=\"2\" opacity=\"0.7\"") << "\n";
    }
    // Opacity is set on the group, so markings that overlap are blended as one layer and do not
    // show denser where they cross.
    o << "</g>\n<g id=\"paint\" opacity=\"0.9\">\n";
    for (const auto& s : d.paint) paintElement(o, s);
    o << "</g>\n";

    // Decor lies under the walls, so no drawing ever hides a wall or paints floor over one.
    // At night the yard lies in the dark under its lights: decor marked `light` shines above the shade.
    const bool night = d.properties.count("night") && d.properties.at("night") == "true";
    auto isLight = [](const LevelShape& s) {
        auto it = s.properties.find("light");
        return it != s.properties.end() && it->second == "true";
    };
    auto decorUse = [&](const LevelShape& s) {
        // A rectangle object sets the drawn size; other kinds use the drawing's own.
        const Drawing& dr = drawings.at(drawingOf(s));
        double w = s.kind == ShapeKind::Rectangle ? s.width : dr.w;
        double h = s.kind == ShapeKind::Rectangle ? s.height : dr.h;
        std::string t = objectTransform(s);
        // A point object marks the drawing's centre. At 100,50 a 40 by 20 drawing is shifted by
        // -20,-10 and covers 80 to 120 by 40 to 60. The shift stands last in the transform, so it
        // acts before the rotation and the drawing turns about the point.
        if (s.kind == ShapeKind::Point) t += " translate(" + fmt(-w / 2) + " " + fmt(-h / 2) + ")";
        o << "<use xlink:href=\"#decor-" << drawingOf(s) << "\" width=\"" << fmt(w) << "\" height=\"" << fmt(h)
          << "\" transform=\"" << t << "\"/>\n";
    };
    o << "<g id=\"decor\">\n";
    // By day lights are drawn here with the rest, in map order; at night they are held back for
    // the group above the shade.
    for (const auto& s : d.decor)
        if (!night || !isLight(s)) decorUse(s);
    o << "</g>\n";
    if (night) {
        o << "<rect id=\"night\" width=\"" << W << "\" height=\"" << H << "\" fill=\"#0a1430\" opacity=\"0.6\"/>\n"
          << "<g id=\"lights\">\n";
        for (const auto& s : d.decor)
            if (isLight(s)) decorUse(s);
        o << "</g>\n";
    }

    // Walls: concrete barriers 6 px thick along each wall segment, with a soft shadow.
    std::vector<LevelPoint> joints;
    // Both ends of every segment are collected, so circles can fill the notches that flat line
    // ends leave at corners. An end shared by two walls is listed twice, and the second circle
    // falls exactly on the first.
    for (const auto& s : d.walls) {
        joints.push_back(s.a);
        joints.push_back(s.b);
    }
    // The same segments are drawn three times; colour and thickness come from the enclosing group,
    // and only the class differs.
    auto lines = [&](const std::string& cls) {
        std::string out;
        for (const auto& s : d.walls)
            out += "<line class=\"" + cls + "\" x1=\"" + fmt(s.a.x) + "\" y1=\"" + fmt(s.a.y) + "\" x2=\"" +
                   fmt(s.b.x) + "\" y2=\"" + fmt(s.b.y) + "\"/>\n";
        return out;
    };
    auto dots = [&](double r) {
        std::string out;
        for (const auto& p : joints)
            out += "<circle cx=\"" + fmt(p.x) + "\" cy=\"" + fmt(p.y) + "\" r=\"" + fmt(r) + "\"/>";
        return out + "\n";
    };
    // Blur and opacity apply to the whole group, so the shadow does not darken where lines and
    // circles overlap. It is written before the walls so that they cover it.
    o << "<g id=\"wall-shadow\" transform=\"translate(2.5 4)\" stroke=\"#000\" stroke-width=\"8\" fill=\"#000\" "
         "opacity=\"0.5\" filter=\"url(#softShadow)\">\n"
      << lines("shadow") << dots(4) << "</g>\n";
    o << "<g id=\"walls\" stroke=\"#62676e\" stroke-width=\"6\" stroke-linecap=\"butt\" fill=\"#62676e\">\n"
      << lines("wall") << dots(3) << "</g>\n";
    // The narrow pale line lies on the wider grey one and leaves a grey edge on both sides; its 2
    // px gaps every 30 px read as joints between blocks.
    o << "<g id=\"wall-tops\" stroke=\"#e4e4de\" stroke-width=\"2.6\" stroke-dasharray=\"28 2\" fill=\"#e4e4de\">\n"
      << lines("wall-top") << dots(1.3) << "</g>\n";

    o << "</svg>\n";
    return o.str();
}

}  // namespace TiledLevel
