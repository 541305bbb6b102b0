// The keyboard's input flags: the key table, resetKeys, and keys that reach no level run.
#include <functional>

#include "../level/fixtures/LevelFixture.h"

namespace {

using platform::Key;

// The event enters through the stage like a real key press, so the game's own handlers set the
// flags, not the test.
void keyDown(Key k) {
    platform::KeyEvent e;
    e.key = k;
    platform::stage().keyDown(e);
}
void keyUp(Key k) {
    platform::KeyEvent e;
    e.key = k;
    platform::stage().keyUp(e);
}

// The field order is relied on by the braced values in flags() and in the tests. One comparison
// covers all five, so a key that also touches a foreign flag fails too.
struct Flags {
    bool up, down, left, right, space;
    bool operator==(const Flags&) const = default;
};
Flags flags() { return {Main::isUp, Main::isDown, Main::isLeft, Main::isRight, Main::spacePress}; }
// The flags are static members of Main and not tied to a level, so tests set them explicitly
// instead of relying on a starting value.
void setFlags(bool v) { Main::isUp = Main::isDown = Main::isLeft = Main::isRight = Main::spacePress = v; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Flags; failures then show the flags by name.
void PrintTo(const Flags& f, std::ostream* os) {
    *os << "{up " << f.up << ", down " << f.down << ", left " << f.left << ", right " << f.right << ", space "
        << f.space << "}";
}

class KeyboardTest : public LevelFixture {
protected:
    void SetUp() override {
        LevelFixture::SetUp();
        boot();
    }
};

TEST_F(KeyboardTest, EachKeySetsItsFlagWhileHeld) {
    startLevel(1);
    struct Case {
        Key key;
        Flags held;
    } cases[] = {
        {Key::Up, {true, false, false, false, false}},    {Key::Down, {false, true, false, false, false}},
        {Key::Left, {false, false, true, false, false}},  {Key::Right, {false, false, false, true, false}},
        {Key::Space, {false, false, false, false, true}}, {Key::Other, {false, false, false, false, false}},
    };
    const Flags none{false, false, false, false, false};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key));
        setFlags(false);
        keyDown(c.key);
        EXPECT_EQ(flags(), c.held);
        keyDown(c.key);  // auto-repeat
        EXPECT_EQ(flags(), c.held);
        keyUp(c.key);
        EXPECT_EQ(flags(), none);
    }
    // A key outside the table leaves held flags alone too.
    setFlags(true);
    // All flags are true here because a key that wrongly cleared one would go unnoticed if they
    // were already false.
    keyUp(Key::Other);
    keyUp(Key::Back);
    EXPECT_EQ(flags(), (Flags{true, true, true, true, true}));
}

// Every value is set away from what a full reset would leave where that matters: the wheel is
// non-zero and all five flags are true, yet only the four arrow flags may drop.
TEST_F(KeyboardTest, ResetKeysLeavesTheHandbrakeWheelAndPedalAlone) {
    setFlags(true);
    Main::steeringWheel = 0.3;
    Main::directionPedal = false;
    Main::resetKeys();
    EXPECT_EQ(flags(), (Flags{false, false, false, false, true}));
    EXPECT_EQ(Main::steeringWheel, 0.3);
    EXPECT_FALSE(Main::directionPedal);
}

TEST_F(KeyboardTest, KeysOutsideALevelRunChangeNothing) {
    struct Case {
        const char* where;
        // Returns void because the fatal assertions inside the lambdas need a void function.
        std::function<void()> go;
    } cases[] = {
        {"title screen", [] {}},
        {"lost screen", [this] {
             startLevel(1);
             // A life below zero ends the run on the next frame, which swaps in the Lost screen.
             MasinaCuRemorca::life = -1;
             frame();
             ASSERT_TRUE(screenShown("Lost"));
         }},
        {"garage after the pause menu", [this] {
             startLevel(1);
             frame();
             ASSERT_TRUE(main_->levelRunning);
             main_->doPause();
             platform::stage().clickObject(main_->container("Pauza")->getChildByName("meniu").get());
             ASSERT_TRUE(screenShown("Garage"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        c.go();
        // Each pass sends the event that would flip the flags: with all false the keys go down,
        // with all true they go up. An unchanged set therefore means the key was ignored, not that
        // it wrote the same value.
        for (bool held : {false, true}) {
            setFlags(held);
            for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Space}) {
                // With the mouse in use a key only brings back the menu highlight, so Space presses
                // no button here and the screen stays.
                platform::stage().pointerMove(0, 0);
                held ? keyUp(k) : keyDown(k);
            }
            EXPECT_EQ(flags(), (Flags{held, held, held, held, held}));
        }
    }
}

// The flag and its effect are separate: the key handler writes isUp at once, even while paused,
// but the truck takes it over only in a frame of a running level.
TEST_F(KeyboardTest, KeysFollowWhilePausedAndActOnceTheRunGoesOn) {
    startLevel(1);
    frame();
    ASSERT_TRUE(main_->levelRunning);
    main_->doPause();
    keyDown(Key::Up);
    EXPECT_TRUE(Main::isUp);
    frame();
    EXPECT_FALSE(main_->masina->accelerate);
    // The same call that paused the run resumes it. No second key press follows, so the
    // acceleration comes from the flag set during the pause.
    main_->doPause();
    frame();
    EXPECT_TRUE(main_->masina->accelerate);
}

}  // namespace
