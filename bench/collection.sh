#!/usr/bin/env bash
# A whole collection of small exports converted in one run, against the same
# statements as one large document and against one process per export.
#
#   bench/collection.sh [CONVERTER]
#
# Without CONVERTER, builds the Release tree in $BUILD_DIR (default
# build-bench next to this folder) and measures the program built there. The
# generator (bench/gen) and the timer (bench/timer) always come from that
# tree. Documents go to a temporary folder under $TMPDIR, removed at the end.
#
# Settings (environment):
#   COUNT    exports, default 10000
#   SIZE_KB  the size of each export in KiB, default 10 (each ends at the
#            first entity block boundary at or past it)
#   ROUNDS   rounds, default 5 (the best of them counts)
#   JOBS     build jobs, default 2
#
# The exports. One document of bench/gen, large enough, is cut at entity
# block boundaries into COUNT exports of SIZE_KB each, each a well-formed
# document of its own (<CRMset>, its entity blocks, </CRMset>), in folders of
# 100 (exports/000/00000.crm ...: the name order is the document's order).
# The concatenation is one document too: one <CRMset> root holding every
# export's entity blocks, in the same order.
#
# Method. One warm-up run of each configuration, then ROUNDS interleaved
# rounds; each round runs every configuration once, each into a fresh output
# (the previous one deleted before the clock starts):
#   collection   one run: CONVERTER --to nt -o OUT exports
#   one document CONVERTER --to nt all.crm OUT: the concatenation
#   xargs -P2    find exports -name '*.crm' -print0 | xargs -0 -n 1 -P 2 sh -c
#                '...': one process per export, each writing its own
#                OUTDIR/NAME.nt, as the README's folder recipe does
# The timer forks and execs the command and waits for it: wall clock time in
# ns, user and system CPU time (of its waited-for descendants too) and peak
# resident set. The best wall time of the rounds counts.
#
# Outputs. Every output is compared with the first one-document output: the
# collection's byte for byte, the per-export outputs put together in name
# order likewise (the generator's identifiers are absolute IRIs, so no base
# tells them apart; blank node labels, where there are any, are left out of
# the comparison).
#
# Prints the table and the ratios collection / one document and collection /
# xargs -P2. Exit status 0 when every run succeeded and every output matched.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build-bench}
count=${COUNT:-10000}
size_kb=${SIZE_KB:-10}
rounds=${ROUNDS:-5}
jobs=${JOBS:-2}
export LC_ALL=C

# The converter's own default number of workers, for every configuration.
unset CRMSET2RDF_THREADS CRMSET2RDF_PIECE

targets="crmset2rdf_gen crmset2rdf_timer"
[ $# -ge 1 ] || targets="crmset2rdf $targets"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target $targets >/dev/null
prog=${1:-$build/crmset2rdf}
gen=$build/bench/gen
timer=$build/bench/timer
[ -x "$prog" ] || { echo "no converter at $prog" >&2; exit 2; }
case $prog in /*) ;; *) prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog") ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/crmcollection.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The exports and their concatenation, cut from one generated document (20%
# more than needed: each export ends past its size).
mb=$(awk -v c="$count" -v k="$size_kb" 'BEGIN { printf "%.3f", c * k * 1024 * 1.2 / 1e6 + 1 }')
"$gen" "$mb" source.crm
mkdir exports
awk -v count="$count" -v size=$((size_kb * 1024)) '
  function open_export() {
    folder = sprintf("exports/%03d", n / 100)
    if (n % 100 == 0) system("mkdir -p " folder)
    file = sprintf("%s/%05d.crm", folder, n)
    printf "<CRMset>\r\n" > file
    bytes = 0
  }
  function close_export() {
    printf "</CRMset>\r\n" > file
    close(file)
    n++
  }
  BEGIN { n = 0; inside = 0; done = 0; printf "<CRMset>\r\n" > "all.crm" }
  done { next }
  /^<CRMset>/ { inside = 1; open_export(); next }
  /^<\/CRMset>/ { close_export(); done = 1; next }
  !inside { next }
  /^  <CRM_Entity>/ && bytes >= size {
    close_export()
    if (n == count) { done = 1; next }
    open_export()
  }
  { print > file; print > "all.crm"; bytes += length($0) + 1 }
  END { printf "</CRMset>\r\n" > "all.crm"; close("all.crm"); print n > "made" }
' source.crm
rm source.crm
made=$(cat made)
if [ "$made" != "$count" ]; then
  echo "the generated document gave $made exports of $count" >&2
  exit 2
fi
in_bytes=$(find exports -name '*.crm' -printf '%s\n' | awk '{ s += $1 } END { print s }')
all_bytes=$(stat -c %s all.crm)
sync

confs="collection single xargs"
declare -A label=(
  [collection]="collection: -o OUT exports"
  [single]="one document: all.crm OUT"
  [xargs]="xargs -P2, one process per export")

# CONF REPORT: one timed run into a fresh output.
run_conf() {
  case $1 in
    collection)
      rm -f out.nt
      "$timer" "$2" "$prog" --to nt -o out.nt exports ;;
    single)
      rm -f out.nt
      "$timer" "$2" "$prog" --to nt all.crm out.nt ;;
    xargs)
      rm -rf outdir; mkdir outdir
      "$timer" "$2" sh -c 'find exports -name "*.crm" -print0 |
        xargs -0 -r -n 1 -P 2 sh -c '\''o=${3##*/}; exec "$1" --to nt "$3" "$2/${o%.crm}.nt"'\'' sh "$1" outdir' \
        sh "$prog" ;;
  esac
}

# The output of a run, as one N-Triples stream in name order.
output_of() {
  case $1 in
    xargs) find outdir -name '*.nt' | sort | tr '\n' '\0' | xargs -0 -r cat ;;
    *) cat out.nt ;;
  esac
}

same_as_reference() {  # CONF: 0 when its output is the reference's
  if output_of "$1" | cmp -s - reference.nt; then return 0; fi
  grep -q '_:' reference.nt || return 1
  # Blank node labels may differ between documents: compare without them.
  cmp -s <(output_of "$1" | sed -E 's/_:[A-Za-z0-9_-]+/_:/g') <(sed -E 's/_:[A-Za-z0-9_-]+/_:/g' reference.nt)
}

declare -A best user sys rss times failed differs
for c in $confs; do
  best[$c]=; user[$c]=0; sys[$c]=0; rss[$c]=0; times[$c]=; failed[$c]=0; differs[$c]=0
done

echo "converter: $prog"
echo "$count exports of about $size_kb KiB ($in_bytes bytes), their concatenation $all_bytes bytes;" \
  "rounds: $rounds, $(nproc) processors"

# The reference: the one-document output, which also warms the page cache.
if ! "$prog" --to nt all.crm reference.nt 2>stderr; then
  echo "converting the concatenation failed: $(head -c 300 stderr)" >&2
  exit 1
fi
out_bytes=$(stat -c %s reference.nt)
for c in $confs; do run_conf "$c" warm >/dev/null 2>&1 || true; done

for r in $(seq 1 "$rounds"); do
  for c in $confs; do
    rm -f report
    status=0
    run_conf "$c" report >stdout 2>stderr || status=$?
    ns=; us=0; ss=0; kib=0
    [ ! -s report ] || read -r ns us ss kib <report
    [ -n "$ns" ] || status=${status/#0/2}
    if [ "$status" != 0 ]; then
      failed[$c]=1
      echo "round $r, ${label[$c]}: exit status $status: $(head -c 300 stderr)" >&2
      continue
    fi
    same_as_reference "$c" || differs[$c]=1
    times[$c]="${times[$c]} $ns"
    if [ -z "${best[$c]}" ] || [ "$ns" -lt "${best[$c]}" ]; then
      best[$c]=$ns; user[$c]=$us; sys[$c]=$ss
    fi
    [ "$kib" -le "${rss[$c]}" ] || rss[$c]=$kib
  done
done
rm -rf out.nt outdir

echo
printf '  %-36s %8s %8s %8s %8s %8s %9s  %s\n' configuration "best s" "median s" "MB/s" "user s" "sys s" \
  "peak MiB" output
for c in $confs; do
  if [ -z "${best[$c]}" ]; then
    printf '  %-36s %s\n' "${label[$c]}" "failed"
    continue
  fi
  if [ "${differs[$c]}" = 1 ]; then same=DIFFERS; else same=identical; fi
  [ "${failed[$c]}" = 0 ] || same="$same, a run failed"
  med=$(printf '%s\n' ${times[$c]} | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
  awk -v l="${label[$c]}" -v t="${best[$c]}" -v m="$med" -v n="$in_bytes" -v u="${user[$c]}" -v s="${sys[$c]}" \
      -v k="${rss[$c]}" -v o="$same" 'BEGIN {
    printf "  %-36s %8.4f %8.4f %8.1f %8.3f %8.3f %9.2f  %s\n", l, t / 1e9, m / 1e9, n * 1e3 / t, u / 1e6, s / 1e6,
      k / 1024, o }'
done
echo "  output: $out_bytes bytes of N-Triples"

ratio() {  # A B: A's best time over B's
  if [ -n "${best[$1]}" ] && [ "${failed[$1]}" = 0 ] && [ -n "${best[$2]}" ] && [ "${failed[$2]}" = 0 ]; then
    awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.2f", a / b }'
  else
    echo n/a
  fi
}
echo
echo "collection / one document: $(ratio collection single)"
echo "collection / xargs -P2: $(ratio collection xargs)"

status=0
for c in $confs; do
  { [ -n "${best[$c]}" ] && [ "${failed[$c]}" = 0 ] && [ "${differs[$c]}" = 0 ]; } || status=1
done
exit $status
