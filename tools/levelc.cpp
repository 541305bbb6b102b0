// Level converter: turns a Tiled map into the level graphic's symbol file and its background SVG.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "LevelDrawing.h"

namespace fs = std::filesystem;

namespace {

const char* USAGE =
    "usage: levelc IN.tmj OUT_SYMBOLS.json OUT_BG.svg [options]\n"
    "  --level N       level number (default: N from the map's name levelN.tmj)\n"
    "  --bg KEY        picture key of the background (default: levels/levelN_bg)\n"
    "  --decor DIR     folder of the decor drawings (default: ../art/svg/levels/decor beside the map)\n"
    "  --records FILE  also write the terrain records as JSON\n";

// Exits with 2 for a bad command line, while main returns 1 when the conversion itself fails. As
// it never returns, callers need no fallback after it.
[[noreturn]] void usage(const std::string& msg) {
    std::cerr << "levelc: " << msg << "\n" << USAGE;
    std::exit(2);
}

// Writes through a temporary file so that a failed run never leaves half a file behind.
void writeFile(const fs::path& path, const std::string& content) {
    // A bare file name has an empty parent path, which create_directories must not be given.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    fs::path tmp = path;
    // += extends the file name without adding a separator: out.json becomes out.json.tmp in the
    // same folder, so the rename below stays within one file system.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
        out << content;
        // Flushed before the check because a write error, such as a full disk, may only show once
        // the buffer is emptied, and the destructor would swallow it.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    // The block above has closed the stream by now; Windows refuses to rename a file that is still
    // open.
    fs::rename(tmp, path);
}

nlohmann::json recordsJson(const std::vector<TerrainRecord>& records) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : records) {
        nlohmann::json j = {{"x", r.x},         {"y", r.y},          {"rotation", r.rotation},
                            {"width", r.width}, {"height", r.height}, {"type", r.type},
                            {"name", r.name},   {"bodyType", r.bodyType}};
        // An unset showLast leaves the key out rather than writing null.
        if (r.showLast) j["showLast"] = *r.showLast;
        list.push_back(j);
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string levelArg, bgKey, recordsOut;
    fs::path decorDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the option's value and moves the loop's own i past it: for "--level 3" at i = 1 it
        // returns argv[2] and parsing resumes at 3. The next argument is taken even if it starts
        // with "--".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (a == "--level") {
            levelArg = value();
        } else if (a == "--bg") {
            bgKey = value();
        } else if (a == "--decor") {
            decorDir = value();
        } else if (a == "--records") {
            recordsOut = value();
        } else if (a.rfind("--", 0) == 0) {
            usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 3) usage("expected IN.tmj OUT_SYMBOLS.json OUT_BG.svg");
    fs::path in = files[0], outSymbols = files[1], outSvg = files[2];

    int level = 0;
    std::smatch m;
    // Kept in a named variable because the match results in m point into it.
    std::string stem = in.stem().string();
    if (!levelArg.empty()) {
        // The pattern admits 1 to 999 without leading zeros, so stoi, which runs outside the try
        // block, cannot throw.
        if (!std::regex_match(levelArg, std::regex("[1-9][0-9]{0,2}"))) usage("--level needs a number from 1");
        level = std::stoi(levelArg);
    } else if (std::regex_match(stem, m, std::regex("level([1-9][0-9]{0,2})"))) {
        level = std::stoi(m[1].str());
    } else {
        usage("cannot tell the level number from '" + in.filename().string() + "'; give --level N");
    }
    if (bgKey.empty()) bgKey = "levels/level" + std::to_string(level) + "_bg";
    // For maps/level3.tmj this gives maps/../art/svg/levels/decor.
    if (decorDir.empty()) decorDir = in.parent_path() / ".." / "art" / "svg" / "levels" / "decor";

    try {
        LevelDesign design = TiledLevel::load(in);
        std::string symbolName = "Level" + std::to_string(level);
        // Both main outputs are built before either is written, so a map that fails to convert
        // leaves the existing files untouched.
        std::string svg = TiledLevel::backgroundSvg(design, decorDir);
        nlohmann::json symbols = TiledLevel::symbolFile(design, symbolName, bgKey);
        writeFile(outSvg, svg);
        writeFile(outSymbols, symbols.dump(1) + "\n");
        if (!recordsOut.empty()) writeFile(recordsOut, recordsJson(TiledLevel::terrainRecords(design)).dump(1) + "\n");
    } catch (const std::exception& e) {
        std::cerr << "levelc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
