// The mobile ad service: a banner at the bottom centre and full-screen interstitials, behind one interface.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/display/Stage.h"

namespace platform {

enum class BannerSize { Smart };  // the service's smart banner: the screen's width, a strip's height
enum class BannerPosition { BottomCenter };

// Every operation is reported to `onCall` by its name ("supported", "setKeys", "showBanner",
// "hideBanner", "interstitialReady", "showInterstitial", "cacheInterstitial", "dispose") before it runs,
// so the game's event log shows exactly what was asked of the service.
class AdService {
public:
    virtual ~AdService() = default;

    bool isSupported();
    void setKeys(const std::string& bannerUnit, const std::string& interstitialUnit);
    void showBanner(BannerSize size, BannerPosition position);
    void hideBanner();
    bool isInterstitialReady();
    void showInterstitial();
    void cacheInterstitial();
    void dispose();

    // The service's events, delivered on the game thread between frames.
    HandlerList<> interstitialReceived;
    HandlerList<> interstitialPresented;
    HandlerList<> interstitialDismissed;
    HandlerList<> interstitialLeftApplication;

    std::function<void(const std::string& operation)> onCall;

    // What the service shows now, for dumps and tests.
    virtual bool bannerShown() const { return false; }
    virtual bool interstitialShown() const { return false; }

    // The service in use; "not supported" until one is installed.
    static AdService& current();
    static void install(std::unique_ptr<AdService> service);

protected:
    virtual bool doIsSupported() = 0;
    virtual void doSetKeys(const std::string& bannerUnit, const std::string& interstitialUnit) = 0;
    virtual void doShowBanner(BannerSize size, BannerPosition position) = 0;
    virtual void doHideBanner() = 0;
    virtual bool doIsInterstitialReady() = 0;
    virtual void doShowInterstitial() = 0;
    virtual void doCacheInterstitial() = 0;
    virtual void doDispose() = 0;

private:
    void report(const char* op) {
        if (onCall) onCall(op);
    }
};

// A device without ad support (the desktop's default): it answers the support test with no,
// and does nothing else.
class NotSupportedAds : public AdService {
protected:
    bool doIsSupported() override { return false; }
    void doSetKeys(const std::string&, const std::string&) override {}
    void doShowBanner(BannerSize, BannerPosition) override {}
    void doHideBanner() override {}
    bool doIsInterstitialReady() override { return false; }
    void doShowInterstitial() override {}
    void doCacheInterstitial() override {}
    void doDispose() override {}
};

}  // namespace platform
