#!/usr/bin/env bash
# Throughput, memory and instruction count of the converter against a plain
# file copy, on generated documents.
#
#   bench/run.sh [CONVERTER]
#
# Without CONVERTER, builds the Release tree in $BUILD_DIR (default
# build-bench next to this folder) and measures the program built there. The
# generator always comes from that tree. Documents go to a temporary folder
# under $TMPDIR, removed at the end. Sizes can be changed with SIZES (MB,
# default "20 400") and CG_SIZE (MB, default 5).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build-bench}
sizes=${SIZES:-20 400}
cg_size=${CG_SIZE:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j --target crmset2rdf crmset2rdf_gen >/dev/null
prog=${1:-$build/crmset2rdf}
gen=$build/bench/gen
[ -x "$prog" ] || { echo "no converter at $prog" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/crmbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

# Best wall time in seconds of three runs of the command given.
best_of_3() {
  local best= t0 t1 d
  for _ in 1 2 3; do
    t0=$(now); "$@"; t1=$(now)
    d=$((t1 - t0))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

copy() { cat "$1" > "$2"; }
# A copy through user space, read and write in 256 KiB blocks: the floor of
# any program that has to look at every byte (cat copies inside the kernel).
rw_copy() { dd if="$1" of="$2" bs=256K status=none; }

# Peak resident set of one run, in KiB.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/rss" "$@" && cat "$work/rss"
  else
    python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
  fi
}

echo "converter: $prog"
worst_ratio=0
worst_rss=0
rss_list=
for mb in $sizes; do
  in=$work/in.crm
  "$gen" "$mb" "$in"
  bytes=$(stat -c %s "$in")
  # One run to warm the page cache for both programs alike.
  "$prog" "$in" "$work/out.rdf"
  tc=$(best_of_3 "$prog" "$in" "$work/out.rdf")
  tk=$(best_of_3 copy "$in" "$work/copy")
  td=$(best_of_3 rw_copy "$in" "$work/copy")
  kib=$(peak_kib "$prog" "$in" "$work/out.rdf")
  out_bytes=$(stat -c %s "$work/out.rdf")
  ratio=$(awk -v a="$tc" -v b="$tk" 'BEGIN { printf "%.2f", a / b }')
  awk -v mb="$mb" -v n="$bytes" -v o="$out_bytes" -v tc="$tc" -v tk="$tk" -v td="$td" -v r="$ratio" -v k="$kib" 'BEGIN {
    printf "%4s MB: input %d bytes, output %d bytes\n", mb, n, o
    printf "         converter %.3f s  %7.1f MB/s\n", tc, n / 1e6 / tc
    printf "         cat       %.3f s  %7.1f MB/s\n", tk, n / 1e6 / tk
    printf "         dd 256K   %.3f s  %7.1f MB/s  (converter %.2fx)\n", td, n / 1e6 / td, tc / td
    printf "         ratio %.2fx   peak RSS %.1f MiB\n", r, k / 1024 }'
  worst_ratio=$(awk -v a="$worst_ratio" -v b="$ratio" 'BEGIN { print (b > a) ? b : a }')
  worst_rss=$(( kib > worst_rss ? kib : worst_rss ))
  rss_list="$rss_list${rss_list:+ / }$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')"
  rm -f "$in" "$work/out.rdf" "$work/copy"
done

instr=n/a
if command -v valgrind >/dev/null; then
  in=$work/cg.crm
  "$gen" "$cg_size" "$in"
  bytes=$(stat -c %s "$in")
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$prog" "$in" "$work/cg.rdf" 2>/dev/null
  ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.out")
  instr=$(awk -v i="$ir" -v n="$bytes" 'BEGIN { printf "%.2f", i / n }')
  echo "callgrind, $cg_size MB: $ir instructions for $bytes bytes: $instr instr/byte"
else
  echo "valgrind not installed: no instruction count"
fi

verdict=$(awk -v r="$worst_ratio" -v k="$worst_rss" -v i="$instr" 'BEGIN {
  ok = r <= 1.5 && k < 8 * 1024 && (i != "n/a" && i <= 10)
  print ok ? "PASS" : "FAIL" }')
echo "SUMMARY: ratio ${worst_ratio}x (<=1.5) peak $rss_list MiB (<8) $instr instr/byte (<=10): $verdict"
[ "$verdict" = PASS ]
