// The coarse correction along the gauge vectors: the coarse matrix is
// Z^T S Z, and an error that lies along the vectors is removed (the
// Galerkin step solves the error's own equations), also when one of them
// is nearly null in an asymmetric matrix.
#include "analysis/permittivity_gauge_vectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using cplx = std::complex<double>;

// A chain of n unknowns with an asymmetric three-point stencil whose
// "gradient" vectors (+1 at i + 1, -1 at i) are null up to delta.
ComplexRows chain(int n, double delta) {
  ComplexRows S;
  S.n = n;
  S.head.push_back(0);
  for (int i = 0; i < n; i++) {
    const bool first = i == 0, last = i == n - 1;
    // Rows of K = (differences)^T (differences) plus delta (I + j E), E asymmetric.
    if (!first) S.cols.push_back(i - 1), S.values.push_back(cplx(-1.0, 0.0) + delta * cplx(0.0, 0.3));
    S.cols.push_back(i), S.values.push_back(cplx((first || last) ? 1.0 : 2.0, 0.0) + delta * cplx(1.0, 1.0));
    if (!last) S.cols.push_back(i + 1), S.values.push_back(cplx(-1.0, 0.0) + delta * cplx(0.0, -0.7));
    S.head.push_back((int)S.cols.size());
  }
  return S;
}

PermittivityGaugeVectors constant_pieces(int n, int pieces) {
  // Column j is one on the unknowns of its piece of the chain.
  PermittivityGaugeVectors Z;
  Z.count = pieces;
  Z.head.push_back(0);
  for (int j = 0; j < pieces; j++) {
    for (int i = j * n / pieces; i < (j + 1) * n / pieces; i++) Z.rows.push_back(i), Z.values.push_back(cplx(1.0, -0.5));
    Z.head.push_back((int)Z.rows.size());
  }
  return Z;
}

TEST(PermittivityGaugeVectors, CoarseMatrixAndExactCorrection) {
  const int n = 40;
  for (double delta : {1e-2, 1e-9}) {
    const ComplexRows S = chain(n, delta);
    const PermittivityGaugeVectors Z = constant_pieces(n, 4);
    const CoarseGaugeMatrix C = coarse_gauge_matrix(Z, S);
    // Z^T S Z by dense products.
    std::vector<cplx> z((size_t)n), y((size_t)n);
    for (int j = 0; j < Z.count; j++) {
      std::fill(z.begin(), z.end(), cplx(0.0));
      for (int k = Z.head[(size_t)j]; k < Z.head[(size_t)j + 1]; k++) z[(size_t)Z.rows[(size_t)k]] = Z.values[(size_t)k];
      complex_rows_product(S, z.data(), y.data());
      for (int i = 0; i < Z.count; i++) {
        cplx want = 0.0;
        for (int k = Z.head[(size_t)i]; k < Z.head[(size_t)i + 1]; k++) want += Z.values[(size_t)k] * y[(size_t)Z.rows[(size_t)k]];
        cplx got = 0.0;
        for (int k = C.head[(size_t)j]; k < C.head[(size_t)j + 1]; k++)
          if (C.rows[(size_t)k] == i) got += C.values[(size_t)k];
        EXPECT_NEAR(std::abs(got - want), 0.0, 1e-12 * (1.0 + std::abs(want))) << "delta " << delta << " C(" << i << "," << j << ")";
      }
    }
    // x = x_true + Z c0: the correction returns x_true.
    std::vector<cplx> truth((size_t)n), x((size_t)n), b((size_t)n), r((size_t)n), Sx((size_t)n);
    for (int i = 0; i < n; i++) truth[(size_t)i] = cplx(std::sin(0.3 * i), std::cos(0.7 * i));
    complex_rows_product(S, truth.data(), b.data());
    x = truth;
    const cplx c0[] = {cplx(3.0, 1.0), cplx(-2.0, 0.5), cplx(0.0, 4.0), cplx(1.0, -1.0)};
    for (int j = 0; j < Z.count; j++)
      for (int k = Z.head[(size_t)j]; k < Z.head[(size_t)j + 1]; k++) x[(size_t)Z.rows[(size_t)k]] += Z.values[(size_t)k] * c0[j];
    complex_rows_product(S, x.data(), Sx.data());
    for (int i = 0; i < n; i++) r[(size_t)i] = b[(size_t)i] - Sx[(size_t)i];
    ASSERT_TRUE(correct_along_gauge_vectors(Z, C, r.data(), x.data(), 1e-14));
    // The residual is removed to rounding; the error too, except along the
    // whole chain's constant, which S meets only through delta (its share is
    // fixed to rounding over delta, as in the solver's own cluster).
    complex_rows_product(S, x.data(), Sx.data());
    double rr = 0.0, bb = 0.0, err = 0.0;
    for (int i = 0; i < n; i++) {
      rr += std::norm(b[(size_t)i] - Sx[(size_t)i]), bb += std::norm(b[(size_t)i]);
      err = std::max(err, std::abs(x[(size_t)i] - truth[(size_t)i]));
    }
    EXPECT_LT(std::sqrt(rr / bb), 1e-12) << "delta " << delta;
    EXPECT_LT(err, 1e-13 / delta) << "delta " << delta;
  }
}

TEST(PermittivityGaugeVectors, NoVectorsNoCorrection) {
  const ComplexRows S = chain(5, 1e-3);
  const PermittivityGaugeVectors Z;
  const CoarseGaugeMatrix C = coarse_gauge_matrix(Z, S);
  std::vector<cplx> r(5, cplx(1.0)), x(5, cplx(0.0));
  EXPECT_FALSE(correct_along_gauge_vectors(Z, C, r.data(), x.data(), 1e-12));
  for (const cplx &v : x) EXPECT_EQ(v, cplx(0.0));
}

}  // namespace
