// The Krylov solvers of complex symmetric and asymmetric systems through the
// driver: every code of the SOLVER card with both matrix-symmetry flags on a
// real asymmetric, a complex symmetric and a real symmetric system, against a
// dense LU solve; breakdowns, zero right-hand sides and thread counts.
#include <algorithm>
#include <complex>

#include "solver_fixture.h"
#include "solvers/convergence.h"
#include "solvers/krylov_frame.h"
#include "solvers/krylov_solvers.h"
#include "solvers/solver_driver.h"
#include "solvers/symmetric_kernels.h"

using namespace qv_test;

namespace {

using cd = std::complex<double>;
using Dense = std::vector<std::vector<cd>>;

struct DenseSystem {
  Dense a;
  std::vector<cd> b;
  bool complex;
};

// -div(k grad u) + c . grad u = f on an m x m grid of the unit square (u = 0
// outside), central differences; k is 100 times larger in a block, so that
// the condition number is about 1e4.
DenseSystem convection_diffusion() {
  const int m = 16, n = m * m;
  const double h = 1.0 / (m + 1), cx = 30.0, cy = -15.0;
  auto k = [&](double x, double y) { return (x > 0.3 && x < 0.7 && y > 0.2 && y < 0.6) ? 100.0 : 1.0; };
  DenseSystem S{Dense(n, std::vector<cd>(n, 0.0)), std::vector<cd>(n), false};
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) {
      int r = i + m * j;
      double x = (i + 1) * h, y = (j + 1) * h;
      double ke = k(x + h / 2, y), kw = k(x - h / 2, y), kn = k(x, y + h / 2), ks = k(x, y - h / 2);
      S.a[r][r] = (ke + kw + kn + ks) / (h * h);
      if (i < m - 1) S.a[r][r + 1] = -ke / (h * h) + cx / (2 * h);
      if (i > 0) S.a[r][r - 1] = -kw / (h * h) - cx / (2 * h);
      if (j < m - 1) S.a[r][r + m] = -kn / (h * h) + cy / (2 * h);
      if (j > 0) S.a[r][r - m] = -ks / (h * h) - cy / (2 * h);
      S.b[r] = 1.0 + std::sin(7.0 * x) * y;
    }
  return S;
}

Dense to_complex(const qv_grid::LowerSystem &S) {
  std::vector<std::vector<double>> d = to_dense(S);
  Dense a(S.n, std::vector<cd>(S.n, 0.0));
  for (int i = 0; i < S.n; i++)
    for (int j = 0; j < S.n; j++) a[i][j] = d[i][j];
  return a;
}

// H + j w C of lowest-order edge elements on a brick grid (tree gauge), w
// chosen so that both parts weigh alike; a complex source.
DenseSystem eddy_current() {
  qv_grid::EdgeGrid G(3, 3, 4);
  qv_grid::LowerSystem K = qv_grid::assemble(G, true, 0.0), KM = qv_grid::assemble(G, true, 1.0);
  Dense h = to_complex(K), hc = to_complex(KM);
  int n = K.n;
  double tk = 0, tm = 0;
  for (int i = 0; i < n; i++) {
    tk += h[i][i].real();
    tm += hc[i][i].real() - h[i][i].real();
  }
  double w = tk / tm;
  DenseSystem S{Dense(n, std::vector<cd>(n, 0.0)), std::vector<cd>(n), true};
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) S.a[i][j] = h[i][j] + cd(0, w) * (hc[i][j] - h[i][j]);
    S.b[i] = K.rhs[i] * cd(1.0, 0.5) + cd(0.0, 0.01 * (i % 5));
  }
  return S;
}

DenseSystem curl_curl_mass() {
  qv_grid::LowerSystem K = qv_grid::assemble(qv_grid::EdgeGrid(3, 4, 3), false, 5.0);
  DenseSystem S{to_complex(K), std::vector<cd>(K.n), false};
  for (int i = 0; i < K.n; i++) S.b[i] = K.rhs[i];
  return S;
}

// A system record of the card's solver code (remapped as the control input
// reader and the system creation do) holding the dense system on a lower
// profile: symmetric storage or lower and upper values.
_SYSTEM_EQUATION *make_record(const DenseSystem &S, int card, int asymmetric) {
  int n = (int)S.b.size();
  std::vector<int> rp{0}, index;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < i; j++)
      if (S.a[i][j] != 0.0 || S.a[j][i] != 0.0) index.push_back(j + 1);
    index.push_back(i + 1);
    rp.push_back((int)index.size());
  }
  int code = card;
  if (S.complex && !asymmetric) {
    const int ac[] = {0, 12, 0, 13, 14};
    code = ac[card];
  }
  cg_iteration->SOLVER = code;
  _SYSTEM_EQUATION *system = system_equation_create(n, (int)index.size(), asymmetric, S.complex ? 1 : 0, cg_iteration);
  _SPARSE_MATRIX *A = system->matrix;
  int c = S.complex ? 2 : 1;
  for (int i = 0; i <= n; i++) A->profile->row_head_pointers[i] = rp[i];
  for (int i = 0; i < n; i++) {
    A->profile->no_elements_in_rows[i] = rp[i + 1] - rp[i] - 1;
    for (int p = rp[i]; p < rp[i + 1]; p++) {
      int j = index[p] - 1;
      A->profile->index[p] = index[p];
      A->matrix_lower[c * p] = S.a[i][j].real();
      if (asymmetric) A->matrix_upper[c * p] = S.a[j][i].real();
      if (c == 2) {
        A->matrix_lower[2 * p + 1] = S.a[i][j].imag();
        if (asymmetric) A->matrix_upper[2 * p + 1] = S.a[j][i].imag();
      }
    }
  }
  for (int i = 0; i < n; i++) {
    system->RHS[c * i] = S.b[i].real();
    if (c == 2) system->RHS[2 * i + 1] = S.b[i].imag();
  }
  for (int k = 0; k < c * n; k++) system->solution[k] = 0;
  return system;
}

cd value(const double *v, int i, bool complex) { return complex ? cd(v[2 * i], v[2 * i + 1]) : cd(v[i], 0.0); }

double difference(const std::vector<cd> &ref, const double *x, bool complex) {
  double d = 0, s = 0;
  for (size_t i = 0; i < ref.size(); i++) {
    d += std::norm(ref[i] - value(x, (int)i, complex));
    s += std::norm(ref[i]);
  }
  return std::sqrt(d / s);
}

// |b - A x| / |b| of the unscaled system.
double true_residual(const DenseSystem &S, const double *x) {
  double r2 = 0, b2 = 0;
  for (size_t i = 0; i < S.b.size(); i++) {
    cd s = S.b[i];
    for (size_t j = 0; j < S.b.size(); j++) s -= S.a[i][j] * value(x, (int)j, S.complex);
    r2 += std::norm(s);
    b2 += std::norm(S.b[i]);
  }
  return std::sqrt(r2 / b2);
}

enum Kind { RealAsymmetric, ComplexSymmetric, RealSymmetric };
const char *kKindNames[] = {"convection_diffusion", "eddy_current", "curl_curl_mass"};

DenseSystem make_dense(Kind k) {
  switch (k) {
    case RealAsymmetric: return convection_diffusion();
    case ComplexSymmetric: return eddy_current();
    default: return curl_curl_mass();
  }
}

struct Row {
  Kind kind;
  int asymmetric;
  int card;
};

std::vector<Row> rows() {
  std::vector<Row> v;
  for (int card = 0; card <= 4; card++) {
    v.push_back({RealAsymmetric, 1, card});
    v.push_back({ComplexSymmetric, 0, card});
    v.push_back({RealSymmetric, 0, card});
    v.push_back({RealSymmetric, 1, card});
    if (card <= 1) v.push_back({ComplexSymmetric, 1, card});  // AC asymmetric: cards 0 and 1 only
  }
  return v;
}

class CardTable : public SolverTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CardTable, MatchesDenseLU) {
  Row row = GetParam();
  DenseSystem S = make_dense(row.kind);
  std::vector<cd> reference = dense_solve(S.a, S.b);
  controls.MAX_ITERATIONS = 2000;
  controls.total_iterations = 3;
  _SYSTEM_EQUATION *system = make_record(S, row.card, row.asymmetric);
  _ICCGstatus status{};
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
  EXPECT_EQ(controls.status, 1) << "code " << system->solver;
  EXPECT_EQ(status.converged, 1);
  EXPECT_LT(controls.residual, controls.ICCG_CONV);
  EXPECT_LT(difference(reference, system->solution, S.complex), 1e-6) << "code " << system->solver;
  EXPECT_LT(true_residual(S, system->solution), 1e-8) << "code " << system->solver;
  EXPECT_NE(print_out_text().find("*** ICCG converges ***\n"), std::string::npos);
  system_equation_free(&system);
}

INSTANTIATE_TEST_SUITE_P(EveryCard, CardTable, ::testing::ValuesIn(rows()), [](const auto &info) {
  const Row &r = info.param;
  return std::string(kKindNames[r.kind]) + (r.asymmetric ? "_asymmetric" : "_symmetric") + "_solver" +
         std::to_string(r.card);
});

using KrylovTest = SolverTest;

// A zero right-hand side gives x = 0, converged at once, for every solver;
// the run's iteration total is kept.
TEST_F(KrylovTest, ZeroRightHandSideGivesZero) {
  for (Row row : rows()) {
    DenseSystem S = make_dense(row.kind);
    for (cd &v : S.b) v = S.complex ? cd(1e-17, 0.0) : 0.0;  // a complex system needs some b
    _SYSTEM_EQUATION *system = make_record(S, row.card, row.asymmetric);
    int c = S.complex ? 2 : 1;
    for (int k = 0; k < c * system->n; k++) system->solution[k] = 1.0;
    controls.total_iterations = 11;
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 1) << "code " << system->solver;
    EXPECT_EQ(controls.iterations, 0);
    EXPECT_EQ(controls.total_iterations, 11);
    for (int k = 0; k < c * system->n; k++) ASSERT_EQ(system->solution[k], 0.0) << "code " << system->solver;
    system_equation_free(&system);
  }
}

// Every solver, real and complex, symmetric and asymmetric, sequential and
// threaded, stops at MAX_ITERATIONS when its tolerance is out of reach and no
// diverging count ends it: it reports the solve as not converged, and the
// run's iteration total grows by at most the limit.
TEST_F(KrylovTest, EverySolverStopsAtItsIterationLimit) {
  const int limit = 3;
  for (int threads : {0, 2}) {
    for (Row row : rows()) {
      DenseSystem S = make_dense(row.kind);
      ASSERT_GT((int)S.b.size(), 4 * limit);
      numthreads = numBlockICCG = threads > 0 ? threads : 1;
      parallel_type = threads > 0 ? 1 : 0;
      parallelFlag = threads > 0 ? 1 : 0;
      controls.ICCG_CONV = 1e-300;  // out of reach
      controls.DIV_ITERATIONS = 1000000;
      controls.MAX_ITERATIONS = limit;
      controls.total_iterations = 0;
      _SYSTEM_EQUATION *system = make_record(S, row.card, row.asymmetric);
      _ICCGstatus status{};
      sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
      const std::string what = std::string(kKindNames[row.kind]) + " code " + std::to_string(system->solver) +
                               " threads " + std::to_string(threads);
      EXPECT_NE(controls.status, 1) << what;
      EXPECT_EQ(status.converged, 0) << what;
      EXPECT_LE(controls.total_iterations, limit) << what;
      EXPECT_LE(controls.iterations, limit) << what;
      system_equation_free(&system);
    }
  }
}

// A step whose solution nearly vanishes after a step with a large one: a
// winding of no resistance on a voltage supply whose flux linkage is back at
// zero. The field rows of a region without conductor or gauge (singular
// curl-curl block) and the winding's row (coupling f in the range of the
// block, diagonal -L); the supply's row takes w, then 1e-12 w (the rounding
// of the terms a real step sums; w a phase in the complex rows). From the
// previous solution as the start, the iteration would have to cancel it to
// within 1e-22, beyond double precision (status 0); from zero, which is
// closer, it converges to the small current. Every solver that starts from
// the iterate it is given, sequential and threaded, real and complex.
struct StartRow {
  const char *name;
  bool complex;
  int card, asymmetric;
  int code;     // forced solver code (one the card does not map to), or -1
  int threads;  // 0: sequential
};

const StartRow kStartRows[] = {
    {"ICCG", false, 0, 0, -1, 0},           {"BlockICCG1", false, 0, 0, -1, 1},
    {"BlockICCG3", false, 0, 0, -1, 3},     {"ICCG_GaussSeidel", false, 0, 0, 1, 0},
    {"CG", false, 2, 0, -1, 0},             {"MRTR", false, 3, 0, -1, 0},
    {"BiCGSTAB", false, 4, 0, -1, 0},       {"ICCR", false, 1, 0, -1, 0},
    {"ICCG_1D", false, 18, 0, -1, 0},       {"ILUMRTR", false, 3, 1, -1, 0},
    {"COCG", true, 0, 0, -1, 0},            {"COCR", true, 1, 0, -1, 0},
    {"QMRCOCG", true, 3, 0, -1, 0},         {"QMRCOCR", true, 4, 0, -1, 0},
    {"BlockCOCG3", true, 0, 0, -1, 3},      {"BlockCOCR3", true, 1, 0, -1, 3},
    {"BlockQMRCOCG3", true, 3, 0, -1, 3},   {"BlockQMRCOCR3", true, 4, 0, -1, 3},
};

void PrintTo(const StartRow &row, std::ostream *os) { *os << row.name; }

class StartTable : public SolverTest, public ::testing::WithParamInterface<StartRow> {
 protected:
  const cd phase = GetParam().complex ? std::polar(1.0, 0.7) : cd(1.0);

  _SYSTEM_EQUATION *record(const DenseSystem &S) {
    const StartRow &row = GetParam();
    parallel_type = parallelFlag = row.threads > 0 ? 1 : 0;
    numthreads = numBlockICCG = row.threads > 0 ? row.threads : 1;
    _SYSTEM_EQUATION *system = make_record(S, row.card, row.asymmetric);
    if (row.code >= 0) system->solver = controls.SOLVER = row.code;
    return system;
  }
  void start_from(_SYSTEM_EQUATION *system, const std::vector<cd> &v) {
    for (size_t k = 0; k < v.size(); k++) {
      if (GetParam().complex) {
        system->solution[2 * k] = v[k].real();
        system->solution[2 * k + 1] = v[k].imag();
      } else {
        system->solution[k] = v[k].real();
      }
    }
  }
};

TEST_P(StartTable, StartFartherThanZeroGivesWayToZero) {
  qv_grid::LowerSystem K = qv_grid::assemble(qv_grid::EdgeGrid(3, 4, 3), false, 0.0);
  const int n = K.n;
  DenseSystem S{to_complex(K), std::vector<cd>(n + 1, 0.0), GetParam().complex};
  for (auto &row : S.a) row.push_back(0.0);
  S.a.emplace_back(n + 1, 0.0);
  for (int i = 0; i < n; i++) {
    cd f = 0.0;
    for (int j = 0; j < n; j++) f += S.a[i][j] * K.rhs[j];
    S.a[i][n] = S.a[n][i] = -f;
  }
  S.a[n][n] = -1.0;
  S.b[n] = -phase;
  const std::vector<cd> previous = dense_solve(S.a, S.b);
  S.b[n] = -1e-12 * phase;
  // The current is unique (the field rows only up to gradients): 1e-12 of
  // the previous one, the system being linear.
  const cd current = 1e-12 * previous[n];
  ASSERT_GT(std::abs(previous[n]), 1e-3);
  controls.MAX_ITERATIONS = 2000;
  _SYSTEM_EQUATION *system = record(S);
  start_from(system, previous);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_LE(controls.initial_residual, 1.0);
  EXPECT_EQ(controls.status, 1);
  EXPECT_LT(std::abs(value(system->solution, n, S.complex) - current), 1e-8 * std::abs(current));
  EXPECT_LT(true_residual(S, system->solution), 1e-8);
  system_equation_free(&system);
}

// A start closer than zero is kept: from the solution itself the start
// residual is that of the solution, not |b|.
TEST_P(StartTable, StartCloserThanZeroIsKept) {
  DenseSystem S = curl_curl_mass();
  S.complex = GetParam().complex;
  for (cd &v : S.b) v *= phase;
  const std::vector<cd> reference = dense_solve(S.a, S.b);
  _SYSTEM_EQUATION *system = record(S);
  start_from(system, reference);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_LT(controls.initial_residual, 1e-8);
  EXPECT_EQ(controls.status, 1);
  EXPECT_LT(true_residual(S, system->solution), 1e-8);
  system_equation_free(&system);
}

// Newton steps keep their given start whatever its residual: the nonlinear
// loop judges the iterate by it.
TEST_P(StartTable, NewtonStepKeepsAFartherStart) {
  DenseSystem S = curl_curl_mass();
  S.complex = GetParam().complex;
  for (cd &v : S.b) v *= phase;
  std::vector<cd> far = dense_solve(S.a, S.b);
  for (cd &v : far) v *= -3.0;  // residual 4 |b|
  controls.nonlinear_mode = 1;
  controls.newton.ratio = 1e-3;
  _SYSTEM_EQUATION *system = record(S);
  start_from(system, far);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_NEAR(controls.initial_residual, 4.0, 1e-6);
  system_equation_free(&system);
}

INSTANTIATE_TEST_SUITE_P(EverySolverFromAGivenStart, StartTable, ::testing::ValuesIn(kStartRows),
                         [](const auto &info) { return std::string(info.param.name); });

// A step whose drive is at its zero after a step with a large solution: the
// load is nothing but the rounding of the terms it was summed from (1e-16 of
// them, in a pattern of its own). The field rows are those of a region
// without conductor or gauge (singular curl-curl block), so that the part of
// the noise off the range of the matrix bounds the residual of every iterate
// from below: measured against |b| no solve can reach its tolerance. Every
// solver, sequential and threaded, real and complex, symmetric and
// asymmetric, given the previous solution x0 as its start, returns zero as
// converged without iteration, measured against the level |A x0|. From a
// start of zero nothing shows that level: the solve runs and is reported as
// not converged.
struct NoiseRow {
  const char *name;
  bool complex;
  int card, asymmetric, threads;
};
const NoiseRow kNoiseRows[] = {
    {"ICCG", false, 0, 0, 0},         {"BlockICCG3", false, 0, 0, 3},      {"CG", false, 2, 0, 0},
    {"MRTR", false, 3, 0, 0},         {"BiCGSTAB", false, 4, 0, 0},        {"ICCR", false, 1, 0, 0},
    {"ILU_BiCGSTAB", false, 0, 1, 0}, {"ILU_BiCGSTAB3", false, 0, 1, 3},   {"ILU_BiCG", false, 1, 1, 0},
    {"ILU_GPBiCG", false, 2, 1, 0},   {"ILU_MRTR", false, 3, 1, 0},        {"ILU_GMRES", false, 4, 1, 0},
    {"ILU_GMRES3", false, 4, 1, 3},   {"COCG", true, 0, 0, 0},             {"COCR", true, 1, 0, 0},
    {"QMRCOCG", true, 3, 0, 0},       {"QMRCOCR", true, 4, 0, 0},          {"BlockCOCG3", true, 0, 0, 3},
    {"ILU_BiCGSTAB_complex", true, 0, 1, 0}, {"ILU_BiCG_complex", true, 1, 1, 0},
};

void PrintTo(const NoiseRow &row, std::ostream *os) { *os << row.name; }

class NoiseTable : public SolverTest, public ::testing::WithParamInterface<NoiseRow> {};

TEST_P(NoiseTable, LoadOfRoundingNoiseGivesZero) {
  const NoiseRow &row = GetParam();
  qv_grid::LowerSystem K = qv_grid::assemble(qv_grid::EdgeGrid(3, 4, 3), false, 0.0);
  const int n = K.n;
  const cd phase = row.complex ? std::polar(1.0, 0.7) : cd(1.0);
  DenseSystem S{to_complex(K), std::vector<cd>(n), row.complex};
  std::vector<cd> x0(n);
  double level = 0;
  for (int i = 0; i < n; i++) x0[i] = 1e6 * K.rhs[i] * phase;
  for (int i = 0; i < n; i++) {
    cd s = 0.0;
    for (int j = 0; j < n; j++) s += S.a[i][j] * x0[j];
    level += std::norm(s);
  }
  level = std::sqrt(level);
  for (int i = 0; i < n; i++)  // 1e-16 of the level, no pattern of the matrix's
    S.b[i] = 1e-16 * level / std::sqrt((double)n) * std::sin(12.9898 * (i + 1)) * (row.complex ? cd(0.6, -0.8) : 1.0);
  for (bool from_level : {true, false}) {
    const std::string what = std::string(from_level ? "from x0" : "from zero");
    parallel_type = parallelFlag = row.threads > 0 ? 1 : 0;
    numthreads = numBlockICCG = row.threads > 0 ? row.threads : 1;
    controls.MAX_ITERATIONS = 300;
    controls.DIV_ITERATIONS = 20;
    _SYSTEM_EQUATION *system = make_record(S, row.card, row.asymmetric);
    const int c = row.complex ? 2 : 1;
    for (int i = 0; i < n; i++) {
      const cd v = from_level ? x0[i] : 0.0;
      system->solution[c * i] = v.real();
      if (row.complex) system->solution[2 * i + 1] = v.imag();
    }
    _ICCGstatus status{};
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
    if (from_level) {
      EXPECT_EQ(controls.status, 1) << what;
      EXPECT_EQ(controls.iterations, 0) << what;
      EXPECT_LT(controls.residual, 1e-13) << what;
      for (int k = 0; k < c * n; k++) ASSERT_EQ(system->solution[k], 0.0) << what;
      EXPECT_NE(check_text().find(" *** warning *** RHS of equation=0 to rounding"), std::string::npos);
    } else {
      EXPECT_NE(controls.status, 1) << what;
      EXPECT_EQ(status.converged, 0) << what;
      EXPECT_GT(controls.residual, controls.ICCG_CONV) << what;
    }
    system_equation_free(&system);
  }
}

INSTANTIATE_TEST_SUITE_P(EverySolver, NoiseTable, ::testing::ValuesIn(kNoiseRows),
                         [](const auto &info) { return std::string(info.param.name); });

// The skew matrix [[0, 1], [-1, 0]] with the identity as preconditioner:
// the first Lanczos denominator (r', A p) and the MRTR weight (A r, r) vanish.
struct SkewSystem {
  int rp[3] = {0, 1, 3}, ne[2] = {0, 1}, index[3] = {0, 0, 1};
  double lower[3] = {0, -1, 0}, upper[3] = {0, 1, 0}, L[3] = {1, 0, 1}, U[3] = {1, 0, 1};
  double b[2] = {1, 0}, x[2] = {0, 0}, w[14][2] = {};
};

bool finite_pair(const double *x) { return std::isfinite(x[0]) && std::isfinite(x[1]); }

TEST_F(KrylovTest, BreakdownGivesItsStatusAndTheBestIterate) {
  using Solver = void (*)(SkewSystem &, _CG_ITERATION *);
  const std::pair<const char *, Solver> solvers[] = {
      {"BiCG",
       [](SkewSystem &s, _CG_ITERATION *cg) {
         ILUBCG_real(2, 3, s.index, s.ne, s.rp, s.lower, s.upper, s.L, s.U, s.x, s.b, s.w[0], s.w[1], s.w[2], s.w[3],
                     s.w[4], s.w[5], s.w[6], cg);
       }},
      {"BiCGSTAB",
       [](SkewSystem &s, _CG_ITERATION *cg) {
         ILUBCGSTAB_real(2, 3, s.index, s.ne, s.rp, s.lower, s.upper, s.L, s.U, s.x, s.b, s.w[0], s.w[1], s.w[2],
                         s.w[3], s.w[4], s.w[5], s.w[6], cg);
       }},
      {"GPBiCG",
       [](SkewSystem &s, _CG_ITERATION *cg) {
         ILUGPBCG_real(2, 3, s.index, s.ne, s.rp, s.lower, s.upper, s.L, s.U, s.x, s.b, s.w[0], s.w[1], s.w[2],
                       s.w[3], s.w[4], s.w[5], s.w[6], s.w[7], s.w[8], s.w[9], s.w[10], s.w[11], s.w[12], s.w[13], cg);
       }},
      {"MRTR",
       [](SkewSystem &s, _CG_ITERATION *cg) {
         ILUMRTR_real(2, 3, s.index, s.ne, s.rp, s.lower, s.upper, s.L, s.U, s.x, s.b, s.w[0], s.w[1], s.w[2],
                      s.w[3], s.w[4], s.w[5], cg);
       }},
  };
  for (const auto &[name, solve] : solvers) {
    SkewSystem s;
    controls.total_iterations = 0;
    solve(s, &controls);
    EXPECT_EQ(controls.status, SOLVER_STATUS_BREAKDOWN) << name;
    EXPECT_TRUE(finite_pair(s.x)) << name;
    EXPECT_EQ(controls.total_iterations, 1) << name;
    EXPECT_NE(check_text().find("*** Breakdown of the iteration at 1 ***\n"), std::string::npos) << name;
  }
  // GMRES minimises the residual: it solves the same system, x = (0, 1).
  SkewSystem s;
  double work[128] = {};
  ILUMGRES_real(2, 3, 30, s.index, s.ne, s.rp, s.lower, s.upper, s.L, s.U, s.x, s.b, work, work + 2, work + 2 + 31,
                work + 4 + 31, work + 6 + 31, &controls);
  EXPECT_EQ(controls.status, 1);
  EXPECT_NEAR(s.x[0], 0.0, 1e-12);
  EXPECT_NEAR(s.x[1], 1.0, 1e-12);
}

// b = (1, j) with A = I: the bilinear form (b, b) is 0, so every complex
// symmetric method breaks down at once; the driver reports it.
TEST_F(KrylovTest, ComplexSymmetricBreakdownIsReported) {
  for (int card : {0, 1, 3, 4}) {
    DenseSystem S{Dense{{1.0, 0.0}, {0.0, 1.0}}, {cd(1, 0), cd(0, 1)}, true};
    _SYSTEM_EQUATION *system = make_record(S, card, 0);
    _ICCGstatus status{};
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
    EXPECT_EQ(controls.status, SOLVER_STATUS_BREAKDOWN) << "code " << system->solver;
    EXPECT_EQ(status.converged, 0);
    for (int k = 0; k < 4; k++) EXPECT_EQ(system->solution[k], 0.0);  // the start vector is the best
    EXPECT_NE(print_out_text().find("*** ICCG breaks down ***\n"), std::string::npos);
    system_equation_free(&system);
  }
}

// The parallel ILU BiCGSTAB: 1 and 3 threads give the same solution to the
// tolerance, and a thread count always gives the same iterates.
TEST_F(KrylovTest, ParallelBiCGSTABAgreesAcrossThreadCounts) {
  DenseSystem S = convection_diffusion();
  std::vector<cd> reference = dense_solve(S.a, S.b);
  parallel_type = 1;
  parallelFlag = 1;
  std::vector<std::vector<double>> solutions;
  std::vector<std::string> lines;
  for (int threads : {1, 3, 3}) {
    numthreads = numBlockICCG = threads;
    _SYSTEM_EQUATION *system = make_record(S, 0, 1);
    ASSERT_EQ(system->solver, 6);
    long before = (long)check_text().size();
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 1) << threads;
    EXPECT_LT(difference(reference, system->solution, false), 1e-6) << threads;
    solutions.emplace_back(system->solution, system->solution + system->n);
    lines.push_back(check_text().substr(before));
    system_equation_free(&system);
  }
  EXPECT_NE(check_text().find("No. of dropping elements ="), std::string::npos);
  EXPECT_EQ(solutions[1], solutions[2]);
  EXPECT_EQ(lines[1], lines[2]);
}

// A load on the first row alone, solved from zero as a Newton step solves
// (fixed-point passes ask for the full tolerance): the shadow residual of
// the Lanczos methods is then b itself, and A M^-1 keeps the first row of a
// vector as it is (the incomplete factor is exact in the first row), so that
// the Lanczos product (b, r) falls to rounding after the first iteration.
// Every asymmetric solver reaches its tolerance, sequential and threaded, and
// agrees with the dense solution.
struct FirstRowLoad {
  const char *name;
  int card, code;
};
const FirstRowLoad kFirstRowLoads[] = {
    {"BiCGSTAB", 0, 6}, {"BiCG", 1, 5}, {"GPBiCG", 2, 7}, {"MRTR", 3, 8}, {"GMRES", 4, 16},
};

TEST_F(KrylovTest, LoadOnTheFirstRowConvergesForEveryAsymmetricSolver) {
  DenseSystem S = convection_diffusion();
  for (cd &v : S.b) v = 0.0;
  S.b[0] = 100.0;
  std::vector<cd> reference = dense_solve(S.a, S.b);
  for (const FirstRowLoad &row : kFirstRowLoads)
    for (int threads : {0, 3}) {
      const std::string what = std::string(row.name) + " threads " + std::to_string(threads);
      parallel_type = parallelFlag = threads > 0 ? 1 : 0;
      numthreads = numBlockICCG = threads > 0 ? threads : 1;
      controls.nonlinear_mode = 1;
      controls.newton.ratio = 1e-10;
      controls.newton.outer_convergence = 1e-8;
      controls.MAX_ITERATIONS = 0;
      _SYSTEM_EQUATION *system = make_record(S, row.card, 1);
      ASSERT_EQ(system->solver, row.code) << what;
      sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
      EXPECT_EQ(controls.status, 1) << what;
      EXPECT_LT(true_residual(S, system->solution), 1e-9) << what;
      EXPECT_LT(difference(reference, system->solution, false), 1e-6) << what;
      system_equation_free(&system);
    }
}

// A complex symmetric eddy-current system of 1,944 unknowns on the lower
// profile (ungauged edge elements, conductivity 100 times larger in one
// half, both parts of the matrix alike in weight): every complex symmetric
// solver code on 2 and 3 threads (the substitution in block sweeps, one
// block per thread) gives the one-thread solution to the tolerance, and a
// thread count always gives the same iterates; one thread in the parallel
// mode is the sequential solver, bit for bit.
TEST_F(KrylovTest, ComplexSymmetricSolversOnThreadsAgreeWithOneThread) {
  qv_grid::SplitSystem sp = qv_grid::assemble_split(
      qv_grid::EdgeGrid(8, 8, 8), false, [](double x, double, double) { return x < 0.5 ? 1.0 : 0.01; });
  const qv_grid::LowerSystem &K = sp.K;
  const int n = K.n, m = (int)K.index.size();
  double tk = 0, tc = 0;
  for (int i = 0; i < n; i++) {
    tk += K.values[K.row_head_pointers[i + 1] - 1];
    tc += sp.C[K.row_head_pointers[i + 1] - 1];
  }
  const double w = tk / tc;
  std::vector<double> a(2 * m), b(2 * n);
  for (int p = 0; p < m; p++) {
    a[2 * p] = K.values[p];
    a[2 * p + 1] = w * sp.C[p];
  }
  for (int i = 0; i < n; i++) {
    b[2 * i] = K.rhs[i] + 0.1 * (i % 7);
    b[2 * i + 1] = 0.5 * K.rhs[i];
  }
  // |b - A x| / |b| of the unscaled system.
  auto residual = [&](const std::vector<double> &x) {
    std::vector<double> y(2 * n);
    dprodm_c_complex(n, K.row_head_pointers.data(), nullptr, K.index.data(), a.data(), x.data(), y.data());
    double r2 = 0, b2 = 0;
    for (int k = 0; k < 2 * n; k++) {
      r2 += (b[k] - y[k]) * (b[k] - y[k]);
      b2 += b[k] * b[k];
    }
    return std::sqrt(r2 / b2);
  };
  struct Solve {
    std::vector<double> x;
    std::string lines;
    int status, total;
  };
  auto solve = [&](int card, int threads, int parallel) {
    parallel_type = parallelFlag = parallel;
    numthreads = numBlockICCG = threads;
    const int codes[] = {0, 12, 0, 13, 14};
    controls.SOLVER = codes[card];
    controls.MAX_ITERATIONS = 5000;
    controls.total_iterations = 0;
    controls.accel_factor = 1.0;
    _SYSTEM_EQUATION *system = system_equation_create(n, m, 0, 1, &controls);
    _SPARSE_MATRIX *A = system->matrix;
    for (int i = 0; i <= n; i++) A->profile->row_head_pointers[i] = K.row_head_pointers[i];
    for (int i = 0; i < n; i++) A->profile->no_elements_in_rows[i] = K.row_head_pointers[i + 1] - K.row_head_pointers[i] - 1;
    for (int p = 0; p < m; p++) A->profile->index[p] = K.index[p];
    for (int k = 0; k < 2 * m; k++) A->matrix_lower[k] = a[k];
    for (int k = 0; k < 2 * n; k++) {
      system->RHS[k] = b[k];
      system->solution[k] = 0;
    }
    long before = (long)check_text().size();
    sparse_matrix_solver(A, system->RHS, system->solution, system, &controls, nullptr);
    Solve out{std::vector<double>(system->solution, system->solution + 2 * n), check_text().substr(before),
              controls.status, controls.total_iterations};
    system_equation_free(&system);
    return out;
  };
  auto distance = [](const std::vector<double> &u, const std::vector<double> &v) {
    double d = 0, s = 0;
    for (size_t k = 0; k < u.size(); k++) {
      d += (u[k] - v[k]) * (u[k] - v[k]);
      s += v[k] * v[k];
    }
    return std::sqrt(d / s);
  };
  for (int card : {0, 1, 3, 4}) {
    Solve one = solve(card, 1, 0);
    ASSERT_EQ(one.status, 1) << card;
    EXPECT_LT(residual(one.x), 1e-8) << card;
    EXPECT_EQ(one.lines.find("Threads of the complex solve"), std::string::npos);
    Solve one_parallel = solve(card, 1, 1);
    EXPECT_EQ(one_parallel.x, one.x) << card;
    EXPECT_EQ(one_parallel.lines, one.lines) << card;
    for (int threads : {2, 3}) {
      Solve many = solve(card, threads, 1);
      EXPECT_EQ(many.status, 1) << card << " on " << threads;
      EXPECT_NE(many.lines.find("Threads of the complex solve ="), std::string::npos) << card;
      EXPECT_LT(residual(many.x), 1e-8) << card << " on " << threads;
      EXPECT_LT(distance(many.x, one.x), 1e-6) << card << " on " << threads;
      EXPECT_NE(many.lines, one.lines) << card << " on " << threads;  // block sweeps: other iterates
      if (threads == 3) {
        Solve again = solve(card, threads, 1);
        EXPECT_EQ(again.x, many.x) << card;
        EXPECT_EQ(again.lines, many.lines) << card;
        EXPECT_EQ(again.total, many.total) << card;
      }
    }
  }
}

}  // namespace

namespace {

// The solvers with a stagnation mark (GMRES, asymmetric MRTR) read nothing
// of the previous solve: a status 1 left in the controls does not end the
// next solve at its first test.
TEST_F(KrylovTest, StatusOfThePreviousSolveIsNotReused) {
  DenseSystem S = convection_diffusion();
  for (int card : {3, 4}) {
    controls.status = 1;
    controls.DIV_ITERATIONS = 0;
    controls.total_iterations = 0;
    _SYSTEM_EQUATION *system = make_record(S, card, 1);
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_GT(controls.total_iterations, 1) << "code " << system->solver;
    if (controls.status == 1) {
      EXPECT_LT(true_residual(S, system->solution), 1e-8) << "code " << system->solver;
    }
    system_equation_free(&system);
  }
}

// BiCGSTAB of a symmetric system (code 4) applies the incomplete Cholesky
// factor with its pivots: on a matrix whose diagonal varies over orders of
// magnitude (no scaling) it needs no more iterations than ICCG.
TEST_F(KrylovTest, SymmetricBiCGSTABUsesThePivotsOfTheFactor) {
  const int n = 60;
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  std::vector<double> b(n);
  for (int i = 0; i < n; i++) {
    double w = std::pow(10.0, 3.0 * std::sin(0.7 * i));
    a[i][i] += 2 * w;
    if (i > 0) {
      a[i][i - 1] = a[i - 1][i] = -w;
      a[i - 1][i - 1] += w;
    }
    if (i > 4) a[i][i - 5] = a[i - 5][i] = -0.1;
    b[i] = 1.0 + (i % 4);
  }
  for (int i = 5; i < n; i++) a[i][i] += 0.2, a[i - 5][i - 5] += 0.2;
  controls.scaling = 0;
  int iterations[2];
  for (int k = 0; k < 2; k++) {
    controls.total_iterations = 0;
    _SYSTEM_EQUATION *system = make_system(from_dense(a, b), k == 0 ? 0 : 4);
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 1);
    EXPECT_LT(relative_difference(dense_solve(a, b), system->solution), 1e-6);
    iterations[k] = controls.iterations;
    system_equation_free(&system);
  }
  EXPECT_LE(iterations[1], iterations[0]);
}

}  // namespace

namespace {

// The convergence frame alone: the true residual decides convergence, and
// the Newton-step tolerances of the two rules.
class FrameTest : public SolverTest {
 protected:
  double b[2] = {3, 4}, x[2] = {1, 1}, best[2] = {};
};

TEST_F(FrameTest, RecursiveResidualBelowToleranceIsConfirmedByTheTrueOne) {
  krylov::Frame frame(&controls, 2, 1, b, x, best, krylov::StopRule::DivergingCount, false);
  ASSERT_TRUE(frame.rhs());
  ASSERT_FALSE(frame.start(25.0, krylov::NonlinearRule::Standard));
  // The recurrence claims 1e-14, the true residual is 1e-3: go on from it.
  EXPECT_EQ(frame.step(1, 25e-28, [] { return 25e-6; }), krylov::Frame::Restart);
  EXPECT_EQ(controls.status, 0);
  EXPECT_NE(check_text().find("         1   1.00000e-03\n"), std::string::npos);
  // Both below: converged, reported with the true residual.
  EXPECT_EQ(frame.step(2, 25e-28, [] { return 25e-24; }), krylov::Frame::Stop);
  EXPECT_EQ(controls.status, 1);
  EXPECT_DOUBLE_EQ(controls.residual, 1e-12);
  EXPECT_EQ(controls.iterations, 2);
}

// An operator A = 2I whose preconditioner is the identity.
struct TwiceIdentity {
  void precondition(const double *in, double *out) const { out[0] = in[0], out[1] = in[1]; }
  double residual(const double *b, const double *x, double *r) const {
    r[0] = b[0] - 2 * x[0], r[1] = b[1] - 2 * x[1];
    return r[0] * r[0] + r[1] * r[1];
  }
};

// A method that starts from M^-1 b does so in a plain solve; a Newton step's
// solve starts from the iterate it is given, and the start residual the
// nonlinear loop reads is that iterate's.
TEST_F(FrameTest, NewtonStepStartsFromTheGivenIterate) {
  controls.newton.outer_convergence = 1e-4;
  controls.newton.ratio = 0.5;
  double r[2];
  for (int mode : {0, 1}) {
    controls.nonlinear_mode = mode;
    x[0] = 1, x[1] = 1;
    krylov::Frame frame(&controls, 2, 1, b, x, best, krylov::StopRule::DivergingCount, false);
    ASSERT_TRUE(frame.open(TwiceIdentity{}, r, true, krylov::NonlinearRule::Tight));
    // |b - 2x| / |b|: x = (1, 1) gives sqrt(5) / 5, x = b gives 1.
    EXPECT_DOUBLE_EQ(controls.initial_residual, mode == 1 ? std::sqrt(5.0) / 5.0 : 1.0) << mode;
    EXPECT_EQ(x[0], mode == 1 ? 1.0 : 3.0) << mode;
  }
}

TEST_F(FrameTest, NewtonStepTolerances) {
  controls.nonlinear_mode = 1;
  controls.newton.outer_convergence = 1e-4;
  controls.newton.ratio = 0.5;
  for (auto [rule, tol] : {std::pair{krylov::NonlinearRule::Standard, 0.2}, {krylov::NonlinearRule::Tight, 0.01}}) {
    krylov::Frame frame(&controls, 2, 1, b, x, best, krylov::StopRule::DivergingCount, false);
    ASSERT_TRUE(frame.rhs());
    ASSERT_FALSE(frame.start(25.0, rule));  // res0 = 1
    EXPECT_DOUBLE_EQ(frame.tolerance(), tol);
  }
  // A start residual below ICCG_CONV needs no iteration.
  krylov::Frame frame(&controls, 2, 1, b, x, best, krylov::StopRule::DivergingCount, false);
  ASSERT_TRUE(frame.rhs());
  EXPECT_TRUE(frame.start(25e-24, krylov::NonlinearRule::Tight));
  EXPECT_EQ(controls.status, -1);
}

}  // namespace

namespace {

// The solvers with a threaded form (ICCG with the incomplete Cholesky factor
// or the Gauss-Seidel sweep, ILU-BiCGSTAB), each run sequentially and on 1
// and 3 threads, from a given start and in a Newton step. The threaded forms
// start where the sequential ones do, stop by the same test and return the
// same outcome; 1 thread is the sequential method itself (results equal to
// rounding), 3 threads precondition by blocks (ICCG) or add their sums in
// another order (BiCGSTAB): results equal to the tolerance. Integer systems, so that b = A x is exact for an integer x.
enum class StartKind { Given, Newton };

struct FormRow {
  std::string name;
  int code;
  int threads;  // 0: sequential
  StartKind start;
};

// 3-D Laplacian (6, -1) on a 4 x 4 x 4 grid, or its asymmetric relative on a
// 10 x 10 grid (6 on the diagonal, -2 east, -1 west, north and south).
DenseSystem integer_system(bool asymmetric, const std::vector<double> &x) {
  DenseSystem S;
  S.complex = false;
  if (!asymmetric) {
    qv_grid::LowerSystem K = laplacian_3d(4);
    S.a = to_complex(K);
  } else {
    const int m = 10, n = m * m;
    S.a.assign(n, std::vector<cd>(n, 0.0));
    for (int j = 0; j < m; j++)
      for (int i = 0; i < m; i++) {
        int r = i + m * j;
        S.a[r][r] = 6;
        if (i < m - 1) S.a[r][r + 1] = -2;
        if (i > 0) S.a[r][r - 1] = -1;
        if (j < m - 1) S.a[r][r + m] = -1;
        if (j > 0) S.a[r][r - m] = -1;
      }
  }
  const int n = (int)S.a.size();
  S.b.assign(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) S.b[i] += S.a[i][j] * x[j];
  return S;
}

// The exact solution: small integers.
std::vector<double> integer_solution(int n) {
  std::vector<double> x(n);
  for (int i = 0; i < n; i++) x[i] = (i * 7) % 5 - 2;
  return x;
}

struct Outcome {
  int status, iterations, added;  // added: growth of total_iterations
  double initial_residual, residual;
  std::vector<double> x;
};

class FormTable : public SolverTest, public ::testing::WithParamInterface<FormRow> {
 protected:
  bool asymmetric() const { return GetParam().code == 6; }
  int size() const { return asymmetric() ? 100 : 64; }
  // One solve of S by the row's code, from x0, sequentially (threads 0) or
  // by the threaded form on `threads` threads.
  Outcome solve(const DenseSystem &S, int threads, const std::vector<double> &x0) {
    parallel_type = parallelFlag = threads > 0 ? 1 : 0;
    numthreads = numBlockICCG = threads > 0 ? threads : 1;
    _SYSTEM_EQUATION *system = make_record(S, 0, asymmetric() ? 1 : 0);
    system->solver = controls.SOLVER = GetParam().code;
    for (int i = 0; i < system->n; i++) system->solution[i] = x0[i];
    controls.total_iterations = 7;
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    Outcome o{controls.status, controls.iterations, controls.total_iterations - 7, controls.initial_residual,
              controls.residual, std::vector<double>(system->solution, system->solution + system->n)};
    system_equation_free(&system);
    return o;
  }
  bool newton() const { return GetParam().start == StartKind::Newton; }
  void SetUp() override {
    SolverTest::SetUp();
    controls.scaling = 0;  // residuals of the system as given
    controls.MAX_ITERATIONS = 1000;
    controls.nonlinear_mode = newton() ? 1 : 0;
    controls.newton.ratio = 1e-4;
  }
};

double relative_residual(const DenseSystem &S, const std::vector<double> &x) { return true_residual(S, x.data()); }

double relative_change(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0, s = 0;
  for (size_t i = 0; i < a.size(); i++) d += (a[i] - b[i]) * (a[i] - b[i]), s += b[i] * b[i];
  return std::sqrt(d / s);
}

// A start away from the solution: closer than zero for a plain solve (half
// the solution), farther in a Newton step (-3 times: residual 4 |b|), which
// no guard may replace there.
TEST_P(FormTable, StartsAndStopsAsTheSequentialForm) {
  const FormRow &row = GetParam();
  const std::vector<double> exact = integer_solution(size());
  const DenseSystem S = integer_system(asymmetric(), exact);
  std::vector<double> x0(exact);
  for (size_t i = 0; i < x0.size(); i++) x0[i] = newton() ? -3.0 * exact[i] : 0.5 * exact[i] + 0.1 * (i % 3);
  const Outcome seq = solve(S, 0, x0), got = solve(S, row.threads, x0);
  // Where the solve starts: the given iterate, except a plain BiCGSTAB solve
  // (from M^-1 b, whatever x holds).
  const bool from_given = newton() || !asymmetric();
  if (from_given) {
    EXPECT_NEAR(got.initial_residual, relative_residual(S, x0), 1e-12 * relative_residual(S, x0));
  } else {
    std::vector<double> other(x0.size(), 123.0);
    const Outcome again = solve(S, row.threads, other);
    EXPECT_EQ(again.initial_residual, got.initial_residual);
    EXPECT_EQ(again.x, got.x);
    if (row.threads <= 1) {
      EXPECT_NEAR(got.initial_residual, seq.initial_residual, 1e-12 * seq.initial_residual);
    }
  }
  // The stopping test: the tolerance of the step, met by the true residual.
  const double tol = newton() ? std::max(1e-10, 1e-4 * got.initial_residual) : 1e-10;
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(seq.status, 1);
  EXPECT_LT(got.residual, tol);
  EXPECT_LT(relative_residual(S, got.x), tol);
  EXPECT_LT(relative_change(got.x, exact), 100 * tol);
  if (row.threads <= 1) {
    EXPECT_EQ(got.iterations, seq.iterations);
    EXPECT_LT(relative_change(got.x, seq.x), 1e-9);
  }
}

// Solves that end at or near their start: a start that solves the system
// to rounding (a Newton step needs no iteration and returns it, a plain
// solve returns it converged; BiCGSTAB iterates from M^-1 b instead), one
// that solves it exactly (also with the flux-density test, whose tolerance
// is then 0), and one that holds a NaN. The threaded form returns what the
// sequential one does and adds as many iterations to the run's total.
TEST_P(FormTable, SolvesCutShortEndAsTheSequentialForm) {
  const FormRow &row = GetParam();
  const std::vector<double> exact = integer_solution(size());
  const DenseSystem S = integer_system(asymmetric(), exact);
  std::vector<double> near(exact), nan_start(exact);
  for (size_t i = 0; i < near.size(); i++) near[i] += 1e-12 * ((int)(i % 3) - 1);
  nan_start[size() / 2] = std::nan("");
  const std::pair<const char *, const std::vector<double> *> starts[] = {
      {"start within rounding", &near}, {"exact start", &exact}, {"NaN in the start", &nan_start}};
  for (int flux_test : {0, 1}) {
    if (flux_test && !newton()) continue;
    controls.newton.flux_density_test = flux_test;
    for (const auto &[what, x0] : starts) {
      // (Near the solution the flux-density test asks for 1/5 of a residual
      // at rounding level: no outcome is fixed there.)
      if (flux_test && x0 == &near) continue;
      SCOPED_TRACE(std::string(what) + (flux_test ? ", flux-density test" : ""));
      const Outcome seq = solve(S, 0, *x0), got = solve(S, row.threads, *x0);
      EXPECT_EQ(got.status, seq.status);
      EXPECT_EQ(got.added == 0, seq.added == 0);
      const bool nan = x0 == &nan_start;
      if (seq.added == 0) {
        // Ended at the start: the start is returned.
        EXPECT_EQ(got.iterations, 0);
        for (size_t i = 0; i < got.x.size(); i++) {
          if (!nan || i != (size_t)size() / 2) {
            ASSERT_EQ(got.x[i], (*x0)[i]) << i;
          }
        }
      } else if (!nan) {
        EXPECT_LT(relative_change(got.x, exact), 1e-6);
      }
      // What the start fixes.
      if (asymmetric() && !newton()) {
        EXPECT_EQ(got.status, 1);  // plain BiCGSTAB: from M^-1 b, whatever x holds
      } else if (nan) {
        EXPECT_EQ(got.status, 0);  // no iteration from a start that is not a number
        EXPECT_EQ(got.added, 0);
      } else if (x0 == &near && !flux_test) {
        EXPECT_EQ(got.status, newton() ? -1 : 1);  // nothing to do
        EXPECT_EQ(got.added, 0);
      } else if (x0 == &exact && !asymmetric()) {
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.added, 0);
      }
    }
  }
}

std::vector<FormRow> form_rows() {
  std::vector<FormRow> v;
  const std::pair<const char *, int> codes[] = {{"ICCG", 0}, {"ICCG_GaussSeidel", 1}, {"ILUBiCGSTAB", 6}};
  const std::pair<const char *, int> forms[] = {{"Sequential", 0}, {"Thread1", 1}, {"Threads3", 3}};
  for (const auto &[code_name, code] : codes)
    for (const auto &[form_name, threads] : forms)
      for (StartKind start : {StartKind::Given, StartKind::Newton})
        v.push_back({std::string(code_name) + "_" + form_name + (start == StartKind::Newton ? "_Newton" : "_Given"),
                     code, threads, start});
  return v;
}

void PrintTo(const FormRow &row, std::ostream *os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(SequentialAndThreaded, FormTable, ::testing::ValuesIn(form_rows()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
