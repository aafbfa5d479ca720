#!/usr/bin/env bash
# The whole test suite, in three passes:
#   1. Release: libraries, plug-in, test host, tests and benches (built, not run); every test.
#   2. AddressSanitizer and UndefinedBehaviorSanitizer: the libraries' tests (JUCE compiled with
#      the same flags), without the bundle, the test host, the host-level tests and the benches.
#   3. ThreadSanitizer: the test programs whose code runs on several threads (label "threads").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_dir/scripts/install-deps.sh"

# Each step's wall time, and the processor time of everything it ran (which does not depend on
# what else the machine is doing).
timings=()
pass_started=0
pass_cpu_started=0
children_cpu_seconds() {
    awk -v tick="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / tick }' "/proc/$$/stat"
}
start_pass() {
    pass_started=$SECONDS
    pass_cpu_started=$(children_cpu_seconds)
    echo "== $1"
}
end_pass() {
    timings+=("$(printf '%-20s %5d s wall %6d s cpu' "$1" $((SECONDS - pass_started)) \
        $(($(children_cpu_seconds) - pass_cpu_started)))")
}

build_dir="$repo_dir/build/test"
start_pass "Release: build"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=ON -DAURELITH_BUILD_PLUGIN=ON \
    "${launcher_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
end_pass "Release: build"
start_pass "Release: tests"
(cd "$build_dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
end_pass "Release: tests"

# Sanitizer trees: optimised enough that the tests run quickly, with line tables for the reports.
# Only the libraries and their tests are built: each leaves out what would compile JUCE again.
configure_sanitizer_tree() {
    local dir="$1" flags="$2"
    shift 2
    cmake -S "$repo_dir" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DAURELITH_WITH_JUCE=ON -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        "${launcher_args[@]}" "$@" >/dev/null
}

# Every library reads data from files or the network: all their tests run under
# AddressSanitizer and UndefinedBehaviorSanitizer.
asan_dir="$repo_dir/build/asan"
start_pass "ASan+UBSan: build"
configure_sanitizer_tree "$asan_dir" \
    "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$asan_dir" -j "$jobs"
end_pass "ASan+UBSan: build"
start_pass "ASan+UBSan: tests"
(cd "$asan_dir" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" --timeout 600)
end_pass "ASan+UBSan: tests"

# The programs with code on several threads run under ThreadSanitizer. Suppressions name only
# system libraries built without it, never our code; they sit in the programs that need them
# (tests/support/SanitizerSuppressions.cpp).
tsan_dir="$repo_dir/build/tsan"
start_pass "TSan: build"
configure_sanitizer_tree "$tsan_dir" "-fsanitize=thread -fno-omit-frame-pointer"
cmake --build "$tsan_dir" -j "$jobs" --target aurelith_threaded_tests
end_pass "TSan: build"
start_pass "TSan: tests"
# Some kernels place mappings where ThreadSanitizer cannot shadow them; without address
# randomisation its layout always fits.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi
(cd "$tsan_dir" &&
    TSAN_OPTIONS="second_deadlock_stack=1" "${no_aslr[@]}" ctest --output-on-failure -j "$jobs" --timeout 600 -L threads --no-tests=error)
end_pass "TSan: tests"

echo "== Times"
printf '%s\n' "${timings[@]}"
