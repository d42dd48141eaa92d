#!/bin/sh
# Builds the core and the command-line tool with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs their tests there. Any
# finding stops the run with its report.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan "$@"
