// The promotion tile's start, rotation and tap, and the social button.
#include "promo/MobileSmallAd.h"

#include <algorithm>

#include "app/Main.h"
#include "promo/BigAdContainerHolder.h"
#include "promo/PromoSettings.h"

using platform::Event;
using platform::EventType;

namespace {
// The newest panel's holder, where the tile's list lives.
BigAdContainerHolder* feed() { return BigAdContainerHolder::of(Main::bigAdContainer.get()); }

// Collects matching clips depth first. It does not look inside a match, nor inside a container
// that is not a Clip.
void findClips(const std::shared_ptr<platform::Container>& c, const std::string& symbol,
               std::vector<std::shared_ptr<platform::Clip>>& out) {
    for (auto& ch : c->children()) {
        auto clip = std::dynamic_pointer_cast<platform::Clip>(ch);
        if (!clip) continue;
        if (clip->symbolName() == symbol) out.push_back(clip);
        else findClips(clip, symbol, out);
    }
}
}  // namespace

std::shared_ptr<MobileSmallAd> MobileSmallAd::attach(const std::shared_ptr<platform::Clip>& art) {
    return attachTo<MobileSmallAd>(art);
}

void MobileSmallAd::attachAll(const std::shared_ptr<platform::Clip>& screen) {
    if (!screen) return;
    // Both searches finish before anything is attached, so attaching cannot disturb the walk over
    // the children.
    std::vector<std::shared_ptr<platform::Clip>> tiles, social;
    findClips(screen, "mobileSmallAd", tiles);
    findClips(screen, "facebook", social);
    for (auto& t : tiles) attach(t);
    for (auto& s : social) SocialButton::attach(s);
}

void MobileSmallAd::start() {
    _timer = 0;
    isInit = false;
    _next = 0;
    auto a = art();
    if (!a) return;
    // Both parts stay hidden until showEntry() has something to put in them.
    for (const char* n : {"adHolder", "frame"})
        if (auto c = a->getChildByName(n)) c->setVisible(false);
    auto* h = feed();
    if (!h || !h->mMiniAdsActive) return;  // hidden for as long as it stays on screen
    if (h->mMiniAdsReady && h->_totalMiniAd > 0) {
        _next = BigAdContainerHolder::randomNumber(0, h->_totalMiniAd - 1);
        showEntry(_next);
    }
    // The feed gives seconds, so 5 becomes 5000 ms. A delay that is missing reads as 0 and is
    // raised to the minimum, as is a negative one.
    double period = std::max(h->_delayMiniAds * 1000.0, MIN_PERIOD_MS);
    std::weak_ptr<MobileSmallAd> weak = weakAs<MobileSmallAd>();
    _timer = platform::Timers::instance().setInterval(period, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void MobileSmallAd::tick() {
    auto* h = feed();
    // The timer keeps running while the pictures load, so a longer list begins to rotate at the
    // first tick after it is ready.
    if (!h || !h->mMiniAdsReady || h->_totalMiniAd <= 1) return;
    _next += 1;
    // A later feed may have shortened the list: at index 4 with a new total of 3, the step to 5
    // wraps to 0.
    if (_next >= h->_totalMiniAd) _next = 0;
    showEntry(_next);
}

void MobileSmallAd::arm() {
    if (isInit) return;
    isInit = true;
    auto a = art();
    auto holder = a ? a->clip("adHolder") : nullptr;
    if (!holder) return;
    holder->buttonMode = true;
    holder->useHandCursor = true;
    holder->mouseChildren = false;
    std::weak_ptr<MobileSmallAd> weak = weakAs<MobileSmallAd>();
    // Registered once per start. The handler reads the link at the time of the tap, so changing
    // the entry needs no new listener.
    holder->addEventListener(EventType::Click, "miniAdTap", [weak](Event&) {
        auto self = weak.lock();
        if (self && !self->_textMiniAd.empty()) Main::openExternal(self->_textMiniAd);
    });
}

void MobileSmallAd::showEntry(int i) {
    auto* h = feed();
    auto a = art();
    if (!h || !a || i < 0 || i >= static_cast<int>(h->_imagesMiniAd.size())) return;
    arm();
    auto holder = a->clip("adHolder");
    if (!holder) return;
    lastAD = newAD;
    // The two lists are filled separately, so an index without a picture slot gives an empty key
    // and a transparent tap area.
    std::string key = i < static_cast<int>(h->_loadersMiniAd.size()) ? h->_loadersMiniAd[i] : std::string();
    newAD = BigAdContainerHolder::pictureView(key, TILE_WIDTH, TILE_HEIGHT);
    holder->addChild(newAD);
    // The new view is added first, so the holder is never empty in between. The parent check skips
    // an old view that something else has already taken out.
    if (lastAD && lastAD->parent() == holder.get()) holder->removeChild(lastAD.get());
    holder->setVisible(true);
    if (auto f = a->getChildByName("frame")) f->setVisible(true);
    holder->setScaleX(1);
    holder->setScaleY(1);
    holder->setWidth(TILE_WIDTH);
    holder->setHeight(TILE_HEIGHT);
    _textMiniAd = h->_imagesMiniAd[i].link;
}

// Undoes what start() and arm() set up. Clearing the id makes a second call harmless.
void MobileSmallAd::end() {
    if (_timer) platform::Timers::instance().cancel(_timer);
    _timer = 0;
    if (auto a = art())
        if (auto holder = a->getChildByName("adHolder")) holder->removeEventListener(EventType::Click, "miniAdTap");
}

std::shared_ptr<SocialButton> SocialButton::attach(const std::shared_ptr<platform::Clip>& art) {
    return attachTo<SocialButton>(art);
}

void SocialButton::start() {
    auto a = art();
    if (!a) return;
    a->buttonMode = true;
    a->useHandCursor = true;
    // The handler captures nothing, so unlike the tile's it needs no weak reference to its object.
    a->addEventListener(EventType::Click, "socialTap", [](Event&) { Main::openExternal(PromoSettings::socialPage); });
}

void SocialButton::end() {
    if (auto a = art()) a->removeEventListener(EventType::Click, "socialTap");
}
