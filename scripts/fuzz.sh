#!/usr/bin/env bash
# Builds one fuzz target's libFuzzer program in build/fuzz (Clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it on its checked-in corpus for a while:
#
#   scripts/fuzz.sh <target> [seconds, default 600] [libFuzzer options...]
#
# The targets are those of aurelith_add_fuzz_target (for example jpeg_decoder_fuzzer). New
# inputs the run finds go to build/fuzz/corpus/<target>, the checked-in seeds stay as they are;
# a finding stops the run and leaves its input in build/fuzz/findings/<target>. The test command
# never runs this: it only replays the checked-in corpus.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -lt 1 ]; then
    sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 2
fi
target="$1"
seconds="${2:-600}"
shift $(($# < 2 ? $# : 2))

"$repo_dir/scripts/install-deps.sh" --fuzz

fuzz_dir="$repo_dir/build/fuzz"
cmake -S "$repo_dir" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DAURELITH_BUILD_FUZZERS=ON -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF \
    "${launcher_args[@]}" >/dev/null
# Only the target: the tree's other programs (and JUCE) are never compiled here.
cmake --build "$fuzz_dir" --target "$target" -j "$jobs"

description="$fuzz_dir/fuzz-targets/$target"
if [ ! -f "$description" ]; then
    echo "no fuzz target named $target" >&2
    exit 2
fi
program="$(sed -n 's/^program=//p' "$description")"
seeds="$(sed -n 's/^corpus=//p' "$description")"

corpus="$fuzz_dir/corpus/$target"
findings="$fuzz_dir/findings/$target"
mkdir -p "$corpus" "$findings"
"$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$corpus" "$seeds"
