// The ad services: "not supported" answers no and shows nothing; the simulated one draws its banner and
// interstitial and sends its events from the game clock, after its delays, in a real service's order.
#include <gtest/gtest.h>

#include "platform/ads/SimulatedAds.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"

using namespace platform;

// Runs the ad services on a virtual clock against the shared stage. SetUp zeroes the clock,
// empties the timers and fixes the screen size; wait() then moves clock and timers together, so
// delayed events reach the events list without real waiting, while onCall logs operation names
// into calls. Clock, timers, screen size and stage are shared by the whole process, so a test
// relies on this setup and on TearDown's cleaning. A test that reads events or calls has to run
// listen() first.
class SimulatedAdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual(true);
        Clock::reset();
        Timers::instance().clear();
        Application::instance().fullScreenWidth = 1280;
        Application::instance().fullScreenHeight = 720;
    }
    void TearDown() override {
        // ads is declared before events and calls, so by member order it would outlive them.
        // Resetting it here ends it while the lists its callbacks write to still exist.
        ads.reset();
        Timers::instance().clear();
        stage().reset();
    }
    void wait(double ms) {
        // Rounds up to whole 30 Hz frames: wait(50) takes two steps and moves the clock 66.7 ms.
        // The overshoot stays within about one frame, which the margins in the tests allow for.
        for (double t = 0; t < ms; t += 1000.0 / 30) {
            Clock::advance(1000.0 / 30);
            Timers::instance().update();
        }
    }
    void listen() {
        ads->interstitialReceived.add(this, "t", [this] { events.push_back("received"); });
        ads->interstitialPresented.add(this, "t", [this] { events.push_back("presented"); });
        ads->interstitialDismissed.add(this, "t", [this] { events.push_back("dismissed"); });
        ads->interstitialLeftApplication.add(this, "t", [this] { events.push_back("left"); });
        ads->onCall = [this](const std::string& op) { calls.push_back(op); };
    }
    std::unique_ptr<SimulatedAds> ads = std::make_unique<SimulatedAds>();
    std::vector<std::string> events, calls;
};

TEST_F(SimulatedAdsTest, NotSupportedAnswersNoAndShowsNothing) {
    NotSupportedAds none;
    std::vector<std::string> seen;
    none.onCall = [&](const std::string& op) { seen.push_back(op); };
    EXPECT_FALSE(none.isSupported());
    none.cacheInterstitial();
    wait(3000);
    EXPECT_FALSE(none.isInterstitialReady());
    EXPECT_EQ(stage().numChildren(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"supported", "cacheInterstitial", "interstitialReady"}));
}

TEST_F(SimulatedAdsTest, BannerAtTheBottomCentreOfTheVisibleScreen) {
    listen();
    EXPECT_TRUE(ads->isSupported());
    ads->setKeys("banner-unit", "interstitial-unit");
    ads->showBanner(BannerSize::Smart, BannerPosition::BottomCenter);
    ASSERT_TRUE(ads->bannerShown());
    Rect b = ads->bannerView()->getBounds(nullptr);
    // 1280 x 720 shows 933 logical pixels across, from x = -116.7.
    EXPECT_NEAR(b.x + b.width / 2, 350, 0.5);
    // 720 screen pixels show 525 logical ones, and the same scale turns 1280 into 933; half of
    // that from -116.7 gives the centre at 350.
    EXPECT_NEAR(b.y + b.height, 525, 0.5);
    EXPECT_GT(b.width, 700);
    ads->hideBanner();
    EXPECT_FALSE(ads->bannerShown());
    // The view is still reached through bannerView() here, so hiding has to detach it from the
    // stage and not discard it.
    EXPECT_FALSE(ads->bannerView()->onStage());
    EXPECT_EQ(calls, (std::vector<std::string>{"supported", "setKeys", "showBanner", "hideBanner"}));
}

TEST_F(SimulatedAdsTest, InterstitialLoadsShowsCoversTheScreenAndCloses) {
    listen();
    EXPECT_FALSE(ads->isInterstitialReady());
    ads->showInterstitial();  // nothing loaded: nothing shown
    EXPECT_FALSE(ads->interstitialShown());
    ads->cacheInterstitial();
    // Even with wait() rounding up by a frame, this stops short of the load time; the next 200 ms
    // carry the clock past it.
    wait(SimulatedAds::LOAD_MS - 100);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(ads->isInterstitialReady());
    wait(200);
    EXPECT_EQ(events, (std::vector<std::string>{"received"}));
    EXPECT_TRUE(ads->isInterstitialReady());

    ads->showInterstitial();
    ASSERT_TRUE(ads->interstitialShown());
    // Showing uses up the loaded ad, so readiness drops while the ad is still up.
    EXPECT_FALSE(ads->isInterstitialReady());
    // It covers the visible screen, on top of everything, and takes the clicks there.
    auto below = std::make_shared<Clip>();
    below->buttonMode = true;
    stage().addChildAt(below, 0);
    Rect cover = ads->interstitialView()->getBounds(nullptr);
    EXPECT_LE(cover.x, -116);
    EXPECT_GE(cover.x + cover.width, 816);
    EXPECT_EQ(stage().getChildAt(stage().numChildren() - 1).get(), ads->interstitialView().get());
    EXPECT_NE(stage().objectUnder(350, 400), nullptr);
    wait(SimulatedAds::PRESENT_MS + 40);
    EXPECT_EQ(events.back(), "presented");

    // "Learn more" leaves the application; the close button dismisses.
    auto* learn = ads->interstitialView()->getChildByName("adLearnMore").get();
    stage().clickObject(learn);
    wait(SimulatedAds::LEAVE_MS + 40);
    EXPECT_EQ(events.back(), "left");
    auto* close = ads->interstitialView()->getChildByName("adClose").get();
    stage().clickObject(close);
    // The ad leaves at the click itself, with no clock movement; its event gets DISMISS_MS to
    // follow.
    EXPECT_FALSE(ads->interstitialShown());
    wait(SimulatedAds::DISMISS_MS + 40);
    EXPECT_EQ(events, (std::vector<std::string>{"received", "presented", "left", "dismissed"}));
}

TEST_F(SimulatedAdsTest, DisposeRemovesEverythingAndLaterCallsDoNothing) {
    listen();
    ads->showBanner(BannerSize::Smart, BannerPosition::BottomCenter);
    ads->cacheInterstitial();
    // No time has passed since cacheInterstitial, so the load is still pending and dispose must
    // silence it too.
    ads->dispose();
    wait(3000);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(ads->bannerShown());
    ads->showBanner(BannerSize::Smart, BannerPosition::BottomCenter);
    ads->cacheInterstitial();
    wait(3000);
    EXPECT_FALSE(ads->bannerShown());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(stage().numChildren(), 0);
}
