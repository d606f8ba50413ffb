#!/usr/bin/env bash
# GNU parallel shares one job across three ssh "hosts": one sshd of its own on the loopback
# addresses 127.0.0.2 to 127.0.0.4, a port of its own, a throw-away host key and user key,
# its configuration in a temporary folder. deploy/parallel/pixolune-shards runs as the README
# shows it; the outputs must equal one run's file for file, and each share must have run on
# its own host, in the job's folder. Needs root: sshd logs its users in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ "$(id -u)" -eq 0 ] || fail "runs as root only (sshd logs its users in)"
[ -x "$BATCH" ] || fail "no program at $BATCH"

S="$TEST_DIR/ssh"
mkdir -p "$S"
chmod 700 "$S"
ssh-keygen -q -t ed25519 -N '' -C pixolune-test-host -f "$S/host_key"
ssh-keygen -q -t ed25519 -N '' -C pixolune-test-user -f "$S/user_key"
cp "$S/user_key.pub" "$S/authorized_keys"
echo "pixolune-test-host $(cat "$S/host_key.pub")" >"$S/known_hosts"

# sshd needs its privilege separation folder, which Debian makes only when it starts the service.
if [ ! -d /run/sshd ]; then
    mkdir -p /run/sshd
    chmod 755 /run/sshd
    KEEP_ON_EXIT+=("rmdir /run/sshd 2>/dev/null || true")
fi

read -r port < <(free_ports 1)
cat >"$S/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.2
ListenAddress 127.0.0.3
ListenAddress 127.0.0.4
HostKey $S/host_key
PidFile $S/sshd.pid
AuthorizedKeysFile $S/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
LogLevel VERBOSE
MaxStartups 30
EOF
start_daemon sshd /usr/sbin/sshd -D -e -f "$S/sshd_config"

cat >"$S/config" <<EOF
Host host1
    HostName 127.0.0.2
Host host2
    HostName 127.0.0.3
Host host3
    HostName 127.0.0.4
Host *
    Port $port
    User root
    IdentityFile $S/user_key
    IdentitiesOnly yes
    HostKeyAlias pixolune-test-host
    UserKnownHostsFile $S/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
    ConnectTimeout 5
    LogLevel ERROR
EOF
# The recipe names the hosts only; how to reach them is ssh's business, given to parallel here.
export PARALLEL_SSH="ssh -F $S/config"
wait_for 10 "an ssh login on each host" sh -c "for h in host1 host2 host3; do $PARALLEL_SSH \$h true || exit 1; done"

job="$TEST_DIR/job"
make_job "$job"

# Each share says where it ran: the program named by the recipe is, here, a wrapper that notes
# the address ssh reached and the folder it ran in, then runs the program.
cat >"$TEST_DIR/batch-on-host" <<EOF
#!/bin/sh
echo "\${SSH_CONNECTION:-not over ssh} | \$PWD | \$*" >>"$TEST_DIR/ran-on"
exec "$BATCH" "\$@"
EOF
chmod +x "$TEST_DIR/batch-on-host"

check_readme_shows "$ENGINES_ROOT/deploy/parallel/pixolune-shards"
cd "$job"
"$ENGINES_ROOT/deploy/list-images" photos >list.txt
check_list "$job"
PIXOLUNE_BATCH="$TEST_DIR/batch-on-host" timeout 90 "$ENGINES_ROOT/deploy/parallel/pixolune-shards" host1,host2,host3 \
    >"$TEST_DIR/log/parallel.out" 2>&1 || fail "the recipe ended with $?: $(cat "$TEST_DIR/log/parallel.out")"

check_shares "$job" 3
python3 - "$TEST_DIR/ran-on" "$job" <<'EOF' || fail "the shares did not run one on each host: $(cat "$TEST_DIR/ran-on")"
import sys
runs = [line.rstrip("\n").split(" | ") for line in open(sys.argv[1])]
hosts = sorted(where.split()[2] for where, _, _ in runs)
assert hosts == ["127.0.0.2", "127.0.0.3", "127.0.0.4"], hosts
assert all(folder == sys.argv[2] for _, folder, _ in runs), runs
assert sorted(args.split("--shard ")[1].split()[0] for _, _, args in runs) == ["1/3", "2/3", "3/3"], runs
EOF
grep -q "^SUCCESS: " "$TEST_DIR/log/parallel.out" || fail "the shares' messages did not come back: $(cat "$TEST_DIR/log/parallel.out")"
echo "PASS: GNU parallel across three ssh hosts wrote what one run writes"
