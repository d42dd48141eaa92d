#!/bin/sh
# Set up, build and run every test, then check the desktop entry, the
# software-centre description and the Debian package.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh
ctest --preset default "$@"
sh scripts/checkpackage.sh
