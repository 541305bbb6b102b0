// Link opening through SDL_OpenURL, behind a scheme allowlist and the desktop's store mapping.
#include "platform/net/LinkOpener.h"

#include <SDL.h>

namespace platform {

namespace {

// Handed out by reference so that `setOpener` can assign through it; the function is empty until
// then.
std::function<void(const std::string&)>& opener() {
    static std::function<void(const std::string&)> fn;
    return fn;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The scheme in lower case, or empty when the address has none.
std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    // Digits, `+`, `-` and `.` count only after the first character: `a1:x` has the scheme `a1`,
    // while `1a:x` has none.
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
    }
    return lower(url.substr(0, colon));
}

}  // namespace

bool LinkOpener::allowed(const std::string& url) {
    if (url.empty() || url.size() > 2048) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    std::string scheme = schemeOf(url);
    // With no scheme this cuts at 1, which is in range because an empty address was refused above;
    // the scheme tests below then fail.
    std::string rest = url.substr(scheme.size() + 1);
    if (scheme == "http" || scheme == "https") {
        // A host must follow.
        return rest.size() > 2 && rest.compare(0, 2, "//") == 0 && rest[2] != '/';
    }
    if (scheme == "market" || scheme == "itms-apps") return rest.size() > 2 && rest.compare(0, 2, "//") == 0;
    return false;
}

std::string LinkOpener::systemAddress(const std::string& url, const LinkSettings& s) {
    if (!s.mapStoreAddresses) return url;
    std::string scheme = schemeOf(url);
    if (scheme == "market") {
        std::string rest = url.substr(std::string("market://").size());
        // The store's web pages keep an app's page under apps/.
        if (rest.rfind("details?", 0) == 0) rest = "apps/" + rest;
        return s.marketWeb + rest;
    }
    if (scheme == "itms-apps") return s.appStoreWeb + url.substr(std::string("itms-apps://").size());
    return url;
}

bool LinkOpener::open(const std::string& url) {
    if (!allowed(url)) return false;
    std::string target = systemAddress(url, settings());
    if (!allowed(target)) return false;
    if (opener()) opener()(target);
    return true;
}

LinkSettings& LinkOpener::settings() {
    static LinkSettings s;
    return s;
}

void LinkOpener::systemOpener(const std::string& url) { SDL_OpenURL(url.c_str()); }

void LinkOpener::setOpener(std::function<void(const std::string&)> fn) { opener() = std::move(fn); }

}  // namespace platform
