// The boundary-condition section: a fixed sequence of cards, every one echoed
// to the check file; a card whose check fails stops the run with its number.
#include "boundary/boundary_conditions_reader.h"

#include <cmath>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "mesh/planes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

const char *const kFirstCyclicHeader =
    "* CYCLIC  *  SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n";
const char *const kFirstSlidingHeader =
    "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n";

bool two_dimensional_model() { return geometry_2D.GEOMETRY == 1 || geometry_2D.GEOMETRY == 2; }

// The side planes of a magnetic 2-D model, in place of the periodic record
// that an electrostatic or thermal run (or ADD_SYMMETRY -1) gets.
bool side_planes_wanted() {
  return two_dimensional_model() && calculation.electro_static == 0 && calculation.thermal_static == 0 &&
         geometry_2D.add_symmetry != 0;
}

// For GEOMETRY 1 the planes share one normal and have offsets 0 and -DELTA_Z. For GEOMETRY 2 they
// have offset 0 and are tilted by half of DELTA_THETA to either side: 0.2 rad gives normals
// (0.0998, 0.995, 0) and (-0.0998, 0.995, 0), which enclose 0.2 rad.
void add_side_planes() {
  if (geometry_2D.GEOMETRY == 1) {
    Bn0_planes = add_plane(Bn0_planes, 0.0, 0.0, 1.0, 0.0);
    Bn0_planes = add_plane(Bn0_planes, 0.0, 0.0, 1.0, -geometry_2D.DELTA_Z);
  } else {
    const double h = geometry_2D.DELTA_THETA / 2.0;
    Bn0_planes = add_plane(Bn0_planes, std::sin(h), std::cos(h), 0.0, 0.0);
    Bn0_planes = add_plane(Bn0_planes, -std::sin(h), std::cos(h), 0.0, 0.0);
  }
}

void read_A_fixed_lines() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* NO_A0_LINES *\n", "%d", [f] { return i1 >= 0 && KavIO::countFits(f, "NO_A0_LINES", i1); }, &i1);
  // i1 is a variable shared by the card readers, so the count is copied before further cards are
  // read.
  const int n = i1;
  no_A_fixed_lines = n;
  A_fixed_lines = nullptr;
  if (n == 0) return;
  A_fixed_lines = static_cast<LINE *>(CALLOC(static_cast<unsigned long>(n), sizeof(LINE), "A_fixed_lines"));
  for (int k = 0; k < n; k++) {
    KavIO::readInputFile(
        f, k == 0 ? "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  *\n" : "",
        "%lf %lf %lf %lf %lf %lf", [] { return true; }, &r1, &r2, &r3, &r4, &r5, &r6);
    A_fixed_lines[k] = LINE{{r1, r2, r3}, {r4, r5, r6}};
  }
}

// Values of the first CYCLIC card.
struct FirstCyclicCard {
  int kind, symmetricity, division, surface_mat_id;
  double fittness;
  int line_input, n_cyclic, slide_option;
};

// The number of conditions of the cards: N_CYCLIC (0 counting as 1) when the
// first card names one, else none.
int card_conditions(int kind, int n_cyclic) { return kind == 0 ? 0 : (n_cyclic == 0 ? 1 : n_cyclic); }

// The checks run on the shared variables i1 to i7 and r1. The result is returned as a struct
// because the next card overwrites them.
FirstCyclicCard read_first_cyclic_card(int generated) {
  _FFILE *f = ffile_control_input;
  const bool sliding = calculation.sliding_motion != 0;
  // Beyond the checks of the card: a count is never negative, a first card
  // without a condition asks for no further one, and the conditions (with
  // the generated one) fit the partner codes of the mesh.
  auto fits = [generated] {
    if (i6 < 0) return false;
    if (i1 == 0 && i6 > 1) return false;
    return generated + card_conditions(i1, i6) <= MAX_CYCLIC_CONDITIONS;
  };
  if (sliding) {
    KavIO::readInputFile(
        f, kFirstSlidingHeader, "%d %d %d %d %lf %d %d %d",
        [fits] {
          if (i1 < 1 || i1 > 3) return false;
          if (i2 != 0 && i2 != 1) return false;
          // Either division and surface number are both positive, with FITTNESS from 0 to below
          // 0.5, or the surface number is -1 and FITTNESS is not checked.
          if (i3 > 0 && i4 > 0) {
            if (!(r1 >= 0.0 && r1 < 0.5)) return false;
          } else if (i4 != -1) {
            return false;
          }
          if (i5 != 0 && i5 != 1) return false;
          return fits();
        },
        &i1, &i2, &i3, &i4, &r1, &i5, &i6, &i7);
  } else {
    KavIO::readInputFile(
        f, kFirstCyclicHeader, "%d %d %d %d %lf %d %d %d",
        [fits] { return (i1 == 0 || (i1 >= 1 && i1 <= 5 && (i2 == 0 || i2 == 1))) && fits(); }, &i1, &i2, &i3, &i4,
        &r1, &i5, &i6, &i7);
  }
  return FirstCyclicCard{i1, i2, i3, i4, r1, i5, i6, i7};
}

// The record at index must already be allocated. In sliding runs the third value of the card is
// the division, otherwise the mesh number; both go to set_cyclic_condition as its last argument.
void read_further_cyclic_card(int index) {
  _FFILE *f = ffile_control_input;
  _CYCLIC *record = &cyclics.cyclic[index];
  if (calculation.sliding_motion != 0) {
    KavIO::readInputFile(
        f, "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS *\n", "%d %d %d %d %lf %d",
        [] {
          if (i1 < 1 || i1 > 3) return false;
          if (i2 != 0 && i2 != 1) return false;
          // Zero is accepted here for division and surface number, unlike on the first sliding
          // card, where both must be positive.
          if (i3 >= 0 && i4 >= 0) return r1 >= 0.0 && r1 < 0.5;
          return i4 == -1;
        },
        &i1, &i2, &i3, &i4, &r1, &i5);
    const int kind = i1, symmetricity = i2, division = i3, mat_id = i4, option = i5;
    const double fittness = r1;
    set_cyclic_condition(index, kind, record, symmetricity, division);
    set_slide_condition(mat_id, division, fittness, record, option);
    return;
  }
  // Every record must carry a transformation (kind 1 to 5) with a
  // SYMMETRICITY of 0 or 1; kind 5 needs a mesh number.
  KavIO::readInputFile(
      f, "* CYCLIC     *  SYMMETRICITY * MESH_NO *\n", "%d %d %d",
      [] {
        if (i2 != 0 && i2 != 1) return false;
        if (i3 == 1 || i3 == 2) return i1 >= 1 && i1 <= 5;
        return i3 == 0 && i1 >= 1 && i1 <= 4;
      },
      &i1, &i2, &i3);
  const int kind = i1, symmetricity = i2, mesh_no = i3;
  set_cyclic_condition(index, kind, record, symmetricity, mesh_no);
}

// A generated record takes slot 0 and shifts the cards by one. With a generated record, kind 2 and
// N_CYCLIC 3 there are four records: slot 1 holds the first card, slots 2 and 3 the further ones.
void read_cyclic_conditions() {
  const int generated = two_dimensional_model() && !side_planes_wanted() ? 1 : 0;
  const FirstCyclicCard card = read_first_cyclic_card(generated);
  if (calculation.sliding_motion != 0) set_sliding_line_input(card.line_input);
  const int from_cards = card_conditions(card.kind, card.n_cyclic);
  const int total = generated + from_cards;
  cyclics.number = total;
  cyclics.cyclic = nullptr;
  if (total > 0)
    cyclics.cyclic = static_cast<_CYCLIC *>(CALLOC(static_cast<unsigned long>(total), sizeof(_CYCLIC), "cyclics.cyclic"));
  if (generated != 0) {
    // This record is filled by hand: a shift by DELTA_Z, or a rotation by DELTA_THETA in radians.
    // The stored cosine and sine must change together with the angle.
    _CYCLIC *r = &cyclics.cyclic[0];
    r->number = 0;
    r->SYMMETRICITY = 0;
    r->MESH_NO = 0;
    if (geometry_2D.GEOMETRY == 1) {
      r->kind = 1;
      r->DZ = geometry_2D.DELTA_Z;
    } else {
      r->kind = 2;
      r->angle = geometry_2D.DELTA_THETA;
      r->cos_angle = std::cos(r->angle);
      r->sin_angle = std::sin(r->angle);
    }
  }
  // Kind 0 has to be skipped, because the array then has no slot at this index.
  if (card.kind != 0) set_cyclic_condition(generated, card.kind, &cyclics.cyclic[generated], card.symmetricity, 0);
  const bool sliding = calculation.sliding_motion != 0;
  // The slide data go to record 0, which is the generated one when it exists, or to a null record
  // when there are no conditions. Outside sliding runs the first three values are 0, but
  // SLIDE_OPTION is still passed on.
  set_slide_condition(sliding ? card.surface_mat_id : 0, sliding ? card.division : 0, sliding ? card.fittness : 0.0,
                      total > 0 ? &cyclics.cyclic[0] : nullptr, card.slide_option);
  for (int k = 1; k < from_cards; k++) read_further_cyclic_card(generated + k);
}

void set_output_symmetry() {
  if (output_symmetry_images_wanted()) set_symmetry_from_cyclics(&symmetry);
}

}  // namespace

bool output_symmetry_images_wanted() {
  if (get_release(nullptr) < 8.2) return false;
  return print_out.B_INTEG != 0 || post_file_out.COIL_FORCE != 0;
}

// Without any condition, or without one of kind 2 or 3, the symmetry record stays as it was. If
// several rotations are given, the first one counts.
void set_symmetry_from_cyclics(OUTPUT_SYMMETRY *s) {
  if (cyclics.number < 1 || cyclics.cyclic == nullptr) return;
  // The rotation among the conditions, whichever card gives it: a translation
  // on an earlier card must not drop the other sectors' sources.
  const _CYCLIC *rotation = nullptr;
  for (int c = 0; c < cyclics.number && rotation == nullptr; c++)
    if (cyclics.cyclic[c].kind == 2 || cyclics.cyclic[c].kind == 3) rotation = &cyclics.cyclic[c];
  if (rotation == nullptr) return;
  const _CYCLIC &r = *rotation;
  // The 0.1 keeps rounding from losing a sector when the quotient is cut to an integer: 60 degrees
  // may give 5.9999999, which becomes 6.0999999 and then 6.
  const int n = static_cast<int>(2.0 * kPi / r.angle + 0.1);
  // The sign carries the symmetricity: six sectors are stored as 6 for SYMMETRICITY 0 and as -6
  // for SYMMETRICITY 1.
  s->ROTATION = r.SYMMETRICITY == 1 ? -n : n;
  s->XSYMMETRY = 0;
  s->YSYMMETRY = 0;
  // Kind 2 leaves ZSYMMETRY as it was, while kind 3 clears it and sets alternate_z in its place.
  if (r.kind == 2) {
    s->alternate_z = 0;
  } else {
    s->ZSYMMETRY = 0;
    s->alternate_z = 1;
  }
}

// The cards are read in a fixed order, and each is copied out of the shared variables before the
// next one reuses them.
void read_boundary_conditions() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION *\n", "%d %d",
      [] { return i1 >= 0 && i1 <= 3 && (i2 == 0 || i2 == 1); }, &i1, &i2);
  far_boundary_condition = i1;
  phi_boundary_condition = i2;
  // This card exists only for condition 2; for other conditions the boundary-element settings are
  // left untouched.
  if (far_boundary_condition == 2) {
    // The radial tables of the far-boundary elements hold MAX_BOUNDARY_TERMS terms.
    KavIO::readInputFile(
        f, "* NO_BE_TERMS * BE_CENTER X(m), Y(m), Z(m) * NORMAL *\n", "%d %lf %lf %lf %d",
        [] { return i1 >= 0 && i1 <= MAX_BOUNDARY_TERMS && (i2 == -1 || i2 == 0); }, &i1, &r1, &r2, &r3, &i2);
    no_boundary_terms = i1;
    boundary_element_center[0] = r1;
    boundary_element_center[1] = r2;
    boundary_element_center[2] = r3;
    // The input is inverted into a switch: -1 gives 0 and 0 gives 1.
    normal_boundary_term = i2 == -1 ? 0 : 1;
  }
  KavIO::readInputFile(f, "* DISTANCE_JUDGE(m) *\n", "%lf", [] { return r1 > 0.0; }, &r1);
  distance_for_judgement = r1;
  distance_for_judgement2 = r1 * r1;
  Bn0_planes = read_planes(f, "* NO_BN0_PLANES *\n");
  // The side planes must come after read_planes, whose result replaces the list; added earlier,
  // they would be lost.
  if (side_planes_wanted()) add_side_planes();
  Ht0_planes = read_planes(f, "* NO_HT0_PLANES *\n");
  read_A_fixed_lines();
  read_cyclic_conditions();
  // This has to follow the cyclic cards, since the output symmetry is derived from the finished
  // list of conditions.
  set_output_symmetry();
}
