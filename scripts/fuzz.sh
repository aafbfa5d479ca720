#!/usr/bin/env bash
# Builds one fuzz target's libFuzzer program in build/fuzz (Clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it on its checked-in corpus for a while:
#
#   scripts/fuzz.sh <target> [seconds, default 600] [libFuzzer options...]
#
# Each input may take AURELITH_FUZZ_INPUT_SECONDS (10 by default) and grow to twice the largest
# seed (at least 64 KiB); options given after the seconds come later and win.
# The targets are those of aurelith_add_fuzz_target (jpeg_decoder_fuzzer, picture_decoder_fuzzer,
# picture_reader_reply_fuzzer, guarded_xml_reader_fuzzer, reply_text_fuzzer, zip_installer_fuzzer). New
# inputs the run finds go to build/fuzz/corpus/<target>, the checked-in seeds stay as they are;
# a finding stops the run and leaves its input in build/fuzz/findings/<target>. The test command
# never runs this: it only replays the checked-in corpus.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -lt 1 ]; then
    sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 2
fi
target="$1"
seconds="${2:-600}"
shift $(($# < 2 ? $# : 2))

"$repo_dir/scripts/install-deps.sh" --fuzz

# Clang cannot compile the DSP core's GCC vector shuffles: the core comes from a GCC tree of its
# own (no JUCE, nothing else built), uninstrumented.
dsp_dir="$repo_dir/build/fuzz-dsp"
cmake -S "$repo_dir" -B "$dsp_dir" -DCMAKE_BUILD_TYPE=Release -DAURELITH_WITH_JUCE=OFF \
    -DAURELITH_BUILD_TESTS=OFF -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF "${launcher_args[@]}" >/dev/null
cmake --build "$dsp_dir" --target aurelith_dsp -j "$jobs"

# The libraries a target exercises are instrumented too (coverage for libFuzzer, the sanitizers'
# checks), not only the target's own sources.
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
fuzz_dir="$repo_dir/build/fuzz"
cmake -S "$repo_dir" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DAURELITH_PREBUILT_DSP="$dsp_dir/src/dsp/libaurelith_dsp.a" \
    -DAURELITH_BUILD_FUZZERS=ON -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF \
    "${launcher_args[@]}" >/dev/null
# Only the target: the tree's other programs are never compiled here (JUCE only for a target
# that needs it, once).
cmake --build "$fuzz_dir" --target "$target" -j "$jobs"

description="$fuzz_dir/fuzz-targets/$target"
if [ ! -f "$description" ]; then
    echo "no fuzz target named $target" >&2
    exit 2
fi
program="$(sed -n 's/^program=//p' "$description")"
seeds="$(sed -n 's/^corpus=//p' "$description")"
dictionary="$(sed -n 's/^dictionary=//p' "$description")"
dictionary_args=()
if [ -n "$dictionary" ]; then
    dictionary_args=(-dict="$dictionary")
fi

corpus="$fuzz_dir/corpus/$target"
findings="$fuzz_dir/findings/$target"
mkdir -p "$corpus" "$findings"
# libFuzzer's own default length (4096 bytes, or the largest seed's) never reaches the sizes real
# inputs have (a picture of megabytes, a reply of two bitmaps): inputs may grow to twice the
# largest seed. An input that takes longer than a few seconds is a finding (a hang), not a wait.
largest_seed=$(find "$seeds" "$corpus" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -1)
max_len=$((2 * ${largest_seed:-0}))
[ "$max_len" -ge 65536 ] || max_len=65536
"$program" -max_total_time="$seconds" -timeout="${AURELITH_FUZZ_INPUT_SECONDS:-10}" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$findings/" ${dictionary_args[@]+"${dictionary_args[@]}"} "$@" "$corpus" "$seeds"
