#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the whole test suite, then runs every fuzz
# target for a short bounded time (scripts/run-fuzz.sh short).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug -DBREVANT_SANITIZE=ON
cmake --build build-tests -j"$jobs"
(cd build-tests && ctest --output-on-failure -j"$jobs")
sh scripts/run-fuzz.sh short
