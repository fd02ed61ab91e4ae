#!/bin/sh
# Installs what is missing, builds the client (Release) and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBREVANT_BUILD_TESTS=OFF
cmake --build build-release -j"$jobs"
exec ./build-release/src/BrevantMailClient
