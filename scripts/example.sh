#!/usr/bin/env bash
# Builds the program and runs the bundled example (a coil above an iron
# plate, examples/coil_plate) in a scratch copy, then says where the results are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build/release -DQV_TESTS=OFF
rm -rf build/example && cp -r examples/coil_plate build/example
build/release/quorvane -d build/example/
out=$root/build/example
echo
echo "results in $out/:"
echo "  check        listing of the run: the cards read, each phase's completion line"
echo "  output       print-out: unknowns, solver iterations, magnetic energy of the plate, CPU times"
echo "  output.json  summary of the run (solver, energies) as JSON"
echo "  magnetic     B at every element centre, CSV: number, material, x, y, z, Bx, By, Bz, |B|"
echo
sed -n '/Total magnetic energy in regions/,/Total /p' "$out/output"
