#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DLENTARA_TESTS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${LENTARA_BUILD_DIR:-build}" --output-on-failure -j2 --timeout 300
