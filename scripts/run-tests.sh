#!/bin/sh
# Installs what is missing, builds everything with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (and the fuzzers' coverage, so the fuzz targets share the
# libraries), warnings as errors, runs the whole test suite, checks that the library graph
# picture (docs/library-graph.svg) is the build's, then runs every fuzz target for a short
# bounded time from the same build (scripts/run-fuzz.sh short).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# Ninja: far fewer helper processes per step than Make's generator, and the build log
# (build-tests/.ninja_log) times every step.
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DBREVANT_FUZZ=ON \
    -DBREVANT_WERROR=ON -DBREVANT_PCH=ON
cmake --build build-tests -j"$jobs" --target all fuzzers
(cd build-tests && ctest --output-on-failure -j"$jobs")
/usr/bin/python3 scripts/library-graph.py --check build-tests
BREVANT_FUZZ_BUILD=build-tests sh scripts/run-fuzz.sh short
