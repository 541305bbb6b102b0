// Command-line options shared by the desktop and headless runtimes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Options {
    bool headless = false;
    std::string script;
    uint64_t seed = 1;
    int screenW = 1280, screenH = 720;
    bool screenGiven = false;
    std::string dataDir;
    std::string feedBase;
    std::string ads = "off";
    bool scoreReport = false;
    std::string device = "android";
    std::string assets;
    std::string frameLog;  // desktop: where the intervals between shown frames are written at exit
    bool help = false;
    bool version = false;
};

// Parses argv; on a bad option returns nullopt and sets `error` to a one-line message naming it.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
const char* usageText();
