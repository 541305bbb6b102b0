// The promotion tile placed on screens by the art: it shows the feed's tile pictures in turn and opens the
// link of the one shown. Also the social button, which opens the publisher's page.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "screens/ScreenBehaviour.h"

class MobileSmallAd : public ScreenBehaviour {
public:
    static constexpr double TILE_WIDTH = 254, TILE_HEIGHT = 194;
    // The shortest rotation period: a DELAY of 0 (or none) would otherwise change the picture every frame.
    static constexpr double MIN_PERIOD_MS = 1000;

    static std::shared_ptr<MobileSmallAd> attach(const std::shared_ptr<platform::Clip>& art);
    // Attaches the tile and the social button to every `mobileSmallAd` and `facebook` inside a screen.
    static void attachAll(const std::shared_ptr<platform::Clip>& screen);

    platform::Timers::Id _timer = 0;
    bool isInit = false;
    int _next = 0;
    std::string _textMiniAd;
    platform::DisplayObjectPtr newAD, lastAD;

    // One rotation step, as the timer's tick runs it.
    void tick();

private:
    friend class ScreenBehaviour;
    MobileSmallAd() = default;
    void start() override;
    void end() override;
    void arm();
    void showEntry(int i);
};

class SocialButton : public ScreenBehaviour {
public:
    static std::shared_ptr<SocialButton> attach(const std::shared_ptr<platform::Clip>& art);

private:
    friend class ScreenBehaviour;
    SocialButton() = default;
    void start() override;
    void end() override;
};
