#include "boundary/impedance_boundary.h"

#include <cmath>

#include "dofs/element_scatter.h"
#include "boundary/nonlinear_impedance.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "mesh/s_elements.h"
#include "motion/motion.h"
#include "dofs/solution_values.h"
#include "sources/source_settings.h"

namespace {

// Packed products of a triangle or quadrilateral of up to 8 edges and nodes.
constexpr int kMaxImpedanceProducts = 232;

bool impedance_element(const _S_ELEMENT &s) { return s.property_type == S_ELEMENT_IMPEDANCE && s.property != nullptr; }

// The face's terms are those of the time-integrated nodal potential V of
// the magnetic AC run, E = -j w (A + grad V). The dielectric forms solve
// for the electric scalar potential phi = j w V and divide the potential
// rows by j w (their conductivity terms: j w sigma on edges, sigma between
// edges and nodes, sigma / (j w) between nodes): the edge-node products
// take Y / (j w), the node-node products Y / (j w)^2.
bool dielectric_scale() { return calculation.dielectric != 0; }

// V of a face node in the time-integrated scale of the face's terms; in the
// dielectric forms from phi: (re, im) of phi / (j w). With a solution
// vector x the dielectric forms' values come as phi / j already.
void V_of_a_face_node(double omega, double *x, _NODE *n, double *re, double *im) {
  V_at_a_node_complex(omega, x, n, re, im);
  if (!dielectric_scale() || omega <= 0.0) return;
  if (x == nullptr || Phi_option == 0) {
    const double r = *re;
    *re = *im;
    *im = -r;
  }
  *re /= omega;
  *im /= omega;
}

}  // namespace

void AcrossN_in_an_impedance_element(double omega, double *x, _S_ELEMENT *s, double *point, double *A_re,
                                     double *A_im) {
  for (int c = 0; c < 3; c++) A_re[c] = A_im[c] = 0.0;
  // Face nodes with scalar potentials: the face's field is that of
  // A + grad V in every AC form (A alone depends on the gauge: under a tree
  // gauge the saturating faces of a hole beside conducting layers took 1.6
  // times the loss of their tangential H, in AC 1 and AC 4 alike).
  const bool with_nodes = Phi_gauge == 0;
  s_element_functions(s, point[0], point[1], with_nodes ? 1 : 0);
  const unsigned int bits = s->edge_directions;
  for (int k = 0; k < s->type->no_edges; k++) {
    double re = 0.0, im = 0.0;
    A_on_an_edge_complex(omega, x, s->edges[k], &re, &im);
    if (re == 0.0 && im == 0.0) continue;
    const double sign = edge_sign(&bits, k);
    for (int c = 0; c < 3; c++) {
      A_re[c] += sign * re * s_edge_shape_function[k][c];
      A_im[c] += sign * im * s_edge_shape_function[k][c];
    }
  }
  for (int k = 0; with_nodes && k < s->type->no_nodes; k++) {
    double re = 0.0, im = 0.0;
    V_of_a_face_node(omega, x, s->nodes[k], &re, &im);
    for (int c = 0; c < 3; c++) {
      A_re[c] += re * s_gradients[k][c];
      A_im[c] += im * s_gradients[k][c];
    }
  }
}

int get_surface_admittance(double omega, _S_ELEMENT *s, double *x, COMPLEX *Y) {
  const _SMAT_PROPERTY *m = s->property;
  if (m == nullptr) return 0;
  // A surface of a sliding rotor carries its currents at the slip frequency.
  const double w = omega * s_element_slip_factor(*s);
  if (m->type == SMAT_NONLINEAR_IMPEDANCE && m->prop.nonlinear_impedance != nullptr) {
    double centre[2] = {s->type->center[0], s->type->center[1]}, A_re[3], A_im[3];
    AcrossN_in_an_impedance_element(omega, x, s, centre, A_re, A_im);
    get_nonlinear_surface_admittance(w, m, A_re, A_im, Y);
    return 1;
  }
  if (m->type != SMAT_LINEAR_IMPEDANCE || m->prop.limear_impedance == nullptr) return 0;
  const LinearImpedanceProperty *p = m->prop.limear_impedance;
  const double y = std::sqrt(w * p->sigma / (2.0 * p->mu));
  Y->re = y;
  Y->im = y;
  return 1;
}

void J_in_an_impedance_element(double omega, _S_ELEMENT *s, double *point, double *J) {
  J[0] = J[1] = J[2] = 0.0;
  COMPLEX Y{0.0, 0.0};
  if (!get_surface_admittance(omega, s, nullptr, &Y)) return;
  const bool with_nodes = Phi_gauge == 0;
  s_element_functions(s, point[0], point[1], with_nodes ? 1 : 0);
  const unsigned int bits = s->edge_directions;
  for (int k = 0; k < s->type->no_edges; k++) {
    double re = 0.0, im = 0.0;
    A_on_an_edge_complex(omega, nullptr, s->edges[k], &re, &im);
    const double c = Y.re * re - Y.im * im;
    if (c == 0.0) continue;
    const double sc = edge_sign(&bits, k) * c;
    for (int a = 0; a < 3; a++) J[a] -= sc * s_edge_shape_function[k][a];
  }
  for (int k = 0; with_nodes && k < s->type->no_nodes; k++) {
    double re = 0.0, im = 0.0;
    V_of_a_face_node(omega, nullptr, s->nodes[k], &re, &im);
    const double c = Y.re * re - Y.im * im;
    if (c == 0.0) continue;
    for (int a = 0; a < 3; a++) J[a] -= c * s_gradients[k][a];
  }
}

double *assemble_impedance_matrix(double omega, double *H, int *row_head_pointers, int *index, int mode, double *x) {
  const int wanted = mode == 0 ? SMAT_LINEAR_IMPEDANCE : SMAT_NONLINEAR_IMPEDANCE;
  double M[kMaxImpedanceProducts];
  _POTENTIAL *edge_lists[12], *node_lists[9];
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (!impedance_element(*s) || s->property->type != wanted) continue;
    COMPLEX Y;
    if (!get_surface_admittance(omega, s, x, &Y)) continue;
    int count = 0;
    NeiNej_and_area_of_s_element(s, M, &count);
    for (int k = 0; k < count; k++) M[k] *= region_multi;
    const int ne = s->type->no_edges, nn = Phi_gauge == 0 ? s->type->no_nodes : 0;
    // An edge on a sliding face takes the face's grid unknowns: its couplings
    // go to the sliding block at the rotor's position.
    for (int k = 0; k < ne; k++)
      edge_lists[k] = calculation.sliding_motion == 1 && s->edges[k]->sliding_face != 0 ? nullptr
                                                                                         : s->edges[k]->potential;
    for (int k = 0; k < nn; k++) node_lists[k] = s->nodes[k]->potential;
    const unsigned int bits = s->edge_directions;
    if (nn == 0 || !dielectric_scale()) {
      add_element_matrix_to_system_matrix_complex(M, Y.re, Y.im, H, row_head_pointers, index, edge_lists, node_lists,
                                                  &bits, ne, nn, A_EDGE, PHI_NODE);
      continue;
    }
    // The edge-edge, edge-node and node-node products apart, each with its
    // factor: Y, Y / (j w), Y / (j w)^2.
    const COMPLEX factors[3] = {Y, {Y.im / omega, -Y.re / omega}, {-Y.re / (omega * omega), -Y.im / (omega * omega)}};
    for (int block = 0; block < 3; block++) {
      double part[kMaxImpedanceProducts];
      for (int i = 0, k = 0; i < ne + nn; i++)
        for (int j = 0; j <= i; j++, k++) part[k] = (i >= ne) + (j >= ne) == block ? M[k] : 0.0;
      add_element_matrix_to_system_matrix_complex(part, factors[block].re, factors[block].im, H, row_head_pointers,
                                                  index, edge_lists, node_lists, &bits, ne, nn, A_EDGE, PHI_NODE);
    }
  }
  return H;
}

double Q_in_impedance_elements(double omega, double *x, double *Q_by_material, double *Q_by_element,
                               double *Q_density) {
  for (int i = 0; i < no_smat_properties; i++) Q_by_material[i] = 0.0;
  for (int i = 0; i < no_input_s_elements; i++) Q_by_element[i] = Q_density[i] = 0.0;
  double M[kMaxImpedanceProducts], a[24], v[18], total = 0.0;
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (!impedance_element(*s)) continue;
    COMPLEX Y;
    if (!get_surface_admittance(omega, s, x, &Y)) continue;
    int count = 0;
    NeiNej_and_area_of_s_element(s, M, &count);
    const int ne = s->type->no_edges, nn = Phi_gauge == 0 ? s->type->no_nodes : 0;
    for (int k = 0; k < ne; k++) A_on_an_edge_complex(omega, x, s->edges[k], &a[2 * k], &a[2 * k + 1]);
    for (int k = 0; k < nn; k++) V_of_a_face_node(omega, x, s->nodes[k], &v[2 * k], &v[2 * k + 1]);
    const unsigned int bits = s->edge_directions;
    const double q = element_integral_quantity_complex(M, a, v, &bits, ne, nn);
    const double Q = 0.5 * omega * s_element_slip_factor(*s) * Y.im * q;
    Q_by_element[i] = Q;
    Q_density[i] = s->area > 0.0 ? Q / s->area : 0.0;
    Q_by_material[s->property - smat_properties] += Q;
    total += Q;
  }
  return total;
}
