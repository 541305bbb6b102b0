// Binding of a screen behaviour to its art clip's stage events.
#include "screens/ScreenBehaviour.h"

using platform::Event;
using platform::EventType;

namespace {
const char* const kLifecycleKey = "screenBehaviour";
}

std::map<const platform::DisplayObject*, std::weak_ptr<ScreenBehaviour>>& ScreenBehaviour::registry() {
    static std::map<const platform::DisplayObject*, std::weak_ptr<ScreenBehaviour>> attached;
    return attached;
}

ScreenBehaviour::~ScreenBehaviour() {
    auto& reg = registry();
    auto it = reg.find(artKey_);
    if (it != reg.end() && it->second.expired()) reg.erase(it);
}

std::shared_ptr<ScreenBehaviour> ScreenBehaviour::attachedTo(const platform::DisplayObject* art) {
    auto& reg = registry();
    auto it = reg.find(art);
    if (it == reg.end()) return nullptr;
    auto existing = it->second.lock();
    // An entry can outlive its clip when someone still holds the behaviour; a new clip may reuse the address.
    if (!existing || existing->art().get() != art) {
        reg.erase(it);
        return nullptr;
    }
    return existing;
}

void ScreenBehaviour::bind(const std::shared_ptr<ScreenBehaviour>& self, const std::shared_ptr<platform::Clip>& art) {
    self->art_ = art;
    self->artKey_ = art.get();
    registry()[art.get()] = self;
    // The closures hold the behaviour; the behaviour holds its clip only weakly, so nothing cycles.
    art->addEventListener(EventType::AddedToStage, kLifecycleKey, [self](Event&) { self->begin(); });
    art->addEventListener(EventType::RemovedFromStage, kLifecycleKey, [self](Event&) { self->finish(); });
    if (art->onStage()) self->begin();
}

void ScreenBehaviour::begin() {
    if (started_ || ended_) return;
    started_ = true;
    start();
}

void ScreenBehaviour::finish() {
    if (!started_ || ended_) return;
    ended_ = true;
    end();
    auto keep = shared_from_this();  // the listeners removed below may hold the last reference
    if (auto a = art_.lock()) {
        a->removeEventListener(EventType::AddedToStage, kLifecycleKey);
        a->removeEventListener(EventType::RemovedFromStage, kLifecycleKey);
    }
    auto& reg = registry();
    auto it = reg.find(artKey_);
    if (it != reg.end() && it->second.lock() == keep) reg.erase(it);
}
