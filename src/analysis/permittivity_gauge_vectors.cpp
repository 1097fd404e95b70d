#include "analysis/permittivity_gauge_vectors.h"

#include <cmath>

#include "analysis/conductor_potential_gradients.h"

#include "dofs/potential.h"
#include "dofs/variables.h"
#include "mesh/meshed_model.h"
#include "solvers/solve_controls.h"
#include "solvers/solver_driver.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

using cplx = std::complex<double>;

PermittivityGaugeVectors permittivity_gauge_vectors(cplx potential_scale) {
  PermittivityGaugeVectors Z;
  Z.potential_scale = potential_scale;
  const int nodes_count = no_nodes > 0 ? no_nodes : 0;
  // On TETRA_N10E18 the phi of a column is a corner's linear hat: 1/2 at
  // the mid-side nodes beside it, whose own functions' gradients the edges
  // do not hold.
  const LinearHatNodes hats = linear_hat_nodes();
  auto kind = [&](int i) { return hats.kind.empty() ? 0 : (int)hats.kind[(size_t)i]; };
  std::vector<int> column((size_t)nodes_count, -1);
  std::vector<const _VARIABLE *> potential((size_t)nodes_count, nullptr);
  for (int i = 0; i < nodes_count; i++) {
    const _VARIABLE *v = find_variable(nodes[i].potential, PHI_NODE);
    potential[(size_t)i] = v;
    if (!(nodes[i].flags & NODE_FLAG_DIELECTRIC) || nodes[i].cyclic != nullptr || kind(i) < 0 || kind(i) == 2) continue;
    if (v != nullptr) column[(size_t)i] = 0;
  }
  // The nodes whose phi is not 0 at node i, with its value there.
  auto hats_at = [&](int i, int *at, double *value) {
    if (kind(i) != 2) {
      at[0] = i, value[0] = 1.0;
      return 1;
    }
    at[0] = hats.parent[2 * (size_t)i], at[1] = hats.parent[2 * (size_t)i + 1];
    value[0] = value[1] = 0.5;
    return 2;
  };
  // A node whose edge has no unknown of its own (a fixed or shared edge)
  // has no gauge vector of the discrete system.
  for (int e = 0; e < no_edges; e++) {
    if (find_variable(edges[e].potential, A_EDGE) != nullptr && edges[e].cyclic == nullptr) continue;
    for (const _NODE *end : {edges[e].start, edges[e].end}) {
      int at[2];
      double value[2];
      const int n = hats_at((int)(end - nodes), at, value);
      for (int k = 0; k < n; k++) column[(size_t)at[k]] = -1;
    }
  }
  std::vector<int> count;
  for (int i = 0; i < nodes_count; i++)
    if (column[(size_t)i] == 0) column[(size_t)i] = Z.count++, count.push_back(1);
  if (Z.count == 0) return Z;
  // The entries of the columns on the nodal unknowns of the mid-side nodes.
  const bool with_hats = !hats.kind.empty();
  if (with_hats) Z.potential_entries.assign((size_t)Z.count, 1);
  for (int i = 0; with_hats && i < nodes_count; i++) {
    if (kind(i) != 2 || potential[(size_t)i] == nullptr) continue;
    for (int s = 0; s < 2; s++) {
      const int j = column[(size_t)hats.parent[2 * (size_t)i + s]];
      if (j >= 0) count[(size_t)j]++, Z.potential_entries[(size_t)j]++;
    }
  }
  // The edge value of grad phi: phi(end) - phi(start), each edge once per
  // column.
  struct EdgeEntry {
    int column;
    double value;
  };
  auto edge_entries = [&](int e, EdgeEntry *out) {
    int n = 0;
    const _NODE *ends[2] = {edges[e].start, edges[e].end};
    for (int side = 0; side < 2; side++) {
      int at[2];
      double value[2];
      const int m = hats_at((int)(ends[side] - nodes), at, value);
      for (int k = 0; k < m; k++) {
        const int j = column[(size_t)at[k]];
        if (j < 0) continue;
        int q = 0;
        while (q < n && out[q].column != j) q++;
        if (q == n) out[n++] = {j, 0.0};
        out[q].value += (side == 0 ? -1.0 : 1.0) * value[k];
      }
    }
    int kept = 0;
    for (int q = 0; q < n; q++)
      if (out[q].value != 0.0) out[kept++] = out[q];
    return kept;
  };
  for (int e = 0; e < no_edges; e++) {
    EdgeEntry entry[4];
    const int n = edge_entries(e, entry);
    for (int q = 0; q < n; q++) count[(size_t)entry[q].column]++;
  }
  Z.head.assign((size_t)Z.count + 1, 0);
  for (int j = 0; j < Z.count; j++) Z.head[(size_t)j + 1] = Z.head[(size_t)j] + count[(size_t)j];
  Z.rows.resize((size_t)Z.head.back());
  Z.values.resize((size_t)Z.head.back());
  std::vector<int> fill(Z.head.begin(), Z.head.end() - 1);
  for (int i = 0; i < nodes_count; i++) {
    const int j = column[(size_t)i];
    if (j < 0) continue;
    const int k = fill[(size_t)j]++;
    Z.rows[(size_t)k] = potential[(size_t)i]->no - 1;
    Z.values[(size_t)k] = potential_scale * potential[(size_t)i]->coefficient;
  }
  for (int i = 0; with_hats && i < nodes_count; i++) {
    if (kind(i) != 2 || potential[(size_t)i] == nullptr) continue;
    for (int s = 0; s < 2; s++) {
      const int j = column[(size_t)hats.parent[2 * (size_t)i + s]];
      if (j < 0) continue;
      const int k = fill[(size_t)j]++;
      Z.rows[(size_t)k] = potential[(size_t)i]->no - 1;
      Z.values[(size_t)k] = potential_scale * 0.5 * potential[(size_t)i]->coefficient;
    }
  }
  for (int e = 0; e < no_edges; e++) {
    EdgeEntry entry[4];
    const int n = edge_entries(e, entry);
    if (n == 0) continue;
    const _VARIABLE *v = find_variable(edges[e].potential, A_EDGE);
    for (int q = 0; q < n; q++) {
      const int k = fill[(size_t)entry[q].column]++;
      Z.rows[(size_t)k] = v->no - 1;
      Z.values[(size_t)k] = entry[q].value * v->coefficient;
    }
  }
  return Z;
}

void set_potential_scale(PermittivityGaugeVectors &Z, cplx potential_scale) {
  if (potential_scale == Z.potential_scale) return;
  // Every column starts with its node entries.
  const cplx ratio = potential_scale / Z.potential_scale;
  for (int j = 0; j < Z.count; j++) {
    const int n = Z.potential_entries.empty() ? 1 : Z.potential_entries[(size_t)j];
    for (int k = 0; k < n; k++) Z.values[(size_t)Z.head[(size_t)j] + k] *= ratio;
  }
  Z.potential_scale = potential_scale;
}

ComplexRows complex_rows_of(const _SPARSE_MATRIX *A, int n, bool complex_values) {
  ComplexRows S;
  S.n = n;
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  const double *L = A->matrix_lower, *U = A->asymmetric ? A->matrix_upper : A->matrix_lower;
  // The solver's scaled values D M D back to M.
  const double *D = A->scaling == 1 && A->scaled == 1 ? A->D : nullptr;
  const int c = complex_values ? 2 : 1;
  auto value = [&](const double *a, long k, int i, int j) {
    const cplx v = complex_values ? cplx(a[c * k], a[c * k + 1]) : cplx(a[k], 0.0);
    return D != nullptr ? v / (D[i] * D[j]) : v;
  };
  std::vector<int> count((size_t)n, 0);
  for (int i = 0; i < n; i++)
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      count[(size_t)i]++;
      if (j != i) count[(size_t)j]++;
    }
  S.head.assign((size_t)n + 1, 0);
  for (int i = 0; i < n; i++) S.head[(size_t)i + 1] = S.head[(size_t)i] + count[(size_t)i];
  S.cols.resize((size_t)S.head.back());
  S.values.resize((size_t)S.head.back());
  std::vector<int> fill(S.head.begin(), S.head.end() - 1);
  for (int i = 0; i < n; i++)
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      int p = fill[(size_t)i]++;
      S.cols[(size_t)p] = j;
      S.values[(size_t)p] = value(L, k, i, j);
      if (j == i) continue;
      p = fill[(size_t)j]++;
      S.cols[(size_t)p] = i;
      S.values[(size_t)p] = value(U, k, i, j);
    }
  return S;
}

void complex_rows_product(const ComplexRows &S, const cplx *x, cplx *y) {
#pragma omp parallel for schedule(static)
  for (int i = 0; i < S.n; i++) {
    cplx s = 0.0;
    for (int p = S.head[(size_t)i]; p < S.head[(size_t)i + 1]; p++) s += S.values[(size_t)p] * x[S.cols[(size_t)p]];
    y[i] = s;
  }
}

CoarseGaugeMatrix coarse_gauge_matrix(const PermittivityGaugeVectors &Z, const ComplexRows &S) {
  CoarseGaugeMatrix C;
  C.n = Z.count;
  C.head.assign((size_t)Z.count + 1, 0);
  if (Z.count == 0) return C;
  // Z by rows: the columns that hold each unknown.
  std::vector<int> zhead((size_t)S.n + 1, 0);
  for (int r : Z.rows) zhead[(size_t)r + 1]++;
  for (int i = 0; i < S.n; i++) zhead[(size_t)i + 1] += zhead[(size_t)i];
  std::vector<int> zcol(Z.rows.size()), fill(zhead.begin(), zhead.end() - 1);
  std::vector<cplx> zval(Z.rows.size());
  for (int j = 0; j < Z.count; j++)
    for (int k = Z.head[(size_t)j]; k < Z.head[(size_t)j + 1]; k++) {
      const int p = fill[(size_t)Z.rows[(size_t)k]]++;
      zcol[(size_t)p] = j;
      zval[(size_t)p] = Z.values[(size_t)k];
    }
  // The columns of S are the rows of its transpose: S z_j as a sum over
  // the rows of S that meet z_j's unknowns, gathered by scanning those rows.
  // S is stored by full rows with both triangles; its pattern is symmetric,
  // so the rows meeting unknown u are the columns of row u.
  std::vector<cplx> y((size_t)S.n, 0.0), c((size_t)Z.count, 0.0);
  std::vector<char> in_y((size_t)S.n, 0), in_c((size_t)Z.count, 0);
  std::vector<int> touched, columns;
  for (int j = 0; j < Z.count; j++) {
    touched.clear();
    for (int k = Z.head[(size_t)j]; k < Z.head[(size_t)j + 1]; k++) {
      const int u = Z.rows[(size_t)k];
      for (int p = S.head[(size_t)u]; p < S.head[(size_t)u + 1]; p++) {
        const int r = S.cols[(size_t)p];
        if (!in_y[(size_t)r]) in_y[(size_t)r] = 1, touched.push_back(r);
      }
    }
    // y = S z_j on the touched rows (every nonzero of S z_j is among them).
    for (int r : touched) {
      cplx s = 0.0;
      for (int p = S.head[(size_t)r]; p < S.head[(size_t)r + 1]; p++) {
        const int u = S.cols[(size_t)p];
        for (int q = Z.head[(size_t)j]; q < Z.head[(size_t)j + 1]; q++)
          if (Z.rows[(size_t)q] == u) s += S.values[(size_t)p] * Z.values[(size_t)q];
      }
      y[(size_t)r] = s;
    }
    columns.clear();
    for (int r : touched) {
      for (int p = zhead[(size_t)r]; p < zhead[(size_t)r + 1]; p++) {
        const int i = zcol[(size_t)p];
        if (!in_c[(size_t)i]) in_c[(size_t)i] = 1, columns.push_back(i);
        c[(size_t)i] += zval[(size_t)p] * y[(size_t)r];
      }
      in_y[(size_t)r] = 0;
      y[(size_t)r] = 0.0;
    }
    for (int i : columns) {
      C.rows.push_back(i);
      C.values.push_back(c[(size_t)i]);
      c[(size_t)i] = 0.0;
      in_c[(size_t)i] = 0;
    }
    C.head[(size_t)j + 1] = (int)C.rows.size();
  }
  return C;
}

namespace {
void coarse_product(const CoarseGaugeMatrix &C, const cplx *x, cplx *y) {
  for (int i = 0; i < C.n; i++) y[i] = 0.0;
  for (int j = 0; j < C.n; j++)
    for (int k = C.head[(size_t)j]; k < C.head[(size_t)j + 1]; k++) y[C.rows[(size_t)k]] += C.values[(size_t)k] * x[j];
}
double norm(const std::vector<cplx> &v) {
  double s = 0.0;
  for (const cplx &a : v) s += std::norm(a);
  return std::sqrt(s);
}
cplx dotc(const std::vector<cplx> &a, const std::vector<cplx> &b) {
  cplx s = 0.0;
  for (size_t i = 0; i < a.size(); i++) s += std::conj(a[i]) * b[i];
  return s;
}
}  // namespace

bool correct_along_gauge_vectors(const PermittivityGaugeVectors &Z, const CoarseGaugeMatrix &C, const cplx *r,
                                 cplx *x, double tolerance) {
  const int m = C.n;
  if (m == 0) return false;
  std::vector<cplx> g((size_t)m, 0.0);
  for (int j = 0; j < m; j++)
    for (int k = Z.head[(size_t)j]; k < Z.head[(size_t)j + 1]; k++) g[(size_t)j] += Z.values[(size_t)k] * r[Z.rows[(size_t)k]];
  const double gn = norm(g);
  if (!(gn > 0.0)) return false;
  // Jacobi-preconditioned BiCGSTAB on C c = g.
  std::vector<cplx> d((size_t)m, 1.0);
  for (int j = 0; j < m; j++)
    for (int k = C.head[(size_t)j]; k < C.head[(size_t)j + 1]; k++)
      if (C.rows[(size_t)k] == j && std::abs(C.values[(size_t)k]) > 0.0) d[(size_t)j] = 1.0 / C.values[(size_t)k];
  std::vector<cplx> c((size_t)m, 0.0), res = g, rs = g, p((size_t)m, 0.0), v((size_t)m, 0.0), s((size_t)m),
      t((size_t)m), ph((size_t)m), sh((size_t)m);
  cplx rho = 1.0, alpha = 1.0, omega = 1.0;
  bool done = false;
  for (int it = 0; it < 20 * m + 200 && !done; it++) {
    const cplx rho1 = dotc(rs, res);
    if (std::abs(rho1) == 0.0) break;
    const cplx beta = (rho1 / rho) * (alpha / omega);
    for (int i = 0; i < m; i++) p[(size_t)i] = res[(size_t)i] + beta * (p[(size_t)i] - omega * v[(size_t)i]);
    for (int i = 0; i < m; i++) ph[(size_t)i] = d[(size_t)i] * p[(size_t)i];
    coarse_product(C, ph.data(), v.data());
    const cplx den = dotc(rs, v);
    if (std::abs(den) == 0.0) break;
    alpha = rho1 / den;
    for (int i = 0; i < m; i++) s[(size_t)i] = res[(size_t)i] - alpha * v[(size_t)i];
    if (norm(s) <= tolerance * gn) {
      for (int i = 0; i < m; i++) c[(size_t)i] += alpha * ph[(size_t)i];
      res = s;
      done = true;
      break;
    }
    for (int i = 0; i < m; i++) sh[(size_t)i] = d[(size_t)i] * s[(size_t)i];
    coarse_product(C, sh.data(), t.data());
    const cplx tt = dotc(t, t);
    omega = std::abs(tt) > 0.0 ? dotc(t, s) / tt : 0.0;
    for (int i = 0; i < m; i++) {
      c[(size_t)i] += alpha * ph[(size_t)i] + omega * sh[(size_t)i];
      res[(size_t)i] = s[(size_t)i] - omega * t[(size_t)i];
    }
    rho = rho1;
    done = norm(res) <= tolerance * gn;
    if (omega == 0.0) break;
  }
  if (!done) return false;
  for (int j = 0; j < m; j++)
    for (int k = Z.head[(size_t)j]; k < Z.head[(size_t)j + 1]; k++) x[Z.rows[(size_t)k]] += Z.values[(size_t)k] * c[(size_t)j];
  return true;
}

namespace {

// The cycles after a solve that stopped short (solution holds its iterate,
// g.b the load as given): the Galerkin step along the gauge vectors, then a
// fresh solve of the residual equation, until the residual scaled as the
// solver scales it, relative to sqrt(reference2), is below `target` or four
// cycles have run. The solution and the spent (scaled) load written back;
// iterations and error updated. Returns whether the target was met.
bool correction_cycles(GaugeCorrectedSolve &g, _SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, double *rhs,
                       double *solution, _CG_ITERATION *cg, double reference2, double target, int &iterations,
                       double &error) {
  const int n = system->n;
  const bool complex_values = system->complex != 0;
  const int c = complex_values ? 2 : 1;
  if (!g.matrix_kept) {
    g.S = complex_rows_of(A, n, complex_values);
    g.C = coarse_gauge_matrix(g.Z, g.S);
    g.matrix_kept = true;
  }
  g.x.resize((size_t)n);
  g.r.resize((size_t)n);
  for (int i = 0; i < n; i++)
    g.x[(size_t)i] = complex_values ? cplx(solution[2 * i], solution[2 * i + 1]) : cplx(solution[i], 0.0);
  // The relative residual in the solver's scaled unknowns.
  const double *D = A->scaling == 1 ? A->D : nullptr;
  auto residual = [&]() {
    complex_rows_product(g.S, g.x.data(), g.r.data());
    double rr = 0.0;
    for (int i = 0; i < n; i++) {
      g.r[(size_t)i] = g.b[(size_t)i] - g.r[(size_t)i];
      const double d = D != nullptr ? D[i] : 1.0;
      rr += std::norm(g.r[(size_t)i]) * d * d;
    }
    return reference2 > 0.0 ? std::sqrt(rr / reference2) : 0.0;
  };
  bool converged = false;
  for (int cycle = 0; cycle < 4 && !converged; cycle++) {
    residual();
    if (!correct_along_gauge_vectors(g.Z, g.C, g.r.data(), g.x.data(), 1e-12)) break;
    error = residual();
    if (error < target || !(error > 0.0)) {
      converged = true;
      break;
    }
    // The residual equation at the load's size: the solver takes a load
    // below an absolute floor for zero, which a residual of a small load
    // can be.
    const double k = 1.0 / error;
    for (int i = 0; i < n * c; i++) solution[i] = 0.0;
    for (int i = 0; i < n; i++) {
      rhs[c * i] = k * g.r[(size_t)i].real();
      if (complex_values) rhs[2 * i + 1] = k * g.r[(size_t)i].imag();
    }
    _ICCGstatus step = {0, 0.0, 0};
    sparse_matrix_solver(A, rhs, solution, system, cg, &step);
    if (!std::isfinite(step.error)) break;
    iterations += step.iterations;
    for (int i = 0; i < n; i++)
      g.x[(size_t)i] += (complex_values ? cplx(solution[2 * i], solution[2 * i + 1]) : cplx(solution[i], 0.0)) / k;
    error = residual();
    converged = error < target;
  }
  // The solution; the load left spent (scaled) as the solver leaves it.
  for (int i = 0; i < n; i++) {
    const double d = D != nullptr ? D[i] : 1.0;
    solution[c * i] = g.x[(size_t)i].real();
    rhs[c * i] = g.b[(size_t)i].real() * d;
    if (complex_values) solution[2 * i + 1] = g.x[(size_t)i].imag(), rhs[2 * i + 1] = g.b[(size_t)i].imag() * d;
  }
  return converged;
}

void keep_load(GaugeCorrectedSolve &g, const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system, const double *rhs) {
  const int n = system->n;
  const bool complex_values = system->complex != 0;
  // Fresh values (not yet scaled by the solver) may differ from the kept copy.
  if (A->scaled == 0) g.matrix_kept = false;
  g.b.resize((size_t)n);
  for (int i = 0; i < n; i++) g.b[(size_t)i] = complex_values ? cplx(rhs[2 * i], rhs[2 * i + 1]) : cplx(rhs[i], 0.0);
}

}  // namespace

void solve_with_gauge_correction(GaugeCorrectedSolve &g, _SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, double *rhs,
                                 double *solution, _CG_ITERATION *cg, _ICCGstatus *report) {
  const int n = system->n;
  keep_load(g, A, system, rhs);
  sparse_matrix_solver(A, rhs, solution, system, cg, report);
  if (report->converged != 0 || !std::isfinite(report->error)) return;
  // The reference is the load, scaled as the solver scales it.
  const double *D = A->scaling == 1 ? A->D : nullptr;
  double bb = 0.0;
  for (int i = 0; i < n; i++) {
    const double d = D != nullptr ? D[i] : 1.0;
    bb += std::norm(g.b[(size_t)i]) * d * d;
  }
  int iterations = report->iterations;
  double error = report->error;
  const bool converged = correction_cycles(g, A, system, rhs, solution, cg, bb, cg->ICCG_CONV, iterations, error);
  // The corrected solution is the kept and the last iterate: the cycles'
  // iterations count to it.
  report->iterations = report->iterations_done = iterations;
  report->error = report->last_residual = error;
  report->converged = converged ? 1 : 0;
}

SOLVER_REPORT solve_pass_with_gauge_correction(GaugeCorrectedSolve &g, _SPARSE_MATRIX *A, _SYSTEM_EQUATION *system,
                                               double *rhs, double *solution, _CG_ITERATION *cg,
                                               _ICCGstatus *outcome) {
  keep_load(g, A, system, rhs);
  SOLVER_REPORT report = sparse_matrix_solver(A, rhs, solution, system, cg, outcome);
  // Converged, nothing to do (status -1) or a residual that is not finite:
  // the solver's report stands.
  if (report.status == 1 || report.status == -1 || !std::isfinite(report.residual)) return report;
  // The pass's reference norm as the solver measured it (kept over the
  // step's passes, or renewed by this one): a residual equation solved on
  // its own would be measured against itself.
  const double reference2 = cg->rhs_norm2;
  // At least as tight as any inner tolerance the solvers apply to a pass:
  // ICCG_CONV, or, when the loop tests the flux density (where the inner
  // tolerance may fall below ICCG_CONV), the smaller of ICCG_CONV_RATIO and
  // 0.01 times the start residual.
  double target = cg->ICCG_CONV;
  if (cg->nonlinear_mode == 1 && cg->newton.flux_density_test != 0) {
    const double ratio = cg->newton.ratio < 0.01 ? cg->newton.ratio : 0.01;
    if (ratio * report.initial_residual < target) target = ratio * report.initial_residual;
  }
  const int nonlinear_mode = cg->nonlinear_mode, renew = cg->renew_rhs_norm;
  double *const norm_vector = cg->norm_vector;
  cg->nonlinear_mode = 0;
  cg->norm_vector = nullptr;
  cg->renew_rhs_norm = 1;
  int iterations = report.iterations;
  double error = report.residual;
  const bool converged =
      correction_cycles(g, A, system, rhs, solution, cg, reference2, target, iterations, error);
  cg->nonlinear_mode = nonlinear_mode;
  cg->norm_vector = norm_vector;
  cg->renew_rhs_norm = renew;
  cg->rhs_norm2 = reference2;
  // The figures of the whole solve; its start residual is the pass's.
  // The corrected solution is the kept and the last iterate.
  report.status = converged ? 1 : report.status;
  report.residual = report.last_residual = error;
  report.iterations = report.iterations_done = iterations;
  cg->status = report.status;
  cg->residual = cg->last_residual = report.residual;
  cg->iterations = cg->iterations_done = report.iterations;
  cg->initial_residual = report.initial_residual;
  if (outcome != nullptr) {
    outcome->iterations = outcome->iterations_done = iterations;
    outcome->error = outcome->last_residual = error;
    outcome->converged = converged ? 1 : 0;
  }
  return report;
}
