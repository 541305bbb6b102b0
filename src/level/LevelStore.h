// The terrain store: each level's wall boxes, read from its Tiled map, and their construction in a world.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "level/LevelTable.h"
#include "level/TiledLevel.h"

class b2Body;
class b2World;

class LevelStore {
public:
    static constexpr unsigned LEVEL_COUNT = LevelTable::LEVEL_COUNT;

    // Where the maps are read from (<dir>/levels/levelN.tmj); call at start-up, before getLevel.
    // Lists already handed out are refilled from the new place.
    static void setAssetDir(const std::filesystem::path& dir);
    static const std::filesystem::path& assetDir();

    // The records of levels 1 to LEVEL_COUNT, read once; any other level, and a level whose map is missing or
    // broken (reported once on stderr), gives an empty list.
    static const std::vector<TerrainRecord>& getLevel(unsigned level);
    // Why the level has no terrain (its map is missing, broken or without walls); empty when it has one.
    static const std::string& problem(unsigned level);

    // One box body at (x, y) metres: static, dynamic with density 1 when `name` is "d", a sensor when
    // it is "s"; restitution 0.3. Returns nullptr (and says why on stderr) for a non-positive or
    // non-finite size or position.
    static b2Body* draw_box(b2World* world, double x, double y, double halfWidth, double halfHeight, double angle,
                            const std::string& name);

    // Builds every "rectangle" record of the level into the world, at angle rotation + pi/2.
    static void constructLevel(b2World* world, unsigned level);
    static void constructRecords(b2World* world, const std::vector<TerrainRecord>& records);
};
