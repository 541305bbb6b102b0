// The promotion panel's logic: the feed fetch that doubles as the network test, the picture lists, and the
// panel that slides in from the left edge over every screen.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.h"
#include "platform/net/Http.h"
#include "platform/net/PictureLoader.h"

class BigAdContainerHolder : public std::enable_shared_from_this<BigAdContainerHolder> {
public:
    // One `image` entry of the feed.
    struct FeedImage {
        std::string id, url, link;
    };
    // A picture of a list, by index: the library key of a decoded picture, or empty.
    using Picture = std::string;

    static constexpr double SLIDE_SECONDS = 0.3;
    static constexpr double AD_WIDTH = 450, AD_HEIGHT = 350;
    static constexpr const char* FEED_PATH = "/reclm/mobilegames.xml";

    // Makes the holder of a panel created from `mobileBigAd` (its child `container`) and starts its
    // first fetch. The panel keeps it until `discard`.
    static std::shared_ptr<BigAdContainerHolder> create(const std::shared_ptr<platform::Clip>& panel);
    // The holder of a panel, or nullptr.
    static BigAdContainerHolder* of(const platform::DisplayObject* panel);
    // Ends a panel's holder: its transfers stop and its pictures are freed.
    static void discard(const platform::DisplayObject* panel);
    static void discardAll();

    ~BigAdContainerHolder();

    // Starts a fetch of the feed (at creation and on every network change).
    void initAD();
    // A whole number from min to max inclusive, uniformly drawn from the promotion's own random source.
    static int randomNumber(int min, int max);
    static void seed(uint64_t s);

    void Open();
    void Close();
    // True from Open until Close: the panel is in view (or sliding in) over the screens.
    bool isOpen() const;
    // The address of the picture shown, opened externally.
    void tap();

    // The address the last fetch asked for.
    const std::string& lastFeedUrl() const { return lastFeedUrl_; }

    bool isOnline = false;
    bool isInit = false;
    std::vector<FeedImage> _images;
    int _total = 0;
    std::vector<Picture> _loaders;
    int _counter = 0;
    int _next = 0;
    std::string _text;
    bool mMiniAdsActive = false;
    int _delayMiniAds = 0;
    std::vector<FeedImage> _imagesMiniAd;
    int _totalMiniAd = 0;
    std::vector<Picture> _loadersMiniAd;
    int _counterMiniAd = 0;
    bool mMiniAdsReady = false;

    // The art: the holder clip and its named children.
    std::shared_ptr<platform::Clip> holder() const { return holder_.lock(); }
    std::shared_ptr<platform::Clip> ad() const;

    // The display object that shows picture `key` at w x h (a transparent tap area when there is none).
    static platform::DisplayObjectPtr pictureView(const Picture& key, double w, double h);

private:
    BigAdContainerHolder() = default;
    void setOnline(bool on);
    void readFeed(const std::string& text);
    // Starts the loads of one list; `panel` picks the panel's list or the tile's.
    void loadPictures(bool panel);
    void setUpPanel();
    void showEntry(int i);
    void place();
    void slideTo(double x);

    std::weak_ptr<platform::Clip> panel_;
    std::weak_ptr<platform::Clip> holder_;
    platform::Http::Id feedRequest_ = 0;
    std::vector<platform::PictureLoader::Id> panelLoads_, tileLoads_;
    std::vector<std::string> ownedPictures_;
    // The pictures of the list before the current one, per list: the panel or the tile may still show
    // one of them until their next change. Older ones are freed, so that fetch after fetch (a network
    // change each) never piles decoded pictures up.
    std::vector<std::string> previousPanelPictures_, previousTilePictures_;
    std::string lastFeedUrl_;
};
