// Keyboard and gamepad reach of the menus and popups: a highlight that moves between a screen's buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.h"
#include "platform/display/Stage.h"

class Main;

// Works on the screen on top of the stage root when it is a menu, a result screen or a popup (never
// the HUD of a running level). Arrow keys move the highlight between the screen's click targets in
// reading order, Enter or Space presses the highlighted one as a click would, and the highlight hides
// while the mouse or a finger is used. It only reads the screens and clicks their buttons; the back
// key stays with the device's handler.
class MenuNavigator {
public:
    enum class Dir { Left, Right, Up, Down };

    explicit MenuNavigator(Main& main);
    ~MenuNavigator();
    MenuNavigator(const MenuNavigator&) = delete;
    MenuNavigator& operator=(const MenuNavigator&) = delete;

    // The screen the keys work on now, or nullptr (a running level without a popup, the preloader).
    std::shared_ptr<platform::Container> activeScreen() const;
    // Its click targets in reading order: rows from top to bottom, left to right within a row.
    std::vector<platform::DisplayObject*> targets() const;
    // The same targets by rows, top row first.
    std::vector<std::vector<platform::DisplayObject*>> rows() const;
    // The highlighted target (nullptr without an active screen).
    platform::DisplayObject* current();
    // Instance name of the highlighted target, "" when there is none.
    std::string currentName();
    bool highlightShown() const { return shown_; }

    // Left and Right step through the reading order (wrapping); Up and Down go to the nearest target
    // above or below. While the highlight is hidden the first move only shows it.
    void move(Dir d);
    // Clicks the highlighted target; while hidden it only shows the highlight.
    void press();
    // The mouse or a finger was used.
    void pointerUsed();
    // Follows screen changes and keeps the highlight drawn over its target; once per frame.
    void refresh();

    // The screen's main action, where the highlight starts ("" for a screen without one).
    static std::string mainAction(const std::string& screenName);

private:
    void onKeyDown(platform::KeyEvent& e);
    void place();

    Main& main_;
    std::weak_ptr<platform::Container> screen_;
    std::weak_ptr<platform::DisplayObject> current_;
    std::shared_ptr<platform::Clip> highlight_;
    bool shown_ = true;
    int pulse_ = 0;
};
