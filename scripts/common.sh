# Shared by scripts/run and scripts/test: package installation and the build.
# shellcheck shell=bash

PIXOLUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PIXOLUNE_BUILD="$PIXOLUNE_ROOT/build"

PIXOLUNE_PACKAGES=(
    build-essential cmake pkg-config ccache
    juce-modules-source
    libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    fonts-dejavu-extra
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev
    libwebp-dev libtiff-dev libheif-dev liblcms2-dev
    libdeflate-dev
    libexiv2-dev libimage-exiftool-perl
    libgtest-dev fonts-wqy-microhei
    xvfb xauth x11-utils xdotool imagemagick
    parallel
    desktop-file-utils appstream
    dpkg-dev file lintian
)

# scripts/build-windows and scripts/windows-smoke: the MinGW-w64 cross compiler, what builds the
# codecs from Debian's source packages, and Wine on a virtual X server for the smoke test.
PIXOLUNE_WINDOWS_PACKAGES=(
    cmake pkg-config ccache make dpkg-dev nasm meson fonts-dejavu-core
    fonts-dejavu-extra
    juce-modules-source
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine wine64
    xvfb xauth x11-utils xdotool imagemagick
    icoutils binutils-mingw-w64-x86-64
    time
)

# scripts/package-windows: NSIS makes the installer, zip the portable download.
PIXOLUNE_WINDOWS_PACKAGE_TOOLS=(nsis zip)

# scripts/package: CPack's Debian generator finds the libraries through dpkg-shlibdeps and file;
# lintian checks the package.
PIXOLUNE_PACKAGE_TOOLS=(dpkg-dev file lintian)

# scripts/font-sets: the fonts a desktop commonly has (Lato, Liberation, URW's PostScript faces,
# DejaVu) and a Chinese face, under which the text-drawing tests run besides the run without fonts.
PIXOLUNE_FONT_SET_PACKAGES=(fonts-lato fonts-liberation2 fonts-urw-base35 fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei)

# scripts/fault-inject: libfiu's fiu-run and fiu-ctrl with their POSIX wrappers, Python for the
# checks and ImageMagick to decode every output whole.
PIXOLUNE_FAULT_PACKAGES=(fiu-utils python3 imagemagick)

# scripts/engines: a one-node Slurm with munge, sshd for hosts on loopback addresses, GNU
# parallel, and ImageMagick and Python for the job's photos and the checks.
PIXOLUNE_ENGINE_PACKAGES=(slurm-wlm munge openssh-server openssh-client parallel imagemagick python3)

# The sanitizer and fuzzer builds use clang, its runtimes and the symbolizer.
PIXOLUNE_CLANG_PACKAGES=(clang libclang-rt-14-dev llvm-14)

# scripts/fresh-root, on the host: what makes the minimal Debian 12 root and the copy of the checkout.
PIXOLUNE_FRESH_ROOT_PACKAGES=(debootstrap debian-archive-keyring git)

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

# Installs whatever Debian packages of the list (by default the program's own) are missing;
# quiet when nothing is.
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

# Configures (once) and builds a clang tree with the given CMake options; extra targets
# after "--" limit the build.
build_with_clang() {
    local dir="$1"; shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    targets=("$@")
    if [ ! -f "$dir/Makefile" ]; then
        say "Configuring $(basename "$dir")"
        # -O1 keeps the sanitizers' reports exact while the suite stays quick enough.
        CC=clang CXX=clang++ cmake -S "$PIXOLUNE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" "${options[@]}"
    fi
    say "Building $(basename "$dir")"
    local jobs
    jobs="$(nproc 2>/dev/null || echo 2)"
    if [ ${#targets[@]} -eq 0 ]; then
        cmake --build "$dir" -j "$jobs"
    else
        cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
    fi
}

# AddressSanitizer, UBSan and the fuzzers' coverage share one tree and one JUCE build.
PIXOLUNE_SANITIZE_BUILD="$PIXOLUNE_ROOT/build-sanitize"
build_sanitized() {
    build_with_clang "$PIXOLUNE_SANITIZE_BUILD" -DPIXOLUNE_SANITIZE=ON -DPIXOLUNE_FUZZ=ON -- "$@"
}

# Every finding ends the process with a report; the symbolizer names the lines.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
    export TSAN_OPTIONS="$TSAN_OPTIONS:external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer"
fi
