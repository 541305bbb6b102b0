// The promotion tile, the outbound links, the ad service's use at its moments, and the score report.
#include "PromoFixture.h"
#include "physics/MasinaCuRemorca.h"
#include "promo/AddCoins.h"
#include "promo/MobileSmallAd.h"

using Tile = PromoFixture;
using Ads = PromoFixture;
using Score = PromoFixture;

namespace {
// Checks promotion behaviour through what a player or server would notice: the tile's index and
// visibility, the events the game records, and the addresses the server was asked for. Tests
// usually boot, clear the old screens, open the one under test and then step frames, counted at 30
// to the second. Events are drained just before an action so that the comparison covers that
// action alone. Tests that boot twice drop the host and reset the process state in between. This
// helper finds the garden tile on the open garage screen and gives null when there is no garage.
std::shared_ptr<MobileSmallAd> gardenTile(Main& m) {
    auto garage = m.clip("Garage");
    return garage ? MobileSmallAd::attach(garage->clip("smallAd")) : nullptr;
}
}  // namespace

TEST_F(Tile, RotatesEveryDelayInListOrderAndOpensTheLinkShown) {
    serveFeed(feedWith(image("456", "a"), image("1", "t0") + image("2", "t1") + image("3", "t2")));
    boot();
    net();
    ASSERT_TRUE(holder().mMiniAdsReady);
    Main::removeAllChilds(m());
    m().showGarage();
    auto tile = gardenTile(m());
    ASSERT_TRUE(tile);
    // The starting entry is not fixed, so the checks are relative to it: from 2 the tile goes to
    // 0, then to 1.
    int first = tile->_next;
    EXPECT_TRUE(tile->art()->getChildByName("adHolder")->visible());
    EXPECT_TRUE(tile->art()->getChildByName("frame")->visible());
    EXPECT_NEAR(tile->art()->getChildByName("adHolder")->width(), 254, 1e-6);
    // The feed's DELAY of 5 seconds is 150 frames; the extra frame leaves room for the first tick,
    // and each later change takes 150 more.
    frames(5 * 30 + 1);
    EXPECT_EQ(tile->_next, (first + 1) % 3);
    frames(5 * 30);
    EXPECT_EQ(tile->_next, (first + 2) % 3);
    // The new picture replaces the old one instead of piling up on it.
    EXPECT_EQ(tile->art()->clip("adHolder")->numChildren(), 1);
    Main::takeEvents();
    click("adHolder");
    EXPECT_EQ(eventsStartingWith("open"), std::vector<std::string>{"open " + holder()._imagesMiniAd[tile->_next].link});
    // Leaving the screen stops its timer.
    auto timer = tile->_timer;
    // The test still holds the tile, so it is the removal from the screen, not the tile's
    // destruction, that has to stop the timer.
    Main::removeAllChilds(m());
    EXPECT_FALSE(platform::Timers::instance().active(timer));
}

TEST_F(Tile, OnePictureNeverChangesAndAListReadyOnlyWhileShownStartsAtEntryOne) {
    serveFeed(feedWith(image("456", "a"), image("1", "t0")));
    boot();
    net();
    Main::removeAllChilds(m());
    m().showGarage();
    auto tile = gardenTile(m());
    // 600 frames cover four delays, yet with a single entry the index has nowhere to go.
    frames(20 * 30);
    EXPECT_EQ(tile->_next, 0);
    EXPECT_TRUE(tile->art()->getChildByName("adHolder")->visible());

    // Three pictures that arrive only while the tile is up: the first tick shows entry 1, not a random one.
    host_.reset();
    resetProcessState();
    serveFeed(feedWith(image("456", "a"), image("1", "t0") + image("2", "t1") + image("3", "t2")));
    boot();
    // The feed is read; the pictures are fetched but not yet handed over.
    for (int i = 0; i < 2000 && !holder().mMiniAdsActive; ++i) {
        platform::Http::instance().poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(holder().mMiniAdsActive);
    ASSERT_FALSE(holder().mMiniAdsReady);
    Main::removeAllChilds(m());
    m().showGarage();
    tile = gardenTile(m());
    EXPECT_FALSE(tile->art()->getChildByName("adHolder")->visible());
    net();
    ASSERT_TRUE(holder().mMiniAdsReady);
    frames(5 * 30 + 1);
    EXPECT_EQ(tile->_next, 1);
    EXPECT_TRUE(tile->art()->getChildByName("adHolder")->visible());
}

// Differs from the case above in that even the feed's text is unread when the garage opens. The
// tile then starts no timer, so nothing wakes it later: 360 frames, over two delays, leave it
// hidden.
TEST_F(Tile, ShownBeforeTheFeedIsReadItStaysHiddenEvenWhenTheFeedArrives) {
    serveFeed(feedWith(image("456", "a"), image("1", "t0") + image("2", "t1")));
    boot();
    Main::removeAllChilds(m());
    m().showGarage();  // the feed is not read yet
    auto tile = gardenTile(m());
    net();
    EXPECT_TRUE(holder().mMiniAdsReady);
    frames(12 * 30);
    EXPECT_FALSE(tile->art()->getChildByName("adHolder")->visible());
    EXPECT_FALSE(tile->art()->getChildByName("frame")->visible());
    EXPECT_EQ(tile->_timer, 0u);
}

TEST_F(Tile, StoreAndSocialLinksPerDevice) {
    for (const char* device : {"android", "ios"}) {
        SCOPED_TRACE(device);
        boot("off", device);
        Main::takeEvents();
        click("moreg");
        click("facebook");
        std::string store = std::string(device) == "android" ? "market://search?q=pub:Brindlewick"
                                                             : "itms-apps://itunes.com/apps/brindlewick";
        EXPECT_EQ(eventsStartingWith("open"),
                  (std::vector<std::string>{"open " + store, "open https://www.facebook.com/brindlewickgames"}));
        // The next device needs a fresh start, and the host is dropped before the process-wide
        // state is reset.
        host_.reset();
        resetProcessState();
    }
}

TEST_F(Ads, NotSupportedMakesNoCallButTheSupportTest) {
    boot("off");
    Main::removeAllChilds(m());
    // Nothing here waits for the feed, so the online flag is set by hand.
    m().isOnline = true;
    m().initiateGame(1);
    MasinaCuRemorca::life = -1;
    m().showResults();
    // Three seconds, longer than the simulated service needs to deliver an interstitial in the
    // next test, so a late call would show up.
    frames(90);
    for (auto& e : eventsStartingWith("ad ")) EXPECT_EQ(e, "ad supported");
    EXPECT_FALSE(Main::adsExiste);
}

TEST_F(Ads, BannerAndInterstitialAtTheirMoments) {
    boot("simulated");
    // The cast holds only because boot() was asked for the simulated service.
    auto& ads = static_cast<platform::SimulatedAds&>(platform::AdService::current());
    EXPECT_EQ(ads.bannerUnit(), "brindlewick-haulerbaygala-android-banner");
    EXPECT_TRUE(Main::adsExiste);
    EXPECT_TRUE(ads.bannerShown());

    // Reset with the banner on shows no second banner.
    Main::removeAllChilds(m());
    m().initiateGame(1);
    // Drops the events of the start, where the banner was first shown.
    Main::takeEvents();
    click("reset");
    EXPECT_TRUE(eventsStartingWith("ad showBanner").empty());

    // A lost level: the banner goes, an interstitial is requested; next level before it arrives.
    MasinaCuRemorca::life = -1;
    m().showResults();
    EXPECT_FALSE(Main::adsExiste);
    EXPECT_FALSE(ads.bannerShown());
    // The check after the reset already drained the events, so this exact list is what
    // showResults() caused, in order.
    auto calls = eventsStartingWith("ad ");
    EXPECT_EQ(calls, (std::vector<std::string>{"ad hideBanner", "ad supported", "ad interstitialReady",
                                               "ad cacheInterstitial"}));
    click("restart");
    EXPECT_TRUE(ads.bannerShown());
    frames(60);  // the interstitial arrives during the level run and is shown at once
    EXPECT_TRUE(ads.interstitialShown());
    frames(15);
    EXPECT_FALSE(ads.bannerShown()) << "hidden while the interstitial is up";
    // It takes the input: a touch and a key reach nothing beneath it.
    platform::TouchEvent te;
    te.stageX = 600;
    te.stageY = 450;
    platform::stage().touch(te);
    sendKeyDown(platform::Key::Up);
    EXPECT_FALSE(Main::isUp);
    // Releases the key so that it is not still held once the interstitial is gone.
    sendKeyUp(platform::Key::Up);
    click("adClose");
    frames(10);
    EXPECT_TRUE(ads.bannerShown()) << "back on dismissal";

    // Pause, then its menu button: the banner stays on in the garage.
    click("pauseBtn");
    click("meniu");
    EXPECT_TRUE(ads.bannerShown());
    EXPECT_TRUE(Main::adsExiste);
}

TEST_F(Ads, PlayAgainSetsTheKeysAgainWithTheHandlersOnce) {
    boot("simulated");
    auto& ads = platform::AdService::current();
    m().startFrame(true);
    m().startFrame(true);
    EXPECT_EQ(ads.interstitialReceived.size(), 1u);
    EXPECT_EQ(ads.interstitialDismissed.size(), 1u);
    // One setKeys from boot() and one from each startFrame() make three, while the handler lists
    // above stay at one entry.
    auto keys = eventsStartingWith("ad setKeys");
    EXPECT_EQ(keys.size(), 3u);
    // Each start made a new panel; the gate and the tile read the newest.
    EXPECT_EQ(BigAdContainerHolder::of(Main::bigAdContainer.get()) != nullptr, true);
    // Counts the panels on the stage: three were made, and the older two must be gone.
    int panels = 0;
    for (auto& c : platform::stage().children()) panels += c->name == "mobileBigAd";
    EXPECT_EQ(panels, 1);
}

TEST(ScoreReport, AddressAndScore) {
    struct Case {
        double elapsed;
        int score;
    } cases[] = {{12.3, 987}, {1234.5, 0}, {1000, 0}, {1000.5, 0}, {0.2, 999}, {42.7, 957}};
    // The score is 1000 less the elapsed seconds, cut down to a whole number and never below zero:
    // 12.3 gives 987.7 and so 987, while 1000.5 gives 0.
    for (auto c : cases) EXPECT_EQ(levelScore(1000, c.elapsed), c.score) << c.elapsed;
    AddCoins::sendMessagetoURL(4, 987, 7125);
    EXPECT_EQ(AddCoins::newURL, PromoSettings::scoreEndpoint() + "/api/7125/?level=4&score=987");
    AddCoins::sendMessagetoURL(4, 987);
    EXPECT_NE(AddCoins::newURL.find("/api/6710/"), std::string::npos);
    // This test has no server of its own, so the requests it queued are cancelled instead of being
    // left to later tests.
    platform::Http::instance().cancelAll();
}

TEST_F(Score, AWonLevelReportsTheNextLevelAndNothingWhenOff) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        boot();
        m().sendHighScore = on;
        Main::removeAllChilds(m());
        m().initiateGame(3);
        // Puts the start 12.3 seconds back for a score of 987; the run may take about 0.7 seconds
        // more before the score drops to 986.
        m().initialTime = platform::Clock::now() - 12300;
        MasinaCuRemorca::life = 70;
        // Only requests after this point count, and the exact match below passes over any feed or
        // picture request among them.
        size_t before = server->targets().size();
        m().showResults();
        net();
        bool sent = false;
        auto targets = server->targets();
        for (size_t i = before; i < targets.size(); ++i) sent |= targets[i] == "/api/7125/?level=4&score=987";
        EXPECT_EQ(sent, on);
        host_.reset();
        resetProcessState();
    }
}
