// The display tree: children, frames and stop marks, hit tests, coordinate conversion, events.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Checks the display tree in two ways: by hand-built Containers and Markers, and by clips created
// from symbols. The symbol tests share a fixture that writes a JSON art file into a temporary
// folder, loads it into the SymbolLibrary and empties the Stage. Both are singletons that outlive
// a test, so the fixture puts them back afterwards. No window or clock takes part: the tests
// themselves call advance, tick, pointerDown and pointerUp, then look at the tree or at what
// listeners recorded.
std::shared_ptr<Marker> box(const std::string& name, double w, double h) {
    auto m = std::make_shared<Marker>();
    m->name = name;
    m->w = w;
    m->h = h;
    return m;
}

// A library holding a few timeline symbols, written to a temporary folder.
class SymbolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process get the same path, so TearDown has to delete the folder, or an extra art file
        // left by one test would be loaded by the next.
        dir_ = fs::temp_directory_path() / ("hbg-display-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "art" / "symbols");
        fs::create_directories(dir_ / "png");
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before load reads it.
        std::ofstream(dir_ / "art" / "symbols" / "t.json") << R"({"symbols": {
          "Bar": {"frames": 10, "stopAll": true, "children": [
             {"type": "rect", "name": "fill", "w": 100, "h": 10, "color": "#ff0000",
              "keys": [{"frame": 1, "scaleX": 0.1}, {"frame": 10, "scaleX": 1}]}]},
          "Switch": {"frames": 15, "stops": [1, 8, 15], "children": [
             {"type": "marker", "name": "lever", "w": 10, "h": 10,
              "keys": [{"frame": 1, "x": 0}, {"frame": 8, "x": 70}, {"frame": 15, "x": 0}]}]},
          "Loop": {"frames": 3, "children": [
             {"type": "marker", "name": "a", "w": 4, "h": 4, "from": 1, "to": 2},
             {"type": "marker", "name": "b", "w": 4, "h": 4, "from": 2, "to": 3}]},
          "Btn": {"kind": "button", "children": [
             {"type": "rect", "w": 40, "h": 20}, {"type": "text", "name": "label", "text": "Go", "width": 40}]},
          "Screen": {"children": [
             {"type": "rect", "name": "bg", "w": 700, "h": 525},
             {"type": "symbol", "symbol": "Btn", "name": "go", "x": 100, "y": 100}]}
        }})";
        SymbolLibrary::instance().load(dir_);
        Stage::instance().reset();
    }
    void TearDown() override {
        Stage::instance().reset();
        SymbolLibrary::instance().clear();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace

TEST(DisplayTree, InsertionOrderAndReparenting) {
    auto root = std::make_shared<Container>();
    auto a = box("a", 1, 1), b = box("b", 1, 1), c = box("c", 1, 1);
    root->addChild(a);
    root->addChild(b);
    // Index 1 lies between the two children already there, so the order becomes a, c, b.
    root->addChildAt(c, 1);
    ASSERT_EQ(root->numChildren(), 3);
    EXPECT_EQ(root->getChildAt(0), a);
    EXPECT_EQ(root->getChildAt(1), c);
    EXPECT_EQ(root->getChildAt(2), b);
    // 2 is the last index, so a goes to the end and the order is c, b, a. Moving c out below then
    // leaves b and a.
    root->setChildIndex(a.get(), 2);
    EXPECT_EQ(root->getChildIndex(a.get()), 2);
    EXPECT_EQ(root->getChildByName("missing"), nullptr);

    auto other = std::make_shared<Container>();
    other->addChild(c);  // moves it
    EXPECT_EQ(root->numChildren(), 2);
    EXPECT_EQ(c->parent(), other.get());
    root->removeChild(b.get());
    EXPECT_EQ(b->parent(), nullptr);
    // An object that is no child gives -1, not an error.
    EXPECT_EQ(root->getChildIndex(b.get()), -1);
}

TEST(DisplayTree, RotationIsKeptWithinHalfTurn) {
    Marker m;
    // Full turns are added or taken until the angle fits: 200 - 360 = -160, 540 - 360 = 180, 725 -
    // 720 = 5. Both 180 and -180 stay as they were given, so the range includes both ends.
    struct Case { double in, out; } cases[] = {{200, -160}, {-200, 160}, {180, 180}, {-180, -180}, {540, 180}, {725, 5}, {90, 90}};
    for (auto c : cases) {
        m.setRotation(c.in);
        EXPECT_NEAR(m.rotation(), c.out, 1e-9) << c.in;
    }
}

TEST(DisplayTree, CoordinatesUnderRotationAndScale) {
    auto outer = std::make_shared<Container>();
    outer->setX(100);
    outer->setY(50);
    outer->setRotation(90);
    outer->setScaleX(2);
    outer->setScaleY(2);
    auto inner = box("inner", 10, 10);
    inner->setX(10);
    outer->addChild(inner);
    // (10, 0) in outer, scaled to (20, 0), turned clockwise to (0, 20), moved to (100, 70).
    Point g = inner->localToGlobal({0, 0});
    EXPECT_NEAR(g.x, 100, 1e-9);
    EXPECT_NEAR(g.y, 70, 1e-9);
    Point back = inner->globalToLocal(g);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // The inverse undoes the steps in reverse order: (100, 60) less the position is (0, 10),
    // turned back it is (10, 0), and divided by the scale of 2 it is (5, 0).
    Point q = outer->globalToLocal({100, 50 + 2 * 5});
    EXPECT_NEAR(q.x, 5, 1e-9);
    EXPECT_NEAR(q.y, 0, 1e-9);
    // Size as shown in the parent: a 10 x 4 box turned a quarter is 4 x 10.
    auto r = box("r", 10, 4);
    r->setRotation(90);
    EXPECT_NEAR(r->width(), 4, 1e-9);
    EXPECT_NEAR(r->height(), 10, 1e-9);
}

TEST_F(SymbolFixture, HitTestsUseBoundingBoxesAndSkipHiddenObjects) {
    auto screen = SymbolLibrary::instance().create("Screen");
    Stage::instance().addChild(screen);
    auto go = screen->clip("go");
    // The lines below dereference the clip, so the test has to stop here if the name is not found.
    ASSERT_TRUE(go);
    EXPECT_TRUE(go->buttonMode);
    // The button is the target, not its label.
    EXPECT_EQ(Stage::instance().objectUnder(110, 105), go.get());
    // The button's rectangle covers x 100 to 140 and y 100 to 120 on the stage. (139, 119) is just
    // inside its far corner, while (141, 105) is just past its right edge and falls through to the
    // background.
    EXPECT_EQ(Stage::instance().objectUnder(139, 119), go.get());
    EXPECT_EQ(Stage::instance().objectUnder(141, 105)->name, "bg");
    go->setVisible(false);
    EXPECT_EQ(Stage::instance().objectUnder(110, 105)->name, "bg");
}

TEST_F(SymbolFixture, ClickNeedsPressAndReleaseOnTheSameTargetAndBubbles) {
    auto screen = SymbolLibrary::instance().create("Screen");
    Stage::instance().addChild(screen);
    std::vector<std::string> seen;
    // The event reaches the button first and then its parent. On the way currentTarget changes but
    // target stays the button, which is why the screen's listener records "screen:go".
    screen->clip("go")->addEventListener(EventType::Click, "k", [&](Event& e) { seen.push_back("go:" + e.currentTarget->name); });
    screen->addEventListener(EventType::Click, "k", [&](Event& e) { seen.push_back("screen:" + e.target->name); });
    // The button already has a Click listener under key "k", so this one is ignored and "twice" is
    // never recorded. The screen could use the same key because keys count per object.
    screen->clip("go")->addEventListener(EventType::Click, "k", [&](Event&) { seen.push_back("twice"); });
    Stage::instance().pointerDown(110, 105);
    Stage::instance().pointerUp(300, 300);  // released elsewhere: no click
    EXPECT_TRUE(seen.empty());
    Stage::instance().pointerDown(110, 105);
    // The pointer moved two pixels between press and release. The click still counts, since the
    // target has to match and not the point.
    Stage::instance().pointerUp(112, 106);
    EXPECT_EQ(seen, (std::vector<std::string>{"go:go", "screen:go"}));
    EXPECT_TRUE(Stage::instance().wantsHandCursor());
}

TEST_F(SymbolFixture, FramesStopMarksAndKeyedTweens) {
    auto& lib = SymbolLibrary::instance();
    auto bar = lib.create("Bar");
    EXPECT_EQ(bar->totalFrames(), 10);
    // With stopAll every frame is a stop mark, so the clip already rests on frame 1 when it is
    // created.
    EXPECT_FALSE(bar->isPlaying());
    bar->gotoAndStop(10);
    EXPECT_NEAR(bar->getChildByName("fill")->scaleX(), 1.0, 1e-9);
    bar->gotoAndStop(4);
    // The scale runs evenly from 0.1 on frame 1 to 1 on frame 10, which is 0.1 a frame: 0.1 + 3 x
    // 0.1 = 0.4 on frame 4.
    EXPECT_NEAR(bar->getChildByName("fill")->scaleX(), 0.4, 1e-9);
    bar->gotoAndStop(0);  // clamped into the timeline
    EXPECT_EQ(bar->currentFrame(), 1);

    auto sw = lib.create("Switch");
    EXPECT_FALSE(sw->isPlaying());  // stop mark on frame 1
    sw->gotoAndPlay(2);
    // Six calls go from frame 2 to the stop mark on 8; the other fourteen must change nothing.
    for (int i = 0; i < 20; ++i) sw->advance();
    EXPECT_EQ(sw->currentFrame(), 8);
    EXPECT_NEAR(sw->getChildByName("lever")->x(), 70, 1e-9);
    // Playing on from a stop mark must leave it and not stop on it again. Seven calls then reach
    // the next mark on 15.
    sw->play();
    for (int i = 0; i < 20; ++i) sw->advance();
    EXPECT_EQ(sw->currentFrame(), 15);

    auto loop = lib.create("Loop");  // no stop mark: plays and loops
    EXPECT_TRUE(loop->isPlaying());
    auto a1 = loop->getChildByName("a");
    ASSERT_TRUE(a1);
    // The bounds "from" and "to" are both inclusive: a lives on frames 1 and 2, b on frames 2 and
    // 3.
    EXPECT_FALSE(loop->getChildByName("b"));
    loop->advance();  // frame 2: a keeps its identity, b appears above it
    EXPECT_EQ(loop->getChildByName("a"), a1);
    EXPECT_EQ(loop->getChildIndex(loop->getChildByName("b").get()), 1);
    loop->advance();  // frame 3: a leaves
    EXPECT_FALSE(loop->getChildByName("a"));
    loop->advance();  // wraps to frame 1: a is a new object
    EXPECT_EQ(loop->currentFrame(), 1);
    // a1 still holds the old object, so its address cannot have been reused and the comparison
    // really tells two objects apart.
    EXPECT_NE(loop->getChildByName("a"), a1);
}

TEST_F(SymbolFixture, StageEventsAndFrameHandlers) {
    auto screen = SymbolLibrary::instance().create("Screen");
    int added = 0, removed = 0;
    // The listeners sit on a child of the screen, while only the screen is added and removed, so
    // the events have to reach everything below it.
    screen->clip("go")->addEventListener(EventType::AddedToStage, "k", [&](Event&) { ++added; });
    screen->clip("go")->addEventListener(EventType::RemovedFromStage, "k", [&](Event&) { ++removed; });
    Stage::instance().addChild(screen);
    EXPECT_EQ(added, 1);
    Stage::instance().removeChild(screen.get());
    EXPECT_EQ(removed, 1);

    std::vector<int> order;
    // Only the addresses of these two are used, to tell owners apart; their values are never read.
    int owner1, owner2;
    auto& st = Stage::instance();
    st.frameHandlers.add(&owner1, "a", [&] {
        order.push_back(1);
        // This runs again on each tick, but from the second on the pair of owner2 and "b" is
        // already registered and the call changes nothing. Were it added again, 2 would appear
        // more than once per tick.
        st.frameHandlers.add(&owner2, "b", [&] { order.push_back(2); });  // starts next frame
    });
    st.frameHandlers.add(&owner1, "a", [&] { order.push_back(99); });  // same key: ignored
    st.tick();
    EXPECT_EQ(order, (std::vector<int>{1}));
    st.tick();
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2}));
    st.frameHandlers.remove(&owner1, "a");
    st.tick();
    // With the first handler removed, the third tick adds only the 2 of the handler it had
    // registered.
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 2}));
}

TEST_F(SymbolFixture, BadArtIsRefusedWithTheFileAndSymbolNamed) {
    // The new file lies beside the fixture's t.json, and load reads both. Each later write
    // replaces u.json, so every case meets just one fault.
    std::ofstream(dir_ / "art" / "symbols" / "u.json") << R"({"symbols": {"Broken": {"children": [{"type": "symbol", "symbol": "Nowhere"}]}}})";
    try {
        SymbolLibrary::instance().load(dir_);
        FAIL() << "loaded bad art";
    } catch (const ArtError& e) {
        std::string m = e.what();
        // The message has to name both the symbol that holds the bad reference and the name it
        // refers to.
        EXPECT_NE(m.find("Broken"), std::string::npos) << m;
        EXPECT_NE(m.find("Nowhere"), std::string::npos) << m;
    }
    // "Bar" is already defined in t.json, so the clash is between two files.
    std::ofstream(dir_ / "art" / "symbols" / "u.json") << R"({"symbols": {"Bar": {}}})";
    EXPECT_THROW(SymbolLibrary::instance().load(dir_), ArtError);  // duplicate name
    std::ofstream(dir_ / "art" / "symbols" / "u.json") << "{ not json";
    EXPECT_THROW(SymbolLibrary::instance().load(dir_), ArtError);
    EXPECT_THROW(SymbolLibrary::instance().create("NoSuchSymbol"), ArtError);
}
