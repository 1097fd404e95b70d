#include "assembly/system_matrices.h"

#include <algorithm>

#include "assembly/field_source_couplings.h"
#include "assembly/linear_assembly.h"
#include "assembly/stored_matrix_blocks.h"
#include "boundary/boundary_conditions_reader.h"
#include "circuits/power_supply_matrices.h"
#include "boundary/far_boundary.h"
#include "boundary/thin_conductors.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/time_controls.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/wave_guide_mode.h"

int network_no_unknowns = 0;
_SYSTEM_MATRIX_PHASE_SERVICES system_matrix_phase_services = {nullptr, nullptr, nullptr};

void scale_by_region_multi(double *values, long count) {
  if (region_multi == 1.0) return;
  for (long k = 0; k < count; k++) values[k] *= region_multi;
}

static void write_plain_block(double *values, long count) {
  scale_by_region_multi(values, count);
  if (count > 0) blocked_write(values, sizeof(double), (unsigned long)count, ffile_system_matrices);
}

static void write_pair_block(double *lower, double *upper, long count) {
  scale_by_region_multi(lower, count);
  scale_by_region_multi(upper, count);
  for (long k = 0; k < count; k++) {
    blocked_write(&lower[k], sizeof(double), 1, ffile_system_matrices);
    blocked_write(&upper[k], sizeof(double), 1, ffile_system_matrices);
  }
}

void write_magnetic_system_matrices(_MATRIX_PROFILE *profile) {
  const long m = profile->count;
  // The load vectors run over the field and supply unknowns; the network's
  // unknowns follow them.
  load_verctors_and_couplings_of_field_sources(no_unknowns - network_no_unknowns);
  // Waveguide ports enter the circuit with their mode's wave impedance.
  if (circuit.flag == 1 && calculation.ac_type4 == 1 && omega_control != nullptr)
    set_field_impedance(&field_sources, omega_control->omega);
  if (circuit.flag == 1) power_supply_matrix();
  if (calculation.STEADY_CURRENT) {
    // h with the motion terms of the moving conductors: lower array, then upper.
    double *h = assemble_h_matrix(profile, &field_sources, ffile_element_h_matrices);
    if (far_boundary_condition == 2) assemble_boundary_h_matrix(profile, h);
    double *lower = real_allocate((unsigned long)m, "c_matrix");
    double *upper = real_allocate((unsigned long)m, "c_matrix_upper");
    assemble_c_matrix_with_up_wind(lower, upper, profile);
    // Sheets at rest take the node rows of a conductor at rest here: in a
    // static run, and under the phi option in transient steps as well.
    if (no_thin_conductor_elements != 0 && (calculation.TRANSIENT == 0 || Phi_option != 0))
      add_thin_conductor_static_rows(lower, upper, profile, Phi_option != 0);
    for (long k = 0; k < m; k++) {
      lower[k] += h[k];
      upper[k] += h[k];
    }
    FREE(&h, "h_matrix");
    write_plain_block(lower, m);
    write_plain_block(upper, m);
    FREE(&lower, "c_matrix");
    FREE(&upper, "c_matrix_upper");
  } else if (Direct_Current == 0) {
    double *h = assemble_h_matrix(profile, &field_sources, ffile_element_h_matrices);
    if (far_boundary_condition == 2) assemble_boundary_h_matrix(profile, h);
    write_plain_block(h, m);
    FREE(&h, "h_matrix");
    if (calculation.AC == 2) {
      // The imaginary couplings of given edge values enter the AC load apart
      // (given_value_couplings): the load vectors stay the real ones.
      double *hi = assemble_h_matrix(profile, nullptr, ffile_element_hi_matrices);
      write_plain_block(hi, m);
      FREE(&hi, "h_matrix");
    }
  }
  output_load_vector(profile->n);
  if (calculation.TRANSIENT || calculation.AC) {
    int *codes = Phi_option ? int_allocate((unsigned long)m, "c_matrix_members") : nullptr;
    double *c = real_allocate((unsigned long)m, "c_matrix");
    double *upper = matrix_asymmetry ? real_allocate((unsigned long)m, "c_matrix_upper") : nullptr;
    assemble_c_matrix(profile, c, upper, codes);
    if (calculation.STEADY_CURRENT && calculation.TRANSIENT) {
      // Moving conductors: the rate terms weighted as the motion terms, all
      // of them over the step length.
      assemble_moving_conductor_rate_matrix(profile, c, upper);
      if (codes != nullptr) std::fill(codes, codes + m, 0);
    }
    if (no_thin_conductor_elements != 0 && calculation.STEADY_CURRENT && Phi_option != 0) {
      // Under the phi option a sheet at rest takes the rate terms of a
      // conductor at rest, its conductance being in the static block.
      add_thin_conductor_rate_rows(c, upper, profile);
    } else if (no_thin_conductor_elements != 0) {
      // Sheets whose nodes may move enter at every step instead.
      if (!thin_conductors_follow_nodes()) {
        assemble_thin_conductor_matrix(c, profile, false);
        // The sheet's terms are symmetric: the same values in both halves.
        if (upper != nullptr) assemble_thin_conductor_matrix(upper, profile, false);
      }
      if (codes != nullptr) mark_thin_conductor_members(profile, codes);
    }
    if (matrix_asymmetry)
      write_pair_block(c, upper, m);
    else
      write_plain_block(c, m);
    if (Phi_option) {
      ffile_open(ce_matrix_members_file(), "w");
      if (m > 0) blocked_write(codes, sizeof(int), (unsigned long)m, ffile_ce_matrix_members);
    }
    if (calculation.TRANSIENT && matrix_asymmetry) {
      assemble_asymmetric_c_matrix(profile, c, upper);
      write_pair_block(c, upper, m);
    }
    if (calculation.dielectric || calculation.ac_type4) {
      if (matrix_asymmetry && upper == nullptr) upper = real_allocate((unsigned long)m, "c_matrix_upper");
      auto write_form = [&](void (*form)(_MATRIX_PROFILE *, double *, double *, int *)) {
        form(profile, c, upper, codes);
        if (matrix_asymmetry)
          write_pair_block(c, upper, m);
        else
          write_plain_block(c, m);
        if (Phi_option && m > 0) blocked_write(codes, sizeof(int), (unsigned long)m, ffile_ce_matrix_members);
      };
      // The permittivity block, then the gauge or charge blocks of the form:
      // 2, 3, 5 gauge e; 4 gauge c and gauge e; 6 charge e and the charge
      // matrix in place of the e block.
      const int kind = calculation.dielectric;
      if (kind == 6) {
        write_form(assemble_charge_e_matrix);
        write_form(assemble_charge_matrix);
      } else {
        write_form(assemble_e_matrix);
        if (kind == 4) write_form(assemble_gauge_c_matrix);
        if (kind >= 2 && kind <= 5) write_form(assemble_gauge_e_matrix);
      }
    }
    FREE(&c, "c_matrix");
    FREE(&upper, "c_matrix_upper");
    if (codes != nullptr) {
      FREE(&codes, "c_matrix_members");
      ffile_close(ffile_ce_matrix_members);
    }
  }
}
