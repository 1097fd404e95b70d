#!/usr/bin/env bash
# Builds and runs every test: the release build (unit tests and whole runs),
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh tests
# The tools are installed now: a case that needs one fails rather than skips.
export QV_TOOLS_INSTALLED=1
# The suite runs as many tests as there are cores, several of them with a
# team of threads: threads that wait by spinning would take the cores the
# working threads need (a four-thread case took minutes instead of seconds).
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
mkdir -p build
# The cases start python3 several hundred times. Where the python3 on the
# PATH is a version manager's shim (a script that looks the interpreter up
# anew at each start: some forty processes, 1 to 1.5 CPU-seconds per start
# against 0.2 s), the tests get a one-line wrapper that starts the
# interpreter the shim found, the same one with the same sys.executable.
py=$(python3 -c 'import sys; print(sys.executable)')
if [[ -x $py && $(realpath "$(command -v python3)") != $(realpath "$py") ]]; then
  mkdir -p build/python
  printf '#!/bin/sh\nexec "%s" "$@"\n' "$py" > build/python/python3
  chmod +x build/python/python3
  export PATH="$root/build/python:$PATH"
fi
# Every option a build depends on is given here, so that no value cached by an
# earlier configuration (the example's build turns the tests off) changes it;
# ctest fails when it finds no test. The benchmarks are built too, so that
# they keep compiling against the library they measure. The test files of a
# folder compile as one unit (QV_TEST_UNITY_BATCH=0), for a third of the CPU
# that one unit per file takes. The unit tests run in shards, a process for
# a group of tests (QV_TEST_SHARDS=ON) rather than one per test: starting a
# process cost more than most tests. The library folders that allow it
# (UNITY in their CMakeLists.txt) compile all their sources in one unit
# (QV_UNITY_BATCH=0): the headers they share are parsed once per folder,
# two fifths less CPU than eight sources a unit.
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON -DQV_SANITIZE=OFF -DQV_BENCH=ON -DQV_TEST_UNITY_BATCH=0 -DQV_UNITY_BATCH=0 -DQV_TEST_SHARDS=ON
(cd build/release && ctest --no-tests=error --output-on-failure -j "$(nproc)")
bash scripts/build.sh build/sanitize -DQV_SANITIZE=ON -DQV_TESTS=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DQV_TEST_UNITY_BATCH=0 -DQV_UNITY_BATCH=0 -DQV_TEST_SHARDS=ON
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 ctest --no-tests=error --output-on-failure -j "$(nproc)")
