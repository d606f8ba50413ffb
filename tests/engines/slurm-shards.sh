#!/usr/bin/env bash
# A one-node Slurm cluster of its own (munged, slurmctld and slurmd on ports of their own,
# all state and logs in a temporary folder) runs deploy/slurm/pixolune-shards.sbatch as a job
# array of four shares; their outputs must equal one run's, file for file, and each share's
# standard output file must be its JSON summary alone. Needs root: slurmd starts the tasks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ "$(id -u)" -eq 0 ] || fail "runs as root only (slurmd starts the job's tasks as their user)"
[ -x "$BATCH" ] || fail "no program at $BATCH"

T="$TEST_DIR"
# munged wants its socket's folders open to all and its key's folder closed to others.
chmod 755 "$T"
mkdir -p "$T/run" "$T/munge" "$T/state" "$T/spool" "$T/job"
chmod 700 "$T/munge"
head -c 1024 /dev/urandom >"$T/munge/munge.key"
chmod 400 "$T/munge/munge.key"
start_daemon munged munged --foreground --socket="$T/run/munge.sock" --key-file="$T/munge/munge.key" \
    --log-file="$T/log/munged.log" --pid-file="$T/run/munged.pid" --seed-file="$T/munge/seed"
wait_for 10 "munged's socket" test -S "$T/run/munge.sock"

read -r controller_port node_port < <(free_ports 2)
host="$(hostname -s)"
cpus="$(nproc)"
export SLURM_CONF="$T/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=pixolune-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$T/run/munge.sock
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/run/slurmctld.pid
SlurmdPidFile=$T/run/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
start_daemon slurmctld slurmctld -D -f "$SLURM_CONF"
start_daemon slurmd slurmd -D -f "$SLURM_CONF" -N "$host"
node_idle() { [ "$(timeout 5 sinfo -h -n "$host" -o %T 2>/dev/null)" = idle ]; }
wait_for 30 "the node coming up idle" node_idle

job="$T/job"
make_job "$job"

# The recipe of the README, as it stands there.
check_readme_shows "$ENGINES_ROOT/deploy/slurm/pixolune-shards.sbatch"
cd "$job"
"$ENGINES_ROOT/deploy/list-images" photos >list.txt
check_list "$job"
timeout 90 sbatch --wait --array=1-4 "$ENGINES_ROOT/deploy/slurm/pixolune-shards.sbatch" 4 >"$T/log/sbatch.out" 2>&1 \
    || fail "sbatch --wait ended with $?: $(cat "$T/log/sbatch.out"; cat shard-*.log 2>/dev/null)"

check_shares "$job" 4
for k in 1 2 3 4; do
    # The messages went to the error file: the closing line, no progress.
    grep -q "^SUCCESS: " "shard-$k.log" || fail "shard-$k.log has no closing line: $(cat "shard-$k.log")"
    ! grep -q ": [0-9][0-9]*/[0-9]" "shard-$k.log" || fail "shard-$k.log has progress lines despite --quiet"
done

# A share that failed runs again on its own and writes the same files again: its outputs
# keep the names the whole list gave them.
mine="$(python3 -c 'import json, os, sys
for f in json.load(open(sys.argv[1]))["formats"]:
    if f["name"] == "Tall":
        print("\n".join(sorted(os.path.basename(p) for p in f["written"])))' shard-3.json)"
[ -n "$mine" ] || fail "share 3 wrote no Tall outputs"
rm -rf out/Tall shard-3.json
timeout 90 sbatch --wait --array=3 "$ENGINES_ROOT/deploy/slurm/pixolune-shards.sbatch" 4 >"$T/log/sbatch.out" 2>&1 \
    || fail "the rerun of share 3 ended with $?"
[ "$(cd out/Tall && LC_ALL=C ls)" = "$mine" ] || fail "share 3 alone wrote $(ls out/Tall), not $mine"
(cd out/Tall && for f in *; do cmp "$f" "../../single/Tall/$f" || exit 1; done) || fail "share 3's rerun wrote other bytes"
python3 -m json.tool shard-3.json >/dev/null || fail "the rerun's shard-3.json is not JSON"
echo "PASS: a Slurm job array of four shares wrote what one run writes"
