#!/bin/sh
# Installs what is missing, builds everything with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (and the fuzzers' coverage, so the fuzz targets share the
# libraries), warnings as errors, runs the whole test suite, checks that a second build has
# nothing to do and that the library graph picture (docs/library-graph.svg) is the build's, then
# runs every fuzz target for a short bounded time from the same build (scripts/run-fuzz.sh short).
# First, a small g++ Release build with Make's generator: the user's compiler, optimiser warnings
# (some only show at -O2) as errors, and the generator a plain `cmake -B build` picks.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

# Ninja: far fewer helper processes per step than Make's generator, and the build log
# (build-tests/.ninja_log) times every step. Line tables are all the sanitizers' reports need;
# full debug information made every compile and link slower. Configured beside the g++ stage:
# each configure is mostly one process.
mkdir -p build-tests
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DCMAKE_CXX_COMPILER=clang++ -DBREVANT_FUZZ=ON -DBREVANT_WERROR=ON -DBREVANT_PCH=ON \
    >build-tests/configure.log 2>&1 &
configure=$!

# Kept small (a whole g++ Release build takes longer on two cores than everything below): a test
# through the test helper's own steps, and the CSV contacts reader, whose warning only g++ at -O2
# gave. Its object alone: the library's target would build the database below it first.
cmake -S . -B build-make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DBREVANT_WERROR=ON >/dev/null
{ cmake --build build-make -j"$jobs" --target tst_fileutils \
    && make -C build-make/src/contactsimport csvcontactsapi.cpp.o; } >build-make/build.log 2>&1 \
    || { tail -50 build-make/build.log; exit 1; }

wait "$configure" || { cat build-tests/configure.log; exit 1; }
cmake --build build-tests -j"$jobs" --target all fuzzers
(cd build-tests && ctest --output-on-failure -j"$jobs")
# The build is incremental: with nothing changed it has nothing to do, and after a change to one
# test it rebuilds that test and again comes to rest.
settled() {
    if ! cmake --build build-tests --target all fuzzers -- -n 2>&1 | grep -q "no work to do"; then
        echo "run-tests: $1, the build still has work to do:" >&2
        cmake --build build-tests --target all fuzzers -- -n -d explain 2>&1 | head -20 >&2
        exit 1
    fi
}
settled "after the suite"
touch tests/share/tools/tst_fileutils.cpp
cmake --build build-tests --target tst_fileutils >/dev/null
settled "after a test's source changed and was rebuilt"
/usr/bin/python3 scripts/library-graph.py --check build-tests
# Eight seconds a target: the seeds and a few thousand new inputs each, and the whole run within
# twenty minutes on two cores.
BREVANT_FUZZ_BUILD=build-tests sh scripts/run-fuzz.sh short 8
