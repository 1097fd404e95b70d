#include "input/control_input.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <string>
#include <sys/stat.h>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"

_JOB_TASK job_task = {0, 0, 0, 0};
double frelease = 0.0;
_RELEASE job_release = {};

int pre_mesh_file = 0;
int unit_of_pre_mesh = 0;
int number_of_meshes = 0;
int without_mesh = 0;
double number_of_mesh_symmetry = 1.0;
int post_data_file = 0;

_POST_FILE_OUT post_file_out = {};
_FFT_CONTROL *fft_control = nullptr;
_PRINT_OUT print_out = {};
_GEOMETRY_2D geometry_2D = {};

namespace {

double stored_release = 0.0;

// Length of the longest leading decimal number of text (sign, digits, point,
// exponent); 0 when none.
size_t decimal_prefix(const char *text) {
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (text[i] == '.') {
    ++i;
    while (isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (text[i] == 'e' || text[i] == 'E') {
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    if (isdigit(static_cast<unsigned char>(text[j]))) {
      while (isdigit(static_cast<unsigned char>(text[j]))) ++j;
      i = j;
    }
  }
  return i;
}

// Both keep what the card takes for its card error.
inline bool in_range(int v, int lo, int hi) {
  return KavIO::expectValue(v >= lo && v <= hi, v, "from " + std::to_string(lo) + " to " + std::to_string(hi));
}
inline bool one_of(int v, std::initializer_list<int> values) {
  std::string list;
  for (int x : values) {
    if (v == x) return true;
    list += (list.empty() ? "" : ", ") + std::to_string(x);
  }
  return KavIO::expectValue(false, v, "one of " + list);
}

}  // namespace

// ---- release and job cards ----------------------------------------------------

void read_release_and_job_cards() {
  _FFILE *f = ffile_control_input;
  char tag[10] = "";
  KavIO::readInputFile(
      f, "* RLS_NO *\n", "%s", [&] { return tag[0] == 'r' || tag[0] == 'R'; }, tag);
  frelease = get_release(tag);
  fprintf(ffile_check->fp, "**** Execution module: %s  r%s.%d  %s ****\n", exec_release.name,
          exec_release.release, exec_release.build, exec_release.date);
  KavIO::readInputFile(
      f, "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n", "%d %d",
      [] { return isswitch(i1) && isswitch(i2); }, &i1, &i2);
  job_task.PRE_PROCESSING = i1;
  job_task.MAKE_SYSTEM_MATRICES = i2;
  KavIO::readInputFile(
      f, "* SOLVE_EQUATION * POST_PROCESSING *\n", "%d %d", [] { return isswitch(i1) && isswitch(i2); }, &i1,
      &i2);
  job_task.SOLVE_EQUATION = i1;
  job_task.POST_PROCESSING = i2;
  // A solve on the matrices of an earlier run checks what the stored files
  // show of this input (the materials against the element matrices); the
  // rest it takes as stored, and says so once.
  if (job_task.MAKE_SYSTEM_MATRICES == 0 && job_task.SOLVE_EQUATION != 0)
    warning_message(
        "*** Warning: MAKE_SYSTEM_MATRICES 0: this run solves with the system matrices, the numbering of the "
        "unknowns and the source loads that an earlier run left in this directory. It takes this input's step, "
        "frequency, time-function, B-H curve and solver cards; it checks the materials of a run with edge unknowns "
        "against the stored element matrices and, when it builds its mesh, the mesh file against the stored one. "
        "The fields and shapes of the SOURCE section, the materials of electrostatic, current-flow and heat runs, "
        "the temperature-dependent conductivities of AC runs and, on a stored mesh file (PRE_PROCESSING 0), the boundary planes and conditions (NO_BN0_PLANES, "
        "NO_HT0_PLANES, NO_A0_LINES, FAR_BOUNDARY_CONDITION) it takes as that run made them. After changing any "
        "of them, run with MAKE_SYSTEM_MATRICES 1.\n");
}

// ---- analysis-kind and potential cards ----------------------------------------

namespace {

// The analysis kinds that the card's values ask for together but that one
// run cannot carry out: one of them would be dropped without a word. An
// electrostatic, current-flow or heat-conduction kind (STATIC 2 to 4) with
// AC 1 is the AC form of that analysis and stays; so does STEADY_CURRENT 1
// alone, the static steady-current analysis. Writes the message and returns
// false (the card error follows).
bool analysis_kinds_fit(int statics, int ac, int transient, int steady_current) {
  if (statics == 0 && ac == 0 && transient == 0 && steady_current == 0) {
    error_message("No analysis is asked for: STATIC, AC and TRANSIENT are all 0.\n"
                  "Set STATIC=1 for a static, AC=1 for an AC or TRANSIENT=1 for a transient analysis.\n");
    return false;
  }
  if (ac != 0 && transient != 0) {
    error_message("Quorvane does not allow 'TRANSIENT=%d and AC=%d' calculations.\n"
                  "Set correctly 'TRANSIENT=%d and AC=0' or 'TRANSIENT=0 and AC=%d'.\n",
                  transient, ac, transient, ac);
    return false;
  }
  if (ac != 0 && statics == 1) {
    error_message("Quorvane does not allow 'STATIC=1 and AC=%d' calculations.\n"
                  "Set correctly 'STATIC=1 and AC=0' or 'STATIC=0 and AC=%d'.\n",
                  ac, ac);
    return false;
  }
  // STATIC 2 to 4 win over AC 2, which even turns an electrostatic run into
  // a magnetostatic one (their dielectric AC kinds are refused with the
  // features that are not built).
  if (ac == 2 && statics != 0) {
    error_message("Quorvane does not allow 'STATIC=%d and AC=%d' calculations: a static analysis drops the AC "
                  "analysis.\nSet 'AC=0' for the static analysis or 'STATIC=0' for the AC analysis.\n",
                  statics, ac);
    return false;
  }
  // A steady-current analysis without TRANSIENT is static and drops AC.
  if (ac != 0 && steady_current != 0) {
    error_message("Quorvane does not allow 'STEADY_CURRENT=1 and AC=%d' calculations: the steady-current analysis "
                  "is static or transient.\nSet 'AC=0'.\n",
                  ac);
    return false;
  }
  return true;
}

}  // namespace

void read_analysis_cards() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n",
      "%d %d %d %d %d %d %d %d %d",
      [] {
        return in_range(i1, 0, 4) && isswitch(i2) && (in_range(i3, -6, -3) || in_range(i3, 0, 4)) &&
               one_of(i4, {0, 1, 3}) && in_range(i5, 0, 4) && in_range(i6, 0, 3) && isswitch(i7) && isswitch(i8) &&
               analysis_kinds_fit(i1, i3, i4, i8);
      },
      &i1, &i2, &i3, &i4, &i5, &i6, &i7, &i8, &i9);
  const int values[8] = {i1, i2, i3, i4, i5, i6, i7, i8};
  decode_analysis_kind(values);
  KavIO::readInputFile(
      f, "* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n", "%d %d %d %d",
      [] { return in_range(i1, 0, 4) && isswitch(i2) && isswitch(i3) && isswitch(i4); }, &i1, &i2, &i3, &i4);
  decode_potential(i1, i2, i3, i4);
}

// ---- gauge, node-order and edge-type cards ------------------------------------

void read_gauge_and_element_cards() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * MATRIX_ASYMMETRICITY *\n",
      "%d %d %d %d %d %d",
      [] {
        return in_range(i1, -1, 4) && in_range(i2, 0, 2) && in_range(i3, -1, 1) && one_of(i4, {-1, 0}) &&
               isswitch(i5) && isswitch(i6);
      },
      &i1, &i2, &i3, &i4, &i5, &i6);
  gauge_of_tree_edges = i1;
  cg_iteration->REGULARIZATION = i2;
  cg_iteration->renumbering = i3 + 1;  // -1 none, 0 reverse Cuthill-McKee, 1 AMD
  cg_iteration->scaling = i4 == -1 ? 0 : 1;
  non_linear_iteration->LINE_SEARCH = i5;
  matrix_asymmetry = (i6 != 0 || calculation.STEADY_CURRENT != 0) ? 1 : 0;
  // The gauge and charge forms AC -3, -4 and -6 have rows that are not the
  // transposed columns: they are assembled and solved only as asymmetric
  // systems.
  const int kind = calculation.dielectric;
  if (i6 == 0 && calculation.AC != 0 && (kind == 3 || kind == 4 || kind == 6)) {
    matrix_asymmetry = 1;
    warning_message("**** warning: AC -%d is solved as an asymmetric system: MATRIX_ASYMMETRICITY 0 is taken as 1 "
                    "(both halves of the matrix stored, an asymmetric solver) ****\n",
                    kind);
  }
  if (matrix_asymmetry == 1 && calculation.dielectric == 1) calculation.dielectric = 2;

  KavIO::readInputFile(
      f, "* NODE_ORDER * EDGE_ORDER *  METRIC_MOD * QUAD_TRI * CALC_IND *  THIN_ELEM * PARALLEL_NO * PARALLEL_OPTION\n",
      "%d %d %d %d %d %d %d %d",
      [] {
        return in_range(i1, 0, 2) && in_range(i2, 0, 2) && in_range(i3, -1, 1) && in_range(i4, 0, 2) &&
               isswitch(i5) && isswitch(i6) && i7 >= -1 && isswitch(i8);
      },
      &i1, &i2, &i3, &i4, &i5, &i6, &i7, &i8);
  order_of_node_shape_functions = i1 == 0 ? 1 : i1;
  order_of_edge_shape_functions = i2 == 0 ? 1 : i2;
  metric_mod = i3;
  apply_nonconformal_mesh = i4;
  calculate_COIL_inductance = i5;
  thin_element_calculation = i6 != 0 ? 1.0 : 0.0;
  openMPIsAvailable = 1;
  no_parallel_calculation = 1;
  int parallel = 0;
  const int threads = thread_count(i7, omp_get_num_procs(), &parallel);
  // All processors asked for on a machine that has one: parallel mode
  // cannot run with a single thread.
  if (parallel == 1 && threads == 1) {
    error_message("wrong input - parallel_type\n");
    EXIT(1);
  }
  no_parallel_calculation = threads;
  numthreads = numBlockICCG = threads;
  parallel_type = parallel;
  calculation.PARALLEL_NO = threads;
  parallelFlag = 0;
  parallelOption = i8 == 1 ? 1 : 0;
  fprintf(ffile_check->fp, "**** Number of parallel threads: %d ****\n", threads);
  fprintf(ffile_check->fp, parallelOption == 1 ? "**         priority : memory\n" : "**         priority : speed\n");

  if (order_of_edge_shape_functions > 1) {
    KavIO::readInputFile(
        f, "* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n", "%d %d %d",
        [] { return isswitch(i1) && one_of(i2, {-1, 0}) && one_of(i3, {-1, 0}); }, &i1, &i2, &i3);
    high_order_element_edge_type = i1;
    eliminate_higher_order_edges = i2 + 1;
    high_order_element_biro_style = i3 + 1;
  }
}

// ---- linear-solver and nonlinear-iteration cards ------------------------------

bool unit_interval(double v) { return v >= 0.0 && v <= 1.0; }

void read_solver_card() {
  _FFILE *f = ffile_control_input;
  // A code must select a solver for this run's matrix kind: real symmetric
  // 0 to 4; real asymmetric 0 to 4, 10, 11; AC symmetric 0 to 4; AC
  // asymmetric 0, 1, 10, 11. Codes 10 and 11 name a direct solver that this
  // build does not provide wherever they do not select the ILU-BiCGSTAB solver.
  const bool ac = calculation.AC != 0, asymmetric = matrix_asymmetry != 0;
  auto solver_ok = [ac, asymmetric](int s) {
    if (!one_of(s, {0, 1, 2, 3, 4, 10, 11})) return false;
    if ((s == 10 || s == 11) && !asymmetric) {
      error_message("PARDISO needs to link Intel MKL library!\n");
      return false;
    }
    if (ac && asymmetric && !one_of(s, {0, 1, 10, 11})) {
      error_message("SOLVER %d is not defined for an AC analysis with an asymmetric matrix: it names a solver of "
                    "real systems, with no complex form. Take SOLVER 0 or 1.\n",
                    s);
      return false;
    }
    return true;
  };
  KavIO::readInputFile(
      f,
      "* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * THETA_NETWORK * THETA_MOTION * "
      "MAX_ITERATIONS *\n",
      "%lf %lf %lf %d %d %lf %lf %lf %d",
      [&] {
        return r1 > 0.0 && r1 < 1.0 && accel_factor_acceptable(r2) && r3 > 0.0 && i1 >= 3 && unit_interval(r4) &&
               unit_interval(r5) && unit_interval(r6) && i3 >= 0 && solver_ok(i2);
      },
      &r1, &r2, &r3, &i1, &i2, &r4, &r5, &r6, &i3);
  // The step of the field equations, theta K a(n+1) = -(1 - theta) K a(n) + ...
  // wherever nothing conducts, multiplies the field there by -(1 - theta) /
  // theta from step to step: below 1/2 it grows without bound. Static runs
  // take 1 whatever the card says.
  if (calculation.TRANSIENT != 0 && r4 != 0.0 && r4 < 0.5) {
    error_message("THETA %g: the time stepping of a transient run is stable for THETA from 0.5 to 1 only (0 gives "
                  "2/3).\n",
                  r4);
    KavIO::readInputFileError(f);
  }
  _CG_ITERATION *cg = cg_iteration;
  cg->ICCG_CONV = r1;
  if (r2 < 0) {
    cg->accel_factor = -r2;
    cg->accel_fixed = 1;
  } else {
    cg->accel_factor = r2;
    cg->accel_fixed = 0;
  }
  cg->DIV_FACTOR = r3;
  cg->DIV_ITERATIONS = i1;
  int solver = i2;
  if (ac && !asymmetric) {
    switch (solver) {
      case 1: solver = 12; break;
      case 2: solver = 0; break;
      case 3: solver = 13; break;
      case 4: solver = 14; break;
      default: break;
    }
  }
  cg->SOLVER = solver;
  double theta = r4 == 0.0 ? 0.6666666666666666 : r4;
  if (calculation.STATIC == 1) theta = 1.0;
  theta_method_theta = theta;
  theta_method.theta = theta;
  theta_network = r5 == 0.0 ? 0.5 : r5;
  theta_method.b = theta_network;
  theta_motion = r6 == 0.0 ? 0.5 : r6;
  theta_method.theta_motion = theta_motion;
  theta_method.kind = 0;
  set_theta_method(&theta_method);
  cg->MAX_ITERATIONS = i3;
  cg->nonlinear_mode = 0;
}

void read_nonlinear_card() {
  _FFILE *f = ffile_control_input;
  const bool nonlinear = calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 2;
  KavIO::readInputFile(
      f,
      "* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * CHECK_B * DELTA_A * "
      "NON_LINEAR_METHOD *\n",
      "%lf %lf %d %d %lf %lf %d %d",
      [nonlinear] {
        return r1 > 0.0 && r1 < 1.0 && r2 > 0.0 && r2 <= 2.0 && (!nonlinear || i1 >= 1) && isswitch(i2) &&
               r4 >= 0.0 && !std::isnan(r3) && isswitch(i3) && in_range(i4, -1, 1);
      },
      &r1, &r2, &i1, &i2, &r4, &r3, &i3, &i4);
  _NON_LINEAR_ITERATION *nl = non_linear_iteration;
  nl->NON_LINEAR_CONV = r1;
  nl->RELAXATION = nl->LINE_SEARCH != 0 ? 1.0 : r2;
  nl->INIT_OPTION = i2;
  const double ratio = r4 > 0.0 ? r4 : cg_iteration->ICCG_CONV / r1;
  const int method = i4 == 0 ? 0 : 1;
  nl->fixed_point_vacuum = i4 == -1 ? 1 : 0;
  nl->DELTA_A = i3;
  if (calculation.NON_LINEAR == 3) {
    // Fixed-point passes, each solved to the solver's own tolerance, repeat
    // until the residual falls below NON_LINEAR_CONV, at most NO_ITERATIONS
    // (at least one) of them. A single pass leaves the step's equations
    // unsolved wherever the field changes, and the solver's tolerance itself
    // is no reachable bound for passes whose solves stop there.
    nl->check_b_mode = 0;
    nl->LINE_SEARCH = 0;
    nl->ICCG_CONV_RATIO = cg_iteration->ICCG_CONV;
    nl->CHECK_B = r3;
    nl->NO_ITERATIONS = i1 < 1 ? 1 : i1;
    nl->method = 1;
  } else {
    nl->method = method;
    nl->ICCG_CONV_RATIO = ratio;
    nl->CHECK_B = fabs(r3);
    nl->check_b_mode = r3 < 0 ? 1 : 0;
    nl->NO_ITERATIONS = i1;
  }
}

// The unlabelled solver line of inputs below release 2.5: read raw, not
// echoed and not counted.
void read_old_solver_line() {
  _FFILE *f = ffile_control_input;
  if (fgets(STR, sizeof(STR), f->fp) == nullptr) return;  // the next card reports the end of the file
  int solver = 0, iterations = 0;
  double conv = 0, nl_conv = 0, relaxation = 0;
  sscanf(STR, "%d  %lf  %d %lf %lf", &solver, &conv, &iterations, &nl_conv, &relaxation);
  cg_iteration->SOLVER = solver;
  cg_iteration->ICCG_CONV = conv;
  non_linear_iteration->NO_ITERATIONS = iterations;
  non_linear_iteration->NON_LINEAR_CONV = nl_conv;
  non_linear_iteration->RELAXATION = relaxation;
  // The time integration of these inputs uses the start values of the theta
  // globals; the record the circuit equations read is completed from them.
  theta_method.kind = 0;
  theta_method.theta = theta_method_theta;
  theta_method.b = theta_network;
  theta_method.theta_motion = theta_motion;
  set_theta_method(&theta_method);
}

// ---- Gauss-point card -----------------------------------------------------------

void read_gauss_card() {
  KavIO::readInputFile(
      ffile_control_input, "* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS * \n", "%d %d %d",
      [] { return (in_range(i1, 1, 10) || i1 == 12) && one_of(i2, {-3, 1, 3, 4, 6, 7, 12}) && isswitch(i3); }, &i1,
      &i2, &i3);
  gauss_points_in_1d = i1;
  gauss_points_in_triangle = i2;
  use_mat_property_at_gauss_points = i3;
}

// ---- initial-solution, step and AC cards ----------------------------------------

void read_initial_solution_card() {
  KavIO::readInputFile(
      ffile_control_input, "* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI * \n", "%d %d %lf %d",
      [] { return i1 >= -1 && in_range(i2, 0, 3) && i3 >= 0; }, &i1, &i2, &r1, &i3);
  const int step = i1, type = i2;
  initial_solution_multi = i3;
  initial_solution_phase = r1 * 3.141592653589793 / 180;
  if (calculation.AC != 0) {
    if (type == 3) {
      initial_solution_no = step;
      initial_solution_type = step == -1 ? 0 : 3;
    } else {
      initial_solution_type = 1;
      initial_solution_no = step == -1 ? -1 : 0;
    }
  } else if (type == 1) {
    initial_solution_type = 1;
    initial_solution_no = step == -1 ? -1 : 0;
  } else if (type == 3) {
    initial_solution_no = step;
    initial_solution_type = step == -1 ? 0 : 3;
  } else {
    initial_solution_no = step;
    initial_solution_type = type;
  }
  // A solve that starts from a stored solution reads it from "old_solutions"
  // in the run directory (the regular-mesh potentials of MULTI come from
  // elsewhere; a static run of DATA_TYPE 3 reads there the start vectors of
  // its steps): a missing file is known now, not after pre-processing.
  const bool stored_start =
      initial_solution_no != -1 && !(initial_solution_type == 2 && initial_solution_multi != 0);
  struct stat st;
  if (job_task.SOLVE_EQUATION != 0 && stored_start &&
      (stat(path_in_run_directory("old_solutions").c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
    error_message("INITIAL_STEP %d: the solve starts from the stored solution of step %d, but the run directory has "
                  "no file old_solutions (the file solutions of the earlier run, renamed). Set INITIAL_STEP -1 to "
                  "start from zero.\n",
                  step, initial_solution_no);
    KavIO::readInputFileError(ffile_control_input);
  }
}

TimePeriodicCorrectionCard read_step_cards() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f,
      "* NO_STEPS * INITIAL_TIME(s) *  DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * "
      "TP_STEP * CYCLE_OPTION *\n",
      "%d %lf %lf %d %d %d %d %d %d %d",
      [] {
        return step_count_acceptable(0, i1) && r2 > 0.0 && i2 >= 0 && (i3 == 0 || (i3 >= 1 && i2 <= 1)) &&
               i5 >= 0 && (i6 <= 1 || i6 == 3) && i8 >= 0;
      },
      &i1, &r1, &r2, &i2, &i3, &i4, &i5, &i6, &i7, &i8);
  TIME_CONTROLS &t = time_controls;
  const int no_data = i2 == 0 ? 1 : i2;
  KavIO::requireCount(f, "NO_DATA", no_data - 1);
  t.NO_DATA = no_data;
  t.segments = CALLOC_T<_TIME_SEGMENT>(static_cast<unsigned long>(no_data), "TIME_CONTROL");
  t.segments[0].NO_STEPS = i1;
  t.segments[0].DELTA_TIME = r2;
  t.total_steps = i1;
  t.INITIAL_TIME = r1;
  t.CYCLE = i3;
  const TimePeriodicCorrectionCard correction = {i4, i5, i6};
  if (i7 != 0) {
    t.TP_STEP = i7 > 0 ? i7 : -i7;
    t.tp_sign = i7 > 0 ? 1 : -1;
  }
  t.CYCLE_OPTION = i8 == 0 ? 1 : i8;
  for (int k = 1; k < no_data; ++k) {
    KavIO::readInputFile(
        f, "* NO_STEPS *  DELTA_TIME(s) * \n", "%d %lf",
        [&t] { return step_count_acceptable(t.total_steps, i1) && r2 > 0.0; }, &i1, &r2);
    t.segments[k].NO_STEPS = i1;
    t.segments[k].DELTA_TIME = r2;
    t.total_steps += i1;
  }
  return correction;
}

void read_ac_cards() {
  _FFILE *f = ffile_control_input;
  time_controls.NO_DATA = 1;
  time_controls.segments = CALLOC_T<_TIME_SEGMENT>(1, "TIME_CONTROL");
  omega_control = CALLOC_T<_OMEGA_CONTROL>(1, "OMEGA_CONTROL");
  if (frelease >= 7.9) {
    KavIO::readInputFile(
        f, "* FREQUENCY *\n", "%lf %lf %lf %d", [] { return r1 > 0.0 && (r2 == 0.0 || r2 >= r1) && r3 >= 0.0 && i1 >= 0; },
        &r1, &r2, &r3, &i1);
    omega_control->FREQUENCY = r1;
    omega_control->omega = 6.283185307179586 * r1;
  } else {
    KavIO::readInputFile(f, "* FREQUENCY *\n", "%d", [] { return true; }, &i1);
  }
  KavIO::readInputFile(
      f, "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n", "%lf %lf %lf",
      [] { return AC_phase_card_acceptable(r1, r2, r3); }, &r1, &r2, &r3);
  AC_output_steps.INITIAL_PHASE = r1;
  AC_output_steps.LAST_PHSE = r2;
  AC_output_steps.PHASE_INTERVAL = r3;
}

// ---- mesh-input card ------------------------------------------------------------

// The mesh number of a mesh model is kept in three bits.
const int kMaxMeshes = 8;

void read_mesh_input_card() {
  const int sliding = calculation.sliding_motion;
  KavIO::readInputFile(
      ffile_control_input, "* INPUT_MESH_FILE *  UNIT  * NO_MESH *  MESHLESS * NO_MESH_SYMMETRY *\n",
      "%d %d %d %d %d",
      [sliding] {
        const bool code = in_range(i1, 0, 8) || one_of(i1, {10, 12, 13, 14, 16});
        // Each condition of the card applies by itself: a mesh count of 0 to 8
        // (any count of 0 or more without sliding motion, where it is not
        // used), MESHLESS 0 or 1, a symmetry multiplier of 0 (1) or more.
        const bool no_mesh = i3 >= 0 && (sliding == 0 || i3 <= kMaxMeshes);
        return code && in_range(i2, 0, 2) && no_mesh && isswitch(i4) && i5 >= 0;
      },
      &i1, &i2, &i3, &i4, &i5);
  pre_mesh_file = i1;
  unit_of_pre_mesh = i2;
  number_of_meshes = sliding == 0 ? 1 : (i3 > 2 ? i3 : 2);
  without_mesh = i4;
  number_of_mesh_symmetry = i5 != 0 ? static_cast<double>(i5) : 1.0;
}

// ---- result-file card, output materials and FFT cards ---------------------------

void read_result_file_cards() {
  _FFILE *f = ffile_control_input;
  _POST_FILE_OUT &p = post_file_out;
  if (frelease < 6.0) {
    KavIO::readInputFile(
        f, "* POST_DATA_FILE *\n", "%d", [] { return one_of(i1, {0, 1, 2, 4, 12}); }, &i1);
    post_data_file = i1;
    p.NODE_OUT = 1;
    p.ELEM_OUT = 1;
    p.NUMBER_OUTPUT_MATS = 0;
    p.mat_nos = nullptr;
    return;
  }
  KavIO::readInputFile(
      f,
      "* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE * SUF_OPTION * "
      "POST_COORDINATE * COIL_OPTION * POST_FFT *\n",
      "%d %d %d %d %d %d %d %d %d %d",
      [] {
        return in_range(i1, 0, 15) && isswitch(i2) && isswitch(i3) && in_range(i5, -1, 1) &&
               in_range(i6, 0, 2) && isswitch(i7) && i8 >= 0 && isswitch(i9) && in_range(i10, -1, 1);
      },
      &i1, &i2, &i3, &i4, &i5, &i6, &i7, &i8, &i9, &i10);
  post_data_file = i1;
  p.ELEM_OUT = i2;
  p.NODE_OUT = i3;
  const int count = i4;
  p.AVERAGE = i5;
  p.WIDE = i6;
  p.SUF_OPTION = i7;
  p.post_coordinate_id = i8;
  p.COIL_OPTION = i9;
  p.POST_FFT = i10;
  // An AC run solves one phasor at its own frequency: there is no series of
  // steps whose harmonics could be taken (and no output-step range to hold
  // one), and the FFT cards would not follow.
  if (calculation.AC != 0 && p.POST_FFT != 0) {
    error_message("**** POST_FFT %d: the harmonic output (POST_FFT) of an AC run is not defined: an AC run solves one "
                  "phasor at its own frequency, not a series of steps whose harmonics could be taken. Set POST_FFT 0: "
                  "the phase card (INITIAL_PHASE, LAST_PHSE, PHASE_INTERVAL) gives the field at the instants of the "
                  "cycle; a static or transient run takes POST_FFT. Job stops. ****\n",
                  p.POST_FFT);
    EXIT(1);
  }
  read_file_output_mats(count);
  if (p.POST_FFT == 0) return;

  if (multi_output_steps.count < 1 || multi_output_steps.steps[0].STEP_INTERVAL <= 2) {
    error_message(" Too few STEP_INTERVAL to convert FFT!\n");
    EXIT(1);
  }
  fft_control = CALLOC_T<_FFT_CONTROL>(1, "FFT_CONTROL");
  KavIO::readInputFile(
      f, "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n", "%lf %d", [] { return r1 > 0.0 && i1 >= 0; }, &r1, &i1);
  fft_control->FREQUENCY = r1;
  KavIO::requireCount(f, "NO_OUTPUT_FREQUENCY_ORDER", i1);
  fft_control->NO_OUTPUT_FREQUENCY_ORDER = i1;
  if (p.AVERAGE == 0) {
    KavIO::readInputFile(
        f, "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n", "%lf %lf %lf",
        [] { return AC_phase_card_acceptable(r1, r2, r3); }, &r1, &r2, &r3);
    AC_output_steps.INITIAL_PHASE = r1;
    AC_output_steps.PHASE_INTERVAL = r3;
    AC_output_steps.LAST_PHSE = r2;
  }
  const int n = fft_control->NO_OUTPUT_FREQUENCY_ORDER;
  if (n > 0) {
    fft_control->ORDERS = real_allocate(static_cast<unsigned long>(n), "no of output frequency in fft_control");
    double *orders = fft_control->ORDERS;
    KavIO::readNInputsFile(
        f, "* ORDERS *\n", "%d",
        // Orders ascending and below N/2: N samples resolve no higher one.
        [orders, n] {
          const int harmonics = multi_output_steps.steps[0].STEP_INTERVAL / 2;
          for (int k = 0; k < n; ++k)
            if (orders[k] == 0.0 || orders[k] >= harmonics || (k > 0 && orders[k] <= orders[k - 1])) return false;
          return true;
        },
        n, orders, 0);
  }
}

// ---- output-switch card ---------------------------------------------------------

void read_output_switch_card() {
  _FFILE *f = ffile_control_input;
  _POST_FILE_OUT &p = post_file_out;
  int mesh, current, magnetic, force_jb, force_nodal, disp = 0, elem = 0;
  if (frelease < 6.0) {
    KavIO::readInputFile(
        f, "* MESH * CURRENT * MAGNETIC * FORCE_J_B* FORCE_NODAL *\n", "%d %d %d %d %d",
        [] {
          return isswitch(i1) && isswitch(i2) && (in_range(i3, -2, 3) || i3 == 11) && isswitch(i4) && isswitch(i5);
        },
        &i1, &i2, &i3, &i4, &i5);
    mesh = i1;
    current = i2;
    magnetic = i3;
    force_jb = i4;
    force_nodal = i5;
  } else {
    KavIO::readInputFile(
        f,
        "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * MAGNETIZATION * IRON_LOSS *   "
        "E   * COIL_FORCE *\n",
        "%d %d %d %d %d %d %d %d %d %d %d %d",
        [] {
          return isswitch(i1) && in_range(i2, 0, 2) && in_range(i3, -1, 3) && in_range(i4, -2, 2) &&
                 in_range(i5, -2, 2) && in_range(i6, -1, 1) && in_range(i7, 0, 2) && in_range(i8, 0, 2) &&
                 in_range(i9, -1, 5) && in_range(i10, 0, 2) && isswitch(i12);
        },
        &i1, &i2, &i3, &i4, &i5, &i6, &i7, &i8, &i9, &i10, &i11, &i12);
    const CALCULATION &c = calculation;
    int e_candidate = 0;
    mesh = i1;
    if (c.electro_static != 0 && c.AC == 0) {
      current = 0;
      magnetic = 0;
      e_candidate = i2;
    } else {
      current = i2;
      magnetic = i3;
    }
    if (c.dielectric != 0 || c.ac_type4 != 0)
      p.E = i11;
    else if (c.electro_static == 1 && c.AC != 0)
      p.E = i11;
    else
      p.E = e_candidate;
    // A magnetic run solves for no electric field: the electric file is
    // written by the analyses that do (dielectric forms, AC 4, electrostatic
    // and current-flow runs); the eddy currents go to the current file. An
    // E switch there would be dropped without a file.
    if (i11 != 0 && c.electro_static == 0 && c.dielectric == 0 && c.ac_type4 == 0) {
      error_message("**** E: the electric-field file of a magnetic run is not defined: a magnetic run solves for no "
                    "electric field (the file belongs to the dielectric forms, AC 4 and the electrostatic and "
                    "current-flow analyses). Set E 0; CURRENT 1 writes the eddy current density J = sigma E of "
                    "the conductors. Job stops. ****\n");
      EXIT(1);
    }
    p.COIL_FORCE = i12;
    force_jb = i4 < 0 ? -i4 : i4;
    p.jxb_force_averaged = i4 < 0 ? 1 : 0;
    force_nodal = i5 < 0 ? -i5 : i5;
    p.nodal_force_averaged = i5 < 0 ? 1 : 0;
    disp = c.MOTION == 1 ? i6 : 0;
    elem = i7;
    p.HEAT = i8;
    p.MAGNETIZATION = i9;
    p.IRON_LOSS = i10;
  }
  const bool files = post_data_file != 0;
  p.MESH = files ? mesh : 0;
  p.ELEM = files ? elem : 0;
  p.CURRENT = files ? current : 0;
  p.MAGNETIC = files ? magnetic : 0;
  p.FORCE_J_B = files ? force_jb : 0;
  p.FORCE_NODAL = files ? force_nodal : 0;
  p.DISP = files ? disp : 0;
}

// ---- print cards and their sections ---------------------------------------------

void read_print_cards() {
  _FFILE *f = ffile_control_input;
  _PRINT_OUT &p = print_out;
  KavIO::readInputFile(
      f, "*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n", "%d %d %d %d %d %d",
      [] {
        return isswitch(i1) && isswitch(i2) && in_range(i3, 0, 2) && isswitch(i4) && in_range(i5, 0, 3) &&
               isswitch(i6);
      },
      &i1, &i2, &i3, &i4, &i5, &i6);
  p.MESH = i1;
  p.A = i2;
  p.V = i3;
  p.B = 0;
  if (i5 > 0) {
    p.B_INTEG = 1;
    p.b_integ_precision = i5 - 1;
  }
  p.J_Q = 0;
  KavIO::readInputFile(
      f, "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n", "%d %d %d %d",
      [] { return isswitch(i1) && isswitch(i2) && isswitch(i3) && in_range(i4, 0, 2); }, &i1, &i2, &i3, &i4);
  p.Q_AVERAGE = i1;
  p.HEAT = i2;
  p.MAG_FLUX = i3;
  p.CUR_FLUX = i4;
  KavIO::readInputFile(
      f, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n", "%d %d %d %d",
      [] { return isswitch(i1) && in_range(i2, 0, 3) && isswitch(i3) && one_of(i4, {-2, 0, 1, 2, 3}); }, &i1, &i2,
      &i3, &i4);
  p.FORCE_J_B = i1;
  p.FORCE_NODAL = i2;
  p.MAGNETIC_ENERGY = i3;
  p.IRON_LOSS = i4;

  if (calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0) {
    if (calculation.electro_static == 0) p.V = 0;
    p.J_Q = 0;
    p.Q_AVERAGE = 0;
  }
}

// ---- two-dimensional geometry card ------------------------------------------------

void read_geometry_card() {
  KavIO::readInputFile(
      ffile_control_input, "* GEOMETRY * DELTA_Z(m) or DELTA_THETA(deg)* NO_LAYERS * ADD_SYMMETRY * PITCH(M) *\n",
      "%d %lf %d  %d %lf", [] { return i1 == 0 || i1 == 4 || (in_range(i1, 1, 3) && r2 > 0.0); }, &i1, &r2, &i2, &i3,
      &r3);
  set_geometry_2D(without_mesh != 0 ? 0 : i1, r2, i2, i3, r3);
  // The B integration at points and the coil forces integrate
  // three-dimensional models and plane ones (GEOMETRY 1, whose sources stand
  // for infinitely long ones). The models turned about z and the layered ones
  // are three-dimensional meshes (their elements follow the arcs under the
  // cylindrical metric); a sector stands for the whole turn through the
  // images of the B-integration symmetry card (ROTATION).
}

void set_geometry_2D(int geometry, double delta, int no_layers, int add_symmetry, double pitch) {
  _GEOMETRY_2D &g = geometry_2D;
  g.GEOMETRY = geometry;
  g.add_symmetry = add_symmetry == -1 ? 0 : 1;
  if (geometry == 1) {
    g.DELTA_Z = delta;
    g.PITCH = pitch;
    // PITCH 0 is no twist: the twist of a layer step is then 0.
    const double phi = pitch != 0.0 ? 6.283185307179586 * delta / pitch : 0.0;
    g.pitch_cos = cos(phi);
    g.pitch_sin = sin(phi);
  } else if (geometry == 2 || geometry == 3) {
    g.DELTA_THETA = delta * 0.017453292519943295;
    g.NO_LAYERS = no_layers;
  }
}

int IsOnlyDoPostprocessing() {
  return job_task.MAKE_SYSTEM_MATRICES == 0 && job_task.SOLVE_EQUATION == 0 &&
         (job_task.PRE_PROCESSING == 1 || job_task.POST_PROCESSING == 1);
}

double get_release(const char *tag) {
  if (tag == nullptr) return stored_release;
  snprintf(job_release.release, sizeof(job_release.release), "%s", tag);
  const char *rest = tag[0] != '\0' ? tag + 1 : tag;
  size_t n = decimal_prefix(rest);
  stored_release = n > 0 ? strtod(std::string(rest, n).c_str(), nullptr) : 0.0;
  return stored_release;
}

void read_file_output_mats(int count) {
  post_file_out.NUMBER_OUTPUT_MATS = count;
  if (count == 0) {
    post_file_out.mat_nos = nullptr;
    return;
  }
  const int n = count > 0 ? count : -count;
  KavIO::requireCount(ffile_control_input, "NUMBER_OUTPUT_MATS", n);
  int *ids = int_allocate(static_cast<unsigned long>(n),
                          count > 0 ? "post_file_out.mat_nos" : "post_file_out.remove_mat_nos");
  post_file_out.mat_nos = ids;
  KavIO::readNInputsFile(
      ffile_control_input, "* MAT_ID_NOS *\n", "%d",
      [ids, n] {
        for (int k = 0; k < n; ++k)
          if (ids[k] < 1) return false;
        return true;
      },
      n, ids, 0);
}

// A directory opens like a file but reads nothing; an empty file has no card.
// Both are said as such rather than as an error in a card that is not there.
void check_control_input_file(_FFILE *f) {
  struct stat st;
  if (fstat(fileno(f->fp), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    error_message("**** Control input %s is a directory, not a file ****\n", f->name);
    EXIT(1);
  }
  if (S_ISREG(st.st_mode) && st.st_size == 0) {
    error_message("**** Control input %s is empty ****\n", f->name);
    EXIT(1);
  }
}
