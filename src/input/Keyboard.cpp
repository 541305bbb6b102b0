// The keyboard's share of the input flags: arrow keys and space set them while held.
#include "app/Main.h"

using platform::Key;

void Main::keyPressed_handler(platform::KeyEvent& e) {
    if (e.key == Key::Up) isUp = true;
    if (e.key == Key::Down) isDown = true;
    if (e.key == Key::Left) isLeft = true;
    if (e.key == Key::Right) isRight = true;
    if (e.key == Key::Space) spacePress = true;
}

void Main::keyReleased_handler(platform::KeyEvent& e) {
    if (e.key == Key::Up) isUp = false;
    if (e.key == Key::Down) isDown = false;
    if (e.key == Key::Left) isLeft = false;
    if (e.key == Key::Right) isRight = false;
    if (e.key == Key::Space) spacePress = false;
}

void Main::resetKeys() {
    isUp = false;
    isDown = false;
    isLeft = false;
    isRight = false;
}
