// The display tree: transforms, children, events and clip timelines.
#include "platform/display/DisplayObject.h"

#include <algorithm>
#include <cmath>

#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

namespace platform {

namespace {
// Builds the display tree's behaviour from two links: a container owns its children by shared
// pointer, and a child points back with a raw parent pointer, so the two must change together.
// Coordinates, stage membership and bubbling all come from walking the parent pointers upwards.
// Adding and removing children sends stage events through the affected subtree, and a clip adds
// and removes its own timeline children the same way as its frame changes. EnterFrame listeners
// are kept in the stage's frame handler list, the others in the object itself. Objects must
// already be held by a shared pointer when they receive events.
double wrapDegrees(double deg) {
    if (!std::isfinite(deg)) return 0;
    if (deg >= -180.0 && deg <= 180.0) return deg;
    // fmod keeps the sign of its input, so one correction of 360 is enough: 270 becomes -90, -270
    // becomes 90, and 540 leaves 180, which stays.
    double r = std::fmod(deg, 360.0);
    if (r > 180.0) r -= 360.0;
    if (r < -180.0) r += 360.0;
    return r;
}

// Everything below `o`, `o` first, for stage events.
void collect(DisplayObject* o, std::vector<DisplayObjectPtr>& out) {
    out.push_back(o->shared_from_this());
    if (auto* c = o->asContainer())
        for (auto& ch : c->children()) collect(ch.get(), out);
}

// The subtree is listed with owning pointers before the first listener runs, parents before
// children. Listeners may then reshape the tree: objects they add are not visited by this pass,
// and those they remove still get the event and stay alive until it ends.
void dispatchStageEvent(DisplayObject* root, EventType type) {
    std::vector<DisplayObjectPtr> all;
    collect(root, all);
    for (auto& o : all) {
        Event e;
        e.type = type;
        e.target = o.get();
        o->dispatchLocal(e);
    }
}
}  // namespace

// The result is laid out as rrggbbaa: "#ff8000" gives 0xff8000ff and "#ff800080" gives 0xff800080.
// Eight digits fill the 32 bits exactly, so the length check also rules out overflow.
uint32_t parseColor(const std::string& s, uint32_t fallback) {
    if (s.size() != 7 && s.size() != 9) return fallback;
    if (s[0] != '#') return fallback;
    uint32_t v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        char ch = s[i];
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return fallback;
        v = v * 16 + d;
    }
    return s.size() == 7 ? (v << 8) | 0xff : v;
}

// ---- DisplayObject ----

DisplayObject::DisplayObject() = default;

// Frame handlers are registered under this object's address and capture it as a raw pointer, so
// they must go before the memory does.
DisplayObject::~DisplayObject() { Stage::instance().frameHandlers.removeOwner(this); }

void DisplayObject::setRotation(double deg) { rotation_ = wrapDegrees(deg); }

// Sizes leave the translation out, so a box at x = -14.4 is exactly as wide as at x = 0.
double DisplayObject::width() const {
    // Measures the upright box around the rotated content: a 100 by 50 box turned by 90 degrees
    // has a width of about 50.
    return Matrix::fromTransform(0, 0, rotation_, scaleX_, scaleY_).applyBounds(localBounds()).width;
}
double DisplayObject::height() const {
    return Matrix::fromTransform(0, 0, rotation_, scaleX_, scaleY_).applyBounds(localBounds()).height;
}

// Divides by the unscaled local width, so content 50 wide given 100 gets scaleX 2 whatever its
// scale was before. Rotation plays no part in the sum. Content without width keeps its scale,
// which avoids a division by zero.
void DisplayObject::setWidth(double w) {
    Rect b = localBounds();
    if (b.width > 0) scaleX_ = w / b.width;
}
void DisplayObject::setHeight(double h) {
    Rect b = localBounds();
    if (b.height > 0) scaleY_ = h / b.height;
}

// Climbs to the root and compares it with the one stage, so a detached subtree gives nullptr and
// the stage gives itself. Nothing is cached, hence no flag to update when a subtree moves.
Stage* DisplayObject::stage() const {
    const DisplayObject* o = this;
    while (o->parent_) o = o->parent_;
    Stage* s = &Stage::instance();
    return o == s ? s : nullptr;
}

Matrix DisplayObject::concatenatedMatrix() const {
    Matrix m = localMatrix();
    // Each ancestor goes on the left because the right-hand matrix is applied first: a point
    // passes through its own transform, then its parent's, and so on up.
    for (const Container* p = parent_; p; p = p->parent_) m = p->localMatrix() * m;
    return m;
}

Point DisplayObject::localToGlobal(Point p) const { return concatenatedMatrix().apply(p); }
// A matrix with determinant 0, as at scale 0, is inverted to the identity, so the point then comes
// back unchanged.
Point DisplayObject::globalToLocal(Point p) const { return concatenatedMatrix().inverted().apply(p); }

Rect DisplayObject::getBounds(const DisplayObject* space) const {
    Matrix toStage = concatenatedMatrix();
    Matrix m = space ? space->concatenatedMatrix().inverted() * toStage : toStage;
    return m.applyBounds(localBounds());
}

// Tests the upright box on the stage, so a rotated object is also hit in the empty corners of that
// box. hitTarget is tighter, as it tests in the object's own coordinates.
bool DisplayObject::hitTestPoint(double sx, double sy) const {
    return getBounds(nullptr).contains({sx, sy});
}

DisplayObject* DisplayObject::hitTarget(Point sp) {
    if (!visible() || !mouseEnabled) return nullptr;
    Point lp = globalToLocal(sp);
    // Rectangle edges count as inside, so a box of zero size would still contain its own origin;
    // the empty test rules that out.
    return localBounds().contains(lp) && !localBounds().empty() ? this : nullptr;
}

void DisplayObject::addEventListener(EventType type, const std::string& key, Listener fn) {
    if (type == EventType::EnterFrame) {
        DisplayObject* self = this;
        // The listener is wrapped because frame handlers take no arguments. Adding an existing key
        // keeps the first function here too, as in the list below.
        Stage::instance().frameHandlers.add(this, key, [self, fn]() {
            Event e;
            e.type = EventType::EnterFrame;
            e.target = e.currentTarget = self;
            fn(e);
        });
        return;
    }
    auto& list = listeners_[type];
    for (auto& [k, f] : list)
        if (k == key) return;
    list.emplace_back(key, std::move(fn));
}

void DisplayObject::removeEventListener(EventType type, const std::string& key) {
    if (type == EventType::EnterFrame) {
        Stage::instance().frameHandlers.remove(this, key);
        return;
    }
    auto it = listeners_.find(type);
    if (it == listeners_.end()) return;
    std::erase_if(it->second, [&](auto& p) { return p.first == key; });
}

bool DisplayObject::hasEventListener(EventType type, const std::string& key) const {
    if (type == EventType::EnterFrame) return Stage::instance().frameHandlers.has(this, key);
    auto it = listeners_.find(type);
    if (it == listeners_.end()) return false;
    // An empty key asks for a listener of any key. Removal can leave an empty list behind in the
    // map, so finding the entry is not enough.
    if (key.empty()) return !it->second.empty();
    for (auto& p : it->second)
        if (p.first == key) return true;
    return false;
}

void DisplayObject::dispatchLocal(Event& e) {
    auto it = listeners_.find(e.type);
    if (it == listeners_.end()) return;
    auto copy = it->second;  // listeners may change the list
    // A listener may drop the last outside owner of this object, and the loop still uses it
    // afterwards.
    auto keep = shared_from_this();
    e.currentTarget = this;
    for (auto& [k, fn] : copy) {
        // A listener removed by an earlier one in this same dispatch must not run, though the copy
        // still holds it. One added meanwhile waits for the next dispatch.
        if (!hasEventListener(e.type, k)) continue;
        fn(e);
    }
}

void DisplayObject::dispatchBubbling(Event& e) {
    std::vector<DisplayObjectPtr> chain;
    // The path is fixed before any listener runs, so moving or removing an object midway does not
    // change who hears the event, and the owning pointers keep the whole chain alive.
    for (DisplayObject* o = this; o; o = o->parent_) chain.push_back(o->shared_from_this());
    for (auto& o : chain) {
        o->dispatchLocal(e);
        // Checked between objects, so the remaining listeners of the object that stopped the event
        // still run.
        if (e.propagationStopped) break;
    }
}

// ---- Container ----

Container::~Container() {
    // Children can outlive the container through other owners, and their raw parent pointer would
    // dangle.
    for (auto& c : children_) c->parent_ = nullptr;
}

DisplayObjectPtr Container::getChildAt(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[index];
}

DisplayObjectPtr Container::getChildByName(const std::string& n) const {
    for (auto& c : children_)
        if (c->name == n) return c;
    return nullptr;
}

int Container::getChildIndex(const DisplayObject* child) const {
    for (int i = 0; i < numChildren(); ++i)
        if (children_[i].get() == child) return i;
    return -1;
}

bool Container::contains(const DisplayObject* o) const {
    for (; o; o = o->parent_)
        if (o == this) return true;
    return false;
}

DisplayObjectPtr Container::addChild(DisplayObjectPtr child) {
    return addChildAt(std::move(child), numChildren() - (child && child->parent_ == this ? 1 : 0));
}

DisplayObjectPtr Container::addChildAt(DisplayObjectPtr child, int index) {
    if (!child || child.get() == this) return child;
    bool wasOnStage = child->onStage();
    if (child->parent_) {
        if (child->parent_ == this) {
            setChildIndex(child.get(), index);
            return child;
        }
        Container* old = child->parent_;
        int i = old->getChildIndex(child.get());
        // Sent while the child is still attached, so its listeners can still reach the stage and
        // the old parent.
        if (wasOnStage) dispatchStageEvent(child.get(), EventType::RemovedFromStage);
        // A listener may have moved it already.
        if (child->parent_ == old && (i = old->getChildIndex(child.get())) >= 0) {
            old->children_.erase(old->children_.begin() + i);
            child->parent_ = nullptr;
        }
        wasOnStage = false;
    }
    // Negative positions go to the bottom and too large ones to the top. The count is read here,
    // after the listeners above have had their chance to change it.
    index = std::clamp(index, 0, numChildren());
    children_.insert(children_.begin() + index, child);
    // Must be set before the stage check, which follows parent pointers; listeners then see the
    // child in its new place.
    child->parent_ = this;
    if (child->onStage()) dispatchStageEvent(child.get(), EventType::AddedToStage);
    return child;
}

DisplayObjectPtr Container::removeChild(const DisplayObject* child) {
    int i = getChildIndex(child);
    return i < 0 ? nullptr : removeChildAt(i);
}

DisplayObjectPtr Container::removeChildAt(int index) {
    if (index < 0 || index >= numChildren()) return nullptr;
    DisplayObjectPtr child = children_[index];
    if (child->onStage()) dispatchStageEvent(child.get(), EventType::RemovedFromStage);
    // Looked up again because a listener may have reordered the children or already removed this
    // one. The child is returned in either case.
    int i = getChildIndex(child.get());
    if (i >= 0) {
        children_.erase(children_.begin() + i);
        child->parent_ = nullptr;
    }
    return child;
}

// The index counts positions after the child has been taken out: in A, B, C, moving A to 1 gives
// B, A, C, and moving it to 5 is clamped to give B, C, A. No stage events are sent, since the
// parent stays the same.
void Container::setChildIndex(const DisplayObject* child, int index) {
    int i = getChildIndex(child);
    if (i < 0) return;
    DisplayObjectPtr keep = children_[i];
    children_.erase(children_.begin() + i);
    index = std::clamp(index, 0, numChildren());
    children_.insert(children_.begin() + index, keep);
}

// Only the first child with the name is considered: if it is not a clip the result is nullptr,
// even when a later child of that name is one. The asClip check is what makes the static cast
// valid.
std::shared_ptr<Clip> Container::clip(const std::string& n) const {
    auto c = getChildByName(n);
    return c && c->asClip() ? std::static_pointer_cast<Clip>(c) : nullptr;
}

std::shared_ptr<TextField> Container::text(const std::string& n) const {
    auto c = getChildByName(n);
    return c && c->asText() ? std::static_pointer_cast<TextField>(c) : nullptr;
}

std::shared_ptr<Container> Container::container(const std::string& n) const {
    auto c = getChildByName(n);
    return c && c->asContainer() ? std::static_pointer_cast<Container>(c) : nullptr;
}

Rect Container::localBounds() const {
    Rect r;
    for (auto& c : children_) {
        if (!c->visible()) continue;
        // Each child's box is mapped into this container's coordinates before joining. The empty
        // starting rectangle counts as nothing, so it does not pull the result towards the origin.
        r = r.united(c->localMatrix().applyBounds(c->localBounds()));
    }
    return r;
}

DisplayObject* Container::hitTarget(Point sp) {
    if (!visible()) return nullptr;
    // The container answers for its children here, and their own mouseEnabled is not consulted. A
    // visible Marker of some size therefore extends the clickable area, though its own hitTarget
    // gives nullptr.
    if (!mouseChildren) {
        if (!mouseEnabled) return nullptr;
        // The container is the target when any visible child is under the point.
        for (int i = numChildren() - 1; i >= 0; --i) {
            auto& c = children_[i];
            if (!c->visible()) continue;
            if (c->getBounds(nullptr).contains(sp) && !c->localBounds().empty()) {
                Point lp = c->globalToLocal(sp);
                if (c->localBounds().contains(lp)) return this;
            }
        }
        return nullptr;
    }
    // Later children are drawn above earlier ones, so the search runs from the end and the topmost
    // hit wins. The container is never the target itself on this path, so points between its
    // children fall through.
    for (int i = numChildren() - 1; i >= 0; --i) {
        if (DisplayObject* t = children_[i]->hitTarget(sp)) return t;
    }
    return nullptr;
}

// ---- Clip ----

Clip::Clip() = default;

Clip::Clip(std::shared_ptr<const SymbolDef> def) : def_(std::move(def)) {
    if (!def_) return;
    totalFrames_ = def_->frames;
    stops_ = def_->stops;
    if (def_->button) {
        buttonMode = true;
        useHandCursor = true;
        mouseChildren = false;
    }
    // The slots must exist before syncTimeline runs, as it indexes them by child number.
    timelineChildren_.resize(def_->children.size());
    currentFrame_ = 1;
    syncTimeline();
    playing_ = totalFrames_ > 1 && !hasStopMark(1);
}

Clip::~Clip() = default;

const std::string& Clip::symbolName() const {
    static const std::string none;
    return def_ ? def_->name : none;
}

void Clip::setStopMark(int frame, bool on) {
    if (on) stops_.insert(frame);
    else stops_.erase(frame);
}

void Clip::addFrameScript(int frame, std::function<void()> fn) { frameScripts_[frame] = std::move(fn); }

void Clip::runCurrentFrameScript() {
    auto it = frameScripts_.find(currentFrame_);
    if (it != frameScripts_.end()) {
        // Runs a copy, since the script may replace its own entry through addFrameScript while it
        // is running.
        auto fn = it->second;
        fn();
    }
}

void Clip::gotoAndStop(int frame) {
    // Set before entering the frame, so a script there that calls play() has the last word.
    playing_ = false;
    enterFrame(frame, false);
}

void Clip::gotoAndPlay(int frame) {
    playing_ = true;
    enterFrame(frame, true);
}

// Stop marks are not looked at, so a clip resting on one can leave it; the mark acts again when
// the frame is next entered by playing.
void Clip::play() { playing_ = totalFrames_ > 1 || !frameScripts_.empty(); }

void Clip::advance() {
    if (!playing_) return;
    int next = currentFrame_ + 1;
    if (next > totalFrames_) next = 1;
    enterFrame(next, true);
}

// The order matters: the children are synced first so the script finds those of the new frame, and
// the stop mark is applied before the script so the script can override it. Scripts run only if
// the frame number changed, whereas a clip with a symbol syncs its children even on a jump to the
// frame it is already on.
void Clip::enterFrame(int frame, bool fromPlay) {
    frame = std::clamp(frame, 1, totalFrames_);
    bool changed = frame != currentFrame_;
    currentFrame_ = frame;
    if (changed || def_) syncTimeline();
    if (fromPlay && hasStopMark(frame)) playing_ = false;
    auto it = frameScripts_.find(frame);
    if (it != frameScripts_.end() && changed) {
        auto fn = it->second;
        fn();
    }
}

void Clip::syncTimeline() {
    if (!def_) return;
    auto& lib = SymbolLibrary::instance();
    for (size_t i = 0; i < def_->children.size(); ++i) {
        const ChildDef& cd = def_->children[i];
        // Both ends are included: a child from 3 to 5 is created on entering 3, kept on a jump
        // from 3 to 5, and dropped at 6.
        bool present = currentFrame_ >= cd.from && currentFrame_ <= cd.to;
        DisplayObjectPtr& inst = timelineChildren_[i];
        if (present && !inst) {
            inst = lib.instantiateChild(cd);
            // Insert above the nearest earlier timeline child that is present.
            int index = 0;
            // Walks from slot i - 1 down to 0. If A and C are present and B between them appears,
            // it goes right above A; with no earlier sibling present it goes to the bottom.
            for (size_t j = i; j-- > 0;) {
                if (timelineChildren_[j] && timelineChildren_[j]->parent() == this) {
                    index = getChildIndex(timelineChildren_[j].get()) + 1;
                    break;
                }
            }
            addChildAt(inst, index);
        } else if (!present && inst) {
            // An instance that was moved to another parent stays there; only the slot lets go of
            // it.
            if (inst->parent() == this) removeChild(inst.get());
            inst.reset();
        }
        if (present && inst && !cd.keys.empty()) applyKeys(cd, currentFrame_, *inst);
    }
}

}  // namespace platform
