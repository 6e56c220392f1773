#!/usr/bin/env bash
# Throughput, memory and instruction count of the converter against a plain
# read/write copy, on generated documents, with the targets checked in one run.
#
#   bench/run.sh [CONVERTER]
#
# Without CONVERTER, builds the Release tree in $BUILD_DIR (default
# build-bench next to this folder) and measures the program built there. The
# generator (bench/gen), the reference copy (bench/copy) and the timer
# (bench/timer) always come from that tree. Documents go to a temporary folder
# under $TMPDIR, removed at the end.
#
# Settings (environment):
#   SIZES    document sizes in MB (10^6 bytes), default "20 400"
#   ROUNDS   rounds per size, default 10 (this machine is a shared virtual one:
#            single runs vary by a third, the best of many does not)
#   CG_SIZE  size in MB of the document counted by callgrind, default 5
#
# Method. For every size, one warm-up run of each program, then ROUNDS
# interleaved rounds; each round runs every configuration once:
#   copy            bench/copy IN OUT: read() into a 256 KiB buffer, write()
#                   it out; the reference of every ratio
#   copy, 2 cores   the same under taskset -c 0,1 (for information)
#   default         the converter with its default number of workers
#   2 cores         the converter under taskset -c 0,1
#   1 worker        the converter with CRMSET2RDF_THREADS=1
#   ntriples        the converter with --to ntriples --base B, default workers
#   ntriples, 1     the same with CRMSET2RDF_THREADS=1
#   rdfxml-utf8     the converter with --to rdfxml-utf8, default workers
#   turtle          the converter with --to turtle, default workers
# and, once per size after the rounds, the route that the output formats
# replace: rapper -i rdfxml -o ntriples of the default output (when rapper is
# installed; RAPPER=0 leaves it out).
# Every run writes a new output file (the previous one is deleted before the
# clock starts). The timer forks and execs the program and waits for it:
# wall clock time in ns, user and system CPU time and peak resident set of
# that process only. The best wall time of the rounds counts; the peak
# resident set is the largest of the rounds. Every converter output is
# compared byte for byte with the first output of the default configuration
# of its format at the same size (rdfxml-utf8's also with the iconv recipe
# applied to the RDF/XML output), and the copy's output with its input.
#
# Targets (ratios at the largest size, memory at every size):
#   default    at most 1.3 times the copy
#   2 cores    at most 2.5 times the copy
#   1 worker   at most 3.5 times the copy, and at most 7 user-space
#              instructions per input byte (callgrind, CG_SIZE document,
#              CRMSET2RDF_THREADS=1, total over all threads)
#   memory     peak resident set under 8 MiB with one worker, at most 32 MiB
#              with the default, every format; flat between the smallest and
#              the largest size for every converter configuration, flat meaning that the
#              largest size's peak is at most max(2 MiB, 25%) above the
#              smallest size's peak. The peak of one configuration varies by
#              about 1 MiB from run to run whatever the size (how far the
#              speculative pieces get ahead of the writer depends on timing);
#              memory that grew with the input would be hundreds of MiB more
#              at 400 MB than at 20 MB
#   ntriples   at most 3 times the default (RDF/XML) time
#   rdfxml-utf8 at most 1.3 times the default time
#   output     byte-identical across all converter configurations of a format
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

targets="crmset2rdf_gen crmset2rdf_copy crmset2rdf_timer"
[ $# -ge 1 ] || targets="crmset2rdf $targets"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j --target $targets >/dev/null
prog=${1:-$build/crmset2rdf}
gen=$build/bench/gen
copy=$build/bench/copy
timer=$build/bench/timer
[ -x "$prog" ] || { echo "no converter at $prog" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/crmbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

confs="copy copy2 default two one nt nt1 utf8 ttl"
[ $have_taskset = 1 ] || confs="copy default one nt nt1 utf8 ttl"
declare -A label=(
  [copy]="copy (256 KiB read/write)"
  [copy2]="copy, taskset -c 0,1"
  [default]="converter, default workers"
  [two]="converter, taskset -c 0,1"
  [one]="converter, CRMSET2RDF_THREADS=1"
  [nt]="--to ntriples, default workers"
  [nt1]="--to ntriples, 1 worker"
  [utf8]="--to rdfxml-utf8, default workers"
  [ttl]="--to turtle, default workers")
base=http://collections.example.org/
# The format of each converter configuration, and the one whose first output
# the others of that format are compared with.
format_of() { case $1 in nt|nt1) echo nt ;; utf8) echo utf8 ;; ttl) echo ttl ;; *) echo rdf ;; esac; }
declare -A first_of=([rdf]=default [nt]=nt [utf8]=utf8 [ttl]=ttl)
rapper_route=0
[ "${RAPPER:-1}" = 0 ] || ! command -v rapper >/dev/null || rapper_route=1

# CONF IN OUT REPORT: one timed run.
run_conf() {
  case $1 in
    copy) "$timer" "$4" "$copy" "$2" "$3" ;;
    copy2) taskset -c 0,1 "$timer" "$4" "$copy" "$2" "$3" ;;
    default) "$timer" "$4" "$prog" "$2" "$3" ;;
    two) taskset -c 0,1 "$timer" "$4" "$prog" "$2" "$3" ;;
    one) CRMSET2RDF_THREADS=1 "$timer" "$4" "$prog" "$2" "$3" ;;
    nt) "$timer" "$4" "$prog" --to ntriples --base "$base" "$2" "$3" ;;
    nt1) CRMSET2RDF_THREADS=1 "$timer" "$4" "$prog" --to ntriples --base "$base" "$2" "$3" ;;
    utf8) "$timer" "$4" "$prog" --to rdfxml-utf8 "$2" "$3" ;;
    ttl) "$timer" "$4" "$prog" --to turtle "$2" "$3" ;;
  esac
}

declare -A best user sys rss times failed differs out_bytes in_bytes rapper_ns

echo "converter: $prog"
echo "rounds: $rounds, sizes: $sizes MB, $(nproc) processors"
for mb in $sizes; do
  in=$work/in.crm
  rm -f "$work"/ref.*
  "$gen" "$mb" "$in"
  sync
  in_bytes[$mb]=$(stat -c %s "$in")
  # Warm-up: the page cache holds the input for every program alike.
  "$copy" "$in" "$work/warm"; rm -f "$work/warm"
  "$prog" "$in" "$work/warm" || true; rm -f "$work/warm"
  for c in $confs; do
    best[$mb,$c]=; user[$mb,$c]=0; sys[$mb,$c]=0; rss[$mb,$c]=0; times[$mb,$c]=
    failed[$mb,$c]=0; differs[$mb,$c]=0
  done
  for r in $(seq 1 "$rounds"); do
    for c in $confs; do
      out=$work/out.$r.$c
      rm -f "$out"
      rm -f "$work/report"
      status=0
      run_conf "$c" "$in" "$out" "$work/report" 2>"$work/stderr" || status=$?
      ns=; us=0; ss=0; kib=0
      [ ! -s "$work/report" ] || read -r ns us ss kib <"$work/report"
      [ -n "$ns" ] || status=${status/#0/2}
      if [ "$status" != 0 ]; then
        failed[$mb,$c]=1
        echo "$mb MB, ${label[$c]}: exit status $status: $(head -c 300 "$work/stderr")" >&2
        rm -f "$out"
        continue
      fi
      case $c in
        copy*) cmp -s "$in" "$out" || differs[$mb,$c]=1 ;;
        *)
          f=$(format_of "$c")
          ref=$work/ref.$f
          if [ ! -e "$ref" ] && [ "$c" = "${first_of[$f]}" ]; then
            mv "$out" "$ref"
            out_bytes[$mb,$f]=$(stat -c %s "$ref")
          elif [ -e "$ref" ]; then
            cmp -s "$ref" "$out" || differs[$mb,$c]=1
          fi ;;
      esac
      rm -f "$out"
      times[$mb,$c]="${times[$mb,$c]} $ns"
      if [ -z "${best[$mb,$c]}" ] || [ "$ns" -lt "${best[$mb,$c]}" ]; then
        best[$mb,$c]=$ns; user[$mb,$c]=$us; sys[$mb,$c]=$ss
      fi
      [ "$kib" -le "${rss[$mb,$c]}" ] || rss[$mb,$c]=$kib
    done
  done
  # Without a first output of a format there was nothing to compare with.
  for c in $confs; do
    case $c in copy*) continue ;; esac
    [ -e "$work/ref.$(format_of "$c")" ] || failed[$mb,$c]=1
  done
  # rdfxml-utf8 is the iconv recipe applied to the RDF/XML output.
  if [ -e "$work/ref.rdf" ] && [ -e "$work/ref.utf8" ]; then
    iconv -f ISO-8859-7 -t UTF-8 "$work/ref.rdf" | sed '1s/encoding="ISO-8859-7"/encoding="UTF-8"/' |
      cmp -s - "$work/ref.utf8" || differs[$mb,utf8]=1
  fi
  # The route the formats replace: rapper from the RDF/XML output, once.
  if [ $rapper_route = 1 ] && [ -e "$work/ref.rdf" ]; then
    rapper_ns[$mb]=
    if "$timer" "$work/report" sh -c 'exec rapper -q -i rdfxml -o ntriples "$1" "$2" > "$3"' sh \
         "$work/ref.rdf" "$base" "$work/rapper.nt" 2>"$work/stderr"; then
      read -r ns us ss kib <"$work/report"
      rapper_ns[$mb]=$ns
      [ "$(wc -l <"$work/rapper.nt")" = "$(wc -l <"$work/ref.nt")" ] || echo "$mb MB: rapper's triples and ours differ in number" >&2
    else
      echo "$mb MB, rapper: failed: $(head -c 300 "$work/stderr")" >&2
    fi
    rm -f "$work/rapper.nt"
  fi
  rm -f "$in" "$work"/ref.*

  echo
  printf '%s MB: input %s bytes, output %s bytes (ntriples %s, rdfxml-utf8 %s, turtle %s)\n' "$mb" \
    "${in_bytes[$mb]}" "${out_bytes[$mb,rdf]:-?}" "${out_bytes[$mb,nt]:-?}" "${out_bytes[$mb,utf8]:-?}" \
    "${out_bytes[$mb,ttl]:-?}"
  printf '  %-33s %8s %8s %8s %6s %7s %7s %9s  %s\n' \
    configuration "best s" "median s" "MB/s" ratio "user s" "sys s" "peak MiB" output
  for c in $confs; do
    if [ -z "${best[$mb,$c]}" ]; then
      printf '  %-33s %s\n' "${label[$c]}" "failed"
      continue
    fi
    if [ "${differs[$mb,$c]}" = 1 ]; then same=DIFFERS; else same=identical; fi
    [ "${failed[$mb,$c]}" = 0 ] || same="$same, a run failed"
    med=$(printf '%s\n' ${times[$mb,$c]} | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
    awk -v l="${label[$c]}" -v t="${best[$mb,$c]}" -v m="$med" -v b="${best[$mb,copy]:-0}" -v n="${in_bytes[$mb]}" \
        -v u="${user[$mb,$c]}" -v s="${sys[$mb,$c]}" -v k="${rss[$mb,$c]}" -v o="$same" 'BEGIN {
      printf "  %-33s %8.4f %8.4f %8.1f %6s %7.3f %7.3f %9.2f  %s\n", l, t / 1e9, m / 1e9, n * 1e3 / t,
        (b > 0) ? sprintf("%.2f", t / b) : "-", u / 1e6, s / 1e6, k / 1024, o }'
  done
  if [ -n "${rapper_ns[$mb]:-}" ]; then
    awk -v t="${rapper_ns[$mb]}" -v d="${best[$mb,default]:-0}" -v n="${best[$mb,nt]:-0}" -v b="${in_bytes[$mb]}" 'BEGIN {
      printf "  rapper -i rdfxml -o ntriples of the output: %.3f s; with the conversion %.3f s, %.1f times --to ntriples\n",
        t / 1e9, (t + d) / 1e9, (n > 0) ? (t + d) / n : 0 }'
  fi
done

instr=n/a
if [ $have_valgrind = 1 ]; then
  in=$work/cg.crm
  "$gen" "$cg_size" "$in"
  bytes=$(stat -c %s "$in")
  if CRMSET2RDF_THREADS=1 valgrind --tool=callgrind --separate-threads=no \
       --callgrind-out-file="$work/cg.out" "$prog" "$in" "$work/cg.rdf" 2>/dev/null; then
    ir=$(awk '/^totals:/ { t = $2 } /^summary:/ { s = $2 } END { print (t != "") ? t : s }' "$work/cg.out")
    instr=$(awk -v i="$ir" -v n="$bytes" 'BEGIN { printf "%.2f", i / n }')
    echo
    echo "callgrind, $cg_size MB, CRMSET2RDF_THREADS=1: $ir instructions (all threads) for $bytes bytes: $instr instr/byte"
  else
    echo "callgrind run failed: no instruction count" >&2
  fi
  rm -f "$in" "$work/cg.rdf" "$work/cg.out"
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
ratio_of() {  # CONF LIMIT: prints "RATIO OK"
  if [ -n "${best[$large,$1]:-}" ] && [ "${failed[$large,$1]}" = 0 ] && [ -n "${best[$large,copy]:-}" ]; then
    awk -v t="${best[$large,$1]}" -v b="${best[$large,copy]}" -v l="$2" 'BEGIN {
      r = t / b; printf "%.2fx %d", r, (r <= l) }'
  else
    echo "n/a 0"
  fi
}
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

read -r rd ok <<<"$(ratio_of default 1.3)"; verdict "default $rd (<=1.3)" "$ok"
if [ $have_taskset = 1 ]; then
  read -r rt ok <<<"$(ratio_of two 2.5)"; verdict "taskset 0,1 $rt (<=2.5)" "$ok"
else
  verdict "taskset 0,1 not measured (<=2.5)" 0
fi
read -r r1 ok <<<"$(ratio_of one 3.5)"; verdict "1 worker $r1 (<=3.5)" "$ok"
# The formats against the RDF/XML output with the same workers.
format_ratio() {  # CONF LIMIT: prints "RATIO OK"
  if [ -n "${best[$large,$1]:-}" ] && [ "${failed[$large,$1]}" = 0 ] && [ -n "${best[$large,default]:-}" ]; then
    awk -v t="${best[$large,$1]}" -v b="${best[$large,default]}" -v l="$2" 'BEGIN {
      r = t / b; printf "%.2fx %d", r, (r <= l) }'
  else
    echo "n/a 0"
  fi
}
read -r rn ok <<<"$(format_ratio nt 3)"; verdict "ntriples $rn of rdfxml (<=3)" "$ok"
read -r ru ok <<<"$(format_ratio utf8 1.3)"; verdict "rdfxml-utf8 $ru of rdfxml (<=1.3)" "$ok"
ok=$(awk -v i="$instr" 'BEGIN { print (i != "n/a" && i + 0 <= 7) ? 1 : 0 }')
verdict "1 worker $instr instr/byte (<=7)" "$ok"

# Peak memory: the largest over all sizes.
peak_of() {  # CONF: largest peak in KiB over the sizes, or nothing if a run failed
  local m=0 s
  for s in $sizes; do
    [ -n "${best[$s,$1]:-}" ] && [ "${failed[$s,$1]}" = 0 ] || return 0
    [ "${rss[$s,$1]}" -le "$m" ] || m=${rss[$s,$1]}
  done
  echo "$m"
}
k1=$(peak_of one); kd=$(peak_of default)
if [ -n "$k1" ]; then verdict "peak 1 worker $(mib "$k1") MiB (<8)" "$((k1 < 8192))"
else verdict "peak 1 worker n/a (<8)" 0; fi
if [ -n "$kd" ]; then verdict "peak default $(mib "$kd") MiB (<=32)" "$((kd <= 32768))"
else verdict "peak default n/a (<=32)" 0; fi
for c in nt utf8 ttl; do
  k=$(peak_of $c)
  if [ -n "$k" ]; then verdict "peak $c $(mib "$k") MiB (<=32)" "$((k <= 32768))"
  else verdict "peak $c n/a (<=32)" 0; fi
done

# Flat: largest size's peak at most max(2 MiB, 25%) above the smallest's.
flat_ok=1
flat=
for c in default two one nt nt1 utf8 ttl; do
  case " $confs " in *" $c "*) ;; *) continue ;; esac
  a=${rss[$small,$c]:-0}; b=${rss[$large,$c]:-0}
  if [ "$small" = "$large" ] || [ "$a" = 0 ] || [ "$b" = 0 ]; then
    flat_ok=0; flat="$flat${flat:+,} $c n/a"
    continue
  fi
  allow=$(( a / 4 > 2048 ? a / 4 : 2048 ))
  [ $((b - a)) -le "$allow" ] || flat_ok=0
  flat="$flat${flat:+,} $c $(mib "$a")->$(mib "$b")"
done
verdict "flat ${small}->${large} MB:$flat MiB (<=+max(2 MiB,25%))" "$flat_ok"

same_ok=1
for s in $sizes; do
  for c in $confs; do
    { [ "${differs[$s,$c]}" = 0 ] && [ "${failed[$s,$c]}" = 0 ]; } || same_ok=0
  done
done
verdict "output identical" "$same_ok"

echo
echo "SUMMARY: $summary: $all"
[ "$all" = PASS ]
