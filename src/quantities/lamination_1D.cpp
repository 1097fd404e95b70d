#include "quantities/lamination_1D.h"

#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/solver_controls.h"
#include "materials/b_h_curve.h"
#include "materials/iron_loss_parameters.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"
#include "quantities/iron_loss.h"
#include "solvers/solver_driver.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

namespace {

constexpr int N = LAMINATION_ELEMENTS;
constexpr int NFREE = N - 1;  // nodes 1..N-1 carry the unknowns
constexpr int MAX_NEWTON = 50;

double *column_values = nullptr;  // LAMINATION_VALUES per iron-loss element
char *column_started = nullptr;   // per iron-loss element: 1 once its column runs

struct Block {
  double m[2][2];
};

Block zero_block() { return Block{{{0.0, 0.0}, {0.0, 0.0}}}; }

bool invert(const Block &a, Block &inv) {
  const double det = a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0];
  if (det == 0.0 || !std::isfinite(det)) return false;
  inv.m[0][0] = a.m[1][1] / det, inv.m[0][1] = -a.m[0][1] / det;
  inv.m[1][0] = -a.m[1][0] / det, inv.m[1][1] = a.m[0][0] / det;
  return true;
}

Block mul(const Block &a, const Block &b) {
  Block c = zero_block();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j];
  return c;
}

void mulv(const Block &a, const double *x, double *y) {
  y[0] = a.m[0][0] * x[0] + a.m[0][1] * x[1];
  y[1] = a.m[1][0] * x[0] + a.m[1][1] * x[1];
}

// H and dH/dB of the law in the sheet plane (components along ex and ey).
// The sheets of packed iron follow the iron's own curve (the stack's
// homogenised law holds the gaps as well); every other law is evaluated at
// the global flux density of the sheet plane, and its field and tangent are
// taken back onto the sheet axes.
void law(const LAMINATION_COLUMN &c, double Bx, double By, double H[2], double M[2][2]) {
  const _MagneticProperty *p = c.material->magnetic;
  const double *ex = c.axes[0], *ey = c.axes[1];
  double Bg[3], Hg[3], D[3][3];
  for (int k = 0; k < 3; ++k) Bg[k] = Bx * ex[k] + By * ey[k];
  if (p->type == MAGNETIC_PACKED_LAYERS) {
    H_and_dHdB(static_cast<const _PackedLayers *>(p->data)->curve, Bg, Hg, D);
  } else if (p->type == MAGNETIC_LINEAR) {
    // The inverse of the permeability, applied along each axis of its system
    // at the element's centre (a cylindrical system turns with the point).
    const _LinearProperty *mu = static_cast<const _LinearProperty *>(p->data);
    double point[3] = {0.0, 0.0, 0.0};
    if (mu->anisotropic() && mu->cylindrical()) {
      const double *centre = c.element->type->center;
      point_in_v_element(const_cast<_V_ELEMENT *>(c.element), centre[0], centre[1], centre[2], point);
    }
    for (int j = 0; j < 3; ++j) {
      const double e[3] = {j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
      double col[3];
      inv_tensor_vector(mu, e, point, col);
      for (int i = 0; i < 3; ++i) D[i][j] = col[i];
    }
    for (int i = 0; i < 3; ++i) Hg[i] = D[i][0] * Bg[0] + D[i][1] * Bg[1] + D[i][2] * Bg[2];
  } else {
    const double *centre = c.element->type->center;
    p->H_and_dHdB(c.material, Bg, c.element, centre[0], centre[1], centre[2], Hg, D);
  }
  const double *e[2] = {ex, ey};
  for (int i = 0; i < 2; ++i) {
    H[i] = e[i][0] * Hg[0] + e[i][1] * Hg[1] + e[i][2] * Hg[2];
    for (int j = 0; j < 2; ++j) {
      double s = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) s += e[i][a] * D[a][b] * e[j][b];
      M[i][j] = s;
    }
  }
}

// The slope dH/d|B| of the law along the imposed flux density (along the
// sheets' x axis when there is none).
double slope(const LAMINATION_COLUMN &c, double Bx, double By) {
  const double B = std::hypot(Bx, By);
  const double ux = B > 0.0 ? Bx / B : 1.0, uy = B > 0.0 ? By / B : 0.0;
  double H[2], M[2][2];
  law(c, Bx, By, H, M);
  return ux * (M[0][0] * ux + M[0][1] * uy) + uy * (M[1][0] * ux + M[1][1] * uy);
}

// The Newton system of a column: diagonal blocks D (free node k = node - 1),
// blocks U[k] coupling free nodes k and k + 1 (the matrix is symmetric),
// right-hand side g; the solution goes to da. False when it is singular.
struct ColumnSystem {
  Block D[NFREE], U[NFREE];
  double g[NFREE][2];
};

bool block_elimination(const ColumnSystem &s, double da[NFREE][2]) {
  Block Dp[NFREE], inv[NFREE];
  double g[NFREE][2];
  for (int k = 0; k < NFREE; ++k) {
    Dp[k] = s.D[k];
    g[k][0] = s.g[k][0], g[k][1] = s.g[k][1];
    if (k > 0) {
      Block Lk = zero_block();
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) Lk.m[x][y] = s.U[k - 1].m[y][x];
      const Block LI = mul(Lk, inv[k - 1]);
      const Block S = mul(LI, s.U[k - 1]);
      double t[2];
      mulv(LI, g[k - 1], t);
      for (int x = 0; x < 2; ++x) {
        g[k][x] -= t[x];
        for (int y = 0; y < 2; ++y) Dp[k].m[x][y] -= S.m[x][y];
      }
    }
    if (!invert(Dp[k], inv[k])) return false;
  }
  for (int k = NFREE - 1; k >= 0; --k) {
    double t[2] = {g[k][0], g[k][1]};
    if (k + 1 < NFREE) {
      double u[2];
      mulv(s.U[k], da[k + 1], u);
      t[0] -= u[0], t[1] -= u[1];
    }
    mulv(inv[k], t, da[k]);
  }
  return true;
}

// The sparse form of the column system, solved by the one-dimensional solver
// entry: unknown 2k + x (1-based in the profile) is component x of free node
// k; every row holds the previous node's two components and its own up to
// the diagonal. One record serves every column of the run.
constexpr int NU = 2 * NFREE;
_SYSTEM_EQUATION *column_system = nullptr;
_CG_ITERATION column_cg{};

int row_start(int r) {  // entries before row r (0-based): 1, 2, then 3, 4 per node
  const int k = r / 2;
  return k == 0 ? (r == 0 ? 0 : 1) : 3 + (k - 1) * 7 + (r % 2 == 0 ? 0 : 3);
}

void make_column_system() {
  column_cg = _CG_ITERATION{};
  column_cg.ICCG_CONV = 1e-8;
  column_cg.renew_rhs_norm = 1;
  column_cg.accel_factor = 1.0;
  column_cg.DIV_FACTOR = 10.0;
  column_cg.DIV_ITERATIONS = 10;
  column_cg.SOLVER = 18;
  column_cg.scaling = cg_iteration != nullptr ? cg_iteration->scaling : 1;
  const int m = row_start(NU);
  column_system = system_equation_create(NU, m, 0, 0, &column_cg);
  column_system->solver = 18;
  _SPARSE_MATRIX *A = column_system->matrix;
  int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  for (int r = 0; r < NU; ++r) {
    rp[r] = row_start(r);
    const int first = r < 2 ? 0 : 2 * (r / 2) - 2;
    for (int c = first, p = rp[r]; c <= r; ++c, ++p) index[p] = c + 1;
    A->profile->no_elements_in_rows[r] = r - first;
  }
  rp[NU] = m;
  A->no_entries = m;
  system_equation_work_allocate(column_system, &column_cg);
}

bool sparse_solve(const ColumnSystem &s, double da[NFREE][2]) {
  if (column_system == nullptr) make_column_system();
  _SPARSE_MATRIX *A = column_system->matrix;
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  for (int r = 0; r < NU; ++r) {
    const int k = r / 2, x = r % 2;
    for (int p = rp[r]; p < rp[r + 1]; ++p) {
      const int c = index[p] - 1, kc = c / 2, y = c % 2;
      A->matrix_lower[p] = kc == k ? s.D[k].m[x][y] : s.U[kc].m[y][x];
    }
    column_system->RHS[r] = s.g[k][x];
    column_system->solution[r] = 0.0;
  }
  // The incomplete factorisation (with the diagonal scaling) needs positive
  // diagonals; it would stop the run on a zero pivot.
  for (int r = 0; r < NU; ++r)
    if (!(A->matrix_lower[rp[r + 1] - 1] > 0.0)) return false;
  A->scaled = A->factorized = 0;
  sparse_matrix_solver1D(A, column_system->RHS, column_system->solution, column_system, &column_cg);
  if (column_cg.status == 0) return false;
  for (int r = 0; r < NU; ++r) da[r / 2][r % 2] = column_system->solution[r];
  return true;
}

}  // namespace

const char *lamination_outcome_text(LAMINATION_OUTCOME outcome) {
  switch (outcome) {
    case LAMINATION_SOLVED:
      return "solved";
    case LAMINATION_SINGULAR:
      return "a linear system of the column is singular or its solve did not converge";
    case LAMINATION_NOT_CONVERGED:
      return "the Newton iteration of the column did not converge";
    case LAMINATION_NOT_FINITE:
      return "the column's values or loss are not finite numbers";
  }
  return "unknown";
}

double lamination_column_step(const LAMINATION_COLUMN &c, double *a, const double B[2], double dt,
                              LAMINATION_SOLVER solver, LAMINATION_OUTCOME *outcome) {
  bool (*solve)(const ColumnSystem &, double[NFREE][2]) = solver == LAMINATION_SPARSE ? sparse_solve : block_elimination;
  const double d = c.thickness, dz = 0.5 * d / N;
  double old[LAMINATION_VALUES];
  for (int k = 0; k < LAMINATION_VALUES; ++k) old[k] = a[k];
  LAMINATION_OUTCOME ended = LAMINATION_NOT_CONVERGED;
  // A failed step leaves the column as it was.
  const auto fail = [&](LAMINATION_OUTCOME why) {
    for (int k = 0; k < LAMINATION_VALUES; ++k) a[k] = old[k];
    if (outcome != nullptr) *outcome = why;
    return 0.0;
  };
  // The imposed flux per unit width of the half sheet, and 0 at the centre.
  a[0] = B[1] * d / 2.0;
  a[1] = -B[0] * d / 2.0;
  a[2 * N] = a[2 * N + 1] = 0.0;
  // The in-plane conductivity and the mass term per unit of the
  // [[2, 1], [1, 2]] pattern of each pair of components.
  double S[2][2] = {{c.sigma, 0.0}, {0.0, c.sigma}};
  if (c.anisotropic_sigma)
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y) S[x][y] = c.sigma_plane[x][y];
  double cm[2][2];
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) cm[x][y] = S[x][y] * dz / 6.0 / dt;
  double nu1 = 0.0;
  if (c.type == 1) nu1 = slope(c, B[0], B[1]);
  for (int iteration = 0; iteration < MAX_NEWTON; ++iteration) {
    ColumnSystem sys;
    Block *D = sys.D, *U = sys.U;
    double F[NFREE][2];
    for (int k = 0; k < NFREE; ++k) D[k] = U[k] = zero_block(), F[k][0] = F[k][1] = 0.0;
    for (int i = 0; i < N; ++i) {
      const double *p = &a[2 * i], *q = &a[2 * i + 2];
      const double Bx = (q[1] - p[1]) / dz, By = (p[0] - q[0]) / dz;
      double H[2], M[2][2];
      if (c.type == 1) {
        H[0] = nu1 * Bx, H[1] = nu1 * By;
        M[0][0] = M[1][1] = nu1, M[0][1] = M[1][0] = 0.0;
      } else {
        law(c, Bx, By, H, M);
        // The column's system is symmetric and solved by conjugate gradients:
        // the tangent enters by its symmetric part, and by its diagonal alone
        // where that is not positive definite (a two-dimensional curve at the
        // kink of its interpolation between angles). The residual takes the
        // law's field as it is, so the column converges to the law's answer.
        const double off = 0.5 * (M[0][1] + M[1][0]);
        M[0][1] = M[1][0] = M[0][0] > 0.0 && M[1][1] > 0.0 && off * off < M[0][0] * M[1][1] ? off : 0.0;
      }
      // Local unknowns (a0, a1 of node i, a0, a1 of node i+1); dz * dB/da.
      const double G[2][4] = {{0.0, -1.0, 0.0, 1.0}, {1.0, 0.0, -1.0, 0.0}};  // rows Bx, By
      double r[4], K[4][4];
      for (int j = 0; j < 4; ++j) {
        r[j] = G[0][j] * H[0] + G[1][j] * H[1];
        for (int l = 0; l < 4; ++l) {
          double s = 0.0;
          for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) s += G[x][j] * M[x][y] * G[y][l];
          K[j][l] = s / dz;
        }
      }
      // Mass terms: sigma_xy dz / 6 [[2, 1], [1, 2]] between component x
      // and component y, over dt.
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
          const double m = cm[x][y];
          if (m == 0.0) continue;
          K[x][y] += 2.0 * m, K[2 + x][2 + y] += 2.0 * m, K[x][2 + y] += m, K[2 + x][y] += m;
          const double dp = a[2 * i + y] - old[2 * i + y], dq = a[2 * i + 2 + y] - old[2 * i + 2 + y];
          r[x] += m * (2.0 * dp + dq);
          r[2 + x] += m * (dp + 2.0 * dq);
        }
      // Scatter onto the free nodes i and i + 1 (block rows k = node - 1).
      for (int side = 0; side < 2; ++side) {
        const int node = i + side;
        if (node < 1 || node > NFREE) continue;
        const int k = node - 1;
        for (int x = 0; x < 2; ++x) {
          F[k][x] += r[2 * side + x];
          for (int y = 0; y < 2; ++y) D[k].m[x][y] += K[2 * side + x][2 * side + y];
        }
      }
      if (i >= 1 && i + 1 <= NFREE)
        for (int x = 0; x < 2; ++x)
          for (int y = 0; y < 2; ++y) U[i - 1].m[x][y] += K[x][2 + y];
    }
    // Solve J da = -F.
    for (int k = 0; k < NFREE; ++k) sys.g[k][0] = -F[k][0], sys.g[k][1] = -F[k][1];
    for (int k = 0; k < NFREE; ++k)
      for (int x = 0; x < 2; ++x) {
        bool finite = std::isfinite(sys.g[k][x]);
        for (int y = 0; y < 2; ++y) finite = finite && std::isfinite(D[k].m[x][y]) && std::isfinite(U[k].m[x][y]);
        if (!finite) return fail(LAMINATION_NOT_FINITE);
      }
    double da[NFREE][2], step = 0.0, size = 0.0;
    if (!solve(sys, da)) return fail(LAMINATION_SINGULAR);
    bool finite = true;
    for (int k = 0; k < NFREE; ++k)
      for (int x = 0; x < 2; ++x) {
        a[2 * (k + 1) + x] += da[k][x];
        finite = finite && std::isfinite(a[2 * (k + 1) + x]);
        step = std::fmax(step, std::fabs(da[k][x]));
        size = std::fmax(size, std::fabs(a[2 * (k + 1) + x]));
      }
    if (!finite) return fail(LAMINATION_NOT_FINITE);
    size = std::fmax(size, std::fmax(std::fabs(a[0]), std::fabs(a[1])));
    if (step <= 1e-12 * size || c.type == 1) {
      ended = LAMINATION_SOLVED;
      break;
    }
  }
  // Joule loss: the integral of the rates' quadratic form of the in-plane
  // conductivity, exact for rates linear in each 1-D element.
  double Q = 0.0;
  for (int i = 0; i < N; ++i) {
    double p[2], q[2];
    for (int x = 0; x < 2; ++x) {
      p[x] = (a[2 * i + x] - old[2 * i + x]) / dt;
      q[x] = (a[2 * i + 2 + x] - old[2 * i + 2 + x]) / dt;
    }
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        Q += S[x][y] * dz / 6.0 * (2.0 * p[x] * p[y] + p[x] * q[y] + q[x] * p[y] + 2.0 * q[x] * q[y]);
  }
  if (!std::isfinite(Q)) return fail(LAMINATION_NOT_FINITE);
  if (outcome != nullptr) *outcome = ended;
  return Q;
}

void sheet_conductivity(const double S[3][3], double plane[2][2]) {
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      plane[x][y] = S[2][2] > 0.0 ? S[x][y] - S[x][2] * S[2][y] / S[2][2] : S[x][y];
}

const char *lamination_undefined(const _MAT_PROPERTY &m) {
  const _MagneticProperty *p = m.magnetic;
  if (p == nullptr) return "it has no magnetic law";
  switch (p->type) {
    case MAGNETIC_LINEAR:
      if (static_cast<const _LinearProperty *>(p->data)->kind() != 1)
        return "a complex permeability is the phasor ratio of one frequency, which the time steps of the column do "
               "not have";
      return nullptr;
    case MAGNETIC_PACKED_LAYERS:
    case MAGNETIC_ISOTROPIC_NONLINEAR:
    case MAGNETIC_ANISOTROPIC_NONLINEAR:
    case MAGNETIC_COUPLED_2D_ANISOTROPY:
    case MAGNETIC_TEMPERATURE_DEPENDENT:
      return nullptr;
    case MAGNETIC_JILES_ATHERTON:
    case MAGNETIC_PLAY_MODEL:
      return "the column takes one single-valued H(B) at each depth of the sheet, and a hysteresis law has none: "
             "its field depends on the past of each point, whose loop state the law keeps for the points of the "
             "mesh, not for the depths of the sheets";
    default:
      return "the column takes the H(B) of iron sheets, and a magnet's law is not one";
  }
}

namespace {

// The failed column steps of the run: every one counts, the first few are
// told in full.
constexpr int TOLD_FAILURES = 5;
int failed_steps = 0;
int first_failed_element = 0, first_failed_material = 0;
LAMINATION_OUTCOME first_failure = LAMINATION_SOLVED;

void report_failed_column(const _V_ELEMENT *element, double dt, LAMINATION_OUTCOME outcome) {
  if (failed_steps++ == 0) {
    first_failed_element = element->number;
    first_failed_material = element->material->id;
    first_failure = outcome;
  }
  const char *kept = outcome == LAMINATION_NOT_CONVERGED ? "the loss of its last iterate is counted"
                                                         : "it adds no lamination loss for the step";
  if (failed_steps <= TOLD_FAILURES)
    error_message("**** warning: the one-dimensional lamination analysis of element %d (material %d) failed in a "
                  "step of %g s: %s; %s ****\n",
                  element->number, element->material->id, dt, lamination_outcome_text(outcome), kept);
  else if (failed_steps == TOLD_FAILURES + 1)
    error_message("**** warning: further failed steps of the lamination analysis are counted, not listed ****\n");
  char summary[320];
  snprintf(summary, sizeof(summary),
           "the one-dimensional lamination analysis failed in %d column step(s), the first at element %d of material "
           "%d (%s): the lamination loss is not converged",
           failed_steps, first_failed_element, first_failed_material, lamination_outcome_text(first_failure));
  report_unconverged_result(summary);
}

}  // namespace

void prepare_1D_eddy_current_analysis() {
  const auto n = static_cast<unsigned long>(no_elements_iron_loss > 0 ? no_elements_iron_loss : 1);
  eddy_loss_by_1D = real_allocate(n, "eddy_loss_by_1D");
  column_values = real_allocate(n * LAMINATION_VALUES, "solusion_1D");
  column_started = static_cast<char *>(CALLOC(n, 1, "column_started"));
}

void free_1D_eddy_current_analysis() {
  FREE(&eddy_loss_by_1D, "eddy_loss_by_1D");
  FREE(&column_values, "solusion_1D");
  FREE(&column_started, "column_started");
  if (column_system != nullptr) system_equation_free(&column_system);
}

void start_1D_column(int o, const _V_ELEMENT *element, const double *B) {
  if (column_started[o]) return;
  column_started[o] = 1;
  const double d = element->material->magnetic->loss->THICKNESS;
  double *a = &column_values[static_cast<long>(o) * LAMINATION_VALUES];
  for (int k = 0; k <= N; ++k) {
    const double s = 1.0 - static_cast<double>(k) / N;
    a[2 * k] = B[1] * d / 2.0 * s;
    a[2 * k + 1] = -B[0] * d / 2.0 * s;
  }
}

int calculate_1D_analysis_at_elements(int o, _V_ELEMENT *element, double dt, const double *B, const double R[3][3]) {
  if (!(dt > 0.0)) return 0;
  column_started[o] = 1;
  const _MAT_PROPERTY *m = element->material;
  const LOSS_PROPERTY *p = m->magnetic->loss;
  // The sheets conduct at the element's temperature when their conductivity follows it.
  _LinearProperty local;
  const _LinearProperty *sigma = element_conductivity(element, &local);
  LAMINATION_COLUMN c{p->THICKNESS, 0.0, p->TYPE_1D, m, element};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) c.axes[i][k] = R[i][k];
  if (sigma != nullptr && sigma->anisotropic()) {
    // The conductivity tensor along the sheet axes and the normal, R S R^T,
    // S applied along the axes of its system at the element's centre.
    double point[3] = {0.0, 0.0, 0.0}, SR[3][3], L[3][3];
    if (sigma->cylindrical()) {
      const double *centre = element->type->center;
      point_in_v_element(element, centre[0], centre[1], centre[2], point);
    }
    for (int j = 0; j < 3; ++j) tensor_vector(sigma, R[j], point, SR[j]);  // SR[j] = S r_j
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) L[i][j] = R[i][0] * SR[j][0] + R[i][1] * SR[j][1] + R[i][2] * SR[j][2];
    c.anisotropic_sigma = 1;
    sheet_conductivity(L, c.sigma_plane);
  } else if (sigma != nullptr) {
    c.sigma = sigma->value();
  }
  const double b[2] = {B[0], B[1]};
  LAMINATION_OUTCOME outcome = LAMINATION_SOLVED;
  const double S = lamination_column_step(c, &column_values[static_cast<long>(o) * LAMINATION_VALUES], b, dt,
                                          LAMINATION_SPARSE, &outcome);
  if (outcome != LAMINATION_SOLVED) report_failed_column(element, dt, outcome);
  // Per unit of sheet surface over the half sheet, scaled to the element's
  // iron (the packing factor of packed layers: the gaps carry no current).
  const _MagneticProperty *law = m->magnetic;
  const double packing =
      law->type == MAGNETIC_PACKED_LAYERS ? static_cast<const _PackedLayers *>(law->data)->packing : 1.0;
  eddy_loss_by_1D[o] += S * element->volume * packing / (0.5 * p->THICKNESS) * dt;
  return outcome;
}
