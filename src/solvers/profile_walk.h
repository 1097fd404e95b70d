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
