// Element-matrix streams, the assembled curl-curl and conductivity matrices,
// the system-matrix file and the theta-method step matrices.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/element_matrix_streams.h"
#include "dofs/element_scatter.h"
#include "assembly/linear_assembly.h"
#include "assembly/matrix_profile.h"
#include "assembly/step_matrices.h"
#include "assembly/stored_matrix_blocks.h"
#include "assembly/system_matrices.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/thread_settings.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "motion/motion.h"
#include "motion/regular_mesh.h"
#include "run/phases.h"
#include "sources/source_settings.h"
#include "test_support.h"
#include "tet_mesh.h"

namespace {

// Settings of a linear magnetostatic or transient run, restored afterwards.
struct RunSettings {
  CALCULATION saved_calculation = calculation;
  int saved_direct = Direct_Current, saved_phi_gauge = Phi_gauge, saved_phi_option = Phi_option;
  int saved_asym = matrix_asymmetry, saved_reduced = Potential_in_reduced_region;
  double saved_theta = theta_method_theta, saved_multi = region_multi;
  RunSettings() {
    calculation = CALCULATION{};
    Direct_Current = Phi_gauge = Phi_option = matrix_asymmetry = Potential_in_reduced_region = 0;
    region_multi = 1.0;
  }
  ~RunSettings() {
    calculation = saved_calculation;
    Direct_Current = saved_direct;
    Phi_gauge = saved_phi_gauge;
    Phi_option = saved_phi_option;
    matrix_asymmetry = saved_asym;
    Potential_in_reduced_region = saved_reduced;
    theta_method_theta = saved_theta;
    region_multi = saved_multi;
  }
};

_MATRIX_PROFILE *lower_profile(int n) {
  _MATRIX_PROFILE *p = create_matrix_profile(n);
  p->type = 1;
  set_global_matrix_profile(p);
  return p;
}

// y = A x for a symmetric matrix stored as its lower triangle.
std::vector<double> product(const _MATRIX_PROFILE *p, const double *a, const std::vector<double> &x) {
  std::vector<double> y(p->n, 0.0);
  for (int i = 0; i < p->n; i++)
    for (int k = p->row_head_pointers[i]; k < p->row_head_pointers[i + 1]; k++) {
      int j = p->index[k] - 1;
      y[i] += a[k] * x[j];
      if (j != i) y[j] += a[k] * x[i];
    }
  return y;
}

// Edge values of the gradient of random nodal values, by the edges' unknowns.
std::vector<double> discrete_gradient(const qvmesh::TetMesh &mesh, int n, std::vector<double> *phi_out = nullptr) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> phi(mesh.node.size()), x(n, 0.0);
  for (double &v : phi) v = u(rng);
  for (const _EDGE &e : mesh.edge)
    if (e.potential != nullptr)
      x[e.potential->variables[0].no - 1] = phi[e.end - mesh.node.data()] - phi[e.start - mesh.node.data()];
  if (phi_out) *phi_out = phi;
  return x;
}

double max_abs(const std::vector<double> &v) {
  double m = 0;
  for (double a : v) m = std::fmax(m, std::fabs(a));
  return m;
}

TEST(ElementStreams, RecordsOfEveryElementAndOneClosingMark) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  qvmesh::TetMesh mesh(2, 1, 1, 0.1, 1.0, 5.8e7);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  std::vector<double> values(ELEMENT_C_VALUES);
  int number, m, records = 0;
  ffile_open(ffile_element_h_matrices, "r");
  while (read_element_matrix_record(ffile_element_h_matrices, &number, &m, values.data(), ELEMENT_C_VALUES,
                                    no_v_elements)) {
    EXPECT_EQ(number, ++records);
    EXPECT_EQ(m, 21);
    EXPECT_GT(mesh.element[number - 1].volume, 0.0);
  }
  int32_t extra;
  EXPECT_EQ(blocked_read(&extra, sizeof(extra), 1, ffile_element_h_matrices), 0);  // exactly one -1
  ffile_close(ffile_element_h_matrices);
  EXPECT_EQ(records, (int)mesh.element.size());
  ffile_open(ffile_element_c_matrices, "r");
  records = 0;
  while (read_element_matrix_record(ffile_element_c_matrices, &number, &m, values.data(), ELEMENT_C_VALUES,
                                    no_v_elements)) {
    records++;
    EXPECT_EQ(m, 55);  // (6 edges + 4 nodes) packed
  }
  ffile_close(ffile_element_c_matrices);
  EXPECT_EQ(records, (int)mesh.element.size());
}

// The buffered reader takes a stream of several buffers' length record by
// record and leaves the file just after its closing mark, where the next
// sub-stream is read directly; a stream cut inside a record stops the run.
TEST(ElementStreams, BufferedReaderLeavesTheFollowingSubStream) {
  qvtest::RunDirectory run;
  const int first_records = 20000, number_range = 50000;  // 20000 x 176 bytes: several buffers
  std::string bytes;
  auto put = [&](int32_t v) { bytes.append(reinterpret_cast<const char *>(&v), sizeof(v)); };
  auto record = [&](int number, int m) {
    put(number);
    put(m);
    for (int k = 0; k < m; k++) {
      const double v = number + 1e-3 * k;
      bytes.append(reinterpret_cast<const char *>(&v), sizeof(v));
    }
  };
  for (int r = 0; r < first_records; r++) record(1 + (r * 7919) % number_range, r % 5 == 0 ? 0 : 21);
  put(-1);
  record(3, 6);
  record(2, 6);
  put(-1);
  const std::string path = run.path("element_h_matrices");
  qvtest::write_text(path, bytes);
  std::vector<double> values(ELEMENT_C_VALUES);
  int number, m, records = 0;
  bool right = true;
  ffile_open(ffile_element_h_matrices, "r");
  ElementMatrixRecordReader reader(ffile_element_h_matrices);  // still alive while the sub-stream is read
  while (reader.next(&number, &m, values.data(), ELEMENT_C_VALUES, number_range)) {
    right = right && number == 1 + (records * 7919) % number_range && m == (records % 5 == 0 ? 0 : 21);
    for (int k = 0; k < m; k++) right = right && values[k] == number + 1e-3 * k;
    records++;
  }
  EXPECT_TRUE(right);
  EXPECT_EQ(records, first_records);
  for (int expected : {3, 2}) {
    ASSERT_EQ(read_element_matrix_record(ffile_element_h_matrices, &number, &m, values.data(), ELEMENT_C_VALUES,
                                         number_range),
              1);
    EXPECT_EQ(number, expected);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(values[5], expected + 5e-3);
  }
  EXPECT_EQ(read_element_matrix_record(ffile_element_h_matrices, &number, &m, values.data(), ELEMENT_C_VALUES,
                                       number_range),
            0);
  ffile_close(ffile_element_h_matrices);
  qvtest::write_text(path, bytes.substr(0, 5000 * 176 + 30));
  auto read_all = [&] {
    ffile_open(ffile_element_h_matrices, "r");
    ElementMatrixRecordReader cut(ffile_element_h_matrices);
    while (cut.next(&number, &m, values.data(), ELEMENT_C_VALUES, number_range)) {
    }
  };
  EXPECT_EXIT(read_all(), testing::ExitedWithCode(1), "element_h_matrices ends inside the record of element");
}

// Four threads write the streams byte for byte as one thread does, and bad
// volumes are reported in element order, whichever thread met them.
TEST(ElementStreams, FourThreadsWriteTheSameStreamsAndMessages) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  qvmesh::TetMesh mesh(4, 3, 3, 0.1, 50.0, 5.8e7);  // 216 elements
  const int saved_threads = numthreads;
  std::string h[2], c[2], messages[2];
  const int threads[2] = {1, 4};
  for (int bad = 0; bad < 2; bad++) {
    if (bad == 1)  // three elements turned inside out, far apart in the mesh
      for (int e : {200, 7, 118}) std::swap(mesh.element_nodes[e][2], mesh.element_nodes[e][3]);
    for (int t = 0; t < 2; t++) {
      numthreads = threads[t];
      const size_t before = run.check_text().size();
      EXPECT_EQ(calculate_element_matrices(&mesh.model), bad == 0 ? 1 : 0) << threads[t];
      messages[t] = run.check_text().substr(before);
      h[t] = qvtest::read_text(run.path("element_h_matrices"));
      c[t] = qvtest::read_text(run.path("element_c_matrices"));
    }
    EXPECT_EQ(h[0], h[1]);
    EXPECT_EQ(c[0], c[1]);
    EXPECT_EQ(messages[0], messages[1]);
    if (bad == 0) {
      EXPECT_EQ(h[0].size(), 216 * (8 + 21 * 8) + 4u);
      EXPECT_EQ(c[0].size(), 216 * (8 + 55 * 8) + 4u);
      EXPECT_EQ(messages[0], "");
    }
  }
  numthreads = saved_threads;
  const size_t first = messages[1].find("element No. 8:"), second = messages[1].find("element No. 119:"),
               third = messages[1].find("element No. 201:");
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(mesh.element[7].volume < 0 && mesh.element[118].volume < 0 && mesh.element[200].volume < 0, true);
  EXPECT_GT(mesh.element[199].volume, 0.0);
  // Each message names the element's own nodes.
  std::string ids = " Node IDs =";
  for (int i = 0; i < 4; i++) ids += "   " + std::to_string(mesh.element[7].nodes[i]->number);
  EXPECT_LT(messages[1].find(ids, first), second) << messages[1];
}

TEST(ElementStreams, ShortOrForeignStreamStopsTheRun) {
  qvtest::RunDirectory run;
  RunSettings settings;
  qvmesh::TetMesh mesh(1, 1, 1);
  const int n = mesh.number_unknowns(false);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  const std::string path = run.path("element_h_matrices");
  const std::string bytes = qvtest::read_text(path);
  qvtest::write_text(path, bytes.substr(0, bytes.size() - 4));  // closing mark gone
  EXPECT_EXIT(assemble_h_matrix(p, nullptr, ffile_element_h_matrices), testing::ExitedWithCode(1),
              "element_h_matrices ends before its closing record");
  std::string foreign = bytes;
  int32_t big = 99;
  foreign.replace(0, 4, reinterpret_cast<const char *>(&big), 4);  // element number beyond the mesh
  qvtest::write_text(path, foreign);
  EXPECT_EXIT(assemble_h_matrix(p, nullptr, ffile_element_h_matrices), testing::ExitedWithCode(1), "bad record");
  free_matrix_profile(&p);
}

TEST(LinearAssembly, CurlCurlMatrixAnnihilatesDiscreteGradients) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  qvmesh::TetMesh mesh(3, 2, 2, 0.05, 200.0);
  const int n = mesh.number_unknowns(false);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  double *h = assemble_h_matrix(p, nullptr, ffile_element_h_matrices);
  double hmax = 0;
  for (int k = 0; k < p->count; k++) hmax = std::fmax(hmax, std::fabs(h[k]));
  ASSERT_GT(hmax, 0.0);
  const std::vector<double> x = discrete_gradient(mesh, n);
  const std::vector<double> y = product(p, h, x);
  EXPECT_LT(max_abs(y), 1e-11 * hmax * max_abs(x) * 30);
  // Positive semidefinite: x^T H x >= 0 for a random field, > 0 for a non-gradient one.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> z(n);
  for (double &v : z) v = u(rng);
  const std::vector<double> hz = product(p, h, z);
  double energy = 0;
  for (int i = 0; i < n; i++) energy += z[i] * hz[i];
  EXPECT_GT(energy, 0.0);
  // Three, four and seven threads (shares of the positions of uneven size)
  // give every entry bit for bit.
  const int saved_threads = numthreads;
  for (int threads : {3, 4, 7}) {
    numthreads = threads;
    double *ht = assemble_h_matrix(p, nullptr, ffile_element_h_matrices);
    EXPECT_EQ(memcmp(h, ht, sizeof(double) * static_cast<size_t>(p->count)), 0) << threads;
    FREE(&ht, "h_matrix");
  }
  numthreads = saved_threads;
  FREE(&h, "h_matrix");
  free_matrix_profile(&p);
}

TEST(LinearAssembly, TreeGaugedCurlCurlMatrixIsPositiveDefinite) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  qvmesh::TetMesh mesh(2, 1, 1, 0.1);
  const int n = mesh.number_unknowns(true);
  ASSERT_EQ(n, (int)mesh.edge.size() - ((int)mesh.node.size() - 1));
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  double *h = assemble_h_matrix(p, nullptr, ffile_element_h_matrices);
  // Dense Cholesky of the cotree matrix: no gradient survives the gauge.
  std::vector<double> a((size_t)n * n, 0.0);
  for (int i = 0; i < n; i++)
    for (int k = p->row_head_pointers[i]; k < p->row_head_pointers[i + 1]; k++) {
      int j = p->index[k] - 1;
      a[(size_t)i * n + j] = a[(size_t)j * n + i] = h[k];
    }
  double dmax = 0;
  for (int i = 0; i < n; i++) dmax = std::fmax(dmax, a[(size_t)i * n + i]);
  for (int j = 0; j < n; j++) {
    double d = a[(size_t)j * n + j];
    for (int k = 0; k < j; k++) d -= a[(size_t)j * n + k] * a[(size_t)j * n + k];
    ASSERT_GT(d, 1e-9 * dmax) << "pivot " << j;
    d = std::sqrt(d);
    a[(size_t)j * n + j] = d;
    for (int i = j + 1; i < n; i++) {
      double s = a[(size_t)i * n + j];
      for (int k = 0; k < j; k++) s -= a[(size_t)i * n + k] * a[(size_t)j * n + k];
      a[(size_t)i * n + j] = s / d;
    }
  }
  FREE(&h, "h_matrix");
  free_matrix_profile(&p);
}

TEST(LinearAssembly, ConductivityMatrixOfTheGradientPairIsConsistent) {
  // With A = grad(phi) and the nodal potential -phi the eddy current
  // sigma (A + grad V) vanishes, so c annihilates (G phi, -phi).
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.TRANSIENT = 1;
  qvmesh::TetMesh mesh(2, 2, 1, 0.1, 1.0, 3.0e7);
  const int n = mesh.number_unknowns(false, true);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  std::vector<double> c(p->count), dummy(p->count);
  std::vector<int> flags(p->count, 7);
  assemble_c_matrix(p, c.data(), nullptr, flags.data());
  std::vector<double> phi;
  std::vector<double> x = discrete_gradient(mesh, n, &phi);
  for (size_t i = 0; i < mesh.node.size(); i++) x[mesh.node[i].potential->variables[0].no - 1] = -phi[i];
  const std::vector<double> y = product(p, c.data(), x);
  double cmax = 0;
  for (double v : c) cmax = std::fmax(cmax, std::fabs(v));
  EXPECT_LT(max_abs(y), 1e-10 * cmax * max_abs(x) * 30);
  // Member flags: 1 at node-node positions, 2 at edge-node ones, 0 elsewhere.
  const _VARIABLE &v0 = mesh.node[0].potential->variables[0];
  EXPECT_EQ(flags[location_in_symmetric_matrix(v0.no, v0.no, p->row_head_pointers, p->index)], 1);
  const _EDGE &e0 = mesh.edge[0];
  EXPECT_EQ(flags[location_in_symmetric_matrix(e0.potential->variables[0].no, e0.start->potential->variables[0].no,
                                               p->row_head_pointers, p->index)],
            2);
  EXPECT_EQ(flags[location_in_symmetric_matrix(e0.potential->variables[0].no, e0.potential->variables[0].no,
                                               p->row_head_pointers, p->index)],
            0);
  free_matrix_profile(&p);
}

TEST(ElementScatter, SharedEquationDoublesTheCoupling) {
  // Two local edges, opposite signs, both on equation 1 (periodic partners).
  _VARIABLE va{1.0, 1, A_EDGE}, vb{1.0, 1, A_EDGE};
  _POTENTIAL pa{1, &va, nullptr, 0, 0, nullptr, nullptr}, pb{1, &vb, nullptr, 0, 0, nullptr, nullptr};
  _POTENTIAL *sp[2] = {&pa, &pb};
  const int rhp[2] = {0, 1}, index[1] = {1};
  const double K[3] = {2.0, 0.5, 3.0};
  unsigned int bits[2] = {1u << 31, 0};  // edge 0: +1, edge 1: -1
  double values[1] = {0};
  add_element_matrix_to_system_matrix(K, values, rhp, index, sp, nullptr, bits, 2, 0, A_EDGE, A_EDGE);
  EXPECT_DOUBLE_EQ(values[0], 2.0 + 3.0 - 2 * 0.5);
  // A constrained edge with two variables counts each unordered pair once.
  _VARIABLE two[2] = {{0.5, 1, A_EDGE}, {2.0, 2, A_EDGE}};
  _POTENTIAL pc{2, two, nullptr, 0, 0, nullptr, nullptr};
  _POTENTIAL *one[1] = {&pc};
  const int rhp2[3] = {0, 1, 3}, index2[3] = {1, 1, 2};
  double v2[3] = {0, 0, 0};
  const double K1[1] = {4.0};
  add_element_matrix_to_system_matrix(K1, v2, rhp2, index2, one, nullptr, bits, 1, 0, A_EDGE, A_EDGE);
  EXPECT_DOUBLE_EQ(v2[0], 4.0 * 0.25);
  EXPECT_DOUBLE_EQ(v2[1], 4.0 * 1.0);
  EXPECT_DOUBLE_EQ(v2[2], 4.0 * 4.0);
  // Quadratic form: v^T K v, zero values read nothing.
  const double x[2] = {1.0, 2.0};
  EXPECT_DOUBLE_EQ(element_integral_quantity(K, x, nullptr, bits, 2, 0), 2.0 * 1 + 3.0 * 4 + 2 * 0.5 * (1 * -2));
  const double zero[2] = {0, 0};
  const double nan_matrix[3] = {NAN, NAN, NAN};
  EXPECT_EQ(element_integral_quantity(nan_matrix, zero, nullptr, bits, 2, 0), 0.0);
}

TEST(SystemMatrixFile, LinearMagnetostaticRunHasOneHBlockAndTheProfileReadsBack) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  region_multi = 2.0;
  static qvmesh::TetMesh *mesh;
  qvmesh::TetMesh m(2, 2, 2, 0.1, 10.0);
  mesh = &m;
  ASSERT_EQ(calculate_element_matrices(&m.model), 1);
  _SYSTEM_MATRIX_PHASE_SERVICES saved = system_matrix_phase_services;
  system_matrix_phase_services.define_unknowns = [](_FIELD_SOURCES *) { return mesh->number_unknowns(true); };
  int saved_switch = job_task.MAKE_SYSTEM_MATRICES;
  job_task.MAKE_SYSTEM_MATRICES = 1;
  make_system_matrices(run_context().system_matrices());
  job_task.MAKE_SYSTEM_MATRICES = saved_switch;
  system_matrix_phase_services = saved;
  const int n = no_unknowns;
  _MATRIX_PROFILE *p = lower_profile(n);
  double *h = assemble_h_matrix(p, nullptr, ffile_element_h_matrices);
  ffile_open(ffile_system_matrices, "r");
  _MATRIX_PROFILE *q = read_matrix_profile(ffile_system_matrices, nullptr);
  ASSERT_EQ(q->n, n);
  ASSERT_EQ(q->count, p->count);
  EXPECT_EQ(std::vector<int>(q->index, q->index + q->count), std::vector<int>(p->index, p->index + p->count));
  EXPECT_EQ(std::vector<int>(q->row_head_pointers, q->row_head_pointers + n + 1),
            std::vector<int>(p->row_head_pointers, p->row_head_pointers + n + 1));
  std::vector<double> stored(p->count);
  blocked_read(stored.data(), sizeof(double), stored.size(), ffile_system_matrices);
  ffile_close(ffile_system_matrices);
  for (int k = 0; k < p->count; k++) ASSERT_EQ(stored[k], 2.0 * h[k]);  // region factor applied
  const auto size = std::filesystem::file_size(run.path("system_matrices"));
  EXPECT_EQ(size, 8u + 4u * (n + 1) + 4u * p->count + 8u * p->count);  // exactly one H block
  EXPECT_EQ(std::filesystem::file_size(run.path("system_t_matrix")), 8u * p->count);  // static: T = h
  FREE(&h, "h_matrix");
  free_matrix_profile(&p);
  free_matrix_profile(&q);
}

// "system_matrices" of a 2 x 2 lower profile (3 entries) with the given
// blocks of values, one after another.
void write_small_system(const std::vector<std::vector<double>> &blocks) {
  _MATRIX_PROFILE *p = create_matrix_profile(2);
  p->type = 1;
  _LINKED_LIST_INT *lists = begin_profile_lists(2);
  _CONNECTION_VECTOR *cv = create_connection_vector(2);
  append_connection(cv, 1);
  append_connection(cv, 2);
  symmetric_put_numbers_in_list(cv, lists);
  set_profile_index(p, lists);
  free_connection_vector(&cv);
  end_profile_lists(&lists);
  ffile_open(ffile_system_matrices, "w");
  write_matrix_profile(ffile_system_matrices, p);
  for (const std::vector<double> &b : blocks) blocked_write(b.data(), sizeof(double), b.size(), ffile_system_matrices);
  ffile_close(ffile_system_matrices);
  free_matrix_profile(&p);
}

std::vector<double> read_values(_FFILE *f, int count) {
  std::vector<double> v(count);
  ffile_open(f, "r");
  blocked_read(v.data(), sizeof(double), v.size(), f);
  ffile_close(f);
  return v;
}

// Forms R and T of the stored small system for step length dt.
void form_small_step_matrices(double dt, double *lower, double *upper) {
  ffile_open(ffile_system_matrices, "r");
  _MATRIX_PROFILE *p = read_matrix_profile(ffile_system_matrices, nullptr);
  ffile_open(ffile_r_matrix, "w");
  ffile_open(ffile_t_matrix, "w");
  transient_system_matrices(ffile_system_matrices, p, lower, upper, dt);
  ffile_close(ffile_r_matrix);
  ffile_close(ffile_t_matrix);
  ffile_close(ffile_system_matrices);
  free_matrix_profile(&p);
}

TEST(StepMatrices, ThetaMethodMatrices) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.TRANSIENT = 1;
  const double h[3] = {3.0, -1.5, 6.0}, c[3] = {2.0, 0.25, 4.0}, dt = 0.01;
  write_small_system({{h, h + 3}, {c, c + 3}});
  for (double theta : {2.0 / 3.0, 1.0}) {
    theta_method_theta = theta;
    double lower[3], upper[3];
    form_small_step_matrices(dt, lower, upper);
    const std::vector<double> R = read_values(ffile_r_matrix, 3), T = read_values(ffile_t_matrix, 3);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(R[k], c[k] / dt - (1.0 - theta) * h[k], 1e-12 * (c[k] / dt)) << theta;
      EXPECT_NEAR(T[k], theta * h[k] + c[k] / dt, 1e-12 * (c[k] / dt)) << theta;
      EXPECT_EQ(lower[k], T[k]);
    }
    if (theta != 1.0)
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(R[k], c[k] / dt - h[k] / 3, 1e-12 * (c[k] / dt));
        EXPECT_NEAR(T[k], 2 * h[k] / 3 + c[k] / dt, 1e-12 * (c[k] / dt));
      }
  }
}

// An asymmetric system stores c as (lower, upper) pairs, followed by the
// asymmetric c block, which the step matrices do not use. R and T are each
// written as their lower values, then their upper values; h is symmetric.
TEST(StepMatrices, AsymmetricSystemWritesLowerThenUpperValues) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.TRANSIENT = 1;
  matrix_asymmetry = 1;
  theta_method_theta = 2.0 / 3.0;
  const double h[3] = {3.0, -1.5, 6.0}, cl[3] = {2.0, 0.25, 4.0}, cu[3] = {2.0, -0.75, 4.0}, dt = 0.01;
  std::vector<double> pairs, unused;
  for (int k = 0; k < 3; k++) {
    pairs.insert(pairs.end(), {cl[k], cu[k]});
    unused.insert(unused.end(), {1e9, -1e9});
  }
  write_small_system({{h, h + 3}, pairs, unused});
  double lower[3], upper[3];
  form_small_step_matrices(dt, lower, upper);
  const std::vector<double> R = read_values(ffile_r_matrix, 6), T = read_values(ffile_t_matrix, 6);
  EXPECT_EQ(std::filesystem::file_size(run.path("system_r_matrix")), 48u);
  EXPECT_EQ(std::filesystem::file_size(run.path("system_t_matrix")), 48u);
  const double theta = theta_method_theta;
  for (int k = 0; k < 3; k++)
    for (int half = 0; half < 2; half++) {
      const double c = half == 0 ? cl[k] : cu[k], tol = 1e-12 * std::fabs(c / dt);
      EXPECT_NEAR(R[3 * half + k], c / dt - (1.0 - theta) * h[k], tol) << k << " " << half;
      EXPECT_NEAR(T[3 * half + k], theta * h[k] + c / dt, tol) << k << " " << half;
      EXPECT_EQ((half == 0 ? lower : upper)[k], T[3 * half + k]);
    }
}

// The asymmetric dielectric system stores h, the conductivity pairs, the
// asymmetric conductivity pairs, the permittivity pairs and the gauge
// permittivity pairs (member codes with the first, third and fourth). R and
// T take each block once: the asymmetric conductivity block is passed over.
TEST(StepMatrices, AsymmetricDielectricSystemTakesEachStoredBlockOnce) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.TRANSIENT = 1;
  calculation.dielectric = 2;
  matrix_asymmetry = 1;
  Phi_option = 1;
  theta_method_theta = 2.0 / 3.0;
  _FFILE *saved_codes = ffile_ce_matrix_members;
  ffile_ce_matrix_members = ffile_create("ce_matrix_members", FFILE_BINARY);
  const int32_t code[3] = {0, 2, 1};  // edge-edge, edge-node, node-node
  ffile_open(ffile_ce_matrix_members, "w");
  for (int block = 0; block < 3; block++) blocked_write(code, sizeof(int32_t), 3, ffile_ce_matrix_members);
  ffile_close(ffile_ce_matrix_members);
  const double h[3] = {3.0, 0.0, 0.0}, dt = 0.01, f = 1.0 / dt;
  const double cl[3] = {2.0, 0.5, 0.25}, cu[3] = {2.0, 0.5, 0.25};
  const double el[3] = {7.0, 1.5, 1.25}, eu[3] = {7.0, 1.75, 1.125};
  const double gl[3] = {11.0, 0.375, 0.625}, gu[3] = {11.0, 0.875, 0.5};
  std::vector<double> c, asymmetric, e, g;
  for (int k = 0; k < 3; k++) {
    c.insert(c.end(), {cl[k], cu[k]});
    asymmetric.insert(asymmetric.end(), {1e9, -1e9});
    e.insert(e.end(), {el[k], eu[k]});
    g.insert(g.end(), {gl[k], gu[k]});
  }
  write_small_system({{h, h + 3}, c, asymmetric, e, g});
  double lower[3], upper[3];
  form_small_step_matrices(dt, lower, upper);
  const std::vector<double> R = read_values(ffile_r_matrix, 12), T = read_values(ffile_t_matrix, 6);
  EXPECT_EQ(std::filesystem::file_size(run.path("system_r_matrix")), 96u);
  EXPECT_EQ(std::filesystem::file_size(run.path("system_t_matrix")), 48u);
  const double theta = theta_method_theta;
  for (int k = 0; k < 3; k++)
    for (int half = 0; half < 2; half++) {
      const double cv = half == 0 ? cl[k] : cu[k], ev = half == 0 ? el[k] : eu[k], gv = half == 0 ? gl[k] : gu[k];
      // R: c / dt between edges, c between edges and nodes, nothing between nodes.
      const double r = -(1.0 - theta) * h[k] + (code[k] == 0 ? f * cv : code[k] == 2 ? cv : 0.0);
      // Its dielectric block: e and the gauge e by their codes.
      const double d = code[k] == 1 ? ev - f * gv : code[k] == 2 ? f * ev + f * gv : 0.0;
      // T: the lower conductivity values (c / dt, c, c dt), then e and the gauge e.
      const double t = theta * h[k] + (code[k] == 0 ? f * cl[k] : code[k] == 2 ? cl[k] : cl[k] / f) +
                       (code[k] == 1 ? ev + f * gv : code[k] == 2 ? f * ev + f * gv : 0.0);
      const double tol = 1e-12 * 1e3;
      EXPECT_NEAR(R[3 * half + k], r, tol) << k << " " << half;
      EXPECT_NEAR(R[6 + 3 * half + k], d, tol) << k << " " << half;
      EXPECT_NEAR(T[3 * half + k], t, tol) << k << " " << half;
    }
  ffile_ce_matrix_members = saved_codes;
}

TEST(StepMatrices, StaticRunWritesHAsTheStepMatrix) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  const double h[3] = {3.0, -1.5, 6.0}, c[3] = {2.0, 0.25, 4.0};
  write_small_system({{h, h + 3}, {c, c + 3}});
  make_r_t_matrices();
  EXPECT_EQ(read_values(ffile_t_matrix, 3), std::vector<double>(h, h + 3));
  EXPECT_EQ(std::filesystem::file_size(run.path("system_t_matrix")), 24u);
}

TEST(SurfaceMatrix, SizesOfTriangleAndQuadrilateral) {
  qvmesh::init_element_library();
  struct Case {
    const char *name;
    _S_ELEMENT_TYPE *type;
    int nn, ne;
  } cases[] = {{"triangle", TRIANGLE_N3E3, 3, 3}, {"quadrilateral", QUAD_N8E4, 8, 4}};
  for (const Case &c : cases) {
    _S_ELEMENT_TYPE *type = c.type;
    ASSERT_EQ(type->no_nodes, c.nn);
    _S_ELEMENT s{};
    s.type = type;
    std::vector<double> m(ELEMENT_H_VALUES, 1.0);
    int count = 0;
    s_element_matrix(&s, m.data(), &count, ELEMENT_H_VALUES);
    EXPECT_EQ(count, c.nn * c.ne) << c.name;
    // Each edge function's tangential part against the node gradients: the
    // rows sum to zero (the gradients of a partition of unity sum to zero).
    for (int j = 0; j < c.ne; j++) {
      double sum = 0, scale = 0;
      for (int k = 0; k < c.nn; k++) {
        sum += m[j * c.nn + k];
        scale += std::fabs(m[j * c.nn + k]);
      }
      EXPECT_LT(std::fabs(sum), 1e-12 * scale + 1e-300) << c.name;
    }
  }
}

TEST(ElementIntegrals, NodalAndCurlCurlMatricesOfOneElement) {
  qvmesh::TetMesh mesh(1, 1, 1, 0.2, 4.0);
  double K[10], volume = 0, total = 0;
  for (const _V_ELEMENT &e : mesh.element) {
    ASSERT_EQ(grad_grad_matrix(&e, K, &volume), 10);
    total += volume;
    // Constants are in the kernel: every full row sums to zero.
    for (int j = 0; j < 4; j++) {
      double sum = 0;
      for (int k = 0; k < 4; k++) sum += K[j >= k ? j * (j + 1) / 2 + k : k * (k + 1) / 2 + j];
      EXPECT_NEAR(sum, 0.0, 1e-12 * K[0]);
    }
    // A linear potential x has grad x . grad x integrated = the volume.
    double x[4], quad = 0;
    for (int i = 0; i < 4; i++) x[i] = e.nodes[i]->x;
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) quad += x[j] * x[k] * K[j >= k ? j * (j + 1) / 2 + k : k * (k + 1) / 2 + j];
    EXPECT_NEAR(quad, volume, 1e-12);
  }
  const double box = 0.2 * 0.2 * 0.2;
  EXPECT_NEAR(total, box, 1e-12 * box);
  // The curl-curl matrix of the linear law annihilates the gradient of a nodal field.
  double H[21];
  int count = 0;
  const _V_ELEMENT &e = mesh.element[0];
  isotropic_linear_element_h_matrix(&e, H, &count);
  ASSERT_EQ(count, 21);
  const double phi[4] = {1.0, -2.0, 0.5, 3.0};
  double a[6];
  for (int q = 0; q < 6; q++) {
    const int s = e.type->edge_nodes[q][0] - 1, t = e.type->edge_nodes[q][1] - 1;
    a[q] = phi[t] - phi[s];
  }
  const unsigned int all_positive[2] = {0xffffffffu, 0xffffffffu};
  EXPECT_NEAR(element_integral_quantity(H, a, nullptr, all_positive, 6, 0), 0.0, 1e-9 * H[0]);
}

// The curl-curl matrix of a deforming element takes the element's own linear
// law: for a uniform flux density B (edge values of A = B x r / 2) it gives
// the energy B . mu^-1 B V of each axis, and with equal axis factors the
// matrix of the isotropic law entry by entry.
TEST(ElementIntegrals, CurlCurlMatrixOfTheElementsOwnLinearLaw) {
  qvmesh::TetMesh mesh(1, 1, 1, 0.2, 1.0);
  const double mu0 = 4e-7 * M_PI, B[3] = {0.3, -1.1, 0.7};
  LinearAnisotropy axes{nullptr, 2 * mu0, 5 * mu0, 9 * mu0}, equal{nullptr, 4 * mu0, 4 * mu0, 4 * mu0};
  for (const _V_ELEMENT &e : mesh.element) {
    double K[21], I[21], N[10], volume = 0;
    int count = 0, icount = 0;
    grad_grad_matrix(&e, N, &volume);
    mesh.mu.set_anisotropy(&axes);
    linear_element_h_matrix(&e, K, &count);
    ASSERT_EQ(count, 21);
    double b[6];
    for (int q = 0; q < 6; q++) {
      const _NODE *p = e.nodes[e.type->edge_nodes[q][0] - 1], *t = e.nodes[e.type->edge_nodes[q][1] - 1];
      const double mid[3] = {(p->x + t->x) / 2, (p->y + t->y) / 2, (p->z + t->z) / 2};
      const double d[3] = {t->x - p->x, t->y - p->y, t->z - p->z};
      const double A[3] = {(B[1] * mid[2] - B[2] * mid[1]) / 2, (B[2] * mid[0] - B[0] * mid[2]) / 2,
                           (B[0] * mid[1] - B[1] * mid[0]) / 2};
      b[q] = A[0] * d[0] + A[1] * d[1] + A[2] * d[2];
    }
    double energy = 0;
    for (int j = 0; j < 6; j++)
      for (int k = 0; k < 6; k++) energy += b[j] * b[k] * K[j >= k ? j * (j + 1) / 2 + k : k * (k + 1) / 2 + j];
    const double want = volume * (B[0] * B[0] / axes.fx + B[1] * B[1] / axes.fy + B[2] * B[2] / axes.fz);
    EXPECT_NEAR(energy, want, 1e-10 * want);
    mesh.mu.set_anisotropy(&equal);
    linear_element_h_matrix(&e, K, &count);
    mesh.mu.set_value(4 * mu0);
    isotropic_linear_element_h_matrix(&e, I, &icount);
    ASSERT_EQ(icount, count);
    for (int k = 0; k < count; k++) EXPECT_NEAR(K[k], I[k], 1e-12 * std::fabs(I[0])) << k;
  }
}

TEST(LinearAssembly, PermittivityMatrixOfTheGradientPairIsConsistent) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.AC = 1;
  calculation.ac_type4 = 1;
  calculation.dielectric = 1;
  qvmesh::TetMesh mesh(2, 1, 1, 0.1, 1.0, 0.0);
  mesh.material.eps = &mesh.sigma;  // a permittivity, no conductivity
  mesh.sigma.set_value(4.0 * 8.854187817e-12);
  const int n = mesh.number_unknowns(false, true);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  std::vector<double> e(p->count);
  std::vector<int> flags(p->count, 5);
  assemble_e_matrix(p, e.data(), nullptr, flags.data());
  std::vector<double> phi;
  std::vector<double> x = discrete_gradient(mesh, n, &phi);
  for (size_t i = 0; i < mesh.node.size(); i++) x[mesh.node[i].potential->variables[0].no - 1] = -phi[i];
  const std::vector<double> y = product(p, e.data(), x);
  double emax = 0;
  for (double v : e) emax = std::fmax(emax, std::fabs(v));
  ASSERT_GT(emax, 0.0);
  EXPECT_LT(max_abs(y), 1e-10 * emax * max_abs(x) * 30);
  const _VARIABLE &v0 = mesh.node[0].potential->variables[0];
  EXPECT_EQ(flags[location_in_symmetric_matrix(v0.no, v0.no, p->row_head_pointers, p->index)], 1);
  mesh.material.eps = nullptr;
  free_matrix_profile(&p);
}

// AC 3: the conductivity and permittivity blocks, combined by their member
// codes as the AC matrix takes them (c: j w sigma between edges, sigma edge
// to node, sigma / (j w) between nodes; e: -w^2 eps between edges, j w eps
// edge to node, eps between nodes), leave the gradient pair (A, V) =
// (grad phi, -j w phi) alone, which changes neither E nor B: every row is
// (sigma + j w eps)(j w A + grad V) or its divergence. Without the edge-edge
// permittivity entries (code 4) the edge rows keep w^2 eps grad phi.
TEST(LinearAssembly, ACDielectricBlocksLeaveTheGradientPairAlone) {
  using cplx = std::complex<double>;
  const double w = 1.0e3;
  struct Case {
    double sigma, eps;
    int asymmetric;
  } cases[] = {{2.0, 1.0e-3, 0}, {2.0, 1.0e-3, 1}, {0.0, 1.0e-3, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "sigma " << k.sigma << " asymmetric " << k.asymmetric);
    qvtest::RunDirectory run;
    RunSettings settings;
    calculation.AC = 1;
    calculation.dielectric = k.asymmetric ? 2 : 1;
    Phi_option = 1;
    matrix_asymmetry = k.asymmetric;
    qvmesh::TetMesh mesh(2, 1, 1, 0.1, 1.0, k.sigma);
    _LinearProperty eps{};
    eps.set_value(k.eps);
    mesh.material.eps = &eps;
    if (k.sigma == 0.0) mesh.material.sigma = nullptr;
    const int n = mesh.number_unknowns(false, true);
    ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
    _MATRIX_PROFILE *p = lower_profile(n);
    std::vector<double> c(p->count), e(p->count), eu(p->count);
    std::vector<int> cf(p->count), ef(p->count, 5);
    assemble_c_matrix(p, c.data(), nullptr, cf.data());
    assemble_e_matrix(p, e.data(), k.asymmetric ? eu.data() : nullptr, ef.data());
    std::vector<cplx> S(p->count);
    int rate_of_rate = 0;
    for (long q = 0; q < p->count; q++) {
      S[q] = cf[q] == 2 ? cplx(c[q], 0) : cf[q] == 1 ? cplx(0, -c[q] / w) : cplx(0, w * c[q]);
      if (ef[q] == 1) S[q] += e[q];
      if (ef[q] == 2) S[q] += cplx(0, w * e[q]);
      if (ef[q] == MEMBER_RATE_OF_RATE) S[q] += -w * w * e[q], rate_of_rate++;
      if (k.asymmetric) {
        EXPECT_EQ(eu[q], e[q]) << q;  // the same coupling in both halves
      }
    }
    EXPECT_GT(rate_of_rate, 0);
    std::vector<double> phi;
    const std::vector<double> g = discrete_gradient(mesh, n, &phi);
    std::vector<cplx> x(g.begin(), g.end());
    for (size_t i = 0; i < mesh.node.size(); i++) x[mesh.node[i].potential->variables[0].no - 1] = cplx(0, -w) * phi[i];
    std::vector<cplx> y(n, 0.0);
    double smax = 0, xmax = 0, ymax = 0;
    for (int i = 0; i < n; i++)
      for (int q = p->row_head_pointers[i]; q < p->row_head_pointers[i + 1]; q++) {
        const int j = p->index[q] - 1;
        y[i] += S[q] * x[j];
        if (j != i) y[j] += S[q] * x[i];
        smax = std::fmax(smax, std::abs(S[q]));
      }
    for (int i = 0; i < n; i++) xmax = std::fmax(xmax, std::abs(x[i])), ymax = std::fmax(ymax, std::abs(y[i]));
    EXPECT_LT(ymax, 1e-12 * smax * xmax * 30);
    mesh.material.eps = nullptr;
    free_matrix_profile(&p);
  }
}

TEST(LinearAssembly, GaugeFormPlacesTheNodeRowsOfATransientRun) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.TRANSIENT = 1;
  qvmesh::TetMesh mesh(1, 1, 1, 0.1, 1.0, 2.0e6);
  const int n = mesh.number_unknowns(false, true);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  std::vector<double> c(p->count);
  assemble_c_matrix(p, c.data(), nullptr, nullptr);
  for (size_t i = 0; i < mesh.node.size(); i++) mesh.node[i].potential->variables[0].type = GAUGE_NODE;
  matrix_asymmetry = 1;
  std::vector<double> lower(p->count), upper(p->count);
  std::vector<int> flags(p->count, 9);
  assemble_gauge_c_matrix(p, lower.data(), upper.data(), flags.data());
  const int edges_n = (int)mesh.edge.size();
  for (int i = 0; i < n; i++)
    for (int k = p->row_head_pointers[i]; k < p->row_head_pointers[i + 1]; k++) {
      const int j = p->index[k] - 1;
      const bool row_node = i >= edges_n, col_node = j >= edges_n;
      if (!row_node) {  // edge-edge: looked up, nothing added
        EXPECT_EQ(lower[k], 0.0);
        EXPECT_EQ(flags[k], 0);
      } else if (!col_node) {  // A(node, edge) lands below the diagonal
        EXPECT_EQ(lower[k], c[k]);
        EXPECT_EQ(upper[k], 0.0);
        EXPECT_EQ(flags[k], c[k] != 0.0 ? 2 : 0);
      } else {  // gauge-gauge in both triangles
        EXPECT_EQ(lower[k], c[k]);
        EXPECT_EQ(upper[k], c[k]);
        EXPECT_EQ(flags[k], 1);
      }
    }
  free_matrix_profile(&p);
}

// Runs the phase on a mesh with the given numbering of unknowns.
struct Phase {
  static qvmesh::TetMesh *mesh;
  static int (*numbering)(qvmesh::TetMesh &);
  Phase(qvmesh::TetMesh &m, int (*number)(qvmesh::TetMesh &)) {
    mesh = &m;
    numbering = number;
    _SYSTEM_MATRIX_PHASE_SERVICES saved = system_matrix_phase_services;
    system_matrix_phase_services.define_unknowns = [](_FIELD_SOURCES *) { return numbering(*mesh); };
    const int saved_switch = job_task.MAKE_SYSTEM_MATRICES;
    job_task.MAKE_SYSTEM_MATRICES = 1;
    make_system_matrices(run_context().system_matrices());
    job_task.MAKE_SYSTEM_MATRICES = saved_switch;
    system_matrix_phase_services = saved;
  }
};
qvmesh::TetMesh *Phase::mesh = nullptr;
int (*Phase::numbering)(qvmesh::TetMesh &) = nullptr;

TEST(SystemMatrixPhase, NoUnknownsGiveAnEmptyProfile) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  qvmesh::TetMesh mesh(1, 1, 1);
  mesh.number_unknowns(false);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  Phase(mesh, [](qvmesh::TetMesh &m) {
    for (_EDGE &e : m.edge) e.potential = nullptr;
    return 0;
  });
  EXPECT_EQ(std::filesystem::file_size(run.path("system_matrices")), 12u);  // n, m, one row start
  EXPECT_EQ(std::filesystem::file_size(run.path("system_t_matrix")), 0u);
}

TEST(SystemMatrixPhase, OrderedUnknownsAndADirectCurrentRunWithTheProfileOnly) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  Direct_Current = 1;
  _CG_ITERATION controls{};
  controls.renumbering = 2;
  _CG_ITERATION *saved = cg_iteration;
  cg_iteration = &controls;
  qvmesh::TetMesh mesh(2, 2, 2);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  ffile_open(ffile_print_out, "w");
  Phase(mesh, [](qvmesh::TetMesh &m) { return m.number_unknowns(false); });
  cg_iteration = saved;
  const int n = no_unknowns;
  ASSERT_EQ(n, (int)mesh.edge.size());
  std::vector<int> numbers;
  for (const _EDGE &e : mesh.edge) numbers.push_back(e.potential->variables[0].no);
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < n; i++) ASSERT_EQ(numbers[i], i + 1);
  bool moved = false;
  for (size_t g = 0; g < mesh.edge.size(); g++) moved |= mesh.edge[g].potential->variables[0].no != (int)g + 1;
  EXPECT_TRUE(moved);
  _MATRIX_PROFILE *p = lower_profile(n);  // the pattern in the new numbering
  EXPECT_EQ(std::filesystem::file_size(run.path("system_matrices")), 8u + 4u * (n + 1) + 4u * p->count);
  EXPECT_EQ(std::filesystem::file_size(run.path("system_t_matrix")), 0u);
  ffile_close(ffile_print_out);
  const std::string listing = qvtest::read_text(run.path("output"));
  char line[200];
  std::snprintf(line, sizeof line, "                         Number of non_zero elements             = %9d\n",
                p->count);
  EXPECT_NE(listing.find(line), std::string::npos);
  free_matrix_profile(&p);
}

TEST(LinearAssembly, ConductivityOfAMovingMeshIsScaledInAC) {
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.AC = 1;
  qvmesh::TetMesh mesh(1, 1, 1, 0.1, 1.0, 1.0e6);
  const int n = mesh.number_unknowns(false, true);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  std::vector<double> still(p->count), moving(p->count);
  assemble_c_matrix(p, still.data(), nullptr, nullptr);  // no mesh models: factor 1
  _MOTION motion{};
  motion.suberi_s = 0.25;
  _MESHED_MODEL model = mesh.model;
  model.motion = &motion;
  _MESHED_MODEL *saved = global_model;
  global_model = &model;
  assemble_c_matrix(p, moving.data(), nullptr, nullptr);
  global_model = saved;
  for (int k = 0; k < p->count; k++) EXPECT_EQ(moving[k], 0.25 * still[k]);
  free_matrix_profile(&p);
}

}  // namespace

namespace {

// Every edge and node of the mesh refers, as its neighbour across the layer
// upstream (type t), to its own unknown: the field is the same in every layer.
void uniform_along_the_motion(qvmesh::TetMesh &mesh, _VARIABLE_TYPE t) {
  int counter = 0;
  for (_EDGE &e : mesh.edge) {
    const _VARIABLE own = e.potential->variables[0];
    e.potential = add_variable_to_potential(e.potential, own.no, own.coefficient, t, &counter);
  }
  for (_NODE &n : mesh.node) {
    const _VARIABLE own = n.potential->variables[0];
    n.potential = add_variable_to_potential(n.potential, own.no, own.coefficient, t, &counter);
  }
}

TEST(LinearAssembly, UpwindTermsOfAFieldUniformAlongTheMotionVanish) {
  // J = -sigma (D (A - A_upstream) + grad V): a field that repeats from layer
  // to layer drives no current whatever the speed and its sign; a conductor at
  // rest keeps only the conductance of its scalar potential.
  struct Case {
    double D;
    _VARIABLE_TYPE neighbour;
  };
  for (const Case &c : {Case{40.0, UPWIND}, Case{-40.0, DOWNWIND}, Case{0.0, UPWIND}}) {
    SCOPED_TRACE(c.D);
    qvtest::RunDirectory run;
    RunSettings settings;
    calculation.STATIC = 1;
    calculation.STEADY_CURRENT = 1;
    matrix_asymmetry = 1;
    qvmesh::TetMesh mesh(2, 2, 1, 0.1, 1.0, 3.0e7);
    _REGULAR_MESH layers{};
    layers.delta_time_inverse = c.D;
    mesh.material.regular_mesh = &layers;
    const int n = mesh.number_unknowns(false, true);
    uniform_along_the_motion(mesh, c.neighbour);
    ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
    _MATRIX_PROFILE *p = lower_profile(n);
    std::vector<double> plain(p->count), lower(p->count), upper(p->count);
    std::vector<int> flags(p->count);
    assemble_c_matrix(p, plain.data(), nullptr, flags.data());
    assemble_c_matrix_with_up_wind(lower.data(), upper.data(), p);
    double scale = 0;
    for (double v : plain) scale = std::fmax(scale, std::fabs(v));
    for (long k = 0; k < p->count; k++) {
      const double expected = c.D == 0.0 && flags[k] == 1 ? plain[k] : 0.0;
      EXPECT_NEAR(lower[k], expected, 1e-12 * scale * std::fmax(1.0, std::fabs(c.D))) << k;
      EXPECT_NEAR(upper[k], expected, 1e-12 * scale * std::fmax(1.0, std::fabs(c.D))) << k;
    }
    free_matrix_profile(&p);
  }
}

// y = A x for an asymmetric matrix: lower[q] is (i, j), upper[q] is (j, i).
std::vector<double> asymmetric_product(const _MATRIX_PROFILE *p, const std::vector<double> &lower,
                                       const std::vector<double> &upper, const std::vector<double> &x) {
  std::vector<double> y(p->n, 0.0);
  for (int i = 0; i < p->n; i++)
    for (int q = p->row_head_pointers[i]; q < p->row_head_pointers[i + 1]; q++) {
      const int j = p->index[q] - 1;
      y[i] += lower[q] * x[j];
      if (j != i) y[j] += upper[q] * x[i];
    }
  return y;
}

// The blocks (lower, upper) couple random node potentials into every row as
// the plain conductivity block does (to 1e-12 of the largest, and into the
// edge rows at all), and random edge potentials into none.
void expect_conductivity_coupling_of_potentials(qvmesh::TetMesh &mesh, _MATRIX_PROFILE *p,
                                                const std::vector<double> &plain, const std::vector<double> &lower,
                                                const std::vector<double> &upper, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> a(n, 0.0), phi(n, 0.0);
  for (const _EDGE &e : mesh.edge) a[e.potential->variables[0].no - 1] = u(rng);
  for (const _NODE &node : mesh.node) phi[node.potential->variables[0].no - 1] = u(rng);
  const std::vector<double> expected = asymmetric_product(p, plain, plain, phi);
  const std::vector<double> got = asymmetric_product(p, lower, upper, phi);
  double worst = 0, coupled = 0;
  for (int i = 0; i < n; i++) worst = std::fmax(worst, std::fabs(got[i] - expected[i]));
  for (const _EDGE &e : mesh.edge) coupled = std::fmax(coupled, std::fabs(expected[e.potential->variables[0].no - 1]));
  EXPECT_GT(coupled, 0.0);
  EXPECT_LT(worst, 1e-12 * max_abs(expected));
  EXPECT_EQ(max_abs(asymmetric_product(p, lower, upper, a)), 0.0);
}

TEST(LinearAssembly, ConductorAtRestCarriesTheCurrentOfItsPotentialIntoTheFieldInStaticRuns) {
  // With the scalar potential itself (PHI_OPTION 1) a conductor at rest in a
  // static steady-current run carries J = -sigma grad phi: the edge rows take
  // the potential's current as the conductivity block couples it, the node
  // rows its conductance, and nothing depends on A (no rate, no motion).
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 1;
  calculation.STEADY_CURRENT = 1;
  matrix_asymmetry = 1;
  Phi_option = 1;
  qvmesh::TetMesh mesh(2, 2, 1, 0.1, 1.0, 3.0e7);
  _REGULAR_MESH layers{};
  mesh.material.regular_mesh = &layers;
  const int n = mesh.number_unknowns(false, true);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  std::vector<double> plain(p->count), lower(p->count), upper(p->count);
  assemble_c_matrix(p, plain.data(), nullptr, nullptr);
  assemble_c_matrix_with_up_wind(lower.data(), upper.data(), p);
  expect_conductivity_coupling_of_potentials(mesh, p, plain, lower, upper, n, 3);
  free_matrix_profile(&p);
}

TEST(LinearAssembly, StaticCurrentOfAConductorAtRestWithoutPhiOptionIsTheConductivityBlocksCoupling) {
  // Without PHI_OPTION the transient steady-current blocks hold no row of a
  // conductor at rest's potential (a time integral); the static start of
  // given currents adds its static current: the edge rows take the
  // potential's current as the conductivity block couples its rate, the node
  // rows its conductance, and nothing depends on A.
  qvtest::RunDirectory run;
  RunSettings settings;
  calculation.STATIC = 0;
  calculation.TRANSIENT = 1;
  calculation.STEADY_CURRENT = 1;
  matrix_asymmetry = 1;
  Phi_option = 0;
  qvmesh::TetMesh mesh(2, 2, 1, 0.1, 1.0, 3.0e7);
  _REGULAR_MESH layers{};
  mesh.material.regular_mesh = &layers;
  const int n = mesh.number_unknowns(false, true);
  ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
  _MATRIX_PROFILE *p = lower_profile(n);
  std::vector<double> plain(p->count), stored(p->count), upper(p->count), lower(p->count, 0.0),
      added(p->count, 0.0);
  assemble_c_matrix(p, plain.data(), nullptr, nullptr);
  assemble_c_matrix_with_up_wind(stored.data(), upper.data(), p);
  EXPECT_EQ(max_abs(stored), 0.0);  // the stored block: no row of the conductor at rest
  ASSERT_TRUE(add_rest_conductor_static_current_terms(lower.data(), added.data(), p));
  expect_conductivity_coupling_of_potentials(mesh, p, plain, lower, added, n, 5);
  free_matrix_profile(&p);
}

TEST(LinearAssembly, RateTermsOfMovingConductorsWeightTheirRowsAsTheMotionTerms) {
  // The motion terms (velocity over pitch D) hold, per row, sigma (A + s grad V)
  // with s the sign of D without PHI_OPTION, and sigma (A + grad phi / |D|) in
  // the node rows with it (1 instead of 1 / |D| under the asymmetric formula
  // and at rest). The rate terms must keep those combinations, or a step mixes
  // currents of different weights: without PHI_OPTION a gauge change (grad psi,
  // -s psi) carries no rate; with it each node row is the divergence of the
  // edge rows' rate current times the same weight, and the potential has no rate.
  struct Case {
    double D;
    int phi_option, asymmetric;
  };
  for (const Case &c : {Case{40.0, 0, 0}, Case{-40.0, 0, 0}, Case{0.0, 0, 0}, Case{40.0, 1, 0}, Case{-40.0, 1, 0},
                        Case{40.0, 1, 1}, Case{0.0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "D " << c.D << " PHI_OPTION " << c.phi_option << " asymmetric "
                                    << c.asymmetric);
    qvtest::RunDirectory run;
    RunSettings settings;
    calculation.TRANSIENT = 1;
    calculation.STEADY_CURRENT = 1;
    matrix_asymmetry = 1;
    Phi_option = c.phi_option;
    const int saved_formula = asymmetric_formula;
    asymmetric_formula = c.asymmetric;
    qvmesh::TetMesh mesh(2, 2, 1, 0.1, 1.0, 3.0e7);
    _REGULAR_MESH layers{};
    layers.delta_time_inverse = c.D;
    mesh.material.regular_mesh = &layers;
    const int n = mesh.number_unknowns(false, true);
    ASSERT_EQ(calculate_element_matrices(&mesh.model), 1);
    _MATRIX_PROFILE *p = lower_profile(n);
    std::vector<double> lower(p->count), upper(p->count);
    assemble_moving_conductor_rate_matrix(p, lower.data(), upper.data());
    double scale = 0;
    for (double v : lower) scale = std::fmax(scale, std::fabs(v));
    ASSERT_GT(scale, 0.0);
    std::vector<double> psi;
    std::vector<double> x = discrete_gradient(mesh, n, &psi);
    const double s = c.D < 0.0 ? -1.0 : 1.0;
    if (c.phi_option == 0) {
      for (size_t i = 0; i < mesh.node.size(); i++) x[mesh.node[i].potential->variables[0].no - 1] = -s * psi[i];
      EXPECT_LT(max_abs(asymmetric_product(p, lower, upper, x)), 1e-12 * scale * max_abs(x) * 30);
    } else {
      const double w = c.D != 0.0 && c.asymmetric == 0 ? 1.0 / std::fabs(c.D) : 1.0;
      std::mt19937 rng(5);
      std::uniform_real_distribution<double> u(-1, 1);
      std::vector<double> a(n, 0.0), phi(n, 0.0);
      for (const _EDGE &e : mesh.edge) a[e.potential->variables[0].no - 1] = u(rng);
      for (const _NODE &node : mesh.node) phi[node.potential->variables[0].no - 1] = u(rng);
      const std::vector<double> y = asymmetric_product(p, lower, upper, a);
      std::vector<double> divergence(mesh.node.size(), 0.0);
      for (const _EDGE &e : mesh.edge) {
        const double r = y[e.potential->variables[0].no - 1];
        divergence[e.end - mesh.node.data()] += r;
        divergence[e.start - mesh.node.data()] -= r;
      }
      double worst = 0, largest = 0;
      for (size_t i = 0; i < mesh.node.size(); i++) {
        const double row = y[mesh.node[i].potential->variables[0].no - 1];
        worst = std::fmax(worst, std::fabs(row - w * divergence[i]));
        largest = std::fmax(largest, std::fabs(row));
      }
      EXPECT_GT(largest, 0.0);
      EXPECT_LT(worst, 1e-12 * scale * w * 30);
      EXPECT_EQ(max_abs(asymmetric_product(p, lower, upper, phi)), 0.0);
    }
    asymmetric_formula = saved_formula;
    free_matrix_profile(&p);
  }
}

}  // namespace

namespace {

TEST(ElementIntegrals, LinearElementLoadOfAUniformField) {
  // A = B x r / 2 has curl B in every element: the load is the curl-curl
  // matrix times the edge values, and their product is |B|^2 V / mu.
  qvmesh::TetMesh mesh(1, 1, 1, 0.2, 4.0);
  const int n = mesh.number_unknowns(false);
  const double B[3] = {0.3, -0.2, 0.7};
  std::vector<double> x(n, 0.0);
  for (const _EDGE &e : mesh.edge) {
    if (e.potential == nullptr || e.potential->count == 0) continue;
    const double m[3] = {(e.start->x + e.end->x) / 2, (e.start->y + e.end->y) / 2, (e.start->z + e.end->z) / 2};
    const double d[3] = {e.end->x - e.start->x, e.end->y - e.start->y, e.end->z - e.start->z};
    const double bxm[3] = {B[1] * m[2] - B[2] * m[1], B[2] * m[0] - B[0] * m[2], B[0] * m[1] - B[1] * m[0]};
    const _VARIABLE &v = e.potential->variables[0];
    x[v.no - 1] = 0.5 * (bxm[0] * d[0] + bxm[1] * d[1] + bxm[2] * d[2]) / v.coefficient;
  }
  double *saved = solution;
  solution = x.data();
  const double mu = 4.0 * MU0, b2 = B[0] * B[0] + B[1] * B[1] + B[2] * B[2];
  for (const _V_ELEMENT &e : mesh.element) {
    double load[6], H[21], volume = 0, K[10];
    int count = 0;
    isotropic_linear_element_load(&e, load);
    isotropic_linear_element_h_matrix(&e, H, &count);
    grad_grad_matrix(&e, K, &volume);
    double a[6], work = 0;
    for (int j = 0; j < 6; j++) a[j] = edge_sign(e.edge_directions, j) * A_on_an_edge(0, e.edges[j]);
    for (int j = 0; j < 6; j++) {
      double Ha = 0;
      for (int k = 0; k < 6; k++) Ha += H[j >= k ? j * (j + 1) / 2 + k : k * (k + 1) / 2 + j] * a[k];
      EXPECT_NEAR(load[j], Ha, 1e-12 * std::fabs(H[0]) * 0.1);
      work += load[j] * a[j];
    }
    EXPECT_NEAR(work, b2 * volume / mu, 1e-10 * b2 * volume / mu);
  }
  solution = saved;
}

}  // namespace
