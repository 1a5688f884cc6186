#!/usr/bin/env bash
# A bounded libFuzzer run of the codec's decoder (and an encoder round trip)
# under AddressSanitizer and UndefinedBehaviorSanitizer. Builds the target
# into BUILD_DIR/fuzz, seeds it with a few valid streams, runs it for
# FUZZ_SECONDS (default 60) and fails on any crash.
# Usage: fuzz_codec.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
seconds=${FUZZ_SECONDS:-60}
cxx=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$cxx" ] || { echo "fuzz_codec: clang++ is not installed" >&2; exit 1; }

out=$build/fuzz
mkdir -p "$out"
sources=("$top"/comp/decoder_fuzz.cpp "$top"/comp/codec_test_util.cpp)
for f in "$top"/comp/*.cpp; do
  case $f in *_test.cpp|*_fuzz.cpp|*/codec_test_util.cpp) continue ;; esac
  sources+=("$f")
done
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$top" "${sources[@]}" -o "$out/decoder_fuzz"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
# Seeds: valid streams of a few shapes, made by the tools at hand.
printf 'abababababababab hello hello hello' >"$work/text"
head -c 3000 /dev/urandom >"$work/random" 2>/dev/null || printf 'xyz' >"$work/random"
printf '%*s' 2000 '' >"$work/run"
for f in text random run; do
  if [ -x "$build/bin/gwcomp" ]; then
    "$build/bin/gwcomp" "$work/$f" "$work/corpus/$f.Z" COMPRESS >/dev/null
  fi
  if command -v compress >/dev/null; then
    compress -c -b 12 <"$work/$f" >"$work/corpus/$f.12.Z" || true
  fi
done
printf '\037\235\020ab' >"$work/corpus/noblock.Z"

cd "$work"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/decoder_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" -print_final_stats=1 "$work/corpus" 2>"$work/log" || {
  tail -n 60 "$work/log"
  echo "fuzz_codec: the fuzzer found a failure; the input that shows it is in $out/" >&2
  exit 1
}
grep -E '^(Done|stat::number_of_executed_units)' "$work/log" || true
