// The coarse correction along the gauge vectors: the coarse matrix is
// Z^T S Z, and an error that lies along the vectors is removed (the
// Galerkin step solves the error's own equations), also when one of them
// is nearly null in an asymmetric matrix.
#include "analysis/permittivity_gauge_vectors.h"

#include <gtest/gtest.h>

#include "one_element_unknowns.h"
#include "solvers/sparse_matrix.h"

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

// The full rows of a matrix held on its lower profile, real or complex,
// as given or scaled by the solver (D M D): the product is M's, against the
// dense matrix.
TEST(PermittivityGaugeVectors, RowsOfTheProfileMatrix) {
  const double M[3][3] = {{4.0, -1.0, 0.5}, {-2.0, 5.0, 0.0}, {1.5, 0.0, 6.0}};
  const cplx j(0.0, 1.0);
  int rp[4] = {0, 1, 3, 5}, index[5] = {1, 1, 2, 1, 3};  // (0,0) (1,0) (1,1) (2,0) (2,2)
  _MATRIX_PROFILE profile{};
  profile.n = 3, profile.count = 5, profile.index = index, profile.row_head_pointers = rp;
  const double d[3] = {0.5, 2.0, 0.25};
  const cplx x[3] = {cplx(1.0, -1.0), cplx(2.0, 0.5), cplx(-3.0, 1.0)};
  for (bool complex_values : {false, true})
    for (bool scaled : {false, true}) {
      const int c = complex_values ? 2 : 1;
      std::vector<double> lower(5 * (size_t)c), upper(5 * (size_t)c), D(d, d + 3);
      for (int i = 0, k = 0; i < 3; i++)
        for (; k < rp[i + 1]; k++) {
          const int col = index[k] - 1;
          const double f = scaled ? d[i] * d[col] : 1.0;
          // Complex: M (1 + j) below, M (1 - j) above the diagonal.
          lower[(size_t)(c * k)] = f * M[i][col], upper[(size_t)(c * k)] = f * M[col][i];
          if (complex_values) lower[(size_t)(2 * k + 1)] = f * M[i][col], upper[(size_t)(2 * k + 1)] = -f * M[col][i];
        }
      _SPARSE_MATRIX A{};
      A.n = 3, A.asymmetric = 1, A.scaling = 1, A.scaled = scaled ? 1 : 0, A.profile = &profile;
      A.matrix_lower = lower.data(), A.matrix_upper = upper.data(), A.D = D.data();
      const ComplexRows S = complex_rows_of(&A, 3, complex_values);
      cplx in[3], y[3];
      for (int i = 0; i < 3; i++) in[i] = complex_values ? x[i] : cplx(x[i].real(), 0.0);
      complex_rows_product(S, in, y);
      for (int i = 0; i < 3; i++) {
        cplx want = 0.0;
        for (int col = 0; col < 3; col++)
          want += M[i][col] * (!complex_values ? cplx(1.0) : col <= i ? 1.0 + j : 1.0 - j) * in[col];
        EXPECT_NEAR(std::abs(y[i] - want), 0.0, 1e-13) << "row " << i << " complex " << complex_values << " scaled "
                                                       << scaled;
      }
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

// The vectors of a second-order tetrahedron of a dielectric region, every
// edge and node an unknown of its own (some coefficients -1): each column
// (A, V) = (grad phi, s phi) leaves E = s A - grad V zero throughout the
// element. TETRA_N10E24 gives every node a column; the 18 functions of
// TETRA_N10E18 hold the gradients of the corners' linear hats only, so the
// corners' columns take phi = lambda (1/2 at the mid-side nodes beside
// them) and the mid-side nodes have none.
TEST(PermittivityGaugeVectors, NullFieldsOnSecondOrderTetrahedra) {
  qv_test::ensure_element_types();
  struct Kind {
    _V_ELEMENT_TYPE *type;
    int columns;
  };
  const double points[3][3] = {{0.1, 0.2, 0.3}, {0.6, 0.15, 0.1}, {0.05, 0.05, 0.8}};
  const cplx s(0.0, -3.0);
  for (const Kind &k : {Kind{TETRA_N10E24, 10}, Kind{TETRA_N10E18, 4}}) {
    SCOPED_TRACE(k.type->name);
    const int ne = k.type->no_edges;
    std::vector<double> coefficients((size_t)ne + 10, 1.0);
    coefficients[3] = -1.0, coefficients[(size_t)ne + 2] = -1.0, coefficients[(size_t)ne + 7] = -1.0;
    PermittivityGaugeVectors Z;
    std::vector<double> c;
    int size = 0;
    {
      const qv_test::OneElementUnknowns element(k.type, coefficients, NODE_FLAG_DIELECTRIC);
      c = element.c, size = element.size;
      Z = permittivity_gauge_vectors(s);
      set_potential_scale(Z, 2.0 * s);  // the scale of every nodal entry follows
    }
    ASSERT_EQ(Z.count, k.columns);
    for (int j = 0; j < Z.count; j++) {
      std::vector<cplx> x((size_t)size, 0.0);
      for (int q = Z.head[(size_t)j]; q < Z.head[(size_t)j + 1]; q++) x[(size_t)Z.rows[(size_t)q]] = Z.values[(size_t)q];
      for (const auto &p : points) {
        double E[24][3], G[10][3];
        qv_test::element_functions(k.type, p, E, G);
        for (int r = 0; r < 3; r++) {
          cplx f = 0.0;
          for (int e = 0; e < ne; e++) f += 2.0 * s * c[(size_t)e] * x[(size_t)e] * E[e][r];
          for (int n = 0; n < 10; n++) f -= c[(size_t)(ne + n)] * x[(size_t)(ne + n)] * G[n][r];
          EXPECT_NEAR(std::abs(f), 0.0, 1e-12) << "column " << j;
        }
      }
    }
  }
}

}  // namespace
