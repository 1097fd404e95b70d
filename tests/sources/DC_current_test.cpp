#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "materials/mat_property.h"
#include "sources/DC_current.h"
#include "source_test_support.h"

namespace {

// The conductor materials 2 (1e6 S/m) and 3 (none).
class DCCurrentReader : public qvtest::ConductorMaterialsTest {
 protected:
  static const _DC_CURRENT_PART *part(const _FIELD_SOURCE *s, int k) {
    return &static_cast<const _DC_CURRENT_PART *>(s->field.dc_current->domains[0].part)[k];
  }
};
using DCCurrentReaderDeath = DCCurrentReader;

TEST_F(DCCurrentReader, PartsAreNumberedAcrossSourcesAndTakeTheFirstCard) {
  calculation.sliding_motion = 1;  // IN_ROTOR 1 of the second source: a rotor mesh
  number_of_meshes = 2;
  Input("SOURCE\n"
        "DCCURR 4 2 0\n"
        "2 10 5.0 1.0e7 0\n"
        "3 2.0e7 99.0\n"
        "dccurr 9 1 1\n"
        "3 12 7.0 3.0e7 1\n"
        "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 2);
  const _FIELD_SOURCE *a = field_sources.data[0], *b = field_sources.data[1];
  EXPECT_EQ(a->type, SOURCE_DCCURR);
  EXPECT_EQ(a->SERIES_NO, 4);
  EXPECT_EQ(b->SERIES_NO, 9);
  EXPECT_EQ(b->IN_ROTOR, 1);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 1);
  EXPECT_EQ(a->functions, &DCCURR_FUNC);
  EXPECT_NE(DCCURR_FUNC.current_density, nullptr);
  EXPECT_EQ(a->sigma_given, 1);
  ASSERT_NE(a->circuit_parm, nullptr);
  const _VOLUME_DOMAIN &d = a->field.dc_current->domains[0];
  EXPECT_EQ(a->field.dc_current->no_domains, 1);
  EXPECT_EQ(d.SERIES_NO, 4);
  EXPECT_EQ(d.no_parts, 2);
  EXPECT_EQ(d.material, nullptr);
  // Part numbers run over all DCCURR sources; further parts take the first
  // card's current and no in-surface; a CURRENT on a further card is not read.
  const _DC_CURRENT_PART *p0 = part(a, 0), *p1 = part(a, 1), *q0 = part(b, 0);
  EXPECT_EQ(p0->part_no, 1);
  EXPECT_EQ(p1->part_no, 2);
  EXPECT_EQ(q0->part_no, 3);
  EXPECT_EQ(p0->s_mat_id_in, 10);
  EXPECT_EQ(p1->s_mat_id_in, 0);
  EXPECT_EQ(p1->current, 5.0);
  EXPECT_EQ(q0->current, 7.0);
  EXPECT_EQ(p0->mat_property, &materials_[0]);
  EXPECT_EQ(p1->mat_property, &materials_[1]);
  EXPECT_DOUBLE_EQ(p1->sigma->value(), 2.0e7);
  // CAL_Je 0: the conducting material loses its conductivity and its
  // conductor and current-region flags, with one warning.
  EXPECT_EQ(materials_[0].sigma, nullptr);
  EXPECT_EQ(materials_[0].flags, MAT_FLAG_OUTPUT);
  const std::string check = Check();
  EXPECT_NE(check.find(" *** warning *** SIGMA of DC_CURRENT MAT_ID=2 should be zero! set to be zero to continue.\n"),
            std::string::npos);
  EXPECT_EQ(check.find("MAT_ID=3 should be zero"), std::string::npos);
  size_t headers = 0;
  for (size_t at = check.find("* MAT_ID * SIGMA  *\n"); at != std::string::npos;
       at = check.find("* MAT_ID * SIGMA  *\n", at + 1))
    ++headers;
  EXPECT_EQ(headers, 2u);  // once per source, also after a single part
  EXPECT_EQ(Is_DC_curent_region(&materials_[0]), 1);
  EXPECT_EQ(Is_DC_curent_region(&materials_[1]), 1);
  // The domain lookup by material reads the part records (material after the
  // part number): source 4 names both materials, a third none.
  EXPECT_EQ(in_domains_DC_current(a->field.dc_current, &materials_[1]), &a->field.dc_current->domains[0]);
  EXPECT_EQ(in_domains_DC_current(a->field.dc_current, &materials_[0]), &a->field.dc_current->domains[0]);
  _MAT_PROPERTY other{};
  EXPECT_EQ(in_domains_DC_current(a->field.dc_current, &other), nullptr);
}

// A material keeps its own conductivity when the parts' are removed, and the
// parts' come back when they are installed again.
TEST_F(DCCurrentReader, PartConductivitiesAreInstalledAndTheMaterialsOwnRestored) {
  Input("SOURCE\nDCCURR 1 1 0\n2 10 1.0 4.0e7 1\nEND\n");
  read_source_data();
  _LinearProperty *own = materials_[0].sigma;
  ASSERT_NE(own, nullptr);
  const _DC_CURRENT_PART *p = part(field_sources.data[0], 0);
  set_DC_current_sigma();
  EXPECT_EQ(materials_[0].sigma, p->sigma);
  set_DC_current_sigma();  // twice: the material's own is still remembered
  clear_DC_current_sigma();
  EXPECT_EQ(materials_[0].sigma, own);
  EXPECT_EQ(Is_DC_curent_region(&materials_[1]), 0);
}

TEST_F(DCCurrentReaderDeath, CardsFailingTheirChecksStop) {
  const char *const cards[] = {"DCCURR 1 1 0\n2 10 1.0 0.0 0\n", "DCCURR 1 1 0\n2 0 1.0 1.0 0\n",
                               "DCCURR 1 1 0\n2 10 1.0 1.0 2\n", "DCCURR 1 2 0\n2 10 1.0 1.0 0\n0 1.0\n",
                               "DCCURR 1 2 0\n2 10 1.0 1.0 0\n3 0.0\n", "DCCURR 1 0 0\n"};
  for (const char *c : cards) {
    SCOPED_TRACE(c);
    EXPECT_EXIT(
        {
          Input(std::string("SOURCE\n") + c + "END\n");
          read_source_data();
        },
        testing::ExitedWithCode(1), "Error in card No");
  }
}

}  // namespace

#include "boundary/cyclic.h"
#include "sources/s_def_coil.h"

namespace {

// The distance from the triangle (0,0,0) (1,0,0) (0,1,0), normal +z, on its
// front side, by where the point's foot falls.
TEST(SDefCoilDistance, FrontSideDistancesByRegion) {
  distance_for_judgement = 1e-6;
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
  struct Case {
    double point[3];
    double distance;
  };
  const Case cases[] = {
      {{0.2, 0.2, 0.5}, 0.5},                       // foot inside: the height
      {{0.2, 0.2, -0.5}, -999999.0},                // behind the triangle
      {{0.5, -1.0, 2.0}, std::sqrt(1.0 + 4.0)},     // beside edge p0 p1
      {{2.0, -1.0, 0.0}, std::sqrt(1.0 + 1.0)},     // beyond p1
      {{-1.0, 2.0, 0.0}, std::sqrt(1.0 + 1.0)},     // beyond p2
      {{-1.0, -1.0, 1.0}, std::sqrt(3.0)},          // behind p0 in the plane
      {{1.0, 1.0, 0.0}, std::sqrt(0.5)},            // beside the long edge
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point[0] * 100 + c.point[1] * 10 + c.point[2]);
    EXPECT_NEAR(distance_s_element_point(p0, p1, p2, c.point), c.distance, 1e-12);
  }
}

TEST_F(DCCurrentReader, SDefCoilPartsAreNumberedAcrossSources) {
  Input("SOURCE\n"
        "SDEFCOIL 2 2 0\n"
        "2 1 2 3 4 -9.0 5.0e7 0\n"
        "3 5 6 7 8 4.0 0 0\n"
        "sdefcoil 6 1 0\n"
        "3 1 2 3 4 1.0 0 1\n"
        "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 2);
  const _VOLUME_DOMAINS *a = field_sources.data[0]->field.s_def_coil, *b = field_sources.data[1]->field.s_def_coil;
  ASSERT_EQ(a->no_domains, 2);
  const auto *p0 = static_cast<const _S_DEF_COIL_PART *>(a->domains[0].part);
  const auto *p1 = static_cast<const _S_DEF_COIL_PART *>(a->domains[1].part);
  const auto *q0 = static_cast<const _S_DEF_COIL_PART *>(b->domains[0].part);
  EXPECT_EQ(p0->part_no, 1);
  EXPECT_EQ(p1->part_no, 2);
  EXPECT_EQ(q0->part_no, 3);
  EXPECT_EQ(s_def_coil_phi1_type(q0->part_no), 10004);
  EXPECT_EQ(s_def_coil_phi2_type(q0->part_no), 10005);
  EXPECT_EQ(a->domains[0].material, &materials_[0]);
  EXPECT_EQ(p1->S_MAT_ID3, 7);
  EXPECT_EQ(p0->CURRENT, -9.0);
  EXPECT_EQ(field_sources.data[0]->sigma_given, 1);
  EXPECT_EQ(field_sources.data[1]->sigma_given, 0);
  EXPECT_EQ(field_sources.data[0]->functions, &SDEFCOIL_FUNC);
  EXPECT_EQ(materials_[0].sigma, nullptr);
  EXPECT_NE(Check().find(" *** warning *** SIGMA of SDEFCOIL MAT_ID=2 should be zero!"), std::string::npos);
  // Outside a circuit the source carries its own CURRENT, of its first part.
  set_amplitude_of_field_sources(0.0);
  EXPECT_EQ(field_sources.data[0]->amplitude, 1.0);
  EXPECT_EQ(field_sources.data[0]->circuit_parm->current, -9.0);
}

}  // namespace

#include "sources/phi_coil.h"

namespace {

TEST_F(DCCurrentReader, PhiCoilPartsAreNumberedAcrossSources) {
  Input("SOURCE\n"
        "PHICOIL 3 2 0\n"
        "2 10 6.0 0 1\n"
        "3 11 -2.0 1.0e7 0\n"
        "phicoil 4 1 0\n"
        "2 12 1.0 0 0\n"
        "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 2);
  const _VOLUME_DOMAINS *a = field_sources.data[0]->field.phi_coil, *b = field_sources.data[1]->field.phi_coil;
  const auto *p1 = static_cast<const _PHI_COIL_PART *>(a->domains[1].part);
  const auto *q0 = static_cast<const _PHI_COIL_PART *>(b->domains[0].part);
  EXPECT_EQ(static_cast<const _PHI_COIL_PART *>(a->domains[0].part)->part_no, 1);
  EXPECT_EQ(p1->part_no, 2);
  EXPECT_EQ(q0->part_no, 3);
  EXPECT_EQ(p1->S_MAT_ID_IN, 11);
  EXPECT_EQ(p1->CURRENT, -2.0);
  EXPECT_EQ(a->domains[1].material, &materials_[1]);
  EXPECT_EQ(field_sources.data[0]->sigma_given, 1);
  EXPECT_EQ(field_sources.data[1]->sigma_given, 0);
  EXPECT_EQ(field_sources.data[0]->functions, &PHICOIL_FUNC);
  // CAL_Je 1 keeps the material's conductivity; the later CAL_Je 0 card of
  // the same material removes it with the warning.
  EXPECT_EQ(materials_[0].sigma, nullptr);
  const std::string check = Check();
  EXPECT_NE(check.find(" *** warning *** SIGMA of PHICOIL MAT_ID=2 should be zero!"), std::string::npos);
  EXPECT_EQ(check.find("* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n"),
            check.rfind("* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n", check.find("phicoil")));
}

}  // namespace
