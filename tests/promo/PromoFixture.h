// In-process game against a feed server of the test's own on 127.0.0.1: the server's answers are the test's
// to choose (feed text, pictures, error answers, hangs), and the network is waited for as `wait-net` does.
#pragma once

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "../support/GameFixture.h"
#include "../support/TestHttpServer.h"
#include "platform/ads/SimulatedAds.h"
#include "promo/BigAdContainerHolder.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"

// Gives the promo tests one path from a chosen server answer to the game's state. The order
// matters: SetUp starts the server, the test picks its replies with the serve functions, boot()
// starts the game and with it the fetch, and net() waits for the transfers before results are
// read. Requests end in answer(), which reads the chosen replies under the same mutex that the
// serve functions hold while writing them. m() and holder() dereference what boot() creates, so
// they come after it.
class PromoFixture : public GameFixture {
public:
    using Reply = TestHttpServer::Reply;

    // A feed with one active block per section for `device`, the panel's images and the tile's.
    static std::string feedWith(const std::string& panelImages, const std::string& tileImages = "",
                                const std::string& delay = "DELAY=\"5\"", const std::string& device = "android") {
        std::string s = "<mobilegames><ads><ad TYPE=\"" + device + "\" ACTIVE=\"true\"><cat NAME=\"car-bike\">" +
                        panelImages + "</cat></ad></ads>";
        // With no tile images the miniads section is left out altogether, and `delay` then goes
        // unused.
        if (!tileImages.empty())
            s += "<miniads><ad TYPE=\"" + device + "\" ACTIVE=\"true\" " + delay + "><cat NAME=\"car-bike\">" +
                 tileImages + "</cat></ad></miniads>";
        return s + "</mobilegames>";
    }
    // One `image` entry whose picture is served at /p/<name>.
    std::string image(const std::string& id, const std::string& name) const {
        // The address comes from the running server, so this works only once SetUp has made it.
        return "<image ID=\"" + id + "\" URL=\"" + server->base() + "/p/" + name + "\" LINK=\"https://example.com/" +
               name + "\"/>";
    }

    void SetUp() override {
        GameFixture::SetUp();
        // Read before the server exists, because answer() hands this picture out for names that
        // have no reply of their own.
        picture = readFile(std::string(HAULERBAY_PROMO_ROOT) + "/tractor_trail.png");
        server = std::make_unique<TestHttpServer>([this](const std::string& target) { return answer(target); });
    }
    void TearDown() override {
        // The game goes first, while the server it fetches from still stands.
        host_.reset();
        server.reset();
        GameFixture::TearDown();
    }

    // Starts the game (straight to the start frame, which creates the panel and fetches the feed).
    void boot(const std::string& ads = "off", const std::string& device = "android", int screenW = 1280,
              int screenH = 720) {
        Options o;
        o.headless = true;
        o.screenW = screenW;
        o.screenH = screenH;
        o.dataDir = dir_.string();
        o.feedBase = server->base();
        o.ads = ads;
        o.device = device;
        host_ = std::make_unique<GameHost>(o);
        std::string err;
        ASSERT_TRUE(host_->start(err)) << err;
        // The feed's fetch starts here, so its reply has to be chosen before boot() is called.
        m().skipPreloader();
    }
    Main& m() { return *host_->main(); }
    BigAdContainerHolder& holder() { return *BigAdContainerHolder::of(Main::bigAdContainer.get()); }
    void net() { waitForNetwork(); }
    void networkChange() { platform::Application::instance().networkChange(); }
    void click(const std::string& name) { ASSERT_TRUE(clickByName(name)) << "nothing named " << name << " takes clicks"; }
    std::vector<std::string> ids(const std::vector<BigAdContainerHolder::FeedImage>& list) {
        std::vector<std::string> out;
        for (auto& e : list) out.push_back(e.id);
        return out;
    }
    std::vector<std::string> screens() {
        std::vector<std::string> s;
        for (auto& c : m().children()) s.push_back(c->name);
        return s;
    }
    std::vector<std::string> eventsStartingWith(const std::string& prefix) {
        // Events without the prefix are taken and dropped too, so a later call sees only what
        // happened since this one.
        std::vector<std::string> out;
        for (auto& e : Main::takeEvents())
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }

    void serveFeed(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        feed = text;
        // answer() prefers feedReply to feed, so a reply set earlier must be cleared or it would
        // hide this text.
        feedReply = {};
    }
    void serveFeedReply(Reply r) {
        std::lock_guard<std::mutex> lock(mutex);
        feedReply = std::move(r);
    }
    void servePicture(const std::string& name, Reply r) {
        std::lock_guard<std::mutex> lock(mutex);
        pictures[name] = std::move(r);
    }

    static std::string readFile(const std::string& path) {
        // A file that cannot be opened gives an empty string, not an error.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<TestHttpServer> server;
    std::string picture;

protected:
    Reply answer(const std::string& target) {
        std::lock_guard<std::mutex> lock(mutex);
        // A prefix match, so the feed's address may carry a query string.
        if (target.rfind("/reclm/mobilegames.xml", 0) == 0) {
            if (feedReply) return *feedReply;
            Reply r;
            r.body = feed;
            r.contentType = "application/xml";
            return r;
        }
        if (target.rfind("/p/", 0) == 0) {
            // substr(3) cuts off "/p/": /p/t0 looks up t0, and a name without an entry falls
            // through to the stock picture.
            auto it = pictures.find(target.substr(3));
            if (it != pictures.end()) return it->second;
            Reply r;
            r.body = picture;
            r.contentType = "image/png";
            return r;
        }
        // Other targets, such as the score report's /api/ address, get this plain answer.
        Reply r;
        r.body = "ok";
        return r;
    }
    std::mutex mutex;
    // A test that serves nothing gets a well-formed feed with no ads in it.
    std::string feed = "<mobilegames/>";
    std::optional<Reply> feedReply;
    std::map<std::string, Reply> pictures;
};
