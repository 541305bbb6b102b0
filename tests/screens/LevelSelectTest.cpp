// The level select: tile numbers from their names, locks and highlight at set-up, and one tap to start.
#include "screens/LevelSelect.h"

#include <vector>

#include "ScreenFixture.h"

namespace {

// Checks the level select in three parts: how a tile name becomes a level number, how tiles look
// once the screen is attached, and what a tap does. The screen tests build the screen with open(),
// then read its tiles or send pointer events at their centres. Starting a level goes through the
// static LevelSelect::startLevel, which the fixture swaps for a recorder filling started_, so a
// tap leaves only a number behind.
TEST(LevelSelectNames, LevelNumberFromTheTileName) {
    // A number counts only when digits follow "level" right to the end of the name: "level15"
    // gives 15, while "level1a" gives 0, the value for no level.
    struct Case { const char* name; int level; } cases[] = {
        {"level1", 1}, {"level9", 9}, {"level10", 10}, {"level15", 15},
        {"level", 0}, {"levelX", 0}, {"level1a", 0}, {"tile12", 0}, {"", 0}};
    for (auto c : cases) EXPECT_EQ(LevelSelect::levelNumber(c.name), c.level) << '"' << c.name << '"';
}

class LevelSelectTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // startLevel is static and resetProcessState() does not restore it. The replacement
        // captures this fixture, so it must be put back before the fixture is destroyed.
        saved_ = LevelSelect::startLevel;
        LevelSelect::startLevel = [this](int n) { started_.push_back(n); };
    }
    void TearDown() override {
        LevelSelect::startLevel = saved_;
        ScreenFixture::TearDown();
    }
    std::shared_ptr<LevelSelect> open(double current, double selectable) {
        // Both values are set before attach, because the tests read the tiles straight afterwards.
        Main::currentLevel = current;
        main_->selectableLevel = selectable;
        art_ = main_->addStage("LevelSelect");
        auto s = LevelSelect::attach(art_);
        EXPECT_TRUE(s);
        return s;
    }
    static bool handCursorAt(const platform::DisplayObject& o) {
        platform::Point p = centre(o);
        // The press moves the pointer onto the object, so the cursor is asked for while it is
        // there.
        platform::stage().pointerDown(p.x, p.y);
        bool hand = platform::stage().wantsHandCursor();
        platform::stage().pointerUp(p.x + 1000, p.y);  // released elsewhere: no click
        return hand;
    }

    std::function<void(int)> saved_;
    std::vector<int> started_;
    std::shared_ptr<platform::Clip> art_;
};

TEST_F(LevelSelectTest, SetUpOpensTilesUpToTheHighestUnlockedAndHighlightsTheCurrentOne) {
    // Level 3 replayed and won with 9 unlocked: the current level is 4.
    auto s = open(4, 9);
    // With open(4, 9), tile 4 alone is highlighted, 1 to 9 are open and 10 to 15 show "lacat".
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE(testing::Message() << "level" << n);
        auto t = s->tile(n);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->currentFrame(), n);
        EXPECT_EQ(t->getChildByName("select")->visible(), n == 4);
        EXPECT_EQ(t->getChildByName("lacat")->visible(), n > 9);
        bool open = n <= 9;
        EXPECT_EQ(!t->mouseChildren, open);
        EXPECT_EQ(t->buttonMode && t->useHandCursor, open);
        EXPECT_EQ(handCursorAt(*t), open);
    }
    // handCursorAt pressed all fifteen tiles, nine of them open, and none of those presses may
    // count as a tap.
    EXPECT_TRUE(started_.empty());
}

TEST_F(LevelSelectTest, LockedTilesTakeNoTaps) {
    auto s = open(1, 1);
    int shown = art_->numChildren();
    // With level 1 selectable, 2 is the first locked tile and 15 the last.
    for (int n : {2, 15}) {
        auto t = s->tile(n);
        ASSERT_TRUE(t) << "level" << n;
        tap(*t);
        EXPECT_TRUE(started_.empty()) << "level" << n;
        EXPECT_EQ(art_->numChildren(), shown);
        EXPECT_TRUE(t->getChildByName("lacat")->visible());
    }
}

TEST_F(LevelSelectTest, AnOpenTileEmptiesTheScreenAndStartsItsLevel) {
    auto s = open(1, 15);
    tap(*s->tile(15));
    EXPECT_EQ(started_, std::vector<int>{15});
    EXPECT_EQ(art_->numChildren(), 0);
    EXPECT_EQ(art_->parent(), main_.get()) << "the emptied screen stays until the next screen change";
    EXPECT_TRUE(s->active());
}

}  // namespace
