// Parsing of the command line, with a one-line error for anything it does not understand.
#include "runtime/Options.h"

#include <charconv>
#include <utility>

#include "platform/core/Quote.h"

using platform::quoteValue;

namespace {
// Turns the command-line words into an Options value in one pass from left to right, or stops at
// the first word it cannot take and leaves a message in error. parseOptions starts from the
// defaults in the struct and overwrites fields as options come, so a repeated option keeps its
// last value. Numbers and sizes go through parseUint and parseSize, which report success or
// failure and leave the wording to their caller. The rule that ties --headless to --script is
// checked after the loop, so the order of the options does not matter.
bool parseUint(const std::string& s, uint64_t& out) {
    if (s.empty()) return false;
    // from_chars takes digits with no sign or leading space. "12" passes, "12x" stops at the x and
    // fails the end check, "-1" fails at once, and a number past 64 bits comes back as an error in
    // ec.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Cuts at the first x: "1920x1080" gives 1920 and 1080, while "1920x1080x2" leaves "1080x2" as the
// second number and fails. w and h stay untouched unless both numbers pass.
bool parseSize(const std::string& s, int& w, int& h) {
    auto x = s.find('x');
    if (x == std::string::npos) return false;
    uint64_t a, b;
    if (!parseUint(s.substr(0, x), a) || !parseUint(s.substr(x + 1), b)) return false;
    // The range is tested on the 64-bit values, before the casts, so a huge number cannot wrap
    // into an int that looks valid.
    if (a < 100 || b < 100 || a > 16384 || b > 16384) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}
}  // namespace

// The defaults are spelled out in this text, not read from Options, so a default changed there
// must be changed here too.
const char* usageText() {
    return "usage: haulerbay [options]\n"
           "  --headless             run without a window (needs --script)\n"
           "  --script FILE          run the commands of FILE (in a window at its pace, then exit)\n"
           "  --seed N               seed of the random source (default 1)\n"
           "  --screen WxH           full-screen size used for display scaling; the window shows it whole\n"
           "                         (default: the display's size on the desktop, 1280x720 headless)\n"
           "  --data-dir DIR         where the saved progress lives (default: the user's preference folder)\n"
           "  --feed-base URL        base address of the promotion server\n"
           "  --ads off|simulated    the ad service: none (the default) or the simulated one\n"
           "  --score-report on|off  report the score of every won level to the publisher's server\n"
           "  --device android|ios   the device type the game behaves as (default android)\n"
           "  --assets DIR           the built art library (default: the build's assets folder)\n"
           "  --frame-log FILE       desktop: write the interval between shown frames (ms, one a line) at exit\n"
           "  --help                 this text\n"
           "  --version              the game's version\n";
}

// args must not include the program name: the loop starts at index 0 and would refuse it as an
// unknown option.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the word after the option and moves i past it, so the loop does not read it as an
        // option. The word is taken as it stands: "--script --headless" names a script
        // "--headless" and leaves headless false.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o.headless = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--seed") {
            if (!value(v)) return std::nullopt;
            if (!parseUint(v, o.seed)) {
                error = "--seed takes a whole number, not " + quoteValue(v);
                return std::nullopt;
            }
        } else if (a == "--screen") {
            if (!value(v)) return std::nullopt;
            if (!parseSize(v, o.screenW, o.screenH)) {
                error = "--screen takes WIDTHxHEIGHT (100 to 16384 each), not " + quoteValue(v);
                return std::nullopt;
            }
            // The game is played in landscape: a size given in portrait order (as a phone reports its
            // screen) means the same screen turned, so the window and the screenshots show it whole.
            if (o.screenH > o.screenW) std::swap(o.screenW, o.screenH);
            // Tells a size the user chose from the default one, which the numbers alone cannot do
            // when someone asks for 1280x720.
            o.screenGiven = true;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
        } else if (a == "--feed-base") {
            if (!value(o.feedBase)) return std::nullopt;
            if (o.feedBase.rfind("http://", 0) != 0 && o.feedBase.rfind("https://", 0) != 0) {
                error = "--feed-base takes an http:// or https:// address, not " + quoteValue(o.feedBase);
                return std::nullopt;
            }
        } else if (a == "--ads") {
            if (!value(o.ads)) return std::nullopt;
            if (o.ads != "off" && o.ads != "simulated") {
                error = "--ads takes off or simulated, not " + quoteValue(o.ads);
                return std::nullopt;
            }
        } else if (a == "--score-report") {
            if (!value(v)) return std::nullopt;
            if (v != "on" && v != "off") {
                error = "--score-report takes on or off, not '" + v + "'";
                return std::nullopt;
            }
            o.scoreReport = v == "on";
        } else if (a == "--device") {
            if (!value(o.device)) return std::nullopt;
            if (o.device != "android" && o.device != "ios") {
                error = "--device takes android or ios, not " + quoteValue(o.device);
                return std::nullopt;
            }
        } else if (a == "--assets") {
            if (!value(o.assets)) return std::nullopt;
        } else if (a == "--frame-log") {
            if (!value(o.frameLog)) return std::nullopt;
        } else {
            error = "unknown option " + quoteValue(a) + " (see --help)";
            return std::nullopt;
        }
    }
    // Help and version need no script, so "--headless --help" passes.
    if (o.headless && o.script.empty() && !o.help && !o.version) {
        error = "--headless needs --script FILE";
        return std::nullopt;
    }
    return o;
}
