#!/usr/bin/env bash
# The whole test suite, in three passes:
#   1. Release: libraries, plug-in, test host, tests and benches (built, not run); every test.
#   2. AddressSanitizer and UndefinedBehaviorSanitizer: the libraries' tests (JUCE compiled with
#      the same flags), without the bundle, the test host, the host-level tests and the benches.
#   3. ThreadSanitizer: the test programs whose code runs on several threads (label "threads").
# Between the first two, the standard VST3 validators check the Release bundle when
# ../shared/tools (relative to the repository's root) holds them. The sanitizer trees build one
# after the other at the lowest priority while the Release tests run (much of which is waiting on
# sounds and replies, which left the processors idle); each tree's tests start once its build is
# done.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_dir/scripts/install-deps.sh"

# The compilers, the test programs and the test host take their heap from transparent huge pages
# where the kernel gives them on request: the host-level tests fill buffers of megabytes in every
# process, and their page faults took a third of the Release tests' processor time. (The
# sanitizers' allocators do not read it.)
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"

# Each step's wall time, and the processor time of everything it ran (which does not depend on
# what else the machine is doing).
timings=()
pass_started=0
pass_cpu_started=0
children_cpu_seconds() {
    awk -v tick="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / tick }' "/proc/${1:-$$}/stat"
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

# Each tree's tests: ctest, then the cases that did not simply pass, by name, from the journals the
# test programs keep (tests/support/CaseLedger.h), failed runs too. A program runs its cases in one
# process, so ctest alone would count a skipped case as passed, and a case that crashes or hangs
# would take the cases after it along: those run again in a fresh process, until none is left or a
# process reaches none of them. Each case has a time limit inside its program: a hang is named in
# its case, and leaves the program's own limit for the cases after it. The slowest cases take 6 s
# in the Release tree on a busy machine and tens of seconds under ThreadSanitizer.
case_time_limit=300
case_reports=()
run_tests() {
    local title="$1" dir="$2"
    shift 2
    local journals="$dir/case-journals" rc=0 report left before="" run program cases
    rm -rf "$journals"
    mkdir -p "$journals"
    (cd "$dir" && env AURELITH_TEST_JOURNALS="$journals" AURELITH_CASE_TIME_LIMIT="$case_time_limit" "$@") || rc=$?
    while left="$("$repo_dir/scripts/report-cases.sh" --left "$journals")" && [ -n "$left" ] && [ "$left" != "$before" ]; do
        before="$left"
        while read -r run program cases; do
            echo "-- $title: $program ended before its last case; the $(tr ':' '\n' <<<"$cases" | wc -l) cases it did not reach run in a fresh process"
            # A whole program's ctest entry bears its name.
            (cd "$dir" && env AURELITH_TEST_JOURNALS="$journals" AURELITH_CASE_TIME_LIMIT="$case_time_limit" \
                AURELITH_RESUMES="$run" AURELITH_RUN_ONLY="$cases" "$@" -R "^$program\$") || rc=$?
        done <<<"$left"
    done
    report="$("$repo_dir/scripts/report-cases.sh" "$title" "$journals")"
    echo "$report"
    # A case that ends its program with status 0 (an exit in the code under test) leaves ctest
    # green; its journal still names it, and so must the tree's result.
    if [ "$rc" -eq 0 ] && grep -qE '^(failed|hung|crashed or killed|not run): ' <<<"$report"; then
        rc=1
    fi
    case_reports+=("$report")
    return "$rc"
}

build_dir="$repo_dir/build/test"
start_pass "Release: build"
generator_args_for "$build_dir"
# Each test program runs whole, but those whose cases start test hosts (see aurelith_add_gtest).
cmake -S "$repo_dir" -B "$build_dir" "${generator_args[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=ON -DAURELITH_BUILD_PLUGIN=ON \
    -DAURELITH_TESTS_PER_PROGRAM=ON "${launcher_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
end_pass "Release: build"

# Sanitizer trees: optimised enough that the tests run quickly, with line tables for the reports.
# -Og rather than -O1: the heaviest instrumented sources compile in 40 % less time (JUCE's GUI module in 70
# instead of 120 s of processor time), the tests take a few per cent longer, and the sanitizers check
# the same accesses.
# Only the libraries and their tests are built: each leaves out what would compile JUCE again.
configure_sanitizer_tree() {
    local dir="$1" flags="$2"
    shift 2
    generator_args_for "$dir"
    cmake -S "$repo_dir" -B "$dir" "${generator_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
        -DAURELITH_WITH_JUCE=ON -DAURELITH_BUILD_TESTS=ON -DAURELITH_BUILD_BENCH=OFF -DAURELITH_BUILD_PLUGIN=OFF \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        "${launcher_args[@]}" "$@" >/dev/null
}

# Every library reads data from files or the network: all their tests run under
# AddressSanitizer and UndefinedBehaviorSanitizer. The programs with code on several threads also
# run under ThreadSanitizer.
asan_dir="$repo_dir/build/asan"
tsan_dir="$repo_dir/build/tsan"
sanitizer_logs="$(mktemp -d)"

# One sanitizer tree configured and built in the background; its output goes to a log, and its
# wall time, processor time and exit status to "<name>.done" once it ends.
#   build_sanitizer_tree <name> <dir> <flags> [configure arguments] -- [build arguments]
build_sanitizer_tree() {
    local name="$1" dir="$2" flags="$3"
    shift 3
    local configure_args=()
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
        configure_args+=("$1")
        shift
    done
    [ "$#" -eq 0 ] || shift
    # BASHPID read here: inside a command substitution it would name that substitution's shell.
    local started=$SECONDS builder=$BASHPID cpu_started rc=0
    cpu_started=$(children_cpu_seconds "$builder")
    { configure_sanitizer_tree "$dir" "$flags" ${configure_args[@]+"${configure_args[@]}"} &&
        cmake --build "$dir" -j "$jobs" "$@"; } \
        >"$sanitizer_logs/$name.log" 2>&1 || rc=$?
    echo "$((SECONDS - started)) $(($(children_cpu_seconds "$builder") - cpu_started)) $rc" >"$sanitizer_logs/$name.done.tmp"
    mv "$sanitizer_logs/$name.done.tmp" "$sanitizer_logs/$name.done"
    return "$rc"
}
(
    # The lowest priority: the tests in the foreground take the processors whenever they want them.
    renice -n 19 -p "$BASHPID" >/dev/null
    # The address-sanitizer tests read the factory tree the Release tests generate (they run after them).
    # Each sanitized program runs all its cases in one process (see aurelith_add_gtest): there a
    # start costs more than most cases. The thread-sanitizer programs whose cases take seconds each
    # keep a process per case: whole, the longest (minutes) would hold one processor alone at the
    # end of the command.
    # Without UndefinedBehaviorSanitizer's dynamic-type check (vptr): it instruments every member
    # call and took a quarter of this tree's compilation (JUCE's graphics module: 37 against 27 s
    # of processor time), some three minutes of the two-core command; AddressSanitizer still sees
    # an object used after it was freed, and every other check of undefined behaviour stays.
    build_sanitizer_tree asan "$asan_dir" \
        "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer" \
        -DAURELITH_SHARED_FACTORY_TREE="$build_dir/tests/content/factory-tree" -DAURELITH_TESTS_PER_PROGRAM=ON -- || exit
    build_sanitizer_tree tsan "$tsan_dir" "-fsanitize=thread -fno-omit-frame-pointer" \
        -DAURELITH_TESTS_PER_PROGRAM=QUICK -- --target aurelith_threaded_tests || exit
    # Ended only when asked, between two passes: the processor time of a child is added to its
    # parent's when the parent reaps it, and it belongs to neither pass.
    while [ ! -f "$sanitizer_logs/release" ]; do sleep 1; done
) &
sanitizer_builds=$!
validation_dir=""
kill_tree() {
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do
        kill_tree "$child"
    done
    kill "$1" 2>/dev/null || true
}
cleanup() {
    kill_tree "$sanitizer_builds"
    [ -z "$validation_dir" ] || rm -rf "$validation_dir"
    rm -rf "$sanitizer_logs"
}
trap cleanup EXIT

# Waits for a sanitizer tree's background build, shows its output and records its times; fails
# the command when the build failed.
finish_sanitizer_build() {
    local name="$1" title="$2"
    echo "== $title (built beside the passes before it)"
    while [ ! -f "$sanitizer_logs/$name.done" ]; do
        if ! kill -0 "$sanitizer_builds" 2>/dev/null && [ ! -f "$sanitizer_logs/$name.done" ]; then
            cat "$sanitizer_logs/$name.log" 2>/dev/null || true
            echo "The $name build stopped before it ended." >&2
            exit 1
        fi
        sleep 1
    done
    cat "$sanitizer_logs/$name.log"
    local wall cpu rc
    read -r wall cpu rc <"$sanitizer_logs/$name.done"
    timings+=("$(printf '%-20s %5d s wall %6d s cpu (beside the passes before it)' "$title" "$wall" "$cpu")")
    [ "$rc" -eq 0 ] || exit "$rc"
}

start_pass "Release: tests"
run_tests "Release" "$build_dir" ctest --output-on-failure -j "$jobs" --timeout 600
end_pass "Release: tests"

# The standard validators, as hosts and plug-in stores check a bundle, on the one just built:
# Steinberg's validator with its extended tests, and pluginval at its highest strictness without
# and (on a virtual display) with its editor tests. They lie in ../shared/tools relative to the
# repository's root; in a linked worktree, ../shared/tools relative to the main working tree's root
# is tried too. They run in a home and documents folder of their own that start empty, with the
# factory content the tests generated, and the content service and the internet test on a closed
# loopback port.
validator_tools=""
validator_candidates=("$repo_dir/../shared/tools")
# A linked worktree's common git folder lies in the main working tree's root.
if common_git_dir="$(cd "$repo_dir" && git rev-parse --path-format=absolute --git-common-dir 2>/dev/null)" \
    && main_root="$(cd "$common_git_dir/.." && pwd)" && [ "$main_root" != "$repo_dir" ]; then
    validator_candidates+=("$main_root/../shared/tools")
fi
for candidate in "${validator_candidates[@]}"; do
    if [ -x "$candidate/vst3-validator" ] && [ -x "$candidate/pluginval" ]; then
        validator_tools="$(cd "$candidate" && pwd)"
        break
    fi
done
if [ -n "$validator_tools" ]; then
    start_pass "Validators"
    bundle="$build_dir/src/plugin/Aurelith_artefacts/Release/VST3/Aurelith.vst3"
    validation_dir="$(mktemp -d)"
    mkdir -p "$validation_dir/Documents" "$validation_dir/home"
    validation_environment=(
        "HOME=$validation_dir/home"
        "AURELITH_DOCUMENTS_DIR=$validation_dir/Documents"
        "AURELITH_FACTORY_CONTENT_DIR=$build_dir/tests/content/factory-tree"
        "AURELITH_SERVICE_URL=http://127.0.0.1:1/api/v3/aurelith"
        "AURELITH_REACHABILITY_TARGET=127.0.0.1:1")
    echo "-- vst3-validator -e"
    env "${validation_environment[@]}" "$validator_tools/vst3-validator" -e "$bundle"
    echo "-- pluginval --strictness-level 10 --skip-gui-tests"
    env "${validation_environment[@]}" "$validator_tools/pluginval" --strictness-level 10 --skip-gui-tests --validate "$bundle"
    if command -v Xvfb >/dev/null 2>&1; then
        echo "-- pluginval --strictness-level 10 (editor tests on a virtual display)"
        # The status is pluginval's; the X server ends with it.
        env "${validation_environment[@]}" "$repo_dir/scripts/on-virtual-display.sh" \
            "$validator_tools/pluginval" --strictness-level 10 --validate "$bundle"
    else
        echo "-- pluginval's editor tests: skipped, Xvfb is not installed"
    fi
    echo "-- Validators: vst3-validator and pluginval passed on $bundle"
    end_pass "Validators"
else
    echo "== Validators: skipped, no vst3-validator and pluginval in ${validator_candidates[*]}"
fi

finish_sanitizer_build asan "ASan+UBSan: build"
start_pass "ASan+UBSan: tests"
run_tests "ASan+UBSan" "$asan_dir" env UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" --timeout 600
end_pass "ASan+UBSan: tests"

# Sanitizer suppressions name only system libraries built without it, never our code; they sit in
# the programs that need them (tests/support/SanitizerSuppressions.cpp).
finish_sanitizer_build tsan "TSan: build"
touch "$sanitizer_logs/release"
wait "$sanitizer_builds"
start_pass "TSan: tests"
# Some kernels place mappings where ThreadSanitizer cannot shadow them; without address
# randomisation its layout always fits.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi
# Its shadow memory may take huge pages where the kernel offers them: the processor tests fill
# buffers of megabytes, and page faults, mostly on their shadow, took a third of their time. Up to a
# quarter less processor time on two processors, less when the kernel has few huge pages free; no
# gain for AddressSanitizer.
run_tests "TSan" "$tsan_dir" env TSAN_OPTIONS="second_deadlock_stack=1 no_huge_pages_for_shadow=0" \
    ${no_aslr[@]+"${no_aslr[@]}"} ctest --output-on-failure -j "$jobs" --timeout 600 -L threads --no-tests=error
end_pass "TSan: tests"

echo "== Cases skipped or lost"
printf '%s\n' "${case_reports[@]}"
echo "== Times (in all $SECONDS s)"
printf '%s\n' "${timings[@]}"
