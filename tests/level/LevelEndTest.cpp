// The level end: outcome, unlocking and saving, the result screens, the reset teardown and the emptied world.
#include <set>

#include "fixtures/LevelFixture.h"
#include "level/LevelStore.h"

namespace {

// Plays levels to their end and checks what is left: the screen shown, the progress in memory and
// on disk, and the physics world. A test boots with chosen progress, starts a level, brings it to
// its last spot, a loss or a reset, and then reads the results. Because bootWith deletes the store
// file after start-up, a file found later must come from the run under test. The tests that loop
// over cases shut the game down at the end of each one, so the next case boots afresh.
class LevelEndTest : public LevelFixture {
protected:
    // Launches with `seed` saved, then removes the file so that only a new save can bring it back.
    void bootWith(ProgressFields seed) {
        boot(seed);
        std::filesystem::remove(storeFile());
    }
    bool saved() const {
        // A save may still be under way, and a file looked for too early would count as not saved.
        // With no game running the file alone decides.
        if (main_) main_->waitForSaves();
        return std::filesystem::exists(storeFile());
    }
};

TEST_F(LevelEndTest, OutcomeAtTheLastSpot) {
    // At the last spot a life of 0 already loses, while 0.5 wins. During a run, by contrast, a
    // life of exactly 0 plays on.
    struct Case {
        double life;
        const char* screen;
        bool saved;
    } cases[] = {{0, "Lost", false}, {0.5, "Win", true}, {70, "Win", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "life " << c.life);
        bootWith({1, 1, 1, 1});
        startLevel(1);
        reachLastSpot();
        // Set after the last spot is reached, so the single frame below decides the outcome with
        // this value.
        MasinaCuRemorca::life = c.life;
        frame();
        EXPECT_TRUE(screenShown(c.screen));
        // The result screen stands alone: the level and its interface are gone from the stage.
        EXPECT_EQ(main_->numChildren(), 1);
        EXPECT_EQ(saved(), c.saved);
        ProgressFields after = c.saved ? ProgressFields{2, 2, 1, 1} : ProgressFields{1, 1, 1, 1};
        EXPECT_EQ(progress(), after);
        if (c.saved) {
            EXPECT_EQ(storedProgress(), after);
        }
        shutDown();
    }
}

TEST_F(LevelEndTest, AWinUnlocksAndSaves) {
    struct Case {
        const char* what;
        // A win sets the first field to the level played plus one, but the second does not fall:
        // winning level 2 from {6, 7, 1, 2} gives {3, 7, 1, 2}. Winning level 15 changes no field,
        // yet it is saved like the others.
        ProgressFields before;
        int level;
        ProgressFields after;
        const char* screen;
    } cases[] = {
        {"first win of level 4", {4, 4, 1, 1}, 4, {5, 5, 2, 2}, "Win"},
        {"first win of level 9", {9, 9, 2, 2}, 9, {10, 10, 3, 3}, "Win"},
        {"level 2 replayed with 7 open", {6, 7, 1, 2}, 2, {3, 7, 1, 2}, "Win"},
        {"level 15", {15, 15, 3, 3}, 15, {15, 15, 3, 3}, "Congratulations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bootWith(c.before);
        // Makes sure that the seed was taken over unchanged, so that a difference found later
        // comes from the win.
        ASSERT_EQ(progress(), c.before);
        startLevel(c.level);
        reachLastSpot();
        frame();
        EXPECT_TRUE(screenShown(c.screen));
        EXPECT_EQ(main_->numChildren(), 1);
        EXPECT_EQ(progress(), c.after);
        ASSERT_TRUE(saved());
        EXPECT_EQ(storedProgress(), c.after);
        shutDown();
    }
}

TEST_F(LevelEndTest, WinShowsTheLevelClockWithoutThePrefix) {
    boot();
    startLevel(1);
    reachLastSpot();
    // 83,400 ms is 1 minute and 23.4 seconds; the part second is not shown.
    platform::Clock::advance(83'400);
    frame();
    auto win = main_->container("Win");
    ASSERT_TRUE(win);
    ASSERT_TRUE(win->text("time"));
    EXPECT_EQ(win->text("time")->text, "01:23");
}

TEST_F(LevelEndTest, ResetStartsTheSameLevelAfreshAndSavesNothing) {
    bootWith({2, 3, 1, 1});
    startLevel(2);
    const int bodies = Main::_world->GetBodyCount();
    // Spot, life and clock are all moved off their starting values, so that the checks after the
    // reset can tell a fresh run from the old one.
    parkCurrentSpot();
    MasinaCuRemorca::life = 30;
    platform::Clock::advance(20'000);
    frame();
    ASSERT_TRUE(main_->levelRunning);
    ASSERT_EQ(main_->parkingNumber, 2);
    // The reset happens inside the click: the new run is checked before another frame passes.
    platform::stage().clickObject(Main::interfata->getChildByName("reset").get());
    ASSERT_TRUE(main_->levelRunning);
    EXPECT_EQ(Main::currentLevel, 2);
    EXPECT_EQ(MasinaCuRemorca::life, 70);
    EXPECT_EQ(main_->parkingNumber, 1);
    EXPECT_EQ(main_->currentPhase, 0);
    EXPECT_EQ(main_->gamePhase, "parcheazaTir");
    EXPECT_TRUE(spot(1)->visible());
    EXPECT_FALSE(spot(2)->visible());
    EXPECT_EQ(Main::_world->GetBodyCount(), bodies);
    std::vector<std::string> screens;
    for (auto& c : main_->children()) screens.push_back(c->name);
    // The exact list, in child order, also catches a second copy of a layer left by the old run.
    EXPECT_EQ(screens, (std::vector<std::string>{"levelContainer", "Interfata", "ScreenControl"}));
    frame();
    EXPECT_EQ(Main::interfata->text("time")->text, "Time: 00:00");
    EXPECT_EQ(Main::interfata->text("life")->text, "Life: 70");
    EXPECT_FALSE(saved());
    EXPECT_EQ(progress(), (ProgressFields{2, 3, 1, 1}));
}

// Counts the end contacts that a teardown reports, and whether the bodies' records were still there.
class ContactProbe : public custom_contact_listener {
public:
    // Bodies without a record at first contact, such as walls, stay out of this set, so they can't
    // be counted as having lost one.
    std::set<b2Body*> recorded;
    int begins = 0, teardownEnds = 0, lostRecords = 0;

    void BeginContact(b2Contact* c) override {
        ++begins;
        for (b2Body* b : {c->GetFixtureA()->GetBody(), c->GetFixtureB()->GetBody()})
            if (bodyInfo(b)) recorded.insert(b);
        custom_contact_listener::BeginContact(c);
    }
    void EndContact(b2Contact* c) override {
        // Box2D locks the world during a step, so an end contact seen with the world unlocked
        // comes from outside a step, here from bodies being destroyed.
        if (!c->GetFixtureA()->GetBody()->GetWorld()->IsLocked()) {
            ++teardownEnds;
            for (b2Body* b : {c->GetFixtureA()->GetBody(), c->GetFixtureB()->GetBody()}) {
                BodyInfo* info = bodyInfo(b);
                if (recorded.count(b) && !(info && info->name)) ++lostRecords;
            }
        }
        // Passed on like the begin contacts, so the game's own contact rules keep working under
        // the probe.
        custom_contact_listener::EndContact(c);
    }
};

TEST_F(LevelEndTest, TeardownDestroysEveryBodyWhileItsRecordsAreIntact) {
    enum class End { LifeBelowZero, Reset };
    for (End end : {End::LifeBelowZero, End::Reset}) {
        SCOPED_TRACE(end == End::LifeBelowZero ? "life below zero" : "reset");
        boot();
        auto probe = std::make_shared<ContactProbe>();
        // Put in place before the level starts, so that the contacts of the new run reach the
        // probe.
        main_->contact_listener = probe;
        startLevel(1);
        const int bodies = Main::_world->GetBodyCount();
        // The rig across a wall, so that the teardown finds touching contacts.
        const auto& walls = LevelStore::getLevel(1);
        ASSERT_FALSE(walls.empty());
        placeRig(walls[0].x * Main::world_scale, walls[0].y * Main::world_scale, 0);
        frame();
        ASSERT_TRUE(main_->levelRunning);
        // Without a touching contact the teardown would have no end to report, and the check for
        // lost records would pass without proving anything.
        ASSERT_GT(probe->begins, 0);
        b2World* world = Main::_world;
        if (end == End::LifeBelowZero) {
            MasinaCuRemorca::life = -1;
            frame();
            ASSERT_TRUE(screenShown("Lost"));
            // Read through the pointer taken before the loss, so this relies on the emptied world
            // outliving the run.
            EXPECT_EQ(world->GetBodyCount(), 0);
            EXPECT_TRUE(Main::dinamicObjects.empty());
        } else {
            platform::stage().clickObject(Main::interfata->getChildByName("reset").get());
            ASSERT_TRUE(main_->levelRunning);
            // The new run's world holds its own bodies and nothing left from the old run.
            EXPECT_EQ(Main::_world->GetBodyCount(), bodies);
        }
        EXPECT_GT(probe->teardownEnds, 0);
        EXPECT_EQ(probe->lostRecords, 0);
        shutDown();
    }
}

}  // namespace
