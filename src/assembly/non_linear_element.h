// Element routines of the nonlinear magnetic laws: a volume element whose
// material has a law other than the linear one has no stored element matrix;
// its tangent (Newton) matrix and its residual, the integral of
// curl N_i . H(B) over the element, are computed from the present solution on
// every pass of the nonlinear iteration.
//
// Rows and columns belong to the element's local edges (no direction signs:
// the signs enter through the edge values and are applied by the scatter).
// The edge values are read from the global `solution`. Every routine keeps
// its Jacobian, curls, edge values, H and dH/dB on its own stack, so the
// routines may run on several threads at once, each on its own elements.
#pragma once

struct _V_ELEMENT;

// Caller buffer sizes: packed tangent, full tangent, residual.
constexpr int NON_LINEAR_PACKED_VALUES = 1485;  // 54 * 55 / 2
constexpr int NON_LINEAR_FULL_VALUES = 2916;    // 54 * 54
constexpr int NON_LINEAR_RESIDUAL_VALUES = 54;

// 1 when the element's material has a magnetic law other than the linear one.
int is_non_linear_element(const _V_ELEMENT *element);

// Packed lower triangle of the tangent (row i holds columns 0..i) and the
// count n(n+1)/2; when flag is not 0 also the residual into r (r untouched
// otherwise). Newton (method 0) evaluates H and dH/dB of the law; the
// stored-H method (2) advances the stored H of each evaluation point and
// uses the tangent about it. Other methods assemble with the fixed-point
// routine and evaluate nothing here: h is zero and r is zero.
void non_linear_element_h_matrix(const _V_ELEMENT *element, double *h, double *r, int *count, double flag);
// Full n x n tangent (row-major) and the count n*n; r is zeroed first and
// filled when flag is not 0. In centre mode the full Newton tangent is the
// exact derivative of the residual: it adds the change of the centre tangent
// dH/dB(B_c) with the edge values, a term that is not symmetric (zero on
// elements of constant curl), for laws that give that change (the
// single-valued curves). The packed tangent stays symmetric without it.
void asymmetric_non_linear_element_h_matrix(const _V_ELEMENT *element, double *h, double *r, int *count,
                                            double flag);
// The tangent of the law at the present solution (dH/dB of the law, as
// Newton takes it), packed lower (full false) or full, whatever method the
// iteration uses; no iteration state is read or changed. The time-periodic
// correction sums it over the steps of a period.
void law_tangent_element_h_matrix(const _V_ELEMENT *element, double *h, int *count, bool full);
// The residual (element load) alone: r_i = integral of curl N_i . H.
//
// Centre mode (MAT_POINTS 0) evaluates the law once, at the element's centre.
// The residuals, in all the routines, then take at each Gauss point the
// centre H corrected to first order by the law's tangent there,
// H_c + dH/dB (B - B_c), so that the tangent, the Newton right-hand side, the
// line search's residuals and the fixed point's polarisation belong to one
// equation: Newton and the fixed points converge to one field. The stored-H
// method's residual passes use the centre H (its matrix passes correct it by
// the tangent about the stored H, which is the same at its fixed point).
void non_linear_element_load(const _V_ELEMENT *element, double *r);

// Fixed point (method 1): packed matrix of the fixed reluctivity (the law's
// secant reluctivity, or 1/mu0 when the vacuum option is set) and, when flag
// is not 0, the polarisation vector r_i = integral of curl N_i . (H - nu B),
// H in centre mode as the load takes it, so that K_nu a + r is the load.
void fixed_point_linear_element_h_matrix(const _V_ELEMENT *element, double *h, double *r, int *count,
                                         double flag);

// Centre mode (MAT_POINTS 0), Newton: the tangent that corrects H at the
// Gauss points is the law's slope at the centre, which jumps where the
// centre's |B| crosses a point of a B-H curve, and with it the residual. An
// iteration whose root lies at such a jump cycles about it. hold: the
// correction tangents of every nonlinear element taken at the present
// solution and held (the centre H still follows the iterate), so that the
// residual is continuous and the iteration can end on it; release: the
// law's tangent again. Nothing is held outside centre-mode Newton.
void hold_centre_tangents();
void release_centre_tangents();
bool centre_tangents_held();
