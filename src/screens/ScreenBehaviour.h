// Screens that carry their own behaviour: started when the screen is first shown, ended when it leaves the stage.
#pragma once

#include <map>
#include <memory>

#include "platform/display/DisplayObject.h"

class ScreenBehaviour : public std::enable_shared_from_this<ScreenBehaviour> {
public:
    virtual ~ScreenBehaviour();
    ScreenBehaviour(const ScreenBehaviour&) = delete;
    ScreenBehaviour& operator=(const ScreenBehaviour&) = delete;

    // The screen clip this behaviour is attached to (empty once it is gone).
    std::shared_ptr<platform::Clip> art() const { return art_.lock(); }
    // True from the first showing until the screen leaves the stage.
    bool active() const { return started_ && !ended_; }

protected:
    ScreenBehaviour() = default;

    // Attaches a new T to `art`, or returns the T already attached to it. The art's own stage
    // listeners keep the behaviour alive until the screen leaves the stage.
    template <typename T>
    static std::shared_ptr<T> attachTo(const std::shared_ptr<platform::Clip>& art) {
        if (!art) return nullptr;
        if (auto existing = attachedTo(art.get())) return std::dynamic_pointer_cast<T>(existing);
        std::shared_ptr<T> self(new T());
        bind(self, art);
        return self;
    }

    template <typename T>
    std::weak_ptr<T> weakAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    // Set-up and handler registration, run once when the screen is first on the stage.
    virtual void start() = 0;
    // Removes the handlers that start registered.
    virtual void end() = 0;

private:
    static std::shared_ptr<ScreenBehaviour> attachedTo(const platform::DisplayObject* art);
    static void bind(const std::shared_ptr<ScreenBehaviour>& self, const std::shared_ptr<platform::Clip>& art);
    void begin();
    void finish();

    static std::map<const platform::DisplayObject*, std::weak_ptr<ScreenBehaviour>>& registry();

    std::weak_ptr<platform::Clip> art_;
    const platform::DisplayObject* artKey_ = nullptr;
    bool started_ = false;
    bool ended_ = false;
};
