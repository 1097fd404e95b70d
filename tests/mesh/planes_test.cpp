// Planes of the Bn = 0 and Ht = 0 conditions and the point helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/kav_io.h"
#include "mesh/planes.h"
#include "mesh_test_support.h"

using meshtest::MeshRun;

namespace {

// Stores the text as planes_input in the run, reads it back through read_planes and returns the
// result, which the caller must free.
_PLANES *read_from(MeshRun &run, const std::string &text, const char *header) {
  run.write("planes_input", text);
  _FFILE *f = ffile_create("planes_input", FFILE_TEXT);
  ffile_open(f, "r");
  // Has to precede read_planes, because the echo looked for through check_text goes to this file.
  KavIO::setCheckFile(ffile_check->fp);
  _PLANES *p = read_planes(f, header);
  ffile_close(f);
  return p;
}

}  // namespace

TEST(Planes, ReadNormalisesAndEchoes) {
  MeshRun run;
  // Each plane card holds the normal, a distance and the option, and is divided by the length of
  // the normal. The first has length 2 and distance 1, giving c = 1 and d = -1/2; the second has
  // length 5 and distance 10, giving 0.6, 0.8 and -2. The distance changes sign because the stored
  // form is ax + by + cz + d = 0.
  _PLANES *p = read_from(run, "* NO_BN0_PLANES *\n2\n* heading\n0 0 2 1 0\n3 4 0 10 1\n", "* NO_BN0_PLANES *\n");
  ASSERT_EQ(p->no_planes, 2);
  EXPECT_DOUBLE_EQ(p->planes[0].c, 1.0);
  EXPECT_DOUBLE_EQ(p->planes[0].d, -0.5);  // the plane z = 0.5
  EXPECT_EQ(p->planes[0].option, 0);
  EXPECT_DOUBLE_EQ(p->planes[1].a, 0.6);
  EXPECT_DOUBLE_EQ(p->planes[1].b, 0.8);
  EXPECT_DOUBLE_EQ(p->planes[1].d, -2.0);
  EXPECT_EQ(p->planes[1].option, 1);
  std::string check = run.check_text();
  EXPECT_NE(check.find("* NO_BN0_PLANES *\n"), std::string::npos);
  EXPECT_NE(check.find("*     CX        *       CY        *      CZ       *      C(m)   * OPTION *"), std::string::npos);
  // The array goes first, since its pointer is lost once the struct is freed.
  FREE(&p->planes);
  FREE(&p);
  _PLANES *empty = read_from(run, "0\n", "* NO_HT0_PLANES *\n");
  EXPECT_EQ(empty->no_planes, 0);
  EXPECT_EQ(empty->planes, nullptr);
  double origin[3] = {0, 0, 0};
  EXPECT_EQ(point_on_planes(origin, empty), nullptr);
  _NODE *none[1] = {nullptr};
  EXPECT_EQ(surface_nodes_on_planes(none, 0, empty), 0);
  EXPECT_EQ(point_on_planes(origin, nullptr), nullptr);
  FREE(&empty);
}

TEST(PlanesDeathTest, NegativeCountAndZeroNormalAreCardErrors) {
  MeshRun run;
  EXPECT_EXIT(read_from(run, "-1\n", ""), testing::ExitedWithCode(1), "Error in card No.1 in file planes_input");
  // Comment lines count as cards: the count is card 1, the heading card 2 and the zero normal card
  // 3.
  EXPECT_EXIT(read_from(run, "1\n* plane\n0 0 0 1 0\n", ""), testing::ExitedWithCode(1),
              "Error in card No.3 in file planes_input");
}

TEST(Planes, OnPlaneTestsAreStrict) {
  MeshRun run;
  distance_for_judgement = 1e-3;
  // The square of the tolerance above; the two must be changed together.
  distance_for_judgement2 = 1e-6;
  _PLANES *list = add_plane(nullptr, 0, 0, 1, -1.0);  // z = 1
  ASSERT_EQ(list->no_planes, 1);
  // The distances from z = 1 are 0.0005, just over 0.001, and 0.1, so only the first is inside the
  // tolerance.
  double on[3] = {5, 5, 1.0005}, at_tolerance[3] = {0, 0, 1.0 + 1e-3 + 1e-12}, off[3] = {0, 0, 1.1};
  EXPECT_EQ(point_on_plane(on, &list->planes[0]), 1);
  EXPECT_EQ(point_on_plane(at_tolerance, &list->planes[0]), 0);
  EXPECT_EQ(point_on_plane(off, &list->planes[0]), 0);
  list = add_plane(list, 1, 0, 0, 0);  // x = 0
  list->planes[1].option = 3;
  _NODE a{}, b{}, c{}, d{};
  a.z = b.z = c.z = d.z = 1.0;
  // The nodes form a unit square in z = 1. Nodes a and d also lie on x = 0, so they can match both
  // planes.
  b.x = 1, c.x = 1, c.y = 1, d.y = 1;
  EXPECT_EQ(node_on_planes(&a, list), &list->planes[0]);
  _EDGE e{};
  e.start = &a;
  e.end = &d;
  EXPECT_EQ(edge_on_plane(&e, &list->planes[1]), 1);
  EXPECT_EQ(findPlaneWithEdge(list, &e), &list->planes[0]);
  _NODE *quad[4] = {&a, &b, &c, &d};
  EXPECT_EQ(surface_nodes_on_plane(quad, 4, &list->planes[0]), 1);
  // With a count of zero no node can fail the test, so the result is 1 although b and c are off x
  // = 0.
  EXPECT_EQ(surface_nodes_on_plane(quad, 0, &list->planes[1]), 1);
  _S_ELEMENT s{};
  s.type = QUAD_N4E4;
  s.nodes = quad;
  EXPECT_EQ(s_element_on_plane(&s, &list->planes[0]), 1);
  EXPECT_EQ(s_element_on_planes(&s, list), &list->planes[0]);
  // The first plane holding all nodes decides the result.
  EXPECT_EQ(surface_nodes_on_planes(quad, 4, list), 1);
  _NODE *side[2] = {&a, &d};
  list->planes[0].option = 0;
  _PLANES reordered{2, nullptr};
  _PLANE two[2] = {list->planes[1], list->planes[0]};
  reordered.planes = two;
  // Both nodes lie on both planes, and x = 0 now comes first. Its option 3 gives 2, where z = 1
  // gave 1 from the same position, so the result does not come from the list index.
  EXPECT_EQ(surface_nodes_on_planes(side, 2, &reordered), 2);
  EXPECT_EQ(surface_nodes_on_planes(side, 0, &reordered), 2);
  FREE(&list->planes);
  FREE(&list);
  double abc[3] = {0, 1, 0};
  _PLANE *single = create_plane(abc, -2.0);
  EXPECT_EQ(single->option, 0);
  EXPECT_DOUBLE_EQ(single->d, -2.0);
  FREE(&single);
}

TEST(PointHelpers, PositionsAndVectors) {
  MY_POINT o{0, 0, 0};
  struct Case {
    // The expected values are angles in quarter turns from the x axis: 45 degrees is 0.5 and 180
    // degrees is 2.
    MY_POINT q;
    double expected;
  } cases[] = {{{1, 0, 0}, 0.0}, {{1, 1, 0}, 0.5}, {{0, 1, 0}, 1.0}, {{-1, 1, 0}, 1.5}, {{-1, 0, 0}, 2.0}};
  for (auto &c : cases) EXPECT_DOUBLE_EQ(getPosition(&o, &c.q), c.expected);
  MY_POINT p{0, 2, 5};
  double rtz[3];
  EXPECT_DOUBLE_EQ(cylindrical_coordinate(&p, rtz), M_PI / 2);
  EXPECT_DOUBLE_EQ(rtz[0], 2.0);
  EXPECT_DOUBLE_EQ(rtz[2], 5.0);
  VECTOR v{3, 4, 12}, w{1, 1, 1};
  EXPECT_DOUBLE_EQ(vector_norm(&v), 13.0);
  EXPECT_DOUBLE_EQ(inner_product(&v, &w), 19.0);
  double d[3] = {1, 2, 3};
  MY_POINT s;
  sum_points(&s, &p, d);
  EXPECT_DOUBLE_EQ(s.z, 8.0);
  MY_POINT a{1, 1, 1}, b{2, 2, 2};
  changePosition(&a, &b);
  EXPECT_DOUBLE_EQ(a.x, 2.0);
  EXPECT_DOUBLE_EQ(b.x, 1.0);
}
