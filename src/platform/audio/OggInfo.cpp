// Ogg Vorbis length: the sample rate from the identification header, the sample count from the
// granule position of the last page.
#include "platform/audio/OggInfo.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

namespace {
std::uint64_t le(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
}  // namespace

std::optional<double> oggVorbisLengthMs(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // first page: 27-byte header, segment table, then the identification packet "\x01vorbis"
    if (d.size() < 58 || std::memcmp(d.data(), "OggS", 4) != 0) return std::nullopt;
    std::size_t body = 27 + d[26];
    if (body + 16 > d.size() || d[body] != 1 || std::memcmp(&d[body + 1], "vorbis", 6) != 0) return std::nullopt;
    std::uint64_t rate = le(&d[body + 12], 4);
    if (rate == 0) return std::nullopt;
    // last page: the final "OggS" capture pattern
    for (std::size_t i = d.size() - 27 + 1; i-- > 0;) {
        if (std::memcmp(&d[i], "OggS", 4) == 0 && d[i + 4] == 0) {
            std::uint64_t granule = le(&d[i + 6], 8);
            if (granule == ~std::uint64_t{0}) return std::nullopt;
            return static_cast<double>(granule) * 1000.0 / static_cast<double>(rate);
        }
    }
    return std::nullopt;
}

}  // namespace platform
