#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
