#include "assembly/step_matrices.h"

#include <algorithm>
#include <cstdio>

#include "assembly/matrix_profile.h"
#include "assembly/run_system.h"
#include "assembly/stored_matrix_blocks.h"
#include "circuits/circuit_terms.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"

namespace {

constexpr int CHUNK = 4096;

void read_block(_FFILE *f, double *values, long count) {
  if (count > 0 && blocked_read(values, sizeof(double), (unsigned long)count, f) <= 0) {
    error_message("*** Error: file %s ends before its matrix of %ld values. Job stops.\n", f->name, count);
    EXIT(1);
  }
}

void write_block(_FFILE *f, const double *values, long count) {
  if (count > 0) blocked_write(values, sizeof(double), (unsigned long)count, f);
}

void rewind_and_skip_profile(_FFILE *f) {
  blocked_rewind(f);
  skip_system_matrix_profile(f);
}

}  // namespace

// With PHI_OPTION the scalar potential of a steady-current run carries no
// rate: like the potential of the other transient forms it enters the step at
// the new time level alone (the right-hand side leaves out its old values), so
// its columns of the motion terms take weight 1 in T where the rest takes
// theta. Theta weights would leave the potential a history that the edge
// unknowns cannot see, and the level-n current would hang on the solver's
// choice inside the gauge freedom of A and the potential.
void scalar_potential_at_new_level(const _MATRIX_PROFILE *p, double *lower, double *upper, double theta) {
  if (theta == 0.0 || theta == 1.0) return;
  unsigned char *edge = set_phi_index(p->n, no_nodes, nodes);  // 0 at the scalar potential
  const double s = 1.0 / theta;
  const int *rp = p->row_head_pointers, *index = p->index;
  for (int i = 0; i < p->n; i++) {
    for (int q = rp[i]; q < rp[i + 1]; q++) {
      const int j = index[q] - 1;
      if (edge[j] == 0) lower[q] *= s;  // entry (i, j)
      if (edge[i] == 0) upper[q] *= s;  // entry (j, i)
    }
  }
  FREE(&edge, "potential_index");
}

void make_r_t_matrices() {
  ffile_open(ffile_system_matrices, "r");
  _MATRIX_PROFILE *p = read_matrix_profile(ffile_system_matrices, nullptr);
  const long count = p->count;
  if (!calculation.AC) {
    ffile_open(ffile_t_matrix, "w");
    double *h = real_allocate((unsigned long)count, "h_matrix");
    if (calculation.STEADY_CURRENT) {
      double *upper = real_allocate((unsigned long)count, "h_matrix_upper");
      read_block(ffile_system_matrices, h, count);
      read_block(ffile_system_matrices, upper, count);
      write_block(ffile_t_matrix, h, count);
      write_block(ffile_t_matrix, upper, count);
      FREE(&upper, "h_matrix_upper");
    } else if (Direct_Current) {
      // DC-current runs store no h: the first stored block, when there is
      // one, is the step matrix; a static DC run stores the profile only.
      if (count > 0 && blocked_read(h, sizeof(double), (unsigned long)count, ffile_system_matrices) > 0)
        write_block(ffile_t_matrix, h, count);
    } else if (calculation.STATIC) {
      read_block(ffile_system_matrices, h, count);
      write_block(ffile_t_matrix, h, count);
    }
    FREE(&h, "h_matrix");
    ffile_close(ffile_t_matrix);
  }
  free_matrix_profile(&p);
  ffile_close(ffile_system_matrices);
}

void transient_system_matrices(_FFILE *f, _MATRIX_PROFILE *p, double *lower, double *upper, double dt) {
  const int n = p->count;
  const double theta = theta_method_theta;
  const double keep_r = -(1.0 - theta), factor = 1.0 / dt;
  double *work = real_allocate(2 * CHUNK, "work in transient_system_matrices");
  const bool asymmetric = matrix_asymmetry != 0, dielectric = calculation.dielectric != 0;
  // R.
  rewind_and_skip_profile(f);
  if (calculation.STEADY_CURRENT) {
    // h with the motion terms (lower, then upper), then the conductivity
    // block, stored as (lower, upper) pairs like that of every asymmetric system.
    read_block(f, lower, n);
    read_block(f, upper, n);
    load_and_add_data_from_file_for_dielectric_conductivity(f, n, CHUNK, lower, upper, keep_r, work, factor, 0);
    blocked_rewind(ffile_r_matrix);
    write_block(ffile_r_matrix, lower, n);
    write_block(ffile_r_matrix, upper, n);
  } else {
    read_block(f, lower, n);
    if (!asymmetric) {
      load_and_add_data_from_file(f, n, CHUNK, lower, keep_r, work, factor, 0);
      blocked_rewind(ffile_r_matrix);
      write_block(ffile_r_matrix, lower, n);
      if (dielectric) {
        std::fill(lower, lower + n, 0.0);
        load_and_add_data_from_file_for_dielectric_matrix(f, n, CHUNK, lower, nullptr, keep_r, work, factor);
        write_block(ffile_r_matrix, lower, n);
      }
    } else {
      // Asymmetric systems store c as (lower, upper) pairs; h is symmetric.
      std::copy(lower, lower + n, upper);
      load_and_add_data_from_file_for_dielectric_conductivity(f, n, CHUNK, lower, upper, keep_r, work, factor, 0);
      blocked_rewind(ffile_r_matrix);
      write_block(ffile_r_matrix, lower, n);
      write_block(ffile_r_matrix, upper, n);
      if (dielectric) {
        // The permittivity block follows the asymmetric conductivity block.
        if (n > 0 && blocked_fseek(f, 16ul * static_cast<unsigned long>(n), SEEK_CUR) != 0) {
          error_message("*** Error: file %s ends before its permittivity block. Job stops.\n", f->name);
          EXIT(1);
        }
        std::fill(lower, lower + n, 0.0);
        std::fill(upper, upper + n, 0.0);
        load_and_add_data_from_file_for_dielectric_matrix(f, n, CHUNK, lower, upper, keep_r, work, factor);
        write_block(ffile_r_matrix, lower, n);
        write_block(ffile_r_matrix, upper, n);
      }
    }
  }
  // T.
  rewind_and_skip_profile(f);
  if (calculation.STEADY_CURRENT) {
    read_block(f, lower, n);
    read_block(f, upper, n);
    if (Phi_option != 0) scalar_potential_at_new_level(p, lower, upper, theta);
    load_and_add_data_from_file_for_dielectric_conductivity(f, n, CHUNK, lower, upper, theta, work, factor, 0);
    assemble_t_matrix_by_circuit_in_asymmetric(lower, upper, p->row_head_pointers, p->index, dt);
    blocked_rewind(ffile_t_matrix);
    write_block(ffile_t_matrix, lower, n);
    write_block(ffile_t_matrix, upper, n);
  } else {
    read_block(f, lower, n);
    if (!asymmetric) {
      load_and_add_data_from_file(f, n, CHUNK, lower, theta, work, factor, 1);
      assemble_t_matrix_by_circuit(lower, p->row_head_pointers, p->index, dt);
      blocked_rewind(ffile_t_matrix);
      write_block(ffile_t_matrix, lower, n);
    } else {
      std::copy(lower, lower + n, upper);
      load_and_add_data_from_file_for_dielectric_conductivity(f, n, CHUNK, lower, upper, theta, work, factor,
                                                              dielectric ? 1 : 0);
      assemble_t_matrix_by_circuit(lower, p->row_head_pointers, p->index, dt);
      assemble_t_matrix_by_circuit(upper, p->row_head_pointers, p->index, dt);
      blocked_rewind(ffile_t_matrix);
      write_block(ffile_t_matrix, lower, n);
      write_block(ffile_t_matrix, upper, n);
    }
  }
  FREE(&work, "work in transient_system_matrices");
}
