// Reads the length of an Ogg Vorbis file from its headers and last page, without decoding it.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// Length in ms, or nothing when the file is missing or is not Ogg Vorbis.
std::optional<double> oggVorbisLengthMs(const std::filesystem::path& file);

}  // namespace platform
