#include "analysis/quadratic_potential_correction.h"

#include <algorithm>
#include <cmath>

#include "analysis/conductor_potential_gradients.h"
#include "dofs/potential.h"
#include "mesh/meshed_model.h"
#include "solvers/solve_controls.h"
#include "solvers/sparse_matrix.h"

void mark_every_potential(QuadraticPotentials &q, int size) {
  q = QuadraticPotentials();
  if (size <= 0) return;
  q.place.assign((size_t)size, -1);
  for (int k = 0; k < no_nodes; k++) {
    const _POTENTIAL *p = nodes[k].potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type == PHI_NODE && v.no >= 1 && v.no <= size) q.place[(size_t)v.no - 1] = 0;
    }
  }
  for (int u = 0; u < size; u++)
    if (q.place[(size_t)u] >= 0) {
      q.place[(size_t)u] = (int)q.candidates.size();
      q.candidates.push_back(u);
    }
  if (q.candidates.empty()) q.place.clear();
  q.right_hand_side_only = true;
}

bool mark_quadratic_potentials(QuadraticPotentials &q, int size, bool others_field) {
  q = QuadraticPotentials();
  const LinearHatNodes hats = linear_hat_nodes();
  if (hats.kind.empty() || size <= 0) return true;
  // Per nodal unknown, the kinds of node that hold it: 1 mid-side nodes of
  // TETRA_N10E18, 2 their corners, 4 nodes of other elements only, 8 nodes
  // of no single kind.
  std::vector<signed char> held((size_t)size, 0);
  bool single_rule = true;
  for (int k = 0; k < no_nodes; k++) {
    const _POTENTIAL *p = nodes[k].potential;
    const signed char kind = hats.kind[(size_t)k];
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type != PHI_NODE || v.no < 1 || v.no > size) continue;
      if (kind < 0) single_rule = false;
      held[(size_t)v.no - 1] |= kind == 2 ? 1 : kind == 1 ? 2 : kind == 0 ? 4 : 8;
    }
  }
  q.place.assign((size_t)size, -1);
  for (int u = 0; u < size; u++) {
    const signed char h = held[(size_t)u];
    const bool corrected = h == 1, other = others_field && h == 4;
    if (others_field && (h & 4) != 0 && h != 4) single_rule = false;
    if (!corrected && !other) continue;
    q.place[(size_t)u] = (int)q.candidates.size();
    q.candidates.push_back(u);
    if (others_field) q.rule.push_back(other ? 1 : 0);
  }
  if (q.candidates.empty()) q.place.clear();
  return single_rule;
}

void quadratic_potential_rows(QuadraticPotentials &q, const QuadraticPotentialTerms &t) {
  q.unknowns.clear();
  q.local.clear();
  q.heads.clear();
  q.columns.clear();
  q.values.clear();
  q.diagonal.clear();
  q.coupling_rows.clear();
  q.coupling_columns.clear();
  q.coupling_values.clear();
  q.row_edge_share = 0.0;
  if (q.candidates.empty() || t.profile == nullptr) return;
  const int rows = std::min(t.n, t.profile->n);
  const int *rp = t.profile->row_head_pointers, *index = t.profile->index;
  const double *T_up = t.T_upper != nullptr ? t.T_upper : t.T_lower;
  const double *D_up = t.D_upper != nullptr ? t.D_upper : t.D_lower;
  const double *R_up = t.R_upper != nullptr ? t.R_upper : t.R_lower;
  // The period's operator at (i, j): c2 T + c3 (R + D), R on edge columns
  // only. Lower values hold (i, j) of row i, upper ones (j, i); the
  // diagonal is read from the upper values, as the steps' products do.
  auto entry = [&](int k, int column, bool upper) {
    const double T = upper ? T_up[k] : t.T_lower[k];
    const double D = upper ? D_up[k] : t.D_lower[k];
    const double R = t.edge_column[column] ? (upper ? R_up[k] : t.R_lower[k]) : 0.0;
    return t.c2 * T + t.c3 * (R + D);
  };
  auto candidate = [&](int u) { return u >= 0 && u < (int)q.place.size() && q.place[(size_t)u] >= 0; };
  // The candidates that a conductor's rows reach: a positive diagonal
  // (the conduction current of its potential). Elsewhere (permittivity
  // without conductivity) a steady potential drives nothing over the period
  // and the potential is left alone.
  q.local.assign((size_t)t.n, -1);
  for (int i = 0; i < rows; i++) {
    const int d = rp[i + 1] - 1;
    if (!candidate(i) || d < rp[i] || index[d] - 1 != i) continue;
    const double diagonal = entry(d, i, true);
    if (!(diagonal > 0.0)) continue;
    q.local[(size_t)i] = (int)q.unknowns.size();
    q.unknowns.push_back(i);
    q.diagonal.push_back(diagonal);
  }
  const size_t m = q.unknowns.size();
  if (m == 0) return;
  // The block in both triangles: count, then fill.
  std::vector<int> count(m + 1, 0);
  for (int i = 0; i < rows; i++)
    for (int k = rp[i]; k < rp[i + 1] - 1; k++) {
      const int j = index[k] - 1;
      const int li = q.local[(size_t)i], lj = q.local[(size_t)j];
      if (li >= 0 && lj >= 0) {
        count[(size_t)li + 1]++;
        count[(size_t)lj + 1]++;
      }
    }
  q.heads.assign(m + 1, 0);
  for (size_t a = 0; a < m; a++) q.heads[a + 1] = q.heads[a] + count[a + 1];
  q.columns.assign((size_t)q.heads[m], 0);
  q.values.assign((size_t)q.heads[m], 0.0);
  std::vector<int> at(q.heads.begin(), q.heads.end() - 1);
  // The nodal rows' entries in the other columns, against their diagonal.
  double off = 0.0, largest = 0.0;
  for (size_t a = 0; a < m; a++) largest = std::max(largest, q.diagonal[a]);
  for (int i = 0; i < rows; i++)
    for (int k = rp[i]; k < rp[i + 1] - 1; k++) {
      const int j = index[k] - 1;
      const int li = q.local[(size_t)i], lj = q.local[(size_t)j];
      if (li >= 0 && lj >= 0) {
        q.columns[(size_t)at[(size_t)li]] = lj;
        q.values[(size_t)at[(size_t)li]++] = entry(k, j, false);
        q.columns[(size_t)at[(size_t)lj]] = li;
        q.values[(size_t)at[(size_t)lj]++] = entry(k, i, true);
        continue;
      }
      if (lj >= 0) {
        q.coupling_rows.push_back(i);
        q.coupling_columns.push_back(lj);
        q.coupling_values.push_back(entry(k, j, false));
        off = std::max(off, std::fabs(entry(k, i, true)));
      } else if (li >= 0) {
        q.coupling_rows.push_back(j);
        q.coupling_columns.push_back(li);
        q.coupling_values.push_back(entry(k, i, true));
        off = std::max(off, std::fabs(entry(k, j, false)));
      }
    }
  q.row_edge_share = largest > 0.0 ? off / largest : 0.0;
  for (std::vector<double> *v : {&q.rhs, &q.solution, &q.residual, &q.direction, &q.product, &q.preconditioned})
    v->assign(m, 0.0);
}

namespace {

// y = (diagonal + block) x over the local unknowns.
void block_product(const QuadraticPotentials &q, const double *x, double *y) {
  const size_t m = q.unknowns.size();
  for (size_t a = 0; a < m; a++) {
    double s = q.diagonal[a] * x[a];
    for (int k = q.heads[a]; k < q.heads[a + 1]; k++) s += q.values[(size_t)k] * x[q.columns[(size_t)k]];
    y[a] = s;
  }
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0.0;
  for (size_t k = 0; k < a.size(); k++) s += a[k] * b[k];
  return s;
}

}  // namespace

bool solve_quadratic_potentials(QuadraticPotentials &q, double *r, double *reference, int n, _CG_ITERATION *cg) {
  const size_t m = q.unknowns.size();
  if (m == 0) return true;
  // R_VV is the conductivity's Laplacian on the mid-side nodes with the
  // corners held: symmetric positive definite, and its condition does not
  // grow with the mesh (each mid-side function vanishes at every corner).
  // Conjugate gradients with the diagonal as preconditioner.
  double size2 = 0.0;
  for (size_t a = 0; a < m; a++) {
    const int u = q.unknowns[a];
    q.rhs[a] = r[u];
    const double s = reference != nullptr ? reference[u] : q.rhs[a];
    size2 += s * s;
  }
  std::fill(q.solution.begin(), q.solution.end(), 0.0);
  q.residual = q.rhs;
  const double tolerance = cg != nullptr && cg->ICCG_CONV > 0.0 ? cg->ICCG_CONV : 1e-10;
  // Serving the right-hand side only, the block's error stays in the
  // edges' right-hand side along the null vectors of their rows, where the
  // correction's own solve cannot take it out: it is solved well below the
  // tolerance (at the tolerance, that solve stopped at 1.09e-10 against
  // ICCG_CONV 1e-10).
  const double limit = (q.any_right_hand_side_only() ? 1e-3 : 1.0) * tolerance * std::sqrt(size2);
  double norm = std::sqrt(dot(q.residual, q.residual));
  int iteration = 0;
  const int max_iterations = 10 * (int)m + 100;
  if (norm > limit) {
    for (size_t a = 0; a < m; a++) q.preconditioned[a] = q.residual[a] / q.diagonal[a];
    q.direction = q.preconditioned;
    double rz = dot(q.residual, q.preconditioned);
    while (norm > limit && iteration < max_iterations && std::isfinite(norm)) {
      iteration++;
      block_product(q, q.direction.data(), q.product.data());
      const double pq = dot(q.direction, q.product);
      if (!(pq > 0.0)) break;
      const double alpha = rz / pq;
      for (size_t a = 0; a < m; a++) {
        q.solution[a] += alpha * q.direction[a];
        q.residual[a] -= alpha * q.product[a];
      }
      norm = std::sqrt(dot(q.residual, q.residual));
      for (size_t a = 0; a < m; a++) q.preconditioned[a] = q.residual[a] / q.diagonal[a];
      const double rz_next = dot(q.residual, q.preconditioned);
      const double beta = rz_next / rz;
      rz = rz_next;
      for (size_t a = 0; a < m; a++) q.direction[a] = q.preconditioned[a] + beta * q.direction[a];
    }
  }
  const bool converged = norm <= limit;
  if (!converged && cg != nullptr) {
    cg->residual = size2 > 0.0 ? norm / std::sqrt(size2) : norm;
    cg->iterations = iteration;
  }
  // The nodal rows are solved: the other rows take the current that p_V
  // drives, and the nodal rows' right-hand sides are spent.
  for (size_t k = 0; k < q.coupling_rows.size(); k++) {
    const int i = q.coupling_rows[k];
    if (i >= n) continue;
    const double moved = q.coupling_values[k] * q.solution[(size_t)q.coupling_columns[k]];
    r[i] -= moved;
    if (reference != nullptr) reference[i] = std::hypot(reference[i], moved);
  }
  for (size_t a = 0; a < m; a++) r[q.unknowns[a]] = 0.0;
  return converged;
}

void apply_quadratic_potentials(const QuadraticPotentials &q, double *p) {
  for (size_t a = 0; a < q.unknowns.size(); a++)
    if (q.corrected(q.place[(size_t)q.unknowns[a]])) p[q.unknowns[a]] = q.solution[a];
}
