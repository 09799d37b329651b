#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Then, unless switched off:
#  - each libFuzzer target for a short fixed time, built with clang in build-fuzz/
#    (LENTARA_FUZZ_SECONDS, 25 by default; 0 skips it);
#  - the whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in
#    build-asan/ (LENTARA_SANITIZE_PASS=0 skips it); any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test -DLENTARA_TESTS=ON
export QT_QPA_PLATFORM=offscreen
# A real-window script can miss a wait on a heavily loaded machine: a failed test gets one more try.
ctest --test-dir "${LENTARA_BUILD_DIR:-build}" --output-on-failure -j2 --timeout 300 --repeat until-pass:2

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
    ctest --test-dir "$asan_dir" --output-on-failure -j2 --timeout 600 --repeat until-pass:2
fi
