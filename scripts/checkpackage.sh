#!/bin/sh
# Checks what makes Ambleleaf a desktop app, on a built tree: the menu entry
# and the software-centre description are valid, and the Debian package
# holds the program, the entry, the icon and the description, depends on
# the QML modules the program loads, and answers --version and --help.
# Nothing is installed on this machine: the package is unpacked into a
# scratch folder.
set -eu
cd "$(dirname "$0")/.."

id=io.github.ambleleaf.Ambleleaf
fail() {
    echo "package check: $*" >&2
    exit 1
}

desktop-file-validate "packaging/$id.desktop"
appstreamcli validate --no-net --strict "packaging/$id.metainfo.xml" >/dev/null \
    || appstreamcli validate --no-net --strict "packaging/$id.metainfo.xml" >&2

# The newest release named in the description is the version being built.
version=$(sed -n 's/^project(Ambleleaf VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "packaging/$id.metainfo.xml" | head -n 1)
[ "$released" = "$version" ] || fail "the metainfo's newest release is '$released', the project is $version"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack --config build/CPackConfig.cmake -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"

for file in usr/bin/ambleleaf "usr/share/applications/$id.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/metainfo/$id.metainfo.xml"; do
    [ -s "$scratch/root/$file" ] || fail "$file is missing from $(basename "$deb")"
done
desktop-file-validate "$scratch/root/usr/share/applications/$id.desktop"

depends=", $(dpkg-deb -f "$deb" Depends),"
for package in $(grep -v '^#' packaging/qml-modules) libqt6quick6 libqt6gui6; do
    case "$depends" in
        *", $package,"* | *", $package "*) ;;
        *) fail "Depends lacks $package: $depends" ;;
    esac
done
# Every library the program needs is found where the package put it.
if ldd "$scratch/root/usr/bin/ambleleaf" | grep -q "not found"; then
    fail "$(ldd "$scratch/root/usr/bin/ambleleaf" | grep "not found")"
fi
# Its dependencies resolve (a dry run of the installation).
apt-get install --simulate -qq "$deb" >/dev/null || fail "apt cannot install $(basename "$deb")"

# Answered without a display, before any window.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/root/usr/bin/ambleleaf" --version)
echo "$version" | grep -qx "Ambleleaf [0-9][0-9.]*" || fail "--version said: $version"
env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/root/usr/bin/ambleleaf" --help | grep -q -- "--version" \
    || fail "--help does not list --version"

echo "package check: $(basename "$deb") is complete"
