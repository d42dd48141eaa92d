#!/bin/sh
# Installs whatever a fresh Debian 12 machine lacks to build, run and test
# Ambleleaf, and fetches the two font families. Cheap when all is present.
set -eu

cd "$(dirname "$0")/.."

PACKAGES="
cmake ninja-build g++ pkg-config
qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
$(grep -v '^#' packaging/qml-modules)
qt6-qpa-plugins libgl-dev libvulkan-dev libxkbcommon-dev libgl1-mesa-dri
qcoro-qt6-dev qtkeychain-qt6-dev libgumbo-dev libzip-dev nlohmann-json3-dev zlib1g-dev libisal-dev
xvfb xauth dbus dbus-x11 gnome-keyring
ca-certificates
desktop-file-utils appstream dpkg-dev
clang libclang-rt-14-dev clang-format-14
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing npm"
fi
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The fonts come as npm packages. Each tarball is pinned by its SHA-256 so
# that a changed or corrupted download is refused rather than compiled in.
FONT_DIR=third_party/fonts
mkdir -p "$FONT_DIR"

fetch_fonts() {
    pkg="$1"; tarball="$2"; sha="$3"; shift 3
    have=1
    for f in "$@"; do
        [ -s "$FONT_DIR/$f" ] || have=0
    done
    [ "$have" = 1 ] && [ -f "$FONT_DIR/$tarball.ok" ] && return 0

    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$pkg" >/dev/null)
    if ! echo "$sha  $tmp/$tarball" | sha256sum -c --status; then
        echo "Integrity check failed for $pkg" >&2
        rm -rf "$tmp"
        exit 1
    fi
    for f in "$@"; do
        tar -xzf "$tmp/$tarball" -C "$tmp" "package/$f"
        mv "$tmp/package/$f" "$FONT_DIR/$f"
    done
    touch "$FONT_DIR/$tarball.ok"
    rm -rf "$tmp"
}

fetch_fonts @expo-google-fonts/literata@0.2.3 expo-google-fonts-literata-0.2.3.tgz \
    f1565765d39f6917f8ad1203c7d0d7d4b20abd94682b832bb5914e8fcb0ebea5 \
    Literata_400Regular.ttf Literata_400Regular_Italic.ttf Literata_500Medium.ttf \
    Literata_600SemiBold.ttf Literata_700Bold.ttf

fetch_fonts @expo-google-fonts/cormorant-garamond@0.2.3 expo-google-fonts-cormorant-garamond-0.2.3.tgz \
    64dc120a224ca600e4a332f6b58aa715dc4deb0161113957066fef5153a8ae27 \
    CormorantGaramond_600SemiBold.ttf CormorantGaramond_700Bold.ttf
