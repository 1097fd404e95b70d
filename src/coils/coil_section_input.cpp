// The element cards of a COIL source: option cards (COORDID, LINE_APPROX,
// INTEGRAL_METHOD, DELTA, INTEG, SYMMETRY, CONDUCTIVITY) and one element card
// (with its further cards) per element, then the closing card.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coils/coil_assembly.h"
#include "coils/external_field.h"
#include "coils/exmag_field.h"
#include "coils/meshed_coil.h"
#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "sources/field_sources.h"

// Axes given to the elements read from here on. A COORDID card replaces it, and read_coil_data
// does not set it back at its start, so a choice made in one source stays in force for the next.
const _COORDINATE *coil_input_coordinate = &GLOBAL_COORD;

namespace {

constexpr double DEG = M_PI / 180.0;

void write_check(const char *text) {
  if (KavIO::checkfout_) fputs(text, KavIO::checkfout_);
}

// Reached when an entry of kElementKeywords carries an id for which read_element has no case, so a
// new kind in the table needs a case there.
[[noreturn]] void refuse_element(_FFILE *in, const char *word) {
  error_message("*** Internal error: COIL element %s has a keyword without a reader. Job stops.\n", word);
  card_error(in);
}

// A RECT or RACE element that the force or inductance integration takes
// (an INTEG card before it) is integrated over its integration
// sub-elements; without them (no INTEGRAL on its card, or every part
// outside the modelled region of a SYMMETRY card) its force and inductance
// would be a sum over nothing. With COIL_FORCE or CALC_IND on it is refused.
void refuse_unintegrable_assembly(_FFILE *in, const EM_COIL_Assembly &e, const _FIELD_PARAMETER &param) {
  // RECT and RACE have no NDIV card: read_coil_data clears ndiv and read_coil_assembly fills it
  // from the INTEG record, so 0 here means that no INTEG card came before and the element stays
  // out of the integration.
  if (param.ndiv <= 0 || e.no_integral_elements > 0) return;
  const bool force = post_file_out.COIL_FORCE != 0;
  if (!force && calculate_COIL_inductance == 0) return;
  error_message("**** %s %d: the %s of COIL element %s with NDIV %d and no integration sub-elements (INTEGRAL 0, or "
                "every part outside the modelled region) is not defined: the integration runs over the element's "
                "sub-elements, and it has none. Set INTEGRAL 1 on its card, or drop the INTEG card before it to "
                "leave it out of the integration. ****\n",
                force ? "COIL_FORCE" : "CALC_IND", force ? post_file_out.COIL_FORCE : calculate_COIL_inductance,
                force ? "force" : "inductance", e.Name(), param.ndiv);
  card_error(in);
}

// The NDIV card of an integration element.
void read_integral_points(_FIELD_PARAMETER *param) {
  // A 0 asks for the default. Entered as 0 0 0 0, the card gives ndiv 1, int_x 5, int_y 0 and
  // int_z 5; entered as 2 4 3 0, it gives 2, 4, 3 and 3. While INT_Y is 0, the INT_Z of the card
  // is not used and int_z becomes 5.
  int ndiv = 0, ix = 0, iy = 0, iz = 0;
  KavIO::readInputFile(ffile_control_input, "* NDIV * INT_X * INT_Y * INT_Z *\n", "%d %d %d %d",
                       [&] { return ndiv >= 0 && ix >= 0 && iy >= 0 && iz >= 0; }, &ndiv, &ix, &iy, &iz);
  param->ndiv = ndiv != 0 ? ndiv : 1;
  param->int_x = ix != 0 ? ix : 5;
  if (iy != 0) {
    param->int_y = iy;
    param->int_z = iz != 0 ? iz : 3;
  } else {
    param->int_y = 0;
    param->int_z = 5;
  }
}

// One line of twelve corner coordinates of a BRICK, read as a plain line.
void read_brick_corners(_FFILE *in, const char *header, double (*corners)[3]) {
  write_check(header);
  if (FGETS(STR, 2000, in->fp) == nullptr) {
    error_message("input is insufficient.\n");
    EXIT(1);
  }
  in->line_count++;
  write_check(STR);
  double v[12] = {};
  const char *p = STR;
  // Blanks, tabs and commas all separate, also several in a row: 1,,2 reads as the two values 1
  // and 2, not as 1, 0, 2.
  for (double &value : v) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0' || *p == '\n' || *p == '\r') break;  // a short line: the rest reads as 0
    char *end = nullptr;
    value = std::strtod(p, &end);
    // When end equals p, no number starts here. A number must also run up to a separator or the
    // end of the line, so 1.5x is refused; nan and inf, which strtod accepts, are refused by
    // isfinite.
    if (end == p || (*end && !std::strchr(" \t,\r\n", *end)) || !std::isfinite(value)) card_error(in);
    p = end;
  }
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) corners[k][c] = v[3 * k + c];
}

// Handles one option card. A word that is not an option gives false with nothing read or changed,
// which lets read_coil_data try the same line as an element card.
bool read_option_card(_FFILE *in, const char *word, _EXTERNAL_FIELD *ext) {
  std::string w;
  if (equal_string(word, "COORDID")) {
    int id = 0;
    // The card is already the current line, so it is parsed again from its start and the keyword
    // lands in w, which is not used further. The lambda checks the values through its reference
    // captures.
    KavIO::fromReadLine(in, "*COORDID * COORDINATE_ID *\n", "%s %d", [&] { return id >= 0; }, &w, &id);
    coil_input_coordinate = coordinate_pointer(id);
  } else if (equal_string(word, "LINE_APPROX")) {
    double limit = 0.0;
    KavIO::fromReadLine(in, "*LINE_APPROX * LIMIT *\n", "%s %lf", [&] { return limit >= 0.0; }, &w, &limit);
    // 0 keeps the limit in force, 1000 at the start. The limit is a global, not a member of ext,
    // so it is not confined to this source.
    if (limit != 0.0) LINE_APP_LIMIT = limit;
  } else if (equal_string(word, "INTEGRAL_METHOD")) {
    int method = 0;
    KavIO::fromReadLine(in, "* INTEGRAL_METHOD * METHOD_NO *\n", "%s %d", [&] { return method >= 0; }, &w, &method);
    integral_method = method;
  } else if (equal_string(word, "DELTA")) {
    double delta = 0.0;
    KavIO::fromReadLine(in, "*DELTA   * DELTA(m) *\n", "%s %lf", [&] { return delta > 0.0; }, &w, &delta);
    write_check("   INTEG_DELTA is set to 1.0 in the version.\n!");
  } else if (equal_string(word, "INTEG")) {
    int n = 0, x = 0, y = 0, z = 0;
    KavIO::fromReadLine(in, "*INTEG   * NDIV *  INTX *  INTY  * INTZ  *\n", "%s %d  %d  %d  %d",
                        [&] { return n >= 0 && x >= 0 && y >= 0 && z >= 0; }, &w, &n, &x, &y, &z);
    // A repeated card replaces the record. Assemblies read earlier have copied its four numbers,
    // so freeing it does not touch them. NDIV 0 is stored as 1, so the card turns the integration
    // on in any case, while point counts of 0 are stored as given.
    FREE(&ext->integ, "external_field->integ");
    ext->integ = CALLOC_T<_COIL_INTEG>(1, "external_field->integ");
    *ext->integ = _COIL_INTEG{n != 0 ? n : 1, x, y, z};
  } else if (equal_string(word, "SYMMETRY")) {
    int x = 0, y = 0, z = 0;
    auto sw = [](int v) { return v >= -1 && v <= 1; };
    KavIO::fromReadLine(in, "*SYMMETRY * XSYM * YSYM * ZSYM  **\n", "%s %d  %d  %d",
                        [&] { return sw(x) && sw(y) && sw(z); }, &w, &x, &y, &z);
    FREE(&ext->symmetry, "external_field->symmetry");
    ext->symmetry = CALLOC_T<SYMMETRY>(1, "external_field->symmetry");
    *ext->symmetry = SYMMETRY{x, y, z};
  } else if (equal_string(word, "CONDUCTIVITY")) {
    double sigma = 0.0;
    KavIO::fromReadLine(in, "*CONDUCTIVITY * (S/m)  **\n", "%s %lf", [&] { return sigma >= 0.0; }, &w, &sigma);
    write_check("   No use CONDUCTIVITY in the version.\n!");
  } else {
    return false;
  }
  return true;
}

struct ElementKeyword {
  const char *word;
  int id;
  // Marks the keywords with a trailing hyphen: their element takes part in the integration and has
  // an NDIV card after its own cards.
  bool integration;
};
// The first match wins, so the lookup needs equal_string to tell LOOP from LOOP-. RECT and RACE
// have no hyphen form, since they take their integration data from an INTEG card.
const ElementKeyword kElementKeywords[] = {
    {"UNIF", COIL_UNIF, false},   {"DIPO", COIL_DIPO, false},     {"LINE", COIL_LINE, false},
    {"LOOP", COIL_LOOP, false},   {"LOOP-", COIL_LOOP, true},     {"GCE", COIL_GCE, false},
    {"GCE-", COIL_GCE, true},     {"ARC", COIL_ARC, false},       {"ARC-", COIL_ARC, true},
    {"FGCE", COIL_FGCE, false},   {"FARC", COIL_FARC, false},     {"CONSTA", COIL_CONSTA, false},
    {"MESH", COIL_MESH, false},   {"MESH-", COIL_MESH, true},     {"RECT", COIL_RECT, false},
    {"RACE", COIL_RACE, false},   {"BRICK", COIL_BRICK, false},   {"BRICK-", COIL_BRICK, true},
    {"EXMAG", COIL_EXMAG, false},
};

const ElementKeyword *element_keyword(const char *word) {
  for (const ElementKeyword &k : kElementKeywords)
    if (equal_string(word, k.word)) return &k;
  return nullptr;
}

// Reads the cards of one element; the element card is the current line.
// UNIF: a uniform flux density.
COIL_ELEMENT *read_uniform_field(_FFILE *in) {
  std::string w;
  auto *e = new UNIFORM_FIELD();
  int form = 0;
  KavIO::fromReadLine(in, "*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\n", "%s %lf %lf %lf %d",
                      [&] {
                        const double *b = e->flux_density;
                        return uniform_field_a_form_valid(form) && KavIO::allFinite({b[0], b[1], b[2]});
                      },
                      &w, &e->flux_density[0],
                      &e->flux_density[1], &e->flux_density[2], &form);
  e->a_form = form;
  return e;
}

// DIPO: a field of uniform gradient.
COIL_ELEMENT *read_dipole_field(_FFILE *in) {
  std::string w;
  auto *e = new DIPOLE_FIELD();
  KavIO::fromReadLine(in, "*DIPO   *  DBZDX(T/m) *\n", "%s %lf", [&] { return std::isfinite(e->gradient); }, &w,
                      &e->gradient);
  return e;
}

// LINE: an infinite straight current.
COIL_ELEMENT *read_infinite_line(_FFILE *in) {
  std::string w;
  auto *e = new INFINITE_LINE();
  KavIO::fromReadLine(in, "*LINE    * CURRENT(A) *\n", "%s %lf", [&] { return std::isfinite(e->current); }, &w,
                      &e->current);
  double d[3] = {0.0, 0.0, 0.0};
  KavIO::readInputFile(in, "*            X0(m)    *  Y0(m)  *  Z0(m)   *   DX   *   DY   *   DZ    *\n",
                       "%lf %lf %lf %lf %lf %lf",
                       [&] {
                         const double *p = e->line_point;
                         return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] != 0.0 &&
                                KavIO::allFinite({p[0], p[1], p[2], d[0], d[1], d[2]});
                       },
                       &e->line_point[0], &e->line_point[1], &e->line_point[2], &d[0], &d[1], &d[2]);
  // The element needs a unit vector: a direction of 0, 3, 4 has length 5 and is stored as 0, 0.6,
  // 0.8. The check on the card has ruled out a length of 0.
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int c = 0; c < 3; ++c) e->direction[c] = d[c] / n;
  e->a_form = 0;
  return e;
}

// LOOP: a circular coil about the local z axis.
COIL_ELEMENT *read_loop(_FFILE *in, const ElementKeyword &key, _FIELD_PARAMETER *param) {
  std::string w;
  auto *e = new Z_SYMMETRIC_LOOP();
  KavIO::fromReadLine(in,
                      "*LOOP  * CURRENT(A) * RADIUS(m)* CENTER_Z(m)* RADIAL_W(m)*  AXIAL_W(m) *\n",
                      "%s %lf %lf %lf %lf %lf",
                      [&] {
                        // The radial width spans the winding across its mean radius: at most the diameter.
                        return e->radius > 0.0 && e->radial_width >= 0.0 && e->radial_width <= 2.0 * e->radius &&
                               e->axial_width >= 0.0 &&
                               KavIO::allFinite(
                                   {e->current, e->radius, e->centre_z, e->radial_width, e->axial_width});
                      },
                      &w,
                      &e->current, &e->radius, &e->centre_z, &e->radial_width, &e->axial_width);
  if (key.integration) {
    read_integral_points(param);
    // read_integral_points turns NDIV 0 into 1, so an entered 1 cannot be told from the default
    // and also becomes 12. That makes pieces of 30 degrees, the size the ARC reader aims at.
    if (param->ndiv == 1) param->ndiv = 12;
  }
  return e;
}

// GCE: a straight bar of rectangular section.
COIL_ELEMENT *read_general_current_element(_FFILE *in, const ElementKeyword &key, _FIELD_PARAMETER *param) {
  std::string w;
  auto *e = new GENERAL_CURRENT_ELEMENT();
  KavIO::fromReadLine(in, "*GCE    * CURRENT(A)*\n", "%s %lf", [&] { return std::isfinite(e->current); }, &w,
                      &e->current);
  double *s = e->start_point, *t = e->end_point;
  KavIO::readInputFile(in, "*            XS(m)  *   YS(m)  *  ZS(m)  *  XE(m)  *  YE(m)  *  ZE(m)  * \n",
                       "%lf %lf %lf %lf %lf %lf", [&] {
                         return (s[0] != t[0] || s[1] != t[1] || s[2] != t[2]) &&
                                KavIO::allFinite({s[0], s[1], s[2], t[0], t[1], t[2]});
                       },
                       &s[0], &s[1], &s[2], &t[0], &t[1], &t[2]);
  double *a = e->width1, *b = e->width2;
  KavIO::readInputFile(
      in, "*            W1X(m) *   W1Y(m) *  W1Z(m) *  W2X(m) *  W2Y(m) *  W2Z(m) *\n", "%lf %lf %lf %lf %lf %lf",
      [&] {
        // Each width vector must have some length, but one that lies along the axis still passes
        // here; it is SetGCE that stops the run for a bar with no width across its axis.
        return (a[0] != 0.0 || a[1] != 0.0 || a[2] != 0.0) && (b[0] != 0.0 || b[1] != 0.0 || b[2] != 0.0) &&
               KavIO::allFinite({a[0], a[1], a[2], b[0], b[1], b[2]});
      },
      &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
  // SetGCE derives the frame from the end points and both width vectors, so it comes after the
  // last card. It is called here for GCE only; a GCE- reads its NDIV card instead.
  if (key.integration)
    read_integral_points(param);
  else
    e->SetGCE();
  return e;
}

// ARC: a circular arc of rectangular section.
COIL_ELEMENT *read_arc(_FFILE *in, const ElementKeyword &key, _FIELD_PARAMETER *param) {
  std::string w;
  auto *e = new ARC_ELEMENT();
  KavIO::fromReadLine(in, "*ARC    *  current(A)  *\n", "%s %lf", [&] { return std::isfinite(e->current); }, &w,
                      &e->current);
  KavIO::readInputFile(in, "*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)* AXIAL_W(m)*RADIAL_W(m)*\n",
                       "%lf %lf %lf %lf %lf %lf",
                       [&] {
                         // Both widths must be above 0, unlike those of a LOOP; an arc without a
                         // section is entered as FARC.
                         return e->radius > 0.0 && e->axial_width > 0.0 && e->radial_width > 0.0 &&
                                KavIO::allFinite({e->centre[0], e->centre[1], e->centre[2], e->radius,
                                                  e->axial_width, e->radial_width});
                       },
                       &e->centre[0], &e->centre[1], &e->centre[2], &e->radius, &e->axial_width,
                       &e->radial_width);
  double al = 0.0, be = 0.0, p1 = 0.0, p2 = 0.0;
  // The span must be positive: the field and drawing of an arc need it.
  KavIO::readInputFile(in, "*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * PHI2(deg) *\n", "%lf %lf %lf %lf %d",
                       [&] { return p2 > p1 && KavIO::allFinite({al, be, p1, p2}); }, &al, &be, &p1, &p2);
  if (key.integration) {
    read_integral_points(param);
    // The default follows the span in degrees, rounded up to pieces of about 30: a span of 90
    // gives 3.999, cut to 3, and one of 100 gives 4.332, cut to 4. As with LOOP-, an entered 1 is
    // treated as the default.
    if (param->ndiv == 1) param->ndiv = static_cast<int>(std::fabs(p2 - p1) / 30.0 + 0.999);
  }
  e->alpha = al * DEG;
  e->beta = be * DEG;
  e->phi1 = p1 * DEG;
  e->phi2 = p2 * DEG;
  return e;
}

// FGCE: a straight filament.
COIL_ELEMENT *read_filament_line(_FFILE *in) {
  std::string w;
  auto *e = new FGENERAL_CURRENT_ELEMENT();
  KavIO::fromReadLine(in, "*FGCE   * CURRENT(A)*\n", "%s %lf", [&] { return std::isfinite(e->current); }, &w,
                      &e->current);
  double *s = e->start_point, *t = e->end_point;
  KavIO::readInputFile(in, "*            XS(m)  *   YS(m)  *  ZS(m)  *  XE(m)  *  YE(m)  *  ZE(m)  *\n",
                       "%lf %lf %lf %lf %lf %lf", [&] {
                         return (s[0] != t[0] || s[1] != t[1] || s[2] != t[2]) &&
                                KavIO::allFinite({s[0], s[1], s[2], t[0], t[1], t[2]});
                       },
                       &s[0], &s[1], &s[2], &t[0], &t[1], &t[2]);
  return e;
}

// FARC: a filament arc.
COIL_ELEMENT *read_filament_arc(_FFILE *in) {
  std::string w;
  auto *e = new FARC_ELEMENT();
  KavIO::fromReadLine(in, "FARC    *  current(A)  *\n", "%s %lf", [&] { return std::isfinite(e->current); }, &w,
                      &e->current);
  KavIO::readInputFile(in, "*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)*\n", "%lf %lf %lf %lf",
                       [&] {
                         return e->radius > 0.0 &&
                                KavIO::allFinite({e->centre[0], e->centre[1], e->centre[2], e->radius});
                       },
                       &e->centre[0], &e->centre[1], &e->centre[2], &e->radius);
  // PHI2 must exceed PHI1, so an arc that crosses 0 degrees is entered as 350 to 370; 350 to 10 is
  // refused.
  double al = 0.0, be = 0.0, p1 = 0.0, p2 = 0.0;
  KavIO::readInputFile(in, "*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * PHI2(deg) *\n", "%lf %lf %lf %lf",
                       [&] { return p2 > p1 && KavIO::allFinite({al, be, p1, p2}); }, &al, &be, &p1, &p2);
  e->alpha = al * DEG;
  e->beta = be * DEG;
  e->phi1 = p1 * DEG;
  e->phi2 = p2 * DEG;
  return e;
}

// CONSTA: a uniform vector potential.
COIL_ELEMENT *read_constant_potential(_FFILE *in) {
  std::string w;
  auto *e = new CONST_A_FIELD();
  KavIO::fromReadLine(in, "*CONSTA  *   AX(T)    *    AY(T)   *   AZ(T)    *\n", "%s %lf %lf %lf",
                      [&] {
                        const double *a = e->vector_potential;
                        return KavIO::allFinite({a[0], a[1], a[2]});
                      },
                      &w,
                      &e->vector_potential[0], &e->vector_potential[1], &e->vector_potential[2]);
  return e;
}

// RECT and RACE: a rectangular or racetrack coil built of bars and arcs.
COIL_ELEMENT *read_coil_assembly(_FFILE *in, const ElementKeyword &key, _EXTERNAL_FIELD *ext,
                                 _FIELD_PARAMETER *param) {
  EM_COIL_Assembly *e = key.id == COIL_RECT ? static_cast<EM_COIL_Assembly *>(new EM_RectangleCOIL())
                                            : static_cast<EM_COIL_Assembly *>(new EM_RaceTrackCOIL());
  // These members are set before Read, which is given only the input file and so can get the
  // source's symmetry only through the element.
  e->field_element = true;
  e->integral = false;
  e->symmetry = ext->symmetry;
  e->Read(in);
  // The source's record may be replaced by a later SYMMETRY card.
  e->symmetry = nullptr;
  // The INTEG record stands in for the NDIV card of the other kinds. Its numbers are copied, so a
  // later INTEG card changes only the elements after it, and point counts of 0 are passed on
  // without the defaults of read_integral_points.
  if (ext->integ) {
    param->ndiv = ext->integ->ndiv;
    param->int_x = ext->integ->int_x;
    param->int_y = ext->integ->int_y;
    param->int_z = ext->integ->int_z;
  }
  refuse_unintegrable_assembly(in, *e, *param);
  return e;
}

// BRICK: a six-faced conductor given by its corners.
COIL_ELEMENT *read_brick(_FFILE *in, const ElementKeyword &key, _EXTERNAL_FIELD *ext, _FIELD_PARAMETER *param) {
  std::string w;
  auto *e = new BRICK_ELEMENT();
  KavIO::fromReadLine(in, "BRICK    *  current(A)  *\n", "%s %lf", [&] { return std::isfinite(e->current); }, &w,
                      &e->current);
  read_brick_corners(in,
                     "* SX1(m) * SY1(m) * SZ1(m) * SX2(m) * SY2(m) * SZ2(m) * SX3(m) * SY3(m) * SZ3(m) * "
                     "SX4(m) * SY4(m) * SZ4(m) \n",
                     e->start_corners);
  read_brick_corners(in,
                     "* EX1(m) * EY1(m) * EZ1(m) * EX2(m) * EY2(m) * EZ2(m) * EX3(m) * EY3(m) * EZ3(m) * "
                     "EX4(m) * EY4(m) * EZ4(m) \n",
                     e->end_corners);
  // One BRICK marks the whole source for conversion: read_coil_source_data then goes on to
  // convert_source_into_Meshed_COILs even when the flag was 0 before the cards were read.
  ext->into_meshed_coil = 1;
  if (key.integration) {
    read_integral_points(param);
    if (param->ndiv == 0) param->ndiv = 1;
  }
  return e;
}

// MESH: a coil of the coil mesh MESH_ID.
COIL_ELEMENT *read_meshed_coil(_FFILE *in, const ElementKeyword &key, _FIELD_PARAMETER *param) {
  std::string w;
  auto *e = new MESHED_COIL();
  KavIO::fromReadLine(in, "* MESH   * CURRENT * MESH_ID *\n", "%s %lf %d", [&] { return e->mesh_id >= 1; }, &w,
                      &e->current, &e->mesh_id);
  field_sources.has_meshed_coil = 1;
  if (key.integration) read_integral_points(param);
  return e;
}
// Calls the reader for the keyword's kind and returns a new element. The caller owns it:
// read_coil_data stores it in param->type and free_coil_data deletes it. Only the assemblies and
// BRICK get ext, because they use or change data of the source, and only kinds that can be
// integrated get param.
COIL_ELEMENT *read_element(_FFILE *in, const ElementKeyword &key, const char *word, _EXTERNAL_FIELD *ext,
                           _FIELD_PARAMETER *param) {
  switch (key.id) {
    case COIL_UNIF:
      return read_uniform_field(in);
    case COIL_DIPO:
      return read_dipole_field(in);
    case COIL_LINE:
      return read_infinite_line(in);
    case COIL_LOOP:
      return read_loop(in, key, param);
    case COIL_GCE:
      return read_general_current_element(in, key, param);
    case COIL_ARC:
      return read_arc(in, key, param);
    case COIL_FGCE:
      return read_filament_line(in);
    case COIL_FARC:
      return read_filament_arc(in);
    case COIL_CONSTA:
      return read_constant_potential(in);
    case COIL_RECT:
    case COIL_RACE:
      return read_coil_assembly(in, key, ext, param);
    case COIL_BRICK:
      return read_brick(in, key, ext, param);
    case COIL_MESH:
      return read_meshed_coil(in, key, param);
    case COIL_EXMAG: {
      auto *e = new EXMAG_FIELD();
      // Read is given neither the input file nor param, so an EXMAG element keeps ndiv 0.
      e->Read();
      return e;
    }
    default:
      refuse_element(in, word);
  }
}

// The largest magnitude of the values on the element's cards that its
// source's time function scales (0 for a kind whose values come from files).
double card_strength(int id, const COIL_ELEMENT *element) {
  // The largest component counts, not the length of the vector: 3, -4, 0 gives 4, not 5.
  auto largest = [](const double *v) {
    return std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
  };
  // The casts are not checked at run time; they hold because id comes from the same table entry
  // that chose the reader. A new kind needs a case in both switches, and without one here its
  // strength counts as 0.
  switch (id) {
    case COIL_UNIF:
      return largest(static_cast<const UNIFORM_FIELD *>(element)->flux_density);
    case COIL_DIPO:
      return std::fabs(static_cast<const DIPOLE_FIELD *>(element)->gradient);
    case COIL_CONSTA:
      return largest(static_cast<const CONST_A_FIELD *>(element)->vector_potential);
    case COIL_LINE:
      return std::fabs(static_cast<const INFINITE_LINE *>(element)->current);
    case COIL_LOOP:
      return std::fabs(static_cast<const Z_SYMMETRIC_LOOP *>(element)->current);
    case COIL_GCE:
      return std::fabs(static_cast<const GENERAL_CURRENT_ELEMENT *>(element)->current);
    case COIL_ARC:
      return std::fabs(static_cast<const ARC_ELEMENT *>(element)->current);
    case COIL_FGCE:
      return std::fabs(static_cast<const FGENERAL_CURRENT_ELEMENT *>(element)->current);
    case COIL_FARC:
      return std::fabs(static_cast<const FARC_ELEMENT *>(element)->current);
    case COIL_RECT:
    case COIL_RACE:
      return std::fabs(static_cast<const EM_COIL_Assembly *>(element)->current);
    case COIL_BRICK:
      return std::fabs(static_cast<const BRICK_ELEMENT *>(element)->current);
    case COIL_MESH:
      return std::fabs(static_cast<const MESHED_COIL *>(element)->current);
    default:
      return 0.0;
  }
}

}  // namespace

// Reads as many elements as ext->no_elements says, which has to be set beforehand. Option cards
// may stand before any element and are not counted; an element card fills entry i together with
// the further cards that its reader fetches.
void read_coil_data(_EXTERNAL_FIELD *ext) {
  _FFILE *in = ffile_control_input;
  const int n = ext->no_elements;
  ext->field_ids = int_allocate(n > 0 ? n : 1, "external_field.field_ids");
  ext->field = CALLOC_T<_FIELD_PARAMETER>(n > 0 ? n : 1, "external_field->field");
  char word[sizeof(KavIO::BUF)];
  int i = 0;
  while (i < n) {
    KavIO::readInputFileLine(in, word, sizeof(word));
    if (read_option_card(in, word, ext)) continue;
    _FIELD_PARAMETER *param = &ext->field[i];
    // The element keeps the axes in force at this moment; a COORDID card further down leaves it
    // alone.
    param->coordinate = coil_input_coordinate;
    param->ndiv = 0;
    const ElementKeyword *key = element_keyword(word);
    if (key == nullptr) {
      // The words come from the table itself, so a new keyword shows up in the message without a
      // change here.
      std::string words;
      for (const ElementKeyword &k : kElementKeywords) words += std::string(words.empty() ? "" : ", ") + k.word;
      KavIO::expect(false, "the keyword of a COIL element (" + words +
                               ") or an option card (COORDID, DELTA, INTEG, INTEGRAL_METHOD, LINE_APPROX); the COIL "
                               "card's NO_ELEMENTS (" + std::to_string(n) + ") counts the elements before END");
      card_error(in);
    }
    ext->field_ids[i] = key->id;
    // A provisional 1 marks the element as integrated; its reader then replaces it from the NDIV
    // card.
    if (key->integration) param->ndiv = 1;
    COIL_ELEMENT *element = read_element(in, *key, word, ext, param);
    // The source keeps the largest strength, not the sum: starting from 0, a bar of 200 A and a
    // loop of -500 A give 500.
    ext->card_strength = std::fmax(ext->card_strength, card_strength(key->id, element));
    element->field_element = true;
    param->type = element;
    ++i;
  }
  // After the last counted element the next card has to be END, so an option card placed there is
  // refused, and so is an element beyond NO_ELEMENTS.
  std::string end;
  KavIO::readInputFile(in, "*END of COIL *\n", "%s", [&] { return equal_string(end.c_str(), "END") != 0; }, &end);
}

void read_coil_source_data(_EXTERNAL_FIELD *ext) {
  read_coil_data(ext);
  set_Meshed_COILs_of_source(ext);
  // Tested only after the cards have been read, since a BRICK among them sets the flag.
  if (ext->into_meshed_coil == 0) return;
  // INTO_MESHED_COIL turns the LOOP, GCE, ARC and BRICK elements into meshed
  // coils; a source without one of them would keep its analytic field.
  bool convertible = false;
  for (int k = 0; k < ext->no_elements; ++k) {
    const int id = ext->field_ids[k];
    if (id == COIL_LOOP || id == COIL_GCE || id == COIL_ARC || id == COIL_BRICK) convertible = true;
  }
  // Only a flag set before the cards were read can lead here, because a BRICK that sets it is
  // itself convertible.
  if (!convertible) {
    error_message("**** INTO_MESHED_COIL %d: the COIL has no LOOP, GCE, ARC or BRICK element to turn into a meshed "
                  "coil ****\n",
                  ext->into_meshed_coil);
    card_error(ffile_control_input);
  }
  convert_source_into_Meshed_COILs(ext);
}

// Builds a loop of 1 A with radius r, centred at z on the local axis. The field is proportional to
// the current, so a caller can scale the result by its own current. The object is made with new
// and belongs to the caller.
COIL_ELEMENT *filament_loop_element(double r, double z) {
  auto *loop = new Z_SYMMETRIC_LOOP();
  loop->current = 1.0;
  loop->radius = r;
  loop->centre_z = z;
  return loop;
}

// Frees what read_coil_data built, but not ext itself or the coordinate systems, to which the
// elements' records only point. The elements go before the array that holds their pointers, and
// no_elements must still be the count the array was made with. A null ext is accepted.
void free_coil_data(_EXTERNAL_FIELD *ext) {
  if (ext == nullptr) return;
  if (ext->field) {
    for (int i = 0; i < ext->no_elements; ++i) {
      delete ext->field[i].type;
      ext->field[i].type = nullptr;
    }
    FREE(&ext->field, "external_field->field");
  }
  FREE(&ext->field_ids, "external_field.field_ids");
  FREE(&ext->integ, "external_field->integ");
  FREE(&ext->symmetry, "external_field->symmetry");
}
