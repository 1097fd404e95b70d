#include "analysis/sliding_surface_steps.h"

#include "core/files.h"
#include "dofs/potentials_file.h"
#include "input/calculation.h"
#include "interfaces/sliding_face.h"
#include "sources/motions_reader.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

namespace {
bool sliding() { return calculation.sliding_motion == 1; }
}  // namespace

int sliding_surface_start(int N, double t) {
  if (!sliding()) return 0;
  moved_position(t);
  const int added = set_sliding_matrix_initial(N);
  total_no_unknowns = N + added;
  return added;
}

int sliding_block_reserve() {
  if (!sliding()) return 0;
  const long count = sliding_faces.no_added_non_zeros;
  return static_cast<int>(count + count / 2);
}

void sliding_surface_step_system(_SYSTEM_EQUATION *system, double t, int N) {
  if (!sliding()) return;
  free_sliding_edge_potentials(sliding_faces);
  set_sliding_matrix(system->matrix, nullptr);
  set_sliding_disconnect_rows(system->matrix);
  add_sliding_face_loads(t, N, system->RHS);
  clear_sliding_disconnect_loads(N, system->RHS);
}

void sliding_surface_record() {
  if (sliding()) output_sliding_edge_potentials(sliding_faces, ffile_solutions);
}
