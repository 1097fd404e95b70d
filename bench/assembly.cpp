// Assembly of a tetrahedral model of about a million elements (a box of
// cubes cut into six tetrahedra each): element matrices to the scratch
// stream, the lower profile of the edge unknowns, the curl-curl matrix, the
// conductivity matrix, the full pattern and its RCM ordering; reports the
// seconds of each step, the non-zeros and the peak resident memory.
//
// usage: bench_assembly [cubes per side (default 55: 998250 elements)] [run directory] [threads (default 1)]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/assembly/tet_mesh.h"
#include "assembly/element_matrix_streams.h"
#include "assembly/linear_assembly.h"
#include "assembly/matrix_profile.h"
#include "assembly/renumbering.h"
#include "core/allocate.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "input/calculation.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The steps form a chain: the element matrices are written to the stream first, the lower profile
// fixes the positions, and the two assemblies then fill those positions. The full profile and its
// ordering come last and need only the unknown count and the model set up before.
int main(int argc, char **argv) {
  // Each cube gives six tetrahedra, so the default of 55 makes 55 * 55 * 55 * 6 = 998250 elements.
  const int k = argc > 1 ? std::atoi(argv[1]) : 55;
  std::string dir = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "qv_bench_assembly").string();
  std::filesystem::create_directories(dir);
  dir += "/";
  // Text that is not a number reads as 0, which the lower bound turns into one thread.
  numthreads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  // The global keeps a pointer into dir's own buffer, so dir must outlive all file work and must
  // not be changed from here on; that is why the slash is appended first.
  run_directory = dir.data();
  ffile_set();
  open_check_file();
  calculation.TRANSIENT = 1;

  auto t = std::chrono::steady_clock::now();
  qvmesh::TetMesh mesh(k, k, k, 1.0 / k, 1.0, 1.0e6);
  const int n = mesh.number_unknowns(false);
  std::printf("threads: %d\n", numthreads);
  std::printf("model: %zu tetrahedra, %zu nodes, %zu edges, %d unknowns (mesh built in %.2f s)\n",
              mesh.element.size(), mesh.node.size(), mesh.edge.size(), n, seconds_since(t));

  t = std::chrono::steady_clock::now();
  // A result other than 1 ends the run with exit code 1, before any matrix is allocated.
  if (calculate_element_matrices(&mesh.model) != 1) return 1;
  const double t_elements = seconds_since(t);

  t = std::chrono::steady_clock::now();
  _MATRIX_PROFILE *p = create_matrix_profile(n);
  // The type is set before the profile is filled: 1 asks for the lower triangle, 2 further down
  // for the full pattern.
  p->type = 1;
  set_global_matrix_profile(p);
  const double t_profile = seconds_since(t);

  t = std::chrono::steady_clock::now();
  double *h = assemble_h_matrix(p, nullptr, ffile_element_h_matrices);
  const double t_h = seconds_since(t);

  t = std::chrono::steady_clock::now();
  // One value per stored position, so the size is known only once the profile has been filled. The
  // allocation counts towards the time of this step.
  double *c = real_allocate((unsigned long)p->count, "c_matrix");
  assemble_c_matrix(p, c, nullptr, nullptr);
  const double t_c = seconds_since(t);

  t = std::chrono::steady_clock::now();
  _MATRIX_PROFILE *full = create_matrix_profile(n);
  full->type = 2;
  set_global_matrix_profile(full);
  int *perm = int_allocate((unsigned long)n, "renumbering_index");
  // Four integers per unknown; the product is formed in unsigned long so that a large n cannot
  // overflow an int.
  int *work = int_allocate(4ul * (unsigned long)n, "work for renumber_variables");
  const double t_full = seconds_since(t);
  t = std::chrono::steady_clock::now();
  int connections = 0;
  RenumberRCM(n, full, full->row_head_pointers, perm, connections, work);
  const double t_rcm = seconds_since(t);

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("element matrices + stream : %8.2f s\n", t_elements);
  std::printf("lower profile             : %8.2f s\n", t_profile);
  std::printf("h assembly                : %8.2f s\n", t_h);
  std::printf("c assembly                : %8.2f s\n", t_c);
  std::printf("full profile              : %8.2f s\n", t_full);
  std::printf("RCM                       : %8.3f s\n", t_rcm);
  std::printf("non-zeros (lower profile) : %d\n", p->count);
  // Linux gives ru_maxrss in kilobytes, hence the division. It is the peak of the whole process,
  // mesh building included.
  std::printf("peak resident memory      : %.1f MB\n", usage.ru_maxrss / 1024.0);
  // The last stored entry of each matrix goes into the sum, giving a figure to compare between
  // runs of the same model.
  std::printf("checksum                  : %.6e\n", h[p->count - 1] + c[p->count - 1]);
  FREE(&h, "h_matrix");
  FREE(&c, "c_matrix");
  FREE(&perm, "renumbering_index");
  FREE(&work, "work for renumber_variables");
  free_matrix_profile(&p);
  free_matrix_profile(&full);
  clear_files();
  std::error_code ec;
  // The error_code overload keeps a file that does not exist from throwing. The directory itself
  // stays.
  for (const char *name : {"element_h_matrices", "element_c_matrices"}) std::filesystem::remove(dir + name, ec);
  return 0;
}
