#!/usr/bin/env bash
# Fails, naming the file and line, when a file of the program includes a floor above its own or
# beside it, or a folder that is no floor (tests/, fuzz/, ...). Arrows go only downward.
#
#   tests/tools/check-floors.sh [SOURCE_ROOT]
set -uo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"

# The floors, top first; the folders on one line are rooms beside each other.
floors=(
    "app"
    "mainscreen batch"
    "uiframework"
    "widgets"
    "resize"
    "imageio"
    "resample"
    "core resources"
)

declare -A level
for ((i = 0; i < ${#floors[@]}; ++i)); do
    for floor in ${floors[i]}; do level[$floor]=$(( ${#floors[@]} - i )); done
done

faults=0
for floor in "${!level[@]}"; do
    [ -d "$root/$floor" ] || { echo "$floor/: a floor with no folder"; faults=$((faults + 1)); continue; }
    while IFS= read -r file; do
        line=0
        while IFS= read -r text || [ -n "$text" ]; do
            line=$((line + 1))
            [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]] || continue
            target="${BASH_REMATCH[1]}"
            where="${file#"$root"/}:$line"
            if [ -z "${level[$target]:-}" ]; then
                [ -d "$root/$target" ] && { echo "$where: includes $target/, which is no floor"; faults=$((faults + 1)); }
            elif [ "${level[$target]}" -gt "${level[$floor]}" ]; then
                echo "$where: $floor/ includes $target/, a floor above it"; faults=$((faults + 1))
            elif [ "${level[$target]}" -eq "${level[$floor]}" ] && [ "$target" != "$floor" ]; then
                echo "$where: $floor/ includes $target/, a room beside it"; faults=$((faults + 1))
            fi
        done < "$file"
    done < <(find "$root/$floor" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
done

[ "$faults" -eq 0 ] || { echo "$faults include(s) against the floors"; exit 1; }
