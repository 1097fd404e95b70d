// Iron-loss parameters: the loss record of a magnetic material (its loss
// frame, mass density, eddy-current and hysteresis coefficients per axis and,
// for the laminated kinds, the sheet thickness and the kind of lamination
// analysis) and the run-wide record of the Bmax method.
#pragma once

struct _COORDINATE;
struct _MagneticProperty;

struct LOSS_PROPERTY {
  const _COORDINATE *coordinate;  // loss frame (COORD_ID; 0 the global system)
  double Ke[3];                   // eddy-current coefficient per local axis (z is 0 for the anisotropic kinds)
  double Kh[3];                   // hysteresis coefficient per local axis
  double MASS_DENSITY;            // kg/m3
  double THICKNESS;               // full sheet thickness (m), kinds -1 and -2
  int TYPE_1D;                    // 0 nonlinear, 1 linearised lamination analysis (kinds -1 and -2)
};

struct IRON_LOSS_CALC {
  int kind;          // IRON_LOSS of the last material read with iron loss (1, 2, -1, -2), else 0
  double FREQUENCY;  // Hz, Bmax method
  double ALPHA;      // exponent of the frequency in the eddy-current loss
  double BETA;       // exponent of B in the eddy-current loss
  double GAMMA;      // exponent of B in the hysteresis loss
};
extern IRON_LOSS_CALC iron_loss_calc;

// 2 pi^2, the divisor of the eddy-current coefficients per unit volume.
constexpr double TWO_PI_SQUARED = 19.739208802178716;

// Reads the loss card of a material whose IRON_LOSS value is kind (1, 2, -1
// or -2), right after its material card, and attaches a new record to the
// law. The print switch IRON_LOSS 2 or -2 stores the coefficients per unit
// volume. The laminated kinds need a positive THICKNESS and a 1D_TYPE of 0
// or 1.
void read_iron_loss_parm(_MagneticProperty *property, int kind);
// Ke *= MASS_DENSITY / (2 pi^2); Kh *= MASS_DENSITY.
void Ke_density(LOSS_PROPERTY *p);
void Kh_density(LOSS_PROPERTY *p);
