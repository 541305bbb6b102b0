// Rendered-frame benchmarks: a level-sized scene of 150 pictures and 10 texts on the offscreen renderer.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/render/OffscreenRenderer.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A picture with soft transparent edges and some detail, like the drawn art.
void writePicture(const fs::path& file, int w, int h, uint32_t rgb) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            double edge = std::min({x, y, w - 1 - x, h - 1 - y}) / 4.0;
            uint32_t a = static_cast<uint32_t>(std::min(1.0, edge) * 255);
            uint32_t shade = ((x / 8 + y / 8) & 1) ? 0x000000 : 0x202020;
            row[x] = (a << 24) | ((rgb + shade) & 0xffffff);
        }
    }
    IMG_SavePNG(s, file.string().c_str());
    SDL_FreeSurface(s);
}

// The art for the scene, written once into a temporary asset folder.
struct Fixture {
    fs::path dir;
    Fixture() {
        dir = fs::temp_directory_path() / ("haulerbay-render-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "png");
        fs::create_directories(dir / "art" / "symbols");
        std::ofstream(dir / "art" / "symbols" / "bench.json") << R"({"symbols": {}})";
        writePicture(dir / "png" / "yard.png", 2800, 2100, 0x404448);  // logical 1400 x 1050
        writePicture(dir / "png" / "car.png", 120, 240, 0xc03020);
        writePicture(dir / "png" / "tree.png", 160, 160, 0x30a040);
        writePicture(dir / "png" / "wheel.png", 24, 40, 0x181818);
        // The shipped fonts, when the art has been staged.
        fs::path fonts = fs::path(HAULERBAY_ASSET_DIR) / "fonts";
        std::error_code ec;
        fs::create_directories(dir / "fonts");
        for (const char* f : {"Lato-Regular.ttf", "Lato-Bold.ttf", "Lato-Black.ttf"})
            fs::copy_file(fonts / f, dir / "fonts" / f, fs::copy_options::overwrite_existing, ec);
        SymbolLibrary::instance().load(dir);
    }
    ~Fixture() {
        SymbolLibrary::instance().clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::shared_ptr<Bitmap> picture(const std::string& key, double x, double y, double rotation) {
    auto* info = SymbolLibrary::instance().image(key);
    auto b = std::make_shared<Bitmap>();
    b->image = key;
    b->w = info->w;
    b->h = info->h;
    b->regX = b->w / 2;
    b->regY = b->h / 2;
    b->setX(x);
    b->setY(y);
    b->setRotation(rotation);
    return b;
}

struct Scene {
    std::vector<std::shared_ptr<Bitmap>> cars;
    std::vector<std::shared_ptr<TextField>> texts;
};

// A level as the game shows it on a wide screen: a scaled level container with the yard, 60 cars,
// 40 trees and 48 wheels (149 pictures), and a HUD of 10 texts above it.
Scene buildScene() {
    fixture();
    Stage& st = stage();
    st.reset();
    Scene scene;
    auto level = std::make_shared<Container>();
    level->setX(-230);
    level->setScaleX(1.33);
    level->setScaleY(1.33);
    level->addChild(picture("yard", 700, 525, 0));
    for (int i = 0; i < 60; ++i) {
        auto car = picture("car", 60 + (i % 12) * 110, 80 + (i / 12) * 190, i * 37 % 360 - 180);
        scene.cars.push_back(car);
        level->addChild(car);
    }
    for (int i = 0; i < 40; ++i) level->addChild(picture("tree", 20 + (i % 20) * 70, i < 20 ? 10 : 1030, 0));
    for (int i = 0; i < 48; ++i) level->addChild(picture("wheel", 100 + (i % 8) * 150, 300 + (i / 8) * 90, i * 15));
    st.addChild(level);
    for (int i = 0; i < 10; ++i) {
        auto t = std::make_shared<TextField>();
        t->text = "Life 70  Time 0:" + std::to_string(10 + i);
        t->format.size = 14 + i;
        t->format.font = i % 2 ? "bold" : "black";
        t->format.color = 0xffffffff;
        t->boxWidth = 220;
        t->boxHeight = 40;
        t->setX(10 + (i % 3) * 230);
        t->setY(10 + (i / 3) * 45);
        scene.texts.push_back(t);
        st.addChild(t);
    }
    return scene;
}

// Steady play: textures are made once, the cars move and turn every frame.
void BM_RenderLevelFrame(benchmark::State& state) {
    Scene scene = buildScene();
    OffscreenRenderer r(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    r.render(stage());
    for (auto _ : state) {
        for (auto& c : scene.cars) c->setRotation(c->rotation() + 1);
        r.render(stage());
        benchmark::ClobberMemory();
    }
    state.counters["pictures"] = static_cast<double>(r.cachedPictures());
    stage().reset();
}
BENCHMARK(BM_RenderLevelFrame)->Args({1920, 1080})->Args({700, 525})->Unit(benchmark::kMillisecond);

// Worst case for the text cache: every text changes in every frame.
void BM_RenderLevelFrameNewTexts(benchmark::State& state) {
    Scene scene = buildScene();
    OffscreenRenderer r(1920, 1080);
    int n = 0;
    for (auto _ : state) {
        ++n;
        for (auto& t : scene.texts) t->text = "Time " + std::to_string(n);
        r.render(stage());
        benchmark::ClobberMemory();
    }
    state.counters["texts"] = static_cast<double>(r.cachedTexts());
    stage().reset();
}
BENCHMARK(BM_RenderLevelFrameNewTexts)->Unit(benchmark::kMillisecond);

}  // namespace
