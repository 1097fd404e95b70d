// The corrections that solve no system: the simplified correction
// (TP_EEC_OPTION 1) and the phase corrections (3 and negative options).
#include "analysis/simplified_time_periodic_correction.h"
#include "analysis/motion_steps.h"
#include "analysis/sliding_surface_steps.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "analysis/time_periodic_correction.h"
#include "analysis/time_periodic_correction_record.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "solvers/solver_output.h"
#include "solvers/system_equation.h"

namespace {

constexpr double kSqrt2Over3 = 0.816496580927726, kInvSqrt3 = 0.5773502691896257;
constexpr double kTwoThirds = 0.6666666666666;  // THETA 2/3, as a card may give it
constexpr double kTwoPi = 6.283185307179586, kTwoPiOver3 = 2.0943951023931953, kFourPiOver3 = 4.1887902047863905;

// Visits every filled slot s of phase a together with the slot s of phase
// b: f(unknown of a, unknown of b).
template <class F> void for_slot_pairs(const _POLYNOMINAL_INDEX *q, int a, int b, F &&f) {
  const long long *A = q->potential_index[a], *B = q->potential_index[b];
  for (int s = 0; s < q->no_slots; s++)
    if (A[s] != -1 && B[s] != -1) f(A[s], B[s]);
}

double orientation(const _TIME_PERIODIC_CORRECTION *c, long long u) {
  return c->rotor_potential_index != nullptr ? (double)c->rotor_potential_index[u] : 1.0;
}

// p[PI[a][s]] += w * M(a, b) * s(PI[b][s]) x[PI[b][s]] over all phases a, b,
// with M(a, b) = matrix0[a][b], or matrix0[b][a] when transposed.
void add_combination(_TIME_PERIODIC_CORRECTION *c, const double *x, double w, bool transposed) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const int K = q->no_phases;
  for (int a = 0; a < K; a++)
    for (int b = 0; b < K; b++) {
      const double m = transposed ? q->matrix0[b * K + a] : q->matrix0[a * K + b];
      for_slot_pairs(q, a, b, [&](long long ua, long long ub) { c->p[ua] += w * m * orientation(c, ub) * x[ub]; });
    }
}

void zero(double *v, int n) {
  for (int i = 0; i < n; i++) v[i] = 0.0;
}

// The per-phase mean of p over the phase's filled slots, spread back.
void average_per_phase(_TIME_PERIODIC_CORRECTION *c) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  for (int a = 0; a < q->no_phases; a++) {
    const long long *A = q->potential_index[a];
    double sum = 0.0;
    int filled = 0;
    for (int s = 0; s < q->no_slots; s++)
      if (A[s] != -1) {
        sum += c->p[A[s]];
        ++filled;
      }
    if (filled == 0) continue;
    q->sum_solution[a] = sum / filled;
    for (int s = 0; s < q->no_slots; s++)
      if (A[s] != -1) c->p[A[s]] = q->sum_solution[a];
  }
}

// At THETA 2/3 and above, where the fastest currents ring by at most half
// their size a step; from 0.6, where other fast currents ring near it, on
// the means of neighbouring steps (fitted_axis_correction).
bool fits_decaying_mode(const _TIME_PERIODIC_CORRECTION *c) {
  return three_phase_fits_decaying_mode(c);
}

// The axis components of the steps of a three-phase period, from the first
// step after the last correction (or the period's start) to its end, kept
// where the period's estimate fits decaying modes beside the offset.
void record_axis_components(_TIME_PERIODIC_CORRECTION *c, double t, const double *x, bool first) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  _THREE_PHASE_FIT_STEPS &steps = three_phase_fit_steps(c);
  std::vector<std::complex<double>> &axis_window = steps.window;
  int &axis_rows = steps.rows;
  const size_t slots = (size_t)q->no_slots;
  const int most = c->n_correct + phase_period_delay(c) + 1;
  if (first) {
    axis_window.assign((size_t)most * slots, 0.0);
    axis_rows = 0;
  }
  if (axis_window.size() != (size_t)most * slots || axis_rows >= most) return;
  set_rotating_transformation(q->matrix0, kTwoPi * q->fundamental_frequency * t);
  const double *v = phase_field_state(c, x);
  const long long *P[3] = {q->potential_index[0], q->potential_index[1], q->potential_index[2]};
  std::complex<double> *row = axis_window.data() + (size_t)axis_rows * slots;
  for (size_t s = 0; s < slots; s++) {
    if (P[0][s] == -1 || P[1][s] == -1 || P[2][s] == -1) continue;
    double d = 0.0, qq = 0.0;
    for (int b = 0; b < 3; b++) {
      const double xb = orientation(c, P[b][s]) * v[P[b][s]];
      d += q->matrix0[b] * xb;
      qq += q->matrix0[3 + b] * xb;
    }
    row[s] = {d, qq};
  }
  ++axis_rows;
}

// The correction of the axis components at the period's end from the
// recorded steps y_0 .. y_K. In the phases' own frame, X_k = y_k z^-k with
// z = e^{-i w dt}, per slot X_k = C z^-k + O + F r^k + G s^k: a standing
// wave C (turning against the axes), an offset O that lasts, a mode F dying
// out by r a step (the conductors' inner eddy currents; r shared by all
// slots) and the fastest currents, which the theta step leaves ringing by
// s = -(1 - THETA) / THETA a step (gone after one step at THETA 1). With
// g_k = z X_{k+1} - X_k = a + b r^k + e s^k, a = O (z - 1), b = F (r z - 1),
// e = G (s z - 1), the differences h_k = g_{k+1} - g_k less s h_{k-1} fall
// by r a step, which gives r; a, b, e per slot by least squares. The
// correction takes out what the offset and both modes leave at the end:
// -(O + F r^K + G s^K) z^K. The estimate of the offset alone, from the
// period's two ends, reads F's decay over the period as offset (more the
// longer the period) and leaves the mode itself.
// Below THETA 2/3 other fast currents ring too, at rates between s and 0
// (near -0.86 at THETA 1/2), and hide the mode from the differences. There
// the fit takes the mean of each two neighbouring steps instead of X_k,
// which keeps the form above with each mode scaled by (1 + its rate) / 2:
// the offset whole, the mode by 0.93, the ringing by 0.17 (THETA 0.6) and
// less; the end then takes F and G back by 2 / (1 + rate). False (nothing
// set) with fewer than five steps (six below 2/3) recorded, or where no
// mode dying out between 0 and 0.95 a step (and apart from s) is found.
bool fitted_axis_correction(_TIME_PERIODIC_CORRECTION *c, double dt) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  _THREE_PHASE_FIT_STEPS &steps = three_phase_fit_steps(c);
  const std::vector<std::complex<double>> &axis_window = steps.window;
  const int slots = q->no_slots, K = steps.rows - 1;
  const bool pairs = theta_method_theta < kTwoThirds;
  const int J = pairs ? K - 1 : K;  // the last fitted row
  if (J < 4 || axis_window.size() < (size_t)(K + 1) * (size_t)slots) return false;
  const double delta = kTwoPi * q->fundamental_frequency * dt;
  const double ring = -(1.0 - theta_method_theta) / theta_method_theta;
  const std::complex<double> z = std::polar(1.0, -delta);
  std::vector<std::complex<double>> &back = steps.back;
  back.resize((size_t)K + 1);
  for (int k = 0; k <= K; k++) back[(size_t)k] = std::polar(1.0, k * delta);
  auto own = [&](int k, int s) { return axis_window[(size_t)k * (size_t)slots + (size_t)s] * back[(size_t)k]; };
  auto X = [&](int k, int s) { return pairs ? 0.5 * (own(k, s) + own(k + 1, s)) : own(k, s); };
  auto g = [&](int k, int s) { return z * X(k + 1, s) - X(k, s); };
  auto u = [&](int k, int s) { return (g(k + 2, s) - g(k + 1, s)) - ring * (g(k + 1, s) - g(k, s)); };
  double num = 0.0, den = 0.0;
  for (int s = 0; s < slots; s++)
    for (int k = 0; k + 4 <= J; k++) {
      const std::complex<double> u0 = u(k, s), u1 = u(k + 1, s);
      num += std::real(std::conj(u0) * u1);
      den += std::norm(u0);
    }
  if (!(den > 0.0)) return false;
  const double r = num / den;
  check_printf("   Simplified TP-EEC decaying mode %g a step over %d steps%s\n", r, K,
               pairs ? " (pairs of steps)" : "");
  if (!(r > 0.0 && r < 0.95) || std::fabs(r - ring) < 0.05) return false;
  // Normal equations of g_k = a + b r^k + e s^k over k = 0 .. J-1.
  std::vector<double> &pr = steps.pr, &ps = steps.ps;
  pr.resize((size_t)K + 1);
  ps.resize((size_t)K + 1);
  pr[0] = ps[0] = 1.0;
  for (int k = 1; k <= K; k++) {
    pr[(size_t)k] = pr[(size_t)k - 1] * r;
    ps[(size_t)k] = ps[(size_t)k - 1] * ring;
  }
  double m[3][3] = {}, inv[3][3];
  for (int k = 0; k < J; k++) {
    const double f[3] = {1.0, pr[(size_t)k], ps[(size_t)k]};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] += f[i] * f[j];
  }
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!(std::fabs(det) > 1e-12 * m[0][0] * m[1][1] * m[2][2])) return false;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3, i1 = (i + 1) % 3, i2 = (i + 2) % 3;
      inv[i][j] = (m[j1][i1] * m[j2][i2] - m[j1][i2] * m[j2][i1]) / det;
    }
  const std::complex<double> zK = std::polar(1.0, -K * delta);
  const double unpair_r = pairs ? 2.0 / (1.0 + r) : 1.0, unpair_s = pairs ? 2.0 / (1.0 + ring) : 1.0;
  const long long *P0 = q->potential_index[0], *P1 = q->potential_index[1], *P2 = q->potential_index[2];
  for (int s = 0; s < slots; s++) {
    if (P0[s] == -1 || P1[s] == -1 || P2[s] == -1) continue;
    std::complex<double> t[3] = {};
    for (int k = 0; k < J; k++) {
      const std::complex<double> gk = g(k, s);
      t[0] += gk;
      t[1] += gk * pr[(size_t)k];
      t[2] += gk * ps[(size_t)k];
    }
    std::complex<double> w[3];
    for (int i = 0; i < 3; i++) w[i] = inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2];
    const std::complex<double> corr = -(w[0] / (z - 1.0) + w[1] / (r * z - 1.0) * pr[(size_t)K] * unpair_r +
                                        w[2] / (ring * z - 1.0) * ps[(size_t)K] * unpair_s) *
                                      zK;
    c->p[P0[s]] = corr.real();
    c->p[P1[s]] = corr.imag();
    c->p[P2[s]] = 0.0;
  }
  return true;
}

// Option 3 at the period's end: the change of the axis components per unit
// angle, exchanged (d <- q, q <- -d), the zero sequence dropped, transformed
// back and added to x.
void apply_rotating_correction(_TIME_PERIODIC_CORRECTION *c, double t_previous, double *x,
                               const TIME_CONTROLS *controls) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const double omega = kTwoPi * q->fundamental_frequency;
  if (fits_decaying_mode(c) && fitted_axis_correction(c, controls->segments[0].DELTA_TIME)) {
    // p holds the correction of the axis components at the period's end.
    set_rotating_transformation(q->matrix0, omega * t_previous);
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++)
        for_slot_pairs(q, a, b, [&](long long ua, long long ub) {
          x[ua] += orientation(c, ua) * q->matrix0[b * 3 + a] * c->p[ub];
        });
    return;
  }
  const double scale = controls->segments[0].DELTA_TIME * correction_period_steps(c) * omega;
  const long long *P0 = q->potential_index[0], *P1 = q->potential_index[1], *P2 = q->potential_index[2];
  for (int s = 0; s < q->no_slots; s++) {
    if (P0[s] != -1) c->p2[P0[s]] = c->p[P0[s]] / scale;
    if (P1[s] != -1) c->p2[P1[s]] = c->p[P1[s]] / scale;
    if (P2[s] != -1) c->p2[P2[s]] = 0.5 * c->p[P2[s]];
  }
  // Of an offset that lasts, the change over the period divided by the angle
  // 2h and turned a quarter takes out sin(h) / h of it, turned by h: the
  // exact inverse turns it back by h and divides by sin(h) / h.
  double re = 1.0, im = 0.0;
  if (three_phase_offset_exact(c)) {
    const double h = 0.5 * scale;
    const double g = std::fabs(std::sin(h)) > 1e-12 ? h / std::sin(h) : 1.0;
    re = g * std::cos(h);
    im = -g * std::sin(h);
  }
  for (int s = 0; s < q->no_slots; s++) {
    if (P0[s] == -1 || P1[s] == -1 || P2[s] == -1) continue;
    const double d = c->p2[P1[s]], qq = -c->p2[P0[s]];
    c->p[P0[s]] = re * d - im * qq;
    c->p[P1[s]] = re * qq + im * d;
    c->p[P2[s]] = 0.0 * c->p2[P2[s]];
  }
  set_rotating_transformation(q->matrix0, omega * t_previous);
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++)
      for_slot_pairs(q, a, b, [&](long long ua, long long ub) {
        x[ua] += orientation(c, ua) * q->matrix0[b * 3 + a] * c->p[ub];
      });
}

// The k-phase form of edge potentials: slot s of every phase holds the
// images of one edge, each edge potential with its own offset. p holds the
// correction of each slot in the orientation of phase 0's edge; each phase's
// edge takes it in its own orientation. (One mean over a phase's slots would
// spread one value over edges of every direction, which corrects no field.)
void apply_per_slot(_TIME_PERIODIC_CORRECTION *c, double *x) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  for (int a = 0; a < q->no_phases; a++)
    for (int s = 0; s < q->no_slots; s++) {
      const long long u = q->potential_index[a][s];
      if (u != -1) x[u] += orientation(c, u) * c->p[u];
    }
}

// Whether the first step after a correction takes the rows without rate
// from the uncorrected state, as after the full correction. In linear runs
// the corrected state is a combination of two solved states, and the steps
// after it follow the same combination of the two runs. With nonlinear laws
// it is not: K(x) x is not linear in x, so the combination breaks the
// balance of the rows without rate (and of field and supply currents), and
// the theta step carries that break on with the factor -(1 - theta) / theta.
// Beside sliding rotors the step's matrix couples the rotor at its next
// position, where that break need not lie in the matrix's range: Newton
// failed from the third step after the correction on, at theta 1/2 and 2/3,
// and the currents of a winding on saturating iron grew to 1e15 A. (Without
// sliding rotors the steps absorb it: a voltage-driven winding in a
// saturating medium, theta 1/2, came within 1.7 % of its settled currents
// in the first corrected period, 0.12 % in the next.)
// Nor, in linear runs, are the moves d of the interface edges with the
// coils' source potentials (SOURCE_CORRECTION 2): they leave the rows
// without rate around the moved edges out of balance by T d. Beside a
// sliding rotor the elements along the face couple their edges to the grid
// unknowns, those of the moving side at its previous position, so that
// T d need not lie in the range of the next position's matrix: with a
// rotor series' pocket one element from the face every solve after the
// correction diverged at theta 2/3 and 1/2 (the ungauged solve has no
// answer). Those runs settle too, whichever side the coils are on (stator
// series measured the same either way, within 3e-5 of their amplitude).
// Nor, without sliding faces, is the state after a phase correction of the
// coils' currents: the currents jump, the field keeps the uncorrected
// state's, and the rows without rate take the jump's source terms as a
// residual, which the theta step carries on by -(1 - theta) / theta per
// step: undamped and alternating at theta 1/2 (the field outside a
// conducting block swung by 4.5-7 % of its peak from step to step, the
// currents right; linear and saturating alike). Those runs settle too (the
// field rows recorded before the mesh was reduced), after SOURCE_CORRECTION
// 1 and 2 alike: the moved interface edges of SOURCE_CORRECTION 2 left
// those rows in balance when the block's field lay in its edges alone
// (results moved by 1e-9 relative), but with nodal potentials in the block
// (POTENTIAL 2) a swing of 0.7 % (k-phase) and 0.4 % (three-phase), which
// the settling takes out.
// Nor is the state a combination of solved states where the correction of
// potentials (SOURCE_CORRECTION 0) changes unknowns of rows without rate:
// a coil wound round a rotor tooth, its phase the potentials of its pocket
// and tooth (its flux lies there, not in its current), left those rows out
// of balance by K d at the rotor's previous position, and no solve from the
// first correction on converged at theta 2/3 and 1/2 (linear iron; the
// solver stalled at relative residuals 1e-2 .. 1e-1; at theta 1/2 the
// currents were off by 74 times their settled amplitude in the third
// period, at 2/3 by 1.8 % (k-phase) and 4.6 % (three-phase)). Those runs
// settle too: the correction then reaches the field through the supplies'
// flux linkages, as at theta 1 (0.017 and 0.026 % off, as there).
// Beside a sliding rotor the jump of the coils' currents alone
// (SOURCE_CORRECTION 1) leaves the same rows out of balance by its source
// terms, which reach the elements along the face from a rotor pocket one
// element away and so the grid unknowns at the rotor's previous position:
// at theta 1/2 the solves failed from the step after the first correction
// on (rotor series as the phases, three-phase antiperiodic correction, the
// currents 17 % off the settled period). Those runs settle too: the
// currents came within 0.37 % of a long plain run's settled period in the
// first corrected period and 0.023 % in the next two, at theta 1/2 and 2/3
// alike (unsettled at theta 2/3, where the imbalance halves at each step:
// 0.35 % and 0.022 %).
// Nor, beside a sliding rotor, is the state after a phase correction of
// conductors' potentials alone (rows with rate; no edge moved, no current
// jumped): the correction moves the phases' unknowns and keeps every other
// one, so that it is no combination of solved states either. Its move d
// leaves the rows without rate around the conductors out of balance by
// (1 - theta) K d, carried on undamped at theta 1/2, and the corrected state
// is not the solution of the step before, so that the first step after it
// also carried that solve's residual on instead of dropping it (its part
// outside the range of the next position's matrix is what the drop takes
// out). Conducting bars of a sliding stator beside a rotor winding on from
// the first step, k-phase correction at theta 1/2: after a dozen
// corrections every second step's solve stalled at 1.0-1.7e-10 against
// ICCG_CONV 1e-10 and the run ended with status 3 (the plain run stays
// below 1e-10; the three-phase correction at N_CORRECT 4 the same).
// Settled, every step converges and the k-phase run's third period meets
// the settled period of a long plain run to 4e-7 of the field's peak (1.1e-5
// unsettled). So beside sliding rotors every phase correction settles.
// Nor is the simplified correction's state a combination of solved states
// where conductor series of a supply touch a sliding face: the grid
// unknowns and the stator's are combined, the rotor's kept, and the series'
// unit-current loads on the grid couple the supplies' currents to the grid
// rows, which take the misfit of the rotor's kept unknowns against the
// combined grid as a residual of rows without rate. At THETA 2/3 every
// solve after the first correction stalled (relative residuals near 1e-4
// against ICCG_CONV 1e-10; the stator and rotor bars of a sector both on
// the face, each on a voltage supply). Settled, every step converges and
// the second period's currents and losses meet those of a long plain run
// within 0.6 %, as at THETA 1.
// Nor is it in the anti-periodic form of any sliding run: the rotor's
// unknowns (and the grid unknowns of the face edges of its eddy-current
// conductors) are kept, the rest combined, and the rows without rate along
// the rotor take that misfit as a residual. At THETA 2/3 the solves after
// the first correction stalled (relative residuals 1e-5 .. 9e-2 against
// ICCG_CONV 1e-10; a conducting block of the rotor one layer off the face,
// and on it, under a winding of coils). Settled, every step converges and
// the third period's coil amplitudes and block loss meet those of a long
// plain run within 0.01 % and 0.1 %, as at THETA 1.
// The simplified correction with N_BACK: the grid unknowns of the rotor's
// conductors' face edges at the kept solution
// (sliding_rotor_conductor_face_unknowns), empty without such conductors.
std::vector<signed char> kept_face_marks;
// The corrected state with the grid unknowns of marks 2 as solved.
std::vector<double> rotor_conductor_state;
// Nonlinear theta steps beside a SUFCUR series on a face: the period's end
// state and the corrected state made from it (see
// simplified_correction_nonlinear_pair).
std::vector<double> nonlinear_end_state, nonlinear_corrected_state;
// The nonlinear elements' old-level loads that the period's start state
// stands for, and those mirrored onto the period's end by the correction.
std::vector<double> nonlinear_start_loads, nonlinear_mirrored_loads;

// Nor in the anti-periodic form beside a SUFCUR series (own or driven)
// on a face (sliding_correction_repeats_rotor): there the rotor's unknowns
// repeat and the corrected state is a combination of two states again.
bool settles_rows_after_correction(const _TIME_PERIODIC_CORRECTION *c) {
  if (time_periodic_correction_settles_phase_currents(c)) return true;
  if (calculation.sliding_motion == 0) return false;
  if (c->option == 1 && c->n_back == 0 && sliding_correction_repeats_rotor()) return false;
  return calculation.nonlinear_solution != 0 || c->option != 1 || sliding_series_present() ||
         c->rotor_potential_index != nullptr;
}

// The corrected state before its rows without rate are balanced.
std::vector<double> state_before_balance, state_before_phase_correction;

void write_correction(const _TIME_PERIODIC_CORRECTION *c, int n) {
  if (n > 0) blocked_write(c->p, sizeof(double), (unsigned long)n, ffile_time_correction_solutions);
  end_blocked_write(ffile_time_correction_solutions);
}

// The balance of the rows without rate after the correction, which joins
// the correction p (x = before + p) and its record.
void balance_and_write(_TIME_PERIODIC_CORRECTION *c, double *x, _SYSTEM_EQUATION *system) {
  if (!simplified_correction_balances_rows_without_rate(c)) return;
  const int n = c->equation->n;
  std::vector<double> &e = state_before_balance;
  e.assign(x, x + n);
  simplified_correction_balance_rows_without_rate(c, x, system);
  for (int i = 0; i < n; i++) c->p[i] += x[i] - e[(size_t)i];
  write_correction(c, n);
}

void end_of_period(_TIME_PERIODIC_CORRECTION *c, double t_previous, double *x, const TIME_CONTROLS *controls) {
  const int n = c->equation->n;
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const signed char *face = nullptr;
  // Accumulate.
  if (c->option == 1 && c->sign > 0) {
    // A periodic run: the period's first and last states differ by what the
    // steps took off the offset, and two states do not tell a repeating
    // state from an offset. Any mean a x_end + (1 - a) x_start leaves
    // (a q + 1 - a) of a part that the period's steps reduce by q, which for
    // the currents that die out within the period (q near 0: those of
    // conductors where the sources are switched on, from which the first
    // period starts) is 1 - a: only the last state itself (a = 1) leaves
    // them dead. So the state stays as the steps left it. (The mean, a =
    // 1/2, brought them back halved at every correction: a conducting block
    // in a 50 Hz field, 20 steps a period, started from rest, came 14 %
    // above its settled period-average Joule heat in the period after the
    // first correction, 3.1 % and 0.57 % in the next two, the plain run's
    // second period within 1e-9 of it.)
    zero(c->p, n);
  } else if (c->option == 1) {
    const bool rotor_kept = calculation.sliding_motion != 0 && c->rotor_potential_index != nullptr;
    // Beside a SUFCUR series (own or driven) on a face below THETA 1 the
    // rotor's unknowns repeat: the mean of the end and the start, as is.
    const bool repeats = rotor_kept && c->n_back == 0 && sliding_correction_repeats_rotor();
    // The grid unknowns of the face edges of the rotor's eddy-current
    // conductors, where the rotor stands now, are kept with the conductors'
    // own unknowns: combined with the stator's, those edges would take the
    // mean of the period's two states in the rotor's frame while the rest of
    // the conductor keeps the last, and that misfit drives an eddy current.
    // So with the rotor's conductor series on a face (where no stator
    // conductor lies on one): the misfit entered their flux linkages, and
    // the kept supply currents took its jump (a rotor bar on a voltage
    // supply: its current 0.32 % and loss 0.6 % off the settled period in
    // the second period, 1.3 % with its own eddy currents; kept, 0.01 % and
    // 0.02 .. 0.03 %). Placed back (N_BACK), those the conductors took
    // where the rotor stood at the kept solution. Those that a stator
    // conductor's face edges take as well (marks 2) are combined.
    face = !rotor_kept || repeats ? nullptr
           : c->n_back == 0     ? sliding_rotor_conductor_face_unknowns(n)
           : kept_face_marks.size() == (size_t)n ? kept_face_marks.data()
                                                 : nullptr;
    for (int i = 0; i < n; i++) {
      if (repeats && c->rotor_potential_index[i] != 0)
        c->p[i] = -c->p[i] - 0.5 * x[i];  // p held -x_start / 2
      else if (rotor_kept && (c->rotor_potential_index[i] != 0 || (face != nullptr && face[i] == 1)))
        c->p[i] = 0.0;
      else
        c->p[i] -= 0.5 * x[i];
    }
  } else if (c->option < 0) {
    add_combination(c, phase_field_state(c, x), -0.5, true);
  } else {
    set_rotating_transformation(q->matrix0, kTwoPi * q->fundamental_frequency * t_previous);
    add_combination(c, phase_field_state(c, x), 1.0, false);
  }
  const bool lands = phase_correction_lands(c);
  // Where the rows without rate are balanced against the corrected
  // conductors (simplified_correction_balance_rows_without_rate) the
  // conductors' rows take the old level of that balanced state itself.
  if (settles_rows_after_correction(c) || lands)
    time_periodic_correction_note_state(c, c->n_back != 0 ? c->backward : x, n,
                                        !simplified_correction_balances_rows_without_rate(c), lands);
  // Placed back (N_BACK), a phase correction is formed on the period's end
  // state as without N_BACK; its change is then placed onto the kept
  // solution, from which the last N_BACK + 1 steps are computed again. (The
  // accumulated sum itself is no change of the unknowns: it lives in the
  // phases' transformed components.) The offset that the correction takes
  // out decays over many periods, so it is nearly the same N_BACK steps
  // earlier.
  const bool placed_back = c->n_back != 0 && c->option != 1;
  double *const end = x;
  if (placed_back) {
    if (q->end_state == nullptr)
      q->end_state = CALLOC_T<double>((unsigned long)(n > 0 ? n : 1), "correction->end_state");
    for (int i = 0; i < n; i++) q->end_state[i] = end[i];
    x = q->end_state;
  }
  // The conductors along the faces take the rate of the corrected state.
  if (c->option == 1 && c->sign < 0 && c->n_back == 0 && sliding_correction_repeats_rotor())
    sliding_conductor_state_corrected(x, n, c->sign, c->rotor_potential_index != nullptr ? 1.0 : c->sign);
  const bool nonlinear_pair = simplified_correction_tracks_nonlinear_loads();
  if (nonlinear_pair) {
    nonlinear_end_state.assign(x, x + n);
    // The start's loads taken as the end's: the rotor's repeat, the rest
    // change sign with the state.
    if ((int)nonlinear_start_loads.size() != n) nonlinear_start_loads.assign((size_t)n, 0.0);
    nonlinear_mirrored_loads.assign(nonlinear_start_loads.begin(), nonlinear_start_loads.end());
    for (int i = 0; i < n; i++)
      if (c->rotor_potential_index == nullptr || c->rotor_potential_index[i] == 0)
        nonlinear_mirrored_loads[(size_t)i] = -nonlinear_mirrored_loads[(size_t)i];
  }
  // Apply.
  if (c->n_back != 0 && c->option == 1) {
    for (int i = 0; i < n; i++) x[i] = c->backward[i] + c->p[i];
    time_periodic_correction_combine_rate_memory(c);
  } else if (c->option == 1) {
    for (int i = 0; i < n; i++) x[i] += c->p[i];
    time_periodic_correction_combine_rate_memory(c);
  } else if (c->option < 0 && q->source_correction != 0) {
    // The currents of a phase's series are one current.
    average_per_phase(c);
    keep_listed_unknowns(c, x);
    for (int i = 0; i < n; i++) x[i] += c->p[i];
    correct_source_edges(c, x);
  } else if (c->option < 0) {
    keep_listed_unknowns(c, x);
    apply_per_slot(c, x);
  } else {
    keep_listed_unknowns(c, x);
    apply_rotating_correction(c, t_previous, x, controls);
    correct_source_edges(c, x);
  }
  if (nonlinear_pair) nonlinear_corrected_state.assign(x, x + n);
  // The grid unknowns that conductors of both sides take where the rotor
  // stands (marks 2) are combined with the stator's; the rotor's
  // conductors take them as solved (x - p) in the old level of the next
  // step, which so meets their kept unknowns.
  if (c->option == 1 && face != nullptr) {
    std::vector<double> &rotor_state = rotor_conductor_state;
    rotor_state.assign(x, x + n);
    bool shared = false;
    for (int i = 0; i < n; i++)
      if (face[i] == 2) {
        rotor_state[(size_t)i] -= c->p[i];
        shared = true;
      }
    if (shared) sliding_conductor_rotor_state_after_correction(rotor_state.data(), n);
  }
  // Report and close the period. The record holds the correction that was
  // applied to x (for option 3 the change of the phase unknowns, not the
  // axis components the norm measures); a phase correction that grew too
  // fast is given up after it: its estimate reads what the period's change
  // holds besides the offset (a ramped supply, a part that rings on from
  // step to step) and would otherwise feed it back. The three-phase form
  // gives up once its squared norm grows by more than 2.5 from one period
  // to the next; the k-phase form once it also passes every earlier
  // correction's. (Settled, the k-phase corrections of a saturated winding
  // went from 7.6e-6 to 8.4e-8 and then 3.4e-7: given up there, it left
  // the currents 0.18 % off the settled period, against 0.001 % going on.)
  double norm2 = 0.0;
  for (int i = 0; i < n; i++) norm2 += c->p[i] * c->p[i];
  const bool grew = c->previous_norm2 > 0.0 && c->previous_norm2 < 0.4 * norm2;
  const bool give_up = (c->option == 3 && grew) || (c->option < 0 && grew && norm2 > c->largest_norm2);
  c->previous_norm2 = norm2;
  if (norm2 > c->largest_norm2) c->largest_norm2 = norm2;
  check_printf("   Simplified TP-EEC norm2 = %e\n", norm2);
  if (c->option != 1 && !placed_back) applied_phase_change(c, x);
  if (placed_back) {
    // p: the change the correction made to the end state, every unknown.
    for (int i = 0; i < n; i++) {
      c->p[i] = x[i] - end[i];
      end[i] = c->backward[i] + c->p[i];
    }
  }
  // A correction whose rows without rate are balanced afterwards is
  // written once they are (simplified_time_periodic_correction_exec).
  if (!simplified_correction_balances_rows_without_rate(c)) write_correction(c, n);
  if (give_up) {
    zero(c->p, n);
    c->converged = 1;
  }
  c->corrections_made++;
  c->step_count = 0;
}

void start_of_period(_TIME_PERIODIC_CORRECTION *c, double t_previous, const double *x) {
  const int n = c->equation->n;
  if (c->option == 1) {
    if (c->n_back == 0 && sliding_correction_repeats_rotor()) sliding_conductor_period_starts();
    // Anti-periodic runs take half the difference of the pair (periodic
    // ones keep the last state: end_of_period).
    for (int i = 0; i < n; i++) c->p[i] = 0.5 * c->sign * x[i];
    time_periodic_correction_rate_memory_at_start(c, x);
    return;
  }
  zero(c->p, n);
  if (c->option < 0) {
    add_combination(c, phase_field_state(c, x), -0.5, false);
  } else {
    _POLYNOMINAL_INDEX *q = c->polynominal_index;
    set_rotating_transformation(q->matrix0, kTwoPi * q->fundamental_frequency * t_previous);
    add_combination(c, phase_field_state(c, x), -1.0, false);
  }
}

}  // namespace

void set_rotating_transformation(double *m, double theta) {
  const double angles[3] = {theta, theta - kTwoPiOver3, theta - kFourPiOver3};
  for (int k = 0; k < 3; k++) {
    m[k] = kSqrt2Over3 * std::cos(angles[k]);
    m[3 + k] = -kSqrt2Over3 * std::sin(angles[k]);
    m[6 + k] = kInvSqrt3;
  }
}

void set_k_phase_matrix(double *m, int k) {
  for (int r = 0; r < k; r++)
    for (int c = 0; c < k; c++) m[r * k + c] = c < r ? -1.0 : 1.0;
}

int simplified_time_periodic_correction_exec(double t_previous, double dt, double *x, double *,
                                             _SYSTEM_EQUATION *system, TIME_CONTROLS *controls) {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  const int N = correction_period_steps(c), n = c->equation->n;
  if (c->converged) {
    check_printf("   Converge Simplified TP-EEC. no need to correct anymore\n");
    if (c->step_count == N) {
      zero(c->p, n);
      if (n > 0) blocked_write(c->p, sizeof(double), (unsigned long)n, ffile_time_correction_solutions);
      end_blocked_write(ffile_time_correction_solutions);
      c->corrections_made++;
      // With N_BACK the records stay as far apart as when the run went back
      // after each correction (time_periodic_correction_spacing).
      c->step_count = !phase_period_starts_at_corrected_step(c) ? c->n_back : c->n_back - phase_period_delay(c);
    }
    c->step_count++;
    return 0;
  }
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (c->option != 1 && (q == nullptr || q->potential_index == nullptr || q->matrix0 == nullptr)) {
    // The phase maps are made before the first step of every transient run
    // (set_polynominal_rotor_potential_index): those of the coil currents
    // always, those of the phases' potentials in sliding runs (the only
    // ones the control input takes them in) for every form the input
    // admits (k phases only with negative N_CORRECT). No input reaches this.
    error_message("*** Internal error: the time-periodic correction by phases (TP_EEC_OPTION %d) found no phase maps "
                  "at the end of its first period, though they are made before the first step. Job stops.\n",
                  c->option);
    EXIT(1);
  }
  if (q != nullptr && q->sum_solution == nullptr) {
    q->sum_solution = real_allocate((unsigned long)q->no_phases, "sum_solution");
    if (c->option == 3) c->p2 = real_allocate((unsigned long)(n > 0 ? n : 1), "correction->p2");
  }
  // From the first step after a correction (the period's start in the
  // first period) to the period's end.
  if (c->option == 3 && fits_decaying_mode(c)) {
    _THREE_PHASE_FIT_STEPS &fit = three_phase_fit_steps(c);
    if (c->step_count <= N && (c->step_count > -phase_period_delay(c) || c->step_count == 0))
      record_axis_components(c, t_previous, x,
                             c->step_count == 1 - phase_period_delay(c) ||
                                 (c->step_count == 0 && (fit.rows != 1 || fit.last_count != -1)));
    fit.last_count = c->step_count;
  }
  if (c->step_count == N) {
    // The state the phase correction changes: with N_BACK the kept one.
    const bool phase_rates = c->option != 1 && calculation.dielectric != 0;
    const double *changed = c->n_back != 0 ? c->backward : x;
    if (phase_rates) state_before_phase_correction.assign(changed, changed + n);
    end_of_period(c, t_previous, x, controls);
    balance_and_write(c, x, system);
    if (phase_rates) time_periodic_correction_shift_rate_memory(c, state_before_phase_correction.data(), x);
    simplified_correction_watch_growth(c, controls->step);
    // The correction of the phases' potentials on second-order edges or of
    // conductors meshed more than one element across starts its next
    // period some steps after the corrected step (placed back: below), here
    // after steps of its own: a period that starts right at the corrected
    // step reads the eddy currents the correction disturbed inside the
    // conductors, which die out within a few steps, as an offset and puts
    // them back at every correction (k-phase form 9.7 / 6.1 % of the field's
    // peak off the settled period in periods 2 / 3 at THETA 1, 11.4 / 7.8 %
    // at 1/2; three-phase with N_CORRECT 4 6.2 / 2.9 %, at 1/2 growing).
    if (c->n_back == 0 && phase_period_starts_at_corrected_step(c)) c->step_count = -phase_period_delay(c);
    if (c->n_back != 0) {
      // The correction of the phases' potentials on second-order edges,
      // placed back, starts its next period at the step it corrected, from
      // the state computed again up to there, not at the kept solution (by
      // one step under an antiperiodic condition below THETA 1, two steps
      // after it: phase_period_waits_after_one_step_back). Its
      // estimate takes the change of the phases over the period for an
      // offset that lasts; a part of the field that dies out within the
      // period comes back after the correction at nearly its size when the
      // period starts with it: the eddy currents inside a conductor, which
      // second-order edges carry and every correction disturbs. The steps
      // computed again let that part die out before the period starts (at
      // THETA 1: a machine sector's eddy bars 0.37 % of the field's peak
      // off the settled period in the second period with N_BACK 1, 0.05 %
      // with N_BACK 2; starting at the kept solution 5.8 % and 3.6 %).
      if (phase_period_starts_at_corrected_step(c)) c->step_count = -phase_period_delay(c);
      move_time_loop_back(c->n_back + 1, dt, controls);
      sliding_surface_rewind(system, controls->time);
      moving_coils_rewind(controls->time);
      deformed_mesh_rewind(controls->time);
      return 1;
    }
  }
  if (c->step_count == 0) start_of_period(c, t_previous, x);
  if (c->n_back != 0 && c->step_count == N - c->n_back) {
    for (int i = 0; i < n; i++) c->backward[i] = x[i];
    time_periodic_correction_keep_rate_memory(c);
    sliding_surface_keep_for_rewind();
    const signed char *face = c->option == 1 && c->rotor_potential_index != nullptr && calculation.sliding_motion != 0
                                  ? sliding_rotor_conductor_face_unknowns(n)
                                  : nullptr;
    if (face != nullptr)
      kept_face_marks.assign(face, face + n);
    else
      kept_face_marks.clear();
  }
  c->step_count++;
  return 0;
}

const double *simplified_correction_nonlinear_pair(const double *x, int n) {
  if ((int)nonlinear_end_state.size() != n || (int)nonlinear_corrected_state.size() != n ||
      !std::equal(x, x + n, nonlinear_corrected_state.begin()))
    return nullptr;
  return nonlinear_end_state.data();
}

bool simplified_correction_tracks_nonlinear_loads() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  return c != nullptr && c->option == 1 && c->sign < 0 && c->n_back == 0 && calculation.sliding_motion != 0 &&
         (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) && theta_method_theta != 1.0 &&
         sliding_correction_repeats_rotor();
}

std::vector<double> &simplified_correction_start_loads() { return nonlinear_start_loads; }

const std::vector<double> &simplified_correction_mirrored_start_loads() { return nonlinear_mirrored_loads; }
