// The merge of two rows of a lower profile over the columns they share, the
// inner step of the incomplete factorisations.
#pragma once

// Walks the columns that row i (positions first to p - 1) and row k
// (positions rk to gk - 1) have in common, in column order, calling
// common(q, r) with the position q in row i and r in row k of each.
template <class Common>
inline void for_common_columns(int first, int p, int rk, int gk, const int *index, Common common) {
  int q = first, r = rk;
  while (q < p && r < gk) {
    int cq = index[q], cr = index[r];
    if (cr < cq) {
      r++;
    } else if (cq < cr) {
      q++;
    } else {
      common(q, r);
      q++;
      r++;
    }
  }
}

// The complex factorisations keep each pivot inverted (inv[2m], inv[2m + 1]).
// Takes x times the pivot itself off (tr, ti): the update term of one common
// column, with x = L[q] L[r] (or L[p] L[p] for the pivot of the row).
inline void subtract_times_pivot(double xr, double xi, const double *inv, int m, double &tr, double &ti) {
  double dm = inv[2 * m] * inv[2 * m] + inv[2 * m + 1] * inv[2 * m + 1];
  double ir = inv[2 * m] / dm, ii = -inv[2 * m + 1] / dm;
  tr -= xr * ir - xi * ii;
  ti -= xr * ii + xi * ir;
}

// The start of a complex pivot from the diagonal (ar, ai) at shift s.
inline void shifted_complex_pivot(double ar, double ai, double s, double &dr, double &di) {
  double base = ar + 0.001;
  if (base * base > 0) {
    dr = s * base;
    di = s * ai;
  } else {
    dr = ar;
    di = ai;
  }
}
