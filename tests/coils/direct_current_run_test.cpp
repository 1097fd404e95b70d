// The direct-current option (POTENTIAL 4) through the first three phases of a
// transient run: a conducting block in air, in the field of a COIL source
// ramped in time. Only the conductors' electric potential is solved for; the
// eddy current density J = sigma (-dA_s/dt - grad V) is then checked against
// what physics fixes:
// - a curl-free source potential (constant A) induces no current at all;
// - a uniform dB/dt along z in a prism along z drives a current in planes
//   z = const only, and its Joule power is bounded below by the exact
//   (torsion-problem) value for a square section, which the discrete
//   potential approaches from above as the mesh is refined.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/solve_phase_services.h"
#include "block_in_cube_mesh.h"
#include "coils/coil_source_matrices.h"
#include "coils/direct_current_source.h"
#include "coils/external_field.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "sources/field_sources.h"
#include "test_support.h"
#include "whole_run_support.h"

namespace direct_current_run_test {

constexpr double kSigma = 1.0e6;  // S/m, block material
constexpr double kRamp = 10.0;    // d(amplitude)/dt of the time function 1 + 10 t
// Conducting block [-0.25, 0.25]^2 x [0, 0.5] in the air cube [-1, 1]^3.
constexpr double kBlock[6] = {-0.25, 0.25, -0.25, 0.25, 0.0, 0.5};

// n^3 hexahedra; material 2 (conductor) inside the block, 1 (air) outside.
std::string cube_mesh(int n) { return qvtest::block_in_cube_mesh(n, kBlock, 2, 1); }

std::string control_input(const std::string &coil) {
  return R"(* RLS_NO *
r12.0
* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *
1 1
* SOLVE_EQUATION * POST_PROCESSING *
1 0
* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *
0 0 0 1 0 0 0 0
* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *
4 0 0 0
* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *
0 0 0 0 0 0
* NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI * CALC_IND * THIN_ELEM * PARALLEL_NO * PARALLEL_OPTION
1 1 0 0 0 0 1 0
* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * THETA_MOTION * MAX_ITERATIONS *
1.0e-11 1.0 1.2 10 0 0 0 0 0
* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * CHECK_B * DELTA_A * NON_LINEAR_METHOD *
1.0e-4 1.0 20 0 0 0 0 0
* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *
3 7 0
* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *
-1 0 0 0
* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *
1 0.0 0.1 1 0 0 0 0 0 0
* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *
1 1 1 0 0 0 0
* INPUT_MESH_FILE * UNIT * NO_MESH * MESHLESS * NO_MESH_SYMMETRY *
2 0 0 0 0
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
1.0e-4
* NO_BN0_PLANES *
0
* NO_HT0_PLANES *
0
* NO_A0_LINES *
0
* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *
0 0 0 0 0 0 0 0
* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS
2 0 0
* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * EPS
1 1 0 0 1 0 0 0 0 0
2 0 0 1.0e6 1 0 0 0 0 0
* SOURCE *
SOURCE
)" + coil + R"(END
END
* NO_DATA *
1 0
* TIME_ID * OPTION *
1 0
*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *
1 10 0 0 0 0 0
*  TEXP   *   TCYCLE  *    PHASE   *
0 0 0
* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *
0 0 0 0 0
)";
}

std::vector<double> captured;
double captured_time = 0.0;

// 1 when every edge carries exactly one source variable of coefficient +1,
// numbered 1, 2, ... in edge order, and no edge has a vector-potential
// unknown.
int every_edge_has_its_source_variable() {
  for (int i = 0; i < no_edges; ++i) {
    const _POTENTIAL *p = edges[i].potential;
    int found = 0;
    for (int q = 0; q < potential_count(p); ++q) {
      const _VARIABLE &v = p->variables[q];
      if (v.type == A_EDGE) return 0;
      if (v.type != A_EDGE_SOURCE) continue;
      if (v.no != i + 1 || v.coefficient != 1.0) return 0;
      ++found;
    }
    if (found != 1) return 0;
  }
  return no_source_variables == no_edges && no_edges > 0 ? 1 : 0;
}

// Runs the phases through the solve in dir and writes to "result": the
// structural flag, the size in bytes of "source_matrix" and the count it
// holds, the edge count, then, over the conductor elements (3-point Gauss
// rule per direction), the Joule power, the largest |J_z| and the largest |J|.
void solve_and_measure(const std::string &dir, int n, const std::string &coil) {
  qvtest::write_text(dir + "input", control_input(coil));
  qvtest::write_text(dir + "pre_geom", cube_mesh(n));
  solve_phase_services.file_solutions_write_1 = [](int, double t, int count, double *x, _FFILE *) {
    captured.assign(x, x + count);
    captured_time = t;
  };
  qvtest::run_through_solve(dir);
  const int structure = every_edge_has_its_source_variable();
  FILE *f = fopen((dir + "source_matrix").c_str(), "rb");
  int stored = -1;
  if (f != nullptr) {
    if (fread(&stored, sizeof stored, 1, f) != 1) stored = -1;
    fclose(f);
  }
  const long bytes = static_cast<long>(std::filesystem::file_size(dir + "source_matrix"));

  // The static step solved for the node potentials V themselves (the load
  // carries dA_s/dt); V_at_a_node takes the nodal values from the
  // time-derivative vector, so the step is handed over there undifferentiated.
  solution = captured.data();
  t_dot_of_solution = captured.data();
  set_time_derivative_of_field_sources(captured_time, no_edges);
  const double g[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)}, w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  const double h = 2.0 / n, jacobian = h * h * h / 8;
  double power = 0.0, largest_z = 0.0, largest = 0.0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (e->material_id != 2) continue;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c) {
          double J[3], Q = 0.0;
          J_and_Q_in_a_v_element_direct_current(e, g[a], g[b], g[c], J, &Q);
          power += w[a] * w[b] * w[c] * jacobian * Q;
          largest_z = std::fmax(largest_z, std::fabs(J[2]));
          largest = std::fmax(largest, std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2]));
        }
  }
  FILE *out = fopen((dir + "result").c_str(), "w");
  fprintf(out, "%d %ld %d %d %.12e %.12e %.12e\n", structure, bytes, stored, no_edges, power, largest_z, largest);
  fclose(out);
  std::exit(0);
}

struct Measured {
  int structure = -1;
  long bytes = -1;
  int stored = -1, edges = -2;
  double power = -1, largest_z = -1, largest = -1;
};

Measured measured(const std::string &dir, int n, const std::string &coil) {
  std::filesystem::create_directories(dir);
  EXPECT_EXIT(solve_and_measure(dir, n, coil), testing::ExitedWithCode(0), "");
  Measured m;
  std::istringstream in(qvtest::read_text(dir + "result"));
  in >> m.structure >> m.bytes >> m.stored >> m.edges >> m.power >> m.largest_z >> m.largest;
  return m;
}

// Every edge carries its source variable with coefficient +1, and
// "source_matrix" holds only their count; a constant source potential (the
// gradient of a linear function) is taken up entirely by the conductor's
// electric potential, so no current flows.
TEST(DirectCurrentRun, CurlFreeSourcePotentialInducesNoCurrent) {
  const std::string base = qvtest::make_test_dir();
  const Measured m = measured(base + "constant/", 8, "COIL 1 1 1 0 0 1 0\nCONSTA 0.3 -0.2 0.1\n");
  ASSERT_EQ(m.structure, 1) << "source variables on every edge, +1, in edge order, no A unknowns";
  EXPECT_EQ(m.bytes, 4) << "\"source_matrix\" holds the count only";
  EXPECT_EQ(m.stored, m.edges);
  // Without the conductor's potential, |J| = sigma * ramp * |A| everywhere.
  const double unopposed = kSigma * kRamp * std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 0.1 * 0.1);
  ASSERT_GE(m.largest, 0.0);
  EXPECT_LT(m.largest, 1e-6 * unopposed);
}

// dB/dt uniform along z in the square prism of side a and height L: the
// current flows in planes z = const and its power is
// P = sigma (dB/dt)^2 L a^4 k / 4 with the torsion constant k = 0.140577 of
// the square, which the discrete solution bounds from above (it minimizes the
// power over its potentials) and approaches under refinement, below the
// power of the source term alone (V = 0): sigma (dB/dt)^2 L a^4 / 24.
TEST(DirectCurrentRun, RampedUniformFieldDrivesTheTorsionCurrentOfTheSquarePrism) {
  const std::string base = qvtest::make_test_dir();
  const std::string unif = "COIL 1 1 1 0 0 1 0\nUNIF 0 0 1 0\n";
  const Measured coarse = measured(base + "n8/", 8, unif);
  const Measured fine = measured(base + "n16/", 16, unif);
  const double a = 0.5, L = 0.5, rate = kRamp;
  const double exact = kSigma * rate * rate * L * a * a * a * a * 0.140577 / 4;
  const double unopposed = kSigma * rate * rate * L * a * a * a * a / 24;
  for (const Measured *m : {&coarse, &fine}) {
    ASSERT_EQ(m->structure, 1);
    ASSERT_GT(m->power, 0.0);
    EXPECT_GT(m->power, exact * (1 - 1e-6)) << "below the exact power";
    EXPECT_LT(m->largest_z, 1e-6 * m->largest) << "current across the planes z = const";
  }
  // On the coarse mesh (2 x 2 elements across) the potential has no room for
  // the warping of the square, which is odd in x, in y and under x <-> y.
  EXPECT_LE(coarse.power, unopposed * (1 + 1e-9));
  EXPECT_LT(fine.power, 0.9 * unopposed) << "the electric potential lowers the power";
  // The power error of the minimization falls as h^2.
  EXPECT_LT(fine.power - exact, 0.35 * (coarse.power - exact)) << coarse.power << " -> " << fine.power;
}

}  // namespace direct_current_run_test
