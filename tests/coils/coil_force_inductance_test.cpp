// Forces and inductances of coil integration elements against Maxwell's
// mutual inductance of two coaxial circular filaments.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coils/coil_inductance.h"
#include "coils/coil_integration.h"
#include "core/files.h"
#include "solvers/sparse_vector.h"
#include "input/element_controls.h"
#include "sources/source_settings.h"
#include "test_constants.h"

namespace {

using CoilForces = coil_test::CoilInput;

using qvtest::kMu0;

// Maxwell: M = mu0 sqrt(R1 R2) [(2/k - k) K(k) - (2/k) E(k)].
double maxwell_M(double R1, double R2, double d) {
  const double k = std::sqrt(4.0 * R1 * R2 / ((R1 + R2) * (R1 + R2) + d * d));
  return kMu0 * std::sqrt(R1 * R2) * ((2.0 / k - k) * std::comp_ellint_1(k) - (2.0 / k) * std::comp_ellint_2(k));
}

_EXTERNAL_FIELD *field_of_B = nullptr;
void B_of_source(double *point, double *B) { B_source_field_at_a_point(field_of_B, point, B); }

std::string loop_card(const char *kind, double current, double radius, double z, double wr, double wa, int ndiv,
                      int ix, int iy, int iz) {
  char s[200];
  snprintf(s, sizeof s, "%s %g %g %g %g %g\n", kind, current, radius, z, wr, wa);
  std::string out = s;
  if (kind[std::string(kind).size() - 1] == '-') {
    snprintf(s, sizeof s, "%d %d %d %d\n", ndiv, ix, iy, iz);
    out += s;
  }
  return out;
}

// Sum of the element's ndiv division forces in the field of source.
VECTOR total_force(_EXTERNAL_FIELD *source, _EXTERNAL_FIELD *coil, int k) {
  field_of_B = source;
  setBfunc(B_of_source);
  coil_integration.coil_motion = nullptr;
  _FIELD_PARAMETER *p = &coil->field[k];
  std::vector<VECTOR> F(p->ndiv, VECTOR{0.0, 0.0, 0.0});
  p->type->CalcForce(p, 1.0, F.data(), 0);
  VECTOR sum{0.0, 0.0, 0.0};
  for (const VECTOR &f : F) {
    sum.x += f.x;
    sum.y += f.y;
    sum.z += f.z;
  }
  return sum;
}

double inductance(_EXTERNAL_FIELD *source, _EXTERNAL_FIELD *coil, int k) {
  coil_integration.integralSource = source;
  return coil->field[k].type->CalcInductance(&coil->field[k]);
}

TEST_F(CoilForces, CoaxialFilamentLoopsMeetMaxwellsInductanceAndForce) {
  struct Case {
    double R1, R2, d;
  };
  const Case cases[] = {{0.3, 0.3, 0.1}, {0.3, 0.2, 0.15}, {0.5, 0.2, 0.0}, {0.1, 0.4, 0.3}, {0.25, 0.3, 0.02}};
  for (const Case &c : cases) {
    SCOPED_TRACE("R1 " + std::to_string(c.R1) + " R2 " + std::to_string(c.R2) + " d " + std::to_string(c.d));
    // Source 1: a field loop and an integration loop at z = 0; source 2 the same at z = d.
    Input(loop_card("LOOP", 1.0, c.R1, 0.0, 0, 0, 0, 0, 0, 0) + loop_card("LOOP-", 1.0, c.R1, 0.0, 0, 0, 0, 0, 0, 0) +
          "END\n" + loop_card("LOOP", 1.0, c.R2, c.d, 0, 0, 0, 0, 0, 0) +
          loop_card("LOOP-", 1.0, c.R2, c.d, 0, 0, 0, 0, 0, 0) + "END\n");
    _EXTERNAL_FIELD *one = Read(2), *two = Read(2);
    ffile_close(ffile_control_input);
    const double M = maxwell_M(c.R1, c.R2, c.d);
    EXPECT_NEAR(inductance(one, two, 1), M, 1e-4 * M);
    EXPECT_NEAR(inductance(two, one, 1), M, 1e-4 * M);
    // Force on loop 2 along z: I1 I2 dM/dd; on loop 1 the opposite.
    const double h = 1e-6;
    const double dM = (maxwell_M(c.R1, c.R2, c.d + h) - maxwell_M(c.R1, c.R2, c.d - h)) / (2.0 * h);
    const VECTOR F2 = total_force(one, two, 1), F1 = total_force(two, one, 1);
    const double scale = std::max(std::fabs(dM), M / std::max(c.R1, c.R2));
    EXPECT_NEAR(F2.z, dM, 1e-4 * scale);
    EXPECT_NEAR(F1.z, -F2.z, 1e-6 * scale);
    for (double r : {F2.x, F2.y, F1.x, F1.y}) EXPECT_NEAR(r, 0.0, 1e-9 * scale);
  }
}

TEST_F(CoilForces, NetSelfForceOfALoopVanishes) {
  // A loop of finite section in its own field, with its partner for the pair force.
  Input(loop_card("LOOP", 100.0, 0.3, 0.0, 0.02, 0.04, 0, 0, 0, 0) +
        loop_card("LOOP-", 100.0, 0.3, 0.0, 0.02, 0.04, 12, 4, 4, 0) + "END\n" +
        loop_card("LOOP", 100.0, 0.3, 0.2, 0.02, 0.04, 0, 0, 0, 0) + "END\n");
  _EXTERNAL_FIELD *one = Read(2), *two = Read(1);
  ffile_close(ffile_control_input);
  const VECTOR pair = total_force(two, one, 1), self = total_force(one, one, 1);
  const double p = std::fabs(pair.z);
  ASSERT_GT(p, 0.0);
  EXPECT_LT(std::fabs(self.x), 1e-9 * p);
  EXPECT_LT(std::fabs(self.y), 1e-9 * p);
  EXPECT_LT(std::fabs(self.z), 1e-9 * p);
}

TEST_F(CoilForces, ArcQuartersGiveTheLoopForceAndInductance) {
  // A circle of four ARC- quarters of small section in the field of a
  // filament loop on the same axis: their inductance and force match
  // Maxwell's and those of the filament LOOP- in its place.
  const double R = 0.2, d = 0.1;
  Input(loop_card("LOOP", 1.0, R, 0.0, 0, 0, 0, 0, 0, 0) + "END\n" + "ARC- 1\n0 0 0.1 0.25 0.001 0.001\n0 0 0 90\n1 3 3 0\n" +
        "ARC- 1\n0 0 0.1 0.25 0.001 0.001\n0 0 90 180\n1 3 3 0\n" +
        "ARC- 1\n0 0 0.1 0.25 0.001 0.001\n0 0 180 270\n1 3 3 0\n" +
        "ARC- 1\n0 0 0.1 0.25 0.001 0.001\n0 0 270 360\n1 3 3 0\n" +
        loop_card("LOOP-", 1.0, 0.25, d, 0, 0, 12, 5, 0, 5) + "END\n");
  _EXTERNAL_FIELD *source = Read(1), *arcs = Read(5);
  ffile_close(ffile_control_input);
  double L = 0.0, Fz = 0.0;
  for (int k = 0; k < 4; ++k) {
    L += inductance(source, arcs, k);
    Fz += total_force(source, arcs, k).z;
  }
  const double M = maxwell_M(R, 0.25, d);
  EXPECT_NEAR(L, M, 1e-3 * M);
  EXPECT_NEAR(inductance(source, arcs, 4), M, 1e-4 * M);
  EXPECT_NEAR(Fz, total_force(source, arcs, 4).z, 1e-3 * std::fabs(Fz));
}

}  // namespace

namespace {

TEST_F(CoilForces, MeshedCoilForceAndInductanceInUniformFields) {
  // A BRICK- of length 0.5 m along x carrying 40 A, turned into a meshed coil
  // of one hexahedron: in B = (0, 0, 0.3) T the force is I L x B,
  // and with a constant A = (0.7, 0, 0) Wb/m the J.A integral is I L Ax.
  Input("UNIF 0 0 0.3 0\nEND\nCONSTA 0.7 0 0\nEND\n"
        "BRICK- 40\n0 0 0 0 0.1 0 0 0.1 0.2 0 0 0.2\n0.5 0 0 0.5 0.1 0 0.5 0.1 0.2 0.5 0 0.2\n1 2 2 2\nEND\n");
  _EXTERNAL_FIELD *unif = Read(1), *consta = Read(1);
  _EXTERNAL_FIELD *brick = Record(1);
  read_coil_source_data(brick);
  ffile_close(ffile_control_input);
  ASSERT_EQ(brick->field_ids[0], COIL_MESH);
  const VECTOR F = total_force(unif, brick, 0);
  EXPECT_NEAR(F.x, 0.0, 1e-12);
  EXPECT_NEAR(F.y, -40.0 * 0.5 * 0.3, 1e-9);  // x cross z = -y
  EXPECT_NEAR(F.z, 0.0, 1e-12);
  EXPECT_NEAR(inductance(consta, brick, 0), 40.0 * 0.5 * 0.7, 1e-9);
}

}  // namespace

namespace {

TEST_F(CoilForces, InductanceTableOfCoilSeries) {
  // Series 1 and 2 on one side, coaxial filament loops with integration
  // elements; series 3 on another potential side; series 4 has field elements
  // only, so its mutual terms come from its partners.
  Input("SOURCE\n"
        "COIL 1 0 2 0 0 1 0\nLOOP 1 0.3 0 0 0\nLOOP- 1 0.3 0 0 0\n0 5 0 5\nEND\n"
        "COIL 2 0 2 0 0 1 0\nLOOP 1 0.2 0.1 0 0\nLOOP- 1 0.2 0.1 0 0\n0 5 0 5\nEND\n"
        "COIL 3 0 2 0 0 2 0\nLOOP 1 0.2 0.1 0 0\nLOOP- 1 0.2 0.1 0 0\n0 5 0 5\nEND\n"
        "COIL 4 0 1 0 0 1 0\nLOOP 1 0.25 -0.2 0 0\nEND\n"
        "END\n");
  read_source_data();
  ffile_close(ffile_control_input);
  ASSERT_NE(ffile_open(ffile_print_out, "w"), nullptr);
  const int n = field_sources.no_field_sources;
  ASSERT_EQ(n, 4);
  for (double multi : {1.0, 2.0}) {
    SCOPED_TRACE(multi);
    region_multi = multi;
    std::vector<double> L(n * n, 0.0);
    calculate_COIL_inductances(L.data());
    auto at = [&](int a, int b) { return L[a * n + b]; };
    const double M12 = maxwell_M(0.3, 0.2, 0.1), M14 = maxwell_M(0.3, 0.25, 0.2), M24 = maxwell_M(0.2, 0.25, 0.3);
    EXPECT_NEAR(at(1, 0), multi * M12, 1e-4 * multi * M12);
    EXPECT_EQ(at(2, 0), 0.0);  // another potential side
    EXPECT_EQ(at(2, 1), 0.0);
    EXPECT_NEAR(at(3, 0), multi * M14, 1e-4 * multi * M14);
    EXPECT_NEAR(at(3, 1), multi * M24, 1e-4 * multi * M24);
    EXPECT_EQ(at(3, 3), 0.0);  // no integration element: no self term
    EXPECT_EQ(at(0, 1), 0.0);  // only the lower triangle is written
  }
  region_multi = 1.0;
  ffile_close(ffile_print_out);
  const std::string out = qvtest::read_text(run_.path("output"));
  EXPECT_NE(out.find("Inductance between COIL series"), std::string::npos);
  EXPECT_NE(out.find("      Series No. 2 -- No. 1 : "), std::string::npos);
  EXPECT_EQ(out.find("      Series No. 3 -- No. 1 : "), std::string::npos);
  EXPECT_NE(out.find("      Series No. 4 -- No. 4 : "), std::string::npos);
  EXPECT_NE(Check().find("*  Partial inductance from Ser. 2 to Ser. 1 coil 1 = "), std::string::npos);
  for (int i = 0; i < n; ++i) free_coil_data(field_sources.data[i]->field.external);
  clear_field_sources();
}

}  // namespace

namespace {

TEST_F(CoilForces, InductanceFileKeepsOneMatrixPerRecord) {
  allocate_field_source();
  allocate_field_source();
  const int saved = calculate_COIL_inductance;
  calculate_COIL_inductance = 1;
  const double first[4] = {1.0, 2.0, 3.0, 4.0}, second[4] = {-1.5, 0.25, 7.0, 1e-9};
  open_coil_inductances_file(true);
  write_coil_inductances_file(const_cast<double *>(first));
  write_coil_inductances_file(const_cast<double *>(second));
  close_coil_inductances_file();
  open_coil_inductances_file(false);
  double L[4];
  read_coil_inductances_file(L);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(L[k], first[k]);
  read_coil_inductances_file(L);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(L[k], second[k]);
  EXPECT_EXIT(read_coil_inductances_file(L), ::testing::ExitedWithCode(1),
              "coil_inductances ends before its inductance record");
  close_coil_inductances_file();
  calculate_COIL_inductance = saved;
  clear_field_sources();
}

}  // namespace

namespace {

TEST_F(CoilForces, RectangularCoilInAGradientFieldFeelsTheForceOnItsMoment) {
  // In B = (g z, 0, g x) a flat coil of moment m = I A z^ feels F = grad(m . B)
  // = I A g x^. A of the round-cornered path, averaged over the conductor's
  // width W: 4 (a + r)(b + r) - (4 - pi) r^2 + pi W^2 / 12.
  const double g = 2.0, I = 100.0, a = 0.2, b = 0.1, r = 0.05, W = 0.02;
  Input("DIPO 2\nEND\nINTEG 1 4 4 0\nRECT 100 1\n0.1 0.2 0 0.2 0.1 0.05 0.02 0.04\nEND\n");
  _EXTERNAL_FIELD *gradient = Read(1), *rect = Read(1);
  ffile_close(ffile_control_input);
  const VECTOR F = total_force(gradient, rect, 0);
  const double area = 4.0 * (a + r) * (b + r) - (4.0 - M_PI) * r * r + M_PI * W * W / 12.0;
  EXPECT_NEAR(F.x, I * area * g, 1e-6 * I * area * g);
  EXPECT_NEAR(F.y, 0.0, 1e-9 * I * area * g);
  EXPECT_NEAR(F.z, 0.0, 1e-9 * I * area * g);
}

}  // namespace

namespace {

// One level of "coil_inductances": the matrix of two sources, then the load
// vectors of the COIL sources (a source without one writes an empty record).
TEST_F(CoilForces, InductanceLevelKeepsTheLoadVectorsOfTheCoils) {
  _FIELD_SOURCE *a = allocate_field_source();
  _FIELD_SOURCE *b = allocate_field_source();
  a->type = b->type = SOURCE_COIL;
  const int saved = calculate_COIL_inductance;
  calculate_COIL_inductance = 1;
  int index[2] = {0, 4};
  double values[2] = {0.5, -2.0};
  SPARSE_VECTOR f{2, index, values};
  a->load_vector = &f;
  const double L[4] = {1.0, 2.0, 2.0, 3.0};
  open_coil_inductances_file(true);
  write_coil_inductances_file(const_cast<double *>(L));
  output_COIL_load_vectors();
  close_coil_inductances_file();
  a->load_vector = nullptr;
  open_coil_inductances_file(false);
  double back[4];
  read_coil_inductances_file(back);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], L[k]);
  SPARSE_VECTOR *fa = read_COIL_load_vector(5), *fb = read_COIL_load_vector(5);
  ASSERT_EQ(fa->count, 2);
  EXPECT_EQ(fa->index[1], 4);
  EXPECT_EQ(fa->values[1], -2.0);
  EXPECT_EQ(fb->count, 0);
  release_COIL_load_vector(fa);
  release_COIL_load_vector(fb);
  // A vector that names an unknown beyond the system, and the file's end.
  close_coil_inductances_file();
  open_coil_inductances_file(false);
  read_coil_inductances_file(back);
  EXPECT_EXIT(read_COIL_load_vector(4), ::testing::ExitedWithCode(1), "names unknown 5 of 4");
  EXPECT_EXIT(read_COIL_load_vector(1), ::testing::ExitedWithCode(1), "entries of a COIL load vector 2 is out of range");
  release_COIL_load_vector(read_COIL_load_vector(5));
  release_COIL_load_vector(read_COIL_load_vector(5));
  EXPECT_EXIT(read_COIL_load_vector(5), ::testing::ExitedWithCode(1), "ends before the load vector of a COIL source");
  close_coil_inductances_file();
  // A record cut short after its count.
  FILE *raw = fopen(path_in_run_directory("coil_inductances").c_str(), "ab");
  ASSERT_NE(raw, nullptr);
  const int32_t three = 3;
  fwrite(&three, sizeof(three), 1, raw);
  fclose(raw);
  open_coil_inductances_file(false);
  read_coil_inductances_file(back);
  release_COIL_load_vector(read_COIL_load_vector(5));
  release_COIL_load_vector(read_COIL_load_vector(5));
  EXPECT_EXIT(read_COIL_load_vector(5), ::testing::ExitedWithCode(1), "needs more bytes than the file holds");
  close_coil_inductances_file();
  calculate_COIL_inductance = saved;
  clear_field_sources();
}

}  // namespace
