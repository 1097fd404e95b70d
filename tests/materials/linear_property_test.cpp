/*
 * Tests the linear coefficient record and the magnetic laws built on it. A coefficient is filled
 * either from cards of the control input, through the read functions, or by hand through the
 * setters, and is then read back in the form it was stored in. The law tests pass a flux density B
 * through such a record, or through a B-H curve, and compare field strength H and energy with
 * values worked out by hand. Cases that must end the program run as exit tests in a child process,
 * so globals they change stay unchanged for later tests.
 */
#include "materials/linear_property.h"

#include <gtest/gtest.h>

#include <cmath>

#include "materials/magnetic_property.h"
#include "materials/material_services.h"
#include "materials_fixture.h"

namespace {

using LinearPropertyTest = qvtest::MaterialsTest;

// A cylindrical system (id 5) and a Cartesian system (id 7) turned by 90
// degrees about z: local x is global y, local y is global -x.
_COORDINATE test_systems[2] = {
    {5, 2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {7, 1, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
};

// Factors cards name a coordinate system by its id, so the global table must hold ids 5 and 7
// before such a card is read. The array has static lifetime, so the pointer outlives the test that
// sets it.
void use_test_systems() {
  coordinates = test_systems;
  no_coordinates = 2;
}

// Kind 1 is the real form and kind 2 the complex one. A value-initialized record can be read with
// value() at once, without a setter call.
TEST(LinearProperty, ZeroedRecordIsTheRealValueZero) {
  _LinearProperty p{};
  EXPECT_EQ(p.kind(), 1);
  EXPECT_EQ(p.anisotropic(), 0);
  EXPECT_EQ(p.value(), 0.0);
}

// The sign of the value chooses the path: zero and positive values are stored directly, and the
// waiting card must stay in the input.
TEST_F(LinearPropertyTest, NonNegativeValueIsIsotropicAndReadsNothing) {
  Input("7 1 2 3\n");
  _LinearProperty p{};
  read_anisotropy(&p, 0.0);
  EXPECT_EQ(p.anisotropic(), 0);
  EXPECT_EQ(p.cylindrical(), 0);
  EXPECT_EQ(p.kind(), 1);
  EXPECT_EQ(p.value(), 0.0);
  // The record is used again on purpose: a second read replaces the first value.
  read_anisotropy(&p, 5.8e7);
  EXPECT_EQ(p.value(), 5.8e7);
  // Taking the card here would shift each later reader of the input by one card.
  EXPECT_EQ(ffile_control_input->line_count, 0);
}

// A negative value is a switch and a magnitude at once: its absolute value multiplies the factors
// of the next card. For example, -2 with factors 3 2 1 is stored as 6 4 2.
TEST_F(LinearPropertyTest, NegativeValueScalesTheAxisFactors) {
  use_test_systems();
  const struct {
    const char *card;
    int cylindrical;
    double fx, fy, fz;
  } cases[] = {
      {"0 1 1 0.5\n", 0, 2, 2, 1},
      {"5 1 0 2\n", 1, 2, 0, 4},  // a factor of 0 is accepted
      {"7 3 2 1\n", 0, 6, 4, 2},
  };
  for (const auto &c : cases) {
    // The heading begins with an asterisk and is skipped as a comment, so the factors come from
    // the second line.
    Input(std::string("* COORD_ID * FX * FY * FZ *\n") + c.card);
    _LinearProperty p{};
    read_anisotropy(&p, -2.0);
    ASSERT_EQ(p.anisotropic(), 1);
    EXPECT_EQ(p.kind(), 1);
    // The mark follows the type of the named system: id 5 has type 2 and gives 1, while id 7 has
    // type 1 and gives 0, as does id 0.
    EXPECT_EQ(p.cylindrical(), c.cylindrical);
    const LinearAnisotropy *a = p.anisotropy();
    EXPECT_DOUBLE_EQ(a->fx, c.fx);
    EXPECT_DOUBLE_EQ(a->fy, c.fy);
    EXPECT_DOUBLE_EQ(a->fz, c.fz);
  }
}

// The card number in the message counts comment lines too, so the first input fails at card 2 and
// the last at card 1.
TEST_F(LinearPropertyTest, FactorsCardErrors) {
  EXPECT_EXIT(
      {
        Input("* c\n0 1 -1 1\n");
        _LinearProperty p{};
        read_anisotropy(&p, -1.0);
      },
      ::testing::ExitedWithCode(1), "Error in card No\\.2 in file input");
  EXPECT_EXIT(
      {
        Input("9 1 1 1\n");
        _LinearProperty p{};
        read_anisotropy(&p, -1.0);
      },
      ::testing::ExitedWithCode(1),
      "A material coefficient is negative: a negative value asks for an anisotropic coefficient, whose coordinate "
      "system \\(COORD_ID\\) and axis factors \\(FX FY FZ\\) are the next card; its COORD_ID 9 names no "
      "coordinate system of the COORDINATE section \\*\\*\\*\\*\n\\*\\*\\*\\* Coordinate ID 9 is not found");
  // A name passed as third argument opens the message in place of the general words "A material
  // coefficient".
  EXPECT_EXIT(
      {
        Input("0 1 -1 1\n");
        _LinearProperty p{};
        read_anisotropy(&p, -1.0, "MU -1 of material 4");
      },
      ::testing::ExitedWithCode(1),
      "MU -1 of material 4 is negative: .* its factors \\(coordinate system 0\\) must be finite and not negative "
      "\\*\\*\\*\\*\nError in card No\\.1 in file input");
}

// The second argument chooses the card layout: 1 reads one real and imaginary pair, 2 reads a
// coordinate id and three pairs. Values are relative and are stored times MU0. The three reads
// take successive cards of one input, so their order matters.
TEST_F(LinearPropertyTest, ComplexPermeabilities) {
  Input("* MU_Re * MU_Im *\n1000 10\n0 1000 10 2000 20 1 0\n1000\n");
  _LinearProperty iso{};
  read_complex_value(&iso, 1);
  EXPECT_EQ(iso.kind(), 2);
  EXPECT_EQ(iso.anisotropic(), 0);
  EXPECT_DOUBLE_EQ(iso.complex_value()->re, 1000 * MU0);
  EXPECT_DOUBLE_EQ(iso.complex_value()->im, 10 * MU0);
  _LinearProperty an{};
  read_complex_value(&an, 2);
  EXPECT_EQ(an.kind(), 2);
  EXPECT_EQ(an.anisotropic(), 1);
  EXPECT_EQ(an.cylindrical(), 0);
  const ComplexLinearAnisotropy *a = an.complex_anisotropy();
  EXPECT_DOUBLE_EQ(a->x.re, 1000 * MU0);
  EXPECT_DOUBLE_EQ(a->x.im, 10 * MU0);
  EXPECT_DOUBLE_EQ(a->y.re, 2000 * MU0);
  EXPECT_DOUBLE_EQ(a->y.im, 20 * MU0);
  EXPECT_DOUBLE_EQ(a->z.re, MU0);
  EXPECT_DOUBLE_EQ(a->z.im, 0.0);
  // A missing trailing value reads as 0.
  _LinearProperty cut{};
  read_complex_value(&cut, 1);
  EXPECT_DOUBLE_EQ(cut.complex_value()->re, 1000 * MU0);
  EXPECT_EQ(cut.complex_value()->im, 0.0);
}

// The real part must be positive along each axis. In the third case the z pair is missing and
// reads as 0, which is refused. The last case has a z pair of 1 and -1, so a negative imaginary
// part is refused too.
TEST_F(LinearPropertyTest, ZeroOrNegativeComplexPermeabilityIsACardError) {
  const struct {
    const char *text;
    int anisotropy;
  } cases[] = {{"0 0\n", 1}, {"-1 5\n", 1}, {"0 1000 10 2000 20\n", 2}, {"0 1 0 1 0 1 -1\n", 2}};
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          Input(c.text);
          _LinearProperty p{};
          read_complex_value(&p, c.anisotropy);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.1 in file input")
        << c.text;
}

// Each getter checks the stored form and ends the run on a mismatch, instead of returning numbers
// that belong to another form.
TEST_F(LinearPropertyTest, ReadingAnotherFormStopsTheRun) {
  EXPECT_EXIT(
      {
        _LinearProperty p{};
        LinearAnisotropy a{};
        a.fx = 1;
        p.set_anisotropy(&a);
        (void)p.value();
      },
      ::testing::ExitedWithCode(1), "read as an isotropic real value, but it is anisotropic and real");
  EXPECT_EXIT(
      {
        _LinearProperty p{};
        p.set_value(3.0);
        (void)p.complex_value();
      },
      ::testing::ExitedWithCode(1), "read as an isotropic complex value, but it is isotropic and real");
}

// ---- linear magnetic law -------------------------------------------------------

// Material 1 of vacuum permeability through the linear magnetic law.
struct VacuumMaterial {
  _LinearProperty mu{};
  _MagneticProperty law{};
  _MAT_PROPERTY material{};
  VacuumMaterial() {
    mu.set_value(MU0);
    law.type = MAGNETIC_LINEAR;
    // The law's type tells what its data pointer refers to, so both must be set to match.
    law.data = &mu;
    material.id = 1;
    material.magnetic = &law;
  }
  // A copy would keep pointers to the members of the object it was copied from.
  VacuumMaterial(const VacuumMaterial &) = delete;
};

TEST(LinearLaw, VacuumGivesHEqualBOverMu0AndHalfBH) {
  VacuumMaterial vacuum;
  const double B[3] = {1, 0, 0};
  // The start values show which outputs are written: e1 must change and e2 must not.
  double H[3], e1 = -1, e2 = 42;
  H_and_energy_MagneticLinear(&vacuum.material, B, nullptr, 0, 0, 0, H, &e1, &e2);
  EXPECT_DOUBLE_EQ(H[0], 1 / MU0);
  EXPECT_EQ(H[1], 0.0);
  EXPECT_EQ(H[2], 0.0);
  EXPECT_DOUBLE_EQ(e1, 1 / (2 * MU0));
  EXPECT_EQ(e2, 42.0);  // not written
}

// In local axes B is (2, -1, 3), so H is (2/2, -1/4, 3/8). Turned back, global x is minus local y
// and gives 1/4, and global y is local x and gives 1.
TEST(LinearLaw, AnisotropicPermeabilityActsAlongItsAxes) {
  // System 7: local x = global y, local y = -global x. Axis values 2, 4, 8.
  LinearAnisotropy a{&test_systems[1], 2, 4, 8};
  _LinearProperty mu{};
  mu.set_anisotropy(&a);
  const double B[3] = {1, 2, 3};
  double H[3], e;
  // The point may be null here because Cartesian axes have the same direction everywhere.
  linear_H_and_energy(&mu, B, nullptr, H, &e);
  // Global x lies along local -y (value 4), global y along local x (2).
  EXPECT_DOUBLE_EQ(H[0], 1.0 / 4);
  EXPECT_DOUBLE_EQ(H[1], 2.0 / 2);
  EXPECT_DOUBLE_EQ(H[2], 3.0 / 8);
  EXPECT_DOUBLE_EQ(e, 0.5 * (1.0 / 4 + 2.0 + 9.0 / 8));
}

TEST(LinearLaw, CylindricalPermeabilityIsTakenAtThePoint) {
  // Radial 1, tangential 10, axial 100; at the point (0, 2, 0) the radial
  // direction is global y and the tangential one global -x.
  LinearAnisotropy a{&test_systems[0], 1, 10, 100};
  _LinearProperty mu{};
  mu.set_anisotropy(&a);
  EXPECT_EQ(mu.cylindrical(), 1);
  // B has radial part 1, tangential part -10 and axial part 100. Divided by 1, 10 and 100 this is
  // 1, -1 and 1, and the tangential -1 points along global +x.
  const double B[3] = {10, 1, 100}, point[3] = {0, 2, 0};
  double H[3], e;
  linear_H_and_energy(&mu, B, point, H, &e);
  EXPECT_NEAR(H[0], 1.0, 1e-12);
  EXPECT_NEAR(H[1], 1.0, 1e-12);
  EXPECT_NEAR(H[2], 1.0, 1e-12);
}

// The magnetization of a magnet material comes from the magnet sources
// through the table the top floor fills; a program without them stops
// rather than taking the magnet as unmagnetized.
TEST(LinearLawDeathTest, MagnetMaterialWithoutTheMagnetSourcesStops) {
  VacuumMaterial magnet;
  magnet.material.source_type = 2;
  const double B[3] = {1, 0, 0};
  double H[3], e1, e2;
  // The services table is cleared inside the tested statement, so the change is confined to the
  // child process.
  EXPECT_EXIT(
      {
        material_point_services = {};
        H_and_energy_MagneticLinear(&magnet.material, B, nullptr, 0, 0, 0, H, &e1, &e2);
      },
      testing::ExitedWithCode(1), "the magnetization of a magnet material needs the magnet sources");
}

TEST(LinearLaw, ComplexPermeabilityUsesTheRealPartOfItsInverse) {
  COMPLEX c{3 * MU0, 4 * MU0};  // 1/mu = (3 - 4i) / (25 mu0)
  _LinearProperty mu{};
  mu.set_complex_value(&c);
  const double B[3] = {0, 25 * MU0, 0};
  double H[3], e;
  linear_H_and_energy(&mu, B, nullptr, H, &e);
  // H is the real part of 1/mu times B: 3 / (25 mu0) * 25 mu0 = 3. Dividing by the real part of mu
  // would give 25/3.
  EXPECT_NEAR(H[1], 3.0, 1e-12);
}

// A null slot means that the law has no such evaluator, so a caller must know the law type or test
// the slot first. The loss record is also null after creation.
TEST(MagneticLaws, EvaluatorSlotsByType) {
  _MagneticProperty *lin = create_Magnetic_Property(0);
  EXPECT_EQ(lin->type, 0);
  EXPECT_EQ(lin->H_and_dHdB, nullptr);
  EXPECT_EQ(lin->H_and_nu, nullptr);
  EXPECT_EQ(lin->B_and_dHdB, nullptr);
  EXPECT_NE(lin->H_and_energy, nullptr);
  EXPECT_EQ(lin->loss, nullptr);
  _MagneticProperty *iso = create_Magnetic_Property(1);
  EXPECT_NE(iso->H_and_dHdB, nullptr);
  EXPECT_NE(iso->H_and_nu, nullptr);
  EXPECT_NE(iso->B_and_dHdB, nullptr);
  EXPECT_NE(iso->H_and_energy, nullptr);
  // The data record exists at once, but its curve must be attached before the law can be
  // evaluated.
  EXPECT_EQ(static_cast<IsotropicNonlinear *>(iso->data)->curve, nullptr);
}

TEST(MagneticLaws, CodesOutsideTheTableAreRefused) {
  for (int type : {10, -1})
    EXPECT_EXIT(create_Magnetic_Property(type), ::testing::ExitedWithCode(1),
                "MagneticProperty type " + std::to_string(type) + " is not allowed");
  const char *names[] = {"laminated iron", "anisotropic nonlinear", "two-dimensional B-H curve anisotropy",
                         "temperature-dependent B-H curve", "Jiles-Atherton hysteresis", "play-model hysteresis",
                         "nonlinear permanent magnet", "temperature-dependent nonlinear magnet"};
  // The laws of the magnets themselves (8, 9) come through the magnet section.
  for (int type = 8; type <= 9; ++type) {
    // The names begin with type 2, hence the index type - 2. Unlike 10 and -1, codes 8 and 9 are
    // known laws, so the message gives their name.
    EXPECT_EXIT(create_Magnetic_Property(type), ::testing::ExitedWithCode(1),
                std::string("magnetic law ") + names[type - 2] + ".*\\(MagneticType " + std::to_string(type) +
                    "\\) is no law of a material card");
  }
}

TEST(MagneticLaws, IsotropicLawEvaluatesItsCurve) {
  double Hs[2] = {0, 1000}, Bs[2] = {0, 1}, E[2];
  B_H_CURVE curve{3, 2, Hs, Bs, E};
  // The energy array E is uninitialized until this call, which must therefore come before the law
  // is asked for an energy.
  make_b_h_curve(&curve);
  _MagneticProperty *law = create_Magnetic_Property(1);
  static_cast<IsotropicNonlinear *>(law->data)->curve = &curve;
  _MAT_PROPERTY material{};
  material.magnetic = law;
  // The magnitude of B is 1, so the straight curve gives H = 1000, split in the direction of B
  // into 600 and 800. The energy is 1000 * 1 / 2 = 500.
  const double B[3] = {0, 0.6, 0.8};
  double H[3], T[3][3], nu[3], e1, Bi[3];
  law->H_and_dHdB(&material, B, nullptr, 0, 0, 0, H, T);
  EXPECT_DOUBLE_EQ(H[1], 600.0);
  EXPECT_DOUBLE_EQ(T[2][2], 1000.0);
  law->H_and_nu(&material, B, nullptr, 0, 0, 0, H, nu);
  EXPECT_DOUBLE_EQ(nu[0], 1000.0);
  law->H_and_energy(&material, B, nullptr, 0, 0, 0, H, &e1, nullptr);
  EXPECT_DOUBLE_EQ(e1, 500.0);
  law->B_and_dHdB(&material, H, nullptr, 0, 0, 0, Bi, T);
  EXPECT_DOUBLE_EQ(Bi[2], 0.8);
}

// The residual is H - nu * B for each component: 10 - 1*1 = 9, 10 - 2*2 = 6 and 10 - 3*3 = 1, the
// same for the three law types.
TEST(MagneticLaws, FixedPointResidual) {
  const double B[3] = {1, 2, 3}, H[3] = {10, 10, 10}, nu[3] = {1, 2, 3};
  for (int type : {0, 1, 4}) {
    double G[3];
    calculate_G_of_fixed_point(type, B, H, nu, G);
    EXPECT_EQ(G[0], 9.0);
    EXPECT_EQ(G[1], 6.0);
    EXPECT_EQ(G[2], 1.0);
  }
}

}  // namespace
