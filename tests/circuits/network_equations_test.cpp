#include <cmath>
#include <complex>
#include <string>

#include "core/allocate.h"
#include "network_support.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"

namespace {

using network_test::DenseSink;
using network_test::kcl_residual;
using network_test::kvl_residual;
using network_test::NetworkCase;
using network_test::Stepper;
using NetworkEquations = NetworkCase;
using NetworkEquationsDeath = NetworkCase;

constexpr double kPi = 3.14159265358979323846;

// Largest relative error of the RL step response i = V/R (1 - e^{-tR/L})
// over two time constants, stepped with dt. The printed voltages take the
// current rate as the step's difference quotient, so Kirchhoff's voltage
// law holds for them exactly when the network's theta is 1 (with theta 1/2
// it holds for the average of the two levels).
double rl_step_error(NetworkCase &c, double dt) {
  const double V = 10.0, R = 2.0, L = 0.5, tau = L / R;
  c.Read("VPS 1 1 2 1\nR 2 2 3 2.0\nL 3 3 1 0.5\nEND\n");
  c.Drive(1, c.Wave(V));
  Stepper s(0.0);
  double worst = 0.0;
  while (s.time() < 2.0 * tau - 1e-12) {
    s.step(dt);
    const double exact = V / R * (1.0 - std::exp(-s.time() / tau));
    worst = std::max(worst, std::fabs(c.E(2)->current - exact) / (V / R));
    EXPECT_LT(kcl_residual(), 1e-9);
    if (theta_network == 1.0) {
      EXPECT_LT(kvl_residual(), 1e-9);
    }
  }
  free_network();
  return worst;
}

TEST_F(NetworkEquations, RLStepFollowsTheExponentialAndConvergesWithTheStep) {
  const double coarse = rl_step_error(*this, 0.025), fine = rl_step_error(*this, 0.0125);
  EXPECT_LT(coarse, 0.01);
  EXPECT_LT(fine, coarse / 3.0);  // second order with theta 1/2
}

double rc_discharge_error(NetworkCase &c, double dt) {
  const double V0 = 100.0, R = 1000.0, C = 1e-6, tau = R * C;
  // The resistor's start voltage closes the loop with the charged capacitor.
  c.Read("C 1 1 2 1e-6\nR 2 2 1 1000\nSETV 1 100\nSETV 2 -100\nEND\n");
  Stepper s(0.0);
  double worst = 0.0;
  while (s.time() < 3.0 * tau - 1e-15) {
    s.step(dt);
    const double vc = V0 * std::exp(-s.time() / tau);
    worst = std::max(worst, std::fabs(c.E(1)->voltage - vc) / V0);
    worst = std::max(worst, std::fabs(c.E(2)->current - vc / R) / (V0 / R));
    EXPECT_LT(kvl_residual(), 1e-9 * V0);
  }
  free_network();
  return worst;
}

// The start vector holds the capacitor's voltage but no loop current, so the
// discharge current jumps at the start: the L-stable theta 1 steps it.
TEST_F(NetworkEquations, RCDischargeDecaysWithTheTimeConstant) {
  theta_network = 1.0;
  const double coarse = rc_discharge_error(*this, 2e-5), fine = rc_discharge_error(*this, 1e-5);
  EXPECT_LT(coarse, 0.01);
  EXPECT_NEAR(coarse / fine, 2.0, 0.2);
}

TEST_F(NetworkEquations, BackwardEulerRLIsFirstOrder) {
  theta_network = 1.0;
  const double coarse = rl_step_error(*this, 0.0025), fine = rl_step_error(*this, 0.00125);
  EXPECT_LT(coarse, 0.01);
  EXPECT_NEAR(coarse / fine, 2.0, 0.2);
}

TEST_F(NetworkEquations, ACCurrentOfSeriesRLIsVOverImpedance) {
  const double R = 3.0, L = 0.01, f = 50.0, w = 2.0 * kPi * f, a = 230.0, p = 0.3;
  Read("VPS 1 1 2 1\nR 2 2 3 3.0\nL 3 3 4 0.01\nC 4 4 1 1e-3\nEND\n");
  Drive(1, Phasor(a, p));
  construct_network(nullptr, false);
  const int n = define_unknowns_to_network(0, false);
  DenseSink H(n);
  assemble_t_matrix_in_AC_by_network(H, w, 1.0);
  std::vector<double> rhs(2 * n, 0.0);
  RHS_vector_in_AC_by_network(rhs.data(), w, 1.0);
  std::vector<std::complex<double>> b(n);
  for (int k = 0; k < n; k++) b[k] = {rhs[2 * k], rhs[2 * k + 1]};
  const auto x = H.solve(b);
  const std::complex<double> j(0.0, 1.0), V = std::polar(a, p);
  const std::complex<double> expected = V / (R + j * w * L + 1.0 / (j * w * 1e-3));
  const std::complex<double> I = x[E(2)->current_potential[0].no - 1] * E(2)->current_potential[0].coefficient;
  EXPECT_NEAR(std::abs(I), std::abs(expected), 1e-9 * std::abs(expected));
  EXPECT_NEAR(std::arg(I), std::arg(expected), 1e-9);
  // The capacitor's voltage phasor: V_C = -I / (j w C).
  const std::complex<double> vc = x[E(4)->voltage_potential.no - 1];
  EXPECT_NEAR(std::abs(vc + I / (j * w * 1e-3)), 0.0, 1e-9 * std::abs(vc));
}

// Without sources, the old-level right-hand side is R x_old: the matrix form
// and the vector form of the old level agree for any previous solution.
TEST_F(NetworkEquations, OldLevelMatrixReproducesTheOldLevelRightHandSide) {
  theta_network = 0.6;
  theta_method_theta = 0.7;
  Read("R 1 1 2 3\nL 2 2 3 0.2\nC 3 3 1 1e-3\nL 4 2 4 0.5\nR 5 4 1 7\nC 6 4 3 2e-3\nM 7 2 4 0.1\nEND\n");
  construct_network(nullptr, false);
  const int n = define_unknowns_to_network(0, false);
  const double dt = 1e-3;
  DenseSink R(n);
  assemble_r_matrix_by_network(R, dt, false);
  std::vector<double> x(n), rhs(n, 0.0);
  for (int k = 0; k < n; k++) x[k] = std::sin(1.0 + 3.7 * k);
  RHS_vector_by_network(rhs.data(), x.data(), 0.5, dt, 0.0);
  for (int i = 1; i <= n; i++) {
    double rx = 0.0;
    for (int j = 1; j <= n; j++) rx += R.at(i, j).real() * x[j - 1];
    EXPECT_NEAR(rx, rhs[i - 1], 1e-12 * (1.0 + std::fabs(rx))) << "row " << i;
  }
}

// Wheatstone bridge: source 10 V on node 1 (node 4 at 0), R1 1-2 = 1,
// R2 1-3 = 2, R3 2-4 = 2, R4 3-4 = 1, R5 2-3 = 1. Node analysis by hand:
// node 2: (10 - v2)/1 = v2/2 + (v2 - v3)/1, node 3: (10 - v3)/2 + (v2 - v3) = v3/1
// gives 5 v2 - 2 v3 = 20 and -2 v2 + 5 v3 = 10: v2 = 120/21, v3 = 90/21.
TEST_F(NetworkEquations, StaticBridgeGivesTheHandComputedCurrents) {
  Read("VPS 9 4 1 1\nR 1 1 2 1\nR 2 1 3 2\nR 3 2 4 2\nR 4 3 4 1\nR 5 2 3 1\nL 6 4 5 1\nC 7 5 4 1\nEND\n");
  Drive(9, Wave(10.0));
  construct_network(nullptr, false);
  const double v2 = 120.0 / 21.0, v3 = 90.0 / 21.0;
  network_element_currents(0.0, nullptr, true);
  network_element_voltage(0.0, nullptr, nullptr, true);
  EXPECT_NEAR(E(1)->current, (10.0 - v2) / 1.0, 1e-12);
  EXPECT_NEAR(E(2)->current, (10.0 - v3) / 2.0, 1e-12);
  EXPECT_NEAR(E(3)->current, v2 / 2.0, 1e-12);
  EXPECT_NEAR(E(4)->current, v3 / 1.0, 1e-12);
  EXPECT_NEAR(E(5)->current, v2 - v3, 1e-12);
  EXPECT_EQ(E(6)->current, 0.0);  // the capacitor is open in a static solve
  EXPECT_EQ(E(7)->current, 0.0);
  EXPECT_LT(kcl_residual(), 1e-9);
  EXPECT_LT(kvl_residual(), 1e-9);
}

TEST_F(NetworkEquations, StaticOffSwitchIsOpenAndCurrentSourceVoltageClosesItsLoop) {
  Read("CPS 1 1 2 1\nR 2 2 1 5\nSWITCH 3 1 2 0.001 1e9\n1 0 0 0\n1 2\nEND\n");
  Drive(1, Wave(2.0));
  construct_network(nullptr, false);
  network_element_currents(0.5, nullptr, true);  // switch off: all through R
  network_element_voltage(0.5, nullptr, nullptr, true);
  EXPECT_NEAR(E(2)->current, 2.0, 1e-12);
  EXPECT_EQ(E(3)->current, 0.0);
  EXPECT_NEAR(E(1)->voltage, 10.0, 1e-12);  // R I
  network_element_currents(1.5, nullptr, true);  // switch on: divides by resistance
  EXPECT_NEAR(E(2)->current, 2.0 * 0.001 / 5.001, 1e-12);
  EXPECT_LT(kcl_residual(), 1e-9);
}

TEST_F(NetworkEquations, StaticDiodeIteratesToTheForwardBranch) {
  Read("VPS 1 1 2 1\nR 2 2 3 10\nD2 3 3 1 0.05 1e-9\nEND\n");
  Drive(1, Wave(5.0));
  calculation.nonlinear_network = 1;
  construct_network(nullptr, false);
  network_element_currents(0.0, nullptr, true);
  network_element_voltage(0.0, nullptr, nullptr, true);
  const double i = E(2)->current;
  // 5 = 10 i + 0.05 ln((i + I0)/I0)
  EXPECT_NEAR(5.0 - 10.0 * i - 0.05 * std::log((i + 1e-9) / 1e-9), 0.0, 1e-9);
  EXPECT_LT(kvl_residual(), 1e-9);
}

TEST_F(NetworkEquationsDeath, StaticLoopWithoutResistanceStops) {
  Read("VPS 1 1 2 1\nL 2 2 1 1\nEND\n");
  Drive(1, Wave(5.0));
  construct_network(nullptr, false);
  EXPECT_EXIT(network_element_currents(0.0, nullptr, true), testing::ExitedWithCode(1),
              "static network is singular: no resistance limits the current in the loop of network element ID=2");
}

// A switch opens at 10 ms in a source-resistor-inductor loop: the current
// rises towards V/R while closed and falls to nearly zero once open (the
// open loop's time constant is far below the step: the L-stable theta 1).
TEST_F(NetworkEquations, SwitchOpeningStopsTheCurrent) {
  theta_network = 1.0;
  Read("VPS 1 1 2 1\nR 2 2 3 1\nL 3 3 4 1e-3\nSWITCH 4 4 1 1e-6 1e6\n1 0 0 0\n0 0.01\nEND\n");
  Drive(1, Wave(1.0));
  Stepper s(0.0);
  double closed_current = 0.0;
  while (s.time() < 0.02 - 1e-12) {
    s.step(1e-4);
    if (std::fabs(s.time() - 0.01) < 1e-9) closed_current = E(2)->current;
    EXPECT_LT(kcl_residual(), 1e-9);
  }
  EXPECT_NEAR(closed_current, 1.0 - std::exp(-10.0), 1e-3);  // tau = 1 ms
  EXPECT_LT(std::fabs(E(2)->current), 1e-5);
}

// A half-wave rectifier: a sine source, a diode (forward 1 mOhm, reverse
// 1 MOhm) and a 10 Ohm load conduct only while the source is positive.
TEST_F(NetworkEquations, DiodeRectifierConductsOneWay) {
  Read("VPS 1 1 2 1\nD1 2 2 3 1e-3 1e6\nR 3 3 1 10\nEND\n");
  Drive(1, Wave(0.0, 10.0, 0.02));
  ASSERT_EQ(calculation.nonlinear_network, 1);
  Stepper s(0.0);
  while (s.time() < 0.04 - 1e-12) {
    s.step(2e-4);
    const double v = 10.0 * std::sin(2.0 * kPi * s.time() / 0.02);
    const double i = E(3)->current;
    if (v > 0.0)
      EXPECT_NEAR(i, v / 10.001, 1e-9 + 1e-6 * std::fabs(v)) << s.time();
    else
      EXPECT_NEAR(i, v / (10.0 + 1e6), 1e-9) << s.time();
    EXPECT_LT(kvl_residual(), 1e-9);
  }
}

}  // namespace

namespace {

// The load factors a sink receives, for the coupling of a coil series.
class LoadRecorder : public NetworkMatrixSink {
 public:
  void add(const NetworkPotential &, const NetworkPotential &, double, double) override {}
  void add_load(const NetworkPotential &, const _FIELD_SOURCE *, double re, double im) override {
    loads.emplace_back(re, im);
    columns.push_back(re);
  }
  // The series' rows take row, the field rows column.
  void add_load_split(const NetworkPotential &, const _FIELD_SOURCE *, double row, double column) override {
    loads.emplace_back(row, 0.0);
    columns.push_back(column);
  }
  std::vector<std::complex<double>> loads;
  std::vector<double> columns;
};

}  // namespace

// A surface-current series loads only its terminal unknowns. Under the phi
// option its terminal unknown is the potential itself, not its time
// integral: the loop row takes it times the step length (-theta dt G), and
// its old flux G . x leaves the loop row; the field rows take the loop's
// current times the step in the charge rows of the dielectric forms (-theta
// dt G, dt ((1 - theta) I_old + theta I_new) G) and as it is in the current
// rows of a steady-current run (-theta G, ((1 - theta) I_old + theta I_new)
// G); 1/(j w) in AC runs. Otherwise -theta G both ways,
// ((1 - theta) I_old + theta I_new) G and -1.
TEST_F(NetworkEquations, SurfaceCurrentSeriesTakesTheStepLengthUnderThePhiOption) {
  const double dt = 1e-3, w = 100.0, th = theta_method_theta, I = 3.0, V = 2.0;
  Read("VPS 1 1 2 1\nR 2 2 1 1.0\nEND\n");
  Drive(1, Wave(V));
  // A series of its own: no resistance, no coil inductances.
  double *resistances = field_sources.resistances, *inductance = field_sources.inductance;
  field_sources.resistances = field_sources.inductance = nullptr;
  _FIELD_SOURCE source{};
  source.type = SOURCE_SUFCUR;
  source.load_vector = allocate_sparse_vector(1);
  source.load_vector->index[0] = 0;  // the terminal unknown, number 1
  source.load_vector->values[0] = 1.0;
  E(2)->type = NETWORK_FEM;
  E(2)->source = &source;
  construct_network(nullptr, false);
  const int n = define_unknowns_to_network(1, false);
  ASSERT_EQ(n, 2);
  const int u = E(2)->current_potential.front().no;
  const int dielectric = calculation.dielectric;
  const struct {
    int phi, dielectric;
  } forms[] = {{0, 0}, {1, 1}, {1, 0}};
  for (const auto &form : forms) {
    SCOPED_TRACE(form.phi * 10 + form.dielectric);
    Phi_option = form.phi;
    calculation.dielectric = form.dielectric;
    const double a = form.phi != 0 ? dt : 1.0, b = form.phi != 0 && form.dielectric != 0 ? dt : 1.0;
    const int phi = form.phi;
    LoadRecorder T, H;
    assemble_t_matrix_by_network(T, dt);
    assemble_t_matrix_in_AC_by_network(H, w, 1.0);
    ASSERT_EQ(T.loads.size(), 1u);
    ASSERT_EQ(H.loads.size(), 1u);
    EXPECT_DOUBLE_EQ(T.loads[0].real(), -th * a);
    EXPECT_DOUBLE_EQ(T.columns[0], -th * b);
    EXPECT_EQ(H.loads[0], phi != 0 ? std::complex<double>(0.0, 1.0 / w) : std::complex<double>(-1.0, 0.0));
    // Old level with the loop current I and the terminal value 5, then the
    // new level (no current source: no known new current).
    std::vector<double> x = {5.0, 0.0}, rhs(n, 0.0);
    x[u - 1] = I;
    RHS_vector_by_network(rhs.data(), x.data(), 0.0, dt, 0.0);
    post_RHS_vector_by_network(rhs.data(), dt, dt);
    EXPECT_NEAR(rhs[0], b * (1.0 - th) * I, 1e-15);
    // The loop row: theta times the source's old and new voltage terms and
    // minus the old flux.
    const double flux = phi != 0 ? 0.0 : 5.0;
    const double old_level = dt * (1.0 - theta_network) * V, new_level = dt * theta_network * V;
    EXPECT_NEAR(rhs[u - 1], th * (-flux - old_level - new_level), 1e-12);
  }
  Phi_option = 0;
  calculation.dielectric = dielectric;
  free_sparse_vector(source.load_vector);
  FREE(&source.circuit_parm, "data->circuit_parm");
  field_sources.resistances = resistances;
  field_sources.inductance = inductance;
}

namespace {

// A dense real matrix of full storage: symmetric terms go to both triangles,
// split load couplings take their row value in the series' rows and their
// column value in the field rows.
class FullSink : public NetworkMatrixSink {
 public:
  explicit FullSink(int n) : n_(n), a_(static_cast<size_t>(n) * n, 0.0) {}
  void add(const NetworkPotential &p, const NetworkPotential &q, double re, double) override {
    for (const _VARIABLE &a : p)
      for (const _VARIABLE &b : q) {
        at(a.no, b.no) += re * a.coefficient * b.coefficient;
        if (&p != &q) at(b.no, a.no) += re * a.coefficient * b.coefficient;
      }
  }
  void add_load(const NetworkPotential &p, const _FIELD_SOURCE *s, double re, double) override {
    add_load_split(p, s, re, re);
  }
  void add_load_split(const NetworkPotential &p, const _FIELD_SOURCE *s, double row, double column) override {
    const SPARSE_VECTOR *g = s->load_vector;
    for (const _VARIABLE &v : p)
      for (int k = 0; k < g->count; k++) {
        at(v.no, g->index[k] + 1) += row * v.coefficient * g->values[k];
        at(g->index[k] + 1, v.no) += column * v.coefficient * g->values[k];
      }
  }
  double &at(int i, int j) { return a_[static_cast<size_t>(i - 1) * n_ + (j - 1)]; }

 private:
  int n_;
  std::vector<double> a_;
};

}  // namespace

// The old-level matrix of a network with a field series is what the old-level
// right-hand side takes from the previous solution (that right-hand side at x
// less at x = 0, the sources cancelling), in every row: the series' loop row
// takes -theta G . x (none for a surface-current series under the phi
// option), the field rows (1 - theta) G I. A symmetric coupling would fail
// the field rows.
TEST_F(NetworkEquations, OldLevelMatrixWithAFieldSeriesIsTheRightHandSidesPartInX) {
  theta_network = 0.6;
  theta_method_theta = 0.7;
  const double dt = 1e-3;
  Read("VPS 1 1 2 1\nR 2 2 3 1.5\nR 3 3 4 1.0\nL 4 4 1 0.2\nEND\n");  // element 3 becomes the series
  Drive(1, Wave(2.0));
  double *resistances = field_sources.resistances, *inductance = field_sources.inductance;
  double series_resistance[1] = {0.3};
  field_sources.resistances = series_resistance;
  field_sources.inductance = nullptr;
  _FIELD_SOURCE source{};
  source.load_vector = allocate_sparse_vector(2);
  source.load_vector->index[0] = 0;
  source.load_vector->index[1] = 2;
  source.load_vector->values[0] = 1.25;
  source.load_vector->values[1] = -0.5;
  E(3)->type = NETWORK_FEM;
  E(3)->source = &source;
  construct_network(nullptr, false);
  const int fields = 3, n = define_unknowns_to_network(fields, false);
  for (auto [type, phi] : {std::pair{SOURCE_SDEFCOIL, 0}, std::pair{SOURCE_SUFCUR, 1}}) {
    SCOPED_TRACE(phi);
    source.type = type;
    Phi_option = phi;
    FullSink R(n);
    assemble_r_matrix_by_network(R, dt, false);
    std::vector<double> x(n), zero(n, 0.0), at_x(n, 0.0), at_zero(n, 0.0);
    for (int k = 0; k < n; k++) x[k] = std::sin(1.0 + 3.7 * k);
    RHS_vector_by_network(at_zero.data(), zero.data(), 0.5, dt, 0.0);
    RHS_vector_by_network(at_x.data(), x.data(), 0.5, dt, 0.0);
    for (int i = 1; i <= n; i++) {
      double rx = 0.0;
      for (int j = 1; j <= n; j++) rx += R.at(i, j) * x[j - 1];
      const double expected = at_x[i - 1] - at_zero[i - 1];
      EXPECT_NEAR(rx, expected, 1e-12 * (1.0 + std::fabs(expected))) << "row " << i;
    }
  }
  Phi_option = 0;
  free_sparse_vector(source.load_vector);
  FREE(&source.circuit_parm, "data->circuit_parm");
  field_sources.resistances = resistances;
  field_sources.inductance = inductance;
}
