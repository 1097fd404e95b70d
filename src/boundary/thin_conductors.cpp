/*
 * Reduces each conducting sheet to one packed lower triangle of conductivity products, edge rows
 * first and node rows after them, and uses that record both to fill the system matrices and to
 * integrate Joule losses. Symmetric systems take the record through the common scatter routine,
 * while asymmetric ones get their edge-node couplings entry by entry. Field and current at a point
 * come instead from shape-function arrays shared with the surface-element code, which must be
 * evaluated for the same element first. A separate part pairs each sheet with the volume elements
 * touching it, for use after the solution.
 */
#include "boundary/thin_conductors.h"

#include <vector>

#include "dofs/element_scatter.h"
#include "dofs/profile_lists.h"
#include "dofs/regular_mesh_grid.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/s_elements.h"
#include "mesh/v_element_faces.h"
#include "motion/motion.h"
#include "dofs/solution_values.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

_THIN_CONDUCTOR_ELEMENT_SET *thin_conductor_set = nullptr;

namespace {

// Packed products of a surface element of up to 12 edges and 9 nodes.
constexpr int kMaxSheetProducts = kMaxSheetRecord;

// The loops below select sheets by property_type alone. They rely on this check, reached through
// thin_conductor_products, before they use s.property to index the material arrays.
const ThinConductorProperty &sheet_of(const _S_ELEMENT &s) {
  if (!is_thin_conductor(s)) {
    error_message("*** Error: thin-conductor element %d has no thin-conductor surface material. Job stops.\n", s.number);
    EXIT(1);
  }
  return *s.property->prop.thin_conductor;
}

// With a nonzero Phi_gauge the sheet has no node rows, and the loops over nodes that use this
// count do nothing.
int node_count(const _S_ELEMENT &s) { return Phi_gauge == 0 ? s.type->no_nodes : 0; }

// The element's packed conductivity products times THICK; returns the count.
int thin_conductor_products(_S_ELEMENT *s, double *K) {
  const double thick = sheet_of(*s).thick;
  int count = 0;
  NeiNej_and_area_of_s_element(s, K, &count);
  for (int k = 0; k < count; k++) K[k] *= thick;
  return count;
}

// The node rows of a sheet at rest that shares a node with a moving regular
// mesh's conductor take the weight of the moving rows they meet there (the
// moving-frame rows divided by the largest speed term), as a volume
// conductor at rest in such contact does: every sheet of that surface
// material, so that the rows of its nodes add the currents of both sides
// alike. 1 elsewhere.
std::vector<double> sheet_node_row_weights() {
  std::vector<double> weight((size_t)(no_smat_properties > 0 ? no_smat_properties : 1), 1.0);
  // Without both the phi option and a steady current every weight stays 1, and the search for
  // moving elements is skipped.
  if (Phi_option == 0 || !calculation.STEADY_CURRENT) return weight;
  std::vector<signed char> moving((size_t)(no_nodes > 0 ? no_nodes : 1), 0);
  bool any = false;
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    // A nonzero inverse time step is what identifies a moving element here; elements without a
    // node list are passed over.
    if (e.nodes == nullptr || get_delta_time_inverse(&e) == 0.0) continue;
    for (int k = 0; k < v_element_type_no_nodes(e.type); k++) {
      const long at = e.nodes[k] - nodes;
      if (at >= 0 && at < no_nodes) moving[(size_t)at] = any = true;
    }
  }
  if (!any) return weight;
  const double w = regular_mesh_rest_row_weight();
  for (int i = 0; i < no_input_s_elements; i++) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR || s.property == nullptr) continue;
    const long m = s.property - smat_properties;
    if (m < 0 || m >= no_smat_properties) continue;
    for (int k = 0; k < s.type->no_nodes; k++) {
      const long at = s.nodes[k] - nodes;
      // One shared node is enough to give the whole material the weight w, including its sheets
      // that touch nothing moving.
      if (at >= 0 && at < no_nodes && moving[(size_t)at]) weight[(size_t)m] = w;
    }
  }
  return weight;
}

}  // namespace

int thin_conductor_record(_S_ELEMENT *s, double *K) { return thin_conductor_products(s, K); }

// The tests run from left to right: the material's type is confirmed before its thin-conductor
// data is read, and each pointer is tested before it is followed.
bool is_thin_conductor(const _S_ELEMENT &s) {
  return s.property_type == S_ELEMENT_THIN_CONDUCTOR && s.property != nullptr &&
         s.property->type == SMAT_THIN_CONDUCTOR && s.property->prop.thin_conductor != nullptr &&
         s.property->prop.thin_conductor->sigma != nullptr;
}

double *assemble_thin_conductor_matrix(double *c_matrix, _MATRIX_PROFILE *profile, bool no_node_terms) {
  // The largest element has 12 + 9 = 21 unknowns and so 21 * 22 / 2 = 231 packed values, which fit
  // the buffer.
  double K[kMaxSheetProducts];
  _POTENTIAL *edge_lists[12], *node_lists[9];
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    const int count = thin_conductor_products(s, K);
    // AC runs: a rotor's sheet sees the slip frequency, as its conductors.
    const double slip = s_element_slip_factor(*s);
    if (slip != 1.0)
      for (int k = 0; k < count; k++) K[k] *= slip;
    const int ne = s->type->no_edges, nn = no_node_terms ? 0 : node_count(*s);
    // A null list keeps a sliding-face edge out of the scatter while the positions of the other
    // edges in K stay unchanged.
    for (int k = 0; k < ne; k++)
      edge_lists[k] = calculation.sliding_motion == 1 && s->edges[k]->sliding_face != 0 ? nullptr
                                                                                          : s->edges[k]->potential;
    for (int k = 0; k < nn; k++) node_lists[k] = s->nodes[k]->potential;
    const unsigned int bits = s->edge_directions;
    // Without node terms the packed matrix still holds them after the edge
    // block, which is all the scatter of ne rows reads.
    add_element_matrix_to_system_matrix(K, c_matrix, profile->row_head_pointers, profile->index, edge_lists,
                                        node_lists, &bits, ne, nn, A_EDGE, PHI_NODE);
  }
  return c_matrix;
}

bool thin_conductors_follow_nodes() {
  return calculation.mesh_motion == 1 && calculation.TRANSIENT != 0 && Direct_Current == 0;
}

void add_thin_conductor_terms(double *values, const _MATRIX_PROFILE *profile, double edge_edge, double edge_node,
                              double node_node) {
  double K[kMaxSheetProducts];
  _POTENTIAL *edge_lists[12], *node_lists[9];
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    thin_conductor_products(s, K);
    const int ne = s->type->no_edges, nn = node_count(*s);
    // pos walks the packed triangle row by row. With 2 edges and 1 node, positions 0 to 2 are
    // edge-edge, 3 and 4 edge-node, and 5 node-node. In an edge row b never passes a, so testing a
    // alone is enough there.
    for (int a = 0, pos = 0; a < ne + nn; a++)
      for (int b = 0; b <= a; b++, pos++) K[pos] *= a < ne ? edge_edge : (b < ne ? edge_node : node_node);
    for (int k = 0; k < ne; k++) edge_lists[k] = s->edges[k]->potential;
    for (int k = 0; k < nn; k++) node_lists[k] = s->nodes[k]->potential;
    const unsigned int bits = s->edge_directions;
    add_element_matrix_to_system_matrix(K, values, profile->row_head_pointers, profile->index, edge_lists, node_lists,
                                        &bits, ne, nn, A_EDGE, PHI_NODE);
  }
}

void add_thin_conductor_static_rows(double *lower, double *upper, const _MATRIX_PROFILE *profile, bool edge_rows) {
  if (Phi_gauge != 0) return;
  // The weights are indexed by material and computed once per call, since finding them takes a
  // pass over all volume elements.
  const std::vector<double> weights = sheet_node_row_weights();
  auto row_weight = [&](const _S_ELEMENT &s) { return weights[(size_t)(s.property - smat_properties)]; };
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  double K[kMaxSheetProducts];
  _POTENTIAL *node_lists[9];
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    thin_conductor_products(s, K);
    const int ne = s->type->no_edges, nn = s->type->no_nodes;
    // The node-node block alone: the packed rows after the edges'.
    double Kn[45];
    const double w = row_weight(*s);
    for (int a = 0, pos = 0; a < nn; a++) {
      node_lists[a] = s->nodes[a]->potential;
      // Packed row r starts at r (r + 1) / 2, and the node columns follow ne edge columns. With ne
      // = 3, a = 1 and b = 0 the entry is 4 * 5 / 2 + 3 = 13. Kn holds at most 9 * 10 / 2 = 45
      // values.
      for (int b = 0; b <= a; b++, pos++) Kn[pos] = w * K[(long)(ne + a) * (ne + a + 1) / 2 + ne + b];
    }
    // The node block is symmetric, so the same values go into both arrays. Passing zero edges
    // makes Kn start directly with the node rows.
    add_element_matrix_to_system_matrix(Kn, lower, rhp, index, nullptr, node_lists, nullptr, 0, nn, A_EDGE, PHI_NODE);
    add_element_matrix_to_system_matrix(Kn, upper, rhp, index, nullptr, node_lists, nullptr, 0, nn, A_EDGE, PHI_NODE);
    if (!edge_rows) continue;
    const unsigned int bits = s->edge_directions;
    for (int a = 0; a < nn; a++) {
      const _POTENTIAL *r = node_lists[a];
      for (int j = 0; j < ne; j++) {
        const _POTENTIAL *c = s->edges[j]->potential;
        // An unknown without variables has no column or row to receive a value.
        if (potential_count(r) == 0 || potential_count(c) == 0) continue;
        // The sign turns the element's own direction of edge j into the direction of the global
        // unknown. The row weight w is left out because this entry belongs to an edge row, and
        // only node rows are scaled.
        const double k = edge_sign(&bits, j) * K[(long)(ne + a) * (ne + a + 1) / 2 + j];
        for (int x = 0; x < r->count; x++) {
          const _VARIABLE &vr = r->variables[x];
          if (vr.type != PHI_NODE) continue;
          for (int y = 0; y < c->count; y++) {
            const _VARIABLE &vc = c->variables[y];
            if (vc.type != A_EDGE) continue;
            // The edge variable is the row and the node variable the column.
            // add_thin_conductor_rate_rows passes them the other way round, so the two functions
            // fill opposite halves of the coupling.
            addValue_in_asymmetric_matrix(vc.no, vr.no, k * vr.coefficient * vc.coefficient, lower, upper, rhp,
                                          index);
          }
        }
      }
    }
  }
}

void add_thin_conductor_rate_rows(double *lower, double *upper, const _MATRIX_PROFILE *profile) {
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  // These must be the same weights as in add_thin_conductor_static_rows: both functions add to the
  // same node rows, and a row scaled only in part would no longer balance its currents.
  const std::vector<double> weights = sheet_node_row_weights();
  double K[kMaxSheetProducts];
  _POTENTIAL *edge_lists[12];
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    thin_conductor_products(s, K);
    const int ne = s->type->no_edges, nn = node_count(*s);
    for (int k = 0; k < ne; k++) edge_lists[k] = s->edges[k]->potential;
    const unsigned int bits = s->edge_directions;
    // The edge block leads the packed matrix: a scatter of ne rows reads it alone.
    add_element_matrix_to_system_matrix(K, lower, rhp, index, edge_lists, nullptr, &bits, ne, 0, A_EDGE, PHI_NODE);
    add_element_matrix_to_system_matrix(K, upper, rhp, index, edge_lists, nullptr, &bits, ne, 0, A_EDGE, PHI_NODE);
    for (int a = 0; a < nn; a++) {
      const _POTENTIAL *r = s->nodes[a]->potential;
      if (potential_count(r) == 0) continue;
      for (int j = 0; j < ne; j++) {
        const _POTENTIAL *c = edge_lists[j];
        if (potential_count(c) == 0) continue;
        // The weight applies here because the entry lies in a node's row; the edge block above
        // goes in unscaled.
        const double k = weights[(size_t)(s->property - smat_properties)] * edge_sign(&bits, j) *
                         K[(long)(ne + a) * (ne + a + 1) / 2 + j];
        for (int x = 0; x < r->count; x++) {
          const _VARIABLE &vr = r->variables[x];
          if (vr.type != PHI_NODE) continue;
          for (int y = 0; y < c->count; y++) {
            const _VARIABLE &vc = c->variables[y];
            if (vc.type == A_EDGE)
              addValue_in_asymmetric_matrix(vr.no, vc.no, k * vr.coefficient * vc.coefficient, lower, upper, rhp,
                                            index);
          }
        }
      }
    }
  }
}

void mark_thin_conductor_members(const _MATRIX_PROFILE *profile, int *codes) {
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  if (Phi_gauge != 0) return;
  for (int i = 0; i < no_input_s_elements; i++) {
    const _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    const int nn = s->type->no_nodes, ne = s->type->no_edges;
    for (int j = 0; j < nn; j++) {
      const _POTENTIAL *r = s->nodes[j]->potential;
      // A node may have no potential list at all, so the pointer is tested in the loop condition,
      // as it is for the columns below.
      for (int a = 0; r != nullptr && a < r->count; a++) {
        if (r->variables[a].type != PHI_NODE) continue;
        const int p = r->variables[a].no;
        // Node to node (code 1), the node's own variables included.
        for (int k = 0; k < nn; k++) {
          const _POTENTIAL *c = s->nodes[k]->potential;
          for (int b = 0; c != nullptr && b < c->count; b++)
            if (c->variables[b].type == PHI_NODE)
              codes[location_in_symmetric_matrix(p, c->variables[b].no, rhp, index)] = 1;
        }
        // Node to edge (code 2).
        for (int k = 0; k < ne; k++) {
          const _POTENTIAL *c = s->edges[k]->potential;
          for (int b = 0; c != nullptr && b < c->count; b++)
            if (c->variables[b].type == A_EDGE)
              codes[location_in_symmetric_matrix(p, c->variables[b].no, rhp, index)] = 2;
        }
      }
    }
  }
}

// Sums the edge and node contributions with a minus sign, reading the shape functions and
// gradients left by the last s_element_functions call. A call for another element in between would
// mix that element's geometry with this one's unknowns.
void E_in_a_thin_conductor_element(_S_ELEMENT *s, double *E) {
  E[0] = E[1] = E[2] = 0.0;
  const unsigned int bits = s->edge_directions;
  for (int i = 0; i < s->type->no_edges; i++) {
    const double a = edge_sign(&bits, i) * A_dot_on_an_edge(s->edges[i], 0.0);
    if (a == 0.0) continue;
    for (int c = 0; c < 3; c++) E[c] -= a * s_edge_shape_function[i][c];
  }
  if (Phi_gauge != 1)
    for (int j = 0; j < s->type->no_nodes; j++) {
      // The gradients carry the potential's contribution; for Phi_gauge 1 they are not evaluated,
      // and this loop is skipped.
      const double V = V_at_a_node(s->nodes[j], 0.0);
      if (V == 0.0) continue;
      for (int c = 0; c < 3; c++) E[c] -= V * s_gradients[j][c];
    }
  // AC runs: the rates are those of the supply frequency; a rotor's sheet
  // sees the slip frequency (its node unknowns are time integrals too).
  const double slip = calculation.AC != 0 && Phi_option == 0 ? s_element_slip_factor(*s) : 1.0;
  if (slip != 1.0)
    for (int c = 0; c < 3; c++) E[c] *= slip;
}

void J_and_Q_in_a_thin_conductor_element(_S_ELEMENT *s, double *uv, double *J, double *Q) {
  const _LinearProperty *sigma = sheet_of(*s).sigma;
  // This must come first: both the position and E below read the arrays it fills. The last
  // argument asks for nodal gradients except with Phi_gauge 1.
  s_element_functions(s, uv[0], uv[1], Phi_gauge == 1 ? 0 : 1);
  double xyz[3] = {0.0, 0.0, 0.0};
  // Only an anisotropic tensor in cylindrical axes depends on the place, so otherwise the origin
  // is passed on.
  if (sigma->anisotropic() && sigma->cylindrical()) position_in_s_element(s, s_nodal_shape_function, xyz);
  double E[3];
  E_in_a_thin_conductor_element(s, E);
  tensor_vector(sigma, E, xyz, J);
  *Q = E[0] * J[0] + E[1] * J[1] + E[2] * J[2];
}

namespace {

// Sums loss(s, K, ne, nn) over the thin-conductor elements, per element in
// input order and per surface material; returns the total.
template <class Loss>
double sum_of_sheet_losses(double *Q_elements, double *Q_by_smat, Loss loss) {
  // The per-material sums are cleared here, so results of an earlier call do not accumulate.
  for (int i = 0; i < no_smat_properties; i++) Q_by_smat[i] = 0.0;
  double K[kMaxSheetProducts], total = 0.0;
  int k = 0;
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    thin_conductor_products(s, K);
    const double q = loss(s, K, s->type->no_edges, node_count(*s));
    // k counts sheets, not surface elements: if elements 0 and 2 are sheets, their losses go to
    // entries 0 and 1.
    Q_elements[k++] = q;
    Q_by_smat[s->property - smat_properties] += q;
    total += q;
  }
  return total;
}

}  // namespace

double Q_in_thin_conductor_elements(double *Q_elements, double *Q_by_smat) {
  // A static run returns before the sums are cleared, so the caller's arrays keep their contents.
  if (calculation.STATIC != 0) return 0.0;
  return sum_of_sheet_losses(Q_elements, Q_by_smat, [](_S_ELEMENT *s, const double *K, int ne, int nn) {
    double a[12], v[9];
    for (int e = 0; e < ne; e++) a[e] = A_dot_on_an_edge(s->edges[e], 0.0);
    for (int j = 0; j < nn; j++) v[j] = V_at_a_node(s->nodes[j], 0.0);
    const unsigned int bits = s->edge_directions;
    // The loss is the quadratic form of K with the rates of the unknowns. K already includes the
    // thickness, so the surface integral gives watts.
    return element_integral_quantity(K, a, v, &bits, ne, nn);
  });
}

double Q_average_in_AC_of_thin_conductor(double omega, double *x, double *Q_by_smat, double *Q_elements) {
  return sum_of_sheet_losses(Q_elements, Q_by_smat, [omega, x](_S_ELEMENT *s, const double *K, int ne, int nn) {
    // Real and imaginary parts alternate: edge e occupies a[2e] and a[2e + 1], hence twice the
    // sizes of the time-domain version.
    double a[24], v[18];
    for (int e = 0; e < ne; e++) A_on_an_edge_complex(omega, x, s->edges[e], &a[2 * e], &a[2 * e + 1]);
    for (int j = 0; j < nn; j++) V_at_a_node_complex(omega, x, s->nodes[j], &v[2 * j], &v[2 * j + 1]);
    const unsigned int bits = s->edge_directions;
    // Under the phi option the nodal unknowns are the potential's own
    // phasor, not its time integral: no rate factor omega on them.
    if (Phi_option != 0)
      for (int j = 0; j < 2 * nn; j++) v[j] /= omega;
    // A rotor's sheet sees the slip frequency.
    const double w = omega * s_element_slip_factor(*s);
    // The factor 0.5 is the mean of a squared sinusoid. The slip enters squared: a slip of 0.05
    // scales the loss by 0.0025.
    return 0.5 * w * w * element_integral_quantity_complex(K, a, v, &bits, ne, nn);
  });
}

namespace {

// Finds the volume elements on the two sides of each of the set's elements
// from `first` on that lie in model m: a sheet's sides are elements of its
// own mesh.
void find_sheet_sides(_MESHED_MODEL *m, _THIN_CONDUCTOR_ELEMENT *elements, int count) {
  if (count == 0) return;
  // Nodes are marked by their place in the model's node array.
  _NODE *first = m->nodes;
  const int n_nodes = m->no_nodes;
  auto *flag = CALLOC_T<unsigned char>(static_cast<unsigned long>(n_nodes > 0 ? n_nodes : 1), "node_flag");
  // Nodes outside this model's array count as unmarked, which keeps the index within flag.
  auto marked = [&](const _NODE *n) {
    const long at = n - first;
    return at >= 0 && at < n_nodes && flag[at] != 0;
  };
  for (int t = 0; t < count; t++) {
    const _S_ELEMENT *s = elements[t].s_element;
    for (int j = 0; j < s->type->no_nodes; j++) {
      const long at = s->nodes[j] - first;
      if (at >= 0 && at < n_nodes) flag[at] = 1;
    }
  }
  for (int e = 0; e < m->no_v_elements; e++) {
    _V_ELEMENT *v = &m->v_elements[e];
    int hits = 0;
    // A face has at least three corners, so an element with fewer than three marked nodes cannot
    // touch a sheet. Counting stops at three, since more would not change the outcome.
    for (int j = 0; j < v->type->no_nodes && hits < 3; j++) hits += marked(v->nodes[j]) ? 1 : 0;
    if (hits < 3) continue;
    for (int f = 0; f < v->type->no_faces; f++) {
      _NODE *face[9];
      _S_ELEMENT_TYPE *ft = set_surface_vertecs(v, f, 0, FACE_OUTWARD, face);
      bool all = true;
      // Marked corners only make the face a candidate, because they may belong to different
      // sheets. The comparison with each sheet below decides.
      for (int j = 0; j < ft->no_vertices && all; j++) all = marked(face[j]);
      if (!all) continue;
      for (int t = 0; t < count; t++) {
        _THIN_CONDUCTOR_ELEMENT &tc = elements[t];
        int shift = 0;
        const int same = same_s_element_and_surface_nodes(tc.s_element, face, ft, &shift);
        if (same == 0) continue;
        // The face is ordered outward from its volume element. A negative match means it runs
        // against the sheet's order, so the element lies on the side the sheet's normal points
        // into.
        _THIN_CONDUCTOR_SIDE &side = same < 0 ? tc.front : tc.back;
        side.v_element = v;
        // Bits 6 and 7 are preserved and the rest rewritten. Face 2 with rotation 1 gives 2 + 8 +
        // 16 = 26.
        side.face_flags = static_cast<uint8_t>((side.face_flags & 0xc0u) | (f & 7) | 8u | ((shift & 3) << 4));
      }
    }
  }
  FREE(&flag, "node_flag");
}

}  // namespace

_THIN_CONDUCTOR_ELEMENT_SET *set_thin_conductor_set(_MESHED_MODEL *model) {
  // Zeroed memory matters here and for the elements: a side that finds no volume element keeps a
  // null pointer and a clear found bit.
  auto *set = CALLOC_T<_THIN_CONDUCTOR_ELEMENT_SET>(1, "thin_conductor_set");
  // Every mesh's sheets, mesh after mesh as their surface elements lie.
  set->no_elements = 0;
  for (_MESHED_MODEL *m = model; m != nullptr; m = m->next)
    set->no_elements +=
        count_s_element_proprty_type(m->no_input_s_elements, m->input_s_elements, S_ELEMENT_THIN_CONDUCTOR);
  // At least one element is allocated, so the array exists even for a model without sheets.
  set->elements = CALLOC_T<_THIN_CONDUCTOR_ELEMENT>(static_cast<unsigned long>(set->no_elements > 0 ? set->no_elements : 1),
                                                    "thin_conductors");
  int k = 0;
  for (_MESHED_MODEL *m = model; m != nullptr; m = m->next) {
    const int from = k;
    for (int i = 0; i < m->no_input_s_elements; i++)
      if (m->input_s_elements[i].property_type == S_ELEMENT_THIN_CONDUCTOR)
        set->elements[k++].s_element = &m->input_s_elements[i];
    // Only the sheets just added from this mesh are passed, because the node marks are indexed by
    // the mesh's own node array.
    find_sheet_sides(m, set->elements + from, k - from);
  }
  return set;
}

void free_thin_conductor_set(_THIN_CONDUCTOR_ELEMENT_SET *set) {
  if (set == nullptr) return;
  // The array goes before the set that holds its pointer. The surface and volume elements it
  // refers to belong to the model and are not released.
  FREE(&set->elements, "thin_conductors");
  FREE(&set, "thin_conductor_set");
}
