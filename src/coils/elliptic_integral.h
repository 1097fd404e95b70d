// Complete and incomplete elliptic integrals of the first and second kind, in
// the parameter m = k^2 (m1 = 1 - m, the complementary parameter).
#pragma once

// K(m) and E(m). Returns 0 and writes nothing when m < 1e-6 or m is not a
// number; otherwise returns 1. m1 = 0 gives K = 13 (the point on the filament).
int PerfectEllepticIntegral(double m, double m1, double *K, double *E);

// F(phi2|m) - F(phi1|m) and E(phi2|m) - E(phi1|m); m1 is not read. Returns 1,
// or 0 with both outputs NaN when a parameter is not a finite number.
int EllepticIntegral2(double m, double m1, double *F, double *E, double phi1, double phi2);

// F(phi|m) and E(phi|m) at one amplitude. Returns 1, or 0 with both outputs NaN
// when m or phi is not a finite number or the transformation does not settle.
int ell_fe(double phi, double m, double *F, double *E);

// The same differences as EllepticIntegral2 by four fixed steps of the
// arithmetic-geometric mean (m below 0.90992521), else by ell_fe.
int EllepticIntegral(double m, double m1, double *F, double *E, double phi1, double phi2);

// Near the axis of a ring (small m) the field formulas take differences of
// nearly equal multiples of K and E. These give, from the power series in m,
//   ring_a = (1 - m/2) K - E            (~ pi m^2 / 32)
//   ring_b = (1 - m/2) E - (1 - m) K    (~ 3 pi m^2 / 32)
// to full relative precision for 0 <= m <= 0.5.
void ring_series(double m, double *ring_a, double *ring_b);
// K(m), E(m) and K(m) - E(m) from the same power series (0 <= m <= 0.5).
void complete_series(double m, double *K, double *E, double *K_minus_E);
// Below this parameter the ring formulas use ring_series.
constexpr double RING_SERIES_LIMIT = 0.01;
