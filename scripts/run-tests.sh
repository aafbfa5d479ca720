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
cd "$build_dir"
ctest --output-on-failure -j "$jobs" --timeout 600
