// Iron loss from flux-density records: the Bmax and min-max methods against
// the analytic loss of sinusoidal flux densities, the pairing of turning
// points into loops, the harmonic formulas, and the lamination column
// against the loss of a conducting sheet in a sinusoidal field and against
// the column of the same law written another way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/output_controls.h"
#include "materials/anisotropic_laws.h"
#include "materials/b_h_curve.h"
#include "materials/iron_loss_parameters.h"
#include "materials/materials_fixture.h"
#include "materials/t_depend_b_h_curves.h"
#include "quantities/iron_loss.h"
#include "quantities/lamination_1D.h"
#include "quantities_fixture.h"
#include "solvers/matrix_dumps.h"

namespace {

constexpr double PI = 3.141592653589793;

// Loss parameters per unit mass (Bmax method) or per unit volume (min-max).
LOSS_PROPERTY loss(double md, const double Ke[3], const double Kh[3], bool per_volume) {
  LOSS_PROPERTY p{};
  p.coordinate = &GLOBAL_COORD;
  p.MASS_DENSITY = md;
  for (int c = 0; c < 3; ++c) p.Ke[c] = Ke[c], p.Kh[c] = Kh[c];
  if (per_volume) Ke_density(&p), Kh_density(&p);
  return p;
}

// One interval of n steps of B(t) for element 0; returns (E, H) of volume V.
std::pair<double, double> interval(int method, const LOSS_PROPERTY &p, int n, double T, double V,
                                   const std::function<void(double, double *)> &B) {
  print_out.IRON_LOSS = method;
  allocate_iron_loss_state(1, 1);
  const double dt = T / n;
  for (int k = 1; k <= n; ++k) {
    double u[3];
    B(k * dt, u);
    record_iron_loss_values(0, u, k, 1.0 / (dt * dt), &p);
  }
  double E, H;
  element_iron_losses(0, 1, &p, V, T, n, &E, &H);
  free_iron_loss();
  print_out.IRON_LOSS = 0;
  return {E, H};
}

}  // namespace

TEST(IronLossFormulas, BmaxAndHarmonicFormulas) {
  iron_loss_calc = {1, 50.0, 1.5, 2.0, 1.8};
  const double Ke[3] = {2.0, 3.0, 5.0}, Kh[3] = {7.0, 11.0, 13.0};
  const LOSS_PROPERTY p = loss(7650.0, Ke, Kh, false);
  const double A[3] = {1.2, 0.5, 0.3};
  EXPECT_NEAR(eddy_current_loss_Bmax(A, &p), 7650.0 * std::pow(50.0, 1.5) * (2.0 * 1.44 + 3.0 * 0.25), 1e-9);
  EXPECT_NEAR(hysteresis_loss_Bmax(A, &p),
              7650.0 * 50.0 * (7.0 * std::pow(1.2, 1.8) + 11.0 * std::pow(0.5, 1.8) + 13.0 * std::pow(0.3, 1.8)),
              1e-9);
  // Harmonic 3 of peak components (x: 0.6 + 0.8j, y: 0.5j, z: 0.2): the z
  // component carries no eddy-current loss.
  const double c[6] = {0.6, 0.8, 0.0, 0.5, 0.2, 0.0};
  EXPECT_NEAR(eddy_current_loss_fft(c, 3, &p), 7650.0 * 9.0 * 2500.0 * (1.0 * 2.0 + 0.25 * 3.0), 1e-6);
  EXPECT_NEAR(hysteresis_loss_fft(c, 3, &p), 3.0 * 7650.0 * 50.0 * (1.0 * 7.0 + 0.25 * 11.0 + 0.04 * 13.0), 1e-6);
  iron_loss_calc = {};
}

// The loss densities a run takes for one harmonic of a stored period: a
// pure sinusoid B_c(t) = Bm_c sin(2 pi fh t + phi_c) of the harmonic's
// frequency fh has the peak phasor Bm_c (sin phi_c, -cos phi_c), and its
// loss is the law with exponents 2 at fh: MD fh^2 sum Ke_c Bm_c^2 over x, y
// and MD fh sum Kh_c Bm_c^2, whatever the phases, with the mass density
// taken once whether the coefficients are stored per unit mass (IRON_LOSS 1)
// or per unit volume (IRON_LOSS 2).
TEST(IronLossFormulas, HarmonicOfASinusoidGivesTheLossLaw) {
  const double md = 7650.0, Ke[3] = {4.0e-5, 2.0e-5, 9.0}, Kh[3] = {0.02, 0.03, 0.05};
  const double Bm[3] = {1.5, 0.8, 0.3};
  iron_loss_calc = {1, 50.0, 1.7, 1.9, 1.6};  // the run's own law plays no part here
  struct Case {
    int method;
    double fh;
    double phi[3];
  };
  const Case cases[] = {
      {1, 150.0, {0.0, 0.0, 0.0}},
      {1, 350.0, {0.3, PI / 2.0, 2.0}},
      {2, 150.0, {0.0, 0.0, 0.0}},
      {2, 50.0, {PI, -1.1, 0.7}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::Message() << "IRON_LOSS " << k.method << ", fh " << k.fh);
    print_out.IRON_LOSS = k.method;
    const LOSS_PROPERTY p = loss(md, Ke, Kh, k.method != 1);
    double c[6];
    for (int a = 0; a < 3; ++a) c[2 * a] = Bm[a] * std::sin(k.phi[a]), c[2 * a + 1] = -Bm[a] * std::cos(k.phi[a]);
    double eddy = -1.0, hysteresis = -1.0;
    harmonic_iron_losses(c, k.fh, &p, &eddy, &hysteresis);
    const double E0 = md * k.fh * k.fh * (Ke[0] * Bm[0] * Bm[0] + Ke[1] * Bm[1] * Bm[1]);
    const double H0 = md * k.fh * (Kh[0] * Bm[0] * Bm[0] + Kh[1] * Bm[1] * Bm[1] + Kh[2] * Bm[2] * Bm[2]);
    EXPECT_NEAR(eddy, E0, 1e-12 * E0);
    EXPECT_NEAR(hysteresis, H0, 1e-12 * H0);
  }
  print_out.IRON_LOSS = 0;
  iron_loss_calc = {};
}

// B_c = Bm_c sin(w t + phi_c) on all three axes, exponents 2: the Bmax
// method gives MD (f^2 sum Ke_c Bm_c^2 over x, y + f sum Kh_c Bm_c^2), and
// the min-max method, with the coefficients per unit volume, the same (its
// eddy-current term from the mean squared rate, its hysteresis term from the
// one major loop per axis).
TEST(IronLossMethods, SinusoidalFluxDensityGivesTheAnalyticLoss) {
  const double f = 50.0, T = 1.0 / f, w = 2.0 * PI * f, V = 2.0e-3, md = 7650.0;
  const double Bm[3] = {1.5, 0.8, 0.3}, phi[3] = {0.0, PI / 2.0, PI};
  const double Ke[3] = {4.0e-5, 2.0e-5, 9.0}, Kh[3] = {0.02, 0.03, 0.05};
  iron_loss_calc = {1, f, 2.0, 2.0, 2.0};
  const double E0 = md * f * f * (Ke[0] * Bm[0] * Bm[0] + Ke[1] * Bm[1] * Bm[1]) * V;
  const double H0 = md * f * (Kh[0] * Bm[0] * Bm[0] + Kh[1] * Bm[1] * Bm[1] + Kh[2] * Bm[2] * Bm[2]) * V;
  const auto B = [&](double t, double *u) {
    for (int c = 0; c < 3; ++c) u[c] = Bm[c] * std::sin(w * t + phi[c]);
  };
  const int n = 2000;
  const auto [E1, H1] = interval(1, loss(md, Ke, Kh, false), n, T, V, B);
  EXPECT_NEAR(E1, E0, 1e-6 * E0);
  EXPECT_NEAR(H1, H0, 1e-6 * H0);
  const auto [E2, H2] = interval(2, loss(md, Ke, Kh, true), n, T, V, B);
  // n - 1 rates of the n steps of the interval: a relative error of order 1/n.
  EXPECT_NEAR(E2, E0, 2.0 / n * E0);
  EXPECT_NEAR(H2, H0, 1e-9 * H0);
  // IRON_LOSS -2: the eddy-current term of the normal component alone, with Ke_x.
  const auto [E3, H3] = interval(-2, loss(md, Ke, Kh, true), n, T, V, B);
  EXPECT_NEAR(E3, md * f * f * Ke[0] * Bm[2] * Bm[2] * V, 2.0 / n * E3);
  EXPECT_NEAR(H3, H0, 1e-9 * H0);
  iron_loss_calc = {};
}

// Loops of one component over an interval of period 1 and volume 1 with
// Kh = 1 (per volume): the sum of (range / 2)^2 of the loops.
TEST(IronLossMethods, TurningPointsPairIntoLoops) {
  struct Case {
    std::vector<double> values;
    double loops;
  };
  const Case cases[] = {
      {{0.0, 1.0, -0.5, 0.5, -1.0, 0.0}, 1.0 + 0.25},  // a major and a minor loop
      {{0.2, 0.5, 1.0}, 0.0},                           // only rising: no loop
      {{0.2, 0.5, 1.0, 0.4, -0.3}, 0.16},               // one turning point: start - peak
      {{-0.2, 0.5, 1.0, 0.4, -0.6}, 0.64},              // the last value lies beyond the start
      {{0.0, 1.0, 0.0, -1.0, 0.0, 1.0, 0.0, -1.0, 0.0}, 2.0},  // two periods of a triangle
  };
  iron_loss_calc = {};
  const double Ke[3] = {1.0, 1.0, 1.0}, Kh[3] = {1.0, 0.0, 0.0};
  LOSS_PROPERTY p = loss(1.0, Ke, Kh, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    print_out.IRON_LOSS = 2;
    allocate_iron_loss_state(1, 1);
    for (size_t k = 0; k < c.values.size(); ++k) {
      const double u[3] = {c.values[k], 0.0, 0.0};
      record_iron_loss_values(0, u, static_cast<int>(k) + 1, 1.0, &p);
    }
    double E, H;
    element_iron_losses(0, 1, &p, 1.0, 1.0, static_cast<int>(c.values.size()), &E, &H);
    EXPECT_NEAR(H, c.loops, 1e-12);
    free_iron_loss();
  }
  print_out.IRON_LOSS = 0;
}

// A period of n samples B_k = sin(2 pi k / n + phi), Kh = 1 per volume, T
// = 1: its one loop is the range of the samples, so the hysteresis loss is
// ((max B_k - min B_k) / 2)^2 (at least cos^2(pi / n) of the loss Kh Bm^2 / T
// of the sinusoid itself) whatever the phase. Below the fewest steps that the
// input admits some phase hides an extreme at the period's ends, where no
// turning point is taken, and the loss falls far short of it.
TEST(IronLossMethods, MinMaxLossOfASampledSinusoidIsItsSampledRange) {
  const double Ke[3] = {1.0, 1.0, 1.0}, Kh[3] = {1.0, 0.0, 0.0};
  const LOSS_PROPERTY p = loss(1.0, Ke, Kh, true);
  const int phases = 36;
  for (int n = 2; n <= 2 * min_max_steps_a_period; ++n) {
    SCOPED_TRACE(::testing::Message() << n << " steps a period");
    double worst = 0.0;
    for (int j = 0; j < phases; ++j) {
      const double phi = 2.0 * PI * j / phases;
      double hi = -2.0, lo = 2.0;
      for (int k = 1; k <= n; ++k) {
        const double b = std::sin(2.0 * PI * k / n + phi);
        hi = std::max(hi, b), lo = std::min(lo, b);
      }
      const double H = interval(2, p, n, 1.0, 1.0, [&](double t, double *u) {
                         u[0] = std::sin(2.0 * PI * t + phi), u[1] = u[2] = 0.0;
                       }).second;
      worst = std::max(worst, std::abs(H - (hi - lo) * (hi - lo) / 4.0));
    }
    if (n >= min_max_steps_a_period)
      EXPECT_LT(worst, 1e-9);
    else
      EXPECT_GT(worst, 0.5);
  }
}

// A one-step interval has no rate: no eddy-current loss, and no division by zero.
TEST(IronLossMethods, OneStepIntervalIsFinite) {
  const double Ke[3] = {1.0, 1.0, 1.0}, Kh[3] = {1.0, 1.0, 1.0};
  const auto [E, H] = interval(2, loss(1.0, Ke, Kh, true), 1, 0.01, 1.0, [](double, double *u) {
    u[0] = 1.0, u[1] = 0.5, u[2] = 0.0;
  });
  EXPECT_EQ(E, 0.0);
  EXPECT_EQ(H, 0.0);
}

// A sheet of thickness d and conductivity sigma in the sinusoidal mean flux
// density Bm sin(w t): the mean loss per volume is sigma d^2 w^2 Bm^2 / 24
// times F(x) = (3/x) (sinh x - sin x) / (cosh x - cos x), x = d / delta,
// delta = sqrt(2 / (w mu sigma)): the classical value at low frequency, the
// skin-limited sigma d delta w^2 Bm^2 / 8 at high frequency.
TEST(LaminationColumn, SheetLossFollowsTheDiffusionSolution) {
  qvq::ensure_types();
  const double d = 0.35e-3, sigma = 2.0e6, mu_r = 1000.0, Bm = 1.2;
  qvq::Material m(1, mu_r, sigma);
  qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m);
  struct Case {
    double x;
    int type;
    double tolerance;
  };
  const Case cases[] = {{0.05, 1, 0.02}, {0.05, 0, 0.02}, {1.0, 1, 0.02}, {3.0, 0, 0.02}, {8.0, 1, 0.02}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // The frequency that gives d / delta = x for this sheet.
    const double omega = 2.0 * c.x * c.x / (d * d * mu_r * MU0 * sigma);
    LAMINATION_COLUMN column{d, sigma, c.type, &m.m, &el.e};
    const int n = 4000, periods = 4;
    const double dt = 2.0 * PI / omega / n;
    std::vector<double> a(LAMINATION_VALUES, 0.0);
    double energy = 0.0;
    for (int k = 1; k <= n * periods; ++k) {
      const double B[2] = {0.0, Bm * std::sin(omega * k * dt)};
      const double S = lamination_column_step(column, a.data(), B, dt);
      if (k > n * (periods - 1)) energy += S * dt;
    }
    const double per_volume = energy / (n * dt) / (d / 2.0);
    const double x = c.x;
    const double F = 3.0 / x * (std::sinh(x) - std::sin(x)) / (std::cosh(x) - std::cos(x));
    const double expected = sigma * d * d * omega * omega * Bm * Bm / 24.0 * F;
    EXPECT_NEAR(per_volume, expected, c.tolerance * expected);
  }
}

// Without conductivity the column follows the boundary value at once (the
// linear profile from the surface value to 0) and has no loss.
TEST(LaminationColumn, NonConductingSheetHasNoLoss) {
  qvq::ensure_types();
  qvq::Material m(1, 500.0, 0.0);
  qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m);
  const double d = 1e-3;
  LAMINATION_COLUMN column{d, 0.0, 0, &m.m, &el.e};
  std::vector<double> a(LAMINATION_VALUES, 0.0);
  const double B[2] = {0.4, -0.7};
  EXPECT_EQ(lamination_column_step(column, a.data(), B, 1e-3), 0.0);
  for (int k = 0; k <= LAMINATION_ELEMENTS; ++k) {
    const double s = 1.0 - static_cast<double>(k) / LAMINATION_ELEMENTS;
    EXPECT_NEAR(a[2 * k], B[1] * d / 2 * s, 1e-12);
    EXPECT_NEAR(a[2 * k + 1], -B[0] * d / 2 * s, 1e-12);
  }
}

// The sparse form of the column systems, solved by the one-dimensional
// solver entry, gives the columns of the block elimination (the incomplete
// factor of the column's band is exact), and each solve appends its system
// to the Matrix Market dumps of the run directory.
TEST(LaminationColumn, SparseSolverEntryGivesTheEliminationColumn) {
  qvq::ensure_types();
  qvq::Material m(1, 500.0, 2.0e6);
  qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m);
  char dir[] = "/tmp/qv_lamination_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string prefix = std::string(dir) + "/";
  char *saved = run_directory;
  run_directory = prefix.data();
  reset_matrix_dumps();
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    LAMINATION_COLUMN column{0.5e-3, 2.0e6, type, &m.m, &el.e};
    std::vector<double> a(LAMINATION_VALUES, 0.0), b(LAMINATION_VALUES, 0.0);
    for (int k = 1; k <= 8; ++k) {
      const double B[2] = {0.3 * std::cos(0.7 * k), 1.2 * std::sin(0.7 * k)};
      const double Sa = lamination_column_step(column, a.data(), B, 2e-4, LAMINATION_DIRECT);
      const double Sb = lamination_column_step(column, b.data(), B, 2e-4, LAMINATION_SPARSE);
      EXPECT_NEAR(Sb, Sa, 1e-9 * Sa);
      for (int j = 0; j < LAMINATION_VALUES; ++j) EXPECT_NEAR(b[j], a[j], 1e-9 * std::fabs(B[1]) * 0.5e-3);
    }
  }
  free_1D_eddy_current_analysis();
  run_directory = saved;
  std::ifstream dump(prefix + "RHS_mm.mtx");
  int headers = 0;
  for (std::string line; std::getline(dump, line);) headers += line.rfind("%%MatrixMarket", 0) == 0;
  EXPECT_EQ(headers, 1);  // the first system only, not one per solve
  std::string cmd = "rm -rf " + std::string(dir);
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

namespace {

// Laws of the failure cases, in the sheet plane: none (H = 0 and no slope:
// with no conductivity the column has no equations), a NaN law, and a law
// whose tangent does not fit it.
void no_law(const _MAT_PROPERTY *, const double *, const _V_ELEMENT *, double, double, double, double *H,
            double G[3][3]) {
  for (int i = 0; i < 3; ++i) {
    H[i] = 0.0;
    for (int j = 0; j < 3; ++j) G[i][j] = 0.0;
  }
}

void nan_law(const _MAT_PROPERTY *, const double *, const _V_ELEMENT *, double, double, double, double *H,
             double G[3][3]) {
  for (int i = 0; i < 3; ++i) {
    H[i] = std::nan("");
    for (int j = 0; j < 3; ++j) G[i][j] = i == j ? 1.0 : 0.0;
  }
}

// H = nu B with a tangent twenty times too steep: the iteration creeps
// towards the solution by a twentieth of the distance per step.
void steep_tangent_law(const _MAT_PROPERTY *, const double *B, const _V_ELEMENT *, double, double, double, double *H,
                       double G[3][3]) {
  const double nu = 800.0;
  for (int i = 0; i < 3; ++i) {
    H[i] = nu * B[i];
    for (int j = 0; j < 3; ++j) G[i][j] = i == j ? 20.0 * nu : 0.0;
  }
}

}  // namespace

// A column step that fails says how: a singular system or a law that gives
// no numbers leaves the column as it was and adds no loss; a Newton
// iteration that runs out keeps its last iterate. Either solver entry. The
// element's step in a run is warned of and makes the run's results
// unconverged (status 3), naming the element and its material.
TEST(LaminationColumn, FailedStepsAreToldNotCountedAsNoLoss) {
  qvq::ensure_types();
  struct Case {
    const char *name;
    H_and_dHdB_evaluator law;
    double sigma;
    LAMINATION_OUTCOME outcome;
  };
  const Case cases[] = {{"no law", no_law, 0.0, LAMINATION_SINGULAR},
                        {"NaN law", nan_law, 2.0e6, LAMINATION_NOT_FINITE},
                        {"steep tangent", steep_tangent_law, 1.0, LAMINATION_NOT_CONVERGED}};
  for (const Case &c : cases) {
    for (LAMINATION_SOLVER solver : {LAMINATION_DIRECT, LAMINATION_SPARSE}) {
      SCOPED_TRACE(std::string(c.name) + (solver == LAMINATION_DIRECT ? ", block elimination" : ", sparse"));
      qvq::Material m(7, 1000.0, c.sigma);
      m.law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
      m.law.H_and_dHdB = c.law;
      qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m);
      LAMINATION_COLUMN column{0.5e-3, c.sigma, 0, &m.m, &el.e};
      std::vector<double> a(LAMINATION_VALUES, 0.0);
      for (int k = 0; k <= LAMINATION_ELEMENTS; ++k) a[2 * k + 1] = -0.4 * 0.25e-3 * (1.0 - k / 20.0);
      const std::vector<double> before = a;
      LAMINATION_OUTCOME outcome = LAMINATION_SOLVED;
      const double B[2] = {1.2, 0.3};
      const double S = lamination_column_step(column, a.data(), B, 1e-3, solver, &outcome);
      EXPECT_EQ(outcome, c.outcome) << lamination_outcome_text(outcome);
      if (c.outcome != LAMINATION_NOT_CONVERGED) {
        EXPECT_EQ(S, 0.0);
        EXPECT_EQ(a, before);
      } else {
        EXPECT_TRUE(std::isfinite(S));
      }
    }
  }
  free_1D_eddy_current_analysis();
  // In a run: the element's step is reported.
  qvq::Material m(7, 1000.0, 0.0);
  m.law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
  m.law.H_and_dHdB = no_law;
  LOSS_PROPERTY p{};
  p.coordinate = &GLOBAL_COORD;
  p.THICKNESS = 0.5e-3;
  p.TYPE_1D = 0;
  m.law.loss = &p;
  qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m);
  el.e.number = 41;
  const int saved = no_elements_iron_loss;
  no_elements_iron_loss = 1;
  prepare_1D_eddy_current_analysis();
  const double B[3] = {1.2, 0.3, 0.0};
  const double R[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  EXPECT_EQ(calculate_1D_analysis_at_elements(0, &el.e, 1e-3, B, R), LAMINATION_SINGULAR);
  EXPECT_NE(unconverged_result().find("element 41 of material 7"), std::string::npos) << unconverged_result();
  free_1D_eddy_current_analysis();
  no_elements_iron_loss = saved;
}

namespace {

double iron_H[5] = {0.0, 80.0, 400.0, 4000.0, 1.0e5}, iron_B[5] = {0.0, 0.9, 1.4, 1.75, 1.95}, iron_W[5];
B_H_CURVE iron_curve{1, 5, iron_H, iron_B, iron_W};

// A Cartesian system turned by 30 degrees about z and then by 50 degrees
// about its new x axis: none of its axes lies along a global one.
_COORDINATE tilted() {
  const double c = std::cos(PI / 6), s = std::sin(PI / 6), C = std::cos(5 * PI / 18), S = std::sin(5 * PI / 18);
  const double ex[3] = {c, s, 0.0}, ey0[3] = {-s, c, 0.0}, ez0[3] = {0.0, 0.0, 1.0};
  _COORDINATE t{3, 1, {0.0, 0.0, 0.0}, {}, {}, {}};
  for (int k = 0; k < 3; ++k) {
    t.EX[k] = ex[k];
    t.EY[k] = C * ey0[k] + S * ez0[k];
    t.EZ[k] = -S * ey0[k] + C * ez0[k];
  }
  return t;
}

// The column of `periods` of steps of B(t) = Bm sin(w t) along the sheets'
// direction u (two components on the sheet axes): the values, and the loss
// of the last period.
double sheet_column(const LAMINATION_COLUMN &c, const double u[2], double Bm, std::vector<double> &a) {
  const int n = 64, periods = 2;
  const double omega = 2.0 * PI * 2000.0, dt = 2.0 * PI / omega / n;
  a.assign(LAMINATION_VALUES, 0.0);
  double energy = 0.0;
  for (int k = 1; k <= n * periods; ++k) {
    const double b = Bm * std::sin(omega * k * dt), B[2] = {b * u[0], b * u[1]};
    LAMINATION_OUTCOME outcome = LAMINATION_SOLVED;
    const double S = lamination_column_step(c, a.data(), B, dt, LAMINATION_DIRECT, &outcome);
    EXPECT_EQ(outcome, LAMINATION_SOLVED);
    if (k > n * (periods - 1)) energy += S * dt;
  }
  return energy;
}

}  // namespace

// One law written another way gives the same column to rounding: per-axis
// curves and a tensor permeability evaluated in their own systems, the
// sheets lying along axes of those systems that carry the reference's
// curve (or permeability), whatever the other axes carry. The flux density
// runs along one sheet axis into saturation; both the Newton (1D_TYPE 0)
// and the linearised column (1).
TEST(LaminationColumn, SameLawWrittenAnotherWayGivesTheSameColumn) {
  qvq::ensure_types();
  make_b_h_curve(&iron_curve);
  const _COORDINATE t = tilted();
  // The reference laws: the isotropic curve, and a linear mu_r 1000.
  IsotropicNonlinear iso{1, &iron_curve};
  qvq::Material curve_ref(1, 1.0, 2.0e6);
  curve_ref.law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
  curve_ref.law.data = &iso;
  curve_ref.law.H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
  qvq::Material linear_ref(2, 1000.0, 2.0e6);
  // Per-axis curves: the curve on every axis of the global system; on the
  // tilted system's x axis alone (y and z linear, other permeabilities); on
  // its y axis alone.
  AnisotropicNonlinear all{&GLOBAL_COORD, 1, 1, 1, &iron_curve, &iron_curve, &iron_curve, 0.0, 0.0, 0.0};
  AnisotropicNonlinear on_x{&t, 1, 0, 0, &iron_curve, nullptr, nullptr, 0.0, 30.0 * MU0, 7.0 * MU0};
  AnisotropicNonlinear on_y{&t, 0, 1, 0, nullptr, &iron_curve, nullptr, 5.0 * MU0, 0.0, 200.0 * MU0};
  // A tensor permeability with 1000 along the tilted system's z axis.
  LinearAnisotropy tensor{&t, 40.0 * MU0, 3.0 * MU0, 1000.0 * MU0};
  struct Case {
    const char *name;
    AnisotropicNonlinear *axes_law;  // null: the tensor permeability
    const qvq::Material *reference;
    const double *ex, *ey;           // the sheet axes
  };
  const double gx[3] = {1.0, 0.0, 0.0}, gy[3] = {0.0, 1.0, 0.0};
  const Case cases[] = {
      {"the curve on every global axis", &all, &curve_ref, gx, gy},
      {"the curve on the tilted x axis", &on_x, &curve_ref, t.EX, t.EZ},
      {"the curve on the tilted y axis", &on_y, &curve_ref, t.EY, t.EX},
      {"mu 1000 on the tilted z axis", nullptr, &linear_ref, t.EZ, t.EY},
  };
  for (const Case &k : cases) {
    qvq::Material m(3, 1.0, 2.0e6);
    _LinearProperty mu{};
    if (k.axes_law != nullptr) {
      m.law.type = MAGNETIC_ANISOTROPIC_NONLINEAR;
      m.law.data = k.axes_law;
      m.law.H_and_dHdB = H_and_dHdB_anisotropic_nonlinear;
    } else {
      mu.set_anisotropy(&tensor);
      m.law.data = &mu;
    }
    qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m);
    qvq::SingleElement ref_el(HEXA_N8E12, qvq::skew(), const_cast<_MAT_PROPERTY *>(&k.reference->m));
    for (int type : {0, 1}) {
      SCOPED_TRACE(std::string(k.name) + ", 1D_TYPE " + std::to_string(type));
      LAMINATION_COLUMN ref{0.35e-3, 2.0e6, type, &k.reference->m, &ref_el.e};
      LAMINATION_COLUMN col{0.35e-3, 2.0e6, type, &m.m, &el.e};
      for (int i = 0; i < 3; ++i) col.axes[0][i] = k.ex[i], col.axes[1][i] = k.ey[i];
      // Along the sheet x axis; along the reference's x axis.
      const double u[2] = {1.0, 0.0};
      std::vector<double> a, b;
      const double Q = sheet_column(col, u, 1.7, a), Qref = sheet_column(ref, u, 1.7, b);
      EXPECT_NEAR(Q, Qref, 1e-9 * Qref);
      for (int j = 0; j < LAMINATION_VALUES; ++j) EXPECT_NEAR(a[j], b[j], 1e-9 * 1.7 * 0.35e-3);
    }
  }
}

// Sheets of an anisotropic conductivity: no current crosses the insulated
// faces, so a conductivity tensor whose axes are tilted by theta from the
// sheets about their y axis, s1 along its x axis and s3 along its z, conducts
// along the sheets' x axis as s1 and s3 in series, s1 s3 / (s1 sin^2 + s3
// cos^2), and along their y axis as s2. The column of such a sheet in a run
// (the material's tensor taken along the element's loss frame) loses what
// the isotropic sheet of that conductivity loses.
TEST(LaminationColumn, AnisotropicConductivityConductsAlongTheSheets) {
  qvq::ensure_types();
  const double s1 = 3.0e6, s2 = 1.2e6, s3 = 0.4e6, theta = 0.6;
  const double c = std::cos(theta), s = std::sin(theta);
  _COORDINATE sys{4, 1, {0.0, 0.0, 0.0}, {c, 0.0, s}, {0.0, 1.0, 0.0}, {-s, 0.0, c}};
  LinearAnisotropy axes{&sys, s1, s2, s3};
  const double along_x = s1 * s3 / (s1 * s * s + s3 * c * c);
  // The plane tensor from the tensor along the sheet axes.
  const double S[3][3] = {{s1 * c * c + s3 * s * s, 0.0, (s1 - s3) * s * c},
                          {0.0, s2, 0.0},
                          {(s1 - s3) * s * c, 0.0, s1 * s * s + s3 * c * c}};
  double plane[2][2];
  sheet_conductivity(S, plane);
  EXPECT_NEAR(plane[0][0], along_x, 1e-9 * along_x);
  EXPECT_NEAR(plane[1][1], s2, 1e-9 * s2);
  EXPECT_NEAR(plane[0][1], 0.0, 1e-9 * s2);
  // In a run: B along the sheets' y axis drives the current along x, and
  // along x the current along y.
  struct Case {
    double B[3];
    double sigma;
  };
  const Case cases[] = {{{0.0, 1.1, 0.0}, along_x}, {{0.9, 0.0, 0.0}, s2}};
  const double R[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  LOSS_PROPERTY p{};
  p.coordinate = &GLOBAL_COORD;
  p.THICKNESS = 0.5e-3;
  p.TYPE_1D = 1;
  const int saved = no_elements_iron_loss;
  no_elements_iron_loss = 2;
  for (const Case &k : cases) {
    qvq::Material tensor(1, 800.0, 1.0), plain(2, 800.0, k.sigma);
    tensor.sigma_p.set_anisotropy(&axes);
    tensor.law.loss = plain.law.loss = &p;
    qvq::SingleElement a(HEXA_N8E12, qvq::skew(), &tensor.m, 1.0e-6), b(HEXA_N8E12, qvq::skew(), &plain.m, 1.0e-6);
    prepare_1D_eddy_current_analysis();
    for (int step = 1; step <= 6; ++step) {
      const double f = std::sin(0.5 * step), B[3] = {k.B[0] * f, k.B[1] * f, 0.0};
      calculate_1D_analysis_at_elements(0, &a.e, 1e-4, B, R);
      calculate_1D_analysis_at_elements(1, &b.e, 1e-4, B, R);
    }
    EXPECT_GT(eddy_loss_by_1D[1], 0.0);
    EXPECT_NEAR(eddy_loss_by_1D[0], eddy_loss_by_1D[1], 1e-9 * eddy_loss_by_1D[1]);
    free_1D_eddy_current_analysis();
  }
  no_elements_iron_loss = saved;
}

namespace {

using LaminationColumnCurveSets = qvtest::MaterialsTest;

}  // namespace

// A curve set measured at two temperatures: the column of an element takes
// the set's curve at the element's temperature, so at each measured
// temperature it is the column of that curve's isotropic law.
TEST_F(LaminationColumnCurveSets, TemperatureDependentCurveIsTheCurveAtTheElementTemperature) {
  qvq::ensure_types();
  Input("* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE *\n1 5 2 0\n* TEMPERATURE *\n100 200\n"
        "0 0 0\n80 0.9 0.5\n400 1.4 1.0\n4000 1.75 1.5\n1e5 1.95 1.8\n"
        "* NO_BM_DATA *  HM    *\n3 1000\n100 150 200\n1.8 1.7 1.6\n");
  read_Temparature_Dependent_B_H_curve(1);
  no_T_dependent_B_H_curves = 1;
  _MagneticProperty *set_law = create_Magnetic_Property(MAGNETIC_TEMPERATURE_DEPENDENT);
  static_cast<TemparatureDependentNonlinear *>(set_law->data)->curve_id = 1;
  set_t_depend_b_h_curve_pointer(set_law);
  static double temperature = 0.0;
  t_depend_element_temperature = [](const _V_ELEMENT *) { return temperature; };
  for (int k = 0; k < 2; ++k) {
    temperature = T_dependent_B_H_curves[0].T[k];
    SCOPED_TRACE(temperature);
    qvq::Material m(1, 1.0, 2.0e6), ref(2, 1.0, 2.0e6);
    m.m.magnetic = set_law;
    IsotropicNonlinear iso{1, &T_dependent_B_H_curves[0].curves[k]};
    ref.law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
    ref.law.data = &iso;
    ref.law.H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
    qvq::SingleElement el(HEXA_N8E12, qvq::skew(), &m.m), ref_el(HEXA_N8E12, qvq::skew(), &ref.m);
    LAMINATION_COLUMN col{0.35e-3, 2.0e6, 0, &m.m, &el.e}, refc{0.35e-3, 2.0e6, 0, &ref.m, &ref_el.e};
    const double u[2] = {0.6, 0.8};
    std::vector<double> a, b;
    const double Q = sheet_column(col, u, 1.6, a), Qref = sheet_column(refc, u, 1.6, b);
    EXPECT_NEAR(Q, Qref, 1e-9 * Qref);
    for (int j = 0; j < LAMINATION_VALUES; ++j) EXPECT_NEAR(a[j], b[j], 1e-9 * 1.6 * 0.35e-3);
  }
  t_depend_element_temperature = nullptr;
}
