#include "analysis/permittivity_gauge_vectors.h"

#include <cmath>

#include "dofs/potential.h"
#include "dofs/variables.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

using cplx = std::complex<double>;

PermittivityGaugeVectors permittivity_gauge_vectors(double w) {
  PermittivityGaugeVectors Z;
  const int nodes_count = no_nodes > 0 ? no_nodes : 0;
  std::vector<int> column((size_t)nodes_count, -1);
  std::vector<const _VARIABLE *> potential((size_t)nodes_count, nullptr);
  for (int i = 0; i < nodes_count; i++) {
    if (!(nodes[i].flags & NODE_FLAG_DIELECTRIC) || nodes[i].cyclic != nullptr) continue;
    const _VARIABLE *v = find_variable(nodes[i].potential, PHI_NODE);
    if (v != nullptr) potential[(size_t)i] = v, column[(size_t)i] = 0;
  }
  // A node whose edge has no unknown of its own (a fixed or shared edge)
  // has no gauge vector of the discrete system.
  for (int e = 0; e < no_edges; e++) {
    if (find_variable(edges[e].potential, A_EDGE) != nullptr && edges[e].cyclic == nullptr) continue;
    column[(size_t)(edges[e].start - nodes)] = -1;
    column[(size_t)(edges[e].end - nodes)] = -1;
  }
  std::vector<int> count;
  for (int i = 0; i < nodes_count; i++)
    if (column[(size_t)i] == 0) column[(size_t)i] = Z.count++, count.push_back(1);
  if (Z.count == 0) return Z;
  for (int e = 0; e < no_edges; e++) {
    const int s = (int)(edges[e].start - nodes), t = (int)(edges[e].end - nodes);
    if (column[(size_t)s] >= 0) count[(size_t)column[(size_t)s]]++;
    if (column[(size_t)t] >= 0) count[(size_t)column[(size_t)t]]++;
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
    Z.values[(size_t)k] = cplx(0.0, -w) * potential[(size_t)i]->coefficient;
  }
  // The edge value of grad phi: phi(end) - phi(start).
  for (int e = 0; e < no_edges; e++) {
    const int s = (int)(edges[e].start - nodes), t = (int)(edges[e].end - nodes);
    const _VARIABLE *v = find_variable(edges[e].potential, A_EDGE);
    for (int side = 0; side < 2; side++) {
      const int j = column[(size_t)(side == 0 ? s : t)];
      if (j < 0) continue;
      const int k = fill[(size_t)j]++;
      Z.rows[(size_t)k] = v->no - 1;
      Z.values[(size_t)k] = (side == 0 ? -1.0 : 1.0) * v->coefficient;
    }
  }
  return Z;
}

ComplexRows complex_rows_of(const _SPARSE_MATRIX *A, int n) {
  ComplexRows S;
  S.n = n;
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  const double *L = A->matrix_lower, *U = A->asymmetric ? A->matrix_upper : A->matrix_lower;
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
      S.values[(size_t)p] = cplx(L[2 * k], L[2 * k + 1]);
      if (j == i) continue;
      p = fill[(size_t)j]++;
      S.cols[(size_t)p] = i;
      S.values[(size_t)p] = cplx(U[2 * k], U[2 * k + 1]);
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
