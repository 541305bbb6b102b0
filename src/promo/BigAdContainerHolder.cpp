// The promotion panel's holder: fetch, feed read, picture loads with their counting, set-up, Open and Close.
#include "promo/BigAdContainerHolder.h"

#include <pugixml.hpp>

#include <cmath>
#include <random>

#include "app/Main.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/tween/Tween.h"
#include "promo/PromoSettings.h"

using platform::Event;
using platform::EventType;

namespace {

// Fetches the feed, turns its entries into two picture lists, and runs the sliding panel that
// shows one of them; the promotion tile reads the other. Control passes from initAD() through
// readFeed() to loadPictures(), whose callbacks count answers until the list is complete, and then
// setUpPanel() runs or the tile's ready flag is set. This map keeps each holder alive under its
// panel's address. Network callbacks hold only weak references, so an answer that comes after a
// holder is gone does nothing.
std::map<const platform::DisplayObject*, std::shared_ptr<BigAdContainerHolder>>& holders() {
    static std::map<const platform::DisplayObject*, std::shared_ptr<BigAdContainerHolder>> h;
    return h;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// An attribute that is present and equal to `value`, compared exactly.
bool attrIs(const pugi::xml_node& n, const char* name, const std::string& value) {
    auto a = n.attribute(name);
    // The test of `a` tells an absent attribute from an empty one, since pugixml returns an empty
    // string as the value of both.
    return a && value == a.value();
}

// A whole number as the feed writes it: a fraction is dropped; absent or not numeric reads as 0.
int wholeNumber(const pugi::xml_node& n, const char* name) {
    auto a = n.attribute(name);
    if (!a) return 0;
    char* end = nullptr;
    double v = std::strtod(a.value(), &end);
    // strtod leaves `end` at the start when it finds no number. "12.7" gives 12, and "abc" gives
    // 0.
    if (end == a.value() || !std::isfinite(v)) return 0;
    // The limits come before the cast because converting a double outside the range of int is
    // undefined.
    if (v > 1e6) v = 1e6;
    if (v < -1e6) v = -1e6;
    return static_cast<int>(v);
}

// Shared by the holders, so that two of them never give different pictures the same library key.
uint64_t pictureCounter = 0;

}  // namespace

std::shared_ptr<BigAdContainerHolder> BigAdContainerHolder::create(const std::shared_ptr<platform::Clip>& panel) {
    if (!panel) return nullptr;
    std::shared_ptr<BigAdContainerHolder> h(new BigAdContainerHolder());
    h->panel_ = panel;
    h->holder_ = panel->clip("container");
    holders()[panel.get()] = h;
    // Comes after the shared_ptr exists, because initAD() calls weak_from_this() for its callback.
    h->initAD();
    return h;
}

BigAdContainerHolder* BigAdContainerHolder::of(const platform::DisplayObject* panel) {
    auto it = holders().find(panel);
    if (it == holders().end()) return nullptr;
    if (it->second->panel_.lock().get() != panel) return nullptr;  // a new object at an old address
    return it->second.get();
}

void BigAdContainerHolder::discard(const platform::DisplayObject* panel) {
    auto it = holders().find(panel);
    if (it == holders().end()) return;
    // Holds the object until the map entry is gone, so its destructor does not run in the middle
    // of the erase.
    auto keep = it->second;
    holders().erase(it);
}

void BigAdContainerHolder::discardAll() { holders().clear(); }

// The decoded pictures were handed to the shared library, so they would outlive the holder if
// their keys were not removed here.
BigAdContainerHolder::~BigAdContainerHolder() {
    if (feedRequest_) platform::Http::instance().cancel(feedRequest_);
    for (auto id : panelLoads_) platform::PictureLoader::instance().cancel(id);
    for (auto id : tileLoads_) platform::PictureLoader::instance().cancel(id);
    auto& lib = platform::SymbolLibrary::instance();
    for (auto& key : ownedPictures_) lib.removePicture(key);
}

namespace {
// The promotion draws from a source of its own: its draws happen when network answers arrive, and
// must not move the seeded stream that traffic and replays depend on.
std::mt19937_64& promoRandom() {
    static std::mt19937_64 r(7125);
    return r;
}
}  // namespace

void BigAdContainerHolder::seed(uint64_t s) { promoRandom().seed(s ^ 0x9e3779b97f4a7c15ULL); }

int BigAdContainerHolder::randomNumber(int min, int max) {
    double r = std::uniform_real_distribution<double>(0.0, 1.0)(promoRandom());
    // Rounding in some standard libraries can yield exactly 1.0, which would give max + 1. For a
    // range of 0 to 3, a draw of 0.8 becomes floor(3.2), which is 3.
    if (r >= 1.0) r = 0.0;
    return static_cast<int>(std::floor(r * (1 + max - min))) + min;
}

void BigAdContainerHolder::setOnline(bool on) {
    isOnline = on;
    // The level gate reads the newest panel's state.
    Main* m = Main::instance();
    // The holder of an older panel changes only its own flag, so its late answer cannot alter the
    // state of the current one.
    if (m && Main::bigAdContainer && Main::bigAdContainer == panel_.lock()) m->isOnline = on;
}

void BigAdContainerHolder::initAD() {
    // Counts as offline until the new fetch is answered, whatever the one before it found.
    setOnline(false);
    // One current request: a fetch started while another runs replaces it, so the latest decides.
    if (feedRequest_) platform::Http::instance().cancel(feedRequest_);
    // The changing number in the query makes it unlikely that a cached answer passes for a working
    // network.
    lastFeedUrl_ = PromoSettings::feedBase + FEED_PATH + "?" + std::to_string(randomNumber(1000, 9999));
    platform::HttpLimits limits;
    limits.maxBytes = 1 << 20;
    std::weak_ptr<BigAdContainerHolder> weak = weak_from_this();
    feedRequest_ = platform::Http::instance().get(lastFeedUrl_, limits, [weak](const platform::HttpResponse& r) {
        auto self = weak.lock();
        if (!self) return;
        // The request is over, so a later initAD() or the destructor must not cancel its id.
        self->feedRequest_ = 0;
        if (!r.ok) {
            self->setOnline(false);
            return;
        }
        self->readFeed(r.body);
    });
}

void BigAdContainerHolder::readFeed(const std::string& text) {
    // Set before parsing because any successful answer proves the network works. If the text is
    // not valid XML, the earlier lists and pictures stay in use.
    setOnline(true);
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) return;
    auto root = doc.document_element();
    auto collect = [&](const pugi::xml_node& cat, std::vector<FeedImage>& list) {
        list.clear();
        for (auto img : cat.children("image")) {
            FeedImage e{img.attribute("ID").value(), img.attribute("URL").value(), img.attribute("LINK").value()};
            if (sameIgnoringCase(e.id, Main::TRACK_ID)) continue;  // never advertise ourselves
            list.push_back(std::move(e));
        }
    };
    auto matches = [](const pugi::xml_node& ad) {
        return attrIs(ad, "TYPE", Main::TYPE_DEVICE) && attrIs(ad, "ACTIVE", "true");
    };
    for (auto ads : root.children("ads"))
        for (auto ad : ads.children("ad")) {
            if (!matches(ad)) continue;
            for (auto cat : ad.children("cat")) {
                // When several categories match, the last one wins: each pass refills the list,
                // and loadPictures() cancels the loads of the pass before.
                if (!attrIs(cat, "NAME", Main::TYPE_CATEGORY)) continue;
                _total = 0;
                collect(cat, _images);
                _total = static_cast<int>(_images.size());
                loadPictures(true);
            }
        }
    for (auto mini : root.children("miniads"))
        for (auto ad : mini.children("ad")) {
            if (!matches(ad)) continue;
            mMiniAdsActive = true;
            _delayMiniAds = wholeNumber(ad, "DELAY");
            for (auto cat : ad.children("cat")) {
                if (!attrIs(cat, "NAME", Main::TYPE_CATEGORY)) continue;
                _totalMiniAd = 0;
                collect(cat, _imagesMiniAd);
                _totalMiniAd = static_cast<int>(_imagesMiniAd.size());
                loadPictures(false);
            }
        }
}

namespace {
// Searches the object and everything below it. Visibility is not checked, so a picture in a hidden
// clip still counts as drawn.
bool drawsPicture(const platform::DisplayObject& o, const std::string& key) {
    if (auto* b = dynamic_cast<const platform::Bitmap*>(&o); b && b->image == key) return true;
    if (auto* c = dynamic_cast<const platform::Container*>(&o))
        for (auto& child : c->children())
            if (drawsPicture(*child, key)) return true;
    return false;
}
bool drawnOnStage(const std::string& key) { return drawsPicture(platform::stage(), key); }
}  // namespace

// Serves both lists through references chosen by `panel`. Pictures live for two generations: when
// a third fetch replaces the second's list, the first's pictures are freed and the second's become
// the previous ones, because the screen may still show one of them.
void BigAdContainerHolder::loadPictures(bool panel) {
    auto& loads = panel ? panelLoads_ : tileLoads_;
    auto& list = panel ? _images : _imagesMiniAd;
    auto& pictures = panel ? _loaders : _loadersMiniAd;
    int& counter = panel ? _counter : _counterMiniAd;
    // A new list replaces the old one: loads still under way for it no longer count.
    for (auto id : loads) platform::PictureLoader::instance().cancel(id);
    loads.clear();
    counter = 0;
    // The list before the outgoing one is shown nowhere any more: its pictures go.
    auto& previous = panel ? previousPanelPictures_ : previousTilePictures_;
    auto& lib = platform::SymbolLibrary::instance();
    // One that something on the stage still draws (a panel left open through two fetches) stays a
    // generation longer.
    std::vector<std::string> kept;
    for (auto& key : previous) {
        if (drawnOnStage(key)) {
            kept.push_back(key);
            continue;
        }
        lib.removePicture(key);
        std::erase(ownedPictures_, key);
    }
    previous = std::move(kept);
    // The outgoing keys must be saved before the assign below clears them, or the pictures would
    // stay in the library until the holder ends.
    for (auto& key : pictures)
        if (!key.empty()) previous.push_back(key);
    // Each entry gets an empty slot at its own index, so loads may finish in any order and a
    // missing picture shows as an empty key.
    pictures.assign(list.size(), Picture());
    if (list.empty()) return;
    std::weak_ptr<BigAdContainerHolder> weak = weak_from_this();
    for (size_t i = 0; i < list.size(); ++i) {
        loads.push_back(platform::PictureLoader::instance().load(
            list[i].url, [weak, panel, i](platform::PictureLoader::Result& r) {
                auto self = weak.lock();
                if (!self) return;
                // A failed transfer is not counted, so its list never completes.
                if (r.outcome == platform::PictureLoader::Outcome::LoadError) return;
                auto& pics = panel ? self->_loaders : self->_loadersMiniAd;
                int& count = panel ? self->_counter : self->_counterMiniAd;
                int total = panel ? self->_total : self->_totalMiniAd;
                if (r.outcome == platform::PictureLoader::Outcome::Picture && i < pics.size()) {
                    std::string key = "feed/" + std::to_string(++pictureCounter);
                    // release() gives up the surface to the library; from here on it is freed by
                    // its key, which is why the key is recorded as owned.
                    platform::SymbolLibrary::instance().addPicture(key, r.surface.release());
                    self->ownedPictures_.push_back(key);
                    pics[i] = key;
                }
                // An answer that held no usable picture still counts and leaves its slot empty. Of
                // three entries, two pictures and one such answer complete the list, but two
                // pictures and one failed transfer stop at 2.
                count += 1;
                if (count == total) {
                    if (panel) self->setUpPanel();
                    else self->mMiniAdsReady = true;
                }
            }));
    }
}

// holder_ is itself the panel's `container`, so this looks for a second `container` inside it and
// then for `ad`. A missing step gives nullptr.
std::shared_ptr<platform::Clip> BigAdContainerHolder::ad() const {
    auto h = holder();
    if (!h) return nullptr;
    auto c = h->clip("container");
    return c ? c->clip("ad") : nullptr;
}

platform::DisplayObjectPtr BigAdContainerHolder::pictureView(const Picture& key, double w, double h) {
    // The library is asked too, so a key whose picture has since been removed falls back to the
    // transparent area.
    if (!key.empty() && platform::SymbolLibrary::instance().image(key)) {
        auto b = std::make_shared<platform::Bitmap>();
        b->image = key;
        b->w = w;
        b->h = h;
        return b;
    }
    // No picture (the body was none): an empty, transparent area that still takes the tap.
    auto r = std::make_shared<platform::RectShape>();
    r->w = w;
    r->h = h;
    r->color = 0x00000000;
    return r;
}

// Swaps the picture and its link together, so a tap opens the address of the entry in view. An
// index outside the list, or missing art, leaves both as they were.
void BigAdContainerHolder::showEntry(int i) {
    auto a = ad();
    if (!a || i < 0 || i >= static_cast<int>(_images.size())) return;
    while (a->numChildren() > 0) a->removeChildAt(0);
    a->setScaleX(1);
    a->setScaleY(1);
    a->addChild(pictureView(i < static_cast<int>(_loaders.size()) ? _loaders[i] : Picture(), AD_WIDTH, AD_HEIGHT));
    a->setWidth(AD_WIDTH);
    a->setHeight(AD_HEIGHT);
    _text = _images[i].link;
}

void BigAdContainerHolder::setUpPanel() {
    if (_total <= 0) return;
    _next = randomNumber(0, _total - 1);
    showEntry(_next);
    // The rest is done for the first complete list only. place() subtracts an offset from the
    // current positions, so running it again would shift the buttons twice.
    if (isInit) return;
    isInit = true;
    if (auto a = ad()) {
        a->buttonMode = true;
        a->useHandCursor = true;
        a->mouseChildren = false;
        std::weak_ptr<BigAdContainerHolder> weak = weak_from_this();
        a->addEventListener(EventType::Click, "bigAdTap", [weak](Event&) {
            if (auto self = weak.lock()) self->tap();
        });
    }
    place();
}

void BigAdContainerHolder::place() {
    auto h = holder();
    if (!h) return;
    for (const char* n : {"bg", "openBtn", "closeBtn"})
        if (auto c = h->getChildByName(n)) c->setX(c->x() - Main::STAGEOFFSETTO0);
    // This is the closed position, one scaled stage width to the left; Open() slides from here to
    // 0.
    h->setX(-Main::STAGEWIDTHScale);
    std::weak_ptr<BigAdContainerHolder> weak = weak_from_this();
    if (auto open = h->clip("openBtn")) {
        open->setVisible(true);
        open->addEventListener(EventType::Click, "bigAdOpen", [weak](Event&) {
            if (auto self = weak.lock()) self->Open();
        });
    }
    if (auto close = h->clip("closeBtn")) {
        close->gotoAndStop(1);
        // The visibility of this button is also the panel's state: isOpen() reads it, so whatever
        // shows or hides it decides what isOpen() says.
        close->setVisible(false);
        close->addEventListener(EventType::Click, "bigAdClose", [weak](Event&) {
            if (auto self = weak.lock()) self->Close();
        });
    }
}

// Starts from where the holder is now, so closing it halfway through opening turns it round
// without a jump. The tweener drops the slide already running on X.
void BigAdContainerHolder::slideTo(double x) {
    auto h = holder();
    if (!h) return;
    platform::Tweener::instance().slide(h, platform::TweenProperty::X, h->x(), x, SLIDE_SECONDS,
                                        platform::Ease::QuadInOut);
}

void BigAdContainerHolder::Open() {
    auto h = holder();
    if (!h) return;
    if (auto o = h->getChildByName("openBtn")) o->setVisible(false);
    if (auto c = h->getChildByName("closeBtn")) c->setVisible(true);
    slideTo(0);
}

// Shows the next entry as soon as the panel starts to slide out, so the next opening has a new
// picture ready. With three entries, index 2 goes to 3 and wraps to 0.
void BigAdContainerHolder::Close() {
    auto h = holder();
    if (!h) return;
    if (auto o = h->getChildByName("openBtn")) o->setVisible(true);
    if (auto c = h->getChildByName("closeBtn")) c->setVisible(false);
    slideTo(-Main::STAGEWIDTHScale);
    if (_total <= 0) return;
    _next += 1;
    if (_next >= _total) _next = 0;
    showEntry(_next);
}

bool BigAdContainerHolder::isOpen() const {
    auto h = holder();
    auto c = h ? h->getChildByName("closeBtn") : nullptr;
    return c && c->visible();
}

void BigAdContainerHolder::tap() {
    if (!_text.empty()) Main::openExternal(_text);
}
