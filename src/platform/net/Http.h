// HTTP GET over libcurl's multi interface: transfers move on when the frame loop polls, never blocking it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

// Bounds of one transfer: everything from the network is untrusted.
struct HttpLimits {
    size_t maxBytes = 1 << 20;     // a longer body is a transfer error
    long connectTimeoutMs = 5000;  // from the start until the server has accepted
    long totalTimeoutMs = 15000;   // the whole transfer, a slow body included
};

struct HttpResponse {
    // A 2xx answer whose whole body arrived within the limits. Anything else is a transfer error.
    bool ok = false;
    long status = 0;
    std::string body;
    std::string error;  // why the transfer failed, for tests and diagnostics
};

class Http {
public:
    using Id = uint64_t;
    using Done = std::function<void(const HttpResponse&)>;

    static Http& instance();

    // Starts a GET of `url` (http or https only). `done` runs on the game thread from `poll`, once,
    // unless the transfer is cancelled first; an empty `done` makes a fire-and-forget request.
    // A bad address completes as a transfer error at the next poll.
    Id get(const std::string& url, const HttpLimits& limits, Done done);
    void cancel(Id id);
    void cancelAll();

    // Moves every transfer on without waiting and delivers the finished ones. Called once per frame.
    void poll();
    // Transfers started and not yet delivered.
    size_t pending() const { return transfers_.size(); }
    // Blocks until no transfer is pending or `maxMs` of real time have passed, delivering completions
    // (which may start further transfers). For the headless runtime only; returns false on time-out.
    bool waitIdle(double maxMs);

    // Every request started, for the game's event log.
    std::function<void(const std::string& url)> onRequest;

    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    struct Transfer;  // one transfer's state, for libcurl's callbacks

private:
    Http();
    ~Http();
    void finish(Transfer& t, int curlCode);
    void* multi_ = nullptr;
    std::map<Id, std::unique_ptr<Transfer>> transfers_;
    Id next_ = 1;
};

}  // namespace platform
