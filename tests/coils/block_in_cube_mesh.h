// A native mesh for whole-run coil tests: the cube [-1, 1]^3 in n^3
// hexahedra, with the material of the cells inside an axis-aligned block set
// apart from the rest.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>

namespace qvtest {

// block = {x0, x1, y0, y1, z0, z1}; cells whose centres lie inside it get
// material inside_id, the others outside_id.
inline std::string block_in_cube_mesh(int n, const double block[6], int inside_id, int outside_id) {
  const double h = 2.0 / n;
  auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  std::ostringstream s;
  char line[128];
  s << "* cube\nGRID    (I12,3E16.8)\n";
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        snprintf(line, sizeof line, "%12d%16.8e%16.8e%16.8e\n", id(i, j, k), -1 + i * h, -1 + j * h, -1 + k * h);
        s << line;
      }
  s << "      -1\nCONC    (8I12)\n";
  int e = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double c[3] = {-1 + (i + 0.5) * h, -1 + (j + 0.5) * h, -1 + (k + 0.5) * h};
        bool inside = true;
        for (int d = 0; d < 3; ++d) inside = inside && c[d] > block[2 * d] && c[d] < block[2 * d + 1];
        const int v[11] = {++e,           308,           inside ? inside_id : outside_id, id(i, j, k),
                           id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),       id(i, j, k + 1),
                           id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        for (int q = 0; q < 11; ++q) {
          snprintf(line, sizeof line, "%12d", v[q]);
          s << line << (q == 7 || q == 10 ? "\n" : "");
        }
      }
  s << "      -1\n";
  return s.str();
}

}  // namespace qvtest
