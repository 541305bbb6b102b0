// Pictures decoded on the worker thread reach the library whole, and bad files do not break it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/display/SymbolLibrary.h"

namespace fs = std::filesystem;
using platform::SymbolLibrary;

namespace {

class BackgroundDecode : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hbg-decode-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "art" / "symbols");
        fs::create_directories(dir_ / "png" / "p");
        for (int i = 0; i < 12; ++i) {
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64 + i, 32, 32, SDL_PIXELFORMAT_RGBA32);
            SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 10 * i, 200, 30, 255));
            ASSERT_EQ(IMG_SavePNG(s, (dir_ / "png" / "p" / ("pic" + std::to_string(i) + ".png")).c_str()), 0);
            SDL_FreeSurface(s);
        }
        std::ofstream(dir_ / "art" / "symbols" / "s.json") << R"({"symbols": {"S": {"children": [
            {"type": "image", "src": "p/pic0"}]}}})";
    }
    void TearDown() override {
        SymbolLibrary::instance().clear();
        fs::remove_all(dir_);
    }
    // Collects until the worker is done; the bound only keeps a broken worker from hanging the test.
    static bool collectAll() {
        auto& lib = SymbolLibrary::instance();
        for (int i = 0; i < 2000; ++i) {
            if (lib.collectDecoded()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(BackgroundDecode, EveryPictureArrivesAndTheBytesAddUp) {
    auto& lib = SymbolLibrary::instance();
    lib.load(dir_);
    lib.beginDecoding({"p/pic0"});
    lib.decodeSome(1);
    // One picture drawn (decoded on demand) before the worker reaches it: the worker's copy is dropped.
    ASSERT_NE(lib.surface("p/pic7"), nullptr);
    SDL_Surface* early = lib.image("p/pic7")->surface;
    lib.startDecodeThread();
    ASSERT_TRUE(collectAll());
    EXPECT_EQ(lib.bytesLoaded(), lib.bytesTotal());
    for (int i = 0; i < 12; ++i) {
        auto* img = lib.image("p/pic" + std::to_string(i));
        ASSERT_NE(img, nullptr);
        ASSERT_NE(img->surface, nullptr) << i;
        EXPECT_EQ(img->surface->w, 64 + i);
    }
    EXPECT_EQ(lib.image("p/pic7")->surface, early);
}

TEST_F(BackgroundDecode, AnUndecodablePictureIsMarkedAndTheRestLoad) {
    std::ofstream(dir_ / "png" / "p" / "pic3.png", std::ios::binary | std::ios::app) << "";
    {
        // A valid header (so the index accepts it) followed by garbage.
        std::ifstream in(dir_ / "png" / "p" / "pic3.png", std::ios::binary);
        std::string head(33, '\0');
        in.read(head.data(), 33);
        std::ofstream out(dir_ / "png" / "p" / "pic3.png", std::ios::binary | std::ios::trunc);
        out << head << "this is not image data";
    }
    auto& lib = SymbolLibrary::instance();
    lib.load(dir_);
    lib.beginDecoding();
    lib.startDecodeThread();
    ASSERT_TRUE(collectAll());
    EXPECT_TRUE(lib.image("p/pic3")->failed);
    EXPECT_EQ(lib.image("p/pic3")->surface, nullptr);
    EXPECT_NE(lib.image("p/pic4")->surface, nullptr);
    EXPECT_EQ(lib.bytesLoaded(), lib.bytesTotal());
}

TEST_F(BackgroundDecode, ClearingWhileTheWorkerRunsIsSafe) {
    auto& lib = SymbolLibrary::instance();
    lib.load(dir_);
    lib.beginDecoding();
    lib.startDecodeThread();
    lib.clear();  // joins the worker and frees what it had decoded
    EXPECT_FALSE(lib.loaded());
    EXPECT_TRUE(lib.collectDecoded());
}
