// Whole runs through the phases on annular meshes around a straight line
// current (the field of a coaxial line): the program reads its control input
// and mesh, makes and solves the system, and the derived quantities of the
// stored solution are checked against what the physics fixes. Each run is
// made in a child process so that the run's globals stay out of the other
// tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "core/files.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/unknowns.h"
#include "quantities/force_to_nodes.h"
#include "quantities/magnetic_energy.h"
#include "run/run_files.h"
#include "test_support.h"
#include "whole_run_support.h"

extern double *solution;

namespace {

// Cells of an annular mesh: radial node positions, angular cells over the
// full circle (half: the upper half plane y >= 0), axial node positions.
// Material of a cell by its radial cell index and the angle of its centre.
struct Annulus {
  std::vector<double> r, z;
  int n_theta;  // cells over the full circle
  bool half;
  std::function<int(int, double, double)> material;  // (radial cell, r centre, theta centre)

  std::string text() const {
    const int nr = static_cast<int>(r.size()), nz = static_cast<int>(z.size());
    const int cells = half ? n_theta / 2 : n_theta;
    const int columns = half ? cells + 1 : cells;  // distinct angular node positions
    auto theta = [&](int j) { return half ? M_PI * j / cells : -M_PI + 2.0 * M_PI * j / n_theta; };
    auto node = [&](int i, int j, int k) { return 1 + i + nr * ((j % columns) + columns * k); };
    std::string s = "* annular mesh\nGRID    (I12,3E16.8)\n";
    char line[256];
    for (int k = 0; k < nz; k++)
      for (int j = 0; j < columns; j++)
        for (int i = 0; i < nr; i++) {
          snprintf(line, sizeof line, "%12d%16.8e%16.8e%16.8e\n", node(i, j, k), r[i] * std::cos(theta(j)),
                   r[i] * std::sin(theta(j)), z[k]);
          s += line;
        }
    s += "      -1\nCONC    (8I12)\n";
    int e = 0;
    for (int k = 0; k + 1 < nz; k++)
      for (int j = 0; j < cells; j++)
        for (int i = 0; i + 1 < nr; i++) {
          const int m = material(i, 0.5 * (r[i] + r[i + 1]), 0.5 * (theta(j) + theta(j + 1)));
          const int n[8] = {node(i, j, k),     node(i + 1, j, k),     node(i + 1, j + 1, k),     node(i, j + 1, k),
                            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
          snprintf(line, sizeof line, "%12d%12d%12d%12d%12d%12d%12d%12d\n%12d%12d%12d\n", ++e, 308, m, n[0], n[1],
                   n[2], n[3], n[4], n[5], n[6], n[7]);
          s += line;
        }
    return s + "      -1\n";
  }
};

// The control input: a static linear run with the given materials, planes
// and SOURCE section; solved, not post-processed (the child derives the
// quantities itself).
std::string control_input(const std::string &materials, int no_materials, const std::string &ht0_planes,
                          const std::string &sources) {
  return std::string(
             "* RLS_NO *\nr12.0\n* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n"
             "1 0\n* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n"
             "1 0 0 0 0 0 0 0\n* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n0 0 0 0\n"
             "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n"
             "0 0 0 0 0 0\n"
             "* NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI * CALC_IND * THIN_ELEM * PARALLEL_NO * "
             "PARALLEL_OPTION\n1 1 0 0 0 0 1 0\n"
             "* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * "
             "THETA_MOTION * MAX_ITERATIONS *\n1.0e-10 1.0 1.2 10 0 0 0 0 0\n"
             "* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * CHECK_B * DELTA_A * "
             "NON_LINEAR_METHOD *\n1.0e-4 1.0 20 0 0 0 0 0\n* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS *\n3 7 0\n"
             "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI *\n-1 0 0 0\n"
             "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * "
             "TP_STEP * CYCLE_OPTION *\n1 0.0 1.0 1 0 0 0 0 0 0\n"
             "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n"
             "1 1 1 0 0 0 0\n* INPUT_MESH_FILE * UNIT * NO_MESH * MESHLESS * NO_MESH_SYMMETRY *\n2 0 0 0 0\n"
             "* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE * SUF_OPTION * "
             "POST_COORDINATE * COIL_OPTION * POST_FFT *\n0 1 1 0 0 0 0 0 0 0\n"
             "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS "
             "* E * COIL_FORCE *\n0 0 0 0 0 0 0 0 0 0 0 0\n"
             "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n0 0 0 0 0 0\n"
             "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0 0 0\n"
             "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0\n"
             "* GEOMETRY * DELTA_Z(m) or DELTA_THETA(deg)* NO_LAYERS * ADD_SYMMETRY * PITCH(M) *\n0 0 0 0 0\n"
             "*COORDINATE * NO_COORDINATES *\nCOORDINATE 0\n"
             "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *\n0 0\n* DISTANCE_JUDGE(m) *\n1.0e-6\n"
             "* NO_BN0_PLANES *\n0\n") +
         ht0_planes +
         "* NO_A0_LINES *\n0\n"
         "* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
         "0 0 0 0 0 0 0 0\n* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n" +
         std::to_string(no_materials) +
         " 0 0\n* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * "
         "SIGMA_DEPEND_ID * EPS\n" +
         materials + "* SOURCE *\nSOURCE\n" + sources +
         "*END of SOURCE *\nEND\n* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n"
         "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n1 0 0 0 0 0 0\n"
         "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
         "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *\n"
         "0 0 0 0 0\n";
}

// What a child derives from the stored solution of its run.
typedef std::function<std::vector<double>()> Derive;

// Runs pre-processing, the system matrices and the solve phase in a child
// process, points the solution at the stored step and returns what derive
// gives. A run that stops fails the test with its check file.
std::vector<double> run_phases(qvtest::RunDirectory &run, const Derive &derive) {
  const std::string result = run.path("derived_values");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    qvtest::run_through_solve(run.path(""));
    std::vector<double> x = qvtest::read_stored_step();
    if (x.empty()) _exit(4);
    solution = x.data();
    const std::vector<double> values = derive();
    FILE *f = fopen(result.c_str(), "wb");
    fwrite(values.data(), sizeof(double), values.size(), f);
    fclose(f);
    close_files();  // the END line of the run log
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << qvtest::read_text(run.path("check"));
  const std::string bytes = qvtest::read_text(result);
  std::vector<double> values(bytes.size() / sizeof(double));
  if (!values.empty()) memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

// Energy and co-energy of each material, then the nodal force on material 3
// (its region entry) and the total nodal force.
std::vector<double> energies_and_forces() {
  std::vector<double> W(no_mat_properties), Wc(no_mat_properties);
  total_magnetic_energy(W.data(), Wc.data());
  std::vector<double> out;
  for (int m = 0; m < no_mat_properties; m++) {
    out.push_back(mat_properties[m].id);
    out.push_back(W[m]);
    out.push_back(Wc[m]);
  }
  print_out.FORCE_NODAL = 0;
  std::vector<double> nodal(3 * no_nodes), shares(3 * no_v_elements);
  force_to_nodes(nodal.data(), shares.data(), nullptr);
  for (int m = 0; m < no_mat_properties; m++)
    if (mat_properties[m].id == 3)
      for (int k = 0; k < 3; k++) out.push_back(force_to_region[3 * m + k]);
  for (int k = 0; k < 3; k++) out.push_back(total_force[k]);
  return out;
}

}  // namespace

// Without a source the solved field is zero: so are every energy and force.
TEST(WholeRun, UnloadedRunHasNoEnergyAndNoForce) {
  qvtest::RunDirectory run;
  Annulus mesh{{0.01, 0.02, 0.03, 0.04, 0.05}, {0.0, 0.01}, 16, false, [](int i, double, double t) {
                 return i == 0 || i == 3 ? 1 : (i == 2 && std::fabs(t) < 0.5 ? 3 : 2);
               }};
  qvtest::write_text(run.path("pre_geom"), mesh.text());
  qvtest::write_text(run.path("input"),
                     control_input("1 1 0 0 1 0 0 0 0 0\n2 0 0 0 1 0 0 0 0 0\n3 0 0 0 100 0 0 0 0 0\n", 3,
                                   "* NO_HT0_PLANES *\n0\n", ""));
  const std::vector<double> v = run_phases(run, energies_and_forces);
  ASSERT_EQ(v.size(), 3u * 3 + 3 + 3);
  for (double x : v) (void)x;
  for (int m = 0; m < 3; m++) {
    EXPECT_EQ(v[3 * m + 1], 0.0);
    EXPECT_EQ(v[3 * m + 2], 0.0);
  }
  for (size_t k = 9; k < v.size(); k++) EXPECT_EQ(v[k], 0.0);
}

namespace {

constexpr double I_LINE = 1000.0;
const char *const LINE_ON_AXIS = "COIL 1 1 1 0 0 1 0\nLINE 1000.0\n0.0 0.0 0.0 0.0 0.0 1.0\nEND\n";
const char *const AIR_MATERIALS = "1 1 0 0 1 0 0 0 0 0\n2 0 0 0 1 0 0 0 0 0\n";
const char *const IRON_MATERIALS = "1 1 0 0 1 0 0 0 0 0\n2 0 0 0 1 0 0 0 0 0\n3 0 0 0 100 0 0 0 0 0\n";

// Radial nodes: an inner shell [r0, r1] and an outer shell [r2, r3] of the
// reduced region around the annulus r1 < r < r2, divided in n cells of
// equal ratio.
std::vector<double> radii(double r0, double r1, double r2, double r3, int n) {
  std::vector<double> r = {r0};
  for (int i = 0; i <= n; i++) r.push_back(r1 * std::pow(r2 / r1, static_cast<double>(i) / n));
  r.push_back(r3);
  return r;
}

}  // namespace

// The field of a line current in the annulus r1 < r < r2 of length l stores
// the energy of a coaxial line, W = L I^2 / 2 with L = mu0 l ln(r2/r1) /
// (2 pi). The air of the annulus (the one material listed: the shells are of
// the reduced region) holds it; energy, co-energy and BH/2 agree; the error
// falls as the mesh is refined.
TEST(WholeRun, CoaxialLineStoresHalfLISquared) {
  const double r1 = 0.01, r2 = 0.05, l = 0.01;
  const double L = MU0 * l * std::log(r2 / r1) / (2.0 * M_PI);
  const double W_exact = 0.5 * L * I_LINE * I_LINE;
  double previous = 1e300;
  for (int refine : {1, 2}) {
    SCOPED_TRACE(refine);
    qvtest::RunDirectory run;
    Annulus mesh{radii(0.005, r1, r2, 0.06, 4 * refine), {0.0, l}, 24 * refine, false,
                 [&](int i, double, double) { return i == 0 || i == 4 * refine + 1 ? 1 : 2; }};
    qvtest::write_text(run.path("pre_geom"), mesh.text());
    qvtest::write_text(run.path("input"), control_input(AIR_MATERIALS, 2, "* NO_HT0_PLANES *\n0\n", LINE_ON_AXIS));
    const std::vector<double> v = run_phases(run, energies_and_forces);
    ASSERT_GE(v.size(), 6u);
    ASSERT_EQ(v[3], 2.0);  // material 2
    const double W = v[4], Wc = v[5];
    EXPECT_NEAR(Wc, W, 1e-12 * W_exact);  // linear air: energy = co-energy = BH/2
    const double error = std::fabs(W - W_exact);
    EXPECT_LT(error, 0.03 * W_exact) << W << " " << W_exact;
    EXPECT_LT(error, previous / 2.0);
    previous = error;
  }
}

// An iron block beside the line current is drawn towards it. The model cut
// along the plane y = 0, where B is normal (a tangential-H plane), gives
// half the force of the whole model in the plane's directions: its nodes on
// the plane count twice, with their in-plane parts.
TEST(WholeRun, HalfModelOnASymmetryPlaneGivesTheFullForce) {
  auto iron = [](int i, double, double t) { return i == 0 || i == 6 ? 1 : (i >= 2 && i <= 3 && std::fabs(t) < 0.4 ? 3 : 2); };
  std::vector<double> full, half;
  for (bool is_half : {false, true}) {
    qvtest::RunDirectory run;
    Annulus mesh{radii(0.005, 0.01, 0.05, 0.06, 5), {0.0, 0.01}, 32, is_half, iron};
    qvtest::write_text(run.path("pre_geom"), mesh.text());
    const char *planes = is_half ? "* NO_HT0_PLANES *\n1\n*     CX        *       CY        *      CZ       *      "
                                   "C(m)   * OPTION *\n0.0 1.0 0.0 0.0 0\n"
                                 : "* NO_HT0_PLANES *\n0\n";
    qvtest::write_text(run.path("input"), control_input(IRON_MATERIALS, 3, planes, LINE_ON_AXIS));
    (is_half ? half : full) = run_phases(run, energies_and_forces);
  }
  ASSERT_EQ(full.size(), 15u);
  ASSERT_EQ(half.size(), 15u);
  // energy = co-energy in every linear material; the half model stores half
  // of each
  const double W = full[4] + full[7];
  ASSERT_GT(W, 0.0);
  for (int m = 0; m < 3; m++) {
    EXPECT_NEAR(full[3 * m + 2], full[3 * m + 1], 1e-12 * W);
    EXPECT_NEAR(2.0 * half[3 * m + 1], full[3 * m + 1], 1e-6 * W);
  }
  const double Fx = full[9];
  EXPECT_LT(Fx, 0.0);  // towards the line
  EXPECT_NEAR(2.0 * half[9], Fx, 1e-6 * std::fabs(Fx));
  EXPECT_NEAR(full[10], 0.0, 1e-6 * std::fabs(Fx));  // no force across the plane
  EXPECT_NEAR(full[11], 0.0, 1e-9 * std::fabs(Fx));
  EXPECT_NEAR(half[11], 0.0, 1e-9 * std::fabs(Fx));
  EXPECT_NEAR(2.0 * half[12], full[12], 1e-6 * std::fabs(Fx));  // totals alike
  // The air's nodes other than those on the interfaces carry the force on
  // the block: the model's total is the block's force up to the mesh error.
  EXPECT_NEAR(full[12], Fx, 0.03 * std::fabs(Fx));
}

// An iron ring round the line current is drawn evenly from all sides: its
// net force and the model's total nodal force vanish against the magnetic
// pressure on the ring's faces.
TEST(WholeRun, RingRoundTheLineHasNoNetForce) {
  qvtest::RunDirectory run;
  Annulus mesh{radii(0.005, 0.01, 0.05, 0.06, 5), {0.0, 0.01}, 32, false,
               [](int i, double, double) { return i == 0 || i == 6 ? 1 : (i >= 2 && i <= 3 ? 3 : 2); }};
  qvtest::write_text(run.path("pre_geom"), mesh.text());
  qvtest::write_text(run.path("input"), control_input(IRON_MATERIALS, 3, "* NO_HT0_PLANES *\n0\n", LINE_ON_AXIS));
  const std::vector<double> v = run_phases(run, energies_and_forces);
  ASSERT_EQ(v.size(), 15u);
  // pressure B^2 / (2 mu0) at the ring's inner radius on its inner face
  const double r = 0.01 * std::pow(5.0, 0.2), B = MU0 * I_LINE / (2.0 * M_PI * r);
  const double scale = B * B / (2.0 * MU0) * 2.0 * M_PI * r * 0.01;
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(v[9 + k], 0.0, 1e-6 * scale) << k;
    EXPECT_NEAR(v[12 + k], 0.0, 1e-6 * scale) << k;
  }
}
