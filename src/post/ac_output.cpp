#include "post/ac_output.h"

#include <cmath>

#include "assembly/run_system.h"
#include "boundary/impedance_boundary.h"
#include "boundary/thin_conductors.h"
#include "circuits/circuit_currents.h"
#include "coils/coil_source_matrices.h"
#include "circuits/network_coupling.h"
#include "circuits/network_equations.h"
#include "circuits/source_amplitudes.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/heat_output.h"
#include "post/hysteresis_replay.h"
#include "json/tarn_json.h"
#include "post/node_potential_output.h"
#include "post/output_dispatch.h"
#include "post/transient_output.h"
#include "quantities/high_frequency_quantities.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/iron_loss.h"
#include "quantities/magnetic_energy.h"
#include "quantities/node_potential_fields.h"
#include "sources/field_sources.h"
#include "sources/motions_reader.h"
#include "sources/node_potential_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

constexpr double kDegree = 0.017453292519943295;


// Source amplitudes at angle phase: amplitude A and phase p of each source's
// time function give A cos(phase + p), its rate -omega A sin(phase + p).
void set_AC_amplitudes(double phase, double omega) {
  set_amplitude_of_field_sources(time_controls.time);
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    const _TIME_EVOLUTION *e = s->time_evolution;
    if (e == nullptr || s->in_circuit != 0) continue;
    s->amplitude = e->amplitude * std::cos(phase + e->phase);
    s->amplitude_rate = -omega * e->amplitude * std::sin(phase + e->phase);
  }
  set_given_values_of_potential_surfaces();
  if (calculation.electro_static != 0) set_given_potentials_of_node_sources();
  // Circuit-driven sources take their series currents at this angle.
  circuit_element_current(time_controls.time, solution);
  circuit_flux_and_voltage(time_controls.time, total_no_unknowns, solution, t_dot_of_solution);
  // Network-driven sources take their FEM elements' currents at this angle
  // (its current sources at this angle too).
  set_network_AC_omega(omega);
  network_currents_after_step(time_controls.time, solution);
  set_network_AC_omega(0.0);
  if (A_source != nullptr && no_source_variables > 0) totaling_A_source(A_source, no_source_variables);
  // The direct-current form: the eddy current takes -dA_s/dt at this angle.
  if (Direct_Current != 0) set_time_derivative_from_source_rates(no_edges);
}

void print_convention(double omega) {
  fprintf(ffile_print_out->fp,
          "\n*** AC results at %.10e Hz: complex values are peak phasors X of "
          "the field Re[X exp(+j w t)]; "
          "phase p (deg) is the time p/(360 f). ***\n\n",
          omega / 6.283185307179586);
}

void phase_loop(int n, const double *c, const unsigned char *mask, double omega) {
  const _AC_OUTPUT_STEPS &a = AC_output_steps;
  const double dt = time_controls.segments != nullptr ? time_controls.segments[0].DELTA_TIME : 0.0;
  const double last = a.LAST_PHSE * kDegree;
  double phase = a.INITIAL_PHASE * kDegree;
  if (!(a.PHASE_INTERVAL > 0.0)) return;  // the control input accepts only positive intervals
  time_controls.step = 1;
  // The phase card admits at most kMaxOutputPhases phases, and phases that advance.
  const double step = a.PHASE_INTERVAL * kDegree;
  const int phases = AC_phase_count(phase, last, step, kMaxOutputPhases);
  // Hysteresis points follow their settled loop from phase to phase.
  hysteresis_replay_start_AC(n, c);
  for (int k = 0; k < phases && k < kMaxOutputPhases; ++k, phase += step) {
    time_controls.time = phase / omega;
    AC_instantaneous_values(n, c, phase, omega, mask, solution, t_dot_of_solution);
    if (k > 0) hysteresis_replay_next_AC_phase();
    hysteresis_replay_step(solution);
    set_AC_amplitudes(phase, omega);
    print_output_file(time_controls.step, time_controls.time, dt);
    post_calculation(time_controls.step, time_controls.time, dt);
    time_controls.step += 1;
  }
  hysteresis_replay_end();
}

// The one-cycle average loss of the conductor sources' conducting
// conductors (CAL_Je 1), which the regions' total holds though the source
// lists it: half the sum of its values at phases 0 and 90 degrees. Leaves
// the solution vectors and amplitudes at phase 90.
double source_loss_of_conducting_materials_in_AC(const double *c, double omega, int n, const unsigned char *mask) {
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources; k++) any = any || carries_own_current(field_sources.data[k]->type);
  if (!any) return 0.0;
  double loss = 0.0;
  for (const double phase : {0.0, 1.5707963267948966}) {
    time_controls.time = phase / omega;
    AC_instantaneous_values(n, c, phase, omega, mask, solution, t_dot_of_solution);
    set_AC_amplitudes(phase, omega);
    loss += 0.5 * source_loss_of_conducting_materials();
  }
  time_controls.time = 6.283185307179586 / omega;
  return loss;
}

// The one-cycle average Joule loss of the conductor sources, whose currents
// follow their circuit: a sinusoid's square averages to half the sum of its
// squares at phases 0 and 90 degrees. Adds each element's share into Q,
// prints the table and files the JSON values. The instantaneous solution
// vectors and source amplitudes are those of phase 90 afterwards.
void print_source_Q_average_in_AC(double *Q, const double *c, double omega, int n, const unsigned char *mask) {
  prepare_print_source_Q_average();
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources; k++) any = any || carries_own_current(field_sources.data[k]->type);
  if (!any) return;
  double *q = real_allocate((unsigned long)(no_v_elements > 0 ? no_v_elements : 1), "Q_average_in_AC_of_field_sources");
  for (const double phase : {0.0, 1.5707963267948966}) {
    time_controls.time = phase / omega;
    AC_instantaneous_values(n, c, phase, omega, mask, solution, t_dot_of_solution);
    set_AC_amplitudes(phase, omega);
    cal_source_Q_in_elements(q);  // both phases summed, joule_loss with them
  }
  for (int k = 0; k < no_v_elements; k++) Q[k] += 0.5 * q[k];
  FREE(&q, "Q_average_in_AC_of_field_sources");
  // The JSON summary takes every conductor source's average, zero included;
  // the table lists only the nonzero ones (and is left out when all are zero).
  bool printed = false;
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    s->joule_loss *= 0.5;
    if (!carries_own_current(s->type)) continue;
    _addTarnJson_TagTag2ID("HEAT", "SOURCE", s->SERIES_NO, s->joule_loss);
    printed = printed || s->joule_loss != 0.0;
  }
  time_controls.time = 6.283185307179586 / omega;
  FILE *out = ffile_print_out != nullptr ? ffile_print_out->fp : nullptr;
  if (!printed || out == nullptr) return;
  fputs("*** Joule loss in sources ( 1 cycle average ) **********************\n", out);
  fputs("        ID No.       Q (W)\n", out);
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (!carries_own_current(s->type) || s->joule_loss == 0.0) continue;
    fprintf(out, "         %4d      %11.4e\n", s->SERIES_NO, s->joule_loss);
  }
  fputs("\n\n", out);
}

// The one-cycle average Joule heat per element and material as half the
// sum of the instantaneous heats at phases 0 and 90 degrees (sigma E.E of a
// sinusoid), heat_at_phase(Qe, Qm) giving those; returns the total.
template <class HeatAtPhase>
double two_phase_Q_average_in_AC(const double *c, double omega, int n, const unsigned char *mask, double *Qm,
                                 double *Qe, HeatAtPhase heat_at_phase) {
  const unsigned long ne = (unsigned long)(no_v_elements > 0 ? no_v_elements : 1);
  const unsigned long nm = (unsigned long)(no_mat_properties > 0 ? no_mat_properties : 1);
  double *qe = real_allocate(ne, "Q_in_v_elements at a phase");
  double *qm = real_allocate(nm, "Q_in_mat_regions at a phase");
  double total = 0.0;
  for (const double phase : {0.0, 1.5707963267948966}) {
    time_controls.time = phase / omega;
    AC_instantaneous_values(n, c, phase, omega, mask, solution, t_dot_of_solution);
    set_AC_amplitudes(phase, omega);
    total += 0.5 * heat_at_phase(qe, qm);
    for (int k = 0; k < no_v_elements; k++) Qe[k] += 0.5 * qe[k];
    for (int k = 0; k < no_mat_properties; k++) Qm[k] += 0.5 * qm[k];
  }
  FREE(&qe, "Q_in_v_elements at a phase");
  FREE(&qm, "Q_in_mat_regions at a phase");
  time_controls.time = 6.283185307179586 / omega;
  return total;
}

// The one-cycle average energy of each material from the instantaneous
// energies at phases 0 and 90 degrees: an energy of a field that follows one
// sinusoid is a quadratic form of it, a cos^2 + b sin^2 + c sin 2p at phase
// p, whose mean over the cycle is (a + b) / 2, half the sum of the two.
// AC electrostatic runs take D.E/2 of the node potential; the direct-current
// form the energy of the COIL sources' own field, which is all its field.
using EnergyAtPhase = void (*)(double *energy, double *co_energy);
using EnergyTable = void (*)(FILE *file, const double *energy);
void print_two_phase_energy_in_AC(const double *c, double omega, int n, const unsigned char *mask,
                                  EnergyAtPhase energy_at_phase, EnergyTable table) {
  const unsigned long nm = (unsigned long)(no_mat_properties > 0 ? no_mat_properties : 1);
  double *energy = real_allocate(nm, "energy_in_regions");
  double *W = real_allocate(nm, "energy at a phase"), *Wc = real_allocate(nm, "co_energy at a phase");
  for (const double phase : {0.0, 1.5707963267948966}) {
    time_controls.time = phase / omega;
    AC_instantaneous_values(n, c, phase, omega, mask, solution, t_dot_of_solution);
    set_AC_amplitudes(phase, omega);
    energy_at_phase(W, Wc);
    for (int k = 0; k < no_mat_properties; k++) energy[k] += 0.5 * W[k];
  }
  time_controls.time = 6.283185307179586 / omega;
  table(ffile_print_out->fp, energy);
  FREE(&energy, "energy_in_regions");
  FREE(&W, "energy at a phase");
  FREE(&Wc, "co_energy at a phase");
}

void averages(double *c, double omega, int n, const unsigned char *mask) {
  const bool heat = print_out.HEAT != 0 || (post_data_file != 0 && post_file_out.HEAT != 0);
  time_controls.step = 1;
  time_controls.time = 6.283185307179586 / omega;
  // CADAS: the one-cycle averages are one step of the shared file.
  const bool cadas = post_data_file == 6;
  if (cadas && post_file_out.HEAT != 0)
    CADAS_write_step_header(ffile_CADAS_post->fp, time_controls.step, time_controls.time);
  if (heat) {
    double *Qm = real_allocate((unsigned long)(no_mat_properties + no_smat_properties + 1), "Q_in_mat_regions");
    double *Qe = real_allocate((unsigned long)(no_v_elements + no_thin_conductor_elements + 1), "Q_in_v_elements");
    // AC electrostatic and current-flow runs, and the direct-current form
    // (whose field is the sources' own), from their instantaneous heats.
    double total =
        calculation.electro_static != 0
            ? two_phase_Q_average_in_AC(c, omega, n, mask, Qm, Qe,
                                        [](double *qe, double *qm) { return Q_average_in_elements_electro_static(qe, qm); })
        : Direct_Current != 0
            ? two_phase_Q_average_in_AC(c, omega, n, mask, Qm, Qe,
                                        [](double *qe, double *qm) { return Q_average_in_elements(qe, qm, 0.0); })
        : Phi_option != 0 && calculation.dielectric == 0 ? Q_average_in_AC_Phi_option(omega, c, Qm, Qe)
                                                         : Q_average_in_AC(omega, c, Qm, Qe);
    if (no_thin_conductor_elements != 0)
      total += Q_average_in_AC_of_thin_conductor(omega, c, Qm + no_mat_properties, Qe + no_v_elements);
    if (calculation.electro_static == 0) total += source_loss_of_conducting_materials_in_AC(c, omega, n, mask);
    print_Q_total_av_in_regions(total, Qm);
    print_source_Q_average_in_AC(Qe, c, omega, n, mask);
    if (post_data_file != 0 && post_file_out.HEAT != 0)
      output_heat_file(ffile_post_heat->fp, time_controls.step, time_controls.time, Qe);
    FREE(&Qm, "Q_in_mat_regions");
    FREE(&Qe, "Q_in_v_elements");
  }
  if (heat && no_impedance_elements > 0) {
    const unsigned long ns = (unsigned long)(no_smat_properties + 1), ni = (unsigned long)(no_input_s_elements + 1);
    double *Qs = real_allocate(ns, "Q_in_smat_regions");
    double *Qi = real_allocate(ni, "Q_in_inpedance_elements");
    double *Qd = real_allocate(ni, "Q_density_in_inpedance_elements");
    const double total = Q_in_impedance_elements(omega, c, Qs, Qi, Qd);
    print_Q_total_av_in_imp_regions(total, Qs);
    if (post_data_file != 0 && post_file_out.HEAT != 0) {
      post_file_open(ffile_post_s_heat, postfile_surface_heat);
      output_surface_heat_file(ffile_post_s_heat->fp, time_controls.step, time_controls.time, Qi, Qd);
      ffile_post_s_heat = post_file_close(ffile_post_s_heat);
    }
    FREE(&Qs, "Q_in_smat_regions");
    FREE(&Qi, "Q_in_inpedance_elements");
    FREE(&Qd, "Q_density_in_inpedance_elements");
  }
  if (cadas) CADAS_write_step_end(ffile_CADAS_post->fp);
  if (print_out.MAGNETIC_ENERGY != 0 && calculation.electro_static == 1)
    print_two_phase_energy_in_AC(c, omega, n, mask, total_electric_energy, print_electric_energy_in_AC_table);
  else if (print_out.MAGNETIC_ENERGY != 0 && Direct_Current != 0)
    print_two_phase_energy_in_AC(c, omega, n, mask, total_magnetic_energy, print_magnetic_energy_in_AC_table);
  else if (print_out.MAGNETIC_ENERGY != 0)
    print_magnetic_energy_in_AC(omega, c);
  if (print_out.MAGNETIC_ENERGY != 0 && has_displacement_currents()) print_electric_energy_in_AC(omega, c);
}

}  // namespace

bool phase_in_range(double phase, double last) { return AC_phase_in_range(phase, last); }

void AC_instantaneous_values(int n, const double *c, double phase, double omega, const unsigned char *mask, double *u,
                             double *du) {
  const double cs = std::cos(phase), sn = std::sin(phase);
  for (int i = 0; i < n; i++) {
    const double re = c[2 * i], im = c[2 * i + 1];
    u[i] = cs * re - sn * im;
    du[i] = (mask == nullptr || mask[i] != 0) ? -(re * sn + im * cs) * omega : u[i];
  }
}

void AC_output_control() {
  const double omega = omega_control->omega;
  const int n = open_solution_file();
  const unsigned long nn = (unsigned long)(n > 0 ? n : 1);
  solution = real_allocate(nn, "solution in AC_output_control");
  t_dot_of_solution = real_allocate(nn, "t_dot_of_solution in AC_output_control");
  double *c = real_allocate(2 * nn, "c_solution in AC_output_control");
  if (no_source_variables > 0)
    A_source = real_allocate((unsigned long)no_source_variables, "A_source in result_calculation");
  int step = 0;
  double time = 0.0;
  if (read_solution_record(&step, &time, 2 * n, c) == 0) {
    error_message("****  the AC solution cannot be read from file_solutions ****\n");
    EXIT(1);
  }
  close_solution_file();
  time_controls.step = step;
  time_controls.time = time;
  unsigned char *mask =
      Phi_option != 0 && calculation.STEADY_CURRENT == 0 ? set_phi_index(n, no_nodes, nodes) : nullptr;
  if (given_potentials == nullptr && no_given_potentials > 0)
    given_potentials = real_allocate((unsigned long)no_given_potentials, "given_potentials");
  if (no_given_potentials > 0) {
    given_potentials_in_AC = real_allocate(2UL * (unsigned long)no_given_potentials, "given_potentials_in_AC");
    set_given_phasors_of_potential_surfaces(given_potentials_in_AC);
    given_potential_rates = real_allocate((unsigned long)no_given_potentials, "given_potential_rates");
  }
  if (calculation.dielectric != 0 || calculation.ac_type4 != 0) integral_quantities_in_high_frequency(omega, c);
  print_convention(omega);
  if (calculation.electro_static != 0) prepare_electro_static_result_in_AC(omega, c);
  // The AC solve places the moving meshes (sliding rotors) where their
  // motions stand at time 0 and keeps them there: every phase is a phase of
  // that model, so its vectors, positions and displacements are those of
  // time 0 (also in a run that only post-processes).
  if (calculation.MOTION == 1) moved_position(0.0);
  output_prepare();
  if (post_file_out.AVERAGE == 0)
    phase_loop(n, c, mask, omega);
  else
    averages(c, omega, n, mask);
  if (print_out.IRON_LOSS != 0 || (post_data_file != 0 && post_file_out.IRON_LOSS != 0)) {
    prepare_iron_loss_files_fft(1);
    iron_loss_calculation_in_AC(1, omega / 6.283185307179586, c);
    clear_iron_loss_fft();
  }
  output_close();
  FREE(&given_potentials_in_AC, "given_potentials_in_AC");
  FREE(&given_potential_rates, "given_potential_rates");
  if (mask != nullptr) FREE(&mask, "potential_index");
  FREE(&solution, "solution");
  FREE(&c, "c_solution");
}
