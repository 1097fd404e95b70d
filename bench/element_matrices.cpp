// Element matrices per second for hexahedra and tetrahedra: the curl-curl
// and conductivity matrices (edges and nodes) of a curved element, computed
// serially and by a fixed team of threads, each with its own buffers.
//
// usage: bench_element_matrices [elements per kind] [threads]
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "materials/tensor.h"

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The geometry g points at the xyz array beside it, so an Element must not be copied or moved once
// g is filled in.
struct Element {
  double xyz[27][3];
  _V_ELEMENT_GEOMETRY g;
};

double run(_V_ELEMENT_TYPE *type, const _ELEMENT_MATERIAL *material, int count, int threads,
           double *checksum) {
  // Sized once, one element per thread; growing it later would leave the pointers in g dangling.
  std::vector<Element> elements(threads);
  for (int t = 0; t < threads; t++) {
    Element &e = elements[t];
    for (int i = 0; i < type->no_nodes; i++) {
      const double *x = type->node_local_coordinates[i];
      // A linear map with one product term in z that bends the element. Local point (1, 1, 1) goes
      // to (1.5, 1.25, 0.95).
      e.xyz[i][0] = 1.3 * x[0] + 0.2 * x[1];
      e.xyz[i][1] = 0.1 * x[0] + 0.9 * x[1] + 0.25 * x[2];
      e.xyz[i][2] = -0.2 * x[0] + 1.1 * x[2] + 0.05 * x[0] * x[1];
    }
    e.g = _V_ELEMENT_GEOMETRY{1, type, e.xyz, nullptr, {0, 0, 0}, 0.0, material};
  }
  double sum = 0.0;
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads) reduction(+ : sum)
  {
    // Declared inside the parallel region, so each thread owns its buffers and no call writes into
    // another's. Their allocation falls within the measured time.
    std::vector<double> h(ELEMENT_H_VALUES), c(ELEMENT_C_VALUES), e(ELEMENT_C_VALUES),
        hi(ELEMENT_C_VALUES), q(ELEMENT_Q_VALUES);
    int n_h, n_c, n_e, n_hi, n_q;
    // The thread number is the index into elements, so the team must not be larger than the
    // threads value that sized the vector.
    Element &mine = elements[omp_get_thread_num()];
#pragma omp for schedule(static)
    for (int k = 0; k < count; k++) {
      // Replaces the first node's x instead of adding to it, so the shift depends on k alone and
      // not on which thread computes the element.
      mine.xyz[0][0] = 1e-9 * k;  // a different element each time
      v_element_matrix(&mine.g, h.data(), c.data(), e.data(), hi.data(), q.data(), &n_h, &n_c,
                       &n_e, &n_hi, &n_q);
      // Uses a value from both matrices so the work has a visible result. The reduction adds in a
      // different order for each team size, so checksums may differ in the last digits.
      sum += h[0] + c[n_c - 1];
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *checksum = sum;
  return count / seconds;
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  // Keeps the runtime from choosing a smaller team than requested, which would make the printed
  // thread count wrong.
  omp_set_dynamic(0);
  create_global_gauss(no_gauss_points_of_1d, no_gauss_points_of_triangle, no_gauss_points_of_tetra);
  set_v_element_types_of_orders(1, 1, 0);
  _LinearProperty mu{}, sigma{};
  mu.set_value(1000 * 1.2566370614359173e-6);
  sigma.set_value(5.8e7);
  _ELEMENT_MATERIAL material{};
  material.id = 1;
  material.permeability = &mu;
  material.sigma = &sigma;
  std::printf("element matrices (h and c with nodal potentials), %d elements per kind\n", count);
  std::printf("%-14s %8s %8s %14s %14s\n", "type", "points", "threads", "matrices/s", "checksum");
  for (_V_ELEMENT_TYPE *type : {HEXA_N8E12, HEXA_N20E36, TETRA_N4E6, TETRA_N10E24}) {
    for (int t : {1, threads}) {
      double checksum;
      // Types with more than 12 edges cost more per element and get a tenth of the count, 20000 by
      // default. The rate is per matrix, so it still compares across types, while checksums
      // compare only within one type.
      const double rate = run(type, &material, type->no_edges > 12 ? count / 10 : count, t, &checksum);
      std::printf("%-14s %8d %8d %14.0f %14.6e\n", type->name, (*type->gauss)->no_points, t, rate,
                  checksum);
    }
  }
  free_gauss(global_gauss);
  return 0;
}
