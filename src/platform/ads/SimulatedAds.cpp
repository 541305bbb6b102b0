// The simulated ad service: its banner and interstitial are drawn on the stage, its events come from timers.
#include "platform/ads/SimulatedAds.h"

#include <algorithm>

#include "platform/core/Application.h"
#include "platform/display/Stage.h"
#include "platform/render/StageMapping.h"

namespace platform {

namespace {

// The part of the logical stage that the screen shows (show-all: the stage and the bands beside it).
Rect visibleArea() {
    // Converts screen pixels to stage units by undoing the mapping: subtract the offset, then
    // divide by the scale. With offsetX 100, scale 2 and a screen 1000 wide, the area starts at x
    // = -50 and is 500 wide, so it includes the side bands.
    auto& app = Application::instance();
    StageMapping m(app.fullScreenWidth, app.fullScreenHeight);
    return {-m.offsetX / m.scale, -m.offsetY / m.scale, app.fullScreenWidth / m.scale, app.fullScreenHeight / m.scale};
}

std::shared_ptr<RectShape> rect(double x, double y, double w, double h, uint32_t color, double radius = 0) {
    auto r = std::make_shared<RectShape>();
    r->setX(x);
    r->setY(y);
    r->w = w;
    r->h = h;
    r->color = color;
    r->radius = radius;
    return r;
}

std::shared_ptr<TextField> label(const std::string& text, double x, double y, double w, double h, double size,
                                 uint32_t color, const std::string& font = "bold", const std::string& align = "center",
                                 bool wrap = false) {
    auto t = std::make_shared<TextField>();
    t->text = text;
    t->setX(x);
    t->setY(y);
    t->boxWidth = w;
    t->boxHeight = h;
    t->format.size = size;
    t->format.color = color;
    t->format.font = font;
    t->format.align = align;
    t->format.valign = "middle";
    t->format.wrap = wrap;
    // Labels lie over shapes and buttons, so they must not become mouse targets themselves.
    t->mouseEnabled = false;
    return t;
}

// A clip that takes clicks as one target, with the hand cursor.
ClipPtr button(const std::string& name) {
    auto b = std::make_shared<Clip>();
    b->name = name;
    b->buttonMode = true;
    b->useHandCursor = true;
    // With its children shut off from the mouse, the click's target is the clip that carries the
    // listener, not a shape inside it.
    b->mouseChildren = false;
    return b;
}

}  // namespace

SimulatedAds::~SimulatedAds() {
    *alive_ = false;
    // The timer callbacks capture this, so they are cancelled before the members go. The modal is
    // cleared for the same reason: its key handler captures this too. After doDispose() these
    // steps find no timers and no interstitial left.
    cancelTimers();
    if (interstitial_) stage().clearModal(interstitial_.get());
    if (banner_ && banner_->parent()) banner_->parent()->removeChild(banner_.get());
    if (interstitial_ && interstitial_->parent()) interstitial_->parent()->removeChild(interstitial_.get());
}

// Being asked for is not enough: the strip must also be attached to the stage, so a banner removed
// by other code counts as not shown.
bool SimulatedAds::bannerShown() const { return bannerOn_ && banner_ && banner_->onStage(); }

bool SimulatedAds::interstitialShown() const {
    return state_ == State::Showing && interstitial_ && interstitial_->onStage();
}

void SimulatedAds::doSetKeys(const std::string& bannerUnit, const std::string& interstitialUnit) {
    bannerUnit_ = bannerUnit;
    interstitialUnit_ = interstitialUnit;
}

void SimulatedAds::later(double ms, HandlerList<>& event) {
    // The callback holds only a weak reference, so lock() fails once this object is gone, and it
    // is tested before any member is read. The raw pointer to the event is covered by the same
    // test, because callers pass handler lists that are members of this service.
    std::weak_ptr<bool> alive = alive_;
    HandlerList<>* ev = &event;
    timers_.push_back(Timers::instance().setTimeout(ms, [this, alive, ev] {
        if (!alive.lock() || disposed_) return;
        ev->run();
    }));
    // Forget timers that have fired.
    auto& t = Timers::instance();
    // Pruning on each call keeps the list from growing over a long session. The load timer from
    // doCacheInterstitial() is added without pruning, so its spent id stays until the next call
    // here.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](Timers::Id id) { return !t.active(id); }),
                  timers_.end());
}

void SimulatedAds::cancelTimers() {
    for (auto id : timers_) Timers::instance().cancel(id);
    timers_.clear();
}

void SimulatedAds::raiseToTop() {
    auto& st = stage();
    // The banner goes first and the interstitial second, so that the interstitial ends up above
    // the banner when both are on.
    if (bannerOn_ && banner_) st.addChild(banner_);
    if (state_ == State::Showing && interstitial_) st.addChild(interstitial_);
}

ContainerPtr SimulatedAds::makeBanner() {
    Rect v = visibleArea();
    // The strip is at most 728 wide and centred in the visible area: with 1000 visible it starts
    // 136 from the left edge, with 600 visible it fills the width.
    double w = std::min(v.width, 728.0), h = BANNER_HEIGHT;
    auto b = std::make_shared<Container>();
    b->name = "adBanner";
    b->setX(v.x + (v.width - w) / 2);
    b->setY(v.y + v.height - h);
    b->addChild(rect(0, 0, w, h, 0xc9ced6ff));
    b->addChild(rect(1, 1, w - 2, h - 2, 0xf7f8faff));
    b->addChild(rect(8, (h - 18) / 2, 30, 18, 0xf2b705ff, 3));
    b->addChild(label("Ad", 8, (h - 18) / 2, 30, 18, 12, 0x1d2330ff, "black"));
    b->addChild(label("Test banner: the ad service's banner shows here", 46, 0, w - 54, h, 15, 0x3b4352ff, "bold", "left"));
    return b;
}

ContainerPtr SimulatedAds::makeInterstitial() {
    Rect v = visibleArea();
    auto o = std::make_shared<Container>();
    o->name = "adInterstitial";
    // The backdrop takes every click that misses the buttons, so nothing beneath is reached.
    o->addChild(rect(v.x, v.y, v.width, v.height, 0x14181ff5));
    // The card keeps at least 20 units free on either side: 800 visible gives a 520 card inset by
    // 140, 400 visible gives a 360 card inset by 20.
    double cw = std::min(520.0, v.width - 40), ch = 330;
    double cx = v.x + (v.width - cw) / 2, cy = v.y + (v.height - ch) / 2;
    o->addChild(rect(cx, cy, cw, ch, 0xffffffff, 14));
    o->addChild(rect(cx, cy, cw, 120, 0x2f6fdbff, 14));
    // A square strip over the last 20 units of the blue header hides its rounded lower corners
    // (radius 14), so the header meets the white part in a straight edge.
    o->addChild(rect(cx, cy + 100, cw, 20, 0x2f6fdbff));
    o->addChild(rect(cx + 20, cy + 20, 34, 20, 0xf2b705ff, 4));
    o->addChild(label("Ad", cx + 20, cy + 20, 34, 20, 13, 0x1d2330ff, "black"));
    o->addChild(label("Test interstitial", cx, cy + 38, cw, 60, 34, 0xffffffff, "black"));
    o->addChild(label("A full-screen ad from the ad service appears here between levels. "
                      "Close it with the button at the top right to go back to the game.",
                      cx + 30, cy + 135, cw - 60, 90, 18, 0x3b4352ff, "regular", "center", true));
    auto learn = button("adLearnMore");
    learn->setX(cx + (cw - 220) / 2);
    learn->setY(cy + ch - 80);
    learn->addChild(rect(0, 0, 220, 52, 0x2f6fdbff, 26));
    learn->addChild(label("Learn more", 0, 0, 220, 52, 20, 0xffffffff, "bold"));
    std::weak_ptr<bool> alive = alive_;
    learn->addEventListener(EventType::Click, "simulatedAds", [this, alive](Event&) {
        // A tap leaves the interstitial open. The event that follows is not tied to the state, so
        // it still arrives if the ad is closed within the delay.
        if (!alive.lock() || state_ != State::Showing) return;
        // A real ad would now open its advertiser's page and the game would lose focus.
        later(LEAVE_MS, interstitialLeftApplication);
    });
    o->addChild(learn);
    auto close = button("adClose");
    // Placed from the visible area, not from the card: the button is 48 wide, so starting 60 from
    // the right leaves a margin of 12, the same as at the top.
    close->setX(v.x + v.width - 60);
    close->setY(v.y + 12);
    close->addChild(rect(0, 0, 48, 48, 0x000000a0, 24));
    close->addChild(rect(2, 2, 44, 44, 0xffffffe6, 22));
    close->addChild(label("\xc3\x97", 0, 0, 48, 46, 34, 0x1d2330ff, "bold"));
    close->addEventListener(EventType::Click, "simulatedAds", [this, alive](Event&) {
        // The local variable close hides the method of that name, so this-> is required here.
        if (alive.lock()) this->close();
    });
    o->addChild(close);
    return o;
}

void SimulatedAds::doShowBanner(BannerSize, BannerPosition) {
    if (disposed_) return;
    bannerOn_ = true;
    // Built on the first show and kept while hidden, so later shows reuse the same object with the
    // position and width worked out then.
    if (!banner_) banner_ = makeBanner();
    raiseToTop();
}

void SimulatedAds::doHideBanner() {
    if (disposed_) return;
    bannerOn_ = false;
    if (banner_ && banner_->parent()) banner_->parent()->removeChild(banner_.get());
}

void SimulatedAds::doCacheInterstitial() {
    // One interstitial at a time: a request made while one is loading, ready or showing is ignored
    // and raises no second received event.
    if (disposed_ || state_ != State::None) return;
    state_ = State::Loading;
    std::weak_ptr<bool> alive = alive_;
    timers_.push_back(Timers::instance().setTimeout(LOAD_MS, [this, alive] {
        if (!alive.lock() || disposed_ || state_ != State::Loading) return;
        // The state changes before the handlers run, so a handler may show the interstitial
        // straight away.
        state_ = State::Ready;
        interstitialReceived.run();
    }));
}

void SimulatedAds::doShowInterstitial() {
    if (disposed_ || state_ != State::Ready) return;
    // Must precede raiseToTop(), which adds the interstitial only in the Showing state. This also
    // uses up the loaded ad: after closing, another one has to be cached before the next show.
    state_ = State::Showing;
    interstitial_ = makeInterstitial();
    raiseToTop();
    std::weak_ptr<bool> alive = alive_;
    stage().setModal(interstitial_, [this, alive](KeyEvent& e) {
        // The device's back key closes the interstitial, as on a phone.
        if (alive.lock() && e.key == Key::Back) close();
    });
    later(PRESENT_MS, interstitialPresented);
}

void SimulatedAds::close() {
    // Makes a second close harmless, for example the back key after the button, so the dismissed
    // event is scheduled once per showing.
    if (disposed_ || state_ != State::Showing) return;
    // Back to None at once, so a new interstitial can be cached before the dismissed event
    // arrives.
    state_ = State::None;
    if (interstitial_) stage().clearModal(interstitial_.get());
    if (interstitial_ && interstitial_->parent()) interstitial_->parent()->removeChild(interstitial_.get());
    interstitial_.reset();
    later(DISMISS_MS, interstitialDismissed);
}

void SimulatedAds::doDispose() {
    if (disposed_) return;
    // Events still waiting are dropped, not delivered early. Disposal is final: nothing resets
    // disposed_, and later show, hide, cache and close calls return at once.
    cancelTimers();
    if (banner_ && banner_->parent()) banner_->parent()->removeChild(banner_.get());
    if (interstitial_) stage().clearModal(interstitial_.get());
    if (interstitial_ && interstitial_->parent()) interstitial_->parent()->removeChild(interstitial_.get());
    interstitial_.reset();
    bannerOn_ = false;
    state_ = State::None;
    disposed_ = true;
}

}  // namespace platform
