/*
 * Adds the tangent matrices and residuals of the nonlinear elements to the global sparse matrix
 * and right-hand side. A public function describes the job in a Pass and the arrays to fill in a
 * NonLinearTarget, then hands both to serial_pass or threaded_pass; element_work computes one
 * element and scatters it. In a threaded pass thread 0 adds straight into the system arrays while
 * the others fill private copies that are summed afterwards. The threaded versions fall back to
 * the serial ones when the copies they need are absent.
 */
#include "assembly/non_linear_assembly.h"

#include <omp.h>

#include "dofs/element_scatter.h"
#include "assembly/non_linear_element.h"
#include "dofs/potential.h"
#include "solvers/system_equation.h"
#include "assembly/system_matrices.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"

namespace {

// The kind selects the element routine and the scatter rule: PERIODIC adds a matrix without
// residual, LOAD a residual without matrix, and the others a matrix plus, when fr is not 0, a
// residual.
enum PassKind { NEWTON_SYMMETRIC, NEWTON_ASYMMETRIC, FIXED_POINT, PERIODIC, LOAD };

// Where one thread adds: matrix values (upper null for the symmetric form)
// and right-hand side (null: no residual scatter).
struct NonLinearTarget {
  double *lower;
  double *upper;
  double *rhs;
};

// What every thread reads.
struct Pass {
  PassKind kind;
  const int *rhp;
  const int *index;
  double fm, fr;
  // Indexed by equation number - 1; rows with a nonzero entry are added with factor 1 instead of
  // fm. Null means no such rows.
  const signed char *mask;  // periodic form only
};

inline const _POTENTIAL *edge_potential(const _V_ELEMENT *e, int i) { return e->edges[i]->potential; }

// Rule R: rhs[e - 1] += fr r_i s_i c region_multi over the A_EDGE entries.
void scatter_residual(const _V_ELEMENT *el, const double *r, double fr, double *rhs) {
  if (fr == 0.0 || rhs == nullptr) return;
  const int n = el->type->no_edges;
  for (int i = 0; i < n; i++) {
    const _POTENTIAL *p = edge_potential(el, i);
    if (potential_count(p) == 0) continue;
    const double v = fr * r[i] * edge_sign(el->edge_directions, i) * region_multi;
    // Equation numbers start at 1, hence the - 1. With fr = -0.5, r_i = 2, edge sign -1 and the
    // other factors 1, equation 7 adds +1 to rhs[6].
    for (int a = 0; a < p->count; a++)
      if (p->variables[a].type == A_EDGE) rhs[p->variables[a].no - 1] += v * p->variables[a].coefficient;
  }
}

// The factor of a value whose row equation is eq: fm, or 1 on masked rows.
// A lower value (r, c), r >= c, belongs to row r, its upper partner to row c.
inline double row_factor(const Pass &pass, int eq) {
  if (pass.kind == PERIODIC && pass.mask != nullptr && pass.mask[eq - 1] != 0) return 1.0;
  return pass.fm;
}

// Rule S: the packed tangent over the pairs of A_EDGE entries, each unordered
// pair of one edge's list once, doubled where two entries share an equation.
void scatter_packed(const _V_ELEMENT *el, const double *h, const Pass &pass, const NonLinearTarget &t) {
  const int n = el->type->no_edges;
  long pos = 0;
  for (int i = 0; i < n; i++) {
    const _POTENTIAL *P = edge_potential(el, i);
    if (potential_count(P) == 0) {
      // Row i of the packed triangle has i + 1 values and must be stepped over, or the later rows
      // would read wrong values: an edge 2 without entries moves pos from 3 to 6.
      pos += i + 1;
      continue;
    }
    const double si = edge_sign(el->edge_directions, i);
    for (int k = 0; k <= i; k++, pos++) {
      const _POTENTIAL *Q = edge_potential(el, k);
      if (potential_count(Q) == 0) continue;
      const double hik = h[pos] * si * edge_sign(el->edge_directions, k) * region_multi;
      for (int a = 0; a < P->count; a++) {
        const _VARIABLE &va = P->variables[a];
        if (va.type != A_EDGE) continue;
        // Within one edge b stops at a, since the pair (b, a) is the same as (a, b): three entries
        // give 1 + 2 + 3 = 6 pairs. Two different edges need all pairs.
        const int last = k == i ? a + 1 : Q->count;
        for (int b = 0; b < last; b++) {
          const _VARIABLE &vb = Q->variables[b];
          if (vb.type != A_EDGE) continue;
          // h_ik stands for h_ki as well. If edges 1 and 2 both map to equation 7 with coefficient
          // 1 and equal signs, its diagonal must receive h_11 + 2 h_21 + h_22.
          const double d = doubling_factor(va.no, vb.no, k == i && a == b);
          const double v = hik * va.coefficient * vb.coefficient * d;
          const int p = location_in_symmetric_matrix(va.no, vb.no, pass.rhp, pass.index);
          // The two halves can need different factors: for equations 9 and 4 with row 4 masked,
          // lower gets fm v and upper gets v.
          const int high = va.no > vb.no ? va.no : vb.no, low = va.no > vb.no ? vb.no : va.no;
          t.lower[p] += row_factor(pass, high) * v;
          if (t.upper != nullptr) t.upper[p] += row_factor(pass, low) * v;
        }
      }
    }
  }
}

// Rule A: the full tangent, no doubling; below the diagonal into lower,
// above into upper, on it into both.
void scatter_full(const _V_ELEMENT *el, const double *h, const Pass &pass, const NonLinearTarget &t) {
  const int n = el->type->no_edges;
  for (int i = 0; i < n; i++) {
    const _POTENTIAL *P = edge_potential(el, i);
    if (potential_count(P) == 0) continue;
    const double si = edge_sign(el->edge_directions, i);
    for (int k = 0; k < n; k++) {
      const _POTENTIAL *Q = edge_potential(el, k);
      if (potential_count(Q) == 0) continue;
      const double hik = h[(long)i * n + k] * si * edge_sign(el->edge_directions, k) * region_multi;
      for (int a = 0; a < P->count; a++) {
        const _VARIABLE &va = P->variables[a];
        if (va.type != A_EDGE) continue;
        for (int b = 0; b < Q->count; b++) {
          const _VARIABLE &vb = Q->variables[b];
          if (vb.type != A_EDGE) continue;
          // Both (i, k) and (k, i) are visited, so mirrored terms arrive by themselves; the factor
          // is that of row va.no, as i is the row of h.
          const double v = row_factor(pass, va.no) * hik * va.coefficient * vb.coefficient;
          const int p = location_in_symmetric_matrix(va.no, vb.no, pass.rhp, pass.index);
          // One position p serves both arrays: (9, 4) goes to lower[p] and (4, 9) to upper[p]. A
          // diagonal value goes into both, so t.upper must be set.
          if (va.no >= vb.no) t.lower[p] += v;
          if (va.no <= vb.no) t.upper[p] += v;
        }
      }
    }
  }
}

// Per-element work of a pass into one thread's target; buffers on the
// calling thread's stack.
void element_work(const _V_ELEMENT *el, const Pass &pass, const NonLinearTarget &t) {
  double h[NON_LINEAR_FULL_VALUES];
  double r[NON_LINEAR_RESIDUAL_VALUES];
  int count = 0;
  switch (pass.kind) {
    case NEWTON_SYMMETRIC:
      non_linear_element_h_matrix(el, h, r, &count, pass.fr);
      scatter_residual(el, r, pass.fr, t.rhs);
      scatter_packed(el, h, pass, t);
      break;
    case PERIODIC:
      // The last argument tells the element routine which form of h to build, and the scatter
      // below has to match it.
      law_tangent_element_h_matrix(el, h, &count, matrix_asymmetry != 0);
      if (matrix_asymmetry != 0)
        scatter_full(el, h, pass, t);
      else
        scatter_packed(el, h, pass, t);
      break;
    case NEWTON_ASYMMETRIC: {
      const double flag = pass.fr;
      if (matrix_asymmetry != 0) {
        asymmetric_non_linear_element_h_matrix(el, h, r, &count, flag);
        if (flag != 0.0) scatter_residual(el, r, flag, t.rhs);
        scatter_full(el, h, pass, t);
      } else {
        non_linear_element_h_matrix(el, h, r, &count, flag);
        if (flag != 0.0) scatter_residual(el, r, flag, t.rhs);
        scatter_packed(el, h, pass, t);
      }
      break;
    }
    case FIXED_POINT:
      fixed_point_linear_element_h_matrix(el, h, r, &count, pass.fr);
      scatter_residual(el, r, pass.fr, t.rhs);
      scatter_packed(el, h, pass, t);
      break;
    case LOAD:
      non_linear_element_load(el, r);
      scatter_residual(el, r, pass.fr, t.rhs);
      break;
  }
}

// Rewinds of the laws with a memory before a pass over the elements: the
// laws with a memory (nonlinear magnets, hysteresis) find their records by
// element and point, so there is nothing to rewind.
void pass_preamble() {}

void serial_pass(const Pass &pass, const NonLinearTarget &t) {
  pass_preamble();
  for (int k = 0; k < no_v_elements; k++)
    if (is_non_linear_element(&v_elements[k])) element_work(&v_elements[k], pass, t);
}

int count_non_linear_elements() {
  int N = 0;
  for (int k = 0; k < no_v_elements; k++) N += is_non_linear_element(&v_elements[k]);
  return N;
}

// Threaded pass; matrix copies of m values per thread above 0 (lower, and
// upper for the two-array form), right-hand side copies of n values.
void threaded_pass(const Pass &pass, const NonLinearTarget &system, double *lower_copies, double *upper_copies, long m,
                   double *rhs_copies, int n) {
  pass_preamble();
  solver_team_prepare();
  const int T = numthreads;
  const int N = count_non_linear_elements();
  const bool with_matrix = pass.kind != LOAD;
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num();
    // Thread 0 works on the system arrays themselves, so T threads need T - 1 copies: with 4
    // threads, thread 3 uses the slice that starts at 2m.
    NonLinearTarget mine = system;
    if (t > 0) {
      mine.lower = with_matrix ? lower_copies + (long)(t - 1) * m : nullptr;
      mine.upper = with_matrix && system.upper != nullptr ? upper_copies + (long)(t - 1) * m : nullptr;
      mine.rhs = nullptr;
      if (system.rhs != nullptr) {
        mine.rhs = rhs_copies + (long)(t - 1) * n;
        // The right-hand side copies are cleared here, the matrix copies are not: those must
        // arrive as zeros, and the merge below leaves them as zeros for the next pass.
        for (int i = 0; i < n; i++) mine.rhs[i] = 0.0;
      }
    }
    int first = 0, end = 0;
    solver_block_range(N, T, t, &first, &end);
    int rank = 0;
    for (int k = 0; k < no_v_elements && rank < end; k++) {
      const _V_ELEMENT *el = &v_elements[k];
      if (!is_non_linear_element(el)) continue;
      // rank counts nonlinear elements, worked on or not; a thread with first = 3 and end = 6
      // takes the fourth to sixth of them, and the loop test then ends its walk.
      if (rank++ >= first) element_work(el, pass, mine);
    }
  }
  // A single thread has written straight into the system, and the copy pointers may be null.
  if (T < 2) return;
  if (with_matrix) {
#pragma omp parallel for num_threads(T) schedule(static)
    // The parallel region has ended, so the copies are complete. Splitting by position p keeps two
    // threads from adding to the same matrix value.
    for (long p = 0; p < m; p++) {
      for (int k = 1; k < T; k++) {
        double *slice = lower_copies + (long)(k - 1) * m;
        system.lower[p] += slice[p];
        slice[p] = 0.0;
      }
      if (system.upper != nullptr)
        for (int k = 1; k < T; k++) {
          double *slice = upper_copies + (long)(k - 1) * m;
          system.upper[p] += slice[p];
          slice[p] = 0.0;
        }
    }
  }
  if (system.rhs != nullptr) {
#pragma omp parallel for num_threads(T) schedule(static)
    for (int i = 0; i < n; i++) {
      double s = 0.0;
      for (int k = 1; k < T; k++) s += rhs_copies[(long)(k - 1) * n + i];
      system.rhs[i] += s;
    }
  }
}

// LOAD passes have no matrix: M is null and so are the index arrays, which scatter_residual does
// not use.
Pass pass_of(PassKind kind, _SPARSE_MATRIX *M, double fm, double fr, const signed char *mask = nullptr) {
  return Pass{kind, M != nullptr ? M->profile->row_head_pointers : nullptr, M != nullptr ? M->profile->index : nullptr,
              fm, fr, mask};
}

// The right-hand side is written only with a residual factor.
inline double *rhs_target(double *rhs, double fr) { return fr != 0.0 ? rhs : nullptr; }

}  // namespace

void assemble_non_linear_matrix(_SPARSE_MATRIX *M, double *rhs, double *, double fm, double fr) {
  serial_pass(pass_of(NEWTON_SYMMETRIC, M, fm, fr), NonLinearTarget{M->matrix_lower, nullptr, rhs_target(rhs, fr)});
}

void assemble_non_linear_matrix_openmp(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr,
                                       double *rhs_copies, int n, double *matrix_copies, long m) {
  double *r = rhs_target(rhs, fr);
  // One thread needs no copies. With more, a missing matrix copy, or a missing right-hand side
  // copy when a residual is wanted, sends the work to the serial version.
  if (numthreads > 1 && (matrix_copies == nullptr || (r != nullptr && rhs_copies == nullptr)))
    return assemble_non_linear_matrix(M, rhs, x, fm, fr);
  threaded_pass(pass_of(NEWTON_SYMMETRIC, M, fm, fr), NonLinearTarget{M->matrix_lower, nullptr, r}, matrix_copies, nullptr,
                m, rhs_copies, n);
}

void assemble_non_linear_asymmetric_matrix(_SPARSE_MATRIX *M, double *rhs, double *, double fm, double fr) {
  serial_pass(pass_of(NEWTON_ASYMMETRIC, M, fm, fr), NonLinearTarget{M->matrix_lower, M->matrix_upper, rhs_target(rhs, fr)});
}

void assemble_non_linear_asymmetric_matrix_openmp(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr,
                                                  double *rhs_copies, int n, double *lower_copies,
                                                  double *upper_copies, long m) {
  double *r = rhs_target(rhs, fr);
  if (numthreads > 1 &&
      (lower_copies == nullptr || upper_copies == nullptr || (r != nullptr && rhs_copies == nullptr)))
    return assemble_non_linear_asymmetric_matrix(M, rhs, x, fm, fr);
  threaded_pass(pass_of(NEWTON_ASYMMETRIC, M, fm, fr), NonLinearTarget{M->matrix_lower, M->matrix_upper, r}, lower_copies,
                upper_copies, m, rhs_copies, n);
}

void assemble_non_linear_matrix_in_time_periodic_correction(_SPARSE_MATRIX *M, double fm) {
  serial_pass(pass_of(PERIODIC, M, fm, 0.0), NonLinearTarget{M->matrix_lower, nullptr, nullptr});
}

void assemble_non_linear_asymmetric_matrix_in_time_periodic_correction(_SPARSE_MATRIX *M, double *, double *,
                                                                       double fm, const signed char *mask) {
  serial_pass(pass_of(PERIODIC, M, fm, 0.0, mask), NonLinearTarget{M->matrix_lower, M->matrix_upper, nullptr});
}

void non_linear_residual(double *, double *res) {
  // The factor -theta subtracts the load weighted with theta from res; update_RHS_element_vectors
  // uses the complement 1 - theta.
  serial_pass(pass_of(LOAD, nullptr, 0.0, -theta_method_theta), NonLinearTarget{nullptr, nullptr, res});
}

void non_linear_residual_openmp(double *vector, double *res, int n) {
  if (numthreads > 1 && rhs_openmp == nullptr) return non_linear_residual(vector, res);
  // The copies hold one value per unknown of res.
  threaded_pass(pass_of(LOAD, nullptr, 0.0, -theta_method_theta), NonLinearTarget{nullptr, nullptr, res}, nullptr, nullptr,
                0, rhs_openmp, n);
}

void update_RHS_element_vectors(double *rhs, double *x) {
  // Set before the test, so the global solution points at x even when nothing is added, and still
  // does after the return.
  solution = x;
  if (calculation.NON_LINEAR != 1 && calculation.NON_LINEAR != 3) return;
  // Explicit share of the theta method: theta = 0.75 gives the factor -0.25. With theta = 1 the
  // factor is 0 and scatter_residual adds nothing.
  const double w = 1.0 - theta_method_theta;
  serial_pass(pass_of(LOAD, nullptr, 0.0, -w), NonLinearTarget{nullptr, nullptr, rhs});
}

void assemble_fixed_point_matrix_and_vector(_SPARSE_MATRIX *M, double *rhs, double *, double fm, double fr) {
  // The element matrix is packed in either case; a non-null upper makes scatter_packed store it in
  // both triangles.
  double *upper = matrix_asymmetry != 0 ? M->matrix_upper : nullptr;
  serial_pass(pass_of(FIXED_POINT, M, fm, fr), NonLinearTarget{M->matrix_lower, upper, rhs_target(rhs, fr)});
}
