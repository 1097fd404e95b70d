#include "assembly/non_linear_element.h"

#include "dofs/element_scatter.h"
#include "assembly/fixed_point_element_data.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"

#include <vector>

namespace {

constexpr int NL_MAX_NODES = 27, NL_MAX_EDGES = 54;

// The element as the element library reads it, with its node positions, and
// its signed edge values of the present solution.
struct LocalElement {
  double xyz[NL_MAX_NODES][3];
  int node_numbers[NL_MAX_NODES];
  _V_ELEMENT_GEOMETRY g;
  double a[NL_MAX_EDGES];
  int n;
  const GAUSSN *rule;
  const _MAT_PROPERTY *material;

  explicit LocalElement(const _V_ELEMENT *e) {
    const _V_ELEMENT_TYPE *type = e->type;
    if (type->no_nodes > NL_MAX_NODES || type->no_edges > NL_MAX_EDGES) {
      error_message("*** Error: element %d has more nodes or edges than the element buffers hold. Job stops.\n",
                    e->number);
      EXIT(1);
    }
    v_element_geometry_of(e, &g, xyz, node_numbers);
    n = type->no_edges;
    rule = *type->gauss;
    material = e->material;
    for (int i = 0; i < n; i++) a[i] = A_on_an_edge(0, e->edges[i]) * edge_sign(e->edge_directions, i);
  }

  // detJ at the local point, the curls of the edge functions and B there.
  double curls(double u, double v, double w, double (*rot)[3], double *B) const {
    const double detJ = Jacobian_and_rotations_openmp(&g, u, v, w, rot);
    B[0] = B[1] = B[2] = 0.0;
    for (int i = 0; i < n; i++)
      for (int k = 0; k < 3; k++) B[k] += a[i] * rot[i][k];
    return detJ;
  }
};

int method_of_run() { return non_linear_iteration != nullptr ? non_linear_iteration->method : 0; }

bool centre_mode() { return use_mat_property_at_gauss_points == 0; }

// The centre tangents held for the Gauss points' correction (Newton, centre
// mode), nine values an element in the order of v_elements; empty when none
// are held.
std::vector<double> held_tangents;

// The held correction tangent of the element into G, when tangents are held.
bool held_tangent(const _V_ELEMENT *element, double G[3][3]) {
  if (held_tangents.empty()) return false;
  const double *g = held_tangents.data() + 9 * (element - v_elements);
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) G[a][b] = g[3 * a + b];
  return true;
}

[[noreturn]] void no_evaluator(const _V_ELEMENT *element, const char *what) {
  const _MAT_PROPERTY *m = element->material;
  error_message("*** Error: the magnetic law %s of material %d has no %s evaluator (element %d). Job stops.\n",
                magnetic_law_name(m->magnetic->type), m->id, what, element->number);
  EXIT(1);
}

// H and G = dH/dB of the Newton law at B.
void newton_law(const _V_ELEMENT *element, const double *B, double u, double v, double w, double *H,
                double G[3][3]) {
  const _MAT_PROPERTY *m = element->material;
  if (m->magnetic->H_and_dHdB == nullptr) no_evaluator(element, "H and dH/dB");
  m->magnetic->H_and_dHdB(m, B, element, u, v, w, H, G);
}

// H - G B: the intercept of the tangent, so that H reads G B + intercept.
void intercept(const double *B, double *H, const double G[3][3]) {
  for (int a = 0; a < 3; a++) H[a] -= G[a][0] * B[0] + G[a][1] * B[1] + G[a][2] * B[2];
}

// The law step of the matrix routines (methods 0 and 2); point: the
// evaluation point of the stored-H method.
void matrix_law_step(int method, const _V_ELEMENT *element, int point, double *B, double u, double v, double w,
                     double *H, double G[3][3]) {
  if (method == 2) {
    renewal_BH_of_fix_point(element, point, B, H, G);
    intercept(B, H, G);
  } else {
    newton_law(element, B, u, v, w, H, G);
  }
}

// The law step of the residual routine.
void load_law_step(int method, const _V_ELEMENT *element, int point, const double *B, double u, double v, double w,
                   double *H) {
  double G[3][3];
  if (method == 1) {
    const _MAT_PROPERTY *m = element->material;
    if (m->magnetic->H_and_nu == nullptr) no_evaluator(element, "H and reluctivity");
    double nu[3];
    m->magnetic->H_and_nu(m, B, element, u, v, w, H, nu);
  } else if (method == 2) {
    double Bs[3];
    H_and_dHdB_in_fix_point(element, point, Bs, H, G);
    intercept(Bs, H, G);
  } else {
    newton_law(element, B, u, v, w, H, G);
  }
}

inline double nl_dot3(const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

// gr[k] = G rot[k] for the n curls.
inline void tangent_curls(int n, const double G[3][3], const double (*rot)[3], double (*gr)[3]) {
  for (int k = 0; k < n; k++)
    for (int a = 0; a < 3; a++) gr[k][a] = G[a][0] * rot[k][0] + G[a][1] * rot[k][1] + G[a][2] * rot[k][2];
}

// The change of the centre tangent in the full centre-mode Newton tangent.
// With H = H_c + G_c (B - B_c) at a Gauss point, the residual depends on the
// edge values also through G_c = dH/dB(B_c):
//   d r_i / d a_k = integral of rot_i . G_c rot_k
//                 + integral of rot_i . (dG_c/dB . rot_c_k) (B - B_c),
// rot_c the curls at the centre. The second term is v_i . rot_c_k with
// v_i[c] = integral of sum_ab rot_i[a] T[a][b][c] (B - B_c)[b], T the change
// of dH/dB of the law at B_c. It is not symmetric and vanishes on elements
// of constant curl (B = B_c everywhere).
struct CentreChange {
  bool active = false;
  double T[3][3][3];
  double rot_c[NL_MAX_EDGES][3];
  double v[NL_MAX_EDGES][3];

  void start(const _V_ELEMENT *element, int n, const double *Bc, const double *c, const double (*rot)[3]) {
    const _MAT_PROPERTY *m = element->material;
    if (m->magnetic->dHdB_change == nullptr) return;
    active = true;
    m->magnetic->dHdB_change(m, Bc, element, c[0], c[1], c[2], T);
    for (int i = 0; i < n; i++)
      for (int a = 0; a < 3; a++) rot_c[i][a] = rot[i][a], v[i][a] = 0.0;
  }

  // One Gauss point of weight c (detJ w) with the deviation d = B - B_c.
  void add(int n, double c, const double *d, const double (*rot)[3]) {
    double Td[3][3];  // Td[a][k] = sum_b T[a][b][k] d[b]
    for (int a = 0; a < 3; a++)
      for (int k = 0; k < 3; k++) Td[a][k] = c * (T[a][0][k] * d[0] + T[a][1][k] * d[1] + T[a][2][k] * d[2]);
    for (int i = 0; i < n; i++)
      for (int k = 0; k < 3; k++) v[i][k] += rot[i][0] * Td[0][k] + rot[i][1] * Td[1][k] + rot[i][2] * Td[2][k];
  }

  void into(int n, double *h) const {
    for (int i = 0; i < n; i++) {
      double *row = h + (long)i * n;
      for (int k = 0; k < n; k++) row[k] += nl_dot3(v[i], rot_c[k]);
    }
  }
};

// Newton tangent of both storage forms; full: n x n rows, else packed lower.
// The full form of Newton (method 0) in centre mode is the exact derivative
// of the element residual (CentreChange) when the law gives the change of
// its tangent; the packed form must stay symmetric and keeps the centre
// tangent alone.
void tangent_matrix(const _V_ELEMENT *element, double *h, double *r, int *count, double flag, bool full,
                    int method) {
  LocalElement e(element);
  const int n = e.n;
  const bool evaluate = method == 0 || method == 2;
  *count = full ? n * n : n * (n + 1) / 2;
  for (int k = 0; k < *count; k++) h[k] = 0.0;
  if (full || flag != 0.0)
    for (int i = 0; i < n; i++) r[i] = 0.0;
  if (!evaluate) return;
  double rot[NL_MAX_EDGES][3], gr[NL_MAX_EDGES][3];
  double Bc[3] = {0, 0, 0}, Hc[3] = {0, 0, 0}, Gc[3][3] = {};
  const bool centre = centre_mode();
  CentreChange change;
  if (centre) {
    const double *c = element->type->center;
    e.curls(c[0], c[1], c[2], rot, Bc);
    matrix_law_step(method, element, 0, Bc, c[0], c[1], c[2], Hc, Gc);
    const bool held = method == 0 && held_tangent(element, Gc);
    if (full && method == 0 && !held) change.start(element, n, Bc, c, rot);
  }
  const GAUSSN *q = e.rule;
  for (int p = 0; p < q->no_points; p++) {
    const double u = q->p[0][p], v = q->p[1][p], w = q->p[2][p];
    double B[3], H[3], Gp[3][3];
    const double detJ = e.curls(u, v, w, rot, B);
    const double(*G)[3] = Gp;
    if (!centre) {
      matrix_law_step(method, element, p, B, u, v, w, H, Gp);
    } else {
      G = Gc;
      for (int a = 0; a < 3; a++) H[a] = Hc[a];
      if (method == 0)
        for (int a = 0; a < 3; a++)
          H[a] += Gc[a][0] * (B[0] - Bc[0]) + Gc[a][1] * (B[1] - Bc[1]) + Gc[a][2] * (B[2] - Bc[2]);
    }
    const double c = detJ * q->w[p];
    if (change.active) {
      const double d[3] = {B[0] - Bc[0], B[1] - Bc[1], B[2] - Bc[2]};
      change.add(n, c, d, rot);
    }
    tangent_curls(n, G, rot, gr);
    if (full) {
      for (int i = 0; i < n; i++) {
        double *row = h + (long)i * n;
        for (int k = 0; k < n; k++) row[k] += c * nl_dot3(rot[i], gr[k]);
      }
    } else {
      long at = 0;
      for (int i = 0; i < n; i++)
        for (int k = 0; k <= i; k++) h[at++] += c * nl_dot3(rot[i], gr[k]);
    }
    if (flag != 0.0)
      for (int i = 0; i < n; i++) r[i] += c * nl_dot3(rot[i], H);
  }
  if (change.active) change.into(n, h);
}

}  // namespace

int is_non_linear_element(const _V_ELEMENT *element) {
  const _MAT_PROPERTY *m = element->material;
  return m != nullptr && m->magnetic != nullptr && m->magnetic->type != MAGNETIC_LINEAR ? 1 : 0;
}

void non_linear_element_h_matrix(const _V_ELEMENT *element, double *h, double *r, int *count, double flag) {
  tangent_matrix(element, h, r, count, flag, false, method_of_run());
}

void asymmetric_non_linear_element_h_matrix(const _V_ELEMENT *element, double *h, double *r, int *count,
                                            double flag) {
  tangent_matrix(element, h, r, count, flag, true, method_of_run());
}

void law_tangent_element_h_matrix(const _V_ELEMENT *element, double *h, int *count, bool full) {
  // Whatever method solves the steps, they solve the law itself, so the
  // law's own tangent describes how a step's solution answers a change; it
  // reads no iteration state (the stored H of method 2 is left alone).
  double r[NON_LINEAR_RESIDUAL_VALUES];
  tangent_matrix(element, h, r, count, 0.0, full, 0);
}

void non_linear_element_load(const _V_ELEMENT *element, double *r) {
  LocalElement e(element);
  const int n = e.n, method = method_of_run();
  double rot[NL_MAX_EDGES][3];
  double Hc[3] = {0, 0, 0}, Bc[3] = {0, 0, 0}, Gc[3][3] = {};
  const bool centre = centre_mode();
  // Centre mode: H corrected to first order at each Gauss point by the
  // law's tangent at the centre, as Newton's matrix routines take it, so
  // that the loads (the old level of a transient step, the line search) and
  // the iterations solve one equation, whichever method iterates it (the
  // fixed point's matrix holds another reluctivity, its polarisation the
  // rest of this same H).
  const bool corrected = centre && method != 2;
  if (centre) {
    const double *c = element->type->center;
    e.curls(c[0], c[1], c[2], rot, Bc);
    if (corrected) {
      newton_law(element, Bc, c[0], c[1], c[2], Hc, Gc);
      held_tangent(element, Gc);
    } else {
      load_law_step(method, element, 0, Bc, c[0], c[1], c[2], Hc);
    }
  }
  for (int i = 0; i < n; i++) r[i] = 0.0;
  const GAUSSN *q = e.rule;
  for (int p = 0; p < q->no_points; p++) {
    const double u = q->p[0][p], v = q->p[1][p], w = q->p[2][p];
    double B[3], H[3];
    const double detJ = e.curls(u, v, w, rot, B);
    if (corrected)
      for (int a = 0; a < 3; a++)
        H[a] = Hc[a] + Gc[a][0] * (B[0] - Bc[0]) + Gc[a][1] * (B[1] - Bc[1]) + Gc[a][2] * (B[2] - Bc[2]);
    else if (centre)
      for (int a = 0; a < 3; a++) H[a] = Hc[a];
    else
      load_law_step(method, element, p, B, u, v, w, H);
    const double c = detJ * q->w[p];
    for (int i = 0; i < n; i++) r[i] += c * nl_dot3(rot[i], H);
  }
}

void fixed_point_linear_element_h_matrix(const _V_ELEMENT *element, double *h, double *r, int *count,
                                         double flag) {
  LocalElement e(element);
  const int n = e.n;
  const _MAT_PROPERTY *m = element->material;
  if (m->magnetic->H_and_nu == nullptr) no_evaluator(element, "H and reluctivity");
  const bool vacuum = non_linear_iteration != nullptr && non_linear_iteration->fixed_point_vacuum != 0;
  double rot[NL_MAX_EDGES][3];
  double Bc[3] = {0, 0, 0}, Hc[3] = {0, 0, 0}, nuc[3] = {0, 0, 0}, Gc[3][3] = {};
  const bool centre = centre_mode();
  if (centre) {
    // The element's H is Newton's: the centre's, corrected to each Gauss
    // point by the law's tangent there. Corrected by the fixed point's own
    // reluctivity instead, the converged field would depend on it (the
    // vacuum's stiffens saturating iron against any change of B across an
    // element: a sliding run's Joule loss came 7 % above Newton's and the
    // Gauss-point law's, which agree within 0.6 %).
    const double *c = element->type->center;
    e.curls(c[0], c[1], c[2], rot, Bc);
    double H_secant[3];
    m->magnetic->H_and_nu(m, Bc, element, c[0], c[1], c[2], H_secant, nuc);
    newton_law(element, Bc, c[0], c[1], c[2], Hc, Gc);
  }
  *count = n * (n + 1) / 2;
  for (int k = 0; k < *count; k++) h[k] = 0.0;
  if (flag != 0.0)
    for (int i = 0; i < n; i++) r[i] = 0.0;
  const GAUSSN *q = e.rule;
  for (int p = 0; p < q->no_points; p++) {
    const double u = q->p[0][p], v = q->p[1][p], w = q->p[2][p];
    double B[3], H[3], nu[3], G[3];
    const double detJ = e.curls(u, v, w, rot, B);
    if (centre) {
      for (int a = 0; a < 3; a++) {
        H[a] = Hc[a] + Gc[a][0] * (B[0] - Bc[0]) + Gc[a][1] * (B[1] - Bc[1]) + Gc[a][2] * (B[2] - Bc[2]);
        nu[a] = nuc[a];
      }
    } else {
      m->magnetic->H_and_nu(m, B, element, u, v, w, H, nu);
    }
    if (vacuum) nu[0] = nu[1] = nu[2] = INV_MU0;
    calculate_G_of_fixed_point(m->magnetic->type, B, H, nu, G);
    const double c = detJ * q->w[p];
    long at = 0;
    for (int i = 0; i < n; i++)
      for (int k = 0; k <= i; k++)
        h[at++] += c * (rot[i][0] * nu[0] * rot[k][0] + rot[i][1] * nu[1] * rot[k][1] + rot[i][2] * nu[2] * rot[k][2]);
    if (flag != 0.0)
      for (int i = 0; i < n; i++) r[i] += c * nl_dot3(rot[i], G);
  }
}

void hold_centre_tangents() {
  held_tangents.clear();
  if (!centre_mode() || method_of_run() != 0) return;
  std::vector<double> held(9 * static_cast<size_t>(no_v_elements), 0.0);
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT *element = &v_elements[k];
    if (!is_non_linear_element(element)) continue;
    LocalElement e(element);
    double rot[NL_MAX_EDGES][3], Bc[3], Hc[3], Gc[3][3];
    const double *c = element->type->center;
    e.curls(c[0], c[1], c[2], rot, Bc);
    newton_law(element, Bc, c[0], c[1], c[2], Hc, Gc);
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) held[9 * static_cast<size_t>(k) + 3 * a + b] = Gc[a][b];
  }
  held_tangents.swap(held);
}

void release_centre_tangents() { held_tangents.clear(); }

bool centre_tangents_held() { return !held_tangents.empty(); }
