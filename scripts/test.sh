#!/bin/sh
# Set up, build, check the C++ formatting and run every test, check the desktop entry, the
# software-centre description and the Debian package, run the core and tool
# tests again under the sanitizers, and give each fuzz harness a short run.
# Each stage says how long it took.
set -eu
cd "$(dirname "$0")/.."

stage() {
    name=$1
    shift
    started=$(date +%s)
    "$@"
    echo "== $name: $(($(date +%s) - started)) s"
}

stage build sh scripts/build.sh
stage format sh scripts/checkformat.sh
stage tests ctest --preset default "$@"
stage package sh scripts/checkpackage.sh
stage sanitizers sh scripts/sanitizers.sh
stage fuzz sh scripts/fuzz.sh 20
