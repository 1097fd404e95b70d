#!/usr/bin/env bash
# Times the block mesh generator with pre-processing (topology, element
# matrices, "mesh_data" written and read back) and the numbering of the
# unknowns, on a box of n x n x n cells, by running the real executable with
# the phases PRE_PROCESSING and MAKE_SYSTEM_MATRICES on. The defaults give
# about one million unknowns: 80^3 hexahedra have 3 * 80 * 79^2 inner edges
# less 79^3 inner nodes = 1004801 unknowns.
#
#   bench/meshgen_block.sh [executable] [cells per side, default 80]
#                          [ELEMENT_TYPE, default 0] [DIVISION_TYPE, default 0]
#                          [scratch directory, default /tmp]
# Prints the mesh size, the unknowns, the CPU time of each phase and the wall
# time and peak memory of the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/release/quorvane}
n=${2:-80}
type=${3:-0}
division=${4:-0}
scratch=${5:-/tmp}
dir=$(mktemp -d "$scratch/meshgen_block_bench.XXXXXX")
trap '[[ -n "${QV_KEEP:-}" ]] || rm -rf "$dir"' EXIT

half=$((n / 2))
# All cells air but a material box of half the cells per axis in the middle.
air=$(((n - half) / 2))
upper=$((n - half - air))
sed -e "s/@N_LOWER@/$air/g" -e "s/@N_MAT@/$half/g" -e "s/@N_UPPER@/$upper/g" \
    -e "s/@TYPE@/$type/" -e "s/@DIVISION@/$division/" > "$dir/input" <<'INPUT'
* RLS_NO *
r12.0
* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *
1 1
* SOLVE_EQUATION * POST_PROCESSING *
0 0
* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *
1 0 0 0 0 0 0 0
* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *
0 0 0 0
* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *
0 0 0 0 0 0
* NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI * CALC_IND * THIN_ELEM * PARALLEL_NO * PARALLEL_OPTION
1 1 0 0 0 0 1 0
* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * THETA_MOTION * MAX_ITERATIONS *
1.0e-6 1.0 1.2 10 0 0 0 0 0
* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * CHECK_B * DELTA_A * NON_LINEAR_METHOD *
1.0e-4 1.0 20 0 0 0 0 0
* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *
3 7 0
* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *
-1 0 0 0
* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *
1 0.0 1.0 1 0 0 0 0 0 0
* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *
1 1 1 0 0 0 0
* INPUT_MESH_FILE * UNIT * NO_MESH * MESHLESS * NO_MESH_SYMMETRY *
0 0 0 0 0
* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE * SUF_OPTION * POST_COORDINATE * COIL_OPTION * POST_FFT *
2 1 1 0 0 0 0 0 0 0
* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS * E * COIL_FORCE *
0 0 0 0 0 0 0 0 0 0 0 0
*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *
0 0 0 0 0 0
*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *
0 0 0 0
* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *
0 0 0 0
* GEOMETRY * DELTA_Z(m) or DELTA_THETA(deg)* NO_LAYERS * ADD_SYMMETRY * PITCH(M) *
0 0 0 0 0
*COORDINATE * NO_COORDINATES *
COORDINATE 0
* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *
0 0
* DISTANCE_JUDGE(m) *
1.0e-6
* NO_BN0_PLANES *
0
* NO_HT0_PLANES *
0
* NO_A0_LINES *
0
* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *
0 0 0 0 0 0 0 0
* ELEMENT_TYPE * DIVISION_TYPE * RATIO_TYPE * HYBRID *
@TYPE@ @DIVISION@ 1 0
* X_AIR_LOWER  * X_MAT_LOWER * X_MAT_UPPER * X_AIR_UPPER *
-0.1 -0.05 0.05 0.1
* Y_AIR_LOWER  * Y_MAT_LOWER * Y_MAT_UPPER * Y_AIR_UPPER *
-0.1 -0.05 0.05 0.1
* Z_AIR_LOWER  * Z_MAT_LOWER * Z_MAT_UPPER * YZAIR_UPPER *
-0.1 -0.05 0.05 0.1
*  XDIV_AIR_LOWER * XDIV_MAT  * XDIV_AIR_UPPER *
@N_LOWER@ @N_MAT@ @N_UPPER@
*  YDIV_AIR_LOWER * YDIV_MAT  * YDIV_AIR_UPPER *
@N_LOWER@ @N_MAT@ @N_UPPER@
*  ZDIV_AIR_LOWER * ZDIV_MAT  * ZDIV_AIR_UPPER *
@N_LOWER@ @N_MAT@ @N_UPPER@
* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS
2 0 0
* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * EPS
1 0 0 0 1000 0 0 0 0 0
2 0 0 0 1 0 0 0 0 0
* SOURCE *
SOURCE
*END of SOURCE *
END
* NO_DATA *
1 0
* TIME_ID * OPTION *
1 0
*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *
1 0 0 0 0 0 0
*  TEXP   *   TCYCLE  *    PHASE   *
0 0 0
* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *
0 0 0 0 0
INPUT

start=$(date +%s.%N)
status=0
/usr/bin/time -f "%M" -o "$dir/.memory" "$exe" -d "$dir/" > "$dir/.stdout" 2> "$dir/.stderr" < /dev/null || status=$?
end=$(date +%s.%N)
if [[ $status -ne 0 ]]; then
  echo "run failed with status $status" >&2
  tail -20 "$dir/.stderr" >&2
  exit 1
fi
echo "box of $n x $n x $n cells, ELEMENT_TYPE $type, DIVISION_TYPE $division"
case "$type:$division" in
  0:*) per_cell=1 ;; 1:*) per_cell=2 ;; 2:0) per_cell=5 ;; 2:*) per_cell=6 ;; 3:*) per_cell=4 ;;
esac
echo "nodes $(((n + 1) ** 3)), volume elements $((per_cell * n ** 3))"
grep -o "Number of unknowns *= *[0-9]*" "$dir/output" | tr -s ' ' || true
# The check file closes each phase with its CPU times.
awk '/is completed/ { phase = $2 } /^ *utime/ && phase != "" { printf "%-22s utime %8s s  stime %8s s\n", phase, $2, $4; phase = "" }' "$dir/check"
printf "wall time of the run    %.2f s\n" "$(echo "$end - $start" | bc)"
echo "peak resident memory    $(cat "$dir/.memory") kB"
echo "\"mesh_data\"             $(stat -c %s "$dir/mesh_data") bytes"
