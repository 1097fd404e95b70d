/*
 * Permutes the rows and columns of the sparse system before a solve and takes the result back
 * afterwards. An ordering pass fills perm, where perm[i] is the one-based new number of zero-based
 * old row i; the pattern, the values, the vectors and the scaling are then moved by that one
 * table. The profile arrays hold two halves, old order first and new order second, and
 * A->renumbered tells which half the profile points at. The forward driver must run before the
 * recovering one, and both use the factor arrays as scratch, so any factorization is lost.
 */
#include "assembly/renumbering.h"

#include <suitesparse/amd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "assembly/matrix_profile.h"
#include "dofs/potential.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"
#include "sources/node_potential_sources.h"

// Needs the full pattern, both triangles with the diagonal in every row, and 2n ints of work. Rows
// get breadth-first levels from a start of low degree, are numbered by level, and the numbering is
// reversed at the end. connections returns the number of connected parts, not counting rows that
// hold a diagonal alone, so it is 0 when all rows are like that.
void RenumberRCM(int n, _MATRIX_PROFILE *p, int *frhp, int *perm, int &connections, int *work) {
  int *degree = work, *level = work + n;
  const int *index = p->index;
  int isolated = 0;
  for (int i = 0; i < n; i++) {
    // The diagonal is taken off, so a row coupled to nothing has degree 0; such rows are never a
    // start and get their numbers last.
    degree[i] = frhp[i + 1] - frhp[i] - 1;
    level[i] = -1;
    perm[i] = -1;
    if (degree[i] == 0) isolated++;
  }
  connections = 0;
  int labelled = 0, L = 0;
  while (labelled < n && labelled + isolated != n) {
    int start = -1;
    for (int i = 0; i < n; i++)
      if (level[i] == -1 && degree[i] > 0 && degree[i] < 10000 && (start < 0 || degree[i] < degree[start]))
        start = i;
    // Rows of very high degree only: start from the first unlabelled one.
    if (start < 0)
      for (int i = 0; i < n && start < 0; i++)
        if (level[i] == -1 && degree[i] > 0) start = i;
    if (start < 0) break;
    // Breadth first from the start, perm serving as the queue: a row's level
    // is L plus its distance from the start; the next part starts two levels
    // past this part's deepest.
    int *queue = perm, head = 0, tail = 0, deepest = L;
    level[start] = L;
    queue[tail++] = start;
    while (head < tail) {
      const int m = queue[head++], next_level = level[m] + 1;
      for (int q = frhp[m]; q < frhp[m + 1]; q++) {
        const int c = index[q] - 1;
        // The level is set when a row enters the queue, not when it leaves, so no row is queued
        // twice and the queue fits into the n places of perm.
        if (c != m && level[c] == -1) {
          level[c] = next_level;
          deepest = next_level;
          queue[tail++] = c;
        }
      }
    }
    labelled += tail;
    connections++;
    L = deepest + 2;
  }
  // perm held the queue until now; -1 again marks the rows without a number, which the loop for
  // the isolated rows looks for.
  for (int i = 0; i < n; i++) perm[i] = -1;
  check_printf("scaling connect=%d\n", connections);
  int next = 0;
  if (labelled > 0) {
    // Rows by level: a counting sort gives the order of the level-by-level walk.
    std::vector<int> first(L + 1, 0);
    // Counts are stored one place up, so that after the running sum first[l] is the number of rows
    // below level l. Levels 0, 1, 1, 2 give first = 0, 1, 3, 4, and the rows get 1, 2, 3, 4; rows
    // of equal level keep their old order.
    for (int i = 0; i < n; i++)
      if (level[i] >= 0) first[level[i] + 1]++;
    for (int l = 0; l < L; l++) first[l + 1] += first[l];
    for (int i = 0; i < n; i++)
      if (level[i] >= 0) perm[i] = ++first[level[i]];
    next = labelled;
  }
  if (next < n) {
    check_printf("no_independent variables = %d\n", n - next);
    for (int i = 0; i < n; i++)
      if (perm[i] < 0) perm[i] = ++next;
  }
  // The reversal turns position 1 into n. Isolated rows, numbered last above, therefore end up
  // first.
  for (int i = 0; i < n; i++) perm[i] = n + 1 - perm[i];
}

// On success connections is set to 1 without counting the parts; on failure it is -1 and perm
// becomes the identity, so the caller can go on with the old order. work takes n ints.
void RenumberAMD(int n, int count, _MATRIX_PROFILE *p, int *frhp, int *perm, int &connections, int *work) {
  int status;
  {
    // amd_order wants zero-based row indices, while the profile holds one-based ones; the row
    // pointers are zero-based already. The inner block ends the life of this object right after
    // the call.
    ZeroBasedColumns zero_based(p->index, count);
    status = amd_order(n, frhp, p->index, work, nullptr, nullptr);
  }
  check_printf("finish AMD ordering=%d :AMD_OK=%d\n", status, AMD_OK);
  // A pattern with unsorted or repeated columns is ordered as well as a clean one.
  if (status != AMD_OK && status != AMD_OK_BUT_JUMBLED) {
    check_printf("AMD failed!\n");
    connections = -1;
    for (int i = 0; i < n; i++) perm[i] = i + 1;
  } else {
    connections = 1;
    // AMD returns the old row at each new position, so the table is inverted here: work = 2, 0, 1
    // gives perm = 2, 3, 1.
    for (int k = 0; k < n; k++) perm[work[k]] = k + 1;
  }
  if (check_file_open()) fflush(ffile_check->fp);
}

// The three types skipped keep their number, since it is not mapped as a row of the system. A
// second call on the same list would map the numbers again.
void renumber_potential(_POTENTIAL *potential, const int *perm) {
  if (potential == nullptr) return;
  for (int k = 0; k < potential->count; k++) {
    _VARIABLE &v = potential->variables[k];
    if (v.type == A_EDGE_SOURCE || v.type == PHI_NODE_GIVEN || v.type == A_EDGE_GIVEN) continue;
    v.no = perm[v.no - 1];
  }
}

// Renumbers the unknowns themselves, in the lists of edges, nodes and sources, instead of moving
// matrix values. The profile is passed on as it stands, so for RCM its rows must already hold both
// triangles and the diagonal.
void renumber_variables(_MATRIX_PROFILE *p, int *perm, int *work) {
  int connections = 0;
  if (cg_iteration != nullptr && cg_iteration->renumbering == 1)
    RenumberRCM(p->n, p, p->row_head_pointers, perm, connections, work);
  else
    RenumberAMD(p->n, p->count, p, p->row_head_pointers, perm, connections, work);
  if (connections != 1)
    check_printf("*** Warning: System matrix is disconnected. Number of connections =%d\n", connections);
  // A list shared by several entities is rewritten once.
  std::vector<_POTENTIAL *> lists;
  lists.reserve((size_t)no_edges + (size_t)no_nodes);
  for (int k = 0; k < no_edges; k++)
    if (edges[k].potential != nullptr) lists.push_back(edges[k].potential);
  for (int k = 0; k < no_nodes; k++)
    if (nodes[k].potential != nullptr) lists.push_back(nodes[k].potential);
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    switch (s->type) {
      case SOURCE_COIL: case SOURCE_ELMCUR: case SOURCE_SDEFCOIL: case SOURCE_PHICOIL: case SOURCE_DCCURR:
      case SOURCE_WGMODE:
        if (s->circuit_parm != nullptr && s->circuit_parm->potential != nullptr)
          lists.push_back(s->circuit_parm->potential);
        break;
      case SOURCE_SUFCUR:  // the common unknown of each terminal surface
        for (int f = 0; s->field.current_fix != nullptr && f < s->field.current_fix->count; f++)
          if (s->field.current_fix->fix_surfaces[f].potential != nullptr)
            lists.push_back(s->field.current_fix->fix_surfaces[f].potential);
        break;
      case SOURCE_EPOTSUF:  // a floating conductor's shared unknown
        if (const _ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s))
          if (d->potential != nullptr) lists.push_back(d->potential);
        break;
      default: break;
    }
  }
  // Sorting the pointers brings equal ones together for unique. Without this a shared list would
  // be mapped twice: number 3 would become perm[2] and then perm[perm[2] - 1].
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  for (_POTENTIAL *l : lists) renumber_potential(l, perm);
}

static int value_pairs() { return calculation.AC ? 2 : 1; }

// src and dst must be different arrays, since values are scattered in one sweep. With perm = 2, 3,
// 1 the values a, b, c arrive as c, a, b. In an AC calculation the two values of a row move
// together.
void renumber_vector(int n, const int *perm, const double *src, double *dst) {
  const int c = value_pairs();
  for (int i = 0; i < n; i++)
    for (int k = 0; k < c; k++) dst[c * (perm[i] - 1) + k] = src[c * i + k];
}
void renumber_double_vector(int n, const int *perm, const double *src, double *dst) {
  renumber_vector(n, perm, src, dst);
}
// Moves one value a row, also in an AC calculation; the form below takes both values and is the
// inverse of renumber_vector.
void inv_renumber_vector(int n, const int *perm, double *dst, const double *src) {
  for (int i = 0; i < n; i++) dst[i] = src[perm[i] - 1];
}
void inv_renumber_double_vector(int n, const int *perm, double *dst, const double *src) {
  const int c = value_pairs();
  for (int i = 0; i < n; i++)
    for (int k = 0; k < c; k++) dst[c * i + k] = src[c * (perm[i] - 1) + k];
}

// Works in place: index must have room for 2 x count - n entries, and the diagonal must be the
// last entry of each lower row. Lower rows {1}, {1,2}, {2,3} become {1,2}, {1,2,3}, {2,3} with
// frhp = 0, 2, 5, 7.
void expand_lower_matrix_profile(int n, int *index, const int *rhp, int *frhp, int *counts) {
  for (int i = 0; i < n; i++) counts[i] = rhp[i + 1] - rhp[i];
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1] - 1; q++) counts[index[q] - 1]++;
  frhp[0] = 0;
  for (int i = 0; i < n; i++) frhp[i + 1] = frhp[i] + counts[i];
  // Rows move from the last to the first and from their ends, because a full row never starts
  // before its lower row; going forward would overwrite rows not yet moved.
  for (int i = n - 1; i >= 0; i--) {
    int len = rhp[i + 1] - rhp[i];
    for (int k = len - 1; k >= 0; k--) index[frhp[i] + k] = index[rhp[i] + k];
    counts[i] = len;
  }
  // Each off-diagonal entry is mirrored behind the diagonal of its column's row. Rows are visited
  // in ascending order, so the added columns ascend too.
  for (int i = 0; i < n; i++) {
    int len = rhp[i + 1] - rhp[i];
    for (int k = 0; k < len - 1; k++) {
      int j = index[frhp[i] + k] - 1;
      index[frhp[j] + counts[j]++] = i + 1;
    }
  }
}

// Undoes the expansion: the lower row is still the first part of each full row. Entries move only
// towards the front, so the forward order is right here.
void shrink_full_matrix_profile(int n, int *index, const int *rhp, const int *frhp) {
  for (int i = 0; i < n; i++) {
    int len = rhp[i + 1] - rhp[i];
    for (int k = 0; k < len; k++) index[rhp[i] + k] = index[frhp[i] + k];
  }
}

// An entry goes to row max and column min of its two new numbers, which keeps the pattern lower
// and its entry count unchanged. Rows are filled by insertion, so columns ascend and the diagonal
// comes last, as the expansion requires. With perm = 2, 3, 1 the old entry (3,2) becomes (3,1).
void renumber_matrix_profile(int n, const int *perm, const int *index, const int *rhp, int *new_index,
                             int *new_rhp, int *counts) {
  for (int i = 0; i < n; i++) counts[i] = 0;
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1]; q++) counts[std::max(perm[i], perm[index[q] - 1]) - 1]++;
  new_rhp[0] = 0;
  for (int i = 0; i < n; i++) new_rhp[i + 1] = new_rhp[i] + counts[i];
  for (int i = 0; i < n; i++) counts[i] = 0;
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1]; q++) {
      int a = perm[i], b = perm[index[q] - 1];
      int r = std::max(a, b), c = std::min(a, b);
      int *row = new_index + new_rhp[r - 1];
      int k = counts[r - 1]++;
      while (k > 0 && row[k - 1] > c) {
        row[k] = row[k - 1];
        k--;
      }
      row[k] = c;
    }
}

// Every entry must already have its place in the new profile, as renumber_matrix_profile provides;
// the location is used unchecked. c is the number of doubles an entry, and src and dst must not
// overlap.
void renumber_matrix(int n, const int *perm, const int *rhp, const int *index, const int *nrhp, const int *nindex,
                     const double *src, double *dst, int c) {
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1]; q++) {
      int p = location_in_symmetric_matrix(perm[i], perm[index[q] - 1], nrhp, nindex);
      for (int k = 0; k < c; k++) dst[c * p + k] = src[c * q + k];
    }
}

void inv_renumber_matrix(int n, const int *perm, const int *rhp, const int *index, const int *nrhp,
                         const int *nindex, const double *src, double *dst, int c) {
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1]; q++) {
      int p = location_in_symmetric_matrix(perm[i], perm[index[q] - 1], nrhp, nindex);
      for (int k = 0; k < c; k++) dst[c * q + k] = src[c * p + k];
    }
}

// Where the new row number is below the new column number, the entry has crossed the diagonal, so
// its lower and upper values change places. With perm = 2, 3, 1 the old lower value at (3,2)
// belongs to (1,3) and goes into the upper array.
void renumber_asymmetric_matrix(int n, const int *perm, const int *rhp, const int *index, const int *nrhp,
                                const int *nindex, const double *lower, const double *upper, double *new_lower,
                                double *new_upper, int c) {
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1]; q++) {
      int a = perm[i], b = perm[index[q] - 1];
      int p = location_in_symmetric_matrix(a, b, nrhp, nindex);
      bool swap = a < b;
      for (int k = 0; k < c; k++) {
        new_lower[c * p + k] = swap ? upper[c * q + k] : lower[c * q + k];
        new_upper[c * p + k] = swap ? lower[c * q + k] : upper[c * q + k];
      }
    }
}

// Uses the same crossing test as the forward form, so each exchange is undone by a second one.
void inv_renumber_asymmetric_matrix(int n, const int *perm, const int *rhp, const int *index, const int *nrhp,
                                    const int *nindex, const double *new_lower, const double *new_upper,
                                    double *lower, double *upper, int c) {
  for (int i = 0; i < n; i++)
    for (int q = rhp[i]; q < rhp[i + 1]; q++) {
      int a = perm[i], b = perm[index[q] - 1];
      int p = location_in_symmetric_matrix(a, b, nrhp, nindex);
      bool swap = a < b;
      for (int k = 0; k < c; k++) {
        lower[c * q + k] = swap ? new_upper[c * p + k] : new_lower[c * p + k];
        upper[c * q + k] = swap ? new_lower[c * p + k] : new_upper[c * p + k];
      }
    }
}

namespace {

// The int part and the double part of the solver work array.
int *int_work(double *work) { return reinterpret_cast<int *>(work); }
// The first 3n ints of the work array stay free for the orderings; the offset is rounded up to
// whole doubles, for n = 5 to 8.
double *double_work(double *work, int n) { return work + (3L * n + 1) / 2; }

// The two halves of the profile arrays, wherever the profile points now.
struct Halves {
  int *rhp_old, *index_old, *rhp_new, *index_new;
};

// The pointers alone move between the halves, so the old half is found by stepping back n + 1 row
// pointers and count indices when the system is renumbered. p->count must stay the count of the
// lower pattern for this to hold.
Halves halves(_SPARSE_MATRIX *A, int n) {
  _MATRIX_PROFILE *p = A->profile;
  Halves h;
  h.rhp_old = A->renumbered ? p->row_head_pointers - (n + 1) : p->row_head_pointers;
  h.index_old = A->renumbered ? p->index - p->count : p->index;
  h.rhp_new = h.rhp_old + n + 1;
  h.index_new = h.index_old + p->count;
  return h;
}

void rows_without_diagonal(_MATRIX_PROFILE *p, int n, const int *rhp) {
  for (int i = 0; i < n; i++) p->no_elements_in_rows[i] = rhp[i + 1] - rhp[i] - 1;
}

}  // namespace

// The matrix is permuted only when it is not yet in the new order, but rhs and x0 are permuted on
// every call, so they must arrive in the old order. Either may be null. work holds the int part
// and, behind it, c x n doubles.
void renumbering(int n, _SPARSE_MATRIX *A, double *rhs, double *x0, double *work) {
  if (A->renumbering == 0) return;
  const int c = calculation.AC ? 2 : 1;
  int *perm = A->renumbering_index;
  _MATRIX_PROFILE *p = A->profile;
  const int count = p->count;
  if (!A->renumbered) {
    Halves h = halves(A, n);
    // A new ordering is made only when one is pending; otherwise perm and the second half of the
    // profile from an earlier call serve again, and only values move.
    if (A->reorder_pending) {
      int *iw = int_work(work);
      // The second half is borrowed: its row pointers hold the full pattern for a while, and the
      // expanded indices run over into the new index half.
      expand_lower_matrix_profile(n, h.index_old, h.rhp_old, h.rhp_new, iw);
      _MATRIX_PROFILE full = *p;
      full.index = h.index_old;
      int connections = 0;
      if (cg_iteration != nullptr && cg_iteration->renumbering == 1)
        RenumberRCM(n, &full, h.rhp_new, perm, connections, iw);
      else
        RenumberAMD(n, h.rhp_new[n], &full, h.rhp_new, perm, connections, iw);
      if (connections != 1)
        check_printf("*** Warning: System matrix is disconnected. Number of connections =%d\n", connections);
      // The old half must be restored before the new profile is written, since the expanded rows
      // still occupy both halves.
      shrink_full_matrix_profile(n, h.index_old, h.rhp_old, h.rhp_new);
      renumber_matrix_profile(n, perm, h.index_old, h.rhp_old, h.index_new, h.rhp_new, iw);
      A->reorder_pending = 0;
    }
    // L and U take the permuted values before these are copied back over the matrix, which is why
    // the factorization is marked as gone below.
    double *L = A->L, *U = A->U;
    if (A->asymmetric) {
      renumber_asymmetric_matrix(n, perm, h.rhp_old, h.index_old, h.rhp_new, h.index_new, A->matrix_lower,
                                 A->matrix_upper, L, U, c);
      std::copy(U, U + (long)c * count, A->matrix_upper);
    } else {
      renumber_matrix(n, perm, h.rhp_old, h.index_old, h.rhp_new, h.index_new, A->matrix_lower, L, c);
    }
    std::copy(L, L + (long)c * count, A->matrix_lower);
    p->row_head_pointers = h.rhp_new;
    p->index = h.index_new;
    rows_without_diagonal(p, n, h.rhp_new);
    // The scaling has one value a row, also in an AC calculation, and must follow its row.
    if (A->scaled && A->D != nullptr) {
      double *dw = double_work(work, n);
      for (int i = 0; i < n; i++) dw[perm[i] - 1] = A->D[i];
      std::copy(dw, dw + n, A->D);
    }
    A->factorized = 0;
    A->renumbered = 1;
  }
  double *dw = double_work(work, n);
  for (double *v : {rhs, x0}) {
    if (v == nullptr) continue;
    renumber_vector(n, perm, v, dw);
    std::copy(dw, dw + (long)c * n, v);
  }
}

// Brings back the matrix if it is in the new order, and x on every call, so x must be in the new
// order each time. A right-hand side permuted by renumbering is not brought back. perm and the
// second profile half stay as they are for the next solve.
void recover_renumbering(int n, _SPARSE_MATRIX *A, double *x, double *work) {
  if (A->renumbering == 0) return;
  const int c = calculation.AC ? 2 : 1;
  int *perm = A->renumbering_index;
  _MATRIX_PROFILE *p = A->profile;
  const int count = p->count;
  if (A->renumbered) {
    Halves h = halves(A, n);
    double *L = A->L, *U = A->U;
    if (A->asymmetric) {
      inv_renumber_asymmetric_matrix(n, perm, h.rhp_old, h.index_old, h.rhp_new, h.index_new, A->matrix_lower,
                                     A->matrix_upper, L, U, c);
      std::copy(U, U + (long)c * count, A->matrix_upper);
    } else {
      inv_renumber_matrix(n, perm, h.rhp_old, h.index_old, h.rhp_new, h.index_new, A->matrix_lower, L, c);
    }
    std::copy(L, L + (long)c * count, A->matrix_lower);
    // The pointers change only after the values have been moved, and the halves were taken while
    // the renumbered flag still matched them.
    p->row_head_pointers = h.rhp_old;
    p->index = h.index_old;
    rows_without_diagonal(p, n, h.rhp_old);
    A->renumbered = 0;
    A->factorized = 0;
    if (A->scaled && A->D != nullptr) {
      double *dw = double_work(work, n);
      for (int i = 0; i < n; i++) dw[i] = A->D[perm[i] - 1];
      std::copy(dw, dw + n, A->D);
    }
  }
  if (x != nullptr) {
    double *dw = double_work(work, n);
    inv_renumber_double_vector(n, perm, dw, x);
    std::copy(dw, dw + (long)c * n, x);
  }
}
