#include "materials/hysteresis_laws.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hysteresis/jiles_atherton.h"
#include "hysteresis/play_model_fixture.h"
#include "hysteresis/play_model_law.h"
#include "materials/magnetic_property.h"
#include "materials_fixture.h"
#include "mesh/meshed_model.h"

namespace {

using HysteresisLawTest = qvtest::MaterialsTest;

constexpr double MU0 = 1.2566370614359173e-6;

// ---- the cards -----------------------------------------------------------------------

TEST_F(HysteresisLawTest, CardsOfBothLaws) {
  calculation.NON_LINEAR = 1;
  PlayModelConvFlag = 0;
  Input("2 0 0\n4 0 0 0 1 0 4 0 0 0\n0 1000 0.01\n1.6e6 400 0.2 1100 1.6e-3\n1.5e6 500 0.1 900 1e-3\n"
        "5 0 0 0 1 0 5 0 0 0\n0 1000.0 0.01 3 5.0 7 0.2\n");
  read_mat_properties();
  ASSERT_EQ(no_mat_properties, 2);
  EXPECT_EQ(J_A_flag, 1);
  EXPECT_EQ(PlayModelFlag, 1);
  const _MagneticProperty *ja = mat_properties[0].magnetic;
  ASSERT_EQ(ja->type, MAGNETIC_JILES_ATHERTON);
  const auto *p = static_cast<const J_A_2D_parameter *>(ja->data);
  EXPECT_EQ(p->k_x, 400.0);  // the card gives K before C
  EXPECT_EQ(p->c_x, 0.2);
  EXPECT_EQ(p->a_y, 900.0);
  EXPECT_DOUBLE_EQ(p->mu_z, 1000 * MU0);
  EXPECT_EQ(p->dB_cal, 0.01);
  EXPECT_NE(mat_properties[0].flags & MAT_FLAG_MAGNETIC, 0);
  const _MagneticProperty *play = mat_properties[1].magnetic;
  ASSERT_EQ(play->type, MAGNETIC_PLAY_MODEL);
  const auto *q = static_cast<const PlayModel2DParameter *>(play->data);
  EXPECT_DOUBLE_EQ(q->mu_z, 0.0012566370614359172);
  EXPECT_EQ(q->play_id, 3);
  EXPECT_EQ(q->material, 7);
  EXPECT_EQ(q->db_factor, 5.0);
  EXPECT_EQ(bMinRotLossCorrection, 0.2);
  EXPECT_EQ(PlayModelConvFlag, 0);
  // Four values: DB_FACTOR 0 becomes 1 and puts every play-model law into
  // the single stage.
  Input("1 0 0\n5 0 0 0 1 0 5 0 0 0\n0 100 0.02 2\n");
  read_mat_properties();
  q = static_cast<const PlayModel2DParameter *>(mat_properties[0].magnetic->data);
  EXPECT_EQ(q->db_factor, 1.0);
  EXPECT_EQ(PlayModelConvFlag, -1);
  EXPECT_EQ(bMinRotLossCorrection, 0.0);
}

TEST_F(HysteresisLawTest, CardChecks) {
  calculation.NON_LINEAR = 1;
  const char *cards[] = {
      "5 0 0 0 1 0 5 0 0 0\n0 0.5 0.01 3\n",  "5 0 0 0 1 0 5 0 0 0\n0 100 0 3\n",
      "5 0 0 0 1 0 5 0 0 0\n0 100 0.01 0\n",  "5 0 0 0 1 0 5 0 0 0\n-1 100 0.01 3\n",
      "4 0 0 0 1 0 4 0 0 0\n0 0.5 0.01\n",    "4 0 0 0 1 0 4 0 0 0\n0 10 0.01\n1.6e6 0 0.2 1100 0\n",
      "4 0 0 0 1 0 4 0 0 0\n0 10 0.01\n1.6e6 400 0.2 0 0\n1.6e6 400 0.2 1100 0\n",
      "4 0 0 0 1 0 4 0 0 0\n0 10 0.01\n1.6e6 400 0.2 1100 0\n1.6e6 400 0.2 1100 1.5\n",
  };
  for (const char *c : cards)
    EXPECT_EXIT(
        {
          Input(std::string("1 0 0\n") + c);
          read_mat_properties();
        },
        ::testing::ExitedWithCode(1), "Error in card No.") << c;
}

TEST(PlayModelLaw, SubStepRule) {
  PlayModel2DParameter law{};
  law.db_cal = 0.01;
  const struct {
    double factor;
    int flag;
    double delta;
    int n;
  } cases[] = {
      {5.0, 0, 0.12, 3}, {5.0, 1, 0.12, 13}, {5.0, 0, 0.1, 3},  {5.0, 0, 0.5, 11}, {5.0, 1, 0.5, 51},
      {5.0, -1, 0.5, 51}, {-4.0, 0, 7.0, 4}, {-4.0, 1, 1e-6, 4}, {-0.5, 0, 0.3, 1}, {5.0, 0, 0.0, 0},
  };
  const int keep = PlayModelConvFlag;
  for (const auto &c : cases) {
    law.db_factor = c.factor;
    PlayModelConvFlag = c.flag;
    EXPECT_EQ(play_model_substeps(law, c.delta), c.n) << c.factor << " " << c.flag << " " << c.delta;
  }
  PlayModelConvFlag = keep;
}

// ---- evaluators and memory -------------------------------------------------------

// A material of each law on one element of n points, the memory made.
class HysteresisMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = qvtest::make_model([] {
      qvtest::ModelSetup s;
      s.threads = 4;
      return s;
    }());
    play_law_ = PlayModel2DParameter{&GLOBAL_COORD, 100 * MU0, 0.01, 0, 1, -1.0, model_.get()};
    play_.magnetic = create_Magnetic_Property(MAGNETIC_PLAY_MODEL);
    *static_cast<PlayModel2DParameter *>(play_.magnetic->data) = play_law_;
    ja_.magnetic = create_Magnetic_Property(MAGNETIC_JILES_ATHERTON);
    *static_cast<J_A_2D_parameter *>(ja_.magnetic->data) =
        J_A_2D_parameter{&GLOBAL_COORD, 1.6e6, 0.2, 400, 1100, 1.6e-3, 1.6e6, 0.2, 400, 1100, 1.6e-3, 100 * MU0, 0.01};
    matrix_asymmetry = 0;
    set_hysteresis_renewal(0);
  }
  void TearDown() override {
    hysteresis_memory_free();
    set_hysteresis_renewal(0);
  }
  // Elements 0 .. count-1 of the material, one point each.
  void Make(_MAT_PROPERTY *m, int count) {
    elements_.assign(count, _V_ELEMENT{});
    std::vector<HysteresisPoint> points;
    for (int i = 0; i < count; ++i) {
      elements_[i].number = i + 1;
      elements_[i].material = m;
      points.push_back({&elements_[i], m, 0.25, 0.25, 0.25});
    }
    hysteresis_memory_create(count, points.data());
  }

  std::unique_ptr<BaseModel> model_;
  PlayModel2DParameter play_law_;
  _MAT_PROPERTY play_{}, ja_{};
  std::vector<_V_ELEMENT> elements_;
};

TEST_F(HysteresisMemoryTest, RenewalDecidesWhetherTheNewtonEvaluatorCommits) {
  for (_MAT_PROPERTY *m : {&play_, &ja_}) {
    Make(m, 1);
    const _V_ELEMENT *e = &elements_[0];
    const double B[3] = {0.9, -0.4, 0.3};
    double H1[3], H2[3], T1[3][3], T2[3][3];
    m->magnetic->H_and_dHdB(m, B, e, 0.25, 0.25, 0.25, H1, T1);
    m->magnetic->H_and_dHdB(m, B, e, 0.25, 0.25, 0.25, H2, T2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(H1[k], H2[k]);
    // Nothing committed: the energy evaluator sees the demagnetized record.
    double H0[3], w, en;
    const double zero[3] = {0, 0, 0};
    m->magnetic->H_and_energy(m, zero, e, 0.25, 0.25, 0.25, H0, &w, &en);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(H0[0], 0.0);
    // The tangent is symmetric, the third axis linear and uncoupled.
    EXPECT_EQ(T1[0][1], T1[1][0]);
    EXPECT_DOUBLE_EQ(T1[2][2], 1.0 / (100 * MU0));
    EXPECT_EQ(T1[0][2], 0.0);
    EXPECT_DOUBLE_EQ(H1[2], 0.3 / (100 * MU0));
    // With the renewal on the record moves to B: a second evaluation at B
    // starts there and makes no sub-step.
    set_hysteresis_renewal(1);
    m->magnetic->H_and_dHdB(m, B, e, 0.25, 0.25, 0.25, H2, T2);
    set_hysteresis_renewal(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(H2[k], H1[k], 1e-9 * (1 + std::fabs(H1[k])));
    double H3[3];
    m->magnetic->H_and_energy(m, B, e, 0.25, 0.25, 0.25, H3, &w, &en);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(H3[k], H1[k], 1e-9 * (1 + std::fabs(H1[k])));
  }
}

// A cycle of moves: the energy gathered over a closed path of B is the area
// of the B-H loop the moves traced, and an evaluation at the record's B adds
// nothing to what the record holds.
TEST_F(HysteresisMemoryTest, EnergyOfACycleIsTheLoopArea) {
  for (_MAT_PROPERTY *m : {&play_, &ja_}) {
    Make(m, 1);
    const _V_ELEMENT *e = &elements_[0];
    auto B_at = [](int k) {
      const double phi = 2 * M_PI * k / 400.0;
      return std::vector<double>{1.3 * std::sin(phi), 0.4 * std::sin(2 * phi), 0.2 * std::cos(phi)};
    };
    double H[3], w0, e0, w, en;
    for (int k = 0; k <= 500; ++k) hysteresis_memory_move(0, B_at(k).data());  // one cycle first
    hysteresis_memory_energies(0, &w0, &e0);
    std::vector<double> Bp = B_at(500);
    m->magnetic->H_and_energy(m, Bp.data(), e, 0.25, 0.25, 0.25, H, &w, &en);
    EXPECT_NEAR(w, w0, 1e-9 * std::fabs(w0));
    EXPECT_NEAR(en, e0, 1e-9 * std::fabs(e0));
    std::vector<double> Hp(H, H + 3);
    double area = 0;
    for (int k = 501; k <= 900; ++k) {
      const std::vector<double> B = B_at(k);
      hysteresis_memory_move(0, B.data());
      m->magnetic->H_and_energy(m, B.data(), e, 0.25, 0.25, 0.25, H, &w, &en);
      for (int c = 0; c < 3; ++c) area += 0.5 * (H[c] + Hp[c]) * (B[c] - Bp[c]);
      Bp = B, Hp.assign(H, H + 3);
    }
    double w1, e1;
    hysteresis_memory_energies(0, &w1, &e1);
    EXPECT_GT(e1 - e0, 0.0);
    EXPECT_NEAR(e1 - e0, area, 0.02 * area);  // the moves' sub-steps are finer than the samples
    EXPECT_NEAR(w1 - w0, -(e1 - e0), 0.01 * area);  // B.H returns (nearly) to its start
  }
}

// The third axis of a two-dimensional model follows the flux density of the
// evaluation, also when the plane does not move.
TEST_F(HysteresisMemoryTest, ThirdAxisOfAPlaneModelIsLinear) {
  Make(&play_, 1);
  const _V_ELEMENT *e = &elements_[0];
  const double B[3] = {0.0, 0.0, 0.05};
  double H[3], w, en;
  play_.magnetic->H_and_energy(&play_, B, e, 0.25, 0.25, 0.25, H, &w, &en);
  EXPECT_DOUBLE_EQ(H[2], 0.05 / (100 * MU0));
  EXPECT_DOUBLE_EQ(w, 0.05 * 0.05 / (2 * 100 * MU0));
  EXPECT_DOUBLE_EQ(en, w);
}

// The AC path: the steady response of a point to a sampled elliptical
// period of B is the last period of the same samples walked in time by the
// Newton evaluator with the renewal on (the state settles), and the memory
// is left alone. The loss per cycle the first harmonics carry, pi (Br.Hi1 -
// Bi.Hr1), is the area of the loop: the energy the law gathers over a
// period of the path in its fine moves.
TEST_F(HysteresisMemoryTest, PeriodicResponseIsTheSteadyLoopOfTheLaw) {
  for (_MAT_PROPERTY *m : {&play_, &ja_}) {
    const int N = 360;
    const double Br[3] = {1.2, 0.3, 0.02}, Bi[3] = {-0.2, 0.9, 0.0};
    std::vector<double> B(3 * N), H(3 * N), G(9 * N);
    for (int j = 0; j < N; ++j)
      for (int a = 0; a < 3; ++a)
        B[3 * j + a] = Br[a] * std::cos(2 * M_PI * j / N) - Bi[a] * std::sin(2 * M_PI * j / N);
    Make(m, 1);
    const _V_ELEMENT *e = &elements_[0];
    std::vector<double> walk;
    hysteresis_periodic_response(m, e, 0.25, 0.25, 0.25, N, B.data(), H.data(), G.data(), walk);
    double w, en;
    hysteresis_memory_energies(0, &w, &en);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(en, 0.0);
    // The time walk from the demagnetized record, 40 periods.
    std::vector<double> Ht(3 * N);
    set_hysteresis_renewal(1);
    for (int period = 0; period < 40; ++period)
      for (int j = 0; j < N; ++j) {
        double T[3][3];
        m->magnetic->H_and_dHdB(m, &B[3 * j], e, 0.25, 0.25, 0.25, &Ht[3 * j], T);
        if (period != 39) continue;
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            EXPECT_NEAR(G[9 * j + 3 * a + b], T[a][b], 1e-6 * (1 + std::fabs(T[a][b])));
          }
      }
    set_hysteresis_renewal(0);
    double scale = 0.0;
    for (double h : Ht) scale = std::max(scale, std::fabs(h));
    for (int k = 0; k < 3 * N; ++k) EXPECT_NEAR(H[k], Ht[k], 1e-6 * scale) << k;
    // Loss per cycle from the first harmonics against the gathered energy.
    double loss = 0.0;
    for (int a = 0; a < 3; ++a) {
      double hr = 0.0, hi = 0.0;
      for (int j = 0; j < N; ++j) {
        hr += 2.0 / N * H[3 * j + a] * std::cos(2 * M_PI * j / N);
        hi -= 2.0 / N * H[3 * j + a] * std::sin(2 * M_PI * j / N);
      }
      loss += M_PI * (Br[a] * hi - Bi[a] * hr);
    }
    double w0, e0, w1, e1;
    for (int j = 0; j < 8 * N; ++j) hysteresis_memory_move(0, &B[3 * (j % N)]);  // settle
    hysteresis_memory_energies(0, &w0, &e0);
    for (int j = 0; j < N; ++j) hysteresis_memory_move(0, &B[3 * j]);
    hysteresis_memory_energies(0, &w1, &e1);
    EXPECT_GT(loss, 0.0);
    EXPECT_NEAR(loss, e1 - e0, 0.01 * (e1 - e0)) << m->magnetic->type << " loss " << loss;
    EXPECT_GT(loss, 100.0);  // J/m3: a loop well open at these amplitudes
  }
}

// The instants of an AC solution: a point settled on the sampled period of
// its phasor B and moved from sample to sample holds at every sample the
// state of the steady loop the AC solve walks there (its H is the periodic
// response's). Its densities start at B.H / 2 each at sample 0 and keep
// energy + co-energy = B.H along the loop; after one period the energy has
// gained the area of the loop of the sample values, the hysteresis loss per
// cycle, which the first harmonics carry as pi (Br.Hi1 - Bi.Hr1) since B is
// sinusoidal. Settling on 4 threads gives the records of 1.
TEST_F(HysteresisMemoryTest, SettledPointFollowsTheSteadyLoopOfTheACSolve) {
  for (_MAT_PROPERTY *m : {&play_, &ja_}) {
    const int N = 360, count = 8;
    auto path = [&](int i) {
      const double s = 0.6 + 0.1 * i;  // amplitudes from 0.6 T to 1.3 T
      const double Br[3] = {1.0 * s, 0.3 * s, 0.02}, Bi[3] = {-0.2 * s, 0.7 * s, 0.0};
      std::vector<double> B(3 * N);
      for (int j = 0; j < N; ++j)
        for (int a = 0; a < 3; ++a)
          B[3 * j + a] = Br[a] * std::cos(2 * M_PI * j / N) - Bi[a] * std::sin(2 * M_PI * j / N);
      return B;
    };
    auto settle = [&](int threads) {
      Make(m, count);
      std::vector<double> scratch(3 * N * threads);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int i = 0; i < count; ++i) {
        const std::vector<double> B = path(i);
        hysteresis_memory_settle(i, N, B.data(), &scratch[3 * N * omp_get_thread_num()]);
      }
      std::vector<double> H(3 * count);
      for (int i = 0; i < count; ++i) {
        const std::vector<double> B = path(i);
        double w, en;
        m->magnetic->H_and_energy(m, B.data(), &elements_[i], 0.25, 0.25, 0.25, &H[3 * i], &w, &en);
      }
      return H;
    };
    const std::vector<double> four = settle(4), one = settle(1);
    for (int k = 0; k < 3 * count; ++k) EXPECT_EQ(four[k], one[k]) << k;
    for (int i = 0; i < count; ++i) {
      const std::vector<double> B = path(i);
      std::vector<double> Hs(3 * N), G(9 * N);
      std::vector<double> walk;
      hysteresis_periodic_response(m, &elements_[i], 0.25, 0.25, 0.25, N, B.data(), Hs.data(), G.data(), walk);
      double scale = 0.0;
      for (double h : Hs) scale = std::max(scale, std::fabs(h));
      double area = 0.0, w0 = 0, e0 = 0;
      std::vector<double> Hp(3);
      for (int j = 0; j <= N; ++j) {
        const double *b = &B[3 * (j % N)];
        if (j > 0) hysteresis_memory_move(i, b);
        double H[3], w, en, wr, er;
        m->magnetic->H_and_energy(m, b, &elements_[i], 0.25, 0.25, 0.25, H, &w, &en);
        hysteresis_memory_energies(i, &wr, &er);
        EXPECT_NEAR(w, wr, 1e-9 * (1 + std::fabs(wr)));  // the record sits at the sample
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(H[a], Hs[3 * (j % N) + a], 1e-6 * scale) << i << " " << j;
        const double bh = b[0] * H[0] + b[1] * H[1] + b[2] * H[2];
        EXPECT_NEAR(w + en, bh, 1e-6 * scale);
        if (j == 0) {
          EXPECT_NEAR(w, 0.5 * bh, 1e-12 * std::fabs(bh));
          EXPECT_NEAR(w, en, 1e-9 * std::fabs(bh));
          w0 = w, e0 = en;
        } else {
          const double *bp = &B[3 * (j - 1)];
          for (int a = 0; a < 3; ++a) area += 0.5 * (H[a] + Hp[a]) * (b[a] - bp[a]);
        }
        Hp.assign(H, H + 3);
        if (j == N) {
          EXPECT_GT(area, 100.0);  // J/m3: an open loop
          // Jiles-Atherton gathers trapezoids of its moves, the play model of
          // its finer sub-steps.
          EXPECT_NEAR(en - e0, area, (m == &ja_ ? 1e-9 : 0.01) * area) << i;
          EXPECT_NEAR(w - w0, -(en - e0), 1e-6 * area);
        }
      }
    }
  }
}

// Points evaluated by 1 and by 4 threads, in any order, with the renewal on:
// the same H and the same records.
TEST_F(HysteresisMemoryTest, ThreadsChangeNothing) {
  for (_MAT_PROPERTY *m : {&play_, &ja_}) {
    const int n = 40;
    auto run = [&](int threads) {
      Make(m, n);
      std::vector<double> out;
      for (int step = 1; step <= 12; ++step) {
        std::vector<double> H(3 * n);
        set_hysteresis_renewal(1);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (int i = 0; i < n; ++i) {
          const double B[3] = {1.4 * std::sin(0.5 * step + 0.1 * i), 0.7 * std::cos(0.3 * step * (1 + i % 3)), 0.01 * i};
          double T[3][3];
          m->magnetic->H_and_dHdB(m, B, &elements_[i], 0.25, 0.25, 0.25, &H[3 * i], T);
        }
        set_hysteresis_renewal(0);
        out.insert(out.end(), H.begin(), H.end());
      }
      return out;
    };
    const std::vector<double> one = run(1), four = run(4);
    EXPECT_EQ(one, four);
  }
}

// The play-model state written at the start of a run from an earlier
// solution reads back into a fresh memory of the same mesh; a file that ends
// early or belongs to another mesh stops the run naming it.
TEST_F(HysteresisMemoryTest, StateFileRoundTrip) {
  qvtest::RunDirectory run;
  Make(&play_, 3);
  for (int k = 0; k < 3; ++k) {
    const double B[3] = {0.4 * (k + 1), -0.2 * k, 0.05};
    hysteresis_memory_move(k, B);
  }
  _FFILE *f = ffile_create("playmodel_solutions", FFILE_BINARY);
  ffile_open(f, "w");
  file_solutions_write_playModels(f, 7);
  ffile_close(f);
  const int n = model_->getNumberOfHysterons(), d = model_->getDimension();
  const std::string bytes = qvtest::read_text(run.path("playmodel_solutions"));
  ASSERT_EQ(bytes.size(), 8u + 3u * (8u + 24u + 8u * d + 16u + 8u * n * d));
  double w[3], e[3];
  for (int k = 0; k < 3; ++k) hysteresis_memory_energies(k, &w[k], &e[k]);
  Make(&play_, 3);
  ffile_open(f, "r");
  EXPECT_EQ(file_solutions_read_playModels2(f), 1);
  ffile_close(f);
  for (int k = 0; k < 3; ++k) {
    double wk, ek;
    hysteresis_memory_energies(k, &wk, &ek);
    EXPECT_EQ(wk, w[k]);
    EXPECT_EQ(ek, e[k]);
    // The states came back: at the record's B no sub-step is made and H is
    // the output of the states.
    const double B[3] = {0.4 * (k + 1), -0.2 * k, 0.05};
    double H[3], ww, ee;
    play_.magnetic->H_and_energy(&play_, B, &elements_[k], 0.25, 0.25, 0.25, H, &ww, &ee);
    EXPECT_NEAR(ww, w[k], 1e-9 * std::fabs(w[k]));
  }
  qvtest::write_text(run.path("playmodel_solutions"), bytes.substr(0, bytes.size() - 8));
  EXPECT_EXIT(
      {
        ffile_open(f, "r");
        file_solutions_read_playModels2(f);
      },
      ::testing::ExitedWithCode(1), "playmodel_solutions");
  qvtest::write_text(run.path("playmodel_solutions"), bytes);
  Make(&play_, 2);
  EXPECT_EXIT(
      {
        ffile_open(f, "r");
        file_solutions_read_playModels2(f);
      },
      ::testing::ExitedWithCode(1), "playmodel_solutions: its count of play-model points differs");
}

}  // namespace

// Going back to a kept state: after a detour that leaves a remanence, the
// restored points give the H, energy and co-energy of the kept state again,
// for both laws, and the path on from there is the one without the detour.
TEST_F(HysteresisMemoryTest, RestoredStateForgetsTheDetour) {
  for (_MAT_PROPERTY *m : {&play_, &ja_}) {
    Make(m, 2);
    const double up[3] = {0.8, 0.1, 0.0}, kept_at[3] = {0.3, 0.0, 0.0}, far[3] = {-0.9, 0.4, 0.0};
    for (int k = 0; k < 2; ++k) hysteresis_memory_move(k, up), hysteresis_memory_move(k, kept_at);
    double H_kept[2][3], w_kept[2], e_kept[2];
    for (int k = 0; k < 2; ++k) {
      double w, e;
      m->magnetic->H_and_energy(m, kept_at, &elements_[k], 0.25, 0.25, 0.25, H_kept[k], &w, &e);
      hysteresis_memory_energies(k, &w_kept[k], &e_kept[k]);
    }
    hysteresis_memory_save();
    // The detour: to the far side and back to the kept B, which leaves the
    // points on another branch (another H at the same B).
    for (int k = 0; k < 2; ++k) hysteresis_memory_move(k, far), hysteresis_memory_move(k, kept_at);
    double H_detour[3], w, e;
    m->magnetic->H_and_energy(m, kept_at, &elements_[0], 0.25, 0.25, 0.25, H_detour, &w, &e);
    EXPECT_GT(std::fabs(H_detour[0] - H_kept[0][0]), 1e-3 * (1 + std::fabs(H_kept[0][0])));
    hysteresis_memory_restore();
    for (int k = 0; k < 2; ++k) {
      double H[3], wk, ek;
      m->magnetic->H_and_energy(m, kept_at, &elements_[k], 0.25, 0.25, 0.25, H, &wk, &ek);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(H[c], H_kept[k][c]);
      hysteresis_memory_energies(k, &wk, &ek);
      EXPECT_EQ(wk, w_kept[k]);
      EXPECT_EQ(ek, e_kept[k]);
    }
    hysteresis_memory_free();
  }
  // A memory that was made again has nothing kept to go back to.
  Make(&play_, 1);
  EXPECT_EXIT(hysteresis_memory_restore(), ::testing::ExitedWithCode(1), "no saved state");
}
