// Element matrices, numbering, assembly and load vectors of the
// node-potential analyses on small hand-made meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "assembly/node_potential_assembly.h"
#include "assembly/node_potential_elements.h"
#include "assembly/node_potential_unknowns.h"
#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/thread_settings.h"
#include "dofs/variables.h"
#include "input/calculation.h"
#include "solvers/sparse_vector.h"
#include "solvers/system_equation.h"
#include "sources/field_sources.h"
#include "sources/node_potential_sources.h"
#include "tet_mesh.h"
#include "test_support.h"

namespace {

// A column of n hexahedra of a x a x h along z, nodes 4 per layer; quads of
// surface id 11 at z = 0 and 12 at z = n h (edges on the outer boundary);
// material 1 (permittivity, conductivity or thermal conductivity k).
struct Column {
  std::vector<_NODE> node;
  std::vector<_V_ELEMENT> element;
  std::vector<std::array<_NODE *, 8>> element_nodes;
  std::vector<std::array<double, 3>> centre;
  std::vector<_S_ELEMENT> face;
  std::vector<std::array<_NODE *, 4>> face_nodes;
  std::vector<_EDGE> face_edge;
  std::vector<std::array<_EDGE *, 4>> face_edges;
  _MAT_PROPERTY material{};
  _LinearProperty k{};
  _MESHED_MODEL model{};

  Column(int n, double a, double h, double coefficient, bool conductivity = false) {
    qvmesh::init_element_library();
    node.resize(4u * (n + 1));
    for (int l = 0; l <= n; ++l)
      for (int c = 0; c < 4; ++c) {
        _NODE &p = node[4u * l + c];
        p = _NODE{};
        p.x = (c == 1 || c == 2) ? a : 0.0;
        p.y = (c >= 2) ? a : 0.0;
        p.z = l * h;
        p.number = 4 * l + c + 1;
        if (l == 0 || l == n) p.state |= NODE_STATE_FAR_BOUNDARY;
      }
    k.set_value(coefficient);
    material.id = 1;
    (conductivity ? material.sigma : material.eps) = &k;
    element.resize(n);
    element_nodes.resize(n);
    centre.resize(n);
    for (int e = 0; e < n; ++e) {
      for (int c = 0; c < 8; ++c) element_nodes[e][c] = &node[4u * (e + c / 4) + c % 4];
      centre[e] = {a / 2, a / 2, (e + 0.5) * h};
      element[e] = _V_ELEMENT{};
      element[e].number = e + 1;
      element[e].type = HEXA_N8E12;
      element[e].nodes = element_nodes[e].data();
      element[e].material = &material;
      element[e].material_id = 1;
      element[e].centre = centre[e].data();
    }
    face.resize(2);
    face_nodes.resize(2);
    face_edge.resize(8);
    face_edges.resize(2);
    for (int f = 0; f < 2; ++f) {
      for (int c = 0; c < 4; ++c) {
        face_nodes[f][c] = &node[4u * (f == 0 ? 0 : n) + c];
        face_edge[4u * f + c] = _EDGE{};
        face_edge[4u * f + c].flags = EDGE_FLAG_FAR_BOUNDARY;
        face_edges[f][c] = &face_edge[4u * f + c];
      }
      face[f] = _S_ELEMENT{};
      face[f].number = n + f + 1;
      face[f].type = QUAD_N4E4;
      face[f].property_id = 11 + f;
      face[f].nodes = face_nodes[f].data();
      face[f].edges = face_edges[f].data();
    }
    model.no_nodes = (int)node.size();
    model.nodes = node.data();
    model.no_v_elements = n;
    model.v_elements = element.data();
    model.no_input_s_elements = 2;
    model.input_s_elements = face.data();
    nodes = node.data();
    no_nodes = (int)node.size();
    v_elements = element.data();
    no_v_elements = n;
    input_s_elements = face.data();
    no_input_s_elements = 2;
  }
  ~Column() {
    nodes = nullptr;
    no_nodes = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    input_s_elements = nullptr;
    no_input_s_elements = 0;
    free_potentials();
  }
};

_FIELD_SOURCE *add_surface(int series, int surface, int pot_or_charge, int unit_type = 0) {
  auto *d = CALLOC_T<_ELECTRIC_POTENTIAL_SURFACE>(1, "data->field.electric_potential_surface");
  d->surface_mat_id = surface;
  d->pot_or_charge = pot_or_charge;
  d->unit_type = unit_type;
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series;
  s->type = SOURCE_EPOTSUF;
  s->field.any = d;
  return s;
}

struct NodePotential : ::testing::Test {
  qvtest::RunDirectory run;
  NodePotential() {
    clear_field_sources();
    calculation = CALCULATION{};
    calculation.STATIC = 1;
    calculation.electro_static = 1;
    far_boundary_condition = 1;
    no_given_potentials = 0;
    region_multi = 1.0;
  }
  ~NodePotential() override {
    clear_field_sources();
    FREE(&field_sources.resistances, "field_sources.resistances");
    calculation = CALCULATION{};
    far_boundary_condition = 0;
    no_given_potentials = 0;
    region_multi = 1.0;
  }
};

double full_entry(const _MATRIX_PROFILE *p, const double *v, int i, int j) {
  if (j > i) std::swap(i, j);
  for (int e = p->row_head_pointers[i - 1]; e < p->row_head_pointers[i]; ++e)
    if (p->index[e] == j) return v[e];
  return 0.0;
}

// A linear tetrahedron: h(i, j) = V k g_i . g_j with the constant gradients
// of the barycentric coordinates; a mirrored one reports its negative volume.
TEST_F(NodePotential, TetrahedronMatrixIsVolumeTimesGradientProducts) {
  qvmesh::init_element_library();
  _NODE p[4] = {};
  const double x[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
  _NODE *list[4];
  for (int i = 0; i < 4; ++i) {
    p[i].x = x[i][0];
    p[i].y = x[i][1];
    p[i].z = x[i][2];
    p[i].number = i + 1;
    list[i] = &p[i];
  }
  _LinearProperty eps;
  eps.set_value(5.0);
  _MAT_PROPERTY m{};
  m.eps = &eps;
  double centre[3] = {0.5, 0.25, 0.75};
  _V_ELEMENT e{};
  e.type = TETRA_N4E6;
  e.nodes = list;
  e.material = &m;
  e.centre = centre;
  double h[NODE_POTENTIAL_MATRIX_VALUES];
  int count = 0;
  ASSERT_EQ(v_element_matrix_electro_static(&e, h, nullptr, &count), 1);
  ASSERT_EQ(count, 10);
  const double V = 1.0;  // 2 * 1 * 3 / 6
  EXPECT_NEAR(e.volume, V, 1e-14);
  const double g[4][3] = {{-0.5, -1, -1.0 / 3}, {0.5, 0, 0}, {0, 1, 0}, {0, 0, 1.0 / 3}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j)
      EXPECT_NEAR(h[i * (i + 1) / 2 + j], V * 5.0 * (g[i][0] * g[j][0] + g[i][1] * g[j][1] + g[i][2] * g[j][2]),
                  1e-13)
          << i << " " << j;
  m.eps = nullptr;  // no coefficient: zeros, still the volume
  ASSERT_EQ(v_element_matrix_electro_static(&e, h, nullptr, &count), 1);
  for (int i = 0; i < count; ++i) EXPECT_EQ(h[i], 0.0);
  std::swap(list[2], list[3]);
  EXPECT_EQ(v_element_matrix_electro_static(&e, h, nullptr, &count), 0);
  EXPECT_LT(e.volume, 0.0);
  EXPECT_NE(run.check_text().find("is negative in Material ID = 0. ****\n Node IDs =   1   2   4   3"),
            std::string::npos);
}

// K integral of N_i N_j over a face sums to K times its area; a face of no
// heat-transfer surface has no matrix.
TEST_F(NodePotential, HeatTransferMatrixSumsToCoefficientTimesArea) {
  calculation = CALCULATION{};
  calculation.STATIC = 1;
  calculation.thermal_static = 1;
  Column column(1, 0.2, 0.1, 1.0);
  auto *t = CALLOC_T<_THERMAL_BOUNDARY_SURFACE>(1, "data->field.thermal_boundary_surface");
  t->surface_mat_id = 12;
  t->type = 1;
  t->data.heat_transfer = CALLOC_T<_HEAT_TRANSFER>(1, "data->field.thermal_boundary_surface.data->heat_transfer");
  t->data.heat_transfer->transfer_coeff = 30.0;
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = SOURCE_TEMPSUF;
  s->field.any = t;
  double h[NODE_POTENTIAL_MATRIX_VALUES];
  int count = -1;
  boundary_element_matrix_thermal_static(&column.face[0], h, &count);
  EXPECT_EQ(count, 0);
  boundary_element_matrix_thermal_static(&column.face[1], h, &count);
  ASSERT_EQ(count, 10);
  double sum = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) sum += (i == j ? 1.0 : 2.0) * h[i * (i + 1) / 2 + j];
  EXPECT_NEAR(sum, 30.0 * 0.04, 1e-14);
  EXPECT_NEAR(column.face[1].area, 0.04, 1e-15);
}

// Given bottom (11) and top (12) plates: the inner layers carry the
// unknowns; K times a constant is zero, so every unknown's matrix row sums
// to its coupling entries (-K_ug) and the mutual matrix with the couplings
// balances too. The plates' couplings solve the capacitor exactly.
TEST_F(NodePotential, AssemblyBalancesMatrixCouplingsAndMutualMatrix) {
  const int n = 4;
  const double a = 0.1, h = 0.025, eps = 3.0e-11;
  Column column(n, a, h, eps);
  _FIELD_SOURCE *bottom = add_surface(1, 11, 1), *top = add_surface(2, 12, 1);
  ASSERT_EQ(calculate_node_potential_element_matrices(&column.model), 1);
  const int N = define_unknowns_electro_static(field_sources);
  EXPECT_EQ(N, 4 * (n - 1));
  EXPECT_EQ(no_given_potentials, 2);
  _MATRIX_PROFILE *p = create_matrix_profile(N);
  p->type = 1;
  set_global_matrix_profile_electro_static(p);
  double *K = assemble_h_matrix_electro_static(p, &field_sources);
  std::vector<double> coupling_sum(N, 0.0);
  for (const _FIELD_SOURCE *s : {bottom, top})
    for (int e = 0; e < s->load_vector->count; ++e) coupling_sum[s->load_vector->index[e]] += s->load_vector->values[e];
  for (int i = 1; i <= N; ++i) {
    double row = 0.0;
    for (int j = 1; j <= N; ++j) row += full_entry(p, K, i, j);
    EXPECT_NEAR(row, coupling_sum[i - 1], 1e-12 * eps / h * a * a) << i;
  }
  const double *M = field_sources.resistances;
  ASSERT_NE(M, nullptr);
  // Row g of the full matrix: K_gg + K_gh + sum_u K_gu = 0.
  for (int g = 0; g < 2; ++g) {
    const SPARSE_VECTOR *v = (g == 0 ? bottom : top)->load_vector;
    double couplings = 0.0;
    for (int e = 0; e < v->count; ++e) couplings += v->values[e];
    EXPECT_NEAR(M[2 * g] + M[2 * g + 1], couplings, 1e-12 * eps / h * a * a) << g;
  }
  EXPECT_EQ(M[1], M[2]);
  EXPECT_NEAR(M[1], 0.0, 1e-25);  // the plates do not share an element
  // Top at 1 V: the layers take z / (n h); the top carries C = eps a^2 / (n h).
  std::vector<double> phi(N, 0.0);
  for (int l = 1; l < n; ++l)
    for (int c = 0; c < 4; ++c)
      for (int e = 0; e < column.node[4u * l + c].potential->count; ++e) {
        const _VARIABLE &v = column.node[4u * l + c].potential->variables[e];
        if (v.type == PHI_NODE) phi[v.no - 1] = double(l) / n;
      }
  for (int i = 1; i <= N; ++i) {
    double r = 0.0;
    for (int j = 1; j <= N; ++j) r += full_entry(p, K, i, j) * phi[j - 1];
    double load = 0.0;
    for (int e = 0; e < top->load_vector->count; ++e)
      if (top->load_vector->index[e] == i - 1) load = top->load_vector->values[e];
    EXPECT_NEAR(r, load, 1e-12 * eps / h * a * a) << i;
  }
  const double charge = M[3] - dot_product_between_sparse_vector_and_vector(top->load_vector, phi.data());
  EXPECT_NEAR(charge, eps * a * a / (n * h), 1e-12 * eps * a * a / (n * h));
  FREE(&K, "h_matrix");
  free_matrix_profile(&p);
}

// A charge surface whose elements lie on the outer boundary is a floating
// conductor: its nodes share one unknown, numbered after the volume's; its
// load vector imposes the total charge (times the area with UNIT_TYPE 1).
TEST_F(NodePotential, FloatingConductorSharesOneUnknown) {
  // With a region factor k the model is 1/k of the device: a total is the
  // device's, a charge per unit area holds on the device's k times larger area.
  for (const auto &[unit_type, k] : {std::pair{0, 1.0}, {1, 1.0}, {0, 2.0}, {1, 2.0}}) {
    region_multi = k;
    Column column(3, 0.1, 0.05, 1e-11);
    add_surface(1, 11, 1);
    _FIELD_SOURCE *floating = add_surface(2, 12, 0, unit_type);
    ASSERT_EQ(calculate_node_potential_element_matrices(&column.model), 1);
    const int N = define_unknowns_electro_static(field_sources);
    EXPECT_EQ(N, 4 * 2 + 1);
    const _ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(floating);
    EXPECT_TRUE(d->flags & EPOTSUF_FLOATING);
    EXPECT_NEAR(d->area, 0.01, 1e-15);
    for (int c = 0; c < 4; ++c) {
      const _POTENTIAL *list = column.node[12u + c].potential;
      ASSERT_EQ(potential_count(list), 1);
      EXPECT_EQ(list->variables[0].type, PHI_NODE);
      EXPECT_EQ(list->variables[0].no, N);
    }
    _MATRIX_PROFILE *p = create_matrix_profile(N);
    p->type = 1;
    set_global_matrix_profile_electro_static(p);
    double *K = assemble_h_matrix_electro_static(p, &field_sources);
    ASSERT_EQ(floating->load_vector->count, 1);
    EXPECT_EQ(floating->load_vector->index[0], N - 1);
    EXPECT_NEAR(floating->load_vector->values[0], unit_type == 1 ? 0.01 * k : 1.0, 1e-15);
    FREE(&K, "h_matrix");
    free_matrix_profile(&p);
    clear_field_sources();
    free_potentials();
  }
}

TEST_F(NodePotential, PotentialNodeOutsideTheMeshStopsTheRun) {
  EXPECT_EXIT(
      {
        Column column(2, 0.1, 0.05, 1e-11);
        auto *d = CALLOC_T<_ELECTRIC_POTENTIAL_NODE>(1, "data->field.electric_potential_node");
        d->no_potential_nodes = 1;
        d->potential_nodes = CALLOC_T<_POTENTIAL_NODE>(1, "potential_nodes");
        d->potential_nodes[0].node_id = 99;
        d->potential_nodes[0].value = 1.0;
        _FIELD_SOURCE *s = allocate_field_source();
        s->SERIES_NO = 4;
        s->type = SOURCE_POTNODE;
        s->field.any = d;
        define_unknowns_electro_static(field_sources);
      },
      ::testing::ExitedWithCode(1), "POTNODE series ID 4: node 99 is not in the mesh");
}

// The element pass gives the same stream with one thread and with several,
// across blocks of elements.
TEST_F(NodePotential, ElementStreamDoesNotDependOnTheThreadCount) {
  Column column(2500, 0.1, 0.001, 1e-11);
  for (size_t e = 0; e < column.node.size(); ++e) column.node[e].x += 1e-4 * std::sin(double(e));
  const int saved = numthreads;
  std::string streams[2];
  for (int k = 0; k < 2; ++k) {
    numthreads = k == 0 ? 1 : 3;
    ASSERT_EQ(calculate_node_potential_element_matrices(&column.model), 1);
    streams[k] = qvtest::read_text(run.path(ffile_element_h_matrices->name));
  }
  numthreads = saved;
  EXPECT_GT(streams[0].size(), 2500u * 36 * 8);
  EXPECT_TRUE(streams[0] == streams[1]);
}

// Current flow: nodes of elements without conductivity carry no unknown.
TEST_F(NodePotential, CurrentFlowNumbersOnlyConductingElements) {
  calculation.electro_static = 2;
  Column column(3, 0.1, 0.05, 1e6, true);
  _MAT_PROPERTY air{};
  air.id = 2;
  column.element[2].material = &air;  // the top element does not conduct
  add_surface(1, 11, 1);
  EXPECT_EQ(define_unknowns_electro_static(field_sources), 4 * 2);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(column.node[12u + c].potential, nullptr);
}

// A region factor k multiplies the matrix, the couplings of the given
// values and their mutual matrix alike: the potentials that solve the system
// do not change, and the charge of a given value (K_gg V + K_gu phi) is k
// times the model's, the device's total.
TEST_F(NodePotential, RegionFactorMultipliesMatrixCouplingsAndMutualMatrix) {
  const int n = 3;
  Column column(n, 0.1, 0.025, 3.0e-11);
  _FIELD_SOURCE *bottom = add_surface(1, 11, 1), *top = add_surface(2, 12, 1);
  ASSERT_EQ(calculate_node_potential_element_matrices(&column.model), 1);
  const int N = define_unknowns_electro_static(field_sources);
  _MATRIX_PROFILE *p = create_matrix_profile(N);
  p->type = 1;
  set_global_matrix_profile_electro_static(p);
  std::vector<double> K[2], couplings[2], M[2];
  for (int r = 0; r < 2; ++r) {
    region_multi = r == 0 ? 1.0 : 2.5;
    double *values = assemble_h_matrix_electro_static(p, &field_sources);
    K[r].assign(values, values + p->count);
    FREE(&values, "h_matrix");
    for (const _FIELD_SOURCE *s : {bottom, top}) {
      const SPARSE_VECTOR *v = s->load_vector;
      couplings[r].insert(couplings[r].end(), v->values, v->values + v->count);
    }
    M[r].assign(field_sources.resistances, field_sources.resistances + 4);
  }
  ASSERT_EQ(couplings[0].size(), couplings[1].size());
  ASSERT_FALSE(couplings[0].empty());
  for (size_t i = 0; i < K[0].size(); ++i) EXPECT_DOUBLE_EQ(K[1][i], 2.5 * K[0][i]) << i;
  for (size_t i = 0; i < couplings[0].size(); ++i) EXPECT_DOUBLE_EQ(couplings[1][i], 2.5 * couplings[0][i]) << i;
  for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(M[1][i], 2.5 * M[0][i]) << i;
  EXPECT_GT(M[0][3], 0.0);
  free_matrix_profile(&p);
}

// AC electrostatic runs take the given values' loads and charges from the
// element matrices; with the region factor they agree with the scaled
// couplings: without conductivity the load of the top plate at 1 V is its
// coupling vector, and the charge it takes at the linear potential profile
// is k times the capacitance of the column.
TEST_F(NodePotential, RegionFactorHoldsInTheAlternatingCurrentLoadsAndCharges) {
  const int n = 4;
  const double a = 0.1, h = 0.025, eps = 3.0e-11, k = 2.5, omega = 100.0;
  calculation.AC = 1;
  region_multi = k;
  Column column(n, a, h, eps);
  add_surface(1, 11, 1);
  _FIELD_SOURCE *top = add_surface(2, 12, 1);
  ASSERT_EQ(calculate_node_potential_element_matrices(&column.model), 1);
  const int N = define_unknowns_electro_static(field_sources);
  _MATRIX_PROFILE *p = create_matrix_profile(N);
  p->type = 1;
  set_global_matrix_profile_electro_static(p);
  double *K = assemble_h_matrix_electro_static(p, &field_sources);
  const double given[4] = {0.0, 0.0, 1.0, 0.0};
  std::vector<double> rhs(2u * N, 0.0), x(2u * N, 0.0), coupling(N, 0.0), R(4, 0.0);
  given_value_loads_in_AC(omega, given, rhs.data());
  for (int e = 0; e < top->load_vector->count; ++e) coupling[top->load_vector->index[e]] = top->load_vector->values[e];
  for (int u = 0; u < N; ++u) {
    EXPECT_NEAR(rhs[2u * u], coupling[u], 1e-12 * k * eps * a * a / h) << u;
    EXPECT_EQ(rhs[2u * u + 1], 0.0) << u;
  }
  for (int l = 1; l < n; ++l)
    for (int c = 0; c < 4; ++c) {
      const _POTENTIAL *list = column.node[4u * l + c].potential;
      for (int e = 0; e < potential_count(list); ++e)
        if (list->variables[e].type == PHI_NODE) x[2u * (list->variables[e].no - 1)] = double(l) / n;
    }
  given_value_reactions_in_AC(omega, x.data(), given, R.data());
  const double C = eps * a * a / (n * h);
  EXPECT_NEAR(R[2], k * C, 1e-12 * k * C);
  EXPECT_NEAR(R[0], -k * C, 1e-12 * k * C);
  FREE(&K, "h_matrix");
  free_matrix_profile(&p);
}

// Volume charges: a total Q in one element (UNIT_TYPE 0) loads its nodes
// with Q in all, whatever its size; a density rho loads rho times its
// volume. A charge surface of UNIT_TYPE 0 carries its value once in all.
TEST_F(NodePotential, DistributedChargesLoadTheirTotals) {
  far_boundary_condition = 1;
  Column column(2, 0.1, 0.05, 1e-11);
  for (int unit_type : {0, 1}) {
    auto *d = CALLOC_T<_ELECTRIC_CHARGE_INPUT_DATA>(1, "data->field.electric_charge_input_data");
    d->no_elements = 2;
    d->unit_type = unit_type;
    d->element_charge = CALLOC_T<_ELEMENT_CHARGE>(2, "region->data.element_charge");
    d->element_charge[0] = {2, 3.0e-9};
    d->element_charge[1] = {2, 5.0e-9};  // listed again: the first value counts
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_EPOTVOL;
    s->field.any = d;
  }
  _FIELD_SOURCE *surface = add_surface(9, 12, 0, 0);
  column.face.push_back(column.face[1]);  // a second face of the surface, same area
  input_s_elements = column.face.data();
  no_input_s_elements = 3;
  ASSERT_EQ(calculate_node_potential_element_matrices(&column.model), 1);
  // Without electrodes every node is free; the top face is no floating
  // conductor once its edges are not on the boundary.
  for (_EDGE &e : column.face_edge) e.flags = 0;
  const int N = define_unknowns_electro_static(field_sources);
  ASSERT_EQ(N, 12);
  load_vectors_electric_charge_volume_static(N);
  auto total = [](const SPARSE_VECTOR *v) {
    double t = 0.0;
    for (int e = 0; e < v->count; ++e) t += v->values[e];
    return t;
  };
  EXPECT_NEAR(total(field_sources.data[0]->load_vector), 3.0e-9, 1e-23);
  EXPECT_NEAR(total(field_sources.data[1]->load_vector), 3.0e-9 * 0.1 * 0.1 * 0.05, 1e-25);
  EXPECT_NEAR(total(surface->load_vector), 1.0, 1e-14);
  // With a region factor k each element of the model stands for k of the
  // device, each with its own charge; the surface's total is the device's.
  region_multi = 3.0;
  load_vectors_electric_charge_volume_static(N);
  EXPECT_NEAR(total(field_sources.data[0]->load_vector), 3.0 * 3.0e-9, 1e-23);
  EXPECT_NEAR(total(field_sources.data[1]->load_vector), 3.0 * 3.0e-9 * 0.1 * 0.1 * 0.05, 1e-25);
  EXPECT_NEAR(total(surface->load_vector), 1.0, 1e-14);
}

}  // namespace
