#!/usr/bin/env bash
# Builds the program and runs the bundled example in a scratch copy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build/release -DQV_TESTS=OFF
rm -rf build/example && cp -r examples/first build/example
build/release/quorvane -d build/example/
echo "results in build/example/ (check, output, output.json and the files between the phases)"
