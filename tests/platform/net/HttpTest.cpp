// HTTP layer against a real server on 127.0.0.1: answers, error answers, size caps, time-outs, and that a
// poll never waits on a transfer that hangs or trickles.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/net/Http.h"
#include "../../support/RefusingPort.h"
#include "../../support/TestHttpServer.h"

using platform::Http;
using platform::HttpLimits;
using platform::HttpResponse;
using Reply = TestHttpServer::Reply;

namespace {

// Runs the Http singleton against a small server on this machine. A test starts transfers with
// get, then keeps calling poll the way a frame loop would, and the answers arrive in callbacks
// that store them for checking. Alongside the answers it measures the longest single poll, since a
// poll that waits on the network would hold up a frame. Transfers still open at the end of a test
// are cancelled, because the singleton lives on.
double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Polls like the frame loop (every ~5 ms) until `done` or `maxMs`; returns the longest single poll.
double pollUntil(const std::function<bool()>& done, double maxMs) {
    auto start = std::chrono::steady_clock::now();
    double worst = 0;
    // Running out of time is not reported to the caller, so each test must check for itself that
    // its transfers finished.
    while (!done() && msSince(start) < maxMs) {
        auto t = std::chrono::steady_clock::now();
        Http::instance().poll();
        // Only the poll is timed. The sleep below is left out, so a large value means that poll
        // itself blocked.
        worst = std::max(worst, msSince(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return worst;
}

// Keeps the answer of one transfer. The callback holds a pointer to this object, so it must not
// move or die while the transfer runs; the tests therefore size their vectors before the first
// start and never grow them.
struct Fetch {
    std::optional<HttpResponse> response;
    void start(const std::string& url, HttpLimits limits = {}) {
        Http::instance().get(url, limits, [this](const HttpResponse& r) { response = r; });
    }
    bool finished() const { return response.has_value(); }
};

}  // namespace

class HttpTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves a test early, and its callbacks point at locals that are then gone.
    // Cancelled transfers report nothing, so they cannot write there later.
    void TearDown() override { Http::instance().cancelAll(); }
};

TEST_F(HttpTest, AnswersAndTransferErrors) {
    TestHttpServer server([](const std::string& target) {
        Reply r;
        if (target == "/ok") r.body = "<feed/>";
        else if (target == "/missing") r.status = 404, r.body = "not here";
        else if (target == "/broken") r.status = 500, r.body = "oops";
        else if (target == "/moved") r.status = 302, r.body = "";
        else if (target == "/big") r.body = std::string(2000, 'x');
        else if (target == "/big-undeclared") r.body = std::string(2000, 'x'), r.declareLength = false;
        else if (target == "/exact") r.body = std::string(1000, 'y');
        return r;
    });
    HttpLimits limits;
    // The cap is inclusive: /exact with 1000 bytes passes and 2000 bytes fail. For /big-undeclared
    // no length is announced, so the cap has to be applied to the bytes as they arrive.
    limits.maxBytes = 1000;
    // Any answer that is not ok must deliver an empty body, even where the server sent text with
    // it. The redirect is not followed and counts as a failure.
    struct Case {
        const char* path;
        bool ok;
        size_t bytes;
    } cases[] = {{"/ok", true, 7},          {"/missing", false, 0}, {"/broken", false, 0},
                 {"/moved", false, 0},      {"/big", false, 0},     {"/big-undeclared", false, 0},
                 {"/exact", true, 1000}};
    std::vector<Fetch> fetches(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) fetches[i].start(server.base() + cases[i].path, limits);
    pollUntil([&] { return Http::instance().pending() == 0; }, 5000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(fetches[i].finished()) << cases[i].path;
        const auto& r = *fetches[i].response;
        EXPECT_EQ(r.ok, cases[i].ok) << cases[i].path << ": " << r.error;
        EXPECT_EQ(r.body.size(), cases[i].bytes) << cases[i].path;
        if (!r.ok) {
            EXPECT_FALSE(r.error.empty()) << cases[i].path;
        }
    }
    // Entry 1 is /missing: the status of an error answer is kept although its body is dropped.
    EXPECT_EQ(fetches[1].response->status, 404);
}

TEST_F(HttpTest, BadAddressesAndClosedPortsFailWithoutWaiting) {
    RefusingPort closed;
    int closedPort = closed.port();
    // Two schemes that are not HTTP, an address without a host, one that cannot be parsed, and a
    // port that refuses connections. The checks hold whether a failure is reported from within get
    // or by a later poll.
    std::vector<std::string> urls = {"ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "not an address",
                                     "http://127.0.0.1:" + std::to_string(closedPort) + "/feed"};
    std::vector<Fetch> fetches(urls.size());
    auto t = std::chrono::steady_clock::now();
    for (size_t i = 0; i < urls.size(); ++i) fetches[i].start(urls[i]);
    double worst = pollUntil([&] { return Http::instance().pending() == 0; }, 5000);
    for (size_t i = 0; i < urls.size(); ++i) {
        ASSERT_TRUE(fetches[i].finished()) << urls[i];
        EXPECT_FALSE(fetches[i].response->ok) << urls[i];
    }
    EXPECT_LT(msSince(t), 3000);
    EXPECT_LT(worst, 100);
}

// The frame loop keeps its pace while a server accepts and never answers, and while a body trickles
// in: every poll returns at once, and the time-out ends the transfer as an error.
TEST_F(HttpTest, HangingAndSlowServersNeverStallAPoll) {
    TestHttpServer server([](const std::string& target) {
        Reply r;
        if (target == "/hang") r.mode = Reply::Mode::Hang;
        // 400 bytes at 20 ms each would take about 8 seconds. Data keeps arriving all the while,
        // so only a limit on the total time can end this transfer after 700 ms.
        if (target == "/slow") r.mode = Reply::Mode::Slow, r.body = std::string(400, 's'), r.slowByteMs = 20;
        return r;
    });
    HttpLimits limits;
    limits.totalTimeoutMs = 700;
    Fetch hang, slow;
    hang.start(server.base() + "/hang", limits);
    slow.start(server.base() + "/slow", limits);
    auto t = std::chrono::steady_clock::now();
    double worst = pollUntil([&] { return hang.finished() && slow.finished(); }, 5000);
    ASSERT_TRUE(hang.finished());
    ASSERT_TRUE(slow.finished());
    EXPECT_FALSE(hang.response->ok);
    EXPECT_FALSE(slow.response->ok);
    // The lower bound shows that the time-out ended the transfers and not some early error. It is
    // 100 ms short of the limit because the clock was started after the transfers.
    EXPECT_GE(msSince(t), 600);
    EXPECT_LT(msSince(t), 3000);
    // A frame lasts 33 ms; a poll that waited on the network would take hundreds.
    EXPECT_LT(worst, 30);
}

TEST_F(HttpTest, CancelledTransfersReportNothingAndCompletionsMayStartMore) {
    TestHttpServer server([](const std::string& target) {
        Reply r;
        r.body = target;
        return r;
    });
    bool cancelledRan = false;
    auto id = Http::instance().get(server.base() + "/a", {}, [&](const HttpResponse&) { cancelledRan = true; });
    // No poll has run since get, so the callback has had no chance to report before the cancel.
    Http::instance().cancel(id);
    std::vector<std::string> bodies;
    Http::instance().get(server.base() + "/first", {}, [&](const HttpResponse& r) {
        bodies.push_back(r.body);
        // Started from inside a completion, so the transfer list changes while Http is working
        // through it. waitIdle has to count this one too, or it would return with only "/first"
        // recorded.
        Http::instance().get(server.base() + "/second", {}, [&](const HttpResponse& r2) { bodies.push_back(r2.body); });
    });
    EXPECT_TRUE(Http::instance().waitIdle(5000));
    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(bodies, (std::vector<std::string>{"/first", "/second"}));
}
