# Shared by scripts/run and scripts/test: package installation and the build.
# shellcheck shell=bash

PIXOLUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PIXOLUNE_BUILD="$PIXOLUNE_ROOT/build"

PIXOLUNE_PACKAGES=(
    build-essential cmake pkg-config ccache
    juce-modules-source
    libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev
    libwebp-dev libtiff-dev libheif-dev liblcms2-dev
    libgtest-dev
    xvfb xauth x11-utils xdotool imagemagick
)

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# Installs whatever Debian packages of the list are missing; quiet when nothing is.
install_missing_packages() {
    local missing=()
    local pkg
    for pkg in "${PIXOLUNE_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=(sudo)
        elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
            sudo=(sudo)   # sudo will ask for the password
        else
            echo "Pixolune needs these Debian packages: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) or give this user sudo rights, then run this again." >&2
            exit 1
        fi
    fi

    say "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures (once) and builds the Release tree in build/.
build_pixolune() {
    local jobs
    jobs="$(nproc 2>/dev/null || echo 2)"
    if [ ! -f "$PIXOLUNE_BUILD/Makefile" ]; then
        say "Configuring"
        cmake -S "$PIXOLUNE_ROOT" -B "$PIXOLUNE_BUILD" -DCMAKE_BUILD_TYPE=Release "$@"
    fi
    say "Building"
    cmake --build "$PIXOLUNE_BUILD" -j "$jobs"
}
