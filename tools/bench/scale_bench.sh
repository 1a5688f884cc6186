#!/usr/bin/env bash
# The gateway at the scale of a real organisation: address books of 10 to
# 100,000 pager holders brought in with `kivra doc import`, on a real disk
# and on tmpfs. First the host's side (the import as one transaction, the
# person view), then the gateway's: 1,000 pages in one call at 9600 bit/s
# against pagesim answering at once (bench-tools/scan_run), in four cases:
#
#   a. tmpfs data directory, no person lookup, empty address book: the baseline
#   b. the same on a data directory on the machine's disk (ext4)
#   c. tmpfs, person lookup on, 1,000 PIN documents in NAMES
#   d. tmpfs, person lookup on, 10,000 PIN documents in NAMES
#
# For each it prints the scan's wall time and its ratio to the baseline's,
# the gateway's own cost per page (the wall time less the waits the
# protocol prescribes: the pseudo-terminal carries characters at once, so
# what is left is the gateway's processing and its writes), and the system
# calls per page (strace -c of the scan alone). The ratio is the issue's
# measure: the whole call's time, prescribed waits included, against the
# baseline's; doc/durability.md says what each case costs and why.
#
#   tools/bench/scale_bench.sh BUILD_DIR [SIZES...]
#
# SCALE_DISK_DIR (default BUILD_DIR/scale-bench, on the machine's disk) and
# SCALE_TMPFS_DIR (default /dev/shm) choose where the scratch servers go;
# each is removed afterwards. SCALE_RUNS (default 3) timed runs per gateway
# case, the median counts; SCALE_PAGES (default 1000) pages per run;
# SCALE_SKIP_HOST=1 leaves out the host's side.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1000 10000 100000)
kivra=$build/bin/kivra
kit=$build/kit
[ -x "$kivra" ] || { echo "scale_bench: $kivra is not built" >&2; exit 1; }

scratch=()
cleanup() { [ ${#scratch[@]} -eq 0 ] || rm -rf "${scratch[@]}"; }
trap cleanup EXIT

fs_type() { df -T "$1" | awk 'NR == 2 { print $2 }'; }

# make_server DIR: a server with the gateway's forms and views in its
# address book.
make_server() {
  local srv=$1
  env -u KIVRA_INI "$kivra" setup "$srv" --server "CN=Hub/O=Org" >/dev/null
  if [ -e "$kit/PageForm.KVT" ]; then
    KIVRA_INI=$srv/kivra.ini "$kivra" design refresh NAMES "$kit/PageForm.KVT" >/dev/null
  fi
}

# people FILE N: N pager holders, one JSON object a line, PINs spread so
# that they do not come in order.
people() {
  awk -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "{\"PagerPIN\":\"%d\",\"PagerAccessCode\":\"%04d\",\"PagerMessageLength\":%d}\n",
        5550000 + (i * 7919) % n, i % 10000, 80 + i % 160
  }' >"$1"
}

# seconds COMMAND...: wall-clock seconds the command took.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# syncs COMMAND...: "fdatasync+fsync calls, all calls" of the command.
syncs() {
  if ! command -v strace >/dev/null; then
    "$@" >/dev/null
    echo "- -"
    return
  fi
  local out
  out=$(mktemp)
  strace -f -c -o "$out" "$@" >/dev/null
  awk '$NF == "fdatasync" || $NF == "fsync" { s += $4 } $NF == "total" { t = $4 }
       END { printf "%d %d\n", s, t }' "$out"
  rm -f "$out"
}

scan_run=$build/bench-tools/scan_run
[ -x "$scan_run" ] || { echo "scale_bench: $scan_run is not built" >&2; exit 1; }
pages=${SCALE_PAGES:-1000}
runs=${SCALE_RUNS:-3}
disk_dir=${SCALE_DISK_DIR:-$build/scale-bench}
tmpfs_dir=${SCALE_TMPFS_DIR:-/dev/shm}
mkdir -p "$disk_dir"
if [ "$(stat -f -c %T "$disk_dir")" = tmpfs ]; then
  echo "scale_bench: $disk_dir is on tmpfs; set SCALE_DISK_DIR to a directory on a disk" >&2
fi
if [ "$(stat -f -c %T "$tmpfs_dir")" != tmpfs ]; then
  echo "scale_bench: $tmpfs_dir is not tmpfs (the baseline then pays for a disk)" >&2
fi

# gateway_run SERVER [--person-lookup] [--strace FILE]: one scan of $pages
# pages; prints scan_run's line of figures.
gateway_run() {
  local srv=$1; shift
  KIVRA_INI=$srv/kivra.ini "$scan_run" "$pages" "$@" | grep '^pages=' || {
    echo "scale_bench: the scan on $srv failed" >&2; exit 1; }
}

# field LINE NAME: the value of NAME= in a line of figures.
field() { sed -E "s/.*(^| )$2=([^ ]*).*/\2/" <<<"$1"; }

# gateway_case KEY LABEL PLACE BOOK [--person-lookup]: a server in PLACE with
# BOOK pager holders imported, the median of $runs timed scans, and one scan
# under strace. Leaves "wall own cpu calls syncs pwrites" in case_KEY.
gateway_case() {
  local key=$1 label=$2 place=$3 book=$4; shift 4
  local dir srv walls=() owns=() cpus=() line
  dir=$(mktemp -d "$place/kivra-scan.XXXXXX")
  scratch+=("$dir")
  srv=$dir/srv
  make_server "$srv"
  if [ "$book" -gt 0 ]; then
    people "$dir/people.jsonl" "$book"
    KIVRA_INI=$srv/kivra.ini "$kivra" doc import NAMES "$dir/people.jsonl" \
      --form "Pager PIN Settings" >/dev/null
  fi
  for ((r = 0; r < runs; r++)); do
    line=$(gateway_run "$srv" "$@")
    [ "$(field "$line" pages)" -eq "$pages" ] || { echo "scale_bench: $label: $line" >&2; exit 1; }
    walls+=("$(field "$line" wall_s)"); owns+=("$(field "$line" own_s)"); cpus+=("$(field "$line" cpu_s)")
  done
  local calls=- syncs=- pwrites=-
  if command -v strace >/dev/null; then
    gateway_run "$srv" "$@" --strace "$dir/strace.txt" >/dev/null
    read -r calls syncs pwrites < <(awk -v n="$pages" '
      $NF == "fdatasync" || $NF == "fsync" { s += $4 } $NF == "pwrite64" { w = $4 }
      $NF == "total" { t = $4 }
      END { printf "%.0f %.1f %.0f\n", t / n, s / n, w / n }' "$dir/strace.txt")
  fi
  eval "case_$key=\"$(median "${walls[@]}") $(median "${owns[@]}") $(median "${cpus[@]}") $calls $syncs $pwrites\""
  eval "label_$key=\"\$label (\$(fs_type "\$dir"))\""
  rm -rf "$dir"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ "${SCALE_SKIP_HOST:-0}" != 1 ]; then
printf '%-9s %-7s %9s %12s %10s %12s\n' where size "import s" "import syncs" "calls" "view open s"
  for place in "$disk_dir" "$tmpfs_dir"; do
    [ -d "$place" ] || continue
    dir=$(mktemp -d "$place/kivra-scale.XXXXXX")
    scratch+=("$dir")
    type=$(fs_type "$dir")
    for n in "${sizes[@]}"; do
      srv=$dir/srv$n
      make_server "$srv"
      people "$dir/people$n.jsonl" "$n"
      export KIVRA_INI=$srv/kivra.ini
      # The import once under strace for its system calls, once timed on a
      # fresh copy of the address book.
      cp "$srv/data/names.kvd" "$dir/empty.kvd"
      read -r s calls < <(syncs "$kivra" doc import NAMES "$dir/people$n.jsonl" --form "Pager PIN Settings")
      cp "$dir/empty.kvd" "$srv/data/names.kvd"
      t=$(seconds "$kivra" doc import NAMES "$dir/people$n.jsonl" --form "Pager PIN Settings")
      shown=$("$kivra" view NAMES '($PagerPerson)' | wc -l)
      [ "$shown" -eq "$n" ] || { echo "scale_bench: the view shows $shown of $n" >&2; exit 1; }
      v=$(seconds "$kivra" view NAMES '($PagerPerson)')
      printf '%-9s %-7s %9s %12s %10s %12s\n' "$type" "$n" "$t" "$s" "$calls" "$v"
      unset KIVRA_INI
    done
  done
fi

echo
echo "gateway: $pages pages in one call at 9600 bit/s, pagesim answering at once;"
echo "median of $runs runs. ratio = the scan's wall time / the baseline's (the"
echo "prescribed waits included: DTR drops, the pause after each block, dialling);"
echo "own = wall time less those waits, the gateway's own cost; calls, syncs and"
echo "pwrite per page from strace -c -f of the scan alone."
gateway_case a "a. no person lookup, empty book" "$tmpfs_dir" 0
gateway_case b "b. no person lookup, empty book" "$disk_dir" 0
gateway_case c "c. person lookup, 1,000 PINs" "$tmpfs_dir" 1000 --person-lookup
gateway_case d "d. person lookup, 10,000 PINs" "$tmpfs_dir" 10000 --person-lookup
read -r base_wall base_own _ <<<"$case_a"
printf '%-42s %7s %6s %8s %8s %6s %6s %7s %7s\n' case "wall s" ratio "own ms" "cpu ms" "own x" calls syncs pwrite
missed=0
for key in a b c d; do
  eval "read -r wall own cpu calls syncs pwrites <<<\"\$case_$key\""
  eval "label=\$label_$key"
  ratio=$(awk -v a="$wall" -v b="$base_wall" 'BEGIN { printf "%.3f", a / b }')
  printf '%-42s %7.2f %6s %8.2f %8.2f %6.2f %6s %7s %7s\n' "$label" "$wall" "$ratio" \
    "$(awk -v o="$own" -v n="$pages" 'BEGIN { print 1000 * o / n }')" \
    "$(awk -v c="$cpu" -v n="$pages" 'BEGIN { print 1000 * c / n }')" \
    "$(awk -v o="$own" -v b="$base_own" 'BEGIN { print o / b }')" "$calls" "$syncs" "$pwrites"
  target=
  [ "$key" = b ] && target=1.2
  [ "$key" = d ] && target=1.1
  if [ -n "$target" ] && awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r > t) }'; then
    echo "  missed: ratio $ratio above $target"
    missed=1
  fi
done
[ "$missed" -eq 0 ] && echo "targets met: ratio at most 1.2 on the disk, at most 1.1 with 10,000 PINs"
