// Input as the runtimes deliver it: named keys, clicks on named objects, level starts.
#pragma once

#include <string>

#include "platform/display/Stage.h"

class Main;

bool keyFromName(const std::string& name, platform::Key& key);
platform::KeyEvent makeKeyEvent(platform::Key key);
// The device sees a key first; the stage gets it unless a device handler stopped it.
void sendKeyDown(platform::Key key);
void sendKeyUp(platform::Key key);
// The top-most visible object on the stage that has the name and takes clicks, or null.
platform::DisplayObject* findClickable(const std::string& name);
// Clicks the top-most visible object on the stage that has the name and takes clicks.
bool clickByName(const std::string& name);
// Delivers network completions (decoded pictures included) until none is pending, for at most 10 s.
bool waitForNetwork();
// For in-process drivers of level runs (the autopilot, benchmarks): runs the start frame and takes the
// promotion panel away, so the level gate, which asks the panel, lets every level start.
void withoutPromotion(Main& main);
// Clears the stage root and starts level n through the level setup, as a level tile would.
bool startLevel(Main& main, int level, std::string& why);
