// Pictures from the network (formats, size bounds, bodies that are no picture) and the link allowlist.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../../support/TestHttpServer.h"
#include "platform/net/Http.h"
#include "platform/net/LinkOpener.h"
#include "platform/net/PictureLoader.h"

using platform::LinkOpener;
using platform::PictureLoader;
using Outcome = PictureLoader::Outcome;
using Reply = TestHttpServer::Reply;

namespace {

// Checks what PictureLoader makes of bytes from the network and which links LinkOpener lets
// through. Decoding is tried directly on pictures built in memory or read from disk. Whole loads
// come from a small local server and need two polls: Http's moves the transfer, and the loader's
// hands the result to the callback. The link tests put a recorder in place of the real opener, so
// nothing is opened on the machine.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string bmpOf(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0xff336699);
    // Room for four bytes a pixel and 1024 more for the headers: 30 x 20 gives 3424 bytes. The
    // surplus is cut off once the true length is known.
    std::string out(static_cast<size_t>(w * h * 4 + 1024), '\0');
    SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
    // The last argument 0 leaves the stream open, which is needed because the write position read
    // next is the length of the file.
    SDL_SaveBMP_RW(s, rw, 0);
    out.resize(static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return out;
}

// A PNG whose header claims a size, with nothing decodable after it.
std::string pngHeader(uint32_t w, uint32_t h) {
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end. These are the 8-byte PNG signature, the header chunk's length of 13 and its type.
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first, so 100000 becomes 00 01 86 a0.
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    // Five bytes complete the 13 of the header, starting with 8 bits a channel and colour type 6,
    // which is RGBA. Zeros follow where the checksum and the picture data would be.
    s += std::string("\x08\x06\0\0\0", 5) + std::string(64, '\0');
    return s;
}

// A PNG of w x h pixels in stripes: small on the wire, and still w x h pixels for the decoder to unpack.
std::string stripedPng(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    auto* px = static_cast<uint32_t*>(s->pixels);
    // Seven neighbouring pixels share one grey, and the grey starts over after 251 steps: pixels
    // 14 to 20 are 0xff020202. Such runs compress well.
    for (int i = 0; i < w * h; ++i) px[i] = 0xff000000u | static_cast<uint32_t>((i / 7) % 251) * 0x010101u;
    std::string out(static_cast<size_t>(w * h * 4 + (1 << 20)), '\0');
    SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
    IMG_SavePNG_RW(s, rw, 0);
    out.resize(static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return out;
}

}  // namespace

TEST(PictureDecodeTest, FormatsAndBounds) {
    std::string promoPng = readFile(std::string(HAULERBAY_PROMO_ROOT) + "/tractor_trail.png");
    // readFile gives an empty string for a file it cannot open, so a wrong path has to be caught
    // here and not as a puzzling decode result.
    ASSERT_FALSE(promoPng.empty());
    struct Case {
        const char* what;
        std::string bytes;
        Outcome outcome;
        int w, h;
    } cases[] = {
        {"bundled promotion picture", promoPng, Outcome::Picture, 900, 700},
        {"BMP", bmpOf(30, 20), Outcome::Picture, 30, 20},
        {"HTML page", "<html><body>Sorry</body></html>", Outcome::NotAPicture, 0, 0},
        {"empty body", "", Outcome::NotAPicture, 0, 0},
        {"SVG text", "<svg xmlns='http://www.w3.org/2000/svg' width='99999' height='99999'/>", Outcome::NotAPicture, 0, 0},
        {"PNG that claims 100000 x 100000", pngHeader(100000, 100000), Outcome::NotAPicture, 0, 0},
        {"PNG over the pixel count", pngHeader(4000, 4000), Outcome::NotAPicture, 0, 0},
        {"PNG header with broken data", pngHeader(64, 64), Outcome::NotAPicture, 0, 0},
        {"truncated PNG", promoPng.substr(0, promoPng.size() / 3), Outcome::NotAPicture, 0, 0},
    };
    for (auto& c : cases) {
        auto r = PictureLoader::decode(c.bytes);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.error;
        if (c.outcome == Outcome::Picture) {
            ASSERT_TRUE(r.surface) << c.what;
            EXPECT_EQ(r.surface->w, c.w) << c.what;
            EXPECT_EQ(r.surface->h, c.h) << c.what;
        } else {
            // Every refusal must leave the surface empty, so a caller can never draw half a
            // picture.
            EXPECT_FALSE(r.surface) << c.what;
        }
    }
}

TEST(PictureLoadTest, OverHttpAPictureABodyThatIsNoneAndLoadErrors) {
    std::string png = readFile(std::string(HAULERBAY_PROMO_ROOT) + "/dune_moto_dash.png");
    TestHttpServer server([&](const std::string& target) {
        Reply r;
        if (target == "/pic.png") r.body = png;
        else if (target == "/page") r.body = "<html></html>";
        else if (target == "/huge") r.body = std::string(3 << 20, 'z');
        else r.status = 404;
        return r;
    });
    // The two failures differ in where they arise. LoadError means that the transfer gave no
    // usable body, as with the 3 MiB answer or the 404; NotAPicture means that a body arrived and
    // could not be decoded.
    struct Case {
        const char* path;
        Outcome outcome;
    } cases[] = {{"/pic.png", Outcome::Picture},
                 {"/page", Outcome::NotAPicture},
                 {"/huge", Outcome::LoadError},
                 {"/missing.png", Outcome::LoadError}};
    // An empty entry means that the load has not reported at all, which is kept apart from every
    // outcome. The callbacks take their index by value because the loop variable moves on before
    // they run.
    std::vector<std::optional<Outcome>> got(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        PictureLoader::instance().load(server.base() + cases[i].path,
                                       [&got, i](PictureLoader::Result& r) { got[i] = r.outcome; });
    // Waits at most 1000 x 5 ms, about five seconds. Without Http's poll no body would arrive, and
    // without the loader's no callback would run.
    for (int k = 0; k < 1000 && PictureLoader::instance().pending() > 0; ++k) {
        platform::Http::instance().poll();
        PictureLoader::instance().poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(got[i].has_value()) << cases[i].path;
        EXPECT_EQ(*got[i], cases[i].outcome) << cases[i].path;
    }
}

TEST(LinkOpenerTest, AllowlistAndStoreMapping) {
    // An address needs a listed scheme, in upper or lower case, and something after it. Blanks,
    // line breaks and a leading dash are refused even when the rest looks like a good web address.
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://www.facebook.com/brindlewick", true},
        {"http://127.0.0.1:8095/x", true},
        {"HTTPS://example.com", true},
        {"market://search?q=pub:Brindlewick", true},
        {"itms-apps://apps.apple.com/developer/brindlewick", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"intent://scan/#Intent;end", false},
        {"sms:123", false},
        {"https:///no-host", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--flag", false},
        {"-https://example.com", false},
        {"", false},
        {"market:", false},
    };
    for (auto& c : cases) EXPECT_EQ(LinkOpener::allowed(c.url), c.allowed) << c.url;
    // Well formed apart from its 3020 characters, so it is the length that gets it refused.
    EXPECT_FALSE(LinkOpener::allowed("https://example.com/" + std::string(3000, 'a')));

    // Default settings turn store addresses into their web pages, keeping the search text or the
    // app id. An ordinary web address passes unchanged.
    platform::LinkSettings desktop;
    EXPECT_EQ(LinkOpener::systemAddress("market://search?q=pub:Brindlewick", desktop),
              "https://play.google.com/store/search?q=pub:Brindlewick");
    EXPECT_EQ(LinkOpener::systemAddress("market://details?id=com.brindlewick.tractortrail", desktop),
              "https://play.google.com/store/apps/details?id=com.brindlewick.tractortrail");
    EXPECT_EQ(LinkOpener::systemAddress("itms-apps://apps.apple.com/developer/brindlewick", desktop),
              "https://apps.apple.com/developer/brindlewick");
    EXPECT_EQ(LinkOpener::systemAddress("https://example.com/x", desktop), "https://example.com/x");
    platform::LinkSettings phone;
    // With the mapping off, the market address goes to the system as it is.
    phone.mapStoreAddresses = false;
    EXPECT_EQ(LinkOpener::systemAddress("market://search?q=pub:Brindlewick", phone), "market://search?q=pub:Brindlewick");

    std::vector<std::string> opened;
    LinkOpener::setOpener([&](const std::string& u) { opened.push_back(u); });
    EXPECT_TRUE(LinkOpener::open("market://search?q=pub:Brindlewick"));
    EXPECT_FALSE(LinkOpener::open("file:///etc/passwd"));
    // The recorder refers to the local vector, so it has to be taken out before the test ends.
    LinkOpener::setOpener({});
    // A single entry shows both rules of open: the address is mapped before it is handed over, and
    // a refused one never reaches the opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://play.google.com/store/search?q=pub:Brindlewick"}));
}

// Loads cancelled after their bodies arrived but before the decoder reached them are dropped at once,
// undecoded: network changes in quick succession must not queue every fetch's pictures for decoding.
TEST(PictureLoadTest, CancelledLoadsDropTheirWaitingBodies) {
    const std::string big = stripedPng(2048, 2048), small = bmpOf(8, 8);
    // A picture above the byte cap would fail as a transfer and never keep the decoder busy.
    ASSERT_LT(big.size(), PictureLoader::defaultLimits().maxBytes);
    TestHttpServer server([&](const std::string& target) {
        Reply r;
        r.body = target == "/big.png" ? big : small;
        return r;
    });
    auto& loader = PictureLoader::instance();
    auto& http = platform::Http::instance();
    // Polls Http alone. Bodies arrive and line up for decoding, while nothing is delivered because
    // the loader is not polled.
    auto waitForBodies = [&] {
        for (int k = 0; k < 2000 && http.pending() > 0; ++k) {
            http.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::vector<PictureLoader::Id> ids;
    int delivered = 0;
    // Large pictures keep the decoder busy while the small ones' bodies arrive behind them.
    for (int i = 0; i < 6; ++i) ids.push_back(loader.load(server.base() + "/big.png", [&](PictureLoader::Result&) { ++delivered; }));
    waitForBodies();
    for (int i = 0; i < 10; ++i) ids.push_back(loader.load(server.base() + "/small.bmp", [&](PictureLoader::Result&) { ++delivered; }));
    waitForBodies();
    // Read right before the cancels, since the decoder keeps working and the queue shrinks by
    // itself. A zero here would mean that the test proved nothing.
    const size_t waiting = loader.waitingForDecode();
    for (auto id : ids) loader.cancel(id);
    EXPECT_GT(waiting, 0u) << "the decoder was not busy; nothing was waiting to be dropped";
    // No poll lies between the cancels and this check, so cancel itself must have emptied the
    // queue.
    EXPECT_EQ(loader.waitingForDecode(), 0u);
    // Gives a decode that was already running some 200 ms to finish; its result must then be
    // thrown away and not delivered.
    for (int k = 0; k < 100; ++k) {
        loader.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(delivered, 0) << "a cancelled load reported";
    EXPECT_EQ(loader.pending(), 0u);
}
