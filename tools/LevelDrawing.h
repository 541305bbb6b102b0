// Writes the drawings of a level design at build time: the level graphic's symbol file and its
// background. Only levelc (and its tests) use it; the game reads the map itself through TiledLevel.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "level/TiledLevel.h"

namespace TiledLevel {

// The symbol file for the level graphic `symbolName` ("Level1"): the background image `bg`
// (picture key `bgKey`, exact map size), spots, arrows and markers; arrows that share a number are
// gathered into a symbol of their own named symbolName + "Sageti" + n.
nlohmann::json symbolFile(const LevelDesign& d, const std::string& symbolName, const std::string& bgKey);

// The background drawing: ground, paint, walls as 6 px concrete barriers along the wall segments,
// and decor. Decor drawings are read from `decorDir`/<drawing>.svg and embedded.
std::string backgroundSvg(const LevelDesign& d, const std::filesystem::path& decorDir);

// Default symbols of the level graphic's children.
inline const char* const BAY_SYMBOL = "Bay";
inline const char* const ARROW_SYMBOL = "ArrowStraight";

}  // namespace TiledLevel
