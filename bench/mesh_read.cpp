// Reading a native mesh of about one million tetrahedra: a structured grid
// of n x n x n cubes, each split into six tetrahedra, written to a scratch
// run directory and read back. Reports the file size, the reading time and
// the peak resident memory of the process.
//
//   bench_mesh_read [cubes per side, default 55] [scratch directory, default /tmp]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"
#include "mesh_io/read_VUZAV_geom_data.h"

namespace {

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void write_mesh(const std::string &path, int n) {
  FILE *out = fopen(path.c_str(), "w");
  if (out == nullptr) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  int m = n + 1;
  auto id = [m](int i, int j, int k) { return 1 + i + m * (j + m * k); };
  fprintf(out, "UNIT MM\nGRID    (I12,3E16.8)\n");
  for (int k = 0; k < m; k++)
    for (int j = 0; j < m; j++)
      for (int i = 0; i < m; i++) fprintf(out, "%12d%16.8E%16.8E%16.8E\n", id(i, j, k), 1.0 * i, 1.0 * j, 1.0 * k);
  fprintf(out, "      -1\nCONC    (10I8)\n");
  // Six tetrahedra around the main diagonal of each cube.
  static const int tets[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
  int element = 1;
  for (int k = 0; k < n; k++)
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        int c[8];
        for (int b = 0; b < 8; b++) c[b] = id(i + (b & 1), j + ((b >> 1) & 1), k + ((b >> 2) & 1));
        for (const auto &t : tets)
          fprintf(out, "%8d%8d%8d%8d%8d%8d%8d\n", element++, 304, 1 + (k * 2 >= n), c[t[0]], c[t[1]], c[t[2]],
                  c[t[3]]);
      }
  fprintf(out, "      -1\n");
  fclose(out);
}

}  // namespace

int main(int argc, char **argv) {
  int n = argc > 1 ? atoi(argv[1]) : 55;
  std::string base = argc > 2 ? argv[2] : "/tmp";
  std::string dir = base + "/qv_bench_mesh_read_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(dir);
  static std::string kept = dir;
  run_directory = kept.data();
  ffile_set();
  open_check_file();
  create_global_gauss(3, 7, 5);
  set_v_element_types();
  create_mesh_input_pools();

  write_mesh(dir + "pre_geom", n);
  long before = peak_kilobytes();
  auto start = std::chrono::steady_clock::now();
  _MESHED_MODEL model{};
  _FFILE *file = ffile_create("pre_geom", FFILE_TEXT);
  read_VUZAV_geom_data(&model, file, 0, 0, v_element_nodes_list);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long after = peak_kilobytes();

  printf("native mesh: %d nodes, %d tetrahedra, file %.1f MB\n", model.no_nodes, model.no_v_elements,
         std::filesystem::file_size(dir + "pre_geom") / 1.0e6);
  printf("read time:   %.3f s (%.2f M elements/s)\n", seconds, model.no_v_elements / seconds / 1.0e6);
  printf("peak memory: %.1f MB (%.1f MB before reading)\n", after / 1024.0, before / 1024.0);
  clear_files();
  std::filesystem::remove_all(dir);
  return 0;
}
