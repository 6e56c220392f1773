#!/usr/bin/env bash
# Throughput, memory and instruction count of the converter against a plain
# read/write copy and against the physical floor of its output, on two kinds
# of generated documents, with the targets checked in one run.
#
#   bench/run.sh [CONVERTER]
#
# Without CONVERTER, builds the Release tree in $BUILD_DIR (default
# build-bench next to this folder) and measures the program built there. The
# generator (bench/gen), the reference copy (bench/copy), the floor
# (bench/floor) and the timer (bench/timer) always come from that tree.
# Documents go to a temporary folder under $TMPDIR, removed at the end.
#
# Settings (environment):
#   SIZES    document sizes in MB (10^6 bytes), default "20 400"
#   KINDS    document kinds, default "catalogue dense": the museum catalogue
#            of bench/gen, and its denser export (gen --dense: many small
#            entity blocks, short texts, mostly references, nested
#            descriptions two levels deep)
#   ROUNDS   rounds per size, default 10 (this machine is a shared virtual one:
#            single runs vary by a third, the best of many does not)
#   CG_SIZE  size in MB of the documents counted by callgrind, default 5
#
# Method. For every kind and size, one warm-up run of each program, then
# ROUNDS interleaved rounds; each round runs every configuration once:
#   copy            bench/copy IN OUT: read() into a 256 KiB buffer, write()
#                   it out; the reference of the ratios
#   copy, 2 cores   the same under taskset -c 0,1 (for information)
#   default         the converter with its default number of workers
#   2 cores         the converter under taskset -c 0,1
#   1 worker        the converter with CRMSET2RDF_THREADS=1
#   pipe            cat IN | converter /dev/stdin OUT, default workers
#   ntriples        the converter with --to ntriples --base B, default workers
#   ntriples, 1     the same with CRMSET2RDF_THREADS=1
#   rdfxml-utf8     the converter with --to rdfxml-utf8, default workers
#   turtle          the converter with --to turtle, default workers
#   floor           bench/floor: the converter's output, already in memory,
#                   written into a fresh file in 256 KiB blocks (the time of
#                   the write alone)
# and, once per kind and size after the rounds, the route that the output
# formats replace: rapper -i rdfxml -o ntriples of the default output (when
# rapper is installed; RAPPER=0 leaves it out).
# Every run writes a new output file (the previous one is deleted before the
# clock starts). The timer forks and execs the program and waits for it:
# wall clock time in ns, user and system CPU time and peak resident set of
# that process only (for the pipe, of the shell that runs cat and the
# converter, the largest of them). The best wall time of the rounds counts;
# the peak resident set is the largest of the rounds. Every converter output
# is compared byte for byte with the first output of the first configuration
# of its format at the same size (rdfxml-utf8's also with the iconv recipe
# applied to the RDF/XML output), and the copy's output with its input.
#
# Targets (ratios at the largest size of each kind, memory at every size):
#   default    at most 1.15 times the floor
#   2 cores    at most 2.5 times the copy
#   1 worker   at most 3.5 times the copy, and at most 7 user-space
#              instructions per input byte (callgrind, CG_SIZE document of
#              each kind, CRMSET2RDF_THREADS=1, total over all threads)
#   pipe       at most 1.3 times the default configuration on the file
#   ntriples   at most 3 times the default (RDF/XML) time
#   rdfxml-utf8 at most 1.3 times the default time
#   memory     every converter configuration's peak resident set within the
#              bound its settings give (docs/performance.md, "Memory"), and flat between
#              the smallest and the largest size: the largest size's peak at
#              most max(2 MiB, 25%) above the smallest size's
#   output     byte-identical across all converter configurations of a
#              format, rdfxml-utf8 the iconv recipe of the RDF/XML output
# A target that cannot be measured (valgrind or taskset missing, only one
# size) counts as failed. Exit status 0 only when every target passes.
#
# Needs valgrind and taskset (util-linux); when missing and running as root
# with apt-get, they are installed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build-bench}
sizes=$(printf '%s\n' ${SIZES:-20 400} | sort -n | tr '\n' ' ' | sed 's/ $//')
rounds=${ROUNDS:-10}
cg_size=${CG_SIZE:-5}
kinds=${KINDS:-catalogue dense}
small=$(printf '%s\n' $sizes | head -n 1)
large=$(printf '%s\n' $sizes | tail -n 1)

# The default configuration is the converter's own default.
unset CRMSET2RDF_THREADS

need() {  # COMMAND PACKAGE: 0 when COMMAND is (or could be made) available
  command -v "$1" >/dev/null && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing $2 for $1" >&2
    { apt-get install -y "$2" || { apt-get update && apt-get install -y "$2"; }; } >/dev/null 2>&1 || true
  fi
  command -v "$1" >/dev/null && return 0
  echo "$1 not installed ($2): not measured" >&2
  return 1
}
have_valgrind=0; need valgrind valgrind && have_valgrind=1
have_taskset=0; need taskset util-linux && have_taskset=1

targets="crmset2rdf_gen crmset2rdf_copy crmset2rdf_timer crmset2rdf_floor"
[ $# -ge 1 ] || targets="crmset2rdf $targets"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j --target $targets >/dev/null
prog=${1:-$build/crmset2rdf}
gen=$build/bench/gen
copy=$build/bench/copy
timer=$build/bench/timer
floor=$build/bench/floor
[ -x "$prog" ] || { echo "no converter at $prog" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/crmbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

confs="copy copy2 default two one pipe nt nt1 utf8 ttl floor"
[ $have_taskset = 1 ] || confs="copy default one pipe nt nt1 utf8 ttl floor"
declare -A label=(
  [copy]="copy (256 KiB read/write)"
  [copy2]="copy, taskset -c 0,1"
  [default]="converter, default workers"
  [two]="converter, taskset -c 0,1"
  [one]="converter, CRMSET2RDF_THREADS=1"
  [pipe]="converter, cat IN | (default)"
  [nt]="--to ntriples, default workers"
  [nt1]="--to ntriples, 1 worker"
  [utf8]="--to rdfxml-utf8, default workers"
  [ttl]="--to turtle, default workers"
  [floor]="floor: output from memory to file")
base=http://collections.example.org/
# The format of each converter configuration, and the configuration whose
# first output the others of that format are compared with. The floor writes
# the RDF/XML output.
format_of() { case $1 in nt|nt1) echo nt ;; utf8) echo utf8 ;; ttl) echo ttl ;; *) echo rdf ;; esac; }
declare -A first_of=([rdf]=default [nt]=nt [utf8]=utf8 [ttl]=ttl)
rapper_route=0
[ "${RAPPER:-1}" = 0 ] || ! command -v rapper >/dev/null || rapper_route=1

# The workers the converter starts by default: the cores it may use, at most 8.
default_workers=$(nproc); [ "$default_workers" -le 8 ] || default_workers=8

# The bound on the peak resident set in KiB for WORKERS and a file read at
# offsets (DIRECT 1) or through the reader thread (0), with the default piece
# size: the formula of "Memory" in docs/performance.md.
bound_kib() {  # WORKERS DIRECT
  awk -v n="$1" -v d="$2" 'BEGIN {
    K = 1024; M = K * K; p = 512 * K; b = (n >= 2) ? 256 * K : 64 * K; f = 64 * K; o = 256 * K
    k = d ? 2 : 1
    a = (n == 1) ? 4 * b : (k * (n + 1) * p > 4 * b ? k * (n + 1) * p : 4 * b)
    if (d) inp = n * (b + 16) + 64 * K
    else inp = a + (n + 4 + (n > 1 ? 12 : 0)) * (b + 272) + 2 * (b + 272)
    out = 2 * a + 2 * n * f + M + o + 10 * f
    base = 6 * M + n * 160 * K
    printf "%d", (inp + out + base) / K }'
}
declare -A bound=(
  [default]=$(bound_kib "$default_workers" $((default_workers > 1)))
  [two]=$(bound_kib 2 1)
  [one]=$(bound_kib 1 0)
  [pipe]=$(bound_kib "$default_workers" 0)
  [nt]=$(bound_kib "$default_workers" $((default_workers > 1)))
  [nt1]=$(bound_kib 1 0)
  [utf8]=$(bound_kib "$default_workers" $((default_workers > 1)))
  [ttl]=$(bound_kib "$default_workers" $((default_workers > 1))))

# CONF IN OUT REPORT: one timed run.
run_conf() {
  case $1 in
    copy) "$timer" "$4" "$copy" "$2" "$3" ;;
    copy2) taskset -c 0,1 "$timer" "$4" "$copy" "$2" "$3" ;;
    default) "$timer" "$4" "$prog" "$2" "$3" ;;
    two) taskset -c 0,1 "$timer" "$4" "$prog" "$2" "$3" ;;
    one) CRMSET2RDF_THREADS=1 "$timer" "$4" "$prog" "$2" "$3" ;;
    pipe) "$timer" "$4" sh -c 'cat "$1" | "$2" /dev/stdin "$3"' sh "$2" "$prog" "$3" ;;
    nt) "$timer" "$4" "$prog" --to ntriples --base "$base" "$2" "$3" ;;
    nt1) CRMSET2RDF_THREADS=1 "$timer" "$4" "$prog" --to ntriples --base "$base" "$2" "$3" ;;
    utf8) "$timer" "$4" "$prog" --to rdfxml-utf8 "$2" "$3" ;;
    ttl) "$timer" "$4" "$prog" --to turtle "$2" "$3" ;;
    floor) "$floor" "$4" "$ref" "$3" ;;
  esac
}

declare -A best user sys rss times failed differs out_bytes in_bytes rapper_ns

echo "converter: $prog"
echo "rounds: $rounds, sizes: $sizes MB, $(nproc) processors"
for kind in $kinds; do
for mb in $sizes; do
  key=$kind/$mb
  in=$work/in.crm
  ref=$work/ref.rdf
  rm -f "$work"/ref.*
  if [ "$kind" = dense ]; then "$gen" --dense "$mb" "$in"; else "$gen" "$mb" "$in"; fi
  sync
  in_bytes[$key]=$(stat -c %s "$in")
  # Warm-up: the page cache holds the input for every program alike.
  "$copy" "$in" "$work/warm"; rm -f "$work/warm"
  "$prog" "$in" "$work/warm" || true; rm -f "$work/warm"
  for c in $confs; do
    best[$key,$c]=; user[$key,$c]=0; sys[$key,$c]=0; rss[$key,$c]=0; times[$key,$c]=
    failed[$key,$c]=0; differs[$key,$c]=0
  done
  for r in $(seq 1 "$rounds"); do
    for c in $confs; do
      out=$work/out.$r.$c
      rm -f "$out"
      rm -f "$work/report"
      status=0
      if [ "$c" = floor ] && [ ! -e "$ref" ]; then continue; fi
      run_conf "$c" "$in" "$out" "$work/report" 2>"$work/stderr" || status=$?
      ns=; us=0; ss=0; kib=0
      [ ! -s "$work/report" ] || read -r ns us ss kib <"$work/report"
      [ -n "$ns" ] || status=${status/#0/2}
      if [ "$status" != 0 ]; then
        failed[$key,$c]=1
        echo "$key MB, ${label[$c]}: exit status $status: $(head -c 300 "$work/stderr")" >&2
        rm -f "$out"
        continue
      fi
      case $c in
        copy*) cmp -s "$in" "$out" || differs[$key,$c]=1 ;;
        floor) ;;
        *)
          f=$(format_of "$c")
          fref=$work/ref.$f
          if [ ! -e "$fref" ] && [ "$c" = "${first_of[$f]}" ]; then
            mv "$out" "$fref"
            out_bytes[$key,$f]=$(stat -c %s "$fref")
          elif [ -e "$fref" ]; then
            cmp -s "$fref" "$out" || differs[$key,$c]=1
          fi ;;
      esac
      rm -f "$out"
      times[$key,$c]="${times[$key,$c]} $ns"
      if [ -z "${best[$key,$c]}" ] || [ "$ns" -lt "${best[$key,$c]}" ]; then
        best[$key,$c]=$ns; user[$key,$c]=$us; sys[$key,$c]=$ss
      fi
      [ "$kib" -le "${rss[$key,$c]}" ] || rss[$key,$c]=$kib
    done
  done
  # Without a first output of a format there was nothing to compare with.
  for c in $confs; do
    case $c in copy*) continue ;; esac
    [ -e "$work/ref.$(format_of "$c")" ] || failed[$key,$c]=1
  done
  # rdfxml-utf8 is the iconv recipe applied to the RDF/XML output.
  if [ -e "$work/ref.rdf" ] && [ -e "$work/ref.utf8" ]; then
    iconv -f ISO-8859-7 -t UTF-8 "$work/ref.rdf" | sed '1s/encoding="ISO-8859-7"/encoding="UTF-8"/' |
      cmp -s - "$work/ref.utf8" || differs[$key,utf8]=1
  fi
  # The route the formats replace: rapper from the RDF/XML output, once.
  if [ $rapper_route = 1 ] && [ -e "$work/ref.rdf" ]; then
    rapper_ns[$key]=
    if "$timer" "$work/report" sh -c 'exec rapper -q -i rdfxml -o ntriples "$1" "$2" > "$3"' sh \
         "$work/ref.rdf" "$base" "$work/rapper.nt" 2>"$work/stderr"; then
      read -r ns us ss kib <"$work/report"
      rapper_ns[$key]=$ns
      if [ -e "$work/ref.nt" ] && [ "$(wc -l <"$work/rapper.nt")" != "$(wc -l <"$work/ref.nt")" ]; then
        echo "$key MB: rapper's triples and ours differ in number" >&2
      fi
    else
      echo "$key MB, rapper: failed: $(head -c 300 "$work/stderr")" >&2
    fi
    rm -f "$work/rapper.nt"
  fi
  rm -f "$in" "$work"/ref.*

  echo
  printf '%s, %s MB: input %s bytes, output %s bytes (ntriples %s, rdfxml-utf8 %s, turtle %s)\n' \
    "$kind" "$mb" "${in_bytes[$key]}" "${out_bytes[$key,rdf]:-?}" "${out_bytes[$key,nt]:-?}" \
    "${out_bytes[$key,utf8]:-?}" "${out_bytes[$key,ttl]:-?}"
  printf '  %-36s %8s %8s %8s %6s %6s %7s %7s %7s %9s  %s\n' \
    configuration "best s" "median s" "MB/s" copy floor default "user s" "sys s" "peak MiB" output
  for c in $confs; do
    if [ -z "${best[$key,$c]}" ]; then
      printf '  %-36s %s\n' "${label[$c]}" "failed"
      continue
    fi
    if [ "${differs[$key,$c]}" = 1 ]; then same=DIFFERS; else same=identical; fi
    [ "$c" != floor ] || same="(the output)"
    [ "${failed[$key,$c]}" = 0 ] || same="$same, a run failed"
    med=$(printf '%s\n' ${times[$key,$c]} | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
    # The ratio to the default configuration, for the other converter runs.
    d=0
    case $c in copy*|floor|default) ;; *) d=${best[$key,default]:-0} ;; esac
    awk -v l="${label[$c]}" -v t="${best[$key,$c]}" -v m="$med" -v b="${best[$key,copy]:-0}" \
        -v fl="${best[$key,floor]:-0}" -v d="$d" -v n="${in_bytes[$key]}" \
        -v u="${user[$key,$c]}" -v s="${sys[$key,$c]}" -v k="${rss[$key,$c]}" -v o="$same" 'BEGIN {
      printf "  %-36s %8.4f %8.4f %8.1f %6s %6s %7s %7.3f %7.3f %9.2f  %s\n", l, t / 1e9, m / 1e9, n * 1e3 / t,
        (b > 0) ? sprintf("%.2f", t / b) : "-", (fl > 0) ? sprintf("%.2f", t / fl) : "-",
        (d > 0) ? sprintf("%.2f", t / d) : "-", u / 1e6, s / 1e6, k / 1024, o }'
  done
  if [ -n "${rapper_ns[$key]:-}" ]; then
    awk -v t="${rapper_ns[$key]}" -v d="${best[$key,default]:-0}" -v n="${best[$key,nt]:-0}" 'BEGIN {
      printf "  rapper -i rdfxml -o ntriples of the output: %.3f s; with the conversion %.3f s, %s times --to ntriples\n",
        t / 1e9, (t + d) / 1e9, (n > 0) ? sprintf("%.1f", (t + d) / n) : "-" }'
  fi
done
done

declare -A instr
if [ $have_valgrind = 1 ]; then
  for kind in $kinds; do
    instr[$kind]=n/a
    in=$work/cg.crm
    if [ "$kind" = dense ]; then "$gen" --dense "$cg_size" "$in"; else "$gen" "$cg_size" "$in"; fi
    bytes=$(stat -c %s "$in")
    if CRMSET2RDF_THREADS=1 valgrind --tool=callgrind --separate-threads=no \
         --callgrind-out-file="$work/cg.out" "$prog" "$in" "$work/cg.rdf" 2>/dev/null; then
      ir=$(awk '/^totals:/ { t = $2 } /^summary:/ { s = $2 } END { print (t != "") ? t : s }' "$work/cg.out")
      instr[$kind]=$(awk -v i="$ir" -v n="$bytes" 'BEGIN { printf "%.2f", i / n }')
      echo
      echo "callgrind, $kind, $cg_size MB, CRMSET2RDF_THREADS=1: $ir instructions (all threads) for $bytes bytes: ${instr[$kind]} instr/byte"
    else
      echo "callgrind run failed: no instruction count" >&2
    fi
    # The share of the elements the tag loop's fast path took.
    "$build/bench/fastshare" "$in" || echo "fastshare failed" >&2
    rm -f "$in" "$work/cg.rdf" "$work/cg.out"
  done
fi

# The verdicts.
all=PASS
summary=
verdict() {  # TEXT OK
  local v=FAIL
  [ "$2" = 1 ] && v=PASS
  [ "$v" = PASS ] || all=FAIL
  summary="$summary${summary:+; }$1 $v"
}
ratio_of() {  # KEY CONF BASE LIMIT: prints "RATIO OK", CONF's best time over BASE's
  if [ -n "${best[$1,$2]:-}" ] && [ "${failed[$1,$2]}" = 0 ] && [ -n "${best[$1,$3]:-}" ]; then
    awk -v t="${best[$1,$2]}" -v b="${best[$1,$3]}" -v l="$4" 'BEGIN {
      r = t / b; printf "%.2fx %d", r, (r <= l) }'
  else
    echo "n/a 0"
  fi
}
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

for kind in $kinds; do
  key=$kind/$large
  read -r rd ok <<<"$(ratio_of "$key" default floor 1.15)"; verdict "$kind: default $rd floor (<=1.15)" "$ok"
  if [ $have_taskset = 1 ]; then
    read -r rt ok <<<"$(ratio_of "$key" two copy 2.5)"; verdict "$kind: taskset 0,1 $rt copy (<=2.5)" "$ok"
  else
    verdict "$kind: taskset 0,1 not measured (<=2.5)" 0
  fi
  read -r r1 ok <<<"$(ratio_of "$key" one copy 3.5)"; verdict "$kind: 1 worker $r1 copy (<=3.5)" "$ok"
  i=${instr[$kind]:-n/a}
  ok=$(awk -v i="$i" 'BEGIN { print (i != "n/a" && i + 0 <= 7) ? 1 : 0 }')
  verdict "$kind: 1 worker $i instr/byte (<=7)" "$ok"
  read -r rp ok <<<"$(ratio_of "$key" pipe default 1.3)"; verdict "$kind: pipe $rp file (<=1.3)" "$ok"
  read -r rn ok <<<"$(ratio_of "$key" nt default 3)"; verdict "$kind: ntriples $rn rdfxml (<=3)" "$ok"
  read -r ru ok <<<"$(ratio_of "$key" utf8 default 1.3)"; verdict "$kind: rdfxml-utf8 $ru rdfxml (<=1.3)" "$ok"
done

# Peak memory: within the bound at every size, and flat.
mem_ok=1
mem=
flat_ok=1
flat=
for c in default two one pipe nt nt1 utf8 ttl; do
  case " $confs " in *" $c "*) ;; *) continue ;; esac
  m=0
  for kind in $kinds; do
    for s in $sizes; do
      k=${rss[$kind/$s,$c]:-0}
      { [ -n "${best[$kind/$s,$c]:-}" ] && [ "${failed[$kind/$s,$c]}" = 0 ]; } || mem_ok=0
      [ "$k" -le "$m" ] || m=$k
    done
    a=${rss[$kind/$small,$c]:-0}; b=${rss[$kind/$large,$c]:-0}
    if [ "$small" = "$large" ] || [ "$a" = 0 ] || [ "$b" = 0 ]; then
      flat_ok=0; flat="$flat${flat:+,} $kind $c n/a"
      continue
    fi
    allow=$(( a / 4 > 2048 ? a / 4 : 2048 ))
    [ $((b - a)) -le "$allow" ] || flat_ok=0
    flat="$flat${flat:+,} $kind $c $(mib "$a")->$(mib "$b")"
  done
  [ "$m" -le "${bound[$c]}" ] || mem_ok=0
  mem="$mem${mem:+,} $c $(mib "$m")/$(mib "${bound[$c]}")"
done
verdict "peak/bound MiB:$mem" "$mem_ok"
verdict "flat ${small}->${large} MB:$flat MiB (<=+max(2 MiB,25%))" "$flat_ok"

same_ok=1
for kind in $kinds; do
  for s in $sizes; do
    for c in $confs; do
      { [ "${differs[$kind/$s,$c]}" = 0 ] && [ "${failed[$kind/$s,$c]}" = 0 ]; } || same_ok=0
    done
  done
done
verdict "output identical" "$same_ok"

echo
echo "SUMMARY: $summary: $all"
[ "$all" = PASS ]
