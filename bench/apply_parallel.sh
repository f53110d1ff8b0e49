#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times "Kestrel /Apply" against "wimlib-imagex apply" (and "7zz x" where the
# 7zip package provides it) on one generated tree captured as an LZX WIM and
# as a solid LZMS ESD, on one processor and on two (taskset), alternating the
# programs run by run, and prints the median wall times, how many times as
# fast as wimlib-imagex Kestrel is, and how Kestrel scales from one processor
# to two. The tree: a few thousand small files, some large ones, duplicates
# and hard links.
#
# usage: bench/apply_parallel.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  build folder holding x64/Kestrel (default: build)
#   SIZE_MB    size of the generated tree (default: 512; 1024 takes about 12
#              minutes on two processors, most of it capturing the ESD)
#   RUNS       environment: runs of each command, the median counts (3)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
size=${2:-512}
kestrel=$(cd "$build/x64" && pwd)/Kestrel
[ -x "$kestrel" ] || { echo "no $kestrel: build the Kestrel target first" >&2; exit 1; }
command -v wimlib-imagex >/dev/null || { echo "wimlib-imagex is not installed" >&2; exit 1; }
runs=${RUNS:-3}
threads=$(nproc)
sevenzip=$(command -v 7zz || true)
[ -n "$sevenzip" ] || echo "7zz not found (package 7zip): its column is skipped" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-applybench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/gentree.py" "$work/tree" "$size" --small 4000 --copies 200 --hardlinks 200
# A private home: the program's settings and temporary folder stay in here.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_STATE_HOME=$work/home/.state
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME"
"$kestrel" /WimTemp "$work/temp"

. "$here/pairtimer.sh"

wimlib-imagex capture "$work/tree" "$work/src.wim" bench --compress=lzx --threads="$threads" >/dev/null
wimlib-imagex capture "$work/tree" "$work/src.esd" bench --solid --threads="$threads" >/dev/null
rm -rf "$work/tree"
sync

# median NAME CPUS IMAGE: runs each program $runs times under taskset, in
# turn, and prints one line: the median wall seconds of each and the ratios.
median_line() {
  local name=$1 cpus=$2 image=$3
  local results=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"; sync
    results+=("K $(taskset -c "$cpus" bash -c '. "$1"; timed "${@:2}"' _ "$here/pairtimer.sh" \
      "$kestrel" /Apply "$image,1" "$work/out" /NotAcl)")
    rm -rf "$work/out"; sync
    results+=("W $(taskset -c "$cpus" bash -c '. "$1"; timed "${@:2}"' _ "$here/pairtimer.sh" \
      wimlib-imagex apply "$image" 1 "$work/out")")
    if [ -n "$sevenzip" ]; then
      rm -rf "$work/out"; sync
      results+=("Z $(taskset -c "$cpus" bash -c '. "$1"; timed "${@:2}"' _ "$here/pairtimer.sh" \
        "$sevenzip" x -y -o"$work/out" "$image")")
    fi
  done
  rm -rf "$work/out"
  printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
walls = {}
for line in sys.stdin:
    who, wall, _cpu = line.split()
    walls.setdefault(who, []).append(float(wall))
k, w = statistics.median(walls["K"]), statistics.median(walls["W"])
z = statistics.median(walls["Z"]) if "Z" in walls else None
print("%-5s %-4s %9.2f %9.2f %9s %8.2fx %8s" % (sys.argv[1], sys.argv[2], k, w,
      "%.2f" % z if z else "-", w / k, "%.2fx" % (z / k) if z else "-"))
print("%s %s %f" % (sys.argv[1], sys.argv[2], k), file=open(sys.argv[3], "a"))
' "$name" "$cpus" "$work/kestrel.times"
}

echo "tree: $size MB, $runs runs each, medians; speed-up = other's time / Kestrel's time"
# Other work on the machine takes processors from both sides alike, but
# less from one thread than from two: the load says how far to trust it.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %-4s %9s %9s %9s %9s %8s\n' image cpus 'Kestrel s' 'imagex s' '7zz s' 'vs imagex' 'vs 7zz'
for image in wim esd; do
  for cpus in 0 0,1; do
    median_line "$image" "$cpus" "$work/src.$image"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Kestrel from one processor to two:"
python3 -c '
import sys
times = {}
for line in open(sys.argv[1]):
    image, cpus, k = line.split()
    times[(image, cpus)] = float(k)
for image in ("wim", "esd"):
    print("%-5s %.2fx" % (image, times[(image, "0")] / times[(image, "0,1")]))
' "$work/kestrel.times"
