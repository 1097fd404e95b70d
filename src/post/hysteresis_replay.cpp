#include "post/hysteresis_replay.h"

#include <cstdio>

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

void hysteresis_replay_step(double *x) {
  if (!hysteresis_in_run()) return;
  double *keep = solution;
  solution = x;
  move_hysteresis_memory(B_of_A_in_a_v_element);
  solution = keep;
}

void hysteresis_replay_end() { hysteresis_memory_free(); }
