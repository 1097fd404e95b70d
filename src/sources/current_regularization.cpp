// Current regularization of conductor sources.
#include "sources/current_regularization.h"

#include <vector>

#include "dofs/element_scatter.h"
#include "dofs/profile_lists.h"
#include "mesh/element_geometry.h"
#include "solvers/system_equation.h"
#include "mesh/boundary_settings.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "dofs/variables.h"
#include "solvers/solver_output.h"
#include "sources/DC_current.h"
#include "sources/internal_current.h"
#include "sources/source_current_points.h"

namespace {

// Each source gets its own type number, so a node shared by two sources keeps their psi values in
// separate entries: index 3 gives 1003, index 4 gives 1004.
int type_of(const _FIELD_SOURCE *source) { return CURRENT_REGULARIZATION_BASE + source->index; }

bool regularized_kind(const _FIELD_SOURCE *s) { return s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL; }

// The SDEFCOIL member of field is read directly, and any other kind goes through
// internal_current_domains. Callers must therefore have passed regularized_kind first. The result
// may be null, which for_each_source_element takes as a source without elements.
_VOLUME_DOMAINS *domains_of(const _FIELD_SOURCE *s) {
  return s->type == SOURCE_SDEFCOIL ? s->field.s_def_coil : internal_current_domains(s);
}

// Calls f(domain, element) for every domain of the source whose material is
// the element's, elements in array order.
template <class F>
void for_each_source_element(_FIELD_SOURCE *source, F f) {
  _VOLUME_DOMAINS *d = domains_of(source);
  if (d == nullptr) return;
  // An element is visited once per domain that names its material. If two domains do, the matrix,
  // the right-hand side and the subtracted gradient load each count it twice, so they stay
  // consistent with one another.
  for (int k = 0; k < no_v_elements; ++k)
    for (int p = 0; p < d->no_domains; ++p)
      if (d->domains[p].material == v_elements[k].material) f(&d->domains[p], &v_elements[k]);
}

// The first entry of the type in the node's list, or null.
const _VARIABLE *entry_of(const _NODE *node, int type) {
  const _POTENTIAL *p = node->potential;
  for (int a = 0; a < potential_count(p); ++a)
    if (p->variables[a].type == type) return &p->variables[a];
  return nullptr;
}

// The element load sum_k s_k int N_k . grad psi of the psi held in the nodes,
// taken out of the load vector.
void subtract_gradient_load(_FIELD_SOURCE *source, _V_ELEMENT *e, double *load, int n) {
  // Without edges the element has no A_EDGE unknowns whose load could be corrected.
  if (e->edges == nullptr) return;
  const _V_ELEMENT_TYPE *t = e->type;
  const int R = type_of(source);
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], lg[27][3], grad[27][3], inv[9], N[54][3], local[54] = {};
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    t->gradient_functions(u, v, w, lg);
    // The Jacobian call also fills inv, which the nodal gradients and the edge functions below
    // need, so it must come before both.
    const double dw = v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p];
    gradient_func_of_v_element(t->no_nodes, lg, inv, grad);
    t->edge_functions(u, v, w, inv, N);
    // G is grad psi at the Gauss point. A node without an entry of this type adds nothing, which
    // is how psi = 0 on held nodes takes effect.
    double G[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < t->no_nodes; ++k)
      if (const _VARIABLE *x = entry_of(e->nodes[k], R))
        for (int c = 0; c < 3; ++c) G[c] += x->coefficient * grad[k][c];
    for (int j = 0; j < t->no_edges; ++j) local[j] += dw * (N[j][0] * G[0] + N[j][1] * G[1] + N[j][2] * G[2]);
  }
  for (int j = 0; j < t->no_edges; ++j) {
    // Edge functions follow the element's local edge direction while the unknown follows the
    // global one, hence the sign. Numbers outside 1..n are no field unknowns and are passed over.
    // The coefficient weights the load where an edge's value is expressed through other unknowns.
    const double sign = edge_sign(e->edge_directions, j);
    const _POTENTIAL *p = e->edges[j]->potential;
    for (int q = 0; q < potential_count(p); ++q) {
      const _VARIABLE &x = p->variables[q];
      if (x.type == A_EDGE && x.no >= 1 && x.no <= n) load[x.no - 1] -= sign * local[j] * x.coefficient;
    }
  }
}

}  // namespace

bool current_regularization_on() { return cg_iteration != nullptr && cg_iteration->REGULARIZATION != 0; }

namespace {

bool held_at_zero(const _NODE *node) {
  return node->Bn0 != 0 || ((node->state & NODE_STATE_FAR_BOUNDARY) != 0 && far_boundary_condition == 0);
}

// Numbers the regularization potential of one source over its elements'
// nodes. psi is held at zero on Bn = 0 nodes and, without a far boundary, on
// the outer boundary; a connected piece of the source that reaches neither
// (a ring inside the air) would leave psi free up to a constant, and its
// matrix singular: psi is held at zero on its first node instead, which
// changes no gradient.
void number_regularization_nodes(_FIELD_SOURCE *s) {
  const int R = type_of(s);
  // Union-find over node indices, used to tell the source's connected pieces apart; -1 marks a
  // node that belongs to none of its elements.
  std::vector<int> root(static_cast<size_t>(no_nodes), -1);
  auto find = [&](int i) {
    while (root[static_cast<size_t>(i)] != i) {
      // Path halving: each step hangs a node on its grandparent, which keeps later searches short.
      root[static_cast<size_t>(i)] = root[static_cast<size_t>(root[static_cast<size_t>(i)])];
      i = root[static_cast<size_t>(i)];
    }
    return i;
  };
  for_each_source_element(s, [&](_VOLUME_DOMAIN *, _V_ELEMENT *e) {
    int first = -1;
    for (int k = 0; k < e->type->no_nodes; ++k) {
      const int i = static_cast<int>(e->nodes[k] - nodes);
      if (root[static_cast<size_t>(i)] < 0) root[static_cast<size_t>(i)] = i;
      // Joins the element's nodes into one piece. Nodes 4, 7, 9 in fresh state all get root 4; a
      // later element listing 9 and 12 finds root 4 for 9 and hangs 12 on it, so both elements
      // form one piece.
      if (first < 0) first = find(i);
      else root[static_cast<size_t>(find(i))] = first;
      first = find(first);
    }
  });
  // A piece that holds psi nowhere grounds its first node.
  std::vector<unsigned char> held(static_cast<size_t>(no_nodes), 0), grounded(static_cast<size_t>(no_nodes), 0);
  // The mark is set on the root, so one held node anywhere settles the whole piece. This has to
  // follow the complete union pass, since roots still change during it.
  for (int i = 0; i < no_nodes; ++i)
    if (root[static_cast<size_t>(i)] >= 0 && held_at_zero(&nodes[i])) held[static_cast<size_t>(find(i))] = 1;
  for_each_source_element(s, [&](_VOLUME_DOMAIN *, _V_ELEMENT *e) {
    for (int k = 0; k < e->type->no_nodes; ++k) {
      const int i = static_cast<int>(e->nodes[k] - nodes), r = find(i);
      if (held[static_cast<size_t>(r)] != 0) continue;
      // Marking the root here stops the piece's remaining nodes from being grounded too; a second
      // grounded node would force psi to be equal at two places and change its gradient.
      held[static_cast<size_t>(r)] = 1;
      grounded[static_cast<size_t>(i)] = 1;
    }
  });
  int count = 0;
  for_each_source_element(s, [&](_VOLUME_DOMAIN *, _V_ELEMENT *e) {
    for (int k = 0; k < e->type->no_nodes; ++k) {
      _NODE *node = e->nodes[k];
      // Held and grounded nodes get no entry at all. The assembly then has no row for them, and
      // later lookups through entry_of read them as psi = 0.
      if (held_at_zero(node) || grounded[static_cast<size_t>(node - nodes)] != 0) continue;
      count = define_unknowns_to_node(node, count, R);
    }
  });
  s->no_regularization_variables = count;
}

}  // namespace

void define_current_regularization_potential(_FIELD_SOURCES *sources) {
  for (int i = 0; i < sources->no_field_sources; ++i)
    if (regularized_kind(sources->data[i])) number_regularization_nodes(sources->data[i]);
}

void renumber_current_regularization_potential(_FIELD_SOURCE *source) {
  if (!regularized_kind(source) || !current_regularization_on()) return;
  const int R = type_of(source);
  // After a solve the old entries carry psi in their coefficients and 1 as their number, so they
  // cannot serve as unknowns again and must go before new ones are defined.
  for (int i = 0; i < no_nodes; ++i) remove_variable(nodes[i].potential, R);
  number_regularization_nodes(source);
}

void element_RHS_for_current_regularization(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, _V_ELEMENT *element,
                                            double *r) {
  const _V_ELEMENT_TYPE *t = element->type;
  // The caller reuses r from element to element, so it is cleared here and the loop below can add
  // up the points.
  for (int j = 0; j < t->no_nodes; ++j) r[j] = 0.0;
  for_each_unit_current_point(source, domain, element,
                              [&](double, double, double, const double *J, double, double dw, double (*lg)[3],
                                  const double *inv) {
                                double grad[27][3];
                                gradient_func_of_v_element(t->no_nodes, lg, inv, grad);
                                for (int j = 0; j < t->no_nodes; ++j)
                                  r[j] += dw * (grad[j][0] * J[0] + grad[j][1] * J[1] + grad[j][2] * J[2]);
                              });
}

// Works in fixed stages: build the sparsity profile from the node numbering, assemble the Poisson
// system, solve it, store psi in the nodes, and subtract its load. The numbering from
// number_regularization_nodes is used up on the way, so a second call needs
// renumber_current_regularization_potential first.
void current_regularize_load_vector(_FIELD_SOURCE *source, double *load, int n) {
  const int m = source->no_regularization_variables;
  // No free node means psi is zero throughout, so the load vector stays as it is.
  if (m <= 0) return;
  const int R = type_of(source);
  // Profile of the node-to-node matrix: lower triangle with diagonal.
  _MATRIX_PROFILE *profile = create_matrix_profile(m);
  profile->type = 1;
  _CONNECTION_VECTOR *c = create_connection_vector(27);
  _LINKED_LIST_INT *lists = begin_profile_lists(m);
  for_each_source_element(source, [&](_VOLUME_DOMAIN *, _V_ELEMENT *e) {
    reset_connection(c);
    for (int k = 0; k < e->type->no_nodes; ++k) add_connection(e->nodes[k]->potential, R, c);
    symmetric_put_numbers_in_list(c, lists);
  });
  // The lists must hold the connections of all the source's elements by now, because the index and
  // profile->count, which sizes A below, come from them.
  set_profile_index(profile, lists);
  end_profile_lists(&lists);
  free_connection_vector(&c);
  // Matrix and right-hand side.
  double *A = real_allocate(profile->count > 0 ? profile->count : 1, "node_to_node_matrixn");
  double *rhs = real_allocate(m, "rhs");
  double *psi = real_allocate(m, "potential");
  // The packed triangle of the largest element, 27 nodes, takes 27 * 28 / 2 = 378 values; smaller
  // elements use the front part.
  double a[27 * 28 / 2], r[27], volume = 0.0;
  _POTENTIAL *lists_of_nodes[27];
  const unsigned int no_bits[2] = {0u, 0u};
  for_each_source_element(source, [&](_VOLUME_DOMAIN *domain, _V_ELEMENT *e) {
    const int nn = e->type->no_nodes;
    grad_grad_matrix(e, a, &volume);
    for (int k = 0; k < nn; ++k) lists_of_nodes[k] = e->nodes[k]->potential;
    add_element_matrix_to_system_matrix(a, A, profile->row_head_pointers, profile->index, nullptr, lists_of_nodes,
                                        no_bits, 0, nn, R, R);
    element_RHS_for_current_regularization(source, domain, e, r);
    for (int k = 0; k < nn; ++k) {
      const _POTENTIAL *p = e->nodes[k]->potential;
      // Numbers count from 1 and the arrays from 0. The coefficient weights the load just as the
      // matrix assembly is handed the same node lists.
      for (int q = 0; q < potential_count(p); ++q)
        if (p->variables[q].type == R) rhs[p->variables[q].no - 1] += r[k] * p->variables[q].coefficient;
    }
  });
  print_out_printf("--- Calculation of regularization potential -----\n");
  const bool converged = solve_auxiliary_system(m, profile, A, rhs, psi);
  print_out_printf("\n");
  // Going on with an unconverged psi would remove a wrong gradient from the load and from later
  // current densities, so the run ends here.
  if (!converged) {
    error_message("**** %s source series ID %d: the solve of its current regularization did not converge. Job "
                  "stops. ****\n",
                  source->type == SOURCE_ELMCUR ? "ELMCUR" : "SDEFCOIL", source->SERIES_NO);
    EXIT(1);
  }
  // psi into the nodes (the first entry of the type carries it), then the
  // load of grad psi out of the load vector.
  for (int i = 0; i < no_nodes; ++i) {
    _POTENTIAL *p = nodes[i].potential;
    for (int q = 0; q < potential_count(p); ++q) {
      _VARIABLE &x = p->variables[q];
      if (x.type != R) continue;
      // The unknown's number is exchanged for its value: number 5 with coefficient 1 and psi[4] =
      // 0.2 leaves 0.2. Repeating this on the same entries would multiply psi values together.
      x.coefficient *= psi[x.no - 1];
      // Only the coefficient carries psi from here on.
      x.no = 1;
      break;
    }
  }
  // Reads psi back from the node coefficients, so it has to follow the loop above.
  for_each_source_element(source, [&](_VOLUME_DOMAIN *, _V_ELEMENT *e) { subtract_gradient_load(source, e, load, n); });
  FREE(&psi, "potential");
  FREE(&rhs, "rhs");
  FREE(&A, "node_to_node_matrixn");
  free_matrix_profile(&profile);
}

// Gives a correct result once current_regularize_load_vector has put psi into the nodes; before
// that the coefficients are still those of the unknowns. The element must be one of the source's,
// since a neighbour sharing some of its nodes would pick up a gradient from their psi.
void regularization_current(_FIELD_SOURCE *source, _V_ELEMENT *element, double xi, double eta, double zeta,
                            double factor, double *J) {
  const int R = type_of(source);
  double grad[27][3];
  node_gradients_in_v_element(element, xi, eta, zeta, grad);
  for (int k = 0; k < element->type->no_nodes; ++k)
    if (const _VARIABLE *x = entry_of(element->nodes[k], R))
      for (int c = 0; c < 3; ++c) J[c] -= factor * x->coefficient * grad[k][c];
}
