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
// Clicks the top-most visible object on the stage that has the name and takes clicks.
bool clickByName(const std::string& name);
// Delivers network completions until none is pending; false when the build has no network layer.
bool waitForNetwork();
// Clears the stage root and starts level n through the level setup, as a level tile would.
bool startLevel(Main& main, int level, std::string& why);
