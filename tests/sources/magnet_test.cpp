/*
 * Feeds MAGNET cards to the source reader and checks the regions, materials and laws that come
 * out, then the magnetization and element load computed from them. The fixture publishes its own
 * materials and coordinate systems through the global tables, where the reader looks up the ids on
 * the cards. Read() wraps the cards in a SOURCE block, and the result lands in the global
 * field_sources. Bad cards are tried in child processes that must stop with exit code 1. The last
 * test skips the cards and hands self-made sources to the check for runs that cannot carry a
 * nonlinear magnet.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/coordinate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/t_depend_magnet_curves.h"
#include "materials/material_services.h"
#include "mesh/meshed_model.h"
#include "input/solver_controls.h"
#include "sources/magnet_nonlinear.h"
#include "sources/magnet_regions.h"
#include "sources/time_evolutions.h"
#include "source_test_support.h"

namespace {

// The cast is unchecked: s must be a magnet source and i below its no_domains.
const _MAGNETIZED_REGION *region(const _FIELD_SOURCE *s, int i) {
  return static_cast<const _MAGNETIZED_REGION *>(s->field.magnetized_regions->domains[i].part);
}

// Materials 1, 2 and 3 linear (MU 1.05, 1, 2), 4 on a B-H curve; a Cartesian
// system 5 turned by 90 degrees about z and a cylindrical system 6 about z.
class Magnets : public qvtest::SourcesTest {
 protected:
  // Ids are the array index plus one, so MAT_ID 2 is materials_[1]. The permeabilities are stored
  // as absolute values, the relative number times MU0. Material 4 gets a nonlinear law and no
  // permeability, which is enough for the card that must be refused.
  Magnets() {
    const double mu[3] = {1.05, 1.0, 2.0};
    for (int i = 0; i < 4; ++i) {
      materials_[i].id = i + 1;
      materials_[i].magnetic = create_Magnetic_Property(i < 3 ? MAGNETIC_LINEAR : MAGNETIC_ISOTROPIC_NONLINEAR);
      if (i < 3) read_anisotropy(static_cast<_LinearProperty *>(materials_[i].magnetic->data), mu[i] * MU0);
    }
    mat_properties = materials_;
    no_mat_properties = 4;
    // The three vectors after the origin are the local axes in global components: local x points
    // along global y and local y along global -x. A local (1, 0, 0) is therefore (0, 1, 0) in
    // global axes.
    frames_[0] = {5, 1, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    frames_[1] = {6, 2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    coordinates = frames_;
    no_coordinates = 2;
  }
  // The sources go first, because their regions point into the materials and frames of this
  // fixture. The global tables are then reset, since those arrays end with the object.
  ~Magnets() override {
    clear_field_sources();
    mat_properties = nullptr;
    no_mat_properties = 0;
    coordinates = nullptr;
    no_coordinates = 0;
  }
  // SOURCE is card 1, so the first line of the argument is card 2. The card numbers expected by
  // the death tests count this way.
  void Read(const std::string &cards) {
    Input("SOURCE\n" + cards + "END\n");
    read_source_data();
  }
  _MAT_PROPERTY materials_[4] = {};
  _COORDINATE frames_[2] = {};
};
using MagnetsDeath = Magnets;

TEST_F(Magnets, UniformRegionsTieMaterialsVectorsAndSystems) {
  // The MAGNET card gives the series number 3, the time id 1, three regions and INPUT_TYPE 0. Each
  // region line then has a material id, a system id (0 for none) and the vector.
  Read("MAGNET 3 1 3 0\n"
       "1 0 0.0 0.0 1.2\n"
       "2 5 1.0 0.0 0.0\n"
       "3 6 0.0 0.5 0.0\n");
  ASSERT_EQ(field_sources.no_field_sources, 1);
  const _FIELD_SOURCE *s = field_sources.data[0];
  EXPECT_EQ(s->type, SOURCE_MAGNET);
  EXPECT_EQ(s->SERIES_NO, 3);
  EXPECT_EQ(s->time_id, 1);
  EXPECT_EQ(s->functions, &MAGNETIZTION_FUNC);
  EXPECT_EQ(MAGNETIZTION_FUNC.element_load, element_load_by_magnetization_type);
  ASSERT_EQ(s->field.magnetized_regions->no_domains, 3);
  // The regions hold pointers into the material table, not copies, so a change to a material is
  // seen by its region.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->field.magnetized_regions->domains[i].material, &materials_[i]);
  EXPECT_EQ(region(s, 0)->magnetization[2], 1.2);
  EXPECT_EQ(region(s, 1)->coordinate, &frames_[0]);
  EXPECT_EQ(region(s, 2)->coordinate, &frames_[1]);
  // The region heading is echoed once, before the first region.
  const std::string check = Check();
  const std::string heading = "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *";
  EXPECT_EQ(check.find(heading), check.rfind(heading));
  // The material of a magnet region takes the region's magnetization, in
  // global axes, times the source amplitude.
  field_sources.data[0]->amplitude = 0.5;
  _V_ELEMENT e{};
  double M[3];
  // The region of material 2 holds (1, 0, 0) in system 5, which is (0, 1, 0) in global axes; the
  // amplitude 0.5 makes it (0, 0.5, 0).
  magnetization_of_magnet_material(&materials_[1], &e, 0, 0, 0, M);
  EXPECT_NEAR(M[0], 0.0, 1e-15);
  EXPECT_NEAR(M[1], 0.5, 1e-15);
  EXPECT_NEAR(M[2], 0.0, 1e-15);
}

TEST_F(MagnetsDeath, RegionCardsThatCannotBeCarriedOut) {
  struct Case {
    const char *name, *cards;
    int non_linear, temp_depend;
    const char *message;
    int card;  // the card error's number; 0: the run stops without one
  };
  const char *card = "Error in card No\\.%d in file input";
  // Fills the card number into the pattern, whose escaped dots match literal dots. In the case
  // messages an unescaped dot stands where the output has a parenthesis.
  auto at = [&](int n) { char b[64]; snprintf(b, sizeof(b), card, n); return std::string(b); };
  // A case needs a message, a card number or both. The number is that of the card at which reading
  // stops: in the case with an earlier source, the repeated MAT_ID sits on the seventh card,
  // counted from SOURCE.
  const Case cases[] = {
      {"MAT_ID 0", "MAGNET 1 0 1 0\n0 0 0 0 1\n", 0, 0, "", 3},
      {"COORD_ID -1", "MAGNET 1 0 2 0\n1 0 0 0 1\n2 -1 0 0 1\n", 0, 0, "", 4},
      {"unknown material", "MAGNET 1 0 1 0\n9 0 0 0 1\n", 0, 0, "mat_property 9 is not found", 0},
      {"unknown system", "MAGNET 1 0 1 0\n1 7 0 0 1\n", 0, 0, "Coordinate ID 7 is not found", 0},
      {"repeated MAT_ID", "MAGNET 1 0 2 0\n1 0 0 0 1\n1 0 0 0 2\n", 0, 0, "MAT_ID 1 is already a magnetized", 4},
      {"MAT_ID of an earlier source", "MAGNET 1 0 1 0\n1 0 0 0 1\nMAGNET 2 0 1 2\n1 2 0\n1 1\n1 0 0 0 1\n", 0, 0,
       "MAT_ID 1 is already a magnetized", 7},
      {"material on a curve", "MAGNET 1 0 1 0\n4 0 0 0 1\n", 0, 0, "needs a linear material", 3},
      {"READ_OPTION 2", "MAGNET 1 0 2 1\n1 0 2\n", 0, 0, "", 3},
      {"NO_POLES 0", "MAGNET 1 0 1 2\n1 0 0\n", 0, 0, "", 3},
      {"INPUT_TYPE 6", "MAGNET 1 0 1 6\n", 0, 0, "", 2},
      {"nonlinear, linear run", "MAGNET 1 0 1 4\n", 0, 0, "Need to NON_LINEAR=1 for MAGNET INPUT_TYPE=4!", 0},
      {"nonlinear TYPE 2", "MAGNET 1 0 1 4\n1 2 1 1.05 0\n", 1, 0, "", 3},
      {"nonlinear MU 0", "MAGNET 1 0 1 4\n1 1 1 0 0\n", 1, 0, "", 3},
      {"nonlinear element coercivities", "MAGNET 1 0 1 4\n1 1 1 1.05 1\n", 1, 0,
       "INPUT_TYPE 1 of the nonlinear magnet of MAT_ID 1 is not defined .element cards ELEM_ID COERCIVITY, a "
       "coercivity per element and no direction.: it gives no magnetization direction(.|\n)*Give the direction with "
       "INPUT_TYPE 0",
       3},
      {"nonlinear INPUT_TYPE 2", "MAGNET 1 0 1 4\n1 1 1 1.05 2\n", 1, 0,
       "INPUT_TYPE 2 of the nonlinear magnet of MAT_ID 1 is not defined .no magnetization card follows.: it gives no "
       "magnetization direction",
       3},
      {"nonlinear without direction", "MAGNET 1 0 1 4\n1 1 1 1.05 0\n0 0 0 0\n", 1, 0, "", 4},
      {"nonlinear, repeated MAT_ID", "MAGNET 1 0 2 4\n1 1 1 1.05 0\n0 0 0 1\n1 1 1 1.05 0\n", 1, 0,
       "MAT_ID 1 is already a magnetized", 5},
      {"temperature, no TEMP_DEPEND", "MAGNET 1 0 1 5\n", 1, 0,
       "Need to NON_LINEAR=1 and TEMP_DEPEND=1 for MAGNET INPUT_TYPE=5!", 0},
      {"temperature TYPE 2", "MAGNET 1 0 1 5\n1 2 3 1.05\n", 1, 1, "", 3},
      {"temperature MU 0", "MAGNET 1 0 1 5\n1 1 3 0\n", 1, 1, "", 3},
      {"temperature without direction", "MAGNET 1 0 1 5\n1 1 3 1.05\n0 0 0 0\n", 1, 1, "", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.card;
    // Flags and cards are set inside the child process, so each case starts from an empty source
    // list. When a card number is given, the pattern allows any output, line breaks included,
    // between the message and the card error.
    EXPECT_EXIT(
        {
          calculation.NON_LINEAR = c.non_linear;
          calculation.TEMP_DEPEND = c.temp_depend;
          Read(c.cards);
        },
        testing::ExitedWithCode(1), std::string(c.message) + (n > 0 ? "(.|\n)*" + at(n) : std::string()));
  }
}

// A temperature-dependent nonlinear magnet: its law (MagneticType 9) with
// the card's TYPE, set id and recoil permeability, and a region of
// distribution type 5 that keeps its vector as read.
TEST_F(Magnets, TemperatureDependentNonlinearMagnet) {
  // The reader accepts INPUT_TYPE 5 only with both flags set. They are cleared again right after
  // the read, as nothing below depends on them.
  calculation.NON_LINEAR = 1;
  calculation.TEMP_DEPEND = 1;
  Read("MAGNET 1 0 1 5\n"
       "2 1 3 1.05\n"
       "5 0 0 2.5\n");
  calculation.NON_LINEAR = 0;
  calculation.TEMP_DEPEND = 0;
  const _FIELD_SOURCE *s = field_sources.data[0];
  ASSERT_EQ(s->field.magnetized_regions->no_domains, 1);
  EXPECT_EQ(s->field.magnetized_regions->domains[0].material, &materials_[1]);
  const _MAGNETIZED_REGION *r = region(s, 0);
  EXPECT_EQ(r->dist_type, MAGNETIZATION_NONLINEAR_TEMPERATURE);
  EXPECT_EQ(r->coordinate, &frames_[0]);
  EXPECT_EQ(r->magnetization[2], 2.5);
  // The fixture gave material 2 a linear law; reading the card replaced it, so the law is fetched
  // only now.
  const _MagneticProperty *law = materials_[1].magnetic;
  ASSERT_EQ(law->type, MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET);
  const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data);
  // The law points back to its region, so the region must live as long as the material uses this
  // law.
  EXPECT_EQ(p->region, r);
  EXPECT_EQ(p->type, 1);
  EXPECT_EQ(p->curve_id, 3);
  EXPECT_DOUBLE_EQ(p->mu, 1.05 * MU0);
  EXPECT_EQ(law->H_and_dHdB, H_and_dHdB_TemparatureDependentMagnetNonlinear);
  EXPECT_EQ(law->H_and_energy, H_and_energy_TemparatureDependentMagnetNonlinear);
  // Reading the card raises this global flag. It is lowered again by hand so that later tests do
  // not inherit it.
  EXPECT_EQ(MagnetNonlinearFlag, 1);
  MagnetNonlinearFlag = 0;
}

// Element table: the lookup takes the first record of a number; an element
// the table does not name is not magnetized.
TEST_F(Magnets, PerElementTableAndMultipoleFactor) {
  // With INPUT_TYPE 1 the third number on the MAGNET card counts element records, not regions. The
  // next line names material 2, system 5 and READ_OPTION 0, and three records follow, two of them
  // for element 7.
  Read("MAGNET 1 0 3 1\n"
       "2 5 0\n"
       "7 1 2 3\n"
       "4 0 0 1\n"
       "7 9 9 9\n");
  const _MAGNETIZED_REGION *r = region(field_sources.data[0], 0);
  EXPECT_EQ(field_sources.data[0]->field.magnetized_regions->no_domains, 1);
  // The repeated record stays in the table, so the count is 3; only the lookup ignores it.
  EXPECT_EQ(r->data.element_magetization->count, 3);
  _V_ELEMENT e{};
  double M[3];
  const _COORDINATE *c = nullptr;
  for (int number : {7, 4, 5}) {
    e.number = number;
    // The vector comes back in the region's own system, unturned, with the system in c for the
    // caller to apply. Element 5, which has no record, gets a zero vector but the same system.
    get_magnetization(&e, r, M, &c);
    const double expected[3][3] = {{1, 2, 3}, {0, 0, 1}, {0, 0, 0}};
    const int row = number == 7 ? 0 : number == 4 ? 1 : 2;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(M[k], expected[row][k]) << number;
    EXPECT_EQ(c, &frames_[0]);
  }
  // p = NO_POLES / 2 rounded down; ANGLE in degrees.
  _MAG_AMPLITUDE orders[2] = {{1, 1.0}, {3, 0.5}};
  // Five poles give p = 5 / 2 = 2. At theta = 0.3 the two orders add up to sin(0.6 - pi) + 0.5
  // sin(1.8 - 3 pi), about -0.565 - 0.487 = -1.052.
  _MAGNETIZED_SIN_FUNC f{2, 5, {0, 0, 1}, 90.0, orders};
  const double theta = 0.3, p = 2, t0 = M_PI / 2;
  EXPECT_NEAR(multipole_factor(&f, theta), std::sin(p * (theta - t0)) + 0.5 * std::sin(3 * p * (theta - t0)), 1e-14);
  // One pole rounds down to p = 0, so every sine has the argument 0 and the factor is exactly
  // zero.
  f.NO_POLES = 1;
  EXPECT_EQ(multipole_factor(&f, theta), 0.0);
}

// "initial_magnetization.dat" as the result writer leaves it, with lines of
// another material, a header that only begins with "No", and a blank line
// that ends the reading.
TEST_F(Magnets, PerElementMagnetizationFromTheFile) {
  // Only elements 12 and 13 count for material 2. Element 1 follows a line that is no header,
  // element 11 has material 3, and element 14 stands after the blank line. The -1 and EVALUES
  // lines are passed over without ending the block.
  qvtest::write_text(run_.path("initial_magnetization.dat"),
                     "Time= 1.00000e+00\n"
                     "Nodes are not a block\n"
                     "1 2 9 9 9\n"
                     "   No   Prop.No        Mx(T)        My(T)        Mz(T)        |M|(T)      Rate\n"
                     "  11   3  0.1 0.2 0.3 0.37 0\n"
                     "  12   2  1.0 0.0 0.0 1.0 0\n"
                     "      -1\n"
                     "EVALUES\n"
                     "  13   2  0.0 1.0 0.0 1.0 0\n"
                     "\n"
                     "No\n"
                     "  14   2  5 5 5\n");
  Read("MAGNET 1 0 5 1\n"
       "2 0 1\n");
  const _MAGNETIZED_REGION *r = region(field_sources.data[0], 0);
  // The table is sized by the two lines found, not by the 5 on the MAGNET card.
  ASSERT_EQ(r->data.element_magetization->count, 2);
  EXPECT_EQ(r->data.element_magetization->element_data[0].element, 12);
  EXPECT_EQ(r->data.element_magetization->element_data[1].element, 13);
  EXPECT_EQ(r->data.element_magetization->element_data[1].M[1], 1.0);
  EXPECT_TRUE(magnets_read_initial_magnetization_file());
}

TEST_F(MagnetsDeath, MissingOrShortMagnetizationFile) {
  // This case must run before the file is written, because it depends on the file being absent.
  EXPECT_EXIT(Read("MAGNET 1 0 5 1\n2 0 1\n"), testing::ExitedWithCode(1),
              "initial_magnetization.dat cannot be opened");
  qvtest::write_text(run_.path("initial_magnetization.dat"), "No\n  12   2  1.0\n");
  EXPECT_EXIT(Read("MAGNET 1 0 5 1\n2 0 1\n"), testing::ExitedWithCode(1),
              "initial_magnetization.dat line 2: an element line needs");
}

// The load of an element is the integral of M . nu curl N_j: for the edge
// values a_j of a uniform field B0 (A = B0 x r / 2, exact in the edge
// functions) the loads sum to V nu M . B0, with M given in the turned
// system 5.
TEST_F(Magnets, ElementLoadIsTheWorkOfTheMagnetizationOnAUniformField) {
  // The integration tables are global and may already exist from another test, so they are created
  // only once.
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
  // Material 3 has a relative permeability of 2, which gives the nu used in the expected value.
  Read("MAGNET 1 0 1 0\n3 5 0.4 -0.2 0.9\n");
  _NODE nodes[4] = {};
  const double xyz[4][3] = {{0.1, 0.0, 0.2}, {1.3, 0.2, 0.1}, {0.2, 0.9, 0.0}, {0.4, 0.3, 1.1}};
  _NODE *links[4];
  for (int i = 0; i < 4; ++i) {
    nodes[i].x = xyz[i][0], nodes[i].y = xyz[i][1], nodes[i].z = xyz[i][2];
    links[i] = &nodes[i];
  }
  _V_ELEMENT e{};
  e.type = TETRA_N4E6;
  e.nodes = links;
  e.material = &materials_[2];
  double load[6];
  element_load_by_magnetization_type(field_sources.data[0], &field_sources.data[0]->field.magnetized_regions->domains[0],
                                     &e, load, nullptr);
  // Mg is the card's vector in global axes: 0.4 (0, 1, 0) - 0.2 (-1, 0, 0) + 0.9 (0, 0, 1) = (0.2,
  // 0.4, 0.9).
  const double B0[3] = {0.3, -0.7, 0.5}, Mg[3] = {0.2, 0.4, 0.9}, nu = 1.0 / (2.0 * MU0);
  double work = 0.0;
  for (int j = 0; j < 6; ++j) {
    const double *p = xyz[e.type->edge_nodes[j][0] - 1], *q = xyz[e.type->edge_nodes[j][1] - 1];  // 1-based
    double mid[3], A[3], t[3];
    // A is linear in position, so its value at the midpoint times the edge vector t is the exact
    // line integral along the edge. The direction of t must follow the order of the edge's nodes,
    // or the sign of that term flips.
    for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (p[k] + q[k]), t[k] = q[k] - p[k];
    A[0] = 0.5 * (B0[1] * mid[2] - B0[2] * mid[1]);
    A[1] = 0.5 * (B0[2] * mid[0] - B0[0] * mid[2]);
    A[2] = 0.5 * (B0[0] * mid[1] - B0[1] * mid[0]);
    work += load[j] * (A[0] * t[0] + A[1] * t[1] + A[2] * t[2]);
  }
  double d[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) d[i][k] = xyz[i + 1][k] - xyz[0][k];
  // A sixth of the determinant of the three edge vectors from node 0; fabs makes it independent of
  // the node order. Here the determinant is 1.038, so V = 0.173.
  const double V = std::fabs(d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                             d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                             d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0])) / 6.0;
  // The dot product is 0.06 - 0.28 + 0.45 = 0.23, so the expected work is 0.173 * 0.23 * nu.
  const double expected = V * nu * (Mg[0] * B0[0] + Mg[1] * B0[1] + Mg[2] * B0[2]);
  EXPECT_NEAR(work, expected, 1e-9 * std::fabs(expected));
}

}  // namespace

namespace {

// A nonlinear magnet of an AC run stops the run once the control input is
// read, whatever its time function (a constant one included: the AC run
// would refuse it as a phasor after this test); static and transient runs
// scale it by the function.
TEST_F(MagnetsDeath, NonlinearMagnetsTheRunCannotCarry) {
  // Set by hand because no cards are read here.
  MagnetNonlinearFlag = 1;
  calculation.AC = 1;
  // Region, domain and set live on the stack and are only linked into the global source, so the
  // link must be cut before the test returns.
  _MAGNETIZED_REGION region{};
  region.dist_type = MAGNETIZATION_NONLINEAR;
  _VOLUME_DOMAIN domain{};
  domain.part = &region;
  _VOLUME_DOMAINS set{1, &domain};
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = SOURCE_MAGNET;
  s->SERIES_NO = 3;
  s->field.magnetized_regions = &set;
  const char *refusal = "MAGNET series ID 3: a nonlinear magnet .INPUT_TYPE 4. in an AC run .AC 1. is not defined";
  // At this point the source has no time function assigned, and the domain has no material: the
  // region's distribution type is enough for the refusal.
  EXPECT_EXIT(refuse_unbuilt_nonlinear_magnets(), testing::ExitedWithCode(1), refusal);
  _WAVE_FORM constant{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, sinusoid{0, 0, 0, 0, 1, 0, 0, 0, 0.02, 0};
  _TIME_EVOLUTION *e = allocate_time_evolution();
  e->time_id = 4;
  e->type = TIME_EVOLUTION_WAVE_FORM;
  e->form.wave_form = &sinusoid;
  e->amplitude = 1.0;
  // Ties the source to the time function defined just above, first with the sinusoid and then, by
  // swapping the pointer, with the constant.
  s->time_id = 4;
  EXPECT_EXIT(refuse_unbuilt_nonlinear_magnets(), testing::ExitedWithCode(1), refusal);
  e->form.wave_form = &constant;
  e->amplitude = 0.0;
  EXPECT_EXIT(refuse_unbuilt_nonlinear_magnets(), testing::ExitedWithCode(1), refusal);
  // The distribution type alone switches the INPUT_TYPE named in the message from 4 to 5.
  region.dist_type = MAGNETIZATION_NONLINEAR_TEMPERATURE;
  EXPECT_EXIT(refuse_unbuilt_nonlinear_magnets(), testing::ExitedWithCode(1),
              "MAGNET series ID 3: a nonlinear magnet .INPUT_TYPE 5. in an AC run .AC 1. is not defined");
  region.dist_type = MAGNETIZATION_NONLINEAR;
  calculation.AC = 0;
  // Called in this process, without a child: a refusal would end the whole test program, so
  // returning is the check.
  refuse_unbuilt_nonlinear_magnets();  // a static or transient run goes on
  // Restarts of every DATA_TYPE carry the magnets over, those of
  // temperature-dependent curves of TYPE 1 as well.
  _MAT_PROPERTY material{};
  _MagneticProperty law{};
  _TemperatureDepend_MagnetNonlinear p{};
  // From here on the domain has a material whose law is the temperature-dependent magnet, so the
  // restart calls below get a complete region.
  p.type = 1;
  law.type = MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
  law.data = &p;
  material.magnetic = &law;
  domain.material = &material;
  region.dist_type = MAGNETIZATION_NONLINEAR_TEMPERATURE;
  for (int type : {0, 1, 2, 3}) {
    initial_solution_no = 2;
    initial_solution_type = type;
    refuse_unbuilt_nonlinear_magnets();  // goes on
  }
  initial_solution_type = 0;
  initial_solution_no = -1;
  // Cuts the links to the local wave forms and domains, so that the clean-up after the test does
  // not reach objects that are gone.
  e->form.wave_form = nullptr;
  s->field.magnetized_regions = nullptr;
  MagnetNonlinearFlag = 0;
}

}  // namespace
