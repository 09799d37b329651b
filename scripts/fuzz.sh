#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and runs each for a fixed time (default 25 s):
#   scripts/fuzz.sh [seconds] [target...]
# New inputs are kept in <build>/corpus/<target>/ (the committed seeds in tests/fuzz/corpus/ are
# only read); an input that breaks a target is saved in <build>/findings/<target>/ and the script
# fails. Two targets run at a time when LENTARA_FUZZ_JOBS=2.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-25}"
shift || true
targets=("$@")
# Every target, as tests/fuzz/CMakeLists.txt declares them.
[ ${#targets[@]} -eq 0 ] &&
    mapfile -t targets < <(sed -n 's/^lentara_add_fuzz_target(\([a-z_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt)
build_dir="${LENTARA_FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${LENTARA_FUZZ_JOBS:-1}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DLENTARA_FUZZ=ON -DLENTARA_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2 --target "${targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
# The targets write and replace small files on every input; a memory file system keeps that cheap.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

run_one() {
    local target="$1"
    local work="$build_dir/corpus/$target" findings="$build_dir/findings/$target"
    local log="$build_dir/fuzz-$target.log"
    mkdir -p "$work" "$findings"
    local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
                   -artifact_prefix="$findings/")
    [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
    if "$build_dir/tests/fuzz/$target" "${options[@]}" "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        echo "$target: $(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE)' "$log" | tail -1)"
    else
        echo "$target FAILED (input kept in $findings/):" >&2
        tail -40 "$log" >&2
        return 1
    fi
}

failed=0
pids=()
for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
