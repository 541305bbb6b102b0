// HTTP GET in a browser page, through the browser's fetch (emscripten_fetch), with the same bounds as
// the libcurl client: the browser moves transfers on by itself, and poll() hands the finished ones to
// the game between frames, so a completion never runs in the middle of one.
#include "platform/net/Http.h"
#include "platform/net/FetchableUrl.h"

// Native builds compile this file to nothing: their client is libcurl's (Http.cpp).
#ifdef __EMSCRIPTEN__

#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <set>
#include <vector>

namespace platform {

struct Http::Transfer {
    Id id = 0;
    emscripten_fetch_t* fetch = nullptr;
    Done done;
    HttpLimits limits;
    HttpResponse response;
    double startedMs = 0;
    bool answered = false;  // the server has sent its headers
    bool tooLarge = false;
    bool finished = false;
    bool ended = false;     // the browser's success or error callback has come: the fetch may be closed
    std::string failure;    // set by the browser's callbacks or by poll's time checks
};

namespace {

// The browser's callbacks find their transfer through its id, so a cancelled one is simply not found.
std::map<Http::Id, Http::Transfer*>& live() {
    static std::map<Http::Id, Http::Transfer*> m;
    return m;
}

// Fetches given up while the browser still runs them. This emscripten's close does not stop the
// browser's request, whose answer would then be written into freed memory; so a fetch is closed only
// once the browser has ended it (every one ends: it carries the transfer's whole time-out).
std::set<emscripten_fetch_t*>& abandoned() {
    static std::set<emscripten_fetch_t*> s;
    return s;
}

void release(emscripten_fetch_t* f, bool ended) {
    if (!f) return;
    if (ended) emscripten_fetch_close(f);
    else abandoned().insert(f);
}

// An abandoned fetch that the browser has ended is closed from its own callback, as emscripten allows.
bool closedIfAbandoned(emscripten_fetch_t* f) {
    auto it = abandoned().find(f);
    if (it == abandoned().end()) return false;
    abandoned().erase(it);
    emscripten_fetch_close(f);
    return true;
}

Http::Transfer* transferOf(emscripten_fetch_t* f) {
    auto id = static_cast<Http::Id>(reinterpret_cast<uintptr_t>(f->userData));
    auto it = live().find(id);
    return it == live().end() ? nullptr : it->second;
}

void onSuccess(emscripten_fetch_t* f) {
    if (closedIfAbandoned(f)) return;
    Http::Transfer* t = transferOf(f);
    if (!t) return;
    t->ended = true;
    if (t->finished) return;
    t->finished = true;
    t->response.status = f->status;
    if (t->tooLarge || f->numBytes > t->limits.maxBytes) {
        t->failure = "the body is over the size limit";
    } else if (f->status < 200 || f->status > 299) {
        t->failure = "answer " + std::to_string(f->status);
    } else {
        t->response.body.assign(f->data, static_cast<size_t>(f->numBytes));
    }
}

void onError(emscripten_fetch_t* f) {
    if (closedIfAbandoned(f)) return;
    Http::Transfer* t = transferOf(f);
    if (!t) return;
    t->ended = true;
    if (t->finished) return;
    t->finished = true;
    t->response.status = f->status == static_cast<unsigned short>(-1) ? 0 : f->status;
    if (t->tooLarge) t->failure = "the body is over the size limit";
    else if (t->failure.empty())
        t->failure = f->status >= 300 && f->status != static_cast<unsigned short>(-1)
                         ? "answer " + std::to_string(f->status)
                         : "no answer (the browser's fetch failed or timed out)";
}

void onProgress(emscripten_fetch_t* f) {
    Http::Transfer* t = transferOf(f);
    if (!t) return;
    t->answered = true;
    // A declared length over the cap fails before the body is read; poll ends the transfer.
    if (f->totalBytes > t->limits.maxBytes || f->dataOffset + f->numBytes > t->limits.maxBytes) t->tooLarge = true;
}

void onReadyState(emscripten_fetch_t* f) {
    Http::Transfer* t = transferOf(f);
    if (t && f->readyState >= 2) t->answered = true;  // HEADERS_RECEIVED
}

}  // namespace

Http& Http::instance() {
    static Http http;
    return http;
}

Http::Http() {}

Http::~Http() {
    (void)multi_;  // libcurl's handle in the native client; the browser needs none
    cancelAll();
}

Http::Id Http::get(const std::string& url, const HttpLimits& limits, Done done) {
    auto t = std::make_unique<Transfer>();
    t->id = next_++;
    t->done = std::move(done);
    t->limits = limits;
    t->startedMs = emscripten_get_now();
    if (onRequest) onRequest(url);
    Id id = t->id;
    if (!fetchableUrl(url)) {
        t->finished = true;
        t->failure = "not an http or https address";
    } else {
        live()[id] = t.get();
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = static_cast<unsigned long>(limits.totalTimeoutMs);
        attr.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        attr.onsuccess = onSuccess;
        attr.onerror = onError;
        attr.onprogress = onProgress;
        attr.onreadystatechange = onReadyState;
        t->fetch = emscripten_fetch(&attr, url.c_str());
        if (!t->fetch) {
            live().erase(id);
            t->finished = true;
            t->failure = "cannot start a transfer";
        }
    }
    transfers_[id] = std::move(t);
    return id;
}

void Http::cancel(Id id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    live().erase(id);
    release(it->second->fetch, it->second->ended);
    transfers_.erase(it);
}

void Http::cancelAll() {
    std::vector<Id> ids;
    for (auto& [id, t] : transfers_) ids.push_back(id);
    for (Id id : ids) cancel(id);
}

void Http::finish(Transfer& t, int) {
    HttpResponse& r = t.response;
    r.error = t.failure;
    r.ok = r.error.empty();
    if (!r.ok) r.body.clear();
    live().erase(t.id);
    release(t.fetch, t.ended);
    t.fetch = nullptr;
}

void Http::poll() {
    if (transfers_.empty()) return;
    const double now = emscripten_get_now();
    // Collect first: a completion may start or cancel transfers.
    std::vector<std::unique_ptr<Transfer>> done;
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        Transfer& t = *it->second;
        if (!t.finished) {
            // The browser has no connect time-out of its own, and an oversized body is stopped here.
            if (t.tooLarge) t.failure = "the body is over the size limit";
            else if (!t.answered && now - t.startedMs > t.limits.connectTimeoutMs) t.failure = "connection timed out";
            else if (now - t.startedMs > t.limits.totalTimeoutMs) t.failure = "timed out";
            if (!t.failure.empty()) t.finished = true;
        }
        if (t.finished) {
            finish(t, 0);
            done.push_back(std::move(it->second));
            it = transfers_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& t : done)
        if (t->done) t->done(t->response);
}

// A page cannot wait: this only delivers what has finished.
bool Http::waitIdle(double) {
    poll();
    return transfers_.empty();
}

}  // namespace platform

#endif  // __EMSCRIPTEN__
