// The COIL-source operations on hand-made variable lists: the internal
// inductance correction, the profile rows of COIL circuit currents and the
// direct-current load.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/matrix_profile.h"
#include "coil_input_support.h"
#include "coils/coil_source_matrices.h"
#include "coils/direct_current_source.h"
#include "coils/external_field_source.h"
#include "core/blocked_read_write.h"
#include "core/linked_list.h"
#include "dofs/potential.h"
#include "dofs/variables.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "solvers/sparse_vector.h"

namespace {

using coil_test::CoilInput;

_POTENTIAL *list(std::initializer_list<_VARIABLE> entries) {
  _POTENTIAL *p = potential_allocate(static_cast<int>(entries.size()));
  int k = 0;
  for (const _VARIABLE &v : entries) p->variables[k++] = v;
  return p;
}

SPARSE_VECTOR *sparse(std::initializer_list<std::pair<int, double>> entries) {
  SPARSE_VECTOR *v = allocate_sparse_vector(static_cast<int>(entries.size()));
  int k = 0;
  for (auto &[i, x] : entries) v->index[k] = i, v->values[k++] = x;
  return v;
}

class CoilSourceLists : public CoilInput {
 public:
  ~CoilSourceLists() override {
    for (int i = 0; i < field_sources.no_field_sources; ++i) {
      _FIELD_SOURCE *s = field_sources.data[i];
      if (s->field.external != nullptr) FREE(&s->field.external->A_source, "A_source");
      FREE(&s->field.external, "external_field");
    }
    clear_field_sources();
    free_potentials();
    edges = nullptr;
    nodes = nullptr;
    v_elements = nullptr;
    no_edges = no_nodes = no_v_elements = no_source_variables = 0;
    Direct_Current = 0;
  }
  _FIELD_SOURCE *Coil(int index, unsigned potential, std::vector<double> A, SPARSE_VECTOR *load) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_COIL;
    s->index = index;
    s->field.external = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
    s->field.external->potential = potential;
    if (!A.empty()) {
      s->field.external->A_source = real_allocate(A.size(), "A_source");
      for (size_t k = 0; k < A.size(); ++k) s->field.external->A_source[k] = A[k];
    }
    s->load_vector = load;
    s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
    return s;
  }
};

// Two COIL sources on side 1 and one on side 2; three edges: an interface
// edge, an interface edge with a periodic partner and an inner edge. Only
// the first edge corrects, only within a side and only the lower triangle.
TEST_F(CoilSourceLists, InternalInductanceCorrection) {
  std::vector<_EDGE> mesh_edges(3);
  _EDGE_CYCLICS partner{};
  const uint8_t interface = 1u << EDGE_FLAG_INTERFACE_SHIFT;
  mesh_edges[0].flags = interface;
  mesh_edges[0].potential = list({{1.0, 1, A_EDGE}, {-1.0, 1, A_EDGE_SOURCE}});
  mesh_edges[1].flags = interface;
  mesh_edges[1].cyclic = &partner;
  mesh_edges[1].potential = list({{1.0, 2, A_EDGE}, {-1.0, 2, A_EDGE_SOURCE}});
  mesh_edges[2].potential = list({{2.0, 3, A_EDGE}});
  edges = mesh_edges.data();
  no_edges = 3;
  no_source_variables = 2;
  Coil(0, 1, {0.5, 7.0}, sparse({{0, 2.0}, {1, 5.0}}));
  Coil(1, 1, {0.25, 9.0}, sparse({{0, 3.0}}));
  Coil(2, 2, {4.0, 4.0}, sparse({{0, 1.0}}));
  std::vector<double> L(9, 10.0);
  external_field_source_internal_inductance(3, L.data());
  const std::vector<double> expected = {10.0 - 2.0 * 0.5, 10.0, 10.0,   // row 0: (0,0) only
                                        10.0 - 2.0 * 0.25, 10.0 - 3.0 * 0.25, 10.0,
                                        10.0, 10.0, 10.0 - 1.0 * 4.0};
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(L[k], expected[k]) << "entry " << k;
}

// Circuit-current rows of COIL sources get the interface-element unknowns
// and the lower circuit currents, unless they already hold entries.
TEST_F(CoilSourceLists, CircuitCurrentRowsOfTheProfile) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
  std::vector<_EDGE> mesh_edges(6);
  std::vector<_EDGE *> element_edges(6);
  for (int k = 0; k < 6; ++k) {
    mesh_edges[k].potential = list({{1.0, k + 1, A_EDGE}});
    element_edges[k] = &mesh_edges[k];
  }
  std::vector<_V_ELEMENT> elements(2);
  for (auto &e : elements) e.type = TETRA_N4E6, e.edges = element_edges.data();
  elements[0].flags = 1u << V_ELEMENT_FLAG_SOURCE_SHIFT;  // interface element
  for (int rows_of_12_prefilled : {0, 1}) {
    SCOPED_TRACE(rows_of_12_prefilled);
    for (int i = 0; i < field_sources.no_field_sources; ++i) FREE(&field_sources.data[i]->field.external, "external");
    clear_field_sources();
    Coil(0, 1, {}, nullptr)->circuit_parm->potential = list({{1.0, 10, CIRCUIT_CURRENT}});
    Coil(1, 1, {}, nullptr)->circuit_parm->potential = list({{1.0, 12, CIRCUIT_CURRENT}});
    _LINKED_LIST_INT *lists = begin_profile_lists(12);
    if (rows_of_12_prefilled) put_sorted(&lists[11], 3);
    _CONNECTION_VECTOR *work = create_connection_vector(4);
    put_COIL_connection_in_list(work, lists, &field_sources, elements.data(), 2);
    auto row = [&](int r) {
      std::vector<int> v;
      for (_LINKABLE_INT *l = lists[r - 1].head; l != nullptr; l = l->next) v.push_back(l->value);
      return v;
    };
    EXPECT_EQ(row(10), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const std::vector<int> twelve = rows_of_12_prefilled ? std::vector<int>{3} : std::vector<int>{1, 2, 3, 4, 5, 6, 10};
    EXPECT_EQ(row(12), twelve);
    EXPECT_TRUE(row(11).empty());
    free_connection_vector(&work);
    end_profile_lists(&lists);
  }
}

// Direct current: every edge's source potential by the one-point rule, and
// the load -s_j c(i, j) A_s(j) on the node unknowns from the conductivity
// stream. One tetrahedron; the second node has no PHI_NODE unknown.
TEST_F(CoilSourceLists, DirectCurrentLoad) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
  Input("LOOP 1000 0.3 -0.5 0.01 0.02\nEND\n");
  _EXTERNAL_FIELD *coil = Read(1);
  Direct_Current = 1;
  std::vector<_NODE> mesh_nodes(4);
  const double xyz[4][3] = {{0, 0, 0}, {0.1, 0.02, 0}, {0.01, 0.1, 0.03}, {0.02, 0.01, 0.1}};
  std::vector<_NODE *> node_links;
  for (int j = 0; j < 4; ++j) {
    mesh_nodes[j].x = xyz[j][0], mesh_nodes[j].y = xyz[j][1], mesh_nodes[j].z = xyz[j][2];
    if (j != 1) mesh_nodes[j].potential = list({{j == 3 ? -1.0 : 1.0, j + 1, PHI_NODE}});
    node_links.push_back(&mesh_nodes[j]);
  }
  const _V_ELEMENT_TYPE *type = TETRA_N4E6;
  std::vector<_EDGE> mesh_edges(6);
  std::vector<_EDGE *> edge_links;
  for (int k = 0; k < 6; ++k) {
    // Edges 2 and 4 run against their element's local direction.
    const int a = type->edge_nodes[k][0] - 1, b = type->edge_nodes[k][1] - 1;
    const bool reversed = k == 2 || k == 4;
    mesh_edges[k].start = &mesh_nodes[reversed ? b : a];
    mesh_edges[k].end = &mesh_nodes[reversed ? a : b];
    mesh_edges[k].potential = list({{1.0, k + 1, A_EDGE_SOURCE}});
    edge_links.push_back(&mesh_edges[k]);
  }
  _V_ELEMENT element{};
  element.number = 1;
  element.type = TETRA_N4E6;
  element.nodes = node_links.data();
  element.edges = edge_links.data();
  for (int k = 0; k < 6; ++k)
    if (k != 2 && k != 4) element.edge_directions[0] |= 1u << (31 - k);
  nodes = mesh_nodes.data();
  no_nodes = 4;
  edges = mesh_edges.data();
  no_edges = 6;
  v_elements = &element;
  no_v_elements = 1;
  no_source_variables = 6;
  // The conductivity record: packed lower triangle over 6 edges then 4 nodes.
  const int m = 55;
  std::vector<double> c(m);
  for (int k = 0; k < m; ++k) c[k] = 0.1 * (k + 1);
  ffile_open(ffile_element_c_matrices, "w");
  const int32_t head[2] = {1, m}, end = -1;
  blocked_write(head, sizeof(int32_t), 2, ffile_element_c_matrices);
  blocked_write(c.data(), sizeof(double), m, ffile_element_c_matrices);
  blocked_write(&end, sizeof(int32_t), 1, ffile_element_c_matrices);
  end_blocked_write(ffile_element_c_matrices);
  ffile_close(ffile_element_c_matrices);
  std::vector<double> A(6, -1.0), load(4, 99.0);
  std::vector<int> flags(6, 0);
  load_vector_by_external_field_source(4, coil, load.data(), nullptr, A.data(), flags.data(), nullptr);
  for (int k = 0; k < 6; ++k) {
    double mid[3], a[3];
    const _NODE *p = mesh_edges[k].start, *q = mesh_edges[k].end;
    mid[0] = 0.5 * (p->x + q->x), mid[1] = 0.5 * (p->y + q->y), mid[2] = 0.5 * (p->z + q->z);
    A_source_field_at_a_point(coil, mid, a);
    EXPECT_NEAR(A[k], a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z), 1e-15) << "edge " << k;
  }
  std::vector<double> expected(4, 0.0);
  for (int i = 0; i < 4; ++i) {
    if (i == 1) continue;
    const double ct = i == 3 ? -1.0 : 1.0;
    for (int j = 0; j < 6; ++j) {
      const double sj = (j == 2 || j == 4) ? -1.0 : 1.0;
      expected[i] -= sj * c[(6 + i) * (7 + i) / 2 + j] * A[j] * ct;
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(load[i], expected[i], 1e-12 * (std::fabs(expected[i]) + 1e-12)) << i;
  EXPECT_EQ(load[1], 0.0);
}

}  // namespace

namespace {

// The eddy current of a direct-current run: edge rates that are the line
// integrals of a uniform vector F give E = -F exactly (the edge functions
// hold a uniform field), so J = -sigma F and Q = sigma |F|^2.
TEST(DirectCurrentDensity, UniformRateGivesUniformCurrent) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
  const _V_ELEMENT_TYPE *type = TETRA_N4E6;
  std::vector<_NODE> mesh_nodes(4);
  const double xyz[4][3] = {{0, 0, 0}, {0.1, 0.02, 0}, {0.01, 0.1, 0.03}, {0.02, 0.01, 0.1}};
  std::vector<_NODE *> node_links;
  for (int j = 0; j < 4; ++j) {
    mesh_nodes[j].x = xyz[j][0], mesh_nodes[j].y = xyz[j][1], mesh_nodes[j].z = xyz[j][2];
    node_links.push_back(&mesh_nodes[j]);
  }
  std::vector<_EDGE> mesh_edges(6);
  std::vector<_EDGE *> edge_links;
  const double F[3] = {3.0, -1.0, 2.0};
  double *rates = real_allocate(6, "A_source_time_derivative");
  _V_ELEMENT element{};
  for (int k = 0; k < 6; ++k) {
    const int a = type->edge_nodes[k][0] - 1, b = type->edge_nodes[k][1] - 1;
    const bool reversed = k == 1 || k == 5;
    _NODE *p = &mesh_nodes[reversed ? b : a], *q = &mesh_nodes[reversed ? a : b];
    mesh_edges[k].start = p;
    mesh_edges[k].end = q;
    rates[k] = F[0] * (q->x - p->x) + F[1] * (q->y - p->y) + F[2] * (q->z - p->z);
    if (!reversed) element.edge_directions[0] |= 1u << (31 - k);
    edge_links.push_back(&mesh_edges[k]);
  }
  _LinearProperty sigma{};
  sigma.set_value(5.0e6);
  _MAT_PROPERTY material{};
  material.sigma = &sigma;
  element.type = TETRA_N4E6;
  element.nodes = node_links.data();
  element.edges = edge_links.data();
  element.material = &material;
  edges = mesh_edges.data();
  no_edges = 6;
  A_source_time_derivative = rates;
  double J[3], Q;
  J_and_Q_in_a_v_element_direct_current(&element, 0.2, 0.3, 0.1, J, &Q);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(J[c], -5.0e6 * F[c], 1e-6 * 5.0e6) << c;
  EXPECT_NEAR(Q, 5.0e6 * (F[0] * F[0] + F[1] * F[1] + F[2] * F[2]), 1e-6 * 5.0e6);
  free_time_derivative_of_field_sources();
  edges = nullptr;
  no_edges = 0;
}

}  // namespace

namespace {

// Which surface elements load a COIL source of a given side.
TEST(InterfaceFaces, FacesOfTheSourcesSide) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  struct Case {
    int property;
    unsigned node_codes[3];
    unsigned potential;
    int expected;
    int type = S_ELEMENT_PLAIN;  // 1: as read back from the binary mesh file
  };
  const Case cases[] = {
      {1, {1, 1, 1}, 1, 1},       // interface of region 1
      {1, {2, 1, 1}, 1, 1},       // a node coded by a meeting interface of region 2
      {2, {1, 1, 1}, 1, 0},       // interface of region 2
      {10001, {1, 1, 1}, 1, 0},   // conductor surface on the interface
      {0, {1, 1, 1}, 1, 1},       // outer face of the total region or impedance face
      {0, {1, 0, 1}, 1, 0},       // only touching the interface
      {0, {3, 3, 3}, 3, 1},
      {1, {1, 1, 1}, 0, 0},       // a source without a reduced region
      {10001, {1, 1, 1}, 1, 0, 1},  // conductor surface read back from the mesh file
      {2, {1, 1, 1}, 1, 0, 1},      // interface of region 2 read back
      {1, {1, 1, 1}, 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.property << " " << c.node_codes[1] << " " << c.potential << " " << c.type);
    _NODE n[3]{};
    _NODE *links[3] = {&n[0], &n[1], &n[2]};
    for (int j = 0; j < 3; ++j) n[j].state = c.node_codes[j] << NODE_STATE_INTERFACE_SHIFT;
    _S_ELEMENT face{};
    face.type = TRIANGLE_N3E3;
    face.nodes = links;
    face.property_id = c.property;
    face.property_type = c.type;
    EXPECT_EQ(is_interface_s_element_of(&face, c.potential), c.expected);
  }
}

}  // namespace
