// The printed tables: columns, listing rules, wide fields.
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "input/calculation.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "quantities/force_J_B.h"
#include "quantities/force_to_nodes.h"
#include "quantities/magnetic_energy.h"

namespace {

// Gives f a stream over a zeroed buffer and returns what it wrote. The stream is one byte shorter
// than buf, so the last byte stays zero and ends the string; a table longer than 4095 bytes would
// be cut off.
std::string capture(const std::function<void(FILE *)> &f) {
  char buf[4096] = {};
  FILE *s = fmemopen(buf, sizeof buf - 1, "w");
  f(s);
  // Closing flushes the stream; before this, buf may lack part of the text.
  fclose(s);
  return buf;
}

// Two materials; the second is of the reduced-potential region.
struct TwoMaterials {
  _MAT_PROPERTY m[2]{};
  // The initialisers of saved and saved_n run before the constructor body, so they hold the
  // earlier globals for the destructor to put back.
  _MAT_PROPERTY *saved = mat_properties;
  int saved_n = no_mat_properties;
  TwoMaterials() {
    m[0].id = 3;
    m[1].id = 8;
    m[1].flags2 = 1;
    mat_properties = m;
    no_mat_properties = 2;
  }
  ~TwoMaterials() {
    mat_properties = saved;
    no_mat_properties = saved_n;
  }
};

}  // namespace

TEST(Tables, MagneticEnergyListsMaterialsOutsideTheReducedRegion) {
  TwoMaterials mats;
  // BH/2 is the mean of energy and co-energy, (2 + 1) / 2 = 1.5 for material 3. Counting material
  // 8 would raise the energy total from 2 to 7.
  const double W[2] = {2.0, 5.0}, Wc[2] = {1.0, 7.0};
  EXPECT_EQ(capture([&](FILE *f) { print_magnetic_energy_table(f, W, Wc, 0); }),
            "*** Total magnetic energy in regions  **********************\n"
            "        MAT No.       energy (J)        co_energy (J)     BH/2 (J)\n"
            "            3       2.0000e+00       1.0000e+00       1.5000e+00\n"
            "        Total      2.0000e+00       1.0000e+00       1.5000e+00\n\n");
  // The last argument selects the wide layout, with eight decimals instead of four.
  const std::string wide = capture([&](FILE *f) { print_magnetic_energy_table(f, W, Wc, 1); });
  EXPECT_NE(wide.find("            3        2.00000000e+00        1.00000000e+00        1.50000000e+00\n"),
            std::string::npos);
  // The AC listing shows every material.
  EXPECT_EQ(capture([&](FILE *f) { print_magnetic_energy_in_AC_table(f, W); }),
            "*** Average magnetic energy in regions  **********************\n"
            "        MAT No.       energy (J) \n"
            "            3       2.0000e+00\n"
            "            8       5.0000e+00\n"
            "         Total      7.0000e+00\n\n");
}

TEST(Tables, JxBWithoutConductorsHasOnlyHeadersAndZeroTotal) {
  TwoMaterials mats;
  // Three components for each of the two materials; neither has a conductivity, so no material row
  // is expected.
  const double z[6] = {0, 0, 0, 0, 0, 0};
  const std::string t = capture([&](FILE *f) { print_force_J_B_table(f, z, z, z, z, 0); });
  EXPECT_EQ(t,
            "***   Total J*B Forces   *******************************************************************************\n"
            "           No.      Fx(N)          Fy(N)          Fz(N)         Mx(Nm)       My(Nm)        Mz(Nm)\n"
            " Total            0.00000e+00    0.00000e+00    0.00000e+00    0.00000e+00    0.00000e+00    0.00000e+00 \n"
            "\n");
}

TEST(Tables, NodalForceTableRowsOfActiveMaterials) {
  TwoMaterials mats;
  // Only material 3 is active; material 8 keeps zero flags and must get no row.
  mats.m[0].flags = MAT_FLAG_ACTIVE;
  const CALCULATION saved = calculation;
  calculation.STATIC = 1;
  calculation.sliding_motion = 0;
  double RF[6] = {1, 2, 3, 0, 0, 0}, RM[6] = {4, 5, 6, 0, 0, 0};
  // The totals equal the row of the single active material, so the Total line also starts with
  // 1.00000e+00.
  total_force[0] = 1, total_force[1] = 2, total_force[2] = 3;
  total_torque_by_force[0] = 4, total_torque_by_force[1] = 5, total_torque_by_force[2] = 6;
  const std::string t = capture([&](FILE *f) { print_force_to_nodes(f, RF, RM); });
  EXPECT_NE(t.find("   MAT       3    1.00000e+00    2.00000e+00    3.00000e+00    4.00000e+00    5.00000e+00    "
                   "6.00000e+00 \n"),
            std::string::npos);
  // Same spacing as in the row of material 3, so a printed row for material 8 would be found.
  EXPECT_EQ(t.find("MAT       8"), std::string::npos);
  EXPECT_NE(t.find(" Total            1.00000e+00"), std::string::npos);
  calculation = saved;
}
