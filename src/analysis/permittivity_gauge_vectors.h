#pragma once
// The gauge vectors of the permittivity regions in the AC dielectric form
// (AC 3) without a tree gauge, and the coarse correction along them.
//
// In a region with permittivity the vectors (A, V) = (grad phi, -j w phi)
// leave E and B unchanged but are not null vectors of the system: they meet
// it only through w^2 eps, a cluster of singular values far below the
// curl-curl terms, along which the solution holds an O(1) share. Krylov
// solvers on the asymmetric matrix cannot resolve that cluster and stall.
// A Galerkin correction x += Z (Z^T S Z)^-1 Z^T (b - S x) on those vectors,
// followed by a fresh solve of the residual equation, resolves it.
#include <complex>
#include <vector>

struct _SPARSE_MATRIX;

struct PermittivityGaugeVectors {
  int count = 0;                      // columns of Z
  std::vector<int> head;              // count + 1 column starts
  std::vector<int> rows;              // 0-based unknowns
  std::vector<std::complex<double>> values;
};

// One column per node of a dielectric region that holds a scalar potential
// of its own, has no periodic partner and whose edges are all unknowns
// (the unknowns of edges and nodes must be numbered; the mesh in memory).
PermittivityGaugeVectors permittivity_gauge_vectors(double w);

// The complex matrix S of n rows on its lower profile (lower and upper value
// arrays, columns 1-based), copied unscaled before a solve.
struct ComplexRows {
  int n = 0;
  std::vector<int> head, cols;  // full rows, 0-based columns
  std::vector<std::complex<double>> values;
};
ComplexRows complex_rows_of(const _SPARSE_MATRIX *A, int n);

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
