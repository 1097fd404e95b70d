#include "analysis/ac_calculation.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "analysis/ac_non_linear_iteration.h"
#include "analysis/dielectric_ac_terms.h"
#include "analysis/permittivity_gauge_vectors.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/solve_phase_services.h"
#include "analysis/step_records.h"
#include "analysis/time_periodic_correction.h"
#include "analysis/transient_calculation.h"
#include "analysis/transient_temperatures.h"
#include "assembly/load_vectors.h"
#include "assembly/matrix_profile.h"
#include "assembly/stored_matrix_blocks.h"
#include "assembly/run_system.h"
#include "assembly/system_matrices.h"
#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "boundary/impedance_boundary.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/complex.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "interfaces/nonconformal_surfaces.h"
#include "interfaces/sliding_face.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "dofs/mesh_reduction.h"
#include "motion/motion.h"
#include "dofs/potentials_file.h"
#include "solvers/solver_driver.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

void read_values(_FFILE *file, double *values, long count) {
  if (count > 0 && blocked_read(values, sizeof(double), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its matrix of %ld values. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

void read_tags(_FFILE *file, int *tags, long count) {
  if (count > 0 && blocked_read(tags, sizeof(int32_t), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its %ld coupling tags. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

// One stored array: m values, or with an asymmetric matrix m (lower, upper)
// pairs, split into l and u (u = l for single values).
void read_array(_FFILE *file, long m, bool pairs, std::vector<double> &l, std::vector<double> &u) {
  if (!pairs) {
    read_values(file, l.data(), m);
    u = l;
    return;
  }
  std::vector<double> both(2 * (size_t)m);
  read_values(file, both.data(), 2 * m);
  for (long k = 0; k < m; k++) {
    l[k] = both[2 * k];
    u[k] = both[2 * k + 1];
  }
}

[[noreturn]] void refuse(const char *feature) {
  error_message(
      "*** Error: %s is not available in AC analyses of this build. "
      "Job stops.\n",
      feature);
  EXIT(1);
}

// A combination to which an AC analysis gives no meaning: the message says
// why and, where there is one, what to run instead.
// The AC value of the control input: 1 and 2, 4 (the permittivity form), 3
// and -3 to -6 (the dielectric forms).
int ac_card_value() {
  if (calculation.AC == 2) return 2;
  if (calculation.ac_type4 != 0) return 4;
  if (calculation.dielectric == 1 || calculation.dielectric == 2) return 3;
  if (calculation.dielectric >= 3) return -calculation.dielectric;
  return 1;
}

[[noreturn]] void refuse_undefined(const char *feature, const char *why, const char *instead = nullptr) {
  error_message("*** Error: %s cannot be combined with an AC analysis (AC %d): %s.%s%s Job stops.\n", feature,
                ac_card_value(), why, instead != nullptr ? " " : "", instead != nullptr ? instead : "");
  EXIT(1);
}

// A refusal given as a whole sentence (shared with the time loop).
[[noreturn]] void refuse_sentence(const char *sentence) {
  error_message("*** Error: %s. Job stops.\n", sentence);
  EXIT(1);
}

[[noreturn]] void refuse_non_linear(const char *what) {
  error_message("*** Error: the nonlinear AC analysis (NON_LINEAR %d): %s. Job stops.\n", calculation.NON_LINEAR, what);
  EXIT(1);
}

// The nonlinear AC iteration handles the magnetic laws (NON_LINEAR 1) by
// Newton-Raphson or a fixed point on the first harmonic sampled over one
// period of the output phases, the fixed-point passes of NON_LINEAR 3 (the
// control input makes them NON_LINEAR_METHOD 1 without line search) on the
// same equations, and the impedance boundaries (NON_LINEAR 2) by re-solving.
void refuse_unsupported_non_linear_AC() {
  const int kind = calculation.NON_LINEAR;
  for (int k = 0; k < no_smat_properties; k++) {
    const _SMAT_PROPERTY &s = smat_properties[k];
    if (s.type == SMAT_NONE && kind != 2) {
      error_message("*** Error: surface material %d is an impedance with a nonzero IMP_TYPE, which needs NON_LINEAR 2 "
                    "(this run has NON_LINEAR %d). Job stops.\n",
                    s.id, kind);
      EXIT(1);
    }
    if (s.type == SMAT_NONLINEAR_IMPEDANCE && s.prop.nonlinear_impedance != nullptr) {
      const int t = s.prop.nonlinear_impedance->imp_type;
      if (t < 1 || t > 4) {
        error_message("*** Error: surface material %d: IMP_TYPE %d is no impedance approximation (1 to 4). Job "
                      "stops.\n",
                      s.id, t);
        EXIT(1);
      }
    }
  }
  // The rest concerns the iteration itself; a run that only post-processes
  // an earlier solution does not iterate.
  if ((kind == 0 && calculation.nonlinear_solution == 0) || job_task.SOLVE_EQUATION == 0) return;
  if (kind == 2) {
    // The material reader gives every material of NON_LINEAR 2 the linear
    // law of MU (a B-H curve warns), and the magnet laws need NON_LINEAR 1:
    // a nonlinear law here was made otherwise, and the iteration of the
    // impedance surfaces does not take it.
    for (int k = 0; k < no_mat_properties; k++) {
      const _MagneticProperty *law = mat_properties[k].magnetic;
      if (law != nullptr && law->type != MAGNETIC_LINEAR)
        refuse_non_linear("nonlinear magnetic materials beside nonlinear impedance boundaries are not defined: "
                          "NON_LINEAR 2 iterates the impedance surfaces alone, its materials taking the linear law "
                          "of MU; take NON_LINEAR 1 for nonlinear materials");
    }
    return;
  }
  // Newton-Raphson (0) and the fixed points of the law's or the vacuum's
  // reluctivity (1, -1) iterate the same first-harmonic equations; the
  // nonlinear card admits no other method.
  if (non_linear_iteration == nullptr) refuse_non_linear("the nonlinear card was not read");
  // The first harmonic of the laws' response is a discrete transform over
  // one whole period: the card's PHASE_INTERVAL steps the samples, which
  // must cover 360 degrees in equal steps, at least three of them (two
  // samples cannot tell a sinusoid's phase).
  int N = 0;
  const _AC_OUTPUT_STEPS &a = AC_output_steps;
  if (!AC_phase_samples_of_card(a.INITIAL_PHASE, a.LAST_PHSE, a.PHASE_INTERVAL, &N))
    refuse_non_linear("the PHASE_INTERVAL of the phase card also steps the samples of one period of the nonlinear "
                      "laws: it must divide 360 degrees into 3 to 10000 equal steps");

  for (int k = 0; k < no_mat_properties; k++) {
    const _MagneticProperty *law = mat_properties[k].magnetic;
    if (law == nullptr || law->type == MAGNETIC_LINEAR) continue;
    if (law->H_and_dHdB == nullptr) {
      error_message("*** Error: the nonlinear AC analysis: the magnetic law %s of material %d has no H and dH/dB "
                    "evaluator, and the first-harmonic iteration is defined only for laws that give them. Job "
                    "stops.\n",
                    magnetic_law_name(law->type), mat_properties[k].id);
      EXIT(1);
    }
    // A law sees the field of the element's own potentials: in the reduced
    // region of a coil source that lacks the coil's field.
    const unsigned region = mat_properties[k].flags2 & MAT_FLAG2_REGION_MASK;
    for (int i = 0; i < field_sources.no_field_sources && region != 0; i++) {
      const _FIELD_SOURCE *f = field_sources.data[i];
      if (f->type != SOURCE_COIL || f->field.external == nullptr || (f->field.external->potential & 3u) != region)
        continue;
      error_message("*** Error: the nonlinear AC analysis: material %d has a nonlinear magnetic law and lies in the "
                    "reduced-potential region %u of a coil source; a nonlinear material must lie in the "
                    "total-potential region. Job stops.\n",
                    mat_properties[k].id, region);
      EXIT(1);
    }
  }
}

// The terms every kind of complex matrix takes after its stored arrays:
// surface impedances, supplies, the network, and the copy the nonlinear
// iteration reloads.
void finish_AC_matrix(double w, const _MATRIX_PROFILE *profile, double *L, double *U) {
  const long m = profile->count;
  const bool asymmetric = U != nullptr;
  if (impedance_boundary_condition != 0) {
    int *rp = profile->row_head_pointers, *index = profile->index;
    assemble_impedance_matrix(w, L, rp, index, 0, nullptr);
    if (asymmetric) assemble_impedance_matrix(w, U, rp, index, 0, nullptr);
  }
  // The voltage rows of the supplies; rotor supplies of sliding runs at the
  // slip frequency.
  const double slip = rotor_slip_factor();
  assemble_t_matrix_in_AC_by_circuit(L, profile->row_head_pointers, profile->index, w, slip);
  if (asymmetric) assemble_t_matrix_in_AC_by_circuit(U, profile->row_head_pointers, profile->index, w, slip);
  // The network's loop and capacitor rows (symmetric terms: the same in both arrays).
  add_network_AC_matrix(L, profile, w, slip);
  if (asymmetric) add_network_AC_matrix(U, profile, w, slip);
  if (apply_nonconformal_mesh == 2) unit_diagonals_on_nonconformal_faces(nonconformal_faces, profile, L, U, 2);
  // The nonlinear iteration reloads the linear matrix at every iteration.
  if (calculation.NON_LINEAR > 0) {
    ffile_open(ffile_t_matrix, "w+");
    if (m > 0) {
      blocked_write(L, sizeof(double), 2ul * (unsigned long)m, ffile_t_matrix);
      if (asymmetric) blocked_write(U, sizeof(double), 2ul * (unsigned long)m, ffile_t_matrix);
    }
    end_blocked_write(ffile_t_matrix);
    ffile_close(ffile_t_matrix);
  }
}

// Displacement currents with the scalar potential not time-integrated: the
// edge rows carry (sigma + j w eps)(j w A + grad V), the node rows the
// divergence of (sigma + j w eps)(j w A + grad V) divided by j w, which keeps
// the matrix symmetric. h overwrites the real parts; c adds sigma between
// edges and nodes (tag 2), sigma / (j w) between nodes (tag 1) and j w sigma
// between edges; e adds eps between nodes, j w eps between edges and nodes
// and -w^2 eps between edges (tag 4; see displacement_of_A_entries). The
// gradient pairs (A, V) = (grad phi, -j w phi) then leave every row of a
// region with conductivity or permittivity alone, as they leave E and B.
// The gauge and charge forms keep these potential rows (the charge balance)
// and edge rows, and add a nodal variable g or q with rows of its own:
// - AC -3, g outside conductors: eps grad g beside eps grad V in the
//   potential and gauge rows, j w eps grad g in the edge rows; the field's
//   potential there is V + g (the gauge rows repeat the potential rows, and
//   only the sum is fixed).
// - AC -4, g everywhere: gauge rows sigma grad g, outside conductors
//   j w eps grad g; edge rows sigma grad g; g = 0 in the solution. Its
//   gauge rows held sigma (j w A + grad V + grad g) + eps (j w A + grad V):
//   the conduction and displacement currents' divergence apart, which
//   stood in for the edge rows' missing -w^2 eps A. With that term in the
//   edge rows a lossy dielectric cannot meet them (div(sigma E) = 0 and
//   div(eps E) = 0 apart: the layered column's solve had no solution and
//   stopped at 4e-11), and scaled to j w times the potential rows they only
//   repeat the potential rows, which leaves the incomplete factors of
//   conductors two cells thick without a usable pivot (the screened
//   sheets' solve stalled at 0.17).
// - AC -5: gauge rows eps (j w A + grad g) (asymmetric matrix: their sign
//   turned), which measure the gradient part of A and enter no other row
//   (the symmetric matrix, whose entries serve both rows, leaves out the
//   coupling to A, and g is constant there): the edge rows' - j w eps grad g
//   stood for the displacement current of the irrotational part of j w A,
//   which -w^2 eps A now carries whole.
// - AC -6, q in conductors: charge rows j w eps A + eps grad V + m q,
//   potential rows of conductors sigma (A + grad V / (j w)) - m q (m the
//   nodal share of the volume), edge rows j w eps (j w A + grad V) (the
//   charge-e block holds the edge-edge entries); outside conductors the
//   potential rows of AC 3.
void dielectric_arrays_in_AC(_FFILE *file, double w, long m, double *L, double *U) {
  const bool asymmetric = U != nullptr;
  std::vector<double> l((size_t)(m > 0 ? m : 1)), u((size_t)(m > 0 ? m : 1));
  std::vector<int> tags((size_t)(m > 0 ? m : 1));
  auto add = [&](double *values, long k, double re, double im) {
    values[2 * k] += re;
    values[2 * k + 1] += im;
  };
  ffile_open(ce_matrix_members_file(), "r");
  read_values(file, l.data(), m);
  for (long k = 0; k < m; k++) {
    L[2 * k] = l[k];
    if (asymmetric) U[2 * k] = l[k];
  }
  read_array(file, m, asymmetric, l, u);
  read_tags(ffile_ce_matrix_members, tags.data(), m);
  for (long k = 0; k < m; k++) {
    const int t = tags[k];
    const double re = t == 2 ? 1.0 : 0.0, im = t == 2 ? 0.0 : (t == 1 ? -1.0 / w : w);
    add(L, k, re * l[k], im * l[k]);
    if (asymmetric) add(U, k, re * u[k], im * u[k]);
  }
  const int kind = calculation.dielectric;
  if (kind <= 5) {
    read_array(file, m, asymmetric, l, u);
    read_tags(ffile_ce_matrix_members, tags.data(), m);
    for (long k = 0; k < m; k++) {
      const int t = tags[k];
      if (t != 1 && t != 2 && t != MEMBER_RATE_OF_RATE) continue;
      const double re = t == 1 ? 1.0 : (t == MEMBER_RATE_OF_RATE ? -w * w : 0.0), im = t == 2 ? w : 0.0;
      add(L, k, re * l[k], im * l[k]);
      if (asymmetric) add(U, k, re * u[k], im * u[k]);
    }
  }
  // The gauge and charge blocks: gauge e (2, 3, 5), gauge c and gauge e (4),
  // charge e and the charge matrix (6).
  const int blocks = kind == 4 || kind == 6 ? 2 : (kind >= 2 ? 1 : 0);
  for (int b = 0; b < blocks; b++) {
    read_array(file, m, asymmetric, l, u);
    read_tags(ffile_ce_matrix_members, tags.data(), m);
    for (long k = 0; k < m; k++) {
      const dielectric_entry_terms c = dielectric_block_terms(kind, b, tags[k], asymmetric, w, l[k], u[k]);
      add(L, k, c.lower_re, c.lower_im);
      if (asymmetric) add(U, k, c.upper_re, c.upper_im);
    }
  }
  ffile_close(ffile_ce_matrix_members);
}

// The direct-current form in AC runs: the conductors' scalar potential of
// a magnetic AC 1 run driven by COIL sources, whose field is their own. With
// TEMP_DEPEND its conductors take the conductivity at their temperatures,
// as in every AC run (the element streams are formed at them).
void refuse_unbuilt_direct_current_form() {
  if (calculation.AC != 1 || calculation.electro_static != 0 || calculation.dielectric != 0 || calculation.ac_type4 != 0)
    refuse_undefined("The direct-current source form (POTENTIAL 4) other than AC 1",
                     "its unknowns are the conductors' scalar potentials alone, with no edge unknowns for the "
                     "arrays of AC 2 and 4 or of the electrostatic and dielectric forms",
                     "Run it with AC 1, or take POTENTIAL 2 for the other forms.");
  if (calculation.NON_LINEAR != 0)
    refuse_undefined("The direct-current source form (POTENTIAL 4) with NON_LINEAR",
                     "its field is that of the sources alone, with no iron field to iterate",
                     "Take NON_LINEAR 0, or POTENTIAL 2 for a nonlinear run.");
  if (circuit.flag != 0 || network != nullptr)
    refuse_undefined("The circuit or network coupling of the direct-current source form (POTENTIAL 4)",
                     "a supply row needs the flux of its COIL series in the vector potential, and this form's "
                     "unknowns hold none",
                     "Take POTENTIAL 2 for a run on a CIRCUIT or NETWORK.");
  if (impedance_boundary_condition != 0)
    refuse_undefined("The direct-current source form (POTENTIAL 4) with impedance surfaces",
                     "impedance terms act on edge unknowns, which this form has none of",
                     "Take POTENTIAL 2 for a run with impedance surfaces.");
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const int type = field_sources.data[k]->type;
    if (type == SOURCE_COIL) continue;
    char what[160];
    std::snprintf(what, sizeof what, "The %s source in the direct-current source form (POTENTIAL 4; COIL sources only)",
                  source_kind_name(type));
    refuse_undefined(what, "only a COIL's load is given as the rate of its source potential in this form; other "
                           "sources have no load in it",
                     "Take POTENTIAL 2 for a run with these sources.");
  }
}

// The direct-current form stores no curl-curl array: its first array is the
// conductivity between nodes, and the unknowns are the scalar potential
// itself (the load carries j omega), so the matrix is that array, real.
void direct_current_arrays_in_AC(_FFILE *file, long m, double *L, double *U) {
  const bool asymmetric = U != nullptr;
  std::vector<double> l((size_t)(m > 0 ? m : 1)), u((size_t)(m > 0 ? m : 1));
  read_array(file, m, asymmetric, l, u);
  for (long k = 0; k < m; k++) {
    L[2 * k] += l[k];
    if (asymmetric) U[2 * k] += u[k];
  }
}

}  // namespace

void refuse_unbuilt_AC_features() {
  refuse_unsupported_non_linear_AC();
  // An AC run solves one steady state with no steps: a mechanical system has
  // no step to advance its position over, and so no position to iterate.
  if (calculation.position_iteration)
    refuse_undefined("The position iteration (POSITION_ERROR of a mechanical system)",
                     "an AC run solves one steady state and has no steps over which a body moves",
                     "Run it as a transient (TRANSIENT 1).");
  // The network's AC terms are those of its linear elements (resistors,
  // inductors, capacitors, FEM branches and mutual inductances); a nonlinear
  // element's voltage is a function of its instantaneous current, of which a
  // phasor gives no value.
  if (calculation.nonlinear_network)
    refuse_undefined("A nonlinear NETWORK element",
                     "its voltage is a function of its instantaneous current, of which a phasor gives no value",
                     "Run it as a transient (TRANSIENT 1).");
  // Sliding surfaces are solved with the rotor at its position of time 0.
  if (calculation.coil_motion || calculation.mesh_motion || calculation.dynamic_motion ||
      (calculation.MOTION && !calculation.sliding_motion))
  {
    const CALCULATION &c = calculation;
    const int motion = c.coil_motion && c.mesh_motion ? 4 : c.mesh_motion ? 3 : c.sliding_motion ? 2 : 1;
    char what[128];
    if (c.dynamic_motion)
      std::snprintf(what, sizeof what, "A mechanical system (OPTION 3) of MOTION %d", motion);
    else
      std::snprintf(what, sizeof what, "MOTION %d (motion other than a sliding rotor, MOTION 2)", motion);
    refuse_undefined(what, "an AC run solves one steady state and has no steps over which coils, meshes or bodies move",
                     "Run it as a transient (TRANSIENT 1).");
  }
  if (calculation.sliding_motion && (calculation.dielectric != 0 || calculation.ac_type4 != 0))
    refuse_undefined("Sliding surfaces in the dielectric and permittivity forms (AC 3, 4, -3 to -6)",
                     "the sliding faces join the edge potentials alone, so no permittivity term or scalar "
                     "potential crosses a face",
                     "Run the sliding surfaces with AC 1 or 2.");
  // The complex matrix is formed of the curl-curl, conductivity and
  // permittivity arrays (or the node-potential ones of STATIC 2 and 3): the
  // velocity terms of moving conductors and the heat conduction of STATIC 4
  // have no AC form. A circuit or network couples through the magnetic
  // series' load vectors and flux linkages, which the node-potential analyses
  // do not have.
  if (calculation.STEADY_CURRENT || calculation.thermal_static)
    refuse_undefined("The steady-current and thermal analysis (STEADY_CURRENT, STATIC 4)",
                     "the velocity terms of moving conductors and the heat conduction have no phasor form",
                     "Run it as a static or transient run (STATIC 1 or TRANSIENT 1).");
  if (calculation.electro_static != 0 && (circuit.flag != 0 || network != nullptr))
    refuse_undefined("The circuit or network coupling of electrostatic and current-flow analyses (STATIC 2 or 3)",
                     "a supply couples through the flux of its COIL series in the vector potential, and these "
                     "analyses have node potentials alone");
  // AC 4 (displacement currents in the plain A-phi form), AC 3 and the
  // symmetric gauge form of AC -5 are solved with either matrix; the forms of
  // AC -3, -4 and -6 read the upper half of an asymmetric matrix, which the
  // control input reader sets for them.
  if (calculation.dielectric == 3 || calculation.dielectric == 4 || calculation.dielectric == 6) {
    if (!matrix_asymmetry) {
      char what[96];
      std::snprintf(what, sizeof what, "The dielectric formulation of AC -%d without MATRIX_ASYMMETRICITY",
                    calculation.dielectric);
      refuse_undefined(what, "its coupling terms are written to the upper half of the matrix, which symmetric "
                             "storage does not keep",
                       "Set MATRIX_ASYMMETRICITY 1.");
    }
  }
  // Every AC dielectric form now carries -w^2 eps A in its edge rows, which
  // makes the gauge vectors below exact null vectors there (as the air's
  // gradients are): the solvers pass them by, and the correction finds
  // nothing along them. What follows describes the forms without that term,
  // as they were before it.
  // Without a tree gauge these systems are nearly singular, and the
  // asymmetric solvers stall above the tolerance. The gradients of the air's
  // nodes are exact null vectors (the loads are orthogonal to them and the
  // solvers pass them by). In the regions with permittivity the gauge
  // vectors (A, V) = (grad phi, -j w phi), which leave E and B unchanged,
  // are no longer null: the edge rows carry j w eps grad V but no
  // -w^2 eps A, so these vectors meet the matrix only through w^2 eps
  // (a discrete div(eps A) condition), far below the curl-curl terms. Their
  // singular values scale with eps (2.7e-9, 2.7e-7, 2.7e-5 of the largest in
  // a SUFCUR-fed bar at w eps / sigma = 0.01, 1, 100; 1e-12 to 1e-9 in a
  // layered dielectric column), and the load has components along them in
  // the same proportion: the solution holds an O(1) share of them (a tenth
  // of its norm in the bar, most of it in the column). ILU-BiCGSTAB cannot
  // resolve that cluster near zero (its minimal-residual steps stagnate:
  // the column stops at 4.4e-10, the bar at 7.8e-8, and at 1.4e-8 after
  // a thousand iterations); ILU-BiCG resolves the bar but stops at 8.5e-10
  // in the column. Without permittivity the same vectors are exact null
  // vectors and every solver reaches 1e-12; the tree gauge removes them.
  // The symmetric AC 3 matrix, solved by IC-COCG, reaches 1e-12 ungauged.
  // REGULARIZATION acts on the source loads and changes nothing here.
  // AC 3 is solved with a coarse correction on these vectors
  // (solve_with_gauge_correction): after the stalled solve the error along
  // them is removed by a Galerkin step and the residual equation is solved
  // again. The bar went from 7.9e-8 to 6.3e-13, the column from 4.4e-10 to
  // 4.2e-15, with the symmetric matrix's heats to 3e-11 and the tree-gauged
  // ones to 8e-8 (that gauge difference). AC -3 to -6 (asymmetric) keep
  // the potential rows of AC 3 and add gauge or charge rows: in AC -3, -4
  // and -6 the same vectors, with nothing on the added unknowns, clear
  // those rows too. In AC -5 the vectors with the gauge unknown equal to
  // the potential's entry are exact null vectors (the edge rows' displacement
  // current is j w eps grad (V - g)), which the solvers pass by as they do
  // the air's: AC -5 takes no correction. In the diagonally
  // scaled matrix of the layered column they meet it at 3e-11 to 5e-11 of
  // its norm (down to 6e-17 where gauge or charge rows of conductors raise
  // the norm). Without the
  // correction the column's solves stop at 8.8e-11 to 4.7e-10; with it they
  // reach 5e-15 (40 to 1050 iterations) and meet the symmetric AC 3 run.
  // The nonlinear iteration's solves of AC 3 (Newton and fixed-point passes
  // of the magnetic laws, whose tangent terms are curl terms and leave these
  // vectors alone, and the re-solves of the impedance boundaries) take the
  // same correction, measured against the iteration's reference norm (the
  // first pass's right-hand side; the load in the re-solves). The bar in
  // saturating air, to ICCG_CONV 1e-12: the fixed-point passes stopped
  // between 2.6e-12 and 1.4e-10 and ended at 3e-15 to 3e-18, a Newton pass
  // at 6.9e-11 ended at 2.5e-17; without the correction those runs ended
  // with short solves, and the impedance iteration stalled at 7e-9.
  // AC -3 and -4 take the same correction in the same bar (AC -3 with
  // gauge unknowns outside conductors only, as AC 3; AC -4 with them in the
  // conductor too): every solve converges and the flux density is the
  // symmetric AC 3 run's to 3e-9 of the peak; without the correction the
  // Newton and fixed-point passes of AC -3 and the fixed-point passes of
  // AC -4 end with short solves and their impedance iterations stall at
  // 7e-9 and 3e-9. AC -5's iteration takes no correction (its gauge
  // vectors are exact null vectors, and the nonlinear terms are curl terms
  // that leave them so): in the same bar its Newton, fixed-point and
  // impedance iterations converge with every solve converged, give the
  // charge balance's heat to 3e-12 and the symmetric AC -5 run's flux
  // density to 3e-9 of the peak. AC -6 (its charge rows refuse the SUFCUR
  // source in a conductor with a permittivity) in the layered column of a
  // lossy layer under one that does not conduct, the iron between the
  // columns saturating: the Newton, fixed-point and NON_LINEAR 3 passes
  // converge with every solve converged, meet the series circuit of the
  // flux linked to 5e-5 (the lossy layer's displacement current is its
  // charge rows': without their coupling into the potential rows its loss
  // rises by the 21 % of the layer without permittivity) and the symmetric
  // AC 3 run's flux density to 4e-9 of the peak; without the correction
  // 16 of 22 Newton solves, 10 of 24 fixed-point solves and all 24
  // NON_LINEAR 3 solves end short. The re-solves of its impedance
  // boundaries (NON_LINEAR 2) take the same correction: the saturating
  // impedance faces of a hole beside lossy dielectric layers, whose face
  // nodes carry free scalar potentials (the gauge vectors are null vectors
  // of the face's terms too), converge in 25 re-solves with every solve
  // converged (to ICCG_CONV 1e-12) and give the tree-gauged run's loss to
  // 1.1e-8 and the surface impedance's at their tangential H to 5e-4;
  // without the correction 4 of the 25 solves stop at 8e-12 to 1.7e-10.
  // The displacement currents of this formulation enter through the scalar
  // potential of nodes; POTENTIAL 0 and 1 give the nodes none.
  if (calculation.dielectric != 0 && Phi_gauge0 != 0)
    refuse_undefined("The dielectric formulation (AC 3 or -3 to -6) with POTENTIAL 0 or 1",
                     "its displacement currents flow through the scalar potential of nodes, which POTENTIAL 0 and 1 "
                     "do not give",
                     "Take POTENTIAL 2 or 3.");
  if (const char *what = unbuilt_dielectric_input()) refuse_sentence(what);
  // The listing of the dielectric forms integrates the magnetic energy over
  // edge elements; the scalar elements of POTENTIAL 3's reduced-potential
  // regions have no such form (their field needs the coil's).
  if (calculation.dielectric != 0 && Potential_in_reduced_region == 1 && job_task.POST_PROCESSING != 0) {
    for (int k = 0; k < no_mat_properties; k++)
      if ((mat_properties[k].flags2 & MAT_FLAG2_REGION_MASK) != 0)
        refuse_undefined("The post-processing of the dielectric formulation (AC 3 or -3 to -6) with POTENTIAL 3 "
                         "and reduced-potential regions",
                         "its energy listing integrates edge elements, and the scalar elements of a reduced region "
                         "have no such form",
                         "Take POTENTIAL 2, or run the solve alone (POST_PROCESSING 0).");
  }
  if (Direct_Current) refuse_unbuilt_direct_current_form();
  if (circuit.flag != 1 && network == nullptr && external_field_source_is_used_in_circuit_or_network)
    refuse_undefined("A COIL series driven by a circuit", "the run has no CIRCUIT or NETWORK block to drive it");
  // Co-simulation needs an outside circuit simulator, which is no part of
  // this system.
  if (PSIM_coupling_simulation)
    refuse("The circuit co-simulation (it needs an outside circuit simulator, which is not part of this system)");
  // The correction acts on the step matrices of a transient run; an AC run
  // has no steps.
  if (time_periodic_correction != nullptr)
    refuse_undefined("The time-periodic correction (N_CORRECT)",
                     "the correction acts on the step matrices of a time-stepped run, and an AC run has no steps",
                     "An AC run gives the steady state itself; the correction serves transient runs (TRANSIENT 1).");
  if (omega_control == nullptr || !(omega_control->omega > 0.0))
    refuse_undefined("An AC run without a positive FREQUENCY", "its phasors are taken at the angular frequency "
                                                               "2 pi FREQUENCY, which must be above 0");
}

void system_matrix_in_AC(_FFILE *file, double w, _SPARSE_MATRIX *matrix, const _MATRIX_PROFILE *profile) {
  const long m = profile->count;
  double *L = matrix->matrix_lower;
  double *U = matrix->asymmetric ? matrix->matrix_upper : nullptr;
  std::vector<double> l((size_t)(m > 0 ? m : 1)), u((size_t)(m > 0 ? m : 1));
  const bool asymmetric = U != nullptr;
  auto add = [&](double *values, long k, double re, double im) {
    values[2 * k] += re;
    values[2 * k + 1] += im;
  };
  auto both = [&](long k, double re, double im) {
    add(L, k, re, im);
    if (asymmetric) add(U, k, re, im);
  };
  // Electric node-potential runs: the permittivity matrix h and the
  // conductivity matrix c; electrostatic A = h - j c / omega, current flow
  // A = j omega h + c.
  if (calculation.electro_static != 0 && calculation.dielectric == 0) {
    const bool charge_form = calculation.electro_static == 1;
    read_values(file, l.data(), m);
    for (long k = 0; k < m; k++) both(k, charge_form ? l[k] : 0.0, charge_form ? 0.0 : w * l[k]);
    read_values(file, l.data(), m);
    for (long k = 0; k < m; k++) both(k, charge_form ? 0.0 : l[k], charge_form ? -l[k] / w : 0.0);
    return;
  }
  if (Direct_Current != 0) {
    direct_current_arrays_in_AC(file, m, L, U);
    finish_AC_matrix(w, profile, L, U);
    return;
  }
  if (calculation.dielectric != 0) {
    dielectric_arrays_in_AC(file, w, m, L, U);
    finish_AC_matrix(w, profile, L, U);
    return;
  }
  // The eddy-current forms below solve for the time integral of the scalar
  // potential (its phasor times j omega stands in the node rows); only the
  // dielectric form above takes the potential itself.
  if (Phi_option != 0) {
    error_message("*** Error: the AC system of an eddy-current run was asked with the scalar potential itself as "
                  "its node unknown; AC runs take its time integral. Job stops.\n");
    EXIT(1);
  }
  // h, and hi of AC 2 (imaginary part, no factor omega).
  read_values(file, l.data(), m);
  for (long k = 0; k < m; k++) both(k, l[k], 0.0);
  if (calculation.AC == 2) {
    read_values(file, l.data(), m);
    for (long k = 0; k < m; k++) both(k, 0.0, l[k]);
  }
  // c: j omega sigma.
  read_array(file, m, asymmetric, l, u);
  for (long k = 0; k < m; k++) {
    add(L, k, 0.0, w * l[k]);
    if (asymmetric) add(U, k, 0.0, w * u[k]);
  }
  // e of AC type 4: -omega^2 eps.
  if (calculation.ac_type4 != 0) {
    read_array(file, m, asymmetric, l, u);
    for (long k = 0; k < m; k++) both(k, -w * w * l[k], 0.0);
  }
  finish_AC_matrix(w, profile, L, U);
}

int AC_calculation() {
  const double w = omega_control->omega;
  int m = 0;
  ffile_open(ffile_system_matrices, "r");
  int32_t head[2];
  if (blocked_read(head, sizeof(int32_t), 2, ffile_system_matrices) <= 0 || head[0] < 0 || head[1] < head[0]) {
    error_message("*** Error: file %s holds no valid head. Job stops.\n", ffile_system_matrices->name);
    EXIT(1);
  }
  ffile_close(ffile_system_matrices);
  no_unknowns = head[0];
  m = head[1];
  // The grid unknowns of sliding faces follow the stored system's, the
  // rotor at its position of time 0.
  const int added = sliding_surface_start(no_unknowns, 0.0);
  const int total = no_unknowns + added;
  total_no_unknowns = total;
  const unsigned long values = 2ul * (unsigned long)(total > 0 ? total : 1);
  double *x0 = real_allocate(values, "intial_solution");
  double time = 0.0;
  solve_phase_services.set_initial_solution2(total, time, x0);
  // AC 3, -3, -4 and -6 on the asymmetric matrix without a tree gauge: the
  // gauge vectors of the permittivity regions, read while the mesh is whole
  // (in AC -5 they are exact null vectors: no correction).
  GaugeCorrectedSolve gauge_correction;
  if (calculation.dielectric >= 2 && calculation.dielectric != 5 && matrix_asymmetry && gauge_of_tree_edges == -1 &&
      added == 0)
    gauge_correction.Z = permittivity_gauge_vectors(std::complex<double>(0.0, -w));
  prepare_given_value_rate_loads(total);
  reduce_mesh_for_solve(total);
  temperatures_of_AC_run();
  allocate_for_source_term(no_unknowns);
  _SYSTEM_EQUATION *system = system_equation_create(no_unknowns, m, added, sliding_block_reserve());
  sliding_surface_conductors();
  for (unsigned long i = 0; i < values; i++) system->solution[i] = x0[i];
  FREE(&x0, "intial_solution");
  total_load_vector_in_AC(w, no_unknowns, reinterpret_cast<COMPLEX *>(system->RHS));
  add_network_AC_rhs(system->RHS, w, rotor_slip_factor());
  free_for_source_term();

  _SPARSE_MATRIX *A = system->matrix;
  ffile_open(ffile_system_matrices, "r");
  blocked_rewind(ffile_system_matrices);
  skip_system_matrix_profile(ffile_system_matrices);
  system_matrix_in_AC(ffile_system_matrices, w, A, A->profile);
  ffile_close(ffile_system_matrices);
  sliding_surface_AC_system(system, no_unknowns);
  mirror_sliding_block(system->matrix, 1.0);
  A->scaled = 0;
  A->factorized = 0;

  std::vector<bool> converged;
  std::vector<int> iterations;
  std::vector<double> errors;
  const bool nonlinear = calculation.nonlinear_solution != 0;
  if (nonlinear) {
    // The iteration's own "NEWTON" entries report it; the ICCG lists stay empty.
    int ok = 0;
    double *saved = solution;  // the loop points the field evaluators at its iterate
    // The nonlinear elements' flux densities hold the given edge values'
    // phasors (MPOTSUF surfaces), as the load holds their linear couplings.
    if (no_given_potentials > 0) {
      given_potentials_in_AC = real_allocate(2UL * (unsigned long)no_given_potentials, "given_potentials_in_AC");
      set_given_phasors_of_potential_surfaces(given_potentials_in_AC);
    }
    double *p = loop_of_non_linear_AC_iteration(w, system->RHS, system->solution, system, &ok, &gauge_correction);
    FREE(&given_potentials_in_AC, "given_potentials_in_AC");
    for (unsigned long i = 0; i < values; i++) system->solution[i] = p[i];
    FREE(&p, "solution in  loop_of_non_linear_AC_iteration");
    solution = saved;
  } else {
    _ICCGstatus report = {0, 0.0, 1};
    // The solvers' parallel mode: with PARALLEL_NO above 1 the complex
    // solve runs on the threads (block factor, one block per thread).
    parallelFlag = 1;
    if (gauge_correction.Z.count > 0)
      solve_with_gauge_correction(gauge_correction, A, system, system->RHS, system->solution, cg_iteration, &report);
    else
      sparse_matrix_solver(A, system->RHS, system->solution, system, cg_iteration, &report);
    parallelFlag = 0;
    const bool finite = std::isfinite(report.error);
    converged.push_back(report.converged != 0);
    iterations.push_back(report.iterations);
    errors.push_back(finite ? report.error : 0.0);
    if (!finite) {
      error_message("Residual have NaN\n");
      EXIT_WITH_DETAILED_MESSAGE(1, "Residual have NaN");
    }
    // The best iterate is kept and written, and the run says it is not converged.
    if (report.converged == 0) {
      // The figures without their leading ": ".
      const std::string figures = unconverged_solve_figures(report).substr(2);
      char summary[300];
      snprintf(summary, sizeof(summary), "ICCG doesn't converge in the AC solve (%s): the results are not converged",
               figures.c_str());
      error_message("**** warning: %s ****\n", summary);
      report_unconverged_result(summary);
    }
  }
  const _SOLVE_PHASE_SERVICES &j = solve_phase_services;
  if (j.json_iccg_converge) j.json_iccg_converge("ICCG", "CONVERGE", &converged);
  if (j.json_iccg_iteration) j.json_iccg_iteration("ICCG", "ITERATION", &iterations);
  if (j.json_iccg_residual) j.json_iccg_residual("ICCG", "RESIDUAL", &errors);
  store_step_record(0, 0.0, 2 * total, system->solution);
  ffile_close(ffile_solutions);
  system_equation_free(&system);
  if (nonlinear) free_non_linear_AC_iteration();
  return 0;
}
