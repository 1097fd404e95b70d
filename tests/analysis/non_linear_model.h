// A magnetostatic model with one B-H curve: a box of tetrahedra (4 x 4 x 2
// cubes of 0.1 m), iron where x < 0.25 m and air elsewhere, tree-gauged edge
// unknowns with natural boundary conditions. The reference solution is the
// discrete potential of A = (0, 0, g(x, y)), B = (0.4 B0, B0 + 2 c x, 0)
// (1.1 to 2 T in the iron), gauged so that the tree edges carry zero; the
// curve is H = 400 B^1.5 A/m in 0.1 T steps; the
// load is the nonlinear operator applied to it, so that the reference is the
// exact solution of the discrete nonlinear system.
#pragma once
#include <cmath>
#include <cstdint>
#include <queue>
#include <set>
#include <vector>

#include "dofs/element_scatter.h"
#include "assembly/non_linear_assembly.h"
#include "assembly/non_linear_fixture.h"
#include "core/blocked_read_write.h"
#include "core/files.h"
#include "dofs/potentials_file.h"
#include "analysis/non_linear_iteration.h"
#include "solvers/solver_threads.h"
#include "time_loop_fixture.h"

namespace qvnlmodel {

constexpr double B0 = 1.0, CURVE_C = 2.0;

inline double g_of(double x, double y) { return -(B0 * x + CURVE_C * x * x) + 0.4 * B0 * y; }

class NonLinearModelTest : public qvloop::TimeLoopTest {
 protected:
  qvmesh::TetMesh mesh{4, 4, 2, 0.1, 1.0};
  qvnl::IronMaterial iron;
  _NON_LINEAR_ITERATION nl{};
  int n = 0;
  std::vector<int32_t> rp, index;
  std::vector<double> h;  // linear (air) part on the profile
  std::vector<double> x_ref, b;
  int iron_elements = 0;

  void SetUp() override {
    qvloop::TimeLoopTest::SetUp();
    theta_method_theta = 1.0;
    use_mat_property_at_gauss_points = 1;
    // H = 400 B^1.5 A/m sampled every 0.1 T: the differential reluctivity
    // stays below twice the secant one, so that the fixed point with the
    // secant reluctivity converges as well as Newton-Raphson.
    std::vector<double> H, B;
    for (int k = 0; k <= 25; k++) {
      B.push_back(0.1 * k);
      H.push_back(400.0 * std::pow(0.1 * k, 1.5));
    }
    iron.iron.set(H, B);
    n = mesh.number_unknowns(true);
    no_unknowns = total_no_unknowns = n;
    for (auto &e : mesh.element) {
      double cx = 0.0;
      for (int q = 0; q < 4; q++) cx += 0.25 * e.nodes[q]->x;
      if (cx < 0.25) {
        e.material = &iron.material;
        iron_elements++;
      }
    }
    build_profile();
    assemble_air();
    reference_solution();
    nl.NON_LINEAR_CONV = 1e-10;
    nl.RELAXATION = 1.0;
    nl.NO_ITERATIONS = 50;
    nl.method = 0;
    non_linear_iteration = &nl;
    calculation.NON_LINEAR = 1;
    calculation.nonlinear_solution = 1;
    controls.ICCG_CONV = 1e-13;
    nl.ICCG_CONV_RATIO = 1e-3;
    make_load();
    write_model();
    // The model lives in memory only, in no mesh model and no "mesh_data":
    // the solve keeps it whole.
    global_model = nullptr;
  }
  void TearDown() override {
    free_non_linear_iteration();
    solver_thread_buffers_free();
    non_linear_iteration = nullptr;
    solution = nullptr;
    qvloop::TimeLoopTest::TearDown();
  }

  // Equation numbers of an element's edges (0: none).
  void element_equations(const _V_ELEMENT &e, int *eq) const {
    for (int q = 0; q < 6; q++) eq[q] = e.edges[q]->potential ? e.edges[q]->potential->variables[0].no : 0;
  }

  void build_profile() {
    std::vector<std::set<int>> cols(n);
    for (auto &e : mesh.element) {
      int eq[6];
      element_equations(e, eq);
      for (int a = 0; a < 6; a++)
        for (int c = 0; c < 6; c++)
          if (eq[a] && eq[c] && eq[a] >= eq[c]) cols[eq[a] - 1].insert(eq[c]);
    }
    rp.assign(n + 1, 0);
    index.clear();
    for (int r = 0; r < n; r++) {
      rp[r] = (int32_t)index.size();
      for (int c : cols[r]) index.push_back(c);
    }
    rp[n] = (int32_t)index.size();
  }

  void assemble_air() {
    h.assign(index.size(), 0.0);
    for (auto &e : mesh.element) {
      if (e.material != &mesh.material) continue;
      double K[21];
      int count = 0;
      isotropic_linear_element_h_matrix(&e, K, &count);
      _POTENTIAL *p[6];
      for (int q = 0; q < 6; q++) p[q] = e.edges[q]->potential;
      add_element_matrix_to_system_matrix(K, h.data(), rp.data(), index.data(), p, nullptr,
                                          e.edge_directions, 6, 0, A_EDGE, A_EDGE);
    }
  }

  // y = H x on the lower profile.
  std::vector<double> air_product(const std::vector<double> &x) const {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; i++)
      for (int p = rp[i]; p < rp[i + 1]; p++) {
        const int c = index[p] - 1;
        y[i] += h[p] * x[c];
        if (c != i) y[c] += h[p] * x[i];
      }
    return y;
  }

  void reference_solution() {
    std::vector<double> a(mesh.edge.size());
    for (size_t k = 0; k < a.size(); k++) {
      const _NODE *s = mesh.edge[k].start, *t = mesh.edge[k].end;
      const double mx = 0.5 * (s->x + t->x), my = 0.5 * (s->y + t->y);
      a[k] = (t->z - s->z) / 6.0 * (g_of(s->x, s->y) + 4.0 * g_of(mx, my) + g_of(t->x, t->y));
    }
    // Nodal potential along the tree edges (those without unknowns).
    std::vector<std::vector<std::pair<int, int>>> tree(mesh.node.size());
    for (size_t k = 0; k < a.size(); k++)
      if (mesh.edge[k].potential == nullptr) {
        const int s = (int)(mesh.edge[k].start - mesh.node.data()), t = (int)(mesh.edge[k].end - mesh.node.data());
        tree[s].push_back({t, (int)k});
        tree[t].push_back({s, (int)k});
      }
    std::vector<double> phi(mesh.node.size(), 0.0);
    std::vector<char> seen(mesh.node.size(), 0);
    std::queue<int> q;
    q.push(0);
    seen[0] = 1;
    while (!q.empty()) {
      const int u = q.front();
      q.pop();
      for (auto [v, k] : tree[u]) {
        if (seen[v]) continue;
        seen[v] = 1;
        const bool forward = mesh.edge[k].start == &mesh.node[u];
        phi[v] = phi[u] + (forward ? a[k] : -a[k]);
        q.push(v);
      }
    }
    x_ref.assign(n, 0.0);
    for (size_t k = 0; k < a.size(); k++) {
      const _POTENTIAL *p = mesh.edge[k].potential;
      if (p == nullptr) continue;
      const int s = (int)(mesh.edge[k].start - mesh.node.data()), t = (int)(mesh.edge[k].end - mesh.node.data());
      x_ref[p->variables[0].no - 1] = a[k] - (phi[t] - phi[s]);
    }
  }

  void make_load() {
    std::vector<double> res(n, 0.0), x = x_ref;
    solution = x.data();
    non_linear_residual(nullptr, res.data());
    b = air_product(x_ref);
    for (int i = 0; i < n; i++) b[i] -= res[i];
    solution = nullptr;
  }

  // "system_matrices": profile record, the air matrix, a zero c matrix.
  void write_model() {
    const int32_t head[2] = {n, (int32_t)index.size()};
    std::vector<double> c(index.size(), 0.0);
    ffile_open(ffile_system_matrices, "w");
    blocked_write(head, sizeof(int32_t), 2, ffile_system_matrices);
    blocked_write(rp.data(), sizeof(int32_t), rp.size(), ffile_system_matrices);
    blocked_write(index.data(), sizeof(int32_t), index.size(), ffile_system_matrices);
    blocked_write(h.data(), sizeof(double), h.size(), ffile_system_matrices);
    blocked_write(c.data(), sizeof(double), c.size(), ffile_system_matrices);
    ffile_close(ffile_system_matrices);
  }

  static double relative_difference(const std::vector<double> &x, const std::vector<double> &y) {
    double d = 0.0, s = 0.0;
    for (size_t i = 0; i < x.size(); i++) {
      d += (x[i] - y[i]) * (x[i] - y[i]);
      s += y[i] * y[i];
    }
    return std::sqrt(d / s);
  }
};

}  // namespace qvnlmodel
