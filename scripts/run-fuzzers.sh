#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) as libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each for a while:
#
#   scripts/run-fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]      (default: 600 s, every target)
#
# Each target starts from its checked-in seeds (tests/fuzz/corpus/<target>, only read) and
# keeps what it finds new in build/fuzz/corpus/<target>. A finding (crash, failed check, input
# running over 10 s, memory beyond 2 GiB) stops its target, leaves the input in
# build/fuzz/findings/<target>/ and makes the script fail. The last lines of each run are its
# statistics (stat::number_of_executed_units is the execution count).
#
# Not part of the test command: it compiles JUCE once more, with clang, and runs for minutes.
# The test command replays the seeds in its AddressSanitizer tree instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
jobs="${AURELITH_JOBS:-$jobs}"

"$repo_dir/scripts/install-deps.sh" --fuzzers

seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(GuardedXMLReaderFuzz ReplyTextFuzz ZipInstallerFuzz)
fi

# clang cannot compile the DSP core's GCC vector shuffles: the core comes from a GCC tree of its
# own (no JUCE, nothing else built), uninstrumented.
dsp_dir="$repo_dir/build/fuzz-dsp"
cmake -S "$repo_dir" -B "$dsp_dir" -DCMAKE_BUILD_TYPE=Release -DAURELITH_WITH_JUCE=OFF \
    -DAURELITH_BUILD_TESTS=OFF -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF "${launcher_args[@]}" >/dev/null
cmake --build "$dsp_dir" -j "$jobs" --target aurelith_dsp

fuzz_dir="$repo_dir/build/fuzz"
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$repo_dir" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DAURELITH_BUILD_TESTS=OFF -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF -DAURELITH_BUILD_FUZZERS=ON \
    -DAURELITH_PREBUILT_DSP="$dsp_dir/src/dsp/libaurelith_dsp.a" \
    "${launcher_args[@]}" >/dev/null
cmake --build "$fuzz_dir" -j "$jobs" --target aurelith_fuzzers

failed=0
for target in "${targets[@]}"; do
    corpus="$fuzz_dir/corpus/$target"
    findings="$fuzz_dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    echo "== $target: $seconds s"
    if ! UBSAN_OPTIONS=print_stacktrace=1 "$fuzz_dir/tests/fuzz/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$repo_dir/tests/fuzz/corpus/$target" \
        >"$fuzz_dir/$target.log" 2>&1; then
        failed=1
        echo "$target: a finding, see $fuzz_dir/$target.log and $findings"
    fi
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)" "$fuzz_dir/$target.log" || true
done
exit $failed
