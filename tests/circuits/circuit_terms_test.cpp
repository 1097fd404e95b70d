#include <algorithm>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "circuit_test_support.h"
#include "circuits/circuit_terms.h"
#include "circuits/power_supply_matrices.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "dofs/variables.h"
#include "solvers/sparse_vector.h"

namespace {

using qvtest::CircuitTerms;
using Cx = std::complex<double>;

// A full lower profile of n unknowns (every column of every row).
struct FullProfile {
  explicit FullProfile(int n) {
    rp.push_back(0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= i; ++j) index.push_back(j);
      rp.push_back(static_cast<int>(index.size()));
    }
  }
  long at(int i, int j) const {  // 1-based, i >= j
    return rp[i - 1] + j - 1;
  }
  std::vector<int> rp, index;
};

// Gaussian elimination of a dense complex system.
std::vector<Cx> solve(std::vector<std::vector<Cx>> A, std::vector<Cx> b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k)
    for (size_t i = k + 1; i < n; ++i) {
      const Cx m = A[i][k] / A[k][k];
      for (size_t j = k; j < n; ++j) A[i][j] -= m * A[k][j];
      b[i] -= m * b[k];
    }
  std::vector<Cx> x(n);
  for (size_t i = n; i-- > 0;) {
    Cx s = b[i];
    for (size_t j = i + 1; j < n; ++j) s -= A[i][j] * x[j];
    x[i] = s / A[i][i];
  }
  return x;
}

TEST_F(CircuitTerms, UnknownsFollowTheFieldUnknownsInSupplyOrder) {
  Make(2, 3, {1, 0, 0, 1, 0, -1});
  circuit.power_supplies[0].type = circuit.power_supplies[2].type = POWER_SUPPLY_VOLTAGE;
  calculation.STATIC = 1;
  EXPECT_EQ(define_unknowns_to_power_supplies(10), 10);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(circuit.power_supplies[p].potential, nullptr);
  calculation.STATIC = 0;
  calculation.TRANSIENT = 1;
  EXPECT_EQ(define_unknowns_to_power_supplies(10), 12);
  EXPECT_EQ(circuit.power_supplies[0].potential->variables[0].no, 11);
  EXPECT_EQ(circuit.power_supplies[1].potential, nullptr);
  EXPECT_EQ(circuit.power_supplies[2].potential->variables[0].no, 12);
  // Series 1 carries I(11), series 2 I(11) - I(12); the current supply adds nothing.
  const _POTENTIAL *a = circuit.field_sources[0]->circuit_parm->potential;
  const _POTENTIAL *b = circuit.field_sources[1]->circuit_parm->potential;
  ASSERT_EQ(potential_count(a), 1);
  EXPECT_EQ(a->variables[0].no, 11);
  EXPECT_EQ(a->variables[0].coefficient, 1.0);
  EXPECT_EQ(a->variables[0].type, CIRCUIT_CURRENT);
  ASSERT_EQ(potential_count(b), 2);
  EXPECT_EQ(b->variables[0].no, 11);
  EXPECT_EQ(b->variables[0].coefficient, 1.0);
  EXPECT_EQ(b->variables[1].no, 12);
  EXPECT_EQ(b->variables[1].coefficient, -1.0);
  int numbers[3];
  EXPECT_EQ(power_supply_equation_numbers(numbers), 2);
  EXPECT_EQ(numbers[1], 12);
}

// Two series in series on one supply: Lp = L11 + L12 + L21 + L22 (field and
// external parts); the source resistances join the diagonal of R.
TEST_F(CircuitTerms, SeriesMatricesMeetAtTheSupplies) {
  Make(2, 1, {1, 1});
  field_sources.inductance = CALLOC_T<double>(4, "field_sources.inductance");
  field_sources.resistances = CALLOC_T<double>(2, "field_sources.resistances");
  const double M[4] = {2.0, 0.5, 0.5, 3.0};
  for (int k = 0; k < 4; ++k) field_sources.inductance[k] = M[k];
  field_sources.resistances[0] = 2.0;
  field_sources.resistances[1] = 3.0;
  circuit.external_inductance[1] = circuit.external_inductance[2] = 0.25;
  circuit.external_resistance[0] = 1.0;
  power_supply_matrix();
  EXPECT_DOUBLE_EQ(circuit.power_supply_inductance[0], 2.0 + 3.0 + 2 * (0.5 + 0.25));
  EXPECT_DOUBLE_EQ(circuit.power_supply_resistance[0], 3.0 + 3.0);
  // One to one: plain copies.
  circuit.connection_matrix.given = 0;
  circuit.no_power_supplies = 2;
  FREE(&circuit.power_supply_inductance, "circuit.power_supply_inductance");
  FREE(&circuit.power_supply_resistance, "circuit.power_supply_resistance");
  circuit.power_supply_inductance = CALLOC_T<double>(4, "circuit.power_supply_inductance");
  circuit.power_supply_resistance = CALLOC_T<double>(4, "circuit.power_supply_resistance");
  circuit.external_resistance[0] = 0.0;
  power_supply_matrix();
  EXPECT_DOUBLE_EQ(circuit.power_supply_resistance[0], 2.0);
  EXPECT_DOUBLE_EQ(circuit.power_supply_resistance[1], 0.0);
  EXPECT_DOUBLE_EQ(circuit.power_supply_resistance[3], 3.0);
  EXPECT_DOUBLE_EQ(circuit.power_supply_inductance[1], 0.75);
  FREE(&field_sources.inductance, "field_sources.inductance");
  FREE(&field_sources.resistances, "field_sources.resistances");
}

// One voltage supply on one series: the diagonal of its row is
// -c1 Lp - c2 dt Rp, its coupling -theta f.
TEST_F(CircuitTerms, StepMatrixRowOfAVoltageSupply) {
  Make(1, 1);
  Supply(0, POWER_SUPPLY_VOLTAGE, 1.0);
  Load(0, {0.5, 0.0});
  calculation.TRANSIENT = 1;
  ASSERT_EQ(define_unknowns_to_power_supplies(2), 3);
  circuit.power_supply_inductance[0] = 0.01;
  circuit.power_supply_resistance[0] = 2.0;
  theta_method = THETA_METHOD{};
  theta_method.theta = 2.0 / 3.0;
  theta_method.b = 0.5;
  set_theta_method(&theta_method);
  FullProfile p(3);
  std::vector<double> T(p.index.size(), 0.0);
  assemble_t_matrix_by_circuit(T.data(), p.rp.data(), p.index.data(), 0.001);
  EXPECT_NEAR(T[p.at(3, 3)], -0.0073333333333333, 1e-15);
  EXPECT_NEAR(T[p.at(3, 1)], -(2.0 / 3.0) * 0.5, 1e-15);
  EXPECT_EQ(T[p.at(3, 2)], 0.0);
  EXPECT_EQ(T[p.at(1, 1)], 0.0);
}

// A transient step of a field unknown coupled to a voltage supply and a
// current supply (mutual resistance and inductance between them): the
// solution of T x = rhs satisfies the voltage equation integrated by the
// theta rule, and the field equation with theta-weighted currents.
TEST_F(CircuitTerms, StepSatisfiesTheIntegratedVoltageEquation) {
  Make(2, 2);
  Supply(0, POWER_SUPPLY_VOLTAGE, 0.0);
  Supply(1, POWER_SUPPLY_CURRENT, 0.0);
  auto *v = circuit.power_supplies[0].time_evolution;
  v->type = TIME_EVOLUTION_WAVE_FORM;
  v->form.wave_form = CALLOC_T<_WAVE_FORM>(1, "wave form");
  v->form.wave_form->C0 = 2.0;
  v->form.wave_form->C1 = 100.0;  // V(t) = 2 + 100 t
  auto *c = circuit.power_supplies[1].time_evolution;
  c->type = TIME_EVOLUTION_WAVE_FORM;
  c->form.wave_form = CALLOC_T<_WAVE_FORM>(1, "wave form");
  c->form.wave_form->C0 = 3.0;
  c->form.wave_form->C1 = -500.0;  // I(t) = 3 - 500 t
  Load(0, {0.7});
  Load(1, {0.4});
  calculation.TRANSIENT = 1;
  region_parallel = 0.5;
  ASSERT_EQ(define_unknowns_to_power_supplies(1), 2);
  const double Lp[4] = {0.02, 0.005, 0.005, 0.03}, Rp[4] = {1.5, 0.25, 0.25, 2.0};
  for (int k = 0; k < 4; ++k) {
    circuit.power_supply_inductance[k] = Lp[k];
    circuit.power_supply_resistance[k] = Rp[k];
  }
  theta_method = THETA_METHOD{};
  theta_method_theta = theta_method.theta = 0.75;
  theta_network = theta_method.b = 0.6;
  set_theta_method(&theta_method);
  const double h = 4.0, dt = 1e-3, t = 0.01, x_old[2] = {0.3, 1.2};
  FullProfile p(2);
  std::vector<double> T(p.index.size(), 0.0);
  T[p.at(1, 1)] = theta_method.theta * h;  // the field part of T (no conductor)
  assemble_t_matrix_by_circuit(T.data(), p.rp.data(), p.index.data(), dt);
  std::vector<double> rhs(2, 0.0);
  rhs[0] = -(1 - theta_method.theta) * h * x_old[0];  // R x_old
  RHS_vector_by_circuit(2, rhs.data(), x_old, t - dt, dt);
  post_RHS_vector_by_circuit(rhs.data(), t, dt);
  std::vector<std::vector<Cx>> A = {{T[p.at(1, 1)], T[p.at(2, 1)]}, {T[p.at(2, 1)], T[p.at(2, 2)]}};
  const std::vector<Cx> x = solve(A, {rhs[0], rhs[1]});
  const double a = x[0].real(), I = x[1].real();
  const double Ic_old = (3 - 500 * (t - dt)) * 0.5, Ic = (3 - 500 * t) * 0.5;
  const double th = 0.75, b = 0.6;
  // Field row: h (th a + (1 - th) a_old) = f1 (th I + (1 - th) I_old) + f2 (th Ic + (1 - th) Ic_old).
  EXPECT_NEAR(h * (th * a + (1 - th) * x_old[0]),
              0.7 * (th * I + (1 - th) * x_old[1]) + 0.4 * (th * Ic + (1 - th) * Ic_old), 1e-12);
  // Voltage row: f1 (a - a_old) + Lp (dI) + dt Rp (b I + (1 - b) I_old) = dt (b V + (1 - b) V_old).
  const double lhs = 0.7 * (a - x_old[0]) + Lp[0] * (I - x_old[1]) + Lp[1] * (Ic - Ic_old) +
                     dt * (Rp[0] * (b * I + (1 - b) * x_old[1]) + Rp[1] * (b * Ic + (1 - b) * Ic_old));
  EXPECT_NEAR(lhs, dt * (b * (2 + 100 * t) + (1 - b) * (2 + 100 * (t - dt))), 1e-13);
  FREE(&v->form.wave_form, "wave form");
  FREE(&c->form.wave_form, "wave form");
}

// AC: a field unknown with a conductor (H + j w C) coupled to a voltage-fed
// series and a current-fed series with mutual resistance and inductance.
// The assembled complex system, solved densely, gives the phasors of the
// circuit equations written out directly. A rotor supply of a sliding run
// sees the field at the slip frequency s w: its row reads
// V = Rp I + j s w (flux + Lp I), so its resistance entry is Rp / (s w);
// without sliding motion, or for a stator supply, the slip is ignored.
TEST_F(CircuitTerms, ACSystemMatchesTheCircuitEquations) {
  struct Case {
    int sliding;
    bool rotor;
    double factor, row_slip;
  };
  Make(2, 2);
  Supply(0, POWER_SUPPLY_VOLTAGE, 5.0, 0.3);
  Supply(1, POWER_SUPPLY_CURRENT, 2.0, -0.7);
  Load(0, {0.7});
  Load(1, {0.4});
  calculation.AC = 1;
  region_parallel = 0.5;
  ASSERT_EQ(define_unknowns_to_power_supplies(1), 2);
  const double Lp[4] = {0.02, 0.005, 0.005, 0.03}, Rp[4] = {1.5, 0.25, 0.25, 2.0};
  for (int q = 0; q < 4; ++q) {
    circuit.power_supply_inductance[q] = Lp[q];
    circuit.power_supply_resistance[q] = Rp[q];
  }
  for (const Case &k : {Case{0, false, 1.0, 1.0}, Case{1, true, 0.05, 0.05}, Case{0, true, 0.05, 1.0},
                        Case{1, false, 0.05, 1.0}, Case{1, true, 1.0, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "sliding " << k.sliding << " rotor " << k.rotor << " factor " << k.factor);
    circuit.power_supplies[0].flags = k.rotor ? POWER_SUPPLY_IN_ROTOR : 0;
    calculation.sliding_motion = k.sliding;
    const double w = 2 * 3.141592653589793 * 50, h = 4.0, c = 0.01, v = k.row_slip * w;
    FullProfile p(2);
    std::vector<double> H(2 * p.index.size(), 0.0);
    H[2 * p.at(1, 1)] = h;
    H[2 * p.at(1, 1) + 1] = w * c;
    assemble_t_matrix_in_AC_by_circuit(H.data(), p.rp.data(), p.index.data(), w, k.factor);
    std::vector<double> rhs(4, 0.0);
    RHS_vector_in_AC_by_circuit(rhs.data(), w, k.factor);
    auto entry = [&](int i, int j) { return Cx(H[2 * p.at(i, j)], H[2 * p.at(i, j) + 1]); };
    EXPECT_NEAR(entry(2, 2).imag(), Rp[0] / v, 1e-15 * Rp[0] / v);
    const std::vector<Cx> x = solve({{entry(1, 1), entry(2, 1)}, {entry(2, 1), entry(2, 2)}},
                                    {Cx(rhs[0], rhs[1]), Cx(rhs[2], rhs[3])});
    // Reference: (h + j w c) a = f1 I + f2 Ic; V = Rp11 I + Rp12 Ic + j v (f1 a + Lp11 I + Lp12 Ic),
    // with Ic the path current of the current supply and v the supply row's frequency.
    const Cx j(0, 1), V = std::polar(5.0, 0.3), Ic = std::polar(2.0, -0.7) * 0.5;
    const Cx z = h + j * w * c;
    const std::vector<Cx> ref = solve({{z, -0.7}, {j * v * 0.7, Rp[0] + j * v * Lp[0]}},
                                      {0.4 * Ic, V - (Rp[1] + j * v * Lp[1]) * Ic});
    EXPECT_LT(std::abs(x[0] - ref[0]), 1e-12 * std::abs(ref[0]));
    EXPECT_LT(std::abs(x[1] - ref[1]), 1e-12 * std::abs(ref[1]));
  }
  calculation.sliding_motion = 0;
}

// A COIL-like series and a SUFCUR series on one supply under the phi option:
// each takes its own factors. The terminal's potential enters the supply row
// times dt (its load carries the node rows' weight, 1 here) and the supply's
// current its field rows as it is; the other series' load both rows alike.
// In AC runs the terminal's row holds the current balance over j w.
TEST_F(CircuitTerms, EachSeriesOfASupplyTakesItsOwnFactors) {
  Make(2, 1, {1, 1});
  circuit.field_sources[1]->type = SOURCE_SUFCUR;
  Supply(0, POWER_SUPPLY_VOLTAGE, 1.0);
  Load(0, {0.7, 0.0});
  Load(1, {0.0, 0.4});
  calculation.TRANSIENT = 1;
  const int phi_option = Phi_option;
  Phi_option = 1;
  ASSERT_EQ(define_unknowns_to_power_supplies(2), 3);
  theta_method = THETA_METHOD{};
  theta_method_theta = theta_method.theta = 0.75;
  set_theta_method(&theta_method);
  const double dt = 1e-3, th = 0.75;
  FullProfile p(3);
  std::vector<double> lower(p.index.size(), 0.0), upper(p.index.size(), 0.0);
  // Entry (3, j) of the supply row in lower, (j, 3) of field row j in upper.
  assemble_t_matrix_by_circuit_in_asymmetric(lower.data(), upper.data(), p.rp.data(), p.index.data(), dt);
  EXPECT_NEAR(lower[p.at(3, 1)], -th * 0.7, 1e-15);
  EXPECT_NEAR(upper[p.at(3, 1)], -th * 0.7, 1e-15);
  EXPECT_NEAR(lower[p.at(3, 2)], -th * 0.4 * dt, 1e-18);
  EXPECT_NEAR(upper[p.at(3, 2)], -th * 0.4, 1e-15);
  // The old level: the supply row's coupling of both series in R.
  std::fill(lower.begin(), lower.end(), 0.0);
  assemble_r_matrix_by_circuit(lower.data(), nullptr, p.rp.data(), p.index.data(), dt);
  EXPECT_NEAR(lower[p.at(3, 1)], -th * 0.7, 1e-15);
  EXPECT_NEAR(lower[p.at(3, 2)], -th * 0.4 * dt, 1e-18);
  calculation.TRANSIENT = 0;
  calculation.AC = 1;
  const double w = 2 * 3.141592653589793 * 50;
  std::vector<double> H(2 * p.index.size(), 0.0);
  assemble_t_matrix_in_AC_by_circuit(H.data(), p.rp.data(), p.index.data(), w, 1.0);
  EXPECT_NEAR(H[2 * p.at(3, 1)], -0.7, 1e-15);
  EXPECT_EQ(H[2 * p.at(3, 1) + 1], 0.0);
  EXPECT_EQ(H[2 * p.at(3, 2)], 0.0);
  EXPECT_NEAR(H[2 * p.at(3, 2) + 1], 0.4 / w, 1e-18);
  Phi_option = phi_option;
}

}  // namespace
