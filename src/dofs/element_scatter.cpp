/*
 * Moves packed element matrices into the global profile matrix and evaluates their quadratic
 * forms. Each local unknown refers to a list of variables (equation number, type, coefficient), so
 * one element entry can spread over several global positions. The scatter template walks the
 * packed triangle and applies the edge signs, its inner function expands the two lists, and the
 * real and complex versions differ only in the function that adds the value.
 */
#include "dofs/element_scatter.h"

#include "dofs/profile_lists.h"

namespace {

// Calls add(position, factor) for every variable pair of one packed entry.
template <class Add>
inline void scatter_entry(const _POTENTIAL *row, const _POTENTIAL *col, bool diagonal, _VARIABLE_TYPE tr,
                          _VARIABLE_TYPE tc, double k, const int *rhp, const int *index, Add add) {
  for (int a = 0; a < row->count; a++) {
    const _VARIABLE &va = row->variables[a];
    if (va.type != tr) continue;
    // On a diagonal entry the pairs (a, b) and (b, a) meet at the same global position, so only b
    // <= a is visited. Two variables of one equation with coefficients 1 and 2 and k = 3 give 3 +
    // 12 + 12 = 27, which is 3 x (1 + 2)^2; the 12 of the mixed pair includes the factor 2.
    const int last = diagonal ? a + 1 : col->count;
    for (int b = 0; b < last; b++) {
      const _VARIABLE &vb = col->variables[b];
      if (vb.type != tc) continue;
      // Only the lower element triangle is scattered. When two different unknowns share an
      // equation, the entry and its mirror image both fall on the global diagonal, hence the
      // factor 2.
      double f = doubling_factor(va.no, vb.no, diagonal && a == b);
      add(location_in_symmetric_matrix(va.no, vb.no, rhp, index),
          k * va.coefficient * vb.coefficient * f);
    }
  }
}

template <class Add>
void scatter(const double *K, const int *rhp, const int *index, _POTENTIAL *const *sp, _POTENTIAL *const *up,
             const unsigned int *bits, int ns, int nu, _VARIABLE_TYPE t1, _VARIABLE_TYPE t2, Add add) {
  long pos = 0;
  for (int i = 0; i < ns + nu; i++) {
    const bool signed_row = i < ns;
    const _POTENTIAL *row = signed_row ? sp[i] : up[i - ns];
    if (potential_count(row) == 0) {
      // A row without variables is passed over, but its i + 1 packed entries still have to be
      // counted or all later rows would read the wrong values.
      pos += i + 1;
      continue;
    }
    const double si = signed_row ? edge_sign(bits, i) : 1.0;
    for (int j = 0; j <= i; j++, pos++) {
      const bool signed_col = j < ns;
      const _POTENTIAL *col = signed_col ? sp[j] : up[j - ns];
      if (potential_count(col) == 0) continue;
      const double sj = signed_col ? edge_sign(bits, j) : 1.0;
      // Both signs enter the product, so on a diagonal entry they cancel. The type looked for
      // follows the group of each unknown: t1 for signed, t2 for unsigned.
      scatter_entry(row, col, i == j, signed_row ? t1 : t2, signed_col ? t1 : t2, K[pos] * si * sj, rhp, index,
                    add);
    }
  }
}

}  // namespace

void add_element_matrix_to_system_matrix(const double *K, double *values, const int *rhp, const int *index,
                                         _POTENTIAL *const *sp, _POTENTIAL *const *up, const unsigned int *bits,
                                         int ns, int nu, _VARIABLE_TYPE t1, _VARIABLE_TYPE t2) {
  scatter(K, rhp, index, sp, up, bits, ns, nu, t1, t2, [values](int p, double v) { values[p] += v; });
}

void add_element_matrix_to_system_matrix_complex(const double *K, double re, double im, double *values,
                                                 const int *rhp, const int *index, _POTENTIAL *const *sp,
                                                 _POTENTIAL *const *up, const unsigned int *bits, int ns, int nu,
                                                 _VARIABLE_TYPE t1, _VARIABLE_TYPE t2) {
  scatter(K, rhp, index, sp, up, bits, ns, nu, t1, t2, [=](int p, double v) {
    values[2 * p] += v * re;
    values[2 * p + 1] += v * im;
  });
}

// Every matching pair is added at its own (row, column) place, without doubling and without a
// mirrored entry.
void add_element_to_system_matrix(double x, double *values, const int *rhp, const int *index, const _POTENTIAL *p,
                                  const _POTENTIAL *q, _VARIABLE_TYPE tp, _VARIABLE_TYPE tq) {
  if (potential_count(p) == 0 || potential_count(q) == 0) return;
  for (int a = 0; a < p->count; a++) {
    if (p->variables[a].type != tp) continue;
    for (int b = 0; b < q->count; b++) {
      if (q->variables[b].type != tq) continue;
      values[location_in_general_matrix(p->variables[a].no, q->variables[b].no, rhp, index)] +=
          x * p->variables[a].coefficient * q->variables[b].coefficient;
    }
  }
}

// Off-diagonal entries count twice because only the lower triangle is stored. With K = {2, 1, 3}
// and signed values (1, 2) the sum is 2 + 2*1*1*2 + 3*4 = 18.
double element_integral_quantity(const double *K, const double *x, const double *y, const unsigned int *bits, int ns,
                                 int nu) {
  double sum = 0.0;
  for (int i = 0; i < ns + nu; i++) {
    const double vi = i < ns ? x[i] * edge_sign(bits, i) : y[i - ns];
    if (vi == 0.0) continue;
    // The row start is computed rather than counted up, since rows with a zero value are skipped;
    // the cast keeps the product in long.
    const long row = (long)i * (i + 1) / 2;
    for (int j = 0; j <= i; j++) {
      const double vj = j < ns ? x[j] * edge_sign(bits, j) : y[j - ns];
      if (vj == 0.0) continue;
      sum += K[row + j] * vi * vj * (i == j ? 1.0 : 2.0);
    }
  }
  return sum;
}

double element_integral_quantity_complex(const double *K, const double *x, const double *y,
                                         const unsigned int *bits, int ns, int nu) {
  double sum = 0.0;
  // Fetches the complex value of local unknown i; the edge sign applies to both parts.
  auto value = [&](int i, double &re, double &im) {
    const double s = i < ns ? edge_sign(bits, i) : 1.0;
    const double *v = i < ns ? x + 2 * i : y + 2 * (i - ns);
    re = s * v[0];
    im = s * v[1];
  };
  for (int i = 0; i < ns + nu; i++) {
    double ri, ii;
    value(i, ri, ii);
    if (ri == 0.0 && ii == 0.0) continue;
    const long row = (long)i * (i + 1) / 2;
    for (int j = 0; j <= i; j++) {
      double rj, ij;
      value(j, rj, ij);
      if (rj == 0.0 && ij == 0.0) continue;
      // The real part of conj(v_i) v_j; with the factor 2 for off-diagonal entries the sum is v^H
      // K v of a real symmetric K.
      sum += K[row + j] * (ri * rj + ii * ij) * (i == j ? 1.0 : 2.0);
    }
  }
  return sum;
}
