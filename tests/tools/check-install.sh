#!/usr/bin/env bash
# Installs a build into a temporary prefix, as `cmake --install BUILD --prefix P` does for a
# user, and checks every installed file with the tool made for it.
set -euo pipefail
build="$1"
cmake="${2:-cmake}"
id=com.talvorin.Pixolune

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

icon_sizes=(16 22 24 32 48 64 128 256 512)
expected=(
    bin/Pixolune
    bin/pixolune-batch
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    share/man/man1/Pixolune.1.gz
    share/man/man1/pixolune-batch.1.gz
    share/doc/pixolune/copyright
    share/doc/pixolune/changelog.Debian.gz
)
for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done

# Exactly these files: nothing missing, and no test or bench tool among them.
installed="$(cd "$prefix" && find . -type f -printf '%P\n' | sort)"
wanted="$(printf '%s\n' "${expected[@]}" | sort)"
if [ "$installed" != "$wanted" ]; then
    fail "installed files differ from the expected ones:"
    diff <(echo "$wanted") <(echo "$installed") >&2 || true
fi

for program in Pixolune pixolune-batch; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
"$prefix/bin/pixolune-batch" --help >/dev/null || fail "the installed pixolune-batch --help did not exit with 0"

desktop="$prefix/share/applications/$id.desktop"
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refused $id.desktop"
    exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
    [ -x "$prefix/bin/$exec_program" ] || fail "the entry starts '$exec_program', which is not installed in bin/"
    icon="$(sed -n 's/^Icon=//p' "$desktop")"
    [ "$icon" = "$id" ] || fail "the entry's icon is '$icon', not $id"
fi

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused $id.metainfo.xml"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
        || fail "the metainfo does not launch $id.desktop"
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" \
        || fail "the metainfo does not name the licence GPL-3.0-or-later"
fi

# The machine-readable copyright file: the program under the GPL 3 or later, JUCE and the
# embedded fonts each with their own paragraph, and every licence it names spelt out once.
copyright="$prefix/share/doc/pixolune/copyright"
if [ -f "$copyright" ]; then
    head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "the copyright file is not in Debian's machine-readable format"
    # Each paragraph on one line, fields split by tabs.
    paragraphs="$(awk 'BEGIN { RS = ""; FS = "\n" } { line = ""; for (i = 1; i <= NF; i++) line = line $i "\t"; print line }' "$copyright")"
    grep -qP '^Files: \*\t.*License: GPL-3\+\t' <<<"$paragraphs" || fail "the copyright file does not give the program (Files: *) as GPL-3+"
    grep -qP '^Files: juce/.*License: GPL-3\t' <<<"$paragraphs" || fail "the copyright file does not cover JUCE under the GPL 3"
    grep -qP '^Files: fonts/DejaVu.*License: bitstream-vera\t' <<<"$paragraphs" || fail "the copyright file does not cover the DejaVu fonts"
    for licence in $(grep -oP '^Files:.*\tLicense: \K[^\t]+' <<<"$paragraphs" | sort -u); do
        grep -qP "(^|\t)License: \\Q$licence\\E\t \S" <<<"$paragraphs" || fail "the copyright file names $licence without its text"
    done
fi

changelog="$prefix/share/doc/pixolune/changelog.Debian.gz"
if [ -f "$changelog" ]; then
    first="$(zcat "$changelog" | head -n1)"
    [[ "$first" =~ ^pixolune\ \([0-9.]+-[0-9]+\)\  ]] || fail "the changelog starts '$first', not with the package's version"
    zcat "$changelog" | grep -qE '^ -- .+ <[^@ ]+@[^> ]+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} ' \
        || fail "the changelog has no trailer line with a maintainer and a date"
fi

for size in "${icon_sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || continue
    actual="$(identify -format '%m %wx%h' "$png")"
    [ "$actual" = "PNG ${size}x${size}" ] || fail "the ${size}x${size} icon is $actual"
done

# The manual of the batch command names every option its own help names; both manuals format
# without warnings.
manual="$prefix/share/man/man1/pixolune-batch.1.gz"
if [ -f "$manual" ]; then
    manual_text="$(zcat "$manual" | sed 's/\\-/-/g')"
    options="$("$prefix/bin/pixolune-batch" --help | grep -oE '^  -[-a-z0-9]*(, --[-a-z0-9]+)?' | tr ',' '\n' | tr -d ' ')"
    [ -n "$options" ] || fail "no options found in pixolune-batch --help"
    for option in $options; do
        # Whole options only: --shard must not be found in --shards.
        grep -qE -- "(^|[^-a-z0-9])$option([^-a-z0-9]|\$)" <<<"$manual_text" || fail "the manual does not name $option"
    done
fi
if command -v man >/dev/null; then
    for page in Pixolune pixolune-batch; do
        file="$prefix/share/man/man1/$page.1.gz"
        [ -f "$file" ] || continue
        warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)"
        [ -z "$warnings" ] || fail "the manual $page(1) formats with warnings: $warnings"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) with the installation" >&2
    exit 1
fi
echo "installed and checked: ${#expected[@]} files"
