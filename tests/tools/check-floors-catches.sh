#!/usr/bin/env bash
# The floor check on a small tree with planted includes: each wrong one named with its file and
# line, the allowed ones (downward, within a floor, system headers) passed over.
#
#   tests/tools/check-floors-catches.sh CHECK_SCRIPT
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

for floor in app mainscreen batch uiframework widgets resize imageio resample core resources tests; do
    mkdir -p "$tree/$floor"
done
printf '#pragma once\n\n#include "resize/ResizeJob.h"\n' > "$tree/imageio/Upward.h"
printf '#include "mainscreen/MainComponent.h"\n' > "$tree/batch/Beside.cpp"
printf '#include "tests/TestHelpers.h"\n' > "$tree/core/NoFloor.cpp"
printf '  #  include "app/Main.h"\n' > "$tree/resources/Spaced.c"
printf '#include "resize/Ok.h"\n#include "imageio/Ok.h"\n#include "core/Ok.h"\n#include <juce_core/juce_core.h>\n' > "$tree/resize/Ok.cpp"
printf '#include "resample/CanvasFit.h"\n' > "$tree/imageio/Down.h"

output="$(bash "$check" "$tree")"
status=$?
echo "$output"

fail() { echo "FAILED: $1"; exit 1; }
[ "$status" -ne 0 ] || fail "the check passed a tree with wrong includes"
for expected in "imageio/Upward.h:3: imageio/ includes resize/, a floor above it" \
                "batch/Beside.cpp:1: batch/ includes mainscreen/, a room beside it" \
                "core/NoFloor.cpp:1: includes tests/, which is no floor" \
                "resources/Spaced.c:1: resources/ includes app/, a floor above it"; do
    grep -qF "$expected" <<< "$output" || fail "not named: $expected"
done
grep -qE 'Ok\.cpp|Down\.h' <<< "$output" && fail "an allowed include was named"
[ "$(grep -c ':[0-9]*: ' <<< "$output")" -eq 4 ] || fail "more or fewer faults named than planted"
echo "the check names every planted include"
