// Integral-method kernels of the bar, filament, arc and loop conductors. All
// arguments are passed by address, angles are in radians. The work record of
// one evaluation (arinc_ with the component range fldopt_) belongs to the
// caller, so the kernels may run on several threads at once.
#pragma once
#include "coils/field_param.h"

// Coefficients of the complete integrals.
extern const double elipcm_[41];

// Work record of one evaluation: the geometry (the first 23 values of a
// field_param), the five sums and the first and last wanted integrand
// component. Non-symmetric components: 1 B_rho, 2 B_phi, 3 B_z, 4 A_rho,
// 5 A_phi; symmetric (loops): 1 B_rho, 2 B_z, 3 A_phi.
struct arinc_ {
  field_param geometry;
  field_sum sums;
  int first;  // fldopt_ first component
  int last;   // fldopt_ last component
};

// Single-precision constants of the integral-method family.
constexpr double SP_PI = 3.1415927410125732;
constexpr double SP_TWO_PI = 6.2831854820251465;
constexpr double SP_HALF_PI = 1.5707963705062866;
constexpr double SP_TWO_DEGREES = 0.03490658476948738;
constexpr double SP_MILLI = 0.0010000000474974513;
constexpr double SP_SUBARC_TOL = 9.999999747378752e-05;
constexpr double SP_MU0_4PI = 1.0000000116860974e-7;

// Integrand at theta: clears the wanted range of values, fills it.
void arcfcn_(double *theta, double values[5], int *symmetric, arinc_ *work);
// Integrates the wanted components from theta_a to theta_b (tolerance 1e-5) and
// adds them to the sums.
void arcint_(double *theta_a, double *theta_b, int *symmetric, arinc_ *work);
// Adds the filament-arc field of the stretch theta1..theta2 to the sums.
void arcfil_(double *theta1, double *theta2, arinc_ *work);
// Incomplete elliptic integrals: eicom = k^2, k'^2, psi1, psi2 in; results
// F(psi2) - F(psi1) and E(psi2) - E(psi1) into eicom[4], eicom[5].
void elint_(double eicom[6]);

// Straight bar (block XS YS ZS W1X W1Y W1Z W2X W2Y W2Z XE YE ZE CURRENT).
void fldgce_(double *point, double *block, int *IA, int *IB, double *A, double *B);
// Straight filament (block XS YS ZS XE YE ZE CURRENT).
void fldfgce_(double *point, double *block, int *IA, int *IB, double *A, double *B);
// Frame of a bar: from W1, W2 of the block and the axis in frame[6..8] fills
// e1 (frame[0..2]) and e2 (frame[3..5]); returns the shrunk half widths.
void lnxsc_(double *block, double frame[9], double *a, double *b);
// Arc conductor (block X Y Z RADIUS ALPHA BETA PHI1 PHI2 AXIAL_W RADIAL_W CURRENT).
void fldarc_(double *point, double *block, int *IA, int *IB, double *A, double *B);
// Arc filament (block X Y Z RADIUS ALPHA BETA PHI1 PHI2 CURRENT).
void fldfarc_(double *point, double *block, int *IA, int *IB, double *A, double *B);

// Loop of rectangular section: flux function psi = r A_phi (mode 3, 3) or
// Br, Bz (mode 1, 2). Overwrites the two width arguments with the shrunk widths.
void fldloo_(double *r, double *z, double *radius, double *centre_z, double *radial_width,
             double *axial_width, double *current, double *psi, double *Br, double *Bz,
             int *mode1, int *mode2);
// Filament ring: flux function psi = r A_phi.
double psi_(double *r, double *z, double *radius, double *centre_z, double *current);
// Filament ring: Br and Bz.
void bring0_(double *r, double *z, double *radius, double *centre_z, double *current, double *Br,
             double *Bz);
// K and E of parameter m by the polynomial approximations of Hastings; ier = 1
// (outputs untouched) when 1 + m <= 1 or 1 + m >= 2.
void celidd_(double *m, double *K, double *E, int *ier);
