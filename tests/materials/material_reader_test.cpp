/*
 * Tests the readers of the material section and of the B-H curve section, and the listing printed
 * from the tables. The switches in calculation, and for surface materials the release, must be set
 * before reading, because they decide which law a card gets, how its values are laid out and
 * whether further cards follow. Reading the materials stores curve ids, and the curve section read
 * afterwards turns them into pointers. Many tests also check the line count, since one card too
 * many or too few would shift everything that follows.
 */
#include "materials/material_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "input/output_controls.h"
#include "materials/iron_loss_parameters.h"
#include "materials/mat_listing.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials_fixture.h"

namespace {

using MaterialReaderTest = qvtest::MaterialsTest;
using qvtest::reset_material_state;

// Valid for a material whose magnetic type is 0. The cast is not checked, so calling it for a
// curve law would read the wrong record.
const _LinearProperty *permeability(const _MAT_PROPERTY &m) {
  return static_cast<const _LinearProperty *>(m.magnetic->data);
}

// ---- the law-choice table ------------------------------------------------------

TEST(LawChoice, EveryRowOfTheTable) {
  // The expected row is a position in the choice table and the type is the law code, and the two
  // differ: row 3 gives type 5 and row 4 gives type 3. Rows 1 to 3 need a curve id. Packing 0 and
  // 1 both mean row 1, and other values such as 0.95 lead to row 2. Row 9, the linear law, takes
  // what no other row accepts. The last case would fit row 8 by its AC value, but the nonlinear
  // run puts it in row 4.
  const struct {
    int nl, ac, curve, aniso;
    double packing;
    int row, type;
  } cases[] = {
      {1, 0, 5, 0, 0.0, 1, 1},  {1, 0, 5, 0, 1.0, 1, 1},  {3, 0, 5, 0, 0.0, 1, 1},
      {1, 0, 5, 0, 0.95, 2, 2}, {3, 0, 5, 0, 2.0, 2, 2},  {1, 0, 5, 2, 0.0, 3, 5},
      {1, 0, 0, 1, 0.0, 4, 3},  {3, 0, 5, 1, 0.0, 4, 3},  {1, 0, 0, 3, 0.0, 5, 4},
      {3, 0, 4, 3, 0.0, 5, 4},  {1, 0, 0, 4, 0.0, 6, 6},  {1, 0, 0, 5, 0.0, 7, 7},
      {0, 2, 0, 1, 0.0, 8, 0},  {0, 2, 5, 2, 0.0, 8, 0},  {0, 0, 5, 3, 0.0, 9, 0},
      {0, 1, 0, 1, 0.0, 9, 0},  {0, 2, 0, 0, 0.0, 9, 0},  {2, 0, 5, 0, 1.0, 9, 0},
      {1, 0, 0, 0, 1.0, 9, 0},  {1, 0, 0, 2, 0.0, 9, 0},  {3, 0, 0, 4, 0.0, 9, 0},
      {3, 0, 0, 5, 0.0, 9, 0},  {1, 2, 0, 1, 0.0, 4, 3},
  };
  for (const auto &c : cases) {
    // The choice does not check ranges: packing 2.0 still yields row 2. The card reader is what
    // refuses a packing above 1.
    const int row = magnetic_law_row(c.nl, c.ac, c.curve, c.aniso, c.packing);
    EXPECT_EQ(row, c.row) << c.nl << " " << c.ac << " " << c.curve << " " << c.aniso << " " << c.packing;
    EXPECT_EQ(magnetic_type_of_row(row), c.type);
  }
}

struct ReadCase {
  const char *name;
  int nl, ac;
  const char *cards;  // the MAT card and its sub-cards
};

TEST_F(MaterialReaderTest, RowsOfTheBuiltLaws) {
  // Row 1: isotropic curve, no sub-card (PACKING 0 and 1).
  for (const char *card : {"1 0 5 0 1 0 0 0 0 0\n", "1 0 5 0 1 1 0 0 0 0\n"}) {
    // Each pass starts from a cleared state, and the switch is set after the reset so that the
    // reset cannot undo it.
    reset_material_state();
    calculation.NON_LINEAR = 1;
    // The line "99" is there to catch a reader that wrongly asks for a sub-card: it would be
    // consumed and the line count would be 3 instead of 2.
    Input(std::string("1 0 0\n") + card + "99\n");
    read_mat_properties();
    ASSERT_EQ(no_mat_properties, 1);
    const _MAT_PROPERTY &m = mat_properties[0];
    EXPECT_EQ(m.magnetic->type, 1);
    EXPECT_EQ(static_cast<IsotropicNonlinear *>(m.magnetic->data)->curve_id, 5);
    // Reading the materials leaves the curve pointer null. The id 5 is kept until the curve
    // section is read.
    EXPECT_EQ(static_cast<IsotropicNonlinear *>(m.magnetic->data)->curve, nullptr);
    EXPECT_EQ(m.flags, MAT_FLAG_MAGNETIC | MAT_FLAG_ACTIVE);
    EXPECT_EQ(ffile_control_input->line_count, 2);
  }
  // Row 8: complex permeability, isotropic (ANISOTROPY 1) and anisotropic (2).
  calculation = {};
  // AC 2 in a linear run makes ANISOTROPY 1 and 2 ask for complex permeabilities on a sub-card,
  // which then replace the MU of the material card.
  calculation.AC = 2;
  // The first material has a sub-card with one pair, the second a coordinate id followed by a pair
  // for each axis. The heading between the cards is skipped.
  Input("2 0 0\n1 0 0 0 1 0 1 0 0 0\n* MU_Re * MU_Im *\n1000 10\n2 0 0 0 1 0 2 0 0 0\n0 1000 10 2000 20 1 0\n");
  read_mat_properties();
  const _LinearProperty *mu = permeability(mat_properties[0]);
  EXPECT_EQ(mat_properties[0].magnetic->type, 0);
  EXPECT_EQ(mu->kind(), 2);
  EXPECT_DOUBLE_EQ(mu->complex_value()->re, 1000 * MU0);
  EXPECT_EQ(mat_properties[0].flags & MAT_FLAG_MAGNETIC, MAT_FLAG_MAGNETIC);  // ANISOTROPY != 0
  mu = permeability(mat_properties[1]);
  EXPECT_EQ(mu->anisotropic(), 1);
  EXPECT_DOUBLE_EQ(mu->complex_anisotropy()->y.im, 20 * MU0);
  // Row 9: linear from MU, also under NON_LINEAR 1 without a curve, under
  // NON_LINEAR 3 with ANISOTROPY 4 and 5, under NON_LINEAR 2 with a curve, and
  // in a linear run whatever the ANISOTROPY.
  const struct {
    // Each card must give the linear law with its own MU and without a sub-card. For example,
    // ANISOTROPY 4 selects another law under NON_LINEAR 1, but is passed over under NON_LINEAR 3.
    int nl;
    const char *card;
    double mu;
  } linear[] = {{1, "1 0 0 0 1000 0 0 0 0 0\n", 1000}, {3, "1 0 0 0 50 0 4 0 0 0\n", 50},
                {3, "1 0 0 0 60 0 5 0 0 0\n", 60},     {2, "1 0 5 0 70 0 0 0 0 0\n", 70},
                {0, "1 0 0 0 80 0 3 0 0 0\n", 80},     {0, "1 0 7 0 1 0 1 0 0 0\n", 1}};
  for (const auto &c : linear) {
    reset_material_state();
    calculation.NON_LINEAR = c.nl;
    Input(std::string("1 0 0\n") + c.card + "99\n");
    read_mat_properties();
    EXPECT_EQ(mat_properties[0].magnetic->type, 0) << c.card;
    EXPECT_DOUBLE_EQ(permeability(mat_properties[0])->value(), c.mu * MU0) << c.card;
    EXPECT_EQ(ffile_control_input->line_count, 2) << c.card;
    // Cards with ANISOTROPY 3, 4 and 5 are among the cases, yet none of these global switches may
    // be raised when the linear law is chosen.
    EXPECT_EQ(J_A_flag + PlayModelFlag + ANISOTROPIC2D, 0);
  }
  EXPECT_EQ(mat_properties[0].flags & MAT_FLAG_MAGNETIC, MAT_FLAG_MAGNETIC);  // ANISOTROPY 1, MU 1
}

// A material with IRON_LOSS reads its loss card right after its own: kind 1
// one coefficient pair for all axes, kind 2 per axis (Ke(Z) 0), the laminated
// kinds also the sheet. With the print switch IRON_LOSS 2 the coefficients
// are stored per unit volume (Ke MD / (2 pi^2), Kh MD).
TEST_F(MaterialReaderTest, IronLossCardsFollowTheirMaterial) {
  // The same cards are read under both print switches, so the stored coefficients differ by the
  // unit conversion alone.
  for (const int print : {1, 2}) {
    print_out.IRON_LOSS = print;
    // Each loss card stands directly behind its material card. Its second value, 7650, is the MD
    // of the conversion, and the coefficients come after it.
    Input("3 0 0\n4 0 0 0 1 0 0 1 0 0\n0 7650 1 1\n5 0 0 0 1 0 0 2 0 0\n0 7650 1 2 3 4 5\n"
          "6 0 0 0 1 0 0 -1 0 0\n0 7650 1 1 0.00035 1\n");
    read_mat_properties();
    const LOSS_PROPERTY *a = mat_properties[0].magnetic->loss, *b = mat_properties[1].magnetic->loss;
    const LOSS_PROPERTY *c = mat_properties[2].magnetic->loss;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // With print switch 2 a Ke of 1 is stored as 7650 / (2 pi^2), about 387.6, and a Kh of 1 as
    // 7650. With print switch 1 both stay 1.
    const double ke = print == 2 ? 7650.0 / 19.739208802178716 : 1.0, kh = print == 2 ? 7650.0 : 1.0;
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_DOUBLE_EQ(a->Ke[axis], ke);
      EXPECT_DOUBLE_EQ(a->Kh[axis], kh);
    }
    // The card values 1 2 3 4 5 are Ke and Kh for x, Ke and Kh for y, and then Kh for z. No value
    // is given for Ke along z, so it is 0.
    EXPECT_DOUBLE_EQ(b->Ke[0], 1.0 * ke);
    EXPECT_DOUBLE_EQ(b->Kh[0], 2.0 * kh);
    EXPECT_DOUBLE_EQ(b->Ke[1], 3.0 * ke);
    EXPECT_DOUBLE_EQ(b->Kh[1], 4.0 * kh);
    EXPECT_DOUBLE_EQ(b->Ke[2], 0.0);
    EXPECT_DOUBLE_EQ(b->Kh[2], 5.0 * kh);
    // The laminated kind has two more values after the coefficient pair, the thickness and
    // TYPE_1D. Material 4 has no sheet and keeps thickness 0.
    EXPECT_DOUBLE_EQ(c->THICKNESS, 0.00035);
    EXPECT_EQ(c->TYPE_1D, 1);
    EXPECT_EQ(a->THICKNESS, 0.0);
    EXPECT_EQ(iron_loss_calc.kind, -1);  // the kind of the material read last
  }
  // Both globals are set back so that later reads do not convert coefficients or find an old loss
  // kind.
  print_out.IRON_LOSS = 0;
  iron_loss_calc = {};
}

TEST_F(MaterialReaderTest, ConductivityPermittivityAndFlags) {
  calculation.STATIC = 1;
  calculation.TEMP_DEPEND = 1;
  // Without dielectric terms the EPS of -2 asks for no factors card, so the second material
  // follows at once. Material 3 has two negative values and therefore two cards: conductivity 2 *
  // 0.5 = 1 along z, and then permeability 3, 6 and 9 times MU0.
  Input(
      "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n5 1 0\n"
      "1 0 0 0 1 0 0 0 0 -2\n"      // no conductor, vacuum; EPS ignored
      "2 5 0 5.8e7 1 0 0 0 0 0\n"   // conductor of a static run: no current region
      "3 0 0 -2 -3 0 0 0 0 0\n"     // two factors cards, the conductivity's first
      "0 1 1 0.5\n"
      "0 1 2 3\n"
      "4 0 0 10 1 0 0 0 6 0\n"      // temperature-dependent conductivity
      "5 2 0 0 1 0 0 0 0 0\n");
  read_mat_properties();
  EXPECT_EQ(extend_total_potential_region_switch, 1);
  ASSERT_EQ(no_mat_properties, 5);
  const _MAT_PROPERTY *m = mat_properties;
  // A conductivity of 0 is kept as a null pointer and not as a record holding 0, so code must test
  // the pointer before reading sigma.
  EXPECT_EQ(m[0].sigma, nullptr);
  EXPECT_EQ(m[0].eps, nullptr);
  EXPECT_EQ(m[0].flags, 0);
  EXPECT_EQ(m[1].flags, MAT_FLAG_CONDUCTOR | MAT_FLAG_ACTIVE);
  EXPECT_EQ(m[1].flags2 & MAT_FLAG2_REGION_MASK, 1);  // 5 modulo 4
  EXPECT_DOUBLE_EQ(m[1].sigma->value(), 5.8e7);
  const LinearAnisotropy *s = m[2].sigma->anisotropy();
  EXPECT_DOUBLE_EQ(s->fz, 1.0);
  const LinearAnisotropy *u = permeability(m[2])->anisotropy();
  EXPECT_DOUBLE_EQ(u->fx, 3 * MU0);
  EXPECT_DOUBLE_EQ(u->fz, 9 * MU0);
  // The temperature mark lies above the region bits in flags2, so the mask is needed to read the
  // region and the shift to read the mark.
  EXPECT_EQ(m[3].flags2 >> MAT_FLAG2_T_DEPEND_SHIFT, 1);
  ASSERT_NE(m[3].t_depend_sigma, nullptr);
  EXPECT_EQ(m[3].t_depend_sigma->table_id, 6);
  // With a conductivity table the stored value is 1, not the 10 of the card. The table itself is
  // kept by its id, 6.
  EXPECT_DOUBLE_EQ(m[3].sigma->value(), 1.0);
  EXPECT_EQ(m[4].flags2, 2);

  // With steady currents a conductor is a current region; with dielectric
  // terms EPS is read (and its factors card when negative).
  reset_material_state();
  // These switches are set after the reset. Compared with the first part, STEADY_CURRENT adds the
  // current region flag to a conductor, and dielectric makes the reader use EPS.
  calculation.STATIC = 1;
  calculation.STEADY_CURRENT = 1;
  calculation.dielectric = 1;
  // The second material has EPS -2 and a last factor of 2, which gives 4 * EPS0 along z.
  Input("2 0 0\n1 0 0 4 1 0 0 0 0 3\n2 0 0 0 1 0 0 0 0 -2\n0 1 1 2\n");
  read_mat_properties();
  EXPECT_EQ(mat_properties[0].flags, MAT_FLAG_CONDUCTOR | MAT_FLAG_CURRENT_REGION | MAT_FLAG_ACTIVE);
  EXPECT_DOUBLE_EQ(mat_properties[0].eps->value(), 3 * EPS0);
  EXPECT_DOUBLE_EQ(mat_properties[1].eps->anisotropy()->fz, 4 * EPS0);
}

// Counts of 0 leave both table pointers null, so loops over the materials must go by the counts.
TEST_F(MaterialReaderTest, EmptySection) {
  Input("0 0 0\n");
  read_mat_properties();
  EXPECT_EQ(mat_properties, nullptr);
  EXPECT_EQ(smat_properties, nullptr);
  EXPECT_EQ(no_mat_properties + no_smat_properties, 0);
}

// The number in the message is the line within the input, comments included: with two headings and
// a count card before it, the faulty material card is number 4. When a sub-card is at fault, its
// own number is reported, not that of the material card.
TEST_F(MaterialReaderTest, CardErrorsNameTheCard) {
  const struct {
    int nl;
    const char *text;
    int card;
  } cases[] = {
      {0, "1 2 0\n", 1},                                    // EXTEND_TOTAL 2
      {0, "-1 0 0\n", 1},                                   // negative count
      {0, "* h\n1 0 0\n* m\n0 0 0 0 1 0 0 0 0 0\n", 4},     // MAT_ID 0
      {0, "1 0 0\n1 -1 0 0 1 0 0 0 0 0\n", 2},              // POTENTIAL -1
      {1, "1 0 0\n1 0 0 0 0 0 0 0 0 0\n", 2},               // no curve and MU 0
      {0, "1 0 0\n1 0 5 0 0 0 0 0 0 0\n", 2},               // linear run: MU 0 would be the permeability
      {0, "1 0 0\n1 0 0 0 1 0 6 0 0 0\n", 2},               // ANISOTROPY 6
      {0, "1 0 0\n1 0 0 0 1 0 0 3 0 0\n", 2},               // IRON_LOSS 3
      {0, "1 0 0\n1 0 0 0 1 0 0 0 -1 0\n", 2},              // SIGMA_DEPEND_ID -1
      {1, "1 0 0\n1 0 5 0 1 1.5 0 0 0 0\n", 2},             // laminated iron with PACKING above 1
      {1, "1 0 0\n1 0 5 0 1 -0.5 0 0 0 0\n", 2},            // and below 0
      {0, "1 0 0\n1 0 0 0 1 0 0 0 2 0\n", 2},               // temperature table without a conductivity
      {0, "1 0 0\n1 0 0 0 -1 0 0 0 0 0\n* f\n0 1 0 1\n", 4},  // zero permeability along an axis
      {0, "1 0 0\n1 0 0 abc 1 0 0 0 0 0\n", 2},             // a value that does not convert
      {0, "2 0 0\n1 0 0 0 1 0 0 0 0 0\n", 2},               // input ends inside the section
  };
  for (const auto &c : cases) {
    // The switch is set inside the tested statement and so changes in the child process alone; the
    // next case starts from the old value.
    EXPECT_EXIT(
        {
          calculation.NON_LINEAR = c.nl;
          Input(c.text);
          read_mat_properties();
        },
        ::testing::ExitedWithCode(1), "Error in card No\\." + std::to_string(c.card) + " in file input")
        << c.text;
  }
}

TEST_F(MaterialReaderTest, RepeatedIdsStopAfterTheWholeSection) {
  // The release is set before reading because it chooses the layout of the surface card, here the
  // one with four values.
  EXPECT_EXIT(
      {
        Input("2 0 1\n3 0 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n4 1e6 1 0\n");
        get_release("r6.2");
        read_mat_properties();
      },
      ::testing::ExitedWithCode(1), "mat_property 3 is overlapped in input file!");
  // The SMAT card was read before the stop.
  EXPECT_NE(CheckText().find("4 1e6 1 0\n***** mat_property 3 is overlapped in input file!\n"), std::string::npos);
  // The volume material shares id 7 with the surface materials, which is allowed. The stop comes
  // from the two surface cards with the same id.
  EXPECT_EXIT(
      {
        Input("1 0 2\n7 0 0 0 1 0 0 0 0 0\n7 1e6 1 0\n7 1e6 1 0\n");
        get_release("r6.2");
        read_mat_properties();
      },
      ::testing::ExitedWithCode(1), "smat_property 7 is overlapped in input file!");
  // Thin elements: the section ends with the THIN_CRITERION card; its end
  // before that card, or a criterion below 2, stops at the card.
  for (const char *text : {"0 0 0\n", "0 0 0\n1.9 1\n3\n", "0 0 0\n4 0\n"})
    EXPECT_EXIT(
        {
          thin_element_calculation = 1.0;
          Input(text);
          read_mat_properties();
        },
        ::testing::ExitedWithCode(1), "Error in card No")
        << text;
  // A conductivity table names nothing in a run without temperatures.
  EXPECT_EXIT(
      {
        Input("1 0 0\n4 0 0 10 1 0 0 0 6 0\n");
        read_mat_properties();
      },
      ::testing::ExitedWithCode(1), "MAT_ID 4: SIGMA_DEPEND_ID 6 names a conductivity table, which needs TEMP_DEPEND 1");
}

// ---- surface materials -----------------------------------------------------------

TEST_F(MaterialReaderTest, SurfaceMaterialLayoutsFollowTheRelease) {
  // Older layout (release below 6.3): SMAT_ID > 0 impedance, < 0 gap.
  get_release("r6.2");
  // In this layout the sign of the id chooses the type, and the id is stored without it: -3
  // becomes gap 3. The values after the id are conductivity, relative permeability and thickness.
  Input("0 0 2\n-3 0 5 0.002\n4 1e6 2 0\n");
  read_mat_properties();
  EXPECT_EQ(smat_properties[0].id, 3);
  EXPECT_EQ(smat_properties[0].type, SMAT_GAP);
  EXPECT_DOUBLE_EQ(smat_properties[0].prop.gap_prop->mu, 5 * MU0);
  EXPECT_DOUBLE_EQ(smat_properties[0].prop.gap_prop->thick, 0.002);
  EXPECT_EQ(smat_properties[1].type, SMAT_LINEAR_IMPEDANCE);
  EXPECT_DOUBLE_EQ(smat_properties[1].prop.limear_impedance->sigma, 1e6);
  EXPECT_DOUBLE_EQ(smat_properties[1].prop.limear_impedance->mu, 2 * MU0);
  // Reading the surface materials also raises global switches, one for each type of condition in
  // use, which later parts of the run depend on.
  EXPECT_EQ(impedance_boundary_condition, 1);
  EXPECT_EQ(use_gap_element, 1);
  EXPECT_EQ(Phi_gauge, 0);  // a gap in a non-static run

  // Six-value layout: release 6.3, AC, linear.
  reset_material_state();
  // Release and AC must both be set before the read. With the same release but AC left at 0, the
  // cards have five values.
  get_release("r6.3");
  calculation.AC = 1;
  calculation.STATIC = 1;
  // The second value is the TYPE on the card, which is not the stored code: TYPE 2 is stored as
  // SMAT_GAP and TYPE 3 as SMAT_THIN_CONDUCTOR.
  Input("0 0 3\n5 1 1e6 1 0 0\n6 3 4 1 0.001 1\n8 2 0 1 0.01 0\n");
  read_mat_properties();
  EXPECT_EQ(smat_properties[0].type, SMAT_LINEAR_IMPEDANCE);
  const ThinConductorProperty *t = smat_properties[1].prop.thin_conductor;
  EXPECT_EQ(smat_properties[1].type, SMAT_THIN_CONDUCTOR);
  EXPECT_DOUBLE_EQ(t->sigma->value(), 4.0);
  EXPECT_DOUBLE_EQ(t->thick, 0.001);
  EXPECT_DOUBLE_EQ(t->mu, MU0);
  EXPECT_EQ(t->flags & 1, 1);
  // The last value, 1, makes this conductor temperature-dependent. Its third value, 4, is then
  // found both as the table id and as the stored conductivity.
  EXPECT_EQ(t->t_depend_sigma->table_id, 4);
  EXPECT_EQ(smat_properties[2].type, SMAT_GAP);
  EXPECT_EQ(Phi_gauge, 1);  // static run: the gauge stays
  EXPECT_EQ(use_thin_conductor, 1);

  // Five-value layout: the fifth value is IMP_TYPE for TYPE 1.
  const struct {
    // The same card gives three results. NON_LINEAR 2 stores a nonlinear impedance and reads one
    // more card, 0 stores a linear impedance, and 1 stores no type.
    int nl;
    int type;
    int lines;
  } five[] = {{2, SMAT_NONLINEAR_IMPEDANCE, 3}, {0, SMAT_LINEAR_IMPEDANCE, 2}, {1, SMAT_NONE, 2}};
  for (const auto &c : five) {
    reset_material_state();
    get_release("r6.3");
    calculation.NON_LINEAR = c.nl;
    // The last line is the extra card of the nonlinear impedance: curve id 9, then AGARWAL 0.5, K
    // 1 and HK 2. In the other two cases it must stay unread.
    Input("0 0 1\n5 1 1e6 1 2\n9 0.5 1 2\n");
    read_mat_properties();
    EXPECT_EQ(smat_properties[0].type, c.type) << c.nl;
    EXPECT_EQ(ffile_control_input->line_count, c.lines) << c.nl;
    // The boundary condition switch is raised in each of the three cases, even where the material
    // ends up without a type.
    EXPECT_EQ(impedance_boundary_condition, 1);
    if (c.type == SMAT_NONLINEAR_IMPEDANCE) {
      const NonlinearImpedanceProperty *p = smat_properties[0].prop.nonlinear_impedance;
      EXPECT_EQ(p->imp_type, 2);
      EXPECT_EQ(p->b_h_curve_id, 9);
      EXPECT_DOUBLE_EQ(p->agarwal, 0.5);
      EXPECT_DOUBLE_EQ(p->k, 1.0);
      EXPECT_DOUBLE_EQ(p->hk, 2.0);
    }
    if (c.type == SMAT_NONE) {
      // The type must be tested before the property is used, because a material without a type has
      // no property record.
      EXPECT_EQ(smat_properties[0].prop.any, nullptr);
    }
  }
  // A thin conductor of the five-value layout is never temperature-dependent.
  reset_material_state();
  get_release("r7.0");
  // The card has no sixth value that could ask for a temperature table, so the flag and the table
  // pointer stay 0 and null.
  Input("0 0 1\n6 3 4 1 0.001\n");
  read_mat_properties();
  EXPECT_EQ(smat_properties[0].prop.thin_conductor->t_depend_sigma, nullptr);
  EXPECT_EQ(smat_properties[0].prop.thin_conductor->flags, 0);
}

// Whether a card is valid depends on the release, AC and NON_LINEAR as well as on its values, so
// each case carries its own settings. The cases with card 3 fail on the extra card of the
// nonlinear impedance, which shows that the surface card before it was accepted.
TEST_F(MaterialReaderTest, SurfaceMaterialCardErrors) {
  const struct {
    const char *release;
    int ac, nl;
    const char *text;
    int card;
  } cases[] = {
      {"r6.3", 1, 0, "0 0 1\n5 1 1e6 1 0.001 0\n", 2},  // six-value TYPE 1 with THICK
      {"r6.3", 1, 0, "0 0 1\n5 4 1e6 1 0 0\n", 2},      // TYPE 4
      {"r6.3", 1, 0, "0 0 1\n5 3 4 2 0.1 0\n", 2},      // thin conductor with MU 2
      {"r6.3", 0, 0, "0 0 1\n5 1 1e6 1 5\n", 2},        // IMP_TYPE 5
      {"r6.3", 0, 0, "0 0 1\n0 2 0 1 0.1\n", 2},        // SMAT_ID 0
      {"r6.3", 0, 2, "0 0 1\n5 1 1e6 1 3\n9 0.5 1 0\n", 3},  // HK 0 with formula 3
      {"r6.3", 0, 2, "0 0 1\n5 1 1e6 1 1\n9 0 1 0\n", 3},    // AGARWAL 0
      {"r6.2", 0, 0, "0 0 1\n4 0 1 0\n", 2},             // impedance without conductivity
      {"r6.2", 0, 0, "0 0 1\n-4 0 0.5 0\n", 2},          // MU below 1
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          get_release(c.release);
          calculation.AC = c.ac;
          calculation.NON_LINEAR = c.nl;
          Input(c.text);
          read_mat_properties();
        },
        ::testing::ExitedWithCode(1), "Error in card No\\." + std::to_string(c.card) + " in file input")
        << c.text;
  }
}

// ---- the B-H curve section ---------------------------------------------------------

const char *const kMaterials =
    "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n"
    "3 0 0\n"
    "* MAT_ID * POTENTIAL * B_H_CURVE_ID * SIGMA * MU * PACKING * ANISOTROPY * IRON_LOSS * SIGMA_DEPEND_ID * EPS\n"
    "1 0 0 5.8e7 1000 0 0 0 0 0\n"
    "2 1 10 0 1 0 0 0 0 0\n"
    "7 0 20 -2 1 1 0 0 0 0\n"
    "0 1 0.5 0.25\n";

// Behind the count card each curve has a line with its id and number of points, followed by that
// many rows of H and B. Curve 20 comes before curve 10, the reverse of the order in which the
// materials use them, so a match by position would fail.
const char *const kCurves =
    "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *\n"
    "2 0 0 0 0\n"
    "20 3\n0 0\n100 0.5\n1000 1.5\n"
    "10 2\n0 0\n1000 1\n";

TEST_F(MaterialReaderTest, SectionResolvesEveryCurveAndListsTheMaterials) {
  calculation.NON_LINEAR = 1;
  Input(std::string(kMaterials) + kCurves);
  // The materials must be read first, because the curve section puts its pointers into their laws.
  read_mat_properties();
  read_B_H_curves();
  ASSERT_EQ(no_b_h_curves, 2);
  const B_H_CURVE *c2 = static_cast<IsotropicNonlinear *>(mat_properties[1].magnetic->data)->curve;
  const B_H_CURVE *c3 = static_cast<IsotropicNonlinear *>(mat_properties[2].magnetic->data)->curve;
  ASSERT_NE(c2, nullptr);
  ASSERT_NE(c3, nullptr);
  // Material 2 asks for id 10, the second curve of the section, and material 7 for id 20, the
  // first one. The pointers lead into the global table, so they hold as long as that table does.
  EXPECT_EQ(c2, &b_h_curves[1]);
  EXPECT_EQ(c2->id, 10);
  EXPECT_EQ(c3, &b_h_curves[0]);
  EXPECT_EQ(c3->id, 20);
  // The energy at the last point is the area under the straight line from 0 to (1000, 1): 1000 * 1
  // / 2 = 500.
  EXPECT_DOUBLE_EQ(c2->energy[1], 500.0);

  // The laws evaluate through their resolved curves.
  const double B[3] = {0.5, 0, 0};
  double H[3], T[3][3];
  mat_properties[1].magnetic->H_and_dHdB(&mat_properties[1], B, nullptr, 0, 0, 0, H, T);
  // B = 0.5 is halfway along the line from 0 to 1000, so H is 500.
  EXPECT_DOUBLE_EQ(H[0], 500.0);

  // The listing goes to the print file, which must be open before printing starts.
  ASSERT_NE(ffile_open(ffile_print_out, "w"), nullptr);
  print_mat_properties();
  // The text is read back through the file's path while the stream is still open, so what is
  // buffered must be written out first.
  fflush(ffile_print_out->fp);
  const std::string listing = qvtest::read_text(run_.path("output"));
  // The conductivity of 0 is printed as blanks, and a curve law shows its curve id in place of a
  // permeability. Material 7 has conductivity 2 with factors 1, 0.5 and 0.25, so it takes three
  // lines with 2, 1 and 0.5.
  const std::string expected =
      "*************************************************************************************************\n"
      "*                                                                                               *\n"
      "*                     Material properties           no_mat_propertie =     3                    *\n"
      "*                                                                                               *\n"
      "*************************************************************************************************\n\n"
      "                           Potential            Electric                Relative \n"
      "             No.           Region No            conductivity            permeability \n"
      "              1:               0                5.80000e+07             1.00000e+03\n"
      "              2:               1                                       Iso B_H   10\n"
      "              7:               0                2.00000e+00            Iso B_H   20\n"
      "                                               1.00000e+00\n"
      "                                               5.00000e-01\n"
      "\n\n";
  EXPECT_NE(listing.find(expected), std::string::npos) << listing;
}

TEST_F(MaterialReaderTest, ListingOfAnisotropicPermeabilityAndEmptyTable) {
  ASSERT_NE(ffile_open(ffile_print_out, "w"), nullptr);
  Input("0 0 0\n");
  read_mat_properties();
  print_mat_properties();
  // MU -2 with factors 1, 2 and 0.5 gives the relative values 2, 4 and 1. They are stored times
  // MU0, so the listing has to divide by MU0 again.
  Input("1 0 0\n3 2 0 0 -2 0 0 0 0 0\n0 1 2 0.5\n");
  read_mat_properties();
  print_mat_properties();
  fflush(ffile_print_out->fp);
  const std::string listing = qvtest::read_text(run_.path("output"));
  // Both listings are in the same file, so each is looked for by text of its own: here the count
  // of 0, and next the heading followed directly by the end of the table.
  EXPECT_NE(listing.find("no_mat_propertie =     0                    *\n"), std::string::npos);
  EXPECT_NE(listing.find("             No.           Region No            conductivity            permeability \n\n\n"),
            std::string::npos);
  const std::string rows =
      "              3:               2                                        2.00000e+00\n"
      "                                                                       4.00000e+00\n"
      "                                                                       1.00000e+00\n\n\n";
  EXPECT_NE(listing.find(rows), std::string::npos) << listing;
}

TEST_F(MaterialReaderTest, CurveSectionCases) {
  // The control input ends before the section.
  Input("");
  // A stream reports its end once a read has failed, not when it is opened. This read brings the
  // empty input into that state before the curve section is asked for.
  char buffer[8];
  (void)fgets(buffer, sizeof(buffer), ffile_control_input->fp);
  read_B_H_curves();
  EXPECT_EQ(no_b_h_curves, 0);
  // Only comment lines left: the counts stay 0.
  Input("* nothing\n");
  read_B_H_curves();
  EXPECT_EQ(no_b_h_curves, 0);
  // A linear run reads the count card and nothing more.
  Input("2 3 0 0 0\n20 3\n");
  calculation.TEMP_DEPEND = 0;
  read_B_H_curves();
  // The count is kept although no curve is stored, so in a linear run b_h_curves is null while
  // no_b_h_curves is 2. Code that goes by the count alone would follow a null pointer.
  EXPECT_EQ(no_b_h_curves, 2);
  EXPECT_EQ(b_h_curves, nullptr);
  EXPECT_EQ(no_T_dependent_B_H_curves, 0);  // not a temperature-dependent run
  // The line "20 3" is still waiting in the input, which shows that the reader stopped after the
  // count card.
  EXPECT_EQ(ffile_control_input->line_count, 1);
  // A temperature-dependent linear run keeps its temperature counts.
  calculation.TEMP_DEPEND = 1;
  // The same switch that made the count of 3 read as 0 above now lets it through, together with
  // the magnet count of 4.
  Input("0 3 0 0 4\n");
  read_B_H_curves();
  EXPECT_EQ(no_T_dependent_B_H_curves, 3);
  EXPECT_EQ(no_T_depend_b_h_magnet_curves, 4);
}

TEST_F(MaterialReaderTest, CurveSectionErrors) {
  EXPECT_EXIT(
      {
        Input("* c\n1 -1 0 0 0\n");
        read_B_H_curves();
      },
      ::testing::ExitedWithCode(1), "Error in card No\\.2 in file input");
  // The materials ask for curves 10 and 20, but the section holds curve 20 alone. The run stops
  // when the ids are matched, not later when the law is evaluated.
  EXPECT_EXIT(
      {
        calculation.NON_LINEAR = 1;
        Input(std::string(kMaterials) + "1 0 0 0 0\n20 2\n0 0\n10 1\n");
        read_mat_properties();
        read_B_H_curves();
      },
      ::testing::ExitedWithCode(1), "B_H_curve No\\. 10 is not found");
  // Nothing follows the count card, so even a count of 1 is too large. The count is compared with
  // what is left in the input.
  EXPECT_EXIT(
      {
        calculation.NON_LINEAR = 1;
        Input("0 0 1 0 0\n");
        read_B_H_curves();
      },
      ::testing::ExitedWithCode(1), "NO_2D_B_H 1 is more than the rest of file input can hold");
  EXPECT_EXIT(
      {
        calculation.NON_LINEAR = 1;
        Input("0 0 0 2 0\n");
        read_B_H_curves();
      },
      ::testing::ExitedWithCode(1), "NO_B_H_MAGNET_CURVES 2 is more than the rest of file input can hold");
}

TEST_F(MaterialReaderTest, CurveIdsOfEveryLawAndSurfaceMaterial) {
  // Laws built by hand: an anisotropic law with axis curves 5, 0, 5 and a
  // laminated law on curve 6; a nonlinear surface impedance on curve 6.
  double H[2] = {0, 1000}, Bv[2] = {0, 1}, E[2];
  // The curves share their point arrays because the test compares addresses and does not evaluate
  // them.
  B_H_CURVE curves[2] = {{5, 2, H, Bv, E}, {6, 2, H, Bv, E}};
  b_h_curves = curves;
  no_b_h_curves = 2;
  AnisotropicNonlinear aniso{};
  // An id of 0 stands for an axis without a curve: its pointer stays null and no error is raised,
  // unlike an id that is missing from the table. Axes x and z name the same curve and share its
  // record.
  aniso.curve_x_id = 5, aniso.curve_y_id = 0, aniso.curve_z_id = 5;
  _PackedLayers packed{};
  packed.curve_id = 6;
  _MagneticProperty laws[3] = {};
  laws[0].type = MAGNETIC_ANISOTROPIC_NONLINEAR, laws[0].data = &aniso;
  laws[1].type = MAGNETIC_PACKED_LAYERS, laws[1].data = &packed;
  // This law has no data record here, so the matching must pass it over by its type and not touch
  // the null pointer.
  laws[2].type = MAGNETIC_JILES_ATHERTON;
  _MAT_PROPERTY mats[4] = {};
  mats[0].magnetic = &laws[0];
  mats[1].magnetic = nullptr;  // passed over
  mats[2].magnetic = &laws[1];
  mats[3].magnetic = &laws[2];
  mat_properties = mats;
  no_mat_properties = 4;
  NonlinearImpedanceProperty imp{};
  imp.b_h_curve_id = 6;
  _SMAT_PROPERTY smats[1] = {};
  smats[0].type = SMAT_NONLINEAR_IMPEDANCE;
  smats[0].prop.nonlinear_impedance = &imp;
  smat_properties = smats;
  no_smat_properties = 1;
  // The call must come after both tables are installed, because it goes through the materials and
  // the surface materials and looks up each id among the curves.
  set_b_h_curve_to_mat_property();
  EXPECT_EQ(aniso.curve_x, &curves[0]);
  EXPECT_EQ(aniso.curve_y, nullptr);
  EXPECT_EQ(aniso.curve_z, &curves[0]);
  EXPECT_EQ(packed.curve, &curves[1]);
  EXPECT_EQ(imp.b_h_curve, &curves[1]);
  // The globals point at arrays on this test's stack, so they are cleared before the arrays go out
  // of scope.
  mat_properties = nullptr;
  no_mat_properties = 0;
  smat_properties = nullptr;
  no_smat_properties = 0;
  b_h_curves = nullptr;
  no_b_h_curves = 0;
}

}  // namespace
