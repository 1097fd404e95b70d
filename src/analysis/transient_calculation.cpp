#include "analysis/transient_calculation.h"

#include "analysis/carried_residual.h"
#include "analysis/transient_temperatures.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/hysteresis_memory.h"
#include "analysis/motion_steps.h"
#include "analysis/non_circuit_source_loads.h"
#include "analysis/non_linear_iteration.h"
#include "analysis/permittivity_gauge_vectors.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/solve_phase_services.h"
#include "analysis/step_records.h"
#include "analysis/supply_current_start.h"
#include "analysis/time_periodic_correction.h"
#include "assembly/fixed_point_element_data.h"
#include "assembly/load_vectors.h"
#include "assembly/run_system.h"
#include "assembly/system_matrices.h"
#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/clock.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_files.h"
#include "mesh_io/binary_check.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/output_steps.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "materials/hysteresis_laws.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "dofs/mesh_reduction.h"
#include "mesh/meshed_model.h"
#include "mesh/cyclic.h"
#include "mesh/topology_services.h"
#include "motion/deformation_input.h"
#include "motion/dynamic_motion.h"
#include "motion/regular_mesh.h"
#include "quantities/B_in_a_v_element.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "sources/demagnetization_file.h"
#include "sources/field_sources.h"
#include "sources/magnet_nonlinear.h"

double *pre_solution = nullptr;
_StopWatch *s, *s1, *s2, *s3, *s4, *s5, *s6, *s7, *s8, *s9, *s10, *s11;
_FFILE *ffile_tp_initial_solution1 = nullptr, *ffile_tp_initial_solution2 = nullptr;
_StopWatch *CG_watch, *Precond_watch, *Matrix_watch, *Elem_matrix_watch, *Line_search_wach;

static void transient_refuse(const char *feature) {
  error_message("*** Error: %s. Job stops.\n", feature);
  EXIT(1);
}

// The dielectric forms take COIL and MAGNET sources; AC runs take the
// conductors of ELMCUR, DCCURR, PHICOIL and SDEFCOIL sources too (driven by
// their circuit, whose terms enter every AC form alike), and SUFCUR sources,
// alone, on a CIRCUIT or on a NETWORK: their terminal rows hold the current
// balance divided by j omega, so the surface current and a supply's or
// network branch's current enter there as I / (j omega). The charge form
// (AC -6) closes the charge rows of a terminal's nodes without the
// displacement flux through the terminal: beside a conductor with
// permittivity it would feed the whole current as conduction current, so
// that pairing stays refused. The time loop of TRANSIENT 3 takes them all,
// alone, on a CIRCUIT or on a NETWORK: the conductor series couple through
// their edge loads as in the eddy-current run, and the node rows of
// TRANSIENT 3 balance the charge over the step, so a surface current enters
// them as I dt (the circuit's and the network's SUFCUR terms carry that dt
// already). A voltage supply straight across a SUFCUR terminal, with no
// resistance in its loop, leaves the loop row without a diagonal: the
// symmetric step matrices are then indefinite, and their conjugate-gradient
// solve can stop short of the tolerance from a step's start vector (the run
// then ends as not converged; the asymmetric matrices solve it), for a
// CIRCUIT and a NETWORK alike.
const char *unbuilt_dielectric_input() {
  static std::string what;
  if (calculation.dielectric == 0) return nullptr;
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    const int type = s->type;
    if (type == SOURCE_COIL || type == SOURCE_MAGNET) continue;
    if (type == SOURCE_ELMCUR || type == SOURCE_DCCURR || type == SOURCE_PHICOIL || type == SOURCE_SDEFCOIL) continue;
    if (type == SOURCE_SUFCUR) {
      if (calculation.AC == 0) continue;
      if (calculation.dielectric != 6) continue;
      bool conductor_with_permittivity = false;
      for (int m = 0; m < no_mat_properties; m++)
        conductor_with_permittivity |= mat_properties[m].sigma != nullptr && mat_properties[m].eps != nullptr;
      if (!conductor_with_permittivity) continue;
      return "The SUFCUR source in the charge formulation (AC -6) with a conductor that has a permittivity (EPS) is "
             "not defined: the charge rows of AC -6 close a terminal without its displacement flux, so the whole "
             "current would enter as conduction current. Take AC 3 or -3 to -5 for it";
    }
    what = std::string("The ") + source_kind_name(type) +
           " source in the dielectric formulation (AC 3 or TRANSIENT 3) is not defined: the dielectric form gives "
           "loads to COIL, MAGNET, conductor (ELMCUR, DCCURR, PHICOIL, SDEFCOIL) and SUFCUR sources only. Drive "
           "the field by one of those, or run it without the dielectric form";
    return what.c_str();
  }
  return nullptr;
}

// Second-order edges in the time-periodic correction of the dielectric
// analysis, measured on screened sheets of 10-node tetrahedra against the
// last period of a long plain run on the same mesh and steps (the plain
// run's third period 0.90 of the amplitude off). Built: the 24 functions of
// EDGE_TYPE 0 with every higher-order edge kept (ELIMINATE_HIGHER_ORDER_EDGES
// and BIRO_STYLE -1), in the full periodic form without a tree gauge (the
// symmetric matrix solves the correction without the forest, 0.20 % off in
// the third period; the asymmetric one takes the forest of
// mark_correction_tree_edges, whose face segments gauge the dependent
// combination of each face, 0.21 %), in the full anti-periodic form on the
// asymmetric matrix under the tree gauge (0.42 % off in the second period;
// 0.46 % with one face segment of each face eliminated, and BIRO_STYLE pairs
// are not flagged under a tree), and in the simplified forms (anti-periodic
// 1.2 %, as on first-order edges); the 18 functions of EDGE_TYPE 1 in every
// full and simplified form on either matrix, the periodic form with or
// without the tree gauge, the full anti-periodic form under it, with or
// without the eliminated face segments (BIRO_STYLE pairs are not taken on
// these elements): the full anti-periodic form 0.07 % off in the second period
// (the sheets' heat per period 0.00 %), the simplified one 1.2 % in the
// third, the full periodic form 0.21 % in the third (heat 0.00 %), which
// corrects the potential that a folded state keeps on the mid-side nodes
// (quadratic_potential_correction.h; leaving it alone kept 12 %). A mesh
// whose 10-node tetrahedra share such nodes with other elements stops before
// the first step. With the 24 functions the full periodic form on the
// symmetric matrix under a tree gauge, or with eliminated face segments or
// BIRO_STYLE pairs, solves the conductors' nodal potentials' own rows first
// to move their current out of the edges' right-hand side, and leaves the
// potentials as they are: the edges no longer carry every node gradient
// there (time_periodic_correction_mark_quadratic_potentials). Without
// that, the steps' potentials in the sheets came out 23 times those of the
// 18 functions and the correction's right-hand side 1600 times that of the
// run without the tree, 17 % of it along the 16 null vectors that the tree
// leaves in the sheets' edge rows, and the solves diverged or were left
// undone (0.90 off); with it, the third period met the settled one within
// 0.21 % and its heat within 0.00 %, on sheets one and two cells across,
// under the tree and with eliminated segments or pairs (moving the
// potentials as well kicked the charge relaxation: heat 3.5 % off in the
// third period on the sheets two cells across). The full anti-periodic form on the
// symmetric matrix under the tree gauge leaves the nodal potentials alone
// (set_correction_phi_index): corrected, they kicked the sheets' charge
// relaxation at every correction (the heat in the step after it nearly 700
// times the settled step's, decaying by the relaxation factor per step, and
// 130 % off per period in the second period, 79 % with eliminated face
// segments); left alone, the second period met the settled one within
// 0.44 % (0.48 % eliminated) and its heat within 0.01 %. Those forms are
// measured on 10-node tetrahedra and, with EDGE_TYPE 0, on 20-node
// hexahedra (hexahedra_take_tetrahedra_forms): meshes with other elements of
// second-order edges stop once the mesh is read.
// The full periodic form on the asymmetric matrix under TREE_GAUGE 0
// (with eliminated face segments or not; BIRO_STYLE pairs are not flagged
// under a tree) solves the potentials' rows as on the symmetric matrix, and
// its conductor rows keep a share of their rate term
// (takes_conductor_rate_share in time_periodic_correction.cpp): without the
// share its correction took the steps' residuals along the fields nearly
// curl-free in the sheets, divided by the tree-gauged curl-curl's smallest
// singular values, and the next steps' nodal potentials answered them (the
// third period 1309 times the settled peak off at ICCG_CONV 1e-8, 0.9 to
// 1.4 of it at 1e-9). With it the third to fifth periods met the settled one
// within 0.52 / 0.15 / 0.14 % at ICCG_CONV 1e-8 / 1e-9 / 1e-10 (heat within
// 0.03 %; on sheets two cells across 0.76 / 0.15 / 0.15 %), and within
// 0.19 % with the eliminated segments (THETA 2/3; at THETA 1/2 and 1,
// against long runs at the same THETA, within 0.76 / 0.47 %, N_BACK 3 at
// 2/3 within 0.45 %). With eliminated face segments and
// no tree gauge the same form takes no forest (it is not built on
// eliminated edges) and the share alone: within 0.13 % (0.19 % on two
// cells) at the three tolerances, where without the share the third period
// came out 97 times the peak off at 1e-8; measured on 10-node tetrahedra
// without periodic partners (other meshes stop once they are read).
// BIRO_STYLE pairs without a tree gauge take the same form (no forest, the
// share alone) at ICCG_CONV 1e-8 and below: the third to fifth periods
// within 0.67 / 0.05 / 0.05 % at 1e-9 and 0.60 / 0.04 / 0.05 % at 1e-10,
// heat within 1e-4 (sheets one cell thick; thicker conductors stop once the
// mesh is read, refuse_pairs_correction_beside_thick_conductors). At 1e-8
// the pairs' steps themselves drift along the slow screening mode (a plain
// run 0.14 % of the settled peak off the converged steps in its first
// period, 0.56 % in its fifth, where without the pairs 1e-5), and a
// correction formed from the period's two ends alone took the steps'
// residuals to that mode and left the third to fifth periods 1.7 / 2.3 /
// 3.3 % off (with the share 1e-5 still 2.3 % in the third; the
// correction's own solve a hundred times tighter than the steps' left them
// 3.4 / 2.5 / 1.8 % off). With the steps' residuals in its right-hand side
// (time_periodic_correction_add_step_residual) the third to tenth periods
// met the settled one within 0.87 % (0.39 % from the fourth on), heat
// within 6.4e-4, and 20-node hexahedra one brick thick within 0.09 %; at
// 1e-7 they came out 7.6 % off. Its matrix on the screened sheets has
// no near-null direction that the eliminated segments' lacks: besides the
// exact null vectors of the dependent face combinations (no field) and the
// air's gradients, its smallest singular values in the sheets (1e-6 of the
// largest, scaled) hold 99 % of the first correction, the slow mode. The
// symmetric matrix's form with the pairs was as far off at 1e-8 (2.6 /
// 2.1 / 3.5 %, heat 0.6 %; with the eliminated segments as well 107 %)
// and within 0.21 % at 1e-9; above 1e-9 it keeps the conductors' rate
// share of the asymmetric form (takes_conductor_rate_share in
// time_periodic_correction.cpp), and at 1e-8 the third to tenth periods
// met the settled one within 0.63 % (0.68 % with the eliminated segments as
// well, 20-node hexahedra one brick thick 0.07 %), heat within 1e-4.
// The same form under the partial trees of TREE_GAUGE 1 to 3 (edges
// nearly parallel to x, y or z; they leave node gradients free in the
// conductors) with the share and no edges eliminated, at ICCG_CONV 1e-8
// and below: the third to fifth periods within 0.27 % of the settled peak
// on sheets one and two cells thick, at 1e-9 and 1e-10, heat within
// 1.2e-4; at 1e-8, with the steps' residuals in the correction's
// right-hand side, the third to tenth periods within 0.13 % on sheets one
// cell thick and 0.43 % on two (TREE_GAUGE 2, whose plain steps at 1e-8
// drift up to 0.99 % off the converged ones there; formed from the
// period's ends alone the corrected periods had wandered up to 2.1 %),
// 20-node hexahedra within 0.12 %; at 1e-7 2.8 % off. With eliminated face segments as well, at ICCG_CONV 1e-8 to
// 1e-10: where the same form was left without the share (its solves broke
// down in their first iterations, relative residuals 0.2 to 1.3, and the
// steps after each correction missed their tolerance), with it the third
// to fifth periods met the settled one within 0.41 % on sheets one cell
// thick under each partial tree (heat within 2.2e-4), sheets of 20-node
// hexahedra one brick thick within 0.12 %; beside conductors of 10-node
// tetrahedra more than one cell across that form stops once the mesh is
// read (refuse_partial_tree_correction_beside_thick_conductors).
// The rest stop here, above the tolerances below. (TREE_GAUGE 4, whose
// band tree is empty without sliding surfaces, is taken as -1 at input.)
// The loosest ICCG_CONV of the asymmetric forest's form and of every form
// in which the conductors' nodal potentials are field (a tree gauge,
// eliminated face segments or pairs on the 24 functions or on 20-node
// hexahedra): at 1e-8 each met the settled period within 1 % on screened
// sheets one and two cells thick (the symmetric matrix with the
// conductors' rate share, which it takes above 1e-9; the steps' residuals
// in the correction's right-hand side); at 1e-7 the pairs, the partial
// trees and the asymmetric matrix did not (see the messages).
constexpr double SECOND_ORDER_DIELECTRIC_TOLERANCE = 1.000001e-8;
// The loosest ICCG_CONV of the anti-periodic form of the 24 functions
// without a tree gauge on the asymmetric matrix (see unbuilt_dielectric_time_loop).
constexpr double ANTI_PERIODIC_FOREST_ASYMMETRIC_TOLERANCE = 1.000001e-7;
// The loosest ICCG_CONV of the same forms on the symmetric matrix under
// TREE_GAUGE 0 or with eliminated face segments without a tree gauge (no
// pairs): at 1e-7 the third to eighth periods within 0.17 % of the
// settled peak on sheets one and two cells thick (with or without the
// steps' residuals), 20-node hexahedra within 0.12 %; at 1e-6 TREE_GAUGE 0
// left the sheets two cells thick 3.0 % off.
constexpr double SYMMETRIC_TREE_DIELECTRIC_TOLERANCE = 1.000001e-7;

// The card choices under which the conductors' nodal potentials of the
// 24 functions are field (every_potential_is_field in
// time_periodic_correction.cpp; TREE_GAUGE 4 is taken as -1 at input).
static bool every_potential_form_of_cards() {
  return (gauge_of_tree_edges >= 0 && gauge_of_tree_edges <= 3) || eliminate_higher_order_edges != 0 ||
         high_order_element_biro_style != 0;
}

// The symmetric matrix under TREE_GAUGE 0, or without a tree gauge with
// eliminated face segments and no pairs: the forms that take
// SYMMETRIC_TREE_DIELECTRIC_TOLERANCE.
static bool symmetric_tree_form_of_cards() {
  return calculation.dielectric == 1 &&
         (gauge_of_tree_edges == 0 ||
          (gauge_of_tree_edges == -1 && eliminate_higher_order_edges != 0 && high_order_element_biro_style == 0));
}

static const char *unbuilt_second_order_correction_on(const _TIME_PERIODIC_CORRECTION *full) {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (calculation.dielectric == 0 || order_of_edge_shape_functions == 1 || c == nullptr) return nullptr;
  if (full == nullptr) return nullptr;
  const double tolerance = cg_iteration->ICCG_CONV;
  if (full->sign == 1 && calculation.dielectric == 2 && gauge_of_tree_edges == -1 &&
      high_order_element_biro_style != 0 && tolerance > SECOND_ORDER_DIELECTRIC_TOLERANCE)
    return "The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric analysis "
           "(TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra of EDGE_TYPE 1 and BIRO_STYLE 0 "
           "without a tree gauge (TREE_GAUGE -1) at ICCG_CONV above 1e-8 on the asymmetric matrix "
           "(MATRIX_ASYMMETRICITY 1) (with the pairs the steps' solves leave the slow screening mode off the "
           "converged steps, 0.56 % of the settled peak in the fifth period at 1e-8, and at 1e-7 the corrected "
           "third to sixth periods came out 6.1 to 7.6 % of the settled peak off on screened sheets, where at 1e-8 "
           "within 0.87 %; take ICCG_CONV 1e-8 or below, TREE_GAUGE -1 with BIRO_STYLE and "
           "ELIMINATE_HIGHER_ORDER_EDGES -1 on the symmetric matrix (MATRIX_ASYMMETRICITY 0), or EDGE_TYPE 1 on "
           "10-node tetrahedra)"
           " is not available in the time loop of this build";
  // The forest's form (no edge eliminated or paired) on the asymmetric
  // matrix at ICCG_CONV 1e-7: the third to tenth periods up to 8.0 % of
  // the settled peak off on screened sheets two cells thick (0.34 % on one
  // cell); at 1e-8 within 0.29 % (0.20 % on one cell), with the steps'
  // residuals in the correction's right-hand side. Formed from the
  // period's two ends alone, the correction took those residuals along the
  // sheets' nearly curl-free fields, and the third to fifth periods came
  // out 0.86 / 2.05 / 1.86 % off at 1e-8 on one cell, 5.1 / 5.4 / 3.7 % on
  // two, where the plain steps at 1e-8 keep within 0.005 % of the converged
  // ones (a solve of the correction a hundred times tighter than the
  // steps' left 1.71 % and 6.1 %).
  if (full->sign == 1 && calculation.dielectric == 2 && gauge_of_tree_edges == -1 &&
      eliminate_higher_order_edges == 0 && high_order_element_biro_style == 0 &&
      tolerance > SECOND_ORDER_DIELECTRIC_TOLERANCE)
    return "The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric analysis "
           "(TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra of EDGE_TYPE 1 on the "
           "asymmetric matrix (MATRIX_ASYMMETRICITY 1) without a tree gauge (TREE_GAUGE -1) and with every "
           "higher-order edge kept at ICCG_CONV above 1e-8 (at 1e-7 its correction on the forest of the edges left "
           "the third to tenth periods up to 8.0 % of the settled peak off on screened sheets two cells thick, "
           "where at 1e-8 within 0.29 %; take ICCG_CONV 1e-8 or below, MATRIX_ASYMMETRICITY 0 or EDGE_TYPE 1 on "
           "10-node tetrahedra)"
           " is not available in the time loop of this build";
  if (full->sign == 1 && calculation.dielectric == 2 && gauge_of_tree_edges > 0 &&
      eliminate_higher_order_edges == 0 && tolerance > SECOND_ORDER_DIELECTRIC_TOLERANCE)
    return "The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric analysis "
           "(TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra of EDGE_TYPE 1 under TREE_GAUGE "
           "1 to 3 on the asymmetric matrix (MATRIX_ASYMMETRICITY 1) with every higher-order edge kept at ICCG_CONV "
           "above 1e-8 (at 1e-7 under TREE_GAUGE 2 the corrected third to sixth periods came out 2.0 to 2.8 % of "
           "the settled peak off on screened sheets, where at 1e-8 within 0.43 % on sheets two cells thick, whose "
           "plain steps drift up to 0.99 % off the converged ones there; take ICCG_CONV 1e-8 or below, TREE_GAUGE "
           "-1 with ELIMINATE_HIGHER_ORDER_EDGES and BIRO_STYLE -1 on the symmetric matrix (MATRIX_ASYMMETRICITY 0) "
           "or EDGE_TYPE 1 on 10-node tetrahedra)"
           " is not available in the time loop of this build";
  if (full->sign == 1 && symmetric_tree_form_of_cards() && tolerance > SYMMETRIC_TREE_DIELECTRIC_TOLERANCE)
    return "The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric analysis "
           "(TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra of EDGE_TYPE 1 on the "
           "symmetric matrix (MATRIX_ASYMMETRICITY 0) under TREE_GAUGE 0 or with ELIMINATE_HIGHER_ORDER_EDGES 0 "
           "without a tree gauge at ICCG_CONV above 1e-7 (at 1e-6 the corrected third to sixth periods came out up "
           "to 3.0 % of the settled peak off under TREE_GAUGE 0 on screened sheets two cells thick, 1.4 % with the "
           "eliminated segments, where at 1e-7 within 0.17 %; take ICCG_CONV 1e-7 or below, or TREE_GAUGE -1 with "
           "ELIMINATE_HIGHER_ORDER_EDGES and BIRO_STYLE -1)"
           " is not available in the time loop of this build";
  if (full->sign == 1 && every_potential_form_of_cards() && !symmetric_tree_form_of_cards() &&
      tolerance > SECOND_ORDER_DIELECTRIC_TOLERANCE)
    return "The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric analysis "
           "(TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra of EDGE_TYPE 1 under a tree "
           "gauge (TREE_GAUGE 0 to 3) or with ELIMINATE_HIGHER_ORDER_EDGES 0 or BIRO_STYLE 0 at ICCG_CONV above "
           "1e-8 (at 1e-7 on screened sheets the corrected third to sixth periods came out up to 3.4 % of the "
           "settled peak off under TREE_GAUGE 1 with eliminated face segments on the symmetric matrix, 1.3 % with "
           "BIRO_STYLE pairs, 1.1 % under TREE_GAUGE 2 and, on the asymmetric matrix, 1.4 % under TREE_GAUGE 0 and "
           "with eliminated segments and no tree gauge, where at 1e-8 every form met it within 0.9 %; take ICCG_CONV "
           "1e-8 or below, on the symmetric matrix TREE_GAUGE 0 or ELIMINATE_HIGHER_ORDER_EDGES 0 without pairs "
           "(1e-7 or below), or TREE_GAUGE -1 with ELIMINATE_HIGHER_ORDER_EDGES and BIRO_STYLE -1 on the symmetric "
           "matrix)"
           " is not available in the time loop of this build";
  return nullptr;
}

// The 18 functions of EDGE_TYPE 1 take every form; with them the other
// elements of second-order edges (20-node hexahedra) stop once the mesh is
// read in the forms the 24 functions stop in (see
// refuse_second_order_correction_on_mesh), and 27-node hexahedra with
// either type in the forms built on 10-node tetrahedra alone.
static const char *unbuilt_second_order_correction(const _TIME_PERIODIC_CORRECTION *full) {
  return high_order_element_edge_type != 0 ? nullptr : unbuilt_second_order_correction_on(full);
}

// The forms built on 10-node tetrahedra alone: the full periodic form on
// the symmetric matrix under a tree gauge or with eliminated face segments
// or BIRO_STYLE pairs, which solves the rows of the conductors' nodal
// potentials for the edges' right-hand side, and
// the full anti-periodic form on the symmetric matrix, which leaves them
// alone (measured on 10-node tetrahedra, and on 20-node hexahedra where the
// edges hold every node gradient: see hexahedra_take_tetrahedra_forms).
// Of the meshes read, only 27-node hexahedra reach these stops.
static const char *unbuilt_second_order_correction_off_tetrahedra(const _TIME_PERIODIC_CORRECTION *full) {
  if (calculation.dielectric == 0 || order_of_edge_shape_functions == 1 || full == nullptr || full->option != 0)
    return nullptr;
  if (full->sign == -1 && calculation.dielectric != 2)
    return "The anti-periodic time-periodic correction (N_CORRECT below 0, TP_EEC_OPTION 0) of the dielectric "
           "analysis (TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra on the symmetric "
           "matrix (it leaves the nodal potentials alone, which was measured on 10-node tetrahedra and 20-node "
           "hexahedra only; take MATRIX_ASYMMETRICITY 1 with TREE_GAUGE 0)"
           " is not available in the time loop of this build";
  if (full->sign != 1 ||
      (gauge_of_tree_edges == -1 && eliminate_higher_order_edges == 0 && high_order_element_biro_style == 0))
    return nullptr;
  return "The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric analysis "
         "(TRANSIENT 3) with EDGE_ORDER 2 on other elements than 10-node tetrahedra and 20-node hexahedra (27-node "
         "hexahedra) under a tree gauge or with ELIMINATE_HIGHER_ORDER_EDGES 0 or BIRO_STYLE 0 (their nodal "
         "potentials are field there, which was measured on 10-node tetrahedra and 20-node hexahedra only; take "
         "20-node hexahedra, or TREE_GAUGE -1 with both set to -1)"
         " is not available in the time loop of this build";
}

// The first corner node of a conductor's element of second-order edges
// that hold every node gradient (not TETRA_N10E18; of 10-node tetrahedra
// alone with tetrahedra_only) that lies on none of the conductor's faces
// with an insulator (a conductor more than one cell across, or one whose
// face is a boundary of the mesh), or -1.
static int conductor_inner_corner_node(bool tetrahedra_only = false) {
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &v = v_elements[k];
    if (v.type == nullptr || v.type == TETRA_N10E18 || v.type->linear_type == nullptr ||
        v.type->no_edges == v.type->linear_type->no_edges || !material_is_conductor(v.material) ||
        (tetrahedra_only && v.type != TETRA_N10E24))
      continue;
    for (int i = 0; i < v.type->linear_type->no_nodes; i++)
      if ((v.nodes[i]->surface_flags & 1u) == 0) return v.nodes[i]->number;
  }
  return -1;
}

// The full periodic form with BIRO_STYLE pairs of the 24 functions without
// a tree gauge beside a conductor more than one cell across (screened
// sheets two cells thick, whose middle nodes lie off their surfaces): on
// the asymmetric matrix the corrections barely moved the offset (the third
// to fifth periods 75 / 61 / 50 % of the settled peak off at ICCG_CONV 1e-9
// and 1e-10, where the plain run is 90 / 79 / 70 % off), as on the
// symmetric one at 1e-8, where it takes the conductors' rate share too
// (75 %: the share holds the offset, as under the partial trees below). On
// the symmetric matrix at 1e-9, which takes no share, the third period came
// out 4.4 % off with a correction formed from the period's two ends alone;
// with the steps' residuals in its right-hand side the third to sixth
// periods met the settled one within 0.21 % (heat within 4e-5; 20-node
// hexahedra two bricks thick 0.20 %), and that form runs there (at 1e-10
// its plain steps stop short, exit 3). With the eliminated face segments
// as well its plain steps stop short at 1e-9 (relative residuals near
// 1e-7), and it stops; the eliminated segments alone meet the settled
// period within 0.2 % on either matrix. Those sheets one cell thick meet it
// within 0.7 % (see above).
// The loosest ICCG_CONV of the forms of the symmetric matrix, which take
// no conductors' rate share there, beside such conductors.
constexpr double THICK_CONDUCTOR_SYMMETRIC_TOLERANCE = 1.000001e-9;

static void refuse_pairs_correction_beside_thick_conductors(const _TIME_PERIODIC_CORRECTION *c) {
  if (c == nullptr || c->option != 0 || c->sign != 1 || calculation.dielectric == 0 ||
      order_of_edge_shape_functions != 2 || gauge_of_tree_edges != -1 || high_order_element_biro_style == 0 ||
      !some_second_order_edges_hold_node_gradients())
    return;
  if (calculation.dielectric == 1 && eliminate_higher_order_edges == 0 &&
      cg_iteration->ICCG_CONV <= THICK_CONDUCTOR_SYMMETRIC_TOLERANCE)
    return;
  const int node = conductor_inner_corner_node();
  if (node < 0) return;
  error_message("*** Error: The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the "
                "dielectric analysis (TRANSIENT 3) with EDGE_ORDER 2, EDGE_TYPE %d and BIRO_STYLE 0 without a tree "
                "gauge (TREE_GAUGE -1) is not available beside conductors more than one cell across on the "
                "asymmetric matrix, at ICCG_CONV above 1e-9 or with ELIMINATE_HIGHER_ORDER_EDGES 0, on elements other "
                "than 10-node tetrahedra of EDGE_TYPE 1 (node %d of a "
                "conductor lies on none of its faces with an insulator): on screened sheets two cells thick the "
                "corrections left the offset nearly whole (the third period 75 %% of the settled peak off on the "
                "asymmetric matrix, where the plain run is 90 %% off, and on the symmetric one at ICCG_CONV 1e-8: "
                "the conductors' rate share of those forms holds the offset there), and with the eliminated face "
                "segments as well the steps' solves stop short at 1e-9, where on the symmetric matrix without them "
                "within 0.21 %%. Job stops.\n",
                high_order_element_edge_type, node);
  error_message("    Take BIRO_STYLE -1 (with ELIMINATE_HIGHER_ORDER_EDGES 0 if you want edges left out), TREE_GAUGE 0, "
                "MATRIX_ASYMMETRICITY 0 with ICCG_CONV 1e-9 or below and ELIMINATE_HIGHER_ORDER_EDGES -1, or, on "
                "10-node tetrahedra, EDGE_TYPE 1.\n");
  EXIT(1);
}

// The periodic form under the partial trees of TREE_GAUGE 1 to 3 with
// eliminated face segments beside a conductor of 10-node tetrahedra more
// than one cell across. On screened sheets two cells thick under
// TREE_GAUGE 1 (the tree's edges across the sheets) the corrections left
// the offset nearly whole on the asymmetric matrix (the second to fifth
// periods 89 / 73 / 59 / 47 % of the settled peak off at ICCG_CONV 1e-9,
// where the plain run is 98 / 90 / 79 / 70 % off; alike at 1e-8 and
// 1e-10), and on the symmetric one at 1e-8, where it takes the
// conductors' share as well (73 %; 99 % with the heat 92 % off before that
// form took the share). The offset there lies largely along fields nearly
// curl-free in the sheets, which the share holds: with a share of 1e-6 /
// 1e-5 / 5e-5 of the rate the third period came out 30 / 66 / 73 % off on
// the asymmetric matrix at 1e-8. Without the share (the asymmetric matrix
// at 1e-8 and 1e-9, the symmetric one at 1e-8) the steps' residuals in the
// correction's right-hand side brought it to 1.2 to 3.3 % off, still above
// the mark (at 1e-10 the asymmetric steps themselves stop short, from the
// first step on). The symmetric matrix at 1e-9 and below takes no share: formed
// from the period's two ends alone, its correction drove the field off
// there (63 % at 1e-9, with exit 0); with the steps' residuals the third to
// eighth periods met the settled one within 0.21 % under each of TREE_GAUGE
// 1, 2 and 3 at 1e-9 and 1e-10 (heat within 4e-5), and that form runs.
// Sheets one cell thick met it under each partial tree on the asymmetric
// matrix within 0.41 % at 1e-8 to 1e-10 (heat within 2.2e-4), sheets of
// 20-node hexahedra one and two bricks thick within 0.12 % at 1e-8 and
// 1e-9. Which tree runs across a conductor depends on the model, so every
// partial tree stops there on the asymmetric matrix and above 1e-9.

static void refuse_partial_tree_correction_beside_thick_conductors(const _TIME_PERIODIC_CORRECTION *c) {
  if (c == nullptr || c->option != 0 || c->sign != 1 || calculation.dielectric == 0 ||
      order_of_edge_shape_functions != 2 || gauge_of_tree_edges < 1 || gauge_of_tree_edges > 3 ||
      eliminate_higher_order_edges == 0 || !second_order_edges_hold_node_gradients())
    return;
  if (calculation.dielectric == 1 && cg_iteration->ICCG_CONV <= THICK_CONDUCTOR_SYMMETRIC_TOLERANCE) return;
  const int node = conductor_inner_corner_node(true);
  if (node < 0) return;
  error_message("*** Error: The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the "
                "dielectric analysis (TRANSIENT 3) with EDGE_ORDER 2, EDGE_TYPE %d and ELIMINATE_HIGHER_ORDER_EDGES "
                "0 under TREE_GAUGE %d is not available beside conductors of 10-node tetrahedra more than one cell "
                "across on the asymmetric matrix or at ICCG_CONV above 1e-9 (node %d of a conductor lies on none of "
                "its faces with an insulator): on screened sheets two cells thick under the tree of edges across "
                "them the corrections left the offset nearly whole (the third period 73 %% of the settled peak off, "
                "where the plain run is 90 %% off, on the asymmetric matrix and on the symmetric one at ICCG_CONV "
                "1e-8: the offset lies along fields nearly curl-free in the conductor, which the conductors' rate "
                "share of those forms holds; without it still 1.2 to 3.3 %% off), where on the symmetric matrix at "
                "1e-9 and below within 0.21 %%. Job stops.\n",
                high_order_element_edge_type, gauge_of_tree_edges, node);
  error_message("    Take ELIMINATE_HIGHER_ORDER_EDGES -1, TREE_GAUGE 0, or MATRIX_ASYMMETRICITY 0 with ICCG_CONV 1e-9 "
                "or below.\n");
  EXIT(1);
}

// 20-node hexahedra of the 24-function family (EDGE_TYPE 0) take the
// forms built on 10-node tetrahedra, measured on the screened sheets as 20-node
// bricks (each sheet one and two bricks thick, two by two across) against
// the last period of a 60-period plain run on that mesh: the periodic form
// on the symmetric matrix under the tree gauge (with and without
// eliminated face segments) and without one with the eliminated segments
// or BIRO_STYLE pairs (sheets one brick thick), the third to fifth periods
// within 0.20 % of the settled peak, heat within 4e-5; on the asymmetric
// matrix under TREE_GAUGE 0 (eliminated segments or not) or 2 and with the
// eliminated segments or the pairs without a tree gauge (the conductors'
// rate share of these bricks, BRICK_CONDUCTOR_RATE_SHARE in
// time_periodic_correction.cpp; no forest) within 0.13 %, heat within
// 4e-5; the anti-periodic form on the symmetric matrix under the tree
// gauge, the second period within 0.58 %, heat within 1e-4; at ICCG_CONV
// 1e-8 to 1e-10 alike. With the faces z = 0 and z = h paired by a
// translation (CYCLIC 1) every one of these forms alike: the third to fifth
// periods within 0.21 % (asymmetric matrix 0.13 %), the anti-periodic
// form's second period within 0.69 %, at 1e-8 and 1e-10. On antiperiodic
// partners alike: one sheet of the pair, cut at its middle plane x = 0, the
// uniform field along y in that plane, the plane paired with itself by a
// half-turn about z (CYCLIC 2 at 180 degrees, SYMMETRICITY 1; the long
// plain run settles on the whole pair's to 1.3e-11): the periodic forms'
// third period within 0.21 % of the settled peak (on the asymmetric matrix
// under TREE_GAUGE 0 or 2 and with the eliminated segments or pairs without
// a tree 0.11 %, the fourth and fifth within 0.08 %, at ICCG_CONV 1e-8 to
// 1e-10), the anti-periodic form's second period within 0.70 %.
// With EDGE_TYPE 1 the bricks keep their 36 functions, and on a mesh
// without 10-node tetrahedra the run is the one of EDGE_TYPE 0 in every
// choice (second_order_edges_hold_node_gradients in
// time_periodic_correction.cpp): every form above runs there as with
// EDGE_TYPE 0, with its tolerance and thick-conductor stops taken once the
// mesh is read. Measured with EDGE_TYPE 1 on those bricks, every figure of
// EDGE_TYPE 0 to the digits printed: the periodic form's third period
// 0.204 % of the settled peak off on the symmetric matrix under the tree
// gauge, 0.123 % on the asymmetric one (fourth and fifth within 0.07 %;
// TREE_GAUGE 2 0.124 %; with CYCLIC 1 partners alike), with the eliminated
// segments 0.204 / 0.106 %, the pairs 0.204 / 0.072 %, on the half-turn
// sheet 0.019 %; the anti-periodic form's second period 0.58 %, heat 9.1e-5
// (0.68 % with partners, the half-turn sheet 0.70 %), where corrected
// nodal potentials had given 0.071 % with heat 6.2e-4. Taken by the 18 functions' rules (the nodal potentials
// left to the steps, as the card alone gave), the periodic form under the
// tree gauge came out 3.1 times the settled peak off in the second period,
// 330 times in the third, on either matrix; so did the same sheets with one
// lone 10-node tetrahedron of air beyond them while a mesh that held
// 10-node tetrahedra took their rules throughout. Each node takes the rule
// of its own elements (see time_periodic_correction_mark_quadratic_potentials;
// the bricks' conductor rows take their share, the tetrahedra's none), and
// those sheets beside the tetrahedron meet the
// settled period of a 60-period plain run on that mesh as the bricks alone
// do: the periodic form's third period 0.204 % of the settled peak off on
// the symmetric matrix under the tree gauge, with the eliminated segments
// and with the pairs without one, 0.123 % on the asymmetric matrix under
// the tree gauge, heat within 4.2e-5; the anti-periodic form under the tree
// gauge its second period within 0.58 % on the symmetric matrix, heat
// 9.1e-5 (the bricks' potentials left alone, the tetrahedra's corrected),
// 0.73 % on the asymmetric one, heat 1.4e-4; each run the bricks alone's at
// every step to 3e-6 of the peak. Beside screened sheets of such
// tetrahedra in the same mesh, which carry their own screening currents,
// each model meets its own settled period in these forms (the bricks as
// above, the tetrahedra's periodic form within 0.21 %, their anti-periodic
// form within 0.070 %, heat within 3e-5).
static bool hexahedra_take_tetrahedra_forms(const _TIME_PERIODIC_CORRECTION *c) {
  return some_second_order_edges_hold_node_gradients() || (c->sign == -1 && calculation.dielectric != 2);
}

// A mesh with elements of second-order edges other than 10-node
// tetrahedra stops before the first step in the forms that those elements
// do not take: with EDGE_TYPE 1 those that the 24 functions stop in (their
// tolerance stops, unbuilt_second_order_correction_on), and those built on
// tetrahedra alone, except on 20-node hexahedra where
// hexahedra_take_tetrahedra_forms.
static void refuse_second_order_correction_on_mesh(const _TIME_PERIODIC_CORRECTION *c) {
  if (c == nullptr || c->option != 0) return;
  const char *unbuilt = high_order_element_edge_type != 0 ? unbuilt_second_order_correction_on(c) : nullptr;
  const char *off_tetrahedra = unbuilt_second_order_correction_off_tetrahedra(c);
  if (unbuilt == nullptr && off_tetrahedra == nullptr) return;
  const bool hexahedra = hexahedra_take_tetrahedra_forms(c);
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT_TYPE *type = v_elements[k].type;
    if (type == nullptr || type == TETRA_N10E18 || type == TETRA_N10E24 || type->linear_type == nullptr ||
        type->no_edges == type->linear_type->no_edges)
      continue;
    if (unbuilt != nullptr) transient_refuse(unbuilt);
    if (off_tetrahedra != nullptr && !(hexahedra && type == HEXA_N20E36)) transient_refuse(off_tetrahedra);
  }
}

// The dielectric analysis (TRANSIENT 3) is built as a linear transient run
// on fixed meshes, with the symmetric step matrices or, under a tree gauge,
// the asymmetric ones; a CIRCUIT or NETWORK adds its terms to the step
// matrices (to both halves of the asymmetric ones) and to the right-hand side
// as in the eddy-current run, its COIL series coupled through the vector
// potential.
static const char *unbuilt_dielectric_time_loop() {
  if (calculation.dielectric == 0) return nullptr;
  if (calculation.dielectric > 2)
    return "The dielectric formulations of AC -3 to -6 outside AC runs are not defined: their gauge and charge rows "
           "are phasor forms of one frequency. Take TRANSIENT 3 with AC 0 for a time-stepped dielectric run";
  // A static step has no rates: nothing gives the displacement terms or
  // the scalar potential's rows a meaning there.
  if (calculation.STATIC || !calculation.TRANSIENT)
    return "The dielectric analysis in static runs is not defined: a static step has no rates, and the displacement "
           "terms are rates. Run it as a transient (TRANSIENT 3) or an AC analysis (AC 3)";
  // Without a tree gauge the asymmetric solvers stall above the tolerance:
  // in the regions with permittivity the gauge vectors (grad phi, -phi / dt)
  // (V pairs with the rate (A - A_old) / dt in every conductivity term),
  // which leave E and B unchanged, meet the step matrix only through the
  // nodal gauge rows (eps d2A/dt2 in the edge rows makes them null vectors
  // of the rest, in conductors exact ones), a cluster of singular values near
  // zero along which the solution has an O(1) share (see the AC forms in
  // ac_calculation.cpp; the layered column stops between 9e-10 and 9e-9 in
  // every step, the symmetric matrix reaches 1e-12). The linear steps and
  // the Newton and fixed-point passes (whose matrix adds the iron's curl
  // terms, which leave these vectors alone) are solved with the coarse
  // correction on these vectors, as AC 3 (see step_gauge_correction). The
  // periodic correction solves a system of its own, which that correction
  // does not serve: it leaves the nodal potentials alone (identity rows),
  // and what is singular in it are the gradients of the free nodes, with a
  // right-hand side not orthogonal to them (ILU-BiCG ended at relative
  // residuals of 1.5 to 2 on a sine-driven layered column, and a Galerkin
  // step along those gradients did not help). Without a tree gauge it
  // fixes that gauge by a spanning forest of the edges
  // (mark_correction_tree_edges), as a tree gauge does: on the node groups
  // that periodic partners tie (antiperiodic ones with the sign turned),
  // one edge per unknown; the slave edges of nonconforming faces (QUAD_TRI
  // 1) take their masters' gradients. A mesh whose shared unknowns do not
  // follow the node gradients stops when the mesh is read.
  // The anti-periodic form's matrix is asymmetric on either matrix (see
  // below) and takes the forest as well; its forest leaves the conductors'
  // nodes free, which has been checked on meshes without shared unknowns,
  // on periodic and antiperiodic boundaries and beside nonconforming faces
  // whose slave edges take their masters' gradients (QUAD_TRI 1 on
  // first-order edges: screened sheets two cells across with the outer air
  // in hexahedra, the second to eighth periods 0.07 % off the settled one
  // on either matrix at ICCG_CONV 1e-8 to 1e-12, on the symmetric matrix
  // 0.40 % at 1e-6; on the asymmetric one 0.12 % at 1e-7 and 1.6 % at
  // 1e-6, where its plain steps drift 2.1 % off the converged ones and the
  // tree-gauged run's steps stop short at 1e-10, exit 3); the face grids of
  // QUAD_TRI 2 carry unknowns of no edge, which the forest, grown over
  // edges, cannot gauge. On 10-node tetrahedra of EDGE_TYPE 1 (no
  // partners) it grows on the corner edges: the screened sheets' second
  // period came out 0.070 % of the settled peak off on either matrix, heat
  // within 6e-6, with ELIMINATE_HIGHER_ORDER_EDGES 0 as well and on sheets
  // two cells thick, at ICCG_CONV 1e-8 and 1e-10, and the run the
  // tree-gauged one at every step to 2.6e-6 of the peak. The 24 functions of
  // EDGE_TYPE 0 put mid-side nodes inside the conductors, even in sheets one
  // cell thick, and their edges hold those nodes' gradients: the forest leaves
  // every conductor node with a potential free on either matrix
  // (mark_correction_tree_edges; left in it on the symmetric matrix, their
  // gauge took the second period 58 % off). The screened sheets' second to
  // fourth periods (to the eighth at 1e-10 to 1e-12) then met the settled one
  // within 0.10 %, heat within 4e-4, on sheets one and two cells thick at
  // ICCG_CONV 1e-8 to 1e-12 on the symmetric matrix and 1e-8 to 1e-11 on the
  // asymmetric one (at 1e-12 the plain steps themselves stop short there, exit
  // 3); at 1e-7 within 0.08 / 0.33 % (asymmetric heat 3.4e-3), at 1e-6 on the
  // symmetric matrix 0.33 %. At 1e-6 on the asymmetric matrix the third and
  // fourth periods came out 2.6 to 4.6 % off, where the tree-gauged form keeps
  // within 1.1 %; the period's summed step residuals in the correction's
  // right-hand side (as the periodic form takes them) changed nothing at 1e-8
  // and 1e-10 and left 2.7 / 4.6 % at 1e-6. The forest is not built on
  // eliminated or paired edges.
  // Second-order edges beside nonconforming faces were not measured.
  // The simplified correction solves no system.
  const _TIME_PERIODIC_CORRECTION *full =
      time_periodic_correction != nullptr && time_periodic_correction->option == 0 ? time_periodic_correction : nullptr;
  const bool forest_anti_periodic =
      calculation.dielectric != 0 && gauge_of_tree_edges == -1 && full != nullptr && full->sign == -1;
  const bool forest_of_24_functions =
      forest_anti_periodic && order_of_edge_shape_functions != 1 && high_order_element_edge_type == 0;
  if (forest_of_24_functions && (eliminate_higher_order_edges != 0 || high_order_element_biro_style != 0))
    return "The anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis (TRANSIENT 3) "
           "without a tree gauge (TREE_GAUGE -1) and EDGE_ORDER 2 with EDGE_TYPE 0 and ELIMINATE_HIGHER_ORDER_EDGES "
           "0 or BIRO_STYLE 0 (the correction's gauge is a spanning forest of the edges, which is not built on "
           "eliminated or paired edges; take TREE_GAUGE 0, or both set to -1) is not available in the time loop of "
           "this build";
  if (forest_of_24_functions && calculation.dielectric == 2 &&
      cg_iteration->ICCG_CONV > ANTI_PERIODIC_FOREST_ASYMMETRIC_TOLERANCE)
    return "The anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis (TRANSIENT 3) "
           "without a tree gauge (TREE_GAUGE -1) and EDGE_ORDER 2 with EDGE_TYPE 0 on the asymmetric matrix "
           "(MATRIX_ASYMMETRICITY 1) at ICCG_CONV above 1e-7 (at 1e-6 the corrected third and fourth periods came "
           "out 2.6 to 4.6 % of the settled peak off on screened sheets one and two cells thick, where at 1e-7 "
           "within 0.33 %; take ICCG_CONV 1e-7 or below, MATRIX_ASYMMETRICITY 0 or TREE_GAUGE 0) is not available "
           "in the time loop of this build";
  if (forest_anti_periodic && apply_nonconformal_mesh == 2)
    return "QUAD_TRI 2 with the anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis "
           "(TRANSIENT 3) without a tree gauge (TREE_GAUGE -1) is not available in this build: the correction's gauge "
           "is a spanning forest of the mesh's edges, and the unknowns of the nonconforming faces' grids belong to no "
           "edge, so the forest cannot gauge them. Take a tree gauge (TREE_GAUGE 0), the periodic form (N_CORRECT "
           "above 0) or mesh the parts to meet (QUAD_TRI 0 or 1)";
  if (forest_anti_periodic && apply_nonconformal_mesh == 1 && order_of_edge_shape_functions != 1)
    return "QUAD_TRI 1 with the anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis "
           "(TRANSIENT 3) without a tree gauge (TREE_GAUGE -1) and EDGE_ORDER 2 is not available in this build: its "
           "forest beside nonconforming faces was measured on first-order edges only. Take a tree gauge (TREE_GAUGE "
           "0) or EDGE_ORDER 1";
  if (forest_anti_periodic && apply_nonconformal_mesh == 1 && matrix_asymmetry != 0 &&
      cg_iteration->ICCG_CONV > ANTI_PERIODIC_FOREST_ASYMMETRIC_TOLERANCE)
    return "QUAD_TRI 1 with the anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis "
           "(TRANSIENT 3) without a tree gauge (TREE_GAUGE -1) on the asymmetric matrix (MATRIX_ASYMMETRICITY 1) at "
           "ICCG_CONV above 1e-7 is not available in this build: on screened sheets two cells across with the outer "
           "air in hexahedra the corrected third period came out 1.6 % of the settled peak off at 1e-6 (the plain "
           "steps themselves drift 2.1 % off the converged ones there), where at 1e-7 within 0.12 %. Take ICCG_CONV "
           "1e-7 or below, or MATRIX_ASYMMETRICITY 0";
  if (const char *what = unbuilt_second_order_correction(full)) return what;
  // The displacement terms of this formulation are those of the scalar
  // potential of nodes: POTENTIAL 0 and 1 give the nodes none, and the
  // permittivity would be dropped without a word.
  if (Phi_gauge0 != 0)
    return "The dielectric analysis (TRANSIENT 3) with POTENTIAL 0 or 1 is not defined: its displacement currents flow "
           "through the scalar potential of nodes, which POTENTIAL 0 and 1 do not give. Take POTENTIAL 2 or 3";
  // Nonlinear laws: the Newton or fixed-point passes take the step matrix
  // with its dielectric blocks as they are and the step's right-hand side
  // with its dielectric terms, built once per step.
  // Moving conductors are a steady-current form, whose step matrices take
  // their motion terms and no dielectric blocks; sliding and deforming
  // meshes have no dielectric terms either.
  if (calculation.MOTION || calculation.coil_motion || calculation.sliding_motion || calculation.mesh_motion ||
      calculation.dynamic_motion)
    return "Motion in the dielectric analysis (TRANSIENT 3) is not defined: moving, sliding and deforming meshes "
           "have no dielectric terms. Run the motion without the dielectric form (TRANSIENT 1)";
  // Temperature-dependent conductors: the stored blocks leave them out, and
  // each step adds their conductivity block at its temperatures beside the
  // stored permittivity blocks (variable_conductivity), in the member scaling
  // of this form (edge-node terms times 1, node-node terms times dt). The
  // permittivity of the magnetic material cards has no temperature table.
  // The full correction takes the dielectric block into both levels of
  // its matrix and the steps' old-rate terms into its right-hand side; the
  // anti-periodic form also into its matrix (summed over a half period
  // they leave 2 D' x_N-1 of the unknown state, an asymmetric coupling of
  // the edge columns into the nodal rows). The simplified correction
  // replaces the state by a combination of two states of the run, and the
  // steps' memory of the old rate by the same combination of the states
  // before them. The phase corrections take out an offset that lasts from
  // step to step, which the state before the corrected one carries as
  // well: that memory moves by the same change
  // (time_periodic_correction_shift_rate_memory). Three loops on their
  // supplies below a conducting block with eps w / sigma = 0.5, second
  // period against a long plain run's settled one: the currents within
  // 0.44 % of their amplitude, the block's mean loss within 0.5 % (the
  // plain run 60 % off in the currents); with the interface edges moved by
  // the corrected currents (SOURCE_CORRECTION 2) the mean loss within
  // 0.64 %, the block answering each jump with a burst of up to 8 % of the
  // loss's peak. Placed back (N_BACK 1) that form came 1.03 % off in the
  // mean loss (three-phase; 0.05 % without permittivity): not built.
  if (const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction) {
    if ((c->option < 0 || c->option == 3) && c->n_back != 0 && c->polynominal_index != nullptr &&
        c->polynominal_index->source_correction >= 2)
      return "The phase time-periodic corrections (TP_EEC_OPTION 3 or negative) of the dielectric analysis (TRANSIENT "
             "3) with the interface edges moved by the corrected currents (SOURCE_CORRECTION 2) and placed back "
             "(N_BACK) are not available in this build: measured 1.03 % off the settled period's mean loss of a "
             "conducting block with permittivity. Give N_BACK 0 or SOURCE_CORRECTION 1";
  }
  // The direct-current form has no vector potential, whose rate the
  // dielectric blocks couple to the scalar potential.
  if (Direct_Current)
    return "The direct-current source form of the dielectric analysis is not defined: the dielectric blocks couple "
           "the rate of the vector potential to the scalar potential, and this form (POTENTIAL 4) has no vector "
           "potential. Take POTENTIAL 2 or 3";
  return unbuilt_dielectric_input();
}


// The layers of a regular mesh repeat one another where the mesh was read,
// and its motion terms are formed there once: a deformed mesh may move the
// air and the bodies around it, not the regular mesh itself.
static void refuse_moving_regular_meshes() {
  if (calculation.STEADY_CURRENT == 0 || calculation.mesh_motion == 0 || regular_meshes == nullptr) return;
  for (int i = 0; i < regular_meshes->no_meshes; ++i) {
    const _REGULAR_MESH &m = regular_meshes->meshes[i];
    for (int k = 0; k < m.no_region_ids; ++k) {
      const int kind = material_motion_kind(get_mat_property_ptr(m.region_ids[k]));
      if (kind == 0) continue;
      error_message("*** Error: regular mesh %d lists material %d, a %s material of the deformed-mesh motion: the "
                    "layers of a regular mesh stay where the mesh was read, where its motion terms are formed. "
                    "Job stops.\n",
                    i + 1, m.region_ids[k], kind == 1 ? "rigid" : "deforming");
      error_message("    Leave the moving conductor's material fixed (neither in RIGID_MAT_IDS nor in "
                    "DEFORM_MAT_IDS) and let the materials around it move.\n");
      EXIT(1);
    }
  }
}

void refuse_unbuilt_time_loop_features() {
  if (calculation.NON_LINEAR == 2)
    transient_refuse("The nonlinear surface impedance (NON_LINEAR 2) is not defined in the time loop: its impedance "
                     "relates the amplitudes of one frequency, which a time step does not have. Run it as an AC "
                     "analysis (AC 1)");
  if (const char *what = unbuilt_motion_in_time_loop()) transient_refuse(what);
  // The steady-current analysis is built as one static linear solve with the
  // motion terms in its stored matrix. Static and transient steps form the
  // motion (and rate) terms of temperature-dependent conductors at each
  // step's temperatures.
  // The motion terms of the steady-current analysis are up-wind differences
  // of the edge unknowns along the regular meshes; the direct-current source
  // form has no edge unknowns and takes the source field by its rate of
  // change alone (a constant source gives no load), so the conductors'
  // motion through the field would drive no current and the scalar
  // potential's up-wind terms would be left without a load.
  if (calculation.STEADY_CURRENT && Direct_Current)
    transient_refuse("The steady-current analysis with the direct-current source form (STEADY_CURRENT 1 with "
                     "POTENTIAL 4) is not defined: the motion of its conductors enters as up-wind differences of the "
                     "edge vector potential, which this form does not have (it takes the source field by its rate of "
                     "change alone), so their motion through the source field would drive no current. Take "
                     "POTENTIAL 2 or 3 for moving conductors");
  // Nonlinear laws, at rest or in the moving conductors, take Newton or
  // fixed-point steps with the stored motion terms (the fixed-point
  // reluctivity terms are symmetric and enter both triangles).
  // Moving coils in the steady-current analysis: each step places the coils
  // (and, with the global motion, the whole mesh with its regular meshes,
  // whose speeds are taken against the mesh) by the prescribed motions, and
  // solves the static or transient step with the stored motion terms. Sliding
  // rotors and movers take the sliding block of their position in every step
  // beside the stored motion terms; a regular mesh in a rotor mesh moves at
  // its VELOCITY against that mesh. Deformed meshes stretch their deforming
  // materials around the rigid bodies in every step; the regular meshes stay
  // where they were read. The
  // static path takes the loads of the coils where they stand; the transient
  // path their rate over the step as in any moving-coil run. Coils in a
  // circuit or network follow their flux terms in the asymmetric step matrix
  // as in any moving-coil run; beside sliding movers and deforming meshes the
  // standing series keep their rows of the transient run. Mechanical systems
  // move the coils, or the mesh with its regular meshes, a sliding mover or
  // the rigid materials of a deformed mesh, by the forces of each step's
  // solution.
  refuse_moving_regular_meshes();
  if (const char *what = unbuilt_dielectric_time_loop()) transient_refuse(what);
  if (calculation.NON_LINEAR != 0 || calculation.nonlinear_solution != 0)
    refuse_non_linear_materials_in_coil_source_regions();
  // The circuit rows lie in the stored step matrix and the step's right-hand
  // side, which the Newton iterations take as they are (at rest, beside
  // sliding rotors and deforming meshes, whose terms every iterate's matrix
  // takes at the step's node positions); the flux terms of moving coils
  // enter every iterate's matrix at its positions. After a time-periodic
  // correction the first step takes the static part of its previous level
  // from the uncorrected state (the supply currents settle at once); beside
  // sliding rotors the rows without rate take it, with the residual that
  // state's Newton solve left there, after the full, simplified and phase
  // forms alike; without them, after a phase correction of the coils'
  // currents, only the rows without rate take it.
  // The direct-current form's load of a COIL is the rate of its source
  // potential in the conductors' scalar-potential rows, and its unknowns hold
  // no vector potential: a series has no flux linkage through the field to
  // couple its supply rows with (a NETWORK's FEM branch ran into the solve and
  // stopped on a zero pivot there).
  if ((circuit.flag || network != nullptr) && Direct_Current)
    transient_refuse("The circuit or network coupling of the direct-current source form (POTENTIAL 4) is not "
                     "defined: a supply row needs the flux of its COIL series in the vector potential, and this "
                     "form's unknowns hold none. Take POTENTIAL 2 for a run on a CIRCUIT or NETWORK");
  if (PSIM_coupling_simulation)
    transient_refuse("The circuit co-simulation is not available in the time loop of this build: it needs an "
                     "outside circuit simulator, which is not part of this system");
  refuse_unbuilt_time_periodic_correction();
  // The run sequence installs the step records' services; a caller that
  // did not (a partial set-up) stops here rather than at the first step.
  if (solve_phase_services.set_initial_solution2 == nullptr || solve_phase_services.file_solutions_write_1 == nullptr ||
      (time_controls.TP_STEP != 0 && solve_phase_services.file_solutions_read_1 == nullptr)) {
    error_message("*** Internal error: the services of the solution file \"solutions\" (writing, and reading step "
                  "records for TP_STEP) were not installed. Job stops.\n");
    EXIT(1);
  }
}

// The periodic start's map of the kept unknowns is the time-periodic
// correction's own (freed with it).
static bool periodic_start_map_shared = false;

static bool transient_path() { return calculation.TRANSIENT && !Direct_Current; }

bool reduces_mesh_for_solve() {
  if (global_model == nullptr) return false;  // no mesh models to reduce
  if (calculation.sliding_motion != 0 || calculation.mesh_motion != 0) return false;
  if (calculation.STEADY_CURRENT != 0) return false;
  // AC electric runs load their given values from the element matrices.
  if (calculation.AC != 0 && calculation.electro_static != 0) return false;
  if (calculation.coil_motion == 1 && Direct_Current) return false;
  // The AC post-processing reads the load vectors back with the source
  // potentials of every edge of the direct-current form.
  if (calculation.AC != 0 && Direct_Current) return false;
  // The loads of temperature-dependent conductors are formed every step
  // from the source potentials of all edges, numbered over the whole mesh.
  if (calculation.TEMP_DEPEND != 0 && Direct_Current) return false;
  return Phi_option == 0;
}

void reduce_mesh_for_solve(int total) {
  if (!reduces_mesh_for_solve()) return;
  // The solve needs only the entities whose matrices change; the unknown
  // numbering and the stored system do not change.
  data_compress();
  if (total_no_unknowns != total) {
    error_message("*** Error: file %s gives %d unknowns, file %s %d. Job stops.\n", ffile_potentials->name,
                  total_no_unknowns, ffile_system_matrices->name, total);
    EXIT(1);
  }
}

static void read_system_head(int *n, int *m) {
  ffile_open(ffile_system_matrices, "r");
  int32_t head[2];
  if (blocked_read(head, sizeof(int32_t), 2, ffile_system_matrices) <= 0) {
    error_message("*** Error: file %s is shorter than its head. Job stops.\n", ffile_system_matrices->name);
    EXIT(1);
  }
  if (head[0] < 0 || head[1] < head[0]) {
    error_message("*** Error: file %s gives %d unknowns and %d entries. Job stops.\n", ffile_system_matrices->name,
                  head[0], head[1]);
    EXIT(1);
  }
  *n = head[0];
  *m = head[1];
}

// Each worker thread writes its own slice of the per-thread right-hand
// sides first, so that the pages lie with the thread that adds into them.
static void first_touch_thread_buffers(int n) {
  solver_thread_buffers_allocate(n);
  solver_team_prepare();
#pragma omp parallel num_threads(numthreads)
  {
    const int t = omp_get_thread_num();
    if (t > 0 && rhs_openmp != nullptr) {
      double *slice = rhs_openmp + (long)(t - 1) * n;
      for (int i = 0; i < n; i++) slice[i] = 0.0;
    }
  }
}

// The nonlinear magnets' memory at the start: on a restart the loss of the
// earlier run's step is read back and completed from the starting solution
// (the global solution); then the file of this run's records is begun.
static void start_magnet_memory() {
  initialize_Magnet_nonlinear_memory(no_v_elements, v_elements);
  if (initial_solution_no != -1 && !restart_reads_start_state()) {
    if (Magnet_nonlinear_memory_count() > 0)
      warning_message("*** Warning: the run starts from the regular-mesh potentials of an earlier run (DATA_TYPE 2, "
                      "MULTI %d), which keep no demagnetization: the nonlinear magnets of TYPE 1 start without "
                      "loss.\n",
                      initial_solution_multi);
  } else if (initial_solution_no != -1 && initial_solution_type == 1) {
    // A solution of an AC run: such runs keep no demagnetization state.
    if (Magnet_nonlinear_memory_count() > 0)
      warning_message("*** Warning: the run starts from the solution of an AC run (DATA_TYPE 1), which keeps no "
                      "demagnetization: the nonlinear magnets of TYPE 1 start without loss and take in that of the "
                      "starting solution at the first step.\n");
  } else if (initial_solution_no != -1) {
    open_old_demagnetization_file();
    read_dBr_of_step(ffile_old_demagnetization_solutions, initial_solution_no);
    close_old_demagnetization_file();
    set_Magnet_nonlinear_memory(no_v_elements, v_elements, magnet_restart_tolerance(), B_of_A_in_a_v_element);
  }
  open_demagnetization_file(true);
}

// The linear steps of TRANSIENT 3 on the asymmetric matrix without a tree
// gauge: the gauge vectors of the permittivity regions (read while the mesh
// is whole; each step length sets their potential entries) and the kept
// copies of the correction of their solves.
static GaugeCorrectedSolve step_gauge_correction;

// The field unknowns of the whole mesh, for the check of the start's
// balance at the first step (see warn_unbalanced_start).
static std::vector<signed char> start_field_rows;

void transient_initial(double **initial_solution, double **system_solution, double **previous_solution,
                       double **load_vector, _SYSTEM_EQUATION **system_out) {
  refuse_unbuilt_time_loop_features();
  CG_watch = createStopWatch();
  Precond_watch = createStopWatch();
  Matrix_watch = createStopWatch();
  Elem_matrix_watch = createStopWatch();
  Line_search_wach = createStopWatch();
  if (time_controls.CYCLE != 0) ffile_open(ffile_cyclic_source, "w+");
  int m = 0;
  read_system_head(&no_unknowns, &m);
  // The grid unknowns of sliding faces follow the stored system's; a rotor
  // turned by a mechanical system stands where the body's restart state puts it.
  motion_bodies_start();
  const int added = sliding_surface_start(no_unknowns, time_controls.INITIAL_TIME);
  const int total = no_unknowns + added;
  time_controls.time = time_controls.INITIAL_TIME;
  time_controls.step = 0;
  double *x0 = real_allocate((unsigned long)(total > 0 ? total : 1), "initial_solution");
  double t = time_controls.time;
  // Mechanical systems carry a state as well: their force is that of the
  // solution they start from.
  restart_material_memories =
      MagnetNonlinearFlag != 0 || hysteresis_in_run() || (calculation.MOTION == 1 && dynamic_motions.count > 0) ? 1 : 0;
  solve_phase_services.set_initial_solution2(total, t, x0);
  if (transient_path()) network_initial_solution(x0);
  // The correction's map of the nodal potentials reads the nodes before the
  // reduction of the mesh drops them.
  if (time_periodic_correction != nullptr && transient_path()) {
    _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
    if (c->option < 0 || c->option == 3)
      set_polynominal_rotor_potential_index(c, total, no_v_elements, v_elements);
    else
      set_rotor_potential_index(c->sign, total, no_v_elements, v_elements);
    set_correction_phi_index(time_periodic_correction, total, no_nodes, nodes);
    // (The symmetric matrix, which took such corrections without the forest
    // before, keeps that form on meshes the forest does not serve.)
    // The anti-periodic form's matrix is asymmetric on either matrix (the
    // old-rate coupling of the edges into the nodal rows) and needs the
    // forest as the asymmetric one does.
    // Second-order edges take the forest only where the symmetric periodic
    // form does not run without one (on 10-node screened sheets that form
    // met the settled period within 0.2 % without the forest, 27 % with it).
    // The forest of second-order edges is built on tetrahedra of 24 functions
    // without periodic partners.
    if (calculation.dielectric != 0 && gauge_of_tree_edges == -1 && c->option == 0) {
      const bool forest = (order_of_edge_shape_functions == 1 || matrix_asymmetry != 0 || c->sign == -1) &&
                          mark_correction_tree_edges(c, total);
      // The periodic form with eliminated face segments or BIRO_STYLE pairs
      // of the 24 functions runs without the forest, on the conductors'
      // rate share (takes_conductor_rate_share); measured on 10-node
      // tetrahedra, and other elements of second-order edges stop below
      // (refuse_second_order_correction_on_mesh). It takes periodic
      // partners as they are: on the screened sheets with the faces z = 0
      // and z = h paired by a translation (CYCLIC 1) the third to fifth
      // periods met the settled one within 0.16 % (eliminated segments) and
      // 0.17 % (pairs, at ICCG_CONV 1e-9 and 1e-10) on sheets one cell
      // thick, 0.38 % with eliminated segments on two cells, at ICCG_CONV
      // 1e-8 to 1e-10, heat within 2e-4. Antiperiodic partners as well: one
      // sheet of the pair of 10-node tetrahedra, its middle plane paired
      // with itself by a half-turn about z (CYCLIC 2 at 180 degrees,
      // SYMMETRICITY 1), the third to fifth periods within 0.12 % with the
      // eliminated segments at 1e-8 and 1e-10, 0.085 % with the pairs at
      // 1e-9 (20-node hexahedra 0.11 / 0.05 %).
      const bool eliminated_segments = !forest && c->sign == 1 && order_of_edge_shape_functions == 2 &&
                                       second_order_edges_hold_node_gradients() &&
                                       (eliminate_higher_order_edges != 0 || high_order_element_biro_style != 0);
      // Grown over the periodic partners of 10-node tetrahedra (CYCLIC 1 on
      // the screened sheets, ICCG_CONV 1e-10) the forest form's field came
      // out 138 times the settled peak off in the second period, 6e7 times in
      // the third (with exit 0). Two things were found. The forest left one
      // direction of the correction's matrix free: a face segment held for
      // its face's dependent combination shares its unknown with its
      // partner edge on the other paired face, which the forest took as one
      // of its edges, so that the unknown served twice (the gauged matrix's
      // smallest pivot 4.5e-9 of its largest, where without partners
      // 1.7e-4). Kept out of the forest, such unknowns leave no free
      // direction (smallest pivot 7.2e-5), but the field still grew (140
      // times off in the second period): the first correction's right-hand
      // side is 950 times that of the run without partners (14 against
      // 0.015), gathered at the sheets' mid-side nodes on the paired faces,
      // and largely along their gradients (its inner product with the
      // gradient of each such node up to 14.5, where without partners 0.01),
      // which the forest's rows drop. The symmetric matrix's form, which
      // takes no forest, meets the settled period with the same right-hand
      // side (third period 0.30 %). Why the periodic sums gather there on
      // second-order edges alone is not found.
      // In a mesh of 20-node hexahedra beside 10-node tetrahedra of EDGE_TYPE
      // 1 the bricks' form with eliminated face segments or pairs takes no
      // forest, while the tetrahedra's needs one (it fixes the gradients of
      // their corners' hats, which their edges hold), and the forest is not
      // grown over the bricks' edges.
      if (!forest && matrix_asymmetry != 0 && c->sign == 1 && order_of_edge_shape_functions == 2 &&
          (eliminate_higher_order_edges != 0 || high_order_element_biro_style != 0) &&
          some_second_order_edges_hold_node_gradients() && !second_order_edges_hold_node_gradients())
        transient_refuse("The periodic time-periodic correction of the dielectric analysis (TRANSIENT 3) with "
                         "MATRIX_ASYMMETRICITY 1 without a tree gauge (TREE_GAUGE -1) and ELIMINATE_HIGHER_ORDER_EDGES "
                         "0 or BIRO_STYLE 0 on a mesh of 20-node hexahedra and 10-node tetrahedra of EDGE_TYPE 1 (the "
                         "bricks' form takes no forest of the edges, the tetrahedra's needs one to fix the gradients "
                         "of their corners, and the forest is not grown over the bricks; take TREE_GAUGE 0 or "
                         "MATRIX_ASYMMETRICITY 0, which run on such meshes) is not available in the time loop of this "
                         "build");
      if (!forest && !eliminated_segments && matrix_asymmetry != 0 && order_of_edge_shape_functions != 1)
        transient_refuse("The time-periodic correction of the dielectric analysis (TRANSIENT 3) with "
                         "MATRIX_ASYMMETRICITY 1 without a tree gauge (TREE_GAUGE -1) and EDGE_ORDER 2 on a mesh of "
                         "other elements than 10-node tetrahedra or with periodic partners (CYCLIC) (its forest of "
                         "the edges is built on 10-node tetrahedra without partners; grown over periodic partners as "
                         "on first-order edges, the periodic correction's field grew a hundredfold in the second "
                         "period, its first right-hand side 950 times that without partners and gathered along the "
                         "gradients of the mid-side nodes on the paired faces, which the forest's rows drop; take MATRIX_ASYMMETRICITY 0 for the periodic form, TREE_GAUGE 0 for the "
                         "anti-periodic one; the periodic form with ELIMINATE_HIGHER_ORDER_EDGES 0 or BIRO_STYLE 0, "
                         "which takes no forest, runs with periodic and antiperiodic partners) is not "
                         "available in the time loop of this build");
      if (!forest && !eliminated_segments && matrix_asymmetry != 0)
        transient_refuse("The time-periodic correction of the dielectric analysis (TRANSIENT 3) with "
                         "MATRIX_ASYMMETRICITY 1 without a tree gauge (TREE_GAUGE -1) on a mesh whose shared edge "
                         "unknowns (periodic partners, nonconforming faces) do not take the gradients of their nodes "
                         "is not available in the time loop of this build");
      // The anti-periodic form's forest on periodic boundaries (CYCLIC 1
      // translating the screened sheets' faces z = 0 onto z = h) gave the
      // tree-gauged run's field and heat (second period 0.07 % off the
      // settled field, heat per period alike to four digits), on either
      // matrix. On antiperiodic partners, grown with the sign turned, alike:
      // one sheet of the screened pair, cut at the middle plane x = 0, the
      // uniform field along y in that plane, the plane paired with itself by
      // a half-turn about z (CYCLIC 2 at 180 degrees, SYMMETRICITY 1; its
      // long plain run settles on the whole pair's to 1.5e-11): the second
      // period 0.070 % of the settled peak off (the root of the inside
      // energy), as under the tree gauge, on either matrix, at ICCG_CONV
      // 1e-8 and 1e-10 (N_BACK 2 0.065 %).
      if (c->sign == -1 && !forest)
        transient_refuse("The anti-periodic time-periodic correction (N_CORRECT below 0) of the dielectric analysis "
                         "(TRANSIENT 3) without a tree gauge (TREE_GAUGE -1) on a mesh whose shared unknowns do "
                         "not take the gradients of their nodes, or with EDGE_ORDER 2 on a mesh of other elements "
                         "than 10-node tetrahedra or with periodic partners (its forest of second-order edges is "
                         "built on 10-node tetrahedra without partners; not measured; take TREE_GAUGE 0) is not "
                         "available in the time loop of this build");
    }
    refuse_second_order_correction_on_mesh(c);
    refuse_pairs_correction_beside_thick_conductors(c);
    refuse_partial_tree_correction_beside_thick_conductors(c);
    if (!time_periodic_correction_mark_quadratic_potentials(c, total))
      transient_refuse("The periodic time-periodic correction (N_CORRECT above 0, TP_EEC_OPTION 0) of the dielectric "
                       "analysis (TRANSIENT 3) with EDGE_TYPE 1 on a mesh whose 10-node tetrahedra share nodes that "
                       "hold a scalar potential with elements of other types (such a node has no single rule: the "
                       "tetrahedra's 18 functions correct the potentials of their mid-side nodes and leave their "
                       "corners' to the steps, while the other elements' edges hold every node gradient, so that "
                       "their potentials are gauge or, under a tree gauge or with edges taken out, field; not "
                       "measured; take EDGE_TYPE 0, or keep the two kinds apart where nodes hold the scalar "
                       "potential, as bricks beside tetrahedra of air run) is not available in the time loop of "
                       "this build");
    time_periodic_correction_keep_mesh_rows(c, total);
  }
  // The periodic start vector of an anti-periodic sliding run: the rotor's
  // unknowns repeat in its own frame, the others change sign.
  time_controls.rotor_potential_index = nullptr;
  periodic_start_map_shared = false;
  if (time_controls.TP_STEP != 0)
    time_controls.rotor_potential_index = periodic_start_rotor_index(time_controls.tp_sign, total, no_v_elements,
                                                                     v_elements, &periodic_start_map_shared);
  motion_force_regions_before_reduction();
  prepare_given_value_rate_loads(total);
  step_gauge_correction = GaugeCorrectedSolve();
  if (calculation.dielectric == 2 && gauge_of_tree_edges == -1 && added == 0 && transient_path())
    step_gauge_correction.Z = permittivity_gauge_vectors(-1.0);
  // The start's balance is checked on the rows of the whole mesh.
  if (transient_path()) keep_start_field_rows(start_field_rows, x0, total);
  if (transient_path()) prepare_dielectric_gauge_fold(total);
  // The full anti-periodic correction corrects the nodal potentials and
  // keeps them, so it keeps their gauge too where the edges carry their
  // gradients. Beside conductors with nodes inside them (screened sheets two
  // cells thick) that gauge, which the fold takes out of the other runs,
  // drifted and took the field with it (four times its amplitude after six
  // periods); nodes only on conductors' surfaces and the mesh's boundaries
  // (a layered column one cell deep) held the settled period. With the
  // forest leaving such conductors' nodes free on either matrix
  // (mark_correction_tree_edges), the same sheets two cells thick and two
  // by two across held it within 0.071 % over eight periods at ICCG_CONV
  // 1e-8 and 1e-10, but at 1e-12 came out 93 % of the settled peak off in
  // the second period and 550 times it in the eighth on the asymmetric
  // matrix, and on the symmetric one 3.7 % in the seventh and 117 % in the
  // eighth (its correction solves stopping short of 1e-12): stopped there
  // too. The 24 functions of 10-node tetrahedra held the screened sheets
  // two cells thick within 0.10 % over eight periods at ICCG_CONV 1e-12 on
  // either matrix, and over four at 1e-8 to 1e-10 (0.33 % at 1e-7 on the
  // asymmetric one; see unbuilt_dielectric_time_loop).
  if (const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
      c != nullptr && transient_path() && calculation.dielectric != 0 && gauge_of_tree_edges == -1 &&
      c->option == 0 && c->sign == -1 && !(order_of_edge_shape_functions == 2 && high_order_element_edge_type == 0)) {
    const int node = dielectric_gauge_fold_node(total);
    if (node >= 0) {
      error_message("*** Error: The anti-periodic time-periodic correction (N_CORRECT below 0) with TP_EEC_OPTION 0 "
                    "of the dielectric analysis (TRANSIENT 3) without a tree gauge (TREE_GAUGE -1) is not available "
                    "beside conductors more than one cell across: their nodal potentials (node %d inside a "
                    "conductor) have a gauge of their own, which this correction keeps and which grows with the "
                    "field. Job stops.\n",
                    node);
      error_message("    Take the tree gauge (TREE_GAUGE 0), the periodic correction (N_CORRECT above 0) or the "
                    "simplified correction (TP_EEC_OPTION 1).\n");
      EXIT(1);
    }
  }
  keep_given_start_gauge_edges();
  reduce_mesh_for_solve(total);
  // The source terms span the unknowns before a network's.
  allocate_for_source_term(no_unknowns - network_no_unknowns);
  motion_run_start(t);
  _SYSTEM_EQUATION *system = system_equation_create(no_unknowns, m, added, sliding_block_reserve());
  if (numthreads > 1) first_touch_thread_buffers(total);
  // The threads' matrix copies cover the sliding block's reserve too.
  non_linear_thread_buffers_allocate(m + sliding_block_reserve());
  if (calculation.NON_LINEAR != 0 && non_linear_iteration != nullptr && non_linear_iteration->method == 2)
    allocate_fix_point_element_data(no_v_elements, v_elements);
  double *load = real_allocate((unsigned long)(total > 0 ? total : 1), "load_vector");
  copy_to_double(total, x0, system->solution);
  pre_solution = x0;
  solution = system->solution;
  if (given_potentials == nullptr && no_given_potentials > 0)
    given_potentials = real_allocate((unsigned long)no_given_potentials, "given_potentials");
  // The magnets of temperature-dependent curves rebuild a restart's memory
  // on the curves at the start's temperatures.
  temperatures_at_transient_start(total);
  // A restart rebuilds the magnets' memory at the start's value of their
  // time functions.
  if (MagnetNonlinearFlag && initial_solution_no != -1) set_amplitude_of_field_sources(time_controls.time);
  if (MagnetNonlinearFlag) start_magnet_memory();
  motion_rates_start(total);
  // The hysteresis points start demagnetized; a restart moves them to its
  // starting solution.
  const auto hysteresis_at_start_field = [] {
    move_hysteresis_memory(B_of_A_in_a_v_element);
    if (PlayModelFlag) {
      if (ffile_playmodel_solutions == nullptr)
        ffile_playmodel_solutions = ffile_create("playmodel_solutions", FFILE_BINARY);
      ffile_open(ffile_playmodel_solutions, "w");
      file_solutions_write_playModels(ffile_playmodel_solutions, time_controls.step);
      ffile_close(ffile_playmodel_solutions);
    }
  };
  if (hysteresis_in_run()) {
    start_hysteresis_memory(no_v_elements, v_elements);
    if (initial_solution_no != -1) hysteresis_at_start_field();
  }
  // Voltage supplies given a current at a start without a stored field
  // begin in the static field of that current, as from a static run. Its
  // iteration leaves the hysteresis points demagnetized (it commits the
  // state of the field at rest); they are then moved to the start's field
  // as a restart from that static run's solution moves them.
  if (transient_path() && starts_from_given_supply_currents()) {
    // The nonlinear magnets' loads follow the amplitudes of their time
    // functions, at the start's time as in a static step.
    set_amplitude_of_field_sources(time_controls.time);
    solve_given_supply_current_start(system, x0, total, time_controls.time,
                                     time_controls.NO_DATA > 0 ? time_controls.segments[0].DELTA_TIME : 0.0);
    copy_to_double(total, x0, system->solution);
    if (hysteresis_in_run()) hysteresis_at_start_field();
    motion_given_start_forces(x0, time_controls.time);
  }
  set_amplitude_of_field_sources(time_controls.time);
  network_currents_after_step(time_controls.time, x0);
  motion_restart_forces(x0, time_controls.time);
  // A static run that restarts with nonlinear magnets or hysteresis stores
  // its starting solution as well: post-processing takes their state from it.
  const bool restarted_magnets = (MagnetNonlinearFlag || hysteresis_in_run()) && initial_solution_no != -1;
  if (!transient_path() && restarted_magnets) store_step_record(0, time_controls.time, total, x0);
  if (transient_path()) {
    sliding_surface_conductors();
    sliding_surface_initial_block(system);
    store_step_record(0, time_controls.time, total, x0);
    ffile_open(ffile_t_matrix, "w+");
    ffile_open(ffile_r_matrix, "w+");
  } else {
    ffile_open(ffile_t_matrix, "r");
  }
  if (Phi_option) system->phi_index = set_phi_index(total, no_nodes, nodes);
  if (time_periodic_correction != nullptr && transient_path()) set_time_periodic_correction(system->matrix);
  *initial_solution = x0;
  *system_solution = system->solution;
  *previous_solution = x0;
  *load_vector = load;
  *system_out = system;
}

void transiernt_close(double *initial_solution, double *load_vector, _SYSTEM_EQUATION *system) {
  ffile_close(ffile_solutions);
  free_time_periodic_correction();
  motion_run_close();
  if (MagnetNonlinearFlag) close_demagnetization_file();
  hysteresis_memory_free();
  system_equation_free(&system);
  ffile_close(ffile_t_matrix);
  ffile_close(ffile_r_matrix);
  FREE(&load_vector, "load_vector");
  FREE(&initial_solution, "initial_solution");
  pre_solution = nullptr;
  solution = nullptr;
  ffile_close(ffile_system_matrices);
  if (time_controls.CYCLE != 0) ffile_close(ffile_cyclic_source);
  free_cyclic_load_buffer();
  free_given_value_rate_loads();
  FREE(&t_dot_of_solution, "t_dot_of_solution in transient_calculation");
  free_for_source_term();
  check_printf("********** ICCG:%d: %15.5e, PRE_COND:%d: %15.5e, MATRIX :%d:%15.5e, ELEM_MATRIX :%d:%15.5e, "
               "LINE_SERACH:%d: %15.5e\n",
               CG_watch->count, getUserTime(CG_watch), Precond_watch->count, getUserTime(Precond_watch),
               Matrix_watch->count, getUserTime(Matrix_watch), Elem_matrix_watch->count,
               getUserTime(Elem_matrix_watch), Line_search_wach->count, getUserTime(Line_search_wach));
  for (_StopWatch **w : {&CG_watch, &Precond_watch, &Matrix_watch, &Elem_matrix_watch, &Line_search_wach})
    FREE(w, "StopWatch");
  solver_thread_buffers_free();
  free_non_linear_iteration();
  non_linear_thread_buffers_free();
  free_fix_point_element_data();
}

// A restart of DATA_TYPE 3 continues an earlier run with the same
// numbering of unknowns: every step offers the solution that run stored for
// the same step, where "old_solutions" holds one, to its solves as the
// candidate start vector (taken when its residual is the smaller one; the
// memories of magnets and hysteresis still take in the solution the step
// starts from). The run starts at the stored step INITIAL_STEP (static runs
// without material memories start from zero, one step before it), so its
// step n is the earlier run's step INITIAL_STEP + n (INITIAL_STEP + n - 1).
struct OldStepStarts {
  bool on = false;
  int T = 0, S = 0, F = 0;  // old total unknowns, source variables, source flag
  int base = 0;             // the old step of step n is base + n
  double *values = nullptr;
};

static void open_old_step_starts(OldStepStarts &o, int total) {
  o.on = initial_solution_no != -1 && initial_solution_type == 3;
  if (!o.on) return;
  _FFILE *f = ffile_old_solutions;
  ffile_open(f, "r");
  bin_begin(f);
  if (bin_left(f) < 20) bin_mismatch(f, "it holds %ld bytes, less than its header", bin_left(f));
  bin_int(f);
  o.T = bin_int(f);
  o.S = bin_int(f);
  bin_skip(f, 8);
  if (o.T != total || o.S < 0)
    bin_mismatch(f, "it holds %d unknowns, this run %d: DATA_TYPE 3 continues a run with the same numbering of "
                 "unknowns (DATA_TYPE 0 maps an earlier run's potentials onto this one's)",
                 o.T, total);
  for (int tag = bin_int(f); tag < MAP_TAG_END; tag = bin_int(f)) {
    bin_int(f);
    skip_a_potential(f);
  }
  if (bin_left(f) < 8) bin_mismatch(f, "it ends before its solution header");
  o.F = bin_int(f);
  bin_int(f);
  o.values = real_allocate((unsigned long)(total > 0 ? total : 1), "old_solution");
  const bool from_zero = calculation.STATIC != 0 && !restart_reads_start_state();
  o.base = initial_solution_no - (from_zero ? 1 : 0);
}

// The earlier run's solution of this step, or null when its file holds none
// (the file is read forward: a step that the time-periodic correction
// repeats finds none).
static double *old_step_start(OldStepStarts &o, int this_step) {
  if (!o.on) return nullptr;
  int found = -1;
  double t = 0.0;
  const int step = o.base + this_step;
  file_solutions_read_2_1(step, &found, &t, o.T, o.values, o.S, o.F, ffile_old_solutions);
  return found == step ? o.values : nullptr;
}

static void close_old_step_starts(OldStepStarts &o) {
  if (!o.on) return;
  bin_end(ffile_old_solutions);
  ffile_close(ffile_old_solutions);
  FREE(&o.values, "old_solution");
}

// At the start of every period of TP_STEP steps the two periodic files swap
// roles: the one written in the last period is opened for reading (when it
// was ever opened), the other is truncated for the new period.
static void swap_periodic_files() {
  std::swap(ffile_tp_initial_solution1, ffile_tp_initial_solution2);
  // The record checks of a file read before are ended: the file reopened
  // may get the same stream, which would then be taken for the old one
  // (its size and position, read to the end), and the period after the
  // next would find no record.
  bin_end(ffile_tp_initial_solution1);
  bin_end(ffile_tp_initial_solution2);
  ffile_close(ffile_tp_initial_solution1);
  ffile_close(ffile_tp_initial_solution2);
  ffile_open(ffile_tp_initial_solution1, "w");
  if (ffile_tp_initial_solution2->fp != nullptr) ffile_open(ffile_tp_initial_solution2, "r");
}

// The solution of one period back (step - TP_STEP) into the periodic start buffer.
// With the time-periodic correction's N_BACK the time loop computes steps
// again, and the files hold such steps twice (in the order computed) or
// the repeated steps of a period in the next period's file: the record is
// then searched forward, and a step without one keeps the buffer as it is.
// The buffer is only a start vector, which the solver takes when it is
// nearer the solution than the previous step's, so that no answer changes.
static void read_periodic_start(double *buffer, int total, std::vector<double> &record) {
  const int wanted = time_controls.step - time_controls.TP_STEP;
  const bool searched = time_periodic_correction != nullptr && time_periodic_correction->n_back != 0;
  int step = 0;
  double time = 0.0;
  if (!searched) {
    if (ffile_tp_initial_solution2->state != FFILE_READING ||
        solve_phase_services.file_solutions_read_1(&step, &time, total, buffer, ffile_tp_initial_solution2) == 0 ||
        step != wanted) {
      error_message("*** Error: file %s holds no solution of step %d. Job stops.\n",
                    ffile_tp_initial_solution2->name, wanted);
      EXIT(1);
    }
    return;
  }
  if (ffile_tp_initial_solution2->state != FFILE_READING) return;
  record.resize((size_t)(total > 0 ? total : 1));
  while (solve_phase_services.file_solutions_read_1(&step, &time, total, record.data(), ffile_tp_initial_solution2) !=
         0) {
    if (step == wanted) {
      std::copy(record.begin(), record.begin() + total, buffer);
      return;
    }
    if (step > wanted) return;
  }
}

void transient_calculation() {
  _StopWatch **watches[] = {&s, &s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8, &s9, &s10, &s11};
  for (_StopWatch **w : watches) *w = createStopWatch();
  double *initial_solution, *x, *previous_solution, *load_vector;
  _SYSTEM_EQUATION *system;
  transient_initial(&initial_solution, &x, &previous_solution, &load_vector, &system);
  const int total = system->n;
  const int tp_step = time_controls.TP_STEP;
  double *periodic_start = nullptr;
  cg_iteration->initial_solution = nullptr;
  if (tp_step != 0) {
    ffile_tp_initial_solution1 = ffile_create("tp_initial_solution1", FFILE_BINARY);
    ffile_tp_initial_solution2 = ffile_create("tp_initial_solution2", FFILE_BINARY);
    periodic_start = real_allocate((unsigned long)(total > 0 ? total : 1), "initial_solution");
    cg_iteration->initial_solution = periodic_start;
    cg_iteration->periodic_sign = time_controls.tp_sign < 0 ? -1 : 1;
    cg_iteration->periodic_after_step = tp_step * time_controls.CYCLE_OPTION;
    cg_iteration->periodic_keep = time_controls.rotor_potential_index;
  }
  OldStepStarts old_starts;
  open_old_step_starts(old_starts, total);
  double dt_prev = 0.0;
  _CARRIED_RESIDUAL carried;
  carried.start_field.swap(start_field_rows);
  start_field_rows.clear();
  // The loop follows time_controls: the time-periodic correction with N_BACK
  // moves it back, possibly into an earlier time segment. A step that
  // begins another segment than the step before rebuilds the step matrices.
  int previous_segment = -1;
  // The last step at whose end the periodic files swapped: a step computed
  // again (N_BACK) does not swap them once more.
  int swapped_at = -1;
  std::vector<double> periodic_record;
  for (;;) {
    int in_segment = 0;
    const int i = locate_time_step(&time_controls, time_controls.step + 1, &in_segment);
    if (i < 0) break;
    _TIME_SEGMENT &segment = time_controls.segments[i];
    const unsigned short first_step = i != previous_segment ? 1 : 0;
    previous_segment = i;
    time_controls.step_in_segment = in_segment;
    if (tp_step != 0 && time_controls.step % tp_step == 0 && time_controls.step > swapped_at) {
      swap_periodic_files();
      swapped_at = time_controls.step;
    }
    time_controls.step++;
    if (i == 0) dt_prev = segment.DELTA_TIME;
    time_controls.time += segment.DELTA_TIME;
    const int step = time_controls.step;
    cg_iteration->time_step = step;
    if (tp_step != 0 && step > tp_step * time_controls.CYCLE_OPTION && step - tp_step > 0) {
      read_periodic_start(periodic_start, total, periodic_record);
      // Beside the solution each mechanical system's state of that step (the
      // correction, whose N_BACK searches the records, has no mechanical
      // systems beside it).
      motion_periodic_states_read(ffile_tp_initial_solution2);
    }
    if (old_starts.on) {
      // The stored solution of the step wins over the one a period back.
      if (double *start = old_step_start(old_starts, step)) {
        cg_iteration->initial_solution = start;
        cg_iteration->periodic_sign = 1;
        cg_iteration->periodic_after_step = 0;
      } else {
        cg_iteration->initial_solution = periodic_start;
        cg_iteration->periodic_sign = time_controls.tp_sign < 0 ? -1 : 1;
        cg_iteration->periodic_after_step = tp_step * time_controls.CYCLE_OPTION;
      }
    }
    transient_step(step, time_controls.time, segment.DELTA_TIME, dt_prev, x, &previous_solution, load_vector,
                   system, first_step, carried, step_gauge_correction);
    dt_prev = segment.DELTA_TIME;
    if (tp_step != 0) {
      solve_phase_services.file_solutions_write_1(time_controls.step, time_controls.time, total, x,
                                                  ffile_tp_initial_solution1);
      motion_periodic_states_write(ffile_tp_initial_solution1);
    }
  }
  close_old_step_starts(old_starts);
  step_gauge_correction = GaugeCorrectedSolve();
  cg_iteration->initial_solution = periodic_start;
  temperatures_at_transient_end();
  transiernt_close(initial_solution, load_vector, system);
  if (tp_step != 0) {
    ffile_close(ffile_tp_initial_solution1);
    ffile_close(ffile_tp_initial_solution2);
    FREE(&ffile_tp_initial_solution1->name, "ffile->name");
    FREE(&ffile_tp_initial_solution2->name, "ffile->name");
    FREE(&ffile_tp_initial_solution1, "ffile");
    FREE(&ffile_tp_initial_solution2, "ffile");
    FREE(&periodic_start, "initial_solution");
    cg_iteration->initial_solution = nullptr;
    cg_iteration->periodic_keep = nullptr;
    if (periodic_start_map_shared)
      time_controls.rotor_potential_index = nullptr;  // the correction's
    else if (time_controls.rotor_potential_index != nullptr)
      FREE(&time_controls.rotor_potential_index, "rotor_potential_index");
  }
  const char *labels[] = {"Block_ICCG_real_openmp", "assemble", "sparse_matrix_preconditioning",
                          "sparse_matrix_solver", "line_search", "renumbering", "scaling",
                          "assemble nonlinear matrix of network"};
  _StopWatch *reported[] = {s, s1, s2, s3, s4, s9, s10, s11};
  for (int k = 0; k < 8; k++) check_printf("*** Time for %s  %10.3f (sec)\n", labels[k], getUserTime(reported[k]));
  for (_StopWatch **w : watches) FREE(w, "StopWatch");
}
