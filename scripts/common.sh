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
    libgtest-dev
    xvfb xauth x11-utils xdotool imagemagick
)

# scripts/build-windows and scripts/windows-smoke: the MinGW-w64 cross compiler, what builds the
# codecs from Debian's source packages, and Wine on a virtual X server for the smoke test.
PIXOLUNE_WINDOWS_PACKAGES=(
    cmake pkg-config ccache make dpkg-dev nasm
    juce-modules-source
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine wine64
    xvfb xauth x11-utils xdotool imagemagick
)

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# Whether run_as_root can work: as root, or through sudo (which may ask for the password).
can_run_as_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    command -v sudo >/dev/null 2>&1 || return 1
    sudo -n true 2>/dev/null || [ -t 0 ]
}

run_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs whatever Debian packages of the given list (by default PIXOLUNE_PACKAGES) are
# missing; quiet when none is.
install_missing_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${PIXOLUNE_PACKAGES[@]}")
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    if ! can_run_as_root; then
        echo "Pixolune needs these Debian packages: ${missing[*]}" >&2
        echo "Install them as root (apt-get install ${missing[*]}) or give this user sudo rights, then run this again." >&2
        exit 1
    fi

    say "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    run_as_root apt-get update -qq
    run_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Runs a command under the build lock named by PIXOLUNE_BUILD_LOCK, when one is named, so that
# builds sharing a machine take turns.
with_build_lock() {
    if [ -n "${PIXOLUNE_BUILD_LOCK:-}" ]; then
        flock "$PIXOLUNE_BUILD_LOCK" "$@"
    else
        "$@"
    fi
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
