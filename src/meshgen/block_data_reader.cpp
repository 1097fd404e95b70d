/*
 * Reads the description of a block mesh into the three axis structures and the element settings,
 * and stops a mesh that is too large before its weight arrays are allocated. The values arrive in
 * shared scratch variables such as r1 and i1, which each helper copies out before the next read
 * overwrites them. The steps depend on each other: the bounds give the zone lengths that the
 * division counts are checked against, the counts give the mesh size, and the counts with the
 * ratio type decide how the weights are read.
 */
#include "meshgen/block_data_reader.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "mesh/meshed_model.h"
#include "meshgen/generate_block_mesh.h"

mesh_of_block x_mesh = {}, y_mesh = {}, z_mesh = {};
int element_type = 0;
int division_type = 0;
int division_input = 0;
int hybrid = 0;

namespace {

const char *const kRatioHeader = "* DIVISION_RATIO *\n";
const char *const kAllocation = "in read_block_data";

// Equal neighbours are accepted and give a zone of zero length. A NaN fails the comparisons and is
// rejected.
bool ascending(double a, double b, double c, double d) { return a <= b && b <= c && c <= d; }

// A division count is usable when its absolute value exists and it is zero
// exactly for a zone of zero length: a zone with length but no divisions
// would shift the rest of the axis, and divisions of a zone without length
// would make elements without volume.
bool count_fits_zone(int n, double length) {
  // INT_MIN has no positive counterpart in int, so taking the absolute value later would overflow.
  if (n == INT_MIN) return false;
  // With a length of 0.02 the counts 4 and -4 pass and 0 fails; with length 0 only the count 0
  // passes.
  return (n == 0) == (length == 0.0);
}

void read_bounds(const char *header, mesh_of_block &axis) {
  KavIO::readInputFile(
      ffile_control_input, header, "%lf %lf %lf %lf", [] { return ascending(r1, r2, r3, r4); }, &r1, &r2, &r3, &r4);
  axis.air_lower = r1;
  axis.mat_lower = r2;
  axis.mat_upper = r3;
  axis.air_upper = r4;
}

// Needs the bounds of the same axis to be set already, because the check compares each count with
// the length of its zone.
void read_counts(const char *header, mesh_of_block &axis) {
  const mesh_of_block *a = &axis;
  KavIO::readInputFile(
      ffile_control_input, header, "%d %d %d",
      [a] {
        return count_fits_zone(i1, a->mat_lower - a->air_lower) && count_fits_zone(i2, a->mat_upper - a->mat_lower) &&
               count_fits_zone(i3, a->air_upper - a->mat_upper);
      },
      &i1, &i2, &i3);
  axis.div_air_lower = i1;
  axis.div_mat = i2;
  axis.div_air_upper = i3;
}

int64_t axis_cells(const mesh_of_block &a) {
  // Widened before the sign changes, so neither the negation nor the sum of the three zones can
  // overflow.
  auto magnitude = [](int n) { return n < 0 ? -int64_t{n} : int64_t{n}; };
  return magnitude(a.div_air_lower) + magnitude(a.div_mat) + magnitude(a.div_air_upper);
}

// The divisions decide the size of the mesh before anything is allocated:
// every generator makes at least one node per grid point and one element per
// cell, which must fit the 32-bit numbers and the memory of the run.
void check_block_size() {
  const int64_t nx = axis_cells(x_mesh), ny = axis_cells(y_mesh), nz = axis_cells(z_mesh);
  // An axis of n cells has n + 1 grid points: 2 x 3 x 4 cells give 3 x 4 x 5 = 60 nodes and 24
  // cells. The saturating product keeps a huge input from wrapping round to a small number that
  // would pass the test below.
  const int64_t nodes = block_mul(block_mul(nx + 1, ny + 1), nz + 1);
  const int64_t cells = block_mul(block_mul(nx, ny), nz);
  const double bytes = static_cast<double>(nodes) * sizeof(_NODE) + static_cast<double>(cells) * sizeof(_V_ELEMENT);
  // An axis whose four bounds are equal passes the zone checks with three zero counts, and its
  // zero makes the whole product zero.
  if (cells == 0) {
    error_message("**** The divisions give a block mesh without cells: every axis needs at least one division ****\n");
    KavIO::readInputFileError(ffile_control_input);
  }
  const double available = memory_available_bytes();
  // These sizes are lower bounds; a second-order mesh has more nodes than grid points and can
  // still outgrow the limits after passing here.
  if (nodes <= INT_MAX && cells <= INT_MAX && bytes <= available) return;
  error_message("**** The divisions ask for a block mesh of %lld x %lld x %lld cells (at least %lld nodes and %lld "
                "elements, %.1f GB): more than %s ****\n",
                static_cast<long long>(nx), static_cast<long long>(ny), static_cast<long long>(nz),
                static_cast<long long>(nodes), static_cast<long long>(cells), bytes / 1e9,
                nodes > INT_MAX || cells > INT_MAX ? "the 32-bit node and element numbers can count"
                                                   : "the memory this run can have");
  KavIO::readInputFileError(ffile_control_input);
}

}  // namespace

// The sign of n selects the source of the weights: equal ones are made here, graded ones are read
// from the control input, so the order of the calls is the order in which the ratio cards are
// requested. Only the proportions of the weights matter, as the grid scales them to the zone
// length. INT_MIN must be excluded beforehand.
double *division_ratio(int n) {
  if (n == 0) return nullptr;
  const int m = n > 0 ? n : -n;
  double *w = real_allocate(static_cast<unsigned long>(m), kAllocation);
  if (n > 0) {
    for (int i = 0; i < m; i++) w[i] = 1.0;
    return w;
  }
  if (division_input == 1) {
    KavIO::readInputFile(
        ffile_control_input, kRatioHeader, "%lf", [] { return r1 > 0.0; }, &r1);
    w[0] = 1.0;
    // The m - 1 steps between the first and last weight share the ratio equally: r1 = 8 with m = 4
    // gives q = 2 and the weights 1, 2, 4, 8. A single division has no step, and the exponent
    // would divide by zero.
    if (m > 1) {
      const double q = std::pow(r1, 1.0 / (m - 1));
      for (int i = 1; i < m; i++) w[i] = w[i - 1] * q;
    }
  } else {
    KavIO::readNInputsFile(
        ffile_control_input, kRatioHeader, "%lf",
        [w, m] {
          for (int i = 0; i < m; i++)
            if (!(w[i] > 0.0)) return false;
          return true;
        },
        m, w, 0);
  }
  return w;
}

// The ratio type must be stored before division_ratio() runs, since that function reads it to
// choose the form of the card.
void read_block_data() {
  KavIO::readInputFile(
      ffile_control_input, "* ELEMENT_TYPE * DIVISION_TYPE * RATIO_TYPE * HYBRID *\n", "%d %d %d %d",
      [] { return i1 >= 0 && i1 <= 3 && i2 >= 0 && i2 <= 2 && (i3 == 0 || i3 == 1); }, &i1, &i2, &i3, &i4);
  element_type = i1;
  division_type = i2;
  division_input = i3;
  hybrid = i4;

  read_bounds("* X_AIR_LOWER  * X_MAT_LOWER * X_MAT_UPPER * X_AIR_UPPER *\n", x_mesh);
  read_bounds("* Y_AIR_LOWER  * Y_MAT_LOWER * Y_MAT_UPPER * Y_AIR_UPPER *\n", y_mesh);
  read_bounds("* Z_AIR_LOWER  * Z_MAT_LOWER * Z_MAT_UPPER * YZAIR_UPPER *\n", z_mesh);
  read_counts("*  XDIV_AIR_LOWER * XDIV_MAT  * XDIV_AIR_UPPER *\n", x_mesh);
  read_counts("*  YDIV_AIR_LOWER * YDIV_MAT  * YDIV_AIR_UPPER *\n", y_mesh);
  read_counts("*  ZDIV_AIR_LOWER * ZDIV_MAT  * ZDIV_AIR_UPPER *\n", z_mesh);
  check_block_size();

  // Ratio cards are requested axis by axis, and within an axis from lower air through material to
  // upper air. The counts must still carry their signs here, because a negative one marks a graded
  // zone.
  for (mesh_of_block *axis : {&x_mesh, &y_mesh, &z_mesh}) {
    axis->ratio_air_lower = division_ratio(axis->div_air_lower);
    axis->ratio_mat = division_ratio(axis->div_mat);
    axis->ratio_air_upper = division_ratio(axis->div_air_upper);
  }
}
