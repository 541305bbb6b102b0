// The script language of the runtimes: one command a line, run against the game between frames.
#include "runtime/Script.h"

#include <SDL.h>

#include <charconv>
#include <climits>
#include <sstream>

#include "app/Main.h"
#include "level/LevelTable.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Quote.h"
#include "platform/display/Stage.h"
#include "platform/render/OffscreenRenderer.h"
#include "runtime/Dump.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "runtime/ScriptFile.h"

using platform::quoteValue;

namespace {

// Turns script lines into calls on the stage, the application, the random source and the host, and
// pauses when the game has to run frames. load fills lines_ and sets next_ to 0; run works on from
// next_, so its caller runs the frames of a Frames step and calls run again until it gets End or
// Error. The helpers check word counts and numbers and throw ScriptError, which run catches and
// turns into a step naming the file and line. ScriptError has no base class, so a catch of
// std::exception does not take it.
struct ScriptError {
    std::string message;
};

// Splits on runs of white space, so indentation and a carriage return at the line's end vanish.
// There is no quoting: a file name with a space becomes two words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// The whole word has to be the number: "12" and "-3" pass, while "12a", "+3" and "1.5" fail, as
// does a value too large for long.
long toInt(const std::string& s, const char* what) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) throw ScriptError{std::string(what) + " must be a whole number, not " + quoteValue(s)};
    return v;
}

// stod stops at the first character it cannot use and puts the count of used ones in n. "1.5px"
// gives n = 3 against a size of 5 and is refused.
double toNum(const std::string& s, const char* what) {
    try {
        size_t n = 0;
        double v = std::stod(s, &n);
        // The thrown int lands in the catch below beside stod's own exceptions, so trailing text,
        // no number and an out-of-range number share one message.
        if (n != s.size()) throw 0;
        return v;
    } catch (...) {
        throw ScriptError{std::string(what) + " must be a number, not " + quoteValue(s)};
    }
}

// w includes the command word, so "frames 30" needs n = 2. Calling this first lets the code after
// it index w up to n - 1.
void need(const std::vector<std::string>& w, size_t n, const char* usage) {
    if (w.size() != n) throw ScriptError{std::string("usage: ") + usage};
}

}  // namespace

// The constructor and destructor are defined here because the header only declares
// OffscreenRenderer, and destroying the unique_ptr member needs the complete type.
ScriptRunner::ScriptRunner() = default;
ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::load(const std::string& file, std::string& error) {
    // Set before the read, so after a failed load file_ has the new name while lines_ and next_
    // keep their earlier values.
    file_ = file;
    auto lines = readScriptLines(file, error);
    if (!lines) return false;
    lines_ = std::move(*lines);
    next_ = 0;
    return true;
}

// host must already have its Main, since level and dump dereference host.main().
ScriptRunner::Step ScriptRunner::run(GameHost& host, std::ostream& out) {
    while (next_ < lines_.size()) {
        // next_ moves on before the command runs, so the call after a Frames step starts at the
        // following line. i keeps this line's index for the error message.
        const size_t i = next_++;
        std::string line = lines_[i];
        // A # starts a comment even inside a word, so no argument can contain one.
        if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
        auto w = words(line);
        if (w.empty()) continue;
        try {
            const std::string& cmd = w[0];
            if (cmd == "frames") {
                need(w, 2, "frames N");
                long n = toInt(w[1], "N");
                if (n < 0) throw ScriptError{"frames N needs N >= 0"};
                // "frames 0" does not pause: the loop goes on to the next line within the same
                // call.
                if (n > 0) return Step{Step::Frames, n, {}};
            } else if (cmd == "key") {
                need(w, 3, "key down|up Up|Down|Left|Right|Space|Enter|Back");
                if (w[1] != "down" && w[1] != "up") throw ScriptError{"key takes down or up, not " + quoteValue(w[1])};
                platform::Key k;
                if (!keyFromName(w[2], k)) throw ScriptError{"unknown key " + quoteValue(w[2])};
                if (w[1] == "down") sendKeyDown(k);
                else sendKeyUp(k);
            } else if (cmd == "pad") {
                // SDL's own names for a game controller's buttons and axes.
                platform::PadEvent pe;
                // The size is tested before w[1] is read, because a bare "pad" has one word and
                // must reach the usage message.
                if (w.size() >= 2 && w[1] == "button") {
                    need(w, 4, "pad button down|up NAME");
                    if (w[2] != "down" && w[2] != "up") throw ScriptError{"pad button takes down or up, not " + quoteValue(w[2])};
                    // SDL's lookup serves here to check the name; the event carries the name
                    // itself as text.
                    if (SDL_GameControllerGetButtonFromString(w[3].c_str()) == SDL_CONTROLLER_BUTTON_INVALID)
                        throw ScriptError{"unknown gamepad button " + quoteValue(w[3])};
                    pe.kind = w[2] == "down" ? platform::PadEvent::Kind::ButtonDown : platform::PadEvent::Kind::ButtonUp;
                    pe.control = w[3];
                } else if (w.size() >= 2 && w[1] == "axis") {
                    need(w, 4, "pad axis NAME VALUE");
                    if (SDL_GameControllerGetAxisFromString(w[2].c_str()) == SDL_CONTROLLER_AXIS_INVALID)
                        throw ScriptError{"unknown gamepad axis " + quoteValue(w[2])};
                    double v = toNum(w[3], "VALUE");
                    // Written as a negated range test so that "nan", which stod accepts, is
                    // refused too: both comparisons are false for it.
                    if (!(v >= -1 && v <= 1)) throw ScriptError{"pad axis VALUE goes from -1 to 1, not " + quoteValue(w[3])};
                    pe.kind = platform::PadEvent::Kind::Axis;
                    pe.control = w[2];
                    pe.value = v;
                } else {
                    throw ScriptError{"usage: pad button down|up NAME, or pad axis NAME VALUE"};
                }
                platform::Application::instance().pad(pe);
            } else if (cmd == "click") {
                need(w, 2, "click NAME");
                if (!clickByName(w[1])) throw ScriptError{"nothing named " + quoteValue(w[1]) + " takes clicks on the stage"};
            } else if (cmd == "tap") {
                need(w, 3, "tap X Y");
                double x = toNum(w[1], "X"), y = toNum(w[2], "Y");
                // Press and release come at the same point with no frame between them, and no
                // touch event is sent; the touch command is there for that.
                platform::stage().pointerDown(x, y);
                platform::stage().pointerUp(x, y);
            } else if (cmd == "touch") {
                need(w, 5, "touch begin|move|end ID X Y");
                platform::TouchEvent te;
                if (w[1] == "begin") te.phase = platform::TouchPhase::Begin;
                else if (w[1] == "move") te.phase = platform::TouchPhase::Move;
                else if (w[1] == "end") te.phase = platform::TouchPhase::End;
                else throw ScriptError{"touch takes begin, move or end, not " + quoteValue(w[1])};
                long id = toInt(w[2], "ID");
                // long can be wider than int, so the range is tested before the cast. Where long
                // has 64 bits, 4294967297 would otherwise turn into touch 1.
                if (id == 0 || id < INT_MIN || id > INT_MAX)
                    throw ScriptError{"touch ID must be a non-zero 32-bit whole number, not " + quoteValue(w[2])};
                te.touchPointID = static_cast<int>(id);
                te.stageX = toNum(w[3], "X");
                te.stageY = toNum(w[4], "Y");
                platform::stage().touch(te);
            } else if (cmd == "focus") {
                need(w, 2, "focus lost|gained");
                if (w[1] == "lost") platform::Application::instance().deactivate();
                else if (w[1] == "gained") platform::Application::instance().activate();
                else throw ScriptError{"focus takes lost or gained, not " + quoteValue(w[1])};
            } else if (cmd == "network") {
                need(w, 2, "network change");
                if (w[1] != "change") throw ScriptError{"usage: network change"};
                platform::Application::instance().networkChange();
            } else if (cmd == "wait-net") {
                need(w, 1, "wait-net");
                waitForNetwork();
            } else if (cmd == "level") {
                need(w, 2, "level N");
                long n = toInt(w[1], "N");
                if (n < 1 || n > LevelTable::LEVEL_COUNT)
                    throw ScriptError{"level N takes 1 to " + std::to_string(LevelTable::LEVEL_COUNT)};
                // A level that cannot be played shows its message screen, as a level tile would.
                std::string why;
                startLevel(*host.main(), static_cast<int>(n), why);
            } else if (cmd == "seed") {
                need(w, 2, "seed N");
                long n = toInt(w[1], "N");
                // A negative number would wrap to a huge unsigned seed in the cast below.
                if (n < 0) throw ScriptError{"seed N needs N >= 0"};
                platform::Random::seed(static_cast<uint64_t>(n));
            } else if (cmd == "dump") {
                need(w, 1, "dump");
                out << dumpJson(*host.main(), host.frames()) << "\n";
                out.flush();
            } else if (cmd == "screenshot") {
                need(w, 2, "screenshot FILE");
                // The renderer is made at the first screenshot and kept for later ones, so a
                // script that takes none does not need one. A failure to make it becomes a
                // ScriptError and so gets this line's number.
                try {
                    if (!renderer_)
                        renderer_ = std::make_unique<platform::OffscreenRenderer>(host.options().screenW,
                                                                                  host.options().screenH);
                } catch (const std::exception& e) {
                    throw ScriptError{std::string("screenshot: ") + e.what()};
                }
                renderer_->render(platform::stage());
                if (!renderer_->saveScreenshot(w[1])) throw ScriptError{"cannot write screenshot " + quoteValue(w[1])};
            } else {
                throw ScriptError{"unknown command " + quoteValue(cmd)};
            }
        } catch (const ScriptError& e) {
            return Step{Step::Error, 0,
                        platform::oneLine(file_) + ":" + std::to_string(i + 1) + ": " + platform::oneLine(e.message)};
        }
        // A command such as a key or click may have made the game ask for exit; the rest of the
        // script is then left and the step is End.
        if (platform::Application::instance().exitRequested()) break;
    }
    return Step{Step::End, 0, {}};
}
