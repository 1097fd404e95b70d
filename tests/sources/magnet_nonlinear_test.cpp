// Nonlinear magnets: curve preparation, magnetization direction, the two
// evaluators with the demagnetization memory, and the knee search.
#include <cmath>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/element_controls.h"
#include "materials/linear_property.h"
#include "materials/magnet_curves.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "sources/demagnetization_file.h"
#include "sources/magnet_nonlinear.h"
#include "sources/magnet_regions.h"
#include "source_test_support.h"

namespace {

B_H_CURVE_MAGNET make_curve(const std::vector<double> &H, const std::vector<double> &B, int extend) {
  B_H_CURVE_MAGNET c{};
  c.id = 1;
  c.no_data = static_cast<int>(H.size());
  c.H = real_allocate(c.no_data, "b_h_curve->H");
  c.B = real_allocate(c.no_data, "b_h_curve->B");
  c.energy = real_allocate(c.no_data, "b_h_curve->energy");
  for (int i = 0; i < c.no_data; ++i) c.H[i] = H[i], c.B[i] = B[i];
  c.add_extend_point = extend;
  make_demag_curve(&c);
  return c;
}

using MagnetCurves = qvtest::SourcesTest;

// The extension points lie on the line of the first segment where it meets
// B = c H - Br, and at twice that H; the energy table sums the trapezoids
// down from the remanence point.
TEST_F(MagnetCurves, RecoilSlopeExtensionPointsAndEnergy) {
  B_H_CURVE_MAGNET c = make_curve({-9e5, -8e5, -1e5, 0}, {0, 0.4, 1.1, 1.2}, 1);
  EXPECT_NEAR(c.recoil_slope, 1e-6, 1e-18);
  ASSERT_EQ(c.no_data, 6);
  EXPECT_NEAR(c.H[0], -3.2e6, 1e-6);
  EXPECT_NEAR(c.B[0], -4.4, 1e-12);
  EXPECT_NEAR(c.H[1], -1.6e6, 1e-6);
  EXPECT_NEAR(c.B[1], -2.8, 1e-12);
  const double energy[6] = {2.53e6, 1.25e6, 2.7e5, 2.5e5, 5e3, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(c.energy[i], energy[i], 1e-6 * energy[0]) << i;
  B_H_CURVE_MAGNET plain = make_curve({-9e5, -8e5, -1e5, 0}, {0, 0.4, 1.1, 1.2}, 0);
  EXPECT_EQ(plain.no_data, 4);
  EXPECT_NEAR(plain.energy[0], 2.7e5, 1e-6);
  EXPECT_NE(Check().find("*check_magnet_curve 6"), std::string::npos);
}

TEST(MagnetCurvesDeath, CurvesThePreparationCannotTake) {
  EXPECT_EXIT(make_curve({-1e5, 0}, {0.1, 1.2}, 1), testing::ExitedWithCode(1), "parallel to its last one");
  EXPECT_EXIT(make_curve({-1e5, -1e3}, {0.1, 1.2}, 0), testing::ExitedWithCode(1), "remanence point at H = 0");
  EXPECT_EXIT(make_curve({-1e5, -2e5, 0}, {0.1, 0.5, 1.2}, 0), testing::ExitedWithCode(1), "must ascend");
}

// One element of a magnet on the curve (-9e5, 0), (-8.5e5, 0.5), (-1e5, 1.15),
// (0, 1.2): recoil slope 5e-7 (nu_c = 2e6), |M| = 1.2 along z.
class MagnetLaw : public qvtest::SourcesTest {
 protected:
  MagnetLaw() {
    curve_ = make_curve({-9e5, -8.5e5, -1e5, 0}, {0, 0.5, 1.15, 1.2}, 0);
    region_.dist_type = MAGNETIZATION_NONLINEAR;
    region_.magnetization[2] = 2.0;
    p_ = {&region_, 1, {0, 0, 0}, 1, &curve_, 1.05 * MU0, 0, nullptr};
    set_magnetization_direction(&p_, &region_);
    law_.type = MAGNETIC_MAGNET_NONLINEAR;
    law_.data = &p_;
    material_.magnetic = &law_;
    element_.number = 17;
    element_.type = TETRA_N4E6;
    element_.material = &material_;
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    use_mat_property_at_gauss_points = 0;
    initialize_Magnet_nonlinear_memory(1, &element_);
  }
  ~MagnetLaw() override { free_Magnet_nonlinear_memory(); }
  // H along z and dH/dB_zz at B along z.
  void Newton(double Bz, int renewal, double *Hz, double *d) {
    const double B[3] = {0, 0, Bz};
    double H[3], G[3][3];
    set_Magnet_nonlinear_renewal(renewal);
    Magnet_nonlinear_H_and_dHdB(&material_, B, &element_, 0.25, 0.25, 0.25, H, G);
    set_Magnet_nonlinear_renewal(0);
    *Hz = H[2];
    *d = G[2][2];
  }
  MagnetNonlinearMemory *Record() {
    double *Bmin;
    MagnetNonlinearMemory *R = Magnet_nonlinear_memory_of(&element_, 0.25, 0.25, 0.25, &Bmin);
    bmin_ = *Bmin;
    return R;
  }
  B_H_CURVE_MAGNET curve_;
  _MAGNETIZED_REGION region_{};
  MagnetNonlinear p_;
  _MagneticProperty law_{};
  _MAT_PROPERTY material_{};
  _V_ELEMENT element_{};
  double bmin_ = 0.0;
};

TEST_F(MagnetLaw, DirectionAndRemanence) {
  EXPECT_EQ(p_.direction[2], 1.0);
  EXPECT_EQ(region_.magnetization[2], 1.2);
  EXPECT_EQ(Magnet_nonlinear_memory_count(), 1);
}

// A renewing evaluation at 0.9 T takes in the new minimum and the recoil line
// through the curve point; below the knee the curve is followed, above it
// the recoil line; later renewals above the minimum keep dBr.
TEST_F(MagnetLaw, IrreversibleDemagnetizationAlongRecoilLines) {
  const double nu_r = 1.0 / (1.05 * MU0);
  double H, d;
  Newton(0.9, 1, &H, &d);
  EXPECT_NEAR(H, -3.8846154e5 + 1.2 * nu_r, 1.0);
  EXPECT_NEAR(d, 2e6, 1e-6);
  MagnetNonlinearMemory *R = Record();
  EXPECT_EQ(R->B, 0.9);
  EXPECT_NEAR(R->H, -3.8846154e5, 0.1);
  EXPECT_NEAR(R->dBr, 1.2 - (0.9 + 5e-7 * 3.8846154e5), 1e-9);
  EXPECT_EQ(bmin_, 0.9);
  Newton(1.0, 0, &H, &d);  // above the knee: the recoil line
  EXPECT_NEAR(H, -1.8846154e5 + 1.2 * nu_r, 1.0);
  EXPECT_NEAR(d, 2e6, 1e-6);
  Newton(0.8, 0, &H, &d);  // below it: the curve
  EXPECT_NEAR(H, -5.0384615e5 + 1.2 * nu_r, 1.0);
  EXPECT_NEAR(d, 7.5e5 / 0.65, 1e-3);
  Newton(1.0, 1, &H, &d);  // a renewal above the minimum keeps dBr and Bmin
  R = Record();
  EXPECT_EQ(R->B, 1.0);
  EXPECT_NEAR(R->H, -2.7307692e5, 0.1);
  EXPECT_NEAR(R->dBr, 0.105769, 1e-6);
  EXPECT_EQ(bmin_, 0.9);
  // The field itself on the recoil line, without the recoil term of the load.
  const double B[3] = {0, 0, 1.0};
  double Hf[3], energy = 0.0;
  Magnet_nonlinear_H_and_energy(&material_, B, &element_, 0.25, 0.25, 0.25, Hf, &energy, nullptr);
  EXPECT_NEAR(Hf[2], -1.8846154e5, 1.0);
  EXPECT_NEAR(get_dBr_Magnet_nonlinear(&material_, B, &element_, 0.25, 0.25, 0.25), 0.105769, 1e-6);
}

// The replay of the field harmonics: a point stays on the recoil line its
// memory holds (nu_c = 2e6 through (0, 1.2 - dBr)), and its whole remanent
// part, lost share included, follows the harmonic a of the source's
// amplitude: H = nu_c (B - a (1.2 - dBr)). The mean (a = 1) is the steps'
// law; a higher order (a = 0) carries no remanence and no lost remanence.
// Nothing is renewed.
TEST_F(MagnetLaw, HarmonicsStayOnTheRecoilLineOfTheMemory) {
  double H, d;
  Newton(0.9, 1, &H, &d);  // demagnetized: dBr 0.105769
  const double dBr = Record()->dBr;
  double a = 1.0;
  p_.amplitude = &a;
  set_Magnet_nonlinear_harmonics(1);
  struct Case {
    double a, B;
  } cases[] = {{1.0, 1.0}, {0.0, 0.05}, {0.0, -0.05}, {0.5, 0.4}, {-0.3, -0.2}};
  for (const Case &c : cases) {
    a = c.a;
    const double B[3] = {0.0, 0.0, c.B}, want = 2e6 * (c.B - c.a * (1.2 - dBr));
    double Hf[3], energy = 0.0, G[3][3], Hn[3];
    Magnet_nonlinear_H_and_energy(&material_, B, &element_, 0.25, 0.25, 0.25, Hf, &energy, nullptr);
    EXPECT_NEAR(Hf[2], want, 1e-6 * 2e6) << c.a << " " << c.B;
    // The Newton evaluator adds the counterpart of the load, a nu_r M.
    Magnet_nonlinear_H_and_dHdB(&material_, B, &element_, 0.25, 0.25, 0.25, Hn, G);
    EXPECT_NEAR(Hn[2], want + c.a * 1.2 / (1.05 * MU0), 1e-6 * 2e6) << c.a << " " << c.B;
    EXPECT_NEAR(G[2][2], 2e6, 1e-6);
  }
  set_Magnet_nonlinear_harmonics(0);
  p_.amplitude = nullptr;
  EXPECT_DOUBLE_EQ(Record()->dBr, dBr);
  EXPECT_EQ(bmin_, 0.9);
}

// TYPE 0 follows the curve both ways and has no memory; the energy
// evaluator renews with the field of the branch it took.
TEST_F(MagnetLaw, ReversibleMagnetAndTheEnergyEvaluator) {
  const double nu_r = 1.0 / (1.05 * MU0);
  double H, d;
  const double B[3] = {0, 0, 0.9};
  double Hf[3], energy = 0.0;
  set_Magnet_nonlinear_renewal(1);
  Magnet_nonlinear_H_and_energy(&material_, B, &element_, 0.25, 0.25, 0.25, Hf, &energy, nullptr);
  set_Magnet_nonlinear_renewal(0);
  EXPECT_NEAR(Hf[2], -3.8846154e5, 1.0);
  MagnetNonlinearMemory *R = Record();
  EXPECT_NEAR(R->dBr, 0.105769, 1e-6);
  EXPECT_EQ(bmin_, 0.9);
  p_.type = 0;
  Newton(1.0, 1, &H, &d);
  EXPECT_NEAR(H, -2.7307692e5 + 1.2 * nu_r, 1.0);
  EXPECT_NEAR(d, 7.5e5 / 0.65, 1e-3);
}

// The knee search: the recoil line through (0, Er) with the curve's slope
// meets the curve near 0.677273 T, from above and from below alike.
TEST_F(MagnetLaw, KneeOfARecoilLine) {
  EXPECT_NEAR(get_Bmin_for_restart(&curve_, 1.0, 0.9, 1e-4), 0.677273, 1e-5);
  EXPECT_NEAR(get_Bmin_for_restart(&curve_, 1.0, 0.5, 1e-4), 0.677273, 1e-5);
  EXPECT_EQ(get_Bmin_for_restart(&curve_, 1.2, 0.7, 1e-4), 0.7);
  EXPECT_EQ(get_Bmin_for_restart(&curve_, 1.0, 1.1, 1e-4), 1.0);
}

// The state of a restart rebuilt from a solution and the stored loss: a lost
// remanence puts the minimum back where its recoil line was entered (0.9 T);
// a point that lost nothing stays fresh, so that a start below the knee is
// taken in as the loss a fresh point has there.
double restart_Bz = 0.0;
void uniform_B(const _V_ELEMENT *, double, double, double, double B[3]) {
  B[0] = B[1] = 0.0;
  B[2] = restart_Bz;
}

TEST_F(MagnetLaw, RestartRebuildsTheStateOfTheLoss) {
  double H, d, Hf[3], energy;
  Newton(0.9, 1, &H, &d);
  const double lost = Record()->dBr;
  initialize_Magnet_nonlinear_memory(1, &element_);
  Record()->dBr = lost;
  restart_Bz = 1.0;
  set_Magnet_nonlinear_memory(1, &element_, 1e-6, uniform_B);
  EXPECT_NEAR((Record(), bmin_), 0.9, 1e-5);
  EXPECT_EQ(Record()->B, 1.0);
  initialize_Magnet_nonlinear_memory(1, &element_);
  restart_Bz = 0.9;
  set_Magnet_nonlinear_memory(1, &element_, 1e-6, uniform_B);
  EXPECT_EQ((Record(), bmin_), 2.0);
  const double B[3] = {0, 0, 0.9};
  set_Magnet_nonlinear_renewal(1);
  Magnet_nonlinear_H_and_energy(&material_, B, &element_, 0.25, 0.25, 0.25, Hf, &energy, nullptr);
  set_Magnet_nonlinear_renewal(0);
  EXPECT_DOUBLE_EQ(Record()->dBr, lost);
}

}  // namespace

namespace {

// Three magnet points and four stored records: 4 x (8 + 24) bytes; passing
// over three records leaves the file at byte 96, and the fourth gives the
// memory its dBr values.
TEST_F(MagnetLaw, DemagnetizationRecordsInStepWithTheSolutions) {
  _V_ELEMENT elements[3] = {element_, element_, element_};
  for (int i = 0; i < 3; ++i) elements[i].number = 30 - i;
  initialize_Magnet_nonlinear_memory(3, elements);
  ASSERT_EQ(Magnet_nonlinear_memory_count(), 3);
  open_demagnetization_file(true);
  for (int step = 1; step <= 4; ++step) {
    for (int k = 0; k < 3; ++k) Magnet_nonlinear_records()[k].dBr = 0.01 * step + 0.001 * k;
    write_dBr(ffile_demagnetization_solutions, step);
  }
  close_demagnetization_file();
  EXPECT_EQ(qvtest::read_text(run_.path("demagnetization_solution")).size(), 128u);
  for (int k = 0; k < 3; ++k) Magnet_nonlinear_records()[k].dBr = 0.0;
  open_demagnetization_file(false);
  for (int r = 0; r < 3; ++r) skip_read_dBr(ffile_demagnetization_solutions);
  EXPECT_EQ(ftell(ffile_demagnetization_solutions->fp), 96);
  read_dBr_for_restart(ffile_demagnetization_solutions);
  close_demagnetization_file();
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(Magnet_nonlinear_records()[k].dBr, 0.04 + 0.001 * k);
  // The record of a step: the first one carrying its number.
  open_demagnetization_file(false);
  read_dBr_of_step(ffile_demagnetization_solutions, 2);
  EXPECT_DOUBLE_EQ(Magnet_nonlinear_records()[2].dBr, 0.022);
  EXPECT_EXIT(read_dBr_of_step(ffile_demagnetization_solutions, 2), testing::ExitedWithCode(1),
              "holds no record of step 2");
  close_demagnetization_file();
  // A model with another number of points cannot take the record.
  initialize_Magnet_nonlinear_memory(1, elements);
  open_demagnetization_file(false);
  EXPECT_EXIT(read_dBr_for_restart(ffile_demagnetization_solutions), testing::ExitedWithCode(1),
              "another number of magnet points");
  close_demagnetization_file();
}

}  // namespace
