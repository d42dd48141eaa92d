#!/bin/sh
# Fails when a C++ file of the project is not as clang-format (the style in
# .clang-format) would write it, and names the files. `sh
# scripts/checkformat.sh --fix` rewrites them instead.
set -eu
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)

files=$(git ls-files '*.cpp' '*.h' | grep -v '^third_party/')
if [ "${1:-}" = "--fix" ]; then
    # shellcheck disable=SC2086
    "$format" -i $files
    exit 0
fi
unformatted=""
for file in $files; do
    if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        unformatted="$unformatted $file"
    fi
done
if [ -n "$unformatted" ]; then
    echo "Not formatted as .clang-format says (sh scripts/checkformat.sh --fix):"
    for file in $unformatted; do echo "  $file"; done
    exit 1
fi
echo "All $(echo "$files" | wc -l) C++ files are formatted."
