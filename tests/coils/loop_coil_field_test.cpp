// The field of a COIL source through the whole magnetostatic formulation: an
// air-only cube whose outer part is a reduced-potential region holding a
// circular loop, with a total-potential block inside. With mu_r = 1
// everywhere the reduced field vanishes, so the flux density solved in the
// total block (curl of the edge solution) must be the loop's Biot-Savart
// field, up to the discretization error, which must fall as the mesh is
// refined.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/solve_equation.h"
#include "analysis/solve_phase_services.h"
#include "assembly/system_matrices.h"
#include "block_in_cube_mesh.h"
#include "coils/external_field.h"
#include "coils/external_field_source.h"
#include "coils/source_regularization.h"
#include "core/files.h"
#include "input/control_input.h"
#include "dofs/mesh_reduction.h"
#include "mesh/meshed_model.h"
#include "dofs/variables.h"
#include "quantities/B_in_a_v_element.h"
#include "run/phases.h"
#include "run/read_control_input.h"
#include "run/run_control.h"
#include "run/run_files.h"
#include "sources/field_sources.h"
#include "test_support.h"
#include "test_constants.h"

namespace {

using qvtest::kMu0;
constexpr double kCurrent = 1000.0, kRadius = 0.3, kCoilZ = -0.5;
constexpr double kHalf = 1.0;  // cube [-1, 1]^3
// Total-potential block [-0.25, 0.25]^2 x [0, 0.5]: cell faces for n = 8, 16.
constexpr double kBlock[6] = {-0.25, 0.25, -0.25, 0.25, 0.0, 0.5};

// n^3 unit-ordered hexahedra; material 1 (total) inside the block, 2 outside.
std::string cube_mesh(int n) { return qvtest::block_in_cube_mesh(n, kBlock, 1, 2); }

std::string control_input(int gauge, int regularization, const std::string &coil) {
  std::string text = R"(* RLS_NO *
r12.0
* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *
1 1
* SOLVE_EQUATION * POST_PROCESSING *
1 0
* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *
1 0 0 0 0 0 0 0
* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *
0 0 0 0
* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *
0 0 0 0 0 0
* NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI * CALC_IND * THIN_ELEM * PARALLEL_NO * PARALLEL_OPTION
1 1 0 0 0 0 1 0
* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * THETA_MOTION * MAX_ITERATIONS *
1.0e-9 1.0 1.2 10 0 0 0 0 0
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
1 0 0 0 1 0 0 0 0 0
2 1 0 0 1 0 0 0 0 0
* SOURCE *
SOURCE
COIL 1 1 1 0 0 1 0
LOOP 1000 0.3 -0.5 0 0
END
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
)";
  const std::string plain = "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n0 0";
  text.replace(text.find(plain), plain.size(), plain.substr(0, plain.size() - 3) + std::to_string(gauge) + " " + std::to_string(regularization));
  const std::string loop = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\n";
  text.replace(text.find(loop), loop.size(), coil);
  return text;
}

// The solution of the one static step, captured from the solve phase.
std::vector<double> captured;

double on_axis_Bz(double z) {
  const double dz = z - kCoilZ;
  return kMu0 * kCurrent * kRadius * kRadius / (2 * std::pow(kRadius * kRadius + dz * dz, 1.5));
}

double divergence_of(const std::vector<double> &load);

// 1 when every interface edge, and no other, carries one source variable
// of coefficient -1, numbered 1, 2, ... in the order of the edge array.
int source_variables_in_edge_order() {
  int expected = 0;
  for (int i = 0; i < no_edges; ++i) {
    const bool interface = ((edges[i].flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3) != 0;
    const _POTENTIAL *p = edges[i].potential;
    int found = 0;
    for (int q = 0; q < potential_count(p); ++q) {
      const _VARIABLE &v = p->variables[q];
      if (v.type != A_EDGE_SOURCE) continue;
      if (!interface || v.no != ++expected || v.coefficient != -1.0) return 0;
      ++found;
    }
    if (found != (interface ? 1 : 0)) return 0;
  }
  return expected == no_source_variables && expected > 0 ? 1 : 0;
}

// The surface part of the coil's load (interface integral of its field),
// regularized through the matrices as the run builds and stores them: its
// discrete surface divergence at every regularization node, relative to the
// largest load entry.
void surface_divergence(_EXTERNAL_FIELD *coil, double *before, double *after) {
  const int n = no_unknowns;
  _REGULARIZATION_WORK *w = calculate_regularization_matrices(n);
  _FFILE *f = ffile_create("regularization_check", FFILE_BINARY);
  ffile_open(f, "wb");
  write_regularization_matrices(f, &w);
  ffile_close(f);
  ffile_open(f, "rb");
  w = read_regularization_matrices(f, n);
  ffile_close(f);
  std::vector<double> load(n), A(no_source_variables + 1);
  std::vector<int> flags(no_edges + 1);
  double *rhs = regularization_right_hand_side(w);
  load_vector_by_external_field_source(n, coil, load.data(), nullptr, A.data(), flags.data(), rhs);
  *before = divergence_of(load);
  regularize_load_vector(rhs, load.data(), w);
  *after = divergence_of(load);
  free_regularization_matrices(&w);
}

double divergence_of(const std::vector<double> &load) {
  std::vector<double> divergence(no_nodes, 0.0);
  double largest = 0.0;
  for (int i = 0; i < no_edges; ++i) {
    const _EDGE &e = edges[i];
    if (((e.flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3) == 0) continue;
    const _VARIABLE *v = find_variable(e.potential, A_EDGE);
    if (v == nullptr) continue;
    const double value = v->coefficient * load[v->no - 1];
    divergence[e.end - nodes] += value;
    divergence[e.start - nodes] -= value;
    largest = std::fmax(largest, std::fabs(value));
  }
  double worst = 0.0;
  for (int j = 0; j < no_nodes; ++j)
    if (find_variable(nodes[j].potential, REGULARIZATION_NODE) != nullptr)
      worst = std::fmax(worst, std::fabs(divergence[j]));
  return worst / largest;
}

// Runs the first three phases in the run directory and writes two relative
// errors to "errors": the RMS error of B at the centres of the total-region
// elements against the loop's own field, and the largest error of Bz on the
// axis against the closed form.
void solve_and_measure(const std::string &dir, int n, int regularization = 0, int gauge = 0,
                       const std::string &coil_cards = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\n",
                       int extend_total = 0, int renumbering = 0) {
  std::string input = control_input(gauge, regularization, coil_cards);
  const std::string gauge_card = "MATRIX_ASYMMETRICITY *\n" + std::to_string(gauge) + " " + std::to_string(regularization) + " 0";
  input.replace(input.find(gauge_card), gauge_card.size(), gauge_card.substr(0, gauge_card.size() - 1) +
                                                              std::to_string(renumbering));
  const std::string materials = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0\n";
  input.replace(input.find(materials), materials.size(),
                "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 " + std::to_string(extend_total) + " 0\n");
  qvtest::write_text(dir + "input", input);
  qvtest::write_text(dir + "pre_geom", cube_mesh(n));
  static std::string kept;
  kept = dir;
  run_directory = kept.data();
  open_files();
  initiallize_global_quantities();
  read_control_input();
  ffile_post_set(post_data_file);
  solve_phase_services.file_solutions_write_1 = [](int, double, int count, double *x, _FFILE *) {
    captured.assign(x, x + count);
  };
  pre_processing(run_context().pre_processing());
  make_system_matrices(run_context().system_matrices());
  solve_equation();
  data_expand();  // the full mesh, as post-processing has it
  _EXTERNAL_FIELD *coil = field_sources.data[0]->field.external;
  double sum_error = 0.0, sum_field = 0.0, axis_error = 0.0;
  const double h = 2 * kHalf / n;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (((e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0) continue;
    double B[3], Bs[3], c[3] = {e->centre[0], e->centre[1], e->centre[2]};
    B_at_element_center_in_total_region(e, captured.data(), B);
    B_source_field_at_a_point(coil, c, Bs);
    for (int k = 0; k < 3; ++k) {
      sum_error += (B[k] - Bs[k]) * (B[k] - Bs[k]);
      sum_field += Bs[k] * Bs[k];
    }
    // The element of the +x +y quadrant that touches the axis: its local
    // point (-1, -1, 0) lies on the axis.
    if (std::fabs(c[0] - h / 2) < 1e-9 && std::fabs(c[1] - h / 2) < 1e-9) {
      double local[3] = {-1.0, -1.0, 0.0};
      B_in_a_v_element_in_total_region(e, local, captured.data(), B);
      const double exact = on_axis_Bz(c[2]);
      axis_error = std::fmax(axis_error, std::fabs(B[2] - exact) / exact);
    }
  }
  double before = 0.0, after = 0.0;
  if (regularization == 1) surface_divergence(coil, &before, &after);
  double largest_A = 0.0;
  for (int k = 0; k < no_source_variables; ++k) largest_A = std::fmax(largest_A, std::fabs(coil->A_source[k]));
  const int load_count = field_sources.data[0]->load_vector ? field_sources.data[0]->load_vector->count : -1;
  FILE *out = fopen((dir + "errors").c_str(), "w");
  fprintf(out, "%.10e %.10e %.10e %.10e %d %.10e %d\n", std::sqrt(sum_error / sum_field), axis_error, before, after,
          load_count, largest_A, source_variables_in_edge_order());
  fclose(out);
  std::exit(0);
}

TEST(LoopCoilField, TotalRegionFieldIsTheLoopFieldAndConvergesUnderRefinement) {
  // Each mesh is solved in a child process of its own (the run's globals
  // start afresh); checks wait until both have run, because the child of the
  // second mesh passes through this body again without the first result.
  const std::string base = qvtest::make_test_dir();
  std::vector<double> rms, axis;
  for (int n : {8, 16}) {
    const std::string dir = base + "n" + std::to_string(n) + "/";
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(solve_and_measure(dir, n), testing::ExitedWithCode(0), "");
    std::istringstream in(qvtest::read_text(dir + "errors"));
    double a = -1, b = -1;
    in >> a >> b;
    rms.push_back(a);
    axis.push_back(b);
  }
  ASSERT_GE(rms[0], 0.0) << "no result on 8^3";
  ASSERT_GE(rms[1], 0.0) << "no result on 16^3";
  // Within discretization error on the coarse mesh, and falling clearly
  // (first order or better) when h is halved.
  EXPECT_LT(rms[0], 0.1) << "RMS error of B on 8^3";
  EXPECT_LT(rms[1], 0.6 * rms[0]) << "RMS error " << rms[0] << " -> " << rms[1];
  EXPECT_LT(axis[0], 0.15) << "on-axis error on 8^3";
  EXPECT_LT(axis[1], 0.6 * axis[0]) << "on-axis error " << axis[0] << " -> " << axis[1];
}

}  // namespace

namespace {

// REGULARIZATION 1 on the coarse mesh without a tree gauge (where the
// regularization matters: every interface edge has its unknown): the field in the total block is the
// one of the plain run within the solver tolerance, and the regularized
// surface load has no discrete surface divergence. A straight line current
// through the block pierces the interface, so that its surface load has a
// divergence to take out.
std::vector<double> measured(const std::string &dir, int regularization, const std::string &coil, int gauge = -1,
                             int extend_total = 0, int renumbering = 0) {
  std::filesystem::create_directories(dir);
  EXPECT_EXIT(solve_and_measure(dir, 8, regularization, gauge, coil, extend_total, renumbering),
              testing::ExitedWithCode(0), "");
  std::istringstream in(qvtest::read_text(dir + "errors"));
  std::vector<double> r(7, -1.0);
  for (double &v : r) in >> v;
  // The step headers of the regularization fields file; -1 without the file.
  double steps = -1.0;
  if (std::filesystem::exists(dir + "regularization")) {
    std::istringstream debug(qvtest::read_text(dir + "regularization"));
    steps = 0.0;
    for (std::string line; std::getline(debug, line);) steps += line.rfind("STEP", 0) == 0 ? 1.0 : 0.0;
  }
  r.push_back(steps);
  return r;
}

// A uniform source field has a linear vector potential, which the edge
// elements hold exactly: the surface term and the source H matrix must then
// give the uniform field in the total block to the solver's tolerance, with
// the source variables on exactly the interface edges. A source that names
// a reduced region the mesh does not have leaves the mesh's own reduced
// region without a coil: the run stops right after the mesh is read.
TEST(LoopCoilField, UniformSourceFieldIsReproducedExactly) {
  const std::string base = qvtest::make_test_dir();
  const std::vector<double> uniform = measured(base + "uniform/", 0, "COIL 1 1 1 0 0 1 0\nUNIF 0.01 -0.02 0.03 0\n", 0);
  ASSERT_GE(uniform[0], 0.0);
  EXPECT_LT(uniform[0], 1e-6) << "RMS error of the uniform field in the total block";
  EXPECT_EQ(uniform[6], 1.0) << "source variables on the interface edges";
  EXPECT_GT(uniform[4], 0.0) << "load entries";
  const std::string absent = base + "absent/";
  std::filesystem::create_directories(absent);
  EXPECT_EXIT(solve_and_measure(absent, 8, 0, 0, "COIL 1 1 1 0 0 2 0\nUNIF 0.01 -0.02 0.03 0\n", 0, 0),
              testing::ExitedWithCode(1), "");
}

// EXTEND_TOTAL moves one layer of the reduced region into the total block
// (4 x 4 x 4 elements on the coarse mesh): the interface moves with it, and
// the field in the larger block is still the loop's.
TEST(LoopCoilField, ExtendedTotalRegionStillCarriesTheLoopField) {
  const std::string base = qvtest::make_test_dir();
  const std::vector<double> extended =
      measured(base + "extended/", 0, "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\n", 0, 1);
  ASSERT_GE(extended[0], 0.0);
  EXPECT_LT(extended[0], 0.1) << "RMS error of B in the extended block";
  EXPECT_EQ(extended[6], 1.0) << "source variables on the moved interface";
}

// The unknowns renumbered for a small profile before the source variables
// and the source H matrix are made: the same field.
TEST(LoopCoilField, RenumberedUnknownsGiveTheSameField) {
  const std::string base = qvtest::make_test_dir();
  const std::string loop = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\n";
  const std::vector<double> plain = measured(base + "plain/", 0, loop, 0, 0, 0);
  const std::vector<double> renumbered = measured(base + "renumbered/", 0, loop, 0, 0, 1);
  ASSERT_GE(plain[0], 0.0);
  ASSERT_GE(renumbered[0], 0.0);
  EXPECT_NEAR(renumbered[0], plain[0], 1e-6);
  EXPECT_NEAR(renumbered[1], plain[1], 1e-6);
  EXPECT_EQ(renumbered[4], plain[4]) << "load entries";
}

TEST(LoopCoilField, RegularizationKeepsTheFieldAndRemovesTheSurfaceDivergence) {
  const std::string base = qvtest::make_test_dir();
  const std::string loop = "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0\n",
                    line = "COIL 1 1 1 0 0 1 0\nLINE 1000\n0.013 0.021 0 0.05 0.1 1\n";
  const std::vector<double> plain = measured(base + "plain/", 0, loop);
  const std::vector<double> regularized = measured(base + "regularized/", 1, loop);
  const std::vector<double> pierced = measured(base + "pierced/", 1, line);
  // REGULARIZATION 2 writes the surface fields of every corrected load.
  const std::vector<double> two_loads =
      measured(base + "debug/", 2, loop + "END\nCOIL 2 1 1 0 0 1 0\nLOOP 500 0.2 -0.6 0 0\n");
  EXPECT_EQ(regularized[7], -1.0) << "REGULARIZATION 1 writes no regularization file";
  EXPECT_EQ(two_loads[7], 2.0) << "one step of surface fields per COIL load";
  ASSERT_GE(plain[0], 0.0);
  ASSERT_GE(regularized[0], 0.0);
  ASSERT_GE(pierced[0], 0.0);
  EXPECT_NEAR(regularized[0], plain[0], 1e-4) << "RMS error of B with and without regularization";
  EXPECT_NEAR(regularized[1], plain[1], 1e-4) << "on-axis error with and without regularization";
  EXPECT_LT(regularized[3], 1e-8) << "surface divergence of the loop's load after regularization";
  EXPECT_GT(pierced[2], 1e-3) << "surface divergence of the line's load before regularization";
  EXPECT_LT(pierced[3], 1e-8 * pierced[2] + 1e-12) << "surface divergence of the line's load after regularization";
}

}  // namespace
