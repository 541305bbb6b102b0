// Headless runtime: a script of commands against the game on a virtual clock, as fast as it goes.
#include "runtime/Headless.h"

#include <iostream>

#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Quote.h"
#include "runtime/GameHost.h"
#include "runtime/Script.h"

// Alternates between the script and the game: a script step says how many frames to run before the
// next one, until the script ends, a step fails or the game asks to exit. Errors go to stderr, so
// `out` gets just what the script writes.
int runHeadless(const Options& options, std::ostream& out) {
    ScriptRunner script;
    std::string err;
    if (!script.load(options.script, err)) {
        std::cerr << "haulerbay: " << err << "\n";
        return 2;
    }
    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    GameHost host(options);
    if (!host.start(err)) {
        std::cerr << "haulerbay: " << platform::oneLine(err) << "\n";
        return 1;
    }
    auto& app = platform::Application::instance();
    for (;;) {
        auto step = script.run(host, out);
        if (step.kind == ScriptRunner::Step::Error) {
            std::cerr << step.error << "\n";
            return 2;
        }
        if (step.kind == ScriptRunner::Step::End) return 0;
        for (long f = 0; f < step.frames && !app.exitRequested(); ++f) {
            // The clock moves before the frame, so the frame runs at the new time; 30 frames add
            // up to 1000 ms.
            platform::Clock::advance(1000.0 / 30.0);
            host.frame();
        }
        if (app.exitRequested()) return 0;
    }
}
