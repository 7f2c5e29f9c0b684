#!/usr/bin/env bash
# Fuzzes the whole run (settings, map, layout, writer) in memory for SECONDS (default 60)
# with JOBS parallel workers (default 1). New inputs gather in build-fuzz/corpus, beside the
# seeds of fuzz/corpus; a crash or sanitizer report leaves its input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${2:-1}"
scripts/deps.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build-fuzz/corpus build-fuzz/findings
args=(-max_total_time="$seconds" -dict=fuzz/kestrin.dict -max_len=16384 -timeout=10
  -rss_limit_mb=2048 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  args+=(-fork="$jobs")
fi
build-fuzz/kestrin_fuzz "${args[@]}" build-fuzz/corpus fuzz/corpus
