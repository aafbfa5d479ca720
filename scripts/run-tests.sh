#!/usr/bin/env bash
# Builds everything (libraries, plug-in, test host, tests, benches) and runs the whole suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_dir/scripts/install-deps.sh"

build_dir="$repo_dir/build/test"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=ON \
    "${launcher_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
(cd "$build_dir" && ctest --output-on-failure -j "$jobs" --timeout 600)

# The plain C++ libraries (DSP core and render engine, service models) read data from files and
# the network: their tests run once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitizer_dir="$repo_dir/build/sanitizers"
sanitize="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$repo_dir" -B "$sanitizer_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAURELITH_WITH_JUCE=OFF -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    "${launcher_args[@]}" >/dev/null
cmake --build "$sanitizer_dir" -j "$jobs"
(cd "$sanitizer_dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
