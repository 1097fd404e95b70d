// Tables of points read from input files, piecewise-linear interpolation with
// a remembered segment, and sorting and binary search of int/double arrays.
#pragma once

struct _FFILE;

struct _XY_TABLE {
  unsigned int id;         // the caller's number for the table
  unsigned int n_points;
  unsigned int n_columns;  // x and n_columns - 1 y columns
  double *x;               // n_points x values
  double **y;              // n_columns pointers; the first n_columns - 1 hold the y columns
};

_XY_TABLE *create_xy_table(unsigned int id, unsigned int n_points, unsigned int n_columns);
void delete_xy_table(_XY_TABLE **table);
// Reads n_points points of n_columns values each (every point on a new line,
// ten values a line) after echoing the header text to the check file.
_XY_TABLE *read_table(_FFILE *file, unsigned int id, int n_points, const char *header, unsigned int n_columns);

// Interpolation in y column `column` (2 is the first y column).
double linear_interpolate_table(const _XY_TABLE *t, unsigned int *hint, double x, double *slope, int column);
// Index i (1 .. n-1) of the segment [xs[i-1], xs[i]] used for x; stored in *hint.
unsigned int linear_interpolate_position(unsigned int n, const double *xs, double x, unsigned int *hint);
// y at x, the end segments extended linearly; the segment's slope in *slope.
double linear_interpolate(unsigned int n, const double *xs, const double *ys, double x, unsigned int *hint,
                          double *slope);

void sortInt(int n, int *a);
// Reorders idx so that key[idx[0]] <= key[idx[1]] <= ... (not stable).
void sort_by_index(int n, int *idx, const int *key);
// An index k with a[k] == key in the ascending array a, or -1.
int binsearch(int n, const int *a, int key);
int binsearch_d(int n, const double *a, double x);
