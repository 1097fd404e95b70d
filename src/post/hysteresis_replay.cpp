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

void hysteresis_replay_start_AC(int n, const double *c) {
  if (!hysteresis_in_run()) return;
  // Without a PHASE_INTERVAL that divides the period (a post-processing
  // rerun with another card) there is no loop: the control input has refused every
  // output that evaluates the laws.
  const _AC_OUTPUT_STEPS &a = AC_output_steps;
  int N = 0;
  if (!AC_phase_samples_of_card(a.INITIAL_PHASE, a.LAST_PHSE, a.PHASE_INTERVAL, &N) || N < 1) return;
  start_hysteresis_memory(no_v_elements, v_elements);
  const int count = hysteresis_memory_count();
  const HysteresisPoint *points = hysteresis_memory_points();
  // The real and imaginary parts of B at every point.
  std::vector<double> part(static_cast<std::size_t>(n > 0 ? n : 1)), Bc(6 * static_cast<std::size_t>(count));
  double *keep = solution;
  solution = part.data();
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < n; ++i) part[i] = c[2 * i + h];
    for (int k = 0; k < count; ++k)
      B_of_A_in_a_v_element(points[k].element, points[k].xi, points[k].eta, points[k].zeta, &Bc[6 * k + 3 * h]);
  }
  solution = keep;
  constexpr double kDegree = 0.017453292519943295;
  std::vector<double> cs(2 * static_cast<std::size_t>(N));
  for (int j = 0; j < N; ++j) {
    const double phase = (a.INITIAL_PHASE + j * a.PHASE_INTERVAL) * kDegree;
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

void hysteresis_replay_step(double *x) {
  if (!hysteresis_in_run()) return;
  double *keep = solution;
  solution = x;
  move_hysteresis_memory(B_of_A_in_a_v_element);
  solution = keep;
}

void hysteresis_replay_end() { hysteresis_memory_free(); }
