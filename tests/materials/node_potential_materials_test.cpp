/*
 * Feeds short material cards through the control input and checks what the electric and thermal
 * readers leave in a _MAT_PROPERTY. The readers depend on the global calculation flags, so a test
 * sets the flags, calls Input, and only then reads into a zeroed material. A coefficient that does
 * not exist is expected as a null pointer, which differs from a coefficient whose value is 0.
 * Rejected cards end the process with code 1, so they run inside death tests.
 */
#include "materials/node_potential_materials.h"

#include <gtest/gtest.h>

#include <string>

#include "input/time_controls.h"
#include "materials/linear_property.h"
#include "materials_fixture.h"

namespace {

using NodePotentialMaterialsTest = qvtest::MaterialsTest;

// Vacuum permittivity in F/m. The electric card gives relative values, so 2.5 on a card is
// expected as 2.5 * 8.854e-12 in the material.
constexpr double kEps0 = 8.854187817e-12;

// The electric card in each run kind: permittivity, conductivity, active bit.
TEST_F(NodePotentialMaterialsTest, ElectricCardByRunKind) {
  // Angular frequency of a 50 Hz run, about 314.16 rad/s. The AC row has a loss figure of 2, so
  // its expected conductivity is 2 * 314.16 * 8.854e-12, about 5.56e-9.
  _OMEGA_CONTROL omega{};
  omega.omega = 2.0 * 3.14159265358979323846 * 50.0;
  const struct {
    const char *card;
    int electro_static, ac;
    double eps, sigma;  // sigma < 0: none
    bool active;
  } cases[] = {
      {"1 0 0 0 0", 1, 0, kEps0, -1, false},           // EPS 0 reads as 1
      {"1 1 0 0 0", 1, 0, kEps0, -1, false},
      {"1 2.5 0 0 0", 1, 0, 2.5 * kEps0, -1, true},
      {"1 1 7 0 1", 1, 0, kEps0, -1, true},            // no conductivity, but active; IOP ignored
      {"1 1 0 0 0", 2, 0, kEps0, -1, false},           // SIGMA 0: none
      {"1 1 3e7 0 0", 2, 0, kEps0, 3e7, true},
      {"1 1 2 0 1", 1, 1, kEps0, 2.0 * omega.omega * kEps0, true},  // relative imaginary permittivity
  };
  for (const auto &c : cases) {
    // Flags set by one row would otherwise carry over into the next.
    qvtest::reset_material_state();
    calculation.electro_static = c.electro_static;
    calculation.AC = c.ac;
    omega_control = c.ac ? &omega : nullptr;
    Input(std::string(c.card) + "\n");
    _MAT_PROPERTY m{};
    read_electric_proprty(&m);
    EXPECT_EQ(m.id, 1) << c.card;
    ASSERT_NE(m.eps, nullptr) << c.card;
    EXPECT_DOUBLE_EQ(m.eps->value(), c.eps) << c.card;
    // A negative expectation asks for a null pointer, not for a stored conductivity of 0.
    if (c.sigma < 0) {
      EXPECT_EQ(m.sigma, nullptr) << c.card;
    } else {
      ASSERT_NE(m.sigma, nullptr) << c.card;
      EXPECT_DOUBLE_EQ(m.sigma->value(), c.sigma) << c.card;
    }
    EXPECT_EQ((m.flags & MAT_FLAG_ACTIVE) != 0, c.active) << c.card;
    EXPECT_EQ(m.flags2 & MAT_FLAG2_T_DEPEND_MASK, 0) << c.card;
  }
  // omega is local to this test, so the global must not keep its address after the return.
  omega_control = nullptr;
}

// On this card 3 is the permittivity, 5e6 the conductivity and 7 the temperature table. The
// coefficient governed by the table is expected to read 1.0 instead of its card value, and the
// table goes into t_depend_sigma for either kind.
TEST_F(NodePotentialMaterialsTest, TemperatureTableMarksTheCoefficient) {
  for (int kind : {1, 2}) {
    qvtest::reset_material_state();
    calculation.electro_static = kind == 2 ? 1 : 2;  // permittivity in electrostatics, conductivity in current flow
    Input("4 3 5e6 7 0\n");
    _MAT_PROPERTY m{};
    read_electric_proprty(&m);
    EXPECT_EQ((m.flags2 & MAT_FLAG2_T_DEPEND_MASK) >> MAT_FLAG2_T_DEPEND_SHIFT, kind);
    ASSERT_NE(m.t_depend_sigma, nullptr);
    EXPECT_EQ(m.t_depend_sigma->table_id, 7);
    EXPECT_DOUBLE_EQ((kind == 1 ? m.sigma : m.eps)->value(), 1.0);
  }
}

// A negative permittivity announces a second card with direction factors. The magnitude 2
// multiplies the factors 1, 2 and 3, which gives 2, 4 and 6 times kEps0.
TEST_F(NodePotentialMaterialsTest, AnisotropicPermittivityReadsItsFactorsCard) {
  calculation.electro_static = 1;
  Input("1 -2 0 0 0\n0 1 2 3\n");
  _MAT_PROPERTY m{};
  read_electric_proprty(&m);
  ASSERT_TRUE(m.eps->anisotropic());
  const LinearAnisotropy *a = m.eps->anisotropy();
  EXPECT_DOUBLE_EQ(a->fx, 2 * kEps0);
  EXPECT_DOUBLE_EQ(a->fy, 4 * kEps0);
  EXPECT_DOUBLE_EQ(a->fz, 6 * kEps0);
}

// Thermal conductivity is kept in eps, without the kEps0 factor of the electric card. In this
// static run the density of 7800 leaves sigma null.
TEST_F(NodePotentialMaterialsTest, ThermalCard) {
  calculation.thermal_static = 1;
  for (const char *card : {"3 45.5 7800 -1\n", "3 0 0 0\n"}) {
    Input(card);
    _MAT_PROPERTY m{};
    read_thermal_proprty(&m);
    EXPECT_EQ(m.id, 3);
    ASSERT_NE(m.eps, nullptr);  // a conductivity of 0 is a coefficient of 0, not none
    // Character 2 is the first digit of the conductivity, so '4' tells the 45.5 card from the 0
    // card.
    EXPECT_DOUBLE_EQ(m.eps->value(), card[2] == '4' ? 45.5 : 0.0);
    EXPECT_EQ(m.sigma, nullptr);
    EXPECT_EQ(m.flags, 0);
  }
}

TEST_F(NodePotentialMaterialsTest, CardErrors) {
  const struct {
    int electro_static;
    const char *card;
  } cases[] = {
      {1, "0 1 0 0 0\n"},   // MAT_ID
      {1, "1 1 0 -1 0\n"},  // SIGMA_DEPEND
      {1, "1 1 0 0 2\n"},   // IOP
      {2, "1 1 5 0 1\n"},   // IOP 1 needs an AC run's frequency
      {0, "1 -3 0 0\n"},    // thermal conductivity
      {0, "1 3 -1 0\n"},    // density
  };
  // Flags and input are set inside the death test's child process, so no row affects another. An
  // electro_static of 0 selects the thermal reader.
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          calculation.electro_static = c.electro_static;
          calculation.thermal_static = c.electro_static == 0;
          Input(c.card);
          _MAT_PROPERTY m{};
          if (c.electro_static != 0)
            read_electric_proprty(&m);
          else
            read_thermal_proprty(&m);
        },
        ::testing::ExitedWithCode(1), "Error in card No.1 in file")
        << c.card;
  // The negative conductivity asks for direction factors and the 2 after it for a temperature
  // table. Both at once are refused with a message of their own.
  EXPECT_EXIT(
      {
        calculation.electro_static = 2;
        Input("1 1 -5 2 0\n0 1 1 1\n");
        _MAT_PROPERTY m{};
        read_electric_proprty(&m);
      },
      ::testing::ExitedWithCode(1), "Temperature dependent analysis allows isotropic value");
}

// The section header announces two materials, and index 1 is the second card read. With
// thermal_static set, 20 arrives unscaled in eps and no magnetic law is attached, although STATIC
// is set too.
TEST_F(NodePotentialMaterialsTest, MaterialSectionUsesTheCardOfTheRun) {
  calculation.STATIC = 1;
  calculation.thermal_static = 1;
  Input("2 0 0\n1 10 0 0\n2 20 0 0\n");
  read_mat_properties();
  ASSERT_EQ(no_mat_properties, 2);
  EXPECT_DOUBLE_EQ(mat_properties[1].eps->value(), 20.0);
  EXPECT_EQ(mat_properties[1].magnetic, nullptr);
}

}  // namespace
