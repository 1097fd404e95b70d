/*
 * Builds closed coils, a rectangle with rounded corners and a race track, from straight bars and
 * arcs, and answers field, force, inductance and mesh requests by going through those pieces. One
 * owned array holds them: the first no_field_elements slots describe the whole coil and give the
 * fields, and the rest are integration pieces covering the part of the coil inside the
 * symmetry-reduced model. Read stores the card values and then runs Initialize, which needs the
 * dimensions and the field piece count beforehand. IntegralModel decides which part is modelled,
 * both when the array is sized and when it is filled, so the piece counts and the Get...Elements
 * methods must agree.
 */
#include "coils/coil_assembly.h"

#include <cmath>
#include <string>

#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/kav_io.h"
#include "mesh/cyclic.h"  // distance_for_judgement

EM_COIL_Assembly::~EM_COIL_Assembly() { Destroy(); }

// The assembly owns its pieces, so each is deleted before the array of pointers goes.
void EM_COIL_Assembly::Destroy() {
  if (elements) {
    for (int i = 0; i < no_elements; ++i) delete elements[i];
    FREE(&elements, "EM_COIL_Assembly::elements");
  }
  no_elements = 0;
}

void EM_COIL_Assembly::Allocate(int n) {
  // Sets the pointer without releasing an earlier array, so Destroy has to come first if the
  // assembly already holds pieces. At least one slot is requested even for n = 0.
  no_elements = n;
  elements = CALLOC_T<COIL_ELEMENT *>(n > 0 ? n : 1, "EM_COIL_Assembly::elements");
}

void EM_COIL_Assembly::A_Field(double *point, double *A, _FIELD_PARAMETER *param) {
  A[0] = A[1] = A[2] = 0.0;
  for (int i = 0; i < no_elements; ++i) {
    // Integration pieces repeat current that the field pieces already carry, so adding them would
    // count it twice.
    if (!elements[i]->field_element) continue;
    double a[3] = {0.0, 0.0, 0.0};
    elements[i]->A_Field(point, a, param);
    for (int c = 0; c < 3; ++c) A[c] += a[c];
  }
}

void EM_COIL_Assembly::B_Field(double *point, double *B, _FIELD_PARAMETER *param) {
  B[0] = B[1] = B[2] = 0.0;
  for (int i = 0; i < no_elements; ++i) {
    if (!elements[i]->field_element) continue;
    double b[3] = {0.0, 0.0, 0.0};
    elements[i]->B_Field(point, b, param);
    for (int c = 0; c < 3; ++c) B[c] += b[c];
  }
}

// Adds to forces without clearing it, one entry per division, or a single entry when param is null
// or ndiv is at most 1.
void EM_COIL_Assembly::CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) {
  const int slots = param && param->ndiv > 1 ? param->ndiv : 1;
  VECTOR *division = nullptr;
  for (int i = 0; i < no_elements; ++i) {
    if (elements[i]->NumIntegralVolume() == 0) continue;
    // Allocated at the first piece that has integration volumes. A pointer still null after the
    // loop therefore means that no piece contributed, and the base class takes over.
    if (division == nullptr) division = CALLOC_T<VECTOR>(slots, "EM_COIL_Assembly::CalcForce");
    // Cleared for every piece, so that what one piece left behind is not added again with the
    // next.
    for (int d = 0; d < slots; ++d) division[d] = VECTOR{0.0, 0.0, 0.0};
    elements[i]->CalcForce(param, amplitude, division, in_rotor);
    for (int d = 0; d < slots; ++d) {
      forces[d].x += division[d].x;
      forces[d].y += division[d].y;
      forces[d].z += division[d].z;
    }
  }
  // Without integration sub-elements there is nothing to sum: no zero force.
  if (division == nullptr) COIL_ELEMENT::CalcForce(param, amplitude, forces, in_rotor);
  FREE(&division, "EM_COIL_Assembly::CalcForce");
}

double EM_COIL_Assembly::CalcInductance(_FIELD_PARAMETER *param) {
  double L = 0.0;
  bool any = false;
  for (int i = 0; i < no_elements; ++i)
    if (!elements[i]->field_element) {
      L += elements[i]->CalcInductance(param);
      any = true;
    }
  // Without integration sub-elements there is nothing to sum: no zero inductance.
  if (!any) return COIL_ELEMENT::CalcInductance(param);
  return L;
}

int EM_COIL_Assembly::NumIntegralVolume() const {
  int n = 0;
  for (int i = 0; i < no_elements; ++i) n += elements[i]->NumIntegralVolume();
  return n;
}

void EM_COIL_Assembly::GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) {
  *next_point = 0;
  *next_hexa = 0;
  // The same two counters pass from piece to piece, so points and hexahedra of the whole coil
  // share one numbering that starts at zero.
  for (int i = 0; i < no_elements; ++i) elements[i]->GetMeshData(points, hexa, next_point, next_hexa);
}

void EM_COIL_Assembly::PrintForce(FILE *file, int series, int division, VECTOR *force) {
  // Divisions are counted from 0 in the code and printed from 1.
  fprintf(file, " %4d  %4s%2d  %13.5e   %13.5e  %13.5e\n", series, Name(), division + 1, force->x, force->y,
          force->z);
}

// Tells which part of the coil lies in the modelled region, and gives the centre, current and
// height to build it with. The outputs are set even when the answer is MODEL_NONE.
EM_COIL_Assembly::Model EM_COIL_Assembly::IntegralModel(MY_POINT *point, double *current_out,
                                                        double *height_out) const {
  // A coil read without a SYMMETRY card is taken as having no symmetry planes.
  const SYMMETRY none = {0, 0, 0};
  const SYMMETRY &s = symmetry ? *symmetry : none;
  const double eps = distance_for_judgement;
  const double cx = center.x, cy = center.y, cz = center.z;
  *point = center;
  *current_out = current;
  *height_out = height;
  // No integration pieces are built when integration is off, when X or Y symmetry is -1, when Z
  // symmetry is 1, or when the coil lies below a Z plane of type -1.
  if (!integral || s.XSYMMETRY == -1 || s.YSYMMETRY == -1 || s.ZSYMMETRY == 1 || (s.ZSYMMETRY == -1 && cz < -eps))
    return MODEL_NONE;
  // The plane cuts the coil at mid-height, so the upper half is kept. Halving current and height
  // together preserves the current density: 1000 A and 0.04 m become 500 A and 0.02 m centred at z
  // = 0.01, filling 0 to 0.02.
  if (s.ZSYMMETRY == -1 && cz == 0.0) {
    *current_out = current / 2.0;
    *height_out = height / 2.0;
    point->z = height / 4.0;
  }
  if (s.XSYMMETRY == 0 && s.YSYMMETRY == 0) return MODEL_FULL;
  // A coil clear of the plane on the positive side is modelled whole, one centred on it within eps
  // is cut in half, and one on the negative side is left out.
  if (s.XSYMMETRY == 1 && s.YSYMMETRY == 0) {
    if (cx < -eps) return MODEL_NONE;
    return cx > eps ? MODEL_FULL : MODEL_X_HALF;
  }
  if (s.XSYMMETRY == 0 && s.YSYMMETRY == 1) {
    if (cy < -eps) return MODEL_NONE;
    return cy > eps ? MODEL_FULL : MODEL_Y_HALF;
  }
  if (s.XSYMMETRY == 1 && s.YSYMMETRY == 1) {
    if (cx < -eps || cy < -eps) return MODEL_NONE;
    return (cx > eps && cy > eps) ? MODEL_FULL : MODEL_QUARTER;
  }
  return MODEL_NONE;
}

// The numbers passed in must equal the slots that the matching Get...Elements method fills, since
// Initialize sizes the array from them.
int EM_COIL_Assembly::CountOf(Model m, int full, int half, int quarter) const {
  switch (m) {
    case MODEL_FULL:
      return full;
    case MODEL_X_HALF:
    case MODEL_Y_HALF:
      return half;
    case MODEL_QUARTER:
      return quarter;
    default:
      return 0;
  }
}

void EM_COIL_Assembly::SetIntegralElements() {
  MY_POINT p;
  double I, h;
  // Integration pieces go right behind the field pieces. They use the centre, current and height
  // from IntegralModel, which differ from the coil's own when the Z plane halves it.
  COIL_ELEMENT **out = elements + no_field_elements;
  switch (IntegralModel(&p, &I, &h)) {
    case MODEL_FULL:
      GetFullElements(p, I, h, out);
      break;
    case MODEL_X_HALF:
      GetXHalfElements(p, I, h, out);
      break;
    case MODEL_Y_HALF:
      GetYHalfElements(p, I, h, out);
      break;
    case MODEL_QUARTER:
      GetQuarterElements(p, I, h, out);
      break;
    default:
      break;
  }
}

void EM_COIL_Assembly::Initialize() {
  // Counted before Allocate, because the array must have room for both groups. With integration
  // off the count is 0 and the array holds field pieces alone.
  no_integral_elements = GetNumIntegralElements();
  Allocate(no_field_elements + no_integral_elements);
  // Field pieces always describe the full coil with its own centre, current and height, whatever
  // the symmetry.
  GetFullElements(center, current, height, elements);
  if (integral) {
    SetIntegralElements();
    // Cleared once the pieces exist. This flag is what the field and inductance loops use to tell
    // the two groups apart.
    for (int i = no_field_elements; i < no_elements; ++i) elements[i]->field_element = false;
  }
}

// End points are offsets from the centre c in its z plane, and current flows from (x0, y0) to (x1,
// y1). The caller stores the new piece in elements, and Destroy deletes it. The width comes from
// the coil, but the height is passed in because it may be halved.
COIL_ELEMENT *EM_COIL_Assembly::Straight(MY_POINT const &c, double x0, double y0, double x1, double y1, double I,
                                         double h, bool derive) const {
  auto *e = new GENERAL_CURRENT_ELEMENT();
  e->Initialize(I, MY_POINT{c.x + x0, c.y + y0, c.z}, MY_POINT{c.x + x1, c.y + y1, c.z}, width, h);
  if (derive) e->SetGCE();
  return e;
}

// Angles are in radians about the arc's own centre, which is offset by (x, y) from c.
COIL_ELEMENT *EM_COIL_Assembly::Arc(MY_POINT const &c, double x, double y, double radius, double I, double h,
                                    double phi1, double phi2) const {
  auto *e = new ARC_ELEMENT();
  e->Initialize(I, MY_POINT{c.x + x, c.y + y, c.z}, radius, width, h, phi1, phi2);
  return e;
}

// ---------------------------------------------------------------- RECT

void EM_RectangleCOIL::Read(_FFILE *file) {
  std::string word;
  int flag = 0;
  double I = 0.0;
  KavIO::fromReadLine(file, "*RECT    *  VARIABLE::CURRENT(A)  * INTEGRAL *\n", "%s %lf %d",
                      [&] { return std::isfinite(I); }, &word, &I, &flag);
  current = I;
  integral = flag != 0;
  double x = 0, y = 0, z = 0, a = 0, b = 0, r = 0, w = 0, h = 0;
  KavIO::readInputFile(
      file, "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   B(m)   *   R(m)   *   W(m)   *   H(m)   *\n",
      "%lf %lf %lf %lf %lf %lf %lf %lf",
      [&] {
        return a > 0.0 && b > 0.0 && r > 0.0 && w > 0.0 && h > 0.0 && KavIO::allFinite({x, y, z, a, b, r, w, h});
      },
      &x,
      &y, &z, &a, &b, &r, &w, &h);
  center = MY_POINT{x, y, z};
  dim_a = a;
  dim_b = b;
  corner_radius = r;
  width = w;
  height = h;
  // Must stay last, since the pieces are built from the dimensions stored above.
  Initialize();
}

void EM_RectangleCOIL::Initialize() {
  // Set before the base Initialize, which uses it to size the array and to place the integration
  // pieces.
  no_field_elements = 8;
  EM_COIL_Assembly::Initialize();
}

int EM_RectangleCOIL::GetNumIntegralElements() const {
  MY_POINT p;
  double I, h;
  // Counts for the full, half and quarter models: four bars and four corners, three bars and two
  // corners, two bars and one corner.
  return CountOf(IntegralModel(&p, &I, &h), 8, 5, 3);
}

void EM_RectangleCOIL::GetFullElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, b = dim_b, r = corner_radius;
  // Current runs anticlockwise seen from +z: along the +y side towards -x, down the -x side, back
  // along -y and up the +x side. Bars lie on centre lines a corner radius beyond the half-lengths:
  // a = 0.1, b = 0.05 and r = 0.02 put this one at y = 0.07 from x = 0.1 to -0.1.
  out[0] = Straight(c, a, b + r, -a, b + r, I, h, true);
  out[1] = Straight(c, -a - r, b, -a - r, -b, I, h, true);
  out[2] = Straight(c, -a, -b - r, a, -b - r, I, h, true);
  out[3] = Straight(c, a + r, -b, a + r, b, I, h, true);
  // Each corner is a quarter turn about (+-a, +-b) with phi1 below phi2, so its ends meet the
  // neighbouring bars and the current keeps its direction.
  out[4] = Arc(c, a, b, r, I, h, 0.0, M_PI / 2);
  out[5] = Arc(c, -a, b, r, I, h, M_PI / 2, M_PI);
  out[6] = Arc(c, -a, -b, r, I, h, -M_PI, -M_PI / 2);
  out[7] = Arc(c, a, -b, r, I, h, -M_PI / 2, 0.0);
}

// Keeps the x >= 0 part: the +y and -y bars end at x = 0, while the +x bar and its two corners
// stay whole.
void EM_RectangleCOIL::GetXHalfElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, b = dim_b, r = corner_radius;
  out[0] = Straight(c, a, b + r, 0.0, b + r, I, h, false);
  out[1] = Straight(c, 0.0, -b - r, a, -b - r, I, h, false);
  out[2] = Straight(c, a + r, -b, a + r, b, I, h, false);
  out[3] = Arc(c, a, b, r, I, h, 0.0, M_PI / 2);
  out[4] = Arc(c, a, -b, r, I, h, -M_PI / 2, 0.0);
}

// Keeps the y >= 0 part, with the two side bars cut at y = 0.
void EM_RectangleCOIL::GetYHalfElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, b = dim_b, r = corner_radius;
  out[0] = Straight(c, a, b + r, -a, b + r, I, h, false);
  out[1] = Straight(c, -a - r, b, -a - r, 0.0, I, h, false);
  out[2] = Straight(c, a + r, 0.0, a + r, b, I, h, false);
  out[3] = Arc(c, a, b, r, I, h, 0.0, M_PI / 2);
  out[4] = Arc(c, -a, b, r, I, h, M_PI / 2, M_PI);
}

// Keeps x >= 0 and y >= 0: half of the +y bar, half of the +x bar and the corner between them.
void EM_RectangleCOIL::GetQuarterElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, b = dim_b, r = corner_radius;
  out[0] = Straight(c, a, b + r, 0.0, b + r, I, h, false);
  out[1] = Straight(c, a + r, 0.0, a + r, b, I, h, false);
  out[2] = Arc(c, a, b, r, I, h, 0.0, M_PI / 2);
}

// ---------------------------------------------------------------- RACE

void EM_RaceTrackCOIL::Read(_FFILE *file) {
  std::string word;
  int flag = 0;
  double I = 0.0;
  KavIO::fromReadLine(file, "*RACE    *  current(A)  * INTEGRAL *\n", "%s %lf %d", [&] { return std::isfinite(I); },
                      &word, &I, &flag);
  current = I;
  integral = flag != 0;
  double x = 0, y = 0, z = 0, a = 0, r = 0, w = 0, h = 0;
  KavIO::readInputFile(file,
                       "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   R(m)   *   W(m)   *   H(m)   *\n",
                       "%lf %lf %lf %lf %lf %lf %lf",
                       [&] {
                         return a > 0.0 && r > 0.0 && w > 0.0 && h > 0.0 && KavIO::allFinite({x, y, z, a, r, w, h});
                       },
                       &x,
                       &y, &z, &a, &r, &w, &h);
  center = MY_POINT{x, y, z};
  dim_a = a;
  // A race track has no second straight length, so dim_b holds the radius of its end arcs. The
  // Get...Elements methods read it back as r.
  dim_b = r;
  width = w;
  height = h;
  no_field_elements = 4;
  EM_COIL_Assembly::Initialize();
}

void EM_RaceTrackCOIL::Initialize() {
  no_field_elements = 4;
  EM_COIL_Assembly::Initialize();
}

int EM_RaceTrackCOIL::GetNumIntegralElements() const {
  MY_POINT p;
  double I, h;
  // Both half models have three pieces: the X half is two bars and a whole end arc, the Y half one
  // bar and two quarter arcs.
  return CountOf(IntegralModel(&p, &I, &h), 4, 3, 2);
}

void EM_RaceTrackCOIL::GetFullElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, r = dim_b;
  // Two bars at y = r and y = -r joined by half-turn ends about (a, 0) and (-a, 0), with the
  // current anticlockwise as in the rectangle.
  out[0] = Straight(c, a, r, -a, r, I, h, true);
  out[1] = Straight(c, -a, -r, a, -r, I, h, true);
  out[2] = Arc(c, a, 0.0, r, I, h, -M_PI / 2, M_PI / 2);
  // Runs to 3 pi / 2 and not to -pi / 2, so that phi1 stays below phi2. Swapped limits would mean
  // reversed current.
  out[3] = Arc(c, -a, 0.0, r, I, h, M_PI / 2, 3 * M_PI / 2);
}

// The X plane cuts both bars at x = 0 and leaves the +x end arc whole.
void EM_RaceTrackCOIL::GetXHalfElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, r = dim_b;
  out[0] = Straight(c, a, r, 0.0, r, I, h, false);
  out[1] = Straight(c, 0.0, -r, a, -r, I, h, false);
  out[2] = Arc(c, a, 0.0, r, I, h, -M_PI / 2, M_PI / 2);
}

// The Y plane removes the lower bar and halves each end arc, which leaves a quarter turn at either
// end of the upper bar.
void EM_RaceTrackCOIL::GetYHalfElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, r = dim_b;
  out[0] = Straight(c, a, r, -a, r, I, h, false);
  out[1] = Arc(c, a, 0.0, r, I, h, 0.0, M_PI / 2);
  out[2] = Arc(c, -a, 0.0, r, I, h, M_PI / 2, M_PI);
}

// Half of the upper bar and the upper quarter turn of the +x end, the two pieces
// GetNumIntegralElements counts for this model.
void EM_RaceTrackCOIL::GetQuarterElements(MY_POINT const &c, double I, double h, COIL_ELEMENT **out) {
  const double a = dim_a, r = dim_b;
  out[0] = Straight(c, a, r, 0.0, r, I, h, false);
  out[1] = Arc(c, a, 0.0, r, I, h, 0.0, M_PI / 2);
}
