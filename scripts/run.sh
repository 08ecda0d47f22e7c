#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds, and starts the fly-through.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target terrain-fly
exec ./build/app/terrain-fly
