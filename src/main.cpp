// haulerbay: the desktop runtime, or the headless one with --headless --script FILE; in a browser, the web front.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Quote.h"
#ifndef __EMSCRIPTEN__
#include "runtime/Desktop.h"
#endif
#include "runtime/Headless.h"
#include "runtime/Options.h"
#include "runtime/Web.h"

// Parses the arguments after the program name and hands over to one runtime, whose result becomes
// the exit status. Bad options end with 2; help, which wins over version, and version end with 0
// before a runtime starts. A standard exception that escapes a runtime ends with 1. Browser builds
// take the web runtime without looking at the headless option.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto opts = parseOptions(args, error);
    if (!opts) {
        std::fprintf(stderr, "haulerbay: %s\n", platform::oneLine(error).c_str());
        return 2;
    }
    if (opts->help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (opts->version) {
        std::printf("haulerbay %s\n", HAULERBAY_VERSION);
        return 0;
    }
    try {
#ifdef __EMSCRIPTEN__
        return runWeb(*opts);
#else
        if (opts->headless) return runHeadless(*opts, std::cout);
        return runDesktop(*opts);
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "haulerbay: %s\n", platform::oneLine(e.what()).c_str());
        return 1;
    }
}
