// Nodal forces on small hexahedral meshes: region integration sets, region
// forces of an isolated body, symmetry completion, region shares, the force
// tables and the input cards.
#include <algorithm>
#include <cstring>
#include <memory>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "mesh/mesh_pools.h"
#include "mesh/planes.h"
#include "motion/motion.h"
#include "json/tarn_json.h"
#include "quantities/element_force_matrix.h"
#include "quantities/force_J_B.h"
#include "quantities/force_to_nodes.h"
#include "quantities/nodal_force.h"
#include "quantities_fixture.h"
#include "sources/field_sources.h"
#include "test_support.h"

using namespace qvq;

namespace {

// A box [-1, 1]^3 of n^3 first-order hexahedra installed as the present mesh
// arrays; cells whose centre lies in |x|,|y|,|z| < body are of material 2.
struct BoxMesh {
  std::vector<_NODE> node;
  std::vector<_V_ELEMENT> element;
  std::vector<_NODE *> lists;
  std::vector<double> centres;
  _MAT_PROPERTY mats[2]{};
  _LinearProperty mu{};
  _MagneticProperty law{};
  int n;

  BoxMesh(int n_, double body, double body_z = -1.0) : n(n_) {
    if (body_z < 0.0) body_z = body;
    ensure_types();
    mu.set_value(MU0);
    law.type = 0;
    law.data = &mu;
    law.H_and_energy = H_and_energy_MagneticLinear;
    for (int m = 0; m < 2; m++) {
      mats[m].id = m + 1;
      mats[m].magnetic = &law;
      mats[m].flags = MAT_FLAG_ACTIVE;
    }
    mats[1].flags |= MAT_FLAG_CURRENT_REGION;
    const int np = n + 1;
    node.resize(np * np * np);
    for (int k = 0; k < np; k++)
      for (int j = 0; j < np; j++)
        for (int i = 0; i < np; i++) {
          _NODE &p = node[(k * np + j) * np + i];
          p.x = -1.0 + 2.0 * i / n, p.y = -1.0 + 2.0 * j / n, p.z = -1.0 + 2.0 * k / n;
          p.number = static_cast<int>(&p - node.data()) + 1;
        }
    element.resize(n * n * n);
    lists.resize(8 * n * n * n);
    centres.resize(3 * n * n * n);
    for (int k = 0; k < n; k++)
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
          const int e = (k * n + j) * n + i;
          _V_ELEMENT &el = element[e];
          el.number = e + 1;
          el.type = HEXA_N8E12;
          el.nodes = &lists[8 * e];
          // local node c at the reference corner (+-1, +-1, +-1) of the type
          for (int c = 0; c < 8; c++) {
            const double *r = HEXA_N8E12->node_local_coordinates[c];
            const int di = r[0] > 0, dj = r[1] > 0, dk = r[2] > 0;
            el.nodes[c] = &node[((k + dk) * np + (j + dj)) * np + (i + di)];
          }
          el.edge_directions[0] = el.edge_directions[1] = 0xffffffffu;
          double *c = &centres[3 * e];
          c[0] = -1.0 + (2.0 * i + 1.0) / n, c[1] = -1.0 + (2.0 * j + 1.0) / n, c[2] = -1.0 + (2.0 * k + 1.0) / n;
          el.centre = c;
          el.volume = 8.0 / (n * n * n);
          const bool in = std::fabs(c[0]) < body && std::fabs(c[1]) < body && std::fabs(c[2]) < body_z;
          el.material = &mats[in ? 1 : 0];
          el.material_id = in ? 2 : 1;
        }
    saved_nodes = nodes, saved_elements = v_elements, saved_nn = no_nodes, saved_ne = no_v_elements;
    saved_mats = mat_properties, saved_nm = no_mat_properties;
    nodes = node.data(), no_nodes = static_cast<int>(node.size());
    v_elements = element.data(), no_v_elements = static_cast<int>(element.size());
    mat_properties = mats, no_mat_properties = 2;
  }
  ~BoxMesh() {
    nodes = saved_nodes, v_elements = saved_elements, no_nodes = saved_nn, no_v_elements = saved_ne;
    mat_properties = saved_mats, no_mat_properties = saved_nm;
  }
  _NODE *saved_nodes;
  _V_ELEMENT *saved_elements;
  int saved_nn, saved_ne, saved_nm;
  _MAT_PROPERTY *saved_mats;
};

// The field of a straight wire along z through (x0, y0) carrying I:
// A_z = -mu0 I / (2 pi) ln r. Edge values are the exact line integrals.
struct WireField {
  double x0, y0, I;
};
void wire_edge_values(const _V_ELEMENT *e, const WireField &w, double *a) {
  const _V_ELEMENT_TYPE *t = e->type;
  for (int j = 0; j < t->no_edges; j++) {
    const _NODE *p = e->nodes[t->edge_nodes[j][0] - 1], *q = e->nodes[t->edge_nodes[j][1] - 1];  // 1-based
    const double dz = q->z - p->z;
    if (dz == 0.0) {
      a[j] = 0.0;
      continue;
    }
    const double r = std::hypot(p->x - w.x0, p->y - w.y0);
    a[j] = -MU0 * w.I / (2.0 * M_PI) * std::log(r) * dz;
  }
}
void wire_force(const _V_ELEMENT *e, void *ctx, double (*F)[3]) {
  double a[12];
  wire_edge_values(e, *static_cast<WireField *>(ctx), a);
  magnetic_element_force_matrix_of_values(e, a, F);
}

// A uniform B0 in the xy-plane plus a round conductor of radius a on the z
// axis carrying I: A_z = B0x y - B0y x - mu0 I / (2 pi) ln(r / a) outside,
// -mu0 I (r^2 / a^2 - 1) / (4 pi) inside.
struct ConductorField {
  double B0[2], I, a;
  double Az(double x, double y) const {
    const double r = std::hypot(x, y);
    const double self = r >= a ? -MU0 * I / (2.0 * M_PI) * std::log(r / a)
                               : -MU0 * I / (4.0 * M_PI) * (r * r / (a * a) - 1.0);
    return B0[0] * y - B0[1] * x + self;
  }
};
void conductor_edge_values(const _V_ELEMENT *e, void *ctx, double *a) {
  const auto *f = static_cast<ConductorField *>(ctx);
  const _V_ELEMENT_TYPE *t = e->type;
  for (int j = 0; j < t->no_edges; j++) {
    const _NODE *p = e->nodes[t->edge_nodes[j][0] - 1], *q = e->nodes[t->edge_nodes[j][1] - 1];
    a[j] = q->z == p->z ? 0.0 : f->Az(p->x, p->y) * (q->z - p->z);
  }
}
void conductor_force(const _V_ELEMENT *e, void *ctx, double (*F)[3]) {
  double a[12];
  conductor_edge_values(e, ctx, a);
  magnetic_element_force_matrix_of_values(e, a, F);
}
// The conductor's current spread evenly over the square cells of material 2.
int square_current(const _V_ELEMENT *e, double, double, double, double, void *ctx, double *J) {
  if (e->material_id != 2) return 0;
  const double side = 2.0 / 3.0;
  J[0] = J[1] = 0.0;
  J[2] = static_cast<ConductorField *>(ctx)->I / (side * side);
  return 1;
}

struct FreeRegion {
  _NODAL_FORCE_REGION *r;
  ~FreeRegion() { free_a_nodal_force_region(r, 0); }
};

struct Switches {
  _POST_FILE_OUT post = post_file_out;
  _PRINT_OUT print = print_out;
  ~Switches() {
    post_file_out = post;
    print_out = print;
  }
};

// The six numbers (force, torque) of the row of the printed J x B table
// that starts with label; false when the table has no such row.
bool table_row(const std::string &table, const std::string &label, double *values) {
  const size_t at = table.find(label);
  if (at == std::string::npos) return false;
  return std::sscanf(table.c_str() + at + label.size(), "%lf %lf %lf %lf %lf %lf", &values[0], &values[1], &values[2],
                     &values[3], &values[4], &values[5]) == 6;
}

}  // namespace

TEST(NodalForceRegion, IntegrationSetOfACentralCell) {
  BoxMesh mesh(3, 1.0 / 3.0);  // the middle cell is the body
  _MAT_PROPERTY *body = &mesh.mats[1];
  _NODAL_FORCE_REGION region{};
  region.NO_MAT_IDS = 1;
  region.mats = &body;
  FreeRegion guard{&region};
  set_nodal_force_integration_region(&region);
  EXPECT_EQ(region.no_integrated_elements, 26u);  // every cell touching it, by face, edge or vertex
  EXPECT_EQ(region.no_integrated_nodes, 8u);
  for (unsigned i = 1; i < region.no_integrated_elements; i++)
    EXPECT_LT(region.integrated_elements[i - 1], region.integrated_elements[i]);
  // Index round trip around a compression with shifted arrays.
  std::vector<int> emap(27), nmap(64);
  for (int i = 0; i < 27; i++) emap[i] = i;
  for (int i = 0; i < 64; i++) nmap[i] = i;
  _V_ELEMENT *first = region.integrated_elements[0];
  change_pointer_to_number_in_nodal_force_region(&region, v_elements, nodes);
  EXPECT_EQ(region.integrated_elements, nullptr);
  change_number_to_pointer_in_nodal_force_region(&region, v_elements, nodes, emap.data(), nmap.data());
  EXPECT_EQ(region.integrated_elements[0], first);
}

TEST(NodalForceRegion, RegionWithoutElementsHasZeroForce) {
  BoxMesh mesh(2, 0.0);  // no body cells
  _MAT_PROPERTY *body = &mesh.mats[1];
  _NODAL_FORCE_REGION region{};
  region.NO_MAT_IDS = 1;
  region.mats = &body;
  FreeRegion guard{&region};
  WireField w{-2.5, 0.3, 1000.0};
  double F[3], M[3];
  calculate_force_in_a_region(&region, wire_force, &w, nullptr, F, M);
  EXPECT_EQ(region.no_integrated_elements, 0u);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(F[k], 0.0);
    EXPECT_EQ(M[k], 0.0);
  }
}

// A body of the surrounding material in the field of a wire outside the
// model carries no current and no magnetization: its nodal force vanishes up
// to the discretisation error, which falls as the mesh is refined.
// (Exact line integrals of A on the edges; the body is the middle third.)
TEST(NodalForceRegion, IsolatedBodyInExternalFieldHasNearZeroForce) {
  WireField w{-2.5, 0.3, 1000.0};
  const double Bc = MU0 * w.I / (2.0 * M_PI * 2.5);
  const double scale = Bc * Bc / (2.0 * MU0) * 6.0 * (2.0 / 3.0) * (2.0 / 3.0);  // pressure x body surface
  double previous = 1e300;
  for (int n : {6, 12, 24}) {
    SCOPED_TRACE(n);
    BoxMesh mesh(n, 1.0 / 3.0);
    _MAT_PROPERTY *body = &mesh.mats[1];
    _NODAL_FORCE_REGION region{};
    region.NO_MAT_IDS = 1;
    region.mats = &body;
    FreeRegion guard{&region};
    double F[3], M[3];
    calculate_force_in_a_region(&region, wire_force, &w, nullptr, F, M);
    const double f = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
    EXPECT_LT(f, 0.02 * scale);
    EXPECT_LT(f, previous / 4.0);  // at least second order in the cell size
    previous = f;
  }
}

// A straight conductor along the whole model (L = 2) in a uniform field: the
// nodal force on the conductor's cells and the J x B force both give
// F = I L x B0.
TEST(ConductorForce, NodalAndJxBForcesEqualILxB) {
  ConductorField field{{0.01, 0.02}, 1000.0, 0.2};
  const double L = 2.0;
  const double expect[3] = {-field.I * L * field.B0[1], field.I * L * field.B0[0], 0.0};  // I L z x B0
  const double size = std::hypot(expect[0], expect[1]);
  // Nodal force: the Maxwell stress in the air around the conductor; the
  // error falls with the cell size.
  double previous = 1e300;
  for (int n : {12, 24}) {
    SCOPED_TRACE(n);
    BoxMesh mesh(n, 1.0 / 3.0, 2.0);  // the conductor runs through the model
    _MAT_PROPERTY *body = &mesh.mats[1];
    _NODAL_FORCE_REGION region{};
    region.NO_MAT_IDS = 1;
    region.mats = &body;
    FreeRegion guard{&region};
    double F[3], M[3];
    calculate_force_in_a_region(&region, conductor_force, &field, nullptr, F, M);
    const double error = std::hypot(F[0] - expect[0], F[1] - expect[1]);
    EXPECT_LT(error, 0.02 * size);
    EXPECT_LT(error, previous / 3.0);
    EXPECT_NEAR(F[2], 0.0, 1e-9 * size);
    previous = error;
  }
  // J x B: the post-processing pass of a step, its element forces, nodal
  // forces and printed table (material 2 only: material 1 carries no current).
  qvtest::RunDirectory run;
  Switches keep;
  print_out.FORCE_J_B = 1;
  post_file_out.POST_FFT = 0;
  post_file_out.NODE_OUT = 1;
  post_file_out.AVERAGE = 0;
  post_file_out.WIDE = 1;
  post_file_out.jxb_force_averaged = 0;
  const CALCULATION saved = calculation;
  calculation.STATIC = 1;
  initTarnJson();
  FILE *printed = tmpfile();
  ASSERT_NE(printed, nullptr);
  _FFILE *print_file = ffile_print_out;
  _FFILE out{};
  out.fp = printed;
  ffile_print_out = &out;
  BoxMesh mesh(12, 1.0 / 3.0, 2.0);
  std::vector<double> element_forces(3 * no_v_elements), nodal(3 * no_nodes);
  force_J_B(element_forces.data(), nullptr, nodal.data(), square_current, conductor_edge_values, &field);
  ffile_print_out = print_file;
  calculation = saved;
  rewind(printed);
  std::string table(1 << 16, '\0');
  table.resize(fread(table.data(), 1, table.size() - 1, printed));
  fclose(printed);
  double total[6], body[6];
  ASSERT_TRUE(table_row(table, " Total        ", total)) << table;
  ASSERT_TRUE(table_row(table, "   MAT       2", body)) << table;
  EXPECT_EQ(table.find("   MAT       1 "), std::string::npos) << table;
  for (int k = 0; k < 3; k++) {
    double elements = 0.0, sum = 0.0;
    for (int e = 0; e < no_v_elements; e++) elements += element_forces[3 * e + k];
    for (int n = 0; n < no_nodes; n++) sum += nodal[3 * n + k];
    EXPECT_NEAR(elements, expect[k], 1e-9 * size) << k;
    EXPECT_NEAR(total[k], expect[k], 1e-7 * size) << k;
    EXPECT_NEAR(body[k], total[k], 1e-7 * size) << k;
    EXPECT_NEAR(sum, elements, 1e-9 * size) << k;
  }
  // The conductor lies symmetric about the origin: no torque.
  for (int k = 0; k < 3; k++) EXPECT_NEAR(total[3 + k], 0.0, 1e-7 * size) << k;
}

// In a uniform field every element's rows cancel at interior nodes: the whole
// model's total is zero and the body's share is zero.
TEST(ForceToNodes, UniformFieldTotalsVanish) {
  qvtest::RunDirectory run;
  BoxMesh mesh(4, 0.5);
  const int saved_print = print_out.FORCE_NODAL;
  print_out.FORCE_NODAL = 0;
  std::vector<double> nodal(3 * no_nodes), shares(3 * no_v_elements);
  auto uniform = [](const _V_ELEMENT *e, void *, double (*F)[3]) {
    const double B[3] = {0.2, 0.5, -0.4};
    SingleElement s(e->type, skew(), e->material);
    double a[12];
    // the cells are cubes: fit on the cell itself
    s.e.nodes = e->nodes;
    fit_edge_values(s, uniform_B_potential(B), a);
    magnetic_element_force_matrix_of_values(e, a, F);
  };
  force_to_nodes(nodal.data(), shares.data(), nullptr, uniform, nullptr);
  double scale = 0.0;
  for (double v : nodal) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(total_force[k], 0.0, 1e-10 * scale);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(force_to_region[3 + k], 0.0, 1e-10 * scale);
  // the shares of all elements add up to the total
  double sum[3] = {0, 0, 0};
  for (int e = 0; e < no_v_elements; e++)
    for (int k = 0; k < 3; k++) sum[k] += shares[3 * e + k];
  for (int k = 0; k < 3; k++) EXPECT_NEAR(sum[k], total_force[k], 1e-10 * scale);
  print_out.FORCE_NODAL = saved_print;
  free_force_to_nodes();
}

TEST(ForceSymmetry, PlanesAxisAndSectors) {
  BoxMesh mesh(2, 0.0);
  const double saved_d2 = distance_for_judgement2;
  distance_for_judgement2 = 1e-12;
  _PLANES *saved_ht0 = Ht0_planes;
  Ht0_planes = add_plane(nullptr, 0.0, 0.0, 1.0, 0.0);  // z = 0
  Ht0_planes = add_plane(Ht0_planes, 1.0, 0.0, 0.0, 0.0);  // x = 0
  std::vector<double> F(3 * no_nodes);
  std::vector<int> k(no_nodes);
  for (int i = 0; i < no_nodes; i++) {
    nodes[i].Ht0 = 1;
    F[3 * i] = 1.0, F[3 * i + 1] = 2.0, F[3 * i + 2] = 3.0;
  }
  // Node 0 on a reduced region's interface where no force-taking material
  // holds it (the interface in air): it takes no force.
  nodes[0].state |= 0x02;
  mesh.mats[0].flags = 0;
  force_symmetry(F.data(), k.data());
  auto at = [&](double x, double y, double z) {
    for (int i = 0; i < no_nodes; i++)
      if (nodes[i].x == x && nodes[i].y == y && nodes[i].z == z) return i;
    return -1;
  };
  int i = at(1, 1, 0);  // on z = 0: twice the in-plane part
  EXPECT_EQ(k[i], 2);
  EXPECT_DOUBLE_EQ(F[3 * i], 2.0);
  EXPECT_DOUBLE_EQ(F[3 * i + 1], 4.0);
  EXPECT_DOUBLE_EQ(F[3 * i + 2], 0.0);
  i = at(0, 1, 0);  // on both planes
  EXPECT_EQ(k[i], 4);
  EXPECT_DOUBLE_EQ(F[3 * i], 0.0);
  EXPECT_DOUBLE_EQ(F[3 * i + 1], 8.0);
  EXPECT_DOUBLE_EQ(F[3 * i + 2], 0.0);
  i = at(1, 1, 1);
  EXPECT_EQ(k[i], 1);
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(F[0], 0.0);
  // Held by a force-taking material (a body whose surface the interface
  // is): it keeps its force.
  mesh.mats[0].flags = MAT_FLAG_ACTIVE;
  F[0] = 1.0, F[1] = 2.0, F[2] = 3.0;
  force_symmetry(F.data(), k.data());
  EXPECT_EQ(k[0], 1);
  EXPECT_EQ(F[0], 1.0);
  EXPECT_EQ(F[2], 3.0);
  FREE(&Ht0_planes->planes);
  FREE(&Ht0_planes);
  Ht0_planes = saved_ht0;
  for (int n = 0; n < no_nodes; n++) nodes[n].Ht0 = 0, nodes[n].state = 0;

  // Rotational periodicity of 30 degrees (read a little large): 12 sectors
  // on the axis.
  _CYCLIC c{};
  c.number = 0;
  c.kind = 2;
  c.angle = M_PI / 6.0 * (1.0 + 1e-9);
  _CYCLICS saved = cyclics;
  cyclics.number = 1;
  cyclics.cyclic = &c;
  for (int n = 0; n < no_nodes; n++) F[3 * n] = 1.0, F[3 * n + 1] = 2.0, F[3 * n + 2] = 3.0;
  force_symmetry(F.data(), k.data());
  i = at(0, 0, 1);
  EXPECT_EQ(k[i], 12);
  EXPECT_EQ(F[3 * i], 0.0);
  EXPECT_EQ(F[3 * i + 1], 0.0);
  EXPECT_DOUBLE_EQ(F[3 * i + 2], 36.0);
  cyclics = saved;
  distance_for_judgement2 = saved_d2;
}

// A rotation with mirror (kind 3): the next sector is turned and mirrored in
// z, so a force carried to it has its z part reversed; on the axis the even
// sectors bring the node's own force, the odd ones its mirror image's.
TEST(ForceSymmetry, RotationWithMirrorReversesTheCarriedZPart) {
  BoxMesh mesh(2, 0.0);
  const double saved_d2 = distance_for_judgement2;
  distance_for_judgement2 = 1e-12;
  auto at = [&](double x, double y, double z) {
    for (int i = 0; i < no_nodes; i++)
      if (nodes[i].x == x && nodes[i].y == y && nodes[i].z == z) return i;
    return -1;
  };
  const int a = at(1, 0, 0), b = at(0, 1, 0), top = at(0, 0, 1), bottom = at(0, 0, 0);
  ASSERT_TRUE(a >= 0 && b >= 0 && top >= 0 && bottom >= 0);
  _CYCLIC c{};
  c.number = 0;
  c.kind = 3;
  c.angle = M_PI / 2.0;
  _CYCLICS saved = cyclics;
  cyclics.number = 1;
  cyclics.cyclic = &c;
  create_mesh_input_pools();
  add_cyclic_node_index(&nodes[a], &nodes[b], 0, 1, 0);  // b is a turned by 90 degrees
  add_cyclic_node_index(&nodes[top], &nodes[bottom], 0, 1, 0);  // the axis node's mirror image
  std::vector<double> F(3 * no_nodes, 0.0);
  std::vector<int> k(no_nodes);
  const double fa[3] = {1, 2, 3}, fb[3] = {4, 5, 6}, ft[3] = {1, 2, 3}, fo[3] = {7, 8, 9};
  for (int d = 0; d < 3; d++) F[3 * a + d] = fa[d], F[3 * b + d] = fb[d], F[3 * top + d] = ft[d], F[3 * bottom + d] = fo[d];
  force_symmetry(F.data(), k.data());
  // b gains a's force turned by 90 degrees, z reversed; a gains b's turned back.
  EXPECT_NEAR(F[3 * b], 4.0 - 2.0, 1e-12);
  EXPECT_NEAR(F[3 * b + 1], 5.0 + 1.0, 1e-12);
  EXPECT_NEAR(F[3 * b + 2], 6.0 - 3.0, 1e-12);
  EXPECT_NEAR(F[3 * a], 1.0 + 5.0, 1e-12);
  EXPECT_NEAR(F[3 * a + 1], 2.0 - 4.0, 1e-12);
  EXPECT_NEAR(F[3 * a + 2], 3.0 - 6.0, 1e-12);
  EXPECT_EQ(k[a], 2);
  EXPECT_EQ(k[b], 2);
  // Four sectors on the axis: the turned in-plane parts cancel, Fz is twice
  // the node's own less twice its image's.
  EXPECT_EQ(k[top], 4);
  EXPECT_NEAR(F[3 * top], 0.0, 1e-12);
  EXPECT_NEAR(F[3 * top + 1], 0.0, 1e-12);
  EXPECT_NEAR(F[3 * top + 2], 2.0 * 3.0 - 2.0 * 9.0, 1e-12);
  for (int n = 0; n < no_nodes; n++) nodes[n].cyclic = nullptr;
  cyclics = saved;
  distance_for_judgement2 = saved_d2;
}

// Force surfaces: a node shared by several surface elements counts once.
TEST(ForceToNodes, SurfaceTotalsCountEachNodeOnceAndTablesHaveTheirColumns) {
  qvtest::RunDirectory run;
  BoxMesh mesh(2, 0.0);
  ensure_types();
  // two quadrilaterals of surface 5 on the face z = 1, sharing two nodes
  auto at = [&](double x, double y, double z) {
    for (int i = 0; i < no_nodes; i++)
      if (nodes[i].x == x && nodes[i].y == y && nodes[i].z == z) return &nodes[i];
    return static_cast<_NODE *>(nullptr);
  };
  _NODE *q1[4] = {at(-1, -1, 1), at(0, -1, 1), at(0, 1, 1), at(-1, 1, 1)};
  _NODE *q2[4] = {at(0, -1, 1), at(1, -1, 1), at(1, 1, 1), at(0, 1, 1)};
  _S_ELEMENT s[2]{};
  s[0].type = s[1].type = QUAD_N4E4;
  s[0].nodes = q1, s[1].nodes = q2;
  s[0].property_id = s[1].property_id = 5;
  _S_ELEMENT *saved_s = input_s_elements;
  const int saved_ns = no_input_s_elements;
  input_s_elements = s, no_input_s_elements = 2;
  int ids[2] = {5, 7};
  _NODAL_FORCE_ON_SURFACES surfaces{2, ids};
  _NODAL_FORCE_ON_SURFACES *saved_nfs = nodal_force_on_surfaces;
  nodal_force_on_surfaces = &surfaces;
  std::vector<double> F(3 * no_nodes, 0.0), shares(3 * no_v_elements);
  std::vector<int> k(no_nodes, 1);
  for (int i = 0; i < no_nodes; i++) F[3 * i] = 1.0;  // 1 N along x at every node
  const int entries = number_of_force_region_entries();
  EXPECT_EQ(entries, 2 + 0 + 2);
  std::vector<double> RF(3 * entries), RM(3 * entries);
  force_to_regions(F.data(), k.data(), shares.data(), nullptr, RF.data(), RM.data());
  EXPECT_DOUBLE_EQ(RF[3 * 2], 6.0);  // six distinct nodes on surface 5
  EXPECT_DOUBLE_EQ(RF[3 * 3], 0.0);  // surface 7 has no elements
  EXPECT_DOUBLE_EQ(RF[0], 27.0);    // all 27 nodes share their force out to material 1

  const int saved_meshes = number_of_meshes;
  number_of_meshes = 3;
  torque_to_rotor[1][2] = 1.5, torque_to_rotor[2][2] = -2.5;
  prepare_nodal_forces_on_surfaces_in_CSV();
  write_nodal_forces_on_surfaces_in_CSV(RF.data());
  close_nodal_forces_on_surfaces_in_CSV();
  // One field per heading: no separator after the last.
  EXPECT_EQ(qvtest::read_text(run.path("force.csv")), "S_5, S_7\n  6.00000000e+00,   0.00000000e+00\n");
  EXPECT_EQ(qvtest::read_text(run.path("torque.csv")),
            "Torque2 (Nm), Torque3 (Nm)\n   1.50000000e+00,   -2.50000000e+00\n");
  // The rows hold the torques of meshes 2 to 8: so does the heading of a run
  // of more meshes.
  number_of_meshes = 10;
  for (int m = 1; m < 8; m++) torque_to_rotor[m][2] = m;
  prepare_nodal_forces_on_surfaces_in_CSV();
  write_nodal_forces_on_surfaces_in_CSV(RF.data());
  close_nodal_forces_on_surfaces_in_CSV();
  const std::string torque = qvtest::read_text(run.path("torque.csv"));
  const std::string heading = torque.substr(0, torque.find('\n')), row = torque.substr(torque.find('\n') + 1);
  EXPECT_EQ(heading, "Torque2 (Nm), Torque3 (Nm), Torque4 (Nm), Torque5 (Nm), Torque6 (Nm), Torque7 (Nm), Torque8 (Nm)");
  EXPECT_EQ(std::count(row.begin(), row.end(), ','), 6) << row;
  for (int m = 1; m < 8; m++) torque_to_rotor[m][2] = 0.0;
  number_of_meshes = saved_meshes;
  nodal_force_on_surfaces = saved_nfs;
  input_s_elements = saved_s, no_input_s_elements = saved_ns;
}

TEST(NodalForceCards, RegionsAndSurfacesAreRead) {
  qvtest::RunDirectory run;
  qvtest::write_text(run.path("input"),
                     "* NO_FORCE_REGIONS *\n2\n* NO_MAT_IDS *\n12\n* MAT_IDS *\n1 2 3 4 5 6 7 8 9 10\n11 12\n"
                     "* NO_MAT_IDS *\n1\n* MAT_IDS *\n4\n* NO_SMAT_IDS *\n0\n");
  ffile_open(ffile_control_input, "r");
  read_nodal_force_region_data();
  ASSERT_NE(nodal_force_regions, nullptr);
  ASSERT_EQ(nodal_force_regions->NO_FORCE_REGIONS, 2);
  EXPECT_EQ(nodal_force_regions->regions[0].NO_MAT_IDS, 12);
  EXPECT_EQ(nodal_force_regions->regions[0].mat_ids[11], 12);
  EXPECT_EQ(nodal_force_regions->regions[1].mat_ids[0], 4);
  read_nodal_force_on_surfaces();
  ASSERT_NE(nodal_force_on_surfaces, nullptr);
  EXPECT_EQ(nodal_force_on_surfaces->NO_SMAT_IDS, 0);
  EXPECT_EQ(nodal_force_on_surfaces->mats, nullptr);
  ffile_close(ffile_control_input);
  free_nodal_force_regions(1);
  EXPECT_EQ(nodal_force_regions, nullptr);
  FREE(&nodal_force_on_surfaces);
}

TEST(NodalForceCards, BadValuesAreCardErrors) {
  for (const char *text : {"* NO_FORCE_REGIONS *\n-1\n", "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n0\n",
                           "* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n2\n* MAT_IDS *\n3 0\n",
                           "* NO_FORCE_REGIONS *\nx\n"}) {
    SCOPED_TRACE(text);
    qvtest::RunDirectory run;
    qvtest::write_text(run.path("input"), text);
    EXPECT_EXIT((ffile_open(ffile_control_input, "r"), read_nodal_force_region_data()), testing::ExitedWithCode(1),
                "");
  }
}

namespace {

// A motion turning by phi degrees about the z axis through the origin,
// given to the first mesh model for the life of the object.
struct TurnedMesh {
  _MOTION motion{};
  _MESHED_MODEL model[1]{};
  _MESHED_MODEL *saved = global_model;
  TurnedMesh(double phi) {
    // A rotating motion is one with an angle function; only its presence
    // is read.
    motion.phi_time = reinterpret_cast<_TIME_EVOLUTION *>(&motion);
    motion.phi = phi;
    motion.cos_phi = std::cos(phi * M_PI / 180.0);
    motion.sin_phi = std::sin(phi * M_PI / 180.0);
    model[0].motion = &motion;
    global_model = model;
  }
  ~TurnedMesh() { global_model = saved; }
};

void turn_z(const double *v, double phi, double *out) {
  const double c = std::cos(phi * M_PI / 180.0), s = std::sin(phi * M_PI / 180.0);
  out[0] = c * v[0] - s * v[1];
  out[1] = s * v[0] + c * v[1];
  out[2] = v[2];
}

}  // namespace

// A moving mesh reports its nodal forces in the fixed frame: turned with
// its motion, the lever arms moved with it, unless POST_FFT keeps the meshes
// in their input position.
TEST(ForceToNodes, MovingMeshTotalsTurnWithItsMotion) {
  qvtest::RunDirectory run;
  Switches keep;
  print_out.FORCE_NODAL = 0;
  post_file_out.POST_FFT = 0;
  ConductorField field{{0.01, 0.02}, 1000.0, 0.2};
  BoxMesh mesh(6, 1.0 / 3.0, 2.0);
  // an off-centre field so that the torque does not vanish
  auto shifted = [](const _V_ELEMENT *e, void *ctx, double (*F)[3]) {
    WireField w{-1.6, 0.4, 1000.0};
    double a[12];
    wire_edge_values(e, w, a);
    magnetic_element_force_matrix_of_values(e, a, F);
    (void)ctx;
  };
  std::vector<double> nodal(3 * no_nodes), shares(3 * no_v_elements);
  force_to_nodes(nodal.data(), shares.data(), nullptr, shifted, &field);
  const double F0[3] = {force_to_region[3], force_to_region[4], force_to_region[5]};
  const double M0[3] = {torque_by_force_to_region[3], torque_by_force_to_region[4], torque_by_force_to_region[5]};
  const double T0[3] = {total_force[0], total_force[1], total_force[2]};
  const double size = std::hypot(F0[0], F0[1]) + std::fabs(M0[2]);
  ASSERT_GT(size, 0.0);
  {
    TurnedMesh turned(90.0);
    force_to_nodes(nodal.data(), shares.data(), nullptr, shifted, &field);
    double F1[3], M1[3], T1[3];
    turn_z(F0, 90.0, F1);
    turn_z(M0, 90.0, M1);
    turn_z(T0, 90.0, T1);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(force_to_region[3 + k], F1[k], 1e-12 * size) << k;
      EXPECT_NEAR(torque_by_force_to_region[3 + k], M1[k], 1e-12 * size) << k;
      EXPECT_NEAR(total_force[k], T1[k], 1e-12 * size) << k;
    }
    // Harmonic post-processing keeps the input position.
    post_file_out.POST_FFT = 1;
    force_to_nodes(nodal.data(), shares.data(), nullptr, shifted, &field);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(force_to_region[3 + k], F0[k], 1e-12 * size) << k;
      EXPECT_NEAR(torque_by_force_to_region[3 + k], M0[k], 1e-12 * size) << k;
    }
    post_file_out.POST_FFT = 0;
    // The region force turns too; its torque is taken about the caller's
    // centre.
    _MAT_PROPERTY *body = &mesh.mats[1];
    _NODAL_FORCE_REGION region{};
    region.NO_MAT_IDS = 1;
    region.mats = &body;
    FreeRegion guard{&region};
    double Fr[3], Mr[3], Mc[3];
    calculate_force_in_a_region(&region, shifted, nullptr, nullptr, Fr, Mr);
    const double centre[3] = {0.5, -0.25, 0.0};
    calculate_force_in_a_region(&region, shifted, nullptr, centre, Fr, Mc);
    // torque about c = torque about the origin - c x F
    EXPECT_NEAR(Mc[2], Mr[2] - (centre[0] * Fr[1] - centre[1] * Fr[0]), 1e-12 * size);
  }
  {
    // A mesh turning about an axis through O = (0.5, 0, 0): the lever arms
    // are the nodes' present positions O + R (p - O), so the region torque
    // about the origin is O x R F + R (M0 - O x F0), M0 and F0 those of the
    // mesh at rest.
    _MAT_PROPERTY *body = &mesh.mats[1];
    _NODAL_FORCE_REGION region{};
    region.NO_MAT_IDS = 1;
    region.mats = &body;
    FreeRegion guard{&region};
    double Fa[3], Ma[3];
    calculate_force_in_a_region(&region, shifted, nullptr, nullptr, Fa, Ma);
    TurnedMesh turned(90.0);
    _COORDINATE axis{};
    axis.type = 1;
    axis.origin[0] = 0.5;
    axis.EZ[2] = 1.0;
    turned.motion.coordinate = &axis;
    double Fb[3], Mb[3];
    calculate_force_in_a_region(&region, shifted, nullptr, nullptr, Fb, Mb);
    const double O[3] = {0.5, 0.0, 0.0};
    double RF[3], inner[3], R_inner[3];
    turn_z(Fa, 90.0, RF);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(Fb[k], RF[k], 1e-12 * size) << k;
    const double OxF0[3] = {O[1] * Fa[2] - O[2] * Fa[1], O[2] * Fa[0] - O[0] * Fa[2], O[0] * Fa[1] - O[1] * Fa[0]};
    for (int k = 0; k < 3; k++) inner[k] = Ma[k] - OxF0[k];
    turn_z(inner, 90.0, R_inner);
    const double OxRF[3] = {O[1] * RF[2] - O[2] * RF[1], O[2] * RF[0] - O[0] * RF[2], O[0] * RF[1] - O[1] * RF[0]};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(Mb[k], OxRF[k] + R_inner[k], 1e-12 * size) << k;
  }
  free_force_to_nodes();
}

// The force-harmonic mode: the record of a replayed step holds the nodal
// forces of all nodes, and the harmonic sums of those forces give the
// totals of the step's own evaluation.
TEST(ForceToNodes, HarmonicRecordAndSumsAgreeWithTheStep) {
  qvtest::RunDirectory run;
  Switches keep;
  print_out.FORCE_NODAL = 0;
  post_file_out.POST_FFT = 0;
  BoxMesh mesh(4, 0.5);
  WireField w{-1.6, 0.4, 1000.0};
  std::vector<double> nodal(3 * no_nodes), shares(3 * no_v_elements);
  force_to_nodes(nodal.data(), shares.data(), nullptr, wire_force, &w);
  const double T[3] = {total_force[0], total_force[1], total_force[2]};
  const double M[3] = {total_torque_by_force[0], total_torque_by_force[1], total_torque_by_force[2]};
  const double R[3] = {force_to_region[0], force_to_region[1], force_to_region[2]};

  post_file_out.POST_FFT = -1;
  _FFILE *file = ffile_create("solutions_force", FFILE_BINARY);
  ffile_open(file, "w");
  std::vector<double> step(3 * no_nodes);
  force_to_nodes2(step.data(), file, wire_force, &w);
  ffile_close(file);
  EXPECT_EQ(qvtest::read_text(run.path("solutions_force")).size(), sizeof(double) * 3 * no_nodes);
  ffile_open(file, "r");
  std::vector<double> back(3 * no_nodes);
  ASSERT_EQ(fread(back.data(), sizeof(double), back.size(), file->fp), back.size());
  ffile_close(file);
  force_to_nodes_fft(back.data(), shares.data(), nullptr, wire_force, &w);
  double size = 0.0;
  for (int k = 0; k < 3; k++) size += std::fabs(T[k]) + std::fabs(M[k]) + std::fabs(R[k]);
  ASSERT_GT(size, 0.0);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(total_force[k], T[k], 1e-12 * size);
    EXPECT_NEAR(total_torque_by_force[k], M[k], 1e-12 * size);
    // without symmetry every multiplicity is 1: the same region shares
    EXPECT_NEAR(force_to_region[k], R[k], 1e-12 * size);
  }
  free_force_to_nodes();
}

// The printed tables file their rows in the JSON summary, the total as
// TOTAL; the region table as one list.
TEST(ForceToNodes, TablesAreFiledInTheJsonSummary) {
  qvtest::RunDirectory run;
  Switches keep;
  BoxMesh mesh(3, 1.0 / 3.0);
  const CALCULATION saved = calculation;
  calculation.STATIC = 1;
  calculation.sliding_motion = 0;
  initTarnJson();
  double RF[6] = {1, 2, 3, 0.5, 0.25, 0.125}, RM[6] = {4, 5, 6, 7, 8, 9};
  total_force[0] = 1.5, total_force[1] = 2.25, total_force[2] = 3;
  total_torque_by_force[0] = 4, total_torque_by_force[1] = 5, total_torque_by_force[2] = 6;
  FILE *sink = fopen("/dev/null", "w");
  print_force_to_nodes(sink, RF, RM);
  const double z[6] = {0, 0, 0, 0, 0, 0};
  print_force_J_B_table(sink, RF, RF, RM, RM, 0);
  (void)z;
  _MAT_PROPERTY *body = &mesh.mats[1];
  _NODAL_FORCE_REGION region{};
  region.NO_MAT_IDS = 1;
  region.mats = &body;
  _NODAL_FORCE_REGIONS regions{1, &region};
  _NODAL_FORCE_REGIONS *saved_regions = nodal_force_regions;
  nodal_force_regions = &regions;
  WireField w{-2.5, 0.3, 1000.0};
  print_nodal_force_in_regions(sink, wire_force, &w, 0);
  nodal_force_regions = saved_regions;
  free_a_nodal_force_region(&region, 0);
  fclose(sink);
  const std::string json = toJSONTarnJson("%g");
  EXPECT_NE(json.find("\"FORCE_NODAL\""), std::string::npos) << json;
  EXPECT_NE(json.find("[1,2,3,4,5,6]"), std::string::npos) << json;         // material 1 of both tables
  EXPECT_NE(json.find("[1.5,2.25,3,4,5,6]"), std::string::npos) << json;    // the nodal total
  EXPECT_NE(json.find("\"FORCE_J_B\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"REGION\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"TOTAL\""), std::string::npos) << json;
  initTarnJson();
  calculation = saved;
}

// J x B over the conductor of a uniform field: the pass of a step, its
// table and nodal sums, the block of the harmonic record and the harmonic
// pass give the same force, F = I L x B0.
TEST(ForceJB, StepRecordAndHarmonicPassGiveILxB) {
  qvtest::RunDirectory run;
  Switches keep;
  ConductorField field{{0.01, 0.02}, 1000.0, 0.2};
  const double L = 2.0;
  const double expect[3] = {-field.I * L * field.B0[1], field.I * L * field.B0[0], 0.0};
  const double size = std::hypot(expect[0], expect[1]);
  BoxMesh mesh(6, 1.0 / 3.0, 2.0);
  print_out.FORCE_J_B = 1;
  post_file_out.POST_FFT = 0;
  post_file_out.NODE_OUT = 1;
  post_file_out.AVERAGE = 0;
  post_file_out.jxb_force_averaged = 0;
  const CALCULATION saved = calculation;
  calculation.STATIC = 1;
  initTarnJson();
  FILE *printed = tmpfile();
  _FFILE *print_file = ffile_print_out;
  _FFILE out{};
  out.fp = printed;
  ffile_print_out = &out;
  std::vector<double> element(3 * no_v_elements), nodal(3 * no_nodes);
  force_J_B(element.data(), nullptr, nodal.data(), square_current, conductor_edge_values, &field);
  double sum[3] = {0, 0, 0}, nsum[3] = {0, 0, 0};
  for (int e = 0; e < no_v_elements; e++)
    for (int k = 0; k < 3; k++) sum[k] += element[3 * e + k];
  for (int n = 0; n < no_nodes; n++)
    for (int k = 0; k < 3; k++) nsum[k] += nodal[3 * n + k];
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(sum[k], expect[k], 1e-9 * size) << k;
    EXPECT_NEAR(nsum[k], expect[k], 1e-9 * size) << k;
  }
  rewind(printed);
  char text[4096] = {};
  ASSERT_GT(fread(text, 1, sizeof text - 1, printed), 0u);
  EXPECT_NE(std::string(text).find("   MAT       2 "), std::string::npos) << text;
  EXPECT_EQ(std::string(text).find("   MAT       1 "), std::string::npos) << text;
  EXPECT_NE(toJSONTarnJson("%g").find("\"FORCE_J_B\""), std::string::npos);

  // The harmonic record: element forces, then nodal forces.
  _FFILE *file = ffile_create("solutions_force", FFILE_BINARY);
  ffile_open(file, "w");
  std::vector<double> element2(3 * no_v_elements), nodal2(3 * no_nodes);
  force_J_B2(element2.data(), nullptr, nodal2.data(), file, square_current, conductor_edge_values, &field);
  ffile_close(file);
  EXPECT_EQ(qvtest::read_text(run.path("solutions_force")).size(), sizeof(double) * 3 * (no_v_elements + no_nodes));
  for (int i = 0; i < 3 * no_v_elements; i++) EXPECT_DOUBLE_EQ(element2[i], element[i]);
  // A harmonic of the same forces gives the same table.
  force_J_B_fft(element2.data(), nullptr, nodal2.data());
  for (int i = 0; i < 3 * no_v_elements; i++) EXPECT_DOUBLE_EQ(element2[i], element[i]);

  // The rotor force: the conductor's cells as rotor mesh 1, turned by 90
  // degrees about z.
  for (int e = 0; e < no_v_elements; e++) v_elements[e].flags = 1u << V_ELEMENT_FLAG_MESH_NO_SHIFT;
  {
    TurnedMesh turned(90.0);
    _MESHED_MODEL models[2]{};
    models[1].motion = &turned.motion;
    global_model = models;
    double F[3], M[3], Fr[3];
    calculate_force_J_B_in_rotor(F, M, square_current, conductor_edge_values, &field);
    turn_z(expect, 90.0, Fr);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(F[k], Fr[k], 1e-9 * size) << k;
    // Half of the cells as rotor mesh 2 on the same motion: the force on
    // meshes 1 and 2 is the whole conductor's, that on mesh 1 alone is not.
    _MESHED_MODEL three[3]{};
    three[1].motion = three[2].motion = &turned.motion;
    global_model = three;
    for (int e = 0; e < no_v_elements; e += 2) v_elements[e].flags = 2u << V_ELEMENT_FLAG_MESH_NO_SHIFT;
    double F12[3], M12[3], F1[3], M1[3], F2[3], M2[3];
    calculate_force_J_B_in_rotor_meshes((1u << 1) | (1u << 2), F12, M12, square_current, conductor_edge_values, &field);
    calculate_force_J_B_in_rotor_meshes(1u << 1, F1, M1, square_current, conductor_edge_values, &field);
    calculate_force_J_B_in_rotor_meshes(1u << 2, F2, M2, square_current, conductor_edge_values, &field);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(F12[k], Fr[k], 1e-9 * size) << k;
      EXPECT_NEAR(F1[k] + F2[k], Fr[k], 1e-9 * size) << k;
      EXPECT_NEAR(M1[k] + M2[k], M12[k], 1e-9 * size) << k;
    }
    EXPECT_GT(std::hypot(F2[0], F2[1]), 0.1 * size);
    EXPECT_GT(std::hypot(F1[0], F1[1]), 0.1 * size);
    global_model = turned.saved;
  }
  for (int e = 0; e < no_v_elements; e++) v_elements[e].flags = 0;
  ffile_print_out = print_file;
  fclose(printed);
  calculation = saved;
  initTarnJson();
}

// The sheets of thin conductors in non-static runs add their forces to the
// totals: a caller that passes no array for them stops the pass rather than
// printing totals without them.
TEST(ForceJB, ThinConductorsNeedTheirArray) {
  qvtest::RunDirectory run;
  Switches keep;
  BoxMesh mesh(2, 0.5);
  print_out.FORCE_J_B = 1;
  std::vector<double> element(3 * no_v_elements), nodal(3 * no_nodes);
  const CALCULATION saved_calculation = calculation;
  const int saved_thin = no_thin_conductor_elements;
  calculation.STATIC = 0;
  no_thin_conductor_elements = 1;
  EXPECT_EXIT(force_J_B(element.data(), nullptr, nodal.data()), testing::ExitedWithCode(1), "thin-conductor set");
  no_thin_conductor_elements = saved_thin;
  calculation = saved_calculation;
}
