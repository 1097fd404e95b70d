#include "hysteresis/play_model.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "play_model_fixture.h"

namespace {

using qvtest::make_model;
using qvtest::ModelSetup;

double norm(const double *v, int d) {
  double s = 0;
  for (int k = 0; k < d; ++k) s += v[k] * v[k];
  return std::sqrt(s);
}

// ---- construction -----------------------------------------------------------------

TEST(PlayModel, HysteronsOfTheConstructor) {
  PlayModel<PlayHysteron2d> m(1, 2, BaseModel::INPUT_B_OUTPUT_H, 1.5, 100.0, 3);
  const double widths[3] = {0.0, 0.5, 1.0}, centres[3] = {1.5, 1.0, 0.5};
  for (int i = 0; i < 3; ++i) {
    const PlayHysteron &h = m.getHysteron(i);
    EXPECT_DOUBLE_EQ(h.width, widths[i]);
    EXPECT_DOUBLE_EQ(h.halfRange, 1.5 - widths[i]);
    EXPECT_EQ(h.nPoints, 4 - i);
    EXPECT_DOUBLE_EQ(h.centreIndex, centres[i]);
    EXPECT_EQ(h.zeroWidth, i == 0);
    EXPECT_DOUBLE_EQ(h.unitFactor, 1.0 / ConstantParameter::mu0);
  }
  // The model's factor follows setIoVariables; the hysterons keep theirs.
  m.setIoVariables(BaseModel::INPUT_H_OUTPUT_B);
  EXPECT_DOUBLE_EQ(m.getUnitFactor(), ConstantParameter::mu0);
  EXPECT_DOUBLE_EQ(m.getHysteron(0).unitFactor, 1.0 / ConstantParameter::mu0);
  m.setBAtRotLoss0(0.0);
  EXPECT_EQ(m.getBAtRotLoss0(), 3.0);
  m.setBAtRotLoss0(0.5);
  EXPECT_EQ(m.getBAtRotLoss0(), 1.5);
  m.setBAtRotLoss0(2.5);
  EXPECT_EQ(m.getBAtRotLoss0(), 2.5);
}

// ---- the play operator ----------------------------------------------------------------

// After every update along random paths, every hysteron lies within its width
// of the input (the zero-width one on it), and no state outgrows its range by
// more than the width it trails.
TEST(PlayModel, StatesStayWithinTheirWidthOfTheInput) {
  for (int d : {2, 3})
    for (bool angles : {false, true}) {
      ModelSetup setup;
      setup.dimension = d;
      setup.angles = angles ? std::vector<double>{0.0, 45.0, 90.0} : std::vector<double>{};
      std::unique_ptr<BaseModel> m = make_model(setup);
      const int n = m->getNumberOfHysterons();
      std::mt19937 rng(1234 + d);
      std::uniform_real_distribution<double> step(-0.35, 0.35);
      double X[3] = {0, 0, 0}, F[3];
      std::vector<double> p(static_cast<size_t>(n) * d);
      for (int k = 0; k < 3000; ++k) {
        for (int c = 0; c < d; ++c) X[c] = std::clamp(X[c] + step(rng), -2.5, 2.5);
        m->update(0, X, F);
        m->getHysterons(0, p.data());
        for (int i = 0; i < n; ++i) {
          const PlayHysteron &h = m->getHysteron(i);
          double e[3];
          for (int c = 0; c < d; ++c) e[c] = X[c] - p[i * d + c];
          ASSERT_LE(norm(e, d), h.width * (1 + 1e-12) + 1e-15) << "d " << d << " step " << k << " hysteron " << i;
        }
      }
    }
}

TEST(PlayModel, MagnetizationSetsTheStatesOfTheDescendingBranch) {
  ModelSetup setup;
  setup.Bs = 1.5;
  setup.n = 3;
  std::unique_ptr<BaseModel> m = make_model(setup);
  double X[2] = {2.0, 0.0}, F[2] = {0, 0}, p[6];
  m->magnetization(0, X, F);
  m->getHysterons(0, p);
  const double expect[3] = {2.0, 1.5, 1.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p[2 * i], expect[i], 1e-14);
    EXPECT_EQ(p[2 * i + 1], 0.0);
  }
  // magnetization adds to F; demagnetization clears F but keeps the states,
  // whose output update(thread, F) gives again.
  double again[2];
  m->update(0, again);
  EXPECT_NEAR(again[0], F[0], 1e-9 * std::fabs(F[0]));
  double Z[2] = {0, 0};
  m->magnetization(0, Z, Z);
  m->getHysterons(0, p);
  for (double v : p) EXPECT_EQ(v, 0.0);
}

// Traces the loop of amplitude x along the first axis after a priming rise
// from the demagnetized state: samples H on the way down (x -> -x) and up
// (-x -> x) every h.
struct Loop {
  std::vector<double> B, H;
};
Loop trace_loop(BaseModel &m, double x, double h) {
  const int d = m.getDimension();
  std::vector<double> zero(static_cast<size_t>(m.getNumberOfHysterons()) * d, 0.0);
  m.setHysterons(0, zero.data());
  double X[3] = {0, 0, 0}, F[3];
  const int steps = static_cast<int>(std::lround(x / h));
  for (int k = 1; k <= steps; ++k) X[0] = k * h, m.update(0, X, F);
  Loop loop;
  loop.B.push_back(X[0]), loop.H.push_back(F[0]);
  for (int k = steps - 1; k >= -steps; --k) X[0] = k * h, m.update(0, X, F), loop.B.push_back(X[0]), loop.H.push_back(F[0]);
  for (int k = -steps + 1; k <= steps; ++k) X[0] = k * h, m.update(0, X, F), loop.B.push_back(X[0]), loop.H.push_back(F[0]);
  return loop;
}

// The major loop is point-symmetric: H on the way down at B is minus H on the
// way up at -B.
TEST(PlayModel, MajorLoopIsPointSymmetric) {
  for (int d : {2, 3}) {
    ModelSetup setup;
    setup.dimension = d;
    std::unique_ptr<BaseModel> m = make_model(setup);
    const double h = setup.Bs / setup.n / 16;
    const Loop loop = trace_loop(*m, 1.4 * setup.Bs, h);
    const size_t half = (loop.B.size() - 1) / 2;  // down: 0..half, up: half..end
    double scale = 0;
    for (double v : loop.H) scale = std::max(scale, std::fabs(v));
    for (size_t k = 0; k <= half; ++k) {
      ASSERT_DOUBLE_EQ(loop.B[k], -loop.B[half + k]);
      EXPECT_NEAR(loop.H[k], -loop.H[half + k], 1e-12 * scale) << "at B " << loop.B[k];
    }
    // A real loop: the branches differ at B = 0.
    EXPECT_GT(std::fabs(loop.H[half / 2] - loop.H[half + half / 2]), 100.0);
  }
}

// The loss per cycle of an alternating input is the area of its B-H loop,
// for amplitudes below the smallest width, between widths, at a width, and
// beyond saturation.
TEST(PlayModel, AlternatingLossIsTheLoopArea) {
  ModelSetup setup;
  std::unique_ptr<BaseModel> m = make_model(setup);
  const double delta = setup.Bs / setup.n, h = delta / 64;
  for (double x : {0.5 * delta, 2.0 * delta, 3.25 * delta, setup.Bs - delta / 4, 1.6 * setup.Bs}) {
    const Loop loop = trace_loop(*m, x, h);
    double area = 0;
    for (size_t k = 1; k < loop.B.size(); ++k)
      area += 0.5 * (loop.H[k] + loop.H[k - 1]) * (loop.B[k] - loop.B[k - 1]);
    const double loss = m->calculateAltLoss(0, x);
    if (x > delta) {
      EXPECT_GT(loss, 0.0) << x;  // else only the zero-width hysteron moves
    }
    EXPECT_NEAR(loss, area, 1e-6 * std::fabs(area) + 1e-9) << "amplitude " << x;
  }
  EXPECT_EQ(m->calculateAltLoss(0, 0.0), 0.0);
}

// The rotational loss is the work of a rotating input of constant magnitude
// in the steady state; the saturated form also where states reach the end of
// their tables (there the traced work has an error of the order of the step
// angle: the result of N and 2N steps per turn is extrapolated).
TEST(PlayModel, RotationalLossIsTheWorkOfARotatingInput) {
  ModelSetup setup;
  std::unique_ptr<BaseModel> m = make_model(setup);
  auto work_of_turn = [&](double x, int N) {
    std::vector<double> zero(static_cast<size_t>(setup.n) * 2, 0.0);
    m->setHysterons(0, zero.data());
    double X[2], F[2], work = 0, Xp[2] = {x, 0}, Fp[2] = {0, 0};
    for (int k = 0; k <= N / 4; ++k) X[0] = x * k / (N / 4), X[1] = 0, m->update(0, X, F);
    // The states approach their steady circles in the first turns.
    const int warm = 12 * N;
    for (int k = 1; k <= warm + N; ++k) {
      const double phi = 2 * M_PI * k / N;
      X[0] = x * std::cos(phi), X[1] = x * std::sin(phi);
      m->update(0, X, F);
      if (k > warm) work += 0.5 * ((F[0] + Fp[0]) * (X[0] - Xp[0]) + (F[1] + Fp[1]) * (X[1] - Xp[1]));
      Fp[0] = F[0], Fp[1] = F[1], Xp[0] = X[0], Xp[1] = X[1];
    }
    return work;
  };
  const double R1 = setup.Bs - setup.Bs / setup.n;  // half range of hysteron 1
  for (double x : {0.3, 0.75, 1.2, std::sqrt(R1 * R1 + 0.04) + 0.05, 1.7, 2.4}) {
    const double w1 = work_of_turn(x, 20000), w2 = work_of_turn(x, 40000);
    const double work = 2 * w2 - w1;
    const double mod = m->calculateRotLossMod(0, x);
    EXPECT_NEAR(mod, work, 2e-4 * std::fabs(work) + 1e-3) << "magnitude " << x;
    // Below the end of every table both forms agree.
    bool unsaturated = true;
    for (int i = 0; i < setup.n; ++i) {
      const PlayHysteron &h = m->getHysteron(i);
      if (h.width <= x && !(x < std::sqrt(h.halfRange * h.halfRange + h.width * h.width))) unsaturated = false;
    }
    if (unsaturated) {
      EXPECT_DOUBLE_EQ(m->calculateRotLoss(0, x), mod);
    }
  }
  EXPECT_EQ(m->calculateRotLoss(0, 0.0), 0.0);
  EXPECT_EQ(m->calculateRotLossMod(0, 0.0), 0.0);
}

// ---- tangents ------------------------------------------------------------------------------

// The tangent at an input one small step beyond the last update, applied to
// the step's direction, is the finite difference of the law along it.
void expect_tangent_is_difference(BaseModel &m, bool with_update_with_derivative, unsigned seed,
                                  bool radial_only) {
  const int d = m.getDimension(), n = m.getNumberOfHysterons();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> states(static_cast<size_t>(n) * d);
  for (int trial = 0; trial < 40; ++trial) {
    double X[3] = {0, 0, 0}, F[3];
    std::vector<double> zero(states.size(), 0.0);
    m.setHysterons(0, zero.data());
    // Inputs below half the saturation value keep every state inside its
    // table (the law is smooth there; beyond it states are cut back to
    // their range, and the output saturates).
    const double reach = 0.48 * m.getBs() / std::sqrt(static_cast<double>(d));
    for (int k = 0; k < 12; ++k) {
      for (int c = 0; c < d; ++c) X[c] = reach * u(rng);
      m.update(0, X, F);
    }
    m.getHysterons(0, states.data());
    double dir[3];
    for (int c = 0; c < d; ++c) dir[c] = radial_only ? X[c] : u(rng);
    const double ld = norm(dir, d);
    for (int c = 0; c < d; ++c) dir[c] /= ld;
    const double delta = 1e-7, hstep = 1e-7;
    double X1[3], F0[3], Fh[3], G[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, Fd[3];
    for (int c = 0; c < d; ++c) X1[c] = X[c] + delta * dir[c];
    m.calculateF(0, X, F0);
    if (with_update_with_derivative)
      m.updateWithDerivative(0, X1, Fd, G);
    else
      m.updateDerivative(0, X1, F0, G);
    double Xh[3];
    for (int c = 0; c < d; ++c) Xh[c] = X[c] + hstep * dir[c];
    m.update(0, Xh, Fh);
    double scale = 0;
    for (int a = 0; a < d; ++a)
      for (int b = 0; b < d; ++b) scale = std::max(scale, std::fabs(G[a][b]));
    for (int a = 0; a < d; ++a) {
      double t = 0;
      for (int b = 0; b < d; ++b) t += G[a][b] * dir[b];
      const double fd = (Fh[a] - F0[a]) / hstep;
      EXPECT_NEAR(t, fd, 1e-5 * scale) << "trial " << trial << " component " << a;
    }
    if (d == 2) {
      EXPECT_EQ(G[2][2], 7.0);  // the third row and column are the caller's
    }
  }
}

TEST(PlayModel, TangentIsTheFiniteDifferenceOfTheLaw) {
  for (int d : {2, 3}) {
    ModelSetup setup;
    setup.dimension = d;
    std::unique_ptr<BaseModel> m = make_model(setup);
    expect_tangent_is_difference(*m, false, 11 + d, false);
    expect_tangent_is_difference(*m, true, 21 + d, false);
    // Angle-dependent tables: the weight of the angle pair does not vary along X.
    setup.angles = {0.0, 30.0, 90.0};
    m = make_model(setup);
    expect_tangent_is_difference(*m, false, 31 + d, true);
    // Anisotropy curves: the full tangent of updateWithDerivative includes the
    // variation of the factors with the magnitude and the angle of X.
    setup.angles = {};
    setup.aniso = true;
    m = make_model(setup);
    expect_tangent_is_difference(*m, true, 41 + d, false);
  }
}

// ---- corrections ---------------------------------------------------------------------------

TEST(PlayModel, RotationalLossRatioAndCorrection) {
  LossData t(3);
  t.B = {0.5, 1.0, 1.5};
  t.ratio = {1.2, 1.4, 1.0};
  const struct {
    double b, r;
  } cases[] = {{0.75, 1.3}, {1.0, 1.4}, {1.5, 1.0}, {2.0, 1.0}, {0.2, 1.2}};
  for (const auto &c : cases) EXPECT_NEAR(t.lookup(c.b), c.r, 1e-15) << c.b;

  ModelSetup setup;
  std::unique_ptr<BaseModel> plain = make_model(setup);
  std::unique_ptr<BaseModel> m = make_model(setup);
  LossData *table = new LossData(2);
  table->B = {0.1, 3.0};
  table->ratio = {0.5, 0.5};
  m->setRotLossDataPointer(table);
  m->setBminRotLossCorrection(0.2);
  EXPECT_TRUE(m->getIsVectorIdentified());
  // A path that leaves the output across the input: the part along X stays,
  // the part across is scaled by the ratio.
  auto run = [](BaseModel &model, double *X, double *F) {
    double A[2] = {0.9, 0.0};
    model.update(0, A, F);
    model.update(0, X, F);
  };
  double X[2] = {0.6, 0.6}, Fp[2], Fm[2];
  run(*plain, X, Fp);
  run(*m, X, Fm);
  const double c = (Fp[0] * X[0] + Fp[1] * X[1]) / (X[0] * X[0] + X[1] * X[1]);
  const double r = table->lookup(norm(X, 2));
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(Fm[k], c * X[k] + r * (Fp[k] - c * X[k]), 1e-9);
  EXPECT_GT(std::fabs(Fm[0] - Fp[0]), 1e-6);
  // Below the threshold magnitude nothing is corrected.
  double small[2] = {0.1, 0.05};
  run(*plain, small, Fp);
  run(*m, small, Fm);
  EXPECT_EQ(Fm[0], Fp[0]);
  EXPECT_EQ(Fm[1], Fp[1]);
}

TEST(PlayModel, AngleSelection) {
  const struct {
    std::vector<double> angles;
    int sym;
    double X[2];
    int first, second;
    double weight;
  } cases[] = {
      {{0, 45, 90}, 1, {-1, 1}, 0, 1, 0.0},            // 135 mirrored to 45
      {{0, 30, 60, 90}, 0, {std::cos(100 * M_PI / 180), std::sin(100 * M_PI / 180)}, 0, 1, 2.0 / 3.0},
      {{0, 45, 90}, 1, {0, 1}, 1, 2, 0.0},             // the last data angle
      {{0, 45, 90}, 1, {1, 1}, 0, 1, 0.0},             // 45: the pair below it
      {{0, 45, 90}, 1, {0, 0}, 0, 1, 1.0},
      {{10, 45, 90}, 1, {1, 0}, 0, 1, 45.0 / 35.0},   // below the first angle: extrapolated
      {{0, 30, 60}, 1, {std::cos(140 * M_PI / 180), std::sin(140 * M_PI / 180)}, 0, 1, 1.0 / 3.0},  // 140: 20
  };
  for (const auto &c : cases) {
    ModelSetup setup;
    setup.angles = c.angles;
    setup.sym = c.sym;
    std::unique_ptr<BaseModel> m = make_model(setup);
    AngleDependentValues v;
    double X[2] = {c.X[0], c.X[1]};
    m->setAngIndexAndWeight(X, &v);
    EXPECT_EQ(v.firstAngle, c.first) << c.X[0] << " " << c.X[1];
    EXPECT_EQ(v.secondAngle, c.second) << c.X[0] << " " << c.X[1];
    EXPECT_NEAR(v.weight, c.weight, 1e-12) << c.X[0] << " " << c.X[1];
  }
}

TEST(PlayModel, AnisotropyFactors) {
  AnisoInitialCurves a(2);
  for (auto &c : a.curves) c.setCount(2);
  a.curves[0].angle = 0, a.curves[1].angle = 90;
  a.curves[0].B = {0.0, 1.0}, a.curves[1].B = {0.0, 1.0};
  a.curves[0].fx = {1.0, 2.0}, a.curves[1].fx = {3.0, 5.0};
  a.curves[0].fy = {1.0, 1.0}, a.curves[1].fy = {2.0, 2.0};
  double fx, fy;
  const struct {
    double X[3];
    int d;
    double fx, fy;
  } cases[] = {
      {{1, 0, 0}, 2, 2.0, 1.0},                         // curve 0, last magnitude
      {{-1, 0, 0}, 2, 2.0, 1.0},                        // 180: above every angle, curve 0 alone
      {{0, 2, 0}, 2, 3.0, 1.0},                         // 90: no angle above it; magnitude extrapolated
      {{0.5, 0.5, 0}, 2, 0.5 * (1 + std::sqrt(0.5) * 1) + 0.5 * (3 + std::sqrt(0.5) * 2), 1.5},
      {{0, 0, 1}, 3, 2.0, 1.0},                         // theta 0, b 1
  };
  for (const auto &c : cases) {
    a.factors(c.X, c.d, fx, fy, nullptr, nullptr);
    EXPECT_NEAR(fx, c.fx, 1e-12) << c.X[0] << " " << c.X[1] << " " << c.X[2];
    EXPECT_NEAR(fy, c.fy, 1e-12);
  }
  // X and -X give the same factors.
  double X[2] = {0.3, 0.4}, Y[2] = {-0.3, -0.4}, gx, gy;
  a.factors(X, 2, fx, fy, nullptr, nullptr);
  a.factors(Y, 2, gx, gy, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(fx, gx);
  EXPECT_DOUBLE_EQ(fy, gy);
}

// ---- threads ---------------------------------------------------------------------------------

// Points evaluated on several threads at once, each thread in its own
// buffers, end where a serial pass ends.
TEST(PlayModel, ThreadsChangeNothing) {
  ModelSetup setup;
  setup.threads = 4;
  std::unique_ptr<BaseModel> m = make_model(setup);
  const int points = 64, n = setup.n, steps = 200;
  auto run = [&](int threads) {
    std::vector<double> states(static_cast<size_t>(points) * n * 2, 0.0), H(points * 2);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 3)
    for (int q = 0; q < points; ++q) {
      const int t = omp_get_thread_num();
      double *s = &states[static_cast<size_t>(q) * n * 2];
      double X[2], F[2] = {0, 0};
      m->setHysterons(t, s);
      for (int k = 0; k < steps; ++k) {
        X[0] = 1.7 * std::sin(0.05 * k * (1 + q % 5)), X[1] = 0.9 * std::cos(0.031 * k * (1 + q % 3));
        m->update(t, X, F);
      }
      m->getHysterons(t, s);
      H[2 * q] = F[0], H[2 * q + 1] = F[1];
    }
    return std::make_pair(states, H);
  };
  const auto one = run(1), four = run(4);
  EXPECT_EQ(one.first, four.first);
  EXPECT_EQ(one.second, four.second);
}

}  // namespace
