#!/bin/sh
# Set up, build and run every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh
ctest --preset default "$@"
