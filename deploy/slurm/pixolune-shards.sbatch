#!/bin/sh
# One pixolune-batch job as a Slurm job array, one share of the list a task. From the
# folder that holds list.txt (made by deploy/list-images), on a file system every node sees:
#   sbatch --array=1-8 pixolune-shards.sbatch 8
# The argument is N, the number of shares; a failed share K runs again on its own with
# sbatch --array=K pixolune-shards.sbatch 8. Standard output and standard error go to files
# of their own, so shard-K.json holds the JSON summary alone and shard-K.log the messages.
#SBATCH --job-name=pixolune-batch
#SBATCH --output=shard-%a.json
#SBATCH --error=shard-%a.log
exec "${PIXOLUNE_BATCH:-/usr/bin/pixolune-batch}" --files-from list.txt \
    --shard "$SLURM_ARRAY_TASK_ID/$1" --out out --summary json --quiet
