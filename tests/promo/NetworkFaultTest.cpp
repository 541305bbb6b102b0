// Network faults against a real server on 127.0.0.1, in a running level: a refused connection, an accept
// that never answers, a body of one byte a second, an oversized body, broken XML and a picture that is
// not a picture. While the transfer is under way the level's frames never wait on it; once it is over,
// the rules for a failed (or a delivered) fetch hold: the level gate, the panel and its pictures.
#include <algorithm>
#include <chrono>

#include "PromoFixture.h"
#include "../support/RefusingPort.h"

namespace {

struct Fault {
    const char* name;
    // What the server does with the feed (and its pictures); false: the game asks a closed port.
    std::function<void(PromoFixture&)> serve;
    bool delivered;  // the feed's text arrives (the fetch succeeds)
};

const Fault FAULTS[] = {
    {"ConnectionRefused", nullptr, false},
    {"AcceptNeverAnswers",
     [](PromoFixture& f) {
         PromoFixture::Reply r;
         r.mode = PromoFixture::Reply::Mode::Hang;
         f.serveFeedReply(r);
     },
     false},
    {"OneBytePerSecond",
     [](PromoFixture& f) {
         PromoFixture::Reply r;
         r.mode = PromoFixture::Reply::Mode::Slow;
         r.body = PromoFixture::feedWith(f.image("456", "a"));
         r.slowByteMs = 1000;
         f.serveFeedReply(r);
     },
     false},
    {"OversizedBody",
     [](PromoFixture& f) {
         PromoFixture::Reply r;
         r.body = PromoFixture::feedWith(f.image("456", "a")) + std::string(3 << 20, ' ');
         r.declareLength = false;
         f.serveFeedReply(r);
     },
     false},
    {"BrokenXml", [](PromoFixture& f) { f.serveFeed("<mobilegames><ads><ad TYPE=\"android\" ACTIVE=\"true\"><cat NA"); },
     true},
    {"PictureThatIsNotAPicture",
     [](PromoFixture& f) {
         PromoFixture::Reply page;
         page.body = "GIF89a? no: <html>this is a page</html>";
         page.contentType = "image/png";
         f.servePicture("b", page);
         f.serveFeed(PromoFixture::feedWith(f.image("456", "a") + f.image("789", "b")));
     },
     true},
};

}  // namespace

class NetworkFault : public PromoFixture, public ::testing::WithParamInterface<Fault> {};

TEST_P(NetworkFault, FramesNeverWaitAndTheFeedRulesHold) {
    const Fault& f = GetParam();
    if (f.serve) f.serve(*this);
    Options o;
    o.headless = true;
    o.dataDir = dir_.string();
    RefusingPort refusing;
    o.feedBase = f.serve ? server->base() : "http://127.0.0.1:" + std::to_string(refusing.port());
    o.ads = "off";
    host_ = std::make_unique<GameHost>(o);
    std::string err;
    ASSERT_TRUE(host_->start(err)) << err;
    m().skipPreloader();  // the start frame: the panel is made and its fetch starts
    frames(200);          // the art decodes a few pictures a frame; the fetch runs meanwhile

    // Level 1 needs no network; drive it while the transfer is under way and time each frame's update.
    std::string why;
    ASSERT_TRUE(startLevel(m(), 1, why)) << why;
    Main::isUp = true;
    std::vector<double> ms;
    for (int i = 0; i < 90; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        frame();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    Main::isUp = false;
    std::sort(ms.begin(), ms.end());
    // The frame update takes a fraction of a millisecond (bench: NetworkFaultFrame); a frame that waited
    // on the network would take as long as the transfer. Generous bounds keep this true on a loaded machine.
    EXPECT_LT(ms[ms.size() / 2], 5.0) << "median frame update, ms";
    EXPECT_LT(ms.back(), 100.0) << "slowest frame update, ms";

    // Let the transfer end (the slow and silent servers reach the 15 s limit of a transfer).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while ((platform::Http::instance().pending() || platform::PictureLoader::instance().pending()) &&
           std::chrono::steady_clock::now() < until)
        net();
    ASSERT_EQ(platform::Http::instance().pending(), 0u) << "a transfer outlived its limits";
    frames(2);

    BigAdContainerHolder& h = holder();
    EXPECT_EQ(m().isOnline, f.delivered);
    m().resetLevel();
    Main::removeAllChilds(m());
    m().initiateGame(4);
    if (!f.delivered) {
        // A failed fetch: offline, the panel never set up, levels above 3 refused with the no-internet screen.
        EXPECT_EQ(screens(), std::vector<std::string>{"NoInternetScreen"});
        EXPECT_FALSE(m().levelRunning);
        EXPECT_TRUE(h._images.empty());
        EXPECT_FALSE(h.isInit) << "the panel was set up";
    } else {
        EXPECT_TRUE(m().levelRunning) << "the feed arrived, so the gate is open";
        if (std::string(f.name) == "BrokenXml") {
            EXPECT_TRUE(h._images.empty()) << "nothing is selected from broken XML";
            EXPECT_FALSE(h.isInit);
        } else {
            // The page is counted as a picture that is not one: the list completes and the panel is set
            // up, its entry an empty picture that still opens its link.
            EXPECT_EQ(h._counter, 2);
            ASSERT_EQ(h._loaders.size(), 2u);
            EXPECT_NE(h._loaders[0], "");
            EXPECT_EQ(h._loaders[1], "");
            EXPECT_TRUE(h.isInit) << "the panel was not set up";
        }
    }
    m().resetLevel();
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFault, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });
