#!/bin/sh
# Set up, build and start Ambleleaf.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh
exec build/bin/ambleleaf "$@"
