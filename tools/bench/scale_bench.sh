#!/usr/bin/env bash
# The gateway at the scale of a real organisation: address books of 10 to
# 100,000 pager holders brought in with `kivra doc import`, on a real disk
# and on tmpfs. For now it makes the address books and measures the host's
# side (the import as one transaction, the person view); the gateway's own
# runs against them (1,000 pages, the ratio of each case to the run with an
# empty address book on tmpfs, system calls per page) are to be added in
# run_gateway_case.
#
#   tools/bench/scale_bench.sh BUILD_DIR [SIZES...]
#
# SCALE_DISK_DIR (default /var/tmp) and SCALE_TMPFS_DIR (default /dev/shm)
# choose where the scratch servers go; each is removed afterwards.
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

# run_gateway_case LABEL SERVER: the gateway's 1,000 pages against the
# server (to come with the gateway's side of the work).
run_gateway_case() {
  printf '  %-34s (gateway run not yet driven)\n' "$1"
}

printf '%-9s %-7s %9s %12s %10s %12s\n' where size "import s" "import syncs" "calls" "view open s"
for place in "${SCALE_DISK_DIR:-/var/tmp}" "${SCALE_TMPFS_DIR:-/dev/shm}"; do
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

echo "gateway cases (1,000 pages, one call, a terminal that answers at once):"
run_gateway_case "tmpfs, no person lookup" ""
run_gateway_case "ext4 data directory" ""
run_gateway_case "person lookup, 1,000 PIN documents" ""
run_gateway_case "person lookup, 10,000 PIN documents" ""
