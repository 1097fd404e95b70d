#include "post/hysteresis_replay.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/ac_non_linear_iteration.h"
#include "core/thread_settings.h"
#include "input/time_controls.h"

#include "analysis/hysteresis_memory.h"
#include "core/files.h"
#include "dofs/solution_values.h"
#include "input/solver_controls.h"
#include "materials/material_reader.h"
#include "materials/hysteresis_laws.h"
#include "mesh/meshed_model.h"
#include "quantities/B_in_a_v_element.h"

void hysteresis_replay_start() {
  if (!hysteresis_in_run()) return;
  start_hysteresis_memory(no_v_elements, v_elements);
  // A run from an earlier solution left the play-model state there.
  if (PlayModelFlag == 0 || initial_solution_no == -1) return;
  if (ffile_playmodel_solutions == nullptr)
    ffile_playmodel_solutions = ffile_create("playmodel_solutions", FFILE_BINARY);
  if (ffile_open2(ffile_playmodel_solutions, "r") != nullptr) {
    file_solutions_read_playModels2(ffile_playmodel_solutions);
    ffile_close(ffile_playmodel_solutions);
  } else {
    if (ffile_print_out != nullptr && ffile_print_out->fp != nullptr)
      fprintf(ffile_print_out->fp,
              " playmodel_solutions doesn't exist. PlayModel calculation for POST_PROCESSING only.\n");
  }
}

namespace {

// The walk of an AC replay between its output phases: the real and
// imaginary parts of B at every point, the division of the period the
// points settled on (M samples from INITIAL_PHASE, step apart), the output
// interval and the output phases passed so far.
struct ACWalk {
  std::vector<double> Bc;
  int M = 0;
  long outputs = 0;
  double initial = 0.0, step = 0.0, interval = 0.0;  // radians
};
// The division of a period whose intervals hold no whole number of steps of
// any equal division of 3 to 10000 samples: a degree apart.
constexpr int kFallbackDivision = 360;
ACWalk walk;

constexpr double kReplayDegree = 0.017453292519943295;

// B of point k at sample j of the division (global components).
void B_at_sample(int k, long j, double B[3]) {
  const double phase = walk.initial + (double)(j % walk.M) * walk.step;
  const double c = std::cos(phase), s = std::sin(phase);
  const double *re = &walk.Bc[6 * static_cast<std::size_t>(k)], *im = re + 3;
  for (int d = 0; d < 3; ++d) B[d] = re[d] * c - im[d] * s;
}

}  // namespace

void hysteresis_replay_start_AC(int n, const double *c) {
  walk = ACWalk{};
  if (!hysteresis_in_run()) return;
  // The points walk an equal division of the period on which every output
  // phase falls: the phase card's own steps when its PHASE_INTERVAL divides
  // 360 degrees (the loop of the nonlinear AC solve), else the coarsest
  // division of which PHASE_INTERVAL is a whole number of steps (a
  // post-processing rerun with another card). Without one the control input
  // has refused every output that evaluates the laws.
  const _AC_OUTPUT_STEPS &a = AC_output_steps;
  if (!(a.PHASE_INTERVAL > 0.0)) return;  // the control input accepts only positive intervals
  int N = 0, steps = 0;
  double step_degrees = 360.0 / kFallbackDivision;
  if (AC_phase_walk_of_card(a.INITIAL_PHASE, a.LAST_PHSE, a.PHASE_INTERVAL, &N, &steps) && N >= 1)
    step_degrees = a.PHASE_INTERVAL / steps;
  else
    N = kFallbackDivision;
  start_hysteresis_memory(no_v_elements, v_elements);
  const int count = hysteresis_memory_count();
  const HysteresisPoint *points = hysteresis_memory_points();
  // The real and imaginary parts of B at every point.
  std::vector<double> part(static_cast<std::size_t>(n > 0 ? n : 1));
  walk.Bc.assign(6 * static_cast<std::size_t>(count), 0.0);
  double *Bc = walk.Bc.data();
  double *keep = solution;
  solution = part.data();
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < n; ++i) part[i] = c[2 * i + h];
    for (int k = 0; k < count; ++k)
      B_of_A_in_a_v_element(points[k].element, points[k].xi, points[k].eta, points[k].zeta, &Bc[6 * k + 3 * h]);
  }
  solution = keep;
  // The division's step: PHASE_INTERVAL / steps, the card's own interval
  // when it divides 360 degrees.
  walk.M = N, walk.outputs = 0;
  walk.initial = a.INITIAL_PHASE * kReplayDegree, walk.step = step_degrees * kReplayDegree;
  walk.interval = a.PHASE_INTERVAL * kReplayDegree;
  std::vector<double> cs(2 * static_cast<std::size_t>(N));
  for (int j = 0; j < N; ++j) {
    const double phase = walk.initial + j * walk.step;
    cs[2 * j] = std::cos(phase), cs[2 * j + 1] = std::sin(phase);
  }
  // Every point walks its own loop; each thread has its path and the
  // field of its previous period.
  const int T = numthreads > 0 ? numthreads : 1;
  std::vector<double> scratch(6 * static_cast<std::size_t>(N) * T);
#pragma omp parallel for num_threads(T) schedule(static)
  for (int k = 0; k < count; ++k) {
    double *path = &scratch[6 * static_cast<std::size_t>(N) * omp_get_thread_num()];
    const double *re = &Bc[6 * k], *im = re + 3;
    for (int j = 0; j < N; ++j)
      for (int d = 0; d < 3; ++d) path[3 * j + d] = re[d] * cs[2 * j] - im[d] * cs[2 * j + 1];
    hysteresis_memory_settle(k, N, path, path + 3 * N);
  }
}

void hysteresis_replay_next_AC_phase() {
  if (walk.M < 1) return;
  // The samples of the division strictly between the last output phase and
  // this one (a sample within 1e-9 of a step of an output phase is that
  // phase); the step to the output phase itself follows with its solution.
  const int count = hysteresis_memory_count();
  const double from = walk.outputs * walk.interval / walk.step, to = (walk.outputs + 1) * walk.interval / walk.step;
  const long first = static_cast<long>(std::floor(from + 1e-9)) + 1, last = static_cast<long>(std::ceil(to - 1e-9)) - 1;
  for (long j = first; j <= last; ++j)
    for (int k = 0; k < count; ++k) {
      double B[3];
      B_at_sample(k, j, B);
      hysteresis_memory_move(k, B);
    }
  ++walk.outputs;
}

void hysteresis_replay_step(double *x) {
  if (!hysteresis_in_run()) return;
  double *keep = solution;
  solution = x;
  move_hysteresis_memory(B_of_A_in_a_v_element);
  solution = keep;
}

void hysteresis_replay_end() {
  walk = ACWalk{};
  hysteresis_memory_free();
}
