// Variable lists: accumulate-or-reuse, free entries, copies, the doubled
// terms of the lower-triangle matrix operations and periodic node unknowns.
#include <gtest/gtest.h>

#include "solvers/system_equation.h"
#include "boundary/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/mesh_pools.h"
#include "dofs/variables.h"
#include "test_support.h"

namespace {

// Lists live in arenas shared by the whole program, so TearDown releases them after each test and
// no list pointer may outlive the test body that made it.
class VariableLists : public testing::Test {
 protected:
  qvtest::RunDirectory run;
  void TearDown() override { free_potentials(); }
};

// The zero is dropped before a list is made, so a null list comes back null and the counter of new
// entries stays at 0.
TEST_F(VariableLists, ZeroCoefficientAddsNothing) {
  int counter = 0;
  EXPECT_EQ(add_variable_to_potential(nullptr, 5, 0.0, A_EDGE, &counter), nullptr);
  EXPECT_EQ(counter, 0);
}

TEST_F(VariableLists, SameNumberAndKindAccumulate) {
  int counter = 0;
  _POTENTIAL *p = add_variable_to_potential(nullptr, 5, 1.0, A_EDGE, &counter);
  p = add_variable_to_potential(p, 5, 1.0, A_EDGE, &counter);
  ASSERT_EQ(p->count, 1);
  EXPECT_EQ(p->variables[0].coefficient, 2.0);
  // The number 5 matches but the kind does not, so a second entry is opened. Three calls leave the
  // counter at 2, because the merge into the first entry did not count.
  p = add_variable_to_potential(p, 5, 1.0, PHI_NODE, &counter);
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(p->variables[1].type, PHI_NODE);
  EXPECT_EQ(counter, 2);
}

TEST_F(VariableLists, RemovedEntryIsTakenOver) {
  _POTENTIAL *p = set_variable(nullptr, REGULARIZATION_NODE, 3, 4.0);
  p = set_variable(p, A_EDGE, 8, 1.0);
  // Removal leaves a free slot instead of closing the gap. The next new entry fills slot 0, so the
  // count stays at 2, and it starts from its own coefficient 1.0 rather than adding to the old
  // 4.0.
  remove_variable(p, REGULARIZATION_NODE);
  EXPECT_EQ(find_variable(p, REGULARIZATION_NODE), nullptr);
  p = set_variable(p, GAUGE_NODE, 7, 1.0);
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(p->variables[0].type, GAUGE_NODE);
  EXPECT_EQ(p->variables[0].no, 7);
  EXPECT_EQ(p->variables[0].coefficient, 1.0);
}

TEST_F(VariableLists, CopyScalesAndAppends) {
  EXPECT_EQ(potential_copy(nullptr, nullptr, 2.0), nullptr);
  _POTENTIAL *src = set_variable(nullptr, A_EDGE, 1, 1.5);
  src = set_variable(src, A_EDGE, 2, -1.0);
  EXPECT_EQ(potential_copy(nullptr, src, 0.0), nullptr);
  _POTENTIAL *dst = set_variable(nullptr, A_EDGE, 1, 1.0);
  // The factor applies to the copied entries only: -2 * 1.5 = -3 and -2 * -1 = 2 follow the
  // existing entry, giving 1 + 2 = 3 entries.
  dst = potential_copy(dst, src, -2.0);
  ASSERT_EQ(dst->count, 3);  // equal entries are not merged
  EXPECT_EQ(dst->variables[1].coefficient, -3.0);
  EXPECT_EQ(dst->variables[2].coefficient, 2.0);
  _POTENTIAL *clone = potential_clone(dst);
  ASSERT_EQ(clone->count, 3);
  EXPECT_NE(clone->variables, dst->variables);
  EXPECT_EQ(clone->variables[2].no, 2);
}

TEST_F(VariableLists, GrowthKeepsEntriesInOrder) {
  _POTENTIAL *p = nullptr;
  for (int i = 1; i <= 100; i++) p = set_variable(p, A_EDGE, i, i);
  ASSERT_EQ(p->count, 100);
  for (int i = 0; i < 100; i++) EXPECT_EQ(p->variables[i].no, i + 1);
  // The second argument is the number of entries to add, not the new size: 100 + 3 = 103, and the
  // last added one is blank with number 0.
  p = potential_reallocate(p, 3);
  EXPECT_EQ(p->count, 103);
  EXPECT_EQ(p->variables[102].no, 0);
}

TEST_F(VariableLists, EntriesOfOneEquationCancelOnTheDiagonal) {
  // Profile of a 3 x 3 lower triangle: row 1 {1}, row 2 {1, 2}, row 3 {1, 2, 3}.
  int rows[4] = {0, 1, 3, 6};
  // Unknowns count from 1 and row i occupies positions rows[i - 1] to rows[i] - 1, so position 5
  // is the diagonal of row 3 and position 1 is row 2, column 1.
  int index[6] = {1, 1, 2, 1, 2, 3};
  double matrix[6] = {};
  _POTENTIAL *p = set_variable(nullptr, A_EDGE, 3, 1.0);
  p = set_variable(p, PHI_NODE, 3, -1.0);
  add_value_in_matrix_for_potentials(matrix, rows, index, p, p, 2.0);
  EXPECT_EQ(matrix[5], 0.0);  // 2 - 4 + 2
  // Two lists: entry of 1 and of 2 give one off-diagonal term each.
  _POTENTIAL *q = set_variable(nullptr, A_EDGE, 1, 3.0);
  _POTENTIAL *r = set_variable(nullptr, A_EDGE, 2, 5.0);
  // The row comes from r (unknown 2) and the column from q (unknown 1), which keeps the term
  // inside the lower triangle: 5 * 3 * 1 = 15.
  add_value_in_matrix_for_potentials(matrix, rows, index, r, q, 1.0);
  EXPECT_EQ(matrix[1], 15.0);
  double vector[3] = {};
  add_value_in_vector_for_potential(vector, p, 2.0);
  EXPECT_EQ(vector[2], 0.0);
  add_value_in_vector_for_potential(vector, q, 2.0);
  EXPECT_EQ(vector[0], 6.0);
}

TEST_F(VariableLists, AntiperiodicPartnerSharesTheUnknownWithMinusOne) {
  create_mesh_input_pools();
  _CYCLIC condition{};
  condition.SYMMETRICITY = 1;
  cyclics = _CYCLICS{1, &condition};
  _NODE pair[2] = {};
  pair[1].potential = set_variable(nullptr, PHI_NODE, 17, 1.0);
  add_cyclic_node_index(&pair[0], &pair[1], 0, 1, 0);
  // The partner already holds unknown 17, so no new number is used and the last number, 20, is
  // returned unchanged.
  EXPECT_EQ(define_unknowns_to_node(&pair[0], 20, PHI_NODE), 20);
  _VARIABLE *v = find_variable(pair[0].potential, PHI_NODE);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->no, 17);
  EXPECT_EQ(v->coefficient, -1.0);
  // A node without partners takes the next number.
  _NODE lone{};
  EXPECT_EQ(define_unknowns_to_node(&lone, 20, PHI_NODE), 21);
  EXPECT_EQ(find_variable(lone.potential, PHI_NODE)->no, 21);
  // The global refers to the local condition, so it is reset before that goes out of scope.
  cyclics = _CYCLICS{0, nullptr};
  free_mesh_input_pools();
}

TEST_F(VariableLists, VectorUnknownsTakeThreeNumbers) {
  _NODE n{};
  // The argument is the last number in use: after 4 the components get 5, 6 and 7, and 7 is
  // returned.
  EXPECT_EQ(define_vector_unknowns_to_node(&n, 4, DEFORMATION_NODE), 7);
  _VECTOR_VARIABLE *v = find_vector_variable(n.potential, DEFORMATION_NODE);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->no[0], 5);
  EXPECT_EQ(v->no[2], 7);
}

TEST_F(VariableLists, FreeingStartsNewArenas) {
  set_variable(nullptr, A_EDGE, 1, 1.0);
  free_potentials();
  EXPECT_EQ(potentials_block_list, nullptr);
  // The count is 2 at once, before any entry has been set.
  _POTENTIAL *p = potential_allocate(2);
  EXPECT_EQ(p->count, 2);
  EXPECT_NE(potentials_block_list, nullptr);
}

}  // namespace
