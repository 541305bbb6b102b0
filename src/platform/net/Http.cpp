// HTTP GET over libcurl's multi interface, with time-outs and a size cap per transfer.
#include "platform/net/Http.h"
#include "platform/net/FetchableUrl.h"

#include <curl/curl.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform {

// Owned by `transfers_` through a unique_ptr, so its address stays the same while curl holds it as
// the write callback's user data. `easy` is null for a refused transfer and again after `finish`.
struct Http::Transfer {
    Id id = 0;
    CURL* easy = nullptr;
    Done done;
    HttpLimits limits;
    HttpResponse response;
    bool tooLarge = false;
    bool refused = false;  // never reached curl: a bad address
};

namespace {

// Returning fewer bytes than were offered makes curl stop the transfer, and `tooLarge` lets
// `finish` tell this case from another write error. A body of exactly `maxBytes` still passes.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Http::Transfer*>(user);
    size_t bytes = size * n;
    if (t->response.body.size() + bytes > t->limits.maxBytes) {
        t->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->response.body.append(data, bytes);
    return bytes;
}

}  // namespace

Http& Http::instance() {
    static Http http;
    return http;
}

Http::Http() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
}

// Each easy handle leaves the multi handle and is freed before the multi handle itself goes. No
// `done` runs for transfers still pending here.
Http::~Http() {
    for (auto& [id, t] : transfers_) {
        if (t->easy) {
            curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
            curl_easy_cleanup(t->easy);
        }
    }
    transfers_.clear();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

Http::Id Http::get(const std::string& url, const HttpLimits& limits, Done done) {
    auto t = std::make_unique<Transfer>();
    t->id = next_++;
    t->done = std::move(done);
    t->limits = limits;
    if (onRequest) onRequest(url);
    if (!fetchableUrl(url) || !multi_) {
        // A refused transfer is still stored under an id and its error is delivered by `poll`, so
        // `done` never runs inside `get`.
        t->refused = true;
        t->response.error = "not an http or https address";
    } else {
        CURL* e = curl_easy_init();
        if (!e) {
            t->refused = true;
            t->response.error = "cannot start a transfer";
        } else {
            t->easy = e;
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
            // `fetchableUrl` sees only the first address; this holds redirects to the same two
            // schemes.
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
            // A declared length over the cap fails before any byte is read.
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
            curl_easy_setopt(e, CURLOPT_USERAGENT, "HaulerBayGala");
            // The id travels with the handle, so that `poll` can get from a curl message back to
            // the entry in `transfers_`.
            curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(t->id)));
            if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
                curl_easy_cleanup(e);
                t->easy = nullptr;
                t->refused = true;
                t->response.error = "cannot start a transfer";
            }
        }
    }
    Id id = t->id;
    transfers_[id] = std::move(t);
    return id;
}

void Http::cancel(Id id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    if (it->second->easy) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), it->second->easy);
        curl_easy_cleanup(it->second->easy);
    }
    transfers_.erase(it);
}

void Http::cancelAll() {
    // The ids are copied first because `cancel` erases from `transfers_`, which would invalidate
    // the iterator of a loop over it.
    std::vector<Id> ids;
    for (auto& [id, t] : transfers_) ids.push_back(id);
    for (Id id : ids) cancel(id);
}

// Turns curl's result code and the HTTP status into the response, then frees the easy handle. The
// size limit is tested first, as its write error would otherwise give curl's general message. The
// status decides only when the transfer itself succeeded: a 404 then gives "answer 404".
void Http::finish(Transfer& t, int code) {
    HttpResponse& r = t.response;
    if (t.easy) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        r.status = status;
        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) r.error = "the body is over the size limit";
        else if (code != CURLE_OK) r.error = curl_easy_strerror(static_cast<CURLcode>(code));
        else if (status < 200 || status > 299) r.error = "answer " + std::to_string(status);
        r.ok = r.error.empty();
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
    }
    // Drops a partial body or an error page, so a failed response carries no body.
    if (!r.ok) r.body.clear();
}

void Http::poll() {
    if (transfers_.empty()) return;
    auto* m = static_cast<CURLM*>(multi_);
    int running = 0;
    if (m) curl_multi_perform(m, &running);

    // Collect first: a completion may start or cancel transfers.
    std::vector<std::unique_ptr<Transfer>> finished;
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (it->second->refused) {
            finished.push_back(std::move(it->second));
            it = transfers_.erase(it);
        } else {
            ++it;
        }
    }
    int left = 0;
    while (CURLMsg* msg = m ? curl_multi_info_read(m, &left) : nullptr) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        Id id = static_cast<Id>(reinterpret_cast<uintptr_t>(priv));
        auto it = transfers_.find(id);
        if (it == transfers_.end()) continue;
        // `finish` removes the easy handle, after which curl's message is no longer valid, so the
        // result is passed by value and `msg` is not used again.
        finish(*it->second, msg->data.result);
        finished.push_back(std::move(it->second));
        transfers_.erase(it);
    }
    // These transfers have already left `transfers_`, so a `done` can call `get` or `cancel`
    // without disturbing a loop over the map, and `pending` no longer counts them.
    for (auto& t : finished)
        if (t->done) t->done(t->response);
}

bool Http::waitIdle(double maxMs) {
    using clock = std::chrono::steady_clock;
    auto until = clock::now() + std::chrono::microseconds(static_cast<long long>(maxMs * 1000));
    for (;;) {
        // Polls before looking at the clock, so even a `maxMs` of 0 delivers one round.
        poll();
        if (transfers_.empty()) return true;
        if (clock::now() >= until) return false;
        if (multi_) curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, 10, nullptr);
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace platform
