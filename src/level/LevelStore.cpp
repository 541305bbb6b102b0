// Terrain store: loads the wall records from the level maps and builds them as Box2D boxes.
#include "level/LevelStore.h"

#include <box2d/box2d.h>

#include <array>
#include <cmath>
#include <iostream>
#include <optional>

namespace {

// Each level has a slot that is filled on first use: asking for its records or its problem reads
// and parses the map, and later questions get the stored result, a failed read included. Changing
// the asset directory reads the loaded slots again. Construction walks a level's records and makes
// a Box2D body for each rectangle whose position and size pass the checks.
constexpr double PI = 3.14159265358979323846;

std::filesystem::path& dirRef() {
    static std::filesystem::path dir = HAULERBAY_ASSET_DIR;
    return dir;
}

struct Slot {
    bool loaded = false;
    std::vector<TerrainRecord> records;
    std::string problem;  // why the map gave no terrain, empty when it loaded
};

// Index 0 holds the empty list handed out for levels outside 1..15.
std::array<Slot, LevelStore::LEVEL_COUNT + 1>& slots() {
    static std::array<Slot, LevelStore::LEVEL_COUNT + 1> s;
    return s;
}

// Marks the slot loaded before reading, so a broken map is reported once and not parsed again at
// the next question. The vector is refilled in place: references handed out by getLevel stay
// valid, but iterators and element pointers do not.
void fill(unsigned level, Slot& slot) {
    slot.loaded = true;
    slot.records.clear();
    slot.problem.clear();
    std::filesystem::path file = dirRef() / "levels" / ("level" + std::to_string(level) + ".tmj");
    // With an error code, a lookup failure returns false instead of throwing, so it also ends up
    // as a problem text.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        slot.problem = file.string() + " does not exist";
    } else {
        try {
            slot.records = TiledLevel::terrainRecords(TiledLevel::load(file));
            if (slot.records.empty()) slot.problem = file.string() + " has no walls";
        } catch (const std::exception& e) {
            slot.problem = e.what();
        }
    }
    if (!slot.problem.empty()) std::cerr << "level " << level << ": no terrain, " << slot.problem << "\n";
}

}  // namespace

void LevelStore::setAssetDir(const std::filesystem::path& dir) {
    dirRef() = dir;
    // Slots not yet loaded are skipped; they will read from the new directory on first use.
    for (unsigned level = 1; level <= LEVEL_COUNT; ++level)
        if (slots()[level].loaded) fill(level, slots()[level]);
}

const std::filesystem::path& LevelStore::assetDir() { return dirRef(); }

const std::string& LevelStore::problem(unsigned level) {
    static const std::string outside = "there is no such level";
    if (level < 1 || level > LEVEL_COUNT) return outside;
    Slot& slot = slots()[level];
    if (!slot.loaded) fill(level, slot);
    return slot.problem;
}

const std::vector<TerrainRecord>& LevelStore::getLevel(unsigned level) {
    if (level < 1 || level > LEVEL_COUNT) return slots()[0].records;
    Slot& slot = slots()[level];
    if (!slot.loaded) fill(level, slot);
    return slot.records;
}

b2Body* LevelStore::draw_box(b2World* world, double x, double y, double halfWidth, double halfHeight, double angle,
                             const std::string& name) {
    // Box2D aborts on degenerate boxes; a box thinner than its linear slop is no wall anyway.
    if (!world || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || !std::isfinite(halfWidth) ||
        !std::isfinite(halfHeight) || halfWidth < b2_linearSlop || halfHeight < b2_linearSlop) {
        std::cerr << "draw_box: refused a box at (" << x << ", " << y << ") of half size " << halfWidth << " x "
                  << halfHeight << "\n";
        return nullptr;
    }
    b2BodyDef bd;
    bd.type = name == "d" ? b2_dynamicBody : b2_staticBody;
    bd.position.Set(static_cast<float>(x), static_cast<float>(y));
    bd.angle = static_cast<float>(angle);
    b2Body* body = world->CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(static_cast<float>(halfWidth), static_cast<float>(halfHeight));
    b2FixtureDef fd;
    // The fixture definition only borrows the local shape; Box2D clones it in CreateFixture, so it
    // may go out of scope afterwards.
    fd.shape = &box;
    fd.restitution = 0.3f;
    fd.isSensor = name == "s";
    // A dynamic body needs mass to move when pushed; static boxes keep the engine's default density.
    if (name == "d") fd.density = 1.0f;
    body->CreateFixture(&fd);
    return body;
}

void LevelStore::constructRecords(b2World* world, const std::vector<TerrainRecord>& records) {
    for (const auto& r : records) {
        if (r.type != "rectangle") continue;
        // Puts back the quarter turn that wallRecord took off. A horizontal wall is stored with
        // rotation 1.571, so its body angle is about 3.142, which lays the long side along x.
        draw_box(world, r.x, r.y, r.width, r.height, r.rotation + PI / 2, r.name);
    }
}

void LevelStore::constructLevel(b2World* world, unsigned level) { constructRecords(world, getLevel(level)); }
