// The promotion feed and panel against a real server: the feed's rules, the picture counting, the query,
// the level gate, the panel's slides and picture cycle, and frames that never wait on the network.
#include <chrono>
#include <regex>

#include "PromoFixture.h"
#include "input/MenuNavigator.h"
#include "platform/tween/Tween.h"

using Feed = PromoFixture;

TEST_F(Feed, ReadRulesAndPictureCounting) {
    struct Case {
        const char* what;
        std::function<void(Feed&)> serve;
        std::vector<std::string> panel;
        int counted;
        bool setUp, online;
    } cases[] = {
        {"ids 456, 123, 789: the game's own is skipped",
         [](Feed& f) { f.serveFeed(feedWith(f.image("456", "a") + f.image("123", "b") + f.image("789", "c"))); },
         {"456", "789"}, 2, true, true},
        {"TYPE written Android is not android",
         [](Feed& f) { f.serveFeed(feedWith(f.image("456", "a"), "", "", "Android")); }, {}, 0, false, true},
        {"ACTIVE in capitals does not count",
         [](Feed& f) {
             std::string s = feedWith(f.image("456", "a"));
             s.replace(s.find("\"true\""), 6, "\"TRUE\"");
             f.serveFeed(s);
         },
         {}, 0, false, true},
        {"malformed XML: online, nothing selected",
         [](Feed& f) { f.serveFeed("<mobilegames><ads><ad TYPE=\"android\" ACTIVE=\"true\">"); }, {}, 0, false, true},
        {"no matching category",
         [](Feed& f) {
             std::string s = feedWith(f.image("456", "a"));
             s.replace(s.find("car-bike"), 8, "strategy");
             f.serveFeed(s);
         },
         {}, 0, false, true},
        {"empty after the own-id rule", [](Feed& f) { f.serveFeed(feedWith(f.image("123", "a"))); }, {}, 0, false, true},
        {"a picture that fails is never counted",
         [](Feed& f) {
             Reply gone;
             gone.status = 404;
             f.servePicture("b", gone);
             f.serveFeed(feedWith(f.image("456", "a") + f.image("789", "b")));
         },
         {"456", "789"}, 1, false, true},
        {"a body that is no picture is counted",
         [](Feed& f) {
             Reply page;
             page.body = "<html>moved</html>";
             f.servePicture("b", page);
             f.serveFeed(feedWith(f.image("456", "a") + f.image("789", "b")));
         },
         {"456", "789"}, 2, true, true},
        {"an error answer is a transfer error",
         [](Feed& f) {
             Reply r;
             r.status = 503;
             f.serveFeedReply(r);
         },
         {}, 0, false, false},
        {"a feed over 1 MiB is a transfer error",
         [](Feed& f) { f.serveFeed(feedWith(f.image("456", "a")) + std::string((1 << 20) + 10, ' ')); }, {}, 0,
         false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve(*this);
        boot();
        net();
        auto& h = holder();
        EXPECT_EQ(h.isOnline, c.online);
        EXPECT_EQ(m().isOnline, c.online);
        EXPECT_EQ(ids(h._images), c.panel);
        EXPECT_EQ(h._total, static_cast<int>(c.panel.size()));
        EXPECT_EQ(h._counter, c.counted);
        EXPECT_EQ(h.isInit, c.setUp);
        if (c.setUp) {
            // The panel is placed closed, its tab shown; the entry shown carries its link.
            EXPECT_EQ(h.holder()->x(), -Main::STAGEWIDTHScale);
            EXPECT_TRUE(h.holder()->getChildByName("openBtn")->visible());
            EXPECT_FALSE(h.holder()->getChildByName("closeBtn")->visible());
            EXPECT_EQ(h._text, h._images[static_cast<size_t>(h._next)].link);
            EXPECT_NEAR(h.ad()->width(), 450, 1e-6);
            EXPECT_NEAR(h.ad()->height(), 350, 1e-6);
        } else {
            EXPECT_LT(h.holder()->x(), -1000) << "a panel not set up stays where the art leaves it, off screen";
        }
        host_.reset();
        resetProcessState();
    }
}

TEST_F(Feed, TileSectionMissingDelayAndTheAdMatchAlone) {
    // The tile's section is active from its `ad` match alone, even without a matching category.
    serveFeed("<mobilegames><miniads><ad TYPE=\"android\" ACTIVE=\"true\"><cat NAME=\"strategy\"/></ad></miniads>"
              "</mobilegames>");
    boot();
    net();
    EXPECT_TRUE(holder().mMiniAdsActive);
    EXPECT_EQ(holder()._delayMiniAds, 0);
    EXPECT_EQ(holder()._totalMiniAd, 0);
    EXPECT_FALSE(holder().mMiniAdsReady);
}

TEST_F(Feed, QueryIsAlwaysFourDigitsAndEachFetchStartsOffline) {
    serveFeed(feedWith(image("456", "a")));
    boot();
    net();
    EXPECT_TRUE(m().isOnline);
    for (int i = 0; i < 25; ++i) {
        networkChange();
        EXPECT_FALSE(m().isOnline) << "a fetch starts with isOnline false";
        net();
        EXPECT_TRUE(m().isOnline);
    }
    std::regex fourDigits(R"(/reclm/mobilegames\.xml\?[1-9][0-9]{3})");
    int feeds = 0;
    for (auto& t : server->targets())
        if (t.rfind("/reclm/", 0) == 0) {
            ++feeds;
            EXPECT_TRUE(std::regex_match(t, fourDigits)) << t;
        }
    EXPECT_EQ(feeds, 26);
}

TEST_F(Feed, GateRefusesLevel4OfflineAndANetworkChangeWithAFeedOpensIt) {
    Reply down;
    down.status = 503;
    serveFeedReply(down);
    boot();
    net();
    EXPECT_FALSE(m().isOnline);
    Main::removeAllChilds(m());
    m().initiateGame(4);
    EXPECT_EQ(screens(), std::vector<std::string>{"NoInternetScreen"});
    EXPECT_FALSE(m().levelRunning);
    Main::removeAllChilds(m());
    m().initiateGame(3);
    EXPECT_TRUE(m().levelRunning);
    m().resetLevel();

    // No retry: only a network change fetches again.
    serveFeed(feedWith(image("456", "a")));
    for (int i = 0; i < 60; ++i) frame();
    net();
    EXPECT_FALSE(m().isOnline);
    networkChange();
    net();
    EXPECT_TRUE(m().isOnline);
    Main::removeAllChilds(m());
    if (platform::SymbolLibrary::instance().has("Level4")) {
        m().initiateGame(4);
        EXPECT_TRUE(m().levelRunning);
    } else {
        EXPECT_FALSE(m().bigAdContainer && !m().isOnline) << "the gate is open";
    }
}

TEST_F(Feed, OpenCloseSlidesAndClosingCyclesThePictures) {
    serveFeed(feedWith(image("1", "a") + image("2", "b") + image("3", "c")));
    boot();
    net();
    auto& h = holder();
    ASSERT_TRUE(h.isInit);
    auto panel = h.holder();
    // The first pick was random; from a pick of 2, two closings show 0, then 1.
    h._next = 2;
    click("openBtn");
    EXPECT_FALSE(panel->getChildByName("openBtn")->visible());
    EXPECT_TRUE(panel->getChildByName("closeBtn")->visible());
    double closed = -Main::STAGEWIDTHScale;
    // 0.3 s of quadratic ease-in-out: halfway in time is halfway in place.
    frames(4);
    double t = 4 * (1000.0 / 30) / 300;
    double expected = closed + (0 - closed) * platform::easeValue(platform::Ease::QuadInOut, t);
    EXPECT_NEAR(panel->x(), expected, 1e-6);
    frames(6);
    EXPECT_EQ(panel->x(), 0);
    std::vector<std::string> links;
    click("closeBtn");
    links.push_back(h._text);
    frames(10);
    EXPECT_EQ(panel->x(), closed);
    click("openBtn");
    frames(10);
    click("closeBtn");
    links.push_back(h._text);
    EXPECT_EQ(links, (std::vector<std::string>{"https://example.com/a", "https://example.com/b"}));
    EXPECT_EQ(h._next, 1);

    // A tap on the picture opens the link of the picture shown.
    click("openBtn");
    frames(10);
    Main::takeEvents();
    click("ad");
    EXPECT_EQ(eventsStartingWith("open"), std::vector<std::string>{"open https://example.com/b"});
}

// The panel, once open, covers every screen and a popup opened beneath it: the menu keys work on the
// panel, never on buttons the player cannot see, and its close button brings back what lies under it.
TEST_F(Feed, AnOpenPanelTakesTheMenuKeys) {
    using platform::Key;
    auto key = [](Key k) {
        sendKeyDown(k);
        sendKeyUp(k);
    };
    serveFeed(feedWith(image("1", "a")));
    boot();
    net();
    auto& h = holder();
    ASSERT_TRUE(h.isInit);
    MenuNavigator& nav = *m().navigator;
    EXPECT_EQ(nav.currentName(), "playTitle");
    click("openBtn");
    ASSERT_TRUE(h.isOpen());
    EXPECT_EQ(nav.activeScreen(), h.holder());
    frames(10);
    EXPECT_EQ(nav.currentName(), "closeBtn");
    auto& st = platform::stage();
    auto hl = st.getChildByName("navHighlight");
    ASSERT_TRUE(hl);
    EXPECT_GT(st.getChildIndex(hl.get()), st.getChildIndex(Main::bigAdContainer.get())) << "drawn under the panel";
    // The back key still opens the exit popup, beneath the panel: Enter closes the panel, not the popup.
    sendKeyDown(Key::Back);
    sendKeyUp(Key::Back);
    ASSERT_EQ(screens().back(), "ExitPopup");
    key(Key::Enter);
    EXPECT_FALSE(h.isOpen());
    EXPECT_TRUE(Main::exitScreenPop) << "a hidden popup was answered";
    EXPECT_EQ(nav.currentName(), "noBtn");
    frames(10);
    EXPECT_LT(st.getChildIndex(hl.get()), st.getChildIndex(Main::bigAdContainer.get()));
    key(Key::Enter);
    EXPECT_FALSE(Main::exitScreenPop);
    EXPECT_EQ(screens(), std::vector<std::string>{"TitleScreen"});
}

// The open panel covers the whole visible width, from 4:3 to screens wider than 2:1, and slides out of it.
TEST_F(Feed, TheOpenPanelCoversEveryWideScreen) {
    serveFeed(feedWith(image("1", "a")));
    const std::pair<int, int> screens[] = {{1024, 768}, {1920, 1080}, {2160, 1080}, {2560, 1080}};
    for (auto [w, h] : screens) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        boot("off", "android", w, h);
        net();
        ASSERT_TRUE(holder().isInit);
        const double left = Main::STAGEOFFSETTO0, right = left + Main::STAGEWIDTHScale;
        click("openBtn");
        frames(10);
        platform::Rect b = holder().holder()->getChildByName("bg")->getBounds(nullptr);
        EXPECT_LE(b.x, left);
        EXPECT_GE(b.x + b.width, right - 1);
        click("closeBtn");
        frames(10);
        b = holder().holder()->getChildByName("bg")->getBounds(nullptr);
        EXPECT_LE(b.x + b.width, left + 1) << "the closed panel still shows";
        host_.reset();
    }
}

// A feed server that never answers, one whose body trickles in, and one whose body is over the cap:
// the frames go on at their pace while the transfer is under way.
TEST_F(Feed, HangingSlowAndOversizedTransfersNeverStallAFrame) {
    struct Case {
        const char* what;
        Reply reply;
    } cases[3];
    cases[0] = {"hanging", {}};
    cases[0].reply.mode = Reply::Mode::Hang;
    cases[1] = {"slow", {}};
    cases[1].reply.mode = Reply::Mode::Slow;
    cases[1].reply.body = std::string(4000, ' ');
    cases[1].reply.slowByteMs = 10;
    cases[2] = {"oversized", {}};
    cases[2].reply.body = std::string(3 << 20, ' ');
    cases[2].reply.declareLength = false;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        serveFeedReply(c.reply);
        boot();
        // The art decodes a few pictures a frame first; the transfer is under way all the while.
        frames(120);
        EXPECT_GT(platform::Http::instance().pending() + (c.reply.mode == Reply::Mode::Normal), 0u);
        double worst = 0;
        for (int i = 0; i < 45; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            frame();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(m().isOnline);
        // A frame is 33 ms; one that waited on the network would take as long as the transfer.
        EXPECT_LT(worst, 100);
        host_.reset();
        resetProcessState();
    }
}

// Every network change fetches the feed and decodes its pictures again: the pictures of the lists
// before the last two are freed, so a network that comes and goes all day never piles them up.
TEST_F(Feed, RefetchesFreeThePicturesOfOlderLists) {
    serveFeed(feedWith(image("456", "a") + image("789", "b"), image("11", "c")));
    boot();
    net();
    auto& lib = platform::SymbolLibrary::instance();
    auto feedPictures = [&] {
        int n = 0;
        for (int k = 1; k <= 2000; ++k) n += lib.image("feed/" + std::to_string(k)) != nullptr;
        return n;
    };
    EXPECT_EQ(feedPictures(), 3);
    for (int i = 0; i < 20; ++i) {
        networkChange();
        net();
        frames(2);
    }
    EXPECT_TRUE(m().isOnline);
    EXPECT_TRUE(holder().isInit);
    // The current lists and the ones before them, and at most the picture on show from one older.
    EXPECT_LE(feedPictures(), 7);
    // The panel still opens on a picture of the current list.
    click("openBtn");
    frames(10);
    auto shown = holder().ad();
    ASSERT_TRUE(shown && shown->numChildren() == 1);
    auto* bitmap = dynamic_cast<platform::Bitmap*>(shown->getChildAt(0).get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_NE(lib.image(bitmap->image), nullptr) << "the panel shows a freed picture";
}
