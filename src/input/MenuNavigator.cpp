// The menu highlight: which screen the keys reach, its targets in reading order, moving and pressing.
#include "input/MenuNavigator.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/Main.h"
#include "platform/display/SymbolLibrary.h"
#include "promo/BigAdContainerHolder.h"

using platform::DisplayObject;
using platform::Key;

namespace {

// Every screen the keys can work on, with the button the highlight starts on.
const std::map<std::string, std::string>& mainActions() {
    static const std::map<std::string, std::string> table = {
        {"TitleScreen", "playTitle"},  {"Instructions", "playInstr"},
        {"Garage", "select"},          {"LevelSelect", "playLevelSelect"},
        {"Pauza", "resumeB"},          {"ExitPopup", "noBtn"},
        {"NoInternetScreen", "playMenuNoInternet"},
        {"Win", "nextLevel"},          {"Lost", "restart"},
        {"Congratulations", "playAgain"},
    };
    return table;
}

bool takesClicks(DisplayObject* o) {
    if (auto* c = o->asClip())
        if (c->buttonMode) return true;
    return o->hasEventListener(platform::EventType::Click);
}

// Depth first; a target's own children are not targets of their own.
void collect(DisplayObject* o, std::vector<DisplayObject*>& out) {
    if (!o->visible() || !o->mouseEnabled) return;
    if (takesClicks(o)) {
        platform::Rect b = o->getBounds(nullptr);
        // Only what can be seen: the garage keeps pictures far off the sides.
        double left = Main::STAGEOFFSETTO0, right = left + Main::STAGEWIDTHScale;
        if (!b.empty() && b.x + b.width > left && b.x < right && b.y + b.height > 0 && b.y < Main::STAGEHEIGHT)
            out.push_back(o);
        return;
    }
    if (auto* c = o->asContainer())
        for (auto& ch : c->children()) collect(ch.get(), out);
}

// The promotion panel's holder while the panel is open: it covers every screen (a popup opened beneath
// it included), so the keys work on it, and its close button brings back what lies under it.
std::shared_ptr<platform::Container> openPanel() {
    const auto& panel = Main::bigAdContainer;
    if (!panel || !panel->parent() || !panel->visible()) return nullptr;
    auto* holder = BigAdContainerHolder::of(panel.get());
    if (!holder || !holder->isOpen()) return nullptr;
    return holder->holder();
}

platform::Point centre(DisplayObject* o) {
    platform::Rect b = o->getBounds(nullptr);
    return {b.x + b.width / 2, b.y + b.height / 2};
}

}  // namespace

MenuNavigator::MenuNavigator(Main& main) : main_(main) {
    auto& st = platform::stage();
    st.keyDownHandlers.add(this, "menuNavigator", [this](platform::KeyEvent& e) { onKeyDown(e); });
    st.pointerHandlers.add(this, "menuNavigator", [this] { pointerUsed(); });
    st.frameHandlers.add(this, "menuNavigator", [this] { refresh(); });
}

MenuNavigator::~MenuNavigator() {
    auto& st = platform::stage();
    st.keyDownHandlers.removeOwner(this);
    st.pointerHandlers.removeOwner(this);
    st.frameHandlers.removeOwner(this);
    if (highlight_ && highlight_->parent()) highlight_->parent()->removeChild(highlight_.get());
}

std::string MenuNavigator::mainAction(const std::string& screenName) {
    auto it = mainActions().find(screenName);
    return it == mainActions().end() ? std::string() : it->second;
}

std::shared_ptr<platform::Container> MenuNavigator::activeScreen() const {
    // An overlay that holds the input (an interstitial ad) leaves the screen beneath out of reach.
    if (platform::stage().modalActive()) return nullptr;
    if (auto panel = openPanel()) return panel;
    if (main_.numChildren() == 0) return nullptr;
    auto top = main_.getChildAt(main_.numChildren() - 1);
    auto* c = top ? top->asContainer() : nullptr;
    if (!c || !top->visible() || !mainActions().count(top->name)) return nullptr;
    return std::static_pointer_cast<platform::Container>(top);
}

std::vector<std::vector<DisplayObject*>> MenuNavigator::rows() const {
    std::vector<std::vector<DisplayObject*>> out;
    auto s = activeScreen();
    if (!s) return out;
    std::vector<DisplayObject*> found;
    collect(s.get(), found);
    struct Item {
        platform::Rect b;
        DisplayObject* o;
    };
    std::vector<Item> items;
    for (auto* o : found) items.push_back({o->getBounds(nullptr), o});
    auto cy = [](const platform::Rect& b) { return b.y + b.height / 2; };
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return cy(a.b) < cy(b.b); });
    // A row is the targets whose heights overlap its first one's by half the smaller height or more
    // (a level tile and the lock on its neighbour are on one row).
    for (size_t i = 0; i < items.size();) {
        const platform::Rect& first = items[i].b;
        size_t j = i + 1;
        while (j < items.size()) {
            const platform::Rect& b = items[j].b;
            double overlap = std::min(first.y + first.height, b.y + b.height) - std::max(first.y, b.y);
            if (overlap < 0.5 * std::min(first.height, b.height)) break;
            ++j;
        }
        std::stable_sort(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(j),
                         [](const Item& a, const Item& b) { return a.b.x + a.b.width / 2 < b.b.x + b.b.width / 2; });
        out.emplace_back();
        for (size_t k = i; k < j; ++k) out.back().push_back(items[k].o);
        i = j;
    }
    return out;
}

std::vector<DisplayObject*> MenuNavigator::targets() const {
    std::vector<DisplayObject*> ordered;
    for (auto& row : rows()) ordered.insert(ordered.end(), row.begin(), row.end());
    return ordered;
}

DisplayObject* MenuNavigator::current() {
    auto s = activeScreen();
    if (!s) {
        screen_.reset();
        current_.reset();
        return nullptr;
    }
    auto list = targets();
    auto cur = current_.lock();
    bool newScreen = screen_.lock() != s;
    bool gone = !cur || std::find(list.begin(), list.end(), cur.get()) == list.end();
    if (newScreen || gone) {
        screen_ = s;
        DisplayObject* pick = nullptr;
        const std::string want = s == openPanel() ? std::string("closeBtn") : mainAction(s->name);
        for (auto* o : list)
            if (o->name == want) pick = o;
        if (!pick && !list.empty()) pick = list.front();
        current_ = pick ? pick->weak_from_this() : std::weak_ptr<DisplayObject>();
        return pick;
    }
    return cur.get();
}

std::string MenuNavigator::currentName() {
    auto* c = current();
    return c ? c->name : std::string();
}

void MenuNavigator::move(Dir d) {
    DisplayObject* cur = current();
    if (!cur) return;
    if (!shown_) {
        shown_ = true;
        place();
        return;
    }
    auto list = targets();
    auto at = std::find(list.begin(), list.end(), cur);
    if (at == list.end() || list.size() < 2) return;
    DisplayObject* next = nullptr;
    const long i = at - list.begin(), n = static_cast<long>(list.size());
    if (d == Dir::Right) next = list[static_cast<size_t>((i + 1) % n)];
    else if (d == Dir::Left) next = list[static_cast<size_t>((i + n - 1) % n)];
    else {
        // The row above (or below), on its target nearest sideways.
        auto all = rows();
        long r = -1;
        for (size_t k = 0; k < all.size(); ++k)
            if (std::find(all[k].begin(), all[k].end(), cur) != all[k].end()) r = static_cast<long>(k);
        long to = d == Dir::Up ? r - 1 : r + 1;
        if (r >= 0 && to >= 0 && to < static_cast<long>(all.size())) {
            const double cx = centre(cur).x;
            double best = 0;
            for (auto* o : all[static_cast<size_t>(to)]) {
                double dx = std::fabs(centre(o).x - cx);
                if (!next || dx < best) {
                    next = o;
                    best = dx;
                }
            }
        }
    }
    if (next) current_ = next->weak_from_this();
    place();
}

void MenuNavigator::press() {
    DisplayObject* cur = current();
    if (!cur) return;
    if (!shown_) {
        shown_ = true;
        place();
        return;
    }
    // The same click a tap on it gives: the dispatcher's focus test and each screen's rules apply.
    auto keep = cur->shared_from_this();
    platform::stage().clickObject(cur);
    place();
}

void MenuNavigator::pointerUsed() {
    if (!shown_) return;
    shown_ = false;
    place();
}

void MenuNavigator::onKeyDown(platform::KeyEvent& e) {
    // Keys on a running level are the truck's alone; nothing here stops a key.
    if (!activeScreen()) return;
    switch (e.key) {
        case Key::Left: move(Dir::Left); break;
        case Key::Right: move(Dir::Right); break;
        case Key::Up: move(Dir::Up); break;
        case Key::Down: move(Dir::Down); break;
        case Key::Enter:
        case Key::Space: press(); break;
        default: break;
    }
}

void MenuNavigator::refresh() {
    ++pulse_;
    place();
}

void MenuNavigator::place() {
    DisplayObject* cur = current();
    auto& st = platform::stage();
    if (!cur || !shown_) {
        if (highlight_) highlight_->setVisible(false);
        return;
    }
    if (!highlight_) {
        auto& lib = platform::SymbolLibrary::instance();
        if (!lib.has("NavHighlight")) return;
        highlight_ = lib.create("NavHighlight");
        highlight_->name = "navHighlight";
        highlight_->mouseEnabled = false;
        highlight_->mouseChildren = false;
    }
    // Just above what the keys work on: the stage root, so that the promotion panel and an ad over the game
    // cover it as they cover the screen, or the open panel itself.
    const platform::DisplayObject* under = &main_;
    if (Main::bigAdContainer && screen_.lock() == openPanel() && Main::bigAdContainer->parent() == &st)
        under = Main::bigAdContainer.get();
    if (highlight_->parent() != &st || st.getChildIndex(highlight_.get()) != st.getChildIndex(under) + 1) {
        if (highlight_->parent()) highlight_->parent()->removeChild(highlight_.get());
        st.addChildAt(highlight_, st.getChildIndex(under) + 1);
    }
    highlight_->setVisible(true);
    platform::Rect b = cur->getBounds(nullptr);
    // A slow breathing of the corners, so the eye finds the highlight.
    double pad = 5 + 2.5 * (1 + std::sin(pulse_ * 0.3));
    double l = b.x - pad, t = b.y - pad, r = b.x + b.width + pad, btm = b.y + b.height + pad;
    auto corner = [&](const char* n, double x, double y) {
        if (auto c = highlight_->getChildByName(n)) {
            c->setX(x);
            c->setY(y);
        }
    };
    corner("tl", l, t);
    corner("tr", r, t);
    corner("br", r, btm);
    corner("bl", l, btm);
}
