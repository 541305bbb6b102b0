#!/usr/bin/env bash
# Builds everything (installing what is missing), with compiler warnings as errors, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh -DHAULERBAY_WERROR=ON
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
