#!/usr/bin/env bash
# Weak scaling of the map fit on MPI ranks: 1, 2, 4 and 8 ranks of 2 threads each, the same
# pixels per rank; prints each run's line and the parallel efficiency (spectra per second per
# rank against one rank). Usage: bench/mpi/map_ranks.sh [BUILD_DIR] (default build).
# VARELIX_BENCH_PIXELS_PER_RANK sets the pixels per rank (default 2,000).
set -euo pipefail
build=${1:-build}
prog="$build/bench/map_ranks"
[ -x "$prog" ] || { echo "build the map_ranks target first ($prog)" >&2; exit 1; }
extra=(--oversubscribe --bind-to none)
[ "$(id -u)" -eq 0 ] && extra+=(--allow-run-as-root)
base=""
for n in 1 2 4 8; do
  line=$(mpirun "${extra[@]}" -np "$n" "$prog" --threads 2)
  echo "$line"
  rate=$(sed -E 's/.*spectra\/s per rank ([0-9.]+).*/\1/' <<<"$line")
  [ -z "$base" ] && base=$rate
  awk -v r="$rate" -v b="$base" -v n="$n" 'BEGIN { printf "  efficiency at %d ranks: %.1f %%\n", n, 100 * r / b }'
done
