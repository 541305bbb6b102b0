// Which addresses the HTTP clients agree to fetch.
#include "platform/net/FetchableUrl.h"

namespace platform {

namespace {
// `prefix` must be given in lower case, since only the characters of `s` are folded.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

bool fetchableUrl(const std::string& url) {
    size_t rest;
    if (startsWithNoCase(url, "http://")) rest = 7;
    else if (startsWithNoCase(url, "https://")) rest = 8;
    else return false;
    if (url.size() <= rest || url.size() > 4096) return false;
    // Bytes are read as unsigned because, where char is signed, UTF-8 bytes from 0x80 up would be
    // negative and fail the `<= 0x20` test.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace platform
