// Opens an address outside the game (browser or store), for allowed schemes only.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct LinkSettings {
    // Where the device has no store application (the desktop), store addresses go to the store's
    // web pages instead: market://X opens marketWeb + X, and itms-apps://X opens appStoreWeb + X.
    bool mapStoreAddresses = true;
    std::string marketWeb = "https://play.google.com/store/";
    std::string appStoreWeb = "https://";
};

class LinkOpener {
public:
    // http, https, market: and itms-apps: addresses, of sane length, with no spaces or control characters.
    static bool allowed(const std::string& url);
    // The address that is handed to the system for `url` under `settings` (store mapping applied).
    static std::string systemAddress(const std::string& url, const LinkSettings& settings);

    // Hands an allowed address to the opener in use (as an argument, never through a shell);
    // refuses anything else and returns false.
    static bool open(const std::string& url);

    static LinkSettings& settings();
    // The opener in use. None is installed until the desktop runtime installs the system's, so
    // headless runs and tests never start a browser.
    static void setOpener(std::function<void(const std::string&)> opener);
    // The system's opener: SDL_OpenURL (xdg-open on Linux, the browser or store app on a phone).
    static void systemOpener(const std::string& url);
};

}  // namespace platform
