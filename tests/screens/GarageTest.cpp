// The garage: set-up from the chosen and unlocked types, the sliding strip and its move lock, the choice.
#include "screens/Garage.h"

#include "ScreenFixture.h"

using platform::EventType;

namespace {

class GarageTest : public ScreenFixture {
protected:
    // The car choice lives in static members of Main that outlast a garage, so they are set before
    // the screen goes on stage, where set-up reads them. The 0 in visibleCar matches no type: a
    // later value equal to the chosen type proves that set-up wrote it.
    std::shared_ptr<Garage> open(double current, double selectable) {
        Main::currentCar = current;
        Main::selectableCar = selectable;
        Main::visibleCar = 0;
        art_ = main_->addStage("Garage");
        auto g = Garage::attach(art_);
        EXPECT_TRUE(g);
        return g;
    }
    platform::DisplayObject& arrow(const char* name) {
        auto a = art_->getChildByName(name);
        EXPECT_TRUE(a) << name;
        return *a;
    }
    void right() { tap(arrow("sageataDreapta")); }
    void left() { tap(arrow("sageataStanga")); }
    bool locked(int n, const Garage& g) { return g.car(n)->clip("lacat")->visible(); }
    bool marked(int n, const Garage& g) { return g.car(n)->getChildByName("select")->visible(); }

    // Held by the fixture so that the arrows can still be reached after the screen has left the
    // stage.
    std::shared_ptr<platform::Clip> art_;
};

TEST_F(GarageTest, SetUpShowsTheChosenTypeAndLocksTheLockedOnes) {
    // The strip rests at 760 * (2 - current): 760 for type 1, 0 for type 2 and -760 for type 3.
    // The last two cases unlock more than is chosen, which shows that the position follows the
    // choice.
    struct Case { double current, selectable, stripX; } cases[] = {
        {1, 1, 760}, {2, 2, 0}, {3, 3, -760}, {1, 3, 760}, {2, 3, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "currentCar " << c.current << ", selectableCar " << c.selectable);
        auto g = open(c.current, c.selectable);
        EXPECT_TRUE(g->canMove);
        EXPECT_EQ(Main::visibleCar, c.current);
        EXPECT_EQ(g->strip()->x(), c.stripX);
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(g->car(n));
            EXPECT_EQ(g->car(n)->currentFrame(), n);
            auto lock = g->car(n)->clip("lacat");
            ASSERT_TRUE(lock);
            EXPECT_EQ(lock->currentFrame(), n);
            // With selectableCar at 2, types 1 and 2 are open and the lock shows on type 3 alone.
            EXPECT_EQ(lock->visible(), n > c.selectable) << "lock of car " << n;
            EXPECT_EQ(marked(n, *g), n == c.current) << "marker of car " << n;
        }
        // Clears the stage before the next case opens a garage of its own.
        Main::removeAllChilds(*main_);
    }
}

TEST_F(GarageTest, ArrowsSlideTheStripAndIgnoreClicksWhileItSlides) {
    auto g = open(1, 1);
    right();
    EXPECT_EQ(Main::visibleCar, 2);
    EXPECT_FALSE(g->canMove);
    // The click changes visibleCar and takes the lock at once, while the strip moves as time
    // passes.
    EXPECT_EQ(g->strip()->x(), 760);
    // Half of the 500 ms slide: the eased share is 1 - (1 - 0.5)^2 = 0.75, so the strip has
    // covered 570 of 760 and stands at 190.
    later(250);
    // Quadratic ease-out: three quarters of the way at half time.
    EXPECT_NEAR(g->strip()->x(), 760 - 0.75 * 760, 0.5);
    // This click is dropped, not queued: the strip comes to rest at 0 for type 2 and goes no
    // further.
    right();
    EXPECT_EQ(Main::visibleCar, 2);
    later(250);
    EXPECT_EQ(g->strip()->x(), 0);
    EXPECT_TRUE(g->canMove);

    right();
    later(500);
    EXPECT_EQ(Main::visibleCar, 3);
    EXPECT_EQ(g->strip()->x(), -760);
    right();  // no type beyond the last
    // A click at the end of the strip must not take the lock, because no slide would follow to
    // release it.
    EXPECT_TRUE(g->canMove);
    EXPECT_EQ(Main::visibleCar, 3);
    EXPECT_EQ(g->strip()->x(), -760);
    EXPECT_TRUE(locked(2, *g));
    EXPECT_TRUE(locked(3, *g));

    left();
    later(500);
    left();
    later(500);
    EXPECT_EQ(Main::visibleCar, 1);
    EXPECT_EQ(g->strip()->x(), 760);
    left();  // no type before the first
    EXPECT_TRUE(g->canMove);
    EXPECT_EQ(Main::visibleCar, 1);
    // Only type 1 is open, so the choice never moved.
    EXPECT_EQ(Main::currentCar, 1);
}

// Only the type in view is drawn, so a screen wider than 2:1 shows no neighbour at its sides; while the
// strip slides, the type leaving the view is drawn with the one coming in.
TEST_F(GarageTest, OnlyTheTypesInViewAreDrawn) {
    // Spells out the visible types by position, so "12-" means that types 1 and 2 are drawn and
    // type 3 is not.
    auto shown = [this](const Garage& g) {
        std::string s;
        for (int n = 1; n <= 3; ++n) s += g.car(n)->visible() ? char('0' + n) : '-';
        return s;
    };
    struct Case { double current; const char* still; } cases[] = {{1, "1--"}, {2, "-2-"}, {3, "--3"}};
    for (auto c : cases) {
        auto g = open(c.current, 3);
        EXPECT_EQ(shown(*g), c.still) << "currentCar " << c.current;
        Main::removeAllChilds(*main_);
    }
    auto g = open(1, 3);
    right();
    // Checked before any time passes: the incoming type must be visible from the start of the
    // slide.
    EXPECT_EQ(shown(*g), "12-");
    later(500);
    EXPECT_EQ(shown(*g), "-2-");
    right();
    later(250);
    EXPECT_EQ(shown(*g), "-23");
    later(250);
    EXPECT_EQ(shown(*g), "--3");
    left();
    later(500);
    EXPECT_EQ(shown(*g), "-2-");
}

TEST_F(GarageTest, ChoiceFollowsTheViewAtOnceButOnlyOntoUnlockedTypes) {
    // Types 1 and 2 are open and 3 is locked, so the view can move onto a type that the choice
    // must not follow.
    auto g = open(2, 2);
    right();
    EXPECT_EQ(Main::visibleCar, 3);
    EXPECT_EQ(Main::currentCar, 2);
    later(500);
    left();
    EXPECT_EQ(Main::currentCar, 2);
    later(500);
    // From type 2 to type 1, which is open, so here the choice has to move along.
    left();
    EXPECT_FALSE(g->canMove);
    EXPECT_EQ(Main::currentCar, 1) << "the choice changes when the slide starts, not when it ends";
    later(500);
    EXPECT_EQ(g->strip()->x(), 760);
    // The markers keep showing the type chosen when the garage opened.
    EXPECT_TRUE(marked(2, *g));
    EXPECT_FALSE(marked(1, *g));
}

TEST_F(GarageTest, StartsWhenFirstShownAndEndsWhenItLeavesTheStage) {
    // Type 3 rests at -760, which differs from the 0 of a strip not yet set up. Type 2 would rest
    // at 0 and prove nothing.
    Main::currentCar = 3;
    Main::selectableCar = 3;
    art_ = platform::SymbolLibrary::instance().create("Garage");
    // The returned pointer is dropped at once, so a garage that is still there is kept alive by
    // something other than the test.
    std::weak_ptr<Garage> weak = Garage::attach(art_);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->strip()->x(), 0) << "no set-up before the screen is shown";
    main_->addChild(art_);
    EXPECT_EQ(weak.lock()->strip()->x(), -760);
    EXPECT_EQ(Garage::attach(art_), weak.lock()) << "a second attach must not set up again";
    EXPECT_TRUE(arrow("sageataStanga").hasEventListener(EventType::Click));

    Main::removeAllChilds(*main_);
    EXPECT_TRUE(weak.expired());
    // The arrows outlive the garage through art_, so their click listeners must be gone together
    // with it.
    EXPECT_FALSE(arrow("sageataStanga").hasEventListener(EventType::Click));
    EXPECT_FALSE(arrow("sageataDreapta").hasEventListener(EventType::Click));
}

}  // namespace
