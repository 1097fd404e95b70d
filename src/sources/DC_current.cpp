// DC-current sources: part cards, the conductor's steady current-flow
// problem, its current density and its load vector.
#include "sources/DC_current.h"

#include <cmath>
#include <vector>

#include "dofs/element_scatter.h"
#include "dofs/profile_lists.h"
#include "dofs/unknowns.h"
#include "mesh/element_geometry.h"
#include "solvers/system_equation.h"
#include "mesh/boundary_settings.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/solver_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh_io/mesh_data_file.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "dofs/variables.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"

namespace {

void write_check(const char *text) {
  if (ffile_check && ffile_check->fp) fputs(text, ffile_check->fp);
}

// The cast is unchecked: the domain's part array must really hold _DC_CURRENT_PART records.
_DC_CURRENT_PART *parts_of(const _VOLUME_DOMAIN *domain) { return static_cast<_DC_CURRENT_PART *>(domain->part); }

// Visits parts in the order of sources, domains and parts. A material named by two parts comes up
// twice, which matters to callbacks that swap its conductivity.
template <class F>
void for_each_DC_part(F f) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_DCCURR || s->field.dc_current == nullptr) continue;
    _VOLUME_DOMAINS *d = s->field.dc_current;
    for (int k = 0; k < d->no_domains; ++k)
      for (int p = 0; p < d->domains[k].no_parts; ++p) f(&parts_of(&d->domains[k])[p]);
  }
}

// One part card: its values, the warning of CAL_Je 0 and the part's conductivity.
void take_part(_FIELD_SOURCE *source, _DC_CURRENT_PART *part, int mat_id, double sigma, int cal_je) {
  part->mat_property = get_mat_property_ptr(mat_id);
  if (sigma != 0.0) source->sigma_given = 1;
  source->joule_loss = 0.0;
  if (cal_je == 0) drop_conductivity_of_source_material(part->mat_property, "DC_CURRENT");
  // The card's conductivity goes into a record of the part's own. The material's pointer is
  // switched to it and back by the install, set and loan routines, so the material's own record is
  // not overwritten.
  part->sigma = CALLOC_T<_LinearProperty>(1, "mat_property->sigma");
  read_anisotropy(part->sigma, sigma);
}

// The auxiliary numbering of one domain; returns the unknown count. The
// given-value entries all carry the number m + 1 (m the count of the gap
// pass), which only their type tells apart.
int define_unknowns_of_conductor(_VOLUME_DOMAIN *domain, int in_surface, int T, InSurface kind) {
  // A mark of 1 means a conductor node that has not been settled yet. The steps below run in order
  // of priority, as each takes only nodes that are still marked: gap faces, then input surface
  // elements, then ordinary unknowns. A node that ends without a number is held at zero potential.
  std::vector<unsigned char> mark(static_cast<size_t>(no_nodes), 0);
  for (int i = 0; i < domain->nodes.count; ++i) mark[domain->nodes.nodes[i] - nodes] = 1;
  auto marked = [&](_NODE *n) { return mark[n - nodes] != 0; };
  auto give = [&](_NODE *n, int number) {
    int counter = 0;
    // The coefficient 1.0 is the unit value for which the problem is solved;
    // solve_conductor_potential replaces it by the scaled one. Clearing the mark keeps later steps
    // from numbering the node again.
    n->potential = add_variable_to_potential(n->potential, number, 1.0, TEMPORARY_VARIABLE, &counter);
    mark[n - nodes] = 0;
  };
  int count = 0;
  // Gap terminal: the fed side's face takes the given value; where both
  // sides conduct, the lower side's face is held at zero.
  for (int k = 0; kind == InSurface::GAP_TERMINAL && k < no_gap_elements; ++k) {
    const _GAP_ELEMENT &gap = gap_elements[k];
    if (gap.surface == nullptr || gap.surface->property_id != in_surface) continue;
    const int side = gap_terminal_fed_side(gap);
    if (side < 0) continue;
    const int no_face_nodes = gap.surface->type->no_nodes;
    // No unknown has been counted yet at a gap terminal, so the given value gets number 1, the
    // same as count + 1 below.
    for (int j = 0; j < no_face_nodes; ++j)
      if (marked(gap.side[side].face_nodes[j])) give(gap.side[side].face_nodes[j], 1);
    // Taking the mark away without giving a variable is what holds these nodes at zero, because
    // the later loops then pass them by.
    if (side == GAP_UPPER && gap_side_conducts(gap.side[GAP_LOWER]))
      for (int j = 0; j < no_face_nodes; ++j) mark[gap.side[GAP_LOWER].face_nodes[j] - nodes] = 0;
  }
  // Gap cut: the second side takes unknowns, the first its partner's plus
  // the given jump.
  for (int pass = 0; kind == InSurface::CUT_OR_TERMINAL && pass < 2; ++pass) {
    // In the second pass m is the final count of the first one, so m + 1 lies just beyond the
    // unknowns of the cut.
    const int m = count;
    for (int k = 0; k < no_gap_elements; ++k) {
      _S_ELEMENT *surface = gap_element_surface(gap_elements, k);
      if (surface == nullptr || surface->property_id != in_surface) continue;
      GAP_ELEMENT_SIDE s1{}, s2{};
      const bool has1 = gap_element_side(gap_elements, k, GAP_UPPER, &s1) && s1.element != nullptr;
      const bool has2 = gap_element_side(gap_elements, k, GAP_LOWER, &s2) && s2.element != nullptr;
      // The second sides must all be numbered before any first side copies from them, hence two
      // passes. An element with only one side is left to the second pass.
      if (pass == 0) {
        if (!has1 || !has2) continue;
        for (int j = 0; j < s1.no_nodes && j < s2.no_nodes; ++j)
          if (marked(s1.nodes[j])) count = define_unknowns_to_node(s2.nodes[j], count, T);
      } else if (has1) {
        for (int j = 0; j < s1.no_nodes; ++j) {
          _NODE *n = s1.nodes[j];
          if (!marked(n)) continue;
          if (has2 && j < s2.no_nodes) {
            // The node repeats its partner's unknown and then adds the unit jump. If the first
            // pass ended at m = 4 and the partner is unknown 2, the node carries number 2 of type
            // T and the given entry 5.
            if (_VARIABLE *v = find_variable(s2.nodes[j]->potential, T)) {
              int counter = 0;
              const _VARIABLE copy = *v;
              n->potential = add_variable_to_potential(n->potential, copy.no, copy.coefficient, T, &counter);
            }
          }
          give(n, m + 1);
        }
      } else if (has2) {
        for (int j = 0; j < s2.no_nodes; ++j)
          if (marked(s2.nodes[j])) give(s2.nodes[j], m + 1);
      }
    }
    if (pass == 1) break;
  }
  const int given = count + 1;
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT &s = input_s_elements[k];
    // Only input surface elements without a property of their own count as the in-surface; the id
    // alone is not enough.
    if (s.property != nullptr || s.property_id != in_surface) continue;
    for (int j = 0; j < s.type->no_nodes; ++j)
      if (marked(s.nodes[j])) give(s.nodes[j], given);
  }
  for (int i = 0; i < domain->nodes.count; ++i) {
    _NODE *n = domain->nodes.nodes[i];
    if (!marked(n)) continue;
    // Nodes with a nonzero Bn0 and gap nodes not settled above get no unknown and so stay at zero.
    // The next line does the same for the far boundary when far_boundary_condition is 0.
    if (n->Bn0 != 0 || (n->state & NODE_STATE_GAP) != 0) continue;
    if ((n->state & NODE_STATE_FAR_BOUNDARY) != 0 && far_boundary_condition == 0) continue;
    count = define_unknowns_to_node(n, count, T);
  }
  return count;
}

// The first sweep counts, so that the lists can be allocated at their exact size, and the second
// fills them in mesh order. element_mark counts matching parts: an element is listed once for each
// part that names its material, while a node is listed once however many elements share it.
void domain_nodes_and_elements_DC_current(_VOLUME_DOMAIN *domain) {
  std::vector<int> element_mark(static_cast<size_t>(no_v_elements), 0);
  std::vector<unsigned char> node_mark(static_cast<size_t>(no_nodes), 0);
  int ne = 0, nn = 0;
  for (int k = 0; k < no_v_elements; ++k) {
    for (int p = 0; p < domain->no_parts; ++p)
      if (v_elements[k].material == parts_of(domain)[p].mat_property) ++element_mark[k];
    if (element_mark[k] == 0) continue;
    ne += element_mark[k];
    for (int j = 0; j < v_elements[k].type->no_nodes; ++j) {
      unsigned char &m = node_mark[v_elements[k].nodes[j] - nodes];
      if (m == 0) ++nn;
      m = 1;
    }
  }
  domain->v_elements.elements = CALLOC_T<_V_ELEMENT *>(ne > 0 ? ne : 1, "domain->v_elements");
  domain->nodes.nodes = CALLOC_T<_NODE *>(nn > 0 ? nn : 1, "domain->nodes");
  domain->v_elements.count = domain->nodes.count = 0;
  for (int k = 0; k < no_v_elements; ++k)
    for (int c = 0; c < element_mark[k]; ++c) domain->v_elements.elements[domain->v_elements.count++] = &v_elements[k];
  for (int i = 0; i < no_nodes; ++i)
    if (node_mark[i]) domain->nodes.nodes[domain->nodes.count++] = &nodes[i];
}

// Matrix values, right-hand side b and Q = g^T K g of the conductor, with
// the element materials' conductivities or, unit_sigma, with 1.
double *assemble_conductor_matrix(_VOLUME_DOMAIN *domain, _MATRIX_PROFILE *profile, double *b, double *Q, int T,
                                  bool unit_sigma) {
  *Q = 0.0;
  // The caller owns the returned array. It follows the profile's entries, so the profile must
  // already hold every pair of unknowns that meets in an element.
  double *values = real_allocate(profile->count > 0 ? profile->count : 1, "h_matrix");
  // K is a packed lower triangle for up to 27 nodes. Entry (i, j) with j <= i is at i(i + 1)/2 +
  // j, so (2, 1) is at 4.
  double K[27 * 28 / 2], volume = 0.0;
  for (int k = 0; k < domain->v_elements.count; ++k) {
    _V_ELEMENT *e = domain->v_elements.elements[k];
    if (unit_sigma) {
      grad_grad_matrix(e, K, &volume);
    } else {
      // An element without conductivity carries no current and adds nothing.
      if (e->material == nullptr || e->material->sigma == nullptr) continue;
      grad_grad_matrix_tensor(e, e->material->sigma, K, &volume);
    }
    const int nn = e->type->no_nodes;
    for (int i = 0; i < nn; ++i)
      for (int j = 0; j <= i; ++j) {
        const double kij = K[i * (i + 1) / 2 + j];
        const _POTENTIAL *pi = e->nodes[i]->potential, *pj = e->nodes[j]->potential;
        for (int a = 0; a < potential_count(pi); ++a) {
          const _VARIABLE &p = pi->variables[a];
          if (p.type != T && p.type != TEMPORARY_VARIABLE) continue;
          // Within one node each pair of variables is taken once, as the node pairs are by j <= i.
          const int last = i == j ? a + 1 : potential_count(pj);
          for (int c = 0; c < last; ++c) {
            const _VARIABLE &q = pj->variables[c];
            if (q.type != T && q.type != TEMPORARY_VARIABLE) continue;
            // A pair stands for (p, q) and (q, p). Two different numbers share one stored place,
            // but with equal numbers both halves fall on the diagonal, so the term counts double.
            // This happens when nodes i and j both carry unknown 7, as across a cut. A variable
            // paired with itself has no second half.
            const bool twice = p.no == q.no && !(i == j && a == c);
            const double x = kij * p.coefficient * q.coefficient;
            if (p.type == T && q.type == T) {
              values[location_in_symmetric_matrix(p.no, q.no, profile->row_head_pointers, profile->index)] +=
                  twice ? 2.0 * x : x;
            } else if (p.type == T) {
              // The given value is 1, so its column moves to the right-hand side with the sign
              // changed. Pairs of two given entries go to Q, which the conductance needs later.
              b[p.no - 1] -= x;
            } else if (q.type == T) {
              b[q.no - 1] -= x;
            } else {
              *Q += twice ? 2.0 * x : x;
            }
          }
        }
      }
  }
  return values;
}

// The limit is a hundredth of the run's ICCG_CONV, or 1e-8 when the run has no controls. The
// caller frees the record.
_CG_ITERATION *DC_current_controls() {
  return auxiliary_cg_controls(0.01 * (cg_iteration != nullptr ? cg_iteration->ICCG_CONV : 1e-6), "cg_iteration");
}

// The conductor solve takes several source types, so the message picks the name by type; anything
// other than the first two is reported as DCCURR.
[[noreturn]] void stop_source(const _FIELD_SOURCE *source, const char *reason) {
  const char *kind = source->type == SOURCE_PHICOIL  ? "PHICOIL"
                     : source->type == SOURCE_SUFCUR ? "SUFCUR"
                                                     : "DCCURR";
  error_message("**** %s source series ID %d: %s. Job stops. ****\n", kind, source->SERIES_NO, reason);
  EXIT(1);
}

void install_parts(_VOLUME_DOMAIN *domain) {
  for (int p = 0; p < domain->no_parts; ++p) parts_of(domain)[p].mat_property->sigma = parts_of(domain)[p].sigma;
}

// Puts back own_sigma, which must have been recorded before install_parts; set_DC_current does so
// for all parts ahead of its first solve.
void restore_parts(_VOLUME_DOMAIN *domain) {
  for (int p = 0; p < domain->no_parts; ++p)
    parts_of(domain)[p].mat_property->sigma = parts_of(domain)[p].own_sigma;
}

}  // namespace

// Fills one domain with no_parts parts, which must be at least 1 because the first card is always
// read. The record belongs to the source from here on and goes with free_DC_current. Part numbers
// continue the caller's counter: with 4 on entry the first part is number 5.
void read_DC_current(_FIELD_SOURCE *source, int series_no, int no_parts, int *part_counter) {
  auto *record = CALLOC_T<_VOLUME_DOMAINS>(1, "dc_current");
  record->no_domains = 1;
  record->domains = CALLOC_T<_VOLUME_DOMAIN>(1, "domain");
  _VOLUME_DOMAIN *domain = &record->domains[0];
  domain->SERIES_NO = series_no;
  domain->no_parts = no_parts;
  auto *parts = CALLOC_T<_DC_CURRENT_PART>(no_parts, "dc_current_parts");
  domain->part = parts;
  source->field.dc_current = record;
  source->sigma_given = 0;
  _FFILE *in = ffile_control_input;
  int mat_id = 0, s_mat_id_in = 0, cal_je = 0;
  double current = 0.0, sigma = 0.0;
  KavIO::readInputFile(
      in, "* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n", "%d %d %lf %lf %d",
      [&] { return mat_id > 0 && s_mat_id_in > 0 && sigma > 0 && (cal_je == 0 || cal_je == 1); }, &mat_id,
      &s_mat_id_in, &current, &sigma, &cal_je);
  parts[0].part_no = ++*part_counter;
  parts[0].s_mat_id_in = s_mat_id_in;
  parts[0].current = current;
  take_part(source, &parts[0], mat_id, sigma, cal_je);
  write_check("* MAT_ID * SIGMA  *\n");
  // Further cards give only a material and its conductivity. The current and CAL_Je are repeated
  // from the first card, and the in-surface id stays 0 because the solve reads it from part 0.
  for (int p = 1; p < no_parts; ++p) {
    int id = 0;
    double s = 0.0;
    KavIO::readInputFile(in, "", "%d %lf", [&] { return id > 0 && s > 0; }, &id, &s);
    parts[p].part_no = ++*part_counter;
    parts[p].s_mat_id_in = 0;
    parts[p].current = current;
    take_part(source, &parts[p], id, s, cal_je);
  }
}

// Materials should hold their own conductivity again before this call, since a part's record that
// is still installed would leave them pointing at freed memory. own_sigma is not released, as it
// belongs to the material.
void free_DC_current(_FIELD_SOURCE *source) {
  _VOLUME_DOMAINS *d = source->field.dc_current;
  if (d == nullptr) return;
  for (int k = 0; k < d->no_domains; ++k) {
    _VOLUME_DOMAIN &domain = d->domains[k];
    auto *parts = parts_of(&domain);
    for (int p = 0; p < domain.no_parts && parts != nullptr; ++p) FREE(&parts[p].sigma, "mat_property->sigma");
    FREE(&parts, "dc_current_parts");
    FREE(&domain.nodes.nodes, "domain->nodes");
    FREE(&domain.v_elements.elements, "domain->v_elements");
  }
  FREE(&d->domains, "domain");
  FREE(&source->field.dc_current, "dc_current");
}

// Releases the parts block that domain 0 points at, so any further domains have to share that
// block. The node and element lists are not released here. The two names serve as labels for FREE.
void free_conductor_domains(_VOLUME_DOMAINS **domains, const char *parts_name, const char *name) {
  _VOLUME_DOMAINS *d = *domains;
  if (d == nullptr) return;
  if (d->no_domains > 0) {
    void *parts = d->domains[0].part;
    FREE(&parts, parts_name);
  }
  FREE(&d->domains, "domain");
  FREE(domains, name);
}

void set_DC_current() {
  // All own conductivities are recorded before the first solve, while no part is installed. Two
  // parts of one material therefore remember the same record, and the order of restoring does not
  // matter.
  for_each_DC_part([](_DC_CURRENT_PART *p) { p->own_sigma = p->mat_property->sigma; });
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_DCCURR || s->field.dc_current == nullptr) continue;
    for (int k = 0; k < s->field.dc_current->no_domains; ++k)
      calculate_DC_current_potential(s, &s->field.dc_current->domains[k]);
  }
}

void calculate_DC_current_potential(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain) {
  // Each conductor is solved with its own parts' conductivities, whatever
  // another source did to a material they share.
  install_parts(domain);
  // The lists are chosen by comparing each element's material with those of the parts; they live
  // only for this solve and are released below.
  domain_nodes_and_elements_DC_current(domain);
  // The series number makes the variable type unique to this source, so several conductors can
  // keep potentials at the same node. The in-surface and the current come from the first part and
  // hold for the whole domain.
  solve_conductor_potential(source, domain, parts_of(domain)[0].s_mat_id_in, DC_CURRENT_POTENTIAL_BASE + domain->SERIES_NO,
                            false, parts_of(domain)[0].current);
  restore_parts(domain);
  FREE(&domain->nodes.nodes, "domain->nodes");
  FREE(&domain->v_elements.elements, "domain->v_elements");
  domain->nodes.count = domain->v_elements.count = 0;
}

// Solves with the in-surface at potential 1, derives the conductance and scales the result to the
// wanted current. The potential stays in the coefficients of the nodes' type T variables, where
// DC_current_density_and_field picks it up. The caller provides the node and element lists, with
// each node listed once, because the scaling below must not reach a variable twice.
void solve_conductor_potential(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, int in_surface, int T, bool unit_sigma,
                               double current, InSurface kind) {
  const int n = define_unknowns_of_conductor(domain, in_surface, T, kind);
  _MATRIX_PROFILE *profile = create_matrix_profile(n);
  profile->type = 1;
  _CONNECTION_VECTOR *c = create_connection_vector(27);
  _LINKED_LIST_INT *lists = begin_profile_lists(n);
  for (int k = 0; k < domain->v_elements.count; ++k) {
    _V_ELEMENT *e = domain->v_elements.elements[k];
    reset_connection(c);
    // Connections are collected for type T, so given entries get no row; their share reaches b and
    // Q during assembly.
    for (int j = 0; j < e->type->no_nodes; ++j) add_connection(e->nodes[j]->potential, T, c);
    symmetric_put_numbers_in_list(c, lists);
  }
  set_profile_index(profile, lists);
  end_profile_lists(&lists);
  free_connection_vector(&c);
  double *b = real_allocate(n > 0 ? n : 1, "b");
  double Q = 0.0;
  double *values = assemble_conductor_matrix(domain, profile, b, &Q, T, unit_sigma);
  std::vector<double> rhs(b, b + n);
  double *x = real_allocate(n > 0 ? n : 1, "x");
  // With n = 0 the solve succeeds at once and the conductance below is Q alone.
  if (!solve_auxiliary_system(n, profile, values, b, x))
    stop_source(source, "the solve of its conductor potential did not converge");
  double G = Q;
  // The current drawn at unit potential is g^T K g less b^T x, since b holds the coupling to the
  // given nodes with its sign changed. That number is the conductance.
  for (int i = 0; i < n; ++i) G -= rhs[i] * x[i];
  // The negated test also catches NaN, which a plain G <= 0 would let through. It has to come
  // before the division by G.
  if (!(G > 0.0) || !std::isfinite(G))
    stop_source(source,
                "its conductance is zero (the in-surface and the fixed nodes do not hold the conductor's potential)");
  // For a current of 10 and G = 4 the scale is 2.5: the in-surface gets 2.5, and a node with x =
  // 0.4 and coefficient 1 gets 1.0.
  const double scale = current / G;
  for (int i = 0; i < domain->nodes.count; ++i) {
    _POTENTIAL *p = domain->nodes.nodes[i]->potential;
    for (int a = 0; a < potential_count(p); ++a) {
      _VARIABLE &v = p->variables[a];
      if (v.type == TEMPORARY_VARIABLE) {
        // The given entry becomes an ordinary type T entry, so that a node on a cut gives its
        // potential as the sum of both. No temporary entry may remain, as the assembly of the next
        // conductor sharing the node would take it for its own given value.
        v.type = T;
        v.coefficient = scale;
      } else if (v.type == T) {
        v.coefficient = x[v.no - 1] * v.coefficient * scale;
      } else {
        continue;
      }
      // Only the coefficient carries the potential from here on.
      v.no = 1;
    }
  }
  FREE(&b, "b");
  FREE(&x, "x");
  FREE(&values, "h_matrix");
  free_matrix_profile(&profile);
}

// Returns whether the solve converged; with no unknowns it returns true and leaves x alone. The
// profile, values and x are borrowed from the caller, while b is copied so that the solver works
// on its own right-hand side.
bool solve_auxiliary_system(int n, _MATRIX_PROFILE *profile, double *values, const double *b, double *x) {
  if (n <= 0) return true;
  auto *K = CALLOC_T<_SPARSE_MATRIX>(1, "sparse_matrix");
  _CG_ITERATION *cg = DC_current_controls();
  K->profile = profile;
  K->matrix_lower = values;
  K->n = n;
  K->no_entries = K->allocated_entries = profile->count;
  K->scaling = cg->scaling;
  K->factorizable = 1;
  K->renumbered = 1;
  K->spare_flag = 1;
  K->D = real_allocate(n, "matrix->D");
  K->L = real_allocate(profile->count > 0 ? profile->count : 1, "matrix->L");
  K->Diag = real_allocate(n, "matrix->Diag");
  // This also creates the row count array when the profile has none, and has to come before the
  // solver is called.
  set_numbers_elements_in_rows_without_diagonal(profile);
  auto *e = CALLOC_T<_SYSTEM_EQUATION>(1, "system_equation");
  e->n = n;
  e->m = profile->count;
  e->solver = 0;
  e->matrix = K;
  e->solution = x;
  e->RHS = real_allocate(n, "system_equation->RHS");
  for (int i = 0; i < n; ++i) e->RHS[i] = b[i];
  _ICCGstatus status{};
  sparse_matrix_solver(K, e->RHS, x, e, cg, &status);
  // The borrowed pointers are cleared before each free, here and for K below. Otherwise the
  // caller's matrix values, profile and solution would be released while it still uses them.
  e->matrix = nullptr;
  e->solution = nullptr;
  system_equation_free(&e);
  K->profile = nullptr;
  K->matrix_lower = nullptr;
  free_sparse_matrix(&K);
  FREE(&cg, "cg_iteration");
  return status.converged != 0;
}

// A material that already holds the part's record is left out of the recording, so a repeated call
// does not store that record as the material's own.
void set_DC_current_sigma() {
  for_each_DC_part([](_DC_CURRENT_PART *p) {
    if (p->mat_property->sigma != p->sigma) p->own_sigma = p->mat_property->sigma;
    p->mat_property->sigma = p->sigma;
  });
}

// Relies on own_sigma having been recorded by set_DC_current or set_DC_current_sigma.
void clear_DC_current_sigma() {
  for_each_DC_part([](_DC_CURRENT_PART *p) { p->mat_property->sigma = p->own_sigma; });
}

// Remembers what each material holds at this moment, which may be another loan's conductivity, and
// does not change own_sigma. Nested loans must therefore end in reverse order, and the materials
// must outlive them.
DCCurrentSigmaLoan::DCCurrentSigmaLoan() {
  for_each_DC_part([this](_DC_CURRENT_PART *p) { held_.emplace_back(p->mat_property, p->mat_property->sigma); });
  for_each_DC_part([](_DC_CURRENT_PART *p) { p->mat_property->sigma = p->sigma; });
}

DCCurrentSigmaLoan::~DCCurrentSigmaLoan() {
  // In reverse, so that a material of two parts gets back what it held first.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) it->first->sigma = it->second;
}

// Gives the material's own record even while a part's is installed. The test compares pointers,
// not values, and needs own_sigma to be recorded; with no part installed, the current pointer is
// already the answer.
const _LinearProperty *own_conductivity_of_material(const _MAT_PROPERTY *material) {
  const _LinearProperty *own = material->sigma;
  for_each_DC_part([&](_DC_CURRENT_PART *p) {
    if (p->mat_property == material && material->sigma == p->sigma) own = p->own_sigma;
  });
  return own;
}

// Tells by pointer whether any DC part names the material, whether or not its conductivity is
// installed now.
int Is_DC_curent_region(const _MAT_PROPERTY *material) {
  int found = 0;
  for_each_DC_part([&](_DC_CURRENT_PART *p) { found |= p->mat_property == material ? 1 : 0; });
  return found;
}

// When several parts name the material, the first one is returned.
_DC_CURRENT_PART *DC_current_part_of(const _VOLUME_DOMAIN *domain, const _MAT_PROPERTY *material) {
  for (int p = 0; p < domain->no_parts; ++p)
    if (parts_of(domain)[p].mat_property == material) return &parts_of(domain)[p];
  return nullptr;
}

// The first matching domain wins. Domains without parts are passed over, because the lookup would
// otherwise read a null array.
_VOLUME_DOMAIN *in_domains_DC_current(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material) {
  if (domains == nullptr || domains->no_domains <= 0) return nullptr;
  for (int i = 0; i < domains->no_domains; i++)
    if (domains->domains[i].part != nullptr && DC_current_part_of(&domains->domains[i], material) != nullptr)
      return &domains->domains[i];
  return nullptr;
}

// Computes E as minus the gradient of the nodal potentials and J as the conductivity applied to E,
// at one local point. The potentials must have been solved before, and the part's conductivity
// must be installed, since sigma is read from the material and not from the part.
void DC_current_density_and_field(const _VOLUME_DOMAIN *domain, double factor, _V_ELEMENT *element, double xi,
                                  double eta, double zeta, double *J, double *E) {
  const _V_ELEMENT_TYPE *t = element->type;
  const int T = DC_CURRENT_POTENTIAL_BASE + domain->SERIES_NO;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], lg[27][3], inv[9], grad[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  t->gradient_functions(xi, eta, zeta, lg);
  v_jacobian_openmp(&g, xi, eta, zeta, lg, inv);
  gradient_func_of_v_element(t->no_nodes, lg, inv, grad);
  E[0] = E[1] = E[2] = 0.0;
  for (int j = 0; j < t->no_nodes; ++j) {
    const _POTENTIAL *p = element->nodes[j]->potential;
    double phi = 0.0;
    // A node may hold several entries of this type, such as its partner's potential and the jump
    // at a cut, and the potential is their sum.
    for (int a = 0; a < potential_count(p); ++a)
      if (p->variables[a].type == T) phi += p->variables[a].coefficient;
    for (int c = 0; c < 3; ++c) E[c] -= phi * grad[j][c];
  }
  J[0] = J[1] = J[2] = 0.0;
  const _LinearProperty *sigma = element->material != nullptr ? element->material->sigma : nullptr;
  // Without conductivity there is no current, and E is cleared as well, so that the caller gets
  // zeros and not a field without current.
  if (sigma == nullptr) {
    E[0] = E[1] = E[2] = 0.0;
    return;
  }
  double pos[3] = {0.0, 0.0, 0.0};
  // Only a cylindrical tensor depends on the position, so the point is worked out just for that
  // case.
  if (sigma->cylindrical()) {
    V_ELEMENT_SHAPE_FUNCTION sf;
    global_position_in_v_element_struct(&g, xi, eta, zeta, pos, &sf);
  }
  tensor_vector(sigma, E, pos, J);
  // The factor goes into both J and E, so their product grows with its square.
  for (int c = 0; c < 3; ++c) J[c] *= factor, E[c] *= factor;
}

void DC_current_current_density(_FIELD_SOURCE *, _VOLUME_DOMAIN *domain, double factor, _V_ELEMENT *element, double xi,
                                double eta, double zeta, double *, double *J, double *q, int) {
  double E[3];
  // The loss density q is J times E with both already scaled: a factor of 3 gives 9 times the
  // loss.
  DC_current_density_and_field(domain, factor, element, xi, eta, zeta, J, E);
  *q = J[0] * E[0] + J[1] * E[1] + J[2] * E[2];
}

// Adds the element's edge loads to the global vector if a part of the domain names its material.
// An element without edges has no edge unknowns to load and is left out.
void calculate_load_vector_by_field_source_DC_current(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain,
                                                      _V_ELEMENT *element, double *load, double *Q) {
  if (element->edges == nullptr) return;
  double local[54];
  for (int p = 0; p < domain->no_parts; ++p) {
    if (parts_of(domain)[p].mat_property != element->material) continue;
    element_load_vector_by_current_type(source, domain, element, local, Q);
    for (int k = 0; k < element->type->no_edges; ++k) {
      // The sign ties the element's local edge direction to that of the global unknown. With sign
      // -1, a local value of 0.5 and coefficient 1, unknown 12 changes load[11] by -0.5. Variables
      // of other types on the edge are skipped.
      const double sign = edge_sign(element->edge_directions, k);
      const _POTENTIAL *pe = element->edges[k]->potential;
      for (int a = 0; a < potential_count(pe); ++a)
        if (pe->variables[a].type == A_EDGE)
          load[pe->variables[a].no - 1] += sign * local[k] * pe->variables[a].coefficient;
    }
  }
}
