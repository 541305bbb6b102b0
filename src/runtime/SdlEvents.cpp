// SDL events to the game: keys to the device and stage, the mouse as touch point 1, fingers as the
// touch points 2 and up, window focus and background to activate and deactivate.
#include "runtime/SdlEvents.h"

#include "platform/core/Application.h"
#include "platform/display/Stage.h"
#include "platform/render/WindowRenderer.h"
#include "runtime/Input.h"

namespace {

// Takes SDL events one at a time and turns those it knows into calls on the application, the
// stage, the window renderer or the key functions. deliver chooses by event type, with keyFromSdl
// and idFor translating key codes and finger identifiers for it. Two pieces of state outlast an
// event: ids_ holds the touch numbers of fingers not yet lifted, and mouseDown_ tells whether the
// left button is held. Presses and releases of the left button and of fingers go to the stage
// twice, first as pointer calls and then as touch events.
bool keyFromSdl(SDL_Keycode k, platform::Key& out) {
    switch (k) {
        case SDLK_UP: out = platform::Key::Up; return true;
        case SDLK_DOWN: out = platform::Key::Down; return true;
        case SDLK_LEFT: out = platform::Key::Left; return true;
        case SDLK_RIGHT: out = platform::Key::Right; return true;
        case SDLK_SPACE: out = platform::Key::Space; return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: out = platform::Key::Enter; return true;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: out = platform::Key::Back; return true;
        default: return false;
    }
}

}  // namespace

// Gives a finger the lowest number from 2 up that is not in ids_, and the same number again until
// deliver erases it. With 2 and 3 in use a new finger gets 4; once finger 2 has lifted, the next
// newcomer gets 2.
int SdlEvents::idFor(SDL_FingerID f) {
    auto it = ids_.find(f);
    if (it != ids_.end()) return it->second;
    int id = 2;
    for (bool taken = true; taken; ++id) {
        taken = false;
        for (auto& [k, v] : ids_)
            if (v == id) taken = true;
        // Leaves before the loop's ++id runs, so id is still the free number.
        if (!taken) break;
    }
    ids_[f] = id;
    return id;
}

SdlEvents::Result SdlEvents::deliver(const SDL_Event& ev) {
    auto& app = platform::Application::instance();
    auto& st = platform::stage();
    switch (ev.type) {
        case SDL_QUIT: app.exit(); return Delivered;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST: app.deactivate(); return Delivered;
                case SDL_WINDOWEVENT_FOCUS_GAINED: app.activate(); return Delivered;
                // SDL sends this for size changes made by the program as well as by the user;
                // data1 and data2 are the new width and height.
                case SDL_WINDOWEVENT_SIZE_CHANGED: window_.resize(ev.window.data1, ev.window.data2); return Redraw;
                case SDL_WINDOWEVENT_EXPOSED: window_.invalidate(); return Redraw;
                default: return Ignored;
            }
        // Background and focus events end in the same calls, so deactivate or activate can come
        // twice in a row.
        case SDL_APP_WILLENTERBACKGROUND: app.deactivate(); return Delivered;
        case SDL_APP_DIDENTERFOREGROUND: app.activate(); return Delivered;
        case SDL_KEYDOWN: {
            platform::Key k;
            // k has no value when the lookup fails, so the return must come before its use.
            if (!keyFromSdl(ev.key.keysym.sym, k)) return Ignored;
            sendKeyDown(k);
            return Delivered;
        }
        case SDL_KEYUP: {
            platform::Key k;
            if (!keyFromSdl(ev.key.keysym.sym, k)) return Ignored;
            sendKeyUp(k);
            return Delivered;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: {
            // Touches arrive as fingers; SDL's mouse copies of them are dropped.
            if ((ev.type == SDL_MOUSEMOTION ? ev.motion.which : ev.button.which) == SDL_TOUCH_MOUSEID) return Ignored;
            // Motion and button data are different members of the event union, so the position is
            // read from the one that fits the type.
            int px = ev.type == SDL_MOUSEMOTION ? ev.motion.x : ev.button.x;
            int py = ev.type == SDL_MOUSEMOTION ? ev.motion.y : ev.button.y;
            platform::Point p = window_.windowToStage(px, py);
            platform::TouchEvent te;
            te.touchPointID = 1;
            te.stageX = p.x;
            te.stageY = p.y;
            // Other buttons match none of these branches: the stage gets nothing, though the
            // result is still Delivered.
            if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
                mouseDown_ = true;
                st.pointerDown(p.x, p.y);
                te.phase = platform::TouchPhase::Begin;
                st.touch(te);
            } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
                mouseDown_ = false;
                st.pointerUp(p.x, p.y);
                te.phase = platform::TouchPhase::End;
                st.touch(te);
            } else if (ev.type == SDL_MOUSEMOTION) {
                // The pointer is reported with no button held too, while the touch Move below is
                // sent only between a left press and its release.
                st.pointerMove(p.x, p.y);
                if (mouseDown_) {
                    te.phase = platform::TouchPhase::Move;
                    st.touch(te);
                }
            }
            return Delivered;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            platform::Point p = window_.normalizedToStage(ev.tfinger.x, ev.tfinger.y);
            platform::TouchEvent te;
            // Fetched before the erase below, so the End event still carries the finger's number.
            te.touchPointID = idFor(ev.tfinger.fingerId);
            te.stageX = p.x;
            te.stageY = p.y;
            te.phase = ev.type == SDL_FINGERDOWN ? platform::TouchPhase::Begin
                       : ev.type == SDL_FINGERUP ? platform::TouchPhase::End
                                                 : platform::TouchPhase::Move;
            // A finger's motion goes out as a touch event alone, without pointerMove.
            if (ev.type == SDL_FINGERDOWN) st.pointerDown(p.x, p.y);
            if (ev.type == SDL_FINGERUP) {
                st.pointerUp(p.x, p.y);
                // Frees the number for the next finger; without this ids_ would keep growing and
                // the numbers would climb.
                ids_.erase(ev.tfinger.fingerId);
            }
            st.touch(te);
            return Delivered;
        }
        default: return Ignored;
    }
}
