#include "elements/long_edge_pairs.h"

#include <algorithm>

#include "input/element_controls.h"

namespace {

struct PairTest {
  int a, b;
  int joining[2];  // the second -1 when only one edge is compared
  int result;
};

// Hexahedron: edges 0-3 along the first local axis, 4-7 the second, 8-11 the
// third; two edges of one face and the face's joining edges.
constexpr PairTest kHexa[12] = {
    {0, 1, {4, 7}, 1},  {1, 2, {10, 11}, 1}, {2, 3, {5, 6}, 1},  {3, 0, {8, 9}, 1},
    {4, 5, {8, 11}, 1}, {5, 6, {2, 3}, 1},   {6, 7, {9, 10}, 1}, {7, 4, {0, 1}, 1},
    {8, 9, {0, 3}, 1},  {9, 10, {6, 7}, 1},  {10, 11, {1, 2}, 1}, {11, 8, {4, 5}, 1},
};

// Prism: edges 0-2 the first triangle, 3-5 the second, 6-8 joining them. Two
// edges of a sliver triangle run opposite ways round it.
constexpr PairTest kPrism[12] = {
    {0, 1, {2, -1}, -1}, {1, 2, {0, -1}, -1}, {2, 0, {1, -1}, -1}, {3, 4, {5, -1}, -1},
    {4, 5, {3, -1}, -1}, {5, 3, {4, -1}, -1}, {0, 3, {6, 7}, 1},   {1, 4, {7, 8}, 1},
    {2, 5, {8, 6}, 1},   {6, 7, {0, 3}, 1},   {7, 8, {1, 4}, 1},   {8, 6, {2, 5}, 1},
};

int run_test(const PairTest *tests, const double *lengths, int j, int *a, int *b) {
  if (j < 0 || j >= 12) return 0;
  const PairTest &t = tests[j];
  *a = t.a;
  *b = t.b;
  double L = lengths[t.joining[0]];
  if (t.joining[1] >= 0) L = std::max(L, lengths[t.joining[1]]);
  return thin_element_criterion * L <= std::min(lengths[t.a], lengths[t.b]) ? t.result : 0;
}

}  // namespace

int long_edge_pair_in_HEXA_N8E12(double *lengths, int j, int *a, int *b) { return run_test(kHexa, lengths, j, a, b); }

int long_edge_pair_in_PRISM_N6E9(double *lengths, int j, int *a, int *b) { return run_test(kPrism, lengths, j, a, b); }

int long_edge_pair_default(double *, int, int *, int *) { return 0; }
