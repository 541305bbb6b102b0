#!/usr/bin/env bash
# Builds everything (installing what is missing), with compiler warnings as errors, and runs every test with CTest,
# then the browser version's tests in headless Chromium; then the same suite on a second build with AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# run of each fuzzer when clang is there.
set -euo pipefail
cd "$(dirname "$0")"
HAULERBAY_WEB=test tools/setup.sh -DHAULERBAY_WERROR=ON
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# The browser version (built by the set-up above) in headless Chromium.
if [ -f build-web/site/index.html ]; then
  timeout 1200 node tests/web/web_test.mjs
fi

# The sanitizer build: every finding stops the process with an error, which fails its test.
BUILD_DIR=build-asan tools/setup.sh -DHAULERBAY_WERROR=ON -DHAULERBAY_SANITIZE=ON
# intercept_tls_get_addr=0: GCC 12's LeakSanitizer can crash in its own tracer ("Tracer caught signal 11")
# while walking the dynamic TLS that the GL libraries of a window test leave, depending only on how the
# test binary happens to be laid out; untracked, those blocks are simply not scanned as roots, which can
# add reports but never hide a leak.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizer/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 900)

# The fuzzers, in a clang build of their own, each for a short run from its committed corpus.
if command -v clang++-14 >/dev/null; then
  BUILD_DIR=build-fuzz tools/setup.sh -DHAULERBAY_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DHAULERBAY_WERROR=ON
  (cd build-fuzz && ctest --output-on-failure -j"$(nproc)" --timeout 300)
fi
