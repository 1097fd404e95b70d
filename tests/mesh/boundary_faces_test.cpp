/*
 * Runs define_surface and define_mesh on small hexahedron blocks and checks what becomes of the
 * element faces: an interface element, a boundary element, an outer-face record or a mark on nodes
 * and edges. A test turns a Block into a model and sets the global switches; the edges must exist
 * before the surface pass, which marks them too. A FaceSink alive during the pass collects the
 * face records, while surface elements are read from the global s_elements list. One test
 * recomputes the pairing of faces by a plain search and compares order as well as content.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/thread_settings.h"
#include "dofs/tree_gauge.h"
#include "materials/mat_property.h"
#include "mesh/planes.h"
#include "mesh/v_element_faces.h"
#include "mesh/s_elements.h"
#include "mesh/topology_test_support.h"

using namespace topotest;

namespace {

class BoundaryFacesTest : public ::testing::Test {
 protected:
  TopologyRun run;
  std::map<int, int> tags;
};

// Two cubes have 12 faces; the pair at x = 1 meets and closes, which leaves 10. Both elements
// carry the same region code, so the closed pair makes no interface element.
TEST_F(BoundaryFacesTest, TwoHexahedraHaveTenOuterFacesAndNoSurfaceElement) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(no_s_elements, 0);
  EXPECT_EQ(sink.sink.count, 10);
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), 10);
  for (int i = 0; i < m->no_nodes; i++) EXPECT_TRUE(m->nodes[i].state & NODE_STATE_FAR_BOUNDARY);
  for (_EDGE *e : chain()) EXPECT_TRUE(e->flags & EDGE_FLAG_FAR_BOUNDARY);
  EXPECT_TRUE(tags.empty());  // no boundary-surface file requested
  // One pass moves the tag offset on by 100, which is how a second model gets tags of its own.
  EXPECT_EQ(boundary_id, 100);
  free_model(m);
}

struct RegionCase {
  int first, second;  // region codes of the elements at x in [0,1] and [1,2]
  int code;           // property of the interface element
};

class RegionInterfaceTest : public BoundaryFacesTest, public ::testing::WithParamInterface<RegionCase> {};

// The interface element takes the region code that is not 0; if neither is 0 it takes that of the
// second element. So {0, 2} and {2, 0} both give 2, {1, 2} gives 2 and {2, 1} gives 1. Nodes and
// edges of the face carry the same code.
TEST_P(RegionInterfaceTest, InterfaceElementOnTheSharedFace) {
  const RegionCase c = GetParam();
  Block b = hex_block(2, 1, 1);
  b.elements[0].region = c.first;
  b.elements[1].region = c.second;
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  define_surface(m, tags);
  ASSERT_EQ(no_s_elements, 1);
  _S_ELEMENT *s = s_elements;
  EXPECT_EQ(s->number, 1);
  EXPECT_EQ(s->property_id, c.code);
  for (int k = 0; k < 4; k++) {
    EXPECT_DOUBLE_EQ(s->nodes[k]->x, 1.0);
    EXPECT_EQ(node_interface(s->nodes[k]), c.code);
    EXPECT_EQ(edge_interface(s->edges[k]), c.code);
  }
  // Made outward from the region-0 element, or from the earlier element.
  s_element_functions(s, 0.0, 0.0, 0);
  // Only {2, 0} gives -1: there the region-0 element is the second one, and its outward normal at
  // x = 1 points towards -x. {1, 2} and {2, 1} have no region 0, so the first element decides and
  // the normal is +x.
  const double expected = (c.first == 0 || c.second != 0) ? 1.0 : -1.0;
  EXPECT_NEAR(s_unit_normal[0], expected, 1e-12);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Codes, RegionInterfaceTest,
                         ::testing::Values(RegionCase{0, 2, 2}, RegionCase{2, 0, 2}, RegionCase{1, 2, 2},
                                           RegionCase{2, 1, 1}));

// The rule of the face pass, built independently: in element order, a face
// meets the newest open face with its vertices in the opposite cyclic order,
// or stays open. A meeting between potential regions makes a surface element
// outward from the region-0 side (else from the later face's element); in a
// dielectric run one between conductor and insulator makes one outward from
// the insulator. The faces left open are the outer faces, in the order they
// were opened. A block in shuffled element order with three regions,
// conductors and a repeated element (faces met three times) gives that on
// any number of threads.
TEST_F(BoundaryFacesTest, FacesMeetInElementOrderOnAnyNumberOfThreads) {
  Block b = hex_block(4, 3, 2);
  std::vector<ElementSpec> els;
  // 7 has no common factor with the 24 elements, so the step visits each of them once.
  for (size_t k = 0; k < b.elements.size(); k++) els.push_back(b.elements[(k * 7) % b.elements.size()]);
  for (size_t k = 0; k < els.size(); k++) els[k].region = k % 5 == 1 ? 1 : k % 5 == 3 ? 2 : 0;
  // The copy goes in after the region codes are set and so shares its twin's code. Equal outward
  // faces run in the same direction, so the twins do not close each other; a later neighbour can
  // find two open candidates and must take the newer one.
  els.insert(els.begin() + 5, els[4]);  // its faces are met by the later neighbours of both
  _MAT_PROPERTY conductor{};
  conductor.flags |= MAT_FLAG_CONDUCTOR;
  calculation.dielectric = 1;
  const int saved_threads = numthreads;
  struct Made {
    int property;
    std::vector<_NODE *> nodes;
    bool operator==(const Made &o) const { return property == o.property && nodes == o.nodes; }
  };
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    _MESHED_MODEL *m = build_model(b.xyz, els);
    for (int k = 2; k < m->no_v_elements; k += 3) m->v_elements[k].material = &conductor;
    prepare_edges(m);
    // The rule.
    struct Open {
      _V_ELEMENT *v;
      int f;
      std::vector<_NODE *> ring;
    };
    std::vector<Open> open;
    std::vector<Made> expected;
    auto outward = [](_V_ELEMENT *v, int f) {
      _NODE *nodes[9];
      _S_ELEMENT_TYPE *t = set_surface_nodes(v, f, 0, FACE_OUTWARD, nodes);
      return std::vector<_NODE *>(nodes, nodes + t->no_nodes);
    };
    // Tries each start k in c and walks c backwards from there: for n = 4 and k = 2, a must be
    // c[2], c[1], c[0], c[3]. Adding n before subtracting i keeps the unsigned index from wrapping
    // below zero.
    auto reversed_ring = [](const std::vector<_NODE *> &a, const std::vector<_NODE *> &c) {
      const size_t n = a.size();
      if (c.size() != n) return false;
      for (size_t k = 0; k < n; k++) {
        bool all = true;
        for (size_t i = 0; i < n && all; i++) all = a[i] == c[(k + n - i) % n];
        if (all) return true;
      }
      return false;
    };
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT *v = &m->v_elements[i];
      for (int f = 0; f < v->type->no_faces; f++) {
        std::vector<_NODE *> ring = outward(v, f);
        int hit = -1;
        for (int q = static_cast<int>(open.size()) - 1; q >= 0 && hit < 0; q--)
          if (reversed_ring(ring, open[static_cast<size_t>(q)].ring)) hit = q;
        if (hit < 0) {
          open.push_back({v, f, ring});
          continue;
        }
        _V_ELEMENT *w = open[static_cast<size_t>(hit)].v;
        const int g = open[static_cast<size_t>(hit)].f;
        const int r = (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
        const int rw = (w->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
        // With r = 0 and rw = 2 this is property 2, outward from the later element; with r = 1 and
        // rw = 2 it is property 1, outward from the element that opened the face.
        if (r != rw) expected.push_back({r == 0 ? rw : r, r == 0 ? outward(v, f) : outward(w, g)});
        if ((v->material != nullptr) != (w->material != nullptr))
          expected.push_back({10001, v->material == nullptr ? outward(v, f) : outward(w, g)});
        // Erasing keeps the remaining faces in the order they were opened, which the check of the
        // outer faces below relies on.
        open.erase(open.begin() + hit);
      }
    }
    FaceSink sink;
    // Read before the pass, because the pass moves boundary_id on for the next model.
    const int outer = boundary_id + FACE_TAG_OUTER;
    numthreads = threads;
    define_surface(m, tags);
    numthreads = saved_threads;
    std::vector<Made> made;
    // The list is headed by the element made last, so inserting at the front restores the order of
    // making.
    for (_S_ELEMENT *e = s_elements; e != nullptr; e = e->next)
      made.insert(made.begin(), {e->property_id, std::vector<_NODE *>(e->nodes, e->nodes + e->type->no_nodes)});
    EXPECT_GT(expected.size(), 10u);
    EXPECT_TRUE(made == expected);
    EXPECT_EQ(no_s_elements, static_cast<int>(expected.size()));
    ASSERT_EQ(sink.count(outer), static_cast<int>(open.size()));
    size_t q = 0;
    for (int k = 0; k < sink.sink.count; k++) {
      const BOUNDARY_FACE_RECORD &rec = sink.sink.records[k];
      if (rec.tag != outer) continue;
      for (int j = 0; j < rec.no_vertices; j++)
        EXPECT_EQ(rec.vertices[j], open[q].ring[static_cast<size_t>(j)]->number);
      q++;
    }
    free_model(m);
  }
}

// The face at x = 0 lies on a plane of both sets and is counted once, as an Ht0 face. With the Bn0
// face at x = 2 that leaves 8 of the 10 outer faces.
TEST_F(BoundaryFacesTest, HtZeroPlaneWinsOverBnZeroPlane) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  Ht0_planes = add_plane(nullptr, 1, 0, 0, 0);   // x = 0
  Bn0_planes = add_plane(nullptr, 1, 0, 0, 0);   // x = 0 as well
  Bn0_planes = add_plane(Bn0_planes, 1, 0, 0, -2);  // x = 2
  Bn0_planes->planes[0].option = 1;
  Bn0_planes->planes[1].option = 1;
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(sink.count(FACE_TAG_HT0), 1);
  EXPECT_EQ(sink.count(FACE_TAG_BN0), 1);
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), 8);
  _NODE *origin = node_at(m, 0, 0, 0), *far = node_at(m, 2, 0, 0);
  EXPECT_EQ(origin->Ht0, 1);
  EXPECT_EQ(origin->Bn0, 0);
  // The mark is the plane's place in its set counted from 1: x = 2 is the second Bn0 plane.
  EXPECT_EQ(far->Bn0, 2);
  EXPECT_TRUE(edge_between(far, node_at(m, 2, 1, 0))->flags & EDGE_FLAG_BN0);
  EXPECT_FALSE(edge_between(origin, node_at(m, 0, 1, 0))->flags & EDGE_FLAG_BN0);
  FREE(&Ht0_planes->planes);
  FREE(&Ht0_planes);
  FREE(&Bn0_planes->planes);
  FREE(&Bn0_planes);
  free_model(m);
}

TEST_F(BoundaryFacesTest, TwoModelsGetDisjointTagsAndMeshNumbers) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *first = build_model(b.xyz, b.elements, 0);
  _MESHED_MODEL *second = build_model(b.xyz, b.elements, 1, 101);
  first->next = second;
  post_data_file = 1;
  FaceSink sink;
  // define_mesh follows the next pointer and makes the edges itself, so no prepare_edges call is
  // needed. The second model's tags are the first one's plus 100.
  define_mesh(first, identify_tree);
  EXPECT_EQ(sink.count(3), 6);
  EXPECT_EQ(sink.count(103), 6);
  for (_MESHED_MODEL *m : {first, second}) {
    EXPECT_EQ(m->no_edges, 12);
    EXPECT_EQ(mesh_no_of_element(&m->v_elements[0]), static_cast<int>(m->mesh_no));
    EXPECT_EQ(mesh_no_of_node(&m->nodes[3]), static_cast<int>(m->mesh_no));
    ASSERT_NE(m->v_elements[0].centre, nullptr);
    EXPECT_DOUBLE_EQ(m->v_elements[0].centre[0], 0.5);
    EXPECT_DOUBLE_EQ(m->v_elements[0].centre[2], 0.5);
  }
  EXPECT_EQ(tags.size(), 0u);
  free_model(second);
  free_model(first);
}

// Condition 2 turns the 10 outer faces into boundary elements and makes no surface element;
// condition 3 turns them into surface elements whose edges carry interface code 1.
TEST_F(BoundaryFacesTest, FarBoundaryConditionsTwoAndThree) {
  Block b = hex_block(2, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  far_boundary_condition = 2;
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(sink.count(FACE_TAG_BOUNDARY_ELEMENT), 10);
  EXPECT_EQ(no_boundary_elements, 10);
  EXPECT_EQ(boundary_elements->number, 10);
  EXPECT_EQ(no_s_elements, 0);
  for (int i = 0; i < m->no_nodes; i++) EXPECT_TRUE(m->nodes[i].state & NODE_STATE_FAR_BOUNDARY);

  far_boundary_condition = 3;
  set_current_model(m, 1);
  define_surface(m, tags);
  EXPECT_EQ(no_s_elements, 10);
  for (_EDGE *e : chain()) EXPECT_EQ(edge_interface(e), 1);
  free_model(m);
}

// Nodes 1, 2, 4, 3 go round the face z = 0. The impedance element claims that face, so 5 of the 6
// are left as outer faces.
TEST_F(BoundaryFacesTest, ImpedanceFaceOfReducedRegionElementIsMadeInward) {
  Block b = hex_block(1, 1, 1);
  b.elements[0].region = 1;
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  add_input_s_elements(m, QUAD_N4E4, {{1, 2, 4, 3}}, S_ELEMENT_IMPEDANCE);
  prepare_edges(m);
  FaceSink sink;
  define_surface(m, tags);
  EXPECT_EQ(sink.count(FACE_TAG_IMPEDANCE), 1);
  EXPECT_EQ(sink.count(FACE_TAG_OUTER), 5);
  ASSERT_EQ(no_s_elements, 1);
  s_element_functions(s_elements, 0.0, 0.0, 0);
  EXPECT_NEAR(s_unit_normal[2], 1.0, 1e-12);  // bottom face, pointing into the element
  for (int k = 0; k < 4; k++) EXPECT_EQ(edge_interface(s_elements->edges[k]), 1);
  free_model(m);
}

// The line runs from x = -1 to x = 3 along the x axis and so covers the edge from (0, 0, 0) to (1,
// 0, 0). The edge up z only touches it at one end and stays free.
TEST_F(BoundaryFacesTest, AZeroLineFixesItsEdges) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  LINE line{{-1, 0, 0}, {3, 0, 0}};
  A_fixed_lines = &line;
  no_A_fixed_lines = 1;
  prepare_edges(m);
  define_surface(m, tags);
  _EDGE *e = edge_between(node_at(m, 0, 0, 0), node_at(m, 1, 0, 0));
  EXPECT_TRUE(e->flags & EDGE_FLAG_BN0);
  EXPECT_EQ(node_at(m, 1, 0, 0)->Bn0, 1);
  EXPECT_FALSE(edge_between(node_at(m, 0, 0, 0), node_at(m, 0, 0, 1))->flags & EDGE_FLAG_BN0);
  free_model(m);
}

// The array reverse visits the face's corners backwards from corner 2, as a neighbour's outward
// walk does. The array same goes forwards from corner 1, so equal corners alone are not enough,
// and a triangle type does not match a quadrilateral face.
TEST_F(BoundaryFacesTest, FaceCoincidenceNeedsTheReverseWalk) {
  _NODE n[4] = {};
  _FACE f{};
  f.type = QUAD_N4E4;
  for (int i = 0; i < 4; i++) f.vertices[i] = &n[i];
  _NODE *reverse[4] = {&n[2], &n[1], &n[0], &n[3]};
  _NODE *same[4] = {&n[1], &n[2], &n[3], &n[0]};
  EXPECT_EQ(face_coinside(reverse, QUAD_N4E4, &f), 1);
  EXPECT_EQ(face_coinside(same, QUAD_N4E4, &f), 0);
  EXPECT_EQ(face_coinside(reverse, TRIANGLE_N3E3, &f), 0);
}

// The corner numbers decide the shape: p[3].number is still 0 in the first check, giving the right
// triangle with legs 3 and 4. The later loop numbers all four corners, and the area must not
// depend on whether the given order crosses itself.
TEST_F(BoundaryFacesTest, FaceAreaOfTrianglesAndQuadrilaterals) {
  _NODE p[4] = {};
  p[0].number = p[1].number = p[2].number = 1;
  p[1].x = 3;
  p[2].y = 4;
  _FACE f{};
  for (int i = 0; i < 4; i++) f.vertices[i] = &p[i];
  EXPECT_DOUBLE_EQ(face_area(&f), 6.0);  // fourth number 0: a triangle
  // A unit square given in cyclic order and in crossed order.
  const double cyc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, crossed[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
  for (auto *pts : {cyc, crossed}) {
    for (int i = 0; i < 4; i++) {
      p[i].x = pts[i][0];
      p[i].y = pts[i][1];
      p[i].z = 0;
      p[i].number = i + 1;
    }
    EXPECT_NEAR(face_area(&f), 1.0, 1e-12);
  }
}

}  // namespace

namespace {

// Writers of the boundary-surface file that record each call as a line.
std::map<int, int> written_tags;
void header(FILE *f, int which) { fprintf(f, "header %d\n", which); }
void node_header(FILE *f) { fputs("nodes\n", f); }
void node(FILE *f, int number, double xyz[3]) { fprintf(f, "node %d %g %g %g\n", number, xyz[0], xyz[1], xyz[2]); }
void terminator(FILE *f) { fputs("end\n", f); }
void element_header(FILE *f) { fputs("elements\n", f); }
void element(FILE *f, int number, _S_ELEMENT_TYPE *type, int *nodes, int tag) {
  fprintf(f, "element %d %s %d:", number, type == QUAD_N4E4 ? "quad" : "other", tag);
  for (int k = 0; k < 4; ++k) fprintf(f, " %d", nodes[k]);
  fputc('\n', f);
}
void file_end(_FFILE *file) { fputs("file end\n", file->fp); }
void control(FILE *f, int nodes, int elements) { fprintf(f, "control %d %d\n", nodes, elements); }
void properties(FILE *f, const std::map<int, int> &tags) {
  written_tags = tags;
  fprintf(f, "properties %zu\n", tags.size());
}

}  // namespace

// Two one-hexahedron models: per model the control data, its 8 nodes and its
// 6 outer faces, numbered on from the first model into the second, with the
// model's tags; the tag map gets each tag with 2 and goes to the property
// writer; the file ends with the format's end record.
TEST_F(BoundaryFacesTest, BoundarySurfaceFileThroughTheGivenWriters) {
  qvtest::RunDirectory dir;
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *first = build_model(b.xyz, b.elements, 0);
  _MESHED_MODEL *second = build_model(b.xyz, b.elements, 1, 101);
  first->next = second;
  post_data_file = 5;
  ffile_post_set(post_data_file);
  const BoundarySurfaceWriters writers = {header, node_header, node,     terminator, element_header,
                                          element, file_end,   control, properties};
  set_boundary_surface_writers(&writers);
  FaceSink sink;
  define_mesh(first, identify_tree);
  set_boundary_surface_writers(nullptr);
  const std::string text = qvtest::read_text(dir.path("boundary_surface"));
  EXPECT_EQ(text.rfind("header 3\ncontrol 8 6\nnodes\nnode 1 0 0 0\n", 0), 0u) << text;
  int elements = 0, first_tagged = 0, second_tagged = 0;
  // The space in the search text keeps the "elements" header lines from matching.
  for (size_t at = text.find("element "); at != std::string::npos; at = text.find("element ", at + 1)) {
    ++elements;
    int number = 0, tag = 0;
    // The literal word quad must match before the tag is read, so another type gives a count of 1
    // and stops the test.
    ASSERT_EQ(sscanf(text.c_str() + at, "element %d quad %d:", &number, &tag), 2) << text.substr(at, 40);
    EXPECT_EQ(number, elements);
    (number <= 6 ? first_tagged : second_tagged) += tag == (number <= 6 ? 3 : 103);
  }
  EXPECT_EQ(elements, 12);
  EXPECT_EQ(first_tagged, 6);
  EXPECT_EQ(second_tagged, 6);
  EXPECT_NE(text.find("end\ncontrol 8 6\nnodes\n"), std::string::npos);
  const std::string tail = "end\nproperties 2\nfile end\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(written_tags, (std::map<int, int>{{3, 2}, {103, 2}}));
  post_data_file = 0;
  free_model(second);
  free_model(first);
}
