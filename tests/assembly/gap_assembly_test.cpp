// The gap records of the h-matrix stream in the system matrix: edge signs
// applied, two local edges on one unknown (periodic partners) adding twice
// their product to its diagonal, given potentials not assembled, and a
// sub-stream without its closing mark refused.
#include "assembly/gap_assembly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/files.h"
#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/gap_element.h"
#include "test_support.h"

namespace {

std::string gap_stream(const std::vector<double> &K, bool closed) {
  std::string bytes;
  auto put = [&bytes](const void *p, size_t n) { bytes.append(static_cast<const char *>(p), n); };
  const int32_t head[2] = {1, static_cast<int32_t>(K.size())};
  put(head, sizeof(head));
  put(K.data(), K.size() * sizeof(double));
  const int32_t end = -1;
  if (closed) put(&end, sizeof(end));
  return bytes;
}

struct GapFixture {
  _VARIABLE v0{1.0, 1, A_EDGE}, v1{1.0, 1, A_EDGE}, v2{1.0, 2, A_EDGE_GIVEN};
  _POTENTIAL p0{}, p1{}, p2{};
  _EDGE e[3]{};
  _EDGE *list[3] = {&e[0], &e[1], &e[2]};
  _S_ELEMENT s{};
  _GAP_ELEMENT gap{};
  _GAP_ELEMENT *saved = gap_elements;
  int saved_count = no_gap_elements;
  GapFixture(uint32_t bits) {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_s_element_types_of_orders(1, 1);
    p0.count = p1.count = p2.count = 1;
    p0.variables = &v0, p1.variables = &v1, p2.variables = &v2;
    e[0].potential = &p0, e[1].potential = &p1, e[2].potential = &p2;
    s.type = TRIANGLE_N3E3;
    s.edges = list;
    s.edge_directions = bits;
    gap.surface = &s;
    gap_elements = &gap;
    no_gap_elements = 1;
  }
  ~GapFixture() {
    gap_elements = saved;
    no_gap_elements = saved_count;
  }
};

TEST(GapAssembly, SignsPartnersAndGivenPotentials) {
  qvtest::RunDirectory run;
  // Packed lower triangle over the three edges: (0,0) (1,0) (1,1) (2,0) (2,1) (2,2).
  const std::vector<double> K = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char *name;
    uint32_t bits;  // most significant bit: edge 0
    double diagonal;
  } cases[] = {
      {"edges alike", 0xE0000000u, 1 + 3 + 2 * 2},
      {"edge 1 reversed", 0xA0000000u, 1 + 3 - 2 * 2},
  };
  const int rhp[3] = {0, 1, 3}, index[3] = {1, 1, 2};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GapFixture f(c.bits);
    qvtest::write_text(run.path("element_h_matrices"), gap_stream(K, true));
    double H[3] = {0, 0, 0};
    ffile_open(ffile_element_h_matrices, "r");
    assemble_gap_h_matrix(rhp, index, H, ffile_element_h_matrices);
    ffile_close(ffile_element_h_matrices);
    EXPECT_DOUBLE_EQ(H[0], c.diagonal);
    EXPECT_EQ(H[1], 0.0);  // the given potential of edge 2 couples nothing
    EXPECT_EQ(H[2], 0.0);
  }
}

TEST(GapAssembly, StreamWithoutClosingMarkStops) {
  qvtest::RunDirectory run;
  GapFixture f(0xE0000000u);
  qvtest::write_text(run.path("element_h_matrices"), gap_stream({1, 2, 3, 4, 5, 6}, false));
  const int rhp[3] = {0, 1, 3}, index[3] = {1, 1, 2};
  double H[3] = {0, 0, 0};
  EXPECT_EXIT(
      {
        ffile_open(ffile_element_h_matrices, "r");
        assemble_gap_h_matrix(rhp, index, H, ffile_element_h_matrices);
      },
      testing::ExitedWithCode(1), "element_h_matrices ends before its closing record");
}

}  // namespace
