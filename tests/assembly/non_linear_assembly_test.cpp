// Scatter of the nonlinear element terms through the edges' variable lists:
// constrained entries, the two-array form, the region multiplier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assembly/non_linear_assembly.h"
#include "solvers/system_equation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "non_linear_fixture.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"

using qvnl::IronMaterial;
using qvnl::NonLinearSettings;
using qvnl::SingleElement;

namespace {

// A full lower profile of n rows and the element as the only mesh element.
struct OneElementSystem {
  int n;
  std::vector<int> rp, index;
  std::vector<double> lower, upper, rhs;
  _MATRIX_PROFILE profile{};
  _SPARSE_MATRIX M{};
  explicit OneElementSystem(int rows) : n(rows) {
    for (int i = 0; i < n; i++) {
      rp.push_back((int)index.size());
      for (int j = 0; j <= i; j++) index.push_back(j + 1);
    }
    rp.push_back((int)index.size());
    lower.assign(index.size(), 0.0);
    upper.assign(index.size(), 0.0);
    rhs.assign(n, 0.0);
    profile.n = n;
    profile.count = (int)index.size();
    profile.row_head_pointers = rp.data();
    profile.index = index.data();
    M.n = n;
    M.profile = &profile;
    M.matrix_lower = lower.data();
    M.matrix_upper = upper.data();
  }
};

struct MeshPointer {
  _V_ELEMENT *saved = v_elements;
  int saved_count = no_v_elements;
  explicit MeshPointer(_V_ELEMENT *e) {
    v_elements = e;
    no_v_elements = 1;
  }
  ~MeshPointer() {
    v_elements = saved;
    no_v_elements = saved_count;
  }
};

// Edge 0 carrying two entries of equation 1 (coefficients 1 and 0.5, and an
// entry of another kind) assembles as one entry of coefficient 1.5: the
// mutual term of the two entries is added twice to the diagonal.
TEST(NonLinearAssembly, EntriesSharingAnEquationAddUpLikeTheirSum) {
  IronMaterial iron;
  NonLinearSettings settings(0, 1);
  SingleElement split(TETRA_N4E6, &iron.material, 0xB4ull << 56);
  SingleElement joined(TETRA_N4E6, &iron.material, 0xB4ull << 56);
  _VARIABLE list[3] = {{1.0, 1, A_EDGE}, {7.0, 2, PHI_NODE}, {0.5, 1, A_EDGE}};
  split.potential[0].count = 3;
  split.potential[0].variables = list;
  joined.variable[0].coefficient = 1.5;
  std::vector<double> x = {0.004, -0.003, 0.002, 0.005, -0.001, 0.003};
  solution = x.data();
  OneElementSystem a(6), b(6);
  {
    MeshPointer mesh(&split.element);
    assemble_non_linear_matrix(&a.M, a.rhs.data(), x.data(), 1.0, -1.0);
  }
  {
    MeshPointer mesh(&joined.element);
    assemble_non_linear_matrix(&b.M, b.rhs.data(), x.data(), 1.0, -1.0);
  }
  for (size_t p = 0; p < a.lower.size(); p++) EXPECT_NEAR(a.lower[p], b.lower[p], 1e-12 * std::fabs(b.lower[0]));
  for (int i = 0; i < 6; i++) EXPECT_NEAR(a.rhs[i], b.rhs[i], 1e-12 * std::fabs(b.rhs[0]));
}

// The two-array passes: a full tangent puts (r, c) below the diagonal into
// lower and above into upper and the diagonal into both; a symmetric system
// gets the packed tangent in both arrays. Both equal the symmetric pass for
// the isotropic law; the region multiplier scales every term.
TEST(NonLinearAssembly, TwoArrayFormsMatchTheSymmetricPass) {
  IronMaterial iron;
  NonLinearSettings settings(0, 1);
  SingleElement one(HEXA_N8E12, &iron.material, 0xA53ull << 52);
  std::vector<double> x = {0.004, -0.003, 0.002, 0.005, -0.001, 0.003, 0.001, 0.002, -0.004, 0.0, 0.003, -0.002};
  solution = x.data();
  MeshPointer mesh(&one.element);
  const int saved_asymmetry = matrix_asymmetry;
  const double saved_multi = region_multi;
  OneElementSystem sym(12);
  assemble_non_linear_matrix(&sym.M, sym.rhs.data(), x.data(), 1.0, -1.0);
  for (int asymmetry : {0, 1}) {
    matrix_asymmetry = asymmetry;
    region_multi = 2.0;
    OneElementSystem two(12);
    assemble_non_linear_asymmetric_matrix(&two.M, two.rhs.data(), x.data(), 1.0, -1.0);
    for (size_t p = 0; p < sym.lower.size(); p++) {
      EXPECT_NEAR(two.lower[p], 2.0 * sym.lower[p], 1e-12 * std::fabs(sym.lower[0]));
      EXPECT_NEAR(two.upper[p], 2.0 * sym.lower[p], 1e-12 * std::fabs(sym.lower[0]));
    }
    for (int i = 0; i < 12; i++) EXPECT_NEAR(two.rhs[i], 2.0 * sym.rhs[i], 1e-12 * std::fabs(sym.rhs[0]));
    // The periodic form: tangent only, masked rows unscaled.
    OneElementSystem periodic(12);
    std::vector<signed char> mask(12, 0);
    mask[3] = 1;
    assemble_non_linear_asymmetric_matrix_in_time_periodic_correction(&periodic.M, nullptr, x.data(), 0.5,
                                                                      mask.data());
    for (int r = 0; r < 12; r++)
      for (int c = 0; c <= r; c++) {
        const int p = location_in_symmetric_matrix(r + 1, c + 1, periodic.rp.data(), periodic.index.data());
        EXPECT_NEAR(periodic.lower[p], (r == 3 ? 1.0 : 0.5) * two.lower[p], 1e-12 * std::fabs(two.lower[0]));
        EXPECT_NEAR(periodic.upper[p], (c == 3 ? 1.0 : 0.5) * two.upper[p], 1e-12 * std::fabs(two.lower[0]));
      }
  }
  matrix_asymmetry = saved_asymmetry;
  region_multi = saved_multi;
}

// The asymmetric system's Newton matrix is the derivative of the residual
// it assembles: with the law at the element centre on a hexahedron whose
// curl varies, the tangent is not symmetric, and entry (r, c) must reach
// row r's equation (lower below the diagonal, upper above it, where upper
// holds a_cr at the position of (r, c)). A transposed scatter would still
// pass the symmetric cases above.
TEST(NonLinearAssembly, AsymmetricNewtonMatrixIsTheDerivativeOfItsResidual) {
  IronMaterial iron;
  NonLinearSettings settings(0, 0);
  SingleElement one(HEXA_N8E12, &iron.material, 0xB6D5ull << 48);
  std::vector<double> x = {0.012, -0.018, 0.007, 0.02, -0.004, 0.015, 0.003, 0.009, -0.016, 0.001, 0.011, -0.008};
  solution = x.data();
  MeshPointer mesh(&one.element);
  const int saved_asymmetry = matrix_asymmetry;
  matrix_asymmetry = 1;
  OneElementSystem at(12);
  assemble_non_linear_asymmetric_matrix(&at.M, at.rhs.data(), x.data(), 1.0, -1.0);
  auto entry = [&](int r, int c) {  // a_rc, 0-based
    const int p = location_in_symmetric_matrix(r + 1, c + 1, at.rp.data(), at.index.data());
    return r >= c ? at.lower[p] : at.upper[p];
  };
  double scale = 0.0, asymmetry = 0.0;
  for (int r = 0; r < 12; r++)
    for (int c = 0; c < 12; c++) {
      scale = std::max(scale, std::fabs(entry(r, c)));
      asymmetry = std::max(asymmetry, std::fabs(entry(r, c) - entry(c, r)));
    }
  ASSERT_GT(asymmetry, 1e-4 * scale) << "the tangent is symmetric: the case does not tell";
  const double eps = 1e-9;
  for (int c = 0; c < 12; c++) {
    OneElementSystem plus(12), minus(12);
    const double keep = x[c];
    x[c] = keep + eps;
    assemble_non_linear_asymmetric_matrix(&plus.M, plus.rhs.data(), x.data(), 1.0, -1.0);
    x[c] = keep - eps;
    assemble_non_linear_asymmetric_matrix(&minus.M, minus.rhs.data(), x.data(), 1.0, -1.0);
    x[c] = keep;
    // The right-hand side takes minus the residual.
    for (int r = 0; r < 12; r++)
      EXPECT_NEAR(-(plus.rhs[r] - minus.rhs[r]) / (2 * eps), entry(r, c), 1e-6 * scale) << "row " << r << " column "
                                                                                         << c;
  }
  matrix_asymmetry = saved_asymmetry;
}

}  // namespace
