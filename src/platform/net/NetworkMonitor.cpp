// Network-change notice from the kernel's routing socket (Linux); other platforms report none here.
#include "platform/net/NetworkMonitor.h"

#include <algorithm>

#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace platform {

NetworkMonitor::~NetworkMonitor() { stop(); }

bool NetworkMonitor::start() {
#ifdef __linux__
    if (fd_ >= 0) return true;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl addr;
    std::memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
#else
    return false;
#endif
}

void NetworkMonitor::stop() {
#ifdef __linux__
    if (fd_ >= 0) close(fd_);
#endif
    fd_ = -1;
    waiting_ = false;
}

bool NetworkMonitor::poll(double nowMs) {
#ifdef __linux__
    if (fd_ < 0) return false;
    alignas(nlmsghdr) char buf[8192];
    for (;;) {
        ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            // ENOBUFS: the kernel dropped messages because we fell behind; something changed all the same.
            if (errno == ENOBUFS) {
                waiting_ = true;
                due_ = nowMs + SETTLE_MS;
                continue;
            }
            break;  // EAGAIN: nothing more now
        }
        if (n == 0) break;
        // NLMSG_OK and NLMSG_NEXT, with the lengths of one sign: a message must fit in what is left.
        size_t left = static_cast<size_t>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf);
             left >= sizeof(nlmsghdr) && h->nlmsg_len >= sizeof(nlmsghdr) && h->nlmsg_len <= left;
             left -= std::min<size_t>(left, NLMSG_ALIGN(h->nlmsg_len)),
                  h = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(h) + NLMSG_ALIGN(h->nlmsg_len))) {
            switch (h->nlmsg_type) {
                case RTM_NEWLINK:
                case RTM_DELLINK:
                case RTM_NEWADDR:
                case RTM_DELADDR:
                    waiting_ = true;
                    due_ = nowMs + SETTLE_MS;
                    break;
                default: break;
            }
        }
    }
    if (waiting_ && nowMs >= due_) {
        waiting_ = false;
        return true;
    }
#else
    (void)nowMs;
#endif
    return false;
}

}  // namespace platform
