// Whole runs inside a test process: the first three phases of the program on
// a run directory, and the stored step read back from "solutions". The
// program's globals belong to one run, so callers do this in a child process.
#pragma once
#include <string>
#include <vector>

#include "analysis/solve_equation.h"
#include "core/files.h"
#include "input/control_input.h"
#include "mesh_io/binary_check.h"
#include "dofs/mesh_reduction.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_files.h"
#include "run/phases.h"
#include "run/read_control_input.h"
#include "run/run_control.h"
#include "run/run_files.h"

namespace qvtest {

// Pre-processing, the system matrices and the solve phase of the run in dir
// (with its closing "/"), as the program runs them; the mesh is then the full
// one again, as post-processing has it.
inline void run_through_solve(const std::string &dir) {
  static std::string d;  // the run directory keeps pointing into it
  d = dir;
  char a0[] = "quorvane", a1[] = "-d";
  char *argv[] = {a0, a1, d.data(), nullptr};
  parse_command_line(3, argv);
  open_files();
  initiallize_global_quantities();
  read_control_input();
  ffile_post_set(post_data_file);
  pre_processing(run_context().pre_processing());
  make_system_matrices(run_context().system_matrices());
  solve_equation();
  // The solve may have reduced the mesh; post-processing works on the full one.
  data_expand();
}

// The first step record of "solutions", past the map of variables and the
// two-word header (source flag, COIL count); empty when the file holds no
// step.
inline std::vector<double> read_stored_step() {
  ffile_open(ffile_solutions, "r");
  int file_unknowns = 0;
  const int n = file_solutions_skip(ffile_solutions, &file_unknowns);
  bin_int(ffile_solutions);  // source flag
  bin_int(ffile_solutions);  // COIL count
  std::vector<double> x(static_cast<size_t>(n > 0 ? n : 1));
  int step = 0;
  double time = 0.0;
  if (file_solutions_read_4(&step, &time, n, x.data()) != 1) x.clear();
  ffile_close(ffile_solutions);
  return x;
}

}  // namespace qvtest
