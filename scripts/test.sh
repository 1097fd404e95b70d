#!/usr/bin/env bash
# Builds and runs every test: the release build (unit tests and whole runs),
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh tests
mkdir -p build
bash scripts/build.sh build/release
(cd build/release && ctest --output-on-failure -j "$(nproc)")
bash scripts/build.sh build/sanitize -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 ctest --output-on-failure -j "$(nproc)")
