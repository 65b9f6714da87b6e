#!/usr/bin/env bash
# Runs the whole-validation fuzz target: bash fuzz/run_validation_fuzz.sh [SECONDS] [PROCESSES]
# (default 1800 s, 4 processes). Builds build-fuzz/ with clang 19 and libFuzzer when missing
# (bash scripts/setup --fuzz-tools installs them), seeds fuzz/corpus-validation/ with the target's
# seeds and the repository's real documents, and fuzzes with the extreme values of
# validation.dict. An input that runs longer than 2 s counts as a finding like a crash; findings
# are kept going past (fork mode) and land in /tmp/validation-fuzz/ as crash-*, timeout-*, oom-*
# or leak-*.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-1800}
processes=${2:-4}
build="$root/build-fuzz"
corpus="$root/fuzz/corpus-validation"
findings=/tmp/validation-fuzz

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$build" -G Ninja -DTESSIK_FUZZ=ON -DTESSIK_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$processes" --target validation_fuzz

mkdir -p "$corpus" "$findings"
cp "$root"/fuzz/seeds/validation/* "$corpus/"
# A real document joins with a selector byte in front: 0x09 validates it against the profile it
# declares under the default limits, 0x03 as PDF/A-2a.
for document in "$root"/tests/fixtures/real/*.pdf "$root"/tests/fixtures/fonts/*.pdf \
                "$root"/tests/fixtures/encrypted/*.pdf; do
  name=$(basename "$document" .pdf)
  (printf '\x09'; cat "$document") >"$corpus/real-declared-$name"
  (printf '\x03'; cat "$document") >"$corpus/real-2a-$name"
done

cd "$findings"
ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/validation_fuzz" -fork="$processes" -ignore_crashes=1 \
  -ignore_timeouts=1 -ignore_ooms=1 -timeout=2 -rss_limit_mb=2048 -max_len=524288 \
  -dict="$root/fuzz/validation.dict" -max_total_time="$seconds" -artifact_prefix="$findings/" \
  "$corpus" 2>&1 | tee "$findings/run.log" | grep -E '^#|INFO: fuzzed|crash|timeout|oom|leak|Done' || true
ls "$findings" | grep -E '^(crash|timeout|oom|leak|slow-unit)-' || echo "no findings"
