/*
 * Loads tables of magnetization rate against field strength from the control input and
 * interpolates them at |H|. Reading fills one global record; a lookup by B-H curve id searches
 * that record and passes the first matching table to the interpolating function. Until tables are
 * read the count is 0, so such a lookup returns rate 0.
 */
#include "materials/magnetization_rate.h"

#include <cmath>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"
#include "input/output_controls.h"

MAGNETIZATION_RATE_DATA magnetization_rate_data = {0, nullptr};

void read_magnetization_rate_table() {
  if (post_file_out.MAGNETIZATION != 4) return;
  _FFILE *in = ffile_control_input;
  int count = 0;
  // A count of 0 is accepted and leaves the global record as it was.
  KavIO::readInputFile(in, "* NO_MAGNETIZATION_CURVES *\n", "%d", [&] { return count >= 0; }, &count);
  if (count == 0) return;
  // Every table takes its card and at least two rows.
  KavIO::requireCount(in, "NO_MAGNETIZATION_CURVES", count, 3);
  magnetization_rate_data.tables = CALLOC_T<MAGNETIZATION_RATE_TABLE>(count, "magnetization_rate_tables");
  magnetization_rate_data.count = count;
  for (int i = 0; i < count; ++i) {
    MAGNETIZATION_RATE_TABLE *t = &magnetization_rate_data.tables[i];
    int no_data = 0;
    KavIO::readInputFile(
        in, "* CURVE_ID * NO_DATA * B_H_CURVE_ID *\n", "%d %d %d",
        [&] { return t->CURVE_ID > 0 && no_data >= 2 && t->B_H_CURVE_ID > 0; }, &t->CURVE_ID, &no_data,
        &t->B_H_CURVE_ID);
    t->hint = 1;
    t->table = read_table(in, static_cast<unsigned>(t->CURVE_ID), no_data, "* H [A/m] * RATE *\n", 3);
    // The interpolation needs the field strengths in ascending order.
    for (int k = 1; k < no_data; ++k)
      if (!(t->table->x[k] > t->table->x[k - 1])) {
        // The negated comparison also rejects equal neighbours and NaN. Index k starts at 0, so k
        // = 1 is reported as row 2.
        error_message("**** Magnetization-rate table %d: the H values must ascend (row %d). ****\n", t->CURVE_ID,
                      k + 1);
        EXIT(1);
      }
  }
}

double get_magnetization_rate_from_table(MAGNETIZATION_RATE_TABLE *table, const double H[3], double *X) {
  const double h = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
  double slope;
  // Column 2 holds the rate and column 3 the factor X; the slope is not used here.
  const double rate = linear_interpolate_table(table->table, &table->hint, h, &slope, 2);
  const double x = linear_interpolate_table(table->table, &table->hint, h, &slope, 3);
  *X = x == 0.0 ? 1.0 : x;
  // An interpolated rate of 1.2 returns 1, while 0.8 passes unchanged.
  return rate > 1.0 ? 1.0 : rate;
}

double get_magnetization_rate(int B_H_CURVE_ID, const double H[3], double *X) {
  for (int i = 0; i < magnetization_rate_data.count; ++i)
    if (magnetization_rate_data.tables[i].B_H_CURVE_ID == B_H_CURVE_ID)
      return get_magnetization_rate_from_table(&magnetization_rate_data.tables[i], H, X);
  return 0.0;
}
