#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus and prints how many inputs it
# executed. New inputs go to a scratch folder, never into the committed corpus. Exits non-zero
# when a target finds a crash; the input is then kept under the scratch folder (printed), to be
# saved as fuzz/corpus/<target>/regression-<what>.bin once understood.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS [flags...]}
seconds=${2:?usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS [flags...]}
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/velora-fuzz.XXXXXX")
targets=(fuzz_package_walk fuzz_device_replies fuzz_hex_image fuzz_elf_image)
for target in "${targets[@]}"; do
  [ -x "$build/bin/$target" ] || { echo "missing $build/bin/$target (build the velora_fuzzers target)"; exit 2; }
done

# One target: its own corpus copy, artifacts and log below $work/<target>; its exit status goes
# to $work/<target>/status (0 unless it found a crash).
fuzz_one() {
  local target=$1 result=0
  shift
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    "$build/bin/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" "$@" "$work/$target/corpus" "fuzz/corpus/${target#fuzz_}" \
      >"$work/$target/log" 2>&1 || result=$?
  echo "$result" >"$work/$target/status"
}

# Each target runs on one core for the whole time it is given: as many run at once as there
# are cores, so that more targets do not mean a longer wait.
slots=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  echo "== $target: ${seconds}s"
  fuzz_one "$target" "$@" &
done
wait

status=0
for target in "${targets[@]}"; do
  log="$work/$target/log"
  if [ "$(cat "$work/$target/status" 2>/dev/null)" = 0 ]; then
    echo "== $target:"
    grep -E '^Done [0-9]+ runs' "$log" || true
    grep -E 'stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" || true
  else
    status=1
    echo "!! $target failed; its log ends:"
    tail -n 40 "$log"
    ls -l "$work/$target/artifacts/"
  fi
done
[ $status -eq 0 ] && rm -rf "$work" || echo "kept $work"
exit $status
