#!/usr/bin/env bash
# Builds the program and runs the bundled example (a coil above an iron
# plate, examples/coil_plate) in a scratch copy, then says where the results are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
mkdir -p build
# A build directory of its own, with every option it depends on given, so that
# it and the test command's build/release never change each other's settings.
bash scripts/build.sh build/example-release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_SANITIZE=OFF -DQV_BENCH=OFF
rm -rf build/example && cp -r examples/coil_plate build/example
build/example-release/quorvane -d build/example/
out=$root/build/example
echo
echo "results in $out/:"
echo "  check        listing of the run: the cards read, each phase's completion line"
echo "  output       print-out: unknowns, solver iterations, magnetic energy of the plate, CPU times"
echo "  output.json  summary of the run as JSON (steps, linear solver, magnetic energy)"
echo "  magnetic     B at every element centre, CSV: number, material, x, y, z, Bx, By, Bz, |B|"
echo "  post_geom    the mesh with the drawn coil (native text)"
echo
echo "to view them in ParaView: python3 scripts/to_vtu.py $out/ && paraview $out/results.vtu"
echo
sed -n '/Total magnetic energy in regions/,/Total /p' "$out/output"
# The element nearest the coil's centre (0, 0, 0.4): there the field is the
# coil's own, mu0 I / (2 R) = 6.28e-3 T at the centre itself.
awk -F, 'NR > 2 && NF >= 9 { d = $3 * $3 + $4 * $4 + ($5 - 0.4) * ($5 - 0.4)
                             if (best == "" || d < best) { best = d; row = $0 } }
         END { split(row, v, ","); printf "B at the element centre (%g, %g, %g) m next to the coil centre: (%g, %g, %g) T\n", v[3], v[4], v[5], v[6], v[7], v[8] }' "$out/magnetic"
