// Nonlinear magnetostatic solve on a brick grid of the unit cube (n x A = 0
// on the boundary, tree gauge): an iron block |x - 1/2|, |y - 1/2| < 0.3 on
// one B-H curve (H = 400 B^1.5 A/m) in air. The load is the nonlinear
// operator applied to the discrete potential of A = (0, 0, g(x, y)),
// g = (2/pi) sin(pi x) sin(pi y) (|B| up to 2 T), so the exact discrete
// solution is known. Newton-Raphson from zero with 1 thread and with all
// processors (threaded assembly, block ICCG).
//
// Usage: bench_nonlinear [CELLS (default 64: about 512k unknowns)] [THREADS (default: all)] [run directory]
// Reports per thread count: one Newton assembly pass (tangent + residual)
// in seconds, Newton iterations, linear (ICCG) iterations, seconds of the
// whole iteration and per Newton iteration, the relative error against the
// exact solution, and the largest difference of the threaded assembly from
// the one-thread assembly.
// On a machine whose cores are busy with other work, run with
// OMP_WAIT_POLICY=passive.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/non_linear_iteration.h"
#include "dofs/element_scatter.h"
#include "assembly/non_linear_assembly.h"
#include "assembly/step_matrices.h"
#include "assembly/system_matrices.h"
#include "assembly/run_system.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/files.h"
#include "curl_curl_grid.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "materials/b_h_curve.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"

namespace {

// Seconds from an arbitrary origin, so only differences of two calls have a meaning.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Megabytes, from the kilobytes that Linux reports. The peak belongs to the whole process, so the
// row of the second thread count includes the peak of the first.
long peak_rss_mb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The z component of A. It vanishes on the four sides x, y = 0 or 1, and on the z faces A is
// normal to the boundary, so n x A = 0 holds everywhere. The factor 2/pi makes the amplitude of
// each derivative 2, hence |B| = 2 T at x = 1/2, y = 0.
double g_of(double x, double y) { return 2.0 / M_PI * std::sin(M_PI * x) * std::sin(M_PI * y); }

// Owns the storage of the whole test problem. The mesh records, the material records and the
// global mesh arrays hold bare pointers into its members, so a Model must stay where it was built,
// must outlive every solve, and its vectors must not be resized after construction.
struct Model {
  qv_grid::EdgeGrid G;
  std::vector<_NODE> node;
  std::vector<_EDGE> edge;
  std::vector<_V_ELEMENT> element;
  std::vector<_NODE *> element_nodes;
  std::vector<_EDGE *> element_edges;
  std::vector<_POTENTIAL> potential;
  std::vector<_VARIABLE> variable;
  std::vector<double> H, B, energy;
  B_H_CURVE curve{};
  IsotropicNonlinear iron_data{};
  _MagneticProperty iron_law{}, air_law{};
  _LinearProperty mu0{};
  _MAT_PROPERTY iron{}, air{};
  int n = 0, iron_elements = 0;
  // The lower triangle in compressed rows: rp holds 0-based row starts, index 1-based columns. h
  // holds the matrix of the air bricks on this pattern, x_ref the exact solution and b the load.
  std::vector<int> rp, index;
  std::vector<double> h, x_ref, b;

  explicit Model(int cells) : G(cells, cells, cells) {
    // 26 points from 0 to 2.5 T, so the 2 T peak of the field lies inside the table. At 1 T the
    // curve gives 400 A/m.
    for (int k = 0; k <= 25; k++) {
      B.push_back(0.1 * k);
      H.push_back(400.0 * std::pow(0.1 * k, 1.5));
    }
    energy.assign(H.size(), 0.0);
    // The curve record points into the three vectors, so they must be complete before data() is
    // taken: a later push_back could move them.
    curve = B_H_CURVE{1, (int)H.size(), H.data(), B.data(), energy.data()};
    make_b_h_curve(&curve);
    iron_data.curve_id = 1;
    iron_data.curve = &curve;
    iron_law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
    iron_law.data = &iron_data;
    iron_law.H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
    iron_law.H_and_nu = H_and_nu_IsotropicNonlinear;
    iron_law.B_and_dHdB = B_and_dHdB_IsotropicNonlinear;
    iron.id = 2;
    iron.magnetic = &iron_law;
    mu0.set_value(MU0);
    air_law.type = MAGNETIC_LINEAR;
    air_law.data = &mu0;
    air.id = 1;
    air.magnetic = &air_law;
    // The order matters: numbering needs the edges, the profile needs the numbers, the air matrix
    // needs the profile, and the load needs the air matrix and the global mesh arrays.
    build_mesh();
    number();
    build_profile();
    assemble_air();
    reference_and_load();
  }

  // Builds nodes, edges and bricks as the records the element routines work on. The cell count of
  // the x direction serves all three directions, since the constructor makes the grid cubic.
  void build_mesh() {
    const int N = G.nx;
    const double d = 1.0 / N;
    // Each array gets its full size before addresses of its entries are handed out, so that no
    // pointer is left behind by a reallocation.
    node.resize((size_t)(N + 1) * (N + 1) * (N + 1));
    for (int k = 0; k <= N; k++)
      for (int j = 0; j <= N; j++)
        for (int i = 0; i <= N; i++) {
          _NODE &p = node[G.node(i, j, k)];
          p = _NODE{};
          p.x = i * d, p.y = j * d, p.z = k * d;
          p.number = G.node(i, j, k) + 1;
        }
    edge.resize(G.edges());
    for (int e = 0; e < G.edges(); e++) {
      int t, hd;
      G.edge_nodes(e, &t, &hd);
      edge[e] = _EDGE{};
      edge[e].number = e + 1;
      edge[e].start = &node[t];
      edge[e].end = &node[hd];
    }
    _V_ELEMENT_TYPE *type = HEXA_N8E12;
    const double(*L)[3] = type->node_local_coordinates;
    const size_t bricks = (size_t)N * N * N;
    element.resize(bricks);
    element_nodes.resize(bricks * 8);
    element_edges.resize(bricks * 12);
    size_t at = 0;
    for (int k = 0; k < N; k++)
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++, at++) {
          _V_ELEMENT &el = element[at];
          el = _V_ELEMENT{};
          el.number = (int)at + 1;
          el.type = type;
          _NODE **nd = &element_nodes[at * 8];
          int off[8][3];
          for (int q = 0; q < 8; q++) {
            // The sign of a local coordinate picks the grid side: a corner at local (-1, 1, -1)
            // gets the offset (0, 1, 0).
            for (int a = 0; a < 3; a++) off[q][a] = L[q][a] > 0 ? 1 : 0;
            nd[q] = &node[G.node(i + off[q][0], j + off[q][1], k + off[q][2])];
          }
          _EDGE **ed = &element_edges[at * 12];
          for (int q = 0; q < 12; q++) {
            // The node numbers in edge_nodes are 1-based. The two ends of an edge differ in one
            // offset, which gives its direction; the other two offsets select one of the four
            // parallel edges. Ends (0, 1, 0) and (1, 1, 0) give xedge(i, j + 1, k).
            const int *s = off[type->edge_nodes[q][0] - 1], *t = off[type->edge_nodes[q][1] - 1];
            int g;
            if (s[0] != t[0])
              g = G.xedge(i, j + s[1], k + s[2]);
            else if (s[1] != t[1])
              g = G.yedge(i + s[0], j, k + s[2]);
            else
              g = G.zedge(i + s[0], j + s[1], k);
            ed[q] = &edge[g];
            // Bit q, counted from the top of the word, is set when the grid edge starts at the
            // first node of the element's edge, and stays clear when it runs the other way. Edge 0
            // uses bit 31, edge 11 bit 20, so the twelve edges fit in the first word.
            if (edge[g].start == nd[type->edge_nodes[q][0] - 1]) el.edge_directions[q >> 5] |= 1u << (31 - (q & 31));
          }
          el.nodes = nd;
          el.edges = ed;
          // The material is chosen by the brick's centre, so each brick is wholly iron or wholly
          // air. With 10 cells the centres 0.25 to 0.75 qualify, which gives 6 * 6 * 10 = 360 iron
          // bricks.
          const double cx = (i + 0.5) * d, cy = (j + 0.5) * d;
          const bool in_iron = std::fabs(cx - 0.5) < 0.3 && std::fabs(cy - 0.5) < 0.3;
          el.material = in_iron ? &iron : &air;
          iron_elements += in_iron;
        }
    // The element and assembly routines find the mesh through these globals, which now refer to
    // the vectors of this object.
    nodes = node.data();
    no_nodes = (int)node.size();
    edges = edge.data();
    no_edges = (int)edge.size();
    v_elements = element.data();
    no_v_elements = (int)element.size();
  }

  // Gives a potential with one variable to each edge that carries an unknown. A negative equation
  // number marks an edge without one; its potential stays null, and the later methods recognise
  // such edges by that. Equation numbers are 0-based, variable numbers 1-based.
  void number() {
    const std::vector<int> eq = qv_grid::number_unknowns(G, true);
    potential.assign(edge.size(), _POTENTIAL{});
    variable.assign(edge.size(), _VARIABLE{});
    for (size_t e = 0; e < edge.size(); e++) {
      if (eq[e] < 0) continue;
      variable[e] = _VARIABLE{1.0, eq[e] + 1, A_EDGE};
      potential[e].count = 1;
      potential[e].variables = &variable[e];
      edge[e].potential = &potential[e];
      n = std::max(n, eq[e] + 1);
    }
    no_unknowns = total_no_unknowns = n;
  }

  // Derives the matrix pattern from the bricks: two unknowns are coupled when they share one. Row
  // and column are packed into one key, row in the upper half, so sorting orders by row and then
  // by column, and the diagonal ends up last in its row because no column exceeds its row.
  void build_profile() {
    std::vector<uint64_t> keys;
    // 78 = 12 * 13 / 2 pairs in the lower triangle of one brick, the most it can add.
    keys.reserve(element.size() * 78);
    for (auto &el : element) {
      int e[12];
      // Variable numbers start at 1, so 0 is free to mark an edge without an unknown.
      for (int q = 0; q < 12; q++) e[q] = el.edges[q]->potential ? el.edges[q]->potential->variables[0].no : 0;
      for (int a = 0; a < 12; a++)
        for (int c = 0; c < 12; c++)
          if (e[a] && e[c] && e[a] >= e[c]) keys.push_back((uint64_t)e[a] << 32 | (uint32_t)e[c]);
    }
    std::sort(keys.begin(), keys.end());
    // Neighbouring bricks repeat the pairs of their shared edges; each pair is to be stored once.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    rp.assign(n + 1, 0);
    index.resize(keys.size());
    for (size_t p = 0; p < keys.size(); p++) {
      const int r = (int)(keys[p] >> 32);
      index[p] = (int)(keys[p] & 0xffffffffu);
      // r is 1-based, so the count of a row lands one place after its start, as the running sum
      // below needs. Rows with 1, 2 and 2 entries give 0, 1, 2, 2 here and 0, 1, 3, 5 after the
      // sum.
      rp[r]++;
    }
    for (int r = 0; r < n; r++) rp[r + 1] += rp[r];
  }

  // Adds up the constant part of the matrix. Iron bricks are left out, because their contribution
  // depends on the solution and comes from the nonlinear routines.
  void assemble_air() {
    h.assign(index.size(), 0.0);
    double K[78];
    _POTENTIAL *p[12];
    for (auto &el : element) {
      if (el.material != &air) continue;
      int count = 0;
      isotropic_linear_element_h_matrix(&el, K, &count);
      for (int q = 0; q < 12; q++) p[q] = el.edges[q]->potential;
      add_element_matrix_to_system_matrix(K, h.data(), rp.data(), index.data(), p, nullptr, el.edge_directions, 12, 0,
                                          A_EDGE, A_EDGE);
    }
  }

  // Exact discrete solution: the edge integrals of A, gauged to zero on the
  // tree edges (nodal potential along the tree from the grounded boundary).
  void reference_and_load() {
    std::vector<double> a(edge.size(), 0.0);
    // Along a z edge x and y are constant, so length times g is the exact integral. For x and y
    // edges the z difference is zero, and so is the integral.
    for (size_t e = 0; e < edge.size(); e++)
      a[e] = (edge[e].end->z - edge[e].start->z) * g_of(edge[e].start->x, edge[e].start->y);
    std::vector<std::vector<int>> tree(node.size());
    for (size_t e = 0; e < edge.size(); e++) {
      // What remains after this test is an edge inside the grid without an unknown, that is a tree
      // edge. It is entered at both end nodes so that the tree can be walked in either direction.
      if (edge[e].potential != nullptr || G.boundary_edge((int)e)) continue;
      tree[edge[e].start - node.data()].push_back((int)e);
      tree[edge[e].end - node.data()].push_back((int)e);
    }
    std::vector<double> phi(node.size(), 0.0);
    std::vector<char> seen(node.size(), 0);
    std::vector<int> queue;
    for (int k = 0; k <= G.nz; k++)
      for (int j = 0; j <= G.ny; j++)
        for (int i = 0; i <= G.nx; i++)
          if (G.boundary_node(i, j, k)) {
            seen[G.node(i, j, k)] = 1;
            queue.push_back(G.node(i, j, k));
          }
    // Breadth-first walk from the boundary nodes, whose potential is zero. The queue grows during
    // the loop, hence the access by index and the copy of the entry in u.
    for (size_t q = 0; q < queue.size(); q++) {
      const int u = queue[q];
      for (int e : tree[u]) {
        const int s = (int)(edge[e].start - node.data()), t = (int)(edge[e].end - node.data());
        const int v = s == u ? t : s;
        if (seen[v]) continue;
        seen[v] = 1;
        // Chosen so that a[e] - (phi[end] - phi[start]) is zero on the tree edge. With phi[u] =
        // 0.2 at the start and a[e] = 0.5, the end gets 0.7, and 0.5 - (0.7 - 0.2) = 0.
        phi[v] = s == u ? phi[u] + a[e] : phi[u] - a[e];
        queue.push_back(v);
      }
    }
    // Subtracting the gradient of phi changes no circulation around a closed loop, so the flux
    // density is that of A while the tree edges carry zero.
    x_ref.assign(n, 0.0);
    for (size_t e = 0; e < edge.size(); e++)
      if (edge[e].potential != nullptr)
        x_ref[edge[e].potential->variables[0].no - 1] =
            a[e] - (phi[edge[e].end - node.data()] - phi[edge[e].start - node.data()]);
    std::vector<double> res(n, 0.0), x = x_ref;
    // The nonlinear routines read the field from the global solution. It points to the local copy
    // for this call only and is cleared before that copy goes out of scope.
    solution = x.data();
    non_linear_residual(nullptr, res.data());
    solution = nullptr;
    b.assign(n, 0.0);
    // Product of the symmetric air matrix with x_ref: an entry off the diagonal counts for its own
    // row and for its mirror image, the diagonal once.
    for (int i = 0; i < n; i++)
      for (int p = rp[i]; p < rp[i + 1]; p++) {
        const int c = index[p] - 1;
        b[i] += h[p] * x_ref[c];
        if (c != i) b[c] += h[p] * x_ref[i];
      }
    // The residual carries the iron term with a negative sign, so subtracting it adds that term to
    // the air product.
    for (int i = 0; i < n; i++) b[i] -= res[i];
  }

  // Writes the sizes first, then row starts, columns and the two value arrays on the same pattern.
  // The second array, c, is all zeros in this static problem.
  void write_system_matrices() {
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
};

// Euclidean norm of x - y relative to that of y. x must hold at least as many values as y, and y
// must not be zero throughout.
double relative_difference(const double *x, const std::vector<double> &y) {
  double d = 0.0, s = 0.0;
  for (size_t i = 0; i < y.size(); i++) {
    d += (x[i] - y[i]) * (x[i] - y[i]);
    s += y[i] * y[i];
  }
  return std::sqrt(d / s);
}

}  // namespace

int main(int argc, char **argv) {
  const int cells = argc > 1 ? std::atoi(argv[1]) : 64;
  const int all = argc > 2 ? std::atoi(argv[2]) : omp_get_num_procs();
  std::string dir = argc > 3 ? argv[3] : (std::filesystem::temp_directory_path() / "qv_bench_nonlinear").string();
  std::filesystem::create_directories(dir);
  dir += "/";
  // Taken after the slash is appended, since changing dir later could move its characters.
  run_directory = dir.data();
  ffile_set();
  open_check_file();
  ffile_open(ffile_print_out, "w");
  create_global_gauss(no_gauss_points_of_1d, no_gauss_points_of_triangle, no_gauss_points_of_tetra);
  set_v_element_types_of_orders(1, 1, 0);
  use_mat_property_at_gauss_points = 1;
  theta_method_theta = 1.0;
  calculation.STATIC = 1;
  calculation.NON_LINEAR = 1;
  calculation.nonlinear_solution = 1;

  double t0 = now();
  // Comes after the element types are set up, because build_mesh reads the tables of the brick
  // type.
  Model model(cells);
  std::printf("model: %d^3 bricks (%d in iron), %d unknowns, %zu stored entries; built in %.1f s\n", cells,
              model.iron_elements, model.n, model.index.size(), now() - t0);
  model.write_system_matrices();
  make_r_t_matrices();

  _CG_ITERATION controls{};
  controls.ICCG_CONV = 1e-9;
  controls.DIV_FACTOR = 10.0;
  controls.DIV_ITERATIONS = 100000;
  controls.scaling = 1;
  controls.renew_rhs_norm = 1;
  controls.accel_factor = 1.0;
  controls.SOLVER = 0;
  // The global keeps the address of a local record, as non_linear_iteration does below; both
  // records last until main ends.
  cg_iteration = &controls;
  _NON_LINEAR_ITERATION nl{};
  nl.NON_LINEAR_CONV = 1e-6;
  nl.RELAXATION = 1.0;
  nl.NO_ITERATIONS = 30;
  nl.ICCG_CONV_RATIO = 1e-3;
  nl.LINE_SEARCH = 1;
  non_linear_iteration = &nl;

  const int n = model.n;
  const long m = (long)model.index.size();
  std::vector<double> serial_values, serial_rhs;
  std::printf("%8s %12s %8s %8s %12s %14s %12s %14s %8s\n", "threads", "assembly_s", "newton", "linear", "loop_s",
              "s_per_newton", "rel_error", "assembly_diff", "rss_MB");
  // One thread comes first, because its matrix is the reference for the threaded one.
  for (int threads : {1, all}) {
    // The thread counts are set before the system and its buffers are created. Both are freed at
    // the end of the round, so that the next count starts with its own.
    numthreads = numBlockICCG = threads;
    parallel_type = threads > 1 ? 1 : 0;
    parallelOption = 0;
    matricesChanged = 1;
    _SYSTEM_EQUATION *system = system_equation_create(n, (int)m);
    solver_thread_buffers_allocate(n);
    non_linear_thread_buffers_allocate(m);
    // One Newton assembly pass at half the exact solution.
    std::vector<double> x(model.x_ref);
    // At zero field the slope of the iron curve vanishes; half the solution gives the assembly a
    // real field to work on.
    for (double &v : x) v *= 0.5;
    solution = x.data();
    std::vector<double> values(m, 0.0), rhs(n, 0.0);
    // A copy of the record only: it shares the profile with the system, but its values go to a
    // local vector, so the system's own matrix is not touched by the timing.
    _SPARSE_MATRIX M = *system->matrix;
    M.matrix_lower = values.data();
    // The second of two passes is timed (the first maps the pages of the
    // right-hand-side copies).
    double t = 0.0;
    for (int pass = 0; pass < 2; pass++) {
      for (long p = 0; p < m; p++) values[p] = 0.0;
      for (int i = 0; i < n; i++) rhs[i] = 0.0;
      // Restarted in each pass and after the clearing, so only the assembly of the last pass is
      // measured.
      t = now();
      assemble_non_linear_matrix_openmp(&M, rhs.data(), x.data(), 1.0, -1.0, rhs_openmp, n, t_matrix_openmp,
                                        allocated_size_openmp);
    }
    const double t_assembly = now() - t;
    double diff = 0.0;
    if (threads == 1) {
      serial_values = values;
      serial_rhs = rhs;
    } else {
      double scale = 0.0;
      for (double v : serial_values) scale = std::max(scale, std::fabs(v));
      // The largest deviation of an entry, relative to the largest entry of the one-thread matrix.
      // In a one-thread round diff stays 0.
      for (long p = 0; p < m; p++) diff = std::max(diff, std::fabs(values[p] - serial_values[p]) / scale);
    }
    // The Newton iteration from zero.
    std::vector<double> previous(n, 0.0);
    for (int i = 0; i < n; i++) {
      system->solution[i] = 0.0;
      system->RHS[i] = model.b[i];
    }
    std::vector<bool> converged;
    std::vector<int> iterations;
    std::vector<double> residuals;
    // The counters run on over both thread counts, so the work of this round is the difference
    // from here.
    const int newton_before = nl.total_nonlinear_iterations, linear_before = controls.total_iterations;
    double time = 1.0, dt = 1.0;
    parallelFlag = 1;
    t = now();
    loop_of_non_linear_iteration(n, n, system->RHS, system->solution, time, dt, 1.0, system, previous.data(),
                                 converged, iterations, residuals);
    const double t_loop = now() - t;
    parallelFlag = 0;
    const int newton = nl.total_nonlinear_iterations - newton_before;
    const int linear = controls.total_iterations - linear_before;
    std::printf("%8d %12.3f %8d %8d %12.2f %14.3f %12.3e %14.3e %8ld\n", threads, t_assembly, newton, linear, t_loop,
                t_loop / (newton > 0 ? newton : 1), relative_difference(system->solution, model.x_ref), diff,
                peak_rss_mb());
    std::fflush(stdout);
    // Releases what this round set up, before the next one allocates for another thread count.
    free_non_linear_iteration();
    non_linear_thread_buffers_free();
    solver_thread_buffers_free();
    system_equation_free(&system);
  }
  return 0;
}
