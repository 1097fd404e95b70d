#pragma once
// The gauge vectors of the permittivity regions in the dielectric forms
// (AC 3 and -3 to -6, TRANSIENT 3) without a tree gauge, and the coarse correction along
// them.
//
// In a region with permittivity the vectors (A, V) = (grad phi, s phi) with
// s = -j w in AC and s = -1/dt in a time step (the step's V pairs with the
// rate (A - A_old) / dt in every conductivity term) leave E and B unchanged
// but are not null vectors of the system: they meet it only through the
// permittivity (w^2 eps in AC, eps / dt^2 in a step) where the edge rows
// lack the displacement current of A (the AC forms carry it, and there
// these vectors are exact null vectors, as they are in the conductors of a
// dielectric step), a cluster of singular values far below the curl-curl terms,
// along which the solution holds an O(1) share. Krylov solvers on the
// asymmetric matrix cannot resolve that cluster and stall.
// A Galerkin correction x += Z (Z^T S Z)^-1 Z^T (b - S x) on those vectors,
// followed by a fresh solve of the residual equation, resolves it.
#include <complex>
#include <vector>

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct _CG_ITERATION;
struct _ICCGstatus;
struct SOLVER_REPORT;

struct PermittivityGaugeVectors {
  int count = 0;                      // columns of Z
  std::complex<double> potential_scale = 0.0;  // s of the node entries (the first of each column)
  std::vector<int> head;              // count + 1 column starts
  std::vector<int> rows;              // 0-based unknowns
  std::vector<std::complex<double>> values;
  // Per column: its leading entries on nodal unknowns (the node's own, then
  // those of the mid-side nodes of TETRA_N10E18 beside it); empty: one each.
  std::vector<int> potential_entries;
};

// One column per node of a dielectric region that holds a scalar potential
// of its own, has no periodic partner and whose edges are all unknowns
// (the unknowns of edges and nodes must be numbered; the mesh in memory).
// The node's entry is potential_scale (s above) times its unknown's
// coefficient, the edges' entries +-1 times theirs; the gauge and charge
// unknowns are left out. On TETRA_N10E18, whose edge functions hold the
// gradients of the corners' linear hats only, phi is such a hat: the
// corner's column takes s / 2 at the mid-side nodes beside it and +-1/2 on
// the segments between them, and the mid-side nodes have none.
//
// The forms with gauge or charge unknowns (AC -3 to -6 on the asymmetric
// matrix) keep the potential rows of AC 3, which fix s = -j w; with
// nothing on the added unknowns their added rows give (in units of phi, edge part grad phi, V = -j w phi):
// - AC -3, gauge g outside conductors: the gauge rows j w eps grad phi +
//   eps grad V = 0, and the edge rows' j w eps grad g is 0. (The gauge rows
//   repeat the potential rows of the nodes outside conductors: (V, g) =
//   (psi, -psi) there is an exact null vector, as the air's gradients are.)
// - AC -4, g everywhere: gauge rows and the edge rows' sigma grad g hold
//   g alone.
// - AC -6, charge q in conductors: charge rows j w eps grad phi + eps grad V
//   = 0; the potential rows' charge term m q is 0.
// So these vectors meet the matrix only through the edge rows, as in AC 3:
// exact null vectors now that the edge rows carry -w^2 eps A.
// - AC -5: gauge rows eps (j w grad phi + grad g), which enter no other
//   row: with g = V the vectors are exact null vectors, and AC -5 takes no
//   correction.
PermittivityGaugeVectors permittivity_gauge_vectors(std::complex<double> potential_scale);
// The node entries of Z for another s (a time step of another length).
void set_potential_scale(PermittivityGaugeVectors &Z, std::complex<double> potential_scale);

// The matrix S of n rows on its lower profile (lower and upper value arrays,
// columns 1-based; complex pairs or real values), copied as full rows; the
// solver's diagonal scaling, when the values hold it, is taken out.
struct ComplexRows {
  int n = 0;
  std::vector<int> head, cols;  // full rows, 0-based columns
  std::vector<std::complex<double>> values;
};
ComplexRows complex_rows_of(const _SPARSE_MATRIX *A, int n, bool complex_values);

// y = S x.
void complex_rows_product(const ComplexRows &S, const std::complex<double> *x, std::complex<double> *y);

// The coarse matrix C = Z^T S Z on the gauge vectors (compressed columns).
struct CoarseGaugeMatrix {
  int n = 0;
  std::vector<int> head, rows;
  std::vector<std::complex<double>> values;
};
CoarseGaugeMatrix coarse_gauge_matrix(const PermittivityGaugeVectors &Z, const ComplexRows &S);

// x += Z c with C c = Z^T r (r = b - S x on entry). Returns false when the
// coarse solve did not reach `tolerance` (x is then left unchanged).
bool correct_along_gauge_vectors(const PermittivityGaugeVectors &Z, const CoarseGaugeMatrix &C,
                                 const std::complex<double> *r, std::complex<double> *x, double tolerance);

// The solve of A x = b with the correction: after a solve that stops short,
// the error along the gauge vectors is removed by the Galerkin step and the
// residual equation solved again from zero, until the residual (scaled as
// the solver scales it) meets ICCG_CONV or four such cycles have run. The
// matrix copy and the coarse matrix are kept over solves while A keeps its
// values (A enters scaled by an earlier solve); a fresh A renews them. rhs
// and solution are the system's vectors (pairs when it is complex): rhs is
// left spent (scaled), as the solver leaves it; report holds the figures
// of the whole solve. Vectors are sized once and reused.
struct GaugeCorrectedSolve {
  PermittivityGaugeVectors Z;
  ComplexRows S;
  CoarseGaugeMatrix C;
  bool matrix_kept = false;
  std::vector<std::complex<double>> b, x, r;
};
void solve_with_gauge_correction(GaugeCorrectedSolve &g, _SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, double *rhs,
                                 double *solution, _CG_ITERATION *cg, _ICCGstatus *report);

// The same for a linear solve of a Newton or fixed-point pass (the step
// matrix with the iron's Jacobian or reluctivity, whose curl terms leave
// the gauge vectors alone): the residual is measured against the pass's
// reference norm (cg->rhs_norm2 as the solver took it) and must fall below
// ICCG_CONV (lower under the flux-density test); the residual equations
// are solved as plain solves and the controls of the pass restored. The
// report keeps the pass's start residual and gives the whole solve's
// status, residual and iterations (outcome likewise when given).
SOLVER_REPORT solve_pass_with_gauge_correction(GaugeCorrectedSolve &g, _SPARSE_MATRIX *A, _SYSTEM_EQUATION *system,
                                               double *rhs, double *solution, _CG_ITERATION *cg,
                                               _ICCGstatus *outcome);
