// A stand-in ad service that behaves like a real one: a test banner, test interstitials, events after delays.
#pragma once

#include <memory>
#include <string>

#include "platform/ads/AdService.h"
#include "platform/core/Clock.h"
#include "platform/display/DisplayObject.h"

namespace platform {

// The banner is a strip at the bottom centre of the visible screen; an interstitial covers the whole
// visible screen above everything else and takes all input until its close button (or the back key)
// dismisses it. Events come from the game clock's timers, so they arrive on the game thread between
// frames, after delays like a real service's.
class SimulatedAds : public AdService {
public:
    // Delays in milliseconds of game time.
    static constexpr double LOAD_MS = 1500;     // cache → received
    static constexpr double PRESENT_MS = 250;   // show → presented
    static constexpr double DISMISS_MS = 100;   // close → dismissed
    static constexpr double LEAVE_MS = 150;     // tap on the ad → left the application
    static constexpr double BANNER_HEIGHT = 40;

    SimulatedAds() = default;
    ~SimulatedAds() override;

    bool bannerShown() const override;
    bool interstitialShown() const override;
    bool disposed() const { return disposed_; }
    const std::string& bannerUnit() const { return bannerUnit_; }
    const std::string& interstitialUnit() const { return interstitialUnit_; }

    // The objects on the stage, for tests: the banner strip and the interstitial with its
    // buttons "adClose" and "adLearnMore".
    ContainerPtr bannerView() const { return banner_; }
    ContainerPtr interstitialView() const { return interstitial_; }
    // Closes the interstitial as its close button does.
    void close();

protected:
    bool doIsSupported() override { return true; }
    void doSetKeys(const std::string& bannerUnit, const std::string& interstitialUnit) override;
    void doShowBanner(BannerSize size, BannerPosition position) override;
    void doHideBanner() override;
    bool doIsInterstitialReady() override { return !disposed_ && state_ == State::Ready; }
    void doShowInterstitial() override;
    void doCacheInterstitial() override;
    void doDispose() override;

private:
    enum class State { None, Loading, Ready, Showing };
    void later(double ms, HandlerList<>& event);
    void raiseToTop();
    ContainerPtr makeBanner();
    ContainerPtr makeInterstitial();
    void cancelTimers();

    std::string bannerUnit_, interstitialUnit_;
    bool disposed_ = false;
    bool bannerOn_ = false;
    State state_ = State::None;
    ContainerPtr banner_;
    ContainerPtr interstitial_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Timers::Id> timers_;
};

}  // namespace platform
