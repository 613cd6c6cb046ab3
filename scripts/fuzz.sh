#!/usr/bin/env bash
# Builds the SNTP reply fuzzer with clang in build/fuzz and runs it for a bounded
# time (FUZZ_SECONDS, 20 by default) from the committed seed corpus. New inputs go
# to build/fuzz/corpus; a crash leaves its input in build/fuzz/ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DVELMORA_FUZZ=ON \
  -DVELMORA_TESTS=OFF -DVELMORA_GTK=OFF -DVELMORA_BENCH=OFF -DVELMORA_SANITIZE=OFF >/dev/null
cmake --build build/fuzz --target sntp_reply_fuzzer -j"$(nproc)"

mkdir -p build/fuzz/corpus
echo "Fuzzing the SNTP reply handling for ${seconds} s" >&2
build/fuzz/tests/fuzz/sntp_reply_fuzzer -max_total_time="$seconds" -max_len=128 \
  -artifact_prefix=build/fuzz/ -print_final_stats=1 build/fuzz/corpus tests/fuzz/corpus 2>build/fuzz/fuzz.log \
  || { tail -40 build/fuzz/fuzz.log >&2; echo "fuzzer found a failure (input in build/fuzz/)" >&2; exit 1; }
grep -E '^(stat::number_of_executed_units|stat::new_units_added)|Done ' build/fuzz/fuzz.log >&2 || true
