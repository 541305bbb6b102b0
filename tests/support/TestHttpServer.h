// A small HTTP/1.1 server on 127.0.0.1 for tests: each request gets the reply a handler chooses,
// including replies that never come, bodies that trickle in, and bodies larger than declared limits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves chosen replies over loopback so that client code can be tested against real sockets. One
// acceptor thread hands each connection to a worker thread, which reads a single request, records
// its target, asks the handler for a reply, sends it and closes the connection. The handler
// therefore runs on worker threads, possibly several at once, and must cope with that. Waiting
// loops poll stop_ at short intervals so that the destructor can join the threads. mutex_ guards
// targets_ alone; workers_ belongs to the acceptor until that thread has been joined.
class TestHttpServer {
public:
    struct Reply {
        // Normal sends the whole reply at once, Hang sends nothing and holds the connection until
        // the server stops, and Slow sends the header at once but trickles the body.
        enum class Mode { Normal, Hang, Slow };
        int status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
        Mode mode = Mode::Normal;
        bool declareLength = true;  // false: the body ends when the connection closes
        int slowByteMs = 50;        // Slow: one byte of the body every this many ms
    };
    using Handler = std::function<Reply(const std::string& target)>;

    explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so servers running side by side do not collide;
        // getsockname then reads the choice back.
        a.sin_port = 0;
        // On failure no thread is started and port() stays 0. On success the socket is already
        // listening when the constructor returns, so a client may connect at once.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~TestHttpServer() {
        // The order matters: once the acceptor is joined no worker can be added during the loop
        // over workers_, and the listening socket is closed only when nothing polls it any more.
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& w : workers_) w->thread.join();
        if (fd_ >= 0) close(fd_);
    }
    // The threads hold this pointer, so the server must stay at one address.
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request targets (path and query) received so far.
    std::vector<std::string> targets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit bounds how long a stop goes unnoticed when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Finished connections give their threads back, so a long run (a soak, a fuzzer) keeps a few.
            std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) {
                // done is set as the thread's last act, so this join hardly waits. It cannot be
                // left out, since destroying a joinable std::thread terminates the process.
                if (!w->done) return false;
                w->thread.join();
                return true;
            });
            auto w = std::make_unique<Worker>();
            // The thread keeps a plain pointer to its Worker. The object is on the heap, so its
            // address holds while the unique_ptr moves into the vector and the vector grows or
            // shrinks.
            Worker* raw = w.get();
            w->thread = std::thread([this, c, raw] {
                serve(c);
                raw->done = true;
            });
            workers_.push_back(std::move(w));
        }
    }
    // send may take only part of the data, so the loop continues from the offset. MSG_NOSIGNAL
    // turns a client that has hung up into a false return instead of a SIGPIPE that would end the
    // test process.
    bool sendAll(int c, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    void serve(int c) {
        std::string req;
        char buf[4096];
        // Reads until the blank line that ends the header, or until the client closes, an error
        // occurs or the server stops. A request body is not waited for.
        while (req.find("\r\n\r\n") == std::string::npos && !stop_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        std::string target;
        // The target lies between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". With
        // fewer than two spaces it stays empty, and is still recorded and passed to the handler.
        auto sp1 = req.find(' ');
        auto sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
        if (sp2 != std::string::npos) target = req.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            targets_.push_back(target);
        }
        // The target is recorded first, so targets() lists even a request whose reply hangs. The
        // lock is already released, so a handler may call targets() itself.
        Reply r = handler_(target);
        if (r.mode == Reply::Mode::Hang) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            close(c);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: " + r.contentType +
                           "\r\nConnection: close\r\n";
        if (r.declareLength) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        head += "\r\n";
        if (sendAll(c, head)) {
            if (r.mode == Reply::Mode::Slow) {
                for (size_t i = 0; i < r.body.size() && !stop_; ++i) {
                    if (!sendAll(c, r.body.substr(i, 1))) break;
                    // The pause is cut into 5 ms sleeps so that a stop is noticed within a long
                    // one; 50 ms makes ten sleeps, and 52 would round up to eleven.
                    for (int w = 0; w < r.slowByteMs && !stop_; w += 5)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            } else {
                sendAll(c, r.body);
            }
        }
        // Ending the sending side marks the end of the body for a reply without Content-Length.
        shutdown(c, SHUT_WR);
        close(c);
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};
