// One-dimensional eddy-current analysis across the laminations of an iron
// element: half of one sheet, from its surface (where the in-plane flux of
// the element's flux density is imposed as the vector potential
// g = (B_y d/2, -B_x d/2)) to its centre (potential 0), in 20 linear 1-D
// elements, advanced by one implicit Euler step per replayed step
// (linearised, or by Newton iteration on the material's B-H law). The Joule
// loss of the column, scaled to the element's volume, is the element's
// lamination eddy-current loss.
#pragma once

struct _V_ELEMENT;
struct _MAT_PROPERTY;

constexpr int LAMINATION_ELEMENTS = 20;
constexpr int LAMINATION_VALUES = 2 * (LAMINATION_ELEMENTS + 1);  // two components per node, nodes 0..N

// The material data of one column. The column's two components are those
// along the sheets' in-plane axes x and y; the material's law is evaluated
// at the global flux density Bx ex + By ey and its field and tangent are
// taken back onto the two axes, so that a direction-dependent law (a tensor
// permeability, per-axis or two-dimensional curves) answers with its own
// behaviour in the sheet plane.
struct LAMINATION_COLUMN {
  double thickness;  // full sheet thickness d (m)
  double sigma;      // isotropic conductivity (S/m); 0: no eddy current
  int type;          // 0 nonlinear (Newton), 1 linearised at the imposed flux density
  const _MAT_PROPERTY *material;  // its magnetic law gives H(B)
  const _V_ELEMENT *element;      // point of evaluation of the law
  double axes[2][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};  // ex, ey in global components
  // 1: the sheets conduct by the in-plane tensor sigma_plane (S/m, along ex
  // and ey) instead of sigma times the unit tensor.
  int anisotropic_sigma = 0;
  double sigma_plane[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
};

// The in-plane conductivity of sheets whose conductivity is the symmetric
// tensor S (3x3, along the sheet axes x, y and the normal z): no current
// crosses the insulated sheet faces, so the normal field adjusts to keep
// J_z = 0 and the sheets conduct by S_pp - S_pz S_zp / S_zz (S_pp itself
// when S_zz is 0, which leaves no coupling in a positive tensor).
void sheet_conductivity(const double S[3][3], double plane[2][2]);

// How a column's Newton systems are solved: by block elimination, or as a
// sparse system by the one-dimensional solver entry (incomplete-Cholesky
// conjugate gradients, exact in one iteration on the column's band; each
// solve appends the system to "matrix_mm.mtx" and "RHS_mm.mtx").
enum LAMINATION_SOLVER { LAMINATION_DIRECT, LAMINATION_SPARSE };

// How a step of a column ended.
enum LAMINATION_OUTCOME {
  LAMINATION_SOLVED = 0,
  LAMINATION_SINGULAR,       // a linear system of the step could not be solved
  LAMINATION_NOT_CONVERGED,  // the Newton iteration ran out of iterations
  LAMINATION_NOT_FINITE,     // the values or the loss overflowed or became NaN
};
// What the outcome means, for the messages.
const char *lamination_outcome_text(LAMINATION_OUTCOME outcome);

// Advances the column values a (component 0 and 1 of nodes 0..N, node 0 at
// the surface) by one step dt with the in-plane flux density B (two
// components in the loss frame). Returns the Joule loss of the step per unit
// area of the sheet surface, integral of sigma (da/dt)^2 over the half sheet
// (W/m2). A step that fails (outcome, when given, says how) leaves the
// column as it was and returns 0, except a Newton iteration that ran out of
// iterations: its last iterate and loss stay.
double lamination_column_step(const LAMINATION_COLUMN &column, double *a, const double B[2], double dt,
                              LAMINATION_SOLVER solver = LAMINATION_DIRECT, LAMINATION_OUTCOME *outcome = nullptr);

// Per iron-loss element state of the run; the release also drops the sparse
// column system.
void prepare_1D_eddy_current_analysis();
void free_1D_eddy_current_analysis();
// Before the first step of its column: the column of element o takes the
// profile of the steady flux density B (the linear profile from the surface
// value to 0), so that the replay starts from the field of the record before
// it rather than from rest.
void start_1D_column(int o, const _V_ELEMENT *element, const double *B);
// One step of the column of iron-loss element o: adds the element's loss
// (W) times dt to eddy_loss_by_1D[o] (turned into the mean over the
// interval by the iron-loss calculation). A step that fails is warned of
// (standard error and the check file, naming the element, its material and
// the reason; the first few in full) and the run ends as not converged
// (status 3). Returns the outcome.
// R: the loss frame at the element, rows x, y, z (the sheet axes and the
// normal) in global components; B is given along them.
int calculate_1D_analysis_at_elements(int o, _V_ELEMENT *element, double dt, const double *B, const double R[3][3]);

// Null when the column across the sheets has a meaning for the material's
// law, else why it has none: the column takes one single-valued H(B) at each
// depth of the sheet (a linear law, a B-H curve isotropic, per axis,
// two-dimensional or at the element's temperature, the iron's curve of
// packed layers); the hysteresis laws have no such curve.
const char *lamination_undefined(const _MAT_PROPERTY &material);
