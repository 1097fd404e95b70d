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

#include "analysis/solve_equation.h"
#include "core/allocate.h"
#include "core/files.h"
#include "core/phases.h"
#include "core/run_control.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "mesh/potentials_file.h"
#include "mesh/solution_files.h"
#include "mesh/unknowns.h"
#include "quantities/force_to_nodes.h"
#include "quantities/magnetic_energy.h"
#include "test_support.h"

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
             "1 1 1 0 0 0 0\n* INPUT_MESH_FILE * UNIT * NO_MESH * MESHLESS * NO_MESH_SYMMETRY *\n2 1 0 0 0\n"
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
    std::string dir = run.path("");
    char a0[] = "quorvane", a1[] = "-d";
    char *argv[] = {a0, a1, dir.data(), nullptr};
    parse_command_line(3, argv);
    open_files();
    initiallize_global_quantities();
    read_control_input();
    ffile_post_set(post_data_file);
    pre_processing();
    make_system_matrices();
    solve_equation();
    // The stored step, through the map of variables and the solution header.
    ffile_open(ffile_solutions, "r");
    int file_unknowns = 0;
    const int n = file_solutions_skip(ffile_solutions, &file_unknowns);
    int header[2];
    if (fread(header, sizeof header, 1, ffile_solutions->fp) != 1) _exit(3);
    std::vector<double> x(n > 0 ? n : 1);
    int step = 0;
    double time = 0.0;
    if (file_solutions_read_4(&step, &time, n, x.data()) != 1) _exit(4);
    solution = x.data();
    const std::vector<double> values = derive();
    FILE *f = fopen(result.c_str(), "wb");
    fwrite(values.data(), sizeof(double), values.size(), f);
    fclose(f);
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

