// The platform's network-change notice: on Linux, link and address changes read from a netlink socket.
#pragma once

namespace platform {

class NetworkMonitor {
public:
    NetworkMonitor() = default;
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Opens the notice source; false where the platform gives none (the game then hears of no change).
    bool start();
    void stop();
    bool running() const { return fd_ >= 0; }

    // Reads what has arrived without waiting. A burst of link and address messages (a cable plugged in,
    // a new lease) is one change, reported once the burst has been quiet for `SETTLE_MS`.
    // Returns true when a change is to be reported now.
    bool poll(double nowMs);

    static constexpr double SETTLE_MS = 1000;

private:
    int fd_ = -1;
    bool waiting_ = false;
    double due_ = 0;
};

}  // namespace platform
