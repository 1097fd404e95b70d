#include <gtest/gtest.h>

#include "circuit_test_support.h"
#include "circuits/circuit_source_losses.h"
#include "circuits/power_supply_matrices.h"
#include "core/complex.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"

namespace {

using qvtest::CircuitTerms;
using SourceLosses = CircuitTerms;

// Series 1 is a PHICOIL in a material of complex permeability, series 2 one
// in a material of real permeability. A voltage supply drives series 1, a
// current supply (of its real and imaginary phasor parts at the two times)
// series 2. The loss of series 1 is P_re I_re + P_im I_im; series 2 keeps
// its own.
TEST_F(SourceLosses, OnlySeriesInComplexPermeabilityGetTheProductOfParts) {
  calculation.AC = 1;
  Make(2, 2);
  Supply(0, POWER_SUPPLY_VOLTAGE, 0.0);
  Supply(1, POWER_SUPPLY_CURRENT, 0.0);
  Load(0, {0.5, 1.0});
  Load(1, {1.0, 0.0});
  ASSERT_EQ(define_unknowns_to_power_supplies(2), 3);
  COMPLEX mu = {2.0, -0.5};
  _LinearProperty complex_mu{}, real_mu{};
  complex_mu.set_complex_value(&mu);
  real_mu.set_value(1.0);
  _MagneticProperty complex_law{}, real_law{};
  complex_law.type = real_law.type = MAGNETIC_LINEAR;
  complex_law.data = &complex_mu;
  real_law.data = &real_mu;
  _MAT_PROPERTY complex_material{}, real_material{};
  complex_material.magnetic = &complex_law;
  real_material.magnetic = &real_law;
  _VOLUME_DOMAIN parts[2] = {};
  parts[0].material = &complex_material;
  parts[1].material = &real_material;
  _VOLUME_DOMAINS domains[2] = {{1, &parts[0]}, {1, &parts[1]}};
  circuit.field_sources[0]->field.phi_coil = &domains[0];
  circuit.field_sources[1]->field.phi_coil = &domains[1];
  circuit.field_sources[1]->joule_loss = 7.0;
  EXPECT_EQ(complex_permeability_series(0), 1);
  EXPECT_EQ(complex_permeability_series(1), 0);
  // Unknowns (re, im): field 1 (2, 4), field 2 (2, 0), supply current (2, 1);
  // f_1 . x gives P_re = 3, P_im = 2.
  const double q[6] = {2.0, 4.0, 2.0, 0.0, 2.0, 1.0};
  double solution[3];
  cal_source_Q_average_for_complex_permeability(q, solution, 3, 100.0);
  EXPECT_DOUBLE_EQ(circuit.field_sources[0]->joule_loss, 3.0 * 2.0 + 2.0 * 1.0);
  EXPECT_EQ(circuit.field_sources[1]->joule_loss, 7.0);
  EXPECT_EQ(solution[0], 4.0);  // the imaginary parts are left
  // The real-vector form: the amplitude (series current 1) times f . x.
  cal_source_Q_for_complex_permeability(solution);
  EXPECT_DOUBLE_EQ(circuit.field_sources[0]->joule_loss, 1.0 * 2.0);
  for (int s = 0; s < 2; ++s) circuit.field_sources[s]->field.phi_coil = nullptr;
}

// An element-current (ELMCUR) series is a conductor source with parts too:
// its first region's material decides, as for the other conductor kinds. A
// COIL series has no parts and is passed over.
TEST_F(SourceLosses, ElementCurrentSeriesQualifyByTheirFirstRegionsMaterial) {
  calculation.AC = 1;
  Make(2, 2);
  COMPLEX mu = {2.0, -0.5};
  _LinearProperty complex_mu{};
  complex_mu.set_complex_value(&mu);
  _MagneticProperty complex_law{};
  complex_law.type = MAGNETIC_LINEAR;
  complex_law.data = &complex_mu;
  _MAT_PROPERTY complex_material{};
  complex_material.magnetic = &complex_law;
  _VOLUME_DOMAIN part{};
  part.material = &complex_material;
  _VOLUME_DOMAINS regions = {1, &part};
  const int saved_type = circuit.field_sources[0]->type;
  circuit.field_sources[0]->type = SOURCE_ELMCUR;
  circuit.field_sources[0]->field.internal_current = &regions;
  circuit.field_sources[1]->type = SOURCE_COIL;
  circuit.field_sources[1]->field.any = nullptr;
  EXPECT_EQ(complex_permeability_series(0), 1);
  EXPECT_EQ(complex_permeability_series(1), 0);
  circuit.field_sources[0]->field.internal_current = nullptr;
  circuit.field_sources[0]->type = saved_type;
  circuit.field_sources[1]->type = saved_type;
}

}  // namespace
