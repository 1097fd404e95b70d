// The boundary-condition section in the form this build handles: outer
// boundary, tolerance and empty plane, line and periodic lists. Any plane,
// line, periodic or sliding condition stops the run as not available.
#include "boundary/boundary_conditions_reader.h"

#include "boundary/cyclic.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "input/section_stub.h"

namespace {
const char *const kSection = "The boundary-condition section";

void read_empty_count(const char *header, const char *what) {
  KavIO::readInputFile(ffile_control_input, header, "%d", [] { return i1 >= 0; }, &i1);
  if (i1 != 0) section_not_available(kSection, what);
}
}  // namespace

void read_boundary_conditions() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *\n", "%d %d",
      [] { return i1 >= 0 && i1 <= 3 && (i2 == 0 || i2 == 1); }, &i1, &i2);
  if (i1 == 2) section_not_available(kSection, "the far boundary by boundary elements");
  KavIO::readInputFile(f, "* DISTANCE_JUDGE(m) *\n", "%lf", [] { return r1 > 0.0; }, &r1);
  distance_for_judgement = r1;
  distance_for_judgement2 = r1 * r1;
  read_empty_count("* NO_BN0_PLANES *\n", "a Bn=0 plane");
  if ((geometry_2D.GEOMETRY == 1 || geometry_2D.GEOMETRY == 2))
    section_not_available(kSection, "the symmetry of a two-dimensional model");
  read_empty_count("* NO_HT0_PLANES *\n", "an Ht=0 plane");
  read_empty_count("* NO_A0_LINES *\n", "an A=0 line");
  if (calculation.sliding_motion != 0) section_not_available(kSection, "a sliding face");
  KavIO::readInputFile(
      f, "* CYCLIC  *  SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n",
      "%d %d %d %d %lf %d %d %d", [] { return true; }, &i1, &i2, &i3, &i4, &r1, &i5, &i6, &i7);
  if (i1 != 0) section_not_available(kSection, "a periodic condition");
}
