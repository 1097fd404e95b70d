/*
 * Keeps point tables in separate column arrays and finds y values by linear interpolation.
 * read_table creates the table and fills it row by row; linear_interpolate_table passes one column
 * to linear_interpolate, which gets its segment from linear_interpolate_position. The caller owns
 * the hint, so a run of nearby x values starts each search at the previous segment.
 */
#include "core/table.h"

#include <algorithm>
#include <cstdlib>

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"

_XY_TABLE *create_xy_table(unsigned int id, unsigned int n_points, unsigned int n_columns) {
  _XY_TABLE *t = CALLOC_T<_XY_TABLE>(1, "xy_table");
  t->id = id;
  t->n_points = n_points;
  t->n_columns = n_columns;
  t->x = real_allocate(n_points, "table->x");
  t->y = CALLOC_T<double *>(n_columns, "table->y");
  // One of the columns is x, so n_columns = 3 fills y[0] and y[1] and gives the last pointer no
  // array; writing j + 1 on the left keeps n_columns = 0 from wrapping round.
  for (unsigned int j = 0; j + 1 < n_columns; ++j) t->y[j] = real_allocate(n_points, "table->y");
  return t;
}

void delete_xy_table(_XY_TABLE **table) {
  if (table == nullptr || *table == nullptr) return;
  _XY_TABLE *t = *table;
  FREE(&t->x, "table->x");
  if (t->y != nullptr) {
    for (unsigned int j = 0; j < t->n_columns; ++j) FREE(&t->y[j], "table->y");
    FREE(&t->y, "table->y");
  }
  FREE(table, "xy_table");
}

double linear_interpolate_table(const _XY_TABLE *t, unsigned int *hint, double x, double *slope, int column) {
  // Column numbers count x as column 1, so column must be at least 2.
  return linear_interpolate(t->n_points, t->x, t->y[column - 2], x, hint, slope);
}

unsigned int linear_interpolate_position(unsigned int n, const double *xs, double x, unsigned int *hint) {
  const unsigned int last = n - 1;
  // Any hint is pulled into 1 .. n-1, so 0 is a valid first value; n must be at least 2.
  unsigned int i = *hint <= 1 ? 1 : *hint;
  if (i > last) i = last;
  if (x < xs[i]) {
    while (i > 1 && x < xs[i - 1]) --i;
  } else {
    while (i < last) {
      // Steps before testing, since x is known not to lie below xs[i]: with xs = 0, 1, 2, 3 and
      // hint 1, x = 2.5 moves i to 2, then to 3, and stops.
      ++i;
      if (x <= xs[i]) break;
    }
  }
  *hint = i;
  return i;
}

double linear_interpolate(unsigned int n, const double *xs, const double *ys, double x, unsigned int *hint,
                          double *slope) {
  if (n < 2) {  // a single point is a constant; no point gives 0
    if (slope != nullptr) *slope = 0.0;
    return n == 1 ? ys[0] : 0.0;
  }
  unsigned int i = linear_interpolate_position(n, xs, x, hint);
  double s = (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
  if (slope != nullptr) *slope = s;
  return ys[i - 1] + s * (x - xs[i - 1]);
}

static int compare_int(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Subtracting the values instead could overflow for large numbers of opposite sign.
  return (x > y) - (x < y);
}

void sortInt(int n, int *a) {
  if (n > 1) qsort(a, static_cast<size_t>(n), sizeof(int), compare_int);
}

void sort_by_index(int n, int *idx, const int *key) {
  if (n <= 0) return;
  std::sort(idx, idx + n, [key](int a, int b) { return key[a] < key[b]; });
}

int binsearch(int n, const int *a, int key) {
  int lo = 0, hi = n - 1, mid = hi / 2;
  // An empty array gives hi = -1 and skips the loop; among equal keys, whichever the halving meets
  // first is returned.
  while (lo <= hi) {
    if (a[mid] < key)
      lo = mid + 1;
    else if (a[mid] == key)
      return mid;
    else
      hi = mid - 1;
    mid = (lo + hi) / 2;
  }
  return -1;
}

// Matches only exactly equal values, so a number that differs by rounding is not found.
int binsearch_d(int n, const double *a, double x) {
  int lo = 0, hi = n - 1, mid = hi / 2;
  while (lo <= hi) {
    if (x > a[mid])
      lo = mid + 1;
    else if (x == a[mid])
      return mid;
    else
      hi = mid - 1;
    mid = (lo + hi) / 2;
  }
  return -1;
}

_XY_TABLE *read_table(_FFILE *file, unsigned int id, int n_points, const char *header, unsigned int n_columns) {
  const unsigned int points = n_points > 0 ? static_cast<unsigned int>(n_points) : 0u;
  // A row of n_columns values per point.
  KavIO::requireCount(file, "NO_POINTS", points, n_columns);
  _XY_TABLE *t = create_xy_table(id, points, n_columns);
  fputs(header, ffile_check->fp);
  const int n = static_cast<int>(n_columns);
  for (unsigned int i = 0; i < points; ++i) {
    for (int k = 0; k < n; ++k) {
      double value = 0;
      KavIO::readNInputsFile(file, "", "%lf", [] { return true; }, n, k, value, 10, 10);
      if (k == 0)
        t->x[i] = value;
      else
        t->y[k - 1][i] = value;
    }
  }
  return t;
}
