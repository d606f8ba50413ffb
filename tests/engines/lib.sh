# Shared by the engine tests: a job folder, the daemons they start, and the comparison of
# the shares' outputs with one run's.
# shellcheck shell=bash

ENGINES_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BATCH="${PIXOLUNE_BATCH:-$ENGINES_ROOT/build/pixolune-batch}"
export PIXOLUNE_BATCH="$BATCH"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A temporary folder for the whole test; every daemon started with start_daemon is stopped by
# its PID and the folder removed when the test ends, however it ends.
TEST_DIR="$(mktemp -d /tmp/pixolune-engines.XXXXXX)"
DAEMON_PIDS=()
KEEP_ON_EXIT=()

stop_daemons() {
    local pid
    for pid in "${DAEMON_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # Slurm's daemons save their state before they go: give them a few seconds.
    for pid in "${DAEMON_PIDS[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    DAEMON_PIDS=()
}

cleanup() {
    local status=$?
    stop_daemons
    local undo
    for undo in "${KEEP_ON_EXIT[@]}"; do
        eval "$undo"
    done
    if [ "$status" -ne 0 ]; then
        # What the daemons said is the first thing to read when a test fails.
        local log
        for log in "$TEST_DIR"/log/*; do
            [ -f "$log" ] || continue
            echo "--- $log (last lines)" >&2
            tail -n 15 "$log" >&2
        done
    fi
    rm -rf "$TEST_DIR"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$TEST_DIR/log"

# start_daemon NAME COMMAND...: runs a daemon in the foreground mode of its own, in the
# background here, its output in log/NAME.out.
start_daemon() {
    local name="$1"
    shift
    "$@" >"$TEST_DIR/log/$name.out" 2>&1 </dev/null &
    DAEMON_PIDS+=("$!")
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls until COMMAND succeeds.
wait_for() {
    local seconds="$1" what="$2"
    shift 2
    for _ in $(seq $((seconds * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "$what did not happen within $seconds s"
}

# free_ports N: N TCP ports on the loopback that nothing listens on now.
free_ports() {
    python3 -c '
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "$1"
}

# make_job DIR: a job folder as a user has one: photos/ with images of six types whose names
# clash across folders (so across shares), beside files that are not images, and a
# Formats.xml of two small formats, one of them PNG.
make_job() {
    local dir="$1"
    mkdir -p "$dir/photos/a" "$dir/photos/b" "$dir/photos/c"
    local entry
    for entry in a/pic.jpg:90x60:red-blue b/pic.png:64x64:green-yellow b/Pic.webp:50x80:white-black \
        c/pic.tif:120x40:orange-purple a/sunset.gif:70x50:navy-pink c/wide.bmp:200x30:gray-cyan \
        a/UPPER.JPG:40x90:olive-teal; do
        IFS=: read -r name size colours <<<"$entry"
        convert -size "$size" "gradient:$colours" "$dir/photos/$name" || fail "ImageMagick could not make $name"
    done
    echo "shot on the beach" >"$dir/photos/notes.txt"
    echo "not a picture" >"$dir/photos/a/._pic.jpg"
    echo "<x:xmpmeta/>" >"$dir/photos/b/pic.xmp"
    cat >"$dir/Formats.xml" <<'EOF'
<FORMATS>
    <FORMAT Device="Small" Width="40" Height="30" />
    <FORMAT Device="Tall"  Width="20" Height="50" Type="png" />
</FORMATS>
EOF
}

# check_shares DIR N: the shares' outputs in DIR/out equal one run's file for file, each
# shard-K.json is JSON that says its share succeeded, and every output was written by one
# share only.
check_shares() {
    local dir="$1" shares="$2"
    (cd "$dir" && "$BATCH" --files-from list.txt --out single --quiet) >"$TEST_DIR/log/single.out" 2>&1 \
        || fail "the single run failed: $(cat "$TEST_DIR/log/single.out")"
    [ "$(find "$dir/single" -type f | wc -l)" -eq 14 ] || fail "the single run wrote $(find "$dir/single" -type f | wc -l) files, not 14"
    diff -r "$dir/single" "$dir/out" >&2 || fail "the shares' outputs differ from one run's"
    python3 - "$dir" "$shares" <<'EOF' || fail "the shares' summaries are wrong"
import json, os, sys
folder, shares = sys.argv[1], int(sys.argv[2])
writers = {}
for k in range(1, shares + 1):
    path = os.path.join(folder, "shard-%d.json" % k)
    with open(path, encoding="utf-8") as f:
        summary = json.load(f)  # fails when anything but the summary went into the file
    assert summary["status"] == 0 and summary["succeeded"], (path, summary)
    assert summary["shard"] == {"index": k, "count": shares}, (path, summary["shard"])
    for fmt in summary["formats"]:
        assert not fmt["failed"], (path, fmt["failed"])
        for out in fmt["written"]:
            writers.setdefault(os.path.relpath(out, os.path.join(folder, "out")), []).append(k)
expected = sorted(os.path.relpath(os.path.join(d, f), os.path.join(folder, "single"))
                  for d, _, fs in os.walk(os.path.join(folder, "single")) for f in fs)
assert sorted(writers) == expected, (sorted(writers), expected)
twice = {p: k for p, k in writers.items() if len(k) > 1}
assert not twice, twice
EOF
}

# check_list DIR: deploy/list-images listed the seven images and nothing else.
check_list() {
    local dir="$1"
    local expected
    expected="$(printf '%s\n' photos/a/UPPER.JPG photos/a/pic.jpg photos/a/sunset.gif photos/b/Pic.webp \
        photos/b/pic.png photos/c/pic.tif photos/c/wide.bmp)"
    [ "$(cat "$dir/list.txt")" = "$expected" ] || fail "deploy/list-images listed: $(cat "$dir/list.txt")"
}

# check_readme_shows FILE: the README holds FILE whole, as the recipe it shows.
check_readme_shows() {
    python3 - "$ENGINES_ROOT/README.md" "$1" <<'EOF' || fail "README.md does not show $1 as it is"
import sys
readme, script = (open(p, encoding="utf-8").read() for p in sys.argv[1:3])
assert "```sh\n" + script + "```\n" in readme
EOF
}
