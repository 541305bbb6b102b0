// Reading a headless script with bounds, so that no file, device or pipe can hang or swamp the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct ScriptLimits {
    size_t maxBytes = 16u << 20;  // 16 MiB: far beyond any replay
    int idleMs = 10000;           // a pipe that gives nothing for this long is refused
};

// The script's lines, without their line ends. On failure: nullopt, and `error` holds one line
// naming the file and the reason (cannot be opened, a folder, too large, no data in time).
std::optional<std::vector<std::string>> readScriptLines(const std::string& path, std::string& error,
                                                        const ScriptLimits& limits = {});
