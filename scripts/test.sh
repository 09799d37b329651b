#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every case on its own through
# CTest, then every test program whole, in one process (the window's and the tools' programs three
# times in a row), since a fault that depends on the order of the cases shows only there. Then,
# unless switched off:
#  - each libFuzzer target for a short fixed time, built with clang in build-fuzz/
#    (LENTARA_FUZZ_SECONDS, 25 by default; 0 skips it);
#  - the whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in
#    build-asan/ (LENTARA_SANITIZE_PASS=0 skips it), each program whole once too; any report
#    fails the run.
# A failed test is never run again: a test that fails now and then shows a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs each test program listed in <build>/tests/test_programs.txt ("<folder> <program>" lines,
# written by tests/CMakeLists.txt) as a whole, from its own folder, on the offscreen platform: the
# programs of app/ and tools/ as many times in a row as given, the others once. Shows the output of
# a failed run only, ends with a count of the runs, and fails when any run failed.
run_whole_programs() {
    local build_dir=$1 window_and_tool_runs=$2
    local folder program runs round passed=0 failed=0 log
    log=$(mktemp)
    while read -r -u 3 folder program; do
        runs=1
        case "$folder" in app | tools) runs=$window_and_tool_runs ;; esac
        for ((round = 1; round <= runs; round++)); do
            if (cd "$(dirname "$program")" && timeout 1200 "$program") </dev/null >"$log" 2>&1; then
                passed=$((passed + 1))
                echo "passed: $(basename "$program") (run $round of $runs)"
            else
                failed=$((failed + 1))
                cat "$log"
                echo "FAILED: $(basename "$program") (run $round of $runs)"
            fi
        done
    done 3<"$build_dir/tests/test_programs.txt"
    rm -f "$log"
    echo "programs: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

build_dir="${LENTARA_BUILD_DIR:-build}"
scripts/setup.sh test -DLENTARA_TESTS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 300
echo "== Each test program whole"
run_whole_programs "$build_dir" 3

fuzz_seconds="${LENTARA_FUZZ_SECONDS:-25}"
if [ "$fuzz_seconds" != 0 ]; then
    echo "== Fuzz targets, $fuzz_seconds s each"
    scripts/fuzz.sh "$fuzz_seconds"
fi

if [ "${LENTARA_SANITIZE_PASS:-1}" != 0 ]; then
    echo "== The whole suite with AddressSanitizer and UndefinedBehaviorSanitizer"
    asan_dir="${LENTARA_ASAN_BUILD_DIR:-build-asan}"
    # Set for the build too: test discovery runs every test program once.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
    # -O1 keeps the instrumented suite quick to build and to run.
    cmake -S . -B "$asan_dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DLENTARA_SANITIZE=ON -DLENTARA_TESTS=ON -DLENTARA_BENCH=OFF
    cmake --build "$asan_dir" -j2
    ctest --test-dir "$asan_dir" --output-on-failure -j2 --timeout 600
    echo "== Each test program whole, with the sanitizers"
    run_whole_programs "$asan_dir" 1
fi
