/*
 * Checks how a RECT or RACE card becomes a list of bars and arcs. read_one writes the cards, reads
 * them and hands back the coil, whose element list starts with the sub-elements that give the
 * field; those kept for integration follow, and their number depends on the symmetry planes and
 * the coil's position. The tests compare that list with hand-made geometry, add up fields from
 * separately built kernel records, and use a small probe class to check how forces and inductances
 * are summed.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coils/coil_assembly.h"

namespace {

using coil_test::CoilInput;
using CoilAssembly = CoilInput;

// Reads one RECT or RACE element after an optional SYMMETRY card.
EM_COIL_Assembly *read_one(CoilInput &t, const std::string &symmetry, const std::string &element) {
  // An empty string leaves the SYMMETRY card out, which is a different input from "0 0 0".
  const std::string sym = symmetry.empty() ? "" : "SYMMETRY " + symmetry + "\n";
  t.Input(sym + element + "END\n");
  _EXTERNAL_FIELD *r = t.Read(1);
  // Closed at once because a test may call this several times, and each call supplies its own
  // input.
  ffile_close(ffile_control_input);
  return dynamic_cast<EM_COIL_Assembly *>(r->field[0].type);
}

// After the centre come the half lengths of the straight sides along x and y, the corner radius,
// the width and the height. The centre line therefore runs 0.25 from the centre in x and 0.15 in
// y.
std::string rect(int integral, double cx, double cy, double cz) {
  char s[200];
  snprintf(s, sizeof s, "RECT 100 %d\n%g %g %g 0.2 0.1 0.05 0.02 0.04\n", integral, cx, cy, cz);
  return s;
}
// After the centre come the half length of the straight sides, the end radius, the width and the
// height.
std::string race(int integral, double cx, double cy, double cz) {
  char s[200];
  snprintf(s, sizeof s, "RACE 100 %d\n%g %g %g 0.3 0.1 0.02 0.04\n", integral, cx, cy, cz);
  return s;
}

// A full RECT has 4 bars and 4 corner arcs, a full RACE 2 bars and 2 arcs, and these make up the
// field set. Integration adds a second set: 8 or 4 for the full model, 5 or 3 for a half, 3 or 2
// for a quarter, and in some cases none. With symmetry 1 0 0 and the coil at the origin the counts
// are 8 + 5 = 13 and 4 + 3 = 7.
TEST_F(CoilAssembly, SymmetryDecisionGivesTheIntegrationModel) {
  struct Case {
    const char *symmetry;
    int integral;
    double cx, cy, cz;
    int rect_count, race_count;
  };
  // For symmetry 1 0 0, an x offset of 0.00005 still counts as lying on the plane and gives the
  // half model; 0.1 gives the full model, while -0.5 gives no integration set.
  const Case cases[] = {
      {"", 0, 0, 0, 0, 8, 4},             {"0 0 0", 1, 0, 0, 0, 16, 8},
      {"1 0 0", 1, 0, 0, 0, 13, 7},       {"1 0 0", 1, 0.00005, 0, 0, 13, 7},
      {"1 1 0", 1, 0.5, 0, 0, 11, 6},     {"1 1 0", 1, 0, 0, 0, 11, 6},
      {"1 1 0", 1, 0.5, 0.5, 0, 16, 8},   {"1 0 0", 1, -0.5, 0, 0, 8, 4},
      {"1 0 0", 1, 0.1, 0, 0, 16, 8},     {"", 1, 0, 0, 0, 16, 8},
      {"0 0 -1", 1, 0, 0, 0, 16, 8},      {"0 0 1", 1, 0, 0, 0, 8, 4},
      {"0 0 -1", 1, 0, 0, -0.5, 8, 4},    {"0 1 0", 1, 0, 0, 0, 13, 7},
      {"-1 0 0", 1, 0.5, 0, 0, 8, 4},     {"0 -1 0", 1, 0.5, 0.5, 0, 8, 4},
      {"0 0 0", 0, 0, 0, 0, 8, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.symmetry) + " integral " + std::to_string(c.integral) + " at " +
                 std::to_string(c.cx) + ", " + std::to_string(c.cy) + ", " + std::to_string(c.cz));
    EM_COIL_Assembly *r = read_one(*this, c.symmetry, rect(c.integral, c.cx, c.cy, c.cz));
    EXPECT_EQ(r->no_elements, c.rect_count);
    EXPECT_EQ(r->no_field_elements, 8);
    EXPECT_EQ(r->no_integral_elements, c.rect_count - 8);
    EXPECT_EQ(r->NumIntegralVolume(), 0);
    // The const and the non-const function are different overloads with different answers, so the
    // cast is what selects the count of integration sub-elements.
    EXPECT_EQ(static_cast<const EM_COIL_Assembly *>(r)->NumIntegralVolume(), c.rect_count - 8);
    EM_COIL_Assembly *q = read_one(*this, c.symmetry, race(c.integral, c.cx, c.cy, c.cz));
    EXPECT_EQ(q->no_elements, c.race_count);
    EXPECT_EQ(q->no_field_elements, 4);
    // Field sub-elements take the lowest indices. The coil of the first read is still in use here,
    // after the second read.
    for (EM_COIL_Assembly *e : {r, q})
      for (int i = 0; i < e->no_elements; ++i) EXPECT_EQ(e->elements[i]->field_element, i < e->no_field_elements);
  }
}

// Centre line of a sub-element: start and end (bars), or centre, radius and angles (arcs).
struct Piece {
  bool arc;
  double x0, y0, x1, y1;  // bar ends, or arc centre and (phi1, phi2)
};

// The order of the pieces counts. Pass 0 as from for the field set and the number of field
// elements for the integration set; elements beyond the pieces are not looked at.
void expect_pieces(EM_COIL_Assembly *e, int from, const std::vector<Piece> &pieces, double z, double I, double h,
                   double radius) {
  ASSERT_EQ(e->no_elements - from >= static_cast<int>(pieces.size()), true);
  for (size_t k = 0; k < pieces.size(); ++k) {
    SCOPED_TRACE(k);
    const Piece &p = pieces[k];
    COIL_ELEMENT *s = e->elements[from + k];
    if (p.arc) {
      auto *a = dynamic_cast<ARC_ELEMENT *>(s);
      ASSERT_NE(a, nullptr);
      EXPECT_NEAR(a->centre[0], p.x0, 1e-15);
      EXPECT_NEAR(a->centre[1], p.y0, 1e-15);
      EXPECT_EQ(a->centre[2], z);
      EXPECT_DOUBLE_EQ(a->phi1, p.x1);
      EXPECT_DOUBLE_EQ(a->phi2, p.y1);
      EXPECT_EQ(a->radius, radius);
      EXPECT_EQ(a->radial_width, e->width);
      EXPECT_EQ(a->axial_width, h);
      EXPECT_EQ(a->current, I);
    } else {
      auto *g = dynamic_cast<GENERAL_CURRENT_ELEMENT *>(s);
      ASSERT_NE(g, nullptr);
      EXPECT_NEAR(g->start_point[0], p.x0, 1e-15);
      EXPECT_NEAR(g->start_point[1], p.y0, 1e-15);
      EXPECT_NEAR(g->end_point[0], p.x1, 1e-15);
      EXPECT_NEAR(g->end_point[1], p.y1, 1e-15);
      EXPECT_EQ(g->start_point[2], z);
      // The element stores half widths, so a height of 0.04 appears here as 0.02.
      EXPECT_DOUBLE_EQ(g->width2[2], h / 2);
      EXPECT_DOUBLE_EQ(std::hypot(g->width1[0], g->width1[1]), e->width / 2);
      EXPECT_EQ(g->current, I);
    }
  }
}

TEST_F(CoilAssembly, RectangleGeometryOfTheFourModels) {
  const double a = 0.2, b = 0.1, r = 0.05, P = M_PI;
  // The current runs anticlockwise seen from +z: top bar towards -x, left bar down, bottom bar
  // towards +x, right bar up. Each corner arc increases in angle, which joins it to its two bars.
  const std::vector<Piece> full = {{false, a, b + r, -a, b + r}, {false, -a - r, b, -a - r, -b},
                                   {false, -a, -b - r, a, -b - r}, {false, a + r, -b, a + r, b},
                                   {true, a, b, 0, P / 2},         {true, -a, b, P / 2, P},
                                   {true, -a, -b, -P, -P / 2},     {true, a, -b, -P / 2, 0}};
  EM_COIL_Assembly *e = read_one(*this, "0 0 0", rect(1, 0, 0, 0));
  expect_pieces(e, 0, full, 0.0, 100, 0.04, 0.05);
  expect_pieces(e, 8, full, 0.0, 100, 0.04, 0.05);
  // The -1 for z halves the conductor at its middle plane. Of the height 0.04 m the upper 0.02 m
  // stays, centred at 0.01 m, and the current drops from 100 to 50 A, so the current density is
  // unchanged. The 1 for x cuts the top and bottom bars at x = 0.
  e = read_one(*this, "1 0 -1", rect(1, 0, 0, 0));
  expect_pieces(e, 8,
                {{false, a, b + r, 0, b + r}, {false, 0, -b - r, a, -b - r}, {false, a + r, -b, a + r, b},
                 {true, a, b, 0, P / 2}, {true, a, -b, -P / 2, 0}},
                0.01, 50, 0.02, 0.05);
  // The plane y = 0 shortens the left and right bars and drops the lower corners. The small z
  // offset is carried through, not pulled to zero.
  e = read_one(*this, "0 1 0", rect(1, 0, 0, 0.00005));
  expect_pieces(e, 8,
                {{false, a, b + r, -a, b + r}, {false, -a - r, b, -a - r, 0}, {false, a + r, 0, a + r, b},
                 {true, a, b, 0, P / 2}, {true, -a, b, P / 2, P}},
                0.00005, 100, 0.04, 0.05);
  e = read_one(*this, "1 1 0", rect(1, 0, 0, 0));
  expect_pieces(e, 8, {{false, a, b + r, 0, b + r}, {false, a + r, 0, a + r, b}, {true, a, b, 0, P / 2}}, 0.0, 100,
                0.04, 0.05);
}

TEST_F(CoilAssembly, RacetrackGeometryOfTheFourModels) {
  const double a = 0.3, r = 0.1, P = M_PI;
  EM_COIL_Assembly *e = read_one(*this, "0 0 0", race(1, 0, 0, 0));
  const std::vector<Piece> full = {{false, a, r, -a, r}, {false, -a, -r, a, -r}, {true, a, 0, -P / 2, P / 2},
                                   {true, -a, 0, P / 2, 3 * P / 2}};
  expect_pieces(e, 0, full, 0.0, 100, 0.04, 0.1);
  expect_pieces(e, 4, full, 0.0, 100, 0.04, 0.1);
  e = read_one(*this, "1 0 0", race(1, 0, 0, 0));
  expect_pieces(e, 4, {{false, a, r, 0, r}, {false, 0, -r, a, -r}, {true, a, 0, -P / 2, P / 2}}, 0.0, 100, 0.04, 0.1);
  // The plane y = 0 also cuts the end arcs: -P/2 to P/2 becomes 0 to P/2, and P/2 to 3P/2 becomes
  // P/2 to P.
  e = read_one(*this, "0 1 0", race(1, 0, 0, 0));
  expect_pieces(e, 4, {{false, a, r, -a, r}, {true, a, 0, 0, P / 2}, {true, -a, 0, P / 2, P}}, 0.0, 100, 0.04, 0.1);
  e = read_one(*this, "1 1 -1", race(1, 0, 0, 0));
  ASSERT_EQ(e->no_elements, 6);
  expect_pieces(e, 4, {{false, a, r, 0, r}, {true, a, 0, 0, P / 2}}, 0.01, 50, 0.02, 0.1);
}

// The centre line of the full model is one closed path: each piece ends
// where the next begins, so the coil carries one current around.
TEST_F(CoilAssembly, FieldSubElementsFormOneClosedPath) {
  for (EM_COIL_Assembly *e : {read_one(*this, "", rect(0, 0.1, -0.2, 0.3)), read_one(*this, "", race(0, 0.1, -0.2, 0.3))}) {
    std::vector<std::pair<MY_POINT, MY_POINT>> ends;
    for (int i = 0; i < e->no_field_elements; ++i) {
      if (auto *g = dynamic_cast<GENERAL_CURRENT_ELEMENT *>(e->elements[i])) {
        ends.push_back({{g->start_point[0], g->start_point[1], 0}, {g->end_point[0], g->end_point[1], 0}});
      } else {
        auto *a = dynamic_cast<ARC_ELEMENT *>(e->elements[i]);
        ASSERT_NE(a, nullptr);
        ends.push_back({{a->centre[0] + a->radius * std::cos(a->phi1), a->centre[1] + a->radius * std::sin(a->phi1), 0},
                        {a->centre[0] + a->radius * std::cos(a->phi2), a->centre[1] + a->radius * std::sin(a->phi2), 0}});
      }
    }
    // Every end meets exactly one start.
    for (auto &piece : ends) {
      int meets = 0;
      for (auto &other : ends)
        if (std::hypot(piece.second.x - other.first.x, piece.second.y - other.first.y) < 1e-12) ++meets;
      // No meeting start is a gap; two would be a doubled piece or a branch.
      EXPECT_EQ(meets, 1) << e->Name();
    }
  }
}

TEST_F(CoilAssembly, FieldIsTheSumOfItsSubElements) {
  // The third point lies on the centre line of the rectangle's right bar, at 0.01 + 0.25 = 0.26,
  // so the field inside a conductor is covered too.
  const double pts[][3] = {{0.05, 0.02, 0.03}, {0.4, -0.3, 0.1}, {0.26, 0.0, 0.0}, {-1.0, 2.0, -0.5}, {0.0, 0.16, 0.05}};
  // With integral 1 and symmetry 0 0 0 the coil also carries a full integration set. Its field
  // must leave that set out, or the result would be twice the expected sum.
  for (EM_COIL_Assembly *e : {read_one(*this, "0 0 0", rect(1, 0.01, 0.02, 0.0)), read_one(*this, "0 0 0", race(1, 0.01, 0.02, 0.0))}) {
    SCOPED_TRACE(e->Name());
    // Independent sub-elements from the kernel records, built from the card values.
    std::vector<gce_element> bars;
    std::vector<arc_element> arcs;
    const double cx = 0.01, cy = 0.02, I = 100, w = e->width, h = e->height;
    auto bar = [&](double x0, double y0, double x1, double y1) {
      gce_element g{};
      g.current = I;
      g.start_point[0] = cx + x0, g.start_point[1] = cy + y0;
      g.end_point[0] = cx + x1, g.end_point[1] = cy + y1;
      const double L = std::hypot(x1 - x0, y1 - y0);
      // width1 is the unit vector along the bar turned by 90 degrees and scaled to half the width.
      // The top bar runs along -x, so with a width of 0.02 it gets (0, -0.01).
      g.width1[0] = -(y1 - y0) / L * w / 2, g.width1[1] = (x1 - x0) / L * w / 2;
      g.width2[2] = h / 2;
      g.SetGCE();
      bars.push_back(g);
    };
    auto arc = [&](double x, double y, double R, double p1, double p2) {
      arc_element a{};
      a.current = I;
      a.centre[0] = cx + x, a.centre[1] = cy + y;
      a.radius = R, a.radial_width = w, a.axial_width = h, a.phi1 = p1, a.phi2 = p2;
      arcs.push_back(a);
    };
    if (std::string(e->Name()) == "RECT") {
      const double a = 0.2, b = 0.1, r = 0.05;
      bar(a, b + r, -a, b + r), bar(-a - r, b, -a - r, -b), bar(-a, -b - r, a, -b - r), bar(a + r, -b, a + r, b);
      arc(a, b, r, 0, M_PI / 2), arc(-a, b, r, M_PI / 2, M_PI), arc(-a, -b, r, -M_PI, -M_PI / 2),
          arc(a, -b, r, -M_PI / 2, 0);
    } else {
      const double a = 0.3, r = 0.1;
      bar(a, r, -a, r), bar(-a, -r, a, -r);
      arc(a, 0, r, -M_PI / 2, M_PI / 2), arc(-a, 0, r, M_PI / 2, 3 * M_PI / 2);
    }
    for (const auto &p : pts) {
      double point[3] = {p[0], p[1], p[2]}, A[3], B[3], As[3] = {}, Bs[3] = {}, v[3];
      e->A_Field(point, A, nullptr);
      e->B_Field(point, B, nullptr);
      for (auto &g : bars) {
        g.A_Field(point, v);
        for (int c = 0; c < 3; ++c) As[c] += v[c];
        g.B_Field(point, v);
        for (int c = 0; c < 3; ++c) Bs[c] += v[c];
      }
      for (auto &a : arcs) {
        a.A_Field(point, v);
        for (int c = 0; c < 3; ++c) As[c] += v[c];
        a.B_Field(point, v);
        for (int c = 0; c < 3; ++c) Bs[c] += v[c];
      }
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(A[c], As[c], 1e-13 * (1 + std::fabs(As[c])));
        EXPECT_NEAR(B[c], Bs[c], 1e-13 * (1 + std::fabs(Bs[c])));
      }
    }
  }
}

// Far away the field of the coil is that of a dipole of moment I x area along z.
TEST_F(CoilAssembly, FarFieldIsThatOfItsDipoleMoment) {
  for (EM_COIL_Assembly *e : {read_one(*this, "", rect(0, 0, 0, 0)), read_one(*this, "", race(0, 0, 0, 0))}) {
    SCOPED_TRACE(e->Name());
    // Far on the axis: Bz = mu0 m / (2 pi z^3), m = I x area enclosed by the centre line.
    const bool is_rect = std::string(e->Name()) == "RECT";
    // The rectangle loses at its four rounded corners what a square of side 0.05 has beyond a
    // quarter disc: 0.15 - 0.00215 = 0.1479 m2. The racetrack has 0.12 + 0.0314 = 0.1514 m2.
    const double area = is_rect ? 4 * (0.2 + 0.05) * (0.1 + 0.05) - (4 - M_PI) * 0.05 * 0.05
                                : 2 * 0.3 * 0.2 + M_PI * 0.1 * 0.1;
    const double z = 30.0;
    double q[3] = {0, 0, z}, B[3];
    e->B_Field(q, B, nullptr);
    EXPECT_NEAR(B[2], 2e-7 * 100 * area / (z * z * z), 2e-3 * std::fabs(B[2]));
  }
}

// Stands in for an integration sub-element: writes ndiv division forces.
class ForceProbe : public COIL_ELEMENT {
 public:
  explicit ForceProbe(double base) : base_(base) { field_element = false; }
  void A_Field(double *, double *A, _FIELD_PARAMETER *) override { A[0] = A[1] = A[2] = 0; }
  void B_Field(double *, double *B, _FIELD_PARAMETER *) override { B[0] = B[1] = B[2] = 0; }
  void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *F, int) override {
    // Adds to the slot instead of setting it, so that several probes sum up, and gives each
    // division its own value: base 10 and amplitude 2 yield 20, 40 and 60.
    for (int d = 0; d < param->ndiv; ++d) F[d].x += amplitude * base_ * (d + 1);
  }
  double CalcInductance(_FIELD_PARAMETER *) override { return base_; }
  double base_;
};

class ProbeCoil : public EM_RectangleCOIL {};

TEST(CoilAssemblyOperations, EveryDivisionForceHasItsOwnSlot) {
  ProbeCoil coil;
  coil.Allocate(3);
  coil.no_field_elements = 1;
  // The large base would show at once if the field sub-element were summed as well.
  coil.elements[0] = new ForceProbe(1000.0);
  coil.elements[0]->field_element = true;  // a field sub-element takes no part
  coil.elements[1] = new ForceProbe(1.0);
  coil.elements[2] = new ForceProbe(10.0);
  _FIELD_PARAMETER param{&coil, &GLOBAL_COORD, 3, 5, 0, 5};
  VECTOR F[3] = {{0.5, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  coil.CalcForce(&param, 2.0, F, 0);
  // The two integration probes give 2 x (1 + 10) = 22, on top of the 0.5 already there.
  EXPECT_DOUBLE_EQ(F[0].x, 0.5 + 2 * 11);  // not cleared first
  EXPECT_DOUBLE_EQ(F[1].x, 2 * 22);
  EXPECT_DOUBLE_EQ(F[2].x, 2 * 33);
  EXPECT_DOUBLE_EQ(coil.CalcInductance(&param), 11.0);
  EXPECT_EQ(static_cast<const ProbeCoil &>(coil).NumIntegralVolume(), 2);
}

class UnnamedCoil : public EM_COIL_Assembly {
 public:
  void Read(_FFILE *) override {}
  int GetNumIntegralElements() const override { return 0; }
  void GetFullElements(MY_POINT const &, double, double, COIL_ELEMENT **) override {}
  void GetXHalfElements(MY_POINT const &, double, double, COIL_ELEMENT **) override {}
  void GetYHalfElements(MY_POINT const &, double, double, COIL_ELEMENT **) override {}
  void GetQuarterElements(MY_POINT const &, double, double, COIL_ELEMENT **) override {}
};

TEST(CoilAssemblyOperations, NamesAndForceLine) {
  UnnamedCoil unnamed;
  EXPECT_STREQ(unnamed.Name(), " ");
  EM_RaceTrackCOIL race;
  char text[200] = {};
  // The stream writes into text, which is complete only after fclose, so the comparison has to
  // come after it.
  FILE *f = fmemopen(text, sizeof text, "w");
  VECTOR F = {1.0, -2.0, 3.0};
  race.PrintForce(f, 7, 0, &F);
  fclose(f);
  EXPECT_STREQ(text, "    7  RACE 1    1.00000e+00    -2.00000e+00    3.00000e+00\n");
}

TEST(CoilElementClasses, InitialisersAndDefaults) {
  GENERAL_CURRENT_ELEMENT g;
  g.Initialize(5.0, MY_POINT{0, 0, 0}, MY_POINT{2, 0, 0}, 0.2, 0.4);
  EXPECT_DOUBLE_EQ(g.width1[0], 0.0);
  EXPECT_DOUBLE_EQ(g.width1[1], 0.1);
  EXPECT_DOUBLE_EQ(g.width1[2], 0.0);
  EXPECT_DOUBLE_EQ(g.width2[2], 0.2);
  EXPECT_EQ(g.length, 0.0);  // SetGCE is the caller's
  ARC_ELEMENT a;
  a.alpha = a.beta = 1.0;
  a.Initialize(3.0, MY_POINT{1, 2, 3}, 0.5, 0.01, 0.02, -1.0, 2.0);
  EXPECT_EQ(a.radial_width, 0.01);
  EXPECT_EQ(a.axial_width, 0.02);
  EXPECT_EQ(a.alpha, 0.0);
  EXPECT_EQ(a.beta, 0.0);
  EXPECT_EQ(a.phi1, -1.0);
  EXPECT_EQ(a.centre[2], 3.0);
  EXPECT_EQ(a.NumIntegralVolume(), 0);
  a.field_element = false;
  EXPECT_EQ(a.NumIntegralVolume(), 1);
  BRICK_ELEMENT brick;
  // The start values 7, 8 and 9 show whether the two calls leave the array untouched.
  double p[3] = {1, 2, 3}, v[3] = {7, 8, 9};
  brick.A_Field(p, v, nullptr);
  brick.B_Field(p, v, nullptr);
  EXPECT_EQ(v[0], 7.0);
  EXPECT_EQ(v[2], 9.0);
  // A kind without an integration of its own stops rather than answer zero.
  EXPECT_EXIT(brick.CalcInductance(nullptr), ::testing::ExitedWithCode(1), "inductance of a COIL element of kind BRICK");
  VECTOR F{0.0, 0.0, 0.0};
  EXPECT_EXIT(brick.CalcForce(nullptr, 1.0, &F, 0), ::testing::ExitedWithCode(1), "force on a COIL element of kind BRICK");
  // Released through the base class.
  COIL_ELEMENT *owned = new EM_RectangleCOIL();
  delete owned;
}

// Coil forces and inductances are not built: asking for them stops the run
// with a message naming the element kind instead of giving zero.
TEST(CoilElementClasses, CompositeWithoutIntegrationElementsIsNotASilentZero) {
  // A composite coil without integration sub-elements has nothing to sum.
  EM_RectangleCOIL rectangle;
  VECTOR forces[1] = {};
  // The parameter is null, so the stop has to come before it is read: a crash would not count as
  // an exit with code 1.
  EXPECT_EXIT(rectangle.CalcInductance(nullptr), ::testing::ExitedWithCode(1), "inductance of a COIL element");
  EXPECT_EXIT(rectangle.CalcForce(nullptr, 1.0, forces, 0), ::testing::ExitedWithCode(1), "force on a COIL element");
}

}  // namespace
