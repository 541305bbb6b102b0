// Fuzzes the promotion feed's read end to end: a server of our own on 127.0.0.1 serves the input as the
// feed (every "{{server}}" in it becomes the server's address, so picture addresses reach it too), a
// network change fetches it, and the panel opens and closes on whatever lists it gave. Any text must
// leave the game running with the feed's rules kept: a delivered feed sets the game online, and the
// panel shows no more pictures than its list has.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/TestHttpServer.h"
#include "app/Main.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "promo/BigAdContainerHolder.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "runtime/Options.h"

namespace {

std::mutex feedMutex;
std::string feedText;
std::string picture;

TestHttpServer& server() {
    static TestHttpServer* s = new TestHttpServer([](const std::string& target) {
        TestHttpServer::Reply r;
        std::lock_guard<std::mutex> lock(feedMutex);
        if (target.rfind(BigAdContainerHolder::FEED_PATH, 0) == 0) {
            r.body = feedText;
            r.contentType = "application/xml";
        } else if (target.find(".png") != std::string::npos) {
            r.body = picture;
            r.contentType = "image/png";
        } else {
            r.body = "not a picture";
        }
        return r;
    });
    return *s;
}

GameHost& game() {
    static GameHost* host = [] {
        const char* assets = std::getenv("HAULERBAY_FUZZ_ASSETS");
        std::string dir = assets ? assets : "build/assets";
        // A picture of the promotion server's own, beside the art library of the main build.
        if (FILE* f = std::fopen((dir + "/../promo/tractor_trail.png").c_str(), "rb")) {
            char buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) picture.append(buf, n);
            std::fclose(f);
        }
        Options o;
        o.headless = true;
        o.assets = dir;
        o.dataDir = "/tmp/hbg-fuzz-feed-data";
        o.feedBase = server().base();
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        auto* h = new GameHost(o);
        std::string error;
        if (!h->start(error)) {
            std::fprintf(stderr, "feed fuzzer: %s (set HAULERBAY_FUZZ_ASSETS to a built art library)\n", error.c_str());
            std::exit(1);
        }
        h->main()->skipPreloader();
        return h;
    }();
    return *host;
}

void frames(GameHost& host, int n) {
    for (int i = 0; i < n; ++i) {
        platform::Clock::advance(1000.0 / 30.0);
        host.frame();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameHost& host = game();
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at; (at = text.find("{{server}}")) != std::string::npos;) text.replace(at, 10, server().base());
    {
        std::lock_guard<std::mutex> lock(feedMutex);
        feedText = text;
    }
    platform::Application::instance().networkChange();
    waitForNetwork();
    auto* holder = BigAdContainerHolder::of(Main::bigAdContainer.get());
    if (!holder) std::abort();
    // The feed arrived, whatever it says: the fetch succeeded.
    if (!holder->isOnline || !host.main()->isOnline) std::abort();
    if (holder->_loaders.size() != holder->_images.size() || holder->_total != static_cast<int>(holder->_images.size()))
        std::abort();
    frames(host, 3);
    holder->Open();
    frames(host, 12);
    holder->Close();
    frames(host, 12);
    return 0;
}
