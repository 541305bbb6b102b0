// The ad-service interface: every call is reported, then handed to the implementation.
#include "platform/ads/AdService.h"

namespace platform {

namespace {
// Built on first use, so current() works even when called during static initialisation. The
// pointer is non-null from the start, and install() keeps it so, which is why current() can
// dereference it unchecked.
std::unique_ptr<AdService>& slot() {
    static std::unique_ptr<AdService> s = std::make_unique<NotSupportedAds>();
    return s;
}
}  // namespace

AdService& AdService::current() { return *slot(); }

void AdService::install(std::unique_ptr<AdService> service) {
    // Null puts the unsupported service back instead of leaving the slot empty. The assignment
    // destroys the previous service along with its handler lists and onCall, so a reference kept
    // from current() must not outlive this call.
    slot() = service ? std::move(service) : std::make_unique<NotSupportedAds>();
}

bool AdService::isSupported() {
    report("supported");
    return doIsSupported();
}

void AdService::setKeys(const std::string& banner, const std::string& interstitial) {
    report("setKeys");
    doSetKeys(banner, interstitial);
}

void AdService::showBanner(BannerSize size, BannerPosition position) {
    report("showBanner");
    doShowBanner(size, position);
}

void AdService::hideBanner() {
    report("hideBanner");
    doHideBanner();
}

bool AdService::isInterstitialReady() {
    report("interstitialReady");
    return doIsInterstitialReady();
}

void AdService::showInterstitial() {
    report("showInterstitial");
    doShowInterstitial();
}

void AdService::cacheInterstitial() {
    report("cacheInterstitial");
    doCacheInterstitial();
}

void AdService::dispose() {
    report("dispose");
    doDispose();
}

}  // namespace platform
