#!/usr/bin/env bash
# Builds the Debian package of a build (as scripts/package does) into a temporary folder and
# runs lintian over it: any error or warning fails, except the tags accepted below, each with
# its reason. Info-level tags are shown, not failed on. Also run by scripts/package, with a
# folder to keep the package in.
#   check-package.sh BUILD [CPACK] [OUTPUT FOLDER]
set -euo pipefail
build="$1"
cpack="${2:-cpack}"
out="${3:-}"

# Accepted tags: why each says nothing about this package.
accepted=(
    # The package is built for its users, not uploaded to Debian, so no ITP bug exists to close.
    initial-upload-closes-no-bugs
)

if [ -z "$out" ]; then
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
rm -f "$out"/pixolune_*.deb
(cd "$build" && "$cpack" -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb="$(ls "$out"/pixolune_*.deb)"

# A build with no DEBEMAIL, DEBFULLNAME or git identity (a bare root, env -i) names its builder
# by user and host: there is no real address to give, which a release build sets. Only then are
# the address's own tags accepted.
if dpkg-deb -f "$deb" Maintainer | grep -q '^Pixolune builder <'; then
    accepted+=(bogus-mail-host bogus-mail-host-in-debian-changelog root-in-contact)
fi

accepted_list="$(IFS=,; echo "${accepted[*]}")"
status=0
lintian --fail-on error,warning --suppress-tags "$accepted_list" --display-info --tag-display-limit 0 \
    "$deb" >"$out/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$out/lintian.log" || true
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' "$out/lintian.log"; then
    echo "FAIL: lintian reports errors or warnings about $(basename "$deb") (status $status; accepted: $accepted_list)" >&2
    exit 1
fi
echo "lintian: no errors or warnings about $(basename "$deb") beyond the accepted ($accepted_list)"
