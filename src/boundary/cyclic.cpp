/*
 * Fills one periodic-condition record from the control-input cards of its kind.
 * set_cyclic_condition stores the values its caller already has, then hands the record to the
 * reader for that kind. Each reader takes its numbers through the shared input variables r1 to r4
 * and i1, checks them with a condition on those same variables, and copies them out before another
 * card overwrites them. Angles read in degrees are stored in radians.
 */
#include "boundary/cyclic.h"

#include <cmath>
#include <numbers>

#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/control_input.h"

namespace {

void set_angle(_CYCLIC *record, double angle) {
  record->angle = angle;
  record->cos_angle = std::cos(angle);
  record->sin_angle = std::sin(angle);
}

// The z axis as an A = 0 line: the vector potential of an antiperiodic
// rotation vanishes there.
void append_axis_line() {
  const int n = no_A_fixed_lines + 1;
  A_fixed_lines = static_cast<LINE *>(
      REALLOC(A_fixed_lines, static_cast<unsigned long>(n) * sizeof(LINE), "A_fixed_lines"));
  A_fixed_lines[n - 1] = LINE{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
  no_A_fixed_lines = n;
}

void read_translation(_CYCLIC *record) {
  KavIO::readInputFile(
      ffile_control_input, "*   DX(m) *   DY(m) *   DZ(m) *\n", "%lf %lf %lf",
      [] {
        // Exactly one component may be non-zero, and it must be positive: (0, 0.2, 0) passes,
        // (0.1, 0.2, 0) and (0, -0.2, 0) do not.
        return (r1 > 0.0 && r2 == 0.0 && r3 == 0.0) || (r2 > 0.0 && r1 == 0.0 && r3 == 0.0) ||
               (r3 > 0.0 && r1 == 0.0 && r2 == 0.0);
      },
      &r1, &r2, &r3);
  record->DX = r1;
  record->DY = r2;
  record->DZ = r3;
}

void read_rotation(_CYCLIC *record) {
  _FFILE *f = ffile_control_input;
  double separate = 90.0;
  KavIO::readInputFile(f, "*   ANGLE(deg) *\n", "%lf", [] { return r1 > 0.0 && r1 <= 360.0; }, &r1);
  // Kept in a local because the next card may overwrite r1. The 180 test below uses the degrees as
  // read, where 180 is exact.
  const double angle = r1;
  set_angle(record, angle * std::numbers::pi / 180.0);
  if (angle == 180.0) {
    if (get_release(nullptr) >= 11.1) {
      KavIO::readInputFile(f, "* SEPERATE_ANGLE(deg) *\n", "%lf", [] { return true; }, &r1);
      separate = r1;
    } else if (ffile_check != nullptr && ffile_check->fp != nullptr) {
      fprintf(ffile_check->fp, "* SEPERATE_ANGLE(deg) : use default 90deg *\n*   %lf\n", separate);
    }
  }
  // Any angle other than 180 also gets the default here, 90 degrees or pi/2.
  record->separate_angle = separate * std::numbers::pi / 180.0;
}

void read_helix(_CYCLIC *record) {
  KavIO::readInputFile(
      ffile_control_input, "*   DX(m) *   DY(m) *   DZ(m) *  PITCH  * DEFORM *\n", "%lf %lf %lf %lf %d",
      [] { return r1 == 0.0 && r2 == 0.0 && r3 != 0.0 && r4 != 0.0 && (i1 == 0 || i1 == 1); }, &r1, &r2, &r3, &r4,
      &i1);
  record->DX = r1;
  record->DY = r2;
  record->DZ = r3;
  record->PITCH = r4;
  record->DEFORM = i1;
  // One full turn per PITCH of travel. The root drops the sign of DZ, so the angle takes its sign
  // from PITCH alone: DZ 0.1 with PITCH 0.4 gives pi/2.
  set_angle(record, 2.0 * std::numbers::pi * std::sqrt(r1 * r1 + r2 * r2 + r3 * r3) / r4);
}

void read_period_and_offset(_CYCLIC *record) {
  _FFILE *f = ffile_control_input;
  auto not_zero = [] { return r1 != 0.0 || r2 != 0.0 || r3 != 0.0; };
  KavIO::readInputFile(f, "*   DX(m) *   DY(m) *   DZ(m) *\n", "%lf %lf %lf", not_zero, &r1, &r2, &r3);
  record->DX = r1;
  record->DY = r2;
  record->DZ = r3;
  KavIO::readInputFile(f, "*   PX(m) *   PY(m) *   PZ(m) *\n", "%lf %lf %lf", not_zero, &r1, &r2, &r3);
  // The first non-zero offset component names the axis; not_zero has excluded three zeros, so 2
  // means z. Period (0, 0, 0.2) and offset (0.1, 0, 0) give axis 0 and the sum (0.1, 0, 0.2).
  record->axis = r1 != 0.0 ? 0 : (r2 != 0.0 ? 1 : 2);
  record->DX += r1;
  record->DY += r2;
  record->DZ += r3;
}

}  // namespace

void set_cyclic_condition(int number, int kind, _CYCLIC *record, int symmetricity, int mesh_no) {
  // A kind outside 1 to 5 becomes 0, for which no further card is read.
  record->kind = kind >= 1 && kind <= 5 ? kind : 0;
  // Only the low two bits are kept, so 5 is stored as 1.
  record->number = static_cast<unsigned>(number) & 3u;
  record->SYMMETRICITY = symmetricity;
  record->MESH_NO = mesh_no;
  switch (record->kind) {
    case 1:
      read_translation(record);
      break;
    case 2:
      if (symmetricity == 1) append_axis_line();
      read_rotation(record);
      break;
    case 3:
      read_rotation(record);
      break;
    case 4:
      read_helix(record);
      break;
    case 5:
      read_period_and_offset(record);
      break;
    default:
      break;
  }
}
