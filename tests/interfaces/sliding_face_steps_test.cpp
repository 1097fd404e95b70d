// The right-hand side of the grid rows that no fixed-side edge uses.
#include <gtest/gtest.h>

#include <vector>

#include "core/allocate.h"
#include "interfaces/sliding_face.h"

namespace {

// Two faces of 3 and 2 grid unknowns after N = 4; the tables of unknowns on
// the slide hold a wrap entry beyond the face's own unknowns, which must
// not reach the next face's rows or beyond the vector.
TEST(SlidingDisconnectLoads, OnlyTheFacesOwnUnusedRows) {
  _SLIDING_FACES faces{};
  append_sliding_faces(faces, 2, nullptr, 0.0);
  const int own[2] = {3, 2};
  const std::vector<int> unused[2] = {{0, 1, 0, 1}, {1, 0, 1}};
  for (int i = 0; i < 2; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    f.no_added_unknowns = own[i];
    f.no_unknowns_on_slide = static_cast<int>(unused[i].size());
    f.disconnect_sliding_variables = CALLOC_T<int>(unused[i].size(), "disconnect_sliding_variables");
    for (size_t j = 0; j < unused[i].size(); j++) f.disconnect_sliding_variables[j] = unused[i][j];
  }
  sliding_faces = faces;
  std::vector<double> rhs(4 + 5 + 1, 7.0);
  clear_sliding_disconnect_loads(4, rhs.data());
  const std::vector<double> expected = {7, 7, 7, 7, 7, 0, 7, 0, 7, 7};
  EXPECT_EQ(rhs, expected);
  sliding_faces = _SLIDING_FACES{};
  free_sliding_faces(faces);
}

}  // namespace
