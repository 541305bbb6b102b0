// The contract with the art library: every symbol the game creates by name and every child, kind and frame it addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/SymbolLibrary.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Checks the art library against a table of the symbols, child paths, kinds and frames that the
// game addresses. contractRows() builds the table, and problems() creates a row's symbol, walks
// its path and returns each fault as a sentence, so a test can gather the faults of many rows into
// one report. The level tests make rows of their own for each level, and the last test runs
// problems() on a small library with known faults. All of them share the SymbolLibrary singleton,
// which must be loaded before and cleared after use.
enum class Kind { Any, Text, Clip, Button, Marker };

// The words complete the sentence "... is not ...". Any has no case of its own, since a row of
// that kind accepts whatever object the path leads to.
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Text: return "a text field";
        case Kind::Clip: return "a clip";
        case Kind::Button: return "a button";
        case Kind::Marker: return "a marker";
        default: return "a display object";
    }
}

// One addressed child. The path goes through named children; "name:n" shows frame n of that clip
// before looking inside it, as the game does (the actor shows the vehicle type, a tile its level).
struct Row {
    // The tables fill these fields by position, so a new field belongs at the end: one put in the
    // middle would shift the numbers in the existing rows.
    std::string symbol;
    std::string path;
    Kind kind = Kind::Any;
    int frames = 0;           // exact number of frames, 0 = not checked
    int minFrames = 0;        // at least this many frames
    std::vector<int> stops{};  // frames that must carry a stop mark
    bool createdStopped = false;  // must not play by itself when created
    bool sized = false;       // the game reads its width and height
};

// An empty string gives no parts, so a row with an empty path would check the symbol itself. A
// step without a colon gives one part, and "actor:2" gives "actor" and "2".
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, sep);) out.push_back(part);
    return out;
}

// What is wrong with one row, in words; empty when the art keeps the contract.
std::vector<std::string> problems(const Row& row) {
    std::vector<std::string> out;
    auto& lib = SymbolLibrary::instance();
    std::string where = row.symbol + " > " + row.path;
    // Faults that make the rest of the row pointless return at once with a single message. The
    // later checks add to the list instead, so one row can report several.
    if (!lib.has(row.symbol)) return {"no symbol '" + row.symbol + "'"};
    DisplayObjectPtr cur = lib.create(row.symbol);
    for (const std::string& step : split(row.path, '/')) {
        auto parts = split(step, ':');
        auto* c = cur->asContainer();
        // An object that is not a container has no children to search, so it ends in the same
        // message as a missing name.
        DisplayObjectPtr next = c ? c->getChildByName(parts[0]) : nullptr;
        if (!next) return {where + ": no child '" + parts[0] + "'"};
        if (parts.size() > 1) {
            // The part after the colon must be a number, because std::stoi() throws on anything
            // else.
            int f = std::stoi(parts[1]);
            auto* clip = next->asClip();
            if (!clip || clip->totalFrames() < f)
                return {where + ": '" + parts[0] + "' cannot show frame " + parts[1]};
            // The frame is set before the next step looks for a child, because the children of a
            // clip can differ from frame to frame. For "actor:2/p1" the marker is looked up with
            // frame 2 showing.
            clip->gotoAndStop(f);
        }
        cur = next;
    }
    // Null when the path ends at something other than a clip. The kind check and the frame checks
    // below both test for that before using it.
    auto* clip = cur->asClip();
    switch (row.kind) {
        case Kind::Text:
            if (!cur->asText()) out.push_back(where + " is not " + kindName(row.kind));
            break;
        case Kind::Clip:
            if (!clip) out.push_back(where + " is not " + kindName(row.kind));
            break;
        case Kind::Button:
            // A button is a clip with buttonMode set, so a plain clip fails here just as a text
            // field does.
            if (!clip || !clip->buttonMode) out.push_back(where + " is not " + kindName(row.kind));
            break;
        case Kind::Marker:
            if (!dynamic_cast<Marker*>(cur.get())) out.push_back(where + " is not " + kindName(row.kind));
            break;
        case Kind::Any: break;
    }
    // Skipped when the row asks nothing about frames, so a text field or marker passes without
    // being a clip. Once a row does ask, the object has to be one.
    if (row.frames || row.minFrames || !row.stops.empty() || row.createdStopped) {
        if (!clip) return {where + " has no frames"};
        if (row.frames && clip->totalFrames() != row.frames)
            out.push_back(where + " has " + std::to_string(clip->totalFrames()) + " frames, not " +
                          std::to_string(row.frames));
        if (row.minFrames && clip->totalFrames() < row.minFrames)
            out.push_back(where + " has " + std::to_string(clip->totalFrames()) + " frames, fewer than " +
                          std::to_string(row.minFrames));
        for (int s : row.stops)
            if (!clip->hasStopMark(s)) out.push_back(where + " has no stop mark on frame " + std::to_string(s));
        // Reads the state left by creation, so such a row must not end its path with a frame
        // number: gotoAndStop() would already have stopped the clip and the check could not fail.
        if (row.createdStopped && clip->isPlaying()) out.push_back(where + " plays by itself when created");
    }
    // One side of zero is enough to fail, as with a marker that has a width but no height.
    if (row.sized && !(cur->width() > 0 && cur->height() > 0)) out.push_back(where + " has no size");
    return out;
}

// Each fault starts on an indented line of its own, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& p : v) s += "\n  " + p;
    return s;
}

// Symbols the game creates by name.
const std::vector<std::string> kCreatedSymbols = {
    "preloaderScreen", "TitleScreen", "Instructions", "Pauza", "ExitPopup", "NoInternetScreen", "Win", "Lost",
    "Congratulations", "Garage", "LevelSelect", "Interfata", "ScreenControl", "Masina", "Roata", "Carlig",
    "graficaRemorca1", "graficaRemorca2", "graficaRemorca3", "RoataRemorcaSt", "RoataRemorcaDr", "Bot", "Bariera",
    "Level1", "Level2", "Level3", "mobileBigAd", "NavHighlight", "BayFootprint1", "BayFootprint2", "BayFootprint3",
};

// Returns the fixed rows first and then those that repeat for each car, level and vehicle type.
// The numbers after the kind are the exact frame count, the least frame count and the stop marks,
// so "Kind::Button, 0, 2, {1}" asks for a button with at least two frames and a stop mark on frame
// 1.
std::vector<Row> contractRows() {
    std::vector<Row> rows = {
        // Screens and their buttons.
        // The promotion panel, the tile and the social button the art places.
        {"mobileBigAd", "container", Kind::Clip},
        {"mobileBigAd", "container/bg", Kind::Clip},
        {"mobileBigAd", "container/openBtn", Kind::Button},
        {"mobileBigAd", "container/closeBtn", Kind::Button, 0, 2, {1}},
        {"mobileBigAd", "container/container/ad", Kind::Clip},
        {"TitleScreen", "smallAd/adHolder", Kind::Clip},
        {"TitleScreen", "smallAd/frame", Kind::Clip},
        {"TitleScreen", "facebook", Kind::Button},
        {"Garage", "smallAd/adHolder", Kind::Clip},
        {"TitleScreen", "playTitle", Kind::Button},
        {"TitleScreen", "moreg", Kind::Button},
        {"Instructions", "playInstr", Kind::Button},
        {"Instructions", "moreg", Kind::Button},
        {"Pauza", "resumeB", Kind::Button},
        {"Pauza", "meniu", Kind::Button},
        {"ExitPopup", "yesBtn", Kind::Button},
        {"ExitPopup", "noBtn", Kind::Button},
        {"NoInternetScreen", "playMenuNoInternet", Kind::Button},
        {"Win", "nextLevel", Kind::Button},
        {"Win", "moreg", Kind::Button},
        {"Win", "time", Kind::Text},
        {"Lost", "restart", Kind::Button},
        {"Lost", "moreg", Kind::Button},
        {"Congratulations", "playAgain", Kind::Button},
        {"Congratulations", "moreg", Kind::Button},
        // The preloader.
        {"preloaderScreen", "loadingLogo", Kind::Any},
        {"preloaderScreen", "preloaderBar", Kind::Clip, 100, 0, {}, true},
        // The HUD.
        {"Interfata", "life", Kind::Text},
        {"Interfata", "level", Kind::Text},
        {"Interfata", "time", Kind::Text},
        {"Interfata", "moreg", Kind::Button},
        {"Interfata", "reset", Kind::Button},
        {"Interfata", "pauseBtn", Kind::Clip},
        {"Interfata", "soundBtn", Kind::Clip, 2, 0, {1, 2}, true},
        {"Interfata", "loctext", Kind::Clip, 0, 2, {}, true},
        {"Interfata", "loctext/interior", Kind::Clip},
        {"Interfata", "loctext/interior/instructiuni", Kind::Text},
        // The touch controls.
        {"ScreenControl", "RotaryDial", Kind::Any, 0, 0, {}, false, true},
        {"ScreenControl", "accPedal", Kind::Clip, 2, 0, {1}, true, true},
        {"ScreenControl", "backPedal", Kind::Clip, 2, 0, {1}, true, true},
        {"ScreenControl", "switchBtn", Kind::Clip, 15, 0, {1, 8, 15}, true, true},
        // The garage.
        {"Garage", "container", Kind::Clip},
        {"Garage", "container/masini", Kind::Clip},
        {"Garage", "sageataDreapta", Kind::Button},
        {"Garage", "sageataStanga", Kind::Button},
        {"Garage", "select", Kind::Button},
        {"Garage", "moreg", Kind::Button},
        {"Garage", "mesaj", Kind::Text},
        {"Garage", "opensAt", Kind::Text},
        // What a hit and a win show, and the menu highlight's corners.
        {"Interfata", "lifeHeart", Kind::Any},
        {"Interfata", "edgePulse", Kind::Any},
        {"Win", "stars", Kind::Clip, 3, 0, {1, 2, 3}},
        {"NavHighlight", "tl", Kind::Any},
        {"NavHighlight", "tr", Kind::Any},
        {"NavHighlight", "br", Kind::Any},
        {"NavHighlight", "bl", Kind::Any},
        // The level select.
        {"LevelSelect", "container", Kind::Clip},
        {"LevelSelect", "playLevelSelect", Kind::Button},
        {"LevelSelect", "moreg", Kind::Button},
        // The truck.
        {"Masina", "actor", Kind::Clip, 3},
    };
    for (int n = 1; n <= 3; ++n) {
        // Car n is looked into on its own frame n, so car 2 gives "container/masini/car2:2". The
        // clip needs at least three frames, and the lacat inside it at least n.
        std::string car = "container/masini/car" + std::to_string(n) + ":" + std::to_string(n);
        rows.push_back({"Garage", "container/masini/car" + std::to_string(n), Kind::Clip, 0, 3});
        rows.push_back({"Garage", car + "/lacat", Kind::Clip, 0, n});
        rows.push_back({"Garage", car + "/select", Kind::Clip});
    }
    // Follows the same pattern with fifteen frames. For level 4 the deepest path is
    // "container/level4:4/lacat/padlock", so a tile that lacks the child on just that frame is
    // reported.
    for (int n = 1; n <= 15; ++n) {
        std::string tile = "container/level" + std::to_string(n);
        rows.push_back({"LevelSelect", tile, Kind::Clip, 0, 15});
        rows.push_back({"LevelSelect", tile + ":" + std::to_string(n) + "/select", Kind::Clip});
        rows.push_back({"LevelSelect", tile + ":" + std::to_string(n) + "/lacat", Kind::Clip});
        rows.push_back({"LevelSelect", tile + ":" + std::to_string(n) + "/lacat/padlock", Kind::Button});
    }
    // Both parts need a stop mark on each of their two frames and must stand still when created,
    // so neither frame runs on into the other.
    for (int t = 1; t <= 3; ++t) {
        const std::string footprint = "BayFootprint" + std::to_string(t);
        rows.push_back({footprint, "outline", Kind::Clip, 2, 0, {1, 2}, true});
        rows.push_back({footprint, "crosshair", Kind::Clip, 2, 0, {1, 2}, true});
    }
    // Every vehicle type is checked on its own frame of the actor, since a child present on frame
    // 1 says nothing about frames 2 and 3.
    for (int t = 1; t <= 3; ++t) {
        std::string actor = "actor:" + std::to_string(t) + "/";
        // Sixteen markers for each type, p1 to p8 and pc1 to pc8, so 48 rows over the three types.
        for (int i = 1; i <= 8; ++i) {
            rows.push_back({"Masina", actor + "p" + std::to_string(i), Kind::Marker});
            rows.push_back({"Masina", actor + "pc" + std::to_string(i), Kind::Marker});
        }
        // The sized flag is the last value here, so these markers must have a width and a height
        // as well as a name.
        for (const char* w : {"roataFataSt", "roataFataDr", "roataSpateSt", "roataSpateDr", "carlig"})
            rows.push_back({"Masina", actor + w, Kind::Marker, 0, 0, {}, false, true});
        rows.push_back({"Masina", actor + "remorca", Kind::Clip});
        // The name remorca occurs twice in "actor:1/remorca/remorca": the outer one is a clip, and
        // the inner one is a marker inside it.
        for (const char* m : {"remorca", "roataRemorcaSt", "roataRemorcaDr"})
            rows.push_back({"Masina", actor + "remorca/" + m, Kind::Marker, 0, 0, {}, false, true});
        rows.push_back({"Masina", actor + "umbra", Kind::Any});
        // This row starts from a separate symbol, not from the actor, and shares only the type
        // number with the rows above.
        rows.push_back({"graficaRemorca" + std::to_string(t), "umbraRemorca", Kind::Any});
    }
    return rows;
}

class ArtContract : public ::testing::Test {
protected:
    // Loads the game's real art, from a folder that is fixed when the tests are built.
    void SetUp() override { SymbolLibrary::instance().load(HAULERBAY_ASSET_DIR); }
    void TearDown() override { SymbolLibrary::instance().clear(); }
};

}  // namespace

TEST_F(ArtContract, EverySymbolCreatedByNameExistsAndBuilds) {
    auto& lib = SymbolLibrary::instance();
    for (const std::string& name : kCreatedSymbols) {
        SCOPED_TRACE(name);
        // A missing symbol ends the test here, before create() is asked for something the library
        // does not have.
        ASSERT_TRUE(lib.has(name)) << "the art library has no symbol '" << name << "'";
        ClipPtr c;
        // The pointer is declared outside the macro so that the next check can see what create()
        // returned.
        EXPECT_NO_THROW(c = lib.create(name));
        EXPECT_TRUE(c);
        // Building a symbol does not show that its pictures are readable, so the surface of each
        // one is asked for as well.
        for (const std::string& img : lib.imagesOf(name))
            EXPECT_NE(lib.surface(img), nullptr) << "picture '" << img << "' of " << name << " does not decode";
    }
}

TEST_F(ArtContract, EveryAddressedChildHasItsKindAndFrames) {
    // Faults from all rows are gathered before the single check, so one run lists everything that
    // is broken and not just the first fault.
    std::vector<std::string> all;
    for (const Row& row : contractRows())
        for (auto& p : problems(row)) all.push_back(p);
    EXPECT_TRUE(all.empty()) << all.size() << " broken:" << joined(all);
}

// The game moves these by their own origin, so the origin must be where it expects.
TEST_F(ArtContract, PlacementsTheGameReliesOn) {
    auto& lib = SymbolLibrary::instance();
    auto masina = lib.create("Masina");
    auto actor = masina->clip("actor");
    ASSERT_TRUE(actor);
    // With no offset, turn or scale, a position inside the actor is the same position in Masina,
    // so the markers can be read without converting them.
    EXPECT_EQ(actor->x(), 0);
    EXPECT_EQ(actor->y(), 0);
    EXPECT_EQ(actor->rotation(), 0);
    EXPECT_EQ(actor->scaleX(), 1);
    EXPECT_EQ(actor->scaleY(), 1);

    // The wheel turns about its origin, which the touch handling takes as its centre.
    auto sc = lib.create("ScreenControl");
    auto dial = sc->getChildByName("RotaryDial");
    ASSERT_TRUE(dial);
    // Measured in the wheel's own coordinates, so its placement in ScreenControl plays no part. A
    // wheel 100 wide has to begin between -51 and -49 for its middle to lie within 1 of the
    // origin.
    Rect b = dial->getBounds(dial.get());
    EXPECT_NEAR(b.x + b.width / 2, 0, 1);
    EXPECT_NEAR(b.y + b.height / 2, 0, 1);

    // Placed at the stage's bottom-left corner (y 525), the controls lie on the 4:3 stage.
    for (const char* n : {"RotaryDial", "accPedal", "backPedal", "switchBtn"}) {
        SCOPED_TRACE(n);
        auto o = sc->getChildByName(n);
        ASSERT_TRUE(o);
        // Measured in ScreenControl's coordinates, where the controls lie above the origin and
        // have negative y. A control at y -120 with a height of 100 covers 405 to 505 on the
        // stage, inside the limit of 525.
        Rect r = o->getBounds(sc.get());
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.width, 700);
        EXPECT_GE(r.y + 525, 0);
        EXPECT_LE(r.y + r.height + 525, 525);
    }
}

// A full-screen backdrop fills the visible width of screens up to 21:9 (2560 x 1080 shows stage x -272
// to 972), so no menu shows the window's empty band at its sides.
TEST_F(ArtContract, ScreenBackdropsFillUltraWideScreens) {
    auto& lib = SymbolLibrary::instance();
    // The multiplication has to come first in whole numbers: 525 * 2560 / 1080 is 1244, while 2560
    // / 1080 alone would be cut to 2. The extra 544 is split evenly, so left is -272 and the right
    // edge is 972.
    const int visible = 525 * 2560 / 1080, left = -((visible - 700) / 2);
    for (const char* n : {"preloaderScreen", "TitleScreen", "Instructions", "Garage", "LevelSelect", "Win", "Lost",
                          "Congratulations"}) {
        SCOPED_TRACE(n);
        auto screen = lib.create(n);
        // The backdrop is taken to be child 0, the one drawn beneath the others, so a screen
        // without children has to fail before getChildAt(0) is called.
        ASSERT_TRUE(screen && screen->numChildren() > 0);
        Rect b = screen->getChildAt(0)->getBounds(screen.get());
        // A backdrop larger than the visible area passes. One that stops short on any of the four
        // sides fails.
        EXPECT_LE(b.x, left);
        EXPECT_GE(b.x + b.width, left + visible);
        EXPECT_LE(b.y, 0);
        EXPECT_GE(b.y + b.height, 525);
    }
}

// Level graphics: every one of the fifteen levels is there, with its background, start and spots.
class LevelArt : public ArtContract, public ::testing::WithParamInterface<int> {};

TEST_P(LevelArt, HasBackgroundStartAndEverySpot) {
    // Indexed by level number, with entry 0 there only to fill the place. Levels 6, 7 and 8 have
    // three spots and the others two, so level 6 needs parcare1 to parcare3. A level that gains a
    // spot needs its count raised here, or the new spot goes unchecked.
    static const int nrParcari[] = {0, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2};
    int n = GetParam();
    std::string name = "Level" + std::to_string(n);
    auto& lib = SymbolLibrary::instance();
    ASSERT_TRUE(lib.has(name)) << "the art library has no symbol '" << name << "'";
    // The background must have a size, while the start position only has to exist under its name.
    std::vector<Row> rows = {{name, "bg", Kind::Any, 0, 0, {}, false, true}, {name, "pozitieMasina", Kind::Any}};
    for (int s = 1; s <= nrParcari[n]; ++s) rows.push_back({name, "parcare" + std::to_string(s), Kind::Any});
    std::vector<std::string> all;
    for (auto& row : rows)
        for (auto& p : problems(row)) all.push_back(p);
    EXPECT_TRUE(all.empty()) << joined(all);

    // The camera takes the background's origin as the level's top-left corner.
    auto level = lib.create(name);
    // A missing background is already among the faults reported above, so here it is passed over
    // instead of being dereferenced.
    if (auto bg = level->getChildByName("bg")) {
        // Taken in the background's own coordinates, so it tests where the picture lies around its
        // origin and not where the level places it.
        Rect b = bg->getBounds(bg.get());
        EXPECT_NEAR(b.x, 0, 0.5);
        EXPECT_NEAR(b.y, 0, 0.5);
    }
}

// The end of Range() is left out, so this runs levels 1 to 15. The name function makes a failure
// read as Level7 instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Levels, LevelArt, ::testing::Range(1, 16),
                         [](const ::testing::TestParamInfo<int>& i) { return "Level" + std::to_string(i.param); });

// The checker itself: a misspelt name, a wrong kind and a missing frame are each reported.
TEST(ArtContractChecker, ReportsMisspeltNamesWrongKindsAndFrames) {
    // There is no fixture here, so the test makes its own folder, loads it, and clears the library
    // and the folder itself at the end.
    fs::path dir = fs::temp_directory_path() / ("hbg-artcontract-" + std::to_string(::getpid()));
    fs::create_directories(dir / "art" / "symbols");
    fs::create_directories(dir / "png");
    std::ofstream(dir / "art" / "symbols" / "s.json") << R"({"symbols": {
      "Win": {"children": [
        {"type": "text", "name": "tme"},
        {"type": "symbol", "symbol": "Plain", "name": "nextLevel"},
        {"type": "symbol", "symbol": "Two", "name": "soundBtn"}]},
      "Plain": {"children": [{"type": "rect", "w": 10, "h": 10}]},
      "Two": {"frames": 2}
    }})";
    auto& lib = SymbolLibrary::instance();
    lib.load(dir);
    // The library holds "tme", so asking for "time" gives exactly one fault, and the next line
    // shows that the name as written gives none. Demanding exactly one also shows that a single
    // mistake is not reported twice.
    EXPECT_EQ(problems({"Win", "time", Kind::Text}).size(), 1u);
    EXPECT_TRUE(problems({"Win", "tme", Kind::Text}).empty());
    // The symbol Plain is built without the button kind, so the child is found under its name but
    // fails as a button.
    EXPECT_EQ(problems({"Win", "nextLevel", Kind::Button}).size(), 1u);
    // The symbol Two has two frames and the row asks for exactly three. The next two lines ask for
    // the right number, so the fault they count can only come from the stop mark or from the clip
    // playing.
    EXPECT_EQ(problems({"Win", "soundBtn", Kind::Clip, 3}).size(), 1u);
    EXPECT_EQ(problems({"Win", "soundBtn", Kind::Clip, 2, 0, {1}}).size(), 1u);  // no stop mark
    EXPECT_EQ(problems({"Win", "soundBtn", Kind::Clip, 2, 0, {}, true}).size(), 1u);  // plays when created
    // Lost is not in this small library, so the row ends at the symbol check and never looks for
    // the child.
    EXPECT_EQ(problems({"Lost", "restart", Kind::Button}).size(), 1u);
    lib.clear();
    fs::remove_all(dir);
}
