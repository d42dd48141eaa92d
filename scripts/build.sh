#!/bin/sh
# Set up (when something is missing) and build everything in build/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
