// The retained display tree: display objects, containers, clips with frames, text fields and pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/display/Geometry.h"

namespace platform {

class DisplayObject;
class Container;
class Clip;
class TextField;
class Stage;
struct SymbolDef;

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;
using ContainerPtr = std::shared_ptr<Container>;
using ClipPtr = std::shared_ptr<Clip>;
using TextFieldPtr = std::shared_ptr<TextField>;

enum class EventType { EnterFrame, Click, AddedToStage, RemovedFromStage };

struct Event {
    EventType type = EventType::Click;
    DisplayObject* target = nullptr;         // where the event started
    DisplayObject* currentTarget = nullptr;  // whose listener is running
    double stageX = 0, stageY = 0;
    bool propagationStopped = false;
};

using Listener = std::function<void(Event&)>;

// Listeners are keyed so that registering the same key twice keeps one registration,
// and an owner can remove exactly what it added.
class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject();
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    std::string name;

    double x() const { return x_; }
    double y() const { return y_; }
    void setX(double v) { x_ = v; }
    void setY(double v) { y_ = v; }
    // Rotation in degrees clockwise, always stored within [-180, 180].
    double rotation() const { return rotation_; }
    void setRotation(double deg);
    double scaleX() const { return scaleX_; }
    double scaleY() const { return scaleY_; }
    void setScaleX(double v) { scaleX_ = v; }
    void setScaleY(double v) { scaleY_ = v; }
    double alpha() const { return alpha_; }
    void setAlpha(double v) { alpha_ = v; }
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }

    // Size as shown in the parent's coordinates (scale and rotation applied).
    double width() const;
    double height() const;
    void setWidth(double w);
    void setHeight(double h);

    // Whether this object can be the target of a click.
    bool mouseEnabled = true;
    // Drawing hint; the renderer may keep the object's picture.
    bool cacheAsBitmap = false;

    Container* parent() const { return parent_; }
    Stage* stage() const;
    bool onStage() const { return stage() != nullptr; }

    Matrix localMatrix() const { return Matrix::fromTransform(x_, y_, rotation_, scaleX_, scaleY_); }
    // From this object's coordinates to the stage's logical coordinates.
    Matrix concatenatedMatrix() const;
    Point localToGlobal(Point p) const;
    Point globalToLocal(Point p) const;
    // Bounds in this object's own coordinates (visible content only).
    virtual Rect localBounds() const { return {}; }
    // Bounds in the coordinates of `space` (nullptr: the stage).
    Rect getBounds(const DisplayObject* space) const;
    // Bounding-box test at a stage point.
    bool hitTestPoint(double stageX, double stageY) const;

    void addEventListener(EventType type, const std::string& key, Listener fn);
    void removeEventListener(EventType type, const std::string& key);
    bool hasEventListener(EventType type, const std::string& key = "") const;
    // Runs the listeners of this object only.
    void dispatchLocal(Event& e);
    // Runs the listeners from this object up to the stage.
    void dispatchBubbling(Event& e);

    virtual Container* asContainer() { return nullptr; }
    virtual Clip* asClip() { return nullptr; }
    virtual TextField* asText() { return nullptr; }

    // The innermost object under a stage point that takes clicks, or nullptr.
    virtual DisplayObject* hitTarget(Point stagePoint);

protected:
    friend class Container;
    Container* parent_ = nullptr;

private:
    double x_ = 0, y_ = 0, rotation_ = 0, scaleX_ = 1, scaleY_ = 1, alpha_ = 1;
    bool visible_ = true;
    std::map<EventType, std::vector<std::pair<std::string, Listener>>> listeners_;
};

class Container : public DisplayObject {
public:
    ~Container() override;
    // When false, clicks on children target this container.
    bool mouseChildren = true;

    int numChildren() const { return static_cast<int>(children_.size()); }
    DisplayObjectPtr getChildAt(int index) const;
    DisplayObjectPtr getChildByName(const std::string& name) const;
    int getChildIndex(const DisplayObject* child) const;
    bool contains(const DisplayObject* o) const;
    // Adding a child that has a parent moves it here.
    DisplayObjectPtr addChild(DisplayObjectPtr child);
    DisplayObjectPtr addChildAt(DisplayObjectPtr child, int index);
    DisplayObjectPtr removeChild(const DisplayObject* child);
    DisplayObjectPtr removeChildAt(int index);
    void setChildIndex(const DisplayObject* child, int index);
    const std::vector<DisplayObjectPtr>& children() const { return children_; }

    // Typed lookups by instance name.
    std::shared_ptr<Clip> clip(const std::string& name) const;
    std::shared_ptr<TextField> text(const std::string& name) const;
    std::shared_ptr<Container> container(const std::string& name) const;

    Rect localBounds() const override;
    Container* asContainer() override { return this; }
    DisplayObject* hitTarget(Point stagePoint) override;

private:
    std::vector<DisplayObjectPtr> children_;
};

// A container with a timeline of frames numbered from 1.
class Clip : public Container {
public:
    Clip();
    explicit Clip(std::shared_ptr<const SymbolDef> def);
    ~Clip() override;

    const std::string& symbolName() const;
    int currentFrame() const { return currentFrame_; }
    int totalFrames() const { return totalFrames_; }
    void setTotalFrames(int n) { totalFrames_ = n < 1 ? 1 : n; }
    bool isPlaying() const { return playing_; }
    void gotoAndStop(int frame);
    void gotoAndPlay(int frame);
    void play();
    void stop() { playing_ = false; }
    // Moves a playing clip on by one frame; a stop mark on the new frame stops it.
    void advance();
    bool hasStopMark(int frame) const { return stops_.count(frame) > 0; }
    void setStopMark(int frame, bool on);
    // A script that runs every time the playhead enters `frame`.
    void addFrameScript(int frame, std::function<void()> fn);
    // Runs the script of the current frame, as entering it does (a timeline's first frame).
    void runCurrentFrameScript();

    // Buttons: a hand cursor over them.
    bool buttonMode = false;
    bool useHandCursor = false;

    Clip* asClip() override { return this; }

private:
    void enterFrame(int frame, bool fromPlay);
    void syncTimeline();

    std::shared_ptr<const SymbolDef> def_;
    int currentFrame_ = 1;
    int totalFrames_ = 1;
    bool playing_ = false;
    std::set<int> stops_;
    std::map<int, std::function<void()>> frameScripts_;
    std::vector<DisplayObjectPtr> timelineChildren_;  // one slot per child of the symbol
};

struct TextFormat {
    double size = 16;
    uint32_t color = 0x000000ff;  // rgba
    std::string font = "bold";    // regular, bold or black
    std::string align = "left";   // left, center, right
    std::string valign = "top";   // top, middle
    bool wrap = false;
};

class TextField : public DisplayObject {
public:
    std::string text;
    TextFormat format;
    double boxWidth = 100, boxHeight = 20;

    Rect localBounds() const override { return {0, 0, boxWidth, boxHeight}; }
    TextField* asText() override { return this; }
};

// A picture from the art library; the image is looked up by key when drawn.
class Bitmap : public DisplayObject {
public:
    std::string image;       // key of the drawing (its path under svg/, without extension)
    double w = 0, h = 0;     // logical size
    double regX = 0, regY = 0;  // the picture's point placed at the origin
    Rect localBounds() const override { return {-regX, -regY, w, h}; }
};

// An invisible box centred on its origin: places and sizes that the game reads.
class Marker : public DisplayObject {
public:
    double w = 0, h = 0;
    Marker() { mouseEnabled = false; }
    Rect localBounds() const override { return {-w / 2, -h / 2, w, h}; }
    DisplayObject* hitTarget(Point) override { return nullptr; }
};

// A filled, optionally rounded rectangle.
class RectShape : public DisplayObject {
public:
    double w = 0, h = 0, radius = 0;
    bool centered = false;
    uint32_t color = 0x000000ff;
    Rect localBounds() const override { return centered ? Rect{-w / 2, -h / 2, w, h} : Rect{0, 0, w, h}; }
};

// Parses "#rrggbb" or "#rrggbbaa" into rgba; returns fallback on a bad string.
uint32_t parseColor(const std::string& s, uint32_t fallback = 0x000000ff);

}  // namespace platform
