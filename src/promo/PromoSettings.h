// The publisher's addresses and ad units: compiled-in settings, some of which the command line replaces.
#pragma once

#include <string>

struct PromoSettings {
    // The publisher's server, which serves the promotion feed and takes the score report (--feed-base).
    static inline std::string feedBase = "http://127.0.0.1:8095";
    // The score endpoint's base address; empty means the publisher's server above.
    static inline std::string scoreBase;
    static std::string scoreEndpoint() { return scoreBase.empty() ? feedBase : scoreBase; }

    // The publisher's social page.
    static inline std::string socialPage = "https://www.facebook.com/brindlewickgames";
    // The store page of every app of the publisher, per device type.
    static inline std::string androidStore = "market://search?q=pub:Brindlewick";
    static inline std::string appStoreShortHost = "itunes.com";
    static inline std::string developerAccount = "brindlewick";
    static std::string iosStore() { return "itms-apps://" + appStoreShortHost + "/apps/" + developerAccount; }

    // The ad units issued by the ad service for the publisher's account.
    static inline std::string androidBannerUnit = "brindlewick-haulerbaygala-android-banner";
    static inline std::string androidInterstitialUnit = "brindlewick-haulerbaygala-android-interstitial";
    static inline std::string iosBannerUnit = "brindlewick-haulerbaygala-ios-banner";
    static inline std::string iosInterstitialUnit = "brindlewick-haulerbaygala-ios-interstitial";
};
