// Topology of a mesh of about one million tetrahedra: a structured grid of
// n x n x n cubes, each split into six tetrahedra, built in memory; then the
// whole topology driver (edges, boundary faces, element flags and centres,
// tree gauge), and its passes alone. Reports seconds and the peak resident
// memory of the process before and after.
//
//   bench_mesh_topology [cubes per side, default 55] [threads, default 1]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/element_controls.h"
#include "mesh/boundary_faces.h"
#include "mesh/edges.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"
#include "mesh/topology.h"
#include "dofs/tree_gauge.h"

namespace {

// The high-water mark of resident memory, in kilobytes on Linux. It never falls, so a later
// reading also contains every earlier peak of the process.
long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills the model with (n+1)^3 nodes and 6 n^3 tetrahedra without going through a file. Node
// indices are 0-based with x running fastest, while the stored numbers are 1-based: for n = 2 the
// node (1, 2, 0) has index 1 + 3 * 2 = 7 and number 8.
void build_mesh(_MESHED_MODEL *model, int n) {
  const int m = n + 1;
  model->no_nodes = m * m * m;
  model->nodes = static_cast<_NODE *>(CALLOC(model->no_nodes, sizeof(_NODE), "nodes"));
  auto id = [m](int i, int j, int k) { return i + m * (j + m * k); };
  for (int k = 0; k < m; k++)
    for (int j = 0; j < m; j++)
      for (int i = 0; i < m; i++) {
        _NODE *p = &model->nodes[id(i, j, k)];
        p->x = 1e-3 * i;
        p->y = 1e-3 * j;
        p->z = 1e-3 * k;
        p->number = id(i, j, k) + 1;
      }
  model->min_node_no = 1;
  model->max_node_no = model->no_nodes;
  // The default n = 55 gives 6 * 166375 = 998250 tetrahedra.
  model->no_v_elements = 6 * n * n * n;
  model->v_elements = static_cast<_V_ELEMENT *>(CALLOC(model->no_v_elements, sizeof(_V_ELEMENT), "v_elements"));
  // Bits 0, 1 and 2 of a corner number are its x, y and z offsets. All six tetrahedra share the
  // diagonal from corner 0 to corner 7, which cuts opposite cube faces along parallel diagonals,
  // so the faces of neighbouring cubes match.
  static const int tets[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
  int e = 0;
  for (int k = 0; k < n; k++)
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        int c[8];
        for (int b = 0; b < 8; b++) c[b] = id(i + (b & 1), j + ((b >> 1) & 1), k + ((b >> 2) & 1));
        for (const auto &t : tets) {
          _V_ELEMENT *v = &model->v_elements[e];
          // The increment comes after the address was taken, so the element at index 0 gets number
          // 1.
          v->number = ++e;
          v->type = TETRA_N4E6;
          // The node lists come out of a shared pool, which is why main creates the input pools
          // before it calls build_mesh.
          v->nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, 4));
          for (int q = 0; q < 4; q++) v->nodes[q] = &model->nodes[c[t[q]]];
        }
      }
  model->min_element_no = 1;
  model->max_element_no = model->no_v_elements;
}

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 55;
  numthreads = argc > 2 ? atoi(argv[2]) : 1;
  std::string dir = "/tmp/qv_bench_mesh_topology_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(dir);
  // run_directory keeps a bare pointer into this string, so the string is static and must not be
  // changed afterwards.
  static std::string kept = dir;
  run_directory = kept.data();
  ffile_set();
  open_check_file();
  create_global_gauss(3, 7, 5);
  set_v_element_types();
  create_mesh_input_pools();
  gauge_of_tree_edges = 0;

  _MESHED_MODEL model{};
  build_mesh(&model, n);
  const long before = peak_kilobytes();
  printf("mesh: %d tetrahedra, %d nodes, %d threads\n", model.no_v_elements, model.no_nodes, numthreads);

  auto start = std::chrono::steady_clock::now();
  define_mesh(&model, nullptr);
  const double total = seconds_since(start);
  // Read before the passes are repeated below, so the figure covers define_mesh and not the second
  // round.
  const long after = peak_kilobytes();
  printf("define_mesh: %.3f s, %d edges, %d surface elements\n", total, model.no_edges, model.no_s_elements);

  // The passes again on the built model.
  set_current_model(&model, 1);
  start = std::chrono::steady_clock::now();
  define_edges();
  // define_edges leaves its result in the globals edges and no_edges; the model is brought up to
  // date before the boundary faces are derived from it.
  model.edges = edges;
  model.no_edges = no_edges;
  const double t_edges = seconds_since(start);
  std::map<int, int> tags;
  start = std::chrono::steady_clock::now();
  define_surface(&model, tags);
  const double t_faces = seconds_since(start);
  start = std::chrono::steady_clock::now();
  identify_tree();
  const double t_tree = seconds_since(start);
  int tree = 0;
  // The edges form a linked list here, so the tree edges are counted by following next.
  for (_EDGE *e = edges; e != nullptr; e = e->next) tree += (e->flags & EDGE_FLAG_TREE) ? 1 : 0;
  printf("passes: edges %.3f s, boundary faces %.3f s, tree gauge %.3f s (%d tree edges)\n", t_edges, t_faces, t_tree,
         tree);
  printf("peak memory: %.1f MB after building the mesh, %.1f MB after the topology\n", before / 1024.0, after / 1024.0);

  free_topology_pools();
  // Only the two arrays allocated in build_mesh are released directly; the node lists of the
  // elements belong to a pool.
  FREE(&model.nodes);
  FREE(&model.v_elements);
  free_mesh_input_pools();
  clear_files();
  std::filesystem::remove_all(dir);
  return 0;
}
