#include "assembly/ac_non_linear_element.h"

#include <omp.h>

#include <cmath>
#include <vector>

#include "dofs/element_scatter.h"
#include "assembly/non_linear_element.h"
#include "dofs/potential.h"
#include "mesh/element_geometry.h"
#include "solvers/system_equation.h"
#include "core/exit.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/element_controls.h"
#include "core/thread_settings.h"
#include "core/vector.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "materials/hysteresis_laws.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"

namespace {

constexpr int MAX_NODES = 27, MAX_EDGES = 54;

// cos and sin of the phase samples.
std::vector<double> sample_cos, sample_sin;
}  // namespace

// B, H (3 per sample) and dH/dB (9 per sample, row by row) of the samples
// of one point.
struct AcPointSamples {
  std::vector<double> B, H, G;
  std::vector<double> walk;  // the hysteresis laws' work array
};

namespace {

// The samples of the serial routines.
AcPointSamples serial_samples;

// The element with its node positions and its signed complex edge values.
struct ComplexElement {
  double xyz[MAX_NODES][3];
  int node_numbers[MAX_NODES];
  _V_ELEMENT_GEOMETRY g;
  double re[MAX_EDGES], im[MAX_EDGES];
  int n;

  explicit ComplexElement(const _V_ELEMENT *e) {
    const _V_ELEMENT_TYPE *type = e->type;
    if (type->no_nodes > MAX_NODES || type->no_edges > MAX_EDGES) {
      error_message("*** Error: element %d has more nodes or edges than the element buffers hold. Job stops.\n",
                    e->number);
      EXIT(1);
    }
    v_element_geometry_of(e, &g, xyz, node_numbers);
    n = type->no_edges;
    for (int i = 0; i < n; i++) {
      double a = 0.0, b = 0.0;
      A_on_an_edge_complex(0.0, solution, e->edges[i], &a, &b);
      const double s = edge_sign(e->edge_directions, i);
      re[i] = s * a;
      im[i] = s * b;
    }
  }

  // detJ, the curls and the complex B (real and imaginary part) at a point.
  double curls(double u, double v, double w, double (*rot)[3], double *Br, double *Bi) const {
    const double detJ = Jacobian_and_rotations_openmp(&g, u, v, w, rot);
    for (int k = 0; k < 3; k++) Br[k] = Bi[k] = 0.0;
    for (int i = 0; i < n; i++)
      for (int k = 0; k < 3; k++) {
        Br[k] += re[i] * rot[i][k];
        Bi[k] += im[i] * rot[i][k];
      }
    return detJ;
  }
};

// First harmonic of H and the tangent of one evaluation point.
struct PointHarmonics {
  double Hr[3], Hi[3];  // H1 = Hr + j Hi
  double G[3][3];       // the real symmetric tangent
  double M[3][3];       // the iteration's matrix: G (Newton) or the fixed point's reluctivity
};

// The fixed-point methods (NON_LINEAR_METHOD 1 and -1) iterate the same
// first-harmonic equations as Newton with another matrix: the period mean
// of the law's own (secant) reluctivity, or the vacuum's.
bool fixed_point_run() { return non_linear_iteration != nullptr && non_linear_iteration->method == 1; }
bool fixed_point_vacuum() { return fixed_point_run() && non_linear_iteration->fixed_point_vacuum != 0; }

// |S| = V |L| V^T of a real symmetric 3 x 3 matrix.
void symmetric_abs3(const double S[3][3], double out[3][3]) {
  double l[3], v[3][3];
  symmetric_eigen3(S, l, v);
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) {
      double m = 0.0;
      for (int e = 0; e < 3; e++) m += v[i][e] * std::fabs(l[e]) * v[k][e];
      out[i][k] = m;
    }
}

// The trace of one element pass: the samples and harmonics of its last point.
struct Trace {
  std::vector<double> rows;  // per sample: B x y z, H x y z, dH/dB xx yy zz
  double B1[6], H1[6], G1[6];
};
// The routines are serial (they write the check file): one trace buffer,
// sized once for the samples, serves every element.
Trace element_trace;

void law(const _V_ELEMENT *element, const double *B, double u, double v, double w, double *H, double G[3][3]) {
  const _MAT_PROPERTY *m = element->material;
  if (m->magnetic->H_and_dHdB == nullptr) {
    error_message("*** Error: the magnetic law %s of material %d has no H and dH/dB evaluator (element %d). Job "
                  "stops.\n",
                  magnetic_law_name(m->magnetic->type), m->id, element->number);
    EXIT(1);
  }
  m->magnetic->H_and_dHdB(m, B, element, u, v, w, H, G);
}

// The iteration's matrix of a point whose samples (sample_B) and tangent are
// set: the tangent for Newton; for the fixed point the vacuum reluctivity or
// the period mean of the law's per-axis reluctivity.
void iteration_matrix(const _V_ELEMENT *element, double u, double v, double w, const AcPointSamples &samples,
                      PointHarmonics &out) {
  if (!fixed_point_run()) {
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) out.M[a][b] = out.G[a][b];
    return;
  }
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) out.M[a][b] = 0.0;
  if (fixed_point_vacuum()) {
    for (int a = 0; a < 3; a++) out.M[a][a] = INV_MU0;
    return;
  }
  const _MAT_PROPERTY *m = element->material;
  if (m->magnetic->H_and_nu == nullptr) {
    error_message("*** Error: the magnetic law %s of material %d has no reluctivity evaluator for the fixed-point "
                  "method (element %d). Job stops.\n",
                  magnetic_law_name(m->magnetic->type), m->id, element->number);
    EXIT(1);
  }
  const int N = (int)sample_cos.size();
  for (int j = 0; j < N; j++) {
    double H[3], nu[3];
    m->magnetic->H_and_nu(m, &samples.B[3 * j], element, u, v, w, H, nu);
    for (int a = 0; a < 3; a++) out.M[a][a] += nu[a] / N;
  }
}

// Samples the law over the period at the phasor B = Br + j Bi.
void sample_point(const _V_ELEMENT *element, const double *Br, const double *Bi, double u, double v, double w,
                  PointHarmonics &out, Trace *trace, bool with_matrix, AcPointSamples &samples) {
  std::vector<double> &sample_B = samples.B, &sample_H = samples.H, &sample_G = samples.G;
  const int N = (int)sample_cos.size();
  for (int a = 0; a < 3; a++) {
    out.Hr[a] = out.Hi[a] = 0.0;
    for (int b = 0; b < 3; b++) out.G[a][b] = 0.0;
  }
  double g1r[3] = {0, 0, 0}, g1i[3] = {0, 0, 0};
  double G2r[3][3] = {}, G2i[3][3] = {};  // second harmonic of dH/dB, (1/N) sum G e^{-2j phi}
  if (trace != nullptr && trace->rows.size() != (size_t)N * 9) trace->rows.assign((size_t)N * 9, 0.0);
  // The flux density of every sample, then the law's field there: sample
  // by sample, or, for a hysteresis law, along the closed path of the
  // period in its steady state.
  sample_B.resize(3 * (size_t)N);
  sample_H.resize(3 * (size_t)N);
  sample_G.resize(9 * (size_t)N);
  for (int j = 0; j < N; j++)
    for (int a = 0; a < 3; a++) sample_B[3 * j + a] = Br[a] * sample_cos[j] - Bi[a] * sample_sin[j];
  if (hysteresis_law(element->material)) {
    hysteresis_periodic_response(element->material, element, u, v, w, N, sample_B.data(), sample_H.data(),
                                 sample_G.data(), samples.walk);
  } else {
    for (int j = 0; j < N; j++) {
      double G[3][3];
      law(element, &sample_B[3 * j], u, v, w, &sample_H[3 * j], G);
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) sample_G[9 * j + 3 * a + b] = G[a][b];
    }
  }
  for (int j = 0; j < N; j++) {
    const double c = sample_cos[j], s = sample_sin[j];
    const double *B = &sample_B[3 * j], *H = &sample_H[3 * j];
    double G[3][3];
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) G[a][b] = sample_G[9 * j + 3 * a + b];
    for (int a = 0; a < 3; a++) {
      out.Hr[a] += H[a] * c;
      out.Hi[a] -= H[a] * s;
      for (int b = 0; b < 3; b++) {
        out.G[a][b] += G[a][b];
        G2r[a][b] += G[a][b] * (c * c - s * s);
        G2i[a][b] -= G[a][b] * (2.0 * s * c);
      }
    }
    if (trace != nullptr) {
      double *row = &trace->rows[(size_t)j * 9];
      for (int a = 0; a < 3; a++) {
        row[a] = B[a];
        row[3 + a] = H[a];
        row[6 + a] = G[a][a];
        g1r[a] += G[a][a] * c;
        g1i[a] -= G[a][a] * s;
      }
    }
  }
  const double two = N > 0 ? 2.0 / N : 0.0, one = N > 0 ? 1.0 / N : 0.0;
  for (int a = 0; a < 3; a++) {
    out.Hr[a] *= two;
    out.Hi[a] *= two;
  }
  // Tangent: the period mean G0 of dH/dB plus the modulus of its second
  // harmonic G2 = |G2| e^{2j theta}, theta the phase of B (B.B = |B.B|
  // e^{2j theta}, unconjugated). dH1 = G0 dB + G2 conj(dB) is not complex
  // linear; G0 + |G2| is its stiffness along the amplitude of B (the
  // derivative of |H1| by |B|), the largest over the phases of dB, so that
  // no correction overshoots. A constant dH/dB has G2 = 0.
  double rr = 0.0, ri = 0.0;
  for (int a = 0; a < 3; a++) {
    rr += Br[a] * Br[a] - Bi[a] * Bi[a];
    ri += 2.0 * Br[a] * Bi[a];
  }
  const double rho = std::hypot(rr, ri);
  const double pr = rho > 0.0 ? rr / rho : 1.0, pi = rho > 0.0 ? ri / rho : 0.0;
  double S[3][3], M2[3][3];
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      const double gr = 0.5 * (G2r[a][b] + G2r[b][a]), gi = 0.5 * (G2i[a][b] + G2i[b][a]);
      S[a][b] = one * (gr * pr + gi * pi);
    }
  symmetric_abs3(S, M2);
  for (int a = 0; a < 3; a++)
    for (int b = 0; b <= a; b++) {
      const double m = 0.5 * one * (out.G[a][b] + out.G[b][a]) + 0.5 * (M2[a][b] + M2[b][a]);
      out.G[a][b] = out.G[b][a] = m;
    }
  if (with_matrix) iteration_matrix(element, u, v, w, samples, out);
  if (trace != nullptr) {
    for (int a = 0; a < 3; a++) {
      trace->B1[2 * a] = Br[a];
      trace->B1[2 * a + 1] = Bi[a];
      trace->H1[2 * a] = out.Hr[a];
      trace->H1[2 * a + 1] = out.Hi[a];
      trace->G1[2 * a] = two * g1r[a];
      trace->G1[2 * a + 1] = two * g1i[a];
    }
  }
}

void write_trace(const Trace &t) {
  const size_t N = t.rows.size() / 9;
  for (size_t j = 0; j < N; j++) {
    const double *r = &t.rows[j * 9];
    check_printf("   (%e   %e   %e),   (%e   %e   %e),   (%e   %e   %e)\n", r[0], r[1], r[2], r[3], r[4], r[5], r[6],
                 r[7], r[8]);
  }
  check_flush();
  check_printf("   [%e   %e]   [%e   %e]   [%e   %e]   [%e   %e]   [%e   %e]   [%e   %e]   [%e   %e]   [%e   %e]   "
               "[%e   %e]\n",
               t.B1[0], t.B1[1], t.B1[2], t.B1[3], t.B1[4], t.B1[5], t.H1[0], t.H1[1], t.H1[2], t.H1[3], t.H1[4],
               t.H1[5], t.G1[0], t.G1[1], t.G1[2], t.G1[3], t.G1[4], t.G1[5]);
  check_flush();
}

inline double dot3(const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

// The element pass: h (packed tangent, may be null) and r (2n doubles).
void element_pass(const _V_ELEMENT *element, double *h, double *r, int *count, Trace *trace,
                  AcPointSamples &samples) {
  ComplexElement e(element);
  const int n = e.n;
  if (count != nullptr) *count = n * (n + 1) / 2;
  if (h != nullptr)
    for (int k = 0; k < n * (n + 1) / 2; k++) h[k] = 0.0;
  for (int i = 0; i < 2 * n; i++) r[i] = 0.0;
  double rot[MAX_EDGES][3], gr[MAX_EDGES][3];
  const bool centre = use_mat_property_at_gauss_points == 0;
  PointHarmonics c{};
  double Bcr[3] = {0, 0, 0}, Bci[3] = {0, 0, 0};
  const GAUSSN *q = *element->type->gauss;
  if (centre) {
    const double *x = element->type->center;
    e.curls(x[0], x[1], x[2], rot, Bcr, Bci);
    sample_point(element, Bcr, Bci, x[0], x[1], x[2], c, trace, h != nullptr, samples);
  }
  for (int p = 0; p < q->no_points; p++) {
    const double u = q->p[0][p], v = q->p[1][p], w = q->p[2][p];
    double Br[3], Bi[3];
    const double detJ = e.curls(u, v, w, rot, Br, Bi);
    PointHarmonics at;
    if (centre) {
      at = c;
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
          at.Hr[a] += c.G[a][b] * (Br[b] - Bcr[b]);
          at.Hi[a] += c.G[a][b] * (Bi[b] - Bci[b]);
        }
    } else {
      sample_point(element, Br, Bi, u, v, w, at, p == q->no_points - 1 ? trace : nullptr, h != nullptr, samples);
    }
    const double f = detJ * q->w[p];
    for (int i = 0; i < n; i++) {
      r[2 * i] += f * dot3(rot[i], at.Hr);
      r[2 * i + 1] += f * dot3(rot[i], at.Hi);
    }
    if (h == nullptr) continue;
    for (int k = 0; k < n; k++)
      for (int a = 0; a < 3; a++) gr[k][a] = dot3(at.M[a], rot[k]);
    long pos = 0;
    for (int i = 0; i < n; i++)
      for (int k = 0; k <= i; k++) h[pos++] += f * dot3(rot[i], gr[k]);
  }
}

// rhs[2(e - 1) + part] -= r[2i + part] s_i c region_multi over the A_EDGE
// entries of the local edges.
void subtract_element_vector(const _V_ELEMENT *el, const double *r, double *rhs) {
  const int n = el->type->no_edges;
  for (int i = 0; i < n; i++) {
    const _POTENTIAL *p = el->edges[i]->potential;
    if (potential_count(p) == 0) continue;
    const double s = edge_sign(el->edge_directions, i) * region_multi;
    for (int a = 0; a < p->count; a++) {
      const _VARIABLE &va = p->variables[a];
      if (va.type != A_EDGE) continue;
      const long at = 2L * (va.no - 1);
      rhs[at] -= r[2 * i] * s * va.coefficient;
      rhs[at + 1] -= r[2 * i + 1] * s * va.coefficient;
    }
  }
}

}  // namespace

void set_AC_phase_samples(int N, double initial, double interval) {
  sample_cos.assign((size_t)(N > 0 ? N : 0), 0.0);
  sample_sin.assign((size_t)(N > 0 ? N : 0), 0.0);
  for (int j = 0; j < N; j++) {
    const double phi = initial + j * interval;
    sample_cos[j] = std::cos(phi);
    sample_sin[j] = std::sin(phi);
  }
}

void clear_AC_phase_samples() {
  std::vector<double>().swap(sample_cos);
  std::vector<double>().swap(sample_sin);
  std::vector<double>().swap(element_trace.rows);
  serial_samples = AcPointSamples{};
}

int AC_phase_sample_count() { return (int)sample_cos.size(); }

void non_linear_AC_element_h_matrix(double, const _V_ELEMENT *element, double *h, double *r, int *count) {
  // The trace (N + 1 lines per element and pass) is a debugging listing: it
  // goes to the check file only with the MESH print switch.
  const bool traced = print_out.MESH != 0;
  element_pass(element, h, r, count, traced ? &element_trace : nullptr, serial_samples);
  if (traced) write_trace(element_trace);
}

void non_linear_complex_element_load(double, const _V_ELEMENT *element, double *r) {
  element_pass(element, nullptr, r, nullptr, nullptr, serial_samples);
}

namespace {

// The tangent h (n(n+1)/2 values, times region_multi here) of element el
// into the complex values `lower` (and `upper`, when not null).
void add_AC_tangent(const _V_ELEMENT *el, double *h, int count, const _MATRIX_PROFILE *profile, double *lower,
                    double *upper) {
  _POTENTIAL *lists[NON_LINEAR_RESIDUAL_VALUES];
  const int n = el->type->no_edges;
  for (int i = 0; i < n; i++) lists[i] = el->edges[i]->potential;
  for (int i = 0; i < count; i++) h[i] *= region_multi;
  add_element_matrix_to_system_matrix_complex(h, 1.0, 0.0, lower, profile->row_head_pointers, profile->index, lists,
                                              nullptr, el->edge_directions, n, 0, A_EDGE, A_EDGE);
  // The tangent is symmetric: the same values in the upper half.
  if (upper != nullptr)
    add_element_matrix_to_system_matrix_complex(h, 1.0, 0.0, upper, profile->row_head_pointers, profile->index,
                                                lists, nullptr, el->edge_directions, n, 0, A_EDGE, A_EDGE);
}

// One pass over the nonlinear elements on numthreads threads: the tangents
// into matrix (null: the loads alone) and the loads subtracted from rhs.
// Thread t takes the t-th block of the nonlinear elements in ascending order
// into its own copies (thread 0 into the system's arrays); the copies are
// then added to the system's in thread order and cleared.
void threaded_AC_pass(_SPARSE_MATRIX *matrix, double *rhs, int n, AcPassCopies &copies) {
  solver_team_prepare();
  const int T = numthreads;
  int N = 0;
  for (int k = 0; k < no_v_elements; k++) N += is_non_linear_element(&v_elements[k]);
  const long m = matrix != nullptr ? 2L * sparse_matrix_positions(matrix) : 0;
  const long v = 2L * n;
  double *upper = matrix != nullptr && matrix->asymmetric ? matrix->matrix_upper : nullptr;
  copies.prepare(T, m, upper != nullptr, v);
  const int sampled = AC_phase_sample_count();
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num();
    AcPointSamples &samples = copies.samples[t];
    samples.B.reserve(3 * (size_t)sampled);
    samples.H.reserve(3 * (size_t)sampled);
    samples.G.reserve(9 * (size_t)sampled);
    double *my_lower = nullptr, *my_upper = nullptr, *my_rhs = rhs;
    if (matrix != nullptr) {
      my_lower = t == 0 ? matrix->matrix_lower : copies.lower.data() + (t - 1) * m;
      if (upper != nullptr) my_upper = t == 0 ? upper : copies.upper.data() + (t - 1) * m;
    }
    if (t > 0) {
      my_rhs = copies.rhs.data() + (t - 1) * v;
      for (long k = 0; k < v; k++) my_rhs[k] = 0.0;
    }
    double h[NON_LINEAR_PACKED_VALUES], r[2 * NON_LINEAR_RESIDUAL_VALUES];
    int first = 0, end = 0;
    solver_block_range(N, T, t, &first, &end);
    int rank = 0;
    for (int k = 0; k < no_v_elements && rank < end; k++) {
      const _V_ELEMENT *el = &v_elements[k];
      if (!is_non_linear_element(el)) continue;
      if (rank++ < first) continue;
      int count = 0;
      element_pass(el, matrix != nullptr ? h : nullptr, r, &count, nullptr, samples);
      subtract_element_vector(el, r, my_rhs);
      if (matrix != nullptr) add_AC_tangent(el, h, count, matrix->profile, my_lower, my_upper);
    }
  }
  if (T < 2) return;
  if (matrix != nullptr) {
#pragma omp parallel for num_threads(T) schedule(static)
    for (long p = 0; p < m; p++) {
      for (int k = 1; k < T; k++) {
        double *slice = copies.lower.data() + (k - 1) * m;
        matrix->matrix_lower[p] += slice[p];
        slice[p] = 0.0;
      }
      if (upper != nullptr)
        for (int k = 1; k < T; k++) {
          double *slice = copies.upper.data() + (k - 1) * m;
          upper[p] += slice[p];
          slice[p] = 0.0;
        }
    }
  }
#pragma omp parallel for num_threads(T) schedule(static)
  for (long i = 0; i < v; i++) {
    double s = 0.0;
    for (int k = 1; k < T; k++) s += copies.rhs[(k - 1) * v + i];
    rhs[i] += s;
  }
}

}  // namespace

void AcPassCopies::prepare(int threads, long matrix_values, bool with_upper, long rhs_values) {
  const size_t copies = threads > 1 ? (size_t)(threads - 1) : 0;
  // The matrix copies stay cleared between passes (the reduction clears them).
  if (lower.size() != copies * matrix_values) lower.assign(copies * matrix_values, 0.0);
  if (upper.size() != (with_upper ? copies * matrix_values : 0)) upper.assign(with_upper ? copies * matrix_values : 0, 0.0);
  if (rhs.size() != copies * rhs_values) rhs.assign(copies * rhs_values, 0.0);
  if ((int)samples.size() != threads) samples.assign(threads > 0 ? threads : 0, AcPointSamples{});
}

AcPassCopies::AcPassCopies() = default;
AcPassCopies::~AcPassCopies() = default;

bool AC_passes_on_threads() {
  return parallel_type == 1 && parallelOption == 0 && numthreads > 1 && print_out.MESH == 0;
}

void assemble_non_linear_AC_matrix(double omega, _SPARSE_MATRIX *matrix, double *rhs, double *) {
  double h[NON_LINEAR_PACKED_VALUES], r[2 * NON_LINEAR_RESIDUAL_VALUES];
  double *upper = matrix->asymmetric ? matrix->matrix_upper : nullptr;
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT *el = &v_elements[k];
    if (!is_non_linear_element(el)) continue;
    int count = 0;
    non_linear_AC_element_h_matrix(omega, el, h, r, &count);
    subtract_element_vector(el, r, rhs);
    add_AC_tangent(el, h, count, matrix->profile, matrix->matrix_lower, upper);
  }
}

void assemble_non_linear_AC_matrix_on_threads(_SPARSE_MATRIX *matrix, double *rhs, int n, AcPassCopies &copies) {
  threaded_AC_pass(matrix, rhs, n, copies);
}

void non_linear_complex_residual(double omega, double *, double *res) {
  double r[2 * NON_LINEAR_RESIDUAL_VALUES];
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT *el = &v_elements[k];
    if (!is_non_linear_element(el)) continue;
    non_linear_complex_element_load(omega, el, r);
    subtract_element_vector(el, r, res);
  }
}

void non_linear_complex_residual_on_threads(double *res, int n, AcPassCopies &copies) {
  threaded_AC_pass(nullptr, res, n, copies);
}
