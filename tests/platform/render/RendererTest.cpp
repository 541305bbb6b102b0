// Renderer tests: show-all placement, transforms, alpha, rectangles, texts, caches, screenshots and input mapping.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/PngWriter.h"
#include "platform/render/WindowRenderer.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Writes a solid PNG of w x h pixels.
void writePng(const fs::path& file, int w, int h, uint32_t argb) {
    fs::create_directories(file.parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, argb);
    ASSERT_EQ(IMG_SavePNG(s, file.string().c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
}

uint8_t red(uint32_t rgba) { return rgba >> 24; }
uint8_t green(uint32_t rgba) { return (rgba >> 16) & 0xff; }
uint8_t blue(uint32_t rgba) { return (rgba >> 8) & 0xff; }
bool isRed(uint32_t rgba) { return red(rgba) > 200 && green(rgba) < 60 && blue(rgba) < 60; }

struct Ink {
    int count = 0, minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
    int outside = 0;  // lit pixels outside the allowed area
};

// Pixels that differ from the band colour, and how many of them fall outside `allowed`.
Ink inkOf(const OffscreenRenderer& r, std::function<bool(int, int)> allowed = nullptr) {
    Ink ink;
    for (int y = 0; y < r.pixelHeight(); ++y)
        for (int x = 0; x < r.pixelWidth(); ++x) {
            if (r.pixel(x, y) == r.bandColor) continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
            if (allowed && !allowed(x, y)) ++ink.outside;
        }
    return ink;
}

// A temporary art library: a red picture of 10 x 10 logical pixels, a symbol using it centred, and the fonts.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("haulerbay-render-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        writePng(dir / "png" / "red.png", 20, 20, 0xffff0000);
        fs::create_directories(dir / "art" / "symbols");
        std::ofstream(dir / "art" / "symbols" / "test.json")
            << R"({"symbols": {"RedSquare": {"children": [{"type": "image", "src": "red", "center": true}]}}})";
        if (withFonts()) {
            fs::create_directories(dir / "fonts");
            for (const char* f : {"Lato-Regular.ttf", "Lato-Bold.ttf", "Lato-Black.ttf"})
                fs::copy_file(fs::path(HAULERBAY_SOURCE_DIR) / "assets" / "fonts" / f, dir / "fonts" / f);
        }
        SymbolLibrary::instance().load(dir);
        stage().reset();
    }
    void TearDown() override {
        stage().reset();
        SymbolLibrary::instance().clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    virtual bool withFonts() const { return true; }

    static std::shared_ptr<Bitmap> redSquare(double x, double y) {
        auto b = std::make_shared<Bitmap>();
        b->image = "red";
        b->w = b->h = 10;
        b->setX(x);
        b->setY(y);
        return b;
    }
    static std::shared_ptr<TextField> text(const std::string& s, double x, double y, double w, double h) {
        auto t = std::make_shared<TextField>();
        t->text = s;
        t->setX(x);
        t->setY(y);
        t->boxWidth = w;
        t->boxHeight = h;
        t->format.size = 20;
        t->format.color = 0xffffffff;
        return t;
    }

    fs::path dir;
};

class RendererWithoutFontsTest : public RendererTest {
    bool withFonts() const override { return false; }
};

struct PlacementCase {
    const char* name;
    int width, height;
    std::function<void(Container&)> build;
    int redX, redY;                // a pixel that must be red
    std::vector<SDL_Point> band;   // pixels that must stay band colour
};

TEST_F(RendererTest, PlacesPicturesThroughShowAllAndTransforms) {
    const PlacementCase cases[] = {
        {"scale 2, no bands", 1400, 1050, [](Container& s) { s.addChild(redSquare(100, 50)); }, 210, 110,
         {{224, 110}, {210, 96}}},
        {"16:9: scale 2.0571, 240 px bands", 1920, 1080, [](Container& s) { s.addChild(redSquare(100, 50)); }, 456,
         113, {{470, 113}, {441, 113}, {456, 99}}},
        {"stage origin sits at the band edge", 1920, 1080, [](Container& s) { s.addChild(redSquare(0, 0)); }, 245, 5,
         {{236, 5}, {263, 5}}},
        {"rotation 90 turns clockwise about the origin", 1400, 1050,
         [](Container& s) {
             auto b = redSquare(100, 50);
             b->setRotation(90);
             s.addChild(b);
         },
         190, 110, {{210, 110}, {190, 96}}},
        {"nested: rotated parent, stretched child", 1400, 1050,
         [](Container& s) {
             auto c = std::make_shared<Container>();
             c->setX(200);
             c->setY(100);
             c->setRotation(90);
             auto b = redSquare(10, 0);
             b->setScaleX(2);
             c->addChild(b);
             s.addChild(c);
         },
         390, 250, {{390, 215}, {405, 240}, {375, 240}}},
        {"left of the stage shows in the left band", 1920, 1080, [](Container& s) { s.addChild(redSquare(-50, 100)); },
         147, 216, {{162, 216}, {132, 216}}},
        {"right of the stage shows in the right band", 1920, 1080,
         [](Container& s) { s.addChild(redSquare(760, 100)); }, 1813, 216, {{1828, 216}}},
        {"library symbol centred on its origin", 700, 525,
         [](Container& s) {
             auto c = SymbolLibrary::instance().create("RedSquare");
             c->setX(350);
             c->setY(262);
             s.addChild(c);
         },
         350, 262, {{357, 262}, {350, 269}}},
        {"rotated and drawn at half its texture size", 700, 525,
         [](Container& s) {
             auto c = SymbolLibrary::instance().create("RedSquare");
             c->setX(350);
             c->setY(262);
             c->setRotation(45);
             s.addChild(c);
         },
         350, 262, {{359, 262}, {355, 257}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage().reset();
        c.build(stage());
        OffscreenRenderer r(c.width, c.height);
        r.render(stage());
        EXPECT_TRUE(isRed(r.pixel(c.redX, c.redY))) << std::hex << r.pixel(c.redX, c.redY);
        for (auto p : c.band) EXPECT_EQ(r.pixel(p.x, p.y), r.bandColor) << p.x << "," << p.y;
    }
}

TEST_F(RendererTest, HiddenTransparentAndUndrawableObjectsLeaveNoInk) {
    const std::pair<const char*, std::function<void(Container&)>> cases[] = {
        {"alpha 0", [](Container& s) { s.addChild(redSquare(100, 100))->setAlpha(0); }},
        {"invisible", [](Container& s) { s.addChild(redSquare(100, 100))->setVisible(false); }},
        {"invisible parent",
         [](Container& s) {
             auto c = std::make_shared<Container>();
             c->addChild(redSquare(100, 100));
             c->setVisible(false);
             s.addChild(c);
         }},
        {"transparent parent",
         [](Container& s) {
             auto c = std::make_shared<Container>();
             c->addChild(redSquare(100, 100));
             c->setAlpha(0);
             s.addChild(c);
         }},
        {"marker",
         [](Container& s) {
             auto m = std::make_shared<Marker>();
             m->w = m->h = 50;
             m->setX(100);
             s.addChild(m);
         }},
        {"rectangle of a transparent colour",
         [](Container& s) {
             auto r = std::make_shared<RectShape>();
             r->w = r->h = 50;
             r->color = 0xff000000;
             s.addChild(r);
         }},
        {"picture missing from the library",
         [](Container& s) { std::static_pointer_cast<Bitmap>(s.addChild(redSquare(100, 100)))->image = "nope"; }},
        {"empty text", [](Container& s) { s.addChild(text("", 100, 100, 200, 40)); }},
    };
    OffscreenRenderer r(350, 263);
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        stage().reset();
        build(stage());
        r.render(stage());
        EXPECT_EQ(inkOf(r).count, 0);
    }
}

TEST_F(RendererTest, AlphaMultipliesDownTheTree) {
    auto c = std::make_shared<Container>();
    c->setAlpha(0.5);
    c->addChild(redSquare(100, 100))->setAlpha(0.5);
    stage().addChild(c);
    OffscreenRenderer r(700, 525);
    r.render(stage());
    // A quarter of red over the band colour.
    double expected = 0.25 * 255 + 0.75 * red(r.bandColor);
    EXPECT_NEAR(red(r.pixel(105, 105)), expected, 6);
}

TEST_F(RendererTest, RectanglesAreFilledRoundedAndTranslucent) {
    auto rect = std::make_shared<RectShape>();
    rect->w = 100;
    rect->h = 60;
    rect->radius = 20;
    rect->color = 0x00ff00ff;
    rect->setX(100);
    rect->setY(100);
    stage().addChild(rect);
    auto half = std::make_shared<RectShape>();
    half->w = half->h = 40;
    half->centered = true;
    half->color = 0x00ff0080;
    half->setX(400);
    half->setY(300);
    half->setAlpha(0.5);
    stage().addChild(half);

    OffscreenRenderer r(700, 525);
    r.render(stage());
    EXPECT_EQ(green(r.pixel(150, 130)), 255);
    EXPECT_EQ(green(r.pixel(101, 130)), 255);  // straight edge
    EXPECT_EQ(green(r.pixel(150, 101)), 255);
    EXPECT_EQ(r.pixel(102, 102), r.bandColor);  // cut away by the rounded corner
    EXPECT_EQ(r.pixel(197, 157), r.bandColor);
    // Colour alpha 0x80 times object alpha 0.5: about a quarter, centred on its origin.
    EXPECT_NEAR(green(r.pixel(385, 285)), 0.25 * 255 + 0.75 * green(r.bandColor), 6);
    EXPECT_EQ(r.pixel(378, 300), r.bandColor);
}

TEST_F(RendererTest, TextIsAlignedInsideItsBox) {
    struct Case {
        const char* align;
        const char* valign;
        std::function<void(const Ink&)> check;
    };
    // Box 300 x 100 at (100, 100), on a 700 x 525 target (one pixel per logical pixel).
    const Case cases[] = {
        {"left", "top",
         [](const Ink& i) {
             EXPECT_LE(i.minX, 106);
             EXPECT_LE(i.minY, 106);
             EXPECT_LT(i.maxX, 220);
         }},
        {"center", "top", [](const Ink& i) { EXPECT_NEAR((i.minX + i.maxX) / 2.0, 250, 4); }},
        {"right", "top",
         [](const Ink& i) {
             EXPECT_GE(i.maxX, 393);
             EXPECT_GT(i.minX, 280);
         }},
        {"left", "middle", [](const Ink& i) { EXPECT_NEAR((i.minY + i.maxY) / 2.0, 150, 5); }},
    };
    OffscreenRenderer r(700, 525);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.align) + " " + c.valign);
        stage().reset();
        auto t = text("Hello", 100, 100, 300, 100);
        t->format.align = c.align;
        t->format.valign = c.valign;
        stage().addChild(t);
        r.render(stage());
        Ink ink = inkOf(r, [](int x, int y) { return x >= 100 && x < 400 && y >= 100 && y < 200; });
        ASSERT_GT(ink.count, 20);
        EXPECT_EQ(ink.outside, 0);
        c.check(ink);
    }
}

TEST_F(RendererTest, TextWrapsOrIsCutAtItsBox) {
    const std::string words = "one two three four five six seven";
    OffscreenRenderer r(700, 525);
    auto inBox = [](int x, int y) { return x >= 100 && x < 200 && y >= 100 && y < 300; };

    auto wrapped = text(words, 100, 100, 100, 200);
    wrapped->format.wrap = true;
    stage().addChild(wrapped);
    r.render(stage());
    Ink ink = inkOf(r, inBox);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_GT(ink.maxY - ink.minY, 60);  // several lines

    stage().reset();
    stage().addChild(text(words, 100, 100, 100, 200));
    r.render(stage());
    ink = inkOf(r, inBox);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_GT(ink.count, 20);
    EXPECT_LT(ink.maxY - ink.minY, 25);  // one line, cut at the right edge
    EXPECT_GE(ink.maxX, 195);
}

// Glyphs are made at a whole pixel size, so on a 1280 x 720 screen (1.371 screen pixels a logical one) a
// 15 px text is drawn at 21 px, 2 % wider than the box's scale: the line must break where the box ends on
// screen, not run past it and lose its last letters.
TEST_F(RendererTest, WrappedTextBreaksAtTheBoxAsDrawnOnScreen) {
    OffscreenRenderer r(1280, 720);
    const double scale = 720.0 / 525, left = (1280 - 700 * scale) / 2;
    auto t = text("Connect to the internet, or play one of the first three levels.", 150, 280, 400, 44);
    t->format.size = 15;
    t->format.font = "bold";
    t->format.wrap = true;
    t->format.align = "center";
    stage().addChild(t);
    r.render(stage());
    Ink ink = inkOf(r);
    ASSERT_GT(ink.count, 100);
    EXPECT_GE(ink.minX, left + 150 * scale - 1);
    EXPECT_LE(ink.maxX, left + 550 * scale + 1);
    EXPECT_GT(ink.maxY - ink.minY, 30) << "one line, cut at the box's right edge";
}

TEST_F(RendererTest, TextFollowsRotationScaleAndColour) {
    // Rotated 90 degrees: the box becomes x 270..300, y 100..220 on the stage; drawn at 2x.
    // The text is longer than the box, so the end is cut off along the turned box.
    auto t = text("Rotated text that runs on", 300, 100, 120, 30);
    t->setRotation(90);
    t->format.color = 0xff0000ff;
    stage().addChild(t);
    OffscreenRenderer r(1400, 1050);
    r.render(stage());
    Ink ink = inkOf(r, [](int x, int y) { return x >= 538 && x < 602 && y >= 198 && y < 442; });
    ASSERT_GT(ink.count, 50);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_GT(ink.maxY - ink.minY, 150);  // runs down the screen
    bool anyRed = false;
    for (int y = ink.minY; y <= ink.maxY && !anyRed; ++y)
        for (int x = ink.minX; x <= ink.maxX && !anyRed; ++x) anyRed = isRed(r.pixel(x, y));
    EXPECT_TRUE(anyRed);
}

TEST_F(RendererTest, TextBeyondTheGlyphLimitIsDrawnMagnified) {
    // 20 px text in a container scaled 30: 600 px on screen, above the largest glyph size made.
    auto c = std::make_shared<Container>();
    c->setScaleX(30);
    c->setScaleY(30);
    c->addChild(text("H", 0, 0, 30, 30));
    stage().addChild(c);
    OffscreenRenderer r(700, 525);
    r.render(stage());
    Ink ink = inkOf(r);
    // The capital is about 0.72 em: some 430 px tall when drawn at its full size.
    EXPECT_GT(ink.maxY - ink.minY, 400);
}

TEST_F(RendererWithoutFontsTest, MissingFontIsReportedOnceAndTextSkipped) {
    stage().addChild(text("Hello", 100, 100, 300, 40));
    stage().addChild(redSquare(10, 10));
    OffscreenRenderer r(700, 525);
    ::testing::internal::CaptureStderr();
    r.render(stage());
    r.render(stage());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("font missing"), std::string::npos) << err;
    EXPECT_EQ(err.find("font missing"), err.rfind("font missing")) << err;
    EXPECT_TRUE(isRed(r.pixel(15, 15)));  // the rest of the picture is still drawn
    EXPECT_EQ(inkOf(r, [](int x, int y) { return x < 30 && y < 30; }).outside, 0);
}

TEST_F(RendererTest, CachesAreReusedAndBounded) {
    auto square = stage().addChild(redSquare(10, 10));
    auto t = text("0", 100, 100, 100, 30);
    stage().addChild(t);
    OffscreenRenderer r(140, 105);
    for (int i = 0; i < 3; ++i) r.render(stage());
    EXPECT_EQ(r.cachedPictures(), 1u);
    EXPECT_EQ(r.cachedTexts(), 1u);

    // A counter changing every frame, and a picture that left the stage.
    stage().removeChild(square.get());
    uint64_t frames = SdlRenderer::PICTURE_FRAMES + 60;
    for (uint64_t i = 0; i < frames; ++i) {
        t->text = std::to_string(i);
        r.render(stage());
    }
    EXPECT_LE(r.cachedTexts(), TextCache::TEXT_FRAMES + 2);
    EXPECT_EQ(r.cachedPictures(), 0u);
}

TEST_F(RendererTest, ScreenshotIsAPngOfTheTargetSize) {
    stage().addChild(redSquare(100, 50));
    OffscreenRenderer r(1920, 1080);
    r.render(stage());
    fs::path file = dir / "shot.png";
    ASSERT_TRUE(r.saveScreenshot(file));
    EXPECT_FALSE(fs::exists(dir / "shot.png.tmp"));
    SDL_Surface* loaded = IMG_Load(file.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 1920);
    EXPECT_EQ(s->h, 1080);
    auto at = [&](int x, int y) { return static_cast<uint32_t*>(s->pixels)[y * s->pitch / 4 + x]; };
    EXPECT_EQ(at(456, 113), 0xffff0000u);
    EXPECT_EQ(at(10, 10), (r.bandColor >> 8) | 0xff000000u);
    SDL_FreeSurface(s);

    EXPECT_FALSE(r.saveScreenshot(dir / "no-such-dir" / "shot.png"));
    EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
}

TEST(StageMappingTest, ShowAllFitsCentresAndRoundTrips) {
    struct Case {
        int w, h;
        Point topLeft, bottomRight;  // pixels of the stage's corners
    };
    const Case cases[] = {
        {700, 525, {0, 0}, {700, 525}},
        {1400, 1050, {0, 0}, {1400, 1050}},
        {1920, 1080, {240, 0}, {1680, 1080}},
        {1080, 1920, {0, 555}, {1080, 1365}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        StageMapping m(c.w, c.h);
        Point tl = m.stageToPixel({0, 0}), br = m.stageToPixel({700, 525});
        EXPECT_NEAR(tl.x, c.topLeft.x, 1e-9);
        EXPECT_NEAR(tl.y, c.topLeft.y, 1e-9);
        EXPECT_NEAR(br.x, c.bottomRight.x, 1e-9);
        EXPECT_NEAR(br.y, c.bottomRight.y, 1e-9);
        for (Point p : {Point{0, 0}, Point{123.25, 400.5}, Point{-50, 600}, Point{760, -3}}) {
            Point back = m.pixelToStage(m.stageToPixel(p));
            EXPECT_NEAR(back.x, p.x, 1e-9);
            EXPECT_NEAR(back.y, p.y, 1e-9);
        }
    }
}

TEST_F(RendererTest, ResizeRedrawsAtTheNewScaleAndRefusesBadSizes) {
    stage().addChild(redSquare(100, 50));
    OffscreenRenderer r(700, 525);
    r.render(stage());
    EXPECT_TRUE(isRed(r.pixel(105, 55)));
    r.resize(1400, 1050);
    r.render(stage());
    EXPECT_EQ(r.pixelWidth(), 1400);
    EXPECT_TRUE(isRed(r.pixel(210, 110)));
    EXPECT_THROW(r.resize(0, 100), std::invalid_argument);
    EXPECT_EQ(r.pixelWidth(), 1400);  // still usable
    r.render(stage());
    EXPECT_TRUE(isRed(r.pixel(210, 110)));
    EXPECT_THROW(OffscreenRenderer(-1, 10), std::invalid_argument);
    EXPECT_THROW(OffscreenRenderer(10, OffscreenRenderer::MAX_SIZE + 1), std::invalid_argument);
}

// The window backend on SDL's offscreen video driver, so no display is needed.
TEST_F(RendererTest, WindowDrawsReadsBackAndMapsInput) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video already started by someone else";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    std::unique_ptr<WindowRenderer> w;
    try {
        w = std::make_unique<WindowRenderer>("test", 640, 480);
    } catch (const std::exception& e) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        GTEST_SKIP() << e.what();
    }
    EXPECT_EQ(w->pixelWidth(), 640);
    EXPECT_EQ(w->pixelHeight(), 480);
    stage().addChild(redSquare(100, 50));
    w->render(stage());
    fs::path file = dir / "window.png";
    ASSERT_TRUE(w->saveScreenshot(file));
    w->present();
    // Nothing changed: nothing is drawn, and a screenshot still gets the picture, not the stale back buffer.
    EXPECT_FALSE(w->render(stage()));
    ASSERT_TRUE(w->saveScreenshot(file));
    SDL_Surface* loaded = IMG_Load(file.string().c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    // 640 x 480: scale 0.9143, 0 px bands left and right, 0 px above.
    Point centre = w->stageToPixel({105, 55});
    uint32_t argb = static_cast<uint32_t*>(s->pixels)[int(centre.y) * s->pitch / 4 + int(centre.x)];
    EXPECT_EQ(argb, 0xffff0000u);
    EXPECT_EQ(s->w, 640);
    SDL_FreeSurface(s);

    Point p = w->windowToStage(320, 240);
    EXPECT_NEAR(p.x, 350, 1e-6);
    EXPECT_NEAR(p.y, 262.5, 1e-6);
    Point q = w->normalizedToStage(0.25f, 0.5f);
    EXPECT_NEAR(q.x, 175, 1e-4);
    EXPECT_NEAR(q.y, 262.5, 1e-4);
    w.reset();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));  // the renderer stops what it started
}

// Pictures with no see-through pixel are drawn without blending; the rest, and translucent objects, blend.
TEST_F(RendererTest, OpaquePicturesAreFoundAtLoadAndTranslucencyStillBlends) {
    writePng(dir / "png" / "holed.png", 20, 20, 0xffff0000);
    {
        SDL_Surface* s = IMG_Load((dir / "png" / "holed.png").string().c_str());
        SDL_Surface* a = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        static_cast<uint32_t*>(a->pixels)[0] = 0x00000000;  // one clear corner pixel
        ASSERT_EQ(IMG_SavePNG(a, (dir / "png" / "holed.png").string().c_str()), 0);
        SDL_FreeSurface(s);
        SDL_FreeSurface(a);
    }
    SymbolLibrary::instance().load(dir);
    auto solid = redSquare(100, 100);
    auto holed = redSquare(200, 100);
    holed->image = "holed";
    auto faded = redSquare(300, 100);
    faded->setAlpha(0.5);
    for (auto& b : {solid, holed, faded}) stage().addChild(b);
    OffscreenRenderer r(700, 525);
    r.render(stage());
    EXPECT_TRUE(r.pictureOpaque("red"));
    EXPECT_FALSE(r.pictureOpaque("holed"));
    EXPECT_EQ(r.pixel(105, 105), 0xff0000ffu);
    EXPECT_EQ(r.pixel(205, 105), 0xff0000ffu);
    EXPECT_NE(r.pixel(200, 100), 0xff0000ffu);  // the clear pixel lets what lies below show
    EXPECT_NEAR(red(r.pixel(305, 105)), 0.5 * 255 + 0.5 * red(r.bandColor), 3);
}

// A picture is drawn only when it would differ from the one the target holds: every kind of change
// draws again, and a still stage draws nothing.
TEST_F(RendererTest, OnlyAChangedStageIsDrawnAgain) {
    std::ofstream(dir / "art" / "symbols" / "frames.json")
        << R"({"symbols": {"TwoFrames": {"frames": 2, "stopAll": true, "children": [
               {"type": "image", "src": "red", "to": 1},
               {"type": "rect", "w": 10, "h": 10, "color": "#00ff00", "from": 2}]}}})";
    SymbolLibrary::instance().load(dir);
    struct Scene {
        std::shared_ptr<Bitmap> square;
        std::shared_ptr<TextField> label;
        std::shared_ptr<RectShape> box;
        std::shared_ptr<Clip> clip;
        std::shared_ptr<Container> group;
    };
    const std::pair<const char*, std::function<void(Scene&, OffscreenRenderer&)>> changes[] = {
        {"moved", [](Scene& s, OffscreenRenderer&) { s.square->setX(s.square->x() + 1); }},
        {"turned", [](Scene& s, OffscreenRenderer&) { s.square->setRotation(10); }},
        {"scaled", [](Scene& s, OffscreenRenderer&) { s.group->setScaleX(1.5); }},
        {"hidden", [](Scene& s, OffscreenRenderer&) { s.square->setVisible(false); }},
        {"faded", [](Scene& s, OffscreenRenderer&) { s.group->setAlpha(0.5); }},
        {"text", [](Scene& s, OffscreenRenderer&) { s.label->text = "Time 2"; }},
        {"text colour", [](Scene& s, OffscreenRenderer&) { s.label->format.color = 0xff0000ff; }},
        {"rectangle colour", [](Scene& s, OffscreenRenderer&) { s.box->color = 0x0000ffff; }},
        {"clip frame", [](Scene& s, OffscreenRenderer&) { s.clip->gotoAndStop(2); }},
        {"new child", [](Scene& s, OffscreenRenderer&) { s.group->addChild(redSquare(300, 300)); }},
        {"child removed", [](Scene& s, OffscreenRenderer&) { s.group->removeChild(s.box.get()); }},
        {"order", [](Scene& s, OffscreenRenderer&) { s.group->setChildIndex(s.box.get(), 0); }},
        {"band colour", [](Scene&, OffscreenRenderer& r) { r.bandColor = 0x204060ff; }},
        {"target size", [](Scene&, OffscreenRenderer& r) { r.resize(800, 600); }},
        {"virtual screen", [](Scene&, OffscreenRenderer& r) { r.setScreenSize(1280, 720); }},
        {"invalidated", [](Scene&, OffscreenRenderer& r) { r.invalidate(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        stage().reset();
        Scene s;
        s.group = std::make_shared<Container>();
        s.square = redSquare(100, 100);
        s.label = text("Time 1", 200, 100, 200, 40);
        s.box = std::make_shared<RectShape>();
        s.box->w = s.box->h = 40;
        s.box->color = 0x00ff00ff;
        s.box->setX(95);
        s.box->setY(95);
        s.clip = SymbolLibrary::instance().create("TwoFrames");
        s.clip->setX(400);
        for (auto o : std::initializer_list<DisplayObjectPtr>{s.square, s.label, s.box, s.clip}) s.group->addChild(o);
        stage().addChild(s.group);
        OffscreenRenderer r(700, 525);
        EXPECT_TRUE(r.render(stage()));
        EXPECT_FALSE(r.render(stage()));
        uint64_t drawn = r.picturesDrawn();
        change(s, r);
        EXPECT_TRUE(r.render(stage()));
        EXPECT_EQ(r.picturesDrawn(), drawn + 1);
        EXPECT_FALSE(r.render(stage()));
    }
}

// The target shows the virtual screen whole, scaled to fit and centred with bands: content beside the
// stage shows as far as the screen reaches, nothing beyond it, and input maps back exactly.
TEST_F(RendererTest, VirtualScreenFitsEveryWindowShape) {
    stage().addChild(redSquare(-100, 0));  // left of the stage, inside a 16:9 screen
    stage().addChild(redSquare(300, -60));  // above the stage: beyond the screen
    stage().addChild(redSquare(345, 257));
    for (auto [w, h] : {std::pair{360, 720}, {900, 600}, {1280, 720}, {2560, 1080}, {700, 1400}, {2100, 700}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        OffscreenRenderer r(w, h);
        r.setScreenSize(1280, 720);
        StageMapping m = r.mapping();
        EXPECT_GE(m.screen.x, 0);
        EXPECT_GE(m.screen.y, 0);
        EXPECT_LE(m.screen.right(), w);
        EXPECT_LE(m.screen.bottom(), h);
        EXPECT_TRUE(m.screen.width == w || m.screen.height == h);  // fits one side exactly
        EXPECT_NEAR(m.screen.width / m.screen.height, 16.0 / 9.0, 0.02);
        r.render(stage());
        auto at = [&](Point stagePoint) {
            Point p = m.stageToPixel(stagePoint);
            return r.pixel(int(p.x), int(p.y));
        };
        EXPECT_TRUE(isRed(at({350, 262}))) << std::hex << at({350, 262});
        EXPECT_TRUE(isRed(at({-95, 5}))) << std::hex << at({-95, 5});
        Ink ink = inkOf(r, [&](int x, int y) {
            return x >= m.screen.x && x < m.screen.right() && y >= m.screen.y && y < m.screen.bottom();
        });
        EXPECT_EQ(ink.outside, 0);
        for (Point p : {Point{0, 0}, Point{700, 525}, Point{-120.5, 33}}) {
            Point back = r.pixelToStage(r.stageToPixel(p));
            EXPECT_NEAR(back.x, p.x, 1e-9);
            EXPECT_NEAR(back.y, p.y, 1e-9);
        }
    }
}

// The software renderer draws a turned or scaled picture that keeps its size and angle from a copy
// made for it, which looks the same as drawing it directly; a picture turning every frame gets none.
TEST_F(RendererTest, TurnedPicturesAreDrawnFromACopyThatLooksTheSame) {
    auto square = redSquare(200, 150);
    square->setScaleX(6);
    square->setScaleY(4);
    square->setRotation(30);
    stage().addChild(square);
    stage().addChild(text("Hi", 50, 50, 100, 30));
    OffscreenRenderer r(700, 525);
    r.render(stage());
    EXPECT_EQ(r.cachedCopies(), 0u);
    std::vector<uint32_t> direct;
    for (int y = 0; y < 525; ++y)
        for (int x = 0; x < 700; ++x) direct.push_back(r.pixel(x, y));
    r.invalidate();
    r.render(stage());
    EXPECT_EQ(r.cachedCopies(), 1u);
    int differing = 0;
    for (int y = 0; y < 525; ++y)
        for (int x = 0; x < 700; ++x) differing += r.pixel(x, y) != direct[size_t(y) * 700 + x];
    EXPECT_EQ(differing, 0);

    // Moved by whole and part pixels, the copy follows, snapped to whole pixels.
    square->setX(230.3);
    r.render(stage());
    EXPECT_EQ(r.cachedCopies(), 1u);
    Point centre = r.stageToPixel({230.3 + 5, 150 + 5});
    EXPECT_TRUE(isRed(r.pixel(int(centre.x), int(centre.y))));

    stage().removeChild(square.get());
    for (uint64_t i = 0; i < SdlRenderer::COPY_FRAMES + 2; ++i) r.render(stage());
    EXPECT_EQ(r.cachedCopies(), 0u);

    stage().addChild(square);
    for (int i = 0; i < 5; ++i) {
        square->setRotation(square->rotation() + 3);
        r.render(stage());
    }
    EXPECT_EQ(r.cachedCopies(), 0u);
}

// A guide arrow is a picture inside a symbol that animates it by keys on y and alpha, the left-turn one
// mirrored by the child's scaleX of -1, and a level turns the symbol a quarter or a half. Whatever the turn,
// drawn directly or from a copy, the picture's top and its left-to-right must point where the turn takes
// them: a mirrored picture turned by 90 degrees is a mirror image, never the plain one turned by 180.
TEST_F(RendererTest, MirroredKeyedPicturesKeepTheirFacingAtEveryQuarterTurn) {
    // 20 x 20 pixels (10 x 10 logical): red top-left quarter, green top-right quarter, blue bottom half.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 20, 20, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0xff0000ff);
    SDL_Rect redPart{0, 0, 10, 10}, greenPart{10, 0, 10, 10};
    SDL_FillRect(s, &redPart, 0xffff0000);
    SDL_FillRect(s, &greenPart, 0xff00ff00);
    ASSERT_EQ(IMG_SavePNG(s, (dir / "png" / "quarters.png").string().c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    const std::string keys = R"("keys": [{"frame": 1, "y": 4, "alpha": 0.6}, {"frame": 15, "y": -4, "alpha": 1},
                                         {"frame": 30, "y": 4, "alpha": 0.6}])";
    std::ofstream(dir / "art" / "symbols" / "arrows.json")
        << R"({"symbols": {
               "Plain": {"frames": 30, "children": [{"type": "image", "src": "quarters", "center": true, )"
        << keys << R"(}]},
               "Mirrored": {"frames": 30, "children": [{"type": "image", "src": "quarters", "center": true,
                                                        "scaleX": -1, )"
        << keys << R"(}]}}})";
    SymbolLibrary::instance().load(dir);

    struct Dir {
        int x, y;  // screen compass: north is (0, -1)
    };
    const Dir N{0, -1}, E{1, 0}, S{0, 1}, W{-1, 0};
    struct Case {
        const char* symbol;
        double rotation;
        Dir up;       // from the bottom half to the top of the picture
        Dir redToGreen;
    };
    const Case cases[] = {
        {"Plain", 0, N, E},    {"Plain", 90, E, S},    {"Plain", 180, S, W},    {"Plain", -90, W, N},
        {"Mirrored", 0, N, W}, {"Mirrored", 90, E, N}, {"Mirrored", 180, S, E}, {"Mirrored", -90, W, S},
    };
    // Centre of the pixels whose strongest channel is the given one (0 red, 1 green, 2 blue), and their count.
    struct Blob {
        double x = 0, y = 0;
        int n = 0;
    };
    auto blob = [](const OffscreenRenderer& r, int channel) {
        Blob b;
        for (int y = 0; y < r.pixelHeight(); ++y)
            for (int x = 0; x < r.pixelWidth(); ++x) {
                uint32_t p = r.pixel(x, y);
                int c[3] = {red(p), green(p), blue(p)};
                if (c[channel] > 100 && c[(channel + 1) % 3] < 60 && c[(channel + 2) % 3] < 60) {
                    b.x += x, b.y += y, ++b.n;
                }
            }
        if (b.n) b.x /= b.n, b.y /= b.n;
        return b;
    };
    // The way `from` -> `to` points, when it clearly points along one axis.
    auto facing = [](const Blob& from, const Blob& to) {
        double dx = to.x - from.x, dy = to.y - from.y;
        if (std::abs(dx) > 3 * std::abs(dy)) return Dir{dx > 0 ? 1 : -1, 0};
        if (std::abs(dy) > 3 * std::abs(dx)) return Dir{0, dy > 0 ? 1 : -1};
        return Dir{0, 0};
    };
    const double scale = 4;  // the picture spans 40 x 40 screen pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " turned " + std::to_string(int(c.rotation)));
        stage().reset();
        auto arrow = SymbolLibrary::instance().create(c.symbol);
        arrow->setX(300);
        arrow->setY(250);
        arrow->setRotation(c.rotation);
        arrow->setScaleX(scale);
        arrow->setScaleY(scale);
        stage().addChild(arrow);
        OffscreenRenderer r(700, 525);
        // Frame 1 is drawn directly, the next makes the copy of the turned picture, the last draws from it.
        Blob first;
        for (int frame : {1, 2, 3, 15}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            arrow->gotoAndStop(frame);
            r.render(stage());
            Blob red = blob(r, 0), green = blob(r, 1), blue = blob(r, 2);
            ASSERT_GT(red.n, 50);
            ASSERT_GT(green.n, 50);
            ASSERT_GT(blue.n, 100);
            Blob top{(red.x + green.x) / 2, (red.y + green.y) / 2, 1};
            Dir up = facing(blue, top), across = facing(red, green);
            EXPECT_EQ(up.x, c.up.x);
            EXPECT_EQ(up.y, c.up.y);
            EXPECT_EQ(across.x, c.redToGreen.x);
            EXPECT_EQ(across.y, c.redToGreen.y);
            if (frame == 1) first = blue;
            if (frame == 15) {
                // The keys lift the picture by 8 of its units along the arrow's own up, wherever that points.
                EXPECT_NEAR(blue.x - first.x, 8 * scale * c.up.x, 1.5);
                EXPECT_NEAR(blue.y - first.y, 8 * scale * c.up.y, 1.5);
            }
        }
        // Only the plain upright picture is drawn straight; every other case went through a copy.
        EXPECT_EQ(r.cachedCopies(), c.rotation != 0 || std::string(c.symbol) == "Mirrored" ? 1u : 0u);
    }
}

TEST_F(RendererTest, PngKeepsTransparencyWhereThereIsSome) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0xff112233);
    static_cast<uint32_t*>(s->pixels)[1] = 0x80ff0000;
    fs::path file = dir / "alpha.png";
    ASSERT_TRUE(platform::writePng(s, file));
    SDL_FreeSurface(s);
    SDL_Surface* loaded = IMG_Load(file.string().c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* a = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    EXPECT_EQ(static_cast<uint32_t*>(a->pixels)[0], 0xff112233u);
    EXPECT_EQ(static_cast<uint32_t*>(a->pixels)[1], 0x80ff0000u);
    EXPECT_EQ(a->w, 4);
    EXPECT_EQ(a->h, 2);
    SDL_FreeSurface(a);
    EXPECT_FALSE(platform::writePng(nullptr, file));
}

}  // namespace
