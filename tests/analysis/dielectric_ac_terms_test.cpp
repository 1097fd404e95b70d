// The AC terms of the gauge and charge blocks: the cells where the lower and
// the upper half of an entry take different stored values or signs, the
// symmetric gauge form, which keeps its terms in the lower half, and the
// cells that carry the displacement current of A (the gauge rows of AC -4
// in g alone, no gauge term in the edge rows of AC -5, -w^2 eps A in the
// charge-e block of AC -6).
#include "analysis/dielectric_ac_terms.h"

#include <gtest/gtest.h>

namespace {

struct Row {
  int kind, block, tag;
  bool asymmetric;
  dielectric_entry_terms want;  // with w = 10, l = 2, u = 3
};

TEST(DielectricACTerms, CellsOfTheGaugeAndChargeBlocks) {
  const Row rows[] = {
      {3, 0, 2, true, {0, 20, 0, 20}},      // the lower value in both halves
      {3, 0, -3, true, {3, 0, 3, 0}},       // the upper value in both halves
      {4, 0, 2, true, {2, 0, 0, 0}},        // the edge row's sigma grad g alone
      {4, 0, -2, true, {0, 0, 3, 0}},
      {4, 0, -1, true, {0, 0, 0, 0}},       // no potential in the gauge rows
      {4, 1, 1, true, {0, 20, 0, 30}},      // j w eps grad g outside conductors
      {4, 1, 2, true, {0, 0, 0, 0}},
      {5, 0, 1, false, {-2, 0, 0, 0}},      // symmetric gauge form: negative
      {5, 0, 2, false, {0, 0, 0, 0}},       // no gauge term in the edge rows
      {5, 0, 2, true, {0, 20, 0, 0}},       // the gauge row's j w eps A alone
      {5, 0, -2, true, {0, 0, 0, 30}},
      {6, 0, 1, true, {0, -0.2, 0, -0.3}},  // charge e: 1 / (j w)
      {6, 0, 4, true, {-200, 0, -300, 0}},  // -w^2 eps A in the edge rows
      {6, 1, -1, true, {-2, 0, -3, 0}},     // charge matrix
      {5, 1, 1, false, {0, 0, 0, 0}},       // no second block
      {3, 0, 0, true, {0, 0, 0, 0}},        // tag 0 adds nothing
  };
  for (const Row &r : rows) {
    const dielectric_entry_terms c = dielectric_block_terms(r.kind, r.block, r.tag, r.asymmetric, 10.0, 2.0, 3.0);
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << " block " << r.block << " tag " << r.tag);
    EXPECT_DOUBLE_EQ(c.lower_re, r.want.lower_re);
    EXPECT_DOUBLE_EQ(c.lower_im, r.want.lower_im);
    EXPECT_DOUBLE_EQ(c.upper_re, r.want.upper_re);
    EXPECT_DOUBLE_EQ(c.upper_im, r.want.upper_im);
  }
}

}  // namespace
