#!/bin/sh
# Builds the libFuzzer harnesses in build-fuzz/ and runs each for SECONDS
# (default 600) from a seed corpus of the fixtures and the hostile inputs
# fuzz_seeds writes. A crash, a hang (30 s on one input, sanitized) or more than 2 GB
# stops the run; the input that did it is kept in build-fuzz/findings/.
# CI runs a short smoke run: sh scripts/fuzz.sh 20
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
fixtures=${AMBLELEAF_FIXTURES_DIR:-../shared/fixtures}

sh scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build-fuzz
rm -rf "$out/corpus" "$out/findings"
mkdir -p "$out/findings"
"$out/bin/fuzz_seeds" "$out/corpus"
cp "$fixtures"/catalogue/*.json "$fixtures"/messages-api/*.json "$out/corpus/import/"
cp "$fixtures"/messages-api/* "$out/corpus/reply/"
cp "$fixtures"/books/*.html "$fixtures"/catalogue/*.html "$out/corpus/html/"
cp "$fixtures"/books/*.txt "$out/corpus/text/"
mkdir -p "$out/corpus/epub"
cp "$fixtures"/books/*.epub "$out/corpus/epub/"

run() {
    harness=$1
    corpus=$2
    [ -x "$out/bin/$harness" ] || return 0
    echo "== $harness: $seconds s from $(ls "$out/corpus/$corpus" | wc -l) seeds"
    # The corpus grows in a copy, so every run starts from the same seeds.
    work="$out/work/$harness"
    rm -rf "$work" && mkdir -p "$work"
    "$out/bin/$harness" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=4194304 \
        -print_final_stats=1 -artifact_prefix="$out/findings/$harness-" "$work" "$out/corpus/$corpus"
}

run fuzz_box box
run fuzz_import import
run fuzz_reply reply
run fuzz_html html
run fuzz_text text
run fuzz_epub epub
