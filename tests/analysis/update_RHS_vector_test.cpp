// The rate part of the dielectric block as a matrix (the anti-periodic
// time-periodic correction takes it into its system) against the same part
// as the steps apply it to a vector.
#include "analysis/update_RHS_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/blocked_read_write.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "test_support.h"

namespace {

// Seven unknowns: edges 1, 3, 5, 6; nodal potentials 2 and 7; a nodal gauge
// variable 4 (whose row takes no rate). The profile holds every entry of
// the lower triangle, so that each edge column meets node rows on both
// sides of the diagonal.
TEST(DielectricRateBlock, MatrixEqualsTheStepsRateTerms) {
  qvtest::RunDirectory run;
  const CALCULATION saved_calculation = calculation;
  const int saved_asym = matrix_asymmetry, saved_direct = Direct_Current;
  _NODE *saved_nodes = nodes;
  const int saved_no_nodes = no_nodes;
  calculation = CALCULATION{};
  calculation.TRANSIENT = 1;
  calculation.dielectric = 1;
  Direct_Current = 0;
  const int n = 7, count = n * (n + 1) / 2;
  _VARIABLE node_entries[3] = {{1.0, 2, PHI_NODE}, {1.0, 4, GAUGE_NODE}, {1.0, 7, PHI_NODE}};
  _POTENTIAL potentials[3] = {{1, &node_entries[0], nullptr, 0, 0, nullptr, nullptr},
                              {1, &node_entries[1], nullptr, 0, 0, nullptr, nullptr},
                              {1, &node_entries[2], nullptr, 0, 0, nullptr, nullptr}};
  _NODE node[3] = {};
  for (int k = 0; k < 3; k++) node[k].potential = &potentials[k];
  nodes = node;
  no_nodes = 3;
  std::vector<int> heads(n + 1), index, below(n);
  for (int i = 0; i < n; i++) {
    heads[(size_t)i] = (int)index.size();
    below[(size_t)i] = i;
    for (int j = 0; j <= i; j++) index.push_back(j + 1);
  }
  heads[n] = count;
  _MATRIX_PROFILE profile{};
  profile.type = 1;
  profile.n = n;
  profile.count = count;
  profile.index = index.data();
  profile.no_elements_in_rows = below.data();
  profile.row_head_pointers = heads.data();
  std::vector<double> r_lower((size_t)count), r_upper((size_t)count);
  _SPARSE_MATRIX R{};
  R.n = n;
  R.profile = &profile;
  R.matrix_lower = r_lower.data();
  R.matrix_upper = r_upper.data();
  _SYSTEM_EQUATION system{};
  system.n = n;
  system.r_matrix = &R;
  // The block's values, distinct in the two halves.
  std::vector<double> d_lower((size_t)count), d_upper((size_t)count);
  for (int k = 0; k < count; k++) {
    d_lower[(size_t)k] = 1.0 + 0.37 * k - 0.05 * k * k;
    d_upper[(size_t)k] = -2.0 + 0.11 * k + 0.03 * k * k;
  }
  for (int asymmetric : {0, 1}) {
    matrix_asymmetry = asymmetric;
    system.asymmetric = asymmetric;
    // "system_r_matrix": R's own values (lower, and upper when asymmetric),
    // then the dielectric block's.
    const std::vector<double> zero((size_t)count, 0.0);
    ffile_open(ffile_r_matrix, "w");
    for (int part = 0; part < (asymmetric ? 2 : 1); part++) blocked_write(zero.data(), sizeof(double), count, ffile_r_matrix);
    blocked_write(d_lower.data(), sizeof(double), count, ffile_r_matrix);
    if (asymmetric) blocked_write(d_upper.data(), sizeof(double), count, ffile_r_matrix);
    ffile_close(ffile_r_matrix);
    std::vector<double> lower((size_t)count, 0.0), upper((size_t)count, 0.0);
    add_dielectric_rate_block(-2.0, lower.data(), upper.data(), 0.5, &system);
    _SPARSE_MATRIX block{};
    block.n = n;
    block.profile = &profile;
    block.matrix_lower = lower.data();
    block.matrix_upper = upper.data();
    int coupled = 0;
    for (int unit = 0; unit < n; unit++) {
      std::vector<double> v((size_t)n, 0.0), y((size_t)n), want((size_t)n);
      v[(size_t)unit] = 1.0;
      product_of_asymmetric_matrix_and_vector(&block, v.data(), y.data(), nullptr, 1);
      dielectric_rate_terms(v.data(), want.data(), 0.5, &system);
      for (int i = 0; i < n; i++) {
        EXPECT_NEAR(y[(size_t)i], -2.0 * want[(size_t)i], 1e-12)
            << (asymmetric ? "asymmetric" : "symmetric") << " block, row " << i + 1 << ", column " << unit + 1;
        // Only the edge columns couple, and the gauge row takes nothing.
        const bool edge = unit == 0 || unit == 2 || unit == 4 || unit == 5;
        if (!edge || i == 3) {
          EXPECT_EQ(y[(size_t)i], 0.0) << "row " << i + 1 << ", column " << unit + 1;
        }
        if (y[(size_t)i] != 0.0) coupled++;
      }
    }
    EXPECT_GT(coupled, 8) << "the block couples nothing";
  }
  calculation = saved_calculation;
  matrix_asymmetry = saved_asym;
  Direct_Current = saved_direct;
  nodes = saved_nodes;
  no_nodes = saved_no_nodes;
}

}  // namespace
