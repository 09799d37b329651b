#!/usr/bin/env bash
# Builds Lentara and the benchmark programs in Release (build-release/, or LENTARA_BENCH_BUILD_DIR),
# runs every benchmark and ends with one line per goal: the program's time, the reference's time
# from the same run, their ratio and whether the goal is met. Exit status 1 when a goal is missed.
# Every bench compares within one run because machines are shared and noisy; still, run it on a
# machine as quiet as you can get.
set -uo pipefail
cd "$(dirname "$0")/.."

build_dir="${LENTARA_BENCH_BUILD_DIR:-build-release}"
LENTARA_BUILD_DIR="$build_dir" scripts/setup.sh run -DCMAKE_BUILD_TYPE=Release -DLENTARA_TESTS=OFF \
    -DLENTARA_BENCH=ON || exit 2

export QT_QPA_PLATFORM=offscreen
bench="$build_dir/bench"
log="$build_dir/bench-results.txt"
: >"$log"

run() {
    echo "== ${*#"$bench"/}" | tee -a "$log"
    "$@" 2>&1 | grep -v 'XDG_RUNTIME_DIR' | tee -a "$log"
}

echo "Machine: $(uname -srm), $(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?') processors," \
    "load before: $(uptime | sed 's/.*load average[s]*: //')" | tee -a "$log"

run "$bench/scan_bench"
# The same under an Italian collation, the users' own, when the system has it or can build it
# into the build folder (nothing is installed).
italian=()
if locale -a 2>/dev/null | grep -qix 'it_IT.utf-\?8'; then
    italian=(LC_ALL=it_IT.UTF-8)
elif command -v localedef >/dev/null 2>&1; then
    locales="$(cd "$build_dir" && pwd)/bench-locale"
    mkdir -p "$locales"
    [ -d "$locales/it_IT.UTF-8" ] || localedef -i it_IT -f UTF-8 "$locales/it_IT.UTF-8" >/dev/null 2>&1
    [ -d "$locales/it_IT.UTF-8" ] && italian=(LOCPATH="$locales" LC_ALL=it_IT.UTF-8)
fi
if [ ${#italian[@]} -gt 0 ]; then
    echo "== scan_bench under it_IT.UTF-8" | tee -a "$log"
    env "${italian[@]}" "$bench/scan_bench" 2>&1 | grep -v 'XDG_RUNTIME_DIR' |
        sed 's/^GOAL scan/GOAL it_IT scan/' | tee -a "$log"
fi
run "$bench/scan_bench" --memory
run "$bench/ticks_bench"
run "$bench/update_bench"
run "$bench/toolrun_bench"
run "$bench/catalogue_bench"
run "$bench/startup_bench"
run "$bench/preview_bench"
run "$bench/selection_bench"
run "$bench/walk_bench"
run "$bench/typing_bench"

echo
echo "Load after: $(uptime | sed 's/.*load average[s]*: //')" | tee -a "$log"
echo "Goals (program | reference from the same run | ratio), full output in $log:"
grep -E '^(GOAL|NOTE)' "$log" | sed 's/^GOAL //'
! grep '^GOAL' "$log" | grep -q 'MISSED$'
