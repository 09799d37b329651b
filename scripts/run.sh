#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lentara from its staged tool directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run -DLENTARA_TESTS=OFF -DLENTARA_BENCH=OFF
exec "$PWD/${LENTARA_BUILD_DIR:-build}/stage/Lentara"
