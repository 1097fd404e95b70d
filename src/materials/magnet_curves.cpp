/*
 * Reads demagnetization curves of magnets and prepares each one for evaluation. A curve's rows are
 * stored as read, then checked for order, given a recoil slope, optionally extended by two points
 * below the first, and given an energy table. The preparation replaces the arrays when points are
 * added, so pointers to them taken earlier become invalid. Curves are looked up by id in the table
 * filled here.
 */
#include "materials/magnet_curves.h"

#include <cmath>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "materials/bh_curve_reader.h"

B_H_CURVE_MAGNET *b_h_magnet_curves = nullptr;

namespace {

[[noreturn]] void bad_curve(const B_H_CURVE_MAGNET *c, const char *what) {
  error_message("**** Magnet_B_H_curve No. %d: %s. Job stops. ****\n", c->id, what);
  EXIT(1);
}

// What the evaluators and the energy table count on: points ascending in H
// and in B, the last one the remanence point at H = 0.
void check_points(const B_H_CURVE_MAGNET *c) {
  // Strict ascent also ensures that the differences used as divisors in make_demag_curve are not
  // zero. The negated comparisons refuse a NaN too.
  for (int i = 1; i < c->no_data; ++i)
    if (!(c->H[i] > c->H[i - 1]) || !(c->B[i] > c->B[i - 1]))
      bad_curve(c, "the points must ascend in H and in B");
  if (c->H[c->no_data - 1] != 0.0) bad_curve(c, "the last point must be the remanence point at H = 0");
}

}  // namespace

void make_demag_curve(B_H_CURVE_MAGNET *c) {
  check_points(c);
  const int n = c->no_data;
  double *H = c->H, *B = c->B;
  c->recoil_slope = (B[n - 1] - B[n - 2]) / (H[n - 1] - H[n - 2]);
  if (c->add_extend_point == 1) {
    const double cs = c->recoil_slope;
    // The line of the first segment is B = f H + d. For the points (-900, -0.3), (-800, 0.2), (0,
    // 1), cs is 0.001, f is 0.005 and d is 4.2.
    const double f = (B[1] - B[0]) / (H[1] - H[0]), d = B[0] - f * H[0], Bl = B[n - 1];
    // The first segment's line must meet the line B = c H - Br.
    if (!(cs - f != 0.0)) bad_curve(c, "its first segment is parallel to its last one, no extension point exists");
    double *nH = real_allocate(n + 2, "b_h_curve->H"), *nB = real_allocate(n + 2, "b_h_curve->B");
    for (int i = 0; i < n; ++i) nH[i + 2] = H[i], nB[i + 2] = B[i];
    // The crossing of the two lines; the points above give H = 5.2 / -0.004 = -1300 and B = -2.3.
    nH[1] = (d + Bl) / (cs - f);
    nB[1] = (cs * d + f * Bl) / (cs - f);
    // The outermost point lies on the line of recoil slope at twice the field of the crossing: H =
    // -2600 and B = -3.6 in the same example.
    nH[0] = 2.0 * nH[1];
    nB[0] = cs * nH[0] - Bl;
    // The old arrays are released only after copying. From here on the locals H and B dangle, so
    // the code below uses nH, nB or the record's own pointers.
    FREE(&c->B, "B_input");
    FREE(&c->H, "H_input");
    FREE(&c->energy, "b_h_curve->energy");
    c->H = nH;
    c->B = nB;
    c->no_data = n + 2;
    c->energy = real_allocate(n + 2, "b_h_curve->energy");
    // check_points saw only the input points, so the order of the added ones is tested here.
    if (!(nH[0] < nH[1] && nH[1] < nH[2] && nB[0] < nB[1] && nB[1] < nB[2]))
      bad_curve(c, "its extension points do not lie below its first point");
    if (check_file_open()) {
      fprintf(ffile_check->fp, "\n*check_magnet_curve %d\n", c->no_data);
      for (int i = 0; i < c->no_data; ++i) fprintf(ffile_check->fp, "%lf   %lf\n", c->H[i], c->B[i]);
      fflush(ffile_check->fp);
    }
  }
  const int N = c->no_data;
  // Runs from the last point down because an entry builds on the one above it. The last point has
  // H = 0, as check_points ensured, so index N is not read.
  for (int i = N - 1; i >= 0; --i) {
    c->energy[i] = c->H[i] == 0.0 ? 0.0
                                  : c->energy[i + 1] + 0.5 * (c->B[i + 1] - c->B[i]) * (c->H[i + 1] - c->H[i]);
    if (check_file_open()) fprintf(ffile_check->fp, "energy[%d] = %lf\n", i, c->energy[i]);
  }
}

void read_B_H_magnet_table(B_H_CURVE_MAGNET *c) {
  _FFILE *in = ffile_control_input;
  int id = 0, n = 0, extend = 0;
  // Two points are the least that define the first and last segments used for the slopes.
  KavIO::readInputFile(
      in, "* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n", "%d %d %d",
      [&] { return id > 0 && n >= 2 && (extend == 0 || extend == 1); }, &id, &n, &extend);
  KavIO::requireCount(in, "NO_DATA", n);
  c->id = id;
  c->no_data = n;
  c->add_extend_point = extend;
  c->H = real_allocate(n, "b_h_curve->H");
  c->B = real_allocate(n, "b_h_curve->B");
  c->energy = real_allocate(n, "b_h_curve->energy");
  if (check_file_open()) fputs("*   H_AT/M     *      B_T    *\n", ffile_check->fp);
  for (int i = 0; i < n; ++i) {
    double h = 0.0, b = 0.0;
    // Only finiteness is tested per row; the order of the points is checked once all are in, by
    // make_demag_curve.
    KavIO::readInputFile(in, "", "%lf %lf", [&] { return KavIO::allFinite({h, b}); }, &h, &b);
    c->H[i] = h;
    c->B[i] = b;
  }
  make_demag_curve(c);
}

void read_B_H_magnet_curves(int n) {
  if (n <= 0) return;
  KavIO::requireCount(ffile_control_input, "NO_B_H_MAGNET_CURVES", n, 3);
  b_h_magnet_curves = CALLOC_T<B_H_CURVE_MAGNET>(n, "b_h_curves_magnet");
  for (int k = 0; k < n; ++k) read_B_H_magnet_table(&b_h_magnet_curves[k]);
}

B_H_CURVE_MAGNET *get_b_h_curve_magnet_pointer(int id) {
  // The reader does not set this count itself, so the null test covers a count without a table;
  // the lookup then ends in the not-found message.
  for (int k = 0; k < no_b_h_magnet_curves && b_h_magnet_curves != nullptr; ++k)
    if (b_h_magnet_curves[k].id == id) return &b_h_magnet_curves[k];
  error_message("***** Magnet_B_H_curve No. %d is not found.\n", id);
  EXIT(1);
}
