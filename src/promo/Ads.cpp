// The game's use of the ad service: keys and handlers at start-up, the banner, and the level end's interstitial.
#include "app/Main.h"
#include "platform/ads/AdService.h"
#include "platform/net/LinkOpener.h"
#include "promo/PromoSettings.h"

using platform::AdService;
using platform::BannerPosition;
using platform::BannerSize;

namespace {
AdService& ads() { return AdService::current(); }
}  // namespace

void Main::addAds() {
    if (!ads().isSupported() || adsExiste) return;
    adsExiste = true;
    ads().showBanner(BannerSize::Smart, BannerPosition::BottomCenter);
}

void Main::levelEndAds() {
    // The flag can only have been set on a supported device.
    if (adsExiste) {
        adsExiste = false;
        ads().hideBanner();
    }
    if (!ads().isSupported()) return;
    if (ads().isInterstitialReady()) ads().showInterstitial();
    else ads().cacheInterstitial();
}

void Main::onInterstitialReceived() { ads().showInterstitial(); }

void Main::onInterstitialPresented() {
    if (adsExiste) ads().hideBanner();
}

void Main::onInterstitialDismissed() {
    if (adsExiste) ads().showBanner(BannerSize::Smart, BannerPosition::BottomCenter);
}

void Main::onInterstitialLeftApplication() { ads().dispose(); }

void Main::openExternal(const std::string& url) {
    logEvent("open " + url);
    if (!platform::LinkOpener::open(url)) logEvent("open-refused " + url);
}
